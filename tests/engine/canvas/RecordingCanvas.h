// A canvas that draws nothing and writes down every call, for the tests of what the abstract
// canvas, the drawing canvas and the bitmaps ask of an implementation. Text is 10 units wide per
// code point; fonts and surfaces are real records so that handles and pixels can be checked.
#pragma once

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Quillon.Canvas.h"

namespace wltest {

// Stands in for a real drawing back end: overrides turn their arguments into lines of text in one
// log, in call order, or hand back results a test has preset through public fields. A surface made
// by the canvas writes to the same log through a pointer, so its PaintTo lines fall between the
// canvas's own, and it must not paint once that canvas is gone. Flags switch single calls to
// failure or to the base class's behaviour. Numbers and colours pass through two formatters, which
// lets tests compare whole lines as strings.
class RecordingSurface : public TQuillonSurface {
public:
  // Large surfaces keep no pixels of their own: only their size is looked at.
  RecordingSurface(int32_t w, int32_t h, std::vector<std::string>* log)
      : pixels(int64_t(w) * h <= (1 << 20) ? size_t(w) * size_t(h) : 0), log_(log)
  {
    Width = w;
    Height = h;
    // Bytes per row at four bytes a pixel, without padding: a width of 100 gives 400.
    Stride = w * 4;
  }
  // Never null: a surface without pixels returns the address of one spare word, so a null check
  // still passes. Width, Height and Stride keep describing the full size, so only that first pixel
  // may be touched then.
  void* GetBits() override { return pixels.empty() ? static_cast<void*>(&placeholder_) : pixels.data(); }
  void PaintTo(TQuillonDC, int32_t x, int32_t y, int32_t w, int32_t h, bool opaque) override
  {
    log_->push_back("PaintTo " + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) + "," +
                    std::to_string(h) + (opaque ? " opaque" : ""));
  }
  // Zeroed, one value per pixel, row after row. The area is compared in 64 bits, so a huge width
  // times height does not overflow: 1024 x 1024 still gets pixels, 1025 x 1024 gets none.
  std::vector<uint32_t> pixels;

private:
  // Not owned; it points at the log of the canvas that created the surface.
  std::vector<std::string>* log_;
  uint32_t placeholder_ = 0;
};

// Keeps no clip, transform or state stack. Save, Restore and the clips are just text, so whether
// they balance has to be read from the log.
class RecordingCanvas : public TQuillonCanvas {
public:
  // Virtual calls from a base destructor no longer reach a derived class, so BeforeDestruction
  // runs here, while DoDeleteFont and the vectors it fills still exist.
  ~RecordingCanvas() override { BeforeDestruction(); }

  std::vector<std::string> log;
  int measureCalls = 0;
  int createFontCalls = 0;
  // CreateFont still counts and logs the request, then returns handle 0 and leaves the metrics
  // untouched.
  bool failFonts = false;
  bool allowCapture = false;
  bool allowSurface = true;
  // False passes BreakLines on to the base class; true answers with breakEnds, whatever the text
  // and width.
  bool breakLines = false;
  TQuillonTextEnds breakEnds;
  float deviceScale = 1.0f;
  std::vector<TQuillonFontHandle> deletedFonts;
  // deletedFonts dies with the canvas; this lets a test see the handles deleted during
  // destruction.
  std::vector<TQuillonFontHandle>* deletedSink = nullptr;  // outlives the canvas
  // Pixels that LockTargetBits hands out.
  std::vector<uint32_t> targetPixels;
  // Must agree with targetPixels, since LockTargetBits reports these as the size of its copy
  // without comparing them to the element count.
  int32_t targetWidth = 0, targetHeight = 0;
  // Up in CreateImageFromBits, down in FreeImage, so 0 at the end means as many frees as
  // creations.
  int liveImages = 0;
  int drawImageCalls = 0;
  bool quietImages = false;  // count DrawImage calls without writing them down

  // %g drops trailing zeros and keeps six significant digits: 20 gives "20", 132.5 gives "132.5",
  // 1234567 gives "1.23457e+06". Expected strings must be written that way.
  static std::string F(float v)
  {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", double(v));
    return buf;
  }

  // RRGGBB for opaque colours, RRGGBBAA otherwise.
  static std::string H(const TQuillonWebColor& c)
  {
    char buf[16];
    // Opaque red gives FF0000, red with alpha 128 gives FF000080.
    if (c.A == 255)
      std::snprintf(buf, sizeof buf, "%02X%02X%02X", c.R, c.G, c.B);
    else
      std::snprintf(buf, sizeof buf, "%02X%02X%02X%02X", c.R, c.G, c.B, c.A);
    return buf;
  }

  void Log(const std::string& s) { log.push_back(s); }
  // Calls whose text starts with the prefix.
  std::vector<std::string> Calls(const std::string& prefix) const
  {
    std::vector<std::string> out;
    // A prefix also matches longer call names: "DrawText" finds DrawTextDirected lines too, while
    // "DrawText '" keeps them apart.
    for (const auto& s : log)
      if (s.rfind(prefix, 0) == 0)
        out.push_back(s);
    return out;
  }

  float MeasureText(std::string_view text, TQuillonFontHandle) override
  {
    ++measureCalls;
    size_t n = 0;
    // Bytes of the form 10xxxxxx continue a UTF-8 sequence and are skipped, so a two-byte letter
    // counts once and measures 10. Empty text measures 0.
    for (unsigned char c : text)
      if ((c & 0xC0) != 0x80)
        ++n;
    return 10.0f * static_cast<float>(n);
  }
  void DoDeleteFont(TQuillonFontHandle font) override
  {
    deletedFonts.push_back(font);
    if (deletedSink != nullptr)
      deletedSink->push_back(font);
  }
  std::unique_ptr<TQuillonSurface> DoCreateSurface(int32_t w, int32_t h) override
  {
    if (!allowSurface)
      return nullptr;
    return std::make_unique<RecordingSurface>(w, h, &log);
  }
  bool LockTargetBits(void*& bits, int32_t& w, int32_t& h, int32_t& stride) override
  {
    // Without preset pixels the base class decides what locking does, and no "Lock" line is
    // written.
    if (targetPixels.empty())
      return TQuillonCanvas::LockTargetBits(bits, w, h, stride);
    // The caller gets a copy, so what it writes does not reach targetPixels and is lost on unlock.
    // UnlockTargetBits has to be called to free it.
    auto* copy = new uint32_t[targetPixels.size()];
    std::memcpy(copy, targetPixels.data(), targetPixels.size() * 4);
    bits = copy;
    w = targetWidth;
    h = targetHeight;
    stride = targetWidth * 4;
    Log("Lock");
    return true;
  }
  void UnlockTargetBits(void* bits) override
  {
    // Expects the pointer LockTargetBits allocated, with the same element type, as the array
    // delete must match the array new.
    delete[] static_cast<uint32_t*>(bits);
    Log("Unlock");
  }
  void BeginPaint(TQuillonDC) override { Log("BeginPaint"); }
  void EndPaint() override { Log("EndPaint"); }
  float GetDeviceScale(TQuillonWindow) override { return deviceScale; }
  bool BeginDrawSurface(TQuillonSurface* s, float scale) override
  {
    Log("BeginDrawSurface " + std::to_string(s->Width) + "x" + std::to_string(s->Height) + " " + F(scale));
    return true;
  }
  void EndDrawSurface() override { Log("EndDrawSurface"); }
  void Clear(const TQuillonWebColor& c) override { Log("Clear " + H(c)); }
  void DrawSurface(TQuillonSurface* s, float x, float y, float w, float h, float o) override
  {
    // Of the surface itself just the width is written; the last number is the opacity argument.
    Log("DrawSurface " + std::to_string(s->Width) + " " + F(x) + "," + F(y) + "," + F(w) + "," + F(h) + " " + F(o));
  }
  void Save() override { Log("Save"); }
  void Restore() override { Log("Restore"); }
  void PushClipRect(const TQuillonPosition& r, const TQuillonBorderRadiuses&) override
  {
    Log("PushClipRect " + F(r.X) + "," + F(r.Y) + "," + F(r.Width) + "," + F(r.Height));
  }
  void FillRect(float x, float y, float w, float h, const TQuillonWebColor& c) override
  {
    Log("FillRect " + F(x) + "," + F(y) + "," + F(w) + "," + F(h) + " " + H(c));
  }
  void FillBackgroundColor(float x, float y, float w, float h, const TQuillonBorderRadiuses& r,
                           const TQuillonWebColor& c) override
  {
    // The four radii are the horizontal ones, clockwise from the top left. Differing vertical
    // radii do not show in the line.
    Log("FillBackgroundColor " + F(x) + "," + F(y) + "," + F(w) + "," + F(h) + " r" + F(r.TopLeftX) + "," +
        F(r.TopRightX) + "," + F(r.BottomRightX) + "," + F(r.BottomLeftX) + " " + H(c));
  }
  void FillLinearGradient(float x, float y, float w, float h, const TQuillonBorderRadiuses&,
                          const TQuillonLinearGradientLayer*) override
  {
    Log("FillLinearGradient " + F(x) + "," + F(y) + "," + F(w) + "," + F(h));
  }
  void FillRadialGradient(float x, float y, float w, float h, const TQuillonBorderRadiuses&,
                          const TQuillonRadialGradientLayer*) override
  {
    Log("FillRadialGradient " + F(x) + "," + F(y) + "," + F(w) + "," + F(h));
  }
  void FillConicGradient(float, float, float, float, const TQuillonBorderRadiuses&,
                         const TQuillonConicGradientLayer*) override
  {
    Log("FillConicGradient");
  }
  void DrawBorders(const TQuillonBorders&, const TQuillonPosition&, bool) override { Log("DrawBorders"); }
  TQuillonFontHandle CreateFont(const TQuillonFontDescription& d, TQuillonFontMetrics& m) override
  {
    // Counted before the handle is made, so the first font is 1001. A failed attempt uses up a
    // number as well.
    ++createFontCalls;
    Log("CreateFont " + d.Family + " " + F(d.Size) + " w" + std::to_string(d.Weight) + " s" + std::to_string(d.Style));
    if (failFonts)
      return 0;
    // Only FontSize follows the request; height 16 is ascent 12 plus descent 4 at whatever size,
    // which keeps line positions easy to work out by hand.
    m = TQuillonFontMetrics{};
    m.FontSize = d.Size;
    m.Height = 16;
    m.Ascent = 12;
    m.Descent = 4;
    m.XHeight = 6;
    return static_cast<TQuillonFontHandle>(1000 + createFontCalls);
  }
  void DrawText(std::string_view text, TQuillonFontHandle font, const TQuillonWebColor&, float x, float y, float lw,
                float lh) override
  {
    Log("DrawText '" + std::string(text) + "' f" + std::to_string(font) + " " + F(x) + "," + F(y) + " " + F(lw) +
        "x" + F(lh));
  }
  bool BreakLines(std::string_view text, TQuillonFontHandle font, float maxWidth, bool rtl,
                  TQuillonTextEnds& ends) override
  {
    if (!breakLines)
      return TQuillonCanvas::BreakLines(text, font, maxWidth, rtl, ends);
    ends = breakEnds;
    return true;
  }
  void DrawTextDirected(std::string_view text, TQuillonFontHandle, const TQuillonWebColor&, float x, float y,
                        bool rtl) override
  {
    Log("DrawTextDirected '" + std::string(text) + "' " + F(x) + "," + F(y) + (rtl ? " rtl" : ""));
  }
  // 12 points become 16 pixels.
  float PointsToPixels(float p) override { return p * 96.0f / 72.0f; }
  TQuillonImageHandle LoadImageFromPath(const std::string&) override { return 0; }
  TQuillonImageHandle CreateImageFromBits(int32_t w, int32_t h, const void*, int32_t) override
  {
    ++liveImages;
    Log("CreateImageFromBits " + std::to_string(w) + "x" + std::to_string(h));
    // The handle comes from the live count: the first image is 5001, and if it is freed first, the
    // next one is 5001 again.
    return static_cast<TQuillonImageHandle>(5000 + liveImages);
  }
  void FreeImage(TQuillonImageHandle image) override
  {
    --liveImages;
    Log("FreeImage " + std::to_string(image));
  }
  void GetImageSize(TQuillonImageHandle, float& w, float& h) override { w = h = 0; }
  void DrawImage(TQuillonImageHandle image, float x, float y, float w, float h) override
  {
    // Counted before the check, so quietImages does not affect drawImageCalls.
    ++drawImageCalls;
    if (!quietImages)
      Log("DrawImage " + std::to_string(image) + " " + F(x) + "," + F(y) + "," + F(w) + "," + F(h));
  }
  bool BeginCapture(int32_t w, int32_t h) override
  {
    Log("BeginCapture " + std::to_string(w) + "x" + std::to_string(h));
    return allowCapture;
  }
  TQuillonImageHandle EndCapture() override
  {
    Log("EndCapture");
    // Adds a "CreateImageFromBits 1x1" line after "EndCapture" and raises liveImages, so the
    // captured image has to be freed like others.
    return CreateImageFromBits(1, 1, nullptr, 4);
  }
  void BeginOffscreen(int32_t, int32_t, const TQuillonWebColor&) override { Log("BeginOffscreen"); }
  void EndOffscreen() override { Log("EndOffscreen"); }
  void FillEllipse(float x, float y, float w, float h, const TQuillonWebColor& c) override
  {
    Log("FillEllipse " + F(x) + "," + F(y) + "," + F(w) + "," + F(h) + " " + H(c));
  }
  void DrawEllipse(float x, float y, float w, float h, const TQuillonWebColor& c, float sw) override
  {
    Log("DrawEllipse " + F(x) + "," + F(y) + "," + F(w) + "," + F(h) + " " + H(c) + " " + F(sw));
  }
  void DrawRect(float x, float y, float w, float h, const TQuillonWebColor& c, float sw) override
  {
    Log("DrawRect " + F(x) + "," + F(y) + "," + F(w) + "," + F(h) + " " + H(c) + " " + F(sw));
  }
  void DrawLine(float x1, float y1, float x2, float y2, const TQuillonWebColor& c, float sw, uint8_t style) override
  {
    Log("DrawLine " + F(x1) + "," + F(y1) + "-" + F(x2) + "," + F(y2) + " " + H(c) + " " + F(sw) + " s" +
        std::to_string(style));
  }
  void DrawPolyline(std::span<const float> pts, const TQuillonWebColor&, float) override
  {
    // Logs the number of floats in the span, not their values.
    Log("DrawPolyline " + std::to_string(pts.size()));
  }
  void BeginPath() override { Log("BeginPath"); }
  void MoveTo(float x, float y) override { Log("MoveTo " + F(x) + "," + F(y)); }
  void LineTo(float x, float y) override { Log("LineTo " + F(x) + "," + F(y)); }
  void CubicTo(float x1, float y1, float x2, float y2, float x3, float y3) override
  {
    Log("CubicTo " + F(x1) + "," + F(y1) + " " + F(x2) + "," + F(y2) + " " + F(x3) + "," + F(y3));
  }
  void ClosePath() override { Log("ClosePath"); }
  void FillPath(const TQuillonWebColor& c, uint8_t rule) override
  {
    Log("FillPath " + H(c) + " " + std::to_string(rule));
  }
  void StrokePath(const TQuillonWebColor& c, float w) override { Log("StrokePath " + H(c) + " " + F(w)); }
  void FillAndStrokePath(const TQuillonWebColor& f, const TQuillonWebColor& s, float w, uint8_t rule) override
  {
    Log("FillAndStrokePath " + H(f) + " " + H(s) + " " + F(w) + " " + std::to_string(rule));
  }
  void PushPathClip(uint8_t rule) override { Log("PushPathClip " + std::to_string(rule)); }
  void ConcatTransform(float a, float b, float c, float d, float e, float f) override
  {
    Log("ConcatTransform " + F(a) + "," + F(b) + "," + F(c) + "," + F(d) + "," + F(e) + "," + F(f));
  }
  // Stays 1 even after ConcatTransform, which is logged but not applied.
  void GetTransformScale(float& sx, float& sy) override { sx = sy = 1; }
};

}  // namespace wltest
