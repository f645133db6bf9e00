#!/usr/bin/env bash
# The libraries named in the program's import table are all known libraries:
# Windows maps those from its own folder whatever lies beside the program,
# while any other named library would be looked for in the program's folder
# (the player's Downloads) first.
#   imports_test.sh OBJDUMP PROGRAM.exe
set -uo pipefail
objdump=$1
exe=$2
# The known libraries common to the KnownDLLs key of Windows 10 and 11
# (HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\KnownDLLs), and
# ntdll, which the system maps into every process before anything else.
known=" advapi32 clbcatq combase comdlg32 coml2 difxapi gdi32 gdiplus imagehlp imm32 kernel32
  msctf msvcrt normaliz nsi ntdll ole32 oleaut32 psapi rpcrt4 sechost setupapi shell32 shlwapi
  user32 wldap32 ws2_32 "
known=$(tr -s ' \n' ' ' <<<"$known")
names=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr -d '\r')
if [ -z "$names" ]; then
  echo "FAIL: no import table read from $exe" >&2
  exit 1
fi
failures=0
while IFS= read -r dll; do
  base=$(tr '[:upper:]' '[:lower:]' <<<"${dll%.[dD][lL][lL]}")
  if [[ $known != *" $base "* ]]; then
    echo "FAIL: $exe imports $dll, which Windows would look for beside the program first" >&2
    failures=$((failures + 1))
  fi
done <<<"$names"
[ "$failures" = 0 ] || exit 1
echo "imports only known libraries: $(tr '\n' ' ' <<<"$names")"
