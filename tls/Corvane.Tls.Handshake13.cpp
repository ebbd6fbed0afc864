// The TLS engine's TLS 1.3 handshake: key schedule, the server's flight, our Finished and the
// messages that may follow the handshake.
#include "Corvane.Tls.h"

#include <algorithm>

#include "Corvane.Tls.Engine.h"

using namespace CorvaneTlsEngine;

// Turns a traffic secret into a record key and a fixed IV by two label expansions with an empty
// context, sized by the negotiated suite. Handshake, application and updated traffic secrets all
// pass through here, so a change to a label or size affects every TLS 1.3 key.
std::unique_ptr<TCorvaneTlsRecordProtection> TCorvaneTlsClient::Protection13(const TBytes& secret)
{
  TTlsSecret key = TlsHkdfExpandLabel(Suite_.Hash, secret, "key", {}, Suite_.KeyLength);
  TTlsSecret iv = TlsHkdfExpandLabel(Suite_.Hash, secret, "iv", {}, Suite_.FixedIvLength);
  return std::make_unique<TCorvaneTlsRecordProtection>(TCorvaneTlsVersion::tvTls13, Suite_, key, iv, TBytes{});
}

// The transcript has to end with ServerHello when this runs, because its hash is bound into both
// handshake traffic secrets.
void TCorvaneTlsClient::DeriveHandshakeKeys(const TBytes& sharedSecret)
{
  const TCorvaneCryptoHashKind h = Suite_.Hash;
  const int32_t l = TlsHashLength(h);
  const TBytes emptyHash = CryptoHash(h, {});
  const TBytes zeros(static_cast<size_t>(l), 0);
  // With no pre-shared key, both the salt and the input are a digest's length of zero bytes (32
  // with SHA-256). This HMAC is the HKDF extract step.
  TTlsSecret early = CryptoHmac(h, zeros, zeros);
  // The "derived" steps take the hash of an empty string, not of the transcript, and their output
  // is the HMAC key of the next extract.
  TTlsSecret derived = TlsDeriveSecret(h, early, "derived", emptyHash);
  TTlsSecret handshakeSecret = CryptoHmac(h, derived, sharedSecret);
  const TBytes th = Transcript_.Hash(h);
  Secret(S::ssClientHandshakeTraffic) = TlsDeriveSecret(h, handshakeSecret, "c hs traffic", th);
  Secret(S::ssServerHandshakeTraffic) = TlsDeriveSecret(h, handshakeSecret, "s hs traffic", th);
  TTlsSecret derived2 = TlsDeriveSecret(h, handshakeSecret, "derived", emptyHash);
  // The master secret needs no transcript, so it is ready now. The application secrets drawn from
  // it must wait for the server's Finished.
  Secret(S::ssMaster) = CryptoHmac(h, derived2, zeros);
  // Both protections are built before either member is assigned, so an exception from the second
  // leaves the previous pair in place.
  auto write = Protection13(Secret(S::ssClientHandshakeTraffic));
  auto read = Protection13(Secret(S::ssServerHandshakeTraffic));
  WriteProtection_ = std::move(write);
  ReadProtection_ = std::move(read);
}

// The body starts at offset 4, after the type byte and the three length bytes. The message enters
// the transcript only once all of it has been accepted.
void TCorvaneTlsClient::HandleEncryptedExtensions(const TBytes& message)
{
  TCorvaneTlsReader r(message, 4, static_cast<int32_t>(message.size()) - 4);
  TBytes block;
  r.ReadVector16(block);
  r.ExpectEnd();
  TCorvaneTlsReader er(block);
  std::vector<uint16_t> seen;
  while (er.Remaining() > 0) {
    const uint16_t type = er.ReadUInt16();
    TBytes data;
    er.ReadVector16(data);
    RecordExtensionType(seen, type);
    if (type == kExtServerName) {
      // The server acknowledges a name with empty data, and may do so only if the client sent one.
      if (!data.empty() || !ServerNameSent_)
        Raise("Invalid server-name response", kUnsupportedExtension);
    } else if (type == kExtSupportedGroups) {
      TCorvaneTlsReader dr(data);
      TBytes groups;
      // Any reader error is replaced by a single decode error for this extension. The groups are
      // checked for form and then dropped.
      try {
        dr.ReadVector16(groups);
        dr.ExpectEnd();
      } catch (const ECorvaneTlsError&) {
        Raise("Malformed supported-groups response", kDecodeError);
      }
      // A group code takes two bytes: a 6-byte list holds three groups, a 5-byte list is refused.
      if (groups.empty() || groups.size() % 2 != 0)
        Raise("Malformed supported-groups response", kDecodeError);
    } else {
      Raise("Unsolicited encrypted extension", kUnsupportedExtension);
    }
  }
  Transcript_.Add(message);
}

// Checks the request's form without keeping its algorithm list. The reply is an empty certificate,
// which needs no signature; CertificateRequested_ makes SendClientFinished13 send it.
void TCorvaneTlsClient::HandleCertificateRequest13(const TBytes& message)
{
  TCorvaneTlsReader r(message, 4, static_cast<int32_t>(message.size()) - 4);
  TBytes context;
  r.ReadVector8(context);
  if (!context.empty())
    Raise("Invalid handshake certificate context", kIllegalParameter);
  TBytes block;
  r.ReadVector16(block);
  r.ExpectEnd();
  TCorvaneTlsReader er(block);
  std::vector<uint16_t> seen;
  bool hasAlgorithms = false;
  while (er.Remaining() > 0) {
    const uint16_t type = er.ReadUInt16();
    TBytes data;
    er.ReadVector16(data);
    RecordExtensionType(seen, type);
    if (type == kExtSignatureAlgorithms) {
      TCorvaneTlsReader dr(data);
      TBytes list;
      try {
        dr.ReadVector16(list);
        dr.ExpectEnd();
      } catch (const ECorvaneTlsError&) {
        Raise("Malformed certificate-request signature algorithms", kDecodeError);
      }
      if (list.empty() || list.size() % 2 != 0)
        Raise("Malformed certificate-request signature algorithms", kDecodeError);
      hasAlgorithms = true;
    }
  }
  // TLS 1.3 makes this extension mandatory in a CertificateRequest. Other extension types pass
  // through the loop without being interpreted.
  if (!hasAlgorithms)
    Raise("CertificateRequest has no signature algorithms", kMissingExtension);
  Transcript_.Add(message);
  CertificateRequested_ = true;
}

// Replaces any earlier peer certificates. Each list entry is a DER certificate with a 24-bit
// length followed by an extension block with a 16-bit length, and both must be read to reach the
// next entry.
void TCorvaneTlsClient::HandleCertificate13(const TBytes& message)
{
  ClearPeerCertificates();
  TCorvaneTlsReader r(message, 4, static_cast<int32_t>(message.size()) - 4);
  TBytes context;
  r.ReadVector8(context);
  if (!context.empty())
    Raise("Invalid server certificate context", kIllegalParameter);
  TBytes list;
  r.ReadVector24(list);
  r.ExpectEnd();
  TCorvaneTlsReader lr(list);
  while (lr.Remaining() > 0) {
    TBytes der;
    lr.ReadVector24(der);
    if (der.empty())
      Raise("Empty server certificate", kBadCertificate);
    TBytes extensions;
    lr.ReadVector16(extensions);
    SkimExtensions(extensions);
    AddCertificate(der);
  }
  // HandleCertificateVerify13 depends on the key made here.
  CreatePeerKey();
  Transcript_.Add(message);
}

void TCorvaneTlsClient::HandleCertificateVerify13(const TBytes& message)
{
  TCorvaneTlsReader r(message, 4, static_cast<int32_t>(message.size()) - 4);
  const uint16_t scheme = r.ReadUInt16();
  TBytes signature;
  r.ReadVector16(signature);
  r.ExpectEnd();
  if (signature.empty())
    Raise("Empty TLS CertificateVerify signature", kDecodeError);
  // The signed content is 64 spaces, the 33-character context string, a zero byte and the
  // transcript hash. With SHA-256 that is 64 + 33 + 1 + 32 = 130 bytes.
  TBytes content(64, 0x20);
  const TBytes context = TlsStringToBytes("TLS 1.3, server CertificateVerify");
  content.insert(content.end(), context.begin(), context.end());
  content.push_back(0);
  // The signature covers the handshake up to the Certificate message, so the hash is taken before
  // this message is added.
  const TBytes th = Transcript_.Hash(Suite_.Hash);
  content.insert(content.end(), th.begin(), th.end());
  // The last argument turns on the TLS 1.3 scheme rules. A missing key fails with the same alert
  // as a bad signature.
  if (!PeerKey_ || !PeerKey_->VerifySignature(scheme, content, signature, true))
    Raise("TLS CertificateVerify failed", kDecryptError);
  PeerKeyProven_ = true;
  Transcript_.Add(message);
}

void TCorvaneTlsClient::HandleFinished13(const TBytes& message)
{
  const TBytes verifyData = Body(message);
  if (static_cast<int32_t>(verifyData.size()) != TlsHashLength(Suite_.Hash))
    Raise("Invalid TLS Finished size", kDecodeError);
  // The server changes keys after its Finished, so handshake bytes already buffered behind it
  // would belong to the old keys.
  if (HandshakeBuffer_.Count() != 0)
    Raise("Handshake data follows TLS Finished", kUnexpectedMessage);
  // The expected value covers everything before this Finished, so it is computed before the Add
  // below.
  TTlsSecret expected = Tls13FinishedVerifyData(Suite_.Hash, Secret(S::ssServerHandshakeTraffic), Transcript_.Hash(Suite_.Hash));
  if (!TlsConstantTimeEquals(expected, verifyData))
    Raise("TLS Finished verification failed", kDecryptError);
  Transcript_.Add(message);
  // The application secrets cover the server's Finished but none of the client's closing messages,
  // so they are derived before SendClientFinished13 extends the transcript.
  DeriveApplicationKeys();
  SendClientFinished13();
}

void TCorvaneTlsClient::DeriveApplicationKeys()
{
  const TBytes th = Transcript_.Hash(Suite_.Hash);
  Secret(S::ssClientApplicationTraffic) = TlsDeriveSecret(Suite_.Hash, Secret(S::ssMaster), "c ap traffic", th);
  Secret(S::ssServerApplicationTraffic) = TlsDeriveSecret(Suite_.Hash, Secret(S::ssMaster), "s ap traffic", th);
  // Only the reading side switches here. The client's own Finished must still go out under the
  // handshake keys.
  ReadProtection_ = Protection13(Secret(S::ssServerApplicationTraffic));
}

void TCorvaneTlsClient::SendClientFinished13()
{
  if (CertificateRequested_) {
    TBytes certificate;
    // The four zero bytes are an empty context (one length byte) and an empty certificate list
    // (three length bytes). The message joins the transcript so that the Finished below covers it.
    TlsBuildHandshakeMessage(certificate, kCertificate, TBytes{0, 0, 0, 0});
    Transcript_.Add(certificate);
    SendHandshakeEncrypted(certificate);
  }
  TTlsSecret verifyData = Tls13FinishedVerifyData(Suite_.Hash, Secret(S::ssClientHandshakeTraffic), Transcript_.Hash(Suite_.Hash));
  TBytes finished;
  TlsBuildHandshakeMessage(finished, kFinished, verifyData);
  Transcript_.Add(finished);
  SendHandshakeEncrypted(finished);
  // Writing moves to the application keys only after the Finished has been sent under the
  // handshake keys.
  WriteProtection_ = Protection13(Secret(S::ssClientApplicationTraffic));
  // The two application secrets stay, since later key updates start from them. After this point
  // neither the transcript nor the wiped secrets can serve a derivation.
  Secret(S::ssClientHandshakeTraffic).Wipe();
  Secret(S::ssServerHandshakeTraffic).Wipe();
  Secret(S::ssMaster).Wipe();
  Transcript_.Clear();
  HandshakeComplete_ = true;
  State_ = TCorvaneTlsState::tsOpen;
}

void TCorvaneTlsClient::HandlePostHandshake13(const TBytes& message)
{
  TCorvaneTlsReader r(message, 4, static_cast<int32_t>(message.size()) - 4);
  switch (message[0]) {
  case kNewSessionTicket: {
    // The ticket lifetime and age offset are read only to move past them.
    r.ReadUInt32();
    r.ReadUInt32();
    TBytes nonce, ticket, extensions;
    r.ReadVector8(nonce);
    r.ReadVector16(ticket);
    if (ticket.empty())
      Raise("Empty TLS session ticket", kDecodeError);
    r.ReadVector16(extensions);
    r.ExpectEnd();
    SkimExtensions(extensions);
    // No session is ever resumed, so the ticket is dropped.
    TlsWipeBytes(ticket);
    break;
  }
  case kKeyUpdate: {
    const uint8_t request = r.ReadUInt8();
    r.ExpectEnd();
    if (request > 1)
      Raise("Invalid TLS KeyUpdate request", kIllegalParameter);
    // The server sends under its next key right after this message, so the reading key advances
    // whether or not a reply was requested.
    UpdateTrafficKeys(Secret(S::ssServerApplicationTraffic), ReadProtection_);
    if (request == 1) {
      TBytes update;
      // The reply carries 0, meaning no update is requested in return; otherwise the two sides
      // would keep answering each other. It is sent under the old key, and only then does the
      // writing key advance.
      TlsBuildHandshakeMessage(update, kKeyUpdate, TBytes{0});
      SendHandshakeEncrypted(update);
      UpdateTrafficKeys(Secret(S::ssClientApplicationTraffic), WriteProtection_);
    }
    break;
  }
  default:
    Raise("Unsupported post-handshake message", kUnexpectedMessage);
  }
}

// Each generation is expanded from the one before. The new protection is built before the secret
// is replaced, so an exception on the way leaves both as they were.
void TCorvaneTlsClient::UpdateTrafficKeys(TTlsSecret& secret, std::unique_ptr<TCorvaneTlsRecordProtection>& protection)
{
  TTlsSecret next = TlsHkdfExpandLabel(Suite_.Hash, secret, "traffic upd", {}, TlsHashLength(Suite_.Hash));
  protection = Protection13(next);
  secret = std::move(next);
}
