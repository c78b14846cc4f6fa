// Importing a large link file: reading and splitting it (off the window's thread), and handing the rows
// to a shown task list, for files of 1,000 to 1,000,000 lines; the memory a row costs in the task model
// and its table; and a click on a column title of a million shown rows, as long as the window stalls.
// VK_BENCH_SMALL=1 takes a thousand lines throughout (bench_size.h).
#include "bench_size.h"
#include "system/memory_use.h"
#include "velmora/engine/link_file.h"
#include "velmora/window/task_table_model.h"

#include <QApplication>
#include <QHeaderView>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// The link files' lengths for the read and the import, and the length of the list the memory, sort and
// filter benchmarks hold.
void importSizes(benchmark::internal::Benchmark* benchmark) {
    for (const std::int64_t lines : benchArgs({1000, 100000, 1000000}, {1000}))
        benchmark->Arg(lines);
}
const int kLargeList = benchSize(1000000, 1000);

std::string linkFile(int lines) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("bench-import-" + std::to_string(::getpid()) + ".txt"))
            .string();
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < lines; ++i)
        out << "http://music.example/song/" << (100000 + i) << "\r\n";
    return path;
}

// The resident memory of the process now, in bytes.
long long residentBytes() {
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return static_cast<long long>(resident) * ::sysconf(_SC_PAGESIZE);
}

void ReadLinkFile(benchmark::State& state) {
    const int lines = static_cast<int>(state.range(0));
    const std::string path = linkFile(lines);
    for (auto _ : state) {
        LinkFileRead read = readLinkFile(path);
        benchmark::DoNotOptimize(read.lines.data());
    }
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(ReadLinkFile)->Apply(importSizes)->Unit(benchmark::kMillisecond)->UseRealTime();

// The table as the window shows it: fixed row heights, the window's opening size.
void show(QTableView& view, TaskTableModel& table) {
    view.setModel(&table);
    view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view.resize(430, 400);
    view.show();
}

// The whole import as a user waits for it: the file read, the rows in the model, the shown table reset.
void ImportIntoShownTable(benchmark::State& state) {
    const int lines = static_cast<int>(state.range(0));
    const std::string path = linkFile(lines);
    TaskModel tasks;
    TaskTableModel table(tasks);
    QTableView view;
    show(view, table);
    for (auto _ : state) {
        tasks.replaceRows(readLinkFile(path).lines);
        table.refresh();
        QApplication::processEvents();
        benchmark::DoNotOptimize(table.rowCount());
    }
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(ImportIntoShownTable)->Apply(importSizes)->Unit(benchmark::kMillisecond)->UseRealTime();

// Bytes a row costs once imported and shown, above the empty window's table.
void BytesPerShownRow(benchmark::State& state) {
    const int lines = static_cast<int>(state.range(0));
    const std::string path = linkFile(lines);
    for (auto _ : state) {
        TaskModel tasks;
        TaskTableModel table(tasks);
        QTableView view;
        show(view, table);
        QApplication::processEvents();
        const long long before = residentBytes();
        tasks.replaceRows(readLinkFile(path).lines);
        table.refresh();
        QApplication::processEvents();
        state.counters["bytes_per_row"] = static_cast<double>(residentBytes() - before) / lines;
    }
    std::remove(path.c_str());
}
BENCHMARK(BytesPerShownRow)->Arg(kLargeList)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // As the window's process does.
    sys::keepFreedMemoryForReuse();
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}

// The longest of a benchmark's clicks, as the counter longest_ms: the window's worst stall, which an
// average over the clicks would hide.
class Stalls {
  public:
    explicit Stalls(benchmark::State& state) : state_(state) {}
    ~Stalls() { state_.counters["longest_ms"] = longest_.count(); }
    Stalls(const Stalls&) = delete;
    Stalls& operator=(const Stalls&) = delete;

    class Click {
      public:
        explicit Click(Stalls& stalls) : stalls_(stalls), start_(std::chrono::steady_clock::now()) {}
        ~Click() {
            stalls_.longest_ = std::max<std::chrono::duration<double, std::milli>>(
                stalls_.longest_, std::chrono::steady_clock::now() - start_);
        }
        Click(const Click&) = delete;
        Click& operator=(const Click&) = delete;

      private:
        Stalls& stalls_;
        std::chrono::steady_clock::time_point start_;
    };

  private:
    benchmark::State& state_;
    std::chrono::duration<double, std::milli> longest_{0};
};

// A million rows (a thousand when small) imported from a link file; one row in 97 has ended, a third of those
// failed, and with names every other song has a name and an artist.
void fillLargeList(TaskModel& tasks, bool names) {
    const int lines = kLargeList;
    const std::string path = linkFile(lines);
    tasks.replaceRows(readLinkFile(path).lines);
    std::remove(path.c_str());
    for (int row = 0; names && row < lines; row += 2)
        tasks.setNames(row, "song " + std::to_string((row * 7919LL) % lines), "artist");
    for (int row = 0; row < lines; row += 97)
        tasks.setState(row, row % 3 ? RowState::Succeeded : RowState::Failed);
}

// The list in a table of the window's opening size, shown.
void showInTable(QTableView& shown, TaskViewModel& view, TaskTableModel& table) {
    shown.setModel(&view);
    shown.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    shown.resize(430, 400);
    shown.show();
    table.refresh();
}

// One click on a column's title: the view's rows arranged anew and the table laid out and drawn. Each
// iteration turns the order round, as a second click does. Columns: 0 ID, 1 Link, 2 SongName,
// 3 ArtistName, 4 State, 5 size, 6 speed, 7 time left.
void SortShownRows(benchmark::State& state) {
    const int column = static_cast<int>(state.range(0));
    TaskModel tasks;
    // Half the songs named: the name column holds ties and texts.
    fillLargeList(tasks, true);
    TaskTableModel table(tasks);
    TaskViewModel view(&table);
    QTableView shown;
    showInTable(shown, view, table);
    QApplication::processEvents();
    Qt::SortOrder order = Qt::AscendingOrder;
    Stalls stalls(state);
    for (auto _ : state) {
        const Stalls::Click click(stalls);
        view.sort(column, order);
        shown.repaint();
        QApplication::processEvents();
        order = order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    }
}
BENCHMARK(SortShownRows)->DenseRange(0, 7)->Iterations(6)->Unit(benchmark::kMillisecond)->UseRealTime();

// One click on the failed-rows switch of a million-row list, on and off in turn: the rows shown found
// again and the table laid out and drawn.
void FilterFailedRows(benchmark::State& state) {
    TaskModel tasks;
    fillLargeList(tasks, false);
    TaskTableModel table(tasks);
    TaskViewModel view(&table);
    QTableView shown;
    showInTable(shown, view, table);
    view.sort(static_cast<int>(state.range(0)), Qt::AscendingOrder);
    QApplication::processEvents();
    bool failedOnly = true;
    Stalls stalls(state);
    for (auto _ : state) {
        const Stalls::Click click(stalls);
        view.setFailedOnly(failedOnly);
        shown.repaint();
        QApplication::processEvents();
        failedOnly = !failedOnly;
    }
}
// Unsorted, and sorted by SongName (the slowest column to sort).
BENCHMARK(FilterFailedRows)->Arg(-1)->Arg(2)->Iterations(6)->Unit(benchmark::kMillisecond)->UseRealTime();
