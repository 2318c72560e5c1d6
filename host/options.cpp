#include "host/options.h"

#include <array>
#include <charconv>
#include <string_view>

namespace host {
namespace {

struct OptionSpec {
  std::string_view name;
  char shortName;  // 0: none
  bool takesValue;
};

constexpr std::array<OptionSpec, 7> optionSpecs{{
    {"cycles", 0, true}, {"interval", 0, true}, {"write", 0, true}, {"json", 0, false},
    {"verbose", 'v', false}, {"help", 'h', false}, {"version", 0, false},
}};

const OptionSpec* findLong(std::string_view name) {
  for (const OptionSpec& o : optionSpecs) {
    if (o.name == name) return &o;
  }
  return nullptr;
}

const OptionSpec* findShort(char c) {
  for (const OptionSpec& o : optionSpecs) {
    if (o.shortName != 0 && o.shortName == c) return &o;
  }
  return nullptr;
}

bool parseLong(std::string_view text, long low, long high, long& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size() && out >= low && out <= high;
}

bool applyValue(std::string_view name, const std::string& value, Options& o, std::string& why) {
  if (name == "cycles") {
    if (!parseLong(value, 0, 1000000000, o.cycles)) return why = "--cycles needs a number of cycles (0: until stopped)", false;
  } else if (name == "interval") {
    if (!parseLong(value, 0, 86400000, o.intervalMs)) return why = "--interval needs milliseconds, 0 to 86400000", false;
  } else if (name == "write") {
    const auto eq = value.find('=');
    if (eq == std::string::npos || eq == 0) return why = "--write needs NAME=VALUE", false;
    o.writes.emplace_back(value.substr(0, eq), value.substr(eq + 1));
  }
  return true;
}

void applyFlag(std::string_view name, Options& o) {
  if (name == "json") o.json = true;
  else if (name == "verbose") o.verbose = true;
  else if (name == "help") o.help = true;
  else if (name == "version") o.version = true;
}

// One option word (and its value from the next word when needed); k moves past what was used.
bool takeOption(int argc, const char* const* argv, int& k, Options& o, std::string& why) {
  const std::string word = argv[k];
  const bool isLong = word.rfind("--", 0) == 0;
  const auto eq = word.find('=');
  const std::string name = isLong ? word.substr(2, eq == std::string::npos ? std::string::npos : eq - 2) : word.substr(1);
  const OptionSpec* spec = isLong ? findLong(name) : (name.size() == 1 ? findShort(name[0]) : nullptr);
  if (spec == nullptr) return why = "unknown option " + word, false;
  if (!spec->takesValue) {
    if (isLong && eq != std::string::npos) return why = "--" + name + " takes no value", false;
    applyFlag(spec->name, o);
    return true;
  }
  std::string value;
  if (isLong && eq != std::string::npos) value = word.substr(eq + 1);
  else if (k + 1 < argc) value = argv[++k];
  else return why = "--" + std::string(spec->name) + " needs a value", false;
  return applyValue(spec->name, value, o, why);
}

}  // namespace

bool parseOptions(int argc, const char* const* argv, Options& o, std::string& why) {
  bool haveFile = false, optionsEnded = false;
  for (int k = 1; k < argc; ++k) {
    const std::string_view word = argv[k];
    if (!optionsEnded && word == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && word.size() > 1 && word[0] == '-') {
      if (!takeOption(argc, argv, k, o, why)) return false;
    } else if (!haveFile) {
      o.itemsFile = std::string(word);
      haveFile = true;
    } else {
      return why = "more than one items file given: " + std::string(word), false;
    }
  }
  return true;
}

std::string usageText() {
  return "usage: clkhost [OPTION]... [ITEMS_FILE]\n"
         "Polls the tags of ITEMS_FILE (default items.txt) through the driver and the media library.\n"
         "  ITEMS_FILE         tags, one a line: name unit area offset [value]\n"
         "      --cycles=N     poll N times (default 1; 0: until SIGINT or SIGTERM)\n"
         "      --interval=MS  milliseconds between cycles (default 1000)\n"
         "      --write=NAME=VALUE  write VALUE to the tag NAME in each cycle\n"
         "      --json         one JSON object per value\n"
         "  -v, --verbose      also the back end, the block plan\n"
         "  -h, --help         this text\n"
         "      --version      the version\n"
         "exit codes: 0 all values good, 1 some value erroneous, 2 setup failed, 130/143 stopped by SIGINT/SIGTERM\n";
}

std::string versionText() { return std::string("clkhost ") + CLKHOST_VERSION + "\n"; }

}  // namespace host
