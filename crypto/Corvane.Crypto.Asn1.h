// DER documents read against schemas written in a small text language of our own.
//
// A schema text is compiled once into a tree of elements (the lexem classes) and cached; a
// decoder works on a deep copy of that tree, walks the DER bytes and the tree together under
// the strict encoding rules, and afterwards answers values by element name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Base.DateUtils.h"
#include "Base.SysUtils.h"
#include "Corvane.Crypto.Types.h"

enum class TCorvaneCryptoASN1DataType : uint8_t {
  dtAny,
  dtImplicitArray,
  dtChoice,
  dtSimpleChoice,
  dtBoolean,
  dtInteger,
  dtBit,
  dtOctetString,
  dtNull,
  dtObjectIdentifier,
  dtEnumerated,
  dtUTF8String,
  dtNumericString,
  dtPrintableString,
  dtTeletexString,
  dtVideotexString,
  dtIA5String,
  dtGraphicString,
  dtVisibleString,
  dtGeneralString,
  dtUniversalString,
  dtBMPString,
  dtUTCTime,
  dtGeneralizedTime,
  dtSequence,
  dtSet,
};
constexpr int CorvaneCryptoASN1DataTypeCount = 26;

struct TASN1ClassInfo {
  uint8_t Tag;
  const char* Keyword;
};
// Keyword and DER identifier octet of each data type, indexed by the type.
extern const TASN1ClassInfo ASN1ClassInfo[CorvaneCryptoASN1DataTypeCount];

enum class TCorvaneCryptoASN1Description : uint8_t {
  asn1_CERTIFICATE_DESC,
  asn1_EC_SIGN_DESC,
  asn1_RSA_PUBLIC_KEY_PKCS1_DESC,
  asn1_RSA_PRIVATE_KEY_PKCS1_DESC,
  asn1_RSASSA_PSS_PARAMS_DESC,
  asn1_ENUMERATED_DESC,
  asn1_UNIVERSAL_STRING_DESC,
  asn1_UTC_TIME_DESC,
  asn1_STRING_DESC,
  asn1_COMPLEX_CHOICE_DESC,
  asn1_PREDEFINED_ARRAY_DESC,
  asn1_WRAPPED_CHOICE_DESC,
};
constexpr int CorvaneCryptoASN1DescriptionCount = 12;

// The built-in schema texts, indexed by the description.
extern const std::string_view ASN1SchemaTexts[CorvaneCryptoASN1DescriptionCount];

// The DER bytes a decoder works on: a private copy that is wiped before it is released.
class TCorvaneCryptoMemoryStream {
public:
  TCorvaneCryptoMemoryStream() = default;
  explicit TCorvaneCryptoMemoryStream(TBytes bytes) : Memory(std::move(bytes)) {}
  ~TCorvaneCryptoMemoryStream();
  TCorvaneCryptoMemoryStream(const TCorvaneCryptoMemoryStream&) = delete;
  TCorvaneCryptoMemoryStream& operator=(const TCorvaneCryptoMemoryStream&) = delete;

  int64_t Size() const { return static_cast<int64_t>(Memory.size()); }

  TBytes Memory;
  int64_t Position = 0;
};

// Where an element's encoding lies.
struct TCorvaneCryptoLexemData {
  TBytes Source;       // the content bytes once loaded
  int64_t Offset = 0;  // first identifier octet (of the explicit wrapper, if any)
  int64_t Length = 0;  // content bytes
  int32_t HeaderLength = 0;
  TCorvaneCryptoASN1DataType DataType = TCorvaneCryptoASN1DataType::dtAny;
};

namespace Asn1Flags {
constexpr uint8_t Absent = 2;
constexpr uint8_t Implicit = 4;
constexpr uint8_t Optional = 8;
}  // namespace Asn1Flags

// The class of an element, standing in for a class reference where an element is copied.
enum class TCorvaneCryptoLexemClass : uint8_t { lcPlain, lcOid, lcComplex, lcArray, lcRoot };

class TCorvaneCryptoLexemInfo;
using TCorvaneCryptoLexemInfos = std::vector<std::unique_ptr<TCorvaneCryptoLexemInfo>>;
class TCorvaneCryptoRootLexemInfo;

class TCorvaneCryptoLexemInfo {
public:
  TCorvaneCryptoLexemInfo();
  virtual ~TCorvaneCryptoLexemInfo();
  TCorvaneCryptoLexemInfo(const TCorvaneCryptoLexemInfo&) = delete;
  TCorvaneCryptoLexemInfo& operator=(const TCorvaneCryptoLexemInfo&) = delete;

  static std::unique_ptr<TCorvaneCryptoLexemInfo> CreateOfClass(TCorvaneCryptoLexemClass cls);
  virtual TCorvaneCryptoLexemClass LexemClass() const { return TCorvaneCryptoLexemClass::lcPlain; }
  bool IsComplex() const { return LexemClass() >= TCorvaneCryptoLexemClass::lcComplex; }

  virtual TCorvaneCryptoLexemInfo* GetItem(int index) const;
  virtual int GetCount() const { return 0; }
  virtual int SetCount(int count);
  virtual void AssignTo(TCorvaneCryptoLexemInfo& dest) const;
  // A copy of this element of the given class (its own when none); the copy's Parent is this.
  virtual std::unique_ptr<TCorvaneCryptoLexemInfo> Clone(const TCorvaneCryptoLexemClass* cls = nullptr) const;
  virtual TCorvaneCryptoLexemInfo* FindByName(std::string_view name);
  virtual TCorvaneCryptoLexemInfo* GetActual() { return this; }
  virtual int SelectChoice(std::string_view name);

  bool HasFlag(uint8_t flag) const { return (Flags & flag) != 0; }
  void SetFlag(uint8_t flag, bool on) { Flags = on ? uint8_t(Flags | flag) : uint8_t(Flags & ~flag); }
  // Clears Absent here and on every ancestor.
  void MarkPresent();

  // Value access through the stream of the root this element belongs to.
  TBytes ReadBytes() const;
  TBytes ReadInteger() const;
  std::string ReadOid() const;
  TDateTime ReadDateTime() const;
  std::u16string ReadUnicodeString() const;
  bool ReadBoolean() const;
  std::string ReadText() const;

  TCorvaneCryptoLexemData Data;
  TCorvaneCryptoLexemInfo* Parent = nullptr;
  std::string Name;
  uint8_t Flags = Asn1Flags::Absent;
  uint32_t AllowedTypes = 0;
  uint8_t Tag = 0;

protected:
  const TCorvaneCryptoMemoryStream* RootStream() const;
};

class TCorvaneCryptoOidLexemInfo : public TCorvaneCryptoLexemInfo {
public:
  TCorvaneCryptoLexemClass LexemClass() const override { return TCorvaneCryptoLexemClass::lcOid; }
  void AssignTo(TCorvaneCryptoLexemInfo& dest) const override;

  std::string ExpectedOid;
};

class TCorvaneCryptoComplexLexemInfo : public TCorvaneCryptoLexemInfo {
public:
  TCorvaneCryptoLexemClass LexemClass() const override { return TCorvaneCryptoLexemClass::lcComplex; }
  void AssignTo(TCorvaneCryptoLexemInfo& dest) const override;
  std::unique_ptr<TCorvaneCryptoLexemInfo> Clone(const TCorvaneCryptoLexemClass* cls = nullptr) const override;
  TCorvaneCryptoLexemInfo* FindByName(std::string_view name) override;
  TCorvaneCryptoLexemInfo* GetActual() override;
  int SelectChoice(std::string_view name) override;

  // Search without raising; nullptr when no element has the name.
  virtual TCorvaneCryptoLexemInfo* TryFindByName(std::string_view name);

  TCorvaneCryptoLexemInfos Children;
  int32_t ChosenIndex = -1;
};

class TCorvaneCryptoArrayLexemInfo : public TCorvaneCryptoComplexLexemInfo {
public:
  TCorvaneCryptoLexemClass LexemClass() const override { return TCorvaneCryptoLexemClass::lcArray; }
  TCorvaneCryptoLexemInfo* GetItem(int index) const override;
  int GetCount() const override;
  int SetCount(int count) override;
  TCorvaneCryptoLexemInfo* TryFindByName(std::string_view name) override;

  // The decoded occurrences; created on demand.
  std::unique_ptr<TCorvaneCryptoObjectList<TCorvaneCryptoLexemInfo>> Items;
};

class TCorvaneCryptoRootLexemInfo : public TCorvaneCryptoArrayLexemInfo {
public:
  TCorvaneCryptoLexemClass LexemClass() const override { return TCorvaneCryptoLexemClass::lcRoot; }
  TCorvaneCryptoLexemInfo* TryFindByName(std::string_view name) override;

  TCorvaneCryptoMemoryStream* Stream = nullptr;  // not owned
};

// Compiles characters [first, last) of a schema text into children of parent.
void CompileElements(std::string_view text, size_t first, size_t last, TCorvaneCryptoLexemInfo& parent);
TCorvaneCryptoLexemInfo* AddChild(TCorvaneCryptoLexemInfo& parent, TCorvaneCryptoASN1DataType dataType, bool isArray);
// The compiled, cached schema (compiled on first use under the unit lock). Never changed by
// its users: decoders work on clones.
const TCorvaneCryptoRootLexemInfo& Asn1SchemaTemplate(TCorvaneCryptoASN1Description description);
// A deep copy of the cached schema, made under the unit lock.
std::unique_ptr<TCorvaneCryptoRootLexemInfo> Asn1CloneSchema(TCorvaneCryptoASN1Description description);
// How many times a schema text has been compiled in this process (for the cache's tests).
int Asn1CompileCount(TCorvaneCryptoASN1Description description);

class TCorvaneCryptoASN1Compiler {
public:
  TCorvaneCryptoASN1Compiler() = default;
  ~TCorvaneCryptoASN1Compiler();
  TCorvaneCryptoASN1Compiler(const TCorvaneCryptoASN1Compiler&) = delete;
  TCorvaneCryptoASN1Compiler& operator=(const TCorvaneCryptoASN1Compiler&) = delete;

  bool Load(TCorvaneCryptoASN1Description description, const TBytes& bytes);
  // Decodes the stream from its position to its end; a foreign stream is copied first.
  bool Parse(TCorvaneCryptoASN1Description description, TCorvaneCryptoMemoryStream* stream);
  // nullptr without a tree; raises the not-found error for an unknown name.
  TCorvaneCryptoLexemInfo* FindElement(std::string_view name) const;

  std::unique_ptr<TCorvaneCryptoRootLexemInfo> Root;
  std::unique_ptr<TCorvaneCryptoMemoryStream> Stream;

private:
  void ReplaceStream(std::unique_ptr<TCorvaneCryptoMemoryStream> stream);
};

// The value readers over an element's data and the stream it lies in.
class TCorvaneCryptoASN1Reader {
public:
  static TBytes ReadSource(const TCorvaneCryptoMemoryStream* stream, const TCorvaneCryptoLexemData& data,
                           int64_t start, int64_t count);
  static TBytes ReadContent(const TCorvaneCryptoMemoryStream* stream, const TCorvaneCryptoLexemData& data);
  static TBytes ReadBytes(const TCorvaneCryptoMemoryStream* stream, const TCorvaneCryptoLexemData& data);
  static TBytes ReadInteger(const TCorvaneCryptoMemoryStream* stream, const TCorvaneCryptoLexemData& data);
  static std::string ReadOid(const TCorvaneCryptoMemoryStream* stream, const TCorvaneCryptoLexemData& data);
  static TDateTime ReadDateTime(const TCorvaneCryptoMemoryStream* stream, const TCorvaneCryptoLexemData& data);
  // The UTC value, before the conversion to local time.
  static TDateTime ReadUtcDateTime(const TCorvaneCryptoMemoryStream* stream, const TCorvaneCryptoLexemData& data);
  static std::u16string ReadUniversalString(const TCorvaneCryptoMemoryStream* stream,
                                            const TCorvaneCryptoLexemData& data);
  static std::u16string ReadUnicodeString(const TCorvaneCryptoMemoryStream* stream,
                                          const TCorvaneCryptoLexemData& data);
  static bool ReadBoolean(const TCorvaneCryptoMemoryStream* stream, const TCorvaneCryptoLexemData& data);
  static std::string ReadText(const TCorvaneCryptoMemoryStream* stream, const TCorvaneCryptoLexemData& data);
};

void SecureClearBytes(TBytes& bytes);
void SecureClearStream(TCorvaneCryptoMemoryStream& stream);
bool IsValidUtf8(const TBytes& bytes);
bool IsValidBmp(const TBytes& bytes);
bool IsValidStringContent(TCorvaneCryptoASN1DataType kind, const TBytes& bytes);
