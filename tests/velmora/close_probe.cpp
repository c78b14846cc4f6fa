// Runs Velmora's program loop against a service that never finishes sending a song, and closes the
// window while the transfer is in flight, answering 是 to the question whether to stop the run. The
// program must stop the run, join its threads and end with status 0 within two seconds of the close.
// Usage: velmora_close_probe <program folder>

#include "notice/remote_notice.h"
#include "text/codepages.h"
#include "velmora/fake_music_service.h"
#include "velmora/window/velmora_program.h"
#include "velmora/window/velmora_window.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <fstream>

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    FakeMusicService& service = FakeMusicService::instance();
    service.addSong(1, {.name = "held", .audio = std::string(200000, 'x')});
    service.holdAudio(true);

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const Text folder = argv[1];
    const std::string links = folder + "/links.txt";
    std::ofstream(links, std::ios::binary) << service.songPage(1) << "\r\n";

    VelmoraWindow window(folder);
    window.setNoticeReader([] { return RemoteNotice{}; });
    int questions = 0;
    window.setMessageBox([&questions](const Text&, const Text& heading, const Text&, int, int, int) {
        if (heading == gbkFromUtf8("正在下载，要停止并退出吗？"))
            ++questions;
        return 5;
    });
    window.setFileChooser([&links](QFileDialog&) { return QString::fromStdString(links); });

    const auto started = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point closing;
    bool imported = false;
    bool pressed = false;
    QTimer steps;
    QObject::connect(&steps, &QTimer::timeout, &steps, [&] {
        if (std::chrono::steady_clock::now() - started > std::chrono::seconds(30))
            std::_Exit(3); // the transfer never started
        if (!window.isVisible())
            return;
        if (!imported) {
            window.findChild<QPushButton*>(QStringLiteral("按钮_Import"))->click();
            imported = true;
        } else if (!pressed) {
            // The list is read off the window's thread: Download once its rows are in.
            if (window.importing() || window.tasks().rowCount() != 1)
                return;
            window.findChild<QPushButton*>(QStringLiteral("按钮_Download"))->click();
            pressed = true;
        } else if (service.audioRequests() == 1 && window.tasks().state(0) == RowState::Downloading) {
            steps.stop();
            closing = std::chrono::steady_clock::now();
            window.close();
        }
    });
    steps.start(50);
    const int status = runVelmoraProgram(app, window);
    if (std::chrono::steady_clock::now() - closing > std::chrono::seconds(2))
        return 4; // the run's threads were not joined in time
    if (questions != 1 || window.tasks().state(0) != RowState::Stopped)
        return 5;
    return status;
}
