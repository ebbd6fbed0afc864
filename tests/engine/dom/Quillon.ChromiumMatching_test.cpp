// Headless Chromium as the oracle for selector matching: tests/engine/dom/chromium/matching holds
// a corpus of selectors and documents (hand-written fixtures and html5lib tree-construction
// documents); Chromium's querySelectorAll answers are recorded beside it. Each document is built
// here from the same text and every selector must find the same elements in document order.
//
// The documents get the states their load gives them: the root element is in the root state and
// an a element with an href in the link state (what the anchor element sets when it is styled).
//
// Where the engine matches differently by design:
// - a comment is a sibling for "+": a comment between two elements keeps them from being
//   adjacent. A selector that differs only on such documents passes when the comments are taken
//   out of the tree; this is checked for each such difference, and the count must stay above 0
//   so the departure is shown, not assumed.
// - the root element has no parent, so :first-child, :nth-child() and the other structural
//   pseudo-classes never match it.
// - a selector ending in ::before or ::after finds the element that carries the pseudo-element.
// - only a elements take the link state (Chromium's :any-link also finds area with href).
// - :checked is set by check boxes and radio buttons when they are created, not read from
//   attributes by matching; these documents are built of plain tag elements, and an option
//   element never takes it.
// - :lang() reads the root element's lang, not the nearest ancestor's.
// - :scope never matches (Chromium's querySelectorAll on a document takes the root element as
//   the scope). :visited, :target and :local-link never match either; Chromium agrees for the
//   first two here, and rejects :local-link, which the test reads as matching nothing.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ChromiumExpectations.h"
#include "DomFixture.h"
#include "Quillon.StringId.h"
#include "TestSupport.h"

namespace {

const char* const Page = "tests/engine/dom/chromium/matching/corpus.html";

std::vector<std::string> Split(const std::string& text, char separator)
{
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos)
      return parts;
    start = end + 1;
  }
}

void CollectTags(TQuillonElement* e, std::vector<TQuillonElement*>& out)
{
  if (!dynamic_cast<TQuillonHtmlTag*>(e))
    return;
  out.push_back(e);
  for (TQuillonElement* c : e->Children)
    CollectTags(c, out);
}

// The element tree of the text, with the root and link states set as loading sets them.
void BuildLoaded(TQuillonDocument& doc, const std::string& html)
{
  domtest::Build(doc, html);
  doc.RootElement->SetPseudoClass(qsid_root, true);
  for (const auto& e : doc.Elements())
    if (e->GetTagName() == "a" && !e->GetAttr("href", "").empty())
      e->SetPseudoClass(qsid_link, true);
}

void RemoveComments(TQuillonElement* e)
{
  std::erase_if(e->Children, [](TQuillonElement* c) { return c->IsComment(); });
  for (TQuillonElement* c : e->Children)
    RemoveComments(c);
}

std::string LowerAscii(std::string s)
{
  for (char& c : s)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The indexes (into the document's elements) of what the selector finds, space-separated.
std::string Matches(TQuillonDocument& doc, const std::vector<TQuillonElement*>& elements, const std::string& selector)
{
  std::map<const TQuillonElement*, size_t> index;
  for (size_t i = 0; i < elements.size(); ++i)
    index[elements[i]] = i;
  std::vector<TQuillonElement*> found;
  const TQuillonCssSelectorList list = ParseSelectorText(selector, 0, doc.QuirksMode == 1);
  if (!list.empty())
    doc.RootElement->QuerySelectorAll(list, found);
  std::string r;
  for (TQuillonElement* e : found) {
    if (!r.empty())
      r += ' ';
    r += std::to_string(index.at(e));
  }
  return r;
}

TEST(ChromiumMatching, QuerySelectorAllFindsWhatChromiumFinds)
{
  const std::string lang = "the engine reads :lang() from the root element's lang only";
  const std::string root = "the root element has no parent: structural pseudo-classes never match it";
  const std::string pseudoElement = "a selector ending in a pseudo-element finds the element that carries it";
  wltest::ExpectedFailures departures({
      {":first-child", root},
      {":last-child", root},
      {":only-child", root},
      {":first-of-type", root},
      {":last-of-type", root},
      {":only-of-type", root},
      {"*:last-child > *", root},
      {":nth-child(odd)", root},
      {":nth-child(2n+1)", root},
      {":nth-child(-n+2)", root},
      {":nth-child(0n+1)", root},
      {":nth-last-child(-n+1)", root},
      {":nth-last-of-type(odd)", root},
      {":not(:first-child)", root},
      {"p::before", pseudoElement},
      {":any-link", "only a elements take the link state; Chromium's :any-link also finds area elements"},
      {":checked", "check boxes and radio buttons set :checked when they are created; these are plain tag "
                   "elements, and an option never takes it"},
      {":lang(en)", lang},
      {":lang(fr)", lang},
      {":lang(de-CH)", lang},
      {":scope", ":scope never matches; Chromium takes the root element as the scope of a document query"},
  });
  wltest::JsonValue runs;
  ASSERT_TRUE(wltest::LoadChromiumExpectations(Page, runs));
  const wltest::JsonValue& result = runs["default"];
  std::vector<std::string> selectors;
  for (const wltest::JsonValue& s : result["selectors"].Array)
    selectors.push_back(s.String);
  ASSERT_GT(selectors.size(), 100u);

  std::map<std::string, std::string> failures;  // selector -> the documents that differ
  int documents = 0, suiteDocuments = 0, comparisons = 0, explainedByComments = 0;
  for (const wltest::JsonValue& d : result["documents"].Array) {
    const std::string name = d["name"].String;
    TQuillonDocument doc;
    BuildLoaded(doc, d["source"].String);
    std::vector<TQuillonElement*> elements;
    CollectTags(doc.RootElement, elements);

    // The trees must be the same before their matches can be compared.
    std::string names;
    for (TQuillonElement* e : elements)
      names += (names.empty() ? "" : " ") + e->GetTagName();
    ASSERT_EQ(names, LowerAscii(d["elements"].String)) << name;
    ASSERT_EQ(doc.QuirksMode == 1, d["mode"].String == "BackCompat") << name;
    ++documents;
    if (name.rfind("fixture:", 0) != 0)
      ++suiteDocuments;

    const std::vector<std::string> theirs = Split(d["matches"].String, '|');
    ASSERT_EQ(theirs.size(), selectors.size()) << name;
    std::vector<size_t> differing;
    for (size_t i = 0; i < selectors.size(); ++i) {
      const std::string expected = theirs[i] == "-" ? std::string() : theirs[i];
      ++comparisons;
      if (Matches(doc, elements, selectors[i]) != expected)
        differing.push_back(i);
    }
    if (differing.empty())
      continue;
    // A difference the document's comments explain goes away without them.
    TQuillonDocument bare;
    BuildLoaded(bare, d["source"].String);
    RemoveComments(bare.RootElement);
    std::vector<TQuillonElement*> bareElements;
    CollectTags(bare.RootElement, bareElements);
    for (size_t i : differing) {
      const std::string expected = theirs[i] == "-" ? std::string() : theirs[i];
      if (Matches(bare, bareElements, selectors[i]) == expected) {
        ++explainedByComments;
        continue;
      }
      std::string& f = failures[selectors[i]];
      if (f.size() < 600)
        f += "\n  " + name + ": engine [" + Matches(doc, elements, selectors[i]) + "] chromium [" + expected + "]";
    }
  }
  for (const std::string& s : selectors) {
    auto it = failures.find(s);
    departures.Check(s, it == failures.end(), it == failures.end() ? std::string() : it->second);
  }
  EXPECT_GT(suiteDocuments, 1000);
  EXPECT_GT(explainedByComments, 0);
  std::printf("%d documents (%d from html5lib), %d selectors, %d comparisons; %d differences from comments "
              "between siblings\n",
              documents, suiteDocuments, static_cast<int>(selectors.size()), comparisons, explainedByComments);
}

}  // namespace
