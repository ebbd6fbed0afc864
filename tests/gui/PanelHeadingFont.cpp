/*
 * Shows a host in a real detail panel on a temporary widget and reads back how its name is drawn,
 * as computed style values or as a picture. Both ways build the same chain of page, panel, host
 * and snapshot, and take the host off the panel before these locals go.
 */
#include "PanelHeadingFont.h"

#include <QApplication>
#include <QWidget>

#include <cmath>

#include "Core.Host.h"
#include "Core.Snapshot.h"
#include "GUI.DetailPanel.h"
#include "GuiTestSupport.h"
#include "Quillon.Document.h"
#include "Quillon.Element.h"
#include "Quillon.HtmlView.h"

namespace guitest {

namespace {

TQuillonElement* FindByClass(TQuillonElement* element, const std::string& name)
{
  if (element == nullptr)
    return nullptr;
  // The added spaces make the match one of whole class names: "hostname" is not found in a class
  // "hostname-row".
  const std::string classes = " " + element->GetAttr("class", "") + " ";
  if (classes.find(" " + name + " ") != std::string::npos)
    return element;
  for (TQuillonElement* child : element->GetChildren())
    if (TQuillonElement* found = FindByClass(child, name))
      return found;
  return nullptr;
}

}  // namespace

TPanelHeadingFont PanelHeadingFont()
{
  EnsureApp();
  TPanelHeadingFont out;
  QWidget page;
  page.resize(640, 200);
  TDetailPanelHelper panel(&page);
  THost host;
  THostSnapshot snapshot(host);
  snapshot.Address = "example.com";
  panel.ShowHost(&snapshot);
  TQuillonDocument* document = panel.View()->GetDocument();
  const TQuillonElement* name = document != nullptr ? FindByClass(document->RootElement, "hostname") : nullptr;
  // Without a document, element or style the result keeps its defaults, with size and weight 0.
  if (name != nullptr && name->Css) {
    out.Family = name->GetCss().FontFamily;
    out.Size = name->GetCss().GetFontSize();
    out.Weight = static_cast<int>(std::lround(name->GetCss().FontWeight.GetValue()));
  }
  // Locals are destroyed in reverse order, so the snapshot goes before the panel that was given
  // its address.
  panel.ShowHost(nullptr);
  return out;
}

QImage PanelHeadingPicture(const std::string& name)
{
  EnsureApp();
  QWidget page;
  page.resize(640, 120);
  TDetailPanelHelper panel(&page);
  THost host;
  THostSnapshot snapshot(host);
  snapshot.Address = name;
  panel.ShowHost(&snapshot);
  page.show();
  QApplication::processEvents();
  const QImage picture = page.grab().toImage().copy(0, 0, 640, 40);
  panel.ShowHost(nullptr);
  return picture;
}

}  // namespace guitest
