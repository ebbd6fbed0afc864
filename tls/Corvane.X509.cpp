/*
 * Reads strict DER and turns the pieces of an X.509 certificate into names, times, algorithm names
 * and key data. A TDerReader walks a buffer it does not own and yields TDerElement records, which
 * hold offsets into that buffer and not copies; the decoding functions then take the same buffer
 * together with the element. An element therefore means something only with the buffer it was read
 * from, and that buffer must outlive the reader. Malformed input raises ECorvaneX509Error, while a
 * well-formed but unknown algorithm comes back as false, as -1 or as its plain OID.
 */
#include "Corvane.X509.h"

#include <algorithm>

#include "Base.Unicode.h"
#include "Corvane.Crypto.Functions.h"

#include "Corvane.X509.Support.h"

using namespace CorvaneX509Support;

// ---- DER reader ----

void TDerReader::Init(const TBytes& buffer, int32_t offset, int32_t count)
{
  if (!RangeFits(buffer, offset, count))
    Fail("DER reader range is out of bounds");
  // Only the address is kept. Pos and Limit are absolute positions in the whole buffer, and the
  // check above ensures that offset + count cannot overflow.
  Data = &buffer;
  Pos = offset;
  Limit = offset + count;
}

int TDerReader::PeekTag() const
{
  // -1 equals no tag byte, so callers can test for an optional element at the end of the data
  // without asking AtEnd first.
  if (Pos >= Limit)
    return -1;
  return (*Data)[Pos];
}

// Reads one tag, length and content, and leaves Pos behind the content, at the next sibling. From
// 30 03 02 01 05 at position 0 it gives ContentOffset 2, ContentLength 3 and TotalLength 5. A
// failure can leave Pos in the middle of the element, so a reader that has raised should not be
// used further.
void TDerReader::ReadElement(TDerElement& element)
{
  element = TDerElement();
  if (Pos >= Limit)
    Fail("Truncated DER element");
  const TBytes& d = *Data;
  element.Offset = Pos;
  element.Tag = d[Pos];
  ++Pos;
  // Low five bits all set announce a tag number that continues in further bytes, which the
  // single-byte Tag field cannot hold.
  if ((element.Tag & 0x1F) == 0x1F)
    Fail("High-tag-number DER is unsupported");
  if (Pos >= Limit)
    Fail("Truncated DER length");
  uint8_t first = d[Pos];
  ++Pos;
  int32_t length;
  // Below 0x80 the byte is the length itself. Otherwise its low seven bits tell how many length
  // bytes follow: 82 01 00 means two bytes and a length of 256.
  if (first < 0x80) {
    length = first;
  } else {
    int n = first & 0x7F;
    if (n == 0)
      Fail("Indefinite-length DER is unsupported");
    // This must come before the look at d[Pos], since it proves that the length bytes are inside
    // the range.
    if (n > 4 || Limit - Pos < n)
      Fail("Invalid DER length");
    if (d[Pos] == 0)
      Fail("Non-minimal DER length");
    uint32_t value = 0;
    for (int i = 0; i < n; ++i) {
      // Keeps every accepted length below 2^31.
      if (value > 0x7FFFFF)
        Fail("DER length overflow");
      value = (value << 8) | d[Pos];
      ++Pos;
    }
    // DER demands the shortest form, so 81 7F is refused because 7F alone would do, while 81 80
    // (128) is the first valid long form.
    if (value < 0x80)
      Fail("Non-minimal DER length");
    length = static_cast<int32_t>(value);
  }
  // Compared by subtraction, because Pos + length could exceed the int32_t range.
  if (Limit - Pos < length)
    Fail("Truncated DER content");
  element.ContentOffset = Pos;
  element.ContentLength = length;
  Pos += length;
  element.TotalLength = Pos - element.Offset;
}

void TDerReader::ReadExpected(TDerElement& element, uint8_t expectedTag)
{
  ReadElement(element);
  if (element.Tag != expectedTag)
    throw ECorvaneX509Error(Format("Unexpected DER tag %.2x; expected %.2x", {int(element.Tag), int(expectedTag)}));
}

// Sets sub to the content of the element, over the same buffer. Offsets stay absolute, so elements
// read through sub can be passed on with the outer buffer. This reader does not move.
void TDerReader::EnterElement(const TDerElement& element, TDerReader& sub) const
{
  sub.Init(*Data, element.ContentOffset, element.ContentLength);
}

TBytes DerCopyBytes(const TBytes& buffer, int32_t offset, int32_t count)
{
  CheckByteRange(buffer, offset, count);
  return TBytes(buffer.begin() + offset, buffer.begin() + offset + count);
}

// Copies the element with its tag and length bytes, for use where the result must itself be parsed
// as DER again; DerContentBytes copies the value alone.
TBytes DerElementBytes(const TBytes& buffer, const TDerElement& element)
{
  return DerCopyBytes(buffer, element.Offset, element.TotalLength);
}

TBytes DerContentBytes(const TBytes& buffer, const TDerElement& element)
{
  return DerCopyBytes(buffer, element.ContentOffset, element.ContentLength);
}

std::string DerRangeHex(const TBytes& buffer, int32_t offset, int32_t count, std::string_view separator)
{
  TBytes bytes = DerCopyBytes(buffer, offset, count);
  // Without a separator, or without bytes to separate, the plain hex form is used.
  if (separator.empty() || bytes.empty())
    return BytesToHex(bytes);
  return BytesToHexWithSeparator(bytes, separator);
}

namespace {

// One base-128 subidentifier, most significant group first.
uint64_t DerReadOidArc(const TBytes& buffer, int32_t& pos, int32_t end)
{
  // Groups of seven bits come most significant first, so a leading 0x80 would be a zero group that
  // adds nothing. The caller ensures that pos is below end.
  if (buffer[pos] == 0x80)
    Fail("Non-minimal object identifier");
  uint64_t value = 0;
  for (;;) {
    if (pos >= end)
      Fail("Truncated object identifier");
    uint8_t b = buffer[pos++];
    // Tested before the shift: a value of at most 57 bits moved up by 7 still fits in 64.
    if (value > (uint64_t(1) << 57) - 1)
      Fail("Object identifier arc is too large");
    value = (value << 7) | (b & 0x7F);
    // A clear top bit marks the last byte of the arc. 86 48 gives 6 * 128 + 72 = 840.
    if ((b & 0x80) == 0)
      return value;
  }
}

}  // namespace

std::string DerOidToText(const TBytes& buffer, int32_t offset, int32_t count)
{
  CheckByteRange(buffer, offset, count);
  if (count == 0)
    Fail("Empty object identifier");
  int32_t pos = offset;
  const int32_t end = offset + count;
  std::string text;
  bool first = true;
  while (pos < end) {
    uint64_t arc = DerReadOidArc(buffer, pos, end);
    // The first encoded number packs two arcs as 40 * first + second. 0x2A is 42 and gives "1.2";
    // 0x55 is 85 and gives "2.5". Only a first arc of 2 may have a second arc of 40 or more, so
    // everything from 80 up belongs to it.
    if (first) {
      first = false;
      if (arc < 40)
        text = "0." + std::to_string(arc);
      else if (arc < 80)
        text = "1." + std::to_string(arc - 40);
      else
        text = "2." + std::to_string(arc - 80);
    } else {
      text += '.';
      text += std::to_string(arc);
    }
  }
  return text;
}

std::string DerReadOid(const TBytes& buffer, const TDerElement& element)
{
  if (element.Tag != 0x06)
    Fail("Expected an object identifier");
  return DerOidToText(buffer, element.ContentOffset, element.ContentLength);
}

// Accepts an INTEGER that is not negative and has the shortest encoding. The readers of integer
// values call it first and rely on it for the tag, the range and at least one content byte.
void DerCheckPositiveInteger(const TBytes& buffer, const TDerElement& element, bool allowZero)
{
  if (element.Tag != 0x02)
    Fail("Expected an INTEGER");
  CheckByteRange(buffer, element.ContentOffset, element.ContentLength);
  if (element.ContentLength == 0)
    Fail("Empty DER INTEGER");
  const uint8_t* c = buffer.data() + element.ContentOffset;
  // A leading zero byte is allowed only where the next byte would otherwise look negative: 00 80
  // is 128, but 00 7F must be written as 7F.
  if (element.ContentLength >= 2 && c[0] == 0x00 && c[1] < 0x80)
    Fail("Non-minimal positive DER INTEGER");
  if (c[0] >= 0x80)
    Fail("Negative DER INTEGER is unsupported");
  if (!allowZero && std::all_of(c, c + element.ContentLength, [](uint8_t b) { return b == 0; }))
    Fail("Zero DER INTEGER is not allowed");
}

TBytes DerIntegerBytes(const TBytes& buffer, const TDerElement& element, bool allowZero)
{
  DerCheckPositiveInteger(buffer, element, allowZero);
  // Drops the sign byte, so 00 80 becomes 80. A zero value keeps its single 00 byte, so the result
  // is never empty.
  if (element.ContentLength > 1 && buffer[element.ContentOffset] == 0x00)
    return DerCopyBytes(buffer, element.ContentOffset + 1, element.ContentLength - 1);
  return DerContentBytes(buffer, element);
}

int32_t DerSmallInteger(const TBytes& buffer, const TDerElement& element)
{
  DerCheckPositiveInteger(buffer, element, true);
  // Four bytes are enough for int32_t: the check above has refused a first byte of 0x80 or more,
  // so the value is at most 0x7FFFFFFF.
  if (element.ContentLength > 4)
    Fail("DER INTEGER is too large");
  uint32_t value = 0;
  for (int32_t i = 0; i < element.ContentLength; ++i)
    value = (value << 8) | buffer[element.ContentOffset + i];
  return static_cast<int32_t>(value);
}

// The first content byte tells how many low bits of the last byte are padding, and the rest is the
// data. Content 05 A0 has five unused bits; the mask is 0x1F, A0 & 1F is 0, and the result is the
// one byte A0. The padding bits stay in the result, so the caller needs unusedBits to tell them
// from data.
TBytes DerBitString(const TBytes& buffer, const TDerElement& element, int& unusedBits)
{
  if (element.Tag != 0x03)
    Fail("Expected a BIT STRING");
  CheckByteRange(buffer, element.ContentOffset, element.ContentLength);
  if (element.ContentLength == 0)
    Fail("Empty DER BIT STRING");
  int unused = buffer[element.ContentOffset];
  if (unused > 7)
    Fail("Invalid BIT STRING padding");
  // With no data bytes there is nothing to pad. This also keeps the test below from taking the
  // count byte itself for the last data byte.
  if (element.ContentLength == 1 && unused != 0)
    Fail("Invalid empty BIT STRING padding");
  if (unused > 0 && (buffer[element.ContentOffset + element.ContentLength - 1] & ((1 << unused) - 1)) != 0)
    Fail("Non-zero BIT STRING padding");
  unusedBits = unused;
  return DerCopyBytes(buffer, element.ContentOffset + 1, element.ContentLength - 1);
}

// Applies the content rules of DerBitString without its tag test, because an implicit tag replaces
// 0x03. It only checks and returns no data, and matching the tag is left to the caller.
void DerCheckImplicitBitString(const TBytes& buffer, const TDerElement& element)
{
  CheckByteRange(buffer, element.ContentOffset, element.ContentLength);
  if (element.ContentLength == 0)
    Fail("Empty implicit BIT STRING");
  int unused = buffer[element.ContentOffset];
  if (unused > 7)
    Fail("Invalid implicit BIT STRING padding");
  if (element.ContentLength == 1 && unused != 0)
    Fail("Invalid empty implicit BIT STRING");
  if (unused > 0 && (buffer[element.ContentOffset + element.ContentLength - 1] & ((1 << unused) - 1)) != 0)
    Fail("Non-zero implicit BIT STRING padding");
}

namespace {

bool IsPrintableStringChar(uint8_t c)
{
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
    return true;
  switch (c) {
    case ' ': case '\'': case '(': case ')': case '+': case ',': case '-': case '.': case '/': case ':': case '=':
    case '?':
      return true;
    default:
      return false;
  }
}

void AppendCodePoint(std::u16string& out, uint32_t cp)
{
  // Surrogate values and numbers above 0x10FFFF are not characters, and the arithmetic below would
  // turn them into broken UTF-16.
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp >= 0x110000)
    Fail("Invalid Unicode code point");
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    // Above 0xFFFF the code point becomes a surrogate pair. 0x1F600 less 0x10000 is 0xF600, whose
    // upper bits give D83D and whose low ten bits give DE00. The second line can use cp directly,
    // since subtracting 0x10000 does not change the low ten bits.
    out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
}

// Every byte is the code point of the same value (ISO 8859-1).
std::string DerLatin1ToUtf8(const uint8_t* p, int32_t n)
{
  std::u16string wide;
  wide.reserve(n);
  for (int32_t i = 0; i < n; ++i)
    wide += static_cast<char16_t>(p[i]);
  return WideToUtf8(wide);
}

}  // namespace

// Chooses the decoding by the string's tag and raises on content its type does not permit. Empty
// content passes and gives an empty string for the string types handled here.
std::string DerStringToUtf8(const TBytes& buffer, const TDerElement& element)
{
  CheckByteRange(buffer, element.ContentOffset, element.ContentLength);
  const uint8_t* p = buffer.data() + element.ContentOffset;
  const int32_t n = element.ContentLength;
  switch (element.Tag) {
    case 0x0C: {
      // UTF8String: the bytes are already in the wanted form and are only validated.
      std::string text(reinterpret_cast<const char*>(p), n);
      if (!IsValidUtf8(text))
        Fail("Invalid UTF-8 certificate string");
      return text;
    }
    // NumericString: digits and the space.
    case 0x12:
      for (int32_t i = 0; i < n; ++i)
        if (!((p[i] >= '0' && p[i] <= '9') || p[i] == ' '))
          Fail("Invalid NumericString");
      return DerLatin1ToUtf8(p, n);
    case 0x13:
      for (int32_t i = 0; i < n; ++i)
        if (!IsPrintableStringChar(p[i]))
          Fail("Invalid PrintableString");
      return DerLatin1ToUtf8(p, n);
    // TeletexString: each byte is taken as Latin-1, so 0xE9 becomes U+00E9. No byte value is
    // refused.
    case 0x14:
      return DerLatin1ToUtf8(p, n);
    // IA5String and VisibleString share one test, for 7-bit bytes only; control characters pass in
    // both.
    case 0x16:
    case 0x1A:
      for (int32_t i = 0; i < n; ++i)
        if (p[i] >= 0x80)
          Fail("Invalid ASCII certificate string");
      return DerLatin1ToUtf8(p, n);
    // UniversalString: four bytes for each character, most significant first.
    case 0x1C: {
      if (n % 4 != 0)
        Fail("Invalid UniversalString length");
      std::u16string wide;
      for (int32_t i = 0; i < n; i += 4)
        AppendCodePoint(wide, (uint32_t(p[i]) << 24) | (uint32_t(p[i + 1]) << 16) | (uint32_t(p[i + 2]) << 8) | p[i + 3]);
      return WideToUtf8(wide);
    }
    // BMPString: two bytes for each character. It has no surrogate pairs, so even a correctly
    // paired surrogate is refused.
    case 0x1E: {
      if (n % 2 != 0)
        Fail("Invalid BMPString length");
      std::u16string wide;
      for (int32_t i = 0; i < n; i += 2) {
        uint32_t unit = (uint32_t(p[i]) << 8) | p[i + 1];
        if (unit >= 0xD800 && unit <= 0xDFFF)
          Fail("Invalid BMPString surrogate");
        AppendCodePoint(wide, unit);
      }
      return WideToUtf8(wide);
    }
    default:
      // Other types are shown as "#" and the hex of the whole element, header included, so a name
      // with an unusual value can still be displayed and compared.
      return "#" + DerRangeHex(buffer, element.Offset, element.TotalLength);
  }
}

// Counts the bits from the highest set one: 01 00 01 is 24 - 7 = 17. Only the first byte is
// examined, so the input should have no leading zero bytes, which is what DerIntegerBytes delivers
// for a non-zero value.
int32_t BytesBitLength(const TBytes& bytes)
{
  if (bytes.empty())
    return 0;
  int lead = 0;
  uint8_t first = bytes[0];
  if (first == 0) {
    lead = 8;
  } else {
    while ((first & 0x80) == 0) {
      ++lead;
      first <<= 1;
    }
  }
  return static_cast<int32_t>(8 * bytes.size()) - lead;
}

// ---- Names ----

namespace {

// A limit on the attributes of one whole name, not of each relative distinguished name.
constexpr size_t kMaxNameAttributes = 1024;

const char* const kOidOrgUnit = "2.5.4.11";
const char* const kOidOrganization = "2.5.4.10";
const char* const kOidEmail = "1.2.840.113549.1.9.1";

}  // namespace

// The result is empty for an OID outside the table, and GetText then shows the OID itself.
std::string X509AttributeShortName(std::string_view oid)
{
  static const std::pair<const char*, const char*> table[] = {
      {"2.5.4.3", "CN"},   {"2.5.4.6", "C"},        {"2.5.4.7", "L"},          {"2.5.4.8", "ST"},
      {"2.5.4.9", "STREET"}, {"2.5.4.10", "O"},     {"2.5.4.11", "OU"},        {"2.5.4.5", "SERIALNUMBER"},
      {"2.5.4.12", "T"},   {"2.5.4.42", "GN"},      {"2.5.4.4", "SN"},         {"2.5.4.43", "INITIALS"},
      {"2.5.4.46", "DNQUALIFIER"}, {"0.9.2342.19200300.100.1.25", "DC"}, {"0.9.2342.19200300.100.1.1", "UID"},
      {"1.2.840.113549.1.9.1", "E"},
  };
  for (const auto& [o, name] : table)
    if (oid == o)
      return name;
  return {};
}

std::string EscapeX509NameValue(std::string_view value)
{
  std::string out;
  out.reserve(value.size() + 2);
  for (size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    bool escape = false;
    switch (c) {
      case '"': case '+': case ',': case ';': case '<': case '=': case '>': case '\\':
        escape = true;
        break;
      case ' ':
        escape = i == 0 || i == value.size() - 1;
        break;
      case '#':
        escape = i == 0;
        break;
      default:
        break;
    }
    if (escape)
      out += '\\';
    out += c;
  }
  return out;
}

// Walks a SEQUENCE of SETs of (OID, value) pairs and flattens it into one attribute list. RdnIndex
// keeps the grouping: attributes from the same SET share an index, which GetText and IsSameName
// depend on. An empty SEQUENCE gives a name without attributes, but an empty SET raises.
std::unique_ptr<TCorvaneX509Name> ParseX509Name(const TBytes& buffer, const TDerElement& element)
{
  if (element.Tag != 0x30)
    Fail("Expected an X.509 Name");
  auto name = std::make_unique<TCorvaneX509Name>();
  TDerReader reader;
  reader.Init(buffer, element.ContentOffset, element.ContentLength);
  int32_t rdnIndex = 0;
  while (!reader.AtEnd()) {
    TDerElement set;
    reader.ReadExpected(set, 0x31);
    if (set.ContentLength == 0)
      Fail("Empty relative distinguished name");
    TDerReader rdn;
    reader.EnterElement(set, rdn);
    while (!rdn.AtEnd()) {
      TDerElement seq, oid, value;
      rdn.ReadExpected(seq, 0x30);
      TDerReader attr;
      rdn.EnterElement(seq, attr);
      attr.ReadExpected(oid, 0x06);
      if (attr.AtEnd())
        Fail("Missing X.509 name value");
      attr.ReadElement(value);
      if (!attr.AtEnd())
        Fail("Trailing X.509 name data");
      // Checked before the attribute is decoded, so an oversized name stops without further
      // copying.
      if (name->Attributes.size() >= kMaxNameAttributes)
        Fail("Too many X.509 name attributes");
      TCorvaneX509NameAttribute a;
      a.RdnIndex = rdnIndex;
      a.Oid = DerReadOid(buffer, oid);
      a.ShortName = X509AttributeShortName(a.Oid);
      a.Value = DerStringToUtf8(buffer, value);
      name->Attributes.push_back(std::move(a));
    }
    ++rdnIndex;
  }
  return name;
}

std::string TCorvaneX509Name::GetText() const
{
  std::string text;
  for (size_t i = 0; i < Attributes.size(); ++i) {
    const auto& a = Attributes[i];
    // "+" joins attributes of one SET and ", " separates SETs, in the order they were encoded.
    if (i > 0)
      text += a.RdnIndex == Attributes[i - 1].RdnIndex ? "+" : ", ";
    text += a.ShortName.empty() ? a.Oid : a.ShortName;
    text += '=';
    text += EscapeX509NameValue(a.Value);
  }
  return text;
}

// Returns the first match. An absent attribute and one with an empty value both give an empty
// string.
std::string TCorvaneX509Name::FindValue(std::string_view oid) const
{
  for (const auto& a : Attributes)
    if (a.Oid == oid)
      return a.Value;
  return {};
}

std::string TCorvaneX509Name::GetDisplayValue() const
{
  // The first of these with a non-empty value wins, in this order. A name with none of them shows
  // its first attribute, whatever its type.
  for (const char* oid : {kOidCommonName, kOidOrgUnit, kOidOrganization, kOidEmail}) {
    std::string v = FindValue(oid);
    if (!v.empty())
      return v;
  }
  return Attributes.empty() ? std::string() : Attributes[0].Value;
}

// Compares attribute by attribute in encoded order, so the same attributes in another order or
// grouped into other SETs make a different name. OIDs must match exactly, while values go through
// Trim and SameText.
bool TCorvaneX509Name::IsSameName(const TCorvaneX509Name* other) const
{
  if (other == nullptr || other->Attributes.size() != Attributes.size())
    return false;
  for (size_t i = 0; i < Attributes.size(); ++i) {
    const auto& a = Attributes[i];
    const auto& b = other->Attributes[i];
    if (a.RdnIndex != b.RdnIndex || a.Oid != b.Oid)
      return false;
    std::string va = Trim(a.Value);
    std::string vb = Trim(b.Value);
    if (va.size() != vb.size() || !SameText(va, vb))
      return false;
  }
  return true;
}

// ---- Times ----

namespace {

// Reads exactly count digits, so signs and spaces are refused. It knows no end of its own: the
// caller has to ensure that the bytes exist.
int TimeDigits(const uint8_t* p, int count)
{
  int value = 0;
  for (int i = 0; i < count; ++i) {
    if (p[i] < '0' || p[i] > '9')
      Fail("Invalid X.509 time");
    value = value * 10 + (p[i] - '0');
  }
  return value;
}

}  // namespace

TDateTime ReadX509Time(const TBytes& buffer, const TDerElement& element)
{
  CheckByteRange(buffer, element.ContentOffset, element.ContentLength);
  const uint8_t* p = buffer.data() + element.ContentOffset;
  int year;
  int at;
  if (element.Tag == 0x17) {
    // YYMMDDHHMMSSZ is 13 characters. Insisting on the exact length rules out fractions, offsets
    // and missing seconds, and keeps the fixed positions read below in range.
    if (element.ContentLength != 13)
      Fail("Invalid UTCTime length");
    year = TimeDigits(p, 2);
    // Two-digit years cover 1950 to 2049: 49 becomes 2049 and 50 becomes 1950.
    year += year < 50 ? 2000 : 1900;
    // Position of the month. From there on both forms have the same layout.
    at = 2;
  } else if (element.Tag == 0x18) {
    if (element.ContentLength != 15)
      Fail("Invalid GeneralizedTime length");
    year = TimeDigits(p, 4);
    at = 4;
  } else {
    Fail("Expected an X.509 time");
  }
  if (p[element.ContentLength - 1] != 'Z')
    Fail("X.509 time is not UTC");
  int month = TimeDigits(p + at, 2);
  int day = TimeDigits(p + at + 2, 2);
  int hour = TimeDigits(p + at + 4, 2);
  int minute = TimeDigits(p + at + 6, 2);
  int second = TimeDigits(p + at + 8, 2);
  TDateTime date;
  // The date is validated alone first, because the leap second return below does not reach
  // TryEncodeDateTime.
  if (year < 1 || year > 9999 || !TryEncodeDate(year, month, day, date))
    Fail("Invalid X.509 time value");
  // A leap second is the next midnight.
  if (hour == 23 && minute == 59 && second == 60)
    return date + 1.0;
  TDateTime value;
  // A second of 60 at any time other than 23:59 ends here as an error.
  if (hour >= 24 || minute >= 60 || second >= 60 || !TryEncodeDateTime(year, month, day, hour, minute, second, 0, value))
    Fail("Invalid X.509 time value");
  return value;
}

// ---- Algorithm identifiers ----

void ReadAlgorithmIdentifier(const TBytes& buffer, const TDerElement& element, std::string& oid, TBytes& parameters)
{
  if (element.Tag != 0x30)
    Fail("Expected an AlgorithmIdentifier");
  TDerReader reader;
  reader.Init(buffer, element.ContentOffset, element.ContentLength);
  TDerElement oidElement;
  reader.ReadExpected(oidElement, 0x06);
  oid = DerReadOid(buffer, oidElement);
  // Cleared so that absent parameters come back empty, distinct from an explicit NULL, which gives
  // the two bytes 05 00. The caller must not pass the buffer itself as parameters, since it is
  // still read below.
  parameters.clear();
  if (!reader.AtEnd()) {
    TDerElement params;
    reader.ReadElement(params);
    // Kept with tag and length, so that ReadSole can parse the copy on its own.
    parameters = DerElementBytes(buffer, params);
    if (!reader.AtEnd())
      Fail("Trailing AlgorithmIdentifier data");
  }
}

// Unwraps an explicitly tagged AlgorithmIdentifier. The outer tag is not tested here, so the
// caller matches it first, as ParsePssParameters does with PeekTag.
void ReadExplicitAlgorithm(const TBytes& buffer, const TDerElement& element, std::string& oid, TBytes& parameters)
{
  TDerReader reader;
  reader.Init(buffer, element.ContentOffset, element.ContentLength);
  TDerElement seq;
  reader.ReadExpected(seq, 0x30);
  if (!reader.AtEnd())
    Fail("Trailing explicit algorithm data");
  ReadAlgorithmIdentifier(buffer, seq, oid, parameters);
}

std::string KeyAlgorithmName(std::string_view oid, TCorvaneX509KeyKind& kind)
{
  // Both the general RSA key OID and the one restricted to RSASSA-PSS count as RSA keys.
  if (oid == "1.2.840.113549.1.1.1" || oid == "1.2.840.113549.1.1.10") {
    kind = TCorvaneX509KeyKind::kkRsa;
    return "RSA";
  }
  if (oid == "1.2.840.10040.4.1") {
    kind = TCorvaneX509KeyKind::kkDsa;
    return "DSA";
  }
  if (oid == "1.2.840.10045.2.1") {
    kind = TCorvaneX509KeyKind::kkEc;
    return "EC";
  }
  if (oid == "1.3.101.112") {
    kind = TCorvaneX509KeyKind::kkEd25519;
    return "Ed25519";
  }
  if (oid == "1.3.101.113") {
    kind = TCorvaneX509KeyKind::kkEd448;
    return "Ed448";
  }
  kind = TCorvaneX509KeyKind::kkUnknown;
  return std::string(oid);
}

// Gives a display name only. The table also names algorithms that SignatureAlgorithmInfo does not
// know, such as md2RSA, the DSA family and Ed448, so a name here does not mean that the algorithm
// is described there.
std::string SignatureAlgorithmName(std::string_view oid)
{
  static const std::pair<const char*, const char*> table[] = {
      {"1.2.840.113549.1.1.2", "md2RSA"},
      {"1.2.840.113549.1.1.3", "md4RSA"},
      {"1.2.840.113549.1.1.4", "md5RSA"},
      {"1.2.840.113549.1.1.5", "sha1RSA"},
      {"1.2.840.113549.1.1.14", "sha224WithRSAEncryption"},
      {"1.2.840.113549.1.1.11", "sha256RSA"},
      {"1.2.840.113549.1.1.12", "sha384RSA"},
      {"1.2.840.113549.1.1.13", "sha512RSA"},
      {"1.2.840.113549.1.1.10", "RSASSA-PSS"},
      {"1.2.840.10045.4.1", "sha1ECDSA"},
      {"1.2.840.10045.4.3.1", "ecdsaWithSHA224"},
      {"1.2.840.10045.4.3.2", "sha256ECDSA"},
      {"1.2.840.10045.4.3.3", "sha384ECDSA"},
      {"1.2.840.10045.4.3.4", "sha512ECDSA"},
      {"1.2.840.10040.4.3", "dsaWithSHA1"},
      {"2.16.840.1.101.3.4.3.1", "dsaWithSHA224"},
      {"2.16.840.1.101.3.4.3.2", "dsaWithSHA256"},
      {"2.16.840.1.101.3.4.3.3", "dsaWithSHA384"},
      {"2.16.840.1.101.3.4.3.4", "dsaWithSHA512"},
      {"1.3.101.112", "Ed25519"},
      {"1.3.101.113", "Ed448"},
  };
  for (const auto& [o, name] : table)
    if (oid == o)
      return name;
  return std::string(oid);
}

// Returns a curve number from 0 to 2 and sets the key size to match; an unknown curve gives -1 and
// a size of 0.
int32_t CurveFromOid(std::string_view oid, int32_t& keyBits)
{
  if (oid == "1.2.840.10045.3.1.7") {
    keyBits = 256;
    return 0;
  }
  if (oid == "1.3.132.0.34") {
    keyBits = 384;
    return 1;
  }
  if (oid == "1.3.132.0.35") {
    keyBits = 521;
    return 2;
  }
  keyBits = 0;
  return -1;
}

// On false, hash keeps the value the caller had in it.
bool HashIdFromOid(std::string_view oid, TCorvaneCryptoHashKind& hash)
{
  using K = TCorvaneCryptoHashKind;
  static const std::pair<const char*, K> table[] = {
      {"1.3.14.3.2.26", K::hkSHA1},          {"2.16.840.1.101.3.4.2.4", K::hkSHA224},
      {"2.16.840.1.101.3.4.2.1", K::hkSHA256}, {"2.16.840.1.101.3.4.2.2", K::hkSHA384},
      {"2.16.840.1.101.3.4.2.3", K::hkSHA512},
  };
  for (const auto& [o, kind] : table)
    if (oid == o) {
      hash = kind;
      return true;
    }
  return false;
}

bool SignatureAlgorithmInfo(std::string_view oid, TCorvaneX509SignatureFamily& family, TCorvaneCryptoHashKind& hash,
                            bool& pss)
{
  using F = TCorvaneX509SignatureFamily;
  using K = TCorvaneCryptoHashKind;
  struct Row {
    const char* oid;
    F family;
    K hash;
    bool pss;
  };
  static const Row table[] = {
      {"1.2.840.113549.1.1.4", F::sfRsa, K::hkMD5, false},
      {"1.2.840.113549.1.1.5", F::sfRsa, K::hkSHA1, false},
      {"1.2.840.113549.1.1.14", F::sfRsa, K::hkSHA224, false},
      {"1.2.840.113549.1.1.11", F::sfRsa, K::hkSHA256, false},
      {"1.2.840.113549.1.1.12", F::sfRsa, K::hkSHA384, false},
      {"1.2.840.113549.1.1.13", F::sfRsa, K::hkSHA512, false},
      {"1.2.840.113549.1.1.10", F::sfRsa, K::hkSHA1, true},
      {"1.2.840.10045.4.1", F::sfEcdsa, K::hkSHA1, false},
      {"1.2.840.10045.4.3.1", F::sfEcdsa, K::hkSHA224, false},
      {"1.2.840.10045.4.3.2", F::sfEcdsa, K::hkSHA256, false},
      {"1.2.840.10045.4.3.3", F::sfEcdsa, K::hkSHA384, false},
      {"1.2.840.10045.4.3.4", F::sfEcdsa, K::hkSHA512, false},
      {"1.3.101.112", F::sfEd25519, K::hkSHA256, false},
  };
  // Set before the search, so an unknown OID leaves sfNone and defined values instead of whatever
  // the caller held.
  family = F::sfNone;
  hash = K::hkSHA256;
  pss = false;
  for (const Row& r : table)
    if (oid == r.oid) {
      family = r.family;
      hash = r.hash;
      pss = r.pss;
      return true;
    }
  return false;
}

// Malformed parameters raise. Well-formed ones that are not supported give false, and then hash
// and saltLength are left unwritten. Empty parameters are accepted and mean the defaults: SHA-1
// for both hashes and a salt of 20 bytes.
bool ParsePssParameters(const TBytes& parameters, TCorvaneCryptoHashKind& hash, int32_t& saltLength)
{
  const char* const sha1Oid = "1.3.14.3.2.26";
  std::string hashOid = sha1Oid;
  std::string mgfHashOid = sha1Oid;
  int32_t salt = 20;
  int32_t trailer = 1;
  if (!parameters.empty()) {
    TDerElement seq;
    ReadSole(parameters, seq, 0x30, "Trailing RSASSA-PSS parameters");
    TDerReader reader;
    reader.Init(parameters, seq.ContentOffset, seq.ContentLength);
    TDerElement e;
    TBytes ignored;
    // The fields are optional but ordered by tag from A0 to A3. A field out of order is not
    // matched by any later test, stays unread and fails the AtEnd check.
    if (reader.PeekTag() == 0xA0) {
      reader.ReadElement(e);
      ReadExplicitAlgorithm(parameters, e, hashOid, ignored);
    }
    if (reader.PeekTag() == 0xA1) {
      reader.ReadElement(e);
      std::string mgfOid;
      TBytes mgfParams;
      ReadExplicitAlgorithm(parameters, e, mgfOid, mgfParams);
      // The mask function has to be MGF1, the only one whose parameter is read as a hash algorithm
      // below.
      if (mgfOid != "1.2.840.113549.1.1.8")
        return false;
      TDerElement mgfSeq;
      // mgfParams is a copy with its own offsets, so mgfSeq must be used with it and not with
      // parameters.
      ReadSole(mgfParams, mgfSeq, 0x30, "Trailing MGF1 parameters");
      ReadAlgorithmIdentifier(mgfParams, mgfSeq, mgfHashOid, ignored);
    }
    // The result can be ignored: without the field, salt and trailer keep their defaults.
    ReadExplicitSmallInteger(reader, parameters, 0xA2, "Trailing PSS salt-length data", salt);
    ReadExplicitSmallInteger(reader, parameters, 0xA3, "Trailing PSS trailer data", trailer);
    if (!reader.AtEnd())
      Fail("Unknown RSASSA-PSS parameter");
  }
  // Both hashes must be the same. Naming SHA-256 in A0 while leaving out A1 gives false, since the
  // mask hash then remains SHA-1.
  if (trailer != 1 || hashOid != mgfHashOid)
    return false;
  if (!HashIdFromOid(hashOid, hash))
    return false;
  saltLength = salt;
  return true;
}

// Expects one SEQUENCE of exactly two INTEGERs, both non-zero. The outputs come without the sign
// byte, so a 2048-bit modulus encoded in 257 bytes is returned as 256.
void ParseRsaPublicKey(const TBytes& publicKey, TBytes& modulus, TBytes& exponent, int32_t& keyBits)
{
  TDerElement seq;
  ReadSole(publicKey, seq, 0x30, "Trailing RSA public-key data");
  TDerReader reader;
  reader.Init(publicKey, seq.ContentOffset, seq.ContentLength);
  TDerElement n, e;
  reader.ReadExpected(n, 0x02);
  reader.ReadExpected(e, 0x02);
  if (!reader.AtEnd())
    Fail("Trailing RSA public-key fields");
  modulus = DerIntegerBytes(publicKey, n, false);
  exponent = DerIntegerBytes(publicKey, e, false);
  // Exact because DerIntegerBytes has removed the leading zero byte.
  keyBits = BytesBitLength(modulus);
}

int32_t DsaKeyBits(const TBytes& parameters)
{
  // Absent parameters leave the size unknown, reported as 0 and not as an error.
  if (parameters.empty())
    return 0;
  TDerElement seq;
  ReadSole(parameters, seq, 0x30, "Trailing DSA parameters");
  TDerReader reader;
  reader.Init(parameters, seq.ContentOffset, seq.ContentLength);
  TDerElement p;
  // The size is that of the first INTEGER, the prime p. What follows it in the SEQUENCE is not
  // read, so it is not checked either.
  reader.ReadExpected(p, 0x02);
  TBytes prime = DerIntegerBytes(parameters, p, false);
  int32_t bits = BytesBitLength(prime);
  CryptoWipeBytes(prime);
  return bits;
}
