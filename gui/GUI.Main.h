// The main window's unit: the status line, the status-change rules and the host-list import.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Base.DateUtils.h"
#include "Common.Types.h"
#include "Core.HostManager.h"
#include "Core.Snapshot.h"
#include "GUI.Notification.h"

class THost;
class THostManager;
class TLightwardDB;

// Outside double quotes: a comma if the line has one, else a tab, else a semicolon, else 0.
char DetectImportSeparator(std::string_view line);
// Fields at the separator outside quotes, each trimmed of characters below code 33; "" inside
// quotes is one quote; quote characters are never part of a field.
void SplitImportFields(std::string_view line, char separator, std::vector<std::string>& fields);
// Address, port (443 when the line names none) and display name of one line; false for a line
// that names no usable host. A URL is reduced to its host and port.
bool ParseImportLine(std::string_view line, std::vector<std::string>& fields, std::string& address,
                     int32_t& port, std::string& displayName);

// The file's lines (CR LF, LF or CR ends; bytes unchanged), without the UTF-8 byte-order mark
// of the first line. Raises EReadError when the file cannot be read.
std::vector<std::string> ReadImportLines(const std::string& fileName);

// Adds every host of the lines that the manager does not hold yet, under the manager's lock
// and the database's, in one transaction, then asks for a check of each. A failure undoes the
// whole import (rolled back, the added hosts removed from the manager) and is raised again.
// Returns the added hosts in file order.
std::vector<THost*> ImportHostLines(THostManager& manager, TLightwardDB& db, const std::vector<std::string>& lines);

// The status line's groups, sgOK to sgUnreachable.
struct TStatusGroupItem {
  const char* CssClass;
  const char* IconResource;
  const char* LabelFormat;
};
extern const TStatusGroupItem StatusGroupItems[4];

// A duration in days as the status line shows it: whole minutes rounded up, at least 1, as
// "%dm", "%dh" or "%dh %dm" (translated).
std::string FormatDuration(double days);
// The icon (inline SVG, as it is) and the label (HTML) in a span.
std::string StatusItemHtml(const std::string& icon, const std::string& label);

// What the status line shows: the group counts (sgAll the total), the progress of the pass and
// the group filter in effect.
struct TStatusLineData {
  TStatusGroupCounts Counts{};
  bool Checking = false;
  int32_t Checked = 0;
  int32_t Total = 0;
  TDateTime NextDue = 0;
  TDateTime Now = 0;
  TStatusGroup GroupFilter = TStatusGroup::sgAll;
};
struct TStatusLineIcons {
  std::array<std::string, 4> Groups;  // sgOK to sgUnreachable
  std::string Clock;
  std::string Checking;
};
// The one-line HTML of the status bar: the chip, the four group links, the next check.
std::string BuildStatusLineHtml(const TStatusLineData& data, const TStatusLineIcons& icons);
// The page style the status line is loaded with.
const std::string& StatusLinePageStyle();
// The group whose link has this address ("cm:" and the group's class), sgAll for any other.
TStatusGroup StatusGroupOfLink(std::string_view url);

// The status changes the alert settings select, in snapshot order, from the statuses last seen
// (host id to status), which then take every snapshot's status. A host seen the first time is
// recorded without a change. Nothing at all happens with ALERT_NOTIFICATIONS off.
std::vector<TStatusChangeInfo> CollectStatusChanges(std::map<int32_t, TCertStatus>& notified,
                                                    const std::vector<THostSnapshot>& snapshots);
