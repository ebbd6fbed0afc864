// Style sheets, declarations, attribute lookup with animated values, computed states and the
// document index.
#include <algorithm>
#include <cmath>

#include "Base.SysUtils.h"
#include "Quillon.SvgRenderer.h"

namespace {

// The cast matters where char is signed: bytes of 128 and above would be negative and pass for
// blanks, cutting into UTF-8 text.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool StartsWithDigit(std::string_view s) { return !s.empty() && s[0] >= '0' && s[0] <= '9'; }

// Drops the marker wherever it occurs, so such declarations carry no extra weight and compete by
// order alone.
std::string RemoveImportant(std::string_view text)
{
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (i + 10 <= text.size() && SameText(text.substr(i, 10), "!important")) {
      i += 10;
      continue;
    }
    out += text[i++];
  }
  return out;
}

// Cuts the text at semicolons and each piece at its first colon, so a value may contain further
// colons. Pieces without a colon are skipped, and the last one needs no semicolon. Names arrive in
// lower case, values trimmed but otherwise as written.
template <typename F>
void ForEachDeclaration(std::string_view text, F f)
{
  size_t start = 0;
  for (;;) {
    const size_t semi = text.find(';', start);
    const std::string piece = Trim(text.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start));
    const size_t colon = piece.find(':');
    if (colon != std::string::npos)
      f(LowerCase(Trim(std::string_view(piece).substr(0, colon))), Trim(std::string_view(piece).substr(colon + 1)));
    if (semi == std::string_view::npos)
      break;
    start = semi + 1;
  }
}

// std::clamp would hand NaN back unchanged, hence the separate test.
float Clamp01(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

}  // namespace

// An animated value beats the node's own attribute, even when it is an empty string. An attribute
// that is present but empty counts as missing and yields the default.
std::string TQuillonSvgRendererBase::GetAttr(const TDOMElement* node, std::string_view name, std::string_view def) const
{
  // The check by name alone comes first and spares the lookup per node for names that are not
  // animated.
  if (FAnimations && FAnimations->MayBeAnimated(name)) {
    std::string value;
    if (FAnimations->TryGetValue(node, name, value))
      return value;
  }
  const std::string& own = node->GetAttribute(name);
  return own.empty() ? std::string(def) : own;
}

// Reads rules one after another and files their declarations under a key for each selector.
// GetElementStyleText builds the same keys to find them, so the two must change together: "#id"
// keeps its case, a class is its bare lower-case name, and a tag or tag.class gets a leading "@".
void TQuillonSvgRendererBase::ParseStyleSheet(std::string_view text)
{
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    while (i < n && IsBlank(text[i]))
      ++i;
    if (i >= n)
      break;
    if (text.substr(i, 2) == "/*") {
      const size_t end = text.find("*/", i + 2);
      i = end == std::string_view::npos ? n : end + 2;
      continue;
    }
    const size_t open = text.find('{', i);
    if (open == std::string_view::npos)
      break;
    if (text[i] == '@') {
      // An at-rule whose semicolon comes before any brace has no block and ends there, as @import
      // does.
      const size_t semi = text.find(';', i);
      if (semi != std::string_view::npos && semi < open) {
        i = semi + 1;
        continue;
      }
      // Counts braces to find the end of the whole block, so rules nested in an @media block are
      // skipped with it. A block that is never closed uses up the sheet.
      int depth = 0;
      size_t j = open;
      for (; j < n; ++j) {
        if (text[j] == '{') {
          ++depth;
        } else if (text[j] == '}' && --depth == 0) {
          break;
        }
      }
      i = j < n ? j + 1 : n;
      continue;
    }
    const size_t close = text.find('}', open + 1);
    if (close == std::string_view::npos)
      break;
    const std::string declarations = Trim(RemoveImportant(text.substr(open + 1, close - open - 1)));
    const std::string_view selectors = text.substr(i, open - i);
    // Moves on before the test below, otherwise a rule with no declarations would be read again
    // forever.
    i = close + 1;
    if (declarations.empty())
      continue;
    size_t s = 0;
    for (;;) {
      const size_t comma = selectors.find(',', s);
      std::string selector = Trim(selectors.substr(s, comma == std::string_view::npos ? std::string_view::npos : comma - s));
      // Selectors with pseudo-classes or attribute tests are left out; filed without their
      // condition they would match too much.
      if (!selector.empty() && selector.find_first_of(":[") == std::string::npos) {
        // Only the part after the last blank is kept, so "g .a" is filed as ".a" and its ancestor
        // is not checked.
        const size_t space = selector.find_last_of(" \t\r\n");
        const std::string compound = space == std::string::npos ? selector : selector.substr(space + 1);
        // The key stays empty for forms that are not handled, such as "*", and nothing is stored
        // then. "Rect.Big" becomes "@rect.big" and ".Big" becomes "big".
        std::string key;
        if (compound.size() > 1 && compound[0] == '#')
          key = compound;
        else if (compound.size() > 1 && compound[0] == '.')
          key = LowerCase(compound.substr(1));
        else if (!compound.empty() && (IsAsciiLetter(compound[0]) || compound.find('.', 1) != std::string::npos))
          key = std::string(1, '@').append(LowerCase(compound));
        if (!key.empty()) {
          // Created with the first usable rule, so a null pointer means that there are none.
          if (!FCssRules)
            FCssRules = std::make_unique<std::unordered_map<std::string, std::string>>();
          auto [it, added] = FCssRules->try_emplace(key, declarations);
          // A repeated selector adds to the earlier text. Later declarations win when the text is
          // read, so the order of the sheet decides.
          if (!added)
            it->second += ";" + declarations;
        }
      }
      if (comma == std::string_view::npos)
        break;
      s = comma + 1;
    }
  }
}

// Joins everything that applies to the node, weakest first: tag, then for each class the class and
// tag.class, then id, then the style attribute. Readers let the last declaration of a name win, so
// this order is the precedence.
std::string TQuillonSvgRendererBase::GetElementStyleText(const TDOMElement* node) const
{
  std::string result;
  auto append = [&result](const std::string& piece) {
    if (piece.empty())
      return;
    if (!result.empty())
      result += ';';
    result += piece;
  };
  if (FCssRules) {
    auto rule = [this](const std::string& key) -> std::string {
      const auto it = FCssRules->find(key);
      return it == FCssRules->end() ? std::string() : it->second;
    };
    append(rule(std::string(1, '@').append(node->TagName)));
    const std::string classes = GetAttr(node, "class");
    size_t s = 0;
    while (s < classes.size()) {
      size_t e = classes.find(' ', s);
      if (e == std::string::npos)
        e = classes.size();
      // Several blanks in a row give empty names, which are skipped.
      if (e > s) {
        const std::string cls = LowerCase(std::string_view(classes).substr(s, e - s));
        append(rule(cls));
        append(rule(std::string(1, '@').append(node->TagName).append(1, '.').append(cls)));
      }
      s = e + 1;
    }
    // Without an id the key is a bare "#", which ParseStyleSheet never stores because it asks for
    // at least one more character.
    append(rule(std::string(1, '#').append(GetAttr(node, "id"))));
  }
  append(GetAttr(node, "style"));
  return result;
}

// Adds to FDeclarations without clearing it; a name that occurs again replaces the earlier value.
void TQuillonSvgRendererBase::ParseDeclarations(std::string_view text)
{
  ForEachDeclaration(text, [this](std::string name, std::string value) { FDeclarations[std::move(name)] = std::move(value); });
}

// The last match wins, in keeping with ParseDeclarations; a name that is absent gives an empty
// string.
std::string TQuillonSvgRendererBase::GetStyleProperty(std::string_view styleText, std::string_view name)
{
  std::string result;
  ForEachDeclaration(styleText, [&](const std::string& n, std::string value) {
    if (SameText(n, name))
      result = std::move(value);
  });
  return result;
}

// Keeps the first family of a list. Quotes go first, so "'Open Sans', Arial" gives Open Sans.
std::string TQuillonSvgRendererBase::ParseFontFamily(std::string_view value)
{
  std::string s;
  for (char c : value)
    if (c != '\'' && c != '"')
      s += c;
  const size_t comma = s.find(',');
  return comma == std::string::npos ? s : Trim(std::string_view(s).substr(0, comma));
}

// Takes style and weight words until a size appears; all that follows the size is the family.
// "italic bold 12px/1.5 'Open Sans', Arial" sets Italic, weight 700, size 12px and family Open
// Sans. Properties that are not mentioned keep the value state came with.
void TQuillonSvgRendererBase::ApplyFontShorthand(std::string_view value, TQuillonSvgState& state) const
{
  size_t i = 0;
  const size_t n = value.size();
  bool sizeRead = false;
  while (i < n) {
    while (i < n && value[i] == ' ')
      ++i;
    if (i >= n)
      break;
    const size_t start = i;
    while (i < n && value[i] != ' ')
      ++i;
    // The family is taken from the start of this word to the end of the text, since names may
    // contain blanks.
    if (sizeRead) {
      const std::string family = Trim(value.substr(start));
      if (!family.empty())
        state.FontFamily = ParseFontFamily(family);
      return;
    }
    const std::string word(value.substr(start, i - start));
    const bool unit = word.find("px") != std::string::npos || word.find("pt") != std::string::npos ||
                      word.find("em") != std::string::npos;
    if (word == "italic" || word == "oblique") {
      state.Italic = true;
    } else if (word == "small-caps") {
    } else if (word == "bold" || word == "bolder") {
      state.FontWeight = 700;
    } else if (word == "lighter") {
      state.FontWeight = 300;
    } else if (word == "normal") {
      state.Italic = false;
      // A number with neither unit nor slash is a weight, such as 600; "16/1.2" is a size because
      // of its slash.
      state.FontWeight = 400;
    } else if (StartsWithDigit(word) && !unit && word.find('/') == std::string::npos) {
      float w = 0;
      if (TryParseLength(word, w))
        state.FontWeight = static_cast<int32_t>(std::clamp<int64_t>(Round(w), INT32_MIN, INT32_MAX));
    } else if (StartsWithDigit(word) || unit) {
      std::string size = word;
      if (StartsWithDigit(word)) {
        // What follows the slash is the line height, which is not used.
        const size_t slash = size.find('/');
        if (slash != std::string::npos)
          size.resize(slash);
      }
      state.FontSize = ParseFontRelativeLength(size, state.FontSize);
      sizeRead = true;
    }
  }
}

// Inheritance is the copy of the parent's state: a property that is absent or unreadable mostly
// leaves its field as copied, and those that must not inherit are reset by hand. The order counts:
// color comes before the paints that may refer to it, shorthands before their longhands, and font
// size before the baseline shift computed from it.
void TQuillonSvgRendererBase::ApplyStyle(TQuillonSvgState& state, const TDOMElement* node,
                                         const TQuillonSvgState& parentState)
{
  state = parentState;
  // A baseline shift belongs to the element that sets it: the text layout already carries the
  // parent's shift in its current point, so an inherited copy would shift the text twice.
  state.BaselineShift = 0;
  // FDeclarations is a working buffer shared by all calls, so it holds the declarations of the
  // element styled last and nothing of the parent's.
  FDeclarations.clear();
  ParseDeclarations(GetElementStyleText(node));
  // Animated values stand above the declarations, as if they were among them (transforms are read
  // as attributes only); they are read in place rather than copied in.
  const std::vector<TQuillonSvgAnimGroup*>* groups = FAnimations ? FAnimations->GroupsOf(node) : nullptr;
  auto animatedGroup = [&](std::string_view name) -> TQuillonSvgAnimGroup* {
    return groups != nullptr ? FAnimations->FindStyleGroup(*groups, name) : nullptr;
  };
  auto animated = [&](std::string_view name) -> const std::string* {
    TQuillonSvgAnimGroup* g = animatedGroup(name);
    return g != nullptr ? &g->GetValueText() : nullptr;
  };
  // An animated colour, or a single number without unit, is taken as it is rather than written
  // out and read back: the same value, as the text would read.
  auto animatedColour = [&](const char* name) -> const TQuillonWebColor* {
    const TQuillonSvgAnimGroup* g = animatedGroup(name);
    return g != nullptr && g->Kind == TQuillonSvgValueKind::svkColor ? &g->Value.Color : nullptr;
  };
  // Answers false for anything but a single number without unit, leaving x alone so that the
  // caller can take the text route.
  auto animatedNumber = [&](const char* name, float& x) {
    const TQuillonSvgAnimGroup* g = animatedGroup(name);
    if (g == nullptr || g->Kind != TQuillonSvgValueKind::svkNumbers || g->Value.Numbers.size() != 1 ||
        !g->Value.Unit.empty())
      return false;
    x = AnimatedNumber(g->Value.Numbers[0]);
    return true;
  };
  // Looks at the animation first, then the declarations, then the attribute of the same name. An
  // empty declaration does not hide the attribute.
  auto value = [&](const char* name) -> std::string {
    if (const std::string* a = animated(name))
      return *a;
    const auto it = FDeclarations.find(name);
    if (it != FDeclarations.end() && !it->second.empty())
      return it->second;
    return GetAttr(node, name);
  };
  // Text that is no length leaves the field alone, which keeps the inherited value.
  auto lengthInto = [&](const std::string& v, float& field) {
    float x = 0;
    if (TryParseLength(v, x))
      field = x;
  };
  auto numberInto = [&](const char* name, float& field) {
    if (!animatedNumber(name, field))
      lengthInto(value(name), field);
  };
  // Color, has and ref are set together: a plain colour must clear ref, or an inherited gradient
  // would still be taken. Empty text, "inherit" and unreadable colours change nothing.
  auto paint = [&](const std::string& v, TQuillonWebColor& color, bool& has, std::string& ref) {
    if (v.empty())
      return;
    if (v == "none") {
      has = false;
      ref.clear();
      return;
    }
    if (LowerCase(v).find("url(") != std::string::npos) {
      ref = ExtractUrlId(v);
      has = true;
      const size_t close = v.find(')');
      const std::string fallback = close == std::string::npos ? std::string() : Trim(std::string_view(v).substr(close + 1));
      // The colour after the bracket is used only when the id is unknown: "url(#g) red" paints red
      // if no element g was indexed. IndexDocument must therefore have filled FIds before styles
      // are applied.
      if (!fallback.empty() && (!FIds || FIds->find(ref) == FIds->end())) {
        ref.clear();
        TQuillonWebColor c;
        // The fallback is a paint of its own: currentColor there means the color property too.
        if (SameText(fallback, "currentColor"))
          color = state.Color;
        else if (ParseColor(fallback, c))
          color = c;
        else
          has = false;
      }
      return;
    }
    if (SameText(v, "currentColor")) {
      color = state.Color;
      has = true;
      ref.clear();
      return;
    }
    // Without a context these words fall through to the colour parser below.
    if (SameText(v, "context-stroke") && FHasContextStroke) {
      color = FContextStroke;
      has = true;
      ref.clear();
      return;
    }
    if (SameText(v, "context-fill") && FHasContextFill) {
      color = FContextFill;
      has = true;
      ref.clear();
      return;
    }
    if (v == "inherit")
      return;
    TQuillonWebColor c;
    if (ParseColor(v, c)) {
      color = c;
      has = true;
      ref.clear();
    }
  };

  // Both routes must leave the same three fields consistent, so the animated colour clears the
  // reference too.
  auto paintOf = [&](const char* name, TQuillonWebColor& color, bool& has, std::string& ref) {
    if (const TQuillonWebColor* c = animatedColour(name)) {
      color = *c;
      has = true;
      ref.clear();
    } else {
      paint(value(name), color, has, ref);
    }
  };

  std::string v;
  // Settled before fill and stroke, because currentColor there means this element's colour and not
  // the parent's.
  if (const TQuillonWebColor* c = animatedColour("color")) {
    state.Color = *c;
  } else if (v = value("color"); !v.empty() && v != "inherit") {
    TQuillonWebColor c;
    if (ParseColor(v, c))
      state.Color = c;
  }
  paintOf("fill", state.FillColor, state.HasFill, state.FillRef);
  paintOf("stroke", state.StrokeColor, state.HasStroke, state.StrokeRef);
  numberInto("stroke-width", state.StrokeWidth);
  v = value("visibility");
  if (v == "visible")
    state.Hidden = false;
  else if (v == "hidden" || v == "collapse")
    state.Hidden = true;
  v = value("stroke-linecap");
  if (v == "butt")
    state.LineCap = TQuillonSvgLineCap::slcButt;
  else if (v == "round")
    state.LineCap = TQuillonSvgLineCap::slcRound;
  else if (v == "square")
    state.LineCap = TQuillonSvgLineCap::slcSquare;
  v = value("stroke-linejoin");
  if (v == "miter")
    state.LineJoin = TQuillonSvgLineJoin::sljMiter;
  else if (v == "round")
    state.LineJoin = TQuillonSvgLineJoin::sljRound;
  else if (v == "bevel")
    state.LineJoin = TQuillonSvgLineJoin::sljBevel;
  v = Trim(value("stroke-dasharray"));
  if (v == "none" || v == "inherit")
    state.DashArray.clear();
  else if (!v.empty())
    ParseDashArray(v, state.DashArray);
  numberInto("stroke-dashoffset", state.DashOffset);
  // Opacity applies to the element as a whole and starts afresh; an inherited copy would fade the
  // content a second time. The fill and stroke opacities do inherit.
  state.Opacity = 1;
  float x = 0;
  auto opacity = [&](const char* name, float& field) {
    if (animatedNumber(name, x) || TryParseLength(value(name), x))
      field = Clamp01(x);
  };
  opacity("opacity", state.Opacity);
  opacity("fill-opacity", state.FillOpacity);
  opacity("stroke-opacity", state.StrokeOpacity);
  // The shorthand is taken from animations and declarations only, not from an attribute named
  // font. It comes before the single font properties so that they can override it.
  if (const std::string* a = animated("font")) {
    ApplyFontShorthand(*a, state);
  } else if (const auto font = FDeclarations.find("font"); font != FDeclarations.end() && !font->second.empty()) {
    ApplyFontShorthand(font->second, state);
  }
  v = value("font-family");
  if (!v.empty())
    state.FontFamily = ParseFontFamily(v);
  v = value("font-size");
  if (!v.empty())
    state.FontSize = ParseFontRelativeLength(v, state.FontSize);
  v = value("font-weight");
  if (v == "bold") {
    state.FontWeight = 700;
  } else if (v == "normal") {
    state.FontWeight = 400;
  } else if (TryParseLength(v, x)) {
    state.FontWeight = static_cast<int32_t>(std::clamp<int64_t>(Round(x), INT32_MIN, INT32_MAX));
  }
  v = value("font-style");
  // Any other non-empty value, not just "normal", switches italics off.
  if (!v.empty())
    state.Italic = v == "italic" || v == "oblique";
  v = value("letter-spacing");
  if (v == "normal")
    state.LetterSpacing = 0;
  else
    lengthInto(v, state.LetterSpacing);
  // Shifts are stored with y pointing down, so raising the text is negative. At size 20, "super"
  // gives -8, "sub" gives 4 and "50%" gives -10.
  v = LowerCase(value("baseline-shift"));
  if (!v.empty()) {
    const double size = state.FontSize;
    if (v == "super")
      state.BaselineShift = static_cast<float>(size * -0.4);
    else if (v == "sub")
      state.BaselineShift = static_cast<float>(size * 0.2);
    else if (v.size() > 1 && v.back() == '%')
      state.BaselineShift = static_cast<float>(size * (ParseSvgNumber(std::string_view(v).substr(0, v.size() - 1)) / -100.0));
    else if (v != "baseline")
      state.BaselineShift = -ParseLength(v);
  }
  v = LowerCase(value("dominant-baseline"));
  if (!v.empty()) {
    using B = TQuillonSvgDominantBaseline;
    // A non-empty value that is not listed falls back to auto rather than keeping the inherited
    // baseline.
    B b = B::sdbAuto;
    if (v == "hanging")
      b = B::sdbHanging;
    else if (v == "middle")
      b = B::sdbMiddle;
    else if (v == "central")
      b = B::sdbCentral;
    else if (v == "mathematical")
      b = B::sdbMathematical;
    else if (v == "ideographic")
      b = B::sdbIdeographic;
    else if (v == "text-before-edge" || v == "text-top")
      b = B::sdbTextBeforeEdge;
    else if (v == "text-after-edge" || v == "text-bottom")
      b = B::sdbTextAfterEdge;
    state.DominantBaseline = b;
  }
  v = value("text-anchor");
  if (v == "start")
    state.TextAnchor = TQuillonSvgTextAnchor::staStart;
  else if (v == "end")
    state.TextAnchor = TQuillonSvgTextAnchor::staEnd;
  else if (v == "middle")
    state.TextAnchor = TQuillonSvgTextAnchor::staMiddle;
  v = LowerCase(value("text-decoration"));
  if (!v.empty()) {
    // A new value replaces the inherited set of lines; several words in one value add up.
    state.TextDecoration = 0;
    if (v != "none") {
      if (v.find("underline") != std::string::npos)
        state.TextDecoration |= tdUnderline;
      if (v.find("overline") != std::string::npos)
        state.TextDecoration |= tdOverline;
      if (v.find("line-through") != std::string::npos)
        state.TextDecoration |= tdLineThrough;
    }
  }
  v = value("fill-rule");
  if (v == "evenodd")
    state.EvenOdd = true;
  else if (v == "nonzero")
    state.EvenOdd = false;
  v = LowerCase(Trim(value("paint-order")));
  if (!v.empty()) {
    if (v == "normal") {
      state.StrokeFirst = false;
    } else {
      const size_t s = v.find("stroke"), f = v.find("fill");
      // 1-based positions: 0 when absent.
      const size_t sp = s == std::string::npos ? 0 : s + 1, fp = f == std::string::npos ? 0 : f + 1;
      // Stroke goes first when it is named before fill or when fill is not named. "markers stroke
      // fill" gives positions 9 and 16, so the stroke is painted first.
      state.StrokeFirst = sp >= 1 && (fp == 0 || sp < fp);
    }
  }
  // "none" empties the field and so removes an inherited marker, while a missing value keeps it.
  auto marker = [](const std::string& mv, std::string& field) {
    if (!mv.empty())
      field = mv == "none" ? std::string() : mv;
  };
  v = value("marker");
  if (!v.empty()) {
    // The shorthand fills all three places first, so that a single marker property below can
    // replace its own.
    marker(v, state.MarkerStart);
    marker(v, state.MarkerMid);
    marker(v, state.MarkerEnd);
  }
  marker(value("marker-start"), state.MarkerStart);
  marker(value("marker-mid"), state.MarkerMid);
  marker(value("marker-end"), state.MarkerEnd);
  // Read as an attribute only; declarations in a style sheet have no say here.
  v = GetAttr(node, "space");
  if (v == "preserve")
    state.PreserveSpace = true;
  else if (v == "default")
    state.PreserveSpace = false;
  // Reset because blending belongs to the element that asks for it; children blending again with
  // the inherited mode would apply it twice. An unknown name stays at normal.
  state.BlendMode = TQuillonSvgBlendMode::sbmNormal;
  v = value("mix-blend-mode");
  static const std::pair<std::string_view, TQuillonSvgBlendMode> modes[] = {
      {"multiply", TQuillonSvgBlendMode::sbmMultiply},       {"screen", TQuillonSvgBlendMode::sbmScreen},
      {"overlay", TQuillonSvgBlendMode::sbmOverlay},         {"darken", TQuillonSvgBlendMode::sbmDarken},
      {"lighten", TQuillonSvgBlendMode::sbmLighten},         {"color-dodge", TQuillonSvgBlendMode::sbmColorDodge},
      {"color-burn", TQuillonSvgBlendMode::sbmColorBurn},    {"hard-light", TQuillonSvgBlendMode::sbmHardLight},
      {"soft-light", TQuillonSvgBlendMode::sbmSoftLight},    {"difference", TQuillonSvgBlendMode::sbmDifference},
      {"exclusion", TQuillonSvgBlendMode::sbmExclusion},     {"hue", TQuillonSvgBlendMode::sbmHue},
      {"saturation", TQuillonSvgBlendMode::sbmSaturation},   {"color", TQuillonSvgBlendMode::sbmColor},
      {"luminosity", TQuillonSvgBlendMode::sbmLuminosity},
  };
  for (const auto& [name, mode] : modes)
    if (v == name)
      state.BlendMode = mode;
}

// Walks the tree once, before styles are applied, to register ids, gradients, style rules and
// animations. FIds holds plain pointers into the document, which must outlive the index. If an id
// occurs twice, the element visited last wins.
void TQuillonSvgRendererBase::IndexDocument(const TDOMElement* node)
{
  if (!FIds)
    FIds = std::make_unique<std::unordered_map<std::string, TDOMElement*>>();
  const std::string& id = node->GetAttribute("id");
  if (!id.empty())
    (*FIds)[id] = const_cast<TDOMElement*>(node);
  for (const TDOMNode* c = node->FirstChild; c != nullptr; c = c->NextSibling) {
    if (c->NodeType != TDOMNode::ElementNode)
      continue;
    const auto* child = static_cast<const TDOMElement*>(c);
    const std::string& tag = child->TagName;
    // Gradients directly inside defs are taken now, ahead of the descent into any child of this
    // node.
    if (tag == "defs") {
      CollectGradientsInDefs(child);
    } else if (tag == "lineargradient") {
      ParseGradient(child, false);
    } else if (tag == "radialgradient") {
      ParseGradient(child, true);
    } else if (tag == "style") {
      const std::string text = GetTextContent(child);
      if (!text.empty())
        ParseStyleSheet(text);
    } else if (tag == "animate") {
      // The enclosing element is handed over with the animation element, since that is where the
      // animation is written.
      BuildAnimation(child, node, TQuillonSvgAnimKind::sakAnimate);
    } else if (tag == "animatetransform") {
      BuildAnimation(child, node, TQuillonSvgAnimKind::sakAnimateTransform);
    } else if (tag == "set") {
      BuildAnimation(child, node, TQuillonSvgAnimKind::sakSet);
    }
  }
  // A second loop, so that everything on this level is registered before any deeper level is
  // visited.
  for (const TDOMNode* c = node->FirstChild; c != nullptr; c = c->NextSibling)
    if (c->NodeType == TDOMNode::ElementNode)
      IndexDocument(static_cast<const TDOMElement*>(c));
}

// Looks at direct children only; gradients nested deeper are met by IndexDocument's own descent.
void TQuillonSvgRendererBase::CollectGradientsInDefs(const TDOMElement* node)
{
  for (const TDOMNode* c = node->FirstChild; c != nullptr; c = c->NextSibling) {
    if (c->NodeType != TDOMNode::ElementNode)
      continue;
    const auto* child = static_cast<const TDOMElement*>(c);
    if (child->TagName == "lineargradient")
      ParseGradient(child, false);
    else if (child->TagName == "radialgradient")
      ParseGradient(child, true);
  }
}

// Joins the text of the node and its descendants in document order, leaving out descriptive
// elements.
std::string TQuillonSvgRendererBase::GetTextContent(const TDOMElement* element)
{
  std::string out;
  for (const TDOMNode* c = element->FirstChild; c != nullptr; c = c->NextSibling) {
    if (c->NodeType == TDOMNode::TextNode) {
      // Text made up only of blanks, such as the indentation between tags, is dropped; other text
      // keeps its blanks unchanged.
      if (!std::all_of(c->NodeValue.begin(), c->NodeValue.end(), IsBlank))
        out += c->NodeValue;
      continue;
    }
    const auto* child = static_cast<const TDOMElement*>(c);
    if (child->TagName == "desc" || child->TagName == "title" || child->TagName == "metadata")
      continue;
    out += GetTextContent(child);
  }
  return out;
}
