// End-to-end jobs of the multi-partition schemes (26, 105, 114, 116, 129, 136, 153) on the simulated programmer:
// placement per socket around bad blocks, the budget report, the block selections of the layouts, the mark positions
// the scan and the image check look at, and the erased-page skip.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/JobHarness.h"
#include "support/PartitionParams.h"
#include "support/SchemeKit.h"

namespace partition_jobs_test {

constexpr uint32_t kNone = 0xFFFFFFFFu;

using kit::Part;
using kit::PartitionParams;

job::BlockMap Identity(const std::vector<uint32_t>& blocks) {
  job::BlockMap map;
  for (uint32_t b : blocks) map.emplace_back(b, b);
  return map;
}

class PartitionJob : public JobHarness {
 protected:
  // A fresh set of chips for the next job of a test.
  void WipeChips() {
    for (unsigned dut = 0; dut < 4; ++dut) prog.Chip(dut)->Wipe();
    prog.host.ClearRecords();
  }

  // Blocks in [first, first + count) of which any page has been programmed since the last erase.
  std::vector<uint32_t> ProgrammedBlocks(unsigned dut, uint32_t first, uint32_t count) {
    prog.bus.Flush();
    std::vector<uint32_t> out;
    for (uint32_t b = first; b < first + count; ++b)
      for (uint32_t p = 0; p < job::kPages; ++p)
        if (prog.Chip(dut)->ProgramCount(b, p) != 0) {
          out.push_back(b);
          break;
        }
    return out;
  }

  // The good blocks in [first, first + count) that receive no image block of map.
  std::vector<uint32_t> Outside(unsigned dut, uint32_t first, uint32_t count, const job::BlockMap& map) {
    std::vector<uint32_t> out;
    for (uint32_t b = first; b < first + count; ++b) {
      const bool target = std::any_of(map.begin(), map.end(), [b](const auto& e) { return e.second == b; });
      if (!target && !prog.Chip(dut)->IsFactoryBad(b)) out.push_back(b);
    }
    return out;
  }

  // The read-out block by block: logical block b holds the image of source[b] when listed; a block in unreached
  // (no partition maps it) is not read, so the window keeps what it held before the read; else erased pages.
  ::testing::AssertionResult ReadOutHolds(const std::map<uint32_t, uint32_t>& source,
                                          const std::set<uint32_t>& unreached) {
    const job::Image& image = m_setup.image;
    if (ReadOut().size() != image.Bytes().size()) return ::testing::AssertionFailure() << "no read-out";
    const std::vector<uint8_t> erased(job::kPageBytes, 0xFF);
    const std::vector<uint8_t> untouched(job::kPageBytes, job::kReadFill);
    for (uint32_t b = image.First(); b < image.First() + image.Blocks(); ++b) {
      const auto it = source.find(b);
      const bool reached = unreached.count(b) == 0;
      for (uint32_t p = 0; p < job::kPages; ++p) {
        const uint8_t* want = it != source.end() ? image.Page(it->second, p)
                              : reached          ? erased.data()
                                                 : untouched.data();
        const uint8_t* got = ReadOut().data() + (uint64_t(b - image.First()) * job::kPages + p) * job::kPageBytes;
        if (std::memcmp(want, got, job::kPageBytes) != 0)
          return ::testing::AssertionFailure()
                 << "logical (" << b << ", " << p << ") reads other than "
                 << (it != source.end() ? "image block " + std::to_string(it->second)
                                        : std::string(reached ? "an erased page" : "the window's own bytes"));
      }
    }
    return ::testing::AssertionSuccess();
  }
};

// ---- Placement around bad blocks, the budget report ----

// Three partitions: blocks 2..7 with 3 data blocks, 8..13 with 4, 16..21 with 3; 0..1 lie below the first, 14..15
// between the second and the third, 22.. behind. Each chip shows one case.
TEST_F(PartitionJob, QmpPlacesEveryPartitionOnItsOwnGoodBlocksOnEveryChip) {
  job::Setup s;
  s.scheme = 26;
  s.params = PartitionParams({{2, 7, 3}, {8, 13, 4}, {16, 21, 3}});
  s.bad[0] = {{2}, {17}};               // at a partition's start, in a partition's middle
  s.bad[1] = {{4}, {8}};                // 8 lies past partition 1's end; its walk steps over it
  s.bad[2] = {{9}, {10}};               // partition 2 exactly at its budget of 2
  s.bad[3] = {{17}, {18}, {20}, {21}};  // partition 3 one over its budget of 3
  s.image = job::Image(0, 24);
  s.read_dut = 1;
  Start(s);
  EXPECT_TRUE(Run({"powerup", "blank", "program", "verify", "read", "powerdown"}));

  ASSERT_EQ(prog.host.FailReports().size(), 1u);
  const sim::FailReport& report = prog.host.FailReports()[0];
  EXPECT_EQ(report.op, AlgorithmTypes::READ);
  EXPECT_EQ(report.mask, 0x08);
  EXPECT_EQ(report.address, 0u);
  EXPECT_EQ(report.data, 1u);
  const std::vector<std::string>& log = prog.host.EventLog();
  EXPECT_EQ(std::count(log.begin(), log.end(), "Not enough blocks in partition 2 on SKT 1 \n"), 1);

  const job::BlockMap data[3] = {
      {{2, 3}, {3, 4}, {4, 5}, {8, 8}, {9, 9}, {10, 10}, {11, 11}, {16, 16}, {17, 18}, {18, 19}},
      {{2, 2}, {3, 3}, {4, 5}, {8, 9}, {9, 10}, {10, 11}, {11, 12}, {16, 16}, {17, 17}, {18, 18}},
      {{2, 2}, {3, 3}, {4, 4}, {8, 8}, {9, 11}, {10, 12}, {11, 13}, {16, 16}, {17, 17}, {18, 18}},
  };
  for (unsigned dut = 0; dut < 3; ++dut) {
    EXPECT_TRUE(ImageAt(dut, data[dut])) << dut;
    // Reserve blocks, the gaps and what lies behind hold nothing.
    EXPECT_TRUE(Erased(dut, Outside(dut, 0, 26, data[dut]))) << dut;
  }
  EXPECT_EQ(prog.Chip(3)->Stats().programs, 0u) << "the socket over budget is out of the job";

  // DUT 1: partition 1's last reserve block maps onto 9, which holds partition 2's first data block.
  std::map<uint32_t, uint32_t> source;
  for (const auto& e : data[1]) source[e.first] = e.first;
  source[7] = 8;
  // Below the first partition, between the second and the third and behind the last no partition maps a block:
  // the read does not reach them.
  EXPECT_TRUE(ReadOutHolds(source, {0, 1, 14, 15, 22, 23})) << "DUT 1";
  EXPECT_EQ(prog.host.FailReports().size(), 1u) << "blank check, verify and read found nothing";
  EXPECT_TRUE(MarksIntact());
}

// ---- Blocks no partition maps ----

// Sixteen partitions: 2..5 with two data blocks, fourteen single blocks 6..19 without data, 20..23 with two data
// blocks; 28 image blocks, all selected by the host. Blocks 0..1 and 24..27 lie in no partition: no partition maps
// them, so on no socket do they get data or a device block, and a read does not reach them. Under 105 the blocks
// behind partition 16's data stay selected; there DUT 1's bad block 21 moves partition 16's logical 23 onto device
// block 24, and DUT 2's block 25 is factory-bad: the unmapped logical blocks 24 and 25 of their own number would
// land on them.
TEST_F(PartitionJob, ABlockNoPartitionMapsGetsNothingOnAnySocket) {
  std::vector<Part> parts = {{2, 5, 2}};
  for (int32_t b = 6; b <= 19; ++b) parts.push_back({b, uint32_t(b), 0});
  parts.push_back({20, 23, 2});
  struct Case {
    uint32_t scheme;
    std::vector<uint32_t> programmed;  // logical blocks that receive data
    uint8_t zero_filled;               // DUTs whose factory-bad blocks are filled with zeros
  };
  const Case cases[] = {
      {26, {2, 3, 20, 21}, 0},  {105, {2, 3, 20, 21, 22, 23}, 0}, {136, {2, 3, 20, 21}, 0},    {153, {2, 3, 20, 21}, 0},
      {116, {2, 3, 20, 21}, 0}, {114, {2, 3, 20, 21}, 0},         {129, {2, 3, 20, 21}, 0x0E},
  };
  const std::array<std::vector<uint32_t>, 4> bad = {{{}, {21}, {25}, {3}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "scheme " << c.scheme);
    WipeChips();
    job::Setup s;
    s.scheme = c.scheme;
    s.params = PartitionParams(parts);
    const auto imp = PartitionParams(parts, "IMP Partition ");
    s.params.insert(s.params.end(), imp.begin(), imp.end());
    // Marked at every spare byte any of the layouts looks at (0, 5, 52, 53), on both mark pages: bad for all.
    for (unsigned dut = 0; dut < 4; ++dut)
      for (uint32_t b : bad[dut]) {
        s.bad[dut].push_back({b, 3});
        for (uint32_t page : {0u, 1u})
          for (uint32_t spare : {5u, 52u, 53u}) s.marks[dut].push_back({b, page, job::kMainBytes + spare, 0x00});
      }
    s.image = job::Image(0, 28);
    s.select = std::vector<uint32_t>();
    for (uint32_t b = 0; b < 28; ++b) s.select->push_back(b);  // every image block, whatever the last case left
    s.read_dut = 1;
    s.allow.bad_block_writes = c.zero_filled;
    Start(s);
    EXPECT_TRUE(Run({"powerup", "blank", "program", "verify", "read", "powerdown"}));
    EXPECT_TRUE(prog.host.FailReports().empty());

    // Each partition on its own good blocks counted from its Start.
    const auto place = [&](unsigned dut, uint32_t log) {
      const uint32_t start = log < 20 ? 2 : 20;
      uint32_t phys = start;
      for (uint32_t k = start; k <= log; ++k, ++phys)
        while (std::find(bad[dut].begin(), bad[dut].end(), phys) != bad[dut].end()) ++phys;
      return phys - 1;
    };
    for (unsigned dut = 0; dut < 4; ++dut) {
      job::BlockMap map;
      for (uint32_t log : c.programmed) map.emplace_back(log, place(dut, log));
      EXPECT_TRUE(ImageAt(dut, map)) << dut;
      EXPECT_TRUE(Erased(dut, Outside(dut, 0, 32, map))) << dut;
    }
    std::map<uint32_t, uint32_t> source;
    for (uint32_t log : c.programmed) source[log] = log;
    EXPECT_TRUE(ReadOutHolds(source, {0, 1, 24, 25, 26, 27})) << "DUT 1";
    EXPECT_TRUE(MarksIntact());
  }
}

// ---- Partition sets refused, and where ----

// Two used partitions 0..9 and 5..14: with DUT 1's bad block 2 partition 1 shifts its logical 4 onto device block 5,
// which partition 2 gives its own logical 5; the job is refused at Initialize, before anything is written. Ranges
// out of order that share no block are a sound layout: each partition on its own good blocks.
TEST_F(PartitionJob, OverlappingPartitionsAreRefusedAndUnorderedOnesPlaced) {
  struct Case {
    uint32_t scheme;
    std::vector<Part> parts;
    std::string refusal;  // "" when the job runs
  };
  const std::vector<Part> overlapping = {{0, 9, 8}, {5, 14, 8}};
  const std::vector<Part> unordered = {{10, 19, 8}, {0, 9, 8}};
  const std::string message = "Partitions overlap: QMP Partition 1 (blocks 0..9) and QMP Partition 2 (blocks 5..14)";
  const Case cases[] = {
      {26, overlapping, message}, {116, overlapping, message}, {105, overlapping, message},
      {26, unordered, ""},        {116, unordered, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "scheme " << c.scheme << (c.refusal.empty() ? " unordered" : " overlapping"));
    WipeChips();
    job::Setup s;
    s.scheme = c.scheme;
    s.params = PartitionParams(c.parts);
    s.bad[1] = {{2}};
    s.image = job::Image(0, 20);
    s.select = std::vector<uint32_t>();
    for (uint32_t b = 0; b < 20; ++b) s.select->push_back(b);
    s.read_dut = 1;
    Start(s);
    if (!c.refusal.empty()) {
      EXPECT_FALSE(Run({}));
      const sim::CallResult& r = Result("initialize");
      EXPECT_TRUE(r.raised);
      EXPECT_EQ(ErrorOf(r), (RaisedError{553, 125,
                                         c.scheme == 26    ? "BBMgr_QualcommMPF"
                                         : c.scheme == 105 ? "BBMgr_Marvell"
                                                           : "BBMgr_GenericMPF",
                                         c.refusal}));
      for (unsigned dut = 0; dut < 4; ++dut) EXPECT_EQ(ProgrammedBlocks(dut, 0, 32), std::vector<uint32_t>{}) << dut;
      continue;
    }
    EXPECT_TRUE(Run({"powerup", "program", "verify", "read", "powerdown"}));
    EXPECT_TRUE(prog.host.FailReports().empty());
    for (unsigned dut = 0; dut < 4; ++dut) {
      job::BlockMap map;
      for (uint32_t log = 0; log < 8; ++log) map.emplace_back(log, dut == 1 && log >= 2 ? log + 1 : log);
      for (uint32_t log = 10; log < 18; ++log) map.emplace_back(log, log);
      EXPECT_TRUE(ImageAt(dut, map)) << dut;
      EXPECT_TRUE(Erased(dut, Outside(dut, 0, 24, map))) << dut;
    }
    std::map<uint32_t, uint32_t> source;
    for (uint32_t log = 0; log < 8; ++log) source[log] = log;
    for (uint32_t log = 10; log < 18; ++log) source[log] = log;
    source[9] = 10;  // partition 2's last reserve block lands on partition 1's first block on DUT 1
    EXPECT_TRUE(ReadOutHolds(source, {})) << "DUT 1";
  }
}

// A used partition with End -1: Initialize accepts it, and the power-up's mapping raises error 32 with
// the scheme's source name; nothing is written on any socket.
TEST_F(PartitionJob, EndMinusOneOnAUsedPartitionEndsThePowerUpWithTheAssertion) {
  for (const kit::PartitionScheme& c : kit::PartitionSchemes()) {
    SCOPED_TRACE(testing::Message() << "scheme " << c.scheme);
    WipeChips();
    job::Setup s;
    s.scheme = c.scheme;
    s.params = PartitionParams({{0, 9, 8}, {16000, kNone, 10}}, c.prefix);
    s.image = job::Image(0, 4);
    Start(s);
    EXPECT_FALSE(Run({"powerup"}));
    EXPECT_TRUE(Result("initialize").Ok()) << Result("initialize").message;
    const sim::CallResult& r = Result("powerup");
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(ErrorOf(r), (RaisedError{32, 237, c.file, "assert failed: endPart<m_dev_blocks"}));
    for (unsigned dut = 0; dut < 4; ++dut) EXPECT_EQ(ProgrammedBlocks(dut, 0, 32), std::vector<uint32_t>{}) << dut;
  }
}

// ---- Block selections of the layouts ----

// Sixteen partitions: 0..1 and 2..3 with one data block each, thirteen single blocks 4..16 without data, 17..18
// with one data block; 21 image blocks. The host has deselected a data block (2) and a block behind the last
// partition (19).
TEST_F(PartitionJob, LayoutsProgramTheBlocksTheirSelectionsLeave) {
  std::vector<Part> parts = {{0, 1, 1}, {2, 3, 1}};
  for (int32_t b = 4; b <= 16; ++b) parts.push_back({b, uint32_t(b), 0});
  parts.push_back({17, 18, 1});
  std::vector<uint32_t> host;
  for (uint32_t b = 0; b <= 20; ++b)
    if (b != 2 && b != 19) host.push_back(b);

  struct Case {
    uint32_t scheme;
    std::vector<uint32_t> programmed;  // logical blocks
  };
  const Case cases[] = {
      // the host's choice within the data runs
      {26, {0, 17}},
      // as 26, but behind partition 16's data the host's choice stays: its reserve block is programmed; block 20
      // lies outside every partition, so no partition maps it and it gets nothing
      {105, {0, 17, 18}},
      // exactly the data runs, whatever the host chose
      {116, {0, 2, 17}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "scheme " << c.scheme);
    WipeChips();
    job::Setup s;
    s.scheme = c.scheme;
    s.params = PartitionParams(parts);
    s.image = job::Image(0, 21);
    s.select = host;
    Start(s);
    EXPECT_TRUE(Run({"powerup", "program", "verify", "powerdown"}));
    for (unsigned dut = 0; dut < 4; ++dut) {
      EXPECT_EQ(ProgrammedBlocks(dut, 0, 24), c.programmed) << dut;
      EXPECT_TRUE(ImageAt(dut, Identity(c.programmed))) << dut;
    }
    EXPECT_TRUE(prog.host.FailReports().empty());
  }
}

// ---- Mark positions ----

// One partition, blocks 2..6 with one data block. Block 2 of each chip carries factory marks at spare bytes the
// layouts look at differently; an image page programmed over a mark carries the same byte, so every socket
// verifies.
TEST_F(PartitionJob, MarkPositionsDecidePlacement) {
  struct Edit {
    uint32_t page, spare;
  };
  struct Case {
    uint32_t scheme;
    uint32_t offset;                         // "Bad Block Marker Offset" made valid; 0: not valid
    std::array<std::vector<Edit>, 4> marks;  // block 2, value 0x00
    std::vector<Edit> image;                 // logical block 2, value 0x00
    std::array<bool, 4> bad;                 // block 2 skipped on the DUT
    uint8_t zero_filled;
  };
  const std::array<std::vector<Edit>, 4> nfc_marks = {{{{0, 53}}, {{1, 0}}, {{0, 0}, {0, 53}}, {}}};
  const std::array<std::vector<Edit>, 4> qmp_marks = {{{{0, 0}}, {{1, 5}}, {{0, 0}, {0, 5}}, {}}};
  const std::array<std::vector<Edit>, 4> imp_marks = {{{{0, 0}}, {{1, 53}}, {{0, 0}, {0, 52}, {0, 53}}, {}}};
  const Case cases[] = {
      // AND codes at 0 and 53: only both marks together make the block bad; bad blocks are filled with zeros
      {129, 0, nfc_marks, {{0, 53}, {1, 0}}, {false, false, true, false}, 0x04},
      // no table on this page size: spare byte 0 decides
      {116, 0, nfc_marks, {{0, 53}}, {false, true, true, false}, 0},
      // AND codes at 0 and the offset
      {26, 5, qmp_marks, {{0, 0}, {1, 5}}, {false, false, true, false}, 0},
      // the fixed tables: AND codes at 0 and 5, at 0, 52 and 53; a mark at byte 0 alone leaves the block good
      {105, 0, qmp_marks, {{0, 0}, {1, 5}}, {false, false, true, false}, 0},
      {136, 0, imp_marks, {{0, 0}, {1, 53}}, {false, false, true, false}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "scheme " << c.scheme << " offset " << c.offset);
    WipeChips();
    job::Setup s;
    s.scheme = c.scheme;
    s.params = PartitionParams({{2, 6, 1}});
    const auto imp = PartitionParams({{2, 6, 1}}, "IMP Partition ");
    s.params.insert(s.params.end(), imp.begin(), imp.end());
    s.params.emplace_back("Special BB Mark Valid", c.offset != 0 ? 1 : 0);
    s.params.emplace_back("Bad Block Marker Offset", c.offset);
    s.image = job::Image(0, 4);
    for (const Edit& e : c.image) s.image.Spare(2, e.page, e.spare, 0x00);
    for (unsigned dut = 0; dut < 4; ++dut) {
      for (const Edit& e : c.marks[dut]) s.marks[dut].push_back({2, e.page, job::kMainBytes + e.spare, 0x00});
      // Marked blocks the layout takes as good receive data; zero-filled ones receive zeros.
      if (!c.marks[dut].empty() && (!c.bad[dut] || (c.zero_filled & (1u << dut)) != 0))
        s.allow.bad_block_writes = static_cast<uint8_t>(s.allow.bad_block_writes | (1u << dut));
    }
    Start(s);
    EXPECT_TRUE(Run({"powerup", "program", "verify", "powerdown"}));
    EXPECT_TRUE(prog.host.FailReports().empty());
    for (unsigned dut = 0; dut < 4; ++dut) {
      const job::BlockMap map = {{2, c.bad[dut] ? 3u : 2u}};
      EXPECT_TRUE(ImageAt(dut, map)) << dut;
      EXPECT_TRUE(Erased(dut, Outside(dut, 0, 8, map))) << dut;
      if ((c.zero_filled & (1u << dut)) == 0) continue;
      for (uint32_t p = 0; p < 2; ++p) {
        const std::vector<uint8_t> page = prog.Chip(dut)->Page(2, p);
        EXPECT_EQ(std::count(page.begin(), page.end(), 0x00), static_cast<std::ptrdiff_t>(job::kPageBytes)) << p;
      }
      EXPECT_TRUE(prog.Chip(dut)->IsErased(2, 2));
    }
    EXPECT_TRUE(MarksIntact());
  }
}

// Logical block 2, page 1 of the image carries a non-0xFF byte at spare byte 0, which both layouts check: the
// program ends there with 553, the pages before it programmed, nothing reported against a socket.
TEST_F(PartitionJob, AMarkInTheImageAtTheCheckedPositionsEndsTheProgram) {
  struct Case {
    uint32_t scheme;
    std::string message;
  };
  const Case cases[] = {
      // the special mark table: the walk ends at its end code
      {26, "Datafile has invalid bad block mark: blk=2, page=1 BBmark != NULL i =  63\n"},
      // no table on this page size: the mark offset
      {116, "m_DataWidth = 8, m_bUse8BitBadBlockMarking = 0, adjustedBBMarkOffset = 0, m_BadBlkmarkOffset = 0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "scheme " << c.scheme);
    WipeChips();
    job::Setup s;
    s.scheme = c.scheme;
    s.params = PartitionParams({{1, 6, 3}});
    s.image = job::Image(0, 4);
    s.image.Spare(2, 1, 0, 0x00);
    Start(s);
    EXPECT_FALSE(Run({"powerup", "program"}));
    const sim::CallResult& r = Result("program");
    EXPECT_TRUE(r.raised);
    RaisedError e = ErrorOf(r);
    e.line = 0;  // the algorithm's own line, not a scheme's
    EXPECT_EQ(e, (RaisedError{553, 0, "stdnand", c.message}));
    EXPECT_EQ(prog.host.EventLog().back(), c.message);
    EXPECT_TRUE(prog.host.FailReports().empty());
    for (unsigned dut = 0; dut < 4; ++dut) {
      EXPECT_TRUE(ImageAt(dut, {{1, 1}})) << dut;
      EXPECT_EQ(prog.Chip(dut)->ProgramCount(2, 0), 1u) << dut;
      EXPECT_EQ(ProgrammedBlocks(dut, 0, 8), (std::vector<uint32_t>{1, 2})) << dut;
      EXPECT_TRUE(prog.Chip(dut)->IsErased(2, 1)) << dut;
    }
  }
}

// ---- Erased pages under the MLC layout ----

TEST_F(PartitionJob, MlcLayoutNeverProgramsAnErasedPageAndStillVerifies) {
  struct PageAt {
    uint32_t blk, page;
  };
  const PageAt erased[] = {{0, 3}, {1, 0}, {1, 63}};  // 1/0 is a mark page
  for (bool accelerated : {false, true}) {
    SCOPED_TRACE(accelerated ? "sequence machine" : "plain path");
    WipeChips();
    job::Setup s;
    s.scheme = 153;
    s.accelerated = accelerated;
    s.params = PartitionParams({{0, 5, 2}});
    s.bad[2] = {{1}};
    s.image = job::Image(0, 2);
    for (const PageAt& e : erased) s.image.Blank(e.blk, e.page);
    s.image.Blank(1, 5).Spare(1, 5, 10, 0x00);  // erased but for one spare byte
    s.read_dut = 2;
    Start(s);
    EXPECT_TRUE(Run({"powerup", "program", "verify", "read", "powerdown"}));
    EXPECT_TRUE(prog.host.FailReports().empty());
    for (unsigned dut = 0; dut < 4; ++dut) {
      const job::BlockMap map = {{0, 0}, {1, dut == 2 ? 2u : 1u}};
      EXPECT_TRUE(ImageAt(dut, map)) << dut;
      uint32_t programs = 0;
      for (const auto& e : map)
        for (uint32_t p = 0; p < job::kPages; ++p) programs += prog.Chip(dut)->ProgramCount(e.second, p);
      EXPECT_EQ(programs, 2 * job::kPages - 3) << dut;
      for (const PageAt& e : erased) EXPECT_EQ(prog.Chip(dut)->ProgramCount(map[e.blk].second, e.page), 0u) << dut;
    }
    EXPECT_TRUE(ReadOutIsImage());
  }
}

}  // namespace partition_jobs_test
