# Shared by the load scripts: builds in Release, starts a demo database and the service on
# loopback, and reads the credentials from the build. Source it, then call start_service.
#   start_service PORT [INI_EXTRA]  sets: build connection service_pid token admin
#   launch_service PORT             restarts the service process alone (tokens stay valid)
#                                   (with bench_log=1 set first, the log is on, in $work/log)
#   report NAME WRK_OUTPUT          prints one line of figures
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/bench"
work="$(mktemp -d /tmp/korvane-bench.XXXXXX)"

cleanup() {
  [ -n "${service_pid:-}" ] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null || true
  "$root/scripts/dms-db" stop "$work/db" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

# (Re)starts the service process alone on the settings start_service wrote.
launch_service() {
  if [ -n "${service_pid:-}" ]; then kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null || true; fi
  "${KORVANE_BENCH_SERVICE:-$build/bin/veltrakorvane}" --config-dir "$work/config" --port "$1" >/dev/null &
  service_pid=$!
  for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$1/getversao" && break; sleep 0.1; done
}

start_service() {
  local port="$1" extra="${2:-}"
  "$root/scripts/setup"
  "$root/scripts/build" "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  connection="$("$root/scripts/dms-db" start "$work/db" --demo | tail -n 1)"
  mkdir -p "$work/config" "$work/log"
  printf '[Config]\nEmpresa=1\nRevenda=1\nLogAtivo=%s\nArquivoLog=%s\n%s\n[Database]\nBanco=ORACLE\nConexao=%s\n' \
    "${bench_log:-0}" "$work/log/VeltraKorvane.log" "$extra" "$connection" > "$work/config/VeltraKorvane.ini"
  launch_service "$port"
  local cache="$build/CMakeCache.txt"
  value() { grep -oP "$1:STRING=\K.*" "$cache"; }
  token="$(curl -s -X POST -u "$(value KORVANE_AUTH_USER):$(value KORVANE_AUTH_PASSWORD)" \
    -H "Secret: $(value KORVANE_CLIENT_SECRET)" "http://127.0.0.1:$port/auth" | sed 's/.*"token" : "\([^"]*\)".*/\1/')"
  admin="$(value KORVANE_ADMIN_TOKEN)"
}

report() {
  local rps p50 p90 p99 errors
  rps="$(awk '/Requests\/sec/ {print $2}' <<<"$2")"
  p50="$(awk '$1=="50%" {print $2}' <<<"$2")"
  p90="$(awk '$1=="90%" {print $2}' <<<"$2")"
  p99="$(awk '$1=="99%" {print $2}' <<<"$2")"
  errors="$(grep -E 'Non-2xx|Socket errors' <<<"$2" | tr '\n' ' ' || true)"
  printf '%-34s %10s req/s   p50 %-9s p90 %-9s p99 %-9s %s\n' "$1" "$rps" "$p50" "$p90" "$p99" "$errors"
}
