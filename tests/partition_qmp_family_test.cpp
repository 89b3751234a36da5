// The QMP partition family on the scheme kit: schemes 190, 217, 221 (Harman), 86 (XOR remapping) and 182
// (NComputing, a counted set behind a data offset).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "bbm/partition/PartitionCore.h"
#include "support/PartitionParams.h"
#include "support/SchemeKit.h"
#include "support/UserParams.h"

namespace partition_qmp_family_test {

using kit::Part;
using kit::Phys;

constexpr uint32_t kUnmapped = 0xFFFFFFFFu;
constexpr uint32_t kBlockWords = (kit::kMainWords + kit::kSpareWords) * kit::kPagesPerBlk;

// The n-th logical block of a range goes to the n-th good block at or after `from`.
std::vector<uint32_t> GoodFrom(const std::vector<uint32_t>& bad, uint32_t from, uint32_t count) {
  std::vector<uint32_t> out;
  for (uint32_t b = from; out.size() < count; ++b)
    if (std::find(bad.begin(), bad.end(), b) == bad.end()) out.push_back(b);
  return out;
}

// This device's XOR conversion, as block numbers: device = linear XOR 0xFE0 (the XOR flips byte-address bits
// 22..28, block bits 5..11 of 128 KiB blocks).
uint32_t LinearToDevice(uint32_t linear) { return linear ^ 0xFE0u; }

// "QMP Partition 0" .. "QMP Partition <n-1>" and the count, with a data offset in blocks.
kit::Params NcParams(const std::vector<Part>& parts, uint32_t offset_blocks) {
  kit::Params out = {{"QMP Max Partitions", uint32_t(parts.size())},
                                                       {"QMP Data Offset", offset_blocks * kBlockWords}};
  for (uint32_t i = 0; i < parts.size(); ++i) {
    const std::string n = "QMP Partition " + std::to_string(i);
    out.emplace_back(n + " Start", static_cast<uint32_t>(parts[i].start));
    out.emplace_back(n + " End", parts[i].end);
    out.emplace_back(n + " Length", parts[i].length);
  }
  return out;
}

class QmpFamily : public SchemeKit {
 protected:
  PartitionCore* Core() { return dynamic_cast<PartitionCore*>(scheme); }
  std::vector<uint16_t> MarkTable() {
    const uint16_t* t = scheme->GetSpecialBBmark();
    std::vector<uint16_t> out;
    for (uint32_t i = 0; t != nullptr && i < Core()->SpecialBBmarkEntries(); ++i) out.push_back(t[i]);
    return out;
  }
  std::vector<uint32_t> Column(uint32_t first, uint32_t count, unsigned dut) {
    std::vector<uint32_t> out;
    for (uint32_t log = first; log < first + count; ++log) out.push_back(Translate(log)[dut]);
    return out;
  }
  std::vector<uint32_t> Deselected(uint32_t below) {
    std::vector<uint32_t> out;
    for (uint32_t b = 0; b < below; ++b)
      if (!prog.host.IsSelected(1, b)) out.push_back(b);
    return out;
  }
};

// ---- The Harman layout: budget reports ----

// DUT 1 overflows partition 1 (blocks 10..19, 8 data blocks) with three bad blocks; partition 2 follows. With the
// host answering go-on, the report is made, the other sockets and partition 2 are mapped as usual; with stop the
// scan ends at the report.
TEST_F(QmpFamily, BudgetOverflowReportsTheSocketAndAStopEndsTheScan) {
  struct Case {
    uint32_t scheme;
    uint8_t answer;
    std::string message;
  };
  const Case cases[] = {
      {190, 1, "Not enough blocks in partition 0 on DUT3 \n"},
      {190, 0, "Not enough blocks in partition 0 on DUT3 \n"},
      {221, 1, "Not enough blocks in partition 0 on DUT3 \n"},
      {217, 1, "Not enough blocks in partition 0 on SKT 3 \n"},
      {217, 0, "Not enough blocks in partition 0 on SKT 3 \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "scheme " << c.scheme << " answer " << int(c.answer));
    SchemeSetup setup;
    setup.scheme = c.scheme;
    setup.user_params = kit::PartitionParams({{10, 19, 8}, {20, 29, 8}});
    setup.bad[1] = {11, 13, 15};
    setup.bad[2] = {21};
    Fresh();
    prog.host.PushFailAnswer(c.answer);
    sim::CallResult r = Start(setup);
    ASSERT_TRUE(r.Ok()) << ErrorOf(r);
    EXPECT_EQ(r.value, c.answer == 0 ? 1 : 0);
    ASSERT_EQ(FailReports().size(), 1u);
    EXPECT_EQ(FailReports()[0].op, AlgorithmTypes::READ);
    EXPECT_EQ(FailReports()[0].mask, 0x02);
    EXPECT_EQ(FailReports()[0].address, 0u);
    EXPECT_EQ(FailReports()[0].data, 1u);
    EXPECT_EQ(std::count(EventLog().begin(), EventLog().end(), c.message), 1);
    EXPECT_EQ(Column(10, 10, 0), GoodFrom({}, 10, 10));
    if (c.answer == 0) {
      EXPECT_EQ(Translate(20)[1], kUnmapped) << "the scan ended at the report";
      EXPECT_EQ(Translate(20)[2], kUnmapped);
      continue;
    }
    EXPECT_EQ(Column(10, 10, 1), GoodFrom(setup.bad[1], 10, 10)) << "still mapped";
    for (unsigned d = 0; d < 4; ++d)
      EXPECT_EQ(Column(20, 10, d), GoodFrom(setup.bad[d], 20, 10)) << "partition 2 untouched, DUT " << d;
  }
}

// A socket over budget in two partitions, or reported by the base's checks first, or with bad block 7 besides
// (182), gets one report in the power-up; every budget line is still posted. Scheme 26 shares the core's check.
TEST_F(QmpFamily, ASocketIsReportedOnceInAPowerUp) {
  struct Case {
    uint32_t scheme;
    std::vector<uint32_t> bad;  // DUT 1's, device blocks (86: linear blocks, converted below)
    std::vector<std::string> lines;
  };
  const std::string p0 = "Not enough blocks in partition 0 on DUT3 \n";
  const std::string p1 = "Not enough blocks in partition 1 on DUT3 \n";
  const std::string p2 = "Not enough blocks in partition 2 on DUT3 \n";
  const std::string s0 = "Not enough blocks in partition 0 on SKT 3 \n";
  const std::string s1 = "Not enough blocks in partition 1 on SKT 3 \n";
  const std::vector<uint32_t> both = {11, 13, 15, 21, 23, 25};
  const Case cases[] = {
      {190, both, {p0, p1}},
      {217, both, {s0, s1}},
      {221, both, {p0, p1}},
      {86, both, {p0, p1}},
      {26, both, {s0, s1}},
      {190, {0, 11, 13, 15}, {"Block 0 is bad on Skt3", p0}},  // the base's check reports first
      {182, {7, 11, 13, 15, 21, 23, 25}, {p1, "Block#7 is bad on DUT3 \n", p2}},
      {182, {7}, {"Block#7 is bad on DUT3 \n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "scheme " << c.scheme << ", " << c.lines.size() << " lines");
    SchemeSetup setup;
    setup.scheme = c.scheme;
    setup.user_params = c.scheme == 182 ? NcParams({{0, 9, 8}, {10, 19, 8}, {20, 29, 8}}, 0)
                                        : kit::PartitionParams({{10, 19, 8}, {20, 29, 8}},
                                                               kit::PartitionSchemeOf(c.scheme).prefix);
    for (uint32_t b : c.bad) setup.bad[1].push_back(c.scheme == 86 && b != 0 ? LinearToDevice(b) : b);
    ASSERT_TRUE(StartRow(setup).Ok());
    ASSERT_EQ(FailReports().size(), 1u);
    EXPECT_EQ(FailReports()[0].op, AlgorithmTypes::READ);
    EXPECT_EQ(FailReports()[0].mask, 0x02);
    EXPECT_EQ(FailReports()[0].data, 1u);
    std::vector<std::string> posted;
    for (const std::string& line : EventLog())
      if (std::find(c.lines.begin(), c.lines.end(), line) != c.lines.end()) posted.push_back(line);
    EXPECT_EQ(posted, c.lines);
    std::vector<uint32_t> dut0 = GoodFrom({}, 20, 10);
    if (c.scheme == 86) std::transform(dut0.begin(), dut0.end(), dut0.begin(), LinearToDevice);
    EXPECT_EQ(Column(20, 10, 0), dut0) << "the other sockets are mapped as usual";
  }
}

// An End equal to the device's block count passes Initialize in these schemes: on a used partition (from
// partition 1 on in 182) the power-up's mapping raises 32, on an unused one (and on 182's partition 0) nothing
// looks at it again. One block more is refused while reading.
TEST_F(QmpFamily, AnEndAtTheDevicesBlockCountStopsOnlyTheMappingOfAUsedPartition) {
  using Params = kit::Params;
  struct Case {
    uint32_t scheme;
    Params params;
    RaisedError at_initialize;  // code 0: accepted
    RaisedError at_powerup;     // code 0: mapped
  };
  const std::string assertion = "assert failed: endPart<m_dev_blocks";
  const std::string beyond = "Partition End Address exceeds device size.";
  std::vector<Case> cases;
  for (const auto& s : std::vector<std::pair<uint32_t, std::string>>{{190, "BBMgr_HarmanMPF"},
                                                                     {217, "BBMgr_Skip_MPF_OMAP"},
                                                                     {221, "BBMgr_HarmanMPF_V2"},
                                                                     {86, "BBMgr_BH200_Broadcom"}}) {
    const auto qmp = [](const Part& second) { return kit::PartitionParams({{0, 99, 90}, second}); };
    cases.push_back({s.first, qmp({16000, 16384, 300}), {}, {32, 237, s.second, assertion}});
    cases.push_back({s.first, qmp({-1, 16384, 0}), {}, {}});
    cases.push_back({s.first, qmp({16000, 16385, 300}), {553, 72, s.second, beyond}, {}});
    cases.push_back({s.first, qmp({-1, 16385, 0}), {553, 72, s.second, beyond}, {}});
  }
  const std::string nc = "BBMgr_NC_L300_04";
  cases.push_back({182, NcParams({{0, 9, 8}, {16000, 16384, 300}}, 0), {}, {32, 237, nc, assertion}});
  cases.push_back({182, NcParams({{0, 9, 8}, {-1, 16384, 0}}, 0), {}, {}});
  cases.push_back({182, NcParams({{0, 16384, 16000}}, 0), {}, {}});
  cases.push_back({182, NcParams({{0, 9, 8}, {16000, 16385, 300}}, 0), {553, 72, nc, beyond}, {}});
  cases.push_back({182, NcParams({{0, 9, 8}, {-1, 16385, 0}}, 0), {553, 72, nc, beyond}, {}});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "scheme " << c.scheme << ": " << c.at_initialize << " / " << c.at_powerup);
    SchemeSetup setup;
    setup.scheme = c.scheme;
    setup.user_params = c.params;
    sim::CallResult r = BuildRow(setup);
    if (c.at_initialize.code != 0) {
      EXPECT_EQ(ErrorOf(r), c.at_initialize);
      continue;
    }
    ASSERT_TRUE(r.Ok()) << ErrorOf(r);
    r = StartRow(setup);
    if (c.at_powerup.code != 0) {
      EXPECT_TRUE(r.raised);
      EXPECT_EQ(ErrorOf(r), c.at_powerup);
      continue;
    }
    ASSERT_TRUE(r.Ok()) << ErrorOf(r);
    EXPECT_EQ(Translate(5)[0], c.scheme == 86 ? LinearToDevice(5) : 5u);
  }
}

// ---- Refusals: code, line, file, message ----

TEST_F(QmpFamily, UnsoundSettingsAreRefusedAtInitialize) {
  using Params = kit::Params;
  const auto with = [](Params p, const Params& more) {
    p.insert(p.end(), more.begin(), more.end());
    return p;
  };
  const Params one = kit::PartitionParams({{10, 19, 8}});
  const Params unordered = kit::PartitionParams({{100, 199, 50}, {0, 99, 50}});
  const Params offset63 = with(one, {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 63}});
  const std::string table63 = "Invalid setting for \"Bad Block Marker Offset\": 63 (the mark table has 63 entries)";
  const std::string order =
      "Partitions out of order: QMP Partition 2 starts at block 0, before the data of QMP Partition 1 ends (block 150)";
  struct Case {
    uint32_t scheme;
    Params params;
    RaisedError error;
  };
  const Case cases[] = {
      {190, offset63, {553, 303, "BBMgr_HarmanMPF", table63}},
      {217, offset63, {553, 303, "BBMgr_Skip_MPF_OMAP", table63}},
      {221, offset63, {553, 303, "BBMgr_HarmanMPF_V2", table63}},
      {190, unordered, {553, 131, "BBMgr_HarmanMPF", order}},
      {217, unordered, {553, 131, "BBMgr_Skip_MPF_OMAP", order}},
      {221, unordered, {553, 131, "BBMgr_HarmanMPF_V2", order}},
      {86, unordered, {553, 131, "BBMgr_BH200_Broadcom", order}},
      {190, kit::PartitionParams({{16000, 16385, 300}}),
       {553, 72, "BBMgr_HarmanMPF", "Partition End Address exceeds device size."}},
      {221,
       kit::PartitionParams({{0, 9, 8}, {10, 19, 8}, {20, 29, 8}, {30, 39, 8}, {40, 49, 8}}),
       {553, 47, "BBMgr_HarmanMPF_V2", "Missing parameter: QMP Partition 5 validpagecnt"}},
      {182, NcParams({{0, 9, 8}}, 0), {}},  // accepted
      {182, with(NcParams({{0, 9, 8}}, 0), {{"QMP Max Partitions", 0}}),
       {553, 31, "BBMgr_NC_L300_04", "Image Error: Number of Partitions set to 0."}},
      {182, with(NcParams({{0, 9, 8}}, 0), {{"QMP Max Partitions", 63}}),
       {553, 30, "BBMgr_NC_L300_04", "Invalid setting for \"QMP Max Partitions\" (63: at most 62 partitions)"}},
      {182, with(NcParams({{0, 9, 8}}, 0), {{"QMP Data Offset", kBlockWords + 2112}}),
       {553, 33, "BBMgr_NC_L300_04", "This algorithm only supports data beginning at a block offset."}},
      {182, with(NcParams({{0, 9, 8}}, 0), {{"QMP Data Offset", kit::kDevBlocks * kBlockWords}}),
       {553, 34, "BBMgr_NC_L300_04", "QMP Data Offset of 16384 blocks leaves no block of the device"}},
      {182, NcParams({{0, 9, 8}, {16300, 16383, 80}}, 10),
       {553, 35, "BBMgr_NC_L300_04",
        "Partition data beyond the device behind the data offset (partition 1: image blocks 16310..16389)"}},
      {182, with(NcParams({{0, 9, 8}}, 0), {{"BB Mark position", 63}}),
       {553, 39, "BBMgr_NC_L300_04",
        "Invalid setting for \"BB Mark position\": 63 (the mark table has 63 entries)"}},
      {182, NcParams({{0, 9, 8}, {5, 19, 8}}, 0),
       {553, 125, "BBMgr_NC_L300_04",
        "Partitions overlap: QMP Partition 0 (blocks 0..9) and QMP Partition 1 (blocks 5..19)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "scheme " << c.scheme << ": " << c.error.message);
    SchemeSetup setup;
    setup.scheme = c.scheme;
    setup.user_params = c.params;
    sim::CallResult r = BuildRow(setup);
    if (c.error.code == 0) {
      EXPECT_TRUE(r.Ok()) << ErrorOf(r);
      continue;
    }
    EXPECT_EQ(ErrorOf(r), c.error);
  }
  // A missing count and offset name themselves.
  for (const char* name : {"QMP Max Partitions", "QMP Data Offset"}) {
    SchemeSetup setup;
    setup.scheme = 182;
    for (const auto& p : NcParams({{0, 9, 8}}, 0))
      if (p.first != name) setup.user_params.push_back(p);
    EXPECT_EQ(ErrorOf(BuildRow(setup)),
              (RaisedError{553, uint16_t(std::string(name) == "QMP Data Offset" ? 32 : 30), "BBMgr_NC_L300_04",
                           std::string("Missing parameter: ") + name}));
  }
  // 62 partitions are a set like any other.
  std::vector<Part> many;
  for (int32_t i = 0; i < 62; ++i) many.push_back({i * 10, uint32_t(i * 10 + 9), 8});
  SchemeSetup setup;
  setup.scheme = 182;
  setup.user_params = NcParams(many, 0);
  setup.bad[0] = {615};
  ASSERT_TRUE(StartRow(setup).Ok());
  EXPECT_EQ(Core()->Partitions().Count(), 62u);
  EXPECT_EQ(Translate(615)[0], 616u);
  EXPECT_EQ(Translate(619)[0], 620u);
}

TEST_F(QmpFamily, RefusedHostMemoryIsNamedAndNothingLeaks) {
  struct Case {
    uint32_t scheme;
    uint64_t refused;  // the build's n-th allocation
    RaisedError error;
  };
  const Case cases[] = {
      {190, 1, {553, 198, "BBMgr_HarmanMPF", "No enough memory for the block map (4 x 65536 bytes)"}},
      {190, 5, {553, 269, "BBMgr_HarmanMPF", "No enough memory for the special bad block mark table (128 bytes)"}},
      {86, 5, {553, 203, "BBMgr_BH200_Broadcom", "No enough memory for the bad block lists in the partition frame (1284 bytes)"}},
      {182, 5, {553, 203, "BBMgr_NC_L300_04", "No enough memory for the bad block lists in the partition frame (1284 bytes)"}},
      {182, 9, {553, 37, "BBMgr_NC_L300_04", "No enough memory for the special bad block mark table (128 bytes)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "scheme " << c.scheme << " allocation " << c.refused);
    SchemeSetup setup;
    setup.scheme = c.scheme;
    setup.user_params = c.scheme == 182 ? NcParams({{0, 9, 8}}, 1) : kit::PartitionParams({{10, 19, 8}});
    EXPECT_EQ(ErrorOf(BuildRow(setup, c.refused)), c.error);
    Destroy();
    EXPECT_EQ(prog.host.LiveBlocks(), 0u);
  }
}

// ---- Mark tables ----

TEST_F(QmpFamily, MarkTablesFollowEachSchemesRecord) {
  struct Case {
    uint32_t scheme;
    uint32_t page_size;  // main area, bytes (8-bit device)
    uint32_t spare_size;
    kit::Params params;
    uint32_t entries;  // 0: no table
    std::vector<std::pair<uint32_t, uint16_t>> codes;  // every other entry 0
  };
  const kit::Params moved = {{"Special BB Mark Valid", 1},
                                                               {"Bad Block Marker Offset", 62}};
  const Case cases[] = {
      {190, 2048, 64, {}, 64, {{0, 3}, {63, 15}}},
      {190, 2048, 64, moved, 64, {{0, 3}, {62, 3}, {63, 15}}},
      {221, 512, 16, {}, 64, {{0, 3}, {5, 3}, {63, 15}}},
      {217, 2048, 64, {}, 64, {{0, 3}, {63, 15}}},
      {217, 512, 16, {}, 16, {{0, 3}, {5, 3}, {15, 15}}},
      {217, 4096, 128, {}, 224, {{0, 3}, {223, 15}}},
      {217, 1024, 32, {}, 32, {{0, 3}, {31, 15}}},  // not listed: one entry per spare byte
      {182, 2048, 64, {}, 64, {{0, 3}, {63, 15}}},
      {182, 2048, 64, {{"BB Mark position", 0}}, 64, {{0, 3}, {63, 15}}},
      {182, 2048, 64, {{"BB Mark position", 12}}, 64, {{0, 3}, {12, 3}, {63, 15}}},
      {182, 512, 16, {}, 64, {{5, 3}, {63, 15}}},  // small page: 5 in place of 0
      {182, 512, 16, {{"BB Mark position", 2}}, 64, {{2, 3}, {5, 3}, {63, 15}}},
      {86, 2048, 64, moved, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "scheme " << c.scheme << " page " << c.page_size);
    SchemeSetup setup;
    setup.scheme = c.scheme;
    setup.page_size = c.page_size;
    setup.spare_size = c.spare_size;
    setup.user_params = c.scheme == 182 ? NcParams({{0, 9, 8}}, 0) : kit::PartitionParams({{10, 19, 8}});
    setup.user_params.insert(setup.user_params.end(), c.params.begin(), c.params.end());
    ASSERT_TRUE(BuildRow(setup).Ok());
    EXPECT_EQ(scheme->HasSpecialBBmark(), c.entries != 0);
    std::vector<uint16_t> expected(c.entries, 0);
    for (const auto& e : c.codes) expected[e.first] = e.second;
    EXPECT_EQ(MarkTable(), expected);
  }
}

// ---- 221: valid page counts ----

TEST_F(QmpFamily, ValidPageCountsCutOnlyTheLastDataBlockOfCountedPartitions) {
  // Partitions 1..5 used; partition 5 = blocks 100..109 with 3 data blocks and 150 valid pages: t = 22.
  std::vector<Part> parts = {{0, 9, 2}, {10, 19, 2}, {20, 29, 2}, {30, 39, 2}, {100, 109, 3}, {-1, 0xFFFFFFFFu, 0},
                             {200, 209, 3}};
  struct Case {
    uint32_t count;
    uint32_t last_page;  // the last page of block 102 with data
  };
  const Case cases[] = {{150, 22}, {128 + 63, 63}, {100, 63} /* t wraps: nothing cut */, {128, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "count " << c.count);
    SchemeSetup setup;
    setup.scheme = 221;
    setup.user_params = kit::PartitionParams(parts);
    setup.user_params.emplace_back("QMP Partition 5 validpagecnt", c.count);
    ASSERT_TRUE(StartRow(setup).Ok());
    EXPECT_EQ(dynamic_cast<PartitionCore*>(scheme)->Partitions().Count(), 16u);
    SetWindow(kit::ImageWindow::Blocks(100, 3));
    for (uint32_t page : {0u, c.last_page, std::min(c.last_page + 1, 63u), 63u}) {
      const PageRef want = page <= c.last_page ? PageRef::Image(102, page) : PageRef::None();
      EXPECT_EQ(Source(102, page), want) << "page " << page;
      EXPECT_EQ(ReadSource(102, page), PageRef::Image(102, page)) << "reads cover every page";
    }
    EXPECT_EQ(Source(101, 63), PageRef::Image(101, 63)) << "earlier blocks are never cut";
  }
  // Partition 7 lies behind the unused partition 6: no count is read for it, nothing is cut.
  SetWindow(kit::ImageWindow::Blocks(202, 1));
  EXPECT_EQ(Source(202, 63), PageRef::Image(202, 63));
}

// ---- 86: the XOR frame ----

TEST_F(QmpFamily, XorRemappingPlacesLinearBlocksOnTheirDeviceChunks) {
  SchemeSetup setup;
  setup.scheme = 86;
  setup.user_params = kit::PartitionParams({{0, 99, 90}, {4090, 4109, 16}, {5000, 5099, 90}});
  setup.bad[1] = {4064};         // linear 0
  setup.bad[2] = {4035, 4094};   // linear 35 and 30: the converted list is sorted
  setup.bad[3] = {30, 5000 ^ 0xFE0u};  // linear 4094 (partition 2, across 4096) and 5000 (partition 3's start)
  ASSERT_TRUE(StartRow(setup).Ok());
  EXPECT_TRUE(FailReports().empty());
  EXPECT_FALSE(scheme->HasSpecialBBmark());
  EXPECT_EQ(Translate(0), (Phys{4064, 4065, 4064, 4064}));
  EXPECT_EQ(Translate(31)[0], 4095u);
  EXPECT_EQ(Translate(32)[0], 4032u);
  EXPECT_EQ(Translate(4095)[0], 31u);
  for (unsigned d = 0; d < 4; ++d) {
    std::vector<uint32_t> linear_bad;
    for (uint32_t b : setup.bad[d]) linear_bad.push_back(b ^ 0xFE0u);
    std::sort(linear_bad.begin(), linear_bad.end());
    EXPECT_EQ(std::vector<uint32_t>(Core()->FrameList(d), Core()->FrameList(d) + Core()->FrameListed(d)),
              linear_bad)
        << d;
    for (const Part& p : {Part{0, 99, 90}, Part{4090, 4109, 16}, Part{5000, 5099, 90}}) {
      const std::vector<uint32_t> linear = GoodFrom(linear_bad, uint32_t(p.start), p.end - p.start + 1);
      for (uint32_t k = 0; k < linear.size(); ++k)
        ASSERT_EQ(Translate(uint32_t(p.start) + k)[d], LinearToDevice(linear[k]))
            << "DUT " << d << " logical " << p.start + k;
    }
  }
  EXPECT_EQ(Translate(100), (Phys{kUnmapped, kUnmapped, kUnmapped, kUnmapped})) << "between the spans";
  EXPECT_TRUE(DebugHas("m_dev_blocks = 16384, m_dwStartOffset = 0x   0"));
  Destroy();
  EXPECT_TRUE(DebugHas("BBMgr_BH200_Broadcom: dtor"));
  EXPECT_EQ(prog.host.LiveBlocks(), 0u);
}

// ---- 182: the counted set behind a data offset ----

TEST_F(QmpFamily, NcDataOffsetShiftsThePlacementDownByItsBlocks) {
  SchemeSetup setup;
  setup.scheme = 182;
  setup.user_params = NcParams({{0, 9, 8}, {10, 29, 15}}, 2);
  ASSERT_TRUE(StartRow(setup).Ok());
  EXPECT_EQ(Deselected(40), (std::vector<uint32_t>{0, 1, 10, 11, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38,
                                                   39}));
  // Partition 0 maps image blocks 0..8 (not 9) one to one; from partition 1 on logical 10.. onto device 8..
  EXPECT_EQ(Translate(0), (Phys{kUnmapped, kUnmapped, kUnmapped, kUnmapped}));
  EXPECT_EQ(Translate(2)[0], 0u);
  EXPECT_EQ(Translate(8)[0], 6u);
  EXPECT_EQ(Translate(9)[0], kUnmapped);
  for (uint32_t x = 0; x < 25; ++x)
    if (prog.host.IsSelected(1, x + 2) && x + 2 != 9) { EXPECT_EQ(Translate(x + 2)[0], x) << x; }
}

// Offset 2, partition 1 = image blocks 10..19 with 8 data blocks, bad device blocks 9 and 15: the partition's
// device range is 8..17, both count once against its budget of 2, and the walk skips both.
TEST_F(QmpFamily, NcCountsAndSkipsInOneFrame) {
  SchemeSetup setup;
  setup.scheme = 182;
  setup.user_params = NcParams({{0, 9, 9}, {10, 19, 8}}, 2);
  setup.bad[0] = {9, 15};
  setup.bad[1] = {8, 9, 15};  // one over the budget
  ASSERT_TRUE(StartRow(setup).Ok());
  EXPECT_EQ(Core()->PartBadCount(0, 1), 2u);
  EXPECT_EQ(Column(10, 10, 0), (std::vector<uint32_t>{8, 10, 11, 12, 13, 14, 16, 17, 18, 19}));
  EXPECT_EQ(Column(10, 10, 2), (std::vector<uint32_t>{8, 9, 10, 11, 12, 13, 14, 15, 16, 17}));
  ASSERT_EQ(FailReports().size(), 1u);
  EXPECT_EQ(FailReports()[0].mask, 0x02);
  EXPECT_EQ(EventLog().back(), "Not enough blocks in partition 1 on DUT3 \n");
}

// A bad block of partition 0 is left unmapped on its socket: that socket gets no data for it, the others do.
TEST_F(QmpFamily, NcBadBlockOfPartitionZeroGetsNoDataOnItsSocket) {
  SchemeSetup setup;
  setup.scheme = 182;
  setup.user_params = NcParams({{0, 9, 8}}, 1);
  setup.bad[2] = {3};
  ASSERT_TRUE(StartRow(setup).Ok());
  EXPECT_EQ(Translate(4), (Phys{3, 3, kUnmapped, 3}));
  SetWindow(kit::ImageWindow::Blocks(4, 1));
  PageData pd = Page(4, 7);
  EXPECT_EQ(pd.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
  EXPECT_EQ(Sources(4, 7),
            (std::array<PageRef, 4>{PageRef::Image(4, 7), PageRef::Image(4, 7), PageRef::None(), PageRef::Image(4, 7)}));
  SetWindow(kit::ImageWindow::Blocks(5, 1));
  EXPECT_EQ(Page(5, 0).mode, BadBlockMgr::DATA_MODE_SHARED) << "mapped everywhere";
  EXPECT_TRUE(FailReports().empty()) << "no budget for partition 0";
}

TEST_F(QmpFamily, NcBlockSevenFailsTheSocketOnceWhenAPartitionFollowsPartitionZero) {
  struct Case {
    uint32_t partitions;
    uint8_t answer;
    size_t reports;
  };
  const Case cases[] = {{3, 1, 1}, {1, 1, 0}, {3, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.partitions << " partitions, answer " << int(c.answer));
    const std::vector<Part> parts = {{0, 9, 8}, {10, 19, 8}, {20, 29, 8}};
    SchemeSetup setup;
    setup.scheme = 182;
    setup.user_params = NcParams(std::vector<Part>(parts.begin(), parts.begin() + c.partitions), 0);
    setup.bad[3] = {7};
    Fresh();
    if (c.reports != 0) prog.host.PushFailAnswer(c.answer);  // an answer left unused would stay queued
    sim::CallResult r = Start(setup);
    ASSERT_TRUE(r.Ok()) << ErrorOf(r);
    EXPECT_EQ(r.value, c.answer == 0 ? 1 : 0);
    ASSERT_EQ(FailReports().size(), c.reports);
    for (const sim::FailReport& f : FailReports()) {
      EXPECT_EQ(f.op, AlgorithmTypes::READ);
      EXPECT_EQ(f.mask, 0x08);
      EXPECT_EQ(f.data, 1u);
    }
    EXPECT_EQ(size_t(std::count(EventLog().begin(), EventLog().end(), "Block#7 is bad on DUT1 \n")), c.reports);
    EXPECT_EQ(Translate(7)[3], kUnmapped) << "partition 0 leaves it unmapped";
  }
}

// ---- Trace lines and memory ----

TEST_F(QmpFamily, EachSchemeNamesItsClassAndGivesItsMemoryBack) {
  const std::pair<uint32_t, std::string> cases[] = {{190, "BBMgr_HarmanMPF: dtor"},
                                                    {217, "BBMgr_Skip_MPF_OMAP: dtor"},
                                                    {221, "BBMgr_HarmanMPF_V2: dtor"},
                                                    {86, "BBMgr_BH200_Broadcom: dtor"},
                                                    {182, "BBMgr_NC_L300_04: dtor"}};
  for (const auto& c : cases) {
    SchemeSetup setup;
    setup.scheme = c.first;
    setup.user_params = c.first == 182 ? NcParams({{0, 9, 8}}, 1) : kit::PartitionParams({{10, 19, 8}});
    setup.bad[0] = {12};
    ASSERT_TRUE(StartRow(setup).Ok()) << c.first;
    EXPECT_EQ(ProgBlocks(), kit::kDevBlocks);
    EXPECT_EQ(ReadBlocks(), kit::kDevBlocks);
    Destroy();
    EXPECT_TRUE(DebugHas(c.second)) << c.first;
    EXPECT_TRUE(DebugHas("BBMgr_Qualcomm: dtor")) << c.first;
    EXPECT_EQ(prog.host.LiveBlocks(), 0u) << c.first;
  }
}

}  // namespace partition_qmp_family_test
