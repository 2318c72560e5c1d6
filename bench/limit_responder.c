/*
 * The limit pair's responder: answers memory area reads of DM words from a
 * static array, over FINS/UDP or FINS/TCP (one client at a time), one receive
 * and one send a request. Usage: limit_responder udp|tcp. It listens on a
 * free loopback port, prints it on one line, and serves until it is
 * terminated or the program that started it ends.
 */
#define _POSIX_C_SOURCE 200809L

#include "limit_fins.h"
#include "limit_wire.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

enum { SERVER_NODE = 1, FIRST_CLIENT_NODE = 100 };

static uint16_t dm[LIMIT_DM_WORDS];

/* The response to the FINS frame in (length bytes) into out: its length, or
 * 0 for no response (not a command, or too short to answer). */
static size_t answer(const uint8_t *in, size_t length, uint8_t *out) {
  if (length < LIMIT_FINS_HEADER + 2 || (in[0] & 0x40) != 0 || (in[0] & 0x01) != 0) return 0;
  const uint8_t head[LIMIT_FINS_HEADER + 2] = {0xC0, 0, 2, in[6], in[7], in[8], in[3], in[4], in[5], in[9], in[10], in[11]};
  memcpy(out, head, sizeof head);
  uint8_t *end_code = out + sizeof head;
  const uint8_t *command = in + LIMIT_FINS_HEADER;
  if (command[0] != 0x01 || command[1] != 0x01 || length != LIMIT_FINS_HEADER + LIMIT_READ_COMMAND ||
      command[2] != LIMIT_DM_AREA || command[5] != 0) {
    end_code[0] = 0x04; /* not supported */
    end_code[1] = 0x01;
    return sizeof head + 2;
  }
  const size_t address = (size_t)command[3] << 8 | command[4];
  const size_t count = (size_t)command[6] << 8 | command[7];
  if (count < 1 || count > LIMIT_MAX_WORDS || address + count > LIMIT_DM_WORDS) {
    end_code[0] = 0x11; /* address range exceeded */
    end_code[1] = 0x03;
    return sizeof head + 2;
  }
  end_code[0] = 0;
  end_code[1] = 0;
  uint8_t *data = end_code + 2;
  for (size_t k = 0; k < count; ++k) {
    data[2 * k] = (uint8_t)(dm[address + k] >> 8);
    data[2 * k + 1] = (uint8_t)dm[address + k];
  }
  return sizeof head + 2 + 2 * count;
}

static int serve_udp(int fd) {
  uint8_t in[LIMIT_MAX_FRAME], out[LIMIT_MAX_FRAME];
  for (;;) {
    struct sockaddr_in from;
    socklen_t from_length = sizeof from;
    const ssize_t n = recvfrom(fd, in, sizeof in, 0, (struct sockaddr *)&from, &from_length);
    if (n < 0) return 1;
    const size_t reply = answer(in, (size_t)n, out);
    if (reply != 0) sendto(fd, out, reply, 0, (const struct sockaddr *)&from, from_length);
  }
}

/* The frame at the start of in (have bytes): its length when it is complete,
 * 0 while it is not, -1 when the stream cannot be followed. */
static long frame_length(const uint8_t *in, size_t have) {
  if (have < LIMIT_TCP_HEADER) return 0;
  const uint32_t length = get32(in + 4);
  if (memcmp(in, "FINS", 4) != 0 || length < 8 || length > LIMIT_MAX_FRAME - 8) return -1;
  return have >= length + 8 ? (long)(length + 8) : 0;
}

/* Answers one frame of the connection: the node address exchange, or a FINS frame. */
static int answer_frame(int fd, const uint8_t *frame, size_t length, uint8_t *out) {
  const uint32_t command = get32(frame + 8);
  if (command == 0 && length == LIMIT_TCP_HEADER + 4) {
    const uint32_t asked = get32(frame + LIMIT_TCP_HEADER);
    memcpy(out, "FINS", 4);
    put32(out + 4, 16);
    put32(out + 8, 1);
    put32(out + 12, 0);
    put32(out + 16, asked != 0 ? asked : FIRST_CLIENT_NODE);
    put32(out + 20, SERVER_NODE);
    return send_all(fd, out, LIMIT_TCP_HEADER + 8);
  }
  if (command != 2) return -1;
  const size_t reply = answer(frame + LIMIT_TCP_HEADER, length - LIMIT_TCP_HEADER, out + LIMIT_TCP_HEADER);
  if (reply == 0) return 0;
  memcpy(out, "FINS", 4);
  put32(out + 4, (uint32_t)(8 + reply));
  put32(out + 8, 2);
  put32(out + 12, 0);
  return send_all(fd, out, LIMIT_TCP_HEADER + reply);
}

static void serve_connection(int fd) {
  uint8_t in[2 * LIMIT_MAX_FRAME], out[LIMIT_MAX_FRAME];
  size_t have = 0;
  for (;;) {
    const ssize_t n = recv(fd, in + have, sizeof in - have, 0);
    if (n <= 0) return;
    have += (size_t)n;
    long length;
    while ((length = frame_length(in, have)) > 0) {
      if (answer_frame(fd, in, (size_t)length, out) != 0) return;
      have -= (size_t)length;
      memmove(in, in + length, have);
    }
    if (length < 0) return;
  }
}

static int serve_tcp(int listener) {
  for (;;) {
    const int fd = accept(listener, NULL, NULL);
    if (fd < 0) return 1;
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    serve_connection(fd);
    close(fd);
  }
}

int main(int argc, char **argv) {
  const int tcp = argc == 2 && strcmp(argv[1], "tcp") == 0;
  if (argc != 2 || (!tcp && strcmp(argv[1], "udp") != 0)) {
    fprintf(stderr, "usage: limit_responder udp|tcp\n");
    return 2;
  }
  /* Ends with the benchmark that started it, however that ends. */
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  for (size_t k = 0; k < LIMIT_DM_WORDS; ++k) dm[k] = (uint16_t)k;

  const int fd = socket(AF_INET, tcp ? SOCK_STREAM : SOCK_DGRAM, 0);
  struct sockaddr_in at;
  memset(&at, 0, sizeof at);
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t at_length = sizeof at;
  if (fd < 0 || bind(fd, (const struct sockaddr *)&at, sizeof at) != 0 || (tcp && listen(fd, 4) != 0) ||
      getsockname(fd, (struct sockaddr *)&at, &at_length) != 0) {
    perror("limit_responder");
    return 1;
  }
  printf("limit responder listening on 127.0.0.1:%u\n", (unsigned)ntohs(at.sin_port));
  fflush(stdout);
  return tcp ? serve_tcp(fd) : serve_udp(fd);
}
