#include "host/poller.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>

#include "fins/fins_end_codes.h"
#include "tags/areas.h"

namespace host {
namespace {

WordRef wordOf(const tags::Tag& tag, std::size_t k) {
  return WordRef{tag.unitId, tag.areaIndex, static_cast<std::uint16_t>(tag.offset + k)};
}

// A write's failure as the tag shows it: which of its words failed, when it has several.
Failure tagFailure(const Failure& word, std::size_t k, std::size_t count, const std::string& lead) {
  Failure f = word;
  if (count > 1) f.text = "word " + std::to_string(k + 1) + " of " + std::to_string(count) + ": " + f.text;
  f.text = lead + f.text;
  return f;
}

Failure withLead(Failure f, const std::string& lead) {
  f.text = lead + f.text;
  return f;
}

// The value a tag holds after its write; a bit tag keeps the bit itself as its one write word.
tags::DecodedValue writtenValue(const tags::Tag& tag) {
  if (tag.format.format != tags::Format::bit) {
    tags::DecodedValue value = tags::decodeValue(tag.format, tag.writeWords);
    tags::scaleValue(tag, value);
    return value;
  }
  tags::DecodedValue bit;
  bit.valid = true;
  bit.text = bit.shown = bit.json = std::to_string(tag.writeWords[0]);
  bit.typed = tag.writeWords[0] != 0;
  return bit;
}

// Where a tag lies, as the controller's tools write it, with its format
// unless a plain word: "D32767 u32", "CIO10.03", "1 5" for a row without a prefix.
std::string tagLocation(const tags::Tag& tag) {
  const std::string_view prefix = tags::areaInfos[tag.areaIndex % tags::areaInfos.size()].prefix;
  std::string text = prefix.empty() ? tags::areaName(tag.areaIndex) + " " + std::to_string(tag.offset)
                                    : std::string(prefix) + std::to_string(tag.offset);
  if (tag.isBitOfWord()) {
    char bit[8];
    std::snprintf(bit, sizeof bit, ".%02u", static_cast<unsigned>(tag.format.bit));
    return text + bit;
  }
  if (tag.format.format != tags::Format::u16 && tag.format.format != tags::Format::bit) {
    text += " " + tags::formatName(tag.format);
  }
  return text;
}

// A tag read on its own that failed for what may be its own addresses: named,
// so that a person finds the bad line of the items file.
Failure namedFailure(const tags::Tag& tag, Failure f) {
  f.text = tagLocation(tag) + ": " + (f.endCode ? "end code " + fins::describeEndCode(*f.endCode) : f.text);
  return f;
}

// A result made afresh, its texts' memory kept.
void clear(TagResult& r) {
  r.ok = r.wrote = r.written = r.verified = r.nonFatalCpuError = false;
  r.value.valid = false;  // its texts are overwritten when the tag is good again
  if (r.failure.failed()) r.failure = Failure{};
}

// Unique in the process, so that results of two pollers never share one.
std::uint64_t nextSerial() {
  static std::atomic<std::uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

WordSpan spanOf(const tags::Tag& tag) { return WordSpan{wordOf(tag, 0), static_cast<std::uint32_t>(tag.format.words())}; }

Poller::Poller(HostSession& session, const std::vector<tags::Tag>& tags, PollSettings settings,
               std::vector<ScanClass> classes)
    : session_(session), tags_(tags), settings_(settings), classes_(std::move(classes)) {
  for (const tags::Tag& tag : tags_) tagSpans_.push_back(spanOf(tag));
  session_.useTags(tagSpans_);
  readSerial_.assign(tags_.size(), 0);
  if (classes_.empty()) {
    classes_.emplace_back();
    for (std::size_t t = 0; t < tags_.size(); ++t) classes_[0].tags.push_back(t);
  }
  reads_.resize(classes_.size());
}

bool CycleReport::anyErroneous() const noexcept {
  if (resultsVersion != 0) return values.erroneous != 0;
  return std::any_of(results.begin(), results.end(), [](const TagResult& r) { return !r.ok; });
}

RequestResult Poller::writeBit(const tags::Tag& tag) {
  // The controller takes whole words: read the word, change the one bit, write it back.
  const std::vector<SpanResult> read = session_.readSpans({WordSpan{wordOf(tag, 0), 1}});
  if (!read[0].ok() && !session_.dryRun()) {
    return {withLead(read[0].failure, "not written: reading the word for its bit failed: "), false};
  }
  const auto mask = static_cast<std::uint16_t>(1u << tag.format.bit);
  // A dry run reads no word: its write shows the bit alone.
  const std::uint16_t before = read[0].ok() ? read[0].words[0] : 0;
  const auto word = static_cast<std::uint16_t>(tag.writeWords[0] != 0 ? before | mask : before & ~mask);
  RequestResult written = session_.writeWord(wordOf(tag, 0), word);
  written.nonFatalCpuError = written.nonFatalCpuError || read[0].nonFatalCpuError;
  return written;
}

void Poller::writeTag(const tags::Tag& tag, TagResult& result) {
  result.wrote = true;
  const HostSession::WholeValue whole = session_.wholeValue();  // a stop lets a value begun be written whole
  if (tag.isBitOfWord()) {
    const RequestResult r = writeBit(tag);
    result.failure = r.failure;
    result.nonFatalCpuError = r.nonFatalCpuError;
  } else {
    // One request a word; the first failure ends the write, and says how far it got.
    // A dry run, whose requests all stay unsent, builds every word's.
    for (std::size_t k = 0; k < tag.writeWords.size() && (!result.failure.failed() || session_.dryRun()); ++k) {
      const RequestResult r = session_.writeWord(wordOf(tag, k), tag.writeWords[k]);
      result.nonFatalCpuError = result.nonFatalCpuError || r.nonFatalCpuError;
      // A controller offline in this cycle had none of the value's words sent.
      if (r.failure.kind == FailureKind::offline) result.failure = r.failure;
      else if (!r.ok()) result.failure = tagFailure(r.failure, k, tag.writeWords.size(), k > 0 ? "partly written: " : "");
    }
  }
  result.written = result.ok = !result.failure.failed();
  if (result.ok) result.value = writtenValue(tag);
}

void Poller::finishRead(const tags::Tag& tag, const SpanResult& read, TagResult& result) {
  if (!read.ok()) {
    result.ok = false;
    const Failure why = read.alone && mayConcernOneTag(read.failure) ? namedFailure(tag, read.failure) : read.failure;
    result.failure = withLead(why, result.wrote ? "verify: reading back failed: " : "");
    return;
  }
  // A value read back is compared with the one written, which the result keeps.
  tags::DecodedValue& value = result.wrote ? readBack_ : result.value;
  tags::decodeValueInto(tag.format, read.words, value);
  tags::scaleValue(tag, value);
  if (!value.valid) {
    result.ok = false;
    result.failure = makeFailure(FailureKind::valueInvalid, value.why);
    return;
  }
  result.nonFatalCpuError = result.nonFatalCpuError || read.nonFatalCpuError;
  if (result.wrote) {
    result.verified = value.text == writtenValue(tag).text;
    if (!result.verified) {
      result.ok = false;
      result.failure = makeFailure(FailureKind::mismatch,
                                   "verify: wrote " + writtenValue(tag).shown + ", read back " + value.shown);
    }
    return;
  }
  result.ok = true;
}

bool Poller::readTags(CycleReport& report, std::size_t classIndex) {
  ClassReads& c = reads_[classIndex];
  if (report.readTags.size() == tags_.size()) {
    report.spans = tagSpans_;  // every tag, in order
  } else {
    report.spans.clear();
    for (std::size_t t : report.readTags) report.spans.push_back(tagSpans_[t]);
  }
  report.planFirstPass = session_.firstPass();
  const bool allUnchanged = session_.readSpans(report.spans, c.read, &report.plan, c.unchanged, classIndex);
  // Each value's time is its request's; a tag in no block was never sent, and takes the cycle's.
  const std::vector<std::int64_t>& sentMs = session_.blockSentMs(classIndex);
  report.readMs.resize(report.readTags.size());
  for (std::size_t k = 0; k < report.readTags.size(); ++k) {
    const std::size_t b = k < report.plan.blockOf.size() ? report.plan.blockOf[k] : noBlock;
    report.readMs[k] = b < sentMs.size() && sentMs[b] != 0 ? sentMs[b] : report.startedMs;
  }
  // c.read[k] left as it was serves the same tag as before only in the same order.
  const bool sameOrder = report.readTags == c.lastReadTags;
  if (!sameOrder) c.lastReadTags = report.readTags;
  // Nothing read anew, nothing written, and this report's results are of the latest version: each holds its value.
  // With several classes another class's serials move the version: the results are looked at one by one.
  if (sameOrder && allUnchanged && !c.anyWrittenNow && report.resultsVersion != 0 &&
      report.resultsVersion == resultsVersion_) {
    return true;
  }
  for (std::size_t k = 0; k < report.readTags.size(); ++k) {
    const std::size_t t = report.readTags[k];
    TagResult& result = report.results[t];
    if (c.writtenNow[t] != 0) {
      finishRead(tagToWrite(c, t), c.read[k], result);
      continue;
    }
    // The same words as in the last cycle, which read this tag: the same value.
    const bool same = sameOrder && c.unchanged[k] != 0 && readSerial_[t] != 0;
    if (same && result.serial == readSerial_[t]) continue;  // this result holds it already
    clear(result);
    finishRead(tags_[t], c.read[k], result);
    if (!same) readSerial_[t] = freshSerial();
    result.serial = readSerial_[t];
  }
  return false;
}

std::uint64_t Poller::freshSerial() {
  resultsVersion_ = nextSerial();
  return resultsVersion_;
}

void Poller::writeOnce(std::size_t tagIndex, tags::Tag withValue) {
  if (tagIndex < tags_.size()) oneTimeWrites_.insert_or_assign(tagIndex, std::move(withValue));
}

const tags::Tag& Poller::tagToWrite(const ClassReads& c, std::size_t tagIndex) const {
  if (c.writes.empty()) return tags_[tagIndex];
  const auto once = c.writes.find(tagIndex);
  return once == c.writes.end() ? tags_[tagIndex] : once->second;
}

CycleReport Poller::cycle() {
  CycleReport report;
  cycle(report);
  return report;
}

void Poller::cycle(CycleReport& report, std::size_t classIndex) {
  using namespace std::chrono;
  const auto started = steady_clock::now();
  ClassReads& c = reads_[classIndex];
  const std::vector<std::size_t>& classTags = classes_[classIndex].tags;
  report.number = ++c.cycles;
  report.rateMs = classes_[classIndex].rateMs;
  report.startedMs = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  // A result is made afresh when its tag is written or read anew; one read
  // again from the same words is left as it is.
  report.results.resize(tags_.size());
  c.writtenNow.assign(tags_.size(), 0);
  c.anyWrittenNow = false;
  // The writes asked for this class's tags are this cycle's; those asked while it runs wait for the next.
  for (auto once = oneTimeWrites_.begin(); once != oneTimeWrites_.end();) {
    const bool ours = std::binary_search(classTags.begin(), classTags.end(), once->first);
    if (ours) c.writes.insert_or_assign(once->first, std::move(once->second));
    once = ours ? oneTimeWrites_.erase(once) : std::next(once);
  }
  session_.beginCycle();
  const bool writing = settings_.writeMode == WriteMode::everyCycle || report.number == 1;
  report.readTags.clear();
  for (std::size_t t : classTags) {
    const bool writesNow = (writing && tags_[t].writes()) || (!c.writes.empty() && c.writes.count(t) != 0);
    if (!writesNow) {
      report.readTags.push_back(t);
      continue;
    }
    TagResult& result = report.results[t];
    clear(result);
    writeTag(tagToWrite(c, t), result);
    result.serial = freshSerial();
    readSerial_[t] = 0;
    c.writtenNow[t] = 1;
    c.anyWrittenNow = true;
    // A written tag is read back only to verify it, and only when its write went through.
    if (settings_.verify && (result.written || session_.dryRun())) report.readTags.push_back(t);
  }
  // Results all left as they were count as they did.
  if (!readTags(report, classIndex)) {
    report.values = ValueCounts{};
    for (std::size_t t : classTags) report.values.record(report.results[t].ok, report.results[t].nonFatalCpuError);
  }
  report.resultsVersion = resultsVersion_;
  c.writes.clear();
  report.requests = session_.requests();
  report.durationUs = duration_cast<microseconds>(steady_clock::now() - started).count();
}

}  // namespace host
