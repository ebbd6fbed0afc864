// The element classes the document creates, by tag name (and for input by type), and the
// registration point through which the units of the specialised classes install them. A class
// that no unit has installed is made as a plain tag element (text, space and comment nodes as
// the document's basic content nodes).
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

class TQuillonDocument;
class TQuillonElement;

enum class TQuillonElementClass : uint8_t {
  ecHtmlTag,
  ecBreak,
  ecPara,
  ecImage,
  ecVideo,
  ecTable,
  ecTd,
  ecLink,
  ecTitle,
  ecAnchor,
  ecTr,
  ecStyle,
  ecBase,
  ecBody,
  ecHr,
  ecSvg,
  ecDiv,
  ecScript,
  ecFont,
  ecOl,
  ecUl,
  ecDetails,
  ecSummary,
  ecLabel,
  ecButton,
  ecTextArea,
  ecProgress,
  ecMeter,
  ecCheckbox,
  ecRadio,
  ecRange,
  ecTextInput,
  ecInputButton,
  ecText,     // a word, or a whole text node when the text is not split
  ecSpace,    // a run of white space
  ecComment,  // text is the comment's data
  ecCount
};

// The class of an element: tag names compare exactly; for "input" the type attribute decides
// (ASCII case-insensitively); a title while titleSkip is set is a plain tag.
TQuillonElementClass ElementClassForTag(std::string_view tagName, std::string_view inputType, bool titleSkip);

// Makes an element of one class for the document. Text is the content of text, space and comment
// nodes and empty for the others.
using TQuillonElementMaker = std::unique_ptr<TQuillonElement> (*)(TQuillonDocument* document, std::string_view text);
// Installs (or with null removes) the maker of a class; made by the element units at start-up.
void SetElementMaker(TQuillonElementClass elementClass, TQuillonElementMaker maker);
// The maker of a class whose element is made from the document alone.
template <class T>
std::unique_ptr<TQuillonElement> MakeElementOf(TQuillonDocument* document, std::string_view)
{
  return std::make_unique<T>(document);
}
// A new element of the class: the installed maker's, else a plain tag element, or for text,
// space and comment nodes the document's basic content node.
std::unique_ptr<TQuillonElement> MakeElement(TQuillonElementClass elementClass, TQuillonDocument* document,
                                             std::string_view text);
