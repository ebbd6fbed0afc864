/*
 * Checks how settings are read, defaulted and saved, using a real SQLite table. Some tests put
 * rows in with plain SQL, build a settings manager on the database and compare its answers; others
 * let the manager save and read the rows back with plain SQL or through a new manager. Building a
 * manager also selects the interface language, which is shared by the whole process, so the
 * fixture sets it back after each test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Core.Settings.h"
#include "Core.Storage.h"
#include "CoreTestSupport.h"
#include "General.Lang.h"

namespace {

class SettingsTest : public wltest::DataFolderTest {
protected:
  // The selected language outlives the fixture, and building a settings manager may change it, so
  // each test hands English on to the next.
  void TearDown() override { Language().SelectLanguage("English"); }

  // Rows as another program or an imported file may hold them.
  void Store(const std::vector<std::pair<std::string, const char*>>& rows)
  {
    TSQLiteLock lock(db);
    db.Prepare("INSERT OR REPLACE INTO SETTING (NAME, VALUE) VALUES (:NAME, :VALUE)");
    for (const auto& [name, value] : rows) {
      db.BindText("NAME", name);
      // VALUE is bound in both branches because one prepared statement serves all rows: no row can
      // be written with the value of the row before it.
      if (value)
        db.BindText("VALUE", value);
      else
        db.BindNull("VALUE");
      db.ExecPrepared();
    }
    db.Finalize();
  }

  std::string StoredRows()
  {
    TSQLiteLock lock(db);
    // NULL is spelled out so that it differs from an empty text, and the fixed order lets a test
    // compare the whole table as one string.
    db.Prepare("SELECT NAME, coalesce(VALUE, '<null>') FROM SETTING ORDER BY NAME");
    std::string out;
    while (db.Step())
      out += db.ColumnText(0) + "=" + db.ColumnText(1) + ";";
    db.Finalize();
    return out;
  }

  TLightwardDB db;  // in the test's own data folder
};

TEST_F(SettingsTest, StoredValuesReadWithTheCallersDefault)
{
  Store({{"dark_mode", "0"},
         {"START_MINIMISED", "2"},
         {"MINIMISE_TO_TRAY", "0"},
         {"AUTO_UPDATE", "yes"},
         {"COLOR_SCHEME", "a=b;c"},
         {"TILE_SIZE", nullptr},
         {"UPDATE_CHECKED", ""},
         {"DATA_RETENTION_DAYS", "-1"},
         {"ALERT_ON_ERROR", "$10"}});
  TSettingsManager settings(db);
  struct IntCase {
    const char* key;
    int32_t def;
    int32_t expected;
  } ints[] = {
      {"DARK_MODE", 2, 0},               // names match without case
      {"TILE_SIZE", 1, 1},               // NULL is not set
      {"UPDATE_CHECKED", 7, 7},          // neither is the empty text
      {"AUTO_UPDATE", 1, 1},             // a word does not convert
      {"DATA_RETENTION_DAYS", 90, -1},   // keeping everything stays possible
      {"NEVER_STORED", 42, 42},
  };
  for (const auto& c : ints)
    EXPECT_EQ(settings.GetInt(c.key, c.def), c.expected) << c.key;
  // The stored 2 reads as true: a number need not be 1.
  EXPECT_TRUE(settings.GetBool("START_MINIMISED", false));
  EXPECT_FALSE(settings.GetBool("MINIMISE_TO_TRAY", true));
  // The word is asked for with both defaults, since one call alone could not tell a fallback from
  // a conversion.
  EXPECT_TRUE(settings.GetBool("AUTO_UPDATE", true));
  EXPECT_FALSE(settings.GetBool("AUTO_UPDATE", false));
  // Unlike "yes", this text converts to a number other than 0, or the default false would come
  // back.
  EXPECT_TRUE(settings.GetBool("ALERT_ON_ERROR", false));
  EXPECT_EQ(settings.GetString("COLOR_SCHEME", ""), "a=b;c");
  EXPECT_EQ(settings.GetString("color_scheme", ""), "a=b;c");
  EXPECT_EQ(settings.GetString("TILE_SIZE", "dflt"), "dflt");
}

TEST_F(SettingsTest, IntervalAndTimeOutFromAFileStayUsable)
{
  // The two keys treat small numbers differently. A CHECK_INTERVAL below 60000 gives way to the
  // default, so 59999 reads as 86400000, while a TIMEOUT is moved to the nearer end of 5000 to
  // 120000, so 1 reads as 5000. Text that is no number, or is too large for 32 bits, gives the
  // default.
  struct Case {
    const char* key;
    const char* stored;
    int32_t def;
    int32_t expected;
  } cases[] = {
      {"CHECK_INTERVAL", "0", 86400000, 86400000},
      {"CHECK_INTERVAL", "-5", 86400000, 86400000},
      {"CHECK_INTERVAL", "59999", 86400000, 86400000},
      {"CHECK_INTERVAL", "60000", 86400000, 60000},
      {"CHECK_INTERVAL", "21600000", 86400000, 21600000},
      {"CHECK_INTERVAL", "often", 86400000, 86400000},
      {"CHECK_INTERVAL", "99999999999", 86400000, 86400000},
      {"TIMEOUT", "1", 30000, 5000},
      {"TIMEOUT", "-30000", 30000, 5000},
      {"TIMEOUT", "5000", 30000, 5000},
      {"TIMEOUT", "120000", 30000, 120000},
      {"TIMEOUT", "2000000000", 30000, 120000},
      {"TIMEOUT", "letters", 30000, 30000},
      {"timeout", "45000", 30000, 45000},
  };
  for (const auto& c : cases) {
    Store({{c.key, c.stored}});
    TSettingsManager settings(db);
    EXPECT_EQ(settings.GetInt(c.key, c.def), c.expected) << c.key << "=" << c.stored;
    TSQLiteLock lock(db);
    // SQLite compares these names with case, so without this the row "timeout" would stand beside
    // "TIMEOUT" from the case before it.
    db.Exec("DELETE FROM SETTING");
  }
}

TEST_F(SettingsTest, SaveWritesEveryEntryAndEmptyAsNull)
{
  {
    TSettingsManager settings(db);
    EXPECT_EQ(settings.GetInt("DARK_MODE", 2), 2);
    settings.SetInt("DARK_MODE", 1);
    settings.SetBool("AUTO_UPDATE", false);
    settings.SetString("COLOR_SCHEME", "Ocean");
    settings.SetString("color_scheme", "");  // the same entry, left empty
    settings.Save();
  }
  EXPECT_EQ(StoredRows(), "AUTO_UPDATE=0;COLOR_SCHEME=<null>;DARK_MODE=1;");
  {
    TSettingsManager settings(db);
    // Pasted into a statement unescaped, this text would end at its first quote; it also holds a
    // parameter's name.
    settings.SetString("LAST_FILTER", "it's; DROP TABLE SETTING; -- \"x\" :VALUE");
    settings.Save();
  }
  TSettingsManager reloaded(db);
  EXPECT_EQ(reloaded.GetString("LAST_FILTER", ""), "it's; DROP TABLE SETTING; -- \"x\" :VALUE");
  EXPECT_EQ(reloaded.GetString("COLOR_SCHEME", "Default"), "Default");
  // The second manager set only LAST_FILTER, so its save must keep what the first one stored.
  EXPECT_EQ(reloaded.GetInt("DARK_MODE", 2), 1);
  EXPECT_FALSE(reloaded.GetBool("AUTO_UPDATE", true));
}

TEST_F(SettingsTest, FailedSaveLeavesTheTableAsItWas)
{
  Store({{"DARK_MODE", "0"}});
  {
    TSQLiteLock lock(db);
    // Only TILE_SIZE is refused, so the save fails at one entry while the others could be written.
    db.Exec("CREATE TRIGGER REFUSE BEFORE INSERT ON SETTING WHEN NEW.NAME = 'TILE_SIZE' "
            "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  }
  const std::string before = StoredRows();
  TSettingsManager settings(db);
  // Both in the order set here and by name, one entry comes before the refused one and one after
  // it, so a save that kept its first part would show as DARK_MODE=1.
  settings.SetInt("DARK_MODE", 1);
  settings.SetInt("TILE_SIZE", 2);
  settings.SetInt("TIMEOUT", 10000);
  try {
    settings.Save();
    ADD_FAILURE() << "Save succeeded";
  } catch (const ESQLiteException& e) {
    EXPECT_EQ(e.Message(), "Abort due to constraint violation: refused");
  }
  EXPECT_EQ(StoredRows(), before);
  // The exception must also leave no lock, open transaction or prepared statement behind on the
  // shared connection.
  EXPECT_EQ(db.GetLockCount(), 0);
  EXPECT_FALSE(db.InTransaction);
  EXPECT_EQ(db.Statement, nullptr);
}

TEST_F(SettingsTest, LoadSelectsTheStoredOrTheSystemLanguage)
{
  const char* old = std::getenv("LANGUAGE");
  // A copy, because setenv may invalidate the text getenv points to.
  std::string saved = old ? old : "";
  setenv("LANGUAGE", "fr", 1);
  // A language other than the expected one, so that French can only come from building the
  // manager.
  Language().SelectLanguage("Russian");
  {
    TSettingsManager settings(db);
    EXPECT_EQ(Language().CurrentLanguage(), "French");
  }
  Store({{"LANGUAGE", "Russian"}});
  Language().SelectLanguage("English");
  TSettingsManager settings(db);
  EXPECT_EQ(Language().CurrentLanguage(), "Russian");
  if (old)
    setenv("LANGUAGE", saved.c_str(), 1);
  else
    unsetenv("LANGUAGE");
}

// The worker reads while the GUI writes and saves: every read sees a whole value.
TEST_F(SettingsTest, ReadsWhileAnotherThreadWritesAndSaves)
{
  TSettingsManager settings(db);
  // Set before the reader starts; otherwise it could read the default, which counts as bad.
  settings.SetInt("CHECK_INTERVAL", 21600000);
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!stop) {
      const int32_t v = settings.GetInt("CHECK_INTERVAL", 86400000);
      if (v != 21600000 && v != 43200000)
        ++bad;
    }
  });
  for (int i = 0; i < 50; ++i) {
    settings.SetInt("CHECK_INTERVAL", i % 2 ? 21600000 : 43200000);
    // A second entry of growing length changes the stored settings while the reader looks up its
    // own.
    settings.SetString("COLOR_SCHEME", std::string(static_cast<size_t>(i), 'x'));
    settings.Save();
  }
  // The reader loops until this is set, so it must come before the join.
  stop = true;
  reader.join();
  EXPECT_EQ(bad, 0);
}

}  // namespace
