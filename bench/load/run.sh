#!/usr/bin/env bash
# Load benchmark of the service on loopback: requests per second and latency percentiles of a
# token-checked action and of /admin/getSQL under wrk, next to the same SQL statement run
# directly through ODBC with the same concurrency (the floor), and the service's resident
# memory between the runs.
#
#   bench/load/run.sh [CONNECTIONS=100] [SECONDS=30]
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
connections="${1:-100}"
seconds="${2:-30}"
port="${KORVANE_BENCH_PORT:-18085}"
sql="select 1 X from dual"

start_service "$port" "LinkPag=http://127.0.0.1:9/api"
rss() { awk '/VmRSS/ {print $2}' "/proc/$service_pid/status"; }
cat > "$work/admin.lua" <<LUA
wrk.method = "POST"
wrk.body = '{"sql":"$sql","registros":10}'
wrk.headers["Token"] = "$admin"
LUA

echo "concurrency $connections, ${seconds}s per run, loopback"
echo "service resident memory before: $(rss) KB"
for round in 1 2; do
  report "GET /getCliente (token check)" \
    "$(wrk -t4 -c"$connections" -d"${seconds}s" --latency -H "Token: $token" "http://127.0.0.1:$port/getCliente")"
  echo "service resident memory: $(rss) KB"
  report "POST /admin/getSQL ($sql)" \
    "$(wrk -t4 -c"$connections" -d"${seconds}s" --latency -s "$work/admin.lua" "http://127.0.0.1:$port/admin/getSQL")"
  echo "service resident memory after round $round: $(rss) KB"
done
echo "floor: the same statement straight through ODBC, one connection per thread:"
"$build/bin/bench_odbc_floor" "$connection" "$sql" "$connections" "$seconds"
