// The lenient Base64 decoder over RFC 4648's test vectors, and the readable streams it reads.
#include "Base.Base64.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Decode(std::string_view text)
{
  const TBytes b = Base64DecodeLenient(text);
  return std::string(b.begin(), b.end());
}

TEST(Base64, RfcVectorsAlsoWithBreaksAndBlanks)
{
  // RFC 4648, section 10.
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},         {"Zg==", "f"},         {"Zm8=", "fo"},         {"Zm9v", "foo"},
      {"Zm9vYg==", "foob"}, {"Zm9vYmE=", "fooba"}, {"Zm9vYmFy", "foobar"},
  };
  for (const auto& [encoded, plain] : vectors) {
    EXPECT_EQ(Decode(encoded), plain) << encoded;
    std::string spaced;
    for (const char c : std::string(encoded))
      spaced += std::string(1, c) + "\r\n \t";
    EXPECT_EQ(Decode(spaced), plain) << spaced;
  }
  // Unpadded groups still give their whole bytes; a lone last character gives none.
  EXPECT_EQ(Decode("Zm9vYg"), "foob");
  EXPECT_EQ(Decode("Zm9vY"), "foo");
  // Everything after the padding is ignored.
  EXPECT_EQ(Decode("Zg==Zm9v"), "f");
  // Bytes outside the alphabet, including non-ASCII ones, are skipped.
  EXPECT_EQ(Decode("Zm\xC3\xA9""9v!"), "foo");
  // Binary values come through whole: "+/" stand for 62 and 63.
  const TBytes b = Base64DecodeLenient("+/8A");
  EXPECT_EQ(b, (TBytes{0xFB, 0xFF, 0x00}));
}

TEST(Base64, ReadsLargeInputInChunks)
{
  std::string encoded;
  for (int i = 0; i < 10000; ++i)
    encoded += "Zm9vYmFy\n";
  const std::string plain = Decode(encoded);
  ASSERT_EQ(plain.size(), 60000u);
  EXPECT_EQ(plain.substr(59994), "foobar");

  TReadOnlyStream source(encoded.data(), encoded.size());
  TBase64DecodingStream decoder(source);
  char small[7];
  size_t total = 0;
  for (size_t n; (n = decoder.Read(small, sizeof small)) > 0;)
    total += n;
  EXPECT_EQ(total, 60000u);
  EXPECT_EQ(decoder.Read(small, sizeof small), 0u);
  EXPECT_THROW(decoder.WriteBuffer("x", 1), EWriteError);
}

TEST(Streams, ReadSeekAndTheReadOnlyView)
{
  const char data[] = "0123456789";
  TReadOnlyStream view(data, 10);
  char buf[16] = {};
  EXPECT_EQ(view.Read(buf, 4), 4u);
  EXPECT_EQ(std::string(buf, 4), "0123");
  EXPECT_EQ(view.Seek(-2, TSeekOrigin::soEnd), 8);
  EXPECT_EQ(view.Read(buf, 4), 2u);
  EXPECT_EQ(std::string(buf, 2), "89");
  EXPECT_EQ(view.Read(buf, 4), 0u);
  EXPECT_EQ(view.Seek(-100, TSeekOrigin::soCurrent), 0);
  EXPECT_EQ(view.Seek(INT64_MAX, TSeekOrigin::soCurrent), 10);
  EXPECT_THROW(view.WriteBuffer("x", 1), EWriteError);
  view.SetPosition(3);
  EXPECT_THROW(view.ReadBuffer(buf, 8), EReadError);

  TMemoryStream m;
  m.WriteBuffer("abcdef", 6);
  EXPECT_EQ(m.Read(buf, 4), 0u);  // at the end after writing
  m.SetPosition(2);
  m.ReadBuffer(buf, 3);
  EXPECT_EQ(std::string(buf, 3), "cde");
  m.Seek(1, TSeekOrigin::soBeginning);
  m.WriteBuffer("XY", 2);
  EXPECT_EQ(m.Text(), "aXYdef");
  EXPECT_EQ(m.Seek(0, TSeekOrigin::soCurrent), 3);
}

}  // namespace
