#!/usr/bin/env bash
# The README and the guides under docs/ as a reader finds them, and the uninstall lines of
# docs/operations.md run as written:
#   guides_test.sh SOURCE_DIR [SERVICE_PROGRAM CONFIGURATOR_PROGRAM]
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
# - Install's packages hold those the nginx front relies on, and its library packages are those
#   the two programs (when given) link;
# - every program the server's lines run is on a new Debian 12 server or installed by a line
#   before it, in a new installation and in a restore;
# - Upgrade's build lines, which Restore reuses, build nothing without the six kept credentials,
#   in a script or pasted into a shell, and give the build each of them as one -D argument;
# - backed up, uninstalled, installed again and restored in the guide's order: the build finds
#   the credentials the archive brought back, and Debian's default site is off again;
# - the Monitor section names the program's start line among the lines that end an alarm;
# - Signals and stop and the Monitor section name the line and the exit status of a stop that
#   gives up, as the program has them;
# - the partners' guide says where a long reply begins to leave in chunks, as the host has it,
#   and how a broken-off one looks to each HTTP version.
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

# --- every sanitizer build the guides name is one the build knows (ON, or a value it tests)
while read -r value; do
  [ "$value" = ON ] || grep -q "KORVANE_SANITIZE STREQUAL \"$value\"" "$root/CMakeLists.txt" \
    || failed "the guides build with -DKORVANE_SANITIZE=$value, which CMakeLists.txt does not know"
done < <(cat "$root/README.md" "${guides[@]/#/$root/}" | grep -oE -- '-DKORVANE_SANITIZE=[A-Za-z]+' | cut -d= -f2 | sort -u)
grep -q -- '-DKORVANE_SANITIZE=thread' "$root/docs/developers.md" \
  || failed "docs/developers.md does not say how to build with ThreadSanitizer"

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
# Restore's lines, PART "before" or "after" the point where its text names Upgrade's build lines.
restore_lines() {
  doc_section "$operations" "## Back up and restore" | awk -v part="$1" '
    index($0, "To restore on a new server") == 1 { on = 1 }
    !on { next }
    /^    / { if ((built ? "after" : "before") == part) print substr($0, 5); next }
    /\]\(#upgrade\)/ { built = 1 }
  '
}
if grep -qx /etc/nftables.conf "$work/backup_archive"; then
  { restore_lines before; restore_lines after; } | grep -q 'nft -c -f /etc/nftables.conf && .*systemctl restart nftables' \
    || failed "Restore unpacks /etc/nftables.conf but never loads it"
fi

# --- What a monitor should look at: the program's start line, as it prints it, is among the
# lines that end an alarm (a restart's new process tells again what still holds after it)
start_line="$(grep -o '"VeltraKorvane ouvindo na porta "' "$root/service/web/main.cpp" | tr -d '"')"
[ -n "$start_line" ] || failed "no start line found in service/web/main.cpp"
monitor="$(doc_section "$operations" "### What a monitor should look at")"
grep -qF -- "- when the service starts, \`${start_line}<port>" <<<"$monitor" \
  || failed "the Monitor section does not name the start line ($start_line...) as ending the alarms of the process before"

# --- A stop that gives up on requests still running: its line and exit status, as the program
# has them, in Signals and stop and where a monitor looks
main_cpp="$root/service/web/main.cpp"
given_up_line="$(grep -o '"VeltraKorvane: requisicoes abandonadas[^"]*"' "$main_cpp" | tr -d '"')"
given_up_status="$(sed -n '/requisicoes abandonadas/,/exit(/ s/.*exit(\([0-9]*\)).*/\1/p' "$main_cpp" | head -n 1)"
if [ -z "$given_up_line" ] || [ -z "$given_up_status" ]; then
  failed "no line and exit status of a stop that gives up found in service/web/main.cpp"
else
  for heading in "### Signals and stop" "### What a monitor should look at"; do
    # One line of text, however the paragraphs wrap.
    text="$(doc_section "$operations" "$heading" | tr -s ' \n' '  ')"
    [[ "$text" == *"\`$given_up_line\`"* ]] \
      || failed "docs/operations.md's \"$heading\" does not name the line of a stop that gives up, \`$given_up_line\`"
    [[ "$text" == *"exit status $given_up_status"* ]] \
      || failed "docs/operations.md's \"$heading\" does not give exit status $given_up_status of a stop that gives up"
  done
fi

# --- The reply spool's alarms and its brief entry, as the service writes them, where a monitor
# looks (the words around the folder and the reason, which vary, are checked one by one)
notices_cpp="$root/service/settings/notices.cpp"
brief_cpp="$root/service/web/brief_log.cpp"
monitor_text="$(tr -s ' \n' '  ' <<<"$monitor")"
spool_said=(
  "$(grep -o '"Pasta temporária das respostas longas "' "$notices_cpp" | head -n 1 | tr -d '"')"
  "$(grep -o '" inutilizável ("' "$notices_cpp" | tr -d '"')"
  "$(grep -o '"): respostas longas são recusadas (' "$notices_cpp" | tr -d '"')"
  "$(grep -o '" utilizável de novo: respostas longas aceitas"' "$notices_cpp" | tr -d '"')"
  "$(grep -o '"resposta interrompida: sem espaço[^"]*"' "$brief_cpp" | tr -d '"')"
)
for said in "${spool_said[@]}"; do
  if [ -z "${said// /}" ]; then
    failed "a line of the reply spool's alarms was not found in the code: update this test"
  elif [[ "$monitor_text" != *"${said# }"* ]]; then
    failed "docs/operations.md's monitor part does not say \"$said\" as the service writes it"
  fi
done

# --- Long replies, as partners read of them: from the host's threshold on they leave in chunks,
# and a broken-off one is an error to HTTP/1.1 and HTTP/1.0 clients alike
threshold_kb="$(sed -n 's/.*streamThreshold = \([0-9]*\) \* 1024;.*/\1/p' "$root/platform/http/server.h")"
long_replies="$(doc_section "$root/docs/partners.md" "## Long replies" | tr -s ' \n' '  ')"
if [ -z "$threshold_kb" ]; then
  failed "no streamThreshold in KB found in platform/http/server.h: update this test"
elif [ -z "$long_replies" ]; then
  failed "docs/partners.md has no section \"## Long replies\""
else
  for said in "$threshold_kb KB" "Transfer-Encoding: chunked" "HTTP/1.0" "without its last chunk" "resets the connection" \
              "sent again" "ConnectionResetError" "--limit-rate"; do
    [[ "$long_replies" == *"$said"* ]] || failed "docs/partners.md's Long replies do not say \"$said\""
  done
fi

# --- Install's packages hold what the front relies on: each package, and what in the front's
# section shows it is used
install_packages="$(doc_block "$operations" "A server without the build tools" | tr -d '\\' | tr -s ' ' '\n')"
front="$(doc_section "$operations" "## HTTPS in front: nginx")"
grep -qx apt-get <<<"$install_packages" || failed "no apt-get line found in Install"
while IFS='|' read -r package use; do
  [[ "$front" == *"$use"* ]] || failed "the front's section no longer shows $package used ($use): update this test"
  grep -qx -- "$package" <<<"$install_packages" || failed "Install's apt-get line leaves out $package, which the front relies on ($use)"
done <<'PACKAGES'
nginx|nginx -t
openssl|openssl req
logrotate|Debian's logrotate rotates it
curl|curl -s
PACKAGES

# The Debian package of each FILE, one a line, as dpkg knows it (a merged /usr gives one file
# two paths, of which dpkg may know either); nothing for a file of no package.
packages_of() {
  local file names=()
  for file in "$@"; do names+=("$file" "/usr$file" "${file#/usr}"); done
  dpkg -S "${names[@]}" 2>/dev/null | grep -v '^diversion' | sed 's/[:,].*//' | sort -u || true
}

# Each library package of Install's line is linked by one of the two programs: a package that
# nothing links is one more thing to install and patch on every server.
if [ $# -ge 3 ]; then
  linked="$( (ldd "$2" "$3" || true) | awk '$2 == "=>" && $3 ~ /^\// { print $3 }' | sort -u)"
  [ -n "$linked" ] || failed "ldd shows no library of $2 and $3"
  mapfile -t linked_files <<<"$linked"
  linked_packages="$(packages_of "${linked_files[@]}")"
  while read -r package; do
    grep -qx -- "$package" <<<"$linked_packages" \
      || failed "Install's apt-get line names $package, which neither program links"
  done < <(grep '^lib' <<<"$install_packages")
else
  echo "Install's library packages: not compared with the programs (none given)"
fi

# --- Every program the server's lines run is there on a new Debian 12 server or installed by
# an apt-get line before it: in a new installation (Install to the end, in the guide's order)
# and in a restore (Install's package line, then Restore's lines). Left aside: the shell's own
# commands, the project's programs, sudo (the reader's way to root), files' contents shown as
# blocks (settings, nftables' rules), and the build lines, run in the checkout where
# scripts/setup installed the tools.
# Every Debian 12 server has these: the essential packages, apt, passwd and systemd (its init).
base_packages="apt bash coreutils grep libc-bin passwd sed systemd tar"
# The package of each program the lines run, as Debian 12 ships it.
declare -A program_package
while IFS='|' read -r program package; do
  program_package[$program]="$package"
  # Where it is installed here, dpkg keeps this table true.
  where="$(command -v "$program" || true)"
  [[ "$where" == /* ]] || continue
  known="$(packages_of "$where")"
  [ -z "$known" ] || [ "$known" = "$package" ] \
    || failed "this test takes $program for $package's, dpkg for $known's: mend its table"
done <<'PROGRAMS'
apt-get|apt
chmod|coreutils
chown|coreutils
cp|coreutils
curl|curl
grep|grep
iconv|libc-bin
install|coreutils
journalctl|systemd
ln|coreutils
nft|nftables
nginx|nginx
openssl|openssl
passwd|passwd
rm|coreutils
sed|sed
systemctl|systemd
tar|tar
touch|coreutils
tr|coreutils
useradd|passwd
userdel|passwd
PROGRAMS

# The indented blocks of the guide from Install on that hold shell lines, in its order,
# Restore's lines and the build lines left out.
server_lines() {
  awk '
    index($0, "## Install") == 1 { on = 1 }
    !on { next }
    /^#/ { skip = "" }
    index($0, "To restore on a new server") == 1 { skip = "part" }
    index($0, "In the checkout, take the new sources") == 1 { skip = "block" }
    /^    / && (blank || inblock) {
      if (!inblock) shell = $0 !~ /^    \[/ && $0 !~ /\{$/
      inblock = 1
      if (shell && !skip) print substr($0, 5)
      next
    }
    { if (inblock && skip == "block") skip = ""; inblock = 0; blank = NF == 0 }
  ' "$operations"
}
# The commands of the shell lines on standard input, one a line: continued lines joined, quoted
# text and comments dropped, cut at the shell's operators.
commands_in() {
  sed -e ':a' -e '/\\$/N; s/\\\n//; ta' |
    sed -E -e "s/'[^']*'|\"[^\"]*\"//g" -e 's/(^|[[:space:]])#.*//' -e 's/&&|\|\||[|;()`]|\$\(/\n/g' |
    sed -E 's/^[[:space:]]+//; /^$/d'
}
# Fails for each program the shell lines on standard input run that is neither on a new server
# nor installed by an apt-get line of them before it; WHAT names the lines.
installed_before_use() {  # WHAT
  local what="$1" installed=" $base_packages " command program package
  local -a words
  while IFS= read -r command; do
    read -ra words <<<"$command"
    set -- "${words[@]}"
    while [ $# -gt 0 ] && { [[ "$1" =~ ^[A-Za-z_][A-Za-z0-9_]*= ]] || [[ " if then else elif do while until ! { time sudo " == *" $1 "* ]]; }; do
      shift
    done
    [ $# -gt 0 ] || continue
    program="$1"
    case "$(type -t "$program" || true)" in builtin|keyword) continue ;; esac
    [[ "$program" != */* || ( "$program" == /* && "$program" != /opt/veltrakorvane/* ) ]] || continue
    package="${program_package[${program##*/}]:-}"
    if [ -z "$package" ]; then
      failed "the $what lines run $program, which this test cannot place in a package: add it to its table"
    elif [[ "$installed" != *" $package "* ]]; then
      failed "the $what lines run $program, of the package $package, which no line before installs"
    fi
    if [ "$program" = apt-get ] && [ "${2:-}" = install ]; then
      shift 2
      for package in "$@"; do [[ "$package" == -* ]] || installed+="$package "; done
    fi
  done < <(commands_in)
}
installed_before_use "new installation's" < <(server_lines)
installed_before_use restore \
  < <(doc_block "$operations" "A server without the build tools"; restore_lines before; restore_lines after)

# Paths of the machine in the lines on standard input moved under ROOT.
fake_paths() {
  sed -E -e "s#(^|[ <>\"])/(etc|opt|var|root)/#\\1$1/\\2/#g" -e "s#-C / #-C $1/ #g"
}
# The indented lines after the line beginning with START, their paths moved under ROOT.
fake_root_lines() {
  doc_block "$operations" "$1" | fake_paths "$2"
}
# The lines on standard input with the service's account replaced by the number 64998.
fake_account() {
  sed -E -e 's/(-[og] )veltrakorvane /\164998 /g' -e 's/ veltrakorvane:veltrakorvane / 64998:64998 /g'
}
# Whether FILE names a path of the machine outside ROOT (the quoted text aside).
names_machine_paths() {
  sed -e "s#$2/##g" -e "s/'[^']*'//g" "$1" | grep -nE "(^|[ <>\"])/(etc|opt|var|root|usr|home)\b" >&2
}
# Ends the test when FILE, the lines of WHAT, names a path of the machine outside ROOT: they
# would touch the machine's own.
own_root_only() {  # FILE ROOT WHAT
  ! names_machine_paths "$1" "$2" || { failed "the $3 lines name paths this test does not move into its own root"; exit 1; }
}

# Stand-ins in BIN of each TOOL that note their calls, "TOOL ARGS", in CALLS.
stand_ins() {  # BIN CALLS TOOL...
  local bin="$1" calls="$2" tool
  shift 2
  mkdir -p "$bin"
  for tool in "$@"; do
    printf '#!/bin/sh\necho "%s $*" >>"%s"\n' "$tool" "$calls" >"$bin/$tool"
    chmod +x "$bin/$tool"
  done
}
# A checkout whose scripts/build notes its arguments, one a line, in $BUILD_ARGS.
mkdir -p "$work/checkout/scripts"
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >>"$BUILD_ARGS"\n' >"$work/checkout/scripts/build"
chmod +x "$work/checkout/scripts/build"
# Kept credentials as Keep the credentials writes them, values of awkward characters among them.
cat >"$work/credentials" <<'KEPT'
KORVANE_ADMIN_TOKEN:STRING=0b6f2c1e-8d4a-4f3b-9c7e-2a5d1e8f4b60
KORVANE_AES_KEY:STRING=Q7w$eR9t`Y2u;I4o!P6a*S8d&F1g(H3j
KORVANE_AUTH_PASSWORD:STRING=a b$c`d;e!f*g
KORVANE_AUTH_USER:STRING=x'y z&(1)<2>#
KORVANE_CLIENT_SECRET:STRING=5e1d9a7c-3b2f-4c8e-a6d0-9f4b7e2c1a35
KORVANE_MASTER_TOKEN:STRING=c3a8e5f1-7d2b-4e9c-8a6f-1b4d7c0e9f52
KEPT
# Whether the build noted in FILE got each kept credential as one -D argument, in the folder
# the programs are installed from.
built_with_kept() {
  [ "$(sed -n 1p "$1")" = build/release ] || return 1
  while IFS= read -r line; do grep -qxF -- "-D$line" "$1" || return 1; done <"$work/credentials"
}

# --- Upgrade's build lines, which Restore reuses: without the six kept credentials no build
# (a build given none draws new ones), run as a script (it stops there) or pasted into a shell
# (which goes on, with a "keep" an earlier paste may have left); with them, the build.
cases="$work/cases"
mkdir -p "$cases/root/root"
stand_ins "$cases/bin" "$cases/calls" git install
fake_root_lines "In the checkout, take the new sources" "$cases/root" >"$cases/upgrade.sh"
grep -q 'scripts/build' "$cases/upgrade.sh" || failed "no build lines found in Upgrade"
own_root_only "$cases/upgrade.sh" "$cases/root" Upgrade
kept="$cases/root/root/veltrakorvane-credentials"
while IFS='|' read -r name file before builds; do
  for how in script pasted; do
    rm -f "$kept" "$cases/calls" "$cases/build_args"
    case "$file" in
      none) ;;
      six) cp "$work/credentials" "$kept" ;;
      five) head -n 5 "$work/credentials" >"$kept" ;;
      empty) : >"$kept" ;;
    esac
    { [ -z "$before" ] || echo "$before"; cat "$cases/upgrade.sh"; echo 'echo "shell still there"'; } >"$cases/run.sh"
    status=0
    if [ "$how" = script ]; then
      (cd "$work/checkout" && PATH="$cases/bin:$PATH" BUILD_ARGS="$cases/build_args" bash -e "$cases/run.sh") \
        >"$cases/out" 2>"$cases/err" || status=$?
    else
      # An interactive shell keeps its history in the home folder: this one, in the test's.
      (cd "$work/checkout" && PATH="$cases/bin:$PATH" BUILD_ARGS="$cases/build_args" HOME="$cases" \
        HISTFILE="$cases/history" bash --norc --noprofile -i <"$cases/run.sh") >"$cases/out" 2>"$cases/err" || status=$?
    fi
    if [ "$builds" = yes ]; then
      [ "$status" = 0 ] || { cat "$cases/err" >&2; failed "Upgrade's lines, $how, $name: they failed"; }
      [ -f "$cases/build_args" ] && built_with_kept "$cases/build_args" \
        || failed "Upgrade's lines, $how, $name: the build did not get the kept credentials, each as one -D"
    else
      [ ! -f "$cases/build_args" ] || failed "Upgrade's lines, $how, $name: the build ran (it draws new credentials)"
      grep -q 'veltrakorvane-credentials' "$cases/err" || failed "Upgrade's lines, $how, $name: no message naming the kept file"
      if [ "$how" = script ]; then
        [ "$status" != 0 ] && ! grep -q '^install' "$cases/calls" 2>/dev/null \
          || failed "Upgrade's lines, script, $name: the lines after the build ran on"
      fi
    fi
    [ "$how" = script ] || grep -qx 'shell still there' "$cases/out" \
      || failed "Upgrade's lines, pasted, $name: the administrator's shell ended"
  done
done <<'CASES'
no kept file|none||no
an empty kept file|empty||no
five lines kept|five||no
no kept file, "keep" left by an earlier paste|none|keep=(1 2 3 4 5 6)|no
the six kept lines|six||yes
CASES

# --- uninstall, then installing again and restoring, against a root of its own
fake="$work/root"
if [ "$(id -u)" != 0 ]; then
  echo "uninstall lines: not run (they give the log folder to root, which needs root)"
else
  fake_root_lines "## Uninstall" "$fake" >"$work/uninstall.sh"
  grep -q userdel "$work/uninstall.sh" || failed "no uninstall lines found in docs/operations.md"
  # Nothing of the machine's own may be touched.
  own_root_only "$work/uninstall.sh" "$fake" uninstall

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
  stand_ins "$work/bin" "$work/calls" systemctl nginx git nft apt-get
  # userdel notes who owns the log folder, and how open it is, when the account goes.
  printf '#!/bin/sh\necho "userdel $*" >>"%s"\nfind "%s" -printf "%%u:%%g %%m\\n" | sort -u >"%s"\n' \
    "$work/calls" "$fake/var/log/veltrakorvane" "$work/log_at_userdel" >"$work/bin/userdel"
  chmod +x "$work/bin/userdel"

  # Backed up first with Back up's lines, the files they name that this root lacks made.
  while read -r path; do
    [ -e "$fake$path" ] || { mkdir -p "$(dirname "$fake$path")" && echo "$path" >"$fake$path"; }
  done <"$work/backup_archive"
  cp "$work/credentials" "$fake/root/veltrakorvane-credentials"
  fake_root_lines "## Back up and restore" "$fake" >"$work/backup.sh"
  own_root_only "$work/backup.sh" "$fake" backup
  bash -e "$work/backup.sh" >"$work/backup.out" 2>&1 || { cat "$work/backup.out" >&2; failed "the backup lines failed"; }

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
  fake_root_lines "Both programs go into one folder" "$fake" | fake_account >"$work/install.sh"
  grep -q 'install -d' "$work/install.sh" || failed "no install lines found in docs/operations.md"
  own_root_only "$work/install.sh" "$fake" install
  ! grep -nE '(-[og] |chown (-R )?)veltrakorvane\b' "$work/install.sh" >&2 \
    || { failed "the install lines name an account this test does not move into its own root"; exit 1; }
  mkdir -p "$work/checkout/build/release/bin" "$work/checkout/configurator"
  touch "$work/checkout/build/release/bin/veltrakorvane" "$work/checkout/build/release/bin/veltrakorvane-config" \
    "$work/checkout/configurator/veltrakorvane-config.pam"
  (cd "$work/checkout" && bash -e "$work/install.sh") >"$work/install.out" 2>&1 \
    || { cat "$work/install.out" >&2; failed "the install lines failed"; }
  owners="$(find "$fake/var/log/veltrakorvane" -printf '%U:%G\n' | sort -u | tr '\n' ' ')"
  [ "$owners" = "64998:64998 " ] || failed "installed again, the kept log folder is $owners, not the new account's"

  # Restored in the guide's order, on a server where the credentials are in the archive alone:
  # Restore's lines before its build, Upgrade's build lines, and Restore's lines after them.
  rm "$fake/root/veltrakorvane-credentials"
  restore_lines before | fake_paths "$fake" >"$work/restore_before.sh"
  fake_root_lines "In the checkout, take the new sources" "$fake" | fake_account >"$work/rebuild.sh"
  restore_lines after | fake_paths "$fake" >"$work/restore_after.sh"
  grep -q 'sites-enabled' "$work/restore_after.sh" || failed "no restore lines found after the build in docs/operations.md"
  for script in restore_before rebuild restore_after; do own_root_only "$work/$script.sh" "$fake" "$script"; done
  : >"$work/calls"
  for script in restore_before rebuild restore_after; do
    (cd "$work/checkout" && PATH="$work/bin:$PATH" BUILD_ARGS="$work/restore_build_args" bash -e "$work/$script.sh") \
      >"$work/$script.out" 2>&1 || { cat "$work/$script.out" >&2; failed "the $script lines failed"; }
  done
  [ -f "$work/restore_build_args" ] && built_with_kept "$work/restore_build_args" \
    || failed "restored in the guide's order, the build did not get the credentials the archive holds"
  [ ! -e "$fake/etc/nginx/sites-enabled/default" ] \
    || failed "after Uninstall and Restore, Debian's default site is enabled beside the service's"
  [ "$(readlink "$fake/etc/nginx/sites-enabled/veltrakorvane")" = "$fake/etc/nginx/sites-available/veltrakorvane" ] \
    || failed "after Restore, the service's site is not enabled"
  grep -qx 'nginx -t' "$work/calls" || failed "Restore did not check nginx's settings"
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
