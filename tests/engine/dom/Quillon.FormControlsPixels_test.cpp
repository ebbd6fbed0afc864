// Every form control in its states, painted by a real canvas on a QPainter over a QImage and
// checked with pixel probes (±2 per channel); the sheet is saved as form_controls_sheet.png in the
// test's working folder for people to look at.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ControlContainer.h"
#include "ElementUnits.h"
#include "PixelCanvas.h"
#include "Quillon.Document.h"
#include "Quillon.ElTextInput.h"
#include "Quillon.StringId.h"
#include "StubBoxes.h"

using namespace domtest;

namespace {

// Where one control goes on the sheet. X, Y, W and H are its content box and Padding widens it on
// each side: b0 at 14,74 with 72x20 and padding 4 fills 10,70 to 90,98. The probes further down
// are worked out from these numbers, so moving a spot means moving its probes.
struct Spot {
  const char* Id;
  float X, Y, W, H, Padding;
  int State;  // 1 hover, 2 active, 4 focus
};

// Pixels lie row by row with red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7. The index
// is not checked, so a probe has to lie within the sheet. EXPECT_NEAR lets the remaining probes
// run after a mismatch.
void ExpectPixel(const std::vector<uint32_t>& pixels, int width, int x, int y, int r, int g, int b,
                 const char* what)
{
  const uint32_t p = pixels[static_cast<size_t>(y * width + x)];
  EXPECT_NEAR(static_cast<int>((p >> 16) & 255), r, 2) << what << " at " << x << "," << y;
  EXPECT_NEAR(static_cast<int>((p >> 8) & 255), g, 2) << what << " at " << x << "," << y;
  EXPECT_NEAR(static_cast<int>(p & 255), b, 2) << what << " at " << x << "," << y;
}

}  // namespace

// Puts one control per state on a single sheet, paints them in one go and probes single pixels.
// Boxes are placed by hand, so the result does not depend on page layout.
TEST(FormControlsPixels, EveryControlStateOnARealCanvas)
{
  ElementUnits units;
  StubBoxFactory boxes;
  // The deleter pairs the canvas with its own free function. Locals are destroyed in reverse
  // order, so the document goes first, then the container it was given, then the canvas that the
  // container points to.
  std::unique_ptr<TQuillonCanvas, void (*)(TQuillonCanvas*)> canvas(CreatePixelCanvas(), FreePixelCanvas);
  ControlContainer container(canvas.get(), true);
  // The meters cover the three colours. 50 lies between low and high, where the default optimum
  // also lies: green. 85 is one region away from it: yellow. With the optimum at 90, above high, a
  // value of 20 is two regions away: red.
  auto doc = TQuillonDocument::CreateFromString(
      "<!DOCTYPE html><style>input, textarea, button { font-size: 14px; line-height: 18px }"
      ".red { border-left: 2px solid red } .bg { background: #2e7d32; color: white }</style>"
      "<input id=c0 type=checkbox><input id=c1 type=checkbox checked><input id=c2 type=checkbox disabled>"
      "<input id=c3 type=checkbox checked disabled><input id=c4 type=checkbox checked>"
      "<input id=r0 type=radio><input id=r1 type=radio checked><input id=r2 type=radio disabled>"
      "<input id=r3 type=radio checked disabled>"
      "<button id=b0>Normal</button><button id=b1>Hover</button><button id=b2>Active</button>"
      "<button id=b3 disabled>Disabled</button><button id=b4 class=bg>Styled</button>"
      "<input id=i0 type=submit><input id=i1 type=reset>"
      "<input id=t0 placeholder='Host name'><input id=t1 value='example.org'>"
      "<input id=t2 value='selected text'><input id=t3 value='disabled' disabled>"
      "<input id=t4 type=password value='secret'>"
      "<textarea id=a0>line 1\nline 2\nline 3\nline 4\nline 5\nline 6\nline 7\nline 8</textarea>"
      "<progress id=p0 value=0></progress><progress id=p1 value=0.3></progress>"
      "<progress id=p2 value=1></progress><progress id=p3></progress>"
      "<meter id=m0 min=0 max=100 low=30 high=70 value=50></meter>"
      "<meter id=m1 min=0 max=100 low=30 high=70 value=85></meter>"
      "<meter id=m2 min=0 max=100 low=30 high=70 optimum=90 value=20></meter>"
      "<input id=g0 type=range value=25><input id=g1 type=range value=70 disabled>",
      &container, "", "");
  ASSERT_TRUE(doc->RootRenderItem);
  const Spot spots[] = {
      {"c0", 10, 10, 24, 24, 0, 0},     {"c1", 44, 10, 24, 24, 0, 0},    {"c2", 78, 10, 24, 24, 0, 0},
      {"c3", 112, 10, 24, 24, 0, 0},    {"c4", 150, 10, 48, 48, 0, 0},   {"r0", 210, 10, 24, 24, 0, 0},
      {"r1", 244, 10, 24, 24, 0, 0},    {"r2", 278, 10, 24, 24, 0, 0},   {"r3", 312, 10, 24, 24, 0, 0},
      {"b0", 14, 74, 72, 20, 4, 0},     {"b1", 104, 74, 72, 20, 4, 1},   {"b2", 194, 74, 72, 20, 4, 3},
      {"b3", 284, 74, 72, 20, 4, 0},    {"b4", 374, 74, 72, 20, 4, 0},   {"i0", 464, 74, 60, 20, 4, 0},
      {"i1", 544, 74, 60, 20, 4, 0},    {"t0", 14, 114, 130, 20, 3, 0},  {"t1", 164, 114, 130, 20, 3, 0},
      {"t2", 314, 114, 130, 20, 3, 4},  {"t3", 464, 114, 130, 20, 3, 0}, {"t4", 14, 154, 130, 20, 3, 0},
      {"a0", 164, 154, 180, 72, 4, 0},  {"p0", 370, 154, 100, 16, 0, 0}, {"p1", 490, 154, 100, 16, 0, 0},
      {"p2", 370, 184, 100, 16, 0, 0},  {"p3", 490, 184, 100, 16, 0, 0}, {"m0", 370, 214, 100, 16, 0, 0},
      {"m1", 490, 214, 100, 16, 0, 0},  {"m2", 370, 244, 100, 16, 0, 0}, {"g0", 14, 244, 160, 16, 0, 0},
      {"g1", 190, 244, 160, 16, 0, 0},
  };
  std::vector<TQuillonHtmlTag*> elements;
  for (const Spot& s : spots) {
    auto* e = dynamic_cast<TQuillonHtmlTag*>(doc->GetElementById(s.Id));
    ASSERT_TRUE(e && e->GetFirstRenderItem()) << s.Id;
    TQuillonRenderBox* box = e->GetFirstRenderItem();
    // Ancestors are laid at 0,0 so that they add no offset and the numbers in spots are sheet
    // coordinates.
    for (TQuillonRenderBox* b = box->Parent; b; b = b->Parent)
      b->Pos = TQuillonPosition::Create(0, 0, 640, 280);
    box->Pos = TQuillonPosition::Create(s.X, s.Y, s.W, s.H);
    box->Paddings.Left = box->Paddings.Right = box->Paddings.Top = box->Paddings.Bottom = s.Padding;
    // State 3 sets both classes, as a pressed button is also under the pointer.
    e->SetPseudoClass(qsid_hover, (s.State & 1) != 0);
    e->SetPseudoClass(qsid_active, (s.State & 2) != 0);
    elements.push_back(e);
  }
  auto* selected = dynamic_cast<TQuillonElTextBase*>(doc->GetElementById("t2"));
  // The focus has to come before the caret and selection are set, because the first focus moves
  // the caret to the end of the text.
  doc->SetFocus(selected);
  selected->Caret = 8;
  selected->SelAnchor = 0;
  selected->SelEnd = 8;
  auto* area = dynamic_cast<TQuillonElTextBase*>(doc->GetElementById("a0"));
  area->ScrollY = 18;
  // Keeps the scroll position of 18 for painting; the caret is still on the first line, which that
  // scroll moves out of view.
  area->ScrollPending = false;

  constexpr int W = 640, H = 280;
  // The callback draws each control from its own box, in the order of spots, instead of walking
  // the page.
  const auto px = PaintPixels(
      canvas.get(), W, H,
      [&] {
        for (TQuillonHtmlTag* e : elements)
          e->Draw(nullptr, 0, 0, nullptr, e->GetFirstRenderItem());
      },
      "form_controls_sheet.png");

  // Check boxes: fill, frame and the white check mark of the 48 px one (u = 2).
  ExpectPixel(px, W, 20, 20, 192, 192, 192, "unchecked fill");
  ExpectPixel(px, W, 50, 16, 0, 112, 201, "checked fill");
  ExpectPixel(px, W, 116, 20, 140, 140, 140, "checked disabled fill");
  ExpectPixel(px, W, 155, 35, 0, 97, 169, "frame, 2 px from x 155");
  ExpectPixel(px, W, 158, 35, 0, 112, 201, "fill inside the frame");
  ExpectPixel(px, W, 150 + 17, 10 + 47, 255, 255, 255, "check mark");
  // Radio buttons: white dot, fill ring.
  ExpectPixel(px, W, 256, 22, 255, 255, 255, "radio dot");
  // The centre of r1 is 244 + 12 = 256. Six px to the right of it the probe is past the white dot
  // but still within the circle.
  ExpectPixel(px, W, 262, 22, 0, 112, 201, "radio fill");
  ExpectPixel(px, W, 222, 22, 192, 192, 192, "unchecked radio fill");
  // Buttons: face and frame by state (padding box 10,70 80x28).
  ExpectPixel(px, W, 12, 72, 239, 239, 239, "button face");
  // x 10 is the left edge of the padding box, so this hits the 1 px frame, while the face is
  // probed 2 px further in.
  ExpectPixel(px, W, 10, 84, 185, 185, 185, "button frame");
  ExpectPixel(px, W, 102, 72, 228, 228, 228, "hover face");
  ExpectPixel(px, W, 192, 72, 200, 200, 200, "active face");
  ExpectPixel(px, W, 280, 84, 206, 206, 206, "disabled frame");
  // Text inputs: frame, the focus frame 2 px wide, the selection.
  ExpectPixel(px, W, 11, 124, 153, 153, 153, "text frame");
  // Padding 3 puts the outer edge at x 11, which the frame probe hits; x 13 is past the frame and
  // still left of the text at 14.
  ExpectPixel(px, W, 13, 124, 255, 255, 255, "text background");
  // The outer box of t2 ends at 114 + 20 + 3 = 137, so rows 136 and 135 are the frame's two pixels
  // and 134 is the first row inside.
  ExpectPixel(px, W, 430, 136, 0, 112, 201, "focus frame, outer pixel");
  ExpectPixel(px, W, 430, 135, 0, 112, 201, "focus frame, inner pixel");
  ExpectPixel(px, W, 430, 134, 255, 255, 255, "inside the focus frame");
  ExpectPixel(px, W, 315, 115, 51, 102, 204, "selection");
  // The outer edge of t3 is x 461, so 462 is already background: without the focus the frame is
  // only 1 px wide.
  ExpectPixel(px, W, 462, 124, 245, 245, 245, "disabled background");
  // Text area thumb: 8 lines of 18 px in 72 px, at scroll 18 of 72: thumb 36 high from y 9.
  ExpectPixel(px, W, 164 + 175, 154 + 20, 160, 160, 160, "thumb");
  // Progress: track and bar.
  ExpectPixel(px, W, 500, 162, 0, 112, 201, "progress bar");
  // The bar of p1 ends at 490 + 0.3 * 100 = 520, between the two probes at 500 and 560.
  ExpectPixel(px, W, 560, 162, 230, 230, 230, "progress track");
  ExpectPixel(px, W, 420, 192, 0, 112, 201, "full bar");
  // Meters: green, yellow, red.
  ExpectPixel(px, W, 380, 222, 84, 179, 40, "green meter");
  ExpectPixel(px, W, 500, 222, 250, 196, 55, "yellow meter");
  ExpectPixel(px, W, 380, 252, 217, 83, 79, "red meter");
  // Range: filled track left of the thumb, the thumb's face and the grey track right of it.
  ExpectPixel(px, W, 20, 252, 0, 112, 201, "range fill");
  // The thumb is 16 px wide, so its centre travels 160 - 16 = 144 px, starting 8 px in. A value of
  // 25 puts it 36 px along that way.
  ExpectPixel(px, W, 14 + 8 + 36, 252, 255, 255, 255, "range thumb face");
  ExpectPixel(px, W, 150, 252, 200, 200, 200, "range track");
  // For the value 70 the centre is at 190 + 8 + 0.7 * 144 = 298.8, so x 300 falls on the thumb.
  ExpectPixel(px, W, 300, 252, 235, 235, 235, "disabled thumb face");
  // A point outside all the spots, which must have kept the page's white.
  ExpectPixel(px, W, 630, 270, 255, 255, 255, "page");
}
