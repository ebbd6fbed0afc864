/*
 * Collects a table's cells by column and prints them when the table ends, because the column
 * widths are not known earlier. WriteHeader starts one column per title, WriteValue appends to the
 * column at ColumnIndex, and EndTable measures, prints and then clears the columns for the next
 * table.
 */
#include "Reporting.TXT.h"

#include <algorithm>

namespace {
size_t CodePointCount(const std::string& text)
{
  // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so the two bytes C3 A9
  // give 1.
  return static_cast<size_t>(std::count_if(text.begin(), text.end(),
                                           [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}
}  // namespace

TTextReportWriter::TTextReportWriter(TStream& stream)
    : Writer(std::make_unique<TBOMStreamWriter>(stream, TEncoding::UTF8()))
{
}

void TTextReportWriter::BeginTable(const std::string& /*id*/, const std::string& caption)
{
  if (Writer->Stream.Size() > 0 || !caption.empty())
    Writer->WriteLine(caption);
}

void TTextReportWriter::WriteHeader(const std::vector<std::string>& texts)
{
  ColumnCount = static_cast<int32_t>(texts.size());
  for (const auto& t : texts)
    Columns.push_back({t});
}

void TTextReportWriter::WriteValue(const std::string& text)
{
  // Values beyond the header's columns are dropped, though the index still advances.
  if (ColumnIndex >= 0 && ColumnIndex < static_cast<int32_t>(Columns.size()))
    Columns[static_cast<size_t>(ColumnIndex)].push_back(text);
  ++ColumnIndex;
}

void TTextReportWriter::EndTable()
{
  std::vector<size_t> widths;
  size_t lines = 0;
  for (const auto& column : Columns) {
    size_t width = 0;
    for (const auto& cell : column)
      width = std::max(width, CodePointCount(cell));
    widths.push_back(width);
    lines = std::max(lines, column.size());
  }
  for (size_t line = 0; line < lines; ++line) {
    std::string text;
    for (size_t c = 0; c < Columns.size(); ++c) {
      // A row that left a cell out shows it blank, so later rows stay aligned.
      const std::string cell = line < Columns[c].size() ? Columns[c][line] : std::string();
      // Cells are right-aligned with one blank between columns: a cell of 3 characters in a second
      // column of width 5 has target 6 and gets 3 blanks in front.
      size_t target = widths[c] + (c > 0 ? 1 : 0);
      size_t length = CodePointCount(cell);
      if (length < target)
        text.append(target - length, ' ');
      text += cell;
    }
    Writer->WriteLine(text);
    if (line == 0) {
      std::string rule;
      for (size_t c = 0; c < Columns.size(); ++c) {
        if (c > 0)
          rule += ' ';
        rule.append(widths[c], '=');
      }
      Writer->WriteLine(rule);
    }
  }
  Columns.clear();
}
