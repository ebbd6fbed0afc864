// The HTML parser of the engine: a tokenizer that turns UTF-8 text into tokens, and a tree
// builder that builds the tokens into a transient tree of parse nodes, both after the HTML
// Standard's rules with scripting disabled. Neither ever fails or reports: malformed input takes
// the standard's recovery path silently.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

// ---------------------------------------------------------------------------------------------
// Tokens

enum class TQuillonTokenKind : uint8_t { tkDoctype, tkStartTag, tkEndTag, tkComment, tkCharacter, tkEof };

struct TQuillonHtmlAttribute {
  std::string Name;  // ASCII letters lowered
  std::string Value;
};

struct TQuillonToken {
  TQuillonTokenKind Kind = TQuillonTokenKind::tkEof;
  std::string Name;      // tag or DOCTYPE name, ASCII letters lowered
  std::string PublicId;  // DOCTYPE identifiers; an absent one is empty
  std::string SystemId;
  bool ForceQuirks = false;
  bool SelfClosing = false;
  std::vector<TQuillonHtmlAttribute> Attributes;  // tags only: source order, names unique
  std::string Data;       // comment text, or the text a character token inserts
  int32_t CodePoint = 0;  // character token: the (first) code point it stands for
};

// ---------------------------------------------------------------------------------------------
// Tokenizer

class TQuillonTokenizer {
public:
  // Tokenizer states the tree builder sets between tokens.
  static constexpr uint8_t StateData = 0;
  static constexpr uint8_t StateRcData = 1;
  static constexpr uint8_t StateRawText = 2;
  static constexpr uint8_t StateScriptData = 3;
  static constexpr uint8_t StatePlainText = 4;
  static constexpr uint8_t StateCData = 64;

  explicit TQuillonTokenizer(std::string text);

  // Runs the state machine until one token is emitted; after the end of the input every call
  // gives an end-of-file token. Always true.
  bool NextToken(TQuillonToken& token);
  void SetState(uint8_t n) { State = n; }
  void SetAllowCData(bool flag) { AllowCData = flag; }

private:
  friend struct TQuillonTokenizerTestAccess;  // defined by the tests only

  std::string Input;
  size_t Pos = 0;  // 0-based index of the next unread byte
  uint8_t State = 0;
  bool Reconsume = false;
  int32_t CurrentChar = 0;
  std::string TagName;
  bool IsStartTag = false;
  bool SelfClosing = false;
  std::vector<TQuillonHtmlAttribute> Attributes;
  std::unordered_set<std::string> AttributeNames;  // used once a tag has more than 16 attributes
  std::string AttrName;
  std::string AttrValue;
  std::string CommentData;
  std::string DoctypeName;
  std::string PublicId;
  std::string SystemId;
  bool ForceQuirks = false;
  std::string TempBuffer;
  std::string LastStartTag;
  bool AllowCData = false;

  TQuillonToken* Out = nullptr;  // the caller's token while NextToken runs
  bool Emitted = false;

  void Step();
  // The states of one section each, with the character Step took.
  void TextStep(int32_t c);
  void TagStep(int32_t c);
  void EndTagInTextStep(int32_t c);
  void ScriptStep(int32_t c);
  void AttributeStep(int32_t c);
  void CommentStep(int32_t c);
  void DoctypeStep(int32_t c);
  void CDataStep(int32_t c);
  void ConsumeChar();
  int32_t PeekChar() const;
  bool LookAhead(std::string_view text, bool ignoreCase) const;
  void Skip(size_t n) { Pos += n; }
  void BeginTag(bool isStart);
  void StartAttribute(std::string_view name);
  void FinishAttribute();
  bool IsAppropriateEndTag() const;
  void ConsumeCharacterReference(bool inAttribute, int32_t& first, int32_t& second);
  void AppendReference(std::string& target, bool inAttribute);
  void EmitCharacter(int32_t c);
  void EmitReference();
  void EmitText(int32_t codePoint, std::string data);
  void EmitTag();
  void EmitComment();
  void EmitDoctype();
  void EmitEof();
  void CheckEof();
  void NewDoctype();
  void Reconsume_(uint8_t state)
  {
    State = state;
    Reconsume = true;
  }
  void EndTagNameState(uint8_t textState);
};

// ---------------------------------------------------------------------------------------------
// Parse tree

enum class TQuillonHtmlNodeKind : uint8_t { nkDocument, nkElement, nkText, nkWhitespace, nkComment };
enum class TQuillonHtmlNamespace : uint8_t { nsHtml, nsSvg, nsMathML };
enum class TQuillonQuirksMode : uint8_t { qmNoQuirks, qmQuirks, qmLimitedQuirks };

class TQuillonHtmlNode {
public:
  TQuillonHtmlNodeKind Kind;
  std::string Name;  // element name, ASCII letters lowered (SVG and MathML too)
  std::string Data;  // text or comment
  TQuillonHtmlNamespace Namespace = TQuillonHtmlNamespace::nsHtml;
  std::vector<TQuillonHtmlAttribute> Attributes;
  std::vector<TQuillonHtmlNode*> Children;  // owned
  TQuillonHtmlNode* Parent = nullptr;
  TQuillonQuirksMode QuirksMode = TQuillonQuirksMode::qmNoQuirks;  // document node only

  explicit TQuillonHtmlNode(TQuillonHtmlNodeKind kind) : Kind(kind) {}
  ~TQuillonHtmlNode();  // frees the subtree, without recursion however deep it is
  TQuillonHtmlNode(const TQuillonHtmlNode&) = delete;
  TQuillonHtmlNode& operator=(const TQuillonHtmlNode&) = delete;

  void AppendChild(TQuillonHtmlNode* child);
  // Inserts before reference; appends when reference is not a child of this node.
  void InsertBefore(TQuillonHtmlNode* child, TQuillonHtmlNode* reference);
  void RemoveChild(TQuillonHtmlNode* child);
  // Moves all children of source, in order, to the end of this node's children.
  void TakeChildren(TQuillonHtmlNode* source);
  const std::string* GetAttribute(std::string_view name) const;
  bool HasAttribute(std::string_view name) const { return GetAttribute(name) != nullptr; }
  // Same kind, name, data, namespace and attributes; no children.
  TQuillonHtmlNode* CloneElement() const;
  bool IsHtml(std::string_view name) const
  {
    return Namespace == TQuillonHtmlNamespace::nsHtml && Name == name;
  }
};

// Parses a whole document. The caller owns the returned document node.
std::unique_ptr<TQuillonHtmlNode> ParseDocument(std::string text);

// Parses text as the content of an element named contextTag; the document node has one html
// element whose children are the fragment.
std::unique_ptr<TQuillonHtmlNode> ParseFragment(std::string text, std::string_view contextTag);

// The quirks mode a DOCTYPE selects; hasSystemId tells whether the system identifier is not empty.
TQuillonQuirksMode QuirksModeForDoctype(std::string_view name, std::string_view publicId,
                                        std::string_view systemId, bool forceQuirks, bool hasSystemId);

// ---------------------------------------------------------------------------------------------
// Tree builder

// Which elements bound a scope check on the stack of open elements. Every kind but table stops
// at the default boundaries (applet, caption, html, table, td, th, marquee, object, template and
// the MathML and SVG integration points); button and list item add their own.
enum class TQuillonScopeKind : uint8_t {
  skDefault = 0,
  skButton = 1,    // also stops at button
  skListItem = 2,  // also stops at ol and ul
  skTable = 3,     // stops only at html, table and template
};

enum class TQuillonInsertionMode : uint8_t {
  imInitial, imBeforeHtml, imBeforeHead, imInHead, imInHeadNoscript, imAfterHead, imInBody, imText,
  imInTable, imInTableText, imInCaption, imInColumnGroup, imInTableBody, imInRow, imInCell,
  imInSelect, imInSelectInTable, imInTemplate, imAfterBody, imInFrameset, imAfterFrameset,
  imAfterAfterBody, imAfterAfterFrameset
};

class TQuillonTreeBuilder {
public:
  // Nesting limits: start tags beyond MaxOpenElements open elements are dropped (void and
  // text-only elements may still go to MaxOpenExempt); the formatting list keeps at most
  // MaxFormattingEntries entries.
  static constexpr int MaxOpenElements = 512;
  static constexpr int MaxOpenExempt = 520;
  static constexpr int MaxFormattingEntries = 16;

  explicit TQuillonTreeBuilder(std::string text);
  ~TQuillonTreeBuilder();
  TQuillonTreeBuilder(const TQuillonTreeBuilder&) = delete;
  TQuillonTreeBuilder& operator=(const TQuillonTreeBuilder&) = delete;

  std::unique_ptr<TQuillonHtmlNode> Run();
  std::unique_ptr<TQuillonHtmlNode> RunFragment(std::string_view contextTag);

private:
  TQuillonTokenizer Tokenizer;
  std::unique_ptr<TQuillonHtmlNode> Document;
  TQuillonInsertionMode Mode = TQuillonInsertionMode::imInitial;
  TQuillonInsertionMode ReturnMode = TQuillonInsertionMode::imInitial;
  std::vector<TQuillonHtmlNode*> OpenElements;
  std::vector<TQuillonHtmlNode*> ActiveFormatting;
  std::vector<TQuillonInsertionMode> TemplateModes;
  TQuillonHtmlNode* HeadElement = nullptr;
  TQuillonHtmlNode* FormElement = nullptr;
  std::unique_ptr<TQuillonHtmlNode> ContextElement;
  bool Reprocess = false;
  bool FramesetOk = true;
  bool IgnoreNextLineFeed = false;
  bool FosterParenting = false;
  std::string OverflowTags[64];
  int OverflowCount = 0;
  std::string PendingTableText;
  bool PendingTableTextHasNonSpace = false;
  std::string PendingText;
  TQuillonToken Token;

  // Main loop and dispatch
  bool DropOverNestedTag();
  void ProcessToken();
  void ProcessInMode(TQuillonInsertionMode mode);
  void UpdateTokenizerForeignFlag();
  TQuillonHtmlNode* AdjustedCurrentNode() const;

  // Nodes
  TQuillonHtmlNode* CreateElementForToken(TQuillonHtmlNamespace ns) const;
  TQuillonHtmlNode* InsertHtmlElement(TQuillonHtmlNamespace ns = TQuillonHtmlNamespace::nsHtml);
  TQuillonHtmlNode* InsertElementNamed(std::string_view name);
  TQuillonHtmlNode* InsertNode(TQuillonHtmlNode* node);
  void InsertAtAppropriatePlace(TQuillonHtmlNode* node, TQuillonHtmlNode* target);
  void FosterParentLocation(TQuillonHtmlNode*& parent, TQuillonHtmlNode*& before) const;
  void InsertComment(const std::string& text);
  void AppendCommentTo(TQuillonHtmlNode* parent);
  void AppendPendingText(std::string_view text) { PendingText.append(text); }
  void FlushPendingText();

  // Stack of open elements
  TQuillonHtmlNode* CurrentNode() const { return OpenElements.empty() ? nullptr : OpenElements.back(); }
  void PopCurrentNode();
  bool PopCurrentNodeIf(std::string_view name);
  void PopUntilTag(std::string_view name);
  void PopUntilOneOf(const char* const* names, size_t count);
  bool HasElementInSpecificScope(std::string_view name, TQuillonScopeKind scope) const;
  bool HasElementInScope(std::string_view name) const
  {
    return HasElementInSpecificScope(name, TQuillonScopeKind::skDefault);
  }
  bool HasElementInButtonScope(std::string_view name) const
  {
    return HasElementInSpecificScope(name, TQuillonScopeKind::skButton);
  }
  bool HasElementInListItemScope(std::string_view name) const
  {
    return HasElementInSpecificScope(name, TQuillonScopeKind::skListItem);
  }
  bool HasElementInTableScope(std::string_view name) const
  {
    return HasElementInSpecificScope(name, TQuillonScopeKind::skTable);
  }
  bool HasNodeInScope(const TQuillonHtmlNode* node) const;
  bool HasElementInSelectScope(std::string_view name) const;
  bool HasOpenElement(std::string_view name) const;
  void GenerateImpliedEndTags(std::string_view except = {});
  void GenerateAllImpliedEndTags();
  void ClosePElement();
  void ClosePIfInButtonScope();
  void CloseCell();
  void RemoveFromStack(TQuillonHtmlNode* node);
  int StackIndexOf(TQuillonHtmlNode* node) const;

  // Active formatting elements
  void PushFormattingElement(TQuillonHtmlNode* element);
  void PushMarker();
  void ClearFormattingToLastMarker();
  int FormattingIndexOf(TQuillonHtmlNode* node) const;
  void ReconstructFormatting();
  void RunAdoptionAgency(const std::string& subject);
  void AnyOtherEndTag(const std::string& name);

  void ResetInsertionMode();
  // Each pops the element with everything opened inside it and leaves the mode that follows it.
  void CloseTable();
  void CloseTableSection();
  void CloseRow();
  void CloseSelect();
  void CloseTemplate();
  void EnterTextMode(uint8_t state);
  void AdjustSvgAttributes();
  void AdjustMathMLAttributes();
  void AddMissingAttributes(TQuillonHtmlNode* element);

  // Insertion modes
  // The head, column-group and frameset modes share their first steps: whitespace is
  // inserted, comments too, a DOCTYPE is ignored and <html> goes to the in-body rules.
  // True when the token was one of those.
  bool TakeSpaceCommentDoctypeOrHtml();
  void ModeInitial();
  void ModeBeforeHtml();
  void ModeBeforeHead();
  void ModeInHead();
  void ModeInHeadNoscript();
  void ModeAfterHead();
  void ModeInBody();
  void InBodyStartTag();
  bool InBodyDocumentTag();
  bool InBodyBlockTag();
  bool InBodyFormattingTag();
  bool InBodyTableOrVoidTag();
  bool InBodyTextTag();
  bool InBodySelectRubyOrForeignTag();
  void InBodyEndTag();
  void ModeText();
  void ModeInTable();
  void ModeInTableText();
  void ModeInCaption();
  void ModeInColumnGroup();
  void ModeInTableBody();
  void ModeInRow();
  void ModeInCell();
  void CloseCellAndReprocess();
  void ModeInSelect();
  void ModeInSelectInTable();
  void ModeInTemplate();
  void ModeAfterBody();
  void ModeInFrameset();
  void ModeAfterFrameset();
  void ModeAfterAfterBody();
  void ModeAfterAfterFrameset();
  void ProcessForeignContent();
  void TemplateSwitch(TQuillonInsertionMode mode);
};
