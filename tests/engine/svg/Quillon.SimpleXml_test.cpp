// The XML reader against Python's own parser over the resvg suite, its forgiving rules one by one,
// and hostile input that must end quickly and without a crash.
#include "Quillon.SimpleXml.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "TestSupport.h"

namespace {

std::string Esc(const std::string& in, bool attribute)
{
  std::string s;
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '\r') {
      if (i + 1 < in.size() && in[i + 1] == '\n' && !attribute)
        continue;
      c = '\n';
    }
    if (attribute && (c == '\n' || c == '\t'))
      c = ' ';
    if (c == '\\')
      s += "\\\\";
    else if (c == '\n')
      s += "\\n";
    else if (c == '\t')
      s += "\\t";
    else
      s += c;
  }
  return s;
}

// The same canonical dump the oracle script writes: elements with their attributes in order,
// adjacent text merged.
void Dump(const TDOMNode* node, std::vector<std::string>& out)
{
  const auto* e = static_cast<const TDOMElement*>(node);
  out.push_back("E " + e->TagName);
  for (size_t i = 0; i < e->AttrNames.size(); ++i)
    out.push_back("A " + Esc(e->AttrNames[i], false) + "=" + Esc(e->AttrValues[i], true));
  std::string pending;
  bool hasPending = false;
  for (const TDOMNode* c = node->FirstChild; c != nullptr; c = c->NextSibling) {
    if (c->NodeType == TDOMNode::TextNode) {
      pending += c->NodeValue;
      hasPending = true;
      continue;
    }
    if (hasPending) {
      out.push_back("T " + Esc(pending, false));
      pending.clear();
      hasPending = false;
    }
    Dump(c, out);
  }
  if (hasPending)
    out.push_back("T " + Esc(pending, false));
  out.push_back("/");
}

std::unique_ptr<TXMLDocument> Load(std::string text)
{
  ExpandAndRemoveDoctype(text);
  return ParseXmlDocument(std::move(text));
}

const TDOMElement* Root(const std::unique_ptr<TXMLDocument>& doc) { return doc ? doc->DocumentElement : nullptr; }

const TDOMElement* Child(const TDOMNode* n, int index)
{
  for (const TDOMNode* c = n->FirstChild; c != nullptr; c = c->NextSibling)
    if (c->NodeType == TDOMNode::ElementNode && index-- == 0)
      return static_cast<const TDOMElement*>(c);
  return nullptr;
}

TEST(SimpleXml, MatchesPythonOverTheResvgSuite)
{
  WL_REQUIRE_TESTDATA("resvg-test-suite/tests");
  if (!wltest::HaveProgram("python3"))
    GTEST_SKIP() << "python3 absent";
  const std::filesystem::path suite = wltest::TestData("resvg-test-suite/tests");
  const std::filesystem::path script = std::filesystem::path(WL_SVG_TEST_SOURCE_DIR) / "xml_oracle.py";
  const std::string oracle = wltest::RunCommand("python3 '" + script.string() + "' '" + suite.string() + "'");
  ASSERT_FALSE(oracle.empty());

  // Where the reader deliberately differs from a conforming parser.
  wltest::ExpectedFailures differences(std::map<std::string, std::string>{
      {"structure/svg/not-UTF-8-encoding.svg",
       "declares windows-1251; the reader knows only UTF-8 and repairs the bytes to U+FFFD"},
  });
  std::istringstream in(oracle);
  std::string line;
  int compared = 0;
  while (std::getline(in, line)) {
    if (line.rfind("REJECT ", 0) == 0)
      continue;
    ASSERT_EQ(line.rfind("FILE ", 0), 0u) << line;
    const std::string rel = line.substr(5);
    std::vector<std::string> expected;
    while (std::getline(in, line) && line != "END")
      expected.push_back(line);
    auto doc = Load(wltest::ReadFileText(suite / rel));
    std::vector<std::string> actual;
    if (doc)
      Dump(doc->DocumentElement, actual);
    std::string detail;
    if (actual != expected) {
      size_t i = 0;
      while (i < actual.size() && i < expected.size() && actual[i] == expected[i])
        ++i;
      detail = "line " + std::to_string(i) + ": ours \"" + (i < actual.size() ? actual[i] : "<end>") +
               "\", Python \"" + (i < expected.size() ? expected[i] : "<end>") + "\"";
    }
    differences.Check(rel, actual == expected, detail);
    ++compared;
  }
  EXPECT_GT(compared, 1000);
}

TEST(SimpleXml, NamesAttributesAndEntities)
{
  {
    auto doc = ParseXmlDocument("<SVG:Svg/>");
    ASSERT_NE(Root(doc), nullptr);
    EXPECT_EQ(Root(doc)->TagName, "svg");
    EXPECT_EQ(Root(doc)->FirstChild, nullptr);
  }
  {
    auto doc = ParseXmlDocument(R"(<svg width=10 hidden = xlink:href="#a" xml:space='preserve' a="1" a="2"/>)");
    const TDOMElement* r = Root(doc);
    ASSERT_NE(r, nullptr);
    const std::vector<std::string> names = {"width", "10", "hidden", "href", "space", "a", "a"};
    const std::vector<std::string> values = {"", "10", "", "#a", "preserve", "1", "2"};
    // "hidden =" takes the next name as a value attempt: no quote, so empty; "xlink:href" then
    // follows as its own attribute.
    EXPECT_EQ(r->AttrNames, names);
    EXPECT_EQ(r->AttrValues, values);
    EXPECT_EQ(r->GetAttribute("a"), "1");
    EXPECT_EQ(r->GetAttribute("missing"), "");
  }
  {
    auto doc = ParseXmlDocument("<svg = x/>");
    ASSERT_NE(Root(doc), nullptr);
    EXPECT_EQ(Root(doc)->AttrNames, std::vector<std::string>{"x"});
    EXPECT_EQ(Root(doc)->AttrValues, std::vector<std::string>{"x"});
  }
  {
    auto doc = ParseXmlDocument("<svg bare/>");
    EXPECT_EQ(Root(doc)->GetAttribute("bare"), "bare");
  }
  const struct {
    const char* In;
    const char* Out;
  } texts[] = {
      {"&#x41;&#65;&amp;", "AA&"},
      {"&#0; &#x0; &bogus; &#12a;", "&#0; &#x0; &bogus; &#12a;"},
      {"&#xD800;|&#x110000;|&#99999999999;", "\xEF\xBF\xBD|\xEF\xBF\xBD|\xEF\xBF\xBD"},
      {"a & b", "a & b"},
      {"&lt;&gt;&quot;&apos;", "<>\"'"},
      {"&#x1F600;", "\xF0\x9F\x98\x80"},
      {"&aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa;", "&aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa;"},
      {"&amp", "&amp"},
  };
  for (const auto& t : texts) {
    auto doc = ParseXmlDocument(std::string("<text>") + t.In + "</text>");
    ASSERT_NE(Root(doc), nullptr);
    ASSERT_NE(Root(doc)->FirstChild, nullptr) << t.In;
    EXPECT_EQ(Root(doc)->FirstChild->NodeValue, t.Out) << t.In;
  }
  auto doc = ParseXmlDocument(R"(<svg a="x &amp; &#x41;" b='"'/>)");
  EXPECT_EQ(Root(doc)->GetAttribute("a"), "x & A");
  EXPECT_EQ(Root(doc)->GetAttribute("b"), "\"");
}

TEST(SimpleXml, WhitespaceCDataAndStructure)
{
  auto doc = ParseXmlDocument("\xEF\xBB\xBF<?xml version='1.0'?><!-- c --><!DOCTYPE svg>\n"
                              "<svg>\n  <g> <rect/> </g>\n <text> <tspan> </tspan> a </text>"
                              "<g><![CDATA[ ]]></g><desc>x<!--c-->y<?pi?>z</desc>\xFF</svg>trailing<p/>");
  const TDOMElement* r = Root(doc);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->TagName, "svg");
  const TDOMElement* g = Child(r, 0);
  ASSERT_NE(g, nullptr);
  ASSERT_NE(g->FirstChild, nullptr);
  EXPECT_EQ(g->FirstChild, g->LastChild);  // only the rect: blanks dropped
  const TDOMElement* text = Child(r, 1);
  ASSERT_EQ(text->TagName, "text");
  ASSERT_NE(text->FirstChild, nullptr);
  EXPECT_EQ(text->FirstChild->NodeType, TDOMNode::TextNode);
  EXPECT_EQ(text->FirstChild->NodeValue, " ");
  const TDOMElement* tspan = Child(text, 0);
  ASSERT_NE(tspan->FirstChild, nullptr);
  EXPECT_EQ(tspan->FirstChild->NodeValue, " ");
  EXPECT_EQ(text->LastChild->NodeValue, " a ");
  const TDOMElement* cdata = Child(r, 2);
  ASSERT_NE(cdata->FirstChild, nullptr);
  EXPECT_EQ(cdata->FirstChild->NodeValue, " ");
  const TDOMElement* desc = Child(r, 3);
  std::string joined;
  for (const TDOMNode* c = desc->FirstChild; c; c = c->NextSibling)
    joined += c->NodeValue + "|";
  EXPECT_EQ(joined, "x|y|z|");
  ASSERT_NE(r->LastChild, nullptr);
  EXPECT_EQ(r->LastChild->NodeValue, "\xEF\xBF\xBD");  // a stray byte repaired
  EXPECT_EQ(r->LastChild->ParentNode, r);
  EXPECT_EQ(r->LastChild->PreviousSibling, desc);

  EXPECT_EQ(ParseXmlDocument(""), nullptr);
  EXPECT_EQ(ParseXmlDocument("just text <svg/>"), nullptr);
  EXPECT_EQ(ParseXmlDocument("<!-- only a comment -->"), nullptr);
  EXPECT_EQ(ParseXmlDocument("< svg/>"), nullptr);
  // Any end tag closes the current element.
  auto stray = ParseXmlDocument("<svg><g><rect></x><circle/></svg>");
  ASSERT_NE(Root(stray), nullptr);
  EXPECT_EQ(Child(Child(Root(stray), 0), 1)->TagName, "circle");
}

TEST(SimpleXml, DoctypeEntities)
{
  auto doc = Load("<?xml version='1.0'?>\n<!DOCTYPE svg [\n <!ENTITY w \"10\">\n <!ENTITY ext SYSTEM \"file.txt\">"
                  "\n <!ENTITY % p 'x'>\n <!ENTITY gt2 '>'>\n <!ENTITY both 'w=&w;'>\n]>\n"
                  "<svg width='&w;'><text>&w;&ext;&gt2;&both;</text></svg>");
  const TDOMElement* r = Root(doc);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->GetAttribute("width"), "10");
  // w's turn came before both's value was inserted, so the reference inside that value stays as
  // written and then reads as an unknown entity.
  EXPECT_EQ(r->FirstChild->FirstChild->NodeValue, "10&ext;>w=&w;");

  // Declaration order: a value inserted earlier has later entities replaced inside it.
  std::string text = "<!DOCTYPE svg [<!ENTITY a '&b;&a;'><!ENTITY b 'B'>]><svg x='&a;'/>";
  ExpandAndRemoveDoctype(text);
  EXPECT_EQ(text, "<svg x='B&a;'/>");

  // A name declared twice: the second declaration serves references that appear after the
  // first one's turn.
  text = "<!DOCTYPE svg [<!ENTITY a '1&c;'><!ENTITY c '&a;'><!ENTITY a '2'>]><svg x='&a;'/>";
  ExpandAndRemoveDoctype(text);
  EXPECT_EQ(text, "<svg x='12'/>");

  // No subset, or a "[" beyond the end of the DOCTYPE: nothing expanded, the DOCTYPE removed.
  text = "<!DOCTYPE svg><svg x='&a;'/>[<!ENTITY a 'b'>]";
  ExpandAndRemoveDoctype(text);
  EXPECT_EQ(text, "<svg x='&a;'/>[<!ENTITY a 'b'>]");
}

TEST(SimpleXml, HostileInputEndsQuickly)
{
  const auto started = std::chrono::steady_clock::now();
  {  // 300 deep: 256 levels below the root are kept, the rest skipped, and parsing goes on.
    std::string s;
    for (int i = 0; i < 300; ++i)
      s += "<g>";
    for (int i = 0; i < 300; ++i)
      s += "</g>";
    auto doc = ParseXmlDocument("<svg>" + s + "<rect/></svg>");
    ASSERT_NE(Root(doc), nullptr);
    int depth = 0;
    const TDOMNode* n = Root(doc);
    while (n->FirstChild != nullptr && n->FirstChild->NodeType == TDOMNode::ElementNode &&
           static_cast<const TDOMElement*>(n->FirstChild)->TagName == "g") {
      n = n->FirstChild;
      ++depth;
    }
    EXPECT_EQ(depth, 256);
    EXPECT_EQ(Child(Root(doc), 1)->TagName, "rect");
  }
  {  // Entities that double at each level stop at the 1 MiB budget. (Declared outermost first:
     // only a later declaration is expanded inside an earlier one's value.)
    std::string text = "<!DOCTYPE svg [";
    for (int i = 39; i >= 1; --i)
      text += "<!ENTITY e" + std::to_string(i) + " '&e" + std::to_string(i - 1) + ";&e" + std::to_string(i - 1) + ";'>";
    text += "<!ENTITY e0 'xxxxxxxxxxxxxxxx'>]><svg><text>&e39;</text></svg>";
    ExpandAndRemoveDoctype(text);
    EXPECT_LT(text.size(), 2u * 1024 * 1024);
    EXPECT_GT(text.size(), 512u * 1024);
    auto doc = ParseXmlDocument(text);
    ASSERT_NE(Root(doc), nullptr);
  }
  {  // 50,000 declarations over a 1 MiB body.
    std::string text = "<!DOCTYPE svg [";
    for (int i = 0; i < 50000; ++i)
      text += "<!ENTITY n" + std::to_string(i) + " 'v'>";
    text += "]><svg>";
    while (text.size() < 2 * 1024 * 1024)
      text += "<g id='&n7;'>&n49999;&unknown;</g>";
    text += "</svg>";
    ExpandAndRemoveDoctype(text);
    auto doc = ParseXmlDocument(text);
    ASSERT_NE(Root(doc), nullptr);
    EXPECT_EQ(Child(Root(doc), 0)->GetAttribute("id"), "v");
  }
  {  // A million siblings, freed along the chain without recursion.
    std::string s = "<svg>";
    s.reserve(6 * 1000000 + 16);
    for (int i = 0; i < 1000000; ++i)
      s += "<a/>";
    s += "</svg>";
    auto doc = ParseXmlDocument(std::move(s));
    ASSERT_NE(Root(doc), nullptr);
  }
  // Unterminated markup ends at the end of the text with what was built so far.
  const char* broken[] = {"<svg><g", "<svg a='x", "<svg><!-- x", "<svg><![CDATA[ x", "<svg><text>&amp",
                          "<svg><?pi", "<svg><!DOCTYPE <<", "<svg><g a=\"1\"/", "<svg></", "<svg><<<<"};
  for (const char* b : broken) {
    auto doc = ParseXmlDocument(b);
    EXPECT_NE(Root(doc), nullptr) << b;
  }
  auto cdata = ParseXmlDocument("<svg><![CDATA[ x");
  ASSERT_NE(Root(cdata)->FirstChild, nullptr);
  EXPECT_EQ(Root(cdata)->FirstChild->NodeValue, " x");
  const auto seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  RecordProperty("seconds", std::to_string(seconds));
}

}  // namespace
