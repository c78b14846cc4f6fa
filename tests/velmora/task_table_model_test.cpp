#include "text/codepages.h"
#include "velmora/window/task_cell_delegate.h"
#include "velmora/window/task_table_model.h"

#include <QItemSelectionModel>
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

    // The view hears of the model's changes on its refresh: rows written as the spans that changed, a
    // new list as a reset; the State column shows the state's text, its tool tip the failure.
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
        tasks.setFailure(2, statusFailure(404));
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
        changed.clear();
        // Rows far apart: each one alone, not everything between them.
        tasks.setState(0, RowState::Parsing);
        tasks.setState(2, RowState::Parsing);
        table.refresh();
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed[0][0].toModelIndex().row(), 0);
        QCOMPARE(changed[0][1].toModelIndex().row(), 0);
        QCOMPARE(changed[1][0].toModelIndex().row(), 2);
        QCOMPARE(changed[1][1].toModelIndex().row(), 2);
    }

    // Removing rows tells the view which rows went, and every other row keeps its place in the run:
    // its size, its transfer and its reason. A row stopped keeps the size it reached.
    void removedRowsGoAndTheOthersKeepTheirProgress() {
        TaskModel tasks;
        tasks.replaceRows({{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}, {5, "e"}});
        TaskTableModel table(tasks);
        table.refresh();
        tasks.startRun(5);
        tasks.setState(0, RowState::Downloading);
        tasks.setProgress(0, 500, 500);
        tasks.setState(0, RowState::Succeeded);
        tasks.setState(2, RowState::Downloading);
        tasks.setProgress(2, 300, 1000);
        tasks.setState(2, RowState::Stopped);
        tasks.setState(3, RowState::Failed);
        tasks.setFailure(3, statusFailure(404));
        tasks.setState(4, RowState::Downloading);
        tasks.setProgress(4, 100, 2000);
        tasks.setNames(1, "written before the removal", Text());
        QSignalSpy removed(&table, &QAbstractItemModel::rowsRemoved);
        QSignalSpy reset(&table, &QAbstractItemModel::modelReset);
        table.removeTaskRows({1, 1});
        QCOMPARE(reset.count(), 0);
        QCOMPARE(removed.count(), 1);
        QCOMPARE(removed[0][1].toInt(), 1);
        QCOMPARE(removed[0][2].toInt(), 1);
        QCOMPARE(table.rowCount(), 4);
        auto cell = [&table](int row, int column, int role = Qt::DisplayRole) {
            return table.index(row, column).data(role).toString();
        };
        const QStringList ids = {cell(0, 0), cell(1, 0), cell(2, 0), cell(3, 0)};
        QCOMPARE(ids, QStringList({QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("4"),
                                   QStringLiteral("5")}));
        QCOMPARE(cell(0, kSizeColumn), QStringLiteral("500 B"));
        QCOMPARE(cell(1, kSizeColumn), QStringLiteral("300 B")); // stopped: what it reached
        QCOMPARE(cell(2, static_cast<int>(Column::State), Qt::ToolTipRole),
                 QString::fromUtf8("地址不存在 (404)"));
        QCOMPARE(cell(3, kSizeColumn), QStringLiteral("2.0 KiB"));
        QCOMPARE(tasks.failedRows(), 1);

        // Two runs of rows at once, and rows written after the removal land where their rows now are.
        table.removeTaskRows({3, 0});
        QCOMPARE(removed.count(), 3);
        QCOMPARE(table.rowCount(), 2);
        QCOMPARE(cell(0, 0), QStringLiteral("3"));
        QCOMPARE(cell(1, kSizeColumn), QString());
        QSignalSpy changed(&table, &QAbstractItemModel::dataChanged);
        tasks.setState(1, RowState::Parsing);
        table.refresh();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed[0][0].toModelIndex().row(), 1);
        QCOMPARE(tasks.failedRows(), 0); // the failed row is being tried again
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

    // Texts sort by their bytes past a long shared beginning, equal ones in list order; a selected
    // row stays selected wherever the sort takes it; a row that fails joins the failed rows at once
    // and leaves them when it is tried again.
    void sortsTextsKeepsTheSelectionAndFollowsFailures() {
        TaskModel tasks;
        const Text prefix = "http://music.example.invalid/song/";
        tasks.replaceRows({{1, prefix + "20"},
                           {2, prefix + "1000000000003"},
                           {3, prefix + "1000000000001"},
                           {4, prefix + "20"},
                           {5, prefix + "3"}});
        TaskTableModel table(tasks);
        table.refresh();
        TaskViewModel view(&table);
        auto ids = [&view] {
            QStringList shown;
            for (int row = 0; row < view.rowCount(); ++row)
                shown << view.index(row, 0).data().toString();
            return shown.join(QLatin1Char(' '));
        };
        QItemSelectionModel selection(&view);
        selection.select(view.index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        view.sort(static_cast<int>(Column::Link), Qt::AscendingOrder);
        QCOMPARE(ids(), QStringLiteral("3 2 1 4 5"));
        QCOMPARE(selection.selectedRows().size(), 1);
        QCOMPARE(selection.selectedRows().front().row(), 0); // ID 3 went first
        view.sort(static_cast<int>(Column::Link), Qt::DescendingOrder);
        QCOMPARE(ids(), QStringLiteral("5 1 4 2 3"));
        view.sort(-1);
        QCOMPARE(ids(), QStringLiteral("1 2 3 4 5"));

        view.setFailedOnly(true);
        QCOMPARE(view.rowCount(), 0);
        tasks.setState(3, RowState::Failed);
        tasks.setState(1, RowState::ParseFailed);
        table.refresh();
        QCOMPARE(ids(), QStringLiteral("2 4"));
        tasks.setState(3, RowState::Empty);
        table.refresh();
        QCOMPARE(ids(), QStringLiteral("2"));
        view.setFailedOnly(false);
        QCOMPARE(view.rowCount(), 5);
    }

    // What the State cell's bar reads at its end.
    void theShareIsWrittenOnTheBar() {
        QCOMPARE(progressShareText(42, 100), QStringLiteral("42%"));
        QCOMPARE(progressShareText(150, 100), QStringLiteral("100%"));
        QCOMPARE(progressShareText(42, -1), QString());
        QCOMPARE(progressShareText(1, 4), QStringLiteral("25%"));
    }
};

QTEST_MAIN(TaskTableModelTest)
#include "task_table_model_test.moc"
