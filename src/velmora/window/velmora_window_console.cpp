// The console strip: Download, Import and Stop, the thread count and the lyrics options.
#include "velmora/window/velmora_window.h"

#include "velmora/engine/run_limits.h"
#include "velmora/engine/velmora_texts.h"
#include "velmora/window/thread_count_edit.h"
#include "velmora/window/velmora_window_layout.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

using namespace velmora_layout;

QWidget* VelmoraWindow::buildConsole() {
    auto* console = new QGroupBox(qt(velmora_text::consoleGroup()), this);
    console->setObjectName(QString::fromUtf8("分组框2"));
    auto* strip = new QHBoxLayout(console);
    strip->setContentsMargins(8, 2, 8, 4);

    // Each control keeps at least its size in the form, and grows to what its text needs.
    auto addButton = [&](const Text& text, const char* name) {
        auto* button = new QPushButton(qt(text), console);
        button->setObjectName(QString::fromUtf8(name));
        // Builds the console group box; each control below writes its value straight into
        // engine_->options() as it changes, so engine_ must exist before this runs, and the caller
        // places the returned box.
        button->setMinimumSize(button->sizeHint().expandedTo(kButtonSize));
        strip->addWidget(button);
        return button;
    };
    downloadButton_ = addButton(velmora_text::downloadButton(), "按钮_Download");
    connect(downloadButton_, &QPushButton::clicked, this, &VelmoraWindow::downloadClicked);
    importButton_ = addButton(velmora_text::importButton(), "按钮_Import");
    connect(importButton_, &QPushButton::clicked, this, &VelmoraWindow::importClicked);
    stopButton_ = addButton(velmora_text::stopButton(), "按钮_Stop");
    connect(stopButton_, &QPushButton::clicked, this, &VelmoraWindow::stopClicked);
    strip->addSpacing(4);

    auto* label = new QLabel(qt(velmora_text::threadCountLabel()), console);
    label->setObjectName(QString::fromUtf8("标签1"));
    label->setMinimumWidth(label->sizeHint().width());
    strip->addWidget(label);

    threadCount_ = new ThreadCountEdit(console);
    threadCount_->setObjectName(QString::fromUtf8("编辑框_线程"));
    // The box opens on the engine's current count. This setValue comes before the connect below,
    // so it writes nothing back to the engine.
    threadCount_->setValue(engine_->options().threadCount.load());
    // The engine reads the count at each start decision; the box keeps it current as it is typed.
    connect(threadCount_, &QSpinBox::valueChanged, this,
            [this](int count) { engine_->options().threadCount.store(count); });
    // Fixed at kThreadCountWidth (49) unless the box's own size hint asks for more.
    threadCount_->setFixedWidth(std::max(kThreadCountWidth, threadCount_->sizeHint().width()));
    // The buddy lets the label's shortcut move focus to the count.
    label->setBuddy(threadCount_);
    strip->addWidget(threadCount_);
    strip->addSpacing(4);

    // How often a song whose failure may pass is tried again; read as each song fails.
    auto* retriesLabel = new QLabel(qt(velmora_text::retriesLabel()), console);
    retriesLabel->setObjectName(QString::fromUtf8("标签_重试"));
    retriesLabel->setMinimumWidth(retriesLabel->sizeHint().width());
    strip->addWidget(retriesLabel);
    retries_ = new QSpinBox(console);
    retries_->setObjectName(QString::fromUtf8("编辑框_重试"));
    // The range comes from kRetryLimit; QSpinBox clamps any value set outside it to the nearer
    // end.
    retries_->setRange(kRetryLimit.fewest, kRetryLimit.most);
    retries_->setValue(engine_->options().retries.load());
    retries_->setToolTip(qt(velmora_text::retriesTip()));
    // The label shows the same tip, so hovering either one explains the count.
    retriesLabel->setToolTip(retries_->toolTip());
    connect(retries_, &QSpinBox::valueChanged, this,
            [this](int count) { engine_->options().retries.store(count); });
    retries_->setMinimumWidth(retries_->sizeHint().width());
    retriesLabel->setBuddy(retries_);
    strip->addWidget(retries_);
    strip->addSpacing(4);

    auto* options = new QVBoxLayout;
    options->setSpacing(0);
    saveTextLyrics_ = new QCheckBox(qt(velmora_text::saveTextLyrics()), console);
    saveTextLyrics_->setObjectName(QString::fromUtf8("选择框_str歌词"));
    saveTextLyrics_->setChecked(false);
    // clicked fires only on a user's click, not on setChecked, so the link to Download lyrics runs
    // just for user actions. toggled, below, keeps the engine current either way.
    connect(saveTextLyrics_, &QCheckBox::clicked, this, &VelmoraWindow::saveTextLyricsClicked);
    connect(saveTextLyrics_, &QCheckBox::toggled, this,
            [this](bool ticked) { engine_->options().saveTextLyrics.store(ticked); });
    options->addWidget(saveTextLyrics_);
    downloadLyrics_ = new QCheckBox(qt(velmora_text::downloadLyrics()), console);
    downloadLyrics_->setObjectName(QString::fromUtf8("选择框_下载歌词"));
    // Download lyrics opens ticked and Save text lyrics unticked.
    downloadLyrics_->setChecked(true);
    connect(downloadLyrics_, &QCheckBox::toggled, this,
            [this](bool ticked) { engine_->options().downloadLyrics.store(ticked); });
    options->addWidget(downloadLyrics_);
    strip->addLayout(options);
    strip->addSpacing(4);
    writeTags_ = new QCheckBox(qt(velmora_text::writeTags()), console);
    writeTags_->setObjectName(QString::fromUtf8("复选框_Tags"));
    writeTags_->setChecked(false);
    connect(writeTags_, &QCheckBox::toggled, this,
            [this](bool ticked) { engine_->options().writeTags.store(ticked); });
    // AlignTop keeps the tags box level with the first of the two stacked lyrics boxes.
    strip->addWidget(writeTags_, 0, Qt::AlignTop);
    // The stretch takes the spare width, so the controls stay packed to the left.
    strip->addStretch(1);
    return console;
}

void VelmoraWindow::saveTextLyricsClicked() {
    // Save text lyrics pulls Download lyrics to its own state: ticking it ticks both, and
    // unticking it unticks both. That setChecked emits toggled, so the engine's downloadLyrics
    // follows.
    downloadLyrics_->setChecked(saveTextLyrics_->isChecked());
}

void VelmoraWindow::updateButtons() {
    // Download and Import stay disabled while a link file is still being read as well as during a
    // run.
    const bool busy = engine_->running() || importing_;
    downloadButton_->setEnabled(!busy);
    importButton_->setEnabled(!busy);
    // Stop follows only the run: during an import alone all three buttons are disabled.
    stopButton_->setEnabled(engine_->running());
}
