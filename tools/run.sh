#!/usr/bin/env bash
# Builds everything, starts the local cloud service with its demo data, then the desktop host.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${ZUV_BUILD_DIR:-$root/build}"

"$root/tools/ensure-deps.sh"
"$root/tools/build.sh"

data="${XDG_DATA_HOME:-$HOME/.local/share}/zuvarento-cloud"
mkdir -p "$data"
port="${ZUV_CLOUD_PORT:-7001}"
"$build/cloud/zuvarento-cloud" --port "$port" --data "$data" --demo &
cloud_pid=$!
trap 'kill "$cloud_pid" 2>/dev/null || true' EXIT

# Qt WebEngine refuses its sandbox as root; without a display the host runs off-screen.
[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "Sem ecrã: o Zuvarento corre fora do ecrã (QT_QPA_PLATFORM=offscreen)."
  export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
fi
"$build/src/zuvarento" "$@"
