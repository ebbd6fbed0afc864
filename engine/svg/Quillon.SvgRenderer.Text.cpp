// Text layout: where each run of a text element and its tspans starts, text-anchor per chunk,
// per-character x lists, baseline shifts and white-space collapsing. Glyphs are the renderer's.
#include <algorithm>

#include "Quillon.FontDescription.h"
#include "Quillon.SvgRenderer.h"

namespace {

// A null node counts as no element, so the upward walks below can pass ParentNode straight in and
// end at the root.
bool IsElement(const TDOMNode* n) { return n != nullptr && n->NodeType == TDOMNode::ElementNode; }
const TDOMElement* AsElement(const TDOMNode* n) { return static_cast<const TDOMElement*>(n); }

bool HasAttr(const TDOMElement* e, std::string_view name)
{
  return std::find(e->AttrNames.begin(), e->AttrNames.end(), name) != e->AttrNames.end();
}

std::string_view Trimmed(std::string_view s)
{
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && blank(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && blank(s.back()))
    s.remove_suffix(1);
  return s;
}

// Bounds both document walks below. When the steps run out, RunEndsAfter answers false, which
// keeps a trailing space, and SpaceOrNothingBefore answers true, which drops a leading one.
constexpr int MaxWalkSteps = 64;

}  // namespace

// By default line breaks vanish and tabs become spaces before runs of spaces shrink to one, so
// "a\n  b" gives "a b" but "a\nb" gives "ab". With preserve, each line break becomes a space and
// nothing collapses. A space at either end stays here; PrepareTextChunk decides on it with the
// neighbouring nodes in view.
std::string TQuillonSvgRendererBase::NormalizeSpace(std::string_view text, bool preserve)
{
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\n' || c == '\r') {
      if (preserve)
        out += ' ';
      continue;
    }
    if (c == '\t')
      c = ' ';
    if (!preserve && c == ' ' && !out.empty() && out.back() == ' ')
      continue;
    out += c;
  }
  return out;
}

// Whether nothing visible follows the node before its text element ends.
static bool RunEndsAfter(const TDOMNode* node, bool singleSpace)
{
  const TDOMNode* n = node;
  // Off at the start so that the walk leaves the given node instead of entering its children.
  bool descend = false;
  for (int step = 0; step < MaxWalkSteps; ++step) {
    // The next node in document order.
    if (descend && n->FirstChild != nullptr) {
      n = n->FirstChild;
    } else {
      // With no sibling left, climb through enclosing tspans until one has a next sibling.
      // Reaching the text element means nothing more follows; a different parent gives no such
      // answer, so the space is kept.
      while (n->NextSibling == nullptr) {
        const TDOMNode* parent = n->ParentNode;
        if (!IsElement(parent))
          return false;
        if (AsElement(parent)->TagName == "text")
          return true;
        if (AsElement(parent)->TagName != "tspan")
          return false;
        n = parent;
      }
      n = n->NextSibling;
    }
    if (n->NodeType == TDOMNode::TextNode) {
      const std::string s = TQuillonSvgRendererBase::NormalizeSpace(n->NodeValue, false);
      // Text that is empty or one space after collapsing shows nothing, so the search goes on past
      // it.
      if (!s.empty() && s != " ")
        return false;
      descend = false;
    } else {
      // An element with its own x starts a new chunk, so a lone space in front of it separates
      // nothing and may go. A space that ends a longer run does not stop here.
      if (singleSpace && HasAttr(AsElement(n), "x"))
        return true;
      descend = true;
    }
  }
  return false;
}

// Whether the text before the node ends with a space, or there is none in its text element.
static bool SpaceOrNothingBefore(const TDOMNode* node)
{
  const TDOMNode* n = node;
  bool descend = false;
  for (int step = 0; step < MaxWalkSteps; ++step) {
    if (descend && n->LastChild != nullptr) {
      n = n->LastChild;
    } else {
      while (n->PreviousSibling == nullptr) {
        const TDOMNode* parent = n->ParentNode;
        if (!IsElement(parent) || AsElement(parent)->TagName != "tspan")
          return true;
        n = parent;
      }
      n = n->PreviousSibling;
    }
    if (n->NodeType == TDOMNode::TextNode) {
      const std::string s = TQuillonSvgRendererBase::NormalizeSpace(n->NodeValue, false);
      // The nearest text that is not empty after collapsing decides. Nodes made of line breaks
      // alone collapse to nothing and are passed over.
      if (!s.empty())
        return s.back() == ' ';
      descend = false;
    } else {
      descend = true;
    }
  }
  return true;
}

// Measuring and drawing both take their strings from here, so anchored widths match what is drawn.
// In "Hello <tspan> world</tspan>" the first run keeps its trailing space because "world" follows,
// and the second loses its leading one because the text before ends with a space: "Hello world".
std::string TQuillonSvgRendererBase::PrepareTextChunk(const TDOMNode* node, bool preserve)
{
  std::string s = NormalizeSpace(node->NodeValue, preserve);
  if (preserve)
    return s;
  // The trailing space goes first. A run of one space may be emptied here, hence the second
  // emptiness test below.
  if (!s.empty() && s.back() == ' ' && RunEndsAfter(node, s == " "))
    s.pop_back();
  if (!s.empty() && s.front() == ' ' && SpaceOrNothingBefore(node))
    s.erase(0, 1);
  return s;
}

// Adds up the advance of the text up to the next tspan with an x, descending into tspans with
// their own styles. Setting stop ends the loops of all enclosing calls too, since they share the
// reference.
float TQuillonSvgRendererBase::MeasureChunk(const TDOMElement* element, const TQuillonSvgState& state, bool& stop)
{
  float w = 0;
  for (const TDOMNode* c = element->FirstChild; c != nullptr && !stop; c = c->NextSibling) {
    if (c->NodeType == TDOMNode::TextNode) {
      const std::string s = PrepareTextChunk(c, state.PreserveSpace);
      if (!s.empty())
        w += MeasureText(s, state);
      continue;
    }
    const TDOMElement* child = AsElement(c);
    if (child->TagName != "tspan")
      continue;
    // This tspan is anchored by its own LayoutChunk call, so its width must not shift the current
    // chunk.
    if (!GetAttr(child, "x").empty()) {
      stop = true;
      break;
    }
    TQuillonSvgState ts;
    ApplyStyle(ts, child, state);
    w += MeasureChunk(child, ts, stop);
  }
  return w;
}

// Measures before drawing because the anchor moves the start: a chunk 40 wide at x 100 starts at
// 80 for middle and at 60 for end. On return x and y hold the position after the laid out content.
void TQuillonSvgRendererBase::LayoutChunk(const TDOMElement* element, const TQuillonSvgState& state, float& x, float& y)
{
  bool stop = false;
  const float w = MeasureChunk(element, state, stop);
  if (state.TextAnchor == TQuillonSvgTextAnchor::staMiddle)
    x -= w / 2;
  else if (state.TextAnchor == TQuillonSvgTextAnchor::staEnd)
    x -= w;
  LayoutTextChildren(element, state, x, y);
}

void TQuillonSvgRendererBase::LayoutTextChildren(const TDOMElement* element, const TQuillonSvgState& state, float& x,
                                                 float& y)
{
  for (const TDOMNode* c = element->FirstChild; c != nullptr; c = c->NextSibling) {
    if (c->NodeType == TDOMNode::TextNode) {
      const std::string s = PrepareTextChunk(c, state.PreserveSpace);
      if (s.empty())
        continue;
      // Hidden text is not drawn but still advances x, so visible text after it keeps its place.
      if (!state.Hidden)
        DrawTextRunAt(s, x, y, state);
      x += MeasureText(s, state);
      continue;
    }
    const TDOMElement* tspan = AsElement(c);
    if (tspan->TagName != "tspan")
      continue;
    TQuillonSvgState ts;
    ApplyStyle(ts, tspan, state);
    // The shift applies while the contents are laid out and is taken back at the end of the loop.
    // With y 100, a shift of -5 and dy 10, the contents sit at 105 and the following text at 110:
    // dy lasts, the shift does not.
    y += ts.BaselineShift;
    const std::string xs = GetAttr(tspan, "x"), ys = GetAttr(tspan, "y");
    const std::string dxs = GetAttr(tspan, "dx"), dys = GetAttr(tspan, "dy");
    if (!xs.empty()) {
      TQuillonSingleArray xl;
      ParseNumberList(xs, xl);
      // Zero or one x value starts a new anchored chunk, and a list without a readable number
      // counts as 0. Two or more values place characters one by one, without anchoring.
      if (xl.size() < 2) {
        float nx = xl.empty() ? 0 : xl[0];
        float ny = ys.empty() ? y : ParseFontRelativeLength(ys, ts.FontSize);
        if (!dxs.empty())
          nx += ParseFontRelativeLength(dxs, ts.FontSize);
        if (!dys.empty())
          ny += ParseFontRelativeLength(dys, ts.FontSize);
        LayoutChunk(tspan, ts, nx, ny);
        x = nx, y = ny;
      } else {
        TQuillonSingleArray yl;
        if (!ys.empty())
          ParseNumberList(ys, yl);
        else
          yl.push_back(y);
        const float dx = dxs.empty() ? 0 : ParseFontRelativeLength(dxs, ts.FontSize);
        const float dy = dys.empty() ? 0 : ParseFontRelativeLength(dys, ts.FontSize);
        DrawPositionedChars(tspan, ts, xl, yl, dx, dy, x, y);
      }
    } else {
      // Without x the tspan continues the current chunk, whose anchor offset is already in x, so
      // it calls LayoutTextChildren directly instead of being anchored again.
      if (!ys.empty())
        y = ParseFontRelativeLength(ys, ts.FontSize);
      if (!dxs.empty())
        x += ParseFontRelativeLength(dxs, ts.FontSize);
      if (!dys.empty())
        y += ParseFontRelativeLength(dys, ts.FontSize);
      LayoutTextChildren(tspan, ts, x, y);
    }
    y -= ts.BaselineShift;
  }
}

void TQuillonSvgRendererBase::DrawPositionedChars(const TDOMElement* tspan, const TQuillonSvgState& state,
                                                  const TQuillonSingleArray& xs, const TQuillonSingleArray& ys,
                                                  float dx, float dy, float& x, float& y)
{
  const std::string text = GetTextContent(tspan);
  if (text.empty())
    return;
  size_t pos = 0;
  size_t i = 0;
  float lastX = 0, lastY = y, lastW = 0;
  bool placed = false;
  while (pos < text.size() && i < xs.size()) {
    const size_t start = pos;
    const char32_t ch = DecodeUtf8Char(text, pos);
    // Stops on a zero character or when decoding did not advance, which would otherwise repeat the
    // same position.
    if (ch == 0 || pos == start)
      break;
    const std::string one = text.substr(start, pos - start);
    const float cx = dx + xs[i];
    // A short y list repeats its last value: y="5 7" with three x values puts the third character
    // at 7. A list without numbers falls back to the current y.
    const float cy = dy + (i < ys.size() ? ys[i] : (ys.empty() ? y : ys.back()));
    if (!state.Hidden)
      DrawTextRunAt(one, cx, cy, state);
    lastX = cx, lastY = cy, lastW = MeasureText(one, state);
    placed = true;
    ++i;
  }
  if (pos >= text.size() || !placed) {
    x = placed ? lastX + lastW : 0;
  } else {
    // Characters beyond the x list follow as one run. "abcd" with x="10 30" puts a at 10, b at 30
    // and "cd" at 30 plus the width of b.
    const std::string rest = text.substr(pos);
    const float rx = lastX + lastW;
    if (!state.Hidden)
      DrawTextRunAt(rest, rx, lastY, state);
    x = rx + MeasureText(rest, state);
  }
  if (placed)
    y = lastY;
}

void TQuillonSvgRendererBase::LayoutText(const TDOMElement* element, const TQuillonSvgState& state)
{
  // Blank text returns before SaveState, so no mask or opacity layer is set up for it.
  if (Trimmed(GetTextContent(element)).empty())
    return;
  float x = ParseFontRelativeLength(GetAttr(element, "x", "0"), state.FontSize);
  float y = ParseFontRelativeLength(GetAttr(element, "y", "0"), state.FontSize);
  if (const std::string dx = GetAttr(element, "dx"); !dx.empty())
    x += ParseFontRelativeLength(dx, state.FontSize);
  if (const std::string dy = GetAttr(element, "dy"); !dy.empty())
    y += ParseFontRelativeLength(dy, state.FontSize);
  SaveState();
  ApplyElementTransform(element);
  ApplyClipPath(element);
  bool mask = false, opacity = false;
  ApplyMask(element, mask);
  PushGroupOpacity(state, opacity);
  LayoutChunk(element, state, x, y);
  // Opacity was pushed after the mask, so it is popped first, and the saved state comes back last.
  // The flags tell whether there is a layer to pop.
  if (opacity)
    PopOpacity();
  if (mask)
    PopMaskImage();
  RestoreState();
}
