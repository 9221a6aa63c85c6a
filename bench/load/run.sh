#!/usr/bin/env bash
# Load run of the service on loopback under wrk, each case next to its floor at the same
# concurrency, and a normal client's latency with and without an attack of slow, silent and
# idle clients; then requests that wait on the database with more clients than workers; then
# "/getCliente" next to relays to a partner API that answers in 28 s.
#
#   bench/load/run.sh [SECONDS=10] [CONNECTIONS="25 100"] [WAIT_CONNECTIONS="50 100"] [SLOW_RELAYS=25]
#                     [HUNG_REVISIONS=25]
#
# The service runs with its log on, as the demo and production settings have it.
#
# Floors, none with code of the project's own: "/" and a refused token against a bare HTTP
# server giving a reply of the same size (bench_http_floor); "/getCliente" and "/admin/getSQL"
# against exactly the statements the action sent, taken from the database's general log, run
# straight through the ODBC API on 25 open connections, the service's worker count
# (bench_odbc_floor). The statements each action sends are printed: "/" and a refused token
# should send none. For the two that send statements, a third figure: a bare HTTP host that
# runs those statements per request through the ODBC API on 25 threads and replies with the
# same size (bench_http_db_floor), the least any host can do for the action; the service's
# ratio to it is the one to judge (0.8 or more), as is that of "/" to the bare HTTP server
# (0.5 or more). Each case's SECONDS are cut into slices run in turn against the service and
# its HTTP floor, their rates averaged: other work on the machine weighs on both alike.
#
# Waiting on the database: a statement that sleeps 50 ms, the free-slot search of 30 days for
# every consultant and "/getCliente", each at WAIT_CONNECTIONS kept-alive clients, every reply
# read: the overload text must never come back while the database keeps answering.
#
# A slow partner: "/getCliente" at 25 clients for SECONDS alone, then again while SLOW_RELAYS
# clients keep relaying through "/v2" to the DMS REST API stand-in, which answers that
# function in 28 s (under the 30 s per-call limit): its rate and p99 should not change, and the
# overload text must never come back. The relays' own replies are counted too: beyond the
# outside calls' places they wait their turn, up to their 45 s deadline.
#
# A portal library that never answers: "/getCliente" at 25 clients alone, then while
# HUNG_REVISIONS clients ask "/getRevisoes" of the portal, whose stand-in library hangs in its
# first function: the same figures and overload count, the service's threads and database
# sessions (those waiting on the library hold none: the sessions stay what the requests at the
# database hold, however many revisions wait), the revisions'
# outcome (silence by their 45 s deadline, refusal while the calls in the library are at their
# limit), then the time SIGTERM takes with those calls still in the library. It ends the
# service, so it comes last.
set -euo pipefail
ulimit -n "$(ulimit -Hn)"  # the attack holds thousands of connections on both sides
source "$(dirname "$0")/../lib.sh"
source "$(dirname "$0")/../relay/api.sh"
seconds="${1:-10}"
connections="${2:-25 100}"
wait_connections="${3:-50 100}"
slow_relays="${4:-25}"
hung_revisions="${5:-25}"
slow_ms=28000
port="${KORVANE_BENCH_PORT:-18085}"
floor_port=$((port + 1))
workers=25
# Each case's time in slices, the service's and its HTTP floor's in turn.
rounds=5
slice="$(awk -v s="$seconds" -v r="$rounds" 'BEGIN { v = s / r; printf "%d", (v < 1 ? 1 : v) }')"
cpf=12345678909
sql="select 1 X from dual"

"$root/scripts/setup"
"$root/scripts/build" "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
start_api --slow "/Geral/Lento=$slow_ms"
bench_log=1
# The portal stand-in hangs in the functions this file names, while it names them.
export VELTRASARVO_TRAVA="$work/portal.trava"
start_service "$port" "LinkPag=$api_url
ArquivoCA=$api_ca
BibliotecaPortal=$build/standins/portal/libveltrasarvo.so"
rss() { awk '/VmRSS/ {print $2}' "/proc/$service_pid/status"; }
dbclient() { mariadb --defaults-file="$work/db/my.cnf" --protocol=socket -uroot "$@"; }
base="http://127.0.0.1:$port"
cat > "$work/admin.lua" <<LUA
wrk.method = "POST"
wrk.body = '{"sql":"$sql","registros":10}'
wrk.headers["Token"] = "$admin"
LUA
cat > "$work/refused.lua" <<LUA
wrk.headers["Token"] = "00000000-0000-0000-0000-000000000000"
LUA
cat > "$work/token.lua" <<LUA
wrk.headers["Token"] = "$token"
LUA

# name -> curl arguments and wrk arguments
declare -A curl_args wrk_args
curl_args[root]="$base/"
wrk_args[root]="$base/"
curl_args[refused]="-H Token:00000000-0000-0000-0000-000000000000 $base/getCliente?cpf=$cpf"
wrk_args[refused]="-s $work/refused.lua $base/getCliente?cpf=$cpf"
curl_args[customer]="-H Token:$token $base/getCliente?cpf=$cpf"
wrk_args[customer]="-s $work/token.lua $base/getCliente?cpf=$cpf"
printf '{"sql":"%s","registros":10}' "$sql" > "$work/admin.json"
curl_args[getsql]="-X POST -H Token:$admin --data-binary @$work/admin.json $base/admin/getSQL"
wrk_args[getsql]="-s $work/admin.lua $base/admin/getSQL"
declare -A titles=([root]='GET /' [refused]='GET /getCliente, refused token' [customer]="GET /getCliente?cpf=$cpf"
                   [getsql]="POST /admin/getSQL ($sql)")

# Requests that wait on the database: wrk scripts that read every reply and count those with
# the overload text (whatever their status) and any other status outside 2xx.
sleep_sql="select sleep(0.05) X from dual"
day="$(date -d 'next monday' +%d/%m/%Y)"  # the slot search starts on the coming Monday
slots_body="{\"empresaRevenda\":\"1.5\",\"data\":\"$day\",\"dias\":\"29\",\"consultorId\":\"-1\"}"
counting() {  # METHOD TOKEN [BODY]
  printf 'wrk.method = "%s"\nwrk.headers["Token"] = "%s"\n' "$1" "$2"
  [ -n "${3:-}" ] && printf "wrk.body = '%s'\n" "$3"
  cat <<'LUA'
local threads = {}
function setup(thread) table.insert(threads, thread) end
function init(args) overload = 0; other = 0 end
function response(status, headers, body)
  if string.find(body, "Maximum number of concurrent connections exceeded", 1, true) then
    overload = overload + 1
  elseif status < 200 or status > 299 then
    other = other + 1
  end
end
function done(summary, latency, requests)
  local o, n = 0, 0
  for _, t in ipairs(threads) do o = o + t:get("overload"); n = n + t:get("other") end
  io.write(string.format("Replies: %d, overload: %d, other non-2xx: %d\n", summary.requests, o, n))
end
LUA
}
counting POST "$admin" "{\"sql\":\"$sleep_sql\",\"registros\":10}" > "$work/wait_sleep.lua"
counting POST "$token" "$slots_body" > "$work/wait_slots.lua"
counting GET "$token" > "$work/wait_customer.lua"
declare -A wait_urls=([sleep]="$base/admin/getSQL" [slots]="$base/getHorariosLivresOficina"
                      [customer]="$base/getCliente?cpf=$cpf")
declare -A wait_titles=([sleep]="POST /admin/getSQL ($sleep_sql)" [slots]='POST /getHorariosLivresOficina (30 days)'
                        [customer]="GET /getCliente?cpf=$cpf")

case "$(curl -s -H "Token: $token" "$base/getCliente?cpf=$cpf")" in
  *'"codigo":'*) ;;
  *) echo "unexpected reply of /getCliente" >&2; exit 1 ;;
esac
# Consultants and their appointments for the slot search, as bench/scheduling loads them.
"$build/bin/bench_slot_floor" "$connection" "$day" 1 >/dev/null
case "$(curl -s -X POST -H "Token: $token" -d "$slots_body" "$base/getHorariosLivresOficina")" in
  *'"consultores":[{'*) ;;
  *) echo "unexpected reply of /getHorariosLivresOficina" >&2; exit 1 ;;
esac

# The statements one request of the action sends, from the general log, after a warm-up.
capture() {
  local name="$1"
  # shellcheck disable=SC2086
  for _ in $(seq 30); do curl -s -o /dev/null ${curl_args[$name]}; done
  dbclient -e "SET GLOBAL log_output='TABLE'; TRUNCATE mysql.general_log; SET GLOBAL general_log=1"
  # shellcheck disable=SC2086
  curl -s -o "$work/$name.reply" ${curl_args[$name]}
  dbclient -e "SET GLOBAL general_log=0"
  dbclient -N -B -e "SELECT argument FROM mysql.general_log WHERE command_type IN ('Query', 'Execute') AND user_host NOT LIKE 'root%' ORDER BY event_time" \
    > "$work/$name.sql"
  echo "${titles[$name]}: $(wc -l < "$work/$name.sql") statement(s) per request, reply $(wc -c < "$work/$name.reply") bytes"
  sed 's/^/    /' "$work/$name.sql"
}

rps() { awk '/Requests\/sec/ {print $2}' <<<"$1"; }

floor_http_pid=""
stop_floor() { [ -n "$floor_http_pid" ] && kill "$floor_http_pid" 2>/dev/null && wait "$floor_http_pid" 2>/dev/null || true; floor_http_pid=""; }
trap 'stop_floor; kill "$api_pid" 2>/dev/null || true; cleanup' EXIT

echo "== statements per request"
for name in root refused customer getsql; do capture "$name"; done

echo
echo "== service against its floor, ${seconds}s per run in $rounds slices taken in turn with the floor's, loopback"
printf '%-40s %6s %12s %12s %7s %12s %7s\n' case conns service/s floor/s ratio host+db/s ratio
add() { awk -v a="$1" -v b="$2" 'BEGIN { print a + b }'; }
for c in $connections; do
  for name in root refused customer getsql; do
    # The HTTP floor serves while the service runs; their slices alternate, so that the load
    # other work puts on the machine weighs on both alike.
    case "$name" in
      root|refused)
        "$build/bin/bench_http_floor" "$floor_port" "$(wc -c < "$work/$name.reply")" 4 & floor_http_pid=$!
        floor_args="http://127.0.0.1:$floor_port/" ;;
      *)
        "$build/bin/bench_http_db_floor" "$floor_port" "$connection" "@$work/$name.sql" \
          "$(wc -c < "$work/$name.reply")" "$workers" & floor_http_pid=$!
        floor_args="${wrk_args[$name]//$base/http://127.0.0.1:$floor_port}" ;;
    esac
    sleep 0.5
    service_sum=0 http_sum=0
    for _ in $(seq "$rounds"); do
      # shellcheck disable=SC2086
      out="$(wrk -t4 -c"$c" -d"${slice}s" --latency ${wrk_args[$name]})"
      service_sum="$(add "$service_sum" "$(rps "$out")")"
      # shellcheck disable=SC2086
      http_sum="$(add "$http_sum" "$(rps "$(wrk -t4 -c"$c" -d"${slice}s" $floor_args)")")"
    done
    stop_floor
    report "  ${titles[$name]} (c=$c), last slice" "$out" >&2
    service_rps="$(awk -v s="$service_sum" -v r="$rounds" 'BEGIN { printf "%.0f", s / r }')"
    http_rps="$(awk -v s="$http_sum" -v r="$rounds" 'BEGIN { printf "%.0f", s / r }')"
    case "$name" in
      root|refused) floor_rps="$http_rps" host_rps="" ;;
      *)
        floor_rps="$("$build/bin/bench_odbc_floor" "$connection" "@$work/$name.sql" "$workers" "$seconds" |
          awk '/requests\/s/ {print $2}')"
        host_rps="$http_rps" ;;
    esac
    ratio() { awk -v s="$service_rps" -v f="$1" 'BEGIN { printf "%.2f", (f > 0 ? s / f : 0) }'; }
    printf '%-40s %6s %12s %12s %7s %12s %7s\n' "${titles[$name]}" "$c" "$service_rps" "$floor_rps" \
      "$(ratio "$floor_rps")" "${host_rps:--}" "$([ -n "$host_rps" ] && ratio "$host_rps" || echo -)"
  done
done
echo "service resident memory: $(rss) KB"

echo
echo "== requests that wait on the database, more clients than the $workers workers, ${seconds}s per run"
for c in $wait_connections; do
  for name in sleep slots customer; do
    out="$(wrk -t4 -c"$c" -d"${seconds}s" --latency -s "$work/wait_$name.lua" "${wait_urls[$name]}")"
    report "${wait_titles[$name]} (c=$c)" "$out"
    grep '^Replies:' <<<"$out" | sed 's/^/    /'
  done
done

echo
echo "== a normal client (GET /getCliente, kept alive) with and without slow, silent and idle clients"
"$build/bin/bench_http_attack" "$port" "/getCliente?cpf=$cpf" "$token" "$seconds" 30 25 5000
echo "service resident memory: $(rss) KB"

echo
echo "== GET /getCliente?cpf=$cpf at 25 clients, alone and next to $slow_relays clients relaying to an API that answers in $((slow_ms / 1000)) s"
# "/getCliente" at 25 clients for SECONDS, its rates and the overload replies counted.
customer_run() {
  local out
  out="$(wrk -t4 -c25 -d"${seconds}s" --latency -s "$work/wait_customer.lua" "${wait_urls[customer]}")"
  report "$1" "$out"
  grep '^Replies:' <<<"$out" | sed 's/^/    /'
}
counting GET "$token" > "$work/slow_relay.lua"
relay_url="$base/v2?function=Geral/Lento&method=GET"
case "$(curl -s -m 1 -H "Token: $token" "$base/v2?function=Geral/Rapido&method=GET")" in
  *'"Funcao":"/Geral/Rapido"'*) ;;
  *) echo "unexpected reply of /v2" >&2; exit 1 ;;
esac
customer_run "/getCliente alone"
# The relays run on past the customer's run: those still waiting their turn then end by their deadline.
wrk -t1 -c"$slow_relays" -d"$((seconds + 50))s" --timeout 120s -s "$work/slow_relay.lua" "$relay_url" \
  > "$work/slow_relay.out" & relays_pid=$!
sleep 3  # every relay begun: at the API, or waiting its turn
customer_run "/getCliente next to the relays"
wait "$relays_pid"
echo "relays to the slow API: $(grep '^Replies:' "$work/slow_relay.out")"

echo
echo "== GET /getCliente?cpf=$cpf at 25 clients, alone and next to $hung_revisions clients whose /getRevisoes hangs in the portal library"
revisions_body='{"chassi":"9BGKS48U0PG123456","tipoBusca":"TESTASARVO","empresaRevenda":"1.1"}'
case "$(curl -s -X POST -H "Token: $token" -d "$revisions_body" "$base/getRevisoes")" in
  *'Comunica'*) ;;
  *) echo "unexpected reply of /getRevisoes" >&2; exit 1 ;;
esac
threads() { awk '/^Threads/ {print $2}' "/proc/$service_pid/status"; }
sessions() { dbclient -N -B -e "SHOW GLOBAL STATUS LIKE 'Threads_connected'" | awk '{print $2 - 1}'; }  # less the count's own
{
  printf 'wrk.method = "POST"\nwrk.headers["Token"] = "%s"\n' "$token"
  printf "wrk.body = '%s'\n" "$revisions_body"
  cat <<'LUA'
local threads = {}
function setup(thread) table.insert(threads, thread) end
function init(args) silent = 0; refused = 0; overload = 0; other = 0 end
function response(status, headers, body)
  if string.find(body, "Maximum number of concurrent connections exceeded", 1, true) then
    overload = overload + 1
  elseif string.find(body, "no tempo limite", 1, true) then
    silent = silent + 1
  elseif string.find(body, "em andamento nela", 1, true) then
    refused = refused + 1
  else
    other = other + 1
  end
end
function done(summary, latency, requests)
  local s, r, o, n = 0, 0, 0, 0
  for _, t in ipairs(threads) do
    s = s + t:get("silent"); r = r + t:get("refused"); o = o + t:get("overload"); n = n + t:get("other")
  end
  io.write(string.format("Replies: %d, library silent by the deadline: %d, refused at the limit of calls in the library: %d, overload: %d, other: %d\n",
                         summary.requests, s, r, o, n))
end
LUA
} > "$work/hung_revisions.lua"
customer_run "/getCliente alone"
echo "service threads: $(threads), database sessions: $(sessions)"
echo DLL_Inicializa_VeltraSarvo > "$VELTRASARVO_TRAVA"
# Past the 45 s deadline the revisions are refused at once: the calls left in the library fill the limit.
wrk -t1 -c"$hung_revisions" -d"$((seconds + 50))s" --timeout 120s -s "$work/hung_revisions.lua" "$base/getRevisoes" \
  > "$work/hung_revisions.out" & hung_pid=$!
sleep 3  # every revision begun: in the library, or waiting its turn
echo "service threads with the revisions hung: $(threads), database sessions: $(sessions)"
customer_run "/getCliente next to the hung library"
echo "database sessions after the customer's run, the revisions still hung: $(sessions)"
wait "$hung_pid"
echo "revisions: $(grep '^Replies:' "$work/hung_revisions.out")"
echo "service threads after: $(threads)"
kill -TERM "$service_pid"
stop_start="$(date +%s.%N)"
stop_rc=0
wait "$service_pid" || stop_rc=$?
service_pid=""
echo "SIGTERM with calls left in the library: exit status $stop_rc after $(awk -v s="$stop_start" -v e="$(date +%s.%N)" 'BEGIN { printf "%.2f", e - s }') s"
