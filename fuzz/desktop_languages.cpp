// Translation text of any shape: loading either succeeds or stops with the duplicate error,
// and every lookup afterwards answers.
#include <cstddef>
#include <cstdint>
#include <string>

#include "General.Lang.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string text(reinterpret_cast<const char*>(data), size);
  static TLanguage* lang = new TLanguage;
  try {
    lang->LoadFromStrings(SplitResourceLines(text));
  } catch (const EListError&) {
  }
  std::vector<std::string> names;
  lang->GetLanguageNames(names);
  for (const auto& name : names) {
    lang->SelectLanguage(name);
    lang->Translate("Checking...");
    lang->Translate(text.substr(0, 64));
    for (int64_t count : {-1, 0, 1, 2, 5, 21, 102})
      lang->GetPluralText("%d day", "%d days", count);
  }
  return 0;
}
