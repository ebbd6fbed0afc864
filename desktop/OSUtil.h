// The questions the program asks of the operating system, and the few things it asks the
// system to do: the per-user data folder, the dark-theme test, opening documents and starting
// the program again. One process-wide instance, reached through GetOSUtil.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Base.DateUtils.h"

struct TIconSize {
  int32_t Width = 0;
  int32_t Height = 0;
};

class TOSUtil {
public:
  virtual ~TOSUtil() = default;

  // True when the user's applications run in the dark theme: the desktop portal's colour
  // scheme, else (no portal, or no preference) the lightness of the window colour.
  virtual bool IsAppsDarkTheme() = 0;
  // True when the window background colour of the current colour table is dark.
  virtual bool IsWindowColorDark();
  virtual bool IsUserAdmin() = 0;
  virtual std::string GetUserName() = 0;
  virtual std::string GetComputerName() = 0;
  // The per-user data folder, created when missing, without a trailing separator.
  virtual std::string GetAppDataFolder() = 0;
  virtual std::string GetCommonAppDataFolder() = 0;
  virtual TIconSize GetSmallIconSize() = 0;
  // 1 = Monday … 7 = Sunday, from the user's locale; 1 when the locale cannot be read.
  virtual int GetFirstDayOfWeek() = 0;
  // Leaves both outputs alone when the query fails.
  virtual bool GetDiskFreeSpace(const std::string& path, uint64_t& freeBytes, uint64_t& totalBytes) = 0;
  // Creates and deletes a uniquely named file in the folder. Raises EOSError when the file was
  // made but cannot be deleted.
  virtual bool IsDirectoryWritable(const std::string& folder) = 0;
  // Expands %NAME% references; unknown names stay as written.
  virtual std::string ExpandEnvironmentStrings(const std::string& text) = 0;
  // Creation and modification times (local), size; leaves the outputs alone on failure.
  virtual bool GetFileInfo(const std::string& path, TDateTime& created, TDateTime& modified, int64_t& size) = 0;
  // Available and total physical memory; both 0 on failure.
  virtual bool GetMemoryStatus(uint64_t& freeBytes, uint64_t& totalBytes) = 0;
  // Opens a file or an address with the user's preferred application.
  virtual bool OpenDocument(const std::string& pathOrAddress) = 0;
  // Shows a file in the file manager, selected where the file manager can do so.
  virtual bool RevealInExplorer(const std::string& path) = 0;
  // Plays a sound file without waiting for it.
  virtual bool PlaySoundFile(const std::string& path) = 0;
  // Starts a new copy of the program with "/restart" and the current parameters, then ends
  // this process with exit code 0 at once. Raises EOSError when the copy cannot be started.
  virtual void RestartApplication() = 0;

  // The data folder, then the company and product names as sub-folders when not empty. Creates
  // nothing beyond the data folder itself.
  std::string GetAppDataPath(const std::string& company, const std::string& product);
};

class TPlatformOSUtil : public TOSUtil {
public:
  bool IsAppsDarkTheme() override;
  bool IsUserAdmin() override;
  std::string GetUserName() override;
  std::string GetComputerName() override;
  std::string GetAppDataFolder() override;
  std::string GetCommonAppDataFolder() override;
  TIconSize GetSmallIconSize() override;
  int GetFirstDayOfWeek() override;
  bool GetDiskFreeSpace(const std::string& path, uint64_t& freeBytes, uint64_t& totalBytes) override;
  bool IsDirectoryWritable(const std::string& folder) override;
  std::string ExpandEnvironmentStrings(const std::string& text) override;
  bool GetFileInfo(const std::string& path, TDateTime& created, TDateTime& modified, int64_t& size) override;
  bool GetMemoryStatus(uint64_t& freeBytes, uint64_t& totalBytes) override;
  bool OpenDocument(const std::string& pathOrAddress) override;
  bool RevealInExplorer(const std::string& path) override;
  bool PlaySoundFile(const std::string& path) override;
  [[noreturn]] void RestartApplication() override;
};

TOSUtil& GetOSUtil();

// The window background colour ($00BBGGRR) of the process's colour table. The GUI keeps it in
// step with its palette (the dark palette included); white until it does.
uint32_t GetSystemWindowColor();
void SetSystemWindowColor(uint32_t color);

// The parameters a restarted copy gets: "/restart" first, then the given parameters in their
// order without any "/restart" (letter case ignored), so the switch is passed once.
std::vector<std::string> RestartParameters(const std::vector<std::string>& parameters);

// The program's parameters (without the program path), as the process was started with them.
std::vector<std::string> ProgramParameters();
