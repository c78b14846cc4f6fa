// The module's one export. The dialog always lives on the application's GUI thread; a caller on
// another thread waits for the answer, a caller on the GUI thread keeps processing events meanwhile,
// so the program's windows stay usable while a prompt is open.

#include "gui/qt_text.h"
#include "message/message_dialog.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QThread>

#include <exception>
#include <future>
#include <memory>
#include <utility>

namespace {

struct Prompt {
    QString title;
    QString heading;
    QString body;
    MessageStyle style;
};

// The program's window the prompt belongs to: the active one, else the first one shown; none when the
// program shows no window yet.
QWidget* ownerWindow() {
    if (QWidget* active = QApplication::activeWindow();
        active && active->objectName() != QLatin1String("messageBoxDialog"))
        return active;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && !qobject_cast<QDialog*>(window))
            return window;
    return nullptr;
}

// Shows the dialog on the GUI thread, over its owner window, and hands its answer to done once it is
// given; a dialog that goes with its owner unanswered answers 0.
template <typename Done> MessageDialog* openDialog(const Prompt& prompt, Done done) {
    auto* dialog = new MessageDialog(prompt.title, prompt.heading, prompt.body, prompt.style, ownerWindow());
    auto answered = std::make_shared<bool>(false);
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, done, answered](int answer) mutable {
        dialog->deleteLater();
        if (!std::exchange(*answered, true))
            done(answer);
    });
    QObject::connect(dialog, &QObject::destroyed, dialog, [done, answered]() mutable {
        if (!std::exchange(*answered, true))
            done(0);
    });
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return dialog;
}

int askOnGuiThread(const Prompt& prompt) {
    QEventLoop loop;
    int result = 0;
    QPointer<MessageDialog> dialog = openDialog(prompt, [&loop, &result](int answer) {
        result = answer;
        loop.quit();
    });
    loop.exec();
    // The loop also ends when the application quits; a dialog still open then must not call back
    // into this frame.
    if (dialog && dialog->isVisible()) {
        QObject::disconnect(dialog.data(), &QDialog::finished, nullptr, nullptr);
        delete dialog.data();
    }
    return result;
}

int askFromOtherThread(QCoreApplication* app, const Prompt& prompt) {
    auto answer = std::make_shared<std::promise<int>>();
    std::future<int> future = answer->get_future();
    QMetaObject::invokeMethod(
        app, [prompt, answer] { openDialog(prompt, [answer](int value) { answer->set_value(value); }); },
        Qt::QueuedConnection);
    // A call the application drops unanswered (it is shutting down) breaks the promise: no answer.
    return future.get();
}

QString fromCodePage936(const char* text) {
    return text ? toQString(Text(text)) : QString();
}

} // namespace

extern "C" __attribute__((visibility("default"))) int MessageBox_Show(const char* title, const char* heading,
                                                                      const char* body, int icon, int buttons,
                                                                      int defaultButton) {
    try {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return 0;
        const Prompt prompt{fromCodePage936(title), fromCodePage936(heading), fromCodePage936(body),
                            MessageStyle{icon, buttons, defaultButton}};
        if (QThread::currentThread() == app->thread())
            return askOnGuiThread(prompt);
        return askFromOtherThread(app, prompt);
    } catch (const std::exception&) {
        return 0;
    }
}
