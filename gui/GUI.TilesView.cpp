/*
 * Paints hosts as equally sized tiles in a wrapping flow and handles scrolling, hovering,
 * selection and filtering without a widget per host. TTilesArea receives its viewport's Qt events
 * and passes them to TTilesViewHelper, which converts between points and tile indexes by
 * arithmetic on tile size, column count and scroll value. FSnapshots holds the full list and
 * FVisibleIndexes the entries that pass the filter; the selected and hot indexes count within the
 * latter. A different filter or set of hosts calls for Rebuild first, then SelectById. While the
 * page is hidden such changes are marked with FKept, and LayOutKept catches up at the next show or
 * query.
 */
#include "GUI.TilesView.h"

#include <QAbstractScrollArea>
#include <QContextMenuEvent>
#include <QCursor>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>

#include <algorithm>
#include <functional>
#include <cmath>

#include "Base.SysUtils.h"
#include "Common.ColorSchemes.h"
#include "Core.Snapshot.h"
#include "General.Lang.h"
#include "GUI.CanvasUtils.h"
#include "Quillon.DrawingCanvas.h"

const TTileLayout TileLayouts[3] = {{6, 8, 10, 6, 12}, {6, 8, 10, 6, 13}, {8, 10, 12, 8, 14}};

namespace {

constexpr uint8_t AlignLeft = 0, AlignCentre = 2, AlignMiddle = 5;
const char* const DefaultFamily = "sans-serif";

// Fully opaque unless the caller passes an alpha, as the outline for csOK does with 120.
TQuillonWebColor Opaque(TColor c, uint8_t alpha = 255)
{
  return WebColorFromColor(c, alpha);
}

// Draws what all three sizes share: face, outline, selection ring, dot and name. The result is the
// bottom of the name line, from which the callers place the rest: with Top 6, Inset 8 and DotSize
// 10 it is 24.
int32_t PaintTileFrame(TQuillonDrawingCanvas& canvas, const TTileRect& r, const TTileDrawData& data,
                       const TGraphColorScheme& scheme, const TTileLayout& l, bool hot, bool selected)
{
  TQuillonWebColor face, outline;
  float width = 1.5f;
  GetTileStyle(scheme, data.Status, hot, face, outline, width);
  canvas.SetStroke(outline, width, QuillonPenSolid);
  canvas.Brush.Style = QuillonBrushSolid;  // filled and outlined
  canvas.Brush.Color = face;
  canvas.RoundRect(r.Left + 0.5f, r.Top + 0.5f, float(r.Right - r.Left), float(r.Bottom - r.Top),
                   float(l.CornerRadius));
  if (selected) {
    int32_t cl, ct, cr, cb;
    // The ring follows the edge of the whole canvas and not `r`, so it lies outside the tile's
    // face, in the border that TilePaint leaves free.
    canvas.ClientRect(cl, ct, cr, cb);
    canvas.SetStroke(Opaque(clHighlight), 3.0f, QuillonPenSolid);  // no fill
    canvas.RoundRect(1.5f, 1.5f, float(cr - cl - 3), float(cb - ct - 3), float(l.CornerRadius + 2));
  }
  DrawStatusDot(canvas, r, l, data.Status);
  canvas.SetFont(DefaultFamily, float(l.NameFontSize), Opaque(scheme.Text), true);
  const int32_t x = r.Left + l.Inset + l.DotSize + l.Gap;
  canvas.TextRectEllipsis(float(x), float(r.Top + l.Inset), float(r.Right - l.Inset - x), float(l.DotSize), data.Name,
                          AlignLeft, AlignMiddle);
  return r.Top + l.Inset + l.DotSize;
}

}  // namespace

// Scales the 96 pixels-per-inch sizes: medium is 180 by 110 at 96 and 270 by 165 at 144. Sizes
// above 2 are taken as large.
void TileBoxSize(uint8_t size, int32_t pixelsPerInch, int32_t& width, int32_t& height)
{
  static const int32_t Sizes[3][2] = {{120, 70}, {180, 110}, {240, 150}};
  const int32_t* s = Sizes[std::min<uint8_t>(size, 2)];
  width = MulDiv(s[0], pixelsPerInch, 96);
  height = MulDiv(s[1], pixelsPerInch, 96);
}

TTileDrawData FillTileDrawData(const THostSnapshot& snapshot, TDateTime nowUtc)
{
  TTileDrawData d;
  d.Name = snapshot.DisplayText();
  d.Host = snapshot.AddressText();
  d.Grade = snapshot.Grade;
  d.Status = snapshot.Status;
  d.NotAfter = snapshot.CertInfo.NotAfter;
  // A NotAfter of 0 stands for no known expiry date, so the tile falls back to the status text.
  if (d.NotAfter != 0) {
    const int32_t days = snapshot.DaysLeft(nowUtc);
    // The count is negated for display, so -3 reads "Expired 3 days ago". Widening to 64 bits
    // first keeps the negation from overflowing at the lowest int32_t.
    d.Text = days < 0 ? Language().FormatPlural("Expired %d day ago", "Expired %d days ago", -int64_t(days))
                      : DaysText(days);
  } else {
    d.Text = StatusText(d.Status);
  }
  return d;
}

TTileDrawData SampleTileDrawData(TDateTime nowUtc)
{
  TTileDrawData d;
  d.Name = "www.example.com";
  d.Host = d.Name + ":443";
  d.Grade = 'A';
  d.Status = TCertStatus::csOK;
  d.NotAfter = nowUtc + 48;
  d.Text = DaysText(48);
  return d;
}

void GetTileStyle(const TGraphColorScheme& scheme, TCertStatus status, bool hot, TQuillonWebColor& face,
                  TQuillonWebColor& outline, float& width)
{
  face = Opaque(scheme.Background);
  width = 1.5f;
  switch (status) {
    case TCertStatus::csOK:
      outline = Opaque(0x1EBE63, 120);
      break;
    case TCertStatus::csExpiring:
      face = MixWebColors(face, Opaque(0x1AC6FF), 40.0f / 255.0f);
      outline = Opaque(0x1AC6FF);
      width = 2.0f;
      break;
    case TCertStatus::csExpired:
    case TCertStatus::csChainError:
    case TCertStatus::csMismatch:
    case TCertStatus::csUnreachable:
    case TCertStatus::csTLSError:
      face = MixWebColors(face, Opaque(0x4444EF), 50.0f / 255.0f);
      outline = Opaque(0x4444EF);
      width = 4.0f;
      break;
    default:
      outline = Opaque(scheme.Grid, 100);
      break;
  }
  // Hovering lightens whatever face the status gave, so it is applied last. The sum is capped
  // because 250 + 15 would wrap around in a uint8_t; it becomes 255 instead.
  if (hot) {
    face.R = uint8_t(std::min(255, face.R + 15));
    face.G = uint8_t(std::min(255, face.G + 15));
    face.B = uint8_t(std::min(255, face.B + 15));
    face.A = 255;
  }
}

void DrawGradeBadge(TQuillonDrawingCanvas& canvas, float x, float y, float w, float h, char grade)
{
  canvas.SetFill(Opaque(GradeColor(grade)));
  canvas.RoundRect(x, y, w, h, 4.0f);
  canvas.SetFont(DefaultFamily, float(std::lround(h * 0.7f)), TQuillonWebColor::White(), true);
  canvas.TextRect(x, y, w, h, std::string(1, grade), AlignCentre, AlignMiddle);
}

// Fits the badge between `top` and `bottom` and derives its width from that height, so callers
// control its size through the two edges alone. A grade of '-' means there is none to show.
void DrawCenteredGradeBadge(TQuillonDrawingCanvas& canvas, const TTileRect& r, int32_t top, int32_t bottom,
                            char grade)
{
  if (grade == '-')
    return;
  const int32_t h = bottom - top;
  const int32_t w = static_cast<int32_t>(std::lround(h * 1.3));
  const int32_t x = (r.Left + r.Right - w) / 2;
  DrawGradeBadge(canvas, float(x), float(top), float(w), float(h), grade);
}

void DrawStatusDot(TQuillonDrawingCanvas& canvas, const TTileRect& r, const TTileLayout& l, TCertStatus status)
{
  canvas.SetFill(Opaque(StatusColor(status)));
  // The radius of 0.4 leaves a rim inside the dot's square: a DotSize of 10 gives a circle 8
  // across, centred 4.95 from the square's left and top.
  canvas.Circle(r.Left + l.Inset + 0.495f * l.DotSize, r.Top + l.Inset + 0.495f * l.DotSize, 0.4f * l.DotSize);
}

void PaintTileMedium(TQuillonDrawingCanvas& canvas, const TTileRect& r, const TTileDrawData& data,
                     const TGraphColorScheme& scheme, int32_t y)
{
  // For a 180 by 110 box the tile runs from 6 to 172 across and 6 to 102 down, and y is 24. The
  // badge then spans 37 to 65, is 28 high and 36 wide, and starts at x 71; the text below it
  // begins at 76.
  DrawCenteredGradeBadge(canvas, r, y + 13, r.Bottom - 37, data.Grade);
  canvas.SetFont(DefaultFamily, 14, Opaque(scheme.Text), false);
  canvas.TextRect(float(r.Left), float(r.Bottom - 26), float(r.Right - r.Left), 22, data.Text, AlignCentre,
                  AlignMiddle);
}

void PaintTileLarge(TQuillonDrawingCanvas& canvas, const TTileRect& r, const TTileDrawData& data,
                    const TGraphColorScheme& scheme, int32_t y)
{
  const int32_t p = TileLayouts[2].Inset;
  int32_t line = y + 4;
  // A host line that would repeat the name is left out, and `line` stays put, which leaves the
  // badge 16 more pixels of height.
  if (!data.Name.empty() && data.Host != data.Name) {
    canvas.SetFont(DefaultFamily, 11, Opaque(scheme.Text, 180), false);
    canvas.TextOut(float(r.Left + p), float(line), data.Host);
    line += 16;
  }
  canvas.SetFont(DefaultFamily, 14, Opaque(scheme.Text), false);
  canvas.TextRect(float(r.Left), float(r.Bottom - 48), float(r.Right - r.Left), 24, data.Text, AlignCentre,
                  AlignMiddle);
  const std::string status = StatusText(data.Status);
  // Without an expiry date Text already is the status text, so this test keeps the same words from
  // appearing twice.
  if (data.Text != status) {
    canvas.SetFont(DefaultFamily, 12, Opaque(scheme.Text, 200), false);
    canvas.TextRect(float(r.Left), float(r.Bottom - 24), float(r.Right - r.Left), 20, status, AlignCentre,
                    AlignMiddle);
  }
  // Drawn last because its top depends on whether the host line took its 16 pixels.
  DrawCenteredGradeBadge(canvas, r, line + 11, r.Bottom - 59, data.Grade);
}

void PaintTile(TQuillonDrawingCanvas& canvas, const TTileRect& r, const TTileDrawData& data,
               const TGraphColorScheme& scheme, uint8_t size, bool hot, bool selected)
{
  // The layout index is clamped to 2 in step with the switch below, whose default draws any larger
  // size as a large tile.
  const TTileLayout& l = TileLayouts[std::min<uint8_t>(size, 2)];
  const int32_t y = PaintTileFrame(canvas, r, data, scheme, l, hot, selected);
  switch (size) {
    case 0:
      DrawCenteredGradeBadge(canvas, r, y + 11, r.Bottom - 11, data.Grade);
      break;
    case 1:
      PaintTileMedium(canvas, r, data, scheme, y);
      break;
    default:
      PaintTileLarge(canvas, r, data, scheme, y);
      break;
  }
}

// ---- The view --------------------------------------------------------------------------------

namespace {
// Around the flow and between two tiles.
constexpr int32_t FlowMargin = 4, TileSpacing = 8;
}  // namespace

// The scrolling area the tiles are painted on: its viewport is the panel.
class TTilesArea : public QAbstractScrollArea {
public:
  // The mouse must be tracked with no button held, since Qt otherwise sends no move events while
  // hovering and the hot tile would not follow the pointer.
  TTilesArea(TTilesViewHelper& view, QWidget* parent) : QAbstractScrollArea(parent), view_(view)
  {
    setObjectName("sbTiles");
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setObjectName("fpTiles");
    viewport()->setMouseTracking(true);
    verticalScrollBar()->setSingleStep(20);
  }

protected:
  void resizeEvent(QResizeEvent* e) override
  {
    QAbstractScrollArea::resizeEvent(e);
    view_.UpdateFlow();
  }
  void scrollContentsBy(int, int) override
  {
    // Tiles are placed from the scroll bar's value at paint time, so the whole viewport is
    // repainted instead of shifting pixels.
    viewport()->update();
    // The tile under a still mouse changes with the scroll.
    const QPoint at = viewport()->mapFromGlobal(QCursor::pos());
    if (viewport()->underMouse() && viewport()->rect().contains(at))
      view_.TileMouseEnter(view_.TileAt(at.x(), at.y()));
  }
  // Handles the viewport's painting and mouse events here and returns true to mark them as dealt
  // with.
  bool viewportEvent(QEvent* e) override
  {
    switch (e->type()) {
      case QEvent::Paint: {
        QPainter painter(viewport());
        view_.PaintTiles(painter, static_cast<QPaintEvent*>(e)->rect());
        return true;
      }
      case QEvent::MouseMove: {
        const QPoint at = static_cast<QMouseEvent*>(e)->position().toPoint();
        view_.TileMouseEnter(view_.TileAt(at.x(), at.y()));
        return true;
      }
      case QEvent::Leave:
        view_.TileMouseLeave();
        return true;
      case QEvent::MouseButtonPress:
      // Qt sends a double click in place of the second press. Treating it as a press lets the
      // second release count as a click too.
      case QEvent::MouseButtonDblClick: {
        auto* m = static_cast<QMouseEvent*>(e);
        const QPoint at = m->position().toPoint();
        const int32_t index = view_.TileAt(at.x(), at.y());
        if (m->button() == Qt::LeftButton)
          pressed_ = index;
        // A right press selects the tile before its menu opens, so the menu's commands act on it.
        if (m->button() == Qt::RightButton && index >= 0)
          view_.TileClick(index);
        return true;
      }
      case QEvent::MouseButtonRelease: {
        auto* m = static_cast<QMouseEvent*>(e);
        if (m->button() != Qt::LeftButton)
          return true;
        const QPoint at = m->position().toPoint();
        const int32_t index = view_.TileAt(at.x(), at.y());
        const int32_t pressed = pressed_;
        // Cleared on every left release, so a press on tile 3 released on tile 4 selects nothing
        // and leaves nothing behind for the next release. A press in a gap stored -1, which the
        // index test below rules out.
        pressed_ = -1;
        // A click is a press and a release on the same tile.
        if (index >= 0 && index == pressed)
          view_.TileClick(index);
        return true;
      }
      case QEvent::ContextMenu: {
        auto* c = static_cast<QContextMenuEvent*>(e);
        // The menu opens over a tile but not over a gap or margin, as its commands need a host to
        // act on.
        if (view_.FPopupMenu != nullptr && view_.TileAt(c->pos().x(), c->pos().y()) >= 0)
          view_.FPopupMenu->popup(c->globalPos());
        return true;
      }
      // Everything else goes to the base class, including the viewport's resize, which comes back
      // through resizeEvent, and the wheel.
      default:
        return QAbstractScrollArea::viewportEvent(e);
    }
  }

private:
  TTilesViewHelper& view_;
  int32_t pressed_ = -1;
};

namespace {

// Runs a call each time the widget it watches is about to show.
class TShowWatch : public QObject {
public:
  // Made a child of the watched widget, so it is destroyed with that widget at the latest.
  TShowWatch(QWidget* watched, std::function<void()> onShow) : QObject(watched), onShow_(std::move(onShow))
  {
    watched->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override
  {
    if (event->type() == QEvent::Show)
      onShow_();
    // The event is observed and not consumed, so the widget still handles its own show.
    return QObject::eventFilter(watched, event);
  }

private:
  std::function<void()> onShow_;
};

}  // namespace

TTilesViewHelper::TTilesViewHelper(QWidget* parent, QMenu* popupMenu)
    : FParent(parent), FBitmap(GetSharedCanvas()), FScheme(GetCurrentColorScheme()), FPopupMenu(popupMenu)
{
  auto* pageLayout = qobject_cast<QGridLayout*>(parent->layout());
  // A widget can have one layout at a time, so a layout of another kind is deleted before the grid
  // is installed. A grid already there is reused with its margins.
  if (pageLayout == nullptr) {
    delete parent->layout();
    pageLayout = new QGridLayout(parent);
    pageLayout->setContentsMargins(0, 0, 0, 0);
  }
  TileBoxSize(FTileSize, 96, FTileWidth, FTileHeight);
  FScrollBox = new TTilesArea(*this, parent);
  FEmptyLabel = new QLabel(parent);
  FEmptyLabel->setObjectName("lbTilesEmpty");
  FEmptyLabel->setAlignment(Qt::AlignCenter);
  QPalette pal = FEmptyLabel->palette();
  pal.setColor(QPalette::WindowText, pal.color(QPalette::Disabled, QPalette::WindowText));
  FEmptyLabel->setPalette(pal);
  FEmptyLabel->setText(QString::fromStdString(Language().Translate("No hosts configured.") + "\r\n" +
                                              Language().Translate("Click Add Host to add one.")));
  pageLayout->addWidget(FScrollBox, 0, 0);
  // Both widgets share one cell; Rebuild shows the label when there are no tiles and the scroll
  // area otherwise.
  pageLayout->addWidget(FEmptyLabel, 0, 0);
  // Needs the scroll area, the label and the tile size set above, as it toggles the first two and
  // computes the flow from the third.
  Rebuild();
  FShowWatch = new TShowWatch(parent, [this] { LayOutKept(); });
}

// The page outlives the view.
TTilesViewHelper::~TTilesViewHelper()
{
  // The watch's callback captures this view, so it must go first; left on the page, the next show
  // would call into a destroyed object.
  delete FShowWatch;
}

// Asks the page and not the scroll area, because Rebuild hides the latter when no tile is left and
// the view would then seem hidden.
bool TTilesViewHelper::Shown() const
{
  return FParent->isVisible();
}

void TTilesViewHelper::LayOutKept() const
{
  if (!FKept)
    return;
  // Asked about, the view answers as if it had laid the tiles out at once: doing it now changes
  // nothing anyone could have seen.
  auto* self = const_cast<TTilesViewHelper*>(this);
  self->TakeAwaitedList();
  // Cleared before Refresh because setting the scroll range can lead through scrollContentsBy to
  // TileAt, which calls this method again; with the flag still set it would recurse.
  self->FKept = false;
  // Calls Refresh directly, since RefreshWhenShown would merely set the flag again on a hidden
  // page.
  self->Refresh(FKeptId);
}

void TTilesViewHelper::AwaitList(std::function<std::vector<THostSnapshotPtr>()> source)
{
  // Read before the list is released, since the selected id is looked up in it unless an earlier
  // change is already kept.
  const int32_t kept = SelectedId();
  ReleaseWhole(FSnapshots);
  ReleaseWhole(FIndexById);
  FIndexed = false;
  FListSource = std::move(source);
  FKept = true;
  FKeptId = kept;
}

void TTilesViewHelper::TakeAwaitedList()
{
  if (!FListSource)
    return;
  const auto source = std::move(FListSource);
  // A moved-from std::function has no specified content, so it is emptied explicitly: other
  // methods test it to learn whether a list is still awaited. Doing so before the call also keeps
  // a source that queries the view from being asked twice.
  FListSource = nullptr;
  FSnapshots = source();
  ++FListsTaken;
  FKeptId = KeptInList(FKeptId);
}

// The first entry with the id decides. A negative id skips the loop and gives -1.
int32_t TTilesViewHelper::KeptInList(int32_t keptId) const
{
  for (size_t i = 0; keptId >= 0 && i < FSnapshots.size(); ++i)
    if (FSnapshots[i]->ID == keptId)
      return FSnapshots[i]->MatchesFilter(FFilterText, FGroupFilter) ? keptId : -1;
  return -1;
}

int32_t TTilesViewHelper::TileCount() const
{
  LayOutKept();
  return LaidOutCount();
}

int32_t TTilesViewHelper::SelectedIndex() const
{
  LayOutKept();
  return FSelectedIndex;
}

QAbstractScrollArea* TTilesViewHelper::ScrollBox() const
{
  return FScrollBox;
}

QWidget* TTilesViewHelper::Panel() const
{
  return FScrollBox->viewport();
}

int32_t TTilesViewHelper::ColumnsFor(int32_t width) const
{
  // A row of n tiles needs n - 1 gaps, so adding one gap to the free width makes a plain division
  // work. With 180-wide tiles a width of 752 gives 752 / 188 = 4 columns, and 751 gives 3. The
  // minimum of 1 keeps later divisions by the column count valid on a very narrow panel.
  return std::max<int32_t>(1, (width - 2 * FlowMargin + TileSpacing) / (FTileWidth + TileSpacing));
}

int64_t TTilesViewHelper::FlowHeight(int32_t columns) const
{
  // Rounds up to whole rows: 10 tiles in 4 columns make (10 + 3) / 4 = 3 rows, at medium size 8 +
  // 330 + 16 = 354 high. The 64-bit arithmetic holds for lists whose height exceeds an int32_t.
  const int64_t rows = (int64_t(LaidOutCount()) + columns - 1) / columns;
  return rows == 0 ? 0 : 2 * FlowMargin + rows * FTileHeight + (rows - 1) * TileSpacing;
}

void TTilesViewHelper::UpdateFlow()
{
  // Whether the flow needs a scroll bar is decided at the width without one: a narrower row
  // only makes the flow taller, so that choice holds once the bar takes its room.
  const QSize full = FScrollBox->maximumViewportSize();
  const bool scrolls = FlowHeight(ColumnsFor(full.width())) > full.height();
  const int32_t width = FScrollBox->viewport()->width();
  // Set before the range, because a changed range can move the scroll value and cause a hit test
  // that uses the column count.
  FColumns = ColumnsFor(width);
  const int64_t range = scrolls ? FlowHeight(FColumns) - FScrollBox->viewport()->height() : 0;
  QScrollBar* bar = FScrollBox->verticalScrollBar();
  bar->setPageStep(std::max(1, FScrollBox->viewport()->height()));
  // This may show or hide the bar, which resizes the viewport and enters this method again through
  // resizeEvent. That pass takes the same decision about scrolling, as it rests on the size
  // without a bar, so the two settle.
  bar->setRange(0, static_cast<int32_t>(std::clamp<int64_t>(range, 0, INT32_MAX)));
  FScrollBox->viewport()->update();
}

QRect TTilesViewHelper::TileRect(int32_t index) const
{
  LayOutKept();
  if (index < 0 || index >= LaidOutCount())
    return QRect();
  // With 4 columns of medium tiles, index 5 is column 1 of row 1, so it lies at x 4 + 188 = 192
  // and y 4 + 118 = 122, less the scroll value.
  const int64_t x = FlowMargin + int64_t(index % FColumns) * (FTileWidth + TileSpacing);
  const int64_t y = FlowMargin + int64_t(index / FColumns) * (FTileHeight + TileSpacing) -
                    FScrollBox->verticalScrollBar()->value();
  // Clamped to half the int range so that a far-off row neither wraps into view nor overflows when
  // QRect adds the height.
  return QRect(static_cast<int>(x), static_cast<int>(std::clamp<int64_t>(y, INT32_MIN / 2, INT32_MAX / 2)),
               FTileWidth, FTileHeight);
}

// The inverse of TileRect, done by division without a search.
int32_t TTilesViewHelper::TileAt(int32_t x, int32_t y) const
{
  LayOutKept();
  const int64_t cx = int64_t(x) - FlowMargin;
  const int64_t cy = int64_t(y) + FScrollBox->verticalScrollBar()->value() - FlowMargin;
  // Division truncates toward zero, so without this test a point in the left or top margin would
  // count as column or row 0.
  if (cx < 0 || cy < 0)
    return -1;
  const int64_t column = cx / (FTileWidth + TileSpacing), row = cy / (FTileHeight + TileSpacing);
  // The remainder tells a tile from the gap after it: at medium size a cx of 186 is past 179 and
  // hits nothing.
  if (column >= FColumns || cx % (FTileWidth + TileSpacing) >= FTileWidth ||
      cy % (FTileHeight + TileSpacing) >= FTileHeight)
    return -1;
  const int64_t index = row * FColumns + column;
  return index < LaidOutCount() ? static_cast<int32_t>(index) : -1;
}

// The pointer is borrowed from the view's list; don't keep it across an update, which may release
// that copy.
const THostSnapshot* TTilesViewHelper::TileSnapshot(int32_t index) const
{
  LayOutKept();
  return IsShown(index) ? FSnapshots[size_t(FVisibleIndexes[size_t(index)])].get() : nullptr;
}

// Checks both steps of the lookup, from tile to list index and from there to the snapshot, because
// the list can be released or replaced before the next layout.
bool TTilesViewHelper::IsShown(int32_t tag) const
{
  return tag >= 0 && tag < static_cast<int32_t>(FVisibleIndexes.size()) &&
         FVisibleIndexes[size_t(tag)] >= 0 && FVisibleIndexes[size_t(tag)] < static_cast<int32_t>(FSnapshots.size());
}

// Builds both directions of the mapping: if entries 0, 2 and 3 of four pass the filter,
// FVisibleIndexes is {0, 2, 3} and FTagOfIndex is {0, -1, 1, 2}. The selected index is left as it
// was, so callers with a selection must restore it by id.
void TTilesViewHelper::Rebuild()
{
  FVisibleIndexes.clear();
  FTagOfIndex.assign(FSnapshots.size(), -1);
  for (size_t i = 0; i < FSnapshots.size(); ++i)
    if (FSnapshots[i]->MatchesFilter(FFilterText, FGroupFilter)) {
      FTagOfIndex[i] = static_cast<int32_t>(FVisibleIndexes.size());
      FVisibleIndexes.push_back(static_cast<int32_t>(i));
    }
  const int32_t n = LaidOutCount();
  FEmptyLabel->setVisible(n == 0);
  FScrollBox->setVisible(n > 0);
  UpdateFlow();
  if (FHotIndex >= n)
    FHotIndex = -1;
}

// An index that shows no tile gives an empty rectangle, so callers can pass -1 for "none".
void TTilesViewHelper::InvalidateTile(int32_t index)
{
  const QRect r = TileRect(index);
  if (!r.isEmpty())
    FScrollBox->viewport()->update(r);
}

void TTilesViewHelper::RepaintAll()
{
  FScrollBox->viewport()->update();
}

// `keptId` has to be taken before the list is replaced; selecting it searches the new
// FVisibleIndexes and so follows Rebuild.
void TTilesViewHelper::Refresh(int32_t keptId)
{
  Rebuild();
  SelectById(keptId);
  RepaintAll();
}

void TTilesViewHelper::RefreshWhenShown(int32_t keptId)
{
  if (Shown()) {
    Refresh(keptId);
    return;
  }
  // Kept, with the host the layout will select: the one selected now while the list holds it
  // and the filter takes it, as a layout at once would have it. A list still awaited is looked
  // at when it comes.
  FKept = true;
  FKeptId = FListSource ? keptId : KeptInList(keptId);
}

// Leaves nothing selected when the host is gone or filtered out. OnSelectionChange is not raised
// here.
void TTilesViewHelper::SelectById(int32_t id)
{
  FSelectedIndex = -1;
  if (id < 0)
    return;
  for (size_t i = 0; i < FVisibleIndexes.size(); ++i)
    if (FSnapshots[size_t(FVisibleIndexes[i])]->ID == id) {
      FSelectedIndex = static_cast<int32_t>(i);
      return;
    }
}

int32_t TTilesViewHelper::SelectedId() const
{
  // Answered without a layout on purpose: going through GetSelectedSnapshot would fetch an awaited
  // list just to learn the id.
  if (FKept)
    return FKeptId;
  const THostSnapshot* s = GetSelectedSnapshot();
  return s == nullptr ? -1 : s->ID;
}

void TTilesViewHelper::SetSnapshots(std::vector<THostSnapshot> snapshots)
{
  SetSnapshotList(ShareSnapshots(std::move(snapshots)));
}

void TTilesViewHelper::SetSnapshotList(std::vector<THostSnapshotPtr> snapshots)
{
  const int32_t kept = SelectedId();
  // A list given outright supersedes one still awaited.
  FListSource = nullptr;
  ++FListsTaken;
  std::vector<THostSnapshotPtr> old = std::move(FSnapshots);
  FSnapshots = std::move(snapshots);
  // Indexed when the first newer copies come, not while a new list is put in place.
  ReleaseWhole(FIndexById);
  FIndexed = false;
  RefreshWhenShown(kept);
  ReleaseWhole(old);
}

void TTilesViewHelper::UpdateAllSnapshots(std::vector<THostSnapshotPtr> all)
{
  if (FListSource || all.size() != FSnapshots.size()) {
    SetSnapshotList(std::move(all));
    return;
  }
  // The same hosts in the same places: the index by id and the tiles' places hold, unless a
  // filter now takes other hosts.
  std::vector<THostSnapshotPtr> old = std::move(FSnapshots);
  FSnapshots = std::move(all);
  if (FKept || !FFilterText.empty() || FGroupFilter != TStatusGroup::sgAll)
    RefreshWhenShown(SelectedId());
  else
    RepaintAll();
  ReleaseWhole(old);
}

void TTilesViewHelper::UpdateSnapshots(const std::vector<THostSnapshotPtr>& changed)
{
  // Past this many changed tiles one repaint of the panel is cheaper than one per tile.
  constexpr size_t TileRepaintLimit = 64;
  // The list awaited holds them already.
  if (FListSource)
    return;
  if (!FIndexed) {
    FIndexById.reserve(FSnapshots.size());
    // emplace leaves an existing key alone, so with duplicate ids the first entry receives the
    // updates.
    for (size_t i = 0; i < FSnapshots.size(); ++i)
      FIndexById.emplace(FSnapshots[i]->ID, i);
    FIndexed = true;
  }
  const bool filtering = !FFilterText.empty() || FGroupFilter != TStatusGroup::sgAll;
  bool relayout = false;
  std::vector<int32_t> repaint;
  for (const THostSnapshotPtr& s : changed) {
    const auto it = FIndexById.find(s->ID);
    if (it == FIndexById.end())
      continue;
    const size_t index = it->second;
    // FTagOfIndex still describes the last layout and may not match the present list, so this
    // branch must not read it.
    if (FKept) {
      FSnapshots[index] = s;  // laid out with the rest
      if (s->ID == FKeptId && !s->MatchesFilter(FFilterText, FGroupFilter))
        FKeptId = -1;
      continue;
    }
    // Compares the old copy with the new one, so it has to precede the assignment below.
    if (filtering && FSnapshots[index]->MatchesFilter(FFilterText, FGroupFilter) !=
                         s->MatchesFilter(FFilterText, FGroupFilter))
      relayout = true;
    FSnapshots[index] = s;
    // The list may grow to 65 entries, one past the limit, which is how the code below knows to
    // repaint the whole panel.
    if (repaint.size() <= TileRepaintLimit && FTagOfIndex[index] >= 0)
      repaint.push_back(FTagOfIndex[index]);
  }
  if (relayout)
    Refresh(SelectedId());
  else if (repaint.size() > TileRepaintLimit)
    RepaintAll();
  else
    for (int32_t tag : repaint)
      InvalidateTile(tag);
}

// The selection survives if its host passes the new filter. Otherwise it is dropped, and clearing
// the filter later does not bring it back, except that a list still awaited is checked when it
// comes.
void TTilesViewHelper::SetFilterText(const std::string& text)
{
  const int32_t kept = SelectedId();
  FFilterText = Trim(text);
  RefreshWhenShown(kept);
}

void TTilesViewHelper::SetGroupFilter(TStatusGroup group)
{
  const int32_t kept = SelectedId();
  FGroupFilter = group;
  RefreshWhenShown(kept);
}

void TTilesViewHelper::SetTileSize(uint8_t size)
{
  if (size == FTileSize)
    return;
  FTileSize = size;
  TileBoxSize(FTileSize, 96, FTileWidth, FTileHeight);
  // The filtered set is unchanged, so indexes and selection hold and just the columns and scroll
  // range are computed anew. If a layout is pending, it repeats this with the right tile count.
  UpdateFlow();
  RepaintAll();
}

// The view holds its own scheme object, so a change of scheme shows here after this call and not
// by itself.
void TTilesViewHelper::ReloadColorScheme()
{
  FScheme = GetCurrentColorScheme();
  RepaintAll();
}

const THostSnapshot* TTilesViewHelper::GetSelectedSnapshot() const
{
  LayOutKept();
  return IsShown(FSelectedIndex) ? FSnapshots[size_t(FVisibleIndexes[size_t(FSelectedIndex)])].get() : nullptr;
}

std::vector<int32_t> TTilesViewHelper::GetSelectedIds() const
{
  const THostSnapshot* s = GetSelectedSnapshot();
  return s == nullptr ? std::vector<int32_t>{} : std::vector<int32_t>{s->ID};
}

void TTilesViewHelper::PaintTiles(QPainter& painter, const QRect& area)
{
  LayOutKept();
  if (LaidOutCount() == 0 || area.isEmpty())
    return;
  // Only the rows the area crosses.
  const int64_t scroll = FScrollBox->verticalScrollBar()->value();
  const int64_t step = FTileHeight + TileSpacing;
  // With a row step of 118, a scroll of 200 and an area from 0 to 299, this gives rows 1 to 4. The
  // lower bound of 0 covers the top margin.
  const int64_t top = std::max<int64_t>(0, area.top() + scroll - FlowMargin) / step;
  const int64_t bottom = std::max<int64_t>(0, area.bottom() + scroll - FlowMargin) / step;
  for (int64_t row = top; row <= bottom; ++row)
    for (int32_t column = 0; column < FColumns; ++column) {
      const int64_t index = row * FColumns + column;
      // Indexes rise through both loops, so past the last tile nothing is left to paint and the
      // method can return.
      if (index >= LaidOutCount())
        return;
      if (TileRect(static_cast<int32_t>(index)).intersects(area))
        TilePaint(painter, static_cast<int32_t>(index));
    }
}

void TTilesViewHelper::TilePaint(QPainter& painter, int32_t index)
{
  if (!IsShown(index))
    return;
  const QRect client = TileRect(index);
  TQuillonDrawingCanvas* dc = BeginControlBitmap(FBitmap, painter, client, FScrollBox->viewport());
  // With no canvas the tile is skipped; EndControlBitmap is reached only after a successful begin.
  if (dc == nullptr)
    return;
  int32_t l, t, r, b;
  dc->ClientRect(l, t, r, b);
  const THostSnapshot& snap = *FSnapshots[size_t(FVisibleIndexes[size_t(index)])];
  // The border of 6 and 8 pixels keeps room for the selection ring. The time is taken at each
  // paint, so the days left are as of the last repaint.
  PaintTile(*dc, TTileRect{6, 6, r - 8, b - 8}, FillTileDrawData(snap, NowUTC()), *FScheme, FTileSize,
            index == FHotIndex, index == FSelectedIndex);
  EndControlBitmap(FBitmap, painter, client);
}

// An index that shows no tile clears the selection. The callback runs last, so it sees the new
// selection, and it also runs when the same tile is clicked again.
void TTilesViewHelper::TileClick(int32_t index)
{
  const int32_t previous = FSelectedIndex;
  FSelectedIndex = IsShown(index) ? index : -1;
  InvalidateTile(previous);
  InvalidateTile(FSelectedIndex);
  if (OnSelectionChange)
    OnSelectionChange();
}

void TTilesViewHelper::TileMouseEnter(int32_t index)
{
  // Mouse moves arrive in quick succession, so nothing is repainted until the pointer reaches
  // another tile or a gap, where the index is -1.
  if (FHotIndex == index)
    return;
  const int32_t previous = FHotIndex;
  FHotIndex = index;
  InvalidateTile(previous);
  InvalidateTile(FHotIndex);
}

void TTilesViewHelper::TileMouseLeave()
{
  const int32_t previous = FHotIndex;
  FHotIndex = -1;
  InvalidateTile(previous);
}
