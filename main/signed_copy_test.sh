#!/usr/bin/env bash
# A code-signed copy that staff stamp with their server's address:
#   signed_copy_test.sh OSTRIVA.EXE OSTRIVA-STAMP.EXE WINE-RUNNER SOURCE-DIR TRUST-CHECK.EXE
# `make sign` signs a copy with a certificate made here for the test; the
# Windows stamping tool (under Wine) writes the address outside the signed
# bytes; osslsigncode and WinVerifyTrust (Wine's, through TRUST-CHECK.EXE)
# check the signature, and the program, under Wine, reads the address back
# from its own file.
set -uo pipefail
exe=$1
stamp=$2
runner=$3
root=$4
trust=$5
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# bilgi FILE WANT-ADDRESS [options...]: --bilgi names WANT-ADDRESS.
bilgi() {
  local file=$1 want=$2
  shift 2
  local out
  out=$("$runner" "$file" --bilgi "$@" 2>"$tmp/err")
  local rc=$?
  [ "$rc" = 0 ] || fail "$(basename "$file") --bilgi $*: exit $rc ($(head -c 300 "$tmp/err"))"
  # The list version is the built-in list's own business; the address is ours.
  [ "${out% imza=*}" = "Ostriva 0.1.0 sunucu=\"$want\"" ] || fail "$(basename "$file") --bilgi $*: '$out', want $want"
}
verifies() { osslsigncode verify -CAfile "$tmp/cert.pem" -in "$1" >"$tmp/verify" 2>&1; }
# patch FILE OLD NEW: replaces the one occurrence of OLD by NEW (same length).
patch() {
  python3 - "$@" <<'PY'
import sys
path, old, new = sys.argv[1], sys.argv[2].encode(), sys.argv[3].encode()
b = open(path, "rb").read()
assert len(old) == len(new) and b.count(old) == 1, (old, b.count(old))
open(path, "wb").write(b.replace(old, new))
PY
}

# A throw-away code-signing certificate.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Ostriva Deneme" \
  -addext extendedKeyUsage=codeSigning -keyout "$tmp/key.pem" -out "$tmp/cert.pem" 2>"$tmp/err" ||
  { cat "$tmp/err" >&2; exit 1; }

cp "$exe" "$tmp/signed.exe"
make -s -C "$root" sign SIGN_FILE="$tmp/signed.exe" SIGN_CERT="$tmp/cert.pem" SIGN_KEY="$tmp/key.pem" \
  >"$tmp/sign.log" 2>&1 || fail "make sign: $(cat "$tmp/sign.log")"
verifies "$tmp/signed.exe" || fail "the signed copy does not verify: $(tail -5 "$tmp/verify")"
bilgi "$tmp/signed.exe" "https://ostriva.example"

# Stamped: the signature stays valid, the program reports the address.
address="https://imzali.sunucu.example/tr"
"$runner" "$stamp" "$tmp/signed.exe" "$tmp/stamped.exe" "$address" >/dev/null 2>"$tmp/err" ||
  fail "stamping the signed copy: $(cat "$tmp/err")"
if verifies "$tmp/stamped.exe"; then
  # osslsigncode names both checksums only when they differ.
  if grep -qi 'invalid PE checksum' "$tmp/verify"; then
    fail "the stamped copy's PE checksum: $(grep -i 'PE checksum' "$tmp/verify")"
  fi
else
  fail "the stamped signed copy does not verify: $(tail -5 "$tmp/verify")"
fi
bilgi "$tmp/stamped.exe" "$address"
# The environment still comes first.
OSTRIVA_SUNUCU=https://ortam.example bilgi "$tmp/stamped.exe" "https://ortam.example"
# The table as Windows' strict check wants it: one entry, its length equal
# to the directory's size, 8-byte aligned, ending the file.
python3 - "$tmp/signed.exe" "$tmp/stamped.exe" <<'PY' || fail "certificate table layout"
import struct, sys
def layout(path):
    b = open(path, "rb").read()
    pe = struct.unpack_from("<I", b, 0x3C)[0]
    opt = pe + 24
    off, size = struct.unpack_from("<II", b, opt + 112 + 32)
    length, rev, kind = struct.unpack_from("<IHH", b, off)
    assert (rev, kind) == (0x200, 2) and length == size and size % 8 == 0 and off + size == len(b), \
        (path, off, size, length, len(b))
    return b, off, opt + 64, opt + 112 + 32
a, aoff, chk, entry = layout(sys.argv[1])
b, boff, _, _ = layout(sys.argv[2])
assert aoff == boff
diff = [i for i in range(aoff) if a[i] != b[i]]
assert all(chk <= i < chk + 4 or entry + 4 <= i < entry + 8 for i in diff), diff
PY

# Stamped again: the new address replaces the old one.
"$runner" "$stamp" "$tmp/stamped.exe" "$tmp/again.exe" "https://yeni.example" >/dev/null 2>"$tmp/err" ||
  fail "stamping a stamped signed copy: $(cat "$tmp/err")"
verifies "$tmp/again.exe" || fail "the re-stamped copy does not verify: $(tail -5 "$tmp/verify")"
n=$(grep -aoF '@@OTV-ADRES@@https://' "$tmp/again.exe" | wc -l)
[ "$n" = 1 ] || fail "the re-stamped copy carries $n address tags"
bilgi "$tmp/again.exe" "https://yeni.example"

# A signed byte changed (here the slot, as stamping a signed copy used to do):
# the signature no longer verifies.
cp "$tmp/stamped.exe" "$tmp/changed.exe"
patch "$tmp/changed.exe" "https://ostriva.example#" "https://ostrivX.example#"
if verifies "$tmp/changed.exe"; then fail "a copy with a changed signed byte still verifies"; fi

# An address in the signed area that the slot would not take is ignored.
cp "$tmp/stamped.exe" "$tmp/bad.exe"
patch "$tmp/bad.exe" "@@OTV-ADRES@@https://imzali.sunucu" "@@OTV-ADRES@@https://imzali sunucu"
verifies "$tmp/bad.exe" || fail "the tag is not outside the signature: $(tail -5 "$tmp/verify")"
bilgi "$tmp/bad.exe" "https://ostriva.example"

# Windows' own verdict (WinVerifyTrust, as Wine implements it): the stamped
# copies get the verdict of the copy as signed, whatever the certificate's
# standing there; a changed signed byte gets TRUST_E_BAD_DIGEST.
winpath() { printf 'Z:%s' "${1//\//\\}"; }
mapfile -t verdicts < <("$runner" "$trust" "$(winpath "$tmp/signed.exe")" "$(winpath "$tmp/stamped.exe")" \
  "$(winpath "$tmp/again.exe")" "$(winpath "$tmp/bad.exe")" "$(winpath "$tmp/changed.exe")" 2>"$tmp/err" | tr -d '\r')
if [ "${#verdicts[@]}" != 5 ]; then
  fail "WinVerifyTrust: ${verdicts[*]:-nothing} ($(head -c 300 "$tmp/err"))"
else
  for i in 1 2 3; do
    [ "${verdicts[$i]}" = "${verdicts[0]}" ] ||
      fail "WinVerifyTrust: stamped copy $i ${verdicts[$i]}, signed copy ${verdicts[0]}"
  done
  [ "${verdicts[4]}" = 0x80096010 ] || fail "WinVerifyTrust on a changed copy: ${verdicts[4]}"
fi

# A header naming a table past the end of the file, and a file cut inside
# its table: no crash, the slot's address.
cp "$tmp/stamped.exe" "$tmp/past.exe"
python3 - "$tmp/past.exe" <<'PY'
import struct, sys
p = sys.argv[1]
b = bytearray(open(p, "rb").read())
pe = struct.unpack_from("<I", b, 0x3C)[0]
at = pe + 24 + 112 + 32
off, size = struct.unpack_from("<II", b, at)
struct.pack_into("<I", b, at + 4, size + 4096)
open(p, "wb").write(b)
PY
bilgi "$tmp/past.exe" "https://ostriva.example"
head -c -64 "$tmp/stamped.exe" >"$tmp/cut.exe"
bilgi "$tmp/cut.exe" "https://ostriva.example"

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all signed-copy checks passed"
