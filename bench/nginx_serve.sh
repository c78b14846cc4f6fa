#!/usr/bin/env bash
# Serves a folder on the loopback with nginx, as a fast server does: the benchmarks measure our own cost
# against it, which a slow server (python's http.server) would hide. Prints the port, then keeps nginx
# in the foreground until it is sent SIGTERM (or SIGQUIT).
# Usage: bench/nginx_serve.sh FOLDER WORK_FOLDER [RATE]   RATE: nginx's limit_rate (e.g. 200m), or none
# Exits 3 when nginx is not installed (scripts/setup installs nginx-light).
set -euo pipefail
serve=$(cd "$1" && pwd)
work=$(mkdir -p "$2" && cd "$2" && pwd)
rate=${3:-}
nginx=$(command -v nginx || echo /usr/sbin/nginx)
[ -x "$nginx" ] || exit 3
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p "$work/temp"
# One worker, in the foreground, everything it writes kept in the work folder; sendfile as served.
cat >"$work/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/error.log warn;
$( [ "$(id -u)" -eq 0 ] && echo "user root;" )
events { worker_connections 256; }
http {
    access_log off;
    client_body_temp_path $work/temp/body;
    proxy_temp_path $work/temp/proxy;
    fastcgi_temp_path $work/temp/fastcgi;
    uwsgi_temp_path $work/temp/uwsgi;
    scgi_temp_path $work/temp/scgi;
    sendfile on;
    tcp_nopush on;
    default_type application/octet-stream;
    server {
        listen 127.0.0.1:$port;
        root $serve;
        $( [ -n "$rate" ] && echo "limit_rate $rate;" )
    }
}
CONF
echo "$port"
exec "$nginx" -p "$work" -c "$work/nginx.conf" 2>>"$work/error.log"
