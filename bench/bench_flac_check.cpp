// What the check of a song's audio costs before the file takes its name: the whole FLAC file decoded
// and compared with its MD5 signature, as time per MiB of file (s_per_MiB) and per minute of audio.
// Generated tones compress far better than recorded music, so a MiB of them holds more audio to decode
// than a MiB of a real song: the figure per MiB is an upper bound. VK_BENCH_SMALL=1 checks one song of
// two seconds (bench_size.h).
#include "audio/flac_file.h"
#include "bench_size.h"
#include "demo-service/tone_flac.h"
#include "fixtures/temp_folder.h"
#include "storage/atomic_file.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// A run of different notes, a tenth of a second each, lasting about the seconds asked for.
std::string songOf(int seconds) {
    std::vector<double> notes;
    for (int k = 0; k < seconds * 10; ++k)
        notes.push_back(220.0 + 37.0 * (k % 23) + 11.0 * (k % 7));
    return encodeToneFlac(notes, 0.1);
}

void checkFlac(benchmark::State& state) {
    const int seconds = static_cast<int>(state.range(0));
    const std::string song = songOf(seconds);
    TempFolder folder;
    storage::AtomicFile file = storage::AtomicFile::fresh(folder.file("song.flac"));
    if (!file.write(song) || audio::checkFlac(file) != audio::FlacCheck::Verified) {
        state.SkipWithError("the song could not be written or does not verify");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(audio::checkFlac(file));
    const double mib = static_cast<double>(song.size()) / (1 << 20);
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(song.size()));
    state.counters["MiB"] = mib;
    state.counters["s_per_MiB"] =
        benchmark::Counter(mib, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["s_per_audio_min"] = benchmark::Counter(
        seconds / 60.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
// Songs of 10 s, a minute and four minutes.
void songLengths(benchmark::internal::Benchmark* benchmark) {
    for (const std::int64_t seconds : benchArgs({10, 60, 240}, {2}))
        benchmark->Arg(seconds);
}
BENCHMARK(checkFlac)->Apply(songLengths)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
