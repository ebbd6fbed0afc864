// Start at log-in through the desktop's autostart folder: an entry
// $XDG_CONFIG_HOME/autostart/brisvale-wardlight.desktop that starts the program's executable.
// The entry is the only place this state lives.
#pragma once

#include <filesystem>
#include <string>

class EAutoStartError : public std::exception {
public:
  explicit EAutoStartError(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

private:
  std::string message_;
};

class TAutoStart {
public:
  TAutoStart();
  // The executable that the entry starts; the running program's by default.
  explicit TAutoStart(std::filesystem::path executable);

  // True when the entry exists, whatever it holds.
  bool IsEnabled() const;
  // Writes or removes the entry; nothing happens when the state already is as wanted.
  void SetEnabled(bool enable);

  static std::filesystem::path EntryPath();
  // The entry's Exec value: the path in double quotes, escaped by the desktop-entry rules.
  static std::string ExecValue(const std::string& path);

private:
  std::filesystem::path executable_;
};

// The process-wide instance.
TAutoStart& AutoStart();
