// The TLS transport over a scripted inner transport: what it hands the inner transport (bytes,
// time-outs, close) and how each way a handshake can end reaches the caller.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>

#include "Corvane.Transport.Sync.h"
#include "TlsTestUtil.h"

namespace {

using tlstest::Hex;
using tlstest::ToHex;

// Answers each Read with the next scripted chunk (0 once they are used up) and records the rest.
class TScriptedTransport : public TCorvaneStreamTransport {
public:
  int Read(void* buffer, int count) override
  {
    ++reads;
    if (chunks.empty())
      return 0;
    TBytes next = chunks.front();
    chunks.pop_front();
    const int n = std::min(count, static_cast<int>(next.size()));
    std::memcpy(buffer, next.data(), static_cast<size_t>(n));
    return n;
  }
  void Write(const void* data, int count) override
  {
    const auto* p = static_cast<const uint8_t*>(data);
    written.insert(written.end(), p, p + count);
  }
  void Close() override { closed = true; }
  bool GetConnected() override { return !closed; }
  void SetTimeout(int32_t milliseconds) override { timeouts.push_back(milliseconds); }

  std::deque<TBytes> chunks;
  TBytes written;
  std::vector<int32_t> timeouts;
  int reads = 0;
  bool closed = false;
};

struct Scripted {
  explicit Scripted(std::deque<TBytes> chunks, const std::string& host = "example.com")
  {
    auto owned = std::make_unique<TScriptedTransport>();
    inner = owned.get();
    inner->chunks = std::move(chunks);
    std::unique_ptr<TCorvaneStreamTransport> base = std::move(owned);
    transport = std::make_unique<TCorvaneTlsTransport>(std::move(base), host);
  }
  TScriptedTransport* inner;
  std::unique_ptr<TCorvaneTlsTransport> transport;
};

// The message and class of what Handshake raised.
std::string HandshakeError(TCorvaneTlsTransport& t)
{
  try {
    t.Handshake();
  } catch (const ECorvaneException& e) {
    return (typeid(e) == typeid(ECorvaneException) ? "" : "(subclass) ") + std::string(e.what());
  } catch (const std::exception& e) {
    return std::string("(foreign) ") + e.what();
  }
  return "(none)";
}

}  // namespace

TEST(TlsTransport, ZeroCountsStartNothing)
{
  Scripted s({});
  char buffer[1];
  EXPECT_EQ(s.transport->Read(buffer, 0), 0);
  s.transport->Write(buffer, 0);
  EXPECT_EQ(s.transport->Client().State(), TCorvaneTlsState::tsNew);
  EXPECT_TRUE(s.inner->timeouts.empty());
  EXPECT_TRUE(s.inner->written.empty());
  EXPECT_FALSE(s.transport->IsSecured());
}

TEST(TlsTransport, PeerAlertBecomesTlsErrorAndNoLimitIsAppliedOnce)
{
  Scripted s({Hex("15030300020228")});
  EXPECT_EQ(HandshakeError(*s.transport), "TLS: Peer sent TLS alert 40");
  // The ClientHello went out; no alert answers the peer's own.
  ASSERT_GT(s.inner->written.size(), 5u);
  EXPECT_EQ(ToHex(TBytes(s.inner->written.begin(), s.inner->written.begin() + 3)), "160301");
  EXPECT_EQ(s.inner->timeouts, std::vector<int32_t>{0});
  // The session stays failed; every later call reports the same.
  EXPECT_EQ(HandshakeError(*s.transport), "TLS: Peer sent TLS alert 40");
  char buffer[4];
  EXPECT_THROW(s.transport->Read(buffer, 4), ECorvaneException);
  // Closing a failed session sends nothing more and closes the inner transport.
  const size_t before = s.inner->written.size();
  s.transport->Close();
  EXPECT_EQ(s.inner->written.size(), before);
  EXPECT_TRUE(s.inner->closed);
}

TEST(TlsTransport, OwnFatalAlertIsSentBeforeTheError)
{
  Scripted s({Hex("1603034801")});
  EXPECT_EQ(HandshakeError(*s.transport), "TLS: TLS record is too large");
  const TBytes& w = s.inner->written;
  ASSERT_GT(w.size(), 7u);
  EXPECT_EQ(ToHex(TBytes(w.end() - 7, w.end())), "15030300020216");
}

TEST(TlsTransport, CloseDuringHandshake)
{
  {
    Scripted s({});
    EXPECT_EQ(HandshakeError(*s.transport), "TLS: the peer closed during the handshake");
  }
  {
    // A close_notify before the ServerHello is an orderly close all the same.
    Scripted s({Hex("15030300020100")});
    EXPECT_EQ(HandshakeError(*s.transport), "TLS: the peer closed during the handshake");
  }
}

TEST(TlsTransport, TimeoutsAndConstruction)
{
  Scripted s({});
  EXPECT_THROW(s.transport->SetTimeout(-1), EArgumentOutOfRangeException);
  s.transport->SetTimeout(60000);
  EXPECT_EQ(HandshakeError(*s.transport), "TLS: the peer closed during the handshake");
  ASSERT_FALSE(s.inner->timeouts.empty());
  EXPECT_GT(s.inner->timeouts.front(), 0);
  EXPECT_LE(s.inner->timeouts.front(), 60000);

  std::unique_ptr<TCorvaneStreamTransport> none;
  EXPECT_THROW(TCorvaneTlsTransport(std::move(none), "example.com"), EArgumentException);
}

TEST(TlsTransport, UnusableServerNameIsATlsError)
{
  Scripted s({}, std::string(254, 'a'));
  EXPECT_EQ(HandshakeError(*s.transport), "TLS: TLS server name has an invalid length");
  EXPECT_TRUE(s.inner->written.empty());
  EXPECT_EQ(HandshakeError(*s.transport), "TLS: TLS server name has an invalid length");
}
