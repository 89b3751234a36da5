// Schemes 11 "File System style" and 214 "MTK_MTD_MP" (TD HIFFS): their relocation pages read back with readers of
// their own, the replacements, the image-size check, the reports, the errors, whole jobs and progsim.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/JobHarness.h"
#include "support/ProgsimRun.h"
#include "support/SchemeKit.h"
#include "support/SparseImageFile.h"
#include "support/TestBytes.h"

namespace filesystem_fs_tdhiffs_test {

using kit::Bytes;
using kit::Le32;
using kit::Listed;

constexpr uint32_t kFs = 11;
constexpr uint32_t kTd = 214;
constexpr uint32_t kN = kit::kDevBlocks;
constexpr uint32_t kNone = 0xFFFFFFFFu;

class ReserveMapScheme : public SchemeKit {
 protected:
  static SchemeSetup With(uint32_t scheme, const kit::BadBlocks& bad = {}) {
    SchemeSetup s;
    s.scheme = scheme;
    s.bad = bad;
    return s;
  }
};

// ---- File System style: the layout's expectations ----

// Listed block k (ascending) takes the (k + 1)-th good block from the RBA's first block.
std::vector<std::pair<uint32_t, uint32_t>> FsReplacements(std::vector<uint32_t> bad, uint32_t rba = kN - 320) {
  std::sort(bad.begin(), bad.end());
  std::vector<std::pair<uint32_t, uint32_t>> out;
  uint32_t c = rba;
  for (uint32_t b : bad) {
    while (Listed(bad, c)) ++c;
    out.emplace_back(b, c++);
  }
  return out;
}

// The entries of the page from byte 8 up to the first FF FF block field; fault when anything after them is not FF.
struct FsPage {
  std::vector<std::pair<uint32_t, uint32_t>> entries;
  bool rest_erased = true;
};
FsPage ReadFsPage(const uint8_t* p, bool big_endian = false) {
  FsPage r;
  auto u16 = [&](uint32_t at) { return big_endian ? uint32_t(p[at] << 8 | p[at + 1]) : uint32_t(p[at] | p[at + 1] << 8); };
  uint32_t at = 8;
  for (; at + 4 <= kit::kPageBytes && u16(at) != 0xFFFF; at += 4) r.entries.emplace_back(u16(at), u16(at + 2));
  r.rest_erased = std::all_of(p + at, p + kit::kPageBytes, [](uint8_t b) { return b == 0xFF; });
  return r;
}

TEST_F(ReserveMapScheme, FsBlockZeroCarriesTheImagesFirstBytesAndTheTable) {
  const kit::BadBlocks bad = {{{}, {5, 300}, {5, 300, 16064}, {16064, 16065, 16066}}};
  ASSERT_TRUE(Start(With(kFs, bad)).Ok());
  EXPECT_EQ(ProgBlocks(), 16064u);
  EXPECT_EQ(ReadBlocks(), 16064u);
  EXPECT_TRUE(FailReports().empty());
  EXPECT_TRUE(EventLogHas("No image page get.\n"));
  EXPECT_TRUE(EventLogHas("m_usRBAStartNo=16064, m_usRBABlkAmount=320"));
  EXPECT_TRUE(EventLogHas("m_usUBAStartNo=0"));
  EXPECT_TRUE(EventLogHas("Max user data size = 2171338752 bytes"));
  const uint8_t* image = Window().Begin();
  for (unsigned d = 0; d < 4; ++d) {
    const uint8_t* page = PageOf(0, 0, d);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(std::memcmp(page, image, 8), 0) << "DUT " << d;
    const FsPage read = ReadFsPage(page);
    EXPECT_EQ(read.entries, FsReplacements(bad[d])) << "DUT " << d;
    EXPECT_TRUE(read.rest_erased) << "DUT " << d;
    for (const auto& r : FsReplacements(bad[d]))
      if (r.first < 16064) {
        EXPECT_EQ(Translate(r.first)[d], r.second) << "DUT " << d;
      }
  }
  // The layout's examples.
  const uint8_t* dut1 = PageOf(0, 0, 1);
  EXPECT_EQ(Bytes(dut1 + 8, dut1 + 17), (Bytes{0x05, 0x00, 0xC0, 0x3E, 0x2C, 0x01, 0xC1, 0x3E, 0xFF}));
  EXPECT_EQ(FsReplacements(bad[2]), (std::vector<std::pair<uint32_t, uint32_t>>{{5, 16065}, {300, 16066}, {16064, 16067}}));
  EXPECT_EQ(Translate(5), (Phys{5, 16064, 16065, 5}));
  EXPECT_EQ(Source(0, 1), PageRef::Image(0, 1));
  EXPECT_EQ(ReadSource(0, 0), PageRef::Image(0, 0));
  // The required-good area is block 0 alone, whatever the parameters say.
  SchemeSetup s = With(kFs, {{{}, {7}, {}, {}}});
  s.user_params = {{"Required good block area: Start block", 5}, {"Required good block area: Number of blocks", 10}};
  ASSERT_TRUE(StartRow(s).Ok());
  EXPECT_TRUE(FailReports().empty());
}

TEST_F(ReserveMapScheme, FsSixteenBitDeviceWithTheHostsSecondByteFirstStoresBigEndian) {
  SchemeSetup s = With(kFs, {{{5, 300}, {}, {}, {}}});
  s.data_width = 16;
  s.page_size = 1024;
  s.spare_size = 32;
  SetWindow(kit::ImageWindow::Blocks(0, 1, kit::kPagesPerBlk, 2048, 2112));
  prog.host.SetSysFlag(8, false);
  ASSERT_TRUE(StartRow(s).Ok());
  const uint8_t* page = PageOf(0, 0, 0);
  EXPECT_EQ(Bytes(page + 8, page + 16), (Bytes{0x00, 0x05, 0x3E, 0xC0, 0x01, 0x2C, 0x3E, 0xC1}));
  EXPECT_TRUE(ReadFsPage(page, true).rest_erased);
}

// A bad block 0 is reported once: the framework's required-good check reports it, and the scheme does not report the
// socket again (its own line would be a second report of the same socket).
TEST_F(ReserveMapScheme, FsBadBlockZeroIsReportedOnce) {
  for (uint8_t answer : {1, 0}) {
    Fresh();
    prog.host.PushFailAnswer(answer);
    sim::CallResult r = Start(With(kFs, {{{}, {0, 9}, {}, {}}}));
    ASSERT_TRUE(r.Ok()) << ErrorOf(r);
    EXPECT_EQ(r.value != 0, answer == 0);
    ASSERT_EQ(FailReports().size(), 1u);
    EXPECT_EQ(FailReports()[0].mask, 0x02u);
    EXPECT_EQ(FailReports()[0].data, 1u);
    EXPECT_TRUE(EventLogHas("Block 0 is bad on Skt3"));
    for (const std::string& l : EventLog()) EXPECT_EQ(l.find("Block 0 for map table"), std::string::npos) << l;
  }
}

TEST_F(ReserveMapScheme, FsAnRbaWithoutEnoughGoodBlocksIsReported) {
  SchemeSetup s = With(kFs, {{{5, 6, 16380, 16381}, {5, 16380}, {}, {}}});
  s.blk_bad_max = 4;  // RBA 16380..16383: two good blocks for four entries on DUT 0
  ASSERT_TRUE(StartRow(s).Ok());
  ASSERT_EQ(FailReports().size(), 1u);
  EXPECT_EQ(FailReports()[0].mask, 0x01u);
  EXPECT_TRUE(EventLogHas("Not enough good blocks in the RBA for 4 bad blocks on DUT1."));
  EXPECT_EQ(Translate(5), (Phys{kNone, 16381, 5, 5}));
  EXPECT_EQ(PageOf(0, 0, 0), nullptr);
  EXPECT_EQ(ReadFsPage(PageOf(0, 0, 1)).entries, (std::vector<std::pair<uint32_t, uint32_t>>{{5, 16381}, {16380, 16382}}));
}

TEST_F(ReserveMapScheme, FsErrorsCarryCodeLineFileAndMessage) {
  struct Row {
    const char* name;
    SchemeSetup setup;
    uint64_t refuse_alloc;
    RaisedError error;
  };
  auto with = [](std::function<void(SchemeSetup&)> f) {
    SchemeSetup s = With(kFs);
    f(s);
    return s;
  };
  const char* file = "BBMgr_FS";
  const Row rows[] = {
      {"map refused", with([](SchemeSetup&) {}), 1, {553, 131, file, "Allocation of FS map Failed."}},
      {"page 0 refused", with([](SchemeSetup&) {}), 2, {553, 137, file, "Allocation of FS map page 0 Failed."}},
      {"image beyond the device", with([](SchemeSetup& s) { s.img_blocks = kN + 1; }), 0,
       {553, 156, file, "Image blks exceed device blks"}},
      {"RBA beyond the device", with([](SchemeSetup& s) { s.blk_bad_max = kN + 1; }), 0,
       {553, 166, file, "RBA area exceeds device size."}},
      {"RBA the whole device", with([](SchemeSetup& s) { s.blk_bad_max = kN; }), 0,
       {553, 171, file, "UBA start block is in RBA area."}},
      {"entry 510 would reach the spare area", with([](SchemeSetup& s) { s.blk_bad_max = 511; }), 0,
       {553, 176, file, "BB: max allowed (511) exceeds the 510 entries of the map page"}},
  };
  for (const Row& row : rows) EXPECT_EQ(ErrorOf(BuildRow(row.setup, row.refuse_alloc)), row.error) << row.name;
  SchemeSetup most = With(kFs, {{{}, {}, {}, {}}});
  most.blk_bad_max = 510;
  EXPECT_TRUE(BuildRow(most).Ok());
}

// The image may fill every page, spare areas included, below the RBA, and not one byte more.
TEST_F(ReserveMapScheme, FsImageSizeCheck) {
  const uint64_t most = uint64_t(kit::kPageBytes) * (kN - 320) * kit::kPagesPerBlk;
  ASSERT_EQ(most, 2171338752u);
  for (uint64_t bytes : {most, most + 1}) {
    kit::SparseImageFile file("fs_size.bin", bytes);
    Fresh();
    std::string error;
    ASSERT_TRUE(prog.host.MapImage(file.Path(), &error)) << error;
    sim::CallResult r = BuildRow(With(kFs));
    if (bytes == most) {
      EXPECT_TRUE(r.Ok()) << ErrorOf(r);
    } else {
      EXPECT_EQ(ErrorOf(r), (RaisedError{41, 607, "BadBlockMgr",
                                         "User data image size exceeds maximum available size (2171338753 bytes "
                                         "provided, 2171338752 bytes max)"}));
    }
    prog.host.SetImage({});
  }
}

// ---- TD HIFFS: the layout's expectations ----

struct TdExpected {
  uint32_t r;
  uint32_t map1, map2;  // second and first good block from R
  std::vector<std::pair<uint32_t, uint32_t>> repl;
};

TdExpected TdExpect(const std::vector<uint32_t>& bad, uint32_t max = 100) {
  TdExpected x;
  x.r = kN - max - 2;
  uint32_t b = x.r;
  while (Listed(bad, b)) ++b;
  x.map2 = b++;
  while (Listed(bad, b)) ++b;
  x.map1 = b;
  std::vector<uint32_t> sorted = bad;
  std::sort(sorted.begin(), sorted.end());
  uint32_t c = kN;
  for (uint32_t v : sorted) {
    if (v >= x.r) continue;
    do --c;
    while (Listed(bad, c));
    x.repl.emplace_back(v, c);
  }
  return x;
}

// The 512 bytes of a map page as the layout gives them.
Bytes TdPage(const TdExpected& x, const std::vector<uint32_t>& bad, uint8_t copy, uint32_t max = 100) {
  Bytes p(512, 0x00);
  const uint8_t sig[] = {0x0E, 0xC7, 0xB3, 0x5D};
  std::copy(sig, sig + 4, p.begin());
  p[4] = copy;
  for (uint32_t j = 0; j < 120; ++j) {
    const uint32_t b = x.r + j;
    uint32_t v = 0xFFFFFF;
    if (b == x.map1 || b == x.map2) v = 0xFFFFFC;
    else if (Listed(bad, b)) v = 0xFFFFF9;
    for (const auto& r : x.repl)
      if (r.second == b) v = r.first;
    for (unsigned i = 0; i < 3; ++i) p[12 + 4 * j + i] = static_cast<uint8_t>(v >> (8 * i));
    p[12 + 4 * j + 3] = j < max + 2 ? 0x00 : 0xFF;
  }
  uint32_t sum = 0;
  for (uint32_t i = 0; i < 508; i += 4) sum += Le32(&p[i]);
  for (unsigned i = 0; i < 4; ++i) p[508 + i] = static_cast<uint8_t>(sum >> (8 * i));
  return p;
}

::testing::AssertionResult IsTdPage(const uint8_t* page, const Bytes& want) {
  if (page == nullptr) return ::testing::AssertionFailure() << "no page";
  for (size_t i = 0; i < want.size(); ++i)
    if (page[i] != want[i]) return ::testing::AssertionFailure() << "byte " << i;
  uint32_t sum = 0;
  for (uint32_t i = 0; i < 508; i += 4) sum += Le32(page + i);
  if (sum != Le32(page + 508)) return ::testing::AssertionFailure() << "checksum";
  if (!std::all_of(page + 512, page + kit::kPageBytes, [](uint8_t b) { return b == 0xFF; }))
    return ::testing::AssertionFailure() << "bytes after the map page are not 0xFF";
  return ::testing::AssertionSuccess();
}

TEST_F(ReserveMapScheme, TdMapPagesOfEachSocket) {
  const kit::BadBlocks bad = {{{5, 300}, {5, 300, 16282}, {7, 16283, 16383, 16382}, {}}};
  SchemeSetup s = With(kTd, bad);
  s.blk_bad_max = 100;
  SetWindow(kit::ImageWindow::Blocks(16280, 4));
  ASSERT_TRUE(Start(s).Ok());
  EXPECT_TRUE(FailReports().empty());
  EXPECT_EQ(ProgBlocks(), kN);
  EXPECT_TRUE(EventLogHas("The two sectors(#16283, #16282) of sector table are reserved as 'BBM map blocks' and there "
                          "should be empty in your data file\n"));
  for (uint32_t b : {16281u, 16282u, 16283u, 16284u, 16383u})
    EXPECT_EQ(prog.host.IsSelected(kSelectProgram, b), b <= 16283) << b;
  for (unsigned d = 0; d < 4; ++d) {
    const TdExpected x = TdExpect(bad[d]);
    EXPECT_EQ(Translate(16283)[d], x.map1) << "DUT " << d;
    EXPECT_EQ(Translate(16282)[d], x.map2) << "DUT " << d;
    for (const auto& r : x.repl) EXPECT_EQ(Translate(r.first)[d], r.second) << "DUT " << d;
    EXPECT_TRUE(IsTdPage(PageOf(16282, 0, d), TdPage(x, bad[d], 1))) << "DUT " << d;
    EXPECT_TRUE(IsTdPage(PageOf(16283, 0, d), TdPage(x, bad[d], 0))) << "DUT " << d;
    EXPECT_EQ(Le32(PageOf(16282, 0, d) + 508) - 1, Le32(PageOf(16283, 0, d) + 508));
  }
  // The layout's examples.
  EXPECT_EQ(Translate(5), (Phys{16383, 16383, 5, 5}));
  EXPECT_EQ(Translate(300), (Phys{16382, 16382, 300, 300}));
  EXPECT_EQ(Translate(16282), (Phys{16282, 16283, 16282, 16282}));
  EXPECT_EQ(Translate(16283), (Phys{16283, 16284, 16284, 16283}));
  EXPECT_EQ(Translate(7)[2], 16381u);
  const uint8_t* p0 = PageOf(16282, 0, 0);
  EXPECT_EQ(Bytes(p0 + 12, p0 + 20), (Bytes{0xFC, 0xFF, 0xFF, 0x00, 0xFC, 0xFF, 0xFF, 0x00}));
  EXPECT_EQ(Bytes(p0 + 412, p0 + 420), (Bytes{0x2C, 0x01, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00}));
  EXPECT_EQ(Bytes(p0 + 420, p0 + 424), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
  const uint8_t* p1 = PageOf(16282, 0, 1);
  EXPECT_EQ(Bytes(p1 + 12, p1 + 24), (Bytes{0xF9, 0xFF, 0xFF, 0x00, 0xFC, 0xFF, 0xFF, 0x00, 0xFC, 0xFF, 0xFF, 0x00}));
  EXPECT_EQ(Source(16282, 1), PageRef::Image(16282, 1));
  EXPECT_EQ(Source(16281, 0), PageRef::Image(16281, 0));
  // New chips: nothing of these survives until their scan.
  scheme->NewDevicesNotify();
  EXPECT_EQ(Translate(16282), (Phys{kNone, kNone, kNone, kNone}));
  ASSERT_TRUE(PowerUp({{{}, {}, {}, {16282}}}).Ok());
  EXPECT_EQ(Translate(16282), (Phys{16282, 16282, 16282, 16283}));
  EXPECT_EQ(Translate(5), (Phys{5, 5, 5, 5}));
}

// Above 120 the scheme's own limit; 119 and 120 give reserved areas of 121 and 122 blocks, more than the map
// page's 120 slots: refused with a line of their own.
TEST_F(ReserveMapScheme, TdAReserveThePageCannotRecordIsRefused) {
  for (uint32_t max : {118u, 119u, 120u, 121u}) {
    SchemeSetup s = With(kTd);
    s.blk_bad_max = max;
    sim::CallResult r = BuildRow(s);
    const std::string line = "ERROR: ONLY 120 bad blocks at maximum supported!, but currently m_blk_bad_max = #" +
                             std::to_string(max) + "\n";
    const std::string slots = "ERROR: ONLY 118 bad blocks at maximum supported: the map page has 120 slots for the " +
                              std::to_string(max + 2) + " reserved blocks, but currently m_blk_bad_max = #" +
                              std::to_string(max) + "\n";
    std::vector<std::string> errors;
    for (const std::string& l : EventLog())
      if (l.rfind("ERROR", 0) == 0) errors.push_back(l);
    if (max == 118) {
      EXPECT_TRUE(r.Ok()) << ErrorOf(r);
      EXPECT_TRUE(errors.empty());
      continue;
    }
    const bool over = max > 120;
    EXPECT_EQ(ErrorOf(r), (RaisedError{553, uint16_t(over ? 96 : 100), "BBMgr_TD_HIFFS", "Too many bad block allowed"}))
        << max;
    EXPECT_EQ(errors, std::vector<std::string>{over ? line : slots}) << max;
  }
  SchemeSetup s = With(kTd);
  s.blk_bad_max = 100;
  s.img_blocks = 101;
  EXPECT_EQ(ErrorOf(BuildRow(s)),
            (RaisedError{553, 104, "BBMgr_TD_HIFFS", "Image blks (101) too few for 102 reserved blks"}));
  // A smaller image: its map blocks lie below R and the image's blocks from R up are not programmed.
  s.img_blocks = 16300;
  ASSERT_TRUE(BuildRow(s).Ok());
  for (uint32_t b : {16198u, 16199u, 16282u, 16283u, 16299u})
    EXPECT_EQ(prog.host.IsSelected(kSelectProgram, b), b < 16282) << b;
}

// ---- Whole jobs ----

job::Placement FsPlace() {
  return [](uint32_t log, const std::function<bool(uint32_t)>& factory_bad) {
    if (log == 0) return 0u;  // page 0 is the table; the tests check it
    if (log >= kN - 320) return job::kNowhere;
    if (!factory_bad(log)) return log;
    std::vector<uint32_t> bad;
    for (uint32_t b = 0; b < kN; ++b)
      if (factory_bad(b)) bad.push_back(b);
    for (const auto& r : FsReplacements(bad))
      if (r.first == log) return r.second;
    return job::kNowhere;
  };
}
job::Placement TdPlace() {
  return [](uint32_t log, const std::function<bool(uint32_t)>& factory_bad) {
    if (log >= kN - 102) return job::kNowhere;
    if (!factory_bad(log)) return log;
    std::vector<uint32_t> bad;
    for (uint32_t b = 0; b < kN; ++b)
      if (factory_bad(b)) bad.push_back(b);
    for (const auto& r : TdExpect(bad).repl)
      if (r.first == log) return r.second;
    return job::kNowhere;
  };
}
const bool kPlacementRegistered = (job::RegisterPlacement(kFs, FsPlace()), job::RegisterPlacement(kTd, TdPlace()), true);

class ReserveMapJob : public JobHarness, public ::testing::WithParamInterface<bool> {};

TEST_P(ReserveMapJob, FsEverySocketGetsItsTableAndItsReplacements) {
  ASSERT_TRUE(kPlacementRegistered);
  const std::array<std::vector<uint32_t>, 4> bad = {{{}, {5, 300}, {3, 16064}, {7}}};
  job::Setup s;
  s.scheme = kFs;
  s.accelerated = GetParam();
  for (unsigned d = 0; d < 4; ++d)
    for (uint32_t b : bad[d]) s.bad[d].push_back({b});
  s.image = job::Image(0, 8);
  Start(s);
  ASSERT_TRUE(Run({"powerup", "program", "verify", "powerdown"}));
  EXPECT_TRUE(prog.host.FailReports().empty());
  prog.bus.Flush();
  for (unsigned d = 0; d < 4; ++d) {
    job::BlockMap map = Map(d);
    map.erase(map.begin());
    EXPECT_TRUE(ImageAt(d, map)) << "DUT " << d;
    uint8_t cells[job::kPageBytes];
    prog.Chip(d)->ReadPage(0, 0, cells);
    EXPECT_EQ(std::memcmp(cells, m_setup.image.Page(0, 0), 8), 0) << "DUT " << d;
    const FsPage read = ReadFsPage(cells);
    EXPECT_EQ(read.entries, FsReplacements(bad[d])) << "DUT " << d;
    EXPECT_TRUE(read.rest_erased) << "DUT " << d;
    for (uint32_t p = 1; p < job::kPages; ++p) {
      prog.Chip(d)->ReadPage(0, p, cells);
      ASSERT_EQ(std::memcmp(cells, m_setup.image.Page(0, p), job::kPageBytes), 0) << "DUT " << d << " page " << p;
    }
  }
  EXPECT_TRUE(MarksIntact());
}

TEST_P(ReserveMapJob, TdMapCopiesRelocationTopDownAndEachPageOnce) {
  ASSERT_TRUE(kPlacementRegistered);
  const std::array<std::vector<uint32_t>, 4> bad = {{{5, 300}, {5, 16282}, {3, 7, 16283, 16383}, {}}};
  job::Setup s;
  s.scheme = kTd;
  s.accelerated = GetParam();
  s.params = {{"BB: max allowed", 100}};
  for (unsigned d = 0; d < 4; ++d)
    for (uint32_t b : bad[d]) s.bad[d].push_back({b});
  s.image = job::Image(0, 8);
  Start(s);
  ASSERT_TRUE(Run({"powerup", "program", "verify"}));
  for (unsigned d = 0; d < 4; ++d) EXPECT_TRUE(ImageAt(d)) << "DUT " << d;
  const job::Image data = m_setup.image;
  // The whole reserved area in the window: only the map blocks are selected in it.
  m_setup.image = job::Image(kN - 104, 104);
  ASSERT_TRUE(Run({"program", "verify", "powerdown"}));
  EXPECT_TRUE(prog.host.FailReports().empty());
  prog.bus.Flush();
  for (unsigned d = 0; d < 4; ++d) {
    const TdExpected x = TdExpect(bad[d]);
    const sim::NandChip* chip = prog.Chip(d);
    uint8_t cells[job::kPageBytes];
    chip->ReadPage(x.map2, 0, cells);
    EXPECT_TRUE(IsTdPage(cells, TdPage(x, bad[d], 1))) << "DUT " << d;
    chip->ReadPage(x.map1, 0, cells);
    EXPECT_TRUE(IsTdPage(cells, TdPage(x, bad[d], 0))) << "DUT " << d;
    for (uint32_t p = 1; p < job::kPages; ++p) {
      chip->ReadPage(x.map1, p, cells);
      ASSERT_EQ(std::memcmp(cells, m_setup.image.Page(kN - 101, p), job::kPageBytes), 0) << "DUT " << d;
    }
    std::set<uint32_t> used{x.map1, x.map2};
    for (const auto& r : x.repl) {
      if (!data.Holds(r.first)) continue;
      used.insert(r.second);
      for (uint32_t p = 0; p < job::kPages; ++p) {
        chip->ReadPage(r.second, p, cells);
        ASSERT_EQ(std::memcmp(cells, data.Page(r.first, p), job::kPageBytes), 0) << "DUT " << d << " " << r.first;
      }
    }
    for (uint32_t b = x.r; b < kN; ++b)
      for (uint32_t p = 0; p < job::kPages; ++p)
        ASSERT_EQ(chip->ProgramCount(b, p), used.count(b) != 0 ? 1u : 0u) << "DUT " << d << " block " << b << " page " << p;
  }
  EXPECT_TRUE(MarksIntact());
}

INSTANTIATE_TEST_SUITE_P(BothPaths, ReserveMapJob, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("SequenceMachine") : std::string("Plain");
                         });

// Each scheme selected by its number with its user parameters through the job runner.
TEST(TopReserveProgsim, EachSchemeRunsAWholeJob) {
  const std::string image = ::testing::TempDir() + std::to_string(getpid()) + "_top_reserve.bin";
  ASSERT_EQ(kit::Progsim("--make-image " + image + ":8").status, 0);
  const char* params[] = {
      "--param 'Bad block handling type=206' --param 'Serial Number=0x1234' --param 'BB: max allowed=200'",
      "--param 'Bad block handling type=208' --param 'ECC store from=40'",
      "--param 'Bad block handling type=11'",
      "--param 'Bad block handling type=214' --param 'BB: max allowed=100'",
  };
  for (const char* p : params) {
    const kit::ProgsimRun run =
        kit::Progsim(std::string(p) + " --image " + image + " --bad 2:5,16383 --ops powerup,erase,program,verify,powerdown");
    EXPECT_EQ(run.status, 0) << p << "\n" << run.out;
    EXPECT_NE(run.out.find("job passed: 4 sockets programmed and verified"), std::string::npos) << p << "\n" << run.out;
  }
  std::remove(image.c_str());
}

}  // namespace filesystem_fs_tdhiffs_test
