#pragma once
// FINS end codes: one table of code, name and meaning. The constants below,
// the names in clkhost's output and the table of docs/clkhost.md all come from here.
//
// An end code is two bytes, main (MRES) and sub (SRES). Bit 7 of the main byte
// says a relay (gateway) reported the error; bits 6 and 7 of the sub byte say
// the controller has a non-fatal or fatal CPU unit error. The table holds the
// codes with those flag bits clear.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fins {

struct FinsEndCode {
  std::uint16_t code;     // main byte high, sub byte low, flag bits clear
  std::string_view name;  // what a person reads beside the code
  std::string_view text;  // what it means
};

namespace endcode {
inline constexpr std::uint16_t normal = 0x0000;
inline constexpr std::uint16_t serviceCanceled = 0x0001;
inline constexpr std::uint16_t destinationNotInNetwork = 0x0201;
inline constexpr std::uint16_t responseTimeout = 0x0205;
inline constexpr std::uint16_t undefinedCommand = 0x0401;
inline constexpr std::uint16_t notSupportedByModel = 0x0402;
inline constexpr std::uint16_t commandTooLong = 0x1001;
inline constexpr std::uint16_t commandTooShort = 0x1002;
inline constexpr std::uint16_t elementsDataMismatch = 0x1003;
inline constexpr std::uint16_t commandFormatError = 0x1004;
inline constexpr std::uint16_t headerError = 0x1005;
inline constexpr std::uint16_t areaClassificationMissing = 0x1101;
inline constexpr std::uint16_t accessSizeError = 0x1102;
inline constexpr std::uint16_t addressRangeError = 0x1103;
inline constexpr std::uint16_t addressRangeExceeded = 0x1104;
inline constexpr std::uint16_t responseTooLong = 0x110B;
inline constexpr std::uint16_t parameterError = 0x110C;
inline constexpr std::uint16_t readOnly = 0x2101;
inline constexpr std::uint16_t wrongModeRun = 0x2206;
inline constexpr std::uint16_t clockMissing = 0x2303;
}  // namespace endcode

inline constexpr std::uint8_t relayErrorFlag = 0x80;      // in the main byte
inline constexpr std::uint8_t nonFatalCpuErrorFlag = 0x40;  // in the sub byte
inline constexpr std::uint8_t fatalCpuErrorFlag = 0x80;     // in the sub byte
// Every flag bit of an end code: the relay flag, and the CPU unit's fatal and non-fatal error flags.
inline constexpr std::uint16_t endCodeFlagBits = relayErrorFlag << 8 | fatalCpuErrorFlag | nonFatalCpuErrorFlag;

// An end code with its flag bits masked off: the code the table names.
constexpr std::uint16_t plainEndCode(std::uint16_t code) noexcept {
  return static_cast<std::uint16_t>(code & ~endCodeFlagBits);
}

// An end code whose reply's data are good: 00 00, or 00 40, a normal
// completion by a controller whose CPU unit has a non-fatal error (a low
// battery, say). Every other code is erroneous, 00 80 (fatal: the program has
// stopped) and the relay flag of the first byte included.
constexpr bool isGoodEndCode(std::uint16_t code) noexcept {
  return code == endcode::normal || code == nonFatalCpuErrorFlag;
}

inline constexpr std::array finsEndCodes{
    FinsEndCode{endcode::normal, "normal completion", "the controller did what was asked"},
    FinsEndCode{endcode::serviceCanceled, "service canceled", "the service was canceled"},
    FinsEndCode{0x0101, "local node not in network", "the local node is not part of the network"},
    FinsEndCode{0x0102, "token timeout", "the token did not arrive in time"},
    FinsEndCode{0x0103, "retries failed", "the send was retried the set number of times and failed"},
    FinsEndCode{0x0104, "too many send frames", "the number of frames allowed to be sent was exceeded"},
    FinsEndCode{0x0105, "node address range error", "the node address is outside the permitted range"},
    FinsEndCode{0x0106, "node address duplication", "the same node address is used twice in the network"},
    FinsEndCode{endcode::destinationNotInNetwork, "destination node not in network",
                "the destination node is not part of the network"},
    FinsEndCode{0x0202, "unit missing", "no unit with the given unit address"},
    FinsEndCode{0x0203, "third node missing", "the third node does not exist"},
    FinsEndCode{0x0204, "destination node busy", "the destination node is busy"},
    FinsEndCode{endcode::responseTimeout, "response timeout", "a relay or the destination did not answer in time"},
    FinsEndCode{0x0301, "communications controller error", "error in the communications controller"},
    FinsEndCode{0x0302, "CPU unit error", "error in the destination's CPU unit"},
    FinsEndCode{0x0303, "controller error", "error in the board or unit"},
    FinsEndCode{0x0304, "unit number error", "the unit number is set wrong"},
    FinsEndCode{endcode::undefinedCommand, "undefined command", "the destination does not know the command"},
    FinsEndCode{endcode::notSupportedByModel, "not supported by model/version",
                "the destination's model or version cannot do the command"},
    FinsEndCode{0x0501, "destination address setting error", "the destination network or node is set wrong"},
    FinsEndCode{0x0502, "no routing tables", "no routing tables are registered"},
    FinsEndCode{0x0503, "routing table error", "the routing tables are wrong"},
    FinsEndCode{0x0504, "too many relays", "the message passed more gateways than allowed"},
    FinsEndCode{endcode::commandTooLong, "command too long", "the command is longer than it may be"},
    FinsEndCode{endcode::commandTooShort, "command too short", "the command is shorter than its fixed part"},
    FinsEndCode{endcode::elementsDataMismatch, "elements/data don't match",
                "the number of items does not match the data that follow"},
    FinsEndCode{endcode::commandFormatError, "command format error", "the command's format is wrong"},
    FinsEndCode{endcode::headerError, "header error", "the FINS header is wrong"},
    FinsEndCode{endcode::areaClassificationMissing, "area classification missing",
                "no memory area with that area code"},
    FinsEndCode{endcode::accessSizeError, "access size error", "the access size is wrong"},
    FinsEndCode{endcode::addressRangeError, "address range error",
                "the beginning address is outside the area, or the bit number is not allowed"},
    FinsEndCode{endcode::addressRangeExceeded, "address range exceeded", "the items run past the end of the area"},
    FinsEndCode{0x1106, "program missing", "no program with that number"},
    FinsEndCode{0x1109, "relational error", "the items of the command contradict each other"},
    FinsEndCode{0x110A, "duplicate data access", "the same data are accessed twice"},
    FinsEndCode{endcode::responseTooLong, "response too long", "the response would be longer than allowed"},
    FinsEndCode{endcode::parameterError, "parameter error", "a parameter is outside its range"},
    FinsEndCode{0x2002, "protected", "the program area is protected"},
    FinsEndCode{0x2003, "table missing", "the table is not registered"},
    FinsEndCode{0x2004, "data missing", "the data to search for do not exist"},
    FinsEndCode{0x2005, "program missing", "the program does not exist"},
    FinsEndCode{0x2006, "file missing", "the file does not exist"},
    FinsEndCode{0x2007, "data mismatch", "the data do not match"},
    FinsEndCode{endcode::readOnly, "read-only", "the area is read-only"},
    FinsEndCode{0x2102, "protected", "the data are protected against writing"},
    FinsEndCode{0x2103, "cannot register", "the data cannot be registered"},
    FinsEndCode{0x2105, "program missing", "the program does not exist"},
    FinsEndCode{0x2106, "file missing", "the file does not exist"},
    FinsEndCode{0x2107, "file name already exists", "a file of that name exists already"},
    FinsEndCode{0x2108, "cannot change", "the data cannot be changed"},
    FinsEndCode{0x2201, "not possible during execution", "the command cannot run while the unit executes"},
    FinsEndCode{0x2202, "not possible while running", "the command cannot run while the controller runs"},
    FinsEndCode{0x2203, "wrong PLC mode (program)", "the controller is in program mode"},
    FinsEndCode{0x2204, "wrong PLC mode (debug)", "the controller is in debug mode"},
    FinsEndCode{0x2205, "wrong PLC mode (monitor)", "the controller is in monitor mode"},
    FinsEndCode{endcode::wrongModeRun, "wrong PLC mode (run)", "the controller is in run mode"},
    FinsEndCode{0x2207, "specified node not polling node", "the node is not the polling node"},
    FinsEndCode{0x2208, "step cannot be executed", "the step cannot be executed"},
    FinsEndCode{0x2301, "file device missing", "no file device is mounted"},
    FinsEndCode{0x2302, "memory missing", "no such memory"},
    FinsEndCode{endcode::clockMissing, "clock missing", "the controller has no clock"},
    FinsEndCode{0x2401, "table missing", "the table does not exist"},
    FinsEndCode{0x2502, "memory error", "the memory is corrupted"},
    FinsEndCode{0x2503, "I/O setting error", "the I/O setting does not match the units mounted"},
    FinsEndCode{0x2504, "too many I/O points", "more I/O points than allowed"},
    FinsEndCode{0x2505, "CPU bus error", "error on the CPU bus"},
    FinsEndCode{0x2506, "I/O duplication", "an I/O address is used twice"},
    FinsEndCode{0x2507, "I/O bus error", "error on the I/O bus"},
    FinsEndCode{0x2509, "SYSMAC BUS/2 error", "error on SYSMAC BUS/2"},
    FinsEndCode{0x250A, "CPU bus unit error", "error in a CPU bus unit"},
    FinsEndCode{0x250D, "SYSMAC BUS number duplication", "a SYSMAC BUS number is used twice"},
    FinsEndCode{0x250F, "memory error", "error in the memory"},
    FinsEndCode{0x2510, "SYSMAC BUS terminator missing", "the SYSMAC BUS terminator is missing"},
    FinsEndCode{0x2601, "no protection", "the area is not protected"},
    FinsEndCode{0x2602, "incorrect password", "the password is wrong"},
    FinsEndCode{0x2604, "protected", "the area is protected"},
    FinsEndCode{0x2605, "service already executing", "the service is running already"},
    FinsEndCode{0x2606, "service stopped", "the service is stopped"},
    FinsEndCode{0x2607, "no execution right", "no right to execute the service"},
    FinsEndCode{0x2608, "settings not complete", "the settings are not complete"},
    FinsEndCode{0x2609, "necessary items not set", "required items are not set"},
    FinsEndCode{0x260A, "number already defined", "the number is defined already"},
    FinsEndCode{0x260B, "error will not clear", "the error cannot be cleared"},
    FinsEndCode{0x3001, "no access right", "another node holds the access right"},
    FinsEndCode{0x4001, "service aborted", "the service was aborted"},
};

// The table row of an end code, its flag bits masked off; nothing for a code
// the table does not hold.
constexpr std::optional<FinsEndCode> findEndCode(std::uint16_t code) noexcept {
  const std::uint16_t plain = plainEndCode(code);
  for (const FinsEndCode& e : finsEndCodes) {
    if (e.code == plain) return e;
  }
  return std::nullopt;
}

// The main bytes of the end codes the network gives rather than the
// destination: the local node (01 xx), the destination node (02 xx), the
// routing tables (05 xx).
namespace endcodemain {
inline constexpr std::uint8_t localNode = 0x01;
inline constexpr std::uint8_t destinationNode = 0x02;
inline constexpr std::uint8_t routingTable = 0x05;
}  // namespace endcodemain

// The main byte of an end code, its relay flag masked off.
constexpr std::uint8_t mainByte(std::uint16_t code) noexcept { return static_cast<std::uint8_t>(plainEndCode(code) >> 8); }

// The network or a relay answered for a destination out of reach, not the
// destination itself: a network main byte, or the relay flag.
constexpr bool isNetworkEndCode(std::uint16_t code) noexcept {
  if (((code >> 8) & relayErrorFlag) != 0) return true;
  const std::uint8_t main = mainByte(code);
  return main == endcodemain::localNode || main == endcodemain::destinationNode || main == endcodemain::routingTable;
}

// The controller does not take the area code it was sent, or the header that
// carries it: 11 01 area classification missing, 10 05 header error, flags aside.
constexpr bool refusesAreaCode(std::uint16_t code) noexcept {
  const std::uint16_t plain = plainEndCode(code);
  return plain == endcode::areaClassificationMissing || plain == endcode::headerError;
}

// A two-byte code, an end code or a command code (MRC high), as a person
// reads it: "11 03".
std::string codeDigits(std::uint16_t code);

// The name of an end code's table row, its flag bits masked off; "unknown end
// code" for a code the table does not hold.
constexpr std::string_view endCodeName(std::uint16_t code) noexcept {
  const auto row = findEndCode(code);
  return row ? row->name : std::string_view("unknown end code");
}

// The name of an end code with the relay and CPU error flags that are set
// named after it: "normal completion, fatal CPU unit error". A flagged code is
// not the plain one, so no name leaves its flags out.
std::string flaggedEndCodeName(std::uint16_t code);

// An end code as a person reads it: "11 03 address range error", its flags
// named as flaggedEndCodeName names them, and "unknown end code" for a code
// the table does not hold.
std::string describeEndCode(std::uint16_t code);

}  // namespace fins
