/*
 * Turns values into text and text into values, and rounds and compares them, keeping no state
 * between calls. Both Format overloads run one left-to-right scanner that collects each specifier,
 * converts one argument and pads the result. The integer readers work in two stages: the digits
 * become an unsigned 64-bit magnitude with a separate sign, then FitSigned checks that pair
 * against the target range. The rounding functions share one clamp that makes the conversion from
 * double to integer well defined. Letter case is handled for ASCII alone, without regard to the
 * locale.
 */
#include "Base.SysUtils.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

[[noreturn]] void FormatInvalid(std::string_view format)
{
  throw EConvertError("Format '" + std::string(format) + "' invalid or incompatible with argument");
}

[[noreturn]] void FormatNoArgument(std::string_view format)
{
  throw EConvertError("No argument for format '" + std::string(format) + "'");
}

// Width is a minimum counted in bytes: a longer body passes uncut, and the scanner's -1 for no
// width adds nothing.
std::string Pad(std::string body, int width, bool left)
{
  if (width > 0 && static_cast<int>(body.size()) < width) {
    std::string fill(static_cast<size_t>(width) - body.size(), ' ');
    body = left ? body + fill : fill + body;
  }
  return body;
}

// Expects bare digits, since a sign would be counted as one. In "1234567" a comma goes in where 6
// and then 3 digits remain, giving "1,234,567".
std::string GroupThousands(const std::string& digits)
{
  std::string out;
  int n = static_cast<int>(digits.size());
  for (int i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0)
      out += ',';
    out += digits[static_cast<size_t>(i)];
  }
  return out;
}

// The exponent form Format writes: one digit, point, digits, "E", sign, at least three
// exponent digits.
std::string FormatExponent(double v, int precision)
{
  // Precision counts significant digits, while the C conversion counts digits after the point,
  // hence the minus one below.
  if (precision < 1)
    precision = 1;
  if (precision > 18)
    precision = 18;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*E", precision - 1, v);
  std::string s(buf);
  auto e = s.find('E');
  if (e == std::string::npos)
    return s;
  std::string mant = s.substr(0, e);
  char sign = s[e + 1];
  std::string exp = s.substr(e + 2);
  // The C library writes at least two exponent digits. With precision 3, 1234.5 arrives as
  // "1.23E+03" and leaves as "1.23E+003".
  while (exp.size() < 3)
    exp = "0" + exp;
  return mant + "E" + sign + exp;
}

std::string FormatGeneral(double v, int precision)
{
  if (precision < 1 || precision > 18)
    precision = 15;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*G", precision, v);
  std::string s(buf);
  auto e = s.find('E');
  if (e == std::string::npos)
    return s;
  std::string mant = s.substr(0, e);
  char sign = s[e + 1];
  std::string exp = s.substr(e + 2);
  // Strips the exponent to its shortest form first, so that the padding below settles on two
  // digits whatever the C library wrote.
  while (exp.size() > 1 && exp[0] == '0')
    exp.erase(0, 1);
  while (exp.size() < 2)
    exp = "0" + exp;
  return mant + "E" + sign + exp;
}

// Walks the format with i as the text position and next as the argument cursor. Star widths, star
// precisions and values all draw from that same cursor, so the order of the reads below decides
// which argument serves which purpose.
std::string FormatImpl(std::string_view format, const TVarRec* args, size_t count)
{
  std::string out;
  size_t next = 0;
  size_t i = 0;
  const size_t n = format.size();
  auto takeInt = [&](void) -> int {
    if (next >= count)
      FormatNoArgument(format);
    const TVarRec& a = args[next++];
    if (a.GetKind() != TVarRec::Kind::vkInteger && a.GetKind() != TVarRec::Kind::vkInt64)
      FormatInvalid(format);
    int64_t v = a.AsInt();
    // A 64-bit star argument saturates at the int limits, because a plain cast could turn a huge
    // width into a small or negative one.
    if (v > std::numeric_limits<int>::max())
      v = std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min())
      v = std::numeric_limits<int>::min();
    return static_cast<int>(v);
  };
  // Reads a star or a run of digits at i. Without either it returns false, sets value to 0 and
  // leaves i where it was.
  auto readNumber = [&](int& value) -> bool {
    if (i < n && format[i] == '*') {
      ++i;
      value = takeInt();
      return true;
    }
    bool any = false;
    int64_t v = 0;
    while (i < n && format[i] >= '0' && format[i] <= '9') {
      v = v * 10 + (format[i] - '0');
      // Capping at each digit keeps an endless run of digits from overflowing v or the cast to
      // int.
      if (v > 1000000)
        v = 1000000;
      ++i;
      any = true;
    }
    value = static_cast<int>(v);
    return any;
  };

  while (i < n) {
    char c = format[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    ++i;
    if (i >= n)
      FormatInvalid(format);
    if (format[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // [index ":"]
    int index = -1;
    int width = -1;
    int precision = -1;
    bool left = false;
    {
      // Leading digits may be an index or a width, and only a following colon tells which. Without
      // the colon i goes back and the digits are read again as the width. A star is kept out of
      // this trial because rewinding i would not give back the argument it consumed.
      int number = 0;
      size_t save = i;
      if (i < n && format[i] != '*' && readNumber(number) && i < n && format[i] == ':') {
        index = number;
        ++i;
      } else {
        i = save;
      }
    }
    // An index moves the shared cursor, so later specifiers go on from there: "%1:s %s" prints
    // arguments 1 and 2, counted from zero.
    if (index >= 0)
      next = static_cast<size_t>(index);
    if (i < n && format[i] == '-') {
      left = true;
      ++i;
    }
    {
      int number = 0;
      if (readNumber(number)) {
        width = number;
        // A negative star width means left alignment at its absolute value, as if "-" had been
        // written.
        if (width < 0) {
          left = true;
          width = -width;
        }
      }
    }
    if (i < n && format[i] == '.') {
      ++i;
      int number = 0;
      // The result is ignored on purpose: a point without digits leaves number at 0, so "%.f"
      // prints no decimals. A negative star counts as no precision.
      readNumber(number);
      precision = number < 0 ? -1 : number;
    }
    if (i >= n)
      FormatInvalid(format);
    char type = static_cast<char>(std::tolower(static_cast<unsigned char>(format[i])));
    ++i;
    if (next >= count)
      FormatNoArgument(format);
    // The value is taken after the star arguments, so "%*d" expects the width first and the number
    // second.
    const TVarRec& arg = args[next++];
    const bool isInt = arg.GetKind() == TVarRec::Kind::vkInteger || arg.GetKind() == TVarRec::Kind::vkInt64;
    std::string body;
    switch (type) {
    case 'd':
    case 'u': {
      if (!isInt)
        FormatInvalid(format);
      int64_t v = arg.AsInt();
      bool negative = false;
      uint64_t mag;
      if (type == 'u') {
        // The width of the argument decides how a negative number wraps: -1 prints as 4294967295
        // from a 32-bit argument and as 18446744073709551615 from a 64-bit one.
        mag = arg.GetKind() == TVarRec::Kind::vkInteger ? static_cast<uint32_t>(v) : static_cast<uint64_t>(v);
      } else {
        negative = v < 0;
        // Negating in unsigned arithmetic also works for the smallest int64_t, whose magnitude
        // 2^63 has no positive signed counterpart.
        mag = negative ? (~static_cast<uint64_t>(v) + 1) : static_cast<uint64_t>(v);
      }
      std::string digits = std::to_string(mag);
      // Precision is a minimum digit count without the sign: -42 under "%.5d" becomes "-00042".
      if (precision >= 0 && static_cast<int>(digits.size()) < precision)
        digits = std::string(static_cast<size_t>(precision) - digits.size(), '0') + digits;
      body = (negative ? "-" : "") + digits;
      break;
    }
    case 'x': {
      if (!isInt)
        FormatInvalid(format);
      // Going through uint32_t keeps a negative 32-bit value at eight hexadecimal digits instead
      // of sign-extending it to sixteen.
      uint64_t v = arg.GetKind() == TVarRec::Kind::vkInteger ? static_cast<uint32_t>(arg.AsInt())
                                                             : static_cast<uint64_t>(arg.AsInt());
      char buf[32];
      std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(v));
      body = buf;
      if (precision >= 0 && static_cast<int>(body.size()) < precision)
        body = std::string(static_cast<size_t>(precision) - body.size(), '0') + body;
      break;
    }
    case 'p': {
      if (arg.GetKind() != TVarRec::Kind::vkPointer)
        FormatInvalid(format);
      char buf[32];
      std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(arg.AsInt()));
      body = buf;
      break;
    }
    case 's': {
      if (arg.GetKind() != TVarRec::Kind::vkString)
        FormatInvalid(format);
      body = arg.AsString();
      // For text, precision works the other way round and sets a maximum length in bytes.
      if (precision >= 0 && static_cast<int>(body.size()) > precision)
        body.resize(static_cast<size_t>(precision));
      break;
    }
    case 'f':
    case 'n':
    case 'm':
    case 'e':
    case 'g': {
      if (arg.GetKind() != TVarRec::Kind::vkFloat)
        FormatInvalid(format);
      double v = arg.AsFloat();
      // NaN and the infinities are settled first, so the number formatters below see finite values
      // and their search for digits and exponents holds.
      if (std::isnan(v)) {
        body = "NAN";
      } else if (std::isinf(v)) {
        body = v > 0 ? "INF" : "-INF";
      } else if (type == 'e') {
        body = FormatExponent(v, precision < 0 ? 15 : precision);
      } else if (type == 'g') {
        body = FormatGeneral(v, precision);
      } else {
        // The largest double has 309 digits before the point; with the point and at most 18
        // decimals it still fits the buffer.
        int p = precision < 0 ? 2 : (precision > 18 ? 18 : precision);
        char buf[512];
        std::snprintf(buf, sizeof buf, "%.*f", p, std::fabs(v));
        std::string s(buf);
        // The absolute value is formatted and the sign judged from the rounded digits, so -0.001
        // with two decimals gives "0.00" and not "-0.00".
        bool negative = std::signbit(v) && s.find_first_not_of("0.") != std::string::npos;
        if (type == 'n' || type == 'm') {
          auto dot = s.find('.');
          // Only the part before the point is grouped. With precision 0 there is no point, dot is
          // npos and substr returns the whole number.
          std::string ip = s.substr(0, dot);
          std::string fp = dot == std::string::npos ? "" : s.substr(dot);
          s = GroupThousands(ip) + fp;
        }
        body = (negative ? "-" : "") + s;
      }
      break;
    }
    default:
      FormatInvalid(format);
    }
    out += Pad(std::move(body), width, left);
  }
  return out;
}

// Parses the run-time syntax into a 64-bit magnitude with sign; false on syntax or overflow.
bool ParseRuntimeInteger(std::string_view text, bool& negative, uint64_t& magnitude)
{
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
    ++i;
  negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  unsigned base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  } else if (i < text.size() && text[i] == '&') {
    base = 8;
    ++i;
  } else if (i < text.size() && text[i] == '%') {
    base = 2;
    ++i;
  }
  // Rejects empty text as well as a lone sign or base prefix such as "$".
  if (i >= text.size())
    return false;
  uint64_t v = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    unsigned d;
    if (c >= '0' && c <= '9')
      d = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      d = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      d = static_cast<unsigned>(c - 'A' + 10);
    else
      return false;
    // The digit loop accepts hexadecimal letters for every base, so this test is what refuses "9"
    // in octal or "a" in decimal.
    if (d >= base)
      return false;
    // Tests before multiplying, since unsigned overflow would wrap unnoticed. In base 10,
    // 1844674407370955161 may still take a final 5, which reaches the 64-bit maximum, but not a 6.
    if (v > (std::numeric_limits<uint64_t>::max() - d) / base)
      return false;
    v = v * base + d;
  }
  magnitude = v;
  return true;
}

// Applies the sign and checks the range; value is written only on success. For 32 bits, 2147483648
// is accepted with a minus and refused without one.
bool FitSigned(bool negative, uint64_t magnitude, int64_t minValue, int64_t maxValue, int64_t& value)
{
  if (negative) {
    // Adding one before negating avoids the overflow of -minValue; the other one is added back in
    // unsigned arithmetic.
    uint64_t limit = static_cast<uint64_t>(-(minValue + 1)) + 1;
    if (magnitude > limit)
      return false;
    // At the limit minValue is returned directly, because a magnitude of 2^63 cannot be held as a
    // positive int64_t.
    value = magnitude == limit ? minValue : -static_cast<int64_t>(magnitude);
  } else {
    if (magnitude > static_cast<uint64_t>(maxValue))
      return false;
    value = static_cast<int64_t>(magnitude);
  }
  return true;
}

}  // namespace

std::string Format(std::string_view format, std::initializer_list<TVarRec> args)
{
  return FormatImpl(format, args.begin(), args.size());
}

std::string Format(std::string_view format, const std::vector<TVarRec>& args)
{
  return FormatImpl(format, args.data(), args.size());
}

bool TryStrToInt64(std::string_view text, int64_t& value)
{
  bool negative;
  uint64_t magnitude;
  if (!ParseRuntimeInteger(text, negative, magnitude))
    return false;
  return FitSigned(negative, magnitude, std::numeric_limits<int64_t>::min(),
                   std::numeric_limits<int64_t>::max(), value);
}

// Hexadecimal input is a magnitude, not a bit pattern: "$FFFFFFFF" is 4294967295, so it fails here
// instead of becoming -1.
bool TryStrToInt(std::string_view text, int32_t& value)
{
  bool negative;
  uint64_t magnitude;
  int64_t v;
  if (!ParseRuntimeInteger(text, negative, magnitude) ||
      !FitSigned(negative, magnitude, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), v))
    return false;
  value = static_cast<int32_t>(v);
  return true;
}

int32_t StrToIntDef(std::string_view text, int32_t def)
{
  int32_t v;
  return TryStrToInt(text, v) ? v : def;
}

int64_t StrToInt64Def(std::string_view text, int64_t def)
{
  int64_t v;
  return TryStrToInt64(text, v) ? v : def;
}

int32_t StrToInt(std::string_view text)
{
  int32_t v;
  if (!TryStrToInt(text, v))
    throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
  return v;
}

// Unlike the run-time readers this refuses blanks, "+" and base prefixes. The length test after
// the sign catches both empty text and a lone "-".
bool TryDecimalToInt64(std::string_view text, int64_t& value)
{
  size_t i = 0;
  bool negative = false;
  if (!text.empty() && text[0] == '-') {
    negative = true;
    i = 1;
  }
  if (i >= text.size())
    return false;
  uint64_t v = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9')
      return false;
    unsigned d = static_cast<unsigned>(c - '0');
    if (v > (std::numeric_limits<uint64_t>::max() - d) / 10)
      return false;
    v = v * 10 + d;
  }
  return FitSigned(negative, v, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), value);
}

int64_t DecimalToInt64Def(std::string_view text, int64_t def)
{
  int64_t v;
  return TryDecimalToInt64(text, v) ? v : def;
}

// A number that parses but exceeds 32 bits yields def, not the nearest limit.
int32_t DecimalToIntDef(std::string_view text, int32_t def)
{
  int64_t v;
  if (!TryDecimalToInt64(text, v) || v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    return def;
  return static_cast<int32_t>(v);
}

namespace {
// Converting a double outside the target range is undefined in C++, so the range is tested before
// the cast. For 64 bits the maximum already becomes 2^63 as a double and adding 1.0 leaves it
// there; for 32 bits the sum is exactly 2147483648.
template <typename T>
T ClampDouble(double v)
{
  if (std::isnan(v))
    return 0;
  // The largest doubles below the limits: 2^63 and 2^31 are exact, so compare with them.
  constexpr double hi = static_cast<double>(std::numeric_limits<T>::max()) + 1.0;
  constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
  if (v >= hi)
    return std::numeric_limits<T>::max();
  if (v <= lo)
    return std::numeric_limits<T>::min();
  return static_cast<T>(v);
}
}  // namespace

// nearbyint follows the current floating-point rounding mode, which by default sends ties to the
// even neighbour: 2.5 gives 2 and 3.5 gives 4.
int64_t Round(double value) { return ClampDouble<int64_t>(std::nearbyint(value)); }
int32_t RoundToInt32(double value) { return ClampDouble<int32_t>(std::nearbyint(value)); }
int64_t Trunc(double value) { return ClampDouble<int64_t>(std::trunc(value)); }
int32_t TruncToInt32(double value) { return ClampDouble<int32_t>(std::trunc(value)); }

std::string IntToStr(int64_t value) { return std::to_string(value); }

std::string IntToHex(int64_t value, int digits)
{
  char buf[32];
  std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(value));
  std::string s(buf);
  // Digits is a minimum: 255 with 4 gives "00FF", while -1 keeps all sixteen digits.
  if (digits > 0 && static_cast<int>(s.size()) < digits)
    s = std::string(static_cast<size_t>(digits) - s.size(), '0') + s;
  return s;
}

int HexDigitValue(char c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// Bytes outside a to z stay as they are, so multi-byte UTF-8 sequences pass through intact.
std::string UpperCase(std::string_view text)
{
  std::string s(text);
  for (char& c : s)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string LowerCase(std::string_view text)
{
  std::string s(text);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The result points into the caller's characters and must not outlive them. The unsigned casts
// matter where char is signed: bytes from 0x80 up would otherwise compare as negative and be
// trimmed.
std::string_view TrimView(std::string_view text)
{
  size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= ' ')
    ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ')
    --e;
  return text.substr(b, e - b);
}

std::string Trim(std::string_view text) { return std::string(TrimView(text)); }

bool SameText(std::string_view a, std::string_view b) { return a.size() == b.size() && LowerCase(a) == LowerCase(b); }

int32_t CompareText(std::string_view a, std::string_view b)
{
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char ca = static_cast<unsigned char>(a[i]);
    unsigned char cb = static_cast<unsigned char>(b[i]);
    // Folding to upper case affects the order too: "_" sorts after every letter, which folding to
    // lower case would reverse. Unsigned bytes place non-ASCII text after ASCII.
    if (ca >= 'a' && ca <= 'z') ca = static_cast<unsigned char>(ca - 32);
    if (cb >= 'a' && cb <= 'z') cb = static_cast<unsigned char>(cb - 32);
    if (ca != cb)
      return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size())
    return 0;
  return a.size() < b.size() ? -1 : 1;
}

int32_t MulDiv(int32_t a, int32_t b, int32_t c)
{
  if (c == 0)
    return -1;
  const int64_t p = int64_t(a) * b;
  // Adding half the divisor to the absolute product rounds halves away from zero once the sign is
  // restored: 7 × 3 / 2 computes (21 + 1) / 2 = 11, and -7 × 3 / 2 gives -11.
  const int64_t q = (std::llabs(p) + std::llabs(int64_t(c)) / 2) / std::llabs(int64_t(c));
  return int32_t(((p < 0) != (c < 0)) ? -q : q);
}
