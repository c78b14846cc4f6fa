#!/usr/bin/env bash
# Krastel's whole scan from the command line (fetch, match, write the link file) against the shell
# pipeline a user would write instead, over a 10 MB page with 100,000 song links served on the
# loopback by python's http.server. Prints the median wall time of each and its peak RSS.
# Usage: bench/krastel_vs_grep.sh [build folder] [runs]   (default: build, 15 runs)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${2:-15}
krastel=$build/bin/krastel
if [ ! -x "$krastel" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$build" --target krastel
fi

work=$(mktemp -d)
server_pid=""
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# A list page as the service writes one: a link per line among GBK text, padded to 10 MB.
python3 - "$work/album.html" <<'PY'
import sys
lines = []
for i in range(100000):
    lines.append('<li><a href="/song/%d" target="_blank">' % (40000000 + i) + '\u6b4c\u66f2'.encode('gbk').decode('latin-1') * 8 + '</a></li>\n')
page = '<html><head><title>list</title></head><body><ul>\n' + ''.join(lines)
page += ' ' * (10 * 1000 * 1000 - len(page))
open(sys.argv[1], 'w', encoding='latin-1', newline='').write(page)
PY

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
(cd "$work" && exec python3 -m http.server --bind 127.0.0.1 "$port" >/dev/null 2>&1) &
server_pid=$!
url="http://127.0.0.1:$port/album.html"
for _ in $(seq 1 50); do curl -sf -o /dev/null "$url" && break; sleep 0.1; done

export MUSIC_SITE="127.0.0.1:$port"
prefix="http://$MUSIC_SITE/song/"
pattern='<a href="/song/(\d+)" target=.*'
scan() { "$krastel" --scan "$url" -o "$work/krastel.txt" 2>/dev/null; }
pipeline() {
    curl -s "$url" | LC_ALL=C grep -oiP "$pattern" |
        awk -F'"' -v prefix="$prefix" '{ printf "%s%s\r\n", prefix, substr($2, 7) }' >"$work/pipeline.txt"
}
export -f scan pipeline
export krastel url work pattern prefix

# Median wall time in milliseconds of the named function over the runs.
median_ms() {
    for _ in $(seq "$runs"); do
        start=$(date +%s%N)
        "$1"
        end=$(date +%s%N)
        echo $(((end - start) / 1000))
    done | sort -n | awk '{ t[NR] = $1 } END { printf "%.1f", t[int((NR + 1) / 2)] / 1000 }'
}
peak_kib() {
    /usr/bin/time -v bash -c "$1" 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p'
}

scan
pipeline
cmp -s "$work/krastel.txt" "$work/pipeline.txt" || { echo "the two link files differ" >&2; exit 1; }
links=$(grep -c . "$work/krastel.txt")

krastel_ms=$(median_ms scan)
pipeline_ms=$(median_ms pipeline)
krastel_kib=$(peak_kib scan)
pipeline_kib=$(peak_kib pipeline)

echo "page: $(stat -c %s "$work/album.html") bytes, $links links; median of $runs runs"
echo "krastel --scan URL -o FILE:            $krastel_ms ms, peak RSS $krastel_kib KiB"
echo "curl | grep -oiP | awk > FILE:         $pipeline_ms ms, peak RSS $pipeline_kib KiB (largest process)"
awk -v a="$krastel_ms" -v b="$pipeline_ms" 'BEGIN { printf "ratio krastel / pipeline: %.2f (aim: at most 1.00)\n", a / b }'
