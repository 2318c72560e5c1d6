/*
 * Turns the command line into Options. parseOptions walks the words: each long word goes to
 * takeLong and each dash-led group to takeShort. These look the name up in optionRows, then either
 * set a flag through applyFlag or parse a value through applyValue, which passes the northbound
 * names on to applyNorthValue. Once every word is read, parseOptions refuses jobs and outputs that
 * exclude each other and then checks the MQTT settings. Each failure puts its reason in why and
 * returns false at the first problem, so Options may be partly filled by then.
 */
#include "clkhost/options.h"

#include <array>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "clk/clk_config.h"
#include "interface/host_contract.h"
#include "numbers/number_text.h"
#include "platform/platform.h"

namespace clkhost {
namespace {

// One row of the option table: the long name without its dashes, an optional one-letter alias, and
// whether a value must follow.
struct OptionRow {
  std::string_view name;
  char shortName;  // 0: none
  bool takesValue;
};

// Both lookups scan this table. A row whose name neither applyFlag nor applyValue handles is
// accepted and silently does nothing, and the count in the type must grow with each new row.
constexpr std::array<OptionRow, 31> optionRows{{
    {"cycles", 'n', true}, {"interval", 'i', true}, {"write", 'w', true}, {"write-every-cycle", 0, false},
    {"verify", 0, false}, {"max-gap", 0, true}, {"word-order", 0, true}, {"csv", 0, true}, {"json", 'j', false},
    {"verbose", 'v', false}, {"help", 'h', false}, {"version", 'V', false}, {"dry-run", 0, false},
    {"check", 0, false}, {"scan", 0, false}, {"doctor", 0, false},
    {"mqtt", 0, true}, {"mqtt-group", 0, true}, {"mqtt-node", 0, true}, {"mqtt-client-id", 0, true},
    {"mqtt-user", 0, true}, {"mqtt-password-file", 0, true}, {"mqtt-cafile", 0, true}, {"mqtt-capath", 0, true},
    {"mqtt-cert", 0, true}, {"mqtt-key", 0, true}, {"mqtt-writes", 0, true}, {"mqtt-primary-host", 0, true}, {"http", 0, true},
    {"store", 0, true}, {"store-max", 0, true},
}};

// Exact match only; a prefix such as --cyc is unknown.
const OptionRow* findLong(std::string_view name) {
  for (const OptionRow& o : optionRows) {
    if (o.name == name) return &o;
  }
  return nullptr;
}

const OptionRow* findShort(char c) {
  for (const OptionRow& o : optionRows) {
    // The shortName != 0 test keeps a zero character from matching the rows that have no short
    // form.
    if (o.shortName != 0 && o.shortName == c) return &o;
  }
  return nullptr;
}

bool parseLong(std::string_view text, long low, long high, long& out) {
  const auto value = numbers::parseSigned(text, low, high);
  // out is written only on success, so a failed parse leaves the caller's default in place.
  if (value) out = static_cast<long>(*value);
  return value.has_value();
}

// PORT: 1 to 65535, or from 0 when any free port will do.
bool parsePort(std::string_view text, long low, std::uint16_t& port) {
  long value = 0;
  // The lower bound is 0 for --http, where 0 asks for any free port, and 1 for brokers; the upper
  // bound 65535 makes the narrowing cast lossless.
  if (!parseLong(text, low, 65535, value)) return false;
  port = static_cast<std::uint16_t>(value);
  return true;
}

// HOST[:PORT], with an IPv6 address in brackets ([::1]:1883); the port stays
// as it is when not given.
bool parseEndpoint(const std::string& text, long lowestPort, std::string& host, std::uint16_t& port) {
  std::string rest = text;
  // Bracketed form: the host is what lies between '[' and the first ']', and close == 1 refuses
  // empty brackets. "[::1]:1883" gives host ::1 and port 1883, while "[::1]" alone keeps the port.
  if (!rest.empty() && rest[0] == '[') {
    const auto close = rest.find(']');
    if (close == std::string::npos || close == 1) return false;
    host = rest.substr(1, close - 1);
    rest = rest.substr(close + 1);
    if (rest.empty()) return true;
    return rest[0] == ':' && parsePort(std::string_view(rest).substr(1), lowestPort, port);
  }
  // Unbracketed form: the last colon splits host from port, and a second colon means an
  // unbracketed IPv6 address. "broker:8883" gives broker and 8883, while "broker" has no colon, so
  // substr(0, npos) takes all of it and the port is kept.
  const auto colon = rest.rfind(':');
  if (colon != std::string::npos && rest.find(':') != colon) return false;  // an IPv6 address needs brackets
  host = rest.substr(0, colon);
  // Refuses ":1883" and an empty piece.
  if (host.empty()) return false;
  return colon == std::string::npos || parsePort(std::string_view(rest).substr(colon + 1), lowestPort, port);
}

// --http=[ADDR:]PORT: a port alone listens on the loopback address only.
bool parseHttp(const std::string& value, Options& o) {
  // Digits only means a bare port, which leaves httpAddress as it was. Otherwise a colon is
  // required, so a host name alone is refused.
  if (value.find_first_not_of("0123456789") == std::string::npos) return parsePort(value, 0, o.north.httpPort);
  return value.find(':') != std::string::npos && parseEndpoint(value, 0, o.north.httpAddress, o.north.httpPort);
}

// --mqtt=HOST[:PORT][,HOST[:PORT]...]: the brokers in the order they are tried.
bool parseBrokers(const std::string& value, std::vector<north::BrokerAddress>& brokers) {
  // Cleared first, so a later --mqtt replaces an earlier one instead of adding to it.
  brokers.clear();
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = value.find(',', start);
    north::BrokerAddress b;
    // When comma is npos, npos - start still exceeds what remains, so substr takes the rest.
    // "a,b:1884" yields a with BrokerAddress's default port and b on 1884, and "a,,b" fails on the
    // empty host.
    if (!parseEndpoint(value.substr(start, comma - start), 1, b.host, b.port)) return false;
    brokers.push_back(std::move(b));
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

// A comma-separated list of names, none empty.
bool parseNames(const std::string& value, std::vector<std::string>& names) {
  // Appends without clearing, so repeated --mqtt-writes add up, unlike --mqtt. "a,,b" or a
  // trailing comma gives an empty name and fails, and the names pushed before it stay.
  std::size_t start = 0;
  for (;;) {
    const auto comma = value.find(',', start);
    const std::string name = value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (name.empty()) return false;
    names.push_back(name);
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

// SIZE: a whole number of MB or GB (1MB = 1,000,000 bytes), from 1MB to 1000GB.
bool parseSize(const std::string& value, std::uint64_t& bytes) {
  constexpr std::uint64_t megabyte = 1000000;
  // The last two characters are the unit (case matters) and the rest the count; a value of two
  // characters or fewer has no unit and fails.
  const std::string unit = value.size() > 2 ? value.substr(value.size() - 2) : "";
  const std::uint64_t scale = unit == "MB" ? megabyte : unit == "GB" ? 1000 * megabyte : 0;
  const auto count = numbers::parseSigned(std::string_view(value).substr(0, value.size() - 2), 1, 1000000);
  // "500MB" gives 500 × 1,000,000 = 500,000,000 bytes and "1001GB" exceeds the 10^12 bound. The
  // count's cap of 1,000,000 keeps the product within 64 bits before the check.
  if (scale == 0 || !count || static_cast<std::uint64_t>(*count) * scale > 1000 * 1000 * megabyte) return false;
  bytes = static_cast<std::uint64_t>(*count) * scale;
  return true;
}

// The northbound options (--mqtt..., --store..., --http); false with the reason.
bool applyNorthValue(std::string_view name, const std::string& value, Options& o, std::string& why) {
  // The plain text options map to their field through this chain. Each needs a non-empty value,
  // and a later occurrence overwrites an earlier one.
  std::string* text = name == "mqtt-group" ? &o.north.mqttGroup : name == "mqtt-node" ? &o.north.mqttNode
                    : name == "mqtt-client-id" ? &o.north.mqttClientId : name == "mqtt-user" ? &o.north.mqttUser
                    : name == "mqtt-password-file" ? &o.north.mqttPasswordFile : name == "mqtt-cafile" ? &o.north.mqttCaFile
                    : name == "mqtt-capath" ? &o.north.mqttCaPath : name == "mqtt-cert" ? &o.north.mqttCertFile
                    : name == "mqtt-key" ? &o.north.mqttKeyFile : name == "mqtt-primary-host" ? &o.north.mqttPrimaryHost : nullptr;
  if (text != nullptr) {
    if (value.empty()) return why = "--" + std::string(name) + " needs a value", false;
    *text = value;
  } else if (name == "mqtt") {
    if (!parseBrokers(value, o.north.mqttBrokers)) {
      return why = "--mqtt needs HOST or HOST:PORT, or several separated by commas (port 1 to 65535; [::1]:1883 for IPv6)", false;
    }
  } else if (name == "mqtt-writes") {
    if (!parseNames(value, o.north.mqttWrites)) return why = "--mqtt-writes needs tag names separated by commas", false;
  } else if (name == "http") {
    if (!parseHttp(value, o)) return why = "--http needs PORT or ADDRESS:PORT (port 0 to 65535, 0: any free port)", false;
    // http turns on only after the parse succeeded, although parseHttp may already have written
    // the port or address.
    o.north.http = true;
  } else if (name == "store") {
    if (value.empty()) return why = "--store needs a FILE, or off", false;
    // "off" clears storeFile. storeGiven records that either store option appeared, and
    // checkMqttSettings then demands --mqtt for it.
    o.north.storeOff = value == "off";
    o.north.storeFile = o.north.storeOff ? "" : value;
    o.north.storeGiven = true;
  } else if (name == "store-max") {
    if (!parseSize(value, o.north.storeMaxBytes)) return why = "--store-max needs a SIZE such as 500MB or 2GB (1MB to 1000GB)", false;
    o.north.storeGiven = true;
  }
  return true;
}

bool applyValue(std::string_view name, const std::string& value, Options& o, std::string& why) {
  // Routing by prefix sends any name starting with mqtt or store here, so a new option with such a
  // name must be handled in applyNorthValue.
  if (name.substr(0, 4) == "mqtt" || name.substr(0, 5) == "store" || name == "http") return applyNorthValue(name, value, o, why);
  if (name == "cycles") {
    if (!parseLong(value, 0, 1000000000, o.cycles)) return why = "--cycles needs a number of cycles (0: until stopped)", false;
  } else if (name == "interval") {
    if (!parseLong(value, 0, 86400000, o.intervalMs)) return why = "--interval needs milliseconds, 0 to 86400000", false;
  } else if (name == "max-gap") {
    long words = 0;
    // Parsed into a long so the range check comes before the narrowing to uint32.
    if (!parseLong(value, 0, 65535, words)) return why = "--max-gap needs a number of words, 0 to 65535", false;
    o.maxGap = static_cast<std::uint32_t>(words);
  } else if (name == "write") {
    // Only the first '=' splits, so "msg=a=b" writes "a=b" to msg. An empty name is refused, but
    // an empty value passes here, and writes pile up in order.
    const auto eq = value.find('=');
    if (eq == std::string::npos || eq == 0) return why = "--write needs NAME=VALUE", false;
    o.writes.emplace_back(value.substr(0, eq), value.substr(eq + 1));
  } else if (name == "word-order") {
    if (!tags::parseOrderWord(value, o.wordOrder)) return why = "--word-order is lh (low word first) or hl", false;
  } else if (name == "csv") {
    if (value.empty()) return why = "--csv needs a file name, or - for standard output", false;
    o.csvFile = value;
  }
  return true;
}

void applyFlag(std::string_view name, Options& o) {
  // Flags only ever turn on, so repeating one changes nothing.
  if (name == "json") o.json = true;
  else if (name == "write-every-cycle") o.writeEveryCycle = true;
  else if (name == "verify") o.verify = true;
  else if (name == "verbose") o.verbose = true;
  else if (name == "help") o.help = true;
  else if (name == "version") o.version = true;
  else if (name == "scan") o.scan = true;
  else if (name == "doctor") o.doctor = true;
  else if (name == "dry-run") o.dryRun = true;
  else if (name == "check") o.check = true;
}

// One long option (and its value from the next word when needed); k moves past what was used.
bool takeLong(int argc, const char* const* argv, int& k, Options& o, std::string& why) {
  // "--csv=out.csv" gives name csv and value out.csv, while "--csv out.csv" takes the next word
  // and moves k onto it. A following word is taken even when it starts with a dash, so "--cycles
  // -5" hands "-5" to the range check.
  const std::string word = argv[k];
  const auto eq = word.find('=');
  const std::string name = word.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
  const OptionRow* option = findLong(name);
  // Shows the word without its value: "--foo=1" reports "unknown option --foo".
  if (option == nullptr) return why = "unknown option " + word.substr(0, eq), false;
  if (!option->takesValue) {
    // Even an empty value is refused for a flag, as in "--json=".
    if (eq != std::string::npos) return why = "--" + name + " takes no value", false;
    applyFlag(option->name, o);
    return true;
  }
  if (eq != std::string::npos) return applyValue(option->name, word.substr(eq + 1), o, why);
  if (k + 1 >= argc) return why = "--" + name + " needs a value", false;
  return applyValue(option->name, argv[++k], o, why);
}

// Short options, grouped (-vj) or with their value attached (-n5) or following (-n 5).
bool takeShort(int argc, const char* const* argv, int& k, Options& o, std::string& why) {
  const std::string word = argv[k];
  // Flags apply and the loop goes on, but the first option taking a value ends the word. "-vn5"
  // sets verbose and gives 5 to cycles, "-vn" takes the next word, and "-nv" gives "v" to cycles
  // and fails there.
  for (std::size_t c = 1; c < word.size(); ++c) {
    const OptionRow* option = findShort(word[c]);
    if (option == nullptr) return why = "unknown option -" + std::string(1, word[c]), false;
    if (!option->takesValue) {
      applyFlag(option->name, o);
      continue;
    }
    if (c + 1 < word.size()) return applyValue(option->name, word.substr(c + 1), o, why);
    if (k + 1 >= argc) return why = "-" + std::string(1, word[c]) + " needs a value", false;
    return applyValue(option->name, argv[++k], o, why);
  }
  return true;
}

// The --mqtt-... options make sense only with --mqtt, and some only together.
bool checkMqttSettings(const Options& o, std::string& why) {
  // Judged against defaults, not against whether an option was typed, so --mqtt-group=clkhost
  // without --mqtt passes.
  const bool anyMqtt = o.north.mqttGroup != "clkhost" || o.north.mqttNode != "clkhost" || !o.north.mqttClientId.empty() ||
                       !o.north.mqttUser.empty() || !o.north.mqttPasswordFile.empty() || !o.north.mqttCaFile.empty() ||
                       !o.north.mqttCaPath.empty() || !o.north.mqttCertFile.empty() || !o.north.mqttKeyFile.empty() || !o.north.mqttWrites.empty() ||
                       !o.north.mqttPrimaryHost.empty();
  if (!o.north.mqtt() && anyMqtt) return why = "the --mqtt-... options need --mqtt=HOST[:PORT]", false;
  if (!o.north.mqtt() && o.north.storeGiven) return why = "--store and --store-max keep what could not go out to --mqtt: they need --mqtt=HOST[:PORT]", false;
  // A fresh north::Settings supplies the default bound; a --store-max equal to it goes unnoticed
  // beside --store=off.
  if (o.north.storeOff && o.north.storeMaxBytes != north::Settings{}.storeMaxBytes) return why = "--store-max bounds a store that --store=off turns off; give one", false;
  if (!o.north.mqttPasswordFile.empty() && o.north.mqttUser.empty()) return why = "--mqtt-password-file needs --mqtt-user", false;
  if (o.north.mqttCertFile.empty() != o.north.mqttKeyFile.empty()) return why = "--mqtt-cert and --mqtt-key go together", false;
  if (!o.north.mqttCertFile.empty() && o.north.mqttCaFile.empty() && o.north.mqttCaPath.empty()) {
    return why = "--mqtt-cert needs --mqtt-cafile or --mqtt-capath (TLS to the broker)", false;
  }
  return true;
}

}  // namespace

bool parseOptions(int argc, const char* const* argv, Options& o, std::string& why) {
  bool haveFile = false, optionsEnded = false;
  // "--" ends option parsing, after which even "-x" is taken as the items file. A lone "-" is
  // never an option and becomes the items file, and a second file is refused.
  for (int k = 1; k < argc; ++k) {
    const std::string_view word = argv[k];
    if (!optionsEnded && word == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && word.rfind("--", 0) == 0) {
      if (!takeLong(argc, argv, k, o, why)) return false;
    } else if (!optionsEnded && word.size() > 1 && word[0] == '-') {
      if (!takeShort(argc, argv, k, o, why)) return false;
    } else if (!haveFile) {
      o.itemsFile = std::string(word);
      haveFile = true;
    } else {
      return why = "more than one items file given: " + std::string(word), false;
    }
  }
  // The cross-checks run after all words are read, so the order in which options appear does not
  // matter.
  if (o.json && o.csvFile == "-") return why = "--json and --csv - both want standard output; give --csv a file", false;
  // haveFile tells a typed file apart from whatever itemsFile holds by default.
  if ((o.scan || o.doctor) && (haveFile || !o.writes.empty() || !o.csvFile.empty())) {
    return why = std::string(o.doctor ? "--doctor" : "--scan") + " asks the address table's entries and polls no tag: "
                 "it takes no items file, --write or --csv", false;
  }
  if (o.check && o.dryRun) return why = "--check and --dry-run are two ways of looking before sending; give one", false;
  if ((o.scan || o.doctor) && (o.check || o.dryRun)) {
    return why = std::string(o.doctor ? "--doctor" : "--scan") + " and " + (o.check ? "--check" : "--dry-run") +
                 " are two jobs; give one", false;
  }
  if ((o.check || o.dryRun) && (o.json || !o.csvFile.empty())) {
    return why = std::string(o.check ? "--check" : "--dry-run") + " writes text for a person; it takes no --json or --csv",
           false;
  }
  // The message names the first job set, in the order doctor, scan, check, dry-run. --scan with
  // --doctor is not refused anywhere.
  if ((o.scan || o.doctor || o.check || o.dryRun) && (o.north.mqtt() || o.north.http)) {
    return why = std::string(o.doctor ? "--doctor" : o.scan ? "--scan" : o.check ? "--check" : "--dry-run") + " publishes nothing: it takes no --mqtt or --http", false;
  }
  // Runs last, so a clash of jobs is reported before any MQTT setting problem.
  return checkMqttSettings(o, why);
}

std::string usageText() {
  std::error_code ec;
  // The error_code overload does not throw; on failure it yields an empty path, so the text shows
  // an empty folder.
  const std::string here = std::filesystem::current_path(ec).string();
  std::string beside = platform::directoryPart(platform::executablePath());
  // An executable path that yields no folder gets a placeholder instead of an empty line.
  if (beside.empty()) beside = "(the folder of clkhost)";
  return "usage: clkhost [OPTION]... [ITEMS_FILE]\n"
         "       clkhost --check|--dry-run [ITEMS_FILE]\n"
         "       clkhost --scan|--doctor [--json]\n"
         "Reads and writes the tags of ITEMS_FILE (default items.txt) through the driver and the media library.\n"
         "\n"
         "Items file, one tag a line:  name unit ADDRESS [FORMAT [ORDER]] [value]\n"
         "  ADDRESS   D100 CIO10 CIO10.03 (a bit) H5 A20 AR20 LR3 G10 IR0 DR2 T0 C0 E0_100 E100,\n"
         "            or an area and an offset: dm 100\n"
         "  FORMAT    u16 (default) s16 hex bcd u32 s32 f32 u64 s64 f64 textN (N words of two characters)\n"
         "  ORDER     lh (low word first, the default) or hl, after u32 s32 f32 u64 s64 f64;\n"
         "            after textN hl (high byte first, the default) or lh\n"
         "\n"
         "  -n, --cycles=N        poll N times (default 1; 0: until SIGINT, SIGTERM or SIGHUP)\n"
         "  -i, --interval=MS     milliseconds between cycles (default 1000)\n"
         "      --max-gap=N       read up to N unused words between two tags of one area and UnitID,\n"
         "                        dropped, to save requests (default " + std::to_string(host::defaultMaxGap) +
         ": any gap one\n"
         "                        request holds; 0: only the tags' own words)\n"
         "  -w, --write=NAME=VALUE  write VALUE to the tag NAME (in its format; 0x10 for hexadecimal)\n"
         "      --write-every-cycle  write in every cycle; else once, before the first read\n"
         "      --verify          read each written value back and report a mismatch\n"
         "      --word-order=lh|hl  word order of 32- and 64-bit tags that do not name one (default lh;\n"
         "                        text keeps high byte first)\n"
         "      --csv=FILE        one row a cycle into FILE (- for standard output)\n"
         "  -j, --json            one JSON object a value, a summary object at the end\n"
         "  -v, --verbose         the back end, the block plan, every request with its round trip\n"
         "      --scan            ask every entry of omron_clk_addr_tab for its model (05 01) and status\n"
         "                        (06 01): which controllers answer, their mode and error flags\n"
         "      --doctor          scan, read DM 0 and CIO 0 of every entry, and say what is wrong\n"
         "                        and what to change\n"
         "      --dry-run         show the requests of the first cycle as the driver builds them\n"
         "                        (UnitID, address, command, area, words, values); send nothing\n"
         "      --check           check the items file, the files below and each route (one read a\n"
         "                        UnitID), one line a finding; exit 0 all well, 1 warnings, 2 errors\n"
         "\n"
         "Publishing the values (Sparkplug B over MQTT 3.1.1, HTTP):\n"
         "      --mqtt=HOST[:PORT][,HOST[:PORT]...]  publish to this broker (port 1883; 8883 with\n"
         "                        TLS); several: one at a time, the next when one fails\n"
         "      --mqtt-group=ID   Sparkplug group id (default clkhost)\n"
         "      --mqtt-node=ID    Sparkplug edge node id (default clkhost)\n"
         "      --mqtt-client-id=ID  MQTT client id (default clkhost-GROUP-NODE)\n"
         "      --mqtt-user=NAME  user name; the password comes from the first line of\n"
         "      --mqtt-password-file=FILE, else from the environment variable CLKHOST_MQTT_PASSWORD\n"
         "      --mqtt-cafile=FILE, --mqtt-capath=DIR  TLS to the broker, checked against these CAs\n"
         "      --mqtt-cert=FILE, --mqtt-key=FILE  a client certificate and its key for TLS\n"
         "      --mqtt-writes=TAG[,TAG...]  tags a DCMD may write (none by default: FINS has no security)\n"
         "      --mqtt-primary-host=ID  publish only while this primary host application's STATE\n"
         "                        (spBv1.0/STATE/ID) says online; values wait in the store meanwhile\n"
         "      --store=FILE      keep values the broker cannot take in FILE (default\n"
         "                        clkhost-GROUP-NODE.store here); --store=off: none\n"
         "      --store-max=SIZE  the store's bound with its journal (default 1GB; 500MB, 2GB)\n"
         "      --http=[ADDR:]PORT  /metrics (Prometheus), /values (JSON) and a live page at /\n"
         "                        (a port alone: 127.0.0.1 only)\n"
         "\n"
         "  -h, --help            this text\n"
         "  -V, --version         the version\n"
         "\n"
         "Files it reads:\n"
         "  ITEMS_FILE            the tags; a bare name is looked for in the current folder,\n"
         "                        " + here + "\n"
         "  " + std::string(contract::addressTableFileName) + "    UnitID to network.node.unit, beside clkhost: " + beside + "\n"
         "  " + clk::clkConfigFileName + "          settings of our stand-in link library, beside clkhost (or the\n"
         "                        file CLK_LIB_CONF names); without it the embedded simulator answers\n"
         "  " + std::string(contract::loggerConfigFileName) + "               whether and what both libraries log, in the current folder;\n"
         "                        the logs " + std::string(contract::driverLogFileName) + " and " +
         std::string(contract::mediaLogFileName) + " are written there too\n"
         "\n"
         "Exit codes: 0 all values good (--scan: every entry answered; --doctor: no problem found),\n"
         "1 some value erroneous (some entry did not answer; a problem was found), 2 setup failed,\n"
         "3 standard output or the CSV file could not be written (the run stops there),\n"
         "129/130/143 stopped by SIGHUP/SIGINT/SIGTERM: the request in flight and a value\n"
         "already being written are finished, the rest of the cycle is skipped; a second\n"
         "signal stops at once.\n";
}

std::string versionText() { return std::string("clkhost ") + CLKHOST_VERSION + "\n"; }

}  // namespace clkhost
