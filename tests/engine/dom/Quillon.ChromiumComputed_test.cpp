// Headless Chromium as the oracle for the cascade and computed values: each page of
// tests/engine/dom/chromium/computed records getComputedStyle of every element with an id. Here
// the same page is loaded into a document (master sheet, the page's style elements, the test
// container's 800x600 screen), and the computed style dump of each of those elements must give
// Chromium's text for every compared property.
//
// Presentational attributes: the element classes read them through the tag element's attribute
// operations (AddAlignAttribute, AddLengthAttribute, ...). The tags here read the attributes of
// the element-class table the same way, so the page's attributes reach the cascade as they will.
//
// Lengths are compared where Chromium reports computed values: the elements sit inside a
// display:none wrapper, since for a rendered element Chromium reports used lengths; for an
// element outside one (the root and the body) the lengths are left out.
//
// The pages cover specificity, !important, order, the style attribute, inheritance, var(),
// relative units, @media and style media=, quirks mode and presentational attributes. The master
// sheet is not Chromium's: author-set values and the defaults both share are compared; the
// defaults that differ are listed per tag and property. Where the engine keeps a value
// differently by design, the departure is listed below with its reason; a listed departure that
// no longer shows fails the test. The page departures.html shows the departures one element at a
// time; on it, bolder and lighter over the whole weight table and the body's overflow (the
// computed value stays on the body) agree with Chromium.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ChromiumExpectations.h"
#include "ComputedStyleDump.h"
#include "DomFixture.h"
#include "Quillon.StringId.h"
#include "TestContainer.h"
#include "TestSupport.h"

namespace {

// A tag element that reads the presentational attributes of its tag through the tag element's
// operations, as the element classes do.
class PresentationalTag : public TQuillonHtmlTag {
public:
  using TQuillonHtmlTag::TQuillonHtmlTag;
  void ParseOwnAttributes() override
  {
    TQuillonHtmlTag::ParseOwnAttributes();
    const std::string tag = GetTagName();
    auto attr = [this](const char* name) { return GetAttr(name, ""); };
    if (tag == "img") {
      if (HasAttr("width"))
        AddLengthAttribute(qsid_width, attr("width"));
      if (HasAttr("height"))
        AddLengthAttribute(qsid_height, attr("height"));
      for (int id : {qsid_margin_left, qsid_margin_right})
        if (HasAttr("hspace"))
          AddPixelAttribute(id, attr("hspace"));
      for (int id : {qsid_margin_top, qsid_margin_bottom})
        if (HasAttr("vspace"))
          AddPixelAttribute(id, attr("vspace"));
    } else if (tag == "table") {
      if (HasAttr("width"))
        AddNonZeroLengthAttribute(qsid_width, attr("width"));
      if (HasAttr("height"))
        AddLengthAttribute(qsid_height, attr("height"));
    } else if (tag == "tr" && HasAttr("height")) {
      AddLengthAttribute(qsid_height, attr("height"));
    }
    if ((tag == "tr" || tag == "td" || tag == "th" || tag == "div" || tag == "p" || tag == "ol" || tag == "ul") &&
        HasAttr("align"))
      AddAlignAttribute(attr("align"));
    if (tag == "td" || tag == "th") {
      if (HasAttr("width"))
        AddNonZeroLengthAttribute(qsid_width, attr("width"));
      if (HasAttr("height"))
        AddNonZeroLengthAttribute(qsid_height, attr("height"));
      for (TQuillonElement* a = Parent; a; a = a->Parent)
        if (a->GetTagName() == "table") {
          const std::string padding = a->GetAttr("cellpadding", "");
          if (!padding.empty())
            for (int id : {qsid_padding_left, qsid_padding_right, qsid_padding_top, qsid_padding_bottom})
              AddPixelAttribute(id, padding);
          break;
        }
    }
  }
};

std::unique_ptr<TQuillonHtmlTag> MakeTag(TQuillonDocument& doc, const std::string& name)
{
  if (name == "style")
    return std::make_unique<domtest::StyleNode>(&doc);
  return std::make_unique<PresentationalTag>(&doc);
}

void BuildChildren(TQuillonDocument& doc, const TQuillonHtmlNode& node, TQuillonElement* parent)
{
  for (const TQuillonHtmlNode* c : node.Children) {
    TQuillonElement* e = nullptr;
    if (c->Kind == TQuillonHtmlNodeKind::nkElement) {
      auto tag = MakeTag(doc, c->Name);
      tag->SetTagName(c->Name);
      for (const TQuillonHtmlAttribute& a : c->Attributes)
        tag->SetAttr(a.Name, a.Value);
      e = doc.AddElement(std::move(tag));
      if (parent)
        parent->AppendChild(e);
      else
        doc.RootElement = e;
      BuildChildren(doc, *c, e);
      continue;
    }
    if (c->Kind == TQuillonHtmlNodeKind::nkComment)
      e = doc.AddElement(std::make_unique<domtest::CommentNode>(&doc));
    else
      e = doc.AddElement(std::make_unique<domtest::TextNode>(&doc, c->Data));
    if (parent)
      parent->AppendChild(e);
  }
}

// The page's element tree: as the document's loading builds it, with presentational tags.
void Build(TQuillonDocument& doc, const std::string& html)
{
  auto tree = ParseDocument(html);
  doc.QuirksMode = static_cast<uint8_t>(tree->QuirksMode);
  BuildChildren(doc, *tree, nullptr);
}

// Properties whose value Chromium reports as a used value for rendered elements.
const std::set<std::string> UsedLengths = {
    "width", "height", "margin-left", "margin-right", "margin-top", "margin-bottom", "padding-left",
    "padding-right", "padding-top", "padding-bottom", "left", "top", "right", "bottom", "min-width",
    "min-height", "max-width", "max-height", "line-height", "flex-basis", "row-gap", "column-gap",
};

bool InsideDisplayNone(const TQuillonElement* e)
{
  for (const TQuillonElement* a = e->Parent; a; a = a->Parent)
    if (a->Css->Display == DisplayNone)
      return true;
  return false;
}

struct Mismatch {
  std::string Page, Id, Tag, Property, Ours, Theirs, OursFontSize, TheirColor;
};

// Loads the page and lists where the engine's dump differs from Chromium's values.
std::vector<Mismatch> Compare(const std::string& page, int& compared)
{
  std::vector<Mismatch> mismatches;
  wltest::JsonValue runs;
  if (!wltest::LoadChromiumExpectations(page, runs))
    return mismatches;
  const std::string name = std::filesystem::path(page).stem().string();
  wltest::TestContainer container;
  TQuillonDocument doc;
  doc.Container = &container;
  Build(doc, wltest::ReadFileText(wltest::SourceDir() / page));
  doc.LoadMasterAndUserSheets({}, {});
  doc.CascadeAndCompute();
  for (const auto& [id, values] : runs["default"].Object) {
    TQuillonElement* e = doc.GetElementById(id);
    if (!e) {
      ADD_FAILURE() << page << ": no element " << id;
      continue;
    }
    const std::map<std::string, std::string> ours = wltest::DumpComputedStyle(*e->Css);
    const bool lengths = InsideDisplayNone(e);
    for (const auto& [property, value] : values.Object) {
      if (!lengths && UsedLengths.count(property))
        continue;
      auto it = ours.find(property);
      if (it == ours.end()) {
        ADD_FAILURE() << "the dump has no " << property;
        continue;
      }
      ++compared;
      if (it->second != value.String)
        mismatches.push_back({name, id, e->GetTagName(), property, it->second, value.String, ours.at("font-size"),
                              values["color"].String});
    }
  }
  return mismatches;
}

double PixelsOf(const std::string& text)
{
  return text.ends_with("px") ? std::atof(text.c_str()) : -1;
}

TEST(ChromiumComputed, ComputedStylesEqualChromiums)
{
  // Initial and default values that the engine keeps in another form, as (property, engine text,
  // Chromium text).
  struct Form {
    const char* Property;
    const char* Ours;
    const char* Theirs;
  };
  const std::string alignment = "the alignment keyword lists have no normal: the initial value is what normal does "
                                "in flex layout";
  const std::map<std::string, std::pair<Form, std::string>> forms = {
      {"form text-align", {{"text-align", "left", "start"}, "the initial text-align is left: the keyword list has "
                                                            "no start"}},
      {"form justify-content", {{"justify-content", "flex-start", "normal"}, alignment}},
      {"form align-items", {{"align-items", "stretch", "normal"}, alignment}},
      {"form align-content", {{"align-content", "stretch", "normal"}, alignment}},
      {"form row-gap", {{"row-gap", "0", "normal"}, "a gap's initial normal is kept as 0"}},
      {"form column-gap", {{"column-gap", "0", "normal"}, "a gap's initial normal is kept as 0"}},
      {"form flex-basis", {{"flex-basis", "0", "auto"}, "flex-basis is computed for flex items only; other "
                                                        "elements keep 0"}},
      {"form min-width", {{"min-width", "auto", "0px"}, "an auto minimum size stays auto; Chromium reports 0px "
                                                        "outside flex and grid items"}},
      {"form min-height", {{"min-height", "auto", "0px"}, "an auto minimum size stays auto; Chromium reports 0px "
                                                          "outside flex and grid items"}},
      {"form outline-width", {{"outline-width", "0px", "3px"}, "an outline without a style has width 0; "
                                                               "Chromium reports medium"}},
      {"form font-family", {{"font-family", "serif", "\"Times New Roman\""}, "the default family is the "
                                                                             "container's default font name"}},
  };
  const std::string master = "the master sheet is not Chromium's: ";
  const std::string unread = "the CSS-wide keywords initial (except for display, visibility and flex), unset and "
                             "revert are not read: the declaration is dropped";
  const std::string quirks = "quirks mode changes matching and the master sheet only: ";
  std::map<std::string, std::string> departures = {
      {"line-height number", "a number line-height stays a number; Chromium reports its pixels"},
      {"aspect-ratio number", "an aspect ratio is kept as one number; Chromium writes it as a ratio"},
      {"emphasis colour", "the emphasis colour is resolved where it is given (at the root by default) and "
                          "inherited as that colour; Chromium inherits currentcolor"},
      {"img display", master + "img is inline-block"},
      {"img overflow-x", master + "Chromium's clips replaced elements"},
      {"img overflow-y", master + "Chromium's clips replaced elements"},
      {"table box-sizing", master + "Chromium's makes tables border-box"},
      {"table border-left-color", master + "table borders are grey at the top and left, black at the bottom and right"},
      {"table border-top-color", master + "table borders are grey at the top and left, black at the bottom and right"},
      {"table border-right-color", master + "table borders are grey at the top and left, black at the bottom and right"},
      {"table border-bottom-color", master + "table borders are grey at the top and left, black at the bottom and right"},
      {"departures#deco2 text-decoration-line", "decoration lines are inherited, so a descendant reports the lines it "
                                                "draws"},
      {"departures#ox1 overflow-y", "overflow-x and overflow-y are not paired: visible stays visible beside a "
                                    "non-visible value"},
      {"departures#oy1 overflow-x", "overflow-x and overflow-y are not paired: visible stays visible beside a "
                                    "non-visible value"},
      {"departures#f7 font-size", "the size attribute is read by the font element, which is built with the other "
                                  "element classes; until then it is not read"},
      {"departures#ini1", unread},
      {"departures#ini2", unread},
      {"departures#rev3", unread},
      {"quirks#q2", quirks + "a colour without its hash is not read"},
      {"quirks#q3", quirks + "a length without its unit is not read"},
      {"presentational#im5", "vspace and hspace are read as whole pixels (the leading digits)"},
      {"presentational#al7 text-align", "lists take align like div and p (the -webkit- keywords); Chromium maps it to "
                                        "the plain keyword"},
      {"presentational#al8 text-align", "lists take align like div and p (the -webkit- keywords); Chromium maps it to "
                                        "the plain keyword"},
      {"presentational#al9 text-align", "lists take align like div and p (the -webkit- keywords); Chromium maps it to "
                                        "the plain keyword"},
  };
  for (const auto& [key, form] : forms)
    departures[key] = form.second;
  wltest::ExpectedFailures expected(departures);

  int compared = 0;
  std::map<std::string, std::string> seen;  // departure key -> what showed it
  auto note = [&seen](const std::string& key, const Mismatch& m) {
    std::string& s = seen[key];
    if (s.size() < 300)
      s += " " + m.Page + "#" + m.Id + " " + m.Property + " (engine " + m.Ours + ", chromium " + m.Theirs + ")";
  };
  const std::vector<std::string> pages = wltest::ChromiumFixturePages("dom", "computed");
  EXPECT_EQ(pages.size(), 4u);
  for (const std::string& page : pages) {
    for (const Mismatch& m : Compare(page, compared)) {
      const std::string element = m.Page + "#" + m.Id;
      bool formMatch = false;
      for (const auto& [key, form] : forms)
        if (m.Property == form.first.Property && m.Ours == form.first.Ours && m.Theirs == form.first.Theirs) {
          note(key, m);
          formMatch = true;
        }
      if (formMatch)
        continue;
      if (m.Property == "line-height" && PixelsOf(m.Theirs) > 0 && m.Ours.find_first_not_of("0123456789.") ==
          std::string::npos && std::abs(std::atof(m.Ours.c_str()) * PixelsOf(m.OursFontSize) - PixelsOf(m.Theirs)) < 0.01)
        note("line-height number", m);
      else if (m.Property == "aspect-ratio" && m.Theirs == m.Ours + " / 1")
        note("aspect-ratio number", m);
      else if (m.Property == "text-emphasis-color" && m.Theirs == m.TheirColor)
        note("emphasis colour", m);
      else if (departures.count(element + " " + m.Property))
        note(element + " " + m.Property, m);
      else if (departures.count(element))
        note(element, m);
      else if (departures.count(m.Tag + " " + m.Property))
        note(m.Tag + " " + m.Property, m);
      else
        note(element + " " + m.Property, m);
    }
  }
  for (const auto& [key, detail] : seen)
    if (!departures.count(key))
      expected.Check(key, false, detail);
  for (const auto& [key, reason] : departures) {
    auto it = seen.find(key);
    expected.Check(key, it == seen.end(), it == seen.end() ? std::string() : it->second);
  }
  EXPECT_GT(compared, 5000);
  std::printf("%zu pages, %d values compared\n", pages.size(), compared);
}

// The benchmark page (benchmarks/dom_cascade.cpp) holds what its Chromium timing claims: 5,000
// elements, here too, and a sheet of 1,000 rules.
TEST(ChromiumComputed, BenchmarkPageIsTheSizeItClaims)
{
  const std::string page = "tests/engine/dom/chromium/stylerecalc/page.html";
  wltest::JsonValue runs;
  ASSERT_TRUE(wltest::LoadChromiumExpectations(page, runs));
  const wltest::JsonValue& r = runs["default"];
  EXPECT_EQ(r["elements"].Number, 5000);
  EXPECT_EQ(r["rules"].Number, 1000);
  EXPECT_EQ(r["times"].Size(), 5u);
  EXPECT_GT(r["medianMs"].Number, 0);
  TQuillonDocument doc;
  domtest::Build(doc, wltest::ReadFileText(wltest::SourceDir() / page));
  int tags = 0;
  for (const auto& e : doc.Elements())
    if (dynamic_cast<TQuillonHtmlTag*>(e.get()))
      ++tags;
  EXPECT_EQ(tags, 5000);
}

}  // namespace
