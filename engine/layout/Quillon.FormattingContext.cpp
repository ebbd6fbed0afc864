/*
 * Keeps the left and right floats of a block formatting context and answers how much room they
 * leave at a given y. AddFloat moves a float from local into context coordinates, and the queries
 * convert by the same running offset, so pushes and pops must balance around a nested box. The
 * lists stay sorted by how far the floats reach inwards, which lets an edge query stop at the
 * first float covering y. Each side caches its last edge, and adding or removing a float there
 * drops that cache.
 */
#include "Quillon.FormattingContext.h"

#include <algorithm>

namespace {

// The top belongs to the float and the bottom does not: one from 10 to 30 narrows a line at 10 but
// not at 30, so a line may start exactly where a float ends.
bool Covers(const TQuillonFloatedBox& fb, float y) { return fb.Position.Y <= y && y < fb.Position.Bottom(); }

float Sub(float a, float b) { return static_cast<float>(static_cast<double>(a) - b); }
float Add(float a, float b) { return static_cast<float>(static_cast<double>(a) + b); }

}  // namespace

void TQuillonFormattingContext::PushOffset(float dx, float dy)
{
  OffsetX = Add(OffsetX, dx);
  OffsetY = Add(OffsetY, dy);
}

void TQuillonFormattingContext::PopOffset(float dx, float dy)
{
  OffsetX = Sub(OffsetX, dx);
  OffsetY = Sub(OffsetY, dy);
}

void TQuillonFormattingContext::AddFloat(TQuillonFloatedBox fb)
{
  fb.Position.X = Add(fb.Position.X, OffsetX);
  fb.Position.Y = Add(fb.Position.Y, OffsetY);
  if (fb.FloatSide == TQuillonElementFloat::efLeft) {
    // Inserting before the first float that reaches less far keeps the largest right edge first:
    // with edges at 120 and 80, one at 100 goes between them. An equal edge goes after those
    // already there.
    auto it = std::find_if(LeftFloats.begin(), LeftFloats.end(),
                           [&](const TQuillonFloatedBox& f) { return f.Position.Right() < fb.Position.Right(); });
    LeftFloats.insert(it, fb);
    LeftCache.Invalidate();
  } else if (fb.FloatSide == TQuillonElementFloat::efRight) {
    auto it = std::find_if(RightFloats.begin(), RightFloats.end(),
                           [&](const TQuillonFloatedBox& f) { return f.Position.X > fb.Position.X; });
    RightFloats.insert(it, fb);
    RightCache.Invalidate();
  }
}

float TQuillonFormattingContext::GetLeftEdge(float y)
{
  const float y1 = Add(y, OffsetY);
  // The key is in context coordinates, so the cached edge stays usable after a push or pop changes
  // the offset.
  if (!LeftCache.Valid || LeftCache.Key != y1) {
    float value = 0;
    for (const auto& fb : LeftFloats)
      if (Covers(fb, y1)) {
        value = fb.Position.Right();
        break;
      }
    LeftCache.Store(y1, value);
  }
  // A float edge at 120 with an offset of 30 gives 90; a float that ends left of this box gives 0.
  return std::max(0.0f, Sub(LeftCache.Value, OffsetX));
}

// The cache keeps the float edge alone, so a later question at the same y with another right
// gets the minimum with its own right.
float TQuillonFormattingContext::GetRightEdge(float y, float right)
{
  const float y1 = Add(y, OffsetY);
  const float r1 = Add(right, OffsetX);
  if (!RightCache.Valid || RightCache.Key != y1) {
    RightCache.Store(y1, 0);
    // Valid2 stays 1 until a float is found, which keeps the stored 0 from being read as a float
    // at the left edge.
    RightCache.Valid2 = 1;
    for (const auto& fb : RightFloats)
      if (Covers(fb, y1)) {
        RightCache.Value = fb.Position.X;
        RightCache.Valid2 = 0;
        break;
      }
  }
  if (RightCache.Valid2)
    return right;
  return std::max(0.0f, Sub(std::min(RightCache.Value, r1), OffsetX));
}

void TQuillonFormattingContext::GetLineLimits(float y, float right, float& left, float& rightEdge)
{
  left = GetLeftEdge(y);
  rightEdge = GetRightEdge(y, right);
}

// Room on a line changes only where a float starts or ends, so only the float edges at or below y
// are tried, from the top down.
float TQuillonFormattingContext::FindFitY(float y, float width, float right)
{
  const float y1 = Add(y, OffsetY);
  std::vector<float> candidates;
  auto collect = [&](const std::vector<TQuillonFloatedBox>& list) {
    for (const auto& fb : list) {
      if (y1 <= fb.Position.Y)
        candidates.push_back(fb.Position.Y);
      if (y1 <= fb.Position.Bottom())
        candidates.push_back(fb.Position.Bottom());
    }
  };
  collect(LeftFloats);
  collect(RightFloats);
  if (candidates.empty())
    return y;
  std::sort(candidates.begin(), candidates.end());
  // If no edge leaves enough room, the box goes to the lowest one.
  float chosen = candidates.back();
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (i > 0 && candidates[i] == candidates[i - 1])
      continue;
    float left = 0, rightEdge = 0;
    GetLineLimits(Sub(candidates[i], OffsetY), right, left, rightEdge);
    if (static_cast<double>(rightEdge) - left >= width) {
      chosen = candidates[i];
      break;
    }
  }
  return Sub(chosen, OffsetY);
}

float TQuillonFormattingContext::ClearY(TQuillonElementClear clear, TQuillonElementFloat floatSide, float y) const
{
  float c = 0;
  switch (clear) {
  case TQuillonElementClear::ecLeft: c = GetLeftFloatsBottom(); break;
  case TQuillonElementClear::ecRight: c = GetRightFloatsBottom(); break;
  case TQuillonElementClear::ecBoth: c = GetClearBottom(0); break;
  case TQuillonElementClear::ecNone:
    if (floatSide == TQuillonElementFloat::efNone)
      return y;
    // A float without clear still may not start above the top of a float that cleared its side.
    c = GetClearBottom(floatSide == TQuillonElementFloat::efLeft ? 1 : 2);
    break;
  }
  // A c of 0 stands for nothing to clear. Clearing only moves down: with c at 50, a y of 10
  // becomes 50 and a y of 60 stays.
  return c != 0 && y < c ? c : y;
}

float TQuillonFormattingContext::GetClearBottom(int mode) const
{
  // Starting from the offset makes the answer 0, not negative, when no float counts.
  float result = OffsetY;
  auto scan = [&](const std::vector<TQuillonFloatedBox>& list) {
    for (const auto& fb : list) {
      if (mode == 0) {
        result = std::max(result, fb.Position.Bottom());
      } else {
        const bool clearsLeft = fb.ClearSide == TQuillonElementClear::ecLeft || fb.ClearSide == TQuillonElementClear::ecBoth;
        const bool clearsRight = fb.ClearSide == TQuillonElementClear::ecRight || fb.ClearSide == TQuillonElementClear::ecBoth;
        if ((mode == 1 && clearsLeft) || (mode == 2 && clearsRight))
          result = std::max(result, fb.Position.Y);
      }
    }
  };
  scan(LeftFloats);
  scan(RightFloats);
  return Sub(result, OffsetY);
}

float TQuillonFormattingContext::GetLeftFloatsBottom() const
{
  float result = 0;
  for (const auto& fb : LeftFloats)
    result = std::max(result, fb.Position.Bottom());
  return Sub(result, OffsetY);
}

float TQuillonFormattingContext::GetRightFloatsBottom() const
{
  float result = 0;
  for (const auto& fb : RightFloats)
    result = std::max(result, fb.Position.Bottom());
  return Sub(result, OffsetY);
}

void TQuillonFormattingContext::ClearFloatsFrom(int32_t contextIndex)
{
  auto trim = [&](std::vector<TQuillonFloatedBox>& list, TQuillonEdgeCache& cache) {
    for (size_t i = list.size(); i-- > 0;)
      if (contextIndex < 0 || list[i].ContextIndex >= contextIndex) {
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        cache.Invalidate();
      }
  };
  trim(LeftFloats, LeftCache);
  trim(RightFloats, RightCache);
}

void TQuillonFormattingContext::RemoveFloatsWhere(const std::function<bool(const TQuillonFloatedBox&)>& test)
{
  auto trim = [&](std::vector<TQuillonFloatedBox>& list, TQuillonEdgeCache& cache) {
    // remove_if leaves the remaining floats in order, which the edge queries depend on.
    const auto end = std::remove_if(list.begin(), list.end(), test);
    if (end != list.end()) {
      list.erase(end, list.end());
      cache.Invalidate();
    }
  };
  trim(LeftFloats, LeftCache);
  trim(RightFloats, RightCache);
}

float TQuillonFormattingContext::GetLeftFloatsWidth(float y, int32_t contextIndex) const
{
  const float y1 = Add(y, OffsetY);
  double sum = 0;
  for (const auto& fb : LeftFloats)
    if (Covers(fb, y1) && fb.ContextIndex == contextIndex)
      sum += fb.MinWidth;
  return static_cast<float>(sum);
}

float TQuillonFormattingContext::GetRightFloatsWidth(float y, float right, int32_t contextIndex) const
{
  const float y1 = Add(y, OffsetY);
  // With right at 300 and covering floats 80 and 50 wide, 170 is left; the result stops at 0.
  double sum = right;
  for (const auto& fb : RightFloats)
    if (Covers(fb, y1) && fb.ContextIndex == contextIndex)
      sum -= fb.MinWidth;
  return static_cast<float>(std::max(0.0, sum));
}
