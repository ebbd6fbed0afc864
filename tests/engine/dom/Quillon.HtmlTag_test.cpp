#include <gtest/gtest.h>

#include "DomFixture.h"
#include "Quillon.StringId.h"

using namespace domtest;

TEST(ElementTree, BaseElementRefusesChildrenAndTagElementKeepsOrder)
{
  TQuillonDocument doc;
  TQuillonElement* base = doc.AddElement(std::make_unique<CommentNode>(&doc));
  TQuillonElement* other = doc.AddElement(std::make_unique<CommentNode>(&doc));
  EXPECT_FALSE(base->AppendChild(other));
  EXPECT_TRUE(base->Children.empty());
  EXPECT_EQ(other->Parent, nullptr);

  auto* root = static_cast<TQuillonHtmlTag*>(doc.AddElement(std::make_unique<TQuillonHtmlTag>(&doc)));
  auto* a = doc.AddElement(std::make_unique<TQuillonHtmlTag>(&doc));
  auto* b = doc.AddElement(std::make_unique<TQuillonHtmlTag>(&doc));
  auto* c = doc.AddElement(std::make_unique<TQuillonHtmlTag>(&doc));
  EXPECT_TRUE(root->AppendChild(b));
  EXPECT_TRUE(root->InsertChild(a, b));
  EXPECT_TRUE(root->InsertChild(c, nullptr));
  EXPECT_FALSE(root->InsertChild(base, other));  // "before" is not a child
  EXPECT_EQ(root->Children, (std::vector<TQuillonElement*>{a, b, c}));
  EXPECT_FALSE(root->AppendChild(nullptr));

  auto* grandchild = doc.AddElement(std::make_unique<TQuillonHtmlTag>(&doc));
  a->AppendChild(grandchild);
  EXPECT_TRUE(grandchild->IsDescendantOf(root));
  EXPECT_FALSE(grandchild->IsDescendantOf(grandchild));
  EXPECT_FALSE(root->RemoveChild(grandchild));  // not its parent
  EXPECT_TRUE(root->RemoveChild(b));
  EXPECT_EQ(b->Parent, nullptr);
  EXPECT_EQ(root->Children, (std::vector<TQuillonElement*>{a, c}));

  const size_t before = doc.ElementCount();
  a->ClearChildren();
  EXPECT_TRUE(a->Children.empty());
  EXPECT_EQ(doc.ElementCount(), before - 1);
}

TEST(HtmlTag, AttributesClassesAndIds)
{
  TQuillonDocument doc;
  TQuillonHtmlTag tag(&doc);
  tag.SetAttr("CLASS", "b  a b");
  EXPECT_EQ(tag.ClassNames, (std::vector<std::string>{"b", "a", "b"}));
  std::vector<int32_t> ids{GetOrAddStringId("b"), GetOrAddStringId("a"), GetOrAddStringId("b")};
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(tag.ClassIds, ids);
  EXPECT_EQ(tag.GetAttr("class", "none"), "none");  // names are exact
  EXPECT_EQ(tag.GetAttr("CLASS", ""), "b  a b");

  tag.SetAttr("class", "x \"y z\"");  // a quoted run stays one word, quotes included
  EXPECT_EQ(tag.ClassNames, (std::vector<std::string>{"x", "\"y z\""}));

  tag.SetAttr("id", "");
  EXPECT_EQ(tag.GetIdStringId(), EmptyNameId);
  tag.SetAttr("id", "Main");
  EXPECT_EQ(tag.GetIdStringId(), GetOrAddStringId("Main"));

  TQuillonHtmlTag anonymous(&doc);
  EXPECT_EQ(anonymous.GetDebugName(), "anon [html_tag]");
  anonymous.SetTagName("DIV");
  EXPECT_EQ(anonymous.GetDebugName(), "div [html_tag]");
  EXPECT_EQ(anonymous.GetTagId(), qsid_div);
}

TEST(HtmlTag, QuirksModeLowersClassAndIdNames)
{
  TQuillonDocument quirks;
  Build(quirks, "<p id=P1 class=Foo>x</p>");
  EXPECT_EQ(Query(quirks, ".foo"), "P1");
  EXPECT_EQ(Query(quirks, ".Foo"), "P1");  // the selector is lowered too

  TQuillonDocument standard;
  Build(standard, "<!DOCTYPE html><p id=p1 class=Foo>x</p>");
  EXPECT_EQ(Query(standard, ".foo"), "");
  EXPECT_EQ(Query(standard, ".Foo"), "p1");
}

struct MatchCase {
  const char* selector;
  const char* expected;
};

class Matching : public ::testing::TestWithParam<MatchCase> {};

constexpr const char* MatchingPage = R"(<!DOCTYPE html><html lang="en-GB"><body>
<div id=list>
  <h1 id=h>t</h1>
  <p id=p1 class="a">1</p>
  <!-- c -->
  <p id=p2 class="b a">2</p>
  <p id=p3 class=a>3</p>
  <span id=s4>4</span>
  <p id=p5 lang=en>5</p>
  <p id=p6 lang=english data-x="abcdef"> </p>
  <p id=p7><!-- only a comment --></p>
</div>
<h2 id=h2></h2><p id=after>x</p>
<fieldset id=fs disabled>
  <legend id=lg><button id=b1>in legend</button></legend>
  <legend id=lg2><button id=b2>second legend</button></legend>
  <button id=b3>x</button>
</fieldset>
<input id=i1><input id=i2 disabled>
</body></html>)";

TEST_P(Matching, QuerySelectorAllInDocumentOrder)
{
  TQuillonDocument doc;
  Build(doc, MatchingPage);
  EXPECT_EQ(Query(doc, GetParam().selector), GetParam().expected) << GetParam().selector;
}

INSTANTIATE_TEST_SUITE_P(
    Selectors, Matching,
    ::testing::Values(
        MatchCase{"#list > p:first-of-type", "p1"},
        // White-space text between siblings is skipped, a comment is not.
        MatchCase{"h1 + p", "p1"}, MatchCase{"p.a + p", "p3"}, MatchCase{"h2 + p", "after"},
        MatchCase{"h1 ~ span", "s4"}, MatchCase{"span ~ p", "p5 p6 p7"},
        MatchCase{"html:first-child", ""},  // the root has no parent
        MatchCase{"#list > :first-child", "h"},
        MatchCase{"#list > :nth-child(0n+0)", ""},
        MatchCase{"#list > :nth-child(-n+3)", "h p1"},  // the comment is the third child
        MatchCase{"#list > :nth-child(2n of .a)", "p2"},
        MatchCase{"#list > :nth-last-child(1)", "p7"},
        MatchCase{"#list > p:nth-last-of-type(2)", "p6"},
        MatchCase{"#list > p:nth-of-type(2n+1)", "p1 p3 p6"},
        MatchCase{"#list > :last-child", "p7"},
        MatchCase{"#list span:only-of-type", "s4"},
        MatchCase{"legend:only-child", ""},
        MatchCase{"button:only-child", "b1 b2"},
        MatchCase{"p:empty", "p7"},  // a single space is not empty
        MatchCase{"h2:empty", "h2"},
        MatchCase{"[lang|=en]", "html p5"}, MatchCase{"[class~=a]", "p1 p2 p3"},
        MatchCase{"[data-x^=abc]", "p6"}, MatchCase{"[data-x$=def]", "p6"}, MatchCase{"[data-x*=cde]", "p6"},
        MatchCase{"[data-x^='']", ""}, MatchCase{"[data-x=ABCDEF i]", "p6"}, MatchCase{"[data-x=ABCDEF]", ""},
        MatchCase{"p:lang(en)", "p1 p2 p3 p5 p6 p7 after"},  // the root's lang decides
        MatchCase{"p:lang(fr)", ""},
        MatchCase{"button:disabled", "b2 b3"},  // only the first legend escapes the fieldset
        MatchCase{"input:enabled", "i1"}, MatchCase{"input:disabled", "i2"},
        MatchCase{"p:not(.a):not(:empty)", "p5 p6 after"},
        MatchCase{"div :is(h1, span)", "h s4"},
        MatchCase{"body > div p.a.b", "p2"}, MatchCase{"p:hover", ""}, MatchCase{"#nope, #p3", "p3"}));

TEST(HtmlTag, PseudoClassesIgnoredWhileCascadingAreMarkedStateDependent)
{
  TQuillonDocument doc;
  Build(doc, "<!DOCTYPE html><div id=d><a id=x href=#>x</a></div>");
  auto* a = ById(doc, "x");
  auto list = ParseSelectorText("div:hover > a", 0, false);
  EXPECT_EQ(a->MatchesSelector(*list[0], false), MatchFound | MatchStateDependent);
  EXPECT_EQ(a->MatchesSelector(*list[0], true), 0);
  EXPECT_TRUE(a->OnMouseOver());
  EXPECT_FALSE(a->OnMouseOver());  // nothing changes the second time
  EXPECT_EQ(a->MatchesSelector(*list[0], true), MatchFound);

  EXPECT_TRUE(a->OnLButtonDown());
  EXPECT_TRUE(ById(doc, "d")->HasPseudoClass(qsid_active));
  EXPECT_TRUE(a->OnMouseLeave());  // clears active as well as hover, on the whole chain
  for (TQuillonElement* e = a; e; e = e->Parent) {
    EXPECT_FALSE(static_cast<TQuillonHtmlTag*>(e)->HasPseudoClass(qsid_hover));
    EXPECT_FALSE(static_cast<TQuillonHtmlTag*>(e)->HasPseudoClass(qsid_active));
  }

  EXPECT_TRUE(a->SetPseudoClass(qsid_focus, true));
  EXPECT_TRUE(ById(doc, "d")->HasPseudoClass(qsid_focus_within));
  EXPECT_TRUE(a->SetPseudoClass(qsid_focus, false));
  EXPECT_FALSE(ById(doc, "d")->HasPseudoClass(qsid_focus_within));
}

TEST(HtmlTag, NthChildArithmeticDoesNotOverflow)
{
  TQuillonDocument doc;
  Build(doc, "<!DOCTYPE html><div id=d><i id=i1></i><i id=i2></i><i id=i3></i></div>");
  auto* d = ById(doc, "d");
  TQuillonElement* third = d->Children[2];
  EXPECT_TRUE(d->IsNthChild(third, 1, 3, false, nullptr));
  // p − b and (p − b) × a need 64 bits here.
  EXPECT_FALSE(d->IsNthChild(third, 2147483647, -2147483647, false, nullptr));
  EXPECT_FALSE(d->IsNthChild(third, -2147483647, 2147483647, false, nullptr));
  EXPECT_TRUE(d->IsNthChild(third, -2147483647, 3, false, nullptr));
  EXPECT_FALSE(d->IsNthChild(third, 2147483647, 4, false, nullptr));
}

TEST(ElementCounters, ScopesAcrossSiblingsAndNesting)
{
  TQuillonDocument doc;
  Build(doc, "<!DOCTYPE html><ol id=o><li id=a><ol id=inner><li id=x></li><li id=y></li></ol></li>"
             "<li id=b></li></ol>");
  const int32_t id = GetStringId("item");
  auto* o = ById(doc, "o");
  auto* a = ById(doc, "a");
  auto* b = ById(doc, "b");
  auto* x = ById(doc, "x");
  auto* y = ById(doc, "y");
  // With no counter in scope an increment instantiates it on the parent.
  a->IncrementCounter(id, 1);
  ASSERT_TRUE(o->Counters);
  EXPECT_EQ(o->Counters->at(id), 1);
  ById(doc, "inner")->ResetCounter(id, 0);
  x->IncrementCounter(id, 1);
  y->IncrementCounter(id, 1);
  b->IncrementCounter(id, 1);
  std::string text;
  y->GetCountersText(text, {"item", "\".\""});
  EXPECT_EQ(text, "2.2");
  b->GetCounterText(text, "item", "decimal");
  EXPECT_EQ(text, "2");
  y->GetCountersText(text, {"item"});
  EXPECT_EQ(text, "");
  y->GetCountersText(text, {"nothing", "-"});
  EXPECT_EQ(text, "0");

  // Values clamp to 32 bits.
  b->ResetCounter(id, 2147483600);
  b->IncrementCounter(id, 1000);
  EXPECT_EQ(b->Counters->at(id), 2147483647);
}

namespace {

// Selectors whose first candidate (the nearest ancestor or sibling that matches a step) fails
// further left while a later candidate succeeds.
constexpr const char* CandidatesPage = R"(<!DOCTYPE html><body>
<div class=a id=a1><div class=b id=b1><div class=b id=b2><span class=c id=c1></span></div></div></div>
<div class=a id=a2></div><div class=b id=b3><div class=b id=b4><span class=c id=c2></span></div></div>
<div id=list1><i class=a></i><i class=b id=s1></i><i class=x></i><i class=b id=s2></i><i class=c id=s3></i></div>
<div id=list2><i class=x></i><i class=b id=s4></i><i class=a></i><i class=b id=s5></i><i class=c id=s6></i></div>
<section class=a><p class=b id=p1><em class=d id=d1></em></p><p class=c id=p2><em class=d id=d2></em></p></section>
<div class=a id=a3><div class=c id=c3><div class=a id=a4><span class=d id=d3></span></div></div></div>
</body>)";

struct CandidateCase {
  const char* selector;
  const char* expected;
};

class LaterCandidates : public ::testing::TestWithParam<CandidateCase> {};

}  // namespace

TEST_P(LaterCandidates, MatchWhereTheNearestCandidateFails)
{
  TQuillonDocument doc;
  Build(doc, CandidatesPage);
  EXPECT_EQ(Query(doc, GetParam().selector), GetParam().expected) << GetParam().selector;
}

INSTANTIATE_TEST_SUITE_P(
    Selectors, LaterCandidates,
    ::testing::Values(
        // c1's nearest .b (b2) is not a child of .a; b1 is.
        CandidateCase{".a > .b .c", "c1"},
        // c2's nearest .b (b4) follows no .a; b3 does.
        CandidateCase{".a + .b .c", "c2"}, CandidateCase{".a ~ .b .c", "c2"},
        // The nearest .b before s3 follows .x; an earlier one follows .a (list1). In list2 the
        // nearest one follows .a directly.
        CandidateCase{".a + .b ~ .c", "s3 s6"}, CandidateCase{".a ~ .b ~ .c", "s3 s6"},
        CandidateCase{".x + .b ~ .c", "s3 s6"},
        // A sibling step under a descendant step, and the other way round.
        CandidateCase{".a > .b ~ .c .d", "d2"}, CandidateCase{".a .b + .c > .d", "d2"},
        // d3's nearest ancestor is .a, not .c; the .c above it is a child of .a. Where no .b
        // lies above the nearest .a, none lies above a further one.
        CandidateCase{".a > .c .d", "d2 d3"}, CandidateCase{".a > .c > .a .d", "d3"},
        CandidateCase{".c .a > .d", "d3"}, CandidateCase{".b .a .d", ""},
        // Complex selectors inside :is() and :not() fail only where they are.
        CandidateCase{":is(.a > .b) .c", "c1"}, CandidateCase{"span:not(.a .b > .c)", "c2 d3"},
        CandidateCase{"em:not(.b > .d)", "d2"}));

namespace {

// A tag element that counts the compounds it is tested against; past a budget it refuses every
// compound, so that a matcher that would try every combination of candidates ends quickly.
class CountingTag : public TQuillonHtmlTag {
public:
  using TQuillonHtmlTag::TQuillonHtmlTag;
  static inline int64_t Tests = 0;
  static inline int64_t Budget = 0;
  int MatchesSimpleSelector(const TQuillonCompoundSelector& compound, bool pseudo) override
  {
    return ++Tests > Budget ? 0 : TQuillonHtmlTag::MatchesSimpleSelector(compound, pseudo);
  }
};

TQuillonHtmlTag* AddCountingTag(TQuillonDocument& doc, TQuillonElement* parent, const char* name)
{
  auto tag = std::make_unique<CountingTag>(&doc);
  tag->SetTagName(name);
  auto* e = static_cast<TQuillonHtmlTag*>(doc.AddElement(std::move(tag)));
  if (parent)
    parent->AppendChild(e);
  return e;
}

}  // namespace

TEST(HtmlTag, SelectorMatchingWorkIsBoundedByTheTreeTimesTheSteps)
{
  // Each element of a deep or wide tree is matched; a step that finds no candidate for the part
  // to its left must not make the matcher try every other combination of candidates to its right.
  const struct {
    const char* name;
    const char* selector;
    bool nested;  // spans nested in one another, else i siblings in one parent
    int count;
  } cases[] = {
      {"descendants", "q span span span span span", true, 100},
      {"children and descendants", "q > span span > span span", true, 100},
      {"siblings", "q ~ i ~ i ~ i ~ i", false, 300},
      {"siblings under descendants", "q i ~ i ~ i ~ i", false, 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TQuillonDocument doc;
    TQuillonHtmlTag* root = AddCountingTag(doc, nullptr, "html");
    doc.RootElement = root;
    std::vector<TQuillonHtmlTag*> elements;
    TQuillonElement* parent = root;
    for (int i = 0; i < c.count; ++i) {
      elements.push_back(AddCountingTag(doc, parent, c.nested ? "span" : "i"));
      if (c.nested)
        parent = elements.back();
    }
    auto list = ParseSelectorText(c.selector, 0, false);
    ASSERT_EQ(list.size(), 1u);
    const int64_t steps = 6;
    const int64_t size = c.count + 1;
    CountingTag::Budget = size * steps;
    int64_t most = 0;
    for (TQuillonHtmlTag* e : elements) {
      CountingTag::Tests = 0;
      EXPECT_EQ(e->MatchesSelector(*list[0], true), 0);
      most = std::max(most, CountingTag::Tests);
    }
    EXPECT_LE(most, size * steps);
  }
}
