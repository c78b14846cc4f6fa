// What the parts of Velmora's window share: the form's opening sizes and the texts' way into Qt.
#pragma once

#include "gui/qt_text.h"
#include "velmora/window/task_table_model.h"

#include <QPoint>
#include <QSize>
#include <QString>

namespace velmora_layout {

inline QString qt(const Text& text) {
    return toQString(text);
}

// The columns' opening widths: the task list's five, then size, speed and time left.
inline constexpr int kColumnWidths[kTableColumnCount] = {30, 100, 80, 80, 120, 70, 80, 70};

// The opening sizes of the window and of the console strip's controls.
inline constexpr QSize kWindowSize(431, 530);
inline constexpr QPoint kWindowPlace(50, 50);
inline constexpr QSize kButtonSize(86, 31);
inline constexpr int kThreadCountWidth = 49;
inline constexpr int kSummaryRefreshMs = 250;

} // namespace velmora_layout
