// The status-change pop-up: the records the refresh hands it, the page it shows and where on
// the screen it goes.
#pragma once

#include <QRect>
#include <QWidget>

#include <cstdint>
#include <string>
#include <vector>

class QTimer;
class TGraphColorScheme;
class TQuillonHtmlView;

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

// The pop-up window: borderless, above the other windows, never activated, without a taskbar
// button, slightly transparent. It closes itself on the fifth tick of its one-second timer or
// when it is clicked, and frees itself when it closes.
class TfmNotification : public QWidget {
public:
  explicit TfmNotification(QWidget* owner = nullptr);
  ~TfmNotification() override;

  TQuillonHtmlView* View() const { return FView; }
  QTimer* Timer() const { return FTimer; }
  int32_t TickCount() const { return FTickCount; }

  // The timer's handler: counts the tick and closes the window on the fifth.
  void TimerTick();
  // Off the taskbar's far end, or off the work area's bottom-right corner without a taskbar.
  void PlaceWindow();
  // Taller than its first 120 pixels when the page's wrapped lines need it, so every line shows.
  void FitToPage();
  void ShowWithoutActivation();

protected:
  void closeEvent(QCloseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void ClickClose();

  TQuillonHtmlView* FView;
  QTimer* FTimer;
  int32_t FTickCount = 0;
};

// The pop-up shown now, or null.
extern TfmNotification* CurrentNotification;

// Replaces the pop-up shown (if any) by one for the changes; nothing for an empty list.
void ShowStatusChanges(const std::vector<TStatusChangeInfo>& changes);
