// Key codes of keyboard input as the engine's elements receive them: the virtual-key numbers of
// the keys, and the modifier flags passed beside them. The HTML view maps its toolkit's keys
// onto these.
#pragma once

#include <cstdint>

enum TQuillonKey : int32_t {
  qkBack = 0x08,
  qkTab = 0x09,
  qkReturn = 0x0D,
  qkEscape = 0x1B,
  qkSpace = 0x20,
  qkPrior = 0x21,
  qkNext = 0x22,
  qkEnd = 0x23,
  qkHome = 0x24,
  qkLeft = 0x25,
  qkUp = 0x26,
  qkRight = 0x27,
  qkDown = 0x28,
  qkDelete = 0x2E,
  qkA = 0x41,
  qkC = 0x43,
  qkV = 0x56,
  qkX = 0x58,
  qkZ = 0x5A,
};

enum TQuillonShiftFlag : uint32_t { qsShift = 1, qsAlt = 2, qsCtrl = 4 };
