// A page and a style sheet from the input through styles, layout, the positioned pass, painting
// into the test container and hit tests over the view. Every box's geometry must stay finite.
//
// Input: one flag byte (bit 0: use the container; the rest set the layout width), then the HTML,
// then after the first NUL byte the style sheet, given to the page as its user sheet.
//
// After a second NUL byte, pairs of bytes change the laid-out page as the program changes its
// tables: a row filled anew, taken out, put in after another, rows appended, the pointer over a
// row and out. Each change is laid out where it was made; then (and at the end) the page must
// equal what the same document gives restyled and laid out whole.
// A change byte with its top bit set changes the rows as the History tab does: a row's cells
// replaced, a row put in before another, a card (a row of one cell across the columns holding a
// relatively positioned box) opened after a row or closed, rows appended, the page painted
// within a band, two changes laid out together. Where the page is compared with the whole
// layout, what it paints within a few bands and the elements found under points are compared
// too.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "Quillon.CssProperties.h"
#include "Quillon.Document.h"
#include "Quillon.Element.h"
#include "Quillon.ElementUnits.h"
#include "Quillon.HtmlParser.h"
#include "Quillon.RenderItem.h"
#include "TestContainer.h"

namespace {

bool Finite(const TQuillonPosition& r)
{
  return std::isfinite(r.X) && std::isfinite(r.Y) && std::isfinite(r.Width) && std::isfinite(r.Height);
}

void CheckGeometry(const TQuillonRenderBox* box)
{
  if (!Finite(box->Pos))
    std::abort();
  for (float v : {box->Margins.Left, box->Margins.Right, box->Margins.Top, box->Margins.Bottom, box->Paddings.Left,
                  box->Paddings.Top, box->Borders.Left, box->Borders.Top})
    if (!std::isfinite(v))
      std::abort();
  std::vector<TQuillonPosition> fragments;
  box->GetBoxes(fragments);
  for (const auto& f : fragments)
    if (!Finite(f))
      std::abort();
  for (const auto& child : box->Children) {
    if (child->Parent != box)
      std::abort();
    CheckGeometry(child.get());
  }
}

// Whether a restyle makes the element anew: anonymous and generated elements and what they hold.
bool MadeAnew(const TQuillonElement* e)
{
  if (!e)
    return true;
  for (; e; e = e->Parent)
    if (e->IsAnonymous || IsGeneratedElement(e))
      return true;
  return false;
}

// Every box in order: its element (by tag if a restyle makes it anew), place, size.
void CollectBoxes(const TQuillonRenderBox* box, std::string& out)
{
  const bool anonymous = MadeAnew(box->Element);
  char text[160];
  // Adding zero makes -0 and 0 one place.
  std::snprintf(text, sizeof text, "%p %s %a %a %a %a %zu\n",
                anonymous ? nullptr : static_cast<const void*>(box->Element),
                box->Element ? box->Element->GetTagName().c_str() : "?", box->Pos.X + 0.0f, box->Pos.Y + 0.0f,
                box->Pos.Width + 0.0f, box->Pos.Height + 0.0f, box->Children.size());
  out += text;
  for (const auto& child : box->Children)
    CollectBoxes(child.get(), out);
}

// The colours painting reads, which the styles layout reads leave out.
void CollectColours(const TQuillonElement& e, std::string& out)
{
  if (e.Css) {
    const TQuillonCssProperties& c = *e.Css;
    for (const TQuillonWebColor& colour : {c.Color, c.OutlineColor, c.TextDecorationColor, c.Borders.Left.Color,
                                            c.Borders.Top.Color, c.Borders.Right.Color, c.Borders.Bottom.Color,
                                            c.Background ? c.Background->Color : TQuillonWebColor::Transparent()})
      out += {static_cast<char>(colour.R), static_cast<char>(colour.G), static_cast<char>(colour.B),
              static_cast<char>(colour.A), static_cast<char>(colour.IsCurrentColor)};
  }
  for (const TQuillonElement* child : e.Children)
    CollectColours(*child, out);
}

std::string Facts(TQuillonDocument& doc)
{
  std::string facts;
  if (doc.RootElement) {
    AppendLayoutStyleKeys(*doc.RootElement, facts);
    // The keys name each element by its address: those made anew are named alike, in one pass
    // over the keys (a search of them for each such element grows with the square of the page).
    std::unordered_set<uintptr_t> anew;
    std::vector<const TQuillonElement*> stack{doc.RootElement};
    while (!stack.empty()) {
      const TQuillonElement* e = stack.back();
      stack.pop_back();
      stack.insert(stack.end(), e->Children.begin(), e->Children.end());
      if (MadeAnew(e))
        anew.insert(reinterpret_cast<uintptr_t>(e));
    }
    for (size_t at = 0; !anew.empty() && at + sizeof(uintptr_t) <= facts.size(); ++at) {
      uintptr_t raw = 0;
      std::memcpy(&raw, facts.data() + at, sizeof raw);
      if (anew.count(raw) == 0)
        continue;
      facts.replace(at, sizeof raw, sizeof raw, '\xff');
      at += sizeof raw - 1;
    }
    CollectColours(*doc.RootElement, facts);
  }
  facts += '\n';
  if (doc.GetRootRenderItem())
    CollectBoxes(doc.GetRootRenderItem(), facts);
  char text[80];
  std::snprintf(text, sizeof text, "%a %a\n", doc.ContentWidth + 0.0f, doc.ContentHeight + 0.0f);
  return facts + text;
}

// What the page paints within a few bands across it (with the container), and the elements hit
// tests find down a few columns of points.
std::string Picture(TQuillonDocument& doc, wltest::TestContainer* container)
{
  std::string out;
  auto* root = static_cast<TQuillonRenderItem*>(doc.GetRootRenderItem());
  if (!root)
    return out;
  const float height = std::clamp(doc.ContentHeight + 0.0f, 0.0f, 4000.0f);
  if (container) {
    container->Drawing.clear();
    for (const float top : {0.0f, height / 3, height * 2 / 3, std::max(0.0f, height - 90)}) {
      const TQuillonPosition band = TQuillonPosition::Create(0, top, 900, 90);
      doc.Draw(nullptr, 0, 0, &band);
      container->Drawing.push_back("--");
    }
    for (const std::string& line : container->Drawing)
      out += line + '\n';
    container->Drawing.clear();
    container->SolidFills.clear();
  }
  for (float y = 1; y < height; y += 7)
    for (const float x : {3.0f, 40.0f, 130.0f, 310.0f}) {
      const TQuillonElement* e = root->ElementAtPoint(x, y, x, y);
      char text[64];
      std::snprintf(text, sizeof text, "%p ", MadeAnew(e) ? nullptr : static_cast<const void*>(e));
      out += text;
    }
  return out;
}

// Stops at the first line where what the page held differs from what the whole layout gives.
void Expect(const std::string& now, const std::string& whole)
{
  if (now == whole)
    return;
  size_t at = 0;
  while (at < now.size() && at < whole.size() && now[at] == whole[at])
    ++at;
  const size_t line = now.rfind('\n', at) == std::string::npos ? 0 : now.rfind('\n', at) + 1;
  std::fprintf(stderr, "differs from the whole layout at byte %zu:\n  now:   %s\n  whole: %s\n", at,
               now.substr(line, 160).c_str(), whole.substr(line, 160).c_str());
  std::abort();
}

// The page as laid out now equals the page restyled and laid out whole.
// With pictures, what it paints and what hit tests find there too.
void ExpectAsRestyledWhole(TQuillonDocument& doc, float width, wltest::TestContainer* container = nullptr,
                           bool pictures = false)
{
  const std::string now = Facts(doc);
  const std::string picture = pictures ? Picture(doc, container) : std::string();
  doc.Restyle();
  doc.Render(width);
  Expect(now, Facts(doc));
  if (pictures)
    Expect(picture, Picture(doc, container));
}

std::vector<TQuillonElement*> Rows(TQuillonDocument& doc)
{
  std::vector<TQuillonElement*> rows;
  for (const auto& e : doc.Elements())
    if (!e->IsAnonymous && !IsGeneratedElement(e.get()) && e->GetTagName() == "tr" && e->Parent)
      rows.push_back(e.get());
  return rows;
}

const char* const Fragments[] = {
    "",
    "<td>a</td>",
    "<td>one two three four</td><td>5</td>",
    "<td colspan=3><div style='margin:4px;border:1px solid'>card <b>text</b></div></td>",
    "<td><table><tr><td>in</td><td>ner</td></tr></table></td>",
    "<th>head</th><td rowspan=2>span</td>",
    "text<span>no cell</span>",
    "<td>a-very-long-word-that-widens-its-column</td><td style='width:200px'>w</td>",
};

// What the History tab puts into its rows: a row's cells, and the cards under a row.
const char* const HistoryCells[] = {
    "<td>A</td><td>Valid</td><td>host0.example.com</td><td>18. Mai 2025</td><td>2</td>",
    "<td>B</td><td>Expiring Soon</td><td>lb-2.www.example.com</td><td>19. Mai 2025</td><td>17</td>",
    "<td>F</td><td>TLS alert: handshake failure</td><td></td><td>1. Juni 2025</td><td>3</td>",
    "<td>A</td><td>x</td>",
};
const char* const CardInsides[] = {
    "card",
    ("<table style='width:100%'><tr><td style='width:60px'>Issuer</td><td>R11</td></tr>"
     "<tr><td>Serial</td><td>04</td></tr></table>"),
    "<span style='position:relative;top:3px'>moved</span> text <b>bold</b>",
    "<div style='min-width:300px'>wide</div>",
};

std::string CardCells(int span, const std::string& inside)
{
  return "<td colspan=" + std::to_string(span) +
         "><div class=card style='position:relative;border:1px solid;padding:3px 5px;margin:2px 4px 2px 14px'>" +
         inside + "</div></td>";
}

// The cards open, as the History tab keeps them.
std::vector<TQuillonElement*> Cards(TQuillonDocument& doc)
{
  std::vector<TQuillonElement*> cards;
  for (TQuillonElement* row : Rows(doc))
    if (row->GetAttr("id", "").rfind("card", 0) == 0)
      cards.push_back(row);
  return cards;
}

// A new row before `row` (or after it), filled.
TQuillonElement* PutRow(TQuillonDocument& doc, TQuillonElement* row, bool before, const std::string& id,
                        const std::string& cells)
{
  if (!row || !row->Parent)
    return nullptr;
  TQuillonElement* tr = doc.CreateElement("tr", {TQuillonHtmlAttribute{"id", id}});
  const auto& siblings = row->Parent->Children;
  const auto at = std::find(siblings.begin(), siblings.end(), row);
  if (before)
    row->Parent->InsertChild(tr, row);
  else if (at != siblings.end() && at + 1 != siblings.end())
    row->Parent->InsertChild(tr, *(at + 1));
  else
    row->Parent->AppendChild(tr);
  doc.SetInnerHtml(tr, cells);
  return tr;
}

// A change the History tab makes.
void ChangeHistory(TQuillonDocument& doc, float width, uint8_t op, uint8_t arg, int& seq)
{
  const std::vector<TQuillonElement*> rows = Rows(doc);
  TQuillonElement* row = rows.empty() ? nullptr : rows[arg % rows.size()];
  const int kind = (op >> 4) & 7;
  const std::string cells = HistoryCells[kind & 3];
  const std::string card = CardCells(kind < 4 ? 5 : 1 + arg % 7, CardInsides[kind & 3]);
  switch (op & 7) {
  case 0: if (row) doc.SetInnerHtml(row, cells); break;
  case 1: PutRow(doc, row, true, "h" + std::to_string(seq++), cells); break;
  case 2: PutRow(doc, row, false, "card" + std::to_string(seq++), card); break;
  case 3: {
    const std::vector<TQuillonElement*> cards = Cards(doc);
    if (!cards.empty())
      doc.RemoveElement(cards[arg % cards.size()]);
    else if (!rows.empty())
      doc.RemoveElement(rows[rows.size() / 2]);
    break;
  }
  case 4:
    if (row && row->Parent) {
      std::string more;
      for (int n = 0; n <= kind; ++n)
        more += "<tr id=a" + std::to_string(seq++) + ">" + HistoryCells[(n + arg) & 3] + "</tr>";
      doc.AppendHtml(row->Parent, more);
    }
    break;
  case 5: {
    doc.Render(width);
    const float height = std::clamp(doc.ContentHeight + 0.0f, 0.0f, 4000.0f);
    const TQuillonPosition band =
        TQuillonPosition::Create(0, height * static_cast<float>(arg) / 255, 900, static_cast<float>(60 + 20 * kind));
    doc.Draw(nullptr, 0, 0, &band);
    break;
  }
  case 6:
    if (row)
      doc.RemoveElement(row);
    break;
  default:
    // Two changes laid out together: a row taken out and a card opened, or a row put in before
    // the first and rows appended.
    if (kind & 1) {
      if (row)
        doc.RemoveElement(row);
      const std::vector<TQuillonElement*> left = Rows(doc);
      if (!left.empty())
        PutRow(doc, left[(arg + 1) % left.size()], false, "card" + std::to_string(seq++), card);
    } else if (!rows.empty()) {
      PutRow(doc, rows[std::min<size_t>(1, rows.size() - 1)], true, "h" + std::to_string(seq++), cells);
      if (row && row->Parent)
        doc.AppendHtml(row->Parent, "<tr id=a" + std::to_string(seq++) + ">" + cells + "</tr>");
    }
    break;
  }
}

void ChangeRows(TQuillonDocument& doc, float width, const std::string& html, const uint8_t* ops, size_t size,
                wltest::TestContainer* container)
{
  int seq = 0;
  // With the History tab's changes, what the page paints and hit tests find are compared too.
  bool compared = false;
  for (size_t i = 0; i + 1 < size && i < 2 * 24; i += 2) {
    const uint8_t op = ops[i], arg = ops[i + 1];
    if (op & 0x80) {
      ChangeHistory(doc, width, op, arg, seq);
      compared = true;
      if (container) {
        container->Drawing.clear();
        container->SolidFills.clear();
      }
      doc.Render(width);
      if (doc.GetRootRenderItem())
        CheckGeometry(doc.GetRootRenderItem());
      if (op & 8)
        ExpectAsRestyledWhole(doc, width, container, true);
      continue;
    }
    const std::vector<TQuillonElement*> rows = Rows(doc);
    TQuillonElement* row = rows.empty() ? nullptr : rows[arg % rows.size()];
    const std::string fragment =
        (op & 0x70) == 0x70 && !html.empty() ? html.substr(arg % html.size()) : Fragments[(op >> 4) & 7];
    switch (op & 7) {
    case 0: if (row) doc.SetInnerHtml(row, fragment); break;
    case 1: if (row) doc.RemoveElement(row); break;
    case 2:
      if (row && row->Parent) {
        TQuillonElement* tr = doc.CreateElement("tr", {TQuillonHtmlAttribute{"id", "n" + std::to_string(seq++)}});
        const auto& siblings = row->Parent->Children;
        const auto at = std::find(siblings.begin(), siblings.end(), row);
        if (at != siblings.end() && at + 1 != siblings.end())
          row->Parent->InsertChild(tr, *(at + 1));
        else
          row->Parent->AppendChild(tr);
        doc.SetInnerHtml(tr, fragment);
      }
      break;
    case 3:
      if (row && row->Parent)
        doc.AppendHtml(row->Parent, "<tr>" + fragment + "</tr><tr id=m" + std::to_string(seq++) + "><td>x</td></tr>");
      break;
    case 4:
      if (row) {
        if (TQuillonRenderBox* box = row->GetFirstRenderItem()) {
          TQuillonPosition p;
          box->GetAbsolutePosition(p);
          const float x = p.X + 2, y = p.Y + p.Height / 2;
          doc.MouseMove(x, y, x, y);
        }
      }
      break;
    case 5: doc.MouseLeave(); break;
    case 6: {
      const float x = static_cast<float>(arg & 15) * 20, y = static_cast<float>(arg >> 4) * 15;
      doc.MouseMove(x, y, x, y);
      break;
    }
    default:
      if (row && !row->Children.empty())
        doc.SetInnerHtml(row->Children[arg % row->Children.size()], fragment);
      break;
    }
    doc.Render(width);
    if (doc.GetRootRenderItem())
      CheckGeometry(doc.GetRootRenderItem());
    if (op & 8)
      ExpectAsRestyledWhole(doc, width);
  }
  ExpectAsRestyledWhole(doc, width, container, compared);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size == 0)
    return 0;
  static const bool registered = [] {
    RegisterElementUnits();
    RegisterLayoutBoxes();
    return true;
  }();
  (void)registered;
  const uint8_t flags = data[0];
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t nul = input.find('\0');
  const std::string html = input.substr(0, nul);
  std::string css = nul == std::string::npos ? std::string() : input.substr(nul + 1);
  const size_t second = css.find('\0');
  std::string ops;
  if (second != std::string::npos) {
    ops = css.substr(second + 1);
    css.resize(second);
  }

  wltest::TestContainer container;
  auto doc = TQuillonDocument::CreateFromString(html, (flags & 1) ? &container : nullptr, "", css);
  const float width = 100.0f + static_cast<float>(flags >> 1) * 6.0f;
  doc->Render(width);
  auto* root = static_cast<TQuillonRenderItem*>(doc->GetRootRenderItem());
  if (!root)
    return 0;
  CheckGeometry(root);
  const TQuillonPosition clip = TQuillonPosition::Create(0, 0, 800, 600);
  doc->Draw(nullptr, 0, 0, &clip);
  for (float y = 0; y < 600; y += 40)
    for (float x = 0; x < 800; x += 40)
      root->ElementAtPoint(x, y, x, y);
  root->TextElementAtPoint(10, 10);
  root->NearestTextElement(10, 10);
  if (second != std::string::npos) {
    ChangeRows(*doc, width, html, reinterpret_cast<const uint8_t*>(ops.data()), ops.size(),
               (flags & 1) ? &container : nullptr);
    return 0;
  }
  doc->InvalidateLayout();
  doc->Render(width / 2);
  CheckGeometry(doc->GetRootRenderItem());
  return 0;
}
