# What the two batch benchmarks share, sourced by both: a scratch folder removed on exit, the loopback
# bench service, and the same files fetched by aria2c for comparison.

# Makes the scratch folder $work (from a mktemp template, under TMPDIR or /tmp); it and the service go
# when the script ends. The programs keep their settings there too: a benchmark's thread count or
# window must not become the user's, nor the user's proxy reach the benchmark.
make_work_folder() {
    work=$(mktemp -d -t "$1")
    export XDG_CONFIG_HOME=$work/config
    service_pid=""
    trap 'kill_service; rm -rf "$work"' EXIT
}

kill_service() {
    [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null || true
}

# Starts velmora_bench_service with the given arguments and sets $site to its host:port. The service
# lives until its standard input (held open on descriptor 3) closes; it prints its host:port first.
start_service() {
    mkfifo "$work/in"
    "$build/bin/velmora_bench_service" "$@" <"$work/in" >"$work/site" &
    service_pid=$!
    exec 3>"$work/in"
    for _ in $(seq 100); do [ -s "$work/site" ] && break; sleep 0.05; done
    site=$(head -n1 "$work/site")
}

stop_service() {
    exec 3>&-
}

# Seconds aria2c -j THREADS takes for the SONGS audio files of the service; empty without aria2c.
aria_seconds() {
    command -v aria2c >/dev/null || return 0
    local n start
    for n in $(seq "$songs"); do echo "http://$site/audio/$n.flac"; done >"$work/urls"
    start=$(date +%s.%N)
    aria2c -q -j "$threads" -x 1 --allow-overwrite=true -i "$work/urls" -d "$work/aria" >/dev/null
    awk "BEGIN{printf \"%.2f\", $(date +%s.%N) - $start}"
}

# The aria2c line: its time alone and with the pauses the workers take and aria2c does not (each
# worker holds its slot 200 ms after its transfer: one pause per wave of THREADS songs).
print_aria() {
    local aria=$1 waves=$(((songs + threads - 1) / threads))
    [ -n "$aria" ] || return 0
    echo "aria2c -j $threads, same files: $aria s; with the workers' pauses: $(awk "BEGIN{printf \"%.2f\", $aria + $waves * 0.2}") s"
}
