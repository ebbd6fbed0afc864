// The leaves that hold a document's text: a word (TQuillonElText) or white space
// (TQuillonElSpace). They have no tag, attributes or declared style; their computed style is
// copied from the parent, they measure themselves through the container and draw in the
// parent's font and colour with the selection highlight and text decorations.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Quillon.Element.h"

class TQuillonElText : public TQuillonElement {
public:
  TQuillonElText(std::string_view text, TQuillonDocument* document);

  const std::string Text;      // the source text, fixed at creation
  std::string DisplayText;     // transformed, tabs expanded, line breaks removed, or one blank
  float Width = 0, Height = 0;
  bool HasDisplayText = false;
  bool DrawsSpaces = true;
  uint8_t StartClass = 0, EndClass = 0;  // line-break classes of the first and last code point

  void ComputeStyles(bool recursive) override;
  // No line break between this word and the next one when they meet without a space: words
  // stay together (also a Hangul word and a non-CJK word), while next to a CJK character, and
  // after a hyphen that allows one (BreaksAfterHyphen), a break is allowed.
  bool IsContinuedBy(const TQuillonElement* next) const override;
  // The next word meets this one without a space and reads as the same word, even where a line
  // may break between them after a hyphen; not next to a CJK character.
  bool IsWordContinuedBy(const TQuillonElement* next) const override;
  // Two words that meet without a space, neither end being CJK or Hangul, as in H<sub>2</sub>O.
  bool IsUnbreakablyContinuedBy(const TQuillonElement* next) const override;
  bool IsText() const override { return true; }
  bool OnLButtonDown() override;
  bool OnLButtonUp(bool isClick) override;
  void AppendText(std::string& s) const override { s += Text; }
  void GetText(std::string& s) const override { s = HasDisplayText ? DisplayText : Text; }
  void GetContentSize(TQuillonSizeF& size, float availableWidth) override;
  void GetPieceSize(TQuillonSizeF& size, uint32_t start, uint32_t length) override;
  // overflow-wrap lets a line break inside the word where it fits on no line of its own. The word
  // keeps one box; the layout cuts it into pieces, each in a box of its own, only where it breaks.
  bool BreaksInsideWord() const;
  const std::vector<uint32_t>* InsideWordBreaks() override;
  float WidestClusterWidth() override;

private:
  std::vector<float> Beginnings;  // widths of the shown text's first n bytes, -1 until measured
  // A word longer than a stretch: where its stretches begin (at cluster ends) and the width of
  // the stretches before each; empty until a piece of it is measured.
  std::vector<uint32_t> StretchStarts;
  std::vector<float> StretchesBefore;
  std::vector<uint32_t> ClusterEnds;  // the grapheme clusters' ends, empty until asked for
  float WidestCluster = -1;           // -1 until measured

public:
  void Draw(void* hdc, float x, float y, const TQuillonPosition* clip, TQuillonRenderBox* box) override;
  std::string GetDebugName() const override { return DebugName("text: "); }

protected:
  std::string DebugName(std::string_view prefix) const;
};

class TQuillonElSpace : public TQuillonElText {
public:
  using TQuillonElText::TQuillonElText;
  bool IsCollapsibleSpace() const override;
  bool IsBreak() const override;
  bool IsSpace() const override { return true; }
  std::string GetDebugName() const override { return DebugName("space: "); }
};

// Installs the text and space classes in the document's element table.
void RegisterTextElements();
