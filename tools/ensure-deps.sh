#!/usr/bin/env bash
# Installs the Debian packages of tools/debian-packages.txt that are missing, then the npm packages.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

mapfile -t wanted < <(grep -vE '^\s*(#|$)' "$root/tools/debian-packages.txt")
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "A instalar pacotes em falta: ${missing[*]}"
  sudo_cmd=(); [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The page's build tools (Vite, Vitest, ESLint) need the Node.js of the "engines" field of
# frontend/package.json: 20.19 or later in 20, 22.13 or later in 22, or 24 and later.
node_wanted="20.19, 22.13 ou 24 (ou mais recente)"
node_new_enough() {  # <version>, with or without a leading "v", an epoch or a Debian suffix
  local v=${1#v}; v=${v#*:}; v=${v%%[-+~]*}
  local major minor
  IFS=. read -r major minor _ <<<"$v"
  [[ $major =~ ^[0-9]+$ && ${minor:-0} =~ ^[0-9]+$ ]] || return 1
  minor=${minor:-0}
  ((major >= 24 || (major == 22 && minor >= 13) || (major == 20 && minor >= 19)))
}
node_now() { command -v node >/dev/null && node --version 2>/dev/null; }

if ! node_new_enough "$(node_now)" || ! command -v npm >/dev/null; then
  offered=$(apt-cache policy nodejs 2>/dev/null | awk '/Candidate:/ {print $2}')
  if [ -n "$offered" ] && [ "$offered" != "(none)" ] && node_new_enough "$offered"; then
    echo "A instalar Node.js $offered"
    sudo_cmd=(); [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends nodejs
    command -v npm >/dev/null ||
      DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends npm
  fi
  if ! node_new_enough "$(node_now)" || ! command -v npm >/dev/null; then
    echo "Erro: é preciso o Node.js $node_wanted, com o npm." >&2
    echo "  Instalado: $(node_now || echo nenhum); o Debian oferece: ${offered:-nenhum}." >&2
    echo "  O Debian 12 só traz o Node.js 18: instale o Node.js 22 LTS (https://nodejs.org, ou o pacote" >&2
    echo "  nodejs da NodeSource) e volte a correr este comando." >&2
    exit 1
  fi
fi

for dir in frontend tests/e2e; do
  if [ -f "$root/$dir/package-lock.json" ]; then
    stamp="$root/$dir/node_modules/.zuv-lock"
    if [ ! -f "$stamp" ] || ! cmp -s "$root/$dir/package-lock.json" "$stamp"; then
      (cd "$root/$dir" && npm ci --no-audit --no-fund)
      cp "$root/$dir/package-lock.json" "$stamp"
    fi
  fi
done
