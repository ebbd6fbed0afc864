// One blocking byte-stream interface over a plain connection (and, in the TLS client, over a TLS
// session), so that the SMTP and HTTP clients and the monitoring core talk to either alike.
#pragma once

#include <cstdint>
#include <memory>

#include "Base.SysUtils.h"
#include "Corvane.Sync.h"

class TCorvaneStreamTransport {
public:
  TCorvaneStreamTransport() = default;
  virtual ~TCorvaneStreamTransport() = default;
  TCorvaneStreamTransport(const TCorvaneStreamTransport&) = delete;
  TCorvaneStreamTransport& operator=(const TCorvaneStreamTransport&) = delete;

  // The number of bytes read, 0 at the end of the stream.
  virtual int Read(void* buffer, int count) = 0;
  // Writes every byte or raises.
  virtual void Write(const void* data, int count) = 0;
  virtual void Close() = 0;
  virtual bool GetConnected() = 0;
  virtual void SetTimeout(int32_t milliseconds) = 0;
  virtual bool IsSecured() { return false; }
  virtual int GetPeerCertificateCount() { return 0; }
  // A plain transport has no peer certificates: the output is emptied and any index is out
  // of range.
  virtual void GetPeerCertificate(TBytes& der, int index);
};

class TCorvaneSocketTransport : public TCorvaneStreamTransport {
public:
  // Takes the socket; raises EArgumentException "socket" for none.
  explicit TCorvaneSocketTransport(std::unique_ptr<TCorvaneTcpSocket> socket);
  ~TCorvaneSocketTransport() override;

  int Read(void* buffer, int count) override;
  void Write(const void* data, int count) override;
  void Close() override;
  bool GetConnected() override;
  void SetTimeout(int32_t milliseconds) override;

  TCorvaneTcpSocket& Socket() { return *socket_; }

private:
  std::unique_ptr<TCorvaneTcpSocket> socket_;
};
