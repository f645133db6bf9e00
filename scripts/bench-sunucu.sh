#!/usr/bin/env bash
# The server under load and under attack, on loopback only, bounded in
# count and time (about two minutes in all); not part of CI:
#   scripts/bench-sunucu.sh path/to/ostriva-sunucu
#
# 1. ab: concurrent submissions; every one must be stored under its own
#    code. Prints submissions per second.
# 2. ab: report lookups in the console with a staff session. Prints lookups
#    per second (each also writes the staff log row it owes).
# 3. slowhttptest: slow headers (slowloris) and slow bodies from 127.0.0.1
#    while another client (127.0.0.2; all of 127/8 is this machine) sends a
#    normal submission and opens a console page; both must succeed.
set -euo pipefail
server=$(realpath "$1")
N=${BENCH_N:-5000}
# Below the per-client cap of 16: ab is one client.
C=${BENCH_C:-12}
ATTACK_CONNS=${BENCH_ATTACK_CONNS:-1000}
ATTACK_SECONDS=${BENCH_ATTACK_SECONDS:-30}
for tool in ab slowhttptest curl python3; do
  command -v "$tool" >/dev/null || { echo "bench-sunucu: $tool is missing (scripts/setup.sh)" >&2; exit 1; }
done
tmp=$(mktemp -d)
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

db=$tmp/r.db
echo "bench-parolasi-123" | "$server" yetkili ekle bench --veritabani "$db" >/dev/null
"$server" --port 0 --veritabani "$db" >"$tmp/out" 2>/dev/null &
pid=$!
for _ in $(seq 100); do
  port=$(sed -n 's|^ostriva-sunucu dinliyor: http://127\.0\.0\.1:\([0-9]*\) .*|\1|p' "$tmp/out")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "bench-sunucu: the server did not start" >&2; exit 1; }
base=http://127.0.0.1:$port

# A report as the program sends it, with a few findings.
python3 - >"$tmp/report.json" <<'EOF'
import json
print(json.dumps({
    "surum": "0.1.0", "imza_surumu": 3, "baslangic": "2024-05-17T09:03:07Z", "sure_sn": 40,
    "tamamlandi": True,
    "sistem": {"os": "Windows 11 Pro", "yonetici": True, "makine": "3f9a0c1d2e4b5a69", "dil": "tr-TR"},
    "istatistik": {"dosya_taranan": 523411, "hash_alinan": 12, "suruculer": 310, "calistirilan": 880,
                   "programlar": 140, "islemler": 190},
    "fivem": {"bulundu": True, "yol": "%USERPROFILE%\\AppData\\Local\\FiveM"},
    "moduller": [{"ad": n, "durum": "tamam", "sure_sn": 1} for n in
                 ["Çalışan işlemler", "Yüklü programlar", "Çalıştırma geçmişi",
                  "Sürücüler ve hizmetler", "Defender dışlamaları", "FiveM ve GTA V klasörleri",
                  "Disklerdeki dosyalar"]],
    "bulgular": [{"imza": "hile-eulen", "kaynak": "dosya",
                  "deger": "%USERPROFILE%\\Downloads\\eulen-" + str(i) + ".exe"} for i in range(20)],
}, ensure_ascii=False, separators=(",", ":")), end="")
EOF

ab_figure() { sed -n "s/^$1: *\([0-9.]*\).*/\1/p" "$2"; }

echo "== submissions: ab -k -n $N -c $C -p report.json ($(stat -c %s "$tmp/report.json") bytes)"
ab -q -k -n "$N" -c "$C" -p "$tmp/report.json" -T application/json "$base/api/rapor/gonder" >"$tmp/ab1"
stored=$(python3 -c 'import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); print(c.execute("SELECT count(*), count(DISTINCT kod) FROM raporlar").fetchone())' "$db")
echo "complete=$(ab_figure 'Complete requests' "$tmp/ab1") failed=$(ab_figure 'Failed requests' "$tmp/ab1") non2xx=$(ab_figure 'Non-2xx responses' "$tmp/ab1" || true) stored(rows, distinct codes)=$stored"
[ "$stored" = "($N, $N)" ] || { echo "bench-sunucu: FAIL: not every submission stored under its own code" >&2; exit 1; }
echo "submissions_per_s=$(ab_figure 'Requests per second' "$tmp/ab1")"

# A staff session for the console.
curl -s -c "$tmp/jar" "$base/yonetim/giris" >/dev/null
token=$(awk '$6 == "otv_giris" {print $7}' "$tmp/jar")
curl -s -b "$tmp/jar" -c "$tmp/jar" -o /dev/null \
  --data-urlencode "csrf=$token" --data-urlencode "ad=bench" \
  --data-urlencode "parola=bench-parolasi-123" "$base/yonetim/giris"
session=$(awk '$6 == "otv_oturum" {print $7}' "$tmp/jar")
[ -n "$session" ] || { echo "bench-sunucu: FAIL: no staff session" >&2; exit 1; }
code=$(python3 -c 'import sqlite3,sys; print(sqlite3.connect(sys.argv[1]).execute("SELECT kod FROM raporlar LIMIT 1 OFFSET 100").fetchone()[0])' "$db")

echo "== report lookups: ab -k -n $N -c $C /yonetim/kod?kod=... over $N stored reports"
ab -q -k -n "$N" -c "$C" -C "otv_oturum=$session" "$base/yonetim/kod?kod=$code" >"$tmp/ab2"
echo "complete=$(ab_figure 'Complete requests' "$tmp/ab2") failed=$(ab_figure 'Failed requests' "$tmp/ab2") non2xx=$(ab_figure 'Non-2xx responses' "$tmp/ab2" || true)"
echo "lookups_per_s=$(ab_figure 'Requests per second' "$tmp/ab2")"

# normal WHAT: one submission and one console page from another client
# while the attack runs; prints their statuses and times.
normal() {
  local sub page
  sub=$(curl -s --interface 127.0.0.2 -m 10 -o /dev/null -w '%{http_code} %{time_total}s' \
    -H 'Content-Type: application/json' --data-binary @"$tmp/report.json" "$base/api/rapor/gonder")
  page=$(curl -s --interface 127.0.0.2 -m 10 -o /dev/null -w '%{http_code} %{time_total}s' \
    -b "otv_oturum=$session" "$base/yonetim/raporlar")
  echo "during $1: submission $sub, console page $page"
  [[ $sub == 201* && $page == 200* ]] || { echo "bench-sunucu: FAIL: service denied during $1" >&2; exit 1; }
}

attack() {
  local what=$1
  shift
  echo "== $what: slowhttptest $* -c $ATTACK_CONNS -l $ATTACK_SECONDS"
  slowhttptest "$@" -c "$ATTACK_CONNS" -r 500 -i 5 -l "$ATTACK_SECONDS" -x 20 -p 3 \
    >"$tmp/slow.out" 2>&1 &
  local spid=$!
  sleep 8
  normal "$what"
  sleep 8
  normal "$what"
  wait "$spid" || true
  # slowhttptest's last status block: how many connections it held at the end.
  # ("service available: NO" is the attacker's own view: its address is at
  # its cap, while the other client above was served.)
  sed 's/\x1b\[[0-9;]*m//g' "$tmp/slow.out" |
    grep -E 'closed:|pending:|connected:|error:|service available:' | tail -5 | tr -s ' ' |
    tr '\n' ';'
  echo
}
attack "slow headers" -H -u "$base/api/imza" -t GET
attack "slow bodies" -B -u "$base/api/rapor/gonder" -t POST -s 8192
echo "bench-sunucu: done"
