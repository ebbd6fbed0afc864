// The table-report framework: one abstract table writer that every report format implements,
// and the text stream writers the formats write through.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Base.Classes.h"

class TReportWriter {
public:
  virtual ~TReportWriter() = default;
  virtual void BeginTable(const std::string& id, const std::string& caption) = 0;
  virtual void EndTable() = 0;
  virtual void BeginRecord() = 0;
  virtual void EndRecord() = 0;
  virtual void BeginSummary() = 0;
  virtual void EndSummary() = 0;
  virtual void WriteHeader(const std::vector<std::string>& texts) = 0;
  virtual void WriteValue(const std::string& text) = 0;
  virtual bool IsHumanReadable() const = 0;
};

class TStreamWriter {
public:
  TStreamWriter(TStream& stream, const TEncoding& encoding) : Stream(stream), Encoding(encoding) {}
  virtual ~TStreamWriter() = default;
  TStreamWriter(const TStreamWriter&) = delete;
  TStreamWriter& operator=(const TStreamWriter&) = delete;

  void WriteBytes(const TBytes& bytes);
  void Write(std::string_view text);
  void WriteLine(std::string_view text);
  void WriteLine();

  TStream& Stream;
  const TEncoding& Encoding;
};

// Starts an empty stream with the encoding's byte-order mark.
class TBOMStreamWriter : public TStreamWriter {
public:
  TBOMStreamWriter(TStream& stream, const TEncoding& encoding);
};

// Indented markup: one blank per open tag, every line ending with CR LF. Whatever is still open
// is closed when the writer goes.
class TTagStreamWriter : public TStreamWriter {
public:
  using TStreamWriter::TStreamWriter;
  ~TTagStreamWriter() override;

  int Depth() const { return static_cast<int>(Tags.size()); }
  void OpenTag(const std::string& tag, const std::string& attributes = {});
  void WriteSingleTag(const std::string& tag, const std::string& attributes = {});
  void WriteElement(const std::string& tag, const std::string& text, const std::string& attributes = {});
  void CloseTag();
  void CloseAll();

  std::vector<std::string> Tags;

private:
  std::string TagText(const std::string& tag, const std::string& attributes) const;
};

// Markup escaping of the five special characters; every other byte is copied.
std::string Escape(std::string_view text);

class THostSnapshot;

// The host table as every report format receives it: one table "certificates" captioned with
// the product name, the translated column titles, one row per host in list order.
// Expiry texts are counted from nowUtc.
void WriteHostReport(TReportWriter& writer, const std::vector<THostSnapshot>& hosts, double nowUtc);
