// The services every library of the program uses: its exception family, the format routine
// with its argument indexes, integer readers, rounding and a few text helpers.
#pragma once

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

using TBytes = std::vector<uint8_t>;

// Root of the program's exceptions: a message and nothing else.
class Exception : public std::exception {
public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const noexcept { return message_; }

protected:
  std::string message_;
};

class EConvertError : public Exception { using Exception::Exception; };
class EArgumentException : public Exception { using Exception::Exception; };
class EArgumentOutOfRangeException : public EArgumentException { using EArgumentException::EArgumentException; };
class ERangeError : public Exception { using Exception::Exception; };
class EListError : public Exception { using Exception::Exception; };
class EInvalidOperation : public Exception { using Exception::Exception; };
class EOSError : public Exception {
public:
  EOSError(std::string message, int code) : Exception(std::move(message)), ErrorCode(code) {}
  int ErrorCode;
};

// One argument of Format: an integer (32 or 64 bits wide, which matters for %x and %u of
// negative values), a floating-point number, a text or a pointer.
class TVarRec {
public:
  enum class Kind { vkInteger, vkInt64, vkFloat, vkString, vkPointer };

  TVarRec(int v) : kind_(Kind::vkInteger), int_(v) {}
  TVarRec(unsigned v) : kind_(Kind::vkInt64), int_(v) {}
  TVarRec(long v) : kind_(Kind::vkInt64), int_(v) {}
  TVarRec(long long v) : kind_(Kind::vkInt64), int_(v) {}
  TVarRec(unsigned long v) : kind_(Kind::vkInt64), int_(static_cast<int64_t>(v)) {}
  TVarRec(unsigned long long v) : kind_(Kind::vkInt64), int_(static_cast<int64_t>(v)) {}
  TVarRec(double v) : kind_(Kind::vkFloat), float_(v) {}
  TVarRec(float v) : kind_(Kind::vkFloat), float_(v) {}
  TVarRec(const char* v) : kind_(Kind::vkString), str_(v ? v : "") {}
  TVarRec(std::string v) : kind_(Kind::vkString), str_(std::move(v)) {}
  TVarRec(std::string_view v) : kind_(Kind::vkString), str_(v) {}
  TVarRec(char v) : kind_(Kind::vkString), str_(1, v) {}
  TVarRec(const void* v) : kind_(Kind::vkPointer), int_(static_cast<int64_t>(reinterpret_cast<uintptr_t>(v))) {}

  Kind GetKind() const { return kind_; }
  int64_t AsInt() const { return int_; }
  double AsFloat() const { return float_; }
  const std::string& AsString() const { return str_; }

private:
  Kind kind_;
  int64_t int_ = 0;
  double float_ = 0;
  std::string str_;
};

// Format: "%" [index ":"] ["-"] [width] ["." precision] type, where
// index, width and precision may be "*" (taken from the arguments) and type is one of
// d u e f g n m p s x (either case). %x prints upper-case digits. An argument of the wrong kind
// or a missing argument raises EConvertError.
std::string Format(std::string_view format, std::initializer_list<TVarRec> args);
std::string Format(std::string_view format, const std::vector<TVarRec>& args);

// Integer readers with the run-time syntax: optional leading blanks and sign, then decimal
// digits, "$" / "0x" / "0X" hexadecimal, "&" octal or "%" binary. Trailing text or a value out of
// range fails.
bool TryStrToInt(std::string_view text, int32_t& value);
bool TryStrToInt64(std::string_view text, int64_t& value);
int32_t StrToIntDef(std::string_view text, int32_t def);
int64_t StrToInt64Def(std::string_view text, int64_t def);
// As TryStrToInt but raises EConvertError "'%s' is not a valid integer value".
int32_t StrToInt(std::string_view text);

// Strict decimal readers for settings and ports: an optional "-" and digits only.
bool TryDecimalToInt64(std::string_view text, int64_t& value);
int64_t DecimalToInt64Def(std::string_view text, int64_t def);
int32_t DecimalToIntDef(std::string_view text, int32_t def);

// Rounding: half to even, clamped to the target range (NaN gives 0).
int64_t Round(double value);
int32_t RoundToInt32(double value);
// Truncation toward zero, clamped to the target range (NaN gives 0).
int64_t Trunc(double value);
int32_t TruncToInt32(double value);

std::string IntToStr(int64_t value);
// Upper-case hexadecimal with at least `digits` digits; negative values as 64-bit two's complement.
std::string IntToHex(int64_t value, int digits);
// The value of one hexadecimal digit of either case; -1 for any other character.
int HexDigitValue(char c);
std::string UpperCase(std::string_view text);  // ASCII letters only
std::string LowerCase(std::string_view text);  // ASCII letters only
// A × B / C in 64 bits, rounded half away from zero; -1 when C is 0.
int32_t MulDiv(int32_t a, int32_t b, int32_t c);
std::string Trim(std::string_view text);       // characters <= ' ' at both ends
std::string_view TrimView(std::string_view text);  // the same, as a view into `text`
bool SameText(std::string_view a, std::string_view b);  // ASCII case-insensitive
// ASCII letters folded to upper case: -1, 0 or 1; on a common prefix the shorter text is smaller.
int32_t CompareText(std::string_view a, std::string_view b);
