// Helpers shared by the desktop tests.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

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

// Starts a private session bus whose socket is `bus` in the folder, open to every name and
// message; answers the socket's path, or an empty path when the daemon did not start.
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
  if (!daemon.Start({"dbus-daemon", "--nofork", "--nopidfile", "--config-file=" + (folder / "bus.conf").string()},
                    folder / "daemon.log"))
    return {};
  return socket;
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
