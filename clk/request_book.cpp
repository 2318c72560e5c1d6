#include "clk/request_book.h"

#include <algorithm>

namespace clk {
namespace {

// The source check. Network 0 is the local network of the node that receives
// the request; the controller answers with its own network number, whatever
// that is. Node 0 is "this node": the unit the endpoint reaches (an Ethernet
// unit) answers from its own node number, so a reply to a request to node 0
// is taken from any source node, but only when it answers the request's
// command; it came from the request's endpoint and carrier with its SID
// already (its round and slot). Any other source is dropped.
bool cameFrom(const Destination& to, std::optional<fins::CommandCode> command, const Reply& reply) {
  const Destination& source = reply.source;
  const bool thisNodeAnswered = to.node == fins::thisNode && command && reply.head[0] == command->mrc &&
                                reply.head[1] == command->src;
  return (to.network == 0 || to.network == source.network) && (to.node == source.node || thisNodeAnswered) &&
         to.unit == source.unit;
}

}  // namespace

ResponseHead commandAndEndCode(std::span<const std::uint8_t> text) {
  ResponseHead head{};
  const std::size_t whole = text.size() >= fins::responseHeadLength ? fins::responseHeadLength
                            : text.size() >= fins::commandCodeLength ? fins::commandCodeLength
                                                                     : 0;
  std::copy_n(text.begin(), whole, head.begin());
  return head;
}

void RequestBook::shareRoundAcrossCarriers(std::uint32_t endpoint) { sharingEndpoints_.insert(endpoint); }

RequestBook::RoundId RequestBook::roundOf(std::uint32_t endpoint, std::uint32_t carrier) const {
  return {endpoint, sharingEndpoints_.contains(endpoint) ? 0 : carrier};
}

RequestBook::Round& RequestBook::round(const RoundId& id) {
  const auto found = rounds_.find(id);
  if (found != rounds_.end()) return found->second;
  // A new round is rare (one in 256 requests at most): the time to let go
  // of the ones whose answers can no longer come.
  pruneQuietRounds(time_.now());
  return rounds_[id];
}

void RequestBook::pruneQuietRounds(Clock::time_point now) {
  std::erase_if(rounds_, [&](const auto& entry) { return quiet(entry.second, now); });
}

// A round with answered SIDs is kept: forgotten, it would start again at SID 0,
// where an answer that came twice may still be on its way.
bool RequestBook::quiet(const Round& r, Clock::time_point now) {
  return r.awaiting == 0 && r.quietAt <= now &&
         std::none_of(r.slots.begin(), r.slots.end(), [](const Slot& s) { return s.state == SlotState::answered; });
}

std::optional<std::uint8_t> RequestBook::freeSid(std::uint32_t endpoint, std::uint32_t carrier) {
  const Round& r = round(roundOf(endpoint, carrier));
  // The clock is read only when a retired SID is met: mostly the next one is free.
  std::optional<Clock::time_point> now;
  for (int k = 0; k < 256; ++k) {
    const auto sid = static_cast<std::uint8_t>(r.next + k);
    const Slot& s = r.slots[sid];
    if (s.state == SlotState::free || s.state == SlotState::answered) return sid;
    if (s.state == SlotState::retired) {
      if (!now) now = time_.now();
      if (s.freeAt <= *now) return sid;
    }
  }
  return std::nullopt;
}

std::uint64_t RequestBook::await(const RequestKey& key, Answers answers, std::optional<fins::CommandCode> command) {
  if (awaited_.size() >= maxAwaited) giveUp(0);
  Round& r = round(roundOf(key.endpoint, key.carrier));
  Slot& s = r.slots[key.sid];
  if (s.state == SlotState::awaited) {
    // A caller that did not ask freeSid: the older request cannot be told apart any more.
    const auto older = std::find_if(awaited_.begin(), awaited_.end(), [&](const AwaitedRequest& a) {
      return a.serial == s.serial;
    });
    giveUp(static_cast<std::size_t>(older - awaited_.begin()));
  }
  const std::uint64_t serial = nextSerial_++;
  s = Slot{SlotState::awaited, answers, false, key.carrier, key.to, command, serial, {}};
  ++r.awaiting;
  r.next = static_cast<std::uint8_t>(key.sid + 1);
  awaited_.push_back(AwaitedRequest{key, serial});
  return serial;
}

void RequestBook::sentAgain(const RequestKey& key) {
  const auto found = rounds_.find(roundOf(key.endpoint, key.carrier));
  if (found == rounds_.end()) return;
  Slot& s = found->second.slots[key.sid];
  if (s.state == SlotState::awaited && s.carrier == key.carrier && s.to == key.to) s.sentAgain = true;
}

bool RequestBook::awaits(std::uint64_t serial) const noexcept {
  return std::any_of(awaited_.begin(), awaited_.end(), [&](const AwaitedRequest& r) { return r.serial == serial; });
}

void RequestBook::end(std::size_t index, Ending how) {
  const AwaitedRequest request = awaited_[index];
  awaited_.erase(awaited_.begin() + static_cast<std::ptrdiff_t>(index));
  Round& r = rounds_[roundOf(request.key.endpoint, request.key.carrier)];
  Slot& s = r.slots[request.key.sid];
  --r.awaiting;
  if (how == Ending::unsent || (how == Ending::answered && s.answers == Answers::once)) {
    s.state = SlotState::free;
    return;
  }
  if (how == Ending::answered && s.answers == Answers::repeatedWhenSentAgain && !s.sentAgain) {
    s.state = SlotState::answered;
    return;
  }
  s.state = SlotState::retired;
  s.freeAt = time_.now() + quarantine;
  r.quietAt = std::max(r.quietAt, s.freeAt);
}

Judgement RequestBook::judge(const Reply& reply) {
  const auto found = rounds_.find(roundOf(reply.endpoint, reply.carrier));
  if (reply.endpoint == unknownEndpoint || found == rounds_.end()) {
    return dropped(reply, Verdict::stray, ClkDropReason::otherEndpoint);
  }
  const Round& r = found->second;
  const Slot& s = r.slots[reply.sid];
  // Awaited over another carrier of a shared round: a request this reply cannot answer.
  const bool awaited = s.state == SlotState::awaited && s.carrier == reply.carrier;
  // Retired over any carrier of the round: the answer to a request that ended, however it came.
  // Answered and not taken since: a second answer to it.
  const bool ended = (s.state == SlotState::retired && s.freeAt > time_.now()) || s.state == SlotState::answered;
  if (reply.serial) {
    // The simulator knows the request a message is for: any other than an awaited one is late.
    if (!awaited || s.serial != *reply.serial) return dropped(reply, Verdict::late, ClkDropReason::late, &reply.source);
  } else if (!awaited && !ended) {
    return dropped(reply, Verdict::stray, r.awaiting > 0 ? ClkDropReason::unknownSid : ClkDropReason::otherEndpoint);
  }
  if (!cameFrom(s.to, s.command, reply)) return dropped(reply, Verdict::stray, ClkDropReason::otherSource, &s.to);
  // Read before the request was even sent: never its answer (an older request's, if anything).
  if (reply.readBefore && s.serial >= *reply.readBefore) {
    return dropped(reply, Verdict::stray, ClkDropReason::unknownSid);
  }
  if (!awaited) return dropped(reply, Verdict::late, ClkDropReason::late, &s.to);
  const auto index = std::find_if(awaited_.begin(), awaited_.end(),
                                  [&](const AwaitedRequest& a) { return a.serial == s.serial; }) - awaited_.begin();
  Judgement j{Verdict::answer, ClkDropReason::none, awaited_[static_cast<std::size_t>(index)].key};
  end(static_cast<std::size_t>(index), Ending::answered);
  counters_.add(&Tally::answered, j.request.endpoint, &j.request.to);
  return j;
}

Judgement RequestBook::dropUnreadable(const Reply& reply) {
  return dropped(reply, Verdict::stray, ClkDropReason::notResponse);
}

Judgement RequestBook::dropped(const Reply& reply, Verdict verdict, ClkDropReason reason, const Destination* to) {
  counters_.add(verdict == Verdict::late ? &Tally::lateDropped : &Tally::straysDropped, reply.endpoint, to);
  ++drops_.count;
  drops_.reason = reason;
  drops_.source = reply.source;
  drops_.sid = reply.sid;
  drops_.head = reply.head;
  return Judgement{verdict, reason, {}};
}

void RequestBook::giveUp(std::size_t index) {
  const RequestKey key = awaited_[index].key;
  end(index, Ending::unanswered);
  counters_.add(&Tally::timedOut, key.endpoint, &key.to);
}

std::size_t RequestBook::giveUpAll() {
  const std::size_t count = awaited_.size();
  while (!awaited_.empty()) giveUp(awaited_.size() - 1);
  return count;
}

std::size_t RequestBook::giveUpCarrier(std::uint32_t endpoint, std::uint32_t carrier) {
  std::vector<RequestKey> ended;
  endCarrier(endpoint, carrier, maxAwaited, &ended);
  for (const RequestKey& key : ended) counters_.add(&Tally::timedOut, key.endpoint, &key.to);
  return ended.size();
}

std::size_t RequestBook::endCarrier(std::uint32_t endpoint, std::uint32_t carrier, std::size_t most,
                                    std::vector<RequestKey>* ended) {
  return endOver(endpoint, carrier, most, ended, Ending::unanswered);
}

std::size_t RequestBook::withdrawCarrier(std::uint32_t endpoint, std::uint32_t carrier, std::size_t most,
                                         std::vector<RequestKey>* ended) {
  return endOver(endpoint, carrier, most, ended, Ending::unsent);
}

std::size_t RequestBook::endOver(std::uint32_t endpoint, std::uint32_t carrier, std::size_t most,
                                 std::vector<RequestKey>* ended, Ending how) {
  std::size_t count = 0;
  for (std::size_t k = 0; k < awaited_.size() && count < most;) {
    if (awaited_[k].key.endpoint != endpoint || awaited_[k].key.carrier != carrier) {
      ++k;
      continue;
    }
    if (ended != nullptr) ended->push_back(awaited_[k].key);
    end(k, how);
    ++count;
  }
  return count;
}

void RequestBook::forgetCarrier(std::uint32_t endpoint, std::uint32_t carrier) {
  endCarrier(endpoint, carrier);
  if (!sharingEndpoints_.contains(endpoint)) rounds_.erase({endpoint, carrier});
}

}  // namespace clk
