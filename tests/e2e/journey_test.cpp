// The whole journey against the demo service, through both programs' real windows: Krastel's scan
// writes the link file, Velmora imports it and downloads with 3 threads and both lyrics options, and
// what lands on disk is exactly what the service served, and nothing else.
#include "demo_service_process.h"
#include "journey.h"

#include "text/codepages.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

// One line of the service's songs.tsv: what it served for a song.
struct ServedSong {
    // songs.tsv columns in order: number, name, artist, and whether audio and lyrics were served,
    // each given as yes or no.
    int number = 0;
    QString name;
    QString artist;
    bool audio = false;
    bool lyrics = false;
};

// Reads the file as UTF-8 lines of five tab-separated fields. A line with any other field count is
// skipped, a non-number becomes song 0, and any flag other than exactly yes is false. A missing
// file gives an empty list, which initTestCase rejects.
std::vector<ServedSong> readServedSongs(const QString& path) {
    std::vector<ServedSong> songs;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return songs;
    }
    for (const QString& line :
         QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() == 5) {
            songs.push_back({fields[0].toInt(), fields[1], fields[2], fields[3] == QLatin1String("yes"),
                             fields[4] == QLatin1String("yes")});
        }
    }
    return songs;
}

// Returns empty bytes when the file cannot be opened, so a missing file compares equal to an empty
// expectation.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The song name as Velmora stores it on disk: path characters become their full-width forms.
QString diskName(QString name) {
    // Each character of plain is replaced by the one at the same index of wide, so a/b? becomes
    // a／b？. The two strings must keep the same order and length.
    const QString plain = QStringLiteral("\\/:*?\"<>|");
    const QString wide = QStringLiteral("＼／：＊？＂＜＞｜");
    for (qsizetype i = 0; i < plain.size(); ++i) {
        name.replace(plain[i], wide[i]);
    }
    return name;
}

// Table rows hold code page 936 text, so expected texts are converted to it before comparison.
Text gbk(const char* utf8) {
    return gbkFromUtf8(utf8);
}
Text gbk(const QString& text) {
    return gbkFromUtf8(text.toStdString());
}

} // namespace

// initTestCase runs the whole journey once and keeps its result. Every later slot checks one part
// of that result, so all of them depend on the run having completed.
class JourneyTest : public QObject {
    Q_OBJECT

    QTemporaryDir programs_;
    QTemporaryDir served_;
    QTemporaryDir screenshots_;
    std::unique_ptr<DemoServiceProcess> service_;
    std::vector<ServedSong> songs_;
    JourneyResult result_;

    QString songLink(int number) const {
        return QStringLiteral("http://%1/song/%2").arg(service_->hostAndPort()).arg(number);
    }

  private slots:
    void initTestCase() {
        QVERIFY(programs_.isValid() && served_.isValid() && screenshots_.isValid());
        // The windows' settings go to a folder of the test's own.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, screenshots_.path());
        service_ = std::make_unique<DemoServiceProcess>(served_.path());
        QVERIFY2(service_->port() > 0, "the demo service printed no port");
        // Read once by both programs, at their first use of a site address.
        qputenv("MUSIC_SITE", service_->hostAndPort().toLatin1());

        songs_ = readServedSongs(served_.filePath(QStringLiteral("songs.tsv")));
        // Requires at least ten songs, including names with ?, / and a quote, a song without audio
        // and a song without lyrics, so each branch of the checks below is exercised.
        QVERIFY(songs_.size() >= 10);
        // The song list holds the cases the journey is meant to cover.
        auto any = [this](auto pred) { return std::any_of(songs_.begin(), songs_.end(), pred); };
        QVERIFY(any([](const ServedSong& s) { return s.name.contains(QLatin1Char('?')); }));
        QVERIFY(any([](const ServedSong& s) { return s.name.contains(QLatin1Char('/')); }));
        QVERIFY(any([](const ServedSong& s) { return s.name.contains(QLatin1Char('"')); }));
        QVERIFY(any([](const ServedSong& s) { return !s.audio; }));
        QVERIFY(any([](const ServedSong& s) { return !s.lyrics; }));

        // Runs with 3 download threads and a 45-second limit, with the programs' files and the
        // screenshots each in their own temporary folder.
        JourneyOptions options;
        options.programFolder = programs_.path();
        options.albumAddress = QStringLiteral("http://%1/album/1").arg(service_->hostAndPort());
        options.threads = 3;
        options.screenshotFolder = screenshots_.path();
        options.timeoutMs = 45000;
        result_ = runJourney(options);
        // On failure, the journey's own reason is printed, and no slot below runs.
        QVERIFY2(result_.completed, qPrintable(result_.failure));
    }

    void bothProgramsReadTheNotice() {
        // The notice's "information" is "yes": both captions name the blog host.
        QCOMPARE(result_.captions.size(), 2);
        for (const QString& caption : result_.captions) {
            QVERIFY2(caption.endsWith(QStringLiteral("Blog:~") + service_->hostAndPort()),
                     qPrintable(caption));
        }
    }

    void scanWritesTheLinkFile() {
        // The link file must hold one link per song, in songs.tsv order, each ended by CRLF, and
        // nothing else. The scan's message must start with the number of matches.
        QCOMPARE(result_.linkFilePath, programs_.filePath(QStringLiteral("歌词链接.txt")));
        QByteArray expected;
        for (const ServedSong& song : songs_) {
            expected += songLink(song.number).toLatin1() + "\r\n";
        }
        QCOMPARE(readAll(result_.linkFilePath), expected);
        QVERIFY2(result_.scanMessage.startsWith(QStringLiteral("共匹配到：%1\n").arg(songs_.size())),
                 qPrintable(result_.scanMessage));
    }

    void everyRowEndsWithItsState() {
        // One row per song in file order. Column 0 is the 1-based row number and column 1 is the
        // link. Columns 2 and 3 are name and artist in code page 936, and column 4 is the success
        // or failure text, depending on whether audio was served.
        QCOMPARE(result_.rows.size(), songs_.size());
        for (std::size_t i = 0; i < songs_.size(); ++i) {
            const ServedSong& song = songs_[i];
            const auto& row = result_.rows[i];
            QCOMPARE(row[0], std::to_string(i + 1));
            QCOMPARE(row[1], songLink(song.number).toStdString());
            QCOMPARE(row[2], gbk(song.name));
            QCOMPARE(row[3], gbk(song.artist));
            QVERIFY2(row[4] == (song.audio ? gbk("下载音乐成功!") : gbk("下载音乐失败!")),
                     qPrintable(rowLine(row)));
        }
    }

    void musicHoldsExactlyWhatWasServed() {
        const QDir music(programs_.filePath(QStringLiteral("Music")));
        for (const ServedSong& song : songs_) {
            const QString name = diskName(song.name);
            const QDir folder(music.filePath(name));
            const QString number = QString::number(song.number);
            // Lyrics arrive in UTF-8 and are kept in code page 936; a song without lyrics gets no file.
            const Bytes servedLyrics =
                readAll(served_.filePath(number + QStringLiteral(".lrc"))).toStdString();
            // For a song without lyrics, the served .lrc is missing, so both readAll calls give
            // empty bytes and the two comparisons pass trivially.
            const QByteArray lyrics = QByteArray::fromStdString(utf8ToGbk(servedLyrics));
            QVERIFY2(song.lyrics == !lyrics.isEmpty(), qPrintable(name));
            QCOMPARE(readAll(folder.filePath(name + QStringLiteral("歌词.lrc"))), lyrics);
            QCOMPARE(readAll(folder.filePath(name + QStringLiteral("歌词.txt"))), lyrics);
            // This existence check catches an empty lyric file written for a song without lyrics,
            // which the content comparisons above would accept.
            QCOMPARE(QFile::exists(folder.filePath(name + QStringLiteral("歌词.lrc"))), song.lyrics);

            const QString audioPath = folder.filePath(name + QStringLiteral(".flac"));
            // Audio must equal the served file byte for byte. A song without audio must leave no
            // file at all, not even an empty one.
            if (song.audio) {
                const QByteArray audio = readAll(audioPath);
                QVERIFY2(!audio.isEmpty() &&
                             audio == readAll(served_.filePath(number + QStringLiteral(".flac"))),
                         qPrintable(audioPath));
            } else {
                QVERIFY2(!QFile::exists(audioPath), qPrintable(audioPath));
            }
        }
    }

    void nothingElseIsWritten() {
        // The Music folder's catalogue remembers the songs (its journal files come and go with it).
        QSet<QString> expected{QStringLiteral("Music"), QStringLiteral("歌词链接.txt"),
                               QStringLiteral("Music/.velmora-catalogue.sqlite"),
                               QStringLiteral("Music/.velmora-catalogue.sqlite-wal"),
                               QStringLiteral("Music/.velmora-catalogue.sqlite-shm")};
        for (const ServedSong& song : songs_) {
            const QString name = diskName(song.name);
            const QString folder = QStringLiteral("Music/") + name;
            expected << folder;
            if (song.lyrics) {
                expected << folder + QLatin1Char('/') + name + QStringLiteral("歌词.lrc")
                         << folder + QLatin1Char('/') + name + QStringLiteral("歌词.txt");
            }
            if (song.audio) {
                expected << folder + QLatin1Char('/') + name + QStringLiteral(".flac");
            }
        }
        QSet<QString> found;
        const QDir root(programs_.path());
        // Hidden and system entries are walked too, so a stray dot file shows up as extra.
        QDirIterator it(programs_.path(),
                        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            found << root.relativeFilePath(it.next());
        }
        const QStringList extra = (found - expected).values();
        QStringList missing = (expected - found).values();
        // Only -wal and -shm entries may be absent; every other expected path must be found.
        missing.removeIf([](const QString& path) {
            return path.endsWith(QLatin1String("-wal")) || path.endsWith(QLatin1String("-shm"));
        });
        QVERIFY2(extra.isEmpty(),
                 qPrintable(QStringLiteral("unexpected: ") + extra.join(QStringLiteral(", "))));
        QVERIFY2(missing.isEmpty(),
                 qPrintable(QStringLiteral("missing: ") + missing.join(QStringLiteral(", "))));
    }

    void screenshotsShowBothWindows() {
        QStringList names;
        for (const QString& path : result_.screenshots) {
            names << QFileInfo(path).fileName();
        }
        // Each of these nine file names must be among the screenshots taken. Every screenshot must
        // also load as an image wider than 300 pixels.
        for (const char* name : {"krastel-opening.png", "velmora-opening.png", "velmora-midrun.png",
                                 "krastel.png", "velmora.png", "krastel-enlarged.png", "velmora-enlarged.png",
                                 "velmora-sorted.png", "velmora-failed.png"}) {
            QVERIFY2(names.contains(QLatin1String(name)), name);
        }
        for (const QString& path : result_.screenshots) {
            const QImage image(path);
            QVERIFY2(!image.isNull() && image.width() > 300, qPrintable(path));
        }
    }

    // The service must end with code 0 on SIGTERM after all slots have run.
    void cleanupTestCase() { QVERIFY2(service_->stop(), "the service ends with exit code 0 on SIGTERM"); }
};

// Uses QTEST_MAIN rather than the GUI-less main of the demo service test, because the journey
// opens real windows.
QTEST_MAIN(JourneyTest)
#include "journey_test.moc"
