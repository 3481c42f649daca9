#!/usr/bin/env bash
# bash completion of kelvo-cli, driven as bash drives it: the completion
# function fills COMPREPLY for a command line with the cursor at its end.
#   CompletionTest.sh KELVO_CLI COMPLETION_FILE
# Exit status 77 (skipped) when bash-completion is not installed.
set -uo pipefail
cli=$1
completion=$2
framework=/usr/share/bash-completion/bash_completion
if [ ! -f "$framework" ]; then
  echo "bash-completion is not installed"
  exit 77
fi
# shellcheck disable=SC1090
source "$framework"
# shellcheck disable=SC1090
source "$completion"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
touch "$work/test.hex" "$work/main.hex" "$work/notes.txt"
mkdir "$work/images"

# The sorted completions of a line, on one line.
complete_line() {
  local line=$1
  COMP_LINE=$line
  COMP_POINT=${#line}
  read -ra COMP_WORDS <<<"$line"
  if [[ $line == *" " ]]; then COMP_WORDS+=(""); fi
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _kelvo_cli 2>/dev/null
  printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd ' '
}

all_commands="$("$cli" --help | sed -n '/^Commands:/,/^$/ s/^  \([a-z][a-z0-9-]*\).*/\1/p' | sort | paste -sd ' ')"
failures=0
expect() {
  local line=$1 want=$2 got
  got="$(complete_line "$line")"
  if [ "$got" != "$want" ]; then
    echo "FAIL: '$line' completes to '$got', not '$want'"
    failures=$((failures + 1))
  fi
}

[[ $all_commands == *hex-info* && $all_commands == *update-stand* ]] || {
  echo "FAIL: no commands in kelvo-cli --help: '$all_commands'"
  exit 1
}
expect "$cli " "$all_commands"
expect "$cli hex" "hex-info"
expect "$cli --tcp 127.0.0.1 --debug comp" "compare"
expect "$cli --ti" "--timeout"
expect "$cli write " "boot main test"
expect "$cli write main $work/te" "$work/test.hex"
expect "$cli --com 3 compare test $work/ma" "$work/main.hex"
expect "$cli hex-info $work/test.hex --kind " "boot main test"
expect "$cli hex-info $work/test.hex --k" "--kind"
expect "$cli update-stand $work/test.hex --ap" "--apply"
expect "$cli --data-dir $work/i" "$work/images"
expect "$cli checksum " "boot main test"
expect "$cli eeprom " ""
expect "$cli --tcp " ""
expect "$cli records --s" "--server --since --stats --sync"
expect "$cli records --re" "--rejected --retry-rejected"
expect "$cli records --sync --ur" "--url"
exit $((failures > 0))
