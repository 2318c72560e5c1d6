#pragma once
// The head of an HTTP request (its request line and header lines), read as
// its bytes come, within bounds: a client can make the server keep at most
// maxHeadBytes of it, however many lines or bytes it sends. The server
// answers GET and HEAD without a body, so a request that announces one is
// refused rather than read.

#include <cstddef>
#include <string>
#include <string_view>

namespace north {

// The request line and the header lines together, line ends included.
inline constexpr std::size_t maxHeadBytes = 16 * 1024;
// The request line alone: a longer target is no path of ours.
inline constexpr std::size_t maxRequestLineBytes = 2048;
inline constexpr std::size_t maxHeaderLines = 64;

struct HttpRequest {
  std::string method;  // "GET"
  std::string path;    // the target without its query: "/metrics"
};

class RequestReader {
 public:
  enum class State { reading, complete, refused };

  // Takes the next bytes of the connection; the state after them. Bytes after
  // a complete or refused head are not looked at.
  State take(std::string_view bytes);
  State state() const noexcept { return state_; }
  // Once complete.
  const HttpRequest& request() const noexcept { return request_; }
  // Once refused: the status to answer (400, 414, 431, 505) and why.
  int refusalStatus() const noexcept { return status_; }
  const std::string& refusalReason() const noexcept { return reason_; }
  // The bytes of the head taken so far: never more than maxHeadBytes and the one refused.
  std::size_t headBytes() const noexcept { return headBytes_; }

 private:
  void takeLine(std::string_view line);
  void requestLine(std::string_view line);
  void headerLine(std::string_view line);
  void refuse(int status, std::string reason);

  State state_ = State::reading;
  HttpRequest request_;
  std::string line_;           // the line being read, up to its line feed
  std::size_t headBytes_ = 0;  // of the head so far
  std::size_t headerLines_ = 0;
  bool requestLineRead_ = false;
  int status_ = 0;
  std::string reason_;
};

}  // namespace north
