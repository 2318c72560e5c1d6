#include "tests/host/running_host.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/support/program_launch.h"
#include "tests/support/test_support.h"

namespace hosttest {

namespace fs = std::filesystem;

void copyStageFolder(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(TARVIK_STAGE_DIR)) {
    if (entry.is_regular_file() && entry.path().extension() != ".log") {
      fs::copy_file(entry.path(), folder / entry.path().filename());
    }
  }
}

std::string squeezed(const std::string& text) {
  std::string out;
  bool lineStart = true;
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (lineStart && text.compare(k, 2, "* ") == 0) ++k;  // the mark, its blank below
    lineStart = text[k] == '\n';
    if (text[k] == ' ' && (out.empty() || out.back() == ' ' || out.back() == '\n')) continue;
    out += text[k];
  }
  return out;
}

RunningHost::RunningHost(const std::string& program, const std::vector<std::string>& args, const fs::path& dir,
                         const std::string& stdoutPath)
    : dir_(dir) {
  // Started as every program of a test is, so that the 32-bit build runs it under its emulator.
  const std::string outPath = stdoutPath.empty() ? (dir / "run.out").string() : stdoutPath;
  const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int err = ::open((dir / "run.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out >= 0 && err >= 0) pid_ = testsupport::startProgram(program, args, {dir, {}, out, err});
  if (out >= 0) ::close(out);
  if (err >= 0) ::close(err);
}

RunningHost::~RunningHost() {
  if (pid_ > 0 && !exited_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

bool RunningHost::waitForFile(const std::string& name, const std::string& text, int timeoutMs) const {
  for (int waited = 0; waited < timeoutMs; waited += 20) {
    if (testsupport::readFile((dir_ / name).string()).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void RunningHost::signal(int signal) const {
  if (pid_ > 0 && !exited_) ::kill(pid_, signal);  // never kill(-1, ...): that signals every process
}

int RunningHost::waitForExit(int timeoutMs) {
  if (pid_ <= 0) return -1;
  for (int waited = 0; waited < timeoutMs; waited += 10) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      exited_ = true;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

int RunningHost::stop(int signal, int timeoutMs) {
  if (pid_ <= 0) return -1;
  this->signal(signal);
  return waitForExit(timeoutMs);
}

}  // namespace hosttest
