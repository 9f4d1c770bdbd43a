#!/usr/bin/env bash
# Checks the Debian package from ./wash package as an installer meets it: lintian, the desktop entry
# and AppStream validators, the documentation it carries, its dependencies, an install, a start
# without a display, a first start as a normal user with a fresh home and as root, and a purge that
# leaves nothing behind. Run as root (CI's .ci/run does, after ./wash package).
set -euo pipefail
cd "$(dirname "$0")/.."

deb=$(ls -t dist/washterm_*_amd64.deb 2>/dev/null | head -n 1 || true)
[ -n "$deb" ] || { echo "no dist/washterm_*_amd64.deb: run ./wash package first" >&2; exit 1; }
version=$(dpkg-deb -f "$deb" Version)
user=washci
tmp=$(mktemp -d /tmp/washterm-check.XXXXXX)
chmod 755 "$tmp"
term_pid=
finish() {
  [ -n "$term_pid" ] && kill -KILL "$term_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap finish EXIT

step() { echo "== $*"; }
# Whether a child still runs; one that has ended stays a zombie until waited for.
running() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [ "${stat:0:1}" != Z ]
}
fail() { echo "FAILED: $*" >&2; exit 1; }

step "lintian $deb"
# Errors and warnings fail; info and pedantic tags are shown for the record.
lintian --fail-on error,warning --display-info --pedantic "$deb"

step "desktop entries and AppStream metadata"
dpkg-deb -x "$deb" "$tmp/root"
desktop-file-validate "$tmp/root/usr/share/applications/washterm.desktop"
desktop-file-validate "$tmp/root/usr/share/washterm/autostart/washterm.desktop"
appstreamcli validate --no-net "$tmp"/root/usr/share/metainfo/*.metainfo.xml
for path in usr/bin/washterm usr/lib/washterm/washsim usr/share/man/man1/washterm.1.gz \
  usr/share/man/man1/washsim.1.gz usr/share/icons/hicolor/scalable/apps/washterm.svg \
  usr/share/doc/washterm/copyright usr/share/doc/washterm/owner-guide.md.gz; do
  [ -e "$tmp/root/$path" ] || fail "the package holds no /$path"
done
# An autostart copy left behind after a removal must not try a missing program.
for entry in usr/share/applications/washterm.desktop usr/share/washterm/autostart/washterm.desktop; do
  grep -qx 'TryExec=washterm' "$tmp/root/$entry" || fail "/$entry has no TryExec=washterm"
done

step "documentation"
zcat "$tmp/root/usr/share/doc/washterm/owner-guide.md.gz" | cmp -s - docs/owner-guide.md ||
  fail "the installed guide is not docs/owner-guide.md"
# Every picture the guide shows is installed beside it.
for picture in $(grep -o '[a-z0-9-]*\.png' docs/owner-guide.md | sort -u); do
  [ -e "$tmp/root/usr/share/doc/washterm/$picture" ] || fail "the guide's $picture is not installed"
done
man_page=$tmp/washterm.1
zcat "$tmp/root/usr/share/man/man1/washterm.1.gz" >"$man_page"
for section in CONFIGURATION FILES "EXIT STATUS"; do
  grep -qx "\.SH \"\?$section\"\?" "$man_page" || fail "the manual page has no $section section"
done
# Only the CONFIGURATION section: every config.ini key of the settings table, the netrc entry and the
# settings window.
configuration=$(sed -n '/^\.SH CONFIGURATION/,/^\.SH /p' "$man_page")
while IFS=$'\t' read -r section key; do
  grep -q "\[$section\].*\b$key\b" <<<"$configuration" ||
    fail "the manual page's CONFIGURATION does not name [$section] $key"
done < <(sed -n 's/^ *{Setting::[A-Za-z]*, Store::ConfigIni, "\([^"]*\)", "\([^"]*\)".*/\1\t\2/p' src/base/settings.cpp)
[ "$(sed -n 's/^ *{Setting::[A-Za-z]*, Store::ConfigIni, .*/x/p' src/base/settings.cpp | wc -l)" -ge 20 ] ||
  fail "the settings table was not found in src/base/settings.cpp"
grep -q 'machine .* login .* password' <<<"$configuration" || fail "the manual page does not show the netrc entry"
grep -q 'Настройки' <<<"$configuration" || fail "the manual page does not point to the settings window"
files=$(sed -n '/^\.SH FILES/,/^\.SH /p' "$man_page")
for name in config.ini stat.ini LOG/ ErrorLog.txt wash.html wash2s.html mobile.html wash.json alerts/outbox/; do
  grep -qF "$name" <<<"$files" || fail "the manual page's FILES does not name $name"
done
for page in washterm washsim; do
  # man's own check of the source: no warnings from the formatter.
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$tmp/root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man warns about $page.1: $warnings"
done
# Nothing in the autostart folder of every session: starting at login is each user's choice.
[ ! -e "$tmp/root/etc" ] || fail "the package installs into /etc"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
[[ $depends == *libqt6widgets6* && $depends == *libqt6serialport6* ]] || fail "Depends lacks the Qt libraries"
# The platform plugins are loaded at run time, so no library dependency names them.
[[ $depends == *qt6-qpa-plugins* ]] || fail "Depends lacks qt6-qpa-plugins"
recommends=$(dpkg-deb -f "$deb" Recommends)
echo "Recommends: $recommends"
[[ $recommends == *fonts-liberation2* ]] || fail "Recommends lacks fonts-liberation2"
[ "$(dpkg-deb -f "$deb" Section)" = comm ] || fail "Section is $(dpkg-deb -f "$deb" Section), not comm"

step "install"
apt-get -o DPkg::Lock::Timeout=600 install -y -qq "./$deb" >/dev/null
dpkg -L washterm | sort >"$tmp/installed.txt"
[ "$(washterm --version)" = "washterm $version" ] || fail "washterm --version says: $(washterm --version)"

# Starts the installed terminal as the given user with a fresh home, waits for its files in the
# per-user data folder, and closes it with SIGTERM as the desktop does at logout.
first_start() { # user
  local who=$1 home run data
  home=$(mktemp -d "$tmp/home-$who.XXXXXX")
  run=$(mktemp -d "$tmp/run-$who.XXXXXX")
  chmod 700 "$home" "$run"
  chown "$who:" "$home" "$run"
  data=$home/.local/share/washterm
  runuser -u "$who" -- env -i PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$run" QT_QPA_PLATFORM=offscreen \
    sh -c 'echo $$ >"$XDG_RUNTIME_DIR/pid"; exec washterm' >"$tmp/washterm-$who.log" 2>&1 &
  local runner=$!
  local tenths=600
  # config.ini, the day's report in LOG/ and the journal's start: stat.ini waits for a controller.
  files_there() {
    [ -e "$data/config.ini" ] && compgen -G "$data/LOG/*.txt" >/dev/null &&
      grep -qs ';start;' "$data"/LOG/events-*.csv
  }
  while ((tenths-- > 0)); do
    files_there && break
    running "$runner" || break
    sleep 0.1
  done
  term_pid=$(cat "$run/pid" 2>/dev/null || true)
  files_there || {
    cat "$tmp/washterm-$who.log" >&2
    fail "as $who, no config.ini, report and journal appeared in ~/.local/share/washterm"
  }
  kill -TERM "$term_pid"
  local status=0
  wait "$runner" || status=$?
  term_pid=
  [ "$status" = 0 ] || fail "as $who, washterm ended with status $status after SIGTERM"
  ls -A "$data"
  [ ! -e /usr/bin/config.ini ] && [ ! -e /usr/bin/LOG ] || fail "as $who, washterm wrote into /usr/bin"
}

id "$user" >/dev/null 2>&1 || useradd -m "$user"

step "a start without a display"
# As from a text console or an ssh login: one line that says why, status 1, no abort and no files.
nohome=$(mktemp -d "$tmp/home-nodisplay.XXXXXX")
chown "$user:" "$nohome"
status=0
runuser -u "$user" -- env -i PATH=/usr/bin:/bin HOME="$nohome" washterm >"$tmp/nodisplay.out" 2>"$tmp/nodisplay.err" || status=$?
cat "$tmp/nodisplay.err"
[ "$status" = 1 ] || fail "without a display washterm ended with status $status, not 1"
[ "$(wc -l <"$tmp/nodisplay.err")" = 1 ] && grep -q '^washterm: no display: ' "$tmp/nodisplay.err" ||
  fail "without a display washterm did not say so in one line"
[ -z "$(ls -A "$nohome")" ] || fail "without a display washterm left files in the home: $(ls -A "$nohome")"

step "first start as a normal user"
first_start "$user"
step "first start as root, who could write to /usr/bin"
first_start root

step "purge"
apt-get -o DPkg::Lock::Timeout=600 remove --purge -y -qq washterm >/dev/null
while read -r path; do
  [ -e "$path" ] || [ -L "$path" ] || continue
  # A folder may stay only while another package still owns it.
  if [ -d "$path" ] && [ ! -L "$path" ] && dpkg-query -S "$path" >/dev/null 2>&1; then
    continue
  fi
  fail "$path is left after the purge"
done <"$tmp/installed.txt"
echo "Package checks passed: $deb"
