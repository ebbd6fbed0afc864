// html5lib-tests' tree-construction suite, serialised in the suite's format. Run: documents
// with scripting off (and unmarked ones) and fragments in HTML contexts. Not run: cases whose
// expected tree needs the suite's later select rules, which keep elements inside a select that
// this parser's select drops or closes the select for. The DOCTYPE the document takes is compared
// by name and identifiers, read from the tokenizer as the tree builder saw it. The expected trees
// are normalised for what this parse tree deliberately leaves out: template contents as ordinary
// children, SVG tag names and four SVG attribute names kept in lower case, foreign attributes
// under their written names (xlink:href). Adjacent text nodes are merged.
#include "Quillon.HtmlParser.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

struct TTreeCase {
  std::string Data;
  std::string Fragment;  // context tag, empty for a document
  bool ScriptOn = false;
  std::vector<std::string> Document;  // lines without the "| " prefix; text continuation lines as read
};

std::vector<TTreeCase> ReadDat(const std::string& text)
{
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  std::vector<TTreeCase> cases;
  std::string section;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (l == "#data" && (i == 0 || lines[i - 1].empty())) {
      if (!cases.empty() && !cases.back().Document.empty() && cases.back().Document.back().empty())
        cases.back().Document.pop_back();
      cases.emplace_back();
      section = l;
      continue;
    }
    if (cases.empty())
      continue;
    TTreeCase& c = cases.back();
    if (l == "#errors" || l == "#new-errors" || l == "#document-fragment" || l == "#document") {
      section = l;
      continue;
    }
    if (l == "#script-on" || l == "#script-off") {
      c.ScriptOn = l == "#script-on";
      section = l;
      continue;
    }
    if (section == "#data") {
      if (!c.Data.empty() || (i > 0 && lines[i - 1] != "#data"))
        c.Data += "\n";
      c.Data += l;
    } else if (section == "#document-fragment") {
      c.Fragment = l;
    } else if (section == "#document") {
      c.Document.push_back(l);
    }
  }
  if (!cases.empty() && !cases.back().Document.empty() && cases.back().Document.back().empty())
    cases.back().Document.pop_back();
  return cases;
}

// --- serialiser -----------------------------------------------------------------------------

void Serialize(const TQuillonHtmlNode* node, int depth, std::string& out)
{
  std::string indent = "| " + std::string(static_cast<size_t>(depth) * 2, ' ');
  const auto& kids = node->Children;
  for (size_t i = 0; i < kids.size(); ++i) {
    const TQuillonHtmlNode* c = kids[i];
    switch (c->Kind) {
      case TQuillonHtmlNodeKind::nkText:
      case TQuillonHtmlNodeKind::nkWhitespace: {
        std::string text = c->Data;
        while (i + 1 < kids.size() && (kids[i + 1]->Kind == TQuillonHtmlNodeKind::nkText ||
                                       kids[i + 1]->Kind == TQuillonHtmlNodeKind::nkWhitespace))
          text += kids[++i]->Data;
        out += indent + "\"" + text + "\"\n";
        break;
      }
      case TQuillonHtmlNodeKind::nkComment: out += indent + "<!-- " + c->Data + " -->\n"; break;
      case TQuillonHtmlNodeKind::nkElement: {
        std::string prefix = c->Namespace == TQuillonHtmlNamespace::nsSvg      ? "svg "
                             : c->Namespace == TQuillonHtmlNamespace::nsMathML ? "math "
                                                                               : "";
        out += indent + "<" + prefix + c->Name + ">\n";
        std::vector<std::string> attrs;
        for (const auto& a : c->Attributes)
          attrs.push_back(indent + "  " + a.Name + "=\"" + a.Value + "\"\n");
        std::sort(attrs.begin(), attrs.end());
        for (const auto& a : attrs)
          out += a;
        Serialize(c, depth + 1, out);
        break;
      }
      default: break;
    }
  }
}

// The DOCTYPE the document's first mode takes (the first token after white space and comments),
// as the suite writes it, and the number of comments before it. The parse tree keeps no DOCTYPE
// node, so it is read from a tokenizer run over the same text: up to that token the tokenizer
// stays in its data state whatever the tree builder does.
bool LeadingDoctype(const std::string& text, std::string& line, size_t& commentsBefore)
{
  TQuillonTokenizer tokenizer(text);
  TQuillonToken token;
  commentsBefore = 0;
  for (;;) {
    tokenizer.NextToken(token);
    if (token.Kind == TQuillonTokenKind::tkComment) {
      ++commentsBefore;
      continue;
    }
    const int32_t c = token.CodePoint;
    if (token.Kind == TQuillonTokenKind::tkCharacter && (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'))
      continue;
    if (token.Kind != TQuillonTokenKind::tkDoctype)
      return false;
    line = "| <!DOCTYPE " + token.Name;
    if (!token.PublicId.empty() || !token.SystemId.empty())
      line += " \"" + token.PublicId + "\" \"" + token.SystemId + "\"";
    line += ">\n";
    return true;
  }
}

// Our tree with the DOCTYPE line put among the document's children where the parse took it.
std::string SerializeDocument(const std::string& text, const TQuillonHtmlNode* doc)
{
  std::string tree;
  Serialize(doc, 0, tree);
  std::string doctype;
  size_t comments = 0;
  if (!LeadingDoctype(text, doctype, comments))
    return tree;
  size_t at = 0;  // after the first `comments` top-level lines, each a whole comment
  for (size_t n = 0; n < comments && at < tree.size(); ++n) {
    const size_t end = tree.find(" -->\n| ", at);
    at = end == std::string::npos ? tree.size() : end + 5;
  }
  return tree.substr(0, at) + doctype + tree.substr(at);
}

// --- normalisation of the expected tree -------------------------------------------------------

size_t IndentOf(const std::string& line)  // spaces after "| "
{
  size_t n = 0;
  while (2 + n < line.size() && line[2 + n] == ' ')
    ++n;
  return n;
}

std::string Normalize(const std::vector<std::string>& lines)
{
  std::vector<std::string> out;
  std::vector<size_t> contentIndents;  // indents of open "content" lines being removed
  bool inText = false;                 // continuation lines of a multi-line text
  for (const std::string& raw : lines) {
    if (inText || raw.size() < 2 || raw.compare(0, 2, "| ") != 0) {
      out.push_back(raw);
      if (!raw.empty() && raw.back() == '"')
        inText = false;
      continue;
    }
    size_t indent = IndentOf(raw);
    while (!contentIndents.empty() && indent <= contentIndents.back())
      contentIndents.pop_back();
    std::string body = raw.substr(2 + indent);
    if (body == "content") {
      contentIndents.push_back(indent);
      continue;
    }
    size_t newIndent = indent - 2 * contentIndents.size();
    if (body.rfind("<svg ", 0) == 0) {
      for (char& ch : body)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    } else if (!body.empty() && body[0] != '<' && body[0] != '"') {
      // attribute line: foreign prefixes joined with ":", four SVG names lowered
      for (const char* p : {"xlink ", "xml ", "xmlns "}) {
        std::string pre = p;
        if (body.rfind(pre, 0) == 0) {
          body[pre.size() - 1] = ':';
          break;
        }
      }
      for (const char* n : {"viewTarget=", "xChannelSelector=", "yChannelSelector=", "zoomAndPan="}) {
        std::string name = n;
        if (body.rfind(name, 0) == 0)
          for (size_t k = 0; k < name.size(); ++k)
            body[k] = static_cast<char>(std::tolower(static_cast<unsigned char>(body[k])));
      }
    }
    if (!body.empty() && body[0] == '"' && (body.size() == 1 || body.back() != '"'))
      inText = true;
    out.push_back("| " + std::string(newIndent, ' ') + body);
  }
  // Attribute lines sorted within each element, as the serialiser writes them.
  for (size_t i = 0; i < out.size();) {
    auto isAttr = [&](size_t k) {
      if (out[k].compare(0, 2, "| ") != 0)
        return false;
      std::string b = out[k].substr(2 + IndentOf(out[k]));
      return !b.empty() && b[0] != '<' && b[0] != '"';
    };
    if (!isAttr(i)) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < out.size() && isAttr(j) && IndentOf(out[j]) == IndentOf(out[i]))
      ++j;
    std::sort(out.begin() + static_cast<long>(i), out.begin() + static_cast<long>(j));
    i = j;
  }
  std::string s;
  for (const auto& l : out)
    s += l + "\n";
  return s;
}

// True when the expected tree (normalised) puts into a select an element that the select rules of
// this parser never insert there: only option, optgroup, script and template go into a select
// (anything may go into a template inside it). The suite's later select rules keep other
// elements, hr, div, button, datalist, formatting, SVG and MathML elements among them, and tags
// such as keygen or textarea that close the select here. In a fragment parsed for a select the
// top level counts as inside it.
bool NeedsLaterSelectRules(const TTreeCase& c, const std::string& want)
{
  std::vector<std::string> open;  // element names by depth
  std::stringstream in(want);
  bool inText = false;
  for (std::string line; std::getline(in, line);) {
    if (inText || line.compare(0, 2, "| ") != 0) {
      inText = inText && (line.empty() || line.back() != '"');
      continue;
    }
    const size_t depth = IndentOf(line) / 2;
    const std::string body = line.substr(2 + IndentOf(line));
    if (!body.empty() && body[0] == '"') {
      inText = body.size() == 1 || body.back() != '"';
      continue;
    }
    if (body.size() < 3 || body[0] != '<' || body[1] == '!')
      continue;
    const std::string name = body.substr(1, body.size() - 2);
    open.resize(std::min(open.size(), depth));
    std::string container = c.Fragment == "select" ? "select" : "";
    for (const std::string& o : open)
      if (o == "select" || o == "template")
        container = o;
    if (container == "select" && name != "option" && name != "optgroup" && name != "script" && name != "template")
      return true;
    open.push_back(name);
  }
  return false;
}

// Cases whose expected tree differs from ours by the parser's own design.
const std::map<std::string, std::string>& KnownDepartures()
{
  static const std::map<std::string, std::string> reasons = {
      {"adoption01.dat#12", "special elements are known by name alone, so a foreign element named like one (svg tr, svg desc in HTML) acts as a furthest block"},
      {"foreign-fragment.dat#59", "end tags p and br inside SVG or MathML go through the foreign end-tag walk and do not break out of the foreign element"},
      {"foreign-fragment.dat#60", "end tags p and br inside SVG or MathML go through the foreign end-tag walk and do not break out of the foreign element"},
      {"noscript01.dat#1", "a start tag html inside a noscript in the head closes the noscript first"},
      {"template.dat#107", "end of file inside template content ends the parse where it stands, so no body element is made"},
      {"template.dat#63", "an html or body start tag inside a template still adds its missing attributes to the html or body element"},
      {"template.dat#64", "an html or body start tag inside a template still adds its missing attributes to the html or body element"},
      {"template.dat#65", "an html or body start tag inside a template still adds its missing attributes to the html or body element"},
      {"template.dat#66", "an html or body start tag inside a template still adds its missing attributes to the html or body element"},
      {"template.dat#79", "end of file inside template content ends the parse where it stands, so no body element is made"},
      {"template.dat#81", "end of file inside template content ends the parse where it stands, so no body element is made"},
      {"template.dat#82", "end of file inside template content ends the parse where it stands, so no body element is made"},
      {"template.dat#83", "end of file inside template content ends the parse where it stands, so no body element is made"},
      {"template.dat#84", "end of file inside template content ends the parse where it stands, so no body element is made"},
      {"template.dat#85", "end of file inside template content ends the parse where it stands, so no body element is made"},
      {"template.dat#86", "end of file inside template content ends the parse where it stands, so no body element is made"},
      {"template.dat#87", "end of file inside template content ends the parse where it stands, so no body element is made"},
      {"template.dat#88", "end of file inside template content ends the parse where it stands, so no body element is made"},
      {"template.dat#89", "end of file inside template content ends the parse where it stands, so no body element is made"},
      {"template.dat#90", "end of file inside template content ends the parse where it stands, so no body element is made"},
      {"template.dat#91", "end of file inside template content ends the parse where it stands, so no body element is made"},
      {"template.dat#92", "end of file inside template content ends the parse where it stands, so no body element is made"},
      {"template.dat#98", "end of file inside template content ends the parse where it stands, so no body element is made"},
      {"tests18.dat#15", "end of file inside template content ends the parse where it stands, so no body element is made"},
      {"tests26.dat#16", "end tags p and br inside SVG or MathML go through the foreign end-tag walk and do not break out of the foreign element"},
      {"tests26.dat#17", "end tags p and br inside SVG or MathML go through the foreign end-tag walk and do not break out of the foreign element"},
      {"tests26.dat#18", "end tags p and br inside SVG or MathML go through the foreign end-tag walk and do not break out of the foreign element"},
      {"tests26.dat#19", "end tags p and br inside SVG or MathML go through the foreign end-tag walk and do not break out of the foreign element"},
      {"webkit01.dat#46", "special elements are known by name alone, so a foreign element named like one (svg tr, svg desc in HTML) acts as a furthest block"},
  };
  return reasons;
}

class HtmlTreeSuite : public ::testing::TestWithParam<std::string> {};

TEST_P(HtmlTreeSuite, MatchesExpectedTree)
{
  const std::string rel = "html5lib-tests/tree-construction/" + GetParam();
  WL_REQUIRE_TESTDATA(rel);
  std::vector<TTreeCase> cases = ReadDat(wltest::ReadFileText(wltest::TestData(rel)));
  wltest::ExpectedFailures expected(KnownDepartures());
  int run = 0, passed = 0;
  int scriptOn = 0, foreignFragment = 0, select = 0;  // left out, by the first reason that applies
  for (size_t i = 0; i < cases.size(); ++i) {
    const TTreeCase& c = cases[i];
    if (c.ScriptOn) {
      ++scriptOn;
      continue;
    }
    if (c.Fragment.find(' ') != std::string::npos) {
      ++foreignFragment;
      continue;
    }
    std::unique_ptr<TQuillonHtmlNode> doc;
    std::string got;
    if (c.Fragment.empty()) {
      doc = ParseDocument(c.Data);
      got = SerializeDocument(c.Data, doc.get());
    } else {
      doc = ParseFragment(c.Data, c.Fragment);
      if (!doc->Children.empty())
        Serialize(doc->Children[0], 0, got);
    }
    std::string want = Normalize(c.Document);
    if (NeedsLaterSelectRules(c, want)) {
      ++select;
      continue;
    }
    std::string id = GetParam() + "#" + std::to_string(i);
    bool ok = got == want;
    passed += ok;
    expected.Check(id, ok, "data:\n" + c.Data + (c.Fragment.empty() ? "" : "\n(context " + c.Fragment + ")") +
                               "\nwant:\n" + want + "got:\n" + got);
    ++run;
  }
  std::printf("%s: %zu cases in the file; %d run, %d passed, %d listed as departures; left out: %d script-on, "
              "%d foreign fragments, %d for the later select rules\n",
              GetParam().c_str(), cases.size(), run, passed, expected.ExpectedCount(), scriptOn, foreignFragment, select);
  EXPECT_EQ(static_cast<size_t>(run + scriptOn + foreignFragment + select), cases.size());
}

std::vector<std::string> DatFiles()
{
  return {"adoption01.dat", "adoption02.dat", "blocks.dat", "comments01.dat", "doctype01.dat", "domjs-unsafe.dat",
          "entities01.dat", "entities02.dat", "foreign-fragment.dat", "html5test-com.dat", "inbody01.dat",
          "isindex.dat", "main-element.dat", "math.dat", "menuitem-element.dat", "namespace-sensitivity.dat",
          "noscript01.dat", "pending-spec-changes-plain-text-unsafe.dat", "pending-spec-changes.dat",
          "plain-text-unsafe.dat", "quirks01.dat", "ruby.dat", "scriptdata01.dat", "search-element.dat", "svg.dat",
          "tables01.dat", "template.dat", "tests1.dat", "tests10.dat", "tests11.dat", "tests12.dat", "tests14.dat",
          "tests15.dat", "tests16.dat", "tests17.dat", "tests18.dat", "tests19.dat", "tests2.dat", "tests20.dat",
          "tests21.dat", "tests22.dat", "tests23.dat", "tests24.dat", "tests25.dat", "tests26.dat", "tests3.dat",
          "tests4.dat", "tests5.dat", "tests6.dat", "tests7.dat", "tests8.dat", "tests9.dat", "tests_innerHTML_1.dat",
          "tricky01.dat", "void-in-phrasing.dat", "webkit01.dat", "webkit02.dat"};
}

INSTANTIATE_TEST_SUITE_P(Html5lib, HtmlTreeSuite, ::testing::ValuesIn(DatFiles()), [](const auto& info) {
  std::string n = info.param.substr(0, info.param.find('.'));
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch)))
      ch = '_';
  return n;
});

}  // namespace
