// HTML page report: one styled table per report table.
#pragma once

#include <memory>
#include <string>

#include "Reporting.Base.h"

// The product name, the title the program gives its HTML reports.
inline constexpr const char* kHtmlReportTitle = "Wardlight";

class THTMLWriter : public TTagStreamWriter {
public:
  THTMLWriter(TStream& stream, const TEncoding& encoding, const std::string& title);
};

class THTMLReportWriter : public TReportWriter {
public:
  explicit THTMLReportWriter(TStream& stream, const std::string& title = kHtmlReportTitle);

  void BeginTable(const std::string& id, const std::string& caption) override;
  void EndTable() override { Writer->CloseTag(); }
  void BeginRecord() override { Writer->OpenTag("tr"); }
  void EndRecord() override { Writer->CloseTag(); }
  void BeginSummary() override { Writer->OpenTag("tr", "class=\"sum\""); }
  void EndSummary() override { Writer->CloseTag(); }
  void WriteHeader(const std::vector<std::string>& texts) override;
  void WriteValue(const std::string& text) override { Writer->WriteElement("td", text); }
  bool IsHumanReadable() const override { return true; }

  std::unique_ptr<THTMLWriter> Writer;
};

// The id attribute of a table: id="..." with inner double quotes doubled; empty for no id.
std::string TableIdAttribute(const std::string& id);
