/*
 * Keeps a list of text lines and tells a listener about changes. Edits check their index, change
 * the list and then call Changed, so OnChange sees the finished state. Replacing the whole
 * content, from text or from another list, ends in the moving Assign and so causes a single
 * notification.
 */
#include "Base.Strings.h"

const std::string& TStrings::operator[](int index) const
{
  CheckIndex(index, Count() - 1);
  return lines_[static_cast<size_t>(index)];
}

void TStrings::CheckIndex(int index, int limit) const
{
  // The limit is inclusive: for an empty list callers pass -1, which refuses every index, while
  // Insert passes Count() so that a line can go at the end.
  if (index < 0 || index > limit)
    throw EListError(Format("List index out of bounds (%d)", {index}));
}

void TStrings::Changed()
{
  if (OnChange)
    OnChange();
}

void TStrings::Add(std::string line)
{
  lines_.push_back(std::move(line));
  Changed();
}

void TStrings::Insert(int index, std::string line)
{
  CheckIndex(index, Count());
  lines_.insert(lines_.begin() + index, std::move(line));
  Changed();
}

void TStrings::Put(int index, std::string line)
{
  CheckIndex(index, Count() - 1);
  lines_[static_cast<size_t>(index)] = std::move(line);
  Changed();
}

void TStrings::Delete(int index)
{
  CheckIndex(index, Count() - 1);
  lines_.erase(lines_.begin() + index);
  Changed();
}

void TStrings::Clear()
{
  if (lines_.empty())
    return;
  lines_.clear();
  Changed();
}

void TStrings::Assign(const TStrings& other)
{
  if (&other != this)
    Assign(other.lines_);
}

void TStrings::Assign(std::vector<std::string> lines)
{
  lines_ = std::move(lines);
  Changed();
}

std::string TStrings::Text() const
{
  size_t size = 0;
  for (const std::string& line : lines_)
    size += line.size() + 1;
  std::string text;
  text.reserve(size);
  for (const std::string& line : lines_) {
    text += line;
    text += '\n';
  }
  return text;
}

void TStrings::SetText(std::string_view text)
{
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n')
      continue;
    lines.emplace_back(text.substr(start, i - start));
    // CR, LF and CR LF each end one line: "a\r\n\nb" gives "a", "" and "b".
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
      ++i;
    start = i + 1;
  }
  // A final line break opens no further empty line, so lines without breaks inside them come back
  // unchanged from what Text wrote.
  if (start < text.size())
    lines.emplace_back(text.substr(start));
  Assign(std::move(lines));
}
