#pragma once
// SIGINT, SIGTERM and SIGHUP (a closed terminal or ssh session; SIGBREAK on
// Windows) ask clkhost to stop: the request in flight and a value of several
// words already begun are finished, the rest of the cycle is skipped and the
// session closed in order, so that both logs end with their closed: line. A
// second signal ends the process at once, in the middle of a wait for an
// answer too: whoever sends it has waited long enough.

namespace clkhost {

// Installs the stop handlers, and ignores the signals a failed output write
// raises (a closed pipe, a file-size limit), so that the write fails and is
// reported instead of ending the process mid-session.
void installStopHandlers();
// The signal that asked to stop first, 0 while none has.
int stopSignal() noexcept;
// The exit code of a run stopped by a signal: 128 plus its number (129, 130, 143).
int exitCodeForSignal(int signal) noexcept;

}  // namespace clkhost
