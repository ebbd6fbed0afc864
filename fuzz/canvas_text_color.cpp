// Document text and colour values reach the engine from any page: decoding, repair, cluster
// stepping and colour parsing must hold their invariants on every input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Quillon.FontDescription.h"
#include "Quillon.WebColor.h"

namespace {

void Check(bool ok)
{
  if (!ok)
    std::abort();
}

void CheckUtf8(const std::string& text)
{
  std::vector<char32_t> decoded;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t start = pos;
    const char32_t cp = DecodeUtf8Char(text, pos);
    Check(pos > start && pos - start <= 4 && pos <= text.size());
    Check(cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF));
    // A well-formed code point encodes back to exactly the bytes it came from.
    const bool literal = cp == 0xFFFD && pos - start == 3 && static_cast<unsigned char>(text[start]) == 0xEF;
    if (cp != 0xFFFD || literal) {
      std::string again;
      AppendUtf8Char(again, cp);
      Check(again == text.substr(start, pos - start));
    }
    // Stepping back from the end of a well-formed character lands on its start.
    if (cp != 0xFFFD || literal) {
      size_t back = pos;
      Utf8SeekCharStart(text, back);
      Check(back == start);
    }
    decoded.push_back(cp);
  }
  const std::string clean = SanitizeUtf8(text);
  Check(IsWellFormedUtf8(clean));
  Check((clean == text) == IsWellFormedUtf8(text));
  std::vector<char32_t> redecoded;
  for (size_t p = 0; p < clean.size();)
    redecoded.push_back(DecodeUtf8Char(clean, p));
  Check(redecoded == decoded);

  size_t units = 0;
  for (char32_t cp : decoded)
    units += cp > 0xFFFF ? 2 : 1;
  Check(Utf8AdvanceUtf16(text, 0, units) == text.size());

  for (size_t p = 0; p < text.size();) {
    const size_t next = NextGraphemePos(text, p);
    Check(next > p && next <= text.size());
    p = next;
  }
}

void CheckColor(const std::string& text)
{
  TQuillonWebColor color;
  if (!TryParseWebColor(text, color))
    return;
  if (color.IsCurrentColor) {
    Check(TQuillonWebColor::Equals(color, TQuillonWebColor::Black()));
    return;
  }
  // The cache-key text of a colour with alpha names it completely.
  if (color.A != 0) {
    TQuillonWebColor again;
    Check(TryParseHexColor(color.ToHex(), again) && TQuillonWebColor::Equals(again, color));
  }
  const TQuillonWebColor mid = MixWebColors(color, TQuillonWebColor::White(), 0.5f);
  Check(mid.R >= color.R && mid.G >= color.G && mid.B >= color.B);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string text(reinterpret_cast<const char*>(data), size);
  CheckUtf8(text);
  CheckColor(text);
  std::vector<std::string> tokens;
  SplitString(text, tokens, " ,", ";", "\"(");
  for (const std::string& t : tokens)
    Check(!t.empty());
  const std::string hex = NormalizeHexColor(text);
  Check(hex.size() <= text.size() + 4);
  return 0;
}
