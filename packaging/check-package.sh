#!/usr/bin/env bash
# Checks the Debian package from ./wash package as an installer meets it: lintian, the desktop entry
# and AppStream validators, an install, a first start as a normal user with a fresh home and as root,
# and a purge that leaves nothing behind. Run as root (CI's .ci/run does, after ./wash package).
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
  usr/share/icons/hicolor/scalable/apps/washterm.svg usr/share/doc/washterm/copyright; do
  [ -e "$tmp/root/$path" ] || fail "the package holds no /$path"
done
# Nothing in the autostart folder of every session: starting at login is each user's choice.
[ ! -e "$tmp/root/etc" ] || fail "the package installs into /etc"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
[[ $depends == *libqt6widgets6* && $depends == *libqt6serialport6* ]] || fail "Depends lacks the Qt libraries"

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

step "first start as a normal user"
id "$user" >/dev/null 2>&1 || useradd -m "$user"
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
