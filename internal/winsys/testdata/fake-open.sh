#!/bin/sh
# Stands in for the desktop's web-address handler in the tests of
# OpenAppWindow (Wine's winebrowser runs it, or it is xdg-open on the search
# path natively): writes its arguments, one a line, into the file named by
# OSTRIVA_FAKE_OPEN_OUT, through a temporary name so no one reads half.
PATH=/usr/bin:/bin
[ -n "$OSTRIVA_FAKE_OPEN_OUT" ] || exit 2
printf '%s\n' "$@" >"$OSTRIVA_FAKE_OPEN_OUT.tmp" && mv "$OSTRIVA_FAKE_OPEN_OUT.tmp" "$OSTRIVA_FAKE_OPEN_OUT"
