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
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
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
    // The keys name each element by its address: those made anew are named alike.
    std::vector<const TQuillonElement*> stack{doc.RootElement};
    while (!stack.empty()) {
      const TQuillonElement* e = stack.back();
      stack.pop_back();
      stack.insert(stack.end(), e->Children.begin(), e->Children.end());
      if (!MadeAnew(e))
        continue;
      const std::string raw(reinterpret_cast<const char*>(&e), sizeof e);
      for (size_t at = facts.find(raw); at != std::string::npos; at = facts.find(raw, at + 1))
        facts.replace(at, raw.size(), raw.size(), '\xff');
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

// The page as laid out now equals the page restyled and laid out whole.
void ExpectAsRestyledWhole(TQuillonDocument& doc, float width)
{
  const std::string now = Facts(doc);
  doc.Restyle();
  doc.Render(width);
  if (Facts(doc) != now)
    std::abort();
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

void ChangeRows(TQuillonDocument& doc, float width, const std::string& html, const uint8_t* ops, size_t size)
{
  int seq = 0;
  for (size_t i = 0; i + 1 < size && i < 2 * 24; i += 2) {
    const uint8_t op = ops[i], arg = ops[i + 1];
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
  ExpectAsRestyledWhole(doc, width);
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
    ChangeRows(*doc, width, html, reinterpret_cast<const uint8_t*>(ops.data()), ops.size());
    return 0;
  }
  doc->InvalidateLayout();
  doc->Render(width / 2);
  CheckGeometry(doc->GetRootRenderItem());
  return 0;
}
