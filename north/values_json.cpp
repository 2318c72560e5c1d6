#include "north/values_json.h"

#include "output/output.h"
#include "text/text.h"
#include "text/time_text.h"

namespace north {
namespace {

std::string tagJson(const TagState& t) {
  std::string out = "{\"name\":" + text::jsonString(t.name) + ",\"unit\":" + std::to_string(t.unitId) +
                    ",\"address\":" + text::jsonString(t.address) + ",\"format\":" + text::jsonString(t.format) +
                    ",\"eng_unit\":" + text::jsonString(t.engUnit) + ",\"desc\":" + text::jsonString(t.description) +
                    ",\"value\":" + (t.good ? t.json : "null") + ",\"shown\":" + text::jsonString(t.good ? t.shown : "") +
                    ",\"status\":" + (t.good ? "\"ok\"" : "\"error\"");
  if (!t.good) out += output::jsonFailure(t.failure);
  if (t.good && t.nonFatalCpuError) out += ",\"non_fatal_cpu_error\":true";
  out += ",\"time_ms\":" + std::to_string(t.readMs) + ",\"last_change_ms\":" + std::to_string(t.changedMs) +
         ",\"last_change\":" + text::jsonString(text::utcTimeText(t.changedMs)) + "}";
  return out;
}

}  // namespace

std::string renderValuesJson(const Snapshot& s) {
  std::string out = "{\"cycle\":" + std::to_string(s.cycle) + ",\"time_ms\":" + std::to_string(s.cycleStartedMs) +
                    ",\"time\":" + text::jsonString(s.cycle == 0 ? "" : text::utcTimeText(s.cycleStartedMs)) +
                    ",\"backend\":" + text::jsonString(s.backend) + ",\"tags\":[";
  for (std::size_t k = 0; k < s.tags.size(); ++k) out += (k == 0 ? "" : ",") + tagJson(s.tags[k]);
  out += "]";
  if (!s.statistics.classes.empty()) out += ",\"classes\":" + host::formatClassesJson(s.statistics.classes);
  if (s.mqtt && s.mqtt->store) {
    // The values waiting for the broker, and the time of the oldest (null: none waits).
    const StoreStatus& st = *s.mqtt->store;
    out += ",\"store\":{\"values\":" + std::to_string(st.values) + ",\"oldest_ms\":" +
           (st.oldestMs ? std::to_string(*st.oldestMs) : "null") + "}";
  }
  return out + "}\n";
}

}  // namespace north
