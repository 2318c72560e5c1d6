#pragma once
// The last-error codes of our CLK_LIB stand-in: one table, code, name, text.
// The constants, the names printed by clkhost and the table of docs/host-folder.md come from here.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "fins/fins_tcp.h"

namespace clk {

struct ClkErrorCode {
  std::int32_t code;
  std::string_view name;
  std::string_view text;
};

namespace error {
inline constexpr std::int32_t none = 0;
inline constexpr std::int32_t timeout = 1;
inline constexpr std::int32_t badHandle = 2;
inline constexpr std::int32_t noRoute = 3;
inline constexpr std::int32_t bufferTooSmall = 4;
inline constexpr std::int32_t sendFailed = 5;
inline constexpr std::int32_t boardMissing = 6;
inline constexpr std::int32_t badConfiguration = 7;
inline constexpr std::int32_t connectFailed = 8;
inline constexpr std::int32_t connectionLost = 9;
inline constexpr std::int32_t handshakeFailed = 10;
inline constexpr std::int32_t badFrame = 11;
inline constexpr std::int32_t demoted = 12;
inline constexpr std::int32_t connectRefused = 13;
inline constexpr std::int32_t portUnreachable = 14;
inline constexpr std::int32_t noSidLeft = 15;

// An error code of the FINS/TCP header, as a FINS/TCP server sends it, is
// reported as 1000 + that code (1032 for 0x20), so that it reads in the log.
inline constexpr std::int32_t finsTcpBase = 1000;
constexpr std::int32_t fromFinsTcpError(std::uint32_t headerError) noexcept {
  return finsTcpBase + static_cast<std::int32_t>(headerError > 0xFFFF ? 0xFFFF : headerError);
}
}  // namespace error

inline constexpr std::array<ClkErrorCode, 25> clkErrorCodes{{
    {error::none, "none", "no error"},
    {error::timeout, "timeout", "no message arrived within the timeout"},
    {error::badHandle, "bad_handle", "the handle is unknown or closed"},
    {error::noRoute, "no_route", "no back end serves the destination address"},
    {error::bufferTooSmall, "buffer_too_small", "the message was longer than the buffer and was cut"},
    {error::sendFailed, "send_failed", "the message could not be sent"},
    {error::boardMissing, "board_missing", "no board (back end) for the unit could be opened"},
    {error::badConfiguration, "bad_configuration", "clk_lib.conf could not be read or parsed"},
    {error::connectFailed, "connect_failed", "no FINS/TCP connection to the endpoint could be made in time"},
    {error::connectionLost, "connection_lost", "the FINS/TCP connection closed while a request was in flight"},
    {error::handshakeFailed, "handshake_failed", "the endpoint did not complete the FINS/TCP node address exchange in time"},
    {error::badFrame, "bad_frame", "the endpoint sent a FINS/TCP frame that cannot be read; the connection was closed"},
    {error::demoted, "demoted", "the destination did not answer its last requests and is skipped for a while"},
    {error::connectRefused, "connect_refused", "the endpoint refused the FINS/TCP connection: nothing listens at its address and port"},
    {error::portUnreachable, "port_unreachable", "nothing listens at the endpoint's address and port: its system answered the FINS/UDP request with port unreachable"},
    {error::noSidLeft, "no_sid_left", "too many requests to the endpoint went unanswered lately: sends to it fail until their late answers can no longer come (30 s at most)"},
    {error::fromFinsTcpError(fins::tcperror::notFinsHeader), "tcp_not_fins", "FINS/TCP server: the header did not start with FINS"},
    {error::fromFinsTcpError(fins::tcperror::dataTooLong), "tcp_too_long", "FINS/TCP server: the data length was too long"},
    {error::fromFinsTcpError(fins::tcperror::commandNotSupported), "tcp_unsupported_command", "FINS/TCP server: the command is not supported"},
    {error::fromFinsTcpError(fins::tcperror::allConnectionsInUse), "tcp_all_connections_in_use", "FINS/TCP server: all its connections are in use"},
    {error::fromFinsTcpError(fins::tcperror::nodeAlreadyConnected), "tcp_node_already_connected", "FINS/TCP server: the node asked for is already connected"},
    {error::fromFinsTcpError(fins::tcperror::protectedNode), "tcp_protected_node", "FINS/TCP server: the node is protected from this IP address"},
    {error::fromFinsTcpError(fins::tcperror::clientNodeOutOfRange), "tcp_node_out_of_range", "FINS/TCP server: the client node asked for is out of range"},
    {error::fromFinsTcpError(fins::tcperror::sameNodeAsServer), "tcp_same_node_as_server", "FINS/TCP server: the client asked for the server's own node"},
    {error::fromFinsTcpError(fins::tcperror::noNodeAddressLeft), "tcp_no_node_left", "FINS/TCP server: no node address is left to assign"},
}};

// The table row of a code; nothing for a code the stand-in never gives (the
// vendor's library has codes of its own).
constexpr std::optional<ClkErrorCode> findClkError(std::int32_t code) noexcept {
  for (const ClkErrorCode& e : clkErrorCodes) {
    if (e.code == code) return e;
  }
  return std::nullopt;
}

}  // namespace clk
