// Takes files dropped from the desktop on a registered widget and hands over their local paths.
#pragma once

#include <QObject>
#include <QStringList>

class QWidget;

class FileDropTarget : public QObject {
    Q_OBJECT
  public:
    explicit FileDropTarget(QObject* parent = nullptr);

    // Lets files be dropped on the widget (for an item view: on its viewport).
    void registerWidget(QWidget* widget);

  signals:
    void filesDropped(const QStringList& paths);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
