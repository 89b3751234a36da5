// Schemes 33 "Samsung GBBM2" and 28 "Samsung GBBM2_UPCB": the reserved area at the top of the chip, its control
// blocks and replacements, the control pages read back with a reader of their own (support/ReservedAreaReader.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/JobHarness.h"
#include "support/ReservedAreaReader.h"
#include "support/SchemeKit.h"
#include "support/SparseImageFile.h"
#include "support/UserParams.h"

namespace samsung_gbbm2_test {

using kit::Params;
using kit::With;
using kit::Without;

constexpr uint32_t kGbbm2 = 33;
constexpr uint32_t kUpcb = 28;
constexpr uint32_t kN = kit::kDevBlocks;
// The layout of most tests: data blocks 16300..16363 (logical 0..63), locked below 16330, RBA 16364..16383.
constexpr uint32_t kRbaCount = 20;
constexpr uint32_t kRba = kN - kRbaCount;
constexpr uint32_t kUba = 16300;
constexpr uint32_t kUnlocked = 16330;
constexpr uint32_t kData = kRba - kUba;
constexpr uint32_t kUpcb1Log = kData, kUpcb2Log = kData + 1, kLpcbLog = kData + 2;

Params Layout(uint32_t rba_count = kRbaCount, uint32_t uba = kUba, uint32_t unlocked = kUnlocked) {
  return {{"Unlocked area: Start block", unlocked},
          {"RBA area: Number of blocks", rba_count},
          {"RBA area: Start block", kN - rba_count},
          {"UBA area: Start block", uba},
          {"OS: Start block", 0},
          {"OS: Number of blocks", 0}};
}
Params WithLocation(Params p, uint32_t location) {
  p.emplace_back("LPCB location in image file", location);
  return p;
}

// The rule as the layout states it: the LPCB the highest good block, UPCB#1 and #2 the two lowest good blocks of
// the RBA; locked bad blocks take good blocks downward below the LPCB, unlocked ones upward above UPCB#2, RBA
// blocks themselves.
struct Model {
  uint32_t upcb1 = 0, upcb2 = 0, lpcb = 0;
  std::map<uint32_t, uint32_t> repl;
  uint32_t Phys(uint32_t log, uint32_t uba = kUba) const {
    if (log == kUpcb1Log) return upcb1;
    if (log == kUpcb2Log) return upcb2;
    if (log == kLpcbLog) return lpcb;
    const uint32_t p = uba + log;
    return repl.count(p) ? repl.at(p) : p;
  }
};
Model Plan(const std::set<uint32_t>& bad, uint32_t rba = kRba, uint32_t unlocked = kUnlocked) {
  Model m;
  uint32_t down = kN - 1;
  while (bad.count(down)) --down;
  m.lpcb = down--;
  uint32_t up = rba;
  while (bad.count(up)) ++up;
  m.upcb1 = up++;
  while (bad.count(up)) ++up;
  m.upcb2 = up++;
  for (uint32_t b : bad) {
    if (b >= rba) {
      m.repl[b] = b;
    } else if (b < unlocked) {
      while (bad.count(down)) --down;
      m.repl[b] = down--;
    } else {
      while (bad.count(up)) ++up;
      m.repl[b] = up++;
    }
  }
  return m;
}
// The map a loader expects: the listed blocks in [lo, hi), ascending, with replacement - RBA start.
rba_read::MapEntries MapOf(const Model& m, uint32_t lo, uint32_t hi, uint32_t rba = kRba) {
  rba_read::MapEntries out;
  for (const auto& e : m.repl)
    if (e.first >= lo && e.first < hi)
      out.emplace_back(static_cast<uint16_t>(e.first), static_cast<uint16_t>(e.second - rba));
  return out;
}

std::vector<uint8_t> Stamped(uint32_t blk, uint32_t page) {
  std::vector<uint8_t> p(kit::kPageBytes);
  kit::StampPage(p.data(), kit::kMainBytes, kit::kPageBytes, blk, page);
  return p;
}

// A four-sector header page: sectors 0-1 the header (magic, naming `names`), chunks 0-1 the large chunk, sectors
// and chunks 2-3 those of `source`.
::testing::AssertionResult IsHeaderPage(const uint8_t* page, const char* magic, uint32_t names,
                                        const uint8_t* source) {
  using namespace rba_read;
  for (int k = 0; k < 2; ++k) {
    auto h = ReadHeader(SectorOf(page, k));
    if (!h) return ::testing::AssertionFailure() << "sector " << k << " is no header";
    if (h->magic != magic || h->version != 1 || h->block != static_cast<uint16_t>(names))
      return ::testing::AssertionFailure() << "sector " << k << ": " << h->magic << " v" << h->version << " block "
                                           << h->block << ", want " << magic << " block " << names;
    if (!IsLargeChunk(ChunkOf(page, k))) return ::testing::AssertionFailure() << "chunk " << k;
  }
  for (int k = 2; k < 4; ++k) {
    if (std::memcmp(SectorOf(page, k), SectorOf(source, k), kSector) != 0)
      return ::testing::AssertionFailure() << "sector " << k << " is not the source's";
    if (std::memcmp(ChunkOf(page, k), ChunkOf(source, k), 16) != 0)
      return ::testing::AssertionFailure() << "chunk " << k << " is not the source's";
  }
  return ::testing::AssertionSuccess();
}

// A four-sector map page: the map sector twice, two empty map sectors, the large chunk four times.
::testing::AssertionResult IsMapPage(const uint8_t* page, const rba_read::MapEntries& want) {
  using namespace rba_read;
  for (int k = 0; k < 4; ++k) {
    auto m = ReadMap(SectorOf(page, k));
    if (!m) return ::testing::AssertionFailure() << "sector " << k << " is no map sector";
    const rba_read::MapEntries& expect = k < 2 ? want : rba_read::MapEntries{};
    if (*m != expect) return ::testing::AssertionFailure() << "sector " << k << " holds " << m->size() << " entries";
    if (!IsLargeChunk(ChunkOf(page, k))) return ::testing::AssertionFailure() << "chunk " << k;
  }
  return ::testing::AssertionSuccess();
}

// ---- The scheme on its own ----

class Gbbm2Scheme : public SchemeKit {
 protected:
  SchemeSetup Setup(uint32_t scheme, const Params& params, const kit::BadBlocks& bad = {}) {
    SchemeSetup s;
    s.scheme = scheme;
    s.user_params = params;
    s.bad = bad;
    return s;
  }
  // The window of logical blocks 0 .. the LPCB.
  void WholeWindow() { SetWindow(kit::ImageWindow::Blocks(0, kData + 3)); }
  const uint8_t* At(const PageData& p, unsigned dut) { return p.data[dut]; }
};

TEST_F(Gbbm2Scheme, ControlBlocksAndReplacementsFollowEachSocketsBadBlocks) {
  const kit::BadBlocks bad = {{{}, {kRba, kN - 1}, {100, 16305, 16310, 16340, 16341, 16366}, {16320, 16382}}};
  for (uint32_t id : {kGbbm2, kUpcb}) {
    const Params params = id == kUpcb ? WithLocation(Layout(), 0) : Layout();
    ASSERT_TRUE(StartRow(Setup(id, params, bad)).Ok()) << id;
    EXPECT_TRUE(FailReports().empty());
    EXPECT_EQ(ProgBlocks(), kData + 3);
    EXPECT_EQ(ReadBlocks(), id == kUpcb ? kData + 3 : kData) << "28 reads the control blocks back";
    for (unsigned d = 0; d < 4; ++d) {
      const Model m = Plan(std::set<uint32_t>(bad[d].begin(), bad[d].end()));
      for (uint32_t log = 0; log < kData + 3; ++log) ASSERT_EQ(Translate(log)[d], m.Phys(log)) << id << "/" << d;
    }
    // Socket 1: RBA start and the last block bad move the control blocks.
    EXPECT_EQ(Translate(kUpcb1Log), (Phys{kRba, kRba + 1, kRba, kRba}));
    EXPECT_EQ(Translate(kLpcbLog), (Phys{kN - 1, kN - 2, kN - 1, kN - 1}));
    EXPECT_EQ(Translate(5)[2], kN - 3) << "16305: below the LPCB and the replacement of 100";
    EXPECT_EQ(Translate(40)[2], kRba + 3) << "16340 passes the listed 16366";
    EXPECT_EQ(Translate(20)[3], kN - 3) << "16320 passes the bad RBA block 16382";
  }
}

TEST_F(Gbbm2Scheme, UpcbPagesCarryTheHeaderPairAndTheMaps) {
  const kit::BadBlocks bad = {{{}, {kRba, kN - 1}, {100, 16305, 16310, 16340, 16341, 16366}, {16320, 16382}}};
  ASSERT_TRUE(StartRow(Setup(kUpcb, WithLocation(Layout(), 0), bad)).Ok());
  WholeWindow();
  const auto img = [](uint32_t b) { return Stamped(b, 0); };
  PageData p0 = Page(kUpcb1Log, 0), q0 = Page(kUpcb2Log, 0), l0 = Page(kLpcbLog, 0);
  EXPECT_EQ(p0.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
  for (unsigned d = 0; d < 4; ++d) {
    const Model m = Plan(std::set<uint32_t>(bad[d].begin(), bad[d].end()));
    // Copies of the pages: each socket's buffer is rebuilt on the next request.
    std::vector<uint8_t> u1, u2, lp;
    u1.assign(Page(kUpcb1Log, 0).data[d], Page(kUpcb1Log, 0).data[d] + kit::kPageBytes);
    u2.assign(Page(kUpcb2Log, 0).data[d], Page(kUpcb2Log, 0).data[d] + kit::kPageBytes);
    lp.assign(Page(kLpcbLog, 0).data[d], Page(kLpcbLog, 0).data[d] + kit::kPageBytes);
    EXPECT_TRUE(IsHeaderPage(u1.data(), "ULOCKPCH", m.upcb2, img(kUpcb1Log).data())) << d;
    EXPECT_TRUE(IsHeaderPage(u2.data(), "ULOCKPCH", m.upcb1, img(kUpcb2Log).data())) << d;
    EXPECT_TRUE(IsHeaderPage(lp.data(), "LOCKPCHD", m.lpcb, img(kLpcbLog).data())) << d;
    EXPECT_TRUE(IsMapPage(Page(kUpcb1Log, 1).data[d], MapOf(m, kUnlocked, kRba))) << d;
    EXPECT_TRUE(IsMapPage(Page(kUpcb2Log, 1).data[d], MapOf(m, kUnlocked, kRba))) << d;
    EXPECT_TRUE(IsMapPage(Page(kLpcbLog, 1).data[d], MapOf(m, 0, kUnlocked))) << d;
  }
  (void)p0;
  (void)q0;
  (void)l0;
  for (uint32_t blk : {kUpcb1Log, kUpcb2Log, kLpcbLog})
    for (uint32_t page : {2u, 63u}) {
      PageData p = Page(blk, page);
      EXPECT_EQ(p.mode, BadBlockMgr::DATA_MODE_SHARED);
      EXPECT_TRUE(rba_read::AllFF(p.data[0], kit::kPageBytes)) << blk << "/" << page;
    }
  // Socket 2's maps: the block below the UBA is in the locked map, the RBA block in none.
  const Model m2 = Plan({100, 16305, 16310, 16340, 16341, 16366});
  EXPECT_EQ(MapOf(m2, 0, kUnlocked),
            (rba_read::MapEntries{{100, 16382 - kRba}, {16305, 16381 - kRba}, {16310, 16380 - kRba}}));
  EXPECT_EQ(MapOf(m2, kUnlocked, kRba), (rba_read::MapEntries{{16340, 3}, {16341, 4}}));
}

TEST_F(Gbbm2Scheme, TheLpcbSourceIsTheChosenBlockFromTheWindowOrTheHost) {
  // Data from block 0 on, so that the control blocks' window can reach the last block: UPCB#1 is logical
  // 16364, the LPCB 16366.
  const Params layout = Layout(kRbaCount, 0, 8000);
  constexpr uint32_t up1 = kRba, lpcb = kRba + 2;
  // The host's image spans the device; its last block's page 0 is stamped.
  kit::SparseImageFile file("gbbm2_lpcb.bin", uint64_t(kN) * kit::kPagesPerBlk * kit::kPageBytes);
  const std::vector<uint8_t> last = Stamped(kN - 1, 0), own = Stamped(lpcb, 0);
  file.Write(uint64_t(kN - 1) * kit::kPagesPerBlk * kit::kPageBytes, last.data(), last.size());
  struct Case {
    uint32_t location;
    bool window_has_last;
    const std::vector<uint8_t>* program_source;
    const char* line;
  };
  const Case cases[] = {
      {0, false, &own, "m_LPCB_Location=0, Next block after UPCB#2"},
      {0, true, &own, "m_LPCB_Location=0, Next block after UPCB#2"},
      {1, false, &last, "m_LPCB_Location=1, Last block of device image"},
      {1, true, &last, "m_LPCB_Location=1, Last block of device image"},
      {2, false, &last, "m_LPCB_Location=2, Last block of device image (DLL handle)"},
      {2, true, &last, "m_LPCB_Location=2, Last block of device image (DLL handle)"},
      {3, false, &own, "Error: m_LPCB_Location = 3 is larger than 2"},
      {3, true, &own, "Error: m_LPCB_Location = 3 is larger than 2"},
  };
  for (const Case& c : cases) {
    const std::string name = std::to_string(c.location) + (c.window_has_last ? " window" : " host");
    Fresh();
    std::string error;
    ASSERT_TRUE(prog.host.MapImage(file.Path(), &error)) << error;
    ASSERT_TRUE(StartRow(Setup(kUpcb, WithLocation(layout, c.location))).Ok()) << name;
    EXPECT_EQ(std::count(EventLog().begin(), EventLog().end(), c.line), 1) << name;
    EXPECT_TRUE(prog.host.Errors().empty()) << name;
    EXPECT_EQ(ReadBlocks(), lpcb + 1) << "a read of the whole range covers the control blocks";
    // A window of the control blocks, up to the last block when asked (the window's copy of it stamped too).
    SetWindow(kit::ImageWindow::Blocks(up1, c.window_has_last ? kN - up1 : 3));
    const uint64_t fetched = prog.host.CountOf(sim::HostEventKind::kImageBufGet);
    PageData p = Page(lpcb, 0);
    const Model m = Plan({});
    for (unsigned d = 0; d < 4; ++d)
      EXPECT_TRUE(IsHeaderPage(p.data[d], "LOCKPCHD", m.lpcb, c.program_source->data())) << name << " DUT " << d;
    const bool from_host = c.program_source == &last && !c.window_has_last;
    EXPECT_EQ(prog.host.CountOf(sim::HostEventKind::kImageBufGet) - fetched, from_host ? 1u : 0u) << name;

    // Reads: location 1 at the last block's place in the window; 553 when the window does not hold it.
    sim::CallResult r = prog.host.Call("PageDataGetRead", [&] {
      uint8_t* dst = nullptr;
      scheme->PageDataGetRead(lpcb, 0, dst, Window().Info());
      return dst - Window().Begin();
    });
    const int64_t own_at = int64_t(lpcb - up1) * kit::kPagesPerBlk * kit::kPageBytes;
    const int64_t last_at = int64_t(kN - 1 - up1) * kit::kPagesPerBlk * kit::kPageBytes;
    if (c.location != 1) {
      EXPECT_EQ(r.value, own_at) << name;
    } else if (c.window_has_last) {
      EXPECT_EQ(r.value, last_at) << name;
    } else {
      EXPECT_EQ(ErrorOf(r), (RaisedError{553, 660, "BBMgr_GBBM2_UPCB",
                                         "LPCB read (page 0) belongs at image block 16383, outside the host's read "
                                         "window: read with a window that holds the last device block"}))
          << name;
    }
  }
}

TEST_F(Gbbm2Scheme, ShortOrMissingHostPagesAreRefused) {
  const uint64_t last = uint64_t(kN - 1) * kit::kPagesPerBlk * kit::kPageBytes;
  struct Case {
    uint64_t range;  // image bytes the host has
    RaisedError error;
  };
  const Case cases[] = {
      {last, {40, 633, "BBMgr_GBBM2_UPCB", ""}},
      {last + 100, {40, 633, "BBMgr_GBBM2_UPCB", "Image block 16383 page 0: the host supplied 100 of 2112 bytes"}},
  };
  for (const Case& c : cases) {
    Fresh();
    prog.host.SetImage(kit::StampedImage(0, 4 * kit::kPagesPerBlk * kit::kPageBytes));
    prog.host.SetImageRange(c.range);
    ASSERT_TRUE(StartRow(Setup(kUpcb, WithLocation(Layout(), 1))).Ok());
    SetWindow(kit::ImageWindow::Blocks(kUpcb1Log, 3));
    EXPECT_EQ(ErrorOf(prog.host.Call("PageDataGet", [&] { return Page(kLpcbLog, 0).mode; })), c.error);
  }
  // An image shorter than the device has no last block to take.
  SchemeSetup s = Setup(kUpcb, WithLocation(Layout(), 1));
  s.img_blocks = kN - 1;
  s.user_params = WithLocation(Layout(kRbaCount - 1), 1);
  ASSERT_TRUE(StartRow(s).Ok());
  SetWindow(kit::ImageWindow::Blocks(kUpcb1Log, 3));
  EXPECT_EQ(ErrorOf(prog.host.Call("PageDataGet", [&] { return Page(kLpcbLog, 0).mode; })),
            (RaisedError{40, 620, "BBMgr_GBBM2_UPCB", ""}));
}

TEST_F(Gbbm2Scheme, SettingsThatCannotWorkAreRefusedBeforeTheListsAreSized) {
  struct Case {
    const char* name;
    Params params;
    uint16_t line;
    std::string message;
  };
  const std::string reserve = "RBA area: Number of blocks = %u does not fit: the reserved area takes 3 to 16384 blocks";
  auto reserve_msg = [&](unsigned n) {
    char text[128];
    std::snprintf(text, sizeof text, reserve.c_str(), n);
    return std::string(text);
  };
  const Case cases[] = {
      {"no unlocked start", Without(Layout(), "Unlocked area: Start block"), 251,
       "Missing parameter: Unlocked area: Start block"},
      {"no RBA count", Without(Layout(), "RBA area: Number of blocks"), 253,
       "Missing parameter: RBA area: Number of blocks"},
      {"no RBA start", Without(Layout(), "RBA area: Start block"), 281, "Missing parameter: RBA area: Start block"},
      {"no UBA start", Without(Layout(), "UBA area: Start block"), 285, "Missing parameter: UBA area: Start block"},
      {"no OS start", Without(Layout(), "OS: Start block"), 289, "Missing parameter: OS: Start block"},
      {"no OS count", Without(Layout(), "OS: Number of blocks"), 290, "Missing parameter: OS: Number of blocks"},
      {"RBA of 0", Layout(0), 255, reserve_msg(0)},
      {"RBA of 2", Layout(2), 255, reserve_msg(2)},
      {"RBA beyond the device", Layout(kN + 1, 0, 0), 255, reserve_msg(kN + 1)},
      {"RBA of 0xFFFFFFFF", Layout(0xFFFFFFFFu, 0, 0), 255, reserve_msg(0xFFFFFFFFu)},
      {"UBA beyond the device", Layout(kRbaCount, kN, kN), 303, "UBA area exceeds device size."},
      {"RBA start wraps", With(Layout(), "RBA area: Start block", 0xFFFFFFF0u), 305, "RBA area exceeds device size."},
      {"RBA past the end", With(Layout(), "RBA area: Start block", kRba + 1), 305, "RBA area exceeds device size."},
      {"RBA below the end", With(Layout(), "RBA area: Start block", kRba - 1), 307,
       "RBA area is not at the end of the device"},
      {"UBA in the RBA", Layout(kRbaCount, kRba, kRba), 309, "UBA start block is in RBA area."},
      {"unlocked below the UBA", Layout(kRbaCount, kUba, kUba - 1), 311,
       "Start of second partition is below UBA start"},
      {"unlocked in the RBA", Layout(kRbaCount, kUba, kRba), 313,
       "Start of second partition overlaps with RBA area"},
  };
  for (uint32_t id : {kGbbm2, kUpcb}) {
    const std::string file = id == kGbbm2 ? "BBMgr_GBBM2" : "BBMgr_GBBM2_UPCB";
    for (const Case& c : cases) {
      sim::CallResult r = BuildRow(Setup(id, id == kUpcb ? WithLocation(c.params, 0) : c.params));
      EXPECT_EQ(ErrorOf(r), (RaisedError{553, c.line, file, c.message})) << id << " " << c.name;
      if (c.line == 255 || c.line == 253 || c.line == 251) {
        EXPECT_EQ(scheme->BadBlkCapacity(), 0u) << c.name << ": no list sized";
      }
    }
    sim::CallResult r = BuildRow(Setup(id, Without(WithLocation(Layout(), 0), "LPCB location in image file")));
    if (id == kUpcb) {
      EXPECT_EQ(ErrorOf(r), (RaisedError{553, 296, file, "Missing parameter: LPCB location in image file"}));
    } else {
      EXPECT_TRUE(r.Ok());
    }
    // The smallest reserve: three good blocks and no replacement.
    EXPECT_TRUE(BuildRow(Setup(id, WithLocation(Layout(3), 0))).Ok()) << id;
  }
}

TEST_F(Gbbm2Scheme, SocketsTheReserveOrTheMapCannotHoldFail) {
  // 18 bad blocks where the RBA of 20 keeps room for 17: the framework's check.
  kit::BadBlocks many;
  for (uint32_t b = 0; b < 18; ++b) many[1].push_back(kUba + b);
  ASSERT_TRUE(StartRow(Setup(kUpcb, WithLocation(Layout(), 0), many)).Ok());
  ASSERT_EQ(FailReports().size(), 1u);
  EXPECT_EQ(FailReports()[0].mask, 0x2);
  EXPECT_EQ(std::count(EventLog().begin(), EventLog().end(), "To many bad blocks on Skt3, need:19 blocks"), 1);

  // 128 listed blocks with an RBA of 131: the reserve holds them, the map sector does not.
  constexpr uint32_t rba_count = 131, rba = kN - rba_count, uba = 16000, unlocked = 16100;
  const Params wide = WithLocation(Layout(rba_count, uba, unlocked), 0);
  kit::BadBlocks full;
  for (uint32_t b = 0; b < 128; ++b) full[0].push_back(unlocked + b);
  full[2] = {unlocked + 1};
  for (uint8_t answer : {uint8_t(1), uint8_t(0)}) {
    Fresh();
    prog.host.SetDefaultFailAnswer(answer);
    // A first power-up with the RBA start bad builds DUT 0's pages; the second leaves them as they were.
    kit::BadBlocks first;
    first[0] = {rba};
    ASSERT_TRUE(StartRow(Setup(kUpcb, wide, first)).Ok());
    ClearRecords();
    sim::CallResult r = PowerUp(full);
    ASSERT_TRUE(r.Ok()) << ErrorOf(r);
    EXPECT_EQ(r.value, answer == 0 ? 1 : 0) << "a stop answer ends the scan";
    ASSERT_EQ(FailReports().size(), 1u);
    EXPECT_EQ(FailReports()[0].mask, 0x1);
    EXPECT_EQ(FailReports()[0].op, AlgorithmTypes::READ);
    EXPECT_EQ(FailReports()[0].address, 0u);
    EXPECT_EQ(FailReports()[0].data, 1u);
    EXPECT_EQ(std::count(EventLog().begin(), EventLog().end(), "Map table is too small for 128 blocks on DUT1 \n"), 1);
    if (answer == 0) continue;
    SetWindow(kit::ImageWindow::Blocks(rba - uba, 3));
    EXPECT_TRUE(IsHeaderPage(Page(rba - uba, 0).data[0], "ULOCKPCH", rba + 2, Stamped(rba - uba, 0).data()))
        << "DUT 0 keeps the header of the first power-up";
    EXPECT_TRUE(IsHeaderPage(Page(rba - uba, 0).data[2], "ULOCKPCH", rba + 1, Stamped(rba - uba, 0).data()));
    EXPECT_TRUE(IsMapPage(Page(rba - uba, 1).data[2], {{unlocked + 1, 2}})) << "other sockets go on";
  }
}

// The code of a 512-byte sector from its definition: bit 2x + v of the 16-bit line part is the parity of the bits
// of the bytes whose index bit x is v (x = 0..8), byte 2 bits 2..7 the column pairs of bit positions 0..2.
std::array<uint8_t, 3> PlainCode(const uint8_t* data) {
  uint32_t bits = 0;
  for (uint32_t i = 0; i < 512; ++i)
    for (uint32_t b = 0; b < 8; ++b) {
      if (((data[i] >> b) & 1u) == 0) continue;
      for (uint32_t x = 0; x < 9; ++x) bits ^= 1u << (2 * x + ((i >> x) & 1u));
      for (uint32_t y = 0; y < 3; ++y) bits ^= 1u << (18 + 2 * y + ((b >> y) & 1u));
    }
  return {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits >> 16)};
}

// GbbmSpare16 of a control page: the page address (none for the locked map), FE, FF FF, the code, 00 00, FF.
std::vector<uint8_t> Spare16(const uint8_t* page, bool has_addr, uint32_t addr) {
  const std::array<uint8_t, 3> code = PlainCode(page);
  const uint8_t seq[13] = {0xFE, 0xFF, 0xFF, code[0], code[1], code[2], 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  std::vector<uint8_t> out(16, 0xFF);
  const size_t at = has_addr ? 3 : 0;
  if (has_addr) {
    out[0] = static_cast<uint8_t>(addr);
    out[1] = static_cast<uint8_t>(addr >> 8);
    out[2] = static_cast<uint8_t>(addr >> 16);
  }
  for (size_t i = 0; i < sizeof seq; ++i) out[at + i] = seq[i];
  return out;
}

TEST_F(Gbbm2Scheme, SmallPagesHandOutTheControlBuffersWithTheirSpareCode) {
  struct Case {
    uint32_t scheme;
    uint8_t width;
    bool coded;  // GbbmSpare16; else the spare stays 0xFF
  };
  const Case cases[] = {{kGbbm2, 8, true}, {kGbbm2, 16, false}, {kUpcb, 8, true}, {kUpcb, 16, true}};
  const kit::BadBlocks bad = {{{16305, 16340}, {kRba}, {}, {}}};
  for (const Case& c : cases) {
    const std::string name = std::to_string(c.scheme) + "/" + std::to_string(c.width);
    SchemeSetup s = Setup(c.scheme, c.scheme == kUpcb ? WithLocation(Layout(), 0) : Layout(), bad);
    s.page_size = 512;
    s.spare_size = 16;
    s.data_width = c.width;
    ASSERT_TRUE(StartRow(s).Ok()) << name;
    const uint32_t main = 512u * c.width / 8, page_bytes = 528u * c.width / 8;
    SetWindow(kit::ImageWindow::Blocks(kUpcb1Log, 3, kit::kPagesPerBlk, main, page_bytes));
    auto spare_ok = [&](const uint8_t* page, bool has_addr, uint32_t addr) {
      std::vector<uint8_t> spare(page + main, page + page_bytes);
      std::vector<uint8_t> want = c.coded ? Spare16(page, has_addr, addr) : std::vector<uint8_t>(16, 0xFF);
      want.resize(page_bytes - main, 0xFF);
      return spare == want;
    };
    for (unsigned d = 0; d < 2; ++d) {
      const Model m = Plan(std::set<uint32_t>(bad[d].begin(), bad[d].end()));
      const uint8_t* h = Page(kUpcb1Log, 1).data[d];
      ASSERT_EQ(Page(kUpcb1Log, 1).mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
      auto header = rba_read::ReadHeader(h);
      ASSERT_TRUE(header && header->magic == "ULOCKPCH" && header->block == m.upcb2) << name;
      EXPECT_TRUE(rba_read::AllFF(h + 512, main - 512)) << name;
      EXPECT_TRUE(spare_ok(h, true, kRba * 64)) << name << " DUT " << d << ": the nominal UPCB#1 page";
      const uint8_t* lh = Page(kLpcbLog, 0).data[d];
      header = rba_read::ReadHeader(lh);
      ASSERT_TRUE(header && header->magic == "LOCKPCHD" && header->block == m.lpcb) << name;
      EXPECT_TRUE(spare_ok(lh, true, (kN - 1) * 64)) << name;
      const uint8_t* um = Page(kUpcb1Log, 4).data[d];
      EXPECT_EQ(rba_read::ReadMap(um), MapOf(m, kUnlocked, kRba)) << name;
      EXPECT_TRUE(spare_ok(um, true, kRba * 64 + 2)) << name;
      const uint8_t* lm = Page(kLpcbLog, 63).data[d];
      EXPECT_EQ(rba_read::ReadMap(lm), MapOf(m, 0, kUnlocked)) << name;
      EXPECT_TRUE(spare_ok(lm, false, 0)) << name;
      EXPECT_TRUE(rba_read::AllFF(Page(kUpcb1Log, 2).data[d], page_bytes)) << name;
      EXPECT_TRUE(rba_read::AllFF(Page(kUpcb2Log, 0).data[d], page_bytes)) << name;
      EXPECT_EQ(kit::ReadStamp(Page(kLpcbLog, 3).data[d]), (kit::PageStamp{kLpcbLog, 3})) << name;
    }
  }
  // Pages without a control-page layout.
  for (uint32_t words : {256u, 4096u}) {
    SchemeSetup s = Setup(kUpcb, WithLocation(Layout(), 0));
    s.page_size = words;
    sim::CallResult r = StartRow(s);
    EXPECT_EQ(ErrorOf(r), (RaisedError{552, uint16_t(words == 256 ? 362 : 366), "BBMgr_GBBM2_UPCB",
                                       words == 256 ? "Under development." : "Not defined spare area."}))
        << words;
  }
}

// ---- Whole jobs ----

class Gbbm2Job : public JobHarness, public ::testing::WithParamInterface<bool> {
 protected:
  static job::Placement Place(const std::array<std::set<uint32_t>, 4>& bad) {
    return [bad](uint32_t log, const std::function<bool(uint32_t)>& factory_bad) {
      for (unsigned d = 0; d < 4; ++d) {
        bool same = true;
        for (uint32_t b = kUba; b < kN && same; ++b) same = factory_bad(b) == (bad[d].count(b) == 1);
        if (same) return Plan(bad[d]).Phys(log);
      }
      return job::kNowhere;
    };
  }
  job::Setup SetupFor(uint32_t scheme, const std::array<std::set<uint32_t>, 4>& bad) {
    job::Setup s;
    s.scheme = scheme;
    s.accelerated = GetParam();
    s.params = scheme == kUpcb ? WithLocation(Layout(), 0) : Layout();
    for (unsigned d = 0; d < 4; ++d)
      for (uint32_t b : bad[d]) s.bad[d].push_back({b});
    s.image = job::Image(0, kData + 3);
    s.placement = Place(bad);
    return s;
  }
  job::BlockMap DataMap(unsigned dut, const Model& m) const {
    job::BlockMap map;
    for (uint32_t log = 0; log < kData; ++log) map.emplace_back(log, m.Phys(log));
    return map;
  }
};

const std::array<std::set<uint32_t>, 4> kJobBad = {
    {{}, {kRba, kN - 1}, {100, 16305, 16310, 16340, 16341, 16366}, {16320, 16382}}};

TEST_P(Gbbm2Job, Scheme28ProgramsEverySocketsControlBlocksAndReadsThemBack) {
  job::Setup s = SetupFor(kUpcb, kJobBad);
  s.read_dut = 2;
  Start(s);
  ASSERT_TRUE(Run({"powerup", "program", "verify", "read", "powerdown"}));
  prog.bus.Flush();
  uint8_t cells[job::kPageBytes];
  for (unsigned dut = 0; dut < 4; ++dut) {
    const Model m = Plan(kJobBad[dut]);
    EXPECT_TRUE(ImageAt(dut, DataMap(dut, m))) << "DUT " << dut;
    const sim::NandChip* chip = prog.Chip(dut);
    // Replacements: distinct, good, inside the RBA, apart from the control blocks.
    std::set<uint32_t> used = {m.upcb1, m.upcb2, m.lpcb};
    for (const auto& e : m.repl) {
      if (e.first >= kRba) continue;
      EXPECT_TRUE(used.insert(e.second).second) << dut << ": " << e.second << " twice";
      EXPECT_GE(e.second, kRba);
      EXPECT_FALSE(chip->IsFactoryBad(e.second));
    }
    struct Block {
      uint32_t log, phys;
      const char* magic;
      uint32_t names;
      rba_read::MapEntries map;
    };
    const Block blocks[] = {
        {kUpcb1Log, m.upcb1, "ULOCKPCH", m.upcb2, MapOf(m, kUnlocked, kRba)},
        {kUpcb2Log, m.upcb2, "ULOCKPCH", m.upcb1, MapOf(m, kUnlocked, kRba)},
        {kLpcbLog, m.lpcb, "LOCKPCHD", m.lpcb, MapOf(m, 0, kUnlocked)},
    };
    for (const Block& b : blocks) {
      chip->ReadPage(b.phys, 0, cells);
      EXPECT_TRUE(IsHeaderPage(cells, b.magic, b.names, s.image.Page(b.log, 0))) << dut << "/" << b.phys;
      chip->ReadPage(b.phys, 1, cells);
      EXPECT_TRUE(IsMapPage(cells, b.map)) << dut << "/" << b.phys;
      for (uint32_t p = 2; p < job::kPages; ++p) {
        chip->ReadPage(b.phys, p, cells);
        ASSERT_TRUE(rba_read::AllFF(cells, job::kPageBytes)) << dut << "/" << b.phys << "/" << p;
      }
    }
  }
  // The read covers the control blocks: DUT 2's, as programmed.
  const std::vector<uint8_t>& out = ReadOut();
  ASSERT_EQ(out.size(), uint64_t(kData + 3) * job::kBlockBytes);
  EXPECT_EQ(std::memcmp(out.data(), s.image.Bytes().data(), kData * job::kBlockBytes), 0);
  const Model m2 = Plan(kJobBad[2]);
  for (uint32_t log : {kUpcb1Log, kUpcb2Log, kLpcbLog})
    for (uint32_t p : {0u, 1u, 2u}) {
      prog.Chip(2)->ReadPage(m2.Phys(log), p, cells);
      EXPECT_EQ(std::memcmp(out.data() + (uint64_t(log) * job::kPages + p) * job::kPageBytes, cells, job::kPageBytes),
                0)
          << log << "/" << p;
    }
  EXPECT_TRUE(prog.host.FailReports().empty());
  EXPECT_TRUE(MarksIntact());
}

TEST_P(Gbbm2Job, Scheme33ProgramsTheDataAndStopsAtTheFirstControlPage) {
  Start(SetupFor(kGbbm2, kJobBad));
  EXPECT_FALSE(Run({"powerup", "program"}));
  EXPECT_EQ(ErrorOf(Result("program")), (RaisedError{552, 557, "BBMgr_GBBM2", "Under development."}));
  for (uint32_t log = kData; log < kData + 3; ++log) {
    EXPECT_TRUE(prog.host.IsSelected(kSelectProgram, log)) << log;
    EXPECT_TRUE(prog.host.IsSelected(kSelectErase, log)) << log;
  }
  prog.bus.Flush();
  for (unsigned dut = 0; dut < 4; ++dut) {
    const Model m = Plan(kJobBad[dut]);
    EXPECT_TRUE(ImageAt(dut, DataMap(dut, m))) << "DUT " << dut;
    for (uint32_t blk : {m.upcb1, m.upcb2, m.lpcb})
      for (uint32_t p = 0; p < job::kPages; ++p) ASSERT_EQ(prog.Chip(dut)->ProgramCount(blk, p), 0u) << dut << "/" << blk;
  }
}

INSTANTIATE_TEST_SUITE_P(BothPaths, Gbbm2Job, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("SequenceMachine") : std::string("Plain");
                         });

}  // namespace samsung_gbbm2_test
