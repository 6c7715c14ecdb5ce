# Steps the benchmarks share; sourced by them after they set `root`, never run on its own.

# The real host's benches: offscreen and unsandboxed unless told otherwise, and a private CUPS
# server of their own, stopped on exit, unless CUPS_SERVER already names one.
host_bench_env() {
  export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" QTWEBENGINE_DISABLE_SANDBOX="${QTWEBENGINE_DISABLE_SANDBOX:-1}"
  if [ -z "${CUPS_SERVER:-}" ]; then
    eval "$("$root/tools/cups-test-server.sh" start)"
    trap '"$root/tools/cups-test-server.sh" stop' EXIT
  fi
}

# The service's benches: `exe` in the build folder given (else ZUV_BUILD_DIR, else build/),
# `seconds` per wrk run, the tools named checked, and a work folder removed on exit with the
# service stopped. Usage: cloud_bench_init "${1:-}" tool...
cloud_bench_init() {
  build="${1:-${ZUV_BUILD_DIR:-$root/build}}"
  shift
  exe="$build/cloud/zuvarento-cloud"
  seconds="${ZUV_BENCH_SECONDS:-10}"
  [ -x "$exe" ] || { echo "Falta $exe: compile primeiro (cmake --build $build)." >&2; exit 1; }
  for tool in "$@"; do command -v "$tool" >/dev/null || { echo "Falta o $tool." >&2; exit 1; }; done
  work=$(mktemp -d)
  pid=
  trap cleanup EXIT
}

# zuvarento-cloud in test mode on a free port with its data in $work/data; sets `pid` and `url`.
# Waits start_tries × 50 ms (default 200) for it to listen.
start() {
  "$exe" --port 0 --data "$work/data" --test-mode --password-cost min --quiet >"$work/out" 2>"$work/err" &
  pid=$!
  for _ in $(seq "${start_tries:-200}"); do grep -q listening "$work/out" && break; sleep 0.05; done
  url=$(sed -n 's/^zuvarento-cloud listening on //p' "$work/out")
  [ -n "$url" ] || { echo "O serviço não arrancou." >&2; cat "$work/err" >&2; exit 1; }
}
stop() { kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; : >"$work/out"; }
cleanup() { stop; rm -rf "$work"; }

# The owner of a new company, `bench_email` with the password below, whose documents the service
# numbers on its own (no tax-authority submission); `token` holds its session.
bench_password=carga-12345
bench_company() {
  bench_email=$1
  curl -sf -X POST "$url/api/test/users" -H 'Content-Type: application/json' \
    -d "{\"email\":\"$bench_email\",\"password\":\"$bench_password\",\"tenant\":{\"name\":\"Carga\"}}" >/dev/null
  token=$(signin)
  curl -sf -X PATCH "$url/api/tenant/fe-mode" -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
    -d '{"mode":"interno"}' >/dev/null
}
signin() {
  curl -sf -X POST "$url/api/auth/proxy/signin" -H 'Content-Type: application/json' \
    -d "{\"email\":\"$bench_email\",\"password\":\"$bench_password\"}" | sed -n 's/.*"idToken":"\([^"]*\)".*/\1/p'
}

# wrk's report on stdin as one line: requests/s, p50, p99 and the answers that were not 2xx.
figures() {
  awk '/Requests\/sec/ {rps=$2} /^ +50%/ {p50=$2} /^ +99%/ {p99=$2} /Non-2xx/ {bad=$NF}
       END {printf "pedidos/s %s  p50 %s  p99 %s%s\n", rps, p50, p99, (bad ? "  (não 2xx: " bad ")" : "")}'
}

# A wrk script that POSTs the JSON body $1, each request under a fresh Idempotency-Key that starts
# with $2 (the thread's number, then the request's). Usage: sale_script "$sale" prefix >file.lua
sale_script() {
  cat <<LUA
local counter = 0
function setup(thread)
  counter = counter + 1
  thread:set("tid", counter)
end
local n = 0
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
wrk.body = '$1'
function request()
  n = n + 1
  wrk.headers["Idempotency-Key"] = "$2-" .. tostring(tid) .. "-" .. n
  return wrk.format()
end
LUA
}
