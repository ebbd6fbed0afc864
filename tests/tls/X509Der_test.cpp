// The strict DER reader and the building blocks of certificates (names, times, algorithm
// identifiers, extensions), driven by hand-made encodings.
#include <gtest/gtest.h>

#include <functional>

#include "Corvane.X509.h"
#include "X509TestUtil.h"

using namespace x509test;

namespace {

// Runs fn and returns the ECorvaneX509Error message, or "" when nothing was raised.
std::string ErrorOf(const std::function<void()>& fn)
{
  try {
    // An exception of any type other than ECorvaneX509Error leaves this function and fails the
    // calling test. An error raised with an empty message would look like success.
    fn();
  } catch (const ECorvaneX509Error& e) {
    return e.what();
  }
  return "";
}

// The first element of a whole buffer.
TDerElement First(const TBytes& buffer)
{
  TDerReader r;
  r.Init(buffer, 0, static_cast<int32_t>(buffer.size()));
  TDerElement e;
  // One element is read, and whatever follows it in the buffer is not checked. The result gives
  // positions in the buffer, which is why the tests pass the same buffer again next to the
  // element.
  r.ReadElement(e);
  return e;
}

TEST(DerReader, EmptyRange)
{
  TBytes b = H("30 00");
  TDerReader r;
  // Offset 2 is the end of this two-byte buffer, so the range is legal but holds nothing. PeekTag
  // then answers -1, while ReadElement raises.
  r.Init(b, 2, 0);
  EXPECT_TRUE(r.AtEnd());
  EXPECT_EQ(r.PeekTag(), -1);
  TDerElement e;
  EXPECT_EQ(ErrorOf([&] { r.ReadElement(e); }), "Truncated DER element");
}

TEST(DerReader, InitBounds)
{
  TBytes b = H("01 02 03");
  TDerReader r;
  // Start and count are judged together: {1, 3} and {2, 2} would both end at 4 in a three-byte
  // buffer, and {4, 0} starts past the end although it asks for no bytes.
  for (auto [offset, count] : {std::pair{-1, 0}, {0, -1}, {4, 0}, {1, 3}, {2, 2}})
    EXPECT_EQ(ErrorOf([&] { r.Init(b, offset, count); }), "DER reader range is out of bounds") << offset << "," << count;
  // A start equal to the size is the last legal one and leaves room for a count of zero.
  // DerCopyBytes draws its line at the same place, so 2 + 2 fails and 3 + 0 gives an empty result.
  EXPECT_EQ(ErrorOf([&] { r.Init(b, 3, 0); }), "");
  EXPECT_EQ(ErrorOf([&] { DerCopyBytes(b, 2, 2); }), "DER byte range is out of bounds");
  EXPECT_TRUE(DerCopyBytes(b, 3, 0).empty());
}

TEST(DerReader, HeaderTable)
{
  struct Case {
    std::string hex;
    std::string error;  // "" = accepted
    int32_t length;
  };
  // Tag numbers up to 30 fit the low five bits of the tag byte, so 1E passes, while all five bits
  // set (1F, 3F, BF) announce a longer tag. The length bytes 84 80 00 00 00 mean 2^31, one more
  // than an int32_t holds. 84 7F FF FF FF still fits and fails because the content is missing; a
  // check that added it to the start offset in 32 bits would overflow.
  const Case cases[] = {
      {"1F 00", "High-tag-number DER is unsupported", 0},
      {"3F 00", "High-tag-number DER is unsupported", 0},
      {"BF 00", "High-tag-number DER is unsupported", 0},
      {"1E 00", "", 0},
      {"04", "Truncated DER length", 0},
      {"04 80", "Indefinite-length DER is unsupported", 0},
      {"04 85 00 00 00 00 01", "Invalid DER length", 0},
      {"04 82 01", "Invalid DER length", 0},
      {"04 81 7F", "Non-minimal DER length", 0},
      {"04 82 00 80", "Non-minimal DER length", 0},
      {"04 84 80 00 00 00", "DER length overflow", 0},
      {"04 84 7F FF FF FF", "Truncated DER content", 0},
      {"04 83 FF FF FF", "Truncated DER content", 0},
      {"04 02 AA", "Truncated DER content", 0},
      {"04 02 AA BB", "", 2},
  };
  for (const auto& c : cases) {
    TBytes b = H(c.hex);
    // 7F is 127, which the one-byte form can carry, so 81 7F is not minimal. The 127 content bytes
    // are supplied so that the refusal comes from the form of the length and not from missing
    // content.
    if (c.hex.rfind("04 81 7F", 0) == 0)
      b.resize(b.size() + 127, 0x41);
    TDerElement e;
    EXPECT_EQ(ErrorOf([&] { e = First(b); }), c.error) << c.hex;
    if (c.error.empty()) {
      EXPECT_EQ(e.ContentLength, c.length);
      // Accepted rows have a one-byte length, so their header is two bytes.
      EXPECT_EQ(e.TotalLength, 2 + c.length);
    }
  }
  // 0x81 0x80 is the smallest long form.
  TBytes b = Cat({H("04 81 80"), TBytes(128, 0x42)});
  TDerElement e = First(b);
  // 81 and 80 follow the tag, which makes a three-byte header and 3 + 128 = 131 bytes in total.
  EXPECT_EQ(e.ContentOffset, 3);
  EXPECT_EQ(e.ContentLength, 128);
  EXPECT_EQ(e.TotalLength, 131);
}

TEST(DerReader, ContentMustFitTheReadersLimitNotTheBuffer)
{
  TBytes b = H("30 05 04 02 AA BB CC");
  // The outer content starts at 2 and has five bytes: an inner element of four and a spare CC.
  TDerElement outer = First(b);
  TDerReader sub;
  sub.Init(b, outer.ContentOffset, 4);  // ends exactly after the inner element
  TDerElement inner;
  sub.ReadExpected(inner, 0x04);
  // The four bytes of the range are used up, so the sub-reader is at its end even though CC
  // follows in the buffer.
  EXPECT_TRUE(sub.AtEnd());
  EXPECT_EQ(inner.Offset, 2);  // absolute, not relative to the sub-reader
  EXPECT_EQ(inner.ContentOffset, 4);
  // With three bytes the range stops before BB. The inner element needs four, so it is refused
  // although the buffer holds the missing byte; otherwise a nested element could reach into the
  // data of its neighbour.
  sub.Init(b, outer.ContentOffset, 3);
  EXPECT_EQ(ErrorOf([&] { sub.ReadElement(inner); }), "Truncated DER content");
  sub.Init(b, outer.ContentOffset, 4);
  EXPECT_EQ(ErrorOf([&] { sub.ReadExpected(inner, 0x02); }), "Unexpected DER tag 04; expected 02");
}

TEST(DerReader, ObjectIdentifiers)
{
  // The first encoded number packs two arcs as 40 * first + second, with first at most 2: 28 is
  // 40, hence 1.0, and 88 37 is 8 * 128 + 55 = 1079, hence 2.999, because 1079 - 80 is 999. In the
  // last row the 1 from 81 is shifted up by nine groups of seven bits, which makes 2^63, so an arc
  // has to be held as an unsigned 64-bit value.
  const std::pair<const char*, const char*> good[] = {
      {"28", "1.0"},
      {"50", "2.0"},
      {"88 37", "2.999"},
      {"55 04 03", "2.5.4.3"},
      {"2A 86 48 86 F7 0D 01 01 0B", "1.2.840.113549.1.1.11"},
      {"2A 81 80 80 80 80 80 80 80 80 00", "1.2.9223372036854775808"},
  };
  for (const auto& [hex, text] : good) {
    TBytes b = H(hex);
    EXPECT_EQ(DerOidToText(b, 0, static_cast<int32_t>(b.size())), text) << hex;
  }
  // 84 has its continuation bit set with no byte after it. A leading 80 adds nothing but a group
  // of zeros, so it is refused in the first number as well as in a later one. The last row holds
  // more than 64 one bits, past what an arc can take.
  const std::pair<const char*, const char*> bad[] = {
      {"", "Empty object identifier"},
      {"55 84", "Truncated object identifier"},
      {"80 01", "Non-minimal object identifier"},
      {"2A 80 01", "Non-minimal object identifier"},
      {"2A FF FF FF FF FF FF FF FF FF 7F", "Object identifier arc is too large"},
  };
  for (const auto& [hex, message] : bad) {
    TBytes b = H(hex);
    EXPECT_EQ(ErrorOf([&] { DerOidToText(b, 0, static_cast<int32_t>(b.size())); }), message) << hex;
  }
  // DerOidToText works on bare content bytes, so the tag check is seen through DerReadOid: the
  // content 2A would be a valid identifier, but 04 marks an octet string.
  TBytes notOid = H("04 01 2A");
  EXPECT_EQ(ErrorOf([&] { DerReadOid(notOid, First(notOid)); }), "Expected an object identifier");
}

TEST(DerReader, Integers)
{
  struct Case {
    const char* hex;
    bool allowZero;
    const char* error;
    const char* bytes;
  };
  // A leading 00 is legal when the next byte has its top bit set: 00 80 is the positive 128 and
  // comes back as 80 without the sign byte, while 00 7F is refused. The minimal form is checked
  // ahead of the zero rule, since 00 00 with zero forbidden reports the form. An allowed zero
  // keeps its one byte, and trailing zero bytes stay, as in 010000.
  const Case cases[] = {
      {"02 01 00", false, "Zero DER INTEGER is not allowed", ""},
      {"02 02 00 00", false, "Non-minimal positive DER INTEGER", ""},
      {"02 01 00", true, "", "00"},
      {"02 02 00 7F", true, "Non-minimal positive DER INTEGER", ""},
      {"02 02 00 80", true, "", "80"},
      {"02 01 FF", true, "Negative DER INTEGER is unsupported", ""},
      {"02 00", true, "Empty DER INTEGER", ""},
      {"04 01 01", true, "Expected an INTEGER", ""},
      {"02 03 01 00 00", false, "", "010000"},
  };
  for (const auto& c : cases) {
    TBytes b = H(c.hex);
    TBytes value;
    EXPECT_EQ(ErrorOf([&] { value = DerIntegerBytes(b, First(b), c.allowZero); }), c.error) << c.hex;
    if (!*c.error) {
      EXPECT_EQ(BytesToHex(value), c.bytes) << c.hex;
    }
  }
  TBytes max = H("02 04 7F FF FF FF");
  EXPECT_EQ(DerSmallInteger(max, First(max)), 2147483647);
  // The content is 2147483648, one above the int32_t maximum tested before it. Its encoding is
  // minimal, so the refusal is about size alone.
  TBytes five = H("02 05 00 80 00 00 00");
  EXPECT_EQ(ErrorOf([&] { DerSmallInteger(five, First(five)); }), "DER INTEGER is too large");
  TBytes zero = H("02 01 00");
  EXPECT_EQ(DerSmallInteger(zero, First(zero)), 0);
}

TEST(DerReader, BitStrings)
{
  struct Case {
    const char* hex;
    const char* error;
    const char* implicitError;
    const char* bytes;
    int unused;
  };
  // The first content byte counts the unused low bits of the last byte and may be 0 to 7. F8 ends
  // in three zero bits, so a count of 3 fits; F9 has its lowest bit set inside that padding. With
  // no data bytes the count must be 0.
  const Case cases[] = {
      {"03 01 00", "", "", "", 0},
      {"03 01 01", "Invalid empty BIT STRING padding", "Invalid empty implicit BIT STRING", "", 0},
      {"03 02 03 F8", "", "", "F8", 3},
      {"03 02 03 F9", "Non-zero BIT STRING padding", "Non-zero implicit BIT STRING padding", "", 0},
      {"03 02 08 00", "Invalid BIT STRING padding", "Invalid implicit BIT STRING padding", "", 0},
      {"03 00", "Empty DER BIT STRING", "Empty implicit BIT STRING", "", 0},
  };
  for (const auto& c : cases) {
    TBytes b = H(c.hex);
    // -1 is outside the range 0 to 7, so a count that was left unset would be noticed.
    int unused = -1;
    TBytes bits;
    EXPECT_EQ(ErrorOf([&] { bits = DerBitString(b, First(b), unused); }), c.error) << c.hex;
    // The implicit form reads the same content under another tag.
    TBytes implicit = b;
    // 81 is the context-specific tag number 1, as used when an enclosing structure replaces the
    // BIT STRING tag. DerCheckImplicitBitString applies the same padding rules with messages of
    // its own, hence the second error column.
    implicit[0] = 0x81;
    EXPECT_EQ(ErrorOf([&] { DerCheckImplicitBitString(implicit, First(implicit)); }), c.implicitError) << c.hex;
    if (!*c.error) {
      EXPECT_EQ(BytesToHex(bits), c.bytes);
      EXPECT_EQ(unused, c.unused);
    }
  }
  TBytes notBits = H("04 01 00");
  int unused;
  EXPECT_EQ(ErrorOf([&] { DerBitString(notBits, First(notBits), unused); }), "Expected a BIT STRING");
}

TEST(DerReader, Strings)
{
  struct Case {
    const char* hex;
    const char* text;  // expected text, or the error when error is set
    bool error;
  };
  // The refused UTF-8 rows are an overlong NUL (C0 80), a surrogate (ED A0 80), a value past
  // U+10FFFF (F4 90 80 80) and a cut sequence (E2 82). Tag 14 is read as Latin-1, so E9 becomes C3
  // A9. BMPString takes two bytes a unit and UniversalString four, so three bytes fail in both. A
  // tag that is no string type gives # and the hex of the whole element, header included. The
  // literal of the 14 row is split because the A would otherwise join the hex escape.
  const Case cases[] = {
      {"0C 02 C3 A9", "\xC3\xA9", false},
      {"0C 03 61 00 62", nullptr, false},  // embedded NUL accepted, checked below
      {"0C 02 C0 80", "Invalid UTF-8 certificate string", true},
      {"0C 03 ED A0 80", "Invalid UTF-8 certificate string", true},
      {"0C 04 F4 90 80 80", "Invalid UTF-8 certificate string", true},
      {"0C 02 E2 82", "Invalid UTF-8 certificate string", true},
      {"12 03 31 20 32", "1 2", false},
      {"12 01 41", "Invalid NumericString", true},
      {"13 0E 41 7A 30 20 27 28 29 2B 2C 2D 2E 2F 3A 3D", "Az0 '()+,-./:=", false},
      {"13 01 3F", "?", false},
      {"13 01 2A", "Invalid PrintableString", true},
      {"13 01 40", "Invalid PrintableString", true},
      {"13 01 5F", "Invalid PrintableString", true},
      {"14 02 E9 41", "\xC3\xA9" "A", false},
      {"16 01 80", "Invalid ASCII certificate string", true},
      {"1A 02 7E 21", "~!", false},
      {"1E 04 00 41 00 E9", "A\xC3\xA9", false},
      {"1E 04 00 41 D8 00", "Invalid BMPString surrogate", true},
      {"1E 03 00 41 00", "Invalid BMPString length", true},
      {"1C 04 00 01 F6 00", "\xF0\x9F\x98\x80", false},
      {"1C 04 00 00 D8 00", "Invalid Unicode code point", true},
      {"1C 04 00 11 00 00", "Invalid Unicode code point", true},
      {"1C 03 00 00 41", "Invalid UniversalString length", true},
      {"04 02 AB CD", "#0402ABCD", false},
  };
  for (const auto& c : cases) {
    TBytes b = H(c.hex);
    std::string text;
    std::string error = ErrorOf([&] { text = DerStringToUtf8(b, First(b)); });
    if (c.error) {
      EXPECT_EQ(error, c.text) << c.hex;
    } else if (c.text) {
      EXPECT_EQ(error, "") << c.hex;
      EXPECT_EQ(text, c.text) << c.hex;
    } else {
      // The length is passed because construction from a plain literal would stop at the NUL and
      // leave just "a". This row has a null text for the same reason.
      EXPECT_EQ(text, std::string("a\0b", 3));
    }
  }
}

TEST(DerReader, BitLength)
{
  // Leading zero bits do not count, but bytes after the first set bit count in full: 01 00 is one
  // bit plus eight, so 9, and 00 FF is 8. An empty array and a lone zero byte both give 0.
  EXPECT_EQ(BytesBitLength({}), 0);
  EXPECT_EQ(BytesBitLength(H("00")), 0);
  EXPECT_EQ(BytesBitLength(H("00 FF")), 8);
  EXPECT_EQ(BytesBitLength(H("01 00")), 9);
  EXPECT_EQ(BytesBitLength(H("80 00")), 16);
}

// ---- Names ----

TBytes Attr(const std::string& oidHex, uint8_t tag, const std::string& value)
{
  // The value goes in byte for byte under the given tag, so a test can pair text with a string
  // type that does not permit it, such as a_b with PrintableString in Malformed.
  return Seq({Tlv(0x06, H(oidHex)), Tlv(tag, Str(value))});
}
// These are content bytes without tag and length, because Attr adds those. 55 is 85 = 2 * 40 + 5,
// so 55 04 03 reads 2.5.4.3.
const std::string kCN = "55 04 03", kO = "55 04 0A", kOU = "55 04 0B", kC = "55 04 06",
                  kE = "2A 86 48 86 F7 0D 01 09 01";

// Callers pass a temporary buffer that is gone when the statement ends and go on using the
// returned name, so the name must hold its own data and not point into der.
std::unique_ptr<TCorvaneX509Name> Name(const TBytes& der) { return ParseX509Name(der, First(der)); }

TEST(X509Name, TextKeepsEncodedOrderAndMultiValuedRdns)
{
  // The second set holds OU before CN, although DER sorts the members of a set by their bytes and
  // would put 55 04 03 ahead of 55 04 0B. The parser takes it and keeps the order found. In the
  // text a comma parts the sets and a plus joins the members of one set.
  auto n = Name(Seq({Tlv(0x31, Attr(kO, 0x13, "Org")),
                     Tlv(0x31, Cat({Attr(kOU, 0x0C, "Unit"), Attr(kCN, 0x0C, "Host")})),
                     Tlv(0x31, Attr("2A 03 04", 0x0C, "x"))}));
  EXPECT_EQ(n->GetText(), "O=Org, OU=Unit+CN=Host, 1.2.3.4=x");
  ASSERT_EQ(n->Attributes.size(), 4u);
  // Attributes is one flat list, and RdnIndex tells which set an entry came from, so entries 1 and
  // 2 share an index.
  EXPECT_EQ(n->Attributes[1].RdnIndex, 1);
  EXPECT_EQ(n->Attributes[2].RdnIndex, 1);
  EXPECT_EQ(n->Attributes[2].ShortName, "CN");
  // An identifier without a short name leaves this empty, and GetText falls back to the dotted
  // form 1.2.3.4.
  EXPECT_EQ(n->Attributes[3].ShortName, "");
  EXPECT_EQ(n->FindValue("2.5.4.3"), "Host");
  // A missing attribute gives an empty string, not an error.
  EXPECT_EQ(n->FindValue("2.5.4.7"), "");
  auto c = Name(Seq({Tlv(0x31, Attr(kC, 0x13, "US")), Tlv(0x31, Attr(kO, 0x13, "Example")),
                     Tlv(0x31, Attr(kCN, 0x13, "host"))}));
  EXPECT_EQ(c->GetText(), "C=US, O=Example, CN=host");
  EXPECT_TRUE(Name(Seq({}))->Attributes.empty());
}

TEST(X509Name, Escaping)
{
  // Position decides for two characters: # is escaped at the start of a value and a blank at the
  // start or the end, so "a#b c" passes unchanged. A lone blank is first and last at once and
  // still gets one backslash. The other special characters are escaped in the middle of a value
  // too.
  const std::pair<const char*, const char*> cases[] = {
      {"#tag", "\\#tag"}, {" lead", "\\ lead"}, {"trail ", "trail\\ "}, {"a,b", "a\\,b"},
      {" ", "\\ "},       {"a#b c", "a#b c"},   {"\"+;<=>\\", "\\\"\\+\\;\\<\\=\\>\\\\"},
      {"", ""},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(EscapeX509NameValue(in), out) << in;
}

TEST(X509Name, Malformed)
{
  // An attribute is one identifier and one value: the fourth row stops after the identifier and
  // the fifth adds a second value. The last row shows that the text is checked while the name is
  // parsed, not when it is displayed.
  const std::pair<TBytes, const char*> cases[] = {
      {Tlv(0x31, {}), "Expected an X.509 Name"},
      {Seq({Tlv(0x31, {})}), "Empty relative distinguished name"},
      {Seq({Tlv(0x30, {})}), "Unexpected DER tag 30; expected 31"},
      {Seq({Tlv(0x31, Seq({Tlv(0x06, H(kCN))}))}), "Missing X.509 name value"},
      {Seq({Tlv(0x31, Seq({Tlv(0x06, H(kCN)), Tlv(0x0C, Str("a")), Tlv(0x0C, Str("b"))}))}),
       "Trailing X.509 name data"},
      {Seq({Tlv(0x31, Seq({Tlv(0x04, H(kCN)), Tlv(0x0C, Str("a"))}))}), "Unexpected DER tag 04; expected 06"},
      {Seq({Tlv(0x31, Attr(kCN, 0x13, "a_b"))}), "Invalid PrintableString"},
  };
  for (const auto& [der, message] : cases)
    EXPECT_EQ(ErrorOf([&] { Name(der); }), message);

  // All 1025 attributes sit in one set, so the limit has to count attributes and not sets.
  TBytes many;
  for (int i = 0; i < 1025; ++i)
    many = Cat({many, Attr(kCN, 0x0C, "x")});
  EXPECT_EQ(ErrorOf([&] { Name(Seq({Tlv(0x31, many)})); }), "Too many X.509 name attributes");
}

TEST(X509Name, DisplayValueSkipsEmptyValues)
{
  // The choice follows a ranking and not just the encoded order: the e-mail address wins over the
  // country that stands before it. An empty CN is passed over, so O is used. A country alone is
  // still shown, and a name without attributes gives an empty string.
  EXPECT_EQ(Name(Seq({Tlv(0x31, Attr(kO, 0x0C, "Org")), Tlv(0x31, Attr(kCN, 0x0C, ""))}))->GetDisplayValue(), "Org");
  EXPECT_EQ(Name(Seq({Tlv(0x31, Attr(kOU, 0x0C, "Unit")), Tlv(0x31, Attr(kO, 0x0C, "Org"))}))->GetDisplayValue(),
            "Unit");
  EXPECT_EQ(Name(Seq({Tlv(0x31, Attr(kC, 0x13, "DE")), Tlv(0x31, Attr(kE, 0x16, "a@b"))}))->GetDisplayValue(),
            "a@b");
  EXPECT_EQ(Name(Seq({Tlv(0x31, Attr(kC, 0x13, "DE"))}))->GetDisplayValue(), "DE");
  EXPECT_EQ(Name(Seq({}))->GetDisplayValue(), "");
}

TEST(X509Name, Equality)
{
  // The lambda builds O=Org followed by the given CN. Its temporaries live until the whole
  // statement is done, so a pointer from get() stays valid during the comparison.
  auto n = [](const std::string& cn) { return Name(Seq({Tlv(0x31, Attr(kO, 0x0C, "Org")), Tlv(0x31, Attr(kCN, 0x0C, cn))})); };
  // White space at the ends and the case of ASCII letters are ignored. Inner blanks count one by
  // one, so two blanks differ from one.
  EXPECT_TRUE(n("Example ")->IsSameName(n("example").get()));
  EXPECT_TRUE(n("\t EXAMPLE")->IsSameName(n("example").get()));
  EXPECT_FALSE(n("Ex ample")->IsSameName(n("Example").get()));
  EXPECT_FALSE(n("Ex  ample")->IsSameName(n("Ex ample").get()));
  EXPECT_FALSE(n("\xC3\x89")->IsSameName(n("\xC3\xA9").get()));  // non-ASCII compared exactly
  EXPECT_FALSE(n("a")->IsSameName(nullptr));
  // The same two attributes in the other order are a different name, and so are the same two
  // joined in one set, because the split into sets is part of the comparison.
  auto swapped = Name(Seq({Tlv(0x31, Attr(kCN, 0x0C, "a")), Tlv(0x31, Attr(kO, 0x0C, "Org"))}));
  EXPECT_FALSE(swapped->IsSameName(n("a").get()));
  auto oneRdn = Name(Seq({Tlv(0x31, Cat({Attr(kO, 0x0C, "Org"), Attr(kCN, 0x0C, "a")}))}));
  EXPECT_FALSE(oneRdn->IsSameName(n("a").get()));
  // The string type does not matter, only the text.
  auto printable = Name(Seq({Tlv(0x31, Attr(kO, 0x13, "Org")), Tlv(0x31, Attr(kCN, 0x13, "a"))}));
  EXPECT_TRUE(printable->IsSameName(n("A").get()));
}

// ---- Times ----

TEST(X509Time, Table)
{
  struct Case {
    uint8_t tag;
    const char* text;
    const char* error;
    int y, mo, d, h, mi, s;
  };
  // Two-digit years from 50 on belong to the 1900s and lower ones to the 2000s, so 49 is 2049 and
  // 50 is 1950. Second 60 is taken at 23:59 as a leap second and rolls over: 2016-12-31 23:59:60
  // becomes 2017-01-01 00:00:00, while 23:58:60 is refused. UTCTime needs 13 characters and
  // GeneralizedTime 15, which rules out missing seconds, offsets and fractions. Rows with an error
  // leave the numbers at zero, and these are not compared.
  const Case cases[] = {
      {0x17, "491231235959Z", "", 2049, 12, 31, 23, 59, 59},
      {0x17, "500101000000Z", "", 1950, 1, 1, 0, 0, 0},
      {0x18, "20230615120000Z", "", 2023, 6, 15, 12, 0, 0},
      {0x17, "161231235960Z", "", 2017, 1, 1, 0, 0, 0},
      {0x17, "161231235860Z", "Invalid X.509 time value"},
      {0x17, "2306150000Z", "Invalid UTCTime length"},
      {0x17, "230615000000+0100", "Invalid UTCTime length"},
      {0x18, "20230615120000.5Z", "Invalid GeneralizedTime length"},
      {0x18, "20230230120000Z", "Invalid X.509 time value"},
      {0x18, "00000101000000Z", "Invalid X.509 time value"},
      {0x17, "230615240000Z", "Invalid X.509 time value"},
      {0x17, "230615006000Z", "Invalid X.509 time value"},
      {0x17, "230615000000A", "X.509 time is not UTC"},
      {0x17, "2x0615000000A", "Invalid X.509 time"},  // the year is read before the zone
      {0x17, "23061500000xZ", "Invalid X.509 time"},
      {0x18, "2023061512000 Z", "Invalid X.509 time"},
      {0x04, "230615000000Z", "Expected an X.509 time"},
  };
  for (const auto& c : cases) {
    TBytes der = Tlv(c.tag, Str(c.text));
    TDateTime t = 0;
    EXPECT_EQ(ErrorOf([&] { t = ReadX509Time(der, First(der)); }), c.error) << c.text;
    if (!*c.error) {
      EXPECT_EQ(t, EncodeDateTime(c.y, c.mo, c.d, c.h, c.mi, c.s, 0)) << c.text;
    }
  }
}

// ---- Algorithm identifiers ----

TEST(X509Algorithm, Identifiers)
{
  std::string oid;
  TBytes params;
  // Absent parameters and a NULL are kept apart: the first leave params empty, the second returns
  // the whole element 05 00 with its header.
  TBytes absent = Seq({Tlv(0x06, H("2B 65 70"))});
  ReadAlgorithmIdentifier(absent, First(absent), oid, params);
  EXPECT_EQ(oid, "1.3.101.112");
  EXPECT_TRUE(params.empty());
  TBytes null = Seq({Tlv(0x06, H("2A 86 48 86 F7 0D 01 01 0B")), H("05 00")});
  ReadAlgorithmIdentifier(null, First(null), oid, params);
  EXPECT_EQ(params, H("05 00"));
  TBytes trailing = Seq({Tlv(0x06, H("2B 65 70")), H("05 00"), H("05 00")});
  EXPECT_EQ(ErrorOf([&] { ReadAlgorithmIdentifier(trailing, First(trailing), oid, params); }),
            "Trailing AlgorithmIdentifier data");
  TBytes notSeq = Tlv(0x31, Tlv(0x06, H("2B 65 70")));
  EXPECT_EQ(ErrorOf([&] { ReadAlgorithmIdentifier(notSeq, First(notSeq), oid, params); }),
            "Expected an AlgorithmIdentifier");
  // The NULL stands beside the inner sequence and not in it, so it is the check on the wrapper
  // that refuses it: the wrapper may hold one algorithm and nothing more.
  TBytes explicitTwo = Tlv(0xA0, Cat({absent, H("05 00")}));
  EXPECT_EQ(ErrorOf([&] { ReadExplicitAlgorithm(explicitTwo, First(explicitTwo), oid, params); }),
            "Trailing explicit algorithm data");
}

TEST(X509Algorithm, Tables)
{
  TCorvaneX509KeyKind kind;
  EXPECT_EQ(KeyAlgorithmName("1.2.840.113549.1.1.10", kind), "RSA");
  EXPECT_EQ(kind, TCorvaneX509KeyKind::kkRsa);
  EXPECT_EQ(KeyAlgorithmName("1.3.101.113", kind), "Ed448");
  // An unknown identifier is returned as its own name, and kind is overwritten instead of keeping
  // the value from the call before.
  EXPECT_EQ(KeyAlgorithmName("1.2.3", kind), "1.2.3");
  EXPECT_EQ(kind, TCorvaneX509KeyKind::kkUnknown);
  EXPECT_EQ(SignatureAlgorithmName("1.2.840.113549.1.1.14"), "sha224WithRSAEncryption");
  EXPECT_EQ(SignatureAlgorithmName("2.16.840.1.101.3.4.3.2"), "dsaWithSHA256");
  EXPECT_EQ(SignatureAlgorithmName("1.9"), "1.9");
  int32_t bits;
  EXPECT_EQ(CurveFromOid("1.3.132.0.35", bits), 2);
  EXPECT_EQ(bits, 521);
  // bits still holds 521 from the call before, so the 0 shows that a miss overwrites it.
  EXPECT_EQ(CurveFromOid("1.3.132.0.10", bits), -1);  // secp256k1 is not one of ours
  EXPECT_EQ(bits, 0);

  TCorvaneX509SignatureFamily family;
  TCorvaneCryptoHashKind hash;
  bool pss;
  // The PSS identifier names no hash by itself. SHA-1 is reported because it is the default of the
  // PSS parameters; a hash named there is found by ParsePssParameters.
  EXPECT_TRUE(SignatureAlgorithmInfo("1.2.840.113549.1.1.10", family, hash, pss));
  EXPECT_EQ(family, TCorvaneX509SignatureFamily::sfRsa);
  EXPECT_EQ(hash, TCorvaneCryptoHashKind::hkSHA1);
  EXPECT_TRUE(pss);
  EXPECT_TRUE(SignatureAlgorithmInfo("1.2.840.10045.4.3.3", family, hash, pss));
  EXPECT_EQ(family, TCorvaneX509SignatureFamily::sfEcdsa);
  EXPECT_EQ(hash, TCorvaneCryptoHashKind::hkSHA384);
  // family enters the loop as sfEcdsa from the call above, so sfNone shows that a refusal resets
  // it.
  for (const char* named : {"1.2.840.113549.1.1.2", "1.2.840.113549.1.1.3", "1.2.840.10040.4.3", "1.3.101.113"}) {
    EXPECT_FALSE(SignatureAlgorithmInfo(named, family, hash, pss)) << named;
    EXPECT_EQ(family, TCorvaneX509SignatureFamily::sfNone);
  }
}

TBytes HashAlg(const char* oidHex) { return Seq({Tlv(0x06, H(oidHex)), H("05 00")}); }
const char* kSha1 = "2B 0E 03 02 1A";
const char* kSha256 = "60 86 48 01 65 03 04 02 01";
// The parameter of MGF1 is itself an algorithm identifier, so the hash sits one sequence deeper
// here than in the hash field.
TBytes Mgf1(const char* hashOid) { return Seq({Tlv(0x06, H("2A 86 48 86 F7 0D 01 01 08")), HashAlg(hashOid)}); }

TEST(X509Algorithm, PssParameters)
{
  using K = TCorvaneCryptoHashKind;
  struct Case {
    TBytes params;
    const char* error;
    bool result;
    K hash;
    int32_t salt;
  };
  // A raised error means malformed parameters, a false result means well-formed ones that are not
  // supported. Absent fields take the defaults SHA-1, MGF1 with SHA-1, salt length 20 and trailer
  // 1, so an empty buffer and an empty sequence give the same answer. The mask hash must equal the
  // message hash, which is why naming SHA-256 alone yields false. Fields have to come in ascending
  // tag order: A0 after A2 is reported as unknown.
  const Case cases[] = {
      {{}, "", true, K::hkSHA1, 20},
      {Seq({}), "", true, K::hkSHA1, 20},
      {Seq({Tlv(0xA2, H("02 01 20"))}), "", true, K::hkSHA1, 32},
      {Seq({Tlv(0xA0, HashAlg(kSha256)), Tlv(0xA1, Mgf1(kSha256)), Tlv(0xA2, H("02 01 20"))}), "", true, K::hkSHA256, 32},
      {Seq({Tlv(0xA0, HashAlg(kSha256)), Tlv(0xA1, Mgf1(kSha1)), Tlv(0xA2, H("02 01 20"))}), "", false},
      {Seq({Tlv(0xA0, HashAlg(kSha256))}), "", false},  // MGF1 keeps its SHA-1 default
      {Seq({Tlv(0xA1, Seq({Tlv(0x06, H("2A 03")), HashAlg(kSha1)}))}), "", false},
      {Seq({Tlv(0xA3, H("02 01 02"))}), "", false},
      {Seq({Tlv(0xA0, HashAlg("2A 03")), Tlv(0xA1, Mgf1("2A 03"))}), "", false},
      {Cat({Seq({}), H("05 00")}), "Trailing RSASSA-PSS parameters"},
      {Seq({Tlv(0xA4, H("02 01 01"))}), "Unknown RSASSA-PSS parameter"},
      {Seq({Tlv(0xA2, H("02 01 20")), Tlv(0xA0, HashAlg(kSha256))}), "Unknown RSASSA-PSS parameter"},
      {Seq({Tlv(0xA2, H("02 01 20 05 00"))}), "Trailing PSS salt-length data"},
      {Seq({Tlv(0xA3, H("02 01 01 05 00"))}), "Trailing PSS trailer data"},
      {Seq({Tlv(0xA1, Seq({Tlv(0x06, H("2A 86 48 86 F7 0D 01 01 08")), HashAlg(kSha1), H("05 00")}))}),
       "Trailing AlgorithmIdentifier data"},
      {H("05 00"), "Unexpected DER tag 05; expected 30"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    // No row expects MD5 or -5, so an output left unset is noticed.
    K hash = K::hkMD5;
    int32_t salt = -5;
    bool result = false;
    EXPECT_EQ(ErrorOf([&] { result = ParsePssParameters(c.params, hash, salt); }), c.error) << i;
    if (*c.error)
      continue;
    EXPECT_EQ(result, c.result) << i;
    // With a false result hash and salt are not compared, so nothing here fixes their values in
    // that case.
    if (c.result) {
      EXPECT_EQ(hash, c.hash) << i;
      EXPECT_EQ(salt, c.salt) << i;
    }
  }
}

TEST(X509Algorithm, RsaAndDsaKeys)
{
  // The top bit of C5 is set, so a positive modulus needs the 00 in front. Parsing drops it, which
  // leaves 256 bytes and 256 * 8 = 2048 bits.
  TBytes modulus(257, 0xC5);
  modulus[0] = 0x00;
  TBytes key = Seq({Tlv(0x02, modulus), H("02 03 01 00 01")});
  TBytes n, e;
  int32_t bits;
  ParseRsaPublicKey(key, n, e, bits);
  EXPECT_EQ(bits, 2048);
  EXPECT_EQ(n.size(), 256u);
  EXPECT_EQ(e, H("01 00 01"));
  // Extra data is refused in two places with different messages: a byte after the key sequence
  // here, and a third integer inside the sequence below.
  EXPECT_EQ(ErrorOf([&] { ParseRsaPublicKey(Cat({key, H("00")}), n, e, bits); }), "Trailing RSA public-key data");
  EXPECT_EQ(ErrorOf([&] { ParseRsaPublicKey(Seq({Tlv(0x02, modulus), H("02 01 03 02 01 03")}), n, e, bits); }),
            "Trailing RSA public-key fields");
  EXPECT_EQ(ErrorOf([&] { ParseRsaPublicKey(Seq({Tlv(0x02, modulus), H("02 01 00")}), n, e, bits); }),
            "Zero DER INTEGER is not allowed");

  // Empty parameters count as a size of 0 and raise nothing.
  EXPECT_EQ(DsaKeyBits({}), 0);
  // After the sign byte come 128 bytes whose first one has its top bit set, so the size is 128 * 8
  // = 1024 bits.
  TBytes p(129, 0x80);
  p[0] = 0;
  EXPECT_EQ(DsaKeyBits(Seq({Tlv(0x02, p), H("02 01 05 02 01 02")})), 1024);
  EXPECT_EQ(ErrorOf([&] { DsaKeyBits(Cat({Seq({Tlv(0x02, p)}), H("05 00")})); }), "Trailing DSA parameters");
}

// ---- Extensions and general names ----

TEST(X509Extensions, SubjectAltNames)
{
  EXPECT_TRUE(ParseSubjectAltNames(H("30 00")).empty());
  EXPECT_EQ(ErrorOf([&] { ParseSubjectAltNames(H("30 00 00")); }), "Trailing subjectAltName data");
  using K = TCorvaneX509GeneralNameKind;
  struct Case {
    TBytes der;
    const char* error;
    K kind;
    const char* oid;
    const char* value;
  };
  // An IP address must have 4 or 16 bytes, so an address followed by its mask is refused. IPv6
  // groups lose their leading zeros, 0D B8 becoming db8, but runs of zero groups are spelled out
  // and not shortened to ::. An otherName gives its identifier, a colon and the hex of the element
  // inside the inner wrapper. X.400 and EDI names give the hex of their content. Tag 83 is refused
  // although A3 is known, because the constructed bit is part of the match.
  const Case cases[] = {
      {Tlv(0x82, Str("a.test")), "", K::gnDnsName, "", "a.test"},
      {Tlv(0x81, Str("x@a.test")), "", K::gnRfc822Name, "", "x@a.test"},
      {Tlv(0x86, Str("http://a/")), "", K::gnUri, "", "http://a/"},
      {Tlv(0x82, H("61 C3")), "Non-ASCII general name"},
      {Tlv(0x87, H("C0 00 02 07")), "", K::gnIpAddress, "", "192.0.2.7"},
      {Tlv(0x87, H("20 01 0D B8 00 00 00 00 00 00 00 00 00 00 00 01")), "", K::gnIpAddress, "", "2001:db8:0:0:0:0:0:1"},
      {Tlv(0x87, H("FE 80 0A BC 00 00 00 00 00 00 00 00 F0 0F 00 10")), "", K::gnIpAddress, "", "fe80:abc:0:0:0:0:f00f:10"},
      {Tlv(0x87, H("C0 00 02")), "Invalid IP address alternative name"},
      {Tlv(0x87, H("C0 00 02 07 FF FF FF 00")), "Invalid IP address alternative name"},
      {Tlv(0x88, H("2A 03 04")), "", K::gnRegisteredId, "1.2.3.4", "1.2.3.4"},
      {Tlv(0xA0, Cat({Tlv(0x06, H("2A 03 04")), Tlv(0xA0, Tlv(0x0C, Str("a")))})), "", K::gnOtherName, "1.2.3.4",
       "1.2.3.4:0C0161"},
      {Tlv(0xA0, Cat({Tlv(0x06, H("2A 03 04")), Tlv(0x0C, Str("a"))})), "Invalid otherName value"},
      {Tlv(0xA0, Cat({Tlv(0x06, H("2A 03 04")), Tlv(0xA0, {}), H("05 00")})), "Trailing otherName data"},
      {Tlv(0xA0, Tlv(0x06, H("2A 03 04"))), "Truncated DER element"},
      {Tlv(0xA3, H("30 00")), "", K::gnX400Address, "", "3000"},
      {Tlv(0xA5, H("30 02 81 00")), "", K::gnEdiPartyName, "", "30028100"},
      {Tlv(0xA4, Seq({Tlv(0x31, Attr(kCN, 0x0C, "Dir"))})), "", K::gnDirectoryName, "", "CN=Dir"},
      {Tlv(0xA4, Cat({Seq({}), H("05 00")})), "Trailing directoryName data"},
      {Tlv(0x83, {}), "Unsupported GeneralName tag 83"},
      {Tlv(0x30, {}), "Unsupported GeneralName tag 30"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    TCorvaneX509GeneralNames names;
    EXPECT_EQ(ErrorOf([&] { names = ParseSubjectAltNames(Tlv(0x30, c.der)); }), c.error) << i;
    if (*c.error)
      continue;
    // names[0] is read next, so a wrong count has to stop the test here.
    ASSERT_EQ(names.size(), 1u) << i;
    EXPECT_EQ(names[0].Kind, c.kind) << i;
    EXPECT_EQ(names[0].Oid, c.oid) << i;
    EXPECT_EQ(names[0].Value, c.value) << i;
  }
  TBytes many;
  for (int i = 0; i < 4097; ++i)
    many = Cat({many, Tlv(0x82, Str("a"))});
  EXPECT_EQ(ErrorOf([&] { ParseSubjectAltNames(Tlv(0x30, many)); }), "Too many alternative names");
}

TEST(X509Extensions, BasicConstraints)
{
  struct Case {
    const char* hex;
    bool ok, ca;
    // -1 stands for an absent path length, which keeps it apart from a limit of 0.
    int32_t pathLen;
  };
  // A BOOLEAN with a value other than FF, such as 01, still counts as true, and a path length is
  // accepted without the CA flag. 02 01 80 is negative and 00 80 00 00 00 is one above the int32_t
  // maximum, so both are refused.
  const Case cases[] = {
      {"30 00", true, false, -1},
      {"30 03 01 01 FF", true, true, -1},
      {"30 03 01 01 01", true, true, -1},
      {"30 06 01 01 FF 02 01 00", true, true, 0},
      {"30 07 01 01 FF 02 02 01 00", true, true, 256},
      {"30 03 02 01 05", true, false, 5},
      {"30 04 01 02 FF FF", false, false, -1},
      {"30 06 01 01 FF 02 01 80", false, false, -1},
      {"30 09 01 01 FF 02 04 7F FF FF FF", true, true, 2147483647},
      {"30 0A 01 01 FF 02 05 00 80 00 00 00", false, false, -1},
      {"30 05 01 01 FF 05 00", false, false, -1},
      {"30 06 01 01 FF 02 01", false, false, -1},
      {"30 00 00", false, false, -1},
      {"", false, false, -1},
  };
  for (const auto& c : cases) {
    // Both start with values that a refusal must replace. The row ending in 05 00 has already
    // passed a true flag when it fails, and ca must still come back false.
    bool ca = true;
    int32_t pathLen = 99;
    EXPECT_EQ(ParseBasicConstraints(H(c.hex), ca, pathLen), c.ok) << c.hex;
    EXPECT_EQ(ca, c.ca) << c.hex;
    EXPECT_EQ(pathLen, c.pathLen) << c.hex;
  }
}

TEST(X509Extensions, KeyUsage)
{
  struct Case {
    const char* hex;
    bool ok;
    uint16_t bits;
  };
  // Bit 0 of the BIT STRING is the top bit of its first byte and becomes the lowest bit of the
  // result: A0 is 1010 0000, so bits 0 and 2 are set and give 0x05. In 80 80 the second byte holds
  // bit 8, which gives 0x101. A string without data bytes is accepted as no usage when its padding
  // count is 0.
  const Case cases[] = {
      {"03 02 05 A0", true, 0x05},
      {"03 03 07 80 80", true, 0x101},
      {"03 02 01 06", true, 0x60},
      {"03 03 00 FF FF", true, 0x1FF},  // bits beyond decipherOnly are not kept
      {"03 02 00 07", true, 0xE0},      // padding bits are not examined
      {"03 01 00", true, 0},
      {"03 01 03", false, 0},
      {"03 02 08 80", false, 0},
      {"03 02 05 A0 00", false, 0},
      {"04 02 05 A0", false, 0},
  };
  for (const auto& c : cases) {
    uint16_t bits = 0xFFFF;
    EXPECT_EQ(ParseKeyUsage(H(c.hex), bits), c.ok) << c.hex;
    EXPECT_EQ(bits, c.bits) << c.hex;
  }
}

TEST(X509Extensions, KeyIdentifiers)
{
  // The flag selects the form: false expects an octet string, true a sequence whose element tagged
  // 80 holds the identifier. Trailing bytes, a wrong tag, a missing identifier and a cut one all
  // give an empty string and raise nothing.
  EXPECT_EQ(ParseKeyIdentifier(H("04 03 AB CD 0F"), false), "abcd0f");
  EXPECT_EQ(ParseKeyIdentifier(H("04 03 AB CD 0F 00"), false), "");
  EXPECT_EQ(ParseKeyIdentifier(H("30 03 AB CD 0F"), false), "");
  EXPECT_EQ(ParseKeyIdentifier(H("30 05 80 03 AB CD 0F"), true), "abcd0f");
  EXPECT_EQ(ParseKeyIdentifier(H("30 04 A1 02 30 00"), true), "");
  EXPECT_EQ(ParseKeyIdentifier(H("30 00"), true), "");
  EXPECT_EQ(ParseKeyIdentifier(H("30 05 80 04 AB"), true), "");
}

TEST(X509Extensions, CaIssuers)
{
  auto entry = [](const char* oidHex, const TBytes& location) { return Seq({Tlv(0x06, H(oidHex)), location}); };
  const char* caIssuers = "2B 06 01 05 05 07 30 02";
  const char* ocsp = "2B 06 01 05 05 07 30 01";
  TBytes list;
  for (int i = 0; i < 20; ++i)
    list = Cat({list, entry(caIssuers, Tlv(0x86, Str("http://ca/" + std::to_string(i))))});
  auto urls = ParseCaIssuers(Tlv(0x30, list));
  // Twenty usable entries go in and the first sixteen come out in order; the rest are dropped
  // without an error.
  ASSERT_EQ(urls.size(), 16u);
  EXPECT_EQ(urls[15], "http://ca/15");

  TBytes mixed = Tlv(0x30, Cat({entry(ocsp, Tlv(0x86, Str("http://ocsp/"))),
                                entry(caIssuers, Tlv(0x82, Str("dns.test"))),
                                entry(caIssuers, Cat({Tlv(0x86, Str("http://a/")), H("05 00")})),
                                entry(caIssuers, Tlv(0x86, H("68 C3"))),
                                entry(caIssuers, Tlv(0x86, Str("http://b/")))}));
  EXPECT_EQ(ParseCaIssuers(mixed), (std::vector<std::string>{"http://a/"}));
  // A stray byte after the list discards the whole result, unlike a broken entry inside it.
  EXPECT_TRUE(ParseCaIssuers(Cat({Tlv(0x30, list), H("00")})).empty());
  // A broken entry ends the scan but keeps what came before it.
  TBytes broken = Tlv(0x30, Cat({entry(caIssuers, Tlv(0x86, Str("http://a/"))), H("30 01 06")}));
  EXPECT_EQ(ParseCaIssuers(broken), (std::vector<std::string>{"http://a/"}));
}

}  // namespace
