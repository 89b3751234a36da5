// Scheme 111 "Samsung PocketMory Filesystem": seven partitions per bank, the TOC on its first good blocks, partition
// 3 on pairs, partitions 4 and 7 replaced from the reserve, the VFL context page with its coded spare. The record
// and the spare are read with a reader of their own and the parities checked bit by bit.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bbm/samsung/PocketMory.h"
#include "support/JobHarness.h"
#include "support/ProgsimRun.h"
#include "support/SchemeKit.h"
#include "support/TestBytes.h"
#include "support/UserParams.h"

namespace samsung_pocketmory_test {

using kit::Le16;
using kit::Le32;
using kit::Params;
using kit::Without;

// Checks scheme 111 from the outside: the generated spare bytes, the logical-to-physical map, the
// context record, the refusal of bad layouts, and whole simulated jobs. A Layout becomes
// parameters through ParamsOf, a scheme row is started with bad blocks per DUT, and the tests then
// query the map, the pages, the fail reports and the event log. Expected values come from
// independent helpers: ReadCxt decodes the record by byte offset, IsCodeword redoes the polynomial
// division, and Expected gives the hand-written map. kLayout, kBad, Moved and the expected tables
// share the same block numbers, so changing one means recalculating the others.
constexpr uint32_t kScheme = 111;
constexpr const char* kFile = "BBMgr_SAM_PocketMory";
constexpr uint32_t kN = kit::kDevBlocks;

// The layout of most tests (one bank): start, end, length of partitions 1..7.
struct Part {
  uint32_t start, end, length;
};
using Layout = std::array<Part, 7>;
// Length counts the blocks that carry data and End is inclusive, so partition 4 holds data on
// 16..20 and leaves 21..23 as a gap. Partition 3 spans four pairs, 8/9 to 14/15, and needs two of
// them for its three blocks, the second only half used.
constexpr Layout kLayout = {{{1, 3, 2},      // 1
                             {4, 7, 2},      // 2: the TOC
                             {8, 15, 3},     // 3: pairs, odd length
                             {16, 23, 5},    // 4
                             {24, 27, 1},    // 5: the context candidates
                             {28, 35, 0},    // 6: the reserve, 8 blocks
                             {36, 47, 6}}};  // 7
// These repeat figures from kLayout and must move with it. kEnd7 + 1 = 48 is also the number of
// logical blocks per bank, so with two banks logical 48 + r stands for block r of bank 1.
constexpr uint32_t kStart5 = 24, kStart6 = 28, kEnd7 = 47;

// Writes the layout under the parameter names the scheme looks up, with partitions counted from 1.
// Only partition 1's option varies between tests: 0x01000000 gives two banks, 0x11000000 four
// banks, and 0x00010000 the step of two in the context record.
Params ParamsOf(const Layout& l, uint32_t option1 = 0) {
  Params p;
  for (unsigned n = 0; n < 7; ++n) {
    const std::string at = "PocketMory " + std::to_string(n + 1) + " ";
    p.emplace_back(at + "Start", l[n].start);
    p.emplace_back(at + "End", l[n].end);
    p.emplace_back(at + "Length", l[n].length);
    p.emplace_back(at + "Option", n == 0 ? option1 : 0x55u);
  }
  return p;
}

// ---- A reader of the context record, from its layout ----

struct Cxt {
  // Fields named f plus a number carry their byte offset in the record. The offsets chain without
  // gaps: the list ends at 4 + 2 * 65 = 134, the table at 152 + 2 * 800 = 1752, the bitmap at 2008
  // and the flags at 2012.
  uint32_t bank, f136, index;
  uint16_t list[65], f134, count, f146, f148, f150, table[800];
  uint8_t bitmap[256], flags[4];
};
// Needs at least 2012 readable bytes at m. Everything is copied into the returned struct, so the
// result stays valid after the page buffer is gone; the two-bank test relies on this when it
// passes a temporary copy.
Cxt ReadCxt(const uint8_t* m) {
  Cxt c{};
  c.bank = Le32(m);
  for (int e = 0; e < 65; ++e) c.list[e] = Le16(m + 4 + 2 * e);
  c.f134 = Le16(m + 134);
  c.f136 = Le32(m + 136);
  c.index = Le32(m + 140);
  c.count = Le16(m + 144);
  c.f146 = Le16(m + 146);
  c.f148 = Le16(m + 148);
  c.f150 = Le16(m + 150);
  for (int e = 0; e < 800; ++e) c.table[e] = Le16(m + 152 + 2 * e);
  std::memcpy(c.bitmap, m + 1752, 256);
  std::memcpy(c.flags, m + 2008, 4);
  return c;
}

// ---- The code, bit by bit ----

constexpr uint64_t kGen = 0x3CF650C4FC8BFDull;  // degree 53
// Drops the generator's x^53 term as well as bits shifted out of the register, since PlainParity
// keeps only the 53-bit remainder.
constexpr uint64_t kMask53 = (1ull << 53) - 1;

// m(x) x^53 mod g(x), the message most significant bit of each byte first, left-aligned in 7 bytes.
std::array<uint8_t, 7> PlainParity(const uint8_t* msg, size_t n) {
  // The register starts at zero, so a message of zero bytes yields an all-zero parity. The
  // expected vectors depend on this start value.
  uint64_t r = 0;
  for (size_t i = 0; i < n; ++i)
    for (int b = 7; b >= 0; --b) {
      // Combining the message bit with the register's top bit, rather than shifting it in at the
      // bottom, gives the x^53 factor without feeding 53 extra zero bits at the end.
      const uint64_t fb = ((r >> 52) ^ (msg[i] >> b)) & 1u;
      r = (r << 1) & kMask53;
      if (fb) r ^= kGen & kMask53;
    }
  std::array<uint8_t, 7> out{};
  // Shifting by 3 turns the 53 bits into 56, which fill seven bytes exactly. Byte 0 gets the
  // highest bits, and the low three bits of byte 6 are the zero padding.
  for (int j = 0; j < 7; ++j) out[j] = static_cast<uint8_t>((r << 3) >> (48 - 8 * j));
  return out;
}
// The codeword property: the message's bits followed by the 53 parity bits divide by g(x); the 3 pad bits are 0.
bool IsCodeword(const uint8_t* msg, size_t n, const uint8_t* parity) {
  // The division below never sees these three bits, so without this test a parity with stray
  // padding would still count as a codeword.
  if ((parity[6] & 0x07) != 0) return false;
  uint64_t rem = 0;
  auto feed = [&](unsigned bit) {
    rem = (rem << 1) | bit;
    // After the shift the remainder can reach bit 53, and XOR with the full generator, top term
    // included, clears it again. The remainder therefore stays below 2^53 and the 64-bit shift
    // cannot overflow.
    if ((rem >> 53) & 1u) rem ^= kGen;
  };
  for (size_t i = 0; i < n; ++i)
    for (int b = 7; b >= 0; --b) feed((msg[i] >> b) & 1u);
  // The last bit, k = 52, is bit 3 of parity[6]: 52 / 8 = 6 and 7 - 52 % 8 = 3.
  for (int k = 0; k < 53; ++k) feed((parity[k / 8] >> (7 - k % 8)) & 1u);
  return rem == 0;
}

// The spare of a generated page of 2048 + 64 bytes.
::testing::AssertionResult IsPocketMorySpare(const uint8_t* page, uint8_t kind_byte) {
  const uint8_t* s = page + 2048;
  const uint8_t head[16] = {0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                            kind_byte, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  if (std::memcmp(s, head, 16) != 0) return ::testing::AssertionFailure() << "header bytes";
  for (int k = 0; k < 4; ++k) {
    if (!IsCodeword(page + 512 * k, 512, s + 16 + 8 * k)) return ::testing::AssertionFailure() << "sector " << k;
    if (s[23 + 8 * k] != 0x00) return ::testing::AssertionFailure() << "sector " << k << " pad";
  }
  // The closing code runs over a 512-byte message as the sectors do, but only its first 44 bytes
  // come from the spare, offsets 4..47; the rest is 0xFF filler. The first four spare bytes are
  // thus outside it, while byte 8 and the sector parities are inside.
  std::vector<uint8_t> block(512, 0xFF);
  std::memcpy(block.data(), s + 4, 44);
  if (!IsCodeword(block.data(), 512, s + 48) || s[55] != 0x00) return ::testing::AssertionFailure() << "closing";
  if (std::memcmp(s + 56, s + 48, 8) != 0) return ::testing::AssertionFailure() << "closing copy";
  return ::testing::AssertionSuccess();
}

TEST(PocketMorySpare, ThePlainCodeGivesTheLayoutsVectors) {
  const std::vector<uint8_t> zeros(512, 0x00), ones(512, 0xFF);
  const uint8_t abc[] = {'a', 'b', 'c'};
  EXPECT_EQ(PlainParity(zeros.data(), 512), (std::array<uint8_t, 7>{}));
  EXPECT_EQ(PlainParity(ones.data(), 512), (std::array<uint8_t, 7>{0xD7, 0xEC, 0x33, 0xC6, 0x69, 0x53, 0x80}));
  EXPECT_EQ(PlainParity(abc, 3), (std::array<uint8_t, 7>{0x86, 0x94, 0x10, 0x26, 0x25, 0x40, 0xC0}));
  const std::array<uint8_t, 7> p = PlainParity(abc, 3);
  EXPECT_TRUE(IsCodeword(abc, 3, p.data()));
  std::array<uint8_t, 7> q = p;
  // One changed bit is enough to leave a nonzero remainder, which shows that IsCodeword can fail
  // and does not accept whatever it is given.
  q[3] ^= 0x10;
  EXPECT_FALSE(IsCodeword(abc, 3, q.data())) << "the property catches a flipped parity bit";
}

TEST(PocketMorySpare, SectorAndClosingParitiesFollowTheMainArea) {
  struct Case {
    const char* name;
    uint8_t fill;
    std::array<uint8_t, 7> sector;  // every sector's parity
  };
  const Case cases[] = {{"zeros", 0x00, {}}, {"ones", 0xFF, {0xD7, 0xEC, 0x33, 0xC6, 0x69, 0x53, 0x80}}};
  for (const Case& c : cases) {
    std::array<std::vector<uint8_t>, 2> pages;
    for (uint8_t kind : {0, 1}) {
      std::vector<uint8_t>& page = pages[kind];
      // The whole page starts as 0xFF and only the main area gets the fill, so the spare bytes the
      // generator leaves alone read 0xFF, as the header check expects.
      page.assign(2112, 0xFF);
      std::memset(page.data(), c.fill, 2048);
      pocketmory::MakeSpareData(page.data(), 2048, page.data() + 2048, 64, kind);
      // Kind 1 puts 0x00 into spare byte 8 and kind 0 leaves 0xFF there. The context page is later
      // checked for the first form and the flag page for the second.
      EXPECT_TRUE(IsPocketMorySpare(page.data(), kind == 1 ? 0x00 : 0xFF)) << c.name << " kind " << int(kind);
      for (int k = 0; k < 4; ++k)
        EXPECT_TRUE(std::equal(c.sector.begin(), c.sector.end(), page.begin() + 2048 + 16 + 8 * k)) << c.name;
      std::vector<uint8_t> block(512, 0xFF);
      std::memcpy(block.data(), page.data() + 2052, 44);
      EXPECT_EQ(PlainParity(block.data(), 512), (std::array<uint8_t, 7>{page[2096], page[2097], page[2098], page[2099],
                                                                       page[2100], page[2101], page[2102]}));
    }
    // The two kinds differ in byte 8 and the closing parity and its copy only.
    for (uint32_t i = 0; i < 2112; ++i) {
      // The ranges stop at 54 and 62 because bytes 55 and 63 are the zero pads, equal for both
      // kinds. Sector parities must agree too, as the main area is the same.
      const bool may_differ = i == 2048 + 8 || (i >= 2048 + 48 && i < 2048 + 55) || (i >= 2048 + 56 && i < 2048 + 63);
      if (!may_differ) {
        EXPECT_EQ(pages[0][i], pages[1][i]) << c.name << " byte " << i;
      }
    }
    // Byte 8 lies within the 44 bytes the closing code covers, so a different kind has to show up
    // in the closing parity. For these two fills it already shows in the first byte.
    EXPECT_NE(pages[0][2048 + 48], pages[1][2048 + 48]);
  }
  // Another main size: only the first four bytes.
  std::vector<uint8_t> small(528, 0xFF);
  pocketmory::MakeSpareData(small.data(), 512, small.data() + 512, 16, 1);
  const std::vector<uint8_t> want = {0xFF, 0x00, 0xFF, 0xFF};
  EXPECT_TRUE(std::equal(want.begin(), want.end(), small.begin() + 512));
  EXPECT_TRUE(std::all_of(small.begin() + 516, small.end(), [](uint8_t b) { return b == 0xFF; }));
}

// ---- The scheme on its own ----

// The bad blocks of the one-bank scenario, by DUT:
//   DUT 0: the TOC's first block, one pair of partition 3, two of partition 4, one of partition 7, the reserve's
//          first block and one beyond the entries the bad blocks use
//   DUT 1: the first context candidate's pair, one block behind partition 7
//   DUT 2: none
//   DUT 3: the TOC's second block, two pairs of partition 3
const kit::BadBlocks kBad = {{{4, 9, 17, 19, 28, 34, 38}, {25, 10000}, {}, {5, 8, 11}}};

// Where each logical block lands, as the layout lays it out for the scenario: its own block unless named here;
// kUnmapped blocks get nothing.
constexpr uint32_t kUnmapped = 0xFFFFFFFFu;
// Lists only the logical blocks that leave their own place. On DUT 0, bad block 9 spoils pair 8/9,
// so logical 8, 9 and 10 go to 10, 11 and 12, and logical 11 and 12 get nothing because their own
// blocks are now taken. On DUT 3 two pairs are lost and the same three blocks start at 12.
std::map<uint32_t, uint32_t> Moved(unsigned dut) {
  switch (dut) {
    case 0:
      return {{4, 5}, {5, 6}, {6, kUnmapped},                                         // TOC
              {8, 10}, {9, 11}, {10, 12}, {11, kUnmapped}, {12, kUnmapped},            // pairs
              {17, kStart6 + 1}, {19, kStart6 + 2}, {38, kStart6 + 3},                 // replaced
              {28, kUnmapped}, {29, kUnmapped}, {30, kUnmapped}, {31, kUnmapped},      // handed out
              {34, kUnmapped}};
    case 1:
      return {{25, kUnmapped}, {kStart5, 26}, {26, kUnmapped}, {28, kUnmapped}};
    case 3:
      return {{5, 6}, {6, kUnmapped}, {8, 12}, {9, 13}, {10, 14}, {11, kUnmapped}, {12, kUnmapped},
              {13, kUnmapped}, {14, kUnmapped}};
    default:
      return {};
  }
}
// Gaps of the layout still give their own block here: they are kept out of programming by the
// host's selection, not by the map. Code that wants only programmed blocks must also ask
// IsSelected, as the whole-job test does.
uint32_t Expected(unsigned dut, uint32_t log) {
  if (log > kEnd7) return kUnmapped;
  const auto moved = Moved(dut);
  auto it = moved.find(log);
  return it != moved.end() ? it->second : log;
}

class PocketMoryScheme : public SchemeKit {
 protected:
  SchemeSetup Setup(const Params& params, const kit::BadBlocks& bad = {}) {
    SchemeSetup s;
    s.scheme = kScheme;
    s.user_params = params;
    s.bad = bad;
    return s;
  }
  // Every socket: no physical block twice, none bad, and each data block of the layout mapped.
  ::testing::AssertionResult SoundMap(const kit::BadBlocks& bad, uint32_t blocks, uint8_t sockets = 0x0F) {
    for (unsigned d = 0; d < 4; ++d) {
      if ((sockets & (1u << d)) == 0) continue;
      std::set<uint32_t> seen;
      for (uint32_t log = 0; log < blocks; ++log) {
        const uint32_t p = Translate(log)[d];
        // Many logical blocks may share kUnmapped, so it has to be skipped before the duplicate
        // test, which would otherwise report the second one.
        if (p == kUnmapped) continue;
        if (!seen.insert(p).second)
          return ::testing::AssertionFailure() << "DUT " << d << ": block " << p << " twice (logical " << log << ")";
        if (std::count(bad[d].begin(), bad[d].end(), p) != 0)
          return ::testing::AssertionFailure() << "DUT " << d << ": logical " << log << " on bad block " << p;
      }
    }
    return ::testing::AssertionSuccess();
  }
  std::vector<uint8_t> Copy(const uint8_t* p) { return std::vector<uint8_t>(p, p + kit::kPageBytes); }
};

TEST_F(PocketMoryScheme, OneBankMapsEachPartitionAsItsLayoutSays) {
  ASSERT_TRUE(StartRow(Setup(ParamsOf(kLayout), kBad)).Ok());
  EXPECT_TRUE(FailReports().empty());
  EXPECT_EQ(ProgBlocks(), kit::kDevBlocks);
  EXPECT_EQ(ReadBlocks(), kit::kDevBlocks);
  // Runs eight logical blocks past the layout, so the end of the map at kEnd7 is checked as well
  // as its inside.
  for (unsigned d = 0; d < 4; ++d)
    for (uint32_t log = 0; log < kEnd7 + 8; ++log) EXPECT_EQ(Translate(log)[d], Expected(d, log)) << d << "/" << log;
  EXPECT_TRUE(SoundMap(kBad, kEnd7 + 1));
  EXPECT_EQ(Translate(kN - 1), (Phys{kUnmapped, kUnmapped, kUnmapped, kUnmapped})) << "behind partition 7";
}

TEST_F(PocketMoryScheme, TheContextPageCarriesEachSocketsRecordAndCodedSpare) {
  ASSERT_TRUE(StartRow(Setup(ParamsOf(kLayout), kBad)).Ok());
  SetWindow(kit::ImageWindow::Blocks(0, kEnd7 + 1));
  PageData p = Page(kStart5, 0);
  ASSERT_EQ(p.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
  std::array<std::vector<uint8_t>, 4> pages;
  for (unsigned d = 0; d < 4; ++d) pages[d] = Copy(p.data[d]);
  struct Want {
    uint16_t count;
    uint32_t index;
    std::map<uint32_t, uint16_t> table;  // entries not 0
    std::map<uint32_t, uint8_t> bitmap;  // bytes not 0xFF
    std::array<uint8_t, 4> flags;
  };
  // On DUT 0 the table is indexed by reserve block: 28 and 34 are bad and give 0xFFFF in entries 0
  // and 6, while 17, 19 and 38 take entries 1 to 3. The count of 5 includes the two bad reserve
  // blocks but not 4 and 9, which lie in partitions 2 and 3. The bitmap has one bit per eight
  // blocks, highest bit first: 10000 / 8 = 1250 is byte 156, bit 2 from the top, hence 0xDF.
  const Want want[4] = {
      {5, 3, {{0, 0xFFFF}, {1, 17}, {2, 19}, {3, 38}, {6, 0xFFFF}}, {{0, 0xD7}}, {0, 0, 0xFF, 0xFF}},
      {2, 0, {{0, 10000}}, {{156, 0xDF}}, {1, 0, 0xFF, 0xFF}},
      {0, 3, {}, {}, {0, 0, 0xFF, 0xFF}},
      {0, 3, {}, {}, {0, 0, 0xFF, 0xFF}},
  };
  for (unsigned d = 0; d < 4; ++d) {
    const uint8_t* page = pages[d].data();
    const Cxt c = ReadCxt(page);
    EXPECT_EQ(c.bank, 0u);
    // Partition 7 starts at 36, so the ten used entries run from 36 to 45 and the rest stay
    // 0xFFFF. The step-of-two test expects the same list to start at half of that.
    for (int e = 0; e < 65; ++e) EXPECT_EQ(c.list[e], e < 10 ? 36 + e : 0xFFFF) << d << " list " << e;
    EXPECT_EQ(c.f134, 0);
    EXPECT_EQ(c.f136, 0xFFFFFFFFu);
    // j is the number of the pair that received the context. Pair 0 gives 3; DUT 1 moved on to
    // pair 1, so (1 + 3) mod 4 = 0.
    EXPECT_EQ(c.index, want[d].index) << "DUT " << d << ": (j + 3) mod 4";
    EXPECT_EQ(c.count, want[d].count) << d;
    EXPECT_EQ(c.f146, 0);
    EXPECT_EQ(c.f148, 0);
    EXPECT_EQ(c.f150, want[d].count) << d;
    for (uint32_t e = 0; e < 800; ++e) {
      const auto it = want[d].table.find(e);
      EXPECT_EQ(c.table[e], it == want[d].table.end() ? 0 : it->second) << d << " entry " << e;
    }
    for (uint32_t i = 0; i < 256; ++i) {
      const auto it = want[d].bitmap.find(i);
      EXPECT_EQ(c.bitmap[i], it == want[d].bitmap.end() ? 0xFF : it->second) << d << " bitmap " << i;
    }
    // One flag stands for two candidate blocks. The four blocks of partition 5 fill two flags, 1
    // for a pair passed over, and the two flags without blocks stay 0xFF.
    EXPECT_TRUE(std::equal(c.flags, c.flags + 4, want[d].flags.begin())) << d;
    EXPECT_TRUE(std::all_of(page + 2012, page + 2048, [](uint8_t b) { return b == 0; })) << "main fill 0x00";
    EXPECT_TRUE(IsPocketMorySpare(page, 0x00)) << d;
  }
  // Other pages of the context block are the image's; a blank one is not programmed at all.
  EXPECT_EQ(Source(kStart5, 1), PageRef::Image(kStart5, 1));
}

TEST_F(PocketMoryScheme, BlocksOfMoreThan126PagesGetTheFlagPageInEachBanksFirstBlock) {
  SchemeSetup s = Setup(ParamsOf(kLayout, 0x01000000), kBad);
  s.pages_per_blk = 128;
  ASSERT_TRUE(StartRow(s).Ok());
  SetWindow(kit::ImageWindow::Blocks(0, 2 * (kEnd7 + 1), 128));
  // Logical 0 and 48 are the first blocks of bank 0 and bank 1. The flags are kept per bank: DUT
  // 1's bad block 25 belongs to bank 0, so its flag page in bank 1 shows no skipped pair.
  for (uint32_t first : {0u, kEnd7 + 1}) {
    PageData p = Page(first, 126);
    ASSERT_EQ(p.mode, BadBlockMgr::DATA_MODE_PER_SOCKET) << first;
    const uint8_t flags1[4] = {1, 0, 0xFF, 0xFF};  // DUT 1 in bank 0: the first candidate's pair is bad
    const uint8_t flags[4] = {0, 0, 0xFF, 0xFF};
    for (unsigned d = 0; d < 4; ++d) {
      const std::vector<uint8_t> page = Copy(p.data[d]);
      EXPECT_EQ(std::memcmp(page.data(), d == 1 && first == 0 ? flags1 : flags, 4), 0) << first << "/" << d;
      // The flag page is filled with 0xFF behind its four flags, whereas the context page is
      // filled with 0x00. The sector parities depend on that fill, so the two must not be swapped.
      EXPECT_TRUE(std::all_of(page.begin() + 4, page.begin() + 2048, [](uint8_t b) { return b == 0xFF; }));
      EXPECT_TRUE(IsPocketMorySpare(page.data(), 0xFF)) << first << "/" << d;
    }
    EXPECT_EQ(Source(first, 125), PageRef::Image(first, 125));
  }
}

TEST_F(PocketMoryScheme, BlankImagePagesAreNotProgrammedAndGapsAreLeftOut) {
  ASSERT_TRUE(StartRow(Setup(ParamsOf(kLayout))).Ok());
  kit::ImageWindow w = kit::ImageWindow::Blocks(0, 4);
  std::memset(w.Begin() + 2 * kit::kPageBytes, 0xFF, kit::kPageBytes);  // block 0 page 2
  std::memset(w.Begin() + 3 * kit::kPageBytes, 0xFF, kit::kPageBytes);  // block 0 page 3, but one spare byte
  w.Begin()[3 * kit::kPageBytes + kit::kPageBytes - 1] = 0xFE;
  SetWindow(std::move(w));
  // A null data pointer is how a page that must not be programmed is told apart; the mode stays
  // DATA_MODE_SHARED.
  EXPECT_EQ(Page(0, 2).data[0], nullptr);
  EXPECT_EQ(Page(0, 2).mode, BadBlockMgr::DATA_MODE_SHARED);
  EXPECT_NE(Page(0, 3).data[0], nullptr) << "one differing spare byte is programmed";
  EXPECT_EQ(Source(0, 1), PageRef::Image(0, 1));
  // The gaps of the layout: block 0 (kept), 3, 6-7, 11-15, 21-23, 25-27, 42-47; partition 6 stays selected.
  const std::set<uint32_t> gaps = {3, 6, 7, 11, 12, 13, 14, 15, 21, 22, 23, 25, 26, 27, 42, 43, 44, 45, 46, 47};
  for (uint32_t log = 0; log <= kEnd7; ++log)
    EXPECT_EQ(prog.host.IsSelected(kSelectProgram, log), gaps.count(log) == 0) << log;
}

TEST_F(PocketMoryScheme, PartitionThreeNeverPutsTwoBlocksOnOnePhysicalBlock) {
  struct Case {
    const char* name;
    uint32_t length3;
    std::vector<uint32_t> bad;
    std::vector<uint32_t> want;  // logical Start3 .. Start3 + length3 - 1
  };
  // Pairs are fixed at 8/9, 10/11, 12/13 and 14/15, and one bad half loses the whole pair. With 8
  // and 11 bad, four blocks still fit on 12..15. With 13 and 14 bad, the first two pairs are
  // enough and nothing moves.
  const Case cases[] = {
      {"one bad pair, odd length", 3, {9}, {10, 11, 12}},
      {"two bad pairs", 4, {8, 11}, {12, 13, 14, 15}},
      {"two bad pairs, odd length", 3, {13, 14}, {8, 9, 10}},
      {"the full partition", 8, {}, {8, 9, 10, 11, 12, 13, 14, 15}},
  };
  for (const Case& c : cases) {
    Layout l = kLayout;
    l[2].length = c.length3;
    kit::BadBlocks bad;
    bad[1] = c.bad;
    ASSERT_TRUE(StartRow(Setup(ParamsOf(l), bad)).Ok()) << c.name;
    EXPECT_TRUE(FailReports().empty()) << c.name;
    for (uint32_t k = 0; k < c.length3; ++k) EXPECT_EQ(Translate(8 + k)[1], c.want[k]) << c.name << " " << k;
    EXPECT_TRUE(SoundMap(bad, kEnd7 + 1)) << c.name;
  }
}

TEST_F(PocketMoryScheme, SocketsThatRunShortAreReportedOnceAndStopIsHonoured) {
  struct Case {
    const char* name;
    std::vector<uint32_t> bad;  // DUT 2
    std::string line;
  };
  // Six blocks need replacing, 16..20 and 36, but with 28..33 bad the reserve has just 34 and 35
  // left. Six is still within the limit of End6 - Start6 = 7, so this case fails for lack of good
  // entries and not on the count.
  const std::vector<uint32_t> reserve_full = {16, 17, 18, 19, 20, 28, 29, 30, 31, 32, 33, 36};
  // Each list leaves just too little. The TOC needs two good blocks and keeps only 5; partition 3
  // has a bad block in all four of its pairs; blocks 9000 and 9001 want two entries while only 35
  // is good; 25 and 27 rule out both context pairs.
  const Case cases[] = {
      {"the TOC", {4, 6, 7}, "Not enough blocks in TOC on DUT2 \n"},
      {"partition 3's pairs", {8, 11, 13, 15}, "Not enough block pairs in partition 3 on DUT2 \n"},
      {"the reserve's entries", reserve_full, "Not enough blocks in VFS reserved area on DUT2 \n"},
      {"bad blocks behind partition 7", {28, 29, 30, 31, 32, 33, 34, 9000, 9001},
       "Not enough blocks in VFS reserved area on DUT2 \n"},
      {"every context candidate", {25, 27}, "No good VFL context block on DUT2 \n"},
  };
  for (const Case& c : cases)
    for (uint8_t answer : {uint8_t(1), uint8_t(0)}) {
      const std::string name = std::string(c.name) + (answer == 0 ? ", stop" : ", go on");
      Fresh();
      prog.host.SetDefaultFailAnswer(answer);
      kit::BadBlocks bad;
      bad[2] = c.bad;
      bad[0] = {17};
      sim::CallResult r = StartRow(Setup(ParamsOf(kLayout), bad));
      ASSERT_TRUE(r.Ok()) << name << ": " << ErrorOf(r);
      // A result of 1 means the operator's answer 0 stopped the run. It is not an error, which is
      // why r.Ok() holds in both cases.
      EXPECT_EQ(r.value, answer == 0 ? 1 : 0) << name;
      ASSERT_EQ(FailReports().size(), 1u) << name;
      // The mask is 1 << index, here index 2. Messages count the other way, printing 4 - index:
      // index 2 reads DUT2, but index 1 reads DUT3 and index 0 reads DUT4.
      EXPECT_EQ(FailReports()[0].mask, 0x4);
      EXPECT_EQ(FailReports()[0].op, AlgorithmTypes::READ);
      EXPECT_EQ(FailReports()[0].address, 0u);
      EXPECT_EQ(FailReports()[0].data, 1u);
      EXPECT_EQ(std::count(EventLog().begin(), EventLog().end(), c.line), 1) << name;
      for (uint32_t log : {0u, 4u, 17u, 36u})
        EXPECT_EQ(Translate(log)[2], kUnmapped) << name << ": the reported socket gets nothing";
      EXPECT_EQ(Translate(17)[0], answer == 0 ? kUnmapped : kStart6) << name << ": other sockets mapped unless stopped";
    }
}

TEST_F(PocketMoryScheme, TwoBanksRefuseASocketWhoseSystemBlockIsBad) {
  constexpr uint32_t bank1 = kN / 2;
  const Params two = ParamsOf(kLayout, 0x01000000);
  for (uint8_t answer : {uint8_t(1), uint8_t(0)}) {
    Fresh();
    prog.host.SetDefaultFailAnswer(answer);
    kit::BadBlocks bad;
    // Block 8192 is the first block of bank 1, and a bad one cannot be moved. The socket is
    // refused as a whole, so its bank 0 blocks are unmapped too. Block 8192 + 17 on DUT 0 is an
    // ordinary bad block that its bank's reserve takes over.
    bad[1] = {bank1};
    bad[0] = {bank1 + 17};
    sim::CallResult r = StartRow(Setup(two, bad));
    ASSERT_TRUE(r.Ok()) << ErrorOf(r);
    EXPECT_EQ(r.value, answer == 0 ? 1 : 0);
    ASSERT_EQ(FailReports().size(), 1u);
    EXPECT_EQ(FailReports()[0].mask, 0x2);
    EXPECT_EQ(std::count(EventLog().begin(), EventLog().end(), "System block is bad, 8192 bad block in socket 3 \n"),
              1);
    for (uint32_t log : {0u, 17u, kEnd7 + 1, kEnd7 + 1 + 17}) {
      EXPECT_EQ(Translate(log)[1], kUnmapped) << log;
      if (answer == 0) {
        EXPECT_EQ(Translate(log), (Phys{kUnmapped, kUnmapped, kUnmapped, kUnmapped})) << "stopped";
      }
    }
    if (answer == 0) continue;
    // Bank 1: logical End7 + 1 + r on bank1 + r; its partition-4 bad block from its own reserve.
    EXPECT_EQ(Translate(kEnd7 + 1)[0], bank1);
    EXPECT_EQ(Translate(kEnd7 + 1 + 17)[0], bank1 + kStart6);
    EXPECT_EQ(Translate(kEnd7 + 1 + kStart5)[0], bank1 + kStart5) << "each bank's own context block";
    EXPECT_EQ(Translate(kEnd7 + 1 + 8)[0], bank1 + 8) << "partition 3 is paired in bank 0 only";
    EXPECT_TRUE(SoundMap(bad, 2 * (kEnd7 + 1), 0x0D));
    SetWindow(kit::ImageWindow::Blocks(0, 2 * (kEnd7 + 1)));
    const Cxt c0 = ReadCxt(Copy(Page(kStart5, 0).data[0]).data());
    const Cxt c1 = ReadCxt(Copy(Page(kEnd7 + 1 + kStart5, 0).data[0]).data());
    EXPECT_EQ(c0.bank, 0u);
    EXPECT_EQ(c0.count, 0u);
    EXPECT_EQ(c1.bank, 1u);
    EXPECT_EQ(c1.count, 1u);
    // The device block is 8192 + 17, but the table stores it relative to its bank. Bank 0's record
    // on the same socket must stay at count 0.
    EXPECT_EQ(c1.table[0], 17u) << "bank-relative";
  }
}

TEST_F(PocketMoryScheme, LayoutsBeyondTheRecordOrTheDeviceAreRefused) {
  struct Case {
    const char* name;
    Params params;
    uint16_t line;
    std::string message;
  };
  // Changes are keyed by partition number, counted from 1, and applied to a fresh kLayout, so a
  // case spells out only what differs.
  auto with = [](std::initializer_list<std::pair<unsigned, Part>> changes, uint32_t option = 0) {
    Layout l = kLayout;
    for (const auto& c : changes) l[c.first - 1] = c.second;
    return ParamsOf(l, option);
  };
  // Each case must pass the checks ahead of the one it aims at. Partition 6 therefore moves to 33
  // when partition 5 grows to 24..32, and partition 7 to 829 when the reserve grows, or the
  // overlap check would answer first. Start 15 with End 8 uses Length 0, so the order of Start and
  // End alone has to be refused.
  const Case cases[] = {
      {"missing", Without(ParamsOf(kLayout), "PocketMory 4 Length"), 212, "Missing parameter: PocketMory 4 Length"},
      {"end beyond", with({{7, {36, kN + 5, 6}}}), 218, "Partition End Address exceeds device size."},
      {"end at the device", with({{7, {36, kN, 6}}}), 218, "Partition End Address exceeds device size."},
      {"end 0xFFFFFFFF", with({{1, {1, 0xFFFFFFFFu, 2}}}), 218, "Partition End Address exceeds device size."},
      {"start after end", with({{3, {15, 8, 0}}}), 236, "PocketMory 3: Start 15, End 8 and Length 0 do not fit"},
      {"length beyond end", with({{4, {16, 23, 9}}}), 236, "PocketMory 4: Start 16, End 23 and Length 9 do not fit"},
      {"overlap", with({{2, {4, 8, 2}}}), 240, "PocketMory partitions 2 and 3 overlap (End 8, Start 8)"},
      {"bank too small", with({{7, {36, 8192, 6}}}, 0x01000000), 244,
       "PocketMory 7 End 8192 does not fit a bank of 8192 blocks (2 banks)"},
      {"four banks", with({{7, {36, 4096, 6}}}, 0x11000000), 244,
       "PocketMory 7 End 4096 does not fit a bank of 4096 blocks (4 banks)"},
      {"context span", with({{5, {24, 32, 1}}, {6, {33, 35, 0}}}), 248,
       "PocketMory 5 spans 9 blocks: the context flags stand for 8"},
      {"reserve span", with({{6, {28, 828, 0}}, {7, {829, 900, 6}}}), 252,
       "PocketMory 6 spans 801 blocks: the replacement table holds 800"},
  };
  // The whole RaisedError is compared, so a case passes only if code, position, file name and text
  // all agree.
  for (const Case& c : cases)
    EXPECT_EQ(ErrorOf(BuildRow(Setup(c.params))), (RaisedError{553, c.line, kFile, c.message})) << c.name;
  // The largest layouts that fit.
  EXPECT_TRUE(BuildRow(Setup(with({{7, {36, kN - 1, 6}}}))).Ok());
  // End 4095 is the last block of a bank of 4096, one less than the value refused above.
  EXPECT_TRUE(BuildRow(Setup(with({{7, {36, 4095, 6}}}, 0x10010000))).Ok());
  // 28..827 is exactly 800 blocks, the size of the replacement table; 828 in the refused case made
  // it 801.
  EXPECT_TRUE(BuildRow(Setup(with({{6, {28, 827, 0}}, {7, {828, 900, 6}}}))).Ok());
  // A page too small for the record.
  SchemeSetup small = Setup(ParamsOf(kLayout));
  // The record ends at byte 2012, so it cannot fit in 512 main bytes whatever the layout says.
  small.page_size = 512;
  small.spare_size = 16;
  EXPECT_EQ(ErrorOf(BuildRow(small)),
            (RaisedError{553, 256, kFile, "A page of 512 main bytes cannot hold the VFL context (2012 bytes)"}));
  // Every host allocation refused in turn.
  for (uint64_t n = 1; n <= 8; ++n) {
    // The second argument picks which host allocation is refused. Which buffer that hits differs
    // with n, so only the start of the message is compared; rfind with position 0 is a prefix
    // test.
    const RaisedError e = ErrorOf(BuildRow(Setup(ParamsOf(kLayout)), n));
    EXPECT_EQ(e.code, 553u) << n;
    EXPECT_EQ(e.line, 301) << n;
    EXPECT_EQ(e.message.rfind("No enough memory for ", 0), 0u) << n << ": " << e.message;
  }
}

TEST_F(PocketMoryScheme, StepTwoCountsPairsAndNamesEveryOtherCandidate) {
  kit::BadBlocks bad;
  // With the step of two, bad block 24 sends the context to 26, so flag 0 is set and j = 1 makes
  // the index (1 + 3) mod 4 = 0. The count of 4 includes block 24 itself, and 17, 19 and 38 take
  // the reserve blocks 28, 29 and 30.
  bad[0] = {24, 17, 19, 38};
  ASSERT_TRUE(StartRow(Setup(ParamsOf(kLayout, 0x00010000), bad)).Ok());
  SetWindow(kit::ImageWindow::Blocks(0, kEnd7 + 1));
  const Cxt c = ReadCxt(Copy(Page(kStart5, 0).data[0]).data());
  for (int e = 0; e < 10; ++e) EXPECT_EQ(c.list[e], 18 + e) << "Start7 / 2 + e";
  EXPECT_EQ((std::array<uint8_t, 4>{c.flags[0], c.flags[1], c.flags[2], c.flags[3]}),
            (std::array<uint8_t, 4>{1, 0, 0xFF, 0xFF}));
  EXPECT_EQ(c.count, 4u);
  EXPECT_EQ(c.f150, 2u) << "(count + 1) / 2";
  EXPECT_EQ(c.index, 0u);
  EXPECT_EQ(Translate(kStart5)[0], kStart5 + 2) << "the candidate flag 1 stands for";
  EXPECT_EQ(Translate(17)[0], kStart6);
  EXPECT_EQ(Translate(38)[0], kStart6 + 2);
}

// A scheme row on a host whose image is stamped logical blocks 0 .. image_blocks - 1 (blank: all 0xFF) and whose
// program selection is every block but `unselected`.
class PocketMoryPlacement : public PocketMoryScheme {
 protected:
  // The image and the selection have to be in place before Start, because the scheme consults both
  // while it builds the map to decide whether a bad block would really lose data.
  sim::CallResult Row(const SchemeSetup& s, uint32_t image_blocks, const std::vector<uint32_t>& blank = {},
                      const std::vector<uint32_t>& unselected = {}) {
    Fresh();
    std::vector<uint8_t> image = kit::StampedImage(0, uint64_t(image_blocks) * kit::kPagesPerBlk * kit::kPageBytes);
    for (uint32_t b : blank)
      std::fill_n(image.begin() + uint64_t(b) * kit::kPagesPerBlk * kit::kPageBytes,
                  kit::kPagesPerBlk * kit::kPageBytes, uint8_t(0xFF));
    prog.host.SetImage(std::move(image));
    prog.host.SelectAll(kSelectProgram, true);
    for (uint32_t b : unselected) prog.host.Select(kSelectProgram, b, false);
    return Start(s);
  }
};

TEST_F(PocketMoryPlacement, DataWithoutAGoodBlockFailsItsSocketOnce) {
  constexpr uint32_t bank1 = kN / 2, log1 = kEnd7 + 1;  // bank 1's first device and logical block
  // With Length 4 none of the candidates is a gap. Candidates that lose their own place are then
  // selected blocks without a home, and the test shows that this is not reported as lost data.
  Layout wide5 = kLayout;  // every context candidate selected
  wide5[4].length = 4;
  struct Case {
    const char* name;
    Params params;
    std::vector<uint32_t> bad;  // DUT 2
    std::vector<uint32_t> blank, unselected;
    uint32_t unplaced;  // the logical block named; kUnmapped: no report
  };
  // A report is due only when a bad block has no replacement, is selected and has image data that
  // is not blank. The cases remove these conditions one at a time. Partition 3 is paired in bank 0
  // only, so bad block 9 of bank 1 is reported as logical 48 + 9 = 57.
  const Case cases[] = {
      {"partition 1", ParamsOf(kLayout), {2}, {}, {}, 2},
      {"partition 1, the image block blank", ParamsOf(kLayout), {2}, {2}, {}, kUnmapped},
      {"partition 1, not selected by the host", ParamsOf(kLayout), {2}, {}, {2}, kUnmapped},
      {"a gap", ParamsOf(kLayout), {3, 6, 13, 22, 44}, {}, {}, kUnmapped},
      {"the TOC, pairs and replacements placed", ParamsOf(kLayout), {4, 9, 17, 38}, {}, {}, kUnmapped},
      {"context candidates and the reserve", ParamsOf(wide5), {24, 17, 29, 30}, {}, {}, kUnmapped},
      {"bank 1, partition 1", ParamsOf(kLayout, 0x01000000), {bank1 + 1}, {}, {}, log1 + 1},
      {"bank 1, partition 3 (not paired there)", ParamsOf(kLayout, 0x01000000), {bank1 + 9}, {}, {}, log1 + 9},
      {"bank 1, its TOC placed", ParamsOf(kLayout, 0x01000000), {bank1 + 4}, {}, {}, kUnmapped},
  };
  for (const Case& c : cases) {
    kit::BadBlocks bad;
    bad[2] = c.bad;
    sim::CallResult r = Row(Setup(c.params, bad), 2 * (kEnd7 + 1), c.blank, c.unselected);
    ASSERT_TRUE(r.Ok()) << c.name << ": " << ErrorOf(r);
    EXPECT_EQ(r.value, 0) << c.name;
    if (c.unplaced == kUnmapped) {
      EXPECT_TRUE(FailReports().empty()) << c.name;
      EXPECT_TRUE(SoundMap(bad, 2 * (kEnd7 + 1))) << c.name;
      continue;
    }
    ASSERT_EQ(FailReports().size(), 1u) << c.name;
    EXPECT_EQ(FailReports()[0].op, AlgorithmTypes::READ) << c.name;
    EXPECT_EQ(FailReports()[0].mask, 0x4) << c.name;
    EXPECT_EQ(FailReports()[0].address, 0u) << c.name;
    EXPECT_EQ(FailReports()[0].data, 1u) << c.name;
    const std::string line = "No good block for the data of block " + std::to_string(c.unplaced) + " on DUT2 \n";
    EXPECT_EQ(std::count(EventLog().begin(), EventLog().end(), line), 1) << c.name;
    EXPECT_EQ(Translate(0)[2], kUnmapped) << c.name << ": the reported socket gets nothing";
    // Turns the logical number back into the device block it would normally occupy: logical 49 is
    // 8192 + 49 - 48 = 8193.
    const uint32_t own = c.unplaced >= log1 ? bank1 + c.unplaced - log1 : c.unplaced;
    EXPECT_EQ(Translate(c.unplaced), (Phys{own, own, kUnmapped, own})) << c.name << ": the other sockets hold it";
  }
  // The context moved to the good block of its pair; the candidate and the reserve blocks it names lost their
  // own places, as the layout has them.
  ASSERT_TRUE(Row(Setup(ParamsOf(wide5), {{{}, {}, {24, 17, 29, 30}, {}}}), kEnd7 + 1).Ok());
  EXPECT_TRUE(FailReports().empty());
  for (const auto& [log, phys] : std::map<uint32_t, uint32_t>{
           {24, 25}, {25, kUnmapped}, {26, 26}, {17, kStart6}, {28, kUnmapped}, {29, kUnmapped}, {30, kUnmapped}})
    EXPECT_EQ(Translate(log)[2], phys) << log;
}

TEST_F(PocketMoryPlacement, StopAfterTheReportMapsNoSocket) {
  prog.host.SetDefaultFailAnswer(0);
  kit::BadBlocks bad;
  // Only DUT 1 has a bad block, yet after the answer 0 logical 2 is expected to be unmapped on all
  // four sockets.
  bad[1] = {kLayout[0].start};
  sim::CallResult r = Row(Setup(ParamsOf(kLayout), bad), kEnd7 + 1);
  ASSERT_TRUE(r.Ok()) << ErrorOf(r);
  EXPECT_EQ(r.value, 1);
  ASSERT_EQ(FailReports().size(), 1u);
  EXPECT_EQ(FailReports()[0].mask, 0x2);
  EXPECT_EQ(EventLog().back(), "No good block for the data of block 1 on DUT3 \n");
  EXPECT_EQ(Translate(2), (Phys{kUnmapped, kUnmapped, kUnmapped, kUnmapped}));
}

TEST_F(PocketMoryPlacement, AShortImageReadIsAnError) {
  kit::BadBlocks bad;
  // Block 2 has to be bad for this error to appear: its image data is then read to see whether it
  // is blank, and the image holds only blocks 0 and 1.
  bad[3] = {2};
  EXPECT_EQ(ErrorOf(Row(Setup(ParamsOf(kLayout), bad), 2)), (RaisedError{552, 322, kFile, "ImageBufGet Failed"}))
      << "image block 2 beyond the host's image";
}

TEST_F(PocketMoryScheme, TheReserveTakesAtMostEnd6MinusStart6BadBlocks) {
  // Partition 6 is 28..31: at most 3 bad blocks in partitions 4 and 7 of a bank, though the table spans 28..35.
  Layout l = kLayout;
  // End6 - Start6 is 3, so a fourth bad block is refused even though 28..31 are four good blocks.
  l[5] = {28, 31, 0};
  struct Case {
    const char* name;
    std::vector<uint32_t> bad;  // DUT 1
    bool reported;
  };
  // The count covers partitions 4 and 7 over their full Start..End, so 22 and 45 count although no
  // data lies there. Bad blocks in the reserve or behind End7 do not count.
  const Case cases[] = {
      {"three in partition 4", {16, 17, 18}, false},
      {"four in partition 4", {16, 17, 18, 19}, true},
      {"three in partition 4, one in partition 7", {16, 17, 18, 39}, true},
      {"one in partition 4's blocks behind its length", {16, 17, 18, 22}, true},
      {"one in partition 7's blocks behind its length", {16, 17, 18, 45}, true},
      {"one behind End7: not counted", {16, 17, 18, 9000}, false},
      {"one in the reserve: not counted", {16, 17, 18, 29}, false},
  };
  for (const Case& c : cases) {
    kit::BadBlocks bad;
    bad[1] = c.bad;
    sim::CallResult r = StartRow(Setup(ParamsOf(l), bad));
    ASSERT_TRUE(r.Ok()) << c.name << ": " << ErrorOf(r);
    if (!c.reported) {
      EXPECT_TRUE(FailReports().empty()) << c.name;
      // 16, 17 and 18 normally go to 28, 29 and 30. With 29 bad the later two shift by one, so 18
      // ends on 31.
      EXPECT_EQ(Translate(18)[1], kStart6 + 2 + (c.bad.back() == 29 ? 1 : 0)) << c.name;
      continue;
    }
    ASSERT_EQ(FailReports().size(), 1u) << c.name;
    EXPECT_EQ(FailReports()[0].mask, 0x2) << c.name;
    EXPECT_EQ(FailReports()[0].data, 1u) << c.name;
    EXPECT_EQ(std::count(EventLog().begin(), EventLog().end(), "Not enough blocks in VFS reserved area on DUT3 \n"), 1)
        << c.name;
    EXPECT_EQ(Translate(16)[1], kUnmapped) << c.name;
  }
  // Each bank by its own blocks: two in bank 0 and three in bank 1 pass; a fourth in bank 1 does not.
  for (bool fourth : {false, true}) {
    kit::BadBlocks bad;
    // Five bad blocks in all would exceed 3 if the banks were added together; 2 and 3 per bank
    // pass. Block 39 of bank 1 is the third one there and so gets entry 2 of that bank's reserve.
    bad[1] = {16, 17, kN / 2 + 16, kN / 2 + 17, kN / 2 + 39};
    if (fourth) bad[1].push_back(kN / 2 + 40);
    ASSERT_TRUE(StartRow(Setup(ParamsOf(l, 0x01000000), bad)).Ok());
    EXPECT_EQ(FailReports().size(), fourth ? 1u : 0u);
    EXPECT_EQ(Translate(kEnd7 + 1 + 39)[1], fourth ? kUnmapped : kN / 2 + kStart6 + 2);
  }
}

// ---- Whole jobs ----

class PocketMoryJob : public JobHarness, public ::testing::WithParamInterface<bool> {};

TEST_P(PocketMoryJob, EverySocketGetsItsMapItsContextAndNoBlankPage) {
  job::Setup s;
  s.scheme = kScheme;
  s.accelerated = GetParam();
  s.params = ParamsOf(kLayout);
  for (unsigned d = 0; d < 4; ++d)
    for (uint32_t b : kBad[d]) s.bad[d].push_back({b});
  s.image = job::Image(0, kEnd7 + 1).Blank(1, 5).Blank(17, 0).Blank(kStart5, 2);
  Start(s);
  ASSERT_TRUE(Run({"powerup", "program", "verify", "powerdown"}));
  prog.bus.Flush();
  EXPECT_TRUE(prog.host.FailReports().empty());
  uint8_t cells[job::kPageBytes];
  // DUT 1's context sits on 26 because bad block 25 spoils the first pair. The stamps in its other
  // pages must still name logical block 24.
  const uint32_t context_block[4] = {kStart5, 26, kStart5, kStart5};
  for (unsigned dut = 0; dut < 4; ++dut) {
    // The image's blocks with a place, but the context block (its page 0 is the record).
    job::BlockMap map;
    for (uint32_t log = 0; log <= kEnd7; ++log)
      if (log != kStart5 && Expected(dut, log) != kUnmapped && prog.host.IsSelected(kSelectProgram, log))
        map.emplace_back(log, Expected(dut, log));
    EXPECT_TRUE(ImageAt(dut, map)) << "DUT " << dut;
    const sim::NandChip* chip = prog.Chip(dut);
    // The context page, read back from the chip.
    chip->ReadPage(context_block[dut], 0, cells);
    const Cxt c = ReadCxt(cells);
    EXPECT_EQ(c.index, dut == 1 ? 0u : 3u) << dut;
    EXPECT_TRUE(IsPocketMorySpare(cells, 0x00)) << dut;
    for (uint32_t p = 1; p < job::kPages; ++p) {
      chip->ReadPage(context_block[dut], p, cells);
      // Page 2 was blanked in the image, so it carries no stamp. Page 0 is left out of the loop
      // because it holds the record and not image data.
      EXPECT_EQ(kit::ReadStamp(cells), p == 2 ? std::nullopt : std::optional<kit::PageStamp>({kStart5, p}));
    }
    // Blank pages and the gaps: never programmed.
    const uint32_t blank_17 = Expected(dut, 17);
    EXPECT_EQ(chip->ProgramCount(1, 5), 0u) << dut;
    EXPECT_EQ(chip->ProgramCount(blank_17, 0), 0u) << dut;
    EXPECT_EQ(chip->ProgramCount(context_block[dut], 2), 0u) << dut;
    // Only gaps that no socket uses as a target are listed. Blocks such as 6, 12 or 26 are gaps in
    // the layout too, but on some DUT they receive moved data.
    for (uint32_t gap : {3u, 7u, 15u, 22u, 27u, 44u})
      for (uint32_t p = 0; p < job::kPages; ++p) ASSERT_EQ(chip->ProgramCount(gap, p), 0u) << dut << "/" << gap;
  }
  // DUT 0: the data of the replaced blocks sits at Start6 + e.
  prog.Chip(0)->ReadPage(kStart6 + 3, 1, cells);
  EXPECT_EQ(kit::ReadStamp(cells), (kit::PageStamp{38, 1}));
  prog.Chip(0)->ReadPage(kStart6 + 1, 1, cells);
  EXPECT_EQ(kit::ReadStamp(cells), (kit::PageStamp{17, 1}));
  EXPECT_TRUE(MarksIntact());
}

INSTANTIATE_TEST_SUITE_P(Paths, PocketMoryJob, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Accelerated" : "Plain"; });

TEST(PocketMoryProgsim, SelectedWithItsPartitionsTheJobPasses) {
  // The process id in the name keeps test processes that run at the same time from overwriting
  // each other's files.
  const std::string base = ::testing::TempDir() + std::to_string(getpid()) + "_pocketmory";
  const std::string params = base + "_params.txt", image = base + "_image.bin";
  std::ofstream pf(params);
  for (const auto& p : ParamsOf(kLayout)) pf << p.first << "=" << p.second << "\n";
  pf.close();
  // 48 image blocks are logical 0..47, the whole of the one-bank layout.
  ASSERT_EQ(kit::Progsim("--make-image " + image + ":48").status, 0);
  const kit::ProgsimRun job = kit::Progsim("--param 'Bad block handling type=111' --params " + params + " --image " +
                                           image + " --ops powerup,erase,program,verify,powerdown");
  EXPECT_EQ(job.status, 0) << job.out;
  EXPECT_NE(job.out.find("Bad blocking scheme = Samsung PocketMory Filesystem"), std::string::npos) << job.out;
  std::remove(params.c_str());
  std::remove(image.c_str());
}

// A layout of the file system's own size: 0..9, 10..19 (TOC of 1), 20..59 (20 on pairs), 60..999, the context
// candidates 1000..1007, the reserve from 1008, partition 7 behind it to the last block.
Layout WholeDevice(uint32_t end6) {
  return {{{0, 9, 10}, {10, 19, 1}, {20, 59, 20}, {60, 999, 940}, {1000, 1007, 8}, {1008, end6, end6 - 1007},
           {end6 + 1, kN - 1, 15176}}};
}

// A job of progsim on the layout with a 12-block image; image block 5 blank when asked.
kit::ProgsimRun PocketMoryJob(const Layout& l, const std::string& args, bool blank5 = false) {
  const std::string base = ::testing::TempDir() + std::to_string(getpid()) + "_pocketmory_whole";
  const std::string params = base + "_params.txt", image = base + "_image.bin";
  std::ofstream pf(params);
  for (const auto& p : ParamsOf(l)) pf << p.first << "=" << p.second << "\n";
  pf.close();
  if (kit::Progsim("--make-image " + image + ":12").status != 0) return {-1, "no image"};
  if (blank5) {
    // Opening for both reading and writing keeps the existing content; output mode alone would
    // truncate the image. Block 5 starts at 5 * 64 * 2112, since the file stores 64 pages per
    // block with main and spare together.
    std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(5 * 64 * 2112);
    const std::string ff(64 * 2112, '\xFF');
    f.write(ff.data(), static_cast<std::streamsize>(ff.size()));
  }
  const kit::ProgsimRun run =
      kit::Progsim("--param 'Bad block handling type=111' --params " + params + " --image " + image + " " + args);
  std::remove(params.c_str());
  std::remove(image.c_str());
  return run;
}

// The device blocks --where gives logical block log on sockets 1..4 ("-": none).
std::vector<std::string> WhereRow(const std::string& out, uint32_t log) {
  const size_t at = out.find("where the image went");
  std::istringstream lines(at == std::string::npos ? std::string() : out.substr(at));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::vector<std::string> row;
    for (std::string w; words >> w;) row.push_back(w);
    if (row.size() == 5 && row[0] == std::to_string(log)) return {row.begin() + 1, row.end()};
  }
  return {};
}

TEST(PocketMoryProgsim, AFactoryBadBlockWithDataFailsItsSocket) {
  // Option 4:5 makes block 5 bad on socket 4. It lies in partition 1, 0..9, which has no
  // replacement. Socket 4 is mask bit 0, hence mask 0x1, and it is the last column of the row,
  // hence the final dash.
  const std::string ops = "--bad 4:5 --ops powerup,program,verify --where";
  const kit::ProgsimRun failed = PocketMoryJob(WholeDevice(1207), ops);
  EXPECT_NE(failed.out.find("  No good block for the data of block 5 on DUT4 \n"), std::string::npos) << failed.out;
  EXPECT_NE(failed.out.find("failure reports (1):\n  op 6 DUT mask 0x1 address 0x00000000 data 0x0001"),
            std::string::npos)
      << failed.out;
  EXPECT_EQ(WhereRow(failed.out, 5), (std::vector<std::string>{"5", "5", "5", "-"})) << failed.out;
  EXPECT_EQ(kit::LastLine(failed.out).rfind("job failed on socket 4: ", 0), 0u) << failed.out;
  EXPECT_NE(failed.status, 0);
  // A blank image block has no data to lose.
  const kit::ProgsimRun passed = PocketMoryJob(WholeDevice(1207), ops, true);
  EXPECT_NE(passed.out.find("failure reports (0):"), std::string::npos) << passed.out;
  EXPECT_EQ(WhereRow(passed.out, 4), (std::vector<std::string>{"4", "4", "4", "4"})) << passed.out;
  EXPECT_EQ(kit::LastLine(passed.out).rfind("job passed: ", 0), 0u) << passed.out;
  EXPECT_EQ(passed.status, 0);
}

TEST(PocketMoryProgsim, AReserveOfFourBlocksTakesThreeBadBlocks) {
  // Blocks 60 and up belong to partition 4. The reserve 1008..1011 allows 1011 - 1008 = 3 bad
  // blocks, so 60-62 passes and 60-63 is one too many. Power-up alone is enough to get the report,
  // and no data needs to be programmed.
  for (const char* bad : {"60-62", "60-63"}) {
    const bool over = std::string(bad) == "60-63";
    const kit::ProgsimRun run = PocketMoryJob(WholeDevice(1011), std::string("--ops powerup --bad 3:") + bad);
    EXPECT_EQ(run.out.find("  Not enough blocks in VFS reserved area on DUT3 \n") != std::string::npos, over)
        << bad << "\n" << run.out;
    EXPECT_NE(run.out.find(over ? "failure reports (1):\n  op 6 DUT mask 0x2" : "failure reports (0):"),
              std::string::npos)
        << bad << "\n" << run.out;
    EXPECT_EQ(kit::LastLine(run.out).rfind(over ? "job failed on socket 3: " : "job passed: ", 0), 0u) << run.out;
  }
}

}  // namespace samsung_pocketmory_test
