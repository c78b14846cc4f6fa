// The transparent label of Krastel's window: text only, and a left press (or Enter or Space once Tab
// has reached it) is a click on a link.
#pragma once

#include <QLabel>

class SiteLabel : public QLabel {
    Q_OBJECT
  public:
    explicit SiteLabel(QWidget* parent = nullptr);

  signals:
    void leftPressed();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};
