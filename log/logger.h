#pragma once
// The diagnostic log of one library: a text file whose detail "_logger" sets.
// Every gated operation tests the gate first, inline, so a line below the
// configured level costs one comparison and formats nothing.
//
// The output stream writes into a LogFile, a text file buffer that gives a
// line to the file in one write when lineEnd flushes it. Text and integers,
// the pieces of nearly every line, are put into that buffer directly, past
// the stream's formatting machinery, in the form the stream would give them;
// lineEnd, which the Logger knows by identity, is done the same way. Whatever
// else (doubles, other manipulators, a field width someone set) goes through
// the stream into the same buffer, in order. An unfinished line waits in the
// buffer until a line end or the "closed: " line.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "log/log_file.h"
#include "log/logger_interface.h"
#include "log/manipulators.h"

namespace diag {

class Logger final : public LoggerInterface {
 public:
  // Reads "_logger" from the current directory and, when logging is enabled,
  // empties or creates fileName and writes the "created: " line. Never throws
  // for a missing or unwritable file: the stream then stays failed.
  explicit Logger(const std::string& fileName);

  // A logger that reads no file and writes nothing (logging off).
  struct Disabled {};
  explicit Logger(Disabled) noexcept;

  ~Logger() override;
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // The name stack serves only the line prefix. With logging off, which never
  // changes after construction, no line is ever written, so the stack is
  // skipped altogether and an export's way in and out costs one test.
  void enter(const std::string& name) override {
    if (enabled_) names_.push_back(name);
  }
  void leave() override {
    if (enabled_ && !names_.empty()) names_.pop_back();
  }
  // The exports' way in: their names are literals, turned into a string only
  // when logging is on.
  void enter(const char* name) {
    if (enabled_) names_.emplace_back(name);
  }

  Logger& apply(FormatManipulator manipulator) override {
    if (gateOpen()) {
      beginLine();
      manipulator.function(out_, manipulator.argument);
    }
    return *this;
  }
  Logger& apply(StreamManipulator manipulator) override {
    if (gateOpen()) {
      beginLine();
      if (manipulator == &lineEnd) {
        endLine();
        lineStart_ = true;
      } else {
        manipulator(out_);
      }
    }
    return *this;
  }
  Logger& write(const std::string& text) override {
    if (gateOpen()) {
      beginLine();
      writeText(text.c_str());  // up to the first NUL
    }
    return *this;
  }
  Logger& write(const char* text) override {
    if (gateOpen()) {
      beginLine();
      if (text != nullptr) writeText(text);
    }
    return *this;
  }
  Logger& write(char c) override {
    if (gateOpen()) {
      beginLine();
      file_.append(&c, 1);  // as put() would: no field width
    }
    return *this;
  }
  Logger& write(std::uint32_t value) override {
    if (gateOpen()) {
      beginLine();
      writeInteger(value, false);
    }
    return *this;
  }
  Logger& write(std::int32_t value) override {
    if (gateOpen()) {
      beginLine();
      writeInteger(static_cast<std::uint32_t>(value), true);
    }
    return *this;
  }
  Logger& write(double value) override {
    if (gateOpen()) {
      beginLine();
      out_ << value;  // rare: the stream's own general notation, six digits
    }
    return *this;
  }
  Logger& level(LogLevel level) override {
    current_ = level;
    return *this;
  }

  // Whether a gated operation would write now. Not part of the interface: a
  // query for callers that can skip building a whole dropped line.
  bool gateOpen() const noexcept { return enabled_ && current_ >= configured_; }

  LogLevel configuredLevel() const noexcept { return configured_; }
  bool enabled() const noexcept { return enabled_; }

 private:
  void beginLine() {
    if (lineStart_) writePrefix();
  }
  void writePrefix();

  // Text as inserting it into the stream would write it.
  void writeText(const char* text) { writeText(text, std::strlen(text)); }
  void writeText(const char* text, std::size_t length) {
    if (out_.width() == 0) {
      file_.append(text, length);
    } else {
      writePadded(text, length);
    }
  }
  // A field width only some other manipulator sets: the stream pads the text itself.
  void writePadded(const char* text, std::size_t length);
  // bits as the stream would print them: in its base, a signed value in
  // decimal with its sign, in base 8 or 16 as its 32-bit two's complement.
  void writeInteger(std::uint32_t bits, bool isSigned);
  // What lineEnd does to the stream: a line feed, then, unless the stream
  // failed already, a flush, which gives the line to the file.
  void endLine();

  LogFile file_;
  std::ostream out_{&file_};  // the stream and its formatting state, over file_
  LogLevel configured_ = error;
  LogLevel current_ = info;
  bool enabled_ = false;
  bool lineStart_ = true;
  std::vector<std::string> names_;
};

}  // namespace diag
