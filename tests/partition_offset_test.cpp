// Multiple partitions behind a data offset (scheme 115): partitions named from 0, their image blocks "QMP Data
// Offset" blocks behind their device blocks, the selection of the data runs, the mark table.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "bbm/partition/PartitionCore.h"
#include "support/JobHarness.h"
#include "support/MarkReader.h"
#include "support/SchemeKit.h"
#include "support/UserParams.h"

namespace partition_offset_test {

using kit::Params;
using kit::Phys;

constexpr uint32_t kScheme = 115;
constexpr uint32_t kUnmapped = BlockMap::kUnmapped;
constexpr uint32_t kBlockBytes = 64 * 2112;
const std::string kFile = "BBMgr_QualcommMPF_21";

struct Part21 {
  int32_t start;
  uint32_t end, length;
};

// "QMP Max Partitions" = parts.size(), "QMP Data Offset" in bytes, "QMP Partition i Start/End/Length" from 0.
Params Qmp21Params(const std::vector<Part21>& parts, uint32_t offset_bytes) {
  Params out = {{"QMP Max Partitions", static_cast<uint32_t>(parts.size())}, {"QMP Data Offset", offset_bytes}};
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string n = "QMP Partition " + std::to_string(i);
    out.emplace_back(n + " Start", static_cast<uint32_t>(parts[i].start));
    out.emplace_back(n + " End", parts[i].end);
    out.emplace_back(n + " Length", parts[i].length);
  }
  return out;
}

class OffsetScheme : public SchemeKit {
 protected:
  // Blocks whose program selection differs from want(b).
  template <class F>
  std::vector<uint32_t> SelectionMismatches(F want) {
    std::vector<uint32_t> out;
    for (uint32_t b = 0; b < kit::kDevBlocks; ++b)
      if (prog.host.IsSelected(kSelectProgram, b) != want(b)) out.push_back(b);
    return out;
  }
  std::vector<std::string> ParamsAsked() {
    std::vector<std::string> out;
    for (const sim::HostEvent& e : prog.host.Events())
      if (e.kind == sim::HostEventKind::kParamGet) out.push_back(e.name);
    return out;
  }
};

// The layout's own example: offset 2 blocks, partition 0 = 10..19 with 8 data blocks, device block 12 bad on DUT 0. A
// second, unused partition (Start -1) with Length 3 keeps image blocks 2 and 3 as the host has them, unmapped.
TEST_F(OffsetScheme, ImageBlocksBehindTheOffsetMapOntoTheirPartitionsGoodBlocks) {
  SchemeSetup setup;
  setup.scheme = kScheme;
  setup.user_params = Qmp21Params({{10, 19, 8}, {-1, 0xFFFFFFFFu, 3}}, 2 * kBlockBytes);
  setup.bad[0] = {12};
  setup.bad[3] = {16383};  // the device's last block: nothing moves
  prog.host.SelectAll(kSelectProgram, true);
  prog.host.Select(kSelectProgram, 14, false);  // a data block the host left out stays out
  const uint64_t commits = prog.host.CommitCount();
  sim::CallResult r = StartRow(setup);
  ASSERT_TRUE(r.Ok()) << ErrorOf(r);
  EXPECT_EQ(prog.host.CommitCount() - commits, 1u);
  EXPECT_TRUE(FailReports().empty());

  std::vector<uint32_t> dut0;
  for (uint32_t log = 12; log <= 21; ++log) dut0.push_back(Translate(log)[0]);
  EXPECT_EQ(dut0, (std::vector<uint32_t>{10, 11, 13, 14, 15, 16, 17, 18, 19, 20}));
  EXPECT_EQ(Translate(12), (Phys{10, 10, 10, 10}));
  EXPECT_EQ(Translate(21), (Phys{20, 19, 19, 19}));
  for (uint32_t log : {0u, 1u, 2u, 3u, 10u, 11u, 22u, 16383u})
    EXPECT_EQ(Translate(log), (Phys{kUnmapped, kUnmapped, kUnmapped, kUnmapped})) << log;

  // Image blocks 0 and 1 and everything outside 12..19 deselected but the unused partition's 2..3.
  EXPECT_EQ(SelectionMismatches([](uint32_t b) { return (b >= 12 && b < 20 && b != 14) || b == 2 || b == 3; }),
            std::vector<uint32_t>{});
  // The data of an image block goes unchanged to its device block.
  SetWindow(kit::ImageWindow::Blocks(12, 2));
  EXPECT_EQ(Source(13, 7, 0), PageRef::Image(13, 7));

  // Only the names of the partitions counted, numbered from 0.
  ASSERT_TRUE(BuildRow(setup).Ok());
  const std::vector<std::string> asked = ParamsAsked();
  EXPECT_NE(std::find(asked.begin(), asked.end(), "QMP Partition 0 Start"), asked.end());
  EXPECT_NE(std::find(asked.begin(), asked.end(), "QMP Partition 1 Length"), asked.end());
  EXPECT_EQ(std::find(asked.begin(), asked.end(), "QMP Partition 2 Start"), asked.end());
}

TEST_F(OffsetScheme, BudgetIsCountedOnDeviceBlocks) {
  SchemeSetup setup;
  setup.scheme = kScheme;
  setup.user_params = Qmp21Params({{10, 19, 8}}, 5 * kBlockBytes);
  setup.bad[1] = {10, 12, 19};  // one over the reserve of 2
  ASSERT_TRUE(StartRow(setup).Ok());
  ASSERT_EQ(FailReports().size(), 1u);
  EXPECT_EQ(FailReports()[0].mask, 0x02);
  EXPECT_EQ(EventLog().back(), "Not enough blocks in partition 0 on DUT3 \n");
  EXPECT_EQ(Translate(15)[1], 11u) << "mapped still";
}

TEST_F(OffsetScheme, UnsoundSettingsAreRefusedAtInitialize) {
  struct Case {
    const char* what;
    Params params;
    uint16_t line;  // 0: accepted
    std::string message;
  };
  Params no_count = Qmp21Params({{0, 9, 8}}, 0);
  no_count.erase(no_count.begin());
  Params no_start = Qmp21Params({{0, 9, 8}}, 0);
  no_start.erase(no_start.begin() + 2);
  const Case cases[] = {
      {"no count", no_count, 96, "Missing parameter: QMP Max Partitions"},
      {"no partition start", no_start, 65, "Missing parameter: QMP Partition 0 Start"},
      {"no partitions", Qmp21Params({}, 0), 98, "Image Error: Number of Partitions set to 0."},
      {"at the capacity", Qmp21Params(std::vector<Part21>(62, {-1, 0xFFFFFFFFu, 0}), 0), 0, ""},
      {"over the capacity", Qmp21Params(std::vector<Part21>(63, {-1, 0xFFFFFFFFu, 0}), 0), 101,
       "Invalid setting for \"QMP Max Partitions\" (63, at most 62)"},
      {"offset a byte past a block", Qmp21Params({{0, 9, 8}}, kBlockBytes + 1), 112,
       "This algorithm only supports data beginning at a block offset."},
      {"end beyond the device", Qmp21Params({{16000, 16384, 8}}, 0), 72, "Partition End Address exceeds device size."},
      {"data up to the last block behind the offset", Qmp21Params({{16380, 16383, 2}}, 2 * kBlockBytes), 0, ""},
      {"data past the device behind the offset", Qmp21Params({{16380, 16383, 3}}, 2 * kBlockBytes), 131,
       "Partition data passes the device behind the data offset (partition 0: Start 16380, Length 3, data offset 2 "
       "blocks, device blocks 16384)"},
      {"overlap", Qmp21Params({{0, 9, 8}, {9, 19, 8}}, 0), 125,
       "Partitions overlap: QMP Partition 0 (blocks 0..9) and QMP Partition 1 (blocks 9..19)"},
  };
  for (const Case& c : cases) {
    SchemeSetup setup;
    setup.scheme = kScheme;
    setup.user_params = c.params;
    sim::CallResult r = BuildRow(setup);
    if (c.line == 0) {
      EXPECT_TRUE(r.Ok()) << c.what << ": " << ErrorOf(r);
      continue;
    }
    EXPECT_EQ(ErrorOf(r), (RaisedError{553, c.line, kFile, c.message})) << c.what;
  }
}

// The table read as the algorithm reads it: 64 entries, the end code at 63.
TEST_F(OffsetScheme, MarkTableCarriesTheDefaultAndTheBBMarkPosition) {
  struct Case {
    const char* what;
    std::optional<uint32_t> position;
    uint8_t width;
    uint32_t page, spare;
    std::vector<uint32_t> marked;  // the entries that compare
    uint16_t code;
  };
  const Case cases[] = {
      {"missing", std::nullopt, 8, 2048, 64, {0}, 3},
      {"byte 7", 7, 8, 2048, 64, {0, 7}, 3},
      {"byte 62, the last before the end code", 62, 8, 2048, 64, {0, 62}, 3},
      {"small page, missing", std::nullopt, 8, 512, 16, {5}, 3},
      {"small page, byte 0", 0, 8, 512, 16, {0, 5}, 3},
      {"16-bit, byte 6 is word 3", 6, 16, 1024, 32, {0, 3}, 1},
  };
  for (const Case& c : cases) {
    SchemeSetup setup;
    setup.scheme = kScheme;
    setup.user_params = Qmp21Params({{0, 9, 8}}, 0);
    if (c.position) setup.user_params.emplace_back("BB Mark position", *c.position);
    setup.data_width = c.width;
    setup.page_size = c.page;
    setup.spare_size = c.spare;
    ASSERT_TRUE(BuildRow(setup).Ok()) << c.what;
    ASSERT_TRUE(scheme->HasSpecialBBmark());
    const std::vector<uint16_t> table = kit::TableUpToEnd(scheme->GetSpecialBBmark(), 64);
    ASSERT_EQ(table.size(), 64u) << c.what;
    EXPECT_EQ(table[63], BBMARK_CMP_END);
    for (uint32_t i = 0; i < 63; ++i) {
      const bool marked = std::find(c.marked.begin(), c.marked.end(), i) != c.marked.end();
      EXPECT_EQ(table[i], marked ? c.code : 0) << c.what << " entry " << i;
    }
  }
  // A position at or past the end code indexes nothing.
  for (uint32_t position : {63u, 1000u}) {
    SchemeSetup setup;
    setup.scheme = kScheme;
    setup.user_params = Qmp21Params({{0, 9, 8}}, 0);
    setup.user_params.emplace_back("BB Mark position", position);
    EXPECT_EQ(ErrorOf(BuildRow(setup)),
              (RaisedError{553, 174, kFile,
                           "Invalid setting for \"BB Mark position\": " + std::to_string(position) +
                               " (the mark table has 63 entries)"}));
  }
}

// ---- A whole job ----

class OffsetJob : public JobHarness {};

// Offset 2 blocks; partition 0 = device 2..7 with 4 data blocks, partition 1 = 8..11 with 3. DUT 1 has device
// block 3 bad, DUT 2 block 9, DUT 3 blocks 4 and 10. The host selects all 14 image blocks.
TEST_F(OffsetJob, DeviceBlocksHoldTheImageBlocksTheOffsetNames) {
  job::Setup s;
  s.scheme = kScheme;
  s.params = Qmp21Params({{2, 7, 4}, {8, 11, 3}}, 2 * kBlockBytes);
  s.bad[1] = {{3}};
  s.bad[2] = {{9}};
  s.bad[3] = {{4}, {10}};
  s.image = job::Image(0, 14);
  s.select = std::vector<uint32_t>();
  for (uint32_t b = 0; b < 14; ++b) s.select->push_back(b);
  Start(s);
  EXPECT_TRUE(Run({"powerup", "blank", "program", "verify", "powerdown"}));
  EXPECT_TRUE(prog.host.FailReports().empty());
  // Device block p holds image block p + 2 past the socket's bad blocks of its partition.
  const job::BlockMap maps[4] = {
      {{4, 2}, {5, 3}, {6, 4}, {7, 5}, {10, 8}, {11, 9}, {12, 10}},
      {{4, 2}, {5, 4}, {6, 5}, {7, 6}, {10, 8}, {11, 9}, {12, 10}},
      {{4, 2}, {5, 3}, {6, 4}, {7, 5}, {10, 8}, {11, 10}, {12, 11}},
      {{4, 2}, {5, 3}, {6, 5}, {7, 6}, {10, 8}, {11, 9}, {12, 11}},
  };
  for (unsigned dut = 0; dut < 4; ++dut) {
    EXPECT_TRUE(ImageAt(dut, maps[dut])) << dut;
    std::vector<uint32_t> rest;  // image blocks 0 and 1 nowhere, reserves and the tail erased
    for (uint32_t b = 0; b < 16; ++b) {
      const bool target =
          std::any_of(maps[dut].begin(), maps[dut].end(), [b](const auto& e) { return e.second == b; });
      if (!target && !prog.Chip(dut)->IsFactoryBad(b)) rest.push_back(b);
    }
    EXPECT_TRUE(Erased(dut, rest)) << dut;
  }
}

}  // namespace partition_offset_test
