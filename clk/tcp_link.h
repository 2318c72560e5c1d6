#pragma once
// One FINS/TCP connection of the bridge to one endpoint. It connects when the
// first frame is to go out, exchanges node addresses (asking for a fixed node
// or an automatic one, and taking the node the server gives as ours), then
// carries FINS frames inside FINS/TCP frames. Nothing here waits: the bridge
// waits for all its sockets at once and lets each link move on.
//
// Connections are numbered; every frame received carries the number of the
// connection it came over, so that it can answer only a request sent over
// that same connection, never one sent over a later one.
//
// A connection is made once its node address exchange ended: then it is up,
// and what was held back for it goes out. One that closes before is a
// connection that could not be made.

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "clk/clk_config.h"
#include "fins/fins_tcp_stream.h"
#include "platform/tcp_socket.h"

namespace clk {

class TcpLink {
 public:
  enum class State { closed, connecting, handshaking, ready };

  // askedNode: the node asked for in the handshake, 0 for an automatic one.
  TcpLink(platform::Ipv4Endpoint peer, std::uint8_t askedNode);

  State state() const noexcept { return state_; }
  // How many connections were started, the first one included: the number of
  // the latest connection.
  std::uint32_t connections() const noexcept { return connections_; }
  // Whether the latest connection was made: only then did its frames go out.
  bool latestMade() const noexcept { return latestMade_; }
  // The number of the connection the next frame sent goes over.
  std::uint32_t connectionForNextSend() const noexcept {
    return state_ == State::closed ? connections_ + 1 : connections_;
  }

  // Sends a FINS frame (header and text) to `to`, connecting first when
  // closed; its source node is set to the one the handshake gives. False with
  // error when the connection cannot even start or is broken.
  bool send(std::vector<std::uint8_t> finsFrame, const Destination& to, std::int32_t& error);

  // What happened on the link since the bridge last took it, for its counters.
  struct Events {
    std::vector<Destination> sent;    // the destinations of the frames that went out whole
    std::uint32_t reconnects = 0;     // connections made after an earlier one was up
    std::uint32_t connectsFailed = 0;  // connections that closed before they were made
  };
  Events& events() noexcept { return events_; }

  // What the link waits for, and its move after the wait. False with error
  // when the connection failed (it is closed then).
  platform::PollEntry pollEntry() const;
  bool advance(const platform::PollEntry& ready, std::int32_t& error);
  // Ready, with nothing left to send: reading is all it waits for, and a
  // receive can do the waiting (readWaiting) without a wait over the sockets first.
  bool settled() const noexcept { return state_ == State::ready && !bytes_.hasQueued() && !beforeOurFrames_; }
  enum class Read { nothing, some, failed };
  // One read that waits at most waitMs for bytes, its frames taken apart;
  // failed with error when the connection failed (it is closed then).
  Read readWaiting(int waitMs, std::int32_t& error);

  struct ReceivedFrame {
    std::vector<std::uint8_t> bytes;     // a FINS frame
    std::uint32_t connection;            // the number of the connection it came over
    // The serial of the first request it cannot answer: stamped by the bridge
    // when it was read, 0 when the server sent it before any frame of ours.
    std::optional<std::uint64_t> stamp;
  };
  // The next FINS frame received, in order; a closed connection's are kept
  // for the bridge to judge (they can answer only that connection's requests).
  std::optional<ReceivedFrame> nextFrame();
  // Stamps the frames received since the last stamping that have no stamp yet.
  void stampFrames(std::uint64_t stamp);

  // Reads what a ready connection has, and closes it when the peer has closed
  // it, so that the next send connects again: false with error then.
  bool dropIfClosedByPeer(std::int32_t& error);
  void close();

 private:
  struct Held {
    std::vector<std::uint8_t> finsFrame;
    Destination to;
  };
  bool connect(std::int32_t& error);
  bool onConnected(std::int32_t& error);
  // The error of a connect that failed: refused when nothing listens there.
  std::int32_t connectError() const noexcept;
  bool readAvailable(std::int32_t& error);
  bool takeFrames(std::int32_t& error);
  bool onFrame(std::uint32_t command, std::uint32_t headerError, std::span<const std::uint8_t> data,
               std::int32_t& error);
  void queueFinsFrame(std::vector<std::uint8_t> finsFrame, const Destination& to);
  bool flush(std::int32_t& error);

  platform::Ipv4Endpoint peer_;
  std::uint8_t askedNode_;
  platform::TcpStream socket_;
  fins::FinsTcpStream bytes_;  // what came in and is no whole frame yet, what the socket has not taken yet
  State state_ = State::closed;
  std::uint8_t ourNode_ = 0;
  std::uint32_t connections_ = 0;
  bool wasUp_ = false;            // a connection of the link was made
  bool latestMade_ = false;
  bool beforeOurFrames_ = false;  // reading what the server sent before our first frames went out
  std::vector<Held> waiting_;     // FINS frames sent before the handshake ended
  std::vector<Destination> goingOut_;  // of the frames queued and not yet all written
  std::deque<ReceivedFrame> frames_;   // FINS frames received
  Events events_;
};

}  // namespace clk
