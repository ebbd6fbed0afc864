// JSON report through a small streaming writer: one member or element per line, one blank of
// indent per open container.
#pragma once

#include <memory>

#include "Reporting.Base.h"

enum class TContainerType { ctObject, ctArray };

struct TContainer {
  bool IsEmpty = true;
  TContainerType Kind = TContainerType::ctObject;
};

class TJsonWriter : public TStreamWriter {
public:
  using TStreamWriter::TStreamWriter;
  ~TJsonWriter() override;

  int Depth() const { return static_cast<int>(Containers.size()); }
  void BeginObject(const std::string& name = {});
  void BeginArray(const std::string& name = {});
  void Value(const std::string& name, const std::string& text);
  void EndContainer();
  void NextElement();

  std::vector<TContainer> Containers;
};

// A JSON string literal of the text (RFC 8259 escaping; non-ASCII copied).
std::string JsonString(const std::string& text);
// A member value: a number when the text is an integer that fits 64 bits, else a string.
std::string JsonValueText(const std::string& text);

class TJSONReportWriter : public TReportWriter {
public:
  explicit TJSONReportWriter(TStream& stream);
  ~TJSONReportWriter() override;

  void BeginTable(const std::string& id, const std::string& caption) override;
  void EndTable() override;
  void BeginRecord() override { Writer->BeginObject(); }
  void EndRecord() override;
  void BeginSummary() override;
  void EndSummary() override;
  void WriteHeader(const std::vector<std::string>& texts) override;
  void WriteValue(const std::string& text) override;
  bool IsHumanReadable() const override { return false; }

  int32_t ColumnIndex = 0;
  int32_t TableDepth = 0;
  std::vector<std::string> Header;
  std::unique_ptr<TJsonWriter> Writer;
};
