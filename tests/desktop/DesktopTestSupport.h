// Helpers shared by the desktop tests.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "TestSupport.h"

namespace wltest {

// Sets environment variables for one test and puts the old values back afterwards.
class EnvGuard {
public:
  void Set(const char* name, const char* value)
  {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name);
      saved_.emplace(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~EnvGuard()
  {
    for (auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// The line a peer announces itself with on its standard output, which the peer's start sent to
// the file: answered once the peer has written it whole (a peer writes it when it is ready, so
// what it names is ready by then), empty when the peer ended first. The time limit only guards
// against a peer that hangs; it is far beyond any start-up, however busy the machine.
inline std::string AnnouncedLine(const std::filesystem::path& file, const PeerProcess& peer,
                                 std::chrono::milliseconds guard = std::chrono::minutes(5))
{
  const auto end = std::chrono::steady_clock::now() + guard;
  for (;;) {
    const std::string text = ReadFileText(file);
    const size_t nl = text.find('\n');
    if (nl != std::string::npos)
      return text.substr(0, nl);
    if (!peer.Running() || std::chrono::steady_clock::now() >= end)
      return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Starts a private session bus whose socket is `bus` in the folder, open to every name and
// message, and waits until the daemon prints its address: it prints it once it listens, so a
// client may connect at once (the socket file is there a moment before that). Answers the
// address, or an empty text when the daemon did not start; what the daemon says else is in
// daemon.log.
inline std::string StartPrivateSessionBus(const std::filesystem::path& folder, PeerProcess& daemon)
{
  const std::string socket = (folder / "bus").string();
  {
    std::ofstream conf(folder / "bus.conf");
    conf << "<busconfig><type>session</type><listen>unix:path=" << socket
         << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
            "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/>"
            "</policy></busconfig>\n";
  }
  if (!daemon.Start({"sh", "-c", "exec dbus-daemon --nofork --nopidfile --print-address=1 --config-file=\"$1\" 2>\"$2\"",
                     "sh", (folder / "bus.conf").string(), (folder / "daemon.log").string()},
                    folder / "bus.address"))
    return {};
  return AnnouncedLine(folder / "bus.address", daemon);
}

// The process's resident memory in KiB as /proc/self/status gives it: "VmRSS" now, "VmHWM" the
// peak since the start or since ResetPeakResident. -1 when the field cannot be read.
inline long ResidentKiB(const std::string& field)
{
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) {
      std::istringstream value(line.substr(field.size() + 1));
      long kib = -1;
      value >> kib;
      return kib;
    }
  }
  return -1;
}

// Starts a new peak of resident memory at the present size; false where the kernel does not
// offer that.
inline bool ResetPeakResident()
{
  std::ofstream refs("/proc/self/clear_refs");
  refs << "5";
  refs.flush();
  return static_cast<bool>(refs);
}

// A self-signed certificate for 127.0.0.1 and its key, made by openssl in the folder; the paths
// of both, or empty paths when openssl failed.
inline std::pair<std::string, std::string> MakeLoopbackCertificate(const std::filesystem::path& folder)
{
  const std::string cert = (folder / "peer.pem").string(), key = (folder / "peer.key").string();
  const std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 "
                              "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
                              key + "' -out '" + cert + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0 || !std::filesystem::exists(cert))
    return {};
  return {cert, key};
}

}  // namespace wltest
