// Named and numeric character references of HTML text: the table of named references, the
// legacy names that also match without ";", and the replacement rules for numeric references.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

struct TQuillonEntityData {
  int32_t CodePoint1 = 0;
  int32_t CodePoint2 = 0;  // 0 when the name stands for one code point
};

// One row of the named-reference table: the name without "&" and ";", case as written.
struct TEntityRow {
  const char* Name;
  int32_t CodePoint1;
  int32_t CodePoint2;
};

// The rows in byte order of their names, and the legacy names in byte order.
extern const std::span<const TEntityRow> EntityTable;
extern const std::span<const char* const> LegacyEntityNames;

// True with the code points when the name (without ";") is a row of the table. Exact bytes.
bool LookupEntity(std::string_view name, TQuillonEntityData& data);

// True when the name is also recognised without a terminating ";".
bool IsLegacyEntity(std::string_view name);

// The code point a numeric reference stands for: the windows-1252 remap for 128-159, U+FFFD for
// 0, surrogates and anything beyond U+10FFFF, the number itself otherwise.
int32_t RemapNumericReference(int64_t number);
