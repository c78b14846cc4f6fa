#include "krastel/window/site_label.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

SiteLabel::SiteLabel(QWidget* parent) : QLabel(parent) {
    // No background of its own: only the coloured text is drawn over the window.
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::PointingHandCursor);
}

void SiteLabel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        emit leftPressed();
        return;
    }
    QLabel::keyPressEvent(event);
}

void SiteLabel::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    // Where the keyboard is, a focus frame says so: the label has no other look for it.
    if (hasFocus()) {
        QStylePainter painter(this);
        QStyleOptionFocusRect frame;
        frame.initFrom(this);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, frame);
    }
}

void SiteLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        emit leftPressed();
    }
    QLabel::mousePressEvent(event);
}
