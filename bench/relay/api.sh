# Sourced by the relay benchmarks after ../lib.sh: starts the DMS REST API stand-in (HTTPS) with
# the user of the demo's user 0 and any further arguments of the program, and stops it on exit.
#   start_api [ARGS...]   sets: api_pid api_url api_ca
start_api() {
  mkdir -p "$work/api"
  "$build/bin/dms_api_standin" --dir "$work/api" --user integracao:ghoq1 "$@" > "$work/api/endpoint" &
  api_pid=$!
  trap 'kill "$api_pid" 2>/dev/null || true; cleanup' EXIT
  for _ in $(seq 50); do grep -q '^ca=' "$work/api/endpoint" 2>/dev/null && break; sleep 0.1; done
  api_url="$(sed -n 's/^url=//p' "$work/api/endpoint")"
  api_ca="$(sed -n 's/^ca=//p' "$work/api/endpoint")"
}
