// Incremental search: typed characters collect into a search text that jumps the focus to the
// next matching node; the same letter again cycles, a backspace shortens the text and searches
// the other way, and a pause of IncrementalSearchTimeout ends the search.
#include "Branchwork.Core.h"
#include "Branchwork.Platform.h"

#include <QApplication>

using TS = TBrambleTreeState;
using NS = TBrambleNodeState;
using IS = TBrambleIncrementalSearch;

namespace {

// The text without its last UTF-8 code point.
std::string DropLastCodePoint(const std::string& s) {
  size_t n = s.size();
  if (n == 0) return s;
  // Steps back over continuation bytes (10xxxxxx) to the lead byte, so a two-byte character such
  // as C3 A9 is removed whole.
  --n;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

// Counts lead bytes only, so a single non-ASCII letter counts as 1 although it takes several
// bytes.
size_t CodePoints(const std::string& s) {
  size_t count = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++count;
  return count;
}

}  // namespace

// Returns 0 for a match, anything else for a mismatch. Without a handler the result stays 0, so
// every node matches.
int32_t TBaseBrambleTree::DoIncrementalSearch(PBrambleNode node, const std::string& text) {
  int32_t result = 0;
  if (OnIncrementalSearch) OnIncrementalSearch(this, node, text, result);
  return result;
}

void TBaseBrambleTree::EndIncrementalSearch() {
  DoStateChange(0, Bit(TS::tsIncrementalSearching));
  StopTimer(BrambleSearchTimer);
  FSearchBuffer.clear();
  FLastSearchNode = nullptr;
}

// Handles one typed character. The pause timer stops first and starts again at the end, even if
// nothing was found; an empty character only restarts it.
void TBaseBrambleTree::IncrementalSearchStep(const std::string& character) {
  StopTimer(BrambleSearchTimer);
  if (IncrementalSearch == IS::isNone) return;
  if (!character.empty()) {
    DoStateChange(Bit(TS::tsIncrementalSearching));
    bool backspace = character == "\b";
    if (!(backspace && FSearchBuffer.empty())) {
      PBrambleNode start = nullptr;
      switch (IncrementalSearchStart) {
        case TBrambleSearchStart::ssFocusedNode: start = FFocusedNode; break;
        case TBrambleSearchStart::ssLastHit: start = FLastSearchNode; break;
        default: break;
      }
      // A start node outside the set of nodes being searched is dropped, since stepping from it
      // makes no sense there.
      if (start && IncrementalSearch == IS::isInitializedOnly && !start->Has(NS::nsInitialized)) start = nullptr;
      if (start && IncrementalSearch == IS::isVisibleOnly && (!IsFullyVisible(start) || IsEffectivelyFiltered(start)))
        start = nullptr;
      bool backward = IncrementalSearchDirection == TBrambleSearchDirection::sdBackward;
      if (backspace) backward = !backward;
      // A second "a" after "a" cycles only if the start node does not match "aa"; otherwise the
      // text grows and the focus can stay.
      bool repeat = !backspace && CodePoints(FSearchBuffer) == 1 && character == FSearchBuffer &&
                    (!start || DoIncrementalSearch(start, FSearchBuffer + character) != 0);
      auto step = [&](PBrambleNode n) -> PBrambleNode {
        switch (IncrementalSearch) {
          case IS::isInitializedOnly: return backward ? GetPreviousNoInit(n) : GetNextNoInit(n);
          case IS::isVisibleOnly: return backward ? GetPreviousVisible(n, true) : GetNextVisible(n, true);
          default: return backward ? GetPrevious(n) : GetNext(n);
        }
      };
      auto restart = [&]() -> PBrambleNode {
        switch (IncrementalSearch) {
          case IS::isInitializedOnly: return backward ? GetLastNoInit() : GetFirstNoInit();
          case IS::isVisibleOnly: return backward ? GetLastVisible(nullptr, true) : GetFirstVisible(nullptr, true);
          default: return backward ? GetLast() : GetFirst();
        }
      };
      PBrambleNode run = start;
      // A longer text tests the start node first, as it may still match. A new search, a cycle or
      // a backspace must move on, and wraps round at the end.
      if (FSearchBuffer.empty() || !start || repeat || backspace) {
        run = start ? step(start) : nullptr;
        if (!run) run = restart();
      }
      std::string text;
      if (repeat) {
        text = FSearchBuffer;
      } else if (backspace) {
        FSearchBuffer = DropLastCodePoint(FSearchBuffer);
        text = FSearchBuffer;
      } else {
        text = FSearchBuffer + character;
      }
      PBrambleNode found = nullptr;
      // Bounds the loop in case stepping never comes back to the start node.
      uint64_t guard = uint64_t(FRoot->TotalCount) + 2;
      for (PBrambleNode n = run; n && guard-- > 0;) {
        if (DoIncrementalSearch(n, text) == 0) {
          found = n;
          break;
        }
        PBrambleNode next = step(n);
        if (!next) {
          // Without a start node the run began at the first end, so reaching the other end means
          // all candidates were tested.
          if (!start) break;
          next = restart();
        }
        if (next == start) break;
        n = next;
      }
      if (found) {
        ClearSelection();
        // The typed character is kept only on a hit; after a miss the next key extends the last
        // text that matched.
        FSearchBuffer = text;
        FLastSearchNode = found;
        SetFocusedNode(found);
        SetSelected(found, true);
      } else if (start && DoIncrementalSearch(start, text) != 0) {
        QApplication::beep();
      }
    }
  }
  TreeSetTimer(this, BrambleSearchTimer, IncrementalSearchTimeout);
}
