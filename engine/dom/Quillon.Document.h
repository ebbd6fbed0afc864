// The document: owns every element, knows its container and quirks mode, and answers the
// questions elements ask of it while they are matched and styled.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Quillon.Element.h"
#include "Quillon.FontDescription.h"
#include "Quillon.FontFace.h"
#include "Quillon.Stylesheet.h"

class TQuillonContainer;

// A style text collected from a style or link element.
struct TQuillonCssText {
  std::string Text;
  std::string BaseUrl;  // what relative references resolve against; empty for style elements
  std::string Media;    // the element's media attribute; empty when none
};

class TQuillonDocument {
public:
  TQuillonDocument();
  ~TQuillonDocument();
  TQuillonDocument(const TQuillonDocument&) = delete;
  TQuillonDocument& operator=(const TQuillonDocument&) = delete;

  TQuillonContainer* Container = nullptr;  // not owned; may be null
  uint8_t QuirksMode = 0;                  // 0 no quirks, 1 quirks, 2 limited quirks
  TQuillonElement* RootElement = nullptr;
  bool LayoutInvalid = false;
  bool Rebuilding = false;
  std::vector<TQuillonCssText> CssTexts;
  std::unique_ptr<TQuillonStylesheet> DocumentSheet;
  std::unique_ptr<TQuillonStylesheet> MasterSheet;
  std::unique_ptr<TQuillonStylesheet> UserSheet;
  TQuillonFontFaceRegistry FontFaceRegistry;
  TQuillonMediaFeatures MediaFeatures;

  // The document's font for the description, made by the container on the first request and
  // cached under the description's key (a null handle too). Size 0: null and zero metrics.
  void* GetFont(const TQuillonFontDescription& description, TQuillonFontMetrics& metrics);

  // Parses the master text (the built-in master sheet when empty; quirks documents add their
  // table font rule) and the user text into their sheets, sorted. QuirksMode must be set.
  void LoadMasterAndUserSheets(std::string_view masterCss, std::string_view userCss);
  // Collects a style text; empty texts are ignored.
  void AddCssText(std::string_view text, std::string_view baseUrl, std::string_view media);
  // The cascade and computed styles of a freshly built tree: master rules, presentational
  // attributes (which collect the style texts), the document sheet built from them, the user
  // sheet, then the computed style of every element. Font-face rules register with the document.
  void CascadeAndCompute();
  // Runs the cascade again on the existing tree, after a media change or a change of the tree.
  void Restyle();
  // Does nothing while a restyle runs.
  void RequestRestyle();
  // Some media list of the sheets evaluates differently under the container's current features.
  bool MediaFeaturesChanged();
  // The first element, not generated, with the id (lowered in quirks mode); nullptr when none.
  TQuillonElement* GetElementById(std::string_view id) const;
  const std::vector<std::unique_ptr<TQuillonElement>>& Elements() const { return elements_; }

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
  struct FontItem {
    void* Font = nullptr;
    TQuillonFontMetrics Metrics;
  };
  std::map<std::string, FontItem> fontCache_;
  void BuildDocumentSheet(bool registerFontFaces);
  std::vector<std::unique_ptr<TQuillonElement>> elements_;
};
