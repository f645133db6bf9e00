#!/usr/bin/env bash
# The console mode end to end as a player runs it, against the reference
# server on loopback, with the player's answers on standard input:
#   console_e2e_test.sh PROGRAM SERVER [RUNNER]
# RUNNER is scripts/wine-run for the Windows build. Each case is judged by
# what the player sees (the output, the exit status, the files on the
# Desktop) and by what the staff see (the reports the server stored).
#
# Natively every run gets a home of its own with an empty Desktop, and a
# stand-in pkexec on PATH declines the elevation offer, so the scan runs
# without rights as it does for a player who says no. Under Wine every run
# gets a prefix of its own whose Desktop is made a real, empty folder (Wine
# links it to the host's home), and the prefix is kept until its files have
# been looked at; there the program counts as administrator and is offered
# no elevation.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exe=$(realpath "$1")
server=$(realpath "$2")
runner=""
[ -n "${3:-}" ] && runner=$(realpath "$3")
tmp=$(mktemp -d)
failures=0
fail() { echo "FAIL: $name: $*" >&2; failures=$((failures + 1)); }

# The address comes from the command line or the slot, never from the
# environment this test happens to run in.
unset OSTRIVA_SUNUCU
export NO_COLOR=1

mkdir -p "$tmp/bin"
printf '#!/bin/sh\nexit 126\n' >"$tmp/bin/pkexec"
chmod +x "$tmp/bin/pkexec"
if [ -n "$runner" ] || [ "$(id -u)" = 0 ]; then admin=true; else admin=false; fi

server_pid=""
prefixes=()
cleanup() {
  kill "$server_pid" 2>/dev/null
  wait "$server_pid" 2>/dev/null
  rm -rf "$tmp" "${prefixes[@]}"
}
trap cleanup EXIT
name="start"
# shellcheck source=../scripts/sunucu-start.sh
source "$here/../scripts/sunucu-start.sh"
start_sunucu "$server" "$tmp" || { echo "FAIL: the server did not start" >&2; exit 1; }

# Run before the program under Wine, inside the fresh prefix: the Desktop
# becomes a folder of the prefix instead of a link to the host's home.
own_desktop='for d in "$WINEPREFIX"/drive_c/users/*/Desktop; do
  if [ -L "$d" ]; then rm "$d" && mkdir "$d"; fi
done'

# console NAME INPUT PROGRAM ARGS...: runs PROGRAM in console mode, quickly
# (no file-scan time, no minimum screen time, no final pause), with INPUT on
# standard input. Sets rc, out (its standard output) and desktop (the
# Desktop folder it saw, on this machine).
n=0
console() {
  name=$1
  local input=$2 prog=$3
  shift 3
  n=$((n + 1))
  local run="$tmp/run$n" fast=(--konsol --bekle=false --sure 0 --en-az 0)
  mkdir -p "$run"
  out=$run/out
  if [ -n "$runner" ]; then
    printf '%s' "$input" | (cd "$run" && OSTRIVA_KEEP_PREFIX=1 OSTRIVA_WINE_SETUP="$own_desktop" \
      "$runner" "$prog" "${fast[@]}" "$@") >"$out" 2>"$run/err"
    rc=${PIPESTATUS[1]}
    prefix=$(sed -n 's/^wine prefix kept: //p' "$run/err")
    desktop=""
    if [ -n "$prefix" ]; then
      prefixes+=("$prefix")
      desktop=$(find "$prefix/drive_c/users" -mindepth 2 -maxdepth 2 -name Desktop \
        ! -path '*/Public/*')
    fi
  else
    mkdir -p "$run/home/Desktop"
    # Without a Desktop the files would land in the working folder: ours.
    printf '%s' "$input" | (cd "$run" && HOME="$run/home" PATH="$tmp/bin:$PATH" \
      "$prog" "${fast[@]}" "$@") >"$out" 2>"$run/err"
    rc=${PIPESTATUS[1]}
    desktop=$run/home/Desktop
  fi
  [ -d "$desktop" ] || fail "no single Desktop folder found ('$desktop')"
}

# on_host PATH: where a path the program printed is on this machine.
on_host() {
  if [ -n "$runner" ] && [[ $1 == [Cc]:\\* ]]; then
    local rest=${1:3}
    printf '%s/drive_c/%s\n' "$prefix" "${rest//\\//}"
  else
    printf '%s\n' "$1"
  fi
}

# after TEXT: what follows TEXT on the first output line that holds it (a
# question's answer follows its prompt on the same line).
after() {
  local line
  while IFS= read -r line; do
    line=${line%$'\r'}
    if [[ $line == *"$1"* ]]; then
      printf '%s\n' "${line#*"$1"}"
      return
    fi
  done <"$out"
}

# stored [CODE]: the number of reports the server holds; with CODE also the
# administrator flag of that code's report and the names of its step rows,
# one a line.
stored() {
  python3 - "$tmp/raporlar.db" "$@" <<'EOF'
import json, sqlite3, sys
db = sqlite3.connect(sys.argv[1])
print(db.execute("SELECT count(*) FROM raporlar").fetchone()[0])
if len(sys.argv) > 2:
    for (body,) in db.execute("SELECT rapor FROM raporlar WHERE kod = ?", (sys.argv[2],)):
        report = json.loads(body)
        print("yonetici=" + json.dumps(report["sistem"]["yonetici"]))
        for row in report["moduller"]:
            print(row["ad"])
EOF
}

# expect STATUS TEXT NEW-REPORTS FILE...: the run ended with STATUS, its
# output holds TEXT, the server received NEW-REPORTS reports, and the
# Desktop holds exactly the FILEs.
reports=0
expect() {
  local want_rc=$1 text=$2 new=$3
  shift 3
  [ "$rc" = "$want_rc" ] || fail "exit $rc, want $want_rc ($(head -c 300 "$tmp/run$n/err"))"
  grep -qF -- "$text" "$out" || fail "output lacks '$text': $(tail -c 800 "$out")"
  reports=$((reports + new))
  local now
  now=$(stored | head -1)
  [ "$now" = "$reports" ] || fail "the server holds $now reports, want $reports"
  local want have
  want=""
  [ $# = 0 ] || want=$(printf '%s\n' "$@" | sort | tr '\n' ' ')
  have=$(ls -A "$desktop" 2>/dev/null | sort | tr '\n' ' ')
  [ "$have" = "$want" ] || fail "Desktop holds '$have', want '$want'"
}

# local_copy TEXT: the output names the local copy after TEXT; it is the
# Desktop's report file, a report with its seven step rows.
local_copy() {
  local shown rows
  shown=$(after "$1")
  [ "$(on_host "$shown")" = "$desktop/Ostriva-rapor.json" ] ||
    fail "local copy shown as '$shown', not the Desktop's"
  rows=$(python3 -c 'import json, sys; print(len(json.load(open(sys.argv[1], encoding="utf-8"))["moduller"]))' \
    "$desktop/Ostriva-rapor.json" 2>&1)
  [ "$rows" = 7 ] || fail "local copy: $rows"
}

# Consent given, report sent: the code in the box is the one in the code
# file on the Desktop and the one under which the server stored the report,
# whose seven step rows are the steps the player saw.
console "sent" $'EVET\nE\n' "$exe" --sunucu "$base"
expect 0 "Rapor gönderiliyor..." 1 Ostriva-kod.txt
if [ "$admin" = true ]; then
  if grep -qF "Tarama için yönetici izni gerekir" "$out"; then fail "elevation offered"; fi
else
  grep -qF "Yönetici izni verilmedi. Tarama kısıtlı devam edecek" "$out" ||
    fail "no declined-elevation warning: $(head -c 800 "$out")"
fi
codes=$(grep -o 'OTV-[A-Z2-9]\{4\}-[A-Z2-9]\{4\}' "$out" | sort -u)
code=$(head -1 <<<"$codes")
if [ -z "$code" ] || [ "$code" != "$codes" ]; then
  fail "want one code shown, got '$codes': $(tail -c 800 "$out")"
else
  shown=$(after "  Kod ayrıca şu dosyaya yazıldı: ")
  [ "$(on_host "$shown")" = "$desktop/Ostriva-kod.txt" ] || fail "code file shown as '$shown'"
  printf '%s\r\n' "$code" | cmp -s - "$desktop/Ostriva-kod.txt" ||
    fail "code file: $(od -c "$desktop/Ostriva-kod.txt" | head -3)"
  mapfile -t row <<<"$(stored "$code")"
  [ "${row[1]:-}" = "yonetici=$admin" ] || fail "stored report for $code: '${row[1]:-none}'"
  [ "${#row[@]}" = 9 ] || fail "stored report for $code has $((${#row[@]} - 2)) step rows"
  for step in "${row[@]:2}"; do
    grep -qF -- "$step" "$out" || fail "stored step row '$step' not shown to the player"
  done
fi

console "consent refused" $'hayır\n' "$exe" --sunucu "$base"
expect 0 "Tarama başlatılmadı. Hiçbir şey okunmadı ya da gönderilmedi." 0
if grep -qF "İmza listesi" "$out"; then fail "the signature list was fetched"; fi

# No address at all: a copy whose slot is blank, and no option.
name="slot-blank"
blank="$tmp/blank/$(basename "$exe")"
mkdir "$tmp/blank"
"$here/../scripts/slot-blank" "$exe" "$blank" || fail "failed on $exe"
changed=$(cmp -l "$exe" "$blank" | wc -l)
[ "$changed" -gt 0 ] && [ "$changed" -le 200 ] || fail "changed $changed bytes"
# Refused without a file written: no marker, two, and two that overlap.
pad=$(printf '%0200d' 0)
for bad in "$pad" "@@OTV-URL@@$pad@@OTV-URL@@$pad" "@@OTV-URL@@OTV-URL@@$pad"; do
  printf '%s' "$bad" >"$tmp/bad"
  if "$here/../scripts/slot-blank" "$tmp/bad" "$tmp/bad.out" 2>/dev/null; then
    fail "accepted ${bad:0:30}..."
  fi
  [ ! -e "$tmp/bad.out" ] || fail "wrote a file for ${bad:0:30}..."
done
console "no address" "" "$blank"
expect 2 "Bu uygulamanın hangi sunucuya bağlanacağı belli değil." 0

console "refused address" "" "$exe" --sunucu "http://ornek.example"
expect 2 "Sunucu adresi kullanılamaz: sunucu adresi https:// ile başlamalı" 0

console "not sent" $'EVET\nH\n' "$exe" --sunucu "$base"
expect 0 "Yetkili taramayı tamamlamanı isteyebilir." 0 Ostriva-rapor.json
local_copy "Rapor gönderilmedi. Kendi kopyan: "

# A server that has gone away: the submission fails, the report is kept on
# the Desktop and the status is 1.
kill "$server_pid"
wait "$server_pid" 2>/dev/null
console "server gone" $'EVET\nE\n' "$exe" --sunucu "$base"
expect 1 "Rapor gönderilemedi: " 0 Ostriva-rapor.json
local_copy "Rapor bilgisayarına kaydedildi: "

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all console end-to-end checks passed"
