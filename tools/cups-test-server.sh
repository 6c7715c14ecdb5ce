#!/usr/bin/env bash
# A private CUPS server for the printing tests: its own folders under one temporary folder,
# its own configuration and a unix socket, never the system's server or /etc/cups.
#   start  prints the export lines for the tests (eval "$(tools/cups-test-server.sh start)")
#   stop   stops the server and removes its folder
# Queues: ZuvPdf (cups-pdf backend writing into $ZUV_TEST_PDF_OUT), ZuvFile (a file: device
# with a PDF driver at $ZUV_TEST_FILE_OUT) and ZuvPlain (an ordinary raw queue whose output
# cups-pdf also writes into $ZUV_TEST_PDF_OUT); and three that cannot print a receipt:
# ZuvStopped (a stopped queue), ZuvNoCustom (a driver without custom paper sizes) and
# ZuvOffline (a network printer that is switched off: nothing listens on its port).
# ZuvPdf is the server's default.
set -euo pipefail

# Each start has a folder of its own, so test runs side by side do not stop each other's
# server; stop takes ZUV_CUPS_TEST_DIR (exported by start) or else the last one started.
last="${TMPDIR:-/tmp}/zuv-cups-test-$(id -u).last"

stop() {
  local state="${ZUV_CUPS_TEST_DIR:-}"
  [ -n "$state" ] || state=$(cat "$last" 2>/dev/null || true)
  case "$state" in */zuv-cups-test-*) ;; *) return 0 ;; esac
  if [ -f "$state/cupsd.pid" ]; then
    local pid
    pid=$(cat "$state/cupsd.pid")
    if kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -9 "$pid" 2>/dev/null || true
    fi
  fi
  rm -rf "$state"
  [ "$(cat "$last" 2>/dev/null || true)" != "$state" ] || rm -f "$last"
}

# The filters run as the lp user, who must be able to enter every folder above the state.
enterable_by_all() {
  local d
  d=$(readlink -f "$1") || return 1
  while [ "$d" != / ]; do
    [ $((0$(stat -c %a "$d") & 1)) -eq 1 ] || return 1
    d=$(dirname "$d")
  done
}

start() {
  local state base=""
  for b in "${TMPDIR:-/tmp}" /tmp /var/tmp /dev/shm; do
    if [ -d "$b" ] && enterable_by_all "$b"; then base=$b; break; fi
  done
  [ -n "$base" ] || { echo "cups-test-server: no temporary folder the lp user can enter" >&2; exit 1; }
  state=$(mktemp -d "$base/zuv-cups-test-XXXXXX")
  echo "$state" >"$last"
  mkdir -p "$state"/{conf/ppd,conf/ssl,spool/tmp,cache,log,run,pdf-out,file-out,bin}
  chmod 0755 "$state" "$state"/*
  chmod 1777 "$state/pdf-out" "$state/file-out" "$state/spool/tmp"
  local sock="$state/run/cups.sock"
  local serverbin=/usr/lib/cups

  cat >"$state/conf/cupsd.conf" <<CONF
Listen $sock
LogLevel warn
WebInterface No
Browsing No
DefaultAuthType None
MaxJobs 0
PreserveJobHistory Yes
<Location />
  Order allow,deny
  Allow all
</Location>
<Location /admin>
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order allow,deny
    Allow all
  </Limit>
</Policy>
CONF
  cat >"$state/conf/cups-files.conf" <<CONF
ServerRoot $state/conf
RequestRoot $state/spool
TempDir $state/spool/tmp
CacheDir $state/cache
StateDir $state/run
ServerBin $serverbin
DataDir /usr/share/cups
DocumentRoot /usr/share/cups/doc-root
AccessLog $state/log/access_log
ErrorLog $state/log/error_log
PageLog $state/log/page_log
FileDevice Yes
SystemGroup root
Sandboxing Relaxed
CONF
  # cups-pdf reads its configuration from the server's ServerRoot.
  cat >"$state/conf/cups-pdf.conf" <<CONF
Out $state/pdf-out
AnonDirName $state/pdf-out
Label 0
TitlePref 1
Log $state/log
LogType 3
CONF

  # cups-pdf reads only /etc/cups/cups-pdf.conf; the server runs in a mount namespace of its
  # own where that path shows this server's file, so the system's copy is never touched.
  if ! [ -f /etc/cups/cups-pdf.conf ] || ! unshare -m --propagation private true 2>/dev/null; then
    echo "cups-test-server: cups-pdf needs /etc/cups/cups-pdf.conf and a private mount namespace (unshare -m, as root)" >&2
    rm -rf "$state"
    exit 1
  fi
  unshare -m --propagation private sh -c \
    'mount --bind "$1/conf/cups-pdf.conf" /etc/cups/cups-pdf.conf && exec cupsd -f -c "$1/conf/cupsd.conf" -s "$1/conf/cups-files.conf"' \
    sh "$state" >"$state/log/cupsd.out" 2>&1 </dev/null &
  echo $! >"$state/cupsd.pid"

  export CUPS_SERVER="$sock"
  for _ in $(seq 100); do
    [ -S "$sock" ] && lpstat -r >/dev/null 2>&1 && break
    sleep 0.1
  done
  lpstat -r >/dev/null 2>&1 || { echo "cupsd did not start: $(cat "$state/log/cupsd.out" "$state/log/error_log" 2>/dev/null)" >&2; exit 1; }

  lpadmin -p ZuvPdf -E -v cups-pdf:/ -P /usr/share/ppd/cups-pdf/CUPS-PDF_noopt.ppd >&2 2>/dev/null
  # Through Ghostscript's PostScript the fonts lose their text mapping; cairo's keeps it.
  lpadmin -p ZuvPdf -o pdftops-renderer-default=pdftocairo >&2
  lpadmin -p ZuvFile -E -v "file://$state/file-out/out.pdf" \
    -P /usr/share/ppd/cups-pdf/CUPS-PDF_noopt.ppd >&2 2>/dev/null
  # An ordinary printer (no PDF driver, so it gets the paper form) whose output still lands
  # in $ZUV_TEST_PDF_OUT: raw, so cups-pdf receives the job's own PDF.
  lpadmin -p ZuvPlain -E -v cups-pdf:/ -m raw >&2 2>/dev/null
  lpadmin -p ZuvStopped -E -v cups-pdf:/ -m raw >&2 2>/dev/null
  cupsdisable ZuvStopped >&2
  lpadmin -p ZuvNoCustom -E -v cups-pdf:/ -P /usr/share/ppd/cupsfilters/pxlmono.ppd >&2 2>/dev/null
  # Port 9 (discard) on the loopback address: refused, as by a printer that is off.
  lpadmin -p ZuvOffline -E -v socket://127.0.0.1:9 -m raw >&2 2>/dev/null
  lpadmin -d ZuvPdf >&2

  echo "export ZUV_CUPS_TEST_DIR='$state'"
  echo "export CUPS_SERVER='$sock'"
  echo "export ZUV_TEST_PDF_QUEUE='ZuvPdf'"
  echo "export ZUV_TEST_PDF_OUT='$state/pdf-out'"
  echo "export ZUV_TEST_FILE_QUEUE='ZuvFile'"
  echo "export ZUV_TEST_FILE_OUT='$state/file-out/out.pdf'"
  echo "export ZUV_TEST_PLAIN_QUEUE='ZuvPlain'"
  echo "export ZUV_TEST_STOPPED_QUEUE='ZuvStopped'"
  echo "export ZUV_TEST_NO_CUSTOM_QUEUE='ZuvNoCustom'"
  echo "export ZUV_TEST_OFFLINE_QUEUE='ZuvOffline'"
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
