/* The limit pair's client: one connected socket, one send and one receive a request. */
#define _POSIX_C_SOURCE 200809L

#include "limit_fins.h"
#include "limit_wire.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

/* Receives until want bytes are in client->buffer. */
static int receive_all(struct limit_client *client, size_t want) {
  size_t have = 0;
  while (have < want) {
    const ssize_t n = recv(client->fd, client->buffer + have, sizeof client->buffer - have, 0);
    if (n <= 0) return -1;
    have += (size_t)n;
  }
  return have == want ? 0 : -1; /* one request outstanding: nothing may follow its reply */
}

/* Node address exchange: ask for any node, take the one the responder gives. */
static int exchange_node_addresses(struct limit_client *client) {
  uint8_t ask[LIMIT_TCP_HEADER + 4];
  memcpy(ask, "FINS", 4);
  put32(ask + 4, 12);
  put32(ask + 8, 0);
  put32(ask + 12, 0);
  put32(ask + 16, 0);
  if (send_all(client->fd, ask, sizeof ask) != 0 || receive_all(client, LIMIT_TCP_HEADER + 8) != 0) return -1;
  const uint8_t *got = client->buffer;
  if (memcmp(got, "FINS", 4) != 0 || get32(got + 4) != 16 || get32(got + 8) != 1 || get32(got + 12) != 0) return -1;
  const uint32_t node = get32(got + 16);
  if (node < 1 || node > 254) return -1;
  client->node = (uint8_t)node;
  return 0;
}

int limit_client_open(struct limit_client *client, enum limit_transport transport, uint16_t port) {
  client->transport = transport;
  client->node = LIMIT_UDP_CLIENT_NODE;
  client->sid = 0;
  client->fd = socket(AF_INET, transport == LIMIT_TCP ? SOCK_STREAM : SOCK_DGRAM, 0);
  if (client->fd < 0) return -1;
  const struct timeval second = {1, 0};
  const int one = 1;
  struct sockaddr_in to;
  memset(&to, 0, sizeof to);
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (setsockopt(client->fd, SOL_SOCKET, SO_RCVTIMEO, &second, sizeof second) != 0 ||
      setsockopt(client->fd, SOL_SOCKET, SO_SNDTIMEO, &second, sizeof second) != 0 ||
      (transport == LIMIT_TCP && setsockopt(client->fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0) ||
      connect(client->fd, (const struct sockaddr *)&to, sizeof to) != 0 ||
      (transport == LIMIT_TCP && exchange_node_addresses(client) != 0)) {
    limit_client_close(client);
    return -1;
  }
  return 0;
}

int limit_client_read(struct limit_client *client, uint16_t address, uint16_t count) {
  if (count < 1 || count > LIMIT_MAX_WORDS) return -1;
  const size_t head = client->transport == LIMIT_TCP ? LIMIT_TCP_HEADER : 0;
  const size_t request = LIMIT_FINS_HEADER + LIMIT_READ_COMMAND;
  const size_t response = LIMIT_FINS_HEADER + LIMIT_RESPONSE_HEAD + 2u * count;
  const uint8_t sid = ++client->sid;
  uint8_t out[LIMIT_TCP_HEADER + LIMIT_FINS_HEADER + LIMIT_READ_COMMAND];
  if (head != 0) {
    memcpy(out, "FINS", 4);
    put32(out + 4, (uint32_t)(8 + request));
    put32(out + 8, 2);
    put32(out + 12, 0);
  }
  const uint8_t fins[LIMIT_FINS_HEADER + LIMIT_READ_COMMAND] = {
      0x80, 0, 2, LIMIT_DEST_NET, LIMIT_DEST_NODE, 0, 0, client->node, 0, sid,
      0x01, 0x01, LIMIT_DM_AREA, (uint8_t)(address >> 8), (uint8_t)address, 0, (uint8_t)(count >> 8), (uint8_t)count};
  memcpy(out + head, fins, sizeof fins);
  if (send_all(client->fd, out, head + request) != 0 || receive_all(client, head + response) != 0) return -1;

  const uint8_t *in = client->buffer;
  if (head != 0 && (memcmp(in, "FINS", 4) != 0 || get32(in + 4) != 8 + response || get32(in + 8) != 2 ||
                    get32(in + 12) != 0)) {
    return -1;
  }
  const uint8_t *reply = in + head;
  const uint8_t expected[LIMIT_FINS_HEADER + LIMIT_RESPONSE_HEAD] = {
      0xC0, 0, 2, 0, client->node, 0, LIMIT_DEST_NET, LIMIT_DEST_NODE, 0, sid, 0x01, 0x01, 0, 0};
  /* GCT is the only byte a gateway may change on the way back. */
  if (reply[0] != expected[0] || memcmp(reply + 3, expected + 3, sizeof expected - 3) != 0) return -1;
  const uint8_t *data = reply + sizeof expected;
  for (size_t k = 0; k < count; ++k) client->words[k] = (uint16_t)(data[2 * k] << 8 | data[2 * k + 1]);
  return 0;
}

void limit_client_close(struct limit_client *client) {
  if (client->fd >= 0) close(client->fd);
  client->fd = -1;
}
