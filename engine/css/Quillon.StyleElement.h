// What the CSS engine needs to know of an element, without knowing the element classes: the
// declared style the cascade filled and the parent element. The HTML tag element implements it;
// tests answer it with a small fixture tree.
#pragma once

class TQuillonStyle;
class TQuillonCssTokenList;

class TQuillonStyleElement {
public:
  virtual ~TQuillonStyleElement() = default;

  // The element's declared style; nullptr when it has none yet.
  virtual TQuillonStyle* DeclaredStyle() const = 0;
  // The parent element; nullptr above the root, and when the parent is not a tag element.
  virtual TQuillonStyleElement* ParentElement() const = 0;
};

// The token list of the custom property declared on the element, or else on the nearest
// ancestor that declares it; nullptr when none does. The list belongs to that element's style.
const TQuillonCssTokenList* FindCustomProperty(const TQuillonStyleElement* element, int customPropertyId);
