// Drives an installed program from inside its own process, as a person at the screen would: loaded
// with LD_PRELOAD, it starts with the program's widgets application and works the windows through
// their controls' object names. It links to none of our code, so what runs is the installed program.
//
// Environment:
//   VK_DRIVER_REPORT  file the driver writes what it saw to (UTF-8 lines, "key<TAB>value")
//   VK_DRIVER_ALBUM   Krastel: the page to scan into the link file at the default save path
//   VK_DRIVER_LINKS   Velmora: the link file to import and download with lyrics
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>

#include <unistd.h>

namespace {

QString env(const char* name) {
    return QString::fromLocal8Bit(qgetenv(name));
}

class ProgramDriver : public QObject {
  public:
    explicit ProgramDriver(QObject* parent) : QObject(parent), deadline_(60000) {
        report_.setFileName(env("VK_DRIVER_REPORT"));
        (void)report_.open(QIODevice::WriteOnly | QIODevice::Truncate);
        connect(&timer_, &QTimer::timeout, this, &ProgramDriver::step);
        timer_.start(50);
    }

  private:
    void write(const QString& key, const QString& value) {
        report_.write((key + QLatin1Char('\t') + value + QLatin1Char('\n')).toUtf8());
        report_.flush();
    }

    // Clicks from the event loop, not from this step: a click may open a modal dialog.
    static void click(QAbstractButton* button) {
        QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
    }

    void finish(QWidget* window) {
        write(QStringLiteral("done"), QString());
        done_ = true;
        QMetaObject::invokeMethod(window, &QWidget::close, Qt::QueuedConnection);
    }

    void answerDialogs() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(widget);
            if (dialog == nullptr || !dialog->isVisible() || handled_.contains(dialog))
                continue;
            handled_.append(dialog);
            if (auto* files = qobject_cast<QFileDialog*>(dialog)) {
                write(QStringLiteral("file-dialog"), env("VK_DRIVER_LINKS"));
                // Typed into the name box as a person would: the dialog's own list may still be loading.
                const QFileInfo file(env("VK_DRIVER_LINKS"));
                files->setDirectory(file.absolutePath());
                if (auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                    name->setText(file.fileName());
                QMetaObject::invokeMethod(static_cast<QDialog*>(files), &QDialog::accept,
                                          Qt::QueuedConnection);
            } else if (dialog->objectName() == QLatin1String("messageBoxDialog")) {
                // Velmora's Message module. Refusing the completion prompt keeps the browser shut.
                const bool completion = dialog->windowTitle() == QStringLiteral("线程处理完毕！");
                write(QStringLiteral("prompt"), dialog->windowTitle());
                click(dialog->findChild<QAbstractButton*>(completion ? QStringLiteral("refuseButton")
                                                                     : QStringLiteral("acceptButton")));
                completionAnswered_ = completionAnswered_ || completion;
            } else if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
                write(QStringLiteral("message"), box->text().replace(QLatin1Char('\n'), QLatin1Char(' ')));
                QAbstractButton* button = box->defaultButton();
                click(button != nullptr ? button : box->buttons().value(0));
                messagesAnswered_++;
            }
        }
        handled_.removeAll(nullptr);
    }

    QWidget* window(const char* controlName) const {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->isVisible() && widget->findChild<QWidget*>(QString::fromUtf8(controlName)) != nullptr)
                return widget;
        return nullptr;
    }

    template <typename Control> Control* control(QWidget* window, const char* name) const {
        return window->findChild<Control*>(QString::fromUtf8(name));
    }

    void driveKrastel(QWidget* krastel) {
        if (stage_ == 0) {
            control<QLineEdit>(krastel, "编辑框2")->setText(env("VK_DRIVER_ALBUM"));
            write(QStringLiteral("save-path"), control<QLineEdit>(krastel, "编辑框1")->text());
            click(control<QAbstractButton>(krastel, "按钮1"));
            stage_ = 1;
        } else if (messagesAnswered_ > 0) {
            finish(krastel);
        }
    }

    void driveVelmora(QWidget* velmora) {
        auto* table = control<QTableView>(velmora, "超级列表框_Monitor");
        QAbstractItemModel* rows = table->model();
        if (stage_ == 0) {
            write(QStringLiteral("import"), QString());
            click(control<QAbstractButton>(velmora, "按钮_Import"));
            stage_ = 1;
        } else if (stage_ == 1 && rows->rowCount() > 0 &&
                   control<QAbstractButton>(velmora, "按钮_Download")->isEnabled()) {
            control<QSpinBox>(velmora, "编辑框_线程")->setValue(3);
            if (auto* lyrics = control<QCheckBox>(velmora, "选择框_str歌词"); !lyrics->isChecked())
                click(lyrics);
            write(QStringLiteral("download"), QString::number(rows->rowCount()));
            click(control<QAbstractButton>(velmora, "按钮_Download"));
            stage_ = 2;
        } else if (stage_ == 2 && completionAnswered_) {
            for (int r = 0; r < rows->rowCount(); ++r) {
                QStringList cells;
                for (int c = 0; c < 5; ++c) // the five columns of the task list
                    cells << rows->index(r, c).data().toString();
                write(QStringLiteral("row"), cells.join(QStringLiteral(" | ")));
            }
            finish(velmora);
        }
    }

    void step() {
        if (done_)
            return;
        if (deadline_.hasExpired()) {
            write(QStringLiteral("timeout"), QString());
            ::_exit(3);
        }
        answerDialogs();
        if (QWidget* krastel = window("按钮1"))
            driveKrastel(krastel);
        else if (QWidget* velmora = window("按钮_Import"))
            driveVelmora(velmora);
    }

    QTimer timer_;
    QDeadlineTimer deadline_;
    QFile report_;
    QList<QPointer<QDialog>> handled_;
    int stage_ = 0;
    int messagesAnswered_ = 0;
    bool completionAnswered_ = false;
    bool done_ = false;
};

void startDriver() {
    // The programs first read their command line with a plain core application: only the widgets
    // application gets a driver.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr)
        new ProgramDriver(QCoreApplication::instance());
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startDriver)
