#include "host/poller.h"

#include <algorithm>
#include <chrono>
#include <map>

namespace host {
namespace {

WordRef wordOf(const Tag& tag, std::size_t k) {
  return WordRef{tag.unitId, tag.areaIndex, static_cast<std::uint16_t>(tag.offset + k)};
}

// A word's failure as the tag shows it: which of its words failed, when it has several.
Failure tagFailure(const Failure& word, std::size_t k, std::size_t count, const std::string& lead) {
  Failure f = word;
  if (count > 1) f.text = "word " + std::to_string(k + 1) + " of " + std::to_string(count) + ": " + f.text;
  f.text = lead + f.text;
  return f;
}

// The value a tag holds after its write; a bit tag keeps the bit itself as its one write word.
DecodedValue writtenValue(const Tag& tag) {
  if (tag.format.format != Format::bit) return decodeValue(tag.format, tag.writeWords);
  const std::string bit = std::to_string(tag.writeWords[0]);
  return {true, bit, bit, ""};
}

}  // namespace

bool CycleReport::anyErroneous() const noexcept {
  return std::any_of(results.begin(), results.end(), [](const TagResult& r) { return !r.ok; });
}

Failure Poller::writeBit(const Tag& tag) {
  // The controller takes whole words: read the word, change the one bit, write it back.
  const std::vector<WordResult> read = session_.readWords({wordOf(tag, 0)});
  if (!read[0].ok()) return tagFailure(read[0].failure, 0, 1, "not written: reading the word for its bit failed: ");
  const auto mask = static_cast<std::uint16_t>(1u << tag.format.bit);
  const auto word = static_cast<std::uint16_t>(tag.writeWords[0] != 0 ? read[0].value | mask : read[0].value & ~mask);
  return session_.writeWord(wordOf(tag, 0), word);
}

void Poller::writeTag(const Tag& tag, TagResult& result) {
  result.wrote = true;
  const HostSession::WholeValue whole = session_.wholeValue();  // a stop lets a value begun be written whole
  if (tag.format.format == Format::bit) {
    result.failure = writeBit(tag);
  } else {
    // One request a word; the first failure ends the write, and says how far it got.
    for (std::size_t k = 0; k < tag.writeWords.size() && !result.failure.failed(); ++k) {
      const Failure f = session_.writeWord(wordOf(tag, k), tag.writeWords[k]);
      if (f.failed()) result.failure = tagFailure(f, k, tag.writeWords.size(), k > 0 ? "partly written: " : "");
    }
  }
  result.written = result.ok = !result.failure.failed();
  if (result.ok) result.value = writtenValue(tag);
}

void Poller::finishRead(const Tag& tag, const std::vector<WordResult>& read, const ReadSpan& span,
                        TagResult& result) const {
  std::vector<std::uint16_t> words;
  for (std::size_t k = 0; k < span.words.size(); ++k) {
    const WordResult& w = read[span.words[k]];
    if (!w.ok()) {
      result.ok = false;
      result.failure = tagFailure(w.failure, k, span.words.size(), result.wrote ? "verify: reading back failed: " : "");
      return;
    }
    words.push_back(w.value);
  }
  const DecodedValue value = decodeValue(tag.format, words);
  if (!value.valid) {
    result.ok = false;
    result.failure = makeFailure(FailureKind::valueInvalid, value.why);
    return;
  }
  if (result.wrote) {
    result.verified = value.text == writtenValue(tag).text;
    if (!result.verified) {
      result.ok = false;
      result.failure = makeFailure(FailureKind::mismatch,
                                   "verify: wrote " + writtenValue(tag).text + ", read back " + value.text);
    }
    return;
  }
  result.ok = true;
  result.value = value;
}

void Poller::readTags(const std::vector<std::size_t>& tagIndexes, CycleReport& report) {
  if (tagIndexes != spansFor_) {
    std::map<WordRef, std::size_t> index;
    spans_.clear();
    words_.clear();
    for (std::size_t t : tagIndexes) {
      ReadSpan span{t, {}};
      for (std::size_t k = 0; k < tags_[t].format.words(); ++k) {
        const auto [it, added] = index.emplace(wordOf(tags_[t], k), words_.size());
        if (added) words_.push_back(it->first);
        span.words.push_back(it->second);
      }
      spans_.push_back(std::move(span));
    }
    spansFor_ = tagIndexes;
  }
  report.readTags = tagIndexes;
  report.words = words_;
  report.planFirstPass = session_.firstPass();
  const std::vector<WordResult> read = session_.readWords(report.words, &report.plan);
  for (const ReadSpan& span : spans_) finishRead(tags_[span.tag], read, span, report.results[span.tag]);
}

CycleReport Poller::cycle() {
  using namespace std::chrono;
  const auto started = steady_clock::now();
  CycleReport report;
  report.number = ++cycles_;
  report.startedMs = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  report.results.resize(tags_.size());
  session_.beginCycle();
  const bool writing = settings_.writeMode == WriteMode::everyCycle || report.number == 1;
  std::vector<std::size_t> toRead;
  for (std::size_t t = 0; t < tags_.size(); ++t) {
    const bool writesNow = writing && tags_[t].writes();
    if (writesNow) writeTag(tags_[t], report.results[t]);
    // A written tag is read back only to verify it, and only when its write went through.
    if (!writesNow || (settings_.verify && report.results[t].written)) toRead.push_back(t);
  }
  readTags(toRead, report);
  report.requests = session_.requests();
  report.durationUs = duration_cast<microseconds>(steady_clock::now() - started).count();
  return report;
}

}  // namespace host
