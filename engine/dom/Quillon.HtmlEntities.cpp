/*
 * Answers three questions about character references: which code points a name stands for, whether
 * a name also counts without its semicolon, and what a number really means. Both name questions go
 * to one shared index built from the included table, while numbers pass through the remap array
 * and range checks.
 */
#include "Quillon.HtmlEntities.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

namespace {

#include "Quillon.HtmlEntities.Table.inc"

// Numbers 128-159 as the windows-1252 code page reads them; the five bytes that code page
// leaves undefined (129, 141, 143, 144, 157) keep their value.
const int32_t NumericRemap[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

struct TEntityIndex {
  std::unordered_map<std::string_view, TQuillonEntityData> Names;
  std::unordered_set<std::string_view> Legacy;

  TEntityIndex()
  {
    Names.reserve(kEntityCount);
    // The keys are views into the table's own strings, so the index holds no copies of the names.
    for (const TEntityRow& row : kEntityRows)
      Names.emplace(row.Name, TQuillonEntityData{row.CodePoint1, row.CodePoint2});
    Legacy.reserve(kLegacyEntityCount);
    for (const char* name : kLegacyNames)
      Legacy.emplace(name);
  }
};

// Built before any parse can run and read-only afterwards, so parses on several threads share it.
const TEntityIndex& Index()
{
  static const TEntityIndex index;
  return index;
}

// Forces the index to be built during static initialisation rather than on the first lookup.
const TEntityIndex& kIndexAtStart = Index();

}  // namespace

const std::span<const TEntityRow> EntityTable(kEntityRows, kEntityCount);
const std::span<const char* const> LegacyEntityNames(kLegacyNames, kLegacyEntityCount);

bool LookupEntity(std::string_view name, TQuillonEntityData& data)
{
  const auto& names = Index().Names;
  auto it = names.find(name);
  if (it == names.end())
    return false;
  data = it->second;
  return true;
}

bool IsLegacyEntity(std::string_view name)
{
  return Index().Legacy.count(name) != 0;
}

int32_t RemapNumericReference(int64_t number)
{
  // For example 150 gives slot 22, 0x2013, the en dash.
  if (number >= 128 && number <= 159)
    return NumericRemap[number - 128];
  // The tests run on the 64-bit value, so the cast below cannot cut off digits.
  if (number == 0 || number > 0x10FFFF || number < 0 || (number >= 0xD800 && number <= 0xDFFF))
    return 0xFFFD;
  return static_cast<int32_t>(number);
}
