// The program's database: one SQLite file per user in the data folder, holding the settings,
// the monitored hosts and their check history. The same file is the configuration export.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "General.SQLiteDB.h"

class TLightwardDB : public TSQLiteDBEx {
public:
  // The file in the user's data folder, created with its folders when missing.
  TLightwardDB();
  // The file at the given path; its folder must exist.
  explicit TLightwardDB(const std::string& fileName);

  // $XDG_DATA_HOME/Brisvale/Wardlight/Wardlight.db
  static std::string DefaultFileName();

protected:
  // Connection settings and the schema. Every statement only creates what is missing, so files
  // of older and newer builds are taken as they are.
  void AfterOpen() override;
};

// Texts the program did not write itself (an imported configuration, rows another tool wrote)
// are bounded: each stored text is cut to MaxStoredTextChars characters at import, and read back
// cut to MaxStoredTextBytes, far more than any certificate field or message of a check holds.
constexpr size_t MaxStoredTextChars = 8192;
constexpr size_t MaxStoredTextBytes = 4 * MaxStoredTextChars;
// The text cut before maxBytes at a character boundary, with "…" in place of the rest; a text
// within the bound comes back unchanged.
std::string BoundedText(std::string_view text, size_t maxBytes);

// The one sentence, in the interface language, that tells the user why a write, a read or a
// refusal of a database file failed: a full disk, a folder or a file that cannot be written to,
// a file that is not a database of ours, the program's own file chosen where another is wanted,
// or else the failure's own detail after the file's name. The file is the exception's own
// (ESQLiteException::Path) when it names one, else the given one. Any other exception gives
// its message translated.
std::string StorageFailureText(const std::exception& e, const std::string& fileName);
// The same with the program's database file.
std::string StorageFailureText(const std::exception& e);
// What the user is told, once, when SQLite finds the database file damaged while the hosts are
// read (%s: the file), and after the refusal of a file another copy put in its place.
constexpr const char* DamagedFileText =
    "The file %s is damaged: nothing in it was removed or renumbered, and the list shows the hosts that could "
    "be read.";
// Told once when a rollback journal of another database was found beside the file and set aside
// (%s: the file, then the name the journal was given).
constexpr const char* JournalSetAsideText =
    "An unfinished change of another database lay beside the file %s and would have damaged it: it was set aside "
    "as %s, and the file is used as it is.";
// Told once when a change of the program was refused as it wrote, because another program had
// put a file in place of the database, or written over it, since the change began (%s: the
// file); followed, when the change's journal was set aside, by ChangeSetAsideText (%s: the name
// the journal was given).
constexpr const char* ChangeRefusedText =
    "Another program put a file in place of the database %s, or wrote over it, while a change was being saved: "
    "the change was not saved, nothing of it was written into the file put there, and that file is read as it is.";
constexpr const char* ChangeSetAsideText = "The unfinished change was set aside as %s.";
constexpr const char* ReplacementRefusedText =
    "The program goes on with the hosts it had, but saves no results while that file is in place.";

// The process-wide database, opened on the first call. A failure to open it is raised and the
// next call tries again.
TLightwardDB& DB();
