// The string tree (cells show the text the owner gives through OnGetText, shortened with an
// ellipsis or word-wrapped, with an optional static text after it, measured with a per-node
// cache of the main column's width) and the owner-drawn draw tree.
#include "Branchwork.Core.h"
#include "Branchwork.Painting.h"
#include "Quillon.DrawingCanvas.h"

#include <QEvent>
#include <QString>

#include <algorithm>
#include <cmath>

using NS = TBrambleNodeState;
using PO = TBramblePaintOption;
using SO = TBrambleSelectionOption;
using CI = TBrambleColors;
using IPO = TBrambleInternalPaintOption;

namespace {

// Shows, measures and remembers the texts that the owner supplies, and offers a second tree whose
// cells the owner draws. Texts come through DoGetText and are not stored with the nodes. Painting
// and measuring both set the canvas font first and then call DoPaintText, so that a font chosen by
// the owner counts in both. The main column's width is kept in a slot inside the node, where 0
// means not measured, and changes to node, font or main column reset it. With toRestoreSelection
// the texts of selected nodes are kept in a sorted list, and AddChild reselects nodes whose text
// is found there.
int CompareNoCase(const std::string& a, const std::string& b) {
  return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive);
}

// Every mode other than bdLeftToRight is treated as right to left.
bool RightToLeft(TBiDiMode mode) { return mode != TBiDiMode::bdLeftToRight; }

}  // namespace

TCustomVirtualStringTree::TCustomVirtualStringTree(QWidget* parent) : TBaseBrambleTree(parent) {
  // A tree placed on a form starts without a default text; a free-standing one shows "Node".
  FDefaultText = parent ? std::string() : std::string("Node");
  ReplaceOptions(std::make_unique<TCustomStringTreeOptions>(this));
  // Four bytes in each node hold one uint32_t width. The offset has to be known before FontChanged
  // runs, because that resets the widths through it.
  FTextWidthOffset = ReserveInternalData(4);
  FontChanged();
}

TCustomVirtualStringTree::~TCustomVirtualStringTree() = default;

void TCustomVirtualStringTree::SetDefaultText(const std::string& value) {
  if (FDefaultText == value) return;
  FDefaultText = value;
  // Nothing is repainted while loading; otherwise cells that keep the default text must be drawn
  // anew.
  if (!Loading()) InvalidateTree();
}

// Returns the address of the cached width, FTextWidthOffset bytes from the start of the node. Null
// and the root have no slot, so callers that may pass them must test the result.
uint32_t* TCustomVirtualStringTree::TextWidthSlot(PBrambleNode node) const {
  if (!node || node == RootNode()) return nullptr;
  return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(node) + FTextWidthOffset);
}

// A result of 0 means either that the width is not measured yet or that the node has no slot.
uint32_t TCustomVirtualStringTree::CachedTextWidth(PBrambleNode node) const {
  uint32_t* slot = TextWidthSlot(node);
  return slot ? *slot : 0;
}

void TCustomVirtualStringTree::ClearCachedWidths() {
  // The slot is used untested because the walk covers real nodes, not the root. The walk without
  // initialisation keeps a lazy tree lazy.
  for (PBrambleNode n = GetFirstNoInit(); n; n = GetNextNoInit(n)) *TextWidthSlot(n) = 0;
}

// ---------------------------------------------------------------------------------------------
// Texts

std::string TCustomVirtualStringTree::GetText(PBrambleNode node, TColumnIndex column) {
  // The node is initialised first, so the handler can rely on its data being set up.
  if (node && node != RootNode() && !node->Has(NS::nsInitialized)) InitNode(node);
  // The default text goes in as the starting value and remains if there is no handler or the
  // handler leaves it alone.
  std::string text = FDefaultText;
  DoGetText(node, column, TBrambleStringTextType::ttNormal, text);
  return text;
}

std::string TCustomVirtualStringTree::GetStaticText(PBrambleNode node, TColumnIndex column) {
  if (node && node != RootNode() && !node->Has(NS::nsInitialized)) InitNode(node);
  // Unlike the normal text this starts empty, so static text appears only if the owner supplies
  // it.
  std::string text;
  DoGetText(node, column, TBrambleStringTextType::ttStatic, text);
  return text;
}

void TCustomVirtualStringTree::DoGetText(PBrambleNode node, TColumnIndex column, TBrambleStringTextType textType,
                                         std::string& text) {
  if (OnGetText) OnGetText(this, node, column, textType, text);
}

void TCustomVirtualStringTree::DoPaintText(PBrambleNode node, TQuillonDrawingCanvas* canvas, TColumnIndex column,
                                           TBrambleStringTextType textType) {
  if (OnPaintText) OnPaintText(this, canvas, node, column, textType);
}

// The new text is only handed to the owner, whose handler has to store it for GetText to return it
// later. The scroll range follows because the text may now have another width.
void TCustomVirtualStringTree::DoNewText(PBrambleNode node, TColumnIndex column, const std::string& text) {
  if (OnNewText) OnNewText(this, node, column, text);
  if (UpdateCount() == 0) UpdateHorizontalScrollBar(true);
}

// ---------------------------------------------------------------------------------------------
// Painting

void TCustomVirtualStringTree::DoPaintNode(TBramblePaintInfo& paintInfo) {
  std::string text = GetText(paintInfo.Node, paintInfo.Column);
  // PaintCellText also sets NodeWidth, which PaintExtraText needs to find its place, so the normal
  // text has to come first. For an empty text NodeWidth keeps the value it came with.
  if (!text.empty()) PaintCellText(paintInfo, text);
  if (Alignment() != TAlignment::taCenter && !paintInfo.Node->Has(NS::nsMultiline) &&
      (StringTreeOptions().StringOptions() & Bit(TBrambleStringOption::toShowStaticText))) {
    std::string extra;
    DoGetText(paintInfo.Node, paintInfo.Column, TBrambleStringTextType::ttStatic, extra);
    if (!extra.empty()) PaintExtraText(paintInfo, extra);
  }
}

void TCustomVirtualStringTree::PaintCellText(TBramblePaintInfo& paintInfo, std::string text) {
  TQuillonDrawingCanvas* canvas = paintInfo.Canvas;
  PBrambleNode node = paintInfo.Node;
  const TCustomBrambleTreeOptions& options = TreeOptions();
  // Later choices override earlier ones: the normal or disabled colour, then the hot colour, then
  // the selection colour. The handler in DoPaintText can still replace the result.
  TColor color = isEnabled() ? Colors().NodeFontColor() : Colors().GetColor(CI::DisabledColor);
  bool underline = false;
  if (options.Has(PO::toHotTrack) && node == HotNode()) {
    underline = true;
    color = Colors().GetColor(CI::HotColor);
  }
  if (paintInfo.Has(IPO::poDrawSelection) &&
      (paintInfo.Column == FocusedColumn() || options.Has(SO::toFullRowSelect))) {
    bool selected = node->Has(NS::nsSelected);
    bool dropTarget = node == DropTargetNode();
    // A drop target takes the selection colour when the drop would land on the node itself or when
    // it is selected. Other nodes must be selected, and the tree must have the focus or
    // toPopupMode.
    if ((dropTarget && (LastDropMode() == TBrambleDropMode::dmOnNode || selected)) ||
        (!dropTarget && selected && (hasFocus() || options.Has(PO::toPopupMode))))
      color = Colors().GetColor(CI::SelectionTextColor);
  }
  if (color == clDefault) color = clWindowText;
  FontToFontDescription(canvas, font(), color);
  if (underline) {
    canvas->Font.Style = uint8_t(canvas->Font.Style | QuillonFontUnderline);
    canvas->UpdateFont();
  }
  DoPaintText(node, canvas, paintInfo.Column, TBrambleStringTextType::ttNormal);
  // Applied after the handler, so a disabled node or tree keeps its disabled colour whatever
  // colour the handler chose.
  if (node->Has(NS::nsDisabled) || !isEnabled()) ColorToWebColor(canvas->Font.Color, Colors().GetColor(CI::DisabledColor), 255);

  int32_t margin = TextMargin();
  // Measured after the handler has run, because a changed font changes the width. A text of 80
  // with a margin of 4 gives 88.
  paintInfo.NodeWidth = DoTextMeasuring(canvas, node, paintInfo.Column, text).X + 2 * margin;
  TRect r = paintInfo.ContentRect;
  r.Left += margin;
  r.Right -= margin;
  bool multiline = node->Has(NS::nsMultiline);
  TQuillonTextStyle style;
  MakeTextFormat(style, paintInfo.Alignment, RightToLeft(paintInfo.BidiMode), multiline);
  // Compares the space with the bare text width. With NodeWidth 88 and a margin of 4, a content
  // rectangle of 60 leaves 52, less than 80, so the text is shortened to 52.
  if (!multiline && paintInfo.Column >= 0 && r.Width() < paintInfo.NodeWidth - 2 * margin) {
    text = DoShortenString(canvas, node, paintInfo.Column, text, r.Width());
    // The string already carries its ellipsis, so the canvas must not add another.
    style.Ellipsis = false;
    if (paintInfo.Alignment != TAlignment::taRightJustify) style.HorzAlign = 0;
  }
  DoTextDrawing(paintInfo, text, r, style);
}

// Draws the static text in one line beside the normal text. It expects NodeWidth from
// PaintCellText, and it takes the selection colour only with toFullRowSelect, where the marked
// area goes beyond the normal text.
void TCustomVirtualStringTree::PaintExtraText(const TBramblePaintInfo& paintInfo, const std::string& text) {
  TQuillonDrawingCanvas* canvas = paintInfo.Canvas;
  PBrambleNode node = paintInfo.Node;
  const TCustomBrambleTreeOptions& options = TreeOptions();
  TColor color = Colors().NodeFontColor();
  if (paintInfo.Has(IPO::poDrawSelection) && node->Has(NS::nsSelected) && options.Has(SO::toFullRowSelect) &&
      (hasFocus() || options.Has(PO::toPopupMode)))
    color = Colors().GetColor(CI::SelectionTextColor);
  if (color == clDefault) color = clWindowText;
  FontToFontDescription(canvas, font(), color);
  DoPaintText(node, canvas, paintInfo.Column, TBrambleStringTextType::ttStatic);
  if (node->Has(NS::nsDisabled) || !isEnabled()) ColorToWebColor(canvas->Font.Color, Colors().GetColor(CI::DisabledColor), 255);
  TRect r = paintInfo.ContentRect;
  // A right-aligned text takes up the right end, so the static text gets the space before it.
  // Otherwise it starts after the text: from left edge 0 with margin 4 and NodeWidth 88 it begins
  // at 92.
  if (paintInfo.Alignment == TAlignment::taRightJustify) r.Right -= TextMargin() + paintInfo.NodeWidth;
  else r.Left += TextMargin() + paintInfo.NodeWidth;
  TQuillonTextStyle style;
  MakeTextFormat(style, paintInfo.Alignment, RightToLeft(paintInfo.BidiMode), false);
  TQuillonTextBlockMetrics metrics;
  canvas->DrawWrappedText(metrics, float(r.Left), float(r.Top), float(r.Width()), float(r.Height()), text, style);
}

std::string TCustomVirtualStringTree::DoShortenString(TQuillonDrawingCanvas* canvas, PBrambleNode node,
                                                      TColumnIndex column, const std::string& text, int32_t width) {
  bool done = false;
  std::string result;
  if (OnShortenString) OnShortenString(this, canvas, node, column, text, width, result, done);
  // The handler's result counts only if it sets done; otherwise it is replaced by the canvas's own
  // shortening.
  if (!done) result = canvas->EllipsizeText(text, float(width));
  return result;
}

void TCustomVirtualStringTree::DoTextDrawing(TBramblePaintInfo& paintInfo, const std::string& text, const TRect& r,
                                             const TQuillonTextStyle& style) {
  bool defaultDraw = true;
  if (OnDrawText) OnDrawText(this, paintInfo.Canvas, paintInfo.Node, paintInfo.Column, text, r, defaultDraw);
  // An owner that has drawn the text itself clears defaultDraw. An empty rectangle, as in a column
  // narrower than its margins, draws nothing, but the handler is still called.
  if (defaultDraw && !r.IsEmpty()) {
    TQuillonTextBlockMetrics metrics;
    paintInfo.Canvas->DrawWrappedText(metrics, float(r.Left), float(r.Top), float(r.Width()), float(r.Height()), text,
                                      style);
  }
}

// ---------------------------------------------------------------------------------------------
// Measuring

TPoint TCustomVirtualStringTree::DoTextMeasuring(TQuillonDrawingCanvas* canvas, PBrambleNode node,
                                                 TColumnIndex column, const std::string& text) {
  TQuillonTextStyle style;
  // The canvas must already carry the right font, since only the text format is set here.
  MakeTextFormat(style, Alignment(), false, node && node->Has(NS::nsMultiline));
  TQuillonTextBlockMetrics metrics;
  canvas->MeasureWrappedText(metrics, text, 0, 0, style);
  // Fractions are rounded up, so 79.2 becomes 80 and the last character is not cut off. The
  // handlers come afterwards and have the last word on both sizes.
  int32_t width = int32_t(std::ceil(metrics.Width));
  int32_t height = int32_t(std::ceil(metrics.Height));
  if (OnMeasureTextWidth) OnMeasureTextWidth(this, canvas, node, column, text, width);
  if (OnMeasureTextHeight) OnMeasureTextHeight(this, canvas, node, column, text, height);
  return {width, height};
}

// Returns the text width with a margin on either side; an empty text still takes both margins.
// DoPaintText runs first so that the measured font is the one used for painting.
int32_t TCustomVirtualStringTree::GetNormalTextWidth(TQuillonDrawingCanvas* canvas, PBrambleNode node,
                                                     TColumnIndex column, const std::string& text) {
  if (text.empty()) return 2 * TextMargin();
  DoPaintText(node, canvas, column, TBrambleStringTextType::ttNormal);
  return 2 * TextMargin() + DoTextMeasuring(canvas, node, column, text).X;
}

int32_t TCustomVirtualStringTree::GetStaticTextWidth(TQuillonDrawingCanvas* canvas, PBrambleNode node,
                                                     TColumnIndex column, const std::string& text) {
  // These are the cases in which DoPaintNode draws no static text, so it must not take up width
  // either. Changing one condition calls for changing the other.
  if (text.empty() || Alignment() == TAlignment::taCenter || node->Has(NS::nsMultiline) ||
      !(StringTreeOptions().StringOptions() & Bit(TBrambleStringOption::toShowStaticText)))
    return 0;
  DoPaintText(node, canvas, column, TBrambleStringTextType::ttStatic);
  return DoTextMeasuring(canvas, node, column, text).X + TextMargin();
}

// Gives the width of the normal text in a cell. Only the main column is cached, as a node has a
// single slot; other columns are measured on each call.
int32_t TCustomVirtualStringTree::DoGetNodeWidth(PBrambleNode node, TColumnIndex column) {
  TBrambleTreeColumns& cols = Header().Columns();
  // A multiline text wraps to its column, so the column width is the answer and nothing is
  // measured.
  if (column >= 0 && node->Has(NS::nsMultiline)) return cols.IsValidColumn(column) ? cols[column]->Width() : 0;
  TQuillonDrawingCanvas* canvas = MeasuringCanvas();
  // A handler may have left another font on the canvas during an earlier measurement, so the
  // tree's font is set anew each time.
  FontToFontDescription(canvas, font(), Colors().NodeFontColor());
  if (column == Header().MainColumn()) {
    uint32_t* slot = TextWidthSlot(node);
    if (!slot) return GetNormalTextWidth(canvas, node, column, GetText(node, column));
    // A slot of 0 triggers the measurement. Later calls return the stored value until
    // InvalidateNode, ReinitNode, FontChanged or MainColumnChanged sets it back to 0.
    if (*slot == 0) *slot = uint32_t(GetNormalTextWidth(canvas, node, column, GetText(node, column)));
    return int32_t(*slot);
  }
  return GetNormalTextWidth(canvas, node, column, GetText(node, column));
}

int32_t TCustomVirtualStringTree::DoGetNodeExtraWidth(PBrambleNode node, TColumnIndex column) {
  TQuillonDrawingCanvas* canvas = MeasuringCanvas();
  FontToFontDescription(canvas, font(), Colors().NodeFontColor());
  return GetStaticTextWidth(canvas, node, column, GetStaticText(node, column));
}

// Wraps the text to the width the cell would have when painted and returns the resulting height.
// The text is fetched if the caller has none, and a null canvas is replaced by the measuring
// canvas.
int32_t TCustomVirtualStringTree::ComputeNodeHeight(TQuillonDrawingCanvas* canvas, PBrambleNode node,
                                                    TColumnIndex column, std::string text, bool haveText) {
  if (!haveText) text = GetText(node, column);
  if (!canvas) canvas = MeasuringCanvas();
  FontToFontDescription(canvas, font(), Colors().NodeFontColor());
  DoPaintText(node, canvas, column, TBrambleStringTextType::ttNormal);
  TBrambleTreeColumns& cols = Header().Columns();
  bool useColumn = column >= 0 && cols.IsValidColumn(column);
  TAlignment alignment = useColumn ? cols[column]->Alignment() : Alignment();
  TBiDiMode bidi = useColumn ? cols[column]->BiDiMode() : TBiDiMode::bdLeftToRight;
  if (bidi != TBiDiMode::bdLeftToRight) {
    // In a right-to-left column left and right change places, while centred text stays centred.
    if (alignment == TAlignment::taLeftJustify) alignment = TAlignment::taRightJustify;
    else if (alignment == TAlignment::taRightJustify) alignment = TAlignment::taLeftJustify;
  }
  TBramblePaintInfo pi;
  pi.Node = node;
  pi.Column = column;
  pi.Canvas = canvas;
  if (!useColumn) {
    pi.CellRect = TRect(0, 0, ClientWidth(), 0);
  } else {
    // Example: a column of 200 with a text margin of 4, a tree margin of 4, an indent of 18 and
    // level 2 gives a left edge of 8 + 36 = 44 and a right edge of 196, so the text wraps at 152.
    pi.CellRect = TRect(TextMargin() + Margin(), 0, cols[column]->Width() - TextMargin(), 0);
    if (column == Header().MainColumn()) {
      bool fixed = TreeOptions().Has(PO::toFixedIndent);
      pi.CellRect.Left += int32_t(Indent()) * (fixed ? 1 : int32_t(GetNodeLevel(node)));
    }
    TColumnIndex next = InvalidColumn;
    // Called for its effect on CellRect, which grows over empty neighbours when columns may be
    // spanned; the column it returns is not needed.
    NextPaintColumn(pi, next);
  }
  TQuillonTextStyle style;
  MakeTextFormat(style, alignment, bidi != TBiDiMode::bdLeftToRight, true);
  TQuillonTextBlockMetrics metrics;
  // A column narrower than its margins and indent would give a zero or negative width, so at least
  // 1 is used.
  canvas->MeasureWrappedText(metrics, text, float(std::max(1, pi.CellRect.Width())), 0, style);
  int32_t result = int32_t(std::ceil(metrics.Height));
  // The horizontal grid line takes one pixel of the row, which is added so that it does not cover
  // the text.
  if (TreeOptions().Has(PO::toShowHorzGridLines)) ++result;
  return result;
}

// Measures the ellipsis again and forgets the cached widths, as both depend on the font.
void TCustomVirtualStringTree::FontChanged() {
  TQuillonDrawingCanvas* canvas = MeasuringCanvas();
  FontToFontDescription(canvas, font(), Colors().NodeFontColor());
  FEllipsisWidth = int32_t(std::ceil(canvas->TextWidth("...")));
  ClearCachedWidths();
}

void TCustomVirtualStringTree::changeEvent(QEvent* e) {
  // The base class handles the event first, then the measurements are renewed for the new font.
  TBaseBrambleTree::changeEvent(e);
  if (e->type() == QEvent::FontChange) FontChanged();
}

void TCustomVirtualStringTree::GetTextInfo(PBrambleNode node, TColumnIndex column, QFont& font, TRect& r,
                                           std::string& text) {
  TQuillonDrawingCanvas* canvas = MeasuringCanvas();
  FontToFontDescription(canvas, this->font(), Colors().NodeFontColor());
  // The handler may change the font on the canvas, and the result is read back into font below, so
  // the caller gets the font this cell is really shown with.
  DoPaintText(node, canvas, column, TBrambleStringTextType::ttNormal);
  font = this->font();
  TColor color = clWindowText;
  FontDescriptionToFont(font, color, canvas);
  int32_t h = int32_t(std::ceil(canvas->TextHeight()));
  text = GetText(node, column);
  r = GetDisplayRect(node, column, true, !node->Has(NS::nsMultiline));
  if (TreeOptions().Has(PO::toShowHorzGridLines)) --r.Bottom;
  // Centres a rectangle of the text's height on the row. With a top of 10, a bottom of 28 and a
  // height of 24, delta is 3 and the result runs from 7 to 31; for a lower text delta is negative
  // and the rectangle shrinks.
  int32_t delta = (r.Top + h - r.Bottom) / 2;
  r.Top -= delta;
  r.Bottom += delta;
}

// ---------------------------------------------------------------------------------------------
// Cells, hints, search

bool TCustomVirtualStringTree::DoGetCellIsEmpty(PBrambleNode node, TColumnIndex column) {
  // A cell with text is not empty, and the owner is not asked about it. The handler can only
  // declare that a cell without text is to be treated as filled.
  if (!GetText(node, column).empty()) return false;
  // An empty text is an empty cell unless the owner says otherwise.
  bool isEmpty = true;
  if (OnGetCellIsEmpty) OnGetCellIsEmpty(this, node, column, isEmpty);
  return isEmpty;
}

// Finds the column to paint after the current one. With toAutoSpanColumns the cell first grows
// over the empty left-to-right columns that follow, and these are passed over.
void TCustomVirtualStringTree::NextPaintColumn(TBramblePaintInfo& paintInfo, TColumnIndex& nextColumn) {
  TBrambleTreeColumns& cols = Header().Columns();
  nextColumn = cols.GetNextVisibleColumn(paintInfo.Column);
  if (!TreeOptions().Has(TBrambleAutoOption::toAutoSpanColumns) || cols.Count() == 0 ||
      RightToLeft(paintInfo.BidiMode) || !cols.IsValidColumn(paintInfo.Column))
    return;
  // Example: if the next column is empty and 50 wide and the one after it has text, Right grows by
  // 50 and nextColumn names the column with text. If all the rest are empty, it ends as
  // InvalidColumn.
  while (nextColumn != InvalidColumn) {
    TBrambleTreeColumn* col = cols[nextColumn];
    if (!DoGetCellIsEmpty(paintInfo.Node, nextColumn) || col->BiDiMode() != TBiDiMode::bdLeftToRight) break;
    paintInfo.CellRect.Right += col->Width();
    nextColumn = cols.GetNextVisibleColumn(nextColumn);
  }
}

std::string TCustomVirtualStringTree::DoGetNodeHint(PBrambleNode node, TColumnIndex column,
                                                    TBrambleTooltipLineBreakStyle& style) {
  std::string text = TBaseBrambleTree::DoGetNodeHint(node, column, style);
  // The handler receives the base class's text and may keep or replace it.
  if (OnGetHint) OnGetHint(this, node, column, style, text);
  return text;
}

std::string TCustomVirtualStringTree::DoGetNodeTooltip(PBrambleNode node, TColumnIndex column,
                                                       TBrambleTooltipLineBreakStyle& style) {
  std::string text = TBaseBrambleTree::DoGetNodeTooltip(node, column, style);
  // With a handler the base text is offered for change; without one the tooltip shows the full
  // cell text, which helps where the cell shows it shortened.
  if (OnGetHint) OnGetHint(this, node, column, style, text);
  else text = GetText(node, column);
  return text;
}

int32_t TCustomVirtualStringTree::DoIncrementalSearch(PBrambleNode node, const std::string& text) {
  // An owner with a handler decides through the base class. Otherwise the focused column's text is
  // compared here.
  if (OnIncrementalSearch) return TBaseBrambleTree::DoIncrementalSearch(node, text);
  std::string cell = GetText(node, FocusedColumn());
  // Returns 0 for a match and 1 for none. The comparison looks at the beginning and respects case:
  // "Node 12" matches "Node" but not "node", and an empty search text matches every cell.
  return cell.compare(0, text.size(), text) == 0 && cell.size() >= text.size() ? 0 : 1;
}

// ---------------------------------------------------------------------------------------------
// Width cache upkeep

void TCustomVirtualStringTree::InvalidateNode(PBrambleNode node) {
  TBaseBrambleTree::InvalidateNode(node);
  // A node is invalidated when its content may have changed, so its cached width is dropped along
  // with the repaint. Plain focus and selection changes come through here too and cost a new
  // measurement.
  if (uint32_t* slot = TextWidthSlot(node)) *slot = 0;
  // Clearing this flag marks the node's height as not measured, since a changed text may wrap
  // differently.
  if (node) node->Exclude(NS::nsHeightMeasured);
}

void TCustomVirtualStringTree::ReinitNode(PBrambleNode node, bool recursive) {
  TBaseBrambleTree::ReinitNode(node, recursive);
  // The owner may give other data on initialisation, so the old width no longer holds. Only this
  // node's own slot is reset here.
  if (uint32_t* slot = TextWidthSlot(node)) *slot = 0;
}

void TCustomVirtualStringTree::MainColumnChanged() {
  TBaseBrambleTree::MainColumnChanged();
  // The slots hold widths of the former main column, which would be taken for those of the new
  // one.
  ClearCachedWidths();
}

// ---------------------------------------------------------------------------------------------
// Selection memory

std::string TCustomVirtualStringTree::SelectionText(PBrambleNode node) {
  std::string text;
  // The key is always the text of column 0. Unlike GetText this neither starts from the default
  // text nor initialises the node, so adding a child does not force its initialisation.
  DoGetText(node, 0, TBrambleStringTextType::ttNormal, text);
  return text;
}

// The list must exist and be sorted without regard to case. On a miss index is the place to insert
// at, which keeps it sorted. Texts that differ only in case count as the same entry.
bool TCustomVirtualStringTree::FindSelectionText(const std::string& text, size_t& index) const {
  const std::vector<std::string>& list = *FSelectionTexts;
  auto it = std::lower_bound(list.begin(), list.end(), text,
                             [](const std::string& a, const std::string& b) { return CompareNoCase(a, b) < 0; });
  index = size_t(it - list.begin());
  return it != list.end() && CompareNoCase(*it, text) == 0;
}

void TCustomVirtualStringTree::AddToSelection(PBrambleNode node) {
  TBaseBrambleTree::AddToSelection(node);
  // The flag is checked after the base call because the node may have been refused, for example
  // when disabled. While AddChild restores a selection the list is left as it is.
  if (OnGetText && node && node->Has(NS::nsSelected) && !FRestoringSelection &&
      TreeOptions().Has(SO::toRestoreSelection)) {
    if (!FSelectionTexts) FSelectionTexts = std::make_unique<std::vector<std::string>>();
    // A count of 1 means that a new selection has begun, so the remembered texts of the previous
    // one are dropped.
    if (SelectionCount() == 1) FSelectionTexts->clear();
    std::string text = SelectionText(node);
    size_t index = 0;
    if (!FindSelectionText(text, index)) FSelectionTexts->insert(FSelectionTexts->begin() + ptrdiff_t(index), text);
  }
  UpdateFallbackFocus(node);
}

void TCustomVirtualStringTree::RemoveFromSelection(PBrambleNode node) {
  TBaseBrambleTree::RemoveFromSelection(node);
  // The text is forgotten only if the node really lost its selection and remembering is switched
  // on.
  if (FSelectionTexts && OnGetText && node && !node->Has(NS::nsSelected) &&
      TreeOptions().Has(SO::toRestoreSelection)) {
    if (SelectionCount() == 0) {
      FSelectionTexts->clear();
    } else {
      size_t index = 0;
      if (FindSelectionText(SelectionText(node), index)) FSelectionTexts->erase(FSelectionTexts->begin() + ptrdiff_t(index));
    }
  }
}

// Adds the node and selects it again if its text was remembered, so a selection can survive
// clearing and refilling the tree.
PBrambleNode TCustomVirtualStringTree::AddChild(PBrambleNode parent, void* userData) {
  PBrambleNode node = TBaseBrambleTree::AddChild(parent, userData);
  if (FSelectionTexts && OnGetText && TreeOptions().Has(SO::toRestoreSelection)) {
    size_t index = 0;
    if (FindSelectionText(SelectionText(node), index)) {
      // Without this mark the first restored node would bring the count to 1 and AddToSelection
      // would clear the list, losing the texts of nodes still to be added.
      FRestoringSelection = true;
      try {
        SetSelected(node, true);
      } catch (...) {
        // The mark is taken back on an exception too, or later selections would no longer be
        // remembered.
        FRestoringSelection = false;
        throw;
      }
      FRestoringSelection = false;
      // The view goes to the first selected node, which need not be the one just added.
      if (PBrambleNode first = GetFirstSelected()) ScrollIntoView(first, true, false);
    }
  }
  return node;
}

// ---------------------------------------------------------------------------------------------
// The published string tree and the draw tree

void TBrambleStringTree::DoNodeDblClick(const THitInfo& hitInfo) {
  // Double clicks beside the item or on its check box are not passed on.
  if (hitInfo.HitNode && hitInfo.Has(THitPosition::hiOnItem) && !hitInfo.Has(THitPosition::hiOnItemCheckbox))
    TCustomVirtualStringTree::DoNodeDblClick(hitInfo);
}

void TCustomVirtualDrawTree::DoPaintNode(TBramblePaintInfo& paintInfo) {
  // Without a handler the cell stays unpainted, as this tree has no content of its own.
  if (OnDrawNodeCell) OnDrawNodeCell(this, paintInfo);
}

int32_t TCustomVirtualDrawTree::DoGetNodeWidth(PBrambleNode node, TColumnIndex column) {
  // The two margins are the starting width, which the handler may replace.
  int32_t width = 2 * TextMargin();
  if (OnGetNodeWidthValue) OnGetNodeWidthValue(this, MeasuringCanvas(), node, column, width);
  return width;
}

TPoint TCustomVirtualDrawTree::DoGetCellMargin(PBrambleNode node, TColumnIndex column,
                                               TBrambleCellContentMarginType kind, TQuillonDrawingCanvas* canvas) {
  TPoint margin{0, 0};
  // The handler always gets a canvas to measure with; a null one is replaced by the measuring
  // canvas. The margin stays zero unless the handler sets it.
  if (OnGetCellMargin) OnGetCellMargin(this, canvas ? canvas : MeasuringCanvas(), node, column, kind, margin);
  return margin;
}

std::string TCustomVirtualDrawTree::DoGetNodeHint(PBrambleNode node, TColumnIndex column,
                                                  TBrambleTooltipLineBreakStyle& style) {
  std::string text = TBaseBrambleTree::DoGetNodeHint(node, column, style);
  // The owner is asked for a text only when the hint is of the text kind; for other kinds the base
  // class's text is returned unchanged.
  if (OnGetHint && DoGetHintKind(node, column) == TBrambleHintKind::vhkText) OnGetHint(this, node, column, style, text);
  return text;
}
