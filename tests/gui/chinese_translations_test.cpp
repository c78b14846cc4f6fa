// Qt's own texts in Chinese once the translations are installed.
#include "gui/chinese_translations.h"
#include "gui/file_dialog_columns.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

class ChineseTranslationsTest : public QObject {
    Q_OBJECT

  private slots:
    void standardButtonsReadInChinese() {
        QDialogButtonBox before(QDialogButtonBox::Cancel);
        QCOMPARE(before.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Cancel"));
        QVERIFY(installChineseQtTranslations(*QCoreApplication::instance()));
        QDialogButtonBox after(QDialogButtonBox::Open | QDialogButtonBox::Cancel);
        QVERIFY2(after.button(QDialogButtonBox::Cancel)->text().startsWith(QString::fromUtf8("取消")),
                 qPrintable(after.button(QDialogButtonBox::Cancel)->text()));
        QVERIFY2(after.button(QDialogButtonBox::Open)->text().startsWith(QString::fromUtf8("打开")),
                 qPrintable(after.button(QDialogButtonBox::Open)->text()));
    }

    // The file dialog's detail columns read in Chinese and none of their titles is cut short.
    void fileDialogColumnsShowTheirTitles() {
        QVERIFY(installChineseQtTranslations(*QCoreApplication::instance()));
        QFileDialog dialog;
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setViewMode(QFileDialog::Detail);
        fitFileDialogColumns(dialog);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
        QVERIFY(details);
        QHeaderView* header = details->header();
        QCOMPARE(header->model()->headerData(2, Qt::Horizontal).toString(), QString::fromUtf8("类型"));
        for (int column = 0; column < header->count(); ++column) {
            const QString title = header->model()->headerData(column, Qt::Horizontal).toString();
            QVERIFY2(header->sectionSize(column) >= header->fontMetrics().horizontalAdvance(title),
                     qPrintable(title));
        }
    }
};

QTEST_MAIN(ChineseTranslationsTest)
#include "chinese_translations_test.moc"
