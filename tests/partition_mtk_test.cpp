// Schemes 99 "MTK File Trans format" and 157 "MTK NAND FDM 4.5": the refused configurations, the per-socket maps
// against a model written from the layout, the socket failures, the patched pages, and whole jobs whose chips are
// read back as the target reads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/JobHarness.h"
#include "support/MtkImage.h"
#include "support/SchemeKit.h"
#include "support/UserParams.h"

namespace partition_mtk_test {

using kit::Without;
using mtk::Bytes;
using mtk::kNone;
using mtk::Layout;
using mtk::Part;

constexpr uint32_t kMtk = 99;
constexpr uint32_t kFdm = 157;
constexpr uint32_t kN = kit::kDevBlocks;

// Three code partitions (the third mapped), a gap, then the file system of two regions with ten logical blocks:
// logical 20..29, the pattern blocks 30 and 31, the placement table in block 32.
Layout Base() { return mtk::FileTrans({{0, 4, 1, 0}, {4, 4, 1, 0}, {8, 6, 1, 1}, {20, 512, 0, 10}}); }
const std::vector<uint32_t> kValues{0, 1, 2, 3, 100, 243, 244, 300, 301, 470};

// FOTA: partitions 2 and 3 with budgets (y = 2), partition 4 placed from partition 3's budget, the file system
// at 30 with ten logical blocks.
Layout Fota(uint32_t version = 2) {
  return mtk::Fdm45({{0, 4, 1, 0, 0}, {4, 4, 1, 0, 8}, {12, 4, 1, 1, 6}, {20, 3, 1, 2, 0}, {30, 512, 0, 0, 10}},
                    version, 0);
}

std::set<uint32_t> Set(const std::vector<uint32_t>& v) { return std::set<uint32_t>(v.begin(), v.end()); }

// ---- The models ----

TEST(MtkSpareModel, TheModelGivesTheDefinitionsVectors) {
  Bytes s(512, 0);
  EXPECT_EQ(mtk::V1Code(s.data()), (Bytes{0, 0, 0, 0}));
  std::fill(s.begin(), s.end(), 0xFF);
  EXPECT_EQ(mtk::V1Code(s.data()), (Bytes{0, 0, 0, 0}));
  std::fill(s.begin(), s.end(), 0);
  s[0] = 0x01;
  EXPECT_EQ(mtk::V1Code(s.data()), (Bytes{0xFF, 0x0F, 0, 0}));
  s[0] = 0;
  s[511] = 0x80;
  EXPECT_EQ(mtk::V1Code(s.data()), (Bytes{0, 0, 0xFF, 0x0F}));
  Bytes h(256, 0);
  EXPECT_EQ(mtk::V2Code256(h.data()), (Bytes{0x7F, 0xF7, 0xFF}));
  h[0] = 0x01;
  EXPECT_EQ(mtk::V2Code256(h.data()), (Bytes{0x00, 0x07, 0xFF}));
  h[0] = 0;
  h[255] = 0x80;
  EXPECT_EQ(mtk::V2Code256(h.data()), (Bytes{0x7F, 0xF0, 0x00}));
  Bytes e(8, 0xFF);
  EXPECT_EQ(mtk::V2Code8(e.data()), (Bytes{0x7F, 0x7F}));
  e = {'a', 'b', 'c', 0, 0, 0, 0, 0};
  EXPECT_EQ(mtk::V2Code8(e.data()), (Bytes{0x74, 0x74}));
}

// ---- The schemes in the kit ----

class MtkScheme : public SchemeKit {
 protected:
  // A clean row: the layout's parameters and more, the host's image with the placement table, all selected.
  sim::CallResult BuildWith(uint32_t scheme, const Layout& layout, const std::vector<uint32_t>& values,
                            const mtk::Params& more = {}, const SchemeSetup& setup = SchemeSetup()) {
    Fresh();
    if (setup.spare_size) params.spare_size = *setup.spare_size;
    if (setup.pages_per_blk) params.pages_per_blk = *setup.pages_per_blk;
    for (const auto& p : layout.ToParams()) Param(p.first, p.second);
    for (const auto& p : more) Param(p.first, p.second);
    m_image = mtk::BuildImage(layout, values);
    prog.host.SetImage(m_image.Bytes());
    prog.host.SelectAll(kSelectProgram, true);
    return Build(scheme);
  }
  sim::CallResult StartWith(uint32_t scheme, const Layout& layout, const std::vector<uint32_t>& values,
                            const kit::BadBlocks& bad) {
    sim::CallResult built = BuildWith(scheme, layout, values);
    if (!built.Ok()) return built;
    return PowerUp(bad);
  }
  // What socket d's map should be, from the model.
  std::vector<uint32_t> ModelMap(const Layout& layout, const std::vector<uint32_t>& values,
                                 const std::vector<uint32_t>& bad) {
    const mtk::Placed placed = mtk::Place(layout, values, Set(bad));
    EXPECT_FALSE(placed.failed);
    return placed.map;
  }
  // The page socket d gets (nullptr: none); the window holds the image's blocks.
  const uint8_t* PageOf(uint32_t blk, uint32_t page, unsigned d) {
    PageData pd = Page(blk, page);
    return pd.mode == BadBlockMgr::DATA_MODE_SHARED ? pd.data[0] : pd.data[d];
  }
  void WindowOnImage(uint32_t first, uint32_t blocks) { SetWindow(kit::ImageWindow::Blocks(first, blocks)); }
  size_t LogCount(const std::string& line) const {
    return static_cast<size_t>(std::count(EventLog().begin(), EventLog().end(), line));
  }

  job::Image m_image;
};

TEST_F(MtkScheme, ConfigurationsThatCannotBeLaidOutAreRefusedBeforeAnythingIsTaken) {
  struct Case {
    const char* name;
    uint32_t scheme;
    Layout layout;
    std::string drop;  // a parameter left out
    SchemeSetup setup;
    uint16_t line;
    std::string message;
  };
  Layout start_beyond = Base();
  start_beyond.parts[5] = {kN + 1, 0, 1, 0};
  Layout start_at_n = Base();
  start_at_n.parts[3].start = kN;  // a file system at N: no room for its regions
  start_at_n.parts[3].size = 0;
  start_at_n.parts[3].flag = 0;
  Layout code_at_n = mtk::FileTrans({{0, 4, 1, 0}, {kN, 0, 1, 0}, {kNone, 0, 0, 0}});
  Layout fs_beyond = Base();
  fs_beyond.parts[3] = {16000, 512, 0, 10};
  Layout too_many = Base();
  too_many.parts[3].flag = 489;
  Layout wrapping = Base();
  wrapping.parts[3] = {20, 255, 0, 1};  // no region: 244R - L would wrap
  Layout code_beyond = Base();
  code_beyond.parts[2].size = 13;
  Layout overlap = Base();
  overlap.parts[1].start = 2;
  Layout past_programmed = Base();
  past_programmed.parts[3] = {15872, 512, 0, 300};
  Layout big_table = Base();
  big_table.parts[3] = {15000, 1024, 0, 900};
  SchemeSetup small_spare;
  small_spare.spare_size = 16;
  SchemeSetup long_blocks;
  long_blocks.pages_per_blk = 128;
  Layout below_size = Fota();
  below_size.parts[2].max_blocks = 3;
  Layout chain_unused = Fota();
  chain_unused.parts[1].start = kNone;
  Layout chain_down = Fota();
  chain_down.parts[3].start = 13;
  chain_down.parts[3].size = 1;
  chain_down.parts[2].size = 1;
  chain_down.parts[2].start = 16;
  Layout behind = Fota();
  behind.parts[3].code_flag = 2;
  const std::string mtk = "BBMgr_MTK", fdm = "BBMgr_MTK_FDM45";
  const Case cases[] = {
      {"no MFlag", kMtk, Base(), "MTK Partition 3 MFlag", {}, 118, "Missing parameter: MTK Partition 3 MFlag"},
      {"no Max blocks",
       kFdm,
       Fota(),
       "MTK Partition 16 Max blocks",
       {},
       118,
       "Missing parameter: MTK Partition 16 Max blocks"},
      {"no Feature set", kFdm, Fota(), "Feature set", {}, 118, "Missing parameter: Feature set"},
      {"Start beyond N", kMtk, start_beyond, "", {}, 127, "Partition Address exceeds device size."},
      {"file system Start at N",
       kMtk,
       start_at_n,
       "",
       {},
       178,
       "The MTK layout's logical blocks 0..16383 reach beyond the 16064 blocks programmed"},
      {"code Start at N",
       kMtk,
       code_at_n,
       "",
       {},
       161,
       "MTK Partition 2 (blocks 16384..16384) reaches beyond the code area (blocks 0..16383)"},
      {"file system beyond N",
       kMtk,
       fs_beyond,
       "",
       {},
       151,
       "MTK Partition 4 (blocks 16000..16511) exceeds the device (16384 blocks)"},
      {"L above 244R",
       kMtk,
       too_many,
       "",
       {},
       153,
       "MTK Partition 4: 489 file system blocks do not fit 2 regions of 244 data blocks"},
      {"L with no region",
       kMtk,
       wrapping,
       "",
       {},
       153,
       "MTK Partition 4: 1 file system blocks do not fit 0 regions of 244 data blocks"},
      {"code into the file system",
       kMtk,
       code_beyond,
       "",
       {},
       161,
       "MTK Partition 3 (blocks 8..20) reaches beyond the code area (blocks 0..19)"},
      {"overlap",
       kMtk,
       overlap,
       "",
       {},
       170,
       "Partitions overlap: MTK Partition 1 (blocks 0..3) and MTK Partition 2 (blocks 2..5)"},
      {"past the programmed blocks",
       kMtk,
       past_programmed,
       "",
       {},
       178,
       "The MTK layout's logical blocks 0..16173 reach beyond the 16064 blocks programmed"},
      {"table beyond 32 bits", kMtk, big_table, "", long_blocks, 184,
       "The MTK placement table at image block 15904 lies beyond the image's 32-bit addresses"},
      {"small spare", kMtk, Base(), "", small_spare, 190,
       "The MTK layout needs a main area of 512 bytes or more and a spare of 64 bytes or more (2048 and 16 bytes)"},
      {"Max blocks below Size", kFdm, below_size, "", {}, 231, "MTK Partition 3: Max blocks 3 is below its Size 4"},
      {"an unused partition in the chain",
       kFdm,
       chain_unused,
       "",
       {},
       239,
       "MTK Partition 2 must be a used partition of one block or more above the one before it for the FOTA placement"},
      {"a chain going down",
       kFdm,
       chain_down,
       "",
       {},
       239,
       "MTK Partition 4 must be a used partition of one block or more above the one before it for the FOTA placement"},
      {"code behind x",
       kFdm,
       behind,
       "",
       {},
       247,
       "MTK Partition 4 (CodeFlag 2) lies outside the FOTA placement of partitions 3..3: its blocks would get no "
       "place"},
  };
  for (const Case& c : cases) {
    Fresh();
    const uint64_t allocs = prog.host.AllocCalls();
    mtk::Params params_for = c.layout.ToParams();
    if (!c.drop.empty()) params_for = Without(params_for, c.drop);
    if (c.setup.spare_size) params.spare_size = *c.setup.spare_size;
    if (c.setup.pages_per_blk) params.pages_per_blk = *c.setup.pages_per_blk;
    for (const auto& p : params_for) Param(p.first, p.second);
    const sim::CallResult r = Build(c.scheme);
    EXPECT_EQ(ErrorOf(r), (RaisedError{553, c.line, c.scheme == kMtk ? mtk : fdm, c.message})) << c.name;
    EXPECT_EQ(prog.host.AllocCalls(), allocs) << c.name;
    EXPECT_EQ(prog.host.CountOf(sim::HostEventKind::kSectorSelectSet), 0u) << c.name;
  }
}

TEST_F(MtkScheme, RefusedHostMemoryAndAShortImageAreErrors) {
  for (uint64_t call : {1u, 4u}) {
    Fresh();
    for (const auto& p : Base().ToParams()) Param(p.first, p.second);
    prog.host.RefuseAllocCall(prog.host.AllocCalls() + call);
    EXPECT_EQ(ErrorOf(Build(kMtk)),
              (RaisedError{553, 212, "BBMgr_MTK", "No enough memory for the block map (4 x 65536 bytes)"}))
        << call;
    Destroy();
    EXPECT_EQ(prog.host.LiveBlocks(), 0u) << call;
  }
  // The placement table lies behind the host's image: nothing of it becomes a block number.
  ASSERT_TRUE(BuildWith(kMtk, Base(), kValues).Ok());
  prog.host.SetImage(job::Image(0, 32).Bytes());
  EXPECT_EQ(ErrorOf(PowerUp({})), (RaisedError{552, 336, "BBMgr_MTK", "ImageBufGet Failed"}));
}

TEST_F(MtkScheme, EachSocketsMapFollowsTheLayoutAndTheSelectionItsBlocks) {
  const kit::BadBlocks bad = {{{}, {2, 9}, {20, 21, 300}, {5, 13, 276, 277}}};
  ASSERT_TRUE(StartWith(kMtk, Base(), kValues, bad).Ok());
  EXPECT_EQ(ProgBlocks(), kN - kit::kBlkBadMax);
  std::array<std::vector<uint32_t>, 4> model;
  for (unsigned d = 0; d < 4; ++d) model[d] = ModelMap(Base(), kValues, bad[d]);
  for (uint32_t l = 0; l < kN; ++l) {
    const Phys phys = Translate(l);
    for (unsigned d = 0; d < 4; ++d) ASSERT_EQ(phys[d], model[d][l]) << "DUT " << d << " logical " << l;
  }
  // Where the sockets differ: 243 lies in region 0 on DUT 0 (244 slots), in region 1 on DUT 2 (242).
  EXPECT_EQ(Translate(25), (Phys{26, 26, 277, 26}));
  EXPECT_EQ(Translate(31), (Phys{276, 276, 276, 278}));          // the pattern block of region 1
  EXPECT_EQ(Translate(32), (Phys{kNone, kNone, kNone, kNone}));  // the table block
  // The first blocks of the code partitions and the pattern blocks selected, the gap and the rest deselected.
  for (uint32_t b : {0u, 4u, 8u, 30u, 31u}) EXPECT_TRUE(prog.host.IsSelected(kSelectProgram, b)) << b;
  for (uint32_t b : {14u, 19u, 32u, kN - 1}) EXPECT_FALSE(prog.host.IsSelected(kSelectProgram, b)) << b;
  EXPECT_EQ(prog.host.SelectedCount(kSelectProgram), 32u - 6u);
  EXPECT_EQ(prog.host.CountOf(sim::HostEventKind::kSectorSelectCommit), 1u);
  // Chips whose scan stops before the maps are built keep nothing of the earlier ones.
  scheme->NewDevicesNotify();
  EXPECT_EQ(Translate(0), (Phys{kNone, kNone, kNone, kNone}));
}

TEST_F(MtkScheme, WithoutAFileSystemPartitionTheWholeDeviceIsSkipMapped) {
  Layout none = mtk::FileTrans({{0, 4, 1, 0}, {4, 4, 1, 1}});
  for (auto& p : none.parts) p.code_flag = 1;                         // no CodeFlag 0 anywhere
  const Layout minus = mtk::FileTrans({{0, 4, 1, 0}, {4, 4, 1, 1}});  // a file system with Start -1
  for (const Layout& l : {none, minus}) {
    ASSERT_TRUE(StartWith(kMtk, l, {}, {{{}, {3}, {}, {}}}).Ok());
    EXPECT_EQ(Translate(3), (Phys{3, 4, 3, 3}));
    EXPECT_EQ(Translate(16062), (Phys{16062, 16063, 16062, 16062}));
    EXPECT_EQ(prog.host.CountOf(sim::HostEventKind::kSectorSelectCommit), 0u);
    EXPECT_EQ(prog.host.CountOf(sim::HostEventKind::kSectorSelectSet), 0u);
  }
}

TEST_F(MtkScheme, SocketsTheLayoutCannotBePlacedOnAreFailedOnceWithTheirReason) {
  Layout crowded = Base();
  crowded.parts[3].flag = 480;  // 8 bad blocks allowed in the file system
  std::vector<uint32_t> crowded_values(480);
  for (uint32_t k = 0; k < 480; ++k) crowded_values[k] = k;
  Layout full_code = mtk::FileTrans({{0, 20, 1, 0}, {20, 256, 0, 5}});
  Layout one_region = mtk::FileTrans({{0, 20, 1, 0}, {20, 512, 0, 300}});
  const std::vector<uint32_t> all_zero(300, 0);
  std::vector<uint32_t> nine_in_fs, eight_and_past;
  for (uint32_t b = 40; b < 49; ++b) nine_in_fs.push_back(b);
  eight_and_past.assign(nine_in_fs.begin(), nine_in_fs.end() - 1);
  eight_and_past.push_back(20 + 512);
  struct Case {
    const char* name;
    Layout layout;
    std::vector<uint32_t> values;
    kit::BadBlocks bad;
    uint8_t failed_mask;
    std::string message;
  };
  const Case cases[] = {
      {"too many in the file system",
       crowded,
       crowded_values,
       {{{}, nine_in_fs, {}, {}}},
       0x02,
       "Found too many bad blocks in FS area: 9, on DUT3, max allowed is 8 \n"},
      {"one past the file system", crowded, crowded_values, {{{}, eight_and_past, {}, {}}}, 0, ""},
      {"a value beyond the slots",
       Base(),
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 488},
       {{{}, {}, {}, {}}},
       0x0F,
       "FS block 29: placement value 488 names no region (488 slots), on DUT4 \n"},
      {"a value beyond the socket's slots",
       Base(),
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 487},
       {{{}, {}, {500}, {}}},
       0x04,
       "FS block 29: placement value 487 names no region (487 slots), on DUT2 \n"},
      {"the code area overflows",
       full_code,
       {0, 1, 2, 3, 4},
       {{{}, {}, {3}, {}}},
       0x04,
       "Not enough good blocks in the code area: block 19 lands on block 20, on DUT2 \n"},
      {"a region overflows",
       one_region,
       all_zero,
       {{{}, {}, {}, {}}},
       0x0F,
       "Not enough good blocks in FS region 0 for block 275, on DUT4 \n"},
      {"values going down share a block",
       Base(),
       {0, 0, 300, 0, 301, 302, 303, 304, 305, 306},
       {{{}, {}, {}, {}}},
       0x0F,
       "FS block 23 would share block 22 with another block, on DUT4 \n"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(BuildWith(kMtk, c.layout, c.values).Ok()) << c.name;
    ClearRecords();
    sim::CallResult r = PowerUp(c.bad);
    ASSERT_TRUE(r.Ok()) << c.name << ": " << ErrorOf(r);
    EXPECT_EQ(r.value, 0) << c.name;
    uint8_t mask = 0;
    for (const sim::FailReport& f : FailReports()) {
      EXPECT_EQ(mask & f.mask, 0) << c.name << ": a socket reported twice";
      mask |= static_cast<uint8_t>(f.mask);
      EXPECT_EQ(f.op, AlgorithmTypes::READ) << c.name;
      EXPECT_EQ(f.address, 0u) << c.name;
      EXPECT_EQ(f.data, 1u) << c.name;
    }
    EXPECT_EQ(mask, c.failed_mask) << c.name;
    if (!c.message.empty()) {
      EXPECT_EQ(LogCount(c.message), 1u) << c.name;
    }
    for (unsigned d = 0; d < 4; ++d) {
      if ((c.failed_mask & (1u << d)) == 0) continue;
      for (uint32_t l = 0; l < c.layout.TableBlock(); ++l) ASSERT_EQ(Translate(l)[d], kNone) << c.name << " " << l;
    }
  }
  // The host's answer 0 ends the scan: the sockets after it keep no map.
  ASSERT_TRUE(BuildWith(kMtk, Base(), {0, 1, 2, 3, 4, 5, 6, 7, 8, 487}).Ok());
  prog.host.PushFailAnswer(0);
  sim::CallResult r = PowerUp({{{}, {500}, {}, {}}});
  ASSERT_TRUE(r.Ok());
  EXPECT_EQ(r.value, 1);
  EXPECT_EQ(FailReports().size(), 1u);
  EXPECT_EQ(Translate(0), (Phys{0, kNone, kNone, kNone}));
}

TEST_F(MtkScheme, PatchedPagesCarryEachSocketsBlocksAndFreshSpares) {
  // Partition 3 of exactly one table page of entries: its second page gets none, its third stays the image's.
  Layout layout = mtk::FileTrans({{0, 4, 1, 0}, {4, 4, 1, 0}, {8, 512, 1, 1}, {600, 512, 0, 10}});
  const kit::BadBlocks bad = {{{}, {1, 9}, {600}, {100}}};
  ASSERT_TRUE(StartWith(kMtk, layout, kValues, bad).Ok());
  WindowOnImage(0, 10);
  const Bytes& image = m_image.Bytes();
  for (unsigned d = 0; d < 4; ++d) {
    const mtk::Placed placed = mtk::Place(layout, kValues, Set(bad[d]));
    for (const auto& bp : std::vector<std::pair<uint32_t, uint32_t>>{{0, 0}, {4, 63}, {8, 0}, {8, 1}}) {
      const uint8_t* got = PageOf(bp.first, bp.second, d);
      ASSERT_NE(got, nullptr);
      const std::optional<Bytes> want =
          mtk::ExpectedPage(layout, placed, bp.first, bp.second,
                            image.data() + (uint64_t(bp.first) * job::kPages + bp.second) * job::kPageBytes);
      ASSERT_TRUE(want.has_value());
      EXPECT_EQ(Bytes(got, got + job::kPageBytes), *want)
          << "DUT " << d << " block " << bp.first << " page " << bp.second;
    }
    // The second table page: no entries, the image's main area, a fresh spare.
    const uint8_t* second = PageOf(8, 1, d);
    EXPECT_EQ(std::memcmp(second, image.data() + (8 * job::kPages + 1) * job::kPageBytes, job::kMainBytes), 0);
    EXPECT_EQ(mtk::ReadLE16(second + job::kMainBytes + 62), mtk::SpareSum(second + job::kMainBytes));
  }
  EXPECT_EQ(Source(8, 2), PageRef::Image(8, 2));
  EXPECT_EQ(Source(4, 62), PageRef::Image(4, 62));
  EXPECT_EQ(Source(1, 0), PageRef::Image(1, 0));
}

TEST_F(MtkScheme, TheFotaLayoutPlacesPartitionsAtTheirBudgets) {
  const kit::BadBlocks bad = {{{}, {5, 13}, {12, 19, 31}, {6, 7, 21}}};
  ASSERT_TRUE(StartWith(kFdm, Fota(), kValues, bad).Ok());
  for (unsigned d = 0; d < 4; ++d) {
    const std::vector<uint32_t> model = ModelMap(Fota(), kValues, bad[d]);
    for (uint32_t l = 0; l < 600; ++l) ASSERT_EQ(Translate(l)[d], model[l]) << "DUT " << d << " logical " << l;
  }
  // Partition 3 from map[4] + 8, partition 4 from map[12] + 6, each on the first good block there.
  EXPECT_EQ(Translate(12), (Phys{12, 12, 13, 12}));
  EXPECT_EQ(Translate(20), (Phys{18, 18, 20, 18}));
  EXPECT_EQ(Translate(10), (Phys{10, 11, 10, kNone})) << "a gap block meeting partition 3's start gets no data";
  // The gaps between the placed partitions and behind the last one get no data.
  for (uint32_t l : {16u, 19u, 23u, 29u}) EXPECT_EQ(Translate(l), (Phys{kNone, kNone, kNone, kNone})) << l;

  // Partition 3 reaching its budget's end fails the socket.
  Layout tight = Fota();
  tight.parts[2].max_blocks = 4;
  ASSERT_TRUE(BuildWith(kFdm, tight, kValues).Ok());
  ClearRecords();
  ASSERT_TRUE(PowerUp({{{}, {}, {13}, {}}}).Ok());
  ASSERT_EQ(FailReports().size(), 1u);
  EXPECT_EQ(FailReports()[0].mask, 0x04u);
  EXPECT_EQ(LogCount("Partition 3 ends on block 16, at or beyond the start of partition 4 (block 16), on DUT2 \n"), 1u);

  // Without budgets the FOTA layout maps the code area as the other layout does.
  Layout plain = Fota();
  for (auto& p : plain.parts)
    if (p.code_flag != 0) p.max_blocks = 0;
  ASSERT_TRUE(StartWith(kFdm, plain, kValues, bad).Ok());
  for (uint32_t l = 0; l < 24; ++l) EXPECT_EQ(Translate(l)[1], l + (l >= 5) + (l >= 12)) << l;
}

// ---- Whole jobs ----

class MtkJob : public JobHarness {
 protected:
  // Runs the job on a layout, then reads every socket back: each selected logical block on its model block, the
  // patched pages as the layout builds them, nothing programmed elsewhere.
  void RunAndReadBack(uint32_t scheme, const Layout& layout, const std::vector<uint32_t>& values,
                      const std::array<std::vector<uint32_t>, 4>& bad) {
    job::Setup s;
    s.scheme = scheme;
    s.params = layout.ToParams();
    for (unsigned d = 0; d < 4; ++d)
      for (uint32_t b : bad[d]) s.bad[d].push_back({b});
    s.image = mtk::BuildImage(layout, values);
    Start(s);
    ASSERT_TRUE(Run({"powerup", "erase", "program", "verify"}));
    EXPECT_TRUE(prog.host.FailReports().empty());
    prog.bus.Flush();
    for (unsigned d = 0; d < 4; ++d) {
      placed[d] = mtk::Place(layout, values, Set(bad[d]));
      ASSERT_FALSE(placed[d].failed);
      std::set<uint32_t> targets;
      uint8_t cells[job::kPageBytes];
      for (uint32_t l = 0; l < s.image.Blocks(); ++l) {
        const uint32_t phys = placed[d].map[l];
        if (!prog.host.IsSelected(kSelectProgram, l) || phys == kNone) continue;
        ASSERT_TRUE(targets.insert(phys).second) << "DUT " << d << ": two logical blocks on block " << phys;
        for (uint32_t p = 0; p < job::kPages; ++p) {
          prog.Chip(d)->ReadPage(phys, p, cells);
          const std::optional<Bytes> want = mtk::ExpectedPage(layout, placed[d], l, p, s.image.Page(l, p));
          const uint8_t* w = want ? want->data() : s.image.Page(l, p);
          ASSERT_EQ(std::memcmp(cells, w, job::kPageBytes), 0) << "DUT " << d << " logical " << l << " page " << p;
        }
      }
      for (uint32_t b = 0; b < 2000; ++b)
        if (targets.count(b) == 0) {
          for (uint32_t p = 0; p < job::kPages; ++p)
            ASSERT_EQ(prog.Chip(d)->ProgramCount(b, p), 0u) << "DUT " << d << " block " << b << " page " << p;
        }
    }
  }
  // Page `page` of the block that holds logical block log on socket d.
  Bytes ChipPage(unsigned d, uint32_t log, uint32_t page) {
    Bytes out(job::kPageBytes);
    prog.Chip(d)->ReadPage(placed[d].map[log], page, out.data());
    return out;
  }
  std::array<mtk::Placed, 4> placed;
};

TEST_F(MtkJob, FileTransImageOnFourSocketsReadsBackAsTheTargetReadsIt) {
  const Layout layout = Base();
  const std::array<std::vector<uint32_t>, 4> bad = {{{}, {2, 9}, {20, 21, 300}, {5, 13, 276, 277}}};
  RunAndReadBack(kMtk, layout, kValues, bad);
  for (unsigned d = 0; d < 4; ++d) {
    const std::vector<uint32_t>& map = placed[d].map;
    // The boot header: the blocks of logical 1..3 (partition 1 has four), zeros after, eight times.
    const Bytes boot = ChipPage(d, 0, 0);
    for (const auto& group : mtk::ReadBootHeader(boot.data()))
      EXPECT_EQ(group, (std::array<uint16_t, 6>{static_cast<uint16_t>(map[1]), static_cast<uint16_t>(map[2]),
                                                static_cast<uint16_t>(map[3]), 0, 0, 0}))
          << "DUT " << d;
    // The partition table: partitions 2 and 3 at their mapped starts, the third tagged, the count C - 1 = 2.
    const Bytes table = ChipPage(d, 4, 63);
    const std::vector<mtk::TableRecord> rec = mtk::ReadTableRecords(table.data());
    EXPECT_EQ(rec[0].start, map[4]) << "DUT " << d;
    EXPECT_EQ(rec[1].start, map[8]) << "DUT " << d;
    EXPECT_EQ(rec[1].tag, "ENFB") << "DUT " << d;
    for (unsigned k = 2; k < 10; ++k) EXPECT_EQ(rec[k].start, 0u) << "DUT " << d << " record " << k;
    EXPECT_EQ(mtk::ReadLE16(table.data() + 160), 2u) << "DUT " << d;
    // The code map of partition 3: the physical blocks of logical 9..14.
    const Bytes list = ChipPage(d, 8, 0);
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(mtk::ReadLE32(list.data() + 4 * i), map[9 + i]) << "DUT " << d;
    // The pattern pages: the region's bad blocks + 12 twice, the value and two codes in the spare, no sum.
    for (uint32_t r = 0; r < 2; ++r) {
      const Bytes pat = ChipPage(d, layout.PatternLog(r), 0);
      const uint32_t e = placed[d].region_bad[r] + 12;
      EXPECT_EQ(mtk::ReadLE32(pat.data() + 64), e) << "DUT " << d;
      EXPECT_EQ(mtk::ReadLE32(pat.data() + 320), e) << "DUT " << d;
      const uint8_t* spare = pat.data() + job::kMainBytes;
      EXPECT_EQ(mtk::ReadLE32(spare + 4), e);
      EXPECT_EQ(Bytes(spare + 8, spare + 12), mtk::V1Code(pat.data()));
      EXPECT_EQ(Bytes(spare + 24, spare + 28), mtk::V1Code(pat.data() + 512));
      EXPECT_EQ(spare[62], 0xFF);
      EXPECT_EQ(spare[63], 0xFF);
    }
    // Every ordinary patched page: the four sector codes and the sum.
    for (const Bytes* page : {&boot, &table, &list}) {
      const uint8_t* spare = page->data() + job::kMainBytes;
      for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(Bytes(spare + 44 + 4 * i, spare + 48 + 4 * i), mtk::V1Code(page->data() + 512 * i)) << "DUT " << d;
      EXPECT_EQ(mtk::ReadLE16(spare + 62), mtk::SpareSum(spare)) << "DUT " << d;
    }
    // The file-system blocks in the regions their values name on this socket.
    int64_t slots0 = 244 - int64_t(placed[d].region_bad[0]);
    for (uint32_t k = 0; k < kValues.size(); ++k) {
      const uint32_t region = int64_t(kValues[k]) >= slots0 ? 1 : 0;
      EXPECT_EQ((map[20 + k] - 20) / 256, region) << "DUT " << d << " value " << kValues[k];
    }
  }
  EXPECT_TRUE(MarksIntact());
}

TEST_F(MtkJob, FotaImageWithVersion2SparesOnFourSockets) {
  const Layout layout = Fota(2);
  const std::array<std::vector<uint32_t>, 4> bad = {{{}, {5, 13}, {12, 19, 31}, {6, 7, 21}}};
  RunAndReadBack(kFdm, layout, kValues, bad);
  for (unsigned d = 0; d < 4; ++d) {
    const std::vector<uint32_t>& map = placed[d].map;
    // Partition 3 on the first good block at or after map[4] + 8.
    uint32_t first = map[4] + 8;
    while (std::find(bad[d].begin(), bad[d].end(), first) != bad[d].end()) ++first;
    EXPECT_EQ(map[12], first) << "DUT " << d;
    const Bytes header = ChipPage(d, 4, 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(header.data()), 31), "MTK_FOTA_SUPER_BLOCK_HEADER_V01");
    EXPECT_EQ(
        std::memcmp(header.data() + job::kMainBytes, mtk::BuildImage(layout, kValues).Page(4, 0) + job::kMainBytes, 64),
        0)
        << "the header page keeps the image's spare";
    const Bytes super = ChipPage(d, 4, 1);
    uint32_t sum = 0;
    for (unsigned w = 0; w < 67; ++w) sum += mtk::ReadLE32(super.data() + 4 * w);
    EXPECT_EQ(mtk::ReadLE32(super.data() + 268), sum) << "DUT " << d;
    EXPECT_EQ(mtk::ReadLE32(super.data() + 4), 2u);
    EXPECT_EQ(mtk::ReadLE32(super.data() + 8), map[12]);
    EXPECT_EQ(mtk::ReadLE32(super.data() + 16), map[12] + 5) << "the reserve's end";
    const Bytes table = ChipPage(d, 4, 2);
    const std::vector<mtk::TableRecord> rec = mtk::ReadTableRecords(table.data());
    EXPECT_EQ(rec[0].start, map[12]);
    EXPECT_EQ(rec[0].tag, "ENFB");
    EXPECT_EQ(rec[1].start, map[20]);
    EXPECT_EQ(rec[1].tag, "RESB");
    EXPECT_EQ(mtk::ReadLE32(table.data() + 160), 2u);
    // Version 2 spares: two codes per sector, the pattern page's spare codes too.
    for (const Bytes* page : {&super, &table}) {
      const uint8_t* spare = page->data() + job::kMainBytes;
      for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(Bytes(spare + 16 * i + 8, spare + 16 * i + 11), mtk::V2Code256(page->data() + 512 * i));
        EXPECT_EQ(Bytes(spare + 16 * i + 11, spare + 16 * i + 14), mtk::V2Code256(page->data() + 512 * i + 256));
      }
    }
    const Bytes pat = ChipPage(d, layout.PatternLog(0), 0);
    EXPECT_EQ(mtk::ReadLE32(pat.data() + 64), placed[d].region_bad[0] + 12);
    const uint8_t* spare = pat.data() + job::kMainBytes;
    EXPECT_EQ(Bytes(spare + 14, spare + 16), mtk::V2Code8(spare));
    EXPECT_EQ(Bytes(spare + 30, spare + 32), mtk::V2Code8(spare + 16));
  }
}

}  // namespace partition_mtk_test
