// Path data, arcs, ellipses and transform lists.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "Quillon.SvgRenderer.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// A comma counts as blank space, so runs of commas and blanks between numbers collapse and never
// produce an empty number.
bool IsSeparator(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ','; }

bool IsCommandLetter(char c)
{
  switch (c) {
  case 'A': case 'a': case 'C': case 'c': case 'H': case 'h': case 'L': case 'l': case 'M': case 'm':
  case 'Q': case 'q': case 'S': case 's': case 'T': case 't': case 'V': case 'v': case 'Z': case 'z':
    return true;
  default:
    return false;
  }
}

// A number of path data or of a transform list: a sign, then digits, points and the exponent
// letter, a sign right after the exponent letter included; a second point ends it. Answers the
// end index; start when there is no number.
size_t ScanLooseNumber(std::string_view s, size_t start, size_t maxLength)
{
  size_t j = start;
  if (j < s.size() && (s[j] == '+' || s[j] == '-'))
    ++j;
  // Remembers where the digits should begin, so that a lone sign is answered as no number at all.
  const size_t runStart = j;
  bool dot = false;
  while (j < s.size() && j - start < maxLength) {
    const char c = s[j];
    if (IsDigit(c)) {
      ++j;
    } else if (c == '.' && !dot) {
      // Only the first point is taken, which splits packed data: "1.5.5" reads as 1.5 and then .5.
      // A sign that does not follow the exponent letter splits too, so "10-5" is 10 and -5.
      dot = true;
      ++j;
    } else if (c == 'e' || c == 'E') {
      ++j;
      if (j < s.size() && j - start < maxLength && (s[j] == '+' || s[j] == '-'))
        ++j;
    } else {
      break;
    }
  }
  return j == runStart ? start : j;
}

// Coordinates are worked out in double and narrowed once, at the end.
float F(double v) { return static_cast<float>(v); }

}  // namespace


// Collects each command letter with the numbers that follow it, without checking their count;
// RunPath and ComputeMarkerInfo take whole groups and ignore a short remainder. Commands without
// numbers are stored too, as closing a path needs them.
TQuillonSvgPathCmdList TQuillonSvgRendererBase::ParsePathData(std::string_view text)
{
  TQuillonSvgPathCmdList commands;
  TQuillonSingleArray scratch;
  scratch.reserve(32);
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    const char c = text[i];
    // Whatever stands before a command letter is passed over, including the rest of a command that
    // broke off: in "L1 2 # 3 4 H5" the 3 and 4 are dropped and reading resumes at H.
    if (!IsCommandLetter(c)) {
      ++i;
      continue;
    }
    TQuillonSvgPathCmd cmd;
    cmd.Command = c;
    // Numbers gather in one scratch buffer; each command then gets its exact share.
    scratch.clear();
    const bool arc = c == 'A' || c == 'a';
    ++i;
    for (;;) {
      while (i < n && IsSeparator(text[i]))
        ++i;
      if (i >= n || IsCommandLetter(text[i]))
        break;
      // Position within the arc's group of seven; 3 and 4 are the two flags. Flags may be written
      // without separators, so each takes exactly one character: "0110" there reads as 0, 1 and
      // then 10, where the number scanner would swallow it whole.
      const size_t slot = scratch.size() % 7;
      if (arc && (slot == 3 || slot == 4) && (text[i] == '0' || text[i] == '1')) {
        scratch.push_back(text[i] == '1' ? 1.0f : 0.0f);
        ++i;
        continue;
      }
      const size_t end = ScanLooseNumber(text, i, 255);
      if (end == i)
        break;  // not a number: the command ends, the character is skipped above
      scratch.push_back(ParseSvgNumber(text.substr(i, end - i)));
      i = end;
    }
    cmd.Numbers.assign(scratch.begin(), scratch.end());
    commands.push_back(std::move(cmd));
  }
  return commands;
}

void TQuillonSvgRendererBase::BuildPath(const TQuillonSvgPathCmdList& commands) { RunPath(commands, nullptr); }

void TQuillonSvgRendererBase::BuildPathMapped(const TQuillonSvgPathCmdList& commands, const TQuillonMatrix& m)
{
  RunPath(commands, &m);
}

// Replays the commands as MoveTo, LineTo, CubicTo and ClosePath calls. All bookkeeping stays in
// the path's own coordinates and the map is applied only to what is sent out; relative commands
// and reflected control points would go wrong if mapped values were fed back.
void TQuillonSvgRendererBase::RunPath(const TQuillonSvgPathCmdList& commands, const TQuillonMatrix* map)
{
  auto mapped = [map](double x, double y, float& ox, float& oy) {
    if (map == nullptr) {
      ox = F(x);
      oy = F(y);
    } else {
      ox = F(map->A * x + map->C * y + map->E);
      oy = F(map->B * x + map->D * y + map->F);
    }
  };
  auto moveTo = [&](double x, double y) {
    float a, b;
    mapped(x, y, a, b);
    MoveTo(a, b);
  };
  auto lineTo = [&](double x, double y) {
    float a, b;
    mapped(x, y, a, b);
    LineTo(a, b);
  };
  auto cubicTo = [&](double x1, double y1, double x2, double y2, double x, double y) {
    float a, b, c, d, e, f;
    mapped(x1, y1, a, b);
    mapped(x2, y2, c, d);
    mapped(x, y, e, f);
    CubicTo(a, b, c, d, e, f);
  };

  float cx = 0, cy = 0;        // current point
  float sx = 0, sy = 0;        // subpath start
  float lcx = 0, lcy = 0;      // last cubic control point
  float lqx = 0, lqy = 0;      // last quadratic control point
  // The command before the current group. S and T look at it to decide whether there is a control
  // point to reflect.
  char previous = 0;
  for (const TQuillonSvgPathCmd& cmd : commands) {
    const TQuillonSingleArray& v = cmd.Numbers;
    const char c = cmd.Command;
    const bool rel = c >= 'a' && c <= 'z';
    switch (c) {
    case 'M': case 'm':
      for (size_t k = 0; k + 2 <= v.size(); k += 2) {
        // The base is read again for every pair, so each relative pair starts where the previous
        // one ended.
        const double bx = rel ? cx : 0, by = rel ? cy : 0;
        cx = F(bx + v[k]);
        cy = F(by + v[k + 1]);
        // Only the first pair opens a subpath and sets the point that Z returns to; further pairs
        // of the same command are lines.
        if (k == 0) {
          sx = cx;
          sy = cy;
          moveTo(cx, cy);
        } else {
          lineTo(cx, cy);
        }
      }
      break;
    case 'L': case 'l':
      for (size_t k = 0; k + 2 <= v.size(); k += 2) {
        const double bx = rel ? cx : 0, by = rel ? cy : 0;
        cx = F(bx + v[k]);
        cy = F(by + v[k + 1]);
        lineTo(cx, cy);
      }
      break;
    case 'H': case 'h':
      for (float x : v) {
        cx = F((rel ? cx : 0) + static_cast<double>(x));
        lineTo(cx, cy);
      }
      break;
    case 'V': case 'v':
      for (float y : v) {
        cy = F((rel ? cy : 0) + static_cast<double>(y));
        lineTo(cx, cy);
      }
      break;
    case 'C': case 'c':
      for (size_t k = 0; k + 6 <= v.size(); k += 6) {
        // Taken before cx and cy change, since all three points of a relative curve are measured
        // from its start.
        const double bx = rel ? cx : 0, by = rel ? cy : 0;
        const float x1 = F(bx + v[k]), y1 = F(by + v[k + 1]);
        lcx = F(bx + v[k + 2]);
        lcy = F(by + v[k + 3]);
        cx = F(bx + v[k + 4]);
        cy = F(by + v[k + 5]);
        cubicTo(x1, y1, lcx, lcy, cx, cy);
      }
      break;
    case 'S': case 's':
      for (size_t k = 0; k + 4 <= v.size(); k += 4) {
        const double bx = rel ? cx : 0, by = rel ? cy : 0;
        float x1 = cx, y1 = cy;
        // After another cubic, the first control point mirrors the last one through the current
        // point: from (10, 0) with the last control at (8, 5) it is (12, -5). After anything else
        // it is the current point itself.
        if (previous == 'C' || previous == 'c' || previous == 'S' || previous == 's') {
          x1 = F(2.0 * cx - lcx);
          y1 = F(2.0 * cy - lcy);
        }
        lcx = F(bx + v[k]);
        lcy = F(by + v[k + 1]);
        cx = F(bx + v[k + 2]);
        cy = F(by + v[k + 3]);
        cubicTo(x1, y1, lcx, lcy, cx, cy);
        // Set inside the loop so that the second group of one S command already reflects the
        // first.
        previous = c;
      }
      break;
    case 'Q': case 'q':
    case 'T': case 't': {
      const bool smooth = c == 'T' || c == 't';
      const size_t group = smooth ? 2 : 4;
      for (size_t k = 0; k + group <= v.size(); k += group) {
        const double bx = rel ? cx : 0, by = rel ? cy : 0;
        // The default control point is the current point, which T keeps when no quadratic came
        // before it.
        float qx = cx, qy = cy, px, py;
        if (smooth) {
          if (previous == 'Q' || previous == 'q' || previous == 'T' || previous == 't') {
            qx = F(2.0 * cx - lqx);
            qy = F(2.0 * cy - lqy);
          }
          px = F(bx + v[k]);
          py = F(by + v[k + 1]);
        } else {
          qx = F(bx + v[k]);
          qy = F(by + v[k + 1]);
          px = F(bx + v[k + 2]);
          py = F(by + v[k + 3]);
        }
        lqx = qx;
        lqy = qy;
        // Raises the quadratic to an equal cubic by moving each end two thirds of the way to the
        // control point. From (0, 0) through (3, 6) to (6, 0) the controls become (2, 4) and (4,
        // 4). cx and cy must still hold the start here.
        const double c1x = cx + 2.0 / 3.0 * (qx - cx), c1y = cy + 2.0 / 3.0 * (qy - cy);
        const double c2x = px + 2.0 / 3.0 * (qx - px), c2y = py + 2.0 / 3.0 * (qy - py);
        cubicTo(c1x, c1y, c2x, c2y, px, py);
        cx = px;
        cy = py;
        if (smooth)
          previous = c;
      }
      break;
    }
    case 'A': case 'a':
      for (size_t k = 0; k + 7 <= v.size(); k += 7) {
        const double bx = rel ? cx : 0, by = rel ? cy : 0;
        const float x = F(bx + v[k + 5]), y = F(by + v[k + 6]);
        ArcTo(map, cx, cy, v[k], v[k + 1], v[k + 2], v[k + 3] != 0, v[k + 4] != 0, x, y);
        cx = x;
        cy = y;
      }
      break;
    case 'Z': case 'z':
      ClosePath();
      // A command after Z continues from the start of the subpath, not from the last point drawn.
      cx = sx;
      cy = sy;
      break;
    default:
      break;
    }
    // Lets a later S or T see that some other command came between, so that a stale control point
    // is not reflected.
    previous = c;
  }
}

void TQuillonSvgRendererBase::AddArc(float x0, float y0, float rx, float ry, float angle, bool largeArc, bool sweep,
                                     float x, float y)
{
  ArcTo(nullptr, x0, y0, rx, ry, angle, largeArc, sweep, x, y);
}

// Finds the ellipse's centre and angles from its two end points, then sends at most four cubics.
// The points x0, y0, x and y are unmapped; since an affine map of a cubic is the cubic of its
// mapped points, mapping the control points is enough.
void TQuillonSvgRendererBase::ArcTo(const TQuillonMatrix* map, double x0, double y0, double rx, double ry,
                                    double angle, bool largeArc, bool sweep, double x, double y)
{
  auto send = [&](bool line, double a, double b, double c, double d, double e, double f) {
    auto m = [map](double px, double py, float& ox, float& oy) {
      if (map == nullptr) {
        ox = F(px);
        oy = F(py);
      } else {
        ox = F(map->A * px + map->C * py + map->E);
        oy = F(map->B * px + map->D * py + map->F);
      }
    };
    float p[6];
    if (line) {
      m(a, b, p[0], p[1]);
      LineTo(p[0], p[1]);
    } else {
      m(a, b, p[0], p[1]);
      m(c, d, p[2], p[3]);
      m(e, f, p[4], p[5]);
      CubicTo(p[0], p[1], p[2], p[3], p[4], p[5]);
    }
  };
  auto valid = [](double v) { return std::isfinite(v) && std::fabs(v) <= 1e9; };
  // NaN, infinite or huge input cannot give a usable centre. The path still reaches its end point
  // by a line if that point is valid, otherwise nothing is sent.
  if (!valid(x0) || !valid(y0) || !valid(x) || !valid(y) || !valid(rx) || !valid(ry) || !valid(angle)) {
    if (valid(x) && valid(y))
      send(true, x, y, 0, 0, 0, 0);
    return;
  }
  // Coinciding ends do not determine an ellipse, so nothing is drawn, not even with the large arc
  // flag set.
  if (std::fabs(x - x0) < 0.001 && std::fabs(y - y0) < 0.001)
    return;
  rx = std::fabs(rx);
  ry = std::fabs(ry);
  if (rx < 0.001 || ry < 0.001) {
    send(true, x, y, 0, 0, 0, 0);
    return;
  }
  const double phi = angle * std::numbers::pi / 180.0;
  const double cosPhi = std::cos(phi), sinPhi = std::sin(phi);
  // Half the chord, turned into the ellipse's own axes; the origin of this frame is the chord's
  // midpoint.
  const double dx2 = (x0 - x) / 2, dy2 = (y0 - y) / 2;
  const double x1p = cosPhi * dx2 + sinPhi * dy2;
  const double y1p = -sinPhi * dx2 + cosPhi * dy2;
  const double lambda = x1p * x1p / (rx * rx) + y1p * y1p / (ry * ry);
  // The radii are too small to span the chord and both grow by the same factor. Radii of 5 for
  // ends 20 apart give lambda 4, a factor of 2 and radii of 10.
  if (lambda > 1) {
    const double s = std::sqrt(lambda);
    rx *= s;
    ry *= s;
  }
  const double d = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
  if (d <= 0) {
    send(true, x, y, 0, 0, 0, 0);
    return;
  }
  // Radii that only just reach can leave a tiny negative value through rounding; the floor at 0
  // puts the centre on the midpoint instead of producing NaN.
  double c = std::sqrt(std::max(0.0, (rx * rx * ry * ry - d) / d));
  // Two ellipses pass through both ends; the flags together choose which centre is meant.
  if (largeArc == sweep)
    c = -c;
  const double cxp = c * rx * y1p / ry;
  const double cyp = -c * ry * x1p / rx;
  const double centerX = cosPhi * cxp - sinPhi * cyp + (x0 + x) / 2;
  const double centerY = sinPhi * cxp + cosPhi * cyp + (y0 + y) / 2;
  const double ux = (x1p - cxp) / rx, uy = (y1p - cyp) / ry;
  const double vx = (-x1p - cxp) / rx, vy = (-y1p - cyp) / ry;
  // The lower bound prevents division by zero, and the clamps below keep rounding from pushing
  // acos outside -1..1.
  const double lu = std::max(0.0001, std::hypot(ux, uy));
  const double lv = std::max(0.0001, std::hypot(vx, vy));
  double theta1 = std::acos(std::clamp(ux / lu, -1.0, 1.0));
  if (uy < 0)
    theta1 = -theta1;
  double delta = std::acos(std::clamp((ux * vx + uy * vy) / (lu * lv), -1.0, 1.0));
  // acos gives only the size of the angle; the sign of the cross product gives its direction.
  if (ux * vy - uy * vx < 0)
    delta = -delta;
  // Brings the turn into line with the sweep flag by going the other way round: -90 degrees with
  // sweep set becomes 270.
  if (sweep && delta < 0)
    delta += 2 * std::numbers::pi;
  else if (!sweep && delta > 0)
    delta -= 2 * std::numbers::pi;
  // One cubic for each quarter turn begun, so 270 degrees takes three.
  const double segments = std::max(1.0, std::ceil(std::fabs(delta) / (std::numbers::pi / 2)));
  // Handle length relative to the derivative, about 0.5523 for a quarter turn. It is negative for
  // a negative delta, which turns the handles the right way, because the derivative points towards
  // growing angles.
  const double k = 4.0 / 3.0 * std::tan(delta / (4 * segments));
  if (!std::isfinite(centerX) || !std::isfinite(centerY) || !std::isfinite(theta1) || !std::isfinite(k) ||
      std::fabs(centerX) > 1e9 || std::fabs(centerY) > 1e9 || segments > 4) {
    send(true, x, y, 0, 0, 0, 0);
    return;
  }
  const int n = static_cast<int>(segments);
  auto point = [&](double t, double& px, double& py) {
    px = centerX + rx * std::cos(t) * cosPhi - ry * std::sin(t) * sinPhi;
    py = centerY + rx * std::cos(t) * sinPhi + ry * std::sin(t) * cosPhi;
  };
  auto derivative = [&](double t, double& px, double& py) {
    px = -rx * std::sin(t) * cosPhi - ry * std::cos(t) * sinPhi;
    py = -rx * std::sin(t) * sinPhi + ry * std::cos(t) * cosPhi;
  };
  double t = theta1;
  const double step = delta / n;
  for (int i = 0; i < n; ++i) {
    double p0x, p0y, d0x, d0y, p1x, p1y, d1x, d1y;
    point(t, p0x, p0y);
    derivative(t, d0x, d0y);
    point(t + step, p1x, p1y);
    derivative(t + step, d1x, d1y);
    // The handles leave the start along its tangent and reach the end against its tangent, so
    // neighbouring pieces join smoothly.
    send(false, p0x + k * d0x, p0y + k * d0y, p1x - k * d1x, p1y - k * d1y, p1x, p1y);
    t += step;
  }
}

// Follows the path without drawing and keeps four points: its start and end, the point it first
// heads for and the point it last came from. Start with First, and Last with End, give the
// directions in which markers can be turned.
TQuillonSvgMarkerInfo TQuillonSvgRendererBase::ComputeMarkerInfo(const TQuillonSvgPathCmdList& commands)
{
  TQuillonSvgMarkerInfo info;
  float cx = 0, cy = 0, sx = 0, sy = 0;
  auto lineStep = [&](float px, float py) {
    info.LastX = cx;
    info.LastY = cy;
    if (!info.HasFirst) {
      info.FirstX = px;
      info.FirstY = py;
      info.HasFirst = true;
    }
    cx = px;
    cy = py;
  };
  auto curveStep = [&](float c1x, float c1y, float c2x, float c2y, float px, float py) {
    // A curve leaves its start towards the first control point and enters its end from the second,
    // so these stand in for the neighbouring points.
    if (!info.HasFirst) {
      info.FirstX = c1x;
      info.FirstY = c1y;
      info.HasFirst = true;
    }
    info.LastX = c2x;
    info.LastY = c2y;
    cx = px;
    cy = py;
  };
  bool first = true;
  for (const TQuillonSvgPathCmd& cmd : commands) {
    const TQuillonSingleArray& v = cmd.Numbers;
    const char c = cmd.Command;
    const bool rel = c >= 'a' && c <= 'z';
    auto abs = [&](double base, float value) { return F((rel ? base : 0) + static_cast<double>(value)); };
    switch (c) {
    case 'M': case 'm':
      for (size_t k = 0; k + 2 <= v.size(); k += 2) {
        const float px = abs(cx, v[k]), py = abs(cy, v[k + 1]);
        if (k == 0) {
          cx = sx = px;
          cy = sy = py;
          // Only the very first command may set the start; later moves just relocate the current
          // point.
          if (first) {
            info.StartX = px;
            info.StartY = py;
          }
        } else {
          lineStep(px, py);
        }
      }
      break;
    case 'L': case 'l': case 'T': case 't':
      for (size_t k = 0; k + 2 <= v.size(); k += 2)
        lineStep(abs(cx, v[k]), abs(cy, v[k + 1]));
      break;
    case 'H': case 'h':
      for (float x : v)
        lineStep(abs(cx, x), cy);
      break;
    case 'V': case 'v':
      for (float y : v)
        lineStep(cx, abs(cy, y));
      break;
    case 'A': case 'a':
      // Of the seven numbers only the end point is used, so the step is taken along the chord.
      for (size_t k = 0; k + 7 <= v.size(); k += 7)
        lineStep(abs(cx, v[k + 5]), abs(cy, v[k + 6]));
      break;
    case 'C': case 'c':
      for (size_t k = 0; k + 6 <= v.size(); k += 6) {
        const double bx = cx, by = cy;
        curveStep(abs(bx, v[k]), abs(by, v[k + 1]), abs(bx, v[k + 2]), abs(by, v[k + 3]), abs(bx, v[k + 4]),
                  abs(by, v[k + 5]));
      }
      break;
    case 'Q': case 'q': case 'S': case 's':
      for (size_t k = 0; k + 4 <= v.size(); k += 4) {
        const double bx = cx, by = cy;
        // A quadratic has one control point, which serves both the way out and the way in.
        const float qx = abs(bx, v[k]), qy = abs(by, v[k + 1]);
        curveStep(qx, qy, qx, qy, abs(bx, v[k + 2]), abs(by, v[k + 3]));
      }
      break;
    case 'Z': case 'z':
      // If the path is already back at its start, a step of no length would overwrite Last with
      // the end point and lose the direction.
      if (cx != sx || cy != sy)
        lineStep(sx, sy);
      break;
    default:
      break;
    }
    first = false;
  }
  info.EndX = cx;
  info.EndY = cy;
  return info;
}

// Four quarter curves from the top through the right, bottom and left in y-down coordinates.
// CircleK is the handle length as a share of the radius. The last curve ends on the starting
// point, and no ClosePath is sent.
void TQuillonSvgRendererBase::EmitEllipse(float cx, float cy, float rx, float ry)
{
  const double k = CircleK;
  const double x = cx, y = cy, a = rx, b = ry;
  MoveTo(cx, F(y - b));
  CubicTo(F(x + k * a), F(y - b), F(x + a), F(y - k * b), F(x + a), cy);
  CubicTo(F(x + a), F(y + k * b), F(x + k * a), F(y + b), cx, F(y + b));
  CubicTo(F(x - k * a), F(y + b), F(x - a), F(y + k * b), F(x - a), cy);
  CubicTo(F(x - a), F(y - k * b), F(x - k * a), F(y - b), cx, F(y - b));
}

// Always starts from the identity, so empty or unreadable text leaves m as the identity rather
// than as it came in. Each known function is multiplied in as it is read, left to right.
void TQuillonSvgRendererBase::ParseTransformList(TQuillonMatrix& m, std::string_view text)
{
  m = TQuillonMatrix::Identity();
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    while (i < n && IsSeparator(text[i]))
      ++i;
    if (i >= n)
      break;
    const size_t nameStart = i;
    while (i < n && ((text[i] >= 'a' && text[i] <= 'z') || (text[i] >= 'A' && text[i] <= 'Z')))
      ++i;
    if (i == nameStart) {
      ++i;
      continue;
    }
    std::string name(text.substr(nameStart, i - nameStart));
    // Names are compared in lower case, so skewX matches "skewx" below.
    for (char& c : name)
      if (c >= 'A' && c <= 'Z')
        c = static_cast<char>(c + 32);
    float a[6] = {0, 0, 0, 0, 0, 0};
    int count = 0;
    // Without an opening bracket the rest of the text is used up and the function is left with no
    // arguments.
    const size_t open = text.find('(', i);
    i = open == std::string_view::npos ? n : open + 1;
    while (i < n) {
      while (i < n && IsSeparator(text[i]))
        ++i;
      if (i >= n)
        break;
      if (text[i] == ')') {
        ++i;
        break;
      }
      const size_t end = ScanLooseNumber(text, i, SIZE_MAX);
      if (end == i) {
        ++i;
        continue;
      }
      const float v = ParseSvgNumber(text.substr(i, end - i));
      // Numbers beyond the sixth are read past but not stored, so they cannot overrun the array.
      if (count < 6)
        a[count++] = v;
      i = end;
    }
    TQuillonMatrix t;
    bool known = true;
    if (name == "translate") {
      // A missing second number means 0 for translate but a repeat of the first for scale, and
      // rotate turns about the origin unless a full centre is given.
      t = TQuillonMatrix::Translate(a[0], count >= 2 ? a[1] : 0);
    } else if (name == "scale") {
      t = TQuillonMatrix::Scale(a[0], count >= 2 ? a[1] : a[0]);
    } else if (name == "rotate") {
      t = count < 3 ? TQuillonMatrix::Rotate(a[0]) : TQuillonMatrix::RotateAround(a[0], a[1], a[2]);
    } else if (name == "skewx") {
      t = TQuillonMatrix::Identity();
      // C is the share of y added to x, so skewX(45) moves (0, 10) to (10, 10).
      t.C = F(std::tan(a[0] * std::numbers::pi / 180.0));
    } else if (name == "skewy") {
      t = TQuillonMatrix::Identity();
      t.B = F(std::tan(a[0] * std::numbers::pi / 180.0));
    } else if (name == "matrix" && count >= 6) {
      t = {a[0], a[1], a[2], a[3], a[4], a[5]};
    } else {
      // Unknown names, and a matrix with fewer than six numbers, are skipped while the rest of the
      // list still applies.
      known = false;
    }
    // Matrix products do not commute: swapping these arguments would apply the listed functions in
    // the opposite order.
    if (known)
      m = TQuillonMatrix::Multiply(m, t);
  }
}
