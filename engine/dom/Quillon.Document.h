// The document: owns every element, knows its container and quirks mode, and answers the
// questions elements ask of it while they are matched and styled.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Quillon.Element.h"

class TQuillonContainer;

class TQuillonDocument {
public:
  TQuillonDocument() = default;
  ~TQuillonDocument();
  TQuillonDocument(const TQuillonDocument&) = delete;
  TQuillonDocument& operator=(const TQuillonDocument&) = delete;

  TQuillonContainer* Container = nullptr;  // not owned; may be null
  uint8_t QuirksMode = 0;                  // 0 no quirks, 1 quirks, 2 limited quirks
  TQuillonElement* RootElement = nullptr;
  bool LayoutInvalid = false;

  // Takes the element over; it lives until the document or DeleteElementTree frees it.
  TQuillonElement* AddElement(std::unique_ptr<TQuillonElement> element);
  // Frees the element and its descendants, detaching it from its parent first.
  void DeleteElementTree(TQuillonElement* element);
  size_t ElementCount() const { return elements_.size(); }

  // The root element's lang attribute equals the text, or starts with it followed by "-",
  // ASCII case-insensitively.
  bool MatchesLang(std::string_view lang) const;
  void InvalidateLayout() { LayoutInvalid = true; }

private:
  std::vector<std::unique_ptr<TQuillonElement>> elements_;
};
