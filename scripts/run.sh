#!/usr/bin/env bash
# Installs the dependencies, builds and starts Kelvo's front end.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
bash scripts/install-deps.sh
build_dir="$(bash scripts/build.sh | tail -n 1)"
if [ -x "$build_dir/src/ui/kelvo" ]; then
  exec "$build_dir/src/ui/kelvo" --demo "$@"
else
  exec "$build_dir/tools/kelvo-cli" "${@:---help}"
fi
