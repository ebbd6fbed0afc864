// The single-instance gate: one running copy per login session and program file. The first copy
// owns a local socket whose name comes from the program's path; a later start sends its command
// line through the socket to the running copy and ends. A copy started with the switch "restart"
// runs at once and takes the socket over as soon as the old copy has ended.
//
// Ownership is an exclusive lock on "<socket>.lock": the kernel drops it with the process however
// the process ends, so whoever holds it may replace a stale socket left by a crashed copy.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TAppInstance;

// Called with each command line a later copy sent (its program path first, then its parameters).
using TAppInstanceParamsEvent = std::function<void(TAppInstance* sender, const std::vector<std::string>& params)>;

// Runs a call on the GUI thread and returns once it has run there. The program installs one when
// its application object exists; until then received command lines are dropped.
using TAppInstancePoster = std::function<void(const std::function<void()>& call)>;
void SetAppInstancePoster(TAppInstancePoster poster);

// Restores and raises the program's main window; installed by the program's window code.
using TBringToFrontHandler = std::function<void()>;
void SetBringToFrontHandler(TBringToFrontHandler handler);

class TAppInstance {
public:
  explicit TAppInstance(std::string instanceId);
  TAppInstance(const TAppInstance&) = delete;
  TAppInstance& operator=(const TAppInstance&) = delete;
  // Stops the restart wait, then the listener.
  virtual ~TAppInstance();

  std::string InstanceId;
  TAppInstanceParamsEvent OnParams;
  std::atomic<bool> IsPrimary{false};

  // Calls OnParams (on the GUI thread: the listener gets there through the poster).
  virtual void DoMessage(const std::vector<std::string>& params);
  virtual void StopListening();
  // Takes the instance's socket and starts listening; false when another copy owns it or the
  // socket cannot be made (see SocketUnavailable).
  virtual bool StartListening() = 0;
  // Sends a command line to the copy that owns the socket; false when it cannot be reached
  // within 5 s or the write fails.
  virtual bool SendToPrimary(const std::vector<std::string>& params) = 0;
  virtual void BringToFront();
  // Gives the instance up for a copy that is ending: the restart wait and the listener stop and
  // the socket is gone, so a copy started from then on becomes the primary instead of handing its
  // command line to this one. The program calls it as soon as its message loop has ended, before
  // it waits for anything. IsPrimary stays as it was.
  virtual void Release();

  // Starts the restart wait: tries StartListening every 50 ms until it succeeds.
  void StartLockThread();
  bool IsWaitingForLock() const { return LockThread.joinable() && !LockDone.load(); }
  bool IsListening() const { return Listening.load(); }

protected:
  // Hands a received command line to the GUI thread through the poster; dropped without one.
  void Deliver(const std::vector<std::string>& params);
  // The listener's loop; runs until the stop request.
  virtual void ListenLoop() = 0;
  void StartListenerThread();

  std::thread ListenerThread;
  // Set once the listener runs; read by other threads than the one that started it.
  std::atomic<bool> Listening{false};
  std::thread LockThread;
  std::atomic<bool> LockTerminated{false};
  std::atomic<bool> LockDone{false};
  std::mutex StartLock;
};

class TWindowsAppInstance : public TAppInstance {
public:
  explicit TWindowsAppInstance(std::string instanceId);
  ~TWindowsAppInstance() override;

  void StopListening() override;
  bool StartListening() override;
  bool SendToPrimary(const std::vector<std::string>& params) override;
  void Release() override;
  // One attempt of SendToPrimary. False with retry set when nobody listens on the socket: a copy
  // between taking the lock and listening, or one that is ending.
  bool TrySendToPrimary(const std::vector<std::string>& params, bool& retry);

  // "<runtime folder>/AppInstance-<session>-<instance id>".
  std::string PipeName;
  // Set by StartListening when the socket could not be made for a reason other than another
  // copy holding the lock (no runtime folder, a name too long for a socket address, …).
  std::atomic<bool> SocketUnavailable{false};
  std::string UnavailableReason;

  // Limits of one received message: longer or slower messages are dropped whole.
  static constexpr size_t MaxMessageSize = 1024 * 1024;
  static constexpr int MessageTimeoutMs = 1000;

protected:
  void ListenLoop() override;

private:
  void ServeClient(int client);
  void CloseHandles();

  int LockHandle = -1;
  int PipeHandle = -1;
  int StopEvent = -1;
};

// The instance id: 32 lower-case hexadecimal digits of the MD5 of the program path's bytes.
std::string AppInstanceId(const std::string& programPath);
// The session part of the socket name: $XDG_SESSION_ID when it is a plain name, else "0".
std::string AppInstanceSession();
// The message a sender writes: every text followed by CR LF.
std::string EncodeAppInstanceMessage(const std::vector<std::string>& params);
// The texts of a received message, split at CR, LF or CR LF.
std::vector<std::string> DecodeAppInstanceMessage(const std::string& message);
// Makes the folder (mode 0700) when missing; true when it is then a real folder (not a link) of
// this user that nobody else may enter. Otherwise false with the reason.
bool PrivateFolder(const std::string& folder, std::string& reason);
// True when the parameters hold the switch "restart" after "/" or "-" (letter case significant).
bool HasRestartSwitch(const std::vector<std::string>& params);

// Sets up the process's gate, before the program's application object exists: a copy started
// with "restart" is primary at once and waits for the socket; otherwise the copy owning the socket
// is primary and any other sends its command line and stays secondary. A copy that finds the
// lock taken but nobody listening keeps trying both for up to 5 s, so it becomes the primary
// when the holder turns out to be ending. A copy that cannot make
// its socket at all runs as primary without a gate (one line on stderr).
TAppInstance& InitAppInstance(const std::string& programPath, const std::vector<std::string>& params);
// The same for this process's own path (/proc/self/exe) and parameters.
TAppInstance& InitAppInstance();
// The process's gate, or nullptr before InitAppInstance.
TAppInstance* AppInstance();
// Frees the process's gate (after the program's message loop has returned).
void DoneAppInstance();
