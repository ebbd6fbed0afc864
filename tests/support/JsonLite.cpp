/*
 * Reads a JSON text into a tree of JsonValue objects by recursive descent and answers lookups in
 * that tree. ParseJson makes one TReader per call; its methods share a single position in the
 * text, and each moves it past what it consumed. ParseValue looks at the next character to choose
 * the kind of value and calls itself for members and elements. Failures end in an exception
 * carrying that position, so no partly built tree reaches the caller.
 */
#include "JsonLite.h"

#include <cstdlib>
#include <stdexcept>

namespace wltest {

namespace {

class TReader {
public:
  explicit TReader(const std::string& text) : s_(text) {}

  JsonValue ParseAll()
  {
    JsonValue v = ParseValue(0);
    SkipSpace();
    if (p_ != s_.size())
      Fail("trailing text");
    return v;
  }

private:
  // Held by reference, so the text must outlive the reader.
  const std::string& s_;
  size_t p_ = 0;

  [[noreturn]] void Fail(const char* what) const
  {
    throw std::runtime_error(std::string("JSON: ") + what + " at byte " + std::to_string(p_));
  }

  void SkipSpace()
  {
    while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\t' || s_[p_] == '\n' || s_[p_] == '\r'))
      ++p_;
  }

  // Moves the position only on a match, so the caller can try one word after another. Near the end
  // of the text, compare sees fewer than n characters and reports a difference.
  bool Literal(const char* word)
  {
    size_t n = std::char_traits<char>::length(word);
    if (s_.compare(p_, n, word) != 0)
      return false;
    p_ += n;
    return true;
  }

  JsonValue ParseValue(int depth)
  {
    // Bounds the recursion, and with it the stack use: the outermost value has depth 0, and a
    // value at depth 201 is refused.
    if (depth > 200)
      Fail("nesting too deep");
    SkipSpace();
    if (p_ >= s_.size())
      Fail("unexpected end");
    JsonValue v;
    char c = s_[p_];
    if (c == '{') {
      v.Kind = JsonValue::Type::Object;
      ++p_;
      SkipSpace();
      if (p_ < s_.size() && s_[p_] == '}') {
        ++p_;
        return v;
      }
      for (;;) {
        // Also reached after a comma, where a name must follow: {"a":1,} fails here.
        SkipSpace();
        if (p_ >= s_.size() || s_[p_] != '"')
          Fail("member name expected");
        std::string key = ParseString();
        SkipSpace();
        if (p_ >= s_.size() || s_[p_] != ':')
          Fail("':' expected");
        ++p_;
        // Duplicate names are all kept, in order; Find then returns the first. The key is still
        // intact while ParseValue runs, as std::move alone moves nothing.
        v.Object.emplace_back(std::move(key), ParseValue(depth + 1));
        SkipSpace();
        if (p_ < s_.size() && s_[p_] == ',') {
          ++p_;
          continue;
        }
        if (p_ < s_.size() && s_[p_] == '}') {
          ++p_;
          return v;
        }
        Fail("',' or '}' expected");
      }
    }
    if (c == '[') {
      v.Kind = JsonValue::Type::Array;
      ++p_;
      SkipSpace();
      if (p_ < s_.size() && s_[p_] == ']') {
        ++p_;
        return v;
      }
      for (;;) {
        v.Array.push_back(ParseValue(depth + 1));
        SkipSpace();
        if (p_ < s_.size() && s_[p_] == ',') {
          ++p_;
          continue;
        }
        if (p_ < s_.size() && s_[p_] == ']') {
          ++p_;
          return v;
        }
        Fail("',' or ']' expected");
      }
    }
    if (c == '"') {
      v.Kind = JsonValue::Type::String;
      v.String = ParseString();
      return v;
    }
    if (Literal("true")) {
      v.Kind = JsonValue::Type::Bool;
      v.Bool = true;
      return v;
    }
    if (Literal("false")) {
      v.Kind = JsonValue::Type::Bool;
      return v;
    }
    if (Literal("null"))
      return v;
    if (c == '-' || (c >= '0' && c <= '9')) {
      const char* begin = s_.c_str() + p_;
      char* end = nullptr;
      v.Kind = JsonValue::Type::Number;
      v.Number = std::strtod(begin, &end);
      // strtod consumed nothing, as with a minus sign that no number follows.
      if (end == begin)
        Fail("bad number");
      p_ += static_cast<size_t>(end - begin);
      return v;
    }
    Fail("unexpected character");
  }

  // Surrogate code points are encoded like others below 0x10000: D800 gives ED A0 80, the form
  // HasLoneSurrogate looks for.
  static void Append(std::string& out, uint32_t cp)
  {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // Expects the position on the first digit and leaves it after the fourth; 00e9 gives 0xE9.
  uint32_t Hex4()
  {
    if (p_ + 4 > s_.size())
      Fail("short \\u escape");
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      char c = s_[p_++];
      v <<= 4;
      if (c >= '0' && c <= '9')
        v |= static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        v |= static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        v |= static_cast<uint32_t>(c - 'A' + 10);
      else
        Fail("bad \\u escape");
    }
    return v;
  }

  // Expects the position on the opening quote. Bytes outside escapes are copied unchanged, so
  // multi-byte UTF-8 passes through whole.
  std::string ParseString()
  {
    ++p_;  // opening quote
    std::string out;
    for (;;) {
      if (p_ >= s_.size())
        Fail("unterminated string");
      char c = s_[p_++];
      if (c == '"')
        return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (p_ >= s_.size())
        Fail("unterminated escape");
      char e = s_[p_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          uint32_t cp = Hex4();
          // A high surrogate joins a low one escaped right after it: D83D and DE00 give 0x10000 +
          // 0xF400 + 0x200 = 0x1F600.
          if (cp >= 0xD800 && cp <= 0xDBFF && p_ + 6 <= s_.size() && s_[p_] == '\\' && s_[p_ + 1] == 'u') {
            // If the second escape is no low surrogate, the position returns to its backslash, so
            // that it is decoded on its own and not lost.
            size_t save = p_;
            p_ += 2;
            uint32_t low = Hex4();
            if (low >= 0xDC00 && low <= 0xDFFF)
              cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            else
              p_ = save;
          }
          Append(out, cp);
          break;
        }
        default: Fail("bad escape");
      }
    }
  }
};

}  // namespace

JsonValue::JsonValue() = default;
JsonValue::JsonValue(const JsonValue&) = default;
JsonValue::JsonValue(JsonValue&&) noexcept = default;
JsonValue& JsonValue::operator=(const JsonValue&) = default;
JsonValue& JsonValue::operator=(JsonValue&&) noexcept = default;
JsonValue::~JsonValue() = default;

// For parsed values, scalars and strings give 0, since their Object is empty.
size_t JsonValue::Size() const
{
  return Kind == Type::Array ? Array.size() : Object.size();
}

const JsonValue* JsonValue::Find(const std::string& key) const
{
  if (Kind != Type::Object)
    return nullptr;
  for (const auto& member : Object)
    if (member.first == key)
      return &member.second;
  return nullptr;
}

const JsonValue& JsonValue::operator[](const std::string& key) const
{
  // One shared null serves every miss, so the reference stays valid and lookups can be chained
  // through absent members.
  static const JsonValue null;
  const JsonValue* v = Find(key);
  return v ? *v : null;
}

JsonValue ParseJson(const std::string& text)
{
  return TReader(text).ParseAll();
}

bool HasLoneSurrogate(const std::string& utf8)
{
  // ED leads U+D000 to U+DFFF; a second byte from A0 up means D800 or higher, a surrogate. Joined
  // pairs are stored as four bytes starting with F0 to F4 and don't match.
  for (size_t i = 0; i + 1 < utf8.size(); ++i)
    if (static_cast<unsigned char>(utf8[i]) == 0xED && static_cast<unsigned char>(utf8[i + 1]) >= 0xA0)
      return true;
  return false;
}

}  // namespace wltest
