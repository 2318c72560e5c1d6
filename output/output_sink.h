#pragma once
// Where clkhost's results go (standard output, a CSV file), every write
// checked: a write that fails is kept with its reason and nothing more is
// written there, so that a full disk, a file-size limit or a closed pipe stops
// the run with a sentence instead of losing values silently. A file is cut
// back to its last whole write, so that no half row is left at its end.
// The streams are unbuffered: each write goes out whole in one call, not
// split where a buffer happens to fill.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace output {

class OutputSink {
 public:
  // Standard output, under the name a person reads.
  static OutputSink standardOutput();
  // Hands each write whole to receive, which says whether it was kept: output held in memory.
  using Receiver = std::function<bool(std::string_view)>;
  static OutputSink toReceiver(std::string name, Receiver receive);
  OutputSink() = default;
  ~OutputSink();
  OutputSink(const OutputSink&) = delete;
  OutputSink& operator=(const OutputSink&) = delete;
  OutputSink(OutputSink&& other) noexcept;
  OutputSink& operator=(OutputSink&& other) = delete;

  // Creates or empties the file; false when it cannot be opened for writing.
  bool openFile(const std::string& path, std::string_view kind);

  // Writes the text and flushes it; false once any write here has failed.
  bool write(std::string_view text);
  // Closes a file, or flushes standard output; false when that or an earlier write failed.
  bool close();

  bool failed() const noexcept { return failed_; }
  // "cannot write the CSV file out.csv (No space left on device)", and what was kept.
  std::string failureText() const;

 private:
  OutputSink(std::FILE* file, std::string name) : file_(file), name_(std::move(name)) {}
  bool fail(int error);

  std::FILE* file_ = nullptr;
  Receiver receive_;
  std::string name_;            // "standard output", "the CSV file out.csv"
  std::string path_;            // a file's path; empty for standard output
  std::uint64_t whole_ = 0;     // bytes written whole into a file
  bool failed_ = false;
  std::string why_;
  bool cutBack_ = false;        // a part written was taken off again
};

}  // namespace output
