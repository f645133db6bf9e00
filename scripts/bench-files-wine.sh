#!/usr/bin/env bash
# Runs the Windows build's file-scan benchmark under Wine over the tree of
# scripts/bench-files.sh (build it first with make bench-files).
#
#   scripts/bench-files-wine.sh BENCH_FILES_EXE
#
# Wine sees the tree as a folder of Z:, the Unix root; listings go through
# FindFirstFileExW as on Windows, so the figures are Wine's file system
# layer and the scan together. Prints one warm run, a run cut by a deadline,
# and the same line as the native program (peak working set as Windows
# reports it).
set -euo pipefail
cd "$(dirname "$0")/.."

exe=${1:?usage: scripts/bench-files-wine.sh BENCH_FILES_EXE}
tree=${OSTRIVA_BENCH_TREE:-build/bench-files-tree}
[ -f "$tree/.complete" ] || { echo "no tree at $tree: run make bench-files first" >&2; exit 1; }
win_tree="Z:$(realpath "$tree" | tr / '\\')"

# The first run warms Wine's own caches; the second is the one reported.
scripts/wine-run "$exe" "$win_tree" >/dev/null
echo "wine scan: $(scripts/wine-run "$exe" "$win_tree" | tr -d '\r')"
echo "wine cut at 1000 ms: $(scripts/wine-run "$exe" --deadline-ms 1000 "$win_tree" | tr -d '\r')"
