#!/usr/bin/env bash
# Prepares a fresh Wine prefix (WINEPREFIX) for winsys_system_test: imports
# winsys.reg and fills a Prefetch folder under the Windows folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

# regedit reads a file without a byte-order mark in the ANSI code page; the
# fixture holds non-ASCII names, so it goes in as UTF-16.
{ printf '\xff\xfe'; iconv -f UTF-8 -t UTF-16LE "$here/winsys.reg"; } \
  >"$WINEPREFIX/drive_c/ostriva-fixture.reg"
wine regedit /S 'C:\ostriva-fixture.reg'
wineserver -w

# drive_c is hard-linked to the shared template: add files, never change any.
prefetch=$WINEPREFIX/drive_c/windows/Prefetch
mkdir -p "$prefetch"
for name in NOTEPAD.EXE-1A2B3C4D.pf OSTRIVA-LOADER.EXE-00FF00FF.PF -NOHASH.pf NOHYPHEN.pf \
  TOOL-1.txt; do
  : >"$prefetch/$name"
done
mkdir -p "$prefetch/SUBDIR.EXE-12345678.pf"
# Windows rewrites a .pf file whenever it starts the program: its last write
# is the last run (2024-03-01T12:34:56Z).
touch -d @1709296496 "$prefetch/NOTEPAD.EXE-1A2B3C4D.pf"
