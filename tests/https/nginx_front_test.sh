#!/usr/bin/env bash
# HTTPS through nginx, configured by a copy of the deployment sample, in front of two instances
# of the service on the test database: the certificate is verified, a token from /auth through
# nginx opens each instance, requests reach both, partners are told apart by their addresses,
# and the sample's limits, redirect and fail-over hold. Its access log, made as the guide's
# front step makes it, keeps its owner and mode and holds no query string.
#
#   nginx_front_test.sh SERVICE_PROGRAM BUILD_DIR SAMPLE_CONF GUIDE
#
# Needs KORVANE_TEST_DSN (without it the test is skipped: exit 77) and nginx, openssl and curl
# (scripts/setup installs them; without one the test fails).
set -euo pipefail
PATH="$PATH:/usr/sbin:/sbin"

service_program="$1"
cache="$2/CMakeCache.txt"
sample="$3"
guide="$4"
host=korvane.test
. "$(dirname "$0")/../docs/doc_blocks.sh"

fail() {
  echo "FAIL: $*" >&2
  [ -f "${work:-}/nginx/error.log" ] && tail -n 20 "$work/nginx/error.log" >&2
  exit 1
}
for tool in nginx openssl curl; do
  command -v "$tool" >/dev/null || fail "$tool is missing: run scripts/setup"
done
if [ -z "${KORVANE_TEST_DSN:-}" ]; then
  echo "KORVANE_TEST_DSN is not set: start a test database with scripts/dms-db"
  exit 77
fi

work="$(mktemp -d /tmp/korvane-https.XXXXXX)"
# Run by root, nginx's workers are nobody's and must reach their temporary folders in here.
chmod 711 "$work"
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}" $(cat "$work"/instance*/pid 2>/dev/null); do kill "$pid" 2>/dev/null || true; done
  wait
  rm -rf "$work"
}
trap cleanup EXIT

value() { grep -oP "^$1:STRING=\K.*" "$cache" || fail "$1 not in $cache"; }
user="$(value KORVANE_AUTH_USER)"
password="$(value KORVANE_AUTH_PASSWORD)"
secret="$(value KORVANE_CLIENT_SECRET)"
admin_token="$(value KORVANE_ADMIN_TOKEN)"
credentials="$user:$password"

failures=0
check() {  # NAME ACTUAL EXPECTED
  if [ "$2" == "$3" ]; then
    echo "ok: $1"
  else
    echo "FAILED: $1: got [$2], expected [$3]" >&2
    failures=$((failures + 1))
  fi
}

# --- two instances, each with its own settings folder and log, on ports of their choosing
declare -A instance_port instance_pid
start_instance() {
  local dir="$work/instance$1"
  mkdir "$dir"
  printf '[Config]\nEmpresa=1\nRevenda=1\nLogAtivo=1\nArquivoLog=%s\nProxiesConfiaveis=127.0.0.1\n[Database]\nBanco=ORACLE\nConexao=%s\n' \
    "$dir/service.log" "$KORVANE_TEST_DSN" >"$dir/VeltraKorvane.ini"
  : >"$dir/out"  # there before the program is, for the look-up below
  "$service_program" --config-dir "$dir" --port 0 >>"$dir/out" 2>&1 &
  instance_pid[$1]=$!
  echo $! >"$dir/pid"
  local port
  for _ in $(seq 300); do
    port="$(sed -n 's/.*ouvindo na porta \([0-9]*\).*/\1/p' "$dir/out")"
    if [ -n "$port" ]; then
      instance_port[$1]="$port"
      echo "$port" >"$dir/port"
      return
    fi
    kill -0 "${instance_pid[$1]}" 2>/dev/null || break
    sleep 0.1
  done
  cat "$dir/out" >&2
  fail "instance $1 did not start"
}
start_instance 1
start_instance 2

# --- nginx with a copy of the sample: loopback ports, the test's host name and certificate
mkdir -m 755 "$work/nginx"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=$host" -addext "subjectAltName=DNS:$host" \
  -keyout "$work/nginx/key.pem" -out "$work/nginx/cert.pem" 2>/dev/null
cat >"$work/nginx/nginx.conf" <<EOF
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 64; }
http {
    access_log $work/nginx/access.log;
    client_body_temp_path $work/nginx/body;
    proxy_temp_path $work/nginx/proxy;
    fastcgi_temp_path $work/nginx/fastcgi;
    uwsgi_temp_path $work/nginx/uwsgi;
    scgi_temp_path $work/nginx/scgi;
    include $work/nginx/veltrakorvane.conf;
}
EOF

unused_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 12000))
    [ "$port" != "${http_port:-}" ] || continue
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || break
  done
  echo "$port"
}

write_site() {
  sed -e "s|listen 80;|listen 127.0.0.1:$http_port;|" \
      -e "s|listen 443 ssl;|listen 127.0.0.1:$https_port ssl;|" \
      -e '/listen \[::\]/d' \
      -e "s|server_name .*;|server_name $host;|" \
      -e "s|ssl_certificate .*;|ssl_certificate $work/nginx/cert.pem;|" \
      -e "s|ssl_certificate_key .*;|ssl_certificate_key $work/nginx/key.pem;|" \
      -e "s|access_log /var/log/nginx/|access_log $work/nginx/|" \
      -e "s|error_log /var/log/nginx/|error_log $work/nginx/|" \
      -e "s|server 127.0.0.1:8085\b|server 127.0.0.1:${instance_port[1]}|" \
      -e "s|server 127.0.0.1:8086\b|server 127.0.0.1:${instance_port[2]}|" \
      "$sample" >"$work/nginx/veltrakorvane.conf"
  # A sample reshaped past these substitutions must not send the test to the real ports.
  if grep -nE '(listen|server) [^;]*\b(80|443|8085|8086)\b|example\.com|/etc/ssl|/var/log' "$work/nginx/veltrakorvane.conf" >&2 ||
     [ "$(grep -cE "server 127\.0\.0\.1:(${instance_port[1]}|${instance_port[2]})[ ;]" "$work/nginx/veltrakorvane.conf")" != 2 ]; then
    fail "the sample $sample no longer has the lines this test rewrites"
  fi
}

# CURL_ARGS... URL: the reply's body goes to $work/reply, its code to stdout.
call() {
  curl -sS -o "$work/reply" -w '%{http_code}' --max-time 60 --cacert "$work/nginx/cert.pem" \
    --resolve "$host:$https_port:127.0.0.1" --resolve "$host:$http_port:127.0.0.1" "$@" || true
}
reply() { cat "$work/reply"; }

start_nginx() {
  local attempt
  for attempt in 1 2 3 4 5; do
    http_port="$(unused_port)"
    https_port="$(unused_port)"
    write_site
    : >"$work/nginx/error.log"
    nginx -p "$work/nginx/" -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log" -g 'daemon off;' &
    nginx_pid=$!
    for _ in $(seq 100); do
      if [ "$(call "https://$host:$https_port/getversao" 2>/dev/null)" == 200 ]; then
        pids+=("$nginx_pid")
        return
      fi
      kill -0 "$nginx_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
    # Another program took a port between the look and the start: take others.
    grep -q "Address already in use" "$work/nginx/error.log" || fail "nginx did not start (attempt $attempt)"
  done
  fail "nginx found no free ports"
}
# The site's access log, made before nginx first writes it as the guide's front step makes it
# (its owner needs root).
access_log="$work/nginx/veltrakorvane.access.log"
if [ "$(id -u)" = 0 ]; then
  doc_block "$guide" "(\`rm\` takes Debian's default site off" |
    sed "s|/var/log/nginx/veltrakorvane.access.log|$access_log|g" >"$work/access_log.sh"
  grep -q chmod "$work/access_log.sh" || fail "no lines making the access log found in $guide"
  bash -e "$work/access_log.sh" || fail "the guide's lines making the access log failed"
fi
start_nginx
https="https://$host:$https_port"
action="/getCliente?cpf=12345678909"

# --- TLS: the certificate verified above; 1.2 and 1.3 spoken, older versions refused by nginx
# for their version (a version allowed but too weak for OpenSSL fails otherwise)
for case_ in "1.0 refused" "1.1 refused" "1.2 200" "1.3 200"; do
  read -r version expected <<<"$case_"
  got="$(call --tlsv$version --tls-max $version "$https/getversao" 2>"$work/tls_error")"
  grep -q 'alert protocol version' "$work/tls_error" && got=refused
  check "TLS $version" "$got" "$expected"
done

# --- /auth and an action through nginx, and the same token straight at each instance
check "/auth through nginx" "$(call -X POST -u "$credentials" -H "Secret: $secret" "$https/auth")" 200
token="$(reply | sed -n 's/.*"token" : "\([^"]*\)".*/\1/p')"
[ -n "$token" ] || fail "no token from /auth through nginx: $(reply)"
code="$(call -X POST -u "$credentials" -H "Secret: x$secret" "$https/auth")"
check "/auth with a wrong secret through nginx: the service's refusal" "$code $(reply | grep -o '"Codigo":[0-9]*')" \
  '200 "Codigo":203'

check "action through nginx" "$(call -H "Token: $token" "$https$action")" 200
through_nginx="$(reply)"
case "$through_nginx" in
  *'"Codigo":203'* | *'"Codigo":298'* | '') fail "the action through nginx was not answered: $through_nginx" ;;
  '{'*'"DSversion"'*'}') ;;
  *) fail "the action through nginx did not give the service's JSON: $through_nginx" ;;
esac
for i in 1 2; do
  check "instance $i answers the token from /auth through nginx as nginx did" \
    "$(curl -sS -H "Token: $token" "http://127.0.0.1:${instance_port[$i]}$action")" "$through_nginx"
done
own_token="$(curl -sS -X POST -u "$credentials" -H "Secret: $secret" "http://127.0.0.1:${instance_port[1]}/auth" |
  sed -n 's/.*"token" : "\([^"]*\)".*/\1/p')"
check "instance 2 answers a token of instance 1" \
  "$(curl -sS -H "Token: $own_token" "http://127.0.0.1:${instance_port[2]}$action")" "$through_nginx"

check "action without a token through nginx" "$(call "$https$action")" 200
without_token="$(reply)"
check "action without a token through nginx is refused as the service refuses it" \
  "$without_token" "$(curl -sS "http://127.0.0.1:${instance_port[1]}$action")"
case "$without_token" in *'"Codigo":203'*) ;; *) fail "no refusal without a token: $without_token" ;; esac

# --- requests through nginx reach both instances
served() { grep -c '<getCliente>' "$work/instance$1/service.log"; }
before=("$(served 1)" "$(served 2)")
for _ in 1 2 3 4; do call -H "Token: $token" "$https$action" >/dev/null; done
for i in 1 2; do
  check "instance $i served actions through nginx" "$(( $(served $i) > ${before[$((i - 1))]} ))" 1
done

# --- plain HTTP is sent to HTTPS
check "plain HTTP redirected" "$(call -w '%{http_code} %{redirect_url}' "http://$host:$http_port$action")" \
  "301 https://$host$action"

# --- request bodies up to the service's own 16 MB limit pass nginx
for case_ in "16777216 200 1" "16777217 413 0"; do
  read -r size code tokens <<<"$case_"
  head -c "$size" /dev/zero >"$work/body"
  code_got="$(call -X POST -u "$credentials" -H "Secret: $secret" --data-binary "@$work/body" "$https/auth")"
  check "/auth with a body of $size bytes through nginx" "$code_got $(reply | grep -c '"token"')" "$code $tokens"
done

# --- partners are told apart behind nginx (X-Forwarded-For and ProxiesConfiaveis): failed
# attempts from 127.0.0.2, enough for each instance to lock it out, leave 127.0.0.3 a token
for _ in $(seq 24); do
  call --interface 127.0.0.2 -X POST -u "$credentials" -H "Secret: x$secret" "$https/auth" >/dev/null
done
for case_ in "127.0.0.2 0" "127.0.0.3 1"; do
  read -r partner tokens <<<"$case_"
  for attempt in 1 2; do
    code="$(call --interface "$partner" -X POST -u "$credentials" -H "Secret: $secret" "$https/auth")"
    check "/auth from $partner after failures from 127.0.0.2 ($attempt)" "$code $(reply | grep -c '"token"')" \
      "200 $tokens"
  done
done

# --- the access log: the sample's own, with the requests, and no /auth user ($remote_user, a
# build credential) in any of nginx's, though the http level logs in nginx's usual format
auth_lines="$(grep -c '"POST /auth HTTP' "$work/nginx/veltrakorvane.access.log" 2>/dev/null || true)"
check "/auth requests in the sample's access log" "$(( ${auth_lines:-0} > 0 ))" 1
check "the /auth user in nginx's access logs" "$(cat "$work"/nginx/*access.log | grep -cF -- "$user" || true)" 0
# Nor the query of an action, which carries CPF numbers and plates: the path alone.
check "actions in the sample's access log, by their path" \
  "$(( $(grep -c '"GET /getCliente HTTP/' "$access_log" || true) > 0 ))" 1
check "queries in the sample's access log" "$(grep -cE 'cpf=|12345678909' "$access_log" || true)" 0
if [ "$(id -u)" = 0 ]; then
  check "the access log's owner and mode, as Debian's nginx logs" "$(stat -c '%U:%G %a' "$access_log")" "www-data:adm 640"
fi

# --- /admin/ is served only to the addresses the sample lists (loopback): any other gets
# nginx's own 403 page whatever the letter case or spelling of the path
admin_sql='{"sql":"select 1 X from dual"}'
admin() {  # SOURCE PATH
  call --path-as-is --interface "$1" -X POST -H "Token: $admin_token" --data-binary "$admin_sql" "$https$2"
}
check "/admin/getSQL from 127.0.0.1 through nginx" "$(admin 127.0.0.1 /admin/getSQL)" 200
direct="$(curl -sS -X POST -H "Token: $admin_token" --data-binary "$admin_sql" \
  "http://127.0.0.1:${instance_port[1]}/admin/getSQL")"
check "/admin/getSQL from 127.0.0.1 answered by the service" "$(reply)" "$direct"
case "$direct" in *'"X"'*) ;; *) fail "/admin/getSQL did not run the statement: $direct" ;; esac
for path in /admin/getSQL /admin/postSQL /ADMIN/getSQL /Admin/PostSQL //admin/getSQL /%61dmin/getSQL \
            /x/../admin/getSQL; do
  code="$(admin 127.0.0.2 "$path")"
  check "$path from 127.0.0.2 refused by nginx" "$code $(reply | grep -c "<h1>403 Forbidden</h1>")" "403 1"
done
check "other actions from 127.0.0.2 still served" "$(call --interface 127.0.0.2 -H "Token: $token" "$https$action")" 200
check "... by the service" "$(reply)" "$through_nginx"

# The README's way to open /admin/ for an administrator's network: an allow line above deny.
sed -i 's|^\( *\)deny all;|\1allow 127.0.0.3;\n\1deny all;|' "$work/nginx/veltrakorvane.conf"
nginx -p "$work/nginx/" -c "$work/nginx/nginx.conf" -t 2>"$work/nginx/test.out" || fail "$(cat "$work/nginx/test.out")"
# Old workers go on accepting with the old list until they end: wait for them to be gone.
old_workers="$(pgrep -P "$nginx_pid" | tr '\n' ' ')"
kill -HUP "$nginx_pid"
for _ in $(seq 100); do
  alive=0
  for pid in $old_workers; do kill -0 "$pid" 2>/dev/null && alive=1; done
  [ "$alive" == 0 ] && break
  sleep 0.1
done
check "/admin/getSQL from an added address" "$(admin 127.0.0.3 /admin/getSQL) $(reply)" "200 $direct"
check "/admin/getSQL from 127.0.0.2 still refused" "$(admin 127.0.0.2 /admin/getSQL)" 403

# --- the Upgrade's restarts, the guide's lines run as written while partners send requests
# through nginx: both instances restarted one after the other, every request answered. POSTs
# among them: nginx rightly sends no POST on to the other instance once it reached one, so a
# POST that reaches an instance as it begins to stop must be answered by that instance.
# systemctl and journalctl are stand-ins that do to the instances what systemd does to the
# units: restart sends SIGTERM, waits for the end and starts the program again on its port,
# returning before it listens (Type=simple).
mkdir "$work/bin"
cat >"$work/bin/systemctl" <<'STANDIN'
#!/usr/bin/env bash
set -eu
case "$1 $2" in
  "restart veltrakorvane") dir="$work/instance1" ;;
  "restart veltrakorvane-8086") dir="$work/instance2" ;;
  *) echo "systemctl stand-in: $* is not a restart of the instances" >&2; exit 1 ;;
esac
pid="$(cat "$dir/pid")"
kill -TERM "$pid"
while kill -0 "$pid" 2>/dev/null && [[ "$(ps -o stat= -p "$pid")" != Z* ]]; do sleep 0.05; done
"$service_program" --config-dir "$dir" --port "$(cat "$dir/port")" >>"$dir/out" 2>&1 </dev/null &
echo $! >"$dir/pid"
STANDIN
cat >"$work/bin/journalctl" <<'STANDIN'
#!/usr/bin/env bash
set -eu
[ "$1 $2 $3" = "-u veltrakorvane -g" ] || { echo "journalctl stand-in: $* is not handled" >&2; exit 1; }
grep -- "$4" "$work/instance1/out" | tail -n 1
STANDIN
chmod +x "$work/bin/systemctl" "$work/bin/journalctl"
upgrade_lines() {  # START: the guide's lines that follow the line beginning with START
  doc_block "$guide" "$1" | sed -e "s|127\.0\.0\.1:8085/|127.0.0.1:${instance_port[1]}/|g" \
    -e "s|127\.0\.0\.1:8086/|127.0.0.1:${instance_port[2]}/|g"
}
upgrade_lines "Then restart the instance and wait" >"$work/restart1.sh"
upgrade_lines "A second instance is restarted" >"$work/restart2.sh"
grep -q "^systemctl restart veltrakorvane$" "$work/restart1.sh" &&
  grep -q "^systemctl restart veltrakorvane-8086$" "$work/restart2.sh" ||
  fail "the restart lines of the guide's Upgrade were not found"
! grep -nE ':808[56]\b' "$work/restart1.sh" "$work/restart2.sh" >&2 ||
  fail "the guide's restart lines name ports this test does not move"
run_guide() { env PATH="$work/bin:$PATH" work="$work" service_program="$service_program" bash -e "$1"; }

load() {  # NAME CURL_ARGS... URL: sends the request until load.stop is there, a line per reply
  while [ ! -e "$work/load.stop" ]; do
    curl -s -o /dev/null -w '%{http_code}\n' --max-time 60 --cacert "$work/nginx/cert.pem" \
      --resolve "$host:$https_port:127.0.0.1" "${@:2}" >>"$work/load.$1" || true
  done
}
load_pids=()
for name in action1 action2 action3; do load "$name" -H "Token: $token" "$https$action" & load_pids+=($!); done
for name in post1 post2; do load "$name" -X POST -H "Token: $token" --data-binary '{}' "$https$action" & load_pids+=($!); done
load version "$https/getversao" & load_pids+=($!)
sleep 0.5
old_pids=" $(cat "$work/instance1/pid") $(cat "$work/instance2/pid") "
upgrade_out="$(run_guide "$work/restart1.sh")" || fail "the guide's first restart lines failed: $upgrade_out"
[ "$(tail -n 2 <<<"$upgrade_out" | head -n 1)" = ok ] || fail "the first instance did not answer: $upgrade_out"
upgrade_out+=$'\n'"$(run_guide "$work/restart2.sh")" || fail "the guide's second restart lines failed: $upgrade_out"
sleep 0.5
touch "$work/load.stop"
wait "${load_pids[@]}"
check "the guide's restart lines: each instance answered again" "$(grep -c '^ok$' <<<"$upgrade_out")" 2
check "the guide's restart lines: the start line before and after" "$(grep -c 'ouvindo na porta' <<<"$upgrade_out")" 2
for i in 1 2; do
  restarted=0
  [[ "$old_pids" == *" $(cat "$work/instance$i/pid") "* ]] || restarted="$(grep -c 'ouvindo na porta' "$work/instance$i/out")"
  check "instance $i restarted" "$restarted" 2
done
for name in action1 action2 action3 post1 post2 version; do
  check "requests sent while the instances restarted ($name)" "$(( $(wc -l <"$work/load.$name") >= 10 ))" 1
done
check "replies other than 200 while the instances restarted, of $(cat "$work"/load.* | wc -l)" \
  "$(cat "$work"/load.* | grep -vx 200 | sort | uniq -c | tr -s ' \n' ' ')" ""
before=("$(served 1)" "$(served 2)")
for _ in 1 2 3 4; do call -H "Token: $token" "$https$action" >/dev/null; done
for i in 1 2; do
  check "instance $i serves actions through nginx after its restart" "$(( $(served $i) > ${before[$((i - 1))]} ))" 1
done

# --- an instance that is down: nginx sends its requests to the other
down="$(cat "$work/instance1/pid")"  # started by the systemctl stand-in: no child of this shell
kill "$down"
while kill -0 "$down" 2>/dev/null && [[ "$(ps -o stat= -p "$down")" != Z* ]]; do sleep 0.05; done
for attempt in 1 2 3 4; do
  code="$(call -X POST -u "$credentials" -H "Secret: $secret" "$https/auth")"
  check "/auth through nginx with instance 1 down ($attempt)" "$code $(reply | grep -c '"token"')" "200 1"
done

# The instances refused and dropped nginx's requests above: nginx's error log names none of them.
check "queries in nginx's error log" "$(grep -cE 'cpf=|12345678909' "$work/nginx/error.log" || true)" 0

[ "$failures" -eq 0 ] || fail "$failures checks failed"
echo "all checks passed"
