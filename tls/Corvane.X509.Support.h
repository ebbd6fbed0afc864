// What the files of the X.509 unit share: its failure and the byte-range and single-element
// checks every reader uses. Included by the unit's own files only.
#pragma once

#include <cstdint>

#include "Corvane.X509.h"

namespace CorvaneX509Support {

[[noreturn]] inline void Fail(const char* message) { throw ECorvaneX509Error(message); }

inline bool RangeFits(const TBytes& buffer, int32_t offset, int32_t count)
{
  return offset >= 0 && count >= 0 && static_cast<int64_t>(offset) <= static_cast<int64_t>(buffer.size()) &&
         static_cast<int64_t>(buffer.size()) - offset >= count;
}

inline void CheckByteRange(const TBytes& buffer, int32_t offset, int32_t count)
{
  if (!RangeFits(buffer, offset, count))
    Fail("DER byte range is out of bounds");
}

// A reader over a whole byte string that must hold exactly one element.
inline void ReadSole(const TBytes& buffer, TDerElement& element, uint8_t tag, const char* trailingMessage)
{
  TDerReader reader;
  reader.Init(buffer, 0, static_cast<int32_t>(buffer.size()));
  reader.ReadExpected(element, tag);
  if (!reader.AtEnd())
    Fail(trailingMessage);
}

inline constexpr size_t kMaxExtensions = 4096;
inline constexpr const char* kOidCommonName = "2.5.4.3";

// An optional [tag] EXPLICIT small INTEGER: false, with nothing read, when the next element
// carries another tag.
inline bool ReadExplicitSmallInteger(TDerReader& reader, const TBytes& buffer, uint8_t tag, const char* trailingMessage,
                                     int32_t& value)
{
  if (reader.PeekTag() != tag)
    return false;
  TDerElement e;
  reader.ReadElement(e);
  TDerReader inner;
  reader.EnterElement(e, inner);
  TDerElement n;
  inner.ReadExpected(n, 0x02);
  if (!inner.AtEnd())
    Fail(trailingMessage);
  value = DerSmallInteger(buffer, n);
  return true;
}

}  // namespace CorvaneX509Support
