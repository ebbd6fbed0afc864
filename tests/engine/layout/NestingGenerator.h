// Random pages of nested boxes for the layout tests, the fuzz targets' seeds and the benchmarks:
// each level of a page is one kind of box (flex rows and columns, also wrapping, grids, tables,
// inline-blocks, floats, fit-content and absolute boxes, scroll boxes, ...) around the rest of the
// page, with percentage and fixed spacing.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "LayoutFixture.h"

namespace layouttest {

// One page: `depth` levels of randomly chosen kinds around a picture and a word.
class TNestingGenerator {
public:
  // Runs of fit-content or absolute boxes are up to `longestRun` boxes long. (Laid out without
  // the memo, such a run is measured afresh at every level, so the pages laid out both ways keep
  // them short.) With `percentHeights`, runs of absolute boxes of percentage heights join in.
  explicit TNestingGenerator(uint32_t seed, int longestRun = 5, bool percentHeights = false)
      : Rng(seed), LongestRun(longestRun), PercentHeights(percentHeights)
  {
  }

  // With `wide`, the kinds below join in: column flex containers (wrapping or not, with borders)
  // whose items have percentage widths, paddings and margins and min and max limits, aligned or
  // stretched; text that overflow-wrap (anywhere or break-word) cuts, in boxes that shrink to
  // their content, table cells, grid items and positioned boxes; the content keywords
  // (min-content, max-content, fit-content) in widths, limits, flex bases and grid tracks; and
  // absolute, fixed and relative boxes inside each.
  TNestingGenerator& Wide(bool wide = true)
  {
    WideKinds = wide;
    return *this;
  }

  // With `percentages`, the kinds below join in: every property that takes a percentage
  // (min-height, max-height, height, widths and their limits, paddings, margins, insets of
  // relative and absolute boxes, flex bases and gaps), on the box that holds the rest and on a
  // sibling before it, in every kind of container (flex rows and columns, also wrapping, grids,
  // blocks, floats, inline-blocks, absolute boxes, table cells and list items); list items in
  // lists and in flex containers, and tables, also with captions, as flex items.
  TNestingGenerator& Percentages(bool percentages = true)
  {
    PercentKinds = percentages;
    return *this;
  }

  std::string Page(int depth)
  {
    std::string open, close;
    for (int i = 0; i < depth; ++i) {
      std::string o, c;
      Level(o, c);
      open += o;
      close = c + close;
    }
    const std::string core = WideKinds && Pick(2) ? "<img src=core.png> core " + LongWord() : "<img src=core.png> core";
    return "<!DOCTYPE html><body>" + open + core + close;
  }

private:
  std::mt19937 Rng;
  int LongestRun;
  bool PercentHeights;
  bool WideKinds = false;
  bool PercentKinds = false;

  int Pick(int n) { return static_cast<int>(Rng() % static_cast<uint32_t>(n)); }

  std::string Spacing()
  {
    static const char* const spacing[] = {"",
                                          "padding:2%",
                                          "padding:5px",
                                          "margin:1%",
                                          "margin:3px 2%",
                                          "padding:1% 4px;margin:2px",
                                          "border:1px solid;padding:3%"};
    return spacing[Pick(7)];
  }

  std::string Flex()
  {
    static const char* const flex[] = {"flex:auto", "flex:1", "flex:2 1 0", "", "flex:1;min-width:0"};
    return flex[Pick(5)];
  }

  // Siblings around the item that holds the rest of the nesting, one to three items in all.
  void Around(const std::string& item, std::string& before, std::string& after)
  {
    const int others = Pick(3);
    const int first = Pick(others + 1);
    for (int i = 0; i < others; ++i)
      (i < first ? before : after) += "<div style='" + item + "'>s" + std::to_string(i) + " word</div>";
  }

  void Level(std::string& open, std::string& close)
  {
    std::string before, after;
    if (PercentKinds && Pick(2) == 0) {
      PercentLevel(open, close);
      return;
    }
    if (WideKinds && Pick(2) == 0) {
      WideLevel(open, close);
      return;
    }
    switch (Pick(PercentHeights ? 16 : 15)) {
    case 0:
    case 1: {
      const std::string dir = Pick(2) ? "" : ";flex-direction:column";
      Around(Flex(), before, after);
      const std::string align = Pick(3) ? "" : ";align-items:center";
      open = "<div style='display:flex" + dir + align + ";" + Spacing() + "'>" + before + "<div style='" + Flex() + ";" +
             Spacing() + "'>";
      close = "</div>" + after + "</div>";
      break;
    }
    case 2: {
      static const char* const tracks[] = {"auto 1fr", "1fr", "minmax(0,1fr) auto", "1fr 1fr", "auto",
                                           "minmax(20px,auto) 1fr"};
      const std::string align = Pick(3) ? "" : "align-items:center;";
      open = std::string("<div style='display:grid;") + align + "grid-template-columns:" + tracks[Pick(6)] + ";" + Spacing() +
             "'><div style='" + Spacing() + "'>";
      close = "</div><div>b</div></div>";
      break;
    }
    case 3:
      if (Pick(3) == 0) {
        open = "<table style='margin:auto;" + Spacing() + "'><tr><td style='vertical-align:middle;height:40px'>";
        close = "</td><td>c<br>d<br>e</td></tr></table>";
        break;
      }
      open = "<table style='width:100%;" + Spacing() + "'><tr><td style='width:80%;" + Spacing() + "'>";
      close = Pick(2) ? "</td><td>c</td></tr></table>" : "</td></tr></table>";
      break;
    case 4:
      open = "<span style='display:inline-block;" + Spacing() + "'>";
      close = "</span> y";
      break;
    case 5:
      open = "a <div style='float:left;" + Spacing() + "'>";
      close = "</div>z";
      break;
    case 7:
    case 8: {
      // Runs of boxes of fit-content width or absolute boxes: percentage paddings give every
      // level a containing block of its own.
      const bool fit = Pick(2) != 0;
      for (int i = Pick(LongestRun); i >= 0; --i) {
        open += fit ? "<div style='width:fit-content;padding:0 2%;border:1px solid'>"
                    : Pick(2) ? "<div style='position:absolute;padding:0 2%'>"
                              : "x <div style='position:absolute;top:0;padding:0 2%'>";
        close += "</div>";
      }
      break;
    }
    case 9:
      open = Pick(2) ? "a <div style='float:left'><div style='position:relative'>"
                     : "<span style='display:inline-block'><div style='position:relative;" + Spacing() + "'>";
      close = Pick(2) ? "</div></div>z" : "</div></span> y";
      break;
    case 10:
      Around("flex:1 1 120px", before, after);
      open = "<div style='display:flex;flex-wrap:wrap;" + Spacing() + "'>" + before + "<div style='flex:1 1 " +
             (Pick(2) ? "0" : "30%") + "'>";
      close = "</div>" + after + "</div>";
      break;
    case 11:
      open = "<table style='" + Spacing() + "'><tr><td>a</td><td>b</td></tr><tr><td colspan=2>";
      close = Pick(2) ? "</td></tr></table>" : "</td></tr><tr><td colspan=2>c</td></tr></table>";
      break;
    case 12:
      open = std::string("<div style='overflow:") + (Pick(2) ? "auto" : "scroll") + ";max-height:" +
             (Pick(2) ? "200px" : "50%") + ";" + Spacing() + "'>";
      close = "</div>";
      break;
    case 15:
      // Absolute boxes of a percentage height beside a word in relative boxes of auto height:
      // each is laid out again at its height once the box around it has its own.
      for (int i = Pick(LongestRun); i >= 0; --i) {
        open += "<div style='position:relative'>s<div style='position:absolute;height:80%'>";
        close += "</div></div>";
      }
      break;
    case 13:
      open = Pick(2) ? "<span style='display:inline-flex;" + Spacing() + "'><span>s</span><span style='" + Flex() + "'>"
                     : "<span style='display:inline-grid;grid-template-columns:auto 1fr;" + Spacing() + "'><span>s</span><span>";
      close = "</span></span> w";
      break;
    default:
      open = "<div style='" + Spacing() + "'>";
      close = "</div>";
      break;
    }
  }

  // A word of 20 to 60 letters, which no line of the narrow boxes holds.
  std::string LongWord()
  {
    std::string w;
    for (int i = 20 + Pick(41); i > 0; --i)
      w += static_cast<char>('a' + Pick(26));
    return w;
  }

  std::string Keyword()
  {
    static const char* const keywords[] = {"min-content", "max-content", "fit-content"};
    return keywords[Pick(3)];
  }

  // A content keyword in one of the sizing properties, or none.
  std::string KeywordSizing()
  {
    switch (Pick(6)) {
    case 0: return "width:" + Keyword();
    case 1: return "min-width:" + Keyword();
    case 2: return "max-width:" + Keyword();
    case 3: return "width:" + Keyword() + ";max-width:100%";
    case 4: return "height:" + Keyword();
    default: return "";
    }
  }

  std::string Wrap() { return Pick(2) ? "overflow-wrap:anywhere" : "overflow-wrap:break-word"; }

  // An absolute, fixed or relative box beside the text of a level, or nothing.
  std::string Positioned()
  {
    switch (Pick(6)) {
    case 0: return "<div style='position:absolute;width:10%'><div style='position:relative'>" + LongWord() + "</div></div>";
    case 1: return "<div style='position:fixed;top:0;width:12%'>" + LongWord() + "</div>";
    case 2: return "<span style='position:relative;top:2px'>" + LongWord() + "</span>";
    case 3: return "<div style='position:absolute;left:0;right:0;max-width:max-content'>" + LongWord() + "</div>";
    default: return "";
    }
  }

  // A column flex item: percentage widths, paddings and margins, min and max limits, keywords.
  std::string ColumnItem()
  {
    static const char* const items[] = {"width:95%;padding:0 1%",
                                        "max-width:95%;margin:1% 0;padding:0 1%",
                                        "width:96%;padding:0 2%",
                                        "width:98%;margin-top:2%",
                                        "width:90%",
                                        "max-width:40%",
                                        "max-width:40%;width:fit-content",
                                        "min-width:30%;padding:2%",
                                        "max-width:30%;flex:1",
                                        "width:min-content",
                                        "flex-basis:max-content",
                                        ""};
    return items[Pick(12)];
  }

  // One or two properties that take percentages, or none.
  std::string Percent()
  {
    static const char* const percent[] = {"min-height:10%",
                                          "max-height:50%",
                                          "height:20%",
                                          "min-height:5%;height:30%",
                                          "min-height:10%;max-height:40%",
                                          "padding:3% 1%",
                                          "padding-top:4%;padding-bottom:2%",
                                          "margin:2% 1%",
                                          "margin-top:5%",
                                          "position:relative;top:5%;left:2%",
                                          "position:relative;bottom:10%;right:3%",
                                          "flex-basis:20%",
                                          "flex:1 1 30%",
                                          "min-width:10%;max-width:90%",
                                          "width:50%",
                                          "min-height:10%;padding:1%",
                                          ""};
    const std::string one = percent[Pick(17)];
    return Pick(3) ? one : one + ";" + percent[Pick(17)];
  }

  std::string Gap()
  {
    static const char* const gaps[] = {"gap:5%", "row-gap:10%", "column-gap:3%", "gap:2% 4%", ""};
    return gaps[Pick(5)];
  }

  void PercentLevel(std::string& open, std::string& close)
  {
    // A sibling of percentages before the box that holds the rest, in most kinds.
    const std::string sibling = Pick(2) ? "<div style='" + Percent() + "'>s</div>" : "";
    const std::string own = Percent();
    switch (Pick(12)) {
    case 0:
    case 1: {
      static const char* const dirs[] = {"", ";flex-direction:column", ";flex-wrap:wrap", ";flex-direction:column;flex-wrap:wrap",
                                         ";flex-direction:column;height:300px"};
      open = std::string("<div style='display:flex") + dirs[Pick(5)] + ";" + Gap() + ";" + Percent() + "'>" + sibling +
             "<div style='" + own + "'>";
      close = "</div><div style='" + Percent() + "'>t</div></div>";
      break;
    }
    case 2: {
      static const char* const tracks[] = {"1fr 20%", "auto 1fr", "30% auto", "minmax(10%,1fr)"};
      open = std::string("<div style='display:grid;grid-template-columns:") + tracks[Pick(4)] + ";" + Gap() + ";" +
             Percent() + "'>" + sibling + "<div style='" + own + "'>";
      close = "</div><div>b</div></div>";
      break;
    }
    case 3:
      open = "<div style='" + Percent() + "'>" + sibling + "<div style='" + own + "'>";
      close = "</div></div>";
      break;
    case 4:
      open = "a <div style='float:left;" + own + "'>" + sibling;
      close = "</div>z";
      break;
    case 5:
      open = "<span style='display:inline-block;" + own + "'>" + sibling;
      close = "</span> y";
      break;
    case 6:
      // Absolute boxes in relative boxes, or in absolute boxes sized by a content keyword.
      open = "<div style='" + (Pick(2) ? std::string("position:relative") : "position:absolute;width:" + Keyword()) + ";" +
             Percent() + "'>s<div style='position:absolute;" + own +
             (Pick(2) ? ";top:10%;left:5%" : ";bottom:5%;right:10%") + "'>" + sibling;
      close = "</div></div>";
      break;
    case 7:
      open = "<table style='" + Percent() + "'><tr><td style='" + own + "'>" + sibling;
      close = Pick(2) ? "</td><td>c</td></tr></table>" : "</td></tr></table>";
      break;
    case 8:
      // List items, in a list and as flex items.
      if (Pick(2)) {
        open = "<ul style='" + Percent() + "'>" + sibling + "<li style='" + own + "'>";
        close = "</li><li>i</li></ul>";
      } else {
        open = std::string("<div style='display:flex") + (Pick(3) ? ";flex-direction:column" : "") + ";" + Gap() + "'>" +
               sibling + "<div style='display:list-item;" + own + "'>";
        close = "</div><div style='display:list-item'>i</div></div>";
      }
      break;
    case 9:
    case 10: {
      // Tables as flex items, with captions or not.
      static const char* const containers[] = {"display:flex", "display:flex;flex-direction:column",
                                               "display:flex;flex-direction:column;height:200px",
                                               "display:flex;align-items:center", "display:flex;flex-direction:column;align-items:center"};
      static const char* const tables[] = {"", "flex:1", "width:max-content;margin:0 2%", "border-collapse:collapse",
                                           "table-layout:fixed;width:80%"};
      const std::string caption = Pick(2) ? "<caption style='" + Percent() + "'>cap</caption>" : "";
      open = std::string("<div style='") + containers[Pick(5)] + ";" + Gap() + "'>" + sibling + "<table style='" +
             tables[Pick(5)] + "'>" + caption + "<tr><td style='border:1px solid'>a</td><td colspan=" +
             (Pick(2) ? "1" : "2") + " style='" + own + "'>";
      close = "</td></tr></table><div>after</div></div>";
      break;
    }
    default:
      open = "<div style='display:inline-flex;" + Gap() + "'>" + sibling + "<div style='" + own + "'>";
      close = "</div></div> w";
      break;
    }
  }

  void WideLevel(std::string& open, std::string& close)
  {
    const std::string positioned = Positioned();
    switch (Pick(9)) {
    case 0:
    case 1: {
      static const char* const align[] = {"", ";align-items:flex-start", ";align-items:center", ";align-items:flex-end",
                                          ";align-items:stretch"};
      const bool wrap = Pick(3) == 0;
      const std::string container = std::string("display:flex;flex-direction:column") + (wrap ? ";flex-wrap:wrap;height:300px" : "") +
                                    align[Pick(5)] + (Pick(2) ? ";border:1px solid" : "") + (Pick(3) ? "" : ";width:600px");
      std::string before;
      if (Pick(2))
        before = "<div style='" + ColumnItem() + "'>s word " + LongWord() + "</div>";
      if (Pick(3) == 0)
        before += "<table style='border-collapse:collapse'><tr><td style='border:1px solid'>cell</td></tr></table>";
      open = "<div style='" + container + "'>" + before + "<div style='" + ColumnItem() + ";" + KeywordSizing() + "'>" +
             positioned;
      close = "</div><div>after</div></div>";
      break;
    }
    case 2: {
      // Text cut where it overflows, in a box that shrinks to its content.
      static const char* const shrinking[] = {"display:inline-block", "float:left", "width:fit-content",
                                              "width:min-content", "width:max-content;max-width:100%"};
      const bool inline_ = Pick(2) == 0;
      open = std::string(inline_ ? "a <span style='" : "a <div style='") + shrinking[Pick(5)] + ";" + Wrap() + "'>" +
             LongWord() + " " + positioned;
      close = inline_ ? "</span> z" : "</div>z";
      break;
    }
    case 3: {
      // A table whose cells cut text, of a set width or not, or of a keyword width.
      static const char* const cells[] = {"", "width:80px", "width:min-content", "width:40%", "max-width:max-content"};
      open = "<table style='" + std::string(Pick(2) ? Wrap() + ";" : "") + (Pick(2) ? "width:100%" : "") +
             "'><tr><td style='" + Wrap() + ";" + cells[Pick(5)] + "'>" + LongWord() + " " + positioned;
      close = "</td><td>c</td></tr></table>";
      break;
    }
    case 4: {
      // Grid tracks of content keywords around items that cut text.
      static const char* const tracks[] = {"min-content 1fr", "max-content", "fit-content(100px) 1fr", "1fr min-content",
                                           "minmax(min-content,1fr) auto", "1fr"};
      open = std::string("<div style='display:grid;grid-template-columns:") + tracks[Pick(6)] + ";" + Wrap() +
             "'><div style='" + KeywordSizing() + "'>" + (Pick(2) ? "<div style='float:left'>f</div>" : "") +
             LongWord() + positioned;
      close = "</div><div>b</div></div>";
      break;
    }
    case 5: {
      // Positioned boxes that cut text, holding the rest.
      static const char* const boxes[] = {"position:absolute;width:10%", "position:absolute;left:0;right:0;max-width:max-content",
                                          "position:fixed;width:20%", "position:relative;top:2px",
                                          "position:absolute;min-width:fit-content"};
      open = "<div style='" + Wrap() + ";width:150px;position:relative'><div style='" + boxes[Pick(5)] +
             "'><div style='position:relative'>" + LongWord() + "</div>";
      close = "</div>x</div>";
      break;
    }
    case 6: {
      // A wrapping row of items of keyword bases and limits.
      open = "<div style='display:flex;flex-wrap:wrap;" + Wrap() + "'><div style='flex:1 1 " + Keyword() + "'>" +
             LongWord() + "</div><div style='" + KeywordSizing() + "'>" + positioned;
      close = "</div></div>";
      break;
    }
    case 7: {
      // An inline-block of a keyword width with a float, in a table that cuts text.
      open = "<table style='" + Wrap() + "'><tr><td><span style='display:inline-block;width:" + Keyword() +
             "'><div style='float:left'>f</div>" + LongWord() + " ";
      close = "</span></td></tr></table>";
      break;
    }
    default: {
      // A keyword width around a span that cuts text.
      open = "<div style='" + KeywordSizing() + "'><span style='" + Wrap() + "'>" + LongWord() + "</span> " + positioned;
      close = "</div>";
      break;
    }
    }
  }
};

// The layouts a box may have in one pass (its two measures and a few final layouts), at any
// depth of nesting.
constexpr uint32_t LayoutsPerPassBound = 16;

// The most layouts any box of the tree had, and the box's path.
inline void MostLayouts(const TQuillonRenderBox* box, uint32_t& most, std::string& where, const std::string& path)
{
  for (const auto& child : box->Children) {
    const std::string p = path + "/" + BoxLetter(child.get());
    if (const auto* item = dynamic_cast<const TQuillonRenderItem*>(child.get()); item && item->Layouts > most) {
      most = item->Layouts;
      where = p;
    }
    MostLayouts(child.get(), most, where, p);
  }
}

// Every box's hit-test searches so far, in tree order.
inline void HitSearches(const TQuillonRenderBox* box, std::vector<uint32_t>& out)
{
  for (const auto& child : box->Children) {
    if (const auto* item = dynamic_cast<const TQuillonRenderItem*>(child.get()))
      out.push_back(item->HitSearches);
    HitSearches(child.get(), out);
  }
}

// Every box's geometry: its margin, border and padding widths, its content box and its pieces on
// the lines, one box a line; collapsed spaces take no place at all.
inline void Geometry(const TQuillonRenderBox* box, std::string& out, int level = 0)
{
  for (const auto& child : box->Children) {
    const auto* item = dynamic_cast<const TQuillonRenderItem*>(child.get());
    const TQuillonPosition& p = child->Pos;
    if (item && item->Skip) {
      out += std::string(static_cast<size_t>(level), ' ') + "skipped\n";  // collapsed space: nowhere
      continue;
    }
    out += std::string(static_cast<size_t>(level), ' ') + BoxLetter(child.get()) + " " + std::to_string(p.X) + "," +
           std::to_string(p.Y) + " " + std::to_string(p.Width) + "x" + std::to_string(p.Height);
    if (item)
      out += " m" + std::to_string(item->Margins.Left) + "," + std::to_string(item->Margins.Top) + "," +
             std::to_string(item->Margins.Right) + "," + std::to_string(item->Margins.Bottom) + " p" +
             std::to_string(item->Paddings.Left) + "," + std::to_string(item->Paddings.Top) + "," +
             std::to_string(item->Paddings.Right) + "," + std::to_string(item->Paddings.Bottom);
    std::vector<TQuillonPosition> fragments;
    child->GetBoxes(fragments);
    for (const auto& f : fragments)
      out += " [" + std::to_string(f.X) + "," + std::to_string(f.Y) + " " + std::to_string(f.Width) + "x" +
             std::to_string(f.Height) + "]";
    out += "\n";
    Geometry(child.get(), out, level + 1);
  }
}

}  // namespace layouttest
