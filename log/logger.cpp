#include "log/logger.h"

#include <charconv>
#include <locale>
#include <string_view>

#include "interface/host_contract.h"
#include "log/config_reader.h"
#include "log/time_text.h"

namespace diag {
namespace {

// Each nine characters long.
std::string_view prefixWord(LogLevel level) noexcept {
  switch (level) {
    case info: return "info:    ";
    case warning: return "warning: ";
    case error: return "error:   ";
    default: return "default: ";
  }
}

}  // namespace

Logger::Logger(const std::string& fileName) {
  // Numbers as the log defines them, whatever global locale the host has set:
  // one with digit grouping or a decimal comma would change what the stream
  // formats itself (doubles, and integers in a form no manipulator of ours asks for).
  out_.imbue(std::locale::classic());
  std::ifstream config(contract::loggerConfigFileName.data());
  if (!config.is_open()) return;  // no "_logger": logging off, level 2
  readConfigInt(config, "level", configured_, error);
  readConfigBool(config, "enabled", enabled_, true);
  if (!enabled_) return;
  // A file that cannot be created leaves the stream failed; writes then do nothing.
  if (file_.open(fileName, std::ios_base::out | std::ios_base::trunc) == nullptr) out_.setstate(std::ios_base::failbit);
  out_ << "created: " << timeTextNow();
}

Logger::Logger(Disabled) noexcept {}

Logger::~Logger() {
  if (!enabled_) return;
  try {
    // Not gated and without prefix: after an unfinished line it continues that line.
    out_ << "closed: " << timeTextNow();
    if (!out_.good()) file_.discard();
    if (file_.close() == nullptr) out_.setstate(std::ios_base::failbit);
  } catch (...) {
    // Logging never reaches the host, not even at unload.
  }
}

void Logger::writePrefix() {
  const std::string_view word = prefixWord(current_);
  writeText(word.data(), word.size());
  if (!names_.empty()) writeText(names_.back().data(), names_.back().size());
  writeText(": ", 2);
  lineStart_ = false;
}

void Logger::writePadded(const char* text, std::size_t length) { out_ << std::string_view(text, length); }

void Logger::writeInteger(std::uint32_t bits, bool isSigned) {
  const std::ios_base::fmtflags flags = out_.flags();
  constexpr std::ios_base::fmtflags shaping = std::ios_base::showbase | std::ios_base::showpos | std::ios_base::uppercase;
  if ((flags & shaping) != 0 || out_.width() != 0) {
    // A form only some other manipulator can ask for: the stream's own formatting.
    if (isSigned) {
      out_ << static_cast<std::int32_t>(bits);
    } else {
      out_ << bits;
    }
    return;
  }
  const std::ios_base::fmtflags basefield = flags & std::ios_base::basefield;
  const int base = basefield == std::ios_base::hex ? 16 : basefield == std::ios_base::oct ? 8 : 10;
  char digits[12];  // a sign and 11 octal digits at most
  char* first = digits;
  std::uint32_t magnitude = bits;
  if (base == 10 && isSigned && static_cast<std::int32_t>(bits) < 0) {
    *first++ = '-';
    magnitude = 0u - bits;
  }
  const char* end = std::to_chars(first, digits + sizeof digits, magnitude, base).ptr;
  file_.append(digits, static_cast<std::size_t>(end - digits));
}

void Logger::endLine() {
  file_.append("\n", 1);
  if (!out_.good()) {
    file_.discard();  // a failed stream writes nothing
    return;
  }
  // A failed flush fails the stream, as it would through lineEnd.
  if (file_.pubsync() == -1) out_.setstate(std::ios_base::badbit);
}

}  // namespace diag
