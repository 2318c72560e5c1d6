#include "finsim/options.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "finsim/fins_tcp_service.h"
#include "finsim/text_fields.h"

namespace finsim {
namespace {

using Apply = bool (*)(FinsimOptions&, std::string_view value, std::string& why);

struct OptionRule {
  std::string_view name;  // without the leading "--"
  char shortName;         // 0 for none
  bool takesValue;
  Apply apply;            // nullptr for --help and --version
};

template <class T>
bool setNumber(std::string_view value, std::uint64_t low, std::uint64_t high, T& out, std::string& why) {
  const auto n = parseNumber(value, high);
  if (!n || *n < low) {
    why = "expected a number from " + std::to_string(low) + " to " + std::to_string(high);
    return false;
  }
  out = static_cast<T>(*n);
  return true;
}

// NAME=SIZE: a memory by name, or every memory an area code reaches.
bool addArea(FinsimOptions& o, std::string_view value, std::string& why) {
  const std::size_t eq = value.find('=');
  std::uint32_t size = 0;
  if (eq == std::string_view::npos || !setNumber(value.substr(eq + 1), 0, 65536, size, why)) {
    why = "expected NAME=SIZE, SIZE from 0 to 65536";
    return false;
  }
  const std::string_view name = value.substr(0, eq);
  if (const auto id = sim::memoryByName(name)) {
    o.memorySizes.emplace_back(*id, size);
    return true;
  }
  const auto code = parseNumber(name, 0xFF);
  const sim::AreaCode* area = code ? sim::findAreaCode(static_cast<std::uint8_t>(*code)) : nullptr;
  if (area == nullptr) {
    why = "'" + std::string(name) + "' is neither a memory name nor a served area code";
    return false;
  }
  o.memorySizes.emplace_back(area->memory, size);
  if (area->second != area->memory) o.memorySizes.emplace_back(area->second, size);
  for (const sim::Window& w : area->windows) o.memorySizes.emplace_back(w.memory, size);
  return true;
}

bool setText(std::string& out, std::string_view value, std::string& why) {
  if (value.empty()) {
    why = "expected a file name";
    return false;
  }
  out = value;
  return true;
}

bool addFault(FinsimOptions& o, std::string_view value, std::string& why) {
  return addFaultSetting(value, o.plant, o.tcpNodeInUse, why);
}

constexpr std::array<OptionRule, 17> rules{{
    {"help", 'h', false, nullptr},
    {"version", 0, false, nullptr},
    {"bind", 0, true, [](FinsimOptions& o, std::string_view v, std::string&) { o.bind = v; return !v.empty(); }},
    {"port", 0, true, [](FinsimOptions& o, std::string_view v, std::string& w) { return setNumber(v, 0, 65535, o.port, w); }},
    {"node", 0, true, [](FinsimOptions& o, std::string_view v, std::string& w) { return setNumber(v, fins::lowestNode, fins::highestNode, o.node, w); }},
    {"area", 0, true, addArea},
    {"max-controllers", 0, true,
     [](FinsimOptions& o, std::string_view v, std::string& w) { return setNumber(v, 1, 65536, o.maxControllers, w); }},
    {"load", 0, true, [](FinsimOptions& o, std::string_view v, std::string& w) { return setText(o.loadFile, v, w); }},
    {"save", 0, true, [](FinsimOptions& o, std::string_view v, std::string& w) { return setText(o.saveFile, v, w); }},
    {"script", 0, true, [](FinsimOptions& o, std::string_view v, std::string& w) { return setText(o.scriptFile, v, w); }},
    {"max-requests", 0, true,
     [](FinsimOptions& o, std::string_view v, std::string& w) { return setNumber(v, 0, 1ull << 40, o.maxRequests, w); }},
    {"duration", 0, true,
     [](FinsimOptions& o, std::string_view v, std::string& w) { return setNumber(v, 0, 1ull << 30, o.durationSeconds, w); }},
    {"verbose", 'v', false, [](FinsimOptions& o, std::string_view, std::string&) { return o.verbose = true; }},
    {"model", 0, true,
     [](FinsimOptions& o, std::string_view v, std::string& w) { return addModelSetting(v, o.plant, w); }},
    {"mode", 0, true,
     [](FinsimOptions& o, std::string_view v, std::string& w) { return addModeSetting(v, o.plant, w); }},
    {"status", 0, true,
     [](FinsimOptions& o, std::string_view v, std::string& w) { return addStatusSetting(v, o.plant, w); }},
    {"fault", 0, true, addFault},
}};

const OptionRule* findRule(std::string_view arg, std::string_view& inlineValue, bool& hasInline) {
  std::string_view name;
  char shortName = 0;
  if (arg.size() > 2 && arg.substr(0, 2) == "--") {
    name = arg.substr(2, arg.find('=') == std::string_view::npos ? std::string_view::npos : arg.find('=') - 2);
    hasInline = arg.find('=') != std::string_view::npos;
    if (hasInline) inlineValue = arg.substr(arg.find('=') + 1);
  } else if (arg.size() == 2 && arg[0] == '-' && arg[1] != '-') {
    shortName = arg[1];
  }
  for (const OptionRule& s : rules) {
    if (shortName != 0 ? s.shortName == shortName : s.name == name) return &s;
  }
  return nullptr;
}

CommandLine usageError(std::string text) {
  CommandLine c;
  c.outcome = CommandLine::Outcome::usageError;
  c.text = std::move(text);
  return c;
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine result;
  for (std::size_t k = 0; k < arguments.size(); ++k) {
    const std::string& arg = arguments[k];
    std::string_view value;
    bool hasInline = false;
    const OptionRule* rule = findRule(arg, value, hasInline);
    if (rule == nullptr) {
      return usageError(arg.rfind('-', 0) == 0 ? "unrecognized option '" + arg + "'" : "unexpected argument '" + arg + "'");
    }
    const std::string shown = "--" + std::string(rule->name);
    if (rule->takesValue && !hasInline) {
      if (k + 1 >= arguments.size()) return usageError("option '" + shown + "' requires a value");
      value = arguments[++k];
    } else if (!rule->takesValue && hasInline) {
      return usageError("option '" + shown + "' takes no value");
    }
    if (rule->apply == nullptr) {
      result.outcome = CommandLine::Outcome::printAndExit;
      result.text = rule->name == "help" ? finsimHelp() : finsimVersion();
      return result;
    }
    std::string why;
    if (!rule->apply(result.options, value, why)) {
      return usageError("invalid value '" + std::string(value) + "' for " + shown + (why.empty() ? "" : ": " + why));
    }
  }
  return result;
}

std::string finsimVersion() { return "finsim " TARVIK_VERSION "\n"; }

constexpr std::size_t helpWidth = 100;
constexpr std::size_t helpIndent = 27;

// The text after a first part of the line, wrapped at blanks to the help's width.
std::string wrapped(std::string head, std::string_view text) {
  head.resize(std::max(head.size() + 1, helpIndent), ' ');
  std::string out;
  std::string line = head;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = std::min(text.find(' ', pos), text.size());
    const std::string_view word = text.substr(pos, end - pos);
    if (line.size() + word.size() > helpWidth && line.size() > helpIndent) {
      out += line.substr(0, line.size() - 1) + "\n";
      line = std::string(helpIndent, ' ');
    }
    line += std::string(word) + " ";
    pos = end + 1;
  }
  return out + line.substr(0, line.find_last_not_of(' ') + 1) + "\n";
}

// The models and faults, from their tables.
std::string plantHelp() {
  std::string text = "Models (--model NAME[:TEXT], TEXT the model that controller data read reports):\n";
  for (const sim::ModelInfo& m : sim::modelTable()) {
    text += wrapped("  " + std::string(m.name) + (m.id == sim::ModelId::cv ? " (default)" : ""), m.what);
  }
  text += "Faults (--fault KIND[=VALUE], none by default):\n";
  for (const FaultHelp& f : faultHelp()) text += wrapped("  " + std::string(f.usage), f.what);
  return text;
}

std::string finsimHelp() {
  const TcpServiceSettings tcp;
  const FinsimOptions defaults;
  return "Usage: finsim [OPTION]...\n"
         "Serve simulated controllers over FINS/UDP and FINS/TCP, one per destination network.node, each a\n"
         "controller of a model (which area codes it answers and where they land), in a mode, with faults\n"
         "to show what a supervisory host must diagnose.\n"
         "\n"
         "  -h, --help               show this help and exit\n"
         "      --version            show the version and exit\n"
         "      --bind=ADDRESS       listen on this IPv4 address (default 127.0.0.1)\n"
         "      --port=PORT          UDP and TCP port (default " + std::to_string(defaults.port) +
         "); 0 picks a free one for both\n"
         "      --node=NODE          finsim's own FINS node, told to FINS/TCP clients in the node\n"
         "                           address exchange (" + std::to_string(fins::lowestNode) + " to " +
         std::to_string(fins::highestNode) + ", default " + std::to_string(defaults.node) + ")\n"
         "      --area=NAME=SIZE     give memories SIZE values (0 to 65536); NAME is a memory (CIO W H A LR\n"
         "                           AR G D T C TF CF E0..EC DR IR) or an area code such as 0x82, which\n"
         "                           sizes every memory the code reaches; may be repeated\n"
         "      --max-controllers=N  simulate at most N destinations (default 32); requests to further\n"
         "                           ones are answered 02 01 (destination node not in network)\n"
         "      --model=NAME[:TEXT][@NET.NODE]\n"
         "                           the controller model (below), for every node or for one\n"
         "      --mode=MODE[@NET.NODE]\n"
         "                           program, monitor (the default) or run, as controller status\n"
         "                           read (06 01) reports it\n"
         "      --status=BYTE[@NET.NODE]\n"
         "                           the status byte controller status read reports, bits: 0 running,\n"
         "                           1 flash memory being written, 2 battery present, 7 CPU on standby\n"
         "                           (default: 00 in program mode, else 01; 0x05: running, battery present)\n"
         "      --fault=KIND[=VALUE][@NET.NODE]\n"
         "                           a fault (below), for every node or for one; may be repeated, as may\n"
         "                           --model, --mode and --status (those for one node count after the others)\n"
         "      --load=FILE          start from the values in FILE (NODE ADDRESS [FORMAT] VALUE... lines,\n"
         "                           addresses as clkhost writes them: 1.7 D100 1500, 1.7 D20 f32 0.42;\n"
         "                           each ended by a line end: a last line without one is refused as cut short)\n"
         "      --save=FILE          write every non-zero value to FILE when finsim stops: to FILE.tmp,\n"
         "                           then renamed over FILE, so a failed save keeps the earlier FILE;\n"
         "                           FILE's folder must take a new file when finsim starts\n"
         "      --script=FILE        change values over time as FILE says (ramp, toggle, count)\n"
         "      --max-requests=N     stop after N requests\n"
         "      --duration=SECONDS   stop after SECONDS\n"
         "  -v, --verbose            print each request decoded (source, destination, command, the word\n"
         "                           it reaches with its area code and address, count) and its end code\n"
         "\n" +
         plantHelp() +
         "\n"
         "Over TCP up to " + std::to_string(tcp.maxClients) +
         " clients are served at once; a client asking for node 0 gets the highest\n"
         "free node. No client holds up the others: each has at most " + std::to_string(tcp.framesPerTurn) +
         " of its requests served in turn,\n"
         "and one that does not read its answers has at most " + std::to_string(tcp.maxQueuedOutput / 1024) +
         " KiB of them waiting, while its further\n"
         "requests wait until it reads. The first line printed is \"finsim listening on ADDRESS:PORT\".\n"
         "SIGINT and SIGTERM stop finsim within 200 ms whatever its clients send, and --save still\n"
         "writes its file. Exit status: 0 when stopped, 1 when a file cannot be read or is cut short,\n"
         "the --save folder takes no file, the save fails, or the address and port cannot be bound (one\n"
         "line on standard error names the file, folder or address), 2 for a bad command line. The\n"
         "docs/finsim.md describes the models, the area codes served, the commands, and the file formats.\n";
}

}  // namespace finsim
