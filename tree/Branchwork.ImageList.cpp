// Image lists with resolutions, draw effects and change links.
#include "Branchwork.ImageList.h"

#include <algorithm>
#include <cmath>

// Keeps one picture list in several pixel sizes, with each index meaning the same picture in every
// size. Edits go through the list, which rescales the source to each resolution and then calls
// Change, so registered links hear about it at once or when the outermost update ends. Drawing
// code asks for a logical size and receives the stored resolution that best suits the device
// pixels. An attachment ties a user to one list through a link and also follows the list's
// destruction.
int32_t TCustomImageList::DisabledDrawEffectStyle = 0;

TChangeLink::~TChangeLink() {
  if (FSender) FSender->UnRegisterChanges(this);
}

namespace {

// Format_ARGB32 is not premultiplied, so GetBitmap can treat rows as QRgb and alter alpha without
// touching the colours.
QImage ToArgb(const QImage& image, int32_t width, int32_t height) {
  QImage scaled = image.size() == QSize(width, height)
                      ? image
                      : image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return scaled.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

// The pointer refers to the stored image's own buffer, so it must not be kept across edits to the
// list. A bad index gives null with size 0.
const uint8_t* TCustomImageListResolution::RawData(int32_t index, size_t& size) const {
  size = 0;
  if (index < 0 || index >= Count()) return nullptr;
  const QImage& image = FImages[size_t(index)];
  size = size_t(image.sizeInBytes());
  return image.constBits();
}

QImage TCustomImageListResolution::GetBitmap(int32_t index, TGraphicsDrawEffect effect) const {
  if (index < 0 || index >= Count()) return {};
  // A deep copy, so the effect never reaches the stored picture.
  QImage image = FImages[size_t(index)].copy();
  if (effect == TGraphicsDrawEffect::gdeNormal) return image;
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      QRgb p = line[x];
      int a = qAlpha(p);
      if (effect == TGraphicsDrawEffect::gdeDisabled) {
        // Luma, lifted halfway towards white so the picture recedes.
        int luma = (qRed(p) * 77 + qGreen(p) * 151 + qBlue(p) * 28 + 128) >> 8;
        // Black becomes (0 + 256) / 2 = 128 and white stays 255.
        int grey = (luma + 255 + 1) / 2;
        if (TCustomImageList::DisabledDrawEffectStyle == 0) a = (a + 1) / 2;
        line[x] = qRgba(grey, grey, grey, a);
      } else {
        // Rounding up keeps faint pixels visible: alpha 255 becomes 128, 1 stays 1 and 0 stays 0.
        line[x] = qRgba(qRed(p), qGreen(p), qBlue(p), (a + 1) / 2);
      }
    }
  }
  return image;
}

TCustomImageList::TCustomImageList(int32_t width, int32_t height, QObject* parent) : QObject(parent) {
  // This first resolution must always exist: AddResolution and Resolution call front() unchecked.
  FResolutions.push_back(std::make_unique<TCustomImageListResolution>(std::max(1, width), std::max(1, height)));
}

TCustomImageList::~TCustomImageList() {
  // The links hear of the end through the destruction signal; they must not reach back.
  for (TChangeLink* link : FLinks) link->FSender = nullptr;
  FLinks.clear();
}

TCustomImageListResolution& TCustomImageList::AddResolution(int32_t width) {
  for (auto& r : FResolutions)
    if (r->Width() == width) return *r;
  // Keeps the list's proportions: a 16x12 list asked for width 24 gets height 18.
  int32_t height = std::max(1, int32_t(std::lround(double(width) * Height() / Width())));
  auto res = std::make_unique<TCustomImageListResolution>(std::max(1, width), height);
  // Existing pictures are scaled from the first resolution, so the new one starts with the same
  // count and indices.
  for (const QImage& image : FResolutions.front()->FImages)
    res->FImages.push_back(ToArgb(image, res->Width(), res->Height()));
  FResolutions.push_back(std::move(res));
  Change();
  return *FResolutions.back();
}

const TCustomImageListResolution* TCustomImageList::FindResolution(int32_t width) const {
  for (auto& r : FResolutions)
    if (r->Width() == width) return r.get();
  return nullptr;
}

// Prefers an exact width, then the narrowest wider one, since shrinking loses less than enlarging,
// then the widest. With 16, 32 and 48 stored, 20 gives 32 and 64 gives 48.
const TCustomImageListResolution& TCustomImageList::Resolution(int32_t width) const {
  const TCustomImageListResolution* best = nullptr;
  const TCustomImageListResolution* widest = FResolutions.front().get();
  for (auto& r : FResolutions) {
    if (r->Width() == width) return *r;
    if (r->Width() > width && (!best || r->Width() < best->Width())) best = r.get();
    if (r->Width() > widest->Width()) widest = r.get();
  }
  return best ? *best : *widest;
}

int32_t TCustomImageList::Add(const QImage& image) {
  for (auto& r : FResolutions) r->FImages.push_back(ToArgb(image, r->Width(), r->Height()));
  Change();
  return Count() - 1;
}

// A width of zero or less replaces the picture in every resolution; otherwise only the matching
// one changes.
void TCustomImageList::Replace(int32_t index, const QImage& image, int32_t width) {
  if (index < 0 || index >= Count()) return;
  for (auto& r : FResolutions)
    if (width <= 0 || r->Width() == width) r->FImages[size_t(index)] = ToArgb(image, r->Width(), r->Height());
  Change();
}

void TCustomImageList::Delete(int32_t index) {
  if (index < 0 || index >= Count()) return;
  for (auto& r : FResolutions) r->FImages.erase(r->FImages.begin() + index);
  Change();
}

void TCustomImageList::Clear() {
  for (auto& r : FResolutions) r->FImages.clear();
  Change();
}

TScaledImageListResolution TCustomImageList::ResolutionForPPI(int32_t imageWidth, int32_t ppi,
                                                              double canvasScale) const {
  int32_t logical = imageWidth > 0 ? imageWidth : Width();
  // Rounds to the nearest pixel against 96 ppi, in 64 bits so the product cannot overflow: 17 at
  // 120 ppi gives 2088 / 96 = 21.
  if (ppi > 0) logical = int32_t((int64_t(logical) * ppi + 48) / 96);
  logical = std::max(1, logical);
  TScaledImageListResolution result;
  result.Width = logical;
  result.Height = std::max(1, int32_t(std::lround(double(logical) * Height() / Width())));
  // Canvas scale affects only which pictures are chosen; the reported width and height stay
  // logical.
  int32_t device = std::max(1, int32_t(std::lround(logical * (canvasScale > 0 ? canvasScale : 1.0))));
  result.Resolution = &Resolution(device);
  return result;
}

void TCustomImageList::RegisterChanges(TChangeLink* link) {
  if (!link || link->FSender == this) return;
  // A link belongs to one list at a time, so registering it here takes it off its former list.
  if (link->FSender) link->FSender->UnRegisterChanges(link);
  link->FSender = this;
  FLinks.push_back(link);
}

void TCustomImageList::UnRegisterChanges(TChangeLink* link) {
  auto it = std::find(FLinks.begin(), FLinks.end(), link);
  if (it == FLinks.end()) return;
  FLinks.erase(it);
  link->FSender = nullptr;
}

void TCustomImageList::EndUpdate() {
  // Surplus calls are ignored, and several edits inside an update produce a single notification.
  if (FUpdateCount > 0 && --FUpdateCount == 0 && FChanged) Change();
}

void TCustomImageList::Change() {
  if (FUpdateCount > 0) {
    FChanged = true;
    return;
  }
  // Cleared before the handlers run, so a change one of them defers is not lost.
  FChanged = false;
  // A handler may unregister links (its own or others'): walk a copy, skipping departed ones.
  std::vector<TChangeLink*> links = FLinks;
  for (TChangeLink* link : links)
    if (std::find(FLinks.begin(), FLinks.end(), link) != FLinks.end() && link->OnChange) link->OnChange(link);
}

// Passing null just detaches. The old list's connection and link go first, so its later
// destruction cannot clear the new FList.
void TImageListAttachment::Attach(TCustomImageList* list) {
  if (FList) {
    QObject::disconnect(FFreeNotification);
    FList->UnRegisterChanges(&FLink);
    FList = nullptr;
  }
  if (!list) return;
  FList = list;
  // Both lambdas capture this, so the attachment must stay at the same address while attached.
  FLink.OnChange = [this](TChangeLink*) {
    if (OnChange) OnChange();
  };
  list->RegisterChanges(&FLink);
  // QObject emits destroyed after the list's own destructor body has run, so the handler only
  // forgets the pointer and must not call into the list.
  FFreeNotification = QObject::connect(list, &QObject::destroyed, [this](QObject*) {
    // The list has let go of its links already.
    QObject::disconnect(FFreeNotification);
    FList = nullptr;
    if (OnFreed) OnFreed();
  });
}
