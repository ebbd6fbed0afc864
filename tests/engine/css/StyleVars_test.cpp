// var() substitution over a small fixture tree of elements.
#include <gtest/gtest.h>

#include <memory>

#include "Quillon.StringId.h"
#include "Quillon.Style.h"
#include "StyleDump.h"

using styletest::ValueText;

namespace {

// Builds a small tree of elements for the substitution code to climb: each one owns a declared
// style and points to its parent. The tests fill these styles through Apply, run
// SubstituteVariables or one of the free functions on an element, and compare what is stored
// afterwards, often as text from Get. Ancestors must be filled before the run, since lookups read
// their declared styles. The parent pointer is not owned, so a parent has to outlive its children.
class FixtureElement : public TQuillonStyleElement {
public:
  explicit FixtureElement(FixtureElement* parent = nullptr) : parent_(parent) {}
  TQuillonStyle* DeclaredStyle() const override { return style_.get(); }
  TQuillonStyleElement* ParentElement() const override { return parent_; }

  // Merges a block into the declared style, as the cascade does.
  FixtureElement& Apply(const std::string& block, const std::string& baseUrl = "")
  {
    // Parsing into a separate block and merging it lets a second Apply continue the order numbers
    // instead of restarting them.
    TQuillonStyle rule;
    rule.Parse(block, baseUrl);
    style_->Combine(rule);
    return *this;
  }
  TQuillonStyle& Style() { return *style_; }
  std::string Get(const char* name) { return ValueText(style_->GetProperty(GetStringId(name))); }

private:
  std::unique_ptr<TQuillonStyle> style_ = std::make_unique<TQuillonStyle>();
  FixtureElement* parent_;
};

TEST(StyleVars, SubstitutesFromTheNearestDeclaringAncestor)
{
  FixtureElement root, parent(&root), child(&parent);
  root.Apply("--c: blue; --d: green");
  parent.Apply("--c: red");
  // --c is declared twice above the child, so the parent's red must hide the root's blue. The two
  // --missing references differ only in the fallback: one becomes yellow, the other has to stay as
  // written.
  child.Apply("width: 1px; color: var(--c); background-color: var(--missing, yellow); border-top-color: var(--missing)");
  child.Apply("outline-color: var(--d)");
  // Taken before the run, because a substituted value must keep the cascade position of its
  // declaration.
  const int32_t colorOrder = child.Style().GetProperty(qsid_color).Order;
  child.Style().SubstituteVariables(&child);
  EXPECT_EQ(child.Get("color"), "rgba(255,0,0,255)");
  EXPECT_EQ(child.Style().GetProperty(qsid_color).Order, colorOrder);
  EXPECT_EQ(child.Get("background-color"), "rgba(255,255,0,255)");
  EXPECT_EQ(child.Get("border-top-color"), "var{var(--missing)}");
  EXPECT_EQ(child.Get("outline-color"), "rgba(0,128,0,255)");
  EXPECT_TRUE(child.Style().HasVarReferences);
}

TEST(StyleVars, CyclesAndCaseSensitiveNames)
{
  FixtureElement e;
  // --a and --b refer to each other and --self to itself, so none can end in a value. The function
  // name matches in any letter case, but --main and --Main are two different properties.
  e.Apply("--a: var(--b); --b: var(--a); width: var(--a); --Main: 5px; height: var(--main); "
          "min-width: VAR(--Main); --self: var(--self)");
  e.Style().SubstituteVariables(&e);
  EXPECT_EQ(e.Get("width"), "var{var(--a)}");
  EXPECT_EQ(e.Get("height"), "var{var(--main)}");
  EXPECT_EQ(e.Get("min-width"), "5px");
  EXPECT_EQ(e.Get("--self"), "var{var(--self)}");
}

TEST(StyleVars, ShorthandsKeepTheirSubstitutedTokens)
{
  FixtureElement e;
  // margin can only be split once its tokens are known: --y becomes "1px 1px", which is then read
  // as a shorthand.
  e.Apply("--x: 1px; --y: var(--x) var(--x); margin: var(--y)");
  e.Style().SubstituteVariables(&e);
  EXPECT_EQ(e.Get("margin-top"), "1px");
  EXPECT_EQ(e.Get("margin-left"), "1px");
  EXPECT_EQ(e.Get("margin"), "var{1px 1px}");
  // The longhands share the shorthand's number, so they take its place in the cascade.
  EXPECT_EQ(e.Style().GetProperty(qsid_margin_top).Order, e.Style().GetProperty(qsid_margin).Order);
}

TEST(StyleVars, EmptyFallbackAndInvalidArguments)
{
  FixtureElement e;
  // An empty fallback is legal and yields no tokens, while var(a) names no custom property and
  // stays untouched.
  e.Apply("width: var(--a,); --z: var(--a,); height: var(a); min-height: var(--q, 1px) var(--q, 2px)");
  e.Style().SubstituteVariables(&e);
  // The stored tokens are substituted in place; the empty value is then dropped.
  EXPECT_EQ(e.Get("width"), "var{}");
  // Unlike width, a custom property may be empty, so this value counts as resolved and loses its
  // var mark.
  EXPECT_EQ(e.Get("--z"), "{}");
  EXPECT_EQ(e.Get("height"), "var{var(a)}");
  EXPECT_EQ(e.Get("min-height"), "var{1px 2px}");  // two values for one length: dropped
}

TEST(StyleVars, BaseUrlOfTheDeclaringSheet)
{
  FixtureElement parent, child(&parent);
  parent.Apply("--u: url(img.png)", "sheet-base/");
  // The relative url was written in the parent's block, so its base must travel with it and
  // replace the child's.
  child.Apply("background-image: var(--u)", "attribute-base/");
  child.Style().SubstituteVariables(&child);
  EXPECT_EQ(child.Get("background-image"), "{url(img.png)}");
  EXPECT_EQ(child.Get("background-image-baseurl"), "'sheet-base/'");
}

TEST(StyleVars, ChainLimit)
{
  // The custom properties sit on the parent, so only the child's own declaration is resolved.
  auto chain = [](int length) {
    // chain(2) gives "--v0: var(--v1); --v1: var(--v2); --v2: 7px", so a length of n declares n +
    // 1 properties.
    std::string block;
    for (int i = 0; i < length; ++i)
      block += "--v" + std::to_string(i) + ": var(--v" + std::to_string(i + 1) + "); ";
    return block + "--v" + std::to_string(length) + ": 7px";
  };
  auto resolve = [&](int length) {
    FixtureElement parent, child(&parent);
    parent.Apply(chain(length));
    child.Apply("width: var(--v0)");
    child.Style().SubstituteVariables(&child);
    return child.Get("width");
  };
  EXPECT_EQ(resolve(10), "7px");
  // The property itself and 255 custom properties fill the chain; one more is refused.
  EXPECT_EQ(resolve(254), "7px");
  // Length 255 means 256 custom properties, --v0 to --v255. The refused declaration keeps its
  // original reference, not a partly expanded one.
  EXPECT_EQ(resolve(255), "var{var(--v0)}");
}

TEST(StyleVars, TokenBudget)
{
  std::string many;
  for (int i = 0; i < 1000; ++i)
    many += " 1";
  std::string refs;
  for (int i = 0; i < 66; ++i)
    refs += " var(--a)";
  FixtureElement parent, e(&parent);
  parent.Apply("--a:" + many + "; --b:" + refs);
  // Both declarations belong to one SubstituteVariables call, so refusing content must not keep
  // --c from resolving.
  e.Apply("content: var(--b); --c: var(--a) var(--a)");
  e.Style().SubstituteVariables(&e);
  // 66,000 tokens exceed the budget of one run; 2,000 do not.
  EXPECT_EQ(e.Get("content"), "var{var(--b)}");
  EXPECT_EQ(e.Style().GetProperty(GetStringId("--c")).TokenList->Count(), 2000);
}

TEST(StyleVars, DepthLimit)
{
  // nested(2, "x") gives "((x))".
  auto nested = [](int depth, const std::string& inner) {
    return std::string(static_cast<size_t>(depth), '(') + inner + std::string(static_cast<size_t>(depth), ')');
  };
  FixtureElement e;
  // Depth adds up across references: --fits reaches 100 + 150 = 250 levels and is accepted, --too
  // reaches 120 + 150 = 270 and is refused.
  e.Apply("--deep: " + nested(150, "x") + "; --fits: " + nested(100, "var(--deep)") + "; --too: " +
          nested(120, "var(--deep)"));
  e.Style().SubstituteVariables(&e);
  EXPECT_FALSE(e.Style().GetProperty(GetStringId("--fits")).HasVar);
  EXPECT_TRUE(e.Style().GetProperty(GetStringId("--too")).HasVar);
}

TEST(StyleVars, ResolveVarReferences)
{
  FixtureElement parent, child(&parent);
  parent.Apply("--accent: red; --w: 10px");
  EXPECT_EQ(ResolveVarReferences("var(--accent)", &child), "red");
  EXPECT_EQ(ResolveVarReferences("calc(var(--w) + 1px)", &child), "calc(10px + 1px)");
  // Blanks survive: one stands before the call and one belongs to the fallback after the comma,
  // hence two before blue.
  EXPECT_EQ(ResolveVarReferences("fill: Var(--nope, blue) ", &child), "fill:  blue ");
  EXPECT_EQ(ResolveVarReferences("var(--accent)", nullptr), "var(--accent)");
  EXPECT_EQ(ResolveVarReferences("no references", &child), "no references");
  // The opening parenthesis decides, so an unclosed call counts.
  EXPECT_TRUE(ContainsVarCall("x VaR(y"));
  EXPECT_FALSE(ContainsVarCall("variable"));
}

TEST(StyleVars, ElementsWithoutStyle)
{
  // An element with no style at all: the search must step over its null and go on to the parent.
  class Bare : public TQuillonStyleElement {
  public:
    explicit Bare(TQuillonStyleElement* parent) : parent_(parent) {}
    TQuillonStyle* DeclaredStyle() const override { return nullptr; }
    TQuillonStyleElement* ParentElement() const override { return parent_; }
    TQuillonStyleElement* parent_;
  };
  FixtureElement root;
  root.Apply("--k: 3px");
  Bare middle(&root);
  EXPECT_NE(FindCustomProperty(&middle, GetStringId("--k")), nullptr);
  EXPECT_EQ(FindCustomProperty(&middle, GetStringId("--none")), nullptr);
  EXPECT_EQ(FindCustomProperty(nullptr, GetStringId("--k")), nullptr);
}

}  // namespace

namespace {

// The one-pass substitution gives exactly what repeated first-reference searches give.
TEST(StyleVars, OnePassMatchesRepeatedSearches)
{
  FixtureElement root, e(&root);
  root.Apply("--a: 1px; --b: var(--a) f(var(--a)); --u: url(x.png); --loop: var(--loop2); --loop2: var(--loop); "
             "--n: var(--missing); --deep: g(h(var(--a)))",
             "root/");
  const char* values[] = {
      "var(--a) var(--b) var(--a)",
      "f(var(--missing) var(--a)) var(--a)",
      "var(--missing) var(--a)",
      "var(--missing, var(--a) var(--missing)) var(--a)",
      "var(--missing, var(--loop)) var(--a)",
      "x var(--n) var(--a)",
      "f(var(--n) var(--a)) var(--u) var(--a)",
      "var(--deep, 1) [var(--a) {var(--b)}] var(a) var(--a)",
      "var(--a,) var(--q,) var(--b, 2)",
      "var(--loop) var(--a)",
  };
  for (const char* text : values) {
    auto list = ParseCssTokens(text, cpfNest | cpfRemoveWhitespace);
    TQuillonCssTokenList once(true), repeated(true);
    // Both algorithms change their list in place, so each gets its own copy of the same tokens.
    CloneCssTokens(*list, once);
    CloneCssTokens(*list, repeated);
    TQuillonVarResolution a = TQuillonVarResolution::Init(), b = TQuillonVarResolution::Init();
    std::vector<int> stackA{qsid_content}, stackB{qsid_content};
    SubstituteAllVars(once, &e, stackA, 0, a);
    // Each call handles one reference; the loop ends when a call reports nothing more to
    // substitute.
    while (SubstituteFirstVar(repeated, &e, stackB, 0, b)) {
    }
    std::string textA, textB;
    CssTokensToText(textA, once, 0, -1, true);
    CssTokensToText(textB, repeated, 0, -1, true);
    EXPECT_EQ(textA, textB) << text;
    EXPECT_EQ(a.Failed, b.Failed) << text;
    // Equal text is not enough: both ways must also charge the same number of tokens to the
    // budget.
    EXPECT_EQ(a.Budget, b.Budget) << text;
    EXPECT_EQ(a.BaseUrl, b.BaseUrl) << text;
  }
}

// Many references in one value are substituted in one pass over the value, not by searching it
// again from the start for each of them.
TEST(StyleVars, ManyReferencesInOneValue)
{
  FixtureElement parent, child(&parent);
  parent.Apply("--a: 1");
  std::string block = "content:";
  for (int i = 0; i < 20000; ++i)
    block += " var(--a)";
  child.Apply(block);
  child.Style().SubstituteVariables(&child);
  const TQuillonPropertyValue& content = child.Style().GetProperty(qsid_content);
  ASSERT_EQ(content.Kind, TQuillonValueKind::vkString);
  // Each reference becomes the single character 1: 20,000 digits and 19,999 blanks between them
  // make 39,999.
  EXPECT_EQ(content.StringValue.size(), 20000u * 2 - 1);
}

}  // namespace
