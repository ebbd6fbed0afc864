#include "OSUtil.h"

#include <fcntl.h>
#include <grp.h>
#include <langinfo.h>
#include <locale.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QStringList>
#include <QUrl>

#include "Base.SysUtils.h"
#include "Base.Unicode.h"
#include "Base.Xdg.h"

extern char** environ;

namespace {

std::atomic<uint32_t> gWindowColor{0xFFFFFF};

[[noreturn]] void RaiseOSError(int code)
{
  throw EOSError(Format("System Error.  Code: %d.\n%s", {code, std::strerror(code)}), code);
}

// At most `units` UTF-16 code units of a text, as the fixed-size buffers of the system calls
// that these facts come from would hold.
std::string LimitUtf16(const std::string& text, size_t units)
{
  std::u16string wide = Utf8ToUtf16(text);
  if (wide.size() <= units)
    return text;
  wide.resize(units);
  return Utf16ToUtf8(wide);
}

std::string WithoutTrailingSeparator(std::string path)
{
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  return path;
}

// Starts a program with an argument vector (never through a shell, so no character of an
// argument is interpreted) in a session of its own, and reaps it in the background. True when
// the program was started.
bool SpawnDetached(const std::vector<std::string>& argv)
{
  if (argv.empty() || argv[0].empty())
    return false;
  std::vector<char*> args;
  for (const auto& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], nullptr, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0)
    return false;
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

bool OnPath(const std::string& program)
{
  const char* path = std::getenv("PATH");
  if (!path)
    return false;
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty())
      continue;
    const std::string candidate = dir + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0)
      return true;
  }
  return false;
}

constexpr int kDBusTimeoutMs = 1000;

// The colour scheme of the desktop portal: 0 no preference, 1 prefer dark, 2 prefer light;
// nothing when there is no session bus or no portal.
std::optional<uint32_t> PortalColorScheme()
{
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected())
    return std::nullopt;
  // ReadOne since version 2 of the settings interface; older portals only have Read, which
  // wraps the value in one more variant.
  for (const char* method : {"ReadOne", "Read"}) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QString::fromLatin1(method));
    call << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    const QDBusMessage reply = bus.call(call, QDBus::Block, kDBusTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
      continue;
    QVariant value = reply.arguments().constFirst();
    for (int depth = 0; depth < 4 && value.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth)
      value = qvariant_cast<QDBusVariant>(value).variant();
    if (value.metaType() != QMetaType::fromType<uint>() && value.metaType() != QMetaType::fromType<int>())
      return std::nullopt;
    return value.toUInt();
  }
  return std::nullopt;
}

// The file manager's own "show this item" service; false when no file manager offers it.
bool ShowItemInFileManager(const std::string& path)
{
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected())
    return false;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  const QString uri = QUrl::fromLocalFile(QString::fromStdString(path)).toString(QUrl::FullyEncoded);
  call << QStringList{uri} << QString();
  return bus.call(call, QDBus::Block, kDBusTimeoutMs).type() == QDBusMessage::ReplyMessage;
}

TDateTime FileTimeToLocal(const struct statx_timestamp& t)
{
  const double seconds = static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec / 1000000) / 1000.0;
  return UniversalToLocal(UnixDateDelta + seconds / SecsPerDay);
}

std::string ProgramPath()
{
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

}  // namespace

bool TOSUtil::IsWindowColorDark()
{
  const uint32_t c = GetSystemWindowColor();
  const double r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
  return (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255.0 < 0.5;
}

std::string TOSUtil::GetAppDataPath(const std::string& company, const std::string& product)
{
  std::string path = GetAppDataFolder();
  if (!company.empty())
    path += "/" + company;
  if (!product.empty())
    path += "/" + product;
  return path;
}

bool TPlatformOSUtil::IsAppsDarkTheme()
{
  if (const auto scheme = PortalColorScheme(); scheme && *scheme != 0)
    return *scheme == 1;
  return IsWindowColorDark();
}

bool TPlatformOSUtil::IsUserAdmin()
{
  if (geteuid() == 0)
    return true;
  // The administrators of a Debian-like system are the members of these groups.
  const int count = getgroups(0, nullptr);
  if (count < 0)
    return false;
  std::vector<gid_t> groups(static_cast<size_t>(count) + 1);
  const int n = getgroups(count, groups.data());
  if (n < 0)
    return false;
  groups.resize(static_cast<size_t>(n));
  for (const char* name : {"sudo", "wheel", "admin"}) {
    if (const group* g = getgrnam(name))
      for (gid_t id : groups)
        if (id == g->gr_gid)
          return true;
  }
  return false;
}

std::string TPlatformOSUtil::GetUserName()
{
  passwd pw{};
  passwd* found = nullptr;
  std::vector<char> buf(16384);
  if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found || !found->pw_name)
    return {};
  return LimitUtf16(found->pw_name, 256);
}

std::string TPlatformOSUtil::GetComputerName()
{
  char buf[256] = {};
  if (gethostname(buf, sizeof buf - 1) != 0)
    return {};
  std::string name(buf);
  // A NetBIOS-style short name: the first label, at most 15 characters.
  name = name.substr(0, name.find('.'));
  return LimitUtf16(name, 15);
}

std::string TPlatformOSUtil::GetAppDataFolder()
{
  const auto folder = XdgDataHome();
  ForceDirectories(folder);
  return WithoutTrailingSeparator(folder.string());
}

std::string TPlatformOSUtil::GetCommonAppDataFolder()
{
  const std::filesystem::path folder = "/var/lib";
  ForceDirectories(folder);
  return folder.string();
}

TIconSize TPlatformOSUtil::GetSmallIconSize()
{
  // The small-icon size of the desktop at 96 dots per inch; scaling is the GUI's business.
  return {16, 16};
}

int TPlatformOSUtil::GetFirstDayOfWeek()
{
  locale_t loc = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0))
    return 1;
  // glibc counts first_weekday (1-based) from the day of its week_1stday date.
  union {
    unsigned int word;
    const char* string;
  } weekStart;
  weekStart.string = nl_langinfo_l(_NL_TIME_WEEK_1STDAY, loc);
  const int firstWeekday = static_cast<unsigned char>(*nl_langinfo_l(_NL_TIME_FIRST_WEEKDAY, loc));
  freelocale(loc);
  const unsigned int ymd = weekStart.word;
  TDateTime start;
  if (firstWeekday < 1 || firstWeekday > 7 ||
      !TryEncodeDate(static_cast<int>(ymd / 10000), static_cast<int>(ymd / 100 % 100), static_cast<int>(ymd % 100), start))
    return 1;
  // DayOfWeek counts 1 = Sunday; move to 0 = Monday.
  const int startMonday0 = (DayOfWeek(start) + 5) % 7;
  return (startMonday0 + firstWeekday - 1) % 7 + 1;
}

bool TPlatformOSUtil::GetDiskFreeSpace(const std::string& path, uint64_t& freeBytes, uint64_t& totalBytes)
{
  struct statvfs st {};
  if (statvfs(path.c_str(), &st) != 0)
    return false;
  freeBytes = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
  totalBytes = static_cast<uint64_t>(st.f_blocks) * st.f_frsize;
  return true;
}

bool TPlatformOSUtil::IsDirectoryWritable(const std::string& folder)
{
  // The unique name starts with the program's first three letters, as the system's temporary
  // names do.
  std::string prefix = std::filesystem::path(ProgramPath()).filename().string().substr(0, 3);
  if (prefix.empty())
    prefix = "tmp";
  std::string pattern = folder + "/" + prefix + "XXXXXX";
  const int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0)
    return false;
  close(fd);
  if (unlink(pattern.c_str()) != 0)
    RaiseOSError(errno);
  return true;
}

std::string TPlatformOSUtil::ExpandEnvironmentStrings(const std::string& text)
{
  // %NAME% is replaced by the variable's value; an unknown name, "%%" and a lone "%" stay as
  // written, and scanning goes on after the closing "%".
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '%') {
      out += text[i++];
      continue;
    }
    const size_t close = text.find('%', i + 1);
    if (close == std::string::npos) {
      out.append(text, i, std::string::npos);
      break;
    }
    const std::string name = text.substr(i + 1, close - i - 1);
    const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
    if (value)
      out += value;
    else
      out.append(text, i, close - i + 1);
    i = close + 1;
  }
  return out;
}

bool TPlatformOSUtil::GetFileInfo(const std::string& path, TDateTime& created, TDateTime& modified, int64_t& size)
{
  struct statx st {};
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME | STATX_SIZE, &st) != 0 ||
      !(st.stx_mask & STATX_MTIME))
    return false;
  modified = FileTimeToLocal(st.stx_mtime);
  // File systems without a birth time report the last modification as the creation.
  created = (st.stx_mask & STATX_BTIME) ? FileTimeToLocal(st.stx_btime) : modified;
  size = static_cast<int64_t>(st.stx_size);
  return true;
}

bool TPlatformOSUtil::GetMemoryStatus(uint64_t& freeBytes, uint64_t& totalBytes)
{
  freeBytes = totalBytes = 0;
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  uint64_t kib = 0;
  std::string unit;
  uint64_t available = 0, total = 0;
  bool haveAvailable = false, haveTotal = false;
  while (meminfo >> key >> kib) {
    std::getline(meminfo, unit);
    if (key == "MemAvailable:")
      available = kib * 1024, haveAvailable = true;
    else if (key == "MemTotal:")
      total = kib * 1024, haveTotal = true;
  }
  if (!haveAvailable || !haveTotal) {
    struct sysinfo si {};
    if (sysinfo(&si) != 0)
      return false;
    available = static_cast<uint64_t>(si.freeram) * si.mem_unit;
    total = static_cast<uint64_t>(si.totalram) * si.mem_unit;
  }
  freeBytes = available;
  totalBytes = total;
  return true;
}

bool TPlatformOSUtil::OpenDocument(const std::string& pathOrAddress)
{
  return SpawnDetached({"xdg-open", pathOrAddress});
}

bool TPlatformOSUtil::RevealInExplorer(const std::string& path)
{
  if (ShowItemInFileManager(path))
    return true;
  // Without the file manager service, open the folder that holds the item.
  const std::string parent = std::filesystem::path(path).parent_path().string();
  return SpawnDetached({"xdg-open", parent.empty() ? std::string(".") : parent});
}

bool TPlatformOSUtil::PlaySoundFile(const std::string& path)
{
  for (const char* player : {"paplay", "pw-play", "aplay"})
    if (OnPath(player))
      return SpawnDetached({player, path});
  return false;
}

void TPlatformOSUtil::RestartApplication()
{
  const std::string exe = ProgramPath();
  if (exe.empty())
    RaiseOSError(errno ? errno : ENOENT);
  std::vector<std::string> argv{exe};
  for (auto& p : RestartParameters(ProgramParameters()))
    argv.push_back(std::move(p));
  std::vector<char*> args;
  for (auto& a : argv)
    args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, exe.c_str(), nullptr, nullptr, args.data(), environ);
  if (rc != 0)
    RaiseOSError(rc);
  // Like the system's process exit: nothing more of this process runs.
  _exit(0);
}

TOSUtil& GetOSUtil()
{
  static TPlatformOSUtil instance;
  return instance;
}

uint32_t GetSystemWindowColor()
{
  return gWindowColor.load();
}

void SetSystemWindowColor(uint32_t color)
{
  gWindowColor.store(color & 0xFFFFFF);
}

std::vector<std::string> RestartParameters(const std::vector<std::string>& parameters)
{
  std::vector<std::string> result{"/restart"};
  for (const auto& p : parameters)
    if (!SameText(p, "/restart"))
      result.push_back(p);
  return result;
}

std::vector<std::string> ProgramParameters()
{
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Each argument is ended by a NUL, an empty one included.
  std::vector<std::string> args;
  std::string current;
  for (char c : all) {
    if (c == '\0') {
      args.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty())
    args.push_back(std::move(current));
  if (!args.empty())
    args.erase(args.begin());
  return args;
}
