/*
 * Gives the tests their surroundings: folders, temporary files, small or read-only file systems,
 * TCP ports, child processes and the exit status of the run. SmallDisk and UsePrivateHostsFile may
 * move the whole process into new namespaces, so they belong before a test starts threads. Most
 * helpers report failure by their result or a text saying why, which leaves the caller to skip or
 * fail. PeerProcess starts a program in a process group of its own, finds out through /proc or a
 * connection when it listens, and ends the group in Stop. RunUnprivileged instead forks the test
 * itself and brings a function's text back through a pipe.
 */
#include "TestSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <thread>

// The build's own folders, compiled in; the environment variables of the same names win.
#ifndef WARDLIGHT_TESTDATA_DEFAULT
#define WARDLIGHT_TESTDATA_DEFAULT "../shared/testdata"
#endif
#ifndef WARDLIGHT_BUILD_DIR_DEFAULT
#define WARDLIGHT_BUILD_DIR_DEFAULT ""
#endif

namespace wltest {

namespace {

// 127.0.0.1:port.
sockaddr_in LoopbackAddress(int port)
{
  // Port 0 is useful too: bound to it, a socket gets a free port chosen by the kernel.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  return addr;
}

}  // namespace

std::filesystem::path PathFromEnvironment(const char* name, const char* fallback)
{
  // A variable that is set but empty counts as not set.
  if (const char* env = std::getenv(name); env && *env)
    return env;
  return fallback;
}

std::filesystem::path TestDataDir() { return PathFromEnvironment("WARDLIGHT_TESTDATA", WARDLIGHT_TESTDATA_DEFAULT); }

std::filesystem::path TestData(const std::string& relative) { return TestDataDir() / relative; }

std::string ReadFileText(const std::filesystem::path& path)
{
  // Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string,
  // not an error.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<unsigned char> ReadFileBytes(const std::filesystem::path& path)
{
  std::ifstream in(path, std::ios::binary);
  // Stream buffer iterators take the raw bytes; formatted reading would skip white space.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TempDir::TempDir()
{
  // mkdtemp writes the chosen name over the X's, so it needs a buffer of its own that may be
  // changed. path_ is set from the result afterwards.
  std::string tmpl = (std::filesystem::temp_directory_path() / "wltest-XXXXXX").string();
  if (!mkdtemp(tmpl.data()))
    throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir()
{
  // With an error code remove_all reports failure without throwing, which a destructor must not
  // do.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

namespace {

bool WriteProcFile(const char* path, const std::string& text)
{
  std::ofstream out(path);
  out << text;
  // The text is still buffered until here. Closing first makes the kernel's answer to the write
  // show in the stream's state.
  out.close();
  return static_cast<bool>(out);
}

// Enters a user and mount namespace of the process's own, the user mapped to root in it: the
// process may then mount a tmpfs there. Returns why not, or "" once in.
std::string EnterOwnMountNamespace()
{
  // Read before unshare: inside the new namespace the ids are unmapped until the files below are
  // written, and would come back as the overflow ids.
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
    // Saved at once, since building the message may change errno.
    const int error = errno;
    return std::string("a user and mount namespace of its own was refused: ") + std::strerror(error) +
           (error == EINVAL ? " (the process runs other threads)" : "");
  }
  // The order matters: without privileges the kernel accepts a gid_map only after setgroups is
  // denied. The map line "0 1000 1" makes id 1000 outside appear as 0 inside, for one id.
  if (!WriteProcFile("/proc/self/setgroups", "deny") ||
      !WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
      !WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
    return "the user could not be mapped to root in its own namespace";
  return "";
}

}  // namespace

std::string UsePrivateHostsFile(const std::filesystem::path& hosts)
{
  // Root needs only a mount namespace. Other users need a user namespace as well, to gain the
  // right to mount. The change lasts for the rest of the process and passes to its children.
  if (geteuid() == 0) {
    if (unshare(CLONE_NEWNS) != 0)
      return std::string("a mount namespace of its own was refused: ") + std::strerror(errno);
  } else if (const std::string refused = EnterOwnMountNamespace(); !refused.empty()) {
    return refused;
  }
  // Private first: a bind mount in a namespace whose mounts are shared would reach the system's.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("making the mounts private was refused: ") + std::strerror(errno);
  // From here on this process and its later children read the given file as /etc/hosts, while
  // other processes keep the system's.
  if (mount(hosts.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0)
    return std::string("bind-mounting a hosts file was refused: ") + std::strerror(errno);
  return "";
}

SmallDisk::SmallDisk(size_t bytes)
{
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
  const auto mountIt = [&] { return mount("tmpfs", dir_.Path().c_str(), "tmpfs", 0, options.c_str()) == 0; };
  // Tried directly first, so a process that may already mount stays in the namespaces it has.
  mounted_ = mountIt();
  if (mounted_)
    return;
  const int error = errno;
  why_ = std::string("mounting a small file system was refused: ") + std::strerror(error);
  // Only missing rights can be cured by a namespace; other errors are reported as they are.
  if (error != EPERM)
    return;
  // Not root: as root of a namespace of its own, which mounts touch nobody else.
  const std::string refused = EnterOwnMountNamespace();
  if (!refused.empty()) {
    why_ = "mounting a small file system needs root, and " + refused;
    return;
  }
  // The same mount again, now with root's rights over the new mount namespace.
  mounted_ = mountIt();
  if (!mounted_) {
    const int again = errno;
    why_ = std::string("mounting a small file system in the process's own namespace was refused: ") +
           std::strerror(again);
  }
}

SmallDisk::~SmallDisk()
{
  // This body runs before dir_ is destroyed, so the folder is unmounted by the time it is removed.
  // MNT_DETACH takes the mount away even while a file on it is open.
  if (mounted_)
    umount2(dir_.Path().c_str(), MNT_DETACH);
}

ReadOnlyFolder::ReadOnlyFolder(const std::filesystem::path& file)
    : file_(file), folder_(file.parent_path()), root_(geteuid() == 0)
{
  // The folder must exist to be mounted on.
  std::filesystem::create_directories(folder_);
  // Root is not held back by file modes, so for root the folder becomes a file system that can be
  // remounted read-only. The mount hides what the folder held before, so the file has to be
  // written after construction.
  mounted_ = root_ && mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=4m,mode=0700") == 0;
}

ReadOnlyFolder::~ReadOnlyFolder()
{
  if (mounted_)
    umount2(folder_.c_str(), MNT_DETACH);
}

bool ReadOnlyFolder::SetWritable(bool writable)
{
  // The kernel takes no source or type for a remount; the type is named all the same, since
  // valgrind's memcheck reads it as a text whatever the flags.
  if (root_)
    return mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT | (writable ? 0 : MS_RDONLY), "size=4m,mode=0700") == 0;
  // For an ordinary user the mode of the file alone decides, so the file must exist by now.
  return chmod(file_.c_str(), writable ? 0600 : 0400) == 0;
}

void SmallDisk::Fill()
{
  // Appending lets a second call carry on from an existing filler.
  const int fd = open((dir_ / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0)
    return;
  // Writes go on at 64 KiB until one fails or falls short, then at 32 KiB, and so on down to a
  // single byte.
  const std::vector<char> block(64 * 1024, 'f');
  // Smaller and smaller writes take the last partial pages too.
  for (size_t size = block.size(); size > 0; size /= 2)
    while (write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
    }
  close(fd);
}

void SmallDisk::Free()
{
  std::error_code ec;
  // Gives back the space Fill took, and Fill may be called again afterwards.
  std::filesystem::remove(dir_ / "filler", ec);
}

int FreeTcpPort()
{
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0)
    return -1;
  // The kernel picks the port, and getsockname then tells which one it was.
  sockaddr_in addr = LoopbackAddress(0);
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    socklen_t len = sizeof addr;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
      port = ntohs(addr.sin_port);
  }
  // The number is free only as of this moment, and another process may take it before the caller
  // does. StartOnFreePort tries again for that reason.
  close(fd);
  return port;
}

ClosedTcpPort::ClosedTcpPort()
{
  fd_ = socket(AF_INET, SOCK_STREAM, 0);
  if (fd_ < 0)
    return;
  // The socket is bound but never listens. Connections to the port are refused, and the number
  // cannot go to someone else while fd_ stays open.
  sockaddr_in addr = LoopbackAddress(0);
  socklen_t len = sizeof addr;
  if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port_ = ntohs(addr.sin_port);
}

ClosedTcpPort::~ClosedTcpPort()
{
  if (fd_ >= 0)
    close(fd_);
}

bool TcpPortFree(int port)
{
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0)
    return false;
  const int on = 1;
  // Lets the bind succeed while old connections on the port are still in TIME_WAIT. A socket that
  // is listening there still makes it fail.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr = LoopbackAddress(port);
  const bool free = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return free;
}

std::filesystem::path BuildDir() { return PathFromEnvironment("WARDLIGHT_BUILD_DIR", WARDLIGHT_BUILD_DIR_DEFAULT); }

CacheSlot::~CacheSlot()
{
  // Closing the file gives up the lock. The folder and its contents stay for the next taker.
  if (lock_ >= 0)
    close(lock_);
}

bool CacheSlot::Take(const std::string& name, int slots)
{
  const std::filesystem::path build = BuildDir();
  std::error_code ec;
  // One object holds at most one slot, so a second Take fails and leaves the first in place.
  if (lock_ >= 0 || build.empty() || !std::filesystem::is_directory(build, ec))
    return false;
  const std::filesystem::path cache = build / "test-cache" / name;
  std::filesystem::create_directories(cache, ec);
  for (int i = 0; i < slots; ++i) {
    const std::filesystem::path slot = cache / std::to_string(i);
    std::filesystem::create_directories(slot, ec);
    // The lock file lies beside the folder, as "0.lock" next to "0", so the slot's contents can be
    // emptied without touching it.
    const int fd = open((slot.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
      return false;
    // A slot in use is passed over without waiting. If the process ends in any way, the kernel
    // drops the lock, so no slot stays taken by a dead run.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      lock_ = fd;
      path_ = slot;
      return true;
    }
    close(fd);
  }
  return false;
}

std::vector<std::filesystem::path> CacheSlot::Others() const
{
  std::vector<std::filesystem::path> others;
  std::error_code ec;
  if (path_.empty())
    return others;
  // Lists the sibling folders whether or not someone holds them, so they may be changing while the
  // caller looks. The lock files are left out because they are not folders.
  for (const auto& entry : std::filesystem::directory_iterator(path_.parent_path(), ec))
    if (entry.is_directory(ec) && entry.path() != path_)
      others.push_back(entry.path());
  return others;
}

bool HaveProgram(const std::string& name)
{
  const char* path = std::getenv("PATH");
  if (!path)
    return false;
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // Empty entries in PATH are skipped, although a shell would take them as the current folder.
    if (!dir.empty() && access((std::filesystem::path(dir) / name).c_str(), X_OK) == 0)
      return true;
  }
  return false;
}

std::string RunCommand(const std::string& command)
{
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr)
    return out;
  char buffer[4096];
  size_t n;
  // Collects standard output only. The command's exit status is dropped, and a command that prints
  // nothing looks the same as a pipe that could not be opened.
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
    out.append(buffer, n);
  pclose(pipe);
  return out;
}

std::optional<int> WaitForChild(pid_t& pid, std::chrono::milliseconds limit)
{
  const auto end = std::chrono::steady_clock::now() + limit;
  while (pid > 0) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      // Clearing the caller's pid keeps later code from signalling a number that may by then
      // belong to another process.
      pid = -1;
      // A child ended by a signal is reported as a shell does it: SIGKILL, number 9, gives 137.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // Checked after waitpid, so even a limit of zero looks at the child once. On a timeout the
    // child still runs and pid keeps its value.
    if (std::chrono::steady_clock::now() > end)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

void KillChildGroup(pid_t& pid)
{
  if (pid <= 0)
    return;
  // The negative number addresses the whole group, so the child must have made itself the leader
  // of one.
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

std::optional<std::string> RunUnprivileged(const std::filesystem::path& folder,
                                           const std::function<std::string()>& function, std::string& why)
{
  const bool root = geteuid() == 0;
  uid_t uid = geteuid();
  gid_t gid = getegid();
  if (root) {
    const passwd* nobody = getpwnam("nobody");
    uid = nobody ? nobody->pw_uid : 65534;
    gid = nobody ? nobody->pw_gid : 65534;
    std::error_code ec;
    // lchown changes a symbolic link itself and not the file it points to, which may lie outside
    // the folder.
    if (lchown(folder.c_str(), uid, gid) != 0) {
      why = "the folder cannot be given to nobody: " + std::string(std::strerror(errno));
      return std::nullopt;
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec))
      if (lchown(entry.path().c_str(), uid, gid) != 0) {
        why = "cannot give " + entry.path().string() + " to nobody";
        return std::nullopt;
      }
  }
  int channel[2];
  if (pipe(channel) != 0) {
    why = "no pipe";
    return std::nullopt;
  }
  // Output still buffered would be copied into the child by fork and could come out twice.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    close(channel[0]);
    close(channel[1]);
    why = "no child process";
    return std::nullopt;
  }
  if (pid == 0) {
    close(channel[0]);
    // Groups go first and the user last, because after setuid the process has no right left to
    // change its groups.
    if (root && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0))
      _exit(2);
    // Root's rights must be gone for good.
    if (root && (setuid(0) == 0 || geteuid() == 0))
      _exit(3);
    // A process that changed its user may not read its own /proc files otherwise, which the
    // sanitizers do.
    prctl(PR_SET_DUMPABLE, 1);
    std::string text;
    try {
      text = function();
    } catch (...) {
      // _exit ends the child without the exit handlers and the rest of the test program, which
      // belong to the parent. Each failing step has its own status, from 2 to 5, looked up in
      // reasons below.
      _exit(4);
    }
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
      // A pipe may take only part of the text, so the loop goes on from where the last write
      // stopped.
      const ssize_t n = write(channel[1], p, left);
      if (n <= 0)
        _exit(5);
      p += n;
      left -= static_cast<size_t>(n);
    }
    _exit(0);
  }
  // The parent must close its own writing end, or read would never report the end of the text.
  close(channel[1]);
  std::string text;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool open = true;
  // The text is read before the child is waited for: a child with more text than the pipe holds
  // would otherwise block in write and never exit.
  while (open && std::chrono::steady_clock::now() < end) {
    pollfd wait{channel[0], POLLIN, 0};
    if (poll(&wait, 1, 100) <= 0)
      continue;
    char buffer[4096];
    const ssize_t n = read(channel[0], buffer, sizeof buffer);
    if (n > 0)
      text.append(buffer, static_cast<size_t>(n));
    else if (n == 0 || errno != EINTR)
      open = false;
  }
  close(channel[0]);
  // Reading and waiting share the same 60 seconds. The result may be negative, hence the zero
  // below.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
  const std::optional<int> status = WaitForChild(pid, std::max(left, std::chrono::milliseconds(0)));
  if (!status) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    why = "the child did not end";
    return std::nullopt;
  }
  // Indexed by the child's exit status: 4 gives "the function raised".
  static const char* const reasons[] = {"", "", "could not become nobody", "could become root again",
                                        "the function raised", "could not hand its text back"};
  if (*status != 0) {
    why = *status < 6 ? reasons[*status] : "the child ended with status " + std::to_string(*status);
    return std::nullopt;
  }
  return text;
}

PeerProcess::~PeerProcess() { Stop(); }

bool PeerProcess::Start(const std::vector<std::string>& argv, const std::filesystem::path& log)
{
  // An object runs one program at a time, so a former one is ended first.
  Stop();
  // The pointers lead into argv's strings, so nothing is copied. The list needs at least the
  // program's name, and execvp needs the null at its end.
  std::vector<char*> args;
  for (const auto& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::string logPath = log.empty() ? std::string("/dev/null") : log.string();
  pid_t pid = fork();
  if (pid < 0)
    return false;
  if (pid == 0) {
    // The child leads a group of its own, so Stop can reach the processes it starts in turn.
    setpgid(0, 0);
    int in = open("/dev/null", O_RDONLY);
    int out = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in >= 0)
      dup2(in, 0);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    // The test's own sockets and files stay with the test: a peer holding them would keep a
    // port the test closes, and would seem to listen where the test does.
    closefrom(3);
    execvp(args[0], args.data());
    // Reached only if the program could not be run, with the status a shell uses for that. Start
    // has already returned true by then; the failure shows when Running turns false.
    _exit(127);
  }
  pid_ = pid;
  return true;
}

bool PeerProcess::Running() const
{
  if (pid_ <= 0 || reaped_)
    return false;
  int status = 0;
  // Asking also collects an ended child, after which its number is free for reuse. reaped_ records
  // that, so that neither this method nor Stop uses the number again.
  const pid_t waited = waitpid(pid_, &status, WNOHANG);
  if (waited == 0)
    return true;
  reaped_ = waited == pid_;
  return false;
}

namespace {

// The inodes of the sockets listening on the TCP port, from a /proc/PID/net/tcp or tcp6 table.
std::vector<std::string> ListeningInodes(const std::filesystem::path& table, int port)
{
  std::vector<std::string> inodes;
  std::ifstream in(table);
  std::string line;
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeouts, inode;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeouts >> inode))
      continue;
    const size_t colon = local.rfind(':');
    if (state != "0A" || colon == std::string::npos)  // 0A: LISTEN
      continue;
    // The local address looks like "0100007F:1F90", with the port in hexadecimal: 1F90 is 8080.
    if (std::strtol(local.c_str() + colon + 1, nullptr, 16) == port)
      inodes.push_back(inode);
  }
  return inodes;
}

// The family (AF_INET or AF_INET6) of a socket the process holds that listens on the TCP port;
// 0 when it holds none.
int OwnListenerFamily(int pid, int port)
{
  const std::filesystem::path proc = "/proc/" + std::to_string(pid);
  // These tables cover the whole network namespace and not just this process, so the inodes found
  // must still be matched against the process's own descriptors.
  const std::vector<std::string> inodes[2] = {ListeningInodes(proc / "net/tcp", port),
                                              ListeningInodes(proc / "net/tcp6", port)};
  if (inodes[0].empty() && inodes[1].empty())
    return 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator fd(proc / "fd", ec), end; !ec && fd != end; fd.increment(ec)) {
    // A descriptor of a socket links to a text such as "socket:[12345]", where the number is the
    // inode.
    const std::string target = std::filesystem::read_symlink(fd->path(), ec).string();
    // A descriptor may be closed between listing and reading it. Clearing the error keeps the loop
    // from ending there.
    ec.clear();
    for (int family = 0; family < 2; ++family)
      for (const std::string& inode : inodes[family])
        if (target == "socket:[" + inode + "]")
          return family == 0 ? AF_INET : AF_INET6;
  }
  return 0;
}

// Whether a connection to the loopback address of the family and the port is accepted.
bool ConnectsOnLoopback(int family, int port)
{
  const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return false;
  bool ok = false;
  if (family == AF_INET6) {
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_loopback;
    addr.sin6_port = htons(static_cast<uint16_t>(port));
    ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  } else {
    sockaddr_in addr = LoopbackAddress(port);
    ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  // The connection is closed at once and no data is sent.
  close(fd);
  return ok;
}

}  // namespace

bool PeerProcess::WaitUntilListening(int port, int timeoutMs) const
{
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // Looks in /proc and makes no connection, so the peer notices nothing. The wait ends early if
  // the program exits, and a listener held by one of its children does not count.
  while (Running()) {
    if (OwnListenerFamily(pid_, port) != 0)
      return true;
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

int PeerProcess::StartOnFreePort(const std::function<std::vector<std::string>(int port)>& argv,
                                 const std::filesystem::path& log, int timeoutMs)
{
  // Another process may take the port before the peer binds it, so each attempt uses a new one.
  // The next Start ends the peer of a failed attempt.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int port = FreeTcpPort();
    if (port <= 0 || !Start(argv(port), log) || !WaitUntilListening(port, timeoutMs))
      continue;
    // One connection, on the address it listens on, as WaitForPort makes: some peers count it.
    const int family = OwnListenerFamily(pid_, port);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!ConnectsOnLoopback(family, port) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return port;
  }
  Stop();
  return 0;
}

bool PeerProcess::WaitForPort(int port, int timeoutMs) const
{
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // Accepts whichever process answers on the IPv4 loopback address, and does not check that the
  // peer is still running.
  while (std::chrono::steady_clock::now() < deadline) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = LoopbackAddress(port);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    if (ok)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

void PeerProcess::Stop()
{
  if (reaped_)
    pid_ = -1;  // ended and waited for: its number may be another process's by now
  reaped_ = false;
  if (pid_ <= 0)
    return;
  // The group and the process are both signalled: right after fork the child may not have made its
  // group yet, and then only the second call reaches it.
  kill(-pid_, SIGTERM);
  kill(pid_, SIGTERM);
  // 100 rounds of 20 ms give the program about two seconds to end by itself.
  for (int i = 0; i < 100; ++i) {
    int status = 0;
    // Also true for -1, when there is no such child left to wait for.
    if (waitpid(pid_, &status, WNOHANG) != 0) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(-pid_, SIGKILL);
  kill(pid_, SIGKILL);
  int status = 0;
  // This wait may block, since SIGKILL cannot be caught or ignored.
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

ExpectedFailures::ExpectedFailures(std::map<std::string, std::string> reasons) : reasons_(std::move(reasons)) {}

void ExpectedFailures::Check(const std::string& id, bool passed, const std::string& detail)
{
  auto it = reasons_.find(id);
  // An id that is not on the list is an ordinary expectation.
  if (it == reasons_.end()) {
    EXPECT_TRUE(passed) << id << (detail.empty() ? "" : ": ") << detail;
    return;
  }
  if (passed) {
    // A listed case that passes fails the test, so the list cannot keep entries that no longer
    // hold.
    ADD_FAILURE() << id << " is listed as an expected failure (" << it->second
                  << ") but now passes: take it off the list";
  } else {
    ++expected_;
    std::printf("[ EXPECTED ] %s: %s\n", id.c_str(), it->second.c_str());
  }
}

int RunAllTests() {
  // A failure outranks a skip: a run with both returns 1.
  if (RUN_ALL_TESTS() != 0) return 1;
  const testing::UnitTest& run = *testing::UnitTest::GetInstance();
  if (run.skipped_test_count() > 0)
    return kCasesSkipped;
  return 0;
}

}  // namespace wltest
