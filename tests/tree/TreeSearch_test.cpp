// Incremental search: none without the option, the same letter cycling, a second letter
// staying, a backspace searching back, and the timeout ending the search.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimerEvent>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Branchwork.Core.h"
#include "Branchwork.Platform.h"

namespace {

struct Search : ::testing::Test {
  TBaseBrambleTree t;
  std::vector<std::string> texts = {"alpha", "apple", "beta", "avocado"};
  std::vector<PBrambleNode> n;
  void SetUp() override {
    t.resize(300, 200);
    t.show();
    QApplication::processEvents();
    t.SetRootNodeCount(uint32_t(texts.size()));
    for (PBrambleNode p = t.GetFirst(); p; p = p->NextSibling) n.push_back(p);
    t.OnIncrementalSearch = [this](TBaseBrambleTree*, PBrambleNode node, const std::string& text, int32_t& result) {
      const std::string& s = texts[node->Index];
      result = s.compare(0, text.size(), text) == 0 ? 0 : 1;
    };
    t.IncrementalSearch = TBrambleIncrementalSearch::isAll;
  }
  void TearDown() override { t.OnIncrementalSearch = nullptr; }
  void Timeout() {
    TreeTimerProc(&t, BrambleSearchTimer);
  }
};

TEST_F(Search, NothingWithoutTheOption) {
  t.IncrementalSearch = TBrambleIncrementalSearch::isNone;
  t.IncrementalSearchStep("a");
  EXPECT_FALSE(t.InState(TBrambleTreeState::tsIncrementalSearching));
  EXPECT_EQ(t.FocusedNode(), nullptr);
  EXPECT_TRUE(t.SearchBuffer().empty());
}

TEST_F(Search, RepeatSecondLetterBackspaceAndTimeout) {
  struct Step { const char* key; int focused; const char* buffer; };
  const Step steps[] = {
      {"a", 0, "a"}, {"a", 1, "a"}, {"a", 3, "a"}, {"a", 0, "a"},  // the same letter cycles
      {"l", 0, "al"},                                              // a second letter that matches stays
      {"\b", 3, "a"},                                              // back one letter, searching backwards
  };
  for (const Step& s : steps) {
    t.IncrementalSearchStep(s.key);
    EXPECT_EQ(t.FocusedNode(), n[size_t(s.focused)]) << s.key;
    EXPECT_EQ(t.SearchBuffer(), s.buffer) << s.key;
    EXPECT_EQ(t.GetSortedSelection(false), std::vector<PBrambleNode>{n[size_t(s.focused)]});
  }
  EXPECT_TRUE(t.InState(TBrambleTreeState::tsIncrementalSearching));
  // Nothing found: the focus stays.
  t.IncrementalSearchStep("z");
  EXPECT_EQ(t.FocusedNode(), n[3]);
  // The timeout ends the search; the next letter starts after the focused node.
  Timeout();
  EXPECT_FALSE(t.InState(TBrambleTreeState::tsIncrementalSearching));
  EXPECT_TRUE(t.SearchBuffer().empty());
  t.IncrementalSearchStep("a");
  EXPECT_EQ(t.FocusedNode(), n[0]);  // after avocado, wrapping to alpha
  t.IncrementalSearchStep("b");
  EXPECT_EQ(t.FocusedNode(), n[0]);  // "ab" matches nothing
  // A real timer ends it after IncrementalSearchTimeout.
  t.IncrementalSearchTimeout = 30;
  t.IncrementalSearchStep("b");
  QElapsedTimer wait;
  wait.start();
  while (t.InState(TBrambleTreeState::tsIncrementalSearching) && wait.elapsed() < 30000)
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_FALSE(t.InState(TBrambleTreeState::tsIncrementalSearching));
}

TEST_F(Search, MultiByteBackspaceRemovesOneCodePoint) {
  texts = {"äb", "äc", "x", "y"};
  t.IncrementalSearchStep("ä");
  EXPECT_EQ(t.FocusedNode(), n[0]);
  t.IncrementalSearchStep("c");
  EXPECT_EQ(t.FocusedNode(), n[1]);
  EXPECT_EQ(t.SearchBuffer(), "äc");
  t.IncrementalSearchStep("\b");
  EXPECT_EQ(t.SearchBuffer(), "ä");
  EXPECT_EQ(t.FocusedNode(), n[0]);
}

}  // namespace
