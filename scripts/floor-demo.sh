#!/usr/bin/env bash
# The floor view of a line of four simulated stands, all on this PC: a
# throwaway PostgreSQL server set up as the README's "For a factory" says
# (a writing role for the stands, a read-only one for the floor view), four
# stand simulators running their test cycle, each with another rate of link
# faults, the fourth storing another test firmware so that the page shows
# firmware drift; a kelvo window (offscreen) for each, as copies 0 to 3 of one
# data folder; and kelvo-floor. Prints the page's address; Ctrl+C ends it all
# and removes the server and the folder.
#
#   bash scripts/floor-demo.sh [BUILD_DIR]
#
# KELVO_FLOOR_LISTEN sets kelvo-floor's address (default 127.0.0.1:8080);
# KELVO_FLOOR_DEMO_STANDS_ONLY=1 runs everything but kelvo-floor and prints
# the database's URLs instead (for a kelvo-floor started by hand).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build}"
kelvo="$build/src/ui/kelvo"
sim="$build/sim/kelvo-stand-sim"
cli="$build/tools/kelvo-cli"
floor="$build/src/floor/kelvo-floor"
listen="${KELVO_FLOOR_LISTEN:-127.0.0.1:8080}"
standsOnly="${KELVO_FLOOR_DEMO_STANDS_ONLY:-0}"

programs=("$kelvo" "$sim" "$cli")
[ "$standsOnly" = 1 ] || programs+=("$floor")
for program in "${programs[@]}"; do
  [ -x "$program" ] || {
    echo "floor-demo: $program is missing (bash scripts/build.sh kelvo kelvo-stand-sim kelvo-cli kelvo-floor)" >&2
    exit 1
  }
done
command -v psql >/dev/null || { echo "floor-demo: psql is missing (bash scripts/install-deps.sh)" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/kelvo-floor-demo-XXXXXX")"
pgDir=""
pids=()
cleanup() {
  trap - EXIT INT TERM HUP
  local pid
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  # The windows save their settings and close; anything left after 20 s goes.
  for _ in $(seq 200); do
    local alive=0
    for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && alive=1; done
    [ "$alive" = 0 ] && break
    sleep 0.1
  done
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  # Whatever else this script's process group still holds.
  if [ "$(ps -o pgid= -p $$ | tr -d ' ')" = "$$" ]; then
    trap '' TERM
    kill -TERM -- "-$$" 2>/dev/null || true
  fi
  wait 2>/dev/null || true
  if [ -n "$pgDir" ]; then bash "$here/scripts/pg-server.sh" remove "$pgDir" >/dev/null 2>&1 || true; fi
  rm -rf "$work"
  echo "floor-demo: ended" >&2
}
trap cleanup EXIT
# Ctrl+C reaches the programs too; the loop at the end sees it and ends calmly.
interrupted=0
trap 'interrupted=1' INT TERM HUP

# The server, its database and the two roles.
server="$(bash "$here/scripts/pg-server.sh" start)"
pgDir="$(sed -n 's/^PG_DIR=//p' <<<"$server")"
adminUrl="$(sed -n 's/^PG_URL=//p' <<<"$server")"
base="${adminUrl%/*}"
base="${base/kelvo@/}"
psql -q -X -v ON_ERROR_STOP=1 "$adminUrl" >/dev/null <<'SQL'
CREATE ROLE kelvo_stand LOGIN PASSWORD 'demo-stand';
CREATE ROLE kelvo_floor LOGIN PASSWORD 'demo-floor';
CREATE DATABASE kelvo_line OWNER kelvo_stand;
\connect kelvo_line
REVOKE ALL ON DATABASE kelvo_line FROM PUBLIC;
GRANT CONNECT ON DATABASE kelvo_line TO kelvo_floor;
GRANT USAGE ON SCHEMA public TO kelvo_floor;
ALTER DEFAULT PRIVILEGES FOR ROLE kelvo_stand IN SCHEMA public GRANT SELECT ON TABLES TO kelvo_floor;
GRANT SELECT ON ALL TABLES IN SCHEMA public TO kelvo_floor;
ALTER ROLE kelvo_floor SET default_transaction_read_only = on;
SQL
standUrl="${base/:\/\//://kelvo_stand@}/kelvo_line"
floorUrl="${base/:\/\//://kelvo_floor@}/kelvo_line"

# One Intel HEX record: type, address, data bytes.
hex_record() {
  local type=$1 address=$2 line b
  shift 2
  local sum=$(($# + (address >> 8) + (address & 255) + type))
  line="$(printf ':%02X%04X%02X' $# "$address" "$type")"
  for b in "$@"; do
    line+="$(printf '%02X' "$b")"
    sum=$((sum + b))
  done
  printf '%s%02X\r\n' "$line" $(((256 - sum % 256) % 256))
}
# A small test firmware unlike the stand's own: dsPIC33 words (the fourth
# byte of each is 0) and two configuration words.
make_test_firmware() { # file
  local offset i bytes
  {
    hex_record 4 0 0 0
    for ((offset = 0; offset < 3072; offset += 16)); do
      bytes=()
      for ((i = offset; i < offset + 16; i++)); do
        if ((i % 4 == 3)); then bytes+=(0); else bytes+=($(((i * 13 + i / 256 + 5) % 256))); fi
      done
      hex_record 0 "$offset" "${bytes[@]}"
    done
    hex_record 4 0 1 240
    hex_record 0 8 207 0 0 0
    hex_record 0 12 129 0 0 0
    printf ':00000001FF\r\n'
  } >"$1"
}

# Four stands: link faults from none to frequent; the fourth stores another
# test firmware.
faultRates=(0 0.005 0.02 0.05)
data="$work/data"
mkdir -p "$data"
for n in 0 1 2 3; do
  [ "$interrupted" = 0 ] || exit 0
  mkfifo "$work/sim$n.in"
  "$sim" --port 0 --scenario cycle --time-scale 2 --seed "$((1000 + n))" --stand-number "$((n + 1))" \
    <"$work/sim$n.in" >"$work/sim$n.out" 2>"$work/sim$n.err" &
  pids+=($!)
  # The console stays open as long as the script holds the fifo.
  eval "exec {fd$n}>\"$work/sim$n.in\""
  for _ in $(seq 200); do
    [ -s "$work/sim$n.out" ] && break
    sleep 0.05
  done
  port="$(head -n 1 "$work/sim$n.out")"
  [ -n "$port" ] || { echo "floor-demo: stand $((n + 1)) did not start" >&2; cat "$work/sim$n.err" >&2; exit 1; }
  fd="fd$n"
  rate="${faultRates[$n]}"
  if [ "$n" = 3 ]; then
    make_test_firmware "$work/kit_test_v4.hex"
    "$cli" --tcp "127.0.0.1:$port" --timeout 1000 --data-dir "$work/cli" write test "$work/kit_test_v4.hex" \
      >"$work/cli.out" 2>&1 || { echo "floor-demo: the test firmware was not stored" >&2; cat "$work/cli.out" >&2; exit 1; }
  fi
  if [ "$rate" != 0 ]; then
    for kind in noreply badcs short; do echo "fault $kind all rate $rate" >&"${!fd}"; done
  fi
  # Settings of copy n (Windows-1251, CR LF): the stand, its records server,
  # automatic printing of an empty print list so that kit numbers advance.
  if [ "$n" = 0 ]; then ini="$data/Kelvo.ini"; else ini="$data/Kelvo$n.ini"; fi
  printf '%s\r\n' "[SETUP]" "UseTcp=1" "TcpAdr=127.0.0.1" "TcpPort=$port" "TimeOut=1000" "AutoPrint=1" \
    "NComp=$(((n + 1) * 1000))" "[RECORDS]" "Url=$standUrl" >"$ini"
  # Copies take their numbers in the order they start: one at a time.
  QT_QPA_PLATFORM=offscreen "$kelvo" --data-dir "$data" >"$work/kelvo$n.out" 2>&1 &
  pids+=($!)
  for _ in $(seq 300); do
    [ -f "$data/instance-$n.lock" ] && ! flock -n "$data/instance-$n.lock" true 2>/dev/null && break
    sleep 0.1
  done
done

[ "$interrupted" = 0 ] || exit 0
if [ "$standsOnly" = 1 ]; then
  echo "floor-demo: four stands write to $standUrl"
  echo "floor-demo: the floor view's read-only URL: $floorUrl"
else
  "$floor" --url "$floorUrl" --listen "$listen" >"$work/floor.out" 2>&1 &
  floorPid=$!
  pids+=($floorPid)
  host="${listen%:*}"
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/$host/${listen##*:}") 2>/dev/null && break
    kill -0 "$floorPid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$floorPid" 2>/dev/null || { echo "floor-demo: kelvo-floor ended:" >&2; cat "$work/floor.out" >&2; exit 1; }
  echo "floor-demo: the line's floor view: http://$listen/"
fi
echo "floor-demo: Ctrl+C ends the demo"
pause() { # seconds; in the background, so that a signal's trap runs at once
  sleep "$1" &
  wait $! || true
}
while [ "$interrupted" = 0 ]; do
  pause 1
  for pid in "${pids[@]}"; do
    kill -0 "$pid" 2>/dev/null && continue
    # A program that Ctrl+C ended before this script saw it.
    pause 0.5
    [ "$interrupted" = 1 ] && break 2
    echo "floor-demo: process $pid ended by itself" >&2
    exit 1
  done
done
