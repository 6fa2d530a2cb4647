#!/bin/bash
# Signing as the guide describes it (packaging/sign.cmake, osslsigncode),
# with a throwaway certificate made here: Brisko.exe, kestrow.dll and the
# installer carry a SHA-256 Authenticode signature that verifies against
# the certificate; an unsigned or altered file does not; a wrong password
# signs nothing; the signed Brisko.exe still runs and the signed installer
# is still a package. Under wine64, in the caller's Wine prefix.
#
# Usage: signing_test.sh SOURCE_DIR BIN_DIR MSI
set -euo pipefail
source_dir=$1 bin_dir=$2 msi=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
check() {  # check "what must hold" command...
  local what=$1
  shift
  if "$@" > /dev/null 2>&1; then echo "ok: $what"; else echo "FAIL: $what"; failures=$((failures + 1)); fi
}
sign() {  # file [password file]
  cmake -DFILE="$1" -DPKCS12="$work/signer.p12" -DPASSWORD_FILE="${2:-$work/password}" \
    -P "$source_dir/packaging/sign.cmake"
}
verifies() {  # file
  osslsigncode verify -CAfile "$work/signer.pem" -in "$1" > "$work/verify.out" 2>&1 &&
    grep -q 'Signature verification: ok' "$work/verify.out"
}

cd "$work"
echo "not the company's secret" > password
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Brisko test signer" \
  -addext extendedKeyUsage=codeSigning -addext keyUsage=digitalSignature \
  -keyout signer.key -out signer.pem 2> /dev/null
openssl pkcs12 -export -inkey signer.key -in signer.pem -out signer.p12 -passout file:password

for file in "$bin_dir/Brisko.exe" "$bin_dir/kestrow.dll" "$msi"; do
  name=$(basename "$file")
  cp "$file" "$name"
  check "$name: unsigned, it does not verify" sh -c "! osslsigncode verify -CAfile signer.pem -in '$name'"
  check "$name: signs" sign "$name"
  check "$name: the signature verifies against the certificate" verifies "$name"
  check "$name: its digest is SHA-256" grep -qi 'digest algorithm *: *SHA256' verify.out
done

cp "$bin_dir/kestrow.dll" wrong-password.dll
echo "a wrong password" > wrong-password
check "a wrong password signs nothing" sh -c "! cmake -DFILE=wrong-password.dll -DPKCS12=signer.p12 \
  -DPASSWORD_FILE=wrong-password -P '$source_dir/packaging/sign.cmake'"
check "and leaves the file as it was" cmp -s wrong-password.dll "$bin_dir/kestrow.dll"

# One byte of the program's code changed after signing.
cp Brisko.exe altered.exe
size=$(stat -c %s altered.exe)
printf '\x90' | dd of=altered.exe bs=1 seek=$((size / 3)) conv=notrunc status=none
check "Brisko.exe altered after signing does not verify" sh -c "! osslsigncode verify -CAfile signer.pem -in altered.exe"

status=0
WINEPATH=$(winepath -w "$bin_dir") wine Brisko.exe < /dev/null > /dev/null 2>&1 || status=$?
check "the signed Brisko.exe runs and ends with status 0" test "$status" -eq 0
msi_name=$(basename "$msi")
check "the signed installer is still a package with its tables" sh -c "msiinfo tables '$msi_name' | grep -qx File"
check "and holds its signature" sh -c "msiinfo streams '$msi_name' | grep -q DigitalSignature"

if [ "$failures" -ne 0 ]; then
  echo "signing: $failures check(s) failed"
  exit 1
fi
echo "signing: all checks passed"
