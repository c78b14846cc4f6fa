#include "velmora/window/thread_count_edit.h"

#include "gui/qt_text.h"
#include "velmora/engine/thread_count.h"

#include <QRegularExpression>
#include <QRegularExpressionValidator>

ThreadCountEdit::ThreadCountEdit(QWidget* parent) : QLineEdit(parent) {
    setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9-]*")), this));
}

void ThreadCountEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    setText(toQString(normalisedThreadCount(fromQString(text()))));
}
