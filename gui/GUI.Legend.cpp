/*
 * Builds a small window that pairs status pictures with their meanings. ShowLegend raises a
 * visible legend or creates one; the constructor turns the three entry tables into one HTML body,
 * with LegendGroupHtml writing each group and LegendIconDataUri embedding each picture as PNG
 * data. The page thus carries its own pictures, and the image list is used only during
 * construction.
 */
#include "GUI.Legend.h"

#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <QKeyEvent>

#include "Branchwork.ImageList.h"
#include "General.Lang.h"
#include "GUI.HtmlText.h"

// The numbers follow the order in which TfmMain's constructor adds the status images; a change of
// order there must be repeated in these three tables.
const std::vector<TLegendEntry> LegendCertificateEntries = {
    {0, "Certificate valid"}, {1, "Expiring soon"}, {2, "Certificate problem"}};
const std::vector<TLegendEntry> LegendConnectionEntries = {{3, "Host unreachable"}, {4, "TLS handshake failed"}};
const std::vector<TLegendEntry> LegendMonitoringEntries = {{5, "Pending check"}, {6, "Check in progress"}};

const char* const LegendPageStyle =
    ".group{margin-top:14px;font-weight:bold}.group:first-child{margin-top:0}"
    ".entry{display:flex;align-items:center;gap:10px;margin-top:7px}"
    ".entry img{width:16px;height:16px;flex:none}";

namespace {

std::string Tr(const char* text) { return Language().Translate(text); }

}  // namespace

std::string LegendIconDataUri(const TCustomImageList& images, int32_t index)
{
  const TScaledImageListResolution res = images.ResolutionForPPI(16, 192, 1.0);
  QImage picture;
  // Without a valid resolution the picture stays null, and the result is the URI prefix with no
  // data after it.
  if (res.Valid())
    picture = res.Resolution->GetBitmap(index, TGraphicsDrawEffect::gdeNormal);
  if (!picture.isNull() && (picture.width() != res.Width || picture.height() != res.Height))
    picture = picture.scaled(res.Width, res.Height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!picture.isNull())
    picture.save(&buffer, "PNG");
  return "data:image/png;base64," + png.toBase64().toStdString();
}

std::string LegendGroupHtml(const std::string& heading, const std::vector<TLegendEntry>& entries,
                            const TCustomImageList& images)
{
  std::string html = "<div class=\"group\">" + HtmlEscape(heading) + "</div>";
  for (const TLegendEntry& e : entries)
    html += "<div class=\"entry\"><img src=\"" + LegendIconDataUri(images, e.ImageIndex) + "\" alt=\"\"><div>" +
            HtmlEscape(Tr(e.Text)) + "</div></div>";
  return html;
}

TfmLegend::TfmLegend(QWidget* owner, const TCustomImageList& images) : QDialog(owner)
{
  setObjectName("fmLegend");
  setWindowTitle("Legend");
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setAttribute(Qt::WA_DeleteOnClose);
  hvLegend = new GUI::TQuillonHtmlView(this);
  hvLegend->setObjectName("hvLegend");
  hvLegend->setGeometry(18, 18, 300, hvLegend->height());
  body_ = LegendGroupHtml(Tr("Certificate"), LegendCertificateEntries, images) +
          LegendGroupHtml(Tr("Connection"), LegendConnectionEntries, images) +
          LegendGroupHtml(Tr("Monitoring"), LegendMonitoringEntries, images);
  // The content is set before the form is sized: the pane fits its height to the page, and the
  // form's height is computed from it.
  hvLegend->SetContent(body_, LegendPageStyle);
  // The form fits around the pane with 18 pixels on every side.
  setFixedSize(18 + hvLegend->width() + 18, 18 + hvLegend->height() + 18);
  if (owner != nullptr) {
    // Centred on the owner's top-level window: over one 1000 wide at left 100, a legend 336 wide
    // starts at 100 + 332 = 432.
    const QRect o = owner->window()->frameGeometry();
    move(o.left() + (o.width() - width()) / 2, o.top() + (o.height() - height()) / 2);
  }
}

void TfmLegend::keyPressEvent(QKeyEvent* event)
{
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QDialog::keyPressEvent(event);
}

TfmLegend* ShowLegend(QWidget* owner, const TCustomImageList& images)
{
  // A closed legend still waiting for its deletion is no longer visible, so it is passed over and
  // a new one is made.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* open = dynamic_cast<TfmLegend*>(w); open != nullptr && open->isVisible()) {
      open->raise();
      open->activateWindow();
      return open;
    }
  // Freed when it closes, through WA_DeleteOnClose, or with its owner: callers must not keep the
  // pointer past that.
  auto* legend = new TfmLegend(owner, images);
  legend->show();
  return legend;
}
