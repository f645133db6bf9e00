#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds the programs and runs whole
# scans as a player would: the reference game server on loopback, then
# Ostriva.exe under Wine in console mode and in window mode, each scanning
# this machine (as Wine shows it), sending the report to that server and
# showing the code.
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

# The window mode, the one players get by default. With a screen, the page
# opens in this machine's Chromium as an application window and the scan
# waits for the person at it; without one, a headless Chromium plays the
# player through the same page.
echo "== dist/Ostriva.exe --pencere-yok --sunucu $base (window mode under Wine)"
scripts/wine-run dist/Ostriva.exe --pencere-yok --sunucu "$base" >"$tmp/pencere.out" &
window_pid=$!
page=""
for _ in $(seq 300); do
  page=$(sed -n 's/^OTV-ARAYUZ \(http:.*\)$/\1/p' "$tmp/pencere.out")
  [ -n "$page" ] && break
  sleep 0.1
done
if [ -z "$page" ]; then
  echo "the window mode named no page" >&2
  kill "$window_pid" 2>/dev/null || true
  exit 1
fi
echo "page: $page"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  profile="$tmp/chromium-profile"
  # Chromium refuses to run as root with its sandbox on.
  sandbox=()
  [ "$(id -u)" = 0 ] && sandbox=(--no-sandbox)
  chromium "${sandbox[@]}" --app="$page" --user-data-dir="$profile" --window-size=920,800 \
    --no-first-run --no-default-browser-check --disable-extensions >/dev/null 2>&1 &
  echo "The page is open in Chromium: tick consent, start, and press Kapat at the end."
else
  node scripts/window-walk.js "$page"
fi
rc=0
wait "$window_pid" || rc=$?
echo "== window mode ended with status $rc"
exit "$rc"
