/*
 * Sizes, paints and handles clicks for buttons, check boxes, radio buttons and labels. Layout
 * calls for a content size and a render box; painting then takes the box's content rectangle from
 * GetControlRect and draws on the container's canvas over the CSS painting of the tag element. A
 * click changes the Checked field and the :checked pseudo-class together, then goes on to the tag
 * element's click. Labels reach the same Toggle and Select methods directly. The file-wide flag
 * inCheckClick links the two click paths, so that one click does not change a control twice.
 */
#include "Quillon.ElInput.h"

#include <algorithm>

#include "Base.SysUtils.h"
#include "Quillon.ControlPaint.h"
#include "Quillon.Document.h"
#include "Quillon.Style.h"

using namespace quillon_controls;

namespace {

// True exactly while a check box or radio button runs the tag element's click of its own click,
// so that a label around it forwards nothing.
bool inCheckClick = false;

// Clears the flag on every way out of the scope, exceptions included. As a local next to a return
// statement it outlives the evaluation of the returned call.
struct CheckClickScope {
  CheckClickScope() { inCheckClick = true; }
  ~CheckClickScope() { inCheckClick = false; }
  CheckClickScope(const CheckClickScope&) = delete;
  CheckClickScope& operator=(const CheckClickScope&) = delete;
};

std::string TrimControls(const std::string& text)
{
  // Text made up wholly of such characters lets b reach e and gives an empty string; " OK\n" ends
  // with b = 1 and e = 3, which gives "OK".
  size_t b = 0, e = text.size();
  // Without the unsigned cast, bytes from 128 up would be negative where char is signed, and UTF-8
  // letters would be trimmed away.
  while (b < e && static_cast<unsigned char>(text[b]) <= 32)
    ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32)
    --e;
  return text.substr(b, e - b);
}

// Fill and frame of check boxes and radio buttons by state.
void CheckColors(bool checked, bool disabled, TQuillonWebColor& fill, TQuillonWebColor& frame)
{
  if (checked) {
    fill = disabled ? Rgb(140, 140, 140) : Rgb(0, 112, 201);
    frame = disabled ? Rgb(120, 120, 120) : Rgb(0, 97, 169);
  } else {
    fill = disabled ? Rgb(160, 160, 160) : Rgb(192, 192, 192);
    frame = disabled ? Rgb(140, 140, 140) : Rgb(160, 160, 160);
  }
}

// Walks the tree below scope and unchecks radio buttons whose name attribute equals name, disabled
// ones too. The button self is left as it is; its caller sets it.
void UncheckRadiosIn(TQuillonElement* scope, const TQuillonElRadio* self, const std::string& name)
{
  for (TQuillonElement* child : scope->GetChildren()) {
    if (auto* radio = dynamic_cast<TQuillonElRadio*>(child); radio && radio != self &&
                                                              radio->HasAttr("name") &&
                                                              radio->GetAttr("name", "") == name) {
      radio->Checked = false;
      radio->SetPseudoClass(qsid_checked, false);
    }
    // A nested form keeps its own groups, so the walk does not enter it.
    if (child->GetTagId() != qsid_form)
      UncheckRadiosIn(child, self, name);
  }
}

}  // namespace

// ---- shared ----

TQuillonElement* FindFirstCheckControl(const TQuillonElement* element)
{
  // A child is tested before its own descendants, which gives document order. The element passed
  // in is not tested itself.
  for (TQuillonElement* child : element->GetChildren()) {
    if (dynamic_cast<TQuillonElCheckbox*>(child) || dynamic_cast<TQuillonElRadio*>(child))
      return child;
    if (TQuillonElement* found = FindFirstCheckControl(child))
      return found;
  }
  return nullptr;
}

std::unique_ptr<TQuillonRenderBox> CreateInputBox(TQuillonElement* element, TQuillonRenderBox* parentBox)
{
  std::unique_ptr<TQuillonRenderBox> box = CreateRenderBox(TQuillonRenderBoxClass::rbInput, element);
  // A null box is passed on to the caller, who otherwise owns the result. The parent pointer is
  // set here, but the box is not added to the parent's children.
  if (box)
    box->Parent = parentBox;
  return box;
}

bool GetControlRect(TQuillonRenderBox* box, float x, float y, const TQuillonPosition* clip, TQuillonPosition& rect)
{
  if (!box)
    return false;
  // A null clip means no clipping. rect is already written when the clip test fails, so callers
  // must go by the return value.
  rect = TQuillonPosition::Create(box->Pos.X + x, box->Pos.Y + y, box->Pos.Width, box->Pos.Height);
  if (clip && !TQuillonPosition::Intersects(rect, *clip))
    return false;
  return rect.Width > 0 && rect.Height > 0;
}

bool HasAuthorBorder(const TQuillonHtmlTag& element)
{
  // The left side stands for all four; a border on other sides alone does not count.
  const uint8_t style = element.GetCss().Borders.Left.Style;
  if (style != BorderStyleNone && style != BorderStyleHidden)
    return true;
  // A declared style counts even when it is none, so an author can remove the default button look
  // that way.
  return element.Declared && element.Declared->HasProperty(qsid_border_left_style);
}

bool HasAuthorBackground(const TQuillonHtmlTag& element)
{
  const TQuillonCssProperties& css = element.GetCss();
  if (css.Background && css.Background->Color.A > 0)
    return true;
  // A declared background color counts even when it is fully transparent.
  return element.Declared && element.Declared->HasProperty(qsid_background_color);
}

// ---- buttons ----

void TQuillonElButton::ParseOwnAttributes()
{
  if (HasAttr("disabled"))
    SetPseudoClass(qsid_disabled, true);
  TQuillonHtmlTag::ParseOwnAttributes();
}

std::string TQuillonElButton::GetLabel() const
{
  std::string text;
  // The call is virtual: an input button supplies its value or default text here and shares the
  // trimming.
  AppendText(text);
  return TrimControls(text);
}

void TQuillonElButton::GetContentSize(TQuillonSizeF& size, float /*availableWidth*/)
{
  std::string label = GetLabel();
  // An empty label is measured as "Button", so the control keeps a usable width. Draw puts that
  // word in only for a button without author styling.
  if (label.empty())
    label = "Button";
  if (Css->TextTransform != 0)
    TransformControlText(this, label, Css->TextTransform);
  // Without a canvas the width is an estimate from the byte count: "OK" with a ChWidth of 8 gives
  // 16. Multi-byte characters count once per byte.
  if (TQuillonCanvas* canvas = GetControlCanvas(this))
    size.Width = canvas->TextWidth(label, CanvasFont(*Css));
  else
    size.Width = static_cast<float>(label.size()) * Css->FontMetrics.ChWidth;
  size.Height = Css->GetLineHeight();
}

void TQuillonElButton::Draw(void* hdc, float x, float y, const TQuillonPosition* clip, TQuillonRenderBox* box)
{
  TQuillonHtmlTag::Draw(hdc, x, y, clip, box);
  TQuillonCanvas* canvas = GetControlCanvas(this);
  TQuillonPosition r;
  if (!canvas || !GetControlRect(box, x, y, clip, r))
    return;
  TQuillonPosition pb = r;
  // Grows the content rectangle to the padding box, which the face fills. r keeps the content
  // edges for left and right alignment.
  pb.Inflate(box->Paddings);
  const bool disabled = IsDisabled();
  const bool active = HasPseudoClass(qsid_active);
  const bool hover = HasPseudoClass(qsid_hover);
  const bool authorBorder = HasAuthorBorder(*this);
  const bool authorBackground = HasAuthorBackground(*this);
  const bool authored = authorBorder || authorBackground;
  const TQuillonWebColor background = Css->Background ? Css->Background->Color : TQuillonWebColor::Transparent();
  const TQuillonWebColor borderColor = Css->Borders.Left.Color;
  TQuillonWebColor face, frame, text = Css->Color;
  // The order sets the priority: disabled beats author styling, which beats active, which beats
  // hover. Only the disabled state replaces the CSS text color.
  if (disabled) {
    face = authorBackground ? background : Rgb(239, 239, 239);
    frame = authorBorder ? borderColor : Rgb(206, 206, 206);
    text = Rgb(169, 169, 169);
  } else if (authored) {
    face = authorBackground ? background : Rgb(0, 112, 201);
    frame = authorBorder ? borderColor : face;
  } else if (active) {
    face = Rgb(200, 200, 200);
    frame = Rgb(150, 150, 150);
  } else if (hover) {
    face = Rgb(228, 228, 228);
    frame = Rgb(170, 170, 170);
  } else {
    face = Rgb(239, 239, 239);
    frame = Rgb(185, 185, 185);
  }
  // Corners get a radius of 2 unless the author declared a top left radius with a real value;
  // percentages are then taken of the padding box.
  const bool noRadius = Css->Borders.Radius.TopLeftX.IsPredefined() ||
                        !(Declared && Declared->HasProperty(qsid_border_top_left_radius_x));
  const TQuillonBorderRadiuses radii = noRadius ? AllRadii(2) : Css->Borders.Radius.CalcPercents(pb.Width, pb.Height);
  const float bw = authorBorder ? std::max(1.0f, Css->Borders.Left.Width.GetValue()) : 1.0f;
  // An enabled button with author styling keeps what the tag element has painted, and only its
  // text is added. A disabled one is painted over in either case.
  if (!authored || disabled) {
    // The frame is a full fill that the face then covers except for a rim of bw: a box of 80 by 24
    // with bw = 1 gets a face of 78 by 22.
    canvas->FillBackgroundColor(pb.X, pb.Y, pb.Width, pb.Height, radii, frame);
    canvas->FillBackgroundColor(pb.X + bw, pb.Y + bw, pb.Width - 2 * bw, pb.Height - 2 * bw, radii, face);
  }
  std::string label = GetLabel();
  if (label.empty() && !authored)
    label = "Button";
  if (Css->TextTransform != 0)
    TransformControlText(this, label, Css->TextTransform);
  if (label.empty())
    return;
  const TQuillonFontHandle font = CanvasFont(*Css);
  const float tw = canvas->TextWidth(label, font);
  float tx = pb.X + (pb.Width - tw) / 2;
  // Only a declared alignment moves the text; otherwise it stays centered whatever the computed
  // value is. A padding box at 10, 100 wide, with text 40 wide starts the text at 40.
  if (Declared && Declared->HasProperty(qsid_text_align)) {
    switch (Css->TextAlign) {
    case TextAlignLeft:
    case TextAlignJustify:
    case TextAlignWebkitLeft:
      tx = r.X;
      break;
    case TextAlignRight:
    case TextAlignWebkitRight:
      tx = r.X + r.Width - tw;
      break;
    default:
      break;
    }
  }
  tx += Css->TextIndent.CalcPercent(pb.Width);
  const float ty = pb.Y + (pb.Height - Css->FontMetrics.Height) / 2;
  canvas->DrawText(label, font, text, tx, ty, pb.Width, pb.Height);
}

bool TQuillonElButton::OnClick()
{
  // A disabled button reports true without running the tag element's click, so the click goes no
  // further from here.
  if (IsDisabled())
    return true;
  return TQuillonHtmlTag::OnClick();
}

std::unique_ptr<TQuillonRenderBox> TQuillonElButton::CreateRenderItem(TQuillonRenderBox* parentBox)
{
  return Css->Display == DisplayNone ? nullptr : CreateInputBox(this, parentBox);
}

void TQuillonElInputButton::AppendText(std::string& text) const
{
  // Presence decides, so an empty value attribute gives an empty label and not "Submit". A missing
  // type falls through to "Submit".
  if (HasAttr("value")) {
    text += GetAttr("value", "");
    return;
  }
  const std::string type = GetAttr("type", "");
  if (SameText(type, "reset"))
    text += "Reset";
  else if (!SameText(type, "button"))
    text += "Submit";
}

// ---- check boxes and radio buttons ----

namespace {

void DrawCheckBox(TQuillonCanvas& canvas, const TQuillonPosition& r, bool checked, bool disabled)
{
  // Shapes are laid out on a grid of 24 units across the width; the usual 16 wide box makes u two
  // thirds.
  const float u = r.Width / 24;
  const float rr = 3 * u;
  TQuillonWebColor fill, frame;
  CheckColors(checked, disabled, fill, frame);
  const TQuillonBorderRadiuses radii = AllRadii(4 * u);
  // Frame and fill differ by half a unit either way of the same edge. At a width of 24 the frame
  // starts at 2.5 and is 19 wide, the fill starts at 3.5 and is 17 wide, leaving a rim of 1.
  canvas.FillBackgroundColor(r.X + rr - u / 2, r.Y + rr - u / 2, r.Width - 2 * rr + u, r.Height - 2 * rr + u, radii,
                             frame);
  canvas.FillBackgroundColor(r.X + rr + u / 2, r.Y + rr + u / 2, r.Width - 2 * rr - u, r.Height - 2 * rr - u, radii,
                             fill);
  if (checked) {
    const float points[] = {r.X + 7 * u, r.Y + 12 * u, r.X + 10 * u, r.Y + 15 * u, r.X + 17 * u, r.Y + 8 * u};
    canvas.DrawPolyline(points, Rgb(255, 255, 255), 2 * u);
  }
}

void DrawRadio(TQuillonCanvas& canvas, const TQuillonPosition& r, bool checked, bool disabled)
{
  const float u = r.Width / 24;
  TQuillonWebColor fill, frame;
  CheckColors(checked, disabled, fill, frame);
  const float cx = r.X + r.Width * 0.5f, cy = r.Y + r.Height * 0.5f;
  auto circle = [&](float radius, const TQuillonWebColor& color) {
    canvas.FillEllipse(cx - radius, cy - radius, 2 * radius, 2 * radius, color);
  };
  // The discs are painted from largest to smallest, so the frame shows as a ring one unit wide
  // around the fill.
  circle(9.5f * u, frame);
  circle(8.5f * u, fill);
  if (checked)
    circle(4 * u, Rgb(255, 255, 255));
}

}  // namespace

// Presence alone counts: checked="false" also starts as checked.
void TQuillonElCheckbox::ReadInitialState() { Checked = HasAttr("checked"); }

void TQuillonElCheckbox::ParseOwnAttributes()
{
  // The state was read when the element was made; a restyle only mirrors it.
  SetPseudoClass(qsid_checked, Checked);
  if (HasAttr("disabled"))
    SetPseudoClass(qsid_disabled, true);
  TQuillonHtmlTag::ParseOwnAttributes();
}

void TQuillonElCheckbox::GetContentSize(TQuillonSizeF& size, float /*availableWidth*/)
{
  size.Width = 16;
  size.Height = 16;
}

void TQuillonElCheckbox::Draw(void* hdc, float x, float y, const TQuillonPosition* clip, TQuillonRenderBox* box)
{
  TQuillonHtmlTag::Draw(hdc, x, y, clip, box);
  TQuillonCanvas* canvas = GetControlCanvas(this);
  TQuillonPosition r;
  if (canvas && GetControlRect(box, x, y, clip, r))
    DrawCheckBox(*canvas, r, Checked, IsDisabled());
}

void TQuillonElCheckbox::Toggle()
{
  // The test sits here and not in OnClick, so that clicks forwarded by a label are refused as
  // well.
  if (IsDisabled())
    return;
  Checked = !Checked;
  SetPseudoClass(qsid_checked, Checked);
}

bool TQuillonElCheckbox::OnClick()
{
  // The state changes first, so whatever the tag element's click reaches sees the new value. A
  // disabled box keeps its state but still passes the click on.
  Toggle();
  CheckClickScope scope;
  return TQuillonHtmlTag::OnClick();
}

std::unique_ptr<TQuillonRenderBox> TQuillonElCheckbox::CreateRenderItem(TQuillonRenderBox* parentBox)
{
  return Css->Display == DisplayNone ? nullptr : CreateInputBox(this, parentBox);
}

std::string TQuillonElCheckbox::GetDebugName() const
{
  return Checked ? "input type=\"checkbox\" checked" : "input type=\"checkbox\"";
}

void TQuillonElRadio::ReadInitialState() { Checked = HasAttr("checked"); }

void TQuillonElRadio::ParseOwnAttributes()
{
  // Taken from the field and not the attribute, so a button unchecked by its group stays unchecked
  // even though its markup still says checked.
  SetPseudoClass(qsid_checked, Checked);
  if (HasAttr("disabled"))
    SetPseudoClass(qsid_disabled, true);
  TQuillonHtmlTag::ParseOwnAttributes();
}

void TQuillonElRadio::GetContentSize(TQuillonSizeF& size, float /*availableWidth*/)
{
  size.Width = 16;
  size.Height = 16;
}

void TQuillonElRadio::Draw(void* hdc, float x, float y, const TQuillonPosition* clip, TQuillonRenderBox* box)
{
  TQuillonHtmlTag::Draw(hdc, x, y, clip, box);
  TQuillonCanvas* canvas = GetControlCanvas(this);
  TQuillonPosition r;
  if (canvas && GetControlRect(box, x, y, clip, r))
    DrawRadio(*canvas, r, Checked, IsDisabled());
}

void TQuillonElRadio::Select()
{
  // Selecting a checked button again does nothing, so a click cannot uncheck it.
  if (IsDisabled() || Checked)
    return;
  UncheckGroup();
  Checked = true;
  SetPseudoClass(qsid_checked, true);
}

void TQuillonElRadio::UncheckGroup()
{
  const std::string name = GetAttr("name", "");
  // A button without a name belongs to no group, and selecting it leaves the others alone.
  if (name.empty())
    return;
  TQuillonElement* scope = this;
  // Climbs to the nearest form, or to the root when there is none; that element bounds the group.
  while (scope->GetParent() && scope->GetTagId() != qsid_form)
    scope = scope->GetParent();
  UncheckRadiosIn(scope, this, name);
}

bool TQuillonElRadio::OnClick()
{
  Select();
  CheckClickScope scope;
  return TQuillonHtmlTag::OnClick();
}

std::unique_ptr<TQuillonRenderBox> TQuillonElRadio::CreateRenderItem(TQuillonRenderBox* parentBox)
{
  return Css->Display == DisplayNone ? nullptr : CreateInputBox(this, parentBox);
}

std::string TQuillonElRadio::GetDebugName() const
{
  return Checked ? "input type=\"radio\" checked" : "input type=\"radio\"";
}

// ---- labels ----

bool TQuillonElLabel::OnClick()
{
  // Without this test, a click on a check box inside its label would toggle it twice, from off to
  // on and back to off.
  if (!inCheckClick) {
    TQuillonElement* target = nullptr;
    const std::string id = GetAttr("for", "");
    if (!id.empty() && Document)
      target = Document->GetElementById(id);
    // The search below the label runs when the for attribute is empty or finds no element. An id
    // that finds some other kind of element ends the matter: both casts fail and nothing changes.
    if (!target)
      target = FindFirstCheckControl(this);
    // Calls Toggle or Select and not the control's OnClick, so the tag element's click runs once,
    // for the label.
    if (auto* check = dynamic_cast<TQuillonElCheckbox*>(target))
      check->Toggle();
    else if (auto* radio = dynamic_cast<TQuillonElRadio*>(target))
      radio->Select();
  }
  return TQuillonHtmlTag::OnClick();
}
