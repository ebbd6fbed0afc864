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
