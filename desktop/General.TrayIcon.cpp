#include "General.TrayIcon.h"

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>

namespace {
constexpr int kTipLength = 127;
}

QString TruncateUtf16(const QString& text, int max)
{
  if (text.size() <= max)
    return text;
  int n = max;
  // Never end on the first half of a pair.
  if (n > 0 && text.at(n - 1).isHighSurrogate() && text.at(n).isLowSurrogate())
    --n;
  return text.left(n);
}

QString ApplicationTitle()
{
  return QGuiApplication::applicationDisplayName();
}

// --- TTrayIconImage -------------------------------------------------------------------------------

void TTrayIconImage::Assign(const QImage& image)
{
  // QImage shares its pixels until one side writes; a deep copy keeps the icon independent.
  QImage copy = image.copy();
  Handle = copy.isNull() ? QIcon() : QIcon(QPixmap::fromImage(copy));
  if (OnChange)
    OnChange();
}

void TTrayIconImage::AssignApplicationIcon()
{
  Handle = QApplication::windowIcon();
  if (OnChange)
    OnChange();
}

void TTrayIconImage::Clear()
{
  Handle = QIcon();
  if (OnChange)
    OnChange();
}

// --- TCustomTrayIcon ------------------------------------------------------------------------------

TCustomTrayIcon::TCustomTrayIcon(QObject* owner) : QObject(owner)
{
  IconSize = GetOSUtil().GetSmallIconSize();
}

TCustomTrayIcon::~TCustomTrayIcon() = default;

void TCustomTrayIcon::InitIcon()
{
  FIcon = CreateIconImage();
  FIcon->OnChange = [this] { UpdateIcon(); };
}

// --- TTrayIcon ------------------------------------------------------------------------------------

TTrayIcon::TTrayIcon(QObject* owner) : TCustomTrayIcon(owner)
{
  FTray = new QSystemTrayIcon(this);
  FTip = TruncateUtf16(ApplicationTitle(), kTipLength);
  QObject::connect(FTray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    // A click: a press and release on the icon, reported once by the tray.
    if (reason == QSystemTrayIcon::Trigger && OnClick)
      OnClick(this);
  });
  InitIcon();
  UpdateIcon();
}

TTrayIcon::~TTrayIcon()
{
  // Remove the icon whether or not it is shown.
  if (FTray)
    FTray->hide();
  if (FIcon)
    FIcon->OnChange = nullptr;
}

std::unique_ptr<TTrayIconImage> TTrayIcon::CreateIconImage()
{
  return std::make_unique<TTrayIconImage>();
}

void TTrayIcon::SetVisible(bool value)
{
  if (value == FVisible)
    return;
  FVisible = value;
  FTray->setVisible(value);
}

void TTrayIcon::UpdateIcon()
{
  // The tray keeps the image and tip while hidden and shows them when the icon is shown.
  FTray->setIcon(FIcon ? FIcon->Handle : QIcon());
  FTray->setToolTip(FTip);
}

void TTrayIcon::SetHint(const QString& text)
{
  if (text == FHint)
    return;
  FHint = text;
  FTip = TruncateUtf16(text.isEmpty() ? ApplicationTitle() : text, kTipLength);
  UpdateIcon();
}

void TTrayIcon::SetPopupMenu(QMenu* menu)
{
  TCustomTrayIcon::SetPopupMenu(menu);
  FTray->setContextMenu(menu);
}
