// X.509 extensions and general names: reading the extensions a certificate carries and the
// names and addresses inside them.
#include "Corvane.X509.h"

#include <algorithm>

#include "Base.Unicode.h"
#include "Corvane.Crypto.Functions.h"
#include "Corvane.X509.Support.h"

using namespace CorvaneX509Support;

// ---- Extensions and general names ----

namespace {

// The two limits act differently: too many alternative names throw, while surplus caIssuers URLs
// are dropped silently.
constexpr size_t kMaxAltNames = 4096;
constexpr size_t kMaxCaIssuers = 16;

}  // namespace

// The length alone decides the form: 4 bytes give dotted decimal, 16 give eight hex groups, and
// any other length throws.
std::string IpAddressText(const TBytes& buffer, int32_t offset, int32_t count)
{
  CheckByteRange(buffer, offset, count);
  // Formed only after the range check, since the reads below go through the bare pointer.
  const uint8_t* p = buffer.data() + offset;
  if (count == 4)
    return Format("%d.%d.%d.%d", {int(p[0]), int(p[1]), int(p[2]), int(p[3])});
  if (count == 16) {
    // Every group written out, no "::" shortening, so the text is one fixed form per address.
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (int g = 0; g < 8; ++g) {
      if (g > 0)
        text += ':';
      unsigned v = (unsigned(p[2 * g]) << 8) | p[2 * g + 1];
      bool started = false;
      for (int shift = 12; shift >= 0; shift -= 4) {
        unsigned d = (v >> shift) & 0xF;
        // Skips leading zeros but always writes the last digit: 0x0db8 gives "db8" and 0x0000
        // gives "0".
        if (d != 0 || started || shift == 0) {
          text += digits[d];
          started = true;
        }
      }
    }
    return text;
  }
  Fail("Invalid IP address alternative name");
}

std::string AsciiGeneralName(const TBytes& buffer, int32_t offset, int32_t count)
{
  CheckByteRange(buffer, offset, count);
  for (int32_t i = 0; i < count; ++i)
    if (buffer[offset + i] >= 0x80)
      Fail("Non-ASCII general name");
  // Built with an explicit length, so a zero byte inside the name stays in the value instead of
  // cutting it short.
  return std::string(reinterpret_cast<const char*>(buffer.data() + offset), count);
}

TCorvaneX509GeneralName ParseGeneralName(const TBytes& buffer, const TDerElement& element)
{
  using K = TCorvaneX509GeneralNameKind;
  TCorvaneX509GeneralName name;
  // The tags are context-specific: 0x80 plus the number for primitive forms, 0xA0 plus the number
  // for constructed ones. An unlisted tag throws, which also rejects the certificate when the name
  // comes from its subjectAltName.
  switch (element.Tag) {
    case 0x81:
      name.Kind = K::gnRfc822Name;
      name.Value = AsciiGeneralName(buffer, element.ContentOffset, element.ContentLength);
      break;
    case 0x82:
      name.Kind = K::gnDnsName;
      name.Value = AsciiGeneralName(buffer, element.ContentOffset, element.ContentLength);
      break;
    case 0x86:
      name.Kind = K::gnUri;
      name.Value = AsciiGeneralName(buffer, element.ContentOffset, element.ContentLength);
      break;
    case 0x87:
      name.Kind = K::gnIpAddress;
      name.Value = IpAddressText(buffer, element.ContentOffset, element.ContentLength);
      break;
    case 0x88:
      name.Kind = K::gnRegisteredId;
      name.Oid = DerOidToText(buffer, element.ContentOffset, element.ContentLength);
      name.Value = name.Oid;
      break;
    // Holds a type OID and then a value wrapped in a 0xA0 tag. The text is the OID, a colon and
    // the hex of the wrapper's content, because the value's format depends on the OID.
    case 0xA0: {
      name.Kind = K::gnOtherName;
      TDerReader reader;
      reader.Init(buffer, element.ContentOffset, element.ContentLength);
      TDerElement oid, value;
      reader.ReadExpected(oid, 0x06);
      name.Oid = DerReadOid(buffer, oid);
      reader.ReadElement(value);
      if (value.Tag != 0xA0)
        Fail("Invalid otherName value");
      if (!reader.AtEnd())
        Fail("Trailing otherName data");
      name.Value = name.Oid + ":" + DerRangeHex(buffer, value.ContentOffset, value.ContentLength);
      break;
    }
    case 0xA3:
      // Not decoded further; the content is kept as hex, as for ediPartyName below.
      name.Kind = K::gnX400Address;
      name.Value = DerRangeHex(buffer, element.ContentOffset, element.ContentLength);
      break;
    // A directory name sits inside its tag as a complete SEQUENCE, so one more level is opened
    // before ParseX509Name can read it.
    case 0xA4: {
      name.Kind = K::gnDirectoryName;
      TDerReader reader;
      reader.Init(buffer, element.ContentOffset, element.ContentLength);
      TDerElement seq;
      reader.ReadExpected(seq, 0x30);
      if (!reader.AtEnd())
        Fail("Trailing directoryName data");
      name.Value = ParseX509Name(buffer, seq)->GetText();
      break;
    }
    case 0xA5:
      name.Kind = K::gnEdiPartyName;
      name.Value = DerRangeHex(buffer, element.ContentOffset, element.ContentLength);
      break;
    default:
      throw ECorvaneX509Error(Format("Unsupported GeneralName tag %.2x", {int(element.Tag)}));
  }
  return name;
}

TCorvaneX509GeneralNames ParseSubjectAltNames(const TBytes& value)
{
  TDerElement seq;
  ReadSole(value, seq, 0x30, "Trailing subjectAltName data");
  TDerReader reader;
  reader.Init(value, seq.ContentOffset, seq.ContentLength);
  TCorvaneX509GeneralNames names;
  while (!reader.AtEnd()) {
    TDerElement e;
    reader.ReadElement(e);
    // Checked before the name is decoded, so a huge list stops at the limit.
    if (names.size() >= kMaxAltNames)
      Fail("Too many alternative names");
    names.push_back(ParseGeneralName(value, e));
  }
  return names;
}

// Returns whether the extension was well formed. On each failure isCA is false and pathLen is -1,
// so a malformed extension never grants CA rights.
bool ParseBasicConstraints(const TBytes& value, bool& isCA, int32_t& pathLen)
{
  isCA = false;
  pathLen = -1;
  try {
    TDerElement seq;
    ReadSole(value, seq, 0x30, "Trailing basicConstraints data");
    TDerReader reader;
    reader.Init(value, seq.ContentOffset, seq.ContentLength);
    TDerElement e;
    if (reader.PeekTag() == 0x01) {
      reader.ReadElement(e);
      if (e.ContentLength != 1)
        return false;
      // Any nonzero byte counts as true here, whereas the critical flag of an extension must be
      // 0x00 or 0xFF.
      isCA = value[e.ContentOffset] != 0;
    }
    if (reader.PeekTag() == 0x02) {
      reader.ReadElement(e);
      // At most four bytes with the top bit clear always fit a non-negative int32_t. The bytes 01
      // 00 give 256.
      if (e.ContentLength < 1 || e.ContentLength > 4 || value[e.ContentOffset] >= 0x80) {
        isCA = false;
        return false;
      }
      int32_t n = 0;
      for (int32_t i = 0; i < e.ContentLength; ++i)
        n = (n << 8) | value[e.ContentOffset + i];
      pathLen = n;
    }
    // Leftover data voids the values already read, so both are put back.
    if (!reader.AtEnd()) {
      isCA = false;
      pathLen = -1;
      return false;
    }
    return true;
  } catch (const ECorvaneX509Error&) {
    isCA = false;
    pathLen = -1;
    return false;
  }
}

// Bit i of the BIT STRING, counted from the top of its first byte, becomes 1 << i in the result.
// Content 01 06 has 1 unused bit, so n is 7; bits 5 and 6 are set and the result is 0x60.
bool ParseKeyUsage(const TBytes& value, uint16_t& bits)
{
  bits = 0;
  try {
    TDerElement e;
    ReadSole(value, e, 0x03, "Trailing keyUsage data");
    if (e.ContentLength < 1)
      return false;
    int unused = value[e.ContentOffset];
    if (unused > 7)
      return false;
    // The first content byte holds the unused count and is not data. A lone count byte above zero
    // makes n negative and is refused.
    int n = 8 * (e.ContentLength - 1) - unused;
    if (n < 0)
      return false;
    // The standard defines nine usage bits; later ones are ignored, and the rest fits in 16 bits.
    n = std::min(n, 9);
    uint16_t result = 0;
    for (int i = 0; i < n; ++i)
      if (value[e.ContentOffset + 1 + i / 8] & (0x80 >> (i % 8)))
        result |= uint16_t(1u << i);
    bits = result;
    return true;
  } catch (const ECorvaneX509Error&) {
    return false;
  }
}

// Both forms return plain lower-case hex, so the chain code can compare an authority key id with a
// subject key id as strings. Malformed input gives an empty string, which makes that comparison be
// skipped.
std::string ParseKeyIdentifier(const TBytes& value, bool authorityForm)
{
  try {
    TDerElement e;
    if (!authorityForm) {
      ReadSole(value, e, 0x04, "Trailing subjectKeyIdentifier data");
    } else {
      TDerElement seq;
      ReadSole(value, seq, 0x30, "Trailing authorityKeyIdentifier data");
      TDerReader reader;
      reader.Init(value, seq.ContentOffset, seq.ContentLength);
      // The key identifier is optional but comes first when present, so only the first element is
      // looked at. Any issuer name and serial number are ignored.
      reader.ReadElement(e);
      if (e.Tag != 0x80)
        return {};
    }
    return LowerCase(DerRangeHex(value, e.ContentOffset, e.ContentLength));
  } catch (const ECorvaneX509Error&) {
    return {};
  }
}

std::vector<std::string> ParseCaIssuers(const TBytes& value)
{
  std::vector<std::string> urls;
  try {
    TDerElement seq;
    ReadSole(value, seq, 0x30, "Trailing authorityInfoAccess data");
    TDerReader reader;
    reader.Init(value, seq.ContentOffset, seq.ContentLength);
    while (!reader.AtEnd()) {
      TDerElement entry, oid, location;
      reader.ReadExpected(entry, 0x30);
      TDerReader inner;
      reader.EnterElement(entry, inner);
      inner.ReadExpected(oid, 0x06);
      inner.ReadElement(location);
      // Entries with another access method or a location that is not a URI are skipped without
      // error. A URL with non-ASCII bytes throws and ends the reading, like any malformed entry.
      if (DerReadOid(value, oid) == "1.3.6.1.5.5.7.48.2" && location.Tag == 0x86 && urls.size() < kMaxCaIssuers)
        urls.push_back(AsciiGeneralName(value, location.ContentOffset, location.ContentLength));
    }
  } catch (const ECorvaneX509Error&) {
    // What was gathered before the malformed entry stays.
  }
  return urls;
}
