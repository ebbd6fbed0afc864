// The per-user folders of the desktop: data, configuration and runtime (XDG base directories).
#pragma once

#include <filesystem>

// $XDG_DATA_HOME, else ~/.local/share.
std::filesystem::path XdgDataHome();
// $XDG_CONFIG_HOME, else ~/.config.
std::filesystem::path XdgConfigHome();
// $XDG_RUNTIME_DIR, else a private folder /tmp/wardlight-<uid>.
std::filesystem::path XdgRuntimeDir();
// The program's own folder under a per-user base folder is <company>/<product>; the database,
// the settings and the user's trusted roots all live in the one under the data folder.
inline constexpr const char* kCompanyFolderName = "Brisvale";
inline constexpr const char* kProductFolderName = "Wardlight";
// $XDG_DATA_HOME/Brisvale/Wardlight.
std::filesystem::path ProductDataFolder();

// The user's home folder ($HOME, else the password database).
std::filesystem::path HomeDir();

// Creates a folder and its missing parents, each new one with mode 0700. True when the folder
// exists afterwards.
bool ForceDirectories(const std::filesystem::path& path);
