#!/usr/bin/env bash
# Starts a CUPS server when none is running and adds the PDF file printer
# (the cups-pdf backend) that the label printing tests print to. Idempotent.
# The package does not create the queue inside containers, so it is added here.
#   KELVO_CUPS_QUEUE   queue name (default KelvoPDF)
set -euo pipefail
queue="${KELVO_CUPS_QUEUE:-KelvoPDF}"

if ! command -v cupsd >/dev/null 2>&1 || ! command -v lpadmin >/dev/null 2>&1; then
  echo "start-cups: CUPS is not installed; printing tests will be skipped" >&2
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if sudo -n true 2>/dev/null; then SUDO="sudo -n"; else
    echo "start-cups: not root and no sudo; leaving CUPS as it is" >&2
    exit 0
  fi
fi

server_up() { lpstat -r 2>/dev/null | grep -q "is running"; }

if ! server_up; then
  # A container has no init system: run the daemon directly, detached.
  $SUDO mkdir -p /run/cups
  $SUDO cupsd || true
  for _ in $(seq 1 100); do
    server_up && break
    sleep 0.1
  done
fi
if ! server_up; then
  echo "start-cups: cupsd did not start; printing tests will be skipped" >&2
  exit 0
fi

if ! lpstat -v "$queue" >/dev/null 2>&1; then
  ppd=""
  for p in /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd /usr/share/ppd/cups-pdf/CUPS-PDF_noopt.ppd; do
    [ -f "$p" ] && { ppd="$p"; break; }
  done
  if [ -z "$ppd" ] || [ ! -e /usr/lib/cups/backend/cups-pdf ]; then
    echo "start-cups: cups-pdf is not installed; printing tests will be skipped" >&2
    exit 0
  fi
  $SUDO lpadmin -p "$queue" -v cups-pdf:/ -P "$ppd" -E
fi
# Render through poppler's cairo back end: the PDF that cups-pdf writes then
# keeps its text readable (the ghostscript route turns fonts into glyph
# drawings that pdftotext cannot read).
$SUDO lpadmin -p "$queue" -o pdftops-renderer-default=pdftocairo
$SUDO cupsenable "$queue" 2>/dev/null || true
$SUDO cupsaccept "$queue" 2>/dev/null || true
