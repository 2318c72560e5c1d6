/*
 * Starts a program for a test and stops and reaps it when the object is destroyed. Its standard
 * output either comes back through a pipe that firstLine and waitForExit read, or goes into files.
 * pid_ is positive only while a started child has not yet been reaped. waitForExit and waitForEnd
 * set pid_ to -1 once they reap the child, so the destructor never signals a pid that is already
 * gone. out_ is open only after the pipe constructor succeeds.
 */
#include "tests/support/background_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "tests/support/program_launch.h"

namespace testsupport {

BackgroundProgram::BackgroundProgram(const std::string& program, const std::vector<std::string>& arguments) {
  int pipeFds[2];
  // If the pipe cannot be made, pid_ and out_ stay -1: firstLine returns "" and waitForExit
  // returns -1.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
  LaunchOptions options;
  options.stdoutFd = pipeFds[1];
  // The parent's write end is closed right after the start, whether it worked or not; while it
  // stayed open, reads on out_ would never see end of file after the program exits.
  const pid_t pid = startProgram(program, arguments, options);
  ::close(pipeFds[1]);
  if (pid < 0) {
    ::close(pipeFds[0]);
    return;
  }
  pid_ = pid;
  out_ = pipeFds[0];
}

BackgroundProgram::BackgroundProgram(const std::string& program, const std::vector<std::string>& arguments,
                                     const OutputFiles& files) {
  const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
  const int out = ::open(files.stdoutPath.c_str(), flags, 0644);
  const int err = ::open(files.stderrPath.c_str(), flags, 0644);
  // If either file fails to open, the program is never started and pid_ stays -1.
  if (out >= 0 && err >= 0) {
    const pid_t pid = startProgram(program, arguments, LaunchOptions{files.workingDirectory, {}, out, err});
    if (pid > 0) pid_ = pid;
  }
  // The parent's descriptors are closed in every case.
  if (out >= 0) ::close(out);
  if (err >= 0) ::close(err);
}

namespace {

// Waits for the program to end until the deadline; true with its status when it did.
bool reapBefore(int pid, std::chrono::steady_clock::time_point deadline, int& status) {
  // Polls with WNOHANG every 10 ms rather than blocking, so the deadline is kept to within about
  // 10 ms.
  for (;;) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    ::usleep(10000);
  }
}

// SIGTERM first, so that the program stops cleanly; SIGKILL when it has not
// stopped after a few seconds, so that no test hangs on it.
void stopAndReap(int pid) {
  int status = 0;
  ::kill(pid, SIGTERM);
  if (reapBefore(pid, std::chrono::steady_clock::now() + std::chrono::seconds(5), status)) return;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
}

}  // namespace

BackgroundProgram::~BackgroundProgram() {
  // A child already reaped by waitForExit or waitForEnd has pid_ -1 and is not signalled again.
  if (pid_ > 0) stopAndReap(pid_);
  if (out_ >= 0) ::close(out_);
}

// Reads one byte per call so nothing past the newline leaves the pipe; it stays there for
// waitForExit. The timeout applies to each byte, not to the whole line. On timeout or end of file
// the partial line is returned, without any newline.
std::string BackgroundProgram::firstLine(int timeoutMs) {
  std::string line;
  char c = 0;
  while (out_ >= 0) {
    pollfd p{out_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) break;
    if (::read(out_, &c, 1) != 1 || c == '\n') break;
    line.push_back(c);
  }
  return line;
}

int BackgroundProgram::waitForExit(std::string& output, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  char buffer[4096];
  while (out_ >= 0) {
    // The time left is recomputed each round, so reading and reaping together take at most
    // timeoutMs.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{out_, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    const ssize_t got = ::read(out_, buffer, sizeof buffer);
    // A return of 0 means the program closed its output; that normally happens when it exits.
    if (got <= 0) break;
    output.append(buffer, static_cast<std::size_t>(got));
  }
  if (pid_ <= 0) return -1;
  int status = 0;
  const bool ended = reapBefore(pid_, deadline, status);
  if (!ended) stopAndReap(pid_);
  // pid_ is cleared even when the program had to be stopped, because stopAndReap has reaped it.
  pid_ = -1;
  return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BackgroundProgram::signal(int signal) const {
  if (pid_ > 0) ::kill(pid_, signal);  // never kill(-1, ...): that signals every process
}

// Unlike waitForExit, this leaves the program running on timeout; pid_ is kept so the destructor
// still stops it.
int BackgroundProgram::waitForEnd(int timeoutMs) {
  if (pid_ <= 0) return -1;
  int status = 0;
  if (!reapBefore(pid_, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs), status)) return -1;
  pid_ = -1;
  // For example, a program ended by SIGTERM (15) gives 1015, and an exit with code 3 gives 3.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

}  // namespace testsupport
