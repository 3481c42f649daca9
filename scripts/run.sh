#!/usr/bin/env bash
# Installs the dependencies, builds the operator program (only it and its
# libraries: the tests and benchmarks wait for scripts/test.sh) and starts it
# against the built-in simulated stand.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
bash scripts/install-deps.sh
build_dir="$(bash scripts/build.sh kelvo | tail -n 1)"
exec "$build_dir/src/ui/kelvo" --demo "$@"
