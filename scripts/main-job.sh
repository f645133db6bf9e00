#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds the Windows program and runs it
# under Wine as a user would: for now its version line, which shows the
# server address and the built-in signature list it carries.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
make dist
echo "== dist/Ostriva.exe --bilgi (under Wine)"
scripts/wine-run dist/Ostriva.exe --bilgi
