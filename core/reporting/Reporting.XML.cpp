/*
 * Writes a report as XML under a single root element, and turns column titles and cell text into
 * what XML accepts. WriteHeader makes the element names, and WriteValue picks one by ColumnIndex,
 * which goes back to zero when a record or summary ends. A table holds a records element and,
 * after it, a possible summary. The root stays open until the tag writer's destructor closes it.
 */
#include "Reporting.XML.h"

#include <QString>

#include "Base.Unicode.h"

std::string ColumnMemberName(const std::string& title)
{
  std::string lower = QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())).toLower().toStdString();
  for (char& c : lower)
    if (c == ' ')
      c = '-';
  return lower;
}

namespace {
// The name start characters of XML 1.0 without the colon.
bool IsNameStartChar(char32_t c)
{
  return (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0xD6) ||
         (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
         (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
         (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNameChar(char32_t c)
{
  return IsNameStartChar(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}
}  // namespace

// The title "2nd Name" first becomes "2nd-name"; a digit cannot start a name, so the result is
// "_2nd-name", with the digit kept because it may stand later in a name. An empty title gives "_".
std::string XmlElementName(const std::string& title)
{
  std::string member = ColumnMemberName(title);
  std::string name;
  size_t pos = 0;
  bool first = true;
  while (pos < member.size()) {
    char32_t c = DecodeUtf8(member, pos);
    if (first && !IsNameStartChar(c))
      name += '_';
    first = false;
    // ":" is a valid name character only for namespaces, which these names are not.
    if (IsNameChar(c) && c != 0xFFFD)
      AppendUtf8(name, c);
    else
      name += '-';
  }
  return name.empty() ? "_" : name;
}

// Filtering byte by byte cannot split a character: the bytes of multi-byte UTF-8 sequences are
// 0x80 or above and pass through.
std::string XmlText(const std::string& text)
{
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 && c != '\t' && c != '\r' && c != '\n')
      continue;
    if (u == 0x7F)
      continue;
    out += c;
  }
  return out;
}

TXMLWriter::TXMLWriter(TStream& stream, const TEncoding& encoding) : TTagStreamWriter(stream, encoding)
{
  WriteLine("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
  OpenTag("root");
}

TXMLReportWriter::TXMLReportWriter(TStream& stream) : Writer(std::make_unique<TXMLWriter>(stream, TEncoding::UTF8())) {}

namespace {
// Single quotes and closing angle brackets may stand as they are inside a double-quoted value, so
// three characters are replaced.
std::string IdAttribute(const std::string& id)
{
  if (id.empty())
    return {};
  std::string out = "id=\"";
  for (char c : XmlText(id)) {
    if (c == '"')
      out += "&quot;";
    else if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else
      out += c;
  }
  return out + "\"";
}
}  // namespace

void TXMLReportWriter::BeginTable(const std::string& id, const std::string& caption)
{
  // With just the root open this is 1. EndTable returns to it by closing records and table, or the
  // table alone after a summary.
  TableDepth = Writer->Depth();
  Writer->OpenTag("table", IdAttribute(id));
  if (!caption.empty())
    Writer->WriteElement("caption", XmlText(caption));
  Writer->OpenTag("records");
}

void TXMLReportWriter::EndTable()
{
  while (Writer->Depth() > TableDepth)
    Writer->CloseTag();
}

void TXMLReportWriter::EndRecord()
{
  Writer->CloseTag();
  ColumnIndex = 0;
}

void TXMLReportWriter::BeginSummary()
{
  // Closes records, so this must follow the last record; the summary then stands beside records in
  // the table.
  Writer->CloseTag();
  Writer->OpenTag("summary");
}

void TXMLReportWriter::EndSummary()
{
  Writer->CloseTag();
  ColumnIndex = 0;
}

void TXMLReportWriter::WriteHeader(const std::vector<std::string>& texts)
{
  Header.clear();
  for (const auto& t : texts)
    Header.push_back(XmlElementName(t));
}

void TXMLReportWriter::WriteValue(const std::string& text)
{
  // A value beyond the header's columns has no element name; it is outside the protocol and
  // is written under a neutral name rather than reading past the header.
  const std::string name =
      ColumnIndex >= 0 && ColumnIndex < static_cast<int32_t>(Header.size()) ? Header[static_cast<size_t>(ColumnIndex)] : "value";
  Writer->WriteElement(name, XmlText(text));
  ++ColumnIndex;
}
