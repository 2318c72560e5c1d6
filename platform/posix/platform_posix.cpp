#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/platform.h"

// A 32-bit build needs large-file support and 64-bit time (_FILE_OFFSET_BITS=64,
// _TIME_BITS=64): otherwise readdir fails with EOVERFLOW where the file system hands
// out 64-bit inode numbers or directory offsets, stat fails on files over 2 GiB,
// and the log's time text breaks in 2038.
static_assert(sizeof(off_t) == 8, "64-bit file sizes and offsets (_FILE_OFFSET_BITS=64)");
static_assert(sizeof(ino_t) == 8, "64-bit inode numbers (_FILE_OFFSET_BITS=64)");
static_assert(sizeof(std::time_t) == 8, "64-bit time (_TIME_BITS=64)");

namespace platform {

std::string executablePath() {
  // readlink does not say whether it cut the path: grow until it fits.
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return std::string();
    if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(n));
    buffer.resize(buffer.size() * 2);
  }
}

bool forEachMatchingEntry(const std::string& directory, std::string_view mask,
                          const std::function<bool(const DirectoryEntry&)>& visit) {
  const std::string dirName = directory.empty() ? std::string(".") : directory;
  DIR* dir = ::opendir(dirName.c_str());
  if (dir == nullptr) return false;
  bool any = false;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (!matchesMask(name, mask)) continue;
    struct stat st {};
    const std::string full = directory + std::string(name);
    const std::uint64_t size = ::stat(full.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    any = true;
    if (!visit(DirectoryEntry{std::string(name), size})) break;
  }
  ::closedir(dir);
  return any;
}

std::FILE* openFileForReading(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return nullptr;
  struct stat st {};
  if (::fstat(::fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) {
    std::fclose(file);
    return nullptr;
  }
  return file;
}

namespace {

// fsync; a file system that cannot force its files to disk is taken as it is.
bool forceToDisk(int fd) { return ::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP; }

}  // namespace

bool replaceFile(const std::string& temporary, const std::string& target, std::string& error) {
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0 || !forceToDisk(fd)) {
    error = std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return false;
  }
  ::close(fd);
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    error = std::strerror(errno);
    return false;
  }
  // The new name lasts a power cut only once the folder is on disk too; the
  // file is in place either way, so this is done as well as it can be.
  const std::string folder = directoryPart(target);
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    forceToDisk(dir);
    ::close(dir);
  }
  return true;
}

std::tm localTime(std::time_t t) {
  std::tm result{};
  ::localtime_r(&t, &result);
  return result;
}

std::string sharedLibraryFileName(std::string_view base) {
  return "lib" + std::string(base) + ".so";
}

bool SharedLibrary::load(const std::string& path) {
  unload();
  handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = ::dlerror();
    error_ = why != nullptr ? why : "unknown error";
    return false;
  }
  error_.clear();
  return true;
}

void* SharedLibrary::symbol(const char* name) const {
  return handle_ != nullptr ? ::dlsym(handle_, name) : nullptr;
}

void SharedLibrary::unload() {
  if (handle_ != nullptr) {
    ::dlclose(handle_);
    handle_ = nullptr;
  }
}

bool isTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

int terminalRows(std::FILE* stream) {
  struct winsize size {};
  if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_row;
}

StopSignalsHeld::StopSignalsHeld() {
  static_assert(sizeof(sigset_t) <= sizeof saved_ && alignof(sigset_t) <= 8);
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGHUP);
  ::pthread_sigmask(SIG_BLOCK, &stops, reinterpret_cast<sigset_t*>(saved_));
}

StopSignalsHeld::~StopSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, reinterpret_cast<const sigset_t*>(saved_), nullptr); }

}  // namespace platform
