// Scheme 213: partitions packed in the image, each placed at a physical start of its own on the chip and pushed
// up by every bad block below it; blocks outside the partitions deselected; refusals; a whole job; the schemes of
// this family through progsim.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "support/JobHarness.h"
#include "support/ProgsimRun.h"
#include "support/SchemeKit.h"
#include "support/UserParams.h"

namespace partition_mtk_mtd_test {

using kit::Params;

constexpr uint32_t kScheme = 213;
constexpr uint32_t kBlockBytes = kit::kMainBytes * kit::kPagesPerBlk;  // 131072
constexpr const char* kFile = "BBMgr_MTK_MTD_MP";

// Partition i at physical block `phys` with `blocks` data blocks (in bytes, as the parameters give them).
void AddPartition(Params& out, uint32_t i, uint32_t phys, uint32_t blocks) {
  out.emplace_back("Partition " + std::to_string(i) + " Physical Start", phys * kBlockBytes);
  out.emplace_back("Partition " + std::to_string(i) + " Data Size", blocks * kBlockBytes);
}

class MtdScheme : public SchemeKit {
 protected:
  SchemeSetup Setup(const Params& params) {
    SchemeSetup s;
    s.scheme = kScheme;
    s.user_params = params;
    return s;
  }
};

TEST_F(MtdScheme, EachPartitionStartsAtItsPhysicalBlockPushedByTheBadBlocksBelow) {
  // Partition 0: 0x100000 / 0x60000 bytes = block 8, 3 blocks; partition 1: block 100, 4 blocks, and a remainder
  // below a block that is dropped.
  Params p = {{"Partition 0 Physical Start", 0x100000}, {"Partition 0 Data Size", 0x60000}};
  p.emplace_back("Partition 1 Physical Start", 100 * kBlockBytes + 5);
  p.emplace_back("Partition 1 Data Size", 4 * kBlockBytes + kBlockBytes - 1);
  SchemeSetup s = Setup(p);
  s.bad[1] = {3};
  s.bad[2] = {9};
  ASSERT_TRUE(StartRow(s).Ok());
  EXPECT_EQ(TranslateRange(0, 3), (std::vector<Phys>{{8, 9, 8, 8}, {9, 10, 10, 9}, {10, 11, 11, 10}}));
  EXPECT_EQ(Translate(3), (Phys{100, 101, 101, 100}));
  EXPECT_EQ(Translate(6), (Phys{103, 104, 104, 103}));
  EXPECT_EQ(ProgBlocks(), kit::kDevBlocks);
  const std::vector<std::string>& log = EventLog();
  EXPECT_EQ(std::count(log.begin(), log.end(), "Partition #0: PhyStartBlock#8, DataStartBlock#0, DataBlocks#3\n"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "Partition #1: PhyStartBlock#100, DataStartBlock#3, DataBlocks#4\n"),
            1);
}

// Partition 0 unused but sized: partition 1's data still follows it in the image; the blocks of no used partition
// are deselected and have no translation.
TEST_F(MtdScheme, BlocksOfNoUsedPartitionAreDeselectedAndRaiseWhenTranslated) {
  Params p = {{"Partition 0 Data Size", 2 * kBlockBytes}};
  AddPartition(p, 1, 50, 3);
  prog.host.SelectAll(kSelectProgram, true);
  ASSERT_TRUE(StartRow(Setup(p)).Ok());
  EXPECT_EQ(TranslateRange(2, 3), (std::vector<Phys>{{50, 50, 50, 50}, {51, 51, 51, 51}, {52, 52, 52, 52}}));
  for (uint32_t b = 0; b < 8; ++b) EXPECT_EQ(prog.host.IsSelected(kSelectProgram, b), b >= 2 && b < 5) << b;
  EXPECT_FALSE(prog.host.IsSelected(kSelectProgram, kit::kDevBlocks - 1));
  for (uint32_t log : {0u, 5u}) {
    sim::CallResult r = prog.host.Call("translate", [&] {
      uint32_t phys[4];
      scheme->BlockNumTranslate(log, phys);
    });
    EXPECT_EQ(ErrorOf(r), (RaisedError{40, 132, kFile, ""})) << log;
  }
  // A socket whose bad blocks push the partition past the device end.
  Params top;
  AddPartition(top, 0, kit::kDevBlocks - 2, 2);
  SchemeSetup s = Setup(top);
  s.bad[3] = {7};
  ASSERT_TRUE(StartRow(s).Ok());
  EXPECT_EQ(Translate(0), (Phys{16382, 16382, 16382, 16383}));
  sim::CallResult r = prog.host.Call("translate", [&] {
    uint32_t phys[4];
    scheme->BlockNumTranslate(1, phys);
  });
  EXPECT_EQ(r.code, 40u);
}

TEST_F(MtdScheme, PartitionsSharingChipBlocksAreRefused) {
  Params p;
  AddPartition(p, 0, 10, 5);
  AddPartition(p, 3, 14, 2);
  EXPECT_EQ(ErrorOf(BuildRow(Setup(p))),
            (RaisedError{553, 79, kFile, "Partitions overlap: Partition 0 (blocks 10..14) and Partition 3 (blocks 14..15)"}));
  Params apart;
  AddPartition(apart, 0, 10, 5);
  AddPartition(apart, 3, 15, 2);
  EXPECT_TRUE(BuildRow(Setup(apart)).Ok());
}

// ---- A whole job ----

class MtdJob : public JobHarness {};

// Partition 0: image blocks 0..2 at block 8; partition 1: image blocks 3..6 at block 20; image blocks 7..9 belong
// to no partition. DUT 2's bad block 15 lies below partition 1's start: partition 1 moves up by one there only.
TEST_F(MtdJob, APartitionShiftsOnlyOnTheSocketWithABadBlockBelowIt) {
  job::Setup s;
  s.scheme = kScheme;
  AddPartition(s.params, 0, 8, 3);
  AddPartition(s.params, 1, 20, 4);
  s.bad[2] = {{15}};
  s.image = job::Image(0, 10);
  Start(s);
  ASSERT_TRUE(Run({"powerup", "program", "verify", "powerdown"}));
  EXPECT_TRUE(prog.host.FailReports().empty());
  for (unsigned dut = 0; dut < 4; ++dut) {
    job::BlockMap map;
    for (uint32_t log = 0; log < 3; ++log) map.emplace_back(log, 8 + log);
    for (uint32_t log = 3; log < 7; ++log) map.emplace_back(log, 20 + (log - 3) + (dut == 2 ? 1 : 0));
    EXPECT_TRUE(ImageAt(dut, map)) << "DUT " << dut;
    std::vector<uint32_t> rest;
    for (uint32_t b = 0; b < 32; ++b) {
      const bool target = (b >= 8 && b < 11) || (b >= (dut == 2 ? 21u : 20u) && b < (dut == 2 ? 25u : 24u));
      if (!target && !prog.Chip(dut)->IsFactoryBad(b)) rest.push_back(b);
    }
    EXPECT_TRUE(Erased(dut, rest)) << "DUT " << dut;
  }
  for (uint32_t log = 7; log < 10; ++log) EXPECT_FALSE(prog.host.IsSelected(kSelectProgram, log)) << log;
  EXPECT_TRUE(MarksIntact());
}

// ---- Through progsim ----

TEST(PartitionProgsimIX, TheSchemesRunWithTheirUserParameters) {
  const std::string image = ::testing::TempDir() + std::to_string(getpid()) + "_partition_ix.bin";
  ASSERT_EQ(kit::Progsim("--make-image " + image + ":16").status, 0);
  const std::string base = "--image " + image + " --ops powerup,program,verify,powerdown";
  std::string qmp;
  for (uint32_t n = 1; n <= 16; ++n) {
    const std::string p = "--param 'QMP Partition " + std::to_string(n);
    qmp += n == 1 ? p + " Start=0' " + p + " End=15' " + p + " Length=12' "
                  : p + " Start=0xFFFFFFFF' " + p + " End=0xFFFFFFFF' " + p + " Length=0' ";
  }
  // 219 judges main-area marks only, which progsim does not place: its chips carry none.
  const struct {
    const char* scheme;
    std::string params;
  } cases[] = {
      {"219", qmp + "--param 'bad block detection=1' --param 'Check BB Marker In DataFile=0' "
                    "--param 'BBM location in Main Area=5'"},
      {"215", "--bad 2:3,9 --param 'SWP: Special Range Start Block=4' --param 'SWP: Special Range End Block=7' "
              "--param 'SMP Partition Number=1' --param 'SMP Partition 1 Start=0' --param 'SMP Partition 1 End=1023' "
              "--param 'SMP Partition 1 Length=640'"},
      {"148", "--bad 2:3,9 --param 'Bad Block Table Size=100' --param 'Bit Mask Table Size=2048'"},
      {"213", "--bad 2:3,9 --param 'Partition 0 Physical Start=0x100000' --param 'Partition 0 Data Size=0x80000' "
              "--param 'Partition 1 Physical Start=0x200000' --param 'Partition 1 Data Size=0x100000'"},
  };
  for (const auto& c : cases) {
    const kit::ProgsimRun r = kit::Progsim(base + " --param 'Bad block handling type=" + c.scheme + "' " + c.params);
    EXPECT_EQ(r.status, 0) << c.scheme << "\n" << r.out;
    EXPECT_EQ(kit::LastLine(r.out), "job passed: 4 sockets programmed and verified") << c.scheme << "\n" << r.out;
  }
  std::remove(image.c_str());
}

}  // namespace partition_mtk_mtd_test
