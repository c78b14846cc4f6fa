// Krastel's window: the link box and save path, the scan button, and the author's site label and
// status bar, which the start-up notice shows or keeps hidden.
#pragma once

#include "base/bytes.h"
#include "storage/files.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>

class QFileDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QTimer;
class SiteLabel;

class KrastelWindow : public QWidget {
    Q_OBJECT
  public:
    // Shows a message box for a scan thread and returns once it has been dismissed. Called on the
    // scan thread; the default shows a box without owner on the GUI thread and waits for its OK.
    using MessageShower = std::function<void(const Text& title, const Text& text)>;
    // Runs the save dialog opening on the current save path: the file chosen, or nullopt when it was
    // cancelled.
    using SaveDialogRunner = std::function<std::optional<Text>(const Text& currentPath)>;
    // Asks whether to fetch a newer version: true for Yes.
    using UpdatePrompt = std::function<bool(const Text& title, const Text& text)>;
    // Colours as 0x00BBGGRR (red in the lowest byte), entries 1 to 7.
    using ColourTable = std::array<std::uint32_t, 7>;

    explicit KrastelWindow(const Text& programFolder = storage::programFolder(), QWidget* parent = nullptr);
    ~KrastelWindow() override;

    // The window-created sequence: the start-up notice, then the colour table and the default save path.
    void runStartup();
    // Writes the window's place and size and the save path to the user's settings; the next window
    // opens with them.
    void saveSettings() const;

    // Empty functions restore the defaults. A scan uses the shower set when its button was clicked.
    void setMessageShower(MessageShower shower);
    void setSaveDialogRunner(SaveDialogRunner runner);
    void setUpdatePrompt(UpdatePrompt prompt);

    const ColourTable& labelColours() const { return labelColours_; }
    // The colour the site label was last given; 0 before the first.
    std::uint32_t labelColour() const { return labelColour_; }
    // One tick of the colour timer: a colour drawn at random from the table.
    void cycleLabelColour();

    // Scan threads started here that have not ended yet.
    int runningScans() const { return runningScans_->load(); }
    // True from a scan's start until its thread has ended: the start button is disabled meanwhile.
    bool scanInProgress() const { return scanInProgress_; }

    // The default shower: the box on the GUI thread, the calling thread waits for its OK or for a
    // stop. A box opened for a window is closed with that window.
    static void showMessageAndWait(const Text& title, const Text& text, std::stop_token stop = {},
                                   QPointer<KrastelWindow> window = nullptr);

  protected:
    // Stops a running scan (its transfer ends within about a second), waits for its thread and closes
    // the boxes it opened, so that the program can end with the window.
    void closeEvent(QCloseEvent* event) override;

  private:
    void stopScan();
    void buildLayout(QWidget* linkCaption, QWidget* startButton, QWidget* saveCaption, QWidget* browseButton);
    void startScan();
    void pageRead();
    void scanEnded();
    void chooseSavePath();
    // Opens the author's site, or says which address to open when nothing on the desktop can.
    void openSite();

    Text programFolder_;
    QLineEdit* linkBox_ = nullptr;
    QLineEdit* savePathBox_ = nullptr;
    QPushButton* startButton_ = nullptr;
    QLabel* scanState_ = nullptr;
    SiteLabel* siteLabel_ = nullptr;
    QStatusBar* statusBar_ = nullptr;
    QFileDialog* saveDialog_ = nullptr;
    QTimer* colourTimer_ = nullptr;

    MessageShower messageShower_;
    SaveDialogRunner saveDialogRunner_;
    UpdatePrompt updatePrompt_;

    bool scanInProgress_ = false;
    ColourTable labelColours_{};
    bool coloursFilled_ = false;
    std::uint32_t labelColour_ = 0;
    std::shared_ptr<std::atomic<int>> runningScans_ = std::make_shared<std::atomic<int>>(0);
    QList<QPointer<QWidget>> scanBoxes_;
    // Last, so that it is stopped and joined before anything it could reach is destroyed.
    std::jthread scanThread_;
};
