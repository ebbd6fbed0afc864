#include <gtest/gtest.h>

#include "Quillon.HtmlView.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "Core.CertChecker.h"
#include "Core.Host.h"
#include "Core.HostManager.h"
#include "General.DarkColors.h"
#include "General.Lang.h"
#include "GUI.DetailPanel.h"
#include "GUI.HtmlText.h"
#include "Quillon.Color.h"
#include "Quillon.Document.h"
#include "Quillon.Element.h"
#include "Quillon.RenderItem.h"
#include "Quillon.RenderTable.h"
#include "WholeHistory.h"

namespace {

// System colours that tell the style sheet's slots apart.
TColor TestSysColor(int index)
{
  switch (index) {
    case 5: return 0xFFFFFF;   // window          #FFFFFF
    case 8: return 0x3C2B1A;   // window text     #1A2B3C
    case 13: return 0xC8640A;  // highlight       #0A64C8
    case 15: return 0xF2F1F0;  // button face     #F0F1F2
    case 16: return 0xA3A2A1;  // button shadow   #A1A2A3
    case 17: return 0x828180;  // grey text       #808182
    default: return 0x000000;
  }
}

const std::string ExpectedStyle =
    "body { font-family: system-ui, sans-serif; font-size: 14px; margin: 0; padding: 0; overflow-wrap: anywhere; "
    "background: #FFFFFF; "
    "color: #1A2B3C; }.header { padding: 6px 8px; display: flex; align-items: center; gap: 6px; border-bottom: "
    "1px solid #A1A2A3; }.dot { width: 10px; height: 10px; border-radius: 50%; display: inline-block; "
    "vertical-align: middle; }.hostname { font-weight: bold; vertical-align: middle; }.grade { border-radius: "
    "4px; padding: 2px 8px; color: white; font-weight: bold; font-size: 14px; }.explanation { color: #808182; "
    "font-size: 11px; margin-left: auto; }.tabs { display: flex; border-bottom: 1px solid #A1A2A3; }.tab { "
    "padding: 6px 16px; cursor: pointer; color: #808182; }.tab.active { border-bottom: 2px solid #0A64C8; color: "
    "#0A64C8; font-weight: bold; }.tab:hover { background: #F0F1F2; }.fields { width: 100%; border-collapse: "
    "collapse; margin-top: 4px; font-size: 13px; }.fields td { padding: 3px 8px; vertical-align: top; "
    "}.fields td.label { font-weight: bold; width: 120px; white-space: nowrap; }.section-head { font-weight: "
    "bold; color: #0A64C8; padding: 10px 8px 4px 8px; }.error-head { font-weight: bold; color: #EF4444; padding: "
    "10px 8px 4px 8px; }.error-text { color: #EF4444; padding: 2px 8px; }.history { width: 100%; "
    "border-collapse: collapse; margin-top: 4px; font-size: 13px; }.history th { padding: 4px 8px; text-align: "
    "left; font-weight: bold; border-bottom: 1px solid #A1A2A3; }.history td { padding: 3px 8px; "
    "vertical-align: top; }.history tr:hover { background: #F0F1F2; }.grade-cell { white-space: nowrap; "
    "}.date-cell { color: #808182; }.no-host { text-align: center; padding: 40px 20px; color: #808182; "
    "}.history td.card-cell { padding: 7px 16px 7px 36px; }.detail-card { border: 1px solid #A1A2A3; "
    "border-radius: 6px; background: #F0F1F2; padding: 6px 10px; box-sizing: border-box; width: 0; min-width: "
    "100%; position: relative; }.detail-card .fields td.label { width: 100px; }"
    ".san { display: inline-block; max-width: 100%; }";

// The panel on a page of its own, with the test colours installed for its lifetime.
struct PanelAppFirst {
  PanelAppFirst() { guitest::EnsureApp(); }
};

struct Panel : PanelAppFirst {
  QWidget page;
  TDetailPanelHelper* panel = nullptr;
  explicit Panel(TSysColorSource colours = TestSysColor)
  {
    SetSysColorSource(std::move(colours));
    page.resize(640, 480);
    panel = new TDetailPanelHelper(&page);
    // The tests' rows come from functions that tell nothing of their changes: read at every build.
    panel->GetHistoryMarker = [n = 0](int32_t) mutable { return std::to_string(++n); };
    page.show();
    QApplication::processEvents();
  }
  ~Panel()
  {
    delete panel;
    SetSysColorSource({});
  }
  TQuillonDocument* Doc() const { return panel->View()->GetDocument(); }
  // The body of the last page.
  std::string Body() const
  {
    const std::string& page = panel->LastPage();
    const size_t from = page.find("<body>"), to = page.rfind("</body>");
    return from == std::string::npos || to == std::string::npos ? page : page.substr(from + 6, to - from - 6);
  }
};

TDateTime Utc(int y, int m, int d) { return EncodeDateTime(y, m, d, 12, 0, 0, 0); }

// The panel's part reader over a list made whole: each part the rows after the cursor's.
using TWholeHistory = std::function<std::vector<TCheckHistoryRecord>(int32_t id)>;
std::function<std::vector<TCheckHistoryRecord>(int32_t, THistoryCursor&, size_t)> PartsOf(TWholeHistory whole)
{
  return [whole = std::move(whole)](int32_t id, THistoryCursor& cursor, size_t limit) {
    const std::vector<TCheckHistoryRecord> all = whole(id);
    const size_t from = std::min(cursor.Read, all.size()), to = from + std::min(limit, all.size() - from);
    cursor.Read = to;
    return std::vector<TCheckHistoryRecord>(all.begin() + static_cast<ptrdiff_t>(from),
                                            all.begin() + static_cast<ptrdiff_t>(to));
  };
}

// A checked host with every certificate field, expired long ago.
THostSnapshot FullHost()
{
  THost host;
  THostSnapshot s(host);
  s.ID = 7;
  s.Address = "shop.example";
  s.DisplayName = "Shop <EU>";
  s.Port = 587;
  s.Status = s.LastStatus = TCertStatus::csExpired;
  s.Grade = 'F';
  TCertificateInfo& c = s.CertInfo;
  c.SubjectCN = "shop.example";
  c.Issuer = "CN=R3, O=Let's Encrypt";
  c.SANs = "shop.example,www.shop.example";
  c.SerialNumber = "0A1B2C";
  c.NotBefore = Utc(2024, 3, 1);
  c.NotAfter = Utc(2024, 5, 30);
  c.Fingerprint = "AA:BB";
  c.KeyAlgorithm = "RSA";
  c.KeySize = 2048;
  c.SignatureAlgorithm = "sha256WithRSAEncryption";
  c.TLSVersion = "TLS 1.2";
  c.CipherSuite = "ECDHE_RSA_AES_128_GCM_SHA256";
  s.Chain = {{"CN=shop.example", "CN=R3"}, {"CN=R3", "CN=Root"}, {"CN=Root", "CN=Root"}};
  s.ErrorMessage = "Certificate expired";
  return s;
}

TEST(DetailPanel, EmptyPageAndBackground)
{
  Panel p;
  EXPECT_EQ(p.panel->LastPage(), "<html><head><style>" + ExpectedStyle +
                                     "</style></head><body><div class=\"no-host\">No host selected</div></body></html>");
  EXPECT_EQ(p.panel->ActiveTab, 0);
  EXPECT_EQ(p.panel->View()->GetColor(), 0xFFFFFFu);
  ASSERT_NE(p.Doc(), nullptr);
}

TEST(DetailPanel, CertificateTabOfAFullHost)
{
  Panel p;
  const THostSnapshot s = FullHost();
  p.panel->ShowHost(&s);
  EXPECT_EQ(p.panel->LastPage().substr(0, 19 + ExpectedStyle.size()), "<html><head><style>" + ExpectedStyle);
  EXPECT_EQ(
      p.Body(),
      "<div class=\"header\"><span class=\"hostname\"><span class=\"dot\" style=\"background: #E75329;\"></span> "
      "Shop &lt;EU&gt; (shop.example:587)</span><span class=\"grade\" style=\"background: #EF4444;\">F</span><span "
      "class=\"explanation\">Grade F: Certificate has expired</span></div><div class=\"tabs\"><div id=\"tab-cert\" class=\"tab "
      "active\">Certificate</div><div id=\"tab-history\" class=\"tab\">History</div></div><div "
      "class=\"section-head\">Certificate</div><table class=\"fields\"><tr><td class=\"label\">Subject</td><td>"
      "shop.example</td></tr><tr><td class=\"label\">Issuer</td><td>CN=R3, O=Let's Encrypt</td></tr><tr><td "
      "class=\"label\">SANs</td><td><span class=\"san\">shop.example,</span> <span "
      "class=\"san\">www.shop.example</span></td></tr><tr><td class=\"label\">Serial</td><td>"
      "0A1B2C</td></tr><tr><td class=\"label\">Valid from</td><td>1 March 2024 12:00</td></tr><tr><td "
      "class=\"label\">Valid to</td><td><span style=\"color: #E75329;\">30 May 2024 12:00 (Expired)</span></td>"
      "</tr><tr><td class=\"label\">Fingerprint</td><td>AA:BB</td></tr><tr><td class=\"label\">Key</td><td>RSA "
      "2048 bit</td></tr><tr><td class=\"label\">TLS version</td><td>TLS 1.2 (STARTTLS)</td></tr><tr><td "
      "class=\"label\">Cipher</td><td>ECDHE_RSA_AES_128_GCM_SHA256</td></tr></table><div "
      "class=\"section-head\">Certificate Chain</div><div style=\"padding: 2px 8px;\">CN=Root \u25B6 CN=R3 \u25B6 "
      "CN=shop.example</div><div class=\"error-head\">Error</div><div class=\"error-text\">Certificate "
      "expired</div>");
}

// The page for one change from the full host: what must appear and what must not.
TEST(DetailPanel, CertificateTabCases)
{
  Panel p;
  struct Case {
    const char* Name;
    std::function<void(THostSnapshot&)> Change;
    std::vector<std::string> Present, Absent;
  };
  const TDateTime now = NowUTC();
  auto validFor = [now](double daysLeft) {
    return [now, daysLeft](THostSnapshot& s) {
      s.CertInfo.NotAfter = now + daysLeft + 0.25;
      s.CertInfo.NotBefore = s.CertInfo.NotAfter - 90;  // warn at 30 days, critical at 7
    };
  };
  const std::string validTo = "<tr><td class=\"label\">Valid to</td><td>";
  const Case cases[] = {
      {"display name on 443", [](THostSnapshot& s) { s.Port = 443; }, {"</span> Shop &lt;EU&gt; (shop.example)</span>"}, {}},
      {"address only", [](THostSnapshot& s) { s.DisplayName.clear(); s.Port = 8443; },
       {"</span> shop.example</span>"}, {"shop.example ("}},
      {"no grade", [](THostSnapshot& s) { s.Grade = '-'; }, {"</span></div><div class=\"tabs\">"},
       {"class=\"grade\"", "class=\"explanation\""}},
      {"expired yesterday", validFor(-1), {validTo + "<span style=\"color: #E75329;\">"}, {}},
      {"critical days", validFor(5), {validTo + "<span style=\"color: #E75329;\">", "(5 days)"}, {}},
      {"warning days", validFor(20), {validTo + "<span style=\"color: #FFC61A;\">", "(20 days)</span>"}, {}},
      {"beyond the warning", validFor(60), {"(60 days)</td></tr>"}, {"<span style=\"color"}},
      {"unreachable on 25",
       [](THostSnapshot& s) { s.Port = 25; s.Status = TCertStatus::csUnreachable; s.ErrorMessage = "Timed out"; },
       {"<div class=\"error-text\">Timed out Outbound port 25 is often blocked by Internet providers.</div>",
        "TLS 1.2 (STARTTLS)"}, {}},
      {"unreachable on 587",
       [](THostSnapshot& s) { s.Status = TCertStatus::csUnreachable; s.ErrorMessage = "Timed out"; },
       {"<div class=\"error-text\">Timed out</div>"}, {"Outbound"}},
      {"plain TLS port", [](THostSnapshot& s) { s.Port = 443; }, {"<td>TLS 1.2</td>"}, {"STARTTLS"}},
      {"no chain, no error", [](THostSnapshot& s) { s.Chain.clear(); s.ErrorMessage.clear(); },
       {"</table>"}, {"Certificate Chain", "error-head"}},
      {"nothing but the subject",
       [](THostSnapshot& s) {
         const std::string cn = s.CertInfo.SubjectCN;
         s.CertInfo = {};
         s.CertInfo.SubjectCN = cn + " & co";
       },
       {"<table class=\"fields\"><tr><td class=\"label\">Subject</td><td>shop.example &amp; co</td></tr></table>"},
       {"Valid", "Key", "Serial"}},
  };
  for (const Case& c : cases) {
    THostSnapshot s = FullHost();
    c.Change(s);
    p.panel->ShowHost(&s);
    const std::string body = p.Body();
    for (const std::string& text : c.Present)
      EXPECT_NE(body.find(text), std::string::npos) << c.Name << ": " << text << "\n" << body;
    for (const std::string& text : c.Absent)
      EXPECT_EQ(body.find(text), std::string::npos) << c.Name << ": " << text << "\n" << body;
  }
}

// Every label goes through the translation table and is escaped after it; the card's "Yes" is
// not translated.
TEST(DetailPanel, TranslatedLabelsAreEscaped)
{
  struct Restore {
    ~Restore() { Language().LoadFromResource(); }
  } restore;
  Language().LoadFromStrings({"[English]", "[Marks]", "Subject = Subject <S>", "Valid to = Valid & to",
                              "Certificate Chain = \"Chain\"", "Error = Error<E>", "History = H&istory",
                              "No host selected = <none>", "Yes = Ja", "Self-signed = Self & signed"});
  Language().SelectLanguage("Marks");
  Panel p;
  EXPECT_EQ(p.Body(), "<div class=\"no-host\">&lt;none&gt;</div>");
  const THostSnapshot s = FullHost();
  p.panel->ShowHost(&s);
  for (const char* text : {"<td class=\"label\">Subject &lt;S&gt;</td>", "<td class=\"label\">Valid &amp; to</td>",
                           "<div class=\"section-head\">&quot;Chain&quot;</div>",
                           "<div class=\"error-head\">Error&lt;E&gt;</div>", "class=\"tab\">H&amp;istory</div>"})
    EXPECT_NE(p.Body().find(text), std::string::npos) << text;
  THostSnapshot h = s;
  p.panel->GetHistoryPart = PartsOf([](int32_t) {
    TCheckHistoryRecord r;
    r.IsSelfSigned = true;
    r.ErrorMessage = "x";
    return std::vector<TCheckHistoryRecord>{r};
  });
  p.panel->ActiveTab = 1;
  p.panel->ShowHost(&h);
  EXPECT_EQ(p.panel->BuildHistoryDetail(0),
            "<td colspan=\"6\" class=\"card-cell\"><div class=\"detail-card\"><table class=\"fields\"><tr><td class=\"label\">Self &amp; "
            "signed</td><td>Yes</td></tr><tr><td class=\"label\" style=\"color: #EF4444;\">Error&lt;E&gt;</td><td "
            "style=\"color: #EF4444;\">x</td></tr></table></div></td>");
}

// The checker keeps its texts in English (they are stored with the history); the panel shows the
// ones the program has translations for in the interface language, on the card, in the history
// list and in a history row's details. Other texts are shown as they are.
TEST(DetailPanel, CheckerTextsInTheInterfaceLanguage)
{
  struct Restore {
    ~Restore() { Language().SelectLanguage("English"); }
  } restore;
  Language().LoadFromResource();
  Language().SelectLanguage("German");
  const std::string german = HtmlEscape(Language().Translate(ClientCertificateRequiredText));
  ASSERT_NE(german, ClientCertificateRequiredText);
  Panel p;
  THostSnapshot s = FullHost();
  s.Status = TCertStatus::csOK;
  s.ErrorMessage = ClientCertificateRequiredText;
  p.panel->ShowHost(&s);
  EXPECT_NE(p.Body().find("<div class=\"error-text\">" + german + "</div>"), std::string::npos) << p.Body();
  s.ErrorMessage = "TLS: Peer sent TLS alert 40";
  p.panel->ShowHost(&s);
  EXPECT_NE(p.Body().find("<div class=\"error-text\">TLS: Peer sent TLS alert 40</div>"), std::string::npos);

  p.panel->GetHistoryPart = PartsOf([](int32_t) {
    TCheckHistoryRecord r;
    r.Grade = '-';
    r.ErrorMessage = ClientCertificateRequiredText;
    return std::vector<TCheckHistoryRecord>{r};
  });
  p.panel->ActiveTab = 1;
  p.panel->ShowHost(&s);
  EXPECT_NE(p.Body().find("<td>" + german + "</td>"), std::string::npos) << p.Body();
  EXPECT_NE(p.panel->BuildHistoryDetail(0).find(">" + german + "</td>"), std::string::npos);
}

// A host with three stored rows, newest first: a failed check, a self-signed certificate seen
// once, and a certificate seen twice.
struct HistoryHost {
  int32_t Id = 0;
  THostSnapshot Snapshot{THost()};
  explicit HistoryHost(const std::string& address)
  {
    THostManager& m = HostManager();
    {
      THostManagerLock lock(m);
      Id = m.AddHost(address, 443, "")->ID;
    }
    TCertificateInfo twice;
    twice.SubjectCN = "old." + address;
    twice.Fingerprint = "11:22";
    twice.TLSVersion = "TLS 1.2";
    m.SaveHistory(Id, EncodeDateTime(2026, 1, 10, 8, 0, 0, 0), TCertStatus::csOK, 'A', twice, "");
    m.SaveHistory(Id, EncodeDateTime(2026, 1, 11, 9, 30, 0, 0), TCertStatus::csOK, 'A', twice, "");
    TCertificateInfo self;
    self.SubjectCN = address;
    self.Issuer = "CN=" + address;
    self.SANs = address + ",*." + address;
    self.SerialNumber = "01";
    self.NotBefore = EncodeDateTime(2026, 1, 31, 0, 0, 0, 0);
    self.NotAfter = EncodeDateTime(2026, 5, 1, 0, 0, 0, 0);
    self.Fingerprint = "33:44";
    self.KeyAlgorithm = "EC";
    self.KeySize = 256;
    self.SignatureAlgorithm = "ecdsa-with-SHA256";
    self.IsSelfSigned = true;
    self.TLSVersion = "TLS 1.3";
    self.CipherSuite = "AES_256_GCM_SHA384";
    m.SaveHistory(Id, EncodeDateTime(2026, 2, 1, 10, 0, 0, 0), TCertStatus::csChainError, 'B', self, "");
    m.SaveHistory(Id, EncodeDateTime(2026, 3, 1, 10, 0, 0, 0), TCertStatus::csUnreachable, '-', {},
                  "Connection <refused>");
    Snapshot.ID = Id;
    Snapshot.Address = address;
    Snapshot.Status = Snapshot.LastStatus = TCertStatus::csUnreachable;
  }
};

TEST(DetailPanel, HistoryTabAndCards)
{
  Panel p;
  HistoryHost h("history.example");
  p.panel->ShowHost(&h.Snapshot);
  EXPECT_EQ(p.panel->History(), nullptr);
  ASSERT_TRUE(p.panel->ElementClick(nullptr, p.Doc()->GetElementById("tab-history")));
  EXPECT_EQ(p.panel->ActiveTab, 1);
  ASSERT_NE(p.panel->History(), nullptr);
  EXPECT_EQ(p.Body(),
            "<div class=\"header\"><span class=\"hostname\"><span class=\"dot\" style=\"background: #EF4444;\"></span> "
            "history.example</span></div><div class=\"tabs\"><div id=\"tab-cert\" class=\"tab\">Certificate</div><div "
            "id=\"tab-history\" class=\"tab active\">History</div></div><table class=\"history\"><tr><th>Grade</th><th>"
            "Status</th><th>Subject</th><th>First seen</th><th>Last seen</th><th>Checks</th></tr><tr id=\"hist-0\" "
            "style=\"cursor: pointer;\"><td class=\"grade-cell\"><span class=\"dot\" style=\"background: "
            "#8C8C8C;\"></span> </td><td>Connection &lt;refused&gt;</td><td></td><td class=\"date-cell\">1 March 2026 "
            "10:00</td><td class=\"date-cell\"></td><td style=\"text-align: right;\">1</td></tr><tr id=\"hist-1\" "
            "style=\"cursor: pointer;\"><td class=\"grade-cell\"><span class=\"dot\" style=\"background: "
            "#84CC16;\"></span> B</td><td>Chain Error</td><td>history.example</td><td class=\"date-cell\">1 February "
            "2026 10:00</td><td class=\"date-cell\"></td><td style=\"text-align: right;\">1</td></tr><tr "
            "id=\"hist-2\" style=\"cursor: pointer;\"><td class=\"grade-cell\"><span class=\"dot\" "
            "style=\"background: #63BE1E;\"></span> A</td><td>Valid</td><td>old.history.example</td><td "
            "class=\"date-cell\">10 January 2026 08:00</td><td class=\"date-cell\">11 January 2026 09:30</td><td "
            "style=\"text-align: right;\">2</td></tr></table>");
  // The cards' contents.
  EXPECT_EQ(p.panel->BuildHistoryDetail(0),
            "<td colspan=\"6\" class=\"card-cell\"><div class=\"detail-card\"><table class=\"fields\"><tr><td class=\"label\" "
            "style=\"color: #EF4444;\">Error</td><td style=\"color: #EF4444;\">Connection &lt;refused&gt;</td></tr>"
            "</table></div></td>");
  EXPECT_EQ(p.panel->BuildHistoryDetail(1),
            "<td colspan=\"6\" class=\"card-cell\"><div class=\"detail-card\"><table class=\"fields\"><tr><td class=\"label\">Issuer</td>"
            "<td>CN=history.example</td></tr><tr><td class=\"label\">SANs</td><td><span class=\"san\">history.example,</span> <span "
            "class=\"san\">*.history.example</span></td></tr><tr><td class=\"label\">Serial</td><td>01</td></tr><tr><td "
            "class=\"label\">Valid from</td><td>31 January 2026 00:00</td></tr><tr><td class=\"label\">Valid "
            "to</td><td>1 May 2026 00:00</td></tr><tr><td class=\"label\">Fingerprint</td><td>33:44</td></tr><tr><td "
            "class=\"label\">Key</td><td>EC 256 bit</td></tr><tr><td class=\"label\">Signature</td><td>"
            "ecdsa-with-SHA256</td></tr><tr><td class=\"label\">TLS version</td><td>TLS 1.3</td></tr><tr><td "
            "class=\"label\">Cipher</td><td>AES_256_GCM_SHA384</td></tr><tr><td class=\"label\">Self-signed</td><td>"
            "Yes</td></tr></table></div></td>");
}

// The element a click lands on inside an element: its first text, as deep as it goes.
TQuillonElement* Innermost(TQuillonElement* e)
{
  while (e != nullptr && !e->GetChildren().empty())
    e = e->GetChildren().front();
  return e;
}

// Marks the document the view shows, so a later look can tell whether it is still that one: a
// rebuilt page is a new tree without the mark, even where the allocator hands the new document
// the old one's address.
void MarkDocument(TQuillonDocument* doc) { doc->RootElement->SetAttr("data-kept", "yes"); }
bool IsMarkedDocument(TQuillonDocument* doc)
{
  return doc != nullptr && doc->RootElement != nullptr && doc->RootElement->GetAttr("data-kept", "") == "yes";
}

int IndexIn(const TQuillonElement* e)
{
  const auto& list = e->GetParent()->GetChildren();
  return static_cast<int>(std::find(list.begin(), list.end(), e) - list.begin());
}

TEST(DetailPanel, CardsOpenAndCloseInTheDocument)
{
  Panel p;
  HistoryHost h("cards.example");
  p.panel->ShowHost(&h.Snapshot);
  p.panel->ElementClick(nullptr, p.Doc()->GetElementById("tab-history"));
  TQuillonDocument* doc = p.Doc();
  ASSERT_NE(doc, nullptr);
  MarkDocument(doc);
  TQuillonElement* row1 = doc->GetElementById("hist-1");
  ASSERT_NE(row1, nullptr);

  // A click on a cell of the row opens its card right after the row.
  EXPECT_TRUE(p.panel->ElementClick(nullptr, Innermost(row1->GetChildren()[1])));
  TQuillonElement* card = doc->GetElementById("detail-1");
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->GetTagName(), "tr");
  EXPECT_EQ(card->GetParent(), row1->GetParent());
  EXPECT_EQ(IndexIn(card), IndexIn(row1) + 1);
  ASSERT_EQ(card->GetChildren().size(), 1u);
  EXPECT_EQ(card->GetChildren()[0]->GetTagName(), "td");
  EXPECT_EQ(card->GetChildren()[0]->GetAttr("colspan", ""), "6");
  EXPECT_EQ(card->GetChildren()[0]->GetChildren()[0]->GetAttr("class", ""), "detail-card");
  // The page was edited, not reloaded.
  EXPECT_TRUE(IsMarkedDocument(p.Doc()));

  // The last row's card is appended; two cards stay open side by side.
  EXPECT_TRUE(p.panel->ElementClick(nullptr, doc->GetElementById("hist-2")));
  TQuillonElement* last = doc->GetElementById("detail-2");
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->GetParent()->GetChildren().back(), last);
  EXPECT_NE(doc->GetElementById("detail-1"), nullptr);

  // A second click on the row closes its card; a click inside a card closes that one.
  EXPECT_TRUE(p.panel->ElementClick(nullptr, doc->GetElementById("hist-1")));
  EXPECT_EQ(doc->GetElementById("detail-1"), nullptr);
  TQuillonElement* inside = Innermost(doc->GetElementById("detail-2"));
  ASSERT_NE(inside, nullptr);
  EXPECT_TRUE(inside->GetAttr("id", "").empty());
  EXPECT_TRUE(p.panel->ElementClick(nullptr, inside));
  EXPECT_EQ(doc->GetElementById("detail-2"), nullptr);
  EXPECT_TRUE(IsMarkedDocument(p.Doc()));
}

TEST(DetailPanel, ClickIdsThatAreNotRows)
{
  Panel p;
  HistoryHost h("ids.example");
  p.panel->ShowHost(&h.Snapshot);
  p.panel->ElementClick(nullptr, p.Doc()->GetElementById("tab-history"));
  TQuillonDocument* doc = p.Doc();
  // Elements with these ids, as a page could hold them.
  struct Case {
    const char* Id;
    bool Handled;
  };
  const Case cases[] = {{"hist-", false},   {"hist-x", false}, {"hist-1x", false}, {"detail-", false},
                        {"hist-99", true},  {"hist--1", true}, {"detail-7", true}, {"other", false}};
  TQuillonElement* body = doc->GetElementById("hist-0")->GetParent();
  for (const Case& c : cases) {
    doc->SetInnerHtml(body->GetChildren().front(), std::string("<th id=\"") + c.Id + "\">x</th>");
    TQuillonElement* e = doc->GetElementById(c.Id);
    ASSERT_NE(e, nullptr) << c.Id;
    EXPECT_EQ(p.panel->ElementClick(nullptr, e), c.Handled) << c.Id;
  }
  // No card was opened for a row the list does not hold; no element without an id anywhere up.
  EXPECT_EQ(doc->GetElementById("detail-99"), nullptr);
  EXPECT_FALSE(p.panel->ElementClick(nullptr, doc->RootElement));
  EXPECT_FALSE(p.panel->ElementClick(nullptr, nullptr));
  EXPECT_EQ(p.panel->ActiveTab, 1);
}

TEST(DetailPanel, TabKeptAcrossRefreshesAndHosts)
{
  Panel p;
  HistoryHost a("first.example"), b("second.example");
  p.panel->ShowHost(&a.Snapshot);
  TQuillonDocument* certDoc = p.Doc();
  MarkDocument(certDoc);
  // The active tab again: nothing happens.
  EXPECT_TRUE(p.panel->ElementClick(nullptr, certDoc->GetElementById("tab-cert")));
  EXPECT_TRUE(IsMarkedDocument(p.Doc()));
  p.panel->ElementClick(nullptr, certDoc->GetElementById("tab-history"));
  ASSERT_EQ(p.panel->ActiveTab, 1);
  TQuillonDocument* doc = p.Doc();
  // Another tab is another page.
  EXPECT_FALSE(IsMarkedDocument(doc));
  MarkDocument(doc);
  p.panel->ToggleHistoryRow(0);
  ASSERT_NE(doc->GetElementById("detail-0"), nullptr);

  // A refresh with the same host keeps the document and its open card.
  const THostSnapshot again = a.Snapshot;
  p.panel->ShowHost(&again);
  ASSERT_TRUE(IsMarkedDocument(p.Doc()));
  EXPECT_NE(doc->GetElementById("detail-0"), nullptr);
  EXPECT_EQ(p.panel->ActiveTab, 1);

  // Another host: still the history tab, now with its rows.
  p.panel->ShowHost(&b.Snapshot);
  EXPECT_EQ(p.panel->ActiveTab, 1);
  EXPECT_NE(p.Body().find("<td>second.example</td>"), std::string::npos);
  EXPECT_EQ(p.Body().find("first.example"), std::string::npos);
  EXPECT_EQ(p.Doc()->GetElementById("detail-0"), nullptr);

  // A host without history.
  THostSnapshot none = b.Snapshot;
  none.ID = -5;
  p.panel->ShowHost(&none);
  EXPECT_NE(p.Body().find("<div class=\"no-host\">No history available</div>"), std::string::npos);

  // Null clears and drops back to the certificate tab.
  p.panel->ShowHost(nullptr);
  EXPECT_EQ(p.panel->ActiveTab, 0);
  EXPECT_EQ(p.panel->Snapshot(), nullptr);
  EXPECT_EQ(p.Body(), "<div class=\"no-host\">No host selected</div>");
  p.panel->ShowHost(&a.Snapshot);
  EXPECT_NE(p.Body().find("id=\"tab-cert\" class=\"tab active\""), std::string::npos);
}


// A point of the view where the element under the pointer is, or lies inside, the one with the
// id; found by asking the laid-out page, so the click goes where a person would put it.
QPoint PointOf(TQuillonDocument* doc, const std::string& id, int fromY = 1)
{
  for (int y = fromY; y < 480; y += 3)
    for (int x = 60; x < 600; x += 40) {
      TQuillonElement* e = doc->RootRenderItem->ElementAtPoint(x, y, x, y);
      for (; e != nullptr; e = e->GetParent())
        if (e->GetAttr("id", "") == id)
          return {x, y};
    }
  return {-1, -1};
}

void ClickAt(QWidget* view, QPoint at)
{
  QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, at);
  QApplication::processEvents();
}

TEST(DetailPanel, MouseClicksThroughTheView)
{
  Panel p;
  HistoryHost h("mouse.example");
  p.panel->ShowHost(&h.Snapshot);
  QWidget* view = p.panel->View();
  view->repaint();  // lays the page out
  const QPoint tab = PointOf(p.Doc(), "tab-history");
  ASSERT_GE(tab.y(), 0);
  ClickAt(view, tab);
  ASSERT_EQ(p.panel->ActiveTab, 1);
  view->repaint();
  const QPoint row = PointOf(p.Doc(), "hist-1");
  ASSERT_GE(row.y(), 0);
  ClickAt(view, row);
  ASSERT_NE(p.Doc()->GetElementById("detail-1"), nullptr);
  view->repaint();
  // Inside the card (below its row), then the row twice.
  const QPoint card = PointOf(p.Doc(), "detail-1", row.y());
  ASSERT_GT(card.y(), row.y());
  ClickAt(view, card);
  EXPECT_EQ(p.Doc()->GetElementById("detail-1"), nullptr);
  view->repaint();
  ClickAt(view, row);
  EXPECT_NE(p.Doc()->GetElementById("detail-1"), nullptr);
  view->repaint();
  ClickAt(view, row);
  EXPECT_EQ(p.Doc()->GetElementById("detail-1"), nullptr);
}

// The words of a value cell in document order, each with the boxes it was laid out in (one, or
// one per piece where a line breaks inside it), in page coordinates.
struct LaidWord {
  std::string Text;
  std::vector<TQuillonPosition> Boxes;
};

void CollectLaidWords(const TQuillonRenderBox& box, std::vector<LaidWord>& words, bool& afterSpace)
{
  const TQuillonElement* e = box.Element;
  if (e && e->IsText()) {
    if (e->IsSpace()) {
      afterSpace = true;
      return;
    }
    TQuillonPosition r;
    box.GetAbsolutePosition(r);
    if (afterSpace || words.empty())
      words.push_back({});
    afterSpace = false;
    std::string text;
    e->GetText(text);
    if (box.TextLength != 0)
      text = text.substr(box.TextStart, box.TextLength);
    words.back().Text += text;
    words.back().Boxes.push_back(r);
    return;
  }
  for (const auto& c : box.Children)
    CollectLaidWords(*c, words, afterSpace);
}

// At 600 pixels a long list of alternative names and a SHA-256 fingerprint (one word of 95
// characters) stay within the panel: no word crosses its right edge, the names break at the
// blanks between them, and a line breaks inside a word only where the word is wider than its cell.
TEST(DetailPanel, LongValuesWrapWithinTheWidth)
{
  Panel p;
  p.page.resize(600, 480);
  THostSnapshot s = FullHost();
  std::string sans;
  for (int i = 1; i <= 24; ++i) {
    const std::string n = std::to_string(i);
    sans += (sans.empty() ? "" : ",") + std::string(i % 3 == 0 ? "service-" : i % 3 == 1 ? "api" : "mail.eu-west") +
            n + (i % 2 ? ".corp.example.net" : ".example.com");
  }
  sans += ",a-rather-long-label-that-is-meant-to-be-longer-than-any-line.somewhere.example.org";
  s.CertInfo.SANs = sans;
  std::string fingerprint;
  for (int i = 0; i < 32; ++i)
    fingerprint += (i ? ":" : "") + std::string(1, "0123456789ABCDEF"[i % 16]) + "F";
  ASSERT_EQ(fingerprint.size(), 95u);
  s.CertInfo.Fingerprint = fingerprint;
  p.panel->ShowHost(&s);
  QApplication::processEvents();
  TQuillonDocument* doc = p.Doc();
  ASSERT_NE(doc, nullptr);
  const auto* root = doc->GetRootRenderItem();
  ASSERT_NE(root, nullptr);
  const float width = p.panel->View()->width();
  ASSERT_GT(width, 500);

  // Every word of the page within the width.
  std::vector<LaidWord> all;
  bool afterSpace = true;
  CollectLaidWords(*root, all, afterSpace);
  ASSERT_FALSE(all.empty());
  for (const LaidWord& w : all)
    for (const TQuillonPosition& r : w.Boxes)
      EXPECT_LE(r.Right(), width + 0.5) << w.Text;

  // The two long values: the cell after each label.
  for (const char* label : {"SANs", "Fingerprint"}) {
    const TQuillonRenderBox* cell = nullptr;
    std::function<void(const TQuillonRenderBox&)> find = [&](const TQuillonRenderBox& b) {
      for (size_t i = 0; i + 1 < b.Children.size() && !cell; ++i) {
        std::string text;
        if (b.Children[i]->Element)
          b.Children[i]->Element->GetTextContent(text);
        if (b.Children[i]->GetDisplay() == DisplayTableCell && text == label)
          cell = b.Children[i + 1].get();
      }
      for (const auto& c : b.Children)
        if (!cell)
          find(*c);
    };
    find(*root);
    ASSERT_NE(cell, nullptr) << label;
    TQuillonPosition content;
    cell->GetAbsolutePosition(content);
    std::vector<LaidWord> words;
    afterSpace = true;
    CollectLaidWords(*cell, words, afterSpace);
    std::string shown;
    std::set<float> lines;
    for (const LaidWord& w : words) {
      shown += (shown.empty() ? "" : " ") + w.Text;
      float wordWidth = 0;
      std::set<float> wordLines;
      for (const TQuillonPosition& r : w.Boxes) {
        wordWidth += r.Width;
        wordLines.insert(r.Y);
        lines.insert(r.Y);
        EXPECT_GE(r.X, content.X - 0.5) << label << ": " << w.Text;
        EXPECT_LE(r.Right(), content.Right() + 0.5) << label << ": " << w.Text;
      }
      if (wordLines.size() > 1)
        EXPECT_GT(wordWidth, content.Width) << label << ": '" << w.Text << "' fits on a line but is broken";
    }
    // Nothing is lost or added on the way.
    // The names as they are, with a blank after each comma.
    std::string listed;
    for (char c : sans)
      listed += c == ',' ? std::string(", ") : std::string(1, c);
    EXPECT_EQ(shown, std::string(label) == "SANs" ? listed : fingerprint);
    EXPECT_GT(lines.size(), 1u) << label;
  }
  std::filesystem::create_directories("screenshots");
  EXPECT_TRUE(p.page.grab().toImage().save("screenshots/detail-panel-600.png"));
}

// Both tabs, and the history with a card open, in the light and the dark colours.
TEST(DetailPanel, PicturesForAPerson)
{
  const TSysColorSource looks[] = {TSysColorSource{}, TSysColorSource{[](int i) { return GetSysColor(i); }}};
  QImage sheet(2 * 560, 2 * 420, QImage::Format_ARGB32);
  sheet.fill(Qt::white);
  QPainter painter(&sheet);
  int row = 0;
  for (const TSysColorSource& look : looks) {
    Panel p(look);
    p.page.resize(560, 420);
    HistoryHost h(row == 0 ? "light.example" : "dark.example");
    THostSnapshot s = FullHost();
    s.ID = h.Id;
    s.Status = s.LastStatus = TCertStatus::csExpiring;
    s.Grade = 'B';
    s.Chain.resize(2);
    s.CertInfo.NotAfter = NowUTC() + 20.5;
    s.CertInfo.NotBefore = s.CertInfo.NotAfter - 90;
    p.panel->ShowHost(&s);
    QApplication::processEvents();
    const QImage cert = p.page.grab().toImage();
    p.panel->ElementClick(nullptr, p.Doc()->GetElementById("tab-history"));
    p.panel->ToggleHistoryRow(1);
    QApplication::processEvents();
    const QImage history = p.page.grab().toImage();
    painter.drawImage(0, row * 420, cert);
    painter.drawImage(560, row * 420, history);
    // The page's background is the window colour of the look.
    EXPECT_EQ(cert.pixelColor(550, 410).rgb() & 0xFFFFFF,
              qRgb(Red(ColorToRGB(clWindow)), Green(ColorToRGB(clWindow)), Blue(ColorToRGB(clWindow))) & 0xFFFFFF);
    ++row;
  }
  painter.end();
  std::filesystem::create_directories("screenshots");
  EXPECT_TRUE(sheet.save("screenshots/detail-panel.png"));
}

// A long history, newest first: a balancer serving two certificates, a row at every check.
std::vector<TCheckHistoryRecord> LongHistory(size_t rows, const std::string& subject)
{
  std::vector<TCheckHistoryRecord> out(rows);
  for (size_t i = 0; i < rows; ++i) {
    TCheckHistoryRecord& r = out[i];
    r.FirstSeen = Utc(2026, 3, 1) - static_cast<double>(i) / 24;
    r.LastSeen = i % 3 == 0 ? r.FirstSeen : r.FirstSeen + 0.01;
    r.CheckCount = 1 + static_cast<int32_t>(i % 7);
    r.Status = i % 2 == 0 ? TCertStatus::csOK : TCertStatus::csExpiring;
    r.Grade = i % 2 == 0 ? 'A' : 'B';
    r.SubjectCN = i % 2 == 0 ? subject : "lb-" + std::to_string(i % 2) + "." + subject;
  }
  return out;
}

// The tree as tags, attributes that tell rows apart and texts, in document order.
void DumpTree(const TQuillonElement* e, std::string& out)
{
  if (e->IsText()) {
    std::string text;
    e->GetText(text);
    out += text;
    return;
  }
  out += "<" + e->GetTagName() + " " + e->GetAttr("id", "") + " " + e->GetAttr("class", "") + " " +
         e->GetAttr("style", "") + ">";
  for (const TQuillonElement* child : e->GetChildren())
    if (!child->IsAnonymous)
      DumpTree(child, out);
  out += "</>";
}

// Every history row's box, as laid out.
std::vector<TQuillonPosition> RowBoxes(TQuillonDocument* doc, size_t rows)
{
  std::vector<TQuillonPosition> out;
  for (size_t n = 0; n < rows; ++n) {
    TQuillonElement* row = doc->GetElementById("hist-" + std::to_string(n));
    out.push_back(row != nullptr && row->GetFirstRenderItem() != nullptr ? row->GetFirstRenderItem()->Pos
                                                                          : TQuillonPosition{});
  }
  return out;
}

// A long history is loaded with its first rows and the rest appended in steps, each laying out
// only its own rows and restyling nothing else; once all have come, the document, its layout and
// the panel's page are those of the page loaded whole.
TEST(DetailPanel, LongHistoryComesInStepsAndEndsAsThePageLoadedWhole)
{
  for (const size_t rows : {TDetailPanelHelper::FirstHistoryRows + 1, size_t{357}}) {
    SCOPED_TRACE(rows);
    Panel p;
    HistoryHost h("steps.example");
    p.panel->GetHistoryPart = PartsOf([rows](int32_t) { return LongHistory(rows, "steps.example"); });
    p.panel->ActiveTab = 1;
    p.panel->ShowHost(&h.Snapshot);
    const std::string whole = p.panel->BuildPage();
    // The page is known once its last rows are read (here by BuildPage): none before.
    EXPECT_TRUE(p.panel->LastPage().empty() || p.panel->LastPage() == whole);
    ASSERT_EQ(p.panel->PendingHistoryRows(), rows - TDetailPanelHelper::FirstHistoryRows);
    EXPECT_EQ(p.Doc()->GetElementById("hist-" + std::to_string(TDetailPanelHelper::FirstHistoryRows)), nullptr);
    p.panel->View()->Core().LayoutIfNeeded();
    const uint64_t restyles = p.Doc()->RestyleCount;
    int steps = 0;
    while (p.panel->PendingHistoryRows() > 0 && steps < 100) {
      QApplication::processEvents();
      ++steps;
    }
    ASSERT_EQ(p.panel->PendingHistoryRows(), 0u);
    EXPECT_EQ(p.panel->LastPage(), whole);
    EXPECT_EQ(p.Doc()->RestyleCount, restyles) << "a step restyled the whole page";
    auto* table = dynamic_cast<TQuillonRenderTable*>(p.Doc()->GetElementById("hist-0")->GetFirstRenderItem()->Parent->Parent);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->AppendLayouts, static_cast<int32_t>((rows - TDetailPanelHelper::FirstHistoryRows +
                                                          TDetailPanelHelper::HistoryRowsPerStep - 1) /
                                                         TDetailPanelHelper::HistoryRowsPerStep))
        << "a step laid out the rows before it again";

    Panel q;
    q.panel->View()->SetHtml(whole, "");
    q.panel->View()->Core().LayoutIfNeeded();
    std::string stepped, loaded;
    DumpTree(p.Doc()->RootElement, stepped);
    DumpTree(q.Doc()->RootElement, loaded);
    EXPECT_EQ(stepped, loaded);
    EXPECT_EQ(p.Doc()->GetContentHeight(), q.Doc()->GetContentHeight());
    const std::vector<TQuillonPosition> a = RowBoxes(p.Doc(), rows), b = RowBoxes(q.Doc(), rows);
    for (size_t n = 0; n < rows; ++n) {
      EXPECT_EQ(a[n].X, b[n].X) << n;
      EXPECT_EQ(a[n].Y, b[n].Y) << n;
      EXPECT_EQ(a[n].Width, b[n].Width) << n;
      EXPECT_EQ(a[n].Height, b[n].Height) << n;
    }
    // A card opens on a row that came in a step.
    p.panel->ToggleHistoryRow(static_cast<int32_t>(rows - 1));
    EXPECT_NE(p.Doc()->GetElementById("detail-" + std::to_string(rows - 1)), nullptr);
  }
}

// The stored history is read in parts: the click reads the first rows and one more, each step
// reads its own rows, none twice, so neither grows with the history; the parts, rows of one first
// sight split between two of them included, are the whole history in its order, and the page they
// end in is the page loaded whole.
TEST(DetailPanel, LongStoredHistoryIsReadAsItsStepsNeedIt)
{
  for (const size_t rows : {size_t{250}, size_t{1000}}) {
    SCOPED_TRACE(rows);
    Panel p;
    HistoryHost h("parts-" + std::to_string(rows) + ".example");
    THostManager& m = HostManager();
    // Two rows at every check time (two certificates seen at once), so that some parts end
    // between two rows of one first sight.
    for (size_t i = 3; i < rows; ++i) {
      TCertificateInfo info;
      info.SubjectCN = "row-" + std::to_string(i) + ".example";
      info.Fingerprint = std::to_string(i);
      m.SaveHistory(h.Id, EncodeDateTime(2026, 4, 1, 0, 0, 0, 0) + static_cast<double>(i / 2) / 1440,
                    TCertStatus::csOK, 'A', info, "");
    }
    const std::vector<TCheckHistoryRecord> whole = WholeHistory(m, h.Id);
    ASSERT_EQ(whole.size(), rows);
    std::vector<size_t> reads;
    std::vector<TCheckHistoryRecord> seen;
    p.panel->GetHistoryPart = [&](int32_t id, THistoryCursor& cursor, size_t limit) {
      std::vector<TCheckHistoryRecord> part = m.GetHistory(id, cursor, limit);
      reads.push_back(part.size());
      seen.insert(seen.end(), part.begin(), part.end());
      return part;
    };
    p.panel->GetHistoryMarker = [](int32_t) { return std::string("same"); };
    p.panel->ActiveTab = 1;
    p.panel->ShowHost(&h.Snapshot);
    ASSERT_EQ(reads, std::vector<size_t>{TDetailPanelHelper::FirstHistoryRows + 1});
    size_t steps = 0;
    while (p.panel->PendingHistoryRows() > 0 && steps < rows) {
      const size_t before = reads.size();
      ASSERT_TRUE(p.panel->AppendHistoryStep() || p.panel->PendingHistoryRows() == 0);
      ++steps;
      ASSERT_LE(reads.size(), before + 1);
      if (reads.size() > before)
        EXPECT_LE(reads.back(), TDetailPanelHelper::HistoryRowsPerStep) << "step " << steps;
    }
    ASSERT_EQ(p.panel->PendingHistoryRows(), 0u);
    ASSERT_EQ(seen.size(), rows) << "a row read twice or left out";
    for (size_t n = 0; n < rows; ++n) {
      EXPECT_EQ(seen[n].SubjectCN, whole[n].SubjectCN) << n;
      EXPECT_EQ(seen[n].FirstSeen, whole[n].FirstSeen) << n;
    }
    EXPECT_NE(p.Doc()->GetElementById("hist-" + std::to_string(rows - 1)), nullptr);
    const size_t readsBefore = reads.size();
    EXPECT_EQ(p.panel->LastPage(), p.panel->BuildPage());
    EXPECT_EQ(reads.size(), readsBefore) << "the whole page read rows again";
    p.panel->ToggleHistoryRow(static_cast<int32_t>(rows - 1));
    EXPECT_NE(p.Doc()->GetElementById("detail-" + std::to_string(rows - 1)), nullptr);
  }
}

// A refresh of a host whose stored history is unchanged reads no rows and leaves the page, its
// rows still coming included; a changed history is read and shown.
TEST(DetailPanel, RefreshReadsTheHistoryOnlyWhenItChanged)
{
  Panel p;
  HistoryHost h("refresh.example");
  int reads = 0;
  size_t rows = 250;
  std::string marker = "1";
  const auto parts = PartsOf([&](int32_t) { return LongHistory(rows, "refresh.example"); });
  // Reads of the history from its newest row on.
  p.panel->GetHistoryPart = [&](int32_t id, THistoryCursor& cursor, size_t limit) {
    reads += cursor.Read == 0 ? 1 : 0;
    return parts(id, cursor, limit);
  };
  p.panel->GetHistoryMarker = [&](int32_t) { return marker; };
  p.panel->ActiveTab = 1;
  p.panel->ShowHost(&h.Snapshot);
  EXPECT_EQ(reads, 1);
  const int32_t generation = p.panel->View()->Core().LoadGeneration;
  for (int tick = 0; tick < 3; ++tick) {
    p.panel->ShowHost(&h.Snapshot);
    QApplication::processEvents();
  }
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(p.panel->View()->Core().LoadGeneration, generation) << "the page was loaded again";
  while (p.panel->PendingHistoryRows() > 0)
    QApplication::processEvents();
  EXPECT_NE(p.Doc()->GetElementById("hist-249"), nullptr);
  p.panel->ShowHost(&h.Snapshot);
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(p.panel->View()->Core().LoadGeneration, generation);

  // A new row stored: read and shown.
  rows = 251;
  marker = "2";
  p.panel->ShowHost(&h.Snapshot);
  EXPECT_EQ(reads, 2);
  while (p.panel->PendingHistoryRows() > 0)
    QApplication::processEvents();
  EXPECT_NE(p.Doc()->GetElementById("hist-250"), nullptr);
  EXPECT_EQ(p.panel->LastPage(), p.panel->BuildPage());
  EXPECT_EQ(reads, 2);
}

// Another host, the other tab, the empty panel or the panel's end while the rows still come stop
// them: no row of the long history reaches the page that replaced it, and nothing runs after.
TEST(DetailPanel, RowsStillComingStopWithTheirPage)
{
  HistoryHost longHost("long.example"), shortHost("short.example");
  auto rowsOf = [&](int32_t id) {
    return id == longHost.Snapshot.ID ? LongHistory(400, "long.example") : LongHistory(3, "short.example");
  };
  const std::vector<std::function<void(TDetailPanelHelper&)>> stops = {
      [&](TDetailPanelHelper& panel) { panel.ShowHost(&shortHost.Snapshot); },
      [&](TDetailPanelHelper& panel) {
        ASSERT_TRUE(panel.ElementClick(nullptr, panel.View()->GetDocument()->GetElementById("tab-cert")));
      },
      [&](TDetailPanelHelper& panel) { panel.Clear(); },
  };
  for (size_t i = 0; i < stops.size(); ++i) {
    SCOPED_TRACE(i);
    Panel p;
    p.panel->GetHistoryPart = PartsOf(rowsOf);
    p.panel->ActiveTab = 1;
    p.panel->ShowHost(&longHost.Snapshot);
    QApplication::processEvents();
    ASSERT_GT(p.panel->PendingHistoryRows(), 0u);
    stops[i](*p.panel);
    EXPECT_EQ(p.panel->PendingHistoryRows(), 0u);
    for (int k = 0; k < 10; ++k)
      QApplication::processEvents();
    std::string text;
    p.Doc()->RootElement->GetTextContent(text);
    EXPECT_EQ(text.find("lb-1.long.example"), std::string::npos) << "a row of the long history";
    EXPECT_EQ(p.Doc()->GetElementById("hist-3"), nullptr);
    EXPECT_EQ(p.panel->LastPage(), p.panel->Snapshot() != nullptr ? p.panel->BuildPage() : p.panel->LastPage());
  }
  // The panel freed while its rows come: the steps' timer goes with it.
  {
    Panel p;
    p.panel->GetHistoryPart = PartsOf(rowsOf);
    p.panel->ActiveTab = 1;
    p.panel->ShowHost(&longHost.Snapshot);
    ASSERT_GT(p.panel->PendingHistoryRows(), 0u);
  }
  for (int k = 0; k < 10; ++k)
    QApplication::processEvents();
}

// The History tab of a long history once its rows have all come, at its top, scrolled to its
// end, and back at its top with the card of its third row open, side by side.
TEST(DetailPanel, LongHistoryPicture)
{
  Panel p;
  p.page.resize(560, 420);
  HistoryHost h("picture.example");
  p.panel->GetHistoryPart = PartsOf([](int32_t) {
    std::vector<TCheckHistoryRecord> rows = LongHistory(1200, "picture.example");
    for (TCheckHistoryRecord& r : rows) {
      r.Issuer = "CN=Picture CA, O=Picture";
      r.Fingerprint = "5E:2A:91:0C:7D:44:B8:13:E6:9F:20:A1:3B:C7:58:DE";
      r.KeyAlgorithm = "RSA";
      r.KeySize = 2048;
      r.TLSVersion = "TLS 1.3";
    }
    return rows;
  });
  p.panel->ActiveTab = 1;
  p.panel->ShowHost(&h.Snapshot);
  while (p.panel->PendingHistoryRows() > 0)
    QApplication::processEvents();
  QApplication::processEvents();
  const QImage top = p.page.grab().toImage();
  TQuillonHtmlViewCore& core = p.panel->View()->Core();
  core.SetScrollY(core.GetMaxScroll());
  EXPECT_GT(core.ScrollY, 1200 * 15.0f);
  const QImage end = p.page.grab().toImage();
  core.SetScrollY(0);
  p.panel->ToggleHistoryRow(2);
  QApplication::processEvents();
  ASSERT_NE(p.Doc()->GetElementById("detail-2"), nullptr);
  const QImage card = p.page.grab().toImage();
  QImage sheet(3 * 560, 420, QImage::Format_ARGB32);
  sheet.fill(Qt::white);
  QPainter painter(&sheet);
  painter.drawImage(0, 0, top);
  painter.drawImage(560, 0, end);
  painter.drawImage(2 * 560, 0, card);
  painter.end();
  std::filesystem::create_directories("screenshots");
  EXPECT_TRUE(sheet.save("screenshots/detail-panel-long-history.png"));
}

}  // namespace
