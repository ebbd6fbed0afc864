#include "Quillon.Document.h"

#include <algorithm>
#include <unordered_set>

namespace {

bool EqualsAsciiNoCase(std::string_view a, std::string_view b)
{
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z')
      x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z')
      y = static_cast<char>(y + 32);
    if (x != y)
      return false;
  }
  return true;
}

}  // namespace

TQuillonDocument::~TQuillonDocument() = default;

TQuillonElement* TQuillonDocument::AddElement(std::unique_ptr<TQuillonElement> element)
{
  elements_.push_back(std::move(element));
  return elements_.back().get();
}

void TQuillonDocument::DeleteElementTree(TQuillonElement* element)
{
  if (!element)
    return;
  if (element->Parent)
    element->Parent->RemoveChild(element);
  std::unordered_set<const TQuillonElement*> doomed;
  std::vector<const TQuillonElement*> stack{element};
  while (!stack.empty()) {
    const TQuillonElement* e = stack.back();
    stack.pop_back();
    if (!doomed.insert(e).second)
      continue;
    for (const TQuillonElement* c : e->Children)
      stack.push_back(c);
  }
  if (RootElement && doomed.count(RootElement))
    RootElement = nullptr;
  elements_.erase(std::remove_if(elements_.begin(), elements_.end(),
                                 [&](const std::unique_ptr<TQuillonElement>& e) { return doomed.count(e.get()) != 0; }),
                  elements_.end());
}

bool TQuillonDocument::MatchesLang(std::string_view lang) const
{
  if (!RootElement)
    return false;
  const std::string root = RootElement->GetAttr("lang", "");
  if (root.empty())
    return false;
  if (EqualsAsciiNoCase(root, lang))
    return true;
  return root.size() > lang.size() && root[lang.size()] == '-' && EqualsAsciiNoCase(root.substr(0, lang.size()), lang);
}
