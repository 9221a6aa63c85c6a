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
echo "start_notices: 4 passed, 0 failed"
