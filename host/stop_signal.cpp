#include "host/stop_signal.h"

#include <csignal>

namespace host {
namespace {

volatile std::sig_atomic_t requested = 0;

extern "C" void onStopSignal(int signal) {
  requested = signal;
  // Some C libraries reset the handler on delivery; a second signal must not kill mid-cycle.
  std::signal(signal, onStopSignal);
}

}  // namespace

void installStopHandlers() {
  std::signal(SIGINT, onStopSignal);
  std::signal(SIGTERM, onStopSignal);
}

int stopSignal() noexcept { return requested; }

int exitCodeForSignal(int signal) noexcept { return 128 + signal; }

}  // namespace host
