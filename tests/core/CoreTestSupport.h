// A data folder of its own for each test: XDG_DATA_HOME points into a fresh temporary folder
// while the test runs, so the program's database is created there.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "Core.Storage.h"
#include "TestSupport.h"

namespace wltest {

class DataFolderTest : public ::testing::Test {
protected:
  // Set in the constructor, so that members of a derived fixture already open their files in
  // the test's folder.
  DataFolderTest()
  {
    if (const char* old = std::getenv("XDG_DATA_HOME"))
      saved_ = old;
    setenv("XDG_DATA_HOME", data.Path().c_str(), 1);
  }
  ~DataFolderTest() override
  {
    if (saved_)
      setenv("XDG_DATA_HOME", saved_->c_str(), 1);
    else
      unsetenv("XDG_DATA_HOME");
  }
  std::string DbPath() const { return (data.Path() / "Brisvale" / "Wardlight" / "Wardlight.db").string(); }
  std::string Path(const std::string& name) const { return (data.Path() / name).string(); }

  TempDir data;

private:
  std::optional<std::string> saved_;
};

// The standard output of the sqlite3 program run on a database file with one command.
inline std::string Sqlite3Output(const std::string& file, const std::string& command)
{
  return RunCommand("sqlite3 -batch '" + file + "' '" + command + "' 2>&1");
}

// The rows of a query as text: columns joined by commas, rows by bars, NULL as <null>.
inline std::string QueryText(TLightwardDB& db, const std::string& sql)
{
  TSQLiteLock lock(db);
  db.Prepare(sql);
  std::string out;
  while (db.Step()) {
    if (!out.empty())
      out += "|";
    for (int i = 0; i < static_cast<int>(db.ColumnNames.size()); ++i)
      out += (i ? "," : "") + (db.ColumnIsNull(i) ? std::string("<null>") : db.ColumnText(i));
  }
  db.Finalize();
  return out;
}

}  // namespace wltest
