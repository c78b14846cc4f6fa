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

work=$(mktemp -d /tmp/vk-velmora-bench.XXXXXX)
service_pid=""
cleanup() {
    [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# The service lives until its standard input closes; it prints its host:port first.
mkfifo "$work/in"
song_bytes=${SIZE_BYTES:-$((size_mb * 1024 * 1024))}
"$build/bin/velmora_bench_service" "$songs" "$song_bytes" $((lyrics_mb * 1024 * 1024)) \
    <"$work/in" >"$work/site" &
service_pid=$!
exec 3>"$work/in"
for _ in $(seq 100); do [ -s "$work/site" ] && break; sleep 0.05; done
site=$(head -n1 "$work/site")

mkdir -p "$work/program"
result=$(MUSIC_SITE=$site QT_QPA_PLATFORM=offscreen /usr/bin/time -f "time_peak_rss_kib=%M" \
    "$build/bin/velmora_batch_bench" "$work/program" "$songs" "$threads" 2>&1 | grep -E "wall_seconds|time_peak")

aria=""
if command -v aria2c >/dev/null; then
    for n in $(seq "$songs"); do echo "http://$site/audio/$n.flac"; done >"$work/urls"
    start=$(date +%s.%N)
    aria2c -q -j "$threads" -x 1 --allow-overwrite=true -i "$work/urls" -d "$work/aria" >/dev/null
    aria=$(awk "BEGIN{printf \"%.2f\", $(date +%s.%N) - $start}")
fi
exec 3>&-

value() { echo "$result" | tr ' ' '\n' | sed -n "s/^$1=//p"; }
waves=$(((songs + threads - 1) / threads))
# Each worker holds its slot 200 ms after its transfer: waves x 200 ms that aria2c does not spend.
pauses_ms=$((waves * 200))
echo "batch: $songs songs x $song_bytes bytes, lyrics $lyrics_mb MiB, $threads threads ($waves waves)"
echo "wall time, Download to completion prompt: $(value wall_seconds) s"
if [ -n "$aria" ]; then
    echo "aria2c -j $threads, same files: $aria s; with the workers' pauses: $(awk "BEGIN{printf \"%.2f\", $aria + $pauses_ms/1000}") s"
fi
echo "audio files: $(value audio_files), bytes: $(value audio_bytes) (expected $((songs * song_bytes)))"
echo "summary: done $(value summary_done), failed $(value summary_failed); window's longest stall: $(value longest_stall_ms) ms"
echo "peak RSS: $(($(value peak_rss_kib) / 1024)) MiB (getrusage), $(($(value time_peak_rss_kib) / 1024)) MiB (/usr/bin/time)"
