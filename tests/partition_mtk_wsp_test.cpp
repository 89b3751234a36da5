// Scheme 148: the reserved area at the top of the device, each socket's replacements from its start, the two
// table blocks on the socket's highest good blocks with the next reserve block, the bit mask and the list of
// replaced blocks, the spare code of those pages against a plain bit-by-bit model, refusals, the sockets failed
// for tables too small, and a whole job.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/JobHarness.h"
#include "support/SchemeKit.h"
#include "support/TestBytes.h"
#include "support/UserParams.h"

namespace partition_mtk_wsp_test {

using kit::Le16;

constexpr uint32_t kScheme = 148;
constexpr uint32_t kN = kit::kDevBlocks;
constexpr const char* kFile = "BBMgr_MTK_WSP";
constexpr uint32_t kUnmapped = 0xFFFFFFFFu;

// The code of one 256-byte chunk from its definition: bit j of c1 (c2) is the parity of the bits whose address
// 8 x byte + bit has bit j set (clear).
void PlainChunkCode(const uint8_t* chunk, uint16_t* c1, uint16_t* c2) {
  *c1 = 0;
  *c2 = 0;
  for (uint32_t a = 0; a < 256 * 8; ++a) {
    if (((chunk[a / 8] >> (a % 8)) & 1u) == 0) continue;
    for (unsigned j = 0; j < 11; ++j) {
      if ((a >> j) & 1u)
        *c1 = static_cast<uint16_t>(*c1 ^ (1u << j));
      else
        *c2 = static_cast<uint16_t>(*c2 ^ (1u << j));
    }
  }
}

// A generated table page read back: main bytes [from, to) hold `want`, every other main byte the image's; each
// chunk's code at spare 8 + 16 (k / 2) + 4 (k % 2) matches the page's own main area; the other spare bytes the
// image's.
::testing::AssertionResult IsTablePage(const uint8_t* page, const uint8_t* image, uint32_t from,
                                       const std::vector<uint8_t>& want) {
  for (uint32_t i = 0; i < kit::kMainBytes; ++i) {
    const bool field = i >= from && i < from + want.size();
    const uint8_t expect = field ? want[i - from] : image[i];
    if (page[i] != expect)
      return ::testing::AssertionFailure() << "main byte " << i << " is " << int(page[i]) << ", not " << int(expect);
  }
  std::vector<bool> code(kit::kSpareWords, false);
  for (uint32_t k = 0; k < 8; ++k) {
    const uint32_t at = 8 + 16 * (k / 2) + 4 * (k % 2);
    uint16_t c1 = 0, c2 = 0;
    PlainChunkCode(page + 256 * k, &c1, &c2);
    const uint8_t* spare = page + kit::kMainBytes + at;
    if (Le16(spare) != c1 || Le16(spare + 2) != c2)
      return ::testing::AssertionFailure() << "chunk " << k << " code " << Le16(spare) << "/" << Le16(spare + 2)
                                           << ", the model says " << c1 << "/" << c2;
    for (uint32_t b = 0; b < 4; ++b) code[at + b] = true;
  }
  for (uint32_t s = 0; s < kit::kSpareWords; ++s)
    if (!code[s] && page[kit::kMainBytes + s] != image[kit::kMainBytes + s])
      return ::testing::AssertionFailure() << "spare byte " << s << " changed";
  return ::testing::AssertionSuccess();
}

std::vector<uint8_t> Ff(uint32_t n) { return std::vector<uint8_t>(n, 0xFF); }

class WspScheme : public SchemeKit {
 protected:
  SchemeSetup Setup(uint32_t table, uint32_t mask) {
    SchemeSetup s;
    s.scheme = kScheme;
    s.user_params = {{"Bad Block Table Size", table}, {"Bit Mask Table Size", mask}};
    return s;
  }
  const uint8_t* ImagePage(uint32_t blk, uint32_t page) {
    return Window().Begin() + (uint64_t(blk) * kit::kPagesPerBlk + page) * kit::kPageBytes - Window().FirstByte();
  }
};

// Table size 100: reserved area 16282..16383. DUT 0: bad 5 and 16300; DUT 1: bad N - 1; DUT 3: bad 7.
TEST_F(WspScheme, ReplacementsComeFromTheReservedAreaAndTheTablesSitOnTheTopGoodBlocks) {
  SchemeSetup s = Setup(100, 2048);
  s.bad[0] = {5, 16300};
  s.bad[1] = {kN - 1};
  s.bad[3] = {7};
  prog.host.SelectAll(kSelectProgram, true);
  ASSERT_TRUE(StartRow(s).Ok());
  for (uint32_t b = 16270; b < kN; ++b)
    EXPECT_EQ(prog.host.IsSelected(kSelectProgram, b), b < 16282 || b >= 16382) << b;
  EXPECT_EQ(Translate(5), (Phys{16282, 5, 5, 5}));
  EXPECT_EQ(Translate(7), (Phys{7, 7, 7, 16282}));
  EXPECT_EQ(Translate(16281), (Phys{16281, 16281, 16281, 16281}));
  EXPECT_EQ(Translate(16300), (Phys{kUnmapped, kUnmapped, kUnmapped, kUnmapped}));
  EXPECT_EQ(Translate(kN - 1), (Phys{kN - 1, kN - 2, kN - 1, kN - 1}));
  EXPECT_EQ(Translate(kN - 2), (Phys{kN - 2, kN - 3, kN - 2, kN - 2}));
  EXPECT_EQ(ProgBlocks(), kN);
  EXPECT_TRUE(FailReports().empty());

  SetWindow(kit::ImageWindow::Blocks(kN - 2, 2));
  for (uint32_t blk : {kN - 2, kN - 1}) {
    SCOPED_TRACE(testing::Message() << "block " << blk);
    const PageData p0 = Page(blk, 0);  // each page in the scheme's buffers until the next one is asked for
    ASSERT_EQ(p0.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    EXPECT_TRUE(IsTablePage(p0.data[0], ImagePage(blk, 0), 12, {0x9B, 0x3F}));  // 16283
    EXPECT_TRUE(IsTablePage(p0.data[2], ImagePage(blk, 0), 12, {0x9A, 0x3F}));  // 16282
    const PageData p3 = Page(blk, 3);
    std::vector<uint8_t> mask = Ff(2048);
    mask[0] = 0xDF;  // block 5
    EXPECT_TRUE(IsTablePage(p3.data[0], ImagePage(blk, 3), 0, mask));
    EXPECT_TRUE(IsTablePage(p3.data[1], ImagePage(blk, 3), 0, Ff(2048)));
    const PageData p4 = Page(blk, 4);
    std::vector<uint8_t> list = Ff(100);
    list[0] = 0x05;
    list[1] = 0x00;
    EXPECT_TRUE(IsTablePage(p4.data[0], ImagePage(blk, 4), 0, list));
    list[0] = 0x07;
    EXPECT_TRUE(IsTablePage(p4.data[3], ImagePage(blk, 4), 0, list));
    for (uint32_t page : {1u, 2u, 5u, 63u}) EXPECT_EQ(Sources(blk, page), (std::array<PageRef, 4>{
                                                                             PageRef::Image(blk, page),
                                                                             PageRef::Image(blk, page),
                                                                             PageRef::Image(blk, page),
                                                                             PageRef::Image(blk, page)}));
    EXPECT_EQ(scheme->NumWordsProgPerPageGet(blk, 1), kit::kMainWords + kit::kSpareWords);
  }
  EXPECT_EQ(Sources(16300, 0)[0], PageRef::None());
}

// Table size 2500 on 2048-byte pages: the list fills page 4 and 5 (1024 bytes each) and 452 bytes of page 6.
TEST_F(WspScheme, ALongListSpansSeveralPages) {
  SchemeSetup s = Setup(2500, 16);
  s.bad[0] = {5};
  ASSERT_TRUE(StartRow(s).Ok());
  SetWindow(kit::ImageWindow::Blocks(kN - 1, 1));
  std::vector<uint8_t> first = Ff(1024);
  first[0] = 0x05;
  first[1] = 0x00;
  EXPECT_TRUE(IsTablePage(Page(kN - 1, 4).data[0], ImagePage(kN - 1, 4), 0, first));
  EXPECT_TRUE(IsTablePage(Page(kN - 1, 5).data[0], ImagePage(kN - 1, 5), 0, Ff(1024)));
  EXPECT_TRUE(IsTablePage(Page(kN - 1, 6).data[0], ImagePage(kN - 1, 6), 0, Ff(452)));
  EXPECT_EQ(Source(kN - 1, 7), PageRef::Image(kN - 1, 7));
}

TEST_F(WspScheme, UnsoundSettingsAreRefused) {
  const struct {
    const char* what;
    kit::Params params;
    std::optional<uint32_t> pages_per_blk;
    std::optional<uint32_t> img_blocks;
    RaisedError want;  // code 0: accepted
  } rows[] = {
      {"no table size", {{"Bit Mask Table Size", 16}}, {}, {}, {553, 96, kFile, "Missing parameter: Bad Block Table Size"}},
      {"no mask size", {{"Bad Block Table Size", 16}}, {}, {}, {553, 99, kFile, "Missing parameter: Bit Mask Table Size"}},
      {"reserved area beyond the device",
       {{"Bad Block Table Size", kN - 1}, {"Bit Mask Table Size", 16}},
       {},
       {},
       {553, 97, kFile,
        "Invalid setting for \"Bad Block Table Size\" (16383: the reserved area and the table pages must fit the device "
        "and the block)"}},
      {"reserved area the whole device",
       {{"Bad Block Table Size", kN - 2}, {"Bit Mask Table Size", 16}},
       {},
       {},
       {553, 126, kFile, "UBA start block is in RBA area."}},
      {"table pages beyond the block",
       {{"Bad Block Table Size", 4097}, {"Bit Mask Table Size", 16}},
       8,
       {},
       {553, 97, kFile,
        "Invalid setting for \"Bad Block Table Size\" (4097: the reserved area and the table pages must fit the device "
        "and the block)"}},
      {"table pages up to the block's last page", {{"Bad Block Table Size", 4096}, {"Bit Mask Table Size", 16}}, 8, {},
       {0, 0, "", ""}},
      {"mask beyond the main area",
       {{"Bad Block Table Size", 16}, {"Bit Mask Table Size", 2049}},
       {},
       {},
       {553, 100, kFile, "Invalid setting for \"Bit Mask Table Size\" (2049: more than the main area holds)"}},
      {"mask the main area", {{"Bad Block Table Size", 16}, {"Bit Mask Table Size", 2048}}, {}, {}, {0, 0, "", ""}},
      {"image beyond the device",
       {{"Bad Block Table Size", 16}, {"Bit Mask Table Size", 16}},
       {},
       kN + 1,
       {553, 118, kFile, "Image blks exceed device blks"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    SchemeSetup s;
    s.scheme = kScheme;
    s.user_params = row.params;
    s.pages_per_blk = row.pages_per_blk;
    s.img_blocks = row.img_blocks;
    const sim::CallResult r = BuildRow(s);
    if (row.want.code == 0)
      EXPECT_TRUE(r.Ok()) << r.message;
    else
      EXPECT_EQ(ErrorOf(r), row.want);
  }
}

// Table size 100 holds 50 entries: DUT 1's 60 bad blocks below the reserved area fail it, DUT 2's 50 fit. A bit
// mask of one byte covers blocks 0..7: DUT 0's bad block 9 fails it, DUT 3's bad block 7 fits.
TEST_F(WspScheme, ASocketWhoseBadBlocksDoNotFitItsTablesIsFailed) {
  SchemeSetup lists = Setup(100, 2048);
  for (uint32_t b = 10; b < 70; ++b) lists.bad[1].push_back(b);
  for (uint32_t b = 10; b < 60; ++b) lists.bad[2].push_back(b);
  SchemeSetup mask = Setup(100, 1);
  mask.bad[0] = {9};
  mask.bad[3] = {7};
  const struct {
    const SchemeSetup& setup;
    uint8_t failed;
    const char* line;
  } rows[] = {{lists, 0x2, "Bad block Table overflow : 60 bad blocks on DUT2 \n"},
              {mask, 0x1, "Bad block Table overflow : 1 bad blocks on DUT1 \n"}};
  for (const auto& row : rows) {
    ASSERT_TRUE(StartRow(row.setup).Ok());
    ASSERT_EQ(FailReports().size(), 1u);
    EXPECT_EQ(FailReports()[0].mask, row.failed);
    EXPECT_EQ(FailReports()[0].op, AlgorithmTypes::READ);
    EXPECT_EQ(FailReports()[0].data, 1);
    const std::vector<std::string>& log = EventLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), std::string(row.line)), 1);
  }
  ASSERT_TRUE(StartRow(lists).Ok());
  EXPECT_EQ(Translate(59)[2], 16282u + 49);
  ASSERT_TRUE(StartRow(mask).Ok());
  EXPECT_EQ(Translate(7)[3], 16282u);

  // The host's answer 0 ends the scan at the first report.
  SchemeSetup both = lists;
  both.bad[3] = lists.bad[1];
  Fresh();
  prog.host.PushFailAnswer(0);
  const sim::CallResult r = Start(both);
  ASSERT_TRUE(r.Ok());
  EXPECT_EQ(r.value, 1);
  EXPECT_EQ(FailReports().size(), 1u);
}

// ---- A whole job ----

class WspJob : public JobHarness {};

// The host hands the image in two windows: blocks 0..7, then the top eight blocks with the two table blocks.
// DUT 0: bad 5 and 16300; DUT 1: bad N - 1; DUT 3: bad 7.
TEST_F(WspJob, DataTablesAndReplacementsLandOnEverySocket) {
  job::Setup s;
  s.scheme = kScheme;
  s.params = {{"Bad Block Table Size", 100}, {"Bit Mask Table Size", 2048}};
  s.bad[0] = {{5}, {16300}};
  s.bad[1] = {{kN - 1}};
  s.bad[3] = {{7}};
  s.image = job::Image(0, 8);
  s.read_dut = 0;
  Start(s);
  ASSERT_TRUE(Run({"powerup", "program", "verify"}));
  const uint32_t repl[4] = {5, 99, 99, 7};  // the block replaced by 16282 on each socket
  for (unsigned dut = 0; dut < 4; ++dut) {
    job::BlockMap map;
    for (uint32_t log = 0; log < 8; ++log) map.emplace_back(log, log == repl[dut] ? 16282u : log);
    EXPECT_TRUE(ImageAt(dut, map)) << "DUT " << dut;
  }

  m_setup.image = job::Image(kN - 8, 8);
  ASSERT_TRUE(Run({"program", "verify", "powerdown"}));
  EXPECT_TRUE(prog.host.FailReports().empty());
  prog.bus.Flush();
  const uint32_t next[4] = {16283, 16282, 16282, 16283};
  uint8_t cells[job::kPageBytes];
  for (unsigned dut = 0; dut < 4; ++dut) {
    const sim::NandChip* chip = prog.Chip(dut);
    const uint32_t top = dut == 1 ? kN - 2 : kN - 1;
    for (uint32_t i = 0; i < 2; ++i) {
      const uint32_t phys = top - i, log = kN - 1 - i;
      SCOPED_TRACE(testing::Message() << "DUT " << dut << " block " << phys);
      chip->ReadPage(phys, 0, cells);
      EXPECT_TRUE(IsTablePage(cells, m_setup.image.Page(log, 0), 12,
                              {static_cast<uint8_t>(next[dut]), static_cast<uint8_t>(next[dut] >> 8)}));
      chip->ReadPage(phys, 3, cells);
      std::vector<uint8_t> mask = Ff(2048);
      if (repl[dut] < 8) mask[0] = static_cast<uint8_t>(~(1u << repl[dut]));
      EXPECT_TRUE(IsTablePage(cells, m_setup.image.Page(log, 3), 0, mask));
      chip->ReadPage(phys, 4, cells);
      std::vector<uint8_t> list = Ff(100);
      if (repl[dut] < 8) list[0] = static_cast<uint8_t>(repl[dut]), list[1] = 0x00;
      EXPECT_TRUE(IsTablePage(cells, m_setup.image.Page(log, 4), 0, list));
      for (uint32_t p : {1u, 2u, 5u, 33u, 63u}) {
        chip->ReadPage(phys, p, cells);
        EXPECT_EQ(std::memcmp(cells, m_setup.image.Page(log, p), job::kPageBytes), 0) << "page " << p;
      }
    }
    std::vector<uint32_t> erased;  // the rest of the reserved area below the table blocks
    for (uint32_t b = repl[dut] < 8 ? 16283 : 16282; b < top - 1; ++b)
      if (!chip->IsFactoryBad(b)) erased.push_back(b);
    EXPECT_TRUE(Erased(dut, erased)) << "DUT " << dut;
  }
  EXPECT_TRUE(MarksIntact());
}

}  // namespace partition_mtk_wsp_test
