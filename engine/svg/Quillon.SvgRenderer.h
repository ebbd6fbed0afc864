// The SVG document's renderer base: the value parsers, path data, arcs and transform lists that
// every concrete renderer shares. Geometry leaves it only through the virtual path operations, so
// a renderer decides what "drawing" means (the canvas renderer paints, a test records).
//
// Numbers are read with "." whatever the process locale is. No parser raises: bad text gives 0,
// an empty list or false.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Quillon.Types.h"
#include "Quillon.WebColor.h"

using TQuillonSingleArray = std::vector<float>;

// One path command as written (letter case kept) with its numbers.
struct TQuillonSvgPathCmd {
  char Command = 0;
  TQuillonSingleArray Numbers;
};
using TQuillonSvgPathCmdList = std::vector<TQuillonSvgPathCmd>;

// The points a path's start and end markers are placed and turned by.
struct TQuillonSvgMarkerInfo {
  float StartX = 0, StartY = 0;
  float EndX = 0, EndY = 0;
  float FirstX = 0, FirstY = 0;
  float LastX = 0, LastY = 0;
  bool HasFirst = false;
};

// One decimal number ("12px" is no number: callers strip units). Beyond ±1e15 clamps; malformed
// text and exponents below -60 give 0.
float ParseSvgNumber(std::string_view text);
// Ignoring trailing blanks, ends with "%" or with "em" in any case.
bool EndsWithPercentOrEm(std::string_view text);
// The id after the first "#" of a url(...) reference, up to ")"; empty without "#".
std::string ExtractUrlId(std::string_view text);

class TQuillonSvgRendererBase {
public:
  // The control-point distance of a quarter circle drawn as one cubic, as a fraction of the radius.
  static constexpr float CircleK = 0.55228478f;

  virtual ~TQuillonSvgRendererBase() = default;

  // Reference sizes for percentages; the document renderer sets them when it starts drawing and
  // nested viewports change them.
  float FViewportWidth = 0;
  float FViewportHeight = 0;

  // ---- path output ----
  virtual void MoveTo(float x, float y);
  virtual void LineTo(float x, float y);
  virtual void CubicTo(float x1, float y1, float x2, float y2, float x, float y);
  virtual void ClosePath();
  virtual void ConcatTransform(const TQuillonMatrix& m);

  // ---- values ----
  float ParseLength(std::string_view text) const;
  float ParseLengthPct(std::string_view text, float reference) const;
  float DiagonalReference() const;
  bool TryParseLength(std::string_view text, float& value) const;
  float ParseFontRelativeLength(std::string_view text, float fontSize) const;
  void ParseFourNumbers(std::string_view text, float& a, float& b, float& c, float& d) const;
  void ParseNumberList(std::string_view text, TQuillonSingleArray& numbers) const;
  void ParseDashArray(std::string_view text, TQuillonSingleArray& dashes) const;
  bool ParseColor(std::string_view text, TQuillonWebColor& color) const;

  // ---- path data ----
  static TQuillonSvgPathCmdList ParsePathData(std::string_view text);
  // Sends the commands to the path operations.
  void BuildPath(const TQuillonSvgPathCmdList& commands);
  // The same with every point sent (both controls and the end of each cubic included) mapped
  // through m. Exact for any affine m, relative commands and arcs included.
  void BuildPathMapped(const TQuillonSvgPathCmdList& commands, const TQuillonMatrix& m);
  static TQuillonSvgMarkerInfo ComputeMarkerInfo(const TQuillonSvgPathCmdList& commands);
  // An elliptical arc from the current point (x0, y0), as up to four cubics.
  void AddArc(float x0, float y0, float rx, float ry, float angle, bool largeArc, bool sweep, float x, float y);
  // A moveto at the top and four cubics, clockwise, without a closepath.
  void EmitEllipse(float cx, float cy, float rx, float ry);

  // ---- transforms ----
  static void ParseTransformList(TQuillonMatrix& m, std::string_view text);

private:
  void RunPath(const TQuillonSvgPathCmdList& commands, const TQuillonMatrix* map);
  void ArcTo(const TQuillonMatrix* map, double x0, double y0, double rx, double ry, double angle, bool largeArc,
             bool sweep, double x, double y);
};
