#include "GUI.TilesView.h"

#include <QContextMenuEvent>
#include <QEnterEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>

#include <algorithm>
#include <cmath>

#include "Base.SysUtils.h"
#include "Common.ColorSchemes.h"
#include "Core.Snapshot.h"
#include "General.Lang.h"
#include "GUI.CanvasUtils.h"
#include "GUI.FlowLayout.h"
#include "Quillon.DrawingCanvas.h"

const TTileLayout TileLayouts[3] = {{6, 8, 10, 6, 12}, {6, 8, 10, 6, 13}, {8, 10, 12, 8, 14}};

namespace {

constexpr uint8_t AlignLeft = 0, AlignCentre = 2, AlignMiddle = 5;
const char* const DefaultFamily = "sans-serif";

TQuillonWebColor Opaque(TColor c, uint8_t alpha = 255)
{
  return WebColorFromColor(c, alpha);
}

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
  if (d.NotAfter != 0) {
    const int32_t days = snapshot.DaysLeft(nowUtc);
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
  canvas.Circle(r.Left + l.Inset + 0.495f * l.DotSize, r.Top + l.Inset + 0.495f * l.DotSize, 0.4f * l.DotSize);
}

void PaintTileMedium(TQuillonDrawingCanvas& canvas, const TTileRect& r, const TTileDrawData& data,
                     const TGraphColorScheme& scheme, int32_t y)
{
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
  if (!data.Name.empty() && data.Host != data.Name) {
    canvas.SetFont(DefaultFamily, 11, Opaque(scheme.Text, 180), false);
    canvas.TextOut(float(r.Left + p), float(line), data.Host);
    line += 16;
  }
  canvas.SetFont(DefaultFamily, 14, Opaque(scheme.Text), false);
  canvas.TextRect(float(r.Left), float(r.Bottom - 48), float(r.Right - r.Left), 24, data.Text, AlignCentre,
                  AlignMiddle);
  const std::string status = StatusText(data.Status);
  if (data.Text != status) {
    canvas.SetFont(DefaultFamily, 12, Opaque(scheme.Text, 200), false);
    canvas.TextRect(float(r.Left), float(r.Bottom - 24), float(r.Right - r.Left), 20, status, AlignCentre,
                    AlignMiddle);
  }
  DrawCenteredGradeBadge(canvas, r, line + 11, r.Bottom - 59, data.Grade);
}

void PaintTile(TQuillonDrawingCanvas& canvas, const TTileRect& r, const TTileDrawData& data,
               const TGraphColorScheme& scheme, uint8_t size, bool hot, bool selected)
{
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

class TTileWidget : public QWidget {
public:
  TTileWidget(TTilesViewHelper& view, QWidget* parent) : QWidget(parent), view_(view)
  {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setMouseTracking(true);
  }
  int32_t Tag = -1;

protected:
  void paintEvent(QPaintEvent*) override { view_.TilePaint(*this); }
  void mousePressEvent(QMouseEvent* e) override
  {
    // A right press selects the tile before its menu opens, so the menu's commands act on it.
    if (e->button() == Qt::RightButton)
      view_.TileClick(*this);
  }
  void mouseReleaseEvent(QMouseEvent* e) override
  {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
      view_.TileClick(*this);
  }
  void contextMenuEvent(QContextMenuEvent* e) override
  {
    if (view_.FPopupMenu != nullptr)
      view_.FPopupMenu->popup(e->globalPos());
  }
  void enterEvent(QEnterEvent*) override { view_.TileMouseEnter(*this); }
  void leaveEvent(QEvent*) override { view_.TileMouseLeave(*this); }

private:
  TTilesViewHelper& view_;
};

TTilesViewHelper::TTilesViewHelper(QWidget* parent, QMenu* popupMenu)
    : FParent(parent), FBitmap(GetSharedCanvas()), FScheme(GetCurrentColorScheme()), FPopupMenu(popupMenu)
{
  auto* pageLayout = qobject_cast<QGridLayout*>(parent->layout());
  if (pageLayout == nullptr) {
    delete parent->layout();
    pageLayout = new QGridLayout(parent);
    pageLayout->setContentsMargins(0, 0, 0, 0);
  }
  FScrollBox = new QScrollArea(parent);
  FScrollBox->setObjectName("sbTiles");
  FScrollBox->setFrameShape(QFrame::NoFrame);
  FScrollBox->setWidgetResizable(true);
  FScrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FFlowPanel = new QWidget;
  FFlowPanel->setObjectName("fpTiles");
  FFlowLayout = new TFlowLayout(FFlowPanel, 8);
  FFlowLayout->setContentsMargins(4, 4, 4, 4);
  FScrollBox->setWidget(FFlowPanel);
  FEmptyLabel = new QLabel(parent);
  FEmptyLabel->setObjectName("lbTilesEmpty");
  FEmptyLabel->setAlignment(Qt::AlignCenter);
  QPalette pal = FEmptyLabel->palette();
  pal.setColor(QPalette::WindowText, pal.color(QPalette::Disabled, QPalette::WindowText));
  FEmptyLabel->setPalette(pal);
  FEmptyLabel->setText(QString::fromStdString(Language().Translate("No hosts configured.") + "\r\n" +
                                              Language().Translate("Click Add Host to add one.")));
  pageLayout->addWidget(FScrollBox, 0, 0);
  pageLayout->addWidget(FEmptyLabel, 0, 0);
  Rebuild();
}

TTilesViewHelper::~TTilesViewHelper() = default;

QWidget* TTilesViewHelper::Tile(int32_t index) const
{
  return index >= 0 && index < TileCount() ? FTiles[size_t(index)] : nullptr;
}

const THostSnapshot* TTilesViewHelper::TileSnapshot(int32_t index) const
{
  return IsShown(index) ? FSnapshots[size_t(FVisibleIndexes[size_t(index)])].get() : nullptr;
}

bool TTilesViewHelper::IsShown(int32_t tag) const
{
  return tag >= 0 && tag < static_cast<int32_t>(FVisibleIndexes.size()) &&
         FVisibleIndexes[size_t(tag)] >= 0 && FVisibleIndexes[size_t(tag)] < static_cast<int32_t>(FSnapshots.size());
}

void TTilesViewHelper::Rebuild()
{
  FVisibleIndexes.clear();
  FTagOfIndex.assign(FSnapshots.size(), -1);
  for (size_t i = 0; i < FSnapshots.size(); ++i)
    if (FSnapshots[i]->MatchesFilter(FFilterText, FGroupFilter)) {
      FTagOfIndex[i] = static_cast<int32_t>(FVisibleIndexes.size());
      FVisibleIndexes.push_back(static_cast<int32_t>(i));
    }
  const int32_t n = static_cast<int32_t>(FVisibleIndexes.size());
  FEmptyLabel->setVisible(n == 0);
  FScrollBox->setVisible(n > 0);
  // Showing or removing a tile on a visible panel lays out every tile at once; with the panel
  // hidden while tiles come and go, the layout runs once when it shows again.
  const bool hideWhileBuilding = TileCount() != n && FFlowPanel->isVisible();
  if (hideWhileBuilding)
    FFlowPanel->hide();
  while (TileCount() > n) {
    TTileWidget* last = FTiles.back();
    FTiles.pop_back();
    FFlowLayout->removeWidget(last);
    delete last;
  }
  while (TileCount() < n)
    CreateTile(TileCount());
  int32_t w = 0, h = 0;
  TileBoxSize(FTileSize, 96, w, h);
  for (int32_t i = 0; i < n; ++i) {
    FTiles[size_t(i)]->Tag = i;
    FTiles[size_t(i)]->setFixedSize(w, h);
  }
  if (hideWhileBuilding)
    FFlowPanel->show();
  if (FHotIndex >= n)
    FHotIndex = -1;
}

void TTilesViewHelper::CreateTile(int32_t index)
{
  auto* tile = new TTileWidget(*this, FFlowPanel);
  tile->Tag = index;
  int32_t w = 0, h = 0;
  TileBoxSize(FTileSize, 96, w, h);
  tile->setFixedSize(w, h);
  FFlowLayout->addWidget(tile);
  tile->show();
  FTiles.push_back(tile);
}

void TTilesViewHelper::InvalidateTile(int32_t index)
{
  if (QWidget* tile = Tile(index))
    tile->update();
}

void TTilesViewHelper::RepaintAll()
{
  // One update of the panel repaints the tiles it shows; an update per tile costs a pass over
  // all tiles each.
  FFlowPanel->update();
}

void TTilesViewHelper::Refresh(int32_t keptId)
{
  Rebuild();
  SelectById(keptId);
  RepaintAll();
}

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
  FSnapshots = std::move(snapshots);
  FIndexById.clear();
  FIndexById.reserve(FSnapshots.size());
  for (size_t i = 0; i < FSnapshots.size(); ++i)
    FIndexById.emplace(FSnapshots[i]->ID, i);
  Refresh(kept);
}

void TTilesViewHelper::UpdateSnapshots(const std::vector<THostSnapshotPtr>& changed)
{
  // Past this many changed tiles one repaint of the panel is cheaper than one per tile.
  constexpr size_t TileRepaintLimit = 64;
  const bool filtering = !FFilterText.empty() || FGroupFilter != TStatusGroup::sgAll;
  bool relayout = false;
  std::vector<int32_t> repaint;
  for (const THostSnapshotPtr& s : changed) {
    const auto it = FIndexById.find(s->ID);
    if (it == FIndexById.end())
      continue;
    const size_t index = it->second;
    if (filtering && FSnapshots[index]->MatchesFilter(FFilterText, FGroupFilter) !=
                         s->MatchesFilter(FFilterText, FGroupFilter))
      relayout = true;
    FSnapshots[index] = s;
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

void TTilesViewHelper::SetFilterText(const std::string& text)
{
  const int32_t kept = SelectedId();
  FFilterText = Trim(text);
  Refresh(kept);
}

void TTilesViewHelper::SetGroupFilter(TStatusGroup group)
{
  const int32_t kept = SelectedId();
  FGroupFilter = group;
  Refresh(kept);
}

void TTilesViewHelper::SetTileSize(uint8_t size)
{
  if (size == FTileSize)
    return;
  FTileSize = size;
  int32_t w = 0, h = 0;
  TileBoxSize(FTileSize, 96, w, h);
  for (TTileWidget* tile : FTiles)
    tile->setFixedSize(w, h);
  RepaintAll();
}

void TTilesViewHelper::ReloadColorScheme()
{
  FScheme = GetCurrentColorScheme();
  RepaintAll();
}

const THostSnapshot* TTilesViewHelper::GetSelectedSnapshot() const
{
  return IsShown(FSelectedIndex) ? FSnapshots[size_t(FVisibleIndexes[size_t(FSelectedIndex)])].get() : nullptr;
}

std::vector<int32_t> TTilesViewHelper::GetSelectedIds() const
{
  const THostSnapshot* s = GetSelectedSnapshot();
  return s == nullptr ? std::vector<int32_t>{} : std::vector<int32_t>{s->ID};
}

void TTilesViewHelper::TilePaint(TTileWidget& tile)
{
  if (!IsShown(tile.Tag))
    return;
  QPainter painter(&tile);
  const QRect client = tile.rect();
  TQuillonDrawingCanvas* dc = BeginControlBitmap(FBitmap, painter, client, &tile);
  if (dc == nullptr)
    return;
  int32_t l, t, r, b;
  dc->ClientRect(l, t, r, b);
  const THostSnapshot& snap = *FSnapshots[size_t(FVisibleIndexes[size_t(tile.Tag)])];
  PaintTile(*dc, TTileRect{6, 6, r - 8, b - 8}, FillTileDrawData(snap, NowUTC()), *FScheme, FTileSize,
            tile.Tag == FHotIndex, tile.Tag == FSelectedIndex);
  EndControlBitmap(FBitmap, painter, client);
}

void TTilesViewHelper::TileClick(TTileWidget& tile)
{
  const int32_t previous = FSelectedIndex;
  FSelectedIndex = IsShown(tile.Tag) ? tile.Tag : -1;
  InvalidateTile(previous);
  InvalidateTile(FSelectedIndex);
  if (OnSelectionChange)
    OnSelectionChange();
}

void TTilesViewHelper::TileMouseEnter(TTileWidget& tile)
{
  if (FHotIndex == tile.Tag)
    return;
  const int32_t previous = FHotIndex;
  FHotIndex = tile.Tag;
  InvalidateTile(previous);
  InvalidateTile(FHotIndex);
}

void TTilesViewHelper::TileMouseLeave(TTileWidget& tile)
{
  (void)tile;
  const int32_t previous = FHotIndex;
  FHotIndex = -1;
  InvalidateTile(previous);
}
