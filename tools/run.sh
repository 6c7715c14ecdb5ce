#!/usr/bin/env bash
# Builds everything, starts the local cloud service with its demo data, then the desktop host.
# `--port N` (or ZUV_CLOUD_PORT) picks the service's port; the host is told its address.
# `--no-build` starts what is already built, without checking the packages or building. Other
# arguments go to the host.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${ZUV_BUILD_DIR:-$root/build}"

port="${ZUV_CLOUD_PORT:-7001}"
host_args=()
no_build=0
while [ $# -gt 0 ]; do
  case "$1" in
    --port) [ $# -ge 2 ] || { echo "Falta o número da porta depois de --port." >&2; exit 2; }; port="$2"; shift 2 ;;
    --port=*) port="${1#--port=}"; shift ;;
    --no-build) no_build=1; shift ;;
    *) host_args+=("$1"); shift ;;
  esac
done
case "$port" in
  ''|*[!0-9]*) echo "Porta inválida: $port" >&2; exit 2 ;;
esac
if [ "$port" -lt 1 ] || [ "$port" -gt 65535 ]; then echo "Porta inválida: $port" >&2; exit 2; fi

if [ "$no_build" -eq 1 ]; then
  for exe in "$build/cloud/zuvarento-cloud" "$build/src/zuvarento"; do
    [ -x "$exe" ] || { echo "Ainda não há $exe: corra tools/run.sh sem --no-build uma vez." >&2; exit 2; }
  done
else
  "$root/tools/ensure-deps.sh"
  "$root/tools/build.sh"
fi

data="${XDG_DATA_HOME:-$HOME/.local/share}/zuvarento-cloud"
mkdir -p "$data"
"$build/cloud/zuvarento-cloud" --port "$port" --data "$data" --demo --site-dir "$root/frontend/dist-desktop" &
cloud_pid=$!
trap 'kill "$cloud_pid" 2>/dev/null || true' EXIT
export ZUV_SERVICE_URL="http://127.0.0.1:$port"

# Qt WebEngine refuses its sandbox as root; without a display the host runs off-screen.
[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "Sem ecrã: o Zuvarento corre fora do ecrã (QT_QPA_PLATFORM=offscreen)."
  export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
fi
"$build/src/zuvarento" ${host_args[@]+"${host_args[@]}"}
