/*
 * Keeps sibling numberings for one style pass. The TQuillonStylePass that finds the slot empty
 * fills it and empties it at its end; passes nested inside share the table and leave it alone.
 */
#include "Quillon.ChildNumbering.h"

#include <functional>

size_t TQuillonChildNumbering::THash::operator()(const TKey& k) const
{
  size_t h = std::hash<const void*>()(k.Parent);
  h = h * 31 + std::hash<const void*>()(k.List);
  h = h * 31 + std::hash<int32_t>()(k.TagId);
  return h * 4 + (k.OfType ? 2 : 0) + (k.FromEnd ? 1 : 0);
}

const TQuillonChildNumbering::TNumbers* TQuillonChildNumbering::Find(const TKey& key) const
{
  auto it = Entries.find(key);
  return it == Entries.end() ? nullptr : &it->second;
}

const TQuillonChildNumbering::TNumbers& TQuillonChildNumbering::Store(const TKey& key, TNumbers numbers)
{
  // Storing under a known key replaces its numbers. References to other entries stay valid, as the
  // map does not move them.
  return Entries.insert_or_assign(key, std::move(numbers)).first->second;
}

TQuillonStylePass::TQuillonStylePass(std::unique_ptr<TQuillonChildNumbering>& slot) : Slot(slot), Owner(!slot)
{
  if (Owner)
    Slot = std::make_unique<TQuillonChildNumbering>();
}

TQuillonStylePass::~TQuillonStylePass()
{
  if (Owner)
    Slot.reset();
}
