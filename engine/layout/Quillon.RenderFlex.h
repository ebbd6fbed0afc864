// The flex container: a block box that lays its in-flow children out as flex items in one or more
// flex lines, sizes the lines, distributes them by align-content and answers its baselines. Its
// fix-up of the children, which the grid container shares, wraps text runs and inline-level
// children in anonymous blocks.
#pragma once

#include <memory>
#include <vector>

#include "Quillon.FlexItem.h"
#include "Quillon.RenderItemBase.h"

// Makes every child of a flex or grid container a block-level item: text runs and inline-level
// children are wrapped in anonymous blocks, leading white space is dropped.
void FixupContainerItems(TQuillonRenderBlock& container);

class TQuillonRenderFlex : public TQuillonRenderBlock {
public:
  using TQuillonRenderBlock::TQuillonRenderBlock;
  ~TQuillonRenderFlex() override;

  std::vector<std::unique_ptr<TQuillonFlexLine>> Lines;  // of the last layout

  TQuillonRenderBox* FixupBoxes() override;
  float GetFirstBaseline() const override;
  float GetLastBaseline() const override;
  std::unique_ptr<TQuillonRenderItem> CloneEmpty() const override;
  float LayoutContent(float x, float y, uint8_t flags, const TQuillonContainingBlock& cb,
                      TQuillonFormattingContext* context) override;

private:
  std::vector<std::unique_ptr<TQuillonFlexLine>> BuildLines(const TQuillonContainingBlock& cb,
                                                             TQuillonFormattingContext* context, bool isRow, float m,
                                                             bool singleLine);
  float Baseline(bool last) const;
};
