// Scheme 134 "Skip_MX31": the data area by the skip walk, a gap never selected, the four top logical blocks on
// the four highest good blocks of each socket, each carrying the socket's patched copy of image block N - 4's
// first eight pages.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/DpsTableReader.h"
#include "support/JobHarness.h"
#include "support/SchemeKit.h"
#include "support/SparseImageFile.h"

namespace {

namespace rd = kit::dps_reader;

constexpr uint32_t kScheme = 134;
constexpr uint32_t kShift = 16;
constexpr uint32_t kN = kit::kDevBlocks;
constexpr uint32_t kTableBlock = kN - 4;
constexpr uint32_t kSlotPages = 8;
constexpr uint64_t kBlockBytes = uint64_t(kit::kPagesPerBlk) * kit::kPageBytes;
constexpr const char* kFile = "BBMgr_Skip_MX31";

// Where logical block log lands on a socket with these bad blocks; 0xFFFFFFFF where nothing is mapped.
uint32_t MapOf(uint32_t log, const std::vector<uint32_t>& bad) {
  if (log < kN - kit::kBlkBadMax) return rd::SkipUp(log, bad);
  if (log >= kN - 4 && log < kN) return rd::GoodFromTop(kN - 1 - log, kN, bad);
  return 0xFFFFFFFFu;
}

// The first eight pages of a table block on a socket, from the image's pages.
std::vector<uint8_t> Copy(const uint8_t* image, const std::vector<uint32_t>& bad) {
  std::vector<uint8_t> want(image, image + kSlotPages * kit::kPageBytes);
  uint8_t* p = want.data();
  rd::PutLe32(p + rd::kGapBlock, MapOf(kN - kit::kBlkBadMax - 4, bad));
  rd::PutLe32(p + rd::kBadCount, static_cast<uint32_t>(bad.size()));
  for (unsigned j = 0; j < 16; ++j) {
    const uint32_t block = rd::EntryBlock(p, j, kShift);
    if (rd::EntryKind(p, j, kShift) != 255 && block < kN) rd::PutLe32(p + rd::EntryAt(j, kShift) + 8, MapOf(block, bad));
  }
  for (unsigned n = 0; n < 12; ++n) {
    uint8_t* s = p + n * 528;
    const uint32_t code = rd::PlainByteCode(s), spare = rd::PlainThreeByteCode(s + 512);
    for (unsigned i = 0; i < 3; ++i) s[518 + i] = static_cast<uint8_t>(code >> (8 * i));
    s[521] = static_cast<uint8_t>(spare);
    s[522] = static_cast<uint8_t>(spare >> 8);
  }
  return want;
}

// A table naming blocks of every kind of place: the top, the data area, its end, the gap, beyond the device,
// and an unused entry.
rd::Table TheTable() {
  rd::Table t;
  t.gap_block = 77;
  const uint32_t blocks[16] = {16383, 10, 16060, 16383, 0xFFFFFFFFu, 16100, 16380, 5, 6, 7, 8, 9, 16381, 16382, 3, 16383};
  for (unsigned j = 0; j < 16; ++j) {
    t.block[j] = blocks[j];
    t.kind[j] = j == 3 ? 255 : 1;
  }
  return t;
}

int FirstDiff(const uint8_t* got, const uint8_t* want, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (got[i] != want[i]) return static_cast<int>(i);
  return -1;
}

class SkipMx31Test : public SchemeKit {
 protected:
  void SetUp() override {
    SchemeKit::SetUp();
    m_window = kit::ImageWindow::Blocks(kTableBlock, 4);
    TheTable().WriteTo(m_window.Begin(), kShift);
    m_file.Write(kTableBlock * kBlockBytes, m_window.Begin(), m_window.Size());
    std::string error;
    ASSERT_TRUE(prog.host.MapImage(m_file.Path(), &error)) << error;
  }
  SchemeSetup Setup() const {
    SchemeSetup s;
    s.scheme = kScheme;
    return s;
  }
  void UseTableWindow() {
    kit::ImageWindow w = kit::ImageWindow::Blocks(kTableBlock, 4);
    std::memcpy(w.Begin(), m_window.Begin(), m_window.Size());
    SetWindow(std::move(w));
  }

  kit::SparseImageFile m_file{"skip_mx31_image.bin", uint64_t(kN) * kBlockBytes};
  kit::ImageWindow m_window;
};

TEST_F(SkipMx31Test, SelectsTheDataAreaAndTheTableBlocksOnly) {
  prog.host.Select(1, 5, false);  // the host's own choice is replaced
  ASSERT_TRUE(StartRow(Setup()).Ok());
  EXPECT_EQ(ProgBlocks(), kN);
  EXPECT_EQ(ReadBlocks(), kN);
  EXPECT_EQ(prog.host.SelectedCount(1), 16064u);
  for (uint32_t b : {0u, 5u, 16059u, 16380u, 16383u}) EXPECT_TRUE(prog.host.IsSelected(1, b)) << b;
  for (uint32_t b : {16060u, 16063u, 16064u, 16379u}) EXPECT_FALSE(prog.host.IsSelected(1, b)) << b;
}

TEST_F(SkipMx31Test, TopBlocksCountDownFromTheHighestGoodBlock) {
  SchemeSetup s = Setup();
  s.bad[0] = {16383};
  s.bad[1] = {3, 16380, 16381};
  ASSERT_TRUE(StartRow(s).Ok());
  EXPECT_EQ(Translate(16383), (Phys{16382, 16383, 16383, 16383}));
  EXPECT_EQ(Translate(16382), (Phys{16381, 16382, 16382, 16382}));
  EXPECT_EQ(Translate(16381), (Phys{16380, 16379, 16381, 16381}));
  EXPECT_EQ(Translate(16380), (Phys{16379, 16378, 16380, 16380}));
  EXPECT_EQ(Translate(3), (Phys{3, 4, 3, 3}));
  EXPECT_EQ(Translate(16063), (Phys{16063, 16064, 16063, 16063}));
  for (uint32_t gap : {16064u, 16379u})
    EXPECT_EQ(Translate(gap), (Phys{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu})) << gap;
}

TEST_F(SkipMx31Test, EachTableBlockGetsTheSocketsPatchedCopy) {
  SchemeSetup s = Setup();
  s.bad[0] = {16383};
  s.bad[1] = {3, 16380, 16381};
  s.bad[3] = {5, 6, 16382};
  ASSERT_TRUE(StartRow(s).Ok());
  UseTableWindow();
  for (unsigned d = 0; d < 4; ++d) {
    const std::vector<uint8_t> want = Copy(m_window.Begin(), s.bad[d]);
    for (uint32_t blk = kTableBlock; blk < kN; ++blk)
      for (uint32_t p = 0; p < kSlotPages; ++p) {
        PageData pd = Page(blk, p);
        ASSERT_EQ(pd.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
        EXPECT_EQ(FirstDiff(pd.data[d], want.data() + p * kit::kPageBytes, kit::kPageBytes), -1)
            << "DUT " << d << " block " << blk << " page " << p;
      }
    EXPECT_EQ(Source(kTableBlock + 1, 8, d), PageRef::Image(kTableBlock + 1, 8));
  }
  // Pages 3..7 are the image's: their codes are not recomputed.
  const uint8_t* page3 = Page(kN - 1, 3).data[2];
  EXPECT_EQ(FirstDiff(page3, m_window.Begin() + 3 * kit::kPageBytes, kit::kPageBytes), -1);
  const uint8_t* dut0 = Page(kN - 1, 0).data[0];
  EXPECT_EQ(rd::Le32(dut0 + rd::kGapBlock), 16060u);
  EXPECT_EQ(rd::EntryBlock(dut0, 0, kShift), 16382u);
  EXPECT_EQ(rd::EntryBlock(dut0, 3, kShift), 16383u) << "kind 255 keeps its block";
  EXPECT_EQ(rd::EntryBlock(dut0, 4, kShift), 0xFFFFFFFFu) << "a block beyond the device keeps its value";
  EXPECT_EQ(rd::EntryBlock(dut0, 5, kShift), 0xFFFFFFFFu) << "a block of the gap has no place";
  const uint8_t* dut3 = Page(kN - 1, 0).data[3];
  EXPECT_EQ(rd::Le32(dut3 + rd::kGapBlock), 16062u);
  EXPECT_EQ(rd::Le32(dut3 + rd::kBadCount), 3u);
  EXPECT_EQ(rd::EntryBlock(dut3, 3, kShift), 16383u) << "kind 255 keeps its block";

  // The next power-up starts again from the image's table.
  ASSERT_TRUE(PowerUp({}).Ok());
  const std::vector<uint8_t> clean = Copy(m_window.Begin(), {});
  for (unsigned d = 0; d < 4; ++d)
    EXPECT_EQ(FirstDiff(Page(kN - 1, 0).data[d], clean.data(), kit::kPageBytes), -1) << "DUT " << d;
}

TEST_F(SkipMx31Test, MarkerOffsetOneMovesTheMarkToSpareByte48) {
  SchemeSetup s = Setup();
  s.user_params = {{"Bad Block Marker Offset", 1}};
  ASSERT_TRUE(StartRow(s).Ok());
  EXPECT_EQ(mark_offset, 48u);
  s.user_params = {{"Bad Block Marker Offset", 2}};
  ASSERT_TRUE(StartRow(s).Ok());
  EXPECT_EQ(mark_offset, 0u);
}

TEST_F(SkipMx31Test, ErrorRows) {
  struct Row {
    const char* what;
    SchemeSetup setup;
    uint64_t refuse_alloc;  // 0: none; 1..4 the block maps
    bool wrong_signature;
    bool no_image;
    RaisedError want;
  };
  SchemeSetup plain = Setup();
  SchemeSetup small = Setup();
  small.page_size = 512;
  small.spare_size = 16;
  SchemeSetup moved_small = small;
  moved_small.user_params = {{"Bad Block Marker Offset", 1}};
  const Row rows[] = {
      {"marker offset 1 on a small page", moved_small, 0, false, false,
       {553, 176, kFile, "Invalid setting for \"BB Marker Offset\""}},
      {"another page", small, 0, false, false, {553, 425, kFile, "Skip_MX31 supports 2048 + 64-byte pages only"}},
      {"no memory for a map", plain, 3, false, false,
       {553, 428, kFile, "No enough memory for the block map (4 x 65536 bytes)"}},
      {"image short of the table block", plain, 0, false, true, {552, 434, kFile, "ImageBufGet Failed"}},
      {"wrong signature", plain, 0, true, false, {40, 436, kFile, ""}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    if (r.no_image) prog.host.SetImage(kit::StampedImage(0, 4 * kBlockBytes));
    if (r.wrong_signature) {
      const uint8_t wrong[4] = {0xB1, 0xB1, 0x0D, 0x41};
      m_file.Write(kTableBlock * kBlockBytes, wrong, 4);
    }
    if (r.refuse_alloc == 0) {
      EXPECT_EQ(ErrorOf(BuildRow(r.setup)), r.want);
    } else {
      Fresh();
      prog.host.RefuseAllocCall(prog.host.AllocCalls() + r.refuse_alloc);
      EXPECT_EQ(ErrorOf(Build(kScheme)), r.want);
    }
    Destroy();
    EXPECT_EQ(prog.host.LiveBlocks(), 0u);
    m_file.Write(kTableBlock * kBlockBytes, m_window.Begin(), 4);
    std::string error;
    ASSERT_TRUE(prog.host.MapImage(m_file.Path(), &error)) << error;
  }
}

// ---- Whole jobs ----

class SkipMx31Job : public JobHarness {};

TEST_F(SkipMx31Job, EverySocketsTableBlocksHoldItsCopyAndTheImage) {
  job::Setup s;
  s.scheme = kScheme;
  const std::vector<uint32_t> bad[4] = {{16383}, {3, 16380, 16381}, {}, {5, 6, 16382}};
  for (unsigned dut = 0; dut < 4; ++dut)
    for (uint32_t b : bad[dut]) s.bad[dut].push_back({b});
  s.image = job::Image(kTableBlock, 4);
  std::vector<uint8_t> first(s.image.Page(kTableBlock, 0), s.image.Page(kTableBlock, 0) + job::kPageBytes);
  TheTable().WriteTo(first.data(), kShift);
  for (uint32_t i = 0; i < job::kPageBytes; ++i) s.image.Byte(kTableBlock, 0, i, first[i]);
  kit::SparseImageFile file("skip_mx31_job.bin", uint64_t(kN) * kBlockBytes);
  file.Write(s.image.Offset(), s.image.Bytes().data(), s.image.Bytes().size());
  Start(s);
  std::string error;
  ASSERT_TRUE(prog.host.MapImage(file.Path(), &error)) << error;
  ASSERT_TRUE(Run({"powerup", "erase", "program", "verify", "powerdown"}));

  EXPECT_EQ(prog.host.SelectedCount(kSelectProgram), 16064u);
  uint8_t cells[job::kPageBytes];
  for (unsigned dut = 0; dut < 4; ++dut) {
    const std::vector<uint8_t> want = Copy(s.image.Page(kTableBlock, 0), bad[dut]);
    for (uint32_t log = kTableBlock; log < kN; ++log) {
      const uint32_t phys = PhysOf(dut, log);
      ASSERT_EQ(phys, MapOf(log, bad[dut]));
      for (uint32_t p = 0; p < job::kPages; ++p) {
        prog.Chip(dut)->ReadPage(phys, p, cells);
        const uint8_t* expect = p < kSlotPages ? want.data() + p * job::kPageBytes : s.image.Page(log, p);
        EXPECT_EQ(FirstDiff(cells, expect, job::kPageBytes), -1) << "DUT " << dut << " block " << phys << " page " << p;
      }
    }
  }
  EXPECT_TRUE(MarksIntact());
}

}  // namespace
