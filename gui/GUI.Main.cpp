#include "GUI.Main.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "Base.Classes.h"
#include "Base.SysUtils.h"
#include "Common.Types.h"
#include "Core.Host.h"
#include "Core.HostManager.h"
#include "Core.Settings.h"
#include "Core.Storage.h"
#include "General.Lang.h"
#include "GUI.HtmlText.h"

namespace {

const char* const HeaderWords[] = {"Address", "Host", "Hostname", "Server", "Target", "URL"};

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
      fields.emplace_back(Trim(field));
      field.clear();
    }
  }
  fields.emplace_back(Trim(field));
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
      fields.emplace_back(Trim(line.substr(0, hash)));
      fields.emplace_back(Trim(line.substr(hash + 1)));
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
        const std::string line = Trim(raw);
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

const TStatusGroupItem StatusGroupItems[4] = {
    {"ok", "STATUS_OK_SVG", "Valid: %d"},
    {"expiring", "STATUS_EXPIRING_SVG", "Expiring: %d"},
    {"problem", "STATUS_PROBLEM_SVG", "Problems: %d"},
    {"unreachable", "STATUS_UNREACHABLE_SVG", "Unreachable: %d"},
};

namespace {

constexpr TStatusGroup LinkGroups[4] = {TStatusGroup::sgOK, TStatusGroup::sgExpiring, TStatusGroup::sgProblem,
                                        TStatusGroup::sgUnreachable};

}  // namespace

std::string FormatDuration(double days)
{
  // A date-time difference carries rounding noise far below a millisecond: 60 minutes must not
  // read as 61.
  double minutes = std::ceil(days * 1440.0 - 1e-6);
  if (!(minutes >= 1))
    minutes = 1;  // also a NaN
  minutes = std::min(minutes, double(INT32_MAX));
  const int64_t m = static_cast<int64_t>(minutes);
  if (m < 60)
    return Format(Language().Translate("%dm"), {m});
  if (m % 60 == 0)
    return Format(Language().Translate("%dh"), {m / 60});
  return Format(Language().Translate("%dh %dm"), {m / 60, m % 60});
}

std::string StatusItemHtml(const std::string& icon, const std::string& label)
{
  return icon + "<span>" + label + "</span>";
}

std::string BuildStatusLineHtml(const TStatusLineData& data, const TStatusLineIcons& icons)
{
  std::string line = "<div class=\"line\">";
  if (data.Checking && data.Total > 0) {
    const int32_t shown = std::min(data.Checked + 1, data.Total);
    line += "<span class=\"chip scan\">" +
            StatusItemHtml(icons.Checking,
                           HtmlEscape(Format(Language().Translate("Checking %d of %d"), {shown, data.Total}))) +
            "</span>";
  } else {
    line += "<span class=\"chip\">" + HtmlEscape(Language().Translate("Idle")) + "</span>";
  }
  for (int i = 0; i < 4; ++i) {
    const TStatusGroup group = LinkGroups[i];
    const int32_t count = data.Counts[static_cast<size_t>(group)];
    std::string classes = std::string("item ") + StatusGroupItems[i].CssClass;
    if (group == data.GroupFilter)
      classes += " on";
    else if (count == 0)
      classes += " zero";
    line += "<a class=\"" + classes + "\" href=\"cm:" + StatusGroupItems[i].CssClass + "\">" +
            StatusItemHtml(icons.Groups[i],
                           HtmlEscape(Format(Language().Translate(StatusGroupItems[i].LabelFormat), {count}))) +
            "</a>";
  }
  if (!data.Checking && data.NextDue > 0 && data.Counts[static_cast<size_t>(TStatusGroup::sgAll)] > 0)
    line += "<span class=\"item end\">" +
            StatusItemHtml(icons.Clock, HtmlEscape(Format(Language().Translate("Next check in %s"),
                                                          {FormatDuration(data.NextDue - data.Now)}))) +
            "</span>";
  line += "</div>";
  return line;
}

const std::string& StatusLinePageStyle()
{
  static const std::string style =
      ".line{display:flex;flex-wrap:wrap;align-items:center;gap:4px 10px;padding:5px 12px 7px}"
      ".item,.chip{display:flex;flex:none;align-items:center;gap:6px;white-space:nowrap}"
      ".chip{padding:2px 10px;border-radius:10px;background:var(--chip)}"
      ".scan{background:var(--fill-info);color:#ffffff}"
      "a.item{color:inherit;text-decoration:none;padding:2px 8px;border-radius:10px}"
      "a.item:hover{background:var(--chip)}"
      "a.on{background:var(--chip);font-weight:600}"
      ".zero{opacity:.55}"
      "svg{display:block;flex:none;width:16px;height:16px}"
      ".chip svg{width:14px;height:14px}"
      ".end{margin-left:auto}"
      ".ok svg{color:" + ColorToHtml(0x1EBE63) + "}"
      ".expiring svg{color:" + ColorToHtml(0x1AC6FF) + "}"
      ".problem svg,.unreachable svg{color:" + ColorToHtml(0x4444EF) + "}";
  return style;
}

TStatusGroup StatusGroupOfLink(std::string_view url)
{
  for (int i = 0; i < 4; ++i)
    if (url == std::string("cm:") + StatusGroupItems[i].CssClass)
      return LinkGroups[i];
  return TStatusGroup::sgAll;
}

namespace {

bool IsErrorStatus(TCertStatus s)
{
  return s == TCertStatus::csChainError || s == TCertStatus::csMismatch || s == TCertStatus::csUnreachable ||
         s == TCertStatus::csTLSError;
}

// The kind of a change and whether its setting lets it through.
bool ChangeKind(TCertStatus before, TCertStatus now, TStatusChangeKind& kind)
{
  switch (now) {
    case TCertStatus::csOK:
      kind = TStatusChangeKind::sckRecovery;
      return (before == TCertStatus::csExpired || IsErrorStatus(before)) &&
             Settings().GetBool("ALERT_ON_RECOVERY", false);
    case TCertStatus::csExpiring:
      kind = TStatusChangeKind::sckExpiring;
      return Settings().GetBool("ALERT_ON_EXPIRING", true);
    case TCertStatus::csExpired:
      kind = TStatusChangeKind::sckExpired;
      return Settings().GetBool("ALERT_ON_EXPIRED", true);
    case TCertStatus::csChainError:
    case TCertStatus::csMismatch:
    case TCertStatus::csUnreachable:
    case TCertStatus::csTLSError:
      kind = TStatusChangeKind::sckError;
      return Settings().GetBool("ALERT_ON_ERROR", true);
    default:
      return false;
  }
}

}  // namespace

std::vector<TStatusChangeInfo> CollectStatusChanges(std::map<int32_t, TCertStatus>& notified,
                                                    const std::vector<THostSnapshot>& snapshots)
{
  std::vector<TStatusChangeInfo> changes;
  if (!Settings().GetBool("ALERT_NOTIFICATIONS", true))
    return changes;
  for (const THostSnapshot& snap : snapshots) {
    const auto seen = notified.find(snap.ID);
    if (seen != notified.end() && seen->second != snap.LastStatus) {
      TStatusChangeInfo info;
      info.Name = snap.DisplayText();
      if (ChangeKind(seen->second, snap.LastStatus, info.Kind))
        changes.push_back(std::move(info));
    }
    notified[snap.ID] = snap.LastStatus;
  }
  return changes;
}
