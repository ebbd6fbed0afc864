/*
 * Checks how URLs are split, resolved against a base, cleaned of dot segments and percent-decoded,
 * comparing plain strings throughout. Resolution cases go through one helper that parses both
 * texts, resolves them and hands back the resulting URL text, so a failure there may come from
 * parsing as well as from resolving. The path functions and the decoder are also called directly,
 * each writing into a string the caller passes in.
 */
#include <gtest/gtest.h>

#include "Quillon.Url.h"

namespace {

std::string Resolve(std::string_view base, std::string_view reference)
{
  TQuillonUrl result;
  ResolveUrl(result, TQuillonUrl::Parse(base), TQuillonUrl::Parse(reference));
  return result.Url;
}

struct ResolveCase {
  const char* reference;
  const char* expected;
};

}  // namespace

// RFC 3986 section 5.4.1 (normal) and 5.4.2 (abnormal, strict parser) examples.
TEST(Url, Rfc3986ReferenceResolutionExamples)
{
  const char* base = "http://a/b/c/d;p?q";
  const ResolveCase cases[] = {
      {"g:h", "g:h"}, {"g", "http://a/b/c/g"}, {"./g", "http://a/b/c/g"}, {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"}, {"//g", "http://g"}, {"?y", "http://a/b/c/d;p?y"}, {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"}, {"g#s", "http://a/b/c/g#s"}, {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"}, {"g;x", "http://a/b/c/g;x"}, {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"}, {".", "http://a/b/c/"}, {"./", "http://a/b/c/"}, {"..", "http://a/b/"},
      {"../", "http://a/b/"}, {"../g", "http://a/b/g"}, {"../..", "http://a/"}, {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      // Abnormal examples.
      {"../../../g", "http://a/g"}, {"../../../../g", "http://a/g"}, {"/./g", "http://a/g"},
      {"/../g", "http://a/g"}, {"g.", "http://a/b/c/g."}, {".g", "http://a/b/c/.g"}, {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"}, {"./../g", "http://a/b/g"}, {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"}, {"g/../h", "http://a/b/c/h"}, {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"}, {"g?y/./x", "http://a/b/c/g?y/./x"}, {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g#s/./x"}, {"g#s/../x", "http://a/b/c/g#s/../x"}, {"http:g", "http:g"},
  };
  for (const ResolveCase& c : cases)
    EXPECT_EQ(Resolve(base, c.reference), c.expected) << c.reference;
}

TEST(Url, FileBasesAndDirectories)
{
  EXPECT_EQ(Resolve("file:///home/u/x.html", "img.png"), "file:/home/u/img.png");
  EXPECT_EQ(Resolve("file:///c:/dir/page.html", "img.png"), "file:/c:/dir/img.png");
  EXPECT_EQ(Resolve("http://h", "a.png"), "http://h/a.png");
  EXPECT_EQ(Resolve("http://h/dir/sub/page.html?x#f", "../b.css"), "http://h/dir/b.css");
  EXPECT_EQ(Resolve("page.html", "../b.css"), "./../b.css");  // relative: no dot removal
  // An empty reference keeps the base's path and query but loses its fragment.
  EXPECT_EQ(Resolve("http://h/p?x#f", ""), "http://h/p?x");

  // A drive letter reads as a scheme of one letter.
  const TQuillonUrl drive = TQuillonUrl::Parse("c:/x/y.png");
  EXPECT_EQ(drive.Scheme, "c");
  EXPECT_EQ(drive.Path, "/x/y.png");
  // Only the first ? and the first # divide the text; later ones belong to the part they stand in.
  const TQuillonUrl full = TQuillonUrl::Parse("https://user@h:8/p/q?a=1?b#f#g");
  EXPECT_EQ(full.Authority, "user@h:8");
  EXPECT_EQ(full.Path, "/p/q");
  EXPECT_EQ(full.Query, "a=1?b");
  EXPECT_EQ(full.Fragment, "f#g");
  EXPECT_EQ(TQuillonUrl::Parse("a b:c").Scheme, "");  // a blank is not a scheme character

  // A reference with a scheme and nothing to remove comes back as written.
  TQuillonUrl result;
  ResolveUrl(result, TQuillonUrl::Parse("http://h/"), TQuillonUrl::Parse("HTTP://X/a?#"));
  EXPECT_EQ(result.Url, "HTTP://X/a?#");
  EXPECT_EQ(Resolve("http://h/", "http://x/a/./b/../c"), "http://x/a/c");

  // One string serves all four calls, so leftovers would show: appending the second "/" would give
  // "//".
  std::string s;
  RemoveDotSegments(s, "/..");
  EXPECT_EQ(s, "/");
  RemoveDotSegments(s, "/a/..");
  EXPECT_EQ(s, "/");
  ExtractUrlDirectory(s, "name");
  EXPECT_EQ(s, ".");
  JoinUrlPath(s, "dir", "x");
  EXPECT_EQ(s, "dir/x");
}

TEST(Url, DecodeReadsExactlyTwoHexDigits)
{
  // In "%%41" the first percent sign has no two hex digits after it and stays, then %41 decodes,
  // giving "%A".
  const std::pair<const char*, std::string> cases[] = {
      {"a%20b+c", "a b c"}, {"100%", "100%"}, {"%zz", "%zz"}, {"%4", "%4"}, {"%41%42", "AB"},
      {"%+1", "% 1"},   // a sign is not a hex digit
      {"% 1x", "% 1x"}, {"%e9", "\xe9"}, {"%2B", "+"}, {"%%41", "%A"}, {"", ""},
  };
  for (const auto& [text, expected] : cases) {
    std::string out;
    UrlDecode(out, text);
    EXPECT_EQ(out, expected) << text;
  }
}
