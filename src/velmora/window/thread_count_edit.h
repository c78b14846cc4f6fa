// The thread count box: takes digits and '-' only and tidies its number when it loses the focus.
#pragma once

#include <QLineEdit>

class ThreadCountEdit : public QLineEdit {
    Q_OBJECT
  public:
    explicit ThreadCountEdit(QWidget* parent = nullptr);

  protected:
    void focusOutEvent(QFocusEvent* event) override;
};
