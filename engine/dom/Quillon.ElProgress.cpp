/*
 * Paints a progress bar and a meter as a rounded grey track with a coloured bar on top. Both Draw
 * methods let the base tag paint first, ask GetControlRect for the rectangle, read their numbers
 * afresh with ReadNumberAttr and turn them into a fraction for DrawBar. A progress element without
 * a readable value gets slanted stripes instead of a bar. A meter forces its numbers into order
 * before it uses them and picks the bar's colour by where the value lies.
 */
#include "Quillon.ElProgress.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "Quillon.ControlPaint.h"
#include "Quillon.ElInput.h"
#include "Quillon.FontDescription.h"

using namespace quillon_controls;

namespace {

constexpr TQuillonWebColor Blue = Rgb(0, 112, 201);

void DrawTrack(TQuillonCanvas& canvas, const TQuillonPosition& r, float radius)
{
  canvas.FillRoundedRect(r.X, r.Y, r.Width, r.Height, radius, Rgb(230, 230, 230));
}

void DrawBar(TQuillonCanvas& canvas, const TQuillonPosition& r, double f, float radius, const TQuillonWebColor& color)
{
  // Written as a negation so that NaN leaves the bar out too, as zero and negative fractions do.
  if (!(f > 0))
    return;
  f = std::min(f, 1.0);
  float w = static_cast<float>(f * r.Width);
  // The bar is at least as wide as its two rounded ends and at most as wide as the track. On a
  // track of 160 by 16 with radius 8, f = 0.05 gives 8, which is raised to 16.
  w = std::min(std::max(w, 2 * radius), r.Width);
  canvas.FillRoundedRect(r.X, r.Y, w, r.Height, radius, color);
}

void DrawIndeterminateStripes(TQuillonCanvas& canvas, const TQuillonPosition& r, const TQuillonWebColor& color)
{
  canvas.Save();
  const float radius = std::min(r.Height / 2, r.Width / 2);
  // The usual control point distance for drawing a quarter circle as one cubic curve.
  const float k = radius * 0.5522847498f;
  const float left = r.X, top = r.Y, right = r.X + r.Width, bottom = r.Y + r.Height;
  canvas.BeginPath();
  canvas.MoveTo(left + radius, top);
  canvas.LineTo(right - radius, top);
  canvas.CubicTo(right - radius + k, top, right, top + radius - k, right, top + radius);
  canvas.LineTo(right, bottom - radius);
  canvas.CubicTo(right, bottom - radius + k, right - radius + k, bottom, right - radius, bottom);
  canvas.LineTo(left + radius, bottom);
  canvas.CubicTo(left + radius - k, bottom, left, bottom - radius + k, left, bottom - radius);
  canvas.LineTo(left, top + radius);
  canvas.CubicTo(left, top + radius - k, left + radius - k, top, left + radius, top);
  canvas.ClosePath();
  canvas.PushPathClip(0);
  const float s = r.Height * 0.6f;
  // A stripe leans right by the track's height, so the loop starts one height before the left edge
  // to cover that corner too. Stripes and gaps are both s wide: at height 16, s is 9.6 and a
  // stripe begins every 19.2.
  for (float xs = r.X - r.Height; xs < r.X + r.Width + r.Height; xs += 2 * s) {
    canvas.BeginPath();
    canvas.MoveTo(xs, r.Y + r.Height);
    canvas.LineTo(xs + r.Height, r.Y);
    canvas.LineTo(xs + r.Height + s, r.Y);
    canvas.LineTo(xs + s, r.Y + r.Height);
    canvas.ClosePath();
    canvas.FillPath(color, 0);
  }
  canvas.Restore();
}

}  // namespace

float ReadNumberAttr(const TQuillonElement& element, std::string_view name, float def, bool* read)
{
  if (read)
    *read = false;
  const std::string text = TrimCharSet(element.GetAttr(name, ""), " \n\r\t\f");
  const std::string number = LeadingNumber(text);
  if (number.empty())
    return def;
  double value = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  // The number has to parse to its end: from_chars reads 1.2.3 only up to the second dot, which
  // gives the default.
  if (ec != std::errc() || end != number.data() + number.size())
    return def;
  // A number beyond the float range reads as no number.
  if (!(value <= double(std::numeric_limits<float>::max())))
    return def;
  const float result = static_cast<float>(value);
  // Set after all checks have passed, so a caller can tell a written 0 from a default of 0.
  if (read)
    *read = true;
  return result;
}

int GetMeterColorClass(float value, float low, float high, float optimum)
{
  // Small values are best here: with low 30, high 70 and optimum 10, a value of 20 gives 0, 50
  // gives 1 and 80 gives 2.
  if (optimum < low)
    return value <= low ? 0 : value <= high ? 1 : 2;
  // The mirror case: with optimum 90 and the same limits, 80 gives 0, 50 gives 1 and 20 gives 2.
  if (optimum > high)
    return value >= high ? 0 : value >= low ? 1 : 2;
  // With the optimum between the limits, a value outside them on either side gives 1, and 2 does
  // not occur.
  return low <= value && value <= high ? 0 : 1;
}

void TQuillonElProgress::GetContentSize(TQuillonSizeF& size, float /*availableWidth*/)
{
  size.Width = 160;
  size.Height = 16;
}

void TQuillonElProgress::Draw(void* hdc, float x, float y, const TQuillonPosition* clip, TQuillonRenderBox* box)
{
  TQuillonHtmlTag::Draw(hdc, x, y, clip, box);
  TQuillonCanvas* canvas = GetControlCanvas(this);
  TQuillonPosition r;
  if (!canvas || !GetControlRect(box, x, y, clip, r))
    return;
  const float radius = r.Height / 2;
  DrawTrack(*canvas, r, radius);
  float max = ReadNumberAttr(*this, "max", 1);
  // max divides the value below, so zero or less counts as 1.
  if (max <= 0)
    max = 1;
  bool read = false;
  const float value = ReadNumberAttr(*this, "value", 0, &read);
  if (read)
    DrawBar(*canvas, r, double(value) / max, radius, Blue);
  else
    DrawIndeterminateStripes(*canvas, r, Blue);
}

std::unique_ptr<TQuillonRenderBox> TQuillonElProgress::CreateRenderItem(TQuillonRenderBox* parentBox)
{
  return Css->Display == DisplayNone ? nullptr : CreateInputBox(this, parentBox);
}

void TQuillonElMeter::GetContentSize(TQuillonSizeF& size, float /*availableWidth*/)
{
  size.Width = 160;
  size.Height = 16;
}

void TQuillonElMeter::Draw(void* hdc, float x, float y, const TQuillonPosition* clip, TQuillonRenderBox* box)
{
  TQuillonHtmlTag::Draw(hdc, x, y, clip, box);
  TQuillonCanvas* canvas = GetControlCanvas(this);
  TQuillonPosition r;
  if (!canvas || !GetControlRect(box, x, y, clip, r))
    return;
  const float min = ReadNumberAttr(*this, "min", 0);
  // Each number is bounded by those read before it, so the order of these lines matters.
  // Afterwards min <= value <= max and min <= low <= high <= max hold, and std::clamp needs the
  // first of these limits not to exceed the second. With min 10 and max 5, max becomes 10.
  const float max = std::max(ReadNumberAttr(*this, "max", 1), min);
  const float value = std::clamp(ReadNumberAttr(*this, "value", 0), min, max);
  const float low = std::max(std::min(ReadNumberAttr(*this, "low", min), max), min);
  const float high = std::max(std::min(ReadNumberAttr(*this, "high", max), max), low);
  // The default is the midpoint, added up in double so that two large floats do not overflow.
  const float optimum =
      std::max(std::min(ReadNumberAttr(*this, "optimum", static_cast<float>((double(min) + max) / 2)), max), min);
  const float radius = r.Height / 2;
  DrawTrack(*canvas, r, radius);
  // When max equals min there is no span to divide by, and the bar stays empty.
  const double f = max > min ? (double(value) - min) / (double(max) - min) : 0.0;
  static constexpr TQuillonWebColor colors[] = {Rgb(84, 179, 40), Rgb(250, 196, 55), Rgb(217, 83, 79)};
  DrawBar(*canvas, r, f, radius, colors[GetMeterColorClass(value, low, high, optimum)]);
}

std::unique_ptr<TQuillonRenderBox> TQuillonElMeter::CreateRenderItem(TQuillonRenderBox* parentBox)
{
  return Css->Display == DisplayNone ? nullptr : CreateInputBox(this, parentBox);
}
