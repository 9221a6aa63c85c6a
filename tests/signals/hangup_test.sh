#!/usr/bin/env bash
# SIGHUP, as a log rotation's postrotate or `systemctl reload` sends it, leaves the service
# running: it is told on the standard error and in the log, the log file is reopened (a file
# moved aside gets a new one at once) and the settings file is read again at once (what is
# wrong in it is told without waiting for a request). SIGTERM still stops it:
#   hangup_test.sh SERVICE_BINARY
set -euo pipefail
service="$1"
source "$(dirname "$0")/../service_process.sh"

mkdir "$work/cfg" "$work/log"
ini="$work/cfg/VeltraKorvane.ini"
log="$work/log/SvrVeltraKorvane.log"
printf '%s\n' '[Config]' 'Empresa=1' 'Revenda=1' 'LogAtivo=1' "ArquivoLog=$log" \
  '[Database]' 'Banco=ORACLE' 'Conexao=ZEPHRA' 'DriverODBC=korvane-no-such-driver' >"$ini"
start hangup --config-dir "$work/cfg"
port="$(sed -n 's/.*ouvindo na porta \([0-9]*\).*/\1/p' "$work/hangup.out")"
version() {
  exec 3<>"/dev/tcp/127.0.0.1/$port"
  printf 'GET /getversao HTTP/1.0\r\n\r\n' >&3
  cat <&3
  exec 3<&-
}
version | grep -q '^HTTP/1.0 200' || fail "no answer before the signal"
told="veltrakorvane: sinal SIGHUP recebido: arquivo de log reaberto e configuração lida de novo"

# The log moved aside, as a rotation does, and a mistake added to the settings.
shows "$log" "" || fail "no log before the signal"
mv "$log" "$log.1"
printf '%s\n' '[Databse]' 'Banco=SQLSERVER' >>"$ini"
kill -HUP "$pid"
shows "$work/hangup.err" "$told" || fail "the signal was not told"
shows "$work/hangup.err" "seção [Databse] desconhecida" || fail "the settings were not read again at once"
[ -f "$log" ] || fail "the log was not reopened: no new file after the signal"
iconv -f cp1252 -t utf-8 "$log" | grep -qF "sinal SIGHUP recebido" || fail "the signal is not in the log"
! iconv -f cp1252 -t utf-8 "$log.1" | grep -qF "sinal SIGHUP" || fail "the signal went into the moved file"
kill -0 "$pid" 2>/dev/null || fail "SIGHUP ended the service"
version | grep -q '^HTTP/1.0 200' || fail "no answer after the signal"

# A second one is handled as the first; then SIGTERM stops it cleanly.
kill -HUP "$pid"
for ((i = 0; i < 100; i++)); do [ "$(grep -cF -- "$told" "$work/hangup.err")" = 2 ] && break; sleep 0.1; done
[ "$(grep -cF -- "$told" "$work/hangup.err")" = 2 ] || fail "the second signal was not told"
version | grep -q '^HTTP/1.0 200' || fail "no answer after the second signal"
stop
echo "hangup: ok"
