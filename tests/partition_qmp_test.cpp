// Multi-partition core and the QMP family: schemes 6, 26, 105, 136 and 153.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bbm/partition/PartitionCore.h"
#include "support/PartitionParams.h"
#include "support/SchemeKit.h"

namespace partition_qmp_test {

using kit::BadBlocks;
using kit::Phys;

constexpr uint32_t kUnmapped = BlockMap::kUnmapped;
constexpr uint32_t kNone = 0xFFFFFFFFu;

using kit::Part;

class QmpScheme : public SchemeKit {
 protected:
  // All 16 partitions of the prefix: the given ones, the rest unused.
  void SetPartitions(const std::vector<Part>& parts, const std::string& prefix = "QMP Partition ") {
    for (const auto& p : kit::PartitionParams(parts, prefix)) Param(p.first, p.second);
  }
  PartitionCore* Core() { return dynamic_cast<PartitionCore*>(scheme); }
  std::vector<uint16_t> MarkTable() {
    const uint16_t* t = scheme->GetSpecialBBmark();
    std::vector<uint16_t> out;
    for (uint32_t i = 0; t != nullptr && i < Core()->SpecialBBmarkEntries(); ++i) out.push_back(t[i]);
    return out;
  }
};

// Logical Start..End of a partition onto the good blocks counted from Start, as the layout defines it.
std::vector<uint32_t> ModelPartition(const std::vector<uint32_t>& bad, const Part& p) {
  std::vector<uint32_t> out;
  for (uint32_t b = static_cast<uint32_t>(p.start); out.size() < p.end - p.start + 1u; ++b)
    if (std::find(bad.begin(), bad.end(), b) == bad.end()) out.push_back(b);
  return out;
}

std::string FileOf(uint32_t scheme) { return kit::PartitionSchemeOf(scheme).file; }

// ---- Mapping and budget ----

TEST_F(QmpScheme, EachPartitionMapsOntoItsOwnGoodBlocksOnEverySocket) {
  const std::vector<Part> parts = {{10, 29, 16}, {30, 59, 25}, {60, 16383, 100}};
  SetPartitions(parts);
  SchemeSetup setup;
  setup.scheme = 26;
  setup.bad = {{{},
                {10, 11, 20, 30},        // P1's start and middle; 30 lies past P1 and is P2's start
                {35, 36, 37, 40, 59},    // P2 exactly at its budget of 5
                {12, 13, 14, 15, 29}}};  // P1 one over its budget of 4
  const uint64_t commits = prog.host.CommitCount();
  sim::CallResult r = Start(setup);
  ASSERT_TRUE(r.Ok()) << ErrorOf(r);
  EXPECT_EQ(r.value, 0);
  EXPECT_EQ(prog.host.CommitCount() - commits, 16u);

  ASSERT_EQ(FailReports().size(), 1u);
  EXPECT_EQ(FailReports()[0].op, AlgorithmTypes::READ);
  EXPECT_EQ(FailReports()[0].mask, 0x08);
  EXPECT_EQ(FailReports()[0].address, 0u);
  EXPECT_EQ(FailReports()[0].data, 1u);
  EXPECT_NE(std::find(EventLog().begin(), EventLog().end(), "Not enough blocks in partition 0 on SKT 1 \n"),
            EventLog().end());
  EXPECT_EQ(Core()->PartBadCount(3, 0), 5u);
  EXPECT_EQ(Core()->PartBadCount(2, 1), 5u);
  EXPECT_EQ(Core()->PartBadCount(1, 0), 3u);
  EXPECT_EQ(Core()->PartBadCount(1, 1), 1u) << "30 counts for P2 only";

  // Every logical block of every partition on every socket, the failed socket included.
  for (const Part& p : parts) {
    std::vector<uint32_t> model[4];
    for (unsigned d = 0; d < 4; ++d) model[d] = ModelPartition(setup.bad[d], p);
    for (uint32_t log = static_cast<uint32_t>(p.start); log <= p.end; ++log) {
      const Phys phys = Translate(log);
      for (unsigned d = 0; d < 4; ++d) ASSERT_EQ(phys[d], model[d][log - p.start]) << "log " << log << " dut " << d;
    }
  }
  EXPECT_EQ(Translate(10), (Phys{10, 12, 10, 10})) << "two bad blocks at the start";
  EXPECT_EQ(Translate(28), (Phys{28, 32, 28, 33})) << "P1's walk steps over 30";
  EXPECT_EQ(Translate(30), (Phys{30, 31, 30, 30})) << "P2 still skips 30";
  for (uint32_t log : {0u, 9u}) EXPECT_EQ(Translate(log), (Phys{kUnmapped, kUnmapped, kUnmapped, kUnmapped}));

  // Only the data runs stay selected: reserve blocks, the gap below P1 and the tail get no data.
  uint32_t wrong = 0;
  for (uint32_t b = 0; b < kit::kDevBlocks; ++b) {
    const bool data = (b >= 10 && b < 26) || (b >= 30 && b < 55) || (b >= 60 && b < 160);
    if (prog.host.IsSelected(1, b) != data) ++wrong;
  }
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(Core()->PartGap(0), 10u);
  EXPECT_EQ(Core()->PartGap(1), 4u);
  EXPECT_EQ(Core()->PartGap(3), kit::kDevBlocks - 160);

  // The data of a logical block goes unchanged to whatever block it lands on.
  SetWindow(kit::ImageWindow::Blocks(28, 1));
  EXPECT_EQ(Sources(28, 63), (std::array<PageRef, 4>{PageRef::Image(28, 63), PageRef::Image(28, 63),
                                                     PageRef::Image(28, 63), PageRef::Image(28, 63)}));
}

TEST_F(QmpScheme, BudgetCheckFollowsTheWorkedExample) {
  struct Case {
    std::vector<uint32_t> bad;
    std::vector<uint32_t> map;  // logical 10..19
    bool reported;
  };
  const Case cases[] = {
      {{12, 13}, {10, 11, 14, 15, 16, 17, 18, 19, 20, 21}, false},
      {{12, 13, 15}, {10, 11, 14, 16, 17, 18, 19, 20, 21, 22}, true},
      {{5, 16000}, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19}, false},  // outside every range: no effect
  };
  SetPartitions({{10, 19, 8}});
  for (const Case& c : cases) {
    ClearRecords();
    SchemeSetup setup;
    setup.scheme = 26;
    setup.bad[0] = c.bad;
    ASSERT_TRUE(Start(setup).Ok());
    std::vector<uint32_t> map;
    for (uint32_t log = 10; log <= 19; ++log) map.push_back(Translate(log)[0]);
    EXPECT_EQ(map, c.map);
    EXPECT_EQ(FailReports().size(), c.reported ? 1u : 0u);
    if (c.reported) {
      EXPECT_EQ(EventLog().back(), "Not enough blocks in partition 0 on SKT 4 \n");
    }
  }
}

TEST_F(QmpScheme, HostStoppingAtABudgetReportEndsTheScan) {
  SetPartitions({{10, 19, 8}, {20, 29, 8}});
  prog.host.PushFailAnswer(0);
  SchemeSetup setup;
  setup.scheme = 26;
  setup.bad[1] = {21, 22, 23};  // P2 over budget on DUT 1
  sim::CallResult r = Start(setup);
  ASSERT_TRUE(r.Ok()) << ErrorOf(r);
  EXPECT_EQ(r.value, 1) << "BadBlocksReadNotify answers stop";
  ASSERT_EQ(FailReports().size(), 1u);
  EXPECT_EQ(FailReports()[0].mask, 0x02);
  EXPECT_EQ(Translate(12), (Phys{12, 12, kUnmapped, kUnmapped})) << "later sockets are not mapped";
  EXPECT_EQ(Translate(20)[1], kUnmapped) << "the failing partition is not mapped";
}

TEST_F(QmpScheme, OddPartitionOrdersNeverDeselectData) {
  struct Case {
    std::vector<Part> parts;
    std::vector<std::pair<uint32_t, uint32_t>> data;  // [first, last) runs that stay selected
  };
  const Case cases[] = {
      {{{10, 19, 8}, {-1, kNone, 0}, {40, 49, 5}}, {{10, 18}, {40, 45}}},  // a hole in the numbering
      {{{-1, kNone, 0}, {40, 49, 5}}, {{40, 45}}},                         // the first partition unused
      {{{100, 199, 50}, {0, 99, 50}}, {{0, 50}, {100, 150}}},              // out of order
      // (overlapping ranges are refused: OverlappingUsedPartitionsAreRefusedAtInitialize)
  };
  for (const Case& c : cases) {
    prog.host.SelectAll(1, true);
    SetPartitions(c.parts);
    ASSERT_TRUE(Build(26).Ok());
    uint32_t wrong = 0;
    for (uint32_t b = 0; b < kit::kDevBlocks; ++b) {
      bool data = false;
      for (const auto& run : c.data) data = data || (b >= run.first && b < run.second);
      if (prog.host.IsSelected(1, b) != data) ++wrong;
    }
    EXPECT_EQ(wrong, 0u) << c.parts.size() << " partitions from " << c.parts[0].start;
  }
}

// ---- Initialize refusals ----

TEST_F(QmpScheme, UnsoundPartitionsAreRefusedAtInitialize) {
  struct Case {
    uint32_t scheme;
    Part part;
    uint16_t line;  // 0: accepted
    std::string message;
  };
  const std::string end = "Partition End Address exceeds device size.";
  const Case cases[] = {
      {26, {16000, 16383, 384}, 0, ""},
      {26, {16000, 16384, 300}, 72, end},
      // a used partition without an End passes here; the mapping raises 32 (EndMinusOne... below)
      {26, {16000, kNone, 10}, 0, ""},
      {26,
       {16000, kNone, 385},
       101,
       "Partition Length exceeds device size (partition 0: Start 16000, Length 385, device blocks 16384)"},
      {26, {-5, 10, 2}, 85, "Partition Start Address is invalid value."},
      {26, {10, 29, 21}, 93, "Partition Length exceeds partition size (partition 0: Start 10, End 29, Length 21)"},
      {26, {30, 20, 0}, 93, "Partition Length exceeds partition size (partition 0: Start 30, End 20, Length 0)"},
      {105, {10, 29, 21}, 93, "Partition Length exceeds partition size (partition 0: Start 10, End 29, Length 21)"},
      {136, {16000, 16384, 300}, 72, end},
      {153, {-5, 10, 2}, 85, "Partition Start Address is invalid value."},
  };
  for (const Case& c : cases) {
    SchemeSetup setup;
    setup.scheme = c.scheme;
    setup.user_params = kit::PartitionParams({c.part}, kit::PartitionSchemeOf(c.scheme).prefix);
    sim::CallResult r = BuildRow(setup);
    if (c.line == 0) {
      EXPECT_TRUE(r.Ok()) << c.scheme << ": " << ErrorOf(r);
      continue;
    }
    EXPECT_EQ(ErrorOf(r), (RaisedError{553, c.line, FileOf(c.scheme), c.message})) << c.scheme;
  }
}

// Used partitions whose device ranges share a block are refused, naming both; ranges out of order that share none
// are not. Every scheme of the family.
TEST_F(QmpScheme, OverlappingUsedPartitionsAreRefusedAtInitialize) {
  struct Layout {
    std::vector<Part> parts;
    std::string overlap;  // the partitions the message names, "" when accepted
  };
  const Layout layouts[] = {
      {{{0, 99, 80}, {50, 149, 80}}, "Partition 1 (blocks 0..99) and %Partition 2 (blocks 50..149)"},
      {{{100, 199, 50}, {0, 100, 50}}, "Partition 1 (blocks 100..199) and %Partition 2 (blocks 0..100)"},  // one block
      {{{10, 19, 5}, {-1, kNone, 0}, {30, 39, 5}, {0, 50, 5}},
       "Partition 1 (blocks 10..19) and %Partition 4 (blocks 0..50)"},  // nested, behind a hole
      {{{16000, kNone, 10}, {16300, 16383, 10}},
       "Partition 1 (blocks 16000..16383) and %Partition 2 (blocks 16300..16383)"},  // End -1: to the device end
      {{{0, 99, 50}, {100, 199, 50}}, ""},                                           // touching
      {{{200, 299, 50}, {0, 99, 50}, {100, 199, 50}}, ""},                           // out of order
      {{{16384, 16383, 0}, {0, 99, 50}}, ""},  // an empty range at the device end shares nothing
  };
  for (uint32_t id : {26u, 105u, 136u, 153u, 116u, 114u, 129u}) {
    const std::string prefix = id == 136 ? "IMP " : "QMP ";
    for (const Layout& l : layouts) {
      SCOPED_TRACE(testing::Message() << "scheme " << id << ", " << l.parts.size() << " partitions from "
                                      << l.parts[0].start);
      if (id == 116 || id == 114 || id == 129) {
        if (l.parts[0].start == 16384) continue;  // Generic: nothing to say about an empty range at the end
      }
      SchemeSetup setup;
      setup.scheme = id;
      setup.user_params = kit::PartitionParams(l.parts, prefix + "Partition ");
      sim::CallResult r = BuildRow(setup);
      if (l.overlap.empty()) {
        EXPECT_TRUE(r.Ok()) << ErrorOf(r);
        continue;
      }
      std::string want = "Partitions overlap: " + prefix + l.overlap;
      want.replace(want.find('%'), 1, prefix);
      EXPECT_EQ(ErrorOf(r), (RaisedError{553, 125, FileOf(id), want}));
    }
  }
}

// A used partition with End -1 (at or beyond the device at mapping time): Initialize accepts it, and the mapping
// raises error 32 "assert failed: endPart<m_dev_blocks" from the scheme's own source name.
TEST_F(QmpScheme, EndMinusOneOnAUsedPartitionRaisesTheAssertionAtTheMapping) {
  for (const kit::PartitionScheme& c : kit::PartitionSchemes()) {
    SCOPED_TRACE(testing::Message() << "scheme " << c.scheme);
    SchemeSetup setup;
    setup.scheme = c.scheme;
    setup.user_params = kit::PartitionParams({{0, 99, 90}, {16000, kNone, 10}}, c.prefix);
    ASSERT_TRUE(BuildRow(setup).Ok()) << "no 553 at Initialize";
    sim::CallResult r = Start(setup);
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(ErrorOf(r), (RaisedError{32, 237, c.file, "assert failed: endPart<m_dev_blocks"}));
  }
}

TEST_F(QmpScheme, UnusedPartitionsEndIsStillChecked) {
  SetPartitions({{0, 99, 90}, {-1, 16384, 0}});
  sim::CallResult r = Build(26);
  EXPECT_EQ(ErrorOf(r), (RaisedError{553, 72, "BBMgr_QualcommMPF", "Partition End Address exceeds device size."}));
}

TEST_F(QmpScheme, MissingPartitionParameterNamesIt) {
  SetPartitions({{0, 99, 90}});
  prog.host.RemoveParam("QMP Partition 7 End");
  sim::CallResult r = Build(26);
  EXPECT_EQ(ErrorOf(r), (RaisedError{553, 65, "BBMgr_QualcommMPF", "Missing parameter: QMP Partition 7 End"}));
}

TEST_F(QmpScheme, RefusedHostMemoryIsNamedAndNothingLeaks) {
  struct Case {
    uint64_t refused_call;  // 1..4 the maps, 5 the mark table
    uint16_t line;
    std::string message;
  };
  const Case cases[] = {{1, 198, "No enough memory for the block map (4 x 65536 bytes)"},
                        {4, 198, "No enough memory for the block map (4 x 65536 bytes)"},
                        {5, 269, "No enough memory for the special bad block mark table (128 bytes)"}};
  SetPartitions({{0, 99, 90}});
  for (const Case& c : cases) {
    prog.host.ClearAllocRefusals();
    prog.host.RefuseAllocCall(prog.host.AllocCalls() + c.refused_call);
    sim::CallResult r = Build(26);
    EXPECT_EQ(ErrorOf(r), (RaisedError{553, c.line, "BBMgr_QualcommMPF", c.message}));
    Destroy();
    EXPECT_EQ(prog.host.LiveBlocks(), 0u);
  }
}

// ---- The near-copies ----

TEST_F(QmpScheme, NearCopiesDifferInNamesTablesAndMessages) {
  struct Case {
    uint32_t scheme;
    std::string prefix;
    std::vector<std::pair<uint32_t, uint16_t>> codes;  // every entry not listed is 0
    uint32_t entries;
    std::string budget;
    std::string dtor;
  };
  const Case cases[] = {
      {26,
       "QMP Partition ",
       {{0, 3}, {63, 15}},
       64,
       "Not enough blocks in partition 0 on SKT 4 \n",
       "BBMgr_QualcommMPF: dtor"},
      {105,
       "QMP Partition ",
       {{0, 3}, {5, 3}, {6, 15}},
       9,
       "Not enough blocks in partition 0 on DUT4 \n",
       "BBMgr_Marvell: dtor"},
      {136,
       "IMP Partition ",
       {{0, 3}, {52, 3}, {53, 3}, {54, 15}},
       55,
       "Not enough blocks in partition 0 on DUT4 \n",
       "BBMgr_InfinionMPF: dtor"},
      {153,
       "QMP Partition ",
       {{0, 3}, {63, 15}},
       64,
       "Not enough blocks in partition 0 on DUT4 \n",
       "BBMgr_SkipMPF_MLC: dtor"},
  };
  for (const Case& c : cases) {
    ClearRecords();
    SetPartitions({{10, 19, 8}}, c.prefix);
    SchemeSetup setup;
    setup.scheme = c.scheme;
    setup.bad[0] = {11, 12, 13};
    ASSERT_TRUE(Start(setup).Ok()) << c.scheme;
    EXPECT_TRUE(scheme->HasSpecialBBmark()) << c.scheme;
    std::vector<uint16_t> expected(c.entries, 0);
    for (const auto& e : c.codes) expected[e.first] = e.second;
    EXPECT_EQ(MarkTable(), expected) << c.scheme;
    EXPECT_EQ(EventLog().back(), c.budget) << c.scheme;
    EXPECT_EQ(Translate(10), (Phys{10, 10, 10, 10}));
    EXPECT_EQ(Translate(11), (Phys{14, 11, 11, 11}));
    EXPECT_EQ(scheme->NumBlocksProgGet(), kit::kDevBlocks);
    EXPECT_EQ(scheme->NumBlocksReadGet(), kit::kDevBlocks);
    Destroy();
    EXPECT_TRUE(DebugHas(c.dtor)) << c.scheme;
    EXPECT_TRUE(DebugHas("BBMgr_Qualcomm: dtor")) << c.scheme;
    EXPECT_EQ(prog.host.LiveBlocks(), 0u) << c.scheme;
  }
}

TEST_F(QmpScheme, QualcommMsm6100IsASkipScheme) {
  SchemeSetup setup;
  setup.scheme = 6;
  setup.bad[1] = {2};
  ASSERT_TRUE(Start(setup).Ok());
  EXPECT_EQ(Translate(2), (Phys{2, 3, 2, 2}));
  EXPECT_EQ(ProgBlocks(), kit::kDevBlocks - kit::kBlkBadMax);
  Destroy();
  EXPECT_TRUE(DebugHas("BBMgr_Qualcomm: dtor"));
  EXPECT_TRUE(DebugHas("BBMgr_Skip: dtor"));
}

TEST_F(QmpScheme, MlcSkipsOnlyErasedPagesAndOnlyWhileProgramming) {
  SetPartitions({{0, 99, 90}});
  SchemeSetup setup;
  setup.scheme = 153;
  ASSERT_TRUE(Start(setup).Ok());
  SetWindow(kit::ImageWindow::Blocks(1, 1));
  uint8_t* erased = Window().Begin() + 3 * kit::kPageBytes;  // block 1, page 3
  std::memset(erased, 0xFF, kit::kPageBytes);
  struct Case {
    uint32_t op, page;
    bool data;
  };
  const Case cases[] = {{kHostOpProgram, 3, false}, {kHostOpVerify, 3, true}, {13, 3, true}, {kHostOpProgram, 4, true}};
  for (const Case& c : cases) {
    prog.host.SetCurrentOp(c.op);
    PageData pd = Page(1, c.page);
    EXPECT_EQ(pd.mode, BadBlockMgr::DATA_MODE_SHARED);
    for (unsigned d = 0; d < 4; ++d) EXPECT_EQ(pd.data[d] != nullptr, c.data) << c.op << "/" << c.page;
  }
  prog.host.SetCurrentOp(kHostOpProgram);
  EXPECT_EQ(Source(1, 4), PageRef::Image(1, 4));
  EXPECT_TRUE(DebugHas("Page Skip on Blk = 1, Page = 3"));
}

}  // namespace partition_qmp_test
