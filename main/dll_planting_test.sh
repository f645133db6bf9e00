#!/usr/bin/env bash
# Libraries dropped beside the program are never loaded, as a player's
# Downloads folder may hold a winhttp.dll that a web page put there.
#   dll_planting_test.sh PROGRAM.exe SERVER RUNNER PLANTED.dll
# Windows looks for a library that is not a known one in the program's own
# folder first; Wine does the same when told to prefer native libraries.
# The program is copied into a folder of its own with a stand-in library
# under each name (the stand-in leaves NAME.loaded beside itself when it is
# loaded), and runs with native libraries of those names preferred; no
# stand-in may be loaded:
# - in console mode against the reference server, where it must send its
#   report and show the code (WinHTTP, and the Winsock extensions);
# - in window mode, where it must serve its page (BCrypt for the page's
#   secret address, the Winsock extensions for accepting connections).
# The console run does not plant bcrypt.dll: Wine's own WinHTTP pulls in
# its crypt32, which takes bcrypt.dll from the program's folder by a search
# that ignores SetDefaultDllDirectories, where Windows keeps to the system
# folder. The window mode asks for BCrypt itself before anything else does.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exe=$(realpath "$1")
server=$(realpath "$2")
runner=$(realpath "$3")
planted=$(realpath "$4")
tmp=$(mktemp -d)
server_pid=""
prefix=""
cleanup() {
  kill "$server_pid" 2>/dev/null
  wait "$server_pid" 2>/dev/null
  rm -rf "$tmp" ${prefix:+"$prefix"}
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
failures=0
unset OSTRIVA_SUNUCU
export NO_COLOR=1

mkdir "$tmp/Downloads"
cp "$exe" "$tmp/Downloads/Ostriva.exe"
# plant NAME...: the stand-in under each name beside the program, the marks
# of an earlier run removed; sets overrides to prefer them.
plant() {
  rm -f "$tmp"/Downloads/*.dll "$tmp"/Downloads/*.loaded
  for n in "$@"; do cp "$planted" "$tmp/Downloads/$n.dll"; done
  overrides="$(IFS=,; echo "$*")=n,b"
}
# The mark is named as the library was asked for (WINHTTP.dll when imported).
no_marks() {
  for mark in "$tmp"/Downloads/*.loaded; do
    [ -e "$mark" ] || continue
    mark=$(basename "$mark")
    fail "$1: the ${mark%.loaded} beside the program was loaded"
  done
}

# shellcheck source=../scripts/sunucu-start.sh
source "$here/../scripts/sunucu-start.sh"
start_sunucu "$server" "$tmp" || { echo "FAIL: the server did not start" >&2; exit 1; }

# The Desktop becomes a folder of the prefix instead of a link to the
# host's home, so that the code file lands in the prefix.
own_desktop='for d in "$WINEPREFIX"/drive_c/users/*/Desktop; do
  if [ -L "$d" ]; then rm "$d" && mkdir "$d"; fi
done'
plant winhttp mswsock
printf 'EVET\nE\n' | (cd "$tmp/Downloads" && OSTRIVA_KEEP_PREFIX=1 OSTRIVA_WINE_SETUP="$own_desktop" \
  OSTRIVA_WINE_DLLOVERRIDES="$overrides" "$runner" "$tmp/Downloads/Ostriva.exe" \
  --konsol --bekle=false --sure 0 --en-az 0 --sunucu "$base") >"$tmp/out" 2>"$tmp/err"
rc=$?
prefix=$(sed -n 's/^wine prefix kept: //p' "$tmp/err")
no_marks "console"
[ "$rc" = 0 ] || fail "console: exit $rc, want 0: $(grep -v '^wine prefix kept' "$tmp/err" | head -c 600)"
code=$(grep -o 'OTV-[A-Z2-9]\{4\}-[A-Z2-9]\{4\}' "$tmp/out" | head -1)
[ -n "$code" ] || fail "console: no code shown: $(tail -c 600 "$tmp/out")"
stored=$(python3 -c 'import sqlite3, sys; print(sqlite3.connect(sys.argv[1]).execute("SELECT count(*) FROM raporlar WHERE kod = ?", (sys.argv[2],)).fetchone()[0])' \
  "$tmp/raporlar.db" "$code" 2>&1)
[ "$stored" = 1 ] || fail "console: the server holds no report under '$code': $stored"

# Window mode without a browser: it names its page, which is fetched; the
# player then declines and closes.
plant bcrypt mswsock
(cd "$tmp/Downloads" && OSTRIVA_WINE_DLLOVERRIDES="$overrides" timeout -s KILL 90 "$runner" \
  "$tmp/Downloads/Ostriva.exe" --pencere-yok --sunucu "$base") >"$tmp/wout" 2>"$tmp/werr" &
window=$!
page=""
for _ in $(seq 300); do
  page=$(sed -n 's/^OTV-ARAYUZ \(http[^[:space:]]*\).*/\1/p' "$tmp/wout" | head -1)
  [ -n "$page" ] && break
  sleep 0.1
done
if [ -z "$page" ]; then
  fail "window: no page named: $(head -c 600 "$tmp/werr")"
else
  html=$(curl -s --max-time 10 "$page")
  [[ $html == *"<html"* ]] || fail "window: the page was not served: '${html:0:200}'"
  act() {
    curl -s --max-time 10 -o /dev/null -w '%{http_code}' -X POST -H 'X-Requested-With: otv' \
      -H 'Content-Type: application/json' --data "{\"eylem\":\"$1\"}" "${page%/*}/api/eylem"
  }
  [ "$(act vazgec)" = 200 ] || fail "window: declining was refused"
  for _ in $(seq 50); do
    [ "$(act kapat)" = 200 ] && break
    sleep 0.2
  done
fi
wait "$window"
wrc=$?
no_marks "window"
[ "$wrc" = 0 ] || fail "window: exit $wrc, want 0: $(head -c 600 "$tmp/werr")"

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "no planted library loaded; report sent as $code, page served"
