#!/bin/bash
# Makes the certificates of the checker's loopback tests in the folder $1, with validity dates
# relative to now. The caIssuers address of the leaves is http://127.0.0.1:$2/int.der.
#
#   root.der (the tests' trust anchor; also root.pem) -> int (int.der, int.pem) -> the leaves:
#   valid, expiring (20 of 90 days left), expired, future (not yet valid), wrongname (SAN
#   other.test, CN localhost), rsa1024 (weak key), rsa2048, sha1 (SHA-1 signature), each as
#   NAME.key, NAME.pem and NAME-chain.pem (the intermediate, which servers send after the leaf).
#   selfsigned: a lone self-signed leaf without a chain file; untrusted: a leaf under a root that
#   is no anchor, with that root in untrusted-chain.pem.
#   deep-a (under root) -> deep-b -> deep-c -> deep (localhost): each names its issuer's DER by
#   caIssuers; the leaf first by https and ldap addresses, then by one written "HTTP://".
#   wild (SANs *.example.com, Exact.Example.ORG., 192.0.2.7, fe80::1) and cnonly (CN cn.test, no
#   SAN) for the host-name rules.
# Leaves name localhost, 127.0.0.1 and ::1.
set -euo pipefail
cd "$1"
port=$2
mkdir -p new
: > index.txt
echo 1000 > serial

cat > ca.cnf <<EOF
[ca]
default_ca = x
[x]
dir = .
database = index.txt
new_certs_dir = new
serial = serial
default_md = sha256
policy = any
unique_subject = no
email_in_dn = no
[any]
commonName = optional
[root_ext]
basicConstraints = critical,CA:true
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[ca_ext]
basicConstraints = critical,CA:true,pathlen:0
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[leaf_ext]
basicConstraints = critical,CA:false
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
subjectAltName = DNS:localhost,IP:127.0.0.1,IP:::1
authorityInfoAccess = caIssuers;URI:http://127.0.0.1:$port/int.der
[wrongname_ext]
basicConstraints = critical,CA:false
keyUsage = critical,digitalSignature,keyEncipherment
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
subjectAltName = DNS:other.test
[wild_ext]
basicConstraints = critical,CA:false
subjectAltName = DNS:*.example.com,DNS:Exact.Example.ORG.,IP:192.0.2.7,IP:fe80::1
[cnonly_ext]
basicConstraints = critical,CA:false
[deep_a_ext]
basicConstraints = critical,CA:true
keyUsage = critical,keyCertSign,cRLSign
authorityInfoAccess = caIssuers;URI:http://127.0.0.1:$port/root.der
[deep_b_ext]
basicConstraints = critical,CA:true
keyUsage = critical,keyCertSign,cRLSign
authorityInfoAccess = caIssuers;URI:http://127.0.0.1:$port/deep-a.der
[deep_c_ext]
basicConstraints = critical,CA:true
keyUsage = critical,keyCertSign,cRLSign
authorityInfoAccess = caIssuers;URI:http://127.0.0.1:$port/deep-b.der
[deep_leaf_ext]
basicConstraints = critical,CA:false
subjectAltName = DNS:localhost
authorityInfoAccess = caIssuers;URI:https://127.0.0.1:$port/deep-c.der,caIssuers;URI:ldap://127.0.0.1/deep-c,caIssuers;URI:HTTP://127.0.0.1:$port/deep-c.der
[self_ext]
basicConstraints = critical,CA:false
keyUsage = critical,digitalSignature,keyEncipherment
subjectAltName = DNS:localhost,IP:127.0.0.1,IP:::1
EOF

key() {  # name algorithm
  case $2 in
    rsa*) openssl genpkey -quiet -algorithm RSA -pkeyopt rsa_keygen_bits:${2#rsa} -out $1.key ;;
    *)    openssl genpkey -quiet -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out $1.key ;;
  esac
}
day() { date -u -d "$1 days" +%Y%m%d%H%M%SZ; }

# sign name issuer cn extensions from-days to-days [ca options...]; issuer "self" signs itself.
sign() {
  local name=$1 issuer=$2 cn=$3 ext=$4 from=$5 to=$6
  shift 6
  openssl req -new -key $name.key -subj "/CN=$cn" -out $name.csr
  local who=(-cert $issuer.pem -keyfile $issuer.key)
  [ "$issuer" = self ] && who=(-selfsign -keyfile $name.key)
  openssl ca -batch -config ca.cnf "${who[@]}" -in $name.csr -out $name.pem -extensions $ext \
    -startdate $(day $from) -enddate $(day $to) -notext "$@" 2>/dev/null
  openssl x509 -in $name.pem -outform DER -out $name.der
}

key root p256; sign root self "Wardlight Test Root" root_ext -10 400
key int p256; sign int root "Wardlight Test Intermediate" ca_ext -10 400
leaf() {  # name key from to [extensions] [ca options...]
  local name=$1 alg=$2 from=$3 to=$4 ext=${5:-leaf_ext}
  shift 4; [ $# -gt 0 ] && shift
  key $name $alg
  sign $name int localhost $ext $from $to "$@"
  cp int.pem $name-chain.pem
}
leaf valid p256 -1 364
leaf expiring p256 -70 20
leaf expired p256 -100 -10
leaf future p256 10 100
leaf wrongname p256 -1 364 wrongname_ext
leaf rsa1024 rsa1024 -1 364
leaf rsa2048 rsa2048 -1 364
leaf sha1 p256 -1 364 leaf_ext -md sha1
key selfsigned p256; sign selfsigned self localhost self_ext -1 364
key other p256; sign other self "Other Root" root_ext -10 400
key untrusted p256; sign untrusted other localhost self_ext -1 364
cp other.pem untrusted-chain.pem
key wild p256; sign wild int "wild.example.com" wild_ext -1 364
key cnonly p256; sign cnonly int cn.test cnonly_ext -1 364
key deep-a p256; sign deep-a root "Deep A" deep_a_ext -10 400
key deep-b p256; sign deep-b deep-a "Deep B" deep_b_ext -10 400
key deep-c p256; sign deep-c deep-b "Deep C" deep_c_ext -10 400
key deep p256; sign deep deep-c localhost deep_leaf_ext -1 364
cp deep-c.pem deep-chain.pem
