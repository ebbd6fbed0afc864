/*
 * Writes encoded text and indented markup to a stream, and drives a report writer through a table
 * of hosts. Text goes through Write, which encodes it, into WriteBytes, which hands it to the
 * stream. The tag writer keeps its open tags as a stack in Tags; the size of that stack gives both
 * the indent and what CloseAll still has to close.
 */
#include "Reporting.Base.h"

#include "Common.Types.h"
#include "Core.Snapshot.h"
#include "General.Lang.h"

void TStreamWriter::WriteBytes(const TBytes& bytes)
{
  if (!bytes.empty())
    Stream.WriteBuffer(bytes.data(), bytes.size());
}

void TStreamWriter::Write(std::string_view text) { WriteBytes(Encoding.GetBytes(text)); }

void TStreamWriter::WriteLine(std::string_view text)
{
  Write(text);
  WriteLine();
}

void TStreamWriter::WriteLine() { Write("\r\n"); }

TBOMStreamWriter::TBOMStreamWriter(TStream& stream, const TEncoding& encoding) : TStreamWriter(stream, encoding)
{
  if (stream.Position() == 0)
    WriteBytes(encoding.GetPreamble());
}

TTagStreamWriter::~TTagStreamWriter()
{
  // Closing tags are best effort here: a destructor must not throw, and a failed stream has
  // already reported its failure to the writer's user.
  try {
    CloseAll();
  } catch (...) {
  }
}

std::string TTagStreamWriter::TagText(const std::string& tag, const std::string& attributes) const
{
  std::string line(static_cast<size_t>(Depth()), ' ');
  line += "<" + tag;
  if (!attributes.empty())
    line += " " + attributes;
  line += ">";
  return line;
}

void TTagStreamWriter::OpenTag(const std::string& tag, const std::string& attributes)
{
  WriteLine(TagText(tag, attributes));
  // Pushed after the line is written: the tag's own line keeps the outer indent, and a write that
  // throws leaves no tag to close.
  Tags.push_back(tag);
}

void TTagStreamWriter::WriteSingleTag(const std::string& tag, const std::string& attributes)
{
  WriteLine(TagText(tag, attributes));
}

// The text is escaped here but the attributes are not, so callers must pass attributes that are
// already valid markup.
void TTagStreamWriter::WriteElement(const std::string& tag, const std::string& text, const std::string& attributes)
{
  WriteLine(TagText(tag, attributes) + Escape(text) + "</" + tag + ">");
}

void TTagStreamWriter::CloseTag()
{
  if (Tags.empty())
    return;
  std::string tag = Tags.back();
  // One less than the depth lines the closing tag up with its opening line: with two tags open,
  // the inner one was opened after one blank and closes after one.
  WriteLine(std::string(static_cast<size_t>(Depth() - 1), ' ') + "</" + tag + ">");
  Tags.pop_back();
}

void TTagStreamWriter::CloseAll()
{
  while (Depth() > 0)
    CloseTag();
}

std::string Escape(std::string_view text)
{
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
    case '"': out += "&quot;"; break;
    case '&': out += "&amp;"; break;
    case '\'': out += "&apos;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    default: out += c; break;
    }
  }
  return out;
}

void WriteHostReport(TReportWriter& writer, const std::vector<THostSnapshot>& hosts, double nowUtc)
{
  writer.BeginTable("certificates", "Wardlight");
  // These five titles match the five WriteValue calls below in number and order, because values
  // and titles are paired by position.
  writer.WriteHeader({Language().Translate("Name"), Language().Translate("Host"), Language().Translate("Grade"),
                      Language().Translate("Expires"), Language().Translate("Status")});
  for (const THostSnapshot& host : hosts) {
    writer.BeginRecord();
    writer.WriteValue(host.DisplayText());
    writer.WriteValue(host.AddressText());
    writer.WriteValue(std::string(1, host.Grade));
    writer.WriteValue(host.ExpiryText(nowUtc));
    writer.WriteValue(StatusText(host.Status));
    writer.EndRecord();
  }
  writer.EndTable();
}
