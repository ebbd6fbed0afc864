#include "Reporting.CSV.h"

#include <langinfo.h>
#include <locale.h>

#include <string_view>

char RegionalListSeparator()
{
  locale_t user = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
  if (user == static_cast<locale_t>(0))
    return ',';
  const char* radix = nl_langinfo_l(RADIXCHAR, user);
  char separator = radix && radix[0] == ',' ? ';' : ',';
  freelocale(user);
  return separator;
}

namespace {
const TEncoding& SelectedEncoding(int32_t encoding)
{
  return encoding == 2 ? TEncoding::Unicode() : TEncoding::UTF8();
}

// A cell that a spreadsheet would take for a formula: one that begins with "=", "+", "-" or "@",
// or with a tab or carriage return (which some spreadsheets skip before such a character). A
// single character alone forms no formula: the "-" of a host without a grade stays as it is.
bool ReadsAsFormula(const std::string& text)
{
  return text.size() > 1 && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos;
}

std::string Quoted(const std::string& text)
{
  std::string out = "\"";
  for (char c : text) {
    if (c == '"')
      out += '"';
    out += c;
  }
  return out + "\"";
}
}  // namespace

TCSVReportWriter::TCSVReportWriter(TStream& stream, const TCSVReportSettings& settings)
    : Writer(std::make_unique<TBOMStreamWriter>(stream, SelectedEncoding(settings.Encoding))),
      separator_(settings.Separator != '\0' ? settings.Separator : RegionalListSeparator())
{
}

void TCSVReportWriter::BeginTable(const std::string& /*id*/, const std::string& caption)
{
  if (Writer->Stream.Size() > 0 || !caption.empty())
    Writer->WriteLine(caption);
}

void TCSVReportWriter::EndTable() { Writer->WriteLine(); }

void TCSVReportWriter::BeginRecord() { ColumnIndex = 0; }

void TCSVReportWriter::EndRecord() { Writer->WriteLine(); }

void TCSVReportWriter::BeginSummary() { ColumnIndex = 0; }

void TCSVReportWriter::EndSummary() { Writer->WriteLine(); }

void TCSVReportWriter::WriteHeader(const std::vector<std::string>& texts)
{
  ColumnIndex = 0;
  ColumnCount = static_cast<int32_t>(texts.size());
  std::string line;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0)
      line += separator_;
    line += Quoted(ReadsAsFormula(texts[i]) ? "'" + texts[i] : texts[i]);
  }
  Writer->WriteLine(line);
}

void TCSVReportWriter::WriteValue(const std::string& text)
{
  // Quoted whenever the value could otherwise shift columns or rows: user-given names may hold
  // the separator or line breaks. A name or address that would read as a formula is written as
  // text: quoted, with an apostrophe before it, so that opening the report runs nothing.
  if (ReadsAsFormula(text)) {
    Writer->Write(Quoted("'" + text));
  } else {
    bool quote = text.find_first_of(std::string(" \"\r\n") + separator_) != std::string::npos;
    Writer->Write(quote ? Quoted(text) : text);
  }
  ++ColumnIndex;
  if (ColumnIndex < ColumnCount)
    Writer->Write(std::string(1, separator_));
}
