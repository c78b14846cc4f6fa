#!/usr/bin/env bash
# Velmora downloading a batch from a loopback service: SONGS songs of SIZE_MB MiB each with THREADS
# worker threads (default 100 x 4 MiB x 4), through the whole program (window offscreen, the real
# pauses). Reports the wall time from Download to the completion prompt, the same files fetched by
# `aria2c -j THREADS` from the same service (when aria2c is installed) plus the workers' 200 ms
# pauses, the program's peak resident memory, and the window thread's longest stall during the run.
# LYRICS_MB makes every song's lyrics that large; SIZE_BYTES gives a song's size in bytes instead of
# SIZE_MB (a long list of tiny songs: SONGS=10000 SIZE_BYTES=2048 THREADS=16).
#   BUILD_DIR=path/to/build bench/velmora_batch.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
songs=${SONGS:-100}
size_mb=${SIZE_MB:-4}
threads=${THREADS:-4}
lyrics_mb=${LYRICS_MB:-0}
cmake --build "$build" --target velmora_batch_bench velmora_bench_service >/dev/null

source "$root/bench/batch_service.sh"
make_work_folder vk-velmora-bench.XXXXXX
song_bytes=${SIZE_BYTES:-$((size_mb * 1024 * 1024))}
start_service "$songs" "$song_bytes" $((lyrics_mb * 1024 * 1024))

mkdir -p "$work/program"
# The program's own words go with the figures when it fails: a filter here would leave a crash silent.
status=0
MUSIC_SITE=$site QT_QPA_PLATFORM=offscreen /usr/bin/time -o "$work/time" -f "time_peak_rss_kib=%M" \
    "$build/bin/velmora_batch_bench" "$work/program" "$songs" "$threads" >"$work/out" 2>&1 || status=$?
if [ "$status" != 0 ]; then
    echo "velmora_batch_bench exited with status $status:" >&2
    cat "$work/out" "$work/time" >&2
    exit 1
fi
result=$(grep -h -E "wall_seconds|time_peak" "$work/out" "$work/time")

aria=$(aria_seconds)
stop_service

value() { echo "$result" | tr ' ' '\n' | sed -n "s/^$1=//p"; }
echo "batch: $songs songs x $song_bytes bytes, lyrics $lyrics_mb MiB, $threads threads ($(((songs + threads - 1) / threads)) waves)"
echo "wall time, Download to completion prompt: $(value wall_seconds) s"
print_aria "$aria"
echo "audio files: $(value audio_files), bytes: $(value audio_bytes) (expected $((songs * song_bytes)))"
echo "summary: done $(value summary_done), failed $(value summary_failed); window's longest stall: $(value longest_stall_ms) ms"
echo "peak RSS: $(($(value peak_rss_kib) / 1024)) MiB (getrusage), $(($(value time_peak_rss_kib) / 1024)) MiB (/usr/bin/time)"
