#pragma once
// clk_lib.conf: which back end serves the stand-in, where the bridge sends,
// and the faults the embedded simulator injects.
//
//   # comment (also after a setting: "gateway 192.0.2.10  # the plant's gateway")
//   backend sim                       the embedded simulator (the default)
//   backend bridge                    FINS over UDP or TCP to Ethernet controllers, gateways or finsim
//
// Bridge only:
//   local <network>.<node>            our own FINS address, SNA.SA1 (default 0.250)
//   gateway [udp|tcp] <host>[:port]   where every destination goes by default (port 9600)
//   network <n> via [udp|tcp] <host>[:port]   where every destination of FINS network n goes
//   node <network>.<node> [udp|tcp] <host>[:port]   where that controller is reached
//   retries <n>                       resend an unanswered UDP request up to n times (default 0)
//   retry-after <ms>                  ... after ms milliseconds without an answer (default 250)
//   tcp-node <node>                   the node asked for in the FINS/TCP handshake (default: automatic)
//   local-port <port>                 the UDP port the datagrams go out from and the answers come to
//                                     (default: one the system picks)
//   demote-after <n>                  skip a destination after n requests in a row went unanswered
//                                     (default 3; 0: never)
//   demote-for <ms>                   ... for ms milliseconds, then probe it with one request (default 10000)
//
// Embedded simulator only:
//   area <code> <size>                narrow a simulated area, e.g. "area 0x82 100"
//   fault <net.node.unit> drop        no reply
//   fault <net.node.unit> delay <ms>  the reply is ready only after ms milliseconds
//   fault <net.node.unit> stray       a message of another kind comes before the reply
//   fault <net.node.unit> cut <n>     the reply is cut to its first n bytes
//   fault <net.node.unit> end-code <hhhh>   the controller answers with that end code
//   fault <net.node.unit> send-fail <code>  ClkSendMessage returns -1 with that code
//   fault <net.node.unit> send-result <n>   ClkSendMessage returns n
//
// Both:
//   open-fail <code>                  ClkOpen fails with that error code
//
// Numbers are decimal ("010" is ten) unless written with 0x. A second gateway
// line, or a second network or node line for one destination, is refused.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "fins/fins_header.h"

namespace clk {

struct Destination {
  std::uint8_t network = 0, node = 0, unit = 0;
  friend auto operator<=>(const Destination&, const Destination&) = default;
};

struct Faults {
  bool drop = false;
  std::int32_t delayMs = 0;
  bool stray = false;
  std::optional<std::int32_t> cutTo;
  std::optional<std::uint16_t> endCode;
  std::optional<std::int32_t> sendFailCode;
  std::optional<std::int32_t> sendResult;
};

// The settings file, beside the host program unless $CLK_LIB_CONF names another.
inline constexpr const char* clkConfigFileName = "clk_lib.conf";

enum class Transport { udp, tcp };

// Where the bridge sends: a controller, a gateway or finsim.
struct Endpoint {
  Transport transport = Transport::udp;
  std::string host;
  std::uint16_t port = fins::finsPort;
  // The host's IPv4 address (host byte order): a dotted address is read with the
  // line, a name is resolved once when the file is loaded, never at a send.
  std::optional<std::uint32_t> address;
  int line = 0;  // the line of the file that names it
  friend auto operator<=>(const Endpoint&, const Endpoint&) = default;
};

enum class BackendKind { sim, bridge };

struct ClkConfig {
  BackendKind backend = BackendKind::sim;
  std::uint8_t localNetwork = 0;
  std::uint8_t localNode = 250;
  std::optional<std::uint8_t> tcpNode;  // none: ask the server for an automatic node address
  std::optional<std::uint16_t> localPort;  // none: a port the system picks
  std::optional<Endpoint> gateway;
  std::map<std::uint8_t, Endpoint> networks;
  std::map<std::pair<std::uint8_t, std::uint8_t>, Endpoint> nodes;
  std::int32_t retries = 0;
  std::int32_t retryAfterMs = 250;
  std::uint32_t demoteAfter = 3;  // 0: never
  std::int32_t demoteForMs = 10000;
  std::map<std::uint8_t, std::uint32_t> areaSizes;
  std::optional<std::int32_t> openFailCode;
  std::map<Destination, Faults> faults;
};

struct ConfigResult {
  bool ok = true;
  ClkConfig config;
  std::string error;    // one sentence for a person when not ok
  std::string warning;  // one sentence for a person, the configuration in force notwithstanding
  std::string path;     // the file read; empty when none was found
};

// The settings of a clk_lib.conf text. A leading UTF-8 byte-order mark is
// skipped; a "#" starts a remark, on a line of its own or after a setting.
// Host names are left to the loader (their address stays empty).
ConfigResult parseClkConfig(const std::string& text, const std::string& fileName);

// The IPv4 address of a host name; nothing when it has none.
using HostResolver = std::function<std::optional<std::uint32_t>(const std::string& host)>;

// The system's name service.
std::optional<std::uint32_t> resolveWithTheSystem(const std::string& host);

// Gives each endpoint of a parsed configuration its address, asking resolve
// once per distinct name. A name without one makes the result an error that
// names it and its line.
void resolveEndpoints(ConfigResult& result, const HostResolver& resolve);

// Where the configuration is looked for: the value of $CLK_LIB_CONF (empty when
// unset), the folder of the host program and the current folder, each ending
// in a separator or empty.
struct ConfigPlaces {
  std::string named;
  std::string programDirectory;
  std::string currentDirectory;
};

// The configuration in force: the file $CLK_LIB_CONF names, else clk_lib.conf
// beside the host program, else none (the embedded simulator, no faults). A
// file that is there but cannot be read is an error, never a reason to fall back.
// Every host name is resolved here, so that no send waits on a name server.
ConfigResult loadClkConfig(const ConfigPlaces& places, const HostResolver& resolve = resolveWithTheSystem);
ConfigResult loadClkConfig();

}  // namespace clk
