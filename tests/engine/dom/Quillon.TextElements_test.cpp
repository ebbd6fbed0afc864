#include <gtest/gtest.h>

#include "ElementUnits.h"
#include "Quillon.Document.h"
#include "Quillon.TextElements.h"
#include "Quillon.WordBreaks.h"
#include "TestContainer.h"

using namespace domtest;

namespace {

class TextElements : public ::testing::Test {
protected:
  ElementUnits units;
  wltest::TestContainer container;

  std::unique_ptr<TQuillonDocument> Load(const std::string& html)
  {
    return TQuillonDocument::CreateFromString(html, &container, "", "");
  }

  static std::vector<TQuillonElText*> Texts(const TQuillonElement* parent)
  {
    std::vector<TQuillonElText*> result;
    for (TQuillonElement* c : parent->Children)
      if (auto* t = dynamic_cast<TQuillonElText*>(c))
        result.push_back(t);
    return result;
  }

  static std::string Shown(const TQuillonElement* e)
  {
    std::string s;
    e->GetText(s);
    return s;
  }
};

TQuillonElement* FindTag(const TQuillonDocument& doc, const std::string& tag)
{
  for (const auto& e : doc.Elements())
    if (e->GetTagName() == tag)
      return e.get();
  return nullptr;
}

}  // namespace

// Under white-space normal a space element is one blank whatever it holds; a single LF under
// the preserving modes is a break with no size.
TEST_F(TextElements, SpacesCollapseOrBreakByWhiteSpace)
{
  struct Case {
    const char* whiteSpace;
    const char* text;
    bool collapsible, isBreak;
    const char* shown;
    float width;
  };
  const Case cases[] = {
      {"normal", "   ", true, false, " ", 16},   {"normal", "\t", true, false, " ", 16},
      {"normal", "\n", true, false, " ", 16},    {"nowrap", "\n", true, false, " ", 16},
      {"pre-line", "\n", true, true, " ", 0},    {"pre", "\n", false, true, "\n", 0},
      {"pre-wrap", "\n", false, true, "\n", 0},  {"pre", "  ", false, false, "  ", 32},
      {"pre", "\t", false, false, "    ", 64},
  };
  for (const Case& c : cases) {
    auto doc = Load(std::string("<div style='white-space:") + c.whiteSpace + "'>a</div>");
    TQuillonElement* div = FindTag(*doc, "div");
    ASSERT_TRUE(div);
    TQuillonElSpace space(c.text, doc.get());
    div->AppendChild(&space);
    space.ComputeStyles(false);
    EXPECT_EQ(space.IsCollapsibleSpace(), c.collapsible) << c.whiteSpace;
    EXPECT_EQ(space.IsBreak(), c.isBreak) << c.whiteSpace;
    EXPECT_EQ(Shown(&space), c.shown) << c.whiteSpace;
    EXPECT_EQ(space.Width, c.width) << c.whiteSpace;
    EXPECT_EQ(space.Height, c.isBreak ? 0 : 16) << c.whiteSpace;
    div->RemoveChild(&space);
  }
}

// A text element with an embedded tab or line feed (from a title or generated content): tabs
// become four blanks; line feeds go only under white-space normal. AppendText keeps the source.
TEST_F(TextElements, TabsAndLineFeedsInOneWord)
{
  struct Case {
    const char* whiteSpace;
    const char* text;
    const char* shown;
  };
  const Case cases[] = {{"normal", "a\tb", "a    b"}, {"normal", "a\nb\r", "ab"}, {"nowrap", "a\nb", "a\nb"},
                        {"pre", "a\nb", "a\nb"},       {"pre-line", "a\nb", "a\nb"}, {"pre-wrap", "a\tb", "a    b"}};
  for (const Case& c : cases) {
    auto doc = Load(std::string("<p style='white-space:") + c.whiteSpace + "'>x</p>");
    TQuillonElement* p = FindTag(*doc, "p");
    TQuillonElText text(c.text, doc.get());
    p->AppendChild(&text);
    text.ComputeStyles(false);
    EXPECT_EQ(Shown(&text), c.shown) << c.whiteSpace;
    EXPECT_EQ(text.Width, 16.0f * static_cast<float>(std::string(c.shown).size())) << c.whiteSpace;
    std::string source;
    text.AppendText(source);
    EXPECT_EQ(source, c.text);
    p->RemoveChild(&text);
  }
}

TEST_F(TextElements, TransformChangesWhatIsShownNotTheSource)
{
  auto doc = Load("<p style='text-transform:uppercase; position:relative; left:3px'>hello world</p>");
  TQuillonElement* p = FindTag(*doc, "p");
  auto texts = Texts(p);
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(Shown(texts[0]), "HELLO");
  std::string content;
  p->GetTextContent(content);
  EXPECT_EQ(content, "hello world");
  EXPECT_EQ(texts[0]->GetCss().Position, 1);  // relative, with the parent's offsets
  EXPECT_EQ(texts[0]->GetCss().Offsets.Left.GetValue(), 3);
  EXPECT_EQ(texts[0]->GetDebugName(), "text: \"hello\"");
  EXPECT_EQ(texts[1]->GetDebugName(), "space: \" \"");
  TQuillonElSpace tab("\t\n\r", doc.get());
  EXPECT_EQ(tab.GetDebugName(), "space: \"\\t\\n\\r\"");
}

TEST_F(TextElements, WordsMeetingWithoutASpaceStayTogetherButCjkBreaks)
{
  TQuillonDocument doc;
  TQuillonElText latin("abc", &doc), hangul("\xed\x95\x9c\xea\xb8\x80", &doc), han("\xe4\xb8\xad", &doc),
      latin2("def", &doc), mixed("x\xed\x95\x9c", &doc);
  TQuillonElSpace space(" ", &doc);
  EXPECT_TRUE(latin.IsContinuedBy(&hangul));
  EXPECT_TRUE(hangul.IsContinuedBy(&latin));
  EXPECT_TRUE(mixed.IsContinuedBy(&latin2));
  EXPECT_FALSE(latin.IsContinuedBy(&han));
  EXPECT_FALSE(han.IsContinuedBy(&hangul));
  // Two words meet without a space only across an element boundary, as in H<sub>2</sub>O.
  EXPECT_TRUE(latin.IsContinuedBy(&latin2));
  EXPECT_FALSE(hangul.IsContinuedBy(&space));
  EXPECT_FALSE(space.IsContinuedBy(&hangul));
  TQuillonElText empty("", &doc);
  EXPECT_EQ(empty.StartClass, 0);
  EXPECT_EQ(empty.EndClass, 0);
}

// A line may break after a hyphen between letters, and between digits where a letter or digit
// stands before the hyphen, as browsers break; never in a minus sign or before closing
// punctuation. The document cuts such a word into one text element per part, which read as one
// word but let a line break between them.
TEST_F(TextElements, WordsAreCutAfterHyphensWhereALineMayBreak)
{
  struct Case {
    const char* word;
    const char* parts;  // the parts joined by '|'
  };
  const Case cases[] = {
      {"a-rather-long-internal-host-name.corp.example.net", "a-|rather-|long-|internal-|host-|name.corp.example.net"},
      {"-5", "-5"},
      {"-abc", "-|abc"},
      {"10-20", "10-|20"},
      {"x-1234", "x-|1234"},
      {"(-5", "(-5"},
      {"a--b", "a-|-|b"},
      {"a--5", "a-|-5"},
      {"foo-", "foo-"},
      {"a-.b", "a-.b"},
      {"a-)b", "a-)b"},
      {"a-$5", "a-$5"},
      {"a-/b", "a-/b"},
      {"a-(b", "a-|(b"},
      {"a-'b", "a-|'b"},
      {"\xc3\xa9-5", "\xc3\xa9-5"},                       // e acute, 5: no ASCII letter before the hyphen
      {"\xc3\xa9-\xc3\xbc", "\xc3\xa9-|\xc3\xbc"},         // e acute, u umlaut
      {"a-\xce\xb1", "a-|\xce\xb1"},                       // a, alpha
      {"a-\xd9\xa3", "a-\xd9\xa3"},                        // an Arabic-Indic digit
      {"a-\xe2\x80\x9d", "a-\xe2\x80\x9d"},                // a closing quotation mark
      {"a-\xcc\x81" "b", "a-\xcc\x81" "b"},                // a combining accent
  };
  for (const Case& c : cases) {
    std::string parts;
    SplitAtHyphenBreaks(c.word, [&](std::string_view part) {
      if (!parts.empty())
        parts += '|';
      parts += part;
    });
    EXPECT_EQ(parts, c.parts) << c.word;
  }

  // The document cuts words so; the parts read as one word, a line may break between them.
  auto doc = Load("<p>x host-name 10-20 -5</p>");
  TQuillonElement* p = FindTag(*doc, "p");
  std::string pieces;
  for (const TQuillonElText* t : Texts(p))
    pieces += "[" + t->Text + "]";
  EXPECT_EQ(pieces, "[x][ ][host-][name][ ][10-][20][ ][-5]");
  auto texts = Texts(p);
  ASSERT_EQ(texts.size(), 9u);
  EXPECT_TRUE(texts[2]->IsWordContinuedBy(texts[3]));
  EXPECT_FALSE(texts[2]->IsContinuedBy(texts[3]));
  EXPECT_FALSE(texts[2]->IsUnbreakablyContinuedBy(texts[3]));
  std::string content;
  p->GetTextContent(content);
  EXPECT_EQ(content, "x host-name 10-20 -5");

  // Across an element boundary the same rule holds: foo-<b>bar</b> may break, -<b>5</b> may not.
  TQuillonDocument plain;
  TQuillonElText foo("foo-", &plain), bar("bar", &plain), minus("-", &plain), five("5", &plain), ten("10-", &plain),
      dot(".b", &plain);
  EXPECT_FALSE(foo.IsContinuedBy(&bar));
  EXPECT_TRUE(minus.IsContinuedBy(&five));
  EXPECT_FALSE(ten.IsContinuedBy(&five));
  EXPECT_TRUE(foo.IsContinuedBy(&dot));
  EXPECT_TRUE(foo.IsWordContinuedBy(&bar));
}

// Under overflow-wrap a line may break inside a word between its grapheme clusters: a combining
// mark, a spacing vowel sign, a flag's two regional indicators, an emoji joined by zero-width
// joiners and a Hangul syllable written as jamo each stay whole. A word of one cluster, and a
// word under overflow-wrap normal or white-space nowrap, has no such breaks (shown whole).
TEST_F(TextElements, OverflowWrapBreaksBetweenGraphemeClusters)
{
  struct Case {
    const char* style;
    const char* word;
    const char* clusters;  // of each text element, joined by '|'; the elements separated by blanks
  };
  const Case cases[] = {
      {"overflow-wrap:anywhere", "host", "h|o|s|t"},
      {"overflow-wrap:break-word", "a.b", "a|.|b"},
      {"overflow-wrap:anywhere", "e\u0301x", "e\u0301|x"},                         // combining acute
      {"overflow-wrap:anywhere", "\u0915\u093F\u0915", "\u0915\u093F|\u0915"},  // Devanagari ki, ka
      {"overflow-wrap:anywhere", "\u0E17\u0E35\u0E48a", "\u0E17\u0E35\u0E48|a"},  // Thai with two marks
      {"overflow-wrap:anywhere", "\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", "\U0001F1E9\U0001F1EA|\U0001F1EB\U0001F1F7"},
      {"overflow-wrap:anywhere", "\U0001F468\u200D\U0001F469\u200D\U0001F467x",
       "\U0001F468\u200D\U0001F469\u200D\U0001F467|x"},
      // The document makes a word of every Hangul syllable, jamo or not.
      {"overflow-wrap:anywhere", "\u1100\u1161\u11A8\u1100\u1161", "\u1100\u1161\u11A8 \u1100\u1161"},
      {"overflow-wrap:anywhere", "x\u1100\u1161\u11A8", "x \u1100\u1161\u11A8"},
      {"overflow-wrap:anywhere", "e\u0301", "e\u0301"},
      {"overflow-wrap:normal", "host", "host"},
      {"overflow-wrap:anywhere;white-space:nowrap", "host", "host"},
      {"overflow-wrap:anywhere;white-space:pre-wrap", "host", "h|o|s|t"},
  };
  for (const Case& c : cases) {
    auto doc = Load("<p style='" + std::string(c.style) + "'>" + c.word + "</p>");
    std::string clusters;
    for (TQuillonElText* text : Texts(FindTag(*doc, "p"))) {
      const std::string shown = Shown(text);
      if (!clusters.empty())
        clusters += ' ';
      const std::vector<uint32_t>* ends = text->InsideWordBreaks();
      if (!ends) {
        clusters += shown;
        continue;
      }
      EXPECT_EQ(ends->back(), shown.size()) << c.word;
      uint32_t start = 0;
      for (const uint32_t end : *ends) {
        clusters += (start == 0 ? "" : "|") + shown.substr(start, end - start);
        start = end;
      }
    }
    EXPECT_EQ(clusters, c.clusters) << c.style << " " << c.word;
  }
}

// Drawing with the test container: text in the parent's colour, the selection highlight over
// the selected bytes, decorations of a block parent, nothing without a font or outside the clip.
TEST_F(TextElements, DrawsTextSelectionAndDecorations)
{
  auto doc = Load("<div style='color:#102030; text-decoration:underline overline line-through'>ab cd</div>");
  TQuillonElement* div = FindTag(*doc, "div");
  auto texts = Texts(div);
  ASSERT_EQ(texts.size(), 3u);
  TQuillonRenderBox box(texts[2]);
  box.Pos = TQuillonPosition::Create(48, 0, 32, 16);
  container.Drawing.clear();
  texts[2]->Draw(nullptr, 10, 20, nullptr, &box);
  ASSERT_EQ(container.Drawing.size(), 4u);
  EXPECT_NE(container.Drawing[0].find("DrawText \"cd\""), std::string::npos) << container.Drawing[0];
  EXPECT_NE(container.Drawing[1].find("DrawLine 58,34.8,90,34.8"), std::string::npos) << container.Drawing[1];
  EXPECT_NE(container.Drawing[2].find("DrawLine 58,20,90,20"), std::string::npos) << container.Drawing[2];
  EXPECT_NE(container.Drawing[3].find("DrawLine 58,26.4,90,26.4"), std::string::npos) << container.Drawing[3];

  // Selected from byte 1 of "ab" to byte 1 of "cd": "b", the space (no highlight) and "c".
  doc->SelAnchor = texts[0];
  doc->SelAnchorOffset = 1;
  doc->SelEnd = texts[2];
  doc->SelEndOffset = 1;
  doc->UpdateSelectedSet();
  container.Drawing.clear();
  TQuillonRenderBox first(texts[0]);
  first.Pos = TQuillonPosition::Create(0, 0, 32, 16);
  texts[0]->Draw(nullptr, 0, 0, nullptr, &first);
  ASSERT_FALSE(container.Drawing.empty());
  EXPECT_EQ(container.Drawing[0].rfind("FillRect 16,0,16,16", 0), 0u) << container.Drawing[0];
  container.Drawing.clear();
  TQuillonRenderBox middle(texts[1]);
  middle.Pos = TQuillonPosition::Create(32, 0, 16, 16);
  texts[1]->Draw(nullptr, 0, 0, nullptr, &middle);
  for (const std::string& line : container.Drawing)
    EXPECT_EQ(line.find("FillRect"), std::string::npos) << line;
  std::string selected;
  doc->GetSelectedText(selected);
  EXPECT_EQ(selected, "b c");
  doc->SelectAll();
  container.Drawing.clear();
  texts[0]->Draw(nullptr, 0, 0, nullptr, &first);
  EXPECT_EQ(container.Drawing[0].rfind("FillRect 0,0,32,16", 0), 0u) << container.Drawing[0];

  // Outside the clip: nothing.
  container.Drawing.clear();
  const TQuillonPosition clip = TQuillonPosition::Create(500, 500, 10, 10);
  texts[2]->Draw(nullptr, 0, 0, &clip, &box);
  EXPECT_TRUE(container.Drawing.empty());
}

TEST_F(TextElements, NoFontDrawsNothingAndMeasuresZero)
{
  TQuillonDocument doc(&container);
  TQuillonHtmlTag parent(&doc);
  TQuillonElText text("word", &doc);
  parent.AppendChild(&text);
  text.ComputeStyles(false);
  EXPECT_EQ(text.Width, 0);
  TQuillonRenderBox box(&text);
  box.Pos = TQuillonPosition::Create(0, 0, 10, 10);
  container.Drawing.clear();
  text.Draw(nullptr, 0, 0, nullptr, &box);
  EXPECT_TRUE(container.Drawing.empty());
  parent.RemoveChild(&text);
  EXPECT_FALSE(text.OnLButtonDown());
}
