// Text inputs and text areas: the editing engine shared by both (text, caret, selection, scroll
// offsets and a one-level undo kept in the element), edited by the key and pointer events the
// document forwards to the focused element, and painted as frame, text, placeholder, selection,
// caret and, in a text area, a scroll-bar thumb.
//
// The text is UTF-8 and every position is a byte offset kept on character boundaries. The value
// is read from the attributes (or a text area's content) once, when the element is made;
// restyles never reset the text, caret, selection or undo.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Quillon.HtmlTag.h"

// Character steps over UTF-8 text; a stray continuation byte counts as a two-byte lead.
int32_t Utf8NextCharStart(std::string_view text, int32_t p);
int32_t Utf8PrevCharStart(std::string_view text, int32_t p);
int32_t Utf8CharCount(std::string_view text);
// CR LF and lone CR become LF; a single-line text then gets the replacement for every LF.
std::string NormalizeNewlines(std::string_view text, bool multiLine, std::string_view replacement);
// True outside the text, for bytes up to space and for , . ! ? ; : " ' ( ) /.
bool IsWordSeparator(std::string_view text, int32_t p);

struct TQuillonScrollBarGeometry {
  float BarX = 0, BarWidth = 0, ThumbTop = 0, ThumbHeight = 0, MaxScroll = 0;
};

class TQuillonElTextBase : public TQuillonHtmlTag {
public:
  explicit TQuillonElTextBase(TQuillonDocument* document) : TQuillonHtmlTag(document) {}

  std::string Value;
  int32_t Caret = 0;
  int32_t SelAnchor = -1;
  int32_t SelEnd = -1;
  float ScrollX = 0;
  bool Password = false;
  std::string Placeholder;
  bool ReadOnly = false;
  int32_t MaxLength = -1;
  bool MultiLine = false;
  float ScrollY = 0;
  bool ScrollPending = false;
  std::string UndoValue;
  int32_t UndoCaret = 0;
  bool HasUndo = false;
  bool WordDrag = false;
  int32_t WordStart = 0;
  int32_t WordEnd = 0;
  bool ThumbDrag = false;
  float ThumbGrab = 0;

  bool IsReplaced() const override { return true; }
  bool IsFocusable() const override { return !IsDisabled(); }
  void Draw(void* hdc, float x, float y, const TQuillonPosition* clip, TQuillonRenderBox* box) override;
  void OnFocus() override;
  void OnBlur() override { ClearSelection(); }
  bool OnKeyDown(int32_t key, uint32_t shift) override;
  bool OnKeyPress(std::string_view text) override;
  bool OnLButtonDown() override;
  bool OnDoubleClick() override;
  bool OnMouseDrag(float x, float y) override;
  void GetCursor(std::string& cursor, float x, float y) const override;
  std::unique_ptr<TQuillonRenderBox> CreateRenderItem(TQuillonRenderBox* parentBox) override;

  // Selection.
  bool HasSelection() const { return SelAnchor >= 0 && SelEnd >= 0 && SelAnchor != SelEnd; }
  void ClearSelection() { SelAnchor = SelEnd = -1; }
  void GetSelectionRange(int32_t& start, int32_t& end) const;
  std::string GetSelectedText() const;
  void SelectAll();
  void SelectWordAtCaret();
  bool GetWordRange(int32_t p, int32_t& start, int32_t& end) const;

  // Editing.
  void InsertText(std::string_view text);
  void DeleteSelection();
  void DeleteChar(bool forward);
  void SaveUndo();
  bool Undo();
  void NormalizeValue();
  void MoveCaretTo(int32_t position, bool extend);
  void MoveCaretByChar(int direction, bool extend);
  void MoveCaretByWord(int direction, bool extend);
  void MoveCaretHome(bool extend);
  void MoveCaretEnd(bool extend);

  // Lines (LF alone separates them).
  int32_t GetLineCount() const;
  int32_t GetLineStart(int32_t n) const;
  int32_t GetLineEnd(int32_t n) const;
  std::string GetLine(int32_t n) const;
  void GetCaretLineCol(int32_t& line, int32_t& column) const;

  // Geometry; local points are relative to the content box.
  bool ToLocal(float x, float y, float& lx, float& ly) const;
  float GetLineHeight() const;
  std::string GetDisplayText() const;
  float GetAlignOffset(std::string_view text) const;
  int32_t CharIndexAtX(std::string_view text, float x) const;
  int32_t CharIndexAtPoint(float lx, float ly) const;
  bool GetCaretOffset(float& cx, float& cy) const;
  void EnsureCaretVisible(float width, float height);
  bool GetScrollBarGeometry(float width, float height, TQuillonScrollBarGeometry& geometry) const;
  void ScrollToThumb(float top, float width, float height);
  // The caret in document coordinates, for the host's input method.
  bool GetCaretPosition(float& x, float& y, float& height) const override;

protected:
  // The attributes every text control reads when it is made; the value is already set.
  void ReadCommonState();
  void ParseOwnAttributes() override;
  float TextWidth(std::string_view text) const;
  // After every change of the text.
  void TextChanged();
};

class TQuillonElTextInput : public TQuillonElTextBase {
public:
  using TQuillonElTextBase::TQuillonElTextBase;
  void ReadInitialState() override;
  void GetContentSize(TQuillonSizeF& size, float availableWidth) override;
  std::string GetDebugName() const override { return Password ? "input type=\"password\"" : "input type=\"text\""; }
};

class TQuillonElTextArea : public TQuillonElTextBase {
public:
  explicit TQuillonElTextArea(TQuillonDocument* document) : TQuillonElTextBase(document) { MultiLine = true; }
  int32_t Rows = 2;
  int32_t Cols = 20;

  void ReadInitialState() override;
  void GetContentSize(TQuillonSizeF& size, float availableWidth) override;
  bool OnKeyDown(int32_t key, uint32_t shift) override;
  bool OnMouseWheel(float delta) override;
  std::string GetDebugName() const override { return "textarea"; }
};

// A size attribute: the integer when it reads and is above 0 (at most 1000), else the default.
int32_t ParseSizeAttr(std::string_view text, int32_t def);
