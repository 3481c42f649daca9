#!/usr/bin/env bash
# A throwaway PostgreSQL server of Debian's postgresql package, for the tests
# and benchmarks: a folder of its own under /tmp, a free port on 127.0.0.1,
# the role "kelvo" with trust authentication and a database "kelvo". The
# server never runs as root: as root the script runs it as the package's
# "postgres" account.
#
#   pg-server.sh start [DIR]   starts the server of DIR (a new folder when none
#                              is given; the same port again after a stop) and
#                              prints PG_DIR=<folder> and PG_URL=<libpq URI>
#   pg-server.sh stop DIR      stops it (fast shutdown)
#   pg-server.sh remove DIR    stops it and removes the folder
set -euo pipefail

bin="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)"
if [ -z "$bin" ] || [ ! -x "$bin/pg_ctl" ]; then
  echo "pg-server: PostgreSQL is not installed (bash scripts/install-deps.sh)" >&2
  exit 1
fi

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

port_free() {
  ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

start_on() {
  local dir="$1" port="$2"
  as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
    -o "-p $port -c listen_addresses=127.0.0.1 -c unix_socket_directories=$dir" start >/dev/null
}

cmd_start() {
  local dir="${1:-}"
  if [ -z "$dir" ]; then
    dir="$(mktemp -d /tmp/kelvo-pg.XXXXXX)"
  fi
  mkdir -p "$dir"
  chmod 0755 "$dir"
  if [ "$(id -u)" -eq 0 ]; then chown postgres: "$dir"; fi
  if [ ! -f "$dir/data/PG_VERSION" ]; then
    as_owner "$bin/initdb" -D "$dir/data" -U kelvo -A trust -E UTF8 --no-locale --no-sync >"$dir/initdb.log" 2>&1 ||
      { cat "$dir/initdb.log" >&2; exit 1; }
  fi
  if [ -f "$dir/port" ]; then
    local port
    port="$(cat "$dir/port")"
    start_on "$dir" "$port" || { tail -n 20 "$dir/server.log" >&2; exit 1; }
  else
    local port="" tries=0
    while :; do
      tries=$((tries + 1))
      [ "$tries" -le 40 ] || { echo "pg-server: no free port found" >&2; tail -n 20 "$dir/server.log" >&2; exit 1; }
      port=$((20000 + RANDOM % 40000))
      port_free "$port" || continue
      # Another program may take the port between the look and the start.
      start_on "$dir" "$port" && break
    done
    echo "$port" | as_owner tee "$dir/port" >/dev/null
    as_owner "$bin/createdb" -h 127.0.0.1 -p "$port" -U kelvo kelvo
  fi
  echo "PG_DIR=$dir"
  echo "PG_URL=postgresql://kelvo@127.0.0.1:$(cat "$dir/port")/kelvo"
}

cmd_stop() {
  local dir="$1"
  if [ -f "$dir/data/postmaster.pid" ]; then
    as_owner "$bin/pg_ctl" -D "$dir/data" -m fast -w -t 60 stop >/dev/null
  fi
}

case "${1:-}" in
  start) cmd_start "${2:-}" ;;
  stop) [ -n "${2:-}" ] || { echo "usage: pg-server.sh stop DIR" >&2; exit 2; }; cmd_stop "$2" ;;
  remove)
    [ -n "${2:-}" ] || { echo "usage: pg-server.sh remove DIR" >&2; exit 2; }
    cmd_stop "$2" || true
    case "$2" in /tmp/kelvo-pg.*) rm -rf "$2" ;; *) echo "pg-server: left $2 in place" >&2 ;; esac
    ;;
  *) echo "usage: pg-server.sh start [DIR] | stop DIR | remove DIR" >&2; exit 2 ;;
esac
