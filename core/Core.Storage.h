// The program's database: one SQLite file per user in the data folder, holding the settings,
// the monitored hosts and their check history. The same file is the configuration export.
#pragma once

#include <string>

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

// The process-wide database, opened on the first call. A failure to open it is raised and the
// next call tries again.
TLightwardDB& DB();
