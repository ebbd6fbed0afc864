/*
 * Unpacks the payload of a data URI into a memory stream, and tells from the leading text whether
 * image bytes are SVG. DecodeDataUri picks base64 or percent decoding and hands its stream over
 * only once that holds at least one byte. The SVG test steps over the markup that may precede the
 * first element and answers no as soon as it meets something else; LooksLikeSvgData applies it to
 * raw bytes.
 */
#include "Quillon.DataUri.h"

#include <algorithm>

#include "Base.Base64.h"
#include "Base.SysUtils.h"

bool DecodeDataUri(std::string_view uri, std::unique_ptr<TMemoryStream>& stream)
{
  // Cleared first, so that a failed decode leaves the caller with a null stream rather than an
  // earlier image.
  stream.reset();
  auto result = std::make_unique<TMemoryStream>();
  const size_t marker = uri.find(";base64,");
  if (marker != std::string_view::npos) {
    const std::string_view data = uri.substr(marker + 8);
    if (data.empty())
      return false;
    const TBytes bytes = Base64DecodeLenient(data);
    if (!bytes.empty())
      result->WriteBuffer(bytes.data(), bytes.size());
  } else {
    if (uri.size() < 6 || uri.substr(0, 5) != "data:")
      return false;
    const size_t comma = uri.find(',');
    if (comma == std::string_view::npos)
      return false;
    // The index is 1-based: in "data:,A" the comma is at 5, so 7 names the "A". With nothing after
    // the comma the index passes the end, nothing is written and the size test fails.
    PercentDecodeToStream(*result, uri, comma + 2);
  }
  if (result->Size() < 1)
    return false;
  result->SetPosition(0);
  stream = std::move(result);
  return true;
}

void PercentDecodeToStream(TStream& stream, std::string_view uri, size_t startIndex)
{
  if (startIndex < 1 || startIndex > uri.size())
    return;
  std::string buffer;
  buffer.reserve(uri.size() - (startIndex - 1));
  for (size_t i = startIndex - 1; i < uri.size(); ++i) {
    const char c = uri[i];
    // Both digits must lie inside the URI and be valid; a "%" without them is copied as it is.
    // "%41" gives 4 * 16 + 1 = 65, "A".
    if (c == '%' && i + 2 < uri.size() && HexDigitValue(uri[i + 1]) >= 0 && HexDigitValue(uri[i + 2]) >= 0) {
      buffer += static_cast<char>(HexDigitValue(uri[i + 1]) * 16 + HexDigitValue(uri[i + 2]));
      i += 2;
    } else {
      buffer += c;
    }
  }
  if (!buffer.empty())
    stream.WriteBuffer(buffer.data(), buffer.size());
}

namespace {

bool IsSvgLetter(char c, char lower) { return c == lower || c == lower - 32; }

}  // namespace

bool LooksLikeSvg(std::string_view text)
{
  if (text.size() < 4)
    return false;
  size_t i = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  const size_t n = text.size();
  while (i < n) {
    while (i < n && static_cast<unsigned char>(text[i]) <= 32)
      ++i;
    if (i >= n)
      return false;
    if (n - i >= 4 && text[i] == '<' && IsSvgLetter(text[i + 1], 's') && IsSvgLetter(text[i + 2], 'v') &&
        IsSvgLetter(text[i + 3], 'g'))
      return true;
    if (n - i < 2 || text[i] != '<')
      return false;
    if (text[i + 1] == '?') {
      const size_t end = text.find("?>", i + 2);
      i = end == std::string_view::npos ? n : end + 2;
    } else if (text.substr(i, 4) == "<!--") {
      const size_t end = text.find("-->", i + 4);
      i = end == std::string_view::npos ? n : end + 3;
    } else if (text[i + 1] == '!') {
      i += 2;
      bool inSubset = false;
      // A ">" ends the declaration only outside quotes, comments and the bracketed subset, so one
      // inside an entity value is passed over.
      while (i < n) {
        const char c = text[i];
        if (c == '"' || c == '\'') {
          const size_t end = text.find(c, i + 1);
          i = end == std::string_view::npos ? n : end + 1;
        } else if (text.substr(i, 4) == "<!--") {
          const size_t end = text.find("-->", i + 4);
          i = end == std::string_view::npos ? n : end + 3;
        } else if (c == '[') {
          inSubset = true;
          ++i;
        } else if (c == ']') {
          inSubset = false;
          ++i;
        } else if (c == '>' && !inSubset) {
          ++i;
          break;
        } else {
          ++i;
        }
      }
    } else {
      return false;
    }
  }
  return false;
}

bool LooksLikeSvgData(const void* data, int64_t count)
{
  if (data == nullptr || count <= 0)
    return false;
  return LooksLikeSvg(std::string_view(static_cast<const char*>(data), static_cast<size_t>(std::min<int64_t>(count, 4096))));
}
