#!/usr/bin/env bash
# The program as a user runs it, natively or as the .exe under Wine:
#   cli_test.sh PROGRAM STAMP-TOOL [RUNNER]
# RUNNER (scripts/wine-run for the Windows build) is put before each command.
set -uo pipefail
exe=$1
stamp=$2
runner=${3:-}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0

run() { if [ -n "$runner" ]; then "$runner" "$@"; else "$@"; fi; }
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# expect STATUS STDOUT-FILE-CONTENT -- command...: standard output through a pipe.
check_out() {
  local want_rc=$1 want_out=$2
  shift 2
  run "$@" 2>"$tmp/err" | cat >"$tmp/out"
  local rc=${PIPESTATUS[0]}
  [ "$rc" = "$want_rc" ] || fail "$*: exit $rc, want $want_rc ($(head -c 300 "$tmp/err"))"
  printf '%s' "$want_out" >"$tmp/want"
  cmp -s "$tmp/out" "$tmp/want" || fail "$*: stdout $(od -c "$tmp/out" | head -5)"
}

# check_err STATUS TEXT -- command...: the error stream holds TEXT.
check_err() {
  local want_rc=$1 want_text=$2
  shift 2
  run "$@" >"$tmp/out" 2>"$tmp/err"
  local rc=$?
  [ "$rc" = "$want_rc" ] || fail "$*: exit $rc, want $want_rc"
  grep -qF -- "$want_text" "$tmp/err" || fail "$*: stderr lacks '$want_text': $(head -c 300 "$tmp/err")"
  [ ! -s "$tmp/out" ] || fail "$*: wrote to stdout: $(head -c 200 "$tmp/out")"
}

default_line=$'Ostriva 0.1.0 sunucu="https://ostriva.example" imza=4\n'

unset OSTRIVA_SUNUCU
check_out 0 "$default_line" "$exe" --bilgi
check_out 0 "$default_line" "$exe" -bilgi=true -konsol -sure=5
check_out 0 $'Ostriva 0.1.0 sunucu="https://opt.example" imza=4\n' \
  "$exe" --konsol --sunucu https://opt.example --bilgi
OSTRIVA_SUNUCU="https://env.example" check_out 0 $'Ostriva 0.1.0 sunucu="https://env.example" imza=4\n' \
  "$exe" --sunucu= --bilgi
OSTRIVA_SUNUCU="  " check_out 0 $'Ostriva 0.1.0 sunucu="  " imza=4\n' "$exe" --bilgi

check_err 2 "-sunucu metin" "$exe" --yok
check_err 2 "dosya taraması için en fazla saniye (varsayılan: 170)" "$exe" --sure abc
check_err 2 "-sunucu" "$exe" -sunucu
check_err 0 "(konsol) bitince Enter bekle (varsayılan: true)" "$exe" -h

# check_console STATUS INPUT TEXT -- command...: the console mode, answering
# INPUT on standard input; its standard output holds TEXT, without colour.
check_console() {
  local want_rc=$1 input=$2 want_text=$3
  shift 3
  printf '%s' "$input" | NO_COLOR=1 run "$@" >"$tmp/out" 2>"$tmp/err"
  local rc=${PIPESTATUS[1]}
  [ "$rc" = "$want_rc" ] || fail "$*: exit $rc, want $want_rc ($(head -c 300 "$tmp/err"))"
  grep -qF -- "$want_text" "$tmp/out" || fail "$*: stdout lacks '$want_text': $(head -c 600 "$tmp/out")"
  if grep -qF $'\x1b[' "$tmp/out"; then fail "$*: colour sequences despite NO_COLOR"; fi
}

check_console 0 $'hayır\n' "Tarama başlatılmadı. Hiçbir şey okunmadı ya da gönderilmedi." \
  "$exe" --konsol --bekle=false
check_console 0 "" "Tarama başlatılmadı." "$exe" --konsol
check_console 2 "" "Sunucu adresi kullanılamaz: " "$exe" --konsol --bekle=false \
  --sunucu http://oyun.example
OSTRIVA_SUNUCU="  " check_console 2 "" "Sunucu adresi kullanılamaz: " "$exe" --konsol

# Window mode without a window: exactly one line names the page, the page
# shows why the address cannot be used, and "kapat" from it ends the program
# with 2. The page is played by python's HTTP client.
page_call() {
  python3 - "$@" <<'PY'
import json, sys, urllib.request
url, action = sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else None
if action:
    req = urllib.request.Request(url + "api/eylem", data=json.dumps({"eylem": action}).encode(),
                                 headers={"Content-Type": "application/json", "X-Requested-With": "otv"})
else:
    req = urllib.request.Request(url + "api/durum")
print(urllib.request.urlopen(req, timeout=10).read().decode())
PY
}
# Files of its own: the job opens them only after it has started, so a
# file of an earlier check could still hold that check's lines here.
win_out="$tmp/pencere.out" win_err="$tmp/pencere.err"
run "$exe" --pencere-yok --sunucu http://oyun.example >"$win_out" 2>"$win_err" &
pid=$!
for _ in $(seq 300); do
  grep -q '^OTV-ARAYUZ .*/$' "$win_out" 2>/dev/null && break
  sleep 0.1
done
line=$(head -n 1 "$win_out" 2>/dev/null)
if [[ "$line" =~ ^OTV-ARAYUZ\ (http://127\.0\.0\.1:[0-9]+/t/[0-9a-f]{32}/)$ ]]; then
  url=${BASH_REMATCH[1]}
  st=$(page_call "$url")
  [[ "$st" == *'"asama":"son"'*'"baslik":"Sunucu adresi kullanılamaz"'* ]] ||
    fail "window mode with http://oyun.example: state $st"
  page_call "$url" kapat >/dev/null || fail "window mode: kapat was not taken"
else
  fail "window mode: first line '$line' ($(head -c 300 "$win_err" 2>/dev/null))"
  kill "$pid" 2>/dev/null
fi
wait "$pid"
rc=$?
[ "$rc" = 2 ] || fail "window mode with an unusable address: exit $rc, want 2"
[ "$(wc -l <"$win_out")" = 1 ] || fail "window mode wrote more than one line: $(head -c 300 "$win_out")"

# The slot is one contiguous run in the built program.
n=$(grep -aoF '@@OTV-URL@@' "$exe" | wc -l)
[ "$n" = 1 ] || fail "the address slot marker occurs $n times in $exe"

# A stamped copy reports the stamped address; nothing but the region changes.
copy="$tmp/Ostriva kopya.exe"
run "$stamp" "$exe" "$copy" "https://oyun.sunucu.example/tr" >/dev/null 2>"$tmp/err" ||
  fail "stamping failed: $(cat "$tmp/err")"
check_out 0 $'Ostriva 0.1.0 sunucu="https://oyun.sunucu.example/tr" imza=4\n' "$copy" --bilgi
changed=$(cmp -l "$exe" "$copy" | wc -l)
[ "$changed" -gt 0 ] && [ "$changed" -le 200 ] || fail "stamping changed $changed bytes"
[ "$(stat -c %s "$exe")" = "$(stat -c %s "$copy")" ] || fail "stamping changed the size"

# Refused addresses leave no file behind.
for bad in "http://oyun.example" "https://oyun.example/$(head -c 200 /dev/zero | tr '\0' a)"; do
  if run "$stamp" "$exe" "$tmp/red.exe" "$bad" >/dev/null 2>&1; then fail "stamp accepted $bad"; fi
  [ ! -e "$tmp/red.exe" ] || fail "stamp left a file for $bad"
done

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all command-line checks passed"
