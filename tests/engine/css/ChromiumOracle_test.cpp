// The engine's media query and selector answers against headless Chromium's, recorded by
// scripts/chromium-expectations beside the fixture pages.
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "ChromiumExpectations.h"
#include "Quillon.CssSelector.h"
#include "Quillon.MediaQuery.h"
#include "TestSupport.h"

// Each variant is one recorded browser setup with its own features, and every recorded query is
// parsed afresh and matched against them. Disagreements are gathered over all the variants of a
// page before any verdict, so a query is checked once per page and agrees only if no variant
// disagrees.
TEST(ChromiumOracle, MediaQueriesMatchAsInChromium)
{
  // Where the engine answers differently by design.
  const std::map<std::string, std::string> departures = {
      {"(hover)", "the engine always reports a hovering pointer; headless Chromium has none"},
      {"(hover: hover)", "the engine always reports a hovering pointer; headless Chromium has none"},
      {"(hover: none)", "the engine always reports a hovering pointer; headless Chromium has none"},
      {"(any-hover: hover)", "the engine always reports a hovering pointer; headless Chromium has none"},
      {"(pointer: fine)", "the engine always reports a fine pointer; headless Chromium has none"},
      {"(pointer: none)", "the engine always reports a fine pointer; headless Chromium has none"},
      {"(any-pointer: fine)", "the engine always reports a fine pointer; headless Chromium has none"},
      {"(foo() bar) or (color)",
       "an empty function makes the parenthesised text invalid, so the whole query reads as not all"},
      {"(max-resolution: infinite)", "the engine reads the keyword infinite as a resolution; Chromium does not"},
      {"screen and (max-width: 599.99px)",
       "Chromium compares lengths at its layout precision of 1/64 px, so 599.99px holds at 600; the engine "
       "allows only 1e-5"},
  };
  // The keys above are query texts and must equal the recorded strings, because the same strings
  // are handed to Check below.
  wltest::ExpectedFailures expected(departures);
  for (const std::string& page : wltest::ChromiumFixturePages("css", "mediaqueries")) {
    wltest::JsonValue runs;
    if (!wltest::LoadChromiumExpectations(page, runs))
      continue;
    // A short recording must not pass merely because little was compared. ASSERT leaves the whole
    // test, so later pages are not run either.
    ASSERT_GE(runs.Object.size(), 4u);
    std::map<std::string, std::string> mismatches;  // query -> the variants that disagree
    std::set<std::string> queries;
    for (const auto& [variant, result] : runs.Object) {
      const wltest::JsonValue& f = result["features"];
      TQuillonMediaFeatures features;
      features.MediaType = 3;
      features.Width = static_cast<float>(f["width"].Number);
      features.Height = static_cast<float>(f["height"].Number);
      features.DeviceWidth = static_cast<float>(f["deviceWidth"].Number);
      features.DeviceHeight = static_cast<float>(f["deviceHeight"].Number);
      // The recording holds bits per pixel while the color feature counts bits per channel: a
      // depth of 24 becomes 8.
      features.Color = static_cast<int32_t>(f["colorDepth"].Number / 3);
      // One device pixel per CSS pixel is 96 dpi, so a ratio of 2 gives 192.
      features.Resolution = static_cast<float>(96 * f["devicePixelRatio"].Number);
      features.PrefersDark = f["dark"].Bool ? 1 : 0;
      for (const wltest::JsonValue& answer : result["answers"].Array) {
        const std::string query = answer[0].String;
        queries.insert(query);
        const bool chromium = answer[1].Bool;
        const bool engine = ParseMediaQueryList(query)->Matches(features);
        // Appending keeps every disagreeing variant in one message. Only Chromium's answer is
        // named, since the engine's is then the opposite.
        if (engine != chromium)
          mismatches[query] += variant + (chromium ? " (chromium true) " : " (chromium false) ");
      }
    }
    // Counts distinct queries, as the set drops those repeated by other variants. A failure here
    // does not stop the checks below.
    EXPECT_GT(queries.size(), 100u);
    // Walks all the queries rather than the mismatches, so Check also hears about the ones that
    // agree, including listed departures.
    for (const std::string& q : queries) {
      auto it = mismatches.find(q);
      expected.Check(q, it == mismatches.end(), it == mismatches.end() ? std::string() : it->second);
    }
  }
}

// Compares only whether a selector parses, not what it would match. Answers go to Check one by
// one, without gathering, so a selector recorded under several variants is checked once for each.
TEST(ChromiumOracle, SelectorValidityAsInChromium)
{
  // Shared by the entries that fail for the same reason, so their wording cannot drift apart.
  const std::string unknownPseudo = "a pseudo-class or pseudo-element the engine does not know is invalid here";
  const std::map<std::string, std::string> departures = {
      {"[type=TEXT s]", "the engine takes the s flag of attribute selectors; this Chromium does not"},
      {"[x|y]", "namespace prefixes parse without @namespace"},
      {"ns|a", "namespace prefixes parse without @namespace"},
      {"p::before:hover", "the engine allows pseudo-classes after ::before and ::after"},
      {"a::after b", "the engine allows a pseudo-element in a compound left of a combinator"},
      {"::selection", unknownPseudo},
      {"p::first-line", unknownPseudo},
      {":has(> a)", unknownPseudo},
      {":required", unknownPseudo},
      {":read-only", unknownPseudo},
      {":defined", unknownPseudo},
  };
  wltest::ExpectedFailures expected(departures);
  for (const std::string& page : wltest::ChromiumFixturePages("css", "selectorvalidity")) {
    wltest::JsonValue runs;
    if (!wltest::LoadChromiumExpectations(page, runs))
      continue;
    for (const auto& [variant, result] : runs.Object) {
      // This counts the answers of one variant, repeats included, unlike the media query test,
      // which counts distinct texts over the page.
      EXPECT_GT(result.Array.size(), 100u);
      for (const wltest::JsonValue& answer : result.Array) {
        const std::string selector = answer[0].String;
        const bool chromium = answer[1].Bool;
        // An empty result is how the parser reports a rejected selector, so emptiness is the
        // engine's whole answer here.
        const bool engine = !ParseSelectorText(selector, 0, false).empty();
        expected.Check(selector, engine == chromium,
                       std::string("chromium ") + (chromium ? "accepts" : "rejects") + ", the engine " +
                           (engine ? "accepts" : "rejects"));
      }
    }
  }
}
