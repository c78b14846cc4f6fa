// Qt's own texts in Chinese once the translations are installed.
#include "gui/chinese_translations.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTest>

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
};

QTEST_MAIN(ChineseTranslationsTest)
#include "chinese_translations_test.moc"
