// The parts of the TCP socket classes that do not depend on the system.
#include "platform/tcp_socket.h"

namespace platform {

TcpStream::~TcpStream() { close(); }

TcpStream::TcpStream(TcpStream&& other) noexcept
    : handle_(other.handle_),
      waitsInReceive_(other.waitsInReceive_),
      receiveTimeoutMs_(other.receiveTimeoutMs_),
      refused_(other.refused_) {
  other.handle_ = noSocket;
}

TcpStream& TcpStream::operator=(TcpStream&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    waitsInReceive_ = other.waitsInReceive_;
    receiveTimeoutMs_ = other.receiveTimeoutMs_;
    refused_ = other.refused_;
    other.handle_ = noSocket;
  }
  return *this;
}

TcpListener::~TcpListener() { close(); }

}  // namespace platform
