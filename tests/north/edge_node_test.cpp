// clkhost as a Sparkplug B edge node, without a broker: births, report by
// exception, bad values, dead controllers, seq and bdSeq.

#include "north/edge_node.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "tests/north/plant_cycle.h"

namespace {

using namespace north::sparkplug;

constexpr const char* items = "level 1 D10\nspeed 1 D20 f32\ntemp 2 D30 s16\n";

Payload decoded(const Message& m) {
  std::string why;
  auto p = decode(m.payload, why);
  EXPECT_TRUE(p) << why;
  return p ? *p : Payload{};
}

std::vector<std::string> topics(const std::vector<Message>& messages) {
  std::vector<std::string> out;
  for (const Message& m : messages) out.push_back(m.topic);
  return out;
}

const std::string node = "spBv1.0/plant/";

class SparkplugEdgeNode : public ::testing::Test {
 protected:
  northtest::PlantCycles plant_{items};
  EdgeNode node_{NodeIdentity{"plant", "gw1"}};
  Message will_;
};

// Births: NBIRTH with bdSeq, the rebirth control and the node's metrics at
// seq 0; then one DBIRTH a controller, every tag with its type and quality.
TEST_F(SparkplugEdgeNode, BirthsCarryEveryTagWithItsTypeAfterTheNodesMetrics) {
  will_ = node_.nextWill();
  EXPECT_TRUE(node_.connected(north::Snapshot{}, 1000).empty()) << "no births before the first cycle";
  const auto out = node_.cycle(*plant_.cycle(2000), 2005);
  ASSERT_EQ(topics(out), (std::vector<std::string>{node + "NBIRTH/gw1", node + "DBIRTH/gw1/unit1", node + "DBIRTH/gw1/unit2"}));
  const Payload nbirth = decoded(out[0]);
  EXPECT_EQ(nbirth.seq, 0u);
  EXPECT_EQ(nbirth.timestamp, 2005u);
  ASSERT_NE(nbirth.metric("bdSeq"), nullptr);
  EXPECT_EQ(nbirth.metric("bdSeq")->datatype, DataType::int64);
  EXPECT_EQ(nbirth.metric("bdSeq")->value, Value(std::int64_t{0}));
  ASSERT_NE(nbirth.metric("Node Control/Rebirth"), nullptr);
  EXPECT_EQ(nbirth.metric("Node Control/Rebirth")->value, Value(false));
  ASSERT_NE(nbirth.metric("Statistics/Requests"), nullptr);
  const Payload unit1 = decoded(out[1]);
  EXPECT_EQ(unit1.seq, 1u);
  ASSERT_NE(unit1.metric("level"), nullptr);
  EXPECT_EQ(unit1.metric("level")->datatype, DataType::uint16);
  EXPECT_EQ(unit1.metric("level")->timestamp, 2000u) << "the time the value was read";
  EXPECT_EQ(unit1.metric("speed")->datatype, DataType::float32);
  EXPECT_EQ(unit1.metric("level")->property("Quality")->value, Value(std::int64_t{192}));
  EXPECT_EQ(unit1.metric("Device Info/Address")->value, Value(std::string("1.1.0")));
  EXPECT_EQ(unit1.metric("temp"), nullptr) << "temp is UnitID 2's";
  EXPECT_EQ(decoded(out[2]).seq, 2u);
  EXPECT_EQ(decoded(out[2]).metric("temp")->datatype, DataType::int16);
}

// With scan classes a slower class's tags are read after the first cycle of
// the fastest: the births wait for them, so that no tag is born unread.
TEST_F(SparkplugEdgeNode, BirthsWaitUntilEveryTagWasRead) {
  node_.nextWill();
  node_.connected(north::Snapshot{}, 0);
  north::Snapshot first = *plant_.cycle(1000);
  first.tags[1].seen = false;
  EXPECT_TRUE(node_.cycle(first, 1000).empty());
  EXPECT_FALSE(node_.born());
  const auto out = node_.cycle(*plant_.cycle(2000), 2000);
  EXPECT_EQ(topics(out), (std::vector<std::string>{node + "NBIRTH/gw1", node + "DBIRTH/gw1/unit1", node + "DBIRTH/gw1/unit2"}));
}

// A scaled tag is a Double; its unit and description are told in its birth, not in each change.
TEST(SparkplugTagSettings, BirthsCarryTheUnitAndDescriptionAndAScaledValueAsADouble) {
  northtest::PlantCycles plant("pressure 1 D10 unit=bar desc=\"inlet pressure\" scale=0.1\nlevel 1 D11\n");
  EdgeNode edge{NodeIdentity{"plant", "gw1"}};
  edge.nextWill();
  edge.connected(north::Snapshot{}, 0);
  plant.setWords("pressure", {1234});
  const auto births = edge.cycle(*plant.cycle(1000), 1000);
  ASSERT_EQ(births.size(), 2u);
  const Payload birth = decoded(births[1]);
  const Metric* pressure = birth.metric("pressure");
  ASSERT_NE(pressure, nullptr);
  EXPECT_EQ(pressure->datatype, DataType::float64);
  EXPECT_EQ(pressure->value, Value(123.4));
  ASSERT_NE(pressure->property("engUnit"), nullptr);
  EXPECT_EQ(pressure->property("engUnit")->type, DataType::string);
  EXPECT_EQ(pressure->property("engUnit")->value, Value(std::string("bar")));
  ASSERT_NE(pressure->property("description"), nullptr);
  EXPECT_EQ(pressure->property("description")->value, Value(std::string("inlet pressure")));
  EXPECT_EQ(birth.metric("level")->property("engUnit"), nullptr) << "no unit given, none told";
  EXPECT_EQ(birth.metric("level")->property("description"), nullptr);

  plant.setWords("pressure", {1235});
  const auto data = edge.cycle(*plant.cycle(2000), 2000);
  ASSERT_EQ(data.size(), 2u);
  const Payload change = decoded(data[1]);
  ASSERT_EQ(change.metrics.size(), 1u);
  EXPECT_EQ(change.metrics[0].value, Value(123.5));
  EXPECT_EQ(change.metrics[0].property("engUnit"), nullptr);
}

// 64-bit values are born as UInt64, Int64 and Double with every bit: a u64
// above 2^53 arrives as it is, not rounded by a double on its way.
TEST(SparkplugTagTypes, SixtyFourBitValuesAreBornExact) {
  northtest::PlantCycles plant("big 1 D10 u64 hl\nlow 1 D20 s64\npi 1 D30 f64\n");
  EdgeNode edge{NodeIdentity{"plant", "gw1"}};
  edge.nextWill();
  edge.connected(north::Snapshot{}, 0);
  plant.setWords("big", {0x0020, 0x0000, 0x0000, 0x0001});
  plant.setWords("low", {0x0000, 0x0000, 0x0000, 0x8000});
  plant.setWords("pi", {0x2D18, 0x5444, 0x21FB, 0x4009});
  const auto births = edge.cycle(*plant.cycle(1000), 1000);
  ASSERT_EQ(births.size(), 2u);
  const Payload birth = decoded(births[1]);
  ASSERT_NE(birth.metric("big"), nullptr);
  EXPECT_EQ(birth.metric("big")->datatype, DataType::uint64);
  EXPECT_EQ(birth.metric("big")->value, Value(std::uint64_t{9007199254740993ull}));
  ASSERT_NE(birth.metric("low"), nullptr);
  EXPECT_EQ(birth.metric("low")->datatype, DataType::int64);
  EXPECT_EQ(birth.metric("low")->value, Value(std::int64_t{-9223372036854775807ll - 1}));
  ASSERT_NE(birth.metric("pi"), nullptr);
  EXPECT_EQ(birth.metric("pi")->datatype, DataType::float64);
  EXPECT_EQ(birth.metric("pi")->value, Value(3.141592653589793));
}

// Report by exception: an unchanged tag is not published again; a changed
// one alone, with the time of its cycle.
TEST_F(SparkplugEdgeNode, DataCarriesOnlyTheTagsThatChanged) {
  node_.nextWill();
  node_.connected(north::Snapshot{}, 0);
  node_.cycle(*plant_.cycle(1000), 1000);
  auto out = node_.cycle(*plant_.cycle(2000), 2000);
  EXPECT_EQ(topics(out), (std::vector<std::string>{node + "NDATA/gw1"})) << "only the node's counters moved";
  plant_.setWords("temp", {0xFFFB});
  out = node_.cycle(*plant_.cycle(3000), 3000);
  ASSERT_EQ(topics(out), (std::vector<std::string>{node + "NDATA/gw1", node + "DDATA/gw1/unit2"}));
  const Payload data = decoded(out[1]);
  ASSERT_EQ(data.metrics.size(), 1u);
  EXPECT_EQ(data.metrics[0].name, "temp");
  EXPECT_EQ(data.metrics[0].value, Value(std::int64_t{-5}));
  EXPECT_EQ(data.metrics[0].timestamp, 3000u);
}

// A value that is not good goes out with no value, a bad quality and why,
// never as its last good value; good again, it carries its value and good quality.
TEST_F(SparkplugEdgeNode, ABadValueIsPublishedWithBadQualityAndItsReasonNeverAsTheLastGoodValue) {
  node_.nextWill();
  node_.connected(north::Snapshot{}, 0);
  plant_.setWords("level", {1500});
  node_.cycle(*plant_.cycle(1000), 1000);
  plant_.setFailure("level", host::FailureKind::endCode, "erroneous reply: end code 11 03 address range error");
  auto out = node_.cycle(*plant_.cycle(2000), 2000);
  ASSERT_EQ(out.size(), 2u);
  const Metric bad = decoded(out[1]).metrics.at(0);
  EXPECT_EQ(bad.name, "level");
  EXPECT_TRUE(bad.isNull);
  EXPECT_EQ(bad.value, Value(std::monostate{}));
  EXPECT_EQ(bad.datatype, DataType::uint16);
  EXPECT_EQ(bad.property("Quality")->value, Value(std::int64_t{0}));
  EXPECT_EQ(bad.property("Reason")->value, Value(std::string("erroneous reply: end code 11 03 address range error")));
  EXPECT_EQ(bad.property("Reason Code")->value, Value(std::string("end_code")));
  plant_.setWords("level", {1500});
  out = node_.cycle(*plant_.cycle(3000), 3000);
  ASSERT_EQ(out.size(), 2u);
  const Metric back = decoded(out[1]).metrics.at(0);
  EXPECT_FALSE(back.isNull);
  EXPECT_EQ(back.value, Value(std::uint64_t{1500}));
  EXPECT_EQ(back.property("Quality")->value, Value(std::int64_t{192}));
}

// A controller that stops answering gets DDEATH once, nothing while it
// stays silent, and DBIRTH with every tag when it answers again.
TEST_F(SparkplugEdgeNode, AControllerThatStopsAnsweringDiesOnceAndIsBornAgainWhenBack) {
  node_.nextWill();
  node_.connected(north::Snapshot{}, 0);
  node_.cycle(*plant_.cycle(1000), 1000);
  plant_.setDead(2, true);
  auto out = node_.cycle(*plant_.cycle(2000), 2000);
  EXPECT_EQ(topics(out), (std::vector<std::string>{node + "NDATA/gw1", node + "DDEATH/gw1/unit2"}));
  EXPECT_TRUE(decoded(out[1]).metrics.empty());
  out = node_.cycle(*plant_.cycle(3000), 3000);
  EXPECT_EQ(topics(out), (std::vector<std::string>{node + "NDATA/gw1"}));
  plant_.setDead(2, false);
  out = node_.cycle(*plant_.cycle(4000), 4000);
  ASSERT_EQ(topics(out), (std::vector<std::string>{node + "NDATA/gw1", node + "DBIRTH/gw1/unit2"}));
  EXPECT_NE(decoded(out[1]).metric("temp"), nullptr);
}

// A controller silent from the start is born with every tag bad, so that
// consumers know its tags, and declared dead at once.
TEST_F(SparkplugEdgeNode, AControllerSilentFromTheStartIsBornWithBadValuesAndDeclaredDead) {
  node_.nextWill();
  node_.connected(north::Snapshot{}, 0);
  plant_.setDead(2, true);
  const auto out = node_.cycle(*plant_.cycle(1000), 1000);
  ASSERT_EQ(topics(out), (std::vector<std::string>{node + "NBIRTH/gw1", node + "DBIRTH/gw1/unit1", node + "DBIRTH/gw1/unit2",
                                                   node + "DDEATH/gw1/unit2"}));
  const Metric temp = *decoded(out[2]).metric("temp");
  EXPECT_TRUE(temp.isNull);
  EXPECT_EQ(temp.property("Quality")->value, Value(std::int64_t{0}));
  EXPECT_EQ(decoded(out[3]).seq, 3u);
}

// seq counts every message but NDEATH from 0 at NBIRTH up to 255, then 0 again.
TEST_F(SparkplugEdgeNode, SeqRunsFrom0To255AndRoundAgain) {
  node_.nextWill();
  node_.connected(north::Snapshot{}, 0);
  std::vector<std::uint64_t> seqs;
  for (int c = 1; c <= 200; ++c) {
    plant_.setWords("level", {static_cast<std::uint16_t>(c)});
    for (const Message& m : node_.cycle(*plant_.cycle(c * 1000), c * 1000)) seqs.push_back(decoded(m).seq.value());
  }
  ASSERT_GT(seqs.size(), 300u);
  for (std::size_t k = 0; k < seqs.size(); ++k) EXPECT_EQ(seqs[k], k % 256) << "message " << k;
}

// bdSeq: the will of each connection carries a new one, and that
// connection's NBIRTH and its clean NDEATH the same; NDEATH carries no seq.
TEST_F(SparkplugEdgeNode, EachConnectionHasItsOwnBdSeqInItsWillBirthAndDeath) {
  for (std::int64_t connection = 0; connection < 3; ++connection) {
    const Message will = node_.nextWill();
    EXPECT_EQ(will.topic, node + "NDEATH/gw1");
    EXPECT_EQ(will.qos, 1);
    EXPECT_FALSE(will.retain);
    EXPECT_EQ(decoded(will).metric("bdSeq")->value, Value(connection));
    EXPECT_FALSE(decoded(will).seq.has_value());
    const auto births = node_.connected(*plant_.cycle(1000), 1000);
    ASSERT_FALSE(births.empty());
    EXPECT_EQ(decoded(births[0]).metric("bdSeq")->value, Value(connection));
    EXPECT_EQ(decoded(births[0]).seq, 0u);
    node_.disconnected();
    EXPECT_TRUE(node_.cycle(*plant_.cycle(2000), 2000).empty()) << "nothing while not connected";
  }
  node_.nextWill();
  node_.connected(*plant_.cycle(3000), 3000);
  const auto death = node_.death();
  ASSERT_TRUE(death);
  EXPECT_EQ(decoded(*death).metric("bdSeq")->value, Value(std::int64_t{3}));
  EXPECT_FALSE(node_.death()) << "a stopped node does not die twice";
}

// Node Control/Rebirth: the births again, NBIRTH at seq 0, with the current values.
TEST_F(SparkplugEdgeNode, RebirthRepeatsTheBirthsWithTheCurrentValues) {
  node_.nextWill();
  node_.connected(north::Snapshot{}, 0);
  node_.cycle(*plant_.cycle(1000), 1000);
  plant_.setWords("level", {42});
  const auto latest = plant_.cycle(2000);
  node_.cycle(*latest, 2000);
  const auto out = node_.rebirth(*latest, 2500);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(decoded(out[0]).seq, 0u);
  EXPECT_EQ(decoded(out[1]).metric("level")->value, Value(std::uint64_t{42}));
}


// A deadband holds back a good value that moved no more than it from the one
// last published; a move beyond it, a change of quality, or a value that
// becomes NaN goes out. Each step's words, and whether a DDATA follows.
struct DeadbandStep {
  const char* line;  // the tag's items line
  std::vector<std::vector<std::uint16_t>> words;  // one a cycle after the birth's 0
  std::vector<bool> published;                    // a DDATA for it in that cycle
};

void PrintTo(const DeadbandStep& c, std::ostream* os) { *os << c.line; }

class SparkplugDeadband : public ::testing::TestWithParam<DeadbandStep> {};

TEST_P(SparkplugDeadband, HoldsBackMovesWithinItFromTheLastValuePublished) {
  northtest::PlantCycles plant(GetParam().line);
  EdgeNode edge{NodeIdentity{"plant", "gw1"}};
  edge.nextWill();
  edge.connected(north::Snapshot{}, 0);
  edge.cycle(*plant.cycle(1000), 1000);
  for (std::size_t k = 0; k < GetParam().words.size(); ++k) {
    plant.setWords("t", GetParam().words[k]);
    const auto out = edge.cycle(*plant.cycle(2000 + 1000 * static_cast<std::int64_t>(k)), 0);
    const bool data = std::any_of(out.begin(), out.end(), [](const Message& m) { return m.topic.find("/DDATA/") != std::string::npos; });
    EXPECT_EQ(data, GetParam().published[k]) << "step " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SparkplugDeadband,
    ::testing::Values(
        // Measured from the last value published, not the last read: slow drift goes out once it adds up.
        DeadbandStep{"t 1 D10 deadband=5", {{3}, {5}, {6}, {10}, {12}, {0}}, {false, false, true, false, true, true}},
        // In the shown unit of a scaled tag: 0.1 a count.
        DeadbandStep{"t 1 D10 scale=0.1 deadband=0.5", {{5}, {6}, {12}, {8}}, {false, true, true, false}},
        DeadbandStep{"t 1 D10 s16 deadband=2", {{0xFFFE}, {0xFFFD}, {1}}, {false, true, true}},
        // Whole numbers are compared as whole numbers.
        DeadbandStep{"t 1 D10 u32 deadband=0.5", {{0xFFFF, 0xFFFF}, {0xFFFE, 0xFFFF}}, {true, true}},
        // A double holds neither value: as doubles they would not differ at all.
        DeadbandStep{"t 1 D10 u64 deadband=0.5", {{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, {0xFFFE, 0xFFFF, 0xFFFF, 0xFFFF}}, {true, true}},
        DeadbandStep{"t 1 D10 s64 deadband=0.5", {{0xFFFF, 0xFFFF, 0xFFFF, 0x7FFF}, {0xFFFE, 0xFFFF, 0xFFFF, 0x7FFF}}, {true, true}},
        // f32: 1.0 (0x3F800000), 1.25, NaN, NaN again, 1.0.
        DeadbandStep{"t 1 D10 f32 deadband=0.5", {{0x0000, 0x3F80}, {0x0000, 0x3FA0}, {0x0000, 0x7FC0}, {0x0000, 0x7FC0}, {0x0000, 0x3F80}},
                     {true, false, true, false, true}},
        DeadbandStep{"t 1 D10", {{1}, {1}, {2}}, {true, false, true}}));

// A bad value goes out at once whatever the deadband, and the good value after it too.
TEST(SparkplugDeadbandQuality, AChangeOfQualityIsAlwaysPublished) {
  northtest::PlantCycles plant("t 1 D10 deadband=100\n");
  EdgeNode edge{NodeIdentity{"plant", "gw1"}};
  edge.nextWill();
  edge.connected(north::Snapshot{}, 0);
  edge.cycle(*plant.cycle(1000), 1000);
  plant.setFailure("t", host::FailureKind::endCode, "erroneous reply: end code 11 03 address range error");
  EXPECT_EQ(topics(edge.cycle(*plant.cycle(2000), 2000)).back(), node + "DDATA/gw1/unit1");
  plant.setWords("t", {1});
  const auto out = edge.cycle(*plant.cycle(3000), 3000);
  ASSERT_EQ(topics(out).back(), node + "DDATA/gw1/unit1");
  EXPECT_EQ(decoded(out.back()).metrics.at(0).value, Value(std::uint64_t{1}));
}

}  // namespace
