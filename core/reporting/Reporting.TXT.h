// Aligned plain-text table report.
#pragma once

#include <memory>

#include "Reporting.Base.h"

// Buffers the current table until EndTable, so before that call nothing of it but the caption
// reaches the stream, and a table that is not ended is not printed. Records and summaries both
// restart at column 0.
class TTextReportWriter : public TReportWriter {
public:
  explicit TTextReportWriter(TStream& stream);

  void BeginTable(const std::string& id, const std::string& caption) override;
  void EndTable() override;
  void BeginRecord() override { ColumnIndex = 0; }
  void EndRecord() override {}
  void BeginSummary() override { ColumnIndex = 0; }
  void EndSummary() override {}
  void WriteHeader(const std::vector<std::string>& texts) override;
  void WriteValue(const std::string& text) override;
  bool IsHumanReadable() const override { return true; }

  int32_t ColumnCount = 0;
  int32_t ColumnIndex = 0;
  std::vector<std::vector<std::string>> Columns;  // entry 0 of each is the header
  std::unique_ptr<TBOMStreamWriter> Writer;
};
