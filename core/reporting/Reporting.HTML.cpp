/*
 * Builds an HTML page with one table element per report table. The page writer's constructor emits
 * everything up to the opened body, the report writer adds tables and rows inside it, and the tag
 * writer's destructor closes body and html.
 */
#include "Reporting.HTML.h"

THTMLWriter::THTMLWriter(TStream& stream, const TEncoding& encoding, const std::string& title)
    : TTagStreamWriter(stream, encoding)
{
  WriteLine("<!DOCTYPE html>");
  OpenTag("html");
  OpenTag("head");
  WriteSingleTag("meta", "charset=\"UTF-8\"");
  WriteElement("title", title);
  // The style text passes through Escape like other element text, so it must stay without quotes,
  // ampersands and angle brackets; a selector using one would be written as an entity.
  WriteElement("style",
               "th { background-color: gold; }\r\n"
               "td { background-color: lightyellow; padding: 10px; }\r\n"
               ".sum {font-weight: bold; }\r\n"
               "table { border-spacing: 2px; }");
  CloseTag();
  OpenTag("body");
}

std::string TableIdAttribute(const std::string& id)
{
  if (id.empty())
    return {};
  std::string out = "id=\"";
  for (char c : id) {
    if (c == '"')
      out += '"';
    out += c;
  }
  return out + "\"";
}

THTMLReportWriter::THTMLReportWriter(TStream& stream, const std::string& title)
    : Writer(std::make_unique<THTMLWriter>(stream, TEncoding::UTF8(), title))
{
}

void THTMLReportWriter::BeginTable(const std::string& id, const std::string& caption)
{
  Writer->OpenTag("table", TableIdAttribute(id));
  if (!caption.empty())
    Writer->WriteElement("caption", caption);
}

void THTMLReportWriter::WriteHeader(const std::vector<std::string>& texts)
{
  Writer->OpenTag("tr");
  for (const auto& t : texts)
    Writer->WriteElement("th", t);
  Writer->CloseTag();
}
