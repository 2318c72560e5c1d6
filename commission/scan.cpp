#include "commission/scan.h"

#include "fins/fins_end_codes.h"
#include "output/output.h"
#include "text/text.h"

namespace commission {
namespace {

// Memory read by the doctor's probes: DM 0 and CIO 0, rows 10 and 0 of the driver's area table.
constexpr std::uint8_t dmRow = 10;
constexpr std::uint8_t cioRow = 0;

std::string jsonStringList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t k = 0; k < items.size(); ++k) out += (k == 0 ? "" : ",") + text::jsonString(items[k]);
  return out + "]";
}

std::string errorFlagsText(const fins::ControllerStatus& s) {
  if (!s.anyErrorFlag()) return "no error flags";
  std::string text = "error flags: fatal " + text::hexText(s.fatalErrors, 4) + ", non-fatal " + text::hexText(s.nonFatalErrors, 4);
  if (s.falNumber != 0) text += ", FAL/FALS " + std::to_string(s.falNumber);
  if (!s.errorMessage.empty()) text += ", message \"" + text::escaped(s.errorMessage) + "\"";
  return text;
}

}  // namespace

bool controllerReplied(const host::Failure& f) noexcept {
  switch (f.kind) {
    case host::FailureKind::none:
    case host::FailureKind::wrongLength:
    case host::FailureKind::badReply: return true;
    case host::FailureKind::endCode: return f.endCode && !fins::isNetworkEndCode(*f.endCode);
    default: return false;
  }
}

bool answered(const ScanEntry& e) noexcept {
  const auto probeReplied = [](const std::optional<host::Failure>& probe) { return probe && controllerReplied(*probe); };
  return controllerReplied(e.dataFailure) || e.status.has_value() ||
         (e.statusFailure.failed() && controllerReplied(e.statusFailure)) || probeReplied(e.dmProbe) ||
         probeReplied(e.cioProbe);
}

std::vector<ScanEntry> scanAddressTable(host::HostSession& session) {
  session.beginCycle();
  std::vector<ScanEntry> entries;
  std::vector<std::uint8_t> data;
  for (const host::AddressEntry& a : session.addressBook()) {
    ScanEntry e;
    e.unitId = a.unitId;
    e.address = a.address;
    host::RequestResult r = session.command(a.unitId, fins::controllerDataReadCommand, fins::controllerDataReplyLength, data);
    e.dataFailure = r.failure;
    e.nonFatalCpuError = r.nonFatalCpuError;
    if (r.ok()) e.data = fins::decodeControllerData(data);
    // Skipped by the session when the UnitID did not answer the first.
    r = session.command(a.unitId, fins::controllerStatusReadCommand, fins::controllerStatusReplyLength, data);
    e.statusFailure = r.failure;
    e.nonFatalCpuError = e.nonFatalCpuError || r.nonFatalCpuError;
    if (r.ok()) e.status = fins::decodeControllerStatus(data);
    entries.push_back(std::move(e));
  }
  return entries;
}

void probeMemory(host::HostSession& session, std::vector<ScanEntry>& entries) {
  // A cycle of their own: a unit that left 05 01 unanswered is asked again, since many answer memory reads alone.
  session.beginCycle();
  for (ScanEntry& e : entries) {
    const std::vector<host::SpanResult> read =
        session.readSpans({host::WordSpan{host::WordRef{e.unitId, dmRow, 0}, 1}, host::WordSpan{host::WordRef{e.unitId, cioRow, 0}, 1}});
    e.dmProbe = read[0].failure;
    e.cioProbe = read[1].failure;
  }
}

std::string formatScanLine(const commission::ScanEntry& e) {
  std::string out = "UnitID " + std::to_string(e.unitId) + " (" + e.address + "): ";
  if (!commission::answered(e)) {
    const host::Failure& why = e.dataFailure.failed() ? e.dataFailure : e.statusFailure;
    return out + "no answer: " + why.text + "\n";
  }
  out += "answered";
  if (e.data) out += "; model " + text::escaped(e.data->model) + ", version " + text::escaped(e.data->version);
  else out += "; model unknown: " + e.dataFailure.text;
  if (e.status) {
    out += "; " + fins::modeName(e.status->mode) + " mode, " + fins::statusName(e.status->status) + "; " + errorFlagsText(*e.status);
  } else {
    out += "; mode unknown: " + e.statusFailure.text;
  }
  if (e.nonFatalCpuError) out += "; a reply flagged a " + std::string(host::nonFatalCpuErrorText);
  return out + "\n";
}

std::string scanJsonFields(const commission::ScanEntry& e) {
  std::string out = "{\"unit\":" + std::to_string(e.unitId) + ",\"address\":" + text::jsonString(e.address) +
                    ",\"answered\":" + (commission::answered(e) ? "true" : "false");
  out += ",\"model\":" + (e.data ? text::jsonString(e.data->model) : std::string("null"));
  out += ",\"version\":" + (e.data ? text::jsonString(e.data->version) : std::string("null"));
  out += ",\"mode\":" + (e.status ? text::jsonString(fins::modeName(e.status->mode)) : std::string("null"));
  if (e.status) {
    const fins::ControllerStatus& s = *e.status;
    out += ",\"status\":" + text::jsonString(fins::runState(s.status)) +
           ",\"status_byte\":" + std::to_string(s.status) +
           ",\"status_bits\":" + jsonStringList(fins::statusBitKeys(s.status)) + ",\"fatal_error_flags\":" +
           std::to_string(s.fatalErrors) + ",\"non_fatal_error_flags\":" + std::to_string(s.nonFatalErrors) +
           ",\"fal_number\":" + std::to_string(s.falNumber) + ",\"error_message\":" + text::jsonString(s.errorMessage);
  }
  if (e.nonFatalCpuError) out += ",\"non_fatal_cpu_error\":true";
  const host::Failure& why = e.dataFailure.failed() ? e.dataFailure : e.statusFailure;
  if (why.failed()) out += output::jsonFailure(why);
  return out;
}

std::string formatScanJson(const commission::ScanEntry& e) { return scanJsonFields(e) + "}\n"; }

}  // namespace commission
