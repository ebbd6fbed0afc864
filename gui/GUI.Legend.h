// The legend: a small tool window beside the main window that explains the status pictures of
// the views in three groups (certificate, connection, monitoring). Escape or closing frees it.
#pragma once

#include <QDialog>

#include <cstdint>
#include <string>
#include <vector>

#include "GUI.FormHtmlView.h"

class TCustomImageList;

struct TLegendEntry {
  int32_t ImageIndex;  // into the main form's status image list
  const char* Text;    // English; translated when shown
};

extern const std::vector<TLegendEntry> LegendCertificateEntries;
extern const std::vector<TLegendEntry> LegendConnectionEntries;
extern const std::vector<TLegendEntry> LegendMonitoringEntries;

// "data:image/png;base64,…" of the list's picture at the index, taken at the list's 16-pixel
// size for 192 pixels per inch (32 pixels), so the page stays sharp when scaled.
std::string LegendIconDataUri(const TCustomImageList& images, int32_t index);
// The group heading and its entries as HTML; the heading and texts are escaped.
std::string LegendGroupHtml(const std::string& heading, const std::vector<TLegendEntry>& entries,
                            const TCustomImageList& images);

// The page style of the legend pane.
extern const char* const LegendPageStyle;

class TfmLegend : public QDialog {
public:
  TfmLegend(QWidget* owner, const TCustomImageList& images);

  GUI::TQuillonHtmlView* hvLegend = nullptr;
  // The body set into the pane.
  const std::string& Body() const { return body_; }

protected:
  void keyPressEvent(QKeyEvent* event) override;

private:
  std::string body_;
};

// The Legend command: brings an open legend to the front, else makes one owned by the form and
// shows it without making it modal. Answers the legend shown.
TfmLegend* ShowLegend(QWidget* owner, const TCustomImageList& images);
