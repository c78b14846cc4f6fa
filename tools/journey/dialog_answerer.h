// Answers the message boxes both programs show, so a journey runs without a person: every box is
// accepted except Velmora's completion prompt, which is refused so that no browser opens.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <vector>

class DialogAnswerer : public QObject {
    Q_OBJECT
  public:
    struct Answer {
        QString title;
        QString text; // the box's visible texts, joined by line breaks
        bool accepted = false;
    };

    explicit DialogAnswerer(QObject* parent = nullptr);

    const std::vector<Answer>& answers() const { return answers_; }
    // True once a box with this title has been answered.
    bool answered(const QString& title) const;

  signals:
    void boxAnswered(const QString& title, const QString& text, bool accepted);

  private:
    void answerOpenBoxes();

    QTimer timer_;
    std::vector<QPointer<QWidget>> handled_;
    std::vector<Answer> answers_;
};

// The title of Velmora's completion prompt.
QString completionPromptTitle();
