#include "host/finding.h"

namespace host {
namespace {

const char* severityWord(Severity s) {
  switch (s) {
    case Severity::ok: return "ok";
    case Severity::note: return "note";
    case Severity::warning: return "warning";
    case Severity::error: return "error";
  }
  return "";
}

}  // namespace

std::string formatFinding(const Finding& f) {
  std::string out = f.file;
  if (!out.empty() && f.line > 0) out += ":" + std::to_string(f.line);
  if (!out.empty()) out += ": ";
  return out + severityWord(f.severity) + ": " + f.text + "\n";
}

}  // namespace host
