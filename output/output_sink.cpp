#include "output/output_sink.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

namespace output {

OutputSink OutputSink::standardOutput() {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  return OutputSink(stdout, "standard output");
}

OutputSink OutputSink::toReceiver(std::string name, Receiver receive) {
  OutputSink sink(nullptr, std::move(name));
  sink.receive_ = std::move(receive);
  return sink;
}

OutputSink::~OutputSink() {
  if (file_ != nullptr && !path_.empty()) std::fclose(file_);
}

OutputSink::OutputSink(OutputSink&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)),
      receive_(std::move(other.receive_)),
      name_(std::move(other.name_)),
      path_(std::move(other.path_)),
      whole_(other.whole_),
      failed_(other.failed_),
      why_(std::move(other.why_)),
      cutBack_(other.cutBack_) {}

bool OutputSink::openFile(const std::string& path, std::string_view kind) {
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ != nullptr) std::setvbuf(file_, nullptr, _IONBF, 0);
  name_ = std::string(kind) + " " + path;
  path_ = path;
  return file_ != nullptr;
}

bool OutputSink::write(std::string_view text) {
  if (receive_ && !failed_) return receive_(text) ? (whole_ += text.size(), true) : fail(0);
  if (failed_ || file_ == nullptr) return !failed_;
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() || std::fflush(file_) != 0) return fail(errno);
  whole_ += text.size();
  return true;
}

bool OutputSink::close() {
  if (failed_ || file_ == nullptr) return !failed_;
  errno = 0;
  if (path_.empty()) return std::fflush(file_) == 0 || fail(errno);
  std::FILE* file = std::exchange(file_, nullptr);
  return std::fclose(file) == 0 || fail(errno);
}

bool OutputSink::fail(int error) {
  failed_ = true;
  why_ = error != 0 ? std::strerror(error) : "the write failed";
  if (path_.empty()) return false;
  if (file_ != nullptr) std::fclose(std::exchange(file_, nullptr));
  // Part of the failed write may have reached the file: take it off again.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path_, ec)) return false;
  const std::uintmax_t size = std::filesystem::file_size(path_, ec);
  if (ec || size <= whole_) return false;
  std::filesystem::resize_file(path_, whole_, ec);
  cutBack_ = !ec;
  return false;
}

std::string OutputSink::failureText() const {
  std::string text = "cannot write " + name_ + " (" + why_ + ")";
  if (cutBack_) text += "; it ends with the last line written whole";
  return text;
}

}  // namespace output
