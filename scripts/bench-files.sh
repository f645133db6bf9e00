#!/usr/bin/env bash
# Times the file scan over a synthetic drive against the bare listings of
# find and fd over the same tree (make bench-files).
#
#   scripts/bench-files.sh BENCH_FILES_PROGRAM
#
# The tree (OSTRIVA_BENCH_TREE, default build/bench-files-tree, with
# OSTRIVA_BENCH_FILES files, default 520000) is built on first use and
# reused. After one warming pass of each tool, each is run RUNS times
# (default 3) and its fastest run is reported: seconds, files per second
# (the tree's files over the run's seconds), processor time (user and
# system, which other work on the machine disturbs less than the wall
# clock) and peak resident memory. One
# more scan with a deadline in the middle of the walk shows how soon after
# its deadline the scan returns. The last line is
# scan_ratio_vs_find=<scan seconds / find seconds>.
set -euo pipefail
cd "$(dirname "$0")/.."

bench=${1:?usage: scripts/bench-files.sh BENCH_FILES_PROGRAM}
tree=${OSTRIVA_BENCH_TREE:-build/bench-files-tree}
count=${OSTRIVA_BENCH_FILES:-520000}
runs=${RUNS:-3}
fd=$(command -v fdfind || command -v fd || true)
[ -n "$fd" ] || { echo "fd is missing: run scripts/setup.sh (package fd-find)" >&2; exit 1; }

if [ ! -f "$tree/.complete" ]; then
  rm -rf "$tree"
  python3 scripts/bench-files-tree.py "$tree" "$count"
fi
files=$(find "$tree" -type f | wc -l)
dirs=$(find "$tree" -type d | wc -l)
echo "tree: $tree, $files files in $dirs folders"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# run NAME CMD...: the fastest of $runs runs of CMD, its output discarded.
# Sets secs and kib.
run() {
  local name=$1 best="" bestkib=0 bestcpu=0
  shift
  for _ in $(seq "$runs"); do
    local t0 t1 s
    t0=$(date +%s%N)
    /usr/bin/time -f '%M %U %S' -o "$tmp/mem" "$@" >"$tmp/out"
    t1=$(date +%s%N)
    s=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
    if [ -z "$best" ] || awk -v s="$s" -v b="$best" 'BEGIN { exit !(s < b) }'; then
      best=$s
      bestkib=$(tail -n 1 "$tmp/mem" | cut -d' ' -f1)
      bestcpu=$(tail -n 1 "$tmp/mem" | awk '{ printf "%.2f", $2 + $3 }')
      cp "$tmp/out" "$tmp/$name.out"
    fi
  done
  secs=$best
  kib=$bestkib
  awk -v n="$name" -v s="$secs" -v f="$files" -v k="$kib" -v c="$bestcpu" \
    'BEGIN { printf "%-6s %8.3f s  %10.0f files/s  cpu %5.2f s  peak %6.1f MiB\n", n, s, f / s, c, k / 1024 }'
}

# Warm the page and dentry caches, and each tool's own code.
find "$tree" -printf '%f\n' >/dev/null
"$fd" -u . "$tree" >/dev/null
"$bench" "$tree" >/dev/null

run find find "$tree" -printf '%f\n'
find_secs=$secs
run fd "$fd" -u . "$tree"
run scan "$bench" "$tree"
scan_secs=$secs
echo "scan:  $(cat "$tmp/scan.out")"
echo "find:  $(wc -l <"$tmp/find.out") names listed; fd: $(wc -l <"$tmp/fd.out") paths listed"

# A deadline at a third of the scan's time: the scan must return right after.
cut_ms=$(awk -v s="$scan_secs" 'BEGIN { printf "%d", s * 1000 / 3 }')
echo "cut at ${cut_ms} ms: $("$bench" --deadline-ms "$cut_ms" "$tree")"

awk -v s="$scan_secs" -v f="$find_secs" 'BEGIN { printf "scan_ratio_vs_find=%.3f\n", s / f }'
