// Animation attributes come from any SVG picture: compiling and evaluating them must stay bounded
// and never move the next change time before the time asked. The input is cut at NUL bytes into
// the element kind and its attribute texts; two copies animate one target so that the
// combination of animations is exercised as well.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Quillon.SvgAnimation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > 1 << 16)
    return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t nul = input.find('\0', start);
    parts.push_back(input.substr(start, nul == std::string::npos ? std::string::npos : nul - start));
    if (nul == std::string::npos)
      break;
    start = nul + 1;
  }
  parts.resize(18);
  TQuillonSvgAnimSource s;
  s.Kind = static_cast<TQuillonSvgAnimKind>(parts[0].empty() ? 0 : static_cast<uint8_t>(parts[0][0]) % 3);
  std::string* fields[] = {&s.AttributeName, &s.AnimType, &s.Values, &s.From, &s.To, &s.By,
                           &s.Dur, &s.Begin, &s.End, &s.RepeatCount, &s.RepeatDur, &s.Fill,
                           &s.CalcMode, &s.KeyTimes, &s.KeySplines, &s.Additive, &s.Accumulate};
  for (size_t i = 0; i < 17; ++i)
    *fields[i] = parts[i + 1];

  static int element;
  const TDOMElement* target = reinterpret_cast<const TDOMElement*>(&element);
  TQuillonSvgAnimationSet set;
  set.Add(target, "", s);
  TQuillonSvgAnimSource second = s;
  second.Additive = "sum";
  set.Add(target, "", second);
  set.Prepare([](std::string_view text, TQuillonWebColor& c) { return TryParseWebColor(text, c); },
              [](std::string& text, const TDOMElement*, const std::string&) { text = "1 2"; });
  const double times[] = {-1, 0, 0.001, 0.5, 1, 1.5, 2.999999, 3, 10, 1e6, 1e7, 2e7};
  std::string value;
  for (double t : times) {
    set.SetTime(t);
    set.TryGetValue(target, s.AttributeName, value);
  }
  auto timeline = set.CreateTimeline();
  double t = -2;
  for (int step = 0; step < 64 && std::isfinite(t); ++step) {
    const double next = timeline->NextChangeTime(t);
    if (!(next >= t))
      std::abort();
    // Step past a moving stretch so that the walk gets somewhere.
    t = next > t ? next + 1e-5 : t + 0.37;
  }
  return 0;
}
