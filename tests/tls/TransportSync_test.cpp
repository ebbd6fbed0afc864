/*
 * Runs the plain socket transport over a real loopback connection, from the refused null socket
 * through time-out, reads and Close. The listener sends five bytes, and the wrapped socket is
 * inspected through the transport to see that settings and closing reach it.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Corvane.Transport.Sync.h"
#include "LoopbackPeer.h"

namespace {

using wltest::LoopbackListener;

TEST(SocketTransport, WrapsTheSocket)
{
  EXPECT_THROW(TCorvaneSocketTransport(nullptr), EArgumentException);
  LoopbackListener listener;
  listener.Serve([](int fd) { wltest::SendAll(fd, "hello"); });
  auto socket = std::make_unique<TCorvaneTcpSocket>();
  socket->Connect("127.0.0.1", static_cast<uint16_t>(listener.Port()));
  TCorvaneSocketTransport t(std::move(socket));
  EXPECT_TRUE(t.GetConnected());
  EXPECT_FALSE(t.IsSecured());
  EXPECT_EQ(t.GetPeerCertificateCount(), 0);
  // Filled beforehand so that the later empty check proves the failing call clears its output.
  TBytes der{1, 2, 3};
  try {
    t.GetPeerCertificate(der, 2);
    ADD_FAILURE() << "no range error";
  } catch (const ERangeError& e) {
    EXPECT_STREQ(e.what(), "peer certificate index 2 is out of range");
  }
  EXPECT_TRUE(der.empty());
  t.SetTimeout(3000);
  EXPECT_EQ(t.Socket().IoTimeout, 3000);
  std::string got;
  char buf[16];
  while (int n = t.Read(buf, sizeof buf))
    got.append(buf, static_cast<size_t>(n));
  EXPECT_EQ(got, "hello");
  // Holds only after the loop has read up to the peer's end of stream.
  EXPECT_FALSE(t.GetConnected());
  t.Close();
  EXPECT_FALSE(t.Socket().IsOpen());
}

}  // namespace
