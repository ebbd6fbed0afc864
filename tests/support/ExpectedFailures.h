// Known departures from a reference, listed with their reasons. A listed case must still fail:
// when it starts to agree, the test says so and the entry is to be removed. Cases are never
// skipped.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace wltest {

class ExpectedFailures {
public:
  ExpectedFailures(std::initializer_list<std::pair<const std::string, std::string>> entries) : entries_(entries) {}

  // The reason a case is listed; empty when it is not.
  std::string Reason(const std::string& key) const
  {
    const auto it = entries_.find(key);
    return it == entries_.end() ? std::string() : it->second;
  }

  // Checks a case: an unlisted case must agree, a listed one must not.
  void Check(const std::string& key, bool agrees, const std::string& detail) const
  {
    const std::string reason = Reason(key);
    if (reason.empty())
      EXPECT_TRUE(agrees) << key << ": " << detail;
    else
      EXPECT_FALSE(agrees) << key << " agrees now; remove it from the departures (" << reason << ")";
  }

private:
  std::map<std::string, std::string> entries_;
};

}  // namespace wltest
