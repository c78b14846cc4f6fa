// Where the window opens and what it remembers of the user's arrangement between starts.
#include "velmora/window/velmora_window.h"

#include "gui/window_settings.h"
#include "velmora/window/thread_count_edit.h"
#include "velmora/window/velmora_window_layout.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QScreen>
#include <QSettings>
#include <QSpinBox>
#include <QStyle>
#include <QTableView>

#include <algorithm>

using namespace velmora_layout;

namespace {

// The user's settings: an INI file in the user's config folder, shared by both programs' windows.
QSettings userSettings() {
    return windowSettings(QStringLiteral("Velmora"));
}

} // namespace

QRect openingGeometry(QSize wanted, QSize least, QPoint place, QRect room, int titleBar) {
    if (!room.isValid())
        return QRect(place, wanted);
    // The whole window, title bar included, on the screen; never below what the contents need.
    const QSize fits(room.width(), room.height() - titleBar);
    const QSize size = wanted.boundedTo(fits).expandedTo(least);
    const int x = std::max(room.left(), std::min(place.x(), room.right() + 1 - size.width()));
    const int y = std::max(room.top(), std::min(place.y(), room.bottom() + 1 - size.height() - titleBar));
    return QRect(QPoint(x, y), size);
}

void VelmoraWindow::setOpeningSize() {
    // The form's size, or what the contents need in the current font when that is more; at a large
    // scale on a small screen, no more than the screen holds.
    const QScreen* shownOn = screen();
    const QRect room = shownOn ? shownOn->availableGeometry() : QRect();
    const int titleBar = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
    // Wide enough for the transfer's columns too, so a run's progress reads without scrolling; the
    // least size keeps only the task list's five.
    int transferColumns = 0;
    for (int column = kSizeColumn; column < kTableColumnCount; ++column)
        transferColumns += table_->columnWidth(column);
    const QSize wanted = kWindowSize.expandedTo(minimumSizeHint() + QSize(transferColumns, 0));
    const QRect opening = openingGeometry(wanted, minimumSizeHint(), kWindowPlace, room, titleBar);
    resize(opening.size());
    move(opening.topLeft());
}

void VelmoraWindow::restoreSettings() {
    // A first start finds nothing here and looks as the form does.
    const QSettings settings = userSettings();
    restoreWindowPlace(*this, settings);
    if (const QByteArray columns =
            settings.value(scaledSettingsKey(*this, QStringLiteral("window/columns"))).toByteArray();
        !columns.isEmpty())
        table_->horizontalHeader()->restoreState(columns);
    // The list opens in its own order whatever the last one was sorted by.
    table_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    if (settings.contains(QStringLiteral("run/threads")))
        threadCount_->setText(settings.value(QStringLiteral("run/threads")).toString());
    if (settings.contains(QStringLiteral("run/retries")))
        retries_->setValue(settings.value(QStringLiteral("run/retries")).toInt());
    if (settings.contains(QStringLiteral("run/saveTextLyrics")))
        saveTextLyrics_->setChecked(settings.value(QStringLiteral("run/saveTextLyrics")).toBool());
    if (settings.contains(QStringLiteral("run/downloadLyrics")))
        downloadLyrics_->setChecked(settings.value(QStringLiteral("run/downloadLyrics")).toBool());
    if (settings.contains(QStringLiteral("run/writeTags")))
        writeTags_->setChecked(settings.value(QStringLiteral("run/writeTags")).toBool());
    if (const QString folder = settings.value(QStringLiteral("import/folder")).toString(); !folder.isEmpty())
        fileDialog_->setDirectory(folder);
}

void VelmoraWindow::saveSettings() const {
    QSettings settings = userSettings();
    saveWindowPlace(*this, settings);
    settings.setValue(scaledSettingsKey(*this, QStringLiteral("window/columns")),
                      table_->horizontalHeader()->saveState());
    settings.setValue(QStringLiteral("run/threads"), threadCount_->text());
    settings.setValue(QStringLiteral("run/retries"), retries_->value());
    settings.setValue(QStringLiteral("run/saveTextLyrics"), saveTextLyrics_->isChecked());
    settings.setValue(QStringLiteral("run/downloadLyrics"), downloadLyrics_->isChecked());
    settings.setValue(QStringLiteral("run/writeTags"), writeTags_->isChecked());
    if (!lastConfirmedFile_.isEmpty())
        settings.setValue(QStringLiteral("import/folder"), QFileInfo(lastConfirmedFile_).absolutePath());
}
