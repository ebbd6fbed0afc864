// The HTML tree builder's insertion modes, one routine per mode, and the rules for foreign
// (SVG and MathML) content.
#include "Quillon.HtmlParser.h"

#include <algorithm>

#include "Quillon.FontDescription.h"
#include "Quillon.HtmlEntities.h"
#include "Quillon.HtmlParser.Tree.h"

using namespace QuillonHtmlTree;

// =============================================================================================
// Insertion modes

namespace {

inline bool IsStartTag(const TQuillonToken& t) { return t.Kind == TKind::tkStartTag; }
inline bool IsEndTag(const TQuillonToken& t) { return t.Kind == TKind::tkEndTag; }
inline bool IsStartOf(const TQuillonToken& t, std::initializer_list<std::string_view> names)
{
  return t.Kind == TKind::tkStartTag && In(t.Name, names);
}
inline bool IsEndOf(const TQuillonToken& t, std::initializer_list<std::string_view> names)
{
  return t.Kind == TKind::tkEndTag && In(t.Name, names);
}
inline bool IsWhitespaceToken(const TQuillonToken& t)
{
  return t.Kind == TKind::tkCharacter && IsSpaceCodePoint(t.CodePoint);
}

}  // namespace

// The common opening step of the head, after-head, column-group, frameset and after-frameset
// modes. True means the token is used up and the caller must return at once; false leaves the
// token untouched for the caller's own cases. A doctype this late is swallowed without effect.
bool TQuillonTreeBuilder::TakeSpaceCommentDoctypeOrHtml()
{
  if (IsWhitespaceToken(Token)) {
    AppendPendingText(Token.Data);
    return true;
  }
  if (Token.Kind == TKind::tkComment) {
    InsertComment(Token.Data);
    return true;
  }
  if (Token.Kind == TKind::tkDoctype)
    return true;
  if (IsStartOf(Token, {"html"})) {
    ModeInBody();
    return true;
  }
  return false;
}

// Each mode routine deals with one token. Where it changes Mode and sets Reprocess, it has not
// used the token up, and the same token is run again under the new mode.
void TQuillonTreeBuilder::ModeInitial()
{
  if (IsWhitespaceToken(Token))
    return;
  if (Token.Kind == TKind::tkComment) {
    // No element is open yet, so the comment becomes a child of the document itself.
    AppendCommentTo(Document.get());
    return;
  }
  if (Token.Kind == TKind::tkDoctype) {
    Document->QuirksMode = QuirksModeForDoctype(Token.Name, Token.PublicId, Token.SystemId, Token.ForceQuirks,
                                                !Token.SystemId.empty());
    Mode = TMode::imBeforeHtml;
    return;
  }
  // Without a doctype the page gets quirks mode, which later lets a table stay inside an open p
  // element.
  Document->QuirksMode = TQuillonQuirksMode::qmQuirks;
  Mode = TMode::imBeforeHtml;
  Reprocess = true;
}

void TQuillonTreeBuilder::ModeBeforeHtml()
{
  if (Token.Kind == TKind::tkDoctype || IsWhitespaceToken(Token))
    return;
  if (Token.Kind == TKind::tkComment) {
    AppendCommentTo(Document.get());
    return;
  }
  if (IsStartOf(Token, {"html"})) {
    TQuillonHtmlNode* html = CreateElementForToken(TNs::nsHtml);
    Document->AppendChild(html);
    OpenElements.push_back(html);
    Mode = TMode::imBeforeHead;
    return;
  }
  // The four end tags named here imply the missing elements instead of being dropped. A stray br
  // end tag, for example, creates html here, then an empty head, then a body, and is at last
  // turned into a br element by InBodyEndTag.
  if (IsEndTag(Token) && !In(Token.Name, {"head", "body", "html", "br"}))
    return;
  // The root is made by hand because the token belongs to some other element. It goes on the stack
  // first, so OpenElements[0] is the root, as InBodyDocumentTag and ModeAfterBody expect.
  auto* html = new TQuillonHtmlNode(TQuillonHtmlNodeKind::nkElement);
  html->Name = "html";
  Document->AppendChild(html);
  OpenElements.push_back(html);
  Mode = TMode::imBeforeHead;
  Reprocess = true;
}

void TQuillonTreeBuilder::ModeBeforeHead()
{
  if (Token.Kind == TKind::tkDoctype || IsWhitespaceToken(Token))
    return;
  if (Token.Kind == TKind::tkComment) {
    InsertComment(Token.Data);
    return;
  }
  if (IsStartOf(Token, {"html"})) {
    ModeInBody();
    return;
  }
  if (IsStartOf(Token, {"head"})) {
    // The pointer is kept after the head is closed, because ModeAfterHead puts the head back on
    // the stack for late head elements.
    HeadElement = InsertHtmlElement();
    Mode = TMode::imInHead;
    return;
  }
  if (IsEndTag(Token) && !In(Token.Name, {"head", "body", "html", "br"}))
    return;
  HeadElement = InsertElementNamed("head");
  Mode = TMode::imInHead;
  Reprocess = true;
}

// Other modes also call this for tags that belong in the head. A token that no branch returns on
// reaches the end, where the current node is popped as if it were the head, so a caller in another
// mode may hand over only tokens that are dealt with and returned on above that point.
void TQuillonTreeBuilder::ModeInHead()
{
  if (TakeSpaceCommentDoctypeOrHtml())
    return;
  if (IsStartTag(Token)) {
    const std::string& n = Token.Name;
    if (In(n, {"base", "basefont", "bgsound", "link", "meta"})) {
      // These elements have no content, so they leave the stack as soon as they are inserted and
      // nothing can nest in them.
      InsertHtmlElement();
      PopCurrentNode();
      return;
    }
    if (n == "title") {
      // A title is read as RCDATA, in which character references are still decoded; style and
      // noframes below are raw text, in which they are not.
      EnterTextMode(TQuillonTokenizer::StateRcData);
      return;
    }
    if (n == "noframes" || n == "style") {
      EnterTextMode(TQuillonTokenizer::StateRawText);
      return;
    }
    if (n == "script") {
      EnterTextMode(TQuillonTokenizer::StateScriptData);
      return;
    }
    if (n == "noscript") {
      InsertHtmlElement();
      // The content of noscript is parsed as markup under its own mode, as for a page with
      // scripting off.
      Mode = TMode::imInHeadNoscript;
      return;
    }
    if (n == "template") {
      InsertHtmlElement();
      // The marker keeps formatting elements opened outside the template from being reopened
      // inside it. The new entry in TemplateModes starts as the template mode, and TemplateSwitch
      // overwrites it once the content shows what kind of template this is.
      PushMarker();
      FramesetOk = false;
      Mode = TMode::imInTemplate;
      TemplateModes.push_back(TMode::imInTemplate);
      return;
    }
    if (n == "head")
      return;
  } else if (IsEndTag(Token)) {
    const std::string& n = Token.Name;
    if (n == "head") {
      PopCurrentNode();
      Mode = TMode::imAfterHead;
      return;
    }
    if (n == "template") {
      if (!HasOpenElement("template"))
        return;
      GenerateAllImpliedEndTags();
      CloseTemplate();
      return;
    }
    if (!In(n, {"body", "html", "br"}))
      return;
  }
  // Anything else means the head is over: it is popped, and the token is tried again after the
  // head, where a body may be implied.
  PopCurrentNode();
  Mode = TMode::imAfterHead;
  Reprocess = true;
}

void TQuillonTreeBuilder::ModeInHeadNoscript()
{
  if (Token.Kind == TKind::tkDoctype)
    return;
  // ModeInHead returns on each of these tokens, so its closing step, which would pop the noscript
  // as if it were the head, is not reached.
  if (IsWhitespaceToken(Token) || Token.Kind == TKind::tkComment ||
      IsStartOf(Token, {"basefont", "bgsound", "link", "meta", "noframes", "style"})) {
    ModeInHead();
    return;
  }
  if (IsStartOf(Token, {"head", "noscript"}))
    return;
  if (IsEndTag(Token)) {
    if (Token.Name == "noscript") {
      PopCurrentNode();
      Mode = TMode::imInHead;
      return;
    }
    // A br end tag closes the noscript like other content and goes on to the head rules, where it
    // in turn ends the head.
    if (Token.Name != "br")
      return;
  }
  PopCurrentNode();
  Mode = TMode::imInHead;
  Reprocess = true;
}

void TQuillonTreeBuilder::ModeAfterHead()
{
  if (TakeSpaceCommentDoctypeOrHtml())
    return;
  if (IsStartTag(Token)) {
    const std::string& n = Token.Name;
    if (n == "body") {
      InsertHtmlElement();
      FramesetOk = false;
      Mode = TMode::imInBody;
      return;
    }
    if (n == "frameset") {
      InsertHtmlElement();
      Mode = TMode::imInFrameset;
      return;
    }
    if (In(n, {"base", "basefont", "bgsound", "link", "meta", "noframes", "script", "style", "template", "title"})) {
      if (!HeadElement)
        return;
      // A link after the end of the head still goes into the head: the head is pushed back, the
      // link is inserted under it, and the head is taken off again. It is removed by pointer and
      // not popped, because a style, script or template leaves its own element open above it.
      OpenElements.push_back(HeadElement);
      TQuillonHtmlNode* head = HeadElement;
      ModeInHead();
      RemoveFromStack(head);
      return;
    }
    if (n == "head")
      return;
  } else if (IsEndTag(Token)) {
    if (Token.Name == "template") {
      ModeInHead();
      return;
    }
    if (!In(Token.Name, {"body", "html", "br"}))
      return;
  }
  // Unlike an explicit body tag, the implied body leaves FramesetOk as it was, so a later frameset
  // tag can still replace this body if nothing has cleared the flag by then.
  InsertElementNamed("body");
  Mode = TMode::imInBody;
  Reprocess = true;
}

void TQuillonTreeBuilder::ModeInBody()
{
  switch (Token.Kind) {
    case TKind::tkCharacter:
      // Null characters are dropped here, whereas foreign content turns them into U+FFFD.
      if (Token.CodePoint == 0)
        return;
      // This has to come before the text. If a p with an open b inside it has been closed, the b
      // is opened again first, and the text then lands in the new b and not beside it.
      ReconstructFormatting();
      AppendPendingText(Token.Data);
      // Whitespace alone does not rule out a later frameset; any other character does.
      if (!IsSpaceCodePoint(Token.CodePoint))
        FramesetOk = false;
      return;
    case TKind::tkComment:
      InsertComment(Token.Data);
      return;
    case TKind::tkDoctype:
      return;
    case TKind::tkEof:
      FlushPendingText();
      return;
    case TKind::tkStartTag:
      InBodyStartTag();
      return;
    case TKind::tkEndTag:
      InBodyEndTag();
      return;
  }
}

// <html>, the elements that belong in the head, a second <body> and <frameset>. True when the tag
// was one of them.
bool TQuillonTreeBuilder::InBodyDocumentTag()
{
  const std::string& n = Token.Name;
  if (n == "html") {
    // The first html element stays the root, and a repeated tag only contributes attributes the
    // root lacks.
    if (!OpenElements.empty())
      AddMissingAttributes(OpenElements[0]);
    return true;
  }
  if (In(n, {"base", "basefont", "bgsound", "link", "meta", "noframes", "script", "style", "template", "title"})) {
    // The head is not put back on the stack here, so a style or script found in the body stays at
    // the place where it was written.
    ModeInHead();
    return true;
  }
  if (n == "body") {
    // The second stack entry is the body in a normal document, but it need not be when a fragment
    // is parsed, hence both tests.
    if (OpenElements.size() >= 2 && OpenElements[1]->IsHtml("body")) {
      FramesetOk = false;
      AddMissingAttributes(OpenElements[1]);
    }
    return true;
  }
  if (n == "frameset") {
    // A frameset can take the place of the body only while nothing worth showing has been seen,
    // which is what FramesetOk records.
    if (!FramesetOk || OpenElements.size() < 2 || !OpenElements[1]->IsHtml("body"))
      return true;
    TQuillonHtmlNode* body = OpenElements[1];
    if (body->Parent)
      body->Parent->RemoveChild(body);
    // The stack is cut back to the root and the formatting list emptied before the body is
    // deleted, since both can hold pointers to elements inside it.
    OpenElements.resize(1);
    ActiveFormatting.clear();
    // The form pointer must not outlive the subtree it points into.
    for (TQuillonHtmlNode* p = FormElement; p; p = p->Parent)
      if (p == body) {
        FormElement = nullptr;
        break;
      }
    delete body;
    InsertHtmlElement();
    Mode = TMode::imInFrameset;
    return true;
  }
  return false;
}

// Block containers, headings, <pre>, <form>, list items, <plaintext> and <button>: most close an
// open <p> first. True when the tag was one of them.
bool TQuillonTreeBuilder::InBodyBlockTag()
{
  const std::string& n = Token.Name;
  if (In(n, {"address", "article", "aside", "blockquote", "center", "details", "dialog", "dir", "div", "dl",
             "fieldset", "figcaption", "figure", "footer", "header", "hgroup", "main", "menu", "nav", "ol", "p",
             "search", "section", "summary", "ul"})) {
    // A p cannot contain these blocks, so a div inside an open p ends the p and becomes its
    // sibling. A button shields what lies outside it: a p around the button stays open.
    ClosePIfInButtonScope();
    InsertHtmlElement();
    return true;
  }
  if (In(n, {"h1", "h2", "h3", "h4", "h5", "h6"})) {
    ClosePIfInButtonScope();
    TQuillonHtmlNode* cur = CurrentNode();
    // Only the current node is tested. An h2 directly inside an h1 ends the h1, while an h2 inside
    // a span in the h1 nests.
    if (cur && cur->Namespace == TNs::nsHtml && In(cur->Name, {"h1", "h2", "h3", "h4", "h5", "h6"}))
      PopCurrentNode();
    InsertHtmlElement();
    return true;
  }
  if (n == "pre" || n == "listing") {
    ClosePIfInButtonScope();
    InsertHtmlElement();
    // A line break straight after the start tag is not content, so a pre whose text begins on the
    // next line has no empty first line.
    IgnoreNextLineFeed = true;
    FramesetOk = false;
    return true;
  }
  if (n == "form") {
    bool templateOpen = HasOpenElement("template");
    // Forms do not nest, so a second form tag is ignored while FormElement is set. Inside a
    // template the rule is lifted, and such a form is not recorded in FormElement, so its end tag
    // is matched by name instead.
    if (FormElement && !templateOpen)
      return true;
    ClosePIfInButtonScope();
    TQuillonHtmlNode* form = InsertHtmlElement();
    if (!templateOpen)
      FormElement = form;
    return true;
  }
  if (n == "li" || n == "dd" || n == "dt") {
    FramesetOk = false;
    // Looks from the innermost element outwards for an item this tag ends. With a p inside an open
    // li, the p is passed over and the old li is closed. With a ul inside an open li, the ul is a
    // special element and stops the search, so the outer li stays open and the new one nests. For
    // dd and dt, either one ends the other.
    for (int i = static_cast<int>(OpenElements.size()) - 1; i >= 0; --i) {
      TQuillonHtmlNode* node = OpenElements[i];
      if (node->Namespace == TNs::nsHtml) {
        bool match = n == "li" ? node->Name == "li" : (node->Name == "dd" || node->Name == "dt");
        if (match) {
          std::string name = node->Name;
          GenerateImpliedEndTags(name);
          PopUntilTag(name);
          break;
        }
        if (IsSpecial(node) && !In(node->Name, {"address", "div", "p"}))
          break;
      } else if (IsScopeBoundary(node, TQuillonScopeKind::skDefault)) {
        break;
      }
    }
    ClosePIfInButtonScope();
    InsertHtmlElement();
    return true;
  }
  if (n == "plaintext") {
    ClosePIfInButtonScope();
    InsertHtmlElement();
    // Mode stays as it is, since the tokenizer has no way out of this state: the rest of the input
    // arrives as characters.
    Tokenizer.SetState(TQuillonTokenizer::StatePlainText);
    return true;
  }
  if (n == "button") {
    // Buttons do not nest; an open one in scope is closed together with its content first.
    if (HasElementInScope("button")) {
      GenerateImpliedEndTags();
      PopUntilTag("button");
    }
    ReconstructFormatting();
    InsertHtmlElement();
    FramesetOk = false;
    return true;
  }
  return false;
}

// <a>, the formatting elements, <nobr>, and the elements that put a marker on the formatting list.
// True when the tag was one of them.
bool TQuillonTreeBuilder::InBodyFormattingTag()
{
  const std::string& n = Token.Name;
  if (n == "a") {
    // An a element cannot contain another, so an earlier one still on the list is ended first. The
    // search stops at a marker, so a link outside the current table cell or object is left alone.
    for (int i = static_cast<int>(ActiveFormatting.size()) - 1; i >= 0; --i) {
      TQuillonHtmlNode* e = ActiveFormatting[i];
      if (e == MarkerNode())
        break;
      if (e->Name == "a") {
        RunAdoptionAgency("a");
        // The position is looked up again because the adoption run may have removed the entry or
        // shifted the list. The two removals cover the case where that run left the element on the
        // list or on the stack.
        int li = FormattingIndexOf(e);
        if (li >= 0)
          ActiveFormatting.erase(ActiveFormatting.begin() + li);
        RemoveFromStack(e);
        break;
      }
    }
    ReconstructFormatting();
    PushFormattingElement(InsertHtmlElement());
    return true;
  }
  if (In(n, {"b", "big", "code", "em", "font", "i", "s", "small", "strike", "strong", "tt", "u"})) {
    ReconstructFormatting();
    PushFormattingElement(InsertHtmlElement());
    return true;
  }
  if (n == "nobr") {
    // Formatting is reopened before the scope test, so that a nobr which comes back from the list
    // is found and ended too. The adoption run can close other formatting elements, hence the
    // second call.
    ReconstructFormatting();
    if (HasElementInScope("nobr")) {
      RunAdoptionAgency("nobr");
      ReconstructFormatting();
    }
    PushFormattingElement(InsertHtmlElement());
    return true;
  }
  if (In(n, {"applet", "marquee", "object"})) {
    ReconstructFormatting();
    InsertHtmlElement();
    // The marker keeps formatting inside the object apart from that outside. InBodyEndTag clears
    // the list back to it when the element ends.
    PushMarker();
    FramesetOk = false;
    return true;
  }
  return false;
}

// <table>, the void elements, <hr> and <image> (an old spelling of <img>). True when the tag was
// one of them.
bool TQuillonTreeBuilder::InBodyTableOrVoidTag()
{
  const std::string& n = Token.Name;
  if (n == "table") {
    // In quirks mode the table becomes a child of the open p; in the other modes the p ends before
    // the table.
    if (Document->QuirksMode != TQuillonQuirksMode::qmQuirks)
      ClosePIfInButtonScope();
    InsertHtmlElement();
    FramesetOk = false;
    Mode = TMode::imInTable;
    return true;
  }
  if (In(n, {"area", "br", "embed", "img", "keygen", "wbr", "input"})) {
    ReconstructFormatting();
    InsertHtmlElement();
    PopCurrentNode();
    bool hidden = false;
    if (n == "input") {
      const TQuillonHtmlAttribute* type = nullptr;
      for (const auto& a : Token.Attributes)
        if (a.Name == "type")
          type = &a;
      // A hidden input shows nothing, so it is the one element of this group that leaves
      // FramesetOk alone. The value is compared without regard to case, so HIDDEN counts as well.
      hidden = type && AsciiLowerCase(type->Value) == "hidden";
    }
    if (!hidden)
      FramesetOk = false;
    return true;
  }
  if (In(n, {"param", "source", "track"})) {
    // Unlike the group above, these neither reopen formatting nor touch FramesetOk.
    InsertHtmlElement();
    PopCurrentNode();
    return true;
  }
  if (n == "hr") {
    ClosePIfInButtonScope();
    InsertHtmlElement();
    PopCurrentNode();
    FramesetOk = false;
    return true;
  }
  if (n == "image") {
    // The token itself is renamed, so the next pass takes it for an img. Inside a table that pass
    // goes through ModeInTable again, which turns foster parenting back on for it.
    Token.Name = "img";
    Reprocess = true;
    return true;
  }
  return false;
}

// <textarea>, <xmp>, <iframe> and <noembed>: elements whose content the tokenizer reads as text.
// True when the tag was one of them.
bool TQuillonTreeBuilder::InBodyTextTag()
{
  const std::string& n = Token.Name;
  if (n == "textarea") {
    InsertHtmlElement();
    IgnoreNextLineFeed = true;
    Tokenizer.SetState(TQuillonTokenizer::StateRcData);
    // Saved before Mode is overwritten. ModeText goes back to this mode at the end tag, so a
    // textarea in a table cell returns to the cell rules.
    ReturnMode = Mode;
    FramesetOk = false;
    Mode = TMode::imText;
    return true;
  }
  if (n == "xmp") {
    ClosePIfInButtonScope();
    ReconstructFormatting();
    FramesetOk = false;
    EnterTextMode(TQuillonTokenizer::StateRawText);
    return true;
  }
  if (n == "iframe") {
    FramesetOk = false;
    EnterTextMode(TQuillonTokenizer::StateRawText);
    return true;
  }
  if (n == "noembed" || n == "noframes") {
    EnterTextMode(TQuillonTokenizer::StateRawText);
    return true;
  }
  return false;
}

// <select> and its options, the ruby annotations, and <math> and <svg>. True when the tag was one
// of them.
bool TQuillonTreeBuilder::InBodySelectRubyOrForeignTag()
{
  const std::string& n = Token.Name;
  if (n == "select") {
    ReconstructFormatting();
    InsertHtmlElement();
    FramesetOk = false;
    // Mode still names the mode that passed the tag on to the body rules. A select in a cell
    // therefore gets the in-table variant, in which a td or tr tag ends the select instead of
    // being ignored.
    if (Mode == TMode::imInTable || Mode == TMode::imInCaption || Mode == TMode::imInTableBody ||
        Mode == TMode::imInRow || Mode == TMode::imInCell)
      Mode = TMode::imInSelectInTable;
    else
      Mode = TMode::imInSelect;
    return true;
  }
  if (n == "optgroup" || n == "option") {
    TQuillonHtmlNode* cur = CurrentNode();
    // An option still open as the current node is ended by the next option or optgroup, so its end
    // tag can be left out.
    if (cur && cur->IsHtml("option"))
      PopCurrentNode();
    ReconstructFormatting();
    InsertHtmlElement();
    return true;
  }
  if (n == "rb" || n == "rtc") {
    if (HasElementInScope("ruby"))
      GenerateImpliedEndTags();
    InsertHtmlElement();
    return true;
  }
  if (n == "rp" || n == "rt") {
    // The argument names the element that is not closed: an rp or rt may stay inside an open rtc,
    // while rb and rtc above end it.
    if (HasElementInScope("ruby"))
      GenerateImpliedEndTags("rtc");
    InsertHtmlElement();
    return true;
  }
  if (n == "math" || n == "svg") {
    ReconstructFormatting();
    // The token's attributes are put right first, because the element is made from the token.
    if (n == "math")
      AdjustMathMLAttributes();
    else
      AdjustSvgAttributes();
    InsertHtmlElement(n == "math" ? TNs::nsMathML : TNs::nsSvg);
    // A self-closing math or svg has no end tag to wait for, so it leaves the stack at once.
    if (Token.SelfClosing)
      PopCurrentNode();
    return true;
  }
  return false;
}

// A start tag in body: each named step handles its own group of tags, in the order the groups
// are tried; table parts out of place are dropped; anything else is an ordinary element.
void TQuillonTreeBuilder::InBodyStartTag()
{
  // The chain stops at the first step that returns true. True can also mean that the tag was
  // dropped on purpose, as with a second form, so it must not be taken as a sign that an element
  // was inserted.
  if (InBodyDocumentTag() || InBodyBlockTag() || InBodyFormattingTag() || InBodyTableOrVoidTag() ||
      InBodyTextTag() || InBodySelectRubyOrForeignTag())
    return;
  const std::string& n = Token.Name;
  if (In(n, {"caption", "col", "colgroup", "frame", "head", "tbody", "td", "tfoot", "th", "thead", "tr"}))
    return;
  ReconstructFormatting();
  InsertHtmlElement();
}

// Most branches follow one pattern: an end tag with no matching element in scope is ignored;
// otherwise the elements whose end tags may be left out are closed, and the stack is popped
// through the match.
void TQuillonTreeBuilder::InBodyEndTag()
{
  const std::string& n = Token.Name;
  if (n == "template") {
    ModeInHead();
    return;
  }
  if (n == "body" || n == "html") {
    if (!HasElementInScope("body"))
      return;
    // Nothing is popped, so the body stays on the stack and late content can still be added to it.
    // For html the token runs again, so that ModeAfterBody sees it and can move on.
    Mode = TMode::imAfterBody;
    if (n == "html")
      Reprocess = true;
    return;
  }
  if (In(n, {"address", "article", "aside", "blockquote", "button", "center", "details", "dialog", "dir", "div",
             "dl", "fieldset", "figcaption", "figure", "footer", "header", "hgroup", "listing", "main", "menu", "nav",
             "ol", "pre", "search", "section", "summary", "ul"})) {
    if (!HasElementInScope(n))
      return;
    GenerateImpliedEndTags();
    PopUntilTag(n);
    return;
  }
  if (n == "form") {
    if (!HasOpenElement("template")) {
      TQuillonHtmlNode* node = FormElement;
      // The pointer is cleared even when the tag is then ignored, which allows a new form to start
      // afterwards.
      FormElement = nullptr;
      if (!node || StackIndexOf(node) < 0 || !HasElementInScope("form"))
        return;
      // The standard asks for the form node itself to be in scope.
      if (!HasNodeInScope(node))
        return;
      GenerateImpliedEndTags();
      // The form is taken out of the stack and not popped to: in a form with an unclosed div, the
      // div stays open after the form's end tag.
      RemoveFromStack(node);
    } else {
      if (!HasElementInScope("form"))
        return;
      GenerateImpliedEndTags();
      PopUntilTag("form");
    }
    return;
  }
  if (n == "p") {
    // An end tag without an open p produces an empty p element.
    if (!HasElementInButtonScope("p"))
      InsertElementNamed("p");
    ClosePElement();
    return;
  }
  if (n == "li") {
    // List-item scope ends at the surrounding list, so an end tag in a nested list cannot close an
    // item of the outer one.
    if (!HasElementInListItemScope("li"))
      return;
    GenerateImpliedEndTags("li");
    PopUntilTag("li");
    return;
  }
  if (n == "dd" || n == "dt") {
    if (!HasElementInScope(n))
      return;
    GenerateImpliedEndTags(n);
    PopUntilTag(n);
    return;
  }
  if (In(n, {"h1", "h2", "h3", "h4", "h5", "h6"})) {
    // Any open heading will do, so an h2 end tag also closes an open h1. PopUntilOneOf stops with
    // the heading as current node, and the pop after it removes the heading itself.
    if (!HasElementInScope("h1") && !HasElementInScope("h2") && !HasElementInScope("h3") &&
        !HasElementInScope("h4") && !HasElementInScope("h5") && !HasElementInScope("h6"))
      return;
    GenerateImpliedEndTags();
    PopUntilOneOf(kHeadings, 6);
    PopCurrentNode();
    return;
  }
  if (In(n, {"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike", "strong", "tt", "u"})) {
    std::string subject = n;
    RunAdoptionAgency(subject);
    return;
  }
  if (In(n, {"applet", "marquee", "object"})) {
    if (!HasElementInScope(n))
      return;
    GenerateImpliedEndTags();
    PopUntilTag(n);
    ClearFormattingToLastMarker();
    return;
  }
  if (n == "br") {
    // A br end tag acts as a start tag, but the element is made by name, so nothing written on the
    // end tag reaches it.
    ReconstructFormatting();
    InsertElementNamed("br");
    PopCurrentNode();
    FramesetOk = false;
    return;
  }
  std::string name = n;
  AnyOtherEndTag(name);
}

void TQuillonTreeBuilder::ModeText()
{
  if (Token.Kind == TKind::tkCharacter) {
    AppendPendingText(Token.Data);
    return;
  }
  // In the text states the tokenizer reports only the end tag that fits the open element, so no
  // name is compared. At the end of input the element is closed in the same way, and the token
  // goes on to ReturnMode, which still has to see it.
  if (Token.Kind == TKind::tkEndTag || Token.Kind == TKind::tkEof) {
    FlushPendingText();
    PopCurrentNode();
    Mode = ReturnMode;
    if (Token.Kind == TKind::tkEof)
      Reprocess = true;
  }
}

// Cases that return have placed or dropped the token as table structure. Cases that break leave
// the switch with content that does not belong directly in a table, which the last three lines
// send through the body rules with foster parenting on.
void TQuillonTreeBuilder::ModeInTable()
{
  const std::string& n = Token.Name;
  switch (Token.Kind) {
    case TKind::tkCharacter:
      // Directly inside table structure the text is gathered as a whole run first, because one
      // visible character decides where all of it goes. ReturnMode holds the mode to resume, which
      // is the row or section mode when one of those called this routine.
      if (IsTableish(CurrentNode())) {
        PendingTableText.clear();
        PendingTableTextHasNonSpace = false;
        ReturnMode = Mode;
        Mode = TMode::imInTableText;
        Reprocess = true;
        return;
      }
      break;
    case TKind::tkComment:
      InsertComment(Token.Data);
      return;
    case TKind::tkDoctype:
      return;
    case TKind::tkStartTag:
      if (n == "caption") {
        PopUntilOneOf(kTableContext, 3);
        PushMarker();
        InsertHtmlElement();
        Mode = TMode::imInCaption;
        return;
      }
      if (n == "colgroup") {
        PopUntilOneOf(kTableContext, 3);
        InsertHtmlElement();
        Mode = TMode::imInColumnGroup;
        return;
      }
      if (n == "col") {
        PopUntilOneOf(kTableContext, 3);
        // A col needs a colgroup, so one is implied and the col is tried again inside it.
        InsertElementNamed("colgroup");
        Mode = TMode::imInColumnGroup;
        Reprocess = true;
        return;
      }
      if (In(n, {"tbody", "tfoot", "thead"})) {
        PopUntilOneOf(kTableContext, 3);
        InsertHtmlElement();
        Mode = TMode::imInTableBody;
        return;
      }
      // Missing levels are filled in one per pass. A td directly in a table gets a tbody here, a
      // tr from ModeInTableBody on the second pass, and is inserted by ModeInRow on the third.
      if (In(n, {"td", "th", "tr"})) {
        PopUntilOneOf(kTableContext, 3);
        InsertElementNamed("tbody");
        Mode = TMode::imInTableBody;
        Reprocess = true;
        return;
      }
      if (n == "table") {
        if (!HasElementInTableScope("table"))
          return;
        // A table directly inside a table ends the outer one, and the new tag starts a table of
        // its own after it.
        CloseTable();
        Reprocess = true;
        return;
      }
      if (In(n, {"style", "script", "template"})) {
        ModeInHead();
        return;
      }
      if (n == "input") {
        const std::string* type = nullptr;
        for (const auto& a : Token.Attributes)
          if (a.Name == "type")
            type = &a.Value;
        // A hidden input may stay where it is in the table; one of another type is fostered out.
        if (type && AsciiLowerCase(*type) == "hidden") {
          InsertHtmlElement();
          PopCurrentNode();
          return;
        }
        break;
      }
      if (n == "form") {
        if (FormElement || HasOpenElement("template"))
          return;
        // The form stays in the table as an empty element. FormElement still points to it, so
        // further form tags are ignored until a form end tag clears the pointer.
        FormElement = InsertHtmlElement();
        PopCurrentNode();
        return;
      }
      break;
    case TKind::tkEndTag:
      if (n == "table") {
        if (!HasElementInTableScope("table"))
          return;
        CloseTable();
        return;
      }
      if (n == "template") {
        ModeInHead();
        return;
      }
      if (In(n, {"body", "caption", "col", "colgroup", "html", "tbody", "td", "tfoot", "th", "thead", "tr"}))
        return;
      break;
    case TKind::tkEof:
      ModeInBody();
      return;
  }
  // With the flag set, the body rules put new nodes outside the table rather than in it, so a div
  // written directly in a table ends up before the table. The flag must hold for this one call
  // only, or proper table content would be moved as well.
  FosterParenting = true;
  ModeInBody();
  FosterParenting = false;
}

void TQuillonTreeBuilder::ModeInTableText()
{
  if (Token.Kind == TKind::tkCharacter) {
    if (Token.CodePoint == 0)
      return;
    PendingTableText += Token.Data;
    if (!IsSpaceCodePoint(Token.CodePoint))
      PendingTableTextHasNonSpace = true;
    return;
  }
  if (!PendingTableText.empty()) {
    // A run of spaces and line breaks between rows stays in the table. A run such as two spaces
    // and an x leaves it as a whole, spaces included.
    if (!PendingTableTextHasNonSpace) {
      AppendPendingText(PendingTableText);
    } else {
      // As text in a table anywhere else: formatting reconstructed and the text fostered.
      FlushPendingText();
      // Text waiting from before was flushed first, so it keeps its place. The flush after the
      // append must come while the flag is still set, or this run would land inside the table.
      FosterParenting = true;
      ReconstructFormatting();
      AppendPendingText(PendingTableText);
      FlushPendingText();
      FramesetOk = false;
      FosterParenting = false;
    }
  }
  PendingTableText.clear();
  PendingTableTextHasNonSpace = false;
  // The token that ended the run has not been handled yet, so it is run again in the mode that was
  // active before.
  Mode = ReturnMode;
  Reprocess = true;
}

void TQuillonTreeBuilder::ModeInCaption()
{
  bool closes = IsStartOf(Token, {"caption", "col", "colgroup", "tbody", "td", "tfoot", "th", "thead", "tr"}) ||
                IsEndOf(Token, {"table", "caption"});
  if (closes) {
    // With no caption in table scope, as can happen in a fragment, the tag is ignored.
    if (!HasElementInTableScope("caption"))
      return;
    GenerateImpliedEndTags();
    PopUntilTag("caption");
    ClearFormattingToLastMarker();
    Mode = TMode::imInTable;
    // The caption's own end tag is used up. Any other tag, such as a tr, has only ended the
    // caption and still has its work to do in the table.
    if (!IsEndOf(Token, {"caption"}))
      Reprocess = true;
    return;
  }
  if (IsEndOf(Token, {"body", "col", "colgroup", "html", "tbody", "td", "tfoot", "th", "thead", "tr"}))
    return;
  ModeInBody();
}

void TQuillonTreeBuilder::ModeInColumnGroup()
{
  if (TakeSpaceCommentDoctypeOrHtml())
    return;
  switch (Token.Kind) {
    case TKind::tkStartTag:
      if (Token.Name == "col") {
        InsertHtmlElement();
        PopCurrentNode();
        return;
      }
      if (Token.Name == "template") {
        ModeInHead();
        return;
      }
      break;
    case TKind::tkEndTag:
      if (Token.Name == "colgroup") {
        if (PopCurrentNodeIf("colgroup"))
          Mode = TMode::imInTable;
        return;
      }
      if (Token.Name == "col")
        return;
      if (Token.Name == "template") {
        ModeInHead();
        return;
      }
      break;
    case TKind::tkEof:
      ModeInBody();
      return;
    default:
      break;
  }
  // Any other token ends the column group and is tried again in the table. If the current node is
  // not a colgroup, as in a template, nothing can be closed and the token is dropped.
  if (PopCurrentNodeIf("colgroup")) {
    Mode = TMode::imInTable;
    Reprocess = true;
  }
}

void TQuillonTreeBuilder::ModeInTableBody()
{
  const std::string& n = Token.Name;
  if (IsStartOf(Token, {"tr"})) {
    PopUntilOneOf(kTableBodyContext, 5);
    InsertHtmlElement();
    Mode = TMode::imInRow;
    return;
  }
  if (IsStartOf(Token, {"th", "td"})) {
    PopUntilOneOf(kTableBodyContext, 5);
    InsertElementNamed("tr");
    Mode = TMode::imInRow;
    Reprocess = true;
    return;
  }
  if (IsStartOf(Token, {"caption", "col", "colgroup", "tbody", "tfoot", "thead"}) || IsEndOf(Token, {"table"})) {
    // With no section in scope there is nothing to close, so the tag is ignored. Otherwise the
    // section ends and the tag runs again in the table, where a tbody opens the next section and a
    // table end tag closes the table.
    if (!HasElementInTableScope("tbody") && !HasElementInTableScope("thead") && !HasElementInTableScope("tfoot"))
      return;
    CloseTableSection();
    Reprocess = true;
    return;
  }
  if (IsEndOf(Token, {"tbody", "tfoot", "thead"})) {
    if (!HasElementInTableScope(n))
      return;
    CloseTableSection();
    return;
  }
  if (IsEndOf(Token, {"body", "caption", "col", "colgroup", "html", "td", "th", "tr"}))
    return;
  // Mode is left unchanged, so text that ModeInTable sends to the table-text mode comes back to
  // this one.
  ModeInTable();
}

void TQuillonTreeBuilder::ModeInRow()
{
  const std::string& n = Token.Name;
  if (IsStartOf(Token, {"th", "td"})) {
    PopUntilOneOf(kRowContext, 3);
    InsertHtmlElement();
    Mode = TMode::imInCell;
    // CloseCell or the cell's end tag clears the formatting list back to this marker, so a b left
    // open in one cell does not carry on into the next.
    PushMarker();
    return;
  }
  if (IsStartOf(Token, {"caption", "col", "colgroup", "tbody", "tfoot", "thead", "tr"}) || IsEndOf(Token, {"table"})) {
    if (!HasElementInTableScope("tr"))
      return;
    // A second tr needs no end tag before it: the open row is closed, and the repeated tag then
    // starts a new one.
    CloseRow();
    Reprocess = true;
    return;
  }
  if (IsEndOf(Token, {"tr"})) {
    if (!HasElementInTableScope("tr"))
      return;
    CloseRow();
    return;
  }
  if (IsEndOf(Token, {"tbody", "tfoot", "thead"})) {
    // Both must be in scope: the section because the tag names it, and the row because it has to
    // be closed before the section can be.
    if (!HasElementInTableScope(n) || !HasElementInTableScope("tr"))
      return;
    CloseRow();
    Reprocess = true;
    return;
  }
  if (IsEndOf(Token, {"body", "caption", "col", "colgroup", "html", "td", "th"}))
    return;
  ModeInTable();
}

void TQuillonTreeBuilder::CloseCellAndReprocess()
{
  if (HasElementInTableScope("td") || HasElementInTableScope("th")) {
    CloseCell();
    Reprocess = true;
    return;
  }
  ResetInsertionMode();
  // If the recomputed mode is again the cell mode, a repeated token would come straight back here
  // and loop for ever, so it is dropped in that case.
  if (Mode != TMode::imInCell)
    Reprocess = true;
}

void TQuillonTreeBuilder::ModeInCell()
{
  const std::string& n = Token.Name;
  if (IsEndOf(Token, {"td", "th"})) {
    if (!HasElementInTableScope(n))
      return;
    GenerateImpliedEndTags();
    PopUntilTag(n);
    // The cell is popped first, then the formatting entries made since the marker that ModeInRow
    // set for it are removed.
    ClearFormattingToLastMarker();
    Mode = TMode::imInRow;
    return;
  }
  if (IsStartOf(Token, {"caption", "col", "colgroup", "tbody", "td", "tfoot", "th", "thead", "tr"})) {
    CloseCellAndReprocess();
    return;
  }
  if (IsEndOf(Token, {"table", "tbody", "tfoot", "thead", "tr"})) {
    // A table, section or row end tag counts only if such an element is really open. In that case
    // it ends the cell first and then runs again to close its own element.
    if (HasElementInTableScope(n))
      CloseCellAndReprocess();
    return;
  }
  if (IsEndOf(Token, {"body", "caption", "col", "colgroup", "html"}))
    return;
  ModeInBody();
}

// Text is kept, but start tags not listed here are ignored, so a b inside an option leaves its
// text without a b element.
void TQuillonTreeBuilder::ModeInSelect()
{
  const std::string& n = Token.Name;
  switch (Token.Kind) {
    case TKind::tkCharacter:
      if (Token.CodePoint != 0)
        AppendPendingText(Token.Data);
      return;
    case TKind::tkComment:
      InsertComment(Token.Data);
      return;
    case TKind::tkDoctype:
      return;
    case TKind::tkEof:
      ModeInBody();
      return;
    case TKind::tkStartTag:
      if (n == "html") {
        ModeInBody();
        return;
      }
      if (n == "option") {
        PopCurrentNodeIf("option");
        InsertHtmlElement();
        return;
      }
      if (n == "optgroup") {
        // The option goes first because it lies above the optgroup on the stack; in the other
        // order the optgroup would not be the current node and would stay open.
        PopCurrentNodeIf("option");
        PopCurrentNodeIf("optgroup");
        InsertHtmlElement();
        return;
      }
      if (n == "select") {
        if (!HasElementInSelectScope("select"))
          return;
        // A select inside a select is treated as the end tag of the open one, and no second
        // element is made.
        CloseSelect();
        return;
      }
      if (In(n, {"input", "keygen", "textarea"})) {
        if (!HasElementInSelectScope("select"))
          return;
        // These controls cannot stand in a select, so it is closed and the tag is run again in the
        // mode that follows.
        CloseSelect();
        Reprocess = true;
        return;
      }
      if (n == "script" || n == "template") {
        ModeInHead();
        return;
      }
      return;
    case TKind::tkEndTag:
      if (n == "template") {
        ModeInHead();
        return;
      }
      if (n == "optgroup") {
        size_t size = OpenElements.size();
        // With optgroup and option on top of the stack, both are closed by this tag. With an
        // option directly in the select neither pop applies and the option stays open.
        if (size >= 2 && OpenElements[size - 1]->IsHtml("option") && OpenElements[size - 2]->IsHtml("optgroup"))
          PopCurrentNode();
        PopCurrentNodeIf("optgroup");
        return;
      }
      if (n == "option") {
        PopCurrentNodeIf("option");
        return;
      }
      if (n == "select") {
        if (!HasElementInSelectScope("select"))
          return;
        CloseSelect();
      }
      return;
  }
}

void TQuillonTreeBuilder::ModeInSelectInTable()
{
  static const std::initializer_list<std::string_view> names = {"caption", "table", "tbody", "tfoot",
                                                                "thead",   "tr",    "td",    "th"};
  if (IsStartOf(Token, names)) {
    // A start tag of table structure always ends the select, whereas an end tag does so only when
    // its element is open, so a stray one leaves the select as it is.
    CloseSelect();
    Reprocess = true;
    return;
  }
  if (IsEndOf(Token, names)) {
    if (!HasElementInTableScope(Token.Name))
      return;
    CloseSelect();
    Reprocess = true;
    return;
  }
  ModeInSelect();
}

void TQuillonTreeBuilder::TemplateSwitch(TQuillonInsertionMode mode)
{
  // The innermost template's entry is replaced and not added to, so that it agrees with Mode.
  if (!TemplateModes.empty())
    TemplateModes.back() = mode;
  Mode = mode;
  Reprocess = true;
}

void TQuillonTreeBuilder::ModeInTemplate()
{
  const std::string& n = Token.Name;
  switch (Token.Kind) {
    case TKind::tkCharacter:
    case TKind::tkComment:
    case TKind::tkDoctype:
      ModeInBody();
      return;
    case TKind::tkStartTag:
      if (In(n, {"base", "basefont", "bgsound", "link", "meta", "noframes", "script", "style", "template", "title"})) {
        ModeInHead();
        return;
      }
      // The first telling tag decides how the template is parsed. A td selects the row mode, so it
      // becomes a cell directly in the template without an implied table, section or row.
      if (In(n, {"caption", "colgroup", "tbody", "tfoot", "thead"}))
        TemplateSwitch(TMode::imInTable);
      else if (n == "col")
        TemplateSwitch(TMode::imInColumnGroup);
      else if (n == "tr")
        TemplateSwitch(TMode::imInTableBody);
      else if (n == "td" || n == "th")
        TemplateSwitch(TMode::imInRow);
      else
        TemplateSwitch(TMode::imInBody);
      return;
    case TKind::tkEndTag:
      if (n == "template")
        ModeInHead();
      return;
    case TKind::tkEof:
      // The end of input closes one template per pass and runs again, so nested templates are
      // unwound step by step; with none left open the token is used up.
      if (!HasOpenElement("template"))
        return;
      CloseTemplate();
      Reprocess = true;
      return;
  }
}

void TQuillonTreeBuilder::ModeAfterBody()
{
  // The body is still open on the stack, so whitespace after its end tag is added to it.
  if (IsWhitespaceToken(Token) || IsStartOf(Token, {"html"})) {
    ModeInBody();
    return;
  }
  switch (Token.Kind) {
    case TKind::tkComment:
      // The comment goes into the root element, after the body. Waiting text is flushed first, so
      // that it is placed before the tree changes.
      FlushPendingText();
      if (!OpenElements.empty())
        AppendCommentTo(OpenElements[0]);
      return;
    case TKind::tkDoctype:
      return;
    case TKind::tkEndTag:
      if (Token.Name == "html") {
        // A fragment has no document end to move to, so the mode stays as it is.
        if (!ContextElement)
          Mode = TMode::imAfterAfterBody;
        return;
      }
      break;
    case TKind::tkEof:
      FlushPendingText();
      return;
    default:
      break;
  }
  // Content after the body's end tag goes back into the body: a p found here is run again under
  // the body rules and added to the end of it.
  Mode = TMode::imInBody;
  Reprocess = true;
}

void TQuillonTreeBuilder::ModeInFrameset()
{
  if (TakeSpaceCommentDoctypeOrHtml())
    return;
  switch (Token.Kind) {
    case TKind::tkStartTag:
      if (Token.Name == "frameset")
        InsertHtmlElement();
      else if (Token.Name == "frame") {
        InsertHtmlElement();
        PopCurrentNode();
      } else if (Token.Name == "noframes")
        ModeInHead();
      return;
    case TKind::tkEndTag:
      if (Token.Name == "frameset") {
        // With only the root left there is no frameset to close, as in a fragment.
        if (!CurrentNode() || CurrentNode()->IsHtml("html"))
          return;
        PopCurrentNode();
        // With two nested framesets the first end tag leaves the outer one as current node, so the
        // mode stays. It changes when the outermost one closes.
        if (!ContextElement && !(CurrentNode() && CurrentNode()->IsHtml("frameset")))
          Mode = TMode::imAfterFrameset;
      }
      return;
    case TKind::tkEof:
      FlushPendingText();
      return;
    default: // other characters are ignored
      return;
  }
}

void TQuillonTreeBuilder::ModeAfterFrameset()
{
  if (TakeSpaceCommentDoctypeOrHtml())
    return;
  switch (Token.Kind) {
    case TKind::tkStartTag:
      if (Token.Name == "noframes")
        ModeInHead();
      return;
    case TKind::tkEndTag:
      if (Token.Name == "html")
        Mode = TMode::imAfterAfterFrameset;
      return;
    case TKind::tkEof:
      FlushPendingText();
      return;
    default: // other characters are ignored
      return;
  }
}

void TQuillonTreeBuilder::ModeAfterAfterBody()
{
  if (Token.Kind == TKind::tkComment) {
    FlushPendingText();
    // After the end tag of html a comment belongs to the document, next to the root, and no longer
    // to the root as in ModeAfterBody.
    AppendCommentTo(Document.get());
    return;
  }
  if (IsWhitespaceToken(Token) || IsStartOf(Token, {"html"})) {
    ModeInBody();
    return;
  }
  if (Token.Kind == TKind::tkEof) {
    FlushPendingText();
    return;
  }
  if (Token.Kind == TKind::tkDoctype)
    return;
  Mode = TMode::imInBody;
  Reprocess = true;
}

// Unlike ModeAfterAfterBody this has no way back to earlier content: apart from whitespace,
// comments, html and noframes, what follows is dropped.
void TQuillonTreeBuilder::ModeAfterAfterFrameset()
{
  switch (Token.Kind) {
    case TKind::tkComment:
      FlushPendingText();
      AppendCommentTo(Document.get());
      return;
    case TKind::tkCharacter:
      if (IsWhitespaceToken(Token))
        ModeInBody();
      return;
    case TKind::tkStartTag:
      if (Token.Name == "html")
        ModeInBody();
      else if (Token.Name == "noframes")
        ModeInHead();
      return;
    case TKind::tkEof:
      FlushPendingText();
      return;
    default:
      return;
  }
}

// =============================================================================================
// Foreign content

void TQuillonTreeBuilder::ProcessForeignContent()
{
  switch (Token.Kind) {
    case TKind::tkCharacter:
      if (Token.CodePoint == 0) {
        // The three bytes are U+FFFD in UTF-8. As the replacement stands for no real text,
        // FramesetOk is left alone.
        AppendPendingText("\xEF\xBF\xBD");
        return;
      }
      AppendPendingText(Token.Data);
      if (!Token.Data.empty() && !IsSpaceCodePoint(static_cast<unsigned char>(Token.Data[0])))
        FramesetOk = false;
      return;
    case TKind::tkComment:
      InsertComment(Token.Data);
      return;
    case TKind::tkDoctype:
      return;
    case TKind::tkStartTag: {
      const std::string& n = Token.Name;
      // These HTML tags end foreign content even without an end tag. A div after an open svg and g
      // closes both and then runs again as an ordinary body tag.
      bool breakout =
          In(n, {"b", "big", "blockquote", "body", "br", "center", "code", "dd", "div", "dl", "dt", "em", "embed",
                 "h1", "h2", "h3", "h4", "h5", "h6", "head", "hr", "i", "img", "li", "listing", "menu", "meta",
                 "nobr", "ol", "p", "pre", "ruby", "s", "small", "span", "strong", "strike", "sub", "sup", "table",
                 "tt", "u", "ul", "var"});
      // A font element may belong to SVG, so it counts as HTML only when it carries one of the
      // three attributes of the HTML element.
      if (!breakout && n == "font")
        for (const auto& a : Token.Attributes)
          if (a.Name == "color" || a.Name == "face" || a.Name == "size")
            breakout = true;
      if (breakout) {
        while (!OpenElements.empty()) {
          const TQuillonHtmlNode* cur = CurrentNode();
          // Popping stops at an HTML element or an integration point, since HTML content is
          // allowed inside either.
          if (cur->Namespace == TNs::nsHtml || IsMathMLTextIntegrationPoint(cur) || IsHtmlIntegrationPoint(cur))
            break;
          PopCurrentNode();
        }
        Reprocess = true;
        return;
      }
      // A child takes the namespace of the element around it, so a g in an svg is an SVG element
      // and needs the attribute spelling of SVG.
      TNs ns = AdjustedCurrentNode()->Namespace;
      if (ns == TNs::nsMathML)
        AdjustMathMLAttributes();
      else if (ns == TNs::nsSvg)
        AdjustSvgAttributes();
      InsertHtmlElement(ns);
      if (Token.SelfClosing)
        PopCurrentNode();
      return;
    }
    case TKind::tkEndTag: {
      if (OpenElements.empty())
        return;
      // Case is ignored because the token's name is in lower case, while SVG has names such as
      // foreignObject.
      if (SameTextAscii(CurrentNode()->Name, Token.Name)) {
        PopCurrentNode();
        return;
      }
      // The current node has been tested already, so the search starts one below it. On reaching
      // an HTML element it gives the tag to the current mode with the stack unchanged.
      for (int i = static_cast<int>(OpenElements.size()) - 2; i >= 0; --i) {
        TQuillonHtmlNode* node = OpenElements[i];
        if (node->Namespace == TNs::nsHtml) {
          ProcessInMode(Mode);
          return;
        }
        if (SameTextAscii(node->Name, Token.Name)) {
          // Drops the match and all above it. With html, body, svg, g and path open, a g end tag
          // matches at index 3, and the stack is cut to html, body and svg.
          OpenElements.resize(static_cast<size_t>(i));
          return;
        }
      }
      return;
    }
    case TKind::tkEof:
      return;
  }
}
