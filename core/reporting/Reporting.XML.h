// XML report: one element per value, named after the column titles.
#pragma once

#include <memory>

#include "Reporting.Base.h"

class TXMLWriter : public TTagStreamWriter {
public:
  TXMLWriter(TStream& stream, const TEncoding& encoding);
};

class TXMLReportWriter : public TReportWriter {
public:
  explicit TXMLReportWriter(TStream& stream);

  void BeginTable(const std::string& id, const std::string& caption) override;
  void EndTable() override;
  void BeginRecord() override { Writer->OpenTag("record"); }
  void EndRecord() override;
  void BeginSummary() override;
  void EndSummary() override;
  void WriteHeader(const std::vector<std::string>& texts) override;
  void WriteValue(const std::string& text) override;
  bool IsHumanReadable() const override { return false; }

  int32_t ColumnIndex = 0;
  int32_t TableDepth = 0;
  std::vector<std::string> Header;
  std::unique_ptr<TXMLWriter> Writer;
};

// The element or member name of a column title: lower case (Unicode, locale-independent), every
// blank "-".
std::string ColumnMemberName(const std::string& title);
// A valid XML element name made from a column title: the member name with every character that
// names may not hold replaced by "-", and "_" in front when it cannot start a name.
std::string XmlElementName(const std::string& title);
// Text that XML 1.0 can carry: control characters other than tab, CR and LF dropped.
std::string XmlText(const std::string& text);
