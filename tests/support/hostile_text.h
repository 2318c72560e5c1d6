#pragma once
// Bytes a file may hold that no sentence may pass on raw: a NUL (which ends a C
// string, and the sentence with it), an escape sequence (which a terminal
// obeys), a carriage return (which overwrites the line), DEL, bytes that are
// no UTF-8, and a word of a megabyte. A reader's test puts each into a line
// and checks the sentence that quotes it with expectHarmlessSentence.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace testsupport {

struct HostileBytes {
  const char* name;
  std::string bytes;
};

inline constexpr std::size_t megabyte = std::size_t{1} << 20;

// '~' is no letter, digit or blank, so the huge word fails where the others do.
inline std::vector<HostileBytes> hostileBytes() {
  return {{"Nul", std::string("\0", 1)},
          {"EscapeSequence", "\x1b[31m"},
          {"CarriageReturn", "\r"},
          {"Delete", "\x7f"},
          {"NotUtf8", "\x80\xc3\xff\xfe"},
          {"MegabyteWord", std::string(megabyte, '~')}};
}

// A line of a file with a word in it: the hostile bytes go between before and after.
struct QuotingLine {
  const char* name;
  std::string before, after;
  std::string tail;  // what the sentence says after the quoted word
};

using QuotingCase = std::tuple<QuotingLine, HostileBytes>;

inline std::string lineOf(const QuotingCase& c) {
  return std::get<0>(c).before + std::get<1>(c).bytes + std::get<0>(c).after;
}

// The test's name: the line's and the bytes' ("AddressNul").
inline std::string quotingCaseName(const ::testing::TestParamInfo<QuotingCase>& info) {
  return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
}

// A whole text and what its sentence says after the word it quotes.
struct SentenceCase {
  const char* name;
  std::string text;
  std::string tail;
};

// A sentence quoting any word of a file stays within this, however long the word.
inline constexpr std::size_t longestQuotingSentence = 400;

// The sentence as a failure message can show it: other than printable ASCII as '?', cut short.
inline std::string shownInFailure(std::string_view sentence) {
  std::string out(sentence.substr(0, 300));
  std::replace_if(
      out.begin(), out.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f; },
      '?');
  return out;
}

// The sentence is whole (tail, which follows the quoted word, is there), holds
// no raw control byte and no byte of broken UTF-8 (the words around the
// hostile bytes being ASCII, all of it is printable ASCII), and stays short.
inline void expectHarmlessSentence(std::string_view sentence, std::string_view tail) {
  const auto raw = std::find_if(sentence.begin(), sentence.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f;
  });
  EXPECT_EQ(raw, sentence.end()) << "a raw byte " << int{static_cast<unsigned char>(*raw)} << " at "
                                 << (raw - sentence.begin()) << " of: " << shownInFailure(sentence);
  EXPECT_LE(sentence.size(), longestQuotingSentence) << shownInFailure(sentence);
  EXPECT_NE(sentence.find(tail), std::string_view::npos) << "'" << tail << "' is missing from: " << shownInFailure(sentence);
}

}  // namespace testsupport
