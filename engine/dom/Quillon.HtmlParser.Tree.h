// What the tree builder's files share: the element name lists, scope boundaries, integration
// points and small text tests of the tree construction. Included by the parser's own files only.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_set>

#include "Quillon.HtmlParser.h"

namespace QuillonHtmlTree {

using TNameSet = std::unordered_set<std::string_view>;

// Lower-case names, so node names must already be lower case to match. The set decides where
// AnyOtherEndTag gives up its search and which open element RunAdoptionAgency takes as the
// furthest block; adding or removing a name changes how misnested end tags are repaired.
inline const TNameSet& SpecialNames()
{
  static const TNameSet set = {
      "address", "applet", "area", "article", "aside", "base", "basefont", "bgsound", "blockquote",
      "body", "br", "button", "caption", "center", "col", "colgroup", "dd", "details", "dir", "div",
      "dl", "dt", "embed", "fieldset", "figcaption", "figure", "footer", "form", "frame", "frameset",
      "h1", "h2", "h3", "h4", "h5", "h6", "head", "header", "hgroup", "hr", "html", "iframe", "img",
      "input", "keygen", "li", "link", "listing", "main", "marquee", "menu", "meta", "nav",
      "noembed", "noframes", "noscript", "object", "ol", "p", "param", "plaintext", "pre", "script",
      "search", "section", "select", "source", "style", "summary", "table", "tbody", "td",
      "template", "textarea", "tfoot", "th", "thead", "title", "tr", "track", "ul", "wbr", "xmp",
      "mi", "mo", "mn", "ms", "mtext", "annotation-xml", "foreignobject", "desc"};
  return set;
}

// In HTML these elements take no child elements, so DropOverNestedTag can let them in at the
// nesting limit without starting a deeper nest.
inline const TNameSet& ExemptFromNesting()
{
  static const TNameSet set = {
      "area", "base", "basefont", "bgsound", "br", "col", "embed", "hr", "img", "image", "input",
      "keygen", "link", "meta", "param", "source", "track", "wbr", "style", "script", "textarea",
      "title", "xmp", "iframe", "noembed", "noframes", "plaintext"};
  return set;
}

inline bool IsSpecial(const TQuillonHtmlNode* n) { return SpecialNames().count(n->Name) != 0; }

inline bool In(std::string_view name, std::initializer_list<std::string_view> names)
{
  for (std::string_view s : names)
    if (s == name)
      return true;
  return false;
}

inline bool IsTableish(const TQuillonHtmlNode* n)
{
  return n && In(n->Name, {"table", "tbody", "tfoot", "thead", "tr"});
}

// Whether n bounds a scope of the given kind. A name counts only in the namespace it implies.
inline bool IsScopeBoundary(const TQuillonHtmlNode* n, TQuillonScopeKind scope)
{
  using NS = TQuillonHtmlNamespace;
  const std::string& name = n->Name;
  // Table scope has a much shorter list: td, caption or button do not stop the search here. With
  // html, table, tr, td open, a table-scope lookup started inside the td still reaches the table.
  if (scope == TQuillonScopeKind::skTable)
    return n->Namespace == NS::nsHtml && In(name, {"html", "table", "template"});
  switch (n->Namespace) {
    case NS::nsHtml:
      if (In(name, {"applet", "caption", "html", "table", "td", "th", "marquee", "object", "template"}))
        return true;
      // Button and list-item scope only add names to the common set tested just before, so that
      // test must come first.
      if (scope == TQuillonScopeKind::skButton)
        return name == "button";
      if (scope == TQuillonScopeKind::skListItem)
        return name == "ol" || name == "ul";
      return false;
    case NS::nsMathML:
      return In(name, {"mi", "mo", "mn", "ms", "mtext", "annotation-xml"});
    case NS::nsSvg:
      return In(name, {"foreignobject", "desc", "title"});
  }
  return false;
}

inline bool IsMathMLTextIntegrationPoint(const TQuillonHtmlNode* n)
{
  return n->Namespace == TQuillonHtmlNamespace::nsMathML && In(n->Name, {"mi", "mo", "mn", "ms", "mtext"});
}

inline bool IsHtmlIntegrationPoint(const TQuillonHtmlNode* n)
{
  if (n->Namespace == TQuillonHtmlNamespace::nsSvg)
    return In(n->Name, {"foreignobject", "desc", "title"});
  if (n->Namespace == TQuillonHtmlNamespace::nsMathML && n->Name == "annotation-xml") {
    // Without an encoding attribute the element is no integration point. The value is compared in
    // lower case, so "Text/HTML" counts as well.
    const std::string* enc = n->GetAttribute("encoding");
    if (!enc)
      return false;
    std::string lower = AsciiLowerCase(*enc);
    return lower == "text/html" || lower == "application/xhtml+xml";
  }
  return false;
}

inline bool IsSpaceCodePoint(int32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// An empty string gives true. Only the five ASCII spaces count, so a no-break space, which is two
// non-ASCII bytes in UTF-8, makes the result false and its text node an nkText.
inline bool IsAllSpace(std::string_view s)
{
  for (char c : s)
    if (!IsSpaceCodePoint(static_cast<unsigned char>(c)))
      return false;
  return true;
}

// Order does not matter: with equal counts it is enough that b has each name of a with the same
// value. So class="x" id="y" equals id="y" class="x".
inline bool SameAttributes(const TQuillonHtmlNode* a, const TQuillonHtmlNode* b)
{
  if (a->Attributes.size() != b->Attributes.size())
    return false;
  for (const auto& attr : a->Attributes) {
    const std::string* v = b->GetAttribute(attr.Name);
    if (!v || *v != attr.Value)
      return false;
  }
  return true;
}

// The marker of the list of active formatting elements, recognised by identity.
inline TQuillonHtmlNode* MarkerNode()
{
  struct TMarker {
    TQuillonHtmlNode Node{TQuillonHtmlNodeKind::nkComment};
    TMarker() { Node.Name = "#marker"; }
  };
  static TMarker marker;
  return &marker.Node;
}

// Stop lists for PopUntilOneOf. Each ends in template and html, so popping halts at the enclosing
// template or the root even when no table part is open. Callers pass the length by hand; change it
// together with the array.
inline const char* const kTableContext[] = {"table", "template", "html"};
inline const char* const kTableBodyContext[] = {"tbody", "tfoot", "thead", "template", "html"};
inline const char* const kRowContext[] = {"tr", "template", "html"};
inline const char* const kHeadings[] = {"h1", "h2", "h3", "h4", "h5", "h6"};

inline bool StartsWith(std::string_view s, std::string_view prefix)
{
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// Short names for the tree builder's enumerations.
using TMode = TQuillonInsertionMode;
using TKind = TQuillonTokenKind;
using TNs = TQuillonHtmlNamespace;

}  // namespace QuillonHtmlTree
