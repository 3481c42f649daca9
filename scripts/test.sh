#!/usr/bin/env bash
# Installs the dependencies, builds and runs every test.
#   scripts/test.sh              normal build in ./build
#   SANITIZE=1 scripts/test.sh   AddressSanitizer + UndefinedBehaviorSanitizer build in ./build-asan
# Arguments go to ctest (a filter such as -R MainWindow). A full run also
# fuzzes briefly and, from the normal build, tries the Debian package
# (scripts/test-package.sh).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
bash scripts/install-deps.sh
# A failed build stops here (as an assignment of its own, its status counts).
build_dir="$(bash scripts/build.sh | tail -n 1)"
build_dir="$(cd "$build_dir" && pwd)"
bash scripts/start-cups.sh
# A throwaway PostgreSQL server for the kit-record tests, removed at the end.
pg_env="$(bash scripts/pg-server.sh start)"
eval "$pg_env"
trap 'bash "$here/scripts/pg-server.sh" remove "$PG_DIR" >/dev/null 2>&1 || true' EXIT
export KELVO_TEST_PG_URL="$PG_URL"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
if [ "${SANITIZE:-0}" = "1" ]; then
  export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
  export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
fi
(cd "$build_dir" && ctest --output-on-failure --no-tests=error -j "${JOBS:-$(nproc)}" "$@")
if [ $# -eq 0 ]; then
  # The fuzz targets keep building and running: a few seconds each on their
  # seed corpora, in a full run only (not when a test filter is given).
  bash "$here/scripts/fuzz.sh"
  # The Debian package, from the normal build only.
  if [ "${SANITIZE:-0}" != "1" ]; then bash "$here/scripts/test-package.sh" "$build_dir"; fi
  # A minute of the real window on a line full of faults: every test cycle
  # counted once. Not in sanitizer builds: the window's libraries keep memory
  # to the end, which the leak check would report.
  if [ "${SANITIZE:-0}" != "1" ]; then
    nice -n 10 bash "$here/bench/soak/soak.sh" "${KELVO_SOAK_SECONDS:-60}" "$build_dir"
  fi
fi
