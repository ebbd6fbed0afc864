// data: URIs and the SVG sniffing rule.
#include "Quillon.DataUri.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "TestSupport.h"

namespace {

std::string Decoded(std::string_view uri, bool* ok = nullptr)
{
  std::unique_ptr<TMemoryStream> s;
  const bool r = DecodeDataUri(uri, s);
  if (ok)
    *ok = r;
  EXPECT_EQ(r, s != nullptr) << uri;
  if (!s)
    return "<none>";
  EXPECT_EQ(s->Position(), 0);
  return s->Text();
}

TEST(DataUri, Decoding)
{
  const std::pair<const char*, const char*> cases[] = {
      {"data:image/svg+xml;base64,PHN2Zy8+", "<svg/>"},
      {"data:;base64,PHN2\r\nZy8+\n", "<svg/>"},
      {"data:image/png;base64,", "<none>"},
      {"data:image/png;base64,\r\n\r\n", "<none>"},
      {"whatever;base64,Zm9v", "foo"},  // the Base64 branch does not look at the scheme
      {"data:,a%20b+c", "a b+c"},         // "+" is kept: payloads are URL-escaped, not form data
      {"data:text/plain,M 1e+2 L 0 0", "M 1e+2 L 0 0"},
      {"data:,100%zz%4", "100%zz%4"},
      {"data:,%3csvg%2F%3E", "<svg/>"},
      {"DATA:,abc", "<none>"},
      {"data:abc", "<none>"},
      {"data:", "<none>"},
      {"data:,", "<none>"},
      {"data:image/svg+xml;charset=utf-8,x,y", "x,y"},
  };
  for (const auto& [uri, expected] : cases)
    EXPECT_EQ(Decoded(uri), expected) << uri;

  TMemoryStream m;
  // The last argument is a position counted from 1: "data:," takes six characters, so 7 is the
  // "a". A position past the end, such as 100 below, writes nothing and leaves the stream as it
  // was.
  PercentDecodeToStream(m, "data:,abc", 7);
  EXPECT_EQ(m.Text(), "abc");
  PercentDecodeToStream(m, "data:,abc", 100);
  EXPECT_EQ(m.Text(), "abc");
}

TEST(DataUri, LooksLikeSvg)
{
  const std::pair<const char*, bool> cases[] = {
      {"<svg/>", true},
      {"\xEF\xBB\xBF  <SVG xmlns='x'>", true},
      {"<?xml version='1.0'?>\n<!-- <html> -->\n<!DOCTYPE svg PUBLIC \"a>b\" [\n <!ENTITY x '>'>\n]>\n<svg>", true},
      {"<!DOCTYPE svg [ <!-- ] > --> ]><svg>", true},
      {"<svgfoo>", true},
      {"<html><svg/></html>", false},
      {"<sv", false},
      {"   ", false},
      {"text <svg>", false},
      {"<?xml unterminated <svg>", false},
      {"<", false},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(LooksLikeSvg(text), expected) << text;

  // The tag starts after 4096 blanks. LooksLikeSvg searches the whole text and finds it, while
  // LooksLikeSvgData looks only at a limited stretch from the start and answers no.
  std::string late(4096, ' ');
  late += "<svg/>";
  EXPECT_TRUE(LooksLikeSvg(late));
  EXPECT_FALSE(LooksLikeSvgData(late.data(), static_cast<int64_t>(late.size())));
  // The size counts as much as the pointer: a null pointer, a zero size and a negative size all
  // answer no.
  EXPECT_TRUE(LooksLikeSvgData("<svg/>", 6));
  EXPECT_FALSE(LooksLikeSvgData(nullptr, 6));
  EXPECT_FALSE(LooksLikeSvgData("<svg/>", 0));
  EXPECT_FALSE(LooksLikeSvgData("<svg/>", -1));
}

TEST(DataUri, EverySuitePictureLooksLikeSvg)
{
  WL_REQUIRE_TESTDATA("resvg-test-suite/tests");
  int count = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(wltest::TestData("resvg-test-suite/tests"))) {
    if (entry.path().extension() != ".svg")
      continue;
    const std::string text = wltest::ReadFileText(entry.path());
    EXPECT_TRUE(LooksLikeSvg(text)) << entry.path();
    ++count;
  }
  // Without a lower bound the test would pass on an empty or half-copied suite.
  EXPECT_GT(count, 1000);
}

}  // namespace
