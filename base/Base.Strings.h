// A list of text lines that tells its owner about every change: the line lists of the views,
// whose owners reload when the text changes.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Base.SysUtils.h"

class TStrings {
public:
  // Called once after every change of the lines (Clear of an empty list changes nothing).
  std::function<void()> OnChange;

  int Count() const { return static_cast<int>(lines_.size()); }
  // Raises EListError for an index outside the list.
  const std::string& operator[](int index) const;
  const std::vector<std::string>& Lines() const { return lines_; }

  void Add(std::string line);
  void Insert(int index, std::string line);  // 0 ≤ index ≤ Count
  void Put(int index, std::string line);
  void Delete(int index);
  void Clear();
  void Assign(const TStrings& other);
  void Assign(std::vector<std::string> lines);

  // The lines, each followed by a line feed.
  std::string Text() const;
  // Splits the text at CR LF, LF or CR; a break at the very end opens no empty last line.
  void SetText(std::string_view text);

private:
  void CheckIndex(int index, int limit) const;
  void Changed();

  std::vector<std::string> lines_;
};
