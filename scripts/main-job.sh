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
server_pid=""
trap 'kill "$server_pid" 2>/dev/null || true; rm -rf "$tmp"' EXIT
source scripts/sunucu-start.sh
start_sunucu dist/ostriva-sunucu "$tmp"

echo "== dist/Ostriva.exe --bilgi (under Wine)"
scripts/wine-run dist/Ostriva.exe --bilgi
echo "== dist/Ostriva.exe --konsol --sunucu $base (under Wine; answers: EVET to consent, E to send)"
printf 'EVET\nE\n' | scripts/wine-run dist/Ostriva.exe --konsol --bekle=false --sunucu "$base"
