// The demo service keeps the promises the journey relies on: playable FLAC files sent whole and
// signed, a second album with a damaged one, the song-link reply in the service's form, and the
// notice blocks of both programs.
#include "demo_service_process.h"

#include <FLAC/stream_decoder.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

// Form fields sent after songIds in every song-link request. Only songIds changes between rows.
const std::string kFormTail =
    "&hq=&type=flac&rate=&pt=0&flag=-1&s2p=-1&prerate=-1&bwt=-1&dur=-1&bat=-1&bp=-1&pos=-1&auto=-1";

// Returns an empty string when the file cannot be opened, so a missing file never equals a
// non-empty reply.
std::string readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

// Decodes a whole FLAC file from memory with its MD5 check on.
struct FlacCheck {
    // True only when init, decoding to the end and finish() all succeeded.
    bool decoded = false;
    // Taken from the STREAMINFO block, and left at zero when no such block was seen.
    unsigned sampleRate = 0, channels = 0, bitsPerSample = 0;
    FLAC__uint64 totalSamples = 0;
};

// State passed to the read and metadata callbacks through their client-data pointer: the bytes,
// how far reading has got, and where to store what was learned.
struct DecoderInput {
    const std::string* bytes;
    std::size_t position = 0;
    FlacCheck* check;
};

// Feeds the bytes to libFLAC's stream decoder from memory, throws away the decoded samples, and
// keeps only the STREAMINFO values and whether the whole stream decoded.
FlacCheck decodeFlac(const std::string& bytes) {
    FlacCheck check;
    DecoderInput input{&bytes, 0, &check};
    // The unique_ptr's deleter frees the decoder on every return path.
    std::unique_ptr<FLAC__StreamDecoder, void (*)(FLAC__StreamDecoder*)> decoder(FLAC__stream_decoder_new(),
                                                                                 FLAC__stream_decoder_delete);
    // libFLAC accepts this setting only before init_stream, so it has to come first.
    FLAC__stream_decoder_set_md5_checking(decoder.get(), true);
    // Lambdas without captures convert to the plain function pointers libFLAC expects, and state
    // travels through the data pointer instead.
    auto read = [](const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* count, void* data) {
        auto* in = static_cast<DecoderInput*>(data);
        // position never passes size, so the subtraction cannot wrap. For 10000 bytes read in
        // 4096-byte requests, the callback hands out 4096, 4096 and 1808, then 0, which ends the
        // stream.
        const std::size_t n = std::min(*count, in->bytes->size() - in->position);
        std::copy_n(in->bytes->data() + in->position, n, buffer);
        in->position += n;
        *count = n;
        return n == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                      : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    };
    // Samples are not kept, because the decoder itself compares them against the header's MD5.
    auto write = [](const FLAC__StreamDecoder*, const FLAC__Frame*, const FLAC__int32* const[], void*) {
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    auto metadata = [](const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* data) {
        if (block->type == FLAC__METADATA_TYPE_STREAMINFO) {
            FlacCheck& c = *static_cast<DecoderInput*>(data)->check;
            c.sampleRate = block->data.stream_info.sample_rate;
            c.channels = block->data.stream_info.channels;
            c.bitsPerSample = block->data.stream_info.bits_per_sample;
            c.totalSamples = block->data.stream_info.total_samples;
        }
    };
    // Errors are not recorded; the result depends only on process_until_end_of_stream and
    // finish().
    auto error = [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {};
    // The seek, tell, length and eof callbacks are null, so the stream is read straight through.
    if (FLAC__stream_decoder_init_stream(decoder.get(), read, nullptr, nullptr, nullptr, nullptr, write,
                                         metadata, error, &input) == FLAC__STREAM_DECODER_INIT_STATUS_OK) {
        // finish() reports a mismatch of the decoded samples with the MD5 in the stream header.
        check.decoded = FLAC__stream_decoder_process_until_end_of_stream(decoder.get()) &&
                        FLAC__stream_decoder_finish(decoder.get());
    }
    return check;
}

} // namespace

class DemoServiceTest : public QObject {
    Q_OBJECT

    QTemporaryDir served_;
    std::unique_ptr<DemoServiceProcess> service_;
    std::unique_ptr<httplib::Client> client_;

  private slots:
    void initTestCase() {
        QVERIFY(served_.isValid());
        service_ = std::make_unique<DemoServiceProcess>(served_.path());
        // If the service printed no port, initTestCase fails and none of the tests below runs.
        QVERIFY2(service_->port() > 0, "the demo service printed no port");
        client_ = std::make_unique<httplib::Client>("127.0.0.1", service_->port());
    }

    void audioIsPlayableFlacSentWhole() {
        // Only files directly in the served folder are listed, so the album2 subfolder is skipped.
        // Each file must be served byte for byte with a matching Content-Length. It must also
        // decode with a matching MD5 at 44100 Hz and 16 bits, in mono or stereo, with 44100 to
        // 88200 samples.
        const QStringList files = QDir(served_.path()).entryList({QStringLiteral("*.flac")}, QDir::Files);
        QVERIFY(files.size() >= 10);
        for (const QString& name : files) {
            auto reply = client_->Get(("/audio/" + name.toStdString()).c_str());
            QVERIFY(reply);
            QCOMPARE(reply->status, 200);
            QCOMPARE(reply->get_header_value("Content-Length"), std::to_string(reply->body.size()));
            QVERIFY2(reply->body == readAll(served_.filePath(name)), qPrintable(name));
            const FlacCheck check = decodeFlac(reply->body);
            QVERIFY2(check.decoded, qPrintable(name));
            QCOMPARE(check.sampleRate, 44100u);
            QCOMPARE(check.bitsPerSample, 16u);
            QVERIFY(check.channels == 1 || check.channels == 2);
            QVERIFY(check.totalSamples >= 44100 && check.totalSamples <= 2 * 44100);
        }
        // A song number that has no audio file gets 404.
        QCOMPARE(client_->Get("/audio/109.flac")->status, 404);
    }

    // Rows cover a Chinese name, a name containing quotes, a song without lyrics, and three ids
    // that match nothing: unknown, 0 and non-numeric.
    void songLinkRepliesLikeTheService_data() {
        QTest::addColumn<QString>("songIds");
        QTest::addColumn<QString>("name"); // empty: no song expected
        QTest::addColumn<bool>("hasLyrics");
        QTest::newRow("chinese name") << QStringLiteral("101") << QStringLiteral("春日序曲") << true;
        QTest::newRow("quote in name") << QStringLiteral("108") << QStringLiteral("他说\"再见\"") << true;
        QTest::newRow("no lyrics") << QStringLiteral("110") << QStringLiteral("无词曲") << false;
        QTest::newRow("unknown song") << QStringLiteral("999") << QString() << false;
        QTest::newRow("song 0") << QStringLiteral("0") << QString() << false;
        QTest::newRow("not a number") << QStringLiteral("abc") << QString() << false;
    }
    void songLinkRepliesLikeTheService() {
        QFETCH(QString, songIds);
        QFETCH(QString, name);
        QFETCH(bool, hasLyrics);
        auto reply = client_->Post("/data/music/songlink", "songIds=" + songIds.toStdString() + kFormTail,
                                   "application/x-www-form-urlencoded");
        QVERIFY(reply);
        QCOMPARE(reply->status, 200);
        // Every body byte must lie between 1 and 0x7E, so non-ASCII names can only arrive as JSON
        // escapes. nlohmann::json decodes those back to UTF-8 for the name comparison.
        QVERIFY2(
            std::all_of(reply->body.begin(), reply->body.end(), [](char c) { return c > 0 && c < 0x7F; }),
            "the reply escapes every non-ASCII character");
        const auto json = nlohmann::json::parse(reply->body);
        // Every row expects 22000 here, including those that match no song, so only the list tells
        // the cases apart.
        QCOMPARE(json.at("errorCode").get<int>(), 22000);
        const auto& list = json.at("data").at("songList");
        if (name.isEmpty()) {
            QVERIFY(list.empty());
            return;
        }
        QCOMPARE(list.size(), std::size_t{1});
        const std::string origin = "http://127.0.0.1:" + std::to_string(service_->port());
        QCOMPARE(list[0].at("songName").get<std::string>(), name.toStdString());
        QCOMPARE(list[0].at("songLink").get<std::string>(),
                 origin + "/audio/" + songIds.toStdString() + ".flac");
        const std::string lrcLink = list[0].at("lrcLink").get<std::string>();
        QCOMPARE(lrcLink, hasLyrics ? origin + "/lrc/" + songIds.toStdString() + ".lrc" : std::string());
        if (hasLyrics) {
            // The lyrics link is fetched by its path alone, with the origin cut off. The reply
            // must equal the dumped .lrc file and contain a timed line.
            auto lyrics = client_->Get(lrcLink.substr(origin.size()).c_str());
            QVERIFY(lyrics && lyrics->status == 200);
            QCOMPARE(lyrics->body, readAll(served_.filePath(songIds + QStringLiteral(".lrc"))));
            QVERIFY(lyrics->body.find("[00:00.50]") != std::string::npos);
        }
    }

    // The first album's files carry their encoder's signature; the second album lists a song whose
    // audio no longer matches it, beside one that does.
    void secondAlbumHoldsOneSongThatFailsItsCheck() {
        // In a FLAC file whose first block is STREAMINFO, bytes 26 to 41 hold the stream's MD5.
        // The test requires at least one of them to be non-zero, and a file of 42 bytes or fewer
        // fails.
        for (const QString& name : QDir(served_.path()).entryList({QStringLiteral("*.flac")}, QDir::Files)) {
            const std::string bytes = readAll(served_.filePath(name));
            QVERIFY2(bytes.size() > 42 &&
                         std::any_of(bytes.begin() + 26, bytes.begin() + 42, [](char c) { return c != 0; }),
                     qPrintable(name));
        }
        auto page = client_->Get("/album/2");
        QVERIFY(page && page->status == 200);
        QVERIFY(page->body.find(R"(<a href="/song/201" target="_blank">)") != std::string::npos);
        QVERIFY(page->body.find(R"(<a href="/song/202" target="_blank">)") != std::string::npos);
        QVERIFY(page->body.find(R"(<a href="/song/101")") == std::string::npos);
        const QString album = served_.filePath(QStringLiteral("album2"));
        // Both songs are served exactly as stored under album2 and begin with fLaC, but only 202
        // must pass decodeFlac.
        for (const auto& [number, whole] : {std::pair{201, false}, std::pair{202, true}}) {
            auto audio = client_->Get(("/audio/" + std::to_string(number) + ".flac").c_str());
            QVERIFY(audio && audio->status == 200);
            QCOMPARE(audio->body, readAll(album + QStringLiteral("/%1.flac").arg(number)));
            QCOMPARE(audio->body.rfind("fLaC", 0), std::size_t{0});
            QCOMPARE(decodeFlac(audio->body).decoded, whole);
        }
        // Albums list only their own songs, and an album number with no page gets 404.
        QVERIFY(client_->Get("/album/1")->body.find(R"(<a href="/song/201")") == std::string::npos);
        QCOMPARE(client_->Get("/album/3")->status, 404);
    }

    void noticePageCarriesBothBlocks() {
        // The same JSON block must appear twice on the notice page. Once it is raw between <123>#
        // markers, and once it is HTML-escaped between &lt;123&gt;# markers. The front page must
        // not carry the block, but it must link song 101.
        const std::string block = R"({"Toupdate":"no","data":"","download":"","information":"yes"})";
        auto page = client_->Get("/?post=11");
        QVERIFY(page && page->status == 200);
        QVERIFY(page->body.find("<123>#Velmora" + block + "#Velmora<123>") != std::string::npos);
        QVERIFY(page->body.find("&lt;123&gt;#Krastel" + block + "#Krastel&lt;123&gt;") != std::string::npos);
        auto front = client_->Get("/");
        QVERIFY(front && front->body.find("#Velmora") == std::string::npos);
        QVERIFY(front->body.find(R"(<a href="/song/101" target="_blank">)") != std::string::npos);
    }

    void cleanupTestCase() {
        client_.reset();
        // The client is released first. stop() must then see a normal exit with code 0 after
        // SIGTERM.
        QVERIFY2(service_->stop(), "the service ends with exit code 0 on SIGTERM");
    }
};

QTEST_GUILESS_MAIN(DemoServiceTest)
#include "demo_service_test.moc"
