#!/usr/bin/env bash
# Load run of "/getHorariosLivresOficina" asking every channel consultant's free times for 30
# days (5 consultants, 4 appointments each per working day) under wrk, next to the engine's
# own search time and the database round trips of one request (bench_slot_floor).
#
#   bench/scheduling/run.sh [CONNECTIONS=20] [SECONDS=30]
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
connections="${1:-20}"
seconds="${2:-30}"
port="${KORVANE_BENCH_PORT:-18087}"
# The search starts on the coming Monday.
day="$(date -d 'next monday' +%d/%m/%Y)"

start_service "$port"
echo "figures without load:"
"$build/bin/bench_slot_floor" "$connection" "$day" 30
body="{\"empresaRevenda\":\"1.5\",\"data\":\"$day\",\"dias\":\"29\",\"consultorId\":\"-1\"}"
url="http://127.0.0.1:$port/getHorariosLivresOficina"
reply="$(curl -s -X POST -H "Token: $token" -d "$body" "$url")"
case "$reply" in
  *'"consultores":[{'*) ;;
  *) echo "unexpected reply of /getHorariosLivresOficina: ${reply:0:300}" >&2; exit 1 ;;
esac
cat > "$work/post.lua" <<LUA
wrk.method = "POST"
wrk.body = '$body'
wrk.headers["Token"] = "$token"
LUA
echo "concurrency $connections, ${seconds}s, loopback, reply of ${#reply} bytes"
report "POST /getHorariosLivresOficina" \
  "$(wrk -t4 -c"$connections" -d"${seconds}s" --latency -s "$work/post.lua" "$url")"
