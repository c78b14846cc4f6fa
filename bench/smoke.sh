#!/usr/bin/env bash
# A smoke run of every benchmark in bench/, so that none of them rots unseen: each Google Benchmark
# program and each comparison script runs once at a tiny size (under a minute in all). It fails, naming
# the benchmark, when one crashes, exits non-zero, or leaves out a figure it promises. The figures
# themselves are never judged: times taken at these sizes, on a shared machine, say nothing.
#   [BUILD_DIR=path/to/build] bench/smoke.sh      (default: build, configured with -DVK_BUILD_BENCH=ON)
# Everything the benchmarks write (scratch files, the programs' settings, Qt's runtime folder) goes to
# a folder of the smoke's own, removed at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${BUILD_DIR:-$root/build}" && pwd)
# Only a guard against a benchmark that never ends, far above what any of them takes at these sizes:
# a hang stops the smoke with the benchmark's name instead of running out the test run's clock.
hang_seconds=600

# Each benchmark runs under timeout in a process group of its own, which a Ctrl-C on the terminal does
# not reach: the smoke stops it (the whole group, servers and all) when it is stopped itself.
runner=""
stop_runner() {
    [ -n "$runner" ] || return 0
    kill -TERM "$runner" 2>/dev/null || true
    wait "$runner" 2>/dev/null || true
}
work=$(mktemp -d -t vk-bench-smoke.XXXXXX)
trap 'stop_runner; rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
mkdir -p "$work/logs" "$work/reports" "$work/tmp" "$work/config" "$work/data" "$work/cache"
mkdir -m 700 "$work/runtime"
export TMPDIR=$work/tmp XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
export XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=offscreen
export BUILD_DIR=$build VK_BENCH_SMALL=1
# Every benchmark talks to servers on the loopback: a proxy named by the machine's environment must not
# stand between them.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY

if ! cmake --build "$build" --target bench_capped_reads bench_codepages bench_download bench_flac_check \
    bench_import bench_krastel_scan bench_text krastel velmora velmora_batch_bench velmora_bench_service \
    >"$work/logs/build" 2>&1; then
    cat "$work/logs/build"
    echo "smoke: the benchmarks do not build (is $build configured with -DVK_BUILD_BENCH=ON?)" >&2
    exit 1
fi

failures=()
name=""
log=""
status=0

fail() {
    failures+=("$name: $1")
    echo "FAILED $name: $1"
}

# Runs one benchmark under NAME; its output is kept in a log of its own and shown when it fails.
run() {
    name=$1
    shift
    log=$work/logs/${name//[^A-Za-z0-9_.-]/_}
    echo "== $name"
    local started=$SECONDS
    status=0
    timeout --kill-after=10 "$hang_seconds" "$@" </dev/null >"$log" 2>&1 &
    runner=$!
    wait "$runner" || status=$?
    runner=""
    if [ "$status" = 124 ]; then
        fail "still running after $hang_seconds s: stopped as hung"
    elif [ "$status" -gt 128 ]; then
        fail "killed by signal $((status - 128)) ($(kill -l "$((status - 128))" 2>/dev/null || echo unknown))"
    elif [ "$status" != 0 ]; then
        fail "exited with status $status"
    fi
    [ "$status" = 0 ] || show_log
    echo "   $((SECONDS - started)) s"
}

show_log() {
    echo "   its output (last 40 lines):"
    tail -n 40 "$log" | sed 's/^/   | /'
}

# Each pattern (grep -E; GNU grep's back-references allowed) must match a line of the last run's output.
# A run that failed has been named already: what it left out is no news.
expect() {
    [ "$status" = 0 ] || return 0
    local pattern missing=0
    for pattern in "$@"; do
        grep -Eq -- "$pattern" "$log" || { fail "no line matches: $pattern" && missing=1; }
    done
    [ "$missing" = 0 ] || show_log
}

# What a Google Benchmark program's JSON report must hold: every benchmark the program lists, with a
# time and no error, and each counter asked for as FAMILY:COUNTER (FAMILY: a benchmark's name up to its
# first '/'). Prints one line a problem.
cat >"$work/check_report.py" <<'PY'
import json
import sys


def family(name):
    return name.split("/")[0]


listed = [line.strip() for line in open(sys.argv[1]) if line.strip()]
wanted = [want.split(":") for want in sys.argv[3:]]
try:
    runs = {run["name"]: run for run in json.load(open(sys.argv[2])).get("benchmarks", [])}
except ValueError as error:
    print(f"its report does not read: {error}")
    sys.exit(0)
if not listed:
    print("no benchmark is listed")
for wanted_family in sorted({f for f, _ in wanted}):
    if not any(family(name) == wanted_family for name in listed):
        print(f"no benchmark {wanted_family} is listed")
for name in listed:
    run = runs.get(name)
    if run is None:
        print(f"{name}: no figures")
    elif run.get("error_occurred"):
        print(f"{name}: {run.get('error_message', 'an error occurred')}")
    elif not isinstance(run.get("real_time"), (int, float)):
        print(f"{name}: no time")
    else:
        for wanted_family, counter in wanted:
            if family(name) == wanted_family and not isinstance(run.get(counter), (int, float)):
                print(f"{name}: no {counter}")
PY

# A Google Benchmark program, each of its benchmarks for a hundredth of a second at least (1.7 reads the
# flag as seconds); then its report must hold the figures (check_report.py) of the counters named.
gbench() {
    local program=$1 report=$work/reports/$1.json list=$work/reports/$1.list problem
    shift
    run "$program" "$build/bin/$program" --benchmark_min_time=0.01 --benchmark_out="$report" \
        --benchmark_out_format=json
    [ "$status" = 0 ] || return 0
    [ -s "$report" ] || { fail "wrote no report" && return 0; }
    "$build/bin/$program" --benchmark_list_tests >"$list" 2>/dev/null || true
    python3 "$work/check_report.py" "$list" "$report" "$@" >"$work/reports/problems" 2>&1 || true
    while IFS= read -r problem; do
        fail "$problem"
    done <"$work/reports/problems"
}

n='[0-9]+(\.[0-9]+)?'

# The Google Benchmark programs, at the sizes VK_BENCH_SMALL chooses where theirs are large.
gbench bench_codepages Utf8ToGbk1MiB:bytes_per_second UrlDecodeLyrics1MiB:bytes_per_second \
    UrlDecodeLosslessLyrics1MiB:bytes_per_second
gbench bench_text LinkPatternOver2MiBPage:bytes_per_second SongLinkReplyParseAndRead:iterations
gbench bench_krastel_scan BM_FindSongLinks:items_per_second BM_ScanIntoLinkFile:items_per_second
gbench bench_flac_check checkFlac:MiB checkFlac:s_per_MiB checkFlac:s_per_audio_min
gbench bench_import ReadLinkFile:items_per_second ImportIntoShownTable:items_per_second \
    BytesPerShownRow:bytes_per_row SortShownRows:longest_ms FilterFailedRows:longest_ms

# The capped reads, each past its cap where it has one (the notice's 1 MiB, the song-link query's 4 MiB).
for mode in notice page songlink songlink8; do
    run "bench_capped_reads $mode" "$build/bin/bench_capped_reads" "$mode" 5
    expect "^mode=$mode served_mib=5 result=[0-9]+ baseline_kib=[0-9]+ peak_kib=[0-9]+ above_mib=-?[0-9]+$"
done

# The comparison scripts. bench_download is the program download_vs_curl.sh times and measures: its
# own figures are the last line's. Songs of 40 MiB pass the sizes where a download's file is written
# from a thread of its own (8 MiB) and flushed along the way (32 MiB).
run download_vs_curl.sh env RUNS=1 SIZE_MIB=40 LARGE_MIB=40 "$root/bench/download_vs_curl.sh"
expect "^server: nginx; [0-9]+ cores; median of 1 paired runs" \
    "^40 MiB over loopback: downloadUrlToFile $n s \([0-9]+ MiB/s, flushed\); the disk's floor .* $n s; ratio $n \(spread $n-$n\)" \
    "^  curl -o $n s \(not flushed\): ratio $n \(spread $n-$n\); curl -o \+ sync $n s: ratio $n \(spread $n-$n\)" \
    "^40 MiB paced at [0-9]+ MiB/s: downloadUrlToFile $n s \(flushed\), curl -o $n s \(not flushed\), ratio $n \(spread $n-$n\)" \
    "^40 MiB download: baseline RSS [0-9]+ MiB, peak RSS [0-9]+ MiB, growth -?[0-9]+ MiB \(-?[0-9]+ KiB\)$"

run krastel_vs_grep.sh env RUNS=1 LINKS=1000 "$root/bench/krastel_vs_grep.sh"
expect "^server: nginx; page: 100000 bytes, 1000 links; 1 paired runs" \
    "^krastel --scan URL -o FILE: +median $n ms, peak RSS [0-9]+ KiB$" \
    "^curl \| grep -oiP \| awk > FILE: +median $n ms, peak RSS [0-9]+ KiB" \
    "^curl -o /dev/null \(the page\): +median $n ms$" \
    "^ratio krastel / pipeline: +median $n \(spread $n-$n;" \
    "^ratio krastel / curl -o: +median $n \(spread $n-$n;"

run regex_vs_grep.sh env RUNS=1 MIN_TIME=0.01 "$root/bench/regex_vs_grep.sh"
expect "^page: [0-9]+ bytes, grep found 20000 links$" \
    "^grep -oiP \(mean of 1 runs, process start included\): $n ms$" \
    "^RegexMatcher search \+ subMatchText of every match: +$n ms$" \
    "^ratio RegexMatcher / grep: $n"

# The batches: two threads over three songs, so that a worker takes a second song after its pause.
run velmora_batch.sh env SONGS=3 SIZE_MB=1 THREADS=2 "$root/bench/velmora_batch.sh"
expect "^batch: 3 songs x 1048576 bytes, lyrics 0 MiB, 2 threads \(2 waves\)$" \
    "^wall time, Download to completion prompt: $n s$" \
    "^aria2c -j 2, same files: $n s; with the workers' pauses: $n s$" \
    "^audio files: 3, bytes: ([0-9]+) \(expected \1\)$" \
    "^summary: done 3, failed 0; window's longest stall: $n ms$" \
    "^peak RSS: [0-9]+ MiB \(getrusage\), [0-9]+ MiB \(/usr/bin/time\)$"

run velmora_cli_batch.sh env SONGS=3 SIZE_MB=1 THREADS=2 LYRICS=1 "$root/bench/velmora_cli_batch.sh"
expect "^batch: 3 songs x 1 MiB, lyrics 1, 2 threads \(2 waves\)$" \
    "^velmora --links: $n s, exit status 0$" \
    "^aria2c -j 2, same files: $n s; with the workers' pauses: $n s$" \
    "^audio files: 3, bytes: ([0-9]+) \(expected \1\)$" \
    "^peak RSS: [0-9]+ MiB \(/usr/bin/time\)$"

run velmora_rate_limit.sh env LIMIT=1M SIZE_MB=1 THREADS=2 SECONDS_MEASURED=2 "$root/bench/velmora_rate_limit.sh"
expect "^limit: 1M \(1048576 B/s\), 2 threads, [0-9]+ songs x 1 MiB$" \
    "^achieved over $n s: [0-9]+ B/s \([-+]$n% against the limit\)$" \
    "^largest one-second departure: $n%"

run velmora_rerun.sh env SONGS=3 SIZE_KB=64 THREADS=2 RUNS=1 "$root/bench/velmora_rerun.sh"
expect "^re-run of 3 unchanged songs, 2 threads \(2 waves\), 1 runs" \
    "^velmora --links, every song 304: +median $n s$" \
    "^the workers' pauses alone: +$n s$" \
    "^ratio re-run / pauses: +median $n \(spread $n-$n;"

if [ ${#failures[@]} -gt 0 ]; then
    echo "smoke: ${#failures[@]} problem(s):"
    printf '  %s\n' "${failures[@]}"
    exit 1
fi
echo "smoke: every benchmark ran and reported its figures"
