#!/usr/bin/env bash
# Every C++ source is as .clang-format lays it out: a moved file whose
# includes were left out of order, or code typed by hand, fails here rather
# than in the next reviewer's diff.
#   FormatCheck.sh SOURCE_DIR
set -uo pipefail
root="${1:?usage: FormatCheck.sh SOURCE_DIR}"
if ! command -v clang-format >/dev/null; then
  [ "${CI:-}" = true ] && { echo "clang-format is not installed (bash scripts/install-deps.sh)" >&2; exit 1; }
  echo "clang-format is not installed: not checked" >&2
  exit 77
fi
cd "$root"
mapfile -t files < <(find src sim tools tests bench fuzz -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
[ "${#files[@]}" -gt 0 ] || { echo "no sources found under $root" >&2; exit 1; }
unformatted=$(clang-format --dry-run "${files[@]}" 2>&1 | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' | sort -u)
if [ -n "$unformatted" ]; then
  echo "not formatted (clang-format -i FILE):"
  echo "$unformatted"
  exit 1
fi
echo "${#files[@]} sources formatted"
