#!/usr/bin/env bash
# Builds the Debian package and tries it as a line PC gets it:
#  - lintian finds no errors (its warnings are printed);
#  - installed with apt-get, so that its dependencies resolve, the installed
#    programs run: kelvo-cli --version and hex-info, kelvo --version without a
#    display, kelvo --demo offscreen until it has printed a label, ended by
#    SIGTERM;
#  - two operator accounts of the package's group, with the umask 022 many
#    desktops give, run kelvo on the shared data folder /var/lib/Kelvo one
#    after the other, each on a stand simulator at serial port COM1 (a
#    pseudo-terminal of the group dialout): the second one reads and saves
#    what the first one saved, appends to its logs and takes its lock; a third
#    account, not in dialout, is told by kelvo-cli how to get the port;
#  - removed again; install, checks and removal twice, then a purge, which
#    also takes the shared data folder away;
#  - a data folder from before the package is handed to the group only when
#    nobody but root could write in it, never through a symbolic link, and
#    while a member of the group keeps trying to plant links in it.
# The installation needs root (CI runs as root) or sudo without a password;
# without either only the package is built and checked (under CI=true that
# fails the run).
#
# A line PC's own installation is never touched: the package is installed,
# tried and purged in a throwaway root of its own, a private mount namespace
# (unshare) in which /etc, /usr and /var are overlays whose changes live in
# memory and vanish with the test. Where no such root can be had, the test
# runs only on a machine with no trace of the package, and otherwise stops,
# naming what it would have removed.
#   scripts/test-package.sh [BUILD_DIR]
# When KELVO_TEST_SUMMARY names a file, one line saying what ran is added to it.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="$(cd "${1:-$here/build}" && pwd)"

if [ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
  exec sudo -n --preserve-env=PATH,CI,KELVO_TEST_SUMMARY bash "$0" "$build_dir"
fi

fail() {
  echo "test-package: FAILED: $*" >&2
  exit 1
}

summary() {
  if [ -n "${KELVO_TEST_SUMMARY:-}" ]; then echo "$*" >>"$KELVO_TEST_SUMMARY"; fi
}

package_state() {
  dpkg-query -W -f='${Status}' kelvo 2>/dev/null || true
}

package_present() {
  local state
  state="$(package_state)"
  [ -n "$state" ] && [ "$state" != "unknown ok not-installed" ]
}

# The overlays of the throwaway root: every folder a package installation writes in.
overlaid=(/etc /usr /var)

# Mounts the overlays, in memory under scratch, in this process's own mount
# namespace; each is checked to be one before anything is installed.
make_throwaway_root() {
  local scratch=$1 dir name
  mount -t tmpfs -o mode=0700 kelvo-package-root "$scratch"
  # Files mounted into /etc (a container's resolv.conf, hosts) go back on top.
  local kept=()
  mapfile -t kept < <(findmnt -rn -o TARGET | grep '^/etc/' || true)
  mkdir "$scratch/kept"
  local i=0
  for name in "${kept[@]}"; do
    if [ -f "$name" ]; then touch "$scratch/kept/$i"; else mkdir "$scratch/kept/$i"; fi
    mount --bind "$name" "$scratch/kept/$i"
    i=$((i + 1))
  done
  for dir in "${overlaid[@]}"; do
    name="${dir#/}"
    mkdir "$scratch/$name.upper" "$scratch/$name.work"
    mount -t overlay "kelvo-package-$name" \
      -o "lowerdir=$dir,upperdir=$scratch/$name.upper,workdir=$scratch/$name.work" "$dir"
    # The newest mount on the folder (an overlay already there lies under it) is ours.
    [ "$(findmnt -n -o FSTYPE --mountpoint "$dir" | tail -n 1)" = overlay ] || fail "$dir is not an overlay"
  done
  i=0
  for name in "${kept[@]}"; do
    mount --bind "$scratch/kept/$i" "$name"
    i=$((i + 1))
  done
  # Services are neither started nor stopped from here: the machine's
  # service manager does not see the throwaway root.
  if [ -d /run/systemd ]; then mount -t tmpfs -o mode=0755 kelvo-package-systemd /run/systemd; fi
  printf '#!/bin/sh\nexit 101\n' >/usr/sbin/policy-rc.d
  chmod 755 /usr/sbin/policy-rc.d
  # What the machine has of the package is taken away inside only.
  if package_present; then
    dpkg --purge --force-remove-reinstreq kelvo >"$scratch/purge.log" 2>&1 ||
      { cat "$scratch/purge.log" >&2; fail "could not put the installed kelvo aside in the throwaway root"; }
  fi
  rm -rf /var/lib/Kelvo
  if getent group kelvo >/dev/null; then groupdel -f kelvo; fi
}

# Whether this machine can give the test a throwaway root: a private mount
# namespace with overlays.
throwaway_root_possible() {
  command -v unshare >/dev/null && command -v findmnt >/dev/null || return 1
  unshare --mount --propagation private sh -c \
    'd=$(mktemp -d) && mkdir "$d/u" "$d/w" && mkdir "$d/m" && mount -t overlay kelvo-probe -o "lowerdir=/etc,upperdir=$d/u,workdir=$d/w" "$d/m"; rc=$?; umount "$d/m"; rm -rf "$d"; exit $rc' \
    >/dev/null 2>&1
}

# The installations, removals and purges of the package below must not
# reach this machine's own: stop unless they can only reach a throwaway root
# or a machine that never had the package.
if [ "${KELVO_PACKAGE_ROOT:-}" != throwaway ]; then
  cmake --build "$build_dir" --target package >&2
fi
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")"
deb="$build_dir/kelvo_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no package $deb"

if [ "${KELVO_PACKAGE_ROOT:-}" != throwaway ]; then
  echo "lintian $(basename "$deb"):"
  if ! report="$(lintian --fail-on error "$deb" 2>&1)"; then
    echo "$report"
    fail "lintian found errors"
  fi
  echo "${report:-  no tags}" | grep -v 'running with root privileges' || true

  if [ "$(id -u)" -ne 0 ]; then
    if [ "${CI:-}" = true ]; then
      fail "not root and no sudo without a password under CI=true: the package cannot be installed, tried and removed"
    fi
    echo "test-package: not root and no sudo: the package was built and checked by lintian, not installed" >&2
    summary "package test: built and checked by lintian only (not root)"
    exit 0
  fi

  if throwaway_root_possible; then
    scratch="$(mktemp -d /tmp/kelvo-package-root.XXXXXX)"
    rc=0
    KELVO_PACKAGE_ROOT=throwaway KELVO_PACKAGE_SCRATCH="$scratch" \
      unshare --mount --propagation private bash "$0" "$build_dir" || rc=$?
    rmdir "$scratch" 2>/dev/null || true
    exit "$rc"
  fi
  touched=()
  if package_present; then touched+=("the installed package kelvo ($(package_state))"); fi
  if [ -e /var/lib/Kelvo ] || [ -L /var/lib/Kelvo ]; then touched+=("the data folder /var/lib/Kelvo"); fi
  if getent group kelvo >/dev/null; then touched+=("the group kelvo"); fi
  if [ ${#touched[@]} -gt 0 ]; then
    fail "no throwaway root can be had here (unshare with overlayfs), and installing, removing and purging" \
      "the package here would replace or remove: $(IFS=';'; echo "${touched[*]}"). Nothing was touched."
  fi
  echo "test-package: no throwaway root here; this machine has no trace of the package, so it is tried for real"
  where="on this machine (it had no trace of the package)"
else
  make_throwaway_root "$KELVO_PACKAGE_SCRATCH"
  echo "test-package: in a throwaway root (private mount namespace, /etc /usr /var overlaid in memory)"
  where="in a throwaway root"
fi

# Other checkouts on this machine may try their package at the same time.
exec 9>/run/lock/kelvo-package-test.lock
flock 9

work="$(mktemp -d /tmp/kelvo-package.XXXXXX)"
chmod 755 "$work"
cp "$deb" "$work/"
package="$work/$(basename "$deb")"
chmod 644 "$package"
children=()
operators=(kelvo-op1 kelvo-op2 kelvo-op3)
planter=

apt() {
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 -y -qq --no-install-recommends "$@" \
    >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt-get $*"; }
}

cleanup() {
  for pid in "${children[@]}"; do kill "$pid" 2>/dev/null || true; done
  exec 8>&- 2>/dev/null || true
  for pid in "${children[@]}"; do wait "$pid" 2>/dev/null || true; done
  for user in "${operators[@]}"; do
    if getent passwd "$user" >/dev/null; then userdel "$user" 2>/dev/null || true; fi
  done
  if package_present; then
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 -y -qq purge kelvo >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# Waits, looking again five times a second, until a command succeeds.
wait_for() {
  local what=$1 seconds=$2
  shift 2
  local deadline=$((SECONDS + seconds))
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $deadline ] || fail "no $what within $seconds s"
    sleep 0.2
  done
}

# Sends SIGTERM and expects the program to close cleanly (exit status 0).
stop_cleanly() {
  local pid=$1 what=$2 rc=0
  kill -TERM "$pid"
  wait "$pid" || rc=$?
  [ "$rc" -eq 0 ] || fail "$what ended with status $rc after SIGTERM"
}

# An Intel HEX data record with its checksum (the loader wants CR LF).
hex_record() {
  local address=$1 data=$2 sum i
  sum=$((${#data} / 2 + (address >> 8) + (address & 255)))
  for ((i = 0; i < ${#data}; i += 2)); do sum=$((sum + 16#${data:i:2})); done
  printf ':%02X%04X00%s%02X\r\n' $((${#data} / 2)) "$address" "$data" $(((256 - sum % 256) % 256))
}

check_programs() {
  [ "$(command -v kelvo-cli)" = /usr/bin/kelvo-cli ] || fail "kelvo-cli is not in /usr/bin"
  [ "$(kelvo-cli --version)" = "kelvo-cli $version" ] || fail "kelvo-cli --version"
  [ "$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM kelvo --version)" = "kelvo $version.0" ] ||
    fail "kelvo --version without a display"
  kelvo-stand-sim --help >/dev/null 2>&1 || fail "kelvo-stand-sim --help"
  for file in /usr/share/man/man1/{kelvo,kelvo-cli,kelvo-stand-sim}.1.gz \
    /usr/share/applications/kelvo.desktop /usr/share/icons/hicolor/scalable/apps/kelvo.svg \
    /usr/share/bash-completion/completions/kelvo-cli; do
    [ -f "$file" ] || fail "$file is missing"
  done

  { hex_record 0 000102030405060708090A0B0C0D0E0F; printf ':00000001FF\r\n'; } >"$work/small.hex"
  kelvo-cli hex-info "$work/small.hex" >"$work/hex-info.out" || fail "kelvo-cli hex-info"
  grep -q '^checksum: 0x72E0$' "$work/hex-info.out" || fail "kelvo-cli hex-info: $(cat "$work/hex-info.out")"
}

# The demo in its temporary folder, offscreen, until the first passed board's
# label is printed; its labels stay after exit, its settings do not.
check_demo() {
  local labels="$work/xdg/Kelvo/demo-labels"
  rm -rf "$work/xdg"
  XDG_DATA_HOME="$work/xdg" QT_QPA_PLATFORM=offscreen kelvo --demo >"$work/demo.out" 2>"$work/demo.err" 9>&- &
  local pid=$!
  children+=("$pid")
  wait_for "banner of kelvo --demo" 60 grep -q '^Demo stand on' "$work/demo.out"
  wait_for "label printed by kelvo --demo" 300 compgen -G "$labels/*.pdf"
  stop_cleanly "$pid" "kelvo --demo"
  local folder
  folder="$(sed -n 's/.*data folder \([^ ]*\) (removed on exit).*/\1/p' "$work/demo.out")"
  [ -n "$folder" ] && [ ! -e "$folder" ] || fail "the demo left its data folder '$folder'"
  compgen -G "$labels/*.pdf" >/dev/null || fail "the demo's labels are gone"
}

# The command line that runs a program as an operator account: its own
# groups, its home in the work folder, umask 022, offscreen. The program
# keeps the process.
as_operator() {
  operator=(setpriv --reuid="$1" --regid="$1" --init-groups
    env -i HOME="$work/home-$1" PATH=/usr/bin:/bin LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen
    sh -c 'umask 022; exec "$@"' sh)
}

run_as() {
  as_operator "$1"
  shift
  "${operator[@]}" "$@"
}

# The same in the background; $started is the program's pid, so signals
# reach it directly.
start_as() {
  as_operator "$1"
  local output=$2
  shift 2
  "${operator[@]}" "$@" >"$output" 2>&1 8>&- 9>&- &
  started=$!
  children+=("$started")
}

# At least count lines of the history log (Windows-1251) hold the text.
history_has() {
  local count=$1 text
  text="$(printf '%s' "$2" | iconv -f UTF-8 -t CP1251)"
  [ "$(LC_ALL=C grep -c "$text" /var/lib/Kelvo/History.log 2>/dev/null)" -ge "$count" ]
}

# The history log shows a programming with the test firmware that ended
# well, so the window counted it. Under load the window may first see the
# stand in the middle of a programming, whose end it does not count.
test_programming_counted() {
  iconv -f CP1251 -t UTF-8 /var/lib/Kelvo/History.log 2>/dev/null | awk '
    /Программирование тестовой прошивкой/ { pending = 1 }
    /Программирование основной прошивкой/ { pending = 0 }
    /Программирование выполнено УСПЕШНО/ { if (pending) counted = 1; pending = 0 }
    END { exit !counted }'
}

# Owner, group and mode of a file in the data folder.
shared_file() {
  stat -c '%U %G %A' "/var/lib/Kelvo/$1"
}

expect_group_writable() {
  local file=$1 owner=$2 got
  got="$(shared_file "$file")"
  # The settings hold the password and the server's URL: no other account may read them.
  [ "$got" = "$owner kelvo -rw-rw----" ] || fail "$file: '$got', not $owner's, writable by the group and closed to others"
}

setting() {
  sed -n "s/^$1=\([0-9]*\).*/\1/p" /var/lib/Kelvo/Kelvo.ini
}

check_operators() {
  local user
  for user in "${operators[@]}"; do
    if getent passwd "$user" >/dev/null; then userdel "$user"; fi
  done
  for user in kelvo-op1 kelvo-op2; do
    useradd --home-dir "$work/home-$user" --create-home --shell /bin/sh --groups kelvo,dialout "$user"
  done
  useradd --home-dir "$work/home-kelvo-op3" --create-home --shell /bin/sh --groups kelvo kelvo-op3
  # The stand, as an operator's USB adapter would appear: owned by dialout.
  mkdir -p /var/lib/Kelvo/ports
  mkfifo "$work/sim.in"
  kelvo-stand-sim --pty --link /var/lib/Kelvo/ports/COM1 --scenario cycle --time-scale 10 --seed 3 \
    <"$work/sim.in" >"$work/sim.out" 2>&1 9>&- &
  local sim=$!
  children+=("$sim")
  exec 8>"$work/sim.in"
  wait_for "pseudo-terminal of the simulator" 30 test -s "$work/sim.out"
  local slave
  slave="$(head -n 1 "$work/sim.out")"
  chgrp dialout "$slave"
  chmod 660 "$slave"

  start_as kelvo-op1 "$work/op1.out" kelvo
  local pid=$started
  wait_for "board programmed in kelvo-op1's window" 180 test_programming_counted
  stop_cleanly "$pid" "kelvo-op1's kelvo"
  for file in Kelvo.ini History.log Reports.ini instance-0.lock Kelvo.db; do
    expect_group_writable "$file" kelvo-op1
  done
  local programmed
  programmed="$(setting TestProgCount)"
  [ "${programmed:-0}" -ge 1 ] || fail "kelvo-op1's kelvo saved no programming count"

  # The second shift: the stand idles, so the count can only come from the file.
  echo "scenario idle" >&8
  start_as kelvo-op2 "$work/op2.out" kelvo
  pid=$started
  wait_for "start line of kelvo-op2's kelvo" 60 history_has 2 "Запуск приложения"
  # The kit records' write-ahead files, made while the database is open.
  wait_for "Kelvo.db-wal of kelvo-op2's kelvo" 60 test -e /var/lib/Kelvo/Kelvo.db-wal
  expect_group_writable Kelvo.db-wal kelvo-op2
  expect_group_writable Kelvo.db-shm kelvo-op2
  stop_cleanly "$pid" "kelvo-op2's kelvo"
  expect_group_writable Kelvo.ini kelvo-op2
  [ "$(setting TestProgCount)" = "$programmed" ] || fail "kelvo-op2 did not keep kelvo-op1's count $programmed"
  [ ! -e /var/lib/Kelvo/Kelvo1.ini ] || fail "kelvo-op2's kelvo was not copy 0: kelvo-op1's lock was in its way"

  # Not in dialout: the port is refused, and the account is told why and what to do.
  local rc=0
  run_as kelvo-op3 kelvo-cli --com 1 status >"$work/op3.out" 2>&1 || rc=$?
  [ "$rc" -ne 0 ] || fail "kelvo-cli opened a port its account may not use"
  grep -qF "Нет доступа к порту COM1 ($slave): учётная запись kelvo-op3 не входит в группу dialout" \
    "$work/op3.out" || fail "kelvo-cli did not explain the refused port: $(cat "$work/op3.out")"
  grep -qF "sudo adduser kelvo-op3 dialout" "$work/op3.out" || fail "kelvo-cli gave no remedy"

  exec 8>&-
  wait "$sim" || fail "the stand simulator failed"
  for user in "${operators[@]}"; do userdel "$user"; done
}

for round in 1 2; do
  echo "test-package: round $round: install"
  apt install "$package"
  [ "$(package_state)" = "install ok installed" ] || fail "not installed: $(package_state)"
  [ "$(stat -c '%G %a' /var/lib/Kelvo)" = "kelvo 2770" ] || fail "/var/lib/Kelvo: $(stat -c '%U:%G %a' /var/lib/Kelvo)"
  check_programs
  check_demo
  if [ "$round" = 1 ]; then check_operators; fi
  echo "test-package: round $round: remove"
  apt remove kelvo
  [ ! -e /usr/bin/kelvo ] || fail "/usr/bin/kelvo stays after removal"
  [ -d /var/lib/Kelvo ] || fail "removal took the data folder"
done

echo "test-package: purge"
apt purge kelvo
[ -z "$(package_state)" ] || [ "$(package_state)" = "unknown ok not-installed" ] ||
  fail "not purged: $(package_state)"
[ ! -e /var/lib/Kelvo ] || fail "the purge left /var/lib/Kelvo"
! getent group kelvo >/dev/null || fail "the purge left the group kelvo"
# A data folder from before the package: handed to the group when only root
# could write in it; left as it is, with a word to the administrator, when
# another account could have swapped a file in it for a link elsewhere. Links
# in it are never followed, and a member of the group who keeps trying to
# plant links to /etc during the installation gets nowhere.
etc_state() {
  stat -c '%U %G %a' /etc /etc/passwd /etc/shadow
}

# A member of the group kelvo (the group outlived an earlier purge) who
# swaps, as fast as it can, the folder templates and the file Kelvo.ini for
# links into /etc and back, for a hand-over that would follow them.
start_link_planter() {
  if ! getent group kelvo >/dev/null; then addgroup --quiet --system kelvo; fi
  if getent passwd kelvo-op1 >/dev/null; then userdel kelvo-op1; fi
  useradd --no-create-home --shell /bin/sh --groups kelvo kelvo-op1
  rm -f "$work/stop-planter"
  setpriv --reuid=kelvo-op1 --regid=kelvo-op1 --init-groups sh -c '
    cd /tmp
    while [ ! -e "$1" ]; do
      for pair in templates:/etc Kelvo.ini:/etc/passwd; do
        name=/var/lib/Kelvo/${pair%%:*}
        mv -T "$name" "$name.aside" 2>/dev/null || continue
        ln -s "${pair#*:}" "$name"
        rm -f "$name"
        mv -T "$name.aside" "$name"
      done
    done' sh "$work/stop-planter" >/dev/null 2>&1 9>&- &
  planter=$!
  children+=("$planter")
}

# Stops the planter at the end of a round of swaps, each of which puts back
# what it took away.
stop_link_planter() {
  touch "$work/stop-planter"
  wait "$planter" 2>/dev/null || true
  userdel kelvo-op1
}

etc_before="$(etc_state)"
for writer in root nobody; do
  echo "test-package: an earlier data folder that $writer could write in"
  mkdir -p /var/lib/Kelvo/templates
  printf '[SETUP]\r\n' >/var/lib/Kelvo/Kelvo.ini
  chmod 755 /var/lib/Kelvo /var/lib/Kelvo/templates
  chmod 644 /var/lib/Kelvo/Kelvo.ini
  chown "$writer" /var/lib/Kelvo/templates
  ln -s /etc /var/lib/Kelvo/templates/etc
  ln -s /etc/passwd /var/lib/Kelvo/passwd
  start_link_planter
  apt install "$package"
  stop_link_planter
  if [ "$writer" = root ]; then
    [ "$(shared_file Kelvo.ini)" = "root kelvo -rw-rw----" ] || fail "earlier Kelvo.ini: $(shared_file Kelvo.ini)"
    [ "$(shared_file templates)" = "root kelvo drwxrws---" ] || fail "earlier templates: $(shared_file templates)"
  else
    [ "$(shared_file Kelvo.ini)" = "root root -rw-r--r--" ] || fail "Kelvo.ini was handed over: $(shared_file Kelvo.ini)"
    grep -qF "they are not handed to the group kelvo" "$work/apt.log" || fail "no word to the administrator"
  fi
  [ "$(stat -c '%G %a' /var/lib/Kelvo)" = "kelvo 2770" ] || fail "/var/lib/Kelvo: $(stat -c '%U:%G %a' /var/lib/Kelvo)"
  [ "$(readlink /var/lib/Kelvo/templates/etc)" = /etc ] || fail "the link templates/etc was changed"
  [ "$(stat -c '%U %G' /var/lib/Kelvo/passwd)" = "root root" ] || fail "the link passwd was handed over"
  [ "$(etc_state)" = "$etc_before" ] || fail "the hand-over changed /etc: $(etc_state), was $etc_before"
  apt purge kelvo
  if getent group kelvo >/dev/null; then groupdel kelvo; fi
done
echo "test-package: OK"
summary "package test: installed, tried and purged $where"
