// Rows appended to a long table in steps, each laid out and painted before the next, as a page
// that fills in while the window stays usable. A step works only on its own rows and the few
// boxes around the table, however many rows came before it; and the page it ends in, laid out
// and painted, is the page loaded whole.
#include <gtest/gtest.h>

#include <QImage>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "HtmlViewHarness.h"
#include "Quillon.Document.h"
#include "Quillon.Element.h"
#include "Quillon.RenderItem.h"

using namespace viewtest;

namespace {

constexpr int RowsPerStep = 100;

std::string Row(int n, const std::string& extra)
{
  char id[16];
  std::snprintf(id, sizeof id, "%06d", n);
  return std::string("<tr id=r") + id + "><td>" + id + "</td><td class=w>www.example.com</td><td>" +
         (n % 7 == 3 ? extra : std::string("A")) + "</td></tr>";
}

std::string Rows(int from, int to, const std::string& extra)
{
  std::string rows;
  for (int n = from; n < to; ++n)
    rows += Row(n, extra);
  return rows;
}

std::string Page(const std::string& style, const std::string& rows)
{
  return "<!DOCTYPE html><html><head><style>html,body{margin:0;font:12px sans-serif}"
         "table{border-collapse:collapse;width:100%}td{border-bottom:1px solid #ccc;padding:2px 4px}"
         "tr:nth-child(2n){background:#eef}" +
         style + "</style></head><body><div class=head>History</div><table><tbody id=b><tr><th>n</th><th>name</th>"
                 "<th>grade</th></tr>" +
         rows + "</tbody></table><p class=foot>end</p></body></html>";
}

// The page with `first` rows loaded, then the rest appended step by step, each step laid out and
// painted; `between` runs before every step.
void LoadInSteps(Harness& h, const std::string& style, const std::string& extra, int first, int total,
                 const std::function<void(Harness&, int)>& between = {})
{
  h.Load(Page(style, Rows(0, first, extra)));
  for (int next = first; next < total; next += RowsPerStep) {
    if (between)
      between(h, next);
    TQuillonElement* body = h.Core->Document->GetElementById("b");
    ASSERT_NE(body, nullptr);
    h.Core->Document->AppendHtml(body, Rows(next, std::min(total, next + RowsPerStep), extra));
    h.Core->LayoutIfNeeded();
    h.Paint();
  }
}

struct TStepWork {
  uint64_t AutoHeight = 0, Settled = 0, Bounded = 0;
  bool operator==(const TStepWork&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TStepWork& w)
{
  return out << "boxes asked for their heights " << w.AutoHeight << ", settled " << w.Settled << ", bounded "
             << w.Bounded;
}

}  // namespace

TEST(AppendedRows, APageLeftAndFreedInPartsMeanwhileLeavesEveryStepItsShortcut)
{
  // Another page, long, was shown before: the view frees it a part between the steps of this
  // one. The boxes freed were another tree's, so every step still lays out from what the layout
  // before it learnt of the tree, and does not walk the rows that came before it.
  Harness h(400, 300);
  h.Core->ScrollbarSettings.Mode = 0;
  h.Load(Page("", Rows(0, 2000, "A")));
  uint64_t stepsKept = 0, steps = 0;
  LoadInSteps(h, "", "A", 100, 1100, [&](Harness& harness, int) {
    stepsKept = harness.Core->Document->LayoutsFromKeptFacts;
    harness.ReleaseTimer().Tick();
    ++steps;
  });
  // The last step, once freed: the count before it and after.
  EXPECT_GT(steps, 3u);
  EXPECT_EQ(h.Core->Document->LayoutsFromKeptFacts, stepsKept + 1) << "the last step walked the whole tree";
  EXPECT_EQ(h.Core->Document->LayoutsFromKeptFacts, steps) << "a step beside the freeing walked the whole tree";
  EXPECT_EQ(h.Core->RetiringCount(), 0u) << "the page left was not freed by the steps' ticks";
}

TEST(AppendedRows, ALateStepWorksOnItsOwnRowsWhateverCameBefore)
{
  // The work of the last step of a table of 400 rows and of one of 1,600: the boxes whose
  // reading of the height around them was worked out, the boxes walked into to settle the
  // layouts' memos, and the boxes whose paint bounds were worked out for the paint after it.
  std::vector<TStepWork> work;
  for (const int total : {400, 1600}) {
    SCOPED_TRACE(total);
    Harness h(400, 300);
    h.Core->ScrollbarSettings.Mode = 0;
    LoadInSteps(h, "", "A", 100, total - RowsPerStep);
    TQuillonDocument& doc = *h.Core->Document;
    const uint64_t kept = doc.LayoutsFromKeptFacts;
    const TStepWork before{TQuillonRenderItem::AutoHeightWalks(), TQuillonRenderItem::SettleWalks(),
                           TQuillonRenderItem::PaintBoundsWalks()};
    doc.AppendHtml(doc.GetElementById("b"), Rows(total - RowsPerStep, total, "A"));
    h.Core->LayoutIfNeeded();
    h.Paint();
    const TStepWork after{TQuillonRenderItem::AutoHeightWalks(), TQuillonRenderItem::SettleWalks(),
                          TQuillonRenderItem::PaintBoundsWalks()};
    EXPECT_EQ(doc.LayoutsFromKeptFacts, kept + 1) << "the step walked the whole tree for what it kept";
    work.push_back({after.AutoHeight - before.AutoHeight, after.Settled - before.Settled,
                    after.Bounded - before.Bounded});
    // A row is a row box, three cells and their text: the step's own boxes, and a few around.
    EXPECT_LT(work.back().AutoHeight, 20u * RowsPerStep) << work.back();
    EXPECT_LT(work.back().Bounded, 20u * RowsPerStep) << work.back();
    EXPECT_LT(work.back().Settled, 20u * RowsPerStep) << work.back();
  }
  EXPECT_EQ(work[0], work[1]) << "the step's work grew with the rows before it";
}

TEST(AppendedRows, StepsEndInThePageLoadedWhole)
{
  struct TCase {
    const char* Name;
    std::string Style, Extra;
    std::function<void(Harness&, int)> Between;
  };
  const TCase cases[] = {
      {"plain rows", "", "A", {}},
      // Boxes placed after the flow's layout, in early rows and late ones.
      {"absolute boxes", ".p{position:relative}.p span{position:absolute;left:2px;top:-3px;outline:2px solid red}",
       "<span class=p>B<span>x</span></span>", {}},
      // Cells that scroll their content.
      {"scrolling cells", ".s{display:block;overflow:auto;height:12px;width:30px}",
       "<div class=s>C<br>D<br>E</div>", {}},
      // Heights of percentages, which read the height around them.
      {"percentage heights", ".q{display:inline-block;height:50%;min-height:10%}", "<span class=q>F</span>", {}},
      // The view narrowed between two steps, and a style changed: the next step lays out whole.
      {"changes between steps", "", "A",
       [](Harness& h, int next) {
         if (next == 300) {
           h.Width = 380;
           h.Core->Resize();
         }
         if (next == 500) {
           h.Core->Document->GetElementById("r000004")->SetAttr("style", "font-size:20px");
           h.Core->Document->RequestRestyle();
         }
       }},
  };
  constexpr int Total = 740;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Harness stepped(400, 300), whole(400, 300);
    stepped.Core->ScrollbarSettings.Mode = whole.Core->ScrollbarSettings.Mode = 0;
    LoadInSteps(stepped, c.Style, c.Extra, 100, Total, c.Between);
    whole.Width = stepped.Width;
    whole.Load(Page(c.Style, Rows(0, Total, c.Extra)));
    if (TQuillonElement* changed = stepped.Core->Document->GetElementById("r000004");
        changed != nullptr && !changed->GetAttr("style", "").empty()) {
      whole.Core->Document->GetElementById("r000004")->SetAttr("style", changed->GetAttr("style", ""));
      whole.Core->Document->RequestRestyle();
      whole.Core->LayoutIfNeeded();
    }
    ASSERT_EQ(stepped.Core->Document->GetContentHeight(), whole.Core->Document->GetContentHeight());
    for (int n = 0; n < Total; n += 37) {
      char id[16];
      std::snprintf(id, sizeof id, "r%06d", n);
      TQuillonPosition a, b;
      stepped.Core->Document->GetElementById(id)->GetFirstRenderItem()->GetAbsolutePosition(a);
      whole.Core->Document->GetElementById(id)->GetFirstRenderItem()->GetAbsolutePosition(b);
      EXPECT_EQ(a.X, b.X) << id;
      EXPECT_EQ(a.Y, b.Y) << id;
      EXPECT_EQ(a.Width, b.Width) << id;
      EXPECT_EQ(a.Height, b.Height) << id;
    }
    // Painted at the top, in the middle and at the end.
    const float bottom = stepped.Core->Document->GetContentHeight() - stepped.Height;
    for (const float y : {0.0f, bottom / 2, bottom}) {
      stepped.Core->SetScrollY(y);
      whole.Core->SetScrollY(y);
      EXPECT_TRUE(stepped.Paint() == whole.Paint()) << "scrolled to " << y;
    }
  }
}

TEST(AppendedRows, RowsOfAnEarlierGroupArePaintedWhereTheWholePagePaintsThem)
{
  // Rows appended to a body followed by a footer, and to a header followed by a body, in the
  // system's fonts: each step painted as the page loaded whole (the footer last, the header
  // first, each row's background under its own cells).
  const std::string style =
      "<!DOCTYPE html><html><head><style>html,body{margin:0;font:13px sans-serif}table{border-collapse:collapse;"
      "width:100%}td{border:1px solid #888;padding:2px 6px}thead td{background:#cde}tfoot td{background:#fd8}"
      "tbody tr:nth-child(odd) td{background:#efe}</style></head><body><table>";
  auto rows = [](const std::string& prefix, int from, int to) {
    std::string out;
    for (int n = from; n < to; ++n)
      out += "<tr><td>" + prefix + std::to_string(n) + "</td><td>" + std::string(static_cast<size_t>(1 + n % 5), 'w') +
             "</td></tr>";
    return out;
  };
  struct TCase {
    const char* Name;
    const char* Picture;
    std::function<std::string(const std::string&)> Page;  // the page with the growing group's rows
    const char* Group;
  };
  const TCase cases[] = {
      {"body before a footer", "appended-rows-before-footer.png",
       [&](const std::string& grown) {
         return style + "<tbody id=g>" + grown + "</tbody><tfoot><tr><td>footer</td><td>total</td></tr></tfoot></table>";
       },
       "g"},
      {"into the header", "appended-rows-into-header.png",
       [&](const std::string& grown) {
         return style + "<thead id=g>" + grown + "</thead><tbody>" + rows("body ", 0, 4) + "</tbody></table>";
       },
       "g"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Harness stepped(400, 300), whole(400, 300);
    stepped.Core->ScrollbarSettings.Mode = whole.Core->ScrollbarSettings.Mode = 0;
    std::string grown = rows("row ", 0, 2);
    stepped.Load(c.Page(grown));
    for (int step = 0; step < 3; ++step) {
      SCOPED_TRACE(step);
      const std::string more = rows("row ", 2 + step * 2, 4 + step * 2);
      stepped.Core->Document->AppendHtml(stepped.Core->Document->GetElementById(c.Group), more);
      stepped.Core->LayoutIfNeeded();
      grown += more;
      whole.Load(c.Page(grown));
      const QImage picture = stepped.Paint();
      EXPECT_TRUE(picture == whole.Paint());
      if (step == 2)
        picture.save(QString::fromStdString(wltest::PictureOut(c.Picture).string()));
    }
  }
}
