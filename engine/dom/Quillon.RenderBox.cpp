/*
 * Keeps the render tree's child lists and parent links in step, and works out positions and a
 * default baseline from the stored rectangles and edges. Boxes come from a factory held in one
 * pointer for the whole program, so CreateRenderBox gives null until one is installed. A shared
 * counter tells painting when what it derived is stale; holds counted per thread keep their own
 * thread from moving it.
 */
#include "Quillon.RenderBox.h"

#include <algorithm>
#include <atomic>

#include "Quillon.CssProperties.h"

namespace {

TQuillonRenderBoxFactory boxFactory = nullptr;
std::atomic<uint64_t> paintGeometryGeneration{1};
// A count rather than a flag, so holds can nest: the thread moves the counter again only after the
// last of them is destroyed.
thread_local uint32_t paintGeometryHolds = 0;

}  // namespace

uint64_t GetPaintGeometryGeneration() { return paintGeometryGeneration.load(std::memory_order_relaxed); }

void InvalidatePaintGeometry()
{
  if (paintGeometryHolds == 0)
    paintGeometryGeneration.fetch_add(1, std::memory_order_relaxed);
}

TQuillonPaintGeometryHold::TQuillonPaintGeometryHold() { ++paintGeometryHolds; }

TQuillonPaintGeometryHold::~TQuillonPaintGeometryHold() { --paintGeometryHolds; }

void SetRenderBoxFactory(TQuillonRenderBoxFactory factory) { boxFactory = factory; }

TQuillonRenderBoxFactory GetRenderBoxFactory() { return boxFactory; }

std::unique_ptr<TQuillonRenderBox> CreateRenderBox(TQuillonRenderBoxClass boxClass, TQuillonElement* element)
{
  return boxFactory ? boxFactory(boxClass, element) : nullptr;
}

void TQuillonRenderBox::AddChild(std::unique_ptr<TQuillonRenderBox> box)
{
  if (!box)
    return;
  box->Parent = this;
  Children.push_back(std::move(box));
}

std::unique_ptr<TQuillonRenderBox> TQuillonRenderBox::TakeChild(const TQuillonRenderBox* box)
{
  for (size_t i = Children.size(); i-- > 0;) {
    ++ChildListSteps;
    if (Children[i].get() != box)
      continue;
    std::unique_ptr<TQuillonRenderBox> taken = std::move(Children[i]);
    // The erase shifts the boxes behind the slot: taking index 3 of 5 counts 2 steps for the
    // search and 1 for the shift.
    ChildListSteps += Children.size() - 1 - i;
    Children.erase(Children.begin() + static_cast<std::ptrdiff_t>(i));
    taken->Parent = nullptr;
    return taken;
  }
  return nullptr;
}

void TQuillonRenderBox::InsertChild(size_t index, std::unique_ptr<TQuillonRenderBox> box)
{
  if (!box)
    return;
  box->Parent = this;
  const size_t at = std::min(index, Children.size());
  ChildListSteps += Children.size() - at + 1;
  Children.insert(Children.begin() + static_cast<std::ptrdiff_t>(at), std::move(box));
}

int32_t TQuillonRenderBox::IndexOfChild(const TQuillonRenderBox* box) const
{
  for (size_t i = 0; i < Children.size(); ++i)
    if (Children[i].get() == box) {
      ChildListSteps += i + 1;
      return static_cast<int32_t>(i);
    }
  ChildListSteps += Children.size();
  return -1;
}

void TQuillonRenderBox::GetAbsolutePosition(TQuillonPosition& rect) const
{
  rect = Pos;
  for (const TQuillonRenderBox* p = Parent; p; p = p->Parent) {
    // A child of such a box already has its Pos relative to the table's content box, so adding the
    // row's offset would count it twice.
    if (p->PlacesChildrenInItsOwnSpace())
      continue;
    rect.X += p->Pos.X;
    rect.Y += p->Pos.Y;
  }
}

bool TQuillonRenderBox::PlacesChildrenInItsOwnSpace() const
{
  const uint8_t d = GetDisplay();
  return d == DisplayTableRow || d == DisplayTableRowGroup || d == DisplayTableHeaderGroup ||
         d == DisplayTableFooterGroup || d == DisplayTableColumnGroup;
}

float TQuillonRenderBox::GetFirstBaseline() const
{
  const double marginBoxHeight = static_cast<double>(Pos.Height) + Margins.Top + Margins.Bottom + Paddings.Top +
                                 Paddings.Bottom + Borders.Top + Borders.Bottom;
  // This leaves the bottom border edge: with height 20 and margins 5, paddings 2 and borders 1 on
  // each side, 36 - 5 = 31.
  return static_cast<float>(marginBoxHeight - Margins.Bottom);
}
