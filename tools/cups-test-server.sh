#!/usr/bin/env bash
# A private CUPS server for the printing tests: its own folders under one temporary folder,
# its own configuration and a unix socket, never the system's server or /etc/cups.
#   start  prints the export lines for the tests (eval "$(tools/cups-test-server.sh start)")
#   stop   stops the server and removes its folder
# Queues: ZuvPdf (cups-pdf backend writing into $ZUV_TEST_PDF_OUT), ZuvFile (a file: device
# with a PDF driver at $ZUV_TEST_FILE_OUT) and ZuvPlain (an ordinary raw queue whose output
# cups-pdf also writes into $ZUV_TEST_PDF_OUT); two drivers as shops have them, each on a file:
# device that keeps what the printer receives: ZuvOffice (an office laser's PCL XL driver that
# lists A4, Letter and other sheets and takes no custom size; $ZUV_TEST_OFFICE_OUT) and ZuvRoll
# (an 80 mm roll printer that lists 80 x 200 mm and takes custom lengths; its driver hands on
# PDF on the paper chosen, $ZUV_TEST_ROLL_OUT); and two that cannot print: ZuvStopped (a
# stopped queue) and ZuvOffline (a network printer that is switched off: nothing listens on
# its port). ZuvPdf is the server's default.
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

# An 80 mm roll: one listed length and custom ones from 25 mm to 2.8 m, at most 81 mm wide.
# The server's own PDF filter lays the job on the paper chosen and the device gets that PDF.
roll_ppd() {
  cat <<'PPD'
*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "ZUVROLL.PPD"
*Manufacturer: "Zuvarento"
*Product: "(Rolo 80)"
*ModelName: "Zuvarento Rolo 80"
*ShortNickName: "Zuvarento Rolo 80"
*NickName: "Zuvarento Rolo 80 mm"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsVersion: 2.4
*cupsFilter2: "application/vnd.cups-pdf application/pdf 0 -"
*OpenUI *PageSize/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: X80MMY200MM
*PageSize X80MMY200MM/80 x 200 mm: "<</PageSize[226.77 566.93]/ImagingBBox null>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: X80MMY200MM
*PageRegion X80MMY200MM/80 x 200 mm: "<</PageSize[226.77 566.93]/ImagingBBox null>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: X80MMY200MM
*ImageableArea X80MMY200MM: "0 0 226.77 566.93"
*DefaultPaperDimension: X80MMY200MM
*PaperDimension X80MMY200MM: "226.77 566.93"
*VariablePaperSize: True
*CustomPageSize True: "pop pop pop <</PageSize[5 -2 roll]/ImagingBBox null>>setpagedevice"
*ParamCustomPageSize Width: 1 points 72 230
*ParamCustomPageSize Height: 2 points 72 8000
*ParamCustomPageSize WidthOffset: 3 points 0 0
*ParamCustomPageSize HeightOffset: 4 points 0 0
*ParamCustomPageSize Orientation: 5 int 0 0
*MaxMediaWidth: "230"
*MaxMediaHeight: "8000"
*HWMargins: 0 0 0 0
*DefaultFont: Courier
*Font Courier: Standard "(002.004S)" Standard ROM
PPD
}

start() {
  local state base=""
  for b in "${TMPDIR:-/tmp}" /tmp /var/tmp /dev/shm; do
    if [ -d "$b" ] && enterable_by_all "$b"; then base=$b; break; fi
  done
  [ -n "$base" ] || { echo "cups-test-server: no temporary folder the lp user can enter" >&2; exit 1; }
  state=$(mktemp -d "$base/zuv-cups-test-XXXXXX")
  echo "$state" >"$last"
  mkdir -p "$state"/{conf/ppd,conf/ssl,spool/tmp,cache,log,run,pdf-out,file-out,office-out,roll-out,bin}
  chmod 0755 "$state" "$state"/*
  chmod 1777 "$state/pdf-out" "$state/file-out" "$state/office-out" "$state/roll-out" "$state/spool/tmp"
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
  lpadmin -p ZuvOffice -E -v "file://$state/office-out/office.pxl" \
    -P /usr/share/ppd/cupsfilters/pxlmono.ppd >&2 2>/dev/null
  roll_ppd >"$state/roll.ppd"
  lpadmin -p ZuvRoll -E -v "file://$state/roll-out/roll.pdf" -P "$state/roll.ppd" >&2 2>/dev/null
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
  echo "export ZUV_TEST_OFFICE_QUEUE='ZuvOffice'"
  echo "export ZUV_TEST_OFFICE_OUT='$state/office-out/office.pxl'"
  echo "export ZUV_TEST_ROLL_QUEUE='ZuvRoll'"
  echo "export ZUV_TEST_ROLL_OUT='$state/roll-out/roll.pdf'"
  echo "export ZUV_TEST_OFFLINE_QUEUE='ZuvOffline'"
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
