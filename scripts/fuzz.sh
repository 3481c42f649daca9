#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer + UndefinedBehavior-
# Sanitizer) in ./build-fuzz and runs them on their seed corpora.
#   scripts/fuzz.sh                       every target for FUZZ_SECONDS (default 5) each
#   scripts/fuzz.sh TARGET SECONDS [ARGS] one target, e.g. fuzz_template 600; extra
#                                         arguments go to libFuzzer (-jobs=2, ...)
# The seeds in fuzz/corpus are only read: libFuzzer writes the inputs it finds
# into the first corpus folder it is given, which is a temporary folder removed
# at the end (or FUZZ_OUT/<name> when FUZZ_OUT names a folder to keep them in).
# A finding is written to build-fuzz/findings/ and ends the run with a failure.
# When KELVO_TEST_SUMMARY names a file, one line saying what ran is added to it.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
build_dir="${FUZZ_BUILD_DIR:-build-fuzz}"
targets=(fuzz_hex_image fuzz_stand_image fuzz_ini_file fuzz_report_list fuzz_prop_data fuzz_template)

# Without clang nothing can be fuzzed: that is a failure, not a pass.
if ! command -v clang++ >/dev/null; then
  echo "fuzz.sh: FAILED: clang++ is not installed (bash scripts/install-deps.sh): the fuzz targets cannot be built" >&2
  exit 1
fi
extra=()
if command -v ccache >/dev/null; then extra+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
generator=()
if command -v ninja >/dev/null && [ ! -f "$build_dir/Makefile" ]; then generator=(-G Ninja); fi
CC=clang CXX=clang++ cmake -S . -B "$build_dir" "${generator[@]}" "${extra[@]}" -DKELVO_FUZZ=ON \
  -DKELVO_BUILD_TESTS=OFF -DKELVO_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

# Only the fuzz targets: each compiles the few sources it reads with.
if [ $# -ge 1 ]; then targets=("$1"); fi
cmake --build "$build_dir" -j "${JOBS:-$(nproc)}" --target "${targets[@]}" >&2

seconds="${2:-${FUZZ_SECONDS:-5}}"
libfuzzer_args=("${@:3}")
build_dir="$(cd "$build_dir" && pwd)"
mkdir -p "$build_dir/findings"
# The fuzzers run in a scratch folder, so that the logs of -jobs=N land there
# and not in the repository.
work="$(mktemp -d "${TMPDIR:-/tmp}/kelvo-fuzz.XXXXXX")"
trap 'rm -rf "$work"' EXIT
for target in "${targets[@]}"; do
  name="${target#fuzz_}"
  name="${name//_/-}"
  seeds="$here/fuzz/corpus/$name"
  found="$work/corpus/$name"
  if [ -n "${FUZZ_OUT:-}" ]; then found="$(mkdir -p "$FUZZ_OUT" && cd "$FUZZ_OUT" && pwd)/$name"; fi
  mkdir -p "$found"
  dict=()
  if [ -f "fuzz/$name.dict" ]; then dict=(-dict="$here/fuzz/$name.dict"); fi
  echo "fuzz.sh: $target for $seconds s on $seeds" >&2
  (cd "$work" && "$build_dir/fuzz/$target" -max_total_time="$seconds" -timeout=25 -print_final_stats=1 \
    -artifact_prefix="$build_dir/findings/$name-" "${dict[@]}" "${libfuzzer_args[@]}" "$found" "$seeds")
done
if [ -n "${KELVO_TEST_SUMMARY:-}" ]; then
  echo "fuzz: ${#targets[@]} targets, $seconds s each" >>"$KELVO_TEST_SUMMARY"
fi
