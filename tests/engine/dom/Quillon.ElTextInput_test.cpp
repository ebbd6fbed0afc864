// Text inputs and text areas: the key tables, typing and pasting, words, undo, pointer, thumb
// and wheel geometry, painting, and state kept across restyles. Text is 10 px per character on
// the recording canvas; controls use 16 px fonts on 20 px lines (text 2 px below a line's top).
#include "ControlFixture.h"
#include "Quillon.Clipboard.h"
#include "Quillon.ElTextInput.h"
#include "Quillon.KeyCodes.h"
#include "Quillon.StringId.h"

using namespace domtest;

namespace {

// Load1 puts this in front of the markup, so the pixel numbers below rest on a known font size and
// line height instead of the built-in style. With 16 px text on a 20 px line, (20 - 16) / 2 = 2 px
// stay free above the text, which is why painted text starts at y + 2.
constexpr const char* Style = "<style>input, textarea { font-size: 16px; line-height: 20px }</style>";

// The tests work on the control's public state: load a page whose control has the id t, set fields
// or call an event handler directly, then compare the fields or the recorded canvas calls. No real
// events or layout are involved, so a test that needs geometry gives the box its place by hand
// first.
class ElTextInput : public ControlFixture {
protected:
  // Input and text area are both handled through their common base, so one table can mix them.
  // EXPECT_TRUE is used because ASSERT_TRUE cannot stand in a function that returns a value; the
  // markup in the message tells which row of a table failed to load.
  TQuillonElTextBase* Load1(const std::string& control)
  {
    Load(std::string(Style) + control);
    auto* t = Get<TQuillonElTextBase>("t");
    EXPECT_TRUE(t) << control;
    return t;
  }
  // Writes the fields without going through the edit handlers, so no undo state is saved; the
  // "nothing to undo" row of KeyTable depends on that. All positions are byte offsets into the
  // UTF-8 value. An anchor and end of -1 mean no selection, and the anchor may be larger than the
  // end, as in 3 to 2 for a selection made leftwards.
  static void SetState(TQuillonElTextBase* t, const std::string& value, int32_t caret, int32_t anchor = -1,
                       int32_t end = -1)
  {
    t->Value = value;
    t->Caret = caret;
    t->SelAnchor = anchor;
    t->SelEnd = end;
  }
};

// A clipboard that is not the default, so that tests see what went through the interface.
class TestClipboard : public TQuillonClipboard {
public:
  std::string Text;
  std::string GetText() override { return Text; }
  void SetText(std::string_view text) override { Text = text; }
};

// Installs the test clipboard for the length of a scope. The destructor body runs before Board is
// destroyed, so the global pointer is reset while its target still exists. Copying is deleted
// because the end of a copy would uninstall the clipboard while the first scope still needs it.
struct ClipboardScope {
  TestClipboard Board;
  ClipboardScope() { SetClipboard(&Board); }
  ~ClipboardScope() { SetClipboard(nullptr); }
  ClipboardScope(const ClipboardScope&) = delete;
  ClipboardScope& operator=(const ClipboardScope&) = delete;
};

}  // namespace

// Each row is one key press on a freshly loaded control, so neither undo state nor selection
// carries over from the row before.
TEST_F(ElTextInput, KeyTable)
{
  struct Case {
    const char* Control;
    const char* Value;
    // Byte offsets; -1 for both anchor and end means no selection.
    int32_t Caret, Anchor, End;
    int32_t Key;
    uint32_t Shift;
    // What OnKeyDown returns, which is separate from whether anything changed: backspace at offset
    // 0 is handled although the text stays, while Ctrl+C without a selection is not handled.
    bool Handled;
    const char* NewValue;
    int32_t NewCaret, NewAnchor, NewEnd;
    const char* Clip;  // the clipboard afterwards
  };
  // AltGr reaches programs on Windows as Ctrl+Alt. The letter shortcuts therefore must not fire
  // with C | A, or typing an AltGr character would select, cut or paste. Ctrl+Alt+Left carries no
  // such character and still moves by a word.
  constexpr uint32_t S = qsShift, A = qsAlt, C = qsCtrl;
  const char* in = "<input id=t>";
  const char* pw = "<input id=t type=password>";
  const char* ro = "<input id=t readonly>";
  const char* off = "<input id=t disabled>";
  // Word moves stop at word starts: in "foo, bar" Ctrl+Left goes from 8 to 5 and then to 0, and
  // Ctrl+Right goes from 0 to 5, not to the end of "foo" at 3. A password counts as a single word,
  // 5 to 0 in "ab cd", so that the moves do not give away where its spaces are; copying and
  // cutting it are refused too. A read-only control swallows backspace without a change, still
  // copies, and leaves cut and paste unhandled.
  const Case cases[] = {
      {in, "abc", 3, -1, -1, qkBack, 0, true, "ab", 2, -1, -1, "old"},
      {in, "a\xC3\xA9", 3, -1, -1, qkBack, 0, true, "a", 1, -1, -1, "old"},  // both bytes of é
      {in, "a\xC3\xA9", 3, -1, -1, qkLeft, 0, true, "a\xC3\xA9", 1, -1, -1, "old"},
      {in, "\xC3\xA9z", 0, -1, -1, qkDelete, 0, true, "z", 0, -1, -1, "old"},
      {in, "abc", 0, -1, -1, qkBack, 0, true, "abc", 0, -1, -1, "old"},
      {in, "abc", 1, -1, -1, qkEnd, S, true, "abc", 3, 1, 3, "old"},
      {in, "abc", 2, -1, -1, qkHome, 0, true, "abc", 0, -1, -1, "old"},
      {in, "abc", 3, 0, 3, qkLeft, 0, true, "abc", 2, -1, -1, "old"},  // the selection collapses
      {in, "abc", 2, 3, 2, qkLeft, S, true, "abc", 1, 3, 1, "old"},    // the anchor stays
      {in, "abc", 1, 0, 3, qkBack, 0, true, "", 0, -1, -1, "old"},
      {in, "foo, bar", 8, -1, -1, qkLeft, C, true, "foo, bar", 5, -1, -1, "old"},
      {in, "foo, bar", 8, -1, -1, qkLeft, C | A, true, "foo, bar", 5, -1, -1, "old"},
      {in, "foo, bar", 5, -1, -1, qkLeft, C, true, "foo, bar", 0, -1, -1, "old"},
      {in, "foo, bar", 0, -1, -1, qkRight, C | S, true, "foo, bar", 5, 0, 5, "old"},
      {in, "abc", 1, -1, -1, qkA, C, true, "abc", 1, 0, 3, "old"},
      {in, "abc", 1, -1, -1, qkA, C | A, false, "abc", 1, -1, -1, "old"},  // AltGr
      {in, "abc", 1, -1, -1, qkA, 0, false, "abc", 1, -1, -1, "old"},
      {in, "abc", 3, 1, 3, qkC, C, true, "abc", 3, 1, 3, "bc"},
      {in, "abc", 3, -1, -1, qkC, C, false, "abc", 3, -1, -1, "old"},
      {in, "abc", 3, 1, 3, qkX, C, true, "a", 1, -1, -1, "bc"},
      {in, "abc", 3, 1, 3, qkX, C | A, false, "abc", 3, 1, 3, "old"},
      {in, "ab", 1, -1, -1, qkV, C, true, "aoldb", 4, -1, -1, "old"},
      {in, "ab", 1, -1, -1, qkV, C | A, false, "ab", 1, -1, -1, "old"},
      {in, "ab", 1, -1, -1, qkZ, C, false, "ab", 1, -1, -1, "old"},  // nothing to undo
      {in, "ab", 1, -1, -1, 0x70, 0, false, "ab", 1, -1, -1, "old"},
      {pw, "abc", 3, 0, 3, qkC, C, false, "abc", 3, 0, 3, "old"},
      {pw, "abc", 3, 0, 3, qkX, C, false, "abc", 3, 0, 3, "old"},
      {pw, "ab cd", 5, -1, -1, qkLeft, C, true, "ab cd", 0, -1, -1, "old"},
      {pw, "ab cd", 0, -1, -1, qkRight, C, true, "ab cd", 5, -1, -1, "old"},
      {ro, "abc", 3, -1, -1, qkBack, 0, true, "abc", 3, -1, -1, "old"},
      {ro, "abc", 3, 0, 3, qkV, C, false, "abc", 3, 0, 3, "old"},
      {ro, "abc", 3, 0, 3, qkX, C, false, "abc", 3, 0, 3, "old"},
      {ro, "abc", 3, 0, 3, qkC, C, true, "abc", 3, 0, 3, "abc"},
      {off, "abc", 3, -1, -1, qkBack, 0, false, "abc", 3, -1, -1, "old"},
      {off, "abc", 3, -1, -1, qkLeft, 0, false, "abc", 3, -1, -1, "old"},
  };
  for (const Case& c : cases) {
    ClipboardScope clip;
    // A known text makes both directions visible: rows that must not write the clipboard still
    // find "old" there, and the paste row turns "ab" with the caret at 1 into "aoldb", with the
    // caret at 1 + 3 = 4.
    clip.Board.Text = "old";
    TQuillonElTextBase* t = Load1(c.Control);
    SetState(t, c.Value, c.Caret, c.Anchor, c.End);
    // Several rows differ only in value or modifier, so the message carries all the inputs needed
    // to find the failing one.
    const std::string where = std::string(c.Control) + " '" + c.Value + "' key " + std::to_string(c.Key) +
                              " shift " + std::to_string(c.Shift);
    EXPECT_EQ(t->OnKeyDown(c.Key, c.Shift), c.Handled) << where;
    EXPECT_EQ(t->Value, c.NewValue) << where;
    EXPECT_EQ(t->Caret, c.NewCaret) << where;
    EXPECT_EQ(t->SelAnchor, c.NewAnchor) << where;
    EXPECT_EQ(t->SelEnd, c.NewEnd) << where;
    EXPECT_EQ(clip.Board.Text, c.Clip) << where;
  }
}

// Keys whose effect depends on lines. Up and Down keep the caret's x: from offset 1 in "ab\ncdef"
// the caret is at x 10, and one line down that is offset 3 + 1 = 4. Home and End stay within the
// line unless Ctrl is held, which takes them to the ends of the whole text.
TEST_F(ElTextInput, TextAreaKeys)
{
  struct Case {
    const char* Control;
    const char* Value;
    int32_t Caret;
    int32_t Key;
    uint32_t Shift;
    bool Handled;
    const char* NewValue;
    int32_t NewCaret, NewAnchor, NewEnd;
  };
  const char* ta = "<textarea id=t></textarea>";
  const char* ro = "<textarea id=t readonly></textarea>";
  // Offsets count the line break as one byte, so the second line of "ab\ncdef" starts at 3 and the
  // text ends at 7. Backspace at 3 removes the break and joins the lines. Return in a read-only
  // area is reported as not handled, unlike Up on the first line, which is handled without moving.
  const Case cases[] = {
      {ta, "ab\ncd", 1, qkReturn, 0, true, "a\nb\ncd", 2, -1, -1},
      {ro, "ab\ncd", 1, qkReturn, 0, false, "ab\ncd", 1, -1, -1},
      {ta, "ab\ncdef", 6, qkUp, 0, true, "ab\ncdef", 2, -1, -1},  // x 30 is past "ab": its end
      {ta, "ab\ncdef", 1, qkDown, 0, true, "ab\ncdef", 4, -1, -1},
      {ta, "ab\ncdef", 1, qkDown, qsShift, true, "ab\ncdef", 4, 1, 4},
      {ta, "ab\ncdef", 1, qkUp, 0, true, "ab\ncdef", 1, -1, -1},  // no line above: nothing moves
      {ta, "ab\ncdef", 5, qkHome, 0, true, "ab\ncdef", 3, -1, -1},
      {ta, "ab\ncdef", 1, qkEnd, 0, true, "ab\ncdef", 2, -1, -1},
      {ta, "ab\ncdef", 5, qkHome, qsCtrl, true, "ab\ncdef", 0, -1, -1},
      {ta, "ab\ncdef", 1, qkEnd, qsCtrl | qsShift, true, "ab\ncdef", 7, 1, 7},
      {ta, "ab\ncd", 3, qkBack, 0, true, "abcd", 2, -1, -1},
  };
  for (const Case& c : cases) {
    TQuillonElTextBase* t = Load1(c.Control);
    // The defaulted arguments clear the selection, so a new anchor in the result can only come
    // from the key itself.
    SetState(t, c.Value, c.Caret);
    const std::string where = std::string(c.Control) + " caret " + std::to_string(c.Caret) + " key " +
                              std::to_string(c.Key);
    EXPECT_EQ(t->OnKeyDown(c.Key, c.Shift), c.Handled) << where;
    EXPECT_EQ(t->Value, c.NewValue) << where;
    EXPECT_EQ(t->Caret, c.NewCaret) << where;
    EXPECT_EQ(t->SelAnchor, c.NewAnchor) << where;
    EXPECT_EQ(t->SelEnd, c.NewEnd) << where;
  }
}

// Covers the two ways text gets in, OnKeyPress and Ctrl+V, which share the length limit. Line
// breaks are checked through pasting only.
TEST_F(ElTextInput, TypingAndPastingWithMaxLengthAndLineBreaks)
{
  struct Case {
    const char* Control;
    const char* Value;
    int32_t Caret, Anchor, End;
    const char* Typed;
    // True sends Typed through the clipboard and Ctrl+V, false hands it to OnKeyPress.
    bool Paste;
    const char* NewValue;
    int32_t NewCaret;
  };
  // The limit counts characters, not bytes: with maxlength 2, two é take 4 bytes and the euro sign
  // is dropped. The selection is taken out before the room is measured: in "abc" with 0 to 2
  // selected, "c" remains, 3 - 1 = 2 characters fit, and "xyz" becomes "xy". Zero is a real limit,
  // while -1 and x mean none. A CR LF pair counts as one break, a space in an input and \n in a
  // text area. The last row splits its literal because b is a hex digit and would be read into
  // \xAC.
  const Case cases[] = {
      {"<input id=t maxlength=3>", "abc", 3, -1, -1, "d", false, "abc", 3},
      {"<input id=t maxlength=3>", "abc", 2, 0, 2, "xyz", true, "xyc", 2},
      {"<input id=t maxlength=0>", "", 0, -1, -1, "a", false, "", 0},
      {"<input id=t maxlength=-1>", "", 0, -1, -1, "abcdef", true, "abcdef", 6},
      {"<input id=t maxlength=x>", "", 0, -1, -1, "abcdef", true, "abcdef", 6},
      {"<input id=t maxlength=2>", "", 0, -1, -1, "\xC3\xA9\xC3\xA9\xE2\x82\xAC", true, "\xC3\xA9\xC3\xA9", 4},
      {"<input id=t maxlength=2>", "ab", 1, 0, 2, "", true, "", 0},  // pasting nothing deletes the selection
      {"<input id=t>", "", 0, -1, -1, "a\r\nb", true, "a b", 3},
      {"<input id=t>", "", 0, -1, -1, "a\rb\nc", true, "a b c", 5},
      {"<textarea id=t></textarea>", "", 0, -1, -1, "a\r\nb", true, "a\nb", 3},
      {"<textarea id=t></textarea>", "", 0, -1, -1, "a\rb", true, "a\nb", 3},
      {"<input id=t>", "ab", 1, -1, -1, "\xE2\x82\xAC", false, "a\xE2\x82\xAC" "b", 4},
  };
  for (const Case& c : cases) {
    ClipboardScope clip;
    TQuillonElTextBase* t = Load1(c.Control);
    SetState(t, c.Value, c.Caret, c.Anchor, c.End);
    const std::string where = std::string(c.Control) + " '" + c.Value + "' + '" + c.Typed + "'";
    if (c.Paste) {
      clip.Board.Text = c.Typed;
      // Handled even if the limit leaves no room or the clipboard is empty; only the value and
      // caret tell what went in.
      EXPECT_TRUE(t->OnKeyDown(qkV, qsCtrl)) << where;
    } else {
      EXPECT_TRUE(t->OnKeyPress(c.Typed)) << where;
    }
    EXPECT_EQ(t->Value, c.NewValue) << where;
    EXPECT_EQ(t->Caret, c.NewCaret) << where;
  }
}

// Backspace, tab, carriage return and delete also exist as characters. OnKeyPress has to refuse
// them, or a key that OnKeyDown has already dealt with would leave a stray byte in the text as
// well.
TEST_F(ElTextInput, ControlCharactersAreNotTyped)
{
  TQuillonElTextBase* t = Load1("<input id=t>");
  for (const char* text : {"\x08", "\x09", "\x0D", "\x7F"})
    EXPECT_FALSE(t->OnKeyPress(text)) << int(text[0]);
  // The first byte of é is 0xC3, which is negative where char is signed. A plain "below 0x20"
  // comparison would take it for a control character.
  EXPECT_TRUE(t->OnKeyPress("\xC3\xA9"));
  EXPECT_EQ(t->Value, "\xC3\xA9");
  TQuillonElTextBase* ro = Load1("<input id=t readonly value=x>");
  EXPECT_FALSE(ro->OnKeyPress("a"));
  EXPECT_EQ(ro->Value, "x");
}

// Text from the markup follows other rules than pasted text: an input drops line breaks here
// ("ab"), where pasting puts a space in their place.
TEST_F(ElTextInput, InitialValuesLoseOrKeepTheirLineBreaks)
{
  EXPECT_EQ(Load1("<input id=t value='a&#13;&#10;b'>")->Value, "ab");
  EXPECT_EQ(Load1("<input id=t value='a&#13;b'>")->Value, "ab");
  // Both a lone CR and a CR LF pair become a single \n, so caret offsets never have to deal with
  // two-byte line breaks.
  EXPECT_EQ(Load1("<textarea id=t>a&#13;b&#13;&#10;c</textarea>")->Value, "a\nb\nc");
  // HTML drops a newline directly after the opening textarea tag, and tags inside the element are
  // plain text.
  EXPECT_EQ(Load1("<textarea id=t>\nfirst <b>x</b></textarea>")->Value, "first <b>x</b>");
  TQuillonElTextBase* t = Load1("<input id=t value=hello>");
  EXPECT_EQ(t->Caret, 0);
  doc->SetFocus(t);
  EXPECT_EQ(t->Caret, 5);  // the first focus puts the caret at the end
  // A row count of 0 falls back to the default of 2, and a column count of 5000 is cut to 1000.
  auto* area = Load1("<textarea id=t rows=0 cols=5000></textarea>");
  EXPECT_EQ(static_cast<TQuillonElTextArea*>(area)->Rows, 2);
  EXPECT_EQ(static_cast<TQuillonElTextArea*>(area)->Cols, 1000);
  EXPECT_EQ(ParseSizeAttr("12", 20), 12);
  // Negative numbers and numbers with trailing characters give the fallback, here 20; "4x" is not
  // read as 4.
  EXPECT_EQ(ParseSizeAttr("-3", 20), 20);
  EXPECT_EQ(ParseSizeAttr("4x", 20), 20);
}

// OnDoubleClick takes no position; it selects the word around Caret, which the first press of a
// real double click has already placed.
TEST_F(ElTextInput, WordsAndDoubleClicks)
{
  struct Case {
    const char* Control;
    const char* Value;
    int32_t Caret;
    bool Selected;
    int32_t Start, End;
  };
  // At offset 4 the caret stands between the comma and the space, with no word on either side, so
  // nothing is selected and no word drag starts. "été" ends at 2 + 1 + 2 = 5 bytes. A password is
  // selected as a whole, comma and space included.
  const Case cases[] = {
      {"<input id=t>", "foo, bar", 3, true, 0, 3},  // before the comma: the word that ends there
      {"<input id=t>", "foo, bar", 4, false, -1, -1},
      {"<input id=t>", "foo, bar", 6, true, 5, 8},
      {"<input id=t>", "foo, bar", 8, true, 5, 8},
      {"<input id=t>", "\xC3\xA9t\xC3\xA9 x", 1, true, 0, 5},  // non-ASCII belongs to words
      {"<input id=t>", "", 0, false, -1, -1},
      {"<input id=t type=password>", "ab, cd", 1, true, 0, 6},
  };
  for (const Case& c : cases) {
    TQuillonElTextBase* t = Load1(c.Control);
    SetState(t, c.Value, c.Caret);
    const std::string where = std::string(c.Control) + " '" + c.Value + "' at " + std::to_string(c.Caret);
    EXPECT_EQ(t->OnDoubleClick(), c.Selected) << where;
    EXPECT_EQ(t->SelAnchor, c.Start) << where;
    EXPECT_EQ(t->SelEnd, c.End) << where;
    EXPECT_EQ(t->WordDrag, c.Selected) << where;
  }
}

// Every edit overwrites the one saved state. After "a" and "b" the first Ctrl+Z takes back only
// "b", and the second finds nothing and is reported as not handled; it does not redo.
TEST_F(ElTextInput, OneLevelOfUndo)
{
  TQuillonElTextBase* t = Load1("<input id=t value=x>");
  // An input that never had the focus starts with its caret at 0, which would put the typed
  // characters in front of the x.
  t->Caret = 1;
  t->OnKeyPress("a");
  t->OnKeyPress("b");
  EXPECT_EQ(t->Value, "xab");
  // A selection made after the edit must not outlive the undo, since its offsets belong to the
  // text being replaced.
  t->SelAnchor = 0;
  t->SelEnd = 1;
  EXPECT_TRUE(t->OnKeyDown(qkZ, qsCtrl));
  EXPECT_EQ(t->Value, "xa");
  EXPECT_EQ(t->Caret, 2);
  EXPECT_FALSE(t->HasSelection());
  EXPECT_FALSE(t->OnKeyDown(qkZ, qsCtrl));
  EXPECT_EQ(t->Value, "xa");
  // A cut saves the state before it.
  ClipboardScope clip;
  t->SelAnchor = 0;
  t->SelEnd = 2;
  t->OnKeyDown(qkX, qsCtrl);
  EXPECT_EQ(t->Value, "");
  EXPECT_TRUE(t->OnKeyDown(qkZ, qsCtrl));
  EXPECT_EQ(t->Value, "xa");
}

// Handlers get page coordinates and subtract the content box's origin, here 10,10. The press
// position comes from the document's PressX and PressY, and a drag passes its own.
TEST_F(ElTextInput, PointerPlacesAndExtends)
{
  TQuillonElTextBase* t = Load1("<input id=t value='hello'>");
  Place(t, 10, 10, 200, 20);
  doc->PressX = 36;  // 26 px into the text: nearer to after "hel" than after "he"
  doc->PressY = 15;
  EXPECT_TRUE(t->OnLButtonDown());
  EXPECT_EQ(doc->GetFocusedElement(), t);
  EXPECT_EQ(t->Caret, 3);
  // A press leaves an empty selection, anchor equal to caret, from which the following drag
  // extends.
  EXPECT_EQ(t->SelAnchor, 3);
  // 57 - 10 = 47 px is nearest to the boundary at 50, so the caret goes to 5 and the selection
  // runs from 3 to 5.
  EXPECT_TRUE(t->OnMouseDrag(57, 15));
  EXPECT_EQ(t->Caret, 5);
  EXPECT_EQ(t->GetSelectedText(), "lo");
  EXPECT_FALSE(t->OnMouseDrag(58, 15));  // the same character: nothing changes
  // 25 px lies exactly between the boundaries at 20 and 30, and the lower index wins.
  EXPECT_EQ(t->CharIndexAtX("hello", 25), 2);  // a tie goes left
  EXPECT_EQ(t->CharIndexAtX("hello", -3), 0);
  EXPECT_EQ(t->CharIndexAtX("hello", 500), 5);
  // 16 px is nearest to the boundary at 20, after two characters. "h" takes one byte and é two,
  // hence 3.
  EXPECT_EQ(t->CharIndexAtX("h\xC3\xA9llo", 16), 3);  // on character boundaries

  SetState(t, "foo bar baz", 5);
  t->WordDrag = false;
  ASSERT_TRUE(t->OnDoubleClick());
  EXPECT_EQ(t->GetSelectedText(), "bar");
  // A word drag grows by whole words: 95 px falls inside "baz" (8 to 11), so the caret jumps to
  // its end while the anchor stays at the start of "bar".
  t->OnMouseDrag(10 + 95, 15);  // into "baz"
  EXPECT_EQ(t->SelAnchor, 4);
  EXPECT_EQ(t->Caret, 11);
  // When the pointer passes to the other side, the anchor flips from the start of "bar" (4) to its
  // end (7), so that the double-clicked word stays selected.
  t->OnMouseDrag(10 + 5, 15);  // back into "foo"
  EXPECT_EQ(t->SelAnchor, 7);
  EXPECT_EQ(t->Caret, 0);

  TQuillonElTextBase* p = Load1("<input id=t type=password value='\xC3\xA9\xC3\xA9\xC3\xA9'>");
  Place(p, 0, 0, 200, 20);
  // One bullet per character, not per byte: six bytes of text show three bullets.
  EXPECT_EQ(p->GetDisplayText(), "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2");
  // The hit is found among the bullets but must be returned as an offset into Value. A bullet
  // takes three bytes and é two, so the offset in the displayed text would be 6 instead of 4.
  EXPECT_EQ(p->CharIndexAtPoint(21, 5), 4);  // two bullets in: after two two-byte characters
}

TEST_F(ElTextInput, AnEditEndsAWordDrag)
{
  // A word drag remembers the double-clicked word's bounds; once the text changes under the held
  // button they would point past the text.
  TQuillonElTextBase* t = Load1("<input id=t value='caf\xC3\xA9 bar, baz'>");
  Place(t, 10, 10, 200, 20);
  doc->SetFocus(t);
  // Set after SetFocus, because the first focus moves the caret to the end. é takes two bytes, so
  // "bar" spans 6 to 9 and offset 9 is its end.
  t->Caret = 9;
  ASSERT_TRUE(t->OnDoubleClick());  // "bar"
  EXPECT_TRUE(t->OnKeyDown(qkBack, 0));
  EXPECT_EQ(t->Value, "caf\xC3\xA9 , baz");
  EXPECT_FALSE(t->WordDrag);
  // This is 30 px left of the text, so the caret stops at 0. A word drag still in force would put
  // the anchor at the old word's end, 9.
  t->OnMouseDrag(10 - 30, 15);
  EXPECT_EQ(t->Caret, 0);
  EXPECT_EQ(t->SelAnchor, -1);  // the delete took the selection away
  EXPECT_FALSE(t->HasSelection());
}

TEST_F(ElTextInput, ScrollBarThumbAndWheel)
{
  // Ten lines of 20 px make 200 px of text in a 100 px box: it can scroll by 200 - 100 = 100, the
  // thumb is 100 * 100 / 200 = 50 high, and the bar takes the last 10 px, from x 190.
  TQuillonElTextBase* t = Load1("<textarea id=t>0\n1\n2\n3\n4\n5\n6\n7\n8\n9</textarea>");
  Place(t, 0, 0, 200, 100);
  TQuillonScrollBarGeometry g;
  ASSERT_TRUE(t->GetScrollBarGeometry(200, 100, g));
  EXPECT_EQ(g.MaxScroll, 100);
  EXPECT_EQ(g.ThumbHeight, 50);
  EXPECT_EQ(g.BarX, 190);
  t->ScrollY = 30;
  // A wheel notch of 120 scrolls by 60 px, and 30 - 60 stops at 0.
  EXPECT_TRUE(t->OnMouseWheel(120));
  EXPECT_EQ(t->ScrollY, 0);
  t->OnMouseWheel(-120);
  EXPECT_EQ(t->ScrollY, 60);
  // Even a delta of -1 takes the view from 60 to the end at 100; tiny deltas are not scaled down
  // to almost nothing.
  t->OnMouseWheel(-1);
  EXPECT_EQ(t->ScrollY, 100);
  ASSERT_TRUE(t->GetScrollBarGeometry(200, 100, g));
  // At full scroll the thumb stands at the end of its way, 100 - 50 = 50.
  EXPECT_EQ(g.ThumbTop, 50);

  // A press in the right-most 10 px grabs the thumb instead of moving the caret.
  std::string cursor;
  t->GetCursor(cursor, 195, 50);
  EXPECT_EQ(cursor, "default");
  t->GetCursor(cursor, 50, 50);
  EXPECT_EQ(cursor, "text");
  // Focus first, then the caret: otherwise the press would give the first focus and move the caret
  // to the end, hiding whether the press left it alone.
  doc->SetFocus(t);
  t->Caret = 3;
  doc->PressX = 195;
  doc->PressY = 60;  // inside the thumb (50–100): grabbed 10 px below its top
  t->OnLButtonDown();
  EXPECT_TRUE(t->ThumbDrag);
  EXPECT_EQ(t->ThumbGrab, 10);
  EXPECT_EQ(t->ScrollY, 100);
  EXPECT_EQ(t->Caret, 3);
  t->OnMouseDrag(195, 35);  // thumb top 25 of 50: half way
  EXPECT_EQ(t->ScrollY, 50);
  doc->PressY = 5;  // above the thumb: grabbed at its middle
  // At scroll 50 the thumb covers 25 to 75, so y 5 misses it. Grabbing it at half its height, 25,
  // gives a top of 5 - 25 = -20, which is held at 0, and so a scroll of 0.
  t->OnLButtonDown();
  EXPECT_EQ(t->ThumbGrab, 25);
  EXPECT_EQ(t->ScrollY, 0);

  // Without overflow there is no bar; the wheel goes to the page.
  TQuillonElTextBase* s = Load1("<textarea id=t>a\nb</textarea>");
  Place(s, 0, 0, 200, 100);
  EXPECT_FALSE(s->GetScrollBarGeometry(200, 100, g));
  EXPECT_FALSE(s->OnMouseWheel(120));
  // A press in a text area places the caret by line.
  doc->PressX = 12;
  doc->PressY = 25;
  s->OnLButtonDown();
  // y 25 falls on the second line, which starts at offset 2, and x 12 is nearest to the boundary
  // at 10: 2 + 1 = 3.
  EXPECT_EQ(s->Caret, 3);
}

TEST_F(ElTextInput, CaretStaysVisible)
{
  TQuillonElTextBase* t = Load1("<input id=t value='0123456789abcdef'>");
  t->Caret = 16;  // 160 px into a 100 px box
  t->EnsureCaretVisible(100, 20);
  // 160 - 100 + 4: the caret keeps 4 px from the right edge too.
  EXPECT_EQ(t->ScrollX, 64);
  t->Caret = 2;
  t->EnsureCaretVisible(100, 20);
  EXPECT_EQ(t->ScrollX, 16);  // 4 px from the left edge
  t->Caret = 0;
  t->EnsureCaretVisible(100, 20);
  // The 4 px margin would ask for -4 here; the scroll never goes below 0.
  EXPECT_EQ(t->ScrollX, 0);

  TQuillonElTextBase* a = Load1("<textarea id=t>0\n1\n2\n3\n4\n5\n6\n7\n8\n9</textarea>");
  a->Caret = 18;  // line 9
  a->EnsureCaretVisible(100, 100);
  EXPECT_EQ(a->ScrollY, 100);
  a->Caret = 2;
  a->EnsureCaretVisible(100, 100);
  EXPECT_EQ(a->ScrollY, 20);
}

// The document asks the focused control, whose answer has to be in page coordinates: the offsets
// of the box and its parent are added to the caret's own 2 * 10 px.
TEST_F(ElTextInput, CaretPositionForTheDocument)
{
  Load(std::string(Style) + "<div><input id=t value=abc></div><input id=u>");
  auto* t = Get<TQuillonElTextBase>("t");
  TQuillonRenderBox* box = t->GetFirstRenderItem();
  ASSERT_TRUE(box && box->Parent);
  box->Parent->Pos = TQuillonPosition::Create(5, 7, 300, 30);
  box->Pos = TQuillonPosition::Create(10, 4, 200, 20);
  float x = 0, y = 0, h = 0;
  EXPECT_FALSE(doc->GetCaretPosition(x, y, h));  // nothing focused
  doc->SetFocus(t);
  t->Caret = 2;
  ASSERT_TRUE(doc->GetCaretPosition(x, y, h));
  EXPECT_EQ(x, 5 + 10 + 20);
  EXPECT_EQ(y, 7 + 4);
  EXPECT_EQ(h, 16);
  // Without a canvas the control cannot tell.
  wltest::TestContainer plain;
  auto page = TQuillonDocument::CreateFromString("<!DOCTYPE html><input id=t>", &plain, "", "");
  page->SetFocus(page->GetElementById("t"));
  EXPECT_FALSE(page->GetCaretPosition(x, y, h));
}

TEST_F(ElTextInput, PaintsFrameTextSelectionAndCaret)
{
  TQuillonElTextBase* t = Load1("<input id=t value=hello>");
  // Padding 2 around the content box 10,10 100x20 puts the frame at 8,8 104x24. The frame is two
  // filled boxes, the background lying 1 px inside the first, or 2 px with the focus.
  Place(t, 10, 10, 100, 20, 2);
  EXPECT_EQ(Paint(t), std::vector<std::string>({"FillBackgroundColor 8,8,104,24 r3,3,3,3 999999",
                                                 "FillBackgroundColor 9,9,102,22 r3,3,3,3 FFFFFF", "Save",
                                                 "PushClipRect 10,10,100,20", "DrawText 'hello' 000000 10,12 200x20",
                                                 "Restore"}));
  doc->SetFocus(t);
  t->Caret = 3;
  t->SelAnchor = 1;
  t->SelEnd = 3;
  // The order matters: the selection colour covers the text drawn first, so the selected part "el"
  // is drawn again on top in white, and the caret comes last. It stands at 10 + 3 * 10 = 40.
  EXPECT_EQ(Paint(t), std::vector<std::string>(
                          {"FillBackgroundColor 8,8,104,24 r3,3,3,3 0070C9",
                           "FillBackgroundColor 10,10,100,20 r3,3,3,3 FFFFFF", "Save", "PushClipRect 10,10,100,20",
                           "DrawText 'hello' 000000 10,12 200x20", "FillRect 20,10,20,20 3366CC",
                           "DrawText 'el' FFFFFF 20,12 120x20", "DrawLine 40,13-40,27 000000 1 s4", "Restore"}));
  container.CaretVisible = false;  // the caret timer's other phase
  EXPECT_TRUE(Starting(Paint(t), "DrawLine").empty());

  TQuillonElTextBase* p = Load1("<input id=t placeholder=Name style='text-align:right'>");
  Place(p, 0, 0, 100, 20);
  // "Name" is 40 px wide, so right-aligned it starts at 100 - 40 = 60.
  EXPECT_EQ(Starting(Paint(p), "DrawText"), std::vector<std::string>({"DrawText 'Name' 999999 60,2 100x20"}));
  TQuillonElTextBase* w = Load1("<input id=t type=password value=ab disabled>");
  Place(w, 0, 0, 100, 20);
  const auto calls = Paint(w);
  EXPECT_EQ(Starting(calls, "DrawText"),
            std::vector<std::string>({"DrawText '\xE2\x80\xA2\xE2\x80\xA2' 999999 0,2 200x20"}));
  EXPECT_EQ(Starting(calls, "FillBackgroundColor"),
            std::vector<std::string>({"FillBackgroundColor 0,0,100,20 r3,3,3,3 CCCCCC",
                                      "FillBackgroundColor 1,1,98,18 r3,3,3,3 F5F5F5"}));
  // An author border: no frame of its own, no focus frame.
  TQuillonElTextBase* b = Load1("<input id=t value=x style='border:1px solid blue'>");
  Place(b, 0, 0, 100, 20);
  doc->SetFocus(b);
  EXPECT_TRUE(Starting(Paint(b), "FillBackgroundColor").empty());
}

TEST_F(ElTextInput, TextAreaPaintsVisibleLinesSelectionAndThumb)
{
  TQuillonElTextBase* t = Load1("<textarea id=t>0\n1\n2\n3\n4\n5\n6\n7\n8\n9</textarea>");
  Place(t, 0, 0, 200, 100);
  t->ScrollY = 40;
  // With no scroll request left open, painting uses the ScrollY set above and does not move to the
  // caret.
  t->ScrollPending = false;
  const auto calls = Paint(t);
  // Line 1 ends exactly at the top, line 7 starts exactly at the bottom: both touch the box.
  EXPECT_EQ(Starting(calls, "DrawText"),
            std::vector<std::string>({"DrawText '1' 000000 0,-18 300x20", "DrawText '2' 000000 0,2 300x20",
                                      "DrawText '3' 000000 0,22 300x20", "DrawText '4' 000000 0,42 300x20",
                                      "DrawText '5' 000000 0,62 300x20", "DrawText '6' 000000 0,82 300x20",
                                      "DrawText '7' 000000 0,102 300x20"}));
  // The thumb of a 50 px high thumb at scroll 40 of 100: top 20.
  EXPECT_EQ(Starting(calls, "FillBackgroundColor 192"),
            std::vector<std::string>({"FillBackgroundColor 192,20,6,50 r3,3,3,3 A0A0A0"}));

  TQuillonElTextBase* s = Load1("<textarea id=t>ab\ncd</textarea>");
  Place(s, 0, 0, 200, 100);
  doc->SetFocus(s);
  // From 1 to 4 the selection takes "b", the line break and "c", so it is painted as one piece per
  // line.
  s->SelAnchor = 1;
  s->SelEnd = 4;
  container.CaretVisible = false;
  const auto selected = Paint(s);
  // The selection runs past the first line's end: half a "0" (16 px) more.
  EXPECT_EQ(Starting(selected, "FillRect"),
            std::vector<std::string>({"FillRect 10,0,18,20 3366CC", "FillRect 0,20,10,20 3366CC"}));
  EXPECT_EQ(Starting(selected, "DrawText"),
            std::vector<std::string>({"DrawText 'ab' 000000 0,2 300x20", "DrawText 'b' FFFFFF 10,2 118x20",
                                      "DrawText 'cd' 000000 0,22 300x20", "DrawText 'c' FFFFFF 0,22 110x20"}));
  TQuillonElTextBase* e = Load1("<textarea id=t placeholder=Notes></textarea>");
  Place(e, 0, 0, 200, 100);
  EXPECT_EQ(Starting(Paint(e), "DrawText"), std::vector<std::string>({"DrawText 'Notes' 999999 0,2 200x20"}));
}

// The size comes from the attributes alone, not from the text: size 5 gives 5 * 10 px, and rows
// and cols give 3 * 20 by 7 * 10. A size of 0 falls back to 20 characters.
TEST_F(ElTextInput, IntrinsicSizes)
{
  TQuillonSizeF size;
  Load1("<input id=t size=5>")->GetContentSize(size, 1000);
  EXPECT_EQ(size.Width, 50);
  EXPECT_EQ(size.Height, 20);
  Load1("<input id=t size=0>")->GetContentSize(size, 1000);
  EXPECT_EQ(size.Width, 200);
  Load1("<textarea id=t rows=3 cols=7></textarea>")->GetContentSize(size, 1000);
  EXPECT_EQ(size.Width, 70);
  EXPECT_EQ(size.Height, 60);
}

TEST_F(ElTextInput, RestylesKeepTextCaretAndSelection)
{
  Load(std::string(Style) + "<style>input:focus { border-color: red }</style><input id=t value=ab>");
  auto* t = Get<TQuillonElTextBase>("t");
  t->Caret = 2;
  // One call with three characters, hence one undo step for the last check.
  t->OnKeyPress("xyz");
  t->OnKeyDown(qkLeft, qsShift);  // a selection anchor: the focus leaves the caret where it is
  t->OnKeyDown(qkLeft, qsShift);
  doc->SetFocus(t);  // restyles under input:focus
  // Proves that the focus really restyled the control; without this the checks below could pass
  // with nothing having happened.
  EXPECT_EQ(t->GetCss().Borders.Left.Color.R, 255);
  EXPECT_EQ(t->Value, "abxyz");
  EXPECT_EQ(t->Caret, 3);
  EXPECT_EQ(t->SelAnchor, 5);
  EXPECT_EQ(t->SelEnd, 3);
  EXPECT_TRUE(t->HasUndo);
  doc->Restyle();  // a media change restyles everything
  EXPECT_EQ(t->Value, "abxyz");
  EXPECT_EQ(t->Caret, 3);
  EXPECT_EQ(t->GetSelectedText(), "yz");
  // Also shows that the saved undo state outlived both restyles.
  EXPECT_TRUE(t->OnKeyDown(qkZ, qsCtrl));  // the typing was one edit
  EXPECT_EQ(t->Value, "ab");
}
