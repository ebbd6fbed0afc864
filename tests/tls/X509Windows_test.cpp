#include <gtest/gtest.h>

#include <string>

#include "Corvane.X509.Windows.h"

namespace {

TBytes Bytes(const std::string& s) { return TBytes(s.begin(), s.end()); }

TEST(EncodeBase64, Rfc4648Vectors)
{
  // RFC 4648 section 10.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"abc", "YWJj"},
      {"ab", "YWI="},   {"a", "YQ=="},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(EncodeBase64(Bytes(in)), out) << in;
}

TEST(EncodeBase64, UsesBothHighCharactersAndNoLineBreaks)
{
  EXPECT_EQ(EncodeBase64(TBytes{0xFB, 0xFF, 0xBF}), "+/+/");
  TBytes hundred(100, 0xA5);
  std::string text = EncodeBase64(hundred);
  EXPECT_EQ(text.size(), 136u);
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
}

}  // namespace
