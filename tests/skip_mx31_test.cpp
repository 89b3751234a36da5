// Scheme 134 "Skip_MX31": the data area by the skip walk, a gap never selected, the four top logical blocks on
// the four highest good blocks of each socket, each carrying the socket's patched copy of image block N - 4's
// first eight pages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/DpsTableReader.h"
#include "support/JobHarness.h"
#include "support/SchemeKit.h"
#include "support/SparseImageFile.h"
#include "support/TestBytes.h"

namespace skip_mx31_test {

using kit::FirstDiff;
namespace rd = kit::dps_reader;

constexpr uint32_t kScheme = 134;
// Handed to every reader call that finds a table entry; the table must be written and read back
// with the same value.
constexpr uint32_t kShift = 16;
// Pages at the start of a table block that differ per socket. The kit's blocks have just these
// eight; in the whole job the later pages come from the image.
constexpr uint32_t kSlotPages = 8;
constexpr const char* kFile = "BBMgr_Skip_MX31";
// The kit's device: 1024 blocks of 8 pages, 40 in reserve, its whole image in memory.
constexpr uint32_t kN = 1024;
// Logical blocks 0 to 983 (1024 - 40 = 984 of them) follow the skip walk; the four top blocks are
// taken out of the reserve.
constexpr uint32_t kB = 40;
constexpr uint32_t kPpb = 8;
constexpr uint64_t kBlockBytes = uint64_t(kPpb) * kit::kPageBytes;

// Where logical block log lands on a socket with these bad blocks (n blocks, b in reserve); 0xFFFFFFFF where
// nothing is mapped.
uint32_t MapOf(uint32_t log, const std::vector<uint32_t>& bad, uint32_t n = kN, uint32_t b = kB) {
  // With bad block 3, logical 2 stays at 2, 3 goes to 4 and 983 to 984.
  if (log < n - b) return rd::SkipUp(log, bad);
  // The distance from the top picks the good block: logical 1023 takes the highest one, 1020 the
  // fourth highest. With 1023 bad they land on 1022 and 1019.
  if (log >= n - 4 && log < n) return rd::GoodFromTop(n - 1 - log, n, bad);
  return 0xFFFFFFFFu;
}

// The first eight pages of a table block on a socket, from the image's pages.
std::vector<uint8_t> Copy(const uint8_t* image, const std::vector<uint32_t>& bad, uint32_t n = kN, uint32_t b = kB) {
  // Works out the expected bytes apart from the scheme: start from the image's pages, patch the
  // block numbers, then renew the codes. The codes must come last because they cover the patched
  // bytes.
  std::vector<uint8_t> want(image, image + kSlotPages * kit::kPageBytes);
  uint8_t* p = want.data();
  // The image's own value is replaced by the place of logical block n - b - 4, the first one never
  // selected: 980 on a clean socket, 982 with two bad blocks below it.
  rd::PutLe32(p + rd::kGapBlock, MapOf(n - b - 4, bad, n, b));
  // Counts every bad block of the socket, those among the top blocks included.
  rd::PutLe32(p + rd::kBadCount, static_cast<uint32_t>(bad.size()));
  for (unsigned j = 0; j < 16; ++j) {
    const uint32_t block = rd::EntryBlock(p, j, kShift);
    // Kind 255 and blocks past the device keep the image's number. A gap block passes this test
    // and becomes 0xFFFFFFFF, since MapOf has no place for it.
    if (rd::EntryKind(p, j, kShift) != 255 && block < n)
      rd::PutLe32(p + rd::EntryAt(j, kShift) + 8, MapOf(block, bad, n, b));
  }
  // Twelve sectors of 528 bytes are 6336 bytes, exactly pages 0 to 2. Later pages keep the image's
  // codes.
  for (unsigned k = 0; k < 12; ++k) {
    uint8_t* sector = p + k * 528;
    // Both codes are taken before the sector's code bytes are written. The first is stored in
    // three bytes, lowest first; of the second only the low 16 bits are kept.
    const uint32_t code = rd::PlainByteCode(sector), spare = rd::PlainThreeByteCode(sector + 512);
    for (unsigned i = 0; i < 3; ++i) sector[518 + i] = static_cast<uint8_t>(code >> (8 * i));
    sector[521] = static_cast<uint8_t>(spare);
    sector[522] = static_cast<uint8_t>(spare >> 8);
  }
  return want;
}

// A table naming blocks of every kind of place: the top, the data area, its end, the gap, beyond the device,
// and an unused entry (entry 3).
rd::Table TheTable(uint32_t n = kN, uint32_t b = kB) {
  rd::Table t;
  // Differs from every value a patched copy can hold here, so a missing patch shows up.
  t.gap_block = 77;
  const uint32_t blocks[16] = {n - 1, 10, n - b - 4, n - 1, 0xFFFFFFFFu, n - b + 10, n - 4, 5,
                               6,     7,  8,         9,     n - 3,       n - 2,      3,     n - 1};
  for (unsigned j = 0; j < 16; ++j) {
    t.block[j] = blocks[j];
    // Entry 3 names a block that could be mapped, n - 1, so only its kind can keep it from being
    // patched.
    t.kind[j] = j == 3 ? 255 : 1;
  }
  return t;
}

// Keeps the whole image in m_image, with the table in block 1020. A test that alters the table
// must call Publish again before it starts the scheme.
class SkipMx31Test : public SchemeKit {
 protected:
  void SetUp() override {
    SchemeKit::SetUp();
    prog.host.SetBlockCount(kN);
    // The table is written over the stamped pages, so the stamping comes first and publishing
    // last.
    m_image = kit::StampedImage(0, kN * kBlockBytes, kPpb);
    TheTable().WriteTo(TablePage(), kShift);
    Publish();
  }
  uint8_t* TablePage() { return m_image.data() + (kN - 4) * kBlockBytes; }
  void Publish() { prog.host.SetImage(m_image); }
  static SchemeSetup Geometry() {
    SchemeSetup s;
    s.scheme = kScheme;
    s.dev_blocks = kN;
    s.img_blocks = kN;
    s.blk_bad_max = kB;
    s.pages_per_blk = kPpb;
    return s;
  }
  // Moves the window to logical blocks 1020 to 1023 and fills it from m_image, so the page lookups
  // work on the written table and not on a bare stamp.
  void UseTableWindow() {
    kit::ImageWindow w = kit::ImageWindow::Blocks(kN - 4, 4, kPpb);
    std::memcpy(w.Begin(), TablePage(), 4 * kBlockBytes);
    SetWindow(std::move(w));
  }

  std::vector<uint8_t> m_image;
};

TEST_F(SkipMx31Test, SelectsTheDataAreaAndTheTableBlocksOnly) {
  prog.host.Select(1, 5, false);  // the host's own choice is replaced
  ASSERT_TRUE(StartRow(Geometry()).Ok());
  EXPECT_EQ(ProgBlocks(), kN);
  EXPECT_EQ(ReadBlocks(), kN);
  // 980 data blocks (0 to 979) and the four top ones make 984. Blocks 980 to 983 can be translated
  // but belong to the unselected gap.
  EXPECT_EQ(prog.host.SelectedCount(1), kN - kB);
  for (uint32_t b : {0u, 5u, kN - kB - 5, kN - 4, kN - 1}) EXPECT_TRUE(prog.host.IsSelected(1, b)) << b;
  for (uint32_t b : {kN - kB - 4, kN - kB - 1, kN - kB, kN - 5}) EXPECT_FALSE(prog.host.IsSelected(1, b)) << b;
}

TEST_F(SkipMx31Test, TopBlocksCountDownFromTheHighestGoodBlock) {
  SchemeSetup s = Geometry();
  s.bad[0] = {kN - 1};
  // The good blocks from the top are then 1023, 1022, 1019 and 1018, which logical 1023 down to
  // 1020 take in that order.
  s.bad[1] = {3, kN - 4, kN - 3};
  ASSERT_TRUE(StartRow(s).Ok());
  EXPECT_EQ(Translate(kN - 1), (Phys{kN - 2, kN - 1, kN - 1, kN - 1}));
  EXPECT_EQ(Translate(kN - 2), (Phys{kN - 3, kN - 2, kN - 2, kN - 2}));
  EXPECT_EQ(Translate(kN - 3), (Phys{kN - 4, kN - 5, kN - 3, kN - 3}));
  EXPECT_EQ(Translate(kN - 4), (Phys{kN - 5, kN - 6, kN - 4, kN - 4}));
  EXPECT_EQ(Translate(3), (Phys{3, 4, 3, 3}));
  // Only bad blocks passed on the way up shift the data area: block 3 moves DUT 1 by one, the bad
  // blocks near the top move nobody.
  EXPECT_EQ(Translate(kN - kB - 1), (Phys{kN - kB - 1, kN - kB, kN - kB - 1, kN - kB - 1}));
  // A gap block gives all ones on every socket instead of raising an error.
  for (uint32_t gap : {kN - kB, kN - 5})
    EXPECT_EQ(Translate(gap), (Phys{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu})) << gap;
}

TEST_F(SkipMx31Test, EachTableBlockGetsTheSocketsPatchedCopy) {
  SchemeSetup s = Geometry();
  s.bad[0] = {kN - 1};
  s.bad[1] = {3, kN - 4, kN - 3};
  s.bad[3] = {5, 6, kN - 2};
  ASSERT_TRUE(StartRow(s).Ok());
  UseTableWindow();
  for (unsigned d = 0; d < 4; ++d) {
    const std::vector<uint8_t> want = Copy(TablePage(), s.bad[d]);
    // All four table blocks carry the same copy on a given socket, made from image block 1020 and
    // not from their own image pages.
    for (uint32_t blk = kN - 4; blk < kN; ++blk)
      for (uint32_t p = 0; p < kSlotPages; ++p) {
        PageData pd = Page(blk, p);
        ASSERT_EQ(pd.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
        EXPECT_EQ(FirstDiff(pd.data[d], want.data() + p * kit::kPageBytes, kit::kPageBytes), -1)
            << "DUT " << d << " block " << blk << " page " << p;
      }
  }
  // Pages 3..7 are the image's: their codes are not recomputed.
  const uint8_t* page3 = Page(kN - 1, 3).data[2];
  EXPECT_EQ(FirstDiff(page3, TablePage() + 3 * kit::kPageBytes, kit::kPageBytes), -1);
  const uint8_t* dut0 = Page(kN - 1, 0).data[0];
  EXPECT_EQ(rd::Le32(dut0 + rd::kGapBlock), kN - kB - 4);
  EXPECT_EQ(rd::EntryBlock(dut0, 0, kShift), kN - 2);
  EXPECT_EQ(rd::EntryBlock(dut0, 3, kShift), kN - 1) << "kind 255 keeps its block";
  EXPECT_EQ(rd::EntryBlock(dut0, 4, kShift), 0xFFFFFFFFu) << "a block beyond the device keeps its value";
  EXPECT_EQ(rd::EntryBlock(dut0, 5, kShift), 0xFFFFFFFFu) << "a block of the gap has no place";
  const uint8_t* dut3 = Page(kN - 1, 0).data[3];
  // Bad blocks 5 and 6 lie below 980 and move it to 982; 1022 lies above and adds only to the bad
  // count, which is 3.
  EXPECT_EQ(rd::Le32(dut3 + rd::kGapBlock), kN - kB - 2);
  EXPECT_EQ(rd::Le32(dut3 + rd::kBadCount), 3u);
  EXPECT_EQ(rd::EntryBlock(dut3, 3, kShift), kN - 1) << "kind 255 keeps its block";

  // The next power-up starts again from the image's table.
  ASSERT_TRUE(PowerUp({}).Ok());
  // With no bad blocks the copies must show nothing of the earlier patches: entry 0 on DUT 0 goes
  // back from 1022 to 1023.
  const std::vector<uint8_t> clean = Copy(TablePage(), {});
  for (unsigned d = 0; d < 4; ++d)
    EXPECT_EQ(FirstDiff(Page(kN - 1, 0).data[d], clean.data(), kit::kPageBytes), -1) << "DUT " << d;
}

// Entries naming a block the device does not have stay as the image has them, and the event log names each once;
// an unused entry says nothing whatever its block.
TEST_F(SkipMx31Test, AnEntryBeyondTheDeviceIsNamedInTheEventLog) {
  rd::Table t = TheTable();
  t.block[3] = 5000;  // kind 255
  // 1024 is the first number past the device, the boundary case beside the all-ones block of entry
  // 4.
  t.block[6] = kN;
  t.WriteTo(TablePage(), kShift);
  Publish();
  SchemeSetup s = Geometry();
  s.bad[1] = {3};
  ASSERT_TRUE(StartRow(s).Ok());
  // Neither this further power-up nor the four sockets may repeat a warning: the log must still
  // hold one line per entry.
  ASSERT_TRUE(PowerUp(s.bad).Ok());
  auto warnings = [this] {
    std::vector<std::string> out;
    for (const std::string& l : EventLog())
      if (l.find("DPS table entry") != std::string::npos) out.push_back(l);
    return out;
  };
  EXPECT_EQ(warnings(), (std::vector<std::string>{
                            "WARNNING! DPS table entry #4 names block #4294967295 beyond the 1024 device blocks, it is "
                            "left unpatched\n",
                            "WARNNING! DPS table entry #6 names block #1024 beyond the 1024 device blocks, it is left "
                            "unpatched\n"}));
  UseTableWindow();
  for (unsigned d = 0; d < 4; ++d) {
    const uint8_t* page = Page(kN - 1, 0).data[d];
    EXPECT_EQ(rd::EntryBlock(page, 4, kShift), 0xFFFFFFFFu) << d;
    EXPECT_EQ(rd::EntryBlock(page, 6, kShift), kN) << d;
    EXPECT_EQ(rd::EntryBlock(page, 3, kShift), 5000u) << d;
    EXPECT_EQ(FirstDiff(page, Copy(TablePage(), s.bad[d]).data(), kit::kPageBytes), -1) << d;
  }
}

TEST_F(SkipMx31Test, MarkerOffsetOneMovesTheMarkToSpareByte48) {
  SchemeSetup s = Geometry();
  s.user_params = {{"Bad Block Marker Offset", 1}};
  ASSERT_TRUE(StartRow(s).Ok());
  EXPECT_EQ(mark_offset, 48u);
  // Starting again with 2 shows that the moved mark does not stick: the offset is back at 0.
  s.user_params = {{"Bad Block Marker Offset", 2}};
  ASSERT_TRUE(StartRow(s).Ok());
  EXPECT_EQ(mark_offset, 0u);
}

TEST_F(SkipMx31Test, ErrorRows) {
  struct Row {
    const char* what;
    SchemeSetup setup;
    // Number of the allocation to refuse, counted from 1.
    uint64_t refuse_alloc;  // 0: none; 1..4 the block maps
    RaisedError want;
  };
  SchemeSetup small = Geometry();
  small.page_size = 512;
  small.spare_size = 16;
  SchemeSetup moved_small = small;
  // Both the marker setting and the page size are wrong here; the expected error shows that the
  // marker is checked first.
  moved_small.user_params = {{"Bad Block Marker Offset", 1}};
  const Row rows[] = {
      {"marker offset 1 on a small page", moved_small, 0, {553, 176, kFile, "Invalid setting for \"BB Marker Offset\""}},
      {"another page", small, 0, {553, 425, kFile, "Skip_MX31 supports 2048 + 64-byte pages only"}},
      {"no memory for a map", Geometry(), 3, {553, 428, kFile, "No enough memory for the block map (4 x 4096 bytes)"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(ErrorOf(BuildRow(r.setup, r.refuse_alloc)), r.want);
    // After a refused third map, the two maps already taken must be given back as well.
    Destroy();
    EXPECT_EQ(prog.host.LiveBlocks(), 0u);
  }
  // The image's table pages: short of them, then a wrong signature.
  prog.host.SetImage(kit::StampedImage(0, (kN - 4) * kBlockBytes + 100, kPpb));
  // The image ends 100 bytes into block 1020, too short for the table pages.
  EXPECT_EQ(ErrorOf(BuildRow(Geometry())), (RaisedError{552, 434, kFile, "ImageBufGet Failed"}));
  TablePage()[3] = 0x41;
  Publish();
  EXPECT_EQ(ErrorOf(BuildRow(Geometry())), (RaisedError{40, 436, kFile, ""}));
  Destroy();
  EXPECT_EQ(prog.host.LiveBlocks(), 0u);
}

// ---- Whole jobs ----

class SkipMx31Job : public JobHarness {};

TEST_F(SkipMx31Job, EverySocketsTableBlocksHoldItsCopyAndTheImage) {
  constexpr uint32_t n = kit::kDevBlocks, b = kit::kBlkBadMax, table = n - 4;
  job::Setup s;
  s.scheme = kScheme;
  // On DUT 1 logical 16383 and 16382 stay in place, while 16381 and 16380 go to 16379 and 16378.
  const std::vector<uint32_t> bad[4] = {{16383}, {3, 16380, 16381}, {}, {5, 6, 16382}};
  for (unsigned dut = 0; dut < 4; ++dut)
    for (uint32_t blk : bad[dut]) s.bad[dut].push_back({blk});
  s.image = job::Image(table, 4);
  std::vector<uint8_t> first(s.image.Page(table, 0), s.image.Page(table, 0) + job::kPageBytes);
  TheTable(n, b).WriteTo(first.data(), kShift);
  // The table is laid into a copy of the page and put back byte by byte, so the job's image holds
  // it before the file is written.
  for (uint32_t i = 0; i < job::kPageBytes; ++i) s.image.Byte(table, 0, i, first[i]);
  // The host's image spans the device: its table block lies 2.2 GB into it.
  kit::SparseImageFile file("skip_mx31_job.bin", uint64_t(n) * job::kBlockBytes);
  file.Write(s.image.Offset(), s.image.Bytes().data(), s.image.Bytes().size());
  Start(s);
  std::string error;
  ASSERT_TRUE(prog.host.MapImage(file.Path(), &error)) << error;
  ASSERT_TRUE(Run({"powerup", "erase", "program", "verify", "powerdown"}));

  EXPECT_EQ(prog.host.SelectedCount(kSelectProgram), 16064u) << "16060..16379 never selected";
  EXPECT_FALSE(prog.host.IsSelected(kSelectProgram, 16060));
  EXPECT_FALSE(prog.host.IsSelected(kSelectProgram, 16379));
  uint8_t cells[job::kPageBytes];
  for (unsigned dut = 0; dut < 4; ++dut) {
    const std::vector<uint8_t> want = Copy(s.image.Page(table, 0), bad[dut], n, b);
    for (uint32_t log = table; log < n; ++log) {
      const uint32_t phys = PhysOf(dut, log);
      // The harness's own map and this file's MapOf must agree before any cells are compared.
      ASSERT_EQ(phys, MapOf(log, bad[dut], n, b));
      for (uint32_t p = 0; p < job::kPages; ++p) {
        prog.Chip(dut)->ReadPage(phys, p, cells);
        // Pages 0 to 7 of every table block hold the patched copy of block 16380; from page 8 on,
        // each block holds its own image pages.
        const uint8_t* expect = p < kSlotPages ? want.data() + p * job::kPageBytes : s.image.Page(log, p);
        EXPECT_EQ(FirstDiff(cells, expect, job::kPageBytes), -1) << "DUT " << dut << " block " << phys << " page " << p;
      }
    }
  }
  EXPECT_TRUE(MarksIntact());
}

}  // namespace skip_mx31_test
