#!/usr/bin/env bash
# Measures the built-in signature list against real, clean file names and a
# set of cheat traces (make bench-precision).
#
#   scripts/bench-precision.sh BENCH_PRECISION_PROGRAM
#
# The clean corpus: every file path of the Debian archive, from the Contents
# index that apt-file makes the package tools fetch (`apt-file update` is run
# when no index is there yet), plus the file names of a booted Wine prefix
# (the one scripts/wine-run keeps as its template, booted if missing) as a
# sample of Windows. The traces: internal/sig/testdata/traces.txt. The last
# line is false_positives_weight50=<n> traces_missed=<m>.
set -euo pipefail
cd "$(dirname "$0")/.."

bench=${1:?usage: scripts/bench-precision.sh BENCH_PRECISION_PROGRAM}
traces=internal/sig/testdata/traces.txt

contents() {
  apt-get indextargets --format '$(FILENAME)' 'Created-By: Contents-deb' |
    while read -r f; do [ -f "$f" ] && echo "$f"; done
}
command -v apt-file >/dev/null || { echo "apt-file is missing: run scripts/setup.sh" >&2; exit 1; }
if [ -z "$(contents)" ]; then
  sudo=""
  [ "$(id -u)" = 0 ] || sudo="sudo"
  $sudo apt-file update >&2
fi
mapfile -t indexes < <(contents)
[ ${#indexes[@]} -gt 0 ] || { echo "no Contents index after apt-file update" >&2; exit 1; }

args=()
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The Wine prefix's files as Windows paths under C:\.
template=${OSTRIVA_WINE_TEMPLATE:-${TMPDIR:-/tmp}/ostriva-wine-template-$(id -u)}
if [ ! -f "$template/.ostriva-ready" ]; then
  scripts/wine-run cmd.exe /c exit 0 >/dev/null 2>&1 || true
fi
if [ -d "$template/drive_c" ]; then
  (cd "$template/drive_c" && find . -mindepth 1 -printf '%P\n') |
    sed -e 's|/|\\|g' -e 's|^|C:\\|' >"$tmp/wine.txt"
else
  echo "no booted Wine prefix at $template: the Windows sample is left out" >&2
  : >"$tmp/wine.txt"
fi

# The indexes are read as apt decompresses them, never stored unpacked.
for f in "${indexes[@]}"; do
  mkfifo "$tmp/$(basename "$f").fifo"
  /usr/lib/apt/apt-helper cat-file "$f" >"$tmp/$(basename "$f").fifo" &
  args+=(--contents "$tmp/$(basename "$f").fifo")
  echo "corpus: $f"
done
echo "corpus: Wine prefix $template ($(wc -l <"$tmp/wine.txt") paths)"
"$bench" "$traces" "${args[@]}" --paths "$tmp/wine.txt"
wait
