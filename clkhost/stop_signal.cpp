#include "clkhost/stop_signal.h"

#include <csignal>
#include <cstdlib>

namespace clkhost {
namespace {

volatile std::sig_atomic_t requested = 0;

extern "C" void onStopSignal(int signal) {
  // _Exit is safe in a handler; the wait in progress may be a whole receive timeout long.
  if (requested != 0) std::_Exit(exitCodeForSignal(requested));
  requested = signal;
  // Some C libraries reset the handler on delivery: the second signal must come here too.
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

int exitCodeForSignal(int signal) noexcept { return 128 + signal; }

}  // namespace clkhost
