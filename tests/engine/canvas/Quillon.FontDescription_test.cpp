// Font descriptions: cache keys, generic families, aliases and choosing one installed family.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Quillon.FontDescription.h"

namespace {

// An installation that has exactly the given families.
struct Installed {
  // Compared byte by byte, so a family in different case counts as not installed.
  std::set<std::string> families;
  // Names in the order they were tested, including those that were not found.
  std::vector<std::string> asked;

  // The returned function points back to this object, so the object must outlive it and must not
  // be moved meanwhile.
  std::function<bool(const std::string&)> Test()
  {
    return [this](const std::string& name) {
      asked.push_back(name);
      return families.count(name) != 0;
    };
  }
};

// Restores the process-wide generic-family table after a test that changes it.
class GenericFamiliesGuard {
public:
  // Copies the table on entry and puts it back in the destructor, which also runs when an
  // assertion leaves the test early. Without it, later tests in the same process would see the
  // changed families.
  GenericFamiliesGuard() : saved_(GetGenericFamilies()) {}
  ~GenericFamiliesGuard() { SetGenericFamilies(saved_); }

private:
  TQuillonGenericFamilies saved_;
};

}  // namespace

// Every field is first given a value other than its default, so a field that Init forgets shows
// up. The weight goes back to 400, not 0, and both colours go back to the current colour. Only the
// thickness of 2 px stays.
TEST(FontDescription, InitKeepsOnlyTheDecorationThickness)
{
  TQuillonFontDescription d;
  d.Family = "Arial";
  d.Size = 3;
  d.Style = 1;
  d.Variant = 1;
  d.Weight = 700;
  d.Decoration = 5;
  d.DecorationStyle = 2;
  d.DecorationColor = TQuillonWebColor::White();
  d.EmphasisStyle = "dot";
  d.EmphasisColor = TQuillonWebColor::White();
  d.EmphasisPosition = 2;
  d.DecorationThickness = TQuillonCssLength::Create(2, TQuillonCssUnits::cssUnitsPx);
  d.Init();
  EXPECT_EQ(d.Family, "");
  EXPECT_EQ(d.Size, 0);
  EXPECT_EQ(d.Style, 0);
  EXPECT_EQ(d.Variant, 0);
  EXPECT_EQ(d.Weight, 400);
  EXPECT_EQ(d.Decoration, 0);
  EXPECT_EQ(d.DecorationStyle, 0);
  EXPECT_TRUE(d.DecorationColor.IsCurrentColor);
  EXPECT_TRUE(d.EmphasisColor.IsCurrentColor);
  EXPECT_EQ(d.EmphasisStyle, "");
  EXPECT_EQ(d.EmphasisPosition, 0);
  EXPECT_EQ(d.DecorationThickness.GetValue(), 2);
}

// Descriptions with equal keys may share a cached font, so each field that changes the glyphs or
// their emphasis marks must be in the key. The decoration is left out on purpose: two texts that
// differ only in it get the same key.
TEST(FontDescription, KeyNamesEveryFieldButTheDecoration)
{
  TQuillonFontDescription d;
  d.Init();
  d.Family = "Arial";
  d.Size = 12;
  d.Style = 1;
  d.Weight = 700;
  EXPECT_EQ(d.GetKey(), "Arial:sz=12:st=1:va=0:w=700:ephs=:ephc=000000FF:ephp=0");

  TQuillonFontDescription other = d;
  other.DecorationColor = TQuillonWebColor::Create(1, 2, 3, 4);
  other.Decoration = 3;
  other.DecorationStyle = 4;
  other.DecorationThickness = TQuillonCssLength::Create(9, TQuillonCssUnits::cssUnitsPx);
  EXPECT_EQ(other.GetKey(), d.GetKey());

  // Changes one field in a fresh copy, so each check below stands for that field alone.
  auto differs = [&](auto change) {
    TQuillonFontDescription x = d;
    change(x);
    return x.GetKey() != d.GetKey();
  };
  EXPECT_TRUE(differs([](auto& x) { x.Size = 12.5f; }));
  // This is the next float after 12. Six significant digits would print both as 12, so the key
  // must write sizes more exactly than that.
  EXPECT_TRUE(differs([](auto& x) { x.Size = 12.000001f; }));
  EXPECT_TRUE(differs([](auto& x) { x.Family = "arial"; }));
  EXPECT_TRUE(differs([](auto& x) { x.Style = 0; }));
  EXPECT_TRUE(differs([](auto& x) { x.Variant = 1; }));
  EXPECT_TRUE(differs([](auto& x) { x.Weight = 400; }));
  EXPECT_TRUE(differs([](auto& x) { x.EmphasisStyle = "dot"; }));
  EXPECT_TRUE(differs([](auto& x) { x.EmphasisColor = TQuillonWebColor::Create(255, 0, 0, 255); }));
  EXPECT_TRUE(differs([](auto& x) { x.EmphasisPosition = 1; }));

  // Both zeros compare equal as numbers, so their keys must not differ by a minus sign.
  TQuillonFontDescription zero, negZero;
  zero.Size = 0.0f;
  negZero.Size = -0.0f;
  EXPECT_EQ(zero.GetKey(), negZero.GetKey());
  d.Size = 12.5f;
  EXPECT_NE(d.GetKey().find(":sz=12.5:"), std::string::npos);
}

// Generic names are matched without regard to case but as a whole: " serif" with its blank is not
// recognised and comes back unchanged, as does an ordinary family. Trimming is the caller's job.
TEST(FontDescription, GenericFamiliesAndAliases)
{
  const TQuillonGenericFamilies g = GetGenericFamilies();
  EXPECT_EQ(MapGenericFamily("monospace"), g.Monospace);
  EXPECT_EQ(MapGenericFamily("SANS-SERIF"), g.SansSerif);
  EXPECT_EQ(MapGenericFamily("Serif"), g.Serif);
  EXPECT_EQ(MapGenericFamily("system-ui"), g.SystemUi);
  EXPECT_EQ(MapGenericFamily("cursive"), g.Cursive);
  EXPECT_EQ(MapGenericFamily("fantasy"), g.Fantasy);
  EXPECT_EQ(MapGenericFamily("Verdana"), "Verdana");
  EXPECT_EQ(MapGenericFamily(" serif"), " serif");
  EXPECT_EQ(MapGenericFamily(""), "");
  EXPECT_EQ(g.Monospace, "DejaVu Sans Mono");  // serials and fingerprints need fixed-width digits

  // Aliases work differently: a name without one gives an empty string, not the name itself. The
  // replacements have no alias of their own, so one lookup is enough.
  EXPECT_EQ(MapFontAlias("courier"), "Courier New");
  EXPECT_EQ(MapFontAlias("Helvetica"), "Arial");
  EXPECT_EQ(MapFontAlias("TIMES"), "Times New Roman");
  EXPECT_EQ(MapFontAlias("MS Sans Serif"), "Microsoft Sans Serif");
  EXPECT_EQ(MapFontAlias("ms serif"), "Times New Roman");
  EXPECT_EQ(MapFontAlias("Arial"), "");
  EXPECT_EQ(MapFontAlias("Times New Roman"), "");
}

TEST(FontDescription, GenericFamiliesAreData)
{
  // Must come before SetGenericFamilies, as it saves the table it finds.
  GenericFamiliesGuard guard;
  TQuillonGenericFamilies g;
  g.SansSerif = "Cantarell";
  g.SystemUi = "Cantarell";
  SetGenericFamilies(g);
  EXPECT_EQ(MapGenericFamily("sans-serif"), "Cantarell");
  Installed only{{"DejaVu Sans"}, {}};
  // The UI font is not installed: the last resort, untested.
  EXPECT_EQ(ResolveFontFamily("system-ui", only.Test()), "DejaVu Sans");
  Installed ui{{"Cantarell"}, {}};
  // When no family of the list is installed, the table's sans-serif family is tried before the
  // last resort.
  EXPECT_EQ(ResolveFontFamily("Nope", ui.Test()), "Cantarell");
}

// The list is split at commas and each item is stripped of blanks and quotes. Generic names are
// mapped through the table. An item is tried under its own name and then under its alias before
// the next item gets its turn, so "Helvetica, sans-serif" gives Arial wherever that is installed.
// Empty items are passed over.
TEST(FontDescription, ResolveFontFamily)
{
  // Expected names are taken from the table, so these cases do not depend on which families it
  // holds.
  const TQuillonGenericFamilies g = GetGenericFamilies();
  struct Case {
    const char* list;
    std::set<std::string> installed;
    std::string expected;
  } cases[] = {
      {"'Times', serif", {"Times New Roman"}, "Times New Roman"},  // through the alias of the first item
      {"Helvetica, sans-serif", {"Arial", g.SansSerif}, "Arial"},
      {"Helvetica, sans-serif", {g.SansSerif}, g.SansSerif},
      {"monospace", {g.Monospace, g.SansSerif}, g.Monospace},
      {"", {g.SansSerif}, g.SansSerif},
      {"", {}, g.LastResort},
      {"Nothing, Else", {}, g.LastResort},
      {" \"Liberation Mono\" , monospace", {"Liberation Mono", g.Monospace}, "Liberation Mono"},
      {"\"Liberation Mono, serif", {"Liberation Mon"}, "Liberation Mon"},  // loses its last character anyway
      {"\"", {"\""}, "\""},  // one character: kept as it is
      {",,serif", {g.Serif}, g.Serif},
      {"VERDANA", {"VERDANA"}, "VERDANA"},
      {"verdana", {"Verdana"}, g.LastResort},  // availability is the installation's own test
  };
  for (const Case& c : cases) {
    Installed inst{c.installed, {}};
    EXPECT_EQ(ResolveFontFamily(c.list, inst.Test()), c.expected) << c.list;
  }
  // The last resort is returned without asking.
  Installed none;
  ResolveFontFamily("X", none.Test());
  // X has no alias, so no empty name is asked for between the two.
  EXPECT_EQ(none.asked, (std::vector<std::string>{"X", g.SansSerif}));
}

// Only the text before the first comma counts, after removing blanks, tabs and quotes and ignoring
// case. It must be the generic word itself: the family that monospace maps to is not recognised by
// its own name.
TEST(FontDescription, IsMonospaceFamilyLooksAtTheFirstFamilyOnly)
{
  EXPECT_TRUE(IsMonospaceFamily(" 'Monospace', serif"));
  EXPECT_TRUE(IsMonospaceFamily("monospace"));
  EXPECT_TRUE(IsMonospaceFamily("\t\"MONOSPACE\""));
  EXPECT_TRUE(IsMonospaceFamily("monospace ,serif"));
  EXPECT_FALSE(IsMonospaceFamily("monospaced"));
  EXPECT_FALSE(IsMonospaceFamily("serif, monospace"));
  EXPECT_FALSE(IsMonospaceFamily(""));
  EXPECT_FALSE(IsMonospaceFamily("DejaVu Sans Mono"));
}
