// Sparkplug B payloads on the wire: hand-annotated frames, as a table.

#include "north/sparkplug_payload.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

namespace {

using namespace north::sparkplug;

std::vector<std::uint8_t> bytes(std::initializer_list<int> list) {
  std::vector<std::uint8_t> out;
  for (const int b : list) out.push_back(static_cast<std::uint8_t>(b));
  return out;
}

Metric metric(const char* name, DataType type, Value value) {
  Metric m;
  m.name = name;
  m.datatype = type;
  m.value = std::move(value);
  return m;
}

struct Golden {
  const char* name;
  Payload payload;
  std::vector<std::uint8_t> wire;
};

void PrintTo(const Golden& g, std::ostream* os) { *os << g.name; }

Payload one(Metric m, std::optional<std::uint64_t> seq = std::nullopt) {
  Payload p;
  p.metrics.push_back(std::move(m));
  p.seq = seq;
  return p;
}

Metric withQuality(Metric m, std::int64_t quality) {
  m.properties.push_back(Property{"Quality", DataType::int32, quality});
  return m;
}

Metric nullMetric(const char* name, DataType type) {
  Metric m = metric(name, type, std::monostate{});
  m.isNull = true;
  return m;
}

const Golden goldens[] = {
    // 08 01: timestamp 1; 12 0B: one metric of 11 bytes; 18 03: seq 3.
    // Metric: 0A 01 'a' name, 20 02 datatype Int16, 50 FB FF FF FF 0F int_value -5 as the 32 bits of two's complement.
    {"Int16NegativeSignExtended",
     [] { Payload p = one(metric("a", DataType::int16, std::int64_t{-5}), 3); p.timestamp = 1; return p; }(),
     bytes({0x08, 0x01, 0x12, 0x0B, 0x0A, 0x01, 0x61, 0x20, 0x02, 0x50, 0xFB, 0xFF, 0xFF, 0xFF, 0x0F, 0x18, 0x03})},
    // UInt16 65535: 50 FF FF 03.
    {"UInt16", one(metric("b", DataType::uint16, std::uint64_t{65535})),
     bytes({0x12, 0x09, 0x0A, 0x01, 0x62, 0x20, 0x06, 0x50, 0xFF, 0xFF, 0x03})},
    // Int64 bdSeq 2 in long_value: 58 02.
    {"Int64InLongValue", one(metric("bdSeq", DataType::int64, std::int64_t{2})),
     bytes({0x12, 0x0B, 0x0A, 0x05, 0x62, 0x64, 0x53, 0x65, 0x71, 0x20, 0x04, 0x58, 0x02})},
    // Float 1.5 in float_value: 65 00 00 C0 3F (fixed32, little-endian).
    {"Float", one(metric("f", DataType::float32, 1.5)),
     bytes({0x12, 0x0A, 0x0A, 0x01, 0x66, 0x20, 0x09, 0x65, 0x00, 0x00, 0xC0, 0x3F})},
    // Boolean true: 70 01. String "hi": 7A 02 68 69.
    {"Boolean", one(metric("x", DataType::boolean, true)), bytes({0x12, 0x07, 0x0A, 0x01, 0x78, 0x20, 0x0B, 0x70, 0x01})},
    {"String", one(metric("s", DataType::string, std::string("hi"))),
     bytes({0x12, 0x09, 0x0A, 0x01, 0x73, 0x20, 0x0C, 0x7A, 0x02, 0x68, 0x69})},
    // A bad value: 38 01 is_null, no value field; 4A 0F the property set: 0A 07 "Quality",
    // 12 04 one property value: 08 03 type Int32, 18 00 int_value 0.
    {"NullWithBadQuality", one(withQuality(nullMetric("q", DataType::uint16), 0)),
     bytes({0x12, 0x18, 0x0A, 0x01, 0x71, 0x20, 0x06, 0x38, 0x01, 0x4A, 0x0F, 0x0A, 0x07, 0x51, 0x75, 0x61, 0x6C, 0x69,
            0x74, 0x79, 0x12, 0x04, 0x08, 0x03, 0x18, 0x00})},
    // Quality 192: 18 C0 01; the properties (field 9) before the value (field 10, 50 07).
    {"GoodQuality", one(withQuality(metric("g", DataType::uint16, std::uint64_t{7}), 192)),
     bytes({0x12, 0x19, 0x0A, 0x01, 0x67, 0x20, 0x06, 0x4A, 0x10, 0x0A, 0x07, 0x51, 0x75, 0x61, 0x6C, 0x69, 0x74, 0x79,
            0x12, 0x05, 0x08, 0x03, 0x18, 0xC0, 0x01, 0x50, 0x07})},
    // A value of the past: 28 01 is_historical, between the datatype (field 4) and the value.
    {"Historical", one([] { Metric m = metric("h", DataType::uint16, std::uint64_t{7}); m.isHistorical = true; return m; }()),
     bytes({0x12, 0x09, 0x0A, 0x01, 0x68, 0x20, 0x06, 0x28, 0x01, 0x50, 0x07})},
};

class SparkplugPayloadGolden : public ::testing::TestWithParam<Golden> {};

TEST_P(SparkplugPayloadGolden, EncodesToTheFrameAndDecodesBack) {
  const Golden& g = GetParam();
  EXPECT_EQ(encode(g.payload), g.wire);
  std::string why;
  const auto back = decode(g.wire, why);
  ASSERT_TRUE(back) << why;
  ASSERT_EQ(back->metrics.size(), g.payload.metrics.size());
  EXPECT_EQ(back->seq, g.payload.seq);
  EXPECT_EQ(back->timestamp, g.payload.timestamp);
  for (std::size_t k = 0; k < g.payload.metrics.size(); ++k) {
    const Metric& want = g.payload.metrics[k];
    const Metric& got = back->metrics[k];
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.datatype, want.datatype);
    EXPECT_EQ(got.isNull, want.isNull);
    EXPECT_EQ(got.isHistorical, want.isHistorical);
    EXPECT_EQ(got.value, want.value);
    ASSERT_EQ(got.properties.size(), want.properties.size());
    for (std::size_t p = 0; p < want.properties.size(); ++p) {
      EXPECT_EQ(got.properties[p].key, want.properties[p].key);
      EXPECT_EQ(got.properties[p].value, want.properties[p].value);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Frames, SparkplugPayloadGolden, ::testing::ValuesIn(goldens),
                         [](const auto& p) { return std::string(p.param.name); });

// Every frame cut short is refused, never read as a shorter payload by luck.
TEST(SparkplugPayloadDecode, RefusesEveryFrameCutInsideAField) {
  const Golden& g = goldens[0];
  std::string why;
  // Cut inside the metric (after its length byte) or inside the seq field.
  for (const std::size_t keep : {3u, 8u, 12u, 16u}) {
    const std::vector<std::uint8_t> cut(g.wire.begin(), g.wire.begin() + static_cast<long>(keep));
    EXPECT_FALSE(decode(cut, why)) << keep << " bytes";
  }
}

TEST(SparkplugPayloadDecode, RefusesBytesThatAreNoPayload) {
  std::string why;
  EXPECT_FALSE(decode(bytes({0x12, 0x7F, 0x00}), why));
  EXPECT_NE(why.find("not a Sparkplug B payload"), std::string::npos);
}

// Int8 and Int32 round the extremes of their widths.
TEST(SparkplugPayloadDecode, SignedTypesKeepTheirSignAtTheirWidth) {
  for (const auto& [type, v] : {std::pair{DataType::int8, std::int64_t{-128}}, std::pair{DataType::int32, std::int64_t{-2147483648ll}},
                                std::pair{DataType::int16, std::int64_t{32767}}}) {
    std::string why;
    const auto back = decode(encode(one(metric("v", type, v))), why);
    ASSERT_TRUE(back) << why;
    EXPECT_EQ(back->metrics[0].value, Value(v));
  }
}

// The 64-bit types and Double keep every bit: no value passes through a narrower type.
TEST(SparkplugPayloadDecode, SixtyFourBitTypesAndDoubleAreExact) {
  const std::vector<std::pair<DataType, Value>> cases{
      {DataType::uint64, std::uint64_t{18446744073709551615ull}}, {DataType::uint64, std::uint64_t{9007199254740993ull}},
      {DataType::int64, std::int64_t{-9223372036854775807ll - 1}}, {DataType::int64, std::int64_t{9223372036854775807ll}},
      {DataType::float64, 3.141592653589793},                     {DataType::float64, 5e-324},
      {DataType::float64, -0.0}};
  for (const auto& [type, v] : cases) {
    std::string why;
    const auto back = decode(encode(one(metric("v", type, v))), why);
    ASSERT_TRUE(back) << why;
    EXPECT_EQ(back->metrics[0].value, v);
    if (const auto* d = std::get_if<double>(&v)) {
      EXPECT_EQ(std::signbit(std::get<double>(back->metrics[0].value)), std::signbit(*d));
    }
  }
}

}  // namespace
