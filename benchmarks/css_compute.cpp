// Style computation over a 5,001-element tree (a root with 50 sections of 99 children each),
// every element declaring about 30 properties: the time per element of one computation pass
// from the root down, after the declarations are in place.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "Quillon.CssProperties.h"
#include "Quillon.Style.h"

namespace {

// Owns its declared and computed styles and hands them out as raw pointers. Compute receives just
// the element, so these overrides are its way to the declarations and to the parent.
class Node : public TQuillonStyleElement {
public:
  explicit Node(Node* parent) : parent_(parent) {}
  TQuillonStyle* DeclaredStyle() const override { return style_.get(); }
  TQuillonStyleElement* ParentElement() const override { return parent_; }
  TQuillonCssProperties* ComputedStyle() const override { return computed_.get(); }

  std::unique_ptr<TQuillonStyle> style_ = std::make_unique<TQuillonStyle>();
  std::unique_ptr<TQuillonCssProperties> computed_ = std::make_unique<TQuillonCssProperties>();

private:
  // Not owned, and null for the root; the parent lives in the same Tree.
  Node* parent_;
};

// About 30 longhands after expansion, of the kinds pages use.
const char* const Blocks[] = {
    "display: block; margin: 0 auto 12px; padding: 4px 1em; color: #333; font-size: 14px; line-height: 1.5; "
    "font-family: Arial, sans-serif; width: 80%; max-width: 960px; background-color: white; "
    "border-bottom: 1px solid #ccc; text-align: left; position: relative; z-index: 2; overflow: hidden; cursor: auto",
    "display: inline-block; margin-left: 0.5em; padding: 2px 6px; font-weight: bold; font-size: 0.9em; "
    "border: 1px solid rgba(0, 0, 0, 0.2); border-radius: 3px; vertical-align: middle; white-space: nowrap; "
    "text-decoration: underline; color: hsl(210, 50%, 40%); background: linear-gradient(#fff, #eee); opacity: 0.9",
    "display: flex; flex-direction: row; justify-content: space-between; align-items: center; gap: 8px; "
    "padding: 8px; margin: 4px 0; height: calc(2em + 4px); font-style: italic; text-transform: uppercase; "
    "border-top: 2px dashed #999; list-style-type: square; min-width: 0; transform: translate(1px, 2px) rotate(1deg)",
};

struct Tree {
  // Each parent stands before its children, so a walk from front to back computes a parent before
  // the elements that inherit from it. Holding the nodes by pointer keeps parent_ valid when the
  // vector grows.
  std::vector<std::unique_ptr<Node>> nodes;

  explicit Tree(int sections)
  {
    nodes.push_back(std::make_unique<Node>(nullptr));
    nodes[0]->style_->Parse(Blocks[0], "");
    // The blocks rotate across section borders: the root has block 0, the first section gets 1,
    // its children 2, 0, 1 and so on, and the second section starts at index 101, which is block
    // 2.
    size_t index = 1;
    for (int s = 0; s < sections; ++s) {
      Node* section = nodes.emplace_back(std::make_unique<Node>(nodes[0].get())).get();
      section->style_->Parse(Blocks[index++ % 3], "");
      for (int c = 0; c < 99; ++c) {
        Node* child = nodes.emplace_back(std::make_unique<Node>(section)).get();
        child->style_->Parse(Blocks[index++ % 3], "");
      }
    }
  }
};

void BM_ComputeTree(benchmark::State& state)
{
  Tree tree(static_cast<int>(state.range(0)));
  // Every pass calls Compute on the same computed_ objects, so creating them is not part of the
  // time.
  for (auto _ : state)
    for (const auto& node : tree.nodes)
      node->computed_->Compute(*node);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(tree.nodes.size()));
  state.counters["elements"] = static_cast<double>(tree.nodes.size());
  // kIsRate divides the element count by the elapsed time and kInvert turns that into time per
  // element: 5,001 elements in a 10 ms pass give about 2 us.
  state.counters["us_per_element"] = benchmark::Counter(
      static_cast<double>(state.iterations() * tree.nodes.size()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
      benchmark::Counter::kIs1000);
}
// 50 sections make the 5,000-element tree; 5 sections a tree whose styles stay in cache.
BENCHMARK(BM_ComputeTree)->Arg(50)->Arg(5)->Unit(benchmark::kMillisecond);

}  // namespace

// Defines main, so this file needs a program of its own.
BENCHMARK_MAIN();
