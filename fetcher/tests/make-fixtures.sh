#!/usr/bin/env bash
# Makes the signed copies of the browser setup stand-in that the fetcher's tests download, with
# certificates made here and now (nothing secret is kept in the repository; the keys are deleted
# once the copies are signed).
#
#   make-fixtures.sh OUT_FOLDER STAND_IN_EXE TEST_PUBLISHER DEFAULT_PUBLISHER
#
# OUT_FOLDER gets: test-ca.der (the CA the tests trust for the run), signed-expected.exe,
# signed-another.exe, signed-default.exe, signed-selfsigned.exe, signed-untrusted.exe,
# changed.exe (signed-expected.exe with one byte changed after signing), unsigned.exe.
# FETCHER_PAYLOAD_MIB="64 256" also makes payload-64.exe and payload-256.exe: the stand-in grown
# to that many MiB with random bytes after its image, signed like signed-expected.exe (for the
# benchmark).
set -euo pipefail
out=$1 standin=$2 publisher=$3 default_publisher=$4

rm -rf "$out"
mkdir -p "$out"
cd "$out"

leaf_extensions=$'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n'
root() {  # NAME SUBJECT
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.pem" -days 30 -subj "/CN=$2" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
}
leaf() {  # NAME SUBJECT CA
  openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "/CN=$2" 2>/dev/null
  openssl x509 -req -in "$1.csr" -CA "$3.pem" -CAkey "$3.key" -CAcreateserial -out "$1.pem" -days 30 \
    -extfile <(printf '%s' "$leaf_extensions") 2>/dev/null
  cat "$1.pem" "$3.pem" >"$1-chain.pem"
}
sign() {  # NAME OUTPUT
  osslsigncode sign -certs "$1-chain.pem" -key "$1.key" -h sha256 -in "$standin" -out "$2" >/dev/null
}

root test-ca "Fetcher Test Root CA"
root other-ca "Fetcher Untrusted Root CA"
leaf expected "$publisher" test-ca
leaf another "Another Test Publisher" test-ca
leaf default "$default_publisher" test-ca
leaf untrusted "$publisher" other-ca
openssl req -x509 -newkey rsa:2048 -nodes -keyout selfsigned.key -out selfsigned.pem -days 30 \
  -subj "/CN=$publisher" -addext basicConstraints=CA:FALSE -addext extendedKeyUsage=codeSigning 2>/dev/null
cp selfsigned.pem selfsigned-chain.pem

for name in expected another default untrusted selfsigned; do
  sign "$name" "signed-$name.exe"
done
for mib in ${FETCHER_PAYLOAD_MIB:-}; do
  cp "$standin" "grown-$mib.exe"
  head -c $((mib * 1024 * 1024 - $(stat -c %s "$standin") - 4096)) /dev/urandom >>"grown-$mib.exe"
  osslsigncode sign -certs expected-chain.pem -key expected.key -h sha256 -in "grown-$mib.exe" \
    -out "payload-$mib.exe" >/dev/null
  rm "grown-$mib.exe"
done
cp "$standin" unsigned.exe
# One byte of the code changed after signing: the digest no longer matches.
cp signed-expected.exe changed.exe
python3 - changed.exe <<'PY'
import sys
path = sys.argv[1]
data = bytearray(open(path, "rb").read())
data[0x600] ^= 0xFF
open(path, "wb").write(data)
PY
openssl x509 -in test-ca.pem -outform DER -out test-ca.der
rm -f ./*.key ./*.csr ./*.srl ./*.pem
