/*
 * Runs HTML text through the tokenizer alone and through the whole parser, and compares the
 * results with literal expectations. Tokenizer tests collect copies of the tokens up to the end
 * token and look at their fields. Tree tests parse a document or a fragment and turn the nodes
 * into a compact string, so one table row can state both input and expected structure. Trees too
 * deep for that are walked in a loop instead. The last tests build nodes by hand to check
 * ownership, moving and freeing.
 */
#include "Quillon.HtmlParser.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// ---------------------------------------------------------------------------------------------
// Tokenizer

struct TTok {
  TQuillonTokenKind Kind;
  std::string Name;
  std::string Data;
  // First code point only. When a reference stands for two, Data holds both.
  int32_t CodePoint;
  bool SelfClosing;
  std::vector<TQuillonHtmlAttribute> Attributes;
  std::string PublicId, SystemId;
  bool ForceQuirks;
};

// The state and the CDATA switch are set before the first token is read. The end token is kept in
// the result, so expected sizes count it: "a<" gives three entries. The loop is bounded so that a
// tokenizer which never reports the end cannot hang the test.
std::vector<TTok> Tokenize(const std::string& text, uint8_t state = 0, bool cdata = false)
{
  TQuillonTokenizer t(text);
  t.SetState(state);
  t.SetAllowCData(cdata);
  std::vector<TTok> out;
  TQuillonToken tok;
  for (int guard = 0; guard < 10000; ++guard) {
    t.NextToken(tok);
    out.push_back({tok.Kind, tok.Name, tok.Data, tok.CodePoint, tok.SelfClosing, tok.Attributes, tok.PublicId,
                   tok.SystemId, tok.ForceQuirks});
    if (tok.Kind == TQuillonTokenKind::tkEof)
      break;
  }
  return out;
}

// The text of all character tokens, NUL tokens as "\0".
std::string Text(const std::vector<TTok>& toks)
{
  std::string s;
  for (const auto& t : toks)
    if (t.Kind == TQuillonTokenKind::tkCharacter)
      s += (t.CodePoint == 0 && t.Data.empty()) ? std::string(1, '\0') : t.Data;
  return s;
}

// The marker tells a missing attribute from one with an empty value.
std::string AttrValue(const TTok& t, const std::string& name)
{
  for (const auto& a : t.Attributes)
    if (a.Name == name)
      return a.Value;
  return "<absent>";
}

TEST(HtmlTokenizer, NoCarriageReturnReachesATokenAndMalformedUtf8ReadsAsReplacement)
{
  // CR LF becomes one line feed and a lone CR becomes another, so six characters and the end token
  // make seven.
  auto toks = Tokenize("a\r\nb\rc\r");
  ASSERT_EQ(toks.size(), 7u);
  EXPECT_EQ(Text(toks), "a\nb\nc\n");
  EXPECT_EQ(toks[1].CodePoint, 10);
  // 0xFF gives one replacement character. 0x80 cannot follow 0xE0, so those two bytes give one
  // each rather than one together.
  EXPECT_EQ(Text(Tokenize("x\xFFy\xE0\x80z")), "x\xEF\xBF\xBDy\xEF\xBF\xBD\xEF\xBF\xBDz");
  EXPECT_EQ(Tokenize("\xC3\xA9")[0].CodePoint, 0xE9);
}

TEST(HtmlTokenizer, TagsAndAttributes)
{
  // Names are lower-cased before the duplicate test, so CLASS and class are the same attribute and
  // the first value, a, stays.
  auto toks = Tokenize("<div CLASS=a class=b Id=c>");
  ASSERT_EQ(toks[0].Kind, TQuillonTokenKind::tkStartTag);
  EXPECT_EQ(toks[0].Name, "div");
  ASSERT_EQ(toks[0].Attributes.size(), 2u);
  EXPECT_EQ(toks[0].Attributes[0].Name, "class");
  EXPECT_EQ(toks[0].Attributes[0].Value, "a");
  EXPECT_EQ(toks[0].Attributes[1].Name, "id");
  EXPECT_EQ(toks[0].Attributes[1].Value, "c");

  toks = Tokenize("<p/></p foo=bar>");
  EXPECT_TRUE(toks[0].SelfClosing);
  EXPECT_EQ(toks[1].Kind, TQuillonTokenKind::tkEndTag);
  EXPECT_EQ(AttrValue(toks[1], "foo"), "bar");

  // Past 16 attributes the duplicate test changes its structure; the first of a name still wins.
  std::string tag = "<x";
  for (int i = 0; i < 30; ++i)
    tag += " a" + std::to_string(i) + "=" + std::to_string(i);
  // Of these five only new is added, so 30 + 1 = 31 remain. A29 counts as a repeat of a29 because
  // it is lower-cased first.
  tag += " a3=dup a25=dup A29=dup new=1 a20=dup>";
  toks = Tokenize(tag);
  ASSERT_EQ(toks[0].Attributes.size(), 31u);
  EXPECT_EQ(AttrValue(toks[0], "a3"), "3");
  EXPECT_EQ(AttrValue(toks[0], "a25"), "25");
  EXPECT_EQ(AttrValue(toks[0], "a29"), "29");
  EXPECT_EQ(toks[0].Attributes.back().Name, "new");

  // An unfinished tag is dropped at the end of the input.
  toks = Tokenize("<div class='x");
  ASSERT_EQ(toks.size(), 1u);
  EXPECT_EQ(toks[0].Kind, TQuillonTokenKind::tkEof);
}

TEST(HtmlTokenizer, LessThanFallbacks)
{
  auto toks = Tokenize("a<");
  ASSERT_EQ(toks.size(), 3u);
  EXPECT_EQ(toks[1].Data, "<");
  // At the end of the input both characters come as one token, and CodePoint describes only the
  // first of them.
  toks = Tokenize("</");
  ASSERT_EQ(toks.size(), 2u);
  EXPECT_EQ(toks[0].Data, "</");
  EXPECT_EQ(toks[0].CodePoint, '<');

  // RCDATA after a title start tag: "</tit" falls back as one token.
  TQuillonTokenizer t("<title>a</tit</title>");
  TQuillonToken tok;
  t.NextToken(tok);
  ASSERT_EQ(tok.Name, "title");
  // The state is changed between two calls, once the start tag has been returned, so that the text
  // after it is read as RCDATA. There only an end tag named like that start tag ends the text:
  // "</tit" stays text and "</title>" does not.
  t.SetState(TQuillonTokenizer::StateRcData);
  t.NextToken(tok);
  EXPECT_EQ(tok.Data, "a");
  t.NextToken(tok);
  EXPECT_EQ(tok.Data, "</tit");
  EXPECT_EQ(tok.CodePoint, '<');
  t.NextToken(tok);
  EXPECT_EQ(tok.Kind, TQuillonTokenKind::tkEndTag);
  EXPECT_EQ(tok.Name, "title");
  t.NextToken(tok);
  EXPECT_EQ(tok.Kind, TQuillonTokenKind::tkEof);
  // Reading past the end is allowed and gives the end token again.
  t.NextToken(tok);
  EXPECT_EQ(tok.Kind, TQuillonTokenKind::tkEof);
}

TEST(HtmlTokenizer, CharacterReferences)
{
  // The two columns differ where a legacy name lacks its semicolon and a letter, digit or equals
  // sign follows: text takes the longest known prefix, so "&notit;" gives the not sign and "it;",
  // while an attribute keeps all of it literally. This leaves a query string such as "?a=1&amp=2"
  // unchanged in a link.
  struct {
    const char* in;
    const char* text;
    const char* attr;  // the same reference as an attribute value
  } cases[] = {
      {"&amp;", "&", "&"},
      {"&amp", "&", "&"},
      {"&ampx", "&x", "&ampx"},
      {"&amp=", "&=", "&amp="},
      {"&amp;x", "&x", "&x"},
      {"&lt;", "<", "<"},
      {"&notin;", "\xE2\x88\x89", "\xE2\x88\x89"},
      {"&notit;", "\xC2\xACit;", "&notit;"},
      {"&xyz;", "&xyz;", "&xyz;"},
      {"&", "&", "&"},
      {"& x", "& x", "& x"},
      {"&#x41;", "A", "A"},
      {"&#65", "A", "A"},
      {"&#0;", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
      {"&#x110000;", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
      {"&#99999999999;", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
      {"&#xD800;", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
      {"&#128;", "\xE2\x82\xAC", "\xE2\x82\xAC"},
      {"&#x;", "&#x;", "&#x;"},
      {"&#;", "&#;", "&#;"},
      {"&NotEqualTilde;", "\xE2\x89\x82\xCC\xB8", "\xE2\x89\x82\xCC\xB8"},
      {"&CounterClockwiseContourIntegral;", "\xE2\x88\xB3", "\xE2\x88\xB3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Text(Tokenize(c.in)), c.text) << c.in;
    // The closing quote comes right after the reference, so "&amp" without a semicolon is still
    // resolved here.
    auto toks = Tokenize(std::string("<a href=\"") + c.in + "\">");
    EXPECT_EQ(AttrValue(toks[0], "href"), c.attr) << c.in;
  }
  // A reference for two code points is one token: the first code point, both in the data.
  auto toks = Tokenize("&NotEqualTilde;");
  ASSERT_EQ(toks.size(), 2u);
  EXPECT_EQ(toks[0].CodePoint, 0x2242);
  // RCDATA reads references too; RAWTEXT does not.
  EXPECT_EQ(Text(Tokenize("&lt;", TQuillonTokenizer::StateRcData)), "<");
  EXPECT_EQ(Text(Tokenize("&lt;", TQuillonTokenizer::StateRawText)), "&lt;");
}

TEST(HtmlTokenizer, Comments)
{
  // The input is a std::string with an explicit length in the NUL rows, because a conversion from
  // a plain literal would stop at the first NUL. With CDATA switched off, "<![CDATA[x]]>" is a
  // comment that runs to the first ">" and keeps its brackets in the data.
  struct {
    std::string in;
    std::string data;
  } cases[] = {
      {"<!-->", ""},
      {"<!--->", ""},
      {"<!--a--!>", "a"},
      {"<!--a--!b-->", "a--!b"},
      {"<!--a<!--b-->", "a<!--b"},
      {"<?xml?>", "?xml?"},
      {"<![CDATA[x]]>", "[CDATA[x]]"},
      {"</3>", "3"},
      {"<!--a", "a"},
      {"<!doctyp>", "doctyp"},
      // A NUL anywhere in a comment, also right after dashes, becomes U+FFFD.
      {std::string("<!--a\0b-->", 10), "a\xEF\xBF\xBD" "b"},
      {std::string("<!---\0-->", 9), "-\xEF\xBF\xBD"},
      {std::string("<!--a-\0-->", 10), "a-\xEF\xBF\xBD"},
      {std::string("<!--a--\0-->", 11), "a--\xEF\xBF\xBD"},
      {std::string("<!--a--!\0-->", 12), "a--!\xEF\xBF\xBD"},
      {std::string("<!\0>", 4), "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    auto toks = Tokenize(c.in);
    // One comment and the end token. The unclosed "<!--a" also yields its comment instead of being
    // dropped like an unfinished tag.
    ASSERT_EQ(toks.size(), 2u) << c.in;
    EXPECT_EQ(toks[0].Kind, TQuillonTokenKind::tkComment) << c.in;
    EXPECT_EQ(toks[0].Data, c.data) << c.in;
    EXPECT_EQ(toks[1].Kind, TQuillonTokenKind::tkEof);
  }
}

TEST(HtmlTokenizer, Doctypes)
{
  auto toks = Tokenize("<!DOCTYPE html>");
  EXPECT_EQ(toks[0].Kind, TQuillonTokenKind::tkDoctype);
  EXPECT_EQ(toks[0].Name, "html");
  EXPECT_FALSE(toks[0].ForceQuirks);
  toks = Tokenize("<!DOCTYPE>");
  EXPECT_EQ(toks[0].Name, "");
  EXPECT_TRUE(toks[0].ForceQuirks);
  toks = Tokenize("<!doctype HTML public 'x'>");
  EXPECT_EQ(toks[0].Name, "html");
  EXPECT_EQ(toks[0].PublicId, "x");
  // A public identifier without a system identifier does not set the flag; whether it means quirks
  // is decided later from the identifiers, as EmptyTextAndQuirksDecision checks.
  EXPECT_FALSE(toks[0].ForceQuirks);
  // Junk after a complete system identifier is skipped without consequence, while junk right after
  // the name, in the next case, forces quirks.
  toks = Tokenize("<!DOCTYPE html SYSTEM \"s\" junk>");
  EXPECT_EQ(toks[0].SystemId, "s");
  EXPECT_FALSE(toks[0].ForceQuirks);
  toks = Tokenize("<!DOCTYPE html junk>");
  EXPECT_TRUE(toks[0].ForceQuirks);
  // The identifier is cut off by the end of the input: the token still comes out with what was
  // read, but with quirks forced.
  toks = Tokenize("<!DOCTYPE html PUBLIC \"p");
  ASSERT_EQ(toks.size(), 2u);
  EXPECT_EQ(toks[0].PublicId, "p");
  EXPECT_TRUE(toks[0].ForceQuirks);
}

TEST(HtmlTokenizer, NulAndCData)
{
  // Here the NUL is passed on as code point 0 with empty data, and the tree builder then drops it
  // in the body. RCDATA and plain text replace it with U+FFFD in the tokenizer itself.
  auto toks = Tokenize(std::string("a\0", 2));
  EXPECT_EQ(toks[1].CodePoint, 0);
  EXPECT_EQ(toks[1].Data, "");
  EXPECT_EQ(Text(Tokenize(std::string("\0", 1), TQuillonTokenizer::StateRcData)), "\xEF\xBF\xBD");
  EXPECT_EQ(Text(Tokenize(std::string("\0", 1), TQuillonTokenizer::StatePlainText)), "\xEF\xBF\xBD");

  // Only the last two brackets belong to the end mark, so the first of the three is text.
  toks = Tokenize("<![CDATA[x]]]>y", 0, true);
  EXPECT_EQ(Text(toks), "x]y");
  toks = Tokenize("<![CDATA[x", 0, true);
  EXPECT_EQ(Text(toks), "x");
  EXPECT_EQ(toks.back().Kind, TQuillonTokenKind::tkEof);
}

// ---------------------------------------------------------------------------------------------
// Tree builder

// A compact picture of a tree: name(children), text in quotes, comments as <!--x-->, foreign
// elements with a namespace prefix, attributes in brackets.
std::string Dump(const TQuillonHtmlNode* n)
{
  // Recurses once for each level, so it suits shallow trees only; DivDepth handles the deep ones.
  std::string s;
  switch (n->Kind) {
    case TQuillonHtmlNodeKind::nkText:
    // Both kinds print alike, which is why TextNodeKinds looks at Kind directly.
    case TQuillonHtmlNodeKind::nkWhitespace: return "\"" + n->Data + "\"";
    case TQuillonHtmlNodeKind::nkComment: return "<!--" + n->Data + "-->";
    case TQuillonHtmlNodeKind::nkElement:
      s = n->Namespace == TQuillonHtmlNamespace::nsSvg      ? "svg:"
          : n->Namespace == TQuillonHtmlNamespace::nsMathML ? "math:"
                                                            : "";
      s += n->Name;
      if (!n->Attributes.empty()) {
        s += "[";
        for (size_t i = 0; i < n->Attributes.size(); ++i)
          s += (i ? " " : "") + n->Attributes[i].Name + "=" + n->Attributes[i].Value;
        s += "]";
      }
      break;
    // A document node prints no name, so the dump of a whole tree begins with a bracket, as in
    // "(html(head,body))".
    default: break;
  }
  if (!n->Children.empty()) {
    s += "(";
    for (size_t i = 0; i < n->Children.size(); ++i)
      s += (i ? "," : "") + Dump(n->Children[i]);
    s += ")";
  }
  return s;
}

std::string Doc(const std::string& html)
{
  // The temporary owner of the tree lives until the end of the full expression, so the nodes are
  // still there while Dump reads them.
  return Dump(ParseDocument(html).get());
}

// The body's content only.
std::string Body(const std::string& html)
{
  auto doc = ParseDocument(html);
  for (const auto* html_ : doc->Children)
    for (const auto* c : html_->Children)
      if (c->Name == "body") {
        std::string s = Dump(c);
        // Cuts the five characters of "body(" and the closing bracket: "body(br)" has 8
        // characters, and substr(5, 2) leaves "br". Attributes on body would put a "[" there and
        // spoil the cut, so the inputs must not give it any.
        return s == "body" ? "" : s.substr(5, s.size() - 6);
      }
  return "<no body>";
}

std::string Fragment(const std::string& html, const std::string& context)
{
  auto doc = ParseFragment(html, context);
  // The first child is the html root that holds the parsed nodes; the context element itself is
  // not in the tree. at() throws if the root is missing.
  return Dump(doc->Children.at(0));
}

TEST(HtmlTreeBuilder, EmptyTextAndQuirksDecision)
{
  auto doc = ParseDocument("");
  EXPECT_EQ(Dump(doc.get()), "(html(head,body))");
  EXPECT_EQ(doc->QuirksMode, TQuillonQuirksMode::qmQuirks);

  doc = ParseDocument("<!DOCTYPE html><p>a<p>b");
  EXPECT_EQ(doc->QuirksMode, TQuillonQuirksMode::qmNoQuirks);
  // The doctype leaves no node behind, so html is the first child of the document with or without
  // one, and the tests below rely on that index.
  EXPECT_EQ(Dump(doc.get()), "(html(head,body(p(\"a\"),p(\"b\"))))");

  // The same public identifier can give two modes: HTML 4.01 Transitional means quirks when the
  // system identifier is absent or empty, and limited quirks when there is one.
  struct {
    const char* doctype;
    TQuillonQuirksMode mode;
  } cases[] = {
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">", TQuillonQuirksMode::qmQuirks},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" \"http://www.w3.org/TR/html4/loose.dtd\">",
       TQuillonQuirksMode::qmLimitedQuirks},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" \"\">", TQuillonQuirksMode::qmQuirks},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\">", TQuillonQuirksMode::qmLimitedQuirks},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\">", TQuillonQuirksMode::qmNoQuirks},
      {"<!DOCTYPE html SYSTEM \"http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd\">",
       TQuillonQuirksMode::qmQuirks},
      {"<!DOCTYPE html PUBLIC \"HTML\">", TQuillonQuirksMode::qmQuirks},
      {"<!DOCTYPE html PUBLIC \"-//IETF//DTD HTML 2.0 Level 1//EN\">", TQuillonQuirksMode::qmQuirks},
      {"<!DOCTYPE htm>", TQuillonQuirksMode::qmQuirks},
      {"<!DOCTYPE>", TQuillonQuirksMode::qmQuirks},
      {"<!DOCTYPE HTML>", TQuillonQuirksMode::qmNoQuirks},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ParseDocument(c.doctype)->QuirksMode, c.mode) << c.doctype;
}

TEST(HtmlTreeBuilder, TextNodeKinds)
{
  auto doc = ParseDocument("<table>x<tr><td>y</table> <p></p>");
  // Child 0 of the document is html, and child 1 of html is body, after the head.
  const TQuillonHtmlNode* body = doc->Children[0]->Children[1];
  EXPECT_EQ(Dump(body), "body(\"x\",table(tbody(tr(td(\"y\")))),\" \",p)");
  EXPECT_EQ(body->Children[0]->Kind, TQuillonHtmlNodeKind::nkText);
  EXPECT_EQ(body->Children[2]->Kind, TQuillonHtmlNodeKind::nkWhitespace);
  // Whitespace followed by text in one run turns the node into a text node.
  doc = ParseDocument("<p> <!----> \n x");
  const TQuillonHtmlNode* p = doc->Children[0]->Children[1]->Children[0];
  // The comment splits the characters into two runs, so the blank before it stays a whitespace
  // node of its own.
  EXPECT_EQ(p->Children[0]->Kind, TQuillonHtmlNodeKind::nkWhitespace);
  EXPECT_EQ(p->Children[2]->Kind, TQuillonHtmlNodeKind::nkText);
  EXPECT_EQ(p->Children[2]->Data, " \n x");
}

TEST(HtmlTreeBuilder, StructuresOfTheStandard)
{
  // Without a doctype the document is in quirks mode, where a table start tag leaves an open p
  // open; with one, the p is closed first. That is the only difference between the first two rows.
  // In both, "b" may not stand directly in the table and is moved in front of it.
  struct {
    const char* in;
    // Written as Body returns it. For pre, listing and textarea one line feed directly after the
    // start tag is dropped; a comment in between keeps it, and a second line feed stays.
    const char* body;
  } cases[] = {
      {"<p>a<table>b</table>", "p(\"a\",\"b\",table)"},
      {"<!DOCTYPE html><p>a<table>b</table>", "p(\"a\"),\"b\",table"},
      {"<table><tr><td>a</td></tr></table>", "table(tbody(tr(td(\"a\"))))"},
      {"<ul><li>a<li>b</ul>", "ul(li(\"a\"),li(\"b\"))"},
      {"<dl><dt>a<dd>b<dt>c</dl>", "dl(dt(\"a\"),dd(\"b\"),dt(\"c\"))"},
      {"<pre>\nx</pre>", "pre(\"x\")"},
      {"<pre><!---->\nx</pre>", "pre(<!---->,\"\nx\")"},
      {"<pre>\r\nx</pre>", "pre(\"x\")"},
      {"<pre>\n\nx</pre>", "pre(\"\nx\")"},
      {"<listing>\nx</listing>", "listing(\"x\")"},
      {"<textarea>\nx</textarea>", "textarea(\"x\")"},
      {"<select><option>a<option>b</select>", "select(option(\"a\"),option(\"b\"))"},
      {"<select><input>", "select,input"},
      {"<b><i>x</b>y</i>", "b(i(\"x\")),i(\"y\")"},
      {"<b>1<p>2</b>3</p>", "b(\"1\"),p(b(\"2\"),\"3\")"},
      {"</br>", "br"},
      {"x</p>", "\"x\",p"},
      {"<svg><p>x</p></svg>", "svg:svg,p(\"x\")"},
      {"<math><mi><b>x</b></mi></math>", "math:math(math:mi(b(\"x\")))"},
      {"<table><td>x<caption>y", "table(tbody(tr(td(\"x\"))),caption(\"y\"))"},
      {"<svg viewbox='0 0 1 1'><foreignObject>", "svg:svg[viewBox=0 0 1 1](svg:foreignobject)"},
      {"<math definitionurl=x xlink:href=y>", "math:math[definitionURL=x xlink:href=y]"},
      {"<a>1<a>2", "a(\"1\"),a(\"2\")"},
      {"<image src=x>", "img[src=x]"},
      {"x<frameset>", "\"x\""},
      {"<svg><![CDATA[a<b]]></svg>", "svg:svg(\"a<b\")"},
      {"x<![CDATA[a]]>", "\"x\",<!--[CDATA[a]]-->"},
      {"<table><colgroup> x</table>", "\"x\",table(colgroup(\" \"))"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Body(c.in), c.body) << c.in;
  EXPECT_EQ(Body(std::string("a\0b", 3)), "\"ab\"");
  EXPECT_EQ(Doc("<title><b>x</b></title>"), "(html(head(title(\"<b>x</b>\")),body))");
  EXPECT_EQ(Doc("<frameset><frame></frameset><!--c-->"), "(html(head,frameset(frame),<!--c-->))");
  // The empty form does not stop the frameset from replacing the body. Text does, which is why
  // "x<frameset>" in the table above keeps its body and loses the frameset.
  EXPECT_EQ(Doc("<form><frameset>"), "(html(head,frameset))");
  // Whitespace collected in the head stays there when a character closes the head.
  EXPECT_EQ(Doc("<head> x"), "(html(head(\" \"),body(\"x\")))");
  // Before the body has begun, a stray end tag is ignored. Inside it the same tag creates an empty
  // p, as in "x</p>".
  EXPECT_EQ(Doc("</p>"), "(html(head,body))");
}

TEST(HtmlTreeBuilder, Fragments)
{
  EXPECT_EQ(Fragment("<td>x", "tr"), "html(td(\"x\"))");
  EXPECT_EQ(Fragment("<b>x", "title"), "html(\"<b>x\")");
  // Cell and row tags mean nothing inside a td context and are skipped, so the two characters join
  // into one text node.
  EXPECT_EQ(Fragment("<td>a<tr>b", "td"), "html(\"ab\")");
  EXPECT_EQ(Fragment("<p>a</p>", "DIV"), "html(p(\"a\"))");
  EXPECT_EQ(Fragment("</p>", "div"), "html(p)");
  EXPECT_EQ(Fragment("<svg><![CDATA[x]]>", "div"), "html(svg:svg(\"x\"))");
  // With script as context the text is raw from the start, and no start tag has been read that the
  // end tag could match.
  EXPECT_EQ(Fragment("</script>x", "script"), "html(\"</script>x\")");
  EXPECT_EQ(Fragment("<tr><td>a", "table"), "html(tbody(tr(td(\"a\"))))");
}

// Foster parenting reaches the elements that the adoption agency moves and the formatting
// elements it reconstructs.
TEST(HtmlTreeBuilder, FosterParentingInAdoptionAndReconstruction)
{
  // The end tag closes a around a div that is still open. The div moves out beside a, which would
  // place it directly in the table, so it goes in front of the table instead, and "y" is wrapped
  // in a copy of a.
  EXPECT_EQ(Body("<table><a>x<div>y</a></table>"), "a(\"x\"),div(a(\"y\")),table");
  // Closing the p leaves b in the list of formatting elements. The "y" in the table reopens it,
  // and both land before the table; the blank in the next case goes into the table and reopens
  // nothing.
  EXPECT_EQ(Body("<!DOCTYPE html><p><b>1</p><table>y</table>"), "p(b(\"1\")),b(\"y\"),table");
  EXPECT_EQ(Body("<!DOCTYPE html><p><b>1</p><table> </table>"), "p(b(\"1\")),table(\" \")");
}

// End tags of formatting elements whose list entries were pushed out still close them.
TEST(HtmlTreeBuilder, FormattingEndTagsBeyondTheList)
{
  // The list keeps at most three equal entries, so the fourth b pushes out the first. The last end
  // tag finds no entry and must close the element from the open ones, or "y" would land inside the
  // outer b.
  EXPECT_EQ(Body("<b><b><b><b>x</b></b></b></b>y"), "b(b(b(b(\"x\")))),\"y\"");
  std::string html = "<p>";
  // The classes differ, so the limit of three equal entries does not apply, only the limit of
  // sixteen entries in all.
  for (int i = 0; i < 20; ++i)
    html += "<b class=c" + std::to_string(i) + ">";
  for (int i = 0; i < 20; ++i)
    html += "</b>";
  html += "x";
  auto doc = ParseDocument(html);
  const TQuillonHtmlNode* p = doc->Children[0]->Children[1]->Children[0];
  ASSERT_EQ(p->Name, "p");
  // The outermost b and the text. If the four elements without a list entry had stayed open, "x"
  // would be inside one of them and p would have one child.
  ASSERT_EQ(p->Children.size(), 2u);
  EXPECT_EQ(p->Children[1]->Data, "x");
}

TEST(HtmlTreeBuilder, FormattingListKeepsSixteenEntries)
{
  std::string html = "<p>";
  for (int i = 0; i < 20; ++i)
    html += "<b class=c" + std::to_string(i) + ">";
  // Closing the p closes the b elements with it, and "x" then reopens those still in the list: 20
  // - 16 = 4 are gone, so the chain runs from c4 to c19.
  html += "</p>x";
  auto doc = ParseDocument(html);
  const TQuillonHtmlNode* body = doc->Children[0]->Children[1];
  ASSERT_EQ(body->Children.size(), 2u);
  const TQuillonHtmlNode* n = body->Children[1];
  std::vector<std::string> classes;
  while (n->Kind == TQuillonHtmlNodeKind::nkElement) {
    EXPECT_EQ(n->Name, "b");
    classes.push_back(*n->GetAttribute("class"));
    // Has to stop the test before Children[0] is read from a node without children.
    ASSERT_EQ(n->Children.size(), 1u);
    n = n->Children[0];
  }
  EXPECT_EQ(n->Data, "x");
  ASSERT_EQ(classes.size(), 16u);
  EXPECT_EQ(classes.front(), "c4");
  EXPECT_EQ(classes.back(), "c19");
}

// Counts the div elements nested below n, taking the last div child at each level, and stores the
// innermost one in deepest, or n itself if there is none. It is a loop because the trees passed in
// are hundreds of levels deep.
int DivDepth(const TQuillonHtmlNode* n, const TQuillonHtmlNode** deepest)
{
  int depth = 0;
  while (true) {
    const TQuillonHtmlNode* next = nullptr;
    for (const auto* c : n->Children)
      if (c->Kind == TQuillonHtmlNodeKind::nkElement && c->Name == "div")
        next = c;
    if (!next)
      break;
    n = next;
    ++depth;
  }
  *deepest = n;
  return depth;
}

std::string Repeat(const std::string& s, int n)
{
  std::string r;
  for (int i = 0; i < n; ++i)
    r += s;
  return r;
}

TEST(HtmlTreeBuilder, NestingLimit)
{
  // With html and body, 510 div elements make 512 levels. The other 50 start tags are dropped but
  // their names are remembered, so the first 50 end tags cancel them, the remaining 510 close the
  // real elements, and "y" lands in the body.
  auto doc = ParseDocument(Repeat("<div>", 560) + "x" + Repeat("</div>", 560) + "y");
  const TQuillonHtmlNode* body = doc->Children[0]->Children[1];
  const TQuillonHtmlNode* deepest = nullptr;
  EXPECT_EQ(DivDepth(body, &deepest), 510);
  ASSERT_EQ(deepest->Children.size(), 1u);
  EXPECT_EQ(deepest->Children[0]->Data, "x");
  EXPECT_EQ(body->Children.back()->Data, "y");

  // Only 64 dropped names are remembered: later end tags close elements of the tree.
  doc = ParseDocument(Repeat("<div>", 600) + "x" + Repeat("</div>", 100) + "y");
  body = doc->Children[0]->Children[1];
  EXPECT_EQ(DivDepth(body, &deepest), 510);
  const TQuillonHtmlNode* n = body;
  // Of 600 start tags 90 are dropped and 64 remembered. The 100 end tags use up those 64 and then
  // close 100 - 64 = 36 real elements, so "y" belongs to div number 510 - 36 = 474.
  for (int i = 0; i < 510 - 36; ++i)
    n = n->Children.back();
  EXPECT_EQ(n->Children.back()->Data, "y");

  // Void elements still go in past the limit.
  doc = ParseDocument(Repeat("<div>", 600) + "<br><img>");
  DivDepth(doc->Children[0]->Children[1], &deepest);
  // Neither element stays open, so both become children of the innermost div without adding to the
  // nesting.
  EXPECT_EQ(Dump(deepest), "div(br,img)");
}

TEST(HtmlTreeBuilder, DeepInputDoesNotExhaustTheStack)
{
  auto doc = ParseDocument(Repeat("<div>", 100000) + "x");
  const TQuillonHtmlNode* deepest = nullptr;
  EXPECT_EQ(DivDepth(doc->Children[0]->Children[1], &deepest), 510);
  // These trees are not compared with anything. What counts is that parsing them ends, and that
  // each assignment to doc can free the tree before it.
  doc = ParseDocument(Repeat("<b><p>", 50000));
  doc = ParseDocument(Repeat("<a><table><td>", 20000));
  EXPECT_TRUE(doc != nullptr);
  // A tree built by hand deeper than any parse still frees without recursion.
  auto root = std::make_unique<TQuillonHtmlNode>(TQuillonHtmlNodeKind::nkDocument);
  TQuillonHtmlNode* cur = root.get();
  // Each node belongs to its parent once appended, so the whole chain is freed when root goes out
  // of scope at the end of the test.
  for (int i = 0; i < 200000; ++i) {
    auto* c = new TQuillonHtmlNode(TQuillonHtmlNodeKind::nkElement);
    cur->AppendChild(c);
    cur = c;
  }
}

TEST(HtmlParseNode, TreeOperations)
{
  TQuillonHtmlNode parent(TQuillonHtmlNodeKind::nkElement);
  auto* a = new TQuillonHtmlNode(TQuillonHtmlNodeKind::nkElement);
  a->Name = "a";
  a->Attributes.push_back({"href", "x"});
  auto* b = new TQuillonHtmlNode(TQuillonHtmlNodeKind::nkElement);
  b->Name = "b";
  parent.AppendChild(a);
  // The new node comes first and the child it goes in front of second.
  parent.InsertBefore(b, a);
  EXPECT_EQ(Dump(&parent), "(b,a[href=x])");
  // The copy carries name and attributes but has no parent, so it belongs to the test until it is
  // inserted below.
  auto* c = a->CloneElement();
  EXPECT_EQ(Dump(c), "a[href=x]");
  EXPECT_EQ(c->Parent, nullptr);
  parent.InsertBefore(c, nullptr);  // no such child: appended
  b->AppendChild(a);                // moves a out of parent
  EXPECT_EQ(Dump(&parent), "(b(a[href=x]),a[href=x])");
  // Moves the children of b, here only a, to c and sets their Parent; b stays in place, now empty.
  c->TakeChildren(b);
  EXPECT_EQ(Dump(&parent), "(b,a[href=x](a[href=x]))");
  EXPECT_EQ(a->Parent, c);
  // Removing only detaches the node and hands it back to the caller, who has to delete it.
  parent.RemoveChild(b);
  EXPECT_EQ(b->Parent, nullptr);
  delete b;
  EXPECT_TRUE(c->HasAttribute("href"));
  EXPECT_FALSE(c->HasAttribute("HREF"));
}

}  // namespace
