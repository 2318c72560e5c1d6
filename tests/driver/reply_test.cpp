// Check_yyy's length test and Get_yyy's decoding, with reply buffers of exactly
// the received size so that a read past them is caught by the sanitizer build.

#include <array>
#include <memory>

#include "tests/driver/driver_fixture.h"
#include "tests/support/param_print.h"

namespace drivertest {
namespace {

using testsupport::PrintTo;

// A reply buffer of exactly the given bytes on the heap.
struct Reply {
  explicit Reply(std::vector<std::uint8_t> bytes) : size(static_cast<int>(bytes.size())), data(new unsigned char[bytes.size()]) {
    if (!bytes.empty()) std::memcpy(data.get(), bytes.data(), bytes.size());
  }
  int size;
  std::unique_ptr<unsigned char[]> data;
};

struct CheckCase {
  const char* name;
  int countRec;
  int maxRec;
  int result;
  Lines errorLines;
};

class CheckLengths : public DriverFixture, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(CheckLengths, AcceptEnoughBytesOrTheBareHeader) {
  const CheckCase& c = GetParam();
  const ItemAddress ia = item(5, 10, 0, 0);
  Reply reply(std::vector<std::uint8_t>(static_cast<std::size_t>(std::max(c.countRec, 0)), 0xA5));
  EXPECT_EQ(check(&ia, &c.countRec, &c.maxRec, reply.data.get()), c.result);
  Lines expected{info("Check_yyy", "ia.c[0]=5 count_rec=" + std::to_string(c.countRec) +
                                       " max_rec=" + std::to_string(c.maxRec))};
  for (const std::string& line : c.errorLines) expected.push_back(error("Check_yyy", line));
  EXPECT_EQ(logLines(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CheckLengths,
    ::testing::Values(CheckCase{"Exact", 6, 6, 0, {}}, CheckCase{"Longer", 8, 6, 0, {}},
                      CheckCase{"BareHeaderPasses", 4, 10, 0, {}},
                      CheckCase{"Short", 5, 10, -1, {"received 5 of 10 expected", "rbuf: a5 a5 a5 a5 a5"}},
                      CheckCase{"ShortOfAWriteReply", 3, 4, -1, {"received 3 of 4 expected", "rbuf: a5 a5 a5"}},
                      CheckCase{"Nothing", 0, 6, -1, {"received 0 of 6 expected", "rbuf: "}},
                      CheckCase{"NegativeCountIsRefusedAndDumpsNothing", -1, -5, -1,
                                {"received -1 of -5 expected", "rbuf: "}}),
    [](const auto& p) { return std::string(p.param.name); });

// Records preset with markers that show what Get_yyy touched.
std::vector<ItemValue> presetRecords(std::size_t n, std::uint8_t direction = 0) {
  std::vector<ItemValue> records(n, ItemValue{{0x11, 0x11, 0x11, 0x11}, {64, 2, 0x33, direction}});
  return records;
}

struct GetResult {
  int result;
  int qRec;
  int typeCnv;
};

class GetReplies : public DriverFixture {
 protected:
  GetResult run(const ItemAddress& ia, const std::vector<std::uint8_t>& bytes, std::vector<ItemValue>& records,
                int countRec = -100) {
    Reply reply(bytes);
    if (countRec == -100) countRec = reply.size;
    GetResult r{0, -1, -1};
    r.result = get(&ia, &countRec, &r.qRec, records.data(), reply.data.get(), &r.typeCnv);
    return r;
  }
};

TEST_F(GetReplies, GoodReadOfWordValuesTracesEachInHex) {
  auto records = presetRecords(2);
  const GetResult r = run(item(0, 10, 0, 1), {0x01, 0x01, 0x00, 0x00, 0x01, 0x2C, 0xFF, 0xFF}, records);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.qRec, 2);
  EXPECT_EQ(r.typeCnv, 0);
  EXPECT_EQ(valueOf(records[0]), 300.0f);
  EXPECT_EQ(valueOf(records[1]), 65535.0f);
  EXPECT_EQ(records[0].F[0], 0);
  EXPECT_EQ(records[0].F[1], 0);
  EXPECT_EQ(records[1].F[1], 2) << "statuses after the first are the host's";
  EXPECT_EQ(records[1].F[0], 64);
  const std::string fn = "Get_yyy";
  EXPECT_EQ(logLines(), (Lines{info(fn, "q_rec=2 type_cnv=0 no_of_bytes=2"), info(fn, "rbuf: 01 01 00 00 01 2c ff ff"),
                               info(fn, "hibyte=1 lobyte=2c"), info(fn, "p[0]=12c"), info(fn, "hibyte=ff lobyte=ff"),
                               info(fn, "p[1]=ffff")}));
}

TEST_F(GetReplies, GoodReadOfAByteValueLogsNoValueLine) {
  auto records = presetRecords(1);
  const GetResult r = run(item(0, 6, 0, 0), {0x01, 0x01, 0x00, 0x00, 0x07}, records);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(valueOf(records[0]), 7.0f);
  EXPECT_EQ(logLines(), (Lines{info("Get_yyy", "q_rec=1 type_cnv=0 no_of_bytes=1"),
                               info("Get_yyy", "rbuf: 01 01 00 00 07")}));
}

TEST_F(GetReplies, IndexOfTheValueLinesIsHexadecimal) {
  auto records = presetRecords(21);
  std::vector<std::uint8_t> reply{0x01, 0x01, 0x00, 0x00};
  for (int k = 0; k < 21; ++k) reply.insert(reply.end(), {0x00, static_cast<std::uint8_t>(k)});
  run(item(0, 10, 0, 20), reply, records);
  EXPECT_EQ(valueOf(records[20]), 20.0f);
  const Lines lines = logLines();
  ASSERT_EQ(lines.size(), 2u + 2u * 21u);
  EXPECT_EQ(lines[3], info("Get_yyy", "p[0]=0"));
  EXPECT_EQ(lines[23], info("Get_yyy", "p[a]=a"));
  EXPECT_EQ(lines.back(), info("Get_yyy", "p[14]=14"));
}

TEST_F(GetReplies, LinesAfterADecodeAreDecimalAgain) {
  auto records = presetRecords(1);
  run(item(0, 10, 0, 0), {0x01, 0x01, 0x00, 0x00, 0x00, 0x10}, records);
  run(item(0, 10, 0, 15), {0x01, 0x01, 0x11, 0x03}, records = presetRecords(16));
  const Lines lines = logLines();
  EXPECT_EQ(lines[4], info("Get_yyy", "q_rec=16 type_cnv=0 no_of_bytes=2"));
}

struct ErroneousCase {
  const char* name;
  std::uint8_t direction;
  std::vector<std::uint8_t> reply;
  std::size_t n;
  int typeCnv;
  std::string line;
};

class ErroneousReplies : public GetReplies, public ::testing::WithParamInterface<ErroneousCase> {};

TEST_P(ErroneousReplies, MarkTheRecordsAndKeepTheValues) {
  const ErroneousCase& c = GetParam();
  auto records = presetRecords(c.n + 1, c.direction);
  for (auto& r : records) r.F[1] = 0;
  const GetResult r = run(item(0, 10, 0, static_cast<std::uint8_t>(c.n - 1)), c.reply, records);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.typeCnv, c.typeCnv);
  const std::size_t marked = c.direction == 1 ? 1 : c.n;
  for (std::size_t k = 0; k < records.size(); ++k) {
    EXPECT_EQ(records[k].F[1], k < marked ? 2 : 0) << "record " << k;
    EXPECT_EQ(records[k].V[0], 0x11) << "record " << k;
  }
  EXPECT_EQ(records[0].F[0], 0);
  EXPECT_EQ(logLines().back(), error("Get_yyy", c.line));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ErroneousReplies,
    ::testing::Values(
        ErroneousCase{"ReadEndCode", 0, {0x01, 0x01, 0x11, 0x03}, 3, 99, "erroneous response code=11 03"},
        ErroneousCase{"ReadAnsweredAsWrite", 0, {0x01, 0x02, 0x00, 0x00, 0, 1}, 1, 99, "erroneous response code=00 00"},
        ErroneousCase{"WriteEndCode", 1, {0x01, 0x02, 0x10, 0x01}, 1, 0, "erroneous response=01 02 10 01"},
        // Only the non-fatal flag alone on 00 00 leaves a reply good: a fatal CPU unit error (the
        // program has stopped), a relay's error, or the flag on another code stay erroneous.
        ErroneousCase{"ReadFatalCpuUnitError", 0, {0x01, 0x01, 0x00, 0x80, 0x00, 0x05}, 1, 99,
                      "erroneous response code=00 80"},
        ErroneousCase{"ReadBothCpuUnitFlags", 0, {0x01, 0x01, 0x00, 0xC0, 0x00, 0x05}, 1, 99,
                      "erroneous response code=00 c0"},
        ErroneousCase{"ReadRelayFlagOnNormalCompletion", 0, {0x01, 0x01, 0x80, 0x00, 0x00, 0x05}, 1, 99,
                      "erroneous response code=80 00"},
        ErroneousCase{"ReadRelayAndNonFatalFlags", 0, {0x01, 0x01, 0x80, 0x40, 0x00, 0x05}, 1, 99,
                      "erroneous response code=80 40"},
        ErroneousCase{"ReadNonFatalFlagOnAnErrorCode", 0, {0x01, 0x01, 0x11, 0x43}, 1, 99,
                      "erroneous response code=11 43"},
        ErroneousCase{"ReadNonFatalFlagAnsweredAsWrite", 0, {0x01, 0x02, 0x00, 0x40, 0x00, 0x05}, 1, 99,
                      "erroneous response code=00 40"},
        ErroneousCase{"WriteFatalCpuUnitError", 1, {0x01, 0x02, 0x00, 0x80}, 1, 0, "erroneous response=01 02 00 80"},
        ErroneousCase{"WriteRelayAndNonFatalFlags", 1, {0x01, 0x02, 0x80, 0x40}, 1, 0,
                      "erroneous response=01 02 80 40"},
        ErroneousCase{"WriteNonFatalFlagAnsweredAsRead", 1, {0x01, 0x01, 0x00, 0x40}, 1, 0,
                      "erroneous response=01 01 00 40"},
        ErroneousCase{"ReadNonFatalFlagShortOfData", 0, {0x01, 0x01, 0x00, 0x40, 0x00}, 1, 99,
                      "reply too short: received 5 of 6 bytes"},
        ErroneousCase{"WriteNonFatalFlagLongerThanItsHeader", 1, {0x01, 0x02, 0x00, 0x40, 0x00}, 1, 0,
                      "reply too long: received 5 of 4 bytes"},
        // A good end code without the data that must follow it: nothing is decoded from the buffer.
        ErroneousCase{"BareHeaderOfARead", 0, {0x01, 0x01, 0x00, 0x00}, 2, 99,
                      "reply too short: received 4 of 8 bytes"},
        ErroneousCase{"ReadShortByOneByte", 0, {0x01, 0x01, 0x00, 0x00, 0x00, 0x05, 0x00}, 2, 99,
                      "reply too short: received 7 of 8 bytes"},
        ErroneousCase{"ReadShorterThanItsHeader", 0, {0x01, 0x01, 0x00}, 1, 99, "erroneous response code=00"},
        ErroneousCase{"WriteShorterThanItsHeader", 1, {0x01, 0x02}, 1, 0, "erroneous response=01 02"},
        // More bytes than the block asked for answer some other request, whatever Check_yyy let through.
        ErroneousCase{"ReadLongerThanAsked", 0, {0x01, 0x01, 0x00, 0x00, 0x00, 0x10, 0x00, 0x11}, 1, 99,
                      "reply too long: received 8 of 6 bytes"},
        ErroneousCase{"WriteLongerThanItsHeader", 1, {0x01, 0x02, 0x00, 0x00, 0x00}, 1, 0,
                      "reply too long: received 5 of 4 bytes"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(GetReplies, GoodWriteReplyIsReported) {
  auto records = presetRecords(1, 1);
  const GetResult r = run(item(0, 10, 0, 0), {0x01, 0x02, 0x00, 0x00}, records);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.typeCnv, 0);
  EXPECT_EQ(records[0].F[0], 0);
  EXPECT_EQ(records[0].F[1], 0);
  EXPECT_EQ(logLines().back(), info("Get_yyy", "channel written ok"));
}

// End code 00 40: the controller did what was asked, and its CPU unit has a
// non-fatal error (a low battery, say). Its data are good; the flag is named.
TEST_F(GetReplies, NonFatalCpuUnitErrorAloneKeepsAReadGoodWithAWarning) {
  auto records = presetRecords(2);
  const GetResult r = run(item(0, 10, 0, 1), {0x01, 0x01, 0x00, 0x40, 0x01, 0x2C, 0x00, 0x07}, records);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.typeCnv, 0);
  EXPECT_EQ(records[0].F[1], 0);
  EXPECT_EQ(records[1].F[1], 2) << "statuses after the first are the host's";
  EXPECT_EQ(valueOf(records[0]), 300.0f);
  EXPECT_EQ(valueOf(records[1]), 7.0f);
  const std::string fn = "Get_yyy";
  EXPECT_EQ(logLines(), (Lines{info(fn, "q_rec=2 type_cnv=0 no_of_bytes=2"), info(fn, "rbuf: 01 01 00 40 01 2c 00 07"),
                               warning(fn, "end code 00 40: normal completion, non-fatal CPU unit error flagged"),
                               info(fn, "hibyte=1 lobyte=2c"), info(fn, "p[0]=12c"), info(fn, "hibyte=0 lobyte=7"),
                               info(fn, "p[1]=7")}));
}

TEST_F(GetReplies, NonFatalCpuUnitErrorAloneKeepsAWriteGoodWithAWarning) {
  auto records = presetRecords(1, 1);
  const GetResult r = run(item(0, 10, 0, 0), {0x01, 0x02, 0x00, 0x40}, records);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.typeCnv, 0);
  EXPECT_EQ(records[0].F[1], 0);
  const std::string fn = "Get_yyy";
  EXPECT_EQ(logLines(), (Lines{info(fn, "q_rec=1 type_cnv=0 no_of_bytes=2"), info(fn, "rbuf: 01 02 00 40"),
                               warning(fn, "end code 00 40: normal completion, non-fatal CPU unit error flagged"),
                               info(fn, "channel written ok")}));
}

TEST_F(GetReplies, NegativeCountDumpsNothingAndIsErroneous) {
  auto records = presetRecords(1);
  const GetResult r = run(item(0, 10, 0, 0), {}, records, -1);
  EXPECT_EQ(r.typeCnv, 99);
  EXPECT_EQ(records[0].F[1], 2);
  const Lines lines = logLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1], info("Get_yyy", "rbuf: "));
}

TEST_F(GetReplies, AreaIndexBeyondTheTableTouchesNoRecord) {
  auto records = presetRecords(2);
  const GetResult r = run(item(0, 28, 0, 1), {0x01, 0x01, 0x00, 0x00, 0, 1, 0, 2}, records);
  EXPECT_EQ(r.result, -1);
  for (const auto& rec : records) {
    EXPECT_EQ(rec.F[0], 64);
    EXPECT_EQ(rec.F[1], 2);
    EXPECT_EQ(rec.V[0], 0x11);
  }
  EXPECT_EQ(logLines(), (Lines{error("Get_yyy", "area index 28 is outside the area table")}));
}

// A read block decoded with logging off, at a level that hides the value
// lines, or traced value by value: every value lands in its own record as the
// same number, F of every record but the first stays the host's, and nothing
// past the block is touched. Block sizes around the decoder's groups of values
// (a part group, whole ones, whole ones and a part) and the largest block.
struct DecodeCase {
  const char* name;
  std::uint8_t area;  // 10: 2 bytes per value, 6: 1 byte
  std::size_t n;
  const char* logger;  // "_logger" text; nullptr: none, logging off
};

class BlockDecoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(BlockDecoding, EveryValueLandsInItsOwnRecordAndNothingElseChanges) {
  const DecodeCase& c = GetParam();
  testsupport::TempDir dir;
  if (c.logger != nullptr) dir.write("_logger", c.logger);
  testsupport::LibraryInFolder driver(TARVIK_LIBRARY_PATH, dir.path());
  ASSERT_TRUE(driver.loaded()) << driver.error();
  const auto get = driver.function<tarvik::GetFn>("Get_yyy");

  const std::size_t bytesPerValue = c.area == 10 ? 2 : 1;
  std::vector<std::uint8_t> bytes{0x01, 0x01, 0x00, 0x00};
  std::vector<float> expected;
  for (std::size_t i = 0; i < c.n; ++i) {
    // Distinct values, with both ends of the range among them.
    const auto value = static_cast<std::uint16_t>(i == 1 ? 0xFFFF : i * 0x0101 + 0x7F);
    if (bytesPerValue == 2) {
      bytes.insert(bytes.end(), {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)});
      expected.push_back(value);
    } else {
      bytes.push_back(static_cast<std::uint8_t>(value));
      expected.push_back(static_cast<std::uint8_t>(value));
    }
  }
  Reply reply(bytes);
  auto records = presetRecords(c.n + 1);  // one more, which must stay as the host left it
  int countRec = reply.size, qRec = -1, typeCnv = -1;
  const ItemAddress ia = item(0, c.area, 0, static_cast<std::uint8_t>(c.n - 1));
  ASSERT_EQ(get(&ia, &countRec, &qRec, records.data(), reply.data.get(), &typeCnv), 0);
  EXPECT_EQ(qRec, static_cast<int>(c.n));
  EXPECT_EQ(typeCnv, 0);
  for (std::size_t i = 0; i < c.n; ++i) {
    EXPECT_EQ(valueOf(records[i]), expected[i]) << "record " << i;
    using Flags = std::array<std::uint8_t, 4>;
    const Flags flags{records[i].F[0], records[i].F[1], records[i].F[2], records[i].F[3]};
    const Flags wanted = i == 0 ? Flags{0, 0, 0x33, 0} : Flags{64, 2, 0x33, 0};
    EXPECT_EQ(flags, wanted) << "record " << i;
  }
  using Record = std::array<std::uint8_t, 8>;
  const ItemValue& a = records[c.n];
  const Record after{a.V[0], a.V[1], a.V[2], a.V[3], a.F[0], a.F[1], a.F[2], a.F[3]};
  const Record untouched{0x11, 0x11, 0x11, 0x11, 64, 2, 0x33, 0};
  EXPECT_EQ(after, untouched);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlockDecoding,
    ::testing::Values(DecodeCase{"OneWord", 10, 1, nullptr}, DecodeCase{"ThirtyOneWords", 10, 31, nullptr},
                      DecodeCase{"ThirtyTwoWords", 10, 32, nullptr}, DecodeCase{"ThirtyThreeWords", 10, 33, nullptr},
                      DecodeCase{"HundredTwentyEightWords", 10, 128, nullptr},
                      DecodeCase{"TwoHundredFiftySixWords", 10, 256, nullptr},
                      DecodeCase{"WordsWithTheValueLinesBelowTheLevel", 10, 77, "level=2\n"},
                      DecodeCase{"WordsTracedOneByOne", 10, 77, "level=0\n"},
                      DecodeCase{"OneByte", 6, 1, nullptr}, DecodeCase{"ThirtyThreeBytes", 6, 33, nullptr},
                      DecodeCase{"TwoHundredFiftySixBytes", 6, 256, nullptr},
                      DecodeCase{"BytesAtLevel0", 6, 100, "level=0\n"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace drivertest
