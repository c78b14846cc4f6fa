// The prompt window of the Message module: a title, a heading, a body and the answer buttons.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// How the three integers of MessageBox_Show choose the dialog's look.
struct MessageStyle {
    int icon = 0;          // 0 information, 1 question, 2 warning, other: none
    int buttons = 0;       // 0 one acknowledge button; 1 yes and no; 2 OK and cancel
    int defaultButton = 1; // 1 the accept button, 0 the refuse button (when there is one)
};

class MessageDialog : public QDialog {
    Q_OBJECT
  public:
    // The answers the dialog finishes with; closing it without an answer gives Rejected (0).
    static constexpr int kAccepted = 5;
    static constexpr int kRefused = 6;

    MessageDialog(const QString& title, const QString& heading, const QString& body,
                  const MessageStyle& style, QWidget* parent = nullptr);
};
