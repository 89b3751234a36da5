// End-to-end jobs of the skip-style schemes on the simulated programmer: zones (21), table pages (53, 72), special
// mark tables (60), the required-good area and its marks (88), MLC page rules (98, 138, 139) and Block 0 Only
// (209). Every job checks each socket's chips; the harness checks the invariants after every run.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "support/JobHarness.h"
#include "support/SchemeKit.h"
#include "support/TablePageImage.h"

namespace skip_jobs_test {

using job::BlockMap;

constexpr uint32_t kSpare = job::kMainBytes;  // column of spare byte 0

using kit::BlockRun;

std::vector<job::BadBlock> Bad(const std::vector<uint32_t>& blocks) {
  std::vector<job::BadBlock> out;
  for (uint32_t b : blocks) out.push_back({b});
  return out;
}

// Logical blocks first, first + 1, ... at the listed physical blocks.
BlockMap At(uint32_t first, std::initializer_list<uint32_t> phys) {
  BlockMap map;
  for (uint32_t p : phys) map.emplace_back(first++, p);
  return map;
}

class SkipJobs : public JobHarness {
 protected:
  // Every page of a block of one DUT's chip against the page want(p).
  ::testing::AssertionResult BlockHolds(unsigned dut, uint32_t block,
                                        const std::function<std::vector<uint8_t>(uint32_t)>& want) {
    prog.bus.Flush();
    for (uint32_t p = 0; p < job::kPages; ++p) {
      const std::vector<uint8_t> cells = prog.Chip(dut)->Page(block, p);
      const std::vector<uint8_t> expected = want(p);
      for (uint32_t i = 0; i < job::kPageBytes; ++i)
        if (cells[i] != expected[i])
          return ::testing::AssertionFailure()
                 << "DUT " << dut << " block " << block << " page " << p << " byte " << i << ": 0x" << std::hex
                 << unsigned(cells[i]) << " for 0x" << unsigned(expected[i]);
    }
    return ::testing::AssertionSuccess();
  }

  // The program counts of one page of every DUT (their chips' blocks given per DUT).
  std::vector<uint32_t> ProgramCounts(const std::array<uint32_t, 4>& block, uint32_t page) const {
    std::vector<uint32_t> out;
    for (unsigned dut = 0; dut < 4; ++dut) out.push_back(prog.Chip(dut)->ProgramCount(block[dut], page));
    return out;
  }

  // The selection calls the module made: (kind, block, selected), a commit as kCommit.
  static constexpr std::array<uint32_t, 3> kCommit = {~0u, ~0u, ~0u};
  std::vector<std::array<uint32_t, 3>> SelectionCalls() const {
    std::vector<std::array<uint32_t, 3>> out;
    for (const sim::HostEvent& e : prog.host.Events()) {
      if (e.kind == sim::HostEventKind::kSectorSelectSet) out.push_back({e.arg0, e.arg1, e.arg2});
      if (e.kind == sim::HostEventKind::kSectorSelectCommit) out.push_back(kCommit);
    }
    return out;
  }
};

// ---- Zones ----

TEST_F(SkipJobs, Scheme21ProgramsEachZoneAroundItsBadBlocksAndLeavesAnOverfullSocketOut) {
  job::Setup s;
  s.scheme = 21;
  s.bad[0] = Bad(BlockRun(980, 22));  // 22 in zone 0: the limit, accepted
  s.bad[1] = {{5}, {999}};
  s.bad[2] = {{1024}, {1025}};
  s.bad[3] = Bad(BlockRun(1, 23));  // 23 in zone 0: failed, though zone 0 has 23 spare blocks (kept as the product)
  s.image = job::Image(998, 5);     // the last blocks of zone 0 and the first of zone 1
  s.erase_select = BlockRun(970, 70);
  s.read_dut = 2;
  Start(s);
  EXPECT_TRUE(Run({"powerup", "erase", "program", "verify", "read"}));

  EXPECT_TRUE(EventLogHas("Too many bad blocks in DUT4 (Zone 0: 23 blks)"));
  ASSERT_EQ(prog.host.FailReports().size(), 1u) << "the zone report only";
  const sim::FailReport& report = prog.host.FailReports()[0];
  EXPECT_EQ(report.op, AlgorithmTypes::READ);
  EXPECT_EQ(report.mask, 0x08);
  EXPECT_EQ(report.address, 0u);
  EXPECT_EQ(report.data, 1u);
  EXPECT_EQ(prog.Chip(3)->Stats().programs, 0u) << "the failed socket is left out";

  // Logical 998..1000 are zone 0's last blocks, 1001 and 1002 zone 1's first: zone 0's bad blocks never move them.
  EXPECT_TRUE(ImageAt(0, At(998, {1020, 1021, 1022, 1024, 1025})));
  EXPECT_TRUE(ImageAt(1, At(998, {1000, 1001, 1002, 1024, 1025})));
  EXPECT_TRUE(ImageAt(2, At(998, {998, 999, 1000, 1026, 1027})));
  EXPECT_TRUE(ReadOutIsImage()) << "DUT 2";
  SetReadDut(1);
  EXPECT_TRUE(Run({"read", "powerdown"}));
  EXPECT_TRUE(ReadOutIsImage()) << "DUT 1";
  EXPECT_TRUE(MarksIntact());
  EXPECT_EQ(prog.host.FailReports().size(), 1u);
}

// ---- Table pages ----

std::vector<uint8_t> TablePage(uint32_t scheme, const std::vector<uint32_t>& bad) {
  return kit::TablePageImage(scheme, bad, job::kPageBytes);
}

struct TableJob {
  uint32_t scheme;
  uint32_t offset;                         // "device blocks offset"
  std::array<BlockMap, 4> image;           // logical blocks 0..3 per DUT
  std::array<uint32_t, 4> table;           // the table block per DUT (k = 0)
  std::vector<uint32_t> passed_over_dut1;  // DUT 1's good blocks below the image that stay erased (k > 0)
};

void PrintTo(const TableJob& c, std::ostream* os) { *os << "scheme " << c.scheme << ", offset " << c.offset; }

class SkipTablePageJob : public SkipJobs, public ::testing::WithParamInterface<TableJob> {};

TEST_P(SkipTablePageJob, TheImageFollowsTheTableBlockOnEverySocket) {
  const TableJob& c = GetParam();
  const std::array<std::vector<uint32_t>, 4> bad = {{{}, {1, 7}, {2, 3}, {}}};
  job::Setup s;
  s.scheme = c.scheme;
  s.params = {{"device blocks offset", c.offset}};
  for (unsigned dut = 0; dut < 4; ++dut) s.bad[dut] = Bad(bad[dut]);
  s.image = job::Image(0, 4);
  s.select = BlockRun(0, 4);  // the host's own selection: the image only
  s.erase_select = BlockRun(0, 12);
  Start(s);
  EXPECT_TRUE(Run({"powerup", "erase", "program", "verify", "read"}));
  EXPECT_TRUE(prog.host.FailReports().empty());
  for (unsigned dut = 0; dut < 4; ++dut) EXPECT_TRUE(ImageAt(dut, c.image[dut])) << dut;
  EXPECT_TRUE(ReadOutIsImage());

  // n = N - k - B, plus the table block when k = 0; scheme 72 selects block n - 1 itself, scheme 53 nothing.
  const uint32_t n = 16384 - c.offset - 320 + (c.offset == 0 ? 1 : 0);
  using Calls = std::vector<std::array<uint32_t, 3>>;
  const Calls calls = c.scheme == 72 ? Calls{{1, n - 1, 1}, {0, n - 1, 1}, kCommit} : Calls{};
  EXPECT_EQ(SelectionCalls(), calls);

  if (c.offset != 0) {
    // No table: the good blocks passed over stay erased.
    EXPECT_TRUE(Erased(1, c.passed_over_dut1));
    EXPECT_TRUE(Erased(0, BlockRun(0, 4)));
    return;
  }
  // The table block: logical n - 1, the first good block of each socket.
  m_setup.image = job::Image(n - 1, 1);
  EXPECT_TRUE(Run({"program"}));
  if (c.scheme == 53) {
    for (unsigned dut = 0; dut < 4; ++dut) EXPECT_TRUE(Erased(dut, {c.table[dut]})) << "not selected by the host";
    prog.host.Select(kSelectProgram, n - 1, true);
    EXPECT_TRUE(Run({"program"}));
  }
  EXPECT_TRUE(Run({"verify", "powerdown"}));
  for (unsigned dut = 0; dut < 4; ++dut) {
    const std::vector<uint8_t> page = TablePage(c.scheme, bad[dut]);
    EXPECT_TRUE(BlockHolds(dut, c.table[dut], [&](uint32_t) { return page; }));
  }
  EXPECT_TRUE(MarksIntact());
  EXPECT_TRUE(prog.host.FailReports().empty());
}

// DUT 0 and 3 without bad blocks, DUT 1 bad {1, 7}, DUT 2 bad {2, 3}.
const TableJob kTableJobs[] = {
    // k = 0: image block i on the (i + 2)-th good block.
    {53, 0, {At(0, {1, 2, 3, 4}), At(0, {2, 3, 4, 5}), At(0, {1, 4, 5, 6}), At(0, {1, 2, 3, 4})}, {0, 0, 0, 0}, {}},
    {72, 0, {At(0, {1, 2, 3, 4}), At(0, {2, 3, 4, 5}), At(0, {1, 4, 5, 6}), At(0, {1, 2, 3, 4})}, {0, 0, 0, 0}, {}},
    // k = 3: on the (i + 5)-th good block, no table.
    {53, 3, {At(0, {4, 5, 6, 7}), At(0, {5, 6, 8, 9}), At(0, {6, 7, 8, 9}), At(0, {4, 5, 6, 7})}, {}, {0, 2, 3, 4}},
    {72, 3, {At(0, {4, 5, 6, 7}), At(0, {5, 6, 8, 9}), At(0, {6, 7, 8, 9}), At(0, {4, 5, 6, 7})}, {}, {0, 2, 3, 4}},
};
INSTANTIATE_TEST_SUITE_P(Jobs, SkipTablePageJob, ::testing::ValuesIn(kTableJobs),
                         [](const ::testing::TestParamInfo<TableJob>& info) {
                           return "Scheme" + std::to_string(info.param.scheme) + "Offset" +
                                  std::to_string(info.param.offset);
                         });

TEST_F(SkipJobs, TablePageCapacityKeptAFullImageRunsOffASocketWithTheWholeReserveBad) {
  // As the product: the image starts at the second good block, so a socket with exactly "BB: max allowed" bad
  // blocks has one good block too few for the last image block.
  for (uint32_t id : {53u, 72u}) {
    SCOPED_TRACE(id);
    job::Setup s;
    s.scheme = id;
    s.bad[0] = Bad(BlockRun(1000, 320));
    s.image = job::Image(16062, 2);
    s.erase_select = {16062, 16063};
    Start(s);
    EXPECT_FALSE(Run({"powerup", "erase", "program"}));
    const sim::CallResult& r = Result("program");
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(ErrorOf(r), (RaisedError{40, 209, "BBMgr_Skip", ""}));
    EXPECT_FALSE(r.has_message);
    EXPECT_TRUE(ImageAt(0, At(16062, {16383})));
    EXPECT_TRUE(ImageAt(1, At(16062, {16063})));
    EXPECT_TRUE(Run({"powerdown"})) << "the host ends the job";
  }
}

// "BB: max allowed" decides how long a table page's list may grow. Up to 1014 entries the list ends inside the
// main area (19 or 20 header bytes + 2 per entry <= 2048) and the spare area, where the algorithm reads the
// bad-block mark (spare byte 0 on this device), stays 0xFF: with 1014 bad blocks on DUT 0 the table block is
// written, verified, and taken as good by the next power-up. 1015 would put the list on spare byte 0: refused at
// Initialize, before anything is written, with the largest value that fits.
TEST_F(SkipJobs, TheTablePageListNeverReachesTheMarkBytes) {
  struct Case {
    uint32_t scheme, blk_bad_max;
    bool accepted;
  };
  const Case cases[] = {{53, 1014, true}, {72, 1014, true}, {53, 1015, false}, {72, 1015, false}};
  const std::vector<uint32_t> bad = BlockRun(100, 1014);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "scheme " << c.scheme << ", BB: max allowed " << c.blk_bad_max);
    for (unsigned dut = 0; dut < 4; ++dut) prog.Chip(dut)->Wipe();
    prog.host.ClearRecords();
    job::Setup s;
    s.scheme = c.scheme;
    s.params = {{"BB: max allowed", c.blk_bad_max}};
    s.bad[0] = Bad(bad);
    s.image = job::Image(0, 4);
    s.select = BlockRun(0, 4);
    Start(s);
    if (!c.accepted) {
      std::array<uint64_t, 4> programs{};
      for (unsigned dut = 0; dut < 4; ++dut) programs[dut] = prog.Chip(dut)->Stats().programs;
      EXPECT_FALSE(Run({}));
      const sim::CallResult& r = Result("initialize");
      EXPECT_TRUE(r.raised);
      EXPECT_EQ(ErrorOf(r), (RaisedError{553, 124, c.scheme == 53 ? "BBMgr_MODE4" : "BBMgr_MODE5",
                                         "BB: max allowed (1015) lets the table page's list reach the bad-block mark "
                                         "bytes of the spare area; the largest value that fits is 1014"}));
      for (unsigned dut = 0; dut < 4; ++dut) EXPECT_EQ(prog.Chip(dut)->Stats().programs, programs[dut]) << dut;
      continue;
    }
    EXPECT_TRUE(Run({"powerup", "program"}));
    // The table block: logical n - 1 with n = N - B + 1; physical block 0 on every socket.
    const uint32_t n = 16384 - c.blk_bad_max + 1;
    m_setup.image = job::Image(n - 1, 1);
    prog.host.Select(kSelectProgram, n - 1, true);
    EXPECT_TRUE(Run({"program", "verify", "powerdown"}));
    for (unsigned dut = 0; dut < 4; ++dut) {
      const std::vector<uint8_t> page = TablePage(c.scheme, dut == 0 ? bad : std::vector<uint32_t>{});
      EXPECT_TRUE(BlockHolds(dut, 0, [&](uint32_t) { return page; })) << dut;
      prog.bus.Flush();
      for (uint32_t p = 0; p < job::kPages; ++p) {
        const std::vector<uint8_t> cells = prog.Chip(dut)->Page(0, p);
        for (uint32_t i = job::kMainBytes; i < job::kPageBytes; ++i)
          ASSERT_EQ(cells[i], 0xFF) << "DUT " << dut << " page " << p << " spare byte " << i - job::kMainBytes;
      }
    }
    EXPECT_TRUE(prog.host.FailReports().empty());
    // The next power-up finds the same bad blocks: the table block is good on every socket.
    prog.host.ClearRecords();
    EXPECT_TRUE(Run({"powerup", "powerdown"}));
    EXPECT_TRUE(prog.host.FailReports().empty());
    EXPECT_FALSE(EventLogHas("Block 0 is bad on Skt4"));
    EXPECT_TRUE(MarksIntact());
  }
}

// ---- Special mark tables ----

TEST_F(SkipJobs, Scheme60CountsABlockBadOnlyWhenEveryCodedPositionIsMarked) {
  job::Setup s;
  s.scheme = 60;
  s.params = {{"Bad Block Marker Offset", 2}};
  s.marks[0] = {{3, 0, kSpare + 0, 0x00}};                                                      // byte 0 only
  s.marks[1] = {{3, 0, kSpare + 5, 0x00}};                                                      // byte 5 only
  s.marks[2] = {{3, 0, kSpare + 0, 0x00}, {3, 0, kSpare + 5, 0x00}, {3, 0, kSpare + 2, 0x00}};  // 0, 5 and the offset
  s.marks[3] = {{3, 0, kSpare + 0, 0x00}, {3, 0, kSpare + 5, 0x00}};                            // not at the offset
  // The image may carry a mark byte at a compared position: one position left 0xFF keeps it good.
  s.image = job::Image(0, 6).Spare(1, 0, 5, 0x00).Spare(2, 1, 0, 0x00).Spare(2, 1, 2, 0x00);
  s.erase_select = BlockRun(0, 8);
  // The partly marked blocks are good for this scheme: erased (their mark bytes with them) and programmed.
  s.allow.bad_block_writes = 0x0B;
  Start(s);
  for (unsigned dut : {0u, 1u, 3u}) prog.Chip(dut)->SetBadBlockErase(sim::BadBlockErase::kMarksGo);
  EXPECT_TRUE(Run({"powerup", "erase", "program", "verify", "read", "powerdown"}));
  EXPECT_TRUE(prog.host.FailReports().empty());
  for (unsigned dut : {0u, 1u, 3u}) EXPECT_TRUE(ImageAt(dut, At(0, {0, 1, 2, 3, 4, 5}))) << dut;
  EXPECT_TRUE(ImageAt(2, At(0, {0, 1, 2, 4, 5, 6})));
  EXPECT_TRUE(ReadOutIsImage());
  const std::vector<uint8_t> marked = prog.Chip(2)->Page(3, 0);
  EXPECT_EQ(marked[kSpare + 0], 0x00);
  EXPECT_EQ(marked[kSpare + 2], 0x00);
  EXPECT_EQ(marked[kSpare + 5], 0x00);
  EXPECT_EQ(prog.Chip(2)->ProgramCount(3, 0), 0u);
}

TEST_F(SkipJobs, Scheme60RefusesAnImageBlockThatCarriesTheWholeMark) {
  struct Case {
    std::vector<uint32_t> image_marks;  // spare bytes of block 1 page 1 set to 0x00 in the image
    std::optional<uint32_t> check;      // "Check BB Marker In DataFile"
    bool refused;
  };
  const Case cases[] = {
      {{0, 2, 5}, std::nullopt, true},
      {{0, 5}, std::nullopt, false},
      {{0, 2, 5}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.image_marks.size() << " marks, check " << c.check.value_or(1));
    job::Setup s;
    s.scheme = 60;
    s.params = {{"Bad Block Marker Offset", 2}};
    if (c.check) s.params.push_back({"Check BB Marker In DataFile", *c.check});
    s.image = job::Image(0, 2);
    for (uint32_t b : c.image_marks) s.image.Spare(1, 1, b, 0x00);
    s.erase_select = {0, 1};
    prog.host.ClearRecords();
    Start(s);
    EXPECT_TRUE(Run({"powerup", "erase"}));
    if (!c.refused) {
      EXPECT_TRUE(Run({"program", "verify", "powerdown"}));
      for (unsigned dut = 0; dut < 4; ++dut) EXPECT_TRUE(ImageAt(dut, At(0, {0, 1}))) << dut;
      EXPECT_TRUE(prog.host.FailReports().empty());
      continue;
    }
    EXPECT_FALSE(Run({"program"}));
    const sim::CallResult& r = Result("program");
    const std::string line = "Datafile has invalid bad block mark: blk=1, page=1 BBmark != NULL i =  31\n";
    RaisedError e = ErrorOf(r);
    e.line = 0;  // the algorithm's own line, not a scheme's
    EXPECT_EQ(e, (RaisedError{553, 0, "stdnand", line}));
    EXPECT_TRUE(EventLogHas(line));
    EXPECT_TRUE(prog.host.FailReports().empty()) << "no socket is failed";
    EXPECT_EQ(ProgramCounts({1, 1, 1, 1}, 0), (std::vector<uint32_t>{1, 1, 1, 1}));
    EXPECT_EQ(ProgramCounts({1, 1, 1, 1}, 1), (std::vector<uint32_t>{0, 0, 0, 0})) << "the marked page is not written";
    EXPECT_TRUE(Run({"powerdown"})) << "the host ends the job";
  }
}

// ---- Required-good area ----

TEST_F(SkipJobs, Scheme88FailsASocketBadInsideItsAreaAndMarksEveryPageOfTheOthersBadBlocks) {
  job::Setup s;
  s.scheme = 88;
  s.bad[1] = {{9}};      // inside blocks 0 to 9: the socket fails
  s.bad[2] = {{10}};     // listed and skipped
  s.bad[3] = {{11, 3}};  // marked on pages 0 and 1
  s.image = job::Image(8, 4);
  s.erase_select = BlockRun(8, 8);
  s.allow.bad_block_writes = 0x0C;  // the algorithm's marks
  Start(s);
  EXPECT_TRUE(Run({"powerup", "erase", "program", "verify", "read", "powerdown"}));

  ASSERT_EQ(prog.host.FailReports().size(), 1u);
  const sim::FailReport& report = prog.host.FailReports()[0];
  EXPECT_EQ(report.op, AlgorithmTypes::READ);
  EXPECT_EQ(report.mask, 0x02);
  EXPECT_EQ(report.address, 0x9800u);
  EXPECT_EQ(report.data, 0u);
  EXPECT_TRUE(
      DebugHas("BBMgr_Skip_Inventec::ReportBadBlock() ERROR:  badblk#9 found within the block#0~#9 is not allowed"));
  EXPECT_EQ(prog.Chip(1)->Stats().programs, 0u) << "the failed socket is left out";

  EXPECT_TRUE(ImageAt(0, At(8, {8, 9, 10, 11})));
  EXPECT_TRUE(ImageAt(2, At(8, {8, 9, 11, 12})));
  EXPECT_TRUE(ImageAt(3, At(8, {8, 9, 10, 12})));
  EXPECT_TRUE(ReadOutIsImage()) << "DUT 3";
  // Every page of an initial bad block: 0x00 at byte 5 of each 16-byte section of the spare area, over the marks.
  const auto marked = [](uint8_t factory_pages) {
    return [factory_pages](uint32_t page) {
      std::vector<uint8_t> want(job::kPageBytes, 0xFF);
      for (uint32_t section = 0; section < 4; ++section) want[kSpare + 16 * section + 5] = 0x00;
      if (page < 2 && (factory_pages & (1u << page)) != 0) want[kSpare] = 0x00;
      return want;
    };
  };
  EXPECT_TRUE(BlockHolds(2, 10, marked(1)));
  EXPECT_TRUE(BlockHolds(3, 11, marked(3)));
  EXPECT_TRUE(MarksIntact());
}

// ---- MLC page rules ----

TEST_F(SkipJobs, MlcSchemesLeaveTheirPagesOfLogicalBlockZeroErased) {
  struct Case {
    uint32_t scheme;
    std::set<uint32_t> empty;
  };
  const Case cases[] = {{98, {2, 3, 4, 5}}, {138, {4, 5, 6, 7, 8, 9}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scheme);
    job::Setup s;
    s.scheme = c.scheme;
    s.bad[1] = {{1}};  // logical block 1 at block 2 on DUT 1
    s.image = job::Image(0, 2);
    s.erase_select = BlockRun(0, 3);
    Start(s);
    EXPECT_TRUE(Run({"powerup", "erase", "program", "verify", "read", "powerdown"}));
    EXPECT_TRUE(prog.host.FailReports().empty());
    // From here on the chips are compared with what they should hold: those pages erased.
    for (uint32_t p : c.empty) m_setup.image.Blank(0, p);
    for (unsigned dut = 0; dut < 4; ++dut) EXPECT_TRUE(ImageAt(dut, dut == 1 ? At(0, {0, 2}) : At(0, {0, 1}))) << dut;
    for (uint32_t p : c.empty) EXPECT_EQ(ProgramCounts({0, 0, 0, 0}, p), (std::vector<uint32_t>{0, 0, 0, 0})) << p;
    EXPECT_TRUE(ReadOutIsImage()) << "a read returns every page, the unwritten ones included";
  }
}

TEST_F(SkipJobs, Scheme139NeverProgramsAnErasedPage) {
  job::Setup s;
  s.scheme = 139;
  s.bad[2] = {{1}};
  s.image = job::Image(0, 2).Blank(1, 3).Blank(1, 4).Byte(1, 4, 1000, 0xFE).Blank(1, 5).Spare(1, 5, 63, 0x00);
  s.erase_select = BlockRun(0, 3);
  Start(s);
  EXPECT_TRUE(Run({"powerup", "erase", "program", "verify", "read", "powerdown"}));
  EXPECT_TRUE(prog.host.FailReports().empty());
  for (unsigned dut = 0; dut < 4; ++dut) EXPECT_TRUE(ImageAt(dut, dut == 2 ? At(0, {0, 2}) : At(0, {0, 1}))) << dut;
  const std::array<uint32_t, 4> block1 = {1, 1, 2, 1};
  EXPECT_EQ(ProgramCounts(block1, 3), (std::vector<uint32_t>{0, 0, 0, 0})) << "all 0xFF: never programmed";
  EXPECT_EQ(ProgramCounts(block1, 4), (std::vector<uint32_t>{1, 1, 1, 1})) << "one byte 0xFE";
  EXPECT_EQ(ProgramCounts(block1, 5), (std::vector<uint32_t>{1, 1, 1, 1})) << "one spare byte 0x00";
  EXPECT_TRUE(DebugHas("Page Skip on Blk = 1, Page = 3"));
  EXPECT_TRUE(ReadOutIsImage());
}

// ---- Block 0 Only ----

TEST_F(SkipJobs, Block0OnlyWritesLogicalBlockZeroOnly) {
  job::Setup s;
  s.scheme = 209;
  s.bad[2] = {{1}};
  s.image = job::Image(0, 3);
  s.select = BlockRun(0, 3);  // the host's own choice leaves the last device block out
  Start(s);
  EXPECT_TRUE(Run({"powerup", "blank", "program", "verify", "read"}));
  EXPECT_TRUE(prog.host.FailReports().empty());
  EXPECT_TRUE(prog.host.IsSelected(kSelectProgram, 0));
  EXPECT_FALSE(prog.host.IsSelected(kSelectProgram, 1));
  EXPECT_FALSE(prog.host.IsSelected(kSelectProgram, 2));
  for (unsigned dut = 0; dut < 4; ++dut) EXPECT_EQ(prog.Chip(dut)->Stats().programs, job::kPages) << dut;
  // The chips hold block 0; the read returns the window, blocks 1 and 2 as the chips hold them: erased.
  for (uint32_t b = 1; b < 3; ++b)
    for (uint32_t p = 0; p < job::kPages; ++p) m_setup.image.Blank(b, p);
  for (unsigned dut = 0; dut < 4; ++dut)
    EXPECT_TRUE(ImageAt(dut, dut == 2 ? At(0, {0, 2, 3}) : At(0, {0, 1, 2}))) << dut;
  EXPECT_TRUE(ReadOutIsImage());

  // Kept as the product: the last block keeps the host's selection. Selected, its skip translation runs past the
  // device end on the socket with a bad block, and the blank check stops with 40.
  prog.host.Select(kSelectProgram, 16383, true);
  EXPECT_FALSE(Run({"blank"}));
  EXPECT_TRUE(Result("blank").raised);
  EXPECT_EQ(ErrorOf(Result("blank")), (RaisedError{40, 209, "BBMgr_Skip", ""}));
  EXPECT_FALSE(Result("blank").has_message);
}

}  // namespace skip_jobs_test
