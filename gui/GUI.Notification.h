// The status-change pop-up's records: which host changed, and to what kind of status.
#pragma once

#include <cstdint>
#include <string>

enum class TStatusChangeKind : uint8_t { sckExpiring, sckExpired, sckError, sckRecovery };

struct TStatusChangeInfo {
  std::string Name;
  TStatusChangeKind Kind = TStatusChangeKind::sckError;
};
