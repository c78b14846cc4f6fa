// Velmora's one window: the task list and the console strip (thread count, lyrics options, Import and
// Download), with the start-up sequence that runs once it has been created.
#pragma once

#include "platform/files.h"
#include "velmora/dispatcher.h"
#include "velmora/download_run.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>

class FileDropTarget;
class QAction;
class QCheckBox;
class QFileDialog;
class QGroupBox;
class QLabel;
class QPushButton;
class QTableWidget;
class QTimer;
class QtTaskList;
class ThreadCountEdit;
struct RemoteNotice;

class VelmoraWindow : public QWidget {
    Q_OBJECT
  public:
    // Asks for a link file; the chosen path, or the empty string when the dialog was cancelled.
    using FileChooser = std::function<QString(QFileDialog& dialog)>;
    using NoticeReader = std::function<RemoteNotice()>;

    explicit VelmoraWindow(const Text& programFolder = platform::programFolder(), QWidget* parent = nullptr);
    ~VelmoraWindow() override;

    // The window-created sequence: the start-up notice and its prompts, then drop registration and the
    // Music folder. Runs on the window's thread and returns when the disclaimer has been answered.
    void runStartup();

    // Everything shared with the dispatcher and the workers. Its services may be replaced before the
    // first run (tests shorten the pauses).
    DownloadRun& downloadRun() { return *run_; }
    TaskList& taskList();
    const Text& musicFolder() const { return musicFolder_; }

    // Replaces how prompts are shown (start-up and completion). Only before start-up and runs.
    void setMessageBox(MessageBoxFunction messageBox);
    // Replaces how the Import button asks for a file (tests answer without a modal dialog).
    void setFileChooser(FileChooser chooser);
    // Replaces how the start-up notice is read.
    void setNoticeReader(NoticeReader reader);

    // What the task list's context menu offers now: retrying the failed rows and opening the Music
    // folder, or nothing while a run is in progress.
    QList<QAction*> taskMenuActions();
    // Updates the run summary line from the task list and notices the end of a run. Runs on a timer
    // while a run is in progress.
    void refreshRunSummary();

  signals:
    // The window has been closed: the program ends.
    void closed();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void buildControls();
    QWidget* buildConsole();
    void buildStatusBar();
    void buildTaskList(QGroupBox* monitor);
    void buildTaskMenu();
    void setOpeningSize();
    void importClicked();
    void downloadClicked();
    void retryClicked();
    void started(StartResult result, int rows);
    // True while a run is in progress, after saying that nothing can be imported now.
    bool refusedDuringRun(bool sayItLater);
    // A notice box; sayItLater shows it once the current event (a drop the desktop waits on) is over.
    void notify(const Text& heading, const Text& body, bool sayItLater);
    // Imports the link file, or says why a file too large to import was left alone.
    void importChecked(const Text& path, bool sayItLater);
    void keepRowInSight(int row);
    int failedRows();
    // The dispatcher's completion prompt; a second one while the first is open raises the first.
    int completionPrompt(const Text& title, const Text& heading, const Text& body, int a, int b, int c);
    void saveTextLyricsClicked();
    void filesDropped(const QStringList& paths);
    void runNoticeSteps();
    void runStartupTail();

    const Text programFolder_;
    const Text musicFolder_;
    MessageBoxFunction messageBox_;
    FileChooser chooseFile_;
    NoticeReader readNotice_;
    QString lastConfirmedFile_;

    QWidget* statusBar_ = nullptr;
    QTableWidget* table_ = nullptr;
    QFileDialog* fileDialog_ = nullptr;
    FileDropTarget* dropTarget_ = nullptr;
    QPushButton* downloadButton_ = nullptr;
    QPushButton* importButton_ = nullptr;
    ThreadCountEdit* threadCount_ = nullptr;
    QCheckBox* saveTextLyrics_ = nullptr;
    QCheckBox* downloadLyrics_ = nullptr;
    QLabel* runSummary_ = nullptr;
    QTimer* summaryTimer_ = nullptr;
    QAction* retryAction_ = nullptr;
    QAction* openMusicAction_ = nullptr;
    // The view follows the rows being worked on until the user scrolls it during the run.
    bool followRows_ = true;
    std::atomic<bool> completionOpen_{false};

    std::unique_ptr<QtTaskList> taskList_;
    std::unique_ptr<DownloadRun> run_;
};
