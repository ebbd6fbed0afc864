// The positions of a parent's children in the counts of the nth pseudo-classes, kept for one
// style pass: nth-child with or without an "of" selector list, nth-last-child, and nth-of-type
// and nth-last-of-type per element type. A parent's children are numbered once per selector
// list and direction in a pass, however many children and nested "of" lists ask, so that
// matching stays linear in the number of siblings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class TQuillonElement;

class TQuillonChildNumbering {
public:
  struct TKey {
    const TQuillonElement* Parent = nullptr;
    const void* List = nullptr;  // the "of" selector list; null without one
    int32_t TagId = 0;           // the type counted by nth-of-type
    bool OfType = false;
    bool FromEnd = false;
    bool operator==(const TKey& other) const = default;
  };
  // The children as they stood when numbered, and each one's position (1 for the first that
  // takes part; 0 for a child that takes no part).
  struct TNumbers {
    std::vector<const TQuillonElement*> Children;
    std::vector<int32_t> Positions;
  };

  const TNumbers* Find(const TKey& key) const;
  const TNumbers& Store(const TKey& key, TNumbers numbers);

private:
  struct THash {
    size_t operator()(const TKey& k) const;
  };
  std::unordered_map<TKey, TNumbers, THash> Entries;
};

// Keeps a numbering for as long as it lives: the matching of one style pass, while the tree,
// the attributes and the states of the elements stay as they are. The outermost pass owns it.
class TQuillonStylePass {
public:
  explicit TQuillonStylePass(std::unique_ptr<TQuillonChildNumbering>& slot);
  ~TQuillonStylePass();
  TQuillonStylePass(const TQuillonStylePass&) = delete;
  TQuillonStylePass& operator=(const TQuillonStylePass&) = delete;

private:
  std::unique_ptr<TQuillonChildNumbering>& Slot;
  bool Owner;
};
