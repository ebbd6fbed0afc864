// What the whole socket stack shares: the network exception family, the result kinds of the
// platform layer, resolved endpoints and poll items.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Base.SysUtils.h"
#include "NetUtil.h"

// Root of the network failures. Callers tell failures apart by class alone (the monitoring core
// counts resolve, connect and time-out failures as an unreachable host), so each raiser picks its
// class with care. A non-zero code adds " [code]: system text" to the message.
class ECorvaneException : public Exception {
public:
  ECorvaneException(const std::string& message, int code);
  int Code = 0;
};

class ECorvaneSocketError : public ECorvaneException { using ECorvaneException::ECorvaneException; };
class ECorvaneConnectError : public ECorvaneException { using ECorvaneException::ECorvaneException; };
class ECorvaneSendError : public ECorvaneException { using ECorvaneException::ECorvaneException; };
class ECorvaneReceiveError : public ECorvaneException { using ECorvaneException::ECorvaneException; };
class ECorvaneTimeoutError : public ECorvaneException { using ECorvaneException::ECorvaneException; };
class ECorvaneDisconnected : public ECorvaneException { using ECorvaneException::ECorvaneException; };
class ECorvaneResolveError : public ECorvaneException { using ECorvaneException::ECorvaneException; };
class ECorvaneInterrupted : public ECorvaneException { using ECorvaneException::ECorvaneException; };

// The system's text for an error code: strerror for errno values, gai_strerror for the
// resolver's own (negative) codes; one trailing line break removed.
std::string SysErrorMessage(int code);

// Outcome of one platform socket call.
enum class TSysResult : uint8_t {
  srOk = 0,
  srWouldBlock = 1,
  srInProgress = 2,
  srConnectionLost = 3,
  srInterrupted = 4,
  srTimedOut = 5,
  srFailed = 6,
};

// One resolved socket address.
struct TEndpoint {
  TIpAddressFamily Family = TIpAddressFamily::afIPv4;
  std::string Address;  // numeric, as the platform formats it, no brackets, no zone
  uint16_t Port = 0;    // host byte order
  uint32_t ScopeId = 0; // 0 for IPv4
};
using TEndpointArray = std::vector<TEndpoint>;

using TSocketHandle = uint64_t;
constexpr TSocketHandle INVALID_SOCKET_HANDLE = ~TSocketHandle(0);

enum class TPollEvent : uint8_t { peRead = 0, peWrite = 1, peError = 2, peHangUp = 3, peInvalid = 4 };

// A set of poll events, one bit per event.
struct TPollEvents {
  uint8_t Bits = 0;

  TPollEvents() = default;
  TPollEvents(std::initializer_list<TPollEvent> events)
  {
    for (TPollEvent e : events)
      Include(e);
  }
  void Include(TPollEvent e) { Bits = static_cast<uint8_t>(Bits | (1u << static_cast<unsigned>(e))); }
  bool Has(TPollEvent e) const { return (Bits >> static_cast<unsigned>(e)) & 1u; }
  bool Empty() const { return Bits == 0; }
  bool operator==(const TPollEvents&) const = default;
};

struct TPollItem {
  TSocketHandle Handle = INVALID_SOCKET_HANDLE;
  TPollEvents Events;   // only peRead and peWrite mean anything here
  TPollEvents REvents;  // filled by polling
};
using TPollItemArray = std::vector<TPollItem>;
