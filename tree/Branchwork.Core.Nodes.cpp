// The tree's construction, node store, aggregates, node operations, update bracket and
// change notification.
#include "Branchwork.Core.h"
#include "Quillon.Bitmap.h"
#include "Branchwork.Painting.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QPointer>
#include <QRegion>
#include <QResizeEvent>
#include <QScrollBar>
#include <QThread>
#include <QTimerEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#ifdef __linux__
#include <sys/mman.h>
#endif

#include "Branchwork.Platform.h"
#include "Branchwork.Rendering.h"
#include "Quillon.Canvas.h"

using NS = TBrambleNodeState;
using TS = TBrambleTreeState;

namespace {
// These ids share one range with the search, expand and scroll timers, all told apart in
// TimerMessage, so a new id must differ from each of them.
constexpr uintptr_t ChangeTimer = 5;
constexpr uintptr_t StructureChangeTimer = 6;

TBrambleTreeStates S(TS s) { return Bit(s); }
}  // namespace

TRect OrderRect(const TRect& r) {
  return TRect(std::min(r.Left, r.Right), std::min(r.Top, r.Bottom), std::max(r.Left, r.Right),
               std::max(r.Top, r.Bottom));
}

TBaseBrambleTree* TreeFromNode(PBrambleNode node) {
  // The root is recognised by its NextSibling pointing at itself, and its Parent holds the tree's
  // address. InitRootNode sets up both, and this climb depends on them.
  if (!node) return nullptr;
  while (node->NextSibling != node) node = node->Parent;
  return reinterpret_cast<TBaseBrambleTree*>(node->Parent);
}

// ---------------------------------------------------------------------------------------------
// Construction and destruction

TBaseBrambleTree::TBaseBrambleTree(QWidget* parent) : QAbstractScrollArea(parent) {
  // Qt no longer erases the background before a paint event, so the tree's own painting has to
  // cover the whole area.
  setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);  // TabStop
  resize(200, 100);
  FScrollBarOptions = std::make_unique<TScrollBarOptions>(this);
  FFocusedColumn = NoColumn;
  FLastSelectionLevel = -1;
  // Set before InitRootNode runs further down, since the root copies this height into its own
  // fields.
  FDefaultNodeHeight = uint32_t(Scale96ToFont(25));
  FIndent = uint32_t(Scale96ToFont(18));
  FMargin = Scale96ToFont(4);
  FTextMargin = Scale96ToFont(4);
  DragHeight = Scale96ToFont(350);
  DragWidth = Scale96ToFont(200);
  setFrameShape(QFrame::StyledPanel);  // a single border
  FRenderer = std::make_unique<TTreeRenderer>(FButtonStyle);
  // Both image lists invalidate the tree when they change or go away.
  for (TImageListAttachment* images : {&FImages, &FStateImages}) {
    images->OnChange = [this] {
      // No repaint is asked for once the destructor has begun to take the tree apart.
      if (!FDestroying) InvalidateTree();
    };
    images->OnFreed = images->OnChange;
  }
  FRowBandsDirty = true;
  FHeader = CreateHeader();
  FColors = std::make_unique<TBrambleColors>(this);
  FAnimationDuration = 200;  // stored directly: the options object does not exist yet
  FOptions = CreateOptions();
  // Paired with ReleaseSharedWorker in the destructor.
  AcquireSharedWorker();
  viewport()->setMouseTracking(true);
  viewport()->setAcceptDrops(true);
  InitRootNode(0);
  // Scroll bars follow the scroll-bar options; the content scrolls by our own offsets.
  RecreateWnd();
  // The user's scroll-bar actions move the offsets as the tree's own scroll codes do.
  for (Qt::Orientation o : {Qt::Horizontal, Qt::Vertical}) {
    QScrollBar* bar = o == Qt::Horizontal ? horizontalScrollBar() : verticalScrollBar();
    connect(bar, &QAbstractSlider::actionTriggered, this, [this, o](int action) { ScrollBarAction(o, action); });
    connect(bar, &QAbstractSlider::sliderReleased, this, [this, o] { ScrollBarReleased(o); });
  }
}

TBaseBrambleTree::~TBaseBrambleTree() {
  DestroyHandle();
  delete FHintWindow;  // no state change from here: the owner may be half gone
  FHintWindow = nullptr;
  // The background validation reads the nodes, so it is stopped before any of them is freed.
  StopCacheValidation();
  // DeleteChildren and DeleteNode return at once on a read-only tree, and Clear would then free
  // nothing. The option is taken off first so that the nodes really go.
  FOptions->FMiscOptions = TBrambleMiscOptions(FOptions->FMiscOptions & ~Bit(TBrambleMiscOption::toReadOnly));
  ReleaseSharedWorker(this);
  // Set before Clear: from here on the update bracket, change events and re-selection keep quiet
  // while the nodes are deleted.
  FDestroying = true;
  Clear();
  TreeForgetTimers(this);
  FImages.Attach(nullptr);
  FStateImages.Attach(nullptr);
  FImageCache.reset();
  FHeader.reset();  // its bitmap goes before the canvas it draws on
  // The root comes from calloc or realloc in InitRootNode and never from the pool, so it is freed
  // on its own.
  std::free(FRoot);
  FRoot = nullptr;
  ReleaseNodePool();
}

std::unique_ptr<TCustomBrambleTreeOptions> TBaseBrambleTree::CreateOptions() {
  return std::make_unique<TCustomBrambleTreeOptions>(this);
}

std::unique_ptr<TBrambleHeader> TBaseBrambleTree::CreateHeader() {
  return std::make_unique<TBrambleHeader>(this);
}

bool TBaseBrambleTree::HandleAllocated() const { return testAttribute(Qt::WA_WState_Created); }

void TBaseBrambleTree::CreateHandle() {
  if (!HandleAllocated()) {
    // The state is on only while winId forces Qt to create the native window, so code called
    // during the creation can recognise it.
    DoStateChange(S(TS::tsWindowCreating));
    (void)winId();
    DoStateChange(0, S(TS::tsWindowCreating));
  }
  FHasWindow = true;
  // While the tree is loading the header is left alone; Loaded recalculates it at the end.
  if (!FLoading) {
    if (FOptions->Has(TBramblePaintOption::toThemeAware)) DoStateChange(S(TS::tsUseThemes));
    UpdateHeaderRect();
    FHeader->RecalculateHeader();
  }
}

void TBaseBrambleTree::RecreateWnd() {
  // Re-creating the window comes down to showing or hiding the bars again from scratch.
  FHorzBarState = 0;
  FVertBarState = 0;
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  if (HandleAllocated()) UpdateScrollBars(true);
}

void TBaseBrambleTree::BeginLoad() { FLoading = true; }

void TBaseBrambleTree::Loaded() {
  FLoading = false;
  // A root count set during loading was only stored in ChildCount, without any nodes. They are
  // made now.
  if (InState(TS::tsNeedRootCountUpdate) && FRoot->ChildCount > 0) {
    DoStateChange(0, S(TS::tsNeedRootCountUpdate));
    TBrambleMiscOptions keep = FOptions->FMiscOptions;
    // SetChildCount refuses to work on a read-only tree, so the option is lifted for this one call
    // and restored below.
    FOptions->FMiscOptions = TBrambleMiscOptions(keep & ~Bit(TBrambleMiscOption::toReadOnly));
    uint32_t count = FRoot->ChildCount;
    // SetChildCount adds the difference to the present count. Left at the stored 5, a request for
    // 5 would return without making a node, so the count goes back to 0 first.
    FRoot->ChildCount = 0;
    BeginUpdate();
    SetChildCount(FRoot, count);
    EndUpdate();
    FOptions->FMiscOptions = keep;
  }
  FHeader->RecalculateHeader();
  FHeader->Columns().RebuildFromLoadedPositions();
  if (FOptions->Has(TBrambleAutoOption::toAutoBidiColumnOrdering))
    FHeader->Columns().ReorderColumns(UseRightToLeftAlignment());
  FHeader->Columns().AdjustAutoSize(InvalidColumn, true);
}

int32_t TBaseBrambleTree::Scale96ToFont(int32_t value) const { return value; }  // logical 96 dpi

// ---------------------------------------------------------------------------------------------
// Node store

// A node cut from the pool's blocks carries this mark in its header's spare byte.
constexpr uint8_t PooledNode = 1;

TBrambleNodeBlock TBrambleNodeBlock::Make(size_t bytes, bool touch) {
  TBrambleNodeBlock block;
  constexpr size_t Page = 4096;
#ifdef __linux__
  // A block of many rows is mapped on its own, in large pages where the system grants them: the
  // first touch of a million new rows then costs a few dozen page faults, not tens of thousands.
  constexpr size_t LargePage = size_t(2) << 20;
  if (bytes >= LargePage) {
    // One large page more than needed is mapped, so that an aligned start fits inside. For 3 MB
    // the size is rounded up to 4 MB and becomes 6 MB with the extra page.
    const size_t mapped = ((bytes + LargePage - 1) & ~(LargePage - 1)) + LargePage;
    void* memory = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // Failure throws, as the calloc path does, so a block that is returned has memory. Anonymous
    // mappings start out zeroed, and AllocateNode counts on that for fresh slots.
    if (memory == MAP_FAILED) throw std::bad_alloc();
    const uintptr_t first = (reinterpret_cast<uintptr_t>(memory) + LargePage - 1) & ~uintptr_t(LargePage - 1);
    const size_t length = mapped - (first - reinterpret_cast<uintptr_t>(memory));
    // The result is ignored on purpose: without large pages the block works with ordinary ones.
    madvise(reinterpret_cast<void*>(first), length, MADV_HUGEPAGE);
    block.Memory = reinterpret_cast<char*>(first);
    // The address mmap returned is kept beside the aligned one, because Free has to unmap from the
    // former.
    block.Mapping = memory;
    block.MappedBytes = mapped;
#ifndef MADV_POPULATE_WRITE
    constexpr int MADV_POPULATE_WRITE = 23;
#endif
    // When the kernel fills the pages in one call, the touching loop below is not needed. Where it
    // does not know this advice the call fails, touch stays true and the loop does the work.
    if (touch && madvise(block.Memory, (bytes + Page - 1) & ~(Page - 1), MADV_POPULATE_WRITE) == 0) touch = false;
  }
#endif
  if (!block.Memory) {
    block.Memory = static_cast<char*>(std::calloc(1, bytes));
    if (!block.Memory) throw std::bad_alloc();
  }
  // A zero written over a zero: the page is the process's own from now on.
  if (touch)
    for (size_t at = 0; at < bytes; at += Page) static_cast<volatile char*>(block.Memory)[at] = 0;
  return block;
}

void TBrambleNodeBlock::Free() {
#ifdef __linux__
  // Mapping tells the two kinds of memory apart. The reset at the end leaves both pointers null,
  // so a second Free does nothing.
  if (Mapping) munmap(Mapping, MappedBytes);
  else
#endif
    std::free(Memory);
  *this = TBrambleNodeBlock();
}

// The pages are touched here, when the reserve is built, so that adding the rows later does not
// pay for the page faults.
TBrambleNodeReserve::TBrambleNodeReserve(size_t nodeSize, size_t count)
    : FNodeSize(nodeSize), FCount(count), FBlock(TBrambleNodeBlock::Make(nodeSize * count, true)) {}

void TBaseBrambleTree::ReleaseNodePool() {
  // Pooled nodes vanish with their blocks, so callers come here only when Live is 0 or at the end
  // of the destructor. The free list runs through the same memory and is reset with the pool.
  for (TBrambleNodeBlock& block : FNodePool.Blocks) block.Free();
  FNodePool = TNodePool();
}

// A node is laid out as header, reserved internal data, then user data; GetNodeData counts on this
// order. A size of -1 asks the handler. The sum is rounded up to a multiple of 8, so 85 bytes
// become 88.
size_t TBaseBrambleTree::NodeSize() {
  size_t size = BrambleNodeHeaderSize + FReservedDataSize;
  if (FNodeDataSize == -1) DoGetNodeDataSize(FNodeDataSize);
  if (FNodeDataSize > 0) size += size_t(FNodeDataSize);
  return (size + 7) & ~size_t(7);
}

std::shared_ptr<TBrambleNodeReserve> TBaseBrambleTree::SetNodeReserve(std::shared_ptr<TBrambleNodeReserve> reserve) {
  // The swap hands the former reserve back, so the caller decides when its memory is released.
  std::swap(FNodeReserve, reserve);
  return reserve;
}

void TBaseBrambleTree::AddNodeBlock(size_t nodes) {
  // Nodes are cut from the newest block only, and BlockNodes and UsedInBlock describe that one.
  // Slots left over in an older block are not used any more.
  FNodePool.Blocks.push_back(TBrambleNodeBlock::Make(nodes * FNodePool.NodeSize, false));
  FNodePool.BlockNodes = nodes;
  FNodePool.UsedInBlock = 0;
}

void TBaseBrambleTree::ReserveNodes(size_t count) {
  // Below this many, the blocks that grow with the pool serve as well.
  constexpr size_t ManyNodes = 4096;
  const size_t size = NodeSize();
  // All slots of the pool have one size, which can change only while no pooled node is alive.
  if (FNodePool.NodeSize != size && FNodePool.Live == 0) {
    ReleaseNodePool();
    FNodePool.NodeSize = size;
  }
  // When living nodes hold the pool to another size, a block would be of no use: AllocateNode then
  // allocates each node separately.
  if (count < ManyNodes || FNodePool.NodeSize != size) return;
  // Memory made ready for this growth: its nodes come from there.
  if (FNodeReserve && FNodeReserve->NodeSize() == size && FNodeReserve->Count() >= count) {
    // The exchange leaves the reserve with an empty block, so the memory has a single owner, the
    // pool, before the reserve is let go.
    FNodePool.Blocks.push_back(std::exchange(FNodeReserve->FBlock, TBrambleNodeBlock()));
    FNodePool.BlockNodes = FNodeReserve->Count();
    FNodePool.UsedInBlock = 0;
    FNodeReserve.reset();
    return;
  }
  // Slots of deleted nodes are used up first; if they do not suffice, AllocateNode adds blocks as
  // it goes.
  if (FNodePool.FreeList) return;
  // The rest of the current block is enough. With 10,000 slots of which 3,000 are used, a request
  // for 5,000 needs no new block.
  if (!FNodePool.Blocks.empty() && FNodePool.BlockNodes - FNodePool.UsedInBlock >= count) return;
  AddNodeBlock(count);
}

PBrambleNode TBaseBrambleTree::AllocateNode() {
  const size_t size = NodeSize();
  if (FNodePool.NodeSize != size && FNodePool.Live == 0) {
    ReleaseNodePool();
    FNodePool.NodeSize = size;
  }
  PBrambleNode node = nullptr;
  if (FNodePool.NodeSize == size) {
    void* memory = FNodePool.FreeList;
    if (memory) {
      // A free slot keeps the address of the next free one in its first bytes. That is read before
      // the slot is cleared.
      FNodePool.FreeList = *static_cast<void**>(memory);
      // A reused slot still holds its old node, unlike a slot from a new block, which is zero
      // already.
      std::memset(memory, 0, size);
    } else {
      // Each block as large as all before it together, from 256 nodes up to 65,536.
      if (FNodePool.Blocks.empty() || FNodePool.UsedInBlock == FNodePool.BlockNodes)
        AddNodeBlock(std::clamp<size_t>(FNodePool.Live, 256, 65536));
      memory = FNodePool.Blocks.back().Memory + FNodePool.UsedInBlock++ * size;
    }
    ++FNodePool.Live;
    node = static_cast<PBrambleNode>(memory);
    // FreeNodeMemory reads this mark to tell a slot of the pool from a node allocated alone.
    node->Dummy = PooledNode;
  } else {
    // The node size changed while pooled nodes are still alive, so this node cannot come from
    // their blocks.
    node = static_cast<PBrambleNode>(std::calloc(1, size));
    if (!node) throw std::bad_alloc();
  }
  // TotalCount and TotalHeight include the node itself, so a node without children starts at 1 and
  // its own height.
  node->TotalCount = 1;
  node->NodeHeight = uint16_t(FDefaultNodeHeight);
  node->TotalHeight = FDefaultNodeHeight;
  // Visible but not initialised: the init handler runs when an initialising method first reaches
  // the node.
  node->States = TBrambleNodeStates(Bit(NS::nsVisible));
  node->Align = 50;
  return node;
}

void TBaseBrambleTree::FreeNodeMemory(PBrambleNode node) {
  if (node->Dummy != PooledNode) {
    std::free(node);
    return;
  }
  *reinterpret_cast<void**>(node) = FNodePool.FreeList;
  // The slot goes to the head of the list and is the first to be used again. When the last pooled
  // node goes, all blocks are returned to the system and the list ends with them.
  FNodePool.FreeList = node;
  if (--FNodePool.Live == 0) ReleaseNodePool();
}

void TBaseBrambleTree::InitRootNode(uint32_t oldSize) {
  size_t size = BrambleNodeHeaderSize + FReservedDataSize;
  if (!FRoot) {
    FRoot = static_cast<PBrambleNode>(std::calloc(1, size));
    if (!FRoot) throw std::bad_alloc();
  } else {
    // The root may move here, so nobody may keep its old address over a call of
    // ReserveInternalData.
    auto* moved = static_cast<PBrambleNode>(std::realloc(FRoot, size));
    if (!moved) throw std::bad_alloc();
    // realloc leaves the added bytes undefined; only this new tail is cleared, and the rest of the
    // root keeps its contents.
    if (size > oldSize) std::memset(reinterpret_cast<char*>(moved) + oldSize, 0, size - oldSize);
    FRoot = moved;
    // Children point at their parent: keep them on the root's new address.
    for (PBrambleNode c = FRoot->FirstChild; c; c = c->NextSibling) c->Parent = FRoot;
    // A root with children keeps its totals, height and states; only the links that mark it as the
    // root are renewed.
    if (FRoot->ChildCount > 0) {
      FRoot->Parent = reinterpret_cast<PBrambleNode>(this);
      FRoot->PrevSibling = FRoot->NextSibling = FRoot;
      return;
    }
  }
  FRoot->TotalCount = 1;
  FRoot->NodeHeight = uint16_t(FDefaultNodeHeight);
  FRoot->TotalHeight = FDefaultNodeHeight;
  // Parent holds the tree and both sibling links point at the root itself. TreeFromNode finds the
  // tree this way, and the walks elsewhere must stop at FRoot before following these links.
  FRoot->Parent = reinterpret_cast<PBrambleNode>(this);
  FRoot->PrevSibling = FRoot;
  FRoot->NextSibling = FRoot;
  // Being initialised, expanded and visible, the root passes the same tests as an open node, so
  // totals and visibility need few special cases for it.
  FRoot->States = TBrambleNodeStates(Bits({NS::nsInitialized, NS::nsExpanded, NS::nsHasChildren, NS::nsVisible}));
  FRoot->Align = 50;
}

uint32_t TBaseBrambleTree::ReserveInternalData(uint32_t size) {
  uint32_t result = BrambleNodeHeaderSize + FReservedDataSize;
  uint32_t oldSize = result;
  // The result is the offset of the caller's area from the start of a node. With nothing reserved
  // yet, a request for 5 bytes gets the offset just behind the header and takes 8; the next caller
  // gets the offset 8 bytes further on. Only the root is resized, so this has to happen before
  // other nodes are made.
  FReservedDataSize += (size + 7) & ~7u;
  InitRootNode(oldSize);
  return result;
}

void* TBaseBrambleTree::GetNodeData(PBrambleNode node) {
  if (!node || node == FRoot || FNodeDataSize <= 0) return nullptr;
  // Once the data has been handed out, OnFreeNode must run for this node even if it was never
  // initialised, so that its owner can release what was stored there.
  node->Include(NS::nsOnFreeNodeCallRequired);
  return reinterpret_cast<char*>(node) + BrambleNodeHeaderSize + FReservedDataSize;
}

uint32_t TBaseBrambleTree::ChildCount(PBrambleNode node) const {
  if (!node || node == FRoot) return FRoot->ChildCount;
  return node->ChildCount;
}

void TBaseBrambleTree::SetChildCountOf(PBrambleNode node, uint32_t value) {
  if (!node || node == FRoot) { SetRootNodeCount(value); return; }
  if (!node->Has(NS::nsInitialized)) InitNode(node);
  SetChildCount(node, value);
}

uint32_t TBaseBrambleTree::RootNodeCount() const { return FRoot->ChildCount; }

void TBaseBrambleTree::SetRootNodeCount(uint32_t value) {
  // No nodes are made while loading, as options and data size may still change. The number is
  // parked in ChildCount and Loaded turns it into nodes.
  if (FLoading) {
    FRoot->ChildCount = value;
    DoStateChange(S(TS::tsNeedRootCountUpdate));
    return;
  }
  if (FRoot->ChildCount == value) return;
  BeginUpdate();
  StopCacheValidation();
  SetChildCount(FRoot, value);
  EndUpdate();
}

void TBaseBrambleTree::SetNodeDataSize(int32_t value) {
  if (value < -1) value = -1;
  if (value == FNodeDataSize) return;
  FNodeDataSize = value;
  if (FLoading) return;
  // The size of a node is fixed when it is allocated, so the nodes are thrown away and the same
  // number of top-level ones is made again. Deeper levels and user data are lost.
  uint32_t count = FRoot->ChildCount;
  Clear();
  SetRootNodeCount(count);
}

void TBaseBrambleTree::SetChildCount(PBrambleNode node, uint32_t newChildCount) {
  if (FOptions->Has(TBrambleMiscOption::toReadOnly)) return;
  if (!node) node = FRoot;
  // A count of 0 removes all children and, through DeleteChildren, the nsHasChildren flag as well.
  if (newChildCount == 0) { DeleteChildren(node); return; }
  if (newChildCount == node->ChildCount) return;
  StopCacheValidation();
  if (newChildCount > node->ChildCount) {
    uint32_t count = newChildCount - node->ChildCount;
    uint32_t index = 0;
    // Numbering goes on behind the last child, so Index rises along the sibling chain.
    if (node->LastChild) index = node->LastChild->Index + 1;
    else node->Include(NS::nsHasChildren);
    node->Exclude(NS::nsAllChildrenHidden);
    node->Exclude(NS::nsHeightMeasured);
    int64_t sum = 0;
    ++FUpdateCount;  // the new nodes repaint and validate once, below
    ReserveNodes(count);
    // The children are linked by hand and not by LinkNode, which would update the totals of all
    // ancestors for each one. Here the heights are summed and passed up once.
    for (uint32_t i = 0; i < count; ++i) {
      PBrambleNode child = AllocateNode();
      child->Index = index++;
      child->PrevSibling = node->LastChild;
      if (node->LastChild) node->LastChild->NextSibling = child;
      child->Parent = node;
      node->LastChild = child;
      if (!node->FirstChild) node->FirstChild = child;
      if (FOptions->Has(TBrambleMiscOption::toVariableNodeHeight)) {
        int32_t h = child->NodeHeight;
        // The handler may change the height. NodeHeight has 16 bits, so the answer is clamped to 0
        // through 65,535 before it is stored.
        DoMeasureItem(child, h);
        child->NodeHeight = uint16_t(std::clamp(h, 0, 0xFFFF));
        child->TotalHeight = child->NodeHeight;
      }
      sum += child->TotalHeight;
    }
    --FUpdateCount;
    // The children of a collapsed node add no height and no rows. For an expanded node, three new
    // children of height 25 add 75. The count of nodes below it is raised in either case.
    if (node->Has(NS::nsExpanded)) {
      ChangeTotalHeight(node, sum, true);
      if (IsFullyVisible(node)) FVisibleCount += count;
    }
    ChangeTotalCount(node, count, true);
    node->ChildCount = newChildCount;
    // Within an update the sorting is left to EndUpdate, which sorts the whole tree once.
    if (FUpdateCount == 0 && FOptions->Has(TBrambleAutoOption::toAutoSort) && FHeader->SortColumn() > InvalidColumn)
      Sort(node, FHeader->SortColumn(), FHeader->SortDirection(), true);
    InvalidateCache();
  } else {
    // The raised counter keeps each DeleteNode from validating and repainting; that happens once
    // below.
    ++FUpdateCount;
    while (node->ChildCount > newChildCount && node->LastChild) DeleteNode(node->LastChild);
    --FUpdateCount;
  }
  if (FUpdateCount == 0) {
    ValidateCache();
    UpdateScrollBars(true);
    InvalidateTree();
  }
  // The root is an internal node, so listeners are given null for it.
  StructureChange(node == FRoot ? nullptr : node, TChangeReason::crChildAdded);
}

void TBaseBrambleTree::ChangeTotalCount(PBrambleNode node, int64_t value, bool relative) {
  // An absolute value is turned into a difference first. Setting a node with TotalCount 5 to 1
  // takes 4 off the node and off each ancestor up to the root, whether they are expanded or not.
  if (!relative) value -= node->TotalCount;
  if (value == 0) return;
  for (PBrambleNode run = node;; run = run->Parent) {
    run->TotalCount = uint32_t(int64_t(run->TotalCount) + value);
    if (run == FRoot) break;
  }
}

void TBaseBrambleTree::ChangeTotalHeight(PBrambleNode node, int64_t value, bool relative) {
  if (!relative) value -= node->TotalHeight;
  if (value != 0) {
    PBrambleNode run = node;
    for (;;) {
      run->TotalHeight = uint32_t(int64_t(run->TotalHeight) + value);
      // TotalHeight covers a node's own row and the rows of its visible children while it is
      // expanded. So the change stops behind a hidden node or below a collapsed parent, whose
      // total never contained it.
      if (!run->Has(NS::nsVisible) || run == FRoot || !run->Parent || !run->Parent->Has(NS::nsExpanded)) break;
      run = run->Parent;
    }
  }
  UpdateVerticalRange();
}

uint32_t TBaseBrambleTree::NodeHeight(PBrambleNode node) {
  if (!node || node == FRoot) return 0;
  // A node that is being deleted is not measured any more, so its handler is not called; the last
  // known height serves.
  if (FOptions->Has(TBrambleMiscOption::toVariableNodeHeight) && !node->Has(NS::nsDeleting)) {
    if (!node->Has(NS::nsInitialized)) InitNode(node);
    MeasureItemHeight(node);
  }
  return node->NodeHeight;
}

void TBaseBrambleTree::MeasureItemHeight(PBrambleNode node) {
  if (node->Has(NS::nsHeightMeasured)) return;
  // Set before the handler runs, so a handler that asks for this node's height gets the present
  // value and does not start the measuring again.
  node->Include(NS::nsHeightMeasured);
  int32_t h = node->NodeHeight;
  DoMeasureItem(node, h);
  SetNodeHeight(node, uint32_t(std::clamp(h, 0, 0xFFFF)));
}

void TBaseBrambleTree::SetNodeHeight(PBrambleNode node, uint32_t value) {
  if (!node || node == FRoot || node->NodeHeight == value || FOptions->Has(TBrambleMiscOption::toReadOnly)) return;
  StopCacheValidation();
  // The difference is taken before the old height is overwritten, as the ancestors' totals are
  // changed by it.
  int64_t diff = int64_t(value) - node->NodeHeight;
  node->NodeHeight = uint16_t(std::min<uint32_t>(value, 0xFFFF));
  // The height of a filtered node is in no total, so only the stored value changes.
  if (IsEffectivelyFiltered(node)) return;
  ChangeTotalHeight(node, diff, true);
  InvalidateCache();
  // Heights may be measured in the middle of validating, painting or sizing. The totals are right
  // after that, but no new validation or repaint is started from inside those steps.
  if (!InState(TS::tsValidating) && IsFullyVisible(node) && FUpdateCount == 0 && !InState(TS::tsPainting) &&
      !InState(TS::tsSizing)) {
    ValidateCache();
    InvalidateBelow(node);
    UpdateScrollBars(true);
  }
}

bool TBaseBrambleTree::IsVisible(PBrambleNode node) {
  if (!node) node = FRoot;
  if (!node->Has(NS::nsInitialized)) InitNode(node);
  return node->Has(NS::nsVisible);
}

void TBaseBrambleTree::SetVisible(PBrambleNode node, bool value) {
  if (!node || node == FRoot || node->Has(NS::nsVisible) == value) return;
  StopCacheValidation();
  bool noted = false;
  PBrambleNode parent = node->Parent;
  if (value) {
    // When showing, the flag is set before the rows are counted, since IsEffectivelyVisible reads
    // it. When hiding, the count comes first and the flag goes last, for the same reason.
    node->Include(NS::nsVisible);
    if (parent->Has(NS::nsExpanded)) ChangeTotalHeight(parent, node->TotalHeight, true);
    if (IsVisiblePath(node)) {
      FVisibleCount += CountVisibleChildren(node) + (IsEffectivelyVisible(node) ? 1 : 0);
      noted = true;
    }
    if (!IsEffectivelyFiltered(node)) parent->Exclude(NS::nsAllChildrenHidden);
  } else {
    // The change starts at the parent. The node keeps its own TotalHeight, and that same amount is
    // added back when it is shown again.
    if (parent->Has(NS::nsExpanded)) ChangeTotalHeight(parent, -int64_t(node->TotalHeight), true);
    if (IsVisiblePath(node)) {
      FVisibleCount -= CountVisibleChildren(node) + (IsEffectivelyVisible(node) ? 1 : 0);
      noted = true;
    }
    node->Exclude(NS::nsVisible);
    // Hiding a node can leave its parent without a visible child, which takes a look at all the
    // siblings. Within an update this is noted, and EndUpdate does it once for the whole tree.
    if (FUpdateCount == 0) UpdateHiddenChildrenFlag(parent);
    else DoStateChange(S(TS::tsUpdateHiddenChildrenNeeded));
  }
  InvalidateCache();
  // With a collapsed or hidden ancestor no row has changed, so nothing is validated or painted.
  if (noted && FUpdateCount == 0) {
    ValidateCache();
    UpdateScrollBars(true);
    InvalidateTree();
  }
}

bool TBaseBrambleTree::IsVisiblePath(PBrambleNode node) const {
  if (!node || node == FRoot) return true;
  // Only the ancestors are tested. Whether the node itself is hidden is left to the caller;
  // IsFullyVisible adds that test.
  for (PBrambleNode run = node->Parent; run != FRoot; run = run->Parent)
    if (!run->Has(NS::nsExpanded) || !run->Has(NS::nsVisible)) return false;
  return true;
}

bool TBaseBrambleTree::IsFullyVisible(PBrambleNode node) const {
  if (!node) return false;
  if (node != FRoot && node->Has(NS::nsVisible)) return IsVisiblePath(node);
  return node->Has(NS::nsVisible);
}

bool TBaseBrambleTree::IsEffectivelyFiltered(PBrambleNode node) const {
  return node && node->Has(NS::nsFiltered) && !FOptions->Has(TBramblePaintOption::toShowFilteredNodes);
}

bool TBaseBrambleTree::IsEffectivelyVisible(PBrambleNode node) const {
  return node && node->Has(NS::nsVisible) && !IsEffectivelyFiltered(node);
}

uint32_t TBaseBrambleTree::CountVisibleChildren(PBrambleNode node) const {
  if (!node->Has(NS::nsExpanded)) return 0;
  // Counts the rows of the whole open subtree, not just the direct children. A filtered child adds
  // no row of its own but its children still count: with two visible children below it, an
  // expanded filtered node adds 2.
  uint32_t result = 0;
  for (PBrambleNode c = node->FirstChild; c; c = c->NextSibling)
    if (c->Has(NS::nsVisible)) result += CountVisibleChildren(c) + (IsEffectivelyVisible(c) ? 1 : 0);
  return result;
}

void TBaseBrambleTree::UpdateHiddenChildrenFlag(PBrambleNode node) {
  if (!node) return;
  if (node->ChildCount > 0) {
    bool any = false;
    for (PBrambleNode c = node->FirstChild; c && !any; c = c->NextSibling) any = IsEffectivelyVisible(c);
    if (any) node->Exclude(NS::nsAllChildrenHidden);
    else node->Include(NS::nsAllChildrenHidden);
  } else if (node->Has(NS::nsHasChildren)) {
    // The children are promised but not made yet, so it cannot be said that all of them are
    // hidden.
    node->Exclude(NS::nsAllChildrenHidden);
  } else {
    node->Include(NS::nsAllChildrenHidden);
  }
}

void TBaseBrambleTree::UpdateHiddenChildrenFlags() {
  for (PBrambleNode run = GetFirstNoInit(); run; run = GetNextNoInit(run)) UpdateHiddenChildrenFlag(run);
}

// ---------------------------------------------------------------------------------------------
// Node operations

PBrambleNode TBaseBrambleTree::AddChild(PBrambleNode parent, void* userData) {
  if (FOptions->Has(TBrambleMiscOption::toReadOnly)) return nullptr;
  if (!parent) parent = FRoot;
  if (!parent->Has(NS::nsInitialized)) InitNode(parent);
  // The counter is raised directly and not by BeginUpdate: no update events are raised, and
  // SetChildCount leaves validation, sorting and painting to the end of this method.
  ++FUpdateCount;
  try {
    SetChildCount(parent, parent->ChildCount + 1);
    parent->Exclude(NS::nsAllChildrenHidden);
  } catch (...) {
    // Without this an exception from a handler would leave the tree in update mode for good.
    --FUpdateCount;
    throw;
  }
  --FUpdateCount;
  PBrambleNode result = parent->LastChild;
  if (userData) {
    // The user data must have room for one pointer of 8 bytes, as the address itself is stored
    // there and not what it points to.
    if (FNodeDataSize < 8)
      throw EBrambleTreeError("Cannot set initial user data because there is not enough user data space allocated.");
    *static_cast<void**>(GetNodeData(result)) = userData;
    result->Include(NS::nsOnFreeNodeCallRequired);
  }
  InvalidateCache();
  if (FUpdateCount == 0) {
    ValidateCache();
    // SetChildCount could only note the structure change while the counter was raised. It is
    // reported now that the node is complete.
    if (InState(TS::tsStructureChangePending))
      StructureChange(parent == FRoot ? nullptr : parent, TChangeReason::crChildAdded);
    if (FOptions->Has(TBrambleAutoOption::toAutoSort) && FHeader->SortColumn() > InvalidColumn)
      Sort(parent, FHeader->SortColumn(), FHeader->SortDirection(), true);
    InvalidateBelow(parent);
    if (HandleAllocated()) UpdateVerticalScrollBar(true);
  }
  return result;
}

void TBaseBrambleTree::InitNode(PBrambleNode node) {
  if (!node || node == FRoot) return;
  TBrambleNodeInitStates initStates = 0;
  // The handler is told that the node was initialised before, so it can tell a refresh from the
  // first call.
  if (node->Has(NS::nsInitialized)) initStates |= uint8_t(Bit(TBrambleNodeInitState::ivsReInit));
  // Set before the handler runs: calls it makes for this node then find it initialised and do not
  // start over.
  node->Include(NS::nsInitialized);
  DoInitNode(node->Parent == FRoot ? nullptr : node->Parent, node, initStates);
  auto has = [&](TBrambleNodeInitState s) { return (initStates & Bit(s)) != 0; };
  // The handler's answers only switch these flags on. A node disabled or multiline from before
  // stays so when a later call leaves the answer out.
  if (has(TBrambleNodeInitState::ivsDisabled)) node->Include(NS::nsDisabled);
  if (has(TBrambleNodeInitState::ivsHasChildren)) node->Include(NS::nsHasChildren);
  if (has(TBrambleNodeInitState::ivsSelected)) {
    PBrambleNode one = node;
    AddToSelectionCore(&one, 1, false);
  }
  if (has(TBrambleNodeInitState::ivsMultiline)) node->Include(NS::nsMultiline);
  // A node filtered before keeps out of the totals once; filtering it again changes nothing.
  if (has(TBrambleNodeInitState::ivsFiltered) && !node->Has(NS::nsFiltered)) {
    StopCacheValidation();
    node->Include(NS::nsFiltered);
    if (!FOptions->Has(TBramblePaintOption::toShowFilteredNodes)) {
      // Only the node's own row leaves the totals; the rows of its children stay in them.
      ChangeTotalHeight(node, -int64_t(node->NodeHeight), true);
      if (IsFullyVisible(node)) --FVisibleCount;
      InvalidateCache();
      UpdateScrollBars(true);
    }
  }
  // An answer of expanded for a collapsed node goes through ToggleNode, so OnExpanding can still
  // refuse and the children are made there. A node already open is not closed when the answer is
  // missing; it is just asked for its children.
  if (node->Has(NS::nsExpanded) != has(TBrambleNodeInitState::ivsExpanded)) {
    if (has(TBrambleNodeInitState::ivsExpanded)) ToggleNode(node);
    else if (node->Has(NS::nsHasChildren)) InitChildren(node);
  }
}

void TBaseBrambleTree::InitChildren(PBrambleNode node) {
  if (!node || node == FRoot || !node->Has(NS::nsHasChildren)) return;
  // The handler starts from the present count, so on a second call it may leave the number as it
  // is. Without a handler nothing changes and the promise of children stands.
  uint32_t count = node->ChildCount;
  if (DoInitChildren(node, count)) {
    SetChildCount(node, count);
    // The flag goes when the handler has no children to offer, so the walks do not ask again at
    // each visit.
    if (count == 0) node->Exclude(NS::nsHasChildren);
  }
}

void TBaseBrambleTree::ReinitNode(PBrambleNode node, bool recursive) {
  if (!node || node == FRoot) return;
  node->Exclude(NS::nsChecking);
  node->Exclude(NS::nsDeleting);
  // With the flag off, a variable height is asked for again at the next use.
  node->Exclude(NS::nsHeightMeasured);
  InitNode(node);
  if (recursive) ReinitChildren(node, true);
}

void TBaseBrambleTree::ReinitChildren(PBrambleNode node, bool recursive) {
  if (!node) node = FRoot;
  InitChildren(node);
  for (PBrambleNode c = node->FirstChild; c;) {
    // Fetched before the call, because the init handler may delete the child it is given.
    PBrambleNode next = c->NextSibling;
    ReinitNode(c, recursive);
    c = next;
  }
}

void TBaseBrambleTree::ResetNode(PBrambleNode node) {
  if (!node || node == FRoot) { Clear(); return; }
  // The handler is called while the children still exist. Afterwards the node keeps its place in
  // the tree, without children or state, and is initialised anew when next visited.
  DoReset(node);
  DeleteChildren(node, false);
  for (NS s : {NS::nsInitialized, NS::nsChecking, NS::nsDeleting, NS::nsExpanded, NS::nsHasChildren, NS::nsHeightMeasured})
    node->Exclude(s);
  InvalidateNode(node);
}

void TBaseBrambleTree::DeleteNode(PBrambleNode node, bool reindex) {
  if (!node || node == FRoot || FOptions->Has(TBrambleMiscOption::toReadOnly)) return;
  PBrambleNode parent = node->Parent;
  // DeleteChildren marks a parent it is emptying with nsClearing. The notice, the stop of the
  // validation and the refresh are then left to it, once for all children.
  bool parentClearing = parent->Has(NS::nsClearing);
  if (!parentClearing) StructureChange(parent == FRoot ? nullptr : parent, TChangeReason::crChildDeleted);
  // Updating the scroll bars may move the view. A full repaint follows only if these offsets have
  // changed by then.
  int32_t oldX = FOffsetX, oldY = FOffsetY;
  if (!node->Has(NS::nsSelected)) {
    InvalidateBelow(parent);
  } else if (FUpdateCount > 0) {
    RemoveFromSelection(node);
  } else {
    bool wasSynch = InState(TS::tsSynchMode);
    // In this mode Change delivers at once and not by timer, so a change raised by the deselection
    // is told while the node still exists.
    DoStateChange(S(TS::tsSynchMode));
    RemoveFromSelection(node);
    // A synchronous mode that was on before the call stays on.
    if (!wasSynch) DoStateChange(0, S(TS::tsSynchMode));
    InvalidateBelow(parent);
  }
  if (InState(TS::tsHint)) DoStateChange(0, S(TS::tsHint));
  if (!parentClearing) StopCacheValidation();
  // The subtree goes first, then the links, then the memory. UnlinkNode takes the node's totals
  // off its ancestors, and by then they cover this one row only.
  DeleteChildren(node, false);
  UnlinkNode(node, false, reindex);
  DoFreeNode(node);
  if (!parentClearing) {
    // The node is gone by now, which is why its parent was fetched at the start.
    UpdateHiddenChildrenFlag(parent);
    InvalidateCache();
    if (FUpdateCount == 0) {
      ValidateCache();
      UpdateScrollBars(true);
      if (oldX != FOffsetX || oldY != FOffsetY) InvalidateTree();
    }
  }
}

void TBaseBrambleTree::DeleteChildren(PBrambleNode node, bool resetHasChildren) {
  if (!node || node->ChildCount == 0 || FOptions->Has(TBrambleMiscOption::toReadOnly)) {
    if (node && resetHasChildren) node->Exclude(NS::nsHasChildren);
    return;
  }
  // Keeps the single deletions from validating and painting; one refresh follows when the counter
  // is back at 0.
  ++FUpdateCount;
  StopCacheValidation();
  int32_t oldX = FOffsetX, oldY = FOffsetY;
  // Worked out before the loop, while the node still has its nsExpanded flag.
  bool parentVisible = node == FRoot || (IsFullyVisible(node) && node->Has(NS::nsExpanded));
  node->Include(NS::nsClearing);
  for (PBrambleNode child = node->LastChild; child;) {
    PBrambleNode prev = child->PrevSibling;
    // UnlinkNode returns early for a child marked nsDeleting and leaves the row count alone, so it
    // is lowered here. Deeper levels do the same through their own call of this method.
    if (parentVisible && IsEffectivelyVisible(child)) --FVisibleCount;
    child->Include(NS::nsDeleting);
    // Going from the last child to the first and cutting the link each time, a walk from
    // FirstChild during the deletion does not run into a freed node.
    if (prev) prev->NextSibling = nullptr;
    DeleteNode(child, true);
    child = prev;
  }
  node->Exclude(NS::nsClearing);
  if (resetHasChildren) node->Exclude(NS::nsHasChildren);
  if (node != FRoot) node->Exclude(NS::nsExpanded);
  node->ChildCount = 0;
  // A filtered node has no row, so nothing of it remains in the totals.
  uint32_t ownHeight = IsEffectivelyFiltered(node) ? 0 : node->NodeHeight;
  if (node == FRoot) {
    node->TotalHeight = node->NodeHeight;
    node->TotalCount = 1;
    UpdateVerticalRange();
  } else if (node->Has(NS::nsDeleting)) {
    // The node is itself a child of a parent being emptied. Only its own totals are set, because
    // that parent resets its own in one go.
    node->TotalHeight = ownHeight;
    node->TotalCount = 1;
  } else {
    // The absolute values make the two methods work out the difference and take it off the
    // ancestors. A node 25 high with a total of 100 passes up a loss of 75.
    ChangeTotalHeight(node, ownHeight, false);
    ChangeTotalCount(node, 1, false);
  }
  node->FirstChild = node->LastChild = nullptr;
  --FUpdateCount;
  InvalidateCache();
  if (FUpdateCount == 0) {
    ValidateCache();
    UpdateScrollBars(true);
    if (oldX != FOffsetX || oldY != FOffsetY) InvalidateTree();
    else InvalidateBelow(node);
  }
  StructureChange(node, TChangeReason::crChildDeleted);
}

void TBaseBrambleTree::DoFreeNode(PBrambleNode node) {
  // Each member that remembers a node is cleared when that node goes. A new member of this kind
  // needs its line here, or it will point into freed or reused memory.
  if (node == FLastChangedNode) FLastChangedNode = nullptr;
  if (node == FLastStructureChangeNode) FLastStructureChangeNode = nullptr;
  if (node == FFocusedNode) FFocusedNode = nullptr;
  if (node == FFallbackFocusNode) FFallbackFocusNode = nullptr;
  if (node == FRangeAnchor) FRangeAnchor = nullptr;
  if (node == FLastSearchNode) FLastSearchNode = nullptr;
  if (node == FCurrentHotNode) FCurrentHotNode = nullptr;
  if (node == FDropTargetNode) FDropTargetNode = nullptr;
  // Decided before the node leaves the selection, as both conditions on the selection would fail
  // afterwards.
  bool keepSelection = FOptions->Has(TBrambleSelectionOption::toAlwaysSelectNode) && FUpdateCount == 0 &&
                       !FDestroying && node->Has(NS::nsSelected) && GetFirstSelected() == node;
  if (node->Has(NS::nsSelected)) RemoveFromSelection(node);
  if (keepSelection) {
    // A selection survives the deletion of its first node.
    if (!FFallbackFocusNode) UpdateFallbackFocus(node);
    if (FFallbackFocusNode == node) FFallbackFocusNode = nullptr;
    if (FFallbackFocusNode) SetSelected(FFallbackFocusNode, true);
  }
  // A node that was neither initialised nor asked for its data has nothing of the owner's in it,
  // so no event is raised.
  if (node->Has(NS::nsOnFreeNodeCallRequired) || node->Has(NS::nsInitialized))
    if (OnFreeNode) OnFreeNode(this, node);
  FreeNodeMemory(node);
  // Within an update this is left to EndUpdate, so a series of deletions selects one new node at
  // the end.
  if (FUpdateCount == 0 && !FDestroying) EnsureNodeSelected(false);
}

void TBaseBrambleTree::DeleteSelectedNodes() {
  // Resolved, the list holds no node that lies below another one in it, so no entry is freed by
  // the deletion of an earlier one.
  std::vector<PBrambleNode> nodes = GetSortedSelection(true);
  if (nodes.empty() || FOptions->Has(TBrambleMiscOption::toReadOnly)) return;
  BeginUpdate();
  try {
    // Going backwards, siblings are renumbered only once per run with the same parent. With
    // children 1, 3 and 5 selected, 5 and 3 are deleted without renumbering, and deleting 1 then
    // renumbers all that remain behind it.
    for (size_t i = nodes.size() - 1; i >= 1; --i) DeleteNode(nodes[i], nodes[i]->Parent != nodes[i - 1]->Parent);
    DeleteNode(nodes[0], true);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TBaseBrambleTree::Clear() {
  if (FOptions->Has(TBrambleMiscOption::toReadOnly) && !FDestroying) return;
  BeginUpdate();
  try {
    StopCacheValidation();
    // Emptied before the nodes go, so they are not taken out of the selection one at a time.
    ClearSelection();
    FFocusedNode = nullptr;
    FRangeAnchor = nullptr;
    FLastChangedNode = nullptr;
    DeleteChildren(FRoot, true);
    FOffsetX = FOffsetY = 0;
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TBaseBrambleTree::MoveTo(PBrambleNode source, PBrambleNode target, TBrambleNodeAttachMode mode, bool childrenOnly) {
  using AM = TBrambleNodeAttachMode;
  if (mode == AM::amNoWhere || !source || source == FRoot || FOptions->Has(TBrambleMiscOption::toReadOnly)) return;
  // A node cannot be moved next to itself, but its children can be moved out to stand beside it.
  if (source == target && !((mode == AM::amInsertBefore || mode == AM::amInsertAfter) && childrenOnly)) return;
  if (!target) {
    target = FRoot;
    mode = AM::amAddChildFirst;
  } else {
    if (TreeFromNode(target) != this) throw EBrambleTreeError("Cross-tree moves are not supported");
    if (target == FRoot) {
      // The root has no siblings, so a place before or after it becomes the first or last child.
      if (mode == AM::amInsertBefore) mode = AM::amAddChildFirst;
      else if (mode == AM::amInsertAfter) mode = AM::amAddChildLast;
    }
  }
  if (target != FRoot) {
    // The target is made ready before anything is linked, so that promised children exist and a
    // node added below it finds its place among them.
    if (!target->Has(NS::nsInitialized)) InitNode(target);
    else if (target->Has(NS::nsHasChildren) && target->ChildCount == 0) InitChildren(target);
  }
  bool allowed = DoNodeMoving(source, target == FRoot ? nullptr : target);
  if (allowed) {
    // Linking a node below itself would cut the branch off from the root and close it into a ring.
    if (source != target && HasAsParent(target, source))
      throw EBrambleTreeError("Target node cannot be a child node of the node to be moved.");
    StopCacheValidation();
    if (!childrenOnly && (mode == AM::amInsertBefore || mode == AM::amInsertAfter) && target != FRoot &&
        target->Parent == source->Parent) {
      // Among its siblings: only the nodes between its old place and its new one change their
      // Index, not every sibling after either place.
      const uint32_t oldIndex = source->Index;
      PBrambleNode oldNext = source->NextSibling;
      UnlinkNode(source, true, false);
      LinkNode(source, target, mode, false);
      // Both steps ran without renumbering. The source now carries the Index of the target, which
      // is compared with its old one to find the direction of the move.
      if (source->NextSibling == oldNext) {
        source->Index = oldIndex;  // the same place
      } else if (oldNext == nullptr || source->Index < oldIndex ||
                 (source->Index == oldIndex && mode == AM::amInsertBefore)) {
        // Moved up: from its new place to the node before its old one, one place on.
        uint32_t index = source->PrevSibling ? source->PrevSibling->Index + 1 : 0;
        // With A, B, C, D numbered 0 to 3 and D moved before B, the count starts at 1 behind A: D
        // becomes 1, B 2 and C 3.
        for (PBrambleNode run = source; run && run != oldNext; run = run->NextSibling) run->Index = index++;
      } else {
        // Moved down: from the node after its old place to its new one, one place back.
        uint32_t index = oldIndex;
        // With A moved behind C in the same row, the count starts at A's old 0 with B: B becomes
        // 0, C 1 and A 2, and the loop ends there.
        for (PBrambleNode run = oldNext; run; run = run->NextSibling) {
          run->Index = index++;
          if (run == source) break;
        }
      }
      DoNodeMoved(source);
    } else if (!childrenOnly) {
      // Two different parents are involved, so the siblings behind the old and the new place are
      // all renumbered.
      UnlinkNode(source, true, true);
      LinkNode(source, target, mode);
      DoNodeMoved(source);
    } else if (mode == AM::amAddChildFirst) {
      // Each child is put in front of those already moved, so they are taken from last to first.
      // X, Y, Z arrive as Z, then Y Z, then X Y Z.
      for (PBrambleNode run = source->LastChild; run;) {
        PBrambleNode prev = run->PrevSibling;
        UnlinkNode(run, true, false);
        LinkNode(run, target, mode);
        DoNodeMoved(run);
        run = prev;
      }
    } else {
      // Inserting after a node keeps the order by following the last moved child.
      PBrambleNode dest = target;
      for (PBrambleNode run = source->FirstChild; run;) {
        PBrambleNode next = run->NextSibling;
        // The indexes of the siblings left behind are not corrected, since each of them is moved
        // in turn and gets a new one.
        UnlinkNode(run, true, false);
        LinkNode(run, dest, mode);
        if (mode == AM::amInsertAfter) dest = run;
        DoNodeMoved(run);
        run = next;
      }
    }
  }
  InvalidateCache();
  if (allowed && FUpdateCount == 0) {
    ValidateCache();
    UpdateScrollBars(true);
    InvalidateTree();
  }
  StructureChange(childrenOnly ? nullptr : source, TChangeReason::crNodeMoved);
}

void TBaseBrambleTree::LinkNode(PBrambleNode node, PBrambleNode destination, TBrambleNodeAttachMode mode,
                                bool reindex) {
  using AM = TBrambleNodeAttachMode;
  if (mode == AM::amNoWhere) return;
  PBrambleNode parent = nullptr;
  switch (mode) {
    case AM::amInsertBefore: {
      parent = destination->Parent;
      node->Parent = parent;
      // The node takes over the target's Index; the target and all behind it move on by one.
      node->Index = destination->Index;
      node->PrevSibling = destination->PrevSibling;
      node->NextSibling = destination;
      destination->PrevSibling = node;
      if (node->PrevSibling) node->PrevSibling->NextSibling = node;
      else parent->FirstChild = node;
      if (reindex)
        for (PBrambleNode run = destination; run; run = run->NextSibling) ++run->Index;
      break;
    }
    case AM::amInsertAfter: {
      parent = destination->Parent;
      node->Parent = parent;
      // The node starts with the target's own Index and the loop begins at the node. Behind a
      // target with Index 2 the node goes from 2 to 3 and the old number 3 becomes 4.
      node->Index = destination->Index;
      node->NextSibling = destination->NextSibling;
      node->PrevSibling = destination;
      destination->NextSibling = node;
      if (node->NextSibling) node->NextSibling->PrevSibling = node;
      else parent->LastChild = node;
      if (reindex)
        for (PBrambleNode run = node; run; run = run->NextSibling) ++run->Index;
      break;
    }
    case AM::amAddChildFirst: {
      parent = destination;
      node->Parent = parent;
      node->Index = 0;
      node->PrevSibling = nullptr;
      node->NextSibling = parent->FirstChild;
      if (parent->FirstChild) parent->FirstChild->PrevSibling = node;
      else parent->LastChild = node;
      parent->FirstChild = node;
      // This case renumbers whatever the reindex argument says, as each sibling moves up by one.
      for (PBrambleNode run = node->NextSibling; run; run = run->NextSibling) ++run->Index;
      break;
    }
    default: {
      parent = destination;
      node->Parent = parent;
      node->Index = parent->LastChild ? parent->LastChild->Index + 1 : 0;
      node->NextSibling = nullptr;
      node->PrevSibling = parent->LastChild;
      if (parent->LastChild) parent->LastChild->NextSibling = node;
      else parent->FirstChild = node;
      parent->LastChild = node;
      break;
    }
  }
  ++parent->ChildCount;
  parent->Include(NS::nsHasChildren);
  ChangeTotalCount(parent, node->TotalCount, true);
  // The height goes up only from an expanded parent and for a visible node. The node count above
  // is raised regardless, since it covers hidden nodes as well.
  if (parent->Has(NS::nsExpanded) && node->Has(NS::nsVisible)) {
    ChangeTotalHeight(parent, node->TotalHeight, true);
    // Only rows below a fully visible parent are on the visible list.
    if (IsFullyVisible(parent))
      FVisibleCount += CountVisibleChildren(node) + (IsEffectivelyVisible(node) ? 1 : 0);
  }
  // Marks left from the node's old place must not follow it: UnlinkNode, for one, would do nothing
  // for a node still marked nsDeleting.
  node->Exclude(NS::nsChecking);
  node->Exclude(NS::nsDeleting);
  node->Exclude(NS::nsClearing);
  if (parent != FRoot) {
    // One visible child is enough to clear the flag. A hidden one sets it only when it is the sole
    // child, as otherwise the siblings decide.
    if (IsEffectivelyVisible(node)) parent->Exclude(NS::nsAllChildrenHidden);
    else if (!node->Has(NS::nsVisible) && parent->ChildCount == 1) parent->Include(NS::nsAllChildrenHidden);
  }
}

void TBaseBrambleTree::UnlinkNode(PBrambleNode node, bool keepFocus, bool reindex) {
  // A move keeps the focus on the node, while a deletion gives it up.
  if (node == FFocusedNode && !keepFocus) FFocusedNode = nullptr;
  PBrambleNode parent = node->Parent;
  if (parent != FRoot && !parent->Has(NS::nsClearing)) {
    if (FUpdateCount > 0) DoStateChange(S(TS::tsUpdateHiddenChildrenNeeded));
  }
  // DeleteChildren is emptying the parent and sets its links, count and totals as a whole, so
  // nothing is done for the single child.
  if (node->Has(NS::nsDeleting)) return;
  node->Exclude(NS::nsChecking);
  bool parentWasExpanded = parent->Has(NS::nsExpanded);
  bool wasFullyVisible = IsFullyVisible(node);
  // Taken before anything changes: the parent may lose nsExpanded below, and IsFullyVisible would
  // then answer for a different state.
  uint32_t visibleRemoved = wasFullyVisible ? CountVisibleChildren(node) + (IsEffectivelyVisible(node) ? 1 : 0) : 0;
  --parent->ChildCount;
  if (parent->ChildCount == 0) {
    parent->Exclude(NS::nsAllChildrenHidden);
    parent->Exclude(NS::nsHasChildren);
    // The root stays expanded even when empty, as the heights and walks expect.
    if (parent != FRoot) parent->Exclude(NS::nsExpanded);
  }
  ChangeTotalCount(parent, -int64_t(node->TotalCount), true);
  if (parentWasExpanded && node->Has(NS::nsVisible)) ChangeTotalHeight(parent, -int64_t(node->TotalHeight), true);
  FVisibleCount -= visibleRemoved;
  if (node->PrevSibling) node->PrevSibling->NextSibling = node->NextSibling;
  else parent->FirstChild = node->NextSibling;
  if (node->NextSibling) {
    node->NextSibling->PrevSibling = node->PrevSibling;
    if (reindex) {
      // The next sibling takes over the freed number. When the node with Index 2 goes, 3 and 4
      // become 2 and 3.
      uint32_t index = node->Index;
      for (PBrambleNode run = node->NextSibling; run; run = run->NextSibling) run->Index = index++;
    }
  } else {
    parent->LastChild = node->PrevSibling;
  }
  // Parent is left as it was; LinkNode overwrites it when the node is being moved.
  node->PrevSibling = node->NextSibling = nullptr;
  if (parent != FRoot && !parent->Has(NS::nsClearing) && FUpdateCount == 0) UpdateHiddenChildrenFlag(parent);
}

// ---------------------------------------------------------------------------------------------
// Expanding and collapsing (totals and events; the view follows through the scroll range)

void TBaseBrambleTree::ToggleNode(PBrambleNode node) {
  // The nsToggling mark stops a handler of the events below from toggling the same node again from
  // within.
  if (!node || node == FRoot || node->Has(NS::nsToggling) || node->Has(NS::nsDeleting)) return;
  bool wasToggling = InState(TS::tsToggling);
  DoStateChange(S(TS::tsToggling));
  node->Include(NS::nsToggling);
  bool needUpdate = false;
  bool expanded = false;
  int64_t heightDelta = 0;
  bool childrenFit = false, fitsBelow = false, topRoom = false, rowVisible = false;
  bool childrenAbove = FOptions->Has(TBramblePaintOption::toChildrenAbove);
  try {
    if (node->Has(NS::nsExpanded)) {
      if (DoCollapsing(node)) {
        StopCacheValidation();
        needUpdate = true;
        // Negative when collapsing: a node 25 high with a total of 100 gives -75.
        heightDelta = int64_t(node->NodeHeight) - int64_t(node->TotalHeight);
        // The animation runs before the totals change, since it measures the row and pictures the
        // view as they are now.
        if (FUpdateCount == 0 && FOptions->Has(TBrambleAnimationOption::toAnimatedToggle) && !InState(TS::tsCollapsing))
          AnimateToggle(node, false, heightDelta, TToggleGeometry());
        uint32_t h = IsEffectivelyFiltered(node) ? 0 : node->NodeHeight;
        // The rows are counted while the node is still marked expanded; afterwards
        // CountVisibleChildren would return 0.
        if (IsFullyVisible(node)) FVisibleCount -= CountVisibleChildren(node);
        ChangeTotalHeight(node, h, false);
        node->Exclude(NS::nsExpanded);
        DoCollapsed(node);
        if (FOptions->Has(TBrambleAutoOption::toAutoFreeOnCollapse) && node->ChildCount > 0) {
          DeleteChildren(node, false);
          // The children are freed, but the promise of them is kept, so the next expansion asks
          // for them again.
          node->Include(NS::nsHasChildren);
        }
      }
    } else if (DoExpanding(node)) {
      StopCacheValidation();
      needUpdate = true;
      expanded = true;
      if (!node->Has(NS::nsInitialized)) InitNode(node);
      if (node->Has(NS::nsHasChildren) && node->ChildCount == 0) InitChildren(node);
      for (PBrambleNode c = node->FirstChild; c; c = c->NextSibling)
        if (c->Has(NS::nsVisible)) {
          if (FOptions->Has(TBrambleMiscOption::toVariableNodeHeight)) MeasureItemHeight(c);
          // The node's own TotalHeight does not contain its children yet, so their heights are
          // added up here; this sum is what the node grows by.
          heightDelta += c->TotalHeight;
        }
      if (childrenAbove || FUpdateCount == 0) {
        TRect r = GetDisplayRect(node, NoColumn, false);
        if (FHeader->Has(TBrambleHeaderOption::hoVisible)) r.Offset(0, -FHeader->Height());
        int64_t client = ClientHeight();
        childrenFit = client >= heightDelta + node->NodeHeight;
        TToggleGeometry geometry;
        if (!childrenAbove) {
          fitsBelow = childrenFit;
          // Asks whether the children fit below the row where it now stands. With a client height
          // of 400, a row ending at 100 and children 200 high, the last one ends at 300 and fits.
          geometry.BottomFits = client >= r.Bottom + heightDelta;
        } else {
          fitsBelow = childrenFit && FRangeY >= client;
          // With children above the parent, the question is whether they fit between the top of
          // the view and the row.
          topRoom = r.Top >= heightDelta;
          rowVisible = client >= r.Bottom;
        }
        geometry.ChildrenFit = childrenFit;
        geometry.FitsBelow = fitsBelow;
        geometry.TopRoom = topRoom;
        geometry.RowVisible = rowVisible;
        if (FUpdateCount == 0 && r.Top >= 0 && r.Top < client && !InState(TS::tsExpanding) &&
            !InState(TS::tsPainting) && FOptions->Has(TBrambleAnimationOption::toAnimatedToggle))
          AnimateToggle(node, true, heightDelta, geometry);
      }
      if (FOptions->Has(TBrambleAutoOption::toAutoSort))
        Sort(node, FHeader->SortColumn(), FHeader->SortDirection(), true);
      // Set before the rows are counted, because CountVisibleChildren returns 0 for a node that is
      // not expanded.
      node->Include(NS::nsExpanded);
      ChangeTotalHeight(node, heightDelta, true);
      if (IsFullyVisible(node)) FVisibleCount += CountVisibleChildren(node);
      DoExpanded(node);
    }
    if (needUpdate) {
      InvalidateCache();
      if (FUpdateCount > 0) {
        // Within an update the ranges are kept current, while the cache, the scroll bars and the
        // repaint wait for EndUpdate.
        UpdateVerticalRange();
        UpdateHorizontalRange();
      } else {
        ValidateCache();
        if (node->ChildCount > 0) {
          UpdateVerticalRange();
          UpdateHorizontalRange();
          UpdateScrollBars(true);
        }
        // FullExpand sets tsExpanding, so toggling many nodes does not scroll to each of them.
        if (!InState(TS::tsExpanding) && !InState(TS::tsPainting)) {
          bool fullRepaint = false;
          bool autoScroll = FOptions->Has(TBrambleAutoOption::toAutoScrollOnExpand);
          // A node inside a collapsed branch is not brought into view: moving the view to it
          // would open its ancestors as a side effect.
          bool shown = IsFullyVisible(node);
          if (!expanded || (!autoScroll && !childrenAbove) || !shown) {
            // The rows above the node have gone, so the offset follows to keep its row in place on
            // the screen: a change of -75 takes an offset of -200 to -125.
            if (childrenAbove && shown) SetOffsetY(FOffsetY - int32_t(heightDelta));
            fullRepaint = true;
          } else if (childrenAbove) {
            if ((fitsBelow && topRoom && rowVisible) || !autoScroll) {
              // When expanding upwards the offset goes the other way: 75 more above takes -200 to
              // -275, and the node's row stays where it is.
              SetOffsetY(FOffsetY - int32_t(heightDelta));
            } else if (childrenFit && rowVisible) {
              // The whole branch fits but there is not enough room above the row, so its first row
              // is brought to the top.
              if (PBrambleNode first = GetFirstVisible(node, true)) SetTopNode(first);
            } else {
              SetBottomNode(node);
            }
            fullRepaint = true;
          } else if (fitsBelow) {
            // The children fit into the view, so bringing the last one into view shows them all,
            // with no more scrolling than that needs.
            PBrambleNode last = GetLastVisible(node, true);
            if (last && last != node) fullRepaint = ScrollIntoView(last, false, false);
          } else {
            // More children than the view can hold: the node goes to the top, which shows as many
            // of them as possible.
            SetTopNode(node);
            fullRepaint = true;
          }
          if (node->ChildCount == 0) InvalidateNode(node);
          else if (fullRepaint) InvalidateTree();
          else InvalidateBelow(node);
        }
      }
    }
  } catch (...) {
    node->Exclude(NS::nsToggling);
    if (!wasToggling) DoStateChange(0, S(TS::tsToggling));
    throw;
  }
  node->Exclude(NS::nsToggling);
  if (!wasToggling) DoStateChange(0, S(TS::tsToggling));
}

void TBaseBrambleTree::AnimateToggle(PBrambleNode node, bool expanding, int64_t heightDelta,
                                     const TToggleGeometry& geometry) {
  if (!HandleAllocated() || !isVisible()) return;
  if (InState(TS::tsHint)) DoStateChange(0, S(TS::tsHint));
  // Painted at once, so that the picture grabbed below shows the present rows and not an older
  // state.
  viewport()->repaint();
  using M = TToggleAnimationMode;
  int32_t header = FHeader->Has(TBrambleHeaderOption::hoVisible) ? FHeader->Height() : 0;
  TRect r = GetDisplayRect(node, NoColumn, false);
  r.Offset(0, -header);  // client coordinates from here on
  const int64_t client = ClientHeight();
  const int32_t width = ClientWidth();
  const int32_t nodeHeight = int32_t(node->NodeHeight);
  const bool advanced = FOptions->Has(TBrambleAnimationOption::toAdvancedAnimatedToggle);
  const bool autoScroll = FOptions->Has(TBrambleAutoOption::toAutoScrollOnExpand);
  const int64_t range = FRangeY, offset = FOffsetY;
  TToggleAnimationData data;
  int64_t move1 = 0, move2 = 0;
  auto band = [&](int64_t top, int64_t bottom) {
    // Bands are cut to the client area, so rows beyond its edges give an empty band and no
    // movement.
    return TRect(0, int32_t(std::clamp<int64_t>(top, 0, client)), width, int32_t(std::clamp<int64_t>(bottom, 0, client)));
  };
  if (!FOptions->Has(TBramblePaintOption::toChildrenAbove)) {
    if (!expanding) {
      if (advanced && range + offset + heightDelta - r.Bottom < client - r.Bottom && client < range && offset != 0) {
        // The rows left would not fill the view: the node's row and the rows above it come down,
        // over the rows that were below it.
        data.Mode1 = M::tamScrollDown;
        data.R1 = band(0, client);
        // Example: with a client height of 400, a range of 1000, an offset of -600 and 100 lost,
        // 300 remain and leave a gap of 100. The view comes down by those 100, but never by more
        // than it has been scrolled.
        move1 = std::min(client - range - offset - heightDelta, -offset);
      } else {
        data.Mode1 = M::tamScrollUp;
        data.R1 = band(r.Top + nodeHeight, client);
        // The rows below rise by the height that disappears, but there is no use in moving them
        // further than the band is high.
        move1 = std::min<int64_t>(-heightDelta, client - (r.Top + nodeHeight) + 1);
      }
    } else if (advanced && autoScroll && !(geometry.ChildrenFit && geometry.BottomFits) && r.Top >= 1) {
      // The rows above go up while the rows below go down and out.
      data.Mode1 = M::tamScrollUp;
      data.R1 = band(0, r.Top + nodeHeight + 1);
      data.Mode2 = M::tamScrollDown;
      data.R2 = band(r.Top + nodeHeight + 1, client);
      // The rows above rise by what does not fit below. With a client height of 400, a row at 300
      // that is 25 high and children of 200, the second band starts at 326: the first goes up by
      // 126 and the second down by 74, together 200.
      move1 = std::min<int64_t>(r.Top + 1, heightDelta + data.R2.Top - client);
      move2 = client - data.R2.Top;
    } else {
      data.Mode1 = M::tamScrollDown;
      data.R1 = band(r.Top + nodeHeight, client);
      move1 = std::min<int64_t>(heightDelta, client - r.Top - nodeHeight);
    }
  } else {
    // The children sit above their parent.
    const int64_t children = expanding ? heightDelta : -heightDelta;
    if (!expanding) {
      if (advanced && r.Top > 0) {
        data.Mode1 = M::tamScrollDown;
        data.R1 = band(r.Bottom, client);
        move1 = std::min<int64_t>(children, client - r.Bottom);
      } else {
        data.Mode1 = M::tamScrollUp;
        data.R1 = band(0, r.Top);
        // The rows above come from the top of the client area down to the node's row, so the
        // movement is limited to that height.
        move1 = std::min<int64_t>(children, r.Top);
      }
    } else if (advanced && autoScroll && !(geometry.FitsBelow && geometry.TopRoom && geometry.RowVisible) && r.Top >= 1) {
      // Split as the view ends: the node's row goes down as far as the children need below the
      // client top (or to the client bottom when they do not fit), the rows above go up by the rest.
      int64_t down = geometry.ChildrenFit && geometry.RowVisible ? std::max<int64_t>(0, children - r.Top)
                                                                  : client - r.Bottom;
      // Example: children 120 high, a row at 80 and enough room in the view give 40 down, and the
      // rows above go up by the other 80.
      down = std::clamp<int64_t>(down, 0, client - r.Top);
      data.Mode1 = M::tamScrollUp;
      data.R1 = band(0, r.Top);
      move1 = std::min<int64_t>(r.Top, std::max<int64_t>(0, children - down));
      data.Mode2 = M::tamScrollDown;
      data.R2 = band(r.Top, client);
      move2 = down;
    } else {
      data.Mode1 = M::tamScrollUp;
      data.R1 = band(0, r.Top);
      move1 = std::min<int64_t>(children, r.Top);
    }
  }
  // A band that does not move, or has no area, takes no part.
  if (move1 <= 0 || data.R1.IsEmpty()) {
    data.Mode1 = M::tamNoScroll;
    move1 = 0;
  }
  if (move2 <= 0 || data.R2.IsEmpty()) {
    data.Mode2 = M::tamNoScroll;
    move2 = 0;
  }
  // Animate counts its steps in pixels of the first band, so that has to be the one moving
  // further. The other then follows with a factor of at most 1.
  if (move2 > move1) {
    std::swap(data.R1, data.R2);
    std::swap(data.Mode1, data.Mode2);
    std::swap(move1, move2);
  }
  if (data.Mode1 == M::tamNoScroll || data.R1.Top < 0 || data.R1.Top >= client) return;
  // For movements of 100 and 40 the factor is 0.4, and ToggleStep scales each step by it.
  data.ScaleFactor = data.Mode2 == M::tamNoScroll ? 0.0 : double(move2) / double(move1);
  // The bands were worked out without the header; the viewport and its picture include it, so they
  // are shifted back.
  data.R1.Offset(0, header);
  data.R2.Offset(0, header);
  // The 32-bit format lets MoveToggleBand copy pixels as QRgb values.
  FTogglePicture = viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
  try {
    Animate(uint32_t(move1), FAnimationDuration,
            [&](uint32_t step, uint32_t stepSize) { return ToggleStep(step, int32_t(stepSize), data); });
  } catch (...) {
    FTogglePicture = QImage();
    viewport()->update();
    throw;
  }
  FTogglePicture = QImage();
  // The window shows the last step's picture until the rows are painted again.
  viewport()->update();
}

bool TBaseBrambleTree::ToggleStep(uint32_t, int32_t stepSize, TToggleAnimationData& data) {
  using M = TToggleAnimationMode;
  if (stepSize <= 0) return true;
  QRegion changed;
  if (data.Mode1 != M::tamNoScroll) {
    MoveToggleBand(data.R1, data.Mode1, stepSize);
    changed += QRect(data.R1.Left, data.R1.Top, data.R1.Width(), data.R1.Height());
  }
  if (data.Mode2 != M::tamNoScroll) {
    double wanted = data.Mode1 == M::tamNoScroll ? double(stepSize)
                                                 : (data.ScaleFactor > 0 ? double(stepSize) * data.ScaleFactor : 0.0);
    // The fraction left over from earlier steps is added, so the second band also ends at its full
    // distance. At 0.4 per step the sums are 0.4, 0.8 and 1.2: the third step moves one pixel and
    // carries 0.2 on.
    wanted += data.Missed;
    int32_t pixels = int32_t(std::floor(wanted + 1e-9));  // sums of scaled steps come out whole
    data.Missed = wanted - double(pixels);
    if (pixels > 0) {
      MoveToggleBand(data.R2, data.Mode2, pixels);
      changed += QRect(data.R2.Left, data.R2.Top, data.R2.Width(), data.R2.Height());
    }
  }
  // Both bands are repainted together and at once, as no event loop runs between the steps.
  if (!changed.isEmpty()) viewport()->repaint(changed);
  return true;
}

void TBaseBrambleTree::MoveToggleBand(const TRect& band, TToggleAnimationMode mode, int32_t pixels) {
  if (band.IsEmpty() || pixels <= 0 || mode == TToggleAnimationMode::tamNoScroll) return;
  const bool down = mode == TToggleAnimationMode::tamScrollDown;
  QImage& picture = FTogglePicture;
  if (!picture.isNull()) {
    const double ratio = picture.devicePixelRatio();
    // Bands are in logical pixels, the picture in device pixels. At a ratio of 1.5 an edge at 10
    // lies at 15, and the limit keeps it inside the picture.
    auto device = [&](int32_t v, int32_t limit) { return std::clamp(int(std::lround(v * ratio)), 0, limit); };
    const int left = device(band.Left, picture.width()), right = device(band.Right, picture.width());
    const int top = device(band.Top, picture.height()), bottom = device(band.Bottom, picture.height());
    // A shift beyond the height of the band would address rows outside it; at the limit the whole
    // band becomes background.
    const int shift = std::min(int(std::lround(pixels * ratio)), bottom - top);
    if (right > left && bottom > top && shift > 0) {
      const size_t bytes = size_t(right - left) * sizeof(QRgb);
      auto row = [&](int y) { return reinterpret_cast<QRgb*>(picture.scanLine(y)) + left; };
      if (down) {
        // Moving down starts with the lowest row and moving up with the highest, so a row is read
        // before it is overwritten.
        for (int y = bottom - 1; y >= top + shift; --y) std::memcpy(row(y), row(y - shift), bytes);
      } else {
        for (int y = top; y < bottom - shift; ++y) std::memcpy(row(y), row(y + shift), bytes);
      }
      // The uncovered strip shows the tree's background, and the columns' own colours.
      std::vector<QRgb> background(size_t(right - left));
      TColor rgb = ColorToRGB(FColor);
      std::fill(background.begin(), background.end(), qRgb(Red(rgb), Green(rgb), Blue(rgb)));
      TBrambleTreeColumns& cols = FHeader->Columns();
      for (TColumnIndex column = cols.GetFirstVisibleColumn(); column != InvalidColumn;
           column = cols.GetNextVisibleColumn(column)) {
        TBrambleTreeColumn* col = cols[column];
        // Such a column has no colour of its own and keeps the tree's background already filled
        // in.
        if (col->Has(TBrambleColumnOption::coParentColor)) continue;
        int32_t colLeft = 0, colRight = 0;
        col->GetAbsoluteBounds(colLeft, colRight);
        // Fixed columns do not scroll sideways; the others are shifted to where the horizontal
        // offset puts them.
        if (!col->Has(TBrambleColumnOption::coFixed)) {
          colLeft -= VisibleOffsetX();
          colRight -= VisibleOffsetX();
        }
        TColor c = ColorToRGB(col->Color());
        const int from = std::max(device(colLeft, picture.width()), left);
        const int to = std::min(device(colRight, picture.width()), right);
        for (int x = from; x < to; ++x) background[size_t(x - left)] = qRgb(Red(c), Green(c), Blue(c));
      }
      // Moving down uncovers the top of the band, moving up its bottom.
      const int stripTop = down ? top : bottom - shift;
      for (int y = stripTop; y < stripTop + shift; ++y) std::memcpy(row(y), background.data(), bytes);
    }
  }
  // The widget's own pixels are moved by the same amount in logical units, in step with the
  // picture.
  viewport()->scroll(0, down ? pixels : -pixels, QRect(band.Left, band.Top, band.Width(), band.Height()));
}

void TBaseBrambleTree::Animate(uint32_t steps, uint32_t duration, const std::function<bool(uint32_t, uint32_t)>& step) {
  if (steps == 0) return;
  DoStateChange(S(TS::tsInAnimation));
  try {
    QElapsedTimer clock;  // monotonic
    clock.start();
    double msPerStep = double(duration) / double(steps);
    // Steps shorter than a millisecond are merged. With 200 ms, 100 steps take 2 ms each and move
    // one pixel; 1000 steps would take 0.2 ms each and become 200 steps of 5.
    uint32_t stepSize = msPerStep >= 1.0 ? 1 : uint32_t(std::ceil(1.0 / std::max(msPerStep, 1e-6)));
    uint32_t done = 0;
    uint32_t index = 0;
    while (done < steps && !QCoreApplication::closingDown()) {
      // The last step is shortened, so the steps add up to exactly the number asked for.
      uint32_t size = std::min(stepSize, steps - done);
      if (!step(index++, size)) break;
      done += size;
      double due = msPerStep * double(done);
      // Waits in place until the step is due. Once the whole duration is used up, the remaining
      // steps follow without a pause, so slow painting does not add waiting time on top.
      while (double(clock.elapsed()) < due && double(clock.elapsed()) < double(duration)) {
      }
    }
  } catch (...) {
    DoStateChange(0, S(TS::tsInAnimation));
    throw;
  }
  DoStateChange(0, S(TS::tsInAnimation));
}

void TBaseBrambleTree::SetTopNode(PBrambleNode node) {
  if (!node || node == FRoot) return;
  for (PBrambleNode p = node->Parent; p && p != FRoot; p = p->Parent)
    if (!p->Has(NS::nsExpanded)) ToggleNode(p);
  // Measured after the ancestors have been opened, as opening them moves the row.
  TRect r = GetDisplayRect(node, FHeader->MainColumn(), true);
  if (FHeader->Has(TBrambleHeaderOption::hoVisible)) r.Offset(0, -FHeader->Height());
  // The offset falls by the row's distance from the top. A row at 120 with an offset of 0 leads to
  // -120.
  SetOffsetY(FOffsetY - r.Top);
}

void TBaseBrambleTree::SetBottomNode(PBrambleNode node) {
  if (!node || node == FRoot) return;
  for (PBrambleNode p = node->Parent; p && p != FRoot; p = p->Parent)
    if (!p->Has(NS::nsExpanded)) ToggleNode(p);
  TRect r = GetDisplayRect(node, FHeader->MainColumn(), true);
  if (FHeader->Has(TBrambleHeaderOption::hoVisible)) r.Offset(0, -FHeader->Height());
  // Example: with a client height of 400, an offset of -100 and a row at 500 that is 25 high, the
  // new offset is -225. The row moves up by 125 to 375 and ends at the lower edge.
  ApplyOffsets(TPoint{FOffsetX, ClientHeight() + FOffsetY - r.Top - int32_t(node->NodeHeight)},
               TOffsetUpdateOptions(Bits({TOffsetUpdateOption::ouUpdateScrollBars, TOffsetUpdateOption::ouScrollClientArea})));
}

void TBaseBrambleTree::FullCollapse(PBrambleNode node) {
  // A total of 1 is the root alone, so there is nothing to collapse.
  if (FRoot->TotalCount < 2) return;
  if (node == FRoot) node = nullptr;
  // ToggleNode runs no collapse animation while this state is set.
  DoStateChange(S(TS::tsCollapsing));
  BeginUpdate();
  try {
    // The walk goes backwards in tree order, so children are collapsed before their parents; the
    // starting node itself comes last, after the loop.
    PBrambleNode run = GetLastVisibleNoInit(node, true, false);
    while (run && run != node) {
      if (run->Has(NS::nsHasChildren) && run->Has(NS::nsExpanded)) ToggleNode(run);
      run = GetPreviousNoInit(run);
    }
    if (node && node->Has(NS::nsHasChildren) && node->Has(NS::nsExpanded)) ToggleNode(node);
  } catch (...) {
    EndUpdate();
    DoStateChange(0, S(TS::tsCollapsing));
    throw;
  }
  EndUpdate();
  DoStateChange(0, S(TS::tsCollapsing));
}

void TBaseBrambleTree::SetExpanded(PBrambleNode node, bool value) {
  if (node && node != FRoot && node->Has(NS::nsExpanded) != value) ToggleNode(node);
}

void TBaseBrambleTree::FullExpand(PBrambleNode node) {
  if (FRoot->TotalCount < 2) return;
  DoStateChange(S(TS::tsExpanding));
  BeginUpdate();
  PBrambleNode stop = nullptr;
  PBrambleNode run;
  if (node) {
    // Finds the first node behind the branch: the next sibling of the node or of its nearest
    // ancestor that has one. Null means that the branch ends the tree and the walk runs to the
    // end.
    for (PBrambleNode a = node; a != FRoot && !stop; a = a->Parent) stop = a->NextSibling;
    run = node;
    if (!run->Has(NS::nsInitialized)) InitNode(run);
  } else {
    run = GetFirst();
  }
  // GetNext makes the children of each node it passes, so the whole branch is created and
  // initialised.
  for (; run && run != stop; run = GetNext(run))
    if (!run->Has(NS::nsExpanded)) ToggleNode(run);
  EndUpdate();
  DoStateChange(0, S(TS::tsExpanding));
}

// ---------------------------------------------------------------------------------------------
// Selection (the parts node operations rely on)

void TBaseBrambleTree::UpdateFallbackFocus(PBrambleNode node) {
  if (!FOptions->Has(TBrambleSelectionOption::toAlwaysSelectNode) || !node || node == FRoot) return;
  // The replacement is sought nearby: the next sibling, then the previous one, then the parent,
  // and only for a lone top-level node its first child.
  if (node->NextSibling) FFallbackFocusNode = node->NextSibling;
  else if (node->PrevSibling) FFallbackFocusNode = node->PrevSibling;
  else if (node->Parent != FRoot) FFallbackFocusNode = node->Parent;
  // A node on its way out gets no new children.
  else FFallbackFocusNode = node->Has(NS::nsDeleting) ? node->FirstChild : GetFirstChild(node);
}

void TBaseBrambleTree::EnsureNodeSelected(bool considerChildrenAbove) {
  if (!FOptions->Has(TBrambleSelectionOption::toAlwaysSelectNode)) return;
  if (GetFirstSelected(considerChildrenAbove)) return;
  PBrambleNode candidate = FFallbackFocusNode;
  // Without a remembered node a first row is chosen only when the tree has the focus.
  if (!candidate && hasFocus()) candidate = GetFirstVisible(nullptr, true);
  if (candidate) SetSelected(candidate, true);
}


// ---------------------------------------------------------------------------------------------
// Update bracket, operations, states and notifications

void TBaseBrambleTree::BeginUpdate() {
  // Nothing is counted while the tree is destroyed; EndUpdate matches this by not going below 0.
  if (FDestroying) return;
  if (FUpdateCount == 0) {
    DoUpdating(TBrambleUpdateState::usBegin);
    // Only the outermost bracket switches painting off and EndUpdate switches it on again, so
    // every BeginUpdate needs its EndUpdate, on the way of an exception too.
    if (isVisible() && HandleAllocated()) viewport()->setUpdatesEnabled(false);
  } else {
    DoUpdating(TBrambleUpdateState::usUpdate);
  }
  ++FUpdateCount;
  DoStateChange(S(TS::tsUpdating));
}

void TBaseBrambleTree::EndUpdate() {
  if (FUpdateCount > 0) --FUpdateCount;
  if (FDestroying) return;
  if (FUpdateCount == 0 && InState(TS::tsUpdating)) {
    if (InState(TS::tsUpdateHiddenChildrenNeeded)) {
      // Done before the events go out, so handlers see current flags.
      UpdateHiddenChildrenFlags();
      DoStateChange(0, S(TS::tsUpdateHiddenChildrenNeeded));
    }
    DoStateChange(0, S(TS::tsUpdating));
    try {
      // The row cache was not kept up during the bracket, so it is rebuilt from the present nodes
      // before the scroll bars and handlers use it.
      InvalidateCache();
      ValidateCache();
      if (HandleAllocated()) UpdateScrollBars(false);
      if (InState(TS::tsStructureChangePending)) DoStructureChange(FLastStructureChangeNode, FLastStructureChangeReason);
      // Changes held for an action of the user's wait for the hold's end, as those made outside
      // the bracket do.
      if (InState(TS::tsChangePending)) {
        if (!ChangesHeld()) DoChange(FLastChangedNode);
        else AskForHeldChange();
      }
    } catch (...) {
      // A handler that throws must not leave the widget with its painting switched off.
      if (isVisible() && HandleAllocated()) viewport()->setUpdatesEnabled(true);
      throw;
    }
    if (FOptions->Has(TBrambleAutoOption::toAutoSort)) SortTree(FHeader->SortColumn(), FHeader->SortDirection(), true);
    if (isVisible() && HandleAllocated()) viewport()->setUpdatesEnabled(true);
    if (HandleAllocated()) InvalidateTree();
  }
  if (FUpdateCount > 0) {
    DoUpdating(TBrambleUpdateState::usUpdate);
  } else {
    DoUpdating(TBrambleUpdateState::usEnd);
    if (!FDestroying) EnsureNodeSelected(false);
  }
}

void TBaseBrambleTree::StartOperation(TBrambleOperationKind kind) {
  ++FOperationCount;
  DoStartOperation(kind);
  // Only the outermost operation clears an earlier cancel; a nested one must not undo the
  // cancelling of the work around it.
  if (FOperationCount == 1) FOperationCanceled = false;
}

void TBaseBrambleTree::EndOperation(TBrambleOperationKind kind) {
  --FOperationCount;
  DoEndOperation(kind);
}

void TBaseBrambleTree::DoStartOperation(TBrambleOperationKind kind) {
  if (OnStartOperation) OnStartOperation(this, kind);
}

void TBaseBrambleTree::DoEndOperation(TBrambleOperationKind kind) {
  if (OnEndOperation) OnEndOperation(this, kind);
}

TBrambleTreeStates TBaseBrambleTree::TreeStates() const {
  // A copy is returned under the lock, as another thread may read the states while this one writes
  // them.
  std::lock_guard<std::mutex> lock(FStatesLock);
  return FStates;
}

void TBaseBrambleTree::DoStateChange(TBrambleTreeStates enter, TBrambleTreeStates leave) {
  // The event is raised before the new set is stored, and only if it differs from the present one.
  // A handler reading TreeStates still sees the old states.
  TBrambleTreeStates current = TreeStates();
  // The event runs outside the lock, so that a handler may read the states; only this thread
  // writes them, so the set cannot change in between.
  if (OnStateChange && (((enter & ~current) | (current & leave)) != 0)) OnStateChange(this, enter, leave);
  std::lock_guard<std::mutex> lock(FStatesLock);
  // A state named in both arguments ends up off, since leaving is applied last.
  FStates = (FStates | enter) & ~leave;
}

void TBaseBrambleTree::StopTimer(uintptr_t id) {
  if (HandleAllocated()) TreeKillTimer(this, id);
}

void TBaseBrambleTree::NotifyChange(bool structureChange, PBrambleNode node, TChangeReason reason) {
  if (!structureChange) {
    // An event is waiting already. Stopping its timer lets the delay start again from this latest
    // change, so a quick series gives one event.
    if (InState(TS::tsChangePending)) StopTimer(ChangeTimer);
    else DoStateChange(S(TS::tsChangePending));
    FLastChangedNode = node;
  } else {
    if (InState(TS::tsStructureChangePending)) StopTimer(StructureChangeTimer);
    else DoStateChange(S(TS::tsStructureChangePending));
    FLastStructureChangeNode = node;
    // Several different reasons accumulate; a repeated one stays what it is.
    if (FLastStructureChangeReason == TChangeReason::crIgnore) FLastStructureChangeReason = reason;
    else if (reason != TChangeReason::crIgnore && reason != FLastStructureChangeReason)
      FLastStructureChangeReason = TChangeReason::crAccumulated;
  }
}

void TBaseBrambleTree::Change(PBrambleNode node) {
  NotifyChange(false, node, TChangeReason::crIgnore);
  // A tree being destroyed tells nobody: its owner may be half gone already.
  if (FUpdateCount > 0 || FDestroying) return;
  // While changes are held, the change stays pending with its node noted by NotifyChange;
  // ReleaseChanges or the queued call delivers it.
  if (ChangesHeld()) {
    AskForHeldChange();
    return;
  }
  if (ChangeDelay == 0 || InState(TS::tsSynchMode)) DoChange(node);
  else TreeSetTimer(HandleAllocated() ? this : nullptr, ChangeTimer, ChangeDelay);
}

void TBaseBrambleTree::HoldChanges() {
  // Only the first hold notes the level of the running event loop; nested ones just count.
  if (FChangeHold++ == 0) FChangeHoldLoop = thread()->loopLevel();
}

bool TBaseBrambleTree::ChangesHeld() const {
  // A hold covers only the loop level it began in. Taken at level 1, it no longer holds once a
  // modal dialog runs its own loop at level 2. Synchronous mode passes over it as well.
  return FChangeHold > 0 && !InState(TS::tsSynchMode) && thread()->loopLevel() <= FChangeHoldLoop;
}

void TBaseBrambleTree::AskForHeldChange() {
  // A handler of the action may open a modal dialog, whose event loop may run for as long as the
  // user likes: once an inner loop runs, what the action holds is told. Where the action ends
  // first there is nothing left to tell.
  if (FHeldChangeAsked) return;
  // One queued call is enough, however many changes arrive before it runs.
  FHeldChangeAsked = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared first, so that a later change can ask again even when this call finds nothing to
        // do.
        FHeldChangeAsked = false;
        // Back in the outer loop the action has ended or still holds; in both cases ReleaseChanges
        // is in charge and not this call.
        if (FChangeHold == 0 || thread()->loopLevel() <= FChangeHoldLoop) return;
        if (FUpdateCount > 0 || FDestroying || !InState(TS::tsChangePending)) return;
        if (ChangeDelay == 0) DoChange(FLastChangedNode);
        else TreeSetTimer(HandleAllocated() ? this : nullptr, ChangeTimer, ChangeDelay);
      },
      Qt::QueuedConnection);
}

void TBaseBrambleTree::ReleaseChanges(bool deliver) {
  if (FChangeHold > 0) --FChangeHold;
  // Without deliver, or while an outer hold or an update is open, the change stays pending and its
  // event is not lost.
  if (!deliver || FChangeHold > 0 || FUpdateCount > 0 || FDestroying || !InState(TS::tsChangePending)) return;
  if (ChangeDelay == 0) DoChange(FLastChangedNode);
  else TreeSetTimer(HandleAllocated() ? this : nullptr, ChangeTimer, ChangeDelay);
}

void TBaseBrambleTree::StructureChange(PBrambleNode node, TChangeReason reason) {
  NotifyChange(true, node, reason);
  if (FUpdateCount > 0 || FDestroying) return;
  // The stored reason is passed and not the argument, since earlier unreported changes may have
  // turned it into crAccumulated.
  if (ChangeDelay == 0 || InState(TS::tsSynchMode)) DoStructureChange(node, FLastStructureChangeReason);
  else TreeSetTimer(HandleAllocated() ? this : nullptr, StructureChangeTimer, ChangeDelay);
}

void TBaseBrambleTree::DoChange(PBrambleNode node) {
  StopTimer(ChangeTimer);
  if (OnChange) {
    // The handler may destroy the tree (by a command that closes its window, say).
    const QPointer<TBaseBrambleTree> alive(this);
    OnChange(this, node);
    // After that no member may be touched, as the object no longer exists.
    if (!alive) return;
  }
  DoStateChange(0, S(TS::tsChangePending));
  FLastChangedNode = nullptr;
}

void TBaseBrambleTree::DoStructureChange(PBrambleNode node, TChangeReason reason) {
  if (HandleAllocated()) StopTimer(StructureChangeTimer);
  if (OnStructureChange) OnStructureChange(this, node, reason);
  DoStateChange(0, S(TS::tsStructureChangePending));
  // Node and reason are cleared together with the state, so the next series of changes starts from
  // crIgnore again.
  FLastStructureChangeNode = nullptr;
  FLastStructureChangeReason = TChangeReason::crIgnore;
}

void TBaseBrambleTree::timerEvent(QTimerEvent* e) {
  // Only the timers set through TreeSetTimer are the tree's; any other goes on.
  if (uintptr_t id = TreeTimerOfEvent(this, e)) TreeTimerProc(this, id);
  else QAbstractScrollArea::timerEvent(e);
}

void TBaseBrambleTree::TimerMessage(uintptr_t id) {
  switch (id) {
    case ChangeTimer: DoChange(FLastChangedNode); break;
    case StructureChangeTimer: DoStructureChange(FLastStructureChangeNode, FLastStructureChangeReason); break;
    case BrambleSearchTimer: EndIncrementalSearch(); break;
    case BrambleExpandTimer: DoDragExpand(); break;
    case BrambleScrollTimer:
      // The first tick ends the waiting phase: the timer is set again with AutoScrollInterval, and
      // from then on each tick scrolls at that pace.
      if (InState(TS::tsScrollPending)) {
        TreeSetTimer(this, BrambleScrollTimer, AutoScrollInterval);
        DoStateChange(S(TS::tsScrolling), S(TS::tsScrollPending));
      }
      DoTimerScroll();
      break;
    default: break;
  }
}

// ---------------------------------------------------------------------------------------------
// Event raisers

void TBaseBrambleTree::DoInitNode(PBrambleNode parent, PBrambleNode node, TBrambleNodeInitStates& initStates) {
  if (OnInitNode) OnInitNode(this, parent, node, initStates);
}
bool TBaseBrambleTree::DoInitChildren(PBrambleNode node, uint32_t& childCount) {
  // False tells InitChildren to leave the count and the flag as they are, which differs from a
  // handler that answers 0.
  if (!OnInitChildren) return false;
  OnInitChildren(this, node, childCount);
  return true;
}
void TBaseBrambleTree::DoReset(PBrambleNode node) { if (OnResetNode) OnResetNode(this, node); }
bool TBaseBrambleTree::DoNodeMoving(PBrambleNode node, PBrambleNode target) {
  // Without a handler the move is allowed. The other questions of this kind, for copying,
  // expanding and collapsing, start from the same answer.
  bool allowed = true;
  if (OnNodeMoving) OnNodeMoving(this, node, target, allowed);
  return allowed;
}
void TBaseBrambleTree::DoNodeMoved(PBrambleNode node) { if (OnNodeMoved) OnNodeMoved(this, node); }
bool TBaseBrambleTree::DoNodeCopying(PBrambleNode node, PBrambleNode target) {
  bool allowed = true;
  if (OnNodeCopying) OnNodeCopying(this, node, target, allowed);
  return allowed;
}
void TBaseBrambleTree::DoNodeCopied(PBrambleNode node) { if (OnNodeCopied) OnNodeCopied(this, node); }
void TBaseBrambleTree::DoUpdating(TBrambleUpdateState state) { if (OnUpdating) OnUpdating(this, state); }
bool TBaseBrambleTree::DoExpanding(PBrambleNode node) {
  bool allowed = true;
  if (OnExpanding) OnExpanding(this, node, allowed);
  return allowed;
}
bool TBaseBrambleTree::DoCollapsing(PBrambleNode node) {
  bool allowed = true;
  if (OnCollapsing) OnCollapsing(this, node, allowed);
  return allowed;
}
void TBaseBrambleTree::DoExpanded(PBrambleNode node) { if (OnExpanded) OnExpanded(this, node); }
void TBaseBrambleTree::DoCollapsed(PBrambleNode node) {
  if (OnCollapsed) OnCollapsed(this, node);
  if (!FOptions->Has(TBrambleSelectionOption::toAlwaysSelectNode)) return;
  PBrambleNode first = GetFirstSelected();
  // With toAlwaysSelectNode a selected node must not vanish in the collapsed branch, so the
  // selection passes to its nearest visible ancestor. The root stands for none and is not
  // selected.
  if (first && !IsFullyVisible(first)) {
    PBrambleNode parent = GetVisibleParent(first);
    SetSelected(first, false);
    if (parent && parent != FRoot) SetSelected(parent, true);
  }
  if (!GetFirstSelected() && !InState(TS::tsChangePending)) EnsureNodeSelected();
}
void TBaseBrambleTree::DoGetNodeDataSize(int32_t& size) { if (OnGetNodeDataSize) OnGetNodeDataSize(this, size); }
void TBaseBrambleTree::DoMeasureItem(PBrambleNode node, int32_t& nodeHeight) {
  if (OnMeasureItem) OnMeasureItem(this, node, nodeHeight);
}

// ---------------------------------------------------------------------------------------------
// Published setters

void TBaseBrambleTree::SetAlignment(TAlignment v) {
  if (FAlignment == v) return;
  FAlignment = v;
  if (!FLoading) InvalidateTree();
}
void TBaseBrambleTree::SetBottomSpace(uint32_t v) {
  if (FBottomSpace == v) return;
  FBottomSpace = v;
  // The space is added below the rows, so only the vertical bar depends on it.
  UpdateVerticalScrollBar(true);
}
void TBaseBrambleTree::SetButtonStyle(TBrambleButtonStyle v) {
  FButtonStyle = v;
  // The renderer keeps its own copy of the style, so both have to be set.
  FRenderer->ButtonStyle = v;
  if (!FLoading && HandleAllocated()) InvalidateTree();
}
void TBaseBrambleTree::SetCheckImageKind(TCheckImageKind v) {
  FCheckImageKind = v;
  if (HandleAllocated() && FUpdateCount == 0 && !FLoading) InvalidateTree();
}
void TBaseBrambleTree::SetEmptyListMessage(const std::string& v) {
  if (FEmptyListMessage == v) return;
  FEmptyListMessage = v;
  InvalidateTree();
}
void TBaseBrambleTree::SetIndent(uint32_t v) {
  if (FIndent == v) return;
  FIndent = v;
  // The indent shifts the contents sideways, so the scroll bars are brought up to date before the
  // repaint.
  if (!FLoading && FUpdateCount == 0 && HandleAllocated()) {
    UpdateScrollBars(true);
    InvalidateTree();
  }
}
void TBaseBrambleTree::SetLineMode(TBrambleLineMode v) {
  FLineMode = v;
  if (!FLoading && HandleAllocated()) InvalidateTree();
}
void TBaseBrambleTree::SetMargin(int32_t v) {
  FMargin = v;
  if (!FLoading && HandleAllocated()) InvalidateTree();
}
void TBaseBrambleTree::SetNodeAlignment(TBrambleNodeAlignment v) {
  FNodeAlignment = v;
  if (HandleAllocated() && !FLoading) InvalidateTree();
}
void TBaseBrambleTree::SetSelectionCurveRadius(uint32_t v) {
  FSelectionCurveRadius = v;
  if (!FLoading && HandleAllocated()) InvalidateTree();
}
void TBaseBrambleTree::SetTextMargin(int32_t v) {
  FTextMargin = v;
  if (!FLoading) InvalidateTree();
}
void TBaseBrambleTree::SetCheckType(PBrambleNode node, TCheckType value) {
  if (!node || node == FRoot || node->CheckType == value) return;
  node->CheckType = value;
  InvalidateNode(node);
}

// Copies the settings and the number of top-level nodes, but no node contents: the new nodes are
// initialised by this tree's own handlers.
void TBaseBrambleTree::Assign(const TBaseBrambleTree& s) {
  if (FOptions->Has(TBrambleMiscOption::toReadOnly)) return;
  AutoScrollDelay = s.AutoScrollDelay;
  AutoScrollInterval = s.AutoScrollInterval;
  ChangeDelay = s.ChangeDelay;
  SetCheckImageKind(s.FCheckImageKind);
  FColors->Assign(*s.FColors);
  SetDefaultNodeHeight(s.FDefaultNodeHeight);
  DefaultPasteMode = s.DefaultPasteMode;
  setEnabled(s.isEnabled());
  setFont(s.font());
  FHeader->Assign(*s.FHeader);
  HintMode = s.HintMode;
  HotCursor = s.HotCursor;
  SetIndent(s.FIndent);
  SetMargin(s.FMargin);
  SetNodeAlignment(s.FNodeAlignment);
  // A different data size throws the present nodes away, so it is set before the root count is
  // taken over.
  SetNodeDataSize(s.FNodeDataSize);
  s.FOptions->AssignTo(*FOptions);
  SetRootNodeCount(s.RootNodeCount());
  FScrollBarOptions->Assign(*s.FScrollBarOptions);
  SetSelectionCurveRadius(s.FSelectionCurveRadius);
  SelectionBlendFactor = s.SelectionBlendFactor;
  SetEmptyListMessage(s.FEmptyListMessage);
  SetImages(s.Images());
  SetStateImages(s.StateImages());
  SetImagesWidth(s.FImagesWidth);
  SetStateImagesWidth(s.FStateImagesWidth);
}
