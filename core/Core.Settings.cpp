/*
 * Keeps the settings as a list of name and value texts, read from the SETTING table and written
 * back as a whole. Setters change only the list; Save or SaveValues carries it to the table.
 * GetBool goes through GetInt and GetInt through GetString, so the lock is taken once, in
 * GetString, as a std::mutex must not be locked twice by one thread.
 */
#include "Core.Settings.h"

#include <algorithm>
#include <memory>

#include "Base.SysUtils.h"
#include "Core.Storage.h"
#include "General.Lang.h"

namespace {

constexpr int32_t kMinCheckInterval = 60000;
constexpr int32_t kMinTimeout = 5000;
constexpr int32_t kMaxTimeout = 120000;

}  // namespace

// The reader is registered before Load runs, because Load reports its reading under that number.
TSettingsManager::TSettingsManager(TLightwardDB& db) : db_(db), reader_(db.AddReader()) { Load(); }

TSettingsManager::~TSettingsManager() { db_.RemoveReader(reader_); }

// Returns a pointer into the vector, or nullptr when the name is missing; adding an entry can make
// the pointer stale.
std::pair<std::string, std::string>* TSettingsManager::Find(TValues& values, const std::string& key)
{
  for (auto& entry : values)
    if (SameText(entry.first, key))
      return &entry;
  return nullptr;
}

void TSettingsManager::Load()
{
  {
    std::lock_guard<std::mutex> guard(lock_);
    values_.clear();
    TSQLiteLock dbLock(db_);
    // Bounded as every text the program did not write itself; no setting is near the bound.
    static const std::string select = "SELECT " + TSQLiteDB::BoundedColumn("NAME", MaxStoredTextChars) + ", " +
                                      TSQLiteDB::BoundedColumn("VALUE", MaxStoredTextChars) + " FROM SETTING";
    db_.Prepare(select);
    try {
      while (db_.Step()) {
        const std::string name = db_.ColumnText(0);
        const std::string value = db_.ColumnText(1);
        // Rows whose names differ only in case fall into one entry, and the row read last gives
        // its value.
        if (auto* entry = Find(name))
          entry->second = value;
        else
          values_.emplace_back(name, value);
      }
      db_.Finalize();
      // Reached only after the last row, so a reading that failed half-way is not reported as
      // done.
      db_.ReaderRead(reader_, db_.ContentGeneration());
    } catch (...) {
      if (db_.Statement) {
        try {
          db_.Finalize();
        } catch (...) {
        }
      }
      throw;
    }
  }
  // Outside the block above, since GetString takes lock_ itself.
  Language().SelectLanguage(GetString("LANGUAGE", TLanguage::GetSystemLanguage()));
}

void TSettingsManager::Save()
{
  std::lock_guard<std::mutex> guard(lock_);
  Write(values_);
}

void TSettingsManager::SaveValues(const TValues& changes)
{
  std::lock_guard<std::mutex> guard(lock_);
  TValues values = values_;
  for (const auto& [name, value] : changes) {
    if (auto* entry = Find(values, name))
      entry->second = value;
    else
      values.emplace_back(name, value);
  }
  Write(values);
  values_ = std::move(values);
}

void TSettingsManager::Write(const TValues& values)
{
  TSQLiteLock dbLock(db_);
  // Stands before the try: if no transaction begins, there is none to roll back.
  db_.BeginTransaction();
  try {
    db_.Prepare("INSERT OR REPLACE INTO SETTING (NAME, VALUE) VALUES (:NAME, :VALUE)");
    for (const auto& [name, value] : values) {
      db_.BindText("NAME", name);
      db_.BindText("VALUE", value);
      db_.ExecPrepared();
    }
    db_.Finalize();
    db_.Commit();
  } catch (...) {
    // Each clean-up step has its own try, so a failing Finalize does not skip the Rollback and the
    // first exception is the one rethrown.
    try {
      if (db_.Statement)
        db_.Finalize();
    } catch (...) {
    }
    try {
      db_.Rollback();
    } catch (...) {
    }
    throw;
  }
}

std::string TSettingsManager::GetString(const std::string& key, const std::string& defaultValue)
{
  std::lock_guard<std::mutex> guard(lock_);
  const auto* entry = Find(key);
  // The text is copied while the lock is held, as another thread may change the entry afterwards.
  return entry && !entry->second.empty() ? entry->second : defaultValue;
}

int32_t TSettingsManager::GetInt(const std::string& key, int32_t defaultValue)
{
  int32_t value;
  if (!TryStrToInt(GetString(key, ""), value))
    return defaultValue;
  // 59999 gives the default and 60000 stands; for TIMEOUT, 3000 becomes 5000. The default itself
  // is returned unchecked.
  if (SameText(key, "CHECK_INTERVAL") && value < kMinCheckInterval)
    return defaultValue;
  if (SameText(key, "TIMEOUT"))
    return std::clamp(value, kMinTimeout, kMaxTimeout);
  return value;
}

bool TSettingsManager::GetBool(const std::string& key, bool defaultValue)
{
  // Any number but 0 counts as true; a word such as "yes" does not convert and gives the default.
  return GetInt(key, defaultValue ? 1 : 0) != 0;
}

void TSettingsManager::SetString(const std::string& key, const std::string& value)
{
  std::lock_guard<std::mutex> guard(lock_);
  if (auto* entry = Find(key))
    entry->second = value;
  else
    values_.emplace_back(key, value);
}

void TSettingsManager::SetInt(const std::string& key, int32_t value) { SetString(key, IntToStr(value)); }

void TSettingsManager::SetBool(const std::string& key, bool value) { SetInt(key, value ? 1 : 0); }

TSettingsManager& Settings()
{
  // The database is made before the settings' own statics, so that it is destroyed after the
  // settings, which leave the database's readers as they go.
  TLightwardDB& db = DB();
  static std::mutex guard;
  static std::unique_ptr<TSettingsManager> settings;
  std::lock_guard<std::mutex> lock(guard);
  // If loading throws, the pointer stays empty and the next call tries again.
  if (!settings)
    settings = std::make_unique<TSettingsManager>(db);
  return *settings;
}
