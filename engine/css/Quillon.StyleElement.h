// What the CSS engine needs to know of an element, without knowing the element classes: the
// declared style the cascade filled and the parent element. The HTML tag element implements it;
// tests answer it with a small fixture tree.
#pragma once

class TQuillonStyle;
class TQuillonCssTokenList;
class TQuillonCssProperties;
class TQuillonContainer;
struct TQuillonFontDescription;
struct TQuillonFontMetrics;
struct TQuillonBorderRadiuses;

class TQuillonStyleElement {
public:
  virtual ~TQuillonStyleElement() = default;

  // The element's declared style; nullptr when it has none yet.
  virtual TQuillonStyle* DeclaredStyle() const = 0;
  // The parent element; nullptr above the root, and when the parent is not a tag element.
  virtual TQuillonStyleElement* ParentElement() const = 0;

  // What the style computation needs besides the declarations. The defaults suit an element
  // without a computed style, document or container.
  // The element's computed style; nullptr when it has none.
  virtual const TQuillonCssProperties* ComputedStyle() const { return nullptr; }
  // Replaced elements (images, form controls) are laid out as atomic boxes.
  virtual bool IsReplaced() const { return false; }
  // The container of the element's document; nullptr without a document or container.
  virtual TQuillonContainer* GetContainer() const { return nullptr; }
  // The document's cached font for the description, with its metrics; false, with font and
  // metrics untouched, when the element has no document.
  virtual bool GetDocumentFont(const TQuillonFontDescription& /*description*/, TQuillonFontMetrics& /*metrics*/,
                               void*& /*font*/) const
  {
    return false;
  }
};

// The token list of the custom property declared on the element, or else on the nearest
// ancestor that declares it; nullptr when none does. The list belongs to that element's style.
const TQuillonCssTokenList* FindCustomProperty(const TQuillonStyleElement* element, int customPropertyId);

// The corner radii of the element's computed style resolved against a box of that size; all zero
// when the element has no computed style.
TQuillonBorderRadiuses ComputedBorderRadii(const TQuillonStyleElement& element, float width, float height);
