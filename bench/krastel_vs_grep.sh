#!/usr/bin/env bash
# Krastel's whole scan from the command line (fetch, match, write the link file) against the shell
# pipeline a user would write instead, over a 10 MB page with 100,000 song links (LINKS links, 100
# bytes of page each) served on the loopback by nginx (python's http.server when nginx is missing), and
# against a bare `curl -o` of the page. Prints the median of paired runs, the spread of the ratios, and
# each one's peak RSS.
# Usage: [LINKS=100000] bench/krastel_vs_grep.sh [build folder] [runs]   (default: build, 9 runs)
# BUILD_DIR and RUNS stand in for the two arguments.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${BUILD_DIR:-$root/build}}
runs=${2:-${RUNS:-9}}
page_links=${LINKS:-100000}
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

# A list page as the service writes one: a link per line among GBK text, padded to 100 bytes a link.
python3 - "$work/album.html" "$page_links" <<'PY'
import sys
links = int(sys.argv[2])
lines = []
for i in range(links):
    lines.append('<li><a href="/song/%d" target="_blank">' % (40000000 + i) + '\u6b4c\u66f2'.encode('gbk').decode('latin-1') * 8 + '</a></li>\n')
page = '<html><head><title>list</title></head><body><ul>\n' + ''.join(lines)
page += ' ' * (links * 100 - len(page))
open(sys.argv[1], 'w', encoding='latin-1', newline='').write(page)
PY

# nginx when it is installed (scripts/setup installs nginx-light): a server that costs next to nothing,
# so the figures are the clients' own. Python's http.server otherwise, and the figures say so.
server=nginx
mkdir -p "$work/serve" && mv "$work/album.html" "$work/serve/"
"$root/bench/nginx_serve.sh" "$work/serve" "$work/nginx" >"$work/port" 2>/dev/null &
server_pid=$!
for _ in $(seq 1 50); do [ -s "$work/port" ] && break; kill -0 "$server_pid" 2>/dev/null || break; sleep 0.1; done
port=$(cat "$work/port" 2>/dev/null || true)
if ! kill -0 "$server_pid" 2>/dev/null || [ -z "$port" ]; then
    server="python3 http.server (nginx is not installed: the ratios flatter both clients)"
    port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    (cd "$work/serve" && exec python3 -m http.server --bind 127.0.0.1 "$port" >/dev/null 2>&1) &
    server_pid=$!
fi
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
fetch() { curl -s -o /dev/null "$url"; }
export -f scan pipeline fetch
export krastel url work pattern prefix

# Wall time in microseconds of one call of the named function.
micros() {
    local start end
    start=$(date +%s%N)
    "$1"
    end=$(date +%s%N)
    echo $(((end - start) / 1000))
}
peak_kib() {
    /usr/bin/time -v bash -c "$1" 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p'
}

scan
pipeline
cmp -s "$work/krastel.txt" "$work/pipeline.txt" || { echo "the two link files differ" >&2; exit 1; }
links=$(grep -c . "$work/krastel.txt")

# Paired runs: the three side by side each time, so a busy moment of the machine weighs on all three.
for _ in $(seq "$runs"); do
    echo "$(micros scan) $(micros pipeline) $(micros fetch)"
done >"$work/times"
krastel_kib=$(peak_kib scan)
pipeline_kib=$(peak_kib pipeline)

echo "server: $server; page: $(stat -c %s "$work/serve/album.html") bytes, $links links; $runs paired runs, $(nproc) cores"
awk -v kk="$krastel_kib" -v pk="$pipeline_kib" '
    function median(a, n,   i, j, t) {
        for (i = 2; i <= n; i++) { t = a[i]; for (j = i - 1; j > 0 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t }
        return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    { k[NR] = $1 / 1000; p[NR] = $2 / 1000; c[NR] = $3 / 1000; rp[NR] = $1 / $2; rc[NR] = $1 / $3
      if (NR == 1 || rp[NR] < lp) lp = rp[NR]; if (NR == 1 || rp[NR] > hp) hp = rp[NR]
      if (NR == 1 || rc[NR] < lc) lc = rc[NR]; if (NR == 1 || rc[NR] > hc) hc = rc[NR] }
    END {
        printf "krastel --scan URL -o FILE:      median %.1f ms, peak RSS %d KiB\n", median(k, NR), kk
        printf "curl | grep -oiP | awk > FILE:   median %.1f ms, peak RSS %d KiB (largest process)\n", median(p, NR), pk
        printf "curl -o /dev/null (the page):    median %.1f ms\n", median(c, NR)
        printf "ratio krastel / pipeline:        median %.2f (spread %.2f-%.2f; aim: at most 1.00)\n", median(rp, NR), lp, hp
        printf "ratio krastel / curl -o:         median %.2f (spread %.2f-%.2f; aim: at most 3.00)\n", median(rc, NR), lc, hc
    }' "$work/times"
