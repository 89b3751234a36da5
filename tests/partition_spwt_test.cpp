// Scheme 183 "Skip in Partitions with Table": pairs skipped whole, the per-socket table pages of the first eight
// blocks of partition 1 read field by field, and their BCH code checked against a bit-by-bit model, on a page of
// 4096 + 128 bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "support/PartitionParams.h"
#include "support/ProgsimRun.h"
#include "support/SchemeKit.h"
#include "support/TestBytes.h"
#include "support/UserParams.h"

namespace partition_spwt_test {

using kit::Bytes;
using Blocks = std::vector<uint32_t>;

constexpr uint32_t kScheme = 183;
constexpr const char* kFile = "BBMgr_Skip_Partition_Table";
constexpr uint32_t kN = 4096;
constexpr uint32_t kMain = 4096, kSpare = 128, kPage = kMain + kSpare;
constexpr uint32_t kNo = 0xFFFFFFFFu;

// A patched field: the value's low 16 bits little-endian, then two zero bytes.
uint32_t Field(const uint8_t* page, uint32_t at) {
  EXPECT_EQ(page[at + 2], 0) << at;
  EXPECT_EQ(page[at + 3], 0) << at;
  return uint32_t(page[at]) | uint32_t(page[at + 1]) << 8;
}

// t = 8 BCH over GF(2^13), bit by bit: the generator's coefficients (x^0 first), the message bits in the
// layout's order (main bytes in swapped pairs, then spare bytes 2, 1, 0, each from bit 0), highest power first;
// the remainder's coefficient of x^(8j + i) in bit i of byte j.
std::array<uint8_t, 13> PlainCode(const uint8_t* main512, const uint8_t* spare3) {
  static const char* const g =
      "110001001101111100100011101000111000001011100001110010000011000011011110000001110010100010011111101010001";
  constexpr unsigned kD = 104;
  std::vector<uint8_t> reg(kD, 0);
  const auto feed = [&](uint8_t byte) {
    for (unsigned b = 0; b < 8; ++b) {
      const uint8_t fb = static_cast<uint8_t>(((byte >> b) & 1u) ^ reg[kD - 1]);
      for (unsigned i = kD - 1; i > 0; --i) reg[i] = static_cast<uint8_t>(reg[i - 1] ^ (fb & (g[i] == '1')));
      reg[0] = static_cast<uint8_t>(fb & (g[0] == '1'));
    }
  };
  for (unsigned k = 0; k < 512; k += 2) feed(main512[k + 1]), feed(main512[k]);
  feed(spare3[2]), feed(spare3[1]), feed(spare3[0]);
  std::array<uint8_t, 13> out{};
  for (unsigned n = 0; n < kD; ++n) out[n / 8] = static_cast<uint8_t>(out[n / 8] | reg[n] << (n % 8));
  return out;
}

::testing::AssertionResult SectorCoded(const uint8_t* page, uint32_t s) {
  const uint8_t* spare = page + kMain + 16 * s;
  const std::array<uint8_t, 13> want = PlainCode(page + 512 * s, spare);
  if (!std::equal(want.begin(), want.end(), spare + 3)) return ::testing::AssertionFailure() << "sector " << s;
  return ::testing::AssertionSuccess();
}

class SpwtScheme : public SchemeKit {
 protected:
  static SchemeSetup Setup(uint32_t ppb = 64) {
    SchemeSetup s;
    s.scheme = kScheme;
    s.dev_blocks = kN;
    s.page_size = kMain;
    s.spare_size = kSpare;
    s.pages_per_blk = ppb;
    return s;
  }
  void TableWindow(uint32_t ppb = 64) { SetWindow(kit::ImageWindow::Blocks(64, 8, ppb, kMain, kPage)); }
  // The window's bytes of a page of the table blocks.
  uint8_t* ImagePage(uint32_t blk, uint32_t page, uint32_t ppb = 64) {
    return Window().Begin() + (uint64_t(blk - 64) * ppb + page) * kPage;
  }
  uint32_t MapOf(unsigned d, uint32_t log) { return Translate(log)[d]; }
  bool Logged(const std::string& line) const {
    return std::find(EventLog().begin(), EventLog().end(), line) != EventLog().end();
  }
};

TEST_F(SpwtScheme, PairsWithABadBlockAreSkippedWhole) {
  SchemeSetup s = Setup();
  s.bad = {Blocks{}, {65}, {66, 67, 200}, {2, 3000}};
  ASSERT_TRUE(Start(s).Ok());
  EXPECT_EQ(Translate(64), (Phys{64, 66, 64, 64}));
  EXPECT_EQ(Translate(65), (Phys{65, 67, 65, 65}));
  EXPECT_EQ(Translate(66), (Phys{66, 68, 68, 66}));
  EXPECT_EQ(Translate(2), (Phys{2, 2, 2, 4}));  // partition 0 from block 0
  EXPECT_EQ(Translate(3), (Phys{3, 3, 3, 5}));
  EXPECT_EQ(Translate(63), (Phys{63, 63, 63, 65}));
  EXPECT_EQ(ProgBlocks(), kN - 208);
  // The free pairs follow partition 1; the last pairs that leave the device are not counted.
  EXPECT_EQ(Translate(kN - 208), (Phys{kN - 208, kN - 206, kN - 204, kN - 206}));
  EXPECT_EQ(Translate(kN - 5)[2], kN - 1);
  EXPECT_EQ(Translate(kN - 4)[2], kNo);
  EXPECT_EQ(Translate(kN - 1)[2], kNo);
  EXPECT_TRUE(Logged("Partition 1 nStart Block = 0x40, Length = 0xec0, Free Block Num = 0xD0, Data Start block = 0x70\n"));
  EXPECT_FALSE(prog.host.IsSelected(kSelectProgram, 63));
  EXPECT_TRUE(prog.host.IsSelected(kSelectProgram, 64));
}

TEST_F(SpwtScheme, TablePagesCarryThePairPositionsOfEachSocket) {
  SchemeSetup s = Setup();
  s.bad = {Blocks{}, {65}, {66, 67, 200}, {112, 113, 4000}};
  ASSERT_TRUE(Start(s).Ok());
  TableWindow();
  const uint32_t counts[4][2] = {{kN - 64, 0}, {kN - 64 - 2, 2}, {kN - 64 - 4, 4}, {kN - 64 - 4, 4}};
  for (uint32_t blk : {64u, 65u, 70u}) {
    for (uint32_t page : {0u, 1u, 6u, 7u}) {
      const PageData pd = Page(blk, page);
      ASSERT_EQ(pd.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
      const uint8_t* image = ImagePage(blk, page);
      const uint32_t k = (blk - 64) / 2, m = page / 2, row = k * 32 + m;
      for (unsigned d = 0; d < 4; ++d) {
        const uint8_t* p = pd.data[d];
        const std::string at = "DUT " + std::to_string(d) + " block " + std::to_string(blk) + " page " +
                               std::to_string(page);
        if (page % 2 != 0) {
          for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(Field(p, 16 + 4 * i), MapOf(d, 112 + 16 * row + 2 * i)) << at;
          EXPECT_TRUE(SectorCoded(p, 0)) << at;
          EXPECT_TRUE(std::equal(p + 48, p + kMain, image + 48)) << at;
          EXPECT_TRUE(std::equal(p + kMain + 16, p + kPage, image + kMain + 16)) << at;
          continue;
        }
        for (uint32_t i = 0; i < 24; ++i) EXPECT_EQ(Field(p, 12 + 4 * i), MapOf(d, 64 + 2 * i)) << at;
        for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(Field(p, 1208 + 4 * i), MapOf(d, 112 + 16 * row + 2 * i)) << at;
        EXPECT_EQ(Field(p, 1804), MapOf(d, blk & ~1u)) << at;
        EXPECT_EQ(Field(p, 3284), counts[d][0]) << at;
        EXPECT_EQ(Field(p, 3288), counts[d][1]) << at;
        for (uint32_t sct : {0u, 2u, 3u, 6u}) EXPECT_TRUE(SectorCoded(p, sct)) << at;
        // Sectors 1, 4, 5 and 7 are the image's, spare included.
        for (uint32_t sct : {1u, 4u, 5u, 7u}) {
          EXPECT_TRUE(std::equal(p + 512 * sct, p + 512 * sct + 512, image + 512 * sct)) << at << " " << sct;
          EXPECT_TRUE(std::equal(p + kMain + 16 * sct, p + kMain + 16 * sct + 16, image + kMain + 16 * sct)) << at;
        }
      }
    }
  }
  EXPECT_EQ(Source(72 - 8 + 7, 0), PageRef::Other());
  SetWindow(kit::ImageWindow::Blocks(72, 1, 64, kMain, kPage));
  EXPECT_EQ(Source(72, 0), PageRef::Image(72, 0));  // behind the eight table blocks
  // The counts are made afresh at every power-up.
  ASSERT_TRUE(PowerUp(s.bad).Ok());
  TableWindow();
  EXPECT_EQ(Field(Page(64, 0).data[2], 3288), 4u);
}

// With 128 pages per block Q = 44: the pair k = 3 rewrites its pages below 88, the free list on page 86.
TEST_F(SpwtScheme, TheFreeListPageOnLargerBlocks) {
  SchemeSetup s = Setup(128);
  s.bad = {Blocks{}, {kN - 100}, {}, {}};
  ASSERT_TRUE(Start(s).Ok());
  TableWindow(128);
  // Sector 7 of the free-list page holds no field: with its bytes erased its code is the erased one.
  std::fill(ImagePage(70, 86, 128) + 7 * 512, ImagePage(70, 86, 128) + 8 * 512, 0xFF);
  std::fill(ImagePage(70, 86, 128) + kMain + 7 * 16, ImagePage(70, 86, 128) + kMain + 7 * 16 + 3, 0xFF);
  const PageData pd = Page(70, 86);
  ASSERT_EQ(pd.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
  for (unsigned d = 0; d < 4; ++d) {
    const uint8_t* p = pd.data[d];
    const uint32_t c = Field(p, 2256);
    EXPECT_EQ(c, d == 1 ? 103u : 104u) << d;
    for (uint32_t i = 0; i < c; ++i) EXPECT_EQ(Field(p, 2260 + 4 * i), MapOf(d, kN - 208 + 2 * i)) << d << " " << i;
    for (uint32_t sct = 0; sct < 8; ++sct) EXPECT_TRUE(SectorCoded(p, sct)) << d << " " << sct;
    const Bytes erased = {0xC5, 0x27, 0xB4, 0xB1, 0xFF, 0xF9, 0xD5, 0xAA, 0x7B, 0xF6, 0xF9, 0x83, 0x43};
    EXPECT_TRUE(std::equal(erased.begin(), erased.end(), p + kMain + 7 * 16 + 3)) << d;
  }
  const std::array<uint8_t, 13> zero = PlainCode(Bytes(512, 0).data(), Bytes(3, 0).data());
  EXPECT_TRUE(std::all_of(zero.begin(), zero.end(), [](uint8_t c) { return c == 0; }));
  // Pages from 88 on of the last pair are the image's.
  EXPECT_EQ(Sources(70, 88)[0], PageRef::Image(70, 88));
  EXPECT_EQ(Page(71, 87).mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
}

TEST_F(SpwtScheme, APartitionOneWithoutRoomFailsTheSocket) {
  SchemeSetup s = Setup();
  s.user_params = {{"SPWT:Table Partition Block Number", kN - 64 - 2}, {"SPWT:Free Block Numer", 2}};
  s.bad[2] = {300, 303};
  s.bad[1] = {301};
  ASSERT_TRUE(Start(s).Ok());
  ASSERT_EQ(FailReports().size(), 1u);
  EXPECT_EQ(FailReports()[0].mask, 0x4);
  EXPECT_EQ(FailReports()[0].op, AlgorithmTypes::READ);
  EXPECT_TRUE(Logged("Not enough blocks in partition 1 on DUT2 \n"));
  EXPECT_EQ(Translate(kN - 2), (Phys{kN - 2, kNo, kNo, kN - 2}));  // no free pair left on DUT 1, none mapped on DUT 2
}

TEST_F(SpwtScheme, ErrorRows) {
  struct Row {
    const char* what;
    kit::Params params;
    std::optional<uint32_t> main;
    std::optional<uint32_t> spare;
    RaisedError error;
  };
  const std::string areas =
      "SPWT areas overlap or leave the device (table start %, table blocks %, data start %, free blocks %, device "
      "blocks 4096)";
  const auto text = [&](uint32_t ts, uint32_t l, uint32_t ds, uint32_t f) {
    std::string out = areas;
    for (uint32_t v : {ts, l, ds, f}) out.replace(out.find('%'), 1, std::to_string(v));
    return out;
  };
  const Row rows[] = {
      {"this device's page", {}, kit::kMainWords, kit::kSpareWords,
       {553, 88, kFile, "The table page needs 3292 bytes with 16 spare bytes per 512-byte sector (2048 + 64 bytes)"}},
      {"an odd free count", {{"SPWT:Free Block Numer", 207}}, {}, {},
       {553, 77, kFile, "\"SPWT:Free Block Numer\" must be even (207)"}},
      {"data inside the table blocks", {{"SPWT:Data Partition Start Block", 70}}, {}, {},
       {553, 80, kFile, text(64, 3776, 70, 208)}},
      {"an odd table start", {{"SPWT:Table Partition Start Block", 63}}, {}, {},
       {553, 80, kFile, text(63, 3776, 112, 208)}},
      {"data inside the free area", {{"SPWT:Data Partition Start Block", 3900}}, {}, {},
       {553, 80, kFile, text(64, 3776, 3900, 208)}},
      {"partition 1 into the free area", {{"SPWT:Table Partition Block Number", 3900}}, {}, {},
       {553, 80, kFile, text(64, 3900, 112, 208)}},
      {"more free blocks than the device", {{"SPWT:Free Block Numer", 5000}}, {}, {},
       {553, 80, kFile, text(64, 3776, 112, 5000)}},
  };
  for (const Row& r : rows) {
    SchemeSetup s = Setup();
    s.user_params = r.params;
    if (r.main) s.page_size = r.main;
    if (r.spare) s.spare_size = r.spare;
    EXPECT_EQ(ErrorOf(BuildRow(s)), r.error) << r.what;
    Destroy();
    EXPECT_EQ(prog.host.LiveBlocks(), 0u) << r.what;
  }
}

// Both schemes are the operator's to select; on this device each refuses its table page at Initialize.
TEST(SpwtUbootProgsim, SelectedWithTheirParametersTheyRefuseThisDevice) {
  const kit::ProgsimRun spwt = kit::Progsim(
      "--param 'Bad block handling type=183' --param 'SPWT:Free Block Numer=208' --param "
      "'SPWT:Data Partition Start Block=112' --ops powerup");
  EXPECT_NE(spwt.status, 0);
  EXPECT_NE(spwt.out.find("Bad blocking scheme = Skip in Partitions with Table"), std::string::npos) << spwt.out;
  EXPECT_NE(spwt.out.find("raised error 553 (line 88, file BBMgr_Skip_Partition_Table): The table page needs 3292"),
            std::string::npos)
      << spwt.out;
  std::string params;
  for (const auto& p : kit::PartitionParams({{0, 99, 90}})) params += " --param '" + p.first + "=" + std::to_string(p.second) + "'";
  const kit::ProgsimRun uboot = kit::Progsim("--param 'Bad block handling type=184'" + params + " --ops powerup");
  EXPECT_NE(uboot.status, 0);
  EXPECT_NE(uboot.out.find("raised error 553 (line 88, file BBMgr_MPF_Uboot): Bad block manager does not support "
                           "creating tables larger than 1 page."),
            std::string::npos)
      << uboot.out;
}

}  // namespace partition_spwt_test
