// Gradient elements: parsed once per cache lifetime into records, href chains merged in place.
#include <algorithm>
#include <cmath>

#include "Quillon.SvgRenderer.h"

namespace {

// Turns gradient elements into records on first use and completes them from the gradients they
// refer to. ResolveGradient asks FindGradient for a record, which calls ParseGradient if the id
// isn't in FGradients yet, and then walks the href chain. The Has flags mark what a record already
// has, and merging sets them in the cached record itself. FGradients owns the records, so a
// returned pointer is valid only until Clear or an UpdateAnimations that drops the cache.
std::string LowerAscii(std::string s)
{
  for (char& c : s)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Clamps before the cast because converting an out-of-range double to uint8_t is undefined. A tie
// goes to the even number: 255 * 0.5 = 127.5 gives 128.
uint8_t RoundAlpha(double v)
{
  const double r = std::nearbyint(v);  // ties to even in the default rounding mode
  return static_cast<uint8_t>(std::clamp(r, 0.0, 255.0));
}

}  // namespace

void TQuillonSvgRendererBase::ParseGradient(const TDOMElement* element, bool radial)
{
  if (!FGradients)
    FGradients = std::make_unique<std::unordered_map<std::string, std::unique_ptr<TQuillonSvgGradient>>>();
  const std::string id = GetAttr(element, "id");
  // The first gradient parsed under an id stays. This also protects a record that ResolveGradient
  // has already completed.
  if (id.empty() || FGradients->count(id) != 0)
    return;
  auto g = std::make_unique<TQuillonSvgGradient>();
  g->Id = id;
  g->IsRadial = radial;
  const std::string units = GetAttr(element, "gradientUnits");
  if (!units.empty()) {
    g->HasUnits = true;
    g->UserSpaceOnUse = LowerAscii(units) == "userspaceonuse";
  }
  const std::string href = GetHref(element);
  if (!href.empty() && href[0] == '#')
    g->Href = href.substr(1);
  const std::string transform = GetAttr(element, "gradientTransform");
  if (!transform.empty()) {
    g->Transform = transform;
    g->HasTransform = true;
  }
  const std::string spread = GetAttr(element, "spreadMethod");
  if (!spread.empty()) {
    g->HasSpread = true;
    const std::string s = LowerAscii(spread);
    g->Spread = s == "repeat" ? 1 : s == "reflect" ? 2 : 0;
  }
  // One coordinate that is present marks the geometry as given, and the others take their
  // defaults: x2 of 0.3 alone yields the line from (0, 0) to (0.3, 0).
  auto readGeom = [&](std::string_view name, std::string_view def, float& out) {
    const std::string v = GetAttr(element, name);
    if (!v.empty())
      g->HasGeometry = true;
    out = ParseLength(v.empty() ? def : std::string_view(v));
  };
  if (radial) {
    readGeom("cx", "0.5", g->CX);
    readGeom("cy", "0.5", g->CY);
    readGeom("r", "0.5", g->R);
    g->FX = ParseLength(GetAttr(element, "fx", "-1"));
    g->FY = ParseLength(GetAttr(element, "fy", "-1"));
  } else {
    readGeom("x1", "0", g->X1);
    readGeom("y1", "0", g->Y1);
    readGeom("x2", "1", g->X2);
    readGeom("y2", "0", g->Y2);
  }
  for (const TDOMNode* c = element->FirstChild; c != nullptr; c = c->NextSibling) {
    if (c->NodeType != TDOMNode::ElementNode)
      continue;
    const auto* stop = static_cast<const TDOMElement*>(c);
    if (stop->TagName != "stop")
      continue;
    TQuillonSvgGradientStop s;
    s.Offset = std::clamp(ParseLength(GetAttr(stop, "offset", "0")), 0.0f, 1.0f);
    // The clamp lets NaN through, since its comparisons are all false, so NaN is replaced
    // separately.
    if (std::isnan(s.Offset))
      s.Offset = 0;
    const std::string style = GetAttr(stop, "style");
    std::string color = GetAttr(stop, "stop-color");
    if (color.empty())
      color = GetStyleProperty(style, "stop-color");
    if (color.empty())
      color = "black";
    if (!ParseColor(color, s.Color))
      s.Color = TQuillonWebColor::Black();
    std::string opacity = GetAttr(stop, "stop-opacity");
    if (opacity.empty())
      opacity = GetStyleProperty(style, "stop-opacity");
    if (!opacity.empty()) {
      float o = std::clamp(ParseLength(opacity), 0.0f, 1.0f);
      if (std::isnan(o))
        o = 0;
      // The opacity multiplies the alpha the colour already has: alpha 128 with opacity 0.5 gives
      // 64.
      s.Color.A = RoundAlpha(double(s.Color.A) * o);
    }
    g->Stops.push_back(s);
  }
  (*FGradients)[id] = std::move(g);
}

// Returns null for an unknown id and for an element that isn't a gradient. The tags are compared
// in lower case, so the parsed names have to be lower case too.
TQuillonSvgGradient* TQuillonSvgRendererBase::FindGradient(const std::string& id)
{
  if ((!FGradients || FGradients->count(id) == 0) && FIds) {
    const auto it = FIds->find(id);
    if (it != FIds->end()) {
      const std::string& tag = it->second->TagName;
      if (tag == "lineargradient")
        ParseGradient(it->second, false);
      else if (tag == "radialgradient")
        ParseGradient(it->second, true);
    }
  }
  if (!FGradients)
    return nullptr;
  const auto it = FGradients->find(id);
  return it == FGradients->end() ? nullptr : it->second.get();
}

TQuillonSvgGradient* TQuillonSvgRendererBase::ResolveGradient(const std::string& id)
{
  TQuillonSvgGradient* g = FindGradient(id);
  if (g == nullptr)
    return nullptr;
  const TQuillonSvgGradient* link = g;
  // At most 10 links are followed, which also ends a cycle of references.
  for (int i = 0; i < 10 && !link->Href.empty(); ++i) {
    // This may add an entry to FGradients while g and link are in use. Both stay valid because the
    // map holds the records through unique_ptr.
    const TQuillonSvgGradient* ref = FindGradient(link->Href);
    if (ref == nullptr)
      break;
    // Once a value is taken its flag is set, so the nearest gradient in the chain that has it wins
    // and farther ones are ignored.
    if (!g->HasUnits && ref->HasUnits) {
      g->UserSpaceOnUse = ref->UserSpaceOnUse;
      g->HasUnits = true;
    }
    if (!g->HasGeometry && ref->HasGeometry) {
      g->X1 = ref->X1, g->Y1 = ref->Y1, g->X2 = ref->X2, g->Y2 = ref->Y2;
      g->CX = ref->CX, g->CY = ref->CY, g->R = ref->R, g->FX = ref->FX, g->FY = ref->FY;
      g->HasGeometry = true;
    }
    if (!g->HasTransform && ref->HasTransform) {
      g->Transform = ref->Transform;
      g->HasTransform = true;
    }
    if (!g->HasSpread && ref->HasSpread) {
      g->Spread = ref->Spread;
      g->HasSpread = true;
    }
    if (g->Stops.empty() && !ref->Stops.empty() && ref != g)
      g->Stops = ref->Stops;
    if (g->HasUnits && g->HasGeometry && g->HasTransform && g->HasSpread && !g->Stops.empty())
      break;
    link = ref;
  }
  // A gradient without stops has nothing to paint and resolves to null, though its record stays in
  // the cache.
  return g->Stops.empty() ? nullptr : g;
}
