#!/usr/bin/env bash
# Starts a CUPS server when none is running and adds the PDF file printers
# (the cups-pdf backend) that the label printing tests print to. Idempotent.
# The package does not create the queues inside containers, so they are added here.
#   KELVO_CUPS_QUEUE   queue name (default KelvoPDF), the driver's own resolution
#   KelvoPDF203, KelvoPDF300: the same printer with a driver that declares
#   203 or 300 dpi, as the common thermal label printers do
# Whatever keeps it from getting the queues ready ends it with a failure and
# says what: the printing tests would otherwise only skip.
set -euo pipefail
queue="${KELVO_CUPS_QUEUE:-KelvoPDF}"

if ! command -v cupsd >/dev/null 2>&1 || ! command -v lpadmin >/dev/null 2>&1; then
  echo "start-cups: FAILED: CUPS is not installed (bash scripts/install-deps.sh); the printing tests cannot run" >&2
  exit 1
fi

server_up() { lpstat -r 2>/dev/null | grep -q "is running"; }

queues=("$queue" KelvoPDF203 KelvoPDF300)
queues_there() {
  local q
  for q in "${queues[@]}"; do lpstat -v "$q" >/dev/null 2>&1 || return 1; done
}

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if sudo -n true 2>/dev/null; then SUDO="sudo -n"; else
    # Another account may have made everything ready.
    if server_up && queues_there; then exit 0; fi
    echo "start-cups: FAILED: not root and no sudo without a password, and CUPS or its queues" \
      "${queues[*]} are not ready: the printing tests cannot run" >&2
    exit 1
  fi
fi

if ! server_up; then
  if pgrep -x cupsd >/dev/null; then
    echo "start-cups: FAILED: a cupsd runs but does not answer${CUPS_SERVER:+ at $CUPS_SERVER}; the printing tests cannot run" >&2
    exit 1
  fi
  # A container has no init system: run the daemon directly, detached.
  $SUDO mkdir -p /run/cups
  $SUDO cupsd || true
  for _ in $(seq 1 100); do
    server_up && break
    sleep 0.1
  done
fi
if ! server_up; then
  echo "start-cups: FAILED: CUPS is not running and cupsd did not start${CUPS_SERVER:+ at $CUPS_SERVER}; the printing tests cannot run" >&2
  exit 1
fi

ppd=""
for p in /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd /usr/share/ppd/cups-pdf/CUPS-PDF_noopt.ppd; do
  [ -f "$p" ] && { ppd="$p"; break; }
done
if [ -z "$ppd" ] || [ ! -e /usr/lib/cups/backend/cups-pdf ]; then
  echo "start-cups: FAILED: cups-pdf is not installed (bash scripts/install-deps.sh); the printing tests cannot run" >&2
  exit 1
fi

# add_queue NAME PPD: adds the queue unless it exists, then makes it print.
add_queue() {
  if ! lpstat -v "$1" >/dev/null 2>&1; then
    $SUDO lpadmin -p "$1" -v cups-pdf:/ -P "$2" -E
  fi
  # Render through poppler's cairo back end: the PDF that cups-pdf writes then
  # keeps its text readable (the ghostscript route turns fonts into glyph
  # drawings that pdftotext cannot read).
  $SUDO lpadmin -p "$1" -o pdftops-renderer-default=pdftocairo
  $SUDO cupsenable "$1" 2>/dev/null || true
  $SUDO cupsaccept "$1" 2>/dev/null || true
}

add_queue "$queue" "$ppd"

# A copy of the driver whose default resolution is DPI (a choice of that
# resolution is added when the driver lacks it).
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
for dpi in 203 300; do
  sed -e "s/^\*DefaultResolution: .*/*DefaultResolution: ${dpi}dpi/" \
      -e "s/^\*NickName: *\"\(.*\)\"/*NickName: \"\1, ${dpi} dpi\"/" "$ppd" >"$scratch/$dpi.ppd"
  if ! grep -q "^\*Resolution ${dpi}dpi" "$scratch/$dpi.ppd"; then
    sed -i "/^\*DefaultResolution: /a *Resolution ${dpi}dpi/${dpi} DPI: \"<</HWResolution[${dpi} ${dpi}]>>setpagedevice\"" \
      "$scratch/$dpi.ppd"
  fi
  add_queue "KelvoPDF$dpi" "$scratch/$dpi.ppd"
done
if ! queues_there; then
  echo "start-cups: FAILED: the queues ${queues[*]} are not all there after adding them" >&2
  exit 1
fi
