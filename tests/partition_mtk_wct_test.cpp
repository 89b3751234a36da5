// Scheme 178 "MTK WCT/SE2/CS5 Style": the refused configurations and image values, the FMD 4 and FMD 5 maps
// against models written from the layout, the generated pages read field by field, and a whole job whose chips
// are read back as the target reads them.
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

namespace partition_mtk_wct_test {

using kit::Without;
using mtk::Bytes;
using mtk::kNone;
using mtk::Wct;
using mtk::WctPart;

constexpr uint32_t kWct = 178;
constexpr uint32_t kMain = job::kMainBytes;
const std::string kFile = "BBMgr_MTK_WCT";

std::set<uint32_t> Set(const std::vector<uint32_t>& v) { return std::set<uint32_t>(v.begin(), v.end()); }

// FMD 4, feature mode 3: two header blocks, partitions 0..2 (partition 1 tagged "RESB", partition 2 with a
// mapping table and its start in the first list record), the file system from logical 20 with ten blocks and
// two regions from physical 64; the map table in header block 1 behind its pattern page.
Wct Mode3() {
  Wct w;
  w.fmd = 0x400;
  w.ecc = 1;
  w.features = 3;
  w.map_table = (1 * job::kPages + 1) * job::kPageBytes;
  w.parts = {{2, 4, 0, 0}, {6, 4, 2, 0}, {10, 6, 1 | 8, 0}};
  w.fs_start = 20;
  w.fs_phys = 64;
  w.fs_phys_blocks = 512;
  return w;
}
const std::vector<uint32_t> kValues{0, 1, 2, 3, 100, 238, 239, 240, 241, 300};

// FMD 4, feature mode 2, version 2 codes: the FOTA pages in partition 1, partition 2 reserving six blocks,
// partition 4 with a mapping table, no file system.
Wct Mode2() {
  Wct w;
  w.ecc = 2;
  w.features = 2;
  w.parts = {{1, 3, 0, 0}, {4, 2, 0, 0}, {6, 3, 1, 6}, {12, 2, 2, 0}, {14, 2, 1, 0}};
  return w;
}

// FMD 5, feature mode 1: code partitions 0..3 from the map table (entry i = block i + 1), the file-system disk
// of partition 4 with two regions of ten data blocks in two groups, the extended header across pages 0 and 1 of
// block 3.
constexpr uint32_t kFmd5Table = 1 * job::kPages * kMain;
Wct Mode1() {
  Wct w;
  w.fmd = 0x500;
  w.features = 1;
  w.map_table = kFmd5Table;
  w.parts = {{2, 2, 0, 0}, {4, 3, 0, 0}, {7, 1, 0, 0}, {8, 2, 0, 0}, {10, 24, 4, 0}};
  w.ex_block = 3 | (3u << 16);
  w.ex_addr = kMain - 64;
  return w;
}
mtk::WctRegion Region(uint32_t first, uint32_t base) {
  mtk::WctRegion r{first, 1, 2, 10, 10, 64, {}};
  for (uint32_t j = 0; j < 20; ++j) r.entries.push_back((base + j) << 8 | (j % 2));
  return r;
}
job::Image Mode1Image() {
  job::Image image(0, 40);
  std::vector<uint32_t> entries;
  for (uint32_t i = 0; i < 100; ++i) entries.push_back(i + 1);
  mtk::PutWctMapTable(image, kFmd5Table, entries);
  mtk::PutWctRegion(image, Region(10, 1000));
  mtk::PutWctRegion(image, Region(22, 1100));
  return image;
}

class MtkWct : public SchemeKit {
 protected:
  // A clean row: the layout's parameters, the host's image, every block selected.
  sim::CallResult BuildWith(const Wct& w, const job::Image& image) {
    Fresh();
    for (const auto& p : w.ToParams()) Param(p.first, p.second);
    m_image = image;
    prog.host.SetImage(m_image.Bytes());
    prog.host.SelectAll(kSelectProgram, true);
    return Build(kWct);
  }
  sim::CallResult StartWith(const Wct& w, const job::Image& image, const kit::BadBlocks& bad) {
    const sim::CallResult built = BuildWith(w, image);
    if (!built.Ok()) return built;
    SetWindow(kit::ImageWindow::Blocks(0, image.Blocks()));
    return PowerUp(bad);
  }
  Bytes PageBytes(uint32_t blk, uint32_t page, unsigned d) {
    PageData pd = Page(blk, page);
    const uint8_t* p = pd.mode == BadBlockMgr::DATA_MODE_SHARED ? pd.data[0] : pd.data[d];
    return p != nullptr ? Bytes(p, p + job::kPageBytes) : Bytes();
  }
  Bytes ImagePage(uint32_t blk, uint32_t page) const {
    return Bytes(m_image.Page(blk, page), m_image.Page(blk, page) + job::kPageBytes);
  }
  size_t LogCount(const std::string& line) const {
    return static_cast<size_t>(std::count(EventLog().begin(), EventLog().end(), line));
  }
  job::Image m_image;
};

// ---- Refused configurations ----

TEST_F(MtkWct, ConfigurationsThatCannotBeLaidOutAreRefusedAtInitialize) {
  struct Case {
    const char* name;
    Wct layout;
    std::string drop;
    uint16_t line;
    std::string message;
  };
  Wct none = Mode2();
  none.parts.clear();
  none.parts.push_back({1, 3, 0, 0});
  Wct seventeen = Mode3();
  while (seventeen.parts.size() < 17) seventeen.parts.push_back({16, 0, 0, 0});
  Wct fmd4_mode1 = Mode1();
  fmd4_mode1.fmd = 0x400;
  Wct fmd4_mode0 = Mode2();
  fmd4_mode0.features = 4;  // feature mode 0
  Wct mode2_one = Mode2();
  mode2_one.parts.resize(1);
  Wct mode1_three = Mode1();
  mode1_three.parts = {{2, 2, 0, 0}, {4, 3, 0, 0}, {7, 1, 0, 0}, {10, 24, 4, 0}};
  Wct mode1_no_fs = Mode1();
  mode1_no_fs.parts[4].attr = 0;
  Wct uimage = Mode1();
  uimage.parts[1].attr = 0x10;
  Wct beyond = Mode3();
  beyond.parts[2].start = kit::kDevBlocks + 1;
  Wct past = Mode3();
  past.parts[2].size = 16380;
  Wct down = Mode3();
  down.parts[1].start = 3;
  Wct unused = Mode2();
  unused.parts[3].start = kNone;
  Wct over_fs = Mode3();
  over_fs.parts[2].size = 11;
  Wct regions_beyond = Mode3();
  regions_beyond.fs_phys = 16200;
  Wct no_region = Mode3();
  no_region.fs_phys_blocks = 255;
  Wct ex_beyond = Mode1();
  ex_beyond.ex_addr = 64 * kMain - 100;
  const Case cases[] = {
      {"no FMD Version", Mode3(), "FMD Version", 120, "Missed Special Feature 'FMD Version'"},
      {"no Feature set", Mode3(), "Feature set", 120, "Missed Special Feature 'Feature set'"},
      {"no Map Table Offset", Mode3(), "Map Table Offset", 120, "Missed Special Feature 'Map Table Offset'"},
      {"no Max Partitions", Mode3(), "Max Partitions", 120, "Missed Special Feature 'Max Partitions'"},
      {"no Ex-Header Block", Mode1(), "Ex-Header Block", 120, "Missed Special Feature 'Ex-Header Block'"},
      {"no partition size", Mode3(), "MTK Partition 1 Size", 120, "Missed Special Feature 'MTK Partition 1 Size'"},
      {"Max Partitions 0", none, "MTK Partition 0 Start", 140, "Image Error: Number of Partitions set to 0."},
      {"Max Partitions 17", seventeen, "", 142, "Image Error: Number of Partitions 17 exceeds 16."},
      {"Start beyond N", beyond, "", 150, "Partition Address exceeds device size."},
      {"FMD 4 in feature mode 1", fmd4_mode1, "", 160, "FMD 4 (FMD Version 0x400) has no layout for feature mode 1"},
      {"FMD 4 in feature mode 0", fmd4_mode0, "", 160, "FMD 4 (FMD Version 0x400) has no layout for feature mode 0"},
      {"mode 2, one code partition", mode2_one, "", 162,
       "Feature mode 2 needs 2 code partitions or more (1 given)"},
      {"mode 1, three code partitions", mode1_three, "", 162,
       "Feature mode 1 needs 4 code partitions or more (3 given)"},
      {"mode 1 without bit 2", mode1_no_fs, "", 164, "Feature mode 1 needs a file system partition (attribute bit 2)"},
      {"U-Image not last", uimage, "", 166, "U-Image is not the last code image"},
      {"unused code partition", unused, "", 170, "MTK Partition 3 is a code partition but not used"},
      {"partition past N", past, "", 172, "MTK Partition 2 (blocks 10..16389) exceeds the device (16384 blocks)"},
      {"partitions going down", down, "", 174,
       "MTK Partition 1 (block 3) starts below the end of the one before it (block 6)"},
      {"code into the file system", over_fs, "", 176,
       "The code partitions end at block 21, behind the file system's start (block 20)"},
      {"regions beyond N", regions_beyond, "", 182,
       "The file system regions (2 of 256 blocks from block 16200) do not lie inside the device (16384 blocks)"},
      {"no whole region", no_region, "", 182,
       "The file system regions (0 of 256 blocks from block 64) do not lie inside the device (16384 blocks)"},
      {"extended header past its block", ex_beyond, "", 190,
       "The extended header (blocks 3 and 3, bytes 130972..131099) lies beyond the blocks programmed or its block"},
  };
  for (const Case& c : cases) {
    Fresh();
    mtk::Params params_for = c.layout.ToParams();
    if (!c.drop.empty()) params_for = Without(params_for, c.drop);
    // "Max Partitions 0": the count given as 0 with the partition set left in place.
    if (std::string(c.name) == "Max Partitions 0")
      for (auto& p : params_for)
        if (p.first == "Max Partitions") p.second = 0;
    for (const auto& p : params_for) Param(p.first, p.second);
    const job::Image image = c.layout.Fmd5() ? Mode1Image() : mtk::WctFmd4Image(c.layout, 32, kValues);
    prog.host.SetImage(image.Bytes());
    EXPECT_EQ(ErrorOf(Build(kWct)), (RaisedError{553, c.line, kFile, c.message})) << c.name;
    EXPECT_EQ(prog.host.CountOf(sim::HostEventKind::kSectorSelectSet), 0u) << c.name;
    Destroy();
    EXPECT_EQ(prog.host.LiveBlocks(), 0u) << c.name;
  }
}

TEST_F(MtkWct, OutOfRangeImageValuesAreRefusedBeforeAnythingIsSelected) {
  struct Case {
    const char* name;
    Wct layout;
    job::Image image;
    uint16_t line;
    std::string message;
  };
  const auto with_region = [](mtk::WctRegion r) {
    job::Image image = Mode1Image();
    mtk::PutWctRegion(image, r);
    return image;
  };
  mtk::WctRegion group0 = Region(10, 1000), group300 = Region(10, 1000), large_group = Region(10, 1000);
  group0.groups = 0;
  group300.groups = 300;
  large_group.entries[5] = 1005u << 8 | 7;
  mtk::WctRegion beyond_n = Region(22, 1100), past_disk = Region(22, 1100), next_row = Region(10, 1000);
  beyond_n.entries[3] = 20000u << 8;
  past_disk.data_num = 11;
  next_row.table_size = kMain + 16 + kMain - 3;  // the next-slot row would end past its page
  Wct big_table = Mode3();
  big_table.map_table = 100;  // no room for the pattern page before it
  const Case cases[] = {
      {"logical block count above N", Mode3(), mtk::WctFmd4Image(Mode3(), 40, std::vector<uint32_t>(20000, 0)), 184,
       "Image Error: the map table's 20000 file system blocks exceed the device (16384 blocks)"},
      {"logical block count above the slots", Mode3(), mtk::WctFmd4Image(Mode3(), 40, std::vector<uint32_t>(489, 0)),
       186, "Image Error: 489 file system blocks do not fit 2 regions of 244 data blocks"},
      {"map table without its pattern page", big_table, mtk::WctFmd4Image(big_table, 32, kValues), 188,
       "Map Table Offset 100: the pattern page before it and its 10 values do not lie inside the image's 32-bit "
       "addresses"},
      {"GroupNum 0", Mode1(), with_region(group0), 200,
       "Image Error: FS region 0 (block 10): GroupNum 0 is not 1..256"},
      {"GroupNum 300", Mode1(), with_region(group300), 200,
       "Image Error: FS region 0 (block 10): GroupNum 300 is not 1..256"},
      {"a large group", Mode1(), with_region(large_group), 202,
       "Image Error: FS region 0 entry 5 (block 1005, group 7) lies beyond the device or the region's 2 groups"},
      {"a table block beyond N", Mode1(), with_region(beyond_n), 202,
       "Image Error: FS region 1 entry 3 (block 20000, group 0) lies beyond the device or the region's 2 groups"},
      {"a region past its disk", Mode1(), with_region(past_disk), 203,
       "Image Error: FS region 1 (block 22): MapBlkOffset 1, DataBlknum 11 do not fit its table and its disk (to "
       "block 33)"},
      {"the next-slot row past its page", Mode1(), with_region(next_row), 205,
       "Image Error: FS region 0 (block 10): mapping_table_size 4109 does not fit the map block with 2 groups"},
  };
  for (const Case& c : cases) {
    const sim::CallResult r = BuildWith(c.layout, c.image);
    EXPECT_EQ(ErrorOf(r), (RaisedError{553, c.line, kFile, c.message})) << c.name;
    EXPECT_EQ(prog.host.CountOf(sim::HostEventKind::kSectorSelectSet), 0u) << c.name;
    EXPECT_EQ(prog.host.CountOf(sim::HostEventKind::kSectorSelectCommit), 0u) << c.name;
  }
  // A map table behind the host's image is a short read, not a block number.
  Wct late = Mode3();
  late.map_table = 200 * job::kBlockBytes;
  const sim::CallResult r = BuildWith(late, job::Image(0, 32));
  EXPECT_EQ(ErrorOf(r).code, 552u);
  EXPECT_EQ(ErrorOf(r).message, "ImageBufGet Failed");
}

TEST_F(MtkWct, RefusedHostMemoryIsAnErrorAndGivesEverythingBack) {
  for (uint64_t call : {1u, 4u, 5u}) {
    Fresh();
    for (const auto& p : Mode1().ToParams()) Param(p.first, p.second);
    prog.host.SetImage(Mode1Image().Bytes());
    prog.host.RefuseAllocCall(prog.host.AllocCalls() + call);
    const RaisedError e = ErrorOf(Build(kWct));
    EXPECT_EQ(e.code, 553u) << call;
    EXPECT_EQ(e.line, 220u) << call;
    EXPECT_EQ(e.message.rfind("No enough memory for", 0), 0u) << e.message;
    Destroy();
    EXPECT_EQ(prog.host.LiveBlocks(), 0u) << call;
  }
}

// ---- Feature mode 2: the FOTA pages ----

TEST_F(MtkWct, FeatureMode2WritesTheFotaPagesWithVersion2Codes) {
  const Wct w = Mode2();
  const kit::BadBlocks bad = {{{}, {2}, {7, 12}, {0}}};
  ASSERT_TRUE(StartWith(w, job::Image(0, 20), bad).Ok());
  for (unsigned d = 0; d < 4; ++d) {
    const mtk::WctPlaced placed = mtk::WctPlaceFmd4(w, {}, Set(bad[d]));
    for (uint32_t l = 0; l < 20; ++l) ASSERT_EQ(Translate(l)[d], placed.map[l]) << "DUT " << d << " logical " << l;
    // Partition 3 from the start of partition 2 plus its reservation, partition 4 behind partition 3.
    EXPECT_EQ(placed.map[12], placed.map[6] + 6) << d;
    EXPECT_EQ(placed.map[1], d == 3 ? 1u : 0u) << "logical H on the first good block";
    for (const auto& bp : std::vector<std::pair<uint32_t, uint32_t>>{{1, 0}, {4, 0}, {4, 1}, {4, 2}, {14, 0}}) {
      const std::optional<Bytes> want = mtk::WctExpectedPage(w, placed, bp.first, bp.second, m_image);
      ASSERT_TRUE(want.has_value());
      EXPECT_EQ(PageBytes(bp.first, bp.second, d), *want) << "DUT " << d << " " << bp.first << "/" << bp.second;
    }
    const Bytes fota = PageBytes(4, 0, d);
    EXPECT_EQ(std::string(fota.begin(), fota.begin() + 31), "MTK_FOTA_SUPER_BLOCK_HEADER_V01");
    EXPECT_TRUE(std::equal(fota.begin() + kMain, fota.end(), ImagePage(4, 0).begin() + kMain)) << "the image's spare";
    const Bytes super = PageBytes(4, 1, d);
    EXPECT_EQ(mtk::ReadLE32(super.data() + 4), 3u) << "C - 2";
    EXPECT_EQ(mtk::ReadLE32(super.data() + 8), placed.map[6]);
    EXPECT_EQ(mtk::ReadLE32(super.data() + 16), placed.map[6] + 5) << "the reservation's end";
    for (uint32_t at = 8 + 36; at < 128; ++at) EXPECT_EQ(super[at], 0) << at;
    for (uint32_t at = 128; at < 144; ++at) EXPECT_EQ(super[at], 0xFF) << "the U-Image slot";
    EXPECT_TRUE(std::equal(super.begin(), super.begin() + 4, ImagePage(4, 1).begin())) << "the image's bytes 0..3";
    uint32_t sum = 0;
    for (unsigned k = 0; k < 67; ++k) sum += mtk::ReadLE32(super.data() + 4 * k);
    EXPECT_EQ(mtk::ReadLE32(super.data() + 268), sum);
    const Bytes list = PageBytes(4, 2, d);
    const std::vector<mtk::TableRecord> rec = mtk::ReadTableRecords(list.data());
    EXPECT_EQ(rec[0].start, placed.map[6]);
    EXPECT_EQ(rec[0].tag, "ENFB");
    EXPECT_EQ(rec[1].tag, "RESB");
    EXPECT_EQ(rec[2].start, placed.map[14]);
    EXPECT_EQ(rec[3].start, 0u);
    EXPECT_EQ(mtk::ReadLE32(list.data() + 160), 3u);
    for (const Bytes* page : {&super, &list}) {
      const uint8_t* spare = page->data() + kMain;
      for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(Bytes(spare + 16 * i + 8, spare + 16 * i + 11), mtk::V2Code256(page->data() + 512 * i));
        EXPECT_EQ(Bytes(spare + 16 * i + 11, spare + 16 * i + 14), mtk::V2Code256(page->data() + 512 * i + 256));
      }
    }
  }
  // Partition 2 is not a mapping-table partition in this mode; the header blocks are deselected.
  EXPECT_EQ(Source(6, 0), PageRef::Image(6, 0));
  EXPECT_FALSE(prog.host.IsSelected(kSelectProgram, 0));
  EXPECT_TRUE(prog.host.IsSelected(kSelectProgram, 1));
  EXPECT_FALSE(prog.host.IsSelected(kSelectProgram, 9));
  EXPECT_FALSE(prog.host.IsSelected(kSelectProgram, 16)) << "the last partition's tail up to N";
}

TEST_F(MtkWct, APartitionOutgrowingItsReservationFailsItsSocket) {
  Wct w = Mode2();
  w.parts[2].max_blocks = 3;
  ASSERT_TRUE(BuildWith(w, job::Image(0, 20)).Ok());
  ClearRecords();
  const sim::CallResult r = PowerUp({{{}, {}, {7}, {}}});
  ASSERT_TRUE(r.Ok());
  EXPECT_EQ(r.value, 0);
  ASSERT_EQ(FailReports().size(), 1u);
  EXPECT_EQ(FailReports()[0].mask, 0x04u);
  EXPECT_EQ(LogCount("Partition 2 ends on block 8, beyond its 3 reserved blocks from block 5, on DUT2 \n"), 1u);
  EXPECT_EQ(Translate(6), (Phys{5, 5, kNone, 5}));
}

// ---- FMD 5, feature mode 1 ----

TEST_F(MtkWct, Fmd5PlacesThroughTheImageTablesAndWritesTheFileSystemMapPages) {
  const Wct w = Mode1();
  // DUT 2: data block 3 of region 0 (group 1) and the top group-0 entry of region 1 bad; DUT 3: map-table
  // entry 4's block.
  const kit::BadBlocks bad = {{{}, {0}, {1003, 1118}, {5}}};
  ASSERT_TRUE(StartWith(w, Mode1Image(), bad).Ok());
  // The framework fails DUT 1 for its bad block 0; its map is built all the same.
  ASSERT_EQ(FailReports().size(), 1u);
  EXPECT_EQ(FailReports()[0].mask, 0x02u);
  // Partition 0 on the skip walk; the others on the table's entries from the one after partition 0's last
  // block, five entries left free before partition 3; a bad entry passed over on its socket only.
  EXPECT_EQ(Translate(3), (Phys{1, 2, 1, 1}));
  EXPECT_EQ(Translate(4), (Phys{2, 3, 2, 2}));
  EXPECT_EQ(Translate(7), (Phys{5, 6, 5, 6}));
  EXPECT_EQ(Translate(8), (Phys{11, 12, 11, 12}));
  EXPECT_EQ(Translate(9), (Phys{12, 13, 12, 13}));
  // Region 0: data j on entry j, the bad one replaced by the first reserved entry of its group (entry 11); the
  // map block on the highest good group-0 entry (18, not the group-1 entry 19 above it).
  EXPECT_EQ(Translate(12 + 3), (Phys{1003, 1003, 1011, 1003}));
  EXPECT_EQ(Translate(11), (Phys{1018, 1018, 1018, 1018}));
  EXPECT_EQ(Translate(23), (Phys{1118, 1118, 1116, 1118}));
  EXPECT_EQ(Translate(10), (Phys{kNone, kNone, kNone, kNone})) << "the lead block";
  EXPECT_FALSE(prog.host.IsSelected(kSelectProgram, 10));
  EXPECT_TRUE(prog.host.IsSelected(kSelectProgram, 11));

  // The file-system map page of region 0: DUT 2's record (slot 11 / 2 = 5 at data index 3, next slot 6 in the
  // group-1 column of the row at mapping_table_size - 16); the others carry the image's bytes. Special codes,
  // no value under FMD 5.
  for (unsigned d = 0; d < 4; ++d) {
    Bytes want = ImagePage(11, 0);
    if (d == 2) {
      want[6] = 5;
      want[7] = 0;
      want[64 - 16 + 2] = 6;
      want[64 - 16 + 3] = 0;
    }
    mtk::PutWctSpare(want.data(), 1, true, false, 0);
    EXPECT_EQ(PageBytes(11, 0, d), want) << "DUT " << d;
  }
  EXPECT_EQ(Source(11, 1), PageRef::Image(11, 1)) << "a page beyond mapping_table_size";

  // The extended header: the image's 128 bytes at the end of page 0 and the start of page 1 of block 3, with
  // T of partition 1's blocks (map-table indexes) at 32 and its last at 72.
  Bytes ex_image(128);
  std::memcpy(ex_image.data(), m_image.Page(3, 0) + kMain - 64, 64);
  std::memcpy(ex_image.data() + 64, m_image.Page(3, 1), 64);
  const std::array<std::array<uint32_t, 3>, 4> t = {{{1, 2, 3}, {2, 3, 4}, {1, 2, 3}, {1, 2, 3}}};
  for (unsigned d = 0; d < 4; ++d) {
    Bytes ex = ex_image;
    for (unsigned k = 0; k < 3; ++k)
      for (unsigned b = 0; b < 4; ++b) ex[32 + 4 * k + b] = static_cast<uint8_t>(t[d][k] >> (8 * b));
    for (unsigned b = 0; b < 4; ++b) ex[72 + b] = static_cast<uint8_t>(t[d][2] >> (8 * b));
    Bytes p0 = ImagePage(3, 0), p1 = ImagePage(3, 1);
    std::memcpy(p0.data() + kMain - 64, ex.data(), 64);
    std::memcpy(p1.data(), ex.data() + 64, 64);
    mtk::PutWctSpare(p0.data(), 1, false, false, 0);
    mtk::PutWctSpare(p1.data(), 1, false, false, 0);
    EXPECT_EQ(PageBytes(3, 0, d), p0) << "DUT " << d;
    EXPECT_EQ(PageBytes(3, 1, d), p1) << "DUT " << d;
    // The boot header: T(3) of partition 0 (no table index: 0xFFFF), and bytes 24..27 of each group XOR the
    // XOR of the extended header's 32 words.
    Bytes boot = ImagePage(2, 0);
    uint8_t x[4] = {0, 0, 0, 0};
    for (unsigned k = 0; k < 32; ++k)
      for (unsigned b = 0; b < 4; ++b) x[b] ^= ex[4 * k + b];
    for (unsigned g = 0; g < 8; ++g) {
      for (unsigned b = 0; b < 4; ++b) boot[64 * g + 24 + b] ^= x[b];
      for (unsigned i = 0; i < 6; ++i) {
        boot[64 * g + 50 + 2 * i] = i == 0 ? 0xFF : 0;
        boot[64 * g + 51 + 2 * i] = i == 0 ? 0xFF : 0;
      }
    }
    mtk::PutWctSpare(boot.data(), 1, false, false, 0);
    EXPECT_EQ(PageBytes(2, 0, d), boot) << "DUT " << d;
  }
  // The FOTA pages in partition 2's block: slots from partition 3, the list from partition 2 (record 0 empty).
  const Bytes super = PageBytes(7, 1, 1);
  EXPECT_EQ(mtk::ReadLE32(super.data() + 4), 1u) << "C - 3";
  EXPECT_EQ(mtk::ReadLE32(super.data() + 8), 11u);
  EXPECT_EQ(mtk::ReadLE32(super.data() + 12), 12u);
  const Bytes list = PageBytes(7, 2, 1);
  EXPECT_EQ(mtk::ReadLE32(list.data() + 8), 0u);
  EXPECT_EQ(mtk::ReadLE32(list.data() + 24), 11u);
  EXPECT_EQ(mtk::ReadLE32(list.data() + 160), 2u);
}

TEST_F(MtkWct, Fmd5SocketsWithoutAPlaceAreFailedOnce) {
  // Every group-0 reserved entry of region 0 bad on DUT 1: no map block there.
  std::vector<uint32_t> group0_top;
  for (uint32_t j = 10; j < 20; j += 2) group0_top.push_back(1000 + j);
  // DUT 3: the data block's replacements of group 1 all bad.
  std::vector<uint32_t> group1 = {1001};
  for (uint32_t j = 11; j < 20; j += 2) group1.push_back(1000 + j);
  ASSERT_TRUE(BuildWith(Mode1(), Mode1Image()).Ok());
  ClearRecords();
  const sim::CallResult r = PowerUp({{{}, group0_top, {}, group1}});
  ASSERT_TRUE(r.Ok());
  EXPECT_EQ(r.value, 0);
  uint8_t mask = 0;
  for (const sim::FailReport& f : FailReports()) {
    EXPECT_EQ(mask & f.mask, 0) << "a socket reported twice";
    mask |= static_cast<uint8_t>(f.mask);
  }
  EXPECT_EQ(mask, 0x0Au);
  EXPECT_EQ(LogCount("Found too many bad blocks on DUT3, Can not allocate FS remap block \n"), 1u);
  EXPECT_EQ(LogCount("No replacement left in group 1 of FS region 0 for block 13, on DUT1 \n"), 1u);
  EXPECT_EQ(Translate(4), (Phys{2, kNone, 2, kNone}));
}

// ---- A whole job: FMD 4, feature mode 3 ----

class MtkWctJob : public JobHarness {};

TEST_F(MtkWctJob, Fmd4Mode3ImageOnFourSocketsReadsBackAsTheTargetReadsIt) {
  const Wct w = Mode3();
  // DUT 1: region_start[0] and three blocks inside region 0; DUT 3: physical 0.
  const std::array<std::vector<uint32_t>, 4> bad = {{{}, {1, 64, 70, 100, 200}, {5, 321, 330}, {0, 17, 400}}};
  job::Setup s;
  s.scheme = kWct;
  s.params = w.ToParams();
  for (unsigned d = 0; d < 4; ++d)
    for (uint32_t b : bad[d]) s.bad[d].push_back({b});
  s.image = mtk::WctFmd4Image(w, 32, kValues);
  Start(s);
  ASSERT_TRUE(Run({"powerup", "erase", "program", "verify"}));
  // The framework fails DUT 3 for its bad block 0 (the host takes it out); the others take the image.
  ASSERT_EQ(prog.host.FailReports().size(), 1u);
  EXPECT_EQ(prog.host.FailReports()[0].mask, 0x08u);
  prog.bus.Flush();
  for (uint32_t b = 0; b < 1000; ++b)
    for (uint32_t p = 0; p < job::kPages; ++p) ASSERT_EQ(prog.Chip(3)->ProgramCount(b, p), 0u) << b << " " << p;
  for (unsigned d = 0; d < 3; ++d) {
    const mtk::WctPlaced placed = mtk::WctPlaceFmd4(w, kValues, Set(bad[d]));
    std::set<uint32_t> targets;
    Bytes cells(job::kPageBytes);
    for (uint32_t l = 0; l < s.image.Blocks(); ++l) {
      const uint32_t phys = placed.map[l];
      if (!prog.host.IsSelected(kSelectProgram, l) || phys == kNone) continue;
      ASSERT_TRUE(targets.insert(phys).second) << "DUT " << d << ": two logical blocks on block " << phys;
      for (uint32_t p = 0; p < job::kPages; ++p) {
        prog.Chip(d)->ReadPage(phys, p, cells.data());
        const std::optional<Bytes> want = mtk::WctExpectedPage(w, placed, l, p, s.image);
        const Bytes image(s.image.Page(l, p), s.image.Page(l, p) + job::kPageBytes);
        ASSERT_EQ(cells, want ? *want : image) << "DUT " << d << " logical " << l << " page " << p;
      }
    }
    for (uint32_t b = 0; b < 1000; ++b)
      if (targets.count(b) == 0) {
        for (uint32_t p = 0; p < job::kPages; ++p)
          ASSERT_EQ(prog.Chip(d)->ProgramCount(b, p), 0u) << "DUT " << d << " block " << b << " page " << p;
      }
    const auto chip_page = [&](uint32_t log, uint32_t page) {
      Bytes out(job::kPageBytes);
      prog.Chip(d)->ReadPage(placed.map[log], page, out.data());
      return out;
    };
    // The header blocks hold nothing of the image; the code area is the skip walk from 0.
    EXPECT_EQ(placed.map[0], kNone);
    EXPECT_EQ(placed.map[2], 0u);
    EXPECT_EQ(placed.map[3], d == 1 ? 2u : 1u);
    // The list page: partition 2's start in record 0 (attribute bit 3) and record 1 ("ENFB"), partition 1
    // "RESB", the count C - 1.
    const Bytes list = chip_page(6, 63);
    const std::vector<mtk::TableRecord> rec = mtk::ReadTableRecords(list.data());
    EXPECT_EQ(rec[0].start, placed.map[10]);
    EXPECT_EQ(rec[0].tag, "RESB");
    EXPECT_EQ(rec[1].start, placed.map[10]);
    EXPECT_EQ(rec[1].tag, "ENFB");
    EXPECT_EQ(mtk::ReadLE32(list.data() + 160), 2u);
    // The mapping table of partition 2: T of logical 11..16.
    const Bytes map_page = chip_page(10, 0);
    for (uint32_t k = 0; k < 6; ++k) EXPECT_EQ(mtk::ReadLE32(map_page.data() + 4 * k), placed.map[11 + k]);
    // The pattern pages: the region's bad blocks + 12 at 64 and 320; the value and four codes in the spare.
    for (uint32_t r = 0; r < 2; ++r) {
      const Bytes pat = chip_page(30 + r, 0);
      const uint32_t e = placed.region_bad[r] + 12;
      EXPECT_EQ(mtk::ReadLE32(pat.data() + 64), e);
      EXPECT_EQ(mtk::ReadLE32(pat.data() + 320), e);
      EXPECT_EQ(mtk::ReadLE32(pat.data() + kMain + 4), e);
      for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(Bytes(pat.begin() + kMain + 8 + 16 * i, pat.begin() + kMain + 12 + 16 * i),
                  mtk::V1Code(pat.data() + 512 * i));
    }
    // The normal pages' sums.
    for (const Bytes* page : {&list, &map_page})
      EXPECT_EQ(mtk::ReadLE16(page->data() + kMain + 62), mtk::SpareSum(page->data() + kMain));
  }
  // DUT 1: region 0's pattern block after its bad first block, the first data block after that; value 240
  // (four bad blocks: 240 slots) in region 1.
  const mtk::WctPlaced one = mtk::WctPlaceFmd4(w, kValues, Set(bad[1]));
  EXPECT_EQ(one.map[30], 65u);
  EXPECT_EQ(one.map[20], 66u);
  EXPECT_EQ(one.region_bad[0], 4u);
  EXPECT_EQ(one.map[27], 321u);
  EXPECT_TRUE(MarksIntact());
}

}  // namespace partition_mtk_wct_test
