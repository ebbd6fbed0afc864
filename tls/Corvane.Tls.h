// The client-side TLS engine for TLS 1.0 to 1.3. It performs no I/O: the caller hands it the
// bytes received from the server and sends whatever it queues. It keeps the server's
// certificates exactly as sent; judging the chain and the host name is the caller's business,
// but the server's handshake signatures are checked with the leaf certificate's key.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Base.SysUtils.h"
#include "Corvane.Tls.Keys.h"
#include "Corvane.Tls.Messages.h"
#include "Corvane.Tls.RecordLayer.h"
#include "Corvane.Tls.Types.h"

enum class TCorvaneTlsState : uint8_t { tsNew = 0, tsHandshaking = 1, tsOpen = 2, tsClosing = 3, tsClosed = 4, tsFailed = 5 };

enum class TCorvaneTlsInputResult : uint8_t { irProgress = 0, irNeedMoreInput = 1, irFailed = 2 };

// Where the handshake stands: what the engine waits for next. The TLS 1.3 and the TLS 1.0-1.2
// handshakes part after the ServerHello and meet again at tpConnected.
enum class TCorvaneTlsPhase : uint8_t {
  tpIdle = 0,                     // not started, or failed
  tpServerHello = 1,              // ClientHello sent (again after a HelloRetryRequest)
  tp13EncryptedExtensions = 2,    // handshake keys installed both ways
  tp13CertificateOrRequest = 3,   // a CertificateRequest may come before the Certificate
  tp13Certificate = 4,            // after a CertificateRequest
  tp13CertificateVerify = 5,
  tp13Finished = 6,
  tp12Certificate = 7,
  tp12ServerKeyExchange = 8,      // not for RSA key transport
  tp12ServerHelloDone = 9,        // a CertificateRequest may come first
  tp12ChangeCipherSpec = 10,      // our key exchange, ChangeCipherSpec and Finished sent
  tp12Finished = 11,              // the server's read keys installed
  tpConnected = 12,               // handshake complete; post-handshake messages only
};

// The engine's secrets, each in a slot of its own from when it is made until it is wiped.
enum class TCorvaneTlsSecretSlot : uint8_t {
  ssClientHandshakeTraffic = 1,    // TLS 1.3, until our Finished is sent
  ssServerHandshakeTraffic = 2,    // TLS 1.3, until our Finished is sent
  ssMaster = 3,                    // TLS 1.3 main secret, or the TLS 1.0-1.2 master secret
  ssClientApplicationTraffic = 4,  // TLS 1.3, replaced by each KeyUpdate
  ssServerApplicationTraffic = 5,  // TLS 1.3, replaced by each KeyUpdate
  ssServerKeyExchangeValue = 6,    // TLS 1.0-1.2: the server's (EC)DHE public value
  ssDhePrime = 7,                  // TLS 1.0-1.2 DHE p
  ssDheGenerator = 8,              // TLS 1.0-1.2 DHE g
  ssServerWriteKey = 9,            // TLS 1.0-1.2, until the server's ChangeCipherSpec
  ssServerWriteIv = 10,
  ssServerMacKey = 11,
};

class TCorvaneTlsClient {
public:
  explicit TCorvaneTlsClient(std::string hostName);
  virtual ~TCorvaneTlsClient();
  TCorvaneTlsClient(const TCorvaneTlsClient&) = delete;
  TCorvaneTlsClient& operator=(const TCorvaneTlsClient&) = delete;

  void StartHandshake();
  // Never raises once the engine has started, except for a bad range: failures become tsFailed.
  TCorvaneTlsInputResult ProcessInput(const TBytes& buffer, int32_t offset, int32_t count);
  int32_t ReadOutput(TBytes& buffer, int32_t offset, int32_t count);
  int32_t PendingOutputSize() const { return Output_.Count(); }
  int32_t WriteApplicationData(const TBytes& buffer, int32_t offset, int32_t count);
  int32_t ReadApplicationData(TBytes& buffer, int32_t offset, int32_t count);
  int32_t ApplicationDataSize() const { return AppData_.Count(); }
  void SendCloseNotify();

  int32_t GetPeerCertificateCount() const { return static_cast<int32_t>(PeerCertificates_.size()); }
  // A copy of the DER as sent; 0 is the leaf.
  TBytes GetPeerCertificate(int32_t index) const;

  TCorvaneTlsState State() const { return State_; }
  TCorvaneTlsVersion Version() const { return Version_; }
  uint16_t CipherSuite() const { return CipherSuite_; }
  bool HandshakeComplete() const { return HandshakeComplete_; }
  bool PeerClosed() const { return PeerClosed_; }
  bool CloseNotifySent() const { return CloseNotifySent_; }
  const std::string& FailureMessage() const { return FailureMessage_; }
  // The handshake ended with the server refusing to go on without a client certificate: it had
  // asked for one, sent its certificate, proven that it holds the certificate's key by signing
  // its key exchange over our random, and answered our flight, which held no certificate, with
  // a handshake_failure or certificate_required alert. Its certificates are kept. Under RSA key
  // transport the server proves nothing before its Finished (anyone can send a public chain and
  // take a premaster secret it cannot read), so such an alert stays a plain failure.
  bool ClientCertificateRequired() const { return ClientCertificateRequired_; }
  uint8_t FailureAlert() const { return FailureAlert_; }
  const std::string& HostName() const { return HostName_; }

  static bool IsSupportedGroup(uint16_t group);
  // Contains ":" or is four dotted decimal groups of at most 255 each.
  static bool IsIpLiteral(const std::string& host);
  static bool IsHelloRetryRandom(const TBytes& random);
  static bool HasDowngradeMarker(const TBytes& random);

protected:
  // Where the engine draws its randoms, keys and nonces of its own; a test replaces it to make
  // a handshake reproducible byte for byte.
  TBytes (*RandomBytes_)(int32_t count) = &CryptoRandomBytes;

  // Engine core.
  void ProcessRecords(bool& processedAny);
  void ProcessRecord(uint8_t type, uint16_t version, const TBytes& fragment);
  void ReassembleHandshake();
  void DispatchHandshake(const TBytes& message);
  void HandleAlert(const TBytes& fragment);
  void SendHandshakePlain(const TBytes& message, uint16_t recordVersion);
  void SendHandshakeMessage(const TBytes& message);
  void SendHandshakeEncrypted(const TBytes& message);
  void SendAlert(uint8_t level, uint8_t description);
  void Fail(const std::string& message, uint8_t alert, bool sendAlert);
  void WipeSecrets();
  void ClearPeerCertificates();
  void AddCertificate(const TBytes& der);
  void CreatePeerKey();

  // Hellos.
  void GenerateKeyShare(uint16_t group);
  TBytes BuildClientHello();
  void HandleServerHello(const TBytes& message);

  // TLS 1.3.
  void DeriveHandshakeKeys(const TBytes& sharedSecret);
  void HandleEncryptedExtensions(const TBytes& message);
  void HandleCertificateRequest13(const TBytes& message);
  void HandleCertificate13(const TBytes& message);
  void HandleCertificateVerify13(const TBytes& message);
  void HandleFinished13(const TBytes& message);
  void DeriveApplicationKeys();
  void SendClientFinished13();
  void HandlePostHandshake13(const TBytes& message);
  void UpdateTrafficKeys(TTlsSecret& secret, std::unique_ptr<TCorvaneTlsRecordProtection>& protection);
  std::unique_ptr<TCorvaneTlsRecordProtection> Protection13(const TBytes& secret);

  // TLS 1.2 and earlier.
  // A HelloRequest after the handshake is declined with a warning; anything else is fatal.
  void HandleRenegotiation12(const TBytes& message);
  void HandleCertificate12(const TBytes& message);
  void HandleServerKeyExchange(const TBytes& message);
  void HandleCertificateRequest12(const TBytes& message);
  void HandleServerHelloDone(const TBytes& message);
  void SendClientFlight12();
  void HandleChangeCipherSpec12(const TBytes& fragment);
  void HandleFinished12(const TBytes& message);
  TBytes Prf12(const TBytes& secret, std::string_view label, const TBytes& seed, int32_t length) const;
  TBytes TranscriptHash12() const;

  std::string HostName_;
  TCorvaneTlsState State_ = TCorvaneTlsState::tsNew;
  TCorvaneTlsPhase Phase_ = TCorvaneTlsPhase::tpIdle;
  TCorvaneTlsVersion Version_ = TCorvaneTlsVersion::tvNone;
  uint16_t CipherSuite_ = 0;
  TCorvaneTlsSuiteParams Suite_{};
  uint16_t RetrySuite_ = 0;
  bool RetryReceived_ = false;
  bool ServerNameSent_ = false;
  bool ExtendedMasterSecret_ = false;
  bool CertificateRequested_ = false;
  bool PeerClosed_ = false;
  bool CloseNotifySent_ = false;
  bool HandshakeComplete_ = false;
  bool ClientCertificateRequired_ = false;
  // The server signed this handshake with the key of the leaf it sent: a ServerKeyExchange
  // signature, or a TLS 1.3 CertificateVerify, checked against the peer key.
  bool PeerKeyProven_ = false;
  std::string FailureMessage_;
  uint8_t FailureAlert_ = 0;
  TCorvaneTlsByteQueue Input_;
  TCorvaneTlsByteQueue HandshakeBuffer_;
  TCorvaneTlsByteQueue Output_;
  TCorvaneTlsByteQueue AppData_;
  TCorvaneTlsTranscript Transcript_;
  std::unique_ptr<TCorvaneTlsRecordProtection> ReadProtection_;
  std::unique_ptr<TCorvaneTlsRecordProtection> WriteProtection_;
  TBytes ClientRandom_;
  TBytes ServerRandom_;
  TBytes SessionId_;
  uint16_t KeyShareGroup_ = 0;
  TTlsSecret KeySharePrivate_;
  TBytes KeySharePublic_;
  TBytes RetryCookie_;
  // Indexed by TCorvaneTlsSecretSlot (0 unused); every slot wipes itself.
  std::array<TTlsSecret, 12> Secrets_;
  TTlsSecret& Secret(TCorvaneTlsSecretSlot slot) { return Secrets_[static_cast<size_t>(slot)]; }
  std::vector<TBytes> PeerCertificates_;
  int64_t PeerCertificateBytes_ = 0;
  std::unique_ptr<TCorvaneTlsPeerKey> PeerKey_;
};
