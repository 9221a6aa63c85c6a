#!/usr/bin/env bash
# scripts/demo on the programs of an existing build (nothing is built), in a private folder on
# free ports, with its own database:
#   demo_test.sh BUILD_DIR reload|stop|taken_port|twice|readme_production
# reload:     the README's walkthrough answers the same on a second start; --keep keeps data;
#             the files holding credentials are their owner's only
# stop:       SIGTERM and SIGINT leave no child, no database and no taken port behind
# taken_port: a taken port ends the demo before anything starts, naming port and variable
# twice:      a second demo in the folder of a running one ends at once, naming it and
#             KORVANE_DEMO_DIR, and leaves it whole; one in a folder of its own runs beside it
# readme_production: the commands of docs/operations.md on the demo: reading the log, the
#             local checks and the health check (with the database, without it and with it
#             back) behind a trusted proxy on 127.0.0.1 without its notice, the lines the
#             monitor part quotes as the service writes them, the second instance's unit,
#             backup and restore; the braced password of docs/settings.md in a whole
#             connection string; the token lines of docs/partners.md; the apt-get lines meant
#             for scripts answer their question
# api_examples: every example of docs/api/openapi.yaml answers as documented, and a client
#             typed from it runs its three flows on the demo
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
. "$root/tests/docs/doc_blocks.sh"
operations="$root/docs/operations.md"
build="$(cd "$1" && pwd)"
case_name="$2"

work="$(mktemp -d /tmp/kdemo.XXXXXX)"
export KORVANE_DEMO_BUILD="$build" KORVANE_DEMO_DIR="$work/.dms-demo"
demo_pid=""
first_pid=""  # the first of two demos while the second is demo_pid
instance_pid=""  # a service program the test started beside the demo
occupant=""
# True once PID has ended; false while it still runs a minute on.
ends() {
  local i
  for ((i = 0; i < 600; i++)); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
  return 1
}
# However broken a demo is, nothing of it may outlive the test.
end_demo() {
  local children
  [ -n "$1" ] || return 0
  children="$(ps -o pid= --ppid "$1" || true)"
  kill -TERM "$1" 2>/dev/null || true
  ends "$1" || kill -KILL "$1" $children 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
cleanup() {
  local dir
  end_demo "$demo_pid"
  end_demo "$first_pid"
  [ -z "$instance_pid" ] || { kill -TERM "$instance_pid" 2>/dev/null || true; wait "$instance_pid" 2>/dev/null || true; }
  [ -z "$occupant" ] || { kill -TERM "$occupant" 2>/dev/null || true; wait "$occupant" 2>/dev/null || true; }
  for dir in "$work/.dms-demo/db" "$work/second/.dms-demo/db"; do
    [ ! -d "$dir" ] || "$root/scripts/dms-db" stop "$dir" >/dev/null 2>&1 || true
  done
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
    : >"$log"  # there before the demo is, for the look-ups below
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
    # Its start looks only at files that are there: a tool's complaint is no part of it.
    ! grep -nE '^[a-z]+: .*: No such file or directory$' "$log" >&2 || fail "the demo's start complained of a missing file"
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

# The first demo answers, its database too, and its env file and settings are as it wrote them.
first_whole() {
  local when="$1" port="$2"
  [ "$(curl -s -o /dev/null -w '%{http_code}' --max-time 10 "http://127.0.0.1:$port/getversao")" = 200 ] \
    || fail "the first demo's service does not answer $when"
  mariadb --defaults-file="$KORVANE_DEMO_DIR/db/my.cnf" --protocol=socket -uroot -N dms \
    -e "SELECT COUNT(*) FROM GER_REVENDA" >"$work/revendas" 2>&1 || { cat "$work/revendas" >&2;
    fail "the first demo's database does not answer $when"; }
  cmp -s "$work/env.first" "$KORVANE_DEMO_DIR/env" || fail "the first demo's env file changed $when"
  cmp -s "$work/ini.first" "$KORVANE_DEMO_DIR/config/VeltraKorvane.ini" || fail "the first demo's settings changed $when"
}

case_twice() {
  local first_port status output folder="$KORVANE_DEMO_DIR"
  start_demo "$work/demo1.log"
  first_port="$KORVANE_PORT"
  cp "$KORVANE_DEMO_DIR/env" "$work/env.first"
  cp "$KORVANE_DEMO_DIR/config/VeltraKorvane.ini" "$work/ini.first"

  # In the same folder, on other ports. A second demo that runs is ended after a minute.
  choose_ports
  status=0
  output="$(timeout 60 env --default-signal=INT bash "$root/scripts/demo" 2>&1)" || status=$?
  [ "$status" = 1 ] || fail "a second demo in the folder of a running one ended with $status: $output"
  [[ "$output" == *"another demo runs in $folder (pid $demo_pid, port $first_port)"* ]] \
    || fail "the second demo did not name the first: $output"
  [[ "$output" == *"KORVANE_DEMO_DIR="* ]] || fail "the second demo did not tell of KORVANE_DEMO_DIR: $output"
  [[ "$output" != *"VeltraKorvane demo on"* ]] || fail "the second demo printed its banner"
  kill -0 "$demo_pid" 2>/dev/null || fail "the first demo ended"
  first_whole "after a second demo in its folder" "$first_port"

  # In a folder of its own, on other ports: it runs beside the first, and its stop leaves the
  # first whole.
  first_pid="$demo_pid"
  KORVANE_DEMO_DIR="$work/second/.dms-demo"
  start_demo "$work/demo2.log"
  grep -q "^KORVANE_PORT=$KORVANE_PORT\$" "$KORVANE_DEMO_DIR/env" || fail "the second demo's env names another port"
  stop_demo TERM 143
  KORVANE_DEMO_DIR="$folder"
  first_whole "after a second demo in a folder of its own" "$first_port"
  demo_pid="$first_pid"
  first_pid=""
  stop_demo TERM 143
}

# The commands of docs/operations.md meant for the server itself, for the demo's port.
local_checks() {
  grep -E '^    curl .*127\.0\.0\.[0-9]+:8085/' "$operations" | sed -e 's/^    //' -e "s|:8085/|:$KORVANE_PORT/|"
}

# The number of lines of the demo's output so far.
mark() { wc -l <"$work/demo.log"; }

# Waits until the demo's output past line MARK has a line matching the extended regex PATTERN,
# for at most TENTHS tenths of a second (5 s).
told() {
  local i
  for ((i = 0; i < ${3:-50}; i++)); do tail -n "+$(($1 + 1))" "$work/demo.log" | grep -qE -- "$2" && return 0; sleep 0.1; done
  return 1
}

# The lines that the monitor part of docs/operations.md quotes, as extended regexes: each
# <placeholder> stands for any text.
monitor_lines() {
  doc_section "$operations" "### What a monitor should look at" | tr '\n' ' ' | grep -oE '`veltrakorvane: [^`]*`' |
    tr -d '`' | sed -E -e 's/ +/ /g' -e 's/[][().*^$+?{}|\\]/\\&/g' -e 's/<[^>]*>/.*/g' -e 's/^/^/'
}

# Runs the service program on a settings folder NAME whose connection string is CONNECTION, asks
# it STATEMENT through /admin/getSQL and stops it: the reply, then the program's output.
instance_answer() {
  local dir="$work/$1" port="" i
  mkdir -p "$dir"
  printf '[Config]\n[Database]\nBanco=ORACLE\nConexao=%s\n' "$2" >"$dir/VeltraKorvane.ini"
  : >"$dir/out"
  "$build/bin/veltrakorvane" --config-dir "$dir" --port 0 >>"$dir/out" 2>&1 &
  instance_pid=$!
  for ((i = 0; i < 300; i++)); do
    port="$(sed -n 's/.*ouvindo na porta \([0-9]*\).*/\1/p' "$dir/out")"
    [ -z "$port" ] || break
    kill -0 "$instance_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$port" ] || { cat "$dir/out" >&2; fail "the service on $1 did not start"; }
  curl -s -X POST -H "Token: $(sed -n 's/^KORVANE_ADMIN_TOKEN:[A-Z]*=//p' "$work/credentials")" \
    -d "{\"sql\":\"$3\"}" "http://127.0.0.1:$port/admin/getSQL"
  echo
  kill -TERM "$instance_pid"
  wait "$instance_pid" || true
  instance_pid=""
  cat "$dir/out"
}

case_readme_production() {
  local log="$KORVANE_DEMO_DIR/log/SvrVeltraKorvane.log" config="$KORVANE_DEMO_DIR/config/VeltraKorvane.ini"
  local out i at quoted
  start_demo "$work/demo.log"

  # The log, read as operations.md says: a refused request writes a brief "Requisição" line,
  # which a plain grep cannot find in the Windows-1252 file.
  curl -s -o /dev/null "http://127.0.0.1:$KORVANE_PORT/getCliente?cpf=1"
  doc_block "$operations" "#### Reading the service log" | sed "s|/var/log/veltrakorvane/SvrVeltraKorvane.log|$log|g" \
    >"$work/read_log.sh"
  grep -q iconv "$work/read_log.sh" || fail "no log-reading line found in docs/operations.md"
  ! grep -q 'Requisição' "$log" || fail "the log is no longer Windows-1252: say so in docs/operations.md"
  out="$(bash -eu "$work/read_log.sh")" || fail "the guide's log line failed"
  [[ "$out" == *'Requisição </getCliente> de [127.0.0.1]: sem token'* ]] \
    || fail "the guide's log line did not find the refused request: $out"
  [[ "$out" != *$'\r'* ]] || fail "the guide's log line leaves CR in its output"

  # The token lines of partners.md, at the top of the demo's folder: the token opens an action.
  doc_block "$root/docs/partners.md" "On the demo, " >"$work/token.sh"
  grep -q '/auth' "$work/token.sh" || fail "no token lines found in docs/partners.md"
  out="$(cd "$work" && bash -eu "$work/token.sh")" || fail "the token lines of docs/partners.md failed"
  [[ "$out" == *'"DSversion"'* && "$out" != *'"Codigo":20'* ]] || fail "the token of docs/partners.md opened nothing: $out"

  # nginx in front on this host is a trusted proxy at 127.0.0.1: the local checks and the health
  # check, run with the build's credentials kept as the build step keeps them, come from
  # another loopback address and make the service tell of no proxy without X-Forwarded-For.
  sed -i 's/^\[Config\]$/&\nProxiesConfiaveis=127.0.0.1/' "$config"
  grep -qx 'ProxiesConfiaveis=127.0.0.1' "$config" || fail "the demo's settings have no [Config] line"
  grep -E '^KORVANE_(AUTH_USER|AUTH_PASSWORD|CLIENT_SECRET|MASTER_TOKEN|ADMIN_TOKEN|AES_KEY):' \
    "$build/CMakeCache.txt" >"$work/credentials"
  local_checks >"$work/local.sh"
  grep -q '/getversao' "$work/local.sh" || fail "no local check found in docs/operations.md"
  out="$(bash -eu "$work/local.sh")" || fail "the local checks of docs/operations.md failed"
  [[ "$out" == *'"versaoVeltraKorvane"'* ]] || fail "the local check did not answer: $out"
  doc_block "$operations" "### Health check" | sed -e "s|/root/veltrakorvane-credentials|$work/credentials|g" \
    -e "s|:8085/|:$KORVANE_PORT/|g" >"$work/health.sh"
  grep -q '/admin/getSQL' "$work/health.sh" || fail "no health check found in docs/operations.md"
  [ "$(bash -u "$work/health.sh")" = ok ] || fail "the health check failed with the database up"
  ! grep 'sem X-Forwarded-For' "$work/demo.log" >&2 || fail "the local checks were told as a proxy without X-Forwarded-For"
  # The proxy is trusted indeed: a request from its address without the header is told.
  curl -s -o /dev/null "http://127.0.0.1:$KORVANE_PORT/getversao"
  told 0 '^veltrakorvane: Proxy confiável 127\.0\.0\.1 .*sem X-Forwarded-For' \
    || fail "a request from 127.0.0.1 was not told: the demo does not trust it, and the check above shows nothing"

  # The monitor part quotes, in this order, the database out of reach, back and no longer
  # used, the log that cannot be written, written again and no longer used, the settings read
  # well again after a mistake: each is what the service writes at that event.
  mapfile -t quoted < <(monitor_lines)
  [ "${#quoted[@]}" = 7 ] || fail "the monitor part of docs/operations.md quotes other lines: ${quoted[*]}"
  the_service_wrote() {  # MARK INDEX EVENT
    told "$1" "${quoted[$2]}" || { tail -n "+$(($1 + 1))" "$work/demo.log" >&2;
      fail "$3: the service did not write what docs/operations.md quotes, ${quoted[$2]}"; }
  }
  # The settings changed by the sed expression BREAK, the health check then saying HEALTH and
  # the service writing quoted line ALARM; changed by MEND, the check ok and line END written.
  broken_then_mended() {  # EVENT BREAK MEND HEALTH ALARM END
    local at
    at="$(mark)"
    sed -i "$2" "$config"
    [ "$(bash -u "$work/health.sh")" = "$4" ] || fail "the health check did not say $4 with $1"
    the_service_wrote "$at" "$5" "$1"
    at="$(mark)"
    sed -i "$3" "$config"
    [ "$(bash -u "$work/health.sh")" = ok ] || fail "the health check failed with $1 mended"
    the_service_wrote "$at" "$6" "$1 mended"
  }

  # The service log's folder gone and back.
  at="$(mark)"
  mv "$KORVANE_DEMO_DIR/log" "$KORVANE_DEMO_DIR/log.aside"
  [ "$(bash -u "$work/health.sh")" = ok ] || fail "the health check failed with the log's folder gone"
  the_service_wrote "$at" 3 "the log's folder gone"
  at="$(mark)"
  mv "$KORVANE_DEMO_DIR/log.aside" "$KORVANE_DEMO_DIR/log"
  [ "$(bash -u "$work/health.sh")" = ok ] || fail "the health check failed with the log's folder back"
  the_service_wrote "$at" 4 "the log's folder back"

  # ArquivoLog naming the folder, then mended: that path is no longer used.
  broken_then_mended "ArquivoLog naming a folder" "s|^ArquivoLog=.*|ArquivoLog=$KORVANE_DEMO_DIR/log|" \
    "s|^ArquivoLog=.*|ArquivoLog=$log|" ok 3 5

  # A misspelt section, then mended (sed -i saves by renaming a new file over the old).
  at="$(mark)"
  printf '[Databse]\nBanco=SQLSERVER\n' >>"$config.new"
  cat "$config" "$config.new" >"$config.next" && mv "$config.next" "$config" && rm "$config.new"
  [ "$(bash -u "$work/health.sh")" = ok ] || fail "the health check failed with a misspelt section"
  told "$at" 'seção \[Databse\] desconhecida' || fail "the misspelt section was not told"
  at="$(mark)"
  sed -i -e '/^\[Databse\]$/,$d' "$config"
  [ "$(bash -u "$work/health.sh")" = ok ] || fail "the health check failed with the section mended"
  the_service_wrote "$at" 6 "the settings mended"

  # A misspelt Conexao, then mended: the database it named is no longer used.
  broken_then_mended "a misspelt Conexao" 's|SOCKET=|&/no-such-folder|' 's|SOCKET=/no-such-folder|SOCKET=|' FALHA 0 2

  # The password of settings.md with ';' and '}' in a whole connection string: braced as it
  # says, it opens the database; unbraced, its rest shows in the service's output.
  local password braced connection rest
  read -r password braced < <(sed -n 's/.*password `\([^`]*\)`, write `\(PWD={[^`]*}\)`.*/\1 \2/p' "$root/docs/settings.md")
  [ -n "$braced" ] || fail "no braced password in docs/settings.md"
  mariadb --defaults-file="$KORVANE_DEMO_DIR/db/my.cnf" --protocol=socket -uroot \
    -e "CREATE USER 'leitura'@'localhost' IDENTIFIED BY '$password'; GRANT SELECT ON dms.* TO 'leitura'@'localhost'"
  connection="$(sed -n 's/^Conexao=//p' "$config")"
  out="$(instance_answer braced "$(echo "$connection" | sed -E "s|UID=[^;]*;PWD=[^;]*;|UID=leitura;$braced;|")" \
    "select 1 X from dual")"
  [[ "$out" == '{"retornoSql":[{"X":1}]}'* ]] || fail "the braced password did not open the database: $out"
  rest="${password#*;}"
  out="$(instance_answer unbraced "$(echo "$connection" | sed -E "s|UID=[^;]*;PWD=[^;]*;|UID=leitura;PWD=$password;|")" \
    "select 1 X from dual")"
  [[ "$out" == '{"resposta":"erro"'* ]] || fail "the unbraced password opened the database: $out"
  [[ "$out" == *"PWD=***;$rest;"* ]] || fail "the unbraced password's rest is not where docs/settings.md says: $out"
  [ "$(curl -s "http://127.0.0.1:$KORVANE_PORT/getversao" -o /dev/null -w '%{http_code}')" = 200 ] \
    || fail "/getversao did not answer"

  # The database stopped and started again.
  at="$(mark)"
  "$root/scripts/dms-db" stop "$KORVANE_DEMO_DIR/db" >/dev/null
  [ "$(bash -u "$work/health.sh")" = FALHA ] || fail "the health check passed with the database down"
  # The request that finds the pooled sessions gone runs its statement again on a new one; the
  # next request to open one tells the database out of reach.
  for ((i = 0; i < 5; i++)); do
    told "$at" "${quoted[0]}" 5 && break
    [ "$(bash -u "$work/health.sh")" = FALHA ] || fail "the health check passed with the database down"
  done
  the_service_wrote "$at" 0 "the database stopped"
  out="$(curl -s -X POST -H "Token: $(sed -n 's/^KORVANE_ADMIN_TOKEN:[A-Z]*=//p' "$work/credentials")" \
    -d '{"sql":"select 1 X from dual"}' "http://127.0.0.1:$KORVANE_PORT/admin/getSQL")"
  [[ "$out" == '{"resposta":"erro","exception":"'* ]] || fail "with the database down /admin/getSQL said: $out"
  [ "$(curl -s "http://127.0.0.1:$KORVANE_PORT/getversao" -o /dev/null -w '%{http_code}')" = 200 ] \
    || fail "/getversao did not answer with the database down"
  at="$(mark)"
  "$root/scripts/dms-db" start "$KORVANE_DEMO_DIR/db" >/dev/null
  for ((i = 0; i < 30; i++)); do
    [ "$(bash -u "$work/health.sh")" = ok ] && break
    sleep 1
  done
  [ "$i" -lt 30 ] || fail "the health check still fails with the database back"
  the_service_wrote "$at" 1 "the database back"
  stop_demo TERM 143

  # The second instance's unit: a copy of the configurator's on port 8086 with a description
  # of its own, so that systemctl status and the journal tell the two apart.
  mkdir -p "$work/units" "$work/bin"
  printf '[Unit]\nDescription=VeltraKorvane - servico de integracao do DMS\n\n[Service]\nExecStart=%s\n' \
    "/opt/veltrakorvane/veltrakorvane --config-dir /opt/veltrakorvane/ --port 8085" \
    >"$work/units/veltrakorvane.service"
  printf '#!/bin/sh\necho "$*" >>"%s"\n' "$work/systemctl.calls" >"$work/bin/systemctl"
  chmod +x "$work/bin/systemctl"
  doc_block "$operations" "### Several instances" | sed "s|/etc/systemd/system/|$work/units/|g" >"$work/second.sh"
  (PATH="$work/bin:$PATH" bash -e "$work/second.sh" >/dev/null) || fail "the guide's second instance lines failed"
  grep -qx 'ExecStart=.* --port 8086' "$work/units/veltrakorvane-8086.service" || fail "the copy's port is not 8086"
  grep -qx 'Description=VeltraKorvane - servico de integracao do DMS (porta 8086)' \
    "$work/units/veltrakorvane-8086.service" || fail "the copy's description is not its own: $(cat "$work/units/veltrakorvane-8086.service")"
  grep -qx 'enable --now veltrakorvane-8086.service' "$work/systemctl.calls" || fail "the copy was not enabled"

  # Backup and restore as the guide writes them, from one root of their own into another: every
  # file comes back with its content, mode and owner.
  local file before="$work/root-before" after="$work/root-after"
  doc_block "$operations" "## Back up and restore" | sed -e "s|-C / |-C $before |" \
    -e "s|/root/veltrakorvane-backup.tgz|$work/backup.tgz|" >"$work/backup.sh"
  doc_block "$operations" "To restore on a new server" | grep '^tar ' | sed -e "s|-C / |-C $after |" \
    -e "s|/root/veltrakorvane-backup.tgz|$work/backup.tgz|" >"$work/restore.sh"
  grep -q "$work/backup.tgz" "$work/restore.sh" || fail "no restore line found in docs/operations.md"
  for file in $(grep -oE '\b(opt|etc|root)/[^ )]+' "$work/backup.sh"); do
    mkdir -p "$before/$(dirname "$file")"
    echo "$file" >"$before/$file"
    chmod 0600 "$before/$file"
  done
  [ -f "$before/opt/veltrakorvane/VeltraKorvane.ini" ] && [ -f "$before/root/veltrakorvane-credentials" ] \
    || fail "the guide's backup leaves out the settings or the credentials"
  [ "$(id -u)" != 0 ] || chown nobody "$before/opt/veltrakorvane/VeltraKorvane.ini"
  mkdir "$after"
  bash -e "$work/backup.sh" && bash -e "$work/restore.sh" || fail "the guide's backup and restore lines failed"
  [ "$(stat -c %a "$work/backup.tgz")" = 600 ] || fail "the backup is readable by others"
  diff -r "$before" "$after" >&2 || fail "the restore differs from what was backed up"
  (cd "$before" && find . -type f -printf '%p %m %U\n' | sort) >"$work/before.modes"
  (cd "$after" && find . -type f -printf '%p %m %U\n' | sort) >"$work/after.modes"
  diff "$work/before.modes" "$work/after.modes" >&2 || fail "the restore lost modes or owners"

  # apt-get lines an administrator may paste into a script take their question as answered.
  out="$(grep -E '^ +apt-get install' "$operations" | grep -v -- ' -y ' || true)"
  [ -z "$out" ] || fail "apt-get lines without -y in docs/operations.md: $out"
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
    if [ -n "${KORVANE_API_EXAMPLES_UPDATE:-}" ]; then
      "$build/bin/replay_examples" "$reference" "$KORVANE_PORT" --update
    else
      # Then a typed client's three flows on the same demo, free times from the next day on.
      "$build/bin/replay_examples" "$reference" "$KORVANE_PORT" --replies "$work/replies.jsonl" &&
        bash "$root/tests/api/typed_client/check.sh" "$reference" "$work/typed_client" \
          "http://127.0.0.1:$KORVANE_PORT" "$(date -d "$day + 1 day" +%F)"
    fi
  ) || status=$?
  stop_demo TERM 143
  [ "$status" = 0 ] || fail "examples of $reference answered otherwise, or its typed client's flows failed"
  # Every reply received, also to examples whose reply was left aside as varying, fits the
  # reference's schemas as published.
  [ -n "${KORVANE_API_EXAMPLES_UPDATE:-}" ] || node "$root/tests/api/reference_check.mjs" replies "$reference" "$work/replies.jsonl" \
    || fail "replies of the demo do not fit the schemas of $reference"
}

"case_$case_name"
echo "PASS: $case_name"
