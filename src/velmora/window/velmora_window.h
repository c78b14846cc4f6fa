// Velmora's one window: the task list and the console strip (thread count, lyrics options, Import and
// Download), with the start-up sequence that runs once it has been created.
#pragma once

#include "common/prompt_style.h"
#include "storage/files.h"
#include "velmora/engine/download_engine.h"

#include <QList>
#include <QRect>
#include <QString>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class FileDropTarget;
class QAction;
class QCheckBox;
class QFileDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QPushButton;
class QSpinBox;
class QTableView;
class QTimer;
class TaskTableModel;
class TaskViewModel;
class ThreadCountEdit;
struct RemoteNotice;

// Where the window opens: the wanted size at the wanted place, moved and shrunk (down to the least
// size) so that it and its title bar fit in the screen's available area.
QRect openingGeometry(QSize wanted, QSize least, QPoint place, QRect room, int titleBar);

using MessageBoxFunction = std::function<int(const Text& title, const Text& heading, const Text& body,
                                             int icon, int buttons, int defaultButton)>;

class VelmoraWindow : public QWidget {
    Q_OBJECT
  public:
    // Asks for a link file; the chosen path, or the empty string when the dialog was cancelled.
    using FileChooser = std::function<QString(QFileDialog& dialog)>;
    using NoticeReader = std::function<RemoteNotice()>;

    explicit VelmoraWindow(const Text& programFolder = storage::programFolder(), QWidget* parent = nullptr);
    ~VelmoraWindow() override;

    // The window-created sequence: the start-up notice and its prompts, then drop registration and the
    // Music folder. Runs on the window's thread and returns when the disclaimer has been answered.
    void runStartup();

    // The engine the window shows and steers. Its hooks other than runEnded and rowStarted may be
    // replaced before the first run (tests shorten the pauses).
    DownloadEngine& engine() { return *engine_; }
    TaskModel& tasks() { return engine_->model(); }
    const Text& musicFolder() const { return musicFolder_; }
    // Sets the engine's pause lengths (tests); the window's own hooks stay.
    void setPauseLength(std::function<std::chrono::nanoseconds(int)> pauseLength);
    // Imports the link file as Import does once a file was chosen; the rows come in once it has been
    // read off the window's thread (importing() is true until then).
    void importFile(const Text& path);
    bool importing() const { return importing_; }

    // Replaces how prompts are shown (start-up and completion). Only before start-up and runs.
    void setMessageBox(MessageBoxFunction messageBox);
    // Replaces how the Import button asks for a file (tests answer without a modal dialog).
    void setFileChooser(FileChooser chooser);
    // Replaces how the start-up notice is read.
    void setNoticeReader(NoticeReader reader);

    // What the task list's context menu offers now: retrying the failed rows, opening the Music folder,
    // the failed-rows filter, and for the selected rows retrying, their folder, their links and their
    // removal; nothing while a run is in progress but the filter and the selection's links.
    QList<QAction*> taskMenuActions();
    // The task list's rows the user selected, as rows of the task model, in list order.
    std::vector<int> selectedRows() const;
    // Shows only the failed rows, or every row again.
    void showFailedOnly(bool failedOnly);
    // Updates the run summary line and the buttons from the engine. Runs on a timer during a run.
    void refreshRunSummary();

    // Writes what the user arranged (window place and size, columns, thread count, lyrics options, the
    // last import folder) to the user's settings; read back when the next window opens.
    void saveSettings() const;

  signals:
    // The window has been closed: the program ends.
    void closed();

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildControls();
    QWidget* buildConsole();
    QWidget* buildNetworkStrip();
    void buildStatusBar();
    void buildTaskList(QGroupBox* monitor);
    void buildTaskMenu();
    void buildHeaderMenu();
    // Gives the Link column what the table's width leaves after the other columns, and never less
    // than its opening width.
    void fitLinkColumn();
    void copySelectedLinks();
    void removeSelectedRows();
    void openSelectedFolder();
    // Re-reads the tool tip under the pointer, so an open one follows the transfer it describes.
    void refreshOpenToolTip();
    void setOpeningSize();
    void restoreSettings();
    void importClicked();
    void downloadClicked();
    void stopClicked();
    void retryClicked();
    void started(StartResult result);
    // Download on a list whose every row has ended: says so, and how to take up the unfinished rows.
    void allEnded();
    void runEnded(const RunEnd& end);
    void updateButtons();
    // True while a run is in progress, after saying that nothing can be imported now.
    bool refusedDuringRun(bool sayItLater);
    // A notice box; sayItLater shows it once the current event (a drop the desktop waits on) is over.
    void notify(const Text& heading, const Text& body, bool sayItLater);
    // The same for something that could not be done: with the error icon.
    void complain(const Text& heading, const Text& body, bool sayItLater);
    void say(const Text& heading, const Text& body, prompt::Style style, bool sayItLater);
    // Reads the link file off the window's thread; the rows replace the list once it has been read,
    // or a message says why the file was refused and the list stays.
    void startImport(const Text& path, bool sayItLater);
    void keepRowInSight(int row);
    // Opens a folder or an address on the desktop, or says which one to open when nothing can.
    void openOrSay(const Text& target);
    // Puts the prompt about to be shown over the window, when the window is on the screen.
    void centreNextPrompt();
    // The completion prompt; a second one while the first is open raises the first.
    void completionPrompt();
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
    QTableView* table_ = nullptr;
    TaskTableModel* tableModel_ = nullptr;
    TaskViewModel* viewModel_ = nullptr;
    QFileDialog* fileDialog_ = nullptr;
    FileDropTarget* dropTarget_ = nullptr;
    QPushButton* downloadButton_ = nullptr;
    QPushButton* importButton_ = nullptr;
    QPushButton* stopButton_ = nullptr;
    ThreadCountEdit* threadCount_ = nullptr;
    QSpinBox* retries_ = nullptr;
    QCheckBox* saveTextLyrics_ = nullptr;
    QCheckBox* downloadLyrics_ = nullptr;
    QCheckBox* writeTags_ = nullptr;
    QLineEdit* proxy_ = nullptr;
    QSpinBox* rateLimit_ = nullptr;
    QLabel* runSummary_ = nullptr;
    QTimer* summaryTimer_ = nullptr;
    QAction* retryAction_ = nullptr;
    QAction* openMusicAction_ = nullptr;
    QAction* failedOnlyAction_ = nullptr;
    QAction* retrySelectedAction_ = nullptr;
    QAction* openSongFolderAction_ = nullptr;
    QAction* copyLinksAction_ = nullptr;
    QAction* removeRowsAction_ = nullptr;
    QAction* menuSeparator_ = nullptr;
    // The view follows the rows being worked on until the user scrolls it during the run.
    bool followRows_ = true;
    bool completionOpen_ = false;
    bool closeAsked_ = false;

    // The link file being read; what it gives is handed over on the window's thread.
    bool importing_ = false;
    std::jthread importThread_;

    std::unique_ptr<DownloadEngine> engine_;
};
