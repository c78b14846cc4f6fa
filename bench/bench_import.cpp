// Import of a large link file into the window's task list: the whole import, as the Import button
// runs it on the window thread, for files of 1,000 to 100,000 lines.
#include "velmora/link_file.h"
#include "velmora/qt_task_list.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTableWidget>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

std::string linkFile(int lines) {
    const std::string path = "/tmp/bench-import-" + std::to_string(::getpid()) + ".txt";
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < lines; ++i)
        out << "http://music.example/song/" << (100000 + i) << "\r\n";
    return path;
}

void ImportLinkFile(benchmark::State& state) {
    const int lines = static_cast<int>(state.range(0));
    const std::string path = linkFile(lines);
    QTableWidget table(0, kColumnCount);
    table.resize(430, 400);
    table.show(); // a shown list also lays out its headers as rows arrive
    QCheckBox save, lyrics;
    QLineEdit threads;
    QtTaskList list(&table, &save, &lyrics, &threads);
    for (auto _ : state) {
        list.clearRows();
        importLinkFile(list, path);
        QApplication::processEvents();
        benchmark::DoNotOptimize(table.rowCount());
    }
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(ImportLinkFile)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
