// Comma-separated report for spreadsheets.
#pragma once

#include <cstdint>
#include <memory>

#include "Reporting.Base.h"

// How a CSV writer writes; each writer keeps its own copy.
struct TCSVReportSettings {
  int32_t Encoding = 0;    // 0 the program's default (UTF-8), 1 UTF-8, 2 UTF-16 LE
  char Separator = '\0';   // the zero character: the list separator of the user's regional settings
};

// The list separator of the user's locale: a semicolon where numbers are written with a decimal
// comma (so spreadsheets there read the file), a comma elsewhere.
char RegionalListSeparator();

class TCSVReportWriter : public TReportWriter {
public:
  explicit TCSVReportWriter(TStream& stream, const TCSVReportSettings& settings = {});

  void BeginTable(const std::string& id, const std::string& caption) override;
  void EndTable() override;
  void BeginRecord() override;
  void EndRecord() override;
  void BeginSummary() override;
  void EndSummary() override;
  void WriteHeader(const std::vector<std::string>& texts) override;
  void WriteValue(const std::string& text) override;
  bool IsHumanReadable() const override { return false; }

  int32_t ColumnCount = 0;
  int32_t ColumnIndex = 0;
  std::unique_ptr<TBOMStreamWriter> Writer;

private:
  char separator_;
};
