// Qt's own windows (the file dialogs, the standard buttons of its boxes) carry Qt's texts, not the
// program's, so the interface language also brings in Qt's own catalogue of that language.
#pragma once

#include <string>

// Replaces the Qt catalogue in use by the one of the language (a section name of the program's
// table). True when one was loaded; English, a language Qt has no catalogue for, or no
// application leave Qt's own English texts, without a word.
bool LoadQtTranslation(const std::string& languageName);
// As above, from another folder of catalogues (the system's Qt translations by default).
bool LoadQtTranslation(const std::string& languageName, const std::string& folder);
