// Helpers shared by the desktop tests.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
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

}  // namespace wltest
