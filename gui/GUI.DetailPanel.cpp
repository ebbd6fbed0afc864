#include "GUI.DetailPanel.h"

// The canvas headers first: the view's header brings the host interface in beside them.
#include "Quillon.HtmlView.h"

#include <QGridLayout>
#include <QTimer>
#include <QWidget>

#include <charconv>
#include <cstring>
#include <limits>

#include "Core.Grading.h"
#include "Core.HostManager.h"
#include "Core.Storage.h"
#include "General.Lang.h"
#include "GUI.HtmlText.h"
#include "Quillon.Color.h"
#include "Quillon.Document.h"
#include "Quillon.Element.h"
#include "Quillon.HtmlParser.h"

namespace {

std::string T(std::string_view text) { return HtmlEscape(Language().Translate(text)); }

std::string SysColorHtml(TColor color) { return ColorToHtml(ColorToRGB(color)); }

// What a field of the panel shows at most: far more than any certificate field holds, and little
// enough that a text of megabytes read from a configuration costs the page nothing. A cell of the
// history list shows less. The page's overflow-wrap breaks a value inside a word only where the
// word fits on no line of its own, so every value wraps within the panel's width.
constexpr size_t kMaxFieldBytes = 4096;
constexpr size_t kMaxCellBytes = 256;

std::string Shown(std::string_view value, size_t maxBytes = kMaxFieldBytes)
{
  return HtmlEscape(value.size() <= maxBytes ? std::string(value) : BoundedText(value, maxBytes));
}

std::string FieldRow(std::string_view label, std::string_view value)
{
  return "<tr><td class=\"label\">" + T(label) + "</td><td>" + Shown(value) + "</td></tr>";
}

// The alternative names, each with its comma in a box of its own, a blank between the boxes: a
// line breaks between the names, never after a hyphen inside one ("service-" and "15.example.net"
// on two lines read as two names), and the names copied from the panel are the names themselves.
// A name too long for a line of its own is broken inside its box where the line ends.
std::string SansRow(const std::string& sans)
{
  std::string cell;
  cell.reserve(sans.size() * 2);
  size_t start = 0;
  while (start <= sans.size()) {
    size_t comma = sans.find(',', start);
    const bool last = comma == std::string::npos;
    if (last)
      comma = sans.size();
    if (!cell.empty())
      cell += ' ';
    cell += "<span class=\"san\">" + HtmlEscape(sans.substr(start, comma - start)) + (last ? "" : ",") + "</span>";
    start = comma + 1;
  }
  return "<tr><td class=\"label\">" + T("SANs") + "</td><td>" + cell + "</td></tr>";
}

std::string KeyText(const std::string& algorithm, int32_t size)
{
  return algorithm + " " + std::to_string(size) + " bit";
}

// A decimal row number, optionally signed; anything else is not one.
bool ParseRowNumber(std::string_view text, int32_t& n)
{
  if (!text.empty() && text.front() == '+')
    text.remove_prefix(1);
  if (text.empty())
    return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  return ec == std::errc() && end == text.data() + text.size();
}

// A history row: "<tr id="hist-N" ...>" and its cells.
constexpr std::string_view kRowIdStart = "<tr id=\"hist-";
constexpr std::string_view kRowStart = "\" style=\"cursor: pointer;\">";

std::string RowCells(const TCheckHistoryRecord& r)
{
  const std::string grade = r.Grade == '-' ? std::string() : std::string(1, r.Grade);
  const std::string status =
      r.Grade == '-' && !r.ErrorMessage.empty() ? Language().Translate(r.ErrorMessage) : StatusText(r.Status);
  std::string out = "<td class=\"grade-cell\"><span class=\"dot\" style=\"background: " +
                    ColorToHtml(GradeColor(r.Grade)) + ";\"></span> " + HtmlEscape(grade) + "</td><td>" +
                    Shown(status, kMaxCellBytes) + "</td><td>" + Shown(r.SubjectCN, kMaxCellBytes) +
                    "</td><td class=\"date-cell\">" + HtmlEscape(DateTimeText(r.FirstSeen)) + "</td>";
  if (r.LastSeen != r.FirstSeen)
    out += "<td class=\"date-cell\">" + HtmlEscape(DateTimeText(r.LastSeen)) + "</td>";
  else
    out += "<td class=\"date-cell\"></td>";
  return out + "<td style=\"text-align: right;\">" + std::to_string(r.CheckCount) + "</td>";
}

std::string RowHtml(size_t n, const TCheckHistoryRecord& r)
{
  return std::string(kRowIdStart) + std::to_string(n) + std::string(kRowStart) + RowCells(r) + "</tr>";
}

std::string HistoryTableHead()
{
  std::string head = "<table class=\"history\"><tr><th>";
  const char* const headings[] = {"Grade", "Status", "Subject", "First seen", "Last seen", "Checks"};
  for (size_t i = 0; i < std::size(headings); ++i) {
    if (i > 0)
      head += "</th><th>";
    head += T(headings[i]);
  }
  return head + "</th></tr>";
}

// The same row of the stored history: the first sight and what starts a row of its own.
bool SameRow(const TCheckHistoryRecord& a, const TCheckHistoryRecord& b)
{
  return a.FirstSeen == b.FirstSeen && a.Fingerprint == b.Fingerprint && a.Grade == b.Grade && a.Status == b.Status &&
         a.SubjectCN == b.SubjectCN;
}

bool SameRecord(const TCheckHistoryRecord& a, const TCheckHistoryRecord& b)
{
  return SameRow(a, b) && a.LastSeen == b.LastSeen && a.CheckCount == b.CheckCount && a.ErrorMessage == b.ErrorMessage &&
         a.Issuer == b.Issuer && a.SerialNumber == b.SerialNumber && a.SANs == b.SANs && a.NotBefore == b.NotBefore &&
         a.NotAfter == b.NotAfter && a.KeyAlgorithm == b.KeyAlgorithm && a.KeySize == b.KeySize &&
         a.SignatureAlgorithm == b.SignatureAlgorithm && a.IsSelfSigned == b.IsSelfSigned &&
         a.TLSVersion == b.TLSVersion && a.CipherSuite == b.CipherSuite;
}

// The marker's end that tells the oldest row (its text after the last but one ';').
std::string_view OldestEnd(std::string_view marker)
{
  if (!marker.empty() && marker.back() == ';')
    marker.remove_suffix(1);
  const size_t at = marker.rfind(';');
  return at == std::string_view::npos ? marker : marker.substr(at + 1);
}

}  // namespace

std::string TlsVersionText(const std::string& version, int32_t port)
{
  return IsSmtpPort(port) ? version + " (STARTTLS)" : version;
}

// The history tab's content: the table's head, a row a record newest first, and once every row is
// read the table's end ("No history available" when there is no row). A check that changed the
// newest end (the newest row continued, rows added before it) leaves the text as it was and notes
// the cells of the rows it changed; the text, those rows written and every row after them given its
// new number, is written only when it is read. So a check costs what it changed, however long the
// history, and the text read is always the one a fresh read of the rows writes.
class TDetailPanelHelper::THistoryText {
public:
  THistoryText(std::string text, uint64_t& written) : FText(std::move(text)), FWritten(&written)
  {
    *FWritten += FText.size();
  }
  // The text as the rows now make it.
  const std::string& Text() const
  {
    Write();
    return FText;
  }
  size_t Rows() const { return FRowStarts.size() + (FFresh.empty() ? 0 : FFresh.size() - 1); }
  // Where row n starts in Text().
  size_t RowStart(size_t n) const
  {
    Write();
    return FRowStarts[n];
  }
  // Row n, the next one, appended.
  void AppendRow(const std::string& row)
  {
    Write();
    FRowStarts.push_back(FText.size());
    FText += row;
    *FWritten += row.size();
  }
  // What closes the rows appended, or the whole text when there are none.
  void Close(const std::string& end, const std::string& noRows)
  {
    Write();
    if (FRowStarts.empty())
      FText = noRows;
    else
      FText += end;
    *FWritten += FRowStarts.empty() ? noRows.size() : end.size();
  }
  // The newest row's cells as they are now, and those of the rows added before it, newest first.
  void ChangeNewestEnd(std::string newest, std::vector<std::string> added)
  {
    *FWritten += newest.size();
    if (FFresh.empty())
      FFresh.push_back(std::move(newest));
    else
      FFresh.front() = std::move(newest);
    for (auto it = added.rbegin(); it != added.rend(); ++it) {
      *FWritten += it->size();
      FFresh.push_front(std::move(*it));
    }
  }

private:
  // The rows noted written into the text: they stand for its first row, and the rows after it take
  // numbers that many higher.
  void Write() const
  {
    if (FFresh.empty())
      return;
    const size_t shift = FFresh.size() - 1;
    std::string text;
    text.reserve(FText.size() + 1024 * FFresh.size());
    std::vector<size_t> starts;
    starts.reserve(FRowStarts.size() + shift);
    text.append(FText, 0, FRowStarts[0]);
    for (size_t i = 0; i < FFresh.size(); ++i) {
      starts.push_back(text.size());
      text.append(kRowIdStart).append(std::to_string(i)).append(kRowStart).append(FFresh[i]).append("</tr>");
    }
    for (size_t i = 1; i < FRowStarts.size(); ++i) {
      const size_t from = FRowStarts[i], to = i + 1 < FRowStarts.size() ? FRowStarts[i + 1] : FText.size();
      const size_t cells = FText.find(kRowStart, from);
      starts.push_back(text.size());
      text.append(kRowIdStart).append(std::to_string(i + shift)).append(FText, cells, to - cells);
    }
    if (FRowStarts.size() == 1)  // what follows the only row
      text.append(FText, FText.find("</tr>", FRowStarts[0]) + std::strlen("</tr>"));
    *FWritten += text.size();
    FText = std::move(text);
    FRowStarts = std::move(starts);
    FFresh.clear();
  }

  mutable std::string FText;
  // Where each row of FText starts.
  mutable std::vector<size_t> FRowStarts;
  mutable std::deque<std::string> FFresh;
  uint64_t* FWritten;
};

TDetailPanelHelper::TDetailPanelHelper(QWidget* parent)
    : FParent(parent), FHistoryContent(std::make_shared<THistoryText>(std::string(), HistoryTextBytesWritten))
{
  GetHistoryPart = [](int32_t id, THistoryCursor& cursor, size_t limit) {
    return HostManager().GetHistory(id, cursor, limit);
  };
  GetHistoryMarker = [](int32_t id) { return HostManager().GetHistoryMarker(id); };
  FAppendTimer = std::make_unique<QTimer>();
  FAppendTimer->setSingleShot(true);
  FAppendTimer->setInterval(0);
  QObject::connect(FAppendTimer.get(), &QTimer::timeout, [this] {
    if (Held && Held()) {
      FAppendTimer->start(HeldStepRetryMs);
      return;
    }
    try {
      if (AppendHistoryStep())
        FAppendTimer->start(0);
    } catch (...) {
      StopAppending();
      HandleQuillonException(std::current_exception());
    }
  });
  FRenumberTimer = std::make_unique<QTimer>();
  FRenumberTimer->setSingleShot(true);
  FRenumberTimer->setInterval(0);
  QObject::connect(FRenumberTimer.get(), &QTimer::timeout, [this] {
    try {
      if (RenumberRows(RenumberedPerPart))
        FRenumberTimer->start(0);
    } catch (...) {
      StopRenumbering();
      HandleQuillonException(std::current_exception());
    }
  });
  FView = new TQuillonHtmlView(parent);
  FView->SetBorderStyle(TBorderStyle::bsNone);
  FView->SetColor(clWhite);
  if (parent != nullptr) {
    auto* layout = qobject_cast<QGridLayout*>(parent->layout());
    if (layout == nullptr && parent->layout() == nullptr) {
      layout = new QGridLayout(parent);
      layout->setContentsMargins(0, 0, 0, 0);
    }
    if (layout != nullptr)
      layout->addWidget(FView, 0, 0);
    else
      parent->layout()->addWidget(FView);
  }
  FView->OnElementClick() = [this](void* sender, TQuillonElement* element) { return ElementClick(sender, element); };
  Clear();
}

TDetailPanelHelper::~TDetailPanelHelper()
{
  // The view stays with its parent; it must not call back into a freed helper.
  FView->OnElementClick() = nullptr;
  StopAppending();
  StopRenumbering();
}

void TDetailPanelHelper::ShowHost(const THostSnapshot* snapshot)
{
  FSnapshot = snapshot;
  if (snapshot == nullptr) {
    Clear();
    return;
  }
  // Another host's rows are not kept for this one.
  if (FHistory && !FHistorySource.starts_with(std::to_string(snapshot->ID) + '\n'))
    DropHistory();
  ShowPage();
}

void TDetailPanelHelper::ShowPage()
{
  const std::string head = BuildPageHead();
  if (ActiveTab == 0) {
    SetHtmlIfChanged(head + BuildCertificateTab() + "</body></html>");
    return;
  }
  // A history that changed at its newest end while its page is shown comes in as the rows that
  // changed; otherwise the first rows and one more, which tells whether the page comes in steps.
  const std::string source = HistorySource();
  const std::string marker = GetHistoryMarker(FSnapshot->ID);
  if (!FHistory || source != FHistorySource || !UpdateHistoryInPlace(head, marker)) {
    CheckHistorySource(source, marker);
    ReadHistoryRows(FirstHistoryRows + 1);
  }
  // An unchanged history keeps its page without building it again: what grows with the rows is
  // done only when they changed.
  const std::string key = head + '\n' + std::to_string(FHistoryVersion);
  if (key != FLastHistoryKey)
    LoadHistoryPage(head, key);
}

void TDetailPanelHelper::Clear()
{
  FSnapshot = nullptr;
  ActiveTab = 0;
  DropHistory();
  SetHtmlIfChanged("<html><head><style>" + BuildStyle() + "</style></head><body><div class=\"no-host\">" +
                   T("No host selected") + "</div></body></html>");
}

namespace {

constexpr std::string_view kPageTail = "</body></html>";

}  // namespace

// The history content is read only once the heads agree: another tab's page or another host's is
// told apart without writing rows changed in place.
bool TDetailPanelHelper::TShownPage::Same(std::string_view page) const
{
  if (!Content)
    return page == Text;
  if (!page.starts_with(Head) || !page.ends_with(kPageTail))
    return false;
  const std::string& content = Content->Text();
  return page.size() == Head.size() + content.size() + kPageTail.size() &&
         page.substr(Head.size(), content.size()) == content;
}

bool TDetailPanelHelper::TShownPage::Same(const std::string& head, const std::shared_ptr<const THistoryText>& content) const
{
  if (!Content) {
    if (!Text.starts_with(head) || !Text.ends_with(kPageTail))
      return false;
    const std::string& text = content->Text();
    return Text.size() == head.size() + text.size() + kPageTail.size() &&
           std::string_view(Text).substr(head.size(), text.size()) == text;
  }
  return head == Head && (content == Content || content->Text() == Content->Text());
}

std::string TDetailPanelHelper::TShownPage::Whole() const
{
  if (!Content)
    return Text;
  const std::string& content = Content->Text();
  std::string page;
  page.reserve(Head.size() + content.size() + kPageTail.size());
  return page.append(Head).append(content).append(kPageTail);
}

void TDetailPanelHelper::SetLastPageToHistory(const std::string& head)
{
  FLastPage = {std::string(), head, FHistoryContent};
}

void TDetailPanelHelper::SetHtmlIfChanged(const std::string& page)
{
  if (FLastPage.Same(page))
    return;
  FLastPage = {page, std::string(), nullptr};
  FLastHistoryKey.clear();
  StopAppending();
  StopRenumbering();
  FView->SetHtml(page, "");
}

void TDetailPanelHelper::LoadHistoryPage(const std::string& head, const std::string& key)
{
  const std::string tail(kPageTail);
  const size_t rows = FHistoryContent->Rows();
  if (FHistoryComplete) {
    if (FLastPage.Same(head, FHistoryContent)) {
      FLastHistoryKey = key;
      FHistoryPageHead = head;
      FHistoryGeneration = FView->Core().LoadGeneration;
      return;
    }
    if (rows <= FirstHistoryRows) {
      SetHtmlIfChanged(head + FHistoryContent->Text() + tail);
      FLastHistoryKey = key;
      FHistoryPageHead = head;
      FHistoryGeneration = FView->Core().LoadGeneration;
      return;
    }
  }
  StopAppending();
  StopRenumbering();
  // The whole page is known once its last rows are read; until then no page equals it.
  if (FHistoryComplete)
    SetLastPageToHistory(head);
  else
    FLastPage = {};
  FHistoryPageHead = head;
  FLastHistoryKey = key;
  // The first rows as a page of their own, the table closed after them; the rest follows in
  // steps, appended to the table's rows.
  const std::string& content = FHistoryContent->Text();
  FView->SetHtml(head + content.substr(0, FHistoryContent->RowStart(FirstHistoryRows)) + "</table>" + tail, "");
  FHistoryGeneration = FView->Core().LoadGeneration;
  TQuillonDocument* doc = FView->GetDocument();
  TQuillonElement* first = doc != nullptr ? doc->GetElementById("hist-0") : nullptr;
  if (first == nullptr || first->GetParent() == nullptr)
    return;
  FAppending = {doc, FView->Core().LoadGeneration, first->GetParent(), FirstHistoryRows};
  FRowsGroup = {doc, FView->Core().LoadGeneration, first->GetParent()};
  FAppendTimer->start(0);
}

TQuillonElement* TDetailPanelHelper::HistoryRow(TQuillonDocument* doc, int32_t n, size_t& index)
{
  const std::string id = "hist-" + std::to_string(n);
  index = std::string::npos;
  if (n >= 0 && doc == FRowsGroup.Document && FView->Core().LoadGeneration == FRowsGroup.Generation) {
    // The children before the renumbering's place are numbered right: a row found among them is
    // the row; one further on is looked for once the rest are renumbered.
    const auto& children = FRowsGroup.Element->GetChildren();
    for (size_t i = static_cast<size_t>(n); i < children.size(); ++i) {
      if (FRenumbering.Group == FRowsGroup.Element && i >= FRenumbering.Next)
        FinishRenumbering();
      if (children[i]->GetAttr("id", "") == id) {
        index = i;
        return children[i];
      }
    }
  }
  FinishRenumbering();
  return doc->GetElementById(id);
}

TQuillonHtmlView* TDetailPanelHelper::View()
{
  FinishRenumbering();
  return FView;
}

size_t TDetailPanelHelper::RowsToRenumber() const
{
  const TRenumbering& r = FRenumbering;
  if (r.Group == nullptr || FView->GetDocument() != r.Document || FView->Core().LoadGeneration != r.Generation)
    return 0;
  return r.Group->GetChildren().size() - std::min(r.Next, r.Group->GetChildren().size());
}

bool TDetailPanelHelper::RenumberRows(size_t limit)
{
  TRenumbering& r = FRenumbering;
  if (r.Group == nullptr)
    return false;
  // Another page loaded since: its rows came with their numbers.
  if (FView->GetDocument() != r.Document || FView->Core().LoadGeneration != r.Generation) {
    StopRenumbering();
    return false;
  }
  const auto& children = r.Group->GetChildren();
  const size_t end = children.size() - r.Next <= limit ? children.size() : r.Next + limit;
  for (; r.Next < end; ++r.Next) {
    TQuillonElement* child = children[r.Next];
    const std::string id = child->GetAttr("id", "");
    std::string number;
    if (id.starts_with("detail-"))
      number = "detail-" + std::to_string(r.Row - 1);
    else if (id.starts_with("hist-"))
      number = "hist-" + std::to_string(r.Row++);
    else
      continue;
    if (id != number) {
      child->SetAttr("id", number);
      ++RowIdsRenumbered;
    }
  }
  if (r.Next < children.size())
    return true;
  StopRenumbering();
  return false;
}

void TDetailPanelHelper::StopRenumbering()
{
  FRenumbering = {};
  if (FRenumberTimer)
    FRenumberTimer->stop();
}

size_t TDetailPanelHelper::PendingHistoryRows() const
{
  return FAppending.Document != nullptr ? FHistoryContent->Rows() - FAppending.Next : 0;
}

bool TDetailPanelHelper::AppendHistoryStep()
{
  if (FAppending.Document == nullptr)
    return false;
  // Another page loaded since (another host, the other tab, a changed history) ends the steps:
  // their elements went with the document they were meant for.
  if (FView->GetDocument() != FAppending.Document || FView->Core().LoadGeneration != FAppending.Generation) {
    StopAppending();
    return false;
  }
  // This step's rows and one more, which tells whether another step follows.
  ReadHistoryRows(FAppending.Next + HistoryRowsPerStep + 1);
  const THistoryText& content = *FHistoryContent;
  const size_t rows = content.Rows();
  const size_t next = std::min(rows, FAppending.Next + HistoryRowsPerStep);
  const size_t end = next < rows ? content.RowStart(next) : content.Text().size() - std::strlen("</table>");
  const size_t start = content.RowStart(FAppending.Next);
  FAppending.Next = next;
  TQuillonDocument* doc = FAppending.Document;
  TQuillonElement* body = FAppending.Body;
  if (next >= rows) {
    StopAppending();
    if (!FLastPage.Content && FLastPage.Text.empty())
      SetLastPageToHistory(FHistoryPageHead);
  }
  doc->AppendHtml(body, std::string_view(content.Text()).substr(start, end - start));
  // Laid out now, so that each step pays for its own rows and the paint after it only paints.
  FView->Core().LayoutIfNeeded();
  return FAppending.Document != nullptr;
}

void TDetailPanelHelper::StopAppending()
{
  FAppending = {};
  if (FAppendTimer)
    FAppendTimer->stop();
}

void TDetailPanelHelper::DropHistory()
{
  FHistory.reset();
  FHistorySource.clear();
  FHistoryMarker.clear();
  FHistoryContent = std::make_shared<THistoryText>(std::string(), HistoryTextBytesWritten);
  FHistoryCursor = {};
  FHistoryComplete = false;
}

std::string TDetailPanelHelper::BuildStyle()
{
  FView->SetColor(ColorToRGB(clWindow));
  const std::string shadow = SysColorHtml(clBtnShadow), grey = SysColorHtml(clGrayText),
                    highlight = SysColorHtml(clHighlight), face = SysColorHtml(clBtnFace);
  return "body { font-family: system-ui, sans-serif; font-size: 14px; margin: 0; padding: 0; overflow-wrap: "
         "anywhere; background: " +
         SysColorHtml(clWindow) + "; color: " + SysColorHtml(clWindowText) +
         "; }.header { padding: 6px 8px; display: flex; align-items: center; gap: 6px; border-bottom: 1px solid " +
         shadow +
         "; }.dot { width: 10px; height: 10px; border-radius: 50%; display: inline-block; vertical-align: middle; "
         "}.hostname { font-weight: bold; vertical-align: middle; }.grade { border-radius: 4px; padding: 2px 8px; "
         "color: white; font-weight: bold; font-size: 14px; }.explanation { color: " +
         grey + "; font-size: 11px; margin-left: auto; }.tabs { display: flex; border-bottom: 1px solid " + shadow +
         "; }.tab { padding: 6px 16px; cursor: pointer; color: " + grey +
         "; }.tab.active { border-bottom: 2px solid " + highlight + "; color: " + highlight +
         "; font-weight: bold; }.tab:hover { background: " + face +
         "; }.fields { width: 100%; border-collapse: collapse; margin-top: 4px; font-size: 13px; }.fields td { "
         "padding: 3px 8px; vertical-align: top; }.fields td.label { font-weight: bold; width: 120px; white-space: "
         "nowrap; }.section-head { font-weight: bold; color: " +
         highlight +
         "; padding: 10px 8px 4px 8px; }.error-head { font-weight: bold; color: #EF4444; padding: 10px 8px 4px 8px; "
         "}.error-text { color: #EF4444; padding: 2px 8px; }.history { width: 100%; border-collapse: collapse; "
         "margin-top: 4px; font-size: 13px; }.history th { padding: 4px 8px; text-align: left; font-weight: bold; "
         "border-bottom: 1px solid " +
         shadow + "; }.history td { padding: 3px 8px; vertical-align: top; }.history tr:hover { background: " + face +
         "; }.grade-cell { white-space: nowrap; }.date-cell { color: " + grey +
         "; }.no-host { text-align: center; padding: 40px 20px; color: " + grey +
         "; }.history td.card-cell { padding: 7px 16px 7px 36px; }.detail-card { border: 1px solid " + shadow +
         "; border-radius: 6px; background: " + face +
         "; padding: 6px 10px; box-sizing: border-box; width: 0; min-width: 100%; position: relative; }.detail-card "
         ".fields td.label { "
         "width: 100px; }.san { display: inline-block; max-width: 100%; }";
}

std::string TDetailPanelHelper::BuildPage()
{
  const std::string head = BuildPageHead();
  return head + (ActiveTab == 0 ? BuildCertificateTab() : BuildHistoryTab()) + "</body></html>";
}

std::string TDetailPanelHelper::BuildPageHead()
{
  const THostSnapshot& s = *FSnapshot;
  std::string name = HtmlEscape(s.DisplayText());
  if (!s.DisplayName.empty() && !s.Address.empty())
    name += " (" + HtmlEscape(s.AddressText()) + ")";
  std::string header = "<div class=\"header\"><span class=\"hostname\"><span class=\"dot\" style=\"background: " +
                       ColorToHtml(StatusColor(s.Status)) + ";\"></span> " + name + "</span>";
  if (s.Grade != '-') {
    // The explanation sees only what the grade was given for.
    TCertificateInfo info;
    info.TLSVersion = s.CertInfo.TLSVersion;
    info.IsSelfSigned = s.CertInfo.IsSelfSigned;
    info.MissingIntermediates = s.CertInfo.MissingIntermediates;
    info.KeyAlgorithm = s.CertInfo.KeyAlgorithm;
    info.KeySize = s.CertInfo.KeySize;
    info.SignatureAlgorithm = s.CertInfo.SignatureAlgorithm;
    info.NotBefore = s.CertInfo.NotBefore;
    info.NotAfter = s.CertInfo.NotAfter;
    header += "<span class=\"grade\" style=\"background: " + ColorToHtml(GradeColor(s.Grade)) + ";\">" +
              HtmlEscape(std::string(1, s.Grade)) + "</span><span class=\"explanation\">" +
              HtmlEscape(GetGradeExplanation(s.Grade, info, s.Status, s.DaysLeft())) + "</span>";
  }
  header += "</div>";
  const std::string cert = T("Certificate"), history = T("History");
  const std::string tabs =
      ActiveTab == 0
          ? "<div class=\"tabs\"><div id=\"tab-cert\" class=\"tab active\">" + cert +
                "</div><div id=\"tab-history\" class=\"tab\">" + history + "</div></div>"
          : "<div class=\"tabs\"><div id=\"tab-cert\" class=\"tab\">" + cert +
                "</div><div id=\"tab-history\" class=\"tab active\">" + history + "</div></div>";
  return "<html><head><style>" + BuildStyle() + "</style></head><body>" + header + tabs;
}

std::string TDetailPanelHelper::BuildCertificateTab()
{
  const THostSnapshot& s = *FSnapshot;
  const TCertificateInfo& c = s.CertInfo;
  std::string out = "<div class=\"section-head\">" + T("Certificate") + "</div><table class=\"fields\">";
  if (!c.SubjectCN.empty())
    out += FieldRow("Subject", c.SubjectCN);
  if (!c.Issuer.empty())
    out += FieldRow("Issuer", c.Issuer);
  if (!c.SANs.empty())
    out += SansRow(BoundedText(c.SANs, kMaxFieldBytes));
  if (!c.SerialNumber.empty())
    out += FieldRow("Serial", c.SerialNumber);
  if (c.NotBefore != 0)
    out += FieldRow("Valid from", DateTimeText(c.NotBefore));
  if (c.NotAfter != 0) {
    const int32_t days = s.DaysLeft();
    const std::string value = DateTimeText(c.NotAfter) + " (" + DaysText(days) + ")";
    const TExpiryThresholds limits = GetExpiryThresholds(s.ValidityDays());
    const char* colour = days < 0 || days <= limits.CriticalDays ? "#E75329"
                         : days <= limits.WarnDays                ? "#FFC61A"
                                                                  : nullptr;
    if (colour != nullptr)
      out += "<tr><td class=\"label\">" + T("Valid to") + "</td><td><span style=\"color: " + colour + ";\">" +
             HtmlEscape(value) + "</span></td></tr>";
    else
      out += FieldRow("Valid to", value);
  }
  if (!c.Fingerprint.empty())
    out += FieldRow("Fingerprint", c.Fingerprint);
  if (!c.KeyAlgorithm.empty())
    out += FieldRow("Key", KeyText(c.KeyAlgorithm, c.KeySize));
  if (!c.TLSVersion.empty())
    out += FieldRow("TLS version", TlsVersionText(c.TLSVersion, s.Port));
  if (!c.CipherSuite.empty())
    out += FieldRow("Cipher", c.CipherSuite);
  out += "</table>";
  if (!s.Chain.empty()) {
    std::string chain;
    for (auto it = s.Chain.rbegin(); it != s.Chain.rend(); ++it) {
      if (!chain.empty())
        chain += " \u25B6 ";
      chain += it->Subject;
    }
    out += "<div class=\"section-head\">" + T("Certificate Chain") + "</div><div style=\"padding: 2px 8px;\">" +
           Shown(chain) + "</div>";
  }
  if (!s.ErrorMessage.empty()) {
    // The checker's texts are stored in English; those the program has translations for are
    // shown in the interface language.
    std::string error = Language().Translate(s.ErrorMessage);
    if (s.Status == TCertStatus::csUnreachable && s.Port == 25)
      error += " " + Language().Translate("Outbound port 25 is often blocked by Internet providers.");
    out += "<div class=\"error-head\">" + T("Error") + "</div><div class=\"error-text\">" + Shown(error) +
           "</div>";
  }
  return out;
}

const std::string& TDetailPanelHelper::BuildHistoryTab()
{
  CheckHistorySource();
  ReadHistoryRows(std::numeric_limits<size_t>::max());
  return FHistoryContent->Text();
}

std::string TDetailPanelHelper::HistorySource() const
{
  // The rows name the host as it is shown, and the texts are in the interface language: either
  // changed reads them again.
  const THostSnapshot& host = *FSnapshot;
  return std::to_string(host.ID) + '\n' + host.Address + '\n' + host.DisplayText() + '\n' + HistoryTableHead() +
         T("No history available");
}

void TDetailPanelHelper::CheckHistorySource()
{
  CheckHistorySource(HistorySource(), GetHistoryMarker(FSnapshot->ID));
}

void TDetailPanelHelper::CheckHistorySource(const std::string& source, const std::string& marker)
{
  // Any change of the stored rows reads them again as well.
  if (FHistory && source == FHistorySource && marker == FHistoryMarker)
    return;
  FHistorySource = source;
  FHistoryMarker = marker;
  FHistory = std::make_unique<std::deque<TCheckHistoryRecord>>();
  FHistoryCursor = {};
  FHistoryComplete = false;
  ++FHistoryVersion;
  FHistoryContent = std::make_shared<THistoryText>(HistoryTableHead(), HistoryTextBytesWritten);
}

bool TDetailPanelHelper::UpdateHistoryInPlace(const std::string& head, const std::string& marker)
{
  TQuillonDocument* doc = FView->GetDocument();
  // Only the page loaded from the rows held, as it was loaded.
  if (FLastHistoryKey != FHistoryPageHead + '\n' + std::to_string(FHistoryVersion) || doc == nullptr ||
      FView->Core().LoadGeneration != FHistoryGeneration || FHistory->empty() ||
      FHistoryContent->Rows() != FHistory->size())
    return false;
  // The header: the page's head with the same style and tabs around another header.
  if (head != FHistoryPageHead) {
    const size_t headerAt = head.find("<div class=\"header\">"), oldAt = FHistoryPageHead.find("<div class=\"header\">");
    const size_t tabsAt = head.rfind("<div class=\"tabs\">"), oldTabsAt = FHistoryPageHead.rfind("<div class=\"tabs\">");
    if (headerAt == std::string::npos || oldAt != headerAt || tabsAt == std::string::npos ||
        oldTabsAt == std::string::npos || head.compare(0, headerAt, FHistoryPageHead, 0, headerAt) != 0 ||
        head.compare(tabsAt, std::string::npos, FHistoryPageHead, oldTabsAt, std::string::npos) != 0)
      return false;
  }
  if (marker == FHistoryMarker && head == FHistoryPageHead)
    return true;
  const bool rowsChanged = marker != FHistoryMarker;
  // What changed at the newest end: the rows before the newest one shown, and that row as it is
  // stored now; the rows after it as they were. A change at the oldest end (rows purged) loads
  // the page anew.
  std::deque<TCheckHistoryRecord>& rows = *FHistory;
  std::vector<TCheckHistoryRecord> fresh;
  size_t added = 0;
  if (rowsChanged) {
    if (FHistory->size() > 1 && OldestEnd(marker) != OldestEnd(FHistoryMarker))
      return false;
    THistoryCursor cursor;
    const size_t want = FirstHistoryRows + 1;
    fresh = GetHistoryPart(FSnapshot->ID, cursor, want);
    while (added < fresh.size() && !SameRow(fresh[added], rows[0]))
      ++added;
    if (added == fresh.size())
      return false;
    for (size_t i = 1; added + i < fresh.size() && i < rows.size(); ++i)
      if (!SameRecord(fresh[added + i], rows[i]))
        return false;
    // All of the history read: it must be the rows shown and those added.
    if (fresh.size() < want && (!FHistoryComplete || fresh.size() != added + rows.size()))
      return false;
    if (fresh.size() >= want && added + rows.size() < want)
      return false;
  }
  size_t firstAt = 0;
  TQuillonElement* first = HistoryRow(doc, 0, firstAt);
  TQuillonElement* group = first != nullptr ? first->GetParent() : nullptr;
  if (group == nullptr)
    return false;
  if (firstAt == std::string::npos) {
    // The group found by a search: its rows are looked for among its children from now on. The
    // first row comes right after the table's heading.
    const auto& children = group->GetChildren();
    firstAt = static_cast<size_t>(std::find(children.begin(), children.end(), first) - children.begin());
    FRowsGroup = {doc, FView->Core().LoadGeneration, group};
  }

  if (head != FHistoryPageHead) {
    // The header is the body's first element.
    const size_t headerAt = head.find("<div class=\"header\">"), tabsAt = head.rfind("<div class=\"tabs\">");
    const std::string inner = head.substr(headerAt + std::strlen("<div class=\"header\">"),
                                          tabsAt - headerAt - std::strlen("<div class=\"header\">") - std::strlen("</div>"));
    TQuillonElement* header = nullptr;
    for (TQuillonElement* e = group; e != nullptr && header == nullptr; e = e->GetParent())
      if (e->GetTagName() == "body")
        for (TQuillonElement* child : e->GetChildren())
          if (child->GetAttr("class", "") == "header") {
            header = child;
            break;
          }
    if (header == nullptr)
      return false;
    doc->SetInnerHtml(header, inner);
    FHistoryPageHead = head;
  }
  if (rowsChanged) {
    const TCheckHistoryRecord& newest = fresh[added];
    const bool continued = !SameRecord(newest, rows[0]);
    std::string newestCells = RowCells(newest);
    std::vector<std::string> cells;
    cells.reserve(added);
    for (size_t i = 0; i < added; ++i)
      cells.push_back(RowCells(fresh[i]));
    if (continued)
      doc->SetInnerHtml(first, newestCells);
    for (size_t i = 0; i < added; ++i) {
      TQuillonElement* tr = doc->CreateElement(
          "tr", {TQuillonHtmlAttribute{"id", "hist-" + std::to_string(i)}, TQuillonHtmlAttribute{"style", "cursor: pointer;"}});
      group->InsertChild(tr, first);
      doc->SetInnerHtml(tr, cells[i]);
    }
    // The rows shown move down by the rows added: their ids, and those of their open cards, are
    // renumbered from the first of them on, a part at a time between events (from the first row
    // shown before, should a renumbering not have ended yet: every row after it moved again).
    if (added > 0) {
      FRenumbering = {doc, FView->Core().LoadGeneration, group, firstAt + added, static_cast<int32_t>(added)};
      FRenumberTimer->start(0);
    }
    // The content as it would be read now: the rows that changed noted, written when it is read.
    FHistoryContent->ChangeNewestEnd(std::move(newestCells), std::move(cells));
    rows[0] = newest;
    rows.insert(rows.begin(), fresh.begin(), fresh.begin() + static_cast<ptrdiff_t>(added));
    FHistoryCursor.Read += added;
    if (FAppending.Document != nullptr)
      FAppending.Next += added;
    FHistoryMarker = marker;
    // The view lays the page out again at its next paint; the content's version stays, the page
    // being the one this history loads.
  }
  FHistoryPageHead = head;
  FLastHistoryKey = head + '\n' + std::to_string(FHistoryVersion);
  if (FAppending.Document == nullptr && FHistoryComplete)
    SetLastPageToHistory(head);
  else
    FLastPage = {};
  return true;
}

void TDetailPanelHelper::ReadHistoryRows(size_t rows)
{
  while (!FHistoryComplete && FHistory->size() < rows) {
    const size_t want = rows - FHistory->size();
    std::vector<TCheckHistoryRecord> part = GetHistoryPart(FSnapshot->ID, FHistoryCursor, want);
    FHistoryComplete = part.size() < want;
    // The content shown is not written: the rows go into a copy of it.
    if (FHistoryContent.use_count() > 1)
      FHistoryContent = std::make_shared<THistoryText>(*FHistoryContent);
    THistoryText& out = *FHistoryContent;
    for (TCheckHistoryRecord& record : part) {
      const size_t n = FHistory->size();
      out.AppendRow(RowHtml(n, FHistory->emplace_back(std::move(record))));
    }
    if (FHistoryComplete)
      out.Close("</table>", "<div class=\"no-host\">" + T("No history available") + "</div>");
  }
}

std::string TDetailPanelHelper::BuildHistoryDetail(int32_t n) const
{
  const TCheckHistoryRecord& r = FHistory->at(static_cast<size_t>(n));
  // The card fills its cell and adds nothing to the widths the columns ask for: its width of 0 and a
  // minimum in percent, which counts for nothing there, keep the columns as the rows alone set them,
  // however long a value, and opening or closing a card lays out the card alone.
  std::string out = "<td colspan=\"6\" class=\"card-cell\"><div class=\"detail-card\"><table class=\"fields\">";
  if (!r.Issuer.empty())
    out += FieldRow("Issuer", r.Issuer);
  if (!r.SANs.empty())
    out += SansRow(BoundedText(r.SANs, kMaxFieldBytes));
  if (!r.SerialNumber.empty())
    out += FieldRow("Serial", r.SerialNumber);
  if (r.NotBefore != 0)
    out += FieldRow("Valid from", DateTimeText(r.NotBefore));
  if (r.NotAfter != 0)
    out += FieldRow("Valid to", DateTimeText(r.NotAfter));
  if (!r.Fingerprint.empty())
    out += FieldRow("Fingerprint", r.Fingerprint);
  if (!r.KeyAlgorithm.empty())
    out += FieldRow("Key", KeyText(r.KeyAlgorithm, r.KeySize));
  if (!r.SignatureAlgorithm.empty())
    out += FieldRow("Signature", r.SignatureAlgorithm);
  if (!r.TLSVersion.empty())
    out += FieldRow("TLS version", TlsVersionText(r.TLSVersion, FSnapshot != nullptr ? FSnapshot->Port : 443));
  if (!r.CipherSuite.empty())
    out += FieldRow("Cipher", r.CipherSuite);
  if (r.IsSelfSigned)
    out += "<tr><td class=\"label\">" + T("Self-signed") + "</td><td>Yes</td></tr>";
  if (!r.ErrorMessage.empty())
    out += "<tr><td class=\"label\" style=\"color: #EF4444;\">" + T("Error") + "</td><td style=\"color: #EF4444;\">" +
           Shown(Language().Translate(r.ErrorMessage)) + "</td></tr>";
  return out + "</table></div></td>";
}

bool TDetailPanelHelper::ElementClick(void* /*sender*/, TQuillonElement* element)
{
  if (element == nullptr)
    return false;
  std::string id;
  TQuillonElement* named = element;
  for (; named != nullptr; named = named->GetParent())
    if (id = named->GetAttr("id", ""); !id.empty())
      break;
  if (id.empty())
    return false;
  // A row the renumbering has not reached yet is read with its number.
  if (id.starts_with("hist-") || id.starts_with("detail-")) {
    FinishRenumbering();
    id = named->GetAttr("id", "");
  }
  if (id == "tab-cert" || id == "tab-history") {
    const int32_t tab = id == "tab-cert" ? 0 : 1;
    if (ActiveTab != tab && FSnapshot != nullptr) {
      ActiveTab = tab;
      ShowPage();
    }
    return true;
  }
  std::string_view rest;
  if (id.size() >= 8 && id.starts_with("detail-"))
    rest = std::string_view(id).substr(7);
  else if (id.size() >= 6 && id.starts_with("hist-"))
    rest = std::string_view(id).substr(5);
  else
    return false;
  int32_t n = 0;
  if (!ParseRowNumber(rest, n))
    return false;
  ToggleHistoryRow(n);
  return true;
}

void TDetailPanelHelper::ToggleHistoryRow(int32_t n)
{
  TQuillonDocument* doc = FView->GetDocument();
  if (doc == nullptr)
    return;
  // The row and its card are read by their ids: what is left of a renumbering first.
  FinishRenumbering();
  const std::string cardId = "detail-" + std::to_string(n);
  // A row's card lies right after it.
  size_t at = std::string::npos;
  TQuillonElement* row = HistoryRow(doc, n, at);
  TQuillonElement* open = nullptr;
  if (at == std::string::npos)
    open = doc->GetElementById(cardId);
  else if (const auto& siblings = row->GetParent()->GetChildren();
           at + 1 < siblings.size() && siblings[at + 1]->GetAttr("id", "") == cardId)
    open = siblings[at + 1];
  if (open != nullptr) {
    doc->RemoveElement(open);
    return;
  }
  if (!FHistory || n < 0 || static_cast<size_t>(n) >= FHistory->size())
    return;
  const std::string card = BuildHistoryDetail(n);
  if (row == nullptr || row->GetParent() == nullptr)
    return;
  TQuillonElement* parent = row->GetParent();
  TQuillonElement* tr = doc->CreateElement("tr", {TQuillonHtmlAttribute{"id", cardId}});
  const auto& siblings = parent->GetChildren();
  TQuillonElement* next = nullptr;
  if (at != std::string::npos)
    next = at + 1 < siblings.size() ? siblings[at + 1] : nullptr;
  else
    for (size_t i = 0; i < siblings.size(); ++i)
      if (siblings[i] == row && i + 1 < siblings.size())
        next = siblings[i + 1];
  if (next != nullptr)
    parent->InsertChild(tr, next);
  else
    parent->AppendChild(tr);
  doc->SetInnerHtml(tr, card);
}
