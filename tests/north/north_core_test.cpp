// The northbound side's core: tag states and their types, the write gate,
// the Prometheus text, /values and the live page, from hand-made cycles.

#include <gtest/gtest.h>

#include <ostream>

#include "north/live_page.h"
#include "north/prometheus_text.h"
#include "north/tag_state.h"
#include "north/values_json.h"
#include "north/write_commands.h"
#include "text/text.h"
#include "tests/north/plant_cycle.h"

namespace {

using north::sparkplug::DataType;
using north::sparkplug::Value;

struct TypedCase {
  const char* name;
  const char* format;
  std::vector<std::uint16_t> words;
  DataType type;
  Value value;
};

void PrintTo(const TypedCase& c, std::ostream* os) { *os << c.name; }

class NorthTagType : public ::testing::TestWithParam<TypedCase> {};

// Each format has its Sparkplug type, and a value its typed form.
TEST_P(NorthTagType, FormatsGiveTheirTypeAndTheirValue) {
  const TypedCase& c = GetParam();
  tags::TagFormat f;
  ASSERT_TRUE(std::string(c.format) == "bit" || tags::parseFormatWord(c.format, f)) << c.format;
  if (std::string(c.format) == "bit") f.format = tags::Format::bit, f.bit = 3;
  EXPECT_EQ(north::dataTypeOf(f), c.type);
  EXPECT_EQ(north::typedValue(f, tags::decodeValue(f, c.words)), c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, NorthTagType,
    ::testing::Values(TypedCase{"U16", "u16", {65535}, DataType::uint16, std::uint64_t{65535}},
                      TypedCase{"S16", "s16", {0x8000}, DataType::int16, std::int64_t{-32768}},
                      TypedCase{"Hex", "hex", {0x05DC}, DataType::uint16, std::uint64_t{1500}},
                      TypedCase{"Bcd", "bcd", {0x1234}, DataType::uint16, std::uint64_t{1234}},
                      TypedCase{"U32", "u32", {0xFFFF, 0xFFFF}, DataType::uint64, std::uint64_t{4294967295u}},
                      TypedCase{"S32", "s32", {0x0000, 0x8000}, DataType::int32, std::int64_t{-2147483648ll}},
                      TypedCase{"F32", "f32", {0x0000, 0x3FC0}, DataType::float32, 1.5},
                      TypedCase{"Text", "text2", {0x4142, 0x4300}, DataType::string, std::string("ABC")},
                      TypedCase{"Bit", "bit", {0x0008}, DataType::boolean, true}),
    [](const auto& p) { return std::string(p.param.name); });

// A bad tag holds no value at all, and its change is told once.
TEST(NorthTagStates, ABadTagHoldsNoValueAndAChangeIsToldOnce) {
  northtest::PlantCycles plant("level 1 D10\n");
  plant.setWords("level", {7});
  auto s = plant.cycle(1000);
  EXPECT_TRUE(s->tags[0].changed);
  EXPECT_EQ(s->tags[0].value, Value(std::uint64_t{7}));
  s = plant.cycle(2000);
  EXPECT_FALSE(s->tags[0].changed);
  EXPECT_EQ(s->tags[0].changedMs, 1000);
  plant.setFailure("level", host::FailureKind::timeout, "timeout: no reply");
  s = plant.cycle(3000);
  EXPECT_TRUE(s->tags[0].changed);
  EXPECT_FALSE(s->tags[0].good);
  EXPECT_EQ(s->tags[0].value, Value(std::monostate{}));
  EXPECT_EQ(s->tags[0].json, "null");
  EXPECT_EQ(s->tags[0].changedMs, 3000);
}

struct GateCase {
  const char* name;
  const char* tag;
  std::uint8_t unit;
  DataType type;
  Value value;
  const char* refusal;  // empty: accepted
};

void PrintTo(const GateCase& c, std::ostream* os) { *os << c.name; }

class NorthWriteGate : public ::testing::TestWithParam<GateCase> {};

// Only tags named by --mqtt-writes are written, and only with a value their format takes.
TEST_P(NorthWriteGate, WritesOnlyNamedTagsWithValuesTheyTake) {
  const GateCase& c = GetParam();
  const std::vector<tags::Tag> tags = tags::parseItemsFile("setpoint 1 D100\nlevel 1 D101\nname 1 D200 text2\nspeed 1 D300 f32\n").tags;
  const north::WriteGate gate(tags, {"setpoint", "name", "speed"});
  north::sparkplug::Payload command;
  north::sparkplug::Metric m;
  m.name = c.tag;
  m.datatype = c.type;
  m.value = c.value;
  command.metrics.push_back(m);
  const north::CommandOutcome out = gate.take(c.unit, "unit" + std::to_string(c.unit), command);
  if (std::string(c.refusal).empty()) {
    ASSERT_EQ(out.accepted.size(), 1u) << (out.refused.empty() ? "" : out.refused[0]);
    EXPECT_EQ(tags[out.accepted[0].tagIndex].name, c.tag);
    EXPECT_TRUE(out.accepted[0].tag.writes());
    return;
  }
  EXPECT_TRUE(out.accepted.empty());
  ASSERT_EQ(out.refused.size(), 1u);
  EXPECT_NE(out.refused[0].find(c.refusal), std::string::npos) << out.refused[0];
}

INSTANTIATE_TEST_SUITE_P(
    Commands, NorthWriteGate,
    ::testing::Values(GateCase{"NamedTag", "setpoint", 1, DataType::uint16, std::uint64_t{1500}, ""},
                      GateCase{"NamedText", "name", 1, DataType::string, std::string("AB"), ""},
                      GateCase{"NamedFloat", "speed", 1, DataType::float32, 12.5, ""},
                      GateCase{"NotNamed", "level", 1, DataType::uint16, std::uint64_t{1}, "not named by --mqtt-writes"},
                      GateCase{"OtherController", "setpoint", 2, DataType::uint16, std::uint64_t{1}, "no tag of that name"},
                      GateCase{"OutOfRange", "setpoint", 1, DataType::int32, std::int64_t{70000}, "does not fit"},
                      GateCase{"NotWhole", "setpoint", 1, DataType::float64, 1.5, "not a whole number"},
                      GateCase{"TextForNumber", "setpoint", 1, DataType::string, std::string("5"), "a text value"},
                      GateCase{"NoValue", "setpoint", 1, DataType::uint16, std::monostate{}, "carries no value"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(NorthWriteGate, NamesATagOfTheAllowListThatIsNoTag) {
  const std::vector<tags::Tag> tags = tags::parseItemsFile("setpoint 1 D100\n").tags;
  EXPECT_EQ(north::WriteGate(tags, {"setpoint"}).unknownName(), "");
  EXPECT_EQ(north::WriteGate(tags, {"setpoint", "valve"}).unknownName(), "valve");
}

std::shared_ptr<const north::Snapshot> plantWithOneBadTag() {
  static northtest::PlantCycles plant("level 1 D10\nvalve\\\"1 2 D20\n");
  plant.setWords("level", {1500});
  plant.setFailure("valve\\\"1", host::FailureKind::endCode, "erroneous reply: end code 11 03 <address> range error");
  return plant.cycle(1700000000000);
}

// A bad tag has no value sample, only good 0 with its reason; label values are escaped.
TEST(NorthMetrics, ABadTagHasNoValueSampleAndLabelsAreEscaped) {
  const std::string text = north::renderPrometheus(*plantWithOneBadTag());
  EXPECT_NE(text.find("clkhost_tag_value{tag=\"level\",unit=\"1\"} 1500\n"), std::string::npos) << text;
  EXPECT_NE(text.find("clkhost_tag_good{tag=\"valve\\\\\\\"1\",unit=\"2\",reason=\"end_code\"} 0\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("clkhost_tag_value{tag=\"valve"), std::string::npos) << text;
  EXPECT_NE(text.find("# TYPE clkhost_requests_total counter\n"), std::string::npos);
}

struct TimestampCase {
  const char* name;
  std::int64_t ms;
  const char* shown;
};

void PrintTo(const TimestampCase& c, std::ostream* os) { *os << c.name; }

class NorthMetricsTimestamps : public ::testing::TestWithParam<TimestampCase> {};

// The cycle's start and a tag's last change are shown to the millisecond, never rounded.
TEST_P(NorthMetricsTimestamps, AreShownToTheMillisecond) {
  const TimestampCase& c = GetParam();
  northtest::PlantCycles plant("level 1 D10\n");
  const std::string text = north::renderPrometheus(*plant.cycle(c.ms));
  EXPECT_NE(text.find(std::string("\nclkhost_last_cycle_timestamp_seconds ") + c.shown + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find(std::string("\nclkhost_tag_last_change_timestamp_seconds{tag=\"level\",unit=\"1\"} ") + c.shown + "\n"),
            std::string::npos)
      << text;
}

INSTANTIATE_TEST_SUITE_P(Cases, NorthMetricsTimestamps,
                         ::testing::Values(TimestampCase{"Recent", 1797174012345, "1797174012.345"},
                                           TimestampCase{"FewMilliseconds", 1700000000007, "1700000000.007"},
                                           TimestampCase{"WholeSecond", 1797174019000, "1797174019.000"}),
                         [](const auto& p) { return std::string(p.param.name); });

struct LabelCase {
  const char* name;
  std::string raw;
  std::string shown;
};

void PrintTo(const LabelCase& c, std::ostream* os) { *os << c.name; }

class NorthMetricsLabels : public ::testing::TestWithParam<LabelCase> {};

// A tag's name reaches /metrics escaped and always as valid UTF-8: Prometheus
// refuses a whole page for one byte that is not.
TEST_P(NorthMetricsLabels, AreEscapedValidUtf8) {
  const LabelCase& c = GetParam();
  northtest::PlantCycles plant("level 1 D10\n");
  north::Snapshot s = *plant.cycle(1700000000000);
  s.tags[0].name = c.raw;
  const std::string text = north::renderPrometheus(s);
  EXPECT_TRUE(text::isUtf8(text)) << text;
  EXPECT_NE(text.find("clkhost_tag_value{tag=\"" + c.shown + "\",unit=\"1\"} 0\n"), std::string::npos) << text;
  EXPECT_EQ(north::labelValue(c.raw), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NorthMetricsLabels,
    ::testing::Values(LabelCase{"Plain", "level", "level"},
                      LabelCase{"Escapes", "a\\b\"c\nd", "a\\\\b\\\"c\\nd"},
                      LabelCase{"Utf8AsItIs", "F\xc3\xbcllstand \xe2\x82\xac \xf0\x9f\x94\xa5", "F\xc3\xbcllstand \xe2\x82\xac \xf0\x9f\x94\xa5"},
                      LabelCase{"Latin1Bytes", "lev\xe9l\xff", "lev\xc3\xa9l\xc3\xbf"},
                      LabelCase{"CutSequence", "a\xe2\x82", "a\xc3\xa2\xc2\x82"},
                      LabelCase{"Overlong", "\xc0\xaf", "\xc3\x80\xc2\xaf"},
                      LabelCase{"Surrogate", "\xed\xa0\x80", "\xc3\xad\xc2\xa0\xc2\x80"}),
    [](const auto& p) { return std::string(p.param.name); });

// /values: a bad tag's value is null with why; the page marks its row and escapes its text.
TEST(NorthValuesAndPage, ABadTagIsNullInValuesAndMarkedOnThePage) {
  const auto s = plantWithOneBadTag();
  const std::string json = north::renderValuesJson(*s);
  EXPECT_NE(json.find("{\"name\":\"level\",\"unit\":1,\"format\":\"u16\",\"value\":1500,"), std::string::npos) << json;
  EXPECT_NE(json.find("\"value\":null,\"shown\":\"\",\"status\":\"error\",\"error\":\"erroneous reply"), std::string::npos)
      << json;
  const std::string page = north::renderPage(*s);
  EXPECT_NE(page.find("<tr data-tag=\"valve\\&quot;1\" class=\"bad\">"), std::string::npos) << page;
  EXPECT_NE(page.find("11 03 &lt;address&gt; range error"), std::string::npos);
  EXPECT_EQ(page.find("<script>"), std::string::npos) << "no inline script: the page's policy allows ours only";
}

}  // namespace
