// Finds the texts of a window that do not fit the space they are given: buttons, check boxes, labels
// (status parts included), group box titles and column headers, measured in the font each one uses.
#pragma once

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QStyle>
#include <QWidget>

namespace text_fit {

inline QString clipped(const QWidget* widget, const QString& text, QSize needs, QSize has) {
    return QStringLiteral("%1 \"%2\" needs %3x%4, has %5x%6")
        .arg(widget->objectName(), text)
        .arg(needs.width())
        .arg(needs.height())
        .arg(has.width())
        .arg(has.height());
}

// Every visible text of the window that is cut off, described; empty when all fit.
inline QStringList clippedTexts(const QWidget& window) {
    QStringList found;
    auto check = [&found](const QWidget* widget, const QString& text, QSize needs, QSize has) {
        if (needs.width() > has.width() || needs.height() > has.height())
            found << clipped(widget, text, needs, has);
    };
    for (const QWidget* widget : window.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&window))
            continue;
        const QFontMetrics metrics = widget->fontMetrics();
        const QStyle* style = widget->style();
        if (const auto* box = qobject_cast<const QCheckBox*>(widget)) {
            const int indicator = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, box) +
                                  style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, box);
            check(box, box->text(),
                  QSize(indicator + metrics.horizontalAdvance(box->text()), metrics.height()), box->size());
        } else if (const auto* button = qobject_cast<const QPushButton*>(widget)) {
            const int frame = style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
            check(button, button->text(),
                  QSize(metrics.horizontalAdvance(button->text()) + 2 * frame, metrics.height() + 2 * frame),
                  button->size());
        } else if (const auto* label = qobject_cast<const QLabel*>(widget)) {
            if (label->text().isEmpty() || label->wordWrap())
                continue;
            const QRect room = label->contentsRect().marginsRemoved(
                QMargins(label->margin(), label->margin(), label->margin(), label->margin()));
            check(label, label->text(), QSize(metrics.horizontalAdvance(label->text()), metrics.height()),
                  room.size());
        } else if (const auto* group = qobject_cast<const QGroupBox*>(widget)) {
            // The title sits inside the frame, a little in from each side.
            const int inset = 2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, group) + 8;
            check(group, group->title(), QSize(metrics.horizontalAdvance(group->title()) + inset, 0),
                  group->size());
        } else if (const auto* header = qobject_cast<const QHeaderView*>(widget)) {
            const int margin = 2 * style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
            for (int section = 0; section < header->count(); ++section) {
                if (header->isSectionHidden(section))
                    continue; // the user hid it: nothing of it shows
                const QString title = header->model()->headerData(section, header->orientation()).toString();
                check(header, title, QSize(metrics.horizontalAdvance(title) + margin, metrics.height()),
                      QSize(header->sectionSize(section), header->height()));
            }
        }
    }
    return found;
}

} // namespace text_fit
