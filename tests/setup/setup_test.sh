#!/usr/bin/env bash
# scripts/setup against recording stand-ins of dpkg-query, apt-get and sudo (the script runs as
# a user other than root here, so everything it changes goes through sudo and is only
# recorded): which packages it installs, and that the database server's system service is left
# disabled (and, under systemd, stopped) only when this run installed the server.
#   setup_test.sh
# With the right to make a mount namespace (root), both kinds of host are tried: a running
# systemd and none; without it, only the kind this host is.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d /tmp/korvane-setup.XXXXXX)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir "$work/bin"
# Installed: every package but those listed in $work/missing.
cat >"$work/bin/dpkg-query" <<'SH'
#!/usr/bin/env bash
package="${!#}"
grep -qx -- "$package" "$KORVANE_FAKE/missing" && exit 1
printf 'install ok installed'
SH
cat >"$work/bin/id" <<'SH'
#!/bin/sh
echo 1000
SH
# Records each command; apt-get install marks its packages installed; stdin is read (tee).
cat >"$work/bin/sudo" <<'SH'
#!/usr/bin/env bash
echo "$*" >>"$KORVANE_FAKE/calls"
if [ "$1" = apt-get ] && [ "$2" = install ]; then
  for arg in "${@:3}"; do sed -i "/^${arg//./\\.}\$/d" "$KORVANE_FAKE/missing"; done
fi
[ "$1" != tee ] || cat >/dev/null
SH
chmod +x "$work/bin/"*

# CASE HOST MISSING...: runs scripts/setup with those packages missing on a host with
# (systemd) or without (none) a running systemd; the calls go to $work/CASE.calls.
run_setup() {
  local name="$1" host="$2"
  shift 2
  mkdir -p "$work/$name"
  printf '%s\n' "$@" >"$work/$name/missing"
  : >"$work/$name/calls"
  local script="PATH='$work/bin':\$PATH KORVANE_FAKE='$work/$name' bash '$root/scripts/setup'"
  if [ "$host" = this ]; then
    bash -c "$script"
  else
    # /run of a private mount namespace, with or without systemd's mark of a running manager.
    local mark=""
    [ "$host" = none ] || mark="mkdir -p /run/systemd/system && "
    unshare -m bash -c "mount -t tmpfs korvane-run /run && $mark$script"
  fi
}

hosts=(this)
if unshare -m bash -c 'mount -t tmpfs korvane-run /run' 2>/dev/null; then
  hosts=(systemd none)
else
  echo "note: no mount namespace here; only this host's kind is tried"
fi

for host in "${hosts[@]}"; do
  kind="$host"
  [ "$kind" != this ] || { kind=none; [ ! -d /run/systemd/system ] || kind=systemd; }
  case "$kind" in
    systemd) disable="systemctl disable --now --quiet mariadb.service" ;;
    none) disable="systemctl disable --quiet mariadb.service" ;;
  esac

  # The server installed by this run: installed, then disabled (and stopped under systemd).
  run_setup "fresh-$host" "$host" mariadb-server mariadb-client nginx
  calls="$work/fresh-$host/calls"
  grep -qE '^apt-get install -y -qq --no-install-recommends mariadb-server mariadb-client nginx$' "$calls" \
    || fail "$host: the missing packages were not installed: $(cat "$calls")"
  [ "$(sed -n '/^apt-get install/{n;p}' "$calls")" = "$disable" ] && [ "$(grep -c 'mariadb\.service' "$calls")" = 1 ] \
    || fail "$host: after installing the server, expected '$disable', got: $(cat "$calls")"
  [ ! -s "$work/fresh-$host/missing" ] || fail "$host: left missing: $(cat "$work/fresh-$host/missing")"

  # The server installed before: other packages installed, the server's service left alone.
  run_setup "kept-$host" "$host" mariadb-client nginx
  calls="$work/kept-$host/calls"
  grep -qx 'apt-get install -y -qq --no-install-recommends mariadb-client nginx' "$calls" \
    || fail "$host: the missing packages were not installed: $(cat "$calls")"
  ! grep -q 'systemctl' "$calls" || fail "$host: the server installed before was touched: $(cat "$calls")"

  # Nothing missing: nothing done.
  run_setup "complete-$host" "$host"
  [ ! -s "$work/complete-$host/calls" ] || fail "$host: with nothing missing it ran: $(cat "$work/complete-$host/calls")"
  echo "ok: $kind"
done
echo "PASS"
