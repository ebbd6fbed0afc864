// Buttons, labels, check boxes and radio buttons: state, clicks, radio groups, button labels and
// what they paint, over stub input boxes on the test native container.
#include "ControlFixture.h"
#include "Quillon.ElInput.h"
#include "Quillon.StringId.h"

using namespace domtest;

namespace {

class ElInput : public ControlFixture {};

}  // namespace

TEST_F(ElInput, CheckedComesFromThePresenceOfTheAttribute)
{
  struct Case {
    const char* Markup;
    bool Checked;
  };
  const Case cases[] = {
      {"<input id=c type=checkbox checked>", true},
      {"<input id=c type=checkbox checked=''>", true},
      {"<input id=c type=CHECKBOX checked=no>", true},
      {"<input id=c type=checkbox>", false},
      {"<input id=c type=radio checked>", true},
      {"<input id=c type=radio>", false},
  };
  for (const Case& c : cases) {
    Load(c.Markup);
    TQuillonHtmlTag* e = Get("c");
    ASSERT_TRUE(e) << c.Markup;
    const bool checked = dynamic_cast<TQuillonElCheckbox*>(e) ? static_cast<TQuillonElCheckbox*>(e)->Checked
                                                              : dynamic_cast<TQuillonElRadio*>(e)->Checked;
    EXPECT_EQ(checked, c.Checked) << c.Markup;
    EXPECT_EQ(e->HasPseudoClass(qsid_checked), c.Checked) << c.Markup;
  }
}

TEST_F(ElInput, DisabledControlsAndTheClickEvent)
{
  Load("<form><input id=c type=checkbox disabled><button id=b disabled>B</button><button id=e>E</button>"
       "<fieldset disabled><legend><input id=l type=checkbox></legend><input id=f type=checkbox></fieldset></form>");
  auto* check = Get<TQuillonElCheckbox>("c");
  EXPECT_TRUE(check->HasPseudoClass(qsid_disabled));
  check->OnClick();
  EXPECT_FALSE(check->Checked);  // unchanged, but the click still reached the container and bubbled
  EXPECT_EQ(container.Clicks, std::vector<std::string>({"input", "form", "body"}));
  container.Clicks.clear();
  EXPECT_TRUE(Get("b")->OnClick());  // a disabled button swallows its click
  EXPECT_TRUE(container.Clicks.empty());
  Get("e")->OnClick();
  EXPECT_EQ(container.Clicks, std::vector<std::string>({"button", "form", "body"}));
  // Inside a disabled fieldset, but in its first legend: enabled.
  Get<TQuillonElCheckbox>("l")->OnClick();
  Get<TQuillonElCheckbox>("f")->OnClick();
  EXPECT_TRUE(Get<TQuillonElCheckbox>("l")->Checked);
  EXPECT_FALSE(Get<TQuillonElCheckbox>("f")->Checked);
}

TEST_F(ElInput, LabelsForwardClicksOnce)
{
  Load("<label id=wrap><input id=inner type=checkbox> text</label>"
       "<label id=for for=target>for</label><input id=target type=checkbox>"
       "<label id=missing for=nothing><span><input id=first type=radio name=g></span></label>"
       "<label id=none for=plain>none</label><p id=plain>x</p>"
       "<label id=empty>only text</label>");
  auto* inner = Get<TQuillonElCheckbox>("inner");
  inner->OnClick();  // bubbles up through the label, which forwards nothing
  EXPECT_TRUE(inner->Checked);
  Get("wrap")->OnClick();  // a click on the label's text
  EXPECT_FALSE(inner->Checked);
  Get("for")->OnClick();
  EXPECT_TRUE(Get<TQuillonElCheckbox>("target")->Checked);
  Get("missing")->OnClick();  // the for attribute names nothing: the first check control inside
  EXPECT_TRUE(Get<TQuillonElRadio>("first")->Checked);
  container.Clicks.clear();
  Get("none")->OnClick();  // the target is no check control: only the click bubbles
  Get("empty")->OnClick();
  EXPECT_EQ(container.Clicks, std::vector<std::string>({"label", "body", "label", "body"}));
  EXPECT_EQ(FindFirstCheckControl(Get("wrap")), inner);
  EXPECT_EQ(FindFirstCheckControl(inner), nullptr);
}

TEST_F(ElInput, RadioGroupsStayInsideTheirForm)
{
  Load("<form><input id=a1 type=radio name=a checked><input id=a2 type=radio name=a>"
       "<input id=A type=radio name=A checked></form>"
       "<form><input id=b1 type=radio name=a checked><form><input id=n type=radio name=a checked></form></form>"
       "<div><input id=c1 type=radio name=c checked><p><input id=c2 type=radio name=c></p>"
       "<form><input id=c3 type=radio name=c checked></form></div>"
       "<input id=u1 type=radio checked><input id=u2 type=radio>");
  auto checked = [&](const char* id) { return Get<TQuillonElRadio>(id)->Checked; };
  Get("a2")->OnClick();
  EXPECT_FALSE(checked("a1"));
  EXPECT_FALSE(Get("a1")->HasPseudoClass(qsid_checked));
  EXPECT_TRUE(checked("a2"));
  EXPECT_TRUE(Get("a2")->HasPseudoClass(qsid_checked));
  EXPECT_TRUE(checked("A"));   // names compare case-sensitively
  EXPECT_TRUE(checked("b1"));  // another form
  // Clicking a checked radio button changes nothing and unchecks nothing.
  Get("a2")->OnClick();
  EXPECT_TRUE(checked("a2"));
  // Without a form the scope is the whole tree, but radio buttons of a form below it stay.
  Get("c2")->OnClick();
  EXPECT_FALSE(checked("c1"));
  EXPECT_TRUE(checked("c3"));
  // Without a name each radio button is a group of its own.
  Get("u2")->OnClick();
  EXPECT_TRUE(checked("u1"));
  EXPECT_TRUE(checked("u2"));
}

TEST_F(ElInput, ButtonLabels)
{
  struct Case {
    const char* Markup;
    const char* Label;  // the trimmed text
    const char* Drawn;  // what an unstyled button paints
  };
  const Case cases[] = {
      {"<input id=b type=button>", "", "Button"},
      {"<input id=b type=reset>", "Reset", "Reset"},
      {"<input id=b type=submit>", "Submit", "Submit"},
      {"<input id=b type=Submit value=''>", "", "Button"},
      {"<input id=b type=button value='  Go  '>", "Go", "Go"},
      {"<button id=b>\n OK <!-- x --></button>", "OK", "OK"},
      {"<button id=b><b>Sa</b>ve</button>", "Save", "Save"},
  };
  for (const Case& c : cases) {
    Load(std::string("<body>") + c.Markup);
    auto* b = Get<TQuillonElButton>("b");
    ASSERT_TRUE(b) << c.Markup;
    EXPECT_EQ(b->GetLabel(), c.Label) << c.Markup;
    Place(b, 0, 0, 100, 20);
    const auto texts = Starting(Paint(b), "DrawText '");
    ASSERT_EQ(texts.size(), 1u) << c.Markup;
    EXPECT_EQ(texts[0].substr(0, texts[0].find('\'', 10) + 1), std::string("DrawText '") + c.Drawn + "'")
        << c.Markup;
    TQuillonSizeF size;
    b->GetContentSize(size, 1000);
    EXPECT_EQ(size.Width, 10.0f * static_cast<float>(std::string(c.Drawn).size())) << c.Markup;
  }
}

TEST_F(ElInput, ButtonSizeWithoutACanvasCountsBytes)
{
  wltest::TestContainer plain;
  auto page = TQuillonDocument::CreateFromString("<!DOCTYPE html><button id=b style='font-size:10px'>héllo</button>",
                                                 &plain, "", "");
  auto* b = dynamic_cast<TQuillonElButton*>(page->GetElementById("b"));
  TQuillonSizeF size;
  b->GetContentSize(size, 1000);
  EXPECT_EQ(size.Width, 6 * 10.0f);  // six bytes times the width of "0"
  EXPECT_EQ(size.Height, b->GetCss().GetLineHeight());
}

TEST_F(ElInput, ButtonFacesByState)
{
  Load("<style>button { font-size: 16px } .red { border-left: 3px solid red } .bg { background: #008000 }"
       ".left { text-align: left } .round { border-radius: 50% }</style>"
       "<button id=n>OK</button><button id=d disabled>OK</button><button id=r class=red>OK</button>"
       "<button id=rd class=red disabled>OK</button><button id=g class=bg></button>"
       "<button id=l class=left>OK</button><button id=o class=round>OK</button>");
  struct Case {
    const char* Id;
    int State;  // 1 hover, 2 active
    std::vector<std::string> Calls;
  };
  // Content box 10,10 60x20 with 4 px of padding: the padding box is 6,6 68x28.
  const Case cases[] = {
      {"n",
       0,
       {"FillBackgroundColor 6,6,68,28 r2,2,2,2 B9B9B9", "FillBackgroundColor 7,7,66,26 r2,2,2,2 EFEFEF",
        "DrawText 'OK' 000000 30,12 68x28"}},
      {"n",
       1,
       {"FillBackgroundColor 6,6,68,28 r2,2,2,2 AAAAAA", "FillBackgroundColor 7,7,66,26 r2,2,2,2 E4E4E4",
        "DrawText 'OK' 000000 30,12 68x28"}},
      {"n",
       3,
       {"FillBackgroundColor 6,6,68,28 r2,2,2,2 969696", "FillBackgroundColor 7,7,66,26 r2,2,2,2 C8C8C8",
        "DrawText 'OK' 000000 30,12 68x28"}},
      {"d",
       0,
       {"FillBackgroundColor 6,6,68,28 r2,2,2,2 CECECE", "FillBackgroundColor 7,7,66,26 r2,2,2,2 EFEFEF",
        "DrawText 'OK' A9A9A9 30,12 68x28"}},
      // An author border: the CSS border alone, no face.
      {"r", 0, {"DrawText 'OK' 000000 30,12 68x28"}},
      // Disabled, it draws its face with the author's frame colour and width.
      {"rd",
       0,
       {"FillBackgroundColor 6,6,68,28 r2,2,2,2 FF0000", "FillBackgroundColor 9,9,62,22 r2,2,2,2 EFEFEF",
        "DrawText 'OK' A9A9A9 30,12 68x28"}},
      // Authored with an empty label: no face and no text.
      {"g", 0, {}},
      {"l",
       0,
       {"FillBackgroundColor 6,6,68,28 r2,2,2,2 B9B9B9", "FillBackgroundColor 7,7,66,26 r2,2,2,2 EFEFEF",
        "DrawText 'OK' 000000 10,12 68x28"}},
      {"o",
       0,
       {"FillBackgroundColor 6,6,68,28 r34,34,34,34 B9B9B9", "FillBackgroundColor 7,7,66,26 r34,34,34,34 EFEFEF",
        "DrawText 'OK' 000000 30,12 68x28"}},
  };
  for (const Case& c : cases) {
    TQuillonHtmlTag* b = Get(c.Id);
    Place(b, 10, 10, 60, 20, 4);
    b->SetPseudoClass(qsid_hover, (c.State & 1) != 0);
    b->SetPseudoClass(qsid_active, (c.State & 2) != 0);
    std::vector<std::string> calls;
    for (const auto& call : Paint(b))
      if (call.rfind("FillBackgroundColor", 0) == 0 || call.rfind("DrawText", 0) == 0)
        calls.push_back(call);
    EXPECT_EQ(calls, c.Calls) << c.Id << " state " << c.State;
  }
}

TEST_F(ElInput, CheckMarksAndRadioCircles)
{
  Load("<input id=c type=checkbox checked><input id=u type=checkbox disabled>"
       "<input id=r type=radio checked><input id=s type=radio disabled>");
  // 48 px wide: u = 2, so the frame is 2 px wide and the check mark 4 px.
  Place(Get("c"), 10, 20, 48, 48);
  EXPECT_EQ(Paint(Get("c")), std::vector<std::string>({"FillBackgroundColor 15,25,38,38 r8,8,8,8 0061A9",
                                                        "FillBackgroundColor 17,27,34,34 r8,8,8,8 0070C9",
                                                        "DrawPolyline 24,44 30,50 44,36 FFFFFF 4"}));
  Place(Get("u"), 0, 0, 24, 24);
  EXPECT_EQ(Paint(Get("u")), std::vector<std::string>({"FillBackgroundColor 2.5,2.5,19,19 r4,4,4,4 8C8C8C",
                                                        "FillBackgroundColor 3.5,3.5,17,17 r4,4,4,4 A0A0A0"}));
  Place(Get("r"), 0, 0, 24, 24);
  EXPECT_EQ(Paint(Get("r")), std::vector<std::string>({"FillEllipse 2.5,2.5,19,19 0061A9",
                                                        "FillEllipse 3.5,3.5,17,17 0070C9",
                                                        "FillEllipse 8,8,8,8 FFFFFF"}));
  Place(Get("s"), 0, 0, 48, 24);  // the width alone sets the scale
  EXPECT_EQ(Paint(Get("s")), std::vector<std::string>({"FillEllipse 5,-7,38,38 8C8C8C",
                                                        "FillEllipse 7,-5,34,34 A0A0A0"}));
  // Outside the clip, or without a size, nothing is drawn.
  const TQuillonPosition clip = TQuillonPosition::Create(100, 100, 10, 10);
  RecordedCalls(canvas.get()).clear();
  Get("r")->Draw(nullptr, 0, 0, &clip, Get("r")->GetFirstRenderItem());
  EXPECT_TRUE(RecordedCalls(canvas.get()).empty());
  Place(Get("r"), 0, 0, 0, 24);
  EXPECT_TRUE(Paint(Get("r")).empty());
  TQuillonSizeF size;
  Get("c")->GetContentSize(size, 500);
  EXPECT_EQ(size.Width, 16);
  EXPECT_EQ(size.Height, 16);
  EXPECT_EQ(Get("c")->GetDebugName(), "input type=\"checkbox\" checked");
  EXPECT_EQ(Get("s")->GetDebugName(), "input type=\"radio\"");
}

TEST_F(ElInput, RestylesKeepTheCheckedState)
{
  Load("<style>input:checked { margin-left: 7px }</style><input id=c type=checkbox><input id=k type=checkbox checked>");
  auto* c = Get<TQuillonElCheckbox>("c");
  auto* k = Get<TQuillonElCheckbox>("k");
  c->OnClick();
  k->OnClick();
  doc->Restyle();
  EXPECT_TRUE(c->Checked);
  EXPECT_TRUE(c->HasPseudoClass(qsid_checked));
  EXPECT_EQ(c->GetCss().Margins.Left.GetValue(), 7);
  EXPECT_FALSE(k->Checked);  // the attribute is still there, the state is not read again
  EXPECT_FALSE(k->HasPseudoClass(qsid_checked));
  EXPECT_EQ(k->GetCss().Margins.Left.GetValue(), 0);
}
