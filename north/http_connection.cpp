#include "north/http_connection.h"

namespace north {

bool HttpConnection::read(std::string_view bytes) {
  if (phase_ != Phase::reading) return false;
  return reader_.take(bytes) != RequestReader::State::reading;
}

void HttpConnection::answer(std::string bytes, std::int64_t nowMs) {
  phase_ = Phase::sending;
  out_ = std::move(bytes);
  sent_ = 0;
  deadlineMs_ = nowMs + answerDeadlineMs;
}

std::string_view HttpConnection::unsent() const noexcept {
  if (phase_ != Phase::sending) return {};
  return std::string_view(out_).substr(sent_);
}

void HttpConnection::sent(std::size_t n, std::int64_t nowMs) {
  if (phase_ != Phase::sending) return;
  sent_ += n;
  if (sent_ < out_.size()) return;
  phase_ = Phase::closing;
  out_.clear();
  out_.shrink_to_fit();
  deadlineMs_ = nowMs + closeWaitMs;
}

}  // namespace north
