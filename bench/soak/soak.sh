#!/usr/bin/env bash
# A shift on a bad line, compressed: two copies of the real operator window
# (offscreen) run the simulator's test cycle, sped up, one over TCP and one
# over a serial line (a pseudo-terminal behind ports/COM5, a link to a stable
# by-id style link, as a line PC maps its adapters), while every fault kind
# strikes at random, the TCP stand is dropped, reset or falls silent (no FIN,
# no RST) and the serial adapter is pulled out and plugged back under another
# device name. A third copy runs a fault-free line beside them for the pace
# the others are measured against. At the end each copy's History.log and
# counters must agree exactly with the simulator's own record of the cycles.
#
# Bounds: every outage healed (the first unspoilt status reply after the
# fault's end, on the simulator's clock) within 10 s (worst and median are
# reported); each faulty line's pace (stand state changes per minute, over the
# time the soak did not hold it down) at least 80 % of the fault-free line's
# (judged in runs of 10 minutes or more); RSS growth after warm-up under 5 MB; a clean
# exit after SIGTERM.
#
#   bench/soak/soak.sh SECONDS [BUILD_DIR]
#
# Exit status 0 when everything agrees and holds its bounds, 1 otherwise.
# KELVO_SOAK_SEED seeds the simulators and the strikes (default: the time).
set -euo pipefail

seconds="${1:?usage: soak.sh SECONDS [BUILD_DIR]}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${2:-$here/build}"
kelvo="$build/src/ui/kelvo"
sim="$build/sim/kelvo-stand-sim"
seed="${KELVO_SOAK_SEED:-$(date +%s)}"
RANDOM=$((seed % 32768))
for program in "$kelvo" "$sim"; do
  [ -x "$program" ] || { echo "soak: $program is missing (build first)" >&2; exit 1; }
done

work="$(mktemp -d "${TMPDIR:-/tmp}/kelvo-soak-XXXXXX")"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  # A failed soak keeps its History.log files, settings and simulator output.
  if [ "${keep:-0}" = 1 ]; then echo "soak: kept $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT

# Per line: a simulator reading commands from a FIFO, and a copy of the window.
declare -A simIn simOut window
start_sim() { # name, simulator options...
  local name="$1"
  shift
  mkfifo "$work/$name.in"
  "$sim" --scenario cycle --time-scale 20 --seed "$((seed + ${#pids[@]}))" --hold-until-seen \
    --hold-limit-ms 10000 --fault-delay-ms 1500 "$@" \
    <"$work/$name.in" >"$work/$name.out" 2>"$work/$name.err" &
  pids+=($!)
  eval "exec {fd}>\"$work/$name.in\""
  simIn[$name]=$fd
  simOut[$name]="$work/$name.out"
  for _ in $(seq 200); do
    [ -s "$work/$name.out" ] && break
    sleep 0.05
  done
  [ -s "$work/$name.out" ] || { echo "soak: the $name simulator did not start" >&2; cat "$work/$name.err" >&2; exit 1; }
}
say() { # name, console command
  echo "$2" >&"${simIn[$1]}"
}
# The console's last statistics line starting with a word, after asking for them.
stat_line() { # name, first word
  local before
  before=$(grep -c "^$2 " "${simOut[$1]}" || true)
  say "$1" stats
  for _ in $(seq 200); do
    if [ "$(grep -c "^$2 " "${simOut[$1]}" || true)" -gt "$before" ]; then
      grep "^$2 " "${simOut[$1]}" | tail -n 1
      return
    fi
    sleep 0.05
  done
  echo "soak: the $1 simulator does not answer" >&2
  exit 1
}
cycles() { # name
  stat_line "$1" cycles
}
# Milliseconds from the end of the last fault to the first unspoilt status
# reply after it, on the simulator's clock; 99999 when none came in 30 s.
heal_ms() { # name
  local ms
  for _ in $(seq 150); do
    ms=$(sed -E 's/.* heal-ms (-?[0-9]+).*/\1/' <<<" $(stat_line "$1" connections)")
    if [ "$ms" != -1 ]; then
      echo "$ms"
      return
    fi
    sleep 0.2
  done
  echo 99999
}
field() { # line, key: the number after the key
  sed -E "s/.* $2 ([0-9a-z]+).*/\1/" <<<" $1"
}
ini() { # file: the ini with CR LF line ends
  printf '%s\r\n' "${@:2}" >"$1"
}
# The windows run as on a line PC, under ru_RU.UTF-8 (a decimal comma) when
# the machine has it (scripts/install-deps.sh generates it).
lineLocale=C.UTF-8
if locale -a 2>/dev/null | grep -qix 'ru_RU.utf8'; then lineLocale=ru_RU.UTF-8; fi
start_window() { # name
  LC_ALL=$lineLocale QT_QPA_PLATFORM=offscreen "$kelvo" --data-dir "$work/$1" >"$work/$1.kelvo.out" 2>&1 &
  window[$1]=$!
  pids+=($!)
}
# Running and not yet a zombie waiting to be reaped.
alive() { # pid
  [ -r "/proc/$1/stat" ] && [ "$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null)" != Z ]
}
# A window that ended by itself: how, and what it said last.
died() { # name
  local status=0
  wait "${window[$1]}" 2>/dev/null || status=$?
  echo "soak: the $1 window died (exit status $status); its last output:" >&2
  tail -n 20 "$work/$1.kelvo.out" >&2
  keep=1
  exit 1
}
threads() { # pid: each thread's name, state and what it waits in
  local task
  echo "soak: window $1 still running 10 s after SIGTERM:"
  for task in /proc/"$1"/task/*; do
    echo "  $(cat "$task/comm" 2>/dev/null) $(awk '{ print $3 }' "$task/stat" 2>/dev/null)" \
      "$(cat "$task/wchan" 2>/dev/null)"
  done
  if command -v gdb >/dev/null; then
    timeout 60 gdb -p "$1" -batch -ex "thread apply all bt 12" 2>/dev/null | grep -E '^(Thread|#)' || true
  fi
}
rss_kb() { # name
  awk '/^VmRSS:/ { print $2 }' "/proc/${window[$1]}/status" 2>/dev/null || echo 0
}

mkdir -p "$work/tcp" "$work/ref" "$work/serial/ports" "$work/by-id"
start_sim tcp --port 0
start_sim ref --port 0
# ports/COM5 names the adapter by a link that survives replugging, whatever
# tty it comes back as; the simulator re-points that link at each plug-in.
stable="$work/by-id/usb-Kelvo_Stand_Adapter_0001-if00-port0"
start_sim serial --pty --link "$stable"
ln -s "$stable" "$work/serial/ports/COM5"
# A generous answer time-out: a loaded machine must not lose a reply that came.
for name in tcp ref; do
  ini "$work/$name/Kelvo.ini" "[SETUP]" "UseTcp=1" "TcpAdr=127.0.0.1" "TcpPort=$(head -n 1 "${simOut[$name]}")" \
    "TimeOut=1000"
done
ini "$work/serial/Kelvo.ini" "[SETUP]" "UseTcp=0" "ComPort=5" "TimeOut=1000"
for name in tcp ref serial; do
  say $name "eeprom 2 7"
done
for name in tcp serial; do
  # Test, test firmware and main firmware: every counter moves.
  for rule in "noreply all rate 0.02" "short all rate 0.02" "badcs all rate 0.02" \
    "wrongcode all rate 0.02" "extra all rate 0.02" "delay all rate 0.01"; do
    say $name "fault $rule"
  done
done
say tcp "fault drop all rate 0.01"
say tcp "fault reset all rate 0.01"
start_window tcp
start_window serial
start_window ref

lines=(tcp serial ref)
echo "soak: $seconds s, seed $seed, windows under $lineLocale, work folder $work"
start=$SECONDS
warmup=$((seconds / 5 > 60 ? 60 : seconds / 5))
declare -A rssWarm changesWarm changesEnd
# Milliseconds after warm-up that the soak itself held a line down (a silent
# stand, an unplugged port): no program can poll a stand then, so the pace is
# taken over the rest, and what healing costs after a fault's end still counts.
declare -A downMs=([tcp]=0 [serial]=0 [ref]=0)
now_ms() { echo $(($(date +%s%N) / 1000000)); }
held_down() { # name from_ms
  if [ "$warmAt" != 0 ]; then downMs[$1]=$((downMs[$1] + $(now_ms) - $2)); fi
}
warmAt=0
heals=()
# Every 20 to 40 s: often enough for a long run to see hundreds, rarely enough
# that the line still works most of the time, as the pace bound expects.
next_strike() { echo $((SECONDS + 20 + RANDOM % 21)); }
nextStrike=$((SECONDS + 3 + RANDOM % 6))
strikes=0
silences=0
while [ $((SECONDS - start)) -lt "$seconds" ]; do
  for name in "${lines[@]}"; do
    alive "${window[$name]}" || died $name
  done
  if [ "$warmAt" = 0 ] && [ $((SECONDS - start)) -ge "$warmup" ]; then
    warmAt=$SECONDS
    for name in "${lines[@]}"; do
      rssWarm[$name]=$(rss_kb $name)
      changesWarm[$name]=$(field "$(cycles $name)" changes)
    done
  fi
  if [ "$SECONDS" -ge "$nextStrike" ]; then
    strikes=$((strikes + 1))
    # Between polls or in the middle of one: whenever it happens.
    quiet=0
    case $((RANDOM % 3)) in
    0) say tcp drop ;;
    1) say tcp reset ;;
    *)
      # Long enough, at times, for the program's own limit (5 s) to give up.
      quiet=$((3 + RANDOM % 8))
      silences=$((silences + 1))
      say tcp silent
      ;;
    esac
    quietFrom=$SECONDS
    quietFromMs=$(now_ms)
    unplugMs=$(now_ms)
    say serial unplug
    sleep "0.$((RANDOM % 10))"
    sleep $((RANDOM % 3))
    say serial replug
    held_down serial "$unplugMs"
    if [ "$quiet" -gt 0 ]; then
      sleep $((quiet - (SECONDS - quietFrom) > 0 ? quiet - (SECONDS - quietFrom) : 0))
      say tcp speak
      held_down tcp "$quietFromMs"
    fi
    heals+=("$(heal_ms tcp)" "$(heal_ms serial)")
    nextStrike=$(next_strike)
  fi
  sleep 0.2
done
endAt=$SECONDS
for name in "${lines[@]}"; do changesEnd[$name]=$(field "$(cycles $name)" changes); done

# Let each copy take in the state the stand stands in, then stop it.
for name in "${lines[@]}"; do say $name freeze; done
declare -A settled
for name in "${lines[@]}"; do
  settled[$name]=no
  for _ in $(seq 600); do
    alive "${window[$name]}" || died $name
    if [ "$(field "$(cycles $name)" seen)" = yes ]; then
      settled[$name]=yes
      break
    fi
    sleep 0.1
  done
done
declare -A rssEnd status exitTime
for name in "${lines[@]}"; do rssEnd[$name]=$(rss_kb $name); done
termAt=$(date +%s%N)
for name in "${lines[@]}"; do kill -TERM "${window[$name]}" || died $name; done
# Two minutes: a busy machine leaves a niced window little time to close in,
# while a window that hangs stays for good.
for name in "${lines[@]}"; do
  status[$name]=0
  for tick in $(seq 1200); do
    alive "${window[$name]}" || break
    # Slow to go: starved of the processor (state R) or waiting on something?
    [ "$tick" = 100 ] && threads "${window[$name]}" >&2
    sleep 0.1
  done
  if alive "${window[$name]}"; then
    status[$name]="no exit 2 minutes after SIGTERM"
    kill -KILL "${window[$name]}" 2>/dev/null || true
  else
    exitTime[$name]=$((($(date +%s%N) - termAt) / 1000000))
    wait "${window[$name]}" || status[$name]=$?
  fi
done

failed=0
history_count() { # name, phrase
  iconv -f CP1251 -t UTF-8 "$work/$1/History.log" | tr -d '\r' |
    sed -E 's/^[0-9]{2}\/[0-9]{2}\/[0-9]{4} [0-9:]+:  //' | grep -cxF "$2" || true
}
counter() { # name, key
  tr -d '\r' <"$work/$1/Kelvo.ini" | sed -n "s/^$2=//p" | head -n 1
}
check() { # what, simulator's, History.log's, counter's ("-": none)
  local verdict=ok
  if { [ "$3" != - ] && [ "$2" != "$3" ]; } || { [ "$4" != - ] && [ "$2" != "$4" ]; }; then
    verdict=DISAGREE
    failed=1
  fi
  printf '  %-32s %8s %12s %9s  %s\n' "$1" "$2" "$3" "$4" "$verdict"
}
# State changes per minute after warm-up, over the time the soak did not hold
# the line down: the pace of a line.
pace() { # name
  local minutes
  minutes=$(awk -v s="$((endAt - warmAt))" -v d="${downMs[$1]}" \
    'BEGIN { u = s - d / 1000; printf "%.3f", (u > 0 ? u : 1) / 60 }')
  awk -v c="$((${changesEnd[$1]:-0} - ${changesWarm[$1]:-0}))" -v m="$minutes" 'BEGIN { printf "%.1f", c / m }'
}
for name in "${lines[@]}"; do
  record="$(cycles $name)"
  sim_stats="$(tail -n 20 "${simOut[$name]}" | grep -E '^(connections|faults) ' | tail -n 2 | tr '\n' ' ')"
  echo
  echo "$name line: $sim_stats"
  printf '  %-32s %8s %12s %9s\n' "" simulator History.log counters
  check "tests" "$(field "$record" tests)" "$(history_count $name "Тестирование")" "$(counter $name TestCount)"
  check "passed" "$(field "$record" passed)" "$(history_count $name "Тестирование завершено УСПЕШНО")" \
    "$(counter $name TestOkCount)"
  check "failed" "$(field "$record" failed)" "$(history_count $name "Тестирование завершено с ошибкой")" -
  check "programming test firmware" "$(field "$record" programming-test)" \
    "$(history_count $name "Программирование тестовой прошивкой")" -
  check "programming main firmware" "$(field "$record" programming-main)" \
    "$(history_count $name "Программирование основной прошивкой")" -
  check "programmed" "$(field "$record" programmed)" \
    "$(history_count $name "Программирование выполнено УСПЕШНО")" -
  check "test firmware programmed" "$(field "$record" test-programmed)" - "$(counter $name TestProgCount)"
  check "main firmware programmed" "$(field "$record" main-programmed)" - "$(counter $name MainProgCount)"
  if [ "${settled[$name]}" != yes ]; then
    # Its last state may be missing from History.log for that reason alone.
    echo "  the window did not take in the stand's last state within a minute"
    failed=1
  fi
  growth=$((${rssEnd[$name]:-0} - ${rssWarm[$name]:-0}))
  verdict=ok
  if [ "$growth" -ge 5120 ]; then
    verdict="FAILED (5 MB or more)"
    failed=1
  fi
  echo "  RSS after warm-up ${rssWarm[$name]:-?} kB, at the end ${rssEnd[$name]} kB: growth $growth kB $verdict"
  if [ "$name" != ref ]; then
    ratio=$(awk -v a="$(pace $name)" -v b="$(pace ref)" 'BEGIN { printf "%.0f", (b > 0 ? 100 * a / b : 0) }')
    verdict=ok
    if [ "$ratio" -lt 80 ]; then
      # A minute holds one or two strikes and a few random faults: its pace
      # says too little to judge, and is only shown.
      if [ "$seconds" -ge 600 ]; then
        verdict="FAILED (below 80 %)"
        failed=1
      else
        verdict="below 80 % (not judged in a run under 10 minutes)"
      fi
    fi
    echo "  pace $(pace $name) state changes a minute while up (held down $((downMs[$name] / 1000)) s by the soak), $ratio % of the fault-free line's $(pace ref) $verdict"
  fi
  echo "  exit status after SIGTERM: ${status[$name]}${exitTime[$name]:+ (gone within ${exitTime[$name]} ms)}"
  [ "${status[$name]}" = 0 ] || failed=1
done
echo
echo "strikes: $strikes (TCP drop, reset or silence ($silences silent), and serial unplug/replug each)"
if [ "${#heals[@]}" -gt 0 ]; then
  sorted=($(printf '%s\n' "${heals[@]}" | sort -n))
  worst=${sorted[${#sorted[@]} - 1]}
  median=${sorted[${#sorted[@]} / 2]}
  verdict=ok
  if [ "$worst" -gt 10000 ]; then
    verdict="FAILED (over 10 s)"
    failed=1
  fi
  echo "outages healed after the fault's end: ${#heals[@]}, median $median ms, worst $worst ms $verdict"
fi
for name in "${lines[@]}"; do say $name quit; done
if [ "$failed" = 0 ]; then
  echo "soak: every test counted once, none lost, every bound held"
else
  keep=1
  echo "soak: FAILED" >&2
fi
exit "$failed"
