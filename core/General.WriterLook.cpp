#include "General.WriterLook.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <system_error>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// The number of an fdinfo line "name:<blanks><number>", read in the base given.
bool FdinfoField(const char* text, const char* name, int base, uint64_t& value)
{
  const size_t length = std::strlen(name);
  for (const char* line = text; line != nullptr && *line != '\0';) {
    if (std::strncmp(line, name, length) == 0 && line[length] == ':') {
      value = std::strtoull(line + length + 1, nullptr, base);
      return true;
    }
    line = std::strchr(line, '\n');
    if (line != nullptr)
      ++line;
  }
  return false;
}

// Each mount of a mountinfo text: its ID and its file system's "major:minor" field.
std::vector<std::pair<uint64_t, std::string>> MountsAndDevices(const std::string& mountinfo)
{
  std::vector<std::pair<uint64_t, std::string>> mounts;
  std::istringstream lines(mountinfo);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    uint64_t id = 0, parent = 0;
    std::string device;
    if (fields >> id >> parent >> device)
      mounts.emplace_back(id, device);
  }
  return mounts;
}

// The mount IDs of a mountinfo text whose file system (its "major:minor" field) is that of the
// mount given, that mount first; none when the mount is not listed.
std::vector<uint64_t> MountsOfTheSameFileSystem(const std::string& mountinfo, uint64_t mount)
{
  const std::vector<std::pair<uint64_t, std::string>> mounts = MountsAndDevices(mountinfo);
  std::vector<uint64_t> ids;
  const auto own = std::find_if(mounts.begin(), mounts.end(), [mount](const auto& m) { return m.first == mount; });
  if (own == mounts.end())
    return ids;
  ids.push_back(mount);
  for (const auto& [id, device] : mounts)
    if (id != mount && device == own->second)
      ids.push_back(id);
  return ids;
}

// The mount IDs of a mountinfo text whose file system is the device given.
std::vector<uint64_t> MountsOfTheDevice(const std::string& mountinfo, dev_t device)
{
  const std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
  std::vector<uint64_t> ids;
  for (const auto& [id, field] : MountsAndDevices(mountinfo))
    if (field == wanted)
      ids.push_back(id);
  return ids;
}

// The "major:minor" field of the mount given in a mountinfo text; empty when it is not listed.
std::string DeviceOfMount(const std::string& mountinfo, uint64_t mount)
{
  for (const auto& [id, device] : MountsAndDevices(mountinfo))
    if (id == mount)
      return device;
  return {};
}

std::string DeviceText(unsigned major, unsigned minor)
{
  return std::to_string(major) + ":" + std::to_string(minor);
}

// The devices a file's file system is known by: as stat gives it, and as our mount table gives
// the file's mount, which differ on some file systems (a btrfs subvolume, an overlay). Every
// namespace's mount table names a file system's mounts alike.
std::vector<std::string> DevicesOf(const std::string& byStat, const std::string& byMountTable)
{
  std::vector<std::string> devices{byStat};
  if (!byMountTable.empty() && byMountTable != byStat)
    devices.push_back(byMountTable);
  return devices;
}

// The whole of a file of a process's folder (a kernel-written text, such as its mount table).
std::string ReadWholeAt(int folder, const char* name)
{
  std::string text;
  const int fd = openat(folder, name, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return text;
  char buffer[8192];
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<size_t>(got));
  close(fd);
  return text;
}

// The text a link reads ("mnt:[4026531840]" for a mount namespace); empty when it cannot be
// read. Nothing is followed.
std::string LinkTextAt(int folder, const char* name)
{
  char text[256];
  const ssize_t length = readlinkat(folder, name, text, sizeof text);
  return length > 0 && static_cast<size_t>(length) < sizeof text ? std::string(text, static_cast<size_t>(length))
                                                                   : std::string();
}

std::string ReadWhole(const std::string& fileName)
{
  std::ifstream in(fileName);
  return std::string{std::istreambuf_iterator<char>(in), {}};
}

std::string PathOfFile(const std::string& fileName)
{
  std::error_code ec;
  const std::filesystem::path canonical = std::filesystem::canonical(fileName, ec);
  return ec ? std::filesystem::absolute(fileName, ec).string() : canonical.string();
}

}  // namespace

bool TWriterLook::WrittenFileOf(const std::string& fileName, const std::string& procFolder, TWrittenFile& file)
{
  struct statx st {};
  if (statx(AT_FDCWD, fileName.c_str(), 0, STATX_INO | STATX_MNT_ID, &st) != 0 || (st.stx_mask & STATX_MNT_ID) == 0)
    return WrittenFileThroughProc(fileName, procFolder, file);
  file.Inode = st.stx_ino;
  const std::string mountinfo = ReadWhole(procFolder + "/self/mountinfo");
  // Bind mounts of the same file system show the file under other mount IDs: the inode tells.
  file.MountIds = MountsOfTheSameFileSystem(mountinfo, st.stx_mnt_id);
  if (file.MountIds.empty())
    file.MountIds = {st.stx_mnt_id};
  file.Devices = DevicesOf(DeviceText(st.stx_dev_major, st.stx_dev_minor), DeviceOfMount(mountinfo, st.stx_mnt_id));
  file.Path = PathOfFile(fileName);
  return true;
}

bool TWriterLook::WrittenFileThroughProc(const std::string& fileName, const std::string& procFolder, TWrittenFile& file)
{
  // A descriptor of the path alone, which reads nothing of the file: its fdinfo names its mount.
  const int fd = open(fileName.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0)
    return false;
  struct stat st {};
  const bool statted = fstat(fd, &st) == 0;
  uint64_t mount = 0;
  const bool mounted =
      statted && FdinfoField(ReadWhole(procFolder + "/self/fdinfo/" + std::to_string(fd)).c_str(), "mnt_id", 10, mount);
  close(fd);
  if (!statted)
    return false;
  const std::string mountinfo = ReadWhole(procFolder + "/self/mountinfo");
  file.Devices = DevicesOf(DeviceText(major(st.st_dev), minor(st.st_dev)), mounted ? DeviceOfMount(mountinfo, mount) : "");
  if (mounted) {
    file.MountIds = MountsOfTheSameFileSystem(mountinfo, mount);
    if (file.MountIds.empty())
      file.MountIds = {mount};
  } else {
    // Every mount of the file's file system, by its device: the inode tells which file.
    file.MountIds = MountsOfTheDevice(mountinfo, st.st_dev);
    if (file.MountIds.empty())
      return false;
  }
  file.Inode = st.st_ino;
  file.Path = PathOfFile(fileName);
  return true;
}

// Whoever copies a file in keeps it open for writing only from its first byte to its last,
// however long the copy stalls on a slow share or stick. A database engine (another copy of the
// program, the sqlite3 shell) keeps its file open for reading and writing for as long as it
// runs, and is no copy under way. The program's own descriptors are passed over, and so are
// processes whose descriptors cannot be looked at (another user's). A descriptor is told by its
// link's text (which the kernel writes from its own records: pipes, sockets and anonymous files
// have no path) and by its fdinfo lines; nothing here follows the link to the file it leads to,
// which may lie on a file system that does not answer. A mount ID names a mount of one mount
// namespace: a writer in another (a sandboxed backup tool, a service with mounts of its own, a
// copy from a container) sees the file through mounts of its own, whose file system its own
// mount table tells, by device.
std::optional<bool> TWriterLook::OpenForWritingElsewhere(const TWrittenFile& file, const std::string& procFolder,
                                                       std::chrono::steady_clock::time_point deadline,
                                                       const std::atomic<bool>* stop, uint64_t* lookedUpTo)
{
  const std::unique_ptr<DIR, int (*)(DIR*)> processes(opendir(procFolder.c_str()), closedir);
  if (!processes)
    return false;
  // In the order of their numbers, so that a look cut short and the next one that goes on from
  // it look at every process between them.
  std::vector<uint64_t> ids;
  const uint64_t self = static_cast<uint64_t>(getpid());
  const uint64_t from = lookedUpTo ? *lookedUpTo : 0;
  while (const dirent* process = readdir(processes.get())) {
    const char* name = process->d_name;
    if (!std::isdigit(static_cast<unsigned char>(name[0])))
      continue;
    char* end = nullptr;
    const uint64_t id = std::strtoull(name, &end, 10);
    if (*end == '\0' && id != self && id > from)
      ids.push_back(id);
  }
  std::sort(ids.begin(), ids.end());
  const std::string ownNamespace = LinkTextAt(dirfd(processes.get()), "self/ns/mnt");
  // Each namespace's mount table, read once a look (every process of a namespace has the same),
  // and only for a descriptor of the file's inode.
  std::map<std::string, std::map<uint64_t, std::string>> tables;
  auto onTheFilesFileSystem = [&](int processDir, uint64_t id, uint64_t mount) {
    const std::string space = LinkTextAt(processDir, "ns/mnt");
    // Our own namespace, or one that cannot be told (as before the kernel named them): a mount of
    // ours tells.
    const bool ours = space.empty() || ownNamespace.empty() || space == ownNamespace;
    if (ours && std::find(file.MountIds.begin(), file.MountIds.end(), mount) != file.MountIds.end())
      return true;
    const std::string key = space.empty() ? "process " + std::to_string(id) : space;
    auto table = tables.find(key);
    if (table == tables.end()) {
      std::map<uint64_t, std::string> devices;
      for (const auto& [each, device] : MountsAndDevices(ReadWholeAt(processDir, "mountinfo")))
        devices.emplace(each, device);
      table = tables.emplace(key, std::move(devices)).first;
    }
    const auto device = table->second.find(mount);
    return device != table->second.end() &&
           std::find(file.Devices.begin(), file.Devices.end(), device->second) != file.Devices.end();
  };
  bool writing = false;
  char link[4096];
  char info[1024];
  for (const uint64_t id : ids) {
    if (stop && stop->load())
      return std::nullopt;
    const std::string name = std::to_string(id);
    const int processDir = openat(dirfd(processes.get()), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int infoDir = processDir >= 0 ? openat(processDir, "fdinfo", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    const int fdDir = processDir >= 0 ? openat(processDir, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    DIR* descriptors = fdDir >= 0 ? fdopendir(fdDir) : nullptr;
    if (!descriptors && fdDir >= 0)
      close(fdDir);
    while (descriptors && infoDir >= 0 && !writing) {
      const dirent* fd = readdir(descriptors);
      if (!fd)
        break;
      if (!std::isdigit(static_cast<unsigned char>(fd->d_name[0])))
        continue;
      const ssize_t length = readlinkat(dirfd(descriptors), fd->d_name, link, sizeof link - 1);
      if (length <= 0 || link[0] != '/')
        continue;
      link[length] = '\0';
      const int infoFile = openat(infoDir, fd->d_name, O_RDONLY | O_CLOEXEC);
      if (infoFile < 0)
        continue;
      const ssize_t got = read(infoFile, info, sizeof info - 1);
      close(infoFile);
      if (got <= 0)
        continue;
      info[got] = '\0';
      uint64_t flags = 0, mount = 0, inode = 0;
      if (!FdinfoField(info, "flags", 8, flags) || (flags & O_ACCMODE) != O_WRONLY)
        continue;
      if (FdinfoField(info, "ino", 10, inode) && FdinfoField(info, "mnt_id", 10, mount))
        writing = inode == file.Inode && onTheFilesFileSystem(processDir, id, mount);
      else
        writing = file.Path == link;  // a kernel without the inode line: the path the link reads
    }
    if (descriptors)
      closedir(descriptors);
    if (infoDir >= 0)
      close(infoDir);
    if (processDir >= 0)
      close(processDir);
    if (writing)
      break;
    // Every process up to this one has been looked at; the time is asked only now, so that each
    // look, however late it starts, looks at one process more than the look before it.
    if (id != ids.back() && std::chrono::steady_clock::now() >= deadline) {
      if (lookedUpTo)
        *lookedUpTo = id;
      return std::nullopt;
    }
  }
  return writing;
}

std::chrono::steady_clock::time_point TSettleClock::Now() const
{
  const std::chrono::steady_clock::rep held = Held.load();
  if (held == 0)
    return std::chrono::steady_clock::now();
  return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(held));
}

void TSettleClock::Hold()
{
  std::chrono::steady_clock::rep expected = 0;
  Held.compare_exchange_strong(expected, std::chrono::steady_clock::now().time_since_epoch().count());
}

void TSettleClock::LetGo()
{
  Held = 0;
}

void TSettleClock::Move(std::chrono::steady_clock::duration by)
{
  // A clock not held is the steady clock, which nobody moves.
  std::chrono::steady_clock::rep held = Held.load();
  while (held != 0 && !Held.compare_exchange_weak(held, held + by.count())) {
  }
}

TWriterLook::~TWriterLook()
{
  LookerStop = true;
  if (Looker.joinable())
    Looker.join();
}

bool TWriterLook::WriterSeenHolds(const TFileStamp& stamp) const
{
  // A writer seen holds the file until a look no longer finds it. That nobody wrote it holds for
  // the file as it was when the look began: a file changed since has been written by someone the
  // look may have passed over.
  return WriterSeen.Answered && WriterSeen.Stamp.Device == stamp.Device && WriterSeen.Stamp.Inode == stamp.Inode &&
         (WriterSeen.Writing || WriterSeen.Stamp == stamp);
}

std::optional<bool> TWriterLook::WrittenElsewhere(const std::string& fileName, const std::string& procFolder,
                                                  std::chrono::milliseconds lookTime, const TFileStamp& stamp)
{
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> lock(Guard);
  const bool seen = WriterSeenHolds(stamp);
  // Looked at again once a second at most: every outermost lock of a pass asks, and a look reads
  // the descriptors of every process.
  const bool sameFile = LastLook.Device == stamp.Device && LastLook.Inode == stamp.Inode;
  if ((!sameFile || now - LastLook.At >= std::chrono::seconds(1)) && LookerDone && !LookerStop.load()) {
    if (Looker.joinable())
      Looker.join();  // it has ended
    // A look that cannot start (no thread to be had now) is started by a later question.
    // A look cut short by its time is gone on with by the next, while the file stays as stamped:
    // a file that changed since may have a writer among the processes already looked at.
    if (!(LookGoesOn.Stamp == stamp))
      LookGoesOn = {stamp, 0};
    const uint64_t lookedUpTo = LookGoesOn.LookedUpTo;
    try {
      Looker = std::thread([this, fileName, procFolder, lookTime, stamp, lookedUpTo] {
        TWrittenFile file;
        std::optional<bool> writing = false;
        uint64_t upTo = lookedUpTo;
        // What the path leads to now: a file other than the one stamped is the next look's.
        const bool told = WrittenFileOf(fileName, procFolder, file);
        if (told && file.Inode == stamp.Inode) {
          const auto deadline = std::chrono::steady_clock::now() + lookTime;
          writing = OpenForWritingElsewhere(file, procFolder, deadline, &LookerStop, &upTo);
        }
        std::lock_guard<std::mutex> done(Guard);
        if (writing && (!told || file.Inode == stamp.Inode)) {
          WriterSeen = {stamp, *writing, true};
          if (LookGoesOn.Stamp == stamp)
            LookGoesOn.LookedUpTo = 0;
        } else if (!writing && LookGoesOn.Stamp == stamp) {
          // Not every process was looked at: what was seen before stands, and the next look
          // starts where this one stopped.
          LookGoesOn.LookedUpTo = upTo;
        }
        LookerDone = true;
      });
      LookerDone = false;
      LastLook = {stamp.Device, stamp.Inode, now};
    } catch (const std::system_error&) {
    }
  }
  if (seen)
    return WriterSeen.Writing;
  return std::nullopt;
}

std::optional<bool> TWriterLook::Seen(const TFileStamp& stamp) const
{
  std::lock_guard<std::mutex> lock(Guard);
  if (WriterSeenHolds(stamp))
    return WriterSeen.Writing;
  return std::nullopt;
}
