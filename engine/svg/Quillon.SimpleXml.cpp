/*
 * Reads XML leniently into a tree of heap nodes, going on past much malformed markup.
 * ParseXmlDocument sanitizes the text, skips the prolog and lets TXmlParser build the tree, where
 * ParseElement and ParseContent call each other once per nesting level and share one read
 * position. Parents own their children through the sibling list, and the document owns the root.
 * The parser skips a DOCTYPE without reading its entities, so ExpandAndRemoveDoctype has to run on
 * the text beforehand for references to them to be replaced.
 */
#include "Quillon.SimpleXml.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "Quillon.FontDescription.h"

// ---- nodes ----

TDOMNode::~TDOMNode()
{
  TDOMNode* child = FirstChild;
  while (child != nullptr) {
    // Read before the delete, because the pointer lives in the node being freed. The delete
    // recurses into the child's own children.
    TDOMNode* next = child->NextSibling;
    delete child;
    child = next;
  }
}

// Links the node in at the end and takes it over: the destructor will delete it. The node must be
// non-null and in no other list, since it is not unlinked from an earlier parent.
void TDOMNode::AppendChild(TDOMNode* node)
{
  node->ParentNode = this;
  node->NextSibling = nullptr;
  node->PreviousSibling = LastChild;
  if (LastChild != nullptr)
    LastChild->NextSibling = node;
  else
    FirstChild = node;
  LastChild = node;
}

// Compares with exact case; the first of several equal names wins. A missing attribute gives a
// shared empty string, so callers can't tell it from an empty value. As the parser cuts prefixes,
// "xlink:href" is found as "href".
const std::string& TDOMElement::GetAttribute(std::string_view name) const
{
  static const std::string empty;
  for (size_t i = 0; i < AttrNames.size(); ++i)
    if (AttrNames[i] == name)
      return AttrValues[i];
  return empty;
}

TXMLDocument::~TXMLDocument() { delete DocumentElement; }

// ---- the reader ----

namespace {

// Bounds the recursion of ParseElement and ParseContent, and with it that of the node destructor
// on parsed trees. An element met at this depth is still created with its attributes, but its
// content is skipped.
constexpr int kMaxDepth = 256;
constexpr size_t kMaxEntityName = 33;

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

std::string CutPrefix(std::string_view name)
{
  const size_t colon = name.find(':');
  return std::string(colon == std::string_view::npos ? name : name.substr(colon + 1));
}

void LowerAscii(std::string& s)
{
  for (char& c : s)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c + 32);
}

bool IsTrimmedEmpty(std::string_view s)
{
  return std::all_of(s.begin(), s.end(), IsBlank);
}

// Decodes the name between "&" and ";"; false leaves the reference as written.
bool DecodeEntity(std::string_view name, std::string& out)
{
  if (name == "lt") {
    out += '<';
  } else if (name == "gt") {
    out += '>';
  } else if (name == "amp") {
    out += '&';
  } else if (name == "quot") {
    out += '"';
  } else if (name == "apos") {
    out += '\'';
  } else if (name.size() >= 2 && name[0] == '#') {
    uint32_t value = 0;
    const bool hex = name[1] == 'x' || name[1] == 'X';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty())
      return false;
    // The cap just above the last code point stops overflow for digit strings of whatever length:
    // 0x110000 * 16 + 15 still fits in 32 bits. A character that is no digit resets the value to
    // 0, which is refused like "&#0;".
    for (char c : digits) {
      int d = -1;
      if (c >= '0' && c <= '9')
        d = c - '0';
      else if (hex && c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
      else if (hex && c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
      if (d < 0) {
        value = 0;
        break;
      }
      value = std::min<uint32_t>(value * (hex ? 16 : 10) + static_cast<uint32_t>(d), 0x110000);
    }
    if (value == 0)
      return false;
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
      value = 0xFFFD;
    AppendUtf8Char(out, value);
  } else {
    return false;
  }
  return true;
}

struct TXmlParser {
  std::string_view Data;
  size_t Pos = 0;  // 0-based index of the next byte
  int Depth = 0;

  size_t Left() const { return Data.size() - Pos; }
  bool AtEnd() const { return Pos >= Data.size(); }
  // Pos must not pass Data.size(), as substr would throw; at the end itself the view is empty and
  // the test is false for non-empty text.
  bool LookingAt(std::string_view s) const { return Data.substr(Pos, s.size()) == s; }

  void SkipWhitespace()
  {
    while (Pos < Data.size() && IsBlank(Data[Pos]))
      ++Pos;
  }

  std::string_view ReadName()
  {
    const size_t start = Pos;
    while (Pos < Data.size()) {
      const char c = Data[Pos];
      if (c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '/' || c == '=' || c == '>')
        break;
      ++Pos;
    }
    return Data.substr(start, Pos - start);
  }

  void SkipPast(std::string_view terminator)
  {
    const size_t at = Data.find(terminator, Pos);
    Pos = at == std::string_view::npos ? Data.size() : at + terminator.size();
  }

  void SkipComment() { SkipPast("-->"); }
  void SkipProcessingInstruction() { SkipPast("?>"); }

  // Called after "<!". An inner "<" needs a ">" of its own, so the entity declarations inside a
  // DOCTYPE's brackets don't end it: "<!DOCTYPE a [<!ENTITY b "c">]>" takes the count through 1,
  // 2, 1, 0.
  void SkipDeclaration()
  {
    int nesting = 1;
    while (Pos < Data.size()) {
      const char c = Data[Pos++];
      if (c == '<') {
        ++nesting;
      } else if (c == '>' && --nesting == 0) {
        return;
      }
    }
  }

  std::string ReadCData()
  {
    const size_t at = Data.find("]]>", Pos);
    const size_t end = at == std::string_view::npos ? Data.size() : at;
    std::string text(Data.substr(Pos, end - Pos));
    Pos = at == std::string_view::npos ? Data.size() : at + 3;
    return text;
  }

  std::string ReadText(char delimiter)
  {
    std::string out;
    for (;;) {
      size_t stop = Pos;
      while (stop < Data.size() && Data[stop] != delimiter && Data[stop] != '&')
        ++stop;
      out.append(Data.substr(Pos, stop - Pos));
      Pos = stop;
      if (Pos >= Data.size() || Data[Pos] == delimiter)
        return out;
      // "&": a reference only when a short name ends in ";".
      size_t end = Pos + 1;
      while (end < Data.size() && end - Pos - 1 <= kMaxEntityName) {
        const char c = Data[end];
        if (c == ';' || c == delimiter || c == '<' || IsBlank(c))
          break;
        ++end;
      }
      const size_t nameLength = end - Pos - 1;
      // DecodeEntity writes straight to out, so it must add nothing when it answers false.
      if (end < Data.size() && Data[end] == ';' && nameLength <= kMaxEntityName &&
          DecodeEntity(Data.substr(Pos + 1, nameLength), out)) {
        Pos = end + 1;
        continue;
      }
      if (end < Data.size() && Data[end] == ';' && nameLength <= kMaxEntityName) {
        // Known form, unknown or zero value: kept whole.
        out.append(Data.substr(Pos, end + 1 - Pos));
        Pos = end + 1;
        continue;
      }
      out += '&';
      ++Pos;
    }
  }

  std::string ReadQuotedValue()
  {
    SkipWhitespace();
    if (Pos < Data.size() && (Data[Pos] == '"' || Data[Pos] == '\'')) {
      const char quote = Data[Pos++];
      std::string value = ReadText(quote);
      if (Pos < Data.size() && Data[Pos] == quote)
        ++Pos;
      return value;
    }
    return std::string();
  }

  // Passes over the content of an element nested too deep, by counting tags instead of recursing,
  // and consumes its end tag. For "<b><c/></b></a>" after "<a>" the count goes 1, 2, 2, 1, 0.
  void SkipElementContent()
  {
    int nesting = 1;
    while (nesting > 0 && Pos < Data.size()) {
      if (LookingAt("</")) {
        --nesting;
        SkipPast(">");
      } else if (LookingAt("<!--")) {
        Pos += 4;
        SkipComment();
      } else if (LookingAt("<![CDATA[")) {
        Pos += 9;
        SkipPast("]]>");
      } else if (LookingAt("<?")) {
        Pos += 2;
        SkipProcessingInstruction();
      } else if (LookingAt("<!")) {
        Pos += 2;
        SkipDeclaration();
      } else if (Data[Pos] == '<') {
        ++Pos;
        char quote = 0;
        while (Pos < Data.size()) {
          const char c = Data[Pos];
          if (quote != 0) {
            if (c == quote)
              quote = 0;
          } else if (c == '"' || c == '\'') {
            quote = c;
          } else if (c == '>') {
            break;
          }
          ++Pos;
        }
        if (Pos < Data.size()) {
          if (Data[Pos - 1] != '/')
            ++nesting;
          ++Pos;
        }
      } else {
        ++Pos;
      }
    }
  }

  // Expects Pos at "<"; without a name after it the answer is null and the "<" is consumed. The
  // caller owns the returned element. Tag names are lowercased, attribute names keep their case.
  TDOMElement* ParseElement()
  {
    if (Pos >= Data.size() || Data[Pos] != '<')
      return nullptr;
    ++Pos;
    const std::string_view rawName = ReadName();
    if (rawName.empty())
      return nullptr;
    std::string name = CutPrefix(rawName);
    LowerAscii(name);
    auto element = std::make_unique<TDOMElement>(std::move(name));
    while (Pos < Data.size()) {
      SkipWhitespace();
      if (Pos >= Data.size() || Data[Pos] == '/' || Data[Pos] == '>')
        break;
      const std::string_view attrName = ReadName();
      if (attrName.empty()) {
        // Only "=" can leave the name empty here, since blanks, "/" and ">" were handled above;
        // stepping over it keeps the loop moving.
        ++Pos;
        continue;
      }
      std::string attr = CutPrefix(attrName);
      SkipWhitespace();
      std::string value;
      if (Pos < Data.size() && Data[Pos] == '=') {
        ++Pos;
        value = ReadQuotedValue();
      } else {
        value = attr;
      }
      element->AttrNames.push_back(std::move(attr));
      element->AttrValues.push_back(std::move(value));
    }
    bool empty = false;
    if (Pos < Data.size() && Data[Pos] == '/') {
      empty = true;
      ++Pos;
    }
    if (Pos < Data.size() && Data[Pos] == '>')
      ++Pos;
    if (!empty) {
      if (Depth < kMaxDepth) {
        ++Depth;
        ParseContent(*element);
        --Depth;
      } else {
        SkipElementContent();
      }
    }
    return element.release();
  }

  // Reads children until an end tag or the end of the data. The name in the end tag is not
  // compared, so whichever comes first closes this element.
  void ParseContent(TDOMElement& parent)
  {
    // TagName is already lowercase and without prefix, so "<svg:TEXT>" matches too. In other
    // elements, text that is blank after decoding makes no node.
    const bool keepBlank = parent.TagName == "text" || parent.TagName == "tspan";
    while (Pos < Data.size()) {
      if (Data[Pos] == '<') {
        if (LookingAt("</")) {
          Pos += 2;
          ReadName();
          SkipPast(">");
          return;
        }
        if (LookingAt("<!--")) {
          Pos += 4;
          SkipComment();
        } else if (LookingAt("<![CDATA[")) {
          Pos += 9;
          std::string text = ReadCData();
          if (!text.empty())
            AppendText(parent, std::move(text));
        } else if (LookingAt("<?")) {
          Pos += 2;
          SkipProcessingInstruction();
        } else if (LookingAt("<!")) {
          Pos += 2;
          SkipDeclaration();
        } else {
          const size_t before = Pos;
          if (TDOMElement* child = ParseElement())
            parent.AppendChild(child);
          else if (Pos == before)
            ++Pos;  // "<" without a name: step over it
        }
      } else {
        std::string text = ReadText('<');
        if (keepBlank ? !text.empty() : !IsTrimmedEmpty(text))
          AppendText(parent, std::move(text));
      }
    }
  }

  static void AppendText(TDOMElement& parent, std::string text)
  {
    auto* node = new TDOMNode();
    node->NodeType = TDOMNode::TextNode;
    node->NodeValue = std::move(text);
    parent.AppendChild(node);
  }
};

}  // namespace

std::unique_ptr<TXMLDocument> ParseXmlDocument(std::string text)
{
  // Must come before Data is set, as the parser only views this string. The nodes keep copies, so
  // the string may go when the function returns.
  text = SanitizeUtf8(std::move(text));
  TXmlParser p;
  p.Data = text;
  if (p.LookingAt("\xEF\xBB\xBF"))
    p.Pos = 3;
  for (;;) {
    p.SkipWhitespace();
    if (p.LookingAt("<?")) {
      p.Pos += 2;
      p.SkipProcessingInstruction();
    } else if (p.LookingAt("<!--")) {
      p.Pos += 4;
      p.SkipComment();
    } else if (p.LookingAt("<!")) {
      p.Pos += 2;
      p.SkipDeclaration();
    } else {
      break;
    }
  }
  if (p.AtEnd())
    return nullptr;
  // Anything but "<" here gives null, so text before the root refuses the document; what follows
  // the root is not read.
  TDOMElement* root = p.ParseElement();
  if (root == nullptr)
    return nullptr;
  auto doc = std::make_unique<TXMLDocument>();
  doc->NodeType = TDOMNode::ElementNode;
  doc->DocumentElement = root;
  return doc;
}

// ---- DOCTYPE entities ----

void ExpandDoctypeEntities(std::string& text, size_t doctypeStart, size_t doctypeEnd)
{
  // Both positions are 1-based and inclusive, so doctypeEnd is also the 0-based index of the first
  // byte after the DOCTYPE.
  if (doctypeStart < 1 || doctypeEnd < doctypeStart || doctypeEnd > text.size())
    return;
  const size_t open = text.find('[', doctypeStart - 1);
  if (open == std::string::npos || open + 1 > doctypeEnd)
    return;
  const size_t close = text.find(']', open + 1);
  if (close == std::string::npos || close + 1 > doctypeEnd)
    return;
  // This view, the names and the values all point into text, so text must stay untouched until the
  // result replaces it at the end.
  const std::string_view subset = std::string_view(text).substr(open + 1, close - open - 1);

  // The declarations in order; a name may be declared more than once.
  std::vector<std::string_view> values;
  std::unordered_map<std::string_view, std::vector<size_t>> byName;
  size_t longestName = 0;
  for (size_t at = subset.find("<!ENTITY"); at != std::string_view::npos; at = subset.find("<!ENTITY", at)) {
    size_t i = at + 8;
    while (i < subset.size() && IsBlank(subset[i]))
      ++i;
    const size_t nameStart = i;
    while (i < subset.size() && !IsBlank(subset[i]) && subset[i] != '"' && subset[i] != '\'')
      ++i;
    const std::string_view name = subset.substr(nameStart, i - nameStart);
    while (i < subset.size() && IsBlank(subset[i]))
      ++i;
    // Set past the keyword even when the declaration is skipped, so the search moves on.
    // Declarations with no quote right after the name, as with SYSTEM, are left out.
    at = i;
    if (i >= subset.size() || (subset[i] != '"' && subset[i] != '\''))
      continue;
    const size_t valueEnd = subset.find(subset[i], i + 1);
    if (valueEnd == std::string_view::npos)
      continue;
    at = valueEnd + 1;
    if (name.empty() || name.find_first_of("&;") != std::string_view::npos)
      continue;  // no reference can name it
    byName[name].push_back(values.size());
    values.push_back(subset.substr(i + 1, valueEnd - i - 1));
    longestName = std::max(longestName, name.size());
  }
  if (values.empty())
    return;

  // Declarations are applied in order, each to the whole text after the DOCTYPE including the
  // values that earlier ones inserted, and never to the value it inserts itself. So a reference
  // that appeared after declaration k's turn is expanded by the first declaration of its name
  // that comes after k. One pass over the text with a stack of inserted values gives exactly
  // that, in time proportional to the output; the budget bounds the output.
  struct TSegment {
    std::string_view Text;
    size_t Pos;
    size_t After;  // declarations up to this index (exclusive) have had their turn
  };
  const std::string_view body = std::string_view(text).substr(doctypeEnd);
  std::string out(text.substr(0, doctypeEnd));
  out.reserve(text.size());
  // Counts bytes of inserted values, 1,048,576 in total. Once the next value would not fit,
  // expansion stops for good and what remains is copied as written.
  int64_t budget = 0x100000;
  bool exhausted = false;
  std::vector<TSegment> stack;
  stack.push_back({body, 0, 0});
  // With a = "x&b;" declared before b = "y", "&a;" pushes value 0 with After 1, "&b;" then finds
  // index 1 and the output is "xy". Declared the other way round, b has index 0, below After 2,
  // and "&b;" stays. After grows with each nested push, so a value that names itself can't
  // recurse.
  while (!stack.empty()) {
    TSegment& seg = stack.back();
    if (seg.Pos >= seg.Text.size()) {
      stack.pop_back();
      continue;
    }
    const size_t amp = exhausted ? std::string_view::npos : seg.Text.find('&', seg.Pos);
    if (amp == std::string_view::npos) {
      out.append(seg.Text.substr(seg.Pos));
      seg.Pos = seg.Text.size();
      continue;
    }
    out.append(seg.Text.substr(seg.Pos, amp - seg.Pos));
    seg.Pos = amp;
    const size_t semi = seg.Text.find(';', amp + 1);
    bool expanded = false;
    if (semi != std::string_view::npos && semi - amp - 1 <= longestName) {
      const std::string_view name = seg.Text.substr(amp + 1, semi - amp - 1);
      const auto it = byName.find(name);
      if (it != byName.end()) {
        // First declaration whose turn comes after this text appeared.
        size_t chosen = SIZE_MAX;
        for (auto k = it->second.begin(); k != it->second.end(); ++k) {
          if (*k >= seg.After) {
            chosen = *k;
            break;
          }
        }
        if (chosen != SIZE_MAX) {
          budget -= static_cast<int64_t>(values[chosen].size());
          if (budget < 0) {
            exhausted = true;
          } else {
            // Set before the push, which may reallocate the stack and leave seg dangling.
            seg.Pos = semi + 1;
            stack.push_back({values[chosen], 0, chosen + 1});
            expanded = true;
          }
        }
      }
    }
    if (!expanded && !exhausted) {
      // Only the "&" is written, so a later reference before the same ";" is still found, as the
      // second one in "&b &c;".
      out += '&';
      seg.Pos = amp + 1;
    }
  }
  text = std::move(out);
}

void ExpandAndRemoveDoctype(std::string& text)
{
  const size_t start = text.find("<!DOCTYPE");
  if (start == std::string::npos)
    return;
  // The first ">" that is not inside the "[...]" subset.
  size_t end = std::string::npos;
  bool inSubset = false;
  for (size_t i = start + 9; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '[')
      inSubset = true;
    else if (c == ']')
      inSubset = false;
    else if (c == '>' && !inSubset) {
      end = i;
      break;
    }
  }
  if (end == std::string::npos)
    return;
  ExpandDoctypeEntities(text, start + 1, end + 1);
  // The positions are still valid, as the expansion changes only what follows the DOCTYPE.
  text.erase(start, end + 1 - start);
}
