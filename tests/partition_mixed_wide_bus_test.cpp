// Scheme 156 on a 16-bit bus: the BB-map table pages each socket was given, programmed onto its chips, are read
// back at the next power-up as the same tables (the scan's words turned into the bytes the writer built, on every
// processor).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "bbm/partition/BBMgr_MixedStyleMPF.h"
#include "support/SchemeKit.h"

namespace partition_mixed_wide_bus_test {

constexpr uint32_t kMainWords = 1024;  // 2048 + 64 bytes a page, as on the 8-bit device
constexpr uint32_t kSpareWords = 32;
constexpr uint32_t kPageBytes = (kMainWords + kSpareWords) * 2;

class MixedWideBus : public SchemeKit {
 protected:
  // The blank-check answer is kept for the module's life: none from another test's scheme is kept.
  void SetUp() override { SchemeKit::SetUp(); BBMgr_MixedStyleMPF::ForgetKeptBlankCheckAnswer(); }
  void TearDown() override { SchemeKit::TearDown(); BBMgr_MixedStyleMPF::ForgetKeptBlankCheckAnswer(); }
};

TEST_F(MixedWideBus, TheTablesWrittenAreTheTablesReadBack) {
  // Style 3 on blocks 200..202: a copy on each.
  SchemeSetup s;
  s.scheme = 156;
  s.user_params = {{kit::kSchemeParam, 156},
                   {"QMP Partition 1 Start", 200},
                   {"QMP Partition 1 End", 202},
                   {"QMP Partition 1 Length", 3},
                   {"QMP Partition 1 Attribute", 0xFFFF0003u}};
  s.data_width = 16;
  s.page_size = kMainWords;
  s.spare_size = kSpareWords;
  s.bad = {{{3000}, {12000}, {}, {7000, 9001}}};
  ASSERT_TRUE(Start(s).Ok());
  ASSERT_EQ(scheme->BB_TableGetNumPages(), 6) << "two table pages a copy";
  SetWindow(kit::ImageWindow::Blocks(200, 3));
  for (uint32_t blk = 200; blk <= 202; ++blk)
    for (uint32_t page = 0; page < 2; ++page) {
      const PageData got = Page(blk, page);
      for (unsigned d = 0; d < 4; ++d) {
        ASSERT_NE(got.data[d], nullptr);
        pages.Set(d, blk, page, std::vector<uint8_t>(got.data[d], got.data[d] + kPageBytes));
      }
    }
  EnableDuts(0x0F);
  scheme->BB_InitialHandleBBMark();
  const sim::CallResult r = TableScan();
  ASSERT_TRUE(r.Ok());
  EXPECT_EQ(r.value, SchemeDriver::kSchemeTable);
  const std::vector<std::pair<uint32_t, uint8_t>> want = {{3000, 0x01}, {12000, 0x02}, {7000, 0x08}, {9001, 0x08}};
  for (const auto& [block, bits] : want) EXPECT_EQ(scan_table[block], bits) << "block " << block;
  uint32_t marked = 0;
  for (uint8_t bits : scan_table) marked += bits != 0;
  EXPECT_EQ(marked, want.size());
}

}  // namespace partition_mixed_wide_bus_test
