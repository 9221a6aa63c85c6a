#!/usr/bin/env bash
# The README and the guides under docs/ as a reader finds them, and the uninstall lines of
# docs/operations.md run as written:
#   guides_test.sh SOURCE_DIR
# - the README stays short and links every guide;
# - each guide opens with a table of contents whose links lead to its own headings, every
#   section in it;
# - every link between the README and the guides leads to a file that is there and, with a
#   "#", to one of its headings;
# - the uninstall lines, against a root of their own with recording stand-ins of systemctl,
#   nginx and userdel: the kept log folder is root's alone before the account goes, and
#   Debian's default site is back; the section names the secrets and the logs it leaves; the
#   install lines run after them give the kept log folder, files and all, to the new account;
# - Back up's table and archive list the same files, and Restore loads the firewall file;
# - the Monitor section names the program's start line among the lines that end an alarm.
set -euo pipefail
root="$(cd "$1" && pwd)"
. "$root/tests/docs/doc_blocks.sh"
guides=(docs/operations.md docs/settings.md docs/partners.md docs/developers.md docs/architecture.md)
readme_lines=300

work="$(mktemp -d /tmp/korvane-guides.XXXXXX)"
trap 'rm -rf "$work"' EXIT
failures=0
failed() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

# The anchors of FILE's headings, as the usual Markdown renderers make them.
anchors() {
  awk '/^#+ / { sub(/^#+ +/, ""); print }' "$1" | tr '[:upper:]' '[:lower:]' |
    sed -e 's/[^a-z0-9 _-]//g' -e 's/ /-/g'
}

# The link targets of FILE that lead inside the tree: "path", "path#anchor" or "#anchor".
links() {
  grep -oE '\]\([^)]+\)' "$1" | sed -e 's/^](//' -e 's/)$//' | grep -vE '^[a-z]+:' || true
}

# --- the README: short, and every guide linked
lines="$(wc -l <"$root/README.md")"
[ "$lines" -le "$readme_lines" ] || failed "README.md has $lines lines, more than $readme_lines: move the rest into a guide"
for guide in "${guides[@]}"; do
  links "$root/README.md" | grep -qx "$guide" || failed "README.md does not link $guide"
done

# --- each guide opens with its table of contents
for guide in "${guides[@]}"; do
  file="$root/$guide"
  [ -f "$file" ] || { failed "$guide is missing"; continue; }
  anchors "$file" >"$work/anchors"
  # The title, then the contents before any text or section.
  awk 'NF { print; if (++n == 2) exit }' "$file" >"$work/opening"
  [[ "$(sed -n 1p "$work/opening")" == '# '* ]] || failed "$guide does not open with its title"
  [ "$(sed -n 2p "$work/opening")" = "Contents:" ] || failed "$guide has no table of contents under its title"
  awk '/^Contents:$/ { on = 1; next } on && NF == 0 && listed { exit } on && /^ *- \[/ { listed = 1; print }' \
    "$file" >"$work/toc"
  [ -s "$work/toc" ] || failed "$guide's table of contents lists nothing"
  sed -n 's/^ *- \[[^]]*\](#\([^)]*\))$/\1/p' "$work/toc" >"$work/toc_anchors"
  [ "$(wc -l <"$work/toc_anchors")" = "$(wc -l <"$work/toc")" ] \
    || failed "$guide's table of contents holds entries that are no link to a heading: $(grep -v '](#' "$work/toc" || true)"
  while read -r anchor; do
    grep -qx -- "$anchor" "$work/anchors" || failed "$guide's table of contents links #$anchor, no heading of it"
  done <"$work/toc_anchors"
  while read -r section; do
    grep -qx -- "$section" "$work/toc_anchors" || failed "$guide's table of contents leaves out its section #$section"
  done < <(grep '^## ' "$file" | anchors /dev/stdin)
done

# --- the links between the README and the guides lead somewhere
for source in README.md "${guides[@]}"; do
  dir="$(dirname "$root/$source")"
  while read -r target; do
    path="${target%%#*}"
    anchor=""
    [[ "$target" != *'#'* ]] || anchor="${target#*#}"
    file="$root/$source"
    [ -z "$path" ] || file="$dir/$path"
    if [ ! -e "$file" ]; then
      failed "$source links $target: no such file"
    elif [ -n "$anchor" ] && ! anchors "$file" | grep -qx -- "$anchor"; then
      failed "$source links $target: no such heading"
    fi
  done < <(links "$root/$source")
done

# --- Back up and restore: the files the table lists are those the archive holds, Configure's
# ODBC registration among them, and the firewall file unpacked is loaded by Restore
operations="$root/docs/operations.md"
doc_section "$operations" "## Back up and restore" | grep '^|' | grep -oE '`/[^`]+`' | tr -d '`' | sort -u \
  >"$work/backup_table"
doc_block "$operations" "## Back up and restore" | grep -oE '(^| )(opt|etc|root)/[^ )]+' | sed 's|^ *|/|' | sort -u \
  >"$work/backup_archive"
[ -s "$work/backup_table" ] && [ -s "$work/backup_archive" ] || failed "no Back up table or archive found in docs/operations.md"
diff "$work/backup_table" "$work/backup_archive" >&2 || failed "the Back up table and its archive list other files (< table, > archive)"
grep -qx /etc/odbcinst.ini "$work/backup_archive" || failed "the backup leaves out /etc/odbcinst.ini, where Configure registers the driver"
if grep -qx /etc/nftables.conf "$work/backup_archive"; then
  doc_block "$operations" "To restore on a new server" | grep -q 'nft -c -f /etc/nftables.conf && .*systemctl restart nftables' \
    || failed "Restore unpacks /etc/nftables.conf but never loads it"
fi

# --- What a monitor should look at: the program's start line, as it prints it, is among the
# lines that end an alarm (a restart's new process tells again what still holds after it)
start_line="$(grep -o '"VeltraKorvane ouvindo na porta "' "$root/service/web/main.cpp" | tr -d '"')"
[ -n "$start_line" ] || failed "no start line found in service/web/main.cpp"
monitor="$(doc_section "$operations" "### What a monitor should look at")"
grep -qF -- "- when the service starts, \`${start_line}<port>" <<<"$monitor" \
  || failed "the Monitor section does not name the start line ($start_line...) as ending the alarms of the process before"

# --- uninstall, then installing again, against a root of its own
# The indented lines after the line beginning with START, their paths moved under FAKE.
fake_root_lines() {
  doc_block "$operations" "$1" | sed -E "s#(^|[ >])/(etc|opt|var)/#\\1$2/\\2/#g"
}
# Whether FILE names a path of the machine outside the fake root (the quoted text aside).
names_machine_paths() {
  sed -e "s#$fake/##g" -e "s/'[^']*'//g" "$1" | grep -nE "(^|[ >])/(etc|opt|var|root|usr|home)\b" >&2
}
fake="$work/root"
if [ "$(id -u)" != 0 ]; then
  echo "uninstall lines: not run (they give the log folder to root, which needs root)"
else
  fake_root_lines "## Uninstall" "$fake" >"$work/uninstall.sh"
  grep -q userdel "$work/uninstall.sh" || failed "no uninstall lines found in docs/operations.md"
  # Nothing of the machine's own may be touched.
  ! names_machine_paths "$work/uninstall.sh" \
    || { failed "the uninstall lines name paths this test does not move into its own root"; exit 1; }

  mkdir -p "$fake/etc/systemd/system" "$fake/etc/nginx/sites-available" "$fake/etc/nginx/sites-enabled" \
    "$fake/etc/pam.d" "$fake/opt/veltrakorvane" "$fake/var/log/veltrakorvane" "$work/bin"
  touch "$fake/etc/systemd/system/veltrakorvane.service" "$fake/etc/systemd/system/veltrakorvane-8086.service" \
    "$fake/etc/nginx/sites-available/veltrakorvane" "$fake/etc/nginx/sites-available/default" \
    "$fake/etc/pam.d/veltrakorvane-config" "$fake/opt/veltrakorvane/veltrakorvane" \
    "$fake/opt/veltrakorvane/VeltraKorvane.ini"
  ln -s "$fake/etc/nginx/sites-available/veltrakorvane" "$fake/etc/nginx/sites-enabled/veltrakorvane"
  # The log folder as the service's account leaves it: a number of its own, the group's read.
  echo log >"$fake/var/log/veltrakorvane/SvrVeltraKorvane.log"
  echo old >"$fake/var/log/veltrakorvane/SvDigLog20270104.txt"
  chmod 0750 "$fake/var/log/veltrakorvane"
  chmod 0640 "$fake/var/log/veltrakorvane"/*
  chown -R 64999:64999 "$fake/var/log/veltrakorvane"
  for tool in systemctl nginx; do
    printf '#!/bin/sh\necho "%s $*" >>"%s"\n' "$tool" "$work/calls" >"$work/bin/$tool"
  done
  # userdel notes who owns the log folder, and how open it is, when the account goes.
  printf '#!/bin/sh\necho "userdel $*" >>"%s"\nfind "%s" -printf "%%u:%%g %%m\\n" | sort -u >"%s"\n' \
    "$work/calls" "$fake/var/log/veltrakorvane" "$work/log_at_userdel" >"$work/bin/userdel"
  chmod +x "$work/bin"/*

  (PATH="$work/bin:$PATH" bash -e "$work/uninstall.sh") >"$work/uninstall.out" 2>&1 \
    || { cat "$work/uninstall.out" >&2; failed "the uninstall lines failed"; }
  grep -qx 'userdel veltrakorvane' "$work/calls" || failed "the uninstall lines did not delete the account"
  if [ -f "$work/log_at_userdel" ]; then
    while read -r owner mode; do
      [ "$owner" = root:root ] || failed "the kept log was $owner when the account went, not root's"
      (( (8#$mode & 8#077) == 0 )) || failed "the kept log was mode $mode when the account went: open to others than root"
    done <"$work/log_at_userdel"
  fi
  [ -f "$fake/var/log/veltrakorvane/SvrVeltraKorvane.log" ] || failed "the uninstall lines removed the service log"
  [ "$(readlink "$fake/etc/nginx/sites-enabled/default" 2>/dev/null)" = "$fake/etc/nginx/sites-available/default" ] \
    || failed "the uninstall lines did not give Debian's default site back"
  for gone in etc/nginx/sites-enabled/veltrakorvane etc/nginx/sites-available/veltrakorvane opt/veltrakorvane \
              etc/systemd/system/veltrakorvane.service etc/pam.d/veltrakorvane-config; do
    [ ! -e "$fake/$gone" ] || failed "the uninstall lines left /$gone"
  done

  # Installed again, for a new account of another number: Install's lines give it the log
  # folder and the files kept in it, which it must write and prune.
  fake_root_lines "Both programs go into one folder" "$fake" |
    sed -E -e 's/(-[og] )veltrakorvane /\164998 /g' -e 's/ veltrakorvane:veltrakorvane / 64998:64998 /g' >"$work/install.sh"
  grep -q 'install -d' "$work/install.sh" || failed "no install lines found in docs/operations.md"
  ! names_machine_paths "$work/install.sh" && ! grep -nE '(-[og] |chown (-R )?)veltrakorvane\b' "$work/install.sh" >&2 \
    || { failed "the install lines name paths or an account this test does not move into its own root"; exit 1; }
  mkdir -p "$work/checkout/build/release/bin" "$work/checkout/configurator"
  touch "$work/checkout/build/release/bin/veltrakorvane" "$work/checkout/build/release/bin/veltrakorvane-config" \
    "$work/checkout/configurator/veltrakorvane-config.pam"
  (cd "$work/checkout" && bash -e "$work/install.sh") >"$work/install.out" 2>&1 \
    || { cat "$work/install.out" >&2; failed "the install lines failed"; }
  owners="$(find "$fake/var/log/veltrakorvane" -printf '%U:%G\n' | sort -u | tr '\n' ' ')"
  [ "$owners" = "64998:64998 " ] || failed "installed again, the kept log folder is $owners, not the new account's"
fi
section="$(doc_section "$root/docs/operations.md" "## Uninstall")"
for secret in /root/veltrakorvane-backup.tgz /root/veltrakorvane-credentials build/release; do
  [[ "$section" == *"$secret"* ]] || failed "the uninstall section does not name $secret among what it leaves"
done
# Every log that holds customers' data, nginx's error log too: its request lines carry CPF numbers.
for log in /var/log/veltrakorvane/ /var/log/nginx/veltrakorvane.access.log /var/log/nginx/error.log; do
  [[ "$section" == *"$log"* ]] || failed "the uninstall section does not name $log among the logs it leaves"
done

[ "$failures" = 0 ] || { echo "$failures failed" >&2; exit 1; }
echo "README and guides: all checks passed"
