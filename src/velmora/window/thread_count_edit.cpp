#include "velmora/window/thread_count_edit.h"

#include "gui/qt_text.h"
#include "velmora/engine/run_limits.h"
#include "velmora/engine/thread_count.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionSpinBox>

#include <climits>

ThreadCountEdit::ThreadCountEdit(QWidget* parent) : QSpinBox(parent) {
    // A count below the fewest stays as typed: Download says what it needs. Above the most it is held
    // to the most, as the command line refuses more.
    setRange(INT_MIN, kThreadLimit.most);
    setAccelerated(true);
    // Typing "0" leaves the box empty, as the count's rule says; the text box did the same.
    setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
}

void ThreadCountEdit::setText(const QString& text) {
    setValue(threadLimitOf(fromQString(text)));
}

QValidator::State ThreadCountEdit::validate(QString& input, int& pos) const {
    (void)pos;
    static const QRegularExpression allowed(QStringLiteral("^[0-9-]*$"));
    // Any run of digits and signs reads as a count (the first number in it, or 0).
    return allowed.match(input).hasMatch() ? QValidator::Acceptable : QValidator::Invalid;
}

int ThreadCountEdit::valueFromText(const QString& text) const {
    return threadLimitOf(fromQString(text));
}

QString ThreadCountEdit::textFromValue(int value) const {
    return value == 0 ? QString() : QString::number(value);
}

QSize ThreadCountEdit::sizeHint() const {
    // Room for four digits and the arrows: the range's longest number would make a wide box for
    // counts that are rarely more than two digits.
    ensurePolished();
    const QSize text(fontMetrics().horizontalAdvance(QStringLiteral("8888")) + 4,
                     lineEdit()->sizeHint().height());
    QStyleOptionSpinBox option;
    initStyleOption(&option);
    return style()->sizeFromContents(QStyle::CT_SpinBox, &option, text, this);
}

QSize ThreadCountEdit::minimumSizeHint() const {
    return sizeHint();
}
