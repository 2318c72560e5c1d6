// The northbound side's core: tag states and their types, the write gate,
// the Prometheus text, /values and the live page, from hand-made cycles.

#include <gtest/gtest.h>

#include <cmath>

#include <ostream>

#include "north/broker_link.h"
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
  EXPECT_EQ(north::typedValue(north::dataTypeOf(f), tags::decodeValue(f, c.words)), c.value);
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
                      // Above 2^53 a double would round it: 2^53 + 1 arrives as it is.
                      TypedCase{"U64AboveTwoTo53", "u64", {0x0001, 0x0000, 0x0000, 0x0020}, DataType::uint64,
                                std::uint64_t{9007199254740993ull}},
                      TypedCase{"U64Largest", "u64", {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, DataType::uint64,
                                std::uint64_t{18446744073709551615ull}},
                      TypedCase{"S64Smallest", "s64", {0x0000, 0x0000, 0x0000, 0x8000}, DataType::int64,
                                std::int64_t{-9223372036854775807ll - 1}},
                      TypedCase{"F64", "f64", {0x2D18, 0x5444, 0x21FB, 0x4009}, DataType::float64, 3.141592653589793},
                      // The f32 as its text shows it: 0.42, which a Float metric narrows back to the very float.
                      TypedCase{"F32AsShown", "f32", {0x0A3D, 0x3ED7}, DataType::float32, 0.42},
                      TypedCase{"Bit", "bit", {0x0008}, DataType::boolean, true}),
    [](const auto& p) { return std::string(p.param.name); });

// The value is taken as decoded, never parsed back from its text.
TEST(NorthTagType, TheTypedValueIsTakenNotTheText) {
  tags::DecodedValue v;
  v.valid = true;
  v.text = v.shown = v.json = "not a number";
  v.typed = std::uint64_t{18446744073709551615ull};
  EXPECT_EQ(north::typedValue(DataType::uint64, v), Value(std::uint64_t{18446744073709551615ull}));
  v.typed = std::int64_t{-1};
  EXPECT_EQ(north::typedValue(DataType::uint64, v), Value(std::monostate{})) << "a negative number is no UInt64";
  v.typed = std::uint64_t{9223372036854775808ull};
  EXPECT_EQ(north::typedValue(DataType::int64, v), Value(std::monostate{})) << "2^63 is no Int64";
  v.typed = std::monostate{};
  EXPECT_EQ(north::typedValue(DataType::uint64, v), Value(std::monostate{}));
}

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
  const std::vector<tags::Tag> tags = tags::parseItemsFile("setpoint 1 D100\nlevel 1 D101\nname 1 D200 text2\nspeed 1 D300 f32\n"
                                                          "pressure 1 D400 scale=0.1\n").tags;
  const north::WriteGate gate(tags, {"setpoint", "name", "speed", "pressure"});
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
                      GateCase{"ScaledExact", "pressure", 1, DataType::float64, 12.3, ""},
                      GateCase{"ScaledInteger", "pressure", 1, DataType::int32, std::int64_t{7000}, "does not fit"},
                      GateCase{"ScaledBetweenRawValues", "pressure", 1, DataType::float64, 12.35, "not a whole number"},
                      GateCase{"ScaledBeyondTheFormat", "pressure", 1, DataType::float64, 6553.6, "does not fit"},
                      GateCase{"NotNamed", "level", 1, DataType::uint16, std::uint64_t{1}, "not named by --mqtt-writes"},
                      GateCase{"OtherController", "setpoint", 2, DataType::uint16, std::uint64_t{1}, "no tag of that name"},
                      GateCase{"OutOfRange", "setpoint", 1, DataType::int32, std::int64_t{70000}, "does not fit"},
                      GateCase{"NotWhole", "setpoint", 1, DataType::float64, 1.5, "not a whole number"},
                      GateCase{"TextForNumber", "setpoint", 1, DataType::string, std::string("5"), "a String for a tag of format u16"},
                      GateCase{"NoValue", "setpoint", 1, DataType::uint16, std::monostate{}, "carries no value"}),
    [](const auto& p) { return std::string(p.param.name); });

// A scaled tag takes a value in its engineering unit and writes it divided by the scale.
TEST(NorthWriteGate, AScaledTagWritesTheValueDividedByItsScale) {
  const std::vector<tags::Tag> tags = tags::parseItemsFile("pressure 1 D400 scale=0.1 unit=bar\n").tags;
  const north::WriteGate gate(tags, {"pressure"});
  north::sparkplug::Payload command;
  north::sparkplug::Metric m;
  m.name = "pressure";
  m.datatype = DataType::float64;
  m.value = 12.3;
  command.metrics.push_back(m);
  const north::CommandOutcome out = gate.take(1, "unit1", command);
  ASSERT_EQ(out.accepted.size(), 1u) << (out.refused.empty() ? "" : out.refused[0]);
  EXPECT_EQ(out.accepted[0].tag.writeWords, std::vector<std::uint16_t>{123});
}

// /values tells each tag's engineering unit and description, and its value scaled.
TEST(NorthValuesAndPage, ValuesCarryEachTagsUnitAndDescription) {
  northtest::PlantCycles plant("pressure 1 D10 unit=bar desc=\"inlet \\\"A\\\"\" scale=0.1\n");
  plant.setWords("pressure", {1234});
  const std::string json = north::renderValuesJson(*plant.cycle(1700000000000));
  EXPECT_NE(json.find("{\"name\":\"pressure\",\"unit\":1,\"address\":\"D10\",\"format\":\"u16\",\"eng_unit\":\"bar\","
                      "\"desc\":\"inlet \\\"A\\\"\",\"value\":123.4,\"shown\":\"123.4\","),
            std::string::npos)
      << json;
}

struct FitCase {
  const char* name;
  const char* where;  // address and format, as the items file writes them
  DataType type;
  Value value;
  const char* text;  // what is written; null: refused
  const char* why;   // the refusal holds this
};

void PrintTo(const FitCase& c, std::ostream* os) { *os << c.name; }

class NorthWriteFit : public ::testing::TestWithParam<FitCase> {};

// A command writes only what fits the tag: its kind first, then its range.
TEST_P(NorthWriteFit, AValueIsWrittenOnlyWhereItFits) {
  const FitCase& c = GetParam();
  const auto items = tags::parseItemsFile(std::string("t 1 ") + c.where + "\n");
  ASSERT_EQ(items.tags.size(), 1u) << c.where;
  north::sparkplug::Metric m;
  m.name = "t";
  m.datatype = c.type;
  m.value = c.value;
  std::string text, why;
  const bool taken = north::valueText(items.tags[0], m, text, why);
  if (c.text != nullptr) {
    EXPECT_TRUE(taken) << why;
    EXPECT_EQ(text, c.text);
    tags::Tag tag = items.tags[0];
    EXPECT_TRUE(tags::setWriteValue(tag, text, why)) << "the tag takes the text: " << why;
    return;
  }
  EXPECT_FALSE(taken) << text;
  EXPECT_NE(why.find(c.why), std::string::npos) << why;
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, NorthWriteFit,
    ::testing::Values(
        FitCase{"UInt16ToU16", "D100 u16", DataType::uint16, std::uint64_t{65535}, "65535", ""},
        FitCase{"NegativeInt32ToU16", "D100 u16", DataType::int32, std::int64_t{-1}, nullptr, "-1 does not fit a tag of format u16 (0 to 65535)"},
        FitCase{"UInt32AboveU16", "D100 u16", DataType::uint32, std::uint64_t{65536}, nullptr, "does not fit"},
        FitCase{"Int8ToU16", "D100 u16", DataType::int8, std::int64_t{7}, "7", ""},
        FitCase{"BooleanToU16", "D100 u16", DataType::boolean, true, nullptr, "a Boolean for a tag of format u16"},
        FitCase{"StringToU16", "D100 u16", DataType::string, std::string("1"), nullptr, "a String for a tag of format u16"},
        FitCase{"WholeDoubleToU16", "D100 u16", DataType::float64, 1500.0, "1500", ""},
        FitCase{"FractionToU16", "D100 u16", DataType::float32, 1.5, nullptr, "not a whole number"},
        FitCase{"NaNToU16", "D100 u16", DataType::float64, std::nan(""), nullptr, "not a whole number"},
        FitCase{"Int16LowestToS16", "D100 s16", DataType::int16, std::int64_t{-32768}, "-32768", ""},
        FitCase{"Int32BelowS16", "D100 s16", DataType::int32, std::int64_t{-32769}, nullptr, "(-32768 to 32767)"},
        FitCase{"UInt16AboveS16", "D100 s16", DataType::uint16, std::uint64_t{40000}, nullptr, "does not fit"},
        FitCase{"NegativeToHex", "D100 hex", DataType::int16, std::int64_t{-2}, nullptr, "does not fit"},
        FitCase{"UInt16ToHex", "D100 hex", DataType::uint16, std::uint64_t{0xBEEF}, "48879", ""},
        FitCase{"FourDigitsToBcd", "D100 bcd", DataType::uint16, std::uint64_t{9999}, "9999", ""},
        FitCase{"FiveDigitsToBcd", "D100 bcd", DataType::uint16, std::uint64_t{10000}, nullptr, "(0 to 9999)"},
        FitCase{"LargeDoubleToU32", "D100 u32", DataType::float64, 1234567891.0, "1234567891", ""},
        FitCase{"UInt32MostToU32", "D100 u32", DataType::uint32, std::uint64_t{4294967295}, "4294967295", ""},
        FitCase{"UInt64AboveU32", "D100 u32", DataType::uint64, std::uint64_t{4294967296}, nullptr, "does not fit"},
        FitCase{"NegativeInt64ToU32", "D100 u32", DataType::int64, std::int64_t{-1}, nullptr, "does not fit"},
        FitCase{"Int32LowestToS32", "D100 s32", DataType::int32, std::int64_t{-2147483648LL}, "-2147483648", ""},
        FitCase{"Int64BelowS32", "D100 s32", DataType::int64, std::int64_t{-2147483649LL}, nullptr, "does not fit"},
        FitCase{"UInt64HugeToS32", "D100 s32", DataType::uint64, std::uint64_t{18446744073709551615ULL}, nullptr, "does not fit"},
        FitCase{"FloatToF32", "D100 f32", DataType::float32, 12.5, "12.5", ""},
        FitCase{"DoubleToF32NearestSingle", "D100 f32", DataType::float64, 0.1, "0.100000001", ""},
        FitCase{"DoubleBeyondF32", "D100 f32", DataType::float64, 1e39, nullptr, "beyond the range of an f32"},
        FitCase{"InfinityToF32", "D100 f32", DataType::float64, HUGE_VAL, nullptr, "not a finite number"},
        FitCase{"Int32ExactToF32", "D100 f32", DataType::int32, std::int64_t{-16777216}, "-16777216", ""},
        FitCase{"Int32InexactToF32", "D100 f32", DataType::int32, std::int64_t{16777217}, nullptr, "cannot be held exactly by an f32"},
        FitCase{"BooleanToF32", "D100 f32", DataType::boolean, false, nullptr, "a Boolean for a tag of format f32"},
        FitCase{"UInt64MostToU64", "D100 u64", DataType::uint64, std::uint64_t{18446744073709551615ULL},
                "18446744073709551615", ""},
        FitCase{"NegativeInt64ToU64", "D100 u64", DataType::int64, std::int64_t{-1}, nullptr,
                "-1 does not fit a tag of format u64 (0 to 18446744073709551615)"},
        FitCase{"DoubleTwoTo64ToU64", "D100 u64", DataType::float64, 18446744073709551616.0, nullptr, "does not fit"},
        FitCase{"LargeWholeDoubleToU64", "D100 u64", DataType::float64, 9223372036854775808.0, "9223372036854775808", ""},
        FitCase{"FractionToU64", "D100 u64", DataType::float64, 0.5, nullptr, "not a whole number"},
        FitCase{"Int64LowestToS64", "D100 s64 hl", DataType::int64, std::int64_t{-9223372036854775807LL - 1},
                "-9223372036854775808", ""},
        FitCase{"UInt64AboveS64", "D100 s64", DataType::uint64, std::uint64_t{9223372036854775808ULL}, nullptr,
                "does not fit a tag of format s64 (-9223372036854775808 to 9223372036854775807)"},
        FitCase{"DoubleTwoTo63ToS64", "D100 s64", DataType::float64, 9223372036854775808.0, nullptr, "does not fit"},
        FitCase{"DoubleMinusTwoTo63ToS64", "D100 s64", DataType::float64, -9223372036854775808.0, "-9223372036854775808", ""},
        FitCase{"DoubleToF64Exact", "D100 f64", DataType::float64, 3.141592653589793, "3.141592653589793", ""},
        FitCase{"FloatToF64", "D100 f64", DataType::float32, 12.5, "12.5", ""},
        FitCase{"InfinityToF64", "D100 f64", DataType::float64, HUGE_VAL, nullptr, "not a finite number"},
        FitCase{"Int64ExactToF64", "D100 f64", DataType::int64, std::int64_t{-9007199254740992LL}, "-9007199254740992", ""},
        FitCase{"Int64InexactToF64", "D100 f64", DataType::int64, std::int64_t{9007199254740993LL}, nullptr,
                "cannot be held exactly by an f64"},
        FitCase{"StringToF64", "D100 f64", DataType::string, std::string("1"), nullptr, "a String for a tag of format f64"},
        FitCase{"StringToText", "D100 text2", DataType::string, std::string("AB"), "AB", ""},
        FitCase{"NumberToText", "D100 text2", DataType::uint16, std::uint64_t{5}, nullptr, "a number (UInt16) for a tag of format text2"},
        FitCase{"BooleanToText", "D100 text2", DataType::boolean, true, nullptr, "a Boolean for a tag of format text2"},
        FitCase{"BooleanToBit", "D100.03", DataType::boolean, true, "1", ""},
        FitCase{"NumberToBit", "D100.03", DataType::uint8, std::uint64_t{1}, nullptr, "a number (UInt8) for a tag of format bit"},
        FitCase{"DateTimeToU32", "D100 u32", DataType::dateTime, std::uint64_t{5}, nullptr, "a metric of type 13 is written to no tag"}),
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
struct LinkCase {
  const char* name;
  std::vector<std::int64_t> upAndDownMs;  // when the broker accepted us, when it dropped us, in turn
  const char* lastLine;                   // the line of the last change holds this
  bool namesTheCause;                     // ... and the likely cause
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class NorthBrokerLink : public ::testing::TestWithParam<LinkCase> {};

// Each change of the connection is a line; a broker that keeps dropping us
// right after it accepted us has the likely cause named.
TEST_P(NorthBrokerLink, SaysEachChangeAndTheLikelyCauseOfQuickDrops) {
  const LinkCase& c = GetParam();
  north::BrokerLink link("broker:1883", "clkhost-plant-gw1");
  std::string line;
  for (std::size_t k = 0; k < c.upAndDownMs.size(); ++k) {
    line = k % 2 == 0 ? link.connected(c.upAndDownMs[k]) : link.lost(c.upAndDownMs[k], "The connection was lost.");
    EXPECT_EQ(link.up(), k % 2 == 0);
  }
  EXPECT_NE(line.find(c.lastLine), std::string::npos) << line;
  const bool named = line.find("likely another client connects with the client id clkhost-plant-gw1") != std::string::npos;
  EXPECT_EQ(named, c.namesTheCause) << line;
}

INSTANTIATE_TEST_SUITE_P(
    Changes, NorthBrokerLink,
    ::testing::Values(
        LinkCase{"FirstConnection", {0}, "connected to broker:1883 as clkhost-plant-gw1", false},
        LinkCase{"Lost", {0, 60000}, "lost the connection to broker:1883 (The connection was lost.); trying again", false},
        LinkCase{"ConnectedAgain", {0, 60000, 61000}, "connected again to broker:1883", false},
        LinkCase{"OneQuickDrop", {0, 60000, 61000, 61500}, "lost the connection", false},
        LinkCase{"QuickDropsInARow", {0, 800, 1800, 2600}, "0.8 s after the broker accepted it, 2 times in a row", true},
        LinkCase{"ALongConnectionBetweenQuickDrops", {0, 800, 1800, 90000, 91000, 91500}, "lost the connection", false},
        LinkCase{"JustLongEnough", {0, 5000, 6000, 11000}, "lost the connection", false}),
    [](const auto& p) { return std::string(p.param.name); });

// Connections we close ourselves (the primary host offline) are no drops: quick ones name no cause.
TEST(NorthBrokerLinkClosed, CountsTowardNoCause) {
  north::BrokerLink link("broker:1883", "clkhost-plant-gw1");
  link.connected(0);
  EXPECT_EQ(link.closed("the primary host scada is offline"),
            "closed the connection to broker:1883 (the primary host scada is offline); connecting again");
  EXPECT_FALSE(link.up());
  link.connected(800);
  link.closed("the primary host scada is offline");
  link.connected(1600);
  const std::string line = link.lost(2400, "The connection was lost.");
  EXPECT_EQ(line.find("likely another client"), std::string::npos) << line;
}

// Another broker: its first connection is a first one, and the last broker's quick drops count no more.
TEST(NorthBrokerLinkMoved, StartsAfreshOnTheNextBroker) {
  north::BrokerLink link("a:1883", "clkhost-plant-gw1");
  link.connected(0);
  link.lost(800, "The connection was lost.");
  link.connected(1800);
  link.lost(2600, "The connection was lost.");
  EXPECT_EQ(link.movedTo("b:1883", "no connection to a:1883"), "moving to the broker b:1883 (no connection to a:1883)");
  EXPECT_EQ(link.connected(5000), "connected to b:1883 as clkhost-plant-gw1");
  const std::string line = link.lost(5500, "The connection was lost.");
  EXPECT_NE(line.find("lost the connection to b:1883"), std::string::npos) << line;
  EXPECT_EQ(line.find("likely another client"), std::string::npos) << line;
}

// The broker connection in /metrics: whether it is up, and the messages dropped while it took none.
TEST(NorthMetrics, TheBrokerConnectionIsAGaugeWhenMqttIsAskedFor) {
  const auto plant = plantWithOneBadTag();
  EXPECT_EQ(north::renderPrometheus(*plant).find("clkhost_mqtt"), std::string::npos) << "no MQTT, no such family";
  north::Snapshot withMqtt = *plant;
  withMqtt.mqtt = north::MqttStatus{true, 12, std::nullopt};
  const std::string text = north::renderPrometheus(withMqtt);
  EXPECT_NE(text.find("# TYPE clkhost_mqtt_connected gauge\nclkhost_mqtt_connected 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nclkhost_mqtt_messages_dropped_total 12\n"), std::string::npos) << text;
  withMqtt.mqtt->connected = false;
  EXPECT_NE(north::renderPrometheus(withMqtt).find("\nclkhost_mqtt_connected 0\n"), std::string::npos);
  EXPECT_EQ(north::renderPrometheus(withMqtt).find("clkhost_store"), std::string::npos) << "no store, no such family";
}

// The store in /metrics (the names dashboards use) and in /values: how many wait, and since when.
TEST(NorthMetrics, TheStoreIsSeenInTheMetricsAndTheValues) {
  north::Snapshot s = *plantWithOneBadTag();
  s.mqtt = north::MqttStatus{false, 0, north::StoreStatus{1500, 65536, 7, 300, 1797174012345}};
  const std::string text = north::renderPrometheus(s);
  for (const char* sample : {"\nclkhost_store_values 1500\n", "\nclkhost_store_bytes 65536\n",
                             "\nclkhost_store_dropped_values_total 7\n", "\nclkhost_store_forwarded_values_total 300\n",
                             "# TYPE clkhost_store_dropped_values_total counter\n", "# TYPE clkhost_store_values gauge\n"}) {
    EXPECT_NE(text.find(sample), std::string::npos) << sample << "\n" << text;
  }
  EXPECT_NE(north::renderValuesJson(s).find(",\"store\":{\"values\":1500,\"oldest_ms\":1797174012345}}"), std::string::npos)
      << north::renderValuesJson(s);
  s.mqtt->store = north::StoreStatus{};
  EXPECT_NE(north::renderValuesJson(s).find(",\"store\":{\"values\":0,\"oldest_ms\":null}}"), std::string::npos);
}

// An end code is named in /metrics as in every other output, its flags with it.
TEST(NorthMetrics, AnEndCodeIsNamedWithItsFlags) {
  north::Snapshot s = *plantWithOneBadTag();
  host::DestinationStatistics& d = s.statistics.destination(1);
  d.address = "1.7.0";
  d.endCodes = {{0x1103, 2}, {0x1183, 1}};  // the second with the fatal CPU unit error flag
  const std::string text = north::renderPrometheus(s);
  for (const char* sample : {"code=\"11 03\",name=\"address range error\"} 2\n",
                             "code=\"11 83\",name=\"address range error, fatal CPU unit error\"} 1\n"}) {
    EXPECT_NE(text.find(sample), std::string::npos) << sample << "\n" << text;
  }
}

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
  EXPECT_NE(json.find("{\"name\":\"level\",\"unit\":1,\"address\":\"D10\",\"format\":\"u16\",\"eng_unit\":\"\",\"desc\":\"\","
                      "\"value\":1500,"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"value\":null,\"shown\":\"\",\"status\":\"error\",\"error\":\"erroneous reply"), std::string::npos)
      << json;
  const std::string page = north::renderPage(*s);
  EXPECT_NE(page.find("<tr data-tag=\"valve\\&quot;1\" class=\"bad\">"), std::string::npos) << page;
  EXPECT_NE(page.find("11 03 &lt;address&gt; range error"), std::string::npos);
  EXPECT_EQ(page.find("<script>"), std::string::npos) << "no inline script: the page's policy allows ours only";
}

struct AddressCase {
  const char* name;
  const char* items;    // one tag
  const char* address;  // as /values and the page give it
};

void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.name; }

class NorthTagAddress : public ::testing::TestWithParam<AddressCase> {};

// /values and the page give each tag's address as typed, as the table shows it,
// whether the tag is good or bad.
TEST_P(NorthTagAddress, IsGivenAsTypedInValuesAndOnThePage) {
  const AddressCase& c = GetParam();
  northtest::PlantCycles plant(c.items);
  for (const bool bad : {false, true}) {
    if (bad) plant.setFailure("t", host::FailureKind::timeout, "timeout: no reply");
    const auto s = plant.cycle(1700000000000);
    const std::string json = north::renderValuesJson(*s);
    EXPECT_NE(json.find("{\"name\":\"t\",\"unit\":1,\"address\":" + text::jsonString(c.address) + ","), std::string::npos)
        << json;
    const std::string page = north::renderPage(*s);
    EXPECT_NE(page.find("<td>t</td><td>1</td><td>" + north::htmlEscape(c.address) + "</td>"), std::string::npos) << page;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, NorthTagAddress,
                         ::testing::Values(AddressCase{"Prefixed", "t 1 D1004\n", "D1004"},
                                           AddressCase{"AreaNameAndOffset", "t 1 dm 100\n", "dm 100"},
                                           AddressCase{"BitOfAWord", "t 1 CIO10.03\n", "CIO10.03"},
                                           AddressCase{"ExtendedBank", "t 1 E0_100 f32\n", "E0_100"}),
                         [](const auto& p) { return std::string(p.param.name); });

// The page has its filter box and a place for the dead controllers' lines,
// and runs no inline script.
TEST(NorthValuesAndPage, ThePageHasAFilterBoxAndAPlaceForDeadControllers) {
  const std::string page = north::renderPage(*plantWithOneBadTag());
  EXPECT_NE(page.find("<input id=\"filter\" type=\"search\""), std::string::npos) << page;
  EXPECT_NE(page.find("<div id=\"dead\"></div>"), std::string::npos) << page;
  EXPECT_LT(page.find("<div id=\"dead\">"), page.find("<table>")) << "the dead controllers' lines stand above the table";
  for (const char* hook : {"getElementById(\"filter\")", "getElementById(\"dead\")", "getElementById(\"tags\")"}) {
    EXPECT_NE(north::pageScript().find(hook), std::string::npos) << hook;
  }
}

}  // namespace
