# The service program run by a shell test: sourced with $service set to the binary; gives a
# private folder $work, start NAME ARGS... / stop, shows FILE TEXT and fail, and leaves nothing
# running or behind on exit.
work="$(mktemp -d /tmp/kservice.XXXXXX)"
pid=""
cleanup() {
  if [ -n "$pid" ]; then
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; for f in "$work"/*.out "$work"/*.err; do echo "--- $f"; cat "$f"; done >&2; exit 1; }

# Waits up to 20 s for TEXT in FILE.
shows() {
  local i
  for ((i = 0; i < 200; i++)); do grep -qF -- "$2" "$1" && return 0; sleep 0.1; done
  return 1
}

# Starts the service with ARGS on a free port (the settings' Porta when the last is
# --own-port), output to NAME.out and NAME.err.
start() {
  local name="$1"
  shift
  : >"$work/$name.out"  # there before the program is, for the look-ups below
  local port=(--port 0)
  if [ "${!#}" = --own-port ]; then port=(); set -- "${@:1:$#-1}"; fi  # the settings' Porta
  "$service" "${port[@]}" "$@" >>"$work/$name.out" 2>"$work/$name.err" &
  pid=$!
  shows "$work/$name.out" "ouvindo na porta" || fail "$name: the service did not start"
}
stop() {
  kill -TERM "$pid"
  wait "$pid" || fail "the service did not stop cleanly"
  pid=""
}
