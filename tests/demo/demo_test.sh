#!/usr/bin/env bash
# scripts/demo on the programs of an existing build (nothing is built), in a private folder on
# free ports, with its own database:
#   demo_test.sh BUILD_DIR reload|stop|taken_port
# reload:     the README's walkthrough answers the same on a second start; --keep keeps data;
#             the files holding credentials are their owner's only
# stop:       SIGTERM and SIGINT leave no child, no database and no taken port behind
# taken_port: a taken port ends the demo before anything starts, naming port and variable
# api_examples: every example of docs/api/openapi.yaml answers as documented
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "$1" && pwd)"
case_name="$2"

work="$(mktemp -d /tmp/kdemo.XXXXXX)"
export KORVANE_DEMO_BUILD="$build" KORVANE_DEMO_DIR="$work/.dms-demo"
demo_pid=""
occupant=""
# True once PID has ended; false while it still runs a minute on.
ends() {
  local i
  for ((i = 0; i < 600; i++)); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
  return 1
}
cleanup() {
  local children
  if [ -n "$demo_pid" ]; then
    # However broken the demo is, nothing of it may outlive the test.
    children="$(ps -o pid= --ppid "$demo_pid" || true)"
    kill -TERM "$demo_pid" 2>/dev/null || true
    ends "$demo_pid" || kill -KILL "$demo_pid" $children 2>/dev/null || true
    wait "$demo_pid" 2>/dev/null || true
  fi
  [ -z "$occupant" ] || { kill -TERM "$occupant" 2>/dev/null || true; wait "$occupant" 2>/dev/null || true; }
  "$root/scripts/dms-db" stop "$KORVANE_DEMO_DIR/db" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
answers() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# Three neighbouring ports nothing answers on, below the ephemeral range so that outgoing
# connections never hold one: the service's, the GM OSS stand-in's and the DMS API stand-in's.
choose_ports() {
  local p
  while :; do
    p=$((20000 + RANDOM % 12000))
    answers "$p" || answers $((p + 1)) || answers $((p + 2)) || break
  done
  export KORVANE_PORT="$p" KORVANE_GM_PORT=$((p + 1)) KORVANE_DMS_API_PORT=$((p + 2))
}

# Starts the demo in the background with ARGS and waits for its banner. Ports are chosen again
# when another program took one meanwhile.
start_demo() {
  local log="$1" attempt
  shift
  for attempt in 1 2 3 4 5; do
    choose_ports
    # A background job of a script ignores SIGINT; the demo must get it as from a terminal.
    env --default-signal=INT bash "$root/scripts/demo" "$@" >"$log" 2>&1 &
    demo_pid=$!
    while ! grep -q '^Ctrl+C' "$log"; do
      if ! kill -0 "$demo_pid" 2>/dev/null; then
        wait "$demo_pid" || true
        demo_pid=""
        grep -q 'is taken; set' "$log" && continue 2
        cat "$log" >&2
        fail "the demo stopped at start"
      fi
      sleep 0.2
    done
    return 0
  done
  fail "no free ports found"
}

# Stops the demo with SIGNAL and checks its exit status. Nothing is in flight, so a demo still
# there after a minute ignored the signal.
stop_demo() {
  local signal="$1" expected="$2" status=0
  kill "-$signal" "$demo_pid"
  ends "$demo_pid" || fail "the demo still runs a minute after SIG$signal"
  wait "$demo_pid" || status=$?
  demo_pid=""
  [ "$status" = "$expected" ] || fail "the demo ended with $status on SIG$signal, not $expected"
}

# The README's walkthrough: the code of the token section (not the lines that start the
# scripts), the workshop slots and the booking, run at the top of the demo's folder. Every
# reply ends its own line.
walkthrough() {
  awk '
    /^#/ { section = $0; inblock = 0; next }
    section ~ /^(## The two commands|### Workshop slots on the demo|### Booking on the demo)/ && /^    / {
      line = substr($0, 5)
      if (!inblock) { inblock = 1; skip = (line ~ /^scripts\//) }
      if (!skip) print line
      next
    }
    { inblock = 0 }
  ' "$root/README.md" >"$work/walkthrough.sh"
  grep -q 'postCancelarAgendamento' "$work/walkthrough.sh" || fail "no walkthrough found in README.md"
  printf 'write-out = "\\n"\n' >"$work/.curlrc"
  (cd "$work" && CURL_HOME="$work" bash -eu "$work/walkthrough.sh")
}

booking_number() { sed -n 's/^{"agendamento":\([0-9]*\),.*/\1/p' "$1"; }

case_reload() {
  local first kept file
  # The settings of an older demo, written open to all.
  mkdir -p "$KORVANE_DEMO_DIR/config"
  (umask 022; echo '[Config]' >"$KORVANE_DEMO_DIR/config/VeltraKorvane.ini")
  start_demo "$work/demo1.log"
  # They hold the administrator token and the database password.
  for file in env config/VeltraKorvane.ini; do
    [ "$(stat -c %a "$KORVANE_DEMO_DIR/$file")" = 600 ] || fail "the demo's $file is readable by others"
  done
  walkthrough >"$work/first.out"
  stop_demo TERM 143
  # The demo branch is a GM dealer's: its booking was told to the GM OSS stand-in.
  first="$(booking_number "$work/first.out")"
  grep -q "^EnviaAgendamento {\"contato\":$first,\"empresa\":1,\"revenda\":1,\"acao\":\"I\"}" \
    "$KORVANE_DEMO_DIR/log/gm-oss-standin.log" || fail "the GM OSS stand-in got no notice of booking $first"
  start_demo "$work/demo2.log"
  walkthrough >"$work/second.out"
  stop_demo TERM 143

  [ -n "$first" ] || { cat "$work/first.out" >&2; fail "the booking got no number"; }
  grep -q "\"Agendamento 4101 confirmado com sucesso! \"" "$work/first.out" || fail "4101 was not confirmed"
  grep -q "\"Agendamento $first confirmado com sucesso! \"" "$work/first.out" || fail "booking $first was not confirmed"
  [ "$(grep -c '"Agendamento cancelado com sucesso! "' "$work/first.out")" = 2 ] \
    || { cat "$work/first.out" >&2; fail "4101 and booking $first were not both cancelled"; }
  # /getversao tells the time; everything else must match.
  diff <(sed 's/"dataHoraAtual " : "[^"]*"//' "$work/first.out") \
       <(sed 's/"dataHoraAtual " : "[^"]*"//' "$work/second.out") >&2 || fail "the second start answers differently"

  start_demo "$work/demo3.log" --keep
  walkthrough >"$work/kept.out"
  stop_demo TERM 143
  kept="$(booking_number "$work/kept.out")"
  [ -n "$kept" ] && [ "$kept" -gt "$first" ] || fail "--keep booked $kept after $first: data not kept"
  grep -q '"Agendamento 4101 confirmado com sucesso! "' "$work/kept.out" && fail "--keep confirmed the cancelled 4101"
  return 0
}

case_stop() {
  local signal expected children pid ports
  for signal_status in "TERM 143" "INT 130"; do
    read -r signal expected <<<"$signal_status"
    start_demo "$work/demo-$signal.log"
    ports="$KORVANE_PORT $KORVANE_GM_PORT $KORVANE_DMS_API_PORT"
    children="$(ps -o pid= --ppid "$demo_pid")"
    [ "$(echo "$children" | wc -w)" = 3 ] || fail "expected the service and two stand-ins, got: $children"
    for port in $ports; do answers "$port" || fail "nothing listens on $port while the demo runs"; done
    stop_demo "$signal" "$expected"
    for pid in $children; do
      ! kill -0 "$pid" 2>/dev/null || fail "SIG$signal left $(tr '\0' ' ' <"/proc/$pid/cmdline") running"
    done
    for port in $ports; do ! answers "$port" || fail "port $port still taken after SIG$signal"; done
    ! "$root/scripts/dms-db" status "$KORVANE_DEMO_DIR/db" >/dev/null || fail "SIG$signal left the database running"
  done
}

case_taken_port() {
  local taken variable status output
  # A GM OSS stand-in on a free port is the occupant.
  "$build/bin/gm-oss-standin" --port 0 >"$work/occupant.log" 2>&1 &
  occupant=$!
  until taken="$(sed -n 's|^GM OSS stand-in on http://127.0.0.1:\([0-9]*\)/.*|\1|p' "$work/occupant.log" 2>/dev/null)"; [ -n "$taken" ]; do
    kill -0 "$occupant" || fail "the occupant did not start"
    sleep 0.1
  done

  # The stand-in itself: a message and status 1, never a second server sharing the port.
  status=0
  output="$("$build/bin/gm-oss-standin" --port "$taken" 2>&1)" || status=$?
  [ "$status" = 1 ] || fail "gm-oss-standin on taken port $taken ended with $status: $output"
  [[ "$output" == *"cannot listen on 127.0.0.1:$taken"* ]] || fail "gm-oss-standin said: $output"

  for variable in KORVANE_PORT KORVANE_GM_PORT KORVANE_DMS_API_PORT; do
    choose_ports
    export "$variable=$taken"
    status=0
    output="$(bash "$root/scripts/demo" 2>&1)" || status=$?
    [ "$status" != 0 ] || fail "the demo ran with $variable on taken port $taken"
    [[ "$output" == *"port $taken is taken; set $variable to use another port"* ]] \
      || fail "with $variable on taken port $taken the demo said: $output"
    [[ "$output" != *"VeltraKorvane demo on"* ]] || fail "the demo printed its banner with $variable taken"
    [ ! -e "$KORVANE_DEMO_DIR/db" ] || fail "the demo started its database with $variable taken"
  done
}

# The demo's data and clock are those of the reference's x-demo-day (libfaketime, the monotonic
# clock left alone), so the dates of the examples are the demo's. With
# KORVANE_API_EXAMPLES_UPDATE=1 the replies received are written into the reference instead.
case_api_examples() {
  local reference="$root/docs/api/openapi.yaml" day lib status=0
  day="$(sed -n 's/^  x-demo-day: *"\{0,1\}\([0-9-]*\).*/\1/p' "$reference")"
  [ -n "$day" ] || fail "$reference names no x-demo-day"
  lib="$(dpkg -L libfaketime 2>/dev/null | grep '/libfaketime\.so\.1$' | head -n 1)"
  [ -n "$lib" ] || fail "libfaketime is missing: run scripts/setup"
  LD_PRELOAD="$lib" FAKETIME="@$day 07:00:00" FAKETIME_DONT_FAKE_MONOTONIC=1 start_demo "$work/demo.log"
  (
    set -a
    . "$KORVANE_DEMO_DIR/env"
    "$build/bin/replay_examples" "$reference" "$KORVANE_PORT" ${KORVANE_API_EXAMPLES_UPDATE:+--update}
  ) || status=$?
  stop_demo TERM 143
  [ "$status" = 0 ] || fail "examples of $reference answered otherwise"
}

"case_$case_name"
echo "PASS: $case_name"
