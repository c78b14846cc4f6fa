/*
 * Checks a FLAC file by decoding it whole through libFLAC, and rewrites its TITLE, ARTIST and
 * LYRICS Vorbis comments, both over an AtomicFile rather than a path. checkFlac first turns away
 * anything whose first eight bytes are not "fLaC" plus a STREAMINFO header. It then feeds the file
 * to a stream decoder through readChunk, while the other callbacks gather sample counts, the
 * signature flag and any decoder error into one Decoding. writeFlacTags reads the metadata chain
 * through the Cursor callbacks and edits the comment block. It then writes in place when the
 * padding has room, or else writes through a scratch file whose bytes replace the file's content.
 */
#include "audio/flac_file.h"

#include "storage/atomic_file.h"

#include <FLAC/format.h>
#include <FLAC/metadata.h>
#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

namespace audio {

using storage::AtomicFile;

namespace {

// "fLaC" and the header of a STREAMINFO block, which every FLAC stream begins with (the last-block
// flag aside) and which is always 34 bytes long.
bool startsAsFlac(const AtomicFile& file) {
    // Eight bytes are the four-byte marker plus the four-byte block header; a file shorter than
    // that is not FLAC.
    char start[8];
    if (file.readInto(0, start, sizeof start) != static_cast<long long>(sizeof start))
        return false;
    const auto byte = [&](int at) { return static_cast<unsigned char>(start[at]); };
    // The top bit of byte 4 is the last-block flag and is masked off; bytes 5 to 7 are the 24-bit
    // big-endian block length, which must equal STREAMINFO's fixed length.
    return std::memcmp(start, "fLaC", 4) == 0 && (byte(4) & 0x7F) == FLAC__METADATA_TYPE_STREAMINFO &&
           byte(5) == 0 && byte(6) == 0 && byte(7) == FLAC__STREAM_METADATA_STREAMINFO_LENGTH;
}

// The deleters let unique_ptr release each libFLAC object on every return path.
struct DecoderDeleter {
    void operator()(FLAC__StreamDecoder* decoder) const { FLAC__stream_decoder_delete(decoder); }
};
struct ChainDeleter {
    void operator()(FLAC__Metadata_Chain* chain) const { FLAC__metadata_chain_delete(chain); }
};
struct IteratorDeleter {
    void operator()(FLAC__Metadata_Iterator* iterator) const { FLAC__metadata_iterator_delete(iterator); }
};

// What a decoding pass saw.
struct Decoding {
    const AtomicFile* file = nullptr;
    // The byte offset of the next read; readChunk advances it, and the decoder is given no seek
    // callback.
    long long position = 0;
    bool signed_ = false;
    FLAC__uint64 announcedSamples = 0; // 0: STREAMINFO does not say
    FLAC__uint64 decodedSamples = 0;
    // noteError only records the error; checkFlac decides once decoding has ended.
    bool damaged = false;
};

FLAC__StreamDecoderReadStatus readChunk(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                        void* data) {
    auto* decoding = static_cast<Decoding*>(data);
    // The call reads at most *bytes from the tracked position; a negative count aborts decoding,
    // and zero ends the stream.
    const long long got =
        decoding->file->readInto(decoding->position, reinterpret_cast<char*>(buffer), *bytes);
    if (got < 0) {
        *bytes = 0;
        return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    }
    *bytes = static_cast<size_t>(got);
    decoding->position += got;
    return got == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                    : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderWriteStatus countFrame(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                          const FLAC__int32* const[], void* data) {
    // blocksize is the frame's sample count, summed here so checkFlac can compare it with
    // STREAMINFO's total.
    static_cast<Decoding*>(data)->decodedSamples += frame->header.blocksize;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void takeStreamInfo(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* data) {
    if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO)
        return;
    auto* decoding = static_cast<Decoding*>(data);
    const FLAC__byte* md5 = metadata->data.stream_info.md5sum;
    // Any nonzero byte in the 16-byte MD5 field counts as a stored signature.
    decoding->signed_ = std::any_of(md5, md5 + 16, [](FLAC__byte b) { return b != 0; });
    decoding->announcedSamples = metadata->data.stream_info.total_samples;
}

// Lost sync, a bad header, a frame whose CRC differs: anything the decoder complains of is damage.
void noteError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data) {
    static_cast<Decoding*>(data)->damaged = true;
}

// A position in an AtomicFile for libFLAC's stdio-like metadata interface.
struct Cursor {
    AtomicFile* file = nullptr;
    long long position = 0;
    long long size = 0;
};

// Works like fread: it returns the number of whole items read, so a partial trailing item is not
// counted even though the position has moved past its bytes.
size_t readItems(void* buffer, size_t size, size_t count, FLAC__IOHandle handle) {
    auto* cursor = static_cast<Cursor*>(handle);
    if (size == 0 || count == 0)
        return 0;
    const long long got = cursor->file->readInto(cursor->position, static_cast<char*>(buffer), size * count);
    if (got <= 0)
        return 0;
    cursor->position += got;
    return static_cast<size_t>(got) / size;
}

// Works like fwrite: it returns count only when every byte was written, and writing past the end
// grows size, so atEnd and SEEK_END see the longer file.
size_t writeItems(const void* buffer, size_t size, size_t count, FLAC__IOHandle handle) {
    auto* cursor = static_cast<Cursor*>(handle);
    const std::string_view bytes(static_cast<const char*>(buffer), size * count);
    if (bytes.empty() || !cursor->file->writeAt(cursor->position, bytes))
        return 0;
    cursor->position += static_cast<long long>(bytes.size());
    cursor->size = std::max(cursor->size, cursor->position);
    return count;
}

int seekTo(FLAC__IOHandle handle, FLAC__int64 offset, int whence) {
    auto* cursor = static_cast<Cursor*>(handle);
    // SEEK_END measures from the cursor's size: the file's size at the start for the file's
    // cursor, and the extent written so far for the scratch file.
    const long long base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? cursor->position : cursor->size;
    // Seeking before byte 0 fails; seeking past the end is allowed.
    if (base + offset < 0)
        return -1;
    cursor->position = base + offset;
    return 0;
}

FLAC__int64 tellPosition(FLAC__IOHandle handle) {
    return static_cast<Cursor*>(handle)->position;
}

int atEnd(FLAC__IOHandle handle) {
    const auto* cursor = static_cast<Cursor*>(handle);
    return cursor->position >= cursor->size ? 1 : 0;
}

// The close slot is null, so libFLAC never closes the AtomicFile.
constexpr FLAC__IOCallbacks kCursorCallbacks{readItems, writeItems, seekTo, tellPosition, atEnd, nullptr};

Failure fileFailure(const AtomicFile& file) {
    // A file error of 0 is reported as EIO, so the failure always carries an errno.
    return writeFailure(file.error() != 0 ? file.error() : EIO);
}

// Replaces any comments of that name by one with the value.
bool setComment(FLAC__StreamMetadata* block, const char* name, const std::string* value) {
    // A negative return is an error; any count of zero or more, including none removed, goes on.
    if (FLAC__metadata_object_vorbiscomment_remove_entries_matching(block, name) < 0)
        return false;
    // A null value only removes the comment, which is how LYRICS is dropped.
    if (!value)
        return true;
    std::string entry = std::string(name) + "=" + *value;
    FLAC__StreamMetadata_VorbisComment_Entry comment;
    comment.length = static_cast<FLAC__uint32>(entry.size());
    comment.entry = reinterpret_cast<FLAC__byte*>(entry.data());
    // With copy true libFLAC keeps its own copy, so the local entry string may be freed on return.
    return FLAC__metadata_object_vorbiscomment_append_comment(block, comment, /*copy=*/true);
}

bool legalValue(const std::string& value) {
    // A metadata block's length field has 24 bits, so a value of 16 MiB or more cannot fit; the
    // size test also comes before the cast to unsigned, so the cast cannot truncate.
    return value.size() < (1u << 24) &&
           FLAC__format_vorbiscomment_entry_value_is_legal(reinterpret_cast<const FLAC__byte*>(value.data()),
                                                           static_cast<unsigned>(value.size()));
}

// The chain's Vorbis comment block; a new one right after STREAMINFO when it has none.
FLAC__StreamMetadata* commentBlockOf(FLAC__Metadata_Chain* chain) {
    const std::unique_ptr<FLAC__Metadata_Iterator, IteratorDeleter> iterator(FLAC__metadata_iterator_new());
    if (!iterator)
        return nullptr;
    FLAC__metadata_iterator_init(iterator.get(), chain);
    // The do-while tests the first block before next() moves on.
    do {
        if (FLAC__metadata_iterator_get_block_type(iterator.get()) == FLAC__METADATA_TYPE_VORBIS_COMMENT)
            return FLAC__metadata_iterator_get_block(iterator.get());
    } while (FLAC__metadata_iterator_next(iterator.get()));
    // Re-initialising puts the iterator back on the first block, so the new block goes right after
    // it.
    FLAC__metadata_iterator_init(iterator.get(), chain);
    FLAC__StreamMetadata* block = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
    // The block belongs to the chain only once it is inserted, so on failure it is deleted here; a
    // null from metadata_object_new passes through as null.
    if (block && !FLAC__metadata_iterator_insert_block_after(iterator.get(), block)) {
        FLAC__metadata_object_delete(block);
        return nullptr;
    }
    return block;
}

// Moves what libFLAC wrote to the scratch file into the file, replacing all it held.
bool takeContent(AtomicFile& file, const AtomicFile& scratch, long long size) {
    // The file is emptied first, then the scratch file's bytes up to the size libFLAC wrote are
    // copied in 1 MiB chunks.
    if (!file.truncate())
        return false;
    std::string buffer(1 << 20, '\0');
    for (long long at = 0; at < size;) {
        const long long got = scratch.readInto(at, buffer.data(), buffer.size());
        // A read that ends early or fails before size is reached fails the move, and the file is
        // left holding only what was copied.
        if (got <= 0 || !file.write(std::string_view(buffer.data(), static_cast<std::size_t>(got))))
            return false;
        at += got;
    }
    return true;
}

} // namespace

FlacCheck checkFlac(const AtomicFile& file) {
    if (!startsAsFlac(file))
        return FlacCheck::NotFlac;
    const std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter> decoder(FLAC__stream_decoder_new());
    if (!decoder)
        return FlacCheck::Failed;
    Decoding decoding;
    decoding.file = &file;
    // MD5 checking is set before init; finish then reports whether the decoded samples match the
    // stored signature.
    FLAC__stream_decoder_set_md5_checking(decoder.get(), true);
    // Only the read callback and the three data callbacks are given, with no seek, tell, length or
    // eof, so decoding reads straight through from position 0.
    if (FLAC__stream_decoder_init_stream(decoder.get(), readChunk, nullptr, nullptr, nullptr, nullptr,
                                         countFrame, takeStreamInfo, noteError,
                                         &decoding) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return FlacCheck::Failed;
    // Both a true return and the END_OF_STREAM state are required, since the call alone does not
    // show that the whole stream was reached.
    const bool decoded = FLAC__stream_decoder_process_until_end_of_stream(decoder.get()) &&
                         FLAC__stream_decoder_get_state(decoder.get()) == FLAC__STREAM_DECODER_END_OF_STREAM;
    // Finishing compares the signature, when there is one, with what was decoded.
    const bool signatureHolds = FLAC__stream_decoder_finish(decoder.get());
    // For example, 441000 announced and 441000 decoded is whole, while 0 announced accepts any
    // count; a decoded count of 0 is still refused on the next line.
    const bool whole = decoding.announcedSamples == 0 || decoding.announcedSamples == decoding.decodedSamples;
    if (!decoded || decoding.damaged || !whole || !signatureHolds || decoding.decodedSamples == 0)
        return FlacCheck::Failed;
    return decoding.signed_ ? FlacCheck::Verified : FlacCheck::NoSignature;
}

Result<void> writeFlacTags(AtomicFile& file, const FlacTags& tags) {
    // The values are checked before the file is read, so an illegal value leaves the file
    // untouched.
    if (!legalValue(tags.title) || !legalValue(tags.artist) || (tags.lyrics && !legalValue(*tags.lyrics)))
        return writeFailure(EINVAL);
    const std::unique_ptr<FLAC__Metadata_Chain, ChainDeleter> chain(FLAC__metadata_chain_new());
    if (!chain)
        return writeFailure(ENOMEM);
    // The cursor starts with the file's current size, so SEEK_END and atEnd work while the chain
    // is read.
    Cursor cursor{&file, 0, file.size()};
    if (cursor.size < 0)
        return fileFailure(file);
    // A read error on the file becomes its errno; any other chain status, such as a stream that is
    // not FLAC, becomes EINVAL.
    if (!FLAC__metadata_chain_read_with_callbacks(chain.get(), &cursor, kCursorCallbacks))
        return FLAC__metadata_chain_status(chain.get()) == FLAC__METADATA_CHAIN_STATUS_READ_ERROR
                   ? fileFailure(file)
                   : writeFailure(EINVAL);
    FLAC__StreamMetadata* comments = commentBlockOf(chain.get());
    // Any failure to find, make or edit the comment block is reported as ENOMEM.
    if (!comments || !setComment(comments, "TITLE", &tags.title) ||
        !setComment(comments, "ARTIST", &tags.artist) ||
        !setComment(comments, "LYRICS", tags.lyrics ? &*tags.lyrics : nullptr))
        return writeFailure(ENOMEM);
    // Padding gathered at the end, where it can take the comments' growth without moving the audio.
    FLAC__metadata_chain_sort_padding(chain.get());
    // Reading moved the cursor, so the in-place write starts again at byte 0.
    cursor.position = 0;
    // A true result means the new metadata does not fit in the old space plus its padding.
    if (!FLAC__metadata_chain_check_if_tempfile_needed(chain.get(), /*use_padding=*/true)) {
        if (!FLAC__metadata_chain_write_with_callbacks(chain.get(), true, &cursor, kCursorCallbacks))
            return fileFailure(file);
        return {};
    }
    // No room: the whole file is written anew beside it, then takes its place.
    AtomicFile scratch = file.scratch();
    if (!scratch.isOpen())
        return fileFailure(scratch);
    // written starts empty and tracks only the scratch file's extent, which takeContent then
    // copies.
    Cursor written{&scratch, 0, 0};
    if (!FLAC__metadata_chain_write_with_callbacks_and_tempfile(chain.get(), true, &cursor, kCursorCallbacks,
                                                                &written, kCursorCallbacks))
        return scratch.error() != 0 ? fileFailure(scratch) : fileFailure(file);
    if (!takeContent(file, scratch, written.size))
        return fileFailure(file);
    return {};
}

} // namespace audio
