#!/usr/bin/env bash
# Compares the link extractor's scan (RegexMatcher: search plus every sub-match, from bench_text) with
# grep -oiP of the same pattern over the same generated 2 MiB page with 20,000 song links.
# Usage: [RUNS=20] [MIN_TIME=1] bench/regex_vs_grep.sh [build folder]   (default: build, or BUILD_DIR;
# bench_text is built when missing). RUNS times grep, MIN_TIME is the matcher's least seconds measured.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${BUILD_DIR:-$root/build}}
runs=${RUNS:-20}
min_time=${MIN_TIME:-1}
bench=$build/bin/bench_text
if [ ! -x "$bench" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$build" --target bench_text
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
page=$work/page.html
"$bench" --write-page="$page"
pattern='<a href="/song/(\d+)" target=.*'

# The page is code page 936: grep reads it as bytes (C locale), as a byte-oriented scan would.
# Output goes to a file, not /dev/null, where grep would stop at the first match.
found=$(LC_ALL=C grep -oiP "$pattern" "$page" | wc -l)
start=$(date +%s%N)
for _ in $(seq "$runs"); do
    LC_ALL=C grep -oiP "$pattern" "$page" >"$work/out.txt"
done
end=$(date +%s%N)
grep_ms=$(awk -v t=$((end - start)) -v n="$runs" 'BEGIN { printf "%.2f", t / n / 1e6 }')

line=$("$bench" --benchmark_filter='^LinkPatternOver2MiBPage$' --benchmark_format=csv \
    --benchmark_min_time="$min_time" 2>/dev/null | grep '^"LinkPatternOver2MiBPage"')
# name,iterations,real_time,cpu_time,time_unit,...
matcher_ms=$(echo "$line" | awk -F, '{ printf "%.2f", $3 }')
unit=$(echo "$line" | awk -F, '{ print $5 }')
[ "$unit" = "ms" ] || { echo "unexpected time unit: $unit" >&2; exit 1; }

echo "page: $(stat -c %s "$page") bytes, grep found $found links"
echo "grep -oiP (mean of $runs runs, process start included): $grep_ms ms"
echo "RegexMatcher search + subMatchText of every match:     $matcher_ms ms"
awk -v a="$matcher_ms" -v b="$grep_ms" 'BEGIN { printf "ratio RegexMatcher / grep: %.2f (aim: at most 1.50)\n", a / b }'
