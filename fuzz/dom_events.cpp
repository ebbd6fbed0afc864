// Sequences of pointer, wheel, focus, keyboard and selection input over a small page laid out
// with hit-testing stub boxes, with restyles and render-tree rebuilds between them. Every byte
// pair is one operation and its argument; positions come from the following bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "../tests/engine/dom/HitBoxes.h"
#include "Quillon.Document.h"
#include "Quillon.ElementUnits.h"
#include "TestContainer.h"

namespace {

constexpr const char* Page =
    "<!DOCTYPE html><style>a:hover{color:red} p:hover::before{content:'[' attr(id) ']'}"
    " li::before{content:counter(list-item) '. '}</style>"
    "<div id=a><span>ab cd</span> <a href='x.html'>link <b>bold</b></a></div>"
    "<details><summary>more</summary><p id=p>hidden text</p></details>"
    "<ol><li>one</li><li>two<br>three</li></ol><pre>pre\ttext\nline</pre>"
    "<p id=q style='user-select:none'>no select</p><table><tr><td>cell</td></tr></table>";

// Gives the boxes of the current render tree their places; without a root item it does nothing. It
// has to run again after each rebuild, since new boxes have not been placed yet.
void Layout(TQuillonDocument& doc)
{
  if (doc.RootRenderItem) {
    domtest::PlaceBoxes(doc.RootRenderItem.get(), 16);
    // Only a first child without a scroll view gets one, so a repeated call keeps the existing
    // view and its state.
    if (!doc.RootRenderItem->Children.empty() && !doc.RootRenderItem->Children[0]->ScrollView)
      doc.RootRenderItem->Children[0]->ScrollView = std::make_unique<domtest::StubScrollView>(50, 200);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  // The static initializer runs once per process, on the first input, and before any document is
  // created, so the box factory is already set then.
  static const bool registered = [] {
    RegisterElementUnits();
    SetRenderBoxFactory(domtest::MakeHitBox);
    return true;
  }();
  (void)registered;
  // Declared before the document, which holds its address, so it is destroyed after it.
  wltest::TestContainer container;
  auto doc = TQuillonDocument::CreateFromString(Page, &container, "", "");
  Layout(*doc);
  std::string text;
  // Each step takes three bytes: the operation, then two that serve as coordinates or arguments.
  // An incomplete tail is ignored, and at most 200 steps run.
  for (size_t i = 0; i + 2 < size && i < 3 * 200; i += 3) {
    const uint8_t op = data[i];
    // x runs from -20 to 362.5 and y from -10 to 194, so negative positions occur too.
    const float x = static_cast<float>(data[i + 1]) * 1.5f - 20;
    const float y = static_cast<float>(data[i + 2]) * 0.8f - 10;
    switch (op % 22) {
    case 0: doc->MouseMove(x, y, x, y); break;
    case 1: doc->MouseDown(x, y, x, y); break;
    case 2: doc->MouseUp(x, y, x, y); break;
    case 3: doc->MouseLeave(); break;
    // The byte is read as signed to scroll both ways: 255 becomes -1, a delta of -7.5.
    case 4: doc->MouseWheel(x, y, static_cast<float>(static_cast<int8_t>(data[i + 1])) * 7.5f); break;
    case 5: doc->FocusNext(data[i + 1] & 1); break;
    case 6: doc->FocusPrevious(data[i + 1] & 1); break;
    case 7: {
      const size_t n = doc->ElementCount();
      // The check on n avoids a modulo by zero.
      doc->SetFocus(n ? doc->Elements()[data[i + 1] % n].get() : nullptr);
      break;
    }
    case 8: doc->FocusedKeyDown(data[i + 1], data[i + 2] & 7); break;
    case 9: doc->FocusedKeyPress(std::string(1, static_cast<char>(data[i + 1]))); break;
    case 10: doc->BeginSelection(x, y); break;
    case 11: doc->ExtendSelection(x, y); break;
    case 12: doc->EndSelection(); break;
    case 13: doc->SelectWordAt(x, y); break;
    case 14: doc->ExtendWordSelection(x, y); break;
    case 15: doc->SelectAll(); break;
    case 16: doc->ClearSelection(); break;
    case 17: doc->GetSelectedText(text); break;
    case 18:
      doc->Restyle();
      Layout(*doc);
      break;
    case 19:
      doc->RebuildRenderTree();
      Layout(*doc);
      break;
    case 20: doc->FocusedDoubleClick(); break;
    default: doc->FocusedMouseMove(x, y); break;
    }
    // Catches up on layout an operation left pending, so the next one meets placed boxes.
    if (doc->LayoutPending) {
      doc->RebuildRenderTree();
      Layout(*doc);
    }
  }
  doc->GetSelectedText(text);
  return 0;
}
