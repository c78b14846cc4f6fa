// The transparent label of Krastel's window: text only, and a left press is a click on a link.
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
};
