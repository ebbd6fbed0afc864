// @font-face rules of page styles as entries of the document's font-face registry, and the
// family name stored inside downloaded font data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Quillon.CssTokenizer.h"

struct TQuillonFontFaceSrc {
  std::string Url;
  std::string Format;  // the lowered format() hint; empty when none
};

class TQuillonFontFaceEntry {
public:
  std::string Family;  // as declared, quotes removed
  int32_t Weight = 400;
  bool Italic = false;
  std::vector<TQuillonFontFaceSrc> Sources;  // in declared order
  std::string BaseUrl;                       // for resolving the sources
  // Written by the container that loads the font.
  bool Loaded = false;
  bool LoadFailed = false;  // no source could be installed; not tried again
  void* FontHandle = nullptr;
  std::string LoadedFamily;  // the family read from the installed data
};

class TQuillonFontFaceRegistry {
public:
  std::vector<std::unique_ptr<TQuillonFontFaceEntry>> Entries;  // in source order
};

// The entry of an @font-face block (the brace block's children); null when the rule names no
// family or no url source.
std::unique_ptr<TQuillonFontFaceEntry> ParseFontFace(const TQuillonCssTokenList& block, const std::string& baseUrl);
// Appends the url sources of a src value.
void ParseFontFaceSources(const TQuillonCssTokenList& tokens, std::vector<TQuillonFontFaceSrc>& sources);
// The value without one pair of matching surrounding quotes.
std::string StripQuotes(const std::string& value);
// The family name of TrueType or OpenType data, as UTF-8; empty when none is found. Never reads
// outside the data.
std::string ReadFontFamilyName(const void* data, size_t length);
