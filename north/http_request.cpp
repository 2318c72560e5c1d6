#include "north/http_request.h"

#include <algorithm>
#include <cctype>

namespace north {
namespace {

// A token of RFC 9110 (a method, a header name): letters, digits and a few marks.
bool isToken(std::string_view text) {
  const auto tokenChar = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
  };
  return !text.empty() && std::all_of(text.begin(), text.end(), tokenChar);
}

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

RequestReader::State RequestReader::take(std::string_view bytes) {
  for (const char c : bytes) {
    if (state_ != State::reading) break;
    // Each limit is checked before the byte is kept: memory stays bounded,
    // and blank lines count too.
    if (++headBytes_ > maxHeadBytes) {
      refuse(431, "the request head is longer than " + std::to_string(maxHeadBytes) + " bytes");
      break;
    }
    if (c != '\n') {
      if (!requestLineRead_ && line_.size() >= maxRequestLineBytes) {
        refuse(414, "the request line is longer than " + std::to_string(maxRequestLineBytes) + " bytes");
      } else {
        line_ += c;
      }
      continue;
    }
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    std::string line;
    line.swap(line_);
    takeLine(line);
  }
  return state_;
}

void RequestReader::takeLine(std::string_view line) {
  if (!requestLineRead_) {
    // Empty lines before a request line are allowed (RFC 9112, 2.2).
    if (line.empty()) return;
    requestLineRead_ = true;
    return requestLine(line);
  }
  if (line.empty()) {
    state_ = State::complete;
    return;
  }
  if (++headerLines_ > maxHeaderLines) return refuse(431, "more than " + std::to_string(maxHeaderLines) + " header lines");
  headerLine(line);
}

void RequestReader::requestLine(std::string_view line) {
  const std::size_t first = line.find(' ');
  const std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
  if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos) {
    return refuse(400, "the request line is not METHOD TARGET VERSION");
  }
  const std::string_view method = line.substr(0, first);
  const std::string_view target = line.substr(first + 1, second - first - 1);
  const std::string_view version = line.substr(second + 1);
  if (!isToken(method)) return refuse(400, "the method is no token");
  if (target.empty() || target.front() != '/') return refuse(400, "the target is no path");
  if (version.rfind("HTTP/", 0) != 0) return refuse(400, "the version is not HTTP/1.x");
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return refuse(505, "only HTTP/1.0 and HTTP/1.1 are served");
  request_.method = std::string(method);
  request_.path = std::string(target.substr(0, target.find('?')));
}

void RequestReader::headerLine(std::string_view line) {
  // A folded line (a leading blank) is refused, as RFC 9112 allows.
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos || !isToken(line.substr(0, colon))) return refuse(400, "a header line is not NAME: VALUE");
  const std::string_view name = line.substr(0, colon);
  const std::string_view value = trimmed(line.substr(colon + 1));
  if (sameName(name, "Transfer-Encoding") || (sameName(name, "Content-Length") && value != "0")) {
    refuse(400, "a request with a body is not served");
  }
}

void RequestReader::refuse(int status, std::string reason) {
  state_ = State::refused;
  status_ = status;
  reason_ = std::move(reason);
  line_.clear();
  line_.shrink_to_fit();
}

}  // namespace north
