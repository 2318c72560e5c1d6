#include "tests/clkhost/stage_copy.h"

#include <chrono>
#include <thread>

#include "driver/area_table.h"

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

void StageCopy::SetUp() {
  copyStageFolder(dir_.path());
  ASSERT_TRUE(dir_.exists("clkhost"));
}

testsupport::RunResult StageCopy::run(const std::vector<std::string>& args, int timeoutSeconds,
                                      const std::vector<std::string>& environment) const {
  return testsupport::runProgram(dir_.file("clkhost"), args, dir_.path(), timeoutSeconds, environment);
}

testsupport::RunResult StageCopy::run(const std::vector<std::string>& args, const fs::path& workingDirectory) const {
  return testsupport::runProgram(dir_.file("clkhost"), args, workingDirectory, 60);
}

void StageCopy::startFinsim(const std::vector<std::string>& args) {
  finsim_ = std::make_unique<testsupport::FinsimProcess>(dir_.file("finsim"), args);
  ASSERT_NE(finsim_->port(), 0);
}

void StageCopy::useFinsim(const std::vector<std::string>& args) {
  ASSERT_NO_FATAL_FAILURE(startFinsim(args));
  dir_.write("clk_lib.conf", "backend bridge\nlocal 0.9\ngateway " + finsim_->endpoint() + "\n");
}

RunningHost::RunningHost(const std::string& program, const std::vector<std::string>& args, const fs::path& dir,
                         const std::string& stdoutPath)
    : dir_(dir),
      program_(program, args,
               testsupport::BackgroundProgram::OutputFiles{
                   dir, stdoutPath.empty() ? (dir / "run.out").string() : stdoutPath, (dir / "run.err").string()}) {}

bool RunningHost::waitForFile(const std::string& name, const std::string& text, int timeoutMs) const {
  for (int waited = 0; waited < timeoutMs; waited += 20) {
    if (testsupport::readFile((dir_ / name).string()).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

int RunningHost::stop(int signal, int timeoutMs) {
  this->signal(signal);
  return waitForExit(timeoutMs);
}

namespace {

constexpr std::uint8_t completionFlagCode = 0x01;  // its values are 0 or 1
constexpr std::uint8_t registerCode = 0x9C;        // IR0-IR2 and DR0-DR15: few words

long rowValue(int row) {
  const tarvik::AreaRow& area = tarvik::areaTable[static_cast<std::size_t>(row)];
  if (area.areaCode == completionFlagCode) return 1;
  return area.bytesPerValue == 1 ? (row * 7 + 3) % 256 : (row * 2311 + 17) % 65536;
}

}  // namespace

std::string everyRowItems() {
  std::string items;
  for (int row = 0; row < static_cast<int>(tarvik::areaTable.size()); ++row) {
    const bool registers = tarvik::areaTable[static_cast<std::size_t>(row)].areaCode == registerCode;
    const std::string offset = registers ? " 2" : " 50";
    items += "w" + std::to_string(row) + " 1 " + std::to_string(row) + offset + " " + std::to_string(rowValue(row)) + "\n";
    items += "r" + std::to_string(row) + " 1 " + std::to_string(row) + offset + "\n";
  }
  return items;
}

std::string jsonValue(const std::string& name, long value) {
  return "{\"name\":\"" + name + "\",\"value\":" + std::to_string(value) + ",\"status\":\"ok\"";
}

std::string everyRowReadBack(int row) { return jsonValue("r" + std::to_string(row), rowValue(row)); }

}  // namespace hosttest
