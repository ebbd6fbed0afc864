// One blocking byte-stream interface over a plain connection and over a TLS session, so that
// the SMTP and HTTP clients and the monitoring core talk to either alike.
#pragma once

#include <cstdint>
#include <memory>

#include "Base.SysUtils.h"
#include "Corvane.Sync.h"
#include "Corvane.Tls.h"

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

// Drives one TLS engine over an inner transport; every public operation runs under one
// deadline. Failures leave only as the network exception family: anything else becomes an
// ECorvaneException "TLS: " followed by its message.
class TCorvaneTlsTransport : public TCorvaneStreamTransport {
public:
  // Takes the inner transport once the engine exists; raises EArgumentException
  // "inner transport" for none, and leaves it with the caller when the engine cannot be made.
  TCorvaneTlsTransport(std::unique_ptr<TCorvaneStreamTransport>&& inner, const std::string& serverName);
  // The socket belongs to the transport from the call on, also when the call fails.
  TCorvaneTlsTransport(std::unique_ptr<TCorvaneTcpSocket> socket, const std::string& serverName);
  ~TCorvaneTlsTransport() override;

  void Handshake();
  int Read(void* buffer, int count) override;
  void Write(const void* data, int count) override;
  void Close() override;
  bool GetConnected() override;
  // EArgumentOutOfRangeException "timeout" for a negative value; 0 means no limit.
  void SetTimeout(int32_t milliseconds) override;
  bool IsSecured() override;
  int GetPeerCertificateCount() override;
  void GetPeerCertificate(TBytes& der, int index) override;

  TCorvaneTlsClient& Client() { return *client_; }
  TCorvaneStreamTransport& Inner() { return *inner_; }

private:
  void Init(std::unique_ptr<TCorvaneStreamTransport>& inner, const std::string& serverName);
  void StartDeadline();
  void ApplyDeadline();
  void FlushOutput();
  [[noreturn]] void RaiseSessionError();
  void EnsureHandshake();
  void Pump(int n);
  template <class F>
  auto Converted(F&& f) -> decltype(f());

  std::unique_ptr<TCorvaneStreamTransport> inner_;
  std::unique_ptr<TCorvaneTlsClient> client_;
  TBytes inBuffer_;
  TBytes outBuffer_;
  TBytes plainBuffer_;
  int32_t timeout_ = 0;
  uint64_t deadline_ = 0;
  int32_t appliedTimeout_ = -1;
};
