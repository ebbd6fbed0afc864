// The trust anchors the checks start from, loaded from the system's "Root" stores, and the
// Base64 text helper used for Authorization headers and data addresses.
//
// The "Root" stores here are PEM files: the local machine's is the system bundle (or, without
// one, every *.pem and *.crt of the certificate folder), the current user's an optional
// trusted-roots.pem in the program's data folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "Base.SysUtils.h"
#include "Corvane.X509.Chain.h"

// Base64 of RFC 4648 section 4: the standard alphabet, "=" padding to a multiple of four
// characters, one line.
std::string EncodeBase64(const TBytes& data);
std::string EncodeBase64(const void* data, size_t size);
// The reverse, ignoring white space anywhere. False for any other character outside the
// alphabet, for padding anywhere but at the end and for a length that is not a multiple of four.
bool DecodeBase64(std::string_view text, TBytes& data);

// The DER of every "CERTIFICATE" block of a PEM text, in order. A block whose Base64 does not
// decode gives an empty DER, so that the anchor set counts it as a failure.
TCorvaneX509DerList ReadPemCertificates(std::string_view text);

// The store locations of the system interface.
constexpr uint32_t CERT_SYSTEM_STORE_CURRENT_USER = 0x10000;
constexpr uint32_t CERT_SYSTEM_STORE_LOCAL_MACHINE = 0x20000;

// Where the two stores are read from.
struct TCorvaneX509RootStorePaths {
  std::filesystem::path Bundle;      // the local machine's bundle
  std::filesystem::path CertFolder;  // read instead when the bundle cannot be read
  std::filesystem::path UserFile;    // the current user's roots
};

// /etc/ssl/certs/ca-certificates.crt, /etc/ssl/certs and
// $XDG_DATA_HOME/Brisvale/Wardlight/trusted-roots.pem.
TCorvaneX509RootStorePaths DefaultRootStorePaths();

// Appends the certificates of one store; a store that cannot be read adds nothing.
void AddStoreCertificates(TCorvaneX509DerList& list, uint32_t location,
                          const TCorvaneX509RootStorePaths& paths = DefaultRootStorePaths());
// The local machine's store, then the current user's; duplicates stay.
TCorvaneX509DerList GetRootStoreCertificates(const TCorvaneX509RootStorePaths& paths = DefaultRootStorePaths());
// Every certificate of both stores that parses; never raises for store or parse problems.
std::unique_ptr<TCorvaneX509TrustAnchors> LoadSystemTrustAnchors(
    const TCorvaneX509RootStorePaths& paths = DefaultRootStorePaths());
