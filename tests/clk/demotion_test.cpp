// When a destination is demoted, probed and well again, step by step on a
// clock the test sets. Each case is a script of what happens to one
// destination (1.7.0); 1.8.0, behind the same endpoint, is asked at the end.

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>

#include "clk/demotion.h"
#include "tests/support/param_print.h"

namespace {

using testsupport::PrintTo;
using Admission = clk::Demotions::Admission;

constexpr clk::Destination dead{1, 7, 0}, alive{1, 8, 0};

struct Case {
  const char* name;
  std::uint32_t after;  // demote-after
  // Steps, blank-separated:
  //   send / probe / refuse   the next request to 1.7.0 is admitted as that (send and probe put it out)
  //   miss / miss!            every request out is given up unanswered; with miss! one of them demotes
  //   answer                  the request out is answered
  //   end                     the request out ends with neither (its carrier was replaced)
  //   wait <ms>               the clock moves on
  const char* script;
};

class DemotionScript : public ::testing::TestWithParam<Case> {
 protected:
  static constexpr std::chrono::milliseconds period{10000};

  // Puts a request to 1.7.0 out as admitted; its SID is the book's to choose.
  void putOut(Admission how) {
    const clk::RequestKey key{book_.freeSid(0, 1).value_or(0), dead, 0, 1};
    demotions_.sent(dead, how, book_.await(key, clk::Answers::once));
  }

  clk::SettableClock clock_;
  clk::Counters counters_;
  clk::RequestBook book_{clock_, counters_};
  clk::Demotions demotions_{clk::Demotions::Settings{GetParam().after, period}, book_};
};

TEST_P(DemotionScript, FollowsTheRule) {
  std::istringstream steps(GetParam().script);
  int n = 0;
  for (std::string step; steps >> step;) {
    SCOPED_TRACE("step " + std::to_string(++n) + ": " + step);
    const Admission admitted = demotions_.admit(dead, clock_.now());
    if (step == "send" || step == "probe" || step == "refuse") {
      const Admission expected = step == "send" ? Admission::send : step == "probe" ? Admission::probe : Admission::refuse;
      ASSERT_EQ(admitted, expected);
      if (expected != Admission::refuse) putOut(expected);
    } else if (step == "miss" || step == "miss!") {
      const std::size_t out = book_.awaited().size();
      book_.giveUpAll();
      int demotions = 0;
      for (std::size_t k = 0; k < out; ++k) demotions += demotions_.missed(dead, clock_.now()) ? 1 : 0;
      ASSERT_EQ(demotions, step == "miss!" ? 1 : 0);
    } else if (step == "answer" || step == "end") {
      book_.giveUpAll();
      if (step == "answer") demotions_.answered(dead);
    } else if (step == "wait") {
      int ms = 0;
      steps >> ms;
      clock_.advance(std::chrono::milliseconds(ms));
    } else {
      FAIL() << "unknown step";
    }
  }
  EXPECT_EQ(demotions_.admit(alive, clock_.now()), Admission::send) << "another destination of the endpoint";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DemotionScript,
    ::testing::Values(
        Case{"TheThirdMissInARowDemotes", 3, "send miss send miss send miss! refuse refuse"},
        Case{"AnAnswerStartsTheCountAgain", 3, "send miss send miss send answer send miss send miss send miss! refuse"},
        Case{"OffNeverDemotes", 0, "send miss send miss send miss send miss send miss send"},
        Case{"OneProbeGoesOutWhenThePeriodEnds", 3,
             "send miss send miss send miss! wait 9999 refuse wait 1 probe refuse refuse"},
        Case{"AProbeGivenUpDemotesAgainAtOnce", 1,
             "send miss! wait 10000 probe miss! refuse wait 9999 refuse wait 1 probe"},
        Case{"AnAnsweredProbeClearsTheDemotionAndTheCount", 2,
             "send miss send miss! wait 10000 probe answer send miss send miss! refuse"},
        Case{"RequestsGivenUpWithTheDemotingOneDemoteNoMore", 2, "send send send miss! refuse wait 10000 probe"},
        Case{"AProbeThatEndsUnjudgedLetsTheNextRequestProbe", 1, "send miss! wait 10000 probe end probe"},
        Case{"AProbeLongAfterThePeriodStillGoesOutOnce", 1, "send miss! wait 600000 probe refuse miss! refuse"}),
    [](const auto& p) { return std::string(p.param.name); });

// What the diagnostic channel shows of a destination as its demotion runs out.
TEST(DemotionView, TellsTheStateTheMissesAndTheTimeLeft) {
  clk::SettableClock clock;
  clk::Counters counters;
  const clk::RequestBook book(clock, counters);
  clk::Demotions demotions(clk::Demotions::Settings{2, std::chrono::milliseconds(10000)}, book);
  const auto view = [&] { return demotions.view(dead, clock.now()); };

  EXPECT_EQ(view().state, ClkHealthState::ok);
  demotions.missed(dead, clock.now());
  EXPECT_EQ(view().state, ClkHealthState::ok);
  EXPECT_EQ(view().missesInARow, 1u);
  demotions.missed(dead, clock.now());
  EXPECT_EQ(view().state, ClkHealthState::demoted);
  EXPECT_EQ(view().msLeft, 10000);
  clock.advance(std::chrono::microseconds(2500500));
  EXPECT_EQ(view().msLeft, 7500) << "a part of a millisecond left counts as one";
  clock.advance(std::chrono::milliseconds(7500));
  EXPECT_EQ(view().state, ClkHealthState::probing);
  EXPECT_EQ(view().msLeft, 0);
  EXPECT_EQ(view().missesInARow, 2u);
  demotions.answered(dead);
  EXPECT_EQ(view().state, ClkHealthState::ok);
  EXPECT_EQ(view().missesInARow, 0u);
}

}  // namespace
