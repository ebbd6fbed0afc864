// The message box through its named widgets: the button rules, closing by Escape, the title bar
// and the buttons, the validator and its error body, the growing and scrolling body, Ctrl+C, the
// GUI-thread rule, the test seam and the short functions; a picture of every kind.
#include "GUI.MessageBox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>

#include <filesystem>
#include <functional>
#include <thread>

#include "Base.SysUtils.h"
#include "GUI.Resources.h"
#include "GuiTestSupport.h"
#include "OSUtil.h"
#include "Quillon.Color.h"
#include "Quillon.Document.h"

namespace fs = std::filesystem;

namespace {

// Keeps the process-wide box settings from leaking between tests. Each test may change BoxSetup
// and install a handler without undoing it, but a colour source set through SetSysColorSource is
// not reset here and must be removed by the test itself.
class MessageBox : public ::testing::Test {
protected:
  void SetUp() override
  {
    guitest::EnsureApp();
    RegisterGuiResources();
    // A fixed white window colour makes the boxes start from the same colours on each machine.
    SetSystemWindowColor(0xFFFFFF);
    BoxSetup = TBoxSetup();
  }
  void TearDown() override
  {
    BoxSetup = TBoxSetup();
    // A handler left behind would answer the boxes of the next test, and the handlers here refer
    // to local variables that are gone by then.
    SetBoxTestHandler(nullptr);
  }
};

// Runs the check on the box once ShowBox has it on screen, then lets ShowBox return.
void WhileShown(std::function<void(TfmBox&)> check)
{
  // The timer fires only when an event loop runs, and that is the modal loop inside ShowBox. So
  // WhileShown has to be called before the box is opened, once for each box. The check is copied
  // into the timer, because the parameter is gone when it runs.
  QTimer::singleShot(0, [check] {
    auto* box = dynamic_cast<TfmBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr) << "no box on screen";
    check(*box);
    // A check that only looks at the box leaves it open, and ShowBox would then wait without end.
    // A box the check has closed keeps the result it closed with.
    if (box->isVisible())
      box->done(QDialog::Rejected);
  });
}

// Returns n numbered lines, each ended by a line break, to make a body of a chosen height.
std::string Lines(int n)
{
  std::string html;
  for (int i = 1; i <= n; ++i)
    html += "Line " + std::to_string(i) + " of a body that is long enough to need some room on the screen<br>";
  return html;
}

// The constructor alone settles captions, default and cancel button, so the boxes are never shown.
// Without captions the box gets OK, and Cancel as well once there is an input or an option.
TEST_F(MessageBox, ButtonRules)
{
  struct Case {
    const char* name;
    TBoxStrings buttons;
    // An index of -1 leaves the choice to the box: the first button becomes the default and the
    // last one the cancel button.
    int inputs, radios, defaultIndex, cancelIndex;
    bool validator;
    std::vector<std::string> captions;
    int wantDefault, wantCancel;
    // The close button is missing only where a validator is given and the default is also the
    // cancel button, as closing would then be the same as confirming.
    bool closeButton;
  };
  // Indexes past the end count as not given: 7 and 9 with three buttons become 0 and 2. Zero for
  // both with two buttons moves cancel to 1, while 1 for both is kept. A single button has to
  // serve as both.
  const Case cases[] = {
      {"message", {}, 0, 0, -1, -1, false, {"OK"}, 0, 0, true},
      {"inputs", {}, 1, 0, -1, -1, false, {"OK", "Cancel"}, 0, 1, true},
      {"options", {}, 0, 2, -1, -1, false, {"OK", "Cancel"}, 0, 1, true},
      {"three", {"A", "B", "C"}, 0, 0, -1, -1, false, {"A", "B", "C"}, 0, 2, true},
      {"beyond", {"A", "B", "C"}, 0, 0, 7, 9, false, {"A", "B", "C"}, 0, 2, true},
      {"chosen", {"A", "B", "C"}, 0, 0, 1, 0, false, {"A", "B", "C"}, 1, 0, true},
      {"both0", {"A", "B"}, 0, 0, 0, 0, false, {"A", "B"}, 0, 1, true},
      {"single", {"Go"}, 0, 0, 0, 0, true, {"Go"}, 0, 0, false},
      {"same1", {"A", "B"}, 0, 0, 1, 1, true, {"A", "B"}, 1, 1, false},
      {"same1 no validator", {"A", "B"}, 0, 0, 1, 1, false, {"A", "B"}, 1, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBoxSpec spec = InitBoxSpec(bkQuestion, "T", "Body");
    spec.Buttons = c.buttons;
    // Only the number of inputs matters here, so they stay empty.
    spec.Inputs.resize(c.inputs);
    for (int i = 0; i < c.radios; ++i)
      spec.Radios.push_back("Option " + std::to_string(i));
    spec.DefaultIndex = c.defaultIndex;
    spec.CancelIndex = c.cancelIndex;
    TBoxValidator validator;
    if (c.validator)
      validator = [](const TBoxResult&, std::string&, int32_t&) { return true; };
    TfmBox box(spec, validator, nullptr);
    ASSERT_EQ(box.Buttons.size(), c.captions.size());
    for (size_t i = 0; i < c.captions.size(); ++i) {
      EXPECT_EQ(box.Buttons[i]->text().toStdString(), c.captions[i]);
      EXPECT_EQ(box.Buttons[i]->objectName().toStdString(), "btChoice" + std::to_string(i));
      // Compared for each button, so a second default button would fail as well.
      EXPECT_EQ(box.Buttons[i]->isDefault(), static_cast<int>(i) == c.wantDefault);
    }
    EXPECT_EQ(box.DefaultIndex(), c.wantDefault);
    EXPECT_EQ(box.CancelIndex(), c.wantCancel);
    EXPECT_EQ(box.Result().Button, c.wantCancel) << "closing without a button returns the cancel button";
    EXPECT_EQ((box.windowFlags() & Qt::WindowCloseButtonHint) != 0, c.closeButton);
  }
}

TEST_F(MessageBox, WidgetsNamedAndPlaced)
{
  TBoxSpec spec = InitBoxSpec(bkPassword, "Sign in", "Enter the <b>account</b>.");
  spec.Radios = {"First", "Second"};
  spec.RadioIndex = 1;
  // The second input has no caption and gets no label, yet the numbering follows the inputs: the
  // third one still has lbValue2, and Labels[1] is left out of the placement check below.
  spec.Inputs = {{"User", "ann", false}, {"", "secret", true}, {"Note", "", false}};
  spec.CheckCaption = "Remember";
  spec.Checked = true;
  TfmBox box(spec, nullptr, nullptr);
  EXPECT_EQ(box.objectName(), "fmDialog");
  EXPECT_EQ(box.hvBody->objectName(), "hvBody");
  EXPECT_EQ(box.Indent(), 46);
  EXPECT_EQ(box.findChild<QRadioButton*>("rbOption0")->text(), "First");
  EXPECT_TRUE(box.findChild<QRadioButton*>("rbOption1")->isChecked());
  // The first edit has no number in its name; the next ones are edValue1 and edValue2.
  EXPECT_EQ(box.findChild<QLineEdit*>("edValue")->text(), "ann");
  EXPECT_EQ(box.findChild<QLineEdit*>("edValue1")->echoMode(), QLineEdit::Password);
  EXPECT_EQ(box.findChild<QLabel*>("lbValue0")->text(), "User");
  EXPECT_EQ(box.findChild<QLabel*>("lbValue1"), nullptr) << "an input without a caption has no label";
  EXPECT_EQ(box.findChild<QLabel*>("lbValue2")->buddy(), box.findChild<QLineEdit*>("edValue2"));
  EXPECT_TRUE(box.findChild<QCheckBox*>("cbCheck")->isChecked());
  // The geometry below is only settled by this call; the constructor creates the controls but the
  // box has not been sized yet.
  box.AutoSizeBox();

  // Each control below the one before, indented past the icon, the buttons in one row at the
  // body's right side and 20 pixels above the bottom.
  const QRect body = box.hvBody->geometry();
  EXPECT_EQ(body.topLeft(), QPoint(20, 20));
  EXPECT_EQ(body.width(), 440);
  // QRect::bottom() and right() give the last pixel inside the rectangle, so a gap is the
  // difference less one. With the last control ending at 299 and the buttons starting at 318, the
  // gap is 318 - 299 - 1 = 18.
  int bottom = body.bottom();
  // The list is in stacking order, and bottom moves on with each control, so a control out of
  // order or overlapping the one before it fails.
  for (QWidget* w : std::initializer_list<QWidget*>{box.Radios[0], box.Radios[1], box.Labels[0], box.Edits[0],
                                                    box.Edits[1], box.Labels[2], box.Edits[2], box.CheckBox}) {
    EXPECT_GT(w->geometry().top(), bottom) << w->objectName().toStdString();
    // The 20 pixel margin plus the indent for the icon, which is 66 pixels from the left edge.
    EXPECT_EQ(w->geometry().left(), 20 + 46);
    EXPECT_EQ(w->geometry().right(), body.right());
    bottom = w->geometry().bottom();
  }
  EXPECT_EQ(box.Buttons[0]->geometry().top() - bottom - 1, 18);
  EXPECT_EQ(box.Buttons[1]->geometry().right(), body.right());
  EXPECT_EQ(box.Buttons[1]->geometry().left() - box.Buttons[0]->geometry().right() - 1, 8);
  EXPECT_GE(box.Buttons[0]->width(), 88);
  EXPECT_GE(box.Buttons[0]->height(), 26);
  EXPECT_EQ(box.height() - box.Buttons[0]->geometry().bottom() - 1, 20);
  EXPECT_EQ(box.width(), 20 + 440 + 20);

  const TBoxResult r = box.Result();
  // No button was pressed, so the result names Cancel, the second of the two buttons the box added
  // for itself.
  EXPECT_EQ(r.Button, 1);
  EXPECT_EQ(r.Radio, 1);
  EXPECT_EQ(r.Values, (TBoxStrings{"ann", "secret", ""}));
  EXPECT_TRUE(r.Checked);
}

TEST_F(MessageBox, ShowInfoTwoLinesClosesByEscapeAndByButton)
{
  for (const bool byEscape : {true, false}) {
    SCOPED_TRACE(byEscape ? "Escape" : "button");
    // Shows that the check ran; without it the expectations inside could be skipped unnoticed.
    bool seen = false;
    WhileShown([&](TfmBox& box) {
      seen = true;
      // ShowInfo takes plain text, and its newline has to reach the body as a line break tag.
      EXPECT_NE(box.BodyHtml().find("first line<br>second line"), std::string::npos);
      ASSERT_EQ(box.Buttons.size(), 1u);
      EXPECT_EQ(box.Buttons[0]->text(), "OK");
      EXPECT_EQ(box.windowTitle(), "Note");
      if (byEscape)
        QTest::keyClick(&box, Qt::Key_Escape);
      else
        QTest::mouseClick(box.Buttons[0], Qt::LeftButton);
      // Checked before WhileShown gets to its own closing, so it proves that the key or the click
      // closed the box.
      EXPECT_FALSE(box.isVisible());
    });
    ShowInfo("first line\nsecond line", "Note");
    EXPECT_TRUE(seen);
  }
}

// Three ways to end the same box: the title bar gives the last button, 2, a click gives the button
// clicked, 1, and Enter gives the default, 0. The check is armed again before each ShowBox, since
// its timer fires once.
TEST_F(MessageBox, ClosingByTitleBarReturnsCancelButton)
{
  TBoxSpec spec = InitBoxSpec(bkQuestion, "", "Pick one");
  spec.Buttons = {"A", "B", "C"};
  WhileShown([](TfmBox& box) {
    EXPECT_TRUE(box.close());
    EXPECT_FALSE(box.isVisible());
  });
  EXPECT_EQ(ShowBox(spec).Button, 2);

  WhileShown([](TfmBox& box) { QTest::mouseClick(box.Buttons[1], Qt::LeftButton); });
  EXPECT_EQ(ShowBox(spec).Button, 1);
  WhileShown([](TfmBox& box) { QTest::keyClick(&box, Qt::Key_Return); });
  EXPECT_EQ(ShowBox(spec).Button, 0) << "Enter takes the default button";
}

TEST_F(MessageBox, CaptionFallsBackToSetupThenApplication)
{
  // The box's own title wins, then the caption of the setup, then the application's name. The next
  // lines take these sources away one by one.
  BoxSetup.Caption = "Wardlight";
  EXPECT_EQ(TfmBox(InitBoxSpec(bkPlain, "", "x"), nullptr, nullptr).windowTitle(), "Wardlight");
  EXPECT_EQ(TfmBox(InitBoxSpec(bkPlain, "Own", "x"), nullptr, nullptr).windowTitle(), "Own");
  BoxSetup.Caption.clear();
  EXPECT_EQ(TfmBox(InitBoxSpec(bkPlain, "", "x"), nullptr, nullptr).windowTitle(),
            QCoreApplication::applicationName());
}

// With one button, which is both default and cancel, each way of closing has to pass the
// validator. The box stays open until the value is accepted.
TEST_F(MessageBox, SingleButtonWithValidatorRunsItOnEscapeAndTitleBar)
{
  TBoxSpec spec = InitBoxSpec(bkPassword, "Password", "Type the password.");
  spec.Inputs = {{"Password", "", true}};
  spec.Buttons = {"Unlock"};
  int calls = 0;
  // Counts its calls, so the test can tell that a close really asked it and was not just refused.
  const TBoxValidator validator = [&calls](const TBoxResult& r, std::string& error, int32_t&) {
    ++calls;
    if (r.Values[0] == "opensesame")
      return true;
    error = "Wrong password";
    return false;
  };
  WhileShown([&](TfmBox& box) {
    EXPECT_FALSE(box.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(box.windowFlags() & Qt::WindowSystemMenuHint);
    // Call 1 comes from Escape, call 2 from the refused close and call 3 from the close after the
    // right password is typed.
    QTest::keyClick(box.Edits[0], Qt::Key_Escape);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(box.isVisible());
    EXPECT_EQ(box.ErrorText(), "Wrong password");
    EXPECT_FALSE(box.close()) << "the title bar's close is refused while the value is refused";
    EXPECT_EQ(calls, 2);
    QTest::keyClicks(box.Edits[0], "opensesame");
    // Typing takes the error away at once, without asking the validator again; the count is still
    // 2 here.
    EXPECT_TRUE(box.ErrorText().empty());
    EXPECT_TRUE(box.close());
    EXPECT_EQ(calls, 3);
  });
  const TBoxResult r = ShowBox(spec, validator);
  // Button 0 is also the cancel button here, yet the values are those typed and accepted, not the
  // empty ones the box started with.
  EXPECT_EQ(r.Button, 0);
  EXPECT_EQ(r.Values, TBoxStrings{"opensesame"});
}

TEST_F(MessageBox, RefusalWithoutMessageShowsTranslatedErrorAndFocusesEdit)
{
  // Translates just the box's own fallback message and returns other texts unchanged, so German in
  // the body can only come from that fallback.
  BoxSetup.Translate = [](const std::string& t) { return t == "This value cannot be used." ? "Nicht nutzbar." : t; };
  TBoxSpec spec = InitBoxSpec(bkQuestion, "Names", "<p>Two names</p>");
  spec.Inputs = {{"First", "a", false}, {"Second", "b", false}};
  spec.Radios = {"One", "Two"};
  spec.CheckCaption = "Keep";
  int focusWanted = 7;  // beyond the last edit: the first gets the focus
  WhileShown([&](TfmBox& box) {
    // The first button is the OK that the box adds for its inputs, and pressing it runs the
    // validator.
    QTest::mouseClick(box.Buttons[0], Qt::LeftButton);
    EXPECT_TRUE(box.isVisible());
    EXPECT_EQ(box.ErrorText(), "Nicht nutzbar.");
    // The error takes the place of the body along with its own icon, so the text of the question
    // must be gone while it shows.
    EXPECT_NE(box.BodyHtml().find("#msgbox-error"), std::string::npos);
    EXPECT_NE(box.BodyHtml().find("Nicht nutzbar."), std::string::npos);
    EXPECT_EQ(box.BodyHtml().find("Two names"), std::string::npos);
    EXPECT_EQ(box.focusWidget(), box.Edits[0]);
    // The body's height while it shows the error, compared below once the question is back.
    const int shown = box.hvBody->height();
    // The check box keeps the error; an edit or an option brings the body back.
    QTest::mouseClick(box.CheckBox, Qt::LeftButton);
    EXPECT_FALSE(box.ErrorText().empty());
    QTest::keyClicks(box.Edits[1], "x");
    EXPECT_TRUE(box.ErrorText().empty());
    EXPECT_NE(box.BodyHtml().find("Two names"), std::string::npos);
    EXPECT_GE(box.hvBody->height(), shown) << "the box does not shrink after an error";
    // The validator below reads this variable by reference, so changing it here steers the second
    // refusal to the second edit.
    focusWanted = 1;
    QTest::mouseClick(box.Buttons[0], Qt::LeftButton);
    EXPECT_EQ(box.focusWidget(), box.Edits[1]);
    // A click on an option clears the second error, just as typing cleared the first.
    box.Radios[1]->click();
    EXPECT_TRUE(box.ErrorText().empty());
    QTest::mouseClick(box.Buttons[1], Qt::LeftButton);  // Cancel: no validation
  });
  int calls = 0;
  const TBoxResult r = ShowBox(spec, [&](const TBoxResult&, std::string&, int32_t& focus) {
    ++calls;
    focus = focusWanted;
    return false;
  });
  // Two presses of OK. The third click is Cancel and must not add a call.
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(r.Button, 1);
  // By now the second edit, the options and the check box have all been changed; Cancel returns
  // none of it.
  EXPECT_EQ(r.Values, (TBoxStrings{"a", "b"})) << "the cancel result is the one collected at creation";
  EXPECT_EQ(r.Radio, 0);
  EXPECT_FALSE(r.Checked);
}

TEST_F(MessageBox, AcceptedValuesReturned)
{
  TBoxSpec spec = InitBoxSpec(bkAdd, "Add", "Host");
  spec.Inputs = {{"Address", "", false}};
  spec.Radios = {"TLS", "STARTTLS"};
  spec.CheckCaption = "Check now";
  // Each control is changed through the widget itself, and Enter in the edit then presses the
  // default button. No validator is given, so the values come back as they stand.
  WhileShown([](TfmBox& box) {
    EXPECT_EQ(box.focusWidget(), box.Edits[0]) << "the first edit has the focus";
    QTest::keyClicks(box.Edits[0], "example.org");
    box.Radios[1]->click();
    box.CheckBox->click();
    QTest::keyClick(box.Edits[0], Qt::Key_Return);
  });
  const TBoxResult r = ShowBox(spec);
  EXPECT_EQ(r.Button, 0);
  EXPECT_EQ(r.Values, TBoxStrings{"example.org"});
  EXPECT_EQ(r.Radio, 1);
  EXPECT_TRUE(r.Checked);
}

// Without edits the chosen option gets the focus, and without options the default button does. The
// same spec is used twice, so the second box has both options and buttons and shows that options
// come first.
TEST_F(MessageBox, FocusRules)
{
  TBoxSpec spec = InitBoxSpec(bkQuestion, "", "x");
  spec.Buttons = {"A", "B"};
  spec.DefaultIndex = 1;
  WhileShown([](TfmBox& box) { EXPECT_EQ(box.focusWidget(), box.Buttons[1]); });
  ShowBox(spec);
  spec.Radios = {"r0", "r1", "r2"};
  spec.RadioIndex = 2;
  WhileShown([](TfmBox& box) { EXPECT_EQ(box.focusWidget(), box.Radios[2]); });
  ShowBox(spec);
}

TEST_F(MessageBox, LongBodyWidensThenGrows)
{
  // Checks the width the box settles on for a number of lines. The height of the text decides, not
  // the number itself.
  struct Case {
    int lines;
    int width;
  };
  // One line stays at 440; a body above 160 pixels at 440 widens to 560, and one still above 160
  // there to 720.
  for (const Case& c : {Case{1, 440}, Case{9, 560}, Case{30, 720}}) {
    SCOPED_TRACE(c.lines);
    TfmBox box(InitBoxSpec(bkInformation, "", Lines(c.lines)), nullptr, nullptr);
    box.AutoSizeBox();
    EXPECT_EQ(box.hvBody->width(), c.width);
    // The body plus a margin of 20 pixels on each side, such as 560 + 40 = 600.
    EXPECT_EQ(box.width(), c.width + 40);
    EXPECT_FALSE(box.hvBody->NeedsScroll);
    // A body that needs no scrolling is exactly as high as its content, with neither a cut line
    // nor empty space below.
    EXPECT_EQ(box.hvBody->height(), box.hvBody->ContentHeight);
  }
  // At 560 the nine lines are at most 160 pixels high: no second step.
  TfmBox nine(InitBoxSpec(bkInformation, "", Lines(9)), nullptr, nullptr);
  nine.AutoSizeBox();
  EXPECT_LE(nine.hvBody->ContentHeight, 160);
}

// A hundred lines are more than the limit allows, so the body stops growing and scrolls, and the
// input and the button below it keep their room.
TEST_F(MessageBox, TallBodyScrollsInsideView)
{
  TBoxSpec spec = InitBoxSpec(bkWarning, "Many", Lines(100));
  spec.Inputs = {{"Reason", "", false}};
  TfmBox box(spec, nullptr, nullptr);
  box.AutoSizeBox();
  const QRect work = box.GetWorkArea();
  EXPECT_TRUE(box.hvBody->NeedsScroll);
  EXPECT_EQ(box.hvBody->focusPolicy(), Qt::StrongFocus) << "a scrolling body is a tab stop";
  EXPECT_EQ(box.hvBody->height(), box.hvBody->MaxHeight);
  EXPECT_LT(box.hvBody->MaxHeight, box.hvBody->ContentHeight);
  EXPECT_LE(box.height(), work.height()) << "the controls and buttons stay on the screen";
  EXPECT_LE(box.Buttons[0]->geometry().bottom(), box.height());
  // The limit is at most six tenths of the work area and at least 80 pixels. On a work area 1000
  // pixels high the body may take up to 600.
  EXPECT_LE(box.hvBody->MaxHeight, work.height() * 6 / 10);
  EXPECT_GE(box.hvBody->MaxHeight, 80);

  // The wheel scrolls this body; with Ctrl it neither scrolls nor zooms.
  box.show();
  box.grab();  // painted once, as on screen
  const QPointF at(20, 20);
  // One notch of the wheel towards the user is -120. The event is built by hand and sent straight
  // to the body, with both its local and its global position.
  QWheelEvent down(at, box.hvBody->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
  QApplication::sendEvent(box.hvBody, &down);
  EXPECT_GT(box.hvBody->Core().ScrollY, 0);
  // Kept as the reference, since the turn with Ctrl must leave the position exactly here and not
  // back at the top.
  const float scrolled = box.hvBody->Core().ScrollY;
  QWheelEvent zoom(at, box.hvBody->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::ControlModifier,
                   Qt::NoScrollPhase, false);
  QApplication::sendEvent(box.hvBody, &zoom);
  EXPECT_EQ(box.hvBody->Core().ScrollY, scrolled);
  EXPECT_EQ(box.hvBody->GetZoom(), 1.0);
  box.hide();
}

TEST_F(MessageBox, ScreenChangeLimitsBodyAgain)
{
  TfmBox box(InitBoxSpec(bkInformation, "", Lines(100)), nullptr, nullptr);
  box.AutoSizeBox();
  const int32_t limit = box.hvBody->MaxHeight;
  // Both limits are put wrong on purpose, so the right values can only come from the handler of
  // the screen change. A minimum of 5000 left in place would force the body far past its limit.
  box.hvBody->MaxHeight = 100;
  box.hvBody->MinHeight = 5000;
  // Raised by hand with the screen in use, so the work area is unchanged and the first limit must
  // come back.
  emit box.windowHandle()->screenChanged(QGuiApplication::primaryScreen());
  EXPECT_EQ(box.hvBody->MaxHeight, limit);
  EXPECT_EQ(box.hvBody->MinHeight, 0);
  EXPECT_EQ(box.hvBody->height(), limit);
}

TEST_F(MessageBox, ShortBodyIgnoresWheel)
{
  TfmBox box(InitBoxSpec(bkInformation, "", "Short"), nullptr, nullptr);
  box.AutoSizeBox();
  EXPECT_EQ(box.hvBody->focusPolicy(), Qt::NoFocus);
  box.show();
  const QPointF at(5, 5);
  QWheelEvent down(at, box.hvBody->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
  QApplication::sendEvent(box.hvBody, &down);
  // Although nothing scrolls, the event is accepted and so does not go on to the parent widget.
  EXPECT_TRUE(down.isAccepted());
  EXPECT_EQ(box.hvBody->Core().ScrollY, 0);
  box.hide();
}

TEST_F(MessageBox, CtrlCCopiesTheWholeBox)
{
  TBoxSpec spec = InitBoxSpec(bkQuestion, "Remove host", "Remove <b>example.org</b>?<br>Its history goes too.");
  // A single ampersand marks the shortcut letter and is dropped in the copy, while a doubled one
  // stands for one real ampersand.
  spec.Buttons = {"&Yes", "&No", "Save && close"};
  spec.Radios = {"Only this one", "All like it"};
  spec.Inputs = {{"Why", "", false}};
  spec.CheckCaption = "Do not ask again";
  WhileShown([](TfmBox& box) {
    QApplication::clipboard()->clear();
    // The focus is in the edit, but nothing is selected there, so the key reaches the box and
    // copies all of it.
    QTest::keyClick(box.focusWidget(), Qt::Key_C, Qt::ControlModifier);
    // The parts of the box are joined with CR LF, while the line break within the body stays a
    // bare LF. Inputs, options and the check box appear by their captions only.
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
              "Remove host\r\n\r\nRemove example.org?\nIts history goes too.\r\n"
              "Only this one\r\nAll like it\r\nWhy\r\nDo not ask again\r\n"
              "\r\n[Yes]  [No]  [Save & close]\r\n");
    // An edit with a selection copies its own text.
    box.Edits[0]->setText("because");
    box.Edits[0]->selectAll();
    box.Edits[0]->setFocus();
    QTest::keyClick(box.Edits[0], Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "because");
    // A selection in the body copies just that.
    box.Edits[0]->deselect();
    // The edit's selection is removed first and the key goes to a button, so what is copied can
    // only come from the body.
    box.hvBody->GetDocument()->SelectAll();
    QTest::keyClick(box.Buttons[0], Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "Remove example.org?\nIts history goes too.");
  });
  ShowBox(spec);

  TBoxSpec yesNo = InitBoxSpec(bkQuestion, "Q", "Sure?");
  yesNo.Buttons = {"Yes", "No"};
  TfmBox box(yesNo, nullptr, nullptr);
  box.AutoSizeBox();
  // A box without controls has just title, body and buttons, each set apart by an empty line.
  EXPECT_EQ(box.GetCopyText(), "Q\r\n\r\nSure?\r\n\r\n[Yes]  [No]\r\n");
}

TEST_F(MessageBox, WorkerThreadRaisesAndShowsNothing)
{
  bool asked = false;
  // Installed so that the test can tell the order: the thread is checked before the handler is
  // asked, and asked stays false.
  SetBoxTestHandler([&asked](const TBoxSpec&) {
    asked = true;
    return TBoxResult();
  });
  std::string message;
  bool raised = false;
  std::thread worker([&] {
    // The exception has to be caught on the worker itself; one that leaves a thread's function
    // ends the program.
    try {
      ShowInfo("from a worker");
    } catch (const EInvalidOperation& e) {
      raised = true;
      message = e.what();
    }
  });
  // After the join the worker's writes are visible here, so the plain variables need no lock.
  worker.join();
  EXPECT_TRUE(raised);
  EXPECT_EQ(message, "A message box can be shown from the main thread only");
  EXPECT_FALSE(asked);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(MessageBox, ShortFunctionsThroughTestHandler)
{
  // The angle brackets mark which captions went through translation: the built-in ones do, those
  // given by the caller do not.
  BoxSetup.Translate = [](const std::string& t) { return "<" + t + ">"; };
  std::vector<TBoxSpec> asked;
  // The handler reads this by reference, so the value set before a call is the button that call
  // gets back.
  int32_t answer = 0;
  SetBoxTestHandler([&](const TBoxSpec& spec) {
    asked.push_back(spec);
    TBoxResult r;
    r.Button = answer;
    return r;
  });
  ShowInfo("a & b\nc", "I");
  ShowError("bad", "E");
  answer = 0;
  // True stands for the first button, so button 0 gives true here and button 1 gives false in the
  // next call.
  EXPECT_TRUE(AskYesNo("Go?", "Q"));
  answer = 1;
  EXPECT_FALSE(AskYesNoHtml("Q2", "<b>Go?</b>", "Download Now", "Later"));
  answer = 1;
  EXPECT_EQ(ShowChoice(bkUpdate, "U", "New", {"Download Now", "Later"}, -1, -1), 1);
  ASSERT_EQ(asked.size(), 5u);
  EXPECT_EQ(asked[0].Kind, bkInformation);
  // Plain text is escaped before it becomes HTML, then the newline turns into a tag. In the other
  // order the tag would be escaped too.
  EXPECT_EQ(asked[0].Html, "a &amp; b<br>c");
  EXPECT_EQ(asked[0].Buttons, TBoxStrings{"<OK>"});
  EXPECT_EQ(asked[1].Kind, bkError);
  EXPECT_EQ(asked[1].Title, "E");
  EXPECT_EQ(asked[2].Kind, bkQuestion);
  EXPECT_EQ(asked[2].Buttons, (TBoxStrings{"<Yes>", "<No>"}));
  // The helper sets both indexes itself, whereas ShowChoice passes on the -1 it is given and
  // leaves the choice to the box.
  EXPECT_EQ(asked[2].DefaultIndex, 0);
  EXPECT_EQ(asked[2].CancelIndex, 1);
  EXPECT_EQ(asked[3].Buttons, (TBoxStrings{"Download Now", "Later"}));
  EXPECT_EQ(asked[3].Html, "<b>Go?</b>");
  EXPECT_EQ(asked[4].Kind, bkUpdate);
  EXPECT_EQ(asked[4].DefaultIndex, -1);
  EXPECT_EQ(asked[4].CancelIndex, -1);

  // A fresh spec carries kind, title and body and nothing else; the indexes start at -1, not 0, as
  // 0 would name the first button.
  const TBoxSpec fresh = InitBoxSpec(bkTip, "t", "h");
  EXPECT_EQ(fresh.Kind, bkTip);
  EXPECT_TRUE(fresh.Icon.empty() && fresh.Radios.empty() && fresh.Inputs.empty() && fresh.CheckCaption.empty() &&
              fresh.Buttons.empty() && !fresh.Checked);
  EXPECT_EQ(fresh.DefaultIndex, -1);
  EXPECT_EQ(fresh.CancelIndex, -1);
}

TEST_F(MessageBox, IconAddresses)
{
  struct Case {
    TBoxKind kind;
    const char* address;
    const char* setupIcon;
    const char* want;
  };
  // The address given with the box comes first, then the setup's icon for the kind, then the
  // built-in one. The plain kind has no built-in icon. Quotes and ampersands are escaped, so an
  // address cannot end the attribute early.
  const Case cases[] = {
      {bkInformation, "", "", "<img src=\"#msgbox-information\" alt=\"\">"},
      {bkAdd, "", "", "<img src=\"#msgbox-add\" alt=\"\">"},
      {bkPlain, "", "", ""},
      {bkPlain, "", "plain.png", "<img src=\"plain.png\" alt=\"\">"},
      {bkWarning, "", "file:///a\"b.svg", "<img src=\"file:///a&quot;b.svg\" alt=\"\">"},
      {bkWarning, "x.png?a=1&b=2", "other.png", "<img src=\"x.png?a=1&amp;b=2\" alt=\"\">"},
  };
  for (const Case& c : cases) {
    // Cleared on each round, so an icon set for one kind does not carry over to the next case.
    BoxSetup.Icons = {};
    BoxSetup.Icons[c.kind] = c.setupIcon;
    EXPECT_EQ(KindIconHtml(c.kind, c.address), c.want) << c.address << " " << c.setupIcon;
  }
  BoxSetup.Icons = {};
  // Without an icon there is no indent, and the body below has no image element either.
  EXPECT_EQ(TfmBox(InitBoxSpec(bkPlain, "", "x"), nullptr, nullptr).Indent(), 0);
  EXPECT_EQ(TfmBox(InitBoxSpec(bkPlain, "", "x"), nullptr, nullptr).BodyHtml(),
            "<div class=\"row\"><div>x</div></div>");
}

TEST_F(MessageBox, ThemeChoosesColourScheme)
{
  struct Case {
    uint8_t theme;
    TColor window;
    TQuillonColorScheme want;
  };
  // Theme 0 follows the window colour. Themes 1 and 2 are each tried against the opposite colour,
  // so the result can only come from the theme.
  for (const Case& c : {Case{0, 0xFFFFFF, TQuillonColorScheme::qcsLight}, Case{0, 0x202020, TQuillonColorScheme::qcsDark},
                        Case{1, 0x202020, TQuillonColorScheme::qcsLight}, Case{2, 0xFFFFFF, TQuillonColorScheme::qcsDark}}) {
    BoxSetup.Theme = c.theme;
    SetSysColorSource([&c](int index) { return index == 15 ? c.window : TColor(0); });  // button face
    TfmBox box(InitBoxSpec(bkInformation, "", "x"), nullptr, nullptr);
    box.RenderBody();
    EXPECT_EQ(box.hvBody->GetColorScheme(), c.want) << int(c.theme) << " " << c.window;
  }
  // The colour source is global and TearDown does not reset it, so it is removed here.
  SetSysColorSource(nullptr);
}

TEST_F(MessageBox, SetupStyleSuffixAndLinks)
{
  BoxSetup.ChoiceSuffix = " …";
  BoxSetup.Css = ".row{gap:3px}";
  std::string clicked;
  BoxSetup.OnLink = [&clicked](const std::string& url) { clicked = url; };
  TfmBox box(InitBoxSpec(bkTip, "", "<a href=\"https://example.org/help\">Help</a>"), nullptr, nullptr);
  // The suffix is added to the OK that the box supplies by itself too.
  EXPECT_EQ(box.Buttons[0]->text(), "OK …");
  box.AutoSizeBox();
  box.show();
  // The link sits right of the icon; a click there goes to the setup's handler.
  const QPoint link(46 + 10, 6 + 8);
  QTest::mouseClick(box.hvBody, Qt::LeftButton, Qt::NoModifier, link);
  EXPECT_EQ(clicked, "https://example.org/help");
  box.hide();
  EXPECT_NE(box.BodyFontCss().find("px "), std::string::npos);
  // A search limited to position 0 finds the text there or not at all, which makes this a test for
  // the beginning of the string.
  EXPECT_EQ(box.BodyFontCss().rfind("font:", 0), 0u);
}

TEST_F(MessageBox, PlacedOnOwnerWithinWorkArea)
{
  QWidget owner;
  // GetBoxOwner is given no argument, so the visible form has to be found among the application's
  // windows.
  owner.setObjectName("fmMain");
  owner.setGeometry(100, 100, 900, 600);
  owner.show();
  EXPECT_EQ(GetBoxOwner(), &owner);
  TfmBox box(InitBoxSpec(bkInformation, "", "x"), nullptr, &owner);
  box.AutoSizeBox();
  box.MoveToDefaultPosition();
  const QRect ref = owner.frameGeometry();
  // Centred by the frame, title bar included. Leaving frames aside, a box 480 wide on an owner 900
  // wide starts (900 - 480) / 2 = 210 pixels in.
  EXPECT_EQ(box.x(), ref.left() + (ref.width() - box.frameGeometry().width()) / 2);
  EXPECT_EQ(box.y(), ref.top() + (ref.height() - box.frameGeometry().height()) / 2);
  // An owner mostly off the screen: the box stays inside the work area.
  owner.move(-800, -500);
  box.MoveToDefaultPosition();
  const QRect work = box.GetWorkArea();
  // Centring alone would put the box at about -800 + 210 = -590, so the left and top edges of the
  // work area take over.
  EXPECT_EQ(box.x(), work.left());
  EXPECT_EQ(box.y(), work.top());
  owner.hide();
  EXPECT_EQ(GetBoxOwner(), nullptr) << "a hidden form owns no box";
}

TEST_F(MessageBox, OwnerFreedWhileShown)
{
  auto* owner = new QWidget;
  owner->setObjectName("fmMain");
  owner->show();
  // The owner is held by reference to the pointer, as the object is deleted while ShowBox is still
  // running.
  WhileShown([&owner](TfmBox& box) {
    EXPECT_EQ(box.Owner(), owner);
    // Qt deletes child widgets with their parent, yet the box is used after this. It must outlive
    // its owner and notice that it is gone, so Owner() gives null and not the old pointer.
    delete owner;
    EXPECT_EQ(box.Owner(), nullptr);
    box.MoveToDefaultPosition();  // falls back to the work area
    QTest::keyClick(&box, Qt::Key_Escape);
  });
  EXPECT_EQ(ShowBox(InitBoxSpec(bkStop, "", "Stop")).Button, 0);
}

// Every kind as a person sees it, and the box's special states, on one sheet.
TEST_F(MessageBox, PictureOfEveryKind)
{
  // The order has to match TBoxKind, since the index is cast to the kind below. A missing name
  // would be a null pointer, from which no string can be built.
  static const char* const names[BoxKindCount] = {"Information", "Warning", "Error", "Question", "Success",
                                                  "Security", "Password", "Delete", "Update", "Stop", "Tip",
                                                  "Notification", "Save", "Settings", "Add", "Plain"};
  std::vector<QImage> shots;
  for (int k = 0; k < BoxKindCount; ++k) {
    TBoxSpec spec = InitBoxSpec(static_cast<TBoxKind>(k), names[k],
                                std::string("<b>") + names[k] + "</b> box: a message with a <a href=\"#\">link</a>.");
    if (k == bkQuestion || k == bkDelete)
      spec.Buttons = {"Yes", "No"};
    if (k == bkUpdate)
      spec.Buttons = {"Download Now", "Later"};
    TfmBox box(spec, nullptr, nullptr);
    box.AutoSizeBox();
    // grab() draws the widget without showing it, so no event loop is needed for the pictures.
    const QImage shot = box.grab().toImage();
    // The icon is drawn: the top left of the body is not all one colour.
    const QImage icon = shot.copy(20, 20, 32, 32);
    bool varied = false;
    for (int y = 0; y < icon.height() && !varied; ++y)
      for (int x = 0; x < icon.width() && !varied; ++x)
        varied = icon.pixel(x, y) != icon.pixel(0, 0);
    // The plain kind has no icon, so an even area is right for it.
    if (k != bkPlain) {
      EXPECT_TRUE(varied) << names[k];
    }
    shots.push_back(shot);
  }
  // Inputs with an error, a scrolling body, a long widened body, dark.
  {
    TBoxSpec spec = InitBoxSpec(bkPassword, "Sign in", "Enter the account for <b>mail.example.org</b>.");
    spec.Radios = {"Use a password", "Use a key file"};
    spec.Inputs = {{"User name", "ann", false}, {"Password", "secret", true}};
    spec.CheckCaption = "Remember me";
    TfmBox box(spec, nullptr, nullptr);
    box.AutoSizeBox();
    shots.push_back(box.grab().toImage());
    // Set directly, without a validator, so the same box gives a second picture with the error in
    // place of the body.
    box.SetError("The password is too short.");
    shots.push_back(box.grab().toImage());
  }
  {
    TfmBox box(InitBoxSpec(bkWarning, "Scrolling", Lines(200)), nullptr, nullptr);
    box.AutoSizeBox();
    box.hvBody->Core().ScrollbarSettings.Mode = 0;
    // Scaled down, because a box near the height of the screen would dwarf the others on the
    // sheet.
    shots.push_back(box.grab().toImage().scaledToHeight(400, Qt::SmoothTransformation));
  }
  {
    TfmBox box(InitBoxSpec(bkInformation, "Widened", Lines(20)), nullptr, nullptr);
    box.AutoSizeBox();
    shots.push_back(box.grab().toImage());
  }
  {
    // Dark window colours: a dark button face and light button text.
    SetSysColorSource([](int index) { return index == 15 ? TColor(0x202020) : index == 18 ? TColor(0xE8E8E8) : TColor(0x303030); });
    TfmBox box(InitBoxSpec(bkSecurity, "Dark", "The <b>certificate</b> of <a href=\"#\">example.org</a> expired."),
               nullptr, nullptr);
    // The colour source serves the body; the Qt controls around it take their dark colours from
    // the palette.
    box.setPalette(QPalette(QColor(0x20, 0x20, 0x20)));
    box.AutoSizeBox();
    EXPECT_EQ(box.hvBody->GetColorScheme(), TQuillonColorScheme::qcsDark);
    shots.push_back(box.grab().toImage());
    // Removed at once, so the dark colours do not reach later tests.
    SetSysColorSource(nullptr);
  }
  // The first pass measures the sheet and the second draws it. Both put four pictures in a row and
  // leave 10 pixels between them; if one is changed alone, pictures overlap or fall outside the
  // sheet.
  int width = 0, height = 0, rowWidth = 0, rowHeight = 0, inRow = 0;
  for (const QImage& s : shots) {
    // A row is closed when the fifth picture arrives, not after the fourth. With 21 pictures that
    // makes five full rows and a sixth with one.
    if (inRow == 4) {
      width = std::max(width, rowWidth);
      height += rowHeight + 10;
      rowWidth = rowHeight = inRow = 0;
    }
    rowWidth += s.width() + 10;
    rowHeight = std::max(rowHeight, s.height());
    ++inRow;
  }
  // The last row was never closed inside the loop, so its width and height are added here.
  width = std::max(width, rowWidth);
  height += rowHeight;
  QImage sheet(width, height, QImage::Format_ARGB32);
  // A new QImage has undefined contents, so the gaps need a colour of their own.
  sheet.fill(QColor(128, 128, 128));
  {
    // The painter lives in a block of its own, so it has finished with the sheet before it is
    // saved.
    QPainter p(&sheet);
    int x = 0, y = 0;
    rowHeight = inRow = 0;
    for (const QImage& s : shots) {
      if (inRow == 4) {
        x = 0;
        y += rowHeight + 10;
        rowHeight = inRow = 0;
      }
      p.drawImage(x, y, s);
      x += s.width() + 10;
      rowHeight = std::max(rowHeight, s.height());
      ++inRow;
    }
  }
  fs::create_directories("screenshots");
  EXPECT_TRUE(sheet.save("screenshots/message-boxes.png"));
}

}  // namespace
