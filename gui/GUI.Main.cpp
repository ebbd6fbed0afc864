#include "GUI.Main.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "Base.Classes.h"
#include "Base.SysUtils.h"
#include "Common.Types.h"
#include "Core.Host.h"
#include "Core.HostManager.h"
#include "Core.Storage.h"

namespace {

const char* const HeaderWords[] = {"Address", "Host", "Hostname", "Server", "Target", "URL"};

std::string_view TrimControls(std::string_view s)
{
  while (!s.empty() && static_cast<unsigned char>(s.front()) < 33)
    s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) < 33)
    s.remove_suffix(1);
  return s;
}

bool IsDecimalInteger(std::string_view s, int64_t& value)
{
  return TryDecimalToInt64(s, value);
}

bool IsHeaderWord(const std::string& address)
{
  for (const char* word : HeaderWords)
    if (SameText(address, word))
      return true;
  return false;
}

}  // namespace

char DetectImportSeparator(std::string_view line)
{
  bool quoted = false, comma = false, tab = false, semicolon = false;
  for (char c : line) {
    if (c == '"')
      quoted = !quoted;
    else if (!quoted) {
      comma |= c == ',';
      tab |= c == '\t';
      semicolon |= c == ';';
    }
  }
  return comma ? ',' : tab ? '\t' : semicolon ? ';' : '\0';
}

void SplitImportFields(std::string_view line, char separator, std::vector<std::string>& fields)
{
  fields.clear();
  std::string field;
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') {
      if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
        field += '"';
        ++i;
      } else {
        quoted = !quoted;
      }
    } else if (c != separator || quoted) {
      field += c;
    } else {
      fields.emplace_back(TrimControls(field));
      field.clear();
    }
  }
  fields.emplace_back(TrimControls(field));
}

bool ParseImportLine(std::string_view line, std::vector<std::string>& fields, std::string& address,
                     int32_t& port, std::string& displayName)
{
  address.clear();
  displayName.clear();
  const char separator = DetectImportSeparator(line);
  if (separator != '\0') {
    SplitImportFields(line, separator, fields);
  } else {
    fields.clear();
    const size_t hash = line.find('#');
    if (hash != std::string_view::npos) {
      fields.emplace_back(TrimControls(line.substr(0, hash)));
      fields.emplace_back(TrimControls(line.substr(hash + 1)));
    } else {
      fields.emplace_back(line);
    }
  }
  std::string hostText = fields.front();
  const size_t scheme = hostText.find("://");
  if (scheme != std::string::npos)
    hostText.erase(0, scheme + 3);
  const size_t slash = hostText.find('/');
  if (slash != std::string::npos)
    hostText.erase(slash);
  port = 443;
  if (!ParseHostPort(hostText, address, port))
    return false;
  size_t next = 1;
  int64_t number = 0;
  if (port == 443 && fields.size() > 1 && IsDecimalInteger(fields[1], number)) {
    port = number < 0 || number > 65535 ? 0 : static_cast<int32_t>(number);
    next = 2;
  }
  if (fields.size() > next)
    displayName = fields[next];
  return port >= 1 && port <= 65535;
}

std::vector<std::string> ReadImportLines(const std::string& fileName)
{
  std::ifstream in(fileName, std::ios::binary);
  if (!in)
    throw EReadError(Format("Cannot open file \"%s\". %s", {fileName, std::strerror(errno)}));
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad())
    throw EReadError(Format("Cannot read file \"%s\".", {fileName}));
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n')
      continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
      ++i;
    start = i + 1;
  }
  if (start < text.size())
    lines.push_back(text.substr(start));
  if (!lines.empty() && lines.front().rfind("\xEF\xBB\xBF", 0) == 0)
    lines.front().erase(0, 3);
  return lines;
}

std::vector<THost*> ImportHostLines(THostManager& manager, TLightwardDB& db, const std::vector<std::string>& lines)
{
  std::vector<THost*> added;
  std::vector<std::string> fields;
  manager.Lock();
  db.Lock();
  try {
    db.BeginTransaction();
    std::string address, displayName;
    int32_t port = 443;
    int32_t countBeforeAdd = -1;  // while AddHost runs: the list's length before it
    try {
      for (const std::string& raw : lines) {
        const std::string_view line = TrimControls(raw);
        if (line.empty() || line.front() == '#' || line.front() == ';')
          continue;
        if (!ParseImportLine(line, fields, address, port, displayName))
          continue;
        if (added.empty() && IsHeaderWord(address))
          continue;
        if (manager.FindByAddressPort(address, port) != nullptr)
          continue;
        countBeforeAdd = manager.GetHostCount();
        THost* host = manager.AddHost(address, port, displayName);
        countBeforeAdd = -1;
        added.push_back(host);
      }
      db.Commit();
    } catch (...) {
      db.Rollback();
      // A host whose row could not be written stays in the list without an id; it goes too,
      // so the list and the database agree again.
      if (countBeforeAdd >= 0 && manager.GetHostCount() == countBeforeAdd + 1)
        added.push_back(manager.GetHost(countBeforeAdd));
      for (THost* host : added)
        manager.RemoveHost(host);
      throw;
    }
  } catch (...) {
    db.Unlock();
    manager.Unlock();
    throw;
  }
  db.Unlock();
  manager.Unlock();
  for (THost* host : added)
    manager.RequestHostCheck(host->ID);
  return added;
}
