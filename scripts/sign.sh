#!/usr/bin/env bash
# Signs a Windows program with Authenticode (SHA-256) through osslsigncode.
# `make sign` runs it on dist/Ostriva.exe.
#
#   scripts/sign.sh FILE
#
# Environment (make variables of the same names):
#   SIGN_CERT      the code-signing certificate, PEM or DER, with its chain
#   SIGN_KEY       its private key, PEM or DER
#   SIGN_PASSFILE  optional: a file holding the key's password
#   SIGN_TS        optional: an RFC 3161 timestamp server's address; without
#                  one the signature is valid only while the certificate is
#   SIGN_NAME      optional: the description shown by Windows (default Ostriva)
#
# A signature already on the file is replaced. The file is replaced only
# when signing succeeded.
set -euo pipefail
file=${1:?usage: scripts/sign.sh FILE}
: "${SIGN_CERT:?set SIGN_CERT to the code-signing certificate (PEM or DER)}"
: "${SIGN_KEY:?set SIGN_KEY to the private key of the certificate}"
[ -f "$file" ] || { echo "sign: $file not found (make dist first)" >&2; exit 1; }
command -v osslsigncode >/dev/null || { echo "sign: osslsigncode missing (scripts/setup.sh installs it)" >&2; exit 1; }

tmp=$(mktemp -d "${TMPDIR:-/tmp}/ostriva-sign.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
in=$file
# osslsigncode refuses to sign over an existing signature; start from the
# unsigned program (a signed copy's address tag goes with its signature).
if osslsigncode extract-signature -in "$file" -out "$tmp/old.der" >/dev/null 2>&1; then
  osslsigncode remove-signature -in "$file" -out "$tmp/unsigned.exe" >/dev/null
  in=$tmp/unsigned.exe
fi

args=(sign -h sha256 -n "${SIGN_NAME:-Ostriva}" -certs "$SIGN_CERT" -key "$SIGN_KEY")
[ -z "${SIGN_PASSFILE:-}" ] || args+=(-readpass "$SIGN_PASSFILE")
[ -z "${SIGN_TS:-}" ] || args+=(-ts "$SIGN_TS")
osslsigncode "${args[@]}" -in "$in" -out "$tmp/signed.exe" >"$tmp/log" 2>&1 ||
  { cat "$tmp/log" >&2; echo "sign: signing $file failed" >&2; exit 1; }
chmod --reference="$file" "$tmp/signed.exe"
mv -f "$tmp/signed.exe" "$file"
stamp=""
[ -z "${SIGN_TS:-}" ] || stamp=", timestamp from $SIGN_TS"
echo "sign: $file signed: Authenticode, SHA-256$stamp"
