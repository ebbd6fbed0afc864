// What the host-manager benchmarks share: a database, settings and host manager of their own in a
// fresh temporary folder, removed with the object.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "Core.HostManager.h"
#include "Core.Settings.h"
#include "Core.Storage.h"

namespace corebench {

struct TBenchDatabase {
  // name: a word for the folder, so that two benchmark programs never share one.
  explicit TBenchDatabase(const std::string& name)
  {
    folder = std::filesystem::temp_directory_path() /
             ("wardlight-bench-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    db = std::make_unique<TLightwardDB>((folder / "Wardlight.db").string());
    settings = std::make_unique<TSettingsManager>(*db);
    manager = std::make_unique<THostManager>(*db, *settings);
  }
  ~TBenchDatabase()
  {
    manager.reset();
    settings.reset();
    db.reset();
    std::filesystem::remove_all(folder);
  }
  TBenchDatabase(const TBenchDatabase&) = delete;
  TBenchDatabase& operator=(const TBenchDatabase&) = delete;

  std::filesystem::path folder;
  std::unique_ptr<TLightwardDB> db;
  std::unique_ptr<TSettingsManager> settings;
  std::unique_ptr<THostManager> manager;
};

}  // namespace corebench
