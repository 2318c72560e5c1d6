#pragma once
// One polling cycle over the tags: the writes (once, or in every cycle), then
// the reads of every word the tags need, in blocks, and each tag's value made
// from its words. All words of a tag come from one request, and the tag is
// good only when all of them are.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/block_plan.h"
#include "host/failure.h"
#include "host/host_session.h"
#include "host/statistics.h"
#include "tags/items_file.h"
#include "tags/value_format.h"

namespace host {

enum class WriteMode : std::uint8_t { once, everyCycle };

struct PollSettings {
  WriteMode writeMode = WriteMode::once;
  bool verify = false;  // read each written value back and compare
};

// The words of a tag, all read in one request.
WordSpan spanOf(const tags::Tag& tag);

struct TagResult {
  bool ok = false;
  bool wrote = false;    // the cycle wrote the tag (or tried to)
  bool written = false;  // ... and every write reply was good
  bool verified = false; // the value read back equals the one written
  bool nonFatalCpuError = false;  // a reply it came from flagged the controller's non-fatal CPU unit error
  tags::DecodedValue value;    // when ok: the value read, or written
  Failure failure;       // why the tag is erroneous
  // Two results of one nonzero serial hold the same: a value read again from
  // the same words keeps its serial, so that a steady cycle leaves it be. 0: none.
  std::uint64_t serial = 0;
};

struct CycleReport {
  std::uint64_t number = 0;
  std::int64_t startedMs = 0;   // milliseconds since 1970, UTC
  std::int64_t durationUs = 0;
  bool planFirstPass = false;   // the driver's rule while the reads were planned
  std::vector<std::size_t> readTags;  // the tags read in this cycle
  std::vector<WordSpan> spans;  // spans[k]: the words of readTags[k]
  ReadPlan plan;                // the blocks that read them
  std::vector<TagResult> results;  // results[k] belongs to tags[k]
  // Two reports of one nonzero version hold the same results (serial by
  // serial), so a cycle whose values all stayed need not look at each. 0: none.
  std::uint64_t resultsVersion = 0;
  ValueCounts values;  // the results by how they read, counted by the poller
  std::vector<RequestRecord> requests;

  // Some result is erroneous: by the poller's count, or for a report made otherwise by each result.
  bool anyErroneous() const noexcept;
};

class Poller {
 public:
  // Tells the session the tags, so that a new list of tags is read afresh in blocks.
  Poller(HostSession& session, const std::vector<tags::Tag>& tags, PollSettings settings);

  CycleReport cycle();
  // The same into report, whose memory is kept: a steady cycle allocates nothing.
  void cycle(CycleReport& report);
  // Writes the value `withValue` holds to tags[tagIndex] in the next cycle,
  // as the items file's writes are written (and read back with --verify);
  // tags[tagIndex] itself is left as it is. A later call for the same tag wins.
  void writeOnce(std::size_t tagIndex, tags::Tag withValue);

 private:
  void writeTag(const tags::Tag& tag, TagResult& result);
  RequestResult writeBit(const tags::Tag& tag);
  // Reads the tags report.readTags names; true when every result was left as it was.
  bool readTags(CycleReport& report);
  void finishRead(const tags::Tag& tag, const SpanResult& read, TagResult& result);
  // A serial for a result made afresh; the results' version moves with it.
  std::uint64_t freshSerial();
  // The tag as this cycle writes it: with a value asked for by writeOnce, else as it is.
  const tags::Tag& tagToWrite(std::size_t tagIndex) const;

  HostSession& session_;
  const std::vector<tags::Tag>& tags_;
  PollSettings settings_;
  std::uint64_t cycles_ = 0;
  std::map<std::size_t, tags::Tag> oneTimeWrites_;  // by tag index, for the next cycle
  std::vector<WordSpan> tagSpans_;             // tagSpans_[k]: the words of tags_[k]
  std::vector<SpanResult> read_;               // kept from cycle to cycle
  std::vector<std::uint8_t> unchanged_;        // unchanged_[k]: read_[k] is as the last cycle left it
  std::vector<std::size_t> lastReadTags_;      // the tags the last cycle read, in its order
  // readSerial_[t]: the serial of the value the last cycle read for tags_[t]; 0 when it wrote the tag.
  std::vector<std::uint64_t> readSerial_;
  std::vector<std::uint8_t> writtenNow_;       // writtenNow_[t]: this cycle wrote tags_[t]
  bool anyWrittenNow_ = false;
  std::uint64_t resultsVersion_ = 0;           // moves with every serial handed out
  tags::DecodedValue readBack_;                      // a written value as read back to verify it
};

}  // namespace host
