// The test native container the form controls' tests draw on: it writes down element clicks,
// lets a test switch the caret phase, and makes its fonts on its canvas when asked (so that a
// real canvas can draw their text).
#pragma once

#include <string>
#include <vector>

#include "ControlCanvas.h"
#include "Quillon.Element.h"
#include "NativeContainer.h"

namespace domtest {

class ControlContainer : public TestNativeContainer {
public:
  explicit ControlContainer(TQuillonCanvas* canvas, bool canvasFonts = false)
      : TestNativeContainer(canvas), CanvasFonts(canvasFonts)
  {
  }
  bool CanvasFonts = false;
  bool CaretVisible = true;
  std::vector<std::string> Clicks;

  bool GetCaretVisible() override { return CaretVisible; }
  bool OnElementClick(TQuillonElement* element) override
  {
    Clicks.push_back(element->GetTagName());
    return false;
  }
  TQuillonFontHandle CreateFont(const TQuillonFontDescription& d, TQuillonDocument* doc,
                                TQuillonFontMetrics& m) override
  {
    if (!CanvasFonts)
      return TestNativeContainer::CreateFont(d, doc, m);
    return MakeCanvasFont(Canvas, d, m);
  }
  void DeleteFont(TQuillonFontHandle f) override
  {
    if (!CanvasFonts)
      TestNativeContainer::DeleteFont(f);
  }
  float TextWidth(const std::string& t, TQuillonFontHandle f) override
  {
    return CanvasFonts ? CanvasTextWidth(Canvas, t, f) : TestNativeContainer::TextWidth(t, f);
  }
};

}  // namespace domtest
