#include "General.AppInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "Base.Xdg.h"
#include "Corvane.Crypto.Hash.h"
#include "OSUtil.h"

namespace {

std::mutex gHookLock;
TAppInstancePoster gPoster;
TBringToFrontHandler gBringToFront;
std::unique_ptr<TAppInstance> gAppInstance;

int64_t NowMs()
{
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void SleepMs(int ms)
{
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The folder the socket lives in, or empty (with the reason) when there is no safe one. The
// runtime folder the session gives is taken as it is; the fallback in /tmp is shared ground, so it
// is used only when it is our own private folder and not a link someone planted.
std::string SocketFolder(std::string& reason)
{
  const char* env = std::getenv("XDG_RUNTIME_DIR");
  const std::string folder = XdgRuntimeDir().string();
  if (env && *env)
    return folder;
  return PrivateFolder(folder, reason) ? folder : std::string();
}

bool MakeAddress(const std::string& path, sockaddr_un& addr)
{
  std::memset(&addr, 0, sizeof(addr));
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof(addr.sun_path))
    return false;
  std::memcpy(addr.sun_path, path.data(), path.size());
  return true;
}

void WriteEventFd(int fd)
{
  const uint64_t one = 1;
  while (write(fd, &one, sizeof(one)) < 0 && errno == EINTR) {
  }
}

}  // namespace

bool PrivateFolder(const std::string& folder, std::string& reason)
{
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    reason = folder + ": " + std::strerror(errno);
    return false;
  }
  struct stat st{};
  if (lstat(folder.c_str(), &st) != 0) {
    reason = folder + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 07777) != 0700) {
    reason = folder + ": not a private folder of this user";
    return false;
  }
  return true;
}

void SetAppInstancePoster(TAppInstancePoster poster)
{
  std::lock_guard<std::mutex> lock(gHookLock);
  gPoster = std::move(poster);
}

void SetBringToFrontHandler(TBringToFrontHandler handler)
{
  std::lock_guard<std::mutex> lock(gHookLock);
  gBringToFront = std::move(handler);
}

// --- TAppInstance -------------------------------------------------------------------------------

TAppInstance::TAppInstance(std::string instanceId) : InstanceId(std::move(instanceId)) {}

TAppInstance::~TAppInstance()
{
  // Derived classes stop their threads in their own destructors; this catches the rest.
  LockTerminated = true;
  if (LockThread.joinable())
    LockThread.join();
}

void TAppInstance::DoMessage(const std::vector<std::string>& params)
{
  if (OnParams)
    OnParams(this, params);
}

void TAppInstance::StopListening()
{
  if (ListenerThread.joinable())
    ListenerThread.join();
  Listening = false;
}

void TAppInstance::Release()
{
  LockTerminated = true;
  if (LockThread.joinable())
    LockThread.join();
  StopListening();
}

void TAppInstance::BringToFront()
{
  TBringToFrontHandler handler;
  {
    std::lock_guard<std::mutex> lock(gHookLock);
    handler = gBringToFront;
  }
  if (handler)
    handler();
}

void TAppInstance::StartLockThread()
{
  if (LockThread.joinable())
    return;
  LockTerminated = false;
  LockDone = false;
  LockThread = std::thread([this] {
    while (!LockTerminated.load()) {
      if (StartListening())
        break;
      SleepMs(50);
    }
    LockDone = true;
  });
}

void TAppInstance::Deliver(const std::vector<std::string>& params)
{
  TAppInstancePoster poster;
  {
    std::lock_guard<std::mutex> lock(gHookLock);
    poster = gPoster;
  }
  if (!poster)
    return;
  poster([this, &params] { DoMessage(params); });
}

void TAppInstance::StartListenerThread()
{
  ListenerThread = std::thread([this] { ListenLoop(); });
  Listening = true;
}

// --- TWindowsAppInstance ------------------------------------------------------------------------

TWindowsAppInstance::TWindowsAppInstance(std::string instanceId) : TAppInstance(std::move(instanceId))
{
  std::string reason;
  const std::string folder = SocketFolder(reason);
  if (folder.empty()) {
    SocketUnavailable = true;
    UnavailableReason = reason;
    PipeName.clear();
    return;
  }
  PipeName = folder + "/AppInstance-" + AppInstanceSession() + "-" + InstanceId;
}

TWindowsAppInstance::~TWindowsAppInstance()
{
  TWindowsAppInstance::Release();
}

void TWindowsAppInstance::Release()
{
  // The wait first, so that it cannot take the lock again; the lock last, once the name is no
  // longer ours to remove.
  TAppInstance::Release();
  CloseHandles();
}

void TWindowsAppInstance::CloseHandles()
{
  if (PipeHandle >= 0) {
    // Only the lock holder reaches here with a socket, so the name is still ours to remove.
    unlink(PipeName.c_str());
    close(PipeHandle);
    PipeHandle = -1;
  }
  if (StopEvent >= 0) {
    close(StopEvent);
    StopEvent = -1;
  }
  if (LockHandle >= 0) {
    close(LockHandle);
    LockHandle = -1;
  }
}

bool TWindowsAppInstance::StartListening()
{
  std::lock_guard<std::mutex> guard(StartLock);
  if (IsListening())
    return true;
  sockaddr_un addr{};
  if (PipeName.empty() || !MakeAddress(PipeName, addr)) {
    if (!PipeName.empty())
      UnavailableReason = PipeName + ": name too long for a local socket";
    SocketUnavailable = true;
    return false;
  }
  auto unavailable = [this](const std::string& what) {
    UnavailableReason = what + ": " + std::strerror(errno);
    SocketUnavailable = true;
    return false;
  };

  // Close-on-exec throughout: a copy started by a restart must not inherit the lock and then
  // wait for itself.
  if (LockHandle < 0) {
    const std::string lockName = PipeName + ".lock";
    const int fd = open(lockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
      return unavailable(lockName);
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int err = errno;
      close(fd);
      if (err == EWOULDBLOCK)
        return false;  // another copy owns the instance
      errno = err;
      return unavailable(lockName);
    }
    LockHandle = fd;
  }

  // The lock is ours: whatever socket is left under the name belongs to a copy that has ended.
  unlink(PipeName.c_str());
  const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0)
    return unavailable("socket");
  if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(s, 16) != 0) {
    const int err = errno;
    close(s);
    errno = err;
    return unavailable(PipeName);
  }
  const int ev = eventfd(0, EFD_CLOEXEC);
  if (ev < 0) {
    const int err = errno;
    unlink(PipeName.c_str());
    close(s);
    errno = err;
    return unavailable("eventfd");
  }
  PipeHandle = s;
  StopEvent = ev;
  SocketUnavailable = false;
  StartListenerThread();
  IsPrimary = true;
  return true;
}

void TWindowsAppInstance::StopListening()
{
  if (ListenerThread.joinable() && StopEvent >= 0)
    WriteEventFd(StopEvent);
  TAppInstance::StopListening();
}

void TWindowsAppInstance::ListenLoop()
{
  for (;;) {
    pollfd fds[2] = {{StopEvent, POLLIN, 0}, {PipeHandle, POLLIN, 0}};
    const int n = poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return;
    }
    if (fds[0].revents)
      return;
    if (fds[1].revents & (POLLERR | POLLNVAL))
      return;
    if (!(fds[1].revents & POLLIN))
      continue;
    const int client = accept4(PipeHandle, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN || errno == EMFILE || errno == ENFILE ||
          errno == ENOBUFS || errno == ENOMEM)
        continue;
      return;
    }
    ServeClient(client);
    close(client);
  }
}

void TWindowsAppInstance::ServeClient(int client)
{
  // Only copies run by the same user may talk to us.
  ucred cred{};
  socklen_t len = sizeof(cred);
  if (getsockopt(client, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred) || cred.uid != getuid())
    return;

  // One message per connection, ended by the sender closing its end: read it to the end, within
  // the time and size limits, or drop it whole.
  std::string message;
  const int64_t deadline = NowMs() + MessageTimeoutMs;
  char buffer[65536];
  for (;;) {
    const int64_t left = deadline - NowMs();
    if (left <= 0)
      return;
    pollfd fds[2] = {{client, POLLIN, 0}, {StopEvent, POLLIN, 0}};
    const int n = poll(fds, 2, int(left));
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return;
    }
    if (n == 0)
      return;
    if (fds[1].revents)
      return;
    const ssize_t got = read(client, buffer, sizeof(buffer));
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN)
        continue;
      return;
    }
    if (got == 0)
      break;
    if (message.size() + size_t(got) > MaxMessageSize)
      return;
    message.append(buffer, size_t(got));
  }
  if (message.empty())
    return;
  Deliver(DecodeAppInstanceMessage(message));
}

bool TWindowsAppInstance::SendToPrimary(const std::vector<std::string>& params)
{
  // Wait up to 5 s for the owner's socket: it may be between taking the lock and listening.
  const int64_t deadline = NowMs() + 5000;
  for (;;) {
    bool retry = false;
    if (TrySendToPrimary(params, retry))
      return true;
    if (!retry || NowMs() >= deadline)
      return false;
    SleepMs(20);
  }
}

bool TWindowsAppInstance::TrySendToPrimary(const std::vector<std::string>& params, bool& retry)
{
  retry = false;
  sockaddr_un addr{};
  if (PipeName.empty() || !MakeAddress(PipeName, addr))
    return false;
  const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0)
    return false;
  if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    const int err = errno;
    close(s);
    retry = err == ENOENT || err == ECONNREFUSED || err == EAGAIN || err == EINTR;
    return false;
  }
  const std::string message = EncodeAppInstanceMessage(params);
  bool ok = true;
  size_t done = 0;
  while (done < message.size()) {
    const ssize_t w = send(s, message.data() + done, message.size() - done, MSG_NOSIGNAL);
    if (w < 0) {
      if (errno == EINTR)
        continue;
      ok = false;
      break;
    }
    done += size_t(w);
  }
  close(s);
  return ok;
}

// --- helpers ------------------------------------------------------------------------------------

std::string AppInstanceId(const std::string& programPath)
{
  THash_MD5 md5;
  const TBytes digest = md5.ComputeHash(reinterpret_cast<const uint8_t*>(programPath.data()), 0,
                                        int32_t(programPath.size()));
  static const char* hex = "0123456789abcdef";
  std::string id;
  for (uint8_t b : digest) {
    id += hex[b >> 4];
    id += hex[b & 15];
  }
  return id;
}

std::string AppInstanceSession()
{
  // The value becomes part of a file name: anything but a short plain name is ignored.
  const char* env = std::getenv("XDG_SESSION_ID");
  if (!env || !*env)
    return "0";
  const std::string s(env);
  if (s.size() > 64)
    return "0";
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-'))
      return "0";
  return s;
}

std::string EncodeAppInstanceMessage(const std::vector<std::string>& params)
{
  std::string m;
  for (const auto& p : params) {
    m += p;
    m += "\r\n";
  }
  return m;
}

std::vector<std::string> DecodeAppInstanceMessage(const std::string& message)
{
  std::vector<std::string> lines;
  size_t i = 0;
  const size_t n = message.size();
  while (i < n) {
    size_t j = i;
    while (j < n && message[j] != '\r' && message[j] != '\n')
      ++j;
    lines.push_back(message.substr(i, j - i));
    if (j < n && message[j] == '\r' && j + 1 < n && message[j + 1] == '\n')
      ++j;
    if (j < n)
      ++j;
    i = j;
  }
  return lines;
}

bool HasRestartSwitch(const std::vector<std::string>& params)
{
  for (const auto& p : params)
    if (p == "/restart" || p == "-restart")
      return true;
  return false;
}

TAppInstance& InitAppInstance(const std::string& programPath, const std::vector<std::string>& params)
{
  DoneAppInstance();
  auto gate = std::make_unique<TWindowsAppInstance>(AppInstanceId(programPath));
  TWindowsAppInstance& g = *gate;
  gAppInstance = std::move(gate);
  if (HasRestartSwitch(params)) {
    g.IsPrimary = true;
    if (!g.SocketUnavailable)
      g.StartLockThread();
    return g;
  }
  std::vector<std::string> message{programPath};
  message.insert(message.end(), params.begin(), params.end());
  // The lock holder may be between taking the lock and listening, or ending (it gives the lock up
  // right after its socket): until one of the two shows, try both.
  const int64_t deadline = NowMs() + 5000;
  for (;;) {
    if (g.StartListening())
      return g;
    if (g.SocketUnavailable) {
      // Without a socket no other copy can be found either: run alone rather than not at all.
      std::fprintf(stderr, "Wardlight: single-instance check unavailable (%s); starting anyway\n",
                   g.UnavailableReason.c_str());
      g.IsPrimary = true;
      return g;
    }
    bool retry = false;
    if (g.TrySendToPrimary(message, retry) || !retry || NowMs() >= deadline)
      return g;
    SleepMs(20);
  }
}

TAppInstance& InitAppInstance()
{
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return InitAppInstance(ec ? std::string() : exe.string(), ProgramParameters());
}

TAppInstance* AppInstance()
{
  return gAppInstance.get();
}

void DoneAppInstance()
{
  gAppInstance.reset();
}
