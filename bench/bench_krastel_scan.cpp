// Krastel's scan of a large song list, the fetch left out: matching the links and building the file.
#include "krastel/engine/scan_page.h"
#include "storage/files.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// About 2 MB holding 20,000 song links, one per line, as a list page carries them.
Text songListPage() {
    Text page = "<html><head><title>list</title></head><body><ul>\n";
    for (int i = 0; i < 20000; ++i) {
        page += "<li><a href=\"/song/" + std::to_string(40000000 + i) + "\" target=\"_blank\">";
        page.append(40, 's');
        page += "</a></li>\n";
    }
    page.resize(2000000, ' ');
    return page;
}

void BM_FindSongLinks(benchmark::State& state) {
    const Text page = songListPage();
    for (auto _ : state) {
        SongLinks links = findSongLinks(page);
        benchmark::DoNotOptimize(links);
        if (links.count != 20000) {
            state.SkipWithError("wrong number of links");
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page.size()));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 20000);
}
BENCHMARK(BM_FindSongLinks)->Unit(benchmark::kMillisecond);

// The links and the link file written whole, as a scan does after its fetch.
void BM_ScanIntoLinkFile(benchmark::State& state) {
    const Text page = songListPage();
    std::string folder = (std::filesystem::temp_directory_path() / "krastel-bench-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const Text path = folder + "/links.txt";
    for (auto _ : state) {
        const SongLinks links = findSongLinks(page);
        benchmark::DoNotOptimize(writeLinkFile(path, links.fileText));
    }
    (void)storage::removeFile(path);
    ::rmdir(folder.c_str());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 20000);
}
BENCHMARK(BM_ScanIntoLinkFile)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
