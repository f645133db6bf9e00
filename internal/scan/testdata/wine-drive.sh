#!/usr/bin/env bash
# Gives a fresh Wine prefix (WINEPREFIX) an empty drive T: for the file scan
# tests: a folder of the prefix itself, so that it goes away with it.
set -euo pipefail
mkdir -p "$WINEPREFIX/ostriva-drive-t"
ln -sfn ../ostriva-drive-t "$WINEPREFIX/dosdevices/t:"
