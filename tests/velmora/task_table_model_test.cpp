#include "text/codepages.h"
#include "velmora/window/task_cell_delegate.h"
#include "velmora/window/task_table_model.h"

#include <QSignalSpy>
#include <QTest>

#include <string>

class TaskTableModelTest : public QObject {
    Q_OBJECT

  private slots:
    // Names from the service arrive in the lossless extension of code page 936; the table shows them
    // as the service wrote them.
    void showsNamesAsTheServiceGaveThem() {
        TaskModel tasks;
        tasks.replaceRows({{1, "http://h/song/1"}});
        TaskTableModel table(tasks);
        const QModelIndex songName = table.index(0, static_cast<int>(Column::SongName));
        for (const std::string name : {"晴天 €", "안녕하세요", "さくらｻｸﾗ", "🎵 𠮷", ""}) {
            tasks.setNames(0, gb18030FromUtf8(name), Text());
            QCOMPARE(songName.data(Qt::DisplayRole).toString(), QString::fromUtf8(name));
            // A name cut short by its column can still be read whole.
            QCOMPARE(songName.data(Qt::ToolTipRole).toString(), QString::fromUtf8(name));
        }
        tasks.setNames(0, "\xC7\xE7\xCC\xEC\x80", Text()); // code page 936 as ever
        QCOMPARE(songName.data(Qt::DisplayRole).toString(), QString::fromUtf8("晴天€"));
    }

    // The view hears of the model's changes on its refresh: rows written as one range, a new list as
    // a reset; the State column shows the state's text, its tool tip the failure.
    void refreshReportsWhatChanged() {
        TaskModel tasks;
        TaskTableModel table(tasks);
        QCOMPARE(table.rowCount(), 0);
        tasks.replaceRows({{1, "a"}, {2, "b"}, {5, "c"}});
        QSignalSpy reset(&table, &QAbstractItemModel::modelReset);
        QSignalSpy changed(&table, &QAbstractItemModel::dataChanged);
        table.refresh();
        QCOMPARE(reset.count(), 1);
        QCOMPARE(table.rowCount(), 3);
        QCOMPARE(table.index(2, static_cast<int>(Column::Id)).data().toString(), QStringLiteral("5"));
        tasks.setState(2, RowState::Failed);
        tasks.setFailure(2, platform::statusFailure(404));
        tasks.setState(1, RowState::Parsing);
        table.refresh();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed[0][0].toModelIndex().row(), 1);
        QCOMPARE(changed[0][1].toModelIndex().row(), 2);
        const QModelIndex state = table.index(2, static_cast<int>(Column::State));
        QCOMPARE(state.data().toString(), QString::fromUtf8("下载音乐失败!"));
        QCOMPARE(state.data(Qt::ToolTipRole).toString(), QString::fromUtf8("地址不存在 (404)"));
        table.refresh();
        QCOMPARE(changed.count(), 1); // nothing new
    }

    // The transfer's columns: size, speed and time left while a song arrives, its size once it has;
    // the bar only while it arrives; header clicks sort sizes as numbers; the filter keeps failures.
    void transferColumnsSortingAndTheFailedFilter() {
        TaskModel tasks;
        tasks.replaceRows({{1, "a"}, {2, "b"}, {3, "c"}});
        TaskTableModel table(tasks);
        table.refresh();
        tasks.startRun(3);
        tasks.setState(0, RowState::Downloading);
        tasks.setProgress(0, 0, 10 * 1048576);
        tasks.setProgress(0, 1048576, 10 * 1048576);
        tasks.setState(1, RowState::Downloading);
        tasks.setProgress(1, 900, 900);
        tasks.setState(1, RowState::Succeeded);
        tasks.setState(2, RowState::Failed);
        table.refresh();
        auto cell = [&table](int row, int column, int role = Qt::DisplayRole) {
            return table.index(row, column).data(role);
        };
        QCOMPARE(table.headerData(kSizeColumn, Qt::Horizontal, Qt::DisplayRole).toString(),
                 QString::fromUtf8("大小"));
        QCOMPARE(cell(0, kSizeColumn).toString(), QStringLiteral("10.0 MiB"));
        QVERIFY(cell(0, kSpeedColumn).toString().endsWith(QStringLiteral("/s")));
        QVERIFY(cell(0, static_cast<int>(Column::State), kReceivedRole).isValid());
        QCOMPARE(cell(1, kSizeColumn).toString(), QStringLiteral("900 B"));
        QVERIFY(cell(1, kSpeedColumn).toString().isEmpty());
        QVERIFY(!cell(1, static_cast<int>(Column::State), kReceivedRole).isValid());
        QVERIFY(cell(2, kSizeColumn).toString().isEmpty());
        QVERIFY(!cell(1, static_cast<int>(Column::State), Qt::DecorationRole).isValid());
        QVERIFY(cell(2, static_cast<int>(Column::State), Qt::DecorationRole).isValid());

        TaskViewModel view(&table);
        view.sort(kSizeColumn, Qt::DescendingOrder);
        QCOMPARE(view.index(0, 0).data().toString(), QStringLiteral("1")); // 10 MiB before 900 B
        QCOMPARE(view.index(1, 0).data().toString(), QStringLiteral("2"));
        QCOMPARE(tasks.cell(0, Column::Link), Text("a"));
        view.setFailedOnly(true);
        QCOMPARE(view.rowCount(), 1);
        QCOMPARE(view.index(0, 0).data().toString(), QStringLiteral("3"));
    }

    // What the State cell reads over its bar.
    void theShareIsWrittenOnTheBar() {
        const QString state = QString::fromUtf8("下载中");
        QCOMPARE(progressCellText(state, 42, 100), state + QStringLiteral(" 42%"));
        QCOMPARE(progressCellText(state, 150, 100), state + QStringLiteral(" 100%"));
        QCOMPARE(progressCellText(state, 42, -1), state);
        QCOMPARE(progressCellText(QString(), 1, 4), QStringLiteral("25%"));
    }
};

QTEST_MAIN(TaskTableModelTest)
#include "task_table_model_test.moc"
