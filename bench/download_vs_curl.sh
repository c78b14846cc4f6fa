#!/usr/bin/env bash
# Times the programs' URL-to-file download against `curl -o` on the same 512 MiB file (SIZE_MIB) served
# over loopback (paired runs, alternating; prints the median and the spread of each ratio), then
# reports the peak resident memory of a 1 GiB download (LARGE_MIB) above the process's baseline. Our
# download is on the disk when it ends (fsync) and curl's is not, so more figures put the two side by
# side where it matters:
#  - `curl -o` followed by `sync FILE`: when loopback is faster than the disk, no durable download can
#    end before the disk has the bytes, and this is the bound it can reach;
#  - both again with the server paced at PACED_MIB per second (default 200, a fast real network and
#    below this kind of disk's write rate): the write-back runs while the bytes arrive, so the flush
#    at the end has little left and the durable download should end with curl.
#  - the disk's floor: dd conv=fsync of the same bytes from the page cache.
# Files live under TMPDIR (default /tmp) and are deleted afterwards.
#   BUILD_DIR=path/to/build [RUNS=5] [PACED_MIB=200] [SIZE_MIB=512] [LARGE_MIB=1024] bench/download_vs_curl.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
bench=$build/bin/bench_download
[ -x "$bench" ] || cmake --build "$build" --target bench_download >/dev/null
runs=${RUNS:-5}
paced_mib=${PACED_MIB:-200}
size_mib=${SIZE_MIB:-512}
large_mib=${LARGE_MIB:-1024}

work=$(mktemp -d -t vk-download-bench.XXXXXX)
server_pid=""
paced_pid=""
cleanup() {
    for pid in $server_pid $paced_pid; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/serve" "$work/out"
head -c "${size_mib}M" /dev/urandom >"$work/serve/file.bin"
head -c "${large_mib}M" /dev/urandom >"$work/serve/large.bin"

# The files come from nginx when it is installed (scripts/setup installs nginx-light), a second one
# paced by its limit_rate; else from a python server that hands the file to the kernel (sendfile) and
# paces "?paced" requests 1 MiB at a time. Either way the clients are what is timed.
server=nginx
paced_pid=""
"$root/bench/nginx_serve.sh" "$work/serve" "$work/nginx" >"$work/port" 2>/dev/null &
server_pid=$!
"$root/bench/nginx_serve.sh" "$work/serve" "$work/nginx-paced" "${paced_mib}m" >"$work/paced-port" 2>/dev/null &
paced_pid=$!
for _ in $(seq 50); do [ -s "$work/port" ] && [ -s "$work/paced-port" ] && break; sleep 0.1; done
if kill -0 "$server_pid" 2>/dev/null && kill -0 "$paced_pid" 2>/dev/null; then
    url="http://127.0.0.1:$(cat "$work/port")"
    paced_url="http://127.0.0.1:$(cat "$work/paced-port")/file.bin"
else
    server="python3 (nginx is not installed: the server's own cost hides part of ours)"
    kill "$server_pid" "$paced_pid" 2>/dev/null || true
    paced_pid=""
    rm -f "$work/port"
    python3 - "$work/serve" "$work/port" "$paced_mib" <<'PY' &
import functools, http.server, os, sys, time
rate = float(sys.argv[3]) * (1 << 20)
class Handler(http.server.SimpleHTTPRequestHandler):
    def copyfile(self, source, outputfile):
        outputfile.flush()
        if "?paced" not in self.path:
            self.connection.sendfile(source)
            return
        start, sent, step = time.monotonic(), 0, 1 << 20
        size = os.fstat(source.fileno()).st_size
        while sent < size:
            ahead = start + sent / rate - time.monotonic()
            if ahead > 0:
                time.sleep(ahead)
            sent += self.connection.sendfile(source, sent, min(step, size - sent))
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=sys.argv[1]))
with open(sys.argv[2] + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(sys.argv[2] + ".tmp", sys.argv[2])
server.serve_forever()
PY
    server_pid=$!
    for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
    url="http://127.0.0.1:$(cat "$work/port")"
    paced_url="$url/file.bin?paced"
fi

# Seconds a command takes, timed from outside, process start included; its output is dropped. A failed
# command ends the script: a download that did not happen has no time to report.
elapsed() {
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null || { echo "failed: $*" >&2; return 1; }
    end=$(date +%s.%N)
    awk "BEGIN { printf \"%.6f\n\", $end - $start }"
}
curl_and_sync() { curl -s -o "$work/out/curl.bin" "$1" && sync "$work/out/curl.bin"; }
# Ours must be the served file; both outputs go before the next run, outside the timing, and so does
# what curl left unwritten: each run starts with the disk idle, not writing back the run before.
check_and_clean() {
    if [ -e "$work/out/ours.bin" ]; then
        cmp -s "$work/serve/file.bin" "$work/out/ours.bin" || { echo "download differs from the served file" >&2; exit 1; }
    fi
    sync "$work/out/"*.bin 2>/dev/null || true
    rm -f "$work/out/ours.bin" "$work/out/curl.bin" "$work/out/dd.bin"
}
# The disk's floor: the same bytes from the page cache to a file, flushed before dd ends.
disk_floor() { dd if="$work/serve/file.bin" of="$work/out/dd.bin" bs=1M conv=fsync status=none; }
ours=() theirs=() durable=() floor=() paced_ours=() paced_theirs=()
for _ in $(seq "$runs"); do
    ours+=("$(elapsed "$bench" "$url/file.bin" "$work/out/ours.bin")")
    check_and_clean
    theirs+=("$(elapsed curl -s -o "$work/out/curl.bin" "$url/file.bin")")
    check_and_clean
    durable+=("$(elapsed curl_and_sync "$url/file.bin")")
    check_and_clean
    floor+=("$(elapsed disk_floor)")
    check_and_clean
done
for _ in $(seq "$runs"); do
    paced_ours+=("$(elapsed "$bench" "$paced_url" "$work/out/ours.bin")")
    check_and_clean
    paced_theirs+=("$(elapsed curl -s -o "$work/out/curl.bin" "$paced_url")")
    check_and_clean
done
echo "server: $server; $(nproc) cores; median of $runs paired runs (ours beside each yardstick), spread of the ratios"
python3 - "$paced_mib" "$size_mib" "${ours[*]}" "${theirs[*]}" "${durable[*]}" "${floor[*]}" "${paced_ours[*]}" "${paced_theirs[*]}" <<'PY'
import statistics, sys
paced = float(sys.argv[1])
mib = int(sys.argv[2])
ours, curl, durable, floor, paced_ours, paced_curl = ([float(x) for x in a.split()] for a in sys.argv[3:])
def pairs(a, b):
    ratios = sorted(x / y for x, y in zip(a, b))
    return f"{statistics.median(ratios):.3f} (spread {ratios[0]:.3f}-{ratios[-1]:.3f})"
med = statistics.median
print(f"{mib} MiB over loopback: downloadUrlToFile {med(ours):.3f} s ({mib/med(ours):.0f} MiB/s, flushed); "
      f"the disk's floor (dd conv=fsync of the same bytes from the page cache) {med(floor):.3f} s; "
      f"ratio {pairs(ours, floor)} (aim: at most 1.10)")
print(f"  curl -o {med(curl):.3f} s (not flushed): ratio {pairs(ours, curl)}; "
      f"curl -o + sync {med(durable):.3f} s: ratio {pairs(ours, durable)}")
print(f"{mib} MiB paced at {paced:.0f} MiB/s: downloadUrlToFile {med(paced_ours):.3f} s (flushed), "
      f"curl -o {med(paced_curl):.3f} s (not flushed), ratio {pairs(paced_ours, paced_curl)} (aim: at most 1.02)")
PY

line=$("$bench" "$url/large.bin" "$work/out/big.bin")
rm -f "$work/out/big.bin"
baseline=$(sed -n 's/.*baseline_kib=\([0-9]*\).*/\1/p' <<<"$line")
peak=$(sed -n 's/.*peak_kib=\([0-9]*\).*/\1/p' <<<"$line")
echo "$large_mib MiB download: baseline RSS $((baseline / 1024)) MiB, peak RSS $((peak / 1024)) MiB, growth $(((peak - baseline) / 1024)) MiB ($((peak - baseline)) KiB)"
