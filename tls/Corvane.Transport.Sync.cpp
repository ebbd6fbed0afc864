#include "Corvane.Transport.Sync.h"

void TCorvaneStreamTransport::GetPeerCertificate(TBytes& der, int index)
{
  der.clear();
  throw ERangeError(Format("peer certificate index %d is out of range", {index}));
}

TCorvaneSocketTransport::TCorvaneSocketTransport(std::unique_ptr<TCorvaneTcpSocket> socket)
{
  if (!socket)
    throw EArgumentException("socket");
  socket_ = std::move(socket);
}

TCorvaneSocketTransport::~TCorvaneSocketTransport() = default;

int TCorvaneSocketTransport::Read(void* buffer, int count)
{
  return static_cast<int>(socket_->Receive(buffer, count > 0 ? static_cast<size_t>(count) : 0));
}

void TCorvaneSocketTransport::Write(const void* data, int count)
{
  if (count > 0)
    socket_->Send(data, static_cast<size_t>(count));
}

void TCorvaneSocketTransport::Close() { socket_->Close(); }

bool TCorvaneSocketTransport::GetConnected() { return socket_->Connected; }

void TCorvaneSocketTransport::SetTimeout(int32_t milliseconds) { socket_->SetIoTimeout(milliseconds); }
