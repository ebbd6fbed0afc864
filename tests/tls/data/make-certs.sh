#!/bin/bash
# Makes the certificates of the X.509 tests with openssl and writes them as DER files beside this
# script. The dates are fixed so the tests can use fixed check times (2030-06-01 lies inside
# every validity period unless a name says otherwise). Keys are thrown away.
#
#   roots:          root-rsa (RSA 2048), root-ec (P-384)
#   chain:          int-ec (P-256, under root-rsa), leaf (P-256, under int-ec, SANs, AIA)
#   bad issuers:    int-expired, int-nokcs (keyUsage without keyCertSign), int-nobc (no
#                   basicConstraints), each with a leaf of its own (leaf-expired-int, ...)
#   path length:    int-pl0 (pathlen 0) -> int-below -> leaf-pl
#   long chain:     long-00 (under root-ec) ... long-16, long-leaf under long-16
#   Ed25519 chain:  int-ed (Ed25519, under root-rsa) -> leaf-ed (Ed25519)
#   untrusted:      root-other, leaf-other under it
#   leaf validity:  leaf-expired, leaf-future (under int-ec)
#   self-signed:    ss-rsa1024 ... ss-rsa4096, ss-sha1, ss-md5, ss-pss-*, ss-psskey, ss-p256,
#                   ss-p384, ss-p521, ss-ed25519, v1 (version 1), sans (every SAN kind openssl
#                   writes, name constraints, unknown critical extension, multi-valued RDN)
set -euo pipefail

out=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir new
: > index.txt
echo 1000 > serial

cat > ca.cnf <<'EOF'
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
countryName = optional
organizationName = optional
organizationalUnitName = optional
commonName = optional
emailAddress = optional
[root_ext]
basicConstraints = critical,CA:true
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[ca_ext]
basicConstraints = critical,CA:true
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[ca_pl0_ext]
basicConstraints = critical,CA:true,pathlen:0
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[ca_nokcs_ext]
basicConstraints = critical,CA:true
keyUsage = critical,digitalSignature,cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[ca_nobc_ext]
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[leaf_ext]
basicConstraints = CA:false
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
subjectAltName = DNS:leaf.test,DNS:*.leaf.test,IP:192.0.2.7
authorityInfoAccess = OCSP;URI:http://ocsp.test/,caIssuers;URI:http://ca.test/int-ec.der,caIssuers;URI:https://ca.test/int-ec.p7c
[sans_ext]
basicConstraints = critical,CA:false
keyUsage = digitalSignature
subjectAltName = @sans
nameConstraints = critical,permitted;DNS:.test,excluded;IP:10.0.0.0/255.0.0.0
1.2.3.4.5 = critical,DER:05:00
[sans]
DNS.1 = host.test
DNS.2 = www.host.test
IP.1 = 192.0.2.1
IP.2 = 2001:db8::1
email.1 = admin@host.test
URI.1 = https://host.test/path?q=1,2
RID.1 = 1.2.3.4
otherName.1 = 1.2.3.4;UTF8:a
dirName.1 = dir_sect
[dir_sect]
C = DE
O = Dir Org
CN = Dir Name
EOF

key() {  # name algorithm
  case $2 in
    rsa*)    openssl genpkey -quiet -algorithm RSA -pkeyopt rsa_keygen_bits:${2#rsa} -out $1.key ;;
    psskey)  openssl genpkey -quiet -algorithm RSA-PSS -pkeyopt rsa_keygen_bits:2048 -out $1.key ;;
    P-*)     openssl genpkey -quiet -algorithm EC -pkeyopt ec_paramgen_curve:$2 -out $1.key ;;
    ed25519) openssl genpkey -quiet -algorithm ED25519 -out $1.key ;;
  esac
}

# sign name issuer subject extensions start end [ca options...]; issuer "self" signs itself.
sign() {
  local name=$1 issuer=$2 subj=$3 ext=$4 start=$5 end=$6
  shift 6
  openssl req -new -key $name.key -subj "$subj" -multivalue-rdn -utf8 -out $name.csr
  local exts=()
  [ "$ext" != none ] && exts=(-extensions $ext)
  if [ "$issuer" = self ]; then
    openssl ca -batch -config ca.cnf -selfsign -keyfile $name.key -in $name.csr -out $name.pem \
      "${exts[@]}" -startdate $start -enddate $end -preserveDN -notext -utf8 "$@" 2>/dev/null
  else
    openssl ca -batch -config ca.cnf -cert $issuer.pem -keyfile $issuer.key -in $name.csr -out $name.pem \
      "${exts[@]}" -startdate $start -enddate $end -preserveDN -notext -utf8 "$@" 2>/dev/null
  fi
  openssl x509 -in $name.pem -outform DER -out "$out/$name.der"
}

from=20200101000000Z
to=20491231235959Z

key root-rsa rsa2048; sign root-rsa self "/C=XX/O=Wardlight Test/CN=Test Root RSA" root_ext $from $to
key root-ec P-384;    sign root-ec self "/C=XX/O=Wardlight Test/CN=Test Root EC" root_ext $from $to -md sha384
key root-other P-256; sign root-other self "/O=Elsewhere/CN=Other Root" root_ext $from $to

key int-ec P-256; sign int-ec root-rsa "/O=Wardlight Test/CN=Test Intermediate EC" ca_ext $from $to
key leaf P-256;   sign leaf int-ec "/O=Wardlight Test/CN=leaf.test" leaf_ext 20250101000000Z 20350101000000Z
key leaf-expired P-256; sign leaf-expired int-ec "/CN=expired.test" leaf_ext 20200101000000Z 20210101000000Z
key leaf-future P-256;  sign leaf-future int-ec "/CN=future.test" leaf_ext 20400101000000Z 20410101000000Z
key leaf-other P-256;   sign leaf-other root-other "/CN=other.test" leaf_ext $from $to

key int-expired P-256; sign int-expired root-rsa "/CN=Expired Intermediate" ca_ext 20200101000000Z 20210101000000Z
key leaf-expired-int P-256; sign leaf-expired-int int-expired "/CN=a.test" leaf_ext $from $to
key int-nokcs P-256; sign int-nokcs root-rsa "/CN=No keyCertSign" ca_nokcs_ext $from $to
key leaf-nokcs P-256; sign leaf-nokcs int-nokcs "/CN=b.test" leaf_ext $from $to
key int-nobc P-256; sign int-nobc root-rsa "/CN=No basicConstraints" ca_nobc_ext $from $to
key leaf-nobc P-256; sign leaf-nobc int-nobc "/CN=c.test" leaf_ext $from $to

key int-pl0 P-256; sign int-pl0 root-rsa "/CN=Path Length Zero" ca_pl0_ext $from $to
key int-below P-256; sign int-below int-pl0 "/CN=Below Path Length Zero" ca_ext $from $to
key leaf-pl P-256; sign leaf-pl int-below "/CN=d.test" leaf_ext $from $to

prev=root-ec
for i in $(seq -w 0 16); do
  key long-$i P-256; sign long-$i $prev "/CN=Long $i" ca_ext $from $to; prev=long-$i
done
key long-leaf P-256; sign long-leaf $prev "/CN=long.test" leaf_ext $from $to

key int-ed ed25519; sign int-ed root-rsa "/CN=Test Intermediate Ed25519" ca_ext $from $to
key leaf-ed ed25519; sign leaf-ed int-ed "/CN=ed.test" leaf_ext $from $to

for bits in 1024 2048 3072 4096; do
  key ss-rsa$bits rsa$bits; sign ss-rsa$bits self "/CN=RSA $bits" root_ext $from $to
done
key ss-sha1 rsa2048; sign ss-sha1 self "/CN=SHA-1" root_ext $from $to -md sha1
key ss-md5 rsa2048;  sign ss-md5 self "/CN=MD5" root_ext $from $to -md md5
key ss-pss rsa2048
for v in sha256 sha384 sha512 sha1 mixed; do cp ss-pss.key ss-pss-$v.key; done
sign ss-pss-sha256 self "/CN=PSS SHA-256" root_ext $from $to -md sha256 \
  -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32
sign ss-pss-sha384 self "/CN=PSS SHA-384" root_ext $from $to -md sha384 \
  -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:0
sign ss-pss-sha512 self "/CN=PSS SHA-512" root_ext $from $to -md sha512 \
  -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:64
sign ss-pss-sha1 self "/CN=PSS SHA-1" root_ext $from $to -md sha1 \
  -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:20
sign ss-pss-mixed self "/CN=PSS mixed" root_ext $from $to -md sha256 \
  -sigopt rsa_padding_mode:pss -sigopt rsa_mgf1_md:sha1 -sigopt rsa_pss_saltlen:32
key ss-psskey psskey; sign ss-psskey self "/CN=PSS key" root_ext $from $to -md sha256
key ss-p256 P-256; sign ss-p256 self "/CN=P-256" root_ext $from $to -md sha256
key ss-p384 P-384; sign ss-p384 self "/CN=P-384" root_ext $from $to -md sha384
key ss-p521 P-521; sign ss-p521 self "/CN=P-521" root_ext $from $to -md sha512
key ss-ed25519 ed25519; sign ss-ed25519 self "/CN=Ed25519" root_ext $from $to
key v1 P-256; sign v1 root-rsa "/C=XX/O=Wardlight Test/CN=Version One" none $from $to
key sans P-256
sign sans root-rsa "/C=XX/O=Wardlight Test/OU=Unit+CN=host.test" sans_ext $from $to
