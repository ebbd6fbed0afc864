/*
 * Turns a byte count into bounded getrandom calls. Both GetBytes overloads end in
 * SystemRandomFill, which cuts the count into chunks and hands each one to the function held in
 * the atomic Request. A failed request surfaces as ECorvaneCryptoError, so a normal return means
 * the whole range was filled.
 */
#include "Corvane.Crypto.Rng.h"

#include <sys/random.h>

#include <atomic>
#include <cerrno>

#include "Corvane.Crypto.Support.h"

namespace {

constexpr int64_t MaxRequest = 1048576;

// getrandom may return fewer bytes than asked when a signal arrives; keep asking until the
// chunk is full so a chunk is one request as far as the caller can tell.
bool GetRandomRequest(void* buffer, size_t count)
{
  auto* p = static_cast<uint8_t*>(buffer);
  while (count > 0) {
    ssize_t got = getrandom(p, count, 0);
    if (got < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    // A zero return makes no progress, so it counts as failure instead of looping forever.
    if (got == 0)
      return false;
    p += got;
    count -= static_cast<size_t>(got);
  }
  return true;
}

std::atomic<CorvaneRngDetail::TSystemRandomRequest> Request{&GetRandomRequest};

}  // namespace

CorvaneRngDetail::TSystemRandomRequest CorvaneRngDetail::SetSystemRandomRequest(TSystemRandomRequest request)
{
  // Null puts the real generator back; the previous function is returned so a caller can restore
  // it.
  return Request.exchange(request ? request : &GetRandomRequest);
}

void SystemRandomFill(void* buffer, int64_t count)
{
  if (count < 0)
    throw ECorvaneCryptoError("Random byte count must not be negative");
  if (count == 0)
    return;
  if (buffer == nullptr)
    throw ECorvaneCryptoError("Random buffer must not be nil");
  auto* p = static_cast<uint8_t*>(buffer);
  // The pointer is read once, so a swap during a long fill takes effect from the next call.
  // 2500000 bytes go out as 1048576, 1048576 and 402848.
  auto request = Request.load();
  while (count > 0) {
    const int64_t chunk = count < MaxRequest ? count : MaxRequest;
    if (!request(p, static_cast<size_t>(chunk)))
      throw ECorvaneCryptoError("System entropy request failed");
    p += chunk;
    count -= chunk;
  }
}

void TCorvaneCryptoSystemRandom::GetBytes(TBytes& buffer, int32_t offset, int32_t count)
{
  const int64_t length = static_cast<int64_t>(buffer.size());
  if (offset < 0 || count < 0 || offset > length || count > length - offset)
    throw ECorvaneCryptoError("Random buffer range is out of bounds");
  if (count > 0)
    SystemRandomFill(buffer.data() + offset, count);
}

void TCorvaneCryptoSystemRandom::GetBytes(void* buffer, int32_t count) { SystemRandomFill(buffer, count); }

ICorvaneCryptoRandom& CorvaneSystemRandom()
{
  static TCorvaneCryptoSystemRandom instance;
  return instance;
}
