#include "sim/controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "sim/area_map.h"
#include "tests/support/param_print.h"

namespace {

using testsupport::PrintTo;

using Bytes = std::vector<std::uint8_t>;

struct FrameCase {
  const char* name;
  Bytes command;
  Bytes response;
};

class ControllerFrames : public ::testing::TestWithParam<FrameCase> {
 protected:
  void SetUp() override {
    controller_.setAreaSize(0x82, 100);
    controller_.poke(0x82, 10, 0x1234);
    controller_.poke(0x82, 11, 0xABCD);
    controller_.poke(0x01, 5, 0x07);
  }
  sim::SimulatedController controller_;
};

TEST_P(ControllerFrames, AnswerAsARealControllerWould) {
  EXPECT_EQ(controller_.handle(GetParam().command), GetParam().response);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ControllerFrames,
    ::testing::Values(
        FrameCase{"ReadWords", {1, 1, 0x82, 0, 10, 0, 0, 2}, {1, 1, 0, 0, 0x12, 0x34, 0xAB, 0xCD}},
        FrameCase{"ReadBytes", {1, 1, 0x01, 0, 5, 0, 0, 1}, {1, 1, 0, 0, 0x07}},
        FrameCase{"ReadNeverWrittenArea", {1, 1, 0x90, 0xFF, 0xFF, 0, 0, 1}, {1, 1, 0, 0, 0, 0}},
        FrameCase{"WriteWord", {1, 2, 0x82, 0, 1, 0, 0, 1, 0xBE, 0xEF}, {1, 2, 0, 0}},
        FrameCase{"WriteByte", {1, 2, 0x1B, 0xAC, 0, 0, 0, 1, 0x5A}, {1, 2, 0, 0}},
        FrameCase{"UnknownArea", {1, 1, 0x42, 0, 0, 0, 0, 1}, {1, 1, 0x11, 0x01}},
        FrameCase{"BitNumberNotZero", {1, 1, 0x82, 0, 1, 3, 0, 1}, {1, 1, 0x11, 0x03}},
        FrameCase{"BeginOutsideANarrowedArea", {1, 1, 0x82, 0, 100, 0, 0, 1}, {1, 1, 0x11, 0x03}},
        FrameCase{"ItemsRunPastTheEnd", {1, 1, 0x82, 0, 99, 0, 0, 2}, {1, 1, 0x11, 0x04}},
        FrameCase{"ItemsRunPastTheDefaultEndOfCio", {1, 1, 0xB0, 0x17, 0xFF, 0, 0, 2}, {1, 1, 0x11, 0x04}},
        FrameCase{"CvCioRunIntoLrIsExceeded", {1, 1, 0x80, 0x03, 0xE7, 0, 0, 2}, {1, 1, 0x11, 0x04}},
        FrameCase{"CvArRunIntoTheNextRowIsExceeded", {1, 1, 0x80, 0x09, 0xFE, 0, 0, 2}, {1, 1, 0x11, 0x04}},
        FrameCase{"CvAuxiliaryPastItsSize", {1, 1, 0x80, 0x0E, 0xC0, 0, 0, 1}, {1, 1, 0x11, 0x03}},
        FrameCase{"CvDataRegistersEndAt15", {1, 1, 0x9C, 0, 18, 0, 0, 2}, {1, 1, 0x11, 0x04}},
        FrameCase{"ReadTooShort", {1, 1, 0x82, 0, 1, 0, 0}, {1, 1, 0x10, 0x02}},
        FrameCase{"OnlyTheCommandCode", {1, 1}, {1, 1, 0x10, 0x02}},
        FrameCase{"Empty", {}, {0, 0, 0x10, 0x02}},
        FrameCase{"ReadTooLong", {1, 1, 0x82, 0, 1, 0, 0, 1, 0}, {1, 1, 0x10, 0x01}},
        FrameCase{"WriteDataShort", {1, 2, 0x82, 0, 1, 0, 0, 2, 0, 1, 0}, {1, 2, 0x10, 0x03}},
        FrameCase{"WriteDataLong", {1, 2, 0x01, 0, 1, 0, 0, 1, 1, 2}, {1, 2, 0x10, 0x03}},
        FrameCase{"CsWordReadOfTheSameD", {1, 1, 0x82, 0, 10, 0, 0, 1}, {1, 1, 0, 0, 0x12, 0x34}},
        FrameCase{"CsBitReadOfD", {1, 1, 0x02, 0, 10, 4, 0, 3}, {1, 1, 0, 0, 1, 1, 0}},
        FrameCase{"CsBitReadRunsIntoTheNextWord", {1, 1, 0x02, 0, 10, 15, 0, 2}, {1, 1, 0, 0, 0, 1}},
        FrameCase{"CsBitWrite", {1, 2, 0x30, 0, 0, 15, 0, 2, 1, 0}, {1, 2, 0, 0}},
        FrameCase{"CsBitDataOtherThan0Or1", {1, 2, 0x30, 0, 0, 0, 0, 1, 2}, {1, 2, 0x11, 0x0C}},
        FrameCase{"CsBitNumberPast15", {1, 1, 0x31, 0, 0, 16, 0, 1}, {1, 1, 0x11, 0x03}},
        FrameCase{"CvCompletionFlagKeepsItsByte", {1, 1, 0x01, 0, 5, 0, 0, 1}, {1, 1, 0, 0, 0x07}},
        FrameCase{"CsCompletionFlagReadsSetOrClear", {1, 1, 0x09, 0, 5, 0, 0, 1}, {1, 1, 0, 0, 0x01}},
        FrameCase{"CsCompletionFlagDataOtherThan0Or1", {1, 2, 0x09, 0, 5, 0, 0, 1, 7}, {1, 2, 0x11, 0x0C}},
        FrameCase{"CvTimersDoNotRunIntoCounters", {1, 1, 0x81, 0x07, 0xFF, 0, 0, 2}, {1, 1, 0x11, 0x04}},
        FrameCase{"CsTimersEndBeforeCounters", {1, 1, 0x89, 0x10, 0x00, 0, 0, 1}, {1, 1, 0x11, 0x03}},
        FrameCase{"IndexRegisterIs32Bits", {1, 2, 0xDC, 1, 0x0F, 0, 0, 1, 1, 2, 3, 4}, {1, 2, 0, 0}},
        FrameCase{"IndexRegisterBelowItsBase", {1, 1, 0xDC, 0, 0xFF, 0, 0, 1}, {1, 1, 0x11, 0x03}},
        FrameCase{"IndexRegistersEndAt15", {1, 1, 0xDC, 1, 0x0F, 0, 0, 2}, {1, 1, 0x11, 0x04}},
        FrameCase{"ReadOf1000WordsIsTooLong", {1, 1, 0xA0, 0, 0, 0, 0x03, 0xE8}, {1, 1, 0x11, 0x0B}},
        FrameCase{"ReadOf1999BitsIsTooLong", {1, 1, 0x20, 0, 0, 0, 0x07, 0xCF}, {1, 1, 0x11, 0x0B}},
        FrameCase{"FillWords", {1, 3, 0x82, 0, 20, 0, 0, 3, 0xAB, 0xCD}, {1, 3, 0, 0}},
        FrameCase{"FillOfBitsIsRefused", {1, 3, 0x30, 0, 20, 0, 0, 3, 0, 1}, {1, 3, 0x11, 0x01}},
        FrameCase{"FillPastTheEnd", {1, 3, 0x82, 0, 98, 0, 0, 3, 0, 1}, {1, 3, 0x11, 0x04}},
        FrameCase{"FillWithoutItsValue", {1, 3, 0x82, 0, 20, 0, 0, 3, 0}, {1, 3, 0x10, 0x02}},
        FrameCase{"FillWithMoreThanAValue", {1, 3, 0x82, 0, 20, 0, 0, 3, 0, 1, 2}, {1, 3, 0x10, 0x01}},
        FrameCase{"MultipleReadOfWordsAndBits",
                  {1, 4, 0x82, 0, 10, 0, 0x02, 0, 11, 0, 0x01, 0, 5, 0},
                  {1, 4, 0, 0, 0x82, 0x12, 0x34, 0x02, 1, 0x01, 0x07}},
        FrameCase{"MultipleReadWithACutItem", {1, 4, 0x82, 0, 10, 0, 0x82, 0}, {1, 4, 0x10, 0x02}},
        FrameCase{"MultipleReadOfNothing", {1, 4}, {1, 4, 0x10, 0x02}},
        FrameCase{"MultipleReadOfAMissingArea", {1, 4, 0x82, 0, 10, 0, 0x42, 0, 0, 0}, {1, 4, 0x11, 0x01}},
        FrameCase{"TransferWords", {1, 5, 0x82, 0, 10, 0, 0xB1, 0, 0, 0, 0, 2}, {1, 5, 0, 0}},
        FrameCase{"TransferPastTheEnd", {1, 5, 0x82, 0, 10, 0, 0x82, 0, 99, 0, 0, 2}, {1, 5, 0x11, 0x04}},
        FrameCase{"TransferOfBitsIsRefused", {1, 5, 0x02, 0, 10, 0, 0x82, 0, 20, 0, 0, 2}, {1, 5, 0x11, 0x01}},
        FrameCase{"TransferCutShort", {1, 5, 0x82, 0, 10, 0, 0xB1, 0, 0, 0, 0}, {1, 5, 0x10, 0x02}},
        FrameCase{"StatusRead",
                  {6, 1},
                  {6, 1, 0, 0, 0x01, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                   ' ', ' ', ' ', ' '}},
        FrameCase{"StatusReadWithParameters", {6, 1, 0}, {6, 1, 0x10, 0x01}},
        FrameCase{"ClockReadWithParameters", {7, 1, 0}, {7, 1, 0x10, 0x01}},
        FrameCase{"ControllerDataOfAnUnknownPart", {5, 1, 2}, {5, 1, 0x11, 0x0C}},
        FrameCase{"ControllerDataOfPartFF", {5, 1, 0xFF}, {5, 1, 0x11, 0x0C}},
        FrameCase{"ControllerDataWithTwoParts", {5, 1, 0, 1}, {5, 1, 0x10, 0x01}},
        FrameCase{"RunIsNotServed", {4, 1}, {4, 1, 0x04, 0x01}},
        FrameCase{"OtherSubCommand", {1, 6, 0x82, 0, 1, 0, 0, 1}, {1, 6, 0x04, 0x01}},
        FrameCase{"OtherMainCommand", {0x21, 1}, {0x21, 1, 0x04, 0x01}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Controller, WhatIsWrittenIsReadBack) {
  sim::SimulatedController c;
  EXPECT_EQ(c.handle(Bytes{1, 2, 0x9C, 0x00, 0x03, 0, 0, 2, 0x01, 0x02, 0x03, 0x04}), (Bytes{1, 2, 0, 0}));
  EXPECT_EQ(c.handle(Bytes{1, 1, 0x9C, 0x00, 0x03, 0, 0, 2}), (Bytes{1, 1, 0, 0, 0x01, 0x02, 0x03, 0x04}));
}

TEST(Controller, RefusedWriteChangesNothing) {
  sim::SimulatedController c;
  c.setAreaSize(0x82, 10);
  c.handle(Bytes{1, 2, 0x82, 0, 9, 0, 0, 2, 0, 1, 0, 2});
  std::uint16_t v = 1;
  ASSERT_TRUE(c.peek(0x82, 9, v));
  EXPECT_EQ(v, 0);
}

TEST(Controller, ReadOf999WordsIsOneResponse) {
  sim::SimulatedController c;
  EXPECT_EQ(c.handle(Bytes{1, 1, 0xA0, 0, 0, 0, 0x03, 0xE7}).size(), 4u + 999 * 2);
}

TEST(Controller, MultipleReadOf167ItemsIsServedAnd168AreTooMany) {
  sim::SimulatedController c;
  Bytes command{1, 4};
  for (int k = 0; k < 167; ++k) command.insert(command.end(), {0x82, 0, static_cast<std::uint8_t>(k), 0});
  EXPECT_EQ(c.handle(command).size(), 4u + 167 * 3);
  command.insert(command.end(), {0x82, 0, 0, 0});
  EXPECT_EQ(c.handle(command), (Bytes{1, 4, 0x11, 0x0B}));
}

TEST(Controller, TransferOfOverlappingRangesMovesThemAsAWhole) {
  sim::SimulatedController c;
  for (std::uint16_t k = 0; k < 4; ++k) c.poke(0x82, 10u + k, static_cast<std::uint16_t>(k + 1));
  ASSERT_EQ(c.handle(Bytes{1, 5, 0x82, 0, 10, 0, 0x82, 0, 11, 0, 0, 4}), (Bytes{1, 5, 0, 0}));
  EXPECT_EQ(c.handle(Bytes{1, 1, 0x82, 0, 10, 0, 0, 5}), (Bytes{1, 1, 0, 0, 0, 1, 0, 1, 0, 2, 0, 3, 0, 4}));
}

TEST(Controller, ClockReadGivesTheClockInBcd) {
  sim::SimulatedController c;
  c.setClock([] { return sim::ClockReading{2031, 12, 9, 23, 5, 59, 2}; });
  EXPECT_EQ(c.handle(Bytes{7, 1}), (Bytes{7, 1, 0, 0, 0x31, 0x12, 0x09, 0x23, 0x05, 0x59, 2}));
}

TEST(Controller, ControllerDataReportsModelAndAreaSizes) {
  sim::SimulatedController c;
  c.setAreaSize(0x82, 1000);
  const Bytes all = c.handle(Bytes{5, 1});
  ASSERT_EQ(all.size(), 4u + 158);
  EXPECT_EQ(std::string(all.begin() + 4, all.begin() + 24), "FINSIM              ");
  EXPECT_EQ(all[4 + 41], 12) << "largest EM bank number";
  EXPECT_EQ((all[4 + 83] << 8) | all[4 + 84], 1000) << "D words";
  EXPECT_EQ(all[4 + 86], 13) << "EM banks";
  EXPECT_EQ(c.handle(Bytes{5, 1, 0}), Bytes(all.begin(), all.begin() + 4 + 92));
  const Bytes units = c.handle(Bytes{5, 1, 1});
  EXPECT_EQ(units.size(), 4u + 66);
}

// The driver's 28 area table rows: area code and base word address.
constexpr std::array<std::pair<std::uint8_t, std::uint16_t>, 28> driverRows{{
    {0x80, 0x0000}, {0x85, 0x0000}, {0x80, 0x09FF}, {0x80, 0x0A00}, {0x85, 0x0A00}, {0x80, 0x0B00}, {0x01, 0x0000},
    {0x81, 0x0000}, {0x01, 0x0800}, {0x81, 0x0800}, {0x82, 0x0000}, {0x03, 0x0000}, {0x04, 0x0000}, {0x9C, 0x0000},
    {0x9C, 0x0003}, {0x80, 0x03E8}, {0x80, 0x0428}, {0x80, 0x048C}, {0x90, 0xE000}, {0x91, 0xE000}, {0x92, 0xE000},
    {0x93, 0xE000}, {0x94, 0xE000}, {0x95, 0xE000}, {0x96, 0xE000}, {0x97, 0xE000}, {0x98, 0xE000}, {0x1B, 0xAC00},
}};

// Whatever the host puts at one offset of each row, it reads back: no two
// rows share a value, and none lies outside the default sizes.
TEST(Controller, EveryDriverRowKeepsItsOwnValueAtDefaultSizes) {
  for (const std::uint16_t offset : {std::uint16_t{0}, std::uint16_t{50}, std::uint16_t{127}}) {
    sim::SimulatedController c;
    // The register rows (0x9C) reach IR0-IR2 and DR0-DR15 at default sizes.
    const auto at = [&](std::uint8_t code) { return code == 0x9C ? std::min<std::uint16_t>(offset, 2) : offset; };
    for (std::size_t row = 0; row < driverRows.size(); ++row) {
      const auto [code, base] = driverRows[row];
      const auto address = static_cast<std::uint16_t>(base + at(code));
      const auto value = static_cast<std::uint8_t>(row + 1);
      const Bytes write{1, 2, code, static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address), 0, 0, 1};
      const bool byteRow = code == 0x01 || code == 0x03 || code == 0x04 || code == 0x1B;
      Bytes withData = write;
      if (!byteRow) withData.push_back(0x40);
      withData.push_back(value);
      ASSERT_EQ(c.handle(withData), (Bytes{1, 2, 0, 0})) << "row " << row << " offset " << offset;
    }
    for (std::size_t row = 0; row < driverRows.size(); ++row) {
      const auto [code, base] = driverRows[row];
      const auto address = static_cast<std::uint16_t>(base + at(code));
      const auto value = static_cast<std::uint8_t>(row + 1);
      const bool byteRow = code == 0x01 || code == 0x03 || code == 0x04 || code == 0x1B;
      const Bytes expected = byteRow ? Bytes{1, 1, 0, 0, value} : Bytes{1, 1, 0, 0, 0x40, value};
      EXPECT_EQ(c.handle(Bytes{1, 1, code, static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address), 0, 0, 1}),
                expected)
          << "row " << row << " offset " << offset;
    }
  }
}

struct SharedPlace {
  const char* name;
  std::uint8_t writeCode;
  std::uint16_t writeAddress;
  std::uint8_t readCode;
  std::uint16_t readAddress;
};

class SharedMemory : public ::testing::TestWithParam<SharedPlace> {};

// A word written through one code is read through the other, and nowhere else
// in between: both codes reach the same memory at the same place.
TEST_P(SharedMemory, CodesOfBothModesReachTheSameWord) {
  const SharedPlace& p = GetParam();
  sim::SimulatedController c;
  const auto hi = [](std::uint16_t a) { return static_cast<std::uint8_t>(a >> 8); };
  const auto lo = [](std::uint16_t a) { return static_cast<std::uint8_t>(a); };
  ASSERT_EQ(c.handle(Bytes{1, 2, p.writeCode, hi(p.writeAddress), lo(p.writeAddress), 0, 0, 1, 0x5A, 0xA5}),
            (Bytes{1, 2, 0, 0}));
  EXPECT_EQ(c.handle(Bytes{1, 1, p.readCode, hi(p.readAddress), lo(p.readAddress), 0, 0, 1}),
            (Bytes{1, 1, 0, 0, 0x5A, 0xA5}));
  const auto next = static_cast<std::uint16_t>(p.readAddress + 1);
  EXPECT_EQ(c.handle(Bytes{1, 1, p.readCode, hi(next), lo(next), 0, 0, 1}), (Bytes{1, 1, 0, 0, 0, 0}));
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, SharedMemory,
    ::testing::Values(SharedPlace{"CioCvToCs", 0x80, 100, 0xB0, 100}, SharedPlace{"DmBothModes", 0x82, 30000, 0x82, 30000},
                      SharedPlace{"TimerCvToCs", 0x81, 0x07FF, 0x89, 0x07FF},
                      SharedPlace{"CounterCvToCs", 0x81, 0x0805, 0x89, 0x8005},
                      SharedPlace{"CounterCsToCv", 0x89, 0x8000, 0x81, 0x0800},
                      SharedPlace{"EmBank0DriverOffsetIsBankWord", 0x90, 0xE000 + 77, 0xA0, 77},
                      SharedPlace{"EmBank7DriverOffsetWrapsPast0xFFFF", 0x97, 0x0005, 0xA7, 0x2005},
                      SharedPlace{"EmCurrentBankIsBankC", 0x98, 0xE000 + 9, 0xAC, 9},
                      SharedPlace{"HrRowIsH", 0x80, 1064 + 10, 0xB2, 10},
                      SharedPlace{"AuxiliaryRowIsA", 0x80, 0x0B00 + 20, 0xB3, 20},
                      SharedPlace{"DataRegisterRowIsDr", 0x9C, 3 + 2, 0xBC, 0x0202}),
    [](const auto& p) { return std::string(p.param.name); });

struct Landing {
  const char* name;
  std::uint8_t code;
  std::uint16_t address;
  sim::MemoryId memory;
  std::uint32_t index;
};

class CvModelRows : public ::testing::TestWithParam<Landing> {};

// In the cv model the words the driver's LR, HR, AR, G, A and register rows
// address are memories of their own, from their first word on; the rest of
// area code 0x80 is CIO at its own word number.
TEST_P(CvModelRows, LandInTheMemoryOfTheirRow) {
  const Landing& l = GetParam();
  sim::SimulatedController c;
  ASSERT_EQ(c.handle(Bytes{1, 2, l.code, static_cast<std::uint8_t>(l.address >> 8), static_cast<std::uint8_t>(l.address),
                           0, 0, 1, 0x12, 0x34}),
            (Bytes{1, 2, 0, 0}));
  EXPECT_EQ(c.memory()[l.memory].read(l.index), 0x1234);
  std::size_t written = 0;
  for (std::size_t m = 0; m < sim::memoryCount; ++m) written += c.memory()[static_cast<sim::MemoryId>(m)].allocatedPages();
  EXPECT_EQ(written, 1u) << "one memory holds the word";
}

INSTANTIATE_TEST_SUITE_P(
    Words, CvModelRows,
    ::testing::Values(Landing{"Cio999", 0x80, 999, sim::MemoryId::cio, 999},
                      Landing{"Lr0", 0x80, 1000, sim::MemoryId::linkRelay, 0},
                      Landing{"Lr63", 0x80, 1063, sim::MemoryId::linkRelay, 63},
                      Landing{"H0", 0x80, 1064, sim::MemoryId::holding, 0},
                      Landing{"H99", 0x80, 1163, sim::MemoryId::holding, 99},
                      Landing{"Ar0", 0x80, 1164, sim::MemoryId::auxRelay, 0},
                      Landing{"Ar1394", 0x80, 2558, sim::MemoryId::auxRelay, 1394},
                      Landing{"TheWordBetweenArAndGIsCio", 0x80, 2559, sim::MemoryId::cio, 2559},
                      Landing{"G0", 0x80, 2560, sim::MemoryId::cpuLink, 0},
                      Landing{"G255", 0x80, 2815, sim::MemoryId::cpuLink, 255},
                      Landing{"A0", 0x80, 2816, sim::MemoryId::auxiliary, 0},
                      Landing{"A959", 0x80, 2816 + 959, sim::MemoryId::auxiliary, 959},
                      Landing{"Ir2", 0x9C, 2, sim::MemoryId::indexRegister, 2},
                      Landing{"Dr0", 0x9C, 3, sim::MemoryId::dataRegister, 0}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ControllerModels, CvBitsOfHAreTheBitsOfH) {
  sim::SimulatedController c;
  ASSERT_EQ(c.handle(Bytes{1, 2, 0x00, 0x04, 0x32, 3, 0, 1, 1}), (Bytes{1, 2, 0, 0}));  // word 1074 = H10, bit 3
  EXPECT_EQ(c.handle(Bytes{1, 1, 0xB2, 0, 10, 0, 0, 1}), (Bytes{1, 1, 0, 0, 0x00, 0x08}));
}

// A CS/CJ-mode controller knows no CV-mode area code: 11 01, as for any
// unknown area; the codes both modes share (D, the current EM bank) and every
// CS/CJ-mode code are served.
TEST(ControllerModels, CsAnswersEveryCvModeCodeAreaClassificationMissing) {
  sim::ControllerProfile cs;
  cs.model = sim::ModelId::cs;
  sim::SimulatedController c(cs);
  std::size_t refused = 0;
  for (const sim::AreaCode& area : sim::areaCodeTable()) {
    const auto read = [&](std::uint16_t first) {
      return c.handle(Bytes{1, 1, area.code, static_cast<std::uint8_t>(first >> 8), static_cast<std::uint8_t>(first), 0, 0, 1});
    };
    if (sim::servedBy(area, sim::ModelId::cs)) {
      EXPECT_EQ(read(area.base).size(), 4u + sim::itemBytes(area.kind)) << "area code " << int{area.code};
    } else if (sim::findAreaCode(area.code, sim::ModelId::cs) == nullptr) {
      EXPECT_EQ(read(area.base), (Bytes{1, 1, 0x11, 0x01})) << "area code " << int{area.code};
      ++refused;
    }
  }
  EXPECT_EQ(refused, 17u) << "0x00 0x80 0x01 0x81 0x85 0x03 0x04 0x9C 0x1B 0x90-0x97";
  EXPECT_EQ(c.handle(Bytes{1, 2, 0x80, 0x04, 0x32, 0, 0, 1, 0, 1}), (Bytes{1, 2, 0x11, 0x01})) << "the driver's H10";
  EXPECT_EQ(c.handle(Bytes{1, 2, 0x82, 0, 10, 0, 0, 1, 0, 1}), (Bytes{1, 2, 0, 0})) << "the driver's D10";
}

class CsModelFrames : public ::testing::TestWithParam<FrameCase> {
 protected:
  void SetUp() override {
    c_.memory()[sim::MemoryId::em12].write(6, 0x1234);
    c_.memory()[sim::MemoryId::em12].write(32767, 0x5678);
  }
  static sim::ControllerProfile csProfile() {
    sim::ControllerProfile p;
    p.model = sim::ModelId::cs;
    return p;
  }
  sim::SimulatedController c_{csProfile()};
};

// A CS/CJ-mode controller addresses the current EM bank (0x98 words, 0x0A
// bits) from word 0 to 32767, as CS/CJ-mode clients write it, and refuses
// the addresses past it (the driver's 0xE000 among them) with 11 03.
TEST_P(CsModelFrames, AddressAsACsCjModeController) {
  EXPECT_EQ(c_.handle(GetParam().command), GetParam().response);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CsModelFrames,
    ::testing::Values(
        FrameCase{"CurrentBankWord6IsBankWord6", {1, 1, 0x98, 0, 6, 0, 0, 1}, {1, 1, 0, 0, 0x12, 0x34}},
        FrameCase{"CurrentBankLastWord", {1, 1, 0x98, 0x7F, 0xFF, 0, 0, 1}, {1, 1, 0, 0, 0x56, 0x78}},
        FrameCase{"CurrentBankPastItsLastWord", {1, 1, 0x98, 0x80, 0x00, 0, 0, 1}, {1, 1, 0x11, 0x03}},
        FrameCase{"CurrentBankRunPastItsEnd", {1, 1, 0x98, 0x7F, 0xFF, 0, 0, 2}, {1, 1, 0x11, 0x04}},
        FrameCase{"TheDriversCurrentBankAddress", {1, 1, 0x98, 0xE0, 0x00, 0, 0, 1}, {1, 1, 0x11, 0x03}},
        FrameCase{"TheDriversCurrentBankWrite", {1, 2, 0x98, 0xE0, 0x06, 0, 0, 1, 0, 1}, {1, 2, 0x11, 0x03}},
        FrameCase{"CurrentBankBitsFromWord0", {1, 1, 0x0A, 0, 6, 4, 0, 2}, {1, 1, 0, 0, 1, 1}},
        FrameCase{"CurrentBankBitsAtTheDriversAddress", {1, 1, 0x0A, 0xE0, 0x06, 0, 0, 1}, {1, 1, 0x11, 0x03}},
        FrameCase{"BankCWordsThroughTheirOwnCode", {1, 1, 0xAC, 0, 6, 0, 0, 1}, {1, 1, 0, 0, 0x12, 0x34}}),
    [](const auto& p) { return std::string(p.param.name); });

struct ProfileCase {
  const char* name;
  sim::ControllerProfile profile;
  Bytes command;
  Bytes response;
};

class ControllerProfiles : public ::testing::TestWithParam<ProfileCase> {};

// The mode and CPU errors controller status read reports, and the end codes
// of a controller that flags its CPU errors in every answer.
TEST_P(ControllerProfiles, TellWhatTheProfileSays) {
  sim::SimulatedController c(GetParam().profile);
  EXPECT_EQ(c.handle(GetParam().command), GetParam().response);
}

sim::ControllerProfile profile(sim::RunMode mode, std::uint16_t fatal, std::uint16_t nonFatal, bool flagEndCodes) {
  sim::ControllerProfile p;
  p.mode = mode;
  p.fatalErrors = fatal;
  p.nonFatalErrors = nonFatal;
  p.flagEndCodes = flagEndCodes;
  return p;
}

Bytes status(std::uint8_t run, std::uint8_t mode, std::uint16_t fatal, std::uint16_t nonFatal) {
  Bytes r{6, 1, 0, 0, run, mode, static_cast<std::uint8_t>(fatal >> 8), static_cast<std::uint8_t>(fatal),
          static_cast<std::uint8_t>(nonFatal >> 8), static_cast<std::uint8_t>(nonFatal), 0, 0, 0, 0};
  r.insert(r.end(), 16, ' ');
  return r;
}

using M = sim::RunMode;

INSTANTIATE_TEST_SUITE_P(
    Cases, ControllerProfiles,
    ::testing::Values(
        ProfileCase{"Program", profile(M::program, 0, 0, false), {6, 1}, status(0x00, 0x00, 0, 0)},
        ProfileCase{"Monitor", profile(M::monitor, 0, 0, false), {6, 1}, status(0x01, 0x02, 0, 0)},
        ProfileCase{"Run", profile(M::run, 0, 0, false), {6, 1}, status(0x01, 0x04, 0, 0)},
        ProfileCase{"ErrorData", profile(M::run, 0x4000, 0x0101, false), {6, 1}, status(0x01, 0x04, 0x4000, 0x0101)},
        ProfileCase{"StatusByteGiven", [] { auto p = profile(M::run, 0, 0, false); p.statusByte = 0x05; return p; }(),
                    {6, 1}, status(0x05, 0x04, 0, 0)},
        ProfileCase{"ErrorsNotFlaggedUnlessAsked", profile(M::run, 0x4000, 0x0101, false),
                    {1, 1, 0x82, 0, 0, 0, 0, 1}, {1, 1, 0, 0, 0, 0}},
        ProfileCase{"NonFatalFlagOnANormalEnd", profile(M::run, 0, 0x0001, true), {1, 1, 0x82, 0, 0, 0, 0, 1},
                    {1, 1, 0x00, 0x40, 0, 0}},
        ProfileCase{"FatalFlagOnANormalEnd", profile(M::run, 0x0001, 0, true), {1, 1, 0x82, 0, 0, 0, 0, 1},
                    {1, 1, 0x00, 0x80, 0, 0}},
        ProfileCase{"BothFlagsOnAnError", profile(M::run, 0x0001, 0x0001, true), {1, 1, 0x82, 0x80, 0, 0, 0, 1},
                    {1, 1, 0x11, 0xC3}},
        ProfileCase{"FlagsOnTheStatusReadToo", profile(M::program, 0, 0x0001, true), {6, 1},
                    [] { Bytes r = status(0, 0, 0, 1); r[3] = 0x40; return r; }()}),
    [](const auto& p) { return std::string(p.param.name); });

// The model text of controller data read: the model's own, or the one given.
TEST(ControllerProfiles, ControllerDataReportsTheModelText) {
  struct Case {
    sim::ModelId model;
    std::string given, reported;
  };
  for (const Case& k : {Case{sim::ModelId::cv, "", "FINSIM              "}, Case{sim::ModelId::cs, "", "FINSIM CS           "},
                        Case{sim::ModelId::cs, "LINE3 PRESS", "LINE3 PRESS         "}}) {
    sim::ControllerProfile p;
    p.model = k.model;
    p.reportedName = k.given;
    const Bytes data = sim::SimulatedController(p).handle(Bytes{5, 1, 0});
    ASSERT_GE(data.size(), 24u);
    EXPECT_EQ(std::string(data.begin() + 4, data.begin() + 24), k.reported);
  }
}

TEST(Controller, BitCodesReachTheBitsOfTheirWordArea) {
  sim::SimulatedController c;
  ASSERT_EQ(c.handle(Bytes{1, 2, 0x32, 0x01, 0xFF, 3, 0, 2, 1, 1}), (Bytes{1, 2, 0, 0}));  // H511 bits 3 and 4
  EXPECT_EQ(c.handle(Bytes{1, 1, 0xB2, 0x01, 0xFF, 0, 0, 1}), (Bytes{1, 1, 0, 0, 0x00, 0x18}));
  ASSERT_EQ(c.handle(Bytes{1, 2, 0x0A, 0xE0, 0x01, 15, 0, 1, 1}), (Bytes{1, 2, 0, 0}));  // current bank word 1, bit 15
  EXPECT_EQ(c.handle(Bytes{1, 1, 0xAC, 0, 1, 0, 0, 1}), (Bytes{1, 1, 0, 0, 0x80, 0x00}));
  ASSERT_EQ(c.handle(Bytes{1, 2, 0x09, 0x80, 0x02, 0, 0, 1, 1}), (Bytes{1, 2, 0, 0}));  // counter 2 completion flag
  EXPECT_EQ(c.handle(Bytes{1, 1, 0x01, 0x08, 0x02, 0, 0, 1}), (Bytes{1, 1, 0, 0, 1}));
}

struct AreaEnd {
  const char* name;
  std::uint8_t code;
  std::uint16_t last;  // address of the last word at default sizes
};

class DefaultSizes : public ::testing::TestWithParam<AreaEnd> {};

// Sizes of a CS-series controller: the last word reads, the next one is
// outside (11 03), and two items from the last run past the end (11 04).
TEST_P(DefaultSizes, LastWordIsTheAreasEnd) {
  const AreaEnd& e = GetParam();
  sim::SimulatedController c;
  const auto at = [&](std::uint16_t address, std::uint8_t count) {
    return c.handle(Bytes{1, 1, e.code, static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address), 0, 0, count});
  };
  EXPECT_EQ(at(e.last, 1), (Bytes{1, 1, 0, 0, 0, 0}));
  EXPECT_EQ(at(e.last, 2), (Bytes{1, 1, 0x11, 0x04}));
  EXPECT_EQ(at(static_cast<std::uint16_t>(e.last + 1), 1), (Bytes{1, 1, 0x11, 0x03}));
}

INSTANTIATE_TEST_SUITE_P(
    Areas, DefaultSizes,
    ::testing::Values(AreaEnd{"Cio6144", 0xB0, 6143}, AreaEnd{"Work512", 0xB1, 511}, AreaEnd{"Holding512", 0xB2, 511},
                      AreaEnd{"Auxiliary960", 0xB3, 959}, AreaEnd{"Dm32768", 0x82, 32767},
                      AreaEnd{"Timers4096", 0x89, 4095}, AreaEnd{"Counters4096", 0x89, 0x8FFF},
                      AreaEnd{"CvCounters2048", 0x81, 0x0FFF},
                      AreaEnd{"EmBank32768", 0xA5, 32767}, AreaEnd{"CvEmBank32768", 0x95, 0x5FFF},
                      AreaEnd{"DataRegisters16", 0xBC, 0x020F}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Controller, AreaSizeOfACodeNarrowsEveryMemoryItReaches) {
  sim::SimulatedController c;
  c.setAreaSize(0x81, 10);  // timers and counters
  EXPECT_EQ(c.handle(Bytes{1, 1, 0x89, 0, 9, 0, 0, 1}), (Bytes{1, 1, 0, 0, 0, 0}));
  EXPECT_EQ(c.handle(Bytes{1, 1, 0x89, 0, 10, 0, 0, 1}), (Bytes{1, 1, 0x11, 0x03}));
  EXPECT_EQ(c.handle(Bytes{1, 1, 0x89, 0x80, 10, 0, 0, 1}), (Bytes{1, 1, 0x11, 0x03}));
  EXPECT_EQ(c.handle(Bytes{1, 1, 0xB0, 0x17, 0xFF, 0, 0, 1}), (Bytes{1, 1, 0, 0, 0, 0})) << "CIO keeps its size";
}

TEST(Controller, EveryServedAreaCodeAnswersAReadAtItsFirstAddress) {
  sim::SimulatedController c;
  for (const sim::AreaCode& area : sim::areaCodeTable()) {
    if (!sim::servedBy(area, sim::ModelId::cv)) continue;
    const std::uint16_t first = area.layout == sim::Layout::cvEm ? 0xE000 : area.base;
    const Bytes response = c.handle(Bytes{1, 1, area.code, static_cast<std::uint8_t>(first >> 8), static_cast<std::uint8_t>(first), 0, 0, 1});
    EXPECT_EQ(response.size(), 4u + sim::itemBytes(area.kind)) << "area code " << int{area.code};
  }
}

struct LongRead {
  const char* name;
  std::uint8_t code;
  sim::ItemKind kind;  // word, byteValue or flag
};

class LongReads : public ::testing::TestWithParam<LongRead> {};

// A read over many pages of memory, written ones and never written ones (which
// read 0), gives each item from the value at its own address.
TEST_P(LongReads, GiveEachItemFromItsOwnValue) {
  const LongRead& r = GetParam();
  sim::SimulatedController c;
  std::vector<std::uint16_t> values(540);  // from address 240: to the middle of the fourth page
  for (const std::uint16_t address : std::array<std::uint16_t, 9>{250, 254, 255, 256, 257, 511, 770, 772, 779}) {
    const auto value = static_cast<std::uint16_t>(0xA500 + address);
    ASSERT_TRUE(c.poke(r.code, address, value));
    values[address - 240u] = value;
  }
  Bytes expected{1, 1, 0, 0};
  for (const std::uint16_t v : values) {
    if (r.kind == sim::ItemKind::word) expected.insert(expected.end(), {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
    if (r.kind == sim::ItemKind::byteValue) expected.push_back(static_cast<std::uint8_t>(v));
    if (r.kind == sim::ItemKind::flag) expected.push_back(v != 0 ? 1 : 0);
  }
  EXPECT_EQ(c.handle(Bytes{1, 1, r.code, 0, 240, 0, 0x02, 0x1C}), expected);
}

INSTANTIATE_TEST_SUITE_P(Kinds, LongReads,
                         ::testing::Values(LongRead{"Words", 0x82, sim::ItemKind::word},
                                           LongRead{"Bytes", 0x03, sim::ItemKind::byteValue},
                                           LongRead{"Flags", 0x09, sim::ItemKind::flag}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Controller, DoubleWordsReadBackHighWordFirst) {
  sim::SimulatedController c;
  ASSERT_EQ(c.handle(Bytes{1, 2, 0xDC, 1, 0, 0, 0, 2, 1, 2, 3, 4, 5, 6, 7, 8}), (Bytes{1, 2, 0, 0}));
  EXPECT_EQ(c.handle(Bytes{1, 1, 0xDC, 1, 0, 0, 0, 3}), (Bytes{1, 1, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0}));
}

}  // namespace
