/*
 * Compiles short schema texts into trees of elements and decodes DER data against them, so that
 * values can be looked up by name. A schema is compiled once, cached under a lock and cloned for
 * each parse. The walker then matches the clone's elements to the input and notes where each value
 * lies, and LoadValues copies the leaf bytes into the elements. The typed readers turn those bytes
 * into integers, texts or dates on request. The compiler object owns both stream and tree, and the
 * tree must go before the stream it points to.
 */
#include "Corvane.Crypto.Asn1.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>

#include "Base.Unicode.h"
#include "Corvane.Crypto.Functions.h"
#include "Corvane.Crypto.Support.h"

using DT = TCorvaneCryptoASN1DataType;
using Code = TCorvaneCryptoErrorCode;

// A row's index is cast to the data type, so the order of the rows must match the enum. The
// keyword and tag searches both take the first matching row. The value 0x3F in the first four rows
// is a placeholder for types without a tag of their own; its class bits are zero, so IsUniversal
// accepts it.
const TASN1ClassInfo ASN1ClassInfo[CorvaneCryptoASN1DataTypeCount] = {
    {0x3F, "ANY"},          {0x3F, "ARRAY"},        {0x3F, "CHOICE"},       {0x3F, "CHOICE"},
    {0x01, "BOOL"},         {0x02, "INT"},          {0x03, "BIT"},          {0x04, "OCTSTR"},
    {0x05, "NULL"},         {0x06, "OID"},          {0x0A, "ENUM"},         {0x0C, "UTF8STR"},
    {0x12, "NUMERICSTR"},   {0x13, "PRINTABLESTR"}, {0x14, "TELETEXSTR"},   {0x15, "VIDEOTEXSTR"},
    {0x16, "IA5STR"},       {0x19, "GRAPHICSTR"},   {0x1A, "VISIBLESTR"},   {0x1B, "GENERALSTR"},
    {0x1C, "UNIVERSALSTR"}, {0x1E, "BMPSTR"},       {0x17, "UTCTIME"},      {0x18, "GENTIME"},
    {0x30, "SEQ"},          {0x31, "SET"},
};

// An element is written as an optional quoted name, OPTIONAL, a tag number in brackets, IMPLICIT,
// the type keyword, [] for a repeated element and a body in braces, in that order. The
// description's enum value is the index, so both orders must agree. The quoted names are what
// FindByName looks up.
const std::string_view ASN1SchemaTexts[CorvaneCryptoASN1DescriptionCount] = {
    R"~(SEQ {"TBSCertificate" SEQ {"Version" OPTIONAL [0] INT,"SerialNumber" INT,"Signature" SEQ {"TbsSignatureAlgorithm" OID, "TbsSignatureParameters" OPTIONAL ANY},"Issuer" SEQ[] {"Attrs" SET[] {"Attr" SEQ {"AttrType" OID, "AttrValue" ANY}}},"Validity" SEQ {"NotBefore" CHOICE {UTCTIME, GENTIME}, "NotAfter" CHOICE {UTCTIME, GENTIME}},"Subject" SEQ[] {"Attrs" SET[] {"Attr" SEQ {"AttrType" OID, "AttrValue" ANY}}},"SubjectPublicKeyInfo" SEQ {"Algorithm" SEQ {"PublicKeyAlgorithm" OID, "PublicKeyParameters" OPTIONAL ANY}, "SubjectPublicKey" BIT},"IssuerUniqueID" OPTIONAL [1] IMPLICIT BIT,"SubjectUniqueID" OPTIONAL [2] IMPLICIT BIT,"Extensions" OPTIONAL [3] SEQ[] {SEQ {"ExtnID" OID, "Critical" OPTIONAL BOOL, "ExtnValue" OCTSTR}}},"SignatureAlgorithm" SEQ {"OuterSignatureAlgorithm" OID, "OuterSignatureParameters" OPTIONAL ANY},"SignatureValue" BIT})~",  // asn1_CERTIFICATE_DESC
    R"~(SEQ {"R" INT, "S" INT})~",  // asn1_EC_SIGN_DESC
    R"~(SEQ {"PubMod" INT, "PubExp" INT})~",  // asn1_RSA_PUBLIC_KEY_PKCS1_DESC
    R"~(SEQ {"Version" INT, "PubMod" INT, "PubExp" INT, "D" INT, "P" INT, "Q" INT, "DP" INT, "DQ" INT, "U" INT})~",  // asn1_RSA_PRIVATE_KEY_PKCS1_DESC
    R"~(SEQ {"PssHashAlgorithm" OPTIONAL [0] SEQ {"PssHashOid" OID, "PssHashParameters" OPTIONAL ANY},"PssMaskGenAlgorithm" OPTIONAL [1] SEQ {"PssMaskGenOid" OID, "PssMaskGenParameters" OPTIONAL SEQ {"PssMaskHashOid" OID, "PssMaskHashParameters" OPTIONAL ANY}},"PssSaltLength" OPTIONAL [2] INT,"PssTrailerField" OPTIONAL [3] INT})~",  // asn1_RSASSA_PSS_PARAMS_DESC
    R"~(SEQ {"Value" ENUM})~",  // asn1_ENUMERATED_DESC
    R"~(SEQ {"Value" UNIVERSALSTR})~",  // asn1_UNIVERSAL_STRING_DESC
    R"~(SEQ {"Value" UTCTIME})~",  // asn1_UTC_TIME_DESC
    R"~(SEQ {"Value" CHOICE {UTF8STR, NUMERICSTR, PRINTABLESTR, TELETEXSTR, VIDEOTEXSTR, IA5STR, GRAPHICSTR, VISIBLESTR, GENERALSTR, BMPSTR}})~",  // asn1_STRING_DESC
    R"~(SEQ {"Value" CHOICE {"NullValue" NULL, "EmptyValue" SEQ {"OptionalNumber" OPTIONAL INT}, "IntegerValue" INT, "OpaqueValue" ANY}})~",  // asn1_COMPLEX_CHOICE_DESC
    R"~("Items" SEQ[] {"First" INT, "Second" INT})~",  // asn1_PREDEFINED_ARRAY_DESC
    R"~(SEQ {"Value" [0] CHOICE {"IntegerValue" INT, "OpaqueValue" ANY}})~",  // asn1_WRAPPED_CHOICE_DESC

};

namespace {

[[noreturn]] void RaiseFormat() { throw ECorvaneCryptoError(Code::seInvalidDataFormat); }
[[noreturn]] void RaiseConvert() { throw ECorvaneCryptoError(Code::seCannotConvert); }
[[noreturn]] void RaiseArgs() { throw ECorvaneCryptoError(Code::seInvalidInputArgs); }
[[noreturn]] void RaiseRange() { throw ECorvaneCryptoError("ASN.1 data size exceeds the supported range"); }

// Offsets and lengths come from the input, so a sum that leaves 64 bits raises an error instead of
// wrapping to a position that might pass a later bounds check.
int64_t CheckedAdd(int64_t a, int64_t b)
{
  int64_t r;
  if (__builtin_add_overflow(a, b, &r))
    RaiseRange();
  return r;
}

// The top two bits hold the tag class: 0x30 is universal, while 0xA0 and 0x81 are
// context-specific.
bool IsUniversal(uint8_t tag) { return (tag & 0xC0) == 0; }

// A tag that no row knows raises an error, so during decoding it ends the parse with an exception
// rather than with a false result.
DT TagToDataType(uint8_t tag)
{
  for (int i = 0; i < CorvaneCryptoASN1DataTypeCount; ++i)
    if (ASN1ClassInfo[i].Tag == tag)
      return static_cast<DT>(i);
  RaiseFormat();
}

bool IsChoice(const TCorvaneCryptoLexemInfo* e)
{
  return e->Data.DataType == DT::dtChoice || e->Data.DataType == DT::dtSimpleChoice;
}

TCorvaneCryptoComplexLexemInfo* AsComplex(TCorvaneCryptoLexemInfo* e)
{
  return dynamic_cast<TCorvaneCryptoComplexLexemInfo*>(e);
}

// Decodes base-128 numbers, seven bits per byte, where a set top bit means that more follows. The
// bytes 2A 86 48 give 42, split into "1.2", then 6 * 128 + 72 = 840, so the text is "1.2.840".
// Empty content gives an empty text.
std::string OidText(const TBytes& content)
{
  std::string text;
  size_t pos = 0;
  bool first = true;
  while (pos < content.size()) {
    // A number starting with 0x80 has a leading zero group, which is not its shortest form.
    if (content[pos] == 0x80)
      RaiseFormat();
    uint64_t v = 0;
    while (true) {
      if (pos >= content.size())
        RaiseFormat();
      const uint8_t b = content[pos++];
      // With any of the top seven bits set, the next shift by seven would push bits out of the 64.
      if (v >> 57)
        RaiseFormat();
      v = (v << 7) | (b & 0x7F);
      if (!(b & 0x80))
        break;
    }
    if (first) {
      // The first number packs two components as 40 * a + b. Only a = 2 lets b exceed 39, so 120
      // reads as 2.40 and not as 3.0.
      const uint64_t a = v < 40 ? 0 : v < 80 ? 1 : 2;
      text = std::to_string(a) + "." + std::to_string(v - 40 * a);
      first = false;
    } else {
      text += "." + std::to_string(v);
    }
  }
  return text;
}

// The caller must already have checked that these positions exist and hold decimal digits.
int Digits(const TBytes& c, size_t at, size_t count)
{
  int v = 0;
  for (size_t i = 0; i < count; ++i)
    v = v * 10 + (c[at + i] - '0');
  return v;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Plain routines

void SecureClearBytes(TBytes& bytes) { CryptoWipeBytes(bytes); }

void SecureClearStream(TCorvaneCryptoMemoryStream& stream)
{
  CryptoWipeMemory(stream.Memory.data(), stream.Memory.size());
}

TCorvaneCryptoMemoryStream::~TCorvaneCryptoMemoryStream() { CryptoWipeBytes(Memory); }

bool IsValidUtf8(const TBytes& bytes)
{
  return ::IsValidUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Two bytes, high byte first, make one character. Surrogates are refused because this string type
// has no pairs: D8 3D fails whatever follows it.
bool IsValidBmp(const TBytes& bytes)
{
  if (bytes.size() % 2 != 0)
    return false;
  for (size_t i = 0; i < bytes.size(); i += 2) {
    const unsigned unit = unsigned(bytes[i]) << 8 | bytes[i + 1];
    if (unit >= 0xD800 && unit <= 0xDFFF)
      return false;
  }
  return true;
}

// Checks the bytes against the character set of the string type. Types without a rule here, such
// as the teletex and graphic strings, are accepted as they are, and an empty value passes for the
// types listed.
bool IsValidStringContent(TCorvaneCryptoASN1DataType kind, const TBytes& bytes)
{
  auto all = [&](auto pred) { return std::all_of(bytes.begin(), bytes.end(), pred); };
  switch (kind) {
    case DT::dtUTF8String:
      return IsValidUtf8(bytes);
    case DT::dtNumericString:
      return all([](uint8_t b) { return (b >= '0' && b <= '9') || b == ' '; });
    case DT::dtPrintableString:
      return all([](uint8_t b) {
        return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
               std::string_view(" '()+,-./:=?").find(char(b)) != std::string_view::npos;
      });
    case DT::dtIA5String:
      return all([](uint8_t b) { return b < 0x80; });
    case DT::dtVisibleString:
      return all([](uint8_t b) { return b >= 0x20 && b <= 0x7E; });
    case DT::dtBMPString:
      return IsValidBmp(bytes);
    default:
      return true;
  }
}

// ---------------------------------------------------------------------------------------------
// Elements

TCorvaneCryptoLexemInfo::TCorvaneCryptoLexemInfo() = default;

TCorvaneCryptoLexemInfo::~TCorvaneCryptoLexemInfo() { SecureClearBytes(Data.Source); }

// A class that is not listed gets the plain element, which has neither children nor items.
std::unique_ptr<TCorvaneCryptoLexemInfo> TCorvaneCryptoLexemInfo::CreateOfClass(TCorvaneCryptoLexemClass cls)
{
  switch (cls) {
    case TCorvaneCryptoLexemClass::lcOid:
      return std::make_unique<TCorvaneCryptoOidLexemInfo>();
    case TCorvaneCryptoLexemClass::lcComplex:
      return std::make_unique<TCorvaneCryptoComplexLexemInfo>();
    case TCorvaneCryptoLexemClass::lcArray:
      return std::make_unique<TCorvaneCryptoArrayLexemInfo>();
    case TCorvaneCryptoLexemClass::lcRoot:
      return std::make_unique<TCorvaneCryptoRootLexemInfo>();
    default:
      return std::make_unique<TCorvaneCryptoLexemInfo>();
  }
}

TCorvaneCryptoLexemInfo* TCorvaneCryptoLexemInfo::GetItem(int) const { RaiseArgs(); }

int TCorvaneCryptoLexemInfo::SetCount(int) { RaiseConvert(); }

// The old value is wiped first, because the assignment after it may release that buffer. Parent
// and children are not copied; Clone and its callers have to set those.
void TCorvaneCryptoLexemInfo::AssignTo(TCorvaneCryptoLexemInfo& dest) const
{
  SecureClearBytes(dest.Data.Source);
  dest.Data = Data;
  dest.Name = Name;
  dest.Flags = Flags;
  dest.AllowedTypes = AllowedTypes;
  dest.Tag = Tag;
}

// The copy's Parent is the element it was cloned from. That suits array occurrences, which thereby
// reach the root through their array; other callers must set Parent themselves. Passing a class
// makes a copy of another kind, as DecodeArray does to get a complex element from an array.
std::unique_ptr<TCorvaneCryptoLexemInfo> TCorvaneCryptoLexemInfo::Clone(const TCorvaneCryptoLexemClass* cls) const
{
  auto copy = CreateOfClass(cls ? *cls : LexemClass());
  AssignTo(*copy);
  copy->Parent = const_cast<TCorvaneCryptoLexemInfo*>(this);
  return copy;
}

TCorvaneCryptoLexemInfo* TCorvaneCryptoLexemInfo::FindByName(std::string_view name)
{
  throw CryptoErrorFmtCode("ASN.1 element '%s' was not found", {name}, Code::seElementNotFound);
}

int TCorvaneCryptoLexemInfo::SelectChoice(std::string_view) { RaiseArgs(); }

// The ancestors are marked too, since a walk from the root such as LoadValues stops at an absent
// element and would not reach this one.
void TCorvaneCryptoLexemInfo::MarkPresent()
{
  for (TCorvaneCryptoLexemInfo* e = this; e; e = e->Parent)
    e->SetFlag(Asn1Flags::Absent, false);
}

// The stream is stored in the root alone, so the parent chain must be intact; an element whose
// topmost ancestor is not a root raises an error.
const TCorvaneCryptoMemoryStream* TCorvaneCryptoLexemInfo::RootStream() const
{
  const TCorvaneCryptoLexemInfo* e = this;
  while (e->Parent)
    e = e->Parent;
  if (e->LexemClass() != TCorvaneCryptoLexemClass::lcRoot)
    RaiseArgs();
  return static_cast<const TCorvaneCryptoRootLexemInfo*>(e)->Stream;
}

// The root is looked up before the absence test, so a detached element raises an error even when
// it is absent. Under a root, an absent element gives no bytes.
TBytes TCorvaneCryptoLexemInfo::ReadBytes() const
{
  const TCorvaneCryptoMemoryStream* s = RootStream();
  if (HasFlag(Asn1Flags::Absent))
    return {};
  return TCorvaneCryptoASN1Reader::ReadBytes(s, Data);
}

TBytes TCorvaneCryptoLexemInfo::ReadInteger() const { return TCorvaneCryptoASN1Reader::ReadInteger(RootStream(), Data); }
std::string TCorvaneCryptoLexemInfo::ReadOid() const { return TCorvaneCryptoASN1Reader::ReadOid(RootStream(), Data); }
TDateTime TCorvaneCryptoLexemInfo::ReadDateTime() const
{
  return TCorvaneCryptoASN1Reader::ReadDateTime(RootStream(), Data);
}
std::u16string TCorvaneCryptoLexemInfo::ReadUnicodeString() const
{
  return TCorvaneCryptoASN1Reader::ReadUnicodeString(RootStream(), Data);
}
bool TCorvaneCryptoLexemInfo::ReadBoolean() const { return TCorvaneCryptoASN1Reader::ReadBoolean(RootStream(), Data); }
std::string TCorvaneCryptoLexemInfo::ReadText() const { return TCorvaneCryptoASN1Reader::ReadText(RootStream(), Data); }

void TCorvaneCryptoOidLexemInfo::AssignTo(TCorvaneCryptoLexemInfo& dest) const
{
  TCorvaneCryptoLexemInfo::AssignTo(dest);
  // The destination may be of another class when a clone was asked for as such; it then has no
  // place for the expected OID.
  if (dest.LexemClass() == TCorvaneCryptoLexemClass::lcOid)
    static_cast<TCorvaneCryptoOidLexemInfo&>(dest).ExpectedOid = ExpectedOid;
}

void TCorvaneCryptoComplexLexemInfo::AssignTo(TCorvaneCryptoLexemInfo& dest) const
{
  TCorvaneCryptoLexemInfo::AssignTo(dest);
  // MakeSimpleChoice assigns a choice to a plain element, which has no chosen index to receive.
  if (auto* c = AsComplex(&dest))
    c->ChosenIndex = ChosenIndex;
}

// Makes a deep copy. Children are cloned in their own class and then attached to the new parent,
// as Clone left them pointing at the originals. A copy of a class without children gets none.
std::unique_ptr<TCorvaneCryptoLexemInfo> TCorvaneCryptoComplexLexemInfo::Clone(const TCorvaneCryptoLexemClass* cls) const
{
  auto copy = TCorvaneCryptoLexemInfo::Clone(cls);
  if (auto* c = AsComplex(copy.get()))
    for (const auto& child : Children) {
      auto childCopy = child->Clone();
      childCopy->Parent = c;
      c->Children.push_back(std::move(childCopy));
    }
  return copy;
}

// Direct children are tried before going deeper, so the nearest name wins over an earlier but more
// deeply nested one. Names need not be unique: within one level, the first match in schema order
// is returned.
TCorvaneCryptoLexemInfo* TCorvaneCryptoComplexLexemInfo::TryFindByName(std::string_view name)
{
  for (const auto& child : Children)
    if (child->Name == name)
      return child.get();
  for (const auto& child : Children) {
    auto* c = AsComplex(child.get());
    if (!c)
      continue;
    // Once an alternative is chosen, the search is confined to it, so names in the other
    // alternatives are not found. Before that, the branch below searches them all.
    if (c->Data.DataType == DT::dtChoice && c->ChosenIndex >= 0) {
      TCorvaneCryptoLexemInfo* alt = c->Children[size_t(c->ChosenIndex)].get();
      if (alt->Name == name)
        return alt;
      if (auto* ac = AsComplex(alt))
        if (auto* hit = ac->TryFindByName(name))
          return hit;
    } else if (!c->Children.empty()) {
      if (auto* hit = c->TryFindByName(name))
        return hit;
    }
  }
  return nullptr;
}

// The base version does nothing but throw the not-found error, so this returns a valid pointer or
// does not return.
TCorvaneCryptoLexemInfo* TCorvaneCryptoComplexLexemInfo::FindByName(std::string_view name)
{
  if (auto* hit = TryFindByName(name))
    return hit;
  return TCorvaneCryptoLexemInfo::FindByName(name);
}

// Follows one level: a chosen alternative that is itself a choice is returned as that choice.
TCorvaneCryptoLexemInfo* TCorvaneCryptoComplexLexemInfo::GetActual()
{
  if (Data.DataType == DT::dtChoice && ChosenIndex >= 0)
    return Children[size_t(ChosenIndex)].get();
  return this;
}

// Works for choices that still have their alternatives as children. One reduced by
// MakeSimpleChoice is a plain element, so the base version raises an error for it.
int TCorvaneCryptoComplexLexemInfo::SelectChoice(std::string_view name)
{
  if (Data.DataType != DT::dtChoice)
    RaiseArgs();
  for (size_t i = 0; i < Children.size(); ++i)
    if (Children[i]->Name == name) {
      ChosenIndex = int32_t(i);
      Children[i]->MarkPresent();
      return ChosenIndex;
    }
  RaiseArgs();
}

TCorvaneCryptoLexemInfo* TCorvaneCryptoArrayLexemInfo::GetItem(int index) const
{
  if (!Items)
    RaiseArgs();
  return Items->Get(index);
}

int TCorvaneCryptoArrayLexemInfo::GetCount() const { return Items ? Items->Count() : 0; }

// Grows by cloning this array's own schema pattern and shrinks from the end, so items at lower
// indexes keep their values. Going from 3 to 5 adds two clones at the back; zero or a negative
// count drops the whole list.
int TCorvaneCryptoArrayLexemInfo::SetCount(int count)
{
  const DT t = Data.DataType;
  if (t != DT::dtImplicitArray && t != DT::dtSequence && t != DT::dtSet)
    RaiseConvert();
  if (count <= 0) {
    Items.reset();
    return 0;
  }
  if (!Items)
    Items = std::make_unique<TCorvaneCryptoObjectList<TCorvaneCryptoLexemInfo>>();
  while (Items->Count() > count)
    Items->Delete(Items->Count() - 1);
  while (Items->Count() < count)
    Items->Add(Clone());
  return Items->Count();
}

TCorvaneCryptoLexemInfo* TCorvaneCryptoArrayLexemInfo::TryFindByName(std::string_view name)
{
  // With items present, the first occurrence that holds the name wins and the pattern is not
  // consulted. Without items the search falls back to the schema pattern in Children.
  if (Items) {
    for (const auto& occurrence : *Items)
      if (auto* c = AsComplex(occurrence.get()))
        if (auto* hit = c->TryFindByName(name))
          return hit;
    return nullptr;
  }
  return TCorvaneCryptoComplexLexemInfo::TryFindByName(name);
}

TCorvaneCryptoLexemInfo* TCorvaneCryptoRootLexemInfo::TryFindByName(std::string_view name)
{
  return TCorvaneCryptoComplexLexemInfo::TryFindByName(name);
}

// ---------------------------------------------------------------------------------------------
// Schema compiler

namespace {

bool IsBlank(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; }

[[noreturn]] void RaiseSchema() { RaiseFormat(); }

// The range test relies on the enum keeping the types from dtEnumerated to dtGeneralizedTime next
// to each other, in the order of the table above.
bool IsSimpleAlternative(DT t)
{
  return t == DT::dtBoolean || t == DT::dtInteger || t == DT::dtNull ||
         (t >= DT::dtEnumerated && t <= DT::dtGeneralizedTime);
}

// Turns a choice of plain value types into one element that accepts any of them.
void MakeSimpleChoice(TCorvaneCryptoLexemInfo& parent, TCorvaneCryptoComplexLexemInfo& choice)
{
  uint32_t allowed = 0;
  for (const auto& alt : choice.Children) {
    // A single alternative that is a container, OID, ANY or implicitly tagged keeps the choice in
    // its full form, with its alternatives as children.
    if (!IsSimpleAlternative(alt->Data.DataType) || alt->HasFlag(Asn1Flags::Implicit))
      return;
    // One bit per data type, tested later by MatchChoice. This needs type values below 32. A
    // choice of UTCTIME and GENTIME sets two bits.
    allowed |= 1u << unsigned(alt->Data.DataType);
  }
  auto plain = std::make_unique<TCorvaneCryptoLexemInfo>();
  // Takes over name, tag and flags, so an optional or tagged choice stays so. The data type copied
  // along with them is replaced two lines below.
  choice.AssignTo(*plain);
  plain->AllowedTypes = allowed;
  plain->Data.DataType = DT::dtSimpleChoice;
  plain->Parent = &parent;
  auto& siblings = static_cast<TCorvaneCryptoComplexLexemInfo&>(parent).Children;
  for (auto& slot : siblings)
    if (slot.get() == &choice) {
      slot = std::move(plain);  // frees the complex element and its alternatives
      return;
    }
}

}  // namespace

// The element's class follows from its type: types that may hold nested elements get a child list,
// and an OID gets room for an expected value. The parent owns the new element, and the returned
// pointer is valid until its slot is replaced.
TCorvaneCryptoLexemInfo* AddChild(TCorvaneCryptoLexemInfo& parent, TCorvaneCryptoASN1DataType dataType, bool isArray)
{
  auto* owner = AsComplex(&parent);
  if (!owner)
    RaiseArgs();
  TCorvaneCryptoLexemClass cls = TCorvaneCryptoLexemClass::lcPlain;
  if (isArray)
    cls = TCorvaneCryptoLexemClass::lcArray;
  else
    switch (dataType) {
      case DT::dtAny:
      case DT::dtImplicitArray:
      case DT::dtChoice:
      case DT::dtBit:
      case DT::dtOctetString:
      case DT::dtSequence:
      case DT::dtSet:
        cls = TCorvaneCryptoLexemClass::lcComplex;
        break;
      case DT::dtObjectIdentifier:
        cls = TCorvaneCryptoLexemClass::lcOid;
        break;
      default:
        break;
    }
  auto child = TCorvaneCryptoLexemInfo::CreateOfClass(cls);
  child->Data.DataType = dataType;
  child->Parent = &parent;
  owner->Children.push_back(std::move(child));
  return owner->Children.back().get();
}

// Parses the elements in text from first up to last and appends them to parent, calling itself for
// each body in braces. The parts of an element are optional apart from the keyword, but their
// order is fixed. Malformed text raises an error, which leaves the elements added so far in
// parent.
void CompileElements(std::string_view text, size_t first, size_t last, TCorvaneCryptoLexemInfo& parent)
{
  last = std::min(last, text.size());
  size_t pos = first;
  auto skipBlanks = [&] {
    while (pos < last && IsBlank(text[pos]))
      ++pos;
  };
  auto word = [&](std::string_view w) { return pos + w.size() <= last && text.substr(pos, w.size()) == w; };
  const DT parentType = parent.Data.DataType;
  const bool listOwner = parent.IsComplex() && (parentType == DT::dtChoice || parentType == DT::dtBit ||
                                                parentType == DT::dtOctetString || parentType == DT::dtSequence ||
                                                parentType == DT::dtSet);
  while (true) {
    // Blanks and commas both count as separators, so a trailing or repeated comma does no harm.
    while (pos < last && (IsBlank(text[pos]) || text[pos] == ','))
      ++pos;
    if (pos >= last)
      return;
    // A closing brace ends the list where the parent can own one; elsewhere it falls through to
    // the keyword search, which finds no type and raises an error.
    if (listOwner && text[pos] == '}')
      return;

    std::string name;
    if (text[pos] == '"') {
      const size_t close = text.find('"', pos + 1);
      if (close == std::string_view::npos || close >= last)
        RaiseSchema();
      name = std::string(text.substr(pos + 1, close - pos - 1));
      pos = close + 1;
      skipBlanks();
    }
    bool optional = false;
    if (word("OPTIONAL")) {
      optional = true;
      pos += 8;
      skipBlanks();
    }
    long tagNumber = -1;
    if (pos < last && text[pos] == '[') {
      const size_t close = text.find(']', pos + 1);
      if (close == std::string_view::npos || close >= last || close == pos + 1)
        RaiseSchema();
      tagNumber = 0;
      for (size_t i = pos + 1; i < close; ++i) {
        // The limit stops a long row of digits before the number can overflow.
        if (text[i] < '0' || text[i] > '9' || tagNumber > 1000000)
          RaiseSchema();
        tagNumber = tagNumber * 10 + (text[i] - '0');
      }
      pos = close + 1;
      skipBlanks();
    }
    bool implicit = false;
    if (word("IMPLICIT")) {
      implicit = true;
      pos += 8;
      skipBlanks();
    }
    const size_t kwStart = pos;
    while (pos < last && ((text[pos] >= '0' && text[pos] <= '9') || (text[pos] >= 'A' && text[pos] <= 'Z')))
      ++pos;
    const std::string_view keyword = text.substr(kwStart, pos - kwStart);
    int typeIndex = -1;
    // CHOICE stands in two rows of the table and the first is taken. An empty keyword matches no
    // row and ends in the error below.
    for (int i = 0; i < CorvaneCryptoASN1DataTypeCount && typeIndex < 0; ++i)
      if (keyword == ASN1ClassInfo[i].Keyword)
        typeIndex = i;
    if (typeIndex < 0 || static_cast<DT>(typeIndex) == DT::dtSimpleChoice)
      RaiseSchema();
    const DT type = static_cast<DT>(typeIndex);
    skipBlanks();
    bool isArray = false;
    // Brackets after the keyword must be empty and mark a repeated element; a number is accepted
    // just in the brackets before it.
    if (pos < last && text[pos] == '[') {
      if (pos + 1 < last && text[pos + 1] == ']') {
        isArray = true;
        pos += 2;
        skipBlanks();
      } else {
        RaiseSchema();
      }
    }
    // IMPLICIT replaces the type's own tag, so it needs a number to put there and a type that has
    // a tag; ANY, ARRAY and CHOICE have none.
    if (implicit && (tagNumber < 0 || type == DT::dtAny || type == DT::dtImplicitArray || type == DT::dtChoice))
      RaiseSchema();

    // Forms the tag byte the decoder will compare. An explicit [0] gives 0xA0 and [1] IMPLICIT BIT
    // gives 0x81, while an implicit SEQ or SET keeps the constructed bit, so [1] would give 0xA1.
    // For ANY without a number the value hardly matters, as Decode accepts ANY by its type.
    uint8_t tag;
    if (tagNumber < 0)
      tag = type == DT::dtAny ? 0xFF : ASN1ClassInfo[typeIndex].Tag;
    else if (implicit && type != DT::dtSequence && type != DT::dtSet)
      tag = static_cast<uint8_t>(tagNumber | 0x80);
    else
      tag = static_cast<uint8_t>(tagNumber | 0xA0);

    TCorvaneCryptoLexemInfo* element = AddChild(parent, type, isArray);
    element->Name = std::move(name);
    element->Tag = tag;
    element->SetFlag(Asn1Flags::Implicit, implicit);
    element->SetFlag(Asn1Flags::Optional, optional);
    // NULL carries no content that could still be supplied, so it counts as present from the
    // start.
    if (type == DT::dtNull)
      element->SetFlag(Asn1Flags::Absent, false);

    const bool bodyRequired = type == DT::dtChoice || type == DT::dtSequence || type == DT::dtSet;
    const bool bodyAllowed = bodyRequired || type == DT::dtImplicitArray || type == DT::dtBit || type == DT::dtOctetString;
    if (bodyAllowed && pos < last && text[pos] == '{') {
      // Finds the brace that closes this body by counting nested ones. Quotes are not considered,
      // so element names must not contain braces.
      int depth = 0;
      size_t close = pos;
      for (; close < last; ++close) {
        if (text[close] == '{')
          ++depth;
        else if (text[close] == '}' && --depth == 0)
          break;
      }
      if (close >= last)
        RaiseSchema();
      CompileElements(text, pos + 1, close, *element);
      pos = close + 1;
    } else if (bodyRequired) {
      RaiseSchema();
    } else if (type == DT::dtObjectIdentifier && pos < last && text[pos] == '(') {
      const size_t close = text.find(')', pos + 1);
      if (close == std::string_view::npos || close >= last)
        RaiseSchema();
      static_cast<TCorvaneCryptoOidLexemInfo*>(element)->ExpectedOid = std::string(text.substr(pos + 1, close - pos - 1));
      // The schema itself supplies this value, so the element and its ancestors count as present.
      // CheckContent later compares the decoded OID with it.
      element->MarkPresent();
      pos = close + 1;
    }
    // This must be the last use of element: the reduction may free it and put a plain element in
    // its slot.
    if (type == DT::dtChoice && !isArray)
      MakeSimpleChoice(parent, *static_cast<TCorvaneCryptoComplexLexemInfo*>(element));
  }
}

namespace {

// Holds one compiled tree per description. A slot is filled once and not replaced afterwards,
// which is why references to a tree stay valid after the lock is released. Access to the slots and
// counts needs the lock.
struct TSchemaCache {
  std::mutex Lock;
  std::unique_ptr<TCorvaneCryptoRootLexemInfo> Trees[CorvaneCryptoASN1DescriptionCount];
  int CompileCounts[CorvaneCryptoASN1DescriptionCount] = {};
};

// A local static is built on first use, and the language makes that initialization thread-safe.
TSchemaCache& SchemaCache()
{
  static TSchemaCache cache;
  return cache;
}

int DescriptionIndex(TCorvaneCryptoASN1Description d)
{
  const int i = int(d);
  if (i < 0 || i >= CorvaneCryptoASN1DescriptionCount)
    RaiseArgs();
  return i;
}

// Under the cache lock.
TCorvaneCryptoRootLexemInfo& CachedTree(TSchemaCache& cache, int index)
{
  // The tree is stored after it compiled completely. If the schema text raises an error, the slot
  // stays empty, the count is unchanged and the next call tries again.
  if (!cache.Trees[index]) {
    auto root = std::make_unique<TCorvaneCryptoRootLexemInfo>();
    const std::string_view text = ASN1SchemaTexts[index];
    CompileElements(text, 0, text.size(), *root);
    ++cache.CompileCounts[index];
    cache.Trees[index] = std::move(root);
  }
  return *cache.Trees[index];
}

}  // namespace

// Returns the shared tree itself, so callers may read it but must not decode into it;
// Asn1CloneSchema gives a copy for that.
const TCorvaneCryptoRootLexemInfo& Asn1SchemaTemplate(TCorvaneCryptoASN1Description description)
{
  TSchemaCache& cache = SchemaCache();
  std::lock_guard<std::mutex> guard(cache.Lock);
  return CachedTree(cache, DescriptionIndex(description));
}

std::unique_ptr<TCorvaneCryptoRootLexemInfo> Asn1CloneSchema(TCorvaneCryptoASN1Description description)
{
  TSchemaCache& cache = SchemaCache();
  std::lock_guard<std::mutex> guard(cache.Lock);
  auto copy = CachedTree(cache, DescriptionIndex(description)).Clone();
  // Clone set the parent to the cached tree. Left so, RootStream would climb past the copy into
  // the shared template and return that one's stream. The cast below holds because a root clones
  // into a root.
  copy->Parent = nullptr;
  return std::unique_ptr<TCorvaneCryptoRootLexemInfo>(static_cast<TCorvaneCryptoRootLexemInfo*>(copy.release()));
}

// Gives 0 before the first use of a description and 1 once its tree is cached, however many clones
// were made.
int Asn1CompileCount(TCorvaneCryptoASN1Description description)
{
  TSchemaCache& cache = SchemaCache();
  std::lock_guard<std::mutex> guard(cache.Lock);
  return cache.CompileCounts[DescriptionIndex(description)];
}

// ---------------------------------------------------------------------------------------------
// Readers

TBytes TCorvaneCryptoASN1Reader::ReadSource(const TCorvaneCryptoMemoryStream* stream,
                                            const TCorvaneCryptoLexemData& data, int64_t start, int64_t count)
{
  if (data.Length < 0)
    throw ECorvaneCryptoError("ASN.1 value is too large for this platform");
  // Compares count with what is left instead of adding, so large values cannot wrap. With length
  // 10 and start 8, a count of 3 is refused because 2 bytes remain.
  if (start < 0 || count < 0 || start > data.Length || count > data.Length - start)
    RaiseFormat();
  // A loaded copy of the value takes precedence over the stream, and start then counts from the
  // beginning of that copy.
  if (!data.Source.empty()) {
    if (int64_t(data.Source.size()) < start + count)
      RaiseFormat();
    return TBytes(data.Source.begin() + start, data.Source.begin() + start + count);
  }
  // An empty value needs no stream, so it must be handled before the check for one.
  if (count == 0)
    return {};
  if (!stream)
    throw ECorvaneCryptoError("ASN.1 element has no source data");
  // The content begins after the header: offset 4, header length 2 and start 1 read from position
  // 7.
  const int64_t at = CheckedAdd(CheckedAdd(CheckedAdd(data.Offset, data.HeaderLength), start), 0);
  const int64_t end = CheckedAdd(at, count);
  if (at < 0 || end > stream->Size())
    RaiseFormat();
  return TBytes(stream->Memory.begin() + at, stream->Memory.begin() + end);
}

TBytes TCorvaneCryptoASN1Reader::ReadContent(const TCorvaneCryptoMemoryStream* stream, const TCorvaneCryptoLexemData& data)
{
  return ReadSource(stream, data, 0, data.Length);
}

// The first content byte of a bit string tells how many bits of the last byte are unused. It is
// left out here, so 00 04 01 gives 04 01; ReadContent keeps it.
TBytes TCorvaneCryptoASN1Reader::ReadBytes(const TCorvaneCryptoMemoryStream* stream, const TCorvaneCryptoLexemData& data)
{
  if (data.DataType == DT::dtBit) {
    if (data.Length <= 0)
      return {};
    return ReadSource(stream, data, 1, data.Length - 1);
  }
  return ReadContent(stream, data);
}

// Returns the magnitude of a non-negative integer without its sign byte: 00 C1 gives C1, and a
// lone 00 stays. Negative values (first byte 0x80 or above), empty content and redundant leading
// zeros such as 00 7F raise an error.
TBytes TCorvaneCryptoASN1Reader::ReadInteger(const TCorvaneCryptoMemoryStream* stream, const TCorvaneCryptoLexemData& data)
{
  if (data.DataType != DT::dtInteger)
    RaiseConvert();
  TBytes c = ReadContent(stream, data);
  if (c.empty() || c[0] >= 0x80 || (c.size() >= 2 && c[0] == 0 && c[1] < 0x80)) {
    // The integers of a private key pass through here too, so the copy is wiped before the
    // exception discards it.
    SecureClearBytes(c);
    RaiseFormat();
  }
  if (c.size() >= 2 && c[0] == 0)
    c.erase(c.begin());
  return c;
}

std::string TCorvaneCryptoASN1Reader::ReadOid(const TCorvaneCryptoMemoryStream* stream, const TCorvaneCryptoLexemData& data)
{
  if (data.DataType != DT::dtObjectIdentifier)
    RaiseConvert();
  return OidText(ReadContent(stream, data));
}

// Accepts exactly YYMMDDHHMMSSZ or YYYYMMDDHHMMSSZ, without fractions of a second or offsets, and
// returns the time in UTC. Empty content gives 0, while a wrong length, a non-digit or an
// impossible date raises an error.
TDateTime TCorvaneCryptoASN1Reader::ReadUtcDateTime(const TCorvaneCryptoMemoryStream* stream,
                                                    const TCorvaneCryptoLexemData& data)
{
  if (data.DataType != DT::dtUTCTime && data.DataType != DT::dtGeneralizedTime)
    RaiseConvert();
  const TBytes c = ReadContent(stream, data);
  if (c.empty())
    return 0;
  const bool utc = data.DataType == DT::dtUTCTime;
  if (c.size() != (utc ? 13u : 15u))
    RaiseConvert();
  if (c.back() != 'Z')
    RaiseFormat();
  for (size_t i = 0; i + 1 < c.size(); ++i)
    if (c[i] < '0' || c[i] > '9')
      RaiseFormat();
  size_t at = 0;
  int year;
  if (utc) {
    year = Digits(c, 0, 2);
    // Two-digit years are split at 50: 49 means 2049 and 50 means 1950.
    year += year < 50 ? 2000 : 1900;
    at = 2;
  } else {
    year = Digits(c, 0, 4);
    at = 4;
  }
  TDateTime value;
  if (!TryEncodeDateTime(year, Digits(c, at, 2), Digits(c, at + 2, 2), Digits(c, at + 4, 2), Digits(c, at + 6, 2),
                         Digits(c, at + 8, 2), 0, value))
    RaiseFormat();
  return value;
}

// Gives local time, unlike ReadUtcDateTime, which the decoder uses for checking so that a failing
// time zone conversion cannot reject the data.
TDateTime TCorvaneCryptoASN1Reader::ReadDateTime(const TCorvaneCryptoMemoryStream* stream, const TCorvaneCryptoLexemData& data)
{
  const TDateTime utc = ReadUtcDateTime(stream, data);
  // An empty value gave 0, which stands for no date and must not be shifted by the time zone.
  if (data.Length == 0)
    return utc;
  TDateTime local;
  if (!TryUniversalToLocal(utc, local)) {
    // Saved at once, because building the message may itself change errno.
    const int error = errno;
    throw ECorvaneCryptoError(
        Format("Failed to convert ASN.1 UTC time to local time: %s", {std::string(std::strerror(error))}),
        Code::seCannotConvert);
  }
  return local;
}

// Converts four-byte characters, high byte first, to UTF-16. Surrogate values and values above
// 10FFFF raise an error, and so does a length that is not a multiple of four.
std::u16string TCorvaneCryptoASN1Reader::ReadUniversalString(const TCorvaneCryptoMemoryStream* stream,
                                                             const TCorvaneCryptoLexemData& data)
{
  const TBytes c = ReadContent(stream, data);
  if (c.size() % 4 != 0)
    RaiseFormat();
  std::u16string out;
  for (size_t i = 0; i < c.size(); i += 4) {
    const uint32_t cp = uint32_t(c[i]) << 24 | uint32_t(c[i + 1]) << 16 | uint32_t(c[i + 2]) << 8 | c[i + 3];
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
      RaiseFormat();
    // Characters beyond 16 bits need a pair. For 1F600 the remainder is F600: its upper part 3D
    // gives D83D and its lower ten bits 200 give DE00.
    if (cp > 0xFFFF) {
      out.push_back(char16_t(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(char16_t(cp));
    }
  }
  return out;
}

std::u16string TCorvaneCryptoASN1Reader::ReadUnicodeString(const TCorvaneCryptoMemoryStream* stream,
                                                           const TCorvaneCryptoLexemData& data)
{
  switch (data.DataType) {
    case DT::dtUTF8String: {
      const TBytes c = ReadContent(stream, data);
      if (!IsValidUtf8(c))
        RaiseFormat();
      return Utf8ToWide(std::string_view(reinterpret_cast<const char*>(c.data()), c.size()));
    }
    case DT::dtBMPString: {
      const TBytes c = ReadContent(stream, data);
      if (!IsValidBmp(c))
        RaiseFormat();
      std::u16string out;
      for (size_t i = 0; i < c.size(); i += 2)
        out.push_back(char16_t(c[i] << 8 | c[i + 1]));
      return out;
    }
    case DT::dtUniversalString:
      return ReadUniversalString(stream, data);
    case DT::dtNumericString:
    case DT::dtPrintableString:
    case DT::dtTeletexString:
    case DT::dtVideotexString:
    case DT::dtIA5String:
    case DT::dtGraphicString:
    case DT::dtVisibleString:
    case DT::dtGeneralString: {
      // One byte, one character (Latin-1 stands in for the system code page).
      const TBytes c = ReadContent(stream, data);
      return std::u16string(c.begin(), c.end());
    }
    default:
      // ReadText in turn calls this method for UTF-8, BMP and universal strings. Those are handled
      // above, so the two cannot call each other endlessly; keep it so when moving a type.
      return Utf8ToWide(ReadText(stream, data));
  }
}

bool TCorvaneCryptoASN1Reader::ReadBoolean(const TCorvaneCryptoMemoryStream* stream, const TCorvaneCryptoLexemData& data)
{
  if (data.DataType != DT::dtBoolean)
    RaiseConvert();
  const TBytes c = ReadContent(stream, data);
  // Takes a nonzero first byte as true and empty content as false; the stricter rule of 00 or FF
  // is applied by CheckContent while decoding.
  return !c.empty() && c[0] != 0;
}

// Renders a value for display. Integers and enumerations appear as the hex of their content with
// the sign byte kept, bit strings without the count of unused bits, dates in local time. Types
// without a text form, containers among them, come out as hex bytes separated by blanks.
std::string TCorvaneCryptoASN1Reader::ReadText(const TCorvaneCryptoMemoryStream* stream, const TCorvaneCryptoLexemData& data)
{
  switch (data.DataType) {
    case DT::dtBoolean:
      return ReadBoolean(stream, data) ? "True" : "False";
    case DT::dtInteger:
    case DT::dtEnumerated:
      return BytesToHex(ReadContent(stream, data));
    case DT::dtBit:
      return BytesToHex(ReadBytes(stream, data));
    case DT::dtNull:
      return {};
    case DT::dtObjectIdentifier:
      return ReadOid(stream, data);
    case DT::dtUTF8String:
    case DT::dtBMPString:
    case DT::dtUniversalString:
      return WideToUtf8(ReadUnicodeString(stream, data));
    case DT::dtNumericString:
    case DT::dtPrintableString:
    case DT::dtTeletexString:
    case DT::dtVideotexString:
    case DT::dtIA5String:
    case DT::dtGraphicString:
    case DT::dtVisibleString:
    case DT::dtGeneralString: {
      const TBytes c = ReadContent(stream, data);
      return std::string(c.begin(), c.end());
    }
    case DT::dtUTCTime:
    case DT::dtGeneralizedTime:
      return DateTimeToText(ReadDateTime(stream, data));
    default:
      return BytesToHexWithSeparator(ReadContent(stream, data), " ");
  }
}

// ---------------------------------------------------------------------------------------------
// Decoder

namespace {

// Matches a cloned schema tree to the bytes of one stream. Positions passed between the methods
// count from the start of the parent's content, while the offsets stored in elements are absolute.
// A mismatch with the schema mostly returns false and malformed encoding mostly raises an error,
// so callers must expect both.
class TDerWalker {
public:
  explicit TDerWalker(const TCorvaneCryptoMemoryStream& stream) : stream_(stream) {}

  bool Decode(TCorvaneCryptoLexemInfo& parent, int64_t& pos);

private:
  int64_t ContentStart(const TCorvaneCryptoLexemInfo& e) const { return CheckedAdd(e.Data.Offset, e.Data.HeaderLength); }

  // Two limits apply: the parent's content, so that a child cannot read into what follows its
  // parent, and the stream itself, because a stored length need not be backed by data.
  uint8_t ByteAt(const TCorvaneCryptoLexemInfo& parent, int64_t pos) const
  {
    if (pos < 0 || pos >= parent.Data.Length)
      RaiseFormat();
    const int64_t at = CheckedAdd(ContentStart(parent), pos);
    if (at < 0 || at >= stream_.Size())
      RaiseFormat();
    return stream_.Memory[size_t(at)];
  }

  // Low bits of 11111 announce a tag number in further bytes. These are checked and skipped and
  // just the first byte is returned. A first further byte of 0x80 is padding, and a number below
  // 31 would have fit the short form, so both raise an error.
  uint8_t ReadTag(const TCorvaneCryptoLexemInfo& parent, int64_t& pos) const
  {
    const uint8_t first = ByteAt(parent, pos++);
    if ((first & 0x1F) != 0x1F)
      return first;
    uint8_t b = ByteAt(parent, pos++);
    if (b == 0x80)
      RaiseFormat();
    int count = 1;
    const uint8_t firstSubsequent = b;
    while (b & 0x80) {
      b = ByteAt(parent, pos++);
      ++count;
    }
    if (count == 1 && firstSubsequent < 31)
      RaiseFormat();
    return first;
  }

  // Below 0x80 the byte is the length itself; otherwise its low bits count the length bytes that
  // follow. DER demands the shortest form: 81 80 is 128 and 82 01 00 is 256, but 81 7F raises an
  // error, as do the indefinite form 80 and a leading zero byte.
  int64_t ReadLength(const TCorvaneCryptoLexemInfo& parent, int64_t& pos) const
  {
    const uint8_t first = ByteAt(parent, pos++);
    if (first < 0x80)
      return first;
    const int n = first & 0x7F;
    if (n == 0 || n > 8 || n > parent.Data.Length - pos)
      RaiseFormat();
    const uint8_t lead = ByteAt(parent, pos);
    // With eight length bytes the top bit must be clear, or the result would turn negative as a
    // signed number.
    if (lead == 0 || (n == 8 && lead >= 0x80))
      RaiseFormat();
    uint64_t v = 0;
    for (int i = 0; i < n; ++i)
      v = (v << 8) | ByteAt(parent, pos++);
    if (v < 128)
      RaiseFormat();
    return int64_t(v);
  }

  // Resolves a choice against the header just read. On success c points to the chosen alternative,
  // and for a tagged choice t, len and pos have moved on to the inner header; Decode continues
  // with these as if the alternative had stood in the schema itself.
  bool MatchChoice(TCorvaneCryptoLexemInfo& parent, TCorvaneCryptoLexemInfo*& c, uint8_t& t, int64_t& len,
                   int64_t& pos) const
  {
    if (!IsUniversal(c->Tag)) {
      if (t != c->Tag)
        return false;
      const int64_t end = pos + len;
      t = ReadTag(parent, pos);
      len = ReadLength(parent, pos);
      // The inner element must fill its wrapper exactly, with no bytes left after it.
      if (end - pos != len)
        return false;
    }
    if (c->Data.DataType == DT::dtSimpleChoice) {
      const DT type = TagToDataType(t);
      if (!(c->AllowedTypes & (1u << unsigned(type))))
        return false;
      // Overwrites the choice type with the type found, so that the readers treat the element as a
      // plain value. This is possible because the tree is a clone made for this parse.
      c->Data.DataType = type;
      return true;
    }
    auto* choice = static_cast<TCorvaneCryptoComplexLexemInfo*>(c);
    for (size_t j = 0; j < choice->Children.size(); ++j) {
      TCorvaneCryptoLexemInfo* alt = choice->Children[j].get();
      // ANY takes whatever tag reaches it, so alternatives listed after it are not tried; a schema
      // must put it last.
      if (alt->Tag == t || alt->Data.DataType == DT::dtAny) {
        choice->ChosenIndex = int32_t(j);
        // Decode goes on to mark the alternative as present, so the choice itself has to be marked
        // here.
        choice->SetFlag(Asn1Flags::Absent, false);
        c = alt;
        return true;
      }
    }
    return false;
  }

  // Splits the array's content into occurrences. An occurrence is first given the whole remainder
  // as its window, and is cut to size once Decode tells how much it used: with 12 bytes holding
  // two entries of 6, the windows are 12 and then 6. An empty array gets no item list.
  bool DecodeArray(TCorvaneCryptoArrayLexemInfo& array)
  {
    const int64_t total = array.Data.Length;
    if (total > 0)
      array.Items = std::make_unique<TCorvaneCryptoObjectList<TCorvaneCryptoLexemInfo>>();
    int64_t consumed = 0;
    const TCorvaneCryptoLexemClass complexClass = TCorvaneCryptoLexemClass::lcComplex;
    while (consumed < total) {
      TCorvaneCryptoLexemInfo* occurrence = array.Items->Add(array.Clone(&complexClass).release());
      occurrence->Data.Offset = CheckedAdd(ContentStart(array), consumed);
      occurrence->Data.HeaderLength = 0;
      occurrence->Data.Length = total - consumed;
      int64_t used = 0;
      if (!Decode(*occurrence, used))
        return false;
      // An occurrence that used nothing would repeat endlessly, which could happen when its
      // elements are all optional.
      if (used < 1 || used > total - consumed)
        return false;
      occurrence->Data.Length = used;
      consumed += used;
    }
    return consumed == total;
  }

  // Checks a value after its header was matched. The kind is passed separately from the element's
  // own type. Elements with children in the schema are decoded recursively and must use up their
  // content to the last byte.
  bool CheckContent(TCorvaneCryptoLexemInfo& c, DT kind)
  {
    const int64_t len = c.Data.Length;
    auto content = [&] { return TCorvaneCryptoASN1Reader::ReadSource(&stream_, c.Data, 0, len); };
    switch (kind) {
      case DT::dtAny:
        return true;
      case DT::dtBoolean: {
        if (len != 1)
          return false;
        const uint8_t b = content()[0];
        // DER allows a single encoding for true, so 01 is refused.
        return b == 0x00 || b == 0xFF;
      }
      case DT::dtInteger:
      case DT::dtEnumerated: {
        if (len < 1)
          return false;
        if (len == 1)
          return true;
        const TBytes two = TCorvaneCryptoASN1Reader::ReadSource(&stream_, c.Data, 0, 2);
        // Refuses integers that would keep their value without the first byte: 00 7F and FF 80
        // fail, while 00 80 needs its zero to stay positive.
        return !(two[0] == 0x00 && two[1] < 0x80) && !(two[0] == 0xFF && two[1] >= 0x80);
      }
      case DT::dtBit: {
        if (len < 1)
          return false;
        const uint8_t unused = TCorvaneCryptoASN1Reader::ReadSource(&stream_, c.Data, 0, 1)[0];
        if (unused > 7 || (len == 1 && unused != 0))
          return false;
        if (len > 1) {
          const uint8_t last = TCorvaneCryptoASN1Reader::ReadSource(&stream_, c.Data, len - 1, 1)[0];
          // Unused bits must be zero: with 3 unused, the mask is 7 and the low three bits of the
          // last byte are tested.
          if (last & ((1u << unused) - 1))
            return false;
        }
        auto* cx = AsComplex(&c);
        // A bit string with a schema body wraps another encoding, which must consist of whole
        // bytes. Decoding starts at 1 to step over the count of unused bits.
        if (cx && !cx->Children.empty()) {
          if (unused != 0)
            return false;
          int64_t pos = 1;
          return Decode(c, pos) && pos == len;
        }
        return true;
      }
      case DT::dtNull:
        return len == 0;
      case DT::dtObjectIdentifier: {
        if (len < 1)
          return false;
        const std::string text = OidText(content());
        if (c.LexemClass() == TCorvaneCryptoLexemClass::lcOid) {
          const std::string& expected = static_cast<TCorvaneCryptoOidLexemInfo&>(c).ExpectedOid;
          if (!expected.empty() && text != expected)
            return false;
        }
        return true;
      }
      case DT::dtOctetString:
      case DT::dtSequence:
      case DT::dtSet:
      case DT::dtImplicitArray: {
        auto* cx = AsComplex(&c);
        // Without a body in the schema the content is accepted unparsed, as for a value matched by
        // ANY that turned out to be a sequence.
        if (!cx || cx->Children.empty())
          return true;
        if (c.LexemClass() == TCorvaneCryptoLexemClass::lcArray)
          return DecodeArray(static_cast<TCorvaneCryptoArrayLexemInfo&>(c));
        int64_t pos = 0;
        return Decode(c, pos) && pos == len;
      }
      case DT::dtUniversalString:
        // Called for its checks alone: it raises an error on bad content, and the result is
        // dropped.
        TCorvaneCryptoASN1Reader::ReadUniversalString(&stream_, c.Data);
        return true;
      case DT::dtUTCTime:
      case DT::dtGeneralizedTime: {
        if (len < 1)
          return false;
        TCorvaneCryptoLexemData typed = c.Data;
        typed.DataType = kind;
        TCorvaneCryptoASN1Reader::ReadUtcDateTime(&stream_, typed);
        return true;
      }
      case DT::dtChoice:
      case DT::dtSimpleChoice:
        // Choices were resolved to an alternative or a concrete type before this point, so one
        // arriving here cannot be checked.
        RaiseFormat();
      default:
        return IsValidStringContent(kind, content());
    }
  }

  const TCorvaneCryptoMemoryStream& stream_;
};

// Walks the children in schema order and the content of parent side by side, moving pos past each
// value it accepts. Optional children that do not fit the next tag are skipped; another mismatch
// returns false. It returns true once the children are used up, even when content remains, so
// callers must compare pos with the length.
bool TDerWalker::Decode(TCorvaneCryptoLexemInfo& parent, int64_t& pos)
{
  auto& children = static_cast<TCorvaneCryptoComplexLexemInfo&>(parent).Children;
  size_t i = 0;
  while (true) {
    if (i >= children.size())
      return true;
    // Tag and length take at least two bytes, so no further element can begin here. The children
    // left over must all be optional.
    if (parent.Data.Length - pos < 2) {
      while (i < children.size() && children[i]->HasFlag(Asn1Flags::Optional))
        ++i;
      return i >= children.size();
    }
    TCorvaneCryptoLexemInfo* c = children[i].get();
    const int64_t start = pos;
    int64_t len = 0;
    DT kind;
    bool coversWhole = false;
    if (c->Data.DataType == DT::dtImplicitArray) {
      // No header of its own: the rest of the parent's content.
      len = parent.Data.Length - pos;
      kind = DT::dtImplicitArray;
    } else {
      uint8_t t = ReadTag(parent, pos);
      len = ReadLength(parent, pos);
      if (len > parent.Data.Length - pos)
        return false;
      auto next = [&]() -> bool {
        // Just optional children may be passed over, and the last one has no successor to try.
        if (!c->HasFlag(Asn1Flags::Optional) || ++i >= children.size())
          return false;
        c = children[i].get();
        return true;
      };
      // Skips tagged children that are not in the data. In a certificate without a version, the
      // next tag is 02 while Version expects A0; Version is optional, so the same header is then
      // compared with SerialNumber.
      while (c->Tag != t && !IsUniversal(c->Tag) && c->Data.DataType != DT::dtAny)
        if (!next())
          return false;
      if (IsChoice(c)) {
        if (!MatchChoice(parent, c, t, len, pos))
          return false;
      } else {
        // Now skips untagged children too. The loop also stops at a choice, which has no single
        // tag to compare and must be tried through MatchChoice.
        while (c->Tag != t && c->Data.DataType != DT::dtAny && !IsChoice(c))
          if (!next())
            return false;
        if (IsChoice(c) && !MatchChoice(parent, c, t, len, pos))
          return false;
      }
      if (c->HasFlag(Asn1Flags::Implicit)) {
        // The tag in the data says nothing about the type here, so the schema's type is used.
        kind = c->Data.DataType;
      } else if (c->Data.DataType != DT::dtAny) {
        // An explicit tag wraps a complete element. In A0 03 02 01 02 the outer length is 3, the
        // inner header takes two bytes and the inner length 1 reaches exactly the outer end.
        if (!IsUniversal(t)) {
          const int64_t end = pos + len;
          t = ReadTag(parent, pos);
          len = ReadLength(parent, pos);
          if (end - pos != len)
            return false;
        }
        kind = TagToDataType(t);
        if (kind != c->Data.DataType)
          return false;
      } else {
        // For ANY a universal tag reveals the type, which replaces ANY in the element. Another tag
        // has no known type, so the value is kept together with its header.
        if (!IsUniversal(t)) {
          kind = DT::dtAny;
          coversWhole = true;
        } else {
          kind = TagToDataType(t);
        }
        c->Data.DataType = kind;
      }
    }
    c->Data.Offset = CheckedAdd(ContentStart(parent), start);
    // Covers both headers of an explicitly tagged value: 4 for the bytes A0 03 02 01 02, so that
    // offset plus header length leads to the final 02.
    c->Data.HeaderLength = static_cast<int32_t>(pos - start);
    c->Data.Length = len;
    pos += len;
    // Must precede CheckContent: array occurrences are cloned there with the array's flags, and
    // would otherwise be marked absent and skipped by LoadValues.
    c->SetFlag(Asn1Flags::Absent, false);
    if (!CheckContent(*c, kind))
      return false;
    // Moves the header into the content, so the bytes 80 01 05 are stored as a value of length 3
    // and the tag is not lost.
    if (coversWhole) {
      c->Data.HeaderLength = 0;
      c->Data.Length = pos - start;
    }
    ++i;
  }
}

// Copies the bytes of present leaf values from the stream into the elements. Containers with
// children or items are not copied themselves, just what lies inside them.
void LoadValues(TCorvaneCryptoLexemInfo& e, const TCorvaneCryptoMemoryStream* stream)
{
  if (e.HasFlag(Asn1Flags::Absent))
    return;
  if (e.LexemClass() == TCorvaneCryptoLexemClass::lcArray && static_cast<TCorvaneCryptoArrayLexemInfo&>(e).Items) {
    for (const auto& occurrence : *static_cast<TCorvaneCryptoArrayLexemInfo&>(e).Items)
      LoadValues(*occurrence, stream);
    return;
  }
  if (auto* c = AsComplex(&e); c && !c->Children.empty()) {
    for (const auto& child : c->Children)
      LoadValues(*child, stream);
    return;
  }
  if (!stream)
    throw ECorvaneCryptoError("ASN.1 element has no source data");
  SecureClearBytes(e.Data.Source);
  // The location is taken without the old bytes, because ReadSource would prefer them to the
  // stream.
  TCorvaneCryptoLexemData where = e.Data;
  where.Source.clear();
  e.Data.Source = TCorvaneCryptoASN1Reader::ReadSource(stream, where, 0, where.Length);
}

}  // namespace

TCorvaneCryptoASN1Compiler::~TCorvaneCryptoASN1Compiler()
{
  // The root holds a plain pointer to the stream, so it goes first; ReplaceStream keeps the same
  // order.
  Root.reset();
  Stream.reset();  // the stream wipes its memory
}

void TCorvaneCryptoASN1Compiler::ReplaceStream(std::unique_ptr<TCorvaneCryptoMemoryStream> stream)
{
  Root.reset();
  Stream = std::move(stream);
}

bool TCorvaneCryptoASN1Compiler::Load(TCorvaneCryptoASN1Description description, const TBytes& bytes)
{
  ReplaceStream(std::make_unique<TCorvaneCryptoMemoryStream>(bytes));
  return Parse(description, Stream.get());
}

// A foreign stream is copied from its current position into one owned here, and the method then
// calls itself with that copy. Without a stream it just prepares an undecoded tree of the schema
// and returns true. When decoding returns false, the tree stays in place partly filled and without
// loaded values, so callers must check the result.
bool TCorvaneCryptoASN1Compiler::Parse(TCorvaneCryptoASN1Description description, TCorvaneCryptoMemoryStream* stream)
{
  if (stream && stream != Stream.get()) {
    if (stream->Position < 0 || stream->Position > stream->Size())
      throw ECorvaneCryptoError("ASN.1 input stream position is out of bounds");
    TBytes copy(stream->Memory.begin() + stream->Position, stream->Memory.end());
    ReplaceStream(std::make_unique<TCorvaneCryptoMemoryStream>(std::move(copy)));
    return Parse(description, Stream.get());
  }
  Root.reset();
  if (!stream)
    Stream.reset();
  Root = Asn1CloneSchema(description);
  if (!stream)
    return true;
  Root->Data.Offset = stream->Position;
  Root->Data.HeaderLength = 0;
  Root->Data.Length = stream->Size() - stream->Position;
  Root->Stream = stream;
  int64_t consumed = 0;
  TDerWalker walker(*stream);
  // Content after the last schema element makes the parse fail, since Decode itself stops without
  // looking at it.
  if (!walker.Decode(*Root, consumed) || consumed != Root->Data.Length)
    return false;
  // Decode marks children but not the element it was called on; with the root still absent,
  // LoadValues would return at once.
  Root->SetFlag(Asn1Flags::Absent, false);
  LoadValues(*Root, stream);
  return true;
}

// Returns null before the first parse, but raises an error for a name the tree does not hold. For
// a choice the caller gets the chosen alternative.
TCorvaneCryptoLexemInfo* TCorvaneCryptoASN1Compiler::FindElement(std::string_view name) const
{
  if (!Root)
    return nullptr;
  TCorvaneCryptoLexemInfo* e = Root->FindByName(name);
  return e->GetActual();
}
