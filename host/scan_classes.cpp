#include "host/scan_classes.h"

#include <algorithm>
#include <map>

namespace host {

std::vector<ScanClass> scanClasses(const std::vector<tags::Tag>& tags, std::int64_t intervalMs) {
  const bool anyRate = std::any_of(tags.begin(), tags.end(), [](const tags::Tag& t) { return t.rateMs != 0; });
  if (!anyRate) return {};
  std::map<std::int64_t, std::vector<std::size_t>> byRate;
  for (std::size_t t = 0; t < tags.size(); ++t) byRate[tags[t].rateMs != 0 ? tags[t].rateMs : intervalMs].push_back(t);
  std::vector<ScanClass> classes;
  for (auto& [rate, members] : byRate) classes.push_back(ScanClass{rate, std::move(members)});
  return classes;
}

}  // namespace host
