// Feeds arbitrary server bytes to the TLS engine after its ClientHello, in pieces the input
// chooses, draining what it queues after every step as the transport does. The engine draws its
// randoms from a counter so that a finding replays the same way.
#include <cstdint>
#include <cstring>

#include "Corvane.Tls.h"

namespace {

uint8_t gCounter = 0;

TBytes CountingRandom(int32_t count)
{
  TBytes out(static_cast<size_t>(count));
  for (auto& b : out)
    b = ++gCounter;
  return out;
}

class TFuzzClient : public TCorvaneTlsClient {
public:
  explicit TFuzzClient(const std::string& host) : TCorvaneTlsClient(host) { RandomBytes_ = &CountingRandom; }
};

void Drain(TCorvaneTlsClient& client, TBytes& scratch)
{
  while (client.PendingOutputSize() > 0)
    client.ReadOutput(scratch, 0, static_cast<int32_t>(scratch.size()));
  while (client.ApplicationDataSize() > 0)
    client.ReadApplicationData(scratch, 0, static_cast<int32_t>(scratch.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size == 0)
    return 0;
  const uint8_t control = data[0];
  ++data;
  --size;
  gCounter = 0;
  TFuzzClient client((control & 1) ? "192.0.2.1" : "fuzz.example");
  client.StartHandshake();
  TBytes scratch(4096);
  Drain(client, scratch);
  // 1 to 128 bytes per step, or everything at once.
  const size_t step = (control >> 1) == 0 ? size : static_cast<size_t>(control >> 1);
  size_t at = 0;
  while (at < size) {
    const size_t n = std::min(step, size - at);
    const TBytes piece(data + at, data + at + n);
    at += n;
    const TCorvaneTlsInputResult result = client.ProcessInput(piece, 0, static_cast<int32_t>(piece.size()));
    Drain(client, scratch);
    if (result == TCorvaneTlsInputResult::irFailed)
      break;
    if (client.State() == TCorvaneTlsState::tsOpen && !client.CloseNotifySent()) {
      const TBytes ping{'p', 'i', 'n', 'g'};
      client.WriteApplicationData(ping, 0, 4);
      Drain(client, scratch);
    }
  }
  for (int32_t i = 0; i < client.GetPeerCertificateCount(); ++i)
    (void)client.GetPeerCertificate(i);
  client.SendCloseNotify();
  Drain(client, scratch);
  return 0;
}
