// finsim's text inputs: memory files, scripts, and the verbose trace line.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "driver/area_table.h"
#include "finsim/exchange_trace.h"
#include "finsim/fins_server.h"
#include "finsim/memory_file.h"
#include "finsim/memory_target.h"
#include "finsim/text_fields.h"
#include "finsim/value_script.h"
#include "tags/areas.h"
#include "tests/support/hostile_text.h"
#include "tests/support/param_print.h"

namespace {

using testsupport::PrintTo;

using Bytes = std::vector<std::uint8_t>;

std::uint16_t peek(const finsim::FinsServer& server, finsim::NodeAddress node, std::uint8_t code, std::uint32_t address) {
  std::uint16_t value = 0xDEAD;
  const sim::SimulatedController* c = server.findController(node);
  if (c == nullptr || !c->peek(code, address, value)) ADD_FAILURE() << "nothing at " << int{code} << " " << address;
  return value;
}

bool load(finsim::FinsServer& server, const std::string& text, std::string& error) {
  std::istringstream in(text);
  return finsim::loadMemoryFile(in, "mem.txt", server, error);
}

// Files written before the address language keep loading, each value to the word it named.
TEST(MemoryFile, LoadsRunsByMemoryNameAndByAreaCode) {
  finsim::FinsServer server;
  std::string error;
  ASSERT_TRUE(load(server,
                   "# setpoints\n"
                   "1.7 D 100 1500 0x05DD   # two words\n"
                   "\n"
                   "1.7 0x90 0xE005 9\n"
                   "0.3 TF 2 1\n",
                   error))
      << error;
  EXPECT_EQ(peek(server, {1, 7}, 0x82, 100), 1500);
  EXPECT_EQ(peek(server, {1, 7}, 0x82, 101), 0x05DD);
  EXPECT_EQ(peek(server, {1, 7}, 0xA0, 5), 9) << "the driver's EM address, bank word 5";
  EXPECT_EQ(peek(server, {0, 3}, 0x09, 2), 1);
}

struct Word {
  std::uint8_t code;  // read back through this area code and address
  std::uint32_t address;
  std::uint16_t value;
};

struct SpelledLine {
  const char* name;
  const char* line;
  std::vector<Word> words;
};

class MemoryFileSpellings : public ::testing::TestWithParam<SpelledLine> {};

// clkhost's addresses and formats: each line puts its words where the area
// codes say, and H10 is the word the driver's HR row reaches at 0x80 1074.
TEST_P(MemoryFileSpellings, PutTheValuesWhereClkhostsAddressesReachThem) {
  finsim::FinsServer server;
  std::string error;
  ASSERT_TRUE(load(server, std::string(GetParam().line) + "\n", error)) << error;
  for (const Word& w : GetParam().words) {
    EXPECT_EQ(peek(server, {1, 7}, w.code, w.address), w.value) << "area code " << int{w.code} << " " << w.address;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MemoryFileSpellings,
    ::testing::Values(
        SpelledLine{"Word", "1.7 D100 1500 1501", {{0x82, 100, 1500}, {0x82, 101, 1501}}},
        SpelledLine{"DmAndNegative", "1.7 DM10 -15", {{0x82, 10, 0xFFF1}}},
        SpelledLine{"TwoWordsAndNegative", "1.7 D 10 -15", {{0x82, 10, 0xFFF1}}},
        SpelledLine{"Float", "1.7 D20 f32 0.42", {{0x82, 20, 0x0A3D}, {0x82, 21, 0x3ED7}}},
        SpelledLine{"FloatHighWordFirst", "1.7 D20 f32 hl 0.42", {{0x82, 20, 0x3ED7}, {0x82, 21, 0x0A3D}}},
        SpelledLine{"TwoFloats", "1.7 D 20 f32 1 -2", {{0x82, 21, 0x3F80}, {0x82, 23, 0xC000}}},
        SpelledLine{"U32", "1.7 D30 u32 305419896", {{0x82, 30, 0x5678}, {0x82, 31, 0x1234}}},
        SpelledLine{"S32", "1.7 D30 s32 -2", {{0x82, 30, 0xFFFE}, {0x82, 31, 0xFFFF}}},
        SpelledLine{"S16", "1.7 D30 s16 -32768", {{0x82, 30, 0x8000}}},
        SpelledLine{"Hex", "1.7 D30 hex 0x05DC", {{0x82, 30, 1500}}},
        SpelledLine{"Bcd", "1.7 T5 bcd 1234", {{0x81, 5, 0x1234}, {0x89, 5, 0x1234}}},
        SpelledLine{"Text", "1.7 D50 text2 ABC", {{0x82, 50, 0x4142}, {0x82, 51, 0x4300}}},
        SpelledLine{"TextLowByteFirst", "1.7 D50 text2 lh ABC", {{0x82, 50, 0x4241}, {0x82, 51, 0x0043}}},
        SpelledLine{"U64", "1.7 D60 u64 18446744073709551615",
                    {{0x82, 60, 0xFFFF}, {0x82, 61, 0xFFFF}, {0x82, 62, 0xFFFF}, {0x82, 63, 0xFFFF}}},
        SpelledLine{"S64HighWordFirst", "1.7 D60 s64 hl -9223372036854775808",
                    {{0x82, 60, 0x8000}, {0x82, 61, 0}, {0x82, 62, 0}, {0x82, 63, 0}}},
        SpelledLine{"F64", "1.7 D60 f64 3.141592653589793",
                    {{0x82, 60, 0x2D18}, {0x82, 61, 0x5444}, {0x82, 62, 0x21FB}, {0x82, 63, 0x4009}}},
        SpelledLine{"HIsTheDriversHrRow", "1.7 H10 7", {{0xB2, 10, 7}, {0x80, 1074, 7}}},
        SpelledLine{"HrAndTwoWordsAlike", "1.7 HR 10 7", {{0xB2, 10, 7}, {0x80, 1074, 7}}},
        SpelledLine{"HPastTheDriversRowIsStillH", "1.7 H200 7", {{0xB2, 200, 7}, {0x80, 1264, 0}}},
        SpelledLine{"Lr", "1.7 LR3 5", {{0x80, 1003, 5}}},
        SpelledLine{"Ar", "1.7 AR20 4", {{0x80, 1184, 4}}},
        SpelledLine{"G", "1.7 G10 6", {{0x80, 2570, 6}}},
        SpelledLine{"A", "1.7 A20 3", {{0x80, 0x0B00 + 20, 3}, {0xB3, 20, 3}}},
        SpelledLine{"CioBit", "1.7 CIO10.03 1", {{0xB0, 10, 0x0008}, {0x80, 10, 0x0008}}},
        SpelledLine{"W", "1.7 W5 9", {{0xB1, 5, 9}}},
        SpelledLine{"Counter", "1.7 CNT5 8", {{0x81, 0x0805, 8}, {0x89, 0x8005, 8}}},
        SpelledLine{"EmBank", "1.7 E0_100 9", {{0xA0, 100, 9}, {0x90, 0xE000 + 100, 9}}},
        SpelledLine{"EmCurrentBank", "1.7 E100 9", {{0xAC, 100, 9}, {0x98, 0xE000 + 100, 9}}},
        SpelledLine{"EmBankC", "1.7 EC_100 9", {{0xAC, 100, 9}}},
        SpelledLine{"EmBankCInLowerCase", "1.7 ec_100 9", {{0xAC, 100, 9}}},
        SpelledLine{"EarlierBankNameWithAWord", "1.7 E5 100 9", {{0xA5, 100, 9}}},
        SpelledLine{"DataRegister", "1.7 DR2 4", {{0xBC, 0x0202, 4}, {0x9C, 5, 4}}},
        SpelledLine{"IndexRegister", "1.7 IR1 3", {{0x9C, 1, 3}}},
        SpelledLine{"CompletionFlag", "1.7 TF3 1", {{0x01, 3, 1}}},
        SpelledLine{"OurRowName", "1.7 tim-flag 3 1", {{0x01, 3, 1}}},
        SpelledLine{"OurRowNameOfD", "1.7 dm 100 5", {{0x82, 100, 5}}}),
    [](const auto& p) { return std::string(p.param.name); });

// The words a driver row reaches before the next row of its area code begins.
std::uint32_t rowSpan(std::uint8_t index) {
  const tarvik::AreaRow& row = tarvik::areaTable[index];
  std::uint32_t end = 0x10000;
  for (const tarvik::AreaRow& other : tarvik::areaTable) {
    if (other.areaCode == row.areaCode && other.base > row.base && other.base < end) end = other.base;
  }
  return end - row.base;
}

// One address language: in the default model every address clkhost sends for
// a row's prefix (through the driver's area code and word address) reaches the
// word that address names in finsim's files, or neither reaches one.
TEST(AddressLanguage, ClkhostsAddressesAreTheWordsTheyNameInFinsimsFiles) {
  const sim::SimulatedController controller;
  std::size_t compared = 0;
  for (const tags::AreaInfo& info : tags::areaInfos) {
    if (info.prefix.empty()) continue;
    const std::uint32_t span = rowSpan(info.index);
    for (const std::uint32_t offset : {0u, 1u, 9u, 99u, 959u, span - 1, span}) {
      const std::string text = std::string(info.prefix) + std::to_string(offset);
      tags::Address address;
      std::string why;
      if (offset >= span || !tags::parseAddress(text, address, why)) continue;
      const tarvik::AreaRow& row = tarvik::areaTable[address.areaIndex];
      sim::Placement driver{};
      const bool reached = controller.memory().locate(row.areaCode, static_cast<std::uint16_t>(row.base + address.offset), 0,
                                                     1, driver) == 0;
      const std::string_view field = text;
      finsim::MemoryTarget file{};
      const bool named = finsim::readTarget(std::span<const std::string_view>(&field, 1), controller.memory(), file, why) == 1;
      ASSERT_EQ(reached, named) << text << ": " << why;
      if (!reached) continue;
      EXPECT_EQ(file.memory, driver.memory) << text;
      EXPECT_EQ(file.index, driver.first) << text;
      ++compared;
    }
  }
  EXPECT_GT(compared, 60u);
}

// What --save and --verbose write reads back as the same word.
TEST(AddressLanguage, EverySpellingReadsBackAsItsWord) {
  const sim::SimulatedController controller;
  for (std::size_t m = 0; m < sim::memoryCount; ++m) {
    const auto id = static_cast<sim::MemoryId>(m);
    for (const std::uint32_t index : {0u, 5u, sim::memoryInfo(id).defaultSize - 1}) {
      const std::string text = finsim::spellTarget(id, index);
      const auto fields = finsim::splitFields(text);
      finsim::MemoryTarget target{};
      std::string why;
      ASSERT_EQ(finsim::readTarget(fields, controller.memory(), target, why), fields.size()) << text << ": " << why;
      EXPECT_EQ(target.memory, id) << text;
      EXPECT_EQ(target.index, index) << text;
    }
  }
  EXPECT_EQ(finsim::spellTarget(sim::MemoryId::cio, 10, 3), "CIO10.03");
  EXPECT_EQ(finsim::spellTarget(sim::MemoryId::holding, 10), "H10");
  EXPECT_EQ(finsim::spellTarget(sim::MemoryId::em12, 10), "EC_10");
  EXPECT_EQ(finsim::spellTarget(sim::MemoryId::cv85, 10), "0x85 10");
}

struct BadLine {
  const char* name;
  const char* text;
  const char* error;
};

class MemoryFileErrors : public ::testing::TestWithParam<BadLine> {};

TEST_P(MemoryFileErrors, NameTheLineAndTheReason) {
  finsim::FinsServer server(finsim::FinsServerOptions{1, {}, sim::localClock});
  std::string error;
  EXPECT_FALSE(load(server, std::string("1.7 D 0 1\n") + GetParam().text, error));
  EXPECT_EQ(error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MemoryFileErrors,
    ::testing::Values(BadLine{"TooFewFields", "1.7 D 5\n", "mem.txt:2: expected NODE ADDRESS [FORMAT [ORDER]] VALUE..."},
                      BadLine{"FormatWithoutValue", "1.7 D5 f32\n",
                              "mem.txt:2: expected NODE ADDRESS [FORMAT [ORDER]] VALUE..."},
                      BadLine{"BadNode", "7 D 5 1\n", "mem.txt:2: node '7' is not network.node"},
                      BadLine{"NodeOutOfRange", "1.256 D 5 1\n", "mem.txt:2: node '1.256' is not network.node"},
                      BadLine{"BeyondTheCap", "1.8 D 5 1\n", "mem.txt:2: more nodes than --max-controllers allows (1)"},
                      BadLine{"UnknownArea", "1.7 Q 5 1\n",
                              "mem.txt:2: 'Q' is no address (D100, CIO10.03, H10, W5, TF3, E0_100, or an area code and "
                              "the address a FINS client sends: 0x82 100)"},
                      BadLine{"PrefixWithoutANumber", "1.7 H+5 1\n",
                              "mem.txt:2: 'H+5' is no address (D100, CIO10.03, H10, W5, TF3, E0_100, or an area code and "
                              "the address a FINS client sends: 0x82 100)"},
                      BadLine{"RunPastTheEnd", "1.7 W 511 1 2\n", "mem.txt:2: W holds 512 values"},
                      BadLine{"CodePastTheEnd", "1.7 0xB1 512 1\n", "mem.txt:2: 11 03 address range error"},
                      BadLine{"BitAreaCode", "1.7 0x30 5 1\n",
                              "mem.txt:2: area code holds bits or 32-bit values; name the memory instead"},
                      BadLine{"ValueTooBig", "1.7 D 5 65536\n",
                              "mem.txt:2: value '65536' does not fit area D: a word is 0 to 65535, or -32768 to 32767"},
                      BadLine{"ByteTooBig", "1.7 CF 5 256\n",
                              "mem.txt:2: value '256' does not fit area CF: it holds one byte a value, 0 to 255"},
                      BadLine{"NotANumber", "1.7 D 5 12a\n",
                              "mem.txt:2: value '12a' does not fit area D: a word is 0 to 65535, or -32768 to 32767"},
                      BadLine{"FloatPastTheEnd", "1.7 D32767 f32 1.5\n", "mem.txt:2: D holds 32768 values"},
                      BadLine{"HPastItsSize", "1.7 H512 1\n", "mem.txt:2: H holds 512 values"},
                      BadLine{"FloatInAByteMemory", "1.7 TF3 f32 1.5\n", "mem.txt:2: TF holds one byte a value: u16 or hex only"},
                      BadLine{"TextTooLong", "1.7 D5 text1 ABC\n",
                              "mem.txt:2: value 'ABC' does not fit text1: at most 2 characters"},
                      BadLine{"BitWithTwoValues", "1.7 CIO10.03 1 0\n",
                              "mem.txt:2: a bit address takes one value, 0 or 1, and no format"},
                      BadLine{"BitOfAByteMemory", "1.7 TF3.01 1\n",
                              "mem.txt:2: TF holds bytes: a bit (.0 to .15) needs a 16-bit word"},
                      BadLine{"BitPast15", "1.7 CIO10.16 1\n", "mem.txt:2: bit '16' is not 0 to 15"},
                      BadLine{"AddressNotANumber", "1.7 D x 1\n", "mem.txt:2: address 'x' is no number"},
                      BadLine{"WAsAnAreaCode", "1.7 0xB1 512 1\n", "mem.txt:2: 11 03 address range error"},
                      BadLine{"LastLineCut", "1.7 D 5 15",
                              "mem.txt:2: the last line has no line end, so the file may be cut short (a whole file "
                              "ends with one)"},
                      BadLine{"LastCommentCut", "# the en",
                              "mem.txt:2: the last line has no line end, so the file may be cut short (a whole file "
                              "ends with one)"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(MemoryFile, AnEmptyFileLoadsAndChangesNothing) {
  finsim::FinsServer server;
  std::string error;
  EXPECT_TRUE(load(server, "", error)) << error;
  EXPECT_EQ(server.controllerCount(), 0u);
}

TEST(MemoryFile, SavedMemoryLoadsBackTheSame) {
  finsim::FinsServer server;
  sim::SimulatedController* a = server.controllerAt({1, 7});
  for (std::uint32_t k = 0; k < 20; ++k) a->poke(0x82, 250 + k, static_cast<std::uint16_t>(k + 1));  // crosses a page
  a->poke(0x30, 16 * 100 + 3, 1);
  a->poke(0x01, 0x0802, 45);
  server.controllerAt({0, 2});  // an untouched controller saves nothing
  std::ostringstream saved;
  finsim::saveMemoryFile(server, saved);
  EXPECT_EQ(saved.str(),
            "# finsim memory: NODE ADDRESS VALUE...\n"
            "1.7 CIO100 8\n"
            "1.7 D250 1 2 3 4 5 6\n"
            "1.7 D256 7 8 9 10 11 12 13 14 15 16 17 18 19 20\n"
            "1.7 CF2 45\n");
  finsim::FinsServer copy;
  std::string error;
  ASSERT_TRUE(load(copy, saved.str(), error)) << error;
  std::ostringstream again;
  finsim::saveMemoryFile(copy, again);
  EXPECT_EQ(again.str(), saved.str());
}

// Every memory is saved under a spelling that loads back into the same memory.
TEST(MemoryFile, EveryMemorySavesUnderASpellingThatLoadsBack) {
  finsim::FinsServer server;
  sim::SimulatedController* c = server.controllerAt({1, 7});
  for (std::size_t m = 0; m < sim::memoryCount; ++m) c->memory()[static_cast<sim::MemoryId>(m)].write(3, static_cast<std::uint16_t>(m + 1));
  std::ostringstream saved;
  finsim::saveMemoryFile(server, saved);
  EXPECT_NE(saved.str().find("\n1.7 H3 3\n"), std::string::npos) << saved.str();
  EXPECT_NE(saved.str().find("\n1.7 EC_3 "), std::string::npos) << "the current bank, never E3: " << saved.str();
  EXPECT_NE(saved.str().find("\n1.7 0x85 3 "), std::string::npos) << saved.str();
  finsim::FinsServer copy;
  std::string error;
  ASSERT_TRUE(load(copy, saved.str(), error)) << error;
  const sim::SimulatedController* loaded = copy.findController({1, 7});
  ASSERT_NE(loaded, nullptr);
  for (std::size_t m = 0; m < sim::memoryCount; ++m) {
    const auto id = static_cast<sim::MemoryId>(m);
    EXPECT_EQ(loaded->memory()[id].read(3), m + 1) << sim::memoryInfo(id).name;
    EXPECT_EQ(loaded->memory()[id].allocatedPages(), 1u) << sim::memoryInfo(id).name;
  }
}

TEST(MemoryFile, LongRunsAreSplitInto16ValuesALine) {
  finsim::FinsServer server;
  for (std::uint32_t k = 0; k < 40; ++k) server.controllerAt({1, 1})->poke(0xB1, k, 1);
  std::ostringstream saved;
  finsim::saveMemoryFile(server, saved);
  EXPECT_EQ(saved.str(),
            "# finsim memory: NODE ADDRESS VALUE...\n"
            "1.1 W0 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1\n"
            "1.1 W16 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1\n"
            "1.1 W32 1 1 1 1 1 1 1 1\n");
}

bool loadScript(finsim::ValueScript& script, finsim::FinsServer& server, const std::string& text, std::string& error) {
  std::istringstream in(text);
  return script.load(in, "s.txt", server, error);
}

TEST(ValueScript, ValuesFollowTheClock) {
  finsim::FinsServer server;
  finsim::ValueScript script;
  std::string error;
  ASSERT_TRUE(loadScript(script, server,
                         "1.7 D 10 ramp 100 200 1000\n"
                         "1.7 D 11 ramp 200 100 1000   # downwards\n"
                         "1.7 CIO 5.3 toggle 500\n"
                         "1.7 D 12 count 7 100\n"
                         "1.7 TF 4 toggle 250\n",
                         error))
      << error;
  server.controllerAt({1, 7})->poke(0xB0, 5, 0x0101);
  struct Expect {
    std::uint64_t ms;
    std::uint16_t ramp, down, cio, count, flag;
  };
  for (const Expect& e : {Expect{0, 100, 200, 0x0101, 0, 0}, Expect{499, 149, 151, 0x0101, 28, 1},
                          Expect{500, 150, 150, 0x0109, 35, 0}, Expect{999, 199, 101, 0x0109, 63, 1},
                          Expect{1000, 100, 200, 0x0101, 70, 0}}) {
    script.apply(server, e.ms);
    EXPECT_EQ(peek(server, {1, 7}, 0x82, 10), e.ramp) << e.ms;
    EXPECT_EQ(peek(server, {1, 7}, 0x82, 11), e.down) << e.ms;
    EXPECT_EQ(peek(server, {1, 7}, 0xB0, 5), e.cio) << e.ms;
    EXPECT_EQ(peek(server, {1, 7}, 0x82, 12), e.count) << e.ms;
    EXPECT_EQ(peek(server, {1, 7}, 0x09, 4), e.flag) << e.ms;
  }
}

// clkhost's addresses and the formats: a signed ramp, a float ramp, a 32-bit
// count past 65535, and the driver's H10.
TEST(ValueScript, TakesClkhostsSpellingsAndFormats) {
  finsim::FinsServer server;
  finsim::ValueScript script;
  std::string error;
  ASSERT_TRUE(loadScript(script, server,
                         "1.7 D20 s16 ramp -100 100 1000\n"
                         "1.7 D22 f32 ramp 0 1 1000\n"
                         "1.7 D24 u32 count 70000 100\n"
                         "1.7 CIO5.03 toggle 500\n"
                         "1.7 H10 count 1 100\n",
                         error))
      << error;
  script.apply(server, 750);
  EXPECT_EQ(peek(server, {1, 7}, 0x82, 20), 50);
  EXPECT_EQ(peek(server, {1, 7}, 0x82, 22), 0x0000) << "0.75f, low word first";
  EXPECT_EQ(peek(server, {1, 7}, 0x82, 23), 0x3F40);
  EXPECT_EQ(peek(server, {1, 7}, 0x82, 24), (7 * 70000) & 0xFFFF);
  EXPECT_EQ(peek(server, {1, 7}, 0x82, 25), (7 * 70000) >> 16);
  EXPECT_EQ(peek(server, {1, 7}, 0xB0, 5), 0x0008);
  EXPECT_EQ(peek(server, {1, 7}, 0x80, 1074), 7);
  script.apply(server, 250);
  EXPECT_EQ(peek(server, {1, 7}, 0x82, 20), 0xFFCE) << "-50";
}

// 64-bit values ramp and count over four words; a ramp between the ends of
// an s64 does not overflow on its way.
TEST(ValueScript, SixtyFourBitValuesRampAndCount) {
  finsim::FinsServer server;
  finsim::ValueScript script;
  std::string error;
  ASSERT_TRUE(loadScript(script, server,
                         "1.7 D40 s64 ramp -9223372036854775808 9223372036854775807 1000\n"
                         "1.7 D44 u64 hl count 4294967296 100\n"
                         "1.7 D48 f64 ramp 0 1 1000\n",
                         error))
      << error;
  script.apply(server, 750);
  // -2^63 + (2^64 - 1) * 750 / 1000, rounded down: 0x3FFF FFFF FFFF FFFF.
  EXPECT_EQ(peek(server, {1, 7}, 0x82, 40), 0xFFFF);
  EXPECT_EQ(peek(server, {1, 7}, 0x82, 43), 0x3FFF);
  EXPECT_EQ(peek(server, {1, 7}, 0x82, 44), 0x0000) << "7 * 2^32, high word first";
  EXPECT_EQ(peek(server, {1, 7}, 0x82, 45), 0x0007);
  EXPECT_EQ(peek(server, {1, 7}, 0x82, 46), 0x0000);
  EXPECT_EQ(peek(server, {1, 7}, 0x82, 47), 0x0000);
  EXPECT_EQ(peek(server, {1, 7}, 0x82, 51), 0x3FE8) << "0.75, low word first";
  script.apply(server, 250);
  EXPECT_EQ(peek(server, {1, 7}, 0x82, 43), 0xBFFF) << "a quarter of the way up from -2^63";
}

TEST(ValueScript, CountWrapsLikeTheMemory) {
  finsim::ScriptedValue v;
  v.kind = finsim::ScriptedValue::Kind::count;
  v.low = 1000;
  v.periodMs = 1;
  EXPECT_EQ(v.valueAt(66), 66000 - 65536);
}

class ValueScriptErrors : public ::testing::TestWithParam<BadLine> {};

TEST_P(ValueScriptErrors, NameTheLineAndTheReason) {
  finsim::FinsServer server(finsim::FinsServerOptions{1, {}, sim::localClock});
  finsim::ValueScript script;
  std::string error;
  EXPECT_FALSE(loadScript(script, server, std::string("1.7 D 0 toggle 10\n") + GetParam().text, error));
  EXPECT_EQ(error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ValueScriptErrors,
    ::testing::Values(
        BadLine{"UnknownKind", "1.7 D 5 sine 10\n",
                "s.txt:2: expected 'ramp LOW HIGH PERIOD', 'toggle PERIOD' or 'count STEP PERIOD', values 0 to 65535"},
        BadLine{"RampWithoutPeriod", "1.7 D 5 ramp 1 2\n",
                "s.txt:2: expected 'ramp LOW HIGH PERIOD', 'toggle PERIOD' or 'count STEP PERIOD', values 0 to 65535"},
        BadLine{"ByteRampTooHigh", "1.7 CF 5 ramp 0 300 10\n",
                "s.txt:2: expected 'ramp LOW HIGH PERIOD', 'toggle PERIOD' or 'count STEP PERIOD', values 0 to 255"},
        BadLine{"ZeroPeriod", "1.7 D 5 toggle 0\n", "s.txt:2: period '0' is not 1 to 86400000 ms"},
        BadLine{"BitThatRamps", "1.7 D 5.2 ramp 0 1 10\n", "s.txt:2: a bit (.0 to .15) of a 16-bit value can only toggle"},
        BadLine{"Bit16", "1.7 D 5.16 toggle 10\n", "s.txt:2: bit '16' is not 0 to 15"},
        BadLine{"BitWithAFormat", "1.7 D5.02 u16 toggle 10\n", "s.txt:2: a bit address takes no format"},
        BadLine{"Text", "1.7 D5 text2 toggle 10\n",
                "s.txt:2: a script's values are numbers: text cannot change over time"},
        BadLine{"SignedRampOutOfRange", "1.7 D5 s16 ramp -40000 0 10\n",
                "s.txt:2: expected 'ramp LOW HIGH PERIOD', 'toggle PERIOD' or 'count STEP PERIOD', values -32768 to 32767"},
        BadLine{"FloatRampOfAWord", "1.7 D5 ramp 0 1.5 10\n",
                "s.txt:2: expected 'ramp LOW HIGH PERIOD', 'toggle PERIOD' or 'count STEP PERIOD', values 0 to 65535"},
        BadLine{"FloatPastTheEnd", "1.7 D32767 f32 toggle 10\n", "s.txt:2: D holds 32768 values"},
        BadLine{"U64BeyondTheScriptsNumbers", "1.7 D5 u64 ramp 0 9223372036854775808 10\n",
                "s.txt:2: expected 'ramp LOW HIGH PERIOD', 'toggle PERIOD' or 'count STEP PERIOD', values 0 to "
                "9223372036854775807"},
        BadLine{"BitOfAByte", "1.7 TF 5.1 toggle 10\n", "s.txt:2: TF holds bytes: a bit (.0 to .15) needs a 16-bit word"},
        BadLine{"NoNode", "D 5 toggle 10\n", "s.txt:2: expected NODE ADDRESS [FORMAT [ORDER]] KIND ..., NODE as network.node"},
        BadLine{"BeyondTheCap", "1.8 D 5 toggle 10\n", "s.txt:2: more nodes than --max-controllers allows (1)"},
        BadLine{"OutsideTheArea", "1.7 H 512 toggle 10\n", "s.txt:2: H holds 512 values"}),
    [](const auto& p) { return std::string(p.param.name); });

Bytes datagram(std::uint8_t icf, const Bytes& text) {
  Bytes d{icf, 0, 2, 1, 7, 0, 0, 9, 0, 12};
  for (std::uint8_t b : text) d.push_back(b);
  return d;
}

struct TraceCase {
  const char* name;
  Bytes datagram;
  std::optional<Bytes> response;
  const char* line;
};

class ExchangeTrace : public ::testing::TestWithParam<TraceCase> {};

TEST_P(ExchangeTrace, NamesSourceDestinationCommandAreaAddressCountAndEndCode) {
  finsim::FinsServer server;
  server.controllerAt({1, 7});
  EXPECT_EQ(finsim::describeExchange(server, GetParam().datagram, GetParam().response), GetParam().line);
}

const Bytes answered{0xC0, 0, 2, 0, 9, 0, 1, 7, 0, 12, 1, 1, 0x11, 0x04};

INSTANTIATE_TEST_SUITE_P(
    Cases, ExchangeTrace,
    ::testing::Values(
        TraceCase{"Read", datagram(0x80, {1, 1, 0x82, 0, 100, 0, 0, 2}), answered,
                  "0.9.0 -> 1.7.0 sid 12: 01 01 memory area read, D100 (area 0x82 address 0x0064.00) count 2: "
                  "11 04 address range exceeded"},
        TraceCase{"TheDriversHrRow", datagram(0x80, {1, 1, 0x80, 0x04, 0x32, 0, 0, 1}), answered,
                  "0.9.0 -> 1.7.0 sid 12: 01 01 memory area read, H10 (area 0x80 address 0x0432.00) count 1: "
                  "11 04 address range exceeded"},
        TraceCase{"TimersAndCounters", datagram(0x80, {1, 2, 0x09, 0x80, 1, 0, 0, 1, 1}), answered,
                  "0.9.0 -> 1.7.0 sid 12: 01 02 memory area write, CF1 (area 0x09 address 0x8001.00) count 1: "
                  "11 04 address range exceeded"},
        TraceCase{"Transfer", datagram(0x80, {1, 5, 0x82, 0, 1, 0, 0xB1, 0, 2, 0, 0, 3}), answered,
                  "0.9.0 -> 1.7.0 sid 12: 01 05 memory area transfer, from D1 (area 0x82 address 0x0001.00) to W2 "
                  "(area 0xB1 address 0x0002.00) count 3: 11 04 address range exceeded"},
        TraceCase{"MultipleRead", datagram(0x80, {1, 4, 0x30, 0, 1, 3, 0x42, 0, 0, 0}), answered,
                  "0.9.0 -> 1.7.0 sid 12: 01 04 multiple memory area read, CIO1.03 (area 0x30 address 0x0001.03); "
                  "area 0x42 address 0x0000.00 (no such area): 11 04 address range exceeded"},
        TraceCase{"OutsideTheArea", datagram(0x80, {1, 1, 0x82, 0x80, 0, 0, 0, 1}), answered,
                  "0.9.0 -> 1.7.0 sid 12: 01 01 memory area read, area 0x82 address 0x8000.00 (outside the area) "
                  "count 1: 11 04 address range exceeded"},
        TraceCase{"NoControllerThere", Bytes{0x80, 0, 2, 1, 8, 0, 0, 9, 0, 12, 1, 1, 0x82, 0, 100, 0, 0, 1}, answered,
                  "0.9.0 -> 1.8.0 sid 12: 01 01 memory area read, area 0x82 address 0x0064.00 count 1: "
                  "11 04 address range exceeded"},
        TraceCase{"CutShort", datagram(0x80, {1, 1, 0x82, 0}), answered,
                  "0.9.0 -> 1.7.0 sid 12: 01 01 memory area read, parameters cut short: 11 04 address range exceeded"},
        TraceCase{"Unknown", datagram(0x80, {9, 9}), answered,
                  "0.9.0 -> 1.7.0 sid 12: 09 09 unknown command: 11 04 address range exceeded"},
        TraceCase{"Silent", datagram(0x81, {7, 1}), std::nullopt,
                  "0.9.0 -> 1.7.0 sid 12: 07 01 clock read: carried out, no response asked for"},
        TraceCase{"Short", Bytes{0x80, 0}, std::nullopt,
                  "dropped a datagram of 2 bytes: shorter than a FINS header and command code"},
        TraceCase{"Response", datagram(0xC0, {1, 1, 0, 0}), std::nullopt,
                  "dropped a datagram of 14 bytes: a response, not a request"}),
    [](const auto& p) { return std::string(p.param.name); });

// Blanks and carriage returns end a word of finsim's files, so the hostile bytes come at a word's end.
using FileLine = testsupport::QuotingLine;

class MemoryFileQuoting : public ::testing::TestWithParam<testsupport::QuotingCase> {};

TEST_P(MemoryFileQuoting, ShowsAWordOfTheFileEscapedAndCutInAWholeSentence) {
  finsim::FinsServer server(finsim::FinsServerOptions{1, {}, sim::localClock});
  std::string error;
  EXPECT_FALSE(load(server, testsupport::lineOf(GetParam()) + "\n", error));
  testsupport::expectHarmlessSentence(error, std::get<0>(GetParam()).tail);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, MemoryFileQuoting,
    ::testing::Combine(::testing::Values(FileLine{"Node", "1.x", " D5 1", "' is not network.node"},
                                         FileLine{"Address", "1.7 Q", " 1", "' is no address (D100"},
                                         FileLine{"WordNumber", "1.7 D x", " 1", "' is no number"},
                                         FileLine{"BitNumber", "1.7 CIO10.1x", " 1", "' is not 0 to 15"},
                                         FileLine{"AreaCode", "1.7 0x1G", " 100 1", "' is not 0 to 0xFF"},
                                         FileLine{"Value", "1.7 D5 1x", "", "' does not fit area D: a word is"}),
                       ::testing::ValuesIn(testsupport::hostileBytes())),
    testsupport::quotingCaseName);

class ValueScriptQuoting : public ::testing::TestWithParam<testsupport::QuotingCase> {};

TEST_P(ValueScriptQuoting, ShowsAWordOfTheFileEscapedAndCutInAWholeSentence) {
  finsim::FinsServer server(finsim::FinsServerOptions{1, {}, sim::localClock});
  finsim::ValueScript script;
  std::string error;
  EXPECT_FALSE(loadScript(script, server, testsupport::lineOf(GetParam()) + "\n", error));
  testsupport::expectHarmlessSentence(error, std::get<0>(GetParam()).tail);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ValueScriptQuoting,
    ::testing::Combine(::testing::Values(FileLine{"Period", "1.7 D5 toggle 1x", "", "' is not 1 to 86400000 ms"},
                                         FileLine{"Address", "1.7 Q", " toggle 10", "' is no address (D100"}),
                       ::testing::ValuesIn(testsupport::hostileBytes())),
    testsupport::quotingCaseName);

}  // namespace
