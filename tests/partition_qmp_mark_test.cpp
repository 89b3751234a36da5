// Scheme 219: the QMP partition layout with bad blocks found by a mark in the main area of chosen pages: which
// pages and bytes are judged, the parameters that move them, the table handed back, and a whole job in which a
// block with a main-area mark is skipped and a block with only a spare mark is programmed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "support/JobHarness.h"
#include "support/PartitionParams.h"
#include "support/SchemeKit.h"
#include "support/UserParams.h"

namespace partition_qmp_mark_test {

constexpr uint32_t kScheme = 219;
constexpr uint32_t kBlocks = 128;  // a small device keeps the scans short

std::vector<uint8_t> PageWith(uint32_t column, uint8_t value) {
  std::vector<uint8_t> page(kit::kPageBytes, 0xFF);
  page[column] = value;
  return page;
}

class QmpMarkScheme : public SchemeKit {
 protected:
  SchemeSetup Setup(const kit::Params& extra = {}) {
    SchemeSetup s;
    s.scheme = kScheme;
    s.user_params = kit::PartitionParams({{0, 99, 90}});
    s.dev_blocks = kBlocks;
    s.user_params.insert(s.user_params.end(), extra.begin(), extra.end());
    return s;
  }
  // Suspects on every run: DUT 0 block 10 main byte 0 = 00 on page 1; DUT 1 block 11 a spare mark on page 0 with
  // a clean main area; DUT 2 block 12 main byte 0 = 00 on page 2; DUT 3 block 13 main byte 5 = 00 on page 0.
  void Suspects() {
    pages.Set(0, 10, 1, PageWith(0, 0x00));
    pages.Set(1, 11, 0, PageWith(kit::kMainBytes, 0x00));
    pages.Set(2, 12, 2, PageWith(0, 0x00));
    pages.Set(3, 13, 0, PageWith(5, 0x7F));
  }
  std::vector<std::pair<uint32_t, uint8_t>> BadEntries() const {
    std::vector<std::pair<uint32_t, uint8_t>> out;
    for (uint32_t b = 0; b < scan_table.size(); ++b)
      if (scan_table[b] != 0) out.emplace_back(b, scan_table[b]);
    return out;
  }
  std::vector<uint32_t> PagesOf(uint32_t block) const {
    std::vector<uint32_t> out;
    for (const auto& r : pages_read)
      if (r.first == block) out.push_back(r.second);
    return out;
  }
};

// The page check judges only the main-area mark: a spare mark alone leaves a block good, and moving the mark
// (its byte, its pages, its length) moves the verdict.
TEST_F(QmpMarkScheme, OnlyTheMainAreaMarkOnTheMarkPagesDecides) {
  using Bad = std::vector<std::pair<uint32_t, uint8_t>>;
  const struct {
    const char* what;
    kit::Params params;
    Bad bad;
    std::vector<uint32_t> pages;  // the pages read of each block
  } cases[] = {
      {"defaults: byte 0 of pages 0 and 1", {}, {{10, 0x1}}, {0, 1}},
      {"byte 5", {{"BBM location in Main Area", 5}}, {{13, 0x8}}, {0, 1}},
      {"bytes 0..5", {{"BBM bytes in Main Area", 6}}, {{10, 0x1}, {13, 0x8}}, {0, 1}},
      {"pages 1..2", {{"BBM location Page within Block", 1}}, {{10, 0x1}, {12, 0x4}}, {1, 2}},
      {"pages 0..2", {{"BBM location Pages", 3}}, {{10, 0x1}, {12, 0x4}}, {0, 1, 2}},
      {"no page", {{"BBM location Pages", 0}}, {}, {}},
      {"no byte", {{"BBM bytes in Main Area", 0}}, {}, {0, 1}},
      {"page 64 refused", {{"BBM location Page within Block", 64}}, {{10, 0x1}}, {0, 1}},
      {"63 pages from page 2 refused", {{"BBM location Page within Block", 2}, {"BBM location Pages", 63}},
       {{12, 0x4}},
       {2, 3}},
      {"byte 2048 refused", {{"BBM location in Main Area", 2048}}, {{10, 0x1}}, {0, 1}},
      {"2044 bytes from 5 refused", {{"BBM location in Main Area", 5}, {"BBM bytes in Main Area", 2044}},
       {{13, 0x8}},
       {0, 1}},
      {"last page: the count stops at the block", {{"BBM location Page within Block", 63}}, {}, {63}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(StartRow(Setup(c.params)).Ok());
    Suspects();
    const sim::CallResult r = CheckPagesScan();
    ASSERT_TRUE(r.Ok()) << r.message;
    EXPECT_EQ(r.value, SchemeDriver::kSchemeTable);
    EXPECT_EQ(BadEntries(), c.bad);
    EXPECT_EQ(PagesOf(10), c.pages);
    EXPECT_EQ(PagesOf(kBlocks - 1), c.pages);
  }
}

TEST_F(QmpMarkScheme, TheLogShowsTheMarkInForceAndEveryScanStartsClean) {
  ASSERT_TRUE(StartRow(Setup({{"BBM location in Main Area", 7}, {"BBM location Page within Block", 64}})).Ok());
  const std::vector<std::string> want = {
      "If use the BBM specified BBM detection, then:\n",
      "BB location in Main Area: #7(byte or word, depends on device, 0 based), takes #1 bytes\n",
      "In page #0 to #1, (0 based) of each block\n", "----------------------------------------------\n"};
  const auto& log = EventLog();
  EXPECT_TRUE(std::search(log.begin(), log.end(), want.begin(), want.end()) != log.end());
  EXPECT_EQ(scheme->BB_QueryStyle(), BBMARK_PAGECHECK);
  pages.Set(1, 40, 0, PageWith(7, 0x00));
  ASSERT_TRUE(CheckPagesScan().Ok());
  EXPECT_EQ(BadEntries(), (std::vector<std::pair<uint32_t, uint8_t>>{{40, 0x2}}));
  pages = kit::PageSource();
  pages.Set(3, 41, 1, PageWith(7, 0xFE));
  EXPECT_EQ(scheme->BB_InitialHandleBBMark(), 1);  // as the algorithm does before every scan
  ASSERT_TRUE(CheckPagesScan().Ok());
  EXPECT_EQ(BadEntries(), (std::vector<std::pair<uint32_t, uint8_t>>{{41, 0x8}}));
}

// On a 16-bit device a 3-byte mark at word 10 compares word 10 whole and word 11 in its low byte.
TEST_F(QmpMarkScheme, ASixteenBitMarkComparesWholeWordsAndAnOddLastByte) {
  SchemeSetup s = Setup({{"BBM location in Main Area", 10}, {"BBM bytes in Main Area", 3}});
  s.data_width = 16;
  s.page_size = 1024;
  s.spare_size = 32;
  ASSERT_TRUE(StartRow(s).Ok());
  std::vector<uint16_t> expect(1024), mask(1024);
  int page = -1;
  scheme->BB_MarkQueryPage(1, 0, page, expect.data(), mask.data());
  EXPECT_EQ(page, 1);
  for (uint32_t j = 0; j < 1024; ++j) {
    EXPECT_EQ(expect[j], 0xFFFF) << j;
    EXPECT_EQ(mask[j], j == 10 ? 0x0000 : j == 11 ? 0xFF00 : 0xFFFF) << j;
  }
  std::vector<uint16_t> results(1024, 0);
  results[12] = 0x1;
  EXPECT_EQ(scheme->BB_MarkAnalyzePageResult(1, 3, results.data()), 0);
  results[11] = 0x4;
  EXPECT_EQ(scheme->BB_MarkAnalyzePageResult(1, 3, results.data()), 0x4);
}

TEST_F(QmpMarkScheme, PartitionErrorsCarryTheQualcommFile) {
  SchemeSetup s = Setup();
  s.user_params = kit::PartitionParams({{0, 16384, 90}});
  const sim::CallResult r = BuildRow(s);
  EXPECT_EQ(ErrorOf(r), (RaisedError{553, 72, "BBMgr_QualcommMPF", "Partition End Address exceeds device size."}));
}

// ---- A whole job ----

class QmpMarkJob : public JobHarness {};

// Partition 0..31 with 28 data blocks. DUT 1: block 20 has main byte 0 = 00 on page 1, spare clean; DUT 2: block
// 21 has a spare mark on page 0, main area clean. Only DUT 1's block 20 is bad: its data moves on by one; DUT 2's
// block 21 takes its own data. With the mark at byte 5, DUT 1's block 20 is good and DUT 3's block 22 (byte 5 of
// page 0) is bad. A block judged good is erased marks and all before it is programmed.
TEST_F(QmpMarkJob, AMainAreaMarkSkipsTheBlockAndASpareMarkDoesNot) {
  for (const uint32_t loc : {0u, 5u}) {
    SCOPED_TRACE(testing::Message() << "mark at byte " << loc);
    for (unsigned dut = 0; dut < 4; ++dut) prog.Chip(dut)->Wipe();
    job::Setup s;
    s.scheme = kScheme;
    s.params = kit::PartitionParams({{0, 31, 28}});
    s.params.emplace_back("bad block detection", 1);
    // The data overwrite the main-area marks: power-down must not judge the programmed pages again.
    s.params.emplace_back("Check BB Marker In DataFile", 0);
    if (loc != 0) s.params.emplace_back("BBM location in Main Area", loc);
    s.marks[1] = {{20, 1, 0, 0x00}};
    s.marks[2] = {{21, 0, job::kMainBytes, 0x00}};
    s.marks[3] = {{22, 0, 5, 0x00}};
    s.image = job::Image(0, 32);
    s.erase_select = std::vector<uint32_t>();
    for (uint32_t b = 0; b < 40; ++b) s.erase_select->push_back(b);
    s.allow.bad_block_writes = loc == 0 ? 0xC : 0x6;  // the blocks judged good whose marks the chip counts
    Start(s);
    for (unsigned dut = 0; dut < 4; ++dut) prog.Chip(dut)->SetBadBlockErase(sim::BadBlockErase::kMarksGo);
    ASSERT_TRUE(Run({"powerup", "erase", "program", "verify", "powerdown"}));
    EXPECT_TRUE(prog.host.FailReports().empty());
    const uint32_t bad_on[4] = {job::kNowhere, loc == 0 ? 20u : job::kNowhere, job::kNowhere,
                                loc == 0 ? job::kNowhere : 22u};
    for (unsigned dut = 0; dut < 4; ++dut) {
      job::BlockMap map;
      for (uint32_t log = 0, phys = 0; log < 28; ++log, ++phys) {
        if (phys == bad_on[dut]) ++phys;
        map.emplace_back(log, phys);
      }
      EXPECT_TRUE(ImageAt(dut, map)) << "DUT " << dut;
      if (bad_on[dut] != job::kNowhere) {
        EXPECT_EQ(prog.Chip(dut)->ProgramCount(bad_on[dut], 0), 0u) << "DUT " << dut;
      }
    }
  }
}

}  // namespace partition_qmp_mark_test
