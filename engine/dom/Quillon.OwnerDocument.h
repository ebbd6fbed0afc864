// What the element classes ask of the document that owns them. The document's unit answers
// these; the base element and the tag element reach their document through them alone, so the
// document builds on the elements without the elements building on the document.
#pragma once

#include <string_view>

class TQuillonChildNumbering;
class TQuillonCssProperties;
class TQuillonStyle;
template <typename T>
class TQuillonSharedStyles;
class TQuillonContainer;
class TQuillonDocument;
class TQuillonElement;
class TQuillonRenderBox;
struct TQuillonFontDescription;
struct TQuillonFontMetrics;

// The document's shared computed and declared styles.
TQuillonSharedStyles<TQuillonCssProperties>& DocumentComputedStyles(TQuillonDocument& document);
TQuillonSharedStyles<TQuillonStyle>& DocumentDeclaredStyles(TQuillonDocument& document);
// The document's container; null when it has none.
TQuillonContainer* GetDocumentContainer(const TQuillonDocument& document);
// The document's font for the description (TQuillonDocument::GetFont).
void* DocumentFont(TQuillonDocument& document, const TQuillonFontDescription& description,
                   TQuillonFontMetrics& metrics);
// Records a table box of the render tree, for the document's table fix-up.
void RegisterDocumentTableBox(TQuillonDocument& document, TQuillonRenderBox* box);
// A new text element for the text, registered with the document and not yet in the tree.
TQuillonElement* AddDocumentText(TQuillonDocument& document, std::string_view text);
// Frees the element and its descendants (TQuillonDocument::DeleteElementTree).
void DeleteDocumentElementTree(TQuillonDocument& document, TQuillonElement* element);
// The document renders in quirks mode (not limited quirks).
bool IsQuirksModeDocument(const TQuillonDocument& document);
// TQuillonDocument::MatchesLang.
bool DocumentMatchesLang(const TQuillonDocument& document, std::string_view lang);
// The numbering of children kept for the style pass under way; null outside one.
TQuillonChildNumbering* DocumentChildNumbering(const TQuillonDocument& document);
// Marks the document's render tree for rebuilding (TQuillonDocument::InvalidateLayout).
void InvalidateDocumentLayout(TQuillonDocument& document);
// Styles of elements already laid out changed (a pointer or focus state): a layout must not keep
// what an earlier one found for them.
void NoteDocumentStyleChange(TQuillonDocument& document);
// A pseudo-class state of the element changed (hover, active, focus and the like): the document
// restyles what the change reaches once the pointer or focus operation under way is over.
void NoteDocumentStateChange(TQuillonDocument& document, TQuillonElement* element);
// A rule of generated content (::before, ::after) came to apply to an element or ceased to with a
// state: the cascade alone makes and drops generated elements, so the document is restyled.
void NoteDocumentGeneratedChange(TQuillonDocument& document);
// An element's rules were matched (computed false) or its style computed (true): tests count them.
void CountDocumentStyleWork(TQuillonDocument& document, bool computed);
