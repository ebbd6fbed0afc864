// A keystroke in a text area holding 100 KB: the insert (with its undo copy), the caret offset,
// and a paint that scrolls the caret into view and walks to the visible lines.
#include <benchmark/benchmark.h>

#include <string>

#include "../tests/engine/dom/ControlContainer.h"
#include "../tests/engine/dom/StubBoxes.h"
#include "Quillon.Document.h"
#include "Quillon.ElTextInput.h"
#include "Quillon.ElementUnits.h"

namespace {

struct Page {
  TQuillonCanvas* Canvas = domtest::CreateRecordingCanvas();
  // Built from Canvas, so it has to stay declared after it: members are initialised in declaration
  // order.
  domtest::ControlContainer Container{Canvas};
  std::unique_ptr<TQuillonDocument> Doc;
  // Points into Doc's element tree and is not owned here; it must not be used once Doc is reset.
  TQuillonElTextBase* Area = nullptr;

  Page()
  {
    RegisterElementUnits();
    SetRenderBoxFactory(domtest::MakeStubBox);
    std::string text;
    // Stops at exactly 2,048 lines: 2,048 * 50 = 102,400 bytes.
    while (text.size() < 100 * 1024)
      text += "The quick brown fox jumps over the lazy dog, 0123\n";  // 50 bytes a line
    Doc = TQuillonDocument::CreateFromString(
        "<!DOCTYPE html><style>textarea { font-size: 16px; line-height: 20px }</style><textarea id=a>" + text +
            "</textarea>",
        &Container, "", "");
    Area = dynamic_cast<TQuillonElTextBase*>(Doc->GetElementById("a"));
    // The box gets its place by hand; at 20px a line, 300 pixels hold at most 15 of the 2,048
    // lines.
    Area->GetFirstRenderItem()->Pos = TQuillonPosition::Create(0, 0, 400, 300);
    Doc->SetFocus(Area);
    Area->Caret = static_cast<int32_t>(Area->Value.size() / 2);
  }
  ~Page()
  {
    // Members are destroyed only after this body ends, so without the reset the document would
    // outlive the canvas freed next.
    Doc.reset();
    domtest::FreeRecordingCanvas(Canvas);
  }
};

void KeystrokeIn100KbTextArea(benchmark::State& state)
{
  Page page;
  TQuillonElTextBase& area = *page.Area;
  float cx = 0, cy = 0;
  for (auto _ : state) {
    area.OnKeyPress("x");
    area.GetCaretOffset(cx, cy);
    area.Draw(nullptr, 0, 0, nullptr, area.GetFirstRenderItem());
    // Emptied on every pass, or the recorded calls would pile up over the iterations.
    domtest::RecordedCalls(page.Canvas).clear();
    benchmark::DoNotOptimize(cx);
    // At one byte a keystroke this comes after 10,241 of them (112,640 - 102,400 + 1); the cut and
    // the caret's return to the middle stay untimed.
    if (area.Value.size() > 110 * 1024) {
      state.PauseTiming();
      area.Value.resize(100 * 1024);
      area.Caret = static_cast<int32_t>(area.Value.size() / 2);
      state.ResumeTiming();
    }
  }
  state.counters["bytes"] = static_cast<double>(area.Value.size());
}
BENCHMARK(KeystrokeIn100KbTextArea)->Unit(benchmark::kMicrosecond);

}  // namespace
