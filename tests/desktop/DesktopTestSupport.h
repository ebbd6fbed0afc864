// Helpers shared by the desktop tests.
#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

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

}  // namespace wltest
