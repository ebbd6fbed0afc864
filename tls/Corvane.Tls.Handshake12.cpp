// The TLS engine's TLS 1.0-1.2 handshake: the server's certificate and key exchange, our flight
// with the key block, and the server's ChangeCipherSpec and Finished.
#include "Corvane.Tls.h"

#include <algorithm>

#include "Corvane.Tls.Engine.h"

using namespace CorvaneTlsEngine;

// The hash comes from the suite only in TLS 1.2; the older versions have one fixed construction.
// Master secret, key block and both Finished values are derived through here, so the version
// choice sits in one place.
TBytes TCorvaneTlsClient::Prf12(const TBytes& secret, std::string_view label, const TBytes& seed, int32_t length) const
{
  if (Version_ == TCorvaneTlsVersion::tvTls12)
    return TlsPHash(Suite_.Hash, secret, label, seed, length);
  return TlsPrf10(secret, label, seed, length);
}

// Covers the messages added so far, which makes the moment of the call matter: adding a message
// earlier or later changes the result and the handshake fails.
TBytes TCorvaneTlsClient::TranscriptHash12() const
{
  if (Version_ == TCorvaneTlsVersion::tvTls12)
    return Transcript_.Hash(Suite_.Hash);
  return Transcript_.HashMd5Sha1();
}

void TCorvaneTlsClient::HandleRenegotiation12(const TBytes& message)
{
  // A HelloRequest is only its 4-byte header. It is declined with a warning alert (level 1) and
  // the connection goes on, while other messages end it.
  if (message[0] == kHelloRequest && message.size() == 4) {
    SendAlert(1, kNoRenegotiation);
    return;
  }
  Raise("TLS renegotiation is unsupported", kUnexpectedMessage);
}

void TCorvaneTlsClient::HandleCertificate12(const TBytes& message)
{
  // Certificates of an earlier message must not mix with this list.
  ClearPeerCertificates();
  // Reading starts at 4, behind the type byte and the 3-byte length.
  TCorvaneTlsReader r(message, 4, static_cast<int32_t>(message.size()) - 4);
  TBytes list;
  r.ReadVector24(list);
  r.ExpectEnd();
  TCorvaneTlsReader lr(list);
  while (lr.Remaining() > 0) {
    TBytes der;
    lr.ReadVector24(der);
    AddCertificate(der);
  }
  CreatePeerKey();
  // The suite fixes the kind of key the server has to sign or decrypt with, so a certificate of
  // the other kind is refused here, before any use of the key.
  const bool wantRsa = Suite_.CertificateKey == TCorvaneTlsCertificateKey::tckRsa;
  const bool wantEc = Suite_.CertificateKey == TCorvaneTlsCertificateKey::tckEcdsa;
  if ((wantRsa && PeerKey_->Kind != TCorvaneTlsPeerKey::kRsa) || (wantEc && PeerKey_->Kind != TCorvaneTlsPeerKey::kEc))
    Raise("Certificate key does not match the selected cipher suite", kIllegalParameter);
  Transcript_.Add(message);
  // With RSA key exchange the premaster is encrypted to the certificate's key, so no
  // ServerKeyExchange is expected.
  Phase_ = Suite_.KeyExchange == TCorvaneTlsKeyExchange::tkxRsa ? P::tp12ServerHelloDone : P::tp12ServerKeyExchange;
}

void TCorvaneTlsClient::HandleServerKeyExchange(const TBytes& message)
{
  TCorvaneTlsReader r(message, 4, static_cast<int32_t>(message.size()) - 4);
  // Remembers where the signed parameters begin; they are cut out of the message once their end is
  // known.
  const int32_t paramsStart = r.Position();
  uint16_t group = 0;
  TBytes serverValue;
  if (Suite_.KeyExchange == TCorvaneTlsKeyExchange::tkxEcdhe) {
    // 3 is the named-curve form, in which the group is given by number.
    if (r.ReadUInt8() != 3)
      Raise("Unsupported TLS ECDHE curve type", kIllegalParameter);
    group = r.ReadUInt16();
    if (!IsSupportedGroup(group))
      Raise("Unsupported TLS ECDHE group", kIllegalParameter);
    r.ReadVector8(serverValue);
    // An uncompressed point is the byte 4 followed by two coordinates: 1 + 2 * 32 = 65 bytes for
    // P-256 and 1 + 2 * 48 = 97 for P-384.
    if (group == kSecp256r1 && (serverValue.size() != 65 || serverValue[0] != 4))
      Raise("Invalid P-256 server key share", kIllegalParameter);
    if (group == kSecp384r1 && (serverValue.size() != 97 || serverValue[0] != 4))
      Raise("Invalid P-384 server key share", kIllegalParameter);
    if (group == kX25519 && serverValue.size() != 32)
      Raise("Invalid X25519 server key share", kIllegalParameter);
  } else {
    TBytes p, g, ys;
    r.ReadVector16(p);
    r.ReadVector16(g);
    r.ReadVector16(ys);
    // Leading zeros go first so that the size check measures the number itself: 128 to 1024 bytes
    // are about 1024 to 8192 bits. An even modulus cannot be a large prime.
    p = CryptoStripLeadingZeros(p);
    if (p.size() < 128 || p.size() > 1024 || (p.back() & 1) == 0)
      Raise("Unsupported TLS DHE modulus", kIllegalParameter);
    g = CryptoStripLeadingZeros(g);
    // The ends of the range are excluded because 1 and p - 1 produce at most two different powers.
    // With p = 23, the values 2 to 21 pass.
    if (!InOpenRange(g, p))
      Raise("Invalid TLS DHE generator", kIllegalParameter);
    serverValue = CryptoStripLeadingZeros(ys);
    if (!InOpenRange(serverValue, p))
      Raise("Invalid TLS DHE server share", kIllegalParameter);
    Secret(S::ssDhePrime) = p;
    Secret(S::ssDheGenerator) = g;
  }
  // The signature covers the bytes as sent, so they are copied from the message and not rebuilt
  // from the stripped numbers. This must come before the scheme is read, which moves the position
  // past the parameters.
  const TBytes params = TlsCopyBytes(message, paramsStart, r.Position() - paramsStart);
  uint16_t scheme = 0;
  // Only TLS 1.2 names the signature scheme; the older versions sign a joined MD5 and SHA-1 hash.
  if (Version_ == TCorvaneTlsVersion::tvTls12)
    scheme = r.ReadUInt16();
  TBytes signature;
  r.ReadVector16(signature);
  r.ExpectEnd();
  if (signature.empty())
    Raise("Empty ServerKeyExchange signature", kDecodeError);
  // Both randoms are part of the signed content, which ties the parameters to this handshake; a
  // signature made for another one does not fit.
  TBytes content = TlsConcatBytes(TlsConcatBytes(ClientRandom_, ServerRandom_), params);
  const bool ok = Version_ == TCorvaneTlsVersion::tvTls12 ? PeerKey_->VerifySignature(scheme, content, signature, false)
                                                          : PeerKey_->VerifyMd5Sha1Signature(content, signature);
  if (!ok)
    Raise("TLS ServerKeyExchange signature failed", kDecryptError);
  PeerKeyProven_ = true;
  if (Suite_.KeyExchange == TCorvaneTlsKeyExchange::tkxEcdhe) {
    // A key pair already made for the chosen group is kept; otherwise a new one for that group is
    // needed, since both shares must lie on the same curve.
    if (group != KeyShareGroup_)
      GenerateKeyShare(group);
  } else {
    // DHE draws its own exponent in SendClientFlight12, so the elliptic-curve pair has no further
    // use.
    KeySharePrivate_.Wipe();
    TlsWipeBytes(KeySharePublic_);
  }
  // Kept only after the signature has passed; SendClientFlight12 combines it with our private
  // value and then wipes it.
  Secret(S::ssServerKeyExchangeValue) = serverValue;
  Transcript_.Add(message);
}

void TCorvaneTlsClient::HandleCertificateRequest12(const TBytes& message)
{
  if (CertificateRequested_)
    Raise("Duplicate TLS CertificateRequest", kUnexpectedMessage);
  TCorvaneTlsReader r(message, 4, static_cast<int32_t>(message.size()) - 4);
  TBytes types;
  r.ReadVector8(types);
  if (types.empty())
    Raise("Empty TLS certificate-type list", kDecodeError);
  if (Version_ == TCorvaneTlsVersion::tvTls12) {
    TBytes algorithms;
    // This list exists only in TLS 1.2. Its entries take two bytes each, so an odd length is
    // malformed.
    r.ReadVector16(algorithms);
    if (algorithms.empty() || algorithms.size() % 2 != 0)
      Raise("Malformed TLS signature-algorithm list", kDecodeError);
  }
  TBytes authorities;
  r.ReadVector16(authorities);
  r.ExpectEnd();
  // The names are read for their form and then dropped, because our answer is an empty certificate
  // list whatever they say.
  TCorvaneTlsReader ar(authorities);
  while (ar.Remaining() > 0) {
    TBytes name;
    ar.ReadVector16(name);
  }
  Transcript_.Add(message);
  // Makes SendClientFlight12 start with a Certificate message, and a second request fail.
  CertificateRequested_ = true;
}

void TCorvaneTlsClient::HandleServerHelloDone(const TBytes& message)
{
  if (message.size() != 4)
    Raise("Trailing data in TLS message", kDecodeError);
  // The server has to wait for our flight now, so bytes already following this message break the
  // protocol.
  if (HandshakeBuffer_.Count() != 0)
    Raise("Handshake data follows TLS ServerHelloDone", kUnexpectedMessage);
  // Must precede the flight, whose hashes include this message.
  Transcript_.Add(message);
  SendClientFlight12();
}

void TCorvaneTlsClient::SendClientFlight12()
{
  const uint16_t wire = TlsVersionCode(Version_);
  // The whole flight is collected here and handed to the output in one piece at the end, so an
  // error on the way leaves no part of it queued.
  TBytes records;
  TTlsWipeGuard wipeRecords(records);
  auto queuePlain = [&records, wire](uint8_t type, const TBytes& fragment) {
    TBytes record;
    TlsBuildPlaintextRecord(record, type, fragment, wire);
    records.insert(records.end(), record.begin(), record.end());
  };
  if (CertificateRequested_) {
    TBytes certificate;
    // The three zero bytes are a list length of 0: we answer the request but have no certificate.
    TlsBuildHandshakeMessage(certificate, kCertificate, TBytes{0, 0, 0});
    Transcript_.Add(certificate);
    queuePlain(kHandshake, certificate);
  }

  TTlsSecret premaster;
  TCorvaneTlsWriter body;
  try {
    switch (Suite_.KeyExchange) {
    case TCorvaneTlsKeyExchange::tkxEcdhe:
      body.WriteVector8(KeySharePublic_);
      premaster = KeyShareSecret(KeyShareGroup_, KeySharePrivate_, Secret(S::ssServerKeyExchangeValue));
      break;
    case TCorvaneTlsKeyExchange::tkxDhe: {
      TTlsSecret x;
      // An exponent of zero is drawn again, since it would make our public value 1 and the shared
      // secret 1.
      do {
        x = RandomBytes_(32);
      } while (std::all_of(x.Bytes().begin(), x.Bytes().end(), [](uint8_t b) { return b == 0; }));
      // Our public value is g^x mod p and the secret is the server's value to the same x. With p =
      // 23, g = 5, x = 6 and a server value of 19, yc is 8 and z is 2.
      const TBytes yc = CryptoStripLeadingZeros(CryptoModPowSecret(Secret(S::ssDheGenerator), x, Secret(S::ssDhePrime)));
      const TTlsSecret z = CryptoModPowSecret(Secret(S::ssServerKeyExchangeValue), x, Secret(S::ssDhePrime));
      // TLS up to 1.2 drops leading zero bytes of a DHE secret; keeping them would give a
      // different master secret than the server's.
      premaster = CryptoStripLeadingZeros(z);
      if (premaster.empty())
        Raise("Invalid TLS DHE shared secret", kIllegalParameter);
      body.WriteVector16(yc);
      break;
    }
    case TCorvaneTlsKeyExchange::tkxRsa: {
      premaster = RandomBytes_(48);
      // The version of the ClientHello, whatever was negotiated, as the server will check.
      premaster[0] = 3;
      // Together with the byte before, this overwrites the first two of 48 random bytes with 3, 3;
      // the other 46 stay random.
      premaster[1] = 3;
      body.WriteVector16(PeerKey_->EncryptPremaster(premaster));
      break;
    }
    default:
      Raise("TLS key exchange is not negotiated", kInternalError);
    }
  } catch (const ECorvaneCryptoError&) {
    Raise("Invalid TLS server key share", kIllegalParameter);
  }
  TBytes keyExchangeBody;
  body.ToBytes(keyExchangeBody);
  TBytes keyExchange;
  TlsBuildHandshakeMessage(keyExchange, kClientKeyExchange, keyExchangeBody);
  // Has to be in the transcript before the master secret is derived, because the extended form
  // hashes everything up to and including this message.
  Transcript_.Add(keyExchange);
  queuePlain(kHandshake, keyExchange);

  // The premaster is ready, so the inputs it came from are wiped before anything else is derived.
  KeySharePrivate_.Wipe();
  TlsWipeBytes(KeySharePublic_);
  Secret(S::ssServerKeyExchangeValue).Wipe();
  Secret(S::ssDhePrime).Wipe();
  Secret(S::ssDheGenerator).Wipe();

  // The extended form binds the master secret to the transcript hash, the older one only to the
  // two randoms. Both sides must have agreed on the choice.
  if (ExtendedMasterSecret_)
    Secret(S::ssMaster) = Prf12(premaster, "extended master secret", TranscriptHash12(), 48);
  else
    Secret(S::ssMaster) = Prf12(premaster, "master secret", TlsConcatBytes(ClientRandom_, ServerRandom_), 48);

  const int32_t macLength = Suite_.MacKeyLength;
  const int32_t keyLength = Suite_.KeyLength;
  const int32_t ivLength = Suite_.FixedIvLength;
  // The randoms are in the reverse order of the master secret derivation, server first. The length
  // covers MAC key, key and IV for both directions: with lengths 0, 16 and 4 it is 2 * 20 = 40
  // bytes.
  TTlsSecret block = Prf12(Secret(S::ssMaster), "key expansion", TlsConcatBytes(ServerRandom_, ClientRandom_),
                       2 * (macLength + keyLength + ivLength));
  int32_t at = 0;
  auto take = [&block, &at](int32_t n) {
    TBytes part = TlsCopyBytes(block, at, n);
    at += n;
    return part;
  };
  // The order of these calls is the layout of the block. With lengths 0, 16 and 4, the client key
  // is bytes 0 to 15, the server key 16 to 31, the client IV 32 to 35 and the server IV 36 to 39.
  TTlsSecret clientMac = take(macLength);
  TTlsSecret serverMac = take(macLength);
  TTlsSecret clientKey = take(keyLength);
  TTlsSecret serverKey = take(keyLength);
  TTlsSecret clientIv = take(ivLength);
  TTlsSecret serverIv = take(ivLength);
  auto write = std::make_unique<TCorvaneTlsRecordProtection>(Version_, Suite_, clientKey, clientIv, clientMac);
  // Only stored for now: the server's records stay unprotected until its ChangeCipherSpec arrives.
  Secret(S::ssServerWriteKey) = std::move(serverKey);
  Secret(S::ssServerWriteIv) = std::move(serverIv);
  Secret(S::ssServerMacKey) = std::move(serverMac);

  // Sent in the clear and left out of the transcript, as it is not a handshake message. What we
  // send after it uses the new keys.
  queuePlain(kChangeCipherSpec, TBytes{1});

  // Hashed before our Finished is added, since a Finished covers only the messages before it.
  TTlsSecret verifyData = Prf12(Secret(S::ssMaster), "client finished", TranscriptHash12(), 12);
  TBytes finished;
  TlsBuildHandshakeMessage(finished, kFinished, verifyData);
  TBytes protectedFinished = write->Protect(kHandshake, finished);
  // The plain message is added, not the protected record, because the server's Finished covers its
  // content.
  Transcript_.Add(finished);
  records.insert(records.end(), protectedFinished.begin(), protectedFinished.end());
  Output_.Append(records, 0, static_cast<int32_t>(records.size()));
  // The same object that protected the Finished is kept, so its record state carries on with the
  // next record.
  WriteProtection_ = std::move(write);
}

void TCorvaneTlsClient::HandleChangeCipherSpec12(const TBytes& fragment)
{
  // Buffered handshake bytes are refused because a message must not begin in the clear and end
  // under the new keys.
  if (Phase_ != P::tp12ChangeCipherSpec || ReadProtection_ || fragment.size() != 1 || fragment[0] != 1 || HandshakeBuffer_.Count() != 0)
    Raise("Unexpected TLS ChangeCipherSpec", kUnexpectedMessage);
  // Missing or wiped keys have the wrong length and stop here, before protection is built from
  // them.
  if (static_cast<int32_t>(Secret(S::ssServerWriteKey).size()) != Suite_.KeyLength ||
      static_cast<int32_t>(Secret(S::ssServerWriteIv).size()) != Suite_.FixedIvLength ||
      static_cast<int32_t>(Secret(S::ssServerMacKey).size()) != Suite_.MacKeyLength)
    Raise("TLS read keys are unavailable", kInternalError);
  ReadProtection_ =
      std::make_unique<TCorvaneTlsRecordProtection>(Version_, Suite_, Secret(S::ssServerWriteKey), Secret(S::ssServerWriteIv), Secret(S::ssServerMacKey));
  Secret(S::ssServerWriteKey).Wipe();
  Secret(S::ssServerWriteIv).Wipe();
  Secret(S::ssServerMacKey).Wipe();
  Phase_ = P::tp12Finished;
}

void TCorvaneTlsClient::HandleFinished12(const TBytes& message)
{
  const TBytes verifyData = Body(message);
  if (verifyData.size() != 12)
    Raise("Invalid TLS Finished size", kDecodeError);
  // Finished is the server's last handshake message, so nothing may be waiting behind it.
  if (HandshakeBuffer_.Count() != 0)
    Raise("Handshake data follows TLS Finished", kUnexpectedMessage);
  // The transcript holds our own Finished but not yet this message, just as the server hashed it.
  TTlsSecret expected = Prf12(Secret(S::ssMaster), "server finished", TranscriptHash12(), 12);
  // The comparison takes the same time wherever the bytes differ, so timing tells nothing about
  // the expected value.
  if (!TlsConstantTimeEquals(expected, verifyData))
    Raise("TLS Finished verification failed", kDecryptError);
  Transcript_.Add(message);
  // Both record keys are in place, so the master secret and the transcript are dropped. The state
  // opens only after the check above has passed.
  Secret(S::ssMaster).Wipe();
  Transcript_.Clear();
  HandshakeComplete_ = true;
  State_ = TCorvaneTlsState::tsOpen;
}
