/*
 * Works out the per-user folders from the environment, with fallbacks under the home folder or
 * /tmp. The lookup functions only build paths and read the environment afresh on each call;
 * ForceDirectories is the one that touches the disk.
 */
#include "Base.Xdg.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {
std::filesystem::path FromEnv(const char* name)
{
  const char* v = std::getenv(name);
  // Relative values are invalid by the base-directory rules and are ignored.
  if (v && *v == '/')
    return v;
  return {};
}
}  // namespace

std::filesystem::path HomeDir()
{
  if (const char* h = std::getenv("HOME"); h && *h)
    return h;
  if (passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
    return pw->pw_dir;
  return "/";
}

std::filesystem::path XdgDataHome()
{
  auto p = FromEnv("XDG_DATA_HOME");
  return p.empty() ? HomeDir() / ".local" / "share" : p;
}

std::filesystem::path XdgConfigHome()
{
  auto p = FromEnv("XDG_CONFIG_HOME");
  return p.empty() ? HomeDir() / ".config" : p;
}

std::filesystem::path XdgRuntimeDir()
{
  auto p = FromEnv("XDG_RUNTIME_DIR");
  if (!p.empty())
    return p;
  return std::filesystem::path("/tmp") / ("wardlight-" + std::to_string(getuid()));
}

bool ForceDirectories(const std::filesystem::path& path)
{
  if (path.empty())
    return false;
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec))
    return true;
  auto parent = path.parent_path();
  // Parents are created first. The comparison with path stops the recursion at the root, which is
  // its own parent.
  if (!parent.empty() && parent != path && !ForceDirectories(parent))
    return false;
  // EEXIST is tolerated because another process may create the folder in between; the final check
  // still fails if a plain file has that name.
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
    return false;
  return std::filesystem::is_directory(path, ec);
}

std::filesystem::path ProductDataFolder() { return XdgDataHome() / kCompanyFolderName / kProductFolderName; }
