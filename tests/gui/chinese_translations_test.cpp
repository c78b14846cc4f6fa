// Qt's own texts in Chinese once the translations are installed.
#include "gui/chinese_translations.h"
#include "gui/file_dialog_columns.h"

#include <QApplication>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

namespace {

// Qt's own file dialog as the programs show it, in its detail view; its details view once shown.
QTreeView* shownDetails(QFileDialog& dialog) {
    // Qt's own widget dialog is required here, because the lookup below finds its details view by
    // the object name "treeView".
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setViewMode(QFileDialog::Detail);
    // The columns are fitted before the dialog is shown, so the widths the tests measure are the
    // ones the programs' dialogs get.
    fitFileDialogColumns(dialog);
    dialog.show();
    // A window that is never exposed gives null, which each caller turns into a failed QVERIFY.
    if (!QTest::qWaitForWindowExposed(&dialog))
        return nullptr;
    return dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
}

} // namespace

// Each slot installs the translations again on the running application, so any one of them still
// runs on its own.
class ChineseTranslationsTest : public QObject {
    Q_OBJECT

  private slots:
    void standardButtonsReadInChinese() {
        QDialogButtonBox before(QDialogButtonBox::Cancel);
        // The English text is read before the install, so the Chinese text after it shows that the
        // install made the change.
        QCOMPARE(before.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Cancel"));
        QVERIFY(installChineseQtTranslations(*QCoreApplication::instance()));
        QDialogButtonBox after(QDialogButtonBox::Open | QDialogButtonBox::Cancel);
        // Only the start of each text is compared, and on failure the message printed is the text
        // actually found.
        QVERIFY2(after.button(QDialogButtonBox::Cancel)->text().startsWith(QString::fromUtf8("取消")),
                 qPrintable(after.button(QDialogButtonBox::Cancel)->text()));
        QVERIFY2(after.button(QDialogButtonBox::Open)->text().startsWith(QString::fromUtf8("打开")),
                 qPrintable(after.button(QDialogButtonBox::Open)->text()));
    }

    // The file dialog's detail columns read in Chinese and none of their titles is cut short.
    void fileDialogColumnsShowTheirTitles() {
        QVERIFY(installChineseQtTranslations(*QCoreApplication::instance()));
        QFileDialog dialog;
        QTreeView* details = shownDetails(dialog);
        QVERIFY(details);
        QHeaderView* header = details->header();
        // The Chinese title of column 2 is checked first, so the widths below are measured against
        // translated titles.
        QCOMPARE(header->model()->headerData(2, Qt::Horizontal).toString(), QString::fromUtf8("类型"));
        for (int column = 0; column < header->count(); ++column) {
            const QString title = header->model()->headerData(column, Qt::Horizontal).toString();
            // A section passes when its width is at least the title's advance in the header's
            // font; no header margin is added here.
            QVERIFY2(header->sectionSize(column) >= header->fontMetrics().horizontalAdvance(title),
                     qPrintable(title));
        }
    }

    // A file's row reads in Chinese too: its type from the MIME database's Chinese names, its date in
    // China's short format, and the details view draws that date.
    void fileDialogRowsReadInChinese() {
        QVERIFY(installChineseQtTranslations(*QCoreApplication::instance()));
        QTemporaryDir folder;
        QFile file(folder.filePath(QStringLiteral("links.txt")));
        // "x\r\n" is three bytes, so this also confirms the whole write went through.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("x\r\n") == 3);
        file.close();
        const QDateTime modified(QDate(2026, 3, 7), QTime(9, 5));
        // The time is set on a second open, after the write is closed, so no later write to the
        // file moves the modification time again.
        QVERIFY(file.open(QIODevice::ReadWrite) &&
                file.setFileTime(modified, QFileDevice::FileModificationTime));
        file.close();

        // The dialog opens directly in the temporary folder, so the row sought is in its root
        // listing.
        QFileDialog dialog(nullptr, QString(), folder.path());
        QTreeView* details = shownDetails(dialog);
        QVERIFY(details);
        QAbstractItemModel* shown = details->model();
        QModelIndex name;
        // The model fills in later, so QTRY_VERIFY reruns the lambda, rescanning every row, until
        // links.txt shows up or the wait times out.
        QTRY_VERIFY([&] {
            for (int row = 0; row < shown->rowCount(details->rootIndex()); ++row)
                if (const QModelIndex cell = shown->index(row, 0, details->rootIndex());
                    cell.data().toString() == QLatin1String("links.txt"))
                    name = cell;
            return name.isValid();
        }());
        QCOMPARE(name.siblingAtColumn(2).data().toString(), QString::fromUtf8("纯文本文档"));
        // From 2026-03-07 09:05: the month and day lose their leading zeros, while the hour keeps
        // its own.
        QCOMPARE(fileDialogDateText(name.siblingAtColumn(3)), QString::fromUtf8("2026/3/7 09:05"));
        // Column 1 is no date column, so it gives no date text.
        QVERIFY(fileDialogDateText(name.siblingAtColumn(1)).isEmpty());
        // Column 3 draws with a delegate of its own, not the view's default one.
        QVERIFY(details->itemDelegateForColumn(3) != details->itemDelegate());
    }
};

// QTEST_MAIN builds a QApplication, which the dialogs and the translation install need.
QTEST_MAIN(ChineseTranslationsTest)
#include "chinese_translations_test.moc"
