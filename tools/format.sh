#!/usr/bin/env bash
# Formats every C++ file of src/, cloud/, tools/ and bench/ with the root .clang-format.
# --check changes nothing: it lists the files that differ and fails when there is any.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

check=0
case "${1:-}" in
  --check) check=1 ;;
  "") ;;
  *) echo "Uso: $0 [--check]" >&2; exit 2 ;;
esac

command -v clang-format >/dev/null || { echo "clang-format não está instalado (tools/ensure-deps.sh)." >&2; exit 2; }

mapfile -t files < <(git ls-files --cached --others --exclude-standard -- src cloud tools bench \
  | grep -E '\.(cpp|cc|h|hpp)$' | while read -r f; do [ -f "$f" ] && echo "$f"; done)

if ((!check)); then
  ((${#files[@]})) && clang-format -i --style=file "${files[@]}"
  exit 0
fi

differ=()
for f in "${files[@]}"; do
  clang-format --style=file "$f" | cmp -s - "$f" || differ+=("$f")
done
if ((${#differ[@]})); then
  echo "Ficheiros fora do formato (${#differ[@]}); corrija com tools/format.sh:"
  printf '  %s\n' "${differ[@]}"
  exit 1
fi
echo "Formato: ${#files[@]} ficheiros conferem."
