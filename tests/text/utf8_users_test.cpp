// One UTF-8 rule for every reader of text from outside: the items file's tag
// names, the JSON strings of every output, and Sparkplug's group, node and
// metric names agree on each sequence, overlong forms and surrogates refused
// by all.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "north/sparkplug_topics.h"
#include "tags/items_file.h"
#include "text/text.h"

namespace {

struct Utf8Case {
  const char* name;
  std::string bytes;
  bool valid;
};

void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.name; }

class Utf8Users : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Users, EveryReaderTakesExactlyTheValidSequences) {
  const Utf8Case& c = GetParam();
  const std::string name = "tag" + c.bytes;
  EXPECT_EQ(text::isUtf8(name), c.valid);

  const tags::ItemsFile items = tags::parseItemsFile(name + " 0 D100\n");
  EXPECT_EQ(items.errorCount == 0, c.valid) << "the items file's tag name";

  std::string why;
  EXPECT_EQ(north::sparkplug::validId(name, why), c.valid) << "a Sparkplug id: " << why;

  // JSON carries valid UTF-8 as it is, and anything else as Latin-1 characters: valid UTF-8 either way.
  const std::string json = text::jsonString(name);
  EXPECT_EQ(json == "\"" + name + "\"", c.valid) << "the JSON string";
  EXPECT_TRUE(text::isUtf8(json));
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, Utf8Users,
    ::testing::Values(Utf8Case{"Ascii", "-1", true}, Utf8Case{"TwoBytes", "\xc3\xa9", true},
                      Utf8Case{"ThreeBytes", "\xe2\x82\xac", true}, Utf8Case{"FourBytes", "\xf0\x9f\x98\x80", true},
                      Utf8Case{"HighestCodePoint", "\xf4\x8f\xbf\xbf", true},
                      Utf8Case{"OverlongTwoBytes", "\xc0\x80", false},
                      Utf8Case{"OverlongThreeBytes", "\xe0\x80\x80", false},
                      Utf8Case{"OverlongFourBytes", "\xf0\x80\x80\x80", false},
                      Utf8Case{"Surrogate", "\xed\xa0\x80", false},
                      Utf8Case{"AboveTheHighestCodePoint", "\xf4\x90\x80\x80", false},
                      Utf8Case{"LeadByteF5", "\xf5\x80\x80\x80", false},
                      Utf8Case{"LoneContinuation", "\x80", false}, Utf8Case{"CutShort", "\xe2\x82", false}),
    [](const ::testing::TestParamInfo<Utf8Case>& row) { return std::string(row.param.name); });

}  // namespace
