#!/usr/bin/env bash
# An unchanged re-run: `velmora --links` downloads a batch (SONGS songs of SIZE_KB KiB, THREADS
# workers), then runs it again RUNS times against the same catalogue, where every song is answered 304
# (the service's audio carries an ETag). Each re-run is timed against the workers' pauses alone (each
# worker holds its slot 200 ms after every song: one pause per wave of THREADS songs), which stay as
# they are; what is left over is what a 304 costs: the process start, the song-link query, the
# conditional request and the catalogue's transaction. Prints the median ratio and its spread.
# Served by the loopback bench service (nginx cannot answer the song-link query). Songs of 1 MiB make
# a re-run that fetched anything again plainly slower than the pauses.
#   BUILD_DIR=path/to/build [SONGS=100] [SIZE_KB=1024] [THREADS=4] [RUNS=7] bench/velmora_rerun.sh
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
songs=${SONGS:-100}
size_kb=${SIZE_KB:-1024}
threads=${THREADS:-4}
runs=${RUNS:-7}
set -euo pipefail
cmake --build "$build" --target velmora velmora_bench_service >/dev/null

source "$root/bench/batch_service.sh"
make_work_folder vk-velmora-rerun.XXXXXX
start_service "$songs" $((size_kb * 1024))

for n in $(seq "$songs"); do echo "http://$site/song/$n"; done >"$work/links.txt"
mkdir -p "$work/music"
batch() {
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM MUSIC_SITE="$site" "$build/bin/velmora" \
        --links "$work/links.txt" --threads "$threads" --music "$work/music" --quiet >"$work/out" 2>&1
}
batch || { cat "$work/out"; exit 1; }
waves=$(((songs + threads - 1) / threads))
pauses=$(awk "BEGIN{print $waves * 0.2}")
for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    batch || { cat "$work/out"; exit 1; }
    echo $((($(date +%s%N) - start) / 1000))
done >"$work/times"
grep -q . "$work/out" && { echo "the re-run printed:"; cat "$work/out"; }
stop_service

echo "re-run of $songs unchanged songs, $threads threads ($waves waves), $runs runs, $(nproc) cores"
awk -v pauses="$pauses" '
    function median(a, n,   i, j, t) {
        for (i = 2; i <= n; i++) { t = a[i]; for (j = i - 1; j > 0 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t }
        return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    { s[NR] = $1 / 1e6; r[NR] = s[NR] / pauses; if (NR == 1 || r[NR] < lo) lo = r[NR]; if (NR == 1 || r[NR] > hi) hi = r[NR] }
    END {
        printf "velmora --links, every song 304:  median %.3f s\n", median(s, NR)
        printf "the workers'"'"' pauses alone:          %.3f s\n", pauses
        printf "ratio re-run / pauses:            median %.3f (spread %.3f-%.3f; aim: at most 1.10)\n", median(r, NR), lo, hi
    }' "$work/times"
