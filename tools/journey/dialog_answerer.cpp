/*
 * Polls the application's top-level windows every 50 ms and answers each visible message box once.
 * Velmora's own dialogs are recognised by object name, and QMessageBox instances are answered
 * through their default or first button. Each answer is recorded and signalled before its button
 * is clicked. handled_ holds guarded pointers to boxes already answered and is pruned once they
 * close or are destroyed.
 */
#include "dialog_answerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>

namespace {

// The texts a box shows besides its title.
QString visibleTexts(const QWidget* box) {
    QStringList texts;
    for (const QLabel* label : box->findChildren<QLabel*>()) {
        // Labels that repeat the title are skipped, so the text holds only the body.
        if (!label->text().isEmpty() && label->text() != box->windowTitle()) {
            texts << label->text();
        }
    }
    return texts.join(QLatin1Char('\n'));
}

} // namespace

QString completionPromptTitle() {
    return QStringLiteral("线程处理完毕！");
}

DialogAnswerer::DialogAnswerer(QObject* parent) : QObject(parent) {
    connect(&timer_, &QTimer::timeout, this, &DialogAnswerer::answerOpenBoxes);
    timer_.start(50);
}

bool DialogAnswerer::answered(const QString& title) const {
    return std::any_of(answers_.begin(), answers_.end(), [&](const Answer& a) { return a.title == title; });
}

void DialogAnswerer::answerOpenBoxes() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        if (dialog == nullptr || !dialog->isVisible()) {
            continue;
        }
        if (std::any_of(handled_.begin(), handled_.end(),
                        [&](const QPointer<QWidget>& h) { return h == dialog; })) {
            continue;
        }
        // A box is accepted unless one of the cases below decides otherwise.
        Answer answer{dialog->windowTitle(), visibleTexts(dialog), true};
        QAbstractButton* button = nullptr;
        if (dialog->objectName() == QLatin1String("messageBoxDialog")) {
            // Velmora's Message module: accepting its completion prompt would open the author's blog.
            answer.accepted = answer.title != completionPromptTitle();
            button = dialog->findChild<QAbstractButton*>(answer.accepted ? QStringLiteral("acceptButton")
                                                                         : QStringLiteral("refuseButton"));
        } else if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
            answer.text = box->text();
            // When there are no buttons, value(0) gives null, and the box is then accepted
            // directly below.
            button = box->defaultButton() != nullptr ? box->defaultButton() : box->buttons().value(0);
        } else {
            continue; // not a message box: leave it alone
        }
        // Remembered so that a box still open on the next tick is not answered again.
        handled_.emplace_back(dialog);
        answers_.push_back(answer);
        emit boxAnswered(answer.title, answer.text, answer.accepted);
        if (button != nullptr) {
            button->click();
        } else if (answer.accepted) {
            dialog->accept();
        } else {
            dialog->reject();
        }
    }
    // A box that is hidden and later shown again is treated as new and answered again.
    handled_.erase(std::remove_if(handled_.begin(), handled_.end(),
                                  [](const QPointer<QWidget>& h) { return h.isNull() || !h->isVisible(); }),
                   handled_.end());
}
