// A page of form controls on the test native container over a recording canvas, with stub boxes
// whose rectangles and paddings the tests give by hand.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ControlContainer.h"
#include "ElementUnits.h"
#include "Quillon.Document.h"
#include "StubBoxes.h"

namespace domtest {

class ControlFixture : public ::testing::Test {
protected:
  ElementUnits units;
  StubBoxFactory boxes;
  std::unique_ptr<TQuillonCanvas, void (*)(TQuillonCanvas*)> canvas{CreateRecordingCanvas(), FreeRecordingCanvas};
  ControlContainer container{canvas.get()};
  std::unique_ptr<TQuillonDocument> doc;

  void Load(const std::string& html)
  {
    doc = TQuillonDocument::CreateFromString("<!DOCTYPE html>" + html, &container, "", "");
    ASSERT_TRUE(doc->RootElement);
  }
  template <typename T = TQuillonHtmlTag>
  T* Get(const std::string& id) const
  {
    return dynamic_cast<T*>(doc->GetElementById(id));
  }
  // Gives the element's input box its content rectangle (document coordinates: the stub tree
  // above it sits at 0, 0) and paddings.
  TQuillonRenderBox* Place(TQuillonElement* element, float x, float y, float w, float h, float padding = 0)
  {
    TQuillonRenderBox* box = element->GetFirstRenderItem();
    EXPECT_TRUE(box) << element->GetDebugName();
    if (!box)
      return nullptr;
    for (TQuillonRenderBox* b = box->Parent; b; b = b->Parent)
      b->Pos = TQuillonPosition::Create(0, 0, b->Pos.Width, b->Pos.Height);
    box->Pos = TQuillonPosition::Create(x, y, w, h);
    box->Paddings.Left = box->Paddings.Right = box->Paddings.Top = box->Paddings.Bottom = padding;
    return box;
  }
  // The canvas calls of one Draw of the element with its first box.
  std::vector<std::string> Paint(TQuillonElement* element)
  {
    RecordedCalls(canvas.get()).clear();
    element->Draw(nullptr, 0, 0, nullptr, element->GetFirstRenderItem());
    return RecordedCalls(canvas.get());
  }
  static std::vector<std::string> Starting(const std::vector<std::string>& calls, const std::string& prefix)
  {
    std::vector<std::string> out;
    for (const auto& c : calls)
      if (c.rfind(prefix, 0) == 0)
        out.push_back(c);
    return out;
  }
};

}  // namespace domtest
