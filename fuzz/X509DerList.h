// The X.509 targets read their input as a server's certificate list: top-level DER elements one
// after the other, as many as the target takes; whatever cannot be read as one more element
// becomes the last entry, so the parser sees broken certificates too.
#pragma once

#include <cstddef>

#include "Corvane.X509.Chain.h"

inline TCorvaneX509DerList SplitDerElements(const TBytes& input, size_t maxEntries)
{
  TCorvaneX509DerList list;
  TDerReader reader;
  reader.Init(input, 0, static_cast<int32_t>(input.size()));
  try {
    while (!reader.AtEnd() && list.size() < maxEntries) {
      TDerElement e;
      reader.ReadElement(e);
      list.push_back(DerElementBytes(input, e));
    }
  } catch (const ECorvaneX509Error&) {
    list.push_back(DerCopyBytes(input, reader.Pos, reader.Limit - reader.Pos));
  }
  return list;
}
