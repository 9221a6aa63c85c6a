#!/usr/bin/env bash
# Load benchmark of the service on loopback: requests per second and latency percentiles of a
# token-checked action and of /admin/getSQL under wrk, next to the same SQL statement run
# directly through ODBC with the same concurrency (the floor), and the service's resident
# memory before and after.
#
#   bench/load/run.sh [CONNECTIONS] [SECONDS]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
connections="${1:-100}"
seconds="${2:-30}"
port="${KORVANE_BENCH_PORT:-18085}"
build="$root/build/bench"
work="$(mktemp -d /tmp/korvane-bench.XXXXXX)"

"$root/scripts/setup"
"$root/scripts/build" "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null

cleanup() {
  [ -n "${service_pid:-}" ] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null || true
  "$root/scripts/dms-db" stop "$work/db" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

connection="$("$root/scripts/dms-db" start "$work/db" --demo | tail -n 1)"
mkdir -p "$work/config"
cat > "$work/config/VeltraKorvane.ini" <<INI
[Config]
Empresa=1
Revenda=1
LogAtivo=0
LinkPag=http://127.0.0.1:9/api
[Database]
Banco=ORACLE
Conexao=$connection
INI
"$build/bin/veltrakorvane" --config-dir "$work/config" --port "$port" >/dev/null &
service_pid=$!
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/getversao" && break; sleep 0.1; done

cache="$build/CMakeCache.txt"
value() { grep -oP "$1:STRING=\K.*" "$cache"; }
token="$(curl -s -X POST -u "$(value KORVANE_AUTH_USER):$(value KORVANE_AUTH_PASSWORD)" \
  -H "Secret: $(value KORVANE_CLIENT_SECRET)" "http://127.0.0.1:$port/auth" | sed 's/.*"token" : "\([^"]*\)".*/\1/')"
admin="$(value KORVANE_ADMIN_TOKEN)"
sql="select 1 X from dual"

rss() { awk '/VmRSS/ {print $2}' "/proc/$service_pid/status"; }
report() {  # name, wrk output
  local rps p50 p90 p99
  rps="$(awk '/Requests\/sec/ {print $2}' <<<"$2")"
  p50="$(awk '$1=="50%" {print $2}' <<<"$2")"
  p90="$(awk '$1=="90%" {print $2}' <<<"$2")"
  p99="$(awk '$1=="99%" {print $2}' <<<"$2")"
  local errors; errors="$(grep -E 'Non-2xx|Socket errors' <<<"$2" | tr '\n' ' ' || true)"
  printf '%-34s %10s req/s   p50 %-9s p90 %-9s p99 %-9s %s\n' "$1" "$rps" "$p50" "$p90" "$p99" "$errors"
}

cat > "$work/admin.lua" <<LUA
wrk.method = "POST"
wrk.body = '{"sql":"$sql","registros":10}'
wrk.headers["Token"] = "$admin"
LUA

echo "concurrency $connections, ${seconds}s per run, loopback"
echo "service resident memory before: $(rss) KB"
report "GET /getCliente (token check)" \
  "$(wrk -t4 -c"$connections" -d"${seconds}s" --latency -H "Token: $token" "http://127.0.0.1:$port/getCliente")"
echo "service resident memory after run 1: $(rss) KB"
report "POST /admin/getSQL ($sql)" \
  "$(wrk -t4 -c"$connections" -d"${seconds}s" --latency -s "$work/admin.lua" "http://127.0.0.1:$port/admin/getSQL")"
echo "service resident memory after run 2: $(rss) KB"
if [ -x "$build/bin/bench_odbc_floor" ]; then
  echo "floor: the same statement straight through ODBC, one connection per thread:"
  "$build/bin/bench_odbc_floor" "$connection" "$sql" "$connections" "$seconds"
fi
