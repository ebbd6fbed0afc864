/*
 * Interns names as integers, handing out ids in order of first appearance. The registry seeds
 * itself from the fixed identifier list, so those ids equal their enum values, then adds the empty
 * name and "*", and from there grows by one id per new name. GetStringId lowers ordinary names
 * before the lookup, while IsPropertyName reads the index without adding to it. An id is a
 * position in Names, so entries must not be removed or reordered.
 */
#include "Quillon.StringId.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "Quillon.FontDescription.h"

namespace {

// The fixed identifiers as written in the source, in id order.
const char* const FixedIdentifiers[] = {
#define QUILLON_ID_TEXT(name) "qsid_" #name,
    QUILLON_STRING_IDS(QUILLON_ID_TEXT)
#undef QUILLON_ID_TEXT
};

// Drops the prefix and turns underscores into hyphens: qsid_font_size gives "font-size", and
// qsid__tag_before gives "-tag-before" because its second underscore survives the cut.
std::string NameFromIdentifier(std::string_view identifier)
{
  std::string name(identifier);
  if (name.size() > 5 && name.compare(0, 5, "qsid_") == 0)
    name.erase(0, 5);
  for (char& c : name)
    if (c == '_')
      c = '-';
  return name;
}

struct TRegistry {
  std::vector<std::string> Names;
  std::unordered_map<std::string, int> Index;
  int EmptyId = -1;
  int UniversalId = -1;

  TRegistry()
  {
    Names.reserve(512);
    for (const char* identifier : FixedIdentifiers) {
      std::string name = NameFromIdentifier(identifier);
      int id = static_cast<int>(Names.size());
      Names.push_back(name);
      Index.emplace(std::move(name), id);
    }
    // These two must directly follow the fixed names to get the ids 381 and 382.
    EmptyId = Add("");
    UniversalId = Add("*");
  }

  int Add(std::string_view name)
  {
    std::string key(name);
    auto it = Index.find(key);
    if (it != Index.end())
      return it->second;
    int id = static_cast<int>(Names.size());
    Names.push_back(key);
    Index.emplace(std::move(key), id);
    return id;
  }
};

// Built on first use, so callers in other units' static initialisers find it ready.
TRegistry& Registry()
{
  static TRegistry registry;
  return registry;
}

bool IsNamedCustomProperty(std::string_view name) { return name.size() >= 3 && name[0] == '-' && name[1] == '-'; }

}  // namespace

const int& EmptyNameId = Registry().EmptyId;
const int& UniversalNameId = Registry().UniversalId;

int GetOrAddStringId(std::string_view name) { return Registry().Add(name); }

int GetStringId(std::string_view name)
{
  if (IsNamedCustomProperty(name))
    return GetOrAddStringId(name);
  return GetOrAddStringId(AsciiLowerCase(std::string(name)));
}

std::string StringIdToName(int id)
{
  const auto& names = Registry().Names;
  if (id < 0 || id >= static_cast<int>(names.size()))
    return {};
  return names[static_cast<size_t>(id)];
}

bool IsPropertyName(std::string_view name)
{
  if (IsNamedCustomProperty(name))
    return true;
  const auto& index = Registry().Index;
  auto it = index.find(AsciiLowerCase(std::string(name)));
  return it != index.end() && it->second >= FirstPropertyId && it->second <= LastPropertyId;
}
