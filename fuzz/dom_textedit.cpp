// Key codes with shift states, typed and pasted UTF-8 (malformed too), pointer presses, drags,
// double clicks, wheel steps, paints and restyles into a text input and a text area, each with
// a maxlength from the input. After every step: caret and selection lie inside the text, on
// character boundaries while the text is valid UTF-8; text that only ever received valid UTF-8
// stays valid; no edit makes such a text longer (in characters) than its maxlength (or than its
// initial value, when that was longer already: undo may bring it back). The clipboard is shared
// by the three controls and kept in memory here, so it may hold malformed bytes that one control
// copied or cut: a control that pastes them by Ctrl+V has received invalid text as well.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "../tests/engine/dom/ControlContainer.h"
#include "../tests/engine/dom/StubBoxes.h"
#include "Quillon.Document.h"
#include "Quillon.ElTextInput.h"
#include "Quillon.ElementUnits.h"
#include "Quillon.Clipboard.h"
#include "Quillon.KeyCodes.h"

namespace {

bool ValidUtf8(const std::string& s)
{
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size())
      return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
        return false;
    if (n == 2 && c < 0xC2)
      return false;
    i += n;
  }
  return true;
}

[[noreturn]] void Fail(const char* what, const TQuillonElTextBase& c)
{
  std::fprintf(stderr, "%s: value of %zu bytes, caret %d, selection %d..%d, maxlength %d\n", what, c.Value.size(),
               c.Caret, c.SelAnchor, c.SelEnd, c.MaxLength);
  std::abort();
}

bool OnBoundary(const std::string& s, int32_t p)
{
  return p < 0 || p >= static_cast<int32_t>(s.size()) || (static_cast<unsigned char>(s[p]) & 0xC0) != 0x80;
}

struct Tracked {
  TQuillonElTextBase* Control = nullptr;
  bool Valid = true;
  size_t Limit = 0;  // maxlength, or the initial value's length when that is longer
};

void Check(Tracked& t)
{
  TQuillonElTextBase& c = *t.Control;
  const int32_t n = static_cast<int32_t>(c.Value.size());
  if (c.Caret < 0 || c.Caret > n)
    Fail("caret outside the text", c);
  for (int32_t p : {c.SelAnchor, c.SelEnd})
    if (p < -1 || p > n)
      Fail("selection outside the text", c);
  if (!t.Valid)
    return;
  if (!ValidUtf8(c.Value))
    Fail("valid text turned invalid", c);
  if (!OnBoundary(c.Value, c.Caret) || !OnBoundary(c.Value, c.SelAnchor) || !OnBoundary(c.Value, c.SelEnd))
    Fail("position inside a character", c);
  const size_t count = static_cast<size_t>(Utf8CharCount(c.Value));
  if (c.MaxLength >= 0 && count > t.Limit)
    Fail("longer than maxlength", c);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static const bool registered = [] {
    RegisterElementUnits();
    SetRenderBoxFactory(domtest::MakeStubBox);
    return true;
  }();
  (void)registered;
  if (size < 2)
    return 0;
  // A canvas of its own per run: its width caches are keyed by the run's font handles.
  std::unique_ptr<TQuillonCanvas, void (*)(TQuillonCanvas*)> canvasOwner(domtest::CreateRecordingCanvas(),
                                                                         domtest::FreeRecordingCanvas);
  TQuillonCanvas* canvas = canvasOwner.get();
  domtest::ControlContainer container(canvas);
  const int inputMax = data[0] % 12 - 1, areaMax = data[1] % 40 - 1;
  const std::string page = "<!DOCTYPE html><style>input, textarea { font-size: 16px; line-height: 20px }</style>"
                           "<input id=i value='caf\xC3\xA9 bar, baz' maxlength=" +
                           std::to_string(inputMax) +
                           "><input id=p type=password value='\xE2\x82\xAC\xE2\x82\xAC'>"
                           "<textarea id=a maxlength=" +
                           std::to_string(areaMax) + ">one\ntwo \xF0\x9F\x94\x92\nthree</textarea>";
  auto doc = TQuillonDocument::CreateFromString(page, &container, "", "");
  Tracked controls[3];
  const char* ids[] = {"i", "p", "a"};
  for (int k = 0; k < 3; ++k) {
    controls[k].Control = dynamic_cast<TQuillonElTextBase*>(doc->GetElementById(ids[k]));
    if (!controls[k].Control)
      std::abort();
    controls[k].Limit = std::max<size_t>(static_cast<size_t>(std::max(controls[k].Control->MaxLength, 0)),
                                         static_cast<size_t>(Utf8CharCount(controls[k].Control->Value)));
    TQuillonRenderBox* box = controls[k].Control->GetFirstRenderItem();
    if (box)
      box->Pos = TQuillonPosition::Create(10, 10 + 40.0f * k, k == 2 ? 120 : 80, k == 2 ? 60 : 20);
  }
  static const int32_t keys[] = {8, 13, 33, 34, 35, 36, 37, 38, 39, 40, 46, 65, 67, 86, 88, 90};
  int current = 0;
  // Presses a key in the control; a paste passes the clipboard's text on, valid or not.
  const auto keyDown = [](Tracked& t, int32_t key, uint32_t shift) {
    const bool pastes = key == qkV && (shift & (qsCtrl | qsAlt)) == qsCtrl && !t.Control->ReadOnly;
    if (pastes && !ValidUtf8(Clipboard().GetText()))
      t.Valid = false;
    t.Control->OnKeyDown(key, shift);
  };
  for (size_t i = 2; i + 2 < size && i < 2 + 3 * 300;) {
    const uint8_t op = data[i], a = data[i + 1], b = data[i + 2];
    i += 3;
    Tracked& t = controls[current];
    TQuillonElTextBase& c = *t.Control;
    const float x = static_cast<float>(a) - 20, y = static_cast<float>(b) * 0.6f - 10;
    switch (op % 11) {
    case 0: keyDown(t, keys[a % 16], b & 7); break;
    case 1: keyDown(t, a, b & 7); break;
    case 2: {
      const size_t n = std::min<size_t>(a % 9, size - i);
      const std::string text(reinterpret_cast<const char*>(data + i), n);
      i += n;
      if (!ValidUtf8(text))
        t.Valid = false;
      c.OnKeyPress(text);
      break;
    }
    case 3: {
      const size_t n = std::min<size_t>(a % 17, size - i);
      const std::string text(reinterpret_cast<const char*>(data + i), n);
      i += n;
      Clipboard().SetText(text);
      if (!ValidUtf8(text))
        t.Valid = false;
      c.OnKeyDown(86, 4);
      break;
    }
    case 4:
      doc->PressX = x;
      doc->PressY = y + 40.0f * current;
      c.OnLButtonDown();
      break;
    case 5: c.OnMouseDrag(x, y + 40.0f * current); break;
    case 6: c.OnDoubleClick(); break;
    case 7: c.OnMouseWheel(static_cast<float>(static_cast<int8_t>(a)) * 10); break;
    case 8: c.Draw(nullptr, 0, 0, nullptr, c.GetFirstRenderItem()); break;
    case 9:
      if (a & 1)
        doc->Restyle();
      else
        doc->SetFocus(a & 2 ? nullptr : &c);
      break;
    case 10: current = a % 3; break;
    }
    Check(t);
    domtest::RecordedCalls(canvas).clear();
  }
  Clipboard().SetText("");
  return 0;
}
