// Every code block of the documents is checked. A block of commands (```sh)
// is checked line by line: clkhost's and finsim's command lines parse with the
// programs' own parsers, scripts and benchmarks exist, a ctest filter selects
// tests of this build, a file a command writes reads as that file. Every other
// block is claimed, by its first line, by a row of the table below that says
// how it is checked; a block no row claims fails, and so does a row whose block
// is gone.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "clk/clk_config.h"
#include "clkhost/options.h"
#include "clkhost/stop_signal.h"
#include "commission/check.h"
#include "finsim/fins_server.h"
#include "finsim/memory_file.h"
#include "finsim/options.h"
#include "finsim/value_script.h"
#include "host/addr_table_check.h"
#include "tags/items_file.h"
#include "tests/docs/doc_blocks.h"
#include "tests/support/param_print.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

// What a block shows, and so how it is checked.
enum class Kind {
  clkConf,        // a clk_lib.conf: the stand-in's reader loads it, without a warning
  addrTable,      // an omron_clk_addr_tab: every line an entry or a comment, UnitID 0 there
  logger,         // a _logger: clkhost --check's reading of it has no warning
  items,          // an items file: every line a tag
  finsimMemory,   // a finsim memory file: it loads
  finsimScript,   // a finsim script: it loads
  finsimCommand,  // one finsim command line: finsim's parser takes it
  clkhostUsage,   // clkhost's usage: every option it names is in clkhost --help
  systemdUnit,    // a systemd unit: it runs clkhost until stopped, and a stop's exit codes are success
  windowsTask,    // a Task Scheduler task: it runs clkhost.exe until stopped, with no time limit
  windowsFirewallRule,  // one netsh line: it lets TCP in to the port of the Windows task's --http
  shownBy,        // what a program prints: the test file named compares it with what the program prints
  nothingToRun,   // a grammar or a drawing
};

struct Claim {
  const char* document;
  const char* firstLine;  // the block's first line begins with this
  Kind kind;
  const char* detail;  // shownBy: the test file (from tests/) and the text it finds the block by; else why
  const char* key = "";
};

const std::vector<Claim>& claims() {
  static const std::vector<Claim> table{
      {"README.md", " clkhost (host) ──", Kind::nothingToRun, "a drawing of the libraries and the calls between them"},
      {"README.md", "cycle 1 at 2026-12-13 05:21:59.248 +01:00, 0.213 ms", Kind::shownBy,
       "docs/quick_start_e2e_test.cpp", "\"cycle 1 at \""},
      {"README.md", "backend bridge\nlocal 0.9                # this PC", Kind::clkConf, ""},
      {"README.md", "0\t0.17.0", Kind::addrTable, ""},
      {"README.md", "./clkhost --check", Kind::shownBy, "docs/quick_start_e2e_test.cpp", "\"./clkhost --check\""},
      {"README.md", "backend bridge\nlocal 0.9\ngateway 192.0.2.10", Kind::clkConf, ""},
      {"docs/host-folder.md", "; UnitID  network.node.unit", Kind::addrTable, ""},
      {"docs/host-folder.md", "; lines below the level are not written", Kind::logger, ""},
      {"docs/host-folder.md", "name unit ADDRESS [FORMAT [ORDER]] [value]", Kind::nothingToRun, "the grammar of an items line"},
      {"docs/host-folder.md", "setpoint_w   0  dm   100  1500", Kind::items, ""},
      {"docs/host-folder.md", "backend sim ", Kind::clkConf, ""},
      {"docs/host-folder.md", "backend bridge\nlocal 0.9                          # our own", Kind::clkConf, ""},
      {"docs/finsim.md", "finsim [OPTION]...", Kind::nothingToRun, "the grammar of finsim's command line"},
      {"docs/finsim.md", "0.9.0 -> 1.7.0 sid 5: ", Kind::shownBy, "finsim/models_docs_test.cpp", "\"0.9.0 -> 1.7.0 sid 5: "},
      {"docs/finsim.md", "finsim --model=cs@1.8 ", Kind::finsimCommand, ""},
      {"docs/finsim.md", "# NODE ADDRESS [FORMAT [ORDER]] VALUE...", Kind::finsimMemory, ""},
      {"docs/finsim.md", "# NODE ADDRESS [FORMAT [ORDER]] KIND ...", Kind::finsimScript, ""},
      {"docs/clkhost.md", "clkhost [OPTION]... [ITEMS_FILE]", Kind::clkhostUsage, ""},
      {"docs/clkhost.md", "cycle 1 at 2026-12-13 05:21:59.248 +01:00, 0.132 ms", Kind::shownBy, "commission/check_e2e_test.cpp",
       "clkhostBlock(\"cycle 1 at \")"},
      {"docs/clkhost.md", "dry run: nothing is sent", Kind::shownBy, "commission/check_e2e_test.cpp", "clkhostBlock(\"dry run: \")"},
      {"docs/clkhost.md", "items.txt: ok: ", Kind::shownBy, "commission/check_e2e_test.cpp", "clkhostBlock(\"items.txt: ok: \")"},
      {"docs/clkhost.md", "alarm_word1   1  H5      rate=100", Kind::items, ""},
      {"docs/clkhost.md", "class 100 ms: 300 cycle(s)", Kind::shownBy, "host/statistics_test.cpp", "class 100 ms: 300 cycle(s)"},
      {"docs/clkhost.md", "link: class 100 ms", Kind::shownBy, "commission/check_e2e_test.cpp", "link: class 100 ms"},
      {"docs/clkhost.md", "summary: 10 cycle(s)", Kind::shownBy, "docs/quick_start_e2e_test.cpp", "\"summary: \""},
      {"docs/clkhost.md", "UnitID 1 (1.7.0): online", Kind::shownBy, "docs/quick_start_e2e_test.cpp", "\"UnitID 1 (1.7.0): \""},
      {"docs/clkhost.md", "backend: FINS/UDP bridge to 192.0.2.10:9600", Kind::shownBy, "commission/scan_test.cpp", "answered; model"},
      {"docs/logs.md", "info:    Set_yyy: UnitID(ia.c[0])=1 debug=0", Kind::shownBy, "driver/request_test.cpp",
       "UnitID(ia.c[0])="},
      {"docs/logs.md", "error:   Set_yyy: area index 40 is outside the area table", Kind::shownBy,
       "driver/request_test.cpp", "is outside the area table"},
      {"docs/logs.md", "clkhost: the logs cannot be written in the current folder", Kind::shownBy,
       "clkhost/unwritable_logs_test.cpp", "the logs cannot be written in the current folder"},
      {"docs/gateway.md", "# /etc/systemd/system/clkhost.service", Kind::systemdUnit, ""},
      {"docs/windows.md", "<?xml version=\"1.0\"", Kind::windowsTask, ""},
      {"docs/windows.md", "netsh advfirewall", Kind::windowsFirewallRule, ""},
  };
  return table;
}

bool claims(const Claim& claim, const std::string& document, const docs::Block& block) {
  return claim.document == document && block.text().starts_with(claim.firstLine);
}

// ---- the command lines of a ```sh block ----

struct Command {
  std::vector<std::string> words;
  bool background = false;  // ended by "&"
};

// The line without a remark (a # after a blank, outside quotes), cut into
// commands at ";" and "&", each into words, quotes taken off.
std::vector<Command> commandsOf(const std::string& line) {
  std::vector<Command> commands(1);
  std::string word;
  bool inWord = false;
  char quote = 0;
  const auto endWord = [&] {
    if (inWord) commands.back().words.push_back(word);
    word.clear();
    inWord = false;
  };
  for (std::size_t k = 0; k < line.size(); ++k) {
    const char c = line[k];
    if (quote != 0) {
      if (c == quote) quote = 0;
      else word += c;
    } else if (c == '\'' || c == '"') {
      quote = c, inWord = true;
    } else if (c == '#' && (k == 0 || line[k - 1] == ' ')) {
      break;
    } else if (c == ' ' || c == '\t' || c == '\n') {
      endWord();
    } else if (c == ';' || c == '&') {
      endWord();
      commands.back().background = c == '&';
      commands.emplace_back();
    } else {
      word += c, inWord = true;
    }
  }
  endWord();
  std::erase_if(commands, [](const Command& c) { return c.words.empty(); });
  return commands;
}

// printf's escapes that a file's text uses.
std::string printfText(const std::string& format) {
  std::string text;
  for (std::size_t k = 0; k < format.size(); ++k) {
    if (format[k] == '\\' && k + 1 < format.size() && format[k + 1] == 'n') text += '\n', ++k;
    else if (format[k] == '\\' && k + 1 < format.size() && format[k + 1] == 't') text += '\t', ++k;
    else text += format[k];
  }
  return text;
}

std::string checkKind(Kind kind, const std::string& text);

// clkhost's options from a command line's words after the program; empty when it takes them, else why not.
std::string clkhostOptions(const std::vector<std::string>& args, clkhost::Options& options) {
  std::vector<const char*> argv{"clkhost"};
  for (const auto& a : args) argv.push_back(a.c_str());
  std::string why;
  return clkhost::parseOptions(static_cast<int>(argv.size()), argv.data(), options, why) ? "" : "clkhost: " + why;
}

std::vector<std::string> wordsOf(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// The Debian packages scripts/setup.sh installs, from its packages lines.
std::set<std::string> setupPackages() {
  std::set<std::string> packages;
  static const std::regex list(R"(packages\+?=\(([^)]*)\))");
  const std::string script = testsupport::readFile(docs::sourcePath("scripts/setup.sh"));
  for (std::sregex_iterator it(script.begin(), script.end(), list), end; it != end; ++it) {
    for (const std::string& w : wordsOf((*it)[1].str())) packages.insert(w);
  }
  return packages;
}

// The number of tests of this build a ctest filter selects.
int testsSelected(const std::string& filter) {
  const auto listed = testsupport::runProgram(CTEST_COMMAND, {"--test-dir", TARVIK_BINARY_DIR, "-N", "-R", filter}, ".", 60);
  static const std::regex total(R"(Total Tests: ([0-9]+))");
  std::smatch m;
  return std::regex_search(listed.out, m, total) ? std::stoi(m[1].str()) : -1;
}

// The programs outside the project a document may name, with the package of
// scripts/setup.sh that brings each; the shell's own commands need none.
const std::map<std::string, std::string> outsidePrograms{
    {"mosquitto", "mosquitto"}, {"mosquitto_sub", "mosquitto-clients"}, {"strace", ""}, {"curl", ""}};
const std::set<std::string> shellCommands{"cd", "kill", "rm"};

struct ShellState {
  int jobs = 0;                      // started with & so far
  std::set<std::string> filesWritten;
};

// Empty when the command is one the project's programs, scripts or builds take; else why not.
std::string checkCommand(std::vector<std::string> words, bool background, ShellState& shell) {
  if (words.empty()) return "no command";
  if (words.front() == "sudo") words.erase(words.begin());
  const std::string program = words.front();
  const std::vector<std::string> args(words.begin() + 1, words.end());
  if (background) ++shell.jobs;
  if (program == "clkhost" || program == "./clkhost") {
    clkhost::Options options;
    return clkhostOptions(args, options);
  }
  if (program == "finsim" || program == "./finsim") {
    const finsim::CommandLine line = finsim::parseCommandLine(args);
    return line.outcome == finsim::CommandLine::Outcome::run ? "" : "finsim: " + line.text;
  }
  if (program.starts_with("scripts/")) {
    const auto status = fs::status(docs::sourcePath(program));
    return fs::is_regular_file(status) && (status.permissions() & fs::perms::owner_exec) != fs::perms::none
               ? ""
               : program + " is no executable script of the project";
  }
  if (program.find("/bench/") != std::string::npos) {
    const std::string source = "bench/" + fs::path(program).filename().string() + ".cpp";
    return fs::exists(docs::sourcePath(source)) ? "" : program + " is no benchmark: there is no " + source;
  }
  if (program == "ctest") {
    std::string folder, filter;
    for (std::size_t k = 0; k + 1 < args.size(); ++k) {
      if (args[k] == "--test-dir") folder = args[k + 1];
      if (args[k] == "-R") filter = args[k + 1];
    }
    // Another build's tests (the sanitizer build's fuzz runs) are checked when this test runs there.
    if (!folder.empty() && fs::path(folder).filename() != fs::path(TARVIK_BINARY_DIR).filename()) return "";
    return filter.empty() || testsSelected(filter) > 0 ? "" : "ctest -R " + filter + " selects no test of this build";
  }
  if (program == "cmake") return args.size() >= 2 && args[0] == "--build" ? "" : "cmake is shown only building a folder";
  if (program == "apt-get") {
    const std::set<std::string> known = setupPackages();
    for (std::size_t k = 1; k < args.size(); ++k) {
      if (!known.contains(args[k])) return "apt-get installs " + args[k] + ", which scripts/setup.sh does not";
    }
    return args.size() >= 2 && args[0] == "install" ? "" : "apt-get is shown only installing";
  }
  if (program == "printf") {
    // printf 'TEXT' > FILE: TEXT must read as FILE.
    if (args.size() != 3 || args[1] != ">") return "printf is shown only writing a file: printf 'TEXT' > FILE";
    shell.filesWritten.insert(args[2]);
    static const std::map<std::string, Kind> fileKinds{{"clk_lib.conf", Kind::clkConf},
                                                       {"omron_clk_addr_tab", Kind::addrTable},
                                                       {"_logger", Kind::logger},
                                                       {"items.txt", Kind::items}};
    const auto kind = fileKinds.find(args[2]);
    return kind == fileKinds.end() ? "printf writes " + args[2] + ", no file of a host folder"
                                   : checkKind(kind->second, printfText(args[0]));
  }
  if (program == "kill") return args.size() == 1 && args[0] == "%" + std::to_string(shell.jobs) ? "" : "kill of no job";
  if (program == "rm") {
    for (const auto& a : args) {
      if (!shell.filesWritten.contains(a)) return "rm " + a + ", which the block did not write";
    }
    return "";
  }
  if (program == "cd") return args.size() == 1 && args[0].ends_with("/stage") ? "" : "cd to another folder than a stage folder";
  const auto outside = outsidePrograms.find(program);
  if (outside != outsidePrograms.end()) {
    if (program == "strace") {
      // The program strace runs: the first word that is neither an option nor the value of -e or -o.
      for (std::size_t k = 0; k < args.size(); ++k) {
        if (args[k] == "-e" || args[k] == "-o") ++k;
        else if (!args[k].starts_with("-")) return checkCommand({args.begin() + static_cast<long>(k), args.end()}, false, shell);
      }
      return "strace runs nothing";
    }
    return outside->second.empty() || setupPackages().contains(outside->second)
               ? ""
               : program + " comes from " + outside->second + ", which scripts/setup.sh does not install";
  }
  return "no check knows the program " + program;
}

std::string checkCommands(const docs::Block& block) {
  ShellState shell;
  std::string problems;
  for (const std::string& line : block.lines) {
    for (const Command& command : commandsOf(line)) {
      const std::string why = checkCommand(command.words, command.background, shell);
      if (!why.empty()) problems += "  " + line + "\n    " + why + "\n";
    }
  }
  return problems;
}

// ---- the other kinds ----

std::string findingsText(const std::vector<host::Finding>& findings) {
  std::string text;
  for (const host::Finding& f : findings) {
    if (f.severity == host::Severity::warning || f.severity == host::Severity::error) text += host::formatFinding(f);
  }
  return text;
}

// A systemd unit of known settings that runs clkhost until it is stopped, from
// a working directory (where _logger and the logs are), and counts the exit
// codes of a stop by a signal as success rather than as a failure to restart.
std::string checkSystemdUnit(const std::string& text) {
  static const std::set<std::string> known{"Description", "Wants", "After", "User", "WorkingDirectory", "ExecStart",
                                           "SuccessExitStatus", "RestartPreventExitStatus", "Restart", "RestartSec",
                                           "StandardOutput", "WantedBy"};
  std::map<std::string, std::string> settings;
  std::string problems;
  for (const std::string& line : testsupport::splitLines(text)) {
    if (line.empty() || line.starts_with("#") || (line.starts_with("[") && line.ends_with("]"))) continue;
    const auto eq = line.find('=');
    if (eq == std::string::npos || !known.contains(line.substr(0, eq))) {
      problems += line + ": no setting this check knows\n";
      continue;
    }
    settings[line.substr(0, eq)] = line.substr(eq + 1);
  }
  const std::vector<std::string> command = wordsOf(settings["ExecStart"]);
  clkhost::Options options;
  if (command.empty() || !command.front().ends_with("/clkhost")) {
    problems += "ExecStart runs no clkhost\n";
  } else if (const std::string why = clkhostOptions({command.begin() + 1, command.end()}, options); !why.empty()) {
    problems += why + "\n";
  } else if (options.cycles != 0) {
    problems += "ExecStart polls " + std::to_string(options.cycles) + " cycle(s), not until stopped\n";
  }
  const std::vector<std::string> success = wordsOf(settings["SuccessExitStatus"]);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    const std::string code = std::to_string(clkhost::exitCodeForSignal(signal));
    if (std::find(success.begin(), success.end(), code) == success.end()) {
      problems += "SuccessExitStatus lacks " + code + ", clkhost's exit code when signal " + std::to_string(signal) + " stops it\n";
    }
  }
  if (!settings["WorkingDirectory"].starts_with("/")) problems += "no WorkingDirectory, where _logger and the logs are\n";
  return problems;
}

// The text of the first element of that name in an XML text; nullopt when there is none.
std::optional<std::string> xmlElement(const std::string& text, const std::string& name) {
  const std::regex element("<" + name + "(\\s[^>]*)?>([^<]*)</" + name + ">");
  std::smatch m;
  return std::regex_search(text, m, element) ? std::optional<std::string>(m[2].str()) : std::nullopt;
}

// A Task Scheduler task whose elements close in order, that runs clkhost.exe
// with options the Windows build takes until it is stopped, from a working
// directory, with no time limit and no second copy started beside it.
std::string checkWindowsTask(const std::string& text) {
  std::string problems;
  std::vector<std::string> open;
  static const std::regex tag(R"(<(/?)([A-Za-z]+)[^>]*?(/?)>)");
  for (std::sregex_iterator it(text.begin(), text.end(), tag), end; it != end; ++it) {
    const std::string name = (*it)[2].str();
    if ((*it)[3].length() > 0) continue;
    if ((*it)[1].length() == 0) open.push_back(name);
    else if (open.empty() || open.back() != name) problems += "</" + name + "> closes no open element\n";
    else open.pop_back();
  }
  if (!open.empty()) problems += "<" + open.back() + "> is never closed\n";
  const auto command = xmlElement(text, "Command");
  if (!command || !command->ends_with("\\clkhost.exe")) problems += "the task runs no clkhost.exe\n";
  clkhost::Options options;
  if (const std::string why = clkhostOptions(wordsOf(xmlElement(text, "Arguments").value_or("")), options); !why.empty()) {
    problems += why + "\n";
  } else if (options.cycles != 0 || options.north.mqtt()) {
    problems += "clkhost.exe polls a number of cycles, or asks for MQTT, which the Windows build has not\n";
  }
  if (xmlElement(text, "WorkingDirectory").value_or("").empty()) problems += "no WorkingDirectory, where _logger and the logs are\n";
  if (xmlElement(text, "ExecutionTimeLimit") != "PT0S") problems += "a time limit stops clkhost.exe: ExecutionTimeLimit PT0S\n";
  if (xmlElement(text, "MultipleInstancesPolicy") != "IgnoreNew") problems += "a repeated start may run a second clkhost.exe\n";
  return problems;
}

// The port the Task Scheduler task of docs/windows.md gives --http; nullopt when it asks for no HTTP.
std::optional<std::uint16_t> windowsTaskHttpPort() {
  for (const docs::Block& block : docs::documentBlocks("docs/windows.md")) {
    const auto arguments = xmlElement(block.text(), "Arguments");
    clkhost::Options options;
    if (!arguments || !clkhostOptions(wordsOf(*arguments), options).empty() || !options.north.http) continue;
    return options.north.httpPort;
  }
  return std::nullopt;
}

// One netsh line that adds a named inbound rule allowing TCP to the port the
// Windows task's --http listens on, so that a scraper on the plant network gets in.
std::string checkWindowsFirewallRule(const std::string& text) {
  const std::vector<Command> commands = commandsOf(text);
  if (commands.size() != 1) return "not one command line\n";
  const std::vector<std::string>& words = commands.front().words;
  const std::vector<std::string> verb{"netsh", "advfirewall", "firewall", "add", "rule"};
  if (words.size() < verb.size() || !std::equal(verb.begin(), verb.end(), words.begin())) {
    return "not netsh advfirewall firewall add rule\n";
  }
  std::string problems;
  std::map<std::string, std::string> settings;
  for (auto w = words.begin() + static_cast<std::ptrdiff_t>(verb.size()); w != words.end(); ++w) {
    const auto eq = w->find('=');
    if (eq == std::string::npos) problems += *w + ": no NAME=VALUE\n";
    else settings[w->substr(0, eq)] = w->substr(eq + 1);
  }
  if (settings["name"].empty()) problems += "the rule has no name to find it by\n";
  if (settings["dir"] != "in") problems += "the rule is not for connections coming in (dir=in)\n";
  if (settings["action"] != "allow") problems += "the rule does not allow them (action=allow)\n";
  if (settings["protocol"] != "TCP") problems += "the rule is not for TCP (protocol=TCP)\n";
  const std::optional<std::uint16_t> port = windowsTaskHttpPort();
  if (!port) problems += "the Task Scheduler task of docs/windows.md asks for no --http\n";
  else if (settings["localport"] != std::to_string(*port)) problems += "localport is not the task's --http port, " + std::to_string(*port) + "\n";
  return problems;
}

std::string checkKind(Kind kind, const std::string& text) {
  std::string error;
  switch (kind) {
    case Kind::clkConf: {
      const testsupport::TempDir dir;
      dir.write("clk_lib.conf", text);
      const auto anyName = [](const std::string&) -> std::optional<std::uint32_t> { return 0x0A000001; };
      const auto r = clk::loadClkConfig(clk::ConfigPlaces{dir.file("clk_lib.conf"), "", ""}, anyName);
      return !r.ok ? r.error : r.warning;
    }
    case Kind::addrTable: {
      const host::AddrTableFile table = host::readAddrTableText(text, "omron_clk_addr_tab");
      std::string why = findingsText(table.findings);
      for (const std::string& line : testsupport::splitLines(text)) {
        if (!line.starts_with(";") && !host::whyNoEntry(line).empty()) why += line + ": " + host::whyNoEntry(line) + "\n";
      }
      return why;
    }
    case Kind::logger: {
      std::istringstream in(text);
      return findingsText(commission::checkLogger(&in, "."));
    }
    case Kind::items: {
      for (const auto& e : tags::parseItemsFile(text).errors) error += "line " + std::to_string(e.line) + ": " + e.message + "\n";
      return error;
    }
    case Kind::finsimMemory: {
      finsim::FinsServer server;
      std::istringstream in(text);
      return finsim::loadMemoryFile(in, "block", server, error) ? "" : error;
    }
    case Kind::finsimScript: {
      finsim::FinsServer server;
      finsim::ValueScript script;
      std::istringstream in(text);
      return script.load(in, "block", server, error) ? "" : error;
    }
    case Kind::finsimCommand: {
      ShellState shell;
      const auto commands = commandsOf(text);
      return commands.size() == 1 ? checkCommand(commands.front().words, false, shell) : "not one command line";
    }
    case Kind::clkhostUsage: {
      const std::string help = clkhost::usageText();
      static const std::regex option(R"(--[a-z][a-z-]*)");
      for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it) {
        if (help.find(it->str()) == std::string::npos) error += it->str() + " is not in clkhost --help\n";
      }
      return error;
    }
    case Kind::systemdUnit:
      return checkSystemdUnit(text);
    case Kind::windowsTask:
      return checkWindowsTask(text);
    case Kind::windowsFirewallRule:
      return checkWindowsFirewallRule(text);
    case Kind::shownBy:
    case Kind::nothingToRun:
      return "";
  }
  return "an unknown kind";
}

std::string checkClaim(const Claim& claim, const docs::Block& block) {
  if (claim.kind == Kind::nothingToRun) return std::string(claim.detail).empty() ? "say why nothing is run" : "";
  if (claim.kind == Kind::shownBy) {
    const std::string test = docs::sourcePath(std::string("tests/") + claim.detail);
    if (!fs::exists(test)) return std::string("no test file tests/") + claim.detail;
    return testsupport::readFile(test).find(claim.key) != std::string::npos
               ? ""
               : std::string("tests/") + claim.detail + " does not find the block by " + claim.key;
  }
  return checkKind(claim.kind, block.text());
}

class DocsBlocks : public ::testing::TestWithParam<std::string> {};

// Each block passes the check of its kind; a block no row claims fails.
TEST_P(DocsBlocks, EachBlockPassesTheCheckOfWhatItShows) {
  const auto blocks = docs::documentBlocks(GetParam());
  ASSERT_FALSE(blocks.empty());
  for (const docs::Block& block : blocks) {
    const std::string where = GetParam() + ":" + std::to_string(block.line);
    if (block.info == "sh") {
      EXPECT_EQ(checkCommands(block), "") << where;
      continue;
    }
    const auto claim = std::find_if(claims().begin(), claims().end(),
                                    [&](const Claim& c) { return claims(c, GetParam(), block); });
    if (claim == claims().end()) {
      ADD_FAILURE() << where << ": no row of the table in tests/docs/doc_blocks_test.cpp says how this block is checked:\n"
                    << block.text();
      continue;
    }
    EXPECT_EQ(checkClaim(*claim, block), "") << where << ":\n" << block.text();
  }
}

INSTANTIATE_TEST_SUITE_P(Documents, DocsBlocks, ::testing::ValuesIn(docs::documents()),
                         [](const auto& p) { return docs::testNameOf(p.param); });

// A row whose block is gone checks nothing: it goes too.
TEST(DocsBlocks, EveryRowClaimsABlock) {
  for (const Claim& claim : claims()) {
    const auto blocks = docs::documentBlocks(claim.document);
    EXPECT_TRUE(std::any_of(blocks.begin(), blocks.end(), [&](const docs::Block& b) { return claims(claim, claim.document, b); }))
        << claim.document << " has no block beginning with " << claim.firstLine;
  }
}

// The checks themselves catch what they are for.
struct BadBlock {
  const char* name;
  const char* info;
  const char* text;
};

using testsupport::PrintTo;

class DocsBlockChecks : public ::testing::TestWithParam<BadBlock> {};

TEST_P(DocsBlockChecks, RefuseABlockThatDoesNotWork) {
  const docs::Block block{1, GetParam().info, testsupport::splitLines(GetParam().text)};
  EXPECT_NE(checkCommands(block), "") << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DocsBlockChecks,
    ::testing::Values(BadBlock{"ClkhostOption", "sh", "./clkhost --cycle=3\n"},
                      BadBlock{"FinsimOption", "sh", "./finsim --modle=cs\n"},
                      BadBlock{"Script", "sh", "scripts/build.sh\n"},
                      BadBlock{"Benchmark", "sh", "build/gcc/bench/cycle_bench\n"},
                      BadBlock{"CtestFilter", "sh", "ctest -R 'NoSuchSuiteAnywhere'\n"},
                      BadBlock{"Package", "sh", "sudo apt-get install emqx\n"},
                      BadBlock{"ConfWithABadLine", "sh", "printf 'backend bridge\\ngateway 127.0.0.1\\nretries two\\n' > clk_lib.conf\n"},
                      BadBlock{"AddrTableWithABlank", "sh", "printf '0\\t0.17.0 \\n' > omron_clk_addr_tab\n"},
                      BadBlock{"KillOfNoJob", "sh", "./finsim &\nkill %2\n"},
                      BadBlock{"UnknownProgram", "sh", "make install\n"}),
    [](const auto& p) { return std::string(p.param.name); });

// A service example, or the firewall rule beside it, changed in one place, as a reader might copy it wrong.
struct BadService {
  const char* name;
  Kind kind;
  const char* document;
  const char* firstLine;
  const char* from;  // replaced in the document's own block
  const char* to;
};

class DocsServiceChecks : public ::testing::TestWithParam<BadService> {};

TEST_P(DocsServiceChecks, RefuseAServiceThatDoesNotRunClkhostUntilStopped) {
  const auto blocks = docs::documentBlocks(GetParam().document);
  const auto block = std::find_if(blocks.begin(), blocks.end(),
                                  [&](const docs::Block& b) { return b.text().starts_with(GetParam().firstLine); });
  ASSERT_NE(block, blocks.end()) << GetParam().document << " shows no block beginning with " << GetParam().firstLine;
  std::string text = block->text();
  const auto at = text.find(GetParam().from);
  ASSERT_NE(at, std::string::npos) << GetParam().from;
  EXPECT_EQ(checkKind(GetParam().kind, text), "") << "the document's own block";
  text.replace(at, std::string(GetParam().from).size(), GetParam().to);
  EXPECT_NE(checkKind(GetParam().kind, text), "") << text;
}

constexpr const char* unit = "# /etc/systemd/system/clkhost.service";
constexpr const char* task = "<?xml version=\"1.0\"";
constexpr const char* rule = "netsh advfirewall";

INSTANTIATE_TEST_SUITE_P(
    Faults, DocsServiceChecks,
    ::testing::Values(BadService{"StopByTermCountedAsAFailure", Kind::systemdUnit, "docs/gateway.md", unit, "=129 130 143", "=129 130"},
                      BadService{"StopByIntCountedAsAFailure", Kind::systemdUnit, "docs/gateway.md", unit, "=129 130 143", "=129 143"},
                      BadService{"AFewCyclesOnly", Kind::systemdUnit, "docs/gateway.md", unit, "--cycles=0", "--cycles=5"},
                      BadService{"AnOptionClkhostLacks", Kind::systemdUnit, "docs/gateway.md", unit, "--cycles=0", "--cycle=0"},
                      BadService{"AMisspelledSetting", Kind::systemdUnit, "docs/gateway.md", unit, "SuccessExitStatus", "SucessExitStatus"},
                      BadService{"NoWorkingDirectory", Kind::systemdUnit, "docs/gateway.md", unit, "WorkingDirectory=", "#"},
                      BadService{"StoppedAfterThreeDays", Kind::windowsTask, "docs/windows.md", task, "PT0S", "PT72H"},
                      BadService{"ASecondCopy", Kind::windowsTask, "docs/windows.md", task, "IgnoreNew", "Parallel"},
                      BadService{"AnMqttSideTheWindowsBuildLacks", Kind::windowsTask, "docs/windows.md", task, "--cycles=0", "--cycles=0 --mqtt=localhost"},
                      BadService{"AnElementLeftOpen", Kind::windowsTask, "docs/windows.md", task, "</Exec>", ""},
                      BadService{"AnotherProgram", Kind::windowsTask, "docs/windows.md", task, "clkhost.exe<", "finsim.exe<"},
                      BadService{"AnotherPortThanTheTasks", Kind::windowsFirewallRule, "docs/windows.md", rule, "localport=8080", "localport=8081"},
                      BadService{"OutgoingOnly", Kind::windowsFirewallRule, "docs/windows.md", rule, "dir=in", "dir=out"},
                      BadService{"Blocked", Kind::windowsFirewallRule, "docs/windows.md", rule, "action=allow", "action=block"},
                      BadService{"UdpNotTcp", Kind::windowsFirewallRule, "docs/windows.md", rule, "protocol=TCP", "protocol=UDP"},
                      BadService{"NoRuleAdded", Kind::windowsFirewallRule, "docs/windows.md", rule, "add rule", "show rule"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
