// The detail panel: the selected host as one generated HTML page in the engine's view control. A
// header with the status dot, name, grade badge and explanation, the "Certificate" and "History"
// tabs, and the active tab's content; a click on a history row opens an inline card with that
// row's certificate fields, edited into the view's document without reloading the page.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Common.Types.h"
#include "Core.Snapshot.h"

class QWidget;
class TQuillonElement;
class TQuillonHtmlView;

class TDetailPanelHelper {
public:
  // The view fills the parent; the parent owns it.
  explicit TDetailPanelHelper(QWidget* parent);
  ~TDetailPanelHelper();
  TDetailPanelHelper(const TDetailPanelHelper&) = delete;
  TDetailPanelHelper& operator=(const TDetailPanelHelper&) = delete;

  // Shows the host (null clears the panel); keeps the active tab. The snapshot must stay valid
  // until the next ShowHost or Clear.
  void ShowHost(const THostSnapshot* snapshot);
  // No host, the certificate tab, the "No host selected" page.
  void Clear();
  // Loads the page only when it differs from the last one, so an unchanged page keeps its scroll
  // position and its open cards.
  void SetHtmlIfChanged(const std::string& page);
  // The view's element-click handler: the tabs and the history rows. True when it handled it.
  bool ElementClick(void* sender, TQuillonElement* element);
  // Opens the card under history row n, or closes it when it is open.
  void ToggleHistoryRow(int32_t n);

  // The page's parts, as they are built from the shown host and the current system colours.
  std::string BuildStyle();
  std::string BuildPage();
  std::string BuildCertificateTab();
  std::string BuildHistoryTab();
  std::string BuildHistoryDetail(int32_t n) const;

  // 0 the certificate tab, 1 the history tab.
  int32_t ActiveTab = 0;
  // Where the history rows come from, newest first; the host manager's by default.
  std::function<std::vector<TCheckHistoryRecord>(int32_t id)> GetHistory;

  TQuillonHtmlView* View() const { return FView; }
  const THostSnapshot* Snapshot() const { return FSnapshot; }
  const std::string& LastPage() const { return FLastPage; }
  // Null until the history tab was built for the shown host.
  const std::vector<TCheckHistoryRecord>* History() const { return FHistory.get(); }

private:
  QWidget* FParent;
  const THostSnapshot* FSnapshot = nullptr;
  TQuillonHtmlView* FView;
  std::string FLastPage;
  std::unique_ptr<std::vector<TCheckHistoryRecord>> FHistory;
};

// The TLS version, with " (STARTTLS)" on the mail ports.
std::string TlsVersionText(const std::string& version, int32_t port);
