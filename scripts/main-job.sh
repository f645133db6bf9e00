#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds the programs and runs a whole
# scan as a player would: the reference game server on loopback, then
# Ostriva.exe under Wine in console mode, scanning this machine (as Wine
# shows it), sending the report to that server and showing the code.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
make dist

tmp=$(mktemp -d)
dist/ostriva-sunucu --port 0 --veritabani "$tmp/raporlar.db" >"$tmp/server.out" 2>"$tmp/server.err" &
server=$!
trap 'kill "$server" 2>/dev/null || true; rm -rf "$tmp"' EXIT
port=""
for _ in $(seq 100); do
  port=$(sed -n 's|^ostriva-sunucu dinliyor: http://127\.0\.0\.1:\([0-9]*\) .*|\1|p' "$tmp/server.out")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { cat "$tmp/server.err" >&2; exit 1; }
base="http://127.0.0.1:$port"

echo "== dist/Ostriva.exe --bilgi (under Wine)"
scripts/wine-run dist/Ostriva.exe --bilgi
echo "== dist/Ostriva.exe --konsol --sunucu $base (under Wine; answers: EVET to consent, E to send)"
printf 'EVET\nE\n' | scripts/wine-run dist/Ostriva.exe --konsol --bekle=false --sunucu "$base"
