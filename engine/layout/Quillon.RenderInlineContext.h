// The box of a block whose children are inline-level: it walks its inline content in document
// order, makes a line-box item of every box, breaks the content into lines, hands floats met
// between the words to the block's float placement and finishes each line.
#pragma once

#include <memory>
#include <vector>

#include "Quillon.LineBox.h"
#include "Quillon.RenderItem.h"

// The edges a line being opened may use.
struct TQuillonLineContext {
  float CalculatedTop = 0, Top = 0, Left = 0, Right = 0;
  float Width() const { return static_cast<float>(static_cast<double>(Right) - Left); }
  void FixTop() { CalculatedTop = Top; }
};

class TQuillonRenderInlineContext : public TQuillonRenderBlock {
public:
  explicit TQuillonRenderInlineContext(TQuillonElement* element);
  ~TQuillonRenderInlineContext() override;

  std::vector<std::unique_ptr<TQuillonLineBox>> LineBoxes;
  float MaxLineWidth = 0;
  bool CollapseSpaces = false;
  bool LastWasSpace = false;
  TQuillonContainingBlock ContainingBlock;
  TQuillonFormattingContext* Context = nullptr;  // not owned
  bool CellQuirks = false;
  // The last layout gave a word's box a piece of its word, or cut the word into pieces, each a
  // box of its own: the next layout joins them again first.
  bool HasWordPieces = false;

  std::unique_ptr<TQuillonRenderItem> CloneEmpty() const override;
  TQuillonRenderBox* FixupBoxes() override { return TQuillonRenderBox::FixupBoxes(); }
  float LayoutContent(float x, float y, uint8_t flags, const TQuillonContainingBlock& cb,
                      TQuillonFormattingContext* context) override;
  void OnFloatPlaced(TQuillonElementFloat side, const TQuillonContainingBlock& cb,
                     TQuillonFormattingContext* context) override;
  void AfterLayout() override;
  float GetFirstBaseline() const override;
  float GetLastBaseline() const override;

private:
  enum class TWalkKind { Start, End, Box };
  void WalkInlineContent(TQuillonRenderBox* box);
  void AddWalkedBox(TQuillonRenderItem* box, TWalkKind kind);
  void AddItem(std::unique_ptr<TQuillonLineBoxItem> item, const TQuillonContainingBlock& cb,
               TQuillonFormattingContext* context, bool forceNewLine);
  // A word a line may break inside (overflow-wrap) that holds more than one grapheme cluster:
  // laid out whole where the line holds it, else cut where the line ends.
  void AddWordPiece(std::unique_ptr<TQuillonLineBoxItem> item, const std::vector<uint32_t>& breaks,
                    const TQuillonContainingBlock& cb, TQuillonFormattingContext* context, bool forceNewLine,
                    TQuillonLineContext& lc);
  // A box for the bytes [from, to) of the item's word, put into the render tree after the item's box.
  std::unique_ptr<TQuillonLineBoxItem> NewWordPiece(const TQuillonLineBoxItem& item, uint32_t from, uint32_t to);
  // The pieces this layout made: each is appended to its parent's children while the layout runs
  // and put right after the box it was cut from (After) once the layout is done, in one pass over
  // each parent's children. Put in place one by one, every piece would move the siblings after it
  // and search for the box before it: many words cut under one parent would cost the square of
  // their number.
  struct TPlacedPiece {
    TQuillonRenderBox* Parent;
    const TQuillonRenderBox* Piece;
    const TQuillonRenderBox* After;
  };
  std::vector<TPlacedPiece> Pieces;
  void PutPiecesInPlace();
  // Gives the pieces of every word cut by the last layout back to the word's first box.
  static void JoinWords(TQuillonRenderBox* box);
  float NewLine(const TQuillonLineBoxItem& item, TQuillonLineContext& lc, const TQuillonContainingBlock& cb,
                TQuillonFormattingContext* context);
  TQuillonLineItems FinishLastBox(bool lastBox, const TQuillonContainingBlock& cb);
  float FirstLineIndent(const TQuillonContainingBlock& cb) const;
  static void ShiftInlineBoxes(TQuillonRenderBox* box, float dy);
};
