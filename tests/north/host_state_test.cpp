// The primary host's STATE: the payloads taken and refused, and which STATE
// messages change what the edge node does.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "north/host_state.h"

namespace {

using north::HostState;
using north::PrimaryHost;

std::optional<HostState> parse(const std::string& text, std::string& why) {
  return north::parseHostState({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, why);
}

TEST(HostStatePayload, TheShapeIsTakenWithSpacesAndInEitherOrder) {
  struct Case {
    std::string text;
    bool online;
    std::uint64_t timestampMs;
  };
  const Case cases[] = {
      {R"({"online":true,"timestamp":1700000000000})", true, 1700000000000},
      {R"({"timestamp":0,"online":false})", false, 0},
      {" {\n\t\"online\" : false ,\r\n \"timestamp\" : 18446744073709551615 } \n", false, 18446744073709551615u},
  };
  for (const Case& c : cases) {
    std::string why;
    const auto state = parse(c.text, why);
    ASSERT_TRUE(state) << c.text << ": " << why;
    EXPECT_EQ(state->online, c.online) << c.text;
    EXPECT_EQ(state->timestampMs, c.timestampMs) << c.text;
  }
}

struct BadPayload {
  const char* name;
  std::string text;
  const char* why;  // a part of the reason
};

void PrintTo(const BadPayload& c, std::ostream* os) { *os << c.name; }

class HostStateRefused : public ::testing::TestWithParam<BadPayload> {};

TEST_P(HostStateRefused, WithTheReason) {
  std::string why;
  EXPECT_FALSE(parse(GetParam().text, why)) << GetParam().text;
  EXPECT_NE(why.find(GetParam().why), std::string::npos) << why;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostStateRefused,
    ::testing::Values(
        BadPayload{"Empty", "", "no '{' at the start"},
        BadPayload{"Array", R"([true,1])", "no '{' at the start"},
        BadPayload{"EmptyObject", "{}", "no member name at byte 1"},
        BadPayload{"OnlineMissing", R"({"timestamp":5})", "no \"online\""},
        BadPayload{"TimestampMissing", R"({"online":true})", "no \"timestamp\""},
        BadPayload{"OnlineAsText", R"({"online":"true","timestamp":5})", "\"online\" is neither true nor false"},
        BadPayload{"OnlineAsNumber", R"({"online":1,"timestamp":5})", "\"online\" is neither true nor false"},
        BadPayload{"TimestampNegative", R"({"online":true,"timestamp":-5})", "not a whole number"},
        BadPayload{"TimestampFraction", R"({"online":true,"timestamp":5.5})", "not a whole number"},
        BadPayload{"TimestampExponent", R"({"online":true,"timestamp":1e12})", "not a whole number"},
        BadPayload{"TimestampLeadingZero", R"({"online":true,"timestamp":05})", "not a whole number"},
        BadPayload{"TimestampAsText", R"({"online":true,"timestamp":"5"})", "not a whole number"},
        BadPayload{"TimestampOverflows", R"({"online":true,"timestamp":18446744073709551616})", "not a whole number"},
        BadPayload{"MemberTwice", R"({"online":true,"online":false,"timestamp":5})", "'online' is given twice"},
        BadPayload{"OtherMember", R"({"online":true,"timestamp":5,"x":1})", "'x' is not one of them"},
        BadPayload{"NameWithEscape", R"({"onl\u0069ne":true,"timestamp":5})", "no member name"},
        BadPayload{"NameUnterminated", R"({"online)", "no member name"},
        BadPayload{"CutShort", R"({"online":true,"timestamp":5)", "something else at byte"},
        BadPayload{"TrailingComma", R"({"online":true,"timestamp":5,})", "no member name"},
        BadPayload{"TextAfter", R"({"online":true,"timestamp":5} x)", "something else at byte"},
        BadPayload{"TwoObjects", R"({"online":true,"timestamp":5}{})", "something else at byte"},
        BadPayload{"NoColon", R"({"online" true,"timestamp":5})", "no member name"},
        BadPayload{"NotUtf8", "{\"online\":true,\"timestamp\":5,\"\xff\":1}", "not UTF-8"},
        BadPayload{"TooLong", "{\"online\":true,\"timestamp\":5" + std::string(300, ' ') + "}", "longer than 256 bytes (329)"}),
    [](const auto& p) { return std::string(p.param.name); });

// A run of STATE messages as the broker hands them over, and what each changes.
TEST(PrimaryHostFollowed, StaleStateIsIgnoredAndEachConnectionWaitsForItsOwn) {
  using Change = PrimaryHost::Change;
  struct Step {
    const char* what;
    bool newConnection;  // before the STATE
    HostState state;
    Change change;
    bool onlineAfter;
  };
  const Step steps[] = {
      {"offline first: nothing to end", false, {false, 100}, Change::none, false},
      {"online", false, {true, 200}, Change::cameOnline, true},
      {"online again, same time", false, {true, 200}, Change::none, true},
      {"an old offline, retained elsewhere", false, {false, 150}, Change::stale, true},
      {"offline, same time as the online", false, {false, 200}, Change::wentOffline, false},
      {"an old online", false, {true, 199}, Change::stale, false},
      {"online", false, {true, 300}, Change::cameOnline, true},
      {"reconnected: the retained online again", true, {true, 300}, Change::cameOnline, true},
      {"reconnected: a stale retained STATE", true, {true, 250}, Change::stale, false},
  };
  PrimaryHost host;
  for (const Step& s : steps) {
    if (s.newConnection) host.newConnection();
    EXPECT_EQ(host.take(s.state), s.change) << s.what;
    EXPECT_EQ(host.online(), s.onlineAfter) << s.what;
  }
}

TEST(PrimaryHostFollowed, AnotherBrokerTakesTimesOfItsOwn) {
  PrimaryHost host;
  EXPECT_EQ(host.take({true, 500}), PrimaryHost::Change::cameOnline);
  host.newBroker();
  EXPECT_FALSE(host.online());
  EXPECT_EQ(host.take({true, 400}), PrimaryHost::Change::cameOnline) << "older than the other broker's, not stale";
}

TEST(PrimaryHostFollowed, TheTopicNamesTheHost) { EXPECT_EQ(north::hostStateTopic("scada1"), "spBv1.0/STATE/scada1"); }

}  // namespace
