#pragma once
// A clk_lib.conf of a benchmark's own: the text is written into a file in the
// temporary folder, which CLK_LIB_CONF names for as long as the object lives,
// so that the stand-in link library reads it whatever lies beside the libraries.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace benchsupport {

class StandInConfiguration {
 public:
  StandInConfiguration(const std::string& name, const std::string& text)
      : path_(std::filesystem::temp_directory_path() /
              ("tarvik-" + name + "-" + std::to_string(::getpid()) + "-clk_lib.conf")) {
    std::ofstream(path_) << text;
    ::setenv("CLK_LIB_CONF", path_.c_str(), 1);
  }
  ~StandInConfiguration() {
    ::unsetenv("CLK_LIB_CONF");
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  StandInConfiguration(const StandInConfiguration&) = delete;
  StandInConfiguration& operator=(const StandInConfiguration&) = delete;

 private:
  std::filesystem::path path_;
};

}  // namespace benchsupport
