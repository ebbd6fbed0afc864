// The HTML tree builder: the parse tree's nodes, the quirks decision, the builder's set-up and
// main loop, node insertion, the stack of open elements and the active formatting elements.
#include "Quillon.HtmlParser.h"

#include <algorithm>

#include "Quillon.FontDescription.h"
#include "Quillon.HtmlEntities.h"
#include "Quillon.HtmlParser.Tree.h"

using namespace QuillonHtmlTree;

// =============================================================================================
// Parse tree

TQuillonHtmlNode::~TQuillonHtmlNode()
{
  // Detach the whole subtree into a work list first: documents may nest deeper than the call
  // stack could follow.
  std::vector<TQuillonHtmlNode*> work;
  work.swap(Children);
  while (!work.empty()) {
    TQuillonHtmlNode* n = work.back();
    work.pop_back();
    for (TQuillonHtmlNode* c : n->Children)
      work.push_back(c);
    // The children are already in the work list. Clearing the vector before the delete leaves the
    // nested destructor nothing to do; otherwise it would delete the same nodes a second time.
    n->Children.clear();
    delete n;
  }
}

// A node owns its children through raw pointers, so it may stand in one child list only. Leaving
// the old parent first keeps two parents from deleting the same node.
void TQuillonHtmlNode::AppendChild(TQuillonHtmlNode* child)
{
  if (child->Parent)
    child->Parent->RemoveChild(child);
  child->Parent = this;
  Children.push_back(child);
}

void TQuillonHtmlNode::InsertBefore(TQuillonHtmlNode* child, TQuillonHtmlNode* reference)
{
  // Detach before searching: when the child already sits in this list, the erase would invalidate
  // an iterator found earlier.
  if (child->Parent)
    child->Parent->RemoveChild(child);
  // Searched from the end: the reference is nearly always a late child (the table that text and
  // elements are foster-parented before), so long child lists do not make insertion quadratic.
  auto it = Children.end();
  if (reference) {
    auto r = std::find(Children.rbegin(), Children.rend(), reference);
    // The base of a reverse iterator points one past its element, so std::prev is needed to land
    // on the reference itself. A null reference, or one that is not a child here, leaves the
    // position at the end.
    if (r != Children.rend())
      it = std::prev(r.base());
  }
  child->Parent = this;
  Children.insert(it, child);
}

// Only unlinks. The node is not deleted, so the caller must insert it elsewhere or delete it. A
// node that is not a child here is left untouched.
void TQuillonHtmlNode::RemoveChild(TQuillonHtmlNode* child)
{
  auto r = std::find(Children.rbegin(), Children.rend(), child);
  if (r == Children.rend())
    return;
  Children.erase(std::prev(r.base()));
  child->Parent = nullptr;
}

// Appends the children in their order and rewrites the parent links directly, without a
// RemoveChild search for each. The source must be cleared at the end, or both nodes would own the
// same children.
void TQuillonHtmlNode::TakeChildren(TQuillonHtmlNode* source)
{
  for (TQuillonHtmlNode* c : source->Children) {
    c->Parent = this;
    Children.push_back(c);
  }
  source->Children.clear();
}

// Returns a pointer into Attributes, or null when the name is absent. It is good only until that
// vector or the value changes. The comparison is exact, with no case folding.
const std::string* TQuillonHtmlNode::GetAttribute(std::string_view name) const
{
  for (const auto& a : Attributes)
    if (a.Name == name)
      return &a.Value;
  return nullptr;
}

// A shallow copy: children and parent are not taken over. The caller owns the result until it is
// inserted into a tree.
TQuillonHtmlNode* TQuillonHtmlNode::CloneElement() const
{
  auto* n = new TQuillonHtmlNode(Kind);
  n->Name = Name;
  n->Data = Data;
  n->Namespace = Namespace;
  n->Attributes = Attributes;
  return n;
}

// =============================================================================================
// Tree builder: name lists


// =============================================================================================
// Quirks decision

TQuillonQuirksMode QuirksModeForDoctype(std::string_view name, std::string_view publicId,
                                        std::string_view systemId, bool forceQuirks, bool hasSystemId)
{
  using Q = TQuillonQuirksMode;
  if (forceQuirks)
    return Q::qmQuirks;
  if (AsciiLowerCase(std::string(name)) != "html")
    return Q::qmQuirks;
  // The tables below are in lower case, so both identifiers are folded once here and then compared
  // byte by byte.
  const std::string pub = AsciiLowerCase(std::string(publicId));
  const std::string sys = AsciiLowerCase(std::string(systemId));
  static const char* const quirkPrefixes[] = {
      "+//silmaril//dtd html pro v0r11 19970101//", "-//advasoft ltd//dtd html 3.0 aswedit + extensions//",
      "-//as//dtd html 3.0 aswedit + extensions//", "-//ietf//dtd html 2.0", "-//ietf//dtd html 3.",
      "-//ietf//dtd html level", "-//ietf//dtd html strict", "-//ietf//dtd html//",
      "-//metrius//dtd metrius presentational//", "-//microsoft//dtd internet explorer",
      "-//netscape comm. corp.//dtd", "-//o'reilly and associates//dtd html",
      "-//softquad software//dtd hotmetal pro", "-//softquad//dtd hotmetal pro",
      "-//spyglass//dtd html 2.0 extended//", "-//sq//dtd html 2.0 hotmetal + extensions//",
      "-//sun microsystems corp.//dtd hotjava", "-//w3c//dtd html 3 1995-03-24//",
      "-//w3c//dtd html 3.2 draft//", "-//w3c//dtd html 3.2 final//", "-//w3c//dtd html 3.2//",
      "-//w3c//dtd html 3.2s draft//", "-//w3c//dtd html 4.0 frameset//",
      "-//w3c//dtd html 4.0 transitional//", "-//w3c//dtd html experimental 19960712//",
      "-//w3c//dtd html experimental 970421//", "-//w3c//dtd w3 html//", "-//w3o//dtd w3 html 3.0//",
      "-//webtechs//dtd mozilla html"};
  for (const char* p : quirkPrefixes)
    if (StartsWith(pub, p))
      return Q::qmQuirks;
  if (pub == "-//w3o//dtd w3 html strict 3.0//en//" || pub == "-/w3c/dtd html 4.0 transitional/en" || pub == "html")
    return Q::qmQuirks;
  if (sys == "http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd")
    return Q::qmQuirks;
  if (StartsWith(pub, "-//w3c//dtd xhtml 1.0 frameset//") || StartsWith(pub, "-//w3c//dtd xhtml 1.0 transitional//"))
    return Q::qmLimitedQuirks;
  // HTML 4.01 is the case where the system identifier decides. "-//W3C//DTD HTML 4.01
  // Transitional//EN" gives limited quirks when a system identifier is present and full quirks
  // when it is not. The 4.0 prefixes above do not catch it, since "4.0 " and "4.01" differ at the
  // fourth character.
  if (StartsWith(pub, "-//w3c//dtd html 4.01 frameset//") || StartsWith(pub, "-//w3c//dtd html 4.01 transitional//"))
    return hasSystemId ? Q::qmLimitedQuirks : Q::qmQuirks;
  return Q::qmNoQuirks;
}

// =============================================================================================
// Tree builder: set-up, main loop and dispatch


TQuillonTreeBuilder::TQuillonTreeBuilder(std::string text)
    : Tokenizer(std::move(text)), Document(std::make_unique<TQuillonHtmlNode>(TQuillonHtmlNodeKind::nkDocument))
{
}

TQuillonTreeBuilder::~TQuillonTreeBuilder() = default;

std::unique_ptr<TQuillonHtmlNode> ParseDocument(std::string text)
{
  TQuillonTreeBuilder builder(std::move(text));
  return builder.Run();
}

std::unique_ptr<TQuillonHtmlNode> ParseFragment(std::string text, std::string_view contextTag)
{
  TQuillonTreeBuilder builder(std::move(text));
  return builder.RunFragment(contextTag);
}

// Parses as if inside an element named contextTag. That element never enters the tree: it lives in
// ContextElement, where AdjustedCurrentNode and ResetInsertionMode consult it. The returned
// document holds an html root with the parsed nodes beneath it.
std::unique_ptr<TQuillonHtmlNode> TQuillonTreeBuilder::RunFragment(std::string_view contextTag)
{
  ContextElement = std::make_unique<TQuillonHtmlNode>(TQuillonHtmlNodeKind::nkElement);
  ContextElement->Name = AsciiLowerCase(std::string(contextTag));
  const std::string& name = ContextElement->Name;
  // The tokenizer must start in the state that the context's content calls for, because no start
  // tag for it will be seen. With "textarea" as context, "<b>" in the text stays plain characters.
  if (name == "title" || name == "textarea")
    Tokenizer.SetState(TQuillonTokenizer::StateRcData);
  else if (In(name, {"style", "xmp", "iframe", "noembed", "noframes"}))
    Tokenizer.SetState(TQuillonTokenizer::StateRawText);
  else if (name == "script")
    Tokenizer.SetState(TQuillonTokenizer::StateScriptData);
  else if (name == "plaintext")
    Tokenizer.SetState(TQuillonTokenizer::StatePlainText);
  auto* html = new TQuillonHtmlNode(TQuillonHtmlNodeKind::nkElement);
  html->Name = "html";
  Document->AppendChild(html);
  OpenElements.push_back(html);
  // Pushed before ResetInsertionMode, which reads the top of TemplateModes when it meets a
  // template.
  if (name == "template")
    TemplateModes.push_back(TMode::imInTemplate);
  ResetInsertionMode();
  UpdateTokenizerForeignFlag();
  FormElement = nullptr;
  auto result = Run();
  ContextElement.reset();
  return result;
}

// Feeds tokens to the mode handlers until the end of input and hands over the tree. Document is
// moved out, so a builder can run only once.
std::unique_ptr<TQuillonHtmlNode> TQuillonTreeBuilder::Run()
{
  int eofPasses = 0;
  for (;;) {
    // With Reprocess set, the same token goes round again, normally under a mode the handler has
    // just changed. The flag is cleared before dispatch so that a handler can set it anew.
    if (!Reprocess)
      Tokenizer.NextToken(Token);
    Reprocess = false;
    if ((Token.Kind == TKind::tkStartTag || Token.Kind == TKind::tkEndTag) && DropOverNestedTag())
      continue;
    // The flag covers just the next token: a line feed is swallowed and anything else is handled
    // as usual. It is cleared before ProcessToken, so a handler that sets it during this token
    // still has it in force for the following one.
    if (IgnoreNextLineFeed && Token.Kind == TKind::tkCharacter && Token.CodePoint == '\n') {
      IgnoreNextLineFeed = false;
    } else {
      IgnoreNextLineFeed = false;
      ProcessToken();
    }
    // Any token may have changed the current node, and the tokenizer has to know before it reads
    // on whether CDATA sections are allowed.
    UpdateTokenizerForeignFlag();
    if (Token.Kind == TKind::tkEof) {
      ++eofPasses;
      // Handlers may ask for the end-of-file token again, for example after closing an element.
      // The cap on passes makes the loop end even if they keep asking.
      if (!Reprocess || eofPasses > 576) {
        Reprocess = false;
        // The flush needs the open elements to find its target, so it comes before the stack is
        // cleared. The lists are then emptied because their raw pointers refer to nodes the caller
        // is about to own.
        FlushPendingText();
        OpenElements.clear();
        ActiveFormatting.clear();
        HeadElement = nullptr;
        FormElement = nullptr;
        return std::move(Document);
      }
    }
  }
}

// Bounds the depth of the stack. At the limit, start tags are dropped and their names remembered,
// so that their end tags can be dropped too instead of closing an outer element of the same name.
// Returns true when the token is to be skipped.
bool TQuillonTreeBuilder::DropOverNestedTag()
{
  if (static_cast<int>(OpenElements.size()) < MaxOpenElements) {
    OverflowCount = 0;
    return false;
  }
  if (Token.Kind == TKind::tkStartTag) {
    if (static_cast<int>(OpenElements.size()) < MaxOpenExempt && ExemptFromNesting().count(Token.Name))
      return false;
    if (OverflowCount < 64)
      OverflowTags[OverflowCount++] = Token.Name;
    return true;
  }
  // The newest match wins, and names recorded after it are forgotten as if closed with it. With
  // div, span, b recorded, an end tag for span is found at index 1, which leaves only div. An end
  // tag with no match is processed normally.
  for (int i = OverflowCount - 1; i >= 0; --i) {
    if (OverflowTags[i] == Token.Name) {
      OverflowCount = i;
      return true;
    }
  }
  return false;
}

// In a fragment parse with only the html root open, the context element stands in for it, so that
// namespace checks see where the fragment will live. Null when nothing is open.
TQuillonHtmlNode* TQuillonTreeBuilder::AdjustedCurrentNode() const
{
  if (ContextElement && OpenElements.size() == 1)
    return ContextElement.get();
  return CurrentNode();
}

void TQuillonTreeBuilder::UpdateTokenizerForeignFlag()
{
  const TQuillonHtmlNode* n = AdjustedCurrentNode();
  Tokenizer.SetAllowCData(n && n->Namespace != TNs::nsHtml);
}

void TQuillonTreeBuilder::ProcessToken()
{
  const TKind k = Token.Kind;
  // Text is collected across character tokens and placed when something else arrives. Tags may
  // change the stack, so the text must be placed first. Comments are left out because
  // InsertComment flushes on its own.
  if (k == TKind::tkDoctype || k == TKind::tkStartTag || k == TKind::tkEndTag || k == TKind::tkEof)
    FlushPendingText();
  const TQuillonHtmlNode* n = AdjustedCurrentNode();
  bool foreign = n && n->Namespace != TNs::nsHtml;
  // Inside a foreign element a token normally goes to the foreign rules; the exceptions below send
  // it back to the current mode. In a MathML mi, for instance, a b start tag or a character is
  // handled as HTML, but mglyph and end tags are not.
  if (foreign) {
    if (k == TKind::tkEof)
      foreign = false;
    else if (IsMathMLTextIntegrationPoint(n) &&
             ((k == TKind::tkStartTag && Token.Name != "mglyph" && Token.Name != "malignmark") ||
              k == TKind::tkCharacter))
      foreign = false;
    else if (n->Namespace == TNs::nsMathML && n->Name == "annotation-xml" && k == TKind::tkStartTag &&
             Token.Name == "svg")
      foreign = false;
    else if (IsHtmlIntegrationPoint(n) && (k == TKind::tkStartTag || k == TKind::tkCharacter))
      foreign = false;
  }
  if (foreign)
    ProcessForeignContent();
  else
    ProcessInMode(Mode);
}

void TQuillonTreeBuilder::ProcessInMode(TQuillonInsertionMode mode)
{
  switch (mode) {
    case TMode::imInitial: ModeInitial(); break;
    case TMode::imBeforeHtml: ModeBeforeHtml(); break;
    case TMode::imBeforeHead: ModeBeforeHead(); break;
    case TMode::imInHead: ModeInHead(); break;
    case TMode::imInHeadNoscript: ModeInHeadNoscript(); break;
    case TMode::imAfterHead: ModeAfterHead(); break;
    case TMode::imInBody: ModeInBody(); break;
    case TMode::imText: ModeText(); break;
    case TMode::imInTable: ModeInTable(); break;
    case TMode::imInTableText: ModeInTableText(); break;
    case TMode::imInCaption: ModeInCaption(); break;
    case TMode::imInColumnGroup: ModeInColumnGroup(); break;
    case TMode::imInTableBody: ModeInTableBody(); break;
    case TMode::imInRow: ModeInRow(); break;
    case TMode::imInCell: ModeInCell(); break;
    case TMode::imInSelect: ModeInSelect(); break;
    case TMode::imInSelectInTable: ModeInSelectInTable(); break;
    case TMode::imInTemplate: ModeInTemplate(); break;
    case TMode::imAfterBody: ModeAfterBody(); break;
    case TMode::imInFrameset: ModeInFrameset(); break;
    case TMode::imAfterFrameset: ModeAfterFrameset(); break;
    case TMode::imAfterAfterBody: ModeAfterAfterBody(); break;
    case TMode::imAfterAfterFrameset: ModeAfterAfterFrameset(); break;
  }
}

// =============================================================================================
// Tree builder: nodes and text

TQuillonHtmlNode* TQuillonTreeBuilder::CreateElementForToken(TQuillonHtmlNamespace ns) const
{
  auto* n = new TQuillonHtmlNode(TQuillonHtmlNodeKind::nkElement);
  n->Name = Token.Name;
  n->Namespace = ns;
  n->Attributes = Token.Attributes;
  return n;
}

// Finds where content that may not stand in a table goes instead. With html, body, table, tr open,
// the parent is body and before is the table, so the content lands just ahead of it. A null before
// means append. At least one element must be open.
void TQuillonTreeBuilder::FosterParentLocation(TQuillonHtmlNode*& parent, TQuillonHtmlNode*& before) const
{
  int table = -1, tmpl = -1;
  for (int i = static_cast<int>(OpenElements.size()) - 1; i >= 0 && (table < 0 || tmpl < 0); --i) {
    const TQuillonHtmlNode* n = OpenElements[i];
    if (table < 0 && n->IsHtml("table"))
      table = i;
    if (tmpl < 0 && n->IsHtml("template"))
      tmpl = i;
  }
  before = nullptr;
  // A template opened inside the table, or with no table open at all, takes the content itself.
  if (tmpl >= 0 && (table < 0 || tmpl > table)) {
    parent = OpenElements[tmpl];
  } else if (table < 0) {
    parent = OpenElements[0];
  } else if (OpenElements[table]->Parent) {
    // The table's actual parent in the tree is used, which need not be the element below it on the
    // stack. Only for a table that has been detached does the stack neighbour serve instead.
    parent = OpenElements[table]->Parent;
    before = OpenElements[table];
  } else {
    parent = OpenElements[table - 1 >= 0 ? table - 1 : 0];
  }
}

// The standard's appropriate place for inserting a node, with target as the override target:
// foster-parented while foster parenting is on and the target is a table element.
void TQuillonTreeBuilder::InsertAtAppropriatePlace(TQuillonHtmlNode* node, TQuillonHtmlNode* target)
{
  // Only table, section and row targets are diverted. A td as target receives its content
  // directly, even while foster parenting is on.
  if (FosterParenting && IsTableish(target) && !OpenElements.empty()) {
    TQuillonHtmlNode *parent, *before;
    FosterParentLocation(parent, before);
    if (parent == node)  // cannot happen with a sound stack; keep the tree acyclic regardless
      parent = target;
    parent->InsertBefore(node, before);
  } else {
    target->AppendChild(node);
  }
}

// Places the node and makes it the current node. Pending text is flushed first, while the old
// current node is still on top, so that text read before the tag also precedes the element in the
// tree. The tree owns the node from here on.
TQuillonHtmlNode* TQuillonTreeBuilder::InsertNode(TQuillonHtmlNode* node)
{
  FlushPendingText();
  TQuillonHtmlNode* target = CurrentNode();
  if (!target)
    Document->AppendChild(node);
  else
    InsertAtAppropriatePlace(node, target);
  OpenElements.push_back(node);
  return node;
}

TQuillonHtmlNode* TQuillonTreeBuilder::InsertHtmlElement(TQuillonHtmlNamespace ns)
{
  return InsertNode(CreateElementForToken(ns));
}

TQuillonHtmlNode* TQuillonTreeBuilder::InsertElementNamed(std::string_view name)
{
  auto* n = new TQuillonHtmlNode(TQuillonHtmlNodeKind::nkElement);
  n->Name.assign(name);
  return InsertNode(n);
}

// For comments whose parent is fixed by the caller and not by the stack. Unlike InsertComment it
// does not flush pending text.
void TQuillonTreeBuilder::AppendCommentTo(TQuillonHtmlNode* parent)
{
  auto* c = new TQuillonHtmlNode(TQuillonHtmlNodeKind::nkComment);
  c->Data = Token.Data;
  parent->AppendChild(c);
}

void TQuillonTreeBuilder::InsertComment(const std::string& text)
{
  FlushPendingText();
  auto* c = new TQuillonHtmlNode(TQuillonHtmlNodeKind::nkComment);
  c->Data = text;
  TQuillonHtmlNode* parent = CurrentNode();
  (parent ? parent : Document.get())->AppendChild(c);
}

// Places the collected text at the current node as it stands now, not as it stood when the
// characters came in. Code that changes the stack must therefore call this first.
void TQuillonTreeBuilder::FlushPendingText()
{
  if (PendingText.empty())
    return;
  TQuillonHtmlNode* target = CurrentNode();
  TQuillonHtmlNode* before = nullptr;
  if (!target)
    target = Document.get();
  else if (FosterParenting && IsTableish(target))
    FosterParentLocation(target, before);
  // Text next to text is merged, so a run interrupted by ignored tokens still ends up as one node.
  // A whitespace node turns into a text node once other characters join it: " " followed by "a"
  // becomes one nkText holding " a". Text placed before a table skips this and gets its own node.
  if (!before && !target->Children.empty()) {
    TQuillonHtmlNode* last = target->Children.back();
    if (last->Kind == TQuillonHtmlNodeKind::nkText || last->Kind == TQuillonHtmlNodeKind::nkWhitespace) {
      last->Data += PendingText;
      if (last->Kind == TQuillonHtmlNodeKind::nkWhitespace && !IsAllSpace(PendingText))
        last->Kind = TQuillonHtmlNodeKind::nkText;
      PendingText.clear();
      return;
    }
  }
  auto* t = new TQuillonHtmlNode(IsAllSpace(PendingText) ? TQuillonHtmlNodeKind::nkWhitespace
                                                         : TQuillonHtmlNodeKind::nkText);
  t->Data = std::move(PendingText);
  // A string that has been moved from has unspecified content, so it is cleared explicitly before
  // it collects again.
  PendingText.clear();
  target->InsertBefore(t, before);
}

// =============================================================================================
// Tree builder: stack of open elements

void TQuillonTreeBuilder::PopCurrentNode()
{
  // Text collected for the element being closed belongs inside it: a character token can close
  // the head or a colgroup while text for it is still pending.
  FlushPendingText();
  if (!OpenElements.empty())
    OpenElements.pop_back();
}

bool TQuillonTreeBuilder::PopCurrentNodeIf(std::string_view name)
{
  if (!CurrentNode() || !CurrentNode()->IsHtml(name))
    return false;
  PopCurrentNode();
  return true;
}

// Pops the named element too, and empties the whole stack if none is open, so check the scope
// beforehand. It does not flush pending text; for tag tokens ProcessToken has already done so.
void TQuillonTreeBuilder::PopUntilTag(std::string_view name)
{
  while (!OpenElements.empty()) {
    TQuillonHtmlNode* n = OpenElements.back();
    OpenElements.pop_back();
    if (n->IsHtml(name))
      return;
  }
}

// In contrast to PopUntilTag, the matching element stays open and becomes the current node.
void TQuillonTreeBuilder::PopUntilOneOf(const char* const* names, size_t count)
{
  while (!OpenElements.empty()) {
    const TQuillonHtmlNode* n = OpenElements.back();
    if (n->Namespace == TNs::nsHtml && std::any_of(names, names + count, [&](const char* s) { return n->Name == s; }))
      return;
    OpenElements.pop_back();
  }
}

// Walks from the current node down. The name is tested before the boundary, so a lookup for table
// in table scope finds the table, although a table also ends that scope.
bool TQuillonTreeBuilder::HasElementInSpecificScope(std::string_view name, TQuillonScopeKind scope) const
{
  for (auto it = OpenElements.rbegin(); it != OpenElements.rend(); ++it) {
    if ((*it)->IsHtml(name))
      return true;
    if (IsScopeBoundary(*it, scope))
      return false;
  }
  return false;
}

// Looks for this very node, not for another of the same name. RunAdoptionAgency needs that because
// several b elements may be open at once.
bool TQuillonTreeBuilder::HasNodeInScope(const TQuillonHtmlNode* node) const
{
  for (auto it = OpenElements.rbegin(); it != OpenElements.rend(); ++it) {
    if (*it == node)
      return true;
    if (IsScopeBoundary(*it, TQuillonScopeKind::skDefault))
      return false;
  }
  return false;
}

// Works the other way round from the other scopes: everything is a boundary except optgroup and
// option.
bool TQuillonTreeBuilder::HasElementInSelectScope(std::string_view name) const
{
  for (auto it = OpenElements.rbegin(); it != OpenElements.rend(); ++it) {
    const TQuillonHtmlNode* n = *it;
    if (n->IsHtml(name))
      return true;
    if (n->Namespace != TNs::nsHtml || (n->Name != "optgroup" && n->Name != "option"))
      return false;
  }
  return false;
}

bool TQuillonTreeBuilder::HasOpenElement(std::string_view name) const
{
  return std::any_of(OpenElements.begin(), OpenElements.end(), [&](const TQuillonHtmlNode* n) { return n->IsHtml(name); });
}

// Closes elements whose end tag may be left out, stopping at the first other name. A caller about
// to close one of them passes its name as except, so that it stays open for the explicit pop.
void TQuillonTreeBuilder::GenerateImpliedEndTags(std::string_view except)
{
  while (!OpenElements.empty()) {
    const std::string& name = OpenElements.back()->Name;
    if (name == except || !In(name, {"dd", "dt", "li", "optgroup", "option", "p", "rb", "rp", "rt", "rtc"}))
      return;
    OpenElements.pop_back();
  }
}

void TQuillonTreeBuilder::GenerateAllImpliedEndTags()
{
  while (!OpenElements.empty() &&
         In(OpenElements.back()->Name, {"caption", "colgroup", "dd", "dt", "head", "li", "optgroup", "option", "p",
                                        "rb", "rp", "rt", "rtc", "tbody", "td", "tfoot", "th", "tr"}))
    OpenElements.pop_back();
}

void TQuillonTreeBuilder::ClosePElement()
{
  GenerateImpliedEndTags("p");
  PopUntilTag("p");
}

void TQuillonTreeBuilder::ClosePIfInButtonScope()
{
  if (HasElementInButtonScope("p"))
    ClosePElement();
}

// Does nothing, and leaves the mode alone, when no cell is in table scope. Otherwise it also
// discards the formatting entries back to the last marker, so formatting opened in this cell is
// not rebuilt in the next one.
void TQuillonTreeBuilder::CloseCell()
{
  const char* name = HasElementInTableScope("td") ? "td" : HasElementInTableScope("th") ? "th" : nullptr;
  if (!name)
    return;
  GenerateImpliedEndTags();
  PopUntilTag(name);
  ClearFormattingToLastMarker();
  Mode = TMode::imInRow;
}

int TQuillonTreeBuilder::StackIndexOf(TQuillonHtmlNode* node) const
{
  for (int i = static_cast<int>(OpenElements.size()) - 1; i >= 0; --i)
    if (OpenElements[i] == node)
      return i;
  return -1;
}

void TQuillonTreeBuilder::RemoveFromStack(TQuillonHtmlNode* node)
{
  int i = StackIndexOf(node);
  if (i >= 0)
    OpenElements.erase(OpenElements.begin() + i);
}

// =============================================================================================
// Tree builder: active formatting elements

void TQuillonTreeBuilder::PushFormattingElement(TQuillonHtmlNode* element)
{
  int count = 0, earliest = -1;
  for (int i = static_cast<int>(ActiveFormatting.size()) - 1; i >= 0; --i) {
    TQuillonHtmlNode* e = ActiveFormatting[i];
    if (e == MarkerNode())
      break;
    if (e->Name == element->Name && e->Namespace == element->Namespace && SameAttributes(e, element)) {
      ++count;
      earliest = i;
    }
  }
  if (count >= 3)
    ActiveFormatting.erase(ActiveFormatting.begin() + earliest);
  // A second bound, on the whole list, for markup whose entries all differ and so escape the rule
  // of three. The oldest entry gives way.
  if (static_cast<int>(ActiveFormatting.size()) >= MaxFormattingEntries)
    ActiveFormatting.erase(ActiveFormatting.begin());
  ActiveFormatting.push_back(element);
}

void TQuillonTreeBuilder::PushMarker()
{
  ActiveFormatting.push_back(MarkerNode());
}

// Removes the marker as well. Without a marker the list ends up empty.
void TQuillonTreeBuilder::ClearFormattingToLastMarker()
{
  while (!ActiveFormatting.empty()) {
    TQuillonHtmlNode* e = ActiveFormatting.back();
    ActiveFormatting.pop_back();
    if (e == MarkerNode())
      return;
  }
}

int TQuillonTreeBuilder::FormattingIndexOf(TQuillonHtmlNode* node) const
{
  for (int i = static_cast<int>(ActiveFormatting.size()) - 1; i >= 0; --i)
    if (ActiveFormatting[i] == node)
      return i;
  return -1;
}

// Reopens formatting elements that were closed by the structure around them and not by their own
// end tags. With b and i listed but neither open, i goes back to index 0, then b is cloned and
// inserted, and i inside it.
void TQuillonTreeBuilder::ReconstructFormatting()
{
  // At the nesting limit no clone could be inserted; skipping the search keeps text under
  // deeply nested markup cheap.
  if (ActiveFormatting.empty() || static_cast<int>(OpenElements.size()) >= MaxOpenElements)
    return;
  auto isOpenOrMarker = [&](TQuillonHtmlNode* e) { return e == MarkerNode() || StackIndexOf(e) >= 0; };
  int i = static_cast<int>(ActiveFormatting.size()) - 1;
  if (isOpenOrMarker(ActiveFormatting[i]))
    return;
  // Steps back to the oldest entry after the last one that is open or a marker. Cloning from there
  // upwards restores the original nesting.
  while (i > 0 && !isOpenOrMarker(ActiveFormatting[i - 1]))
    --i;
  // Clones go where any other element would: foster-parented while foster parenting is on.
  for (; i < static_cast<int>(ActiveFormatting.size()) && static_cast<int>(OpenElements.size()) < MaxOpenElements; ++i) {
    TQuillonHtmlNode* clone = ActiveFormatting[i]->CloneElement();
    InsertNode(clone);
    // The clone takes over the list entry, so that a later end tag finds the element that is now
    // open.
    ActiveFormatting[i] = clone;
  }
}

// The standard's steps for an end tag without a rule of its own.
void TQuillonTreeBuilder::AnyOtherEndTag(const std::string& name)
{
  for (int i = static_cast<int>(OpenElements.size()) - 1; i >= 0; --i) {
    TQuillonHtmlNode* node = OpenElements[i];
    if (node->Name == name) {
      GenerateImpliedEndTags(name);
      // Counts down to the found index instead of popping by name, so the matched element goes as
      // well. With html, body, span, b open, an end tag for span matches at index 2 and two
      // elements remain.
      while (static_cast<int>(OpenElements.size()) > i)
        OpenElements.pop_back();
      return;
    }
    // A special element in between shields the outer ones: the end tag is ignored and the stack
    // stays as it was.
    if (IsSpecial(node))
      return;
  }
}

// Handles end tags of formatting elements that overlap blocks. For b, p, "x" and then the end tag
// of b, the first pass moves p out of b into body and wraps "x" in a clone of b inside p. The
// second pass finds that clone with no block inside it and closes it. The result is an empty b
// followed by p holding b holding "x".
void TQuillonTreeBuilder::RunAdoptionAgency(const std::string& subject)
{
  TQuillonHtmlNode* current = CurrentNode();
  if (current && current->IsHtml(subject) && FormattingIndexOf(current) < 0) {
    PopCurrentNode();
    return;
  }
  // Each pass untangles one block from the formatting element. The limit bounds the work on deeply
  // tangled markup.
  for (int outer = 0; outer < 8; ++outer) {
    int feList = -1;
    for (int i = static_cast<int>(ActiveFormatting.size()) - 1; i >= 0; --i) {
      TQuillonHtmlNode* e = ActiveFormatting[i];
      if (e == MarkerNode())
        break;
      if (e->Name == subject) {
        feList = i;
        break;
      }
    }
    if (feList < 0) {
      // Also when the entry was pushed out of the bounded list: the tag still closes its element.
      AnyOtherEndTag(subject);
      return;
    }
    TQuillonHtmlNode* fe = ActiveFormatting[feList];
    int feStack = StackIndexOf(fe);
    // Listed but no longer open: only the stale entry is dropped.
    if (feStack < 0) {
      ActiveFormatting.erase(ActiveFormatting.begin() + feList);
      return;
    }
    if (!HasNodeInScope(fe))
      return;
    // The first special element opened after the formatting element. Being nearest to it on the
    // stack, it is the outermost block that has to be moved out.
    int fbStack = -1;
    for (int i = feStack + 1; i < static_cast<int>(OpenElements.size()); ++i) {
      if (IsSpecial(OpenElements[i])) {
        fbStack = i;
        break;
      }
    }
    // No block inside, so this is a plain close: the formatting element and everything opened
    // after it leave the stack, and its list entry goes too.
    if (fbStack < 0) {
      OpenElements.resize(static_cast<size_t>(feStack));
      ActiveFormatting.erase(ActiveFormatting.begin() + feList);
      return;
    }
    TQuillonHtmlNode* furthestBlock = OpenElements[fbStack];
    TQuillonHtmlNode* commonAncestor = OpenElements[feStack - 1 >= 0 ? feStack - 1 : 0];
    // The list position where the replacement will go. It is an index, so each erase below it has
    // to shift it down by one.
    int bookmark = feList;
    TQuillonHtmlNode* lastNode = furthestBlock;
    int nodeIndex = fbStack;
    // Walks down the stack from the block to the formatting element. Each listed element on the
    // way is replaced by a clone that receives the chain built so far; unlisted ones just leave
    // the stack.
    for (int inner = 1;; ++inner) {
      --nodeIndex;
      if (nodeIndex < 0)
        break;
      TQuillonHtmlNode* node = OpenElements[nodeIndex];
      if (node == fe)
        break;
      int nodeList = FormattingIndexOf(node);
      // From the fourth step on, entries leave the list. Setting nodeList to -1 then makes the
      // next test take the element off the stack too, so at most three clones are made in a pass.
      if (inner > 3 && nodeList >= 0) {
        ActiveFormatting.erase(ActiveFormatting.begin() + nodeList);
        if (nodeList < bookmark)
          --bookmark;
        nodeList = -1;
      }
      if (nodeList < 0) {
        // Only entries above nodeIndex shift, so the decrement at the top of the loop still
        // reaches the next lower element.
        OpenElements.erase(OpenElements.begin() + nodeIndex);
        continue;
      }
      TQuillonHtmlNode* clone = node->CloneElement();
      ActiveFormatting[nodeList] = clone;
      OpenElements[nodeIndex] = clone;
      node = clone;
      // The replacement must follow the innermost clone in the list, so the bookmark is set right
      // after the first clone made.
      if (lastNode == furthestBlock)
        bookmark = nodeList + 1;
      node->AppendChild(lastNode);
      lastNode = node;
    }
    if (lastNode->Parent)
      lastNode->Parent->RemoveChild(lastNode);
    InsertAtAppropriatePlace(lastNode, commonAncestor);

    TQuillonHtmlNode* clone = fe->CloneElement();
    // The children must be taken before the clone is appended to the block, or the clone would
    // become its own child.
    clone->TakeChildren(furthestBlock);
    furthestBlock->AppendChild(clone);

    // Looked up again because the inner loop may have erased entries and moved this one.
    int feNow = FormattingIndexOf(fe);
    if (feNow >= 0) {
      ActiveFormatting.erase(ActiveFormatting.begin() + feNow);
      if (feNow < bookmark)
        --bookmark;
    }
    bookmark = std::clamp(bookmark, 0, static_cast<int>(ActiveFormatting.size()));
    ActiveFormatting.insert(ActiveFormatting.begin() + bookmark, clone);

    // The clone goes directly above the block on the stack, matching its place in the tree, so
    // that following content is inserted into it.
    RemoveFromStack(fe);
    int fbNow = StackIndexOf(furthestBlock);
    if (fbNow >= 0)
      OpenElements.insert(OpenElements.begin() + fbNow + 1, clone);
    else
      OpenElements.push_back(clone);
  }
}

// =============================================================================================
// Tree builder: insertion mode reset and helpers

void TQuillonTreeBuilder::ResetInsertionMode()
{
  for (int i = static_cast<int>(OpenElements.size()) - 1; i >= 0; --i) {
    bool last = i == 0;
    TQuillonHtmlNode* node = OpenElements[i];
    // At the bottom of the stack a fragment's context element replaces the html root, so parsing
    // inside a tr, for example, starts in row mode.
    if (last && ContextElement)
      node = ContextElement.get();
    if (node->Namespace != TNs::nsHtml) {
      if (last) {
        Mode = TMode::imInBody;
        return;
      }
      continue;
    }
    const std::string& name = node->Name;
    if (name == "select") {
      if (!last) {
        // A select inside a table needs its own mode, but a template in between hides the table.
        // With html, body, table, tr, td, select open, the search from td downwards meets the
        // table and picks imInSelectInTable.
        for (int j = i - 1; j >= 0; --j) {
          TQuillonHtmlNode* ancestor = OpenElements[j];
          if (ancestor->IsHtml("template"))
            break;
          if (ancestor->IsHtml("table")) {
            Mode = TMode::imInSelectInTable;
            return;
          }
        }
      }
      Mode = TMode::imInSelect;
      return;
    }
    // As the context of a fragment a cell has no open row around it to return to, so it falls
    // through to the body mode at the end.
    if ((name == "td" || name == "th") && !last) {
      Mode = TMode::imInCell;
      return;
    }
    if (name == "tr") {
      Mode = TMode::imInRow;
      return;
    }
    if (name == "tbody" || name == "thead" || name == "tfoot") {
      Mode = TMode::imInTableBody;
      return;
    }
    if (name == "caption") {
      Mode = TMode::imInCaption;
      return;
    }
    if (name == "colgroup") {
      Mode = TMode::imInColumnGroup;
      return;
    }
    if (name == "table") {
      Mode = TMode::imInTable;
      return;
    }
    if (name == "template") {
      Mode = TemplateModes.empty() ? TMode::imInTemplate : TemplateModes.back();
      return;
    }
    if (name == "head") {
      Mode = last ? TMode::imInBody : TMode::imInHead;
      return;
    }
    if (name == "body") {
      Mode = TMode::imInBody;
      return;
    }
    if (name == "frameset") {
      Mode = TMode::imInFrameset;
      return;
    }
    if (name == "html") {
      // HeadElement tells whether the head has already been seen, which the stack no longer shows
      // once the head is closed.
      Mode = HeadElement ? TMode::imAfterHead : TMode::imBeforeHead;
      return;
    }
    if (last) {
      Mode = TMode::imInBody;
      return;
    }
  }
  Mode = TMode::imInBody;
}

void TQuillonTreeBuilder::CloseTable()
{
  PopUntilTag("table");
  ResetInsertionMode();
}

// The count must equal the length of kTableBodyContext. The first call stops with the section as
// current node, and the second closes it, so a section should be known to be open. CloseRow works
// the same way.
void TQuillonTreeBuilder::CloseTableSection()
{
  PopUntilOneOf(kTableBodyContext, 5);
  PopCurrentNode();
  Mode = TMode::imInTable;
}

void TQuillonTreeBuilder::CloseRow()
{
  PopUntilOneOf(kRowContext, 3);
  PopCurrentNode();
  Mode = TMode::imInTableBody;
}

void TQuillonTreeBuilder::CloseSelect()
{
  PopUntilTag("select");
  ResetInsertionMode();
}

void TQuillonTreeBuilder::CloseTemplate()
{
  PopUntilTag("template");
  ClearFormattingToLastMarker();
  // This template's mode has to go before the reset, which otherwise could apply it to an
  // enclosing template.
  if (!TemplateModes.empty())
    TemplateModes.pop_back();
  ResetInsertionMode();
}

// Opens an element whose content is plain text. The tokenizer state must be switched before the
// next token is read, and the old mode saved in ReturnMode before it is overwritten.
void TQuillonTreeBuilder::EnterTextMode(uint8_t state)
{
  InsertHtmlElement();
  Tokenizer.SetState(state);
  ReturnMode = Mode;
  Mode = TMode::imText;
}

// Restores the mixed case of SVG attribute names, so that "viewbox" becomes "viewBox". It changes
// the token in place, so it must run before CreateElementForToken copies the attributes.
void TQuillonTreeBuilder::AdjustSvgAttributes()
{
  static const char* const names[] = {
      "attributeName", "attributeType", "baseFrequency", "baseProfile", "calcMode", "clipPathUnits",
      "diffuseConstant", "edgeMode", "filterUnits", "glyphRef", "gradientTransform", "gradientUnits",
      "kernelMatrix", "kernelUnitLength", "keyPoints", "keySplines", "keyTimes", "lengthAdjust",
      "limitingConeAngle", "markerHeight", "markerUnits", "markerWidth", "maskContentUnits", "maskUnits",
      "numOctaves", "pathLength", "patternContentUnits", "patternTransform", "patternUnits", "pointsAtX",
      "pointsAtY", "pointsAtZ", "preserveAlpha", "preserveAspectRatio", "primitiveUnits", "refX", "refY",
      "repeatCount", "repeatDur", "requiredExtensions", "requiredFeatures", "specularConstant",
      "specularExponent", "spreadMethod", "startOffset", "stdDeviation", "stitchTiles", "surfaceScale",
      "systemLanguage", "tableValues", "targetX", "targetY", "textLength", "viewBox"};
  for (auto& a : Token.Attributes) {
    for (const char* n : names) {
      if (EqualsLowerCase(n, a.Name)) {
        a.Name = n;
        break;
      }
    }
  }
}

void TQuillonTreeBuilder::AdjustMathMLAttributes()
{
  for (auto& a : Token.Attributes)
    if (a.Name == "definitionurl")
      a.Name = "definitionURL";
}

// Merges the token's attributes into an existing element, whose own values win. With lang="en"
// present, a token with lang="fr" and class="x" adds only the class.
void TQuillonTreeBuilder::AddMissingAttributes(TQuillonHtmlNode* element)
{
  for (const auto& a : Token.Attributes)
    if (!element->HasAttribute(a.Name))
      element->Attributes.push_back(a);
}
