#include "krastel/window/site_label.h"

#include <QMouseEvent>

SiteLabel::SiteLabel(QWidget* parent) : QLabel(parent) {
    // No background of its own: only the coloured text is drawn over the window.
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::PointingHandCursor);
}

void SiteLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        emit leftPressed();
    }
    QLabel::mousePressEvent(event);
}
