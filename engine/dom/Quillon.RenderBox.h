// The render boxes as the document sees them. The layout engine lays boxes out, paints them and
// hit-tests them; the document only creates them by class, links them into the render tree,
// moves them between parents during the table fix-up and asks the root box to lay out, paint and
// hit-test. The layout engine's box base derives from TQuillonRenderBox and installs its factory
// with SetRenderBoxFactory when the engine is set up.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Quillon.Types.h"

class TQuillonElement;
class TQuillonFormattingContext;

// The scroll state of a box whose overflow scrolls; the layout engine keeps it.
class TQuillonScrollView {
public:
  virtual ~TQuillonScrollView() = default;
  virtual float GetScrollX() const = 0;
  virtual float GetScrollY() const = 0;
  // Scrolling by delta, clamped to [0, content - viewport], would change the offset.
  virtual bool CanScrollXBy(float delta) const = 0;
  virtual bool CanScrollYBy(float delta) const = 0;
  // Scrolls by delta within that range; answers the distance moved.
  virtual float ScrollXBy(float delta) = 0;
  virtual float ScrollYBy(float delta) = 0;
};

// The table displays the CSS engine names no constant for.
constexpr uint8_t DisplayTableCell = 8;
constexpr uint8_t DisplayTableColumn = 9;
constexpr uint8_t DisplayTableColumnGroup = 10;
constexpr uint8_t DisplayTableFooterGroup = 11;
constexpr uint8_t DisplayTableHeaderGroup = 12;
constexpr uint8_t DisplayTableRow = 13;

// The box classes the document creates.
enum class TQuillonRenderBoxClass : uint8_t {
  rbBlock,
  rbInline,
  rbTable,
  rbTablePart,
  rbTableRow,
  rbFlex,
  rbGrid,
  rbImage,  // replaced images and inline SVG
  rbInput   // form controls
};

class TQuillonRenderBox {
public:
  explicit TQuillonRenderBox(TQuillonElement* element) : Element(element) {}
  virtual ~TQuillonRenderBox() = default;
  TQuillonRenderBox(const TQuillonRenderBox&) = delete;
  TQuillonRenderBox& operator=(const TQuillonRenderBox&) = delete;

  TQuillonElement* Element = nullptr;  // not owned
  TQuillonRenderBox* Parent = nullptr;
  std::vector<std::unique_ptr<TQuillonRenderBox>> Children;
  // The layout gives a made box other borders only through SetBoxBorders, which tells the table
  // grids that copied them that their copies may be stale.
  TQuillonMargins Margins, Paddings, Borders;
  TQuillonPosition Pos;  // the content box, relative to the parent box's content box
  // A box that holds a piece of a word, where a line may break inside the word: the bytes of the
  // element's shown text it holds. TextLength 0: the box holds the element's whole text.
  uint32_t TextStart = 0, TextLength = 0;
  std::unique_ptr<TQuillonScrollView> ScrollView;
  // How many slots of the box's list of children were passed over or moved to search, insert and
  // take children since the box was made; tests read it to see that the work of placing the
  // pieces of cut words grows with their number, not with its square.
  mutable uint64_t ChildListSteps = 0;

  // Appends a child box and becomes its parent.
  void AddChild(std::unique_ptr<TQuillonRenderBox> box);
  // Takes a child out of the list without freeing it; null when it is not a child. The list is
  // searched from its end, where the boxes put in last lie.
  std::unique_ptr<TQuillonRenderBox> TakeChild(const TQuillonRenderBox* box);
  // Puts a box into the list at the index (clamped) and becomes its parent.
  void InsertChild(size_t index, std::unique_ptr<TQuillonRenderBox> box);
  // The index of a child box; -1 when it is not one.
  int32_t IndexOfChild(const TQuillonRenderBox* box) const;
  // The box's position rectangle in the coordinates of the root's parent: moved by the X and Y
  // of every ancestor whose content box its descendants are placed in.
  void GetAbsolutePosition(TQuillonPosition& rect) const;
  // Whether the box places its children where it is placed itself, in its table's content box:
  // rows, row groups and column groups do.
  bool PlacesChildrenInItsOwnSpace() const;
  // The computed display of the box's element. Defined with the element, whose style it reads.
  uint8_t GetDisplay() const;

  // The layout engine's own fix-ups of the subtree. Every box registers itself with its element;
  // a child that answers another box is replaced by it and freed. Answers the box that takes
  // this box's place (itself when none). The base is defined with the element.
  virtual TQuillonRenderBox* FixupBoxes();
  // A table box takes the rows appended to its row group `group` (the group's children from
  // `first` on, fixed up as FixupBoxes fixes rows) into its grid and answers true; any other box
  // answers false and the tree must be built again.
  virtual bool AppendRows(TQuillonRenderBox* /*group*/, size_t /*first*/) { return false; }
  // A table box takes a row box just put into its row group `group` (fixed up as FixupBoxes
  // fixes rows) into its grid, or lets go of one and frees it; the next layout lays out the new
  // row alone and moves the rows after it where the columns stay as they are. False from any
  // other box: the tree must be built again.
  virtual bool InsertRow(TQuillonRenderBox* /*group*/, TQuillonRenderBox* /*row*/) { return false; }
  virtual bool RemoveRow(TQuillonRenderBox* /*group*/, TQuillonRenderBox* /*row*/) { return false; }
  // Lays the box out at (x, y), the corner of its margin box; answers the width used.
  virtual float Render(float /*x*/, float /*y*/, const TQuillonContainingBlock& /*cb*/,
                       TQuillonFormattingContext* /*context*/, uint8_t /*flags*/)
  {
    return 0;
  }
  // True when the tree holds absolutely or fixed positioned boxes, which LayoutPositionedBoxes
  // then places.
  virtual bool CollectPositionedBoxes() { return false; }
  virtual void LayoutPositionedBoxes(TQuillonRenderBox* /*containingBox*/) {}
  // The layout pass the thread began last, and how many boxes of the box's document (and boxes of
  // no document) were made and freed: with the document's ChangeCount they tell whether the tree
  // changed since a layout.
  virtual uint64_t LatestLayoutPass() const { return 0; }
  virtual uint64_t BoxesMadeAndFreed() const { return 0; }
  // Called on the root before a layout whose only change since the layout of `pass` is the
  // boxes appended (each the root of a new subtree): brings what that layout learnt of the whole
  // tree up to date for them and lets the next layout use it; false when it cannot, and the
  // layout then walks the tree as a first one. Called again with no boxes and 0 once the
  // layout is over.
  virtual bool KeepTreeFacts(const std::vector<TQuillonRenderBox*>& /*appended*/, uint64_t /*pass*/)
  {
    return false;
  }
  // CollectPositionedBoxes after such a layout: the appended boxes are registered where the walk
  // would register them, `positioned` answering for the rest of the tree. False (nothing done)
  // when the appended boxes hold positioned boxes; CollectPositionedBoxes must then run.
  virtual bool CollectAppendedPositionedBoxes(const std::vector<TQuillonRenderBox*>& /*appended*/,
                                              bool /*positioned*/)
  {
    return false;
  }
  // Set on a box that holds a layout memo or has one under it, so that the walks that settle and
  // free the memos at the end of a pass pass by the subtrees without one.
  bool MemoBelow = false;
  // Set on a box of a tree no document holds any more, freed a part at a time: its going changes
  // no document's tree, so it does not count among the boxes made and freed.
  bool FreedApart = false;
  // Grows size to the right and bottom extent of the visible boxes, the box's parent at (x, y).
  virtual void CalcContentSize(TQuillonSizeF& /*size*/, float /*x*/, float /*y*/) {}
  // Paints the tree in z-order; x and y are the offset of the box's parent.
  virtual void DrawStacked(void* /*hdc*/, float /*x*/, float /*y*/, const TQuillonPosition* /*clip*/,
                           bool /*withPositioned*/)
  {
  }
  // The element under the point, topmost first; null when none.
  virtual TQuillonElement* ElementAtPoint(float /*x*/, float /*y*/, float /*clientX*/, float /*clientY*/)
  {
    return nullptr;
  }
  // The text element whose box holds the point; the text element nearest to it.
  virtual TQuillonElement* TextElementAtPoint(float /*x*/, float /*y*/) { return nullptr; }
  virtual TQuillonElement* NearestTextElement(float /*x*/, float /*y*/) { return nullptr; }
  // The line fragments of an inline box, one per line, in line order, margins included.
  virtual void GetBoxes(std::vector<TQuillonPosition>& /*boxes*/) const {}
  // The first baseline, measured from the top margin edge.
  virtual float GetFirstBaseline() const;
  // The heights of a table's captions above and below its box, which the table's background
  // and borders leave out.
  virtual float GetTopCaptionsHeight() const { return 0; }
  virtual float GetBottomCaptionsHeight() const { return 0; }
};

// A counter that moves whenever a box may have been laid out again or an element's computed
// style may have changed. What painting derives from the boxes and styles is kept until it moves.
uint64_t GetPaintGeometryGeneration();
void InvalidatePaintGeometry();
// While one is held on the thread, InvalidatePaintGeometry does nothing there: a restyle that
// only works out whether what painting derives changed holds one, and moves the counter itself
// when it did.
class TQuillonPaintGeometryHold {
public:
  TQuillonPaintGeometryHold();
  ~TQuillonPaintGeometryHold();
  TQuillonPaintGeometryHold(const TQuillonPaintGeometryHold&) = delete;
  TQuillonPaintGeometryHold& operator=(const TQuillonPaintGeometryHold&) = delete;
};

using TQuillonRenderBoxFactory = std::unique_ptr<TQuillonRenderBox> (*)(TQuillonRenderBoxClass boxClass,
                                                                         TQuillonElement* element);
// Installs the factory of the layout engine (or a test's); null removes it.
void SetRenderBoxFactory(TQuillonRenderBoxFactory factory);
TQuillonRenderBoxFactory GetRenderBoxFactory();
// A new box of the class for the element, with no parent and no children; null while no factory
// is installed.
std::unique_ptr<TQuillonRenderBox> CreateRenderBox(TQuillonRenderBoxClass boxClass, TQuillonElement* element);
