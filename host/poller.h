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
#include "host/scan_classes.h"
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
  std::int64_t rateMs = 0;      // the scan class read; 0 when every tag is read every --interval
  // With scan classes, the report the outputs see holds every tag's latest
  // result: tagReadMs[t] is when the request that read tags[t] went out, or
  // its write's cycle began (0: not read yet), readNow[t] is 1 for the tags
  // of the class this cycle read.
  // Both empty without classes, where every result is of this cycle.
  std::vector<std::int64_t> tagReadMs;
  std::vector<std::uint8_t> readNow;
  bool ofFastestClass = true;   // the cycle of the fastest class still running, or of the run's only one
  std::int64_t durationUs = 0;
  bool planFirstPass = false;   // the driver's rule while the reads were planned
  std::vector<std::size_t> readTags;  // the tags read in this cycle
  std::vector<std::int64_t> readMs;   // readMs[k]: when the request that read readTags[k] went out (ms since 1970)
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
  // Tells the session the tags, so that a new list of tags is read afresh in
  // blocks. With classes, each cycle reads one class; none: every tag.
  Poller(HostSession& session, const std::vector<tags::Tag>& tags, PollSettings settings,
         std::vector<ScanClass> classes = {});

  CycleReport cycle();
  // The same into report, whose memory is kept: a steady cycle allocates nothing.
  void cycle(CycleReport& report) { cycle(report, 0); }
  // A cycle of class k's tags; report is that class's own from cycle to
  // cycle, its results sized for every tag. A class's cycle may run inside
  // another's, between two of its requests.
  void cycle(CycleReport& report, std::size_t k);
  const std::vector<ScanClass>& classes() const noexcept { return classes_; }
  // Writes the value `withValue` holds to tags[tagIndex] in the next cycle,
  // as the items file's writes are written (and read back with --verify);
  // tags[tagIndex] itself is left as it is. A later call for the same tag wins.
  void writeOnce(std::size_t tagIndex, tags::Tag withValue);

 private:
  // What one class's cycles keep, apart from every other class's, since a
  // class's cycle may run between two requests of another's.
  struct ClassReads {
    std::uint64_t cycles = 0;
    std::map<std::size_t, tags::Tag> writes;     // the one-time writes this cycle took, by tag index
    std::vector<SpanResult> read;                // kept from cycle to cycle
    std::vector<std::uint8_t> unchanged;         // unchanged[k]: read[k] is as the last cycle left it
    std::vector<std::size_t> lastReadTags;       // the tags the last cycle read, in its order
    std::vector<std::uint8_t> writtenNow;        // writtenNow[t]: this cycle wrote tags_[t]
    bool anyWrittenNow = false;
  };

  void writeTag(const tags::Tag& tag, TagResult& result);
  RequestResult writeBit(const tags::Tag& tag);
  // Reads the tags report.readTags names for class k; true when every result was left as it was.
  bool readTags(CycleReport& report, std::size_t k);
  void finishRead(const tags::Tag& tag, const SpanResult& read, TagResult& result);
  // A serial for a result made afresh; the results' version moves with it.
  std::uint64_t freshSerial();
  // The tag as this cycle of c writes it: with a value asked for by writeOnce, else as it is.
  const tags::Tag& tagToWrite(const ClassReads& c, std::size_t tagIndex) const;

  HostSession& session_;
  const std::vector<tags::Tag>& tags_;
  PollSettings settings_;
  std::vector<ScanClass> classes_;             // one of every tag when the run has no classes
  std::vector<ClassReads> reads_;              // reads_[k]: class k's
  std::map<std::size_t, tags::Tag> oneTimeWrites_;  // by tag index, for the next cycle of the tag's class
  std::vector<WordSpan> tagSpans_;             // tagSpans_[k]: the words of tags_[k]
  // readSerial_[t]: the serial of the value the last cycle read for tags_[t]; 0 when it wrote the tag.
  std::vector<std::uint64_t> readSerial_;
  std::uint64_t resultsVersion_ = 0;           // moves with every serial handed out
  tags::DecodedValue readBack_;                      // a written value as read back to verify it
};

}  // namespace host
