#!/bin/sh
# Stands in for Chromium in the native tests of OpenAppWindow. Writes into
# the file named by OSTRIVA_FAKE_BROWSER_OUT the path it was started by and
# its arguments, one a line, then "var" or "yok" for whether its
# --user-data-dir folder existed when it started. It fills the profile a
# little, as a browser does, stays running until the file named by
# OSTRIVA_FAKE_BROWSER_GO appears (at most a minute), writes an empty
# "<out>.bitti" and exits.
PATH=/usr/bin:/bin
out=$OSTRIVA_FAKE_BROWSER_OUT
[ -n "$out" ] || exit 2
profile=
for a in "$@"; do
  case $a in --user-data-dir=*) profile=${a#--user-data-dir=} ;; esac
done
if [ -n "$profile" ] && [ -d "$profile" ]; then seen=var; else seen=yok; fi
[ $seen = var ] && mkdir -p "$profile/Default" && printf '{}' >"$profile/Default/Preferences"
{ printf '%s\n' "$0" "$@"; echo $seen; } >"$out.tmp" && mv "$out.tmp" "$out"
i=0
while [ -n "$OSTRIVA_FAKE_BROWSER_GO" ] && [ ! -e "$OSTRIVA_FAKE_BROWSER_GO" ] && [ $i -lt 1200 ]; do
  sleep 0.05
  i=$((i + 1))
done
: >"$out.bitti"
