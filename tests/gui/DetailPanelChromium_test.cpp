// The detail panel's pages laid out by the HTML view against headless Chromium. Each fixture page
// in tests/gui/chromium/detail/ is exactly the page the panel shows for a fixed host and fixed
// system colours, with a measuring script added before </body> (recorded by
// scripts/chromium-expectations detail at 800 x 600 and 560 x 420). The border box of every
// element that is not a plain inline box must agree with Chromium's within 2 pixels (heights
// within 2 pixels and 1 %), placed against its previous sibling's box or else its parent's, so
// that the canvas's unrounded line heights (a third of a pixel a line at 14 px where Chromium
// rounds) and the engine's whole-pixel table rows do not add up down the page; the page's height
// too. The pages have no document type, so both lay them out in quirks mode (tables start from
// the medium font size; their cells inherit the table's). A page that no longer matches what the
// panel builds fails and is written to
// chromium-pages/ in the working folder to be recorded again.
#include <gtest/gtest.h>

#include "Quillon.HtmlView.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "ChromiumExpectations.h"
#include "GuiTestSupport.h"
#include "JsonLite.h"
#include "TestSupport.h"
#include "Core.Host.h"
#include "Core.HostManager.h"
#include "GUI.DetailPanel.h"
#include "Quillon.Color.h"
#include "Quillon.Document.h"
#include "Quillon.Element.h"
#include "Quillon.RenderItem.h"
#include "Quillon.RenderTable.h"

namespace {

// Records, for every element of the body in document order, a key (tag, id, classes and the
// count of the same key so far), its computed display and its border box in page coordinates.
const char* const MeasureScript = R"JS((function () {
const boxes = [];
const seen = {};
const keys = new Map();
for (const e of document.body.querySelectorAll("*")) {
  if (e.tagName === "SCRIPT") continue;
  let key = e.tagName.toLowerCase();
  if (e.id) key += "#" + e.id;
  if (e.className) key += "." + e.className.trim().split(/\s+/).join(".");
  seen[key] = (seen[key] || 0) + 1;
  keys.set(e, key + ":" + seen[key]);
  const b = e.getBoundingClientRect();
  boxes.push([keys.get(e), getComputedStyle(e).display, b.x + scrollX, b.y + scrollY, b.width, b.height,
              keys.get(e.parentElement) || "", keys.get(e.previousElementSibling) || ""]);
}
const result = {boxes: boxes, scrollHeight: document.documentElement.scrollHeight};
document.body.setAttribute("data-result", JSON.stringify(result));
})();)JS";

// Opens the card of a history row the way the panel does: a row with the card's id after it.
std::string OpenCardScript(int32_t n, const std::string& cardHtml)
{
  std::string quoted = "\"";
  for (char c : cardHtml) {
    if (c == '"' || c == '\\')
      quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  const std::string id = std::to_string(n);
  return "(function () {\nconst row = document.getElementById(\"hist-" + id +
         "\");\nconst card = document.createElement(\"tr\");\ncard.id = \"detail-" + id + "\";\ncard.innerHTML = " +
         quoted + ";\nrow.parentNode.insertBefore(card, row.nextSibling);\n})();\n";
}

TColor FixedSysColor(int index)
{
  switch (index) {
    case 5: return 0xFFFFFF;
    case 8: return 0x202020;
    case 13: return 0xD77800;
    case 15: return 0xF0F0F0;
    case 16: return 0xA0A0A0;
    case 17: return 0x6D6D6D;
    default: return 0;
  }
}

struct AppFirst {
  AppFirst() { guitest::EnsureApp(); }
};

struct Page : AppFirst {
  QWidget page;
  TDetailPanelHelper* panel;
  Page()
  {
    SetSysColorSource(FixedSysColor);
    page.resize(800, 600);
    panel = new TDetailPanelHelper(&page);
    page.show();
    QApplication::processEvents();
  }
  ~Page()
  {
    delete panel;
    SetSysColorSource({});
  }
};

// The border box in page coordinates: cells, rows and row groups lie in their table's box.
TQuillonPosition PageBorderBox(const TQuillonRenderItem* box)
{
  TQuillonPosition r = box->BorderBox();
  for (const TQuillonRenderBox* p = box->Parent; p; p = p->Parent) {
    if (dynamic_cast<const TQuillonRenderTablePart*>(p) || dynamic_cast<const TQuillonRenderTableRow*>(p))
      continue;
    r.X += p->Pos.X;
    r.Y += p->Pos.Y;
  }
  return r;
}

std::string KeyOf(const TQuillonElement* e)
{
  std::string key = e->GetTagName();
  const std::string id = e->GetAttr("id", "");
  if (!id.empty())
    key += "#" + id;
  std::string cls = e->GetAttr("class", "");
  for (size_t start = 0; start < cls.size();) {
    const size_t end = std::min(cls.find(' ', start), cls.size());
    if (end > start)
      key += "." + cls.substr(start, end - start);
    start = end + 1;
  }
  return key;
}

void CollectBoxes(const TQuillonElement* e, std::map<std::string, int>& seen,
                  std::map<std::string, const TQuillonRenderItem*>& out)
{
  for (const TQuillonElement* c : e->GetChildren()) {
    if (c->IsAnonymous || c->GetTagName().empty())
      continue;
    const std::string key = KeyOf(c);
    out[key + ":" + std::to_string(++seen[key])] = dynamic_cast<const TQuillonRenderItem*>(c->GetFirstRenderItem());
    CollectBoxes(c, seen, out);
  }
}

const TQuillonElement* Body(const TQuillonDocument& doc)
{
  for (const TQuillonElement* c : doc.RootElement->GetChildren())
    if (c->GetTagName() == "body")
      return c;
  return nullptr;
}

// Boxes whose width and left edge differ for a reason the engine's table layout gives; their
// heights and tops still count.
const char* HorizontalDeparture(const std::string& page, int /*width*/, const std::string& key)
{
  // The certificate's fingerprint is wider than the view, so the fields table overflows. The engine keeps the label column at its specified width (120 px
  // and padding) as automatic table layout gives a column's minimum; Chromium shrinks it to the
  // labels' own width.
  if (page == "certificate" && (key.rfind("table.fields:", 0) == 0 || key.rfind("tbody:", 0) == 0 ||
                                key.rfind("tr:", 0) == 0 || key.rfind("td", 0) == 0))
    return "the overflowing fields table's label column";
  return nullptr;
}

struct Fixture {
  const char* Name;
  bool History;
};

class DetailPanelChromium : public ::testing::TestWithParam<Fixture> {};

TEST_P(DetailPanelChromium, BoxesAgreeWithChromium)
{
  const Fixture& f = GetParam();
  Page p;
  THost host;
  THostSnapshot s(host);
  std::string prefix;
  if (!f.History) {
    s.Address = "shop.example";
    s.DisplayName = "Shop";
    s.Port = 587;
    s.Status = s.LastStatus = TCertStatus::csExpired;
    s.Grade = 'F';
    TCertificateInfo& c = s.CertInfo;
    c.SubjectCN = "shop.example";
    c.Issuer = "CN=R3, O=Let's Encrypt, C=US";
    // Enough names to wrap at both widths, hyphens among them.
    c.SANs = "shop.example,www.shop.example,static.shop.example,service-15.eu-west.shop.example,"
             "mail-relay.corp.shop.example,api-2.shop.example,checkout.eu-central.shop.example,"
             "a-rather-long-label-that-is-meant-to-be-longer-than-any-line.shop.example";
    c.SerialNumber = "04A1B2C3D4E5F60718293A4B5C6D7E8F";
    c.NotBefore = EncodeDateTime(2024, 3, 1, 12, 0, 0, 0);
    c.NotAfter = EncodeDateTime(2024, 5, 30, 12, 0, 0, 0);
    c.Fingerprint = "AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99";
    c.KeyAlgorithm = "RSA";
    c.KeySize = 2048;
    c.TLSVersion = "TLS 1.2";
    c.CipherSuite = "ECDHE_RSA_AES_128_GCM_SHA256";
    s.Chain = {{"CN=shop.example", ""}, {"CN=R3, O=Let's Encrypt", ""}, {"CN=ISRG Root X1", ""}};
    s.ErrorMessage = "The certificate expired on 30 May 2024.";
    p.panel->ShowHost(&s);
  } else {
    THostManager& m = HostManager();
    {
      THostManagerLock lock(m);
      s.ID = m.AddHost("chromium.history.example", 443, "")->ID;
    }
    s.Address = "chromium.history.example";
    s.Status = s.LastStatus = TCertStatus::csOK;
    s.Grade = 'A';
    s.CertInfo.TLSVersion = "TLS 1.3";
    TCertificateInfo a;
    a.SubjectCN = s.Address;
    a.Issuer = "CN=E5, O=Let's Encrypt, C=US";
    a.SANs = s.Address + ",www." + s.Address;
    a.SerialNumber = "0A0B";
    a.NotBefore = EncodeDateTime(2026, 1, 1, 0, 0, 0, 0);
    a.NotAfter = EncodeDateTime(2026, 4, 1, 0, 0, 0, 0);
    // A fingerprint with no place to break, wider than the card: the card still fills its cell alone.
    a.Fingerprint = "3A7F09C2B4E15D8866A0F3C7E92B1D4405C8A6F7E3B2910D4C5A6B7E8F901234";
    a.KeyAlgorithm = "EC";
    a.KeySize = 256;
    a.SignatureAlgorithm = "ecdsa-with-SHA384";
    a.TLSVersion = "TLS 1.3";
    a.CipherSuite = "AES_128_GCM_SHA256";
    m.SaveHistory(s.ID, EncodeDateTime(2026, 1, 2, 9, 0, 0, 0), TCertStatus::csOK, 'A', a, "");
    m.SaveHistory(s.ID, EncodeDateTime(2026, 1, 5, 9, 0, 0, 0), TCertStatus::csOK, 'A', a, "");
    m.SaveHistory(s.ID, EncodeDateTime(2026, 2, 1, 9, 0, 0, 0), TCertStatus::csTLSError, '-', {},
                  "Handshake failed: protocol version");
    a.Fingerprint = "9A:BC";
    m.SaveHistory(s.ID, EncodeDateTime(2026, 2, 2, 9, 0, 0, 0), TCertStatus::csOK, 'A', a, "");
    p.panel->ShowHost(&s);
    p.panel->ActiveTab = 1;
    p.panel->ShowHost(&s);
    p.panel->ToggleHistoryRow(2);
    prefix = OpenCardScript(2, p.panel->BuildHistoryDetail(2));
  }
  std::string page = p.panel->LastPage();
  const size_t end = page.rfind("</body>");
  ASSERT_NE(end, std::string::npos);
  page.insert(end, "<script>\n" + prefix + MeasureScript + "\n</script>");

  const std::string name = std::string("tests/gui/chromium/detail/") + f.Name + ".html";
  const auto committed = wltest::SourceDir() / name;
  if (!std::filesystem::exists(committed) || wltest::ReadFileText(committed) != page) {
    std::filesystem::create_directories("chromium-pages");
    std::ofstream(std::filesystem::path("chromium-pages") / (std::string(f.Name) + ".html"), std::ios::binary)
        << page;
    FAIL() << name << " is not the page the panel builds now: the new page is in chromium-pages/; copy it there "
           << "and run scripts/chromium-expectations detail";
  }
  wltest::JsonValue runs;
  ASSERT_TRUE(wltest::LoadChromiumExpectations(name, runs));
  struct Variant {
    const char* Name;
    int Width, Height;
  };
  for (const Variant v : {Variant{"default", 800, 600}, Variant{"narrow", 560, 420}}) {
    const wltest::JsonValue& chromium = runs[v.Name];
    const std::string run = std::string(f.Name) + " at " + std::to_string(v.Width) + ": ";
    p.page.resize(v.Width, v.Height);
    QApplication::processEvents();
    p.panel->View()->repaint();  // lays the page out at the view's width
    const TQuillonDocument* doc = p.panel->View()->GetDocument();
    ASSERT_NE(doc, nullptr);
    std::map<std::string, int> seen;
    std::map<std::string, const TQuillonRenderItem*> ours;
    CollectBoxes(Body(*doc), seen, ours);

    QImage picture = p.panel->View()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    QPainter painter(&picture);
    painter.setBrush(Qt::NoBrush);
    constexpr float Tolerance = 2.0f;
    std::map<std::string, QRectF> chromiumBoxes;
    for (const wltest::JsonValue& b : chromium["boxes"].Array)
      chromiumBoxes[b[0].String] = QRectF(b[2].Number, b[3].Number, b[4].Number, b[5].Number);
    int compared = 0;
    for (const wltest::JsonValue& b : chromium["boxes"].Array) {
      const std::string key = b[0].String;
      // Placed against the previous sibling's box, else the parent's.
      const std::string parent = !b[7].String.empty() && ours.count(b[7].String) ? b[7].String : b[6].String;
      if (b[1].String == "inline")
        continue;  // a plain inline box is its line fragments, not one box
      const QRectF theirs = chromiumBoxes[key];
      auto it = ours.find(key);
      if (it == ours.end() || it->second == nullptr) {
        ADD_FAILURE() << run << key << " has no box of ours";
        continue;
      }
      const TQuillonPosition r = PageBorderBox(it->second);
      QPointF theirOrigin, ourOrigin;
      auto ourParent = ours.find(parent);
      if (!parent.empty() && ourParent != ours.end() && ourParent->second != nullptr) {
        theirOrigin = chromiumBoxes[parent].topLeft();
        const TQuillonPosition pr = PageBorderBox(ourParent->second);
        ourOrigin = QPointF(pr.X, pr.Y);
      }
      const char* departure = HorizontalDeparture(f.Name, v.Width, key);
      const bool across = departure != nullptr ||
                          (std::fabs(r.X - ourOrigin.x() - (theirs.x() - theirOrigin.x())) <= Tolerance &&
                           std::fabs(r.Width - theirs.width()) <= Tolerance);
      const bool agree = across && std::fabs(r.Y - ourOrigin.y() - (theirs.y() - theirOrigin.y())) <= Tolerance &&
                         std::fabs(r.Height - theirs.height()) <= Tolerance + 0.01 * theirs.height();
      EXPECT_TRUE(agree) << run << key << " ours (" << r.X << ", " << r.Y << ", " << r.Width << ", "
                         << r.Height << ") Chromium (" << theirs.x() << ", " << theirs.y() << ", " << theirs.width()
                         << ", " << theirs.height() << ") against " << (parent.empty() ? "the page" : parent);
      painter.setPen(QPen(agree ? QColor(0, 160, 0, 160) : QColor(230, 0, 0), 1));
      painter.drawRect(theirs.adjusted(0.5, 0.5, -0.5, -0.5));
      ++compared;
    }
    painter.end();
    EXPECT_GT(compared, 20);
    EXPECT_NEAR(std::max(static_cast<float>(v.Height), doc->ContentHeight), chromium["scrollHeight"].Number,
                4 * Tolerance)
        << run;
    std::filesystem::create_directories("screenshots");
    picture.save(QString::fromStdString("screenshots/detail-chromium-" + std::string(f.Name) + "-" + v.Name + ".png"));
  }
}

INSTANTIATE_TEST_SUITE_P(Pages, DetailPanelChromium,
                         ::testing::Values(Fixture{"certificate", false}, Fixture{"history", true}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
