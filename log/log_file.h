#pragma once
// The log file's stream buffer: a text file buffer, written by the log's
// output stream and, for the pieces of nearly every line, by the Logger
// directly. What is written waits in its buffer until the stream is flushed
// (lineEnd does that once a line), which hands it to the file in one write.

#include <cstddef>
#include <cstring>
#include <fstream>

namespace diag {

class LogFile final : public std::filebuf {
 public:
  // Text into the buffer as it is, past the stream's own formatting: what
  // inserting it into the stream, with no field width set, would put there.
  void append(const char* text, std::size_t length) {
    if (length <= static_cast<std::size_t>(epptr() - pptr())) {
      std::memcpy(pptr(), text, length);
      pbump(static_cast<int>(length));
    } else {
      sputn(text, static_cast<std::streamsize>(length));  // the file buffer's own way, room made first
    }
  }
  // Drops what waits in the buffer: the stream failed, and its text reaches no file.
  void discard() noexcept { setp(pbase(), epptr()); }
};

}  // namespace diag
