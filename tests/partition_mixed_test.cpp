// Scheme 156, mixed-style partitions: the partition set and its refusals, the four styles' translation and page
// data per socket, the BB-map table pages (read back with a reader of the tests' own, parity against a plain model
// and libfec), the table scan with its verdict, the budget check, the block 0 exchange and the kept blank-check
// answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bbm/partition/BBMgr_MixedStyleMPF.h"
#include "support/BBMapReader.h"
#include "support/SchemeKit.h"
#include "support/UserParams.h"

namespace partition_mixed_test {

// Each test lays out partitions as named parameters, starts scheme 156 with a bad-block list per
// socket, then asks for translations, page sources or page bytes, or reads the log and the fail
// reports. Pages are looked at only after a window has been set over the blocks concerned. The
// scan tests go a step further: they store the table pages each socket received on the simulated
// chips, damage some bytes, and let a new scan rebuild the bad-block lists. One piece of state
// outlives a scheme object, the kept blank-check answer, so the fixture drops it around each test.
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kN = kit::kDevBlocks;
// The refusal rows and both translation errors expect this name in the raised error, together with
// an exact source line number, so moving lines in the scheme's source changes what those tests
// must expect.
const std::string kFile = "BBMgr_MixedStyleMPF";

// A partition: Start, End (kNone: not given), Length and Attribute (kNone: not given).
struct MixPart {
  // Start and end are both inclusive device blocks, while length counts data blocks only. The span
  // 0..99 with length 90 therefore leaves 10 blocks in reserve.
  uint32_t start, end, length, attribute;
};
// Attribute with the style's default budget; no padding when asked.
constexpr uint32_t Style(uint32_t style, bool no_padding = false) {
  // The upper 16 bits carry the bad-block budget, and 0xFFFF there asks for the default; the low
  // bits carry the style and 0x80 is the no-padding flag. Style(2, true) gives 0xFFFF0082, whereas
  // 0x000F0001 is style 1 with a budget of 15.
  return 0xFFFF0000u | style | (no_padding ? 0x80u : 0u);
}

// Parameter names count partitions from 1, but PartStyle, PartMaxBB, FindPartition and the
// "Partition#n" messages count from 0. An End or Attribute of kNone is left out altogether rather
// than passed as a value, which is how the tests reach the scheme's handling of an absent
// parameter.
kit::Params MixParams(const std::vector<MixPart>& parts) {
  kit::Params out = {{kit::kSchemeParam, 156}};
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string n = "QMP Partition " + std::to_string(i + 1);
    out.emplace_back(n + " Start", parts[i].start);
    if (parts[i].end != kNone) out.emplace_back(n + " End", parts[i].end);
    out.emplace_back(n + " Length", parts[i].length);
    if (parts[i].attribute != kNone) out.emplace_back(n + " Attribute", parts[i].attribute);
  }
  return out;
}

class MixedStyle : public SchemeKit {
 protected:
  void SetUp() override {
    SchemeKit::SetUp();
    // The kept answer is static and survives the scheme that gave it, so one left by an earlier
    // test in the same process would decide the result here. Dropping it again in TearDown
    // protects the tests that follow.
    BBMgr_MixedStyleMPF::ForgetKeptBlankCheckAnswer();
  }
  void TearDown() override {
    SchemeKit::TearDown();
    BBMgr_MixedStyleMPF::ForgetKeptBlankCheckAnswer();
  }
  SchemeSetup Setup(const std::vector<MixPart>& parts) {
    SchemeSetup s;
    s.scheme = 156;
    s.user_params = MixParams(parts);
    return s;
  }
  // Needs a scheme 156 already built: for another scheme type the cast yields null, which is
  // dereferenced here.
  BBMgr_MixedStyleMPF& Mixed() { return *dynamic_cast<BBMgr_MixedStyleMPF*>(scheme); }
  // The page socket dut receives for a BB-map page, read with the tests' reader.
  bbmap::Page TablePage(uint32_t blk, uint32_t page, unsigned dut) {
    // The window must already cover blk. A socket without data is recorded as a failure and
    // answered with an empty page, so the loops of the caller go on to the remaining sockets and
    // pages.
    const PageData got = Page(blk, page);
    EXPECT_EQ(got.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    if (got.data[dut] == nullptr) {
      ADD_FAILURE() << "no data for DUT " << dut << " at (" << blk << ", " << page << ")";
      return bbmap::Page{};
    }
    return bbmap::Read(got.data[dut], page);
  }
};

// The range is half open, lo included and hi excluded, to match the blocks one table page
// describes. Page 1 is asked for as 8192..16384, so block 8192 counts and block 16384 does not.
std::set<uint32_t> Within(const std::vector<uint32_t>& blocks, uint32_t lo, uint32_t hi) {
  std::set<uint32_t> out;
  for (uint32_t b : blocks)
    if (b >= lo && b < hi) out.insert(b);
  return out;
}

// ---- The four styles ----

// Style 1 on 0..99 (90 data blocks), style 0 on 100..199, style 3 on 200..209 (10), style 2 on 16376..16383 (2).
const std::vector<MixPart> kFourStyles = {
    {0, 99, 90, Style(1)}, {100, 199, 100, Style(0)}, {200, 209, 10, Style(3)}, {16376, 16383, 2, Style(2)}};
// One list per socket, DUT 0 to DUT 3. They hit each style once: 5 lies in the style 1 partition,
// 150 in style 0, 201 in style 3, and 16383 and 16382 in style 2. Blocks 3000, 9000 and 12000 lie
// in no partition and show up in the tables only.
const kit::BadBlocks kFourStylesBad = {{{}, {5, 150, 3000}, {201, 9000, 16383}, {12000, 16382}}};

TEST_F(MixedStyle, EachStyleTranslatesAndServesEverySocketOnItsOwn) {
  SchemeSetup s = Setup(kFourStyles);
  s.bad = kFourStylesBad;
  ASSERT_TRUE(Start(s).Ok());
  EXPECT_EQ(scheme->BB_QueryStyle(), BBMARK_TABLE);
  EXPECT_EQ(Mixed().BBMapBlock(), 16383u) << "the highest logical block of a BB-map partition";
  EXPECT_EQ(Mixed().TablePagesPerBlock(), 2);
  // The count comes from the style 3 partition, 10 blocks with 2 table pages each, although the
  // BB-map block itself lies in the later style 2 partition.
  EXPECT_EQ(scheme->BB_TableGetNumPages(), 20) << "the first BB-map partition's Length times two";
  // Style 1 forward from Start, style 0 and 3 in place, style 2 backward from End.
  EXPECT_EQ(Translate(5), (Phys{5, 6, 5, 5}));
  EXPECT_EQ(Translate(89), (Phys{89, 90, 89, 89}));
  EXPECT_EQ(Translate(150), (Phys{150, 150, 150, 150}));
  EXPECT_EQ(Translate(201), (Phys{201, 201, 201, 201}));
  // DUT 2 has 16383 bad, so its backward walk starts on 16382 and the next logical block down
  // lands on 16381. DUT 3 has only 16382 bad: it keeps 16383 and steps over 16382 to the same
  // 16381.
  EXPECT_EQ(Translate(16383), (Phys{16383, 16383, 16382, 16383}));
  EXPECT_EQ(Translate(16382), (Phys{16382, 16382, 16381, 16381}));

  // A style-0 or style-3 block bad on one socket gets no data there only.
  SetWindow(kit::ImageWindow::Blocks(150, 1));
  EXPECT_EQ(Sources(150, 7), (std::array<PageRef, 4>{PageRef::Image(150, 7), PageRef::None(), PageRef::Image(150, 7),
                                                     PageRef::Image(150, 7)}));
  SetWindow(kit::ImageWindow::Blocks(200, 10));
  EXPECT_EQ(Sources(201, 7), (std::array<PageRef, 4>{PageRef::Image(201, 7), PageRef::Image(201, 7), PageRef::None(),
                                                     PageRef::Image(201, 7)}));
  EXPECT_EQ(Page(201, 0).data[2], nullptr) << "no table on the socket where the block is bad";

  // Pages 0, 1 and 2 of every BB-map block are that socket's table; page 3 on is the image.
  struct Where {
    uint32_t blk;
    const char* signature;
  };
  // Only the block that BBMapBlock() names is expected to carry "Bbt0"; the other copies, even
  // 16382 in the same partition, carry "1tbB".
  for (const Where w : {Where{200, "1tbB"}, Where{209, "1tbB"}, Where{16382, "1tbB"}, Where{16383, "Bbt0"}}) {
    SetWindow(kit::ImageWindow::Blocks(w.blk, 1));
    for (unsigned dut = 0; dut < 4; ++dut) {
      if (w.blk == 201 && dut == 2) continue;
      SCOPED_TRACE(testing::Message() << "block " << w.blk << " DUT " << dut);
      const std::vector<uint32_t>& bad = kFourStylesBad[dut];
      // A table page holds two bits per block, so its 2048 bytes describe 8192 blocks, and two
      // pages cover the 16384 blocks of the device. Page 2 describes blocks from 16384 on: it must
      // still have signature, flag and parity, but an empty bad list.
      for (uint32_t page = 0; page < 3; ++page) {
        const bbmap::Page t = TablePage(w.blk, page, dut);
        EXPECT_EQ(t.signature, w.signature) << page;
        EXPECT_TRUE(t.parity_ok) << page;
        EXPECT_TRUE(t.flag_ok) << page;
        EXPECT_EQ(t.bad, Within(bad, page * 8192, page * 8192 + 8192)) << page;
      }
      EXPECT_EQ(Source(w.blk, 3, dut), PageRef::Image(w.blk, 3));
    }
  }
  // Bytes of the image outside the table, signature, flag and parity stay the image's.
  SetWindow(kit::ImageWindow::Blocks(209, 1));
  const uint8_t* image = Window().Begin();
  const PageData got = Page(209, 0);
  // A page is four sectors of 528 bytes, 512 of table followed by 16 others. Sector 0 is left out
  // because its bytes 514..517 hold the signature; in sectors 1 to 3 the same four positions, and
  // the byte before them, must still be the image's.
  for (uint32_t s = 1; s < 4; ++s) {
    const uint32_t at = s * 528 + 512;
    EXPECT_EQ(got.data[0][at + 1], image[at + 1]) << s;
    EXPECT_EQ(std::vector<uint8_t>(got.data[0] + at + 2, got.data[0] + at + 6),
              std::vector<uint8_t>(image + at + 2, image + at + 6))
        << s;
  }
}

TEST_F(MixedStyle, TheSpecifiedSectorsAndTheOracleAgree) {
  std::vector<uint8_t> erased(512, 0xFF), block5(512, 0xFF), zero(512, 0x00);
  block5[1] = 0xF3;
  // The model is held to fixed results before it serves as a reference. The ten bytes expected for
  // block5 are looked for again below in a page the scheme built, at 518..527.
  EXPECT_EQ(bbmap::ModelParity(erased.data()),
            (std::vector<uint8_t>{0x3F, 0x27, 0x56, 0xF5, 0x29, 0xD8, 0x61, 0xD9, 0x9D, 0x14}));
  EXPECT_EQ(bbmap::ModelParity(block5.data()),
            (std::vector<uint8_t>{0x5B, 0x02, 0x1C, 0x80, 0x15, 0xC9, 0x49, 0xBE, 0xE9, 0x63}));
  EXPECT_EQ(bbmap::ModelParity(zero.data()), std::vector<uint8_t>(10, 0));
  for (const auto* v : {&erased, &block5, &zero}) {
    const std::vector<uint8_t> fec = bbmap::LibfecParity(v->data());
    // An empty result means there is no libfec parity to compare with, and the fixed vectors above
    // are then the only check on the model.
    if (!fec.empty()) {
      EXPECT_EQ(fec, bbmap::ModelParity(v->data()));
    }
  }
  // Block 5 bad: byte 1 of sector 0 of page 0; block 10000: bits 0-1 of byte 452 of sector 0 of page 1.
  ASSERT_TRUE(Start([&] {
                SchemeSetup s = Setup({{16376, 16383, 2, Style(2)}});
                s.bad[0] = {5, 10000};
                return s;
              }())
                  .Ok());
  SetWindow(kit::ImageWindow::Blocks(16382, 2));
  const PageData p0 = Page(16383, 0);
  // Block 5 is entry 5 % 4 = 1 of byte 5 / 4 = 1, so bits 2-3 are cleared and 0xFF becomes 0xF3.
  // On page 1 block 10000 is entry 1808, which is entry 0 of byte 452, and clearing bits 0-1 gives
  // 0xFC.
  EXPECT_EQ(p0.data[0][1], 0xF3);
  EXPECT_EQ(std::vector<uint8_t>(p0.data[0] + 518, p0.data[0] + 528),
            (std::vector<uint8_t>{0x5B, 0x02, 0x1C, 0x80, 0x15, 0xC9, 0x49, 0xBE, 0xE9, 0x63}));
  EXPECT_EQ(Page(16383, 1).data[0][452], 0xFC);
  // The scan's pages: the two copies on the partition's top blocks, each block's pages in order.
  std::vector<std::pair<int, int>> asked;
  // Two copies of two pages make four valid numbers, 0 to 3. The fifth query must be refused, or
  // the list below would hold an extra pair.
  for (int n = 0; n <= 4; ++n) {
    int block = -1, page = -1;
    if (scheme->BB_TableQueryPage(n, block, page)) asked.emplace_back(block, page);
  }
  EXPECT_EQ(asked, (std::vector<std::pair<int, int>>{{16382, 0}, {16382, 1}, {16383, 0}, {16383, 1}}));
}

// ---- The table scan ----

class MixedStyleScan : public MixedStyle {
 protected:
  // Programs the table pages of every BB-map block as each socket received them onto its own device blocks.
  void WriteTables(const std::vector<uint32_t>& blocks) {
    // Block and page are logical on the way in and differ per socket on the way out: with 16383
    // bad on DUT 1, its copy of logical 16383 goes to device block 16382. Sockets that got no data
    // keep their chip page unchanged.
    for (uint32_t blk : blocks) {
      SetWindow(kit::ImageWindow::Blocks(blk, 1));
      const Phys phys = Translate(blk);
      for (uint32_t page = 0; page < 2; ++page) {
        const PageData got = Page(blk, page);
        for (unsigned d = 0; d < 4; ++d)
          if (got.data[d] != nullptr)
            pages.Set(d, phys[d], page, std::vector<uint8_t>(got.data[d], got.data[d] + kit::kPageBytes));
      }
    }
  }
  // Flips a single bit and writes the whole page back, since pages are stored as complete byte
  // vectors. A second call on the same byte would undo the first.
  void Corrupt(unsigned dut, uint32_t block, uint32_t page, uint32_t at) {
    std::vector<uint8_t> bytes(kit::kPageBytes);
    for (uint32_t j = 0; j < kit::kPageBytes; ++j)
      bytes[j] = static_cast<uint8_t>(pages.Word(dut, block, page, j, 8));
    bytes[at] ^= 0x01;
    pages.Set(dut, block, page, bytes);
  }
  // A power cycle onto the same chips: the tables' blocks read where they lie, the lists not yet told.
  sim::CallResult Scan(uint8_t active = 0x0F) {
    EnableDuts(active);
    // This call has to come before the scan. Without it the bad blocks told at the last power-up
    // would still shift the blocks the scan reads.
    scheme->BB_InitialHandleBBMark();
    return TableScan();
  }
};

TEST_F(MixedStyleScan, EveryCopyIsReadWhereItLiesAndEverySectorCounts) {
  const std::vector<MixPart> parts = {{0, 99, 90, Style(1)}, {16376, 16383, 3, Style(2)}};
  // DUT 1 holds its copies on 16380..16382 and DUT 2 on 16380, 16382 and 16383. The scan reads
  // 16381..16383 on every socket, so both have just two of their three copies within reach, and
  // these must be enough.
  kit::BadBlocks bad = {{{100, 3000, 9000, 12000}, {16383}, {16381, 5000}, {}}};
  SchemeSetup s = Setup(parts);
  s.bad = bad;
  ASSERT_TRUE(Start(s).Ok());
  WriteTables({16381, 16382, 16383});
  // The lists still hold the last chips' bad blocks: the scan reads device blocks 16381..16383 on every socket.
  const sim::CallResult r = Scan();
  ASSERT_TRUE(r.Ok());
  EXPECT_EQ(r.value, SchemeDriver::kSchemeTable);
  EXPECT_EQ(pages_read, (std::vector<std::pair<uint32_t, uint32_t>>{
                            {16381, 0}, {16381, 1}, {16382, 0}, {16382, 1}, {16383, 0}, {16383, 1}}));
  for (unsigned d = 0; d < 4; ++d)
    for (uint32_t b = 0; b < kN; ++b) {
      // Bit d of a scan entry stands for DUT d. All 16384 blocks are compared on each socket, so a
      // block wrongly marked bad is caught as well as one that was missed.
      const bool want = std::count(bad[d].begin(), bad[d].end(), b) != 0;
      if (((scan_table[b] >> d) & 1u) != want) ADD_FAILURE() << "DUT " << d << " block " << b;
    }
  // After the scan the lists' translation is back.
  ASSERT_TRUE(PowerUp(bad).Ok());
  EXPECT_EQ(Translate(16383), (Phys{16383, 16382, 16383, 16383}));
}

TEST_F(MixedStyleScan, ATableIsCompleteOnlyWhenEverySectorPassedOnEveryActiveSocket) {
  const std::vector<MixPart> parts = {{200, 202, 3, Style(3)}};
  const kit::BadBlocks bad = {{{3000}, {12000}, {}, {7000}}};
  struct Case {
    const char* name;
    // The offset is into the 2112-byte page. Bytes 518..527 are the parity of the first sector and
    // 514..517 its signature; 600, 1200 and 1700 fall into the second, third and fourth sector,
    // and 1600 into the fourth too.
    std::vector<std::array<uint32_t, 4>> corrupt;  // DUT, block, page, byte
    uint8_t active;
    int verdict;
  };
  const Case cases[] = {
      {"intact", {}, 0x0F, SchemeDriver::kSchemeTable},
      {"sector 1 parity in every copy on DUT 1", {{1, 200, 0, 520}, {1, 201, 0, 521}, {1, 202, 0, 527}}, 0x0F,
       SchemeDriver::kNoSchemeTable},
      {"sector 3 table byte in every copy of page 1 on DUT 3",
       {{3, 200, 1, 1600}, {3, 201, 1, 1600}, {3, 202, 1, 1600}}, 0x0F, SchemeDriver::kNoSchemeTable},
      {"the signature in every copy on DUT 0", {{0, 200, 1, 514}, {0, 201, 1, 515}, {0, 202, 1, 517}}, 0x0F,
       SchemeDriver::kNoSchemeTable},
      {"two copies of three on DUT 1", {{1, 200, 0, 520}, {1, 202, 0, 520}}, 0x0F, SchemeDriver::kSchemeTable},
      {"each sector in one copy only", {{2, 200, 0, 600}, {2, 201, 0, 1200}, {2, 202, 0, 1700}}, 0x0F,
       SchemeDriver::kSchemeTable},
      {"DUT 1 corrupted but not active", {{1, 200, 0, 520}, {1, 201, 0, 521}, {1, 202, 0, 527}}, 0x0D,
       SchemeDriver::kSchemeTable},
  };
  // Sectors are judged one by one across the copies. In the row with 600, 1200 and 1700 no copy of
  // page 0 is whole, yet each sector is good in two of the three blocks, so the table counts as
  // complete. The same damage in every copy loses it for the active sockets together, even if only
  // one socket has it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SchemeSetup s = Setup(parts);
    s.bad = bad;
    ASSERT_TRUE(StartRow(s).Ok());
    WriteTables({200, 201, 202});
    for (const auto& k : c.corrupt) Corrupt(k[0], k[1], k[2], k[3]);
    const sim::CallResult r = Scan(c.active);
    ASSERT_TRUE(r.Ok());
    EXPECT_EQ(r.value, c.verdict);
    // The entries are checked only after a complete verdict; a failed scan makes no promise about
    // them here.
    if (c.verdict != SchemeDriver::kSchemeTable) continue;
    EXPECT_EQ(scan_table[3000], 0x01);
    // With mask 0x0D DUT 1 takes no part, so its bad block 12000 must stay unmarked.
    EXPECT_EQ(scan_table[12000], (c.active & 2) ? 0x02 : 0x00);
    EXPECT_EQ(scan_table[7000], 0x08) << "a sector past the first of its page, on parity alone";
  }
}

// ---- Initialize ----

TEST_F(MixedStyle, PartitionSetsThatCannotBeLaidOutAreRefused) {
  struct Row {
    const char* name;
    std::vector<MixPart> parts;
    // 0 lets every allocation succeed. The last three rows use one valid partition set with 1, 5
    // and 6, and each value makes a different buffer fail.
    uint64_t refuse_alloc;
    RaisedError error;
  };
  // Limits worth knowing: End is inclusive, so 16383 is the highest accepted and 16384 is refused.
  // The span 10..12 has 3 blocks, too few for a Length of 5. Without an End the data must still
  // fit, and 16380 + 10 = 16390 passes 16384. An open partition counts as reaching block 16383
  // when overlaps are checked.
  const Row rows[] = {
      {"End at the device's block count", {{16000, 16384, 10, Style(2)}}, 0,
       {553, 231, kFile, "Partition End Address exceeds device size."}},
      {"End beyond the device", {{0, 20000, 10, Style(1)}}, 0,
       {553, 231, kFile, "Partition End Address exceeds device size."}},
      {"Length over the span", {{10, 12, 5, Style(1)}}, 0,
       {553, 233, kFile, "Partition Length exceeds partition size (partition 0: Start 10, End 12, Length 5)"}},
      {"Start above End", {{12, 10, 1, Style(0)}}, 0,
       {553, 233, kFile, "Partition Length exceeds partition size (partition 0: Start 12, End 10, Length 1)"}},
      {"no End, data past the device", {{16380, kNone, 10, Style(0)}}, 0,
       {553, 235, kFile,
        "Partition Length exceeds device size (partition 0: Start 16380, Length 10, device blocks 16384)"}},
      {"style 2 without End", {{100, 199, 10, Style(1)}, {300, kNone, 4, Style(2)}}, 0,
       {553, 237, kFile, "Partition#1: style 0x2 skips back from its End, which is not given"}},
      {"style 2 without padding", {{100, 199, 10, Style(2, true)}}, 0,
       {553, 239, kFile, "Partition#0: NO PADDING is not supported with style 0x2"}},
      {"overlapping partitions", {{0, 99, 10, Style(1)}, {50, 149, 10, Style(3)}}, 0,
       {553, 244, kFile,
        "Partitions overlap: QMP Partition 1 (blocks 0..99) and QMP Partition 2 (blocks 50..149)"}},
      {"no End reaches the device's end", {{0, kNone, 10, Style(0)}, {50, 149, 10, Style(3)}}, 0,
       {553, 244, kFile,
        "Partitions overlap: QMP Partition 1 (blocks 0..16383) and QMP Partition 2 (blocks 50..149)"}},
      {"no table page buffer", {{0, 99, 10, Style(1)}}, 1,
       {553, 190, kFile, "No enough memory for a BB map table page (2112 bytes)"}},
      {"no swap page buffer", {{0, 99, 10, Style(1)}}, 5, {553, 192, kFile, "No enough memory for a swap page (2112 bytes)"}},
      {"no bad-block info", {{0, 99, 10, Style(1)}}, 6, {32, 284, kFile, "assert failed: m_BadBlockInfo_p"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The refusal comes while the scheme is built, before any power-up or bad-block list.
    const sim::CallResult r = BuildRow(Setup(row.parts), row.refuse_alloc);
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(ErrorOf(r), row.error);
  }
}

TEST_F(MixedStyle, ParametersGiveStyleBudgetAndSelection) {
  kit::Params params = MixParams({{2, 11, 8, Style(1)},
                                                                    {12, 21, 10, Style(0)},
                                                                    {22, 31, 5, Style(3)},
                                                                    {40, 49, 6, 0x000700FFu},
                                                                    {50, 59, 4, kNone},
                                                                    {60, 60, 1, Style(3)},
                                                                    {61, 70, 2, Style(2)}});
  params.emplace_back("QMP Partition 5 maxBB", kNone);
  // Partition 7's Style below does take effect: it replaces the style 2 of the Attribute and reads
  // back as -1.
  params.emplace_back("QMP Partition 6 Style", 7);  // changes nothing
  params.emplace_back("QMP Partition 7 Style", kNone);
  SchemeSetup s;
  s.scheme = 156;
  s.user_params = params;
  s.img_blocks = 80;
  ASSERT_TRUE(Start(s).Ok());
  struct Want {
    int32_t style;
    uint32_t budget;
  };
  // Default budgets for the spans of 10: style 1 gets 10 - 8 = 2, style 0 gets 9 and style 3 gets
  // 8. The style 3 partition of a single block gets 0 instead of a wrapped negative number.
  // Partition 4 takes its 7 from the Attribute, and partition 5 keeps the kNone of its maxBB.
  const Want want[] = {{1, 2}, {0, 9}, {3, 8}, {1, 7}, {1, kNone}, {3, 0}, {-1, 8}};
  for (uint32_t i = 0; i < 7; ++i) {
    EXPECT_EQ(Mixed().PartStyle(i), want[i].style) << i;
    EXPECT_EQ(Mixed().PartMaxBB(i), want[i].budget) << i;
  }
  // Blocks of no partition are deselected; BB-map blocks selected; the others keep the host's choice.
  std::vector<uint32_t> deselected, selected;
  for (const sim::HostEvent& e : prog.host.Events())
    if (e.kind == sim::HostEventKind::kSectorSelectSet) (e.arg2 ? selected : deselected).push_back(e.arg1);
  // Half-open ranges that follow Length, not End: partition 1 spans 2..11 but owns only 2..9, so
  // its reserve blocks 10 and 11 are deselected too. Partitions 2 and 3 touch and are written as
  // one range, 12..26, and so are partitions 6 and 7, 60..62.
  const std::vector<std::pair<uint32_t, uint32_t>> owned = {{2, 10}, {12, 27}, {40, 46}, {50, 54}, {60, 63}};
  std::vector<uint32_t> outside;
  for (uint32_t b = 0; b < 80; ++b)
    if (std::none_of(owned.begin(), owned.end(), [b](const auto& r) { return b >= r.first && b < r.second; }))
      outside.push_back(b);
  EXPECT_EQ(deselected, outside);
  EXPECT_EQ(selected, (std::vector<uint32_t>{22, 23, 24, 25, 26, 60}));
  // An unsupported style raises 40 at translation.
  const sim::CallResult r = prog.host.Call("translate", [&] {
    // Block 61 is the first block of partition 7, whose style is -1. Start succeeds with such a
    // partition; only translating one of its blocks raises.
    uint32_t phys[4];
    return scheme->BlockNumTranslate(61, phys);
  });
  EXPECT_EQ(ErrorOf(r), (RaisedError{40, 355, kFile, ""}));
}

// A no-padding partition drops its reserve from the data of every partition above it: those own the logical
// blocks below their own Start.
TEST_F(MixedStyle, PartitionsMovedByNoPaddingOwnTheBlocksTheyMovedTo) {
  // The first partition drops its 10 reserve blocks, so those above move down by 10: Start 20
  // becomes 10, Start 30 becomes 20, and End 39 becomes 29. Only the logical numbers move, which
  // is why logical 10 still translates to device block 20.
  SchemeSetup s = Setup({{0, 19, 10, Style(1, true)}, {20, 29, 10, Style(0)}, {30, 39, 4, Style(2)}});
  s.img_blocks = 40;
  s.bad[1] = {3, 36};
  ASSERT_TRUE(Start(s).Ok());
  EXPECT_EQ(Mixed().DatafileStart(1), 10u);
  EXPECT_EQ(Mixed().DatafileStart(2), 20u);
  // 16 is the answer for a block without an owner. The style 2 partition owns the top 4 of its ten
  // blocks, 26..29, so 20..25 belong to nobody.
  const uint32_t owner[] = {0, 0, 1, 1, 16, 16, 2, 2, 16};
  const uint32_t logical[] = {0, 9, 10, 19, 20, 25, 26, 29, 30};
  for (size_t i = 0; i < 9; ++i) EXPECT_EQ(Mixed().FindPartition(static_cast<int>(logical[i])), owner[i]) << logical[i];
  EXPECT_EQ(Translate(9), (Phys{9, 10, 9, 9}));
  EXPECT_EQ(Translate(10), (Phys{20, 20, 20, 20}));
  // Logical 26 is the fourth block back from End. On DUT 1 the walk takes 39, 38 and 37, skips the
  // bad 36 and ends on 35.
  EXPECT_EQ(Translate(26), (Phys{36, 35, 36, 36}));
  EXPECT_EQ(Translate(29), (Phys{39, 39, 39, 39}));
  EXPECT_EQ(Mixed().BBMapBlock(), 29u);
}

// ---- Power-up ----

TEST_F(MixedStyle, ASocketOverBudgetOrWhoseTableWouldMarkItsBlockFails) {
  // Style 1 on 0..19 with 10 data blocks and a budget of 15 (reserve 10); style 3 on 16380..16383.
  SchemeSetup s = Setup({{0, 19, 10, 0x000F0001u}, {100, 199, 50, Style(0)}, {16380, 16383, 4, Style(3)}});
  for (uint32_t b = 1; b <= 11; ++b) s.bad[2].push_back(b);  // one over the reserve
  // Entry 8000 is table byte 2000, which is byte 464 of the fourth sector. With the sectors 528
  // bytes apart it lands on page byte 3 * 528 + 464 = 2048, the first spare byte. Block 8004 falls
  // on byte 2049 and leaves that byte alone.
  s.bad[0] = {8000};                                          // its table entry is page 0's spare byte 0
  s.bad[1] = {16193};                                         // page 1's spare byte 0
  s.bad[3] = {1, 2, 3, 8004, 16196};                          // within budget; entries beside the mark
  const sim::CallResult r = Start(s);
  ASSERT_TRUE(r.Ok());
  EXPECT_EQ(r.value, 0);
  std::vector<std::pair<uint8_t, uint8_t>> reports;
  for (const sim::FailReport& f : FailReports()) reports.emplace_back(f.op, f.mask);
  EXPECT_EQ(reports, (std::vector<std::pair<uint8_t, uint8_t>>{
                         {AlgorithmTypes::BBMARK, 0x01}, {AlgorithmTypes::BBMARK, 0x02}, {AlgorithmTypes::BBMARK, 0x04}}));
  const std::vector<std::string> want = {
      "Bad block #8000 on DUT0 would put a bad block mark into the BB map table pages\n",
      "Bad block #16193 on DUT1 would put a bad block mark into the BB map table pages\n",
      "There are too many bad blocks(11) in partition#0 on DUT2, only #10 BB allowed\n"};
  for (const std::string& line : want) EXPECT_EQ(std::count(EventLog().begin(), EventLog().end(), line), 1) << line;

  // The host's answer 0 ends the check at once.
  Fresh();
  prog.host.PushFailAnswer(0);
  const sim::CallResult stopped = Start(s);
  EXPECT_EQ(stopped.value, 1);
  // The same setup gave three reports above, so a single one shows that the later sockets were not
  // reported after the host refused to go on.
  EXPECT_EQ(FailReports().size(), 1u);
}

// ---- Program and verify exchange block 0 with the BB-map block ----

TEST_F(MixedStyle, BlockZeroAndTheBBMapBlockChangePlacesOnlyWhenBothHaveAPartition) {
  SchemeSetup s = Setup({{0, 9, 8, Style(1)}, {10, 13, 4, Style(3)}});
  s.bad[1] = {0};
  ASSERT_TRUE(Start(s).Ok());
  SetHostImage(16);
  // The window spans both ends of the exchange, since the data served at block 0 comes from block
  // 13 and the other way round.
  SetWindow(kit::ImageWindow::Blocks(0, 16));
  for (uint32_t op : {kHostOpProgram, kHostOpVerify}) {
    prog.host.SetCurrentOp(op);
    EXPECT_EQ(Translate(0), (Phys{13, 13, 13, 13})) << op;
    // The exchange comes before the bad-block skip: logical 13 takes the place of logical 0, and
    // that place is device block 1 on DUT 1, where block 0 is bad.
    EXPECT_EQ(Translate(13), (Phys{0, 1, 0, 0})) << op;
    EXPECT_EQ(Source(0, 5, 0), PageRef::Image(13, 5));
    EXPECT_EQ(Source(13, 5, 1), PageRef::Image(0, 5));
    EXPECT_EQ(Page(0, 0).mode, BadBlockMgr::DATA_MODE_PER_SOCKET) << "the BB-map block's table at block 0's turn";
  }
  prog.host.SetCurrentOp(kHostOpRead);
  EXPECT_EQ(Translate(0), (Phys{0, 1, 0, 0}));
  EXPECT_EQ(ReadSource(0, 5), PageRef::Image(0, 5));

  // No partition at block 0: nothing changes places, and block 0 is never translated.
  s = Setup({{4, 9, 4, Style(1)}, {10, 13, 4, Style(3)}});
  ASSERT_TRUE(StartRow(s).Ok());
  prog.host.SetCurrentOp(kHostOpProgram);
  EXPECT_EQ(Translate(13), (Phys{13, 13, 13, 13}));
}

// The answer depends on the style, false for style 1 and true for style 0, but the first one given
// holds for schemes built later until it is dropped. The last two steps repeat the check the other
// way round, with true kept over a style 1 set.
TEST_F(MixedStyle, TheBlankCheckAnswerIsKeptForTheModulesLife) {
  ASSERT_TRUE(BuildRow(Setup({{0, 9, 8, Style(1)}})).Ok());
  EXPECT_FALSE(scheme->BBMDisturbBlankCheck());
  ASSERT_TRUE(BuildRow(Setup({{0, 9, 8, Style(0)}})).Ok());
  EXPECT_FALSE(scheme->BBMDisturbBlankCheck()) << "the first answer";
  BBMgr_MixedStyleMPF::ForgetKeptBlankCheckAnswer();
  EXPECT_TRUE(scheme->BBMDisturbBlankCheck());
  ASSERT_TRUE(BuildRow(Setup({{0, 9, 8, Style(1)}})).Ok());
  EXPECT_TRUE(scheme->BBMDisturbBlankCheck());
}

// An empty set is accepted at start-up and leaves a scheme without a table, whose BBMapBlock is
// kNone. Translating then raises the same code 40 as an unsupported style but from a different
// line, 340 instead of 355, because no partition is found at all.
TEST_F(MixedStyle, WithoutPartitionsNothingIsMappedOrSelected) {
  ASSERT_TRUE(Start(Setup({})).Ok());
  EXPECT_EQ(scheme->BB_QueryStyle(), BBMARK_DEFAULT);
  EXPECT_EQ(Mixed().BBMapBlock(), kNone);
  int block = 0, page = 0;
  EXPECT_EQ(scheme->BB_TableQueryPage(0, block, page), 0);
  const sim::CallResult r = prog.host.Call("translate", [&] {
    uint32_t phys[4];
    return scheme->BlockNumTranslate(0, phys);
  });
  EXPECT_EQ(ErrorOf(r), (RaisedError{40, 340, kFile, ""}));
}

}  // namespace partition_mixed_test
