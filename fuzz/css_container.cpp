// Arbitrary bytes through the container's text splitting and caret placement. Well-formed text
// must come back exactly when its tokens are joined; every token is well-formed, and white-space
// tokens hold nothing but white space.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "TestContainer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string text(reinterpret_cast<const char*>(data), size);
  wltest::TestContainer container;
  std::string joined;
  container.SplitText(
      text,
      [&](const std::string& token, bool isSpace, void* user) {
        if (user != &joined || token.empty() || !IsWellFormedUtf8(token))
          std::abort();
        if (isSpace && token.find_first_not_of(" \t\n\r\f") != std::string::npos)
          std::abort();
        joined += token;
      },
      &joined);
  if (IsWellFormedUtf8(text) && joined != text)
    std::abort();

  TQuillonFontDescription descr;
  descr.Size = 10;
  TQuillonFontMetrics metrics;
  TQuillonFontHandle font = container.CreateFont(descr, nullptr, metrics);
  const std::string probe = text.substr(0, 256);
  const float xs[] = {-5.0f, 0.0f, 4.9f, 5.0f, 15.0f, 1e6f, static_cast<float>(size % 97) * 3.3f};
  for (float x : xs) {
    const int32_t index = container.GetCharIndexAtX(probe, font, x);
    if (index < 0 || static_cast<size_t>(index) > probe.size())
      std::abort();
    // The index always lies on a character boundary as the decoder walks the text.
    size_t pos = 0;
    while (pos < static_cast<size_t>(index))
      DecodeUtf8Char(probe, pos);
    if (pos != static_cast<size_t>(index))
      std::abort();
  }
  container.DeleteFont(font);
  return 0;
}
