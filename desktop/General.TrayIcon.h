// The program's icon in the desktop's notification area (system tray): its image, tool tip,
// context menu and click event. Where the desktop has no tray the icon is simply absent.
#pragma once

#include <functional>
#include <memory>

#include <QIcon>
#include <QImage>
#include <QObject>
#include <QString>

#include "OSUtil.h"

class QMenu;
class QSystemTrayIcon;

// The icon's image. Every change calls OnChange.
class TTrayIconImage {
public:
  // Takes a copy of the image's pixels: later changes of the source do not reach the icon.
  void Assign(const QImage& image);
  // The application's own icon.
  void AssignApplicationIcon();
  void Clear();
  bool Empty() const { return Handle.isNull(); }
  QIcon Handle;
  std::function<void()> OnChange;
};

class TCustomTrayIcon : public QObject {
public:
  // The object is owned by its owner (freed with it) when one is given.
  explicit TCustomTrayIcon(QObject* owner = nullptr);
  ~TCustomTrayIcon() override;

  bool Visible() const { return FVisible; }
  virtual void SetVisible(bool value) = 0;
  // The small-icon size, read once at construction: the size to load the image at.
  TIconSize IconSize;
  virtual TIconSize GetIconSize() const { return IconSize; }
  // The menu shown for a right click (not owned; none by default).
  QMenu* PopupMenu() const { return FPopupMenu; }
  virtual void SetPopupMenu(QMenu* menu) { FPopupMenu = menu; }
  TTrayIconImage& Icon() { return *FIcon; }
  std::function<void(QObject* sender)> OnClick;

  // Hands the current image (and tip) to the tray.
  virtual void UpdateIcon() = 0;

protected:
  // Called by the derived constructor, which owns the tray object the image change reaches.
  void InitIcon();
  virtual std::unique_ptr<TTrayIconImage> CreateIconImage() = 0;

  bool FVisible = false;
  QMenu* FPopupMenu = nullptr;
  std::unique_ptr<TTrayIconImage> FIcon;
};

class TTrayIcon : public TCustomTrayIcon {
public:
  explicit TTrayIcon(QObject* owner = nullptr);
  ~TTrayIcon() override;

  void SetVisible(bool value) override;
  void UpdateIcon() override;
  const QString& Hint() const { return FHint; }
  // The tool tip; empty shows the application title.
  void SetHint(const QString& text);
  void SetPopupMenu(QMenu* menu) override;
  // The tip the tray shows: the hint or the title, at most 127 UTF-16 units.
  const QString& TipText() const { return FTip; }
  // The tray object, for the program's own connections and for tests.
  QSystemTrayIcon* TrayObject() const { return FTray; }

  // Kept for callers that assign them; the desktop tray reports no tip pop-ups, so they are not
  // called.
  std::function<void(QObject* sender)> OnPopupOpen;
  std::function<void(QObject* sender)> OnPopupClose;

protected:
  std::unique_ptr<TTrayIconImage> CreateIconImage() override;

private:
  QString FHint;
  QString FTip;
  QSystemTrayIcon* FTray = nullptr;
};

// The first units of a text, at most max UTF-16 units, without splitting a surrogate pair.
QString TruncateUtf16(const QString& text, int max);
// The application title the tip falls back to.
QString ApplicationTitle();
