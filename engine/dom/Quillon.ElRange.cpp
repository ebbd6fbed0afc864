/*
 * Keeps a slider's number within its limits and on its steps, changes it by pointer and keys, and
 * paints it. ReadInitialState takes the limits, the step and the first value from the attributes,
 * and from then on the members hold the state. A press or drag turns a document x into a fraction
 * of the track, a key adds to the value or replaces it, and both ways end in SnapValue. Draw only
 * reads the result.
 */
#include "Quillon.ElRange.h"

#include <algorithm>
#include <cmath>

#include "Quillon.ControlPaint.h"
#include "Quillon.Document.h"
#include "Quillon.ElInput.h"
#include "Quillon.ElProgress.h"
#include "Quillon.FontDescription.h"
#include "Quillon.KeyCodes.h"

using namespace quillon_controls;

namespace {

bool EqualsAnyNoCase(const std::string& text)
{
  if (text.size() != 3)
    return false;
  std::string lower = text;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c + 32);
  return lower == "any";
}

// A double result into the float fields; what does not fit falls back.
float ToFinite(double value, float fallback)
{
  // The clamp comes before the cast because converting a finite double outside the float range is
  // undefined. Such a value is held at 3.4e38 with its sign; infinities and NaN give the fallback.
  const float f = static_cast<float>(std::clamp(value, -3.4e38, 3.4e38));
  return std::isfinite(value) ? f : fallback;
}

}  // namespace

void TQuillonElRange::ReadInitialState()
{
  Min = ReadNumberAttr(*this, "min", 0);
  // Max is raised to Min if it is lower, and the default value is the midpoint of the two, so both
  // must be read before Value. Without attributes the slider runs from 0 to 100 and starts at 50.
  Max = std::max(ReadNumberAttr(*this, "max", 100), Min);
  StepAny = EqualsAnyNoCase(TrimCharSet(GetAttr("step", ""), " \n\r\t\f"));
  Step = ReadNumberAttr(*this, "step", 1);
  // SnapValue divides by Step, so it must be above zero.
  if (!(Step > 0))
    Step = 1;
  Value = ReadNumberAttr(*this, "value", ToFinite((double(Max) - Min) * 0.5 + Min, Min));
  SnapValue();
}

void TQuillonElRange::ParseOwnAttributes()
{
  if (HasAttr("disabled"))
    SetPseudoClass(qsid_disabled, true);
  TQuillonHtmlTag::ParseOwnAttributes();
}

void TQuillonElRange::SnapValue()
{
  Value = std::clamp(Value, Min, Max);
  if (!StepAny) {
    // Steps are counted from Min, not from zero: with Min 3, Step 5 and Value 10, m is 1.4 and the
    // value becomes 8.
    const double m = (double(Value) - Min) / Step;
    // From a billion steps on, the value is left as clamped.
    if (std::fabs(m) < 1e9) {
      // Half to even.
      double snapped = std::nearbyint(m) * Step + Min;
      // Rounding up can pass Max when the span is no whole number of steps. From 0 to 11 by 4, a
      // value of 11 rounds to 12 and is taken back to 8, the last step that fits.
      if (snapped > Max)
        snapped = std::trunc((double(Max) - Min) / Step) * Step + Min;
      Value = ToFinite(snapped, Min);
    }
  }
  // Float rounding may have put the result just outside the limits.
  Value = std::clamp(Value, Min, Max);
}

float TQuillonElRange::GetKeyStep() const
{
  if (!StepAny)
    return Step;
  // Without steps, an arrow key moves by a hundredth of the span, or by 1 when the span is zero.
  const double step = (double(Max) - Min) / 100;
  return step > 0 ? ToFinite(step, 1) : 1.0f;
}

float TQuillonElRange::ToLocalX(float x) const
{
  const TQuillonRenderBox* box = GetFirstRenderItem();
  if (!box)
    return x;
  TQuillonPosition position;
  box->GetAbsolutePosition(position);
  return x - position.X;
}

void TQuillonElRange::SetValueFromX(float lx)
{
  const TQuillonRenderBox* box = GetFirstRenderItem();
  if (!box)
    return;
  // The thumb's centre travels between points half a height inside each edge, just as Draw places
  // it. In a box of 160 by 16, lx = 44 gives (44 - 8) / 144 = 0.25.
  const double r = box->Pos.Height / 2.0;
  const double track = box->Pos.Width - 2 * r;
  if (!(track > 0))
    return;
  const double f = std::clamp((lx - r) / track, 0.0, 1.0);
  Value = ToFinite((double(Max) - Min) * f + Min, Min);
  SnapValue();
}

bool TQuillonElRange::OnLButtonDown()
{
  if (IsDisabled() || !Document)
    return false;
  Document->SetFocus(this);
  SetValueFromX(ToLocalX(Document->PressX));
  return true;
}

bool TQuillonElRange::OnMouseDrag(float x, float /*y*/)
{
  if (IsDisabled())
    return false;
  SetValueFromX(ToLocalX(x));
  return true;
}

bool TQuillonElRange::OnKeyDown(int32_t key, uint32_t /*shift*/)
{
  if (IsDisabled())
    return false;
  const double span = double(Max) - Min;
  double value = Value;
  switch (key) {
  case qkPrior:
    value += span / 10;
    break;
  case qkNext:
    value -= span / 10;
    break;
  case qkEnd:
    value = Max;
    break;
  case qkHome:
    value = Min;
    break;
  case qkLeft:
  case qkDown:
    value -= GetKeyStep();
    break;
  case qkUp:
  case qkRight:
    value += GetKeyStep();
    break;
  default:
    return false;
  }
  // The sum may lie beyond Min or Max here; SnapValue brings it back.
  Value = ToFinite(value, Value);
  SnapValue();
  return true;
}

void TQuillonElRange::GetContentSize(TQuillonSizeF& size, float /*availableWidth*/)
{
  size.Width = 160;
  size.Height = 16;
}

void TQuillonElRange::Draw(void* hdc, float x, float y, const TQuillonPosition* clip, TQuillonRenderBox* box)
{
  TQuillonHtmlTag::Draw(hdc, x, y, clip, box);
  TQuillonCanvas* canvas = GetControlCanvas(this);
  TQuillonPosition r;
  if (!canvas || !GetControlRect(box, x, y, clip, r))
    return;
  const bool disabled = IsDisabled();
  const TQuillonWebColor track = disabled ? Rgb(220, 220, 220) : Rgb(200, 200, 200);
  const TQuillonWebColor filled = disabled ? Rgb(190, 190, 190) : Rgb(0, 112, 201);
  const TQuillonWebColor face = disabled ? Rgb(235, 235, 235) : Rgb(255, 255, 255);
  const TQuillonWebColor rim = disabled ? Rgb(190, 190, 190) : Rgb(150, 150, 150);
  const float tr = r.Height / 2;
  const float cy = r.Y + r.Height / 2;
  const float th = std::max(2.0f, r.Height * 0.25f);
  const float ty = cy - th / 2;
  const float x0 = r.X + tr;
  const float tw = std::max(0.0f, r.Width - 2 * tr);
  // With equal limits the thumb rests at the left end.
  double f = Min < Max ? (double(Value) - Min) / (double(Max) - Min) : 0.0;
  f = std::clamp(std::isfinite(f) ? f : 0.0, 0.0, 1.0);
  const float tx = static_cast<float>(x0 + tw * f);
  canvas->FillRoundedRect(r.X, ty, r.Width, th, th / 2, track);
  if (tx - r.X > 0)
    canvas->FillRoundedRect(r.X, ty, tx - r.X, th, th / 2, filled);
  canvas->FillEllipse(tx - tr, cy - tr, 2 * tr, 2 * tr, rim);
  // The face is one unit smaller all round, which leaves the rim showing as a ring. A thumb of
  // radius 1 or less is painted as rim alone.
  if (tr > 1)
    canvas->FillEllipse(tx - (tr - 1), cy - (tr - 1), 2 * (tr - 1), 2 * (tr - 1), face);
}

std::unique_ptr<TQuillonRenderBox> TQuillonElRange::CreateRenderItem(TQuillonRenderBox* parentBox)
{
  return Css->Display == DisplayNone ? nullptr : CreateInputBox(this, parentBox);
}
