/*
 * Checks the ASN.1 code from both ends: how schema text becomes a tree of lexems, and how DER
 * bytes are matched against a built-in schema and read back. The schema tests look at names, tags
 * and lexem classes in the compiled tree; the decoding tests load bytes into a compiler object,
 * look elements up by name and read typed values from them. Helpers turn results and errors into
 * strings, so that a table row can state either outcome. The last tests decode whole certificates,
 * from a fixed one and from the system's bundle, and run decoders in parallel over the shared
 * schema templates.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <atomic>
#include <thread>
#include <sstream>

#include "Corvane.Crypto.Asn1.h"
#include "Corvane.Crypto.Functions.h"
#include "Corvane.Crypto.Support.h"
#include "CryptoTestText.h"

namespace {

using DT = TCorvaneCryptoASN1DataType;
using D = TCorvaneCryptoASN1Description;
using Code = TCorvaneCryptoErrorCode;

// Compiles schema text straight into a new root, bypassing the built-in templates and their cache.
// The caller must keep the returned root alive while it uses elements, since they are owned by it
// and point back to it through Parent. Returning the pointer does not move the root, so those
// links stay valid.
std::unique_ptr<TCorvaneCryptoRootLexemInfo> Compile(std::string_view text)
{
  auto root = std::make_unique<TCorvaneCryptoRootLexemInfo>();
  CompileElements(text, 0, text.size(), *root);
  return root;
}

// Casting to a reference makes a wrong lexem class throw std::bad_cast, which fails the test at
// once instead of reading Children through the wrong type.
TCorvaneCryptoComplexLexemInfo& ComplexOf(TCorvaneCryptoLexemInfo& e)
{
  return dynamic_cast<TCorvaneCryptoComplexLexemInfo&>(e);
}

// "true", "false" or "raise:<code>" for loading the bytes against the schema.
std::string LoadOutcome(D description, std::string_view hex)
{
  // A fresh compiler for each call keeps one row's tree from influencing the next. Only the
  // library's own exception becomes a string; any other type escapes and fails the test.
  TCorvaneCryptoASN1Compiler compiler;
  try {
    return compiler.Load(description, Hex(hex)) ? "true" : "false";
  } catch (const ECorvaneCryptoError& e) {
    return "raise:" + std::to_string(int(e.Code));
  }
}

// Builds the same text as the catch branch of LoadOutcome. The two formats must change together,
// or every row that expects an error stops matching.
std::string Raise(Code code) { return "raise:" + std::to_string(int(code)); }

// Returns the message as an owned string, because the pointer from what() does not outlive the
// exception. If nothing is thrown, the fixed text makes the comparison fail with a readable
// reason.
std::string MessageOfError(const std::function<void()>& f)
{
  try {
    f();
  } catch (const ECorvaneCryptoError& e) {
    return e.what();
  }
  return "(no error)";
}

}  // namespace

TEST(Asn1Schema, CompilesEcSignatureShape)
{
  auto root = Compile(R"(SEQ {"R" INT, "S" INT})");
  // The size checks are assertions because the lines after them index into Children; going on
  // after a wrong count would read past the end.
  ASSERT_EQ(root->Children.size(), 1u);
  auto& seq = ComplexOf(*root->Children[0]);
  EXPECT_EQ(seq.Data.DataType, DT::dtSequence);
  // SEQUENCE is universal type 16 (0x10) with the constructed bit 0x20 set, which gives 0x30.
  EXPECT_EQ(seq.Tag, 0x30);
  ASSERT_EQ(seq.Children.size(), 2u);
  EXPECT_EQ(seq.Children[0]->Name, "R");
  EXPECT_EQ(seq.Children[1]->Name, "S");
  for (const auto& c : seq.Children) {
    EXPECT_EQ(c->Data.DataType, DT::dtInteger);
    EXPECT_EQ(c->Tag, 0x02);
    EXPECT_EQ(c->LexemClass(), TCorvaneCryptoLexemClass::lcPlain);
    EXPECT_TRUE(c->HasFlag(Asn1Flags::Absent));
    EXPECT_EQ(c->Parent, &seq);
  }
}

TEST(Asn1Schema, TagRules)
{
  // A context tag is 0x80 plus its number, plus 0x20 when constructed. [1] IMPLICIT BIT replaces
  // the tag of a primitive, so it gives 0x81. [0] INT is an explicit wrapper, always constructed,
  // so it gives 0xA0. [2] IMPLICIT SEQ keeps the constructed bit of the sequence and gives 0xA2.
  // The lexem class follows the inner type, not the wrapper: [0] INT is still plain and [3] SEQ[]
  // still an array.
  struct Case {
    const char* text;
    uint8_t tag;
    TCorvaneCryptoLexemClass cls;
  } cases[] = {
      {"[1] IMPLICIT BIT", 0x81, TCorvaneCryptoLexemClass::lcComplex},
      {"[0] INT", 0xA0, TCorvaneCryptoLexemClass::lcPlain},
      {"[3] SEQ[] {INT}", 0xA3, TCorvaneCryptoLexemClass::lcArray},
      {"[2] IMPLICIT SEQ {INT}", 0xA2, TCorvaneCryptoLexemClass::lcComplex},
      {"ANY", 0xFF, TCorvaneCryptoLexemClass::lcComplex},
      {"OID", 0x06, TCorvaneCryptoLexemClass::lcOid},
      {"OPTIONAL GENTIME", 0x18, TCorvaneCryptoLexemClass::lcPlain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto root = Compile(c.text);
    ASSERT_EQ(root->Children.size(), 1u);
    EXPECT_EQ(root->Children[0]->Tag, c.tag);
    EXPECT_EQ(root->Children[0]->LexemClass(), c.cls);
  }
}

TEST(Asn1Schema, SimpleChoiceAndFixedOid)
{
  auto root = Compile(R"("T" CHOICE {UTCTIME, GENTIME}, "N" NULL, "O" OID(1.2.3))");
  ASSERT_EQ(root->Children.size(), 3u);
  const auto& t = *root->Children[0];
  EXPECT_EQ(t.LexemClass(), TCorvaneCryptoLexemClass::lcPlain);
  EXPECT_EQ(t.Data.DataType, DT::dtSimpleChoice);
  EXPECT_EQ(t.Name, "T");
  EXPECT_EQ(t.Tag, 0x3F);
  // The permitted types are a bit mask with one bit per data type, shifted by the enum's ordinal.
  // A type whose ordinal reached 32 would not fit the unsigned 1 used here.
  EXPECT_EQ(t.AllowedTypes, (1u << int(DT::dtUTCTime)) | (1u << int(DT::dtGeneralizedTime)));
  EXPECT_EQ(t.Parent, root.get());
  EXPECT_FALSE(root->Children[1]->HasFlag(Asn1Flags::Absent));  // NULL is always known
  EXPECT_EQ(dynamic_cast<TCorvaneCryptoOidLexemInfo&>(*root->Children[2]).ExpectedOid, "1.2.3");
  EXPECT_FALSE(root->HasFlag(Asn1Flags::Absent));
  // A choice that holds a SEQ stays a full choice.
  auto complex = Compile(R"(CHOICE {NULL, SEQ {INT}})");
  EXPECT_EQ(complex->Children[0]->Data.DataType, DT::dtChoice);
}

TEST(Asn1Schema, SyntaxErrors)
{
  // The texts cover IMPLICIT without a tag, a SEQ without a body, a lower-case keyword, an unknown
  // word, a bracket that holds no number, a surplus brace, and brackets, braces, quotes or
  // parentheses left open. IMPLICIT is also refused before ANY and CHOICE, which have no single
  // tag of their own that could be replaced.
  for (const char* text : {"IMPLICIT INT", "SEQ", "int", "INT [x]", "SEQ {INT", "SEQ {INT}}", "[0] IMPLICIT ANY",
                           "[0] IMPLICIT CHOICE {INT}", "\"Name INT", "[1 INT", "FOO", "OID(1.2"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(CodeOf([&] { Compile(text); }), Code::seInvalidDataFormat);
  }
}

TEST(Asn1Schema, BuiltInSchemasCompileOnce)
{
  for (int i = 0; i < CorvaneCryptoASN1DescriptionCount; ++i) {
    const auto d = static_cast<D>(i);
    // The address shows that both calls return the same object, and the counter shows that it was
    // built once. The count must be 1 even when other tests in this process have already decoded
    // with the same schema.
    const TCorvaneCryptoRootLexemInfo* first = &Asn1SchemaTemplate(d);
    EXPECT_EQ(&Asn1SchemaTemplate(d), first);
    EXPECT_EQ(Asn1CompileCount(d), 1);
    EXPECT_FALSE(first->Children.empty());
  }
  // The validity times of the certificate are simple choices; its extensions an array.
  const auto& cert = Asn1SchemaTemplate(D::asn1_CERTIFICATE_DESC);
  // The cast is only for the name lookups. The template is shared with every later decoder in the
  // process, so nothing here may modify it.
  auto* root = const_cast<TCorvaneCryptoRootLexemInfo*>(&cert);
  EXPECT_EQ(root->FindByName("NotAfter")->Data.DataType, DT::dtSimpleChoice);
  EXPECT_EQ(root->FindByName("Extensions")->LexemClass(), TCorvaneCryptoLexemClass::lcArray);
  EXPECT_EQ(root->FindByName("Extensions")->Tag, 0xA3);
  EXPECT_EQ(root->FindByName("IssuerUniqueID")->Tag, 0x81);
}

TEST(Asn1Decode, StructureAndEncodingRules)
{
  // The rows keep two kinds of refusal apart. Bytes that are readable but do not fit the schema
  // give "false"; malformed tag or length octets raise. Content goes either way: a non-minimal
  // INTEGER gives "false", month 13 in a UTC time raises. In the first row, 30 06 announces six
  // bytes, filled by two INTEGERs of three bytes each. In the array rows twelve bytes make two
  // pairs of INTEGERs, while nine leave the second pair half done.
  struct Case {
    D desc;
    const char* hex;
    std::string outcome;
  } cases[] = {
      {D::asn1_EC_SIGN_DESC, "30 06 02 01 01 02 01 02", "true"},
      {D::asn1_EC_SIGN_DESC, "30 06 02 01 01 02 01 02 00", "false"},           // trailing byte
      {D::asn1_EC_SIGN_DESC, "30 06 02 01 00 02 01 80", "true"},               // minimal negative
      {D::asn1_EC_SIGN_DESC, "30 07 02 02 00 7F 02 01 02", "false"},           // redundant 00
      {D::asn1_EC_SIGN_DESC, "30 07 02 02 FF 80 02 01 02", "false"},           // redundant FF
      {D::asn1_EC_SIGN_DESC, "30 81 06 02 01 01 02 01 02", Raise(Code::seInvalidDataFormat)},  // long form < 128
      {D::asn1_EC_SIGN_DESC, "30 80 02 01 01 02 01 02 00 00", Raise(Code::seInvalidDataFormat)},  // indefinite
      {D::asn1_EC_SIGN_DESC, "30 06 02 01 01 02 02 02", "false"},              // length past the parent
      {D::asn1_EC_SIGN_DESC, "30 05 02 01 01 02 00", "false"},                 // empty INTEGER
      {D::asn1_EC_SIGN_DESC, "30 03 02 01 01", "false"},                       // S missing
      {D::asn1_EC_SIGN_DESC, "31 06 02 01 01 02 01 02", "false"},              // SET for SEQ
      {D::asn1_EC_SIGN_DESC, "30 07 1F 80 01 02 01 02 00", Raise(Code::seInvalidDataFormat)},  // 0x80 after high tag
      {D::asn1_EC_SIGN_DESC, "30 06 1F 05 01 02 01 02", Raise(Code::seInvalidDataFormat)},     // high form for < 31
      {D::asn1_EC_SIGN_DESC, "30 89 01 00 00 00 00 00 00 00 00", Raise(Code::seInvalidDataFormat)},  // 9 length octets
      {D::asn1_EC_SIGN_DESC, "30 82 00 06 02 01 01 02 01 02", Raise(Code::seInvalidDataFormat)},  // leading zero
      {D::asn1_EC_SIGN_DESC, "", "false"},
      {D::asn1_RSASSA_PSS_PARAMS_DESC, "30 05 A2 03 02 01 14", "true"},
      {D::asn1_RSASSA_PSS_PARAMS_DESC, "30 00", "true"},
      {D::asn1_RSASSA_PSS_PARAMS_DESC, "30 06 A2 04 02 01 14 00", "false"},  // wrapper not filled exactly
      {D::asn1_ENUMERATED_DESC, "30 03 0A 01 05", "true"},
      {D::asn1_UTC_TIME_DESC, "30 0F 17 0D 35 30 30 31 30 31 30 30 30 30 30 30 5A", "true"},
      {D::asn1_UTC_TIME_DESC, "30 0F 17 0D 35 30 31 33 30 31 30 30 30 30 30 30 5A", Raise(Code::seInvalidDataFormat)},
      {D::asn1_UTC_TIME_DESC, "30 0F 17 0D 35 30 30 31 30 31 30 30 30 30 30 30 2B", Raise(Code::seInvalidDataFormat)},
      {D::asn1_UTC_TIME_DESC, "30 0D 17 0B 35 30 30 31 30 31 30 30 30 30 5A", Raise(Code::seCannotConvert)},
      {D::asn1_STRING_DESC, "30 04 13 02 41 42", "true"},
      {D::asn1_STRING_DESC, "30 04 13 02 41 2A", "false"},   // '*' is not printable
      {D::asn1_STRING_DESC, "30 04 0C 02 C3 28", "false"},   // broken UTF-8
      {D::asn1_STRING_DESC, "30 04 0C 02 C3 A9", "true"},
      {D::asn1_STRING_DESC, "30 04 1E 02 D8 00", "false"},   // BMP surrogate
      {D::asn1_STRING_DESC, "30 04 12 02 31 41", "false"},   // numeric string with a letter
      {D::asn1_STRING_DESC, "30 04 1A 02 41 7F", "false"},   // visible string with DEL
      {D::asn1_STRING_DESC, "30 04 16 02 41 80", "false"},   // IA5 above 7F
      {D::asn1_STRING_DESC, "30 04 1C 02 41 42", "false"},   // universal string is not offered
      {D::asn1_STRING_DESC, "30 04 07 02 41 42", Raise(Code::seInvalidDataFormat)},  // no type has tag 07
      {D::asn1_UNIVERSAL_STRING_DESC, "30 06 1C 04 00 01 F6 00", "true"},
      {D::asn1_UNIVERSAL_STRING_DESC, "30 06 1C 04 00 00 D8 00", Raise(Code::seInvalidDataFormat)},
      {D::asn1_UNIVERSAL_STRING_DESC, "30 05 1C 03 00 00 41", Raise(Code::seInvalidDataFormat)},
      {D::asn1_COMPLEX_CHOICE_DESC, "30 02 05 00", "true"},
      {D::asn1_COMPLEX_CHOICE_DESC, "30 02 30 00", "true"},
      {D::asn1_COMPLEX_CHOICE_DESC, "30 05 30 03 02 01 07", "true"},
      {D::asn1_COMPLEX_CHOICE_DESC, "30 03 01 01 FF", "true"},   // ANY takes the BOOLEAN
      {D::asn1_COMPLEX_CHOICE_DESC, "30 03 05 01 00", "false"},  // NULL with content
      {D::asn1_WRAPPED_CHOICE_DESC, "30 05 A0 03 02 01 07", "true"},
      {D::asn1_WRAPPED_CHOICE_DESC, "30 05 A1 03 02 01 07", "false"},
      {D::asn1_WRAPPED_CHOICE_DESC, "30 06 A0 04 02 01 07 00", "false"},
      {D::asn1_PREDEFINED_ARRAY_DESC, "30 0C 02 01 01 02 01 02 02 01 03 02 01 04", "true"},
      {D::asn1_PREDEFINED_ARRAY_DESC, "30 09 02 01 01 02 01 02 02 01 03", "false"},  // half an occurrence
      {D::asn1_PREDEFINED_ARRAY_DESC, "30 00", "true"},
  };
  for (const Case& c : cases) {
    // The trace adds the row's bytes to a failure message, which would otherwise point at the same
    // line for every row.
    SCOPED_TRACE(c.hex);
    EXPECT_EQ(LoadOutcome(c.desc, c.hex), c.outcome);
  }
}

TEST(Asn1Decode, ValueRules)
{
  // A BOOLEAN may only hold 00 or FF. The first content byte of a BIT STRING counts the unused low
  // bits of the last byte, and those must be zero: with 03, F8 (11111000) passes and F9 (11111001)
  // does not. A count above 7 is refused, and so is a non-zero count with no data after it, while
  // 00 alone is a valid empty string. An OBJECT IDENTIFIER must not be empty.
  struct Case {
    const char* hex;  // content of a BOOLEAN or BIT STRING inside schema 9's ANY
    bool ok;
  } cases[] = {
      {"30 03 01 01 FF", true},  {"30 03 01 01 00", true},  {"30 03 01 01 01", false},
      {"30 04 03 02 03 F8", true}, {"30 04 03 02 03 F9", false}, {"30 03 03 01 01", false},
      {"30 03 03 01 00", true},  {"30 04 03 02 08 00", false},
      {"30 05 06 03 2A 86 48", true}, {"30 02 06 00", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    EXPECT_EQ(LoadOutcome(D::asn1_COMPLEX_CHOICE_DESC, c.hex), c.ok ? "true" : "false");
  }
  // The last byte, 80, has its continuation bit set but nothing follows. Unlike the refusals in
  // the table, this one raises.
  EXPECT_EQ(LoadOutcome(D::asn1_COMPLEX_CHOICE_DESC, "30 04 06 02 2A 80"), Raise(Code::seInvalidDataFormat));
}

TEST(Asn1Decode, ReadsValuesByName)
{
  TCorvaneCryptoASN1Compiler c;
  ASSERT_TRUE(c.Load(D::asn1_EC_SIGN_DESC, Hex("30 06 02 01 01 02 01 02")));
  EXPECT_EQ(c.FindElement("R")->ReadInteger(), TBytes{0x01});
  EXPECT_EQ(c.FindElement("S")->ReadInteger(), TBytes{0x02});
  // Source holds the content alone, without the tag and length bytes.
  EXPECT_EQ(c.FindElement("S")->Data.Source, TBytes{0x02});
  // Asking for the wrong type is a conversion error, not a format error: the encoding itself is
  // valid.
  EXPECT_EQ(CodeOf([&] { c.FindElement("R")->ReadOid(); }), Code::seCannotConvert);
  try {
    c.FindElement("T");
    ADD_FAILURE();
  } catch (const ECorvaneCryptoError& e) {
    EXPECT_EQ(e.Code, Code::seElementNotFound);
    EXPECT_STREQ(e.what(), "ASN.1 element 'T' was not found");
  }
  // The first INTEGER is 128, which needs the leading 00 to stay positive; the second, a bare 80,
  // is -128. Loading accepts both, and the negative one is refused only when it is read through
  // ReadInteger.
  ASSERT_TRUE(c.Load(D::asn1_EC_SIGN_DESC, Hex("30 07 02 02 00 80 02 01 80")));
  EXPECT_EQ(c.FindElement("R")->ReadInteger(), TBytes{0x80});  // sign byte removed
  EXPECT_EQ(CodeOf([&] { c.FindElement("S")->ReadInteger(); }), Code::seInvalidDataFormat);  // negative

  // Only the salt length is encoded. The omitted elements are still found by name, but carry the
  // Absent flag, and reading one gives empty bytes instead of an error.
  ASSERT_TRUE(c.Load(D::asn1_RSASSA_PSS_PARAMS_DESC, Hex("30 05 A2 03 02 01 14")));
  EXPECT_TRUE(c.FindElement("PssHashAlgorithm")->HasFlag(Asn1Flags::Absent));
  EXPECT_TRUE(c.FindElement("PssMaskGenAlgorithm")->HasFlag(Asn1Flags::Absent));
  EXPECT_TRUE(c.FindElement("PssHashOid")->ReadBytes().empty());
  auto* salt = c.FindElement("PssSaltLength");
  EXPECT_EQ(salt->ReadInteger(), TBytes{0x14});
  // The two header bytes A2 03 of the wrapper and 02 01 of the INTEGER are counted together.
  EXPECT_EQ(salt->Data.HeaderLength, 4);  // wrapper and inner header
  // The text of a number is its bytes in hex: 0x14 reads as "14", not as the decimal 20.
  EXPECT_EQ(salt->ReadText(), "14");

  ASSERT_TRUE(c.Load(D::asn1_UTC_TIME_DESC, Hex("30 0F 17 0D 35 30 30 31 30 31 30 30 30 30 30 30 5A")));
  // Two-digit years from 50 up belong to the 1900s and those below to the 2000s, so 50 gives 1950
  // here and 49 gives 2049 below. The static reader returns UTC, while ReadDateTime on the element
  // also converts to local time.
  EXPECT_EQ(TCorvaneCryptoASN1Reader::ReadUtcDateTime(nullptr, c.FindElement("Value")->Data), EncodeDate(1950, 1, 1));
  EXPECT_EQ(c.FindElement("Value")->ReadDateTime(), UniversalToLocal(EncodeDate(1950, 1, 1)));
  ASSERT_TRUE(c.Load(D::asn1_UTC_TIME_DESC, Hex("30 0F 17 0D 34 39 31 32 33 31 32 33 35 39 35 39 5A")));
  EXPECT_EQ(TCorvaneCryptoASN1Reader::ReadUtcDateTime(nullptr, c.FindElement("Value")->Data),
            EncodeDateTime(2049, 12, 31, 23, 59, 59, 0));

  ASSERT_TRUE(c.Load(D::asn1_UNIVERSAL_STRING_DESC, Hex("30 0A 1C 08 00 00 00 41 00 01 F6 00")));
  // U+1F600 lies above FFFF, so its four bytes become a surrogate pair and the result has three
  // UTF-16 units for two characters.
  EXPECT_EQ(c.FindElement("Value")->ReadUnicodeString(), u"A\U0001F600");
  ASSERT_TRUE(c.Load(D::asn1_STRING_DESC, Hex("30 06 1E 04 00 E9 00 41")));
  // The literal is split because a hex escape takes as many hex digits as follow; written in one
  // piece, the letter A would be read as part of \xA9.
  EXPECT_EQ(c.FindElement("Value")->ReadText(), "\xC3\xA9" "A");
  EXPECT_EQ(c.FindElement("Value")->Data.DataType, DT::dtBMPString);
  ASSERT_TRUE(c.Load(D::asn1_ENUMERATED_DESC, Hex("30 03 0A 01 05")));
  EXPECT_EQ(c.FindElement("Value")->ReadText(), "05");
  EXPECT_EQ(CodeOf([&] { c.FindElement("Value")->ReadInteger(); }), Code::seCannotConvert);

  // The static readers also work on data filled in by hand, with no tree or schema. Length has to
  // be set along with Source each time.
  TCorvaneCryptoLexemData oid;
  oid.DataType = DT::dtObjectIdentifier;
  oid.Source = Hex("2A 86 48");
  oid.Length = 3;
  // 2A is 42, or 40 * 1 + 2, which gives "1.2". In 86 48 the top bit of the first byte means that
  // more follows, so the value is 6 * 128 + 72 = 840.
  EXPECT_EQ(TCorvaneCryptoASN1Reader::ReadOid(nullptr, oid), "1.2.840");
  oid.Source = Hex("2A 80");
  oid.Length = 2;
  EXPECT_EQ(CodeOf([&] { TCorvaneCryptoASN1Reader::ReadOid(nullptr, oid); }), Code::seInvalidDataFormat);
  // After 2A come ten groups of seven bits: a 2 followed by nine zero groups, which is 2 * 2^63 =
  // 2^64, one more than 64 bits can hold.
  oid.Source = Hex("2A 82 80 80 80 80 80 80 80 80 00");  // more than 64 bits
  oid.Length = 11;
  EXPECT_EQ(CodeOf([&] { TCorvaneCryptoASN1Reader::ReadOid(nullptr, oid); }), Code::seInvalidDataFormat);

  // Ranges outside the content, and a stored length no platform can hold.
  TCorvaneCryptoLexemData bytes;
  bytes.Source = Hex("01 02 03");
  bytes.Length = 3;
  EXPECT_EQ(TCorvaneCryptoASN1Reader::ReadSource(nullptr, bytes, 1, 2), Hex("02 03"));
  // The arguments are an offset and a count: 2 + 2 runs past the three bytes, while 1 + 2 above
  // ends exactly at the end.
  EXPECT_EQ(CodeOf([&] { TCorvaneCryptoASN1Reader::ReadSource(nullptr, bytes, 2, 2); }), Code::seInvalidDataFormat);
  EXPECT_EQ(CodeOf([&] { TCorvaneCryptoASN1Reader::ReadSource(nullptr, bytes, -1, 1); }), Code::seInvalidDataFormat);
  // Even an empty range at offset 0 is refused when the stored length is negative, and the message
  // speaks of the size, not of the range.
  bytes.Length = -1;
  EXPECT_EQ(MessageOfError([&] { TCorvaneCryptoASN1Reader::ReadSource(nullptr, bytes, 0, 0); }),
            "ASN.1 value is too large for this platform");
}

TEST(Asn1Decode, ChoicesAndArrays)
{
  TCorvaneCryptoASN1Compiler c;
  ASSERT_TRUE(c.Load(D::asn1_COMPLEX_CHOICE_DESC, Hex("30 03 02 01 07")));
  // Looking up a choice by its own name gives the alternative that matched, so the element found
  // carries a different name from the one asked for.
  auto* value = c.FindElement("Value");
  EXPECT_EQ(value->Name, "IntegerValue");
  EXPECT_EQ(value->ReadInteger(), TBytes{0x07});
  // Only the chosen alternative of a choice takes part in the name search.
  EXPECT_EQ(CodeOf([&] { c.FindElement("NullValue"); }), Code::seElementNotFound);

  ASSERT_TRUE(c.Load(D::asn1_COMPLEX_CHOICE_DESC, Hex("30 04 80 02 AB CD")));
  value = c.FindElement("Value");
  EXPECT_EQ(value->Name, "OpaqueValue");
  EXPECT_EQ(value->Data.HeaderLength, 0);  // a context-class element is covered whole
  EXPECT_EQ(value->ReadBytes(), Hex("80 02 AB CD"));

  ASSERT_TRUE(c.Load(D::asn1_WRAPPED_CHOICE_DESC, Hex("30 05 A0 03 02 01 07")));
  EXPECT_EQ(c.FindElement("Value")->ReadInteger(), TBytes{0x07});

  ASSERT_TRUE(c.Load(D::asn1_PREDEFINED_ARRAY_DESC, Hex("30 0C 02 01 01 02 01 02 02 01 03 02 01 04")));
  auto* items = c.FindElement("Items");
  ASSERT_EQ(items->GetCount(), 2);
  EXPECT_EQ(ComplexOf(*items->GetItem(1)).Children[1]->ReadInteger(), TBytes{0x04});
  EXPECT_EQ(c.FindElement("First")->ReadInteger(), TBytes{0x01});  // the first occurrence wins
  // The valid indexes are 0 and 1, and the list itself reports one beyond them. Once the array has
  // been emptied, the same call raises the library's own error instead, as checked below.
  EXPECT_THROW(items->GetItem(2), EListError);

  // SetCount grows and shrinks the occurrences of a sequence array.
  EXPECT_EQ(items->SetCount(3), 3);
  EXPECT_EQ(items->SetCount(1), 1);
  EXPECT_EQ(items->SetCount(0), 0);
  EXPECT_EQ(CodeOf([&] { items->GetItem(0); }), Code::seInvalidInputArgs);
  // "First" can still be found although the array now has no occurrences. It is no array itself,
  // so it refuses a count.
  EXPECT_EQ(CodeOf([&] { c.FindElement("First")->SetCount(1); }), Code::seCannotConvert);

  // Selecting a choice alternative by name.
  EXPECT_FALSE(c.Load(D::asn1_COMPLEX_CHOICE_DESC, TBytes{}));
  // Parsing without a stream succeeds and leaves a tree with no data, whereas loading empty bytes
  // is a failed decode. Selecting an alternative by hand starts from such a tree.
  ASSERT_TRUE(c.Parse(D::asn1_COMPLEX_CHOICE_DESC, nullptr));
  // FindByName on the root gives the choice itself here, which SelectChoice needs. After the
  // selection, FindElement with the same name gives the chosen alternative.
  auto* choice = c.Root->FindByName("Value");
  EXPECT_EQ(choice->SelectChoice("IntegerValue"), 2);
  EXPECT_FALSE(choice->HasFlag(Asn1Flags::Absent));
  EXPECT_EQ(c.FindElement("Value")->Name, "IntegerValue");
  EXPECT_EQ(CodeOf([&] { choice->SelectChoice("Nothing"); }), Code::seInvalidInputArgs);
  EXPECT_EQ(CodeOf([&] { ComplexOf(*choice).Children[0]->SelectChoice("x"); }), Code::seInvalidInputArgs);
}

TEST(Asn1Decode, ForeignStreamFromItsPosition)
{
  TCorvaneCryptoMemoryStream s(Hex("FF FF 30 06 02 01 01 02 01 02"));
  // Decoding starts at the current position, so the two FF bytes, which are no valid element, must
  // be skipped.
  s.Position = 2;
  TCorvaneCryptoASN1Compiler c;
  ASSERT_TRUE(c.Parse(D::asn1_EC_SIGN_DESC, &s));
  EXPECT_EQ(c.FindElement("S")->ReadInteger(), TBytes{0x02});
  // The stream holds ten bytes, so position 11 is beyond even its end.
  s.Position = 11;
  try {
    c.Parse(D::asn1_EC_SIGN_DESC, &s);
    ADD_FAILURE();
  } catch (const ECorvaneCryptoError& e) {
    EXPECT_STREQ(e.what(), "ASN.1 input stream position is out of bounds");
  }
  // An element of a tree that is not under a root cannot read.
  TCorvaneCryptoLexemInfo loose;
  EXPECT_EQ(CodeOf([&] { loose.ReadBytes(); }), Code::seInvalidInputArgs);
}

TEST(Asn1Certificate, DecodesFieldsByName)
{
  const TBytes der = HexToBytes(CertificateHex);
  TCorvaneCryptoASN1Compiler c;
  ASSERT_TRUE(c.Load(D::asn1_CERTIFICATE_DESC, der));
  // Version numbers in certificates count from zero, so 2 stands for version 3.
  EXPECT_EQ(c.FindElement("Version")->ReadInteger(), TBytes{0x02});
  EXPECT_EQ(BytesToHex(c.FindElement("SerialNumber")->ReadInteger()), "0123456789ABCDEF");
  EXPECT_EQ(c.FindElement("TbsSignatureAlgorithm")->ReadOid(), "1.2.840.10045.4.3.2");
  EXPECT_EQ(c.FindElement("OuterSignatureAlgorithm")->ReadOid(), "1.2.840.10045.4.3.2");
  auto* issuer = c.FindElement("Issuer");
  ASSERT_EQ(issuer->GetCount(), 3);
  EXPECT_EQ(c.FindElement("AttrType")->ReadOid(), "2.5.4.6");  // the issuer's first attribute
  EXPECT_EQ(c.FindElement("AttrValue")->ReadText(), "DE");
  // Each item of the issuer holds a set of attributes as its first child. Searching from that set
  // finds its own AttrType, while a search from the root stops at the first one in the document.
  auto& lastRdn = ComplexOf(*issuer->GetItem(2));
  auto* lastAttrs = lastRdn.Children[0].get();
  ASSERT_EQ(lastAttrs->GetCount(), 1);
  EXPECT_EQ(lastAttrs->FindByName("AttrType")->ReadOid(), "2.5.4.3");
  EXPECT_EQ(c.FindElement("Subject")->GetCount(), 3);
  EXPECT_EQ(c.FindElement("PublicKeyAlgorithm")->ReadOid(), "1.2.840.10045.2.1");
  EXPECT_EQ(c.FindElement("PublicKeyParameters")->ReadOid(), "1.2.840.10045.3.1.7");
  const TBytes key = c.FindElement("SubjectPublicKey")->ReadBytes();
  // An uncompressed P-256 point is the marker 04 followed by two coordinates of 32 bytes, 65 in
  // all. That key[0] is 04 also shows that ReadBytes leaves out the BIT STRING's count of unused
  // bits.
  ASSERT_EQ(key.size(), 65u);
  EXPECT_EQ(key[0], 0x04);
  EXPECT_EQ(c.FindElement("Extensions")->GetCount(), 4);
  EXPECT_EQ(c.FindElement("ExtnID")->ReadOid(), "2.5.29.14");
  EXPECT_TRUE(c.FindElement("IssuerUniqueID")->HasFlag(Asn1Flags::Absent));
  auto* notBefore = c.FindElement("NotBefore");
  // In the schema this element is a simple choice between two time types; after decoding, its data
  // type is the one actually found.
  EXPECT_EQ(notBefore->Data.DataType, DT::dtUTCTime);
  EXPECT_GT(TCorvaneCryptoASN1Reader::ReadUtcDateTime(nullptr, notBefore->Data), EncodeDate(2020, 1, 1));
  // An ECDSA signature is a DER sequence of two INTEGERs whose lengths vary with their leading
  // bytes, so only a lower bound is checked.
  EXPECT_GT(c.FindElement("SignatureValue")->ReadBytes().size(), 60u);

  TBytes longer = der;
  longer.push_back(0);
  EXPECT_FALSE(c.Load(D::asn1_CERTIFICATE_DESC, longer));
  TBytes shorter(der.begin(), der.end() - 1);
  EXPECT_FALSE(c.Load(D::asn1_CERTIFICATE_DESC, shorter));
}

namespace {
// Collects six bits per character and emits a byte whenever at least eight are waiting. For
// "TWFu", T (19) and W (22) make 19 * 64 + 22 = 1238; shifted right by the four spare bits that is
// 77, the byte "M". Bits left over at the end are dropped, which suits padded input: "TQ==" gives
// just "M". Old bits stay in the accumulator, but the cast to a byte cuts them off.
TBytes Base64Decode(const std::string& text)
{
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  TBytes out;
  uint32_t acc = 0;
  int bits = 0;
  for (char ch : text) {
    const size_t v = alphabet.find(ch);
    // Padding signs, spaces and line ends are skipped, as is any other character outside the
    // alphabet, so bad input yields wrong bytes instead of an error.
    if (v == std::string::npos)
      continue;
    acc = (acc << 6) | uint32_t(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(uint8_t(acc >> bits));
    }
  }
  return out;
}
}  // namespace

TEST(Asn1Certificate, SystemBundleDecodes)
{
  const char* bundle = "/etc/ssl/certs/ca-certificates.crt";
  std::ifstream in(bundle);
  if (!in)
    GTEST_SKIP() << bundle << " absent";
  std::string line, body;
  bool inside = false;
  int count = 0, rsaKeys = 0;
  TCorvaneCryptoASN1Compiler c;
  while (std::getline(in, line)) {
    // Searching backwards from position 0 can only match at the start of the line, so this is a
    // prefix test. Text between certificates, such as names or comments, is ignored because inside
    // is false there.
    if (line.rfind("-----BEGIN CERTIFICATE-----", 0) == 0) {
      inside = true;
      body.clear();
    } else if (line.rfind("-----END CERTIFICATE-----", 0) == 0) {
      inside = false;
      ++count;
      const TBytes der = Base64Decode(body);
      bool ok = false;
      // Catching inside the loop lets the remaining certificates be tested after one fails. The
      // number in the message is the certificate's place in the bundle, counted from 1.
      try {
        ok = c.Load(D::asn1_CERTIFICATE_DESC, der);
        if (ok)
          ok = !c.FindElement("SubjectPublicKey")->ReadBytes().empty() && c.FindElement("Subject")->GetCount() > 0;
        // The TLS peer-key road for RSA keys: the key bits decode as a PKCS#1 public key.
        if (ok && c.FindElement("PublicKeyAlgorithm")->ReadOid() == "1.2.840.113549.1.1.1") {
          // The key needs a compiler of its own, because its input is still being read out of the
          // certificate held by c.
          TCorvaneCryptoASN1Compiler key;
          // The fields are read only if the load succeeded. ReadInteger removes the sign byte, so
          // a 2048-bit modulus counts exactly 256 bytes, the smallest size accepted.
          ok = key.Load(D::asn1_RSA_PUBLIC_KEY_PKCS1_DESC, c.FindElement("SubjectPublicKey")->ReadBytes()) &&
               key.FindElement("PubMod")->ReadInteger().size() >= 256 && !key.FindElement("PubExp")->ReadInteger().empty();
          ++rsaKeys;
        }
      } catch (const ECorvaneCryptoError& e) {
        ADD_FAILURE() << "certificate " << count << ": " << e.what();
      }
      EXPECT_TRUE(ok) << "certificate " << count;
    } else if (inside) {
      body += line;
    }
  }
  // These lower bounds keep the test from passing on an empty or misread bundle, where the loop
  // would check nothing.
  EXPECT_GT(count, 50);
  EXPECT_GT(rsaKeys, 20);
}

// Several threads decode documents of the same kinds at once: the cached schemas are shared
// read-only and each decoder works on its own copy.
TEST(Asn1Certificate, ConcurrentDecoders)
{
  const TBytes der = HexToBytes(CertificateHex);
  std::vector<std::thread> threads;
  // The threads only count their successes, and the main thread checks the total. An exception
  // that escaped a thread would end the whole program, not just fail this test.
  std::atomic<int> good{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        TCorvaneCryptoASN1Compiler c, s;
        if (c.Load(D::asn1_CERTIFICATE_DESC, der) && c.FindElement("Issuer")->GetCount() == 3 &&
            s.Load(D::asn1_EC_SIGN_DESC, Hex("30 06 02 01 01 02 01 02")) &&
            s.FindElement("S")->ReadInteger() == TBytes{2})
          ++good;
      }
    });
  // The threads use der and good by reference, so they must be joined before these go out of
  // scope; destroying a thread that is still joinable would also terminate the program.
  for (auto& th : threads)
    th.join();
  // Four threads with ten rounds each make 40. When this test runs alone, the threads race to be
  // the first to need the certificate schema, and it must still be compiled only once.
  EXPECT_EQ(good.load(), 40);
  EXPECT_EQ(Asn1CompileCount(D::asn1_CERTIFICATE_DESC), 1);
}
