#!/usr/bin/env bash
# Configures and builds Kelvo: everything, or only the targets named as
# arguments (scripts/build.sh kelvo). BUILD_DIR (default build, or build-asan
# with SANITIZE=1) and BUILD_TYPE may be set in the environment.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
if [ "${SANITIZE:-0}" = "1" ]; then
  BUILD_DIR="${BUILD_DIR:-build-asan}"
  extra=(-DKELVO_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
else
  BUILD_DIR="${BUILD_DIR:-build}"
  extra=(-DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}")
fi
generator=()
if command -v ninja >/dev/null && [ ! -f "$BUILD_DIR/Makefile" ]; then generator=(-G Ninja); fi
# A compiler cache, when the machine has one, makes rebuilds in other trees cheap.
if command -v ccache >/dev/null; then extra+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B "$BUILD_DIR" "${generator[@]}" "${extra[@]}" >&2
targets=()
if [ $# -gt 0 ]; then targets=(--target "$@"); fi
cmake --build "$BUILD_DIR" -j "${JOBS:-$(nproc)}" "${targets[@]}" >&2
echo "$BUILD_DIR"
