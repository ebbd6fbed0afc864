// The status-change pop-up: the records the refresh hands it, the page it shows and where on
// the screen it goes.
#pragma once

#include <QRect>

#include <cstdint>
#include <string>
#include <vector>

class TGraphColorScheme;

enum class TStatusChangeKind : uint8_t { sckExpiring, sckExpired, sckError, sckRecovery };

struct TStatusChangeInfo {
  std::string Name;
  TStatusChangeKind Kind = TStatusChangeKind::sckError;
};

// The first three names of the kind, joined with ", ", then "... and %d more" for the rest.
std::string CollectNames(const std::vector<TStatusChangeInfo>& changes, TStatusChangeKind kind);
// The pop-up's whole page for the changes, in the scheme's background and text colours.
std::string BuildNotificationPage(const std::vector<TStatusChangeInfo>& changes, const TGraphColorScheme& scheme);

enum class TTaskbarEdge : uint8_t { teNone, teTop, teBottom, teLeft, teRight };

// The side where the screen's available area stops short of its whole area (the strip between
// them is the taskbar, returned in taskbar); teNone when the two are equal.
TTaskbarEdge GetTaskbarEdge(const QRect& screen, const QRect& available, QRect& taskbar);
// The pop-up's top-left corner 8 pixels off the taskbar at its far end, or off the work area's
// bottom-right corner when there is no taskbar.
QPoint NotificationPosition(TTaskbarEdge edge, const QRect& taskbar, const QRect& workArea, int width, int height);
