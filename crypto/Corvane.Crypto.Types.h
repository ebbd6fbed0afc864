// Container types of the cryptography library.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Base.SysUtils.h"

using TIntArr = std::vector<int32_t>;
using TLongWordArr = std::vector<uint32_t>;

// A list that owns its items: deleting an item (Delete, Clear, destroying the list) destroys
// it; extracting one hands it back alive.
template <typename T>
class TCorvaneCryptoObjectList {
public:
  TCorvaneCryptoObjectList() = default;
  TCorvaneCryptoObjectList(const TCorvaneCryptoObjectList&) = delete;
  TCorvaneCryptoObjectList& operator=(const TCorvaneCryptoObjectList&) = delete;
  TCorvaneCryptoObjectList(TCorvaneCryptoObjectList&&) noexcept = default;
  TCorvaneCryptoObjectList& operator=(TCorvaneCryptoObjectList&&) noexcept = default;

  int Count() const { return static_cast<int>(items_.size()); }

  // Takes ownership; answers the new item's index.
  int Add(std::unique_ptr<T> item)
  {
    items_.push_back(std::move(item));
    return Count() - 1;
  }
  T* Add(T* item)
  {
    items_.emplace_back(item);
    return item;
  }

  T* Get(int index) const
  {
    CheckIndex(index);
    return items_[static_cast<size_t>(index)].get();
  }
  T* operator[](int index) const { return Get(index); }

  int IndexOf(const T* item) const
  {
    for (size_t i = 0; i < items_.size(); ++i)
      if (items_[i].get() == item)
        return static_cast<int>(i);
    return -1;
  }

  void Delete(int index)
  {
    CheckIndex(index);
    items_.erase(items_.begin() + index);
  }

  // Removes the item without destroying it; null when it is not in the list.
  std::unique_ptr<T> Extract(T* item)
  {
    int i = IndexOf(item);
    if (i < 0)
      return nullptr;
    std::unique_ptr<T> out = std::move(items_[static_cast<size_t>(i)]);
    items_.erase(items_.begin() + i);
    return out;
  }

  void Clear() { items_.clear(); }

  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

private:
  void CheckIndex(int index) const
  {
    if (index < 0 || index >= Count())
      throw EListError(Format("List index out of bounds (%d)", {index}));
  }

  std::vector<std::unique_ptr<T>> items_;
};
