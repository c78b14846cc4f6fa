// Conversion throughput for the sizes the programs meet: lyrics files and notice pages of up to a
// megabyte.
#include "text/codepages.h"
#include "text/escapes.h"

#include <benchmark/benchmark.h>

namespace {

Text mixedUtf8(std::size_t size) {
    const Text line = "[00:12.34]\xE4\xB8\xAD\xE6\x96\x87 lyrics line \xE6\xAD\x8C\xE8\xAF\x8D 100%\r\n";
    Text text;
    while (text.size() < size) {
        text += line;
    }
    return text;
}

void Utf8ToGbk1MiB(benchmark::State& state) {
    const Text input = mixedUtf8(1 << 20);
    for (auto _ : state) {
        benchmark::DoNotOptimize(utf8ToGbk(input));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}
BENCHMARK(Utf8ToGbk1MiB);

void UrlDecodeLyrics1MiB(benchmark::State& state) {
    const Text input = mixedUtf8(1 << 20);
    for (auto _ : state) {
        benchmark::DoNotOptimize(urlDecode(input, true));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}
BENCHMARK(UrlDecodeLyrics1MiB);

// Lyrics that keep every character: a line with Korean and an emoji beside the Chinese, which take
// GB18030's four-byte forms.
void UrlDecodeLosslessLyrics1MiB(benchmark::State& state) {
    const Text line = "[00:12.34]\xE4\xB8\xAD\xE6\x96\x87 \xEC\x95\x88\xEB\x85\x95 \xF0\x9F\x8E\xB5 100%\r\n";
    Text input;
    while (input.size() < (1u << 20))
        input += line;
    for (auto _ : state) {
        benchmark::DoNotOptimize(urlDecode(input, true, codepage::kGb18030));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}
BENCHMARK(UrlDecodeLosslessLyrics1MiB);

} // namespace

BENCHMARK_MAIN();
