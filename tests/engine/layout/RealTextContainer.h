// DOM II's test native container with real text: fonts, metrics and widths come from the Qt
// canvas (the DejaVu families installed by fonts-dejavu-core), everything else stays the fixed-
// metrics test container's. The canvas lives in RealText.cpp, whose font handles are the
// canvas's own kind.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "NativeContainer.h"

namespace layouttest {

// The canvas side, kept out of this header.
class RealText {
public:
  RealText();
  ~RealText();
  TQuillonCanvas* Canvas();
  void* GetFont(const TQuillonFontDescription& d, TQuillonFontMetrics& m);
  float TextWidth(const std::string& text, void* font);

  struct Placed {
    std::string Text;
    void* Font = nullptr;
    TQuillonPosition Rect;
  };
  // Draws the words at their places and outlines the other rectangles in red; writes a PNG.
  void DrawPicture(const std::vector<Placed>& words, const std::vector<TQuillonPosition>& outlines,
                   const std::string& path);

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// One QGuiApplication for the tests that measure real text.
void EnsureGuiApp();

class RealTextContainer : public domtest::TestNativeContainer {
public:
  RealTextContainer() : TestNativeContainer(nullptr) { Canvas = Text.Canvas(); }
  RealText Text;

  TQuillonFontHandle CreateFont(const TQuillonFontDescription& d, TQuillonDocument*, TQuillonFontMetrics& m) override
  {
    return Text.GetFont(d, m);
  }
  // The canvas keeps the fonts it made until it goes.
  void DeleteFont(TQuillonFontHandle) override {}
  float TextWidth(const std::string& t, TQuillonFontHandle f) override { return Text.TextWidth(t, f); }
};

}  // namespace layouttest
