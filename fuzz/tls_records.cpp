// Protected records from the network through the record protection of every version and cipher
// family, and handshake bytes through the message reader and the transcript. Only the TLS
// error may come out; whatever is protected must come back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Corvane.Tls.Keys.h"
#include "Corvane.Tls.Messages.h"
#include "Corvane.Tls.RecordLayer.h"

namespace {

struct TConfig {
  uint16_t Suite;
  TCorvaneTlsVersion Version;
};

constexpr TConfig kConfigs[] = {
    {0x1301, TCorvaneTlsVersion::tvTls13}, {0x1303, TCorvaneTlsVersion::tvTls13},
    {0xC02F, TCorvaneTlsVersion::tvTls12}, {0xCCA8, TCorvaneTlsVersion::tvTls12},
    {0xC013, TCorvaneTlsVersion::tvTls12}, {0xC028, TCorvaneTlsVersion::tvTls12},
    {0x002F, TCorvaneTlsVersion::tvTls11}, {0x000A, TCorvaneTlsVersion::tvTls10},
};

// Each call gives an object with the same fixed keys, sized by the suite, so two results can stand
// for the two ends of one connection. A suite the table does not know aborts, because the list is
// fixed and no input can cause that.
std::unique_ptr<TCorvaneTlsRecordProtection> Make(const TConfig& config)
{
  TCorvaneTlsSuiteParams p;
  if (!GetTlsSuiteParams(config.Suite, config.Version, p))
    std::abort();
  return std::make_unique<TCorvaneTlsRecordProtection>(config.Version, p, TBytes(p.KeyLength, 0x11),
                                                       TBytes(p.FixedIvLength, 0x22), TBytes(p.MacKeyLength, 0x33));
}

// Reads the bytes as a run of length-prefixed vectors and integers, the selector choosing where
// the cycle of four starts. A selector of 22 begins with ReadVector24, then ReadUInt32, then
// ReadVector8. It wraps from 255 to 0 without breaking the cycle, as 256 is a multiple of four.
// The loop ends only when the reads use up the bytes or one throws.
void WalkVectors(const TBytes& bytes, uint8_t selector)
{
  TCorvaneTlsReader reader(bytes);
  TBytes out;
  try {
    while (reader.Remaining() > 0) {
      switch ((selector++) % 4) {
      case 0: reader.ReadVector8(out); break;
      case 1: reader.ReadVector16(out); break;
      case 2: reader.ReadVector24(out); break;
      default: reader.ReadUInt32(); break;
      }
    }
    reader.ExpectEnd();
  } catch (const ECorvaneTlsError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 2)
    return 0;
  // With eight entries only the low three bits choose, which leaves the top bit free for the
  // version below: 0x83 gives entry 3 and record version 0x0300.
  const TConfig& config = kConfigs[data[0] % std::size(kConfigs)];
  const uint8_t type = data[1];
  const TBytes fragment(data + 2, data + size);

  auto in = Make(config);
  // TLS 1.3 records carry the 1.2 number on the wire.
  const uint16_t version =
      config.Version == TCorvaneTlsVersion::tvTls13 ? 0x0303 : TlsVersionCode(config.Version);
  TBytes plaintext;
  try {
    in->Unprotect(type, (data[0] & 0x80) != 0 ? 0x0300 : version, fragment, plaintext);
  } catch (const ECorvaneTlsError&) {
  }

  // What we protect ourselves must come back as it went in.
  if (fragment.size() <= 16384 && type >= 21 && type <= 23) {
    auto out = Make(config);
    // A fresh pair is needed because record protection counts records: both ends must start at the
    // same number, and the object used above has already been given one.
    auto back = Make(config);
    // No try surrounds the round trip, so an error thrown here ends the run as a failure.
    const TBytes record = out->Protect(type, fragment);
    // The header is five bytes: type, two of version and two of length.
    const TBytes body(record.begin() + 5, record.end());
    TBytes clear;
    // In TLS 1.3 the outer type is 23 whatever was sent, so the comparison uses the returned type
    // and not the header byte.
    const uint8_t got = back->Unprotect(record[0], static_cast<uint16_t>((record[1] << 8) | record[2]), body, clear);
    if (got != type || clear != fragment)
      std::abort();
  }

  WalkVectors(fragment, type);
  TCorvaneTlsTranscript transcript;
  try {
    transcript.Add(fragment);
    transcript.Hash(TCorvaneCryptoHashKind::hkSHA256);
  } catch (const ECorvaneTlsError&) {
  }
  return 0;
}
