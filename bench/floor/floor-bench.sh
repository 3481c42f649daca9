#!/usr/bin/env bash
# kelvo-floor under a factory's load: a throwaway PostgreSQL server with
# 1 000 000 records (62 days, 50 stands) and 50 stand rows, kelvo-floor on a
# free loopback port; then the API's answer times (bench_floor_api) and, in
# Debian's chromium, the page's first full paint, the delay from a stand's
# change to its tile and what a hundred open pages cost the server.
#   bash bench/floor/floor-bench.sh [BUILD_DIR]
# Needs the build's kelvo-floor, floor_fixture, bench_floor_api and the
# browser tests' node packages (ctest -R floor_browser_npm_ci installs them).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
export NODE_PATH="$build/tests/floor/node/node_modules"
[ -d "$NODE_PATH/playwright-core" ] || (cd "$build" && ctest -R floor_browser_npm_ci >/dev/null)

eval "$(bash "$here/scripts/pg-server.sh" start)"
floor_pid=""
cleanup() {
  [ -n "$floor_pid" ] && kill "$floor_pid" 2>/dev/null && wait "$floor_pid" 2>/dev/null || true
  bash "$here/scripts/pg-server.sh" remove "$PG_DIR" >/dev/null 2>&1 || true
}
trap cleanup EXIT
url="${PG_URL%/*}/floor_bench"
psql "$PG_URL" -qX -c "CREATE DATABASE floor_bench"
"$build/tests/floor/floor_fixture" schema "$url"

start=$(date +%s)
psql "$url" -qX -v ON_ERROR_STOP=1 <<'SQL'
INSERT INTO kit_records (id, time, kind, result, state, failures, imei, kit, label, duration_s,
                         stand, stand_version, copy, host, current_ma, current0_ma)
SELECT gen_random_uuid(), now() - i * interval '5356 milliseconds',
       CASE WHEN i % 9 = 8 THEN 'program' ELSE 'test' END,
       CASE WHEN i % 5 = 0 THEN 'failed' ELSE 'passed' END,
       CASE WHEN i % 5 = 0 THEN 26 ELSE 31 END,
       CASE WHEN i % 5 = 0 THEN (ARRAY['E1 E6', 'E6', 'Большой ток', 'E7', 'E2 E3 E4', 'E9'])[1 + (i / 5) % 6] ELSE '' END,
       '35847613' || lpad((CASE WHEN i % 500 = 1 THEN i - 1 ELSE i END)::text, 7, '0'),
       (100000 + i)::text, 'printed', 31.5, 1 + i % 50, 'v2.15', 0, 'line-pc' || (1 + i % 50), 120, 4
FROM generate_series(0, 999999) AS i;
INSERT INTO stand_status
SELECT 'line-pc' || s, 0, s, '1.0.0', 'v2.15', 'ok', 3, 'Тестирование', 2, 'Проверка GSM', 120.5, 3.5,
       '358476130000000', 1001, 100, 7, 'test.hex', 4096, CASE WHEN s = 7 THEN 'FFFF' ELSE '1A2B' END,
       'main.hex', 65536, 'C0DE', 'boot.hex', 2048, 'B007', now()
FROM generate_series(1, 50) AS s;
ANALYZE;
SQL
echo "1 000 000 records and 50 stands written in $(( $(date +%s) - start )) s"

"$build/src/floor/kelvo-floor" --url "$url" --listen 127.0.0.1:0 >"$PG_DIR/floor.out" 2>"$PG_DIR/floor.err" &
floor_pid=$!
for _ in $(seq 100); do grep -q serving "$PG_DIR/floor.out" && break; sleep 0.1; done
base="$(grep -o 'http://127.0.0.1:[0-9]*' "$PG_DIR/floor.out")"
# Keep the stands online while the API is timed.
psql "$url" -qX -c "UPDATE stand_status SET updated_at = now()"

shift_range="since=$(date -d '12 hours ago' +%Y-%m-%dT%H:%M)&until=$(date +%Y-%m-%dT%H:%M)"
month="since=$(date -d '31 days ago' +%Y-%m-%dT%H:%M)&until=$(date +%Y-%m-%dT%H:%M)"
"$build/bench/floor/bench_floor_api" --base "$base" --imei 358476130000000 --shift "$shift_range" --month "$month"
psql "$url" -qX -c "UPDATE stand_status SET updated_at = now()"
(while sleep 5; do psql "$url" -qX -c "UPDATE stand_status SET updated_at = now()" >/dev/null; done) &
beat=$!
FLOOR_BENCH_ONLY="${FLOOR_BENCH_ONLY:-paint,delay}" node "$here/bench/floor/floor.bench.js" "$base" "$url" "$floor_pid"
kill "$beat"
FLOOR_BENCH_ONLY=pages node "$here/bench/floor/floor.bench.js" "$base" "$url" "$floor_pid"
