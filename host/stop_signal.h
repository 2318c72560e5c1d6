#pragma once
// SIGINT and SIGTERM ask clkhost to stop: the cycle under way is finished and
// the session closed in order, so that both logs end with their closed: line.

namespace host {

void installStopHandlers();
// The signal that asked to stop, 0 while none has.
int stopSignal() noexcept;
// The exit code of a run stopped by a signal: 128 plus its number (130, 143).
int exitCodeForSignal(int signal) noexcept;

}  // namespace host
