#include "text/codepages.h"
#include "velmora/qt_task_list.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>

#include <string>

class QtTaskListTest : public QObject {
    Q_OBJECT

  private slots:
    // Names from the service arrive in the lossless extension of code page 936; the list shows them
    // as the service wrote them and gives back the same bytes.
    void showsNamesAsTheServiceGaveThem() {
        QTableWidget table(0, kColumnCount);
        QCheckBox saveText, downloadLyrics;
        QLineEdit threadCount;
        QtTaskList list(&table, &saveText, &downloadLyrics, &threadCount);
        list.appendRow("1", "http://h/song/1");
        const int songName = static_cast<int>(Column::SongName);
        for (const std::string name : {"晴天 €", "안녕하세요", "さくらｻｸﾗ", "🎵 𠮷", ""}) {
            const Text text = gb18030FromUtf8(name);
            list.setCell(0, Column::SongName, text);
            QCOMPARE(table.item(0, songName)->text(), QString::fromUtf8(name));
            // A name cut short by its column can still be read whole.
            QCOMPARE(table.item(0, songName)->toolTip(), QString::fromUtf8(name));
            QCOMPARE(list.cell(0, Column::SongName), text);
        }
        list.setCell(0, Column::SongName, "\xC7\xE7\xCC\xEC\x80"); // code page 936 as ever
        QCOMPARE(table.item(0, songName)->text(), QString::fromUtf8("晴天€"));
    }
};

QTEST_MAIN(QtTaskListTest)
#include "qt_task_list_test.moc"
