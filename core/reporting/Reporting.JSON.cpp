/*
 * Streams a report as JSON without building a document in memory. The low-level writer tracks open
 * objects and arrays on a stack and uses it for indents, commas and nesting checks; the report
 * writer maps tables, records and summaries onto it. Header titles become member names, matched to
 * values by ColumnIndex, which is reset when a record or summary ends. Destroying the writer
 * closes the outer containers, so the stream must outlive it.
 */
#include "Reporting.JSON.h"

#include <cstdio>
#include <limits>

#include "Reporting.XML.h"

TJsonWriter::~TJsonWriter()
{
  try {
    while (Depth() > 0)
      EndContainer();
  } catch (...) {
  }
}

void TJsonWriter::BeginObject(const std::string& name)
{
  // The separator goes out first, while the parent is still on top of the stack. The depth is read
  // before the push, so the brace lines up with its siblings.
  if (!Containers.empty())
    NextElement();
  std::string line(static_cast<size_t>(Depth()), ' ');
  line += name.empty() ? "{" : JsonString(name) + ": {";
  WriteLine(line);
  Containers.push_back({true, TContainerType::ctObject});
}

void TJsonWriter::BeginArray(const std::string& name)
{
  if (!Containers.empty() && Containers.back().Kind == TContainerType::ctArray)
    throw Exception("Arrays can only contain objects");
  if (!Containers.empty())
    NextElement();
  std::string line(static_cast<size_t>(Depth()), ' ');
  line += name.empty() ? "[" : JsonString(name) + ": [";
  WriteLine(line);
  Containers.push_back({true, TContainerType::ctArray});
}

void TJsonWriter::Value(const std::string& name, const std::string& text)
{
  if (Containers.empty())
    throw Exception("No open container to write a value.");
  if (Containers.back().Kind == TContainerType::ctArray)
    throw Exception("Values can only be written within an object.");
  NextElement();
  Write(std::string(static_cast<size_t>(Depth()), ' ') + JsonString(name) + ": " + JsonValueText(text));
}

void TJsonWriter::EndContainer()
{
  if (Containers.empty())
    throw Exception("No open array or object to close");
  TContainerType kind = Containers.back().Kind;
  Containers.pop_back();
  // Values and closing brackets leave their line unfinished so that a comma can still follow; the
  // line is ended here, once the container gets no further element.
  WriteLine();
  Write(std::string(static_cast<size_t>(Depth()), ' ') + (kind == TContainerType::ctObject ? "}" : "]"));
}

void TJsonWriter::NextElement()
{
  if (Containers.empty())
    return;
  // The first element needs no comma and just marks the container as used; later ones finish the
  // previous line with a comma.
  if (Containers.back().IsEmpty) {
    Containers.back().IsEmpty = false;
    return;
  }
  Write(",\r\n");
}

std::string JsonString(const std::string& text)
{
  std::string out = "\"";
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", u);
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string JsonValueText(const std::string& text)
{
  size_t i = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    i = 1;
  }
  if (i < text.size() && text.find_first_not_of("0123456789", i) == std::string::npos) {
    // Accumulate in unsigned 64 bits, refusing anything beyond.
    unsigned long long v = 0;
    bool overflow = false;
    for (size_t k = i; k < text.size(); ++k) {
      unsigned d = static_cast<unsigned>(text[k] - '0');
      // Tested before multiplying, as the product could wrap. With v = 1844674407370955161 a next
      // digit of 5 still fits, while 6 lowers the limit to 1844674407370955160 and is refused.
      if (v > (std::numeric_limits<unsigned long long>::max() - d) / 10) {
        overflow = true;
        break;
      }
      v = v * 10 + d;
    }
    if (!overflow) {
      if (negative) {
        // The negative range reaches one further than the positive signed one:
        // -9223372036854775808 stays a number, -9223372036854775809 becomes a string.
        if (v <= static_cast<unsigned long long>(std::numeric_limits<long long>::max()) + 1ULL)
          return v == 0 ? "0" : "-" + std::to_string(v);
      } else {
        return std::to_string(v);
      }
    }
  }
  return JsonString(text);
}

TJSONReportWriter::TJSONReportWriter(TStream& stream) : Writer(std::make_unique<TJsonWriter>(stream, TEncoding::UTF8()))
{
  Writer->BeginObject();
  Writer->BeginArray("tables");
}

TJSONReportWriter::~TJSONReportWriter() = default;

void TJSONReportWriter::BeginTable(const std::string& id, const std::string& caption)
{
  // The outer object and the tables array make this 2. The table object and its records raise the
  // depth to 4, and EndTable closes back down to 2 with or without a summary.
  TableDepth = Writer->Depth();
  Writer->BeginObject();
  if (!id.empty())
    Writer->Value("id", id);
  if (!caption.empty())
    Writer->Value("caption", caption);
  Writer->BeginArray("records");
}

void TJSONReportWriter::EndTable()
{
  while (Writer->Depth() > TableDepth)
    Writer->EndContainer();
}

void TJSONReportWriter::EndRecord()
{
  Writer->EndContainer();
  ColumnIndex = 0;
}

void TJSONReportWriter::BeginSummary()
{
  // Closes the records array, so that the summary becomes a member of the table object beside it.
  Writer->EndContainer();
  Writer->BeginObject("summary");
}

void TJSONReportWriter::EndSummary()
{
  Writer->EndContainer();
  ColumnIndex = 0;
}

void TJSONReportWriter::WriteHeader(const std::vector<std::string>& texts)
{
  Header.clear();
  for (const auto& t : texts)
    Header.push_back(ColumnMemberName(t));
}

void TJSONReportWriter::WriteValue(const std::string& text)
{
  const std::string name =
      ColumnIndex >= 0 && ColumnIndex < static_cast<int32_t>(Header.size()) ? Header[static_cast<size_t>(ColumnIndex)] : "value";
  Writer->Value(name, text);
  ++ColumnIndex;
}
