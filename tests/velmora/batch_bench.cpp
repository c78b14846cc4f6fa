// The whole Velmora program (window offscreen, real threads, real pauses) downloading a batch from
// the benchmark service named by MUSIC_SITE. Prints the wall time from Download to the completion
// prompt, the files written, the summary's counts, the window thread's longest stall during the run
// (a probe timer that should tick every 5 ms), and the process's peak resident memory.
// Usage: velmora_batch_bench <program folder> <songs> <threads>

#include "notice/remote_notice.h"
#include "velmora/window/velmora_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>

int main(int argc, char** argv) {
    if (argc < 4 || !std::getenv("MUSIC_SITE"))
        return 2;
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
    window.findChild<QLineEdit*>(QStringLiteral("编辑框_线程"))->setText(QString::number(std::atoi(argv[3])));
    window.findChild<QPushButton*>(QStringLiteral("按钮_Import"))->click();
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
    window.findChild<QPushButton*>(QStringLiteral("按钮_Download"))->click();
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
