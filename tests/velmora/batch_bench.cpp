// The whole Velmora program (window offscreen, real threads, real pauses) downloading a batch from
// the benchmark service named by MUSIC_SITE. Prints the wall time from Download to the completion
// prompt, the files written, the summary's counts, the window thread's longest stall during the run
// (a probe timer that should tick every 5 ms), and the process's peak resident memory.
// Usage: velmora_batch_bench <program folder> <songs> <threads>

#include "notice/remote_notice.h"
#include "velmora/window/velmora_window.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>

namespace {

// A run that cannot go on says why and ends at once: the window's controls are looked up by name, and
// a renamed or retyped one must stop the benchmark with its name, not with a null pointer.
[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "velmora_batch_bench: %s\n", why.c_str());
    std::fflush(stderr);
    std::_Exit(3);
}

template <typename Control> Control* control(QWidget& window, const char* name) {
    auto* found = window.findChild<Control*>(QString::fromUtf8(name));
    if (found == nullptr)
        fail(std::string("the window has no ") + Control::staticMetaObject.className() + " named " + name);
    return found;
}

void pressKey(QWidget* target, int key, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &release);
}

// The count typed over the box's text and taken with Enter, as a user sets it, so the box's own
// reading of its text (and what it hands the engine) is what the run uses.
void typeCount(QSpinBox* box, int count) {
    box->setFocus();
    box->selectAll();
    const QString digits = QString::number(count);
    for (const QChar c : digits)
        pressKey(box, c.unicode(), QString(c));
    pressKey(box, Qt::Key_Return, QStringLiteral("\r"));
    if (box->value() != count)
        fail("the thread count box holds " + std::to_string(box->value()) + " after " + digits.toStdString() +
             " was typed into it");
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4 || !std::getenv("MUSIC_SITE")) {
        std::fprintf(stderr, "usage: MUSIC_SITE=host:port %s <program folder> <songs> <threads>\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const Text folder = argv[1];
    const int songs = std::atoi(argv[2]);
    const std::string links = folder + "/links.txt";
    {
        std::ofstream out(links, std::ios::binary);
        for (int n = 1; n <= songs; ++n)
            out << "http://" << std::getenv("MUSIC_SITE") << "/song/" << n << "\r\n";
    }

    VelmoraWindow window(folder);
    std::chrono::steady_clock::time_point started;
    double seconds = 0;
    window.setNoticeReader([] { return RemoteNotice{}; });
    window.setMessageBox([&](const Text&, const Text&, const Text&, int a, int, int) {
        if (a == 1) { // the completion prompt
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
        }
        return 0;
    });
    window.setFileChooser([&links](QFileDialog&) { return QString::fromStdString(links); });
    window.runStartup();
    window.show();
    typeCount(control<QSpinBox>(window, "编辑框_线程"), std::atoi(argv[3]));
    control<QPushButton>(window, "按钮_Import")->click();
    while (window.importing())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // The probe: the longest gap between two of its ticks is the longest the window kept its user waiting.
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    auto lastTick = std::chrono::steady_clock::now();
    double longestStallMs = 0;
    QObject::connect(&probe, &QTimer::timeout, &probe, [&] {
        const auto now = std::chrono::steady_clock::now();
        longestStallMs =
            std::max(longestStallMs, std::chrono::duration<double, std::milli>(now - lastTick).count());
        lastTick = now;
    });
    started = std::chrono::steady_clock::now();
    control<QPushButton>(window, "按钮_Download")->click();
    lastTick = std::chrono::steady_clock::now();
    probe.start(5);
    app.exec();
    probe.stop();
    const TaskModel::Counts counts = window.tasks().counts();

    long long audioBytes = 0;
    int audioFiles = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder + "/Music"))
        if (entry.is_regular_file() && entry.path().extension() == ".flac") {
            ++audioFiles;
            audioBytes += static_cast<long long>(entry.file_size());
        }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("wall_seconds=%.2f audio_files=%d audio_bytes=%lld peak_rss_kib=%ld longest_stall_ms=%.1f "
                "summary_done=%d summary_failed=%d\n",
                seconds, audioFiles, audioBytes, usage.ru_maxrss, longestStallMs, counts.done, counts.failed);
    std::fflush(stdout);
    return 0;
}
