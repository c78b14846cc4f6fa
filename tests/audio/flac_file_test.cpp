// FLAC files checked against their encoder's signature and tagged, read back with libFLAC itself.
#include "audio/flac_file.h"

#include "demo-service/tone_flac.h"
#include "fixtures/temp_folder.h"
#include "storage/atomic_file.h"

#include <FLAC/metadata.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

namespace {

using audio::FlacCheck;
using audio::FlacTags;

// Encoded once on first use and shared by every test, so each one starts from the same bytes.
const std::string& tone() {
    static const std::string bytes = encodeToneFlac({440.0, 550.0, 660.0}, 0.4);
    return bytes;
}

// Where the audio frames begin: after "fLaC" and every metadata block.
std::size_t audioStart(const std::string& flac) {
    std::size_t at = 4;
    // The loop stops after the block whose header has the last-block bit set, or when fewer than
    // four bytes remain for a header. On cut input the result can lie past the end of the string.
    for (bool last = false; !last && at + 4 <= flac.size();) {
        const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(flac[at + k]); };
        last = (byte(0) & 0x80) != 0;
        // Each block header is one flag-and-type byte and a 24-bit big-endian length. For
        // STREAMINFO, bytes 0x00 0x00 0x00 0x22 give length 34, so `at` moves from 4 to 42.
        at += 4 + ((std::size_t{byte(1)} << 16) | (std::size_t{byte(2)} << 8) | byte(3));
    }
    return at;
}

// An unnamed file of these bytes beside target, as a download leaves it before it takes its name.
storage::AtomicFile fileOf(const std::string& target, const std::string& bytes) {
    storage::AtomicFile file = storage::AtomicFile::fresh(target);
    // EXPECT rather than ASSERT because this helper returns a value, and gtest's ASSERT macros
    // only work in functions returning void.
    EXPECT_TRUE(file.isOpen());
    EXPECT_TRUE(file.write(bytes));
    return file;
}

// Every comment of the file at path, by name; the vendor string under "".
std::multimap<std::string, std::string> commentsOf(const std::string& path) {
    std::multimap<std::string, std::string> found;
    FLAC__StreamMetadata* tags = nullptr;
    // A file libFLAC cannot read, or one with no Vorbis comment block, gives an empty map.
    if (!FLAC__metadata_get_tags(path.c_str(), &tags))
        return found;
    const FLAC__StreamMetadata_VorbisComment& block = tags->data.vorbis_comment;
    found.emplace("", std::string(reinterpret_cast<const char*>(block.vendor_string.entry),
                                  block.vendor_string.length));
    for (FLAC__uint32 k = 0; k < block.num_comments; ++k) {
        const std::string entry(reinterpret_cast<const char*>(block.comments[k].entry),
                                block.comments[k].length);
        const std::size_t equals = entry.find('=');
        // The name is what comes before the first '=' and the value is everything after it, so
        // "ALBUM=a=b" is read as ALBUM with the value "a=b".
        found.emplace(entry.substr(0, equals), entry.substr(equals + 1));
    }
    FLAC__metadata_object_delete(tags);
    return found;
}

// Adds a comment of another program's to the file at path.
void addForeignComment(const std::string& path, const std::string& entry) {
    FLAC__Metadata_Chain* chain = FLAC__metadata_chain_new();
    ASSERT_TRUE(FLAC__metadata_chain_read(chain, path.c_str()));
    FLAC__Metadata_Iterator* iterator = FLAC__metadata_iterator_new();
    FLAC__metadata_iterator_init(iterator, chain);
    // Walks the chain's blocks until it reaches the Vorbis comment block. If the file has none,
    // the ASSERT fails.
    while (FLAC__metadata_iterator_get_block_type(iterator) != FLAC__METADATA_TYPE_VORBIS_COMMENT)
        ASSERT_TRUE(FLAC__metadata_iterator_next(iterator));
    // A writable copy, because the comment entry takes a non-const FLAC__byte pointer. The final
    // true on the append makes libFLAC keep its own copy of the entry.
    std::string copy = entry;
    FLAC__StreamMetadata_VorbisComment_Entry comment{static_cast<FLAC__uint32>(copy.size()),
                                                     reinterpret_cast<FLAC__byte*>(copy.data())};
    ASSERT_TRUE(FLAC__metadata_object_vorbiscomment_append_comment(
        FLAC__metadata_iterator_get_block(iterator), comment, true));
    // Passing true lets libFLAC use padding, so it can write in place when the block still fits
    // and rewrite the file when it does not.
    ASSERT_TRUE(FLAC__metadata_chain_write(chain, true, false));
    FLAC__metadata_iterator_delete(iterator);
    FLAC__metadata_chain_delete(chain);
}

TEST(FlacFile, ChecksTheAudioAgainstItsSignature) {
    const std::string& good = tone();
    const std::size_t frames = audioStart(good);
    // There must be enough audio after the metadata for the changed bytes below to land inside the
    // frames.
    ASSERT_LT(frames + 1000, good.size());

    std::string unsigned_ = good;
    // Offset 26 is 4 bytes of "fLaC", plus the 4-byte block header, plus 18 bytes into STREAMINFO.
    // The 16 bytes from there are zeroed.
    std::fill(unsigned_.begin() + 26, unsigned_.begin() + 42, '\0'); // STREAMINFO's MD5
    std::string flipped = good;
    // Halfway between the start of the frames and the end of the file, so the changed byte sits
    // well inside the audio.
    flipped[(frames + good.size()) / 2] ^= 0x10;
    std::string unsignedFlipped = unsigned_;
    unsignedFlipped[(frames + good.size()) / 2] ^= 0x10;
    // Two versions of a song spliced where a broken transfer was continued.
    const std::string other = encodeToneFlac({440.0, 550.0, 770.0}, 0.4);
    // Both encodings cut at the same offset, so the header and the first half come from one file
    // and the rest from the other.
    const std::string spliced = good.substr(0, good.size() / 2) + other.substr(good.size() / 2);
    std::string notStreamInfo = good;
    // Byte 4 is the first block's header; it now names a type other than STREAMINFO (type 0) and
    // clears the last-block bit.
    notStreamInfo[4] = 4;

    const struct {
        const char* what;
        std::string bytes;
        FlacCheck expected;
    } cases[] = {
        {"as encoded", good, FlacCheck::Verified},
        {"no signature", unsigned_, FlacCheck::NoSignature},
        {"a byte changed in a frame", flipped, FlacCheck::Failed},
        {"a byte changed, no signature", unsignedFlipped, FlacCheck::Failed},
        {"cut short", good.substr(0, good.size() - 3000), FlacCheck::Failed},
        {"cut short, no signature", unsigned_.substr(0, unsigned_.size() - 3000), FlacCheck::Failed},
        {"padded by the server", good + std::string(512, '\0'), FlacCheck::Failed},
        {"spliced from two versions", spliced, FlacCheck::Failed},
        {"metadata only", good.substr(0, frames), FlacCheck::Failed},
        {"a wave file", "RIFF\x24\x08\0\0WAVEfmt " + std::string(2000, 'x'), FlacCheck::NotFlac},
        {"an ID3 tag first", "ID3\x04" + good, FlacCheck::NotFlac},
        {"no STREAMINFO first", notStreamInfo, FlacCheck::NotFlac},
        {"an error page", "<html>404</html>", FlacCheck::NotFlac},
        {"empty", "", FlacCheck::NotFlac},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        // Every case writes to the same target name, each time as a new unnamed file.
        const storage::AtomicFile file = fileOf(folder.file("song.flac"), c.bytes);
        EXPECT_EQ(audio::checkFlac(file), c.expected) << c.what;
    }
}

TEST(FlacFile, TagsKeepEveryCharacterAndTheAudio) {
    TempFolder folder;
    const std::string path = folder.file("song.flac");
    // Korean and emoji, which code page 936 cannot hold, and a name it can.
    const FlacTags tags{"사랑해 🎵 春日序曲 €", "演示乐队 & 林晓 👩‍🎤",
                        "[ti:사랑해]\n[00:00.00]一行歌词 🎶\n[00:00.50]두 번째 줄\n"};
    storage::AtomicFile file = fileOf(path, tone());
    ASSERT_TRUE(audio::writeFlacTags(file, tags));
    // Still Verified after tagging, because the signature covers the decoded audio and not the
    // metadata.
    EXPECT_EQ(audio::checkFlac(file), FlacCheck::Verified);
    ASSERT_TRUE(file.commit());

    const std::multimap<std::string, std::string> comments = commentsOf(path);
    // A count of exactly one shows that the TITLE was set, not added beside another.
    EXPECT_EQ(comments.count("TITLE"), 1u);
    EXPECT_EQ(comments.find("TITLE")->second, tags.title);
    EXPECT_EQ(comments.find("ARTIST")->second, tags.artist);
    EXPECT_EQ(comments.find("LYRICS")->second, *tags.lyrics);
    EXPECT_FALSE(comments.find("")->second.empty()); // the encoder's vendor string stays
    // The audio frames are the served ones, byte for byte.
    const std::string written = readFileBytes(path);
    // Compared from each file's own audio start, since tagging changes the length of the metadata
    // in front of the frames.
    EXPECT_EQ(written.substr(audioStart(written)), tone().substr(audioStart(tone())));
}

TEST(FlacFile, TaggingAgainReplacesOursAndKeepsTheRest) {
    TempFolder folder;
    const std::string path = folder.file("song.flac");
    {
        // Lyrics far beyond any padding: the file is written anew.
        storage::AtomicFile file = fileOf(path, tone());
        ASSERT_TRUE(audio::writeFlacTags(file, {"旧名", "旧歌手", std::string(100000, 'l')}));
        ASSERT_TRUE(file.commit());
    }
    addForeignComment(path, "ALBUM=演示专辑");
    {
        // Shorter now, and without lyrics: rewritten in place, the room left becomes padding.
        storage::AtomicFile file = fileOf(path, readFileBytes(path));
        ASSERT_TRUE(audio::writeFlacTags(file, {"新名", "新歌手", std::nullopt}));
        EXPECT_EQ(audio::checkFlac(file), FlacCheck::Verified);
        ASSERT_TRUE(file.commit());
    }
    const std::multimap<std::string, std::string> comments = commentsOf(path);
    EXPECT_EQ(comments.count("TITLE"), 1u);
    EXPECT_EQ(comments.find("TITLE")->second, "新名");
    EXPECT_EQ(comments.find("ARTIST")->second, "新歌手");
    // Tagging without lyrics removes the LYRICS comment left by the first tagging.
    EXPECT_EQ(comments.count("LYRICS"), 0u);
    // The other program's comment survives retagging.
    EXPECT_EQ(comments.find("ALBUM")->second, "演示专辑");
    const std::string written = readFileBytes(path);
    EXPECT_EQ(written.substr(audioStart(written)), tone().substr(audioStart(tone())));
}

TEST(FlacFile, WhatCannotBeTaggedIsLeftAsItWas) {
    TempFolder folder;
    const struct {
        const char* what;
        std::string bytes;
        FlacTags tags;
    } cases[] = {
        {"not FLAC", "RIFF" + std::string(5000, 'w'), {"名", "歌手", std::nullopt}},
        {"a title that is not UTF-8", tone(), {"\xB4\xBA\xC8\xD5", "歌手", std::nullopt}},
    };
    for (const auto& c : cases) {
        storage::AtomicFile file = fileOf(folder.file("song.flac"), c.bytes);
        const Result<void> written = audio::writeFlacTags(file, c.tags);
        // Both cases must fail with a write reason and EINVAL, not some other error.
        ASSERT_FALSE(written) << c.what;
        EXPECT_EQ(written.error().reason, Reason::Write) << c.what;
        EXPECT_EQ(written.error().errorNumber, EINVAL) << c.what;
        // Reading one byte past the original length would show any byte the failed write appended.
        EXPECT_EQ(file.readAt(0, c.bytes.size() + 1), c.bytes) << c.what;
    }
}

} // namespace
