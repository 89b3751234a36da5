// The skip-with-partition layouts (schemes 66, 120 and 149): partitions in page numbers, the reserves and what
// each scheme deselects, the boot copies of 120, the mark table of 66; the new partition schemes through progsim.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bbm/partition/PartitionCore.h"
#include "support/JobHarness.h"
#include "support/MarkReader.h"
#include "support/ProgsimRun.h"
#include "support/SchemeKit.h"
#include "support/UserParams.h"

namespace partition_smp_test {

using kit::LastLine;
using kit::Params;
using kit::Progsim;
using kit::ProgsimRun;
using kit::Phys;

constexpr uint32_t kUnmapped = BlockMap::kUnmapped;
constexpr uint32_t kPpb = 64;
constexpr uint32_t kSmpSchemes[] = {66, 120, 149};

struct Pages {
  uint32_t start, end, length;  // page numbers and a page count
};
// A partition of whole blocks: blocks first..last, data blocks.
Pages InBlocks(uint32_t first, uint32_t last, uint32_t data) { return {first * kPpb, last * kPpb, data * kPpb}; }

Params SmpParams(const std::vector<Pages>& parts) {
  Params out = {{"SMP Partition Number", static_cast<uint32_t>(parts.size())}};
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string n = "SMP Partition " + std::to_string(i + 1);
    out.emplace_back(n + " Start", parts[i].start);
    out.emplace_back(n + " End", parts[i].end);
    out.emplace_back(n + " Length", parts[i].length);
  }
  return out;
}

std::string FileOf(uint32_t scheme) {
  return scheme == 66    ? "BBMgr_Skip_Partition"
         : scheme == 120 ? "BBMgr_Skip_Partition_OMAP_boot"
                         : "BBMgr_Skip_Partition_NO_OMAP_boot";
}

class SmpScheme : public SchemeKit {
 protected:
  // 120 reads image block 0 from the host at Initialize.
  void SetUp() override {
    SchemeKit::SetUp();
    SetHostImage(2);
  }
  std::vector<uint32_t> Deselected() {
    std::vector<uint32_t> out;
    for (uint32_t b = 0; b < kit::kDevBlocks; ++b)
      if (!prog.host.IsSelected(kSelectProgram, b)) out.push_back(b);
    return out;
  }
  std::vector<uint32_t> MapOf(unsigned dut, uint32_t first, uint32_t count) {
    std::vector<uint32_t> out;
    for (uint32_t log = first; log < first + count; ++log) out.push_back(Translate(log)[dut]);
    return out;
  }
};

std::vector<uint32_t> Blocks(uint32_t first, uint32_t count) {
  std::vector<uint32_t> out;
  for (uint32_t b = first; b < first + count; ++b) out.push_back(b);
  return out;
}

// Start 640, End 1279, Length 500 pages: blocks 10..19 with 8 data blocks (500 pages rounded up), reserve 18..19.
// DUT 0: bad 12 and 13 (at the budget); DUT 1: bad 12, 13 and 15 (one over); DUT 2: bad 5 and 25, outside.
TEST_F(SmpScheme, PartitionsInPagesMapOntoTheirGoodBlocks) {
  struct Case {
    uint32_t scheme;
    std::vector<uint32_t> deselected;
  };
  std::vector<uint32_t> outside = Blocks(0, 10);
  outside.push_back(18);
  outside.push_back(19);
  const std::vector<uint32_t> tail = Blocks(20, kit::kDevBlocks - 20);
  outside.insert(outside.end(), tail.begin(), tail.end());
  const Case cases[] = {{66, outside}, {120, {19}}, {149, {18, 19}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "scheme " << c.scheme);
    SchemeSetup setup;
    setup.scheme = c.scheme;
    setup.user_params = SmpParams({{640, 1279, 500}});
    setup.bad[0] = {12, 13};
    setup.bad[1] = {12, 13, 15};
    setup.bad[2] = {5, 25};
    prog.host.SelectAll(kSelectProgram, true);
    const uint64_t commits = prog.host.CommitCount();
    sim::CallResult r = StartRow(setup);
    ASSERT_TRUE(r.Ok()) << ErrorOf(r);
    EXPECT_EQ(prog.host.CommitCount() - commits, 1u);
    EXPECT_EQ(Deselected(), c.deselected);
    EXPECT_EQ(ProgBlocks(), kit::kDevBlocks);
    EXPECT_EQ(ReadBlocks(), kit::kDevBlocks);

    EXPECT_EQ(MapOf(0, 10, 10), (std::vector<uint32_t>{10, 11, 14, 15, 16, 17, 18, 19, 20, 21}));
    EXPECT_EQ(MapOf(1, 10, 10), (std::vector<uint32_t>{10, 11, 14, 16, 17, 18, 19, 20, 21, 22}));
    EXPECT_EQ(MapOf(2, 10, 10), Blocks(10, 10));
    for (uint32_t log : {0u, 9u, 20u, 16383u}) EXPECT_EQ(Translate(log), (Phys{kUnmapped, kUnmapped, kUnmapped, kUnmapped}));
    // 120 counts against a reserve of one block (its boot partition's data is all but the last block).
    const bool boot = c.scheme == 120;
    ASSERT_EQ(FailReports().size(), boot ? 2u : 1u);
    EXPECT_EQ(FailReports().back().mask, 0x02);
    EXPECT_EQ(FailReports().back().op, AlgorithmTypes::READ);
    EXPECT_EQ(EventLog().back(), "Not enough blocks in partition 0 on DUT3 \n");
    if (boot) { EXPECT_EQ(FailReports()[0].mask, 0x01); }
  }
}

// Partition 1 = blocks 0..9 with 6 data blocks, partition 2 = 10..19 with 8; a socket with bad blocks 2 and 3 maps
// logical 8 and 9 onto 10 and 11, which partition 1 never writes.
TEST_F(SmpScheme, ReservesOfEveryPartitionAreDeselected) {
  SchemeSetup setup;
  setup.scheme = 149;
  setup.user_params = SmpParams({InBlocks(0, 9, 6), InBlocks(10, 19, 8)});
  setup.bad[0] = {2, 3};
  prog.host.SelectAll(kSelectProgram, true);
  ASSERT_TRUE(StartRow(setup).Ok());
  EXPECT_EQ(Deselected(), (std::vector<uint32_t>{6, 7, 8, 9, 18, 19}));
  EXPECT_EQ(MapOf(0, 8, 2), (std::vector<uint32_t>{10, 11}));
  EXPECT_EQ(Translate(10)[0], 10u);
}

// Partitions out of ascending order: 66 still deselects exactly the blocks outside both.
TEST_F(SmpScheme, OutsideBlocksOfUnorderedPartitionsAreDeselected) {
  SchemeSetup setup;
  setup.scheme = 66;
  setup.user_params = SmpParams({InBlocks(100, 109, 10), InBlocks(10, 19, 10)});
  prog.host.SelectAll(kSelectProgram, true);
  ASSERT_TRUE(StartRow(setup).Ok());
  uint32_t wrong = 0;
  for (uint32_t b = 0; b < kit::kDevBlocks; ++b)
    wrong += prog.host.IsSelected(kSelectProgram, b) != ((b >= 10 && b < 20) || (b >= 100 && b < 110));
  EXPECT_EQ(wrong, 0u);
}

TEST_F(SmpScheme, UnsoundPartitionSetsAreRefusedWithTheSchemesLines) {
  struct Lines {
    uint16_t count, end_missing, end_beyond, too_many;
    uint32_t capacity;
  };
  const auto lines = [](uint32_t scheme) {
    return scheme == 66 ? Lines{271, 278, 300, 272, 28} : scheme == 120 ? Lines{225, 232, 254, 226, 16}
                                                                         : Lines{221, 228, 250, 222, 16};
  };
  for (uint32_t id : kSmpSchemes) {
    const Lines l = lines(id);
    Params no_count = SmpParams({InBlocks(0, 9, 8)});
    no_count.erase(no_count.begin());
    Params no_end = SmpParams({InBlocks(0, 9, 8)});
    no_end.erase(no_end.begin() + 2);
    struct Case {
      const char* what;
      Params params;
      uint16_t line;  // 0: accepted
      std::string message;
    };
    const Case cases[] = {
        {"no count", no_count, l.count, "Missing parameter: SMP Partition Number"},
        {"no end", no_end, l.end_missing, "Missing parameter: SMP Partition 1 End"},
        {"end beyond", SmpParams({{0, 16385 * kPpb, 64}}), l.end_beyond, "Partition End Address exceeds device size."},
        {"at the capacity", SmpParams(std::vector<Pages>(l.capacity, {0, 0, 0})), 125,
         "Partitions overlap: SMP Partition 1 (blocks 0..0) and SMP Partition 2 (blocks 0..0)"},
        {"over the capacity", SmpParams(std::vector<Pages>(l.capacity + 1, {0, 0, 0})), l.too_many,
         "Invalid setting for \"SMP Partition Number\" (" + std::to_string(l.capacity + 1) + ", at most " +
             std::to_string(l.capacity) + ")"},
        {"length over the span", SmpParams({InBlocks(10, 19, 11)}), 93,
         "Partition Length exceeds partition size (partition 0: Start 10, End 19, Length 11)"},
        {"the device's last block", SmpParams({InBlocks(16000, 16383, 384)}), 0, ""},
    };
    for (const Case& c : cases) {
      SchemeSetup setup;
      setup.scheme = id;
      setup.user_params = c.params;
      sim::CallResult r = BuildRow(setup);
      if (c.line == 0) {
        EXPECT_TRUE(r.Ok()) << id << " " << c.what << ": " << ErrorOf(r);
        continue;
      }
      EXPECT_EQ(ErrorOf(r), (RaisedError{553, c.line, FileOf(id), c.message})) << id << " " << c.what;
    }
  }
  // 120 needs its boot partition.
  SchemeSetup setup;
  setup.scheme = 120;
  setup.user_params = SmpParams({});
  EXPECT_EQ(ErrorOf(BuildRow(setup)),
            (RaisedError{553, 262, FileOf(120),
                         "The boot partition (SMP Partition 1) holds no block: this scheme needs at least one partition"}));
}

// An end on the device's block count passes Initialize; the power-up's mapping raises the assertion at the
// scheme's line.
TEST_F(SmpScheme, AnEndAtTheDeviceSizeRaisesTheMappingsAssertion) {
  const std::pair<uint32_t, uint16_t> cases[] = {{66, 607}, {120, 424}, {149, 407}};
  for (const auto& c : cases) {
    SchemeSetup setup;
    setup.scheme = c.first;
    setup.user_params = SmpParams({InBlocks(0, 9, 8), {16000 * kPpb, 16384 * kPpb, 64}});
    ASSERT_TRUE(BuildRow(setup).Ok()) << c.first;
    EXPECT_EQ(ErrorOf(PowerUp({})), (RaisedError{32, c.second, FileOf(c.first), "assert failed: endPart<m_dev_blocks"}))
        << c.first;
  }
}

TEST_F(SmpScheme, OnlyScheme66HandsOutAMarkTable) {
  struct Case {
    const char* what;
    uint8_t width;
    uint32_t page, spare;
    Params marks;
    std::vector<uint32_t> marked;
    uint16_t code;
  };
  const Case cases[] = {
      {"defaults", 8, 2048, 64, {}, {0}, 3},
      {"offset 3", 8, 2048, 64, {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 3}}, {0, 3}, 3},
      {"16-bit, masks 2",
       16,
       1024,
       32,
       {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 3}, {"Bad Block Mark Masks", 2}},
       {0, 3},
       5},
  };
  for (const Case& c : cases) {
    SchemeSetup setup;
    setup.scheme = 66;
    setup.user_params = SmpParams({InBlocks(0, 9, 8)});
    setup.user_params.insert(setup.user_params.end(), c.marks.begin(), c.marks.end());
    setup.data_width = c.width;
    setup.page_size = c.page;
    setup.spare_size = c.spare;
    ASSERT_TRUE(BuildRow(setup).Ok()) << c.what;
    ASSERT_TRUE(scheme->HasSpecialBBmark());
    const std::vector<uint16_t> table = kit::TableUpToEnd(scheme->GetSpecialBBmark(), 64);
    ASSERT_EQ(table.size(), 64u) << c.what;
    for (uint32_t i = 0; i < 63; ++i) {
      const bool marked = std::find(c.marked.begin(), c.marked.end(), i) != c.marked.end();
      EXPECT_EQ(table[i], marked ? c.code : 0) << c.what << " entry " << i;
    }
  }
  SchemeSetup setup;
  setup.scheme = 66;
  setup.user_params = SmpParams({InBlocks(0, 9, 8)});
  setup.user_params.insert(setup.user_params.end(), {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 63}});
  EXPECT_EQ(ErrorOf(BuildRow(setup)),
            (RaisedError{553, 303, FileOf(66),
                         "Invalid setting for \"Bad Block Marker Offset\": 63 (the mark table has 63 entries)"}));
  setup.user_params.pop_back();
  setup.data_width = 32;
  EXPECT_EQ(ErrorOf(BuildRow(setup)),
            (RaisedError{553, 447, FileOf(66), "device data width specified niether 16 nor 8!?"}));
  for (uint32_t id : {120u, 149u}) {
    SchemeSetup other;
    other.scheme = id;
    other.user_params = SmpParams({InBlocks(0, 9, 8)});
    ASSERT_TRUE(BuildRow(other).Ok()) << id;
    EXPECT_FALSE(scheme->HasSpecialBBmark()) << id;
    EXPECT_EQ(scheme->GetSpecialBBmark(), nullptr) << id;
  }
}

// Partition 1 = blocks 0..3: blocks 0..2 selected even where the host had them out, 3 deselected; every block up
// to 3 gets image block 0's pages; behind it the image's own.
TEST_F(SmpScheme, BootPartitionBlocksAllCarryImageBlockZero) {
  SchemeSetup setup;
  setup.scheme = 120;
  setup.user_params = SmpParams({InBlocks(0, 3, 1), InBlocks(4, 9, 4)});
  setup.bad[2] = {1};
  prog.host.SelectAll(kSelectProgram, false);
  ASSERT_TRUE(StartRow(setup).Ok());
  for (uint32_t b = 0; b < 4; ++b) EXPECT_EQ(prog.host.IsSelected(kSelectProgram, b), b < 3) << b;
  EXPECT_EQ(MapOf(2, 0, 4), (std::vector<uint32_t>{0, 2, 3, 4}));
  SetWindow(kit::ImageWindow::Blocks(0, 6));
  for (uint32_t b = 0; b < 4; ++b) {
    const PageData d = Page(b, 9);
    EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SOCKET) << b;
    for (unsigned dut = 0; dut < 4; ++dut) {
      ASSERT_NE(d.data[dut], nullptr);
      const auto stamp = kit::ReadStamp(d.data[dut]);
      ASSERT_TRUE(stamp.has_value()) << b << " " << dut;
      EXPECT_TRUE(*stamp == (kit::PageStamp{0, 9})) << b << " " << dut;
    }
  }
  EXPECT_EQ(Sources(4, 9), (std::array<PageRef, 4>{PageRef::Image(4, 9), PageRef::Image(4, 9), PageRef::Image(4, 9),
                                                   PageRef::Image(4, 9)}));

  // The boot block must come whole from the host.
  SchemeSetup short_image = setup;
  Fresh();
  prog.host.SetImage(std::vector<uint8_t>(kit::kPageBytes * kPpb - 1, 0xFF));
  EXPECT_EQ(ErrorOf(BuildRow(short_image)), (RaisedError{552, 284, FileOf(120), "ImageBufGet Failed"}));
}

// ---- Whole jobs ----

class SmpJob : public JobHarness {
 protected:
  void Wipe() {
    for (unsigned dut = 0; dut < 4; ++dut) prog.Chip(dut)->Wipe();
    prog.host.ClearRecords();
  }
  // The good blocks in [0, count) that receive nothing of map.
  std::vector<uint32_t> Outside(unsigned dut, uint32_t count, const job::BlockMap& map) {
    std::vector<uint32_t> out;
    for (uint32_t b = 0; b < count; ++b) {
      const bool target = std::any_of(map.begin(), map.end(), [b](const auto& e) { return e.second == b; });
      if (!target && !prog.Chip(dut)->IsFactoryBad(b)) out.push_back(b);
    }
    return out;
  }
};

// Partition 1 = blocks 0..3, partition 2 = blocks 4..7 with 3 data blocks; DUT 1 has block 1 bad, DUT 3 block 5.
// Every block up to 2 (or its good replacement) holds image block 0 page for page, spare included; logical 3 is
// deselected: with no bad block in 0..2 physical 3 stays erased, with one logical 2 lands on physical 3.
TEST_F(SmpJob, BootCopiesFillTheBootPartition) {
  job::Setup s;
  s.scheme = 120;
  s.params = SmpParams({InBlocks(0, 3, 4), InBlocks(4, 7, 3)});
  s.bad[1] = {{1}};
  s.bad[3] = {{5}};
  s.image = job::Image(0, 10).Spare(0, 7, 20, 0x5A);
  Start(s);
  EXPECT_TRUE(Run({"powerup", "program", "verify", "powerdown"}));
  EXPECT_TRUE(prog.host.FailReports().empty());
  const job::BlockMap maps[4] = {
      {{0, 0}, {0, 1}, {0, 2}, {4, 4}, {5, 5}, {6, 6}},
      {{0, 0}, {0, 2}, {0, 3}, {4, 4}, {5, 5}, {6, 6}},
      {{0, 0}, {0, 1}, {0, 2}, {4, 4}, {5, 5}, {6, 6}},
      {{0, 0}, {0, 1}, {0, 2}, {4, 4}, {5, 6}, {6, 7}},
  };
  for (unsigned dut = 0; dut < 4; ++dut) {
    EXPECT_TRUE(ImageAt(dut, maps[dut])) << dut;
    EXPECT_TRUE(Erased(dut, Outside(dut, 12, maps[dut]))) << dut;
  }
}

// One partition given in pages, 640/1279/500: blocks 10..19 with 8 data blocks. The host selects all 24 image
// blocks. 66 leaves every block outside the partition erased; 149 deselects logical 18 and 19 and leaves the
// blocks outside the partition to the host, but no partition maps them, so they get nothing either. DUT 2 has
// block 12 bad, DUT 3 blocks 11 and 20.
TEST_F(SmpJob, OnlyThePartitionsDataIsWritten) {
  for (uint32_t id : {66u, 149u}) {
    SCOPED_TRACE(testing::Message() << "scheme " << id);
    Wipe();
    job::Setup s;
    s.scheme = id;
    s.params = SmpParams({{640, 1279, 500}});
    s.bad[2] = {{12}};
    s.bad[3] = {{11}, {20}};
    s.image = job::Image(0, 24);
    s.select = Blocks(0, 24);
    Start(s);
    EXPECT_TRUE(Run({"powerup", "blank", "program", "verify", "powerdown"}));
    EXPECT_TRUE(prog.host.FailReports().empty());
    for (unsigned dut = 0; dut < 4; ++dut) {
      job::BlockMap map;
      for (uint32_t log = 10; log < 18; ++log) {
        uint32_t phys = log;
        if (dut == 2 && log >= 12) phys = log + 1;
        if (dut == 3 && log >= 11) phys = log + 1;
        map.emplace_back(log, phys);
      }
      EXPECT_TRUE(ImageAt(dut, map)) << dut;
      EXPECT_TRUE(Erased(dut, Outside(dut, 26, map))) << dut;
    }
  }
}

// ---- Through progsim ----

TEST(PartitionProgsim, TheNewSchemesRunWithTheirUserParameters) {
  const std::string image = ::testing::TempDir() + std::to_string(getpid()) + "_partition_progsim.bin";
  ASSERT_EQ(Progsim("--make-image " + image + ":16").status, 0);
  const std::string base = "--image " + image + " --bad 2:3,9 --ops powerup,program,verify,powerdown";
  const struct {
    const char* scheme;
    const char* params;
  } cases[] = {
      {"115",
       "--param 'QMP Max Partitions=2' --param 'QMP Data Offset=270336' --param 'QMP Partition 0 Start=2' "
       "--param 'QMP Partition 0 End=7' --param 'QMP Partition 0 Length=4' --param 'QMP Partition 1 Start=8' "
       "--param 'QMP Partition 1 End=11' --param 'QMP Partition 1 Length=3'"},
      {"9", "--param 'EFS: Boot/Code Partition Size=4' --param 'EFS: Image Start block=8' "
            "--param 'EFS: Device Start block=10'"},
      {"56", "--param 'EFS: Boot/Code Partition Size=4' --param 'EFS: Image Start block=8' "
             "--param 'EFS: Device Start block=10'"},
      {"43", "--param 'EFS: Boot/Code Partition Size=4' --param 'EFS: Image Start block=8' "
             "--param 'EFS: Device Start block=10'"},
      {"66", "--param 'SMP Partition Number=2' --param 'SMP Partition 1 Start=0' --param 'SMP Partition 1 End=511' "
             "--param 'SMP Partition 1 Length=384' --param 'SMP Partition 2 Start=512' "
             "--param 'SMP Partition 2 End=1023' --param 'SMP Partition 2 Length=400'"},
      {"120", "--param 'SMP Partition Number=2' --param 'SMP Partition 1 Start=0' --param 'SMP Partition 1 End=255' "
              "--param 'SMP Partition 1 Length=256' --param 'SMP Partition 2 Start=256' "
              "--param 'SMP Partition 2 End=1023' --param 'SMP Partition 2 Length=640'"},
      {"149", "--param 'SMP Partition Number=1' --param 'SMP Partition 1 Start=0' --param 'SMP Partition 1 End=1023' "
              "--param 'SMP Partition 1 Length=640'"},
  };
  for (const auto& c : cases) {
    const ProgsimRun r =
        Progsim(base + " --param 'Bad block handling type=" + c.scheme + "' " + c.params);
    EXPECT_EQ(r.status, 0) << c.scheme << "\n" << r.out;
    EXPECT_EQ(LastLine(r.out), "job passed: 4 sockets programmed and verified") << c.scheme << "\n" << r.out;
  }
  std::remove(image.c_str());
}

}  // namespace partition_smp_test
