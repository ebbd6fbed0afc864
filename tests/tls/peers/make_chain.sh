#!/bin/sh
# Makes a three-level P-256 chain for the loopback TLS tests in the folder $1: root.der (the
# test's only trust anchor), int.der, and leaf.pem/leaf.key for localhost and 127.0.0.1 whose
# caIssuers address is http://127.0.0.1:$2/int.der; chain.pem holds the leaf and intermediate.
set -e
cd "$1"
cat > int.ext <<END
basicConstraints=critical,CA:true,pathlen:0
keyUsage=critical,keyCertSign,cRLSign
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid
END
cat > leaf.ext <<END
basicConstraints=critical,CA:false
keyUsage=critical,digitalSignature
extendedKeyUsage=serverAuth
subjectAltName=DNS:localhost,IP:127.0.0.1
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid
authorityInfoAccess=caIssuers;URI:http://127.0.0.1:$2/int.der
END
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }
key root.key
key int.key
key leaf.key
openssl req -x509 -new -key root.key -out root.pem -days 30 -subj "/CN=Wardlight Test Root" \
  -addext basicConstraints=critical,CA:true -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
openssl req -new -key int.key -out int.csr -subj "/CN=Wardlight Test Intermediate" 2>/dev/null
openssl x509 -req -in int.csr -CA root.pem -CAkey root.key -set_serial 2 -days 30 -extfile int.ext -out int.pem 2>/dev/null
openssl req -new -key leaf.key -out leaf.csr -subj "/CN=localhost" 2>/dev/null
openssl x509 -req -in leaf.csr -CA int.pem -CAkey int.key -set_serial 3 -days 30 -extfile leaf.ext -out leaf.pem 2>/dev/null
openssl x509 -in root.pem -outform DER -out root.der
openssl x509 -in int.pem -outform DER -out int.der
openssl x509 -in leaf.pem -outform DER -out leaf.der
cat leaf.pem int.pem > chain.pem
