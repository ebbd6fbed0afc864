#include <gtest/gtest.h>

#include <algorithm>

#include "ElementUnits.h"
#include "HitBoxes.h"
#include "Quillon.Document.h"
#include "Quillon.KeyCodes.h"
#include "Quillon.StringId.h"
#include "TestContainer.h"

using namespace domtest;

namespace {

// A focusable control that records the keys it receives.
class FocusableTag : public TQuillonHtmlTag {
public:
  using TQuillonHtmlTag::TQuillonHtmlTag;
  bool IsFocusable() const override { return true; }
  bool OnKeyDown(int32_t key, uint32_t shift) override
  {
    Keys.push_back(key | static_cast<int32_t>(shift << 16));
    return true;
  }
  bool OnKeyPress(std::string_view text) override
  {
    Typed += text;
    return true;
  }
  std::vector<int32_t> Keys;
  std::string Typed;
};

class Interaction : public ::testing::Test {
protected:
  ElementUnits units;
  HitBoxFactory boxes;
  wltest::TestContainer container;
  std::unique_ptr<TQuillonDocument> doc;

  void Load(const std::string& html)
  {
    SetElementMaker(TQuillonElementClass::ecButton, Make<FocusableTag>);
    doc = TQuillonDocument::CreateFromString("<!DOCTYPE html>" + html, &container, "", "");
    ASSERT_TRUE(doc->RootRenderItem);
    PlaceBoxes(doc->RootRenderItem.get(), 16);
  }
  TQuillonHtmlTag* Id(const std::string& id) const { return dynamic_cast<TQuillonHtmlTag*>(doc->GetElementById(id)); }
  int Count(const std::string& event) const
  {
    return static_cast<int>(std::count(container.Events.begin(), container.Events.end(), event));
  }
};

}  // namespace

// Layout of the page below with 16 px per byte: "ab" 0-32, " " 32-48, "cd" 48-80 on the first
// line (inside #s inside #a); "ef" 0-32 on the second line (inside #p).
constexpr const char* Page = "<div id=a><span id=s>ab cd</span></div><p id=p>ef</p>";

TEST_F(Interaction, HoverFollowsThePointer)
{
  Load(Page);
  EXPECT_TRUE(doc->MouseMove(10, 8, 10, 8));
  EXPECT_TRUE(Id("s")->HasPseudoClass(qsid_hover));
  EXPECT_TRUE(Id("a")->HasPseudoClass(qsid_hover));
  EXPECT_FALSE(Id("p")->HasPseudoClass(qsid_hover));
  EXPECT_EQ(Count("OnHoverChange enter"), 1);
  EXPECT_FALSE(doc->MouseMove(12, 8, 12, 8));  // the same element: nothing changes
  EXPECT_TRUE(doc->MouseMove(10, 20, 10, 20));
  EXPECT_FALSE(Id("s")->HasPseudoClass(qsid_hover));
  EXPECT_FALSE(Id("a")->HasPseudoClass(qsid_hover));
  EXPECT_TRUE(Id("p")->HasPseudoClass(qsid_hover));
  EXPECT_EQ(Count("OnHoverChange leave"), 1);
  doc->MouseLeave();
  EXPECT_EQ(doc->HoverElement, nullptr);
  EXPECT_EQ(container.Cursor, "auto");
}

TEST_F(Interaction, AClickNeedsPressAndReleaseOnTheSameChain)
{
  Load("<p><a id=l href='next.html'>go there</a></p><p id=p>elsewhere</p>");
  // Press on "go", release on "there": siblings, neither holds the other: no click.
  doc->MouseDown(5, 8, 5, 8);
  doc->MouseUp(60, 8, 60, 8);
  EXPECT_EQ(Count("OnAnchorClick next.html"), 0);
  doc->MouseDown(5, 8, 5, 8);
  doc->MouseUp(6, 8, 6, 8);
  EXPECT_EQ(Count("OnAnchorClick next.html"), 1);
  // Press on the link, release on another paragraph: no click; a release alone never clicks.
  doc->MouseDown(5, 8, 5, 8);
  doc->MouseUp(5, 20, 5, 20);
  doc->MouseUp(5, 8, 5, 8);
  EXPECT_EQ(Count("OnAnchorClick next.html"), 1);
  EXPECT_EQ(doc->PressedElement, nullptr);
}

TEST_F(Interaction, WheelScrollsTheNearestBoxThatCan)
{
  Load(Page);
  TQuillonRenderBox* body = doc->RootRenderItem->Children.at(0).get();
  auto* outer = new StubScrollView(0, 100);
  body->ScrollView.reset(outer);
  EXPECT_TRUE(doc->MouseWheel(10, 8, -120));  // one notch towards the user: 40 px down
  EXPECT_EQ(outer->Y, 40);
  EXPECT_TRUE(doc->MouseWheel(10, 8, -60));  // half a notch
  EXPECT_EQ(outer->Y, 60);
  EXPECT_TRUE(doc->MouseWheel(10, 8, 360));
  EXPECT_EQ(outer->Y, 0);
  EXPECT_FALSE(doc->MouseWheel(10, 8, 120));  // already at the top, nothing above scrolls
  // An inner box at its end passes the wheel on; a box that only scrolls sideways takes it.
  TQuillonRenderBox* div = body->Children.at(0).get();
  auto* inner = new StubScrollView(0, 10);
  inner->Y = 10;
  div->ScrollView.reset(inner);
  EXPECT_TRUE(doc->MouseWheel(10, 8, -120));
  EXPECT_EQ(inner->Y, 10);
  EXPECT_EQ(outer->Y, 40);
  div->ScrollView.reset(new StubScrollView(100, 0));
  EXPECT_TRUE(doc->MouseWheel(10, 8, -120));
  EXPECT_EQ(div->ScrollView->GetScrollX(), 40);
  EXPECT_FALSE(doc->MouseWheel(900, 900, -120));  // nothing under the point
}

TEST_F(Interaction, FocusMovesInDocumentOrderAndTakesKeys)
{
  Load("<button id=b1>one</button><p id=p>x</p><button id=b2 style='display:none'>hidden</button>"
       "<button id=b3>three</button>");
  auto* b1 = dynamic_cast<FocusableTag*>(Id("b1"));
  auto* b3 = dynamic_cast<FocusableTag*>(Id("b3"));
  ASSERT_TRUE(b1 && b3);
  EXPECT_FALSE(doc->FocusedKeyDown(qkTab, 0));
  EXPECT_TRUE(doc->FocusNext(false));
  EXPECT_EQ(doc->GetFocusedElement(), b1);
  EXPECT_TRUE(b1->HasPseudoClass(qsid_focus));
  EXPECT_TRUE(doc->FocusNext(false));
  EXPECT_EQ(doc->GetFocusedElement(), b3);  // the hidden one is skipped
  EXPECT_FALSE(doc->FocusNext(false));
  EXPECT_TRUE(doc->FocusNext(true));
  EXPECT_EQ(doc->GetFocusedElement(), b1);
  EXPECT_TRUE(doc->FocusPrevious(true));
  EXPECT_EQ(doc->GetFocusedElement(), b3);
  EXPECT_FALSE(b1->HasPseudoClass(qsid_focus));
  EXPECT_TRUE(doc->FocusedKeyDown(qkA, qsCtrl | qsShift));
  EXPECT_TRUE(doc->FocusedKeyPress("z\xc3\xa9"));
  ASSERT_EQ(b3->Keys.size(), 1u);
  EXPECT_EQ(b3->Keys[0], qkA | ((qsCtrl | qsShift) << 16));
  EXPECT_EQ(b3->Typed, "z\xc3\xa9");
  // A press on something that cannot take focus clears it.
  doc->MouseDown(900, 900, 900, 900);
  EXPECT_EQ(doc->GetFocusedElement(), nullptr);
  EXPECT_FALSE(b3->HasPseudoClass(qsid_focus));
}

TEST_F(Interaction, SelectionByPointerAndByWord)
{
  Load(Page);
  doc->BeginSelection(17, 8);  // between "a" and "b"
  EXPECT_TRUE(doc->ExtendSelection(15, 24));  // between "e" and "f"
  EXPECT_FALSE(doc->ExtendSelection(15, 24));
  std::string text;
  doc->GetSelectedText(text);
  EXPECT_EQ(text, "b cd\ne");
  // Backwards works too.
  doc->BeginSelection(15, 24);
  doc->ExtendSelection(17, 8);
  doc->GetSelectedText(text);
  EXPECT_EQ(text, "b cd\ne");
  doc->EndSelection();
  EXPECT_FALSE(doc->ExtendSelection(0, 0));

  EXPECT_FALSE(doc->SelectWordAt(40, 8));  // a space
  EXPECT_TRUE(doc->SelectWordAt(60, 8));
  doc->GetSelectedText(text);
  EXPECT_EQ(text, "cd");
  EXPECT_TRUE(doc->ExtendWordSelection(1, 8));
  doc->GetSelectedText(text);
  EXPECT_EQ(text, "ab cd");
  // Past the end of the page the nearest word is taken.
  EXPECT_TRUE(doc->ExtendWordSelection(40, 500));
  doc->GetSelectedText(text);
  EXPECT_EQ(text, "cd\nef");
  doc->ClearSelection();
  EXPECT_FALSE(doc->HasSelection());
  doc->GetSelectedText(text);
  EXPECT_EQ(text, "");
}
