#include "Quillon.Canvas.D2D.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPolygonF>
#include <QTransform>

#include <cfenv>
#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr int32_t MaxStates = 64;
constexpr int32_t MaxLayers = 256;
constexpr uint8_t KindNone = 0;
constexpr uint8_t KindRectClip = 1;
constexpr uint8_t KindLayer = 2;

QColor ToQColor(const TQuillonWebColor& c) { return QColor(c.R, c.G, c.B, c.A); }

bool AllFinite(std::initializer_list<double> values)
{
  for (double v : values)
    if (!std::isfinite(v))
      return false;
  return true;
}

// The pixel memory of a surface: a premultiplied ARGB image, which is B, G, R, A in memory on
// the little-endian machines the program runs on.
class TQuillonQtSurface : public TQuillonSurface {
public:
  TQuillonQtSurface(int32_t width, int32_t height) : Image(width, height, QImage::Format_ARGB32_Premultiplied)
  {
    Width = width;
    Height = height;
    Stride = width * 4;
  }

  void* GetBits() override { return Image.isNull() ? nullptr : Image.bits(); }

  void PaintTo(TQuillonDC dc, int32_t x, int32_t y, int32_t w, int32_t h, bool opaque) override
  {
    if (dc == nullptr || Image.isNull())
      return;
    dc->save();
    dc->resetTransform();
    if (opaque) {
      // The alpha bytes are not looked at: the pixels are shown as they are.
      const QImage rgb(Image.constBits(), Image.width(), Image.height(), Image.bytesPerLine(), QImage::Format_RGB32);
      dc->drawImage(QRect(x, y, w, h), rgb);
    } else {
      dc->drawImage(QRect(x, y, w, h), Image);
    }
    dc->restore();
  }

  QImage* GetBitmap() override { return &Image; }

  QImage Image;
};

struct TImageRecord {
  QImage Image;
};

TImageRecord* RecordOf(TQuillonImageHandle image) { return reinterpret_cast<TImageRecord*>(image); }

struct TStrokeStyle {
  Qt::PenCapStyle Cap = Qt::FlatCap;
  Qt::PenJoinStyle Join = Qt::MiterJoin;
  double MiterLimit = 10;
  std::vector<double> Dashes;  // in stroke widths; empty for solid
  double Offset = 0;           // in stroke widths
};

}  // namespace

struct TQuillonD2DCanvas::TImpl {
  struct State {
    QTransform Transform;
    int32_t LayerCount = 0;
  };

  struct Layer {
    uint8_t Kind = KindNone;
    QRectF PrevClip;
    // An image layer; the painter holds the image's address, so it lives on the heap.
    std::unique_ptr<QImage> Image;
    std::unique_ptr<QPainter> Painter;
    QPainter* Parent = nullptr;
    QPointF ParentOrigin;
    QPointF Origin;
    bool Empty = false;
    double Opacity = 1;
    bool HasPath = false;
    QPainterPath Path;
    QTransform MaskTransform;
    bool HasMaskImage = false;
    QImage MaskImage;
    QRectF MaskRect;
  };

  // What a surface drawing puts aside of the drawing it interrupts.
  struct Phase {
    QPainter* Root = nullptr;
    QPainter* Current = nullptr;
    QPointF Origin;
    QTransform Transform;
    QRectF Clip;
    int32_t StateCount = 0;
    int32_t UnrecordedSaves = 0;
    int32_t Floor = 0;
    float Scale = 1;
    double DevicePixelRatio = 1;
  };

  TQuillonD2DCanvas& Owner;
  QPainter* Root = nullptr;     // the window's painter, or our painter on a surface
  QPainter* Current = nullptr;  // where drawing goes: Root or the innermost image layer
  QPointF Origin;               // the current painter's top-left in Root's coordinates
  QTransform Transform;         // canvas units to Root's coordinates
  QRectF Clip;                  // bounds of the clip in Root's coordinates
  double DevicePixelRatio = 1;  // device pixels per Root coordinate, for layer images

  State States[MaxStates];
  int32_t StateCount = 0;
  int32_t UnrecordedSaves = 0;
  std::vector<Layer> Layers;  // the recorded entries, at most MaxLayers
  int32_t LayerCount = 0;
  int32_t Floor = 0;

  int32_t ViewportWidth = 800, ViewportHeight = 600;

  // The path being built.
  QPainterPath Path;
  bool HasPath = false;
  bool SinkOpen = false;
  bool FigureOpen = false;
  bool HasStart = false;
  float StartX = 0, StartY = 0;

  // The surface being drawn and the window state it put aside.
  TQuillonQtSurface* Surface = nullptr;
  std::unique_ptr<QPainter> SurfacePainter;
  Phase SurfaceSaved;

  // Floating-point exceptions stay masked while the painter works.
  int32_t FenvNesting = 0;
  int SavedExcepts = 0;

  explicit TImpl(TQuillonD2DCanvas& owner) : Owner(owner) { Layers.reserve(16); }

  void EnterFenv()
  {
    if (FenvNesting == 0) {
      SavedExcepts = fegetexcept();
      fedisableexcept(FE_ALL_EXCEPT);
    }
    ++FenvNesting;
  }

  void LeaveFenv()
  {
    if (FenvNesting <= 0)
      return;
    if (--FenvNesting == 0 && SavedExcepts != 0)
      feenableexcept(SavedExcepts);
  }

  void ApplyTransform()
  {
    if (Current != nullptr)
      Current->setWorldTransform(Transform * QTransform::fromTranslate(-Origin.x(), -Origin.y()));
  }

  static QRectF DeviceBounds(QPainter* painter, double dpr)
  {
    QPaintDevice* device = painter->device();
    if (device == nullptr)
      return QRectF(-1e9, -1e9, 2e9, 2e9);
    if (device->devType() == QInternal::Image)
      return QRectF(0, 0, device->width() / dpr, device->height() / dpr);
    return QRectF(0, 0, device->width(), device->height());
  }

  void StartPhase(QPainter* root, float scale)
  {
    Root = root;
    Current = root;
    Origin = QPointF();
    DevicePixelRatio = root->device() != nullptr ? root->device()->devicePixelRatioF() : 1.0;
    if (!(DevicePixelRatio > 0))
      DevicePixelRatio = 1;
    Clip = DeviceBounds(root, DevicePixelRatio);
    Transform = QTransform(scale, 0, 0, scale, 0, 0);
    root->setRenderHint(QPainter::Antialiasing, true);
    root->setRenderHint(QPainter::SmoothPixmapTransform, true);
    ApplyTransform();
  }

  // ---- Snapping ----

  QRectF Snapped(double x, double y, double w, double h) const
  {
    const double s = Owner.Scale;
    if (!(s > 0) || !std::isfinite(s))
      return QRectF(x, y, w, h);
    const double l = std::nearbyint(s * x) / s, t = std::nearbyint(s * y) / s;
    const double r = std::nearbyint(s * (x + w)) / s, b = std::nearbyint(s * (y + h)) / s;
    return QRectF(QPointF(l, t), QPointF(r, b));
  }

  // ---- Layer stack ----

  bool CanPush() const { return Current != nullptr && LayerCount < MaxLayers; }

  void PushKind(uint8_t kind)
  {
    if (LayerCount < MaxLayers) {
      Layer entry;
      entry.Kind = kind;
      entry.PrevClip = Clip;
      Layers.push_back(std::move(entry));
    }
    ++LayerCount;
  }

  void PushRectClip(const QRectF& canvasRect)
  {
    if (!CanPush()) {
      PushKind(KindNone);
      return;
    }
    // A rectangle without area (or with a NaN edge) clips everything away.
    const bool empty = !(canvasRect.width() > 0) || !(canvasRect.height() > 0) ||
                       !AllFinite({canvasRect.x(), canvasRect.y(), canvasRect.width(), canvasRect.height()});
    const QRectF device = empty ? QRectF() : Transform.mapRect(canvasRect);
    PushKind(KindRectClip);
    Current->save();
    Current->setWorldTransform(QTransform::fromTranslate(-Origin.x(), -Origin.y()));
    Current->setClipRect(device, Qt::IntersectClip);
    Clip = empty ? QRectF() : Clip.intersected(device);
    ApplyTransform();
  }

  // An image layer over the given bounds (Root coordinates) ∩ the clip.
  void PushImageLayer(const QRectF& bounds, Layer&& proto)
  {
    proto.Kind = KindLayer;
    proto.PrevClip = Clip;
    proto.Parent = Current;
    proto.ParentOrigin = Origin;
    QRectF area = bounds.intersected(Clip);
    QRect aligned = area.isEmpty() ? QRect() : area.toAlignedRect();
    proto.Empty = aligned.isEmpty();
    if (proto.Empty)
      aligned = QRect(0, 0, 1, 1);
    const int pw = std::max(1, static_cast<int>(std::ceil(aligned.width() * DevicePixelRatio)));
    const int ph = std::max(1, static_cast<int>(std::ceil(aligned.height() * DevicePixelRatio)));
    proto.Image = std::make_unique<QImage>(pw, ph, QImage::Format_ARGB32_Premultiplied);
    proto.Image->setDevicePixelRatio(DevicePixelRatio);
    proto.Image->fill(Qt::transparent);
    proto.Origin = aligned.topLeft();
    proto.Painter = std::make_unique<QPainter>(proto.Image.get());
    proto.Painter->setRenderHint(QPainter::Antialiasing, true);
    proto.Painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    if (proto.Empty)
      proto.Painter->setClipRect(QRect(0, 0, 0, 0));
    Current = proto.Painter.get();
    Origin = proto.Origin;
    Clip = proto.Empty ? QRectF() : QRectF(aligned);
    Layers.push_back(std::move(proto));
    ++LayerCount;
    ApplyTransform();
  }

  void PopEntry()
  {
    if (LayerCount <= Floor)
      return;
    --LayerCount;
    if (LayerCount >= MaxLayers)
      return;
    Layer entry = std::move(Layers.back());
    Layers.pop_back();
    if (entry.Kind == KindRectClip) {
      if (Current != nullptr) {
        Current->restore();
        ApplyTransform();
      }
    } else if (entry.Kind == KindLayer) {
      FinishLayer(entry);
    }
    Clip = entry.PrevClip;
  }

  void FinishLayer(Layer& entry)
  {
    entry.Painter->end();
    Current = entry.Parent;
    Origin = entry.ParentOrigin;
    if (!entry.Empty && (entry.HasPath || entry.HasMaskImage)) {
      QImage mask(entry.Image->size(), QImage::Format_ARGB32_Premultiplied);
      mask.setDevicePixelRatio(DevicePixelRatio);
      mask.fill(Qt::transparent);
      {
        QPainter mp(&mask);
        mp.setRenderHint(QPainter::Antialiasing, true);
        mp.setRenderHint(QPainter::SmoothPixmapTransform, true);
        mp.setWorldTransform(entry.MaskTransform * QTransform::fromTranslate(-entry.Origin.x(), -entry.Origin.y()));
        if (entry.HasPath)
          mp.fillPath(entry.Path, Qt::black);
        else
          mp.drawImage(entry.MaskRect, entry.MaskImage);
      }
      QPainter ip(entry.Image.get());
      ip.setCompositionMode(QPainter::CompositionMode_DestinationIn);
      ip.drawImage(QPointF(0, 0), mask);
    }
    if (!entry.Empty && Current != nullptr) {
      Current->save();
      Current->setWorldTransform(QTransform::fromTranslate(entry.Origin.x() - Origin.x(), entry.Origin.y() - Origin.y()));
      Current->setOpacity(entry.Opacity);
      Current->setCompositionMode(QPainter::CompositionMode_SourceOver);
      Current->drawImage(QPointF(0, 0), *entry.Image);
      Current->restore();
    }
    ApplyTransform();
  }

  void PopAll()
  {
    while (LayerCount > Floor)
      PopEntry();
  }

  // A layer through which what follows is composited with the opacity, masked by the path
  // (canvas units under the current transform) when one is given.
  bool PushGeometryLayer(const QPainterPath* path, double opacity)
  {
    if (!CanPush()) {
      PushKind(KindNone);
      return false;
    }
    Layer proto;
    proto.Opacity = opacity;
    QRectF bounds = Clip;
    if (path != nullptr) {
      proto.HasPath = true;
      proto.Path = *path;
      proto.MaskTransform = Transform;
      bounds = Transform.map(*path).boundingRect().adjusted(-1, -1, 1, 1);
    }
    PushImageLayer(bounds, std::move(proto));
    return true;
  }

  // ---- Paths ----

  void EndPath()
  {
    if (!SinkOpen)
      return;
    FigureOpen = false;
    SinkOpen = false;
  }

  void ReleasePath()
  {
    Path = QPainterPath();
    HasPath = false;
    SinkOpen = false;
    FigureOpen = false;
  }

  void SetFillRule(uint8_t rule)
  {
    if (SinkOpen)
      Path.setFillRule(rule == 1 ? Qt::OddEvenFill : Qt::WindingFill);
  }

  void EnsureFigure()
  {
    if (SinkOpen && !FigureOpen && HasStart) {
      Path.moveTo(StartX, StartY);
      FigureOpen = true;
    }
  }

  // ---- Strokes ----

  TStrokeStyle PathStrokeStyle(float width) const
  {
    TStrokeStyle st;
    switch (Owner.LineCap) {
      case 1: st.Cap = Qt::RoundCap; break;
      case 2: st.Cap = Qt::SquareCap; break;
      default: st.Cap = Qt::FlatCap; break;
    }
    switch (Owner.LineJoin) {
      case 1: st.Join = Qt::RoundJoin; break;
      case 2: st.Join = Qt::BevelJoin; break;
      default: st.Join = Qt::SvgMiterJoin; break;
    }
    st.MiterLimit = 4;
    if (!Owner.Dashes.empty() && width > 0) {
      bool valid = true;
      double sum = 0;
      for (float v : Owner.Dashes) {
        if (!std::isfinite(v) || v < 0)
          valid = false;
        sum += v;
      }
      if (valid && sum > 0 && std::isfinite(Owner.DashOffset)) {
        for (float v : Owner.Dashes)
          st.Dashes.push_back(double(v) / width);
        st.Offset = double(Owner.DashOffset) / width;
      } else {
        // A pattern the stroke cannot take draws the plain default stroke.
        st = TStrokeStyle{};
      }
    }
    return st;
  }

  // Zero-length dashes draw nothing in the painter, even with round or square caps: they are
  // drawn here as dots of the stroke width, where the pattern puts them.
  static void AddZeroDashDots(QPainterPath& dots, const QPainterPath& path, const TStrokeStyle& st, double width)
  {
    if (st.Dashes.empty() || st.Cap == Qt::FlatCap)
      return;
    std::vector<double> pattern = st.Dashes;
    if (pattern.size() % 2 == 1)
      pattern.insert(pattern.end(), st.Dashes.begin(), st.Dashes.end());
    bool anyZero = false;
    double period = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
      pattern[i] *= width;
      period += pattern[i];
      if (i % 2 == 0 && pattern[i] == 0)
        anyZero = true;
    }
    if (!anyZero || !(period > 0))
      return;
    const double r = width / 2;
    for (const QPolygonF& poly : path.toSubpathPolygons()) {
      double length = 0;
      for (int i = 1; i < poly.size(); ++i)
        length += QLineF(poly[i - 1], poly[i]).length();
      if (length / period > 1e6)
        continue;
      double offset = std::fmod(st.Offset * width, period);
      if (offset < 0)
        offset += period;
      // Walk the pattern from -offset along the polyline.
      double pos = -offset;
      int seg = 1;
      double segStart = 0;
      size_t k = 0;
      while (pos <= length + 1e-9) {
        if (k % 2 == 0 && pattern[k] == 0 && pos >= -1e-9 && poly.size() >= 1) {
          while (seg < poly.size() - 1 && segStart + QLineF(poly[seg - 1], poly[seg]).length() < pos) {
            segStart += QLineF(poly[seg - 1], poly[seg]).length();
            ++seg;
          }
          QPointF at = poly[0];
          QPointF dir(1, 0);
          if (poly.size() >= 2) {
            const QLineF l(poly[seg - 1], poly[seg]);
            const double len = l.length();
            const double t = len > 0 ? std::clamp((pos - segStart) / len, 0.0, 1.0) : 0;
            at = l.pointAt(t);
            if (len > 0)
              dir = QPointF(l.dx() / len, l.dy() / len);
          }
          if (st.Cap == Qt::RoundCap) {
            dots.addEllipse(at, r, r);
          } else {
            const QPointF n(-dir.y(), dir.x());
            QPolygonF sq;
            sq << at + (dir + n) * r << at + (dir - n) * r << at + (-dir - n) * r << at + (-dir + n) * r;
            dots.addPolygon(sq);
            dots.closeSubpath();
          }
        }
        pos += pattern[k];
        k = (k + 1) % pattern.size();
      }
    }
  }

  void Stroke(const QPainterPath& path, const QBrush& brush, double width, const TStrokeStyle& st)
  {
    if (Current == nullptr || !(width > 0) || !std::isfinite(width))
      return;
    QPen pen(brush, width, Qt::SolidLine, st.Cap, st.Join);
    pen.setMiterLimit(st.MiterLimit);
    if (!st.Dashes.empty()) {
      QList<qreal> pattern(st.Dashes.begin(), st.Dashes.end());
      if (pattern.size() % 2 == 1)
        pattern.append(QList<qreal>(st.Dashes.begin(), st.Dashes.end()));
      pen.setDashPattern(pattern);
      pen.setDashOffset(st.Offset);
    }
    Current->strokePath(path, pen);
    QPainterPath dots;
    dots.setFillRule(Qt::WindingFill);
    AddZeroDashDots(dots, path, st, width);
    if (!dots.isEmpty())
      Current->fillPath(dots, brush);
  }

  // ---- Gradients ----

  static bool MakeStops(const TQuillonGradientBase* g, QGradient& gradient)
  {
    if (g == nullptr || g->ColorPoints.size() < 2)
      return false;
    QGradientStops stops;
    stops.reserve(static_cast<qsizetype>(g->ColorPoints.size()));
    double last = 0;
    for (const TQuillonColorPoint& p : g->ColorPoints) {
      double at = std::isfinite(p.Offset) ? std::clamp(double(p.Offset), 0.0, 1.0) : 0.0;
      at = std::max(at, last);
      last = at;
      stops.append(QGradientStop(at, ToQColor(p.Color)));
    }
    gradient.setStops(stops);
    gradient.setSpread(QGradient::PadSpread);
    // Colours blend as straight RGBA, like the wedges of the conic fill.
    gradient.setInterpolationMode(QGradient::ComponentInterpolation);
    return true;
  }

  static bool LinearBrush(const TQuillonLinearGradientLayer* g, bool withTransform, QBrush& brush)
  {
    if (g == nullptr)
      return false;
    QLinearGradient lg(g->StartX, g->StartY, g->EndX, g->EndY);
    if (!MakeStops(g, lg))
      return false;
    brush = QBrush(lg);
    if (withTransform && g->HasTransform) {
      const TQuillonMatrix& m = g->Transform;
      brush.setTransform(QTransform(m.A, m.B, m.C, m.D, m.E, m.F));
    }
    return true;
  }

  static bool RadialBrush(const TQuillonRadialGradientLayer* g, bool withTransform, QBrush& brush)
  {
    if (g == nullptr)
      return false;
    const double cx = g->CenterX, cy = g->CenterY, rx = g->RadiusX, ry = g->RadiusY;
    QRadialGradient rg(cx, cy, rx, cx, cy);
    if (!MakeStops(g, rg))
      return false;
    if (!(rx > 0) || !(ry > 0) || !AllFinite({cx, cy, rx, ry})) {
      // A gradient with no extent shows its last colour everywhere.
      brush = QBrush(ToQColor(g->ColorPoints.back().Color));
      return true;
    }
    brush = QBrush(rg);
    QTransform t = QTransform::fromTranslate(-cx, -cy) * QTransform::fromScale(1, ry / rx) *
                   QTransform::fromTranslate(cx, cy);
    if (withTransform && g->HasTransform) {
      const TQuillonMatrix& m = g->Transform;
      t = t * QTransform(m.A, m.B, m.C, m.D, m.E, m.F);
    }
    brush.setTransform(t);
    return true;
  }
};

namespace {

// The rounded-rectangle outline: a corner is rounded only when both its radii are above 0.
QPainterPath RoundedRectPath(double x, double y, double w, double h, const TQuillonBorderRadiuses& r)
{
  QPainterPath p;
  p.setFillRule(Qt::WindingFill);
  auto rounded = [](float rx, float ry) { return rx > 0 && ry > 0; };
  p.moveTo(x, y + r.TopLeftY);
  if (rounded(r.TopLeftX, r.TopLeftY))
    p.arcTo(QRectF(x, y, 2.0 * r.TopLeftX, 2.0 * r.TopLeftY), 180, -90);
  else
    p.lineTo(x, y);
  p.lineTo(x + w - r.TopRightX, y);
  if (rounded(r.TopRightX, r.TopRightY))
    p.arcTo(QRectF(x + w - 2.0 * r.TopRightX, y, 2.0 * r.TopRightX, 2.0 * r.TopRightY), 90, -90);
  else
    p.lineTo(x + w, y);
  p.lineTo(x + w, y + h - r.BottomRightY);
  if (rounded(r.BottomRightX, r.BottomRightY))
    p.arcTo(QRectF(x + w - 2.0 * r.BottomRightX, y + h - 2.0 * r.BottomRightY, 2.0 * r.BottomRightX,
                   2.0 * r.BottomRightY),
            0, -90);
  else
    p.lineTo(x + w, y + h);
  p.lineTo(x + r.BottomLeftX, y + h);
  if (rounded(r.BottomLeftX, r.BottomLeftY))
    p.arcTo(QRectF(x, y + h - 2.0 * r.BottomLeftY, 2.0 * r.BottomLeftX, 2.0 * r.BottomLeftY), 270, -90);
  else
    p.lineTo(x, y + h);
  p.closeSubpath();
  return p;
}

}  // namespace

TQuillonD2DCanvas::TQuillonD2DCanvas() : d(std::make_unique<TImpl>(*this)) {}

TQuillonD2DCanvas::~TQuillonD2DCanvas()
{
  BeforeDestruction();
  if (d->Surface != nullptr)
    EndDrawSurface();
  if (d->Root != nullptr)
    EndPaint();
}

int32_t TQuillonD2DCanvas::StateCount() const { return d->StateCount; }
int32_t TQuillonD2DCanvas::LayerCount() const { return d->LayerCount; }
int32_t TQuillonD2DCanvas::LayerFloor() const { return d->Floor; }

// ---- Paint cycle ----

void TQuillonD2DCanvas::BeginPaint(TQuillonDC dc)
{
  if (dc == nullptr || !dc->isActive())
    return;
  d->StateCount = 0;
  d->UnrecordedSaves = 0;
  d->LayerCount = 0;
  d->Floor = 0;
  d->Layers.clear();
  d->EnterFenv();
  dc->save();
  d->StartPhase(dc, Scale);
}

void TQuillonD2DCanvas::EndPaint()
{
  if (d->Root == nullptr || d->Surface != nullptr)
    return;
  d->PopAll();
  d->Root->restore();
  d->Root = nullptr;
  d->Current = nullptr;
  d->LeaveFenv();
}

float TQuillonD2DCanvas::GetDeviceScale(TQuillonWindow window)
{
  if (window == nullptr)
    return 1.0f;
  return static_cast<float>(window->devicePixelRatioF());
}

void TQuillonD2DCanvas::SetViewportSize(int32_t width, int32_t height, float)
{
  d->ViewportWidth = width;
  d->ViewportHeight = height;
}

// ---- Surfaces ----

std::unique_ptr<TQuillonSurface> TQuillonD2DCanvas::DoCreateSurface(int32_t width, int32_t height)
{
  return std::make_unique<TQuillonQtSurface>(width, height);
}

bool TQuillonD2DCanvas::BeginDrawSurface(TQuillonSurface* surface, float scale)
{
  auto* qs = dynamic_cast<TQuillonQtSurface*>(surface);
  if (qs == nullptr || qs->Image.isNull() || d->Surface != nullptr || !(scale > 0) || !std::isfinite(scale))
    return false;
  TImpl::Phase& saved = d->SurfaceSaved;
  saved = TImpl::Phase{d->Root, d->Current, d->Origin, d->Transform, d->Clip, d->StateCount, d->UnrecordedSaves,
                       d->Floor, Scale, d->DevicePixelRatio};
  d->Surface = qs;
  d->SurfacePainter = std::make_unique<QPainter>(&qs->Image);
  d->Floor = d->LayerCount;
  d->UnrecordedSaves = 0;
  Scale = scale;
  d->EnterFenv();
  d->StartPhase(d->SurfacePainter.get(), scale);
  return true;
}

void TQuillonD2DCanvas::EndDrawSurface()
{
  if (d->Surface == nullptr)
    return;
  d->PopAll();
  d->SurfacePainter->end();
  d->SurfacePainter.reset();
  d->Surface = nullptr;
  const TImpl::Phase& saved = d->SurfaceSaved;
  d->Root = saved.Root;
  d->Current = saved.Current;
  d->Origin = saved.Origin;
  d->Transform = saved.Transform;
  d->Clip = saved.Clip;
  d->StateCount = saved.StateCount;
  d->UnrecordedSaves = saved.UnrecordedSaves;
  d->Floor = saved.Floor;
  d->DevicePixelRatio = saved.DevicePixelRatio;
  Scale = saved.Scale;
  d->ApplyTransform();
  d->LeaveFenv();
}

void TQuillonD2DCanvas::Clear(const TQuillonWebColor& color)
{
  if (d->Surface == nullptr)
    return;
  QPainter* p = d->SurfacePainter.get();
  p->save();
  p->resetTransform();
  p->setClipping(false);
  p->setCompositionMode(QPainter::CompositionMode_Source);
  p->fillRect(QRect(0, 0, d->Surface->Width, d->Surface->Height), ToQColor(color));
  p->restore();
}

void TQuillonD2DCanvas::DrawSurface(TQuillonSurface* surface, float x, float y, float w, float h, float opacity)
{
  auto* qs = dynamic_cast<TQuillonQtSurface*>(surface);
  if (d->Current == nullptr || qs == nullptr || qs->Image.isNull() || qs == d->Surface)
    return;
  d->Current->setOpacity(std::clamp(double(opacity), 0.0, 1.0));
  d->Current->drawImage(QRectF(x, y, w, h), qs->Image);
  d->Current->setOpacity(1);
}

// ---- State and layers ----

void TQuillonD2DCanvas::Save()
{
  if (d->Current == nullptr)
    return;
  if (d->StateCount >= MaxStates) {
    // Not recorded: its Restore must leave the enclosing state alone.
    ++d->UnrecordedSaves;
    return;
  }
  d->States[d->StateCount] = TImpl::State{d->Transform, d->LayerCount};
  ++d->StateCount;
}

void TQuillonD2DCanvas::Restore()
{
  if (d->Current == nullptr)
    return;
  if (d->UnrecordedSaves > 0) {
    --d->UnrecordedSaves;
    return;
  }
  if (d->StateCount < 1)
    return;
  --d->StateCount;
  const TImpl::State& st = d->States[d->StateCount];
  const int32_t target = std::max(st.LayerCount, d->Floor);
  while (d->LayerCount > target)
    d->PopEntry();
  d->Transform = st.Transform;
  d->ApplyTransform();
}

void TQuillonD2DCanvas::PushOpacity(float opacity)
{
  d->PushGeometryLayer(nullptr, std::isfinite(opacity) ? std::clamp(double(opacity), 0.0, 1.0) : 1.0);
}

void TQuillonD2DCanvas::PopLayer() { d->PopEntry(); }
void TQuillonD2DCanvas::PopClip() { d->PopEntry(); }

void TQuillonD2DCanvas::PushClip(TQuillonImageHandle image, float x, float y, float w, float h)
{
  TImageRecord* rec = RecordOf(image);
  if (rec == nullptr || !d->CanPush() || !(w > 0) || !(h > 0) || !AllFinite({x, y, w, h}) || rec->Image.isNull()) {
    d->PushKind(KindNone);
    return;
  }
  // The mask's coverage is the image's red channel: black pixels whose alpha is the red byte.
  QImage mask = rec->Image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  for (int row = 0; row < mask.height(); ++row) {
    auto* px = reinterpret_cast<uint32_t*>(mask.scanLine(row));
    for (int col = 0; col < mask.width(); ++col)
      px[col] = (px[col] & 0x00FF0000u) << 8;
  }
  TImpl::Layer proto;
  proto.HasMaskImage = true;
  proto.MaskImage = std::move(mask);
  proto.MaskRect = QRectF(x, y, w, h);
  proto.MaskTransform = d->Transform;
  d->PushImageLayer(d->Transform.mapRect(proto.MaskRect).adjusted(-1, -1, 1, 1), std::move(proto));
}

void TQuillonD2DCanvas::PushClipRect(const TQuillonPosition& rect, const TQuillonBorderRadiuses& radii)
{
  if (d->Current == nullptr)
    return;
  if (rect.Width > 0 && rect.Height > 0 &&
      (radii.TopLeftX > 0 || radii.TopRightX > 0 || radii.BottomRightX > 0 || radii.BottomLeftX > 0)) {
    const QPainterPath path = RoundedRectPath(rect.X, rect.Y, rect.Width, rect.Height, radii);
    d->PushGeometryLayer(&path, 1.0);
    return;
  }
  d->PushRectClip(d->Snapped(rect.X, rect.Y, rect.Width, rect.Height));
}

void TQuillonD2DCanvas::ConcatTransform(float a, float b, float c, float dd, float e, float f)
{
  if (d->Current == nullptr || !AllFinite({a, b, c, dd, e, f}))
    return;
  const QTransform n = QTransform(a, b, c, dd, e, f) * d->Transform;
  // The transform is kept to the range of Singles, like every other canvas coordinate.
  constexpr double maxSingle = std::numeric_limits<float>::max();
  for (double v : {n.m11(), n.m12(), n.m21(), n.m22(), n.dx(), n.dy()})
    if (!std::isfinite(v) || std::fabs(v) > maxSingle)
      return;
  d->Transform = n;
  d->ApplyTransform();
}

void TQuillonD2DCanvas::GetTransformScale(float& sx, float& sy)
{
  if (d->Current == nullptr) {
    sx = 1;
    sy = 1;
    return;
  }
  const QTransform& t = d->Transform;
  sx = static_cast<float>(std::sqrt(t.m11() * t.m11() + t.m21() * t.m21()));
  sy = static_cast<float>(std::sqrt(t.m12() * t.m12() + t.m22() * t.m22()));
}

// ---- Shapes ----

void TQuillonD2DCanvas::FillRect(float x, float y, float w, float h, const TQuillonWebColor& color)
{
  if (d->Current == nullptr || color.A == 0)
    return;
  d->Current->fillRect(d->Snapped(x, y, w, h), ToQColor(color));
}

void TQuillonD2DCanvas::FillBackgroundColor(float x, float y, float w, float h, const TQuillonBorderRadiuses& radii,
                                            const TQuillonWebColor& color)
{
  if (d->Current == nullptr || color.A == 0)
    return;
  if (radii.IsNonZero())
    d->Current->fillPath(RoundedRectPath(x, y, w, h, radii), ToQColor(color));
  else
    FillRect(x, y, w, h, color);
}

void TQuillonD2DCanvas::FillEllipse(float x, float y, float w, float h, const TQuillonWebColor& color)
{
  if (d->Current == nullptr || color.A == 0)
    return;
  QPainterPath p;
  p.addEllipse(QPointF(x + w / 2.0, y + h / 2.0), w / 2.0, h / 2.0);
  d->Current->fillPath(p, ToQColor(color));
}

void TQuillonD2DCanvas::DrawEllipse(float x, float y, float w, float h, const TQuillonWebColor& color,
                                    float strokeWidth)
{
  if (d->Current == nullptr || color.A == 0)
    return;
  QPainterPath p;
  p.addEllipse(QPointF(x + w / 2.0, y + h / 2.0), w / 2.0, h / 2.0);
  d->Stroke(p, ToQColor(color), strokeWidth, TStrokeStyle{});
}

void TQuillonD2DCanvas::DrawRect(float x, float y, float w, float h, const TQuillonWebColor& color, float strokeWidth)
{
  if (d->Current == nullptr || color.A == 0)
    return;
  QPainterPath p;
  p.addRect(d->Snapped(x, y, w, h));
  d->Stroke(p, ToQColor(color), strokeWidth, TStrokeStyle{});
}

void TQuillonD2DCanvas::DrawLine(float x1, float y1, float x2, float y2, const TQuillonWebColor& color,
                                 float strokeWidth, uint8_t style)
{
  if (d->Current == nullptr || color.A == 0)
    return;
  QPainterPath p;
  p.moveTo(x1, y1);
  p.lineTo(x2, y2);
  TStrokeStyle st;
  if (style == QuillonLineDotted || style == QuillonLineDashed) {
    st.Cap = Qt::RoundCap;
    st.Join = Qt::RoundJoin;
    st.MiterLimit = 1;
    st.Dashes = style == QuillonLineDotted ? std::vector<double>{0, 2} : std::vector<double>{2, 2};
  }
  d->Stroke(p, ToQColor(color), strokeWidth, st);
}

void TQuillonD2DCanvas::DrawPolyline(std::span<const float> points, const TQuillonWebColor& color, float strokeWidth)
{
  if (d->Current == nullptr || color.A == 0)
    return;
  const size_t count = points.size() / 2;
  if (count < 2)
    return;
  QPainterPath p;
  p.moveTo(points[0], points[1]);
  for (size_t i = 1; i < count; ++i)
    p.lineTo(points[2 * i], points[2 * i + 1]);
  TStrokeStyle st;
  st.Cap = Qt::RoundCap;
  st.Join = Qt::RoundJoin;
  st.MiterLimit = 10;
  d->Stroke(p, ToQColor(color), strokeWidth, st);
}

// ---- Paths ----

void TQuillonD2DCanvas::BeginPath()
{
  d->Path = QPainterPath();
  d->HasPath = true;
  d->SinkOpen = true;
  d->FigureOpen = false;
  d->HasStart = false;
}

void TQuillonD2DCanvas::MoveTo(float x, float y)
{
  if (!d->SinkOpen)
    BeginPath();
  if (!d->SinkOpen)
    return;
  d->Path.moveTo(x, y);
  d->FigureOpen = true;
  d->StartX = x;
  d->StartY = y;
  d->HasStart = true;
}

void TQuillonD2DCanvas::LineTo(float x, float y)
{
  d->EnsureFigure();
  if (d->SinkOpen && d->FigureOpen)
    d->Path.lineTo(x, y);
}

void TQuillonD2DCanvas::CubicTo(float x1, float y1, float x2, float y2, float x3, float y3)
{
  d->EnsureFigure();
  if (d->SinkOpen && d->FigureOpen)
    d->Path.cubicTo(x1, y1, x2, y2, x3, y3);
}

void TQuillonD2DCanvas::ClosePath()
{
  if (d->SinkOpen && d->FigureOpen) {
    d->Path.closeSubpath();
    d->FigureOpen = false;
  }
}

void TQuillonD2DCanvas::FillPath(const TQuillonWebColor& color, uint8_t fillRule)
{
  if (d->Current == nullptr)
    return;
  d->SetFillRule(fillRule);
  d->EndPath();
  if (d->HasPath && color.A != 0)
    d->Current->fillPath(d->Path, ToQColor(color));
  d->ReleasePath();
}

void TQuillonD2DCanvas::StrokePath(const TQuillonWebColor& color, float strokeWidth)
{
  if (d->Current == nullptr)
    return;
  d->EndPath();
  if (d->HasPath && color.A != 0)
    d->Stroke(d->Path, ToQColor(color), strokeWidth, d->PathStrokeStyle(strokeWidth));
  d->ReleasePath();
}

void TQuillonD2DCanvas::FillAndStrokePath(const TQuillonWebColor& fillColor, const TQuillonWebColor& strokeColor,
                                          float strokeWidth, uint8_t fillRule)
{
  if (d->Current == nullptr)
    return;
  d->SetFillRule(fillRule);
  d->EndPath();
  if (d->HasPath) {
    if (fillColor.A != 0)
      d->Current->fillPath(d->Path, ToQColor(fillColor));
    if (strokeColor.A != 0)
      d->Stroke(d->Path, ToQColor(strokeColor), strokeWidth, d->PathStrokeStyle(strokeWidth));
  }
  d->ReleasePath();
}

void TQuillonD2DCanvas::DiscardPath()
{
  d->EndPath();
  d->ReleasePath();
}

void TQuillonD2DCanvas::PushPathClip(uint8_t fillRule)
{
  if (d->Current == nullptr)
    return;
  d->SetFillRule(fillRule);
  d->EndPath();
  if (!d->HasPath || !d->CanPush())
    return;  // no entry at all; the ended path stays until the next BeginPath
  const QPainterPath path = d->Path;
  d->PushGeometryLayer(&path, 1.0);
  d->ReleasePath();
}

// ---- Gradients ----

void TQuillonD2DCanvas::FillLinearGradient(float x, float y, float w, float h, const TQuillonBorderRadiuses& radii,
                                           const TQuillonLinearGradientLayer* gradient)
{
  QBrush brush;
  if (d->Current == nullptr || !TImpl::LinearBrush(gradient, false, brush))
    return;
  if (radii.IsNonZero())
    d->Current->fillPath(RoundedRectPath(x, y, w, h, radii), brush);
  else
    d->Current->fillRect(d->Snapped(x, y, w, h), brush);
}

void TQuillonD2DCanvas::FillRadialGradient(float x, float y, float w, float h, const TQuillonBorderRadiuses& radii,
                                           const TQuillonRadialGradientLayer* gradient)
{
  QBrush brush;
  if (d->Current == nullptr || !TImpl::RadialBrush(gradient, false, brush))
    return;
  Save();
  if (radii.IsNonZero())
    d->Current->fillPath(RoundedRectPath(x, y, w, h, radii), brush);
  else
    d->Current->fillRect(d->Snapped(x, y, w, h), brush);
  Restore();
}

void TQuillonD2DCanvas::FillConicGradient(float x, float y, float w, float h, const TQuillonBorderRadiuses& radii,
                                          const TQuillonConicGradientLayer* gradient)
{
  if (d->Current == nullptr || gradient == nullptr || gradient->ColorPoints.size() < 2)
    return;
  const auto& points = gradient->ColorPoints;
  const double cx = gradient->CenterX, cy = gradient->CenterY;
  double r = 1.5 * std::max(std::max(std::fabs(double(x) + w - cx), std::fabs(x - cx)),
                            std::max(std::fabs(double(y) + h - cy), std::fabs(y - cy)));
  if (!(r >= 1))
    r = 1;
  Save();
  PushClipRect(TQuillonPosition::Create(x, y, w, h), radii);
  QPainter* p = d->Current;
  p->setRenderHint(QPainter::Antialiasing, false);
  const double pi = 3.141592653589793;
  for (int j = 0; j < 360; ++j) {
    const float t = static_cast<float>(j) / 360.0f;
    TQuillonWebColor c = points[0].Color;
    for (size_t k = 0; k + 1 < points.size(); ++k) {
      const float o0 = points[k].Offset, o1 = points[k + 1].Offset;
      if (o0 <= t && t <= o1) {
        if (double(o1) - o0 > 1e-4) {
          const double f = (double(t) - o0) / (double(o1) - o0);
          auto mix = [f](uint8_t a, uint8_t b) {
            return static_cast<uint8_t>(std::clamp(std::nearbyint((double(b) - a) * f + a), 0.0, 255.0));
          };
          const TQuillonWebColor &c0 = points[k].Color, &c1 = points[k + 1].Color;
          c = TQuillonWebColor::Create(mix(c0.R, c1.R), mix(c0.G, c1.G), mix(c0.B, c1.B), mix(c0.A, c1.A));
        } else {
          c = points[k + 1].Color;
        }
        break;
      }
    }
    const double a0 = (j + double(gradient->Angle) - 90) * pi / 180;
    const double a1 = (j + 1 + double(gradient->Angle) - 90) * pi / 180;
    if (!std::isfinite(a0) || !std::isfinite(a1))
      continue;
    QPainterPath wedge;
    wedge.moveTo(cx, cy);
    wedge.lineTo(cx + r * std::cos(a0), cy + r * std::sin(a0));
    wedge.lineTo(cx + r * std::cos(a1), cy + r * std::sin(a1));
    wedge.closeSubpath();
    if (c.A != 0)
      p->fillPath(wedge, ToQColor(c));
  }
  p->setRenderHint(QPainter::Antialiasing, true);
  Restore();
}

void TQuillonD2DCanvas::FillPathLinear(const TQuillonLinearGradientLayer* gradient, uint8_t fillRule)
{
  if (d->Current == nullptr)
    return;
  d->SetFillRule(fillRule);
  d->EndPath();
  QBrush brush;
  if (d->HasPath && TImpl::LinearBrush(gradient, true, brush))
    d->Current->fillPath(d->Path, brush);
  d->ReleasePath();
}

void TQuillonD2DCanvas::FillPathRadial(const TQuillonRadialGradientLayer* gradient, uint8_t fillRule)
{
  if (d->Current == nullptr)
    return;
  d->SetFillRule(fillRule);
  d->EndPath();
  QBrush brush;
  if (d->HasPath && TImpl::RadialBrush(gradient, true, brush))
    d->Current->fillPath(d->Path, brush);
  d->ReleasePath();
}

void TQuillonD2DCanvas::StrokePathLinear(const TQuillonLinearGradientLayer* gradient, float strokeWidth)
{
  if (d->Current == nullptr)
    return;
  d->EndPath();
  QBrush brush;
  if (d->HasPath && TImpl::LinearBrush(gradient, false, brush))
    d->Stroke(d->Path, brush, strokeWidth, d->PathStrokeStyle(strokeWidth));
  d->ReleasePath();
}

void TQuillonD2DCanvas::StrokePathRadial(const TQuillonRadialGradientLayer* gradient, float strokeWidth)
{
  if (d->Current == nullptr)
    return;
  d->EndPath();
  QBrush brush;
  if (d->HasPath && TImpl::RadialBrush(gradient, false, brush))
    d->Stroke(d->Path, brush, strokeWidth, d->PathStrokeStyle(strokeWidth));
  d->ReleasePath();
}

// ---- Images ----

TQuillonImageHandle TQuillonD2DCanvas::CreateImageFromBits(int32_t width, int32_t height, const void* bits,
                                                           int32_t stride)
{
  if (bits == nullptr || width <= 0 || height <= 0 || static_cast<int64_t>(width) * height > QuillonMaxPixels ||
      stride < width * 4)
    return 0;
  const QImage view(static_cast<const uchar*>(bits), width, height, stride, QImage::Format_ARGB32_Premultiplied);
  auto* rec = new TImageRecord{view.copy()};
  if (rec->Image.isNull()) {
    delete rec;
    return 0;
  }
  return reinterpret_cast<TQuillonImageHandle>(rec);
}

void TQuillonD2DCanvas::FreeImage(TQuillonImageHandle image) { delete RecordOf(image); }

void TQuillonD2DCanvas::GetImageSize(TQuillonImageHandle image, float& width, float& height)
{
  const TImageRecord* rec = RecordOf(image);
  width = rec != nullptr ? static_cast<float>(rec->Image.width()) : 0;
  height = rec != nullptr ? static_cast<float>(rec->Image.height()) : 0;
}

void TQuillonD2DCanvas::DrawImage(TQuillonImageHandle image, float x, float y, float w, float h)
{
  const TImageRecord* rec = RecordOf(image);
  if (d->Current == nullptr || rec == nullptr || !AllFinite({x, y, w, h}))
    return;
  d->Current->drawImage(QRectF(x, y, w, h), rec->Image);
}

TQuillonImageHandle TQuillonD2DCanvas::LoadImageFromPath(const std::string&) { return 0; }

// ---- Text, borders and offscreen drawing: not drawn by this canvas yet ----

float TQuillonD2DCanvas::MeasureText(std::string_view, TQuillonFontHandle) { return 0; }
void TQuillonD2DCanvas::DoDeleteFont(TQuillonFontHandle) {}

TQuillonFontHandle TQuillonD2DCanvas::CreateFont(const TQuillonFontDescription&, TQuillonFontMetrics& metrics)
{
  metrics = TQuillonFontMetrics{};
  return 0;
}

void TQuillonD2DCanvas::DrawText(std::string_view, TQuillonFontHandle, const TQuillonWebColor&, float, float, float,
                                 float)
{
}

float TQuillonD2DCanvas::PointsToPixels(float points) { return static_cast<float>(points * 96.0 / 72.0); }
void TQuillonD2DCanvas::DrawBorders(const TQuillonBorders&, const TQuillonPosition&, bool) {}
void TQuillonD2DCanvas::BeginOffscreen(int32_t, int32_t, const TQuillonWebColor&) {}
void TQuillonD2DCanvas::EndOffscreen() {}
