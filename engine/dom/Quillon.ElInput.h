// Buttons, labels, check boxes and radio buttons. Buttons, check boxes and radio buttons are
// replaced elements that paint themselves into their input box; their state lives in the element
// and in its :checked and :disabled pseudo-classes. A label forwards its clicks to a check box or
// radio button. Every click ends in the tag element's click, which reaches the container.
//
// The controls of this unit, of the text controls and of the bars draw on the canvas of a
// canvas-giving container and measure text with it; a canvas-giving container's font handles are
// its canvas's font handles. Without such a container they draw only their CSS background and
// borders.
#pragma once

#include <string>

#include "Quillon.HtmlTag.h"

class TQuillonCanvas;

class TQuillonElButton : public TQuillonHtmlTag {
public:
  using TQuillonHtmlTag::TQuillonHtmlTag;
  bool IsReplaced() const override { return true; }
  void ParseOwnAttributes() override;
  void GetContentSize(TQuillonSizeF& size, float availableWidth) override;
  void Draw(void* hdc, float x, float y, const TQuillonPosition* clip, TQuillonRenderBox* box) override;
  bool OnClick() override;
  std::unique_ptr<TQuillonRenderBox> CreateRenderItem(TQuillonRenderBox* parentBox) override;
  std::string GetDebugName() const override { return "button"; }
  // The label: the text trimmed of characters up to 32.
  std::string GetLabel() const;
};

class TQuillonElInputButton : public TQuillonElButton {
public:
  using TQuillonElButton::TQuillonElButton;
  // The value attribute when present, else "Reset", nothing or "Submit" by the type.
  void AppendText(std::string& text) const override;
};

class TQuillonElCheckbox : public TQuillonHtmlTag {
public:
  using TQuillonHtmlTag::TQuillonHtmlTag;
  bool Checked = false;

  bool IsReplaced() const override { return true; }
  void ReadInitialState() override;
  void ParseOwnAttributes() override;
  void GetContentSize(TQuillonSizeF& size, float availableWidth) override;
  void Draw(void* hdc, float x, float y, const TQuillonPosition* clip, TQuillonRenderBox* box) override;
  bool OnClick() override;
  std::unique_ptr<TQuillonRenderBox> CreateRenderItem(TQuillonRenderBox* parentBox) override;
  std::string GetDebugName() const override;
  void Toggle();
};

class TQuillonElRadio : public TQuillonHtmlTag {
public:
  using TQuillonHtmlTag::TQuillonHtmlTag;
  bool Checked = false;

  bool IsReplaced() const override { return true; }
  void ReadInitialState() override;
  void ParseOwnAttributes() override;
  void GetContentSize(TQuillonSizeF& size, float availableWidth) override;
  void Draw(void* hdc, float x, float y, const TQuillonPosition* clip, TQuillonRenderBox* box) override;
  bool OnClick() override;
  std::unique_ptr<TQuillonRenderBox> CreateRenderItem(TQuillonRenderBox* parentBox) override;
  std::string GetDebugName() const override;
  void Select();
  // Unchecks the other radio buttons of the same name in the nearest form (or the whole tree).
  void UncheckGroup();
};

class TQuillonElLabel : public TQuillonHtmlTag {
public:
  using TQuillonHtmlTag::TQuillonHtmlTag;
  bool OnClick() override;
};

// The first check box or radio button below the element, depth first; null when none.
TQuillonElement* FindFirstCheckControl(const TQuillonElement* element);
// The canvas of the element's container when it gives one; null otherwise.
TQuillonCanvas* GetControlCanvas(const TQuillonElement* element);
// The container gives a canvas and its caret is in the visible phase.
bool GetControlCaretVisible(const TQuillonElement* element);
// The text through the container's text transform, when the element has a container.
void TransformControlText(const TQuillonElement* element, std::string& text, uint8_t transform);
// A new input box for the element under the parent box.
std::unique_ptr<TQuillonRenderBox> CreateInputBox(TQuillonElement* element, TQuillonRenderBox* parentBox);

// Shared by the form controls: the content rectangle of the box moved by (x, y); false when it
// is empty or outside the clip.
bool GetControlRect(TQuillonRenderBox* box, float x, float y, const TQuillonPosition* clip, TQuillonPosition& rect);
// The author styled the border (computed left border style, or a declared one) or the background.
bool HasAuthorBorder(const TQuillonHtmlTag& element);
bool HasAuthorBackground(const TQuillonHtmlTag& element);
