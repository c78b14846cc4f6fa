// The thread count box: a spin box that reads its text as the text box it replaces did (digits and
// '-', clamped to 32 bits), holds it to the most threads a run takes, and shows a count of 0 as an
// empty box once it is left.
#pragma once

#include <QSpinBox>

class ThreadCountEdit : public QSpinBox {
    Q_OBJECT
  public:
    explicit ThreadCountEdit(QWidget* parent = nullptr);

    // Takes a text as if it had been typed and left (settings keep the box's text).
    void setText(const QString& text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    QValidator::State validate(QString& input, int& pos) const override;
    int valueFromText(const QString& text) const override;
    QString textFromValue(int value) const override;
};
