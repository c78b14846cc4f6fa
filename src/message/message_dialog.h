// The prompt window of the Message module: a title, a heading, a body and the answer buttons.
#pragma once

#include "common/prompt_style.h"

#include <QDialog>

class QLabel;
class QPushButton;

// How the three integers of MessageBox_Show choose the dialog's look.
using MessageStyle = prompt::Style;

class MessageDialog : public QDialog {
    Q_OBJECT
  public:
    // The answers the dialog finishes with; closing it without an answer gives Rejected (0).
    static constexpr int kAccepted = prompt::kAccepted;
    static constexpr int kRefused = prompt::kRefused;

    MessageDialog(const QString& title, const QString& heading, const QString& body,
                  const MessageStyle& style, QWidget* parent = nullptr);
};
