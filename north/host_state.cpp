#include "north/host_state.h"

#include <limits>

#include "north/sparkplug_topics.h"
#include "text/text.h"

namespace north {
namespace {

// A cursor over the payload that refuses every read past its end.
class JsonCursor {
 public:
  explicit JsonCursor(std::string_view text) : text_(text) {}

  void skipSpaces() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) ++at_;
  }
  bool take(char c) {
    skipSpaces();
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  bool takeWord(std::string_view word) {
    skipSpaces();
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }
  // A member name: a string without escapes (the two names have none).
  std::optional<std::string_view> name() {
    if (!take('"')) return std::nullopt;
    const std::size_t start = at_;
    while (at_ < text_.size() && text_[at_] != '"' && text_[at_] != '\\' && static_cast<unsigned char>(text_[at_]) >= 0x20) ++at_;
    if (at_ >= text_.size() || text_[at_] != '"') return std::nullopt;
    return text_.substr(start, at_++ - start);
  }
  // A whole number as JSON writes it (no sign, no leading zero, no fraction or exponent) that fits 64 bits.
  std::optional<std::uint64_t> wholeNumber() {
    skipSpaces();
    const std::size_t start = at_;
    std::uint64_t value = 0;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
      const auto digit = static_cast<std::uint64_t>(text_[at_] - '0');
      if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
      value = value * 10 + digit;
      ++at_;
    }
    if (at_ == start || (at_ - start > 1 && text_[start] == '0')) return std::nullopt;
    if (at_ < text_.size() && (text_[at_] == '.' || text_[at_] == 'e' || text_[at_] == 'E')) return std::nullopt;
    return value;
  }
  bool atEnd() {
    skipSpaces();
    return at_ == text_.size();
  }
  std::size_t at() const noexcept { return at_; }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

std::optional<HostState> refused(std::string& why, std::string reason) {
  why = std::move(reason);
  return std::nullopt;
}

}  // namespace

std::optional<HostState> parseHostState(std::span<const std::uint8_t> payload, std::string& why) {
  if (payload.size() > hostStateMaxBytes) {
    return refused(why, "longer than " + std::to_string(hostStateMaxBytes) + " bytes (" + std::to_string(payload.size()) + ")");
  }
  const std::string_view text(reinterpret_cast<const char*>(payload.data()), payload.size());
  if (!text::isUtf8(text)) return refused(why, "not UTF-8 text");
  const std::string shape = R"(not JSON of the form {"online":true|false,"timestamp":MS})";
  JsonCursor in(text);
  if (!in.take('{')) return refused(why, shape + ": no '{' at the start");
  std::optional<bool> online;
  std::optional<std::uint64_t> timestamp;
  do {
    const std::size_t at = in.at();
    const auto name = in.name();
    if (!name || !in.take(':')) return refused(why, shape + ": no member name at byte " + std::to_string(at));
    if (*name == "online" && !online) {
      if (in.takeWord("true")) online = true;
      else if (in.takeWord("false")) online = false;
      else return refused(why, shape + ": \"online\" is neither true nor false");
    } else if (*name == "timestamp" && !timestamp) {
      if (!(timestamp = in.wholeNumber())) return refused(why, shape + ": \"timestamp\" is not a whole number of milliseconds");
    } else {
      return refused(why, shape + ": the member " + text::quoted(*name) + " is " +
                              (*name == "online" || *name == "timestamp" ? "given twice" : "not one of them"));
    }
  } while (in.take(','));
  if (!in.take('}') || !in.atEnd()) return refused(why, shape + ": something else at byte " + std::to_string(in.at()));
  if (!online || !timestamp) return refused(why, shape + std::string(": no \"") + (online ? "timestamp" : "online") + "\"");
  return HostState{*online, *timestamp};
}

std::string hostStateTopic(std::string_view hostId) { return std::string(sparkplug::namespaceText) + "/STATE/" + std::string(hostId); }

PrimaryHost::Change PrimaryHost::take(const HostState& state) {
  if (lastTimestampMs_ && state.timestampMs < *lastTimestampMs_) return Change::stale;
  lastTimestampMs_ = state.timestampMs;
  if (state.online == online_) return Change::none;
  online_ = state.online;
  return online_ ? Change::cameOnline : Change::wentOffline;
}

}  // namespace north
