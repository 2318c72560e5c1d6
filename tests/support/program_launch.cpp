#include "tests/support/program_launch.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <optional>

#include "tests/support/emulator_command.h"

extern char** environ;

namespace testsupport {
namespace {

// ELF class (32/64 bits) and machine of a file; nothing when it is no ELF file.
using ElfKind = std::array<unsigned char, 3>;
std::optional<ElfKind> elfKind(const char* path) {
  constexpr std::size_t classByte = 4, machineLow = 18, machineHigh = 19;
  unsigned char head[20] = {};
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  const ssize_t n = ::read(fd, head, sizeof head);
  ::close(fd);
  if (n != static_cast<ssize_t>(sizeof head) || std::memcmp(head, "\x7f" "ELF", 4) != 0) return std::nullopt;
  return ElfKind{head[classByte], head[machineLow], head[machineHigh]};
}

bool builtLikeThisTest(const std::string& program) {
  // Under the emulator /proc/self/exe is the test program, not the emulator.
  static const std::optional<ElfKind> own = elfKind("/proc/self/exe");
  const std::optional<ElfKind> kind = elfKind(program.c_str());
  return own && kind && *own == *kind;
}

// The test's environment with the given assignments added or replacing.
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& assignments) {
  std::vector<std::string> merged;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) merged.emplace_back(*e);
  for (const std::string& assignment : assignments) {
    const std::string key = assignment.substr(0, assignment.find('=') + 1);
    bool replaced = false;
    for (std::string& existing : merged) {
      if (existing.compare(0, key.size(), key) == 0) {
        existing = assignment;
        replaced = true;
      }
    }
    if (!replaced) merged.push_back(assignment);
  }
  return merged;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (std::string& s : strings) result.push_back(s.data());
  result.push_back(nullptr);
  return result;
}

// The fork system call alone, without glibc's fork handlers and locks: under
// qemu-user, glibc's fork() has been seen to hang in the child (with a loader and
// a C library of different releases). The child then may only make
// async-signal-safe calls.
pid_t rawFork() {
#ifdef SYS_fork
  return static_cast<pid_t>(::syscall(SYS_fork));
#else
  return ::fork();
#endif
}

}  // namespace

const std::vector<std::string>& emulatorCommand() {
  static const std::vector<std::string> command{TARVIK_EMULATOR_COMMAND};
  return command;
}

bool underEmulator() { return !emulatorCommand().empty(); }

std::vector<std::string> launchCommand(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<std::string> command;
  if (underEmulator() && builtLikeThisTest(program)) command = emulatorCommand();
  command.push_back(program);
  command.insert(command.end(), arguments.begin(), arguments.end());
  return command;
}

pid_t startProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const LaunchOptions& options) {
  // Everything the child needs is built before the fork.
  std::vector<std::string> command = launchCommand(program, arguments);
  std::vector<std::string> environment = mergedEnvironment(options.environment);
  std::vector<char*> argv = pointers(command);
  std::vector<char*> envp = pointers(environment);
  const std::string directory = options.workingDirectory.string();

  const pid_t pid = rawFork();
  if (pid != 0) return pid < 0 ? -1 : pid;
  if (options.stdoutFd >= 0) ::dup2(options.stdoutFd, STDOUT_FILENO);
  if (options.stderrFd >= 0) ::dup2(options.stderrFd, STDERR_FILENO);
  if (!directory.empty() && ::chdir(directory.c_str()) != 0) ::_exit(126);
  ::execve(argv[0], argv.data(), envp.data());
  ::_exit(127);
}

}  // namespace testsupport
