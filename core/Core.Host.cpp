#include "Core.Host.h"

#include <QChar>
#include <QString>

#include <idn2.h>
#include <unicode/uspoof.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <unordered_map>
#include <vector>

#include "Base.SysUtils.h"
#include "Base.Unicode.h"
#include "Core.HostDisplay.h"
#include "Corvane.Sys.h"

THost::THost() : CreatedAt(Now()) {}

void THost::SetStatus(TCertStatus status)
{
  Status = status;
  if (status != TCertStatus::csChecking)
    LastStatus = status;
}

int32_t THost::DaysLeft() const
{
  return DaysLeft(NowUTC());
}

bool IsInvisibleCharacter(char32_t c)
{
  return c == 0x061C || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) ||
         (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

namespace {

// What a character of a host's texts is: fine, a control (Cc, Zl, Zp), a format character (Cf,
// and the invisible characters), or a code point with nothing to show (Co, Cn, non-characters).
THostTextFault CharacterFault(char32_t c)
{
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
    return THostTextFault::htfControl;
  if (c < 0xA0)
    return THostTextFault::htfNone;
  if (IsInvisibleCharacter(c))
    return THostTextFault::htfInvisible;
  if (QChar::isNonCharacter(c))
    return THostTextFault::htfUnassigned;
  switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
      return THostTextFault::htfControl;
    case QChar::Other_Format:
      return THostTextFault::htfInvisible;
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Other_Surrogate:
      return THostTextFault::htfUnassigned;
    default:
      return THostTextFault::htfNone;
  }
}

}  // namespace

namespace {

THostTextFault TextFault(std::string_view text, size_t maxBytes, bool joinersJudgedLater)
{
  if (text.size() > maxBytes)
    return THostTextFault::htfTooLong;
  if (!IsValidUtf8(text))
    return THostTextFault::htfEncoding;
  THostTextFault fault = THostTextFault::htfNone;
  for (size_t pos = 0; pos < text.size();) {
    const char32_t c = DecodeUtf8(text, pos);
    if (joinersJudgedLater && (c == 0x200C || c == 0x200D))
      continue;
    const THostTextFault found = CharacterFault(c);
    if (found == THostTextFault::htfControl)
      return found;  // named before a format character or an unassigned one found earlier
    if (found == THostTextFault::htfInvisible ||
        (found == THostTextFault::htfUnassigned && fault == THostTextFault::htfNone))
      fault = found;
  }
  return fault;
}

}  // namespace

THostTextFault HostTextFault(std::string_view text, size_t maxBytes)
{
  return TextFault(text, maxBytes, false);
}

THostTextFault AddressTextFault(std::string_view address)
{
  return TextFault(address, MaxAddressBytes, true);
}

namespace {

// The address a literal names is no host when it is the unspecified one ("0.0.0.0", "::", or
// "::ffff:0.0.0.0"): connecting to it reaches the local machine.
bool IsUnspecifiedAddress(bool ipv6, const uint8_t (&bytes)[16])
{
  static const uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  const uint8_t* v4 = ipv6 ? bytes + 12 : bytes;
  if (ipv6 && std::any_of(bytes, bytes + 12, [](uint8_t b) { return b != 0; }) &&
      !std::equal(mapped, mapped + 12, bytes))
    return false;
  return std::all_of(v4, v4 + 4, [](uint8_t b) { return b == 0; });
}

// An IPv6 literal as the resolver reads it (SysParseHostLiteral), with an optional "%zone".
bool IsIPv6Literal(std::string_view address, bool& unspecified)
{
  unspecified = false;
  std::string_view body = address;
  if (const size_t percent = address.find('%'); percent != std::string_view::npos) {
    const std::string_view zone = address.substr(percent + 1);
    if (zone.empty())
      return false;
    for (char c : zone)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_')
        return false;
    body = address.substr(0, percent);
  }
  for (char c : body)
    if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.')
      return false;
  uint8_t bytes[16];
  bool ipv6 = false;
  if (!SysParseHostLiteral(std::string(address), ipv6, bytes) || !ipv6)
    return false;
  unspecified = IsUnspecifiedAddress(ipv6, bytes);
  return true;
}

bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// A label the resolver's number reader takes for a number: decimal (or octal) digits, or "0x"
// with hex digits.
bool IsNumericLabel(std::string_view label)
{
  if (label.size() >= 2 && label[0] == '0' && (label[1] == 'x' || label[1] == 'X'))
    return std::all_of(label.begin() + 2, label.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
  return !label.empty() && std::all_of(label.begin(), label.end(), IsAsciiDigit);
}

// Four decimal numbers from 0 to 255, without leading zeros, as the resolver reads them
// (SysParseHostLiteral), and nothing else.
bool IsStrictIPv4(std::string_view text, bool& unspecified)
{
  uint8_t bytes[16];
  bool ipv6 = false;
  unspecified = false;
  if (!SysParseHostLiteral(std::string(text), ipv6, bytes) || ipv6)
    return false;
  unspecified = IsUnspecifiedAddress(ipv6, bytes);
  return true;
}

bool IsAsciiLabelCharacter(char c)
{
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsAsciiDigit(c) || c == '-' || c == '_';
}

std::string AsciiLower(std::string_view text)
{
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c + 32);
  return out;
}

// Letters, digits and hyphens, the rules every label obeys once in its ASCII form.
bool IsLdhLabel(std::string_view label)
{
  return !label.empty() && std::all_of(label.begin(), label.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsAsciiDigit(c) || c == '-';
  });
}

// Non-transitional, as browsers convert ("faß" stays itself), and with the ASCII rules for the
// result: a character that maps to ASCII punctuation is refused, not converted to it.
constexpr int IdnFlags = IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL | IDN2_USE_STD3_ASCII_RULES;

// libidn2 hands back text it allocated.
struct IdnFree {
  void operator()(char* p) const { idn2_free(p); }
};
using TIdnText = std::unique_ptr<char, IdnFree>;

std::u32string Utf32(std::string_view text)
{
  std::u32string out;
  for (size_t at = 0; at < text.size();)
    out += DecodeUtf8(text, at);
  return out;
}

// One spoof checker for the program's life: its checks may run on several threads at once.
const USpoofChecker* SpoofChecker()
{
  struct Holder {
    Holder()
    {
      UErrorCode status = U_ZERO_ERROR;
      checker = uspoof_open(&status);
      uspoof_setRestrictionLevel(checker, USPOOF_HIGHLY_RESTRICTIVE);
      uspoof_setChecks(checker, USPOOF_RESTRICTION_LEVEL | USPOOF_MIXED_NUMBERS | USPOOF_INVISIBLE | USPOOF_HIDDEN_OVERLAY,
                       &status);
      if (U_FAILURE(status)) {
        uspoof_close(checker);
        checker = nullptr;
      }
    }
    ~Holder() { uspoof_close(checker); }
    USpoofChecker* checker = nullptr;
  };
  static const Holder holder;
  return holder.checker;
}

// An internationalised label (one with characters beyond ASCII): its A-label, or the fault.
THostNameFault JudgeUnicodeLabel(const std::string& label, std::string& aLabel)
{
  for (char c : label)
    if (static_cast<unsigned char>(c) < 0x80 && !IsAsciiLabelCharacter(c))
      return THostNameFault::hnfNotAName;
  char* converted = nullptr;
  const int rc = idn2_to_ascii_8z(label.c_str(), &converted, IdnFlags);
  const TIdnText ascii(converted);
  if (rc == IDN2_TOO_BIG_LABEL || rc == IDN2_TOO_BIG_DOMAIN || rc == IDN2_PUNYCODE_BIG_OUTPUT)
    return THostNameFault::hnfTooLong;
  if (rc != IDN2_OK || !ascii)
    return THostNameFault::hnfDisallowed;
  aLabel = ascii.get();
  // A full-width dot maps to a label separator; a label of ignored characters maps to nothing;
  // and a character that normalises to ASCII punctuation (U+037E to ";") must not slip past
  // the rules an ASCII label obeys.
  if (!IsLdhLabel(aLabel))
    return THostNameFault::hnfDisallowed;
  char* decoded = nullptr;
  const int back = idn2_to_unicode_8z8z(aLabel.c_str(), &decoded, 0);
  const TIdnText uLabel(decoded);
  if (back != IDN2_OK || !uLabel)
    return THostNameFault::hnfDisallowed;
  // Only letter case, the normal form and the letters UTS #46 maps to a spelling drawn the same
  // may differ from what was typed: the Thai and Lao vowel AM is written as its two parts ("น้ำ"
  // as "น้ํา"), the Armenian ligature ech-yiwn as its two letters ("երևան" as "երեւան").
  QString typed = QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size())).toLower();
  typed.replace(QChar(0x0E33), QStringLiteral("\u0E4D\u0E32"))
      .replace(QChar(0x0EB3), QStringLiteral("\u0ECD\u0EB2"))
      .replace(QChar(0x0587), QStringLiteral("\u0565\u0582"));
  typed = typed.normalized(QString::NormalizationForm_C);
  const QByteArray expected = typed.toUtf8();
  if (std::string_view(expected.constData(), static_cast<size_t>(expected.size())) != uLabel.get())
    return THostNameFault::hnfDisallowed;
  // A character IDNA2008 allows only beside certain others (a middle dot between two "l").
  if (BreaksContextRules(Utf32(uLabel.get())))
    return THostNameFault::hnfDisallowed;
  const USpoofChecker* checker = SpoofChecker();
  if (checker == nullptr)
    return THostNameFault::hnfMixedScript;  // without its data no label beyond ASCII is judged safe
  UErrorCode status = U_ZERO_ERROR;
  const int32_t found = uspoof_checkUTF8(checker, uLabel.get(), -1, nullptr, &status);
  if (U_FAILURE(status) || found != 0)
    return THostNameFault::hnfMixedScript;
  return THostNameFault::hnfNone;
}

// The host rule for a name or literal, with the name to look up.
THostNameFault JudgeHostAddress(std::string_view address, std::string& lookup)
{
  lookup.clear();
  if (address.find(':') != std::string_view::npos) {
    bool unspecified = false;
    if (!IsIPv6Literal(address, unspecified))
      return THostNameFault::hnfNotAName;
    if (unspecified)
      return THostNameFault::hnfUnspecified;
    lookup = std::string(address);
    return THostNameFault::hnfNone;
  }
  std::string_view name = address;
  const bool rooted = !name.empty() && name.back() == '.';
  if (rooted)
    name.remove_suffix(1);  // the root of a fully qualified name
  if (name.empty())
    return THostNameFault::hnfNotAName;
  std::string lastLabel;
  for (size_t pos = 0;;) {
    const size_t dot = name.find('.', pos);
    const std::string label(name.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos));
    if (label.empty())
      return THostNameFault::hnfNotAName;  // "..", or a leading dot
    if (label.front() == '-' || label.back() == '-')
      return THostNameFault::hnfNotAName;
    const bool ascii = std::all_of(label.begin(), label.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    std::string converted;
    if (ascii) {
      if (!std::all_of(label.begin(), label.end(), IsAsciiLabelCharacter))
        return THostNameFault::hnfNotAName;
      if (label.size() > 63)
        return THostNameFault::hnfTooLong;
      converted = AsciiLower(label);
      // An A-label typed as such must be one: it is shown as typed, and looked up as it decodes.
      if (converted.rfind("xn--", 0) == 0) {
        char* decoded = nullptr;
        const int rc = idn2_to_unicode_8z8z(converted.c_str(), &decoded, 0);
        const TIdnText uLabel(decoded);
        char* again = nullptr;
        const int rc2 = rc == IDN2_OK ? idn2_to_ascii_8z(uLabel.get(), &again, IdnFlags) : rc;
        const TIdnText aLabel(again);
        if (rc2 != IDN2_OK || !aLabel || converted != aLabel.get())
          return THostNameFault::hnfDisallowed;
        if (BreaksContextRules(Utf32(uLabel.get())))
          return THostNameFault::hnfDisallowed;
      }
    } else {
      const THostNameFault fault = JudgeUnicodeLabel(label, converted);
      if (fault != THostNameFault::hnfNone)
        return fault;
    }
    if (!lookup.empty())
      lookup += '.';
    lookup += converted;
    if (dot == std::string_view::npos) {
      lastLabel = converted;
      break;
    }
    pos = dot + 1;
  }
  if (lookup.size() > MaxAddressBytes)
    return THostNameFault::hnfTooLong;
  // The resolver reads "127.1", "0x7f.1", "2130706433" or "0127.0.0.1" as numbers, some of them
  // octal: a name that ends in a number is an IPv4 literal written the one plain way, or nothing.
  if (IsNumericLabel(lastLabel)) {
    bool unspecified = false;
    if (rooted || !IsStrictIPv4(address, unspecified))
      return THostNameFault::hnfNumeric;
    if (unspecified)
      return THostNameFault::hnfUnspecified;
  }
  if (rooted)
    lookup += '.';
  return THostNameFault::hnfNone;
}

}  // namespace

THostNameFault HostNameFault(std::string_view address)
{
  std::string lookup;
  return JudgeHostAddress(address, lookup);
}

bool IsHostAddress(std::string_view address)
{
  return HostNameFault(address) == THostNameFault::hnfNone;
}

std::string HostLookupName(std::string_view address)
{
  if (AddressTextFault(address) != THostTextFault::htfNone)
    return {};
  std::string lookup;
  if (JudgeHostAddress(address, lookup) != THostNameFault::hnfNone)
    return {};
  return lookup;
}

std::string HostAddressKey(std::string_view address)
{
  std::string key = HostLookupName(address);
  return key.empty() ? AsciiLower(address) : AsciiLower(key);
}

namespace {

// The address's part of HostTextsProblem, with the name to look up when there is none.
std::string AddressProblem(std::string_view address, std::string& lookup)
{
  lookup.clear();
  switch (AddressTextFault(address)) {
    case THostTextFault::htfTooLong:
      return "The address is longer than 253 bytes.";
    case THostTextFault::htfEncoding:
      return "The address is not valid UTF-8 text.";
    case THostTextFault::htfControl:
      return "The address holds a control character.";
    case THostTextFault::htfInvisible:
      return "The address holds an invisible or text-direction character.";
    case THostTextFault::htfUnassigned:
      return "The address holds characters that internationalised host names do not allow.";
    case THostTextFault::htfNone:
      break;
  }
  switch (JudgeHostAddress(address, lookup)) {
    case THostNameFault::hnfNotAName:
      return NotHostAddressText;
    case THostNameFault::hnfNumeric:
      return "A numeric address must be four numbers from 0 to 255 without leading zeros.";
    case THostNameFault::hnfDisallowed:
      return "The address holds characters that internationalised host names do not allow.";
    case THostNameFault::hnfMixedScript:
      return "The address mixes scripts, digits or marks so that it can pass for another name.";
    case THostNameFault::hnfTooLong:
      return "The address or one of its labels is too long in its ASCII form (253 and 63 characters at most).";
    case THostNameFault::hnfUnspecified:
      return "The address 0.0.0.0 or :: names no host.";
    case THostNameFault::hnfNone:
      break;
  }
  return {};
}

std::string DisplayNameProblem(std::string_view displayName)
{
  switch (HostTextFault(displayName, MaxDisplayNameBytes)) {
    case THostTextFault::htfTooLong:
      return "The display name is longer than 1024 bytes.";
    case THostTextFault::htfEncoding:
      return "The display name is not valid UTF-8 text.";
    case THostTextFault::htfControl:
      return "The display name holds a control character.";
    case THostTextFault::htfInvisible:
      return "The display name holds an invisible or text-direction character.";
    case THostTextFault::htfUnassigned:
      return "The display name holds a private-use, unassigned or non-character code point.";
    case THostTextFault::htfNone:
      break;
  }
  return {};
}

}  // namespace

std::string HostTextsProblem(std::string_view address, std::string_view displayName)
{
  std::string lookup;
  std::string problem = AddressProblem(address, lookup);
  return problem.empty() ? DisplayNameProblem(displayName) : problem;
}

std::string HostProblem(std::string_view address, int32_t port, std::string_view displayName)
{
  std::string problem = HostTextsProblem(address, displayName);
  if (problem.empty() && (port < 1 || port > 65535))
    problem = PortRangeText;
  return problem;
}

std::string VisibleHostText(std::string_view text, size_t maxBytes)
{
  if (HostTextFault(text, maxBytes) == THostTextFault::htfNone)
    return std::string(text);
  const bool cut = text.size() > maxBytes;
  if (cut) {
    size_t end = maxBytes;
    // Back to the start of the character the bound falls into.
    for (int back = 0; back < 3 && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80; ++back)
      --end;
    text = text.substr(0, end);
  }
  std::string out;
  out.reserve(text.size() + 3);
  for (size_t pos = 0; pos < text.size();) {
    char32_t c = DecodeUtf8(text, pos);  // U+FFFD for a byte that starts no character
    if (CharacterFault(c) != THostTextFault::htfNone)
      c = 0xFFFD;
    AppendUtf8(out, c);
  }
  if (cut)
    out += "\xE2\x80\xA6";
  return out;
}

namespace {

// The Punycode of a label's code points as they are (RFC 3492), with no mapping and no check:
// the label is shown, never looked up, in this form.
std::string RawPunycode(const std::u32string& input)
{
  constexpr uint32_t base = 36, tMin = 1, tMax = 26, skew = 38, damp = 700;
  auto digit = [](uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); };
  auto adapt = [](uint32_t delta, uint32_t points, bool first) {
    delta = first ? delta / damp : delta / 2;
    delta += delta / points;
    uint32_t k = 0;
    for (; delta > ((base - tMin) * tMax) / 2; k += base)
      delta /= base - tMin;
    return k + (base - tMin + 1) * delta / (delta + skew);
  };
  std::string out;
  for (char32_t c : input)
    if (c < 0x80)
      out += static_cast<char>(c);
  const uint32_t basic = static_cast<uint32_t>(out.size());
  uint32_t handled = basic;
  if (basic > 0)
    out += '-';
  uint32_t n = 0x80, delta = 0, bias = 72;
  while (handled < input.size()) {
    uint32_t m = UINT32_MAX;
    for (char32_t c : input)
      if (c >= n && c < m)
        m = c;
    // Labels are at most 253 bytes: the counts stay far below overflow.
    delta += (m - n) * (handled + 1);
    n = m;
    for (char32_t c : input) {
      if (c < n)
        ++delta;
      if (c != n)
        continue;
      uint32_t q = delta;
      for (uint32_t k = base;; k += base) {
        const uint32_t t = k <= bias ? tMin : k >= bias + tMax ? tMax : k - bias;
        if (q < t)
          break;
        out += digit(t + (q - t) % (base - t));
        q = (q - t) / (base - t);
      }
      out += digit(q);
      bias = adapt(delta, handled + 1, handled == basic);
      delta = 0;
      ++handled;
    }
    ++delta;
    ++n;
  }
  return out;
}

}  // namespace

namespace {

bool IsAsciiText(std::string_view text)
{
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Each label of a dotted text in turn (a trailing dot gives a last empty label).
template <typename F>
void ForEachLabel(std::string_view text, F&& f)
{
  for (size_t pos = 0, index = 0;; ++index) {
    const size_t dot = text.find('.', pos);
    f(text.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos), index);
    if (dot == std::string_view::npos)
      break;
    pos = dot + 1;
  }
}

std::vector<std::string_view> SplitLabels(std::string_view text)
{
  std::vector<std::string_view> labels;
  ForEachLabel(text, [&labels](std::string_view label, size_t) { labels.push_back(label); });
  return labels;
}

// The shown address and the skeleton of a name the host rule takes, from its lookup name: each
// label converted back from its A-label (so that neither letter case nor full-width or other
// compatibility forms typed reach the screen) and shown in Unicode when it passes the display
// policy (JudgeShownLabel), else in its "xn--" form; a refused host shows its lookup name. An IP
// literal is its own lookup name and shows as it. The skeleton is what the converted labels read
// as (FoldedSkeleton, with marks dropped), the root of a fully qualified name left out.
// The readings are what the name reads as in the order its labels are stored and, when that reads
// otherwise, in the order the line draws the name as a taken host shows it (DrawnOrder of the
// shown labels, each label read with every reading its letters have, FoldedReading). The line
// draws what it is given: a label shown in its "xn--" form is ASCII there and ends a run of
// right-to-left letters ("חו.וּ.il" is shown "חו.xn--kdb3c.il" and drawn "ın.xn--kdb3c.il", not
// as the one run "חו.וּ" reversed), and it reads as the letters it shows.
void ShowTakenAddress(const std::string& lookup, bool refused, std::string* shown, std::string* skeleton,
                      std::vector<std::string>* readings = nullptr)
{
  std::vector<std::string_view> labels = SplitLabels(lookup);
  size_t named = labels.size();
  if (named > 1 && labels.back().empty())
    --named;  // the root of a fully qualified name
  const std::string_view tld = named > 1 ? labels[named - 1] : std::string_view();
  if (shown != nullptr)
    shown->clear();
  if (skeleton != nullptr)
    skeleton->clear();
  std::string unicode;    // the named labels in Unicode, dotted
  std::string displayed;  // the named labels as a taken host shows them, dotted
  for (size_t index = 0; index < labels.size(); ++index) {
    const std::string_view label = labels[index];
    if (index > 0) {
      if (shown != nullptr)
        *shown += '.';
      if (skeleton != nullptr && index < named)
        *skeleton += '.';
    }
    std::string uLabel;
    if (shown != nullptr || readings != nullptr) {
      const bool inUnicode = JudgeShownLabel(label, tld, uLabel) == THostLabelShow::hlsUnicode;
      if (shown != nullptr)
        *shown += refused || !inUnicode ? std::string(label) : uLabel;
      if (readings != nullptr && index < named)
        displayed += (index > 0 ? "." : "") + (inUnicode ? uLabel : std::string(label));
    } else if (label.rfind("xn--", 0) != 0 || !LabelToUnicode(label, uLabel)) {
      uLabel.assign(label);
    }
    if (skeleton != nullptr && !label.empty())
      *skeleton += FoldedSkeleton(uLabel, true);
    if (readings != nullptr && index < named)
      unicode += (index > 0 ? "." : "") + uLabel;
  }
  if (readings == nullptr)
    return;
  readings->clear();
  auto read = [](const std::string& text) {
    std::string reading;
    const std::vector<std::string_view> parts = SplitLabels(text);
    for (size_t i = 0; i < parts.size(); ++i) {
      if (i > 0)
        reading += '.';
      if (!parts[i].empty())
        reading += FoldedReading(parts[i], true);
    }
    return reading;
  };
  readings->push_back(read(unicode));
  const std::string drawn = DrawnOrder(displayed);
  if (drawn != unicode)
    if (std::string reading = read(drawn); reading != readings->front())
      readings->push_back(std::move(reading));
}

// The "xn--" form of every label beyond ASCII, of exactly the characters stored.
std::string RawAceAddress(std::string_view address)
{
  std::string out;
  ForEachLabel(address, [&out](std::string_view label, size_t index) {
    if (index > 0)
      out += '.';
    if (IsAsciiText(label)) {
      out += label;
    } else {
      std::u32string points;
      for (size_t at = 0; at < label.size();)
        points += DecodeUtf8(label, at);
      out += "xn--" + RawPunycode(points);
    }
  });
  return out;
}

}  // namespace

std::string HostSkeleton(std::string_view address)
{
  std::string lookup, skeleton;
  if (!AddressProblem(address, lookup).empty())
    return {};
  ShowTakenAddress(lookup, false, nullptr, &skeleton);
  return skeleton;
}

std::vector<std::string> HostReadings(std::string_view address)
{
  std::string lookup;
  std::vector<std::string> readings;
  if (AddressProblem(address, lookup).empty())
    ShowTakenAddress(lookup, false, nullptr, nullptr, &readings);
  return readings;
}

namespace {

// Whether two addresses' readings meet in the order the line draws them (the last of each).
bool ReadsAlikeAsDrawn(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
  return !a.empty() && !b.empty() && ReadingsMeet(a.back(), b.back());
}

}  // namespace

bool ReadAlike(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
  // Each order with its own: a name read as stored against another read as stored, as drawn
  // against as drawn. "בית" and "תיב" are drawn nothing alike, though one, read in the order it
  // is drawn, is the other as stored.
  if (a.empty() || b.empty())
    return false;
  return ReadingsMeet(a.front(), b.front()) || ReadingsMeet(a.back(), b.back());
}

std::string ShownHostAddress(std::string_view address, bool refused)
{
  if (AddressTextFault(address) != THostTextFault::htfNone)
    return VisibleHostText(address, MaxAddressBytes);
  std::string lookup;
  if (!AddressProblem(address, lookup).empty())
    return RawAceAddress(address);
  std::string shown;
  ShowTakenAddress(lookup, refused, &shown, nullptr);
  return shown;
}

std::string VisibleHostAddress(std::string_view address)
{
  return ShownHostAddress(address, false);
}

namespace {

const std::string& NoText()
{
  static const std::string none;
  return none;
}

}  // namespace

const std::string& THost::AddressKey() const { return Forms ? Forms->Key : NoText(); }
const std::string& THost::Skeleton() const { return Forms ? Forms->Skeleton : NoText(); }
const std::string& THost::ShownAddress() const { return Forms ? Forms->Shown : NoText(); }
const std::string& THost::ReadAlikeGroup() const { return Forms ? Forms->Group : NoText(); }
const std::vector<std::string>& THost::Readings() const
{
  static const std::vector<std::string> none;
  return Forms ? Forms->Readings : none;
}

std::string JudgeHost(THost& host)
{
  std::string lookup;
  std::string problem = AddressProblem(host.Address, lookup);
  const bool addressTaken = problem.empty();
  if (problem.empty())
    problem = DisplayNameProblem(host.DisplayName);
  if (problem.empty() && (host.Port < 1 || host.Port > 65535))
    problem = PortRangeText;
  host.Refused = !problem.empty();
  THostAddressForms forms;
  forms.Key = AsciiLower(addressTaken ? lookup : host.Address);
  if (!addressTaken)
    forms.Shown = ShownHostAddress(host.Address, true);
  else
    ShowTakenAddress(lookup, host.Refused, &forms.Shown, host.Refused ? nullptr : &forms.Skeleton,
                     host.Refused ? nullptr : &forms.Readings);
  if (!forms.Readings.empty())
    forms.Group = ReadingGroup(forms.Readings.front());
  host.Forms = std::make_shared<const THostAddressForms>(std::move(forms));
  return problem;
}

namespace {

bool HasAceLabel(std::string_view key);

}  // namespace

void THostLookalikes::Add(const std::string& skeleton, const std::string& key, const std::string& shown)
{
  if (skeleton.empty())
    return;
  // An ASCII name has one reading, its skeleton; a name beyond ASCII is read again from its key.
  std::vector<std::string> readings = HasAceLabel(key) ? HostReadings(key) : std::vector<std::string>{skeleton};
  if (readings.empty())
    readings.push_back(skeleton);
  Add(std::move(readings), key, shown);
}

void THostLookalikes::Add(std::vector<std::string> readings, const std::string& key, const std::string& shown)
{
  if (readings.empty() || readings.front().empty())
    return;
  std::string group = ReadingGroup(readings.front());
  Entries[std::move(group)].push_back({key, shown, std::move(readings)});
}

void THostLookalikes::Add(const THost& host)
{
  if (!host.Refused && !host.Skeleton().empty())
    Add(host.Readings().empty() ? std::vector<std::string>{host.Skeleton()} : host.Readings(), host.AddressKey(),
        host.ShownAddress());
}

namespace {

// Whether a lookup key holds an A-label: a name beyond ASCII, typed in Unicode or as its "xn--"
// form.
bool HasAceLabel(std::string_view key)
{
  bool ace = false;
  ForEachLabel(key, [&ace](std::string_view label, size_t) { ace = ace || label.rfind("xn--", 0) == 0; });
  return ace;
}

}  // namespace

bool JudgedAmongLookalikes(const THost& host)
{
  return !host.Skeleton().empty() && (!host.Refused || host.Lookalike);
}

bool ReadsBeyondAscii(const THost& host)
{
  return !IsAsciiText(host.Address) || HasAceLabel(host.AddressKey());
}

const std::string* THostLookalikes::Imitated(const THost& candidate) const
{
  if (!ReadsBeyondAscii(candidate) || candidate.Skeleton().empty())
    return nullptr;
  return Find(candidate.AddressKey(),
              candidate.Readings().empty() ? std::vector<std::string>{candidate.Skeleton()} : candidate.Readings());
}

const std::string* THostLookalikes::Imitated(std::string_view text, const std::string& key,
                                             const std::string& skeleton) const
{
  if (IsAsciiText(text) || skeleton.empty())
    return nullptr;
  std::vector<std::string> readings = HostReadings(text);
  if (readings.empty())
    readings.push_back(skeleton);
  return Find(key, readings);
}

const std::string* THostLookalikes::Find(const std::string& key, const std::vector<std::string>& readings) const
{
  if (readings.empty() || readings.front().empty())
    return nullptr;
  const auto it = Entries.find(ReadingGroup(readings.front()));
  if (it == Entries.end())
    return nullptr;
  // The twin the name is drawn as is the one the user sees it beside: named first.
  const std::string* stored = nullptr;
  for (const TListed& listed : it->second) {
    if (listed.Key == key)
      continue;
    if (ReadsAlikeAsDrawn(readings, listed.Readings))
      return &listed.Shown;
    if (stored == nullptr && ReadAlike(readings, listed.Readings))
      stored = &listed.Shown;
  }
  return stored;
}

std::vector<const THost*> JudgeLookalikeGroup(const std::vector<THost*>& group)
{
  // The ASCII names first, then the others; each part by ID, hosts of one ID (not stored yet) in
  // the order given.
  std::vector<bool> ascii(group.size());
  std::vector<size_t> order(group.size());
  for (size_t i = 0; i < group.size(); ++i) {
    ascii[i] = !ReadsBeyondAscii(*group[i]);
    order[i] = i;
  }
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (ascii[a] != ascii[b])
      return static_cast<bool>(ascii[a]);
    return group[a]->ID < group[b]->ID;
  });
  std::vector<const THost*> imitated(group.size(), nullptr);
  // The kept hosts in that order, the first of each address and readings only. A group may hold
  // hosts that do not read alike (a letter read two ways reads as two names that differ there,
  // and a name read in the order it is drawn as well): each is judged against the kept hosts
  // it reads as.
  std::vector<const THost*> kept;
  auto readings = [](const THost& host) {
    return host.Readings().empty() ? std::vector<std::string>{host.Skeleton()} : host.Readings();
  };
  for (const size_t i : order) {
    const THost& host = *group[i];
    const std::vector<std::string> own = readings(host);
    // The twin it is drawn as first, as THostLookalikes names it.
    auto other = std::find_if(kept.begin(), kept.end(), [&](const THost* k) {
      return k->AddressKey() != host.AddressKey() && ReadsAlikeAsDrawn(own, readings(*k));
    });
    if (other == kept.end())
      other = std::find_if(kept.begin(), kept.end(), [&](const THost* k) {
        return k->AddressKey() != host.AddressKey() && ReadAlike(own, readings(*k));
      });
    if (!ascii[i] && other != kept.end()) {
      imitated[i] = *other;
      continue;
    }
    const bool known = std::any_of(kept.begin(), kept.end(), [&](const THost* k) {
      return k->AddressKey() == host.AddressKey() && k->Readings() == host.Readings();
    });
    if (!known)
      kept.push_back(&host);
  }
  return imitated;
}

void SetLookalike(THost& host, bool lookalike)
{
  if (lookalike == host.Lookalike)
    return;
  if (lookalike) {
    host.Lookalike = true;
    host.Refused = true;
    host.Forms = std::make_shared<const THostAddressForms>(
        THostAddressForms{host.AddressKey(), host.Skeleton(), ShownHostAddress(host.Address, true), host.Readings(),
                          host.ReadAlikeGroup()});
  } else {
    host.Lookalike = false;
    JudgeHost(host);
  }
}

std::vector<std::pair<THost*, std::string>> RefuseLookalikes(const std::vector<std::unique_ptr<THost>>& hosts)
{
  // Only the groups that hold a name beyond ASCII can hold a look-alike.
  std::unordered_map<std::string, std::vector<THost*>> groups;
  for (const auto& host : hosts)
    if (JudgedAmongLookalikes(*host) && ReadsBeyondAscii(*host))
      groups.try_emplace(host->ReadAlikeGroup());
  for (const auto& host : hosts)
    if (JudgedAmongLookalikes(*host))
      if (const auto it = groups.find(host->ReadAlikeGroup()); it != groups.end())
        it->second.push_back(host.get());
  std::unordered_map<const THost*, const THost*> verdicts;
  for (const auto& [skeleton, group] : groups) {
    const std::vector<const THost*> imitated = JudgeLookalikeGroup(group);
    for (size_t i = 0; i < group.size(); ++i)
      verdicts.emplace(group[i], imitated[i]);
  }
  // The kept hosts first, so that a look-alike names the host it imitates as that host is shown
  // once it is taken; then the look-alikes, in list order.
  for (const auto& host : hosts)
    if (const auto it = verdicts.find(host.get()); it != verdicts.end() && it->second == nullptr)
      SetLookalike(*host, false);
  std::vector<std::pair<THost*, std::string>> refused;
  for (const auto& host : hosts)
    if (const auto it = verdicts.find(host.get()); it != verdicts.end() && it->second != nullptr) {
      SetLookalike(*host, true);
      refused.emplace_back(host.get(), it->second->ShownAddress());
    }
  return refused;
}

namespace {

// The port a URL's scheme stands for, for the TLS services the program probes; 0 for others.
int32_t SchemePort(std::string_view scheme)
{
  static const struct {
    const char* Name;
    int32_t Port;
  } Schemes[] = {{"https", 443}, {"smtp", 25}, {"smtps", 465}, {"imaps", 993}, {"pop3s", 995}, {"mqtts", 8883}};
  for (const auto& s : Schemes)
    if (SameText(scheme, s.Name))
      return s.Port;
  return 0;
}

}  // namespace

bool SplitHostInput(std::string_view text, std::string& address, int32_t& port)
{
  std::string_view hostText = text;
  // A scheme only at the start: a letter, then letters, digits, "+", "-" or ".", then "://".
  size_t schemeEnd = 0;
  if (!hostText.empty() && std::isalpha(static_cast<unsigned char>(hostText[0]))) {
    schemeEnd = 1;
    while (schemeEnd < hostText.size() &&
           (std::isalnum(static_cast<unsigned char>(hostText[schemeEnd])) || hostText[schemeEnd] == '+' ||
            hostText[schemeEnd] == '-' || hostText[schemeEnd] == '.'))
      ++schemeEnd;
    if (hostText.substr(schemeEnd, 3) != "://")
      schemeEnd = 0;
  }
  if (schemeEnd != 0) {
    const int32_t schemePort = SchemePort(hostText.substr(0, schemeEnd));
    if (schemePort != 0)
      port = schemePort;
    hostText.remove_prefix(schemeEnd + 3);
  }
  hostText = hostText.substr(0, hostText.find_first_of("/?#"));
  return ParseHostPort(hostText, address, port);
}
