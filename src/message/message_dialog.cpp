/*
 * Builds the question dialog of the Message module. It shows three plain-text labels (the title in
 * bold, then the heading and the body) and, when style.icon names one, a standard icon beside
 * them. Below them are an accept button and a refuse button. style.buttons chooses the button
 * labels and whether the refuse button shows, and style.defaultButton chooses which button Enter
 * presses. Each click ends the dialog with kAccepted or kRefused.
 */
#include "message/message_dialog.h"

#include "gui/qt_text.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// Maps style.icon values 0 to 3 to the standard message-box pixmaps. Any other value gives
// SP_CustomBase, which the constructor reads as "no icon".
QStyle::StandardPixmap iconFor(int icon) {
    switch (icon) {
    case 0:
        return QStyle::SP_MessageBoxInformation;
    case 1:
        return QStyle::SP_MessageBoxQuestion;
    case 2:
        return QStyle::SP_MessageBoxWarning;
    case 3:
        return QStyle::SP_MessageBoxCritical;
    default:
        return QStyle::SP_CustomBase;
    }
}

// Markup in the text is shown literally, because each label is plain text. The text first passes
// through promptText, wraps, and can be selected with the mouse for copying.
QLabel* textLabel(const QString& name, const QString& text, QWidget* parent) {
    auto* label = new QLabel(promptText(text), parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

MessageDialog::MessageDialog(const QString& title, const QString& heading, const QString& body,
                             const MessageStyle& style, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("messageBoxDialog"));
    setWindowTitle(promptText(title));
    setMinimumWidth(360);

    auto* titleLabel = textLabel(QStringLiteral("titleLabel"), title, this);
    QFont titleFont = titleLabel->font();
    titleFont.setBold(true);
    titleLabel->setFont(titleFont);
    auto* headingLabel = textLabel(QStringLiteral("headingLabel"), heading, this);
    auto* bodyLabel = textLabel(QStringLiteral("bodyLabel"), body, this);

    auto* texts = new QVBoxLayout;
    texts->addWidget(titleLabel);
    texts->addWidget(headingLabel);
    texts->addWidget(bodyLabel);

    auto* top = new QHBoxLayout;
    const QStyle::StandardPixmap icon = iconFor(style.icon);
    // With SP_CustomBase (for example style.icon 7), no icon label is made and the texts fill the
    // top row alone.
    if (icon != QStyle::SP_CustomBase) {
        auto* iconLabel = new QLabel(this);
        iconLabel->setObjectName(QStringLiteral("iconLabel"));
        iconLabel->setPixmap(this->style()->standardIcon(icon).pixmap(32, 32));
        iconLabel->setAlignment(Qt::AlignTop);
        top->addWidget(iconLabel);
    }
    top->addLayout(texts, 1);

    QString acceptText = QString::fromUtf8("确定");
    QString refuseText = QString::fromUtf8("取消");
    // Only buttons 1 swaps in the second pair of labels; 0, 2 and any other value keep the first
    // pair.
    if (style.buttons == 1) {
        acceptText = QString::fromUtf8("是");
        refuseText = QString::fromUtf8("否");
    }
    auto* acceptButton = new QPushButton(acceptText, this);
    acceptButton->setObjectName(QStringLiteral("acceptButton"));
    auto* refuseButton = new QPushButton(refuseText, this);
    refuseButton->setObjectName(QStringLiteral("refuseButton"));
    // Only buttons 1 or 2 show the refuse button, so buttons 0 or 3 leave the accept button alone.
    refuseButton->setVisible(style.buttons == 1 || style.buttons == 2);
    connect(acceptButton, &QPushButton::clicked, this, [this] { done(kAccepted); });
    connect(refuseButton, &QPushButton::clicked, this, [this] { done(kRefused); });

    // isVisibleTo is needed because the dialog is not shown yet. defaultButton 0 picks the refuse
    // button only when it will show; otherwise accept is the default, so Enter never presses a
    // hidden button.
    QPushButton* preferred =
        (style.defaultButton == 0 && refuseButton->isVisibleTo(this)) ? refuseButton : acceptButton;
    preferred->setDefault(true);
    preferred->setFocus();

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(acceptButton);
    buttons->addWidget(refuseButton);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);
}
