#!/usr/bin/env bash
# Installs the dependencies, builds and runs every test.
#   scripts/test.sh              normal build in ./build
#   SANITIZE=1 scripts/test.sh   AddressSanitizer + UndefinedBehaviorSanitizer build in ./build-asan
# Arguments go to ctest (a filter such as -R MainWindow). A full run also
# fuzzes briefly and, from the normal build, tries the Debian package
# (scripts/test-package.sh, in a throwaway root that leaves an installed
# package and /var/lib/Kelvo alone) and soaks the window for a minute.
# Every step that cannot do its job fails the run and says why; the last line
# says what ran.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
bash scripts/install-deps.sh
# A full run fuzzes at its end: without clang it would fail only after every
# test, so it fails at once.
if [ $# -eq 0 ] && ! command -v clang++ >/dev/null; then
  echo "test.sh: FAILED: clang++ is not installed (bash scripts/install-deps.sh): the fuzz targets cannot be built" >&2
  exit 1
fi
# A failed build stops here (as an assignment of its own, its status counts).
build_dir="$(bash scripts/build.sh | tail -n 1)"
build_dir="$(cd "$build_dir" && pwd)"
bash scripts/start-cups.sh
# A throwaway PostgreSQL server for the kit-record tests, removed at the end.
pg_env="$(bash scripts/pg-server.sh start)" ||
  { echo "test.sh: FAILED: the PostgreSQL server for the kit record tests did not start" >&2; exit 1; }
eval "$pg_env"
[ -n "${PG_URL:-}" ] || { echo "test.sh: FAILED: pg-server.sh gave no PG_URL" >&2; exit 1; }
# What ran, one line per step, for the summary at the end.
KELVO_TEST_SUMMARY="$(mktemp "${TMPDIR:-/tmp}/kelvo-test-summary.XXXXXX")"
chmod 644 "$KELVO_TEST_SUMMARY"
export KELVO_TEST_SUMMARY
trap 'bash "$here/scripts/pg-server.sh" remove "$PG_DIR" >/dev/null 2>&1 || true; rm -f "$KELVO_TEST_SUMMARY"' EXIT
export KELVO_TEST_PG_URL="$PG_URL"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
if [ "${SANITIZE:-0}" = "1" ]; then
  export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
  export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
fi
ctest_log="$build_dir/Testing/test-sh-ctest.log"
mkdir -p "$build_dir/Testing"
(cd "$build_dir" && ctest --output-on-failure --no-tests=error -j "${JOBS:-$(nproc)}" "$@") | tee "$ctest_log"
ran="$(sed -n 's/.*tests passed, [0-9]* tests failed out of \([0-9]*\).*/\1/p' "$ctest_log" | tail -n 1)"
skipped="$(grep -c '\*\*\*Skipped' "$ctest_log" || true)"
echo "tests: ${ran:-?} ctest tests passed (${skipped} skipped)" >>"$KELVO_TEST_SUMMARY"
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
    soak_seconds="${KELVO_SOAK_SECONDS:-60}"
    nice -n 10 bash "$here/bench/soak/soak.sh" "$soak_seconds" "$build_dir"
    echo "soak: $soak_seconds s" >>"$KELVO_TEST_SUMMARY"
  else
    echo "package test and soak: not in a sanitizer build" >>"$KELVO_TEST_SUMMARY"
  fi
else
  echo "fuzz targets, package test and soak: not run (ctest arguments given: $*)" >>"$KELVO_TEST_SUMMARY"
fi
echo "test.sh: ran $(paste -sd ';' "$KELVO_TEST_SUMMARY" | sed 's/;/; /g')"
