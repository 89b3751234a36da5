// Scheme 215: the skip-with-partition layout with block pairs inside a special range: where the pairs land, the
// single skips around them, the budget a pair really costs, the selection, refusals at the scheme's lines and a
// whole job.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "bbm/partition/PartitionCore.h"
#include "support/JobHarness.h"
#include "support/SchemeKit.h"
#include "support/UserParams.h"

namespace partition_smp_v21_test {

using kit::Params;

constexpr uint32_t kScheme = 215;
constexpr uint32_t kPpb = 64;
constexpr const char* kFile = "BBMgr_Skip_Partition_V21";

// Partitions of whole blocks (first, last, data blocks), given in pages.
struct Part {
  uint32_t first, last, data;
};
Params V21Params(const std::vector<Part>& parts, uint32_t special_start, uint32_t special_end) {
  Params out = {{"SWP: Special Range Start Block", special_start},
                {"SWP: Special Range End Block", special_end},
                {"SMP Partition Number", static_cast<uint32_t>(parts.size())}};
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string n = "SMP Partition " + std::to_string(i + 1);
    out.emplace_back(n + " Start", parts[i].first * kPpb);
    out.emplace_back(n + " End", parts[i].last * kPpb);
    out.emplace_back(n + " Length", parts[i].data * kPpb);
  }
  return out;
}

class V21Scheme : public SchemeKit {
 protected:
  SchemeSetup Setup(const std::vector<Part>& parts, uint32_t special_start, uint32_t special_end) {
    SchemeSetup s;
    s.scheme = kScheme;
    s.user_params = V21Params(parts, special_start, special_end);
    return s;
  }
  uint32_t At(unsigned dut, uint32_t log) { return Translate(log)[dut]; }
};

// Partition 500..799 with the special range 510..599. DUT 1: bad 521, an odd position of the range; DUT 2: bad
// 650, behind it; DUT 3: bad 505, before it, so its pairs start on an odd block.
TEST_F(V21Scheme, PairsLandOnAdjacentGoodBlocksAndOtherBlocksSkipSingly) {
  SchemeSetup s = Setup({{500, 799, 280}}, 510, 599);
  s.bad[1] = {521};
  s.bad[2] = {650};
  s.bad[3] = {505};
  ASSERT_TRUE(StartRow(s).Ok());
  for (uint32_t log = 500; log <= 799; ++log) EXPECT_EQ(At(0, log), log);
  // DUT 1: the pair 520, 521 is skipped whole; everything behind it two blocks on.
  EXPECT_EQ(At(1, 519), 519u);
  EXPECT_EQ(At(1, 520), 522u);
  EXPECT_EQ(At(1, 521), 523u);
  EXPECT_EQ(At(1, 599), 601u);
  EXPECT_EQ(At(1, 600), 602u);
  EXPECT_EQ(At(1, 797), 799u);
  // DUT 2: one to one up to the bad block, one on after it.
  EXPECT_EQ(At(2, 649), 649u);
  EXPECT_EQ(At(2, 650), 651u);
  EXPECT_EQ(At(2, 798), 799u);
  // DUT 3: one on from 505; the range's pairs start on block 511.
  EXPECT_EQ(At(3, 504), 504u);
  EXPECT_EQ(At(3, 505), 506u);
  EXPECT_EQ(At(3, 510), 511u);
  EXPECT_EQ(At(3, 600), 601u);
  for (unsigned dut = 0; dut < 4; ++dut)
    for (uint32_t log = 510; log < 600; log += 2) {
      const uint32_t p = At(dut, log);
      EXPECT_EQ(At(dut, log + 1), p + 1) << "DUT " << dut << " pair at " << log;
      for (uint32_t b : s.bad[dut]) EXPECT_TRUE(b != p && b != p + 1) << "DUT " << dut << " pair at " << log;
    }
  EXPECT_TRUE(FailReports().empty());
}

// A range only partly inside the partition pairs nothing; the default range lies beyond a small device.
TEST_F(V21Scheme, ARangeNotWhollyInsideAPartitionPairsNothing) {
  SchemeSetup s = Setup({{0, 15, 10}, {16, 31, 10}}, 14, 17);
  s.dev_blocks = 40;
  s.bad[1] = {4, 16};
  ASSERT_TRUE(StartRow(s).Ok());
  EXPECT_EQ(TranslateRange(3, 3), (std::vector<Phys>{{3, 3, 3, 3}, {4, 5, 4, 4}, {5, 6, 5, 5}}));
  EXPECT_EQ(TranslateRange(16, 2), (std::vector<Phys>{{16, 17, 16, 16}, {17, 18, 17, 17}}));
}

// Partition 500..529 with 27 data blocks (budget 3) and the range 510..519. DUT 0's bad 511 and 513 cost two
// pairs: its last data block would land on 530, past the End, so it is failed though two bad blocks fit the
// budget. DUT 1's two bad blocks at the tail cost one each; DUT 2's bad 520 costs its pair and still fits.
TEST_F(V21Scheme, ASocketWhosePairsPushTheDataPastTheEndIsFailed) {
  SchemeSetup s = Setup({{500, 529, 27}}, 510, 519);
  s.bad[0] = {511, 513};
  s.bad[1] = {528, 529};
  s.bad[2] = {518};
  s.bad[3] = {511, 513, 515, 517};  // over the counted budget: reported once
  ASSERT_TRUE(StartRow(s).Ok());
  ASSERT_EQ(FailReports().size(), 2u);
  EXPECT_EQ(FailReports()[0].mask, 0x1);
  EXPECT_EQ(FailReports()[1].mask, 0x8);
  for (const sim::FailReport& f : FailReports()) {
    EXPECT_EQ(f.op, AlgorithmTypes::READ);
    EXPECT_EQ(f.address, 0u);
    EXPECT_EQ(f.data, 1);
  }
  const std::vector<std::string>& log = EventLog();
  EXPECT_EQ(std::count(log.begin(), log.end(), "Not enough blocks in partition 0 on DUT4 \n"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "Not enough blocks in partition 0 on DUT1 \n"), 1);
  EXPECT_EQ(Translate(526)[1], 526u);
  EXPECT_EQ(Translate(526)[2], 528u);

  // The host's answer 0 ends the scan at the first report.
  Fresh();
  prog.host.PushFailAnswer(0);
  const sim::CallResult r = Start(s);
  ASSERT_TRUE(r.Ok());
  EXPECT_EQ(r.value, 1);
  EXPECT_EQ(FailReports().size(), 1u);
}

// A socket over the counted budget in one partition and short of pairs in the next is reported once; both lines
// are posted.
TEST_F(V21Scheme, ASocketOverBudgetAndShortOfPairsIsReportedOnce) {
  SchemeSetup s = Setup({{0, 29, 27}, {500, 529, 27}}, 510, 519);
  s.bad[0] = {1, 2, 3, 4, 511, 513};
  ASSERT_TRUE(StartRow(s).Ok());
  ASSERT_EQ(FailReports().size(), 1u);
  EXPECT_EQ(FailReports()[0].mask, 0x1);
  EXPECT_EQ(FailReports()[0].op, AlgorithmTypes::READ);
  const std::vector<std::string>& log = EventLog();
  EXPECT_EQ(std::count(log.begin(), log.end(), "Not enough blocks in partition 1 on DUT4 \n"), 1);
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& l) { return l.rfind("Not enough blocks in partition 0", 0) == 0; }),
            1);
}

TEST_F(V21Scheme, SelectionKeepsOnlyTheDataRunsWithOneCommit) {
  SchemeSetup s;
  s.scheme = kScheme;
  s.dev_blocks = 40;
  s.user_params = {{"SMP Partition Number", 2},   {"SMP Partition 1 Start", 130}, {"SMP Partition 1 End", 1000},
                   {"SMP Partition 1 Length", 100}, {"SMP Partition 2 Start", 1024}, {"SMP Partition 2 End", 2047},
                   {"SMP Partition 2 Length", 128}};
  ASSERT_TRUE(BuildRow(s).Ok());
  std::vector<uint32_t> order;
  for (const sim::HostEvent& e : prog.host.EventsOf(sim::HostEventKind::kSectorSelectSet)) {
    EXPECT_EQ(e.arg0, kSelectProgram);
    EXPECT_EQ(e.arg2, 0u);
    order.push_back(e.arg1);
  }
  std::vector<uint32_t> want;
  for (uint32_t b = 31; b >= 18; --b) want.push_back(b);
  for (uint32_t b = 15; b >= 4; --b) want.push_back(b);
  for (uint32_t b : {0u, 1u}) want.push_back(b);
  for (uint32_t b = 32; b < 40; ++b) want.push_back(b);
  EXPECT_EQ(order, want);
  EXPECT_EQ(prog.host.CountOf(sim::HostEventKind::kSectorSelectCommit), 1u);
  EXPECT_TRUE(scheme->HasSpecialBBmark());
  EXPECT_EQ(scheme->GetSpecialBBmark()[0], 3);
  EXPECT_EQ(scheme->GetSpecialBBmark()[63], 15);
}

TEST_F(V21Scheme, RefusalsCarryTheSchemesLines) {
  const struct {
    Params params;
    RaisedError want;
  } rows[] = {
      {{{"SWP: Special Range End Block", 3709}},
       {553, 268, kFile, "The special Range must have even number of blocks!"}},
      {{}, {553, 281, kFile, "Missing parameter: SMP Partition Number"}},
      {V21Params({{0, 9, 5}}, 509, 3708), {0, 0, "", ""}},
      {V21Params({{0, 16385, 5}}, 509, 3708), {553, 310, kFile, "Partition End Address exceeds device size."}},
      {V21Params({{100, 109, 10}, {10, 19, 10}}, 509, 3708),
       {553, 131, kFile,
        "Partitions out of order: SMP Partition 2 starts at block 10, before the data of SMP Partition 1 ends "
        "(block 110)"}},
  };
  for (const auto& row : rows) {
    SchemeSetup s;
    s.scheme = kScheme;
    s.user_params = row.params;
    const sim::CallResult r = BuildRow(s);
    if (row.want.code == 0)
      EXPECT_TRUE(r.Ok()) << r.message;
    else
      EXPECT_EQ(ErrorOf(r), row.want);
  }
}

// ---- A whole job ----

class V21Job : public JobHarness {};

// Partition 0..15 with 10 data blocks, the range 4..9. DUT 1: bad 5, so logical 4..9 go in pairs to 6..11; DUT 2:
// bad 2, so 2..3 go to 3..4 and the pairs start on block 5; DUT 3: bad 12, behind the data.
TEST_F(V21Job, EverySocketHoldsItsPairsAndNothingElse) {
  job::Setup s;
  s.scheme = kScheme;
  s.params = V21Params({{0, 15, 10}}, 4, 9);
  s.bad[1] = {{5}};
  s.bad[2] = {{2}};
  s.bad[3] = {{12}};
  s.image = job::Image(0, 20);
  Start(s);
  ASSERT_TRUE(Run({"powerup", "program", "verify", "powerdown"}));
  EXPECT_TRUE(prog.host.FailReports().empty());
  const std::vector<uint32_t> phys[4] = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
                                         {0, 1, 2, 3, 6, 7, 8, 9, 10, 11},
                                         {0, 1, 3, 4, 5, 6, 7, 8, 9, 10},
                                         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}};
  for (unsigned dut = 0; dut < 4; ++dut) {
    job::BlockMap map;
    std::vector<uint32_t> rest;
    for (uint32_t log = 0; log < 10; ++log) map.emplace_back(log, phys[dut][log]);
    for (uint32_t b = 0; b < 24; ++b)
      if (std::find(phys[dut].begin(), phys[dut].end(), b) == phys[dut].end() && !prog.Chip(dut)->IsFactoryBad(b))
        rest.push_back(b);
    EXPECT_TRUE(ImageAt(dut, map)) << "DUT " << dut;
    EXPECT_TRUE(Erased(dut, rest)) << "DUT " << dut;
  }
  EXPECT_TRUE(MarksIntact());
}

}  // namespace partition_smp_v21_test
