// The job harness itself: set-up, runs, per-socket expectations and the invariant checks.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "support/JobHarness.h"

namespace job_harness_test {

using sim::NandGeometry;
using sim::NandLatch;

class JobHarnessTest : public JobHarness {
 protected:
  // Bus cycles straight into one chip: a reset, then a page program of fill bytes; with wait the clock moves
  // past the program's busy time.
  void ChipProgram(unsigned dut, uint32_t block, uint32_t page, uint8_t fill, bool wait = true) {
    sim::NandChip& chip = *prog.Chip(dut);
    const uint8_t ce = block < NandGeometry::kBlocksPerDie ? 1 : 2;
    const uint32_t row = (block % NandGeometry::kBlocksPerDie) * NandGeometry::kPagesPerBlock + page;
    prog.clock.AdvanceUs(100);
    chip.Write(ce, NandLatch::kCommand, 0xFF, prog.clock.NowUs(), true);
    prog.clock.AdvanceUs(100);
    const uint64_t now = prog.clock.NowUs();
    chip.Write(ce, NandLatch::kCommand, 0x80, now, true);
    for (uint32_t a : {0u, 0u, row, row >> 8, row >> 16}) chip.Write(ce, NandLatch::kAddress, uint8_t(a), now, true);
    for (uint32_t i = 0; i < NandGeometry::kPageBytes; ++i) chip.Write(ce, NandLatch::kData, fill, now, true);
    chip.Write(ce, NandLatch::kCommand, 0x10, now, true);
    if (wait) prog.clock.AdvanceUs(1000);
  }
  void Dirty(unsigned dut, uint32_t block) {
    std::vector<uint8_t> page(NandGeometry::kPageBytes, 0x00);
    prog.Chip(dut)->PokePage(block, 3, page.data());
  }
  void PokeImage(unsigned dut, const job::BlockMap& map) {
    for (const auto& e : map)
      for (uint32_t p = 0; p < job::kPages; ++p) prog.Chip(dut)->PokePage(e.second, p, m_setup.image.Page(e.first, p));
  }
};

TEST_F(JobHarnessTest, PowerUpEraseBlankPowerDownOnSocketsWithTheirOwnBadBlocks) {
  job::Setup s;
  s.bad[0] = {{7}};
  s.bad[1] = {{9000, 3}};
  s.bad[2] = {{77, 2, 0xF0}};
  s.erase_select = std::vector<uint32_t>{7, 20, 9000};
  s.select = std::vector<uint32_t>{0, 1, 2};
  Start(s);
  for (unsigned dut = 0; dut < 4; ++dut) {
    Dirty(dut, 20);
    Dirty(dut, 9000);
  }
  EXPECT_TRUE(Run({"powerup", "erase", "blank", "powerdown"}));
  ASSERT_EQ(Ran().size(), 5u);
  EXPECT_EQ(Ran()[0].op, "initialize") << "Initialize comes first";
  EXPECT_EQ(Result("blank").value, 0);
  EXPECT_TRUE(prog.host.FailReports().empty());
  for (unsigned dut = 0; dut < 4; ++dut) {
    EXPECT_TRUE(Erased(dut, {20}));
    if (dut != 1) {
      EXPECT_TRUE(Erased(dut, {9000}));
    }
  }
  EXPECT_FALSE(Erased(1, {9000})) << "a factory-bad block keeps its content under Skip";
  EXPECT_TRUE(MarksIntact());

  // A mark gone: the harness notices.
  const std::vector<uint8_t> erased(NandGeometry::kPageBytes, 0xFF);
  prog.Chip(2)->PokePage(77, 1, erased.data());
  EXPECT_NONFATAL_FAILURE(EXPECT_TRUE(MarksIntact()), "DUT 2 block 77 page 1 column 2048: 0xff for 0xf0");
}

TEST_F(JobHarnessTest, FaultsAnswersAndStopComeFromTheSetUp) {
  job::Setup s;
  s.chip_faults[2].erase_fail_blocks = {20};
  s.erase_select = std::vector<uint32_t>{20};
  s.fail_answers = {0};
  s.select = std::vector<uint32_t>{0, 1, 2};
  s.stop_in = "blank";
  s.stop_at_check = 2;
  Start(s);
  EXPECT_FALSE(Run({"powerup", "erase", "blank"}));
  EXPECT_EQ(Result("erase").value, 10) << "the host answered 0";
  ASSERT_EQ(prog.host.FailReports().size(), 1u);
  EXPECT_EQ(prog.host.FailReports()[0].mask, 0x4);
  EXPECT_EQ(Result("blank").value, 1) << "stopped at the second event check of the blank check";
  uint64_t checks = 0;
  bool in_blank = false;
  for (const sim::HostEvent& e : prog.host.Events()) {
    if (e.kind == sim::HostEventKind::kOperationBegin) in_blank = e.name == "blank";
    if (in_blank && e.kind == sim::HostEventKind::kSysEvtChk) ++checks;
  }
  EXPECT_EQ(checks, 2u);
}

TEST_F(JobHarnessTest, TranslationsAndImageComparison) {
  job::Setup s;
  s.bad[1] = {{1}};
  s.bad[3] = {{2}, {4}};
  s.image = job::Image(0, 4).Spare(2, 5, 4, 0x12).Blank(3, 7);
  Start(s);
  EXPECT_EQ(Map(0), (job::BlockMap{{0, 0}, {1, 1}, {2, 2}, {3, 3}}));
  EXPECT_EQ(Map(1), (job::BlockMap{{0, 0}, {1, 2}, {2, 3}, {3, 4}}));
  EXPECT_EQ(Map(3), (job::BlockMap{{0, 0}, {1, 1}, {2, 3}, {3, 5}}));
  EXPECT_EQ(m_setup.image.Page(2, 5)[job::kMainBytes + 4], 0x12);
  EXPECT_EQ(m_setup.image.Page(3, 7)[0], 0xFF);
  EXPECT_EQ(m_setup.image.Page(4, 0), nullptr);
  for (unsigned dut = 0; dut < 4; ++dut) {
    PokeImage(dut, Map(dut));
    EXPECT_TRUE(ImageAt(dut)) << dut;
  }
  prog.host.Select(kSelectProgram, 1, false);
  EXPECT_EQ(Map(1), (job::BlockMap{{0, 0}, {2, 3}, {3, 4}})) << "only what the host selected";

  // One spare byte off, and a block at the place of another.
  std::vector<uint8_t> page = prog.Chip(1)->Page(3, 5);
  page[job::kMainBytes + 4] = 0x10;
  prog.Chip(1)->PokePage(3, 5, page.data());
  EXPECT_NONFATAL_FAILURE(EXPECT_TRUE(ImageAt(1)),
                          "logical (2, 5) at block 3: 1 bytes differ, first at byte 2052 (0x10 for 0x12)");
  EXPECT_NONFATAL_FAILURE(EXPECT_TRUE(ImageAt(0, {{2, 1}})), "the chip holds stamp (1, 0)");
  EXPECT_NONFATAL_FAILURE(EXPECT_TRUE(Erased(0, {8, 2})), "DUT 0: block 2 page 0 byte 0");

  // Scheme None: every logical block at its own number.
  s.scheme = 0;
  Start(s);
  EXPECT_EQ(PhysOf(3, 3), 3u);
  EXPECT_EQ(PhysOf(1, 9000), 9000u);
}

TEST_F(JobHarnessTest, PlacementComesFromTheSchemesHookOrTheSetUp) {
  job::Setup s;
  s.bad[1] = {{1}, {2}};
  s.scheme = 23;  // a skip-family scheme: the plain walk
  Start(s);
  EXPECT_EQ(PhysOf(1, 1), 3u);
  EXPECT_EQ(PhysOf(0, 1), 1u);

  s.placement = [](uint32_t log, const std::function<bool(uint32_t)>&) { return log + 100; };
  Start(s);
  EXPECT_EQ(PhysOf(1, 1), 101u) << "the set-up's own placement wins";

  s.placement = nullptr;
  s.scheme = 26;  // a partition scheme: no plain placement
  job::RegisterPlacement(26, job::SamePlace());
  Start(s);
  EXPECT_EQ(PhysOf(1, 7), 7u);
  job::RegisterPlacement(26, nullptr);
  EXPECT_FALSE(job::PlacementOf(26));
  EXPECT_NONFATAL_FAILURE(PhysOf(1, 7), "scheme 26 has no placement");
}

TEST_F(JobHarnessTest, InvariantsCatchWhatAChipWouldNotTake) {
  job::Setup s;
  s.bad[2] = {{40}};
  Start(s);
  ChipProgram(0, 30, 2, 0x5A);
  CheckInvariants();
  ChipProgram(0, 30, 2, 0x5A);
  EXPECT_NONFATAL_FAILURE(CheckInvariants(), "DUT 0: block 30 page 2 programmed 2 times since its last erase");
  CheckInvariants();  // reported once

  for (uint32_t page : {0u, 1u, 0u, 1u}) ChipProgram(2, 40, page, 0x00);  // the layout's fills, at every scan
  CheckInvariants();
  ChipProgram(2, 40, 0, 0x5A);
  EXPECT_NONFATAL_FAILURE(CheckInvariants(), "DUT 2: factory-bad block 40 was programmed");

  ChipProgram(3, 9000, 63, 0x33, false);
  prog.Chip(3)->Write(2, NandLatch::kCommand, 0x90, prog.clock.NowUs(), true);
  prog.clock.AdvanceUs(1000);
  EXPECT_NONFATAL_FAILURE(CheckInvariants(), "DUT 3: 1 cycles while busy");

  prog.host.SectorSelectedGet(5, 0);
  EXPECT_NONFATAL_FAILURE(CheckInvariants(), "host fault: SectorSelectedGet: kind 5");
  prog.host.ClearRecords();

  // What the test allows passes; a run checks by itself.
  Allowed().reprogram = 0x2;
  ChipProgram(1, 30, 2, 0x5A);
  ChipProgram(1, 30, 2, 0x5A);
  CheckInvariants();
  ChipProgram(0, 31, 0, 0x5A);
  ChipProgram(0, 31, 0, 0x5A);
  EXPECT_NONFATAL_FAILURE(Run({"protect"}), "DUT 0: block 31 page 0 programmed 2 times");
}

TEST_F(JobHarnessTest, TheLayoutsZeroFillsOfAFactoryBadBlockAreNoViolation) {
  job::Setup s;
  s.bad[2] = {{5}};
  s.params = {{"Fill00 to Initial BB", 1}, {"Fill bad block with zero", 1}};
  s.image = job::Image(0, 8);
  Start(s);
  EXPECT_TRUE(Run({"powerup", "erase", "program", "verify", "powerdown"}));
  EXPECT_TRUE(prog.host.FailReports().empty());
  for (uint32_t page : {0u, 1u}) {
    EXPECT_EQ(prog.Chip(2)->ProgramCount(5, page), 3u) << "power-up, first program, power-down; page " << page;
    EXPECT_EQ(prog.Chip(2)->ZeroFillCount(5, page), 3u) << page;
  }
  EXPECT_TRUE(ImageAt(2));
}


// Logical blocks 8188..8191 under Skip: each socket's bad blocks move them differently across the die boundary.
TEST_F(JobHarnessTest, RoundTripAcrossTheDieBoundary) {
  job::Setup s;
  s.bad[1] = {{100}, {8190}};
  s.bad[2] = {{3}, {8192, 3}};
  s.bad[3] = {{5}, {9}, {13}, {9000}};
  s.image = job::Image(8188, 4).Spare(8189, 0, 4, 0x12).Blank(8190, 7);
  s.select = std::vector<uint32_t>{8188, 8189, 8190, 8191};
  s.erase_select = std::vector<uint32_t>{8186, 8187, 8188, 8189, 8190, 8191, 8192, 8193, 8194, 8195};
  Start(s);
  EXPECT_EQ(Map(1), (job::BlockMap{{8188, 8189}, {8189, 8191}, {8190, 8192}, {8191, 8193}}));
  EXPECT_EQ(Map(2), (job::BlockMap{{8188, 8189}, {8189, 8190}, {8190, 8191}, {8191, 8193}}));
  EXPECT_EQ(Map(3), (job::BlockMap{{8188, 8191}, {8189, 8192}, {8190, 8193}, {8191, 8194}}));
  EXPECT_TRUE(Run({"powerup", "erase", "blank", "program", "verify", "read"}));
  EXPECT_TRUE(prog.host.FailReports().empty());
  for (unsigned dut = 0; dut < 4; ++dut) EXPECT_TRUE(ImageAt(dut)) << dut;
  EXPECT_FALSE(ImageAt(1, Map(0))) << "not where a socket without bad blocks holds it";
  EXPECT_TRUE(ReadOutIsImage()) << "DUT 3";
  SetReadDut(1);
  EXPECT_TRUE(Run({"read", "powerdown"}));
  EXPECT_TRUE(ReadOutIsImage()) << "DUT 1";
  EXPECT_TRUE(MarksIntact());
  EXPECT_TRUE(prog.host.FailReports().empty()) << "power-down reports nothing";
}

}  // namespace job_harness_test
