#pragma once
// One host session with the driver and the media library (bound as a pair,
// host/library_pair.h): the block reader. Per request Set_yyy, WriteMedia,
// ReadMedia, Check_yyy, Get_yyy; blocks planned by the driver's rule, a
// block's words kept from cycle to cycle, each request counted.

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/address_book.h"
#include "host/block_plan.h"
#include "host/failure.h"
#include "host/library_pair.h"
#include "host/link_diagnostics.h"
#include "host/split_plan.h"
#include "host/statistics.h"
#include "interface/host_contract.h"

namespace host {

// The outcome of one request: good, or why not. A good reply may carry the
// non-fatal CPU unit error flag (end code 00 40): its values are good.
struct RequestResult {
  Failure failure;
  bool nonFatalCpuError = false;
  bool ok() const noexcept { return !failure.failed(); }
};

// The words of one span, all from the one request that read them.
struct SpanResult {
  Failure failure;                    // the request's, or that of one of its words
  std::vector<std::uint16_t> words;   // when ok: the span's words in order
  bool nonFatalCpuError = false;      // the reply flagged the controller's non-fatal CPU unit error
  bool alone = false;                 // read in a request of its own, apart from the tags beside it
  bool ok() const noexcept { return !failure.failed(); }
};

// How one word of a block's reply came back; a failed word's Failure is made
// only when a span takes it, so that a good block costs a byte a word.
enum class WordStatus : std::uint8_t { good, flaggedByDriver, notDecoded };

// One request as --verbose shows it.
struct RequestRecord {
  bool write = false;
  WordRef first;
  std::size_t count = 1;
  Failure failure;
  std::optional<std::int64_t> roundTripUs;
  bool nonFatalCpuError = false;
};

// A request of a dry run as the driver built it.
struct BuiltRequest {
  std::vector<std::uint8_t> frame;  // UnitID first, max_send bytes; empty when Set_yyy refused it
  std::int32_t maxRec = 0;          // the reply length the driver announced
};

// One request and its reply as the media library carried them.
struct Exchange {
  Failure failure;
  std::int32_t countRec = 0;
  std::optional<std::int64_t> roundTripUs;  // WriteMedia until ReadMedia returned a reply
  bool nonFatalCpuError = false;
};

// What the run wants of the requests still to come.
enum class StopRequest : std::uint8_t { none, stop };

class HostSession {
 public:
  HostSession() = default;
  ~HostSession();
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  // Loads both libraries from folder and starts the media; on failure a
  // sentence for the user naming the cause and the log to read.
  bool start(const std::string& folder, std::string& failure);
  // Loads and opens the driver alone, for a run that sends nothing: every
  // request is built by Set_yyy, recorded with its frame and not sent; the
  // media library is never loaded, so no session is opened either.
  bool startDryRun(const std::string& folder, std::string& failure);
  bool dryRun() const noexcept { return dryRun_; }
  void stop();

  // Starts a cycle: counts it and forgets the previous cycle's requests and
  // which UnitIDs did not answer.
  void beginCycle();
  // Reads spans of words in blocks of the driver's choosing, each span whole
  // from one request; results[k] belongs to spans[k]. A block refused for
  // what may be one span's addresses is read span by span at once, and the
  // spans that fail alone are read on their own from then on.
  std::vector<SpanResult> readSpans(const std::vector<WordSpan>& spans, ReadPlan* plan = nullptr);
  // The same into results, whose memory is kept from cycle to cycle: the
  // plan is made again only when the spans or the driver's rule change. The
  // polling's own read: unchanged[k] is 1 when results[k] is left as the last
  // call left it, because its block came back good and its words are the
  // same; true when every result is.
  // Each scan class reads as its own set (readSet: the class), with a plan
  // and kept replies of its own, so that classes in turn do not plan afresh.
  bool readSpans(const std::vector<WordSpan>& spans, std::vector<SpanResult>& results, ReadPlan* plan,
                 std::vector<std::uint8_t>& unchanged, std::size_t readSet = 0);
  // The spans of every tag the host polls: a new list forgets which were read on their own.
  void useTags(const std::vector<WordSpan>& tagSpans) {
    splitPlan_.useTags(tagSpans);
    for (PollingReads& set : pollingReads_) set.keptPlanVersion = 0;
  }
  // When the latest request of each block of a read set's plan went out
  // (milliseconds since 1970, UTC; 0: not sent), by block.
  const std::vector<std::int64_t>& blockSentMs(std::size_t readSet) const { return pollingReads_.at(readSet).sentMs; }
  // Called before each block request of the polling's reads: the scan
  // classes' scheduler runs a class whose turn came there.
  void setRequestBoundary(std::function<void()> boundary) { boundary_ = std::move(boundary); }

  // The cycle under way, set aside while another class's cycle runs between two of its requests.
  struct CycleState {
    std::map<std::uint8_t, Failure> offline;
    std::vector<RequestRecord> requests;
    std::vector<BuiltRequest> built;
  };
  CycleState setCycleAside();
  void resumeCycle(CycleState state);
  // How many words between two tags a read may carry and drop (GapRule);
  // 0 reads the tags' words only.
  void setMaxGap(std::uint32_t words) noexcept { maxGap_ = words; }
  // The plan the polling would read spans by now, read nothing.
  ReadPlan planReads(const std::vector<WordSpan>& spans);
  // Writes one word (or byte value) and checks the reply.
  RequestResult writeWord(const WordRef& word, std::uint16_t value);
  // Sends a FINS command of the host's own making (the driver builds memory
  // reads and writes only) to unitId through the media library, and receives
  // a reply of exactly replyLength bytes; its data behind the command and end
  // code go into data. Counted, and skipped when the UnitID is offline, as any request.
  RequestResult command(std::uint8_t unitId, std::span<const std::uint8_t> fins, std::size_t replyLength,
                        std::vector<std::uint8_t>& data);
  // Asked before each request: on a stop the request is skipped (not sent,
  // not counted), except the rest of a whole value already begun; on a stop at once, always.
  void setStopQuery(std::function<StopRequest()> query) { stopQuery_ = std::move(query); }

  // Held while the words of one value are written: once one of its requests
  // went out, a stop lets the others go out too, so that no value is left half written.
  class WholeValue {
   public:
    explicit WholeValue(HostSession& session) : session_(session) { session_.wholeValue_ = WholeValueState::open; }
    ~WholeValue() { session_.wholeValue_ = WholeValueState::none; }
    WholeValue(const WholeValue&) = delete;
    WholeValue& operator=(const WholeValue&) = delete;

   private:
    HostSession& session_;
  };
  WholeValue wholeValue() { return WholeValue(*this); }

  // The requests of the cycle under way, in their order.
  const std::vector<RequestRecord>& requests() const noexcept { return requests_; }
  // A dry run: the frame of each of those requests, in the same order.
  const std::vector<BuiltRequest>& builtRequests() const noexcept { return built_; }

  bool firstPass() const noexcept { return firstPass_; }
  const LinkDiagnostics& diagnostics() const noexcept { return pair_.diagnostics(); }
  // Requests by outcome and their round trips since start, cycles included.
  const RunStatistics& statistics() const noexcept { return stats_; }
  // The address table as the host read it at start.
  const std::vector<AddressEntry>& addressBook() const noexcept { return addressBook_; }

 private:
  using Frame = std::array<unsigned char, contract::requestFrameCapacity>;
  enum class WholeValueState : std::uint8_t { none, open, begun };

  // A driver opened afresh applies its first-pass rule again.
  void forgetDriverRule();
  // Sends one request frame and receives its reply into reply_.
  Exchange exchange(const Frame& frame, int maxSend, int maxRec);
  // Check_yyy and Get_yyy on a received reply; a failure when the driver flags it.
  Failure decode(const ItemAddress& ia, const Frame& frame, Exchange& x, int maxRec, ItemValue* values);
  // Reads one block: the request's outcome, and one failure (or none) a word;
  // allGood tells that every word came back good.
  RequestResult readBlock(const Block& block, std::vector<WordStatus>& wordStatus, std::vector<std::uint16_t>& words,
                          bool* allGood = nullptr);
  // Builds, sends and decodes one request; the outcome is counted and recorded.
  RequestResult request(const ItemAddress& ia, ItemValue* values, std::size_t count);
  // Asks the driver whether an item may join a block (zCompare_yyy).
  JoinQuery driverJoinQuery();
  // A good block's reply as the polling plan last read it.
  struct KeptBlock {
    bool filled = false;  // its spans' results were made from these words
    bool nonFatalCpuError = false;
    std::vector<std::uint16_t> words;
  };
  // One read set's plan and the replies it last read.
  struct PollingReads {
    PlanCache planCache;
    std::vector<KeptBlock> keptBlocks;   // by block of its plan
    std::uint64_t keptPlanVersion = 0;   // the plan keptBlocks belongs to
    std::vector<std::int64_t> sentMs;    // by block: when its latest request went out, ms since 1970
  };
  // Reads the spans by the plan made for them, into results. For the
  // polling (unchanged given), a span whose words are those of the last read
  // keeps its result, and unchanged says so; true when every span did.
  bool readPlanned(const std::vector<WordSpan>& spans, const ReadPlan& planned, std::vector<SpanResult>& results,
                   std::vector<std::uint8_t>* unchanged = nullptr, PollingReads* set = nullptr);
  // Fills the results of block b of the polling plan whose words changed
  // since the block was last read, and marks the others unchanged; true when
  // none changed. Keeps the block's words for the next time.
  bool fillChanged(PollingReads& set, std::size_t b, const Block& block, const std::vector<WordSpan>& spans,
                   const RequestResult& read, bool allGood, std::vector<SpanResult>& results,
                   std::vector<std::uint8_t>& unchanged);
  // Reads each span of a failed block in a request of its own, into results.
  void readEachAlone(const Block& block, const std::vector<WordSpan>& spans, std::vector<SpanResult>& results);
  // The largest number of values one read request may carry.
  std::uint32_t blockLimit() const noexcept;
  // The gaps a plan may read now, into gapRule_.
  const GapRule& gapRule();
  // Why the next request is not to be sent, when the run is stopping.
  std::optional<Failure> skippedByStop() const;
  // Why a request to unitId is not to be sent: the UnitID did not answer earlier in the cycle.
  std::optional<Failure> skippedOffline(std::uint8_t unitId);
  // Counts one exchange for its UnitID, and notes a UnitID that did not answer.
  void account(std::uint8_t unitId, const Exchange& x);

  LibraryPair pair_;
  bool firstPass_ = true;  // the driver's rule until our first Set_yyy
  bool dryRun_ = false;
  std::function<StopRequest()> stopQuery_;
  WholeValueState wholeValue_ = WholeValueState::none;
  RunStatistics stats_;
  std::vector<AddressEntry> addressBook_;
  // The UnitIDs that did not answer in this cycle, with their first failure:
  // their further requests in the cycle are not sent, so that a dead
  // controller costs one timeout a cycle, not one a block.
  std::map<std::uint8_t, Failure> offline_;
  SplitPlan splitPlan_;
  // By read set; a deque, so that a set read from stays in place while a class's cycle in between adds one.
  std::deque<PollingReads> pollingReads_ = std::deque<PollingReads>(1);
  std::function<void()> boundary_;
  std::uint32_t maxGap_ = defaultMaxGap;
  // Kept from cycle to cycle, so that a steady cycle allocates nothing.
  std::vector<bool> aloneFlags_;
  GapRule gapRule_;
  std::vector<WordStatus> wordStatus_;
  std::vector<std::uint16_t> words_;
  std::vector<RequestRecord> requests_;
  std::vector<BuiltRequest> built_;
  std::vector<unsigned char> reply_ = std::vector<unsigned char>(contract::replyCapacity);
  std::vector<ItemValue> values_ = std::vector<ItemValue>(contract::maxBlockValues);
};

}  // namespace host
