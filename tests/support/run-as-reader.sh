#!/usr/bin/env bash
# Runs a test program as an account that, unlike root, cannot read every
# file: kelvo-test-reader, made here when missing. Without root it simply runs
# the program as the current account.
#   run-as-reader.sh PROGRAM [ARGUMENTS...]
set -euo pipefail
program="$1"
shift
# A filter that selects no test would pass having tested nothing.
if ! "$program" --gtest_list_tests "$@" 2>/dev/null | grep -q '^  '; then
  echo "run-as-reader: FAILED: no test of $(basename "$program") matches: $*" >&2
  exit 1
fi
if [ "$(id -u)" != 0 ]; then
  exec "$program" "$@"
fi
user=kelvo-test-reader
if ! id -u "$user" >/dev/null 2>&1; then
  # Test programs run side by side; one of them makes the account.
  flock /tmp/kelvo-test-reader.lock bash -c \
    "id -u $user >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin $user"
fi
# The build folder may sit where the account cannot go: run a copy.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
chmod 0755 "$work"
cp "$program" "$work/"
cd "$work"
setpriv --reuid="$user" --regid="$user" --clear-groups --reset-env \
  env HOME="$work" TMPDIR=/tmp "$work/$(basename "$program")" "$@"
