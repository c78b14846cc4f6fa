#include "gui/file_dialog_columns.h"

#include <QAbstractProxyModel>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLocale>
#include <QStyledItemDelegate>
#include <QTreeView>

namespace {

// The file system model writes its dates in the system's locale, which is English on most machines
// these programs run on: the date column is written again in Chinese, as the rest of the dialog is.
class ChineseDateDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

  protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (const QString text = fileDialogDateText(index); !text.isEmpty())
            option->text = text;
    }
};

} // namespace

QString fileDialogDateText(const QModelIndex& index) {
    if (index.column() != 3)
        return {};
    QModelIndex source = index;
    const QAbstractItemModel* model = index.model();
    while (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(model)) {
        source = proxy->mapToSource(source);
        model = proxy->sourceModel();
    }
    const auto* files = qobject_cast<const QFileSystemModel*>(model);
    if (!files)
        return {};
    const QDateTime modified = files->lastModified(source);
    return modified.isValid()
               ? QLocale(QLocale::Chinese, QLocale::China).toString(modified, QLocale::ShortFormat)
               : QString();
}

void fitFileDialogColumns(QFileDialog& dialog) {
    auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!details)
        return;
    if (!dynamic_cast<ChineseDateDelegate*>(details->itemDelegateForColumn(3)))
        details->setItemDelegateForColumn(3, new ChineseDateDelegate(details));
    // The name takes what is left; size, type and date are as wide as their longest text.
    QHeaderView* header = details->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < header->count(); ++column)
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
}
