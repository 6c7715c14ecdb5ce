#!/usr/bin/env bash
# Runs every test suite: the page's unit tests, the C++ tests (host, printing, cloud service), the
# same under the address and undefined-behaviour sanitizers, and the end-to-end suite. Exits non-zero
# when any suite fails.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${ZUV_BUILD_DIR:-$root/build}"

"$root/tools/ensure-deps.sh" || exit 1
"$root/tools/build.sh" || exit 1

[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"

failed=()
run_suite() {
  local name=$1; shift
  echo "=== $name ==="
  if "$@"; then echo "=== $name: ok ==="; else echo "=== $name: FAILED ==="; failed+=("$name"); fi
}

cleanup=()
trap 'for c in "${cleanup[@]}"; do eval "$c"; done' EXIT

# The printing tests use a private CUPS server of their own, never the system's.
if [ -x "$root/tools/cups-test-server.sh" ]; then
  if eval "$("$root/tools/cups-test-server.sh" start)"; then
    cleanup+=("'$root/tools/cups-test-server.sh' stop")
  else
    failed+=("cups-test-server")
  fi
fi

# The C++ format: a failure counts once the root holds .clang-format-enforced (after the tree was
# formatted with tools/format.sh); until then the files that differ are only listed.
if [ -f "$root/.clang-format-enforced" ]; then
  run_suite "C++ format" "$root/tools/format.sh" --check
else
  echo "=== C++ format (not enforced yet) ==="
  "$root/tools/format.sh" --check | head -n 1 || true
fi
run_suite "page lint" bash -c "cd '$root/frontend' && npm run --silent lint"
run_suite "page unit tests" bash -c "cd '$root/frontend' && npx vitest run"
run_suite "C++ tests" ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 300
# The same C++ tests (all but the ones that start Qt WebEngine) under ASan and UBSan, in build-asan.
run_suite "C++ sanitizers" "$root/tools/sanitize-tests.sh"
if ls "$root"/tests/e2e/*.test.mjs >/dev/null 2>&1; then
  run_suite "end-to-end tests" bash -c "cd '$root/tests/e2e' && npm test"
fi

if ((${#failed[@]})); then
  echo "Falharam: ${failed[*]}"
  exit 1
fi
echo "Todas as suites passaram."
