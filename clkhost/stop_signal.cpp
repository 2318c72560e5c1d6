#include "clkhost/stop_signal.h"

#include <csignal>

namespace clkhost {
namespace {

volatile std::sig_atomic_t requested = 0;
volatile std::sig_atomic_t again = 0;

extern "C" void onStopSignal(int signal) {
  if (requested == 0) requested = signal;
  else again = 1;
  // Some C libraries reset the handler on delivery; a second signal must not kill mid-cycle.
  std::signal(signal, onStopSignal);
}

}  // namespace

void installStopHandlers() {
  std::signal(SIGINT, onStopSignal);
  std::signal(SIGTERM, onStopSignal);
  // Each signal below exists on some systems only: SIGBREAK on Windows, the others on POSIX.
#ifdef SIGHUP
  std::signal(SIGHUP, onStopSignal);
#endif
#ifdef SIGBREAK
  std::signal(SIGBREAK, onStopSignal);  // Ctrl-Break in a Windows console
#endif
#ifdef SIGPIPE
  std::signal(SIGPIPE, SIG_IGN);
#endif
#ifdef SIGXFSZ
  std::signal(SIGXFSZ, SIG_IGN);
#endif
}

int stopSignal() noexcept { return requested; }

bool stopAtOnce() noexcept { return again != 0; }

int exitCodeForSignal(int signal) noexcept { return 128 + signal; }

}  // namespace clkhost
