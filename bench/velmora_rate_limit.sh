#!/usr/bin/env bash
# `velmora --links --limit-rate` against a loopback service: THREADS workers (default 4) share LIMIT
# (default 2M, curl's suffixes) while songs of SIZE_MB MiB each download. After a second's start, the
# bytes in the Music folder are read every second for SECONDS_MEASURED seconds (default 10); prints the
# rate achieved against the limit, and how far off it is, then stops the batch.
# Needs a build configured with -DVK_BUILD_BENCH=ON (for the service).
#   BUILD_DIR=path/to/build LIMIT=500K bench/velmora_rate_limit.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
limit=${LIMIT:-2M}
threads=${THREADS:-4}
measured=${SECONDS_MEASURED:-10}
size_mb=${SIZE_MB:-16}
cmake --build "$build" --target velmora velmora_bench_service >/dev/null

bytes_per_second() {
    local number=${1%[BbKkMmGg]} unit=1
    case ${1: -1} in
    [Kk]) unit=1024 ;;
    [Mm]) unit=$((1024 * 1024)) ;;
    [Gg]) unit=$((1024 * 1024 * 1024)) ;;
    esac
    echo $((number * unit))
}
rate=$(bytes_per_second "$limit")
# Enough songs that the batch outlasts the measurement at the limit.
songs=$(((rate * (measured + 4)) / (size_mb * 1024 * 1024) + threads + 1))

source "$root/bench/batch_service.sh"
make_work_folder vk-velmora-rate-bench.XXXXXX
start_service "$songs" $((size_mb * 1024 * 1024))
for n in $(seq "$songs"); do echo "http://$site/song/$n"; done >"$work/links.txt"
mkdir -p "$work/music"

on_disk() { find "$work/music" -type f -printf '%s\n' | awk '{s += $1} END {print s + 0}'; }

env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM MUSIC_SITE="$site" \
    "$build/bin/velmora" --links "$work/links.txt" --threads "$threads" --music "$work/music" --quiet \
    --limit-rate "$limit" >"$work/out" 2>&1 &
velmora_pid=$!
trap 'kill -INT "$velmora_pid" 2>/dev/null || true; kill_service; rm -rf "$work"' EXIT

sleep 1
first=$(on_disk)
start=$(date +%s.%N)
worst=0
previous=$first
for _ in $(seq "$measured"); do
    sleep 1
    now=$(on_disk)
    second=$((now - previous))
    previous=$now
    worst=$(awk -v s="$second" -v r="$rate" -v w="$worst" 'BEGIN{d = (s - r) / r; if (d < 0) d = -d; print (d > w ? d : w)}')
done
elapsed=$(awk "BEGIN{print $(date +%s.%N) - $start}")
achieved=$(awk -v b="$((previous - first))" -v t="$elapsed" 'BEGIN{printf "%.0f", b / t}')
kill -INT "$velmora_pid" 2>/dev/null || true
wait "$velmora_pid" 2>/dev/null || true

echo "limit: $limit ($rate B/s), $threads threads, $songs songs x $size_mb MiB"
echo "achieved over $(printf '%.1f' "$elapsed") s: $achieved B/s ($(awk -v a="$achieved" -v r="$rate" 'BEGIN{printf "%+.1f", (a - r) * 100 / r}')% against the limit)"
echo "largest one-second departure: $(awk -v w="$worst" 'BEGIN{printf "%.1f", w * 100}')% (disk writes lag the network a little)"
