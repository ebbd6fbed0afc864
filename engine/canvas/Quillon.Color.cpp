#include "Quillon.Color.h"

#include <QGuiApplication>
#include <QPalette>

#include <mutex>

namespace {

std::mutex g_sourceLock;
TSysColorSource g_source;

struct RoleOf {
  QPalette::ColorGroup group;
  QPalette::ColorRole role;
};

// The palette role nearest to each entry of the system colour table; index 25 has no colour.
bool PaletteRoleFor(int index, RoleOf& out)
{
  using P = QPalette;
  static const RoleOf roles[32] = {
      {P::Active, P::Button},           // scroll bar
      {P::Active, P::Window},           // desktop background
      {P::Active, P::Highlight},        // active caption
      {P::Inactive, P::Window},         // inactive caption
      {P::Active, P::Window},           // menu
      {P::Active, P::Base},             // window
      {P::Active, P::Shadow},           // window frame
      {P::Active, P::WindowText},       // menu text
      {P::Active, P::Text},             // window text
      {P::Active, P::HighlightedText},  // caption text
      {P::Active, P::Window},           // active border
      {P::Inactive, P::Window},         // inactive border
      {P::Active, P::Mid},              // application workspace
      {P::Active, P::Highlight},        // highlight
      {P::Active, P::HighlightedText},  // highlight text
      {P::Active, P::Button},           // button face
      {P::Active, P::Dark},             // button shadow
      {P::Disabled, P::Text},           // grey text
      {P::Active, P::ButtonText},       // button text
      {P::Inactive, P::WindowText},     // inactive caption text
      {P::Active, P::Light},            // button highlight
      {P::Active, P::Shadow},           // 3-D dark shadow
      {P::Active, P::Midlight},         // 3-D light
      {P::Active, P::ToolTipText},      // info text
      {P::Active, P::ToolTipBase},      // info background
      {P::Active, P::NoRole},           // (none)
      {P::Active, P::Link},             // hot light
      {P::Active, P::Highlight},        // gradient active caption
      {P::Inactive, P::Window},         // gradient inactive caption
      {P::Active, P::Highlight},        // menu highlight
      {P::Active, P::Window},           // menu bar
      {P::Active, P::Window},           // form
  };
  if (index < 0 || index >= 32 || roles[index].role == P::NoRole)
    return false;
  out = roles[index];
  return true;
}

}  // namespace

void SetSysColorSource(TSysColorSource source)
{
  std::lock_guard<std::mutex> lock(g_sourceLock);
  g_source = std::move(source);
}

TColor GetSysColorRGB(int index)
{
  TSysColorSource source;
  {
    std::lock_guard<std::mutex> lock(g_sourceLock);
    source = g_source;
  }
  if (source)
    return source(index) & 0xFFFFFFu;
  RoleOf r{};
  if (!PaletteRoleFor(index, r))
    return 0;
  // Without an application object there is no platform theme to ask; Qt's built-in palette
  // still gives every role a sensible colour.
  const QPalette palette = QGuiApplication::instance() != nullptr ? QGuiApplication::palette() : QPalette(Qt::lightGray);
  const QColor c = palette.color(r.group, r.role);
  return RGBToColor(static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()), static_cast<uint8_t>(c.blue()));
}

TColor ColorToRGB(TColor color)
{
  if ((color & SysColorBase) != 0)
    return GetSysColorRGB(static_cast<int>(color & 0xFF));
  return color & 0xFFFFFFu;
}
