// The TLS engine taken through whole handshakes. The target plays the server with fixed keys (an
// X25519 share and a P-256 certificate key) and runs the server's side of the key schedule, so
// the handshake messages of the input reach the engine protected and signed as a real server
// would send them: the TLS 1.3 encrypted flight, the post-handshake messages and the TLS 1.2
// Finished are fuzzed, not only what comes before the first signature or record key.
//
// Input: one control byte, then entries of [flags][type][length, 2 bytes][body]. Each entry is one
// message the server sends, in order.
//   control bit 0   the keys the target keeps: 0 TLS 1.3, 1 TLS 1.2
//   control bit 1   an IP literal as the host (no server name sent)
//   control bits 2-3  bytes per call into the engine: all, 1, 7 or 64
//   flags bit 0     fill in what the server computes: the session id echo of a ServerHello; the
//                   fixed certificate of a Certificate (the body is ignored); the signature after
//                   a CertificateVerify or ServerKeyExchange body (the body is then the signature
//                   scheme, or the key-exchange parameters followed by the scheme); the
//                   verify_data of a Finished (the body is ignored)
//   flags bit 1     the message shares a record with the next entry
//   flags bits 4-5  content type: handshake (the type byte and body make one message), change
//                   cipher spec, alert, application data (the body as it is)
//   flags bit 6     a plaintext record even where record keys are installed (a change cipher spec
//                   always goes in plaintext)
// The engine's randoms come from a counter, and the target's own keys are fixed, so a finding
// replays the same way; only the ECDSA signatures the target makes use fresh nonces.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Corvane.Crypto.Functions.h"
#include "Corvane.Crypto.NistCurves.h"
#include "Corvane.Tls.h"

namespace {

constexpr uint8_t kHandshake = 22;
constexpr uint8_t kChangeCipherSpec = 20;
constexpr uint8_t kFill = 0x01;
constexpr uint8_t kJoin = 0x02;
constexpr uint8_t kPlain = 0x40;
constexpr size_t kMaxEntries = 32;

TBytes Cat(std::initializer_list<TBytes> parts)
{
  TBytes out;
  for (const TBytes& p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

TBytes U16(size_t n) { return {static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)}; }
TBytes U24(size_t n) { return {static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)}; }

TBytes Message(uint8_t type, const TBytes& body)
{
  TBytes out;
  TlsBuildHandshakeMessage(out, type, body);
  return out;
}

// RFC 7748 section 6.1, Bob: the server's key share.
const TBytes& ServerSharePrivate()
{
  static const TBytes key = HexToBytes("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
  return key;
}

// RFC 6979 appendix A.2.5: the P-256 key of the certificate below.
const TBytes& SigningKey()
{
  static const TBytes key = HexToBytes("c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721");
  return key;
}

// A self-signed certificate for "fuzz.example" over the key above, valid until 2126.
const TBytes& Certificate()
{
  static const TBytes der = HexToBytes(
      "3082017130820118a003020102020101300a06082a8648ce3d04030230173115301306035504030c0c66757a7a2e6578"
      "616d706c653020170d3236313231333231323335375a180f32313236313131393231323335375a301731153013060355"
      "04030c0c66757a7a2e6578616d706c653059301306072a8648ce3d020106082a8648ce3d0301070342000460fed4ba25"
      "5a9d31c961eb74c6356d68c049b8923b61fa6ce669622e60f29fb67903fe1008b8bc99a41ae9e95628bc64f2f1b20c2d"
      "7e9f5177a3c294d4462299a3533051301d0603551d0e041604141a9569579bce329a942d0769c9c0b56431563710301f"
      "0603551d230418301680141a9569579bce329a942d0769c9c0b56431563710300f0603551d130101ff040530030101ff"
      "300a06082a8648ce3d0403020347003044022078c372e1363fdc84ea470b805eed59539056117a9fa9234cf3b67f76fc"
      "3a938d022018806131406b88b6b6ef9ec30c5073b65614359fc2235a3193a836aa767c68a3");
  return der;
}

uint8_t gCounter = 0;

TBytes CountingRandom(int32_t count)
{
  TBytes out(static_cast<size_t>(count));
  for (auto& b : out)
    b = ++gCounter;
  return out;
}

class TFuzzClient : public TCorvaneTlsClient {
public:
  explicit TFuzzClient(const std::string& host) : TCorvaneTlsClient(host) { RandomBytes_ = &CountingRandom; }
};

// A bounded reader over a message body; any overrun just marks it failed.
struct TCursor {
  const TBytes& Data;
  size_t At = 0;
  bool Ok = true;

  size_t Take(size_t n)
  {
    if (!Ok || n > Data.size() - At) {
      Ok = false;
      return At;
    }
    const size_t start = At;
    At += n;
    return start;
  }
  uint32_t Number(size_t n)
  {
    const size_t start = Take(n);
    uint32_t v = 0;
    for (size_t i = 0; Ok && i < n; ++i)
      v = v << 8 | Data[start + i];
    return Ok ? v : 0;
  }
  TBytes Vector(size_t lengthBytes)
  {
    const size_t n = Number(lengthBytes);
    const size_t start = Take(n);
    return Ok ? TBytes(Data.begin() + static_cast<long>(start), Data.begin() + static_cast<long>(start + n)) : TBytes{};
  }
};

// What the target reads back from the ClientHello.
struct THelloFacts {
  TBytes Random;
  TBytes SessionId;
  TBytes X25519Share;
};

THelloFacts ReadClientHello(const TBytes& message)
{
  THelloFacts facts;
  TCursor c{message};
  c.Take(4 + 2);
  const size_t random = c.Take(32);
  if (c.Ok)
    facts.Random.assign(message.begin() + static_cast<long>(random), message.begin() + static_cast<long>(random + 32));
  facts.SessionId = c.Vector(1);
  c.Vector(2);
  c.Vector(1);
  const TBytes extensions = c.Vector(2);
  TCursor e{extensions};
  while (e.Ok && e.At < extensions.size()) {
    const uint32_t type = e.Number(2);
    const TBytes data = e.Vector(2);
    if (type != 51)
      continue;
    TCursor shares{data};
    const TBytes list = shares.Vector(2);
    TCursor s{list};
    while (s.Ok && s.At < list.size()) {
      const uint32_t group = s.Number(2);
      const TBytes key = s.Vector(2);
      if (group == 0x001d)
        facts.X25519Share = key;
    }
  }
  return facts;
}

// The server's side of the connection: its transcript, its keys and where the handshake stands.
class TServer {
public:
  TServer(bool tls13, TFuzzClient& client, size_t chunk) : Tls13_(tls13), Client_(client), Chunk_(chunk) {}

  bool Failed() const { return Failed_; }

  void Start()
  {
    Client_.StartHandshake();
    const TBytes hello = DrainOutput();
    if (hello.size() > 5) {
      const TBytes message(hello.begin() + 5, hello.end());
      Hello_ = ReadClientHello(message);
      Transcript_.Add(message);
    }
  }

  void Send(uint8_t flags, uint8_t type, TBytes body)
  {
    const uint8_t kind = (flags >> 4) & 3;
    const uint8_t contentType = kind == 0 ? kHandshake : kind == 1 ? kChangeCipherSpec : kind == 2 ? 21 : 23;
    const bool plain = (flags & kPlain) != 0 || contentType == kChangeCipherSpec || !Write_;
    if (contentType != kHandshake) {
      Queue(contentType, body, plain);
      if (contentType == kChangeCipherSpec && !Tls13_ && PendingWrite_)
        Flush(), Write_ = std::move(PendingWrite_);
    } else {
      if (flags & kFill)
        body = Fill(type, std::move(body));
      const TBytes message = Message(type, body);
      Transcript_.Add(message);
      Queue(kHandshake, message, plain);
      AfterMessage(type, body);
    }
    if (!(flags & kJoin))
      Flush();
  }

  void Flush()
  {
    if (!Pending_.empty()) {
      const TBytes record = Pending_.back().second ? Plain(Pending_.back().first, Joined_) : Seal(Pending_.back().first, Joined_);
      Wire_.insert(Wire_.end(), record.begin(), record.end());
    }
    Pending_.clear();
    Joined_.clear();
    size_t at = 0;
    while (at < Wire_.size() && !Failed_) {
      const size_t n = std::min(Chunk_ == 0 ? Wire_.size() : Chunk_, Wire_.size() - at);
      const TBytes piece(Wire_.begin() + static_cast<long>(at), Wire_.begin() + static_cast<long>(at + n));
      at += n;
      if (Client_.ProcessInput(piece, 0, static_cast<int32_t>(piece.size())) == TCorvaneTlsInputResult::irFailed)
        Failed_ = true;
      ReadClientFlight(DrainOutput());
    }
    Wire_.clear();
  }

private:
  // Messages of one record wait here until the record is complete.
  void Queue(uint8_t contentType, const TBytes& bytes, bool plain)
  {
    if (!Pending_.empty() && (Pending_.back().first != contentType || Pending_.back().second != plain))
      Flush();
    Pending_.emplace_back(contentType, plain);
    Joined_.insert(Joined_.end(), bytes.begin(), bytes.end());
  }

  TBytes Plain(uint8_t contentType, const TBytes& fragment) const
  {
    TBytes record;
    TlsBuildPlaintextRecord(record, contentType, fragment, 0x0303);
    return record;
  }

  TBytes Seal(uint8_t contentType, const TBytes& fragment)
  {
    try {
      return Write_->Protect(contentType, fragment);
    } catch (const ECorvaneTlsError&) {
      return Plain(contentType, fragment);  // over the record size limit
    }
  }

  TBytes Fill(uint8_t type, TBytes body)
  {
    switch (type) {
      case 2:
        if (body.size() >= 35 + Hello_.SessionId.size() && body[34] == Hello_.SessionId.size())
          std::copy(Hello_.SessionId.begin(), Hello_.SessionId.end(), body.begin() + 35);
        return body;
      case 11: {
        const TBytes& der = Certificate();
        if (Tls13_) {
          const TBytes entry = Cat({U24(der.size()), der, U16(0)});
          return Cat({{0}, U24(entry.size()), entry});
        }
        const TBytes entry = Cat({U24(der.size()), der});
        return Cat({U24(entry.size()), entry});
      }
      case 12:  // TLS 1.0-1.2 ServerKeyExchange: parameters, then the scheme
        if (body.size() >= 2) {
          const uint16_t scheme = static_cast<uint16_t>(body[body.size() - 2] << 8 | body[body.size() - 1]);
          const TBytes params(body.begin(), body.end() - 2);
          return Cat({body, Sign(scheme, Cat({Hello_.Random, ServerRandom_, params}))});
        }
        return body;
      case 15:  // TLS 1.3 CertificateVerify: the scheme
        if (body.size() == 2) {
          const uint16_t scheme = static_cast<uint16_t>(body[0] << 8 | body[1]);
          const TBytes content = Cat({TBytes(64, 0x20), TlsStringToBytes("TLS 1.3, server CertificateVerify"), {0},
                                      Transcript_.Hash(Suite_.Hash)});
          return Cat({body, Sign(scheme, content)});
        }
        return body;
      case 20:
        if (Tls13_)
          return ServerHandshake_.empty() ? body
                                          : Tls13FinishedVerifyData(Suite_.Hash, ServerHandshake_, Transcript_.Hash(Suite_.Hash));
        return Master_.empty() ? body : TlsPHash(Suite_.Hash, Master_, "server finished", Transcript_.Hash(Suite_.Hash), 12);
      default:
        return body;
    }
  }

  TBytes Sign(uint16_t scheme, const TBytes& content) const
  {
    TTlsSignatureSchemeInfo info;
    const auto hash = TlsSignatureSchemeInfo(scheme, info) ? static_cast<TCorvaneCryptoHashKind>(info.Hash)
                                                             : TCorvaneCryptoHashKind::hkSHA256;
    const TBytes signature = NistEcdsaSign(0, CryptoHash(hash, content), SigningKey());
    return Cat({U16(signature.size()), signature});
  }

  // Key changes that follow the message just sent.
  void AfterMessage(uint8_t type, const TBytes& body)
  {
    if (type == 2 && !SawServerHello_) {
      SawServerHello_ = true;
      ReadServerHello(body);
      if (Tls13_ && Suite_.Suite != 0 && Hello_.X25519Share.size() == 32)
        InstallHandshakeKeys();
    } else if (type == 20 && Tls13_ && !ServerHandshake_.empty() && ServerApplication_.empty()) {
      Flush();
      const TBytes transcript = Transcript_.Hash(Suite_.Hash);
      ServerApplication_ = TlsDeriveSecret(Suite_.Hash, Master_, "s ap traffic", transcript);
      Write_ = Protection13(ServerApplication_);
    } else if (type == 24 && Tls13_ && !ServerApplication_.empty()) {
      Flush();
      ServerApplication_ = TlsHkdfExpandLabel(Suite_.Hash, ServerApplication_, "traffic upd", {}, TlsHashLength(Suite_.Hash));
      Write_ = Protection13(ServerApplication_);
    }
  }

  void ReadServerHello(const TBytes& body)
  {
    TCursor c{body};
    c.Take(2);
    const size_t random = c.Take(32);
    if (c.Ok)
      ServerRandom_.assign(body.begin() + static_cast<long>(random), body.begin() + static_cast<long>(random + 32));
    c.Vector(1);
    const uint16_t suite = static_cast<uint16_t>(c.Number(2));
    c.Take(1);
    const TBytes extensions = c.Vector(2);
    TCursor e{extensions};
    while (e.Ok && e.At < extensions.size()) {
      if (e.Number(2) == 0x0017)
        ExtendedMasterSecret_ = true;
      e.Vector(2);
    }
    if (c.Ok && !GetTlsSuiteParams(suite, Tls13_ ? TCorvaneTlsVersion::tvTls13 : TCorvaneTlsVersion::tvTls12, Suite_))
      Suite_ = {};
  }

  void InstallHandshakeKeys()
  {
    const auto hash = Suite_.Hash;
    const int32_t length = TlsHashLength(hash);
    const TBytes zeros(static_cast<size_t>(length), 0);
    const TBytes empty = CryptoHash(hash, {});
    TBytes shared;
    try {
      shared = CryptoX25519SharedSecret(ServerSharePrivate(), Hello_.X25519Share);
    } catch (const ECorvaneCryptoError&) {
      return;
    }
    const TBytes early = CryptoHmac(hash, zeros, zeros);
    const TBytes handshake = CryptoHmac(hash, TlsDeriveSecret(hash, early, "derived", empty), shared);
    ServerHandshake_ = TlsDeriveSecret(hash, handshake, "s hs traffic", Transcript_.Hash(hash));
    Master_ = CryptoHmac(hash, TlsDeriveSecret(hash, handshake, "derived", empty), zeros);
    Flush();
    Write_ = Protection13(ServerHandshake_);
  }

  std::unique_ptr<TCorvaneTlsRecordProtection> Protection13(const TBytes& secret) const
  {
    return std::make_unique<TCorvaneTlsRecordProtection>(
        TCorvaneTlsVersion::tvTls13, Suite_, TlsHkdfExpandLabel(Suite_.Hash, secret, "key", {}, Suite_.KeyLength),
        TlsHkdfExpandLabel(Suite_.Hash, secret, "iv", {}, Suite_.FixedIvLength), TBytes{});
  }

  TBytes DrainOutput()
  {
    TBytes out(static_cast<size_t>(Client_.PendingOutputSize()));
    out.resize(static_cast<size_t>(Client_.ReadOutput(out, 0, static_cast<int32_t>(out.size()))));
    TBytes scratch(4096);
    while (Client_.ApplicationDataSize() > 0)
      Client_.ReadApplicationData(scratch, 0, static_cast<int32_t>(scratch.size()));
    return out;
  }

  // TLS 1.2: the client's plaintext messages join the transcript; at its ChangeCipherSpec the
  // target derives the keys from the client's share and adds the Finished the client sent.
  void ReadClientFlight(const TBytes& records)
  {
    if (Tls13_ || !Master_.empty() || Suite_.Suite == 0)
      return;
    size_t at = 0;
    while (at + 5 <= records.size()) {
      const size_t length = static_cast<size_t>(records[at + 3] << 8 | records[at + 4]);
      if (at + 5 + length > records.size())
        return;
      const TBytes fragment(records.begin() + static_cast<long>(at + 5), records.begin() + static_cast<long>(at + 5 + length));
      if (records[at] == kHandshake) {
        Transcript_.Add(fragment);
        if (!fragment.empty() && fragment[0] == 16)
          ClientShare_ = TBytes(fragment.begin() + std::min<long>(5, static_cast<long>(fragment.size())), fragment.end());
      } else if (records[at] == kChangeCipherSpec) {
        DeriveKeys12();
        return;
      }
      at += 5 + length;
    }
  }

  void DeriveKeys12()
  {
    TBytes premaster;
    try {
      premaster = CryptoX25519SharedSecret(ServerSharePrivate(), ClientShare_);
    } catch (const ECorvaneCryptoError&) {
      return;
    }
    const auto hash = Suite_.Hash;
    Master_ = ExtendedMasterSecret_ ? TlsPHash(hash, premaster, "extended master secret", Transcript_.Hash(hash), 48)
                                    : TlsPHash(hash, premaster, "master secret", Cat({Hello_.Random, ServerRandom_}), 48);
    const int32_t mac = Suite_.MacKeyLength, key = Suite_.KeyLength, iv = Suite_.FixedIvLength;
    const TBytes block = TlsPHash(hash, Master_, "key expansion", Cat({ServerRandom_, Hello_.Random}), 2 * (mac + key + iv));
    auto part = [&block](int32_t from, int32_t n) {
      return TBytes(block.begin() + from, block.begin() + from + n);
    };
    PendingWrite_ = std::make_unique<TCorvaneTlsRecordProtection>(TCorvaneTlsVersion::tvTls12, Suite_, part(2 * mac + key, key),
                                                                  part(2 * mac + 2 * key + iv, iv), part(mac, mac));
    Transcript_.Add(Message(20, TlsPHash(hash, Master_, "client finished", Transcript_.Hash(hash), 12)));
  }

  bool Tls13_;
  TFuzzClient& Client_;
  size_t Chunk_;
  bool Failed_ = false;
  THelloFacts Hello_;
  TCorvaneTlsTranscript Transcript_;
  TCorvaneTlsSuiteParams Suite_{};
  TBytes ServerRandom_;
  bool SawServerHello_ = false;
  bool ExtendedMasterSecret_ = false;
  TBytes ClientShare_;
  TBytes ServerHandshake_, ServerApplication_, Master_;
  std::unique_ptr<TCorvaneTlsRecordProtection> Write_, PendingWrite_;
  std::vector<std::pair<uint8_t, bool>> Pending_;  // content type and plaintext choice per message
  TBytes Joined_;
  TBytes Wire_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size == 0 || size > 1 << 16)
    return 0;
  const uint8_t control = data[0];
  gCounter = 0;
  TFuzzClient client((control & 2) ? "192.0.2.1" : "fuzz.example");
  static const size_t kChunks[] = {0, 1, 7, 64};
  TServer server((control & 1) == 0, client, kChunks[(control >> 2) & 3]);
  server.Start();

  size_t at = 1, entries = 0;
  while (at + 4 <= size && entries++ < kMaxEntries && !server.Failed()) {
    const uint8_t flags = data[at];
    const uint8_t type = data[at + 1];
    const size_t length = std::min<size_t>(static_cast<size_t>(data[at + 2] << 8 | data[at + 3]), size - at - 4);
    server.Send(flags, type, TBytes(data + at + 4, data + at + 4 + length));
    at += 4 + length;
  }
  server.Flush();

  if (client.State() == TCorvaneTlsState::tsOpen && !client.CloseNotifySent()) {
    const TBytes ping{'p', 'i', 'n', 'g'};
    client.WriteApplicationData(ping, 0, 4);
  }
  for (int32_t i = 0; i < client.GetPeerCertificateCount(); ++i)
    (void)client.GetPeerCertificate(i);
  client.SendCloseNotify();
  return 0;
}
