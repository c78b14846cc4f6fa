#!/usr/bin/env bash
# `velmora --links` downloading a batch from a loopback service: SONGS songs of SIZE_MB MiB each with
# THREADS workers (default 100 x 4 MiB x 4), the real pauses, no display. Reports the command's wall
# time, the same files fetched by `aria2c -j THREADS` from the same service (when aria2c is installed)
# plus the workers' 200 ms pauses, and the command's peak resident memory. LYRICS=1 adds --lyrics.
# Needs a build configured with -DVK_BUILD_BENCH=ON (for the service).
#   BUILD_DIR=path/to/build bench/velmora_cli_batch.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
songs=${SONGS:-100}
size_mb=${SIZE_MB:-4}
threads=${THREADS:-4}
lyrics=${LYRICS:-0}
cmake --build "$build" --target velmora velmora_bench_service >/dev/null

source "$root/bench/batch_service.sh"
make_work_folder vk-velmora-cli-bench.XXXXXX
start_service "$songs" $((size_mb * 1024 * 1024))

for n in $(seq "$songs"); do echo "http://$site/song/$n"; done >"$work/links.txt"
options=(--links "$work/links.txt" --threads "$threads" --music "$work/music" --quiet)
[ "$lyrics" = 1 ] && options+=(--lyrics)
mkdir -p "$work/music"
start=$(date +%s.%N)
status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM MUSIC_SITE="$site" \
    /usr/bin/time -o "$work/time" -f "%M" "$build/bin/velmora" "${options[@]}" >"$work/out" 2>&1 || status=$?
wall=$(awk "BEGIN{printf \"%.2f\", $(date +%s.%N) - $start}")

aria=$(aria_seconds)
stop_service

files=$(find "$work/music" -name '*.flac' | wc -l)
bytes=$(find "$work/music" -name '*.flac' -printf '%s\n' | awk '{s += $1} END {print s + 0}')
echo "batch: $songs songs x $size_mb MiB, lyrics $lyrics, $threads threads ($(((songs + threads - 1) / threads)) waves)"
echo "velmora --links: $wall s, exit status $status"
print_aria "$aria"
echo "audio files: $files, bytes: $bytes (expected $((songs * size_mb * 1024 * 1024)))"
echo "peak RSS: $(($(tail -n1 "$work/time") / 1024)) MiB (/usr/bin/time)"
[ "$status" = 0 ] || { cat "$work/out"; exit 1; }
