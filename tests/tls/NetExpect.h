// Expectations shared by the network tests: the exception a call raises, its message with the
// system's text for a code, and how long a call took.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <typeinfo>

#include "Base.Sync.h"

namespace wltest {

// Milliseconds a call took.
template <class F>
uint64_t Elapsed(F&& f)
{
  uint64_t start = GetTickCount64();
  f();
  return GetTickCount64() - start;
}

// Runs f and returns the exception of class E it raised (failing the test when it raised none
// or another class).
template <class E, class F>
E Catch(F&& f)
{
  try {
    f();
  } catch (const E& e) {
    return e;
  } catch (const std::exception& e) {
    ADD_FAILURE() << "unexpected exception " << typeid(e).name() << ": " << e.what();
    return E("", 0);
  }
  ADD_FAILURE() << "no exception";
  return E("", 0);
}

inline std::string WithCode(const std::string& text, int code)
{
  return text + " [" + std::to_string(code) + "]: " + std::strerror(code);
}

}  // namespace wltest
