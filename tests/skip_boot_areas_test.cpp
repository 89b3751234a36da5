// Boot-area layouts: the Phoenix two-partition skip (203) and the PAN boot-area replacement schemes (127, 169).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/JobHarness.h"
#include "support/SchemeKit.h"
#include "support/SocketReports.h"

namespace skip_boot_areas_test {

using kit::BlockRun;
using kit::Phys;
constexpr uint32_t kNo = BadBlockMgr::kNoBlock;

std::vector<std::string> LinesWith(const std::vector<std::string>& log, const std::string& part) {
  std::vector<std::string> out;
  for (const std::string& l : log)
    if (l.find(part) != std::string::npos) out.push_back(l);
  return out;
}

// ---- Phoenix ----

class Phoenix : public SocketReportKit {
 protected:
  SchemeSetup Setup(std::optional<uint32_t> length = std::nullopt) {
    SchemeSetup s;
    s.scheme = 203;
    if (length) s.user_params = {{"Phoenix FileSystem Partition Length", *length}};
    return s;
  }
  std::vector<uint8_t> ReportMasks() const {
    std::vector<uint8_t> out;
    for (const sim::FailReport& f : FailReports()) out.push_back(f.mask);
    return out;
  }
};

TEST_F(Phoenix, BootBlocksTakeTheFirstGoodOfZeroToSevenAndTheFileSystemStartsAtEight) {
  SchemeSetup s = Setup();
  s.bad = {{{}, {1, 2}, {8, 10}, {1, 2, 3, 4}}};
  ASSERT_TRUE(StartRow(s).Ok());
  EXPECT_EQ(TranslateRange(0, 6),
            (std::vector<Phys>{{0, 0, 0, 0}, {1, 3, 1, 5}, {2, 4, 2, 6}, {3, 5, 3, 7}, {8, 8, 9, 8}, {9, 9, 11, 9}}));
  EXPECT_EQ(ProgBlocks(), 16384u);
  EXPECT_EQ(ReadBlocks(), 16384u);
  EXPECT_TRUE(FailReports().empty()) << "four bad blocks in 0..7 are the boot area's allowance";
  // A logical block beyond the device's good blocks is unmapped rather than sent past the device.
  EXPECT_EQ(Translate(16379), (Phys{16383, 16383, kNo, 16383}));
  EXPECT_EQ(Translate(16383), (Phys{kNo, kNo, kNo, kNo}));
}

TEST_F(Phoenix, SelectsTheImageAndDeselectsTheRestOfTheDevice) {
  struct Case {
    std::optional<uint32_t> length;
    uint32_t image;  // 4 + L
  };
  for (const Case& c : {Case{std::nullopt, 16060}, Case{16000, 16004}, Case{0, 4}}) {
    ASSERT_TRUE(BuildRow(Setup(c.length)).Ok());
    uint32_t selected = 0, deselected = 0, commits = 0, out_of_order = 0;
    uint32_t next = 0;
    for (const sim::HostEvent& e : prog.host.Events()) {
      if (e.kind == sim::HostEventKind::kSectorSelectCommit) ++commits;
      if (e.kind != sim::HostEventKind::kSectorSelectSet) continue;
      if (e.arg0 != kSelectProgram || e.arg1 != next++ || e.arg2 != (e.arg1 < c.image ? 1u : 0u)) ++out_of_order;
      (e.arg2 != 0 ? selected : deselected)++;
    }
    EXPECT_EQ(selected, c.image);
    EXPECT_EQ(deselected, 16384 - c.image);
    EXPECT_EQ(out_of_order, 0u);
    EXPECT_EQ(commits, 1u);
  }
}

TEST_F(Phoenix, APartitionBeyondItsAllowanceFailsTheSocketOnce) {
  struct Case {
    std::optional<uint32_t> length;
    ReportCase reports;
  };
  const Case cases[] = {
      {std::nullopt, {{{{}, {}, {1, 2, 3, 5, 7}, {}}}, {}, {"Not enough blocks in partition 0 on skt 2 \n"}, {0x04}}},
      // L = 16360: reserve 16, the allowance.
      {16360, {{{BlockRun(100, 16), {}, {}, {}}}, {}, {}, {}}},
      {16360, {{{{}, BlockRun(100, 17), {}, {}}}, {}, {"Not enough blocks in partition 1 on skt 3 \n"}, {0x02}}},
      // L = 16000: reserve 376, the allowance stays 320 (a fuller list is the base's report).
      {16000, {{{BlockRun(100, 320), {}, {}, {}}}, {}, {}, {}}},
      // L = 16100: reserve 276, where the product allowed 320 and mapped the top blocks past the device.
      {16100, {{{BlockRun(100, 276), {}, {}, {}}}, {}, {}, {}}},
      {16100, {{{{}, {}, {}, BlockRun(100, 277)}}, {}, {"Not enough blocks in partition 1 on skt 1 \n"}, {0x08}}},
      // Both partitions over on one socket: one report; the host's stop ends the reports.
      {16360, {{{{1, 2, 3, 4, 5}, {}, {}, {}}}, {}, {"Not enough blocks in partition 0 on skt 4 \n"}, {0x01}}},
      {std::nullopt,
       {{{{1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}, {}, {}}},
        {0},
        {"Not enough blocks in partition 0 on skt 4 \n"},
        {0x01},
        true}},
  };
  for (const Case& c : cases) ExpectReports(Setup(c.length), c.reports, "Not enough blocks");
}

TEST_F(Phoenix, EveryImageBlockOfASocketWithinItsAllowanceLiesOnTheDevice) {
  // L = 16100, 276 bad blocks in the file system: the last image block lands on the last device block.
  SchemeSetup s = Setup(16100);
  s.bad = {{BlockRun(100, 276), {}, {}, BlockRun(100, 277)}};
  ASSERT_TRUE(StartRow(s).Ok());
  EXPECT_EQ(Translate(4 + 16100 - 1), (Phys{16383, 16107, 16107, kNo}));
  EXPECT_EQ(Translate(4 + 16100 - 2), (Phys{16382, 16106, 16106, 16383}));
}

TEST_F(Phoenix, RefusesAFileSystemLongerThanTheDeviceAndARefusedMap) {
  const char* f = "BBMgr_PhoenixSkipType";
  EXPECT_TRUE(BuildRow(Setup(16376)).Ok());
  EXPECT_EQ(ErrorOf(BuildRow(Setup(16377))),
            (RaisedError{553, 94, f, "the value of 'Phoenix FileSystem Partition Length' is over range! (16377)"}));
  EXPECT_EQ(
      ErrorOf(BuildRow(Setup(0x80000000u))),
      (RaisedError{553, 94, f, "the value of 'Phoenix FileSystem Partition Length' is over range! (2147483648)"}));
  // "BB: max allowed" above the file system leaves no default length.
  SchemeSetup s = Setup();
  s.blk_bad_max = 16380;
  EXPECT_EQ(
      ErrorOf(BuildRow(s)),
      (RaisedError{553, 94, f, "the value of 'Phoenix FileSystem Partition Length' is over range! (4294967292)"}));
  for (uint64_t n : {1u, 4u}) {
    EXPECT_EQ(ErrorOf(BuildRow(Setup(), n)),
              (RaisedError{553, 112, f, "No enough memory for the block maps (4 x 65536 bytes)"}));
    Destroy();
    EXPECT_EQ(prog.host.LiveBlocks(), 0u);
  }
}

// ---- PAN ----

class PanNoMap : public SchemeKit {
 protected:
  SchemeSetup Setup(uint32_t scheme, const std::vector<uint32_t>& bad, std::optional<uint32_t> allowed = std::nullopt) {
    SchemeSetup s;
    s.scheme = scheme;
    s.bad[1] = bad;
    if (allowed) s.user_params = {{"# of Allowable Bad Blocks in Boot Area", *allowed}};
    return s;
  }
  // The socket's replacements: every lower block that does not translate to itself.
  std::vector<std::array<uint32_t, 2>> Moved(unsigned dut) {
    std::vector<std::array<uint32_t, 2>> out;
    for (uint32_t log = 0; log < 480; ++log) {
      const uint32_t phys = Translate(log)[dut];
      if (phys != log) out.push_back({log, phys});
    }
    return out;
  }
};

TEST_F(PanNoMap, TheLowerPartsBadBlocksTakeTheReserveFromTheTopDown) {
  struct Case {
    std::vector<uint32_t> bad;
    std::vector<std::array<uint32_t, 2>> moved;
  };
  const Case cases[] = {
      {{3, 7}, {{3, 511}, {7, 510}}},
      {{3, 511}, {{3, 510}}},
      {{3, 7, 510, 511}, {{3, 509}, {7, 508}}},
      {{479, 480, 600}, {{479, 511}}},
      {{}, {}},
  };
  for (uint32_t scheme : {127u, 169u})
    for (const Case& c : cases) {
      ASSERT_TRUE(StartRow(Setup(scheme, c.bad)).Ok());
      EXPECT_EQ(Moved(1), c.moved) << scheme;
      EXPECT_TRUE(Moved(0).empty());
      EXPECT_EQ(ProgBlocks(), 480u);
      EXPECT_EQ(ReadBlocks(), 480u);
      EXPECT_TRUE(FailReports().empty());
    }
}

TEST_F(PanNoMap, SelectsNothingFromTheReserveUpAndCommitsNothing) {
  ASSERT_TRUE(BuildRow(Setup(127, {})).Ok());
  std::vector<uint32_t> deselected;
  for (const sim::HostEvent& e : prog.host.Events()) {
    EXPECT_NE(e.kind, sim::HostEventKind::kSectorSelectCommit);
    if (e.kind == sim::HostEventKind::kSectorSelectSet && e.arg0 == kSelectProgram && e.arg2 == 0)
      deselected.push_back(e.arg1);
  }
  EXPECT_EQ(deselected, BlockRun(480, 16384 - 480));
}

TEST_F(PanNoMap, EachSchemeCountsItsOwnLimit) {
  struct Case {
    uint32_t scheme;
    std::vector<uint32_t> bad;
    std::optional<uint32_t> allowed;
    std::vector<std::string> lines;
    std::optional<RaisedError> error;
  };
  const Case cases[] = {
      {127, BlockRun(600, 33), std::nullopt, {"Too many bad blocks in SKT3 (33 bad blks)"}, std::nullopt},
      {169, BlockRun(600, 33), std::nullopt, {}, std::nullopt},
      {127, BlockRun(600, 32), std::nullopt, {}, std::nullopt},
      {169,
       BlockRun(1, 33),
       std::nullopt,
       {"Too many bad blocks in Boot Storage Area of SKT3 (33 bad blks)"},
       std::nullopt},
      {169, BlockRun(500, 33), 12, {}, std::nullopt},
      {169, BlockRun(500, 33), 11, {"Too many bad blocks in Boot Storage Area of SKT3 (12 bad blks)"}, std::nullopt},
      // An allowance above the reserve lets the socket through, and its replacements run out (kept as the layout).
      {169,
       BlockRun(100, 33),
       40,
       {},
       RaisedError{40, 351, "BBMgr_PAN_No_Map_Config", "Too many bad blocks in Device"}},
      // A reported socket that has not enough replacements is out: the others go on, where the product ended the
      // operation with error 40.
      {127, BlockRun(100, 33), std::nullopt, {"Too many bad blocks in SKT3 (33 bad blks)"}, std::nullopt},
  };
  for (const Case& c : cases) {
    sim::CallResult r = StartRow(Setup(c.scheme, c.bad, c.allowed));
    if (c.error) {
      EXPECT_EQ(ErrorOf(r), *c.error);
      continue;
    }
    ASSERT_TRUE(r.Ok()) << ErrorOf(r);
    EXPECT_EQ(LinesWith(EventLog(), "Too many bad blocks"), c.lines) << c.scheme;
    ASSERT_EQ(FailReports().size(), c.lines.size());
    for (const sim::FailReport& f : FailReports()) {
      EXPECT_EQ(f.op, AlgorithmTypes::READ);
      EXPECT_EQ(f.mask, 0x02);
      EXPECT_EQ(f.address, 0u);
      EXPECT_EQ(f.data, 1u);
    }
  }
  // The reported socket's last lower bad block has no replacement: unmapped there.
  ASSERT_TRUE(StartRow(Setup(127, BlockRun(100, 33))).Ok());
  EXPECT_EQ(Translate(100), (Phys{100, 511, 100, 100}));
  EXPECT_EQ(Translate(131), (Phys{131, 480, 131, 131}));
  EXPECT_EQ(Translate(132), (Phys{132, kNo, 132, 132}));
}

TEST_F(PanNoMap, TheHostsStopEndsTheReports) {
  SchemeSetup s = Setup(127, BlockRun(600, 33));
  s.bad[2] = BlockRun(600, 40);
  Fresh();
  prog.host.PushFailAnswer(0);
  sim::CallResult r = Start(s);
  ASSERT_TRUE(r.Ok()) << ErrorOf(r);
  EXPECT_EQ(r.value, 1);
  ASSERT_EQ(FailReports().size(), 1u);
  EXPECT_EQ(FailReports()[0].mask, 0x02);
}

TEST_F(PanNoMap, ADeviceOutsideTheTableIsRefusedAtConstruction) {
  struct Case {
    uint32_t scheme;
    uint32_t main_words, pages;
    std::optional<RaisedError> error;
  };
  const Case cases[] = {
      {127, 1024, 64, RaisedError{40, 158, "BBMgr_PAN_No_Map", "Device with these parameters is not found in table"}},
      {169, 1024, 64,
       RaisedError{40, 162, "BBMgr_PAN_No_Map_Config", "Device with these parameters is not found in table"}},
      {127, 2048, 128, RaisedError{40, 158, "BBMgr_PAN_No_Map", "Device with these parameters is not found in table"}},
      {127, 4096, 64, std::nullopt},
  };
  for (const Case& c : cases) {
    SchemeSetup s = Setup(c.scheme, {});
    s.page_size = c.main_words;
    s.pages_per_blk = c.pages;
    sim::CallResult r = BuildRow(s);
    if (c.error)
      EXPECT_EQ(ErrorOf(r), *c.error);
    else
      EXPECT_TRUE(r.Ok()) << ErrorOf(r);
  }
  SchemeSetup s = Setup(127, {});
  s.dev_blocks = 256;
  EXPECT_EQ(ErrorOf(BuildRow(s)), (RaisedError{553, 212, "BBMgr_PAN_No_Map",
                                               "The boot area (512 blocks) lies beyond the device (256 blocks)"}));
}

// ---- Whole jobs ----

// Logical blocks of the PAN layout: a good lower block on itself, the k-th bad one on the k-th good block counted
// down from 511.
uint32_t PanPlace(uint32_t log, const std::function<bool(uint32_t)>& bad) {
  if (log >= 480) return job::kNowhere;
  if (!bad(log)) return log;
  uint32_t k = 0;
  for (uint32_t b = 0; b < log; ++b) k += bad(b) ? 1 : 0;
  for (uint32_t b = 512; b-- > 480;)
    if (!bad(b) && k-- == 0) return b;
  return job::kNowhere;
}

// Logical 0..3 on the first good blocks of 0..7, logical 4.. on the good blocks from 8.
uint32_t PhoenixPlace(uint32_t log, const std::function<bool(uint32_t)>& bad) {
  uint32_t b = log < 4 ? 0 : 8;
  for (uint32_t n = log < 4 ? log : log - 4;; ++b)
    if (!bad(b) && n-- == 0) return b;
}

std::vector<job::BadBlock> Bad(const std::vector<uint32_t>& blocks) {
  std::vector<job::BadBlock> out;
  for (uint32_t b : blocks) out.push_back({b});
  return out;
}

class BootAreaJobs : public JobHarness {};

TEST_F(BootAreaJobs, PanNoMapProgramsEachSocketsReplacementsFromTheTop) {
  job::Setup s;
  s.scheme = 127;
  s.placement = PanPlace;
  s.bad[0] = Bad({3, 7});
  s.bad[2] = Bad({3, 511});
  s.bad[3] = Bad({2, 5, 510, 511});
  s.image = job::Image(0, 8);
  s.erase_select = BlockRun(0, 512);
  s.read_dut = 3;
  Start(s);
  EXPECT_TRUE(Run({"powerup", "erase", "program", "verify", "read", "powerdown"}));
  EXPECT_TRUE(prog.host.FailReports().empty());
  for (unsigned dut = 0; dut < 4; ++dut) EXPECT_TRUE(ImageAt(dut)) << dut;
  EXPECT_EQ(PhysOf(3, 5), 508u);
  EXPECT_TRUE(ReadOutIsImage());
  EXPECT_TRUE(MarksIntact());
}

TEST_F(BootAreaJobs, PhoenixProgramsTheBootBlocksAndTheFileSystemOnEverySocket) {
  job::Setup s;
  s.scheme = 203;
  s.placement = PhoenixPlace;
  s.params = {{"Phoenix FileSystem Partition Length", 8}};
  s.bad[1] = Bad({1, 2});
  s.bad[2] = Bad({1, 8, 9});
  s.bad[3] = Bad({1, 2, 3, 4, 5});  // five in 0..7: failed and left out
  s.image = job::Image(0, 12);
  s.erase_select = BlockRun(0, 24);
  s.read_dut = 1;
  Start(s);
  EXPECT_TRUE(Run({"powerup", "erase", "program", "verify", "read", "powerdown"}));
  ASSERT_EQ(prog.host.FailReports().size(), 1u);
  EXPECT_EQ(prog.host.FailReports()[0].mask, 0x08);
  EXPECT_TRUE(EventLogHas("Not enough blocks in partition 0 on skt 1 \n"));
  EXPECT_EQ(prog.Chip(3)->Stats().programs, 0u);
  for (unsigned dut = 0; dut < 3; ++dut) EXPECT_TRUE(ImageAt(dut)) << dut;
  EXPECT_EQ(PhysOf(1, 3), 5u);
  EXPECT_EQ(PhysOf(2, 4), 10u);
  EXPECT_TRUE(Erased(0, {4, 5, 6, 7})) << "the boot area's spare blocks";
  EXPECT_TRUE(ReadOutIsImage());
  EXPECT_TRUE(MarksIntact());
}

}  // namespace skip_boot_areas_test
