#!/usr/bin/env bash
# A settings file replaced by one the service's account cannot read (saved by root with a tight
# umask) leaves the settings last read well in force, told once with its path and reason; the
# chmod that mends it, which changes nothing but the file's change time, takes effect with the
# next request:
#   unreadable_settings_test.sh SERVICE_BINARY
set -euo pipefail
binary="$1"
service="$binary"
source "$(dirname "$0")/../service_process.sh"

chmod 755 "$work"
mkdir -m 755 "$work/cfg"
ini="$work/cfg/VeltraKorvane.ini"
if [ "$(id -u)" = 0 ]; then
  # Root reads whatever the mode: the service runs as an account of its own, as under the unit.
  install -m 0750 -g 65534 "$binary" "$work/veltrakorvane"
  printf '#!/bin/sh\nexec setpriv --reuid=65534 --regid=65534 --clear-groups -- "%s" "$@"\n' "$work/veltrakorvane" \
    >"$work/as-service"
  chmod 755 "$work/as-service"
  service="$work/as-service"
fi

# What /getversao shows of the settings in force.
settings() {
  local port reply
  port="$(sed -n 's/.*ouvindo na porta \([0-9]*\).*/\1/p' "$work/unreadable.out")"
  exec 3<>"/dev/tcp/127.0.0.1/$port"
  printf 'GET /getversao HTTP/1.0\r\n\r\n' >&3
  reply="$(cat <&3)"
  exec 3<&-
  sed -n 's/.*"sistema" : "\(Empresa: [0-9]* - Revenda: [0-9]*\).*/\1/p' <<<"$reply"
}

printf '[Config]\nEmpresa=7\nRevenda=3\n' >"$work/cfg/VeltraKorvane.ini"
chmod 644 "$work/cfg/VeltraKorvane.ini"
start unreadable --config-dir "$work/cfg"
[ "$(settings)" = "Empresa: 7 - Revenda: 3" ] || fail "not the settings written: $(settings)"

# Saved anew with mode 0600 by root (here mode 000, which shuts out the owner too), dated a
# minute ago as a file saved then.
printf '[Config]\nEmpresa=8\nRevenda=4\n' >"$work/cfg/new.ini"
chmod 000 "$work/cfg/new.ini"
touch -d '-1 minute' "$work/cfg/new.ini"
mv "$work/cfg/new.ini" "$work/cfg/VeltraKorvane.ini"
for i in 1 2 3; do
  [ "$(settings)" = "Empresa: 7 - Revenda: 3" ] || fail "request $i: the last good settings not kept: $(settings)"
done
told="veltrakorvane: Configuração: arquivo $ini não pode ser lido (Permission denied); mantidos os valores da última leitura"
shows "$work/unreadable.err" "$told" || fail "the unreadable file was not told"

chmod 644 "$work/cfg/VeltraKorvane.ini"
[ "$(settings)" = "Empresa: 8 - Revenda: 4" ] || fail "the mended file is not read: $(settings)"
stop
[ "$(grep -cF -- "não pode ser lido" "$work/unreadable.err")" = 1 ] || fail "told more than once"
echo "unreadable_settings: ok"
