// Image lists: numbered pictures of one logical size, kept at several resolutions (widths) so
// that a scaled display draws sharp ones, with change links that hear about every change and
// the list's destruction signal as its free notification.
#pragma once

#include <QImage>
#include <QMetaObject>
#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TCustomImageList;

// How a picture is drawn: as it is, in the disabled look, or blended (half transparent).
enum class TGraphicsDrawEffect : uint8_t { gdeNormal, gdeDisabled, gdeBlended };

// Registered with a list through RegisterChanges; OnChange runs after every change of the list.
class TChangeLink {
public:
  TChangeLink() = default;
  TChangeLink(const TChangeLink&) = delete;
  TChangeLink& operator=(const TChangeLink&) = delete;
  ~TChangeLink();
  std::function<void(TChangeLink*)> OnChange;
  TCustomImageList* Sender() const { return FSender; }

private:
  friend class TCustomImageList;
  TCustomImageList* FSender = nullptr;
};

// The pictures of a list at one width, as 32-bit ARGB images (not premultiplied).
class TCustomImageListResolution {
public:
  TCustomImageListResolution(int32_t width, int32_t height) : FWidth(width), FHeight(height) {}
  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  int32_t Count() const { return int32_t(FImages.size()); }
  // The stored bytes of one picture (rows of 4-byte pixels); empty for an index out of range.
  const uint8_t* RawData(int32_t index, size_t& size) const;
  // The picture of an index with a draw effect applied; null for an index out of range.
  QImage GetBitmap(int32_t index, TGraphicsDrawEffect effect) const;

private:
  friend class TCustomImageList;
  int32_t FWidth, FHeight;
  std::vector<QImage> FImages;
};

// A resolution picked for drawing, with the size the pictures are drawn at.
struct TScaledImageListResolution {
  const TCustomImageListResolution* Resolution = nullptr;
  int32_t Width = 0, Height = 0;
  bool Valid() const { return Resolution != nullptr; }
};

class TCustomImageList : public QObject {
public:
  // The list's own resolution has the given size; it always exists.
  TCustomImageList(int32_t width, int32_t height, QObject* parent = nullptr);
  ~TCustomImageList() override;

  int32_t Width() const { return FResolutions.front()->Width(); }
  int32_t Height() const { return FResolutions.front()->Height(); }
  int32_t Count() const { return FResolutions.front()->Count(); }

  // Another resolution; its pictures are the existing ones scaled to it. An existing width
  // returns that resolution.
  TCustomImageListResolution& AddResolution(int32_t width);
  const TCustomImageListResolution* FindResolution(int32_t width) const;
  const TCustomImageListResolution& Resolution(int32_t width) const;
  // The picture is stored scaled into every resolution; returns its index.
  int32_t Add(const QImage& image);
  // Replaces a picture in every resolution, or in one resolution only (width > 0) when a
  // size has its own drawing.
  void Replace(int32_t index, const QImage& image, int32_t width = 0);
  void Delete(int32_t index);
  void Clear();

  // Resolution for drawing: ImageWidth (0 = the list's width) at the pixels per inch, drawn on a
  // device with the scale; the picture set is the exact width for the device, else the
  // smallest wider one, else the widest.
  TScaledImageListResolution ResolutionForPPI(int32_t imageWidth, int32_t ppi, double canvasScale) const;

  void RegisterChanges(TChangeLink* link);
  void UnRegisterChanges(TChangeLink* link);
  // Changes inside the bracket are announced once at its end.
  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate();
  // Tells every change link.
  void Change();

  // The process-wide look of disabled pictures: 0 grey at half opacity, 1 grey.
  static int32_t DisabledDrawEffectStyle;

private:
  std::vector<std::unique_ptr<TCustomImageListResolution>> FResolutions;
  std::vector<TChangeLink*> FLinks;
  int FUpdateCount = 0;
  bool FChanged = false;
};

// An image list that a control shows pictures of: the control's change link is registered with
// it and its destruction is listened to, for as long as it is attached.
class TImageListAttachment {
public:
  TImageListAttachment() = default;
  TImageListAttachment(const TImageListAttachment&) = delete;
  TImageListAttachment& operator=(const TImageListAttachment&) = delete;
  ~TImageListAttachment() { Attach(nullptr); }

  // Runs after every change of the attached list.
  std::function<void()> OnChange;
  // Runs once the attached list is being destroyed; the attachment is empty by then.
  std::function<void()> OnFreed;

  TCustomImageList* List() const { return FList; }
  // Detaches from the current list (change link, destruction listener), then attaches to List.
  void Attach(TCustomImageList* list);

private:
  TCustomImageList* FList = nullptr;
  TChangeLink FLink;
  QMetaObject::Connection FFreeNotification;
};
