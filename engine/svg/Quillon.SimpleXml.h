// A small, forgiving XML reader for SVG pictures. It never reports an error: malformed markup ends
// where the text ends, unknown entities stay literal, and only a text without any element gives no
// document. Namespaces are not known: prefixes are cut from element and attribute names, element
// names are lower-cased. Nesting deeper than 256 elements is skipped unparsed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TDOMNode {
public:
  static constexpr uint8_t ElementNode = 0;
  static constexpr uint8_t TextNode = 1;

  TDOMNode() = default;
  TDOMNode(const TDOMNode&) = delete;
  TDOMNode& operator=(const TDOMNode&) = delete;
  // Frees the subtree, children in order along the sibling chain (no recursion along it).
  virtual ~TDOMNode();

  // The links first: a walk over the tree reads them and the type of every node.
  uint8_t NodeType = TextNode;
  TDOMNode* FirstChild = nullptr;
  TDOMNode* LastChild = nullptr;
  TDOMNode* NextSibling = nullptr;
  TDOMNode* PreviousSibling = nullptr;
  TDOMNode* ParentNode = nullptr;
  std::string NodeValue;  // text nodes: the decoded text

  // Links the node (taking ownership) after the last child.
  void AppendChild(TDOMNode* node);
};

class TDOMElement : public TDOMNode {
public:
  explicit TDOMElement(std::string tagName) : TagName(std::move(tagName)) { NodeType = ElementNode; }

  std::string TagName;                 // lower case, without prefix
  std::vector<std::string> AttrNames;  // case kept, without prefix; duplicates kept in order
  std::vector<std::string> AttrValues;

  // The value of the first attribute of exactly that name; empty when there is none.
  const std::string& GetAttribute(std::string_view name) const;
};

class TXMLDocument : public TDOMNode {
public:
  ~TXMLDocument() override;
  TDOMElement* DocumentElement = nullptr;  // owned; not among the document's children
};

// Nullptr when the text holds no root element. Malformed UTF-8 is repaired first.
std::unique_ptr<TXMLDocument> ParseXmlDocument(std::string text);

// Expands the internal DOCTYPE subset's entities with quoted values in the text after doctypeEnd
// (1-based positions of "<!DOCTYPE" and of its closing ">"). At most 1 MiB of values is inserted;
// then the remaining references stay as written.
void ExpandDoctypeEntities(std::string& text, size_t doctypeStart, size_t doctypeEnd);

// The loader's preparation of SVG text: the first "<!DOCTYPE" has its entities expanded and is
// then cut out of the text.
void ExpandAndRemoveDoctype(std::string& text);
