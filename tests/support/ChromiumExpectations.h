// Expectations recorded from headless Chromium by scripts/chromium-expectations: each fixture
// page tests/engine/<lib>/chromium/<mode>/<page>.html has a <page>.json beside it holding the
// SHA-256 of the page it was made from and one result per variant. A test that reads the JSON
// of a page that was edited since fails: the expectations would no longer belong to the page.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "JsonLite.h"

namespace wltest {

// The root of the source tree (compiled in; WARDLIGHT_SOURCE_DIR in the environment overrides).
std::filesystem::path SourceDir();

// Hex SHA-256 of the bytes, lower case.
std::string Sha256Hex(const std::vector<unsigned char>& data);

// The recorded expectations of a fixture page, named relative to the source tree
// ("tests/engine/css/chromium/validity/box.html"). Adds a test failure and returns false when
// the page or its JSON is missing or malformed, or when the page's bytes no longer match the
// recorded SHA-256 (run scripts/chromium-expectations again). On success `runs` is the JSON's
// "runs" object (variant name -> the page's result).
bool LoadChromiumExpectations(const std::string& page, JsonValue& runs);

// The screenshot recorded for a page of the screenshot mode (its "default" run), checked against
// the SHA-256 recorded with it. Adds a test failure and returns an empty path when the
// expectations or the picture are missing, or the picture changed since it was recorded.
std::filesystem::path ChromiumScreenshot(const std::string& page);

// All fixture pages of a mode folder of one library, sorted, relative to the source tree.
std::vector<std::string> ChromiumFixturePages(const std::string& library, const std::string& mode);

}  // namespace wltest
