/*
 * Draws the canvas operations with Qt: calls in canvas units become QPainter calls on Current,
 * which is the root painter or that of the innermost image layer. Window paints, surfaces,
 * captures and offscreen targets each start a phase with its own root, clip and transform;
 * surfaces and captures put the interrupted phase aside and bring it back. Clips and opacity share
 * one stack, whose floor keeps a nested phase from popping entries of the outer one. Opacity,
 * masks and rounded clips draw into an image that is composited when popped. Image and font
 * handles are addresses of heap records.
 */
#include "Quillon.Canvas.D2D.h"

#include <QByteArray>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPolygonF>
#include <QRawFont>
#include <QTextLayout>
#include <QTransform>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <new>
#include <mutex>
#include <limits>
#include <vector>
#include <filesystem>
#include <iterator>
#include <optional>
#include <sstream>

#include "Quillon.ImageLoad.h"
#include "Quillon.SvgImageHook.h"
#include "Quillon.WebPDecode.h"

namespace {

// Limits of the two stacks. Saves beyond MaxStates are only counted, and entries beyond MaxLayers
// only raise LayerCount, so that a push still has its matching pop.
constexpr int32_t MaxStates = 64;
constexpr int32_t MaxLayers = 256;
// An entry that changes nothing. It is pushed where a clip or layer cannot be made, so that the
// caller's later pop does not take an outer entry instead.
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
  // QImage leaves its pixels uninitialised, so a drawing has to clear them first. A size Qt cannot
  // allocate gives a null image, which the methods below test for.
  TQuillonQtSurface(int32_t width, int32_t height) : Image(width, height, QImage::Format_ARGB32_Premultiplied)
  {
    Width = width;
    Height = height;
    // Rows of 32-bit pixels need no padding in a QImage, so the stride is exactly four bytes per
    // pixel.
    Stride = width * 4;
  }

  void* GetBits() override { return Image.isNull() ? nullptr : Image.bits(); }

  void PaintTo(TQuillonDC dc, int32_t x, int32_t y, int32_t w, int32_t h, bool opaque) override
  {
    if (dc == nullptr || Image.isNull())
      return;
    // The painter belongs to the caller; the save lets the restore below bring back its transform,
    // composition mode and hints.
    dc->save();
    // The target rectangle is meant in the device context's own coordinates, so a transform the
    // caller has set must not move it.
    dc->resetTransform();
    const bool stretched = w != Width || h != Height;
    // Opaque pixels are copied as they are; the others are blended over what is there.
    dc->setCompositionMode(opaque ? QPainter::CompositionMode_Source : QPainter::CompositionMode_SourceOver);
    dc->setRenderHint(QPainter::SmoothPixmapTransform, stretched);
    dc->drawImage(QRect(x, y, w, h), Image);
    dc->restore();
  }

  // A painter straight on the pixels, made on first use; drawing the surface through the canvas
  // ends it first (an image takes one painter at a time).
  TQuillonDC GetDC() override
  {
    if (!Dc && !Image.isNull())
      Dc = std::make_unique<QPainter>(&Image);
    return Dc.get();
  }

  // Painters handed out by GetDC are gone after this; the next GetDC makes a new one.
  void EndDC()
  {
    if (Dc)
      Dc->end();
    Dc.reset();
  }

  ~TQuillonQtSurface() override { EndDC(); }

  QImage* GetBitmap() override { return &Image; }

  QImage Image;
  std::unique_ptr<QPainter> Dc;
};

// What an image handle points to: finished pixels in Image, an encoded picture still waiting in
// Encoded, or a drawing in Svg. Width and Height hold the announced size and count only while
// Image is null.
struct TImageRecord {
  QImage Image;
  QByteArray Encoded;  // a loaded picture, decoded at its first draw
  int32_t Width = 0, Height = 0;
  TQuillonSvgRendererBase* Svg = nullptr;
  bool NoIntrinsicSize = false;
  float AspectRatio = 0;

  // Decodes on first use and drops the encoded bytes whether or not that worked, so a broken
  // picture is tried once and gives a null image from then on.
  const QImage& Pixels()
  {
    if (Image.isNull() && !Encoded.isEmpty()) {
      Image = DecodeImagePremultiplied(Encoded);
      Encoded.clear();
    }
    return Image;
  }
};

// The handle is the record's address as an integer, so handle 0 gives a null record, which callers
// have to test for.
TImageRecord* RecordOf(TQuillonImageHandle image) { return reinterpret_cast<TImageRecord*>(image); }

// The defaults are the plain solid stroke. PathStrokeStyle goes back to them when a dash pattern
// cannot be used.
struct TStrokeStyle {
  Qt::PenCapStyle Cap = Qt::FlatCap;
  Qt::PenJoinStyle Join = Qt::MiterJoin;
  double MiterLimit = 10;
  std::vector<double> Dashes;  // in stroke widths; empty for solid
  double Offset = 0;           // in stroke widths
};

// The record behind a font handle. Qt resolves a font to whole pixels and rounds each advance to
// 1/64 pixel, so text is laid out in a font of LayoutPixels and everything measured or drawn with
// it is scaled by Factor to the exact size: widths then grow exactly with the size. The raw font
// keeps the exact size for metrics and glyph outlines.
struct TFontRecord {
  QFont Font;
  QFont SmallFont;  // small capitals: 80 % of the size
  QRawFont Raw;
  double Size = 0;
  // Size / LayoutPixels. A font of size 16 has Factor 0.0625, so a line measured as 800 at the
  // layout size is 50 units wide.
  double Factor = 1;
  TQuillonFontMetrics Metrics;
  int32_t Decoration = 0;
  bool SmallCaps = false;
};

// Large enough that the rounding of advances vanishes, small enough that Qt still caches the
// glyph metrics of the font (much larger sizes measure at half the speed).
constexpr int LayoutPixels = 256;

// The length of the step that stands for a line without length (see LineTo).
constexpr double kZeroStep = 1e-4;

TFontRecord* FontOf(TQuillonFontHandle font) { return reinterpret_cast<TFontRecord*>(font); }

QString ToQString(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Without hinting, glyph shapes and advances keep their proportions at different sizes, which the
// scaling from the layout size relies on. Antialiasing without subpixels also suits layers that
// have alpha.
QFont MakeQFont(const QString& family, int pixels, int weight, bool italic)
{
  QFont f(family);
  // QFont refuses a pixel size of 0 or less, hence the lower bound.
  f.setPixelSize(std::max(1, pixels));
  f.setWeight(static_cast<QFont::Weight>(weight));
  f.setItalic(italic);
  f.setHintingPreference(QFont::PreferNoHinting);
  f.setStyleStrategy(static_cast<QFont::StyleStrategy>(QFont::PreferAntialias | QFont::NoSubpixelAntialias));
  return f;
}

// A family the font database has, whose outline font gives its units per em.
bool FamilyAccepted(const std::string& family, int weight, bool italic)
{
  const QString name = QString::fromStdString(family);
  if (name.isEmpty() || !QFontDatabase::families().contains(name, Qt::CaseInsensitive))
    return false;
  // The size 16 is only a probe: the check needs a raw font that opens and knows its units per em,
  // not its metrics.
  const QRawFont raw = QRawFont::fromFont(MakeQFont(name, 16, weight, italic));
  return raw.isValid() && raw.unitsPerEm() > 0;
}

// One line of text laid out without wrapping at the font's whole size; small capitals upper-case
// each UTF-16 unit alone and set the changed runs smaller.
struct TLineLayout {
  QString Text;
  QTextLayout Layout;
  QTextLine Line;

  TLineLayout(const TFontRecord& font, std::string_view utf8, bool smallCaps, Qt::LayoutDirection direction,
              QTextOption::WrapMode wrap)
      : Text(ToQString(utf8))
  {
    // Marks the units that upper-casing altered. QChar::toUpper turns one unit into one unit, so
    // the text keeps its length and these indexes stay right for the format ranges.
    std::vector<bool> changed;
    if (smallCaps) {
      changed.resize(static_cast<size_t>(Text.size()));
      for (qsizetype i = 0; i < Text.size(); ++i) {
        const QChar upper = Text[i].toUpper();
        changed[static_cast<size_t>(i)] = upper != Text[i];
        Text[i] = upper;
      }
    }
    Layout.setText(Text);
    Layout.setFont(font.Font);
    QTextOption option;
    option.setWrapMode(wrap);
    option.setUseDesignMetrics(true);
    // Trailing spaces then count in naturalTextWidth, so a text measured with a space at its end
    // includes that space.
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    option.setTextDirection(direction);
    // Plain AlignLeft is mirrored for right-to-left text. AlignAbsolute stops that, so x is the
    // left end of the line in both directions.
    option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    Layout.setTextOption(option);
    if (smallCaps) {
      QList<QTextLayout::FormatRange> ranges;
      // Neighbouring changed units join into one range set in SmallFont. In "Tea 2" the units 1
      // and 2 changed, which gives one range with start 1 and length 2; the T, the space and the
      // digit keep the full size.
      for (size_t i = 0; i < changed.size();) {
        if (!changed[i]) {
          ++i;
          continue;
        }
        size_t j = i;
        while (j < changed.size() && changed[j])
          ++j;
        QTextLayout::FormatRange range;
        range.start = static_cast<int>(i);
        range.length = static_cast<int>(j - i);
        range.format.setFont(font.SmallFont);
        ranges.append(range);
        i = j;
      }
      Layout.setFormats(ranges);
    }
  }

  // Lays the text out as one line; false when Qt gives no line.
  bool SingleLine()
  {
    // Qt wants createLine only between beginLayout and endLayout. The very wide line leaves the
    // text in one piece, and naturalTextWidth later tells how much of that width it used.
    Layout.beginLayout();
    Line = Layout.createLine();
    if (Line.isValid())
      Line.setLineWidth(1e6);
    Layout.endLayout();
    return Line.isValid();
  }
};

// The families the platform's font configuration chooses for the generic names, and the
// desktop's UI font. Needs the application's font database; without one the defaults stay.
void FillGenericFamilies()
{
  if (QGuiApplication::instance() == nullptr)
    return;
  // Starting from the present families keeps the old name wherever the platform gives none.
  TQuillonGenericFamilies families = GetGenericFamilies();
  auto match = [](const char* generic, QFont::StyleHint hint, std::string& out) {
    QFont font(QString::fromLatin1(generic));
    font.setStyleHint(hint);
    const QString family = QFontInfo(font).family();
    if (!family.isEmpty())
      out = family.toStdString();
  };
  match("sans-serif", QFont::SansSerif, families.SansSerif);
  match("serif", QFont::Serif, families.Serif);
  match("monospace", QFont::Monospace, families.Monospace);
  const QString ui = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
  if (!ui.isEmpty())
    families.SystemUi = ui.toStdString();
  SetGenericFamilies(families);
}

}  // namespace

struct TQuillonD2DCanvas::TImpl {
  // What Save records: the transform, and the height of the entry stack down to which Restore
  // pops.
  struct State {
    QTransform Transform;
    int32_t LayerCount = 0;
  };

  // One entry of the clip and layer stack. A rectangle clip needs only PrevClip; an image layer
  // also keeps the painter, origin and layer index to bring back at its pop, and the mask to apply
  // then.
  struct Layer {
    uint8_t Kind = KindNone;
    QRectF PrevClip;
    // An image layer; the painter holds the image's address, so it lives on the heap.
    std::unique_ptr<QImage> Image;
    // Declared after Image so that it is destroyed first: a painter must not outlive the image it
    // paints on.
    std::unique_ptr<QPainter> Painter;
    QPainter* Parent = nullptr;
    QPointF ParentOrigin;
    QPointF Origin;
    // Set when the layer lies outside the clip or nothing was drawn into it; FinishLayer then
    // composites nothing.
    bool Empty = false;
    double Opacity = 1;
    // What was drawn into the image (Root coordinates): only that much is composited.
    QRectF Dirty;
    int32_t PrevTop = -1;
    bool HasPath = false;
    QPainterPath Path;
    // The transform at the time of the push. The mask is drawn only at the pop, when the canvas
    // transform may have changed.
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
    int32_t TopImageLayer = -1;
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
  int32_t TopImageLayer = -1;  // index in Layers of the innermost image layer
  // Height of the stack with unrecorded entries counted, so it can be greater than the size of
  // Layers.
  int32_t LayerCount = 0;
  // Pops stop at this height. A surface drawing or a capture raises it to the height it finds.
  int32_t Floor = 0;

  int32_t ViewportWidth = 800, ViewportHeight = 600;

  // The path being built.
  QPainterPath Path;
  // HasPath stays true after EndPath, while SinkOpen turns false so that lines and curves are
  // refused. HasStart tells that a MoveTo has given a point from which a new figure can go on
  // after a close.
  bool HasPath = false;
  bool SinkOpen = false;
  bool FigureOpen = false;
  bool HasStart = false;
  float StartX = 0, StartY = 0;

  // The surface being drawn and the window state it put aside.
  TQuillonQtSurface* Surface = nullptr;
  std::unique_ptr<QPainter> SurfacePainter;
  Phase SurfaceSaved;

  // 0, or 1 and 2 while the two passes of a groove or ridge border run.
  int32_t BorderPass = 0;

  // A capture: its image and painter, and what it put aside.
  std::unique_ptr<QImage> CaptureImage;
  std::unique_ptr<QPainter> CapturePainter;
  Phase CaptureSaved;
  int32_t SavedFloor = 0;

  // Offscreen drawing: its image stays readable after the drawing ended.
  std::unique_ptr<QImage> OffscreenImage;
  std::unique_ptr<QPainter> OffscreenPainter;
  bool OffscreenActive = false;
  // True from BeginOffscreen to EndOffscreen. The drawing itself can end earlier, in
  // LockTargetBits, which leaves the exceptions masked until the image is released.
  bool OffscreenFenv = false;

  Phase SavePhase() const
  {
    return Phase{Root, Current, Origin, Transform, Clip, StateCount, UnrecordedSaves, Floor, Owner.Scale,
                 DevicePixelRatio, TopImageLayer};
  }

  // Brings back a phase except for Floor and the canvas scale. EndCapture takes the floor from
  // SavedFloor, and a capture does not change the scale.
  void PutBack(const Phase& saved)
  {
    Root = saved.Root;
    Current = saved.Current;
    Origin = saved.Origin;
    Transform = saved.Transform;
    Clip = saved.Clip;
    StateCount = saved.StateCount;
    UnrecordedSaves = saved.UnrecordedSaves;
    DevicePixelRatio = saved.DevicePixelRatio;
    TopImageLayer = saved.TopImageLayer;
    ApplyTransform();
  }

  // Ends the painter but keeps OffscreenImage, so that its pixels can still be read. A second call
  // finds OffscreenActive false and does nothing.
  void EndOffscreenDrawing()
  {
    if (!OffscreenActive || Current == nullptr)
      return;
    PopAll();
    OffscreenPainter->end();
    OffscreenPainter.reset();
    Root = Current = nullptr;
    OffscreenActive = false;
  }

  // Floating-point exceptions stay masked while the painter works.
  int32_t FenvNesting = 0;
  int SavedExcepts = 0;

  explicit TImpl(TQuillonD2DCanvas& owner) : Owner(owner) { Layers.reserve(16); }

  // Calls are counted because fonts are made and measured while a paint runs: only the outermost
  // pair switches the exceptions off and on again. The floating-point environment belongs to the
  // thread, so both halves of a pair have to run on the same one.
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
    // When no exception was enabled at the outermost entry there is nothing to switch back on.
    if (--FenvNesting == 0 && SavedExcepts != 0)
      feenableexcept(SavedExcepts);
  }

  // Notes that something inside the canvas rectangle (grown by pad units) was drawn.
  void Mark(const QRectF& bounds, double pad, bool inRootCoordinates = false)
  {
    // Drawing straight on the root needs no record, since only image layers are composited later.
    if (TopImageLayer < 0)
      return;
    Layer& layer = Layers[static_cast<size_t>(TopImageLayer)];
    const QRectF grown = bounds.normalized().adjusted(-pad, -pad, pad, pad);
    // One more unit on each side takes in antialiased edges. Marks made by FinishLayer are already
    // whole Root coordinates and are taken as they are.
    QRectF device = inRootCoordinates ? grown : Transform.mapRect(grown).adjusted(-1, -1, 1, 1);
    // A rectangle that is not finite marks a huge area instead of none, because pixels outside
    // Dirty are lost at the pop. FinishLayer cuts the area back to the image.
    if (!AllFinite({device.x(), device.y(), device.width(), device.height()}))
      device = QRectF(-1e9, -1e9, 2e9, 2e9);
    layer.Dirty = layer.Dirty.isNull() ? device : layer.Dirty.united(device);
  }

  void ApplyTransform()
  {
    // Qt applies the left factor first: canvas units go to Root's coordinates and are then shifted
    // by the layer's origin. In a layer whose origin is (100, 50), the root point (120, 60) falls
    // on its own (20, 10).
    if (Current != nullptr)
      Current->setWorldTransform(Transform * QTransform::fromTranslate(-Origin.x(), -Origin.y()));
  }

  // The painter's extent in Root's coordinates. An image of 300 pixels at ratio 1.5 is 200 units
  // wide. A painter without a device gets bounds wide enough not to limit the drawing.
  static QRectF DeviceBounds(QPainter* painter, double dpr)
  {
    QPaintDevice* device = painter->device();
    if (device == nullptr)
      return QRectF(-1e9, -1e9, 2e9, 2e9);
    if (device->devType() == QInternal::Image)
      return QRectF(0, 0, device->width() / dpr, device->height() / dpr);
    return QRectF(0, 0, device->width(), device->height());
  }

  // Points drawing at a painter and resets origin, clip and transform. The entry stack, its floor
  // and TopImageLayer are not touched; the callers set those themselves.
  void StartPhase(QPainter* root, float scale)
  {
    Root = root;
    Current = root;
    Origin = QPointF();
    DevicePixelRatio = root->device() != nullptr ? root->device()->devicePixelRatioF() : 1.0;
    // The negated test catches a NaN ratio as well as 0 and negative ones.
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
    // Rounds the edges rather than the width, so rectangles that share an edge still share it. At
    // scale 1.5, x 1 and w 2 have edges at 1.5 and 4.5 pixels; the default rounding takes halves
    // to the even number, 2 and 4, and the result runs from 1.333 to 2.667.
    const double s = Owner.Scale;
    if (!(s > 0) || !std::isfinite(s))
      return QRectF(x, y, w, h);
    const double l = std::nearbyint(s * x) / s, t = std::nearbyint(s * y) / s;
    const double r = std::nearbyint(s * (x + w)) / s, b = std::nearbyint(s * (y + h)) / s;
    return QRectF(QPointF(l, t), QPointF(r, b));
  }

  // ---- Layer stack ----

  bool CanPush() const { return Current != nullptr && LayerCount < MaxLayers; }

  // The count rises even when the stack is full and nothing is recorded. With 256 entries
  // recorded, one more push gives 257 and its pop goes back to 256 without touching Layers; the
  // pop after that takes the last recorded entry.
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
    // The restore in PopEntry matches this save and brings back the painter's earlier clip, so one
    // save stays open for as long as the entry lives.
    Current->save();
    // The rectangle is already in Root's coordinates, so while the clip is set only the layer's
    // origin may be subtracted.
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
    proto.PrevTop = TopImageLayer;
    // Only the part inside the present clip can ever show, so the image is made no larger than
    // that, rounded outward to whole units.
    QRectF area = bounds.intersected(Clip);
    QRect aligned = area.isEmpty() ? QRect() : area.toAlignedRect();
    proto.Empty = aligned.isEmpty();
    // Qt cannot paint on an image without size. An empty layer therefore gets one pixel, and below
    // a clip that lets nothing through, so that drawing calls still find a working painter.
    if (proto.Empty)
      aligned = QRect(0, 0, 1, 1);
    // An area from 10.3 to 20.2 is aligned to 10 to 21, which is 11 units; at ratio 1.5 that is
    // 16.5 pixels, rounded up to 17 so that no edge is cut off.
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
    // Moving the entry, here or when the vector grows, moves only the pointers. The image and the
    // painter stay at their addresses, so Current remains valid.
    Layers.push_back(std::move(proto));
    TopImageLayer = static_cast<int32_t>(Layers.size()) - 1;
    ++LayerCount;
    ApplyTransform();
  }

  void PopEntry()
  {
    // At the floor there is nothing this phase may take away, so a pop too many is ignored.
    if (LayerCount <= Floor)
      return;
    --LayerCount;
    if (LayerCount >= MaxLayers)
      return;
    // The entry leaves the stack before FinishLayer runs, because that marks the enclosing layer
    // through Layers.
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
    // The layer's painter has to end before the image is masked by another painter and read for
    // compositing.
    entry.Painter->end();
    Current = entry.Parent;
    Origin = entry.ParentOrigin;
    // The enclosing image layer becomes the top one before Mark is called below, so that the
    // composited area counts as drawn into it.
    TopImageLayer = entry.PrevTop;
    const QRectF imageArea(entry.Origin, entry.Image->deviceIndependentSize());
    // Only what was drawn and also lies in the image is copied, which keeps the pop of a large
    // layer with little in it cheap.
    const QRect area = entry.Dirty.intersected(imageArea).toAlignedRect().intersected(imageArea.toAlignedRect());
    if (area.isEmpty())
      entry.Empty = true;
    if (!entry.Empty && (entry.HasPath || entry.HasMaskImage)) {
      // The mask is drawn into an image of the layer's size and applied with DestinationIn, which
      // multiplies the layer by the mask's alpha. A pixel the mask covers by half keeps half of
      // its colour and alpha.
      QImage mask(entry.Image->size(), QImage::Format_ARGB32_Premultiplied);
      mask.setDevicePixelRatio(DevicePixelRatio);
      mask.fill(Qt::transparent);
      {
        QPainter mp(&mask);
        mp.setRenderHint(QPainter::Antialiasing, true);
        mp.setRenderHint(QPainter::SmoothPixmapTransform, true);
        // First the transform from the time of the push, then the layer's origin, so the mask lies
        // where the clip was asked for.
        mp.setWorldTransform(entry.MaskTransform * QTransform::fromTranslate(-entry.Origin.x(), -entry.Origin.y()));
        if (entry.HasPath)
          mp.fillPath(entry.Path, Qt::black);
        else
          mp.drawImage(entry.MaskRect, entry.MaskImage);
      }
      // Layer and mask have the same pixel size and ratio, so drawing the mask at (0, 0) matches
      // them pixel for pixel.
      QPainter ip(entry.Image.get());
      ip.setCompositionMode(QPainter::CompositionMode_DestinationIn);
      ip.drawImage(QPointF(0, 0), mask);
    }
    if (!entry.Empty && Current != nullptr) {
      Current->save();
      Current->setWorldTransform(QTransform::fromTranslate(-Origin.x(), -Origin.y()));
      Current->setOpacity(entry.Opacity);
      Current->setCompositionMode(QPainter::CompositionMode_SourceOver);
      const double dpr = entry.Image->devicePixelRatio();
      // The source rectangle counts in image pixels: with origin 10, an area that starts at 14 and
      // ratio 2, the copy starts at pixel 8.
      const QRectF source((area.x() - entry.Origin.x()) * dpr, (area.y() - entry.Origin.y()) * dpr, area.width() * dpr,
                          area.height() * dpr);
      Current->drawImage(QRectF(area), *entry.Image, source);
      Current->restore();
      Mark(QRectF(area), 0, true);
    }
    // A transform set while the layer was open reached only the layer's painter, so the outer
    // painter has to be given the present one.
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
    // One entry is pushed in either case, so the caller has to pop once whether the result is true
    // or false. False means that what follows would be drawn without the mask.
    if (!CanPush()) {
      PushKind(KindNone);
      return false;
    }
    Layer proto;
    proto.Opacity = opacity;
    // Without a path the layer has to cover the whole clip. With one, the bounds of the mapped
    // path are enough, plus a unit for its soft edge.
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
    // The segments stay until ReleasePath, since the fill and stroke calls end the path before
    // they draw it.
    if (!SinkOpen)
      return;
    FigureOpen = false;
    SinkOpen = false;
  }

  // The start point is left as it is: segments are accepted only after BeginPath, which clears
  // HasStart.
  void ReleasePath()
  {
    Path = QPainterPath();
    HasPath = false;
    SinkOpen = false;
    FigureOpen = false;
  }

  // Rule 1 is even-odd, all else non-zero. It has to be set before EndPath, because an ended path
  // no longer takes it.
  void SetFillRule(uint8_t rule)
  {
    if (SinkOpen)
      Path.setFillRule(rule == 1 ? Qt::OddEvenFill : Qt::WindingFill);
  }

  // After ClosePath a line or curve goes on from the last MoveTo point. Without a MoveTo since
  // BeginPath no figure opens, and the caller drops the segment.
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
      // With SvgMiterJoin a corner beyond the miter limit becomes a bevel instead of keeping a
      // cut-off tip.
      default: st.Join = Qt::SvgMiterJoin; break;
    }
    st.MiterLimit = 4;
    if (!Owner.Dashes.empty() && width > 0) {
      // One bad length spoils the whole pattern: {4, -1} is drawn solid, and so is {0, 0}, whose
      // sum of 0 has no length to repeat.
      bool valid = true;
      double sum = 0;
      for (float v : Owner.Dashes) {
        if (!std::isfinite(v) || v < 0)
          valid = false;
        sum += v;
      }
      if (valid && sum > 0 && std::isfinite(Owner.DashOffset)) {
        // QPen measures dashes in stroke widths. Dashes 6 and 3 with offset 3 at width 2 become 3,
        // 1.5 and offset 1.5.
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
    // A flat cap adds nothing beyond the dash, so a dash without length shows nothing and needs no
    // dot.
    if (st.Dashes.empty() || st.Cap == Qt::FlatCap)
      return;
    std::vector<double> pattern = st.Dashes;
    // An odd pattern is doubled so that even indexes are dashes all the way round. {0, 4, 2}
    // becomes {0, 4, 2, 0, 4, 2}, where the first 0 is a dash and the second a gap.
    if (pattern.size() % 2 == 1)
      pattern.insert(pattern.end(), st.Dashes.begin(), st.Dashes.end());
    bool anyZero = false;
    double period = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
      // Turned from stroke widths back into path units, in which the polygon lengths below are
      // measured.
      pattern[i] *= width;
      period += pattern[i];
      if (i % 2 == 0 && pattern[i] == 0)
        anyZero = true;
    }
    // A period of 0 would keep the walk below from advancing, and without a zero dash the pen
    // draws the whole pattern itself.
    if (!anyZero || !(period > 0))
      return;
    const double r = width / 2;
    for (const QPolygonF& poly : path.toSubpathPolygons()) {
      double length = 0;
      for (int i = 1; i < poly.size(); ++i)
        length += QLineF(poly[i - 1], poly[i]).length();
      // The walk takes time in proportion to the number of periods, so a subpath of more than a
      // million is passed over.
      if (length / period > 1e6)
        continue;
      // Brings the offset into the range from 0 to below one period, so the walk starts less than
      // one period before the subpath.
      double offset = std::fmod(st.Offset * width, period);
      if (offset < 0)
        offset += period;
      // Walk the pattern from -offset along the polyline.
      double pos = -offset;
      int seg = 1;
      double segStart = 0;
      size_t k = 0;
      // For pattern {0, 4}, offset 1 and length 10, pos goes through -1, -1, 3, 3, 7, 7. The zero
      // dashes stand at -1, which lies before the path, and at 3 and 7, which get dots. The small
      // margins keep dots at the two ends in spite of rounding.
      while (pos <= length + 1e-9) {
        if (k % 2 == 0 && pattern[k] == 0 && pos >= -1e-9 && poly.size() >= 1) {
          // pos does not go backwards within a subpath, so the search for its segment goes on
          // where the last dot left it.
          while (seg < poly.size() - 1 && segStart + QLineF(poly[seg - 1], poly[seg]).length() < pos) {
            segStart += QLineF(poly[seg - 1], poly[seg]).length();
            ++seg;
          }
          QPointF at = poly[0];
          // The direction along x serves a segment without length, whose square dot then stands
          // upright.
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
            // The corners lie r along and r across the line's direction, so the square is as wide
            // as the stroke and turns with the line, as a square cap does.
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

  // The index of the step LineTo puts into a figure without length (a moveto and the step, last
  // in the path); -1 when the path does not end so.
  int ZeroStepIndex() const
  {
    const int n = Path.elementCount();
    if (n < 2 || !Path.elementAt(n - 2).isMoveTo() || !Path.elementAt(n - 1).isLineTo())
      return -1;
    const QPointF start = Path.elementAt(n - 2), step = Path.elementAt(n - 1);
    // The step is known by where LineTo puts it: a figure that starts at (5, 5) has its step at
    // (5.0001, 5).
    return step == QPointF(start.x() + kZeroStep, start.y()) ? n - 1 : -1;
  }
  // True when the last figure is only such a step starting at p, so that one more line to p would
  // add nothing.
  bool ZeroStepAt(const QPointF& p) const
  {
    const int step = ZeroStepIndex();
    return step >= 0 && QPointF(Path.elementAt(step - 1)) == p;
  }

  void Stroke(const QPainterPath& path, const QBrush& brush, double width, const TStrokeStyle& st)
  {
    // Written as a negated comparison so that a NaN width is turned away too.
    if (Current == nullptr || !(width > 0) || !std::isfinite(width))
      return;
    QPen pen(brush, width, Qt::SolidLine, st.Cap, st.Join);
    pen.setMiterLimit(st.MiterLimit);
    if (!st.Dashes.empty()) {
      QList<qreal> pattern(st.Dashes.begin(), st.Dashes.end());
      // QPen takes dashes and gaps in pairs, so an odd pattern is repeated: {3} becomes {3, 3}.
      if (pattern.size() % 2 == 1)
        pattern.append(QList<qreal>(st.Dashes.begin(), st.Dashes.end()));
      pen.setDashPattern(pattern);
      pen.setDashOffset(st.Offset);
    }
    // The rectangle of the control points encloses the curves without flattening them; the pad
    // allows for the width of the stroke.
    Mark(path.controlPointRect(), 2 * width + 1);
    QPainterPath straightened;
    // Only the pen gets the straightened copy. The dots below follow the path as it was built,
    // because they depend on lengths and not on the direction of the control legs.
    const bool straight = StraightenNearLinearCurves(path, straightened);
    Current->strokePath(straight ? straightened : path, pen);
    QPainterPath dots;
    // Dots may overlap when the gaps are short. Under the non-zero rule they fill as one area
    // instead of cancelling each other out.
    dots.setFillRule(Qt::WindingFill);
    AddZeroDashDots(dots, path, st, width);
    if (!dots.isEmpty())
      Current->fillPath(dots, brush);
  }

  // A cubic whose control points lie on its chord (within a thousandth of its length, between its
  // ends) is a straight line drawn as a curve. The painter's stroker turns its caps and joins along
  // the first and last control legs, which for a control point next to an end point is any
  // direction at all; such a curve is stroked as the line it is. False when there is none.
  static bool StraightenNearLinearCurves(const QPainterPath& path, QPainterPath& out)
  {
    const int n = path.elementCount();
    auto nearLinear = [&](int i) {
      // A cubic at element i starts at element i - 1, has its control points at i and i + 1 and
      // ends at i + 2.
      const QPointF a = path.elementAt(i - 1), c1 = path.elementAt(i), c2 = path.elementAt(i + 1),
                    b = path.elementAt(i + 2);
      const QPointF chord = b - a;
      const double length = std::hypot(chord.x(), chord.y());
      // A curve that ends where it starts has no chord to measure against and stays a curve.
      if (!(length > 0) || !std::isfinite(length))
        return false;
      const double tolerance = length * 1e-3;
      for (const QPointF& c : {c1, c2}) {
        const QPointF v = c - a;
        // The control point's distance along the chord and its distance from it. For a chord from
        // (0, 0) to (100, 0) the tolerance is 0.1: a control point at (40, 0.05) passes, one at
        // (40, 1) does not.
        const double along = (v.x() * chord.x() + v.y() * chord.y()) / length;
        const double across = std::fabs(v.x() * chord.y() - v.y() * chord.x()) / length;
        if (across > tolerance || along < -tolerance || along > length + tolerance)
          return false;
      }
      return true;
    };
    bool any = false;
    // The search comes first, so a path without such a curve is not copied and Stroke uses the
    // original.
    for (int i = 1; i + 2 < n && !any; ++i)
      any = path.elementAt(i).type == QPainterPath::CurveToElement && nearLinear(i);
    if (!any)
      return false;
    out = QPainterPath();
    out.setFillRule(path.fillRule());
    for (int i = 0; i < n; ++i) {
      const QPainterPath::Element& e = path.elementAt(i);
      if (e.type == QPainterPath::MoveToElement) {
        out.moveTo(e);
      } else if (e.type == QPainterPath::LineToElement) {
        out.lineTo(e);
      } else if (e.type == QPainterPath::CurveToElement && i + 2 < n) {
        if (nearLinear(i))
          out.lineTo(path.elementAt(i + 2));
        else
          out.cubicTo(e, path.elementAt(i + 1), path.elementAt(i + 2));
        // The other control point and the end point are elements of their own and were used with
        // this one.
        i += 2;
      }
    }
    return true;
  }


  // ---- Gradients ----

  static bool MakeStops(const TQuillonGradientBase* g, QGradient& gradient)
  {
    // Fewer than two colours make no gradient. The brush functions then return false, and their
    // callers draw nothing.
    if (g == nullptr || g->ColorPoints.size() < 2)
      return false;
    QGradientStops stops;
    stops.reserve(static_cast<qsizetype>(g->ColorPoints.size()));
    // A painter gradient keeps one colour per position, so two points at one offset (a hard
    // colour step, as repeated sections and stripes make) would lose the first colour: the
    // later point moves just past the earlier one. At the far end the earlier one steps back.
    constexpr double kStep = 1e-6;
    for (const TQuillonColorPoint& p : g->ColorPoints) {
      double at = std::isfinite(p.Offset) ? std::clamp(double(p.Offset), 0.0, 1.0) : 0.0;
      // Two points at 0.5 become 0.5 and 0.500001; two at 1 become 0.999999 and 1. A point that
      // goes backwards is treated like one at the same place, so the positions rise from stop to
      // stop.
      if (!stops.isEmpty() && at <= stops.back().first) {
        at = stops.back().first + kStep;
        if (at > 1.0) {
          at = 1.0;
          const double before = stops.size() > 1 ? stops.at(stops.size() - 2).first : 0.0;
          if (1.0 - kStep > before)
            stops.back().first = 1.0 - kStep;
          else
            stops.removeLast();  // crowded at the end: only the latest colour can show there
        }
      }
      stops.append(QGradientStop(at, ToQColor(p.Color)));
    }
    gradient.setStops(stops);
    // Beyond the first and last stop the end colours go on.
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
    // Path fills ask for the gradient's own transform, while box fills and strokes pass false.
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
    // Qt's gradient is a circle of radius rx; the transform below scales it about its centre by ry
    // / rx in y. With rx 40 and ry 20, a point 20 units above the centre gets the colour of the
    // full radius.
    QRadialGradient rg(cx, cy, rx, cx, cy);
    // MakeStops comes first because its success proves that ColorPoints is not empty, which the
    // last colour below needs.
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
      // The gradient's own transform acts on the finished ellipse, so it is the right-hand factor.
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
  // The outline runs clockwise on the screen, starting on the left edge below the top left corner.
  // BorderRing depends on this one direction when it reverses the inner outline.
  QPainterPath p;
  p.setFillRule(Qt::WindingFill);
  auto rounded = [](float rx, float ry) { return rx > 0 && ry > 0; };
  p.moveTo(x, y + r.TopLeftY);
  // arcTo gets the box of the whole ellipse, twice the radii, so radii 10 and 5 need a box of 20
  // by 10. Angles count anticlockwise from three o'clock: from 180, the left point, a sweep of -90
  // reaches the top.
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

TQuillonD2DCanvas::TQuillonD2DCanvas() : d(std::make_unique<TImpl>(*this))
{
  static std::once_flag families;
  // This runs once in the process, with the first canvas, so the application object has to exist
  // by then for the platform's names to be taken.
  std::call_once(families, FillGenericFamilies);
}

TQuillonD2DCanvas::~TQuillonD2DCanvas()
{
  BeforeDestruction();
  // Drawing that is still open is ended while the painters and their images exist. The picture
  // that EndCapture returns has no one left to own it and is freed at once.
  if (d->CaptureImage)
    FreeImage(EndCapture());
  if (d->OffscreenImage)
    EndOffscreen();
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
  // Saves and entries left over from an earlier paint are dropped, so a paint starts at height 0.
  d->StateCount = 0;
  d->UnrecordedSaves = 0;
  d->LayerCount = 0;
  d->Floor = 0;
  d->Layers.clear();
  d->TopImageLayer = -1;
  d->EnterFenv();
  // Matched by the restore in EndPaint, which gives the window's painter its transform, clip and
  // hints back.
  dc->save();
  d->StartPhase(dc, Scale);
}

void TQuillonD2DCanvas::EndPaint()
{
  // While a surface is drawn, Root is the surface's painter, so the window's paint cannot end
  // before EndDrawSurface.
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
  // One surface is drawn at a time. A refused call has changed nothing, so there is no
  // EndDrawSurface to make for it.
  if (qs == nullptr || qs->Image.isNull() || d->Surface != nullptr || !(scale > 0) || !std::isfinite(scale))
    return false;
  qs->EndDC();
  TImpl::Phase& saved = d->SurfaceSaved;
  // The values follow the order of the fields in Phase. A new field needs its place here, in
  // SavePhase and in both ways of bringing a phase back.
  saved = TImpl::Phase{d->Root,  d->Current, d->Origin,           d->Transform,    d->Clip,        d->StateCount,
                       d->UnrecordedSaves, d->Floor, Scale, d->DevicePixelRatio, d->TopImageLayer};
  d->TopImageLayer = -1;
  d->Surface = qs;
  d->SurfacePainter = std::make_unique<QPainter>(&qs->Image);
  // The entries below this height belong to the interrupted drawing and wait for EndDrawSurface.
  d->Floor = d->LayerCount;
  d->UnrecordedSaves = 0;
  // Snapped reads Scale, so it has to agree with the transform StartPhase sets up, or edges would
  // be rounded to the wrong pixels.
  Scale = scale;
  d->EnterFenv();
  d->StartPhase(d->SurfacePainter.get(), scale);
  return true;
}

void TQuillonD2DCanvas::EndDrawSurface()
{
  if (d->Surface == nullptr)
    return;
  // Layers still open are composited into the surface first, while its painter can still draw.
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
  d->TopImageLayer = saved.TopImageLayer;
  Scale = saved.Scale;
  d->ApplyTransform();
  d->LeaveFenv();
}

void TQuillonD2DCanvas::Clear(const TQuillonWebColor& color)
{
  if (d->Surface == nullptr)
    return;
  // Paints with the surface's own painter rather than Current, without clip and transform. In
  // Source mode a transparent colour replaces the old pixels; blended over them it would change
  // nothing.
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
  // A surface cannot be drawn into itself, and a size of 0, a negative one or a NaN draws nothing.
  if (d->Current == nullptr || qs == nullptr || qs->Image.isNull() || qs == d->Surface || !(w > 0) || !(h > 0) ||
      !AllFinite({x, y, w, h}))
    return;
  const QRectF r = d->Snapped(x, y, w, h);
  d->Mark(r, 1);
  // The other drawing calls count on an opacity of 1, so it is set for this one image and put
  // back.
  d->Current->setOpacity(std::isfinite(opacity) ? std::clamp(double(opacity), 0.0, 1.0) : 1.0);
  d->Current->drawImage(r, qs->Image);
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
  // The painter itself is not saved: the entries above this height bring back its clip when they
  // are popped, and the transform is set anew.
  d->States[d->StateCount] = TImpl::State{d->Transform, d->LayerCount};
  ++d->StateCount;
}

void TQuillonD2DCanvas::Restore()
{
  if (d->Current == nullptr)
    return;
  // Unrecorded saves are the innermost ones and so are matched first. After 66 saves the first two
  // restores only count down.
  if (d->UnrecordedSaves > 0) {
    --d->UnrecordedSaves;
    return;
  }
  if (d->StateCount < 1)
    return;
  --d->StateCount;
  const TImpl::State& st = d->States[d->StateCount];
  // Clips and layers pushed since the Save go with it, but a surface drawing or capture keeps what
  // lies below its floor.
  const int32_t target = std::max(st.LayerCount, d->Floor);
  while (d->LayerCount > target)
    d->PopEntry();
  d->Transform = st.Transform;
  d->ApplyTransform();
}

void TQuillonD2DCanvas::PushOpacity(float opacity)
{
  // An opacity that is not finite counts as opaque. An entry is pushed even then, so PopLayer has
  // to follow.
  d->PushGeometryLayer(nullptr, std::isfinite(opacity) ? std::clamp(double(opacity), 0.0, 1.0) : 1.0);
}

void TQuillonD2DCanvas::PushOpacityWithin(float opacity, float x, float y, float w, float h)
{
  const double o = std::isfinite(opacity) ? std::clamp(double(opacity), 0.0, 1.0) : 1.0;
  const QRectF device = d->Transform.mapRect(QRectF(x, y, w, h)).adjusted(-2, -2, 2, 2);
  // Bounds that are not finite or have a negative side cannot size an image, so the layer covers
  // the whole clip instead. With a full stack the same call pushes an entry that changes nothing.
  if (!AllFinite({x, y, w, h, device.x(), device.y(), device.width(), device.height()}) || !(w >= 0) || !(h >= 0) ||
      !d->CanPush()) {
    d->PushGeometryLayer(nullptr, o);
    return;
  }
  // The layer's image, cleared and composited whole, covers only the drawing (and a margin for
  // its antialiased edge) rather than the whole clip.
  TImpl::Layer proto;
  proto.Opacity = o;
  d->PushImageLayer(device, std::move(proto));
}

// Clips and layers share one stack, so both pops take the newest entry whatever its kind. Pushes
// and pops have to be nested like brackets.
void TQuillonD2DCanvas::PopLayer() { d->PopEntry(); }
void TQuillonD2DCanvas::PopClip() { d->PopEntry(); }

void TQuillonD2DCanvas::PushClip(TQuillonImageHandle image, float x, float y, float w, float h)
{
  TImageRecord* rec = RecordOf(image);
  // The call to Pixels stands last because it may decode the picture, which is wasted work when
  // another condition already fails.
  if (rec == nullptr || !d->CanPush() || !(w > 0) || !(h > 0) || !AllFinite({x, y, w, h}) || rec->Pixels().isNull()) {
    d->PushKind(KindNone);
    return;
  }
  // The mask's coverage is the image's red channel: black pixels whose alpha is the red byte.
  QImage mask = rec->Image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  // Moves the red byte into the alpha byte and clears the rest: 0x00804020 becomes 0x80000000,
  // black at about half coverage.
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
  // A corner is rounded only when both its radii are above 0. With no x radius above 0 the plain
  // rectangle clip is enough, and that needs no image.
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
  // The new matrix acts on the units first and the old one after it: with a scale of 2 in force, a
  // shift by 10 moves the drawing by 20.
  const QTransform n = QTransform(a, b, c, dd, e, f) * d->Transform;
  // The transform is kept to the range of Singles, like every other canvas coordinate.
  constexpr double maxSingle = std::numeric_limits<float>::max();
  // A product out of range leaves the old transform in force instead of a half-changed one.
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
  // Device pixels per unit: the target's pixel density counts too, so that captures sized by it
  // stay sharp on a high-density window.
  const QTransform& t = d->Transform;
  const double dpr = d->DevicePixelRatio;
  // The squares make the result independent of rotation: a scale of 2 at ratio 1.5 gives 3 both
  // upright and turned by 90 degrees.
  sx = static_cast<float>(dpr * std::sqrt(t.m11() * t.m11() + t.m21() * t.m21()));
  sy = static_cast<float>(dpr * std::sqrt(t.m12() * t.m12() + t.m22() * t.m22()));
}

// ---- Shapes ----

void TQuillonD2DCanvas::FillRect(float x, float y, float w, float h, const TQuillonWebColor& color)
{
  if (d->Current == nullptr || color.A == 0)
    return;
  // At the plain canvas scale the snapped edges fall on whole Root coordinates, so boxes that
  // touch meet without a seam.
  const QRectF r = d->Snapped(x, y, w, h);
  d->Mark(r, 0);
  d->Current->fillRect(r, ToQColor(color));
}

void TQuillonD2DCanvas::FillBackgroundColor(float x, float y, float w, float h, const TQuillonBorderRadiuses& radii,
                                            const TQuillonWebColor& color)
{
  if (d->Current == nullptr || color.A == 0)
    return;
  // Rounded boxes keep their exact edges; boxes with square corners go through FillRect and are
  // snapped.
  if (radii.IsNonZero()) {
    d->Mark(QRectF(x, y, w, h), 0);
    d->Current->fillPath(RoundedRectPath(x, y, w, h, radii), ToQColor(color));
  } else
    FillRect(x, y, w, h, color);
}

void TQuillonD2DCanvas::FillEllipse(float x, float y, float w, float h, const TQuillonWebColor& color)
{
  if (d->Current == nullptr || color.A == 0)
    return;
  QPainterPath p;
  p.addEllipse(QPointF(x + w / 2.0, y + h / 2.0), w / 2.0, h / 2.0);
  d->Mark(QRectF(x, y, w, h), 0);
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
  // The outline follows the snapped rectangle, so it lies on the edge of a FillRect of the same
  // size, with half its width on each side.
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
    // Counted in stroke widths. Dotted has dashes without length, which AddZeroDashDots turns into
    // round dots two widths apart. Dashed is 2 on and 2 off, where the round caps lengthen a dash
    // to 3 and leave a gap of 1.
    st.Dashes = style == QuillonLineDotted ? std::vector<double>{0, 2} : std::vector<double>{2, 2};
  }
  d->Stroke(p, ToQColor(color), strokeWidth, st);
}

void TQuillonD2DCanvas::DrawPolyline(std::span<const float> points, const TQuillonWebColor& color, float strokeWidth)
{
  if (d->Current == nullptr || color.A == 0)
    return;
  // The span holds x and y in turn. An odd value at the end is ignored, and fewer than two points
  // draw nothing.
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
  // A MoveTo without an open path starts a new one, which drops a path that was already ended.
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
  if (!d->SinkOpen || !d->FigureOpen)
    return;
  // The painter's path drops a line to the point it starts from, and its stroker gives a figure
  // without length no caps. A figure that is only that line keeps a step along x too short to see,
  // so that round and square caps show it as a dot (the square one upright) and butt caps hide it.
  // More lines to that point leave it so; a line elsewhere takes the step's place.
  const QPointF to(x, y);
  // A move to (5, 5) and a line to (5, 5) store the step to (5.0001, 5). A second line to (5, 5)
  // returns here, while a line to (9, 5) moves the end of the step to (9, 5).
  if (d->ZeroStepAt(to)) {
    return;
  }
  if (const int step = d->ZeroStepIndex(); step >= 0) {
    d->Path.setElementPositionAt(step, to.x(), to.y());
    return;
  }
  const int n = d->Path.elementCount();
  if (n > 0 && d->Path.elementAt(n - 1).isMoveTo() && QPointF(d->Path.elementAt(n - 1)) == to) {
    d->Path.lineTo(to.x() + kZeroStep, to.y());
    return;
  }
  d->Path.lineTo(to);
}

void TQuillonD2DCanvas::CubicTo(float x1, float y1, float x2, float y2, float x3, float y3)
{
  d->EnsureFigure();
  if (!d->SinkOpen || !d->FigureOpen)
    return;
  // QPainterPath has no way to remove an element, so the step is moved back onto the start point
  // before the curve is added.
  if (const int step = d->ZeroStepIndex(); step >= 0) {
    const QPointF start = d->Path.elementAt(step - 1);
    if (QPointF(x1, y1) == start && QPointF(x2, y2) == start && QPointF(x3, y3) == start)
      return;  // still without length
    d->Path.setElementPositionAt(step, start.x(), start.y());  // the step goes; the curve sets the caps
  }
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
  // The rule goes in while the path is still open. The path is then used up even if the colour is
  // transparent, so the next one starts empty.
  d->SetFillRule(fillRule);
  d->EndPath();
  if (d->HasPath && color.A != 0) {
    d->Mark(d->Path.controlPointRect(), 0);
    d->Current->fillPath(d->Path, ToQColor(color));
  }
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
    // The fill comes first, so that the inner half of the stroke lies on top of it.
    if (fillColor.A != 0) {
      d->Mark(d->Path.controlPointRect(), 0);
      d->Current->fillPath(d->Path, ToQColor(fillColor));
    }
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
  // The gradient's points are in the same canvas units as x and y, not relative to the box.
  if (d->Current == nullptr || !TImpl::LinearBrush(gradient, false, brush))
    return;
  d->Mark(QRectF(x, y, w, h), 1);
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
  d->Mark(QRectF(x, y, w, h), 1);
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
  // The wedges have to reach past the farthest corner, which is at most about 1.414 times the
  // larger axis distance away. For a box of 200 by 100 around its centre r is 150, and the corners
  // are about 112 away.
  double r = 1.5 * std::max(std::max(std::fabs(double(x) + w - cx), std::fabs(x - cx)),
                            std::max(std::fabs(double(y) + h - cy), std::fabs(y - cy)));
  if (!(r >= 1))
    r = 1;
  Save();
  // The wedges are larger than the box; the clip cuts them to its shape, and Restore pops it.
  PushClipRect(TQuillonPosition::Create(x, y, w, h), radii);
  // Taken only after the clip, because a rounded clip opens a layer with a painter of its own.
  QPainter* p = d->Current;
  d->Mark(QRectF(x, y, w, h), 1);
  // Antialiased edges of neighbouring wedges would let the ground shine through as thin spokes.
  p->setRenderHint(QPainter::Antialiasing, false);
  const double pi = 3.141592653589793;
  // One wedge per degree, in the colour at its start. Between red at 0 and blue at 1, wedge 90 has
  // t = 0.25 and mixes to R 191 and B 64.
  for (int j = 0; j < 360; ++j) {
    const float t = static_cast<float>(j) / 360.0f;
    TQuillonWebColor c = points[0].Color;
    for (size_t k = 0; k + 1 < points.size(); ++k) {
      const float o0 = points[k].Offset, o1 = points[k + 1].Offset;
      if (o0 <= t && t <= o1) {
        // Stops at almost the same offset are a hard step: the later colour is taken, and there is
        // no division by a distance near 0.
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
    // cos and sin start at the right, so 90 degrees are taken off to make angle 0 point up. With y
    // running down, growing angles go clockwise.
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
  // This has to come before Restore, which may end the layer whose painter p is.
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
  if (d->HasPath && TImpl::LinearBrush(gradient, true, brush)) {
    d->Mark(d->Path.controlPointRect(), 0);
    d->Current->fillPath(d->Path, brush);
  }
  d->ReleasePath();
}

void TQuillonD2DCanvas::FillPathRadial(const TQuillonRadialGradientLayer* gradient, uint8_t fillRule)
{
  if (d->Current == nullptr)
    return;
  d->SetFillRule(fillRule);
  d->EndPath();
  QBrush brush;
  if (d->HasPath && TImpl::RadialBrush(gradient, true, brush)) {
    d->Mark(d->Path.controlPointRect(), 0);
    d->Current->fillPath(d->Path, brush);
  }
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
  // The pixel count is taken in 64 bits so that large sides cannot wrap round. The stride may be
  // wider than a row, so padded rows are accepted.
  if (bits == nullptr || width <= 0 || height <= 0 || static_cast<int64_t>(width) * height > QuillonMaxPixels ||
      stride < width * 4)
    return 0;
  const QImage view(static_cast<const uchar*>(bits), width, height, stride, QImage::Format_ARGB32_Premultiplied);
  auto* rec = new TImageRecord{};
  // The view only borrows the caller's memory, so the record needs a deep copy that outlives this
  // call.
  rec->Image = view.copy();
  if (rec->Image.isNull()) {
    delete rec;
    return 0;
  }
  return reinterpret_cast<TQuillonImageHandle>(rec);
}

void TQuillonD2DCanvas::FreeImage(TQuillonImageHandle image)
{
  TImageRecord* rec = RecordOf(image);
  // The renderer came from the hook's Load and goes back to the hook. For handle 0 only the delete
  // of a null pointer remains, which does nothing.
  if (rec != nullptr && rec->Svg != nullptr && SvgImageHook() != nullptr)
    SvgImageHook()->Free(rec->Svg);
  delete rec;
}

void TQuillonD2DCanvas::GetImageSize(TQuillonImageHandle image, float& width, float& height)
{
  const TImageRecord* rec = RecordOf(image);
  // A picture not decoded yet answers with the size from its header, so asking for the size does
  // not decode it.
  const bool held = rec != nullptr && !rec->Image.isNull();
  width = rec == nullptr ? 0 : static_cast<float>(held ? rec->Image.width() : rec->Width);
  height = rec == nullptr ? 0 : static_cast<float>(held ? rec->Image.height() : rec->Height);
}

void TQuillonD2DCanvas::DrawImage(TQuillonImageHandle image, float x, float y, float w, float h)
{
  TImageRecord* rec = RecordOf(image);
  if (d->Current == nullptr || rec == nullptr || !AllFinite({x, y, w, h}))
    return;
  // An SVG picture has no pixels here; the hook draws it anew at the size asked for.
  if (rec->Svg != nullptr) {
    if (SvgImageHook() != nullptr)
      SvgImageHook()->Draw(rec->Svg, x, y, w, h);
    return;
  }
  d->Mark(QRectF(x, y, w, h), 1);
  d->Current->drawImage(QRectF(x, y, w, h), rec->Pixels());
}

void TQuillonD2DCanvas::DrawImageRect(TQuillonImageHandle image, float originX, float originY, float tileWidth,
                                      float tileHeight, float clipX, float clipY, float clipWidth, float clipHeight)
{
  TImageRecord* rec = RecordOf(image);
  if (d->Current == nullptr || rec == nullptr)
    return;
  // Without pixels there is no brush to tile with, so the base class handles an SVG picture.
  if (rec->Svg != nullptr) {
    TQuillonCanvas::DrawImageRect(image, originX, originY, tileWidth, tileHeight, clipX, clipY, clipWidth,
                                  clipHeight);
    return;
  }
  const QImage& pixels = rec->Pixels();
  if (pixels.isNull() || !(tileWidth > 0) || !(tileHeight > 0) ||
      !AllFinite({originX, originY, tileWidth, tileHeight, clipX, clipY, clipWidth, clipHeight}))
    return;
  // A brush of the whole picture, scaled to one tile and moved so that the grid passes through
  // the origin; the clip rectangle (snapped) is filled with it.
  QBrush brush(pixels);
  // A picture 50 pixels wide with tiles of 100 units is scaled by 2. Origin 30 puts tile edges at
  // 30, 130 and 230, and since the brush repeats both ways also at -70.
  brush.setTransform(QTransform(tileWidth / pixels.width(), 0, 0, tileHeight / pixels.height(), originX, originY));
  const QRectF r = d->Snapped(clipX, clipY, clipWidth, clipHeight);
  d->Mark(r, 1);
  // Without smoothing a scaled brush would show blocks; the painter's own setting is put back
  // after the fill.
  const bool smooth = d->Current->renderHints().testFlag(QPainter::SmoothPixmapTransform);
  d->Current->setRenderHint(QPainter::SmoothPixmapTransform, true);
  d->Current->fillRect(r, brush);
  d->Current->setRenderHint(QPainter::SmoothPixmapTransform, smooth);
}

TQuillonImageHandle TQuillonD2DCanvas::LoadImageFromPath(const std::string& fileName)
{
  std::error_code ec;
  const std::filesystem::path path = std::filesystem::absolute(std::filesystem::u8path(fileName), ec);
  if (ec)
    return 0;
  std::string ext = path.extension().string();
  // The extension is compared in lower case, so .SVG counts as well. The unsigned char keeps bytes
  // above 127 in the range tolower accepts.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  const std::optional<QByteArray> bytes = ReadRegularFile(path);
  if (ext == ".svg") {
    if (!bytes || bytes->isEmpty())
      return 0;
    return LoadSvgImage(bytes->constData(), static_cast<int32_t>(bytes->size()));
  }
  if (!bytes)
    return 0;
  // The loaders are tried in turn: the encoded picture first, then the stream loader, and last
  // WebP by its signature.
  if (const TQuillonImageHandle image = LoadEncodedImage(*bytes))
    return image;
  // The signature tested below takes 12 bytes: RIFF, four bytes of size and WEBP.
  if (bytes->size() < 12)
    return 0;
  std::istringstream in(bytes->toStdString());
  if (const TQuillonImageHandle image = LoadImageFromStream(in))
    return image;
  if (bytes->startsWith("RIFF") && bytes->mid(8, 4) == "WEBP") {
    int32_t w = 0, h = 0;
    uint8_t* px = nullptr;
    TQuillonImageHandle image = 0;
    // CreateImageFromBits copies the pixels, so the decoder's buffer can go right afterwards.
    if (DecodeWebPPremultiplied(reinterpret_cast<const uint8_t*>(bytes->constData()), bytes->size(), w, h, px))
      image = CreateImageFromBits(w, h, px, w * 4);
    FreeDecodedPixels(px);
    return image;
  }
  return 0;
}

TQuillonImageHandle TQuillonD2DCanvas::LoadEncodedImage(const QByteArray& bytes)
{
  int32_t w = 0, h = 0;
  // Only the header is read here. A picture with a good header and broken data therefore still
  // gets a handle and a size, but draws nothing later.
  if (!ReadImageHeader(bytes, w, h))
    return 0;
  auto* rec = new TImageRecord{};
  rec->Encoded = bytes;
  rec->Width = w;
  rec->Height = h;
  return reinterpret_cast<TQuillonImageHandle>(rec);
}

TQuillonImageHandle TQuillonD2DCanvas::LoadImageFromStream(std::istream& stream)
{
  std::string bytes{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
  if (bytes.empty())
    return 0;
  if (const TQuillonImageHandle image = LoadEncodedImage(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()))))
    return image;
  // Reading to the end left the stream in its end state, in which further reads would fail at
  // once; the base class gets it with that state cleared.
  stream.clear();
  return TQuillonCanvas::LoadImageFromStream(stream);
}

TQuillonImageHandle TQuillonD2DCanvas::LoadSvgImage(const void* data, int32_t size)
{
  TQuillonSvgImageHook* hook = SvgImageHook();
  if (data == nullptr || size <= 0 || hook == nullptr)
    return 0;
  float w = 0, h = 0, ratio = 0;
  bool intrinsic = true;
  TQuillonSvgRendererBase* svg = hook->Load(*this, data, size, w, h, intrinsic, ratio);
  if (svg == nullptr)
    return 0;
  auto* rec = new TImageRecord{};
  // From here the record holds the renderer, and FreeImage gives it back.
  rec->Svg = svg;
  // A picture may announce any size (width='3e9'): held at the largest pixel count rather than
  // converted out of range.
  auto pixels = [](float v) {
    // A NaN has no place in the clamp and becomes 0. The clamp runs in double before the cast,
    // because converting a value outside the range of the integer is undefined.
    if (std::isnan(v))
      return int32_t{0};
    const double r = std::nearbyint(static_cast<double>(v));
    return static_cast<int32_t>(std::clamp(r, static_cast<double>(std::numeric_limits<int32_t>::min()),
                                           static_cast<double>(std::numeric_limits<int32_t>::max())));
  };
  rec->Width = pixels(w);
  rec->Height = pixels(h);
  rec->NoIntrinsicSize = !intrinsic;
  rec->AspectRatio = ratio;
  return reinterpret_cast<TQuillonImageHandle>(rec);
}

TQuillonSvgRendererBase* TQuillonD2DCanvas::GetImageObject(TQuillonImageHandle image)
{
  const TImageRecord* rec = RecordOf(image);
  return rec != nullptr ? rec->Svg : nullptr;
}

bool TQuillonD2DCanvas::TryGetImageAspectRatio(TQuillonImageHandle image, float& ratio)
{
  ratio = 0;
  const TImageRecord* rec = RecordOf(image);
  // Only an SVG picture without a size of its own has a ratio to give; for others the ratio stays
  // 0 and the result is false.
  if (rec == nullptr || rec->Svg == nullptr || !rec->NoIntrinsicSize)
    return false;
  ratio = rec->AspectRatio;
  return true;
}


// ---- Text ----

TQuillonFontHandle TQuillonD2DCanvas::CreateFont(const TQuillonFontDescription& description,
                                                 TQuillonFontMetrics& metrics)
{
  // The caller's metrics are reset first, so a failed call does not leave old values in them.
  metrics = TQuillonFontMetrics{};
  // Fonts need the application's font database.
  if (QGuiApplication::instance() == nullptr)
    return 0;
  const double size = description.Size;
  if (!(size > 0) || !std::isfinite(size))
    return 0;
  // The returns for bad input lie above this line. One added between here and LeaveFenv would
  // leave the exceptions masked.
  d->EnterFenv();
  const int weight = std::clamp(description.Weight, 1, 950);
  const bool italic = description.Style == 1;
  const std::string family = ResolveFontFamily(
      description.Family, [weight, italic](const std::string& name) { return FamilyAccepted(name, weight, italic); });
  auto rec = std::make_unique<TFontRecord>();
  rec->Decoration = description.Decoration;
  rec->SmallCaps = description.Variant == 1;
  rec->Size = size;
  const int pixels = LayoutPixels;
  rec->Factor = size / pixels;
  const QString name = QString::fromStdString(family);
  rec->Font = MakeQFont(name, pixels, weight, italic);
  // 80 % of 256 is 204.8, rounded to 205 layout pixels. Factor later scales both fonts alike, so
  // the ratio holds at each size.
  rec->SmallFont = MakeQFont(name, static_cast<int>(std::max<int64_t>(1, Round(pixels * 0.8))), weight, italic);
  // QFont takes only whole pixels, so the raw font is opened at the rounded size and set to the
  // exact one below.
  rec->Raw = QRawFont::fromFont(MakeQFont(name, static_cast<int>(std::clamp<int64_t>(Round(size), 1, 4096)), weight,
                                          italic));
  TQuillonFontMetrics& m = rec->Metrics;
  const float s = static_cast<float>(size);
  if (rec->Raw.isValid() && rec->Raw.unitsPerEm() > 0) {
    rec->Raw.setPixelSize(size);
    m.Ascent = static_cast<float>(rec->Raw.ascent());
    m.Descent = static_cast<float>(rec->Raw.descent());
    m.Height = static_cast<float>(rec->Raw.ascent() + rec->Raw.descent() + rec->Raw.leading());
    m.XHeight = static_cast<float>(rec->Raw.xHeight());
  } else {
    // Without a usable raw font the metrics are set in proportion to the size: size 10 gives
    // height 12, ascent 8, descent 4 and x-height 5.
    m.Height = static_cast<float>(1.2 * size);
    m.Ascent = static_cast<float>(0.8 * size);
    m.Descent = m.Height - m.Ascent;
    m.XHeight = static_cast<float>(0.5 * size);
  }
  m.FontSize = s;
  // MeasureText takes this width for each byte of the text when Qt gives no line.
  m.ChWidth = static_cast<float>(0.6 * size);
  m.DrawSpaces = true;
  m.InitShifts();
  metrics = m;
  d->LeaveFenv();
  // The handle now owns the record, and DoDeleteFont frees it.
  return reinterpret_cast<TQuillonFontHandle>(rec.release());
}

void TQuillonD2DCanvas::DoDeleteFont(TQuillonFontHandle font) { delete FontOf(font); }

float TQuillonD2DCanvas::MeasureText(std::string_view text, TQuillonFontHandle font)
{
  const TFontRecord* rec = FontOf(font);
  if (rec == nullptr)
    return 0;
  if (text.empty())
    return 0;
  d->EnterFenv();
  TLineLayout line(*rec, text, rec->SmallCaps, Qt::LeftToRight, QTextOption::NoWrap);
  const float width = line.SingleLine() ? static_cast<float>(line.Line.naturalTextWidth() * rec->Factor)
                                        : static_cast<float>(text.size() * double(rec->Metrics.ChWidth));
  d->LeaveFenv();
  return width;
}

namespace {

// Draws one laid-out line with its baseline at (x, baseline), scaled to the font's exact size.
void DrawTextLine(QPainter* p, const TFontRecord& rec, TLineLayout& line, const TQuillonWebColor& color, double x,
              double baseline)
{
  p->save();
  p->translate(x, baseline);
  p->scale(rec.Factor, rec.Factor);
  p->setPen(ToQColor(color));
  // Lifting the line by its ascent puts its baseline at y 0, which translate has placed on the
  // wanted baseline. Scaling about that point then leaves the baseline where it is.
  line.Line.setPosition(QPointF(0, -line.Line.ascent()));
  line.Layout.draw(p, QPointF(0, 0));
  p->restore();
}

}  // namespace

void TQuillonD2DCanvas::DrawText(std::string_view text, TQuillonFontHandle font, const TQuillonWebColor& color,
                                 float x, float y, float, float)
{
  TFontRecord* rec = FontOf(font);
  if (rec == nullptr || d->Current == nullptr || text.empty())
    return;
  TLineLayout line(*rec, text, rec->SmallCaps, Qt::LeftToRight, QTextOption::NoWrap);
  if (!line.SingleLine())
    return;
  const double width = line.Line.naturalTextWidth() * rec->Factor;
  // The pad of one font size takes in strokes that reach beyond the advance box, as slanted
  // letters and accents can.
  d->Mark(QRectF(x, y, width, rec->Metrics.Height), rec->Size);
  // Here y is the top of the line, and the baseline lies one ascent below it.
  DrawTextLine(d->Current, *rec, line, color, x, double(y) + rec->Metrics.Ascent);
}

void TQuillonD2DCanvas::DrawTextDirected(std::string_view text, TQuillonFontHandle font,
                                         const TQuillonWebColor& color, float x, float y, bool rightToLeft)
{
  TFontRecord* rec = FontOf(font);
  if (rec == nullptr || d->Current == nullptr)
    return;
  // Only right-to-left text without small capitals is laid out here; the base class handles the
  // rest.
  if (rec->SmallCaps || !rightToLeft) {
    TQuillonCanvas::DrawTextDirected(text, font, color, x, y, rightToLeft);
    return;
  }
  if (text.empty())
    return;
  TLineLayout line(*rec, text, false, Qt::RightToLeft, QTextOption::NoWrap);
  if (!line.SingleLine())
    return;
  const double width = line.Line.naturalTextWidth() * rec->Factor;
  d->Mark(QRectF(x, y, width, rec->Metrics.Height), rec->Size);
  DrawTextLine(d->Current, *rec, line, color, x, double(y) + rec->Metrics.Ascent);
}

void TQuillonD2DCanvas::DrawTextAtBaseline(std::string_view text, TQuillonFontHandle font,
                                           const TQuillonFontMetrics& metrics, const TQuillonWebColor& color,
                                           float x, float baselineY)
{
  TFontRecord* rec = FontOf(font);
  if (rec == nullptr || d->Current == nullptr || text.empty())
    return;
  // Small capitals are not applied here, even when the font asks for them. The metrics passed in
  // serve only to mark the drawn area, since baselineY already gives the position.
  TLineLayout line(*rec, text, false, Qt::LeftToRight, QTextOption::NoWrap);
  if (!line.SingleLine())
    return;
  const double width = line.Line.naturalTextWidth() * rec->Factor;
  d->Mark(QRectF(x, baselineY - metrics.Ascent, width, metrics.Height), rec->Size);
  DrawTextLine(d->Current, *rec, line, color, x, baselineY);
}

bool TQuillonD2DCanvas::BreakLines(std::string_view text, TQuillonFontHandle font, float maxWidth, bool rightToLeft,
                                   TQuillonTextEnds& ends)
{
  ends.clear();
  TFontRecord* rec = FontOf(font);
  // On false, ends is left empty, and the caller has to find the line breaks by other means.
  if (rec == nullptr || rec->SmallCaps)
    return false;
  d->EnterFenv();
  TLineLayout layout(*rec, text, false, rightToLeft ? Qt::RightToLeft : Qt::LeftToRight,
                     QTextOption::WrapAtWordBoundaryOrAnywhere);
  // The limit is turned into layout units: 100 units with a font of size 16 are 1600. A negative
  // limit counts as 0, at which Qt still puts some text on each line, and one that is not finite
  // as a very wide line.
  const double width = std::isfinite(maxWidth) ? std::max(0.0, double(maxWidth) / rec->Factor) : 1e6;
  std::vector<int> lengths;
  layout.Layout.beginLayout();
  for (;;) {
    QTextLine line = layout.Layout.createLine();
    if (!line.isValid())
      break;
    line.setLineWidth(width);
    lengths.push_back(line.textLength());
  }
  layout.Layout.endLayout();
  d->LeaveFenv();
  if (lengths.empty())
    return false;
  size_t pos = 0;
  for (int n : lengths) {
    // Qt counts UTF-16 units, while ends holds byte offsets from the start of the text. If a line
    // holds just an é, which is one unit but two bytes, its end is 2.
    pos = Utf8AdvanceUtf16(text, pos, static_cast<size_t>(std::max(0, n)));
    ends.push_back(static_cast<int32_t>(pos));
  }
  return true;
}

void TQuillonD2DCanvas::StrokeText(std::string_view text, TQuillonFontHandle font, const TQuillonFontMetrics&,
                                   const TQuillonWebColor& color, float strokeWidth, float x, float y)
{
  TFontRecord* rec = FontOf(font);
  if (rec == nullptr || d->Current == nullptr || !(strokeWidth > 0) || text.empty() || !rec->Raw.isValid())
    return;
  // The glyphs and positions of the same line layout that fills the text (kerning and fallback
  // included), so that an outline lies on its fill; laid out at the layout size, scaled by Factor.
  QPainterPath outline;
  TLineLayout line(*rec, text, false, Qt::LeftToRight, QTextOption::NoWrap);
  if (line.SingleLine()) {
    line.Line.setPosition(QPointF(0, -line.Line.ascent()));
    // Font fallback splits a line into runs, and glyph numbers mean something only in the font of
    // their own run.
    for (const QGlyphRun& run : line.Line.glyphRuns()) {
      const QRawFont raw = run.rawFont();
      const QList<quint32> glyphs = run.glyphIndexes();
      const QList<QPointF> positions = run.positions();
      for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i) {
        QPainterPath glyph = raw.pathForGlyph(glyphs[i]);
        glyph.translate(positions[i]);
        outline.addPath(glyph);
      }
    }
    // The baseline lies at 0 here, so the map scales the outline about it and then moves it to (x,
    // y).
    outline = QTransform(rec->Factor, 0, 0, rec->Factor, x, y).map(outline);
  }
  if (outline.isEmpty()) {
    // Nothing laid out: one glyph per code point from the character map (a missing character
    // draws the font's missing glyph).
    const QString t = ToQString(text);
    // There is at most one glyph per UTF-16 unit, so the text's length is room enough. Qt writes
    // the real number into count, to which the list is then cut.
    QList<quint32> glyphs(t.size());
    int count = static_cast<int>(glyphs.size());
    if (!rec->Raw.glyphIndexesForChars(t.constData(), static_cast<int>(t.size()), glyphs.data(), &count))
      return;
    glyphs.resize(count);
    const QList<QPointF> advances = rec->Raw.advancesForGlyphIndexes(glyphs);
    double pen = 0;
    for (qsizetype i = 0; i < glyphs.size(); ++i) {
      QPainterPath glyph = rec->Raw.pathForGlyph(glyphs[i]);
      // The raw font already has the exact size, so these outlines are not scaled by Factor.
      glyph.translate(x + pen, y);
      outline.addPath(glyph);
      if (i < advances.size())
        pen += advances[i].x();
    }
  }
  d->Stroke(outline, ToQColor(color), strokeWidth, TStrokeStyle{});
}

bool TQuillonD2DCanvas::AddMemoryFont(const void* data, int32_t size, uint64_t& handle)
{
  handle = 0;
  if (data == nullptr || size <= 0 || QGuiApplication::instance() == nullptr)
    return false;
  const int id = QFontDatabase::addApplicationFontFromData(QByteArray(static_cast<const char*>(data), size));
  if (id < 0)
    return false;
  // Qt's ids start at 0 and handle 0 means no font, so the handle is the id plus 1.
  handle = static_cast<uint64_t>(id) + 1;
  return true;
}

void TQuillonD2DCanvas::RemoveMemoryFont(uint64_t handle)
{
  // Valid handles run from 1 to INT32_MAX + 1, so that the id after the subtraction fits an int;
  // others are ignored.
  if (handle != 0 && handle <= static_cast<uint64_t>(INT32_MAX) + 1 && QGuiApplication::instance() != nullptr)
    QFontDatabase::removeApplicationFont(static_cast<int>(handle - 1));
}

float TQuillonD2DCanvas::PointsToPixels(float points)
{
  // 72 points are 96 pixels, and the fraction is cut off: 11 points are 14.67 pixels and give 14.
  return static_cast<float>(Trunc(double(points) * 96.0 / 72.0));
}

// ---- Borders ----

namespace {

// The width that is really drawn: 0 for the styles none and hidden and for a width that is
// negative or NaN.
float EffectiveWidth(const TQuillonBorder& b)
{
  return (b.Style == BorderStyleNone || b.Style == BorderStyleHidden || !(b.Width > 0)) ? 0.0f : b.Width;
}

// The area between the rounded-rectangle figures at factors f0 and f1 of the border widths
// (a negative f1: the f0 figure alone). The inner figure runs the other way round under the
// non-zero rule: where a side has no width the two outlines lie on each other, and their
// antialiased edges then cancel out instead of adding up to a hairline (as they would under the
// even-odd rule, where a pixel half covered twice counts as fully covered).
QPainterPath BorderRing(const TQuillonBorders& b, double x, double y, double w, double h, float f0, float f1)
{
  QPainterPath ring;
  ring.setFillRule(Qt::WindingFill);
  const float el = EffectiveWidth(b.Left), et = EffectiveWidth(b.Top), er = EffectiveWidth(b.Right),
              eb = EffectiveWidth(b.Bottom);
  for (int figureIndex = 0; figureIndex < 2; ++figureIndex) {
    const float f = figureIndex == 0 ? f0 : f1;
    if (f < 0)
      break;
    const bool inner = figureIndex == 1;
    // Insets at this factor: a left border of 6 with f0 = 0 and f1 = 1/3 gives a band from the
    // box's edge to 2 units inside it.
    const double l = f * el, t = f * et, r = f * er, bo = f * eb;
    // When the borders meet in the middle no inner figure is left, and the outer one alone fills
    // the whole area.
    if (!(w - l - r > 0) || !(h - t - bo > 0))
      continue;
    const TQuillonBorderRadiuses& o = b.Radius;
    // A radius shrinks by the border beside it and stops at 0: radius 10 inside a border of 4
    // leaves 6.
    auto sub = [](float radius, double width) { return static_cast<float>(std::max(0.0, radius - width)); };
    TQuillonBorderRadiuses in;
    in.TopLeftX = sub(o.TopLeftX, l);
    in.TopLeftY = sub(o.TopLeftY, t);
    in.TopRightX = sub(o.TopRightX, r);
    in.TopRightY = sub(o.TopRightY, t);
    in.BottomRightX = sub(o.BottomRightX, r);
    in.BottomRightY = sub(o.BottomRightY, bo);
    in.BottomLeftX = sub(o.BottomLeftX, l);
    in.BottomLeftY = sub(o.BottomLeftY, bo);
    const QPainterPath figure = RoundedRectPath(x + l, y + t, w - l - r, h - t - bo, in);
    ring.addPath(inner ? figure.toReversed() : figure);
  }
  return ring;
}

QPainterPath Quad(const QPointF& a, const QPointF& b, const QPointF& c, const QPointF& d)
{
  QPainterPath p;
  p.setFillRule(Qt::WindingFill);
  p.moveTo(a);
  p.lineTo(b);
  p.lineTo(c);
  p.lineTo(d);
  p.closeSubpath();
  return p;
}

// Dots or dashes fitted to a side's length (0: the plain pattern).
TStrokeStyle BorderStroke(const TQuillonBorder& side, double length)
{
  TStrokeStyle st;
  st.Cap = Qt::FlatCap;
  st.Join = Qt::MiterJoin;
  st.MiterLimit = 10;
  const bool dotted = side.Style == BorderStyleDotted;
  if (dotted) {
    st.Cap = Qt::RoundCap;
    st.Dashes = {0, 2};
  } else {
    st.Dashes = {2, 2};
  }
  const double width = side.Width;
  if (length > 0 && width > 0) {
    // The count of steps is rounded so that they fit the side exactly. A dotted side of length 104
    // and width 5 has 10.4 steps, rounded to 10 of 10.4 units, which puts a dot on both ends.
    const double n = std::nearbyint(length / ((dotted ? 2 : 3) * width));
    // Below two steps the whole length is one step. This also keeps a count of 0 out of the
    // division.
    const double seg = n < 2 ? length : length / n;
    if (dotted) {
      st.Dashes = {0, seg / width};
    } else {
      // A step is two thirds dash and one third gap. For length 100 and width 4 there are 8 steps
      // of 12.5 units. The offset of half a dash makes the side begin and end in the middle of a
      // dash, so the corners are covered.
      st.Dashes = {seg * 2 / 3 / width, seg / 3 / width};
      st.Offset = st.Dashes[0] / 2;
    }
  }
  return st;
}

}  // namespace

// Uses the simplest way that fits: one ring when the visible sides agree and have no dots or
// dashes, then a quad or line for each side of a box without radii, and otherwise the ring or
// centre line masked to each side's wedge.
void TQuillonD2DCanvas::DrawBorders(const TQuillonBorders& borders, const TQuillonPosition& box, bool root)
{
  if (d->Current == nullptr)
    return;
  const TQuillonBorder* bySide[4] = {&borders.Top, &borders.Right, &borders.Bottom, &borders.Left};
  bool anyWidth = false;
  bool grooveOrRidge = false, insetOrOutset = false;
  for (const TQuillonBorder* b : bySide) {
    anyWidth = anyWidth || EffectiveWidth(*b) > 0;
    grooveOrRidge = grooveOrRidge || b->Style == BorderStyleGroove || b->Style == BorderStyleRidge;
    insetOrOutset = insetOrOutset || b->Style == BorderStyleInset || b->Style == BorderStyleOutset;
  }
  if (!anyWidth)
    return;
  // A groove is drawn in two passes of half the width: the outer half with inset shades, the inner
  // half with outset ones. A ridge swaps them. While BorderPass is set, the nested call does not
  // split again and fills only its half.
  if (d->BorderPass == 0 && grooveOrRidge) {
    for (int pass = 1; pass <= 2; ++pass) {
      TQuillonBorders copy = borders;
      for (TQuillonBorder* b : {&copy.Top, &copy.Right, &copy.Bottom, &copy.Left}) {
        if (b->Style == BorderStyleGroove)
          b->Style = pass == 1 ? BorderStyleInset : BorderStyleOutset;
        else if (b->Style == BorderStyleRidge)
          b->Style = pass == 1 ? BorderStyleOutset : BorderStyleInset;
      }
      d->BorderPass = pass;
      DrawBorders(copy, box, root);
      d->BorderPass = 0;
    }
    return;
  }
  // Shading changes colours and styles, so it works on a copy and leaves the caller's borders
  // alone.
  TQuillonBorders b = borders;
  if (insetOrOutset)
    b.ShadeInsetOutset();
  const TQuillonBorder* sides[4] = {&b.Top, &b.Right, &b.Bottom, &b.Left};
  const double x = box.X, y = box.Y, w = box.Width, h = box.Height;

  auto fill = [this](const QPainterPath& path, const TQuillonWebColor& color) {
    if (color.A == 0)
      return;
    d->Mark(path.controlPointRect(), 1);
    d->Current->fillPath(path, ToQColor(color));
  };
  auto uniform = [&](const TQuillonBorder& side) {
    // Below a width of 3 there is no room for two lines and a gap, so the border is filled whole.
    // A width of 6 gives bands from 0 to 2 and from 4 to 6.
    if (side.Style == BorderStyleDouble && side.Width >= 3 && d->BorderPass == 0) {
      fill(BorderRing(b, x, y, w, h, 0, 0.33333334f), side.Color);
      fill(BorderRing(b, x, y, w, h, 0.6666667f, 1), side.Color);
    } else if (d->BorderPass == 0) {
      fill(BorderRing(b, x, y, w, h, 0, 1), side.Color);
    } else {
      const int p = d->BorderPass;
      // Pass 1 fills from factor 0 to 0.5 and pass 2 from 0.5 to 1.
      fill(BorderRing(b, x, y, w, h, (p - 1) / 2.0f, p / 2.0f), side.Color);
    }
  };
  auto sideLine = [&](const TQuillonBorder& side, const QPointF& p1, const QPointF& p2) {
    if (side.Color.A == 0)
      return;
    QPainterPath line;
    line.moveTo(p1);
    line.lineTo(p2);
    // The side lines run along one axis, so one of the two distances is 0 and the sum is the
    // length.
    const double length = std::fabs(p2.x() - p1.x()) + std::fabs(p2.y() - p1.y());
    d->Stroke(line, ToQColor(side.Color), side.Width, BorderStroke(side, length));
  };

  int first = -1;
  bool anyDotOrDash = false;
  for (int i = 0; i < 4; ++i) {
    if (EffectiveWidth(*sides[i]) <= 0)
      continue;
    if (first < 0)
      first = i;
    anyDotOrDash = anyDotOrDash || sides[i]->Style == BorderStyleDotted || sides[i]->Style == BorderStyleDashed;
  }
  if (first < 0)
    return;
  // Sides without width do not count: a box with only an equal top and bottom still takes the
  // single ring.
  bool allSame = true;
  for (int i = 0; i < 4; ++i)
    if (EffectiveWidth(*sides[i]) > 0 &&
        (sides[i]->Style != sides[first]->Style || TQuillonWebColor::NotEquals(sides[i]->Color, sides[first]->Color)))
      allSame = false;
  if (allSame && !anyDotOrDash) {
    uniform(*sides[first]);
    return;
  }

  const double el = EffectiveWidth(b.Left), et = EffectiveWidth(b.Top), er = EffectiveWidth(b.Right),
               eb = EffectiveWidth(b.Bottom);
  const QPointF outer[4] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
  const QPointF inner[4] = {{x + el, y + et}, {x + w - er, y + et}, {x + w - er, y + h - eb}, {x + el, y + h - eb}};
  QPointF extended[4];
  // Carries each mitre line from the outer corner through the inner one until it reaches the
  // middle of the box on one axis. For a box of 200 by 100 with borders of 10, k is the smaller of
  // 10 and 5, so the point lies 50 units in on both axes. A wedge this deep also takes in a
  // rounded inner edge.
  for (int i = 0; i < 4; ++i) {
    const double dx = std::fabs(inner[i].x() - outer[i].x()), dy = std::fabs(inner[i].y() - outer[i].y());
    double k = 1;
    if (dx > 0.001)
      k = std::max(1.0, 0.5 * w / dx);
    if (dy > 0.001 && (k == 1 || 0.5 * h / dy < k))
      k = std::max(1.0, 0.5 * h / dy);
    extended[i] = outer[i] + k * (inner[i] - outer[i]);
  }
  const bool hasRadii = b.Radius.IsNonZero();
  QPainterPath middle;
  bool middleMade = false;

  for (int i = 0; i < 4; ++i) {
    const TQuillonBorder& side = *sides[i];
    if (EffectiveWidth(side) <= 0)
      continue;
    const int j = (i + 1) % 4;
    const bool dotted = side.Style == BorderStyleDotted, dashed = side.Style == BorderStyleDashed;
    if (!hasRadii) {
      // Halfway between the outer and inner corners: the two ends of the side's centre line.
      const QPointF mi = (outer[i] + inner[i]) / 2, mj = (outer[j] + inner[j]) / 2;
      if (dotted) {
        sideLine(side, mi, mj);
        continue;
      }
      if (dashed) {
        QPointF a = mi, c = mj;
        // Dots run between the corner middles, but dashes reach the outer corners, so the ends
        // move out along the side's own axis.
        if (i == 0 || i == 2) {
          a.setX(outer[i].x());
          c.setX(outer[j].x());
        } else {
          a.setY(outer[i].y());
          c.setY(outer[j].y());
        }
        // Sides of one opaque colour may overlap in the corners without showing it. Otherwise the
        // line is cut to the side's mitred quad.
        if (allSame && side.Color.A == 255) {
          sideLine(side, a, c);
        } else {
          const QPainterPath quad = Quad(outer[i], outer[j], inner[j], inner[i]);
          // Without a layer the line would not be cut, so it is left out. The pop takes away the
          // entry pushed in either case.
          if (d->PushGeometryLayer(&quad, 1.0))
            sideLine(side, a, c);
          d->PopEntry();
        }
        continue;
      }
      // With square corners a plain side is just its mitred quad. Double sides and the half passes
      // need the rings and go on below.
      if (side.Style != BorderStyleDouble && d->BorderPass == 0) {
        fill(Quad(outer[i], outer[j], inner[j], inner[i]), side.Color);
        continue;
      }
    }
    // Ring and centre line run round the whole box; the wedge lets only this side's part of them
    // through.
    const QPainterPath wedge = Quad(outer[i], outer[j], extended[j], extended[i]);
    if (!d->PushGeometryLayer(&wedge, 1.0)) {
      d->PopEntry();
      continue;
    }
    if (dotted || dashed) {
      // The centre line at half the border widths is made once, when the first dotted or dashed
      // side needs it, and is shared by the others.
      if (!middleMade) {
        middle = BorderRing(b, x, y, w, h, 0.5f, -1);
        middleMade = true;
      }
      // The line goes round the whole box, so there is no side length to fit and length 0 asks for
      // the plain pattern.
      if (side.Color.A != 0)
        d->Stroke(middle, ToQColor(side.Color), side.Width, BorderStroke(side, 0));
    } else {
      uniform(side);
    }
    d->PopEntry();
  }
}
// ---- Captures and offscreen drawing ----

namespace {

std::unique_ptr<QImage> NewTargetImage(int32_t width, int32_t height)
{
  // The product is taken in 64 bits, so two large sides cannot wrap round to a small count.
  if (width <= 0 || height <= 0 || static_cast<int64_t>(width) * height > QuillonMaxPixels)
    return nullptr;
  auto image = std::make_unique<QImage>(width, height, QImage::Format_ARGB32_Premultiplied);
  if (image->isNull())
    return nullptr;
  return image;
}

}  // namespace

bool TQuillonD2DCanvas::BeginCapture(int32_t width, int32_t height)
{
  if (d->CaptureImage)
    return false;
  std::unique_ptr<QImage> image = NewTargetImage(width, height);
  if (!image)
    return false;
  image->fill(Qt::transparent);
  // Has to be taken before StartPhase overwrites root, clip and transform.
  d->CaptureSaved = d->SavePhase();
  d->CaptureImage = std::move(image);
  d->CapturePainter = std::make_unique<QPainter>(d->CaptureImage.get());
  d->SavedFloor = d->Floor;
  d->Floor = d->LayerCount;
  d->EnterFenv();
  // The transform starts at identity; the canvas scale stays for snapping.
  d->StartPhase(d->CapturePainter.get(), 1.0f);
  // Drawing in the capture goes to its own image and must not be marked in a layer of the
  // interrupted drawing.
  d->TopImageLayer = -1;
  return true;
}

TQuillonImageHandle TQuillonD2DCanvas::EndCapture()
{
  if (!d->CaptureImage)
    return 0;
  // Open layers are composited into the capture first, and the painter ends before the pixels are
  // read.
  d->PopAll();
  d->CapturePainter->end();
  d->CapturePainter.reset();
  d->LeaveFenv();
  d->Floor = d->SavedFloor;
  d->PutBack(d->CaptureSaved);
  // Moving the image out leaves CaptureImage null, which allows the next capture. The pixels are
  // copied into the new picture, so this image can go on return.
  const std::unique_ptr<QImage> image = std::move(d->CaptureImage);
  return CreateImageFromBits(image->width(), image->height(), image->constBits(),
                             static_cast<int32_t>(image->bytesPerLine()));
}

void TQuillonD2DCanvas::BeginOffscreen(int32_t width, int32_t height, const TQuillonWebColor& background)
{
  if (d->OffscreenImage)
    EndOffscreen();
  std::unique_ptr<QImage> image = NewTargetImage(width, height);
  if (!image)
    return;
  d->OffscreenImage = std::move(image);
  d->OffscreenImage->fill(ToQColor(background));
  d->OffscreenPainter = std::make_unique<QPainter>(d->OffscreenImage.get());
  d->ViewportWidth = width;
  d->ViewportHeight = height;
  // Unlike a capture, an offscreen drawing puts nothing aside: it resets the saves and entries, so
  // it has to begin outside other drawing.
  d->StateCount = 0;
  d->UnrecordedSaves = 0;
  d->LayerCount = 0;
  d->Floor = 0;
  d->Layers.clear();
  d->EnterFenv();
  d->OffscreenFenv = true;
  d->OffscreenActive = true;
  d->StartPhase(d->OffscreenPainter.get(), 1.0f);
  d->TopImageLayer = -1;
}

void TQuillonD2DCanvas::EndOffscreen()
{
  d->EndOffscreenDrawing();
  // The drawing may already have ended in LockTargetBits. The flag makes sure the count raised in
  // BeginOffscreen is lowered exactly once.
  if (d->OffscreenFenv) {
    d->OffscreenFenv = false;
    d->LeaveFenv();
  }
  d->OffscreenImage.reset();
}

bool TQuillonD2DCanvas::LockTargetBits(void*& bits, int32_t& width, int32_t& height, int32_t& stride)
{
  TQuillonCanvas::LockTargetBits(bits, width, height, stride);
  if (!d->OffscreenImage)
    return false;
  // Layers are composited and the painter ends before the pixels are read, so the target takes no
  // more drawing after a lock.
  d->EndOffscreenDrawing();
  const QImage& image = *d->OffscreenImage;
  const size_t rowBytes = static_cast<size_t>(image.width()) * 4;
  // The caller gets packed rows in a buffer of its own, which outlives the image and goes back
  // through UnlockTargetBits. Lack of memory gives false instead of an exception.
  auto* copy = new (std::nothrow) uint8_t[rowBytes * static_cast<size_t>(image.height())];
  if (copy == nullptr)
    return false;
  for (int y = 0; y < image.height(); ++y)
    std::memcpy(copy + rowBytes * static_cast<size_t>(y), image.constScanLine(y), rowBytes);
  bits = copy;
  width = image.width();
  height = image.height();
  stride = static_cast<int32_t>(rowBytes);
  return true;
}

// Matches the new[] in LockTargetBits, so only a pointer from there or null may be passed.
void TQuillonD2DCanvas::UnlockTargetBits(void* bits) { delete[] static_cast<uint8_t*>(bits); }
