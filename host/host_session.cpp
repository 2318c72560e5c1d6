#include "host/host_session.h"

#include <algorithm>
#include <bit>
#include <chrono>

#include "fins/fins_commands.h"
#include "host/log_check.h"
#include "wire/bytes.h"

namespace host {
namespace {

using Clock = std::chrono::steady_clock;

std::int32_t millisecondsSince(Clock::time_point start) {
  return static_cast<std::int32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

std::int64_t millisecondsSince1970() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The value Get_yyy stored: an IEEE single in V, least significant byte first.
float valueOf(const ItemValue& record) { return std::bit_cast<float>(wire::loadLE32(record.V)); }

Failure wordFailure(WordStatus status) {
  return status == WordStatus::flaggedByDriver
             ? makeFailure(FailureKind::badReply, "value flagged by the driver")
             : makeFailure(FailureKind::notDecoded, "the driver decoded no 16-bit value; " + seeLog(LibraryLog::driver));
}

// A span's words out of its block's, or why it has none: the request's
// failure, else the first of its words that failed. Into out, whose memory is kept.
void fillSpan(SpanResult& out, const WordSpan& span, const Block& block, const RequestResult& read,
              const std::vector<WordStatus>& wordStatus, const std::vector<std::uint16_t>& words) {
  out.nonFatalCpuError = false;
  if (!read.ok()) {
    out.failure = read.failure;
    out.words.clear();
    return;
  }
  if (out.failure.failed()) out.failure = Failure{};
  const std::size_t from = std::size_t{span.first.offset} - block.first.offset;
  for (std::size_t k = 0; k < span.count; ++k) {
    if (wordStatus[from + k] != WordStatus::good) {
      out.failure = wordFailure(wordStatus[from + k]);
      if (span.count > 1) {
        out.failure.text = "word " + std::to_string(k + 1) + " of " + std::to_string(span.count) + ": " + out.failure.text;
      }
      out.words.clear();
      return;
    }
  }
  // A loop, not a copy call: a span is mostly a word or two.
  out.words.resize(span.count);
  for (std::size_t k = 0; k < span.count; ++k) out.words[k] = words[from + k];
  out.nonFatalCpuError = read.nonFatalCpuError;
}

// A span that has no words, for why.
void setFailed(SpanResult& out, Failure why) {
  out.failure = std::move(why);
  out.words.clear();
  out.nonFatalCpuError = false;
}

// Why a span was not read: it does not fit one request, or the driver would not gather it.
Failure unplannedFailure(const WordSpan& span, std::uint32_t limit) {
  const std::string words = std::to_string(span.count) + " words";
  if (span.count > limit) {
    return makeFailure(FailureKind::refused, "not read: its " + words +
                                                 " do not fit one request, which carries at most " +
                                                 std::to_string(limit) + " value(s)");
  }
  return makeFailure(FailureKind::refused, "not read: the driver would not gather its " + words +
                                               " into one request; " + seeLog(LibraryLog::driver));
}

}  // namespace

HostSession::~HostSession() { stop(); }

bool HostSession::start(const std::string& folder, std::string& failure) {
  forgetDriverRule();
  if (!pair_.start(folder, failure)) return false;
  addressBook_ = readAddressBook(folder);
  return true;
}

bool HostSession::startDryRun(const std::string& folder, std::string& failure) {
  dryRun_ = true;
  forgetDriverRule();
  return pair_.startDriver(folder, failure);
}

void HostSession::stop() { pair_.stop(); }

void HostSession::forgetDriverRule() {
  firstPass_ = true;
  for (PollingReads& set : pollingReads_) set.planCache.forget();
}

Exchange HostSession::exchange(const Frame& frame, int maxSend, int maxRec) {
  Exchange x;
  ClkDiagnostics before{}, after{};
  const bool channel = pair_.diagnostics().read(before);
  const auto started = Clock::now();
  Frame sendable = frame;  // WriteMedia takes a mutable pointer
  int sent = countUnset;
  if (pair_.writeMedia(reinterpret_cast<char*>(sendable.data()), maxSend, sent) != 0) {
    const bool seen = channel && pair_.diagnostics().read(after);
    x.failure = sendFailure({frame[0], sent, seen ? &after : nullptr, seen && after.sendCalls != before.sendCalls});
    return x;
  }
  if (maxRec < 1 || static_cast<std::size_t>(maxRec) > reply_.size()) {
    x.failure = makeFailure(FailureKind::refused, "the driver expects a reply of " + std::to_string(maxRec) +
                                                      " bytes, more than the host's reply buffer");
    return x;
  }
  const auto receiving = Clock::now();
  if (pair_.readMedia(reinterpret_cast<char*>(reply_.data()), maxRec, x.countRec) != 0) {
    const bool seen = channel && pair_.diagnostics().read(after);
    ReceiveFacts facts;
    facts.unitId = frame[0];
    facts.expected = maxRec;
    facts.command[0] = frame[1];
    facts.command[1] = frame[2];
    facts.hostWaitedMs = millisecondsSince(receiving);
    facts.channel = seen ? &after : nullptr;
    facts.receiveCalled = seen && after.receiveCalls != before.receiveCalls;
    // The channel's send record tells where this request went only when the one send since was ours.
    facts.sendRecorded = seen && after.sendCalls == before.sendCalls + 1;
    x.failure = receiveFailure(facts);
    return x;
  }
  x.roundTripUs = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started).count();
  return x;
}

Failure HostSession::decode(const ItemAddress& ia, const Frame& frame, Exchange& x, int maxRec, ItemValue* values) {
  const auto reply = std::span<const std::uint8_t>(reply_.data(), static_cast<std::size_t>(x.countRec));
  if (pair_.check(ia, x.countRec, maxRec, reply_.data()) != 0) {
    return makeFailure(FailureKind::notDecoded,
                       "reply refused by the driver's length check; " + seeLog(LibraryLog::driver));
  }
  int qRec = 0, typeCnv = 0;
  if (pair_.get(ia, x.countRec, qRec, values, reply_.data(), typeCnv) != 0) {
    return makeFailure(FailureKind::notDecoded, "reply not decoded by the driver; " + seeLog(LibraryLog::driver));
  }
  if (values[0].F[records::statusFlag] == records::statusGood) {
    x.nonFatalCpuError = flagsNonFatalCpuError(reply);
    return Failure{};
  }
  Failure why = replyFailure(reply, {frame[1], frame[2]});
  if (!why.failed()) {
    why = makeFailure(FailureKind::badReply, "erroneous reply flagged by the driver; " + seeLog(LibraryLog::driver));
  }
  return why;
}

std::optional<Failure> HostSession::skippedByStop() const {
  const StopRequest stop = stopQuery_ ? stopQuery_() : StopRequest::none;
  if (stop == StopRequest::none || wholeValue_ == WholeValueState::begun) return std::nullopt;
  return makeFailure(FailureKind::skipped, "skipped: clkhost was stopping");
}

std::optional<Failure> HostSession::skippedOffline(std::uint8_t unitId) {
  const auto it = offline_.find(unitId);
  if (it == offline_.end()) return std::nullopt;
  stats_.recordSkippedOffline(unitId);
  return offlineFailure(unitId, it->second);
}

void HostSession::account(std::uint8_t unitId, const Exchange& x) {
  DestinationStatistics& d = stats_.destination(unitId);
  if (d.address.empty()) d.address = addressOf(addressBook_, unitId);
  stats_.record(unitId, x.failure, x.roundTripUs, x.nonFatalCpuError);
  if (meansNoAnswer(x.failure)) offline_.emplace(unitId, x.failure);
}

RequestResult HostSession::request(const ItemAddress& ia, ItemValue* values, std::size_t count) {
  if (auto skipped = skippedByStop()) return RequestResult{std::move(*skipped), false};
  if (auto skipped = skippedOffline(ia.c[records::unitIdByte])) return RequestResult{std::move(*skipped), false};
  if (wholeValue_ == WholeValueState::open) wholeValue_ = WholeValueState::begun;
  Frame frame{};
  int maxSend = 0, maxRec = 0;
  const int built = pair_.set(ia, maxSend, maxRec, values, frame.data());
  firstPass_ = false;
  Exchange x;
  if (built != 0) {
    x.failure = makeFailure(FailureKind::refused, "request refused by the driver; " + seeLog(LibraryLog::driver));
  } else if (dryRun_) {
    x.failure = makeFailure(FailureKind::skipped, "not sent: a dry run");
  } else {
    x = exchange(frame, maxSend, maxRec);
    if (!x.failure.failed()) x.failure = decode(ia, frame, x, maxRec, values);
  }
  account(ia.c[records::unitIdByte], x);
  const bool write = values[0].F[records::directionFlag] == records::directionOutput;
  const WordRef first{ia.c[records::unitIdByte], ia.c[records::areaIndexByte], wire::loadLE16(&ia.c[records::offsetLowByte])};
  requests_.push_back(RequestRecord{write, first, count, x.failure, x.roundTripUs, x.nonFatalCpuError});
  if (dryRun_) {
    built_.emplace_back();
    if (built == 0 && maxSend > 0 && static_cast<std::size_t>(maxSend) <= frame.size()) {
      built_.back().frame.assign(frame.begin(), frame.begin() + maxSend);
      built_.back().maxRec = maxRec;
    }
  }
  return RequestResult{x.failure, x.nonFatalCpuError};
}

RequestResult HostSession::writeWord(const WordRef& word, std::uint16_t value) {
  ItemValue record{};
  wire::storeLE16(record.V, value);
  record.F[records::valueFormFlag] = records::hexValueForm;
  record.F[records::directionFlag] = records::directionOutput;
  return request(itemAddressOf(word), &record, 1);
}

RequestResult HostSession::command(std::uint8_t unitId, std::span<const std::uint8_t> fins, std::size_t replyLength,
                                   std::vector<std::uint8_t>& data) {
  data.clear();
  if (auto skipped = skippedByStop()) return RequestResult{std::move(*skipped), false};
  if (auto skipped = skippedOffline(unitId)) return RequestResult{std::move(*skipped), false};
  Frame frame{};
  if (fins.size() < fins::commandCodeLength || fins.size() + 1 > frame.size() || replyLength > reply_.size()) {
    return RequestResult{makeFailure(FailureKind::refused, "the command does not fit the host's buffers"), false};
  }
  frame[0] = unitId;
  std::copy(fins.begin(), fins.end(), frame.begin() + 1);
  Exchange x = exchange(frame, static_cast<int>(fins.size() + 1), static_cast<int>(replyLength));
  if (!x.failure.failed()) {
    const auto reply = std::span<const std::uint8_t>(reply_.data(), static_cast<std::size_t>(x.countRec));
    x.failure = replyFailure(reply, {fins[0], fins[1]});
    x.nonFatalCpuError = !x.failure.failed() && flagsNonFatalCpuError(reply);
    if (!x.failure.failed()) data.assign(reply.begin() + fins::responseHeadLength, reply.end());
  }
  account(unitId, x);
  return RequestResult{x.failure, x.nonFatalCpuError};
}

RequestResult HostSession::readBlock(const Block& block, std::vector<WordStatus>& wordStatus,
                                     std::vector<std::uint16_t>& words, bool* allGood) {
  const std::size_t n = block.count;
  std::fill_n(values_.begin(), n, ItemValue{});
  const RequestResult r = request(itemAddressOf(block.first, static_cast<std::uint8_t>(n - 1)), values_.data(), n);
  wordStatus.assign(n, WordStatus::good);
  words.resize(n);
  if (!r.ok()) {
    std::fill_n(words.begin(), n, std::uint16_t{0});
    if (allGood != nullptr) *allGood = false;
    return r;
  }
  // Get_yyy flags every record of an erroneous read; a good reply leaves the
  // records behind the first as the host set them (good). It stores the
  // unsigned value as a float, which holds every 16-bit number exactly. One
  // loop without branches over the block; a failed word's reason after it.
  bool good = true;
  for (std::size_t i = 0; i < n; ++i) {
    const float value = valueOf(values_[i]);
    const bool inRange = value >= 0.0f && value <= 65535.0f;
    const auto word = static_cast<std::uint16_t>(inRange ? value : 0.0f);
    const bool ok = values_[i].F[records::statusFlag] == records::statusGood && inRange && static_cast<float>(word) == value;
    words[i] = ok ? word : 0;
    good = good && ok;
  }
  for (std::size_t i = 0; i < n && !good; ++i) {
    if (values_[i].F[records::statusFlag] != records::statusGood) wordStatus[i] = WordStatus::flaggedByDriver;
    else if (words[i] == 0 && valueOf(values_[i]) != 0.0f) wordStatus[i] = WordStatus::notDecoded;
  }
  if (allGood != nullptr) *allGood = good;
  return r;
}

HostSession::CycleState HostSession::setCycleAside() {
  CycleState state{std::move(offline_), std::move(requests_), std::move(built_)};
  offline_.clear();
  requests_.clear();
  built_.clear();
  return state;
}

void HostSession::resumeCycle(CycleState state) {
  offline_ = std::move(state.offline);
  requests_ = std::move(state.requests);
  built_ = std::move(state.built);
}

void HostSession::beginCycle() {
  stats_.beginCycle();
  offline_.clear();
  requests_.clear();
  built_.clear();
}

std::uint32_t HostSession::blockLimit() const noexcept {
  const auto maxValues = static_cast<std::int32_t>(contract::maxBlockValues);
  // q_data is the driver's word on a block's size; without one, one value a request is safe.
  const std::int32_t qData = pair_.qData();
  return static_cast<std::uint32_t>(qData > 0 ? std::min(qData, maxValues) : 1);
}

JoinQuery HostSession::driverJoinQuery() {
  return [this](const ItemAddress& a, const ItemAddress& b, std::uint32_t count) { return pair_.mayJoin(a, b, count); };
}

void HostSession::readEachAlone(const Block& block, const std::vector<WordSpan>& spans,
                                std::vector<SpanResult>& results) {
  const JoinQuery mayJoin = driverJoinQuery();
  std::vector<AloneOutcome> outcomes;
  std::vector<WordStatus> wordStatus;
  std::vector<std::uint16_t> words;
  for (std::size_t k : block.spans) {
    // The span fitted the failed block, so it plans as a block of its own.
    const ReadPlan one = planReadBlocks({spans[k]}, mayJoin, firstPass_, blockLimit(), {true});
    SpanResult& result = results[k];
    if (one.blocks.empty()) {
      setFailed(result, unplannedFailure(spans[k], blockLimit()));
    } else {
      const RequestResult r = readBlock(one.blocks[0], wordStatus, words);
      fillSpan(result, spans[k], one.blocks[0], r, wordStatus, words);
    }
    result.alone = true;
    outcomes.push_back(result.ok() ? AloneOutcome::good
                       : mayConcernOneTag(result.failure) ? AloneOutcome::ownFault
                                                          : AloneOutcome::inconclusive);
  }
  splitPlan_.noteSplit(block, spans, outcomes);
}

const GapRule& HostSession::gapRule() {
  gapRule_.maxGap = maxGap_;
  splitPlan_.refusedGaps(gapRule_.refused);
  return gapRule_;
}

ReadPlan HostSession::planReads(const std::vector<WordSpan>& spans) {
  return planReadBlocks(spans, driverJoinQuery(), firstPass_, blockLimit(), splitPlan_.aloneFlags(spans), gapRule());
}

std::vector<SpanResult> HostSession::readSpans(const std::vector<WordSpan>& spans, ReadPlan* plan) {
  // A read of its own (a bit's word, a probe) plans afresh and leaves the polling's plan be.
  ReadPlan planned = planReads(spans);
  std::vector<SpanResult> results;
  readPlanned(spans, planned, results);
  if (plan != nullptr) *plan = std::move(planned);
  return results;
}

bool HostSession::readSpans(const std::vector<WordSpan>& spans, std::vector<SpanResult>& results, ReadPlan* plan,
                            std::vector<std::uint8_t>& unchanged, std::size_t readSet) {
  if (readSet >= pollingReads_.size()) pollingReads_.resize(readSet + 1);
  PollingReads& set = pollingReads_[readSet];
  splitPlan_.aloneFlags(spans, aloneFlags_);
  const ReadPlan& planned = set.planCache.plan(spans, driverJoinQuery(), firstPass_, blockLimit(), aloneFlags_, gapRule());
  const bool allUnchanged = readPlanned(spans, planned, results, &unchanged, &set);
  // The plan changes seldom: a report that holds this one already keeps it.
  if (plan != nullptr && plan->version != planned.version) *plan = planned;
  return allUnchanged;
}

bool HostSession::fillChanged(PollingReads& set, std::size_t b, const Block& block, const std::vector<WordSpan>& spans,
                              const RequestResult& read, bool allGood, std::vector<SpanResult>& results,
                              std::vector<std::uint8_t>& unchanged) {
  KeptBlock& kept = set.keptBlocks[b];
  const bool good = read.ok() && allGood;
  const bool comparable = good && kept.filled && kept.nonFatalCpuError == read.nonFatalCpuError &&
                          kept.words.size() == words_.size();
  if (comparable && kept.words == words_) {
    for (std::size_t k : block.spans) unchanged[k] = 1;
    return true;
  }
  // Words read between the spans and dropped may change: only the spans' own words tell.
  bool allSame = true;
  for (std::size_t k : block.spans) {
    const std::size_t from = std::size_t{spans[k].first.offset} - block.first.offset;
    // A loop, not a compare call: a span is mostly a word or two.
    bool same = comparable;
    for (std::size_t i = from; same && i < from + spans[k].count; ++i) same = words_[i] == kept.words[i];
    if (same) {
      unchanged[k] = 1;
      continue;
    }
    allSame = false;
    fillSpan(results[k], spans[k], block, read, wordStatus_, words_);
    results[k].alone = block.alone;
  }
  kept.filled = good;
  kept.nonFatalCpuError = read.nonFatalCpuError;
  if (good) kept.words = words_;
  return allSame;
}

bool HostSession::readPlanned(const std::vector<WordSpan>& spans, const ReadPlan& planned,
                              std::vector<SpanResult>& results, std::vector<std::uint8_t>* unchanged,
                              PollingReads* set) {
  bool allUnchanged = unchanged != nullptr;
  if (unchanged != nullptr) {
    unchanged->assign(spans.size(), 0);
    // Kept replies belong to one plan and to the results made from them.
    if (set->keptPlanVersion != planned.version || results.size() != spans.size()) {
      set->keptBlocks.assign(planned.blocks.size(), KeptBlock{});
      set->keptPlanVersion = planned.version;
    }
    set->sentMs.assign(planned.blocks.size(), 0);
  }
  // Each span is in one block or in none: each result is made whole below, its memory kept.
  results.resize(spans.size());
  std::size_t inBlocks = 0;
  for (std::size_t b = 0; b < planned.blocks.size(); ++b) {
    const Block& block = planned.blocks[b];
    inBlocks += block.spans.size();
    // Another class's turn may come between two of the polling's requests.
    if (unchanged != nullptr && boundary_) boundary_();
    if (unchanged != nullptr) set->sentMs[b] = millisecondsSince1970();
    bool allGood = false;
    const RequestResult r = readBlock(block, wordStatus_, words_, &allGood);
    if (mayConcernOneTag(r.failure) && splitPlan_.maySplit(block, spans)) {
      if (unchanged != nullptr) set->keptBlocks[b].filled = false;
      allUnchanged = false;
      readEachAlone(block, spans, results);
      continue;
    }
    if (unchanged != nullptr) {
      allUnchanged = fillChanged(*set, b, block, spans, r, allGood, results, *unchanged) && allUnchanged;
      continue;
    }
    for (std::size_t k : block.spans) {
      fillSpan(results[k], spans[k], block, r, wordStatus_, words_);
      results[k].alone = block.alone;
    }
  }
  for (std::size_t k = 0; k < spans.size() && inBlocks < spans.size(); ++k) {
    if (planned.blockOf[k] == noBlock) {
      setFailed(results[k], unplannedFailure(spans[k], blockLimit()));
      results[k].alone = false;
      allUnchanged = false;
    }
  }
  return allUnchanged;
}

}  // namespace host
