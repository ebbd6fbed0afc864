// A host's whole stored history in one list, newest first, read as the parts are read.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "Core.HostManager.h"

inline std::vector<TCheckHistoryRecord> WholeHistory(THostManager& manager, int32_t id)
{
  THistoryCursor cursor;
  return manager.GetHistory(id, cursor, std::numeric_limits<size_t>::max());
}
