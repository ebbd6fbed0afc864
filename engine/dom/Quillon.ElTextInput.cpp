/*
 * Edits, selects, scrolls and paints the text of one-line and multi-line fields. Positions are
 * byte offsets into the UTF-8 string Value: edits happen at Caret, while SelAnchor and SelEnd mark
 * the ends of a selection. Editing calls save an undo state, change Value and finish in
 * TextChanged, which sets ScrollPending so that the next Draw scrolls the caret into view before
 * it paints. Pointer events go from document coordinates to the box and then to a byte offset. For
 * a password, Value holds the real text, while bullets are measured and painted.
 */
#include "Quillon.ElTextInput.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "Quillon.Clipboard.h"
#include "Quillon.ControlPaint.h"
#include "Quillon.Document.h"
#include "Quillon.ElInput.h"
#include "Quillon.KeyCodes.h"

using namespace quillon_controls;

namespace {

// Bytes after the first one of a UTF-8 character have the bit form 10xxxxxx.
bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

int32_t Length(std::string_view text) { return static_cast<int32_t>(text.size()); }

// The start of the character that holds byte p.
int32_t CharStartAt(std::string_view text, int32_t p)
{
  // A p above zero must lie inside the text, because its byte is read at once. CharIndexAtX passes
  // a midpoint below hi, which meets this.
  while (p > 0 && IsContinuation(static_cast<unsigned char>(text[static_cast<size_t>(p)])))
    --p;
  return p;
}

bool ReadInteger(std::string_view text, int32_t& value)
{
  // from_chars does not accept a leading plus sign.
  if (!text.empty() && text.front() == '+')
    text.remove_prefix(1);
  if (text.empty())
    return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up. For "5px" the result is false although value has already
  // become 5, so callers must go by the result.
  return ec == std::errc() && end == text.data() + text.size();
}

// Names the boxes whose own position BoxOrigin passes over. Tables and cells are not among them,
// so their offsets count.
bool IsTableInnerBox(const TQuillonRenderBox* box)
{
  switch (box->GetDisplay()) {
  case DisplayTableRow:
  case DisplayTableRowGroup:
  case DisplayTableHeaderGroup:
  case DisplayTableFooterGroup:
  case DisplayTableColumn:
  case DisplayTableColumnGroup:
    return true;
  default:
    return false;
  }
}

// The offset of the box's content box in document coordinates, table parts and rows left out.
void BoxOrigin(const TQuillonRenderBox* box, float& x, float& y)
{
  x = y = 0;
  for (const TQuillonRenderBox* b = box; b; b = b->Parent)
    if (!IsTableInnerBox(b)) {
      x += b->Pos.X;
      y += b->Pos.Y;
    }
}

}  // namespace

// ---- UTF-8, lines and words ----

int32_t Utf8NextCharStart(std::string_view text, int32_t p)
{
  const int32_t n = Length(text);
  if (p >= n)
    return n;
  if (p < 0)
    return 0;
  const unsigned char c = static_cast<unsigned char>(text[static_cast<size_t>(p)]);
  // The lead byte alone gives the length: 0x41 stands for one byte, 0xC3 for two, 0xE2 for three
  // and 0xF0 for four. A stray continuation byte counts as two, and the min below keeps a
  // truncated last character inside the text.
  const int32_t step = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  return std::min(n, p + step);
}

int32_t Utf8PrevCharStart(std::string_view text, int32_t p)
{
  if (p < 1)
    return 0;
  // Goes back one byte and then over continuation bytes: from 3, behind a three-byte character at
  // 0, q takes the values 2, 1 and 0.
  int32_t q = std::min(p, Length(text)) - 1;
  while (q > 0 && IsContinuation(static_cast<unsigned char>(text[static_cast<size_t>(q)])))
    --q;
  return q;
}

int32_t Utf8CharCount(std::string_view text)
{
  int32_t count = 0;
  for (int32_t p = 0; p < Length(text); p = Utf8NextCharStart(text, p))
    ++count;
  return count;
}

// Turns CR LF and a lone CR into one line feed, and in one-line text puts the replacement there
// instead. "a\r\nb" becomes "a\nb" for a text area, and "a b" for one-line text with a space as
// replacement.
std::string NormalizeNewlines(std::string_view text, bool multiLine, std::string_view replacement)
{
  const bool hasCr = text.find('\r') != std::string_view::npos;
  const bool hasLf = text.find('\n') != std::string_view::npos;
  if (!hasCr && (multiLine || !hasLf))
    return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n')
        ++i;
      c = '\n';
    }
    if (c == '\n' && !multiLine)
      out += replacement;
    else
      out += c;
  }
  return out;
}

bool IsWordSeparator(std::string_view text, int32_t p)
{
  // Places outside the text count as separators, so GetWordRange treats a caret at the end of the
  // text like one in front of a space.
  if (p < 0 || p >= Length(text))
    return true;
  const unsigned char c = static_cast<unsigned char>(text[static_cast<size_t>(p)]);
  if (c <= 0x20)
    return true;
  // Characters outside ASCII count as parts of words, and that includes non-breaking spaces and
  // foreign punctuation.
  if (c >= 0x80)
    return false;
  return std::string_view(",.!?;:\"'()/").find(static_cast<char>(c)) != std::string_view::npos;
}

// Zero, negative numbers and text that is no integer, or one too large for int32_t, give def. The
// cap of 1000 also bounds the string of zeros that GetContentSize builds to measure a width.
int32_t ParseSizeAttr(std::string_view text, int32_t def)
{
  int32_t value = 0;
  if (!ReadInteger(text, value) || value <= 0)
    return def;
  return std::min(value, 1000);
}

namespace {

int32_t CountLineFeeds(std::string_view text)
{
  int32_t count = 0;
  // The length is worked out anew from p each time, and ++p steps past the hit. After a line feed
  // in last place the length is zero and the loop ends.
  for (const char* p = text.data(); (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(
                                         text.data() + text.size() - p)))) != nullptr;
       ++p)
    ++count;
  return count;
}

}  // namespace

// A line feed at the end opens one more, empty line: "a\n" has two lines.
int32_t TQuillonElTextBase::GetLineCount() const { return 1 + CountLineFeeds(Value); }

int32_t TQuillonElTextBase::GetLineStart(int32_t n) const
{
  if (n <= 0)
    return 0;
  size_t p = 0;
  for (int32_t i = 0; i < n; ++i) {
    const size_t lf = Value.find('\n', p);
    if (lf == std::string::npos)
      return Length(Value);
    p = lf + 1;
  }
  return static_cast<int32_t>(p);
}

// The end lies before the line feed, so GetLine returns the line without it and the End key stops
// in front of it.
int32_t TQuillonElTextBase::GetLineEnd(int32_t n) const
{
  const size_t lf = Value.find('\n', static_cast<size_t>(GetLineStart(n)));
  return lf == std::string::npos ? Length(Value) : static_cast<int32_t>(lf);
}

std::string TQuillonElTextBase::GetLine(int32_t n) const
{
  const int32_t start = GetLineStart(n);
  return Value.substr(static_cast<size_t>(start), static_cast<size_t>(GetLineEnd(n) - start));
}

// The column counts bytes from the start of the line, not characters. With Caret 5 in "ab\ncde",
// line is 1 and column is 2.
void TQuillonElTextBase::GetCaretLineCol(int32_t& line, int32_t& column) const
{
  const int32_t caret = std::clamp(Caret, 0, Length(Value));
  const std::string_view before = std::string_view(Value).substr(0, static_cast<size_t>(caret));
  line = CountLineFeeds(before);
  const size_t lf = before.rfind('\n');
  column = caret - (lf == std::string_view::npos ? 0 : static_cast<int32_t>(lf) + 1);
}

// ---- selection and words ----

void TQuillonElTextBase::GetSelectionRange(int32_t& start, int32_t& end) const
{
  // A selection made backwards has SelEnd before SelAnchor; min and max put the two in order. The
  // clamps keep substr and erase inside the text.
  const int32_t n = Length(Value);
  start = std::clamp(std::min(SelAnchor, SelEnd), 0, n);
  end = std::clamp(std::max(SelAnchor, SelEnd), 0, n);
}

std::string TQuillonElTextBase::GetSelectedText() const
{
  if (!HasSelection())
    return {};
  int32_t s0 = 0, s1 = 0;
  GetSelectionRange(s0, s1);
  return Value.substr(static_cast<size_t>(s0), static_cast<size_t>(s1 - s0));
}

void TQuillonElTextBase::SelectAll()
{
  SelAnchor = 0;
  SelEnd = Length(Value);
}

bool TQuillonElTextBase::GetWordRange(int32_t p, int32_t& start, int32_t& end) const
{
  if (Value.empty())
    return false;
  // A password counts as one word, so a double click does not show where its spaces are.
  if (Password) {
    start = 0;
    end = Length(Value);
    return true;
  }
  p = std::clamp(p, 0, Length(Value));
  start = end = p;
  // On a separator, the word that ends right before p is taken: in "ab cd", p = 2 gives 0 to 2.
  // With separators on both sides there is no word and the result is false.
  if (IsWordSeparator(Value, p)) {
    if (p < 1)
      return false;
    start = Utf8PrevCharStart(Value, p);
    if (IsWordSeparator(Value, start))
      return false;
    end = start;
  }
  // Both ends now sit on a character of the word and grow outwards until they meet a separator or
  // the edge of the text. In "ab cd", p = 4 gives 3 to 5.
  while (start > 0 && !IsWordSeparator(Value, Utf8PrevCharStart(Value, start)))
    start = Utf8PrevCharStart(Value, start);
  while (end < Length(Value) && !IsWordSeparator(Value, end))
    end = Utf8NextCharStart(Value, end);
  return start != end;
}

void TQuillonElTextBase::SelectWordAtCaret()
{
  int32_t start = 0, end = 0;
  if (!GetWordRange(Caret, start, end))
    return;
  SelAnchor = start;
  SelEnd = end;
  Caret = end;
  ScrollPending = true;
}

// ---- editing ----

void TQuillonElTextBase::TextChanged()
{
  ScrollPending = true;
  // The double-clicked word's bounds no longer describe the text: a drag goes on by characters.
  WordDrag = false;
}

// There is one level of undo, and each call replaces the state saved before. Call it right before
// an edit, once it is certain that the edit will take place.
void TQuillonElTextBase::SaveUndo()
{
  UndoValue = Value;
  UndoCaret = Caret;
  HasUndo = true;
}

bool TQuillonElTextBase::Undo()
{
  if (!HasUndo)
    return false;
  Value = UndoValue;
  Caret = UndoCaret;
  // The text that is replaced here is not kept, so there is no redo.
  HasUndo = false;
  ClearSelection();
  TextChanged();
  return true;
}

// Neither saves for undo nor tests ReadOnly; callers do both beforehand.
void TQuillonElTextBase::DeleteSelection()
{
  if (!HasSelection())
    return;
  int32_t s0 = 0, s1 = 0;
  GetSelectionRange(s0, s1);
  Value.erase(static_cast<size_t>(s0), static_cast<size_t>(s1 - s0));
  Caret = s0;
  ClearSelection();
  TextChanged();
}

void TQuillonElTextBase::InsertText(std::string_view text)
{
  if (ReadOnly || IsDisabled())
    return;
  std::string t = NormalizeNewlines(text, MultiLine, " ");
  const bool selection = HasSelection();
  // With a selection the call goes on even if t is empty or the field is full, since removing the
  // selection is a change in itself and may make room.
  if (!selection && (t.empty() || (MaxLength >= 0 && Utf8CharCount(Value) >= MaxLength)))
    return;
  SaveUndo();
  if (selection)
    DeleteSelection();
  if (MaxLength >= 0) {
    // Room is counted in characters, and after the selection has gone. With MaxLength 5 and "abc"
    // left, inserting "xyz" adds "xy".
    const int32_t room = MaxLength - Utf8CharCount(Value);
    // Reached when the text left over still fills MaxLength, as an initial value longer than the
    // limit can do. The selection stays deleted and nothing is inserted.
    if (room < 1) {
      ScrollPending = true;
      return;
    }
    // Moves on by whole characters, so that the resize does not cut through a multi-byte one.
    int32_t cut = 0;
    for (int32_t i = 0; i < room && cut < Length(t); ++i)
      cut = Utf8NextCharStart(t, cut);
    t.resize(static_cast<size_t>(cut));
  }
  // std::string::insert throws for a position past the end.
  Caret = std::clamp(Caret, 0, Length(Value));
  Value.insert(static_cast<size_t>(Caret), t);
  Caret += Length(t);
  ClearSelection();
  TextChanged();
}

void TQuillonElTextBase::DeleteChar(bool forward)
{
  if (ReadOnly || IsDisabled())
    return;
  const bool selection = HasSelection();
  Caret = std::clamp(Caret, 0, Length(Value));
  // At the edge of the text there is nothing to delete. Returning before SaveUndo keeps the stored
  // undo state from being replaced by an identical text.
  if (!selection && ((forward && Caret >= Length(Value)) || (!forward && Caret < 1)))
    return;
  SaveUndo();
  if (selection) {
    DeleteSelection();
  } else if (forward) {
    const int32_t next = Utf8NextCharStart(Value, Caret);
    Value.erase(static_cast<size_t>(Caret), static_cast<size_t>(next - Caret));
  } else {
    const int32_t prev = Utf8PrevCharStart(Value, Caret);
    Value.erase(static_cast<size_t>(prev), static_cast<size_t>(Caret - prev));
    Caret = prev;
  }
  ClearSelection();
  TextChanged();
}

void TQuillonElTextBase::NormalizeValue()
{
  // Line breaks are removed from one-line text here, whereas InsertText turns them into spaces.
  Value = NormalizeNewlines(Value, MultiLine, "");
  // A caret inside a multi-byte character moves to that character's end: offset 1 in a three-byte
  // character goes back to 0 and then on to 3. A caret already between two characters comes back
  // to the same place.
  if (Caret >= Length(Value))
    Caret = Length(Value);
  else if (Caret > 0)
    Caret = Utf8NextCharStart(Value, Utf8PrevCharStart(Value, Caret));
  ClearSelection();
  HasUndo = false;
  ScrollPending = true;
}

// The first extending move fixes the anchor at the old caret, so that must happen before Caret is
// overwritten; later ones shift SelEnd alone. Two extending steps right from 3 in plain ASCII
// select 3 to 5. A move without extend drops the selection.
void TQuillonElTextBase::MoveCaretTo(int32_t position, bool extend)
{
  if (extend) {
    if (SelAnchor < 0)
      SelAnchor = Caret;
    SelEnd = position;
  } else {
    ClearSelection();
  }
  Caret = position;
  ScrollPending = true;
}

void TQuillonElTextBase::MoveCaretByChar(int direction, bool extend)
{
  MoveCaretTo(direction < 0 ? Utf8PrevCharStart(Value, Caret) : Utf8NextCharStart(Value, Caret), extend);
}

void TQuillonElTextBase::MoveCaretByWord(int direction, bool extend)
{
  int32_t p = std::clamp(Caret, 0, Length(Value));
  if (Password) {
    p = direction < 0 ? 0 : Length(Value);
  } else if (direction < 0) {
    // Going left passes separators and then a word, going right passes the rest of a word and then
    // separators, so both stop at the start of a word or at the edge of the text. In "ab, cd"
    // going right from 0 and going left from 6 both reach 4.
    while (p > 0 && IsWordSeparator(Value, Utf8PrevCharStart(Value, p)))
      p = Utf8PrevCharStart(Value, p);
    while (p > 0 && !IsWordSeparator(Value, Utf8PrevCharStart(Value, p)))
      p = Utf8PrevCharStart(Value, p);
  } else {
    while (p < Length(Value) && !IsWordSeparator(Value, p))
      p = Utf8NextCharStart(Value, p);
    while (p < Length(Value) && IsWordSeparator(Value, p))
      p = Utf8NextCharStart(Value, p);
  }
  MoveCaretTo(p, extend);
}

void TQuillonElTextBase::MoveCaretHome(bool extend)
{
  int32_t target = 0;
  if (MultiLine) {
    int32_t line = 0, column = 0;
    GetCaretLineCol(line, column);
    target = GetLineStart(line);
  }
  MoveCaretTo(target, extend);
}

void TQuillonElTextBase::MoveCaretEnd(bool extend)
{
  int32_t target = Length(Value);
  if (MultiLine) {
    int32_t line = 0, column = 0;
    GetCaretLineCol(line, column);
    target = GetLineEnd(line);
  }
  MoveCaretTo(target, extend);
}

// ---- attributes ----

void TQuillonElTextBase::ReadCommonState()
{
  NormalizeValue();
}

void TQuillonElTextBase::ParseOwnAttributes()
{
  if (HasAttr("disabled"))
    SetPseudoClass(qsid_disabled, true);
  ReadOnly = HasAttr("readonly");
  int32_t maxLength = -1;
  // -1 means no limit to InsertText. The reset is needed because ReadInteger may have written a
  // number before it failed, as with "5px".
  if (!HasAttr("maxlength") || !ReadInteger(GetAttr("maxlength", ""), maxLength) || maxLength < 0)
    maxLength = -1;
  MaxLength = maxLength;
  Placeholder = GetAttr("placeholder", "");
  if (!MultiLine) {
    std::string type = GetAttr("type", "text");
    for (char& c : type)
      if (c >= 'A' && c <= 'Z')
        c = static_cast<char>(c + 32);
    Password = type == "password";
  } else if (auto* area = dynamic_cast<TQuillonElTextArea*>(this)) {
    // An absent or empty attribute leaves the present count alone, while an unusable one sets 2
    // rows or 20 columns.
    const std::string rows = GetAttr("rows", ""), cols = GetAttr("cols", "");
    if (!rows.empty())
      area->Rows = ParseSizeAttr(rows, 2);
    if (!cols.empty())
      area->Cols = ParseSizeAttr(cols, 20);
  }
  TQuillonHtmlTag::ParseOwnAttributes();
}

void TQuillonElTextInput::ReadInitialState()
{
  ParseOwnAttributes();
  // MaxLength does not shorten this first value; it limits what InsertText adds later.
  Value = GetAttr("value", "");
  ReadCommonState();
}

void TQuillonElTextArea::ReadInitialState()
{
  ParseOwnAttributes();
  Value.clear();
  for (const TQuillonElement* child : Children)
    child->AppendText(Value);
  ReadCommonState();
}

// ---- geometry ----

float TQuillonElTextBase::TextWidth(std::string_view text) const
{
  TQuillonCanvas* canvas = GetControlCanvas(this);
  // Without a canvas each text measures 0, which is why callers test GetControlCanvas before they
  // rely on a width.
  return canvas && !text.empty() ? canvas->TextWidth(text, CanvasFont(*Css)) : 0.0f;
}

bool TQuillonElTextBase::ToLocal(float x, float y, float& lx, float& ly) const
{
  // Without a box the document coordinates are handed back unchanged and the result is false.
  lx = x;
  ly = y;
  const TQuillonRenderBox* box = GetFirstRenderItem();
  if (!box)
    return false;
  float ox = 0, oy = 0;
  BoxOrigin(box, ox, oy);
  lx = x - ox;
  ly = y - oy;
  return true;
}

float TQuillonElTextBase::GetLineHeight() const
{
  return Css->LineHeightPx > 0 ? Css->LineHeightPx : Css->FontMetrics.Height;
}

std::string TQuillonElTextBase::GetDisplayText() const
{
  if (!Password)
    return Value;
  std::string bullets;
  const int32_t n = Utf8CharCount(Value);
  bullets.reserve(static_cast<size_t>(n) * 3);
  // One bullet per character, three bytes each. CharIndexAtPoint, GetCaretOffset and Draw use that
  // 3 to convert between offsets in Value and in the bullets, so another mark of a different
  // length would need changes there too.
  for (int32_t i = 0; i < n; ++i)
    bullets += "\xE2\x80\xA2";
  return bullets;
}

float TQuillonElTextBase::GetAlignOffset(std::string_view text) const
{
  const TQuillonRenderBox* box = GetFirstRenderItem();
  if (!box || !GetControlCanvas(this))
    return 0;
  const float width = TextWidth(text);
  // Text that fills the box or is wider starts at the left whatever the alignment, which leaves
  // its position to ScrollX alone.
  if (box->Pos.Width <= width)
    return 0;
  switch (Css->TextAlign) {
  case TextAlignRight:
  case TextAlignWebkitRight:
    return box->Pos.Width - width;
  case TextAlignCenter:
  case TextAlignWebkitCenter:
    return (box->Pos.Width - width) / 2;
  default:
    return 0;
  }
}

int32_t TQuillonElTextBase::CharIndexAtX(std::string_view text, float x) const
{
  if (text.empty() || x <= 0)
    return 0;
  // A binary search over character starts: the text up to lo ends at or before x, and the text up
  // to hi lies beyond it or is the whole. Once they are neighbours, the nearer edge wins. In
  // "abcd" with characters 10 wide, x = 17 ends with lo 1 and hi 2, and 2 is returned.
  int32_t lo = 0, hi = Length(text);
  float loWidth = 0, hiWidth = TextWidth(text);
  for (;;) {
    int32_t mid = CharStartAt(text, (lo + hi) / 2);
    // Going back to a character's start can land on lo again. Taking the next character instead
    // keeps the search moving, and reaching hi means that nothing is left between the two.
    if (mid <= lo)
      mid = Utf8NextCharStart(text, lo);
    if (mid >= hi)
      break;
    const float w = TextWidth(text.substr(0, static_cast<size_t>(mid)));
    if (x >= w) {
      lo = mid;
      loWidth = w;
    } else {
      hi = mid;
      hiWidth = w;
    }
  }
  return std::fabs(x - loWidth) > std::fabs(x - hiWidth) ? hi : lo;
}

int32_t TQuillonElTextBase::CharIndexAtPoint(float lx, float ly) const
{
  if (!GetControlCanvas(this))
    return 0;
  std::string text;
  int32_t base = 0;
  if (MultiLine) {
    const float lineHeight = GetLineHeight();
    const double row = lineHeight > 0 ? std::trunc((double(ScrollY) + ly) / lineHeight) : 0.0;
    const int32_t line = static_cast<int32_t>(std::clamp(std::isfinite(row) ? row : 0.0, 0.0,
                                                         double(GetLineCount() - 1)));
    text = GetLine(line);
    base = GetLineStart(line);
  } else {
    text = GetDisplayText();
  }
  // Undoes the shift by ScrollX and alignment that Draw applies, which leaves an x measured from
  // the start of the line's text.
  const int32_t i = CharIndexAtX(text, ScrollX + lx - GetAlignOffset(text));
  if (!MultiLine && Password) {
    // i counts bytes of bullets, so i / 3 is a number of characters, which is then walked in
    // Value. With two-byte characters in Value, i = 6 means two of them and gives offset 4.
    int32_t p = 0;
    for (int32_t k = 0; k < i / 3; ++k)
      p = Utf8NextCharStart(Value, p);
    return p;
  }
  return base + i;
}

bool TQuillonElTextBase::GetCaretOffset(float& cx, float& cy) const
{
  // The result is relative to the content box with the scroll offsets already taken off. The
  // alignment shift is not part of it; Draw adds that itself.
  cx = cy = 0;
  if (!GetControlCanvas(this))
    return false;
  const int32_t caret = std::clamp(Caret, 0, Length(Value));
  if (MultiLine) {
    int32_t line = 0, column = 0;
    GetCaretLineCol(line, column);
    const int32_t start = GetLineStart(line);
    cx = TextWidth(std::string_view(Value).substr(static_cast<size_t>(start), static_cast<size_t>(column))) - ScrollX;
    cy = static_cast<float>(line) * GetLineHeight() - ScrollY;
  } else if (Password) {
    const int32_t n = Utf8CharCount(std::string_view(Value).substr(0, static_cast<size_t>(caret)));
    cx = TextWidth(GetDisplayText().substr(0, static_cast<size_t>(n) * 3)) - ScrollX;
  } else {
    cx = TextWidth(std::string_view(Value).substr(0, static_cast<size_t>(caret))) - ScrollX;
  }
  return true;
}

void TQuillonElTextBase::EnsureCaretVisible(float width, float height)
{
  float cx = 0, cy = 0;
  if (!GetCaretOffset(cx, cy))
    return;
  // Keeps the caret 4 units away from the sides. In a box 200 wide, a caret at 205 adds 9 to
  // ScrollX and ends up at 196.
  if (cx > width - 4)
    ScrollX += cx - width + 4;
  if (cx < 4)
    ScrollX += cx - 4;
  // A caret at the start of the text asks for the same margin on the left and would push ScrollX
  // below zero.
  if (ScrollX < 0)
    ScrollX = 0;
  if (MultiLine) {
    const float lineHeight = GetLineHeight();
    if (cy < 0)
      ScrollY += cy;
    if (cy + lineHeight > height)
      ScrollY += cy + lineHeight - height;
    // When the text has become shorter, this removes empty space below the last line. most is
    // negative if the text is lower than the box, so the test against zero must come last.
    const float most = static_cast<float>(GetLineCount()) * lineHeight - height;
    if (ScrollY > most)
      ScrollY = most;
    if (ScrollY < 0)
      ScrollY = 0;
  }
}

bool TQuillonElTextBase::GetScrollBarGeometry(float width, float height, TQuillonScrollBarGeometry& g) const
{
  if (!MultiLine)
    return false;
  const float content = static_cast<float>(GetLineCount()) * GetLineHeight();
  g.MaxScroll = content - height;
  // Lines that all fit need no bar. Going on only with a positive MaxScroll also makes the
  // division below valid.
  if (!(g.MaxScroll > 0))
    return false;
  g.BarWidth = 10;
  g.BarX = width - 10;
  // The thumb's share of the bar equals the box's share of the content, within 24 and the full
  // height. A box 100 high over content of 400 has a thumb of 25 and a MaxScroll of 300, so
  // ScrollY 150 puts its top at 75 * 150 / 300 = 37.5.
  g.ThumbHeight = std::min(std::max(height * height / content, 24.0f), height);
  g.ThumbTop = height - g.ThumbHeight > 0 ? (height - g.ThumbHeight) * ScrollY / g.MaxScroll : 0;
  return true;
}

void TQuillonElTextBase::ScrollToThumb(float top, float width, float height)
{
  TQuillonScrollBarGeometry g;
  if (!GetScrollBarGeometry(width, height, g))
    return;
  // The reverse of the ThumbTop formula: in the same example a top of 37.5 gives back 150. The
  // clamp below handles a pointer dragged beyond the bar's ends.
  ScrollY = height - g.ThumbHeight <= 0 ? 0 : g.MaxScroll * top / (height - g.ThumbHeight);
  ScrollY = std::clamp(ScrollY, 0.0f, g.MaxScroll);
}

bool TQuillonElTextBase::GetCaretPosition(float& x, float& y, float& height) const
{
  x = y = height = 0;
  float cx = 0, cy = 0;
  const TQuillonRenderBox* box = GetFirstRenderItem();
  if (!box || !GetCaretOffset(cx, cy))
    return false;
  float ox = 0, oy = 0;
  BoxOrigin(box, ox, oy);
  x = cx + ox;
  y = cy + oy;
  height = Css->FontMetrics.Height;
  return true;
}

// ---- events ----

void TQuillonElTextBase::OnFocus()
{
  // A selection already begun keeps its caret; otherwise typing goes on at the end of the text.
  if (SelAnchor < 0)
    Caret = Length(Value);
}

bool TQuillonElTextBase::OnKeyDown(int32_t key, uint32_t shift)
{
  if (IsDisabled())
    return false;
  const bool extend = (shift & qsShift) != 0;
  const bool ctrl = (shift & qsCtrl) != 0;
  // Ctrl together with Alt is no shortcut here, since AltGr, which types characters on many
  // layouts, can be reported that way.
  const bool ctrlAlone = ctrl && (shift & qsAlt) == 0;
  switch (key) {
  case qkBack:
    DeleteChar(false);
    return true;
  case qkEnd:
    MoveCaretEnd(extend);
    return true;
  case qkHome:
    MoveCaretHome(extend);
    return true;
  case qkLeft:
  case qkRight: {
    const int direction = key == qkLeft ? -1 : 1;
    if (ctrl)
      MoveCaretByWord(direction, extend);
    else
      MoveCaretByChar(direction, extend);
    return true;
  }
  case qkDelete:
    DeleteChar(true);
    return true;
  case qkA:
    if (!ctrlAlone)
      return false;
    SelectAll();
    return true;
  case qkC:
    // The text of a password is not put on the clipboard; cutting is refused below for the same
    // reason.
    if (!ctrlAlone || !HasSelection() || Password)
      return false;
    Clipboard().SetText(GetSelectedText());
    return true;
  case qkV:
    if (!ctrlAlone || ReadOnly)
      return false;
    InsertText(Clipboard().GetText());
    return true;
  case qkX:
    if (!ctrlAlone || !HasSelection() || ReadOnly || Password)
      return false;
    Clipboard().SetText(GetSelectedText());
    // DeleteSelection does not save the old state itself.
    SaveUndo();
    DeleteSelection();
    return true;
  case qkZ:
    if (!ctrlAlone)
      return false;
    return Undo();
  default:
    return false;
  }
}

bool TQuillonElTextBase::OnKeyPress(std::string_view text)
{
  if (IsDisabled() || ReadOnly)
    return false;
  // Single control characters, such as those of Backspace or Enter, are not text; OnKeyDown deals
  // with such keys.
  if (text.size() == 1 && (static_cast<unsigned char>(text[0]) < 0x20 || text[0] == 0x7F))
    return false;
  InsertText(text);
  return true;
}

bool TQuillonElTextBase::OnLButtonDown()
{
  const bool result = TQuillonHtmlTag::OnLButtonDown();
  if (IsDisabled())
    return result;
  WordDrag = false;
  ThumbDrag = false;
  // Focus comes before the caret is placed: OnFocus can put Caret at the end, and the pressed
  // position has to win.
  if (Document)
    Document->SetFocus(this);
  float lx = 0, ly = 0;
  ToLocal(Document ? Document->PressX : 0, Document ? Document->PressY : 0, lx, ly);
  TQuillonScrollBarGeometry g;
  const TQuillonRenderBox* box = GetFirstRenderItem();
  // A press on the scroll bar scrolls and leaves caret and selection as they are.
  if (box && GetScrollBarGeometry(box->Pos.Width, box->Pos.Height, g) && lx >= g.BarX) {
    ThumbDrag = true;
    // The distance from the thumb's top to the pointer is kept for the whole drag, so the thumb
    // does not jump. A press above or below the thumb centres it on the pointer instead.
    ThumbGrab = g.ThumbTop <= ly && ly < g.ThumbTop + g.ThumbHeight ? ly - g.ThumbTop : g.ThumbHeight / 2;
    ScrollToThumb(ly - ThumbGrab, box->Pos.Width, box->Pos.Height);
  } else {
    Caret = CharIndexAtPoint(lx, ly);
    ClearSelection();
    // Set after ClearSelection, so that a drag that follows has a fixed end and needs to move only
    // SelEnd and Caret.
    SelAnchor = Caret;
    ScrollPending = true;
  }
  return true;
}

bool TQuillonElTextBase::OnDoubleClick()
{
  if (IsDisabled())
    return false;
  SelectWordAtCaret();
  if (HasSelection()) {
    // The word's bounds are remembered so that a drag from here extends by whole words.
    WordDrag = true;
    WordStart = SelAnchor;
    WordEnd = SelEnd;
  }
  return HasSelection();
}

bool TQuillonElTextBase::OnMouseDrag(float x, float y)
{
  if (IsDisabled())
    return false;
  float lx = 0, ly = 0;
  ToLocal(x, y, lx, ly);
  if (ThumbDrag) {
    if (const TQuillonRenderBox* box = GetFirstRenderItem())
      ScrollToThumb(ly - ThumbGrab, box->Pos.Width, box->Pos.Height);
    return true;
  }
  const int32_t i = CharIndexAtPoint(lx, ly);
  int32_t position = i;
  if (WordDrag) {
    int32_t ws = 0, we = 0;
    if (GetWordRange(i, ws, we)) {
      // The anchor goes to the far side of the double-clicked word, which keeps that word selected
      // in both directions. In "ab cd ef" with "cd" clicked, a drag to 7 selects from 3 to 8, and
      // a drag to 1 selects from 5 back to 0.
      if (i >= WordStart) {
        SelAnchor = WordStart;
        position = we;
      } else {
        SelAnchor = WordEnd;
        position = ws;
      }
    } else {
      // Between words the moving end follows the pointer by characters, while the clicked word
      // still stays selected as a whole.
      SelAnchor = i < WordStart ? WordEnd : WordStart;
    }
  } else if (i == Caret) {
    return false;
  }
  SelEnd = Caret = position;
  ScrollPending = true;
  return true;
}

void TQuillonElTextBase::GetCursor(std::string& cursor, float x, float y) const
{
  const TQuillonRenderBox* box = GetFirstRenderItem();
  float lx = 0, ly = 0;
  TQuillonScrollBarGeometry g;
  if (box && ToLocal(x, y, lx, ly) && GetScrollBarGeometry(box->Pos.Width, box->Pos.Height, g) && lx >= g.BarX &&
      lx < box->Pos.Width && ly >= 0 && ly < box->Pos.Height) {
    cursor = "default";
    return;
  }
  TQuillonHtmlTag::GetCursor(cursor, x, y);
}

std::unique_ptr<TQuillonRenderBox> TQuillonElTextBase::CreateRenderItem(TQuillonRenderBox* parentBox)
{
  return Css->Display == DisplayNone ? nullptr : CreateInputBox(this, parentBox);
}

bool TQuillonElTextArea::OnKeyDown(int32_t key, uint32_t shift)
{
  const bool extend = (shift & qsShift) != 0;
  const bool ctrl = (shift & qsCtrl) != 0;
  switch (key) {
  case qkReturn:
    if (ReadOnly || IsDisabled())
      return false;
    InsertText("\n");
    return true;
  case qkEnd:
    if (IsDisabled())
      return false;
    if (ctrl)
      MoveCaretTo(static_cast<int32_t>(Value.size()), extend);
    else
      MoveCaretEnd(extend);
    return true;
  case qkHome:
    if (IsDisabled())
      return false;
    if (ctrl)
      MoveCaretTo(0, extend);
    else
      MoveCaretHome(extend);
    return true;
  case qkUp:
  case qkDown: {
    if (IsDisabled())
      return false;
    int32_t line = 0, column = 0;
    GetCaretLineCol(line, column);
    const int32_t target = line + (key == qkUp ? -1 : 1);
    // Up on the first line and Down on the last one count as handled but leave the caret in place.
    if (target < 0 || target > GetLineCount() - 1 || !GetControlCanvas(this))
      return true;
    const int32_t start = GetLineStart(line);
    // The caret keeps its distance from the line's start, not its column: the text to its left is
    // measured, and the nearest character edge in the target line is looked up.
    const float x = TextWidth(std::string_view(Value).substr(static_cast<size_t>(start), static_cast<size_t>(column)));
    MoveCaretTo(GetLineStart(target) + CharIndexAtX(GetLine(target), x), extend);
    return true;
  }
  default:
    return TQuillonElTextBase::OnKeyDown(key, shift);
  }
}

bool TQuillonElTextArea::OnMouseWheel(float delta)
{
  const TQuillonRenderBox* box = GetFirstRenderItem();
  TQuillonScrollBarGeometry g;
  if (!box || !GetScrollBarGeometry(box->Pos.Width, box->Pos.Height, g))
    return false;
  // A call moves three lines; only the sign of delta counts. ScrollPending is not set, because
  // EnsureCaretVisible would then pull the view back to the caret.
  const float step = 3 * GetLineHeight();
  ScrollY += delta > 0 ? -step : step;
  ScrollY = std::clamp(ScrollY, 0.0f, g.MaxScroll);
  return true;
}

// ---- size and painting ----

void TQuillonElTextInput::GetContentSize(TQuillonSizeF& size, float /*availableWidth*/)
{
  const std::string sizeText = GetAttr("size", "");
  const int32_t n = sizeText.empty() ? 20 : ParseSizeAttr(sizeText, 20);
  // The width is that of n zeros, measured in the control's font, or estimated from the font
  // metrics when there is no canvas.
  if (GetControlCanvas(this))
    size.Width = TextWidth(std::string(static_cast<size_t>(n), '0'));
  else
    size.Width = static_cast<float>(n) * Css->FontMetrics.ChWidth;
  size.Height = Css->GetLineHeight();
}

void TQuillonElTextArea::GetContentSize(TQuillonSizeF& size, float /*availableWidth*/)
{
  if (GetControlCanvas(this))
    size.Width = TextWidth(std::string(static_cast<size_t>(Cols), '0'));
  else
    size.Width = static_cast<float>(Cols) * Css->FontMetrics.ChWidth;
  size.Height = static_cast<float>(Rows) * GetLineHeight();
}

void TQuillonElTextBase::Draw(void* hdc, float x, float y, const TQuillonPosition* clip, TQuillonRenderBox* box)
{
  TQuillonHtmlTag::Draw(hdc, x, y, clip, box);
  TQuillonCanvas* canvas = GetControlCanvas(this);
  TQuillonPosition r;
  if (!canvas || !GetControlRect(box, x, y, clip, r))
    return;
  const bool focused = HasPseudoClass(qsid_focus);
  const bool disabled = IsDisabled();
  // r is the content box, which holds the text; pb adds the padding, and the frame is painted
  // along its edge.
  TQuillonPosition pb = r;
  pb.Inflate(box->Paddings);
  const bool authorBorder = HasAuthorBorder(*this);
  const bool authorBackground = HasAuthorBackground(*this);
  const bool authored = authorBorder || authorBackground;
  const TQuillonWebColor frame = authorBorder ? Css->Borders.Left.Color
                                 : disabled   ? Rgb(204, 204, 204)
                                              : Rgb(153, 153, 153);
  const TQuillonWebColor background = authorBackground && Css->Background ? Css->Background->Color
                                      : disabled                          ? Rgb(245, 245, 245)
                                                                          : Rgb(255, 255, 255);
  const TQuillonWebColor textColor = disabled ? Rgb(153, 153, 153) : Css->Color;
  const TQuillonWebColor placeholderColor = Rgb(153, 153, 153);
  const TQuillonWebColor selectionColor = Rgb(51, 102, 204);
  const TQuillonWebColor white = Rgb(255, 255, 255);
  const bool noRadius = Css->Borders.Radius.TopLeftX.IsPredefined() ||
                        !(Declared && Declared->HasProperty(qsid_border_top_left_radius_x));
  const TQuillonBorderRadiuses radii = noRadius ? AllRadii(3) : Css->Borders.Radius.CalcPercents(pb.Width, pb.Height);
  const float bw = authorBorder ? std::max(1.0f, Css->Borders.Left.Width.GetValue()) : 1.0f;
  // A field with its own border or background from the author gets no default box unless it is
  // disabled.
  if (!authored || disabled) {
    if (!focused || disabled) {
      // The frame is a filled box with a smaller one on top, so that a rim of width bw stays
      // visible; the focused form below leaves 2.
      canvas->FillBackgroundColor(pb.X, pb.Y, pb.Width, pb.Height, radii, frame);
      canvas->FillBackgroundColor(pb.X + bw, pb.Y + bw, pb.Width - 2 * bw, pb.Height - 2 * bw, radii, background);
    } else {
      canvas->FillBackgroundColor(pb.X, pb.Y, pb.Width, pb.Height, radii, Rgb(0, 112, 201));
      canvas->FillBackgroundColor(pb.X + 2, pb.Y + 2, pb.Width - 4, pb.Height - 4, radii, background);
    }
  }
  // This has to come before anything is placed, since the positions below depend on ScrollX and
  // ScrollY, and the box's size is known here.
  if (ScrollPending) {
    EnsureCaretVisible(r.Width, r.Height);
    ScrollPending = false;
  }
  canvas->Save();
  canvas->PushClipRect(r, AllRadii(0));
  const TQuillonFontHandle font = CanvasFont(*Css);
  const float lineHeight = GetLineHeight();
  const float textTop = (lineHeight - Css->FontMetrics.Height) / 2;
  // A negative s0 means that there is no selection to paint, as is the case without focus.
  int32_t s0 = -1, s1 = -1;
  if (focused && HasSelection())
    GetSelectionRange(s0, s1);
  if (MultiLine) {
    if (Value.empty() && !Placeholder.empty()) {
      canvas->DrawText(Placeholder, font, placeholderColor, r.X + GetAlignOffset(Placeholder), r.Y + textTop, r.Width,
                       lineHeight);
    } else {
      // One walk over the text: lines above the box are passed by their line feeds alone.
      const std::string_view value(Value);
      size_t start = 0;
      for (int32_t n = 0;; ++n) {
        const size_t lf = value.find('\n', start);
        const size_t end = lf == std::string_view::npos ? value.size() : lf;
        const float top = static_cast<float>(n) * lineHeight + r.Y - ScrollY;
        if (top > r.Y + r.Height)
          break;
        if (top + lineHeight >= r.Y) {
          const std::string_view line = value.substr(start, end - start);
          const float align = GetAlignOffset(line);
          canvas->DrawText(line, font, textColor, r.X - ScrollX + align, top + textTop, ScrollX + r.Width + 100,
                           lineHeight);
          // The selection is cut to this line and counted from its start. With 1 to 4 selected in
          // "ab\ncd", the first line gets 1 to 2 and the second 0 to 1.
          if (s0 >= 0 && s0 < static_cast<int32_t>(end) && s1 > static_cast<int32_t>(start)) {
            const size_t a = static_cast<size_t>(std::max<int32_t>(s0, static_cast<int32_t>(start))) - start;
            const size_t b = static_cast<size_t>(std::min<int32_t>(static_cast<int32_t>(end), s1)) - start;
            const float x1 = TextWidth(line.substr(0, a));
            float x2 = TextWidth(line.substr(0, b));
            // The selection goes on past this line's line feed. Half a character more shows that,
            // and makes a selected empty line visible.
            if (static_cast<int32_t>(end) < s1)
              x2 += Css->FontMetrics.ChWidth / 2;
            const float sx = r.X + x1 - ScrollX + align;
            canvas->FillRect(sx, top, x2 - x1, lineHeight, selectionColor);
            // The selected part is drawn a second time, in white over the fill, which has covered
            // the first drawing.
            canvas->DrawText(line.substr(a, b - a), font, white, sx, top + textTop, x2 - x1 + 100, lineHeight);
          }
        }
        if (lf == std::string_view::npos)
          break;
        start = lf + 1;
      }
    }
  } else {
    const std::string d = GetDisplayText();
    if (d.empty()) {
      if (!Placeholder.empty())
        canvas->DrawText(Placeholder, font, placeholderColor, r.X + GetAlignOffset(Placeholder), r.Y + textTop,
                         r.Width, lineHeight);
    } else {
      const float align = GetAlignOffset(d);
      canvas->DrawText(d, font, textColor, r.X - ScrollX + align, r.Y + textTop, ScrollX + r.Width + 100, lineHeight);
      if (s0 >= 0) {
        if (Password) {
          // Turns byte offsets in Value into byte offsets in the bullets of d.
          s0 = 3 * Utf8CharCount(std::string_view(Value).substr(0, static_cast<size_t>(s0)));
          s1 = 3 * Utf8CharCount(std::string_view(Value).substr(0, static_cast<size_t>(s1)));
        }
        const std::string_view view(d);
        const float x1 = TextWidth(view.substr(0, static_cast<size_t>(s0)));
        const float x2 = TextWidth(view.substr(0, static_cast<size_t>(s1)));
        const float sx = r.X + x1 - ScrollX + align;
        canvas->FillRect(sx, r.Y, x2 - x1, lineHeight, selectionColor);
        canvas->DrawText(view.substr(static_cast<size_t>(s0), static_cast<size_t>(s1 - s0)), font, white, sx,
                         r.Y + textTop, x2 - x1 + 100, lineHeight);
      }
    }
  }
  float cx = 0, cy = 0;
  if (focused && !disabled && GetControlCaretVisible(this) && GetCaretOffset(cx, cy)) {
    // GetCaretOffset leaves out the alignment, so it is worked out here from the caret's own line.
    float align = 0;
    if (MultiLine) {
      int32_t line = 0, column = 0;
      GetCaretLineCol(line, column);
      align = GetAlignOffset(GetLine(line));
    } else {
      align = GetAlignOffset(GetDisplayText());
    }
    const float caretX = r.X + cx + align;
    const float fontHeight = Css->FontMetrics.Height;
    canvas->DrawLine(caretX, r.Y + cy + textTop + 1, caretX, r.Y + cy + textTop + fontHeight - 1, textColor, 1,
                     BorderStyleSolid);
  }
  TQuillonScrollBarGeometry g;
  // Painted after the text so that the thumb lies on top of long lines, with 2 units left free on
  // each side of it.
  if (GetScrollBarGeometry(r.Width, r.Height, g))
    canvas->FillBackgroundColor(r.X + g.BarX + 2, r.Y + g.ThumbTop, g.BarWidth - 4, g.ThumbHeight,
                                AllRadii((g.BarWidth - 4) / 2), Rgb(160, 160, 160));
  canvas->Restore();
}
