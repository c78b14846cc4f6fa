// Runs Velmora's program loop against a service that never finishes sending a song, and closes the
// window while the transfer is in flight. The process must end at once with status 0.
// Usage: velmora_close_probe <program folder>

#include "notice/remote_notice.h"
#include "text/codepages.h"
#include "velmora/fake_music_service.h"
#include "velmora/velmora_program.h"
#include "velmora/velmora_window.h"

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
    window.setMessageBox([](const Text&, const Text&, const Text&, int, int, int) { return 0; });
    window.setFileChooser([&links](QFileDialog&) { return QString::fromStdString(links); });

    const auto started = std::chrono::steady_clock::now();
    bool pressed = false;
    QTimer steps;
    QObject::connect(&steps, &QTimer::timeout, &steps, [&] {
        if (std::chrono::steady_clock::now() - started > std::chrono::seconds(30))
            std::_Exit(3); // the transfer never started
        if (!window.isVisible())
            return;
        if (!pressed) {
            window.findChild<QPushButton*>(QStringLiteral("按钮_Import"))->click();
            window.findChild<QPushButton*>(QStringLiteral("按钮_Download"))->click();
            pressed = true;
        } else if (service.audioRequests() == 1 &&
                   window.taskList().cell(0, Column::State) == gbkFromUtf8("音乐全速下载中！!")) {
            window.close();
        }
    });
    steps.start(50);
    runVelmoraProgram(app, window);
}
