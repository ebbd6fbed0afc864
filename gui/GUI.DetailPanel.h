// The detail panel: the selected host as one generated HTML page in the engine's view control. A
// header with the status dot, name, grade badge and explanation, the "Certificate" and "History"
// tabs, and the active tab's content; a click on a history row opens an inline card with that
// row's certificate fields, edited into the view's document without reloading the page.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Common.Types.h"
#include "Core.Snapshot.h"

class QTimer;
class QWidget;
class TQuillonDocument;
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
  // until the next ShowHost or Clear. The history is read again only when its marker changed,
  // and a history page that is loaded already is not built again.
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
  // The history tab's content: the rows read again only when the host's history marker changed.
  const std::string& BuildHistoryTab();
  std::string BuildHistoryDetail(int32_t n) const;

  // 0 the certificate tab, 1 the history tab.
  int32_t ActiveTab = 0;
  // Where the history rows come from, newest first, a part at a time: the first rows when the tab
  // opens, the rest as the steps append them; the host manager's by default.
  std::function<std::vector<TCheckHistoryRecord>(int32_t id, THistoryCursor& cursor, size_t limit)> GetHistoryPart;
  // While it answers true, the rows still to come wait: they are read from the database, which
  // an import or an order being stored holds meanwhile. The steps go on once it answers false.
  std::function<bool()> Held;
  // A text that changes whenever the host's stored history does; the host manager's by default.
  std::function<std::string(int32_t id)> GetHistoryMarker;

  // A long history is loaded with its first rows and the rest appended in steps between events,
  // so that the window keeps answering; the finished page is the one loaded whole.
  static constexpr size_t FirstHistoryRows = 100;
  static constexpr size_t HistoryRowsPerStep = 100;
  // How often held steps look whether they may go on, in milliseconds.
  static constexpr int HeldStepRetryMs = 50;
  // Rows still to be appended to the loaded page; 0 once it is whole.
  size_t PendingHistoryRows() const;
  // Appends the next rows now (what the step timer runs); false when none are left.
  bool AppendHistoryStep();

  // The view, the ids of its history rows and cards numbered as the history now is: what is left of
  // their renumbering is done first.
  TQuillonHtmlView* View();
  const THostSnapshot* Snapshot() const { return FSnapshot; }
  // The page the view shows, or is bringing in by steps once it is whole.
  std::string LastPage() const { return FLastPage.Whole(); }
  // Null until the history tab was built for the shown host. Rows added by checks go in at its
  // front.
  const std::deque<TCheckHistoryRecord>* History() const { return FHistory.get(); }

  // Rows added at the top of a long history shown move every row below them down: their ids (and
  // their open cards') are renumbered a part at a time between events, this many rows and cards a
  // part, and whatever reads a row by its number first has the rest renumbered.
  static constexpr size_t RenumberedPerPart = 500;
  // The rows and cards of the loaded page still to be walked by that renumbering; 0 when every id
  // is its row's number.
  size_t RowsToRenumber() const;
  // Counted for tests: the ids of history rows and cards written anew, and the bytes of history page
  // text written.
  uint64_t RowIdsRenumbered = 0;
  uint64_t HistoryTextBytesWritten = 0;

private:
  // Header, tabs and everything before them: the page up to the active tab's content.
  std::string BuildPageHead();
  void ShowPage();
  void LoadHistoryPage(const std::string& head, const std::string& key);
  // Starts the history over when what it is made from changed; reads rows until `rows` are read
  // or none are left, adding them to the content.
  void CheckHistorySource();
  void CheckHistorySource(const std::string& source, const std::string& marker);
  std::string HistorySource() const;
  void ReadHistoryRows(size_t rows);
  // Brings a changed header and a history changed at its newest end (the newest row continued,
  // rows added before it) into the loaded history page as the elements that changed; false when
  // the page must be loaded anew.
  bool UpdateHistoryInPlace(const std::string& head, const std::string& marker);
  void DropHistory();
  void StopAppending();
  // Row n of the loaded history page and its place among its group's children, found from the
  // n-th child on (only open cards come between); by a search of the page when its group is not
  // known (index then npos). Rows the renumbering has not reached yet are renumbered first.
  TQuillonElement* HistoryRow(TQuillonDocument* doc, int32_t n, size_t& index);
  // Renumbers up to `limit` rows and cards of the renumbering; false once none are left.
  bool RenumberRows(size_t limit);
  void FinishRenumbering() { RenumberRows(std::numeric_limits<size_t>::max()); }
  void StopRenumbering();

  QWidget* FParent;
  const THostSnapshot* FSnapshot = nullptr;
  TQuillonHtmlView* FView;
  // The last page given to the view: its text, or a history page held as its head and the content
  // it shares with the history (which is megabytes long with a long history: neither copied nor
  // compared whole when it is the same).
  class THistoryText;
  struct TShownPage {
    std::string Text;
    std::string Head;
    std::shared_ptr<const THistoryText> Content;
    bool Same(std::string_view page) const;
    bool Same(const std::string& head, const std::shared_ptr<const THistoryText>& content) const;
    std::string Whole() const;
  };
  TShownPage FLastPage;
  void SetLastPageToHistory(const std::string& head);
  std::unique_ptr<std::deque<TCheckHistoryRecord>> FHistory;
  // What the history list and its content were made from: the host, its address as shown, the
  // history marker and the texts; and the content.
  std::string FHistorySource;
  std::string FHistoryMarker;
  // Shared with the page last given to the view; replaced, never written, while it is, but by the
  // rows changed in place in both.
  std::shared_ptr<THistoryText> FHistoryContent;
  // Where the next part of the rows is read from, and whether none are left (the content then
  // closed).
  THistoryCursor FHistoryCursor;
  bool FHistoryComplete = false;
  // The page head the history page was loaded with.
  std::string FHistoryPageHead;
  uint64_t FHistoryVersion = 0;
  // The head and content version of the history page loaded last; empty for any other page.
  std::string FLastHistoryKey;
  // The view's load generation of that page.
  int32_t FHistoryGeneration = 0;
  // The rows being appended: the document they go into, as the view's load generation tells it,
  // the row group, and the next row.
  struct TAppending {
    TQuillonDocument* Document = nullptr;
    int32_t Generation = 0;
    TQuillonElement* Body = nullptr;
    size_t Next = 0;
  } FAppending;
  // The row group of the history page loaded in steps, while that page is the view's.
  struct TRowsGroup {
    TQuillonDocument* Document = nullptr;
    int32_t Generation = 0;
    TQuillonElement* Element = nullptr;
  } FRowsGroup;
  std::unique_ptr<QTimer> FAppendTimer;
  // The ids still to be renumbered after rows were added at the top of the loaded page: the row
  // group's children from Next on, Row the number of the row at Next (a card's is its row's).
  struct TRenumbering {
    TQuillonDocument* Document = nullptr;
    int32_t Generation = 0;
    TQuillonElement* Group = nullptr;
    size_t Next = 0;
    int32_t Row = 0;
  } FRenumbering;
  std::unique_ptr<QTimer> FRenumberTimer;
};

// The TLS version, with " (STARTTLS)" on the mail ports.
std::string TlsVersionText(const std::string& version, int32_t port);
