// Scheme 84 "Skip with DPS": skip layout below four table blocks on each socket's highest good blocks, page 0 of
// each table block patched per socket.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/DpsTableReader.h"
#include "support/JobHarness.h"
#include "support/SchemeKit.h"
#include "support/TestBytes.h"

namespace skip_dps_test {

using kit::FirstDiff;
namespace rd = kit::dps_reader;

constexpr uint32_t kScheme = 84;
constexpr uint32_t kShift = 16;
constexpr uint32_t kTop = 16060;  // P - 4 with P = N - B = 16064
constexpr const char* kFile = "BBMgr_Skip_DPS";

// What page 0 of a table block must hold on a socket with these bad blocks, from the image's page.
std::vector<uint8_t> Patched(const uint8_t* image, const std::vector<uint32_t>& bad) {
  std::vector<uint8_t> want(image, image + kit::kPageBytes);
  uint8_t* p = want.data();
  auto skip = [&](uint32_t v) { return v < kit::kDevBlocks ? rd::SkipUp(v, bad) : v; };
  rd::PutLe32(p + rd::kGapBlock, skip(rd::Le32(p + rd::kGapBlock)));
  rd::PutLe32(p + rd::kBadCount, static_cast<uint32_t>(bad.size()));
  uint32_t v[16];
  for (unsigned j = 0; j < 16; ++j) v[j] = rd::EntryBlock(p, j, kShift);
  unsigned k = 1;
  while (k < 14 && v[k] > v[k - 1]) ++k;
  for (unsigned j = 0; j < k; ++j) rd::PutLe32(p + rd::EntryAt(j, kShift) + 8, skip(v[j]));
  uint32_t top = v[15];
  // Down past each bad block at or above it, never below block 0.
  for (auto it = bad.rbegin(); it != bad.rend() && *it >= top && top < kit::kDevBlocks && top > 0; ++it) --top;
  rd::PutLe32(p + rd::EntryAt(15, kShift) + 8, top);
  for (unsigned s = 0; s < 4; ++s) {
    const uint32_t code = rd::PlainWordCode(p + 528 * s);
    for (unsigned i = 0; i < 3; ++i) p[528 * s + 518 + i] = static_cast<uint8_t>(code >> (8 * i));
  }
  return want;
}

void WriteTable(uint8_t* page, const std::vector<uint32_t>& blocks, uint32_t gap) {
  rd::Table t;
  t.gap_block = gap;
  for (unsigned j = 0; j < 16; ++j) t.block[j] = j < blocks.size() ? blocks[j] : 0;
  t.WriteTo(page, kShift);
}

class SkipDpsTest : public SchemeKit {};

TEST_F(SkipDpsTest, PlainCodeModelMatchesTheDocumentedVectors) {
  uint8_t s[512] = {};
  EXPECT_EQ(rd::PlainWordCode(s), 0xFFFFFFu);
  s[0] = 0x01;
  EXPECT_EQ(rd::PlainWordCode(s), 0xAAAAAAu);
  s[0] = 0;
  s[1] = 0x80;
  EXPECT_EQ(rd::PlainWordCode(s), 0x55AAAAu);
  s[1] = 0;
  s[511] = 0x80;
  EXPECT_EQ(rd::PlainWordCode(s), 0x555555u);
}

TEST_F(SkipDpsTest, DataBlocksSkipAndTheTopFourTakeTheHighestGoodBlocks) {
  SchemeSetup setup;
  setup.scheme = kScheme;
  setup.bad[0] = {5, 16383};
  setup.bad[1] = {3, 16380, 16381};
  ASSERT_TRUE(Start(setup).Ok());
  EXPECT_EQ(ProgBlocks(), 16064u);
  EXPECT_EQ(ReadBlocks(), 16060u);
  EXPECT_EQ(Translate(4), (Phys{4, 5, 4, 4}));
  EXPECT_EQ(Translate(5), (Phys{6, 6, 5, 5}));
  EXPECT_EQ(Translate(16059), (Phys{16060, 16060, 16059, 16059}));
  EXPECT_EQ(Translate(16063), (Phys{16382, 16383, 16383, 16383}));
  EXPECT_EQ(Translate(16062), (Phys{16381, 16382, 16382, 16382}));
  EXPECT_EQ(Translate(16061), (Phys{16380, 16379, 16381, 16381}));
  EXPECT_EQ(Translate(16060), (Phys{16379, 16378, 16380, 16380}));
  EXPECT_EQ(Translate(16064), (Phys{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}))
      << "behind the last block: no place";
}

TEST_F(SkipDpsTest, MarkTableComparesSpareBytes0And53Together) {
  SchemeSetup setup;
  setup.scheme = kScheme;
  ASSERT_TRUE(Start(setup).Ok());
  ASSERT_TRUE(scheme->HasSpecialBBmark());
  const uint16_t* t = scheme->GetSpecialBBmark();
  for (unsigned i = 0; i < 56; ++i) {
    const uint16_t want = i == 0 || i == 53 ? BBMARK_CMP_AND_LOW : i == 54 ? BBMARK_CMP_END : BBMARK_CMP_NONE;
    EXPECT_EQ(t[i], want) << "entry " << i;
  }
}

TEST_F(SkipDpsTest, PatchesPageZeroOfEachTableBlockPerSocket) {
  struct Case {
    const char* what;
    std::vector<uint32_t> blocks;
    uint32_t gap;
  };
  const Case cases[] = {
      {"10, 20, 15: entries 0 and 1 translated; entry 15 at 0 stays 0", {10, 20, 15, 30, 40}, 4},
      {"gap field 5 moves past bad block 5", {1, 2, 3}, 5},
      {"all ascending: entry 14 never translated",
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16383},
       16383},
      {"values beyond the device stay", {10, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFFFFFFFFu},
       0xFFFFFFFFu},
  };
  SchemeSetup setup;
  setup.scheme = kScheme;
  setup.bad[0] = {5, 16383};
  setup.bad[1] = {3, 16380, 16381};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(StartRow(setup).Ok());
    SetWindow(kit::ImageWindow::Blocks(kTop, 4));
    const uint64_t block_bytes = uint64_t(kit::kPagesPerBlk) * kit::kPageBytes;
    for (uint32_t b = 0; b < 4; ++b) WriteTable(Window().Begin() + b * block_bytes, c.blocks, c.gap + b);
    for (uint32_t b = 0; b < 4; ++b) {
      const uint8_t* image = Window().Begin() + b * block_bytes;
      PageData pd = Page(kTop + b, 0);
      ASSERT_EQ(pd.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
      for (unsigned d = 0; d < 4; ++d) {
        const std::vector<uint8_t> want = Patched(image, setup.bad[d]);
        ASSERT_NE(pd.data[d], image);
        EXPECT_EQ(FirstDiff(pd.data[d], want), -1) << "block " << kTop + b << " DUT " << d;
      }
      EXPECT_EQ(Page(kTop + b, 1).mode, BadBlockMgr::DATA_MODE_SHARED);
      EXPECT_EQ(Source(kTop + b, 1), PageRef::Image(kTop + b, 1));
    }
  }
  // The documented cases on DUT 0 ({5, 16383}).
  ASSERT_TRUE(StartRow(setup).Ok());
  SetWindow(kit::ImageWindow::Blocks(kTop, 4));
  WriteTable(Window().Begin(), {10, 20, 15}, 5);
  rd::PutLe32(Window().Begin() + rd::EntryAt(15, kShift) + 8, 16383);
  const uint8_t* got = Page(kTop, 0).data[0];
  EXPECT_EQ(rd::Le32(got + rd::kGapBlock), 6u);
  EXPECT_EQ(rd::Le32(got + rd::kBadCount), 2u);
  EXPECT_EQ(rd::EntryBlock(got, 0, kShift), 11u);
  EXPECT_EQ(rd::EntryBlock(got, 1, kShift), 21u);
  EXPECT_EQ(rd::EntryBlock(got, 2, kShift), 15u);
  EXPECT_EQ(rd::Le32(got + 840), 16382u);
}

TEST_F(SkipDpsTest, ErrorRows) {
  struct Row {
    const char* what;
    SchemeSetup setup;
    uint64_t refuse_alloc;  // 0: none
    RaisedError want;
  };
  SchemeSetup wide;
  wide.scheme = kScheme;
  wide.data_width = 16;
  wide.page_size = 1024;
  wide.spare_size = 32;
  SchemeSetup small;
  small.scheme = kScheme;
  small.page_size = 512;
  small.spare_size = 16;
  SchemeSetup plain;
  plain.scheme = kScheme;
  const Row rows[] = {
      {"16-bit device", wide, 0, {553, 173, kFile, "device data width specified niether 16 nor 8!?"}},
      {"small page", small, 0, {553, 185, kFile, "Skip with DPS supports 2048 + 64-byte pages only"}},
      {"no memory for the mark table", plain, 1, {553, 174, kFile, "No enough memory for the special bad block mark table (112 bytes)"}},
      {"no memory for a page buffer", plain, 4, {553, 184, kFile, "Allocation of DPS Failed."}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(ErrorOf(BuildRow(r.setup, r.refuse_alloc)), r.want);  // 1 the mark table, 2.. the buffers
    Destroy();
    EXPECT_EQ(prog.host.LiveBlocks(), 0u);
    prog.host.ClearAllocRefusals();
  }
}

// ---- Whole jobs ----

class SkipDpsJob : public JobHarness {};

TEST_F(SkipDpsJob, EverySocketGetsItsPatchedTableAndTheImageAroundIt) {
  job::Setup s;
  s.scheme = kScheme;
  const std::vector<uint32_t> bad[4] = {{5, 16383}, {3, 16380, 16381}, {}, {16379}};
  for (unsigned dut = 0; dut < 4; ++dut)
    for (uint32_t b : bad[dut]) {
      s.marks[dut].push_back({b, 0, job::kMainBytes, 0x00});
      s.marks[dut].push_back({b, 0, job::kMainBytes + 53, 0x00});
    }
  // Spare byte 0 alone does not make a block bad: DUT 2's highest block takes the top table block.
  s.marks[2].push_back({16383, 0, job::kMainBytes, 0x00});
  s.allow.bad_block_writes = 0x4;
  s.allow.reprogram = 0;
  s.image = job::Image(kTop, 4);
  for (uint32_t b = 0; b < 4; ++b) {
    std::vector<uint8_t> page(s.image.Page(kTop + b, 0), s.image.Page(kTop + b, 0) + job::kPageBytes);
    WriteTable(page.data(), {10 + b, 20, 15, 30}, 5);
    rd::PutLe32(page.data() + rd::EntryAt(15, kShift) + 8, 16383 - b);
    for (uint32_t i = 0; i < job::kPageBytes; ++i) s.image.Byte(kTop + b, 0, i, page[i]);
  }
  Start(s);
  ASSERT_TRUE(Run({"powerup", "erase", "program", "verify", "powerdown"}));
  uint8_t cells[job::kPageBytes];
  for (unsigned dut = 0; dut < 4; ++dut) {
    for (uint32_t b = 0; b < 4; ++b) {
      const uint32_t phys = rd::GoodFromTop(3 - b, kit::kDevBlocks, bad[dut]);
      if (dut != 2) {
        EXPECT_EQ(PhysOf(dut, kTop + b), phys);
      }
      prog.Chip(dut)->ReadPage(phys, 0, cells);
      std::vector<uint8_t> want = Patched(s.image.Page(kTop + b, 0), bad[dut]);
      if (dut == 2 && phys == 16383) want[job::kMainBytes] = 0x00;  // the lone mark stays on the chip
      EXPECT_EQ(FirstDiff(cells, want), -1) << "DUT " << dut << " block " << phys;
      for (uint32_t p = 1; p < job::kPages; ++p) {
        prog.Chip(dut)->ReadPage(phys, p, cells);
        EXPECT_EQ(std::memcmp(cells, s.image.Page(kTop + b, p), job::kPageBytes), 0)
            << "DUT " << dut << " block " << phys << " page " << p;
      }
    }
  }
  EXPECT_TRUE(MarksIntact());
}

}  // namespace skip_dps_test
