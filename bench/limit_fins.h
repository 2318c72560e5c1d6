#ifndef TARVIK_BENCH_LIMIT_FINS_H
#define TARVIK_BENCH_LIMIT_FINS_H
/*
 * The limit pair: a bare FINS client and responder in plain C, one request
 * outstanding, memory area reads of DM words on loopback, over FINS/UDP or
 * FINS/TCP. It is the yardstick the whole stack is measured against, so it
 * shares no code with what it measures and does nothing a request does not
 * need: no routes, no retries, no logs, one socket.
 */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum limit_transport { LIMIT_UDP = 0, LIMIT_TCP = 1 };

enum {
  LIMIT_FINS_HEADER = 10,   /* ICF RSV GCT DNA DA1 DA2 SNA SA1 SA2 SID */
  LIMIT_TCP_HEADER = 16,    /* "FINS", length, command, error code */
  LIMIT_READ_COMMAND = 8,   /* 01 01, area, address (2), bit, count (2) */
  LIMIT_RESPONSE_HEAD = 4,  /* 01 01, end code (2) */
  LIMIT_MAX_WORDS = 999,    /* the most one memory area read carries */
  LIMIT_MAX_FRAME = LIMIT_TCP_HEADER + LIMIT_FINS_HEADER + LIMIT_RESPONSE_HEAD + 2 * LIMIT_MAX_WORDS,
  LIMIT_DM_WORDS = 32768,   /* the responder's DM area */
  LIMIT_DM_AREA = 0x82,     /* area code of DM words */
  LIMIT_DEST_NET = 1,       /* where the client sends: network 1, node 7, unit 0 */
  LIMIT_DEST_NODE = 7,
  LIMIT_UDP_CLIENT_NODE = 9 /* the client's own node over UDP; TCP's comes from the handshake */
};

struct limit_client {
  int fd;
  enum limit_transport transport;
  uint8_t node; /* our source node */
  uint8_t sid;
  uint16_t words[LIMIT_MAX_WORDS]; /* the last read's words */
  uint8_t buffer[LIMIT_MAX_FRAME];
};

/* Connects to the responder on 127.0.0.1:port (over TCP with the node address
 * exchange); 0, or -1 with nothing left open. Receives give up after 1 s. */
int limit_client_open(struct limit_client *client, enum limit_transport transport, uint16_t port);
/* Reads count DM words from address into client->words: 0 when the reply
 * answers this request (its SID and addresses, end code 00 00, every word),
 * -1 otherwise. */
int limit_client_read(struct limit_client *client, uint16_t address, uint16_t count);
void limit_client_close(struct limit_client *client);

#ifdef __cplusplus
}
#endif

#endif
