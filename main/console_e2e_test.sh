#!/usr/bin/env bash
# The console mode end to end, natively, against the reference server on
# loopback, with the player's answers on standard input:
#   console_e2e_test.sh PROGRAM SERVER
# The elevation offer is declined by a stand-in pkexec on PATH, so the scan
# runs without rights, as it does for a player who says no.
set -uo pipefail
exe=$(realpath "$1")
server=$(realpath "$2")
tmp=$(mktemp -d)
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

mkdir -p "$tmp/bin" "$tmp/home"
printf '#!/bin/sh\nexit 126\n' >"$tmp/bin/pkexec"
chmod +x "$tmp/bin/pkexec"

server_pid=""
trap 'kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null; rm -rf "$tmp"' EXIT
# shellcheck source=../scripts/sunucu-start.sh
source "$(dirname "$0")/../scripts/sunucu-start.sh"
start_sunucu "$server" "$tmp" || { echo "FAIL: the server did not start" >&2; exit 1; }

# console INPUT args...: runs the console mode with INPUT on standard input.
console() {
  local input=$1
  shift
  # The local copy lands in the working folder: keep it in ours.
  printf '%s' "$input" | (cd "$tmp" && HOME="$tmp/home" PATH="$tmp/bin:$PATH" NO_COLOR=1 \
    "$exe" --konsol --bekle=false --sure 0 --en-az 0 "$@") >"$tmp/out" 2>"$tmp/err"
  rc=${PIPESTATUS[1]}
}

# Consent given, elevation declined, report sent: the code is shown and is
# the one written to the code file.
console $'EVET\nE\n' --sunucu "$base"
[ "$rc" = 0 ] || fail "consent given: exit $rc ($(head -c 300 "$tmp/err"))"
if [ "$(id -u)" != 0 ]; then
  grep -qF "Yönetici izni verilmedi. Tarama kısıtlı devam edecek" "$tmp/out" ||
    fail "no declined-elevation warning: $(head -c 800 "$tmp/out")"
elif grep -qF "Tarama için yönetici izni gerekir" "$tmp/out"; then
  fail "elevation offered to root"
fi
grep -qF "Rapor gönderiliyor..." "$tmp/out" || fail "not sent: $(tail -c 800 "$tmp/out")"
code=$(grep -o 'OTV-[A-Z2-9]\{4\}-[A-Z2-9]\{4\}' "$tmp/out" | head -1)
[ -n "$code" ] || fail "no code shown: $(tail -c 800 "$tmp/out")"
path=$(sed -n 's|^  Kod ayrıca şu dosyaya yazıldı: ||p' "$tmp/out")
if [ -n "$code" ]; then
  [ -n "$path" ] && grep -qF "$code" "$path" || fail "code file '$path' lacks $code"
fi

# Consent refused: nothing is read or sent, and the status is 0.
console $'hayır\n' --sunucu "$base"
[ "$rc" = 0 ] || fail "consent refused: exit $rc"
grep -qF "Tarama başlatılmadı. Hiçbir şey okunmadı ya da gönderilmedi." "$tmp/out" ||
  fail "consent refused: $(tail -c 400 "$tmp/out")"
if grep -qF "Rapor gönderiliyor" "$tmp/out"; then fail "sent after a refusal"; fi

# Player says no to sending: status 0 and a local copy named.
console $'EVET\nH\n' --sunucu "$base"
[ "$rc" = 0 ] || fail "not sent: exit $rc"
grep -qF "Rapor gönderilmedi. Kendi kopyan: " "$tmp/out" || fail "not sent: $(tail -c 400 "$tmp/out")"

# An address that is not loopback over plain http is refused before anything.
console "" --sunucu "http://oyun.example"
[ "$rc" = 2 ] || fail "refused address: exit $rc"
grep -qF "Sunucu adresi kullanılamaz: " "$tmp/out" || fail "refused address: $(cat "$tmp/out")"

# A server that has gone away: the submission fails and the status is 1.
kill "$server_pid"
wait "$server_pid" 2>/dev/null
console $'EVET\nE\n' --sunucu "$base"
[ "$rc" = 1 ] || fail "server gone: exit $rc"
grep -qF "Rapor gönderilemedi: " "$tmp/out" || fail "server gone: $(tail -c 600 "$tmp/out")"

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all console end-to-end checks passed"
