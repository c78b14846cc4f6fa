/*
 * Finds the Message module with dlopen and resolves its show function. showMessageBox loads it
 * once, on the first call, and keeps it in a function-local static. If that load fails, an error
 * box is shown on the application's thread and the process ends.
 */
#include "velmora/window/message_box.h"

#include "gui/qt_text.h"
#include "storage/files.h"
#include "system/install_layout.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include <cstdlib>
#include <dlfcn.h>

MessageBoxShowFunction loadMessageBoxShow(const Text& folder, Text* error) {
    // Tried in order: beside the program, then in the installed module folder, then by bare name
    // through the library search path.
    void* module = dlopen(storage::toNativePath(folder + "/" + kMessageModuleName).c_str(), RTLD_NOW);
    if (!module) {
        const Text installed = sys::installedModuleFolder(folder) + "/" + kMessageModuleName;
        module = dlopen(storage::toNativePath(installed).c_str(), RTLD_NOW);
    }
    if (!module)
        module = dlopen(kMessageModuleName, RTLD_NOW);
    if (!module) {
        // dlerror reports only the last failure, from the bare-name attempt.
        if (error)
            *error = dlerror();
        return nullptr;
    }
    // The module stays loaded for the life of the process.
    auto* function = reinterpret_cast<MessageBoxShowFunction>(dlsym(module, kMessageBoxExport));
    if (!function && error)
        *error = dlerror();
    return function;
}

namespace {

[[noreturn]] void endForMissingModule(const Text& reason) {
    const QString message = QStringLiteral("The module %1 or its function %2 cannot be loaded.\n%3")
                                .arg(QLatin1String(kMessageModuleName), QLatin1String(kMessageBoxExport),
                                     QString::fromLocal8Bit(reason.c_str()));
    auto show = [message] { QMessageBox::critical(nullptr, QStringLiteral("Velmora"), message); };
    if (auto* app = QCoreApplication::instance()) {
        // From another thread the box is run on the application's thread, and
        // BlockingQueuedConnection waits until it is closed; with no application object, no box is
        // shown.
        if (QThread::currentThread() == app->thread())
            show();
        else
            QMetaObject::invokeMethod(app, show, Qt::BlockingQueuedConnection);
    }
    // Ends at once, with no destructors or exit handlers run.
    std::_Exit(EXIT_FAILURE);
}

MessageBoxShowFunction loadOrEnd() {
    Text reason;
    if (auto* function = loadMessageBoxShow(storage::programFolder(), &reason))
        return function;
    endForMissingModule(reason);
}

} // namespace

int showMessageBox(const Text& title, const Text& heading, const Text& body, int icon, int buttons,
                   int defaultButton) {
    // A function-local static is initialised once even under concurrent first calls; the others
    // wait until the load is done.
    static const MessageBoxShowFunction function = loadOrEnd();
    return function(title.c_str(), heading.c_str(), body.c_str(), icon, buttons, defaultButton);
}
