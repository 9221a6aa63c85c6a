#!/usr/bin/env bash
# The service program tells at start what is wrong in its settings and that the database is
# out of reach, on its standard error (the journal under systemd), and goes on serving:
#   start_notices_test.sh SERVICE_BINARY
set -euo pipefail
service="$1"
source "$(dirname "$0")/../service_process.sh"

# What the configurator writes, the README's block appended as a second [Config], a
# misspelt section, a port with a letter O, and a database no driver reaches.
mkdir "$work/cfg"
ini="$work/cfg/VeltraKorvane.ini"
printf '%s\n' '[Config]' 'Empresa=1' 'Revenda=1' 'LogAtivo=0' 'Porta=28O87' \
  '[Database]' 'Banco=ORACLE' 'Conexao=ZEPHRA' 'Usuario=KTR' 'Senha=segredo-do-teste' \
  'DriverODBC=korvane-no-such-driver' '[Databse]' 'Banco=SQLSERVER' '' '[Config]' 'ProxiesConfiaveis=127.0.0.1' \
  >"$work/cfg/VeltraKorvane.ini"
start settings --config-dir "$work/cfg"
err="$work/settings.err"
for expected in \
  "veltrakorvane: Configuração $ini, linha 15: seção [Config] repetida; vale a da linha 1, esta não é lida" \
  "veltrakorvane: Configuração $ini, linha 12: seção [Databse] desconhecida (erro de digitação?); não é lida" \
  "veltrakorvane: Configuração $ini, linha 5: Config/Porta=28O87 não é um número; a porta é a de --port, que prevalece sobre Config/Porta também no próximo início" \
  "veltrakorvane: Banco de dados inacessível (ORACLE ZEPHRA, usuário KTR): "; do
  shows "$err" "$expected" || fail "not told: $expected"
done
! grep -qF segredo-do-teste "$err" || fail "the password was told"
# Requests read the settings again on their own threads: told at start, nothing of it is told
# again.
port="$(sed -n 's/.*ouvindo na porta \([0-9]*\).*/\1/p' "$work/settings.out")"
for path in /getversao / /getversao; do
  exec 3<>"/dev/tcp/127.0.0.1/$port"
  printf 'GET %s HTTP/1.0\r\n\r\n' "$path" >&3
  cat <&3 >/dev/null
  exec 3<&-
done
# Porta is read only at the start: changed while running, it is told as what it is.
sed -i 's/^Porta=28O87$/Porta=9000/' "$work/cfg/VeltraKorvane.ini"
shows "$err" "veltrakorvane: Configuração $ini, linha 5: Config/Porta=9000 mudou com o serviço em execução; a porta é a de --port, que prevalece sobre Config/Porta também no próximo início" ||
  fail "the changed port was not told"
stop
for told in 'repetida' 'Databse' 'Porta=28O87' 'inacessível' 'Porta=9000'; do
  [ "$(grep -cF -- "$told" "$err")" = 1 ] || fail "told more than once: $told"
done

# Without --port the settings' port is the one in use, and stays so until the next start.
printf '%s\n' '[Config]' 'Porta=0' >"$work/cfg/VeltraKorvane.ini"
start own-port --config-dir "$work/cfg" --own-port
port="$(sed -n 's/.*ouvindo na porta \([0-9]*\).*/\1/p' "$work/own-port.out")"
printf '%s\n' '[Config]' 'Porta=28O87' >"$work/cfg/VeltraKorvane.ini"
shows "$work/own-port.err" "veltrakorvane: Configuração $ini, linha 2: Config/Porta=28O87 não é um número; o padrão 8085 vale a partir do próximo início do serviço; até lá a porta continua $port" ||
  fail "the port kept until the next start was not told"
stop

# A restart, the mistake mended or not: the start line ends, for a monitor, the alarms of the
# process before, so the new process tells what still holds after that line, and nothing before
# it. Here the standard output and error go into one file, in order, as into the journal.
journal() {
  local name="$1"
  shift
  : >"$work/$name.out"
  "$service" --port 0 "$@" >>"$work/$name.out" 2>&1 &
  pid=$!
  shows "$work/$name.out" "ouvindo na porta" || fail "$name: the service did not start"
}
after_start() { sed -n '/ouvindo na porta/,$p' "$1" | tail -n +2; }
mkdir "$work/logs"
zephra="veltrakorvane: Banco de dados inacessível (ORACLE ZEPHRA, usuário KTR): "
# CASE broken|mended: the settings, and the alarm of the broken ones.
restart_settings() {
  local log="$work/logs/svc.log" extra=()
  case "$1 $2" in
    "typo broken") extra=('[Databse]' 'Banco=SQLSERVER') ;;
    "log broken") log="$work/no-such-folder/svc.log" ;;
  esac
  printf '%s\n' '[Config]' 'Empresa=1' 'Revenda=1' 'LogAtivo=1' "ArquivoLog=$log" '[Database]' 'Banco=ORACLE' \
    'Conexao=ZEPHRA' 'Usuario=KTR' 'DriverODBC=korvane-no-such-driver' "${extra[@]}" >"$ini"
  case "$1" in
    typo) alarm="veltrakorvane: Configuração $ini, linha 11: seção [Databse] desconhecida (erro de digitação?); não é lida" ;;
    log) alarm="veltrakorvane: nao foi possivel gravar o log $work/no-such-folder/svc.log: No such file or directory" ;;
  esac
}
for case in typo log; do
  for run in broken still-broken mended; do
    name="restart-$case-$run"
    restart_settings "$case" "${run#still-}"
    journal "$name" --config-dir "$work/cfg"
    # The database is out of reach in every run: told again by each process.
    shows "$work/$name.out" "$zephra" || fail "$name: the database out of reach was not told"
    stop
    [ "$(sed -n 1p "$work/$name.out")" = "$(grep -m1 'ouvindo na porta' "$work/$name.out")" ] ||
      fail "$name: told before the start line"
    after_start "$work/$name.out" | grep -qF -- "$zephra" || fail "$name: the database not told after the start line"
    if [ "$run" = mended ]; then
      ! grep -qF -- "$alarm" "$work/$name.out" || fail "$name: the mended mistake was told"
    else
      after_start "$work/$name.out" | grep -qxF -- "$alarm" || fail "$name: not told after the start line: $alarm"
    fi
  done
done

# No settings file where --config-dir points.
start missing --config-dir "$work/nowhere"
shows "$work/missing.err" "veltrakorvane: Configuração: a pasta $work/nowhere não existe; usados os valores padrão" ||
  fail "the missing folder was not told"

# A second instance on the port the first holds ends at once, saying so in Portuguese.
taken="$(sed -n 's/.*ouvindo na porta \([0-9]*\).*/\1/p' "$work/missing.out")"
status=0
"$service" --port "$taken" --config-dir "$work/nowhere" >"$work/second.out" 2>"$work/second.err" || status=$?
[ "$status" = 1 ] || fail "the second instance ended with $status"
shows "$work/second.err" "veltrakorvane: não foi possível iniciar o serviço no endereço 0.0.0.0, porta $taken: a porta já está em uso (por outro programa ou outra instância do serviço)" ||
  fail "the taken port was not told"
stop
echo "start_notices: 5 passed, 0 failed"
