// The program's configuration: text values under upper-case keys, kept in memory and stored in
// the SETTING table. Readers pass their own default; a value that is absent, empty or does not
// convert yields it.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class TLightwardDB;

class TSettingsManager {
public:
  // Loads every stored setting from the database and selects the interface language.
  explicit TSettingsManager(TLightwardDB& db);
  ~TSettingsManager();
  TSettingsManager(const TSettingsManager&) = delete;
  TSettingsManager& operator=(const TSettingsManager&) = delete;

  void Load();
  // Writes every entry in one transaction; on failure the table stays as it was.
  void Save();
  // Writes every entry with the given values set in one transaction, and only once they are
  // stored takes the values in memory: on failure both the table and the values in use stay
  // as they were.
  void SaveValues(const std::vector<std::pair<std::string, std::string>>& changes);

  std::string GetString(const std::string& key, const std::string& defaultValue);
  // CHECK_INTERVAL and TIMEOUT come from a file the user may have imported: an interval below
  // a minute reads as the default, and a time-out is brought into 5..120 seconds, so a stored
  // value can neither make the worker probe without pause nor hold a stop for days.
  int32_t GetInt(const std::string& key, int32_t defaultValue);
  bool GetBool(const std::string& key, bool defaultValue);
  void SetString(const std::string& key, const std::string& value);
  void SetInt(const std::string& key, int32_t value);
  void SetBool(const std::string& key, bool value);

private:
  using TValues = std::vector<std::pair<std::string, std::string>>;
  static std::pair<std::string, std::string>* Find(TValues& values, const std::string& key);
  std::pair<std::string, std::string>* Find(const std::string& key) { return Find(values_, key); }
  // Writes the values to the table in one transaction; the caller holds lock_.
  void Write(const TValues& values);

  TLightwardDB& db_;
  // The settings are one of the database's readers: nothing is written into a file put in its
  // place until they have been read from it.
  int reader_ = 0;
  // Guards values_. Readers on any thread (the worker reads the interval and time-out) and the
  // GUI's writes take it for the copy only; Load and Save hold it while they reach the database,
  // so it is taken before the database's lock, never after it.
  std::mutex lock_;
  std::vector<std::pair<std::string, std::string>> values_;  // names compared without case
};

// The process-wide settings store, created and loaded on the first call.
TSettingsManager& Settings();
