#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each over its corpus.
#
#   fuzz/run.sh [seconds] [target...]
#
# seconds: how long each target runs (default 60). 0 only replays the
# corpora once, as CI does. targets: names without the fuzz_ prefix (default
# all). New inputs go to build/fuzz/corpus-<target> while a target runs;
# afterwards the ones that add coverage are merged into fuzz/corpus/<target>,
# which is kept in the repository. Crashes are written to build/fuzz/crash-*;
# the script fails when a target fails.
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(parse match gui embed)
build=${OSTRIVA_FUZZ_BUILD:-build/fuzz}
jobs=${JOBS:-2}

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DOSTRIVA_FUZZ=ON -DOSTRIVA_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target "${targets[@]/#/fuzz_}"

for t in "${targets[@]}"; do
  bin=$build/fuzz/fuzz_$t
  seeds=fuzz/corpus/$t
  if [ "$secs" = 0 ]; then
    echo "== fuzz_$t: replaying $seeds"
    "$bin" -runs=0 "$seeds"
  else
    work=$build/corpus-$t
    mkdir -p "$work"
    echo "== fuzz_$t: ${secs}s over $seeds"
    "$bin" -max_total_time="$secs" -dict="fuzz/$t.dict" -artifact_prefix="$build/" \
      -print_final_stats=1 "$work" "$seeds"
    echo "== fuzz_$t: merging new coverage into $seeds"
    "$bin" -merge=1 "$seeds" "$work" 2>&1 | tail -n 1
  fi
done
echo "fuzz: all targets passed"
