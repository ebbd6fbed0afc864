#include "Corvane.Tls.h"

// How the engine works
//
// Queues. Input_ holds received bytes until a whole record is there; ProcessRecords takes
// records off it, unprotects them with ReadProtection_ once one is installed and hands the
// plaintext on by content type. Handshake bytes gather in HandshakeBuffer_ until a whole message
// is there (ReassembleHandshake), application data goes to AppData_ for ReadApplicationData, and
// everything the engine sends (hellos, its key exchange, Finished, alerts, protected application
// data) is queued in Output_ for the caller to send. Bytes leaving a queue are wiped.
//
// Phases. Phase_ says which handshake message may come next. DispatchHandshake holds the one
// table of (version family, phase) -> message, handler, next phase; a handler only checks its
// message and does its work. The ServerHello parts the TLS 1.3 path (EncryptedExtensions, an
// optional CertificateRequest, Certificate, CertificateVerify, Finished; then our Finished) from
// the TLS 1.0-1.2 path (Certificate, ServerKeyExchange unless RSA key transport, an optional
// CertificateRequest, ServerHelloDone; then our key exchange, ChangeCipherSpec and Finished, and
// the server's ChangeCipherSpec and Finished). Both end at tpConnected, where TLS 1.3 takes
// NewSessionTicket and KeyUpdate and TLS 1.2 declines renegotiation. Any failure goes through
// Fail: an alert when one is due, state tsFailed, phase tpIdle, every queue and secret wiped.
//
// Secrets. KeySharePrivate_ and the slots of Secrets_ (see TCorvaneTlsSecretSlot) are
// TTlsSecret, as are the engine's local secrets (shared secret, premaster, key block, derived
// and Finished values): each wipes itself when replaced or destroyed, so an early return cannot
// leave one behind. TLS 1.3: the (EC)DHE shared secret yields the handshake traffic secrets and
// the main secret (ssMaster); our Finished is sent under the client handshake secret, after
// which the handshake secrets and ssMaster are wiped and only the application traffic secrets
// remain, each KeyUpdate replacing one. TLS 1.0-1.2: the server's key-exchange value (and DHE
// p and g) wait in their slots until our key exchange; the master secret yields the key block,
// whose server half waits in ssServerWriteKey/Iv/MacKey until the server's ChangeCipherSpec
// installs it; ssMaster is wiped once the server's Finished is checked. The record protections
// keep their own keys and wipe them when they go.
//
// Files. This one holds the engine core (queues, records, alerts, failure), the hellos and the
// dispatch table; Corvane.Tls.Handshake13.cpp and Corvane.Tls.Handshake12.cpp hold the steps of
// the two handshakes, and Corvane.Tls.Engine.h what the three share.

#include <algorithm>
#include <cstring>

#include "Corvane.Tls.Engine.h"

using namespace CorvaneTlsEngine;

// ---------------------------------------------------------------------------------------------
// Engine

TCorvaneTlsClient::TCorvaneTlsClient(std::string hostName) : HostName_(std::move(hostName)) {}

TCorvaneTlsClient::~TCorvaneTlsClient()
{
  WipeSecrets();
  TlsWipeBytes(ClientRandom_);
  TlsWipeBytes(ServerRandom_);
  TlsWipeBytes(SessionId_);
  TlsWipeBytes(KeySharePublic_);
  TlsWipeBytes(RetryCookie_);
  ClearPeerCertificates();
}

void TCorvaneTlsClient::WipeSecrets()
{
  KeySharePrivate_.Wipe();
  for (TTlsSecret& secret : Secrets_)
    secret.Wipe();
}

void TCorvaneTlsClient::ClearPeerCertificates()
{
  for (TBytes& c : PeerCertificates_)
    TlsWipeBytes(c);
  PeerCertificates_.clear();
  PeerCertificateBytes_ = 0;
  PeerKey_.reset();
  PeerKeyProven_ = false;
}

void TCorvaneTlsClient::StartHandshake()
{
  if (State_ != TCorvaneTlsState::tsNew)
    Raise("TLS handshake has already been started", kInternalError);
  try {
    ClientRandom_ = RandomBytes_(32);
    SessionId_ = RandomBytes_(32);
    GenerateKeyShare(kX25519);
    TBytes hello = BuildClientHello();
    Transcript_.Add(hello);
    SendHandshakeMessage(hello);
    State_ = TCorvaneTlsState::tsHandshaking;
    Phase_ = P::tpServerHello;
  } catch (const std::exception& e) {
    FailureMessage_ = e.what();
    State_ = TCorvaneTlsState::tsFailed;
    Phase_ = P::tpIdle;
    WipeSecrets();
    TlsWipeBytes(ClientRandom_);
    TlsWipeBytes(SessionId_);
    TlsWipeBytes(KeySharePublic_);
    Transcript_.Clear();
    Output_.Clear();
    throw;
  }
}

TCorvaneTlsInputResult TCorvaneTlsClient::ProcessInput(const TBytes& buffer, int32_t offset, int32_t count)
{
  if (offset < 0 || count < 0 || static_cast<int64_t>(offset) + count > static_cast<int64_t>(buffer.size()))
    Raise("TLS input range is out of bounds", kInternalError);
  if (State_ == TCorvaneTlsState::tsFailed)
    return TCorvaneTlsInputResult::irFailed;
  if (State_ == TCorvaneTlsState::tsNew)
    Raise("Start the TLS handshake before input", kInternalError);
  if (static_cast<int64_t>(Input_.Count()) + count > kMaxInputQueue) {
    Fail("TLS input queue is full", kRecordOverflow, true);
    return TCorvaneTlsInputResult::irFailed;
  }
  bool processedAny = false;
  try {
    Input_.Append(buffer, offset, count);
    ProcessRecords(processedAny);
  } catch (const ECorvaneTlsError& e) {
    Fail(e.Message(), e.Alert, true);
  } catch (const ECorvaneCryptoError& e) {
    Fail("TLS crypto failure: " + e.Message(), kInternalError, true);
  } catch (const std::exception& e) {
    Fail(std::string("TLS internal failure: ") + e.what(), kInternalError, true);
  }
  if (State_ == TCorvaneTlsState::tsFailed)
    return TCorvaneTlsInputResult::irFailed;
  return processedAny ? TCorvaneTlsInputResult::irProgress : TCorvaneTlsInputResult::irNeedMoreInput;
}

void TCorvaneTlsClient::ProcessRecords(bool& processedAny)
{
  while (Input_.Count() >= 5 && State_ != TCorvaneTlsState::tsFailed) {
    const uint8_t type = Input_.PeekByte(0);
    const uint16_t version = static_cast<uint16_t>(Input_.PeekByte(1) << 8 | Input_.PeekByte(2));
    const int32_t length = Input_.PeekByte(3) << 8 | Input_.PeekByte(4);
    if (length > kMaxRecordFragment)
      Raise("TLS record is too large", kRecordOverflow);
    if (Input_.Count() < 5 + length)
      break;
    TBytes fragment = Input_.Peek(5, length);
    TTlsWipeGuard wipeFragment(fragment);
    Input_.Discard(5 + length);
    ProcessRecord(type, version, fragment);
    processedAny = true;
  }
}

void TCorvaneTlsClient::ProcessRecord(uint8_t type, uint16_t version, const TBytes& fragment)
{
  if (version < 0x0301 || version > 0x0303)
    Raise("Unsupported TLS record version", kProtocolVersion);
  if (type == kChangeCipherSpec) {
    if (State_ == TCorvaneTlsState::tsHandshaking && fragment.size() == 1 && fragment[0] == 1 &&
        (Version_ == TCorvaneTlsVersion::tvNone || Version_ == TCorvaneTlsVersion::tvTls13)) {
      // The compatibility record a TLS 1.3 server may send; it carries no meaning.
      if (version != 0x0303)
        Raise("Invalid TLS ChangeCipherSpec version", kProtocolVersion);
      return;
    }
    if (IsLegacy(Version_) && version != TlsVersionCode(Version_))
      Raise("Invalid TLS ChangeCipherSpec version", kProtocolVersion);
  }
  uint8_t contentType = type;
  TBytes plain;
  TTlsWipeGuard wipePlain(plain);
  if (ReadProtection_)
    contentType = ReadProtection_->Unprotect(type, version, fragment, plain);
  else
    plain = fragment;

  switch (contentType) {
  case kChangeCipherSpec:
    if (!IsLegacy(Version_))
      Raise("Unexpected TLS ChangeCipherSpec", kUnexpectedMessage);
    HandleChangeCipherSpec12(plain);
    break;
  case kAlert:
    HandleAlert(plain);
    break;
  case kHandshake:
    if (static_cast<int64_t>(HandshakeBuffer_.Count()) + static_cast<int64_t>(plain.size()) > kMaxHandshakeBuffer)
      Raise("TLS handshake buffer is too large", kDecodeError);
    HandshakeBuffer_.Append(plain, 0, static_cast<int32_t>(plain.size()));
    ReassembleHandshake();
    break;
  case kApplicationData:
    if (State_ != TCorvaneTlsState::tsOpen)
      Raise("Application data before TLS handshake", kUnexpectedMessage);
    if (static_cast<int64_t>(AppData_.Count()) + static_cast<int64_t>(plain.size()) > kMaxAppData)
      Raise("TLS application-data queue is full", kInternalError);
    AppData_.Append(plain, 0, static_cast<int32_t>(plain.size()));
    break;
  default:
    Raise("Unknown TLS record content type", kUnexpectedMessage);
  }
}

void TCorvaneTlsClient::ReassembleHandshake()
{
  while (HandshakeBuffer_.Count() >= 4 && State_ != TCorvaneTlsState::tsFailed) {
    const int32_t length =
        HandshakeBuffer_.PeekByte(1) << 16 | HandshakeBuffer_.PeekByte(2) << 8 | HandshakeBuffer_.PeekByte(3);
    if (HandshakeBuffer_.Count() < length + 4)
      break;
    TBytes message = HandshakeBuffer_.Peek(0, length + 4);
    HandshakeBuffer_.Discard(length + 4);
    DispatchHandshake(message);
  }
}

void TCorvaneTlsClient::DispatchHandshake(const TBytes& message)
{
  using THandler = void (TCorvaneTlsClient::*)(const TBytes&);
  enum class TFamily : uint8_t { fAny, f13, f12 };
  // ServerHello picks the version family (or asks for a second ClientHello), and a TLS 1.0-1.2
  // Certificate is followed by no ServerKeyExchange under RSA key transport: these two handlers
  // set the next phase themselves. Every other move is the table's.
  constexpr P kSetByHandler = P::tpIdle;
  struct TStep {
    TFamily Family;
    P Phase;
    uint8_t Message;
    THandler Handler;
    P Next;
    const char* Otherwise;  // the failure when a message of another type comes in this phase
  };
  static const TStep Steps[] = {
      {TFamily::fAny, P::tpServerHello, kServerHello, &TCorvaneTlsClient::HandleServerHello, kSetByHandler,
       "Expected TLS ServerHello"},
      // TLS 1.3
      {TFamily::f13, P::tp13EncryptedExtensions, kEncryptedExtensions, &TCorvaneTlsClient::HandleEncryptedExtensions,
       P::tp13CertificateOrRequest, "Expected TLS EncryptedExtensions"},
      {TFamily::f13, P::tp13CertificateOrRequest, kCertificateRequest, &TCorvaneTlsClient::HandleCertificateRequest13,
       P::tp13Certificate, "Expected TLS Certificate"},
      {TFamily::f13, P::tp13CertificateOrRequest, kCertificate, &TCorvaneTlsClient::HandleCertificate13,
       P::tp13CertificateVerify, "Expected TLS Certificate"},
      {TFamily::f13, P::tp13Certificate, kCertificate, &TCorvaneTlsClient::HandleCertificate13,
       P::tp13CertificateVerify, "Expected TLS Certificate"},
      {TFamily::f13, P::tp13CertificateVerify, kCertificateVerify, &TCorvaneTlsClient::HandleCertificateVerify13,
       P::tp13Finished, "Expected TLS CertificateVerify"},
      {TFamily::f13, P::tp13Finished, kFinished, &TCorvaneTlsClient::HandleFinished13, P::tpConnected,
       "Expected TLS Finished"},
      // TLS 1.0 to 1.2
      {TFamily::f12, P::tp12Certificate, kCertificate, &TCorvaneTlsClient::HandleCertificate12, kSetByHandler,
       "Expected TLS Certificate"},
      {TFamily::f12, P::tp12ServerKeyExchange, kServerKeyExchange, &TCorvaneTlsClient::HandleServerKeyExchange,
       P::tp12ServerHelloDone, "Expected TLS ServerKeyExchange"},
      {TFamily::f12, P::tp12ServerHelloDone, kCertificateRequest, &TCorvaneTlsClient::HandleCertificateRequest12,
       P::tp12ServerHelloDone, "Expected TLS ServerHelloDone"},
      {TFamily::f12, P::tp12ServerHelloDone, kServerHelloDone, &TCorvaneTlsClient::HandleServerHelloDone,
       P::tp12ChangeCipherSpec, "Expected TLS ServerHelloDone"},
      {TFamily::f12, P::tp12Finished, kFinished, &TCorvaneTlsClient::HandleFinished12, P::tpConnected,
       "Expected TLS Finished"},
  };

  const uint8_t type = message[0];
  TFamily family = TFamily::fAny;
  if (Phase_ != P::tpServerHello) {
    if (IsLegacy(Version_)) {
      family = TFamily::f12;
      if (State_ == TCorvaneTlsState::tsOpen) {
        HandleRenegotiation12(message);
        return;
      }
    } else {
      if (Version_ != TCorvaneTlsVersion::tvTls13)
        Raise("TLS version is not negotiated", kUnexpectedMessage);
      family = TFamily::f13;
      if (State_ == TCorvaneTlsState::tsOpen) {
        HandlePostHandshake13(message);
        return;
      }
    }
  }
  const char* otherwise = nullptr;
  for (const TStep& step : Steps) {
    if (step.Phase != Phase_ || (step.Family != family && step.Family != TFamily::fAny))
      continue;
    if (step.Message == type) {
      (this->*step.Handler)(message);
      if (step.Next != kSetByHandler && State_ != TCorvaneTlsState::tsFailed)
        Phase_ = step.Next;
      return;
    }
    otherwise = step.Otherwise;
  }
  if (otherwise)
    Raise(otherwise, kUnexpectedMessage);
  Raise(family == TFamily::f12 ? "Unexpected legacy TLS handshake message" : "Unexpected TLS handshake message",
        kUnexpectedMessage);
}

void TCorvaneTlsClient::HandleAlert(const TBytes& fragment)
{
  if (fragment.size() != 2)
    Raise("Malformed TLS alert", kDecodeError);
  const uint8_t level = fragment[0];
  const uint8_t description = fragment[1];
  if (description == 0) {
    PeerClosed_ = true;
    if (!CloseNotifySent_)
      SendCloseNotify();
    State_ = TCorvaneTlsState::tsClosed;
    return;
  }
  if (level != 1 && level != 2)
    Raise("Malformed TLS alert level", kDecodeError);
  // Name-based virtual hosts warn that they do not know the name they were given and go on
  // with their default certificate; that certificate is exactly what the caller wants to see.
  if (level == 1 && description == kUnrecognizedName && Phase_ == P::tpServerHello)
    return;
  // Our flight goes out only after the server's certificate and key exchange were accepted; the
  // certificate counts only when the server also signed the exchange with its key.
  const bool flightSent = Phase_ == P::tp12ChangeCipherSpec || Phase_ == P::tp12Finished;
  if (level == 2 && (description == kHandshakeFailure || description == kCertificateRequired) && flightSent &&
      CertificateRequested_ && PeerKeyProven_)
    ClientCertificateRequired_ = true;
  Fail(Format("Peer sent TLS alert %d", {static_cast<int>(description)}), description, false);
}

void TCorvaneTlsClient::SendHandshakePlain(const TBytes& message, uint16_t recordVersion)
{
  TBytes record;
  TlsBuildPlaintextRecord(record, kHandshake, message, recordVersion);
  Output_.Append(record, 0, static_cast<int32_t>(record.size()));
}

void TCorvaneTlsClient::SendHandshakeMessage(const TBytes& message)
{
  SendHandshakePlain(message, RetryReceived_ ? 0x0303 : 0x0301);
}

void TCorvaneTlsClient::SendHandshakeEncrypted(const TBytes& message)
{
  if (!WriteProtection_)
    Raise("TLS write keys are not installed", kInternalError);
  TBytes record = WriteProtection_->Protect(kHandshake, message);
  Output_.Append(record, 0, static_cast<int32_t>(record.size()));
}

void TCorvaneTlsClient::SendAlert(uint8_t level, uint8_t description)
{
  TBytes body{level, description};
  TBytes record;
  if (WriteProtection_)
    record = WriteProtection_->Protect(kAlert, body);
  else
    TlsBuildPlaintextRecord(record, kAlert, body, IsLegacy(Version_) ? TlsVersionCode(Version_) : 0x0303);
  Output_.Append(record, 0, static_cast<int32_t>(record.size()));
}

void TCorvaneTlsClient::Fail(const std::string& message, uint8_t alert, bool sendAlert)
{
  if (State_ == TCorvaneTlsState::tsFailed)
    return;
  FailureMessage_ = message;
  FailureAlert_ = alert;
  if (sendAlert) {
    try {
      SendAlert(2, alert);
    } catch (...) {
    }
  }
  State_ = TCorvaneTlsState::tsFailed;
  Phase_ = P::tpIdle;
  PeerClosed_ = true;
  CloseNotifySent_ = true;
  Input_.Clear();
  HandshakeBuffer_.Clear();
  AppData_.Clear();
  Transcript_.Clear();
  WipeSecrets();
  ReadProtection_.reset();
  WriteProtection_.reset();
}

void TCorvaneTlsClient::SendCloseNotify()
{
  if (CloseNotifySent_)
    return;
  if (State_ == TCorvaneTlsState::tsNew || State_ == TCorvaneTlsState::tsClosed || State_ == TCorvaneTlsState::tsFailed) {
    CloseNotifySent_ = true;
    return;
  }
  SendAlert(1, 0);
  CloseNotifySent_ = true;
  State_ = PeerClosed_ ? TCorvaneTlsState::tsClosed : TCorvaneTlsState::tsClosing;
}

int32_t TCorvaneTlsClient::ReadOutput(TBytes& buffer, int32_t offset, int32_t count)
{
  return Output_.Read(buffer, offset, count);
}

int32_t TCorvaneTlsClient::ReadApplicationData(TBytes& buffer, int32_t offset, int32_t count)
{
  return AppData_.Read(buffer, offset, count);
}

int32_t TCorvaneTlsClient::WriteApplicationData(const TBytes& buffer, int32_t offset, int32_t count)
{
  if (offset < 0 || count < 0 || static_cast<int64_t>(offset) + count > static_cast<int64_t>(buffer.size()))
    Raise("TLS plaintext range is out of bounds", kInternalError);
  if (State_ != TCorvaneTlsState::tsOpen || CloseNotifySent_ || !WriteProtection_)
    Raise("TLS application-data writes are closed", kInternalError);
  int32_t done = 0;
  bool first = true;
  while (done < count) {
    int32_t n = std::min(count - done, kMaxPlaintext);
    // The 1/n-1 split keeps the first block of a TLS 1.0 CBC record from being predictable.
    if (first && count > 1 && Version_ == TCorvaneTlsVersion::tvTls10 && Suite_.Cbc)
      n = 1;
    first = false;
    TBytes chunk = TlsCopyBytes(buffer, offset + done, n);
    TTlsWipeGuard wipeChunk(chunk);
    TBytes record = WriteProtection_->Protect(kApplicationData, chunk);
    Output_.Append(record, 0, static_cast<int32_t>(record.size()));
    done += n;
  }
  return count;
}

TBytes TCorvaneTlsClient::GetPeerCertificate(int32_t index) const
{
  if (index < 0 || index >= GetPeerCertificateCount())
    Raise("TLS peer-certificate index is out of bounds", kInternalError);
  return PeerCertificates_[static_cast<size_t>(index)];
}

void TCorvaneTlsClient::AddCertificate(const TBytes& der)
{
  if (der.empty())
    Raise("Empty server certificate", kBadCertificate);
  if (static_cast<int32_t>(PeerCertificates_.size()) >= kMaxPeerCertificates)
    Raise("Too many server certificates", kBadCertificate);
  if (PeerCertificateBytes_ + static_cast<int64_t>(der.size()) > kMaxPeerCertificateBytes)
    Raise("Server certificate chain is too large", kBadCertificate);
  PeerCertificates_.push_back(der);
  PeerCertificateBytes_ += static_cast<int64_t>(der.size());
}

void TCorvaneTlsClient::CreatePeerKey()
{
  if (PeerCertificates_.empty())
    Raise("Server sent no certificate", kBadCertificate);
  try {
    PeerKey_ = TCorvaneTlsPeerKey::FromCertificate(PeerCertificates_[0]);
  } catch (const std::exception& e) {
    Raise(std::string("Invalid server certificate: ") + e.what(), kBadCertificate);
  }
}

// ---------------------------------------------------------------------------------------------
// ClientHello and ServerHello

bool TCorvaneTlsClient::IsSupportedGroup(uint16_t group)
{
  return group == kX25519 || group == kSecp256r1 || group == kSecp384r1;
}

bool TCorvaneTlsClient::IsIpLiteral(const std::string& host)
{
  if (host.find(':') != std::string::npos)
    return true;
  int groups = 0;
  size_t i = 0;
  while (true) {
    int digits = 0;
    int value = 0;
    while (i < host.size() && host[i] >= '0' && host[i] <= '9') {
      value = value * 10 + (host[i] - '0');
      ++digits;
      ++i;
      if (digits > 3)
        return false;
    }
    if (digits == 0 || value > 255)
      return false;
    ++groups;
    if (i == host.size())
      return groups == 4;
    if (host[i] != '.' || groups == 4)
      return false;
    ++i;
  }
}

bool TCorvaneTlsClient::IsHelloRetryRandom(const TBytes& random)
{
  return random.size() == 32 && std::memcmp(random.data(), kHelloRetryRandom, 32) == 0;
}

bool TCorvaneTlsClient::HasDowngradeMarker(const TBytes& random)
{
  static const uint8_t marker[7] = {'D', 'O', 'W', 'N', 'G', 'R', 'D'};
  return random.size() == 32 && std::memcmp(random.data() + 24, marker, 7) == 0 &&
         (random[31] == 0 || random[31] == 1);
}

void TCorvaneTlsClient::GenerateKeyShare(uint16_t group)
{
  if (!IsSupportedGroup(group))
    Raise("Unsupported TLS key-share group", kIllegalParameter);
  KeySharePrivate_.Wipe();
  TlsWipeBytes(KeySharePublic_);
  KeyShareGroup_ = group;
  if (group == kX25519) {
    KeySharePrivate_ = RandomBytes_(32);
    KeySharePublic_ = CryptoX25519PublicKey(KeySharePrivate_);
    return;
  }
  const int32_t size = group == kSecp256r1 ? 32 : 48;
  for (int attempt = 0; attempt < 128; ++attempt) {
    KeySharePrivate_.Wipe();
    KeySharePrivate_ = RandomBytes_(size);
    try {
      KeySharePublic_ = CryptoEcPublicKey(CurveOfGroup(group), KeySharePrivate_);
      return;
    } catch (const ECorvaneCryptoError&) {
      TlsWipeBytes(KeySharePublic_);
    }
  }
  KeySharePrivate_.Wipe();
  Raise("Unable to generate a TLS key share", kInternalError);
}

TBytes TCorvaneTlsClient::BuildClientHello()
{
  ServerNameSent_ = !HostName_.empty() && !IsIpLiteral(HostName_);
  TCorvaneTlsWriter ext;
  if (ServerNameSent_) {
    // Sent exactly as given: the name is the caller's, and folding it would hide what was asked.
    const TBytes name = TlsStringToBytes(HostName_);
    if (name.empty() || name.size() > 253)
      Raise("TLS server name has an invalid length", kInternalError);
    for (uint8_t b : name)
      if (b < 0x01 || b > 0x7F)
        Raise("TLS server name must be an ASCII DNS name", kInternalError);
    ext.WriteUInt16(kExtServerName);
    ext.WriteUInt16(static_cast<uint32_t>(name.size() + 5));
    ext.WriteUInt16(static_cast<uint32_t>(name.size() + 3));
    ext.WriteUInt8(0);
    ext.WriteVector16(name);
  }
  ext.WriteUInt16(kExtSupportedGroups);
  ext.WriteUInt16(8);
  ext.WriteUInt16(6);
  ext.WriteUInt16(kX25519);
  ext.WriteUInt16(kSecp256r1);
  ext.WriteUInt16(kSecp384r1);
  ext.WriteUInt16(kExtEcPointFormats);
  ext.WriteUInt16(2);
  ext.WriteUInt8(1);
  ext.WriteUInt8(0);
  ext.WriteUInt16(kExtSignatureAlgorithms);
  ext.WriteUInt16(24);
  ext.WriteUInt16(22);
  for (uint16_t s : kOfferedSchemes)
    ext.WriteUInt16(s);
  ext.WriteUInt16(kExtExtendedMasterSecret);
  ext.WriteUInt16(0);
  ext.WriteUInt16(kExtRenegotiationInfo);
  ext.WriteUInt16(1);
  ext.WriteUInt8(0);
  ext.WriteUInt16(kExtSupportedVersions);
  ext.WriteUInt16(9);
  ext.WriteUInt8(8);
  ext.WriteUInt16(0x0304);
  ext.WriteUInt16(0x0303);
  ext.WriteUInt16(0x0302);
  ext.WriteUInt16(0x0301);
  if (!RetryCookie_.empty()) {
    ext.WriteUInt16(kExtCookie);
    ext.WriteUInt16(static_cast<uint32_t>(RetryCookie_.size() + 2));
    ext.WriteVector16(RetryCookie_);
  }
  ext.WriteUInt16(kExtKeyShare);
  ext.WriteUInt16(static_cast<uint32_t>(KeySharePublic_.size() + 6));
  ext.WriteUInt16(static_cast<uint32_t>(KeySharePublic_.size() + 4));
  ext.WriteUInt16(KeyShareGroup_);
  ext.WriteVector16(KeySharePublic_);
  TBytes extensions;
  ext.ToBytes(extensions);

  TCorvaneTlsWriter w;
  w.WriteUInt16(0x0303);
  w.WriteBytes(ClientRandom_);
  w.WriteVector8(SessionId_);
  w.WriteUInt16(static_cast<uint32_t>(sizeof kOfferedSuites));
  for (uint16_t s : kOfferedSuites)
    w.WriteUInt16(s);
  w.WriteUInt8(1);
  w.WriteUInt8(0);
  w.WriteVector16(extensions);
  TBytes body;
  w.ToBytes(body);
  TBytes message;
  TlsBuildHandshakeMessage(message, kClientHello, body);
  return message;
}

void TCorvaneTlsClient::HandleServerHello(const TBytes& message)
{
  TCorvaneTlsReader r(message, 4, static_cast<int32_t>(message.size()) - 4);
  const uint16_t legacyVersion = r.ReadUInt16();
  if (legacyVersion < 0x0301 || legacyVersion > 0x0303)
    Raise("Invalid TLS ServerHello version", kProtocolVersion);
  TBytes random;
  r.ReadBytes(random, 32);
  const bool retry = IsHelloRetryRandom(random);
  TBytes sessionId;
  r.ReadVector8(sessionId);
  const uint16_t suite = r.ReadUInt16();
  if (r.ReadUInt8() != 0)
    Raise("TLS compression is unsupported", kIllegalParameter);

  std::vector<uint16_t> seen;
  bool hasVersions = false, hasCookie = false, hasKeyShare = false;
  uint16_t selectedVersion = 0;
  TBytes cookie, keyShareData;
  if (r.Remaining() > 0) {
    TBytes block;
    r.ReadVector16(block);
    r.ExpectEnd();
    TCorvaneTlsReader er(block);
    while (er.Remaining() > 0) {
      const uint16_t type = er.ReadUInt16();
      TBytes data;
      er.ReadVector16(data);
      RecordExtensionType(seen, type);
      TCorvaneTlsReader dr(data);
      switch (type) {
      case kExtServerName:
        if (!data.empty())
          Raise("Malformed server-name response", kDecodeError);
        break;
      case kExtEcPointFormats: {
        TBytes formats;
        dr.ReadVector8(formats);
        dr.ExpectEnd();
        if (std::find(formats.begin(), formats.end(), 0) == formats.end())
          Raise("Unsupported EC point format", kIllegalParameter);
        break;
      }
      case kExtExtendedMasterSecret:
        if (!data.empty())
          Raise("Malformed extended-master-secret extension", kDecodeError);
        break;
      case kExtSupportedVersions:
        selectedVersion = dr.ReadUInt16();
        dr.ExpectEnd();
        hasVersions = true;
        break;
      case kExtCookie:
        dr.ReadVector16(cookie);
        dr.ExpectEnd();
        if (cookie.empty())
          Raise("Empty TLS retry cookie", kIllegalParameter);
        hasCookie = true;
        break;
      case kExtKeyShare:
        keyShareData = data;
        hasKeyShare = true;
        break;
      case kExtRenegotiationInfo: {
        TBytes renegotiated;
        dr.ReadVector8(renegotiated);
        dr.ExpectEnd();
        if (!renegotiated.empty())
          Raise("TLS renegotiation is unsupported", kHandshakeFailure);
        break;
      }
      default:
        Raise("Unsolicited TLS ServerHello extension", kUnsupportedExtension);
      }
    }
  }
  auto has = [&seen](uint16_t type) { return std::find(seen.begin(), seen.end(), type) != seen.end(); };

  if (hasVersions) {
    if (selectedVersion != 0x0304 || legacyVersion != 0x0303)
      Raise("Unsupported selected TLS version", kProtocolVersion);
    Version_ = TCorvaneTlsVersion::tvTls13;
  } else {
    if (retry)
      Raise("HelloRetryRequest has no TLS version", kMissingExtension);
    Version_ = legacyVersion == 0x0303   ? TCorvaneTlsVersion::tvTls12
               : legacyVersion == 0x0302 ? TCorvaneTlsVersion::tvTls11
                                         : TCorvaneTlsVersion::tvTls10;
  }
  TCorvaneTlsSuiteParams params;
  if (!GetTlsSuiteParams(suite, Version_, params))
    Raise("Server selected an unoffered cipher", kIllegalParameter);
  Suite_ = params;

  if (IsLegacy(Version_)) {
    if (sessionId.size() > 32)
      Raise("TLS session ID is too long", kIllegalParameter);
    if (hasKeyShare || hasCookie)
      Raise("Invalid legacy ServerHello extension", kUnsupportedExtension);
    if (has(kExtServerName) && !ServerNameSent_)
      Raise("Unsolicited server-name response", kUnsupportedExtension);
    if (HasDowngradeMarker(random))
      Raise("TLS downgrade marker received", kIllegalParameter);
    CipherSuite_ = suite;
    ExtendedMasterSecret_ = has(kExtExtendedMasterSecret);
    ServerRandom_ = random;
    Transcript_.Add(message);
    Phase_ = P::tp12Certificate;
    return;
  }

  if (!TlsConstantTimeEquals(sessionId, SessionId_))
    Raise("TLS 1.3 session ID was not echoed", kIllegalParameter);
  // A retry request may ask for nothing but a cookie round trip and keep the key share offered;
  // one that asks for neither is judged with the retry's other checks below.
  if (!hasKeyShare && !retry)
    Raise("TLS ServerHello has no key share", kMissingExtension);
  if (has(kExtExtendedMasterSecret) || has(kExtRenegotiationInfo) || has(kExtServerName) || has(kExtEcPointFormats))
    Raise("Invalid TLS 1.3 ServerHello extension", kUnsupportedExtension);
  uint16_t group = KeyShareGroup_;
  TBytes serverShare;
  if (hasKeyShare) {
    TCorvaneTlsReader kr(keyShareData);
    group = kr.ReadUInt16();
    if (!retry)
      kr.ReadVector16(serverShare);
    kr.ExpectEnd();
  }

  if (retry) {
    if (HandshakeBuffer_.Count() != 0)
      Raise("Handshake data follows TLS HelloRetryRequest", kUnexpectedMessage);
    if (RetryReceived_)
      Raise("Second TLS HelloRetryRequest", kUnexpectedMessage);
    // A request that changes nothing in the second ClientHello is illegal.
    if (hasKeyShare ? (!IsSupportedGroup(group) || group == KeyShareGroup_) : !hasCookie)
      Raise("Invalid TLS retry key-share group", kIllegalParameter);
    Transcript_.ReplaceWithMessageHash(Suite_.Hash);
    Transcript_.Add(message);
    RetryReceived_ = true;
    RetrySuite_ = suite;
    TlsWipeBytes(RetryCookie_);
    RetryCookie_ = cookie;
    if (hasKeyShare)
      GenerateKeyShare(group);
    TBytes hello = BuildClientHello();
    Transcript_.Add(hello);
    SendHandshakeMessage(hello);
    return;
  }

  if (hasCookie)
    Raise("Cookie in final TLS ServerHello", kUnsupportedExtension);
  if (RetryReceived_ && suite != RetrySuite_)
    Raise("TLS retry changed cipher suite", kIllegalParameter);
  if (group != KeyShareGroup_)
    Raise("Server selected the wrong key share", kIllegalParameter);
  if (HandshakeBuffer_.Count() != 0)
    Raise("Handshake data follows TLS ServerHello", kUnexpectedMessage);
  CipherSuite_ = suite;
  ServerRandom_ = random;
  Transcript_.Add(message);
  TTlsSecret shared;
  if (group == kX25519 && serverShare.size() != 32)
    Raise("Invalid X25519 server key share", kIllegalParameter);
  try {
    shared = KeyShareSecret(group, KeySharePrivate_, serverShare);
  } catch (const ECorvaneCryptoError&) {
    Raise("Invalid TLS server key share", kIllegalParameter);
  }
  DeriveHandshakeKeys(shared);
  KeySharePrivate_.Wipe();
  Phase_ = P::tp13EncryptedExtensions;
}
