#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds everything and runs every test:
# the native build under AddressSanitizer and UBSan, the Windows build under
# Wine, and a replay of the fuzzers' corpora. Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
make test
make fuzz-smoke
