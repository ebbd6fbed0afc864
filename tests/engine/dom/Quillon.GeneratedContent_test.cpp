#include <gtest/gtest.h>

#include "ElementUnits.h"
#include "Quillon.Document.h"
#include "Quillon.GeneratedContent.h"
#include "Quillon.StringId.h"
#include "Quillon.Style.h"
#include "Quillon.TextElements.h"
#include "TestContainer.h"

using namespace domtest;

namespace {

class GeneratedContent : public ::testing::Test {
protected:
  ElementUnits units;
  wltest::TestContainer container;

  std::unique_ptr<TQuillonDocument> Load(const std::string& html)
  {
    return TQuillonDocument::CreateFromString(html, &container, "", "");
  }

  static TQuillonElBeforeAfterBase* Generated(TQuillonElement* owner, bool before)
  {
    auto* tag = dynamic_cast<TQuillonHtmlTag*>(owner);
    if (!tag)
      return nullptr;
    return dynamic_cast<TQuillonElBeforeAfterBase*>(before ? tag->GetBeforeElement(false)
                                                           : tag->GetAfterElement(false));
  }

  // The children as "text|space|img:src" pieces with their text.
  static std::vector<std::string> Pieces(const TQuillonElement* e)
  {
    std::vector<std::string> result;
    for (const TQuillonElement* c : e->Children) {
      std::string s;
      c->AppendText(s);
      if (c->IsSpace())
        result.push_back("space:" + s);
      else if (c->IsText())
        result.push_back("text:" + s);
      else
        result.push_back(c->GetTagName() + ":" + c->GetAttr("src", "") + ":" + c->GetAttr("style", ""));
    }
    return result;
  }

  static std::unique_ptr<TQuillonStyle> Block(const std::string& text)
  {
    auto style = std::make_unique<TQuillonStyle>();
    style->Parse(text, std::string());
    return style;
  }
};

using Strings = std::vector<std::string>;

}  // namespace

TEST_F(GeneratedContent, SummaryTriangleFollowsTheOpenState)
{
  auto doc = Load("<details><summary>More</summary>x</details><details open><summary>Less</summary></details>");
  std::vector<TQuillonElement*> summaries;
  for (const auto& e : doc->Elements())
    if (e->GetTagName() == "summary")
      summaries.push_back(e.get());
  ASSERT_EQ(summaries.size(), 2u);
  auto* closed = Generated(summaries[0], true);
  auto* open = Generated(summaries[1], true);
  ASSERT_TRUE(closed && open);
  EXPECT_EQ(Pieces(closed), Strings({"text:\u25b8"}));  // the blank after the escape ends it
  EXPECT_EQ(Pieces(open), Strings({"text:\u25be"}));
}

TEST_F(GeneratedContent, StringsCountersAttributesAndUrls)
{
  auto doc = Load(R"(<style>
      ol { counter-reset: item 0 }
      li { counter-increment: item }
      li::before { content: "No. " counter(item, upper-roman) "\2014" }
      li::after { content: attr( DATA-X ) url('pic.png') url() }
      p::before { content: "a  b" }
      p::after { content: "\0 \D800 \41\
B" }
    </style>
    <ol><li data-x="y z">one</li><li>two</li></ol><p>text</p>)");
  std::vector<TQuillonElement*> items;
  for (const auto& e : doc->Elements())
    if (e->GetTagName() == "li")
      items.push_back(e.get());
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(Pieces(Generated(items[1], true)),
            Strings({"text:No.", "space: ", "text:II", "text:\u2014"}));
  EXPECT_EQ(Pieces(Generated(items[0], false)),
            Strings({"text:y", "space: ", "text:z", "img:pic.png:display:inline-block"}));
  EXPECT_EQ(Pieces(Generated(items[1], false)), Strings({"img:pic.png:display:inline-block"}));
  TQuillonElement* p = nullptr;
  for (const auto& e : doc->Elements())
    if (e->GetTagName() == "p")
      p = e.get();
  EXPECT_EQ(Pieces(Generated(p, true)), Strings({"text:a", "space: ", "space: ", "text:b"}));
  // 0 and a surrogate give U+FFFD; an escaped line feed continues the line.
  EXPECT_EQ(Pieces(Generated(p, false)), Strings({"text:\ufffd\ufffdAB"}));
}

// Nested lists numbered with counters(): "1", "1.1", "1.2.1" ... as in the CSS lists examples.
TEST_F(GeneratedContent, NestedCountersJoinEveryLevel)
{
  auto doc = Load(R"(<style>
      ol { counter-reset: item }
      li { display: block; counter-increment: item }
      li::before { content: counters(item, ".") " " }
      span::before { content: counter(sibling) }
      i { counter-reset: sibling 7 }
    </style>
    <ol><li>a</li><li>b<ol><li>c</li><li>d<ol><li>e</li><li>f</li><li>g</li></ol></li></ol></li><li>h</li></ol>
    <div><i></i><span></span></div>)");
  std::vector<std::string> numbers;
  for (const auto& e : doc->Elements())
    if (e->GetTagName() == "li") {
      auto* g = Generated(e.get(), true);
      ASSERT_TRUE(g);
      numbers.push_back(Pieces(g).front());
    }
  EXPECT_EQ(numbers, Strings({"text:1", "text:2", "text:2.1", "text:2.2", "text:2.2.1", "text:2.2.2", "text:2.2.3",
                              "text:3"}));
  // A counter reset on an element is seen by its later siblings.
  for (const auto& e : doc->Elements())
    if (e->GetTagName() == "span")
      EXPECT_EQ(Pieces(Generated(e.get(), true)), Strings({"text:7"}));
}

// A separator that holds a comma is one argument, in either kind of quotes; a list style may follow.
TEST_F(GeneratedContent, CountersSeparatorMayHoldAComma)
{
  const std::pair<const char*, const char*> cases[] = {
      {R"(counters(item, ", "))", "2, 2, 1"},
      {R"(counters(item, ', '))", "2, 2, 1"},
      {R"(counters(item, " , ", upper-roman))", "II , II , I"},
      {R"(counters(item,",",lower-alpha))", "b,b,a"},
      {R"(counters(item, "-"))", "2-2-1"},
      {R"(counter(item, upper-roman) ", " counter(item))", "I, 1"},
  };
  for (const auto& [content, expected] : cases) {
    auto doc = Load(std::string("<style>ol { counter-reset: item } li { display: block; counter-increment: item }"
                                "li::before { content: ") +
                    content + " }</style><ol><li>a</li><li>b<ol><li>c</li><li>d<ol><li id=x>e</li></ol></li></ol></li></ol>");
    std::string text;
    for (const auto& e : doc->Elements())
      if (e->GetAttr("id", "") == "x")
        for (const std::string& piece : Pieces(Generated(e.get(), true)))
          text += piece.substr(piece.find(':') + 1);
    EXPECT_EQ(text, expected) << content;
  }
}

TEST_F(GeneratedContent, BlocksWithoutNewContentKeepTheChildren)
{
  auto doc = Load("<p data-v='1'>x</p>");
  TQuillonElement* p = nullptr;
  for (const auto& e : doc->Elements())
    if (e->GetTagName() == "p")
      p = e.get();
  auto* g = dynamic_cast<TQuillonElBeforeAfterBase*>(CreateGeneratedElement(static_cast<TQuillonHtmlTag*>(p), true));
  ASSERT_TRUE(g);
  p->AppendChild(g);
  g->AddStyle(*Block("content: 'a b'"));
  const std::vector<TQuillonElement*> first = g->Children;
  ASSERT_EQ(first.size(), 3u);
  for (const char* block : {"color: red", "content: 'a b'", "content: open-quote", "content: normal",
                            "content: close-quote no-open-quote"}) {
    g->AddStyle(*Block(block));
    EXPECT_EQ(g->Children, first) << block;
  }
  EXPECT_TRUE(g->RetiredChildren.empty());

  // attr() is evaluated again each time: the same value keeps the old children.
  g->AddStyle(*Block("content: attr(data-v)"));
  const std::vector<TQuillonElement*> second = g->Children;
  EXPECT_EQ(Pieces(g), Strings({"text:1"}));
  EXPECT_EQ(g->RetiredChildren.size(), 3u);
  g->AddStyle(*Block("content: attr(data-v)"));
  EXPECT_EQ(g->Children, second);
  p->SetAttr("data-v", "2");
  g->AddStyle(*Block("content: attr(data-v)"));
  EXPECT_EQ(Pieces(g), Strings({"text:2"}));
  EXPECT_EQ(g->RetiredChildren.size(), 4u);

  // var() in content resolves against the element.
  g->AddStyle(*Block("--label: 'v'; content: var(--label)"));
  EXPECT_EQ(Pieces(g), Strings({"text:v"}));
}

// Children replaced during a hover restyle stay alive until the render tree is rebuilt, so the
// old boxes never point at freed elements (ASan would report it).
TEST_F(GeneratedContent, RetiredChildrenLiveUntilTheNextRebuild)
{
  auto doc = Load("<style>p::before{content:'a'} p:hover::before{content:'b c'}</style><p>x</p>");
  TQuillonElement* p = nullptr;
  for (const auto& e : doc->Elements())
    if (e->GetTagName() == "p")
      p = e.get();
  auto* g = Generated(p, true);
  ASSERT_TRUE(g);
  TQuillonElement* old = g->Children.at(0);
  ASSERT_TRUE(p->OnMouseOver());
  doc->RootElement->UpdateStateStyles();
  EXPECT_EQ(Pieces(g), Strings({"text:b", "space: ", "text:c"}));
  ASSERT_EQ(g->RetiredChildren.size(), 1u);
  std::string s;
  old->AppendText(s);  // still alive
  EXPECT_EQ(s, "a");
  doc->RebuildRenderTree();
  EXPECT_TRUE(g->RetiredChildren.empty());
  doc->Restyle();
  p->OnMouseLeave();
  doc->RootElement->UpdateStateStyles();
  EXPECT_EQ(Pieces(Generated(p, true)), Strings({"text:a"}));
}

TEST(GeneratedContentStrings, EscapesAndEnds)
{
  struct Case {
    const char* text;
    const char* expected;
    size_t end;
  };
  const Case cases[] = {
      {"\"abc\" x", "abc", 5},        {"\"a\\\"b\"", "a\"b", 6},         {"\"\\41 B\"", "AB", 7},
      {"\"\\41\r\nB\"", "AB", 8},     {"\"\\110000\"", "\ufffd", 9},     {"\"\\1F600x\"", "\U0001F600x", 9},
      {"\"\\\r\nx\"", "x", 6},        {"\"open", "open", 5},             {"\"end\\", "end", 5},
      {"'it''s'", "it", 4},           {"\"\\D83D\"", "\ufffd", 7},       {"\"\\000000x\"", "\ufffdx", 10},
  };
  for (const Case& c : cases) {
    std::string result;
    size_t pos = 1;
    ParseCssString(result, c.text, pos, c.text[0]);
    EXPECT_EQ(result, c.expected) << c.text;
    EXPECT_EQ(pos, c.end) << c.text;
  }
}
