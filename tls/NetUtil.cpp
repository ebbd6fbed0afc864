/*
 * Turns IP literals into comparable values and translates between interface names and indexes.
 * ParseIpAddress drives the parsing: it strips white space, tries the dotted IPv4 form, and only
 * then splits off a zone and tries IPv6. The two TryParse passes fill raw bytes, which the Make
 * functions wrap into a TIpAddress. All ordering rests on TIpAddress::GreaterThan, so the other
 * comparisons cannot disagree with it.
 */
#include "NetUtil.h"

#include <net/if.h>

#include <cstring>
#include <vector>

#include "Base.SysUtils.h"

namespace {

// Empty pieces are kept because the parsers rely on them: "1::2" gives "1", "", "2", and "::1"
// gives two empty pieces before "1".
std::vector<std::string> SplitKeepEmpty(const std::string& text, char sep)
{
  std::vector<std::string> pieces;
  size_t start = 0;
  for (;;) {
    size_t pos = text.find(sep, start);
    if (pos == std::string::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, pos - start));
    start = pos + 1;
  }
}

// Length of the UTF-8 sequence at i when it encodes a Unicode White_Space character beyond
// ASCII (U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000),
// else 0.
size_t WideWhiteSpaceAt(const std::string& s, size_t i)
{
  // Reading past the end yields 0, which matches no continuation byte below, so a sequence cut off
  // at the end of the text is not taken for white space.
  auto at = [&](size_t k) -> uint8_t { return k < s.size() ? static_cast<uint8_t>(s[k]) : 0; };
  uint8_t b0 = at(i), b1 = at(i + 1), b2 = at(i + 2);
  if (b0 == 0xC2 && (b1 == 0x85 || b1 == 0xA0))
    return 2;
  if (b0 == 0xE1 && b1 == 0x9A && b2 == 0x80)
    return 3;
  if (b0 == 0xE2 && b1 == 0x80 && ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF))
    return 3;
  if (b0 == 0xE2 && b1 == 0x81 && b2 == 0x9F)
    return 3;
  if (b0 == 0xE3 && b1 == 0x80 && b2 == 0x80)
    return 3;
  return 0;
}

std::string RemoveWhiteSpace(const std::string& text)
{
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char c = text[i];
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
      ++i;
      continue;
    }
    if (size_t n = WideWhiteSpaceAt(text, i)) {
      i += n;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

bool IsHexDigit(char c)
{
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// One IPv6 group: 1 to 4 hexadecimal digits.
bool ParseGroup(const std::string& piece, uint16_t& value)
{
  if (piece.empty() || piece.size() > 4)
    return false;
  uint32_t v = 0;
  for (char c : piece) {
    if (!IsHexDigit(c))
      return false;
    // OR with 0x20 folds upper case to lower: "Fe" gives 15, then 15 * 16 + 14 = 254. Four digits
    // reach at most 0xFFFF, so the narrowing below loses nothing.
    v = v * 16 + static_cast<uint32_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  value = static_cast<uint16_t>(v);
  return true;
}

}  // namespace

TIpAddress MakeIPv4Address(const uint8_t (&bytes)[4])
{
  TIpAddress a;
  std::memcpy(a.Address.data(), bytes, 4);
  return a;
}

TIpAddress MakeIPv4Address(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3)
{
  const uint8_t bytes[4] = {b0, b1, b2, b3};
  return MakeIPv4Address(bytes);
}

TIpAddress MakeIPv6Address(const uint8_t (&bytes)[16])
{
  TIpAddress a;
  a.Family = TIpAddressFamily::afIPv6;
  std::memcpy(a.Address.data(), bytes, 16);
  return a;
}

// The bytes are written piece by piece, so they count only when the result is true. A trailing dot
// fails, since "1.2.3.4." splits into five pieces.
bool TryParseIPv4(const std::string& text, uint8_t (&bytes)[4])
{
  try {
    std::vector<std::string> pieces = SplitKeepEmpty(text, '.');
    if (pieces.size() != 4)
      return false;
    for (int i = 0; i < 4; ++i) {
      int32_t v = 0;
      if (!TryStrToInt(pieces[i], v) || v < 0 || v > 255)
        return false;
      bytes[i] = static_cast<uint8_t>(v);
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TryParseIPv6(const std::string& text, uint8_t (&bytes)[16])
{
  try {
    const size_t len = text.size();
    if (len < 2 || text.find(':') == std::string::npos || text.find(":::") != std::string::npos)
      return false;
    if (text[0] == ':' && text[1] != ':')
      return false;
    if (text[len - 1] == ':' && text[len - 2] != ':')
      return false;
    const size_t firstDouble = text.find("::");
    const bool hasDouble = firstDouble != std::string::npos;
    // Searching from one past the first "::" finds a second one, as in "1::2::3", where the length
    // of each gap would be ambiguous.
    if (hasDouble && text.find("::", firstDouble + 1) != std::string::npos)
      return false;

    // Zeroing first means the groups covered by "::" need no writing of their own.
    std::memset(bytes, 0, 16);
    std::vector<std::string> pieces = SplitKeepEmpty(text, ':');
    if (pieces.empty())
      return false;
    // Nine pieces are possible with "::" because a gap at either end adds two empty ones:
    // "1:2:3:4:5:6:7::" is seven groups plus two.
    if (hasDouble ? pieces.size() > 9 : pieces.size() != 8)
      return false;

    auto store = [&](size_t group, uint16_t v) {
      bytes[group * 2] = static_cast<uint8_t>(v >> 8);
      bytes[group * 2 + 1] = static_cast<uint8_t>(v);
    };

    // The head is stored from group 0 upwards until the first empty piece; pieces.size() stands
    // for no empty piece found.
    size_t emptyIndex = pieces.size();
    for (size_t i = 0; i < pieces.size(); ++i) {
      if (pieces[i].empty()) {
        emptyIndex = i;
        break;
      }
      uint16_t v = 0;
      if (i >= 8 || !ParseGroup(pieces[i], v))
        return false;
      store(i, v);
    }
    if (emptyIndex == pieces.size())
      return true;
    if (!hasDouble)
      return false;

    // The tail is stored backwards from group 7. For "::1" the head is empty, "1" lands in group 7
    // (byte 15), and the next empty piece ends the loop.
    size_t group = 8;
    for (size_t i = pieces.size(); i-- > emptyIndex + 1;) {
      if (pieces[i].empty())
        break;
      uint16_t v = 0;
      if (group <= emptyIndex || !ParseGroup(pieces[i], v))
        return false;
      store(--group, v);
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool ParseIpAddress(const std::string& text, TIpAddress& address)
{
  // Cleared before any parsing so that every false return leaves a zero-filled address.
  address = TIpAddress{};
  const std::string s = RemoveWhiteSpace(text);

  uint8_t v4[4];
  if (TryParseIPv4(s, v4)) {
    address = MakeIPv4Address(v4);
    return true;
  }
  if (s.find(':') == std::string::npos)
    return false;

  std::string addressPart = s;
  uint32_t zone = 0;
  if (size_t pct = s.find('%'); pct != std::string::npos) {
    addressPart = s.substr(0, pct);
    const std::string zonePart = s.substr(pct + 1);
    if (zonePart.empty())
      return false;
    int64_t n = 0;
    // A number is tried before a name, so "%7" means index 7 without a system lookup. Negative or
    // larger than 32-bit values fall through to the name lookup.
    if (TryStrToInt64(zonePart, n) && n >= 0 && n <= 0xFFFFFFFFll) {
      zone = static_cast<uint32_t>(n);
    } else {
      zone = InterfaceIndexFromName(zonePart);
      if (zone == 0)
        return false;
    }
  }

  uint8_t v6[16];
  if (!TryParseIPv6(addressPart, v6))
    return false;
  address = MakeIPv6Address(v6);
  // The zone is set last because the assignment above replaces the whole address, including its
  // zone.
  address.ZoneIndex = zone;
  return true;
}

bool TIpAddress::GreaterThan(const TIpAddress& a, const TIpAddress& b)
{
  if (a.Family != b.Family)
    return a.Family == TIpAddressFamily::afIPv6;
  if (a.Family == TIpAddressFamily::afIPv4)
    return std::memcmp(a.Address.data(), b.Address.data(), 4) > 0;
  int c = std::memcmp(a.Address.data(), b.Address.data(), 16);
  if (c == 0)
    return a.ZoneIndex > b.ZoneIndex;
  return c > 0;
}

bool TIpAddress::LessThan(const TIpAddress& a, const TIpAddress& b) { return GreaterThan(b, a); }

int8_t CompareIpAddresses(const TIpAddress& a, const TIpAddress& b)
{
  if (TIpAddress::GreaterThan(a, b))
    return 1;
  if (TIpAddress::LessThan(a, b))
    return -1;
  return 0;
}

std::string TIfItem::ToString() const
{
  if (IsWireless) {
    std::string network = GetNetworkName();
    // The escapes are the UTF-8 bytes of the arrow; the space after \x92 also ends that
    // hexadecimal escape.
    if (!network.empty())
      return Format("%s \xE2\x86\x92 %s", {DisplayName(), network});
  }
  return DisplayName();
}

uint32_t InterfaceIndexFromName(const std::string& name)
{
  // IF_NAMESIZE counts the terminating zero, so a name of that length cannot fit. An embedded zero
  // would cut c_str() short and look up a different name.
  if (name.empty() || name.size() >= IF_NAMESIZE || name.find('\0') != std::string::npos)
    return 0;
  return if_nametoindex(name.c_str());
}

std::string InterfaceNameFromIndex(uint32_t index)
{
  char buffer[IF_NAMESIZE + 1];
  std::memset(buffer, 0, sizeof buffer);
  // Index 0 denotes no interface; it is also what the reverse lookup returns on failure.
  if (index == 0 || !if_indextoname(index, buffer))
    return {};
  return buffer;
}
