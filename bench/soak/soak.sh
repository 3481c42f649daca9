#!/usr/bin/env bash
# A shift on a bad line, compressed: two copies of the real operator window
# (offscreen) run the simulator's test cycle, sped up, one over TCP and one
# over a serial line (a pseudo-terminal behind ports/COM5), while every fault
# kind strikes at random, TCP connections are dropped and reset and the
# serial line is pulled out and plugged back. At the end each copy's
# History.log and counters must agree exactly with the simulator's own record
# of the cycles; RSS after warm-up and at the end, and the exit status after
# SIGTERM, are reported.
#
#   bench/soak/soak.sh SECONDS [BUILD_DIR]
#
# Exit status 0 when everything agrees and both copies exit cleanly, 1 otherwise.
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
  "$sim" --scenario cycle --time-scale 20 --seed "$((seed + ${#pids[@]}))" --hold-until-seen --fault-delay-ms 1500 "$@" \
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
# The console's last "cycles" line after asking for the statistics.
cycles() { # name
  local before
  before=$(grep -c '^cycles ' "${simOut[$1]}" || true)
  say "$1" stats
  for _ in $(seq 200); do
    if [ "$(grep -c '^cycles ' "${simOut[$1]}" || true)" -gt "$before" ]; then
      grep '^cycles ' "${simOut[$1]}" | tail -n 1
      return
    fi
    sleep 0.05
  done
  echo "soak: the $1 simulator does not answer" >&2
  exit 1
}
field() { # line, key: the number after the key
  sed -E "s/.* $2 ([0-9a-z]+).*/\1/" <<<" $1"
}
ini() { # file: the ini with CR LF line ends
  printf '%s\r\n' "${@:2}" >"$1"
}
start_window() { # name
  QT_QPA_PLATFORM=offscreen "$kelvo" --data-dir "$work/$1" >"$work/$1.kelvo.out" 2>&1 &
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

mkdir -p "$work/tcp" "$work/serial/ports"
start_sim tcp --port 0
start_sim serial --pty --link "$work/serial/ports/COM5"
port="$(head -n 1 "$work/tcp.out")"
# A generous answer time-out: a loaded machine must not lose a reply that came.
ini "$work/tcp/Kelvo.ini" "[SETUP]" "UseTcp=1" "TcpAdr=127.0.0.1" "TcpPort=$port" "TimeOut=1000"
ini "$work/serial/Kelvo.ini" "[SETUP]" "UseTcp=0" "ComPort=5" "TimeOut=1000"
for name in tcp serial; do
  # Test, test firmware and main firmware: every counter moves.
  say $name "eeprom 2 7"
  for rule in "noreply all rate 0.02" "short all rate 0.02" "badcs all rate 0.02" \
    "wrongcode all rate 0.02" "extra all rate 0.02" "delay all rate 0.01"; do
    say $name "fault $rule"
  done
done
say tcp "fault drop all rate 0.01"
say tcp "fault reset all rate 0.01"
start_window tcp
start_window serial

echo "soak: $seconds s, seed $seed, work folder $work"
start=$SECONDS
warmup=$((seconds / 5 > 60 ? 60 : seconds / 5))
declare -A rssWarm
nextStrike=$((SECONDS + 2 + RANDOM % 6))
strikes=0
while [ $((SECONDS - start)) -lt "$seconds" ]; do
  for name in tcp serial; do
    alive "${window[$name]}" || died $name
  done
  if [ -z "${rssWarm[tcp]:-}" ] && [ $((SECONDS - start)) -ge "$warmup" ]; then
    for name in tcp serial; do rssWarm[$name]=$(rss_kb $name); done
  fi
  if [ "$SECONDS" -ge "$nextStrike" ]; then
    strikes=$((strikes + 1))
    # Between polls or in the middle of one: whenever it happens.
    if ((RANDOM % 2)); then say tcp drop; else say tcp reset; fi
    say serial unplug
    sleep "0.$((RANDOM % 10))"
    sleep $((RANDOM % 3))
    say serial replug
    nextStrike=$((SECONDS + 2 + RANDOM % 6))
  fi
  sleep 0.2
done

# Let each copy take in the state the stand stands in, then stop it.
for name in tcp serial; do say $name freeze; done
declare -A settled
for name in tcp serial; do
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
for name in tcp serial; do rssEnd[$name]=$(rss_kb $name); done
termAt=$(date +%s%N)
for name in tcp serial; do kill -TERM "${window[$name]}" || died $name; done
# Two minutes: a busy machine leaves a niced window little time to close in,
# while a window that hangs stays for good.
for name in tcp serial; do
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
for name in tcp serial; do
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
  echo "  RSS after warm-up ${rssWarm[$name]:-?} kB, at the end ${rssEnd[$name]} kB"
  echo "  exit status after SIGTERM: ${status[$name]}${exitTime[$name]:+ (gone within ${exitTime[$name]} ms)}"
  [ "${status[$name]}" = 0 ] || failed=1
done
echo
echo "strikes: $strikes (TCP drop or reset, and serial unplug/replug each)"
for name in tcp serial; do say $name quit; done
if [ "$failed" = 0 ]; then
  echo "soak: every test counted once, none lost"
else
  keep=1
  echo "soak: FAILED" >&2
fi
exit "$failed"
