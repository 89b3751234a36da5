// Schemes 51 and 65 "Voicemate2": fixed regions, runs of good blocks, language regions, one management page per
// socket and the address tables rewritten per socket.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/JobHarness.h"
#include "support/SchemeKit.h"
#include "support/SparseImageFile.h"
#include "support/TestBytes.h"

namespace skip_voicemate2_test {

using kit::FirstDiff;

// The literal checks below pin this at 16384: entry 25 of scheme 51 holds kN * kU and is expected
// to be 0x80000000, and 0x80000000 / 0x20000 = 16384.
constexpr uint32_t kN = kit::kDevBlocks;
constexpr uint32_t kU = kit::kPagesPerBlk * kit::kMainBytes;  // 0x20000: a block in flash byte addresses
// Offsets into the host image count whole pages with their spare bytes, while kU counts main bytes
// only. Use this one for file positions and kU for the addresses stored in the tables; the two are
// not interchangeable.
constexpr uint64_t kBlockBytes = uint64_t(kit::kPagesPerBlk) * kit::kPageBytes;
constexpr const char* kLangParam = "Voicemate2 - language cnt";
// Serves two purposes: the translation result for a socket that gets no block, and the value of an
// erased 32-bit word, which is how an unused management entry or table word reads.
constexpr uint32_t kNone = 0xFFFFFFFFu;

uint32_t Be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
void PutBe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// The checksum, bit by bit from its definition.
uint32_t PlainChecksum(const uint8_t* data, unsigned len) {
  // Bits 0 to 13 hold pairs of parities over the bytes whose index has bit k clear or set, and
  // bits 16 to 21 do the same for the bit position within a byte. Bits 14 and 15 stay clear.
  uint32_t code = 0;
  // Two index bits address the 4 bytes of a table word and seven address the 128 bytes of a
  // management half. Those are the only two lengths used here; a length between 5 and 127 would
  // still be given seven rows.
  const unsigned rows = len <= 4 ? 2 : 7;
  for (unsigned k = 0; k < rows; ++k) {
    unsigned par[2] = {0, 0};
    for (unsigned i = 0; i < len; ++i)
      for (unsigned b = 0; b < 8; ++b) par[(i >> k) & 1] ^= (data[i] >> b) & 1;
    code |= (par[0] << (2 * k)) | (par[1] << (2 * k + 1));
  }
  for (unsigned j = 0; j < 3; ++j) {
    unsigned par[2] = {0, 0};
    for (unsigned i = 0; i < len; ++i)
      for (unsigned p = 0; p < 8; ++p) par[(p >> j) & 1] ^= (data[i] >> p) & 1;
    code |= (par[0] << (16 + 2 * j)) | (par[1] << (17 + 2 * j));
  }
  return code;
}
// The word is laid out big-endian before it is summed, because the row parities depend on the byte
// index. Summing the host's native byte order would give other row bits.
uint32_t WordChecksum(uint32_t w) {
  uint8_t b[4];
  PutBe32(b, w);
  return PlainChecksum(b, 4);
}

// The layout of one socket, written from the layout's tables.
struct Layout {
  uint32_t scheme = 51;
  uint32_t langs = 3;
  std::set<uint32_t> bad;
  // Only the fields of the chosen scheme are filled: s, q1 and q2 stay 0 under scheme 51, and t
  // stays 0 under scheme 65.
  uint32_t s = 0, t = 0, q1 = 0, q2 = 0;
  // Indexed from 1 to 7 to match the formulas below; p[0] is never assigned and stays 0.
  uint32_t p[8] = {};
  // First blocks of the two good pairs at the start of each language region. The constructor
  // indexes them by language without a check, so langs must not exceed 6.
  uint32_t a[6] = {}, b[6] = {};

  // Places the runs in ascending order, since each one starts its search where the previous one
  // ended. A bad block therefore shifts all later runs of the chain, but not the language regions,
  // whose starts are fixed. Scheme 51 ignores language_count and always has 3 regions.
  Layout(uint32_t id, uint32_t language_count, const std::vector<uint32_t>& bad_blocks)
      : scheme(id), langs(id == 51 ? 3 : language_count), bad(bad_blocks.begin(), bad_blocks.end()) {
    if (scheme == 51) {
      uint32_t x = 65;
      // Without bad blocks this gives p = 65, 67, ... 77 and leaves x at 79 for t. With block 66
      // bad, the first pair moves to 67, the last to 79, and t becomes 81.
      for (int k = 1; k <= 7; ++k) x = (p[k] = Run(x, 2)) + 2;
      t = Run(x, 3);
    } else {
      // Here one single good block comes before the pairs, so on a clean chip s = 65, the pairs
      // run from 66 to 79, q1 = 80 and q2 = 84.
      s = Good(65);
      uint32_t x = s + 1;
      for (int k = 1; k <= 7; ++k) x = (p[k] = Run(x, 2)) + 2;
      q1 = Run(x, 4);
      q2 = Run(q1 + 4, 4);
    }
    for (uint32_t m = 0; m < langs; ++m) {
      // Both searches are free to leave the region or even the device when many blocks are bad;
      // nothing is clamped here.
      a[m] = Run(Region(m), 2);
      b[m] = Run(a[m] + 2, 2);
    }
  }
  bool Bad(uint32_t x) const { return bad.count(x) != 0; }
  uint32_t Good(uint32_t x) const {
    while (Bad(x)) ++x;
    return x;
  }
  // Returns the first x at or after the given one where k consecutive blocks are good. After a
  // failed try it resumes just past the last bad block of the window, since any start before that
  // would include it. For x = 65, k = 2 and bad 66, j becomes 2 and the result is 67. There is no
  // upper limit, so the result can lie past the device.
  uint32_t Run(uint32_t x, uint32_t k) const {
    for (;;) {
      uint32_t j = 0;
      for (uint32_t i = 0; i < k; ++i)
        if (Bad(x + i)) j = i + 1;
      if (j == 0) return x;
      x += j;
    }
  }
  // log pushed past every bad block from start up to the result.
  uint32_t Skip(uint32_t log, uint32_t start) const {
    // One pass is enough because the set iterates in ascending order and cur only grows: a bad
    // block reached through an earlier push is still ahead. With 1 to 5 bad, log 1 and start 1,
    // cur goes 2, 3, 4, 5, 6.
    uint32_t cur = log;
    for (uint32_t blk : bad)
      if (blk >= start && blk <= cur) ++cur;
    return cur;
  }
  // Keeps a pushed block inside its area. The limit itself may be a bad block, and several logical
  // blocks may end on it, so callers must test the result with Bad.
  static uint32_t Clamp(uint32_t v, uint32_t z) { return v > z ? z : v; }
  // Scheme 51 leaves 330 blocks above its three regions (1524 - 3 * 398), whereas the regions of
  // scheme 65 end exactly at the end of the device: kN - 1592 for 4 languages and kN - 1990 for 5.
  uint32_t LangBase() const { return scheme == 51 ? kN - 1524 : kN - 398 * langs; }
  uint32_t Region(uint32_t m) const { return LangBase() + 398 * m; }

  // Maps a logical block below kN to its physical one. The language regions are tested first, so
  // the later ranges only see blocks outside them. Each area is skipped and clamped by itself, so
  // bad blocks in one area do not move another. The result can be a bad block, after a clamp, or
  // lie past the device, after a run.
  uint32_t Phys(uint32_t log) const {
    const uint32_t base = LangBase();
    if (log >= base && log < base + 398 * langs) {
      const uint32_t m = (log - base) / 398, g = (log - base) % 398, r = Region(m);
      if (g < 2) return a[m] + g;
      if (g < 4) return b[m] + g - 2;
      // Blocks 4 to 67 of a region follow directly after the second pair, wherever that ended up.
      // With r + 1 and r + 5 bad, a = r + 2 and b = r + 6, so g = 4 lands on r + 8, g = 63 on r +
      // 67, and g = 64 to 67 are clamped onto r + 67 too.
      if (g < 68) return Clamp(Skip(b[m] + 2 + g - 4, b[m] + 2), r + 67);
      // The rest of the region counts bad blocks from r + 68 only. With r + 69 and r + 70 bad,
      // logical r + 68 stays and logical r + 69 goes to r + 71.
      return Clamp(Skip(log, r + 68), r + 397);
    }
    if (log == 0) return Skip(0, 0);
    if (log <= 64) return Clamp(Skip(log, 1), 64);
    if (scheme == 51) {
      if (log <= 78) return p[(log - 65) / 2 + 1] + (log - 65) % 2;
      if (log <= 81) return t + log - 79;
      // The whole gap from 82 to 192 collapses onto one physical block, with no regard to bad
      // blocks. Block 192 can thus be claimed by 111 logical blocks.
      if (log <= 192) return 192;
      if (log <= 448) return Clamp(Skip(log, 193), 448);
      if (log <= 512) return Clamp(Skip(log, 449), 512);
      if (log < base) return Clamp(Skip(log, 513), base - 1);
      return Clamp(Skip(log, kN - 330), kN - 1);
    }
    if (log == 65) return s;
    // Logical 66 and 67 give index 1 with offsets 0 and 1, and 78 and 79 give index 7. The pairs
    // start on even numbers here, so log % 2 is the offset, unlike in scheme 51 where they start
    // on odd ones.
    if (log <= 79) return p[(log - 64) / 2] + log % 2;
    if (log <= 83) return q1 + log - 80;
    if (log <= 87) return q2 + log - 84;
    if (log <= 128) return 128;
    if (log <= 384) return Clamp(Skip(log, 129), 384);
    if (log <= 448) return Clamp(Skip(log, 385), 448);
    return Clamp(Skip(log, 449), base - 1);
  }

  // Entry index -> block, as the management page must hold them.
  std::map<uint32_t, uint32_t> Entries() const {
    // The values are block numbers; ManagementPage turns them into byte addresses. An index left
    // out of the map keeps its 0xFF bytes on the page.
    std::map<uint32_t, uint32_t> e;
    e[0] = Good(1);
    e[1] = 65;
    if (scheme == 51) {
      // Each pair is stored as its first block and the block after its last one, so a clean chip
      // has 65 and 67 in entries 2 and 3.
      for (uint32_t k = 1; k <= 7; ++k) e[2 * k] = p[k], e[2 * k + 1] = p[k] + 2;
      e[16] = t, e[17] = e[18] = t + 3;
      e[19] = 193, e[20] = Good(193), e[21] = 449, e[22] = Good(449), e[23] = 513, e[24] = kN - 330, e[25] = kN;
    } else {
      e[2] = s;
      for (uint32_t k = 1; k <= 7; ++k) e[2 * k + 1] = p[k], e[2 * k + 2] = p[k] + 2;
      e[17] = q1, e[18] = q1 + 4, e[19] = q2, e[20] = e[21] = q2 + 4;
      e[22] = 129, e[23] = Good(129), e[24] = 385, e[25] = Good(385), e[26] = 449;
    }
    for (uint32_t m = 0; m < langs; ++m) {
      // The six entries of a region hold its two pairs, the fixed start of its main part, the
      // first and second good block from there on, and the block after the region's end.
      const uint32_t r = Region(m), c = Good(r + 68);
      const uint32_t at = 100 + 6 * m;
      e[at] = a[m], e[at + 1] = b[m], e[at + 2] = r + 68, e[at + 3] = c, e[at + 4] = Good(c + 1), e[at + 5] = r + 398;
    }
    // The set yields the bad blocks in ascending order whatever order the chip listed them in, so
    // the entries beyond the 200th that get dropped are the highest numbers.
    uint32_t k = 0;
    for (uint32_t blk : bad)
      if (k < 200) e[200 + k++] = blk;
    return e;
  }
};

// Byte offset of an entry on the management page.
uint32_t EntryAt(uint32_t i) { return i < 100 ? 10 + 4 * i : i < 200 ? 128 + 4 * (i - 100) : 256 + 4 * (i - 200); }

// The whole management page a socket must receive.
std::vector<uint8_t> ManagementPage(const Layout& l) {
  std::vector<uint8_t> page(kit::kPageBytes, 0xFF);
  std::memcpy(page.data(), "Voicemate2", 10);
  for (const auto& e : l.Entries()) PutBe32(page.data() + EntryAt(e.first), e.second * kU);
  // The checksum is computed before it is stored, so it covers its own four bytes as 0xFF. The
  // entries must be in place by then. The first half's entries end at byte 117 and the second
  // half's at byte 247, so neither reaches its checksum field.
  PutBe32(page.data() + 124, PlainChecksum(page.data(), 128));
  PutBe32(page.data() + 252, PlainChecksum(page.data() + 128, 128));
  return page;
}

// A host image as large as the device: every block the schemes cache reads 0xFF unless a test writes it.
class Voicemate2Image {
 public:
  Voicemate2Image() : m_file("voicemate2.bin", uint64_t(kN) * kBlockBytes) {
    const std::vector<uint8_t> blank(kBlockBytes, 0xFF);
    // Blocks 79 and 80 hold a table and its checksums under scheme 51; 80, 81, 84 and 85 do so
    // under scheme 65. One image serves both schemes, so all are blanked.
    for (uint32_t blk : {79u, 80u, 81u, 84u, 85u}) m_file.Write(blk * kBlockBytes, blank.data(), blank.size());
    // The three starts are the language bases of scheme 51, of scheme 65 with 4 languages and of
    // scheme 65 with 5. Five regions are tried from each, and the check against kN drops those
    // past the device, such as kN - 1592 + 4 * 398 = kN.
    for (uint32_t base : {kN - 1524, kN - 1592, kN - 1990})
      for (uint32_t m = 0; m < 5; ++m)
        for (uint32_t g : {0u, 1u, 2u, 3u, 68u, 69u}) {
          const uint32_t blk = base + 398 * m + g;
          if (blk < kN) m_file.Write(blk * kBlockBytes, blank.data(), blank.size());
        }
  }
  // The offset counts from the start of the block and includes the spare bytes of earlier pages,
  // so byte 8 of page 5 is 5 * kPageBytes + 8. The word is stored big-endian like the tables on
  // the chip.
  void Word(uint32_t blk, uint32_t at, uint32_t w) const {
    uint8_t b[4];
    PutBe32(b, w);
    m_file.Write(blk * kBlockBytes + at, b, 4);
  }
  void Block(uint32_t blk, const uint8_t* bytes) const { m_file.Write(blk * kBlockBytes, bytes, kBlockBytes); }
  const std::string& Path() const { return m_file.Path(); }

 private:
  kit::SparseImageFile m_file;
};

// Each test first writes its words and blocks into the image, then maps it, and only then starts
// the scheme, because the address tables are taken from the image at power-up.
class Voicemate2Test : public SchemeKit {
 protected:
  void MapImage() {
    std::string error;
    ASSERT_TRUE(prog.host.MapImage(image.Path(), &error)) << error;
  }
  // The language parameter is passed for scheme 65 only; langs is ignored for scheme 51.
  static SchemeSetup Setup(uint32_t id, uint32_t langs = 4) {
    SchemeSetup s;
    s.scheme = id;
    if (id == 65) s.user_params = {{kLangParam, langs}};
    return s;
  }
  Voicemate2Image image;
};

// DUT 0 clean, DUT 1 bad 66, DUT 2 bad blocks in language region 0, DUT 3 bad 1..5 and in the top area.
kit::BadBlocks Bads(uint32_t lang_base) {
  // The two low bad blocks of DUT 2 displace both pairs of region 0, and the two high ones are
  // adjacent, so one push runs into the next. On DUT 3, logical 1 moves to 6 and the last logical
  // blocks are clamped at the end of the device.
  return {std::vector<uint32_t>{},
          {66},
          {lang_base + 1, lang_base + 5, lang_base + 69, lang_base + 70},
          {1, 2, 3, 4, 5, kN - 300, kN - 1}};
}

TEST_F(Voicemate2Test, ManagementPagePerSocket) {
  MapImage();
  struct Case {
    uint32_t scheme, langs;
  };
  for (const Case c : {Case{51, 3}, Case{65, 4}, Case{65, 5}}) {
    SCOPED_TRACE("scheme " + std::to_string(c.scheme) + ", " + std::to_string(c.langs) + " languages");
    SchemeSetup setup = Setup(c.scheme, c.langs);
    // The bad blocks depend on where the languages start, so a layout without bad blocks is built
    // just to get that base.
    setup.bad = Bads(Layout(c.scheme, c.langs, {}).LangBase());
    ASSERT_TRUE(StartRow(setup).Ok());
    SetWindow(kit::ImageWindow::Blocks(0, 66));
    for (uint32_t blk : {0u, 65u}) {
      PageData pd = Page(blk, 0);
      ASSERT_EQ(pd.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
      for (unsigned d = 0; d < 4; ++d) {
        // The expected page is built for each socket's own bad list. A page shared by all sockets
        // would fail on DUT 1 to 3.
        const std::vector<uint8_t> want = ManagementPage(Layout(c.scheme, c.langs, setup.bad[d]));
        ASSERT_NE(pd.data[d], nullptr);
        EXPECT_EQ(FirstDiff(pd.data[d], want.data(), want.size()), -1) << "block " << blk << " DUT " << d;
      }
      EXPECT_EQ(Source(blk, 1), PageRef::Image(blk, 1)) << "only page 0 is the management page";
    }
    const uint8_t* clean = Page(0, 0).data[0];
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(clean), 10), "Voicemate2");
    if (c.scheme == 51) {
      // The documented entries without bad blocks.
      const std::vector<std::pair<uint32_t, uint32_t>> documented = {
          {2, 0x00820000}, {3, 0x00860000}, {16, 0x009E0000}, {17, 0x00A40000}, {18, 0x00A40000}, {25, 0x80000000}};
      for (const auto& e : documented) EXPECT_EQ(Be32(clean + EntryAt(e.first)), e.second) << "entry " << e.first;
      EXPECT_EQ(Be32(Page(0, 0).data[1] + EntryAt(2)), 67 * kU) << "bad 66: P1 = 67";
      EXPECT_EQ(Be32(Page(0, 0).data[1] + EntryAt(4)), 69 * kU) << "bad 66: P2 = 69";
    } else {
      EXPECT_EQ(Be32(clean + EntryAt(2)), 65 * kU);
      EXPECT_EQ(Be32(clean + EntryAt(3)), 66 * kU);
      EXPECT_EQ(Be32(clean + EntryAt(17)), 80 * kU);
      EXPECT_EQ(Be32(clean + EntryAt(19)), 84 * kU);
      EXPECT_EQ(Be32(clean + EntryAt(100)), (kN - 398 * c.langs) * kU);
    }
    // Entry 200 sits at byte 256 and entry 201 at byte 260. One bad block fills the first and
    // leaves the second erased.
    EXPECT_EQ(Be32(Page(0, 0).data[1] + 256), 66 * kU) << "the list from byte 256";
    EXPECT_EQ(Be32(Page(0, 0).data[1] + 260), kNone);
  }
}

TEST_F(Voicemate2Test, AListLongerThanThePageKeepsItsFirst200) {
  MapImage();
  SchemeSetup setup = Setup(51);
  for (uint32_t b = 1000; b < 1250; ++b) setup.bad[2].push_back(b);
  ASSERT_TRUE(StartRow(setup).Ok());
  const uint8_t* page = Page(0, 0).data[2];
  for (uint32_t k = 0; k < 200; ++k) ASSERT_EQ(Be32(page + 256 + 4 * k), (1000 + k) * kU) << "entry " << 200 + k;
  // Entry 399 is the last one and ends at byte 1055. The loop runs through the spare bytes as
  // well, so a 201st address would be noticed at once.
  for (uint32_t i = 1056; i < kit::kPageBytes; ++i) ASSERT_EQ(page[i], 0xFF) << "byte " << i;
}

TEST_F(Voicemate2Test, TranslationFollowsTheLayoutOnEverySocket) {
  const std::vector<uint8_t> blank(kBlockBytes, 0xFF);
  for (uint32_t blk : {kN - 2, kN - 1}) image.Block(blk, blank.data());  // on DUT 3's bad block: nothing to place
  MapImage();
  struct Case {
    uint32_t scheme, langs;
  };
  for (const Case c : {Case{51, 3}, Case{65, 4}, Case{65, 5}}) {
    SCOPED_TRACE("scheme " + std::to_string(c.scheme) + ", " + std::to_string(c.langs) + " languages");
    SchemeSetup setup = Setup(c.scheme, c.langs);
    setup.bad = Bads(Layout(c.scheme, c.langs, {}).LangBase());
    // DUT 3's bad blocks at N - 300 and N - 1 lie in scheme 51's top area: its walk clamps, never raises.
    // Logical N - 2 and N - 1 clamp onto bad block N - 1 there: the algorithm is given no block for them.
    ASSERT_TRUE(StartRow(setup).Ok());
    // Bad blocks do not shrink the logical range: the whole device stays addressable, and blocks
    // that cannot be placed are dealt with one by one.
    EXPECT_EQ(ProgBlocks(), kN);
    EXPECT_EQ(ReadBlocks(), kN);
    for (unsigned d = 0; d < 4; ++d) {
      const Layout l(c.scheme, c.langs, setup.bad[d]);
      // Every logical block is compared, as the areas have many borders. The loop stops at the
      // first difference, since one wrong shift would otherwise report thousands of blocks.
      for (uint32_t log = 0; log < kN; ++log) {
        const uint32_t got = Translate(log)[d];
        // Where the clamp ends on a bad block the model still returns that block, but the scheme
        // must hand out none.
        const uint32_t want = l.Bad(l.Phys(log)) ? kNone : l.Phys(log);
        if (got != want) {
          ADD_FAILURE() << "DUT " << d << " logical " << log << ": " << got << ", want " << want;
          break;
        }
      }
    }
    EXPECT_EQ(Translate(kN - 2), (Phys{kN - 2, kN - 2, kN - 2, kNone}));
    EXPECT_EQ(Translate(kN - 1), (Phys{kN - 1, kN - 1, kN - 1, kNone}));
    EXPECT_TRUE(FailReports().empty()) << "blank in the image: nothing to place";
    EXPECT_EQ(Translate(kN), (Phys{kNone, kNone, kNone, kNone})) << "no block behind the device";
  }
}

TEST_F(Voicemate2Test, DocumentedTranslations) {
  MapImage();
  SchemeSetup setup = Setup(51);
  setup.bad = {std::vector<uint32_t>{}, {66}, {}, {1, 2, 3, 4, 5}};
  ASSERT_TRUE(StartRow(setup).Ok());
  for (uint32_t log = 82; log <= 192; ++log) ASSERT_EQ(Translate(log), (Phys{192, 192, 192, 192})) << log;
  // Bad block 66 moves every pair of DUT 1 up by two, and the run behind them with it, so 79
  // becomes 81. The other sockets keep their numbers, since bad blocks 1 to 5 belong to another
  // area.
  EXPECT_EQ(Translate(65), (Phys{65, 67, 65, 65}));
  EXPECT_EQ(Translate(66), (Phys{66, 68, 66, 66}));
  EXPECT_EQ(Translate(79), (Phys{79, 81, 79, 79}));
  EXPECT_EQ(Translate(1)[3], 6u);
  // Five bad blocks push 59 to 64, the last block of the area, so the five logical blocks from 60
  // on have nowhere left to go and are clamped there.
  EXPECT_EQ(Translate(59)[3], 64u);
  for (uint32_t log = 60; log <= 64; ++log) EXPECT_EQ(Translate(log)[3], 64u) << log;
  EXPECT_EQ(Translate(kN - 1524), (Phys{kN - 1524, kN - 1524, kN - 1524, kN - 1524}));

  for (uint32_t langs : {4u, 5u}) {
    SCOPED_TRACE(std::to_string(langs) + " languages");
    ASSERT_TRUE(StartRow(Setup(65, langs)).Ok());
    const uint32_t l0 = kN - 398 * langs;
    EXPECT_EQ(l0, langs == 4 ? kN - 1592 : kN - 1990);
    for (uint32_t log = 88; log <= 128; ++log) ASSERT_EQ(Translate(log)[0], 128u) << log;
    EXPECT_EQ(Translate(l0 - 1)[0], l0 - 1);
    EXPECT_EQ(Translate(l0)[0], l0);
    EXPECT_EQ(Translate(65)[0], 65u);
    EXPECT_EQ(Translate(66)[0], 66u);
    EXPECT_EQ(Translate(80)[0], 80u);
    EXPECT_EQ(Translate(84)[0], 84u);
  }
}

TEST_F(Voicemate2Test, ChecksumModelMatchesTheDocumentedVectors) {
  const std::vector<uint8_t> all(128, 0xFF);
  // Each parity covers an even number of set bits when all bytes are 0xFF, so an erased area has
  // checksum 0.
  EXPECT_EQ(PlainChecksum(all.data(), 128), 0u);
  // Only byte 1, 0xA4, has bits set: 2, 5 and 7, an odd number. Index 1 sets bit 1 for k = 0 and
  // bit 2 for k = 1, giving 0x6. The bit positions leave odd parity in the clear half for each j,
  // which sets bits 16, 18 and 20, giving 0x150000.
  EXPECT_EQ(WordChecksum(0x00A40000), 0x00150006u);
  EXPECT_EQ(WordChecksum(0x00860000), 0x00250006u);
}

// Words of the address tables, at page 0 of each table block.
constexpr uint32_t kWords[] = {
    194 * kU + 0x10,  // below every bad block of DUT 2: stays everywhere
    200 * kU + 0x24,  // moves on DUT 2 (bad 195)
    kNone,            // never changed
    (kN + 3) * kU,    // beyond the device: never changed
    66 * kU + 0x8,    // moves on DUT 1 (bad 66)
};
// A word's checksum uses bits 0 to 3 and 16 to 21 only, so this value can never be a computed one.
// Finding it afterwards proves that the checksum was left alone.
constexpr uint32_t kImageChecksum = 0x11223344u;

TEST_F(Voicemate2Test, AddressTablesMoveOnlyWhereTheirTargetMoved) {
  const uint32_t r0 = kN - 1524;
  for (unsigned i = 0; i < 5; ++i) {
    // Blocks 0, 1 and 68 of a region hold address words, and blocks 2, 3 and 69 hold their
    // checksums at the same byte offsets.
    for (uint32_t g : {0u, 1u, 68u}) image.Word(r0 + g, 4 * i, kWords[i]);
    for (uint32_t g : {2u, 3u, 69u}) image.Word(r0 + g, 4 * i, kImageChecksum);
    image.Word(79, 4 * i, kWords[i]);
    image.Word(80, 4 * i, kImageChecksum);
  }
  // On sockets where the target is block 81 this word must stay as it is; on DUT 1, whose target
  // is 83, it must move like the others.
  image.Word(79, 64, 81 * kU + 0x40);  // already in block 81
  image.Word(80, 64, kImageChecksum);
  MapImage();
  SchemeSetup setup = Setup(51);
  setup.bad = {std::vector<uint32_t>{}, {66}, {195}, {}};
  ASSERT_TRUE(StartRow(setup).Ok());
  const uint32_t tables[3][2] = {{r0, r0 + 2}, {r0 + 1, r0 + 3}, {r0 + 68, r0 + 69}};
  for (const auto& t : tables) {
    PageData words = Page(t[0], 0), sums = Page(t[1], 0);
    ASSERT_EQ(words.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    for (unsigned d = 0; d < 4; ++d) {
      const Layout l(51, 3, setup.bad[d]);
      for (unsigned i = 0; i < 5; ++i) {
        const uint32_t w = kWords[i], c = w / kU;
        // Mirrors the rule for a language table: an erased word or an address beyond the device is
        // left alone, and so is one whose block did not move on this socket.
        const bool moved = w != kNone && c < kN && l.Phys(c) != c;
        // Whole blocks are added, so the offset inside the block survives: on DUT 2, 200 * kU +
        // 0x24 becomes 201 * kU + 0x24.
        const uint32_t want = moved ? w + (l.Phys(c) - c) * kU : w;
        EXPECT_EQ(Be32(words.data[d] + 4 * i), want) << "block " << t[0] << " DUT " << d << " word " << i;
        EXPECT_EQ(Be32(sums.data[d] + 4 * i), moved ? WordChecksum(want) : kImageChecksum)
            << "block " << t[1] << " DUT " << d << " word " << i;
      }
      EXPECT_EQ(Be32(words.data[d] + 20), kNone) << "the rest of the block stays";
    }
  }
  EXPECT_EQ(Be32(Page(r0, 0).data[2] + 4), 201 * kU + 0x24);
  EXPECT_EQ(Be32(Page(r0, 0).data[1] + 16), 68 * kU + 0x8);
  EXPECT_EQ(Be32(Page(r0, 0).data[0] + 16), 66 * kU + 0x8);

  // Block 79: every address moves into the block of logical 81 (T + 2), its checksum into block 80.
  PageData words = Page(79, 0), sums = Page(80, 0);
  for (unsigned d = 0; d < 4; ++d) {
    const uint32_t g = Layout(51, 3, setup.bad[d]).t + 2;
    EXPECT_EQ(g, d == 1 ? 83u : 81u);
    for (unsigned i = 0; i < 5; ++i) {
      const uint32_t w = kWords[i], c = w / kU;
      // Unlike the language tables, this one ignores where block c itself went: any valid address
      // outside the target block is moved into it.
      const bool moved = w != kNone && c < kN && c != g;
      // The difference g - c wraps when c is the larger one, and the unsigned sum wraps back. For
      // 200 * kU + 0x24 and g = 81 the result is 81 * kU + 0x24.
      const uint32_t want = moved ? w + (g - c) * kU : w;
      EXPECT_EQ(Be32(words.data[d] + 4 * i), want) << "DUT " << d << " word " << i;
      EXPECT_EQ(Be32(sums.data[d] + 4 * i), moved ? WordChecksum(want) : kImageChecksum) << "DUT " << d << " word " << i;
    }
    EXPECT_EQ(Be32(words.data[d] + 64), g * kU + 0x40);
    EXPECT_EQ(Be32(sums.data[d] + 64), g == 81 ? kImageChecksum : WordChecksum(g * kU + 0x40));
  }
}

TEST_F(Voicemate2Test, Scheme65MovesItsTwoTablesIntoLogical82And86) {
  for (uint32_t blk : {80u, 84u}) image.Word(blk, 0, 10 * kU + 4);
  MapImage();
  SchemeSetup setup = Setup(65, 5);
  // Bad 70 moves the third pair to 71, which shifts everything behind it by one: q1 = 81 and q2 =
  // 85. The addresses on DUT 1 must then point into blocks 83 and 87 instead of 82 and 86.
  setup.bad = {std::vector<uint32_t>{}, {70}, {}, {}};
  ASSERT_TRUE(StartRow(setup).Ok());
  for (unsigned d = 0; d < 4; ++d) {
    const Layout l(65, 5, setup.bad[d]);
    EXPECT_EQ(Be32(Page(80, 0).data[d]), (l.q1 + 2) * kU + 4) << "DUT " << d;
    EXPECT_EQ(Be32(Page(81, 0).data[d]), WordChecksum((l.q1 + 2) * kU + 4)) << "DUT " << d;
    EXPECT_EQ(Be32(Page(84, 0).data[d]), (l.q2 + 2) * kU + 4) << "DUT " << d;
    EXPECT_EQ(Be32(Page(85, 0).data[d]), WordChecksum((l.q2 + 2) * kU + 4)) << "DUT " << d;
  }
  EXPECT_EQ(Translate(82), (Phys{82, 83, 82, 82})) << "bad 70: Q1 = 81";
}

// Several logical blocks clamped onto one physical block: blank pages are left out there, the first one with
// data holds the block, and data of another fails its socket.
TEST_F(Voicemate2Test, ClampedBlocksNeverShareAPhysicalBlockWithData) {
  MapImage();
  SchemeSetup setup = Setup(51);
  setup.bad[3] = {64};  // logical 64 clamps onto bad block 64
  ASSERT_TRUE(StartRow(setup).Ok());
  SetWindow(kit::ImageWindow::Blocks(60, 130));
  // The window starts at block 60, so its first byte belongs to that block and block numbers must
  // be made relative to it.
  const auto blank = [&](uint32_t blk, uint32_t page) {
    std::memset(Window().Begin() + ((blk - 60) * kit::kPagesPerBlk + page) * kit::kPageBytes, 0xFF, kit::kPageBytes);
  };
  for (uint32_t p = 0; p < kit::kPagesPerBlk; ++p) blank(84, p);
  blank(82, 1);

  // Block 82 is asked for first and so becomes the holder of block 192 on all four sockets. The
  // order of the requests in this test matters.
  EXPECT_EQ(Sources(82, 0), (std::array<PageRef, 4>{PageRef::Image(82, 0), PageRef::Image(82, 0),
                                                    PageRef::Image(82, 0), PageRef::Image(82, 0)}));
  EXPECT_EQ(Sources(82, 1), (std::array<PageRef, 4>{})) << "a blank page on a shared block is left out";
  EXPECT_EQ(Source(82, 0), PageRef::Image(82, 0)) << "asked again: the same holder";
  EXPECT_EQ(Sources(84, 0), (std::array<PageRef, 4>{})) << "blank: nothing to write, no report";
  EXPECT_TRUE(FailReports().empty());
  EXPECT_EQ(Source(63, 0, 0), PageRef::Image(63, 0)) << "a block of its own";

  EXPECT_EQ(Sources(83, 0), (std::array<PageRef, 4>{})) << "block 192 holds logical 82 already";
  ASSERT_EQ(FailReports().size(), 4u);
  for (unsigned d = 0; d < 4; ++d) {
    EXPECT_EQ(FailReports()[d].op, AlgorithmTypes::READ);
    EXPECT_EQ(FailReports()[d].mask, 1u << d);
    EXPECT_EQ(FailReports()[d].address, 0u);
  }
  // Host sockets count the other way round from the DUTs: DUT 0 is Skt4 and DUT 3 is Skt1. The
  // sockets are reported in DUT order, so the last line is the one for Skt1.
  EXPECT_EQ(EventLog().back(), "Voicemate2: blocks 82 and 83 share block 192 on Skt1");
  EXPECT_EQ(Sources(83, 1), (std::array<PageRef, 4>{}));
  EXPECT_EQ(FailReports().size(), 4u) << "a socket the host took out is not reported again";

  // DUT 3: logical 64 lands on its bad block 64.
  ASSERT_TRUE(StartRow(setup).Ok());
  SetWindow(kit::ImageWindow::Blocks(60, 8));
  const std::array<PageRef, 4> got = Sources(64, 0);
  EXPECT_EQ(got[3], PageRef::None());
  EXPECT_EQ(got[0], PageRef::Image(64, 0));
  ASSERT_EQ(FailReports().size(), 1u);
  EXPECT_EQ(FailReports()[0].mask, 0x8u);
  EXPECT_EQ(EventLog().back(), "Voicemate2: block 64 falls on bad block 64 on Skt1");

  // The host's answer 0 ends the operation.
  ASSERT_TRUE(StartRow(setup).Ok());
  SetWindow(kit::ImageWindow::Blocks(60, 130));
  // The answer has to be queued before the clash happens, since the scheme asks for it while it
  // reports the first failing socket.
  prog.host.PushFailAnswer(0);
  ASSERT_EQ(Source(82, 0), PageRef::Image(82, 0));
  BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SHARED;
  uint8_t* data[4] = {nullptr, nullptr, nullptr, nullptr};
  EXPECT_EQ(scheme->PageDataGet(83, 0, mode, data, Window().Info()), 1);
  EXPECT_EQ(FailReports().size(), 1u) << "stopped at the first socket";
  for (uint8_t* d : data) EXPECT_EQ(d, nullptr);
}

// A block that a clamp puts on a socket's bad block gets no block there, and the translation that first meets it
// judges it: its data fails the socket at once with the scheme's line; a blank block, or one the host did not
// select, or a read of the chips, fails nothing; a stop answer ends the walk at that block's page data.
TEST_F(Voicemate2Test, ABlockOnABadBlockIsJudgedWhereTheWalkFirstMeetsIt) {
  const uint32_t target = kN - 398 * 2 - 1;  // 4 languages: the last block of region 1
  // The expected event-log line spells the number out, so this ties the text to the computed
  // block. Region 1 starts at kN - 1194 and its last block is kN - 797.
  ASSERT_EQ(target, 15587u);
  struct Row {
    const char* what;
    bool data, selected;
    uint32_t op;  // the host's current operation
    uint8_t answer;
    bool reported;
  };
  const Row rows[] = {
      {"data", true, true, kHostOpProgram, 1, true},
      {"blank", false, true, kHostOpProgram, 1, false},
      {"not selected", true, false, kHostOpProgram, 1, false},
      {"data, verified", true, true, kHostOpVerify, 1, true},
      {"data, read", true, true, kHostOpRead, 1, false},
      {"data, the host answers stop", true, true, kHostOpProgram, 0, true},
  };
  const std::vector<uint8_t> blank(kBlockBytes, 0xFF);
  const std::string line = "Voicemate2: block 15587 falls on bad block 15587 on Skt3";
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    image.Block(target, blank.data());
    // Data on one page in the middle is enough to make the block count as not blank, so a check of
    // the first page alone would not pass this row.
    if (r.data) image.Word(target, 5 * kit::kPageBytes + 8, 0x12345678);  // page 5
    MapImage();
    SchemeSetup setup = Setup(65, 4);
    // The only bad block is the target itself: the skip pushes logical 15587 to 15588, the clamp
    // brings it back to 15587, and that is bad.
    setup.bad[1] = {target};
    ASSERT_TRUE(StartRow(setup).Ok());
    prog.host.Select(kSelectProgram, target, r.selected);
    prog.host.SetCurrentOp(r.op);
    // Queued only in the rows that expect a report; an unused answer could otherwise be taken by a
    // later one.
    if (r.reported) prog.host.PushFailAnswer(r.answer);
    SetWindow(kit::ImageWindow::Blocks(target - 1, 2));

    // This call alone must trigger the judgement: no page data has been asked for yet when the
    // reports are checked below.
    EXPECT_EQ(Translate(target), (Phys{target, kNone, target, target}));
    ASSERT_EQ(FailReports().size(), r.reported ? 1u : 0u);
    if (r.reported) {
      EXPECT_EQ(FailReports()[0].op, AlgorithmTypes::READ);
      EXPECT_EQ(FailReports()[0].mask, 0x2u);
      EXPECT_EQ(FailReports()[0].address, 0u);
      EXPECT_EQ(FailReports()[0].data, 1u);
      EXPECT_EQ(EventLog().back(), line);
    }
    EXPECT_EQ(std::count(EventLog().begin(), EventLog().end(), line), r.reported ? 1 : 0);

    if (r.reported) {  // the walk's page data of the block (the window holds data there)
      BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SHARED;
      uint8_t* data[4] = {nullptr, nullptr, nullptr, nullptr};
      const bool stop = r.answer == 0;
      // The translation above could not end the walk itself, so a stop answer given there is
      // delivered here as return value 1 with no data.
      EXPECT_EQ(scheme->PageDataGet(target, 0, mode, data, Window().Info()), stop ? 1 : 0);
      if (stop) {
        for (uint8_t* d : data) EXPECT_EQ(d, nullptr);
      }
      EXPECT_EQ(Source(target, 0), PageRef::Image(target, 0)) << "DUT 0; the stop ends one walk only";
    }
    EXPECT_EQ(Translate(target)[1], kNone) << "asked again";
    EXPECT_EQ(Source(target - 1, 0), PageRef::Image(target - 1, 0));
    EXPECT_EQ(FailReports().size(), r.reported ? 1u : 0u) << "a socket the host took out is not reported again";
  }
}

// The image pages of a block that lands on a bad block are read whole: a short read is the host's error, not a
// blank tail.
TEST_F(Voicemate2Test, AShortImageReadOfABlockOnABadBlockIsAnError) {
  const uint32_t target = kN - 398 * 2 - 1;  // the last block of language region 1
  MapImage();
  SchemeSetup setup = Setup(65, 4);
  setup.bad[1] = {target};
  ASSERT_TRUE(StartRow(setup).Ok());
  // The host's image now ends three pages into the block, and those pages are blank.
  kit::SparseImageFile short_image("voicemate2_short.bin", uint64_t(target) * kBlockBytes + 3 * kit::kPageBytes);
  const std::vector<uint8_t> blank(3 * kit::kPageBytes, 0xFF);
  short_image.Write(uint64_t(target) * kBlockBytes, blank.data(), blank.size());
  std::string error;
  // Mapped only after the start, because the power-up reads the tables of regions 2 and 3, which
  // lie behind the target and would already fail on this short image.
  ASSERT_TRUE(prog.host.MapImage(short_image.Path(), &error)) << error;
  // A current operation is needed here, since a read of the chips would not judge the block and so
  // would not touch the image.
  prog.host.SetCurrentOp(kHostOpProgram);
  try {
    Translate(target);
    ADD_FAILURE() << "no error";
  } catch (const FlashProgAPIError& e) {
    EXPECT_EQ(ErrorOf(e), (RaisedError{552, 305, "BBMgr_Voicemate2_1_27", "ImageBufGet Failed"}));
  }
  EXPECT_TRUE(FailReports().empty());
}

TEST_F(Voicemate2Test, ErrorRows) {
  struct Row {
    const char* what;
    SchemeSetup setup;
    // Stays 0 in the rows where no allocation is to fail.
    uint64_t refuse_alloc;
    RaisedError want;
  };
  constexpr const char* k51 = "BBMgr_Voicemate2";
  constexpr const char* k65 = "BBMgr_Voicemate2_1_27";
  SchemeSetup missing = Setup(65);
  missing.user_params.clear();
  SchemeSetup small = Setup(51);
  // One block below the limit of 2038. With 2038 blocks the languages would start at 514, which
  // leaves exactly one block for the area that begins at 513.
  small.dev_blocks = 2037;
  SchemeSetup small65 = Setup(65, 5);
  // The same limit for 5 languages: 2440 - 1990 = 450 leaves one block for the area that begins at
  // 449, and 2439 leaves none.
  small65.dev_blocks = 2439;
  SchemeSetup big_blocks = Setup(51);  // 100 blocks of 256 pages: 54 MB, beyond the host's work area
  big_blocks.dev_blocks = 4096;
  big_blocks.pages_per_blk = 256;
  SchemeSetup small_page = Setup(51);
  // The management page needs 1056 main bytes, because its 200th list entry ends at byte 1055.
  small_page.page_size = 512;
  small_page.spare_size = 16;
  const Row rows[] = {
      {"language count 3", Setup(65, 3), 0, {553, 312, k65, "Parameter out of range: Voicemate2 - language cnt "}},
      {"language count 6", Setup(65, 6), 0, {553, 312, k65, "Parameter out of range: Voicemate2 - language cnt "}},
      {"language count missing", missing, 0, {553, 310, k65, "Missing parameter: Voicemate2 - language cnt"}},
      {"no memory for a management page", Setup(51), 3, {553, 302, k51, "No enough memory for the management page (2112 bytes)"}},
      {"no memory for the block owners", Setup(65), 5, {553, 303, k65, "No enough memory for the block owners (4 x 65536 bytes)"}},
      {"device too small", small, 0,
       {553, 301, k51, "Voicemate2 needs pages of 1056 main bytes or more and 2038 blocks or more below 4 GB"}},
      {"device too small for 5 languages", small65, 0,
       {553, 301, k65, "Voicemate2 needs pages of 1056 main bytes or more and 2440 blocks or more below 4 GB"}},
      {"small pages", small_page, 0,
       {553, 301, k51, "Voicemate2 needs pages of 1056 main bytes or more and 2038 blocks or more below 4 GB"}},
      {"work area too small", big_blocks, 0,
       {553, 304, k51, "Host work area too small for the Voicemate2 blocks (25165824 of 54067200 bytes)"}},
  };
  MapImage();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(ErrorOf(BuildRow(r.setup, r.refuse_alloc)), r.want);
    Destroy();
    // Whatever was allocated before the error must have been given back, including when a later
    // allocation was the one refused.
    EXPECT_EQ(prog.host.LiveBlocks(), 0u);
  }
  // An image that does not reach the cached blocks.
  prog.host.SetImage(kit::StampedImage(0, 100 * kBlockBytes));
  EXPECT_EQ(ErrorOf(BuildRow(Setup(51))), (RaisedError{552, 305, k51, "ImageBufGet Failed"}));
  EXPECT_EQ(ErrorOf(BuildRow(Setup(65))), (RaisedError{552, 305, k65, "ImageBufGet Failed"}));
  Destroy();
  EXPECT_EQ(prog.host.LiveBlocks(), 0u);
}

TEST_F(Voicemate2Test, ARunPushedPastTheDeviceIsNeverAddressed) {
  MapImage();
  // Every other block of the last language region bad: its first good pair starts at N - 1.
  SchemeSetup setup = Setup(65, 5);
  const uint32_t r = kN - 398;
  // With r, r + 2, ... kN - 2 bad, no two neighbours inside the region are good. The search for a
  // pair therefore goes on to kN - 1 and counts block kN, which is on no bad list, as its second
  // half.
  for (uint32_t b = r; b < kN - 1; b += 2) setup.bad[1].push_back(b);
  ASSERT_TRUE(StartRow(setup).Ok());
  EXPECT_EQ(Translate(r)[1], kN - 1);
  // Logical r + 1 is the second block of that pair and would be kN, so the call must raise an
  // error instead of returning an address past the device.
  const sim::CallResult beyond = prog.host.Call("translate", [&] { Translate(r + 1); });
  EXPECT_EQ(ErrorOf(beyond), (RaisedError{40, 209, "BBMgr_Skip", ""}));
  EXPECT_EQ(Be32(Page(0, 0).data[1] + EntryAt(124)), (kN - 1) * kU) << "entry 100 + 6 x 4";
}

TEST_F(Voicemate2Test, EveryPowerUpStartsFromTheImageAndTheNewChips) {
  image.Word(kN - 1524, 0, 200 * kU);
  MapImage();
  SchemeSetup setup = Setup(51);
  // Listed out of order on purpose of the check: the layout must not depend on the order in which
  // bad blocks are given.
  setup.bad[1] = {195, 66};
  ASSERT_TRUE(Start(setup).Ok());
  EXPECT_EQ(Be32(Page(kN - 1524, 0).data[1]), 201 * kU);
  ASSERT_TRUE(PowerDown().Ok());
  ASSERT_TRUE(PowerUp({}).Ok());
  // The table word must come from the image again. If the 201 of the first run were kept and moved
  // once more, or the old bad list were still in use, this would differ.
  EXPECT_EQ(Be32(Page(kN - 1524, 0).data[1]), 200 * kU);
  EXPECT_EQ(Be32(Page(0, 0).data[1] + EntryAt(2)), 65 * kU);
  EXPECT_EQ(Be32(Page(0, 0).data[1] + 256), kNone);
  EXPECT_EQ(Translate(65)[1], 65u);
}

// ---- Whole jobs ----

class Voicemate2Job : public JobHarness {};

TEST_F(Voicemate2Job, EverySocketGetsItsManagementPagesTablesAndTheImage) {
  constexpr uint32_t kBlocks = 200;
  job::Setup s;
  s.scheme = 51;
  // DUT 2: bad 3 clamps logical 63 and 64 onto block 64; logical 64 is blank, so 63 holds it.
  const std::vector<uint32_t> bad[4] = {{}, {66}, {3, 195}, {70, 100}};
  for (unsigned dut = 0; dut < 4; ++dut)
    for (uint32_t b : bad[dut]) s.bad[dut].push_back({b});
  s.image = job::Image(0, kBlocks);
  for (uint32_t blk = 82; blk < 192; ++blk)  // clamped onto block 192 with it: blank
    for (uint32_t p = 0; p < job::kPages; ++p) s.image.Blank(blk, p);
  // Blocks 79 and 80 are blanked so that the single address written below is the only table word;
  // stamped image data would be taken for addresses and moved too.
  for (uint32_t blk : {64u, 79u, 80u})
    for (uint32_t p = 0; p < job::kPages; ++p) s.image.Blank(blk, p);
  const uint32_t word = 10 * kU + 0x100;
  for (unsigned i = 0; i < 4; ++i) s.image.Byte(79, 0, i, static_cast<uint8_t>(word >> (24 - 8 * i)));
  Voicemate2Image file;
  // The mapped file must hold the same bytes as the job's image, since the tables are read from
  // the file.
  for (uint32_t blk = 0; blk < kBlocks; ++blk) file.Block(blk, s.image.Bytes().data() + blk * kBlockBytes);
  Start(s);
  std::string error;
  ASSERT_TRUE(prog.host.MapImage(file.Path(), &error)) << error;
  ASSERT_TRUE(Run({"powerup", "erase", "program", "verify", "powerdown"}));

  uint8_t cells[job::kPageBytes];
  for (unsigned dut = 0; dut < 4; ++dut) {
    SCOPED_TRACE("DUT " + std::to_string(dut));
    const Layout l(51, 3, bad[dut]);
    const std::vector<uint8_t> mgmt = ManagementPage(l);
    const uint32_t g = l.t + 2;
    for (uint32_t log = 0; log < kBlocks; ++log) {
      // These logical blocks are blank and share their physical block with a holder that has data,
      // so the cells there rightly differ from their own image.
      if ((log >= 82 && log < 192) || (log == 64 && dut == 2)) continue;
      const uint32_t phys = l.Phys(log);
      for (uint32_t p = 0; p < job::kPages; ++p) {
        prog.Chip(dut)->ReadPage(phys, p, cells);
        std::vector<uint8_t> want(s.image.Page(log, p), s.image.Page(log, p) + job::kPageBytes);
        if (p == 0 && (log == 0 || log == 65)) want = mgmt;
        // The target is 81 on DUT 0 and 2 and 83 on DUT 1 and 3, so the address that pointed into
        // block 10 must differ between sockets.
        if (p == 0 && log == 79 && g != 10) PutBe32(want.data(), g * kU + 0x100);
        if (p == 0 && log == 80 && g != 10) PutBe32(want.data(), WordChecksum(g * kU + 0x100));
        ASSERT_EQ(FirstDiff(cells, want.data(), job::kPageBytes), -1) << "logical " << log << " page " << p;
      }
    }
  }
  EXPECT_TRUE(prog.host.FailReports().empty());
  EXPECT_TRUE(MarksIntact());
}

// Jobs of both schemes, the window's blocks also written into a host image as large as the device.
class Voicemate2JobOf : public JobHarness {
 protected:
  static job::Setup SetupOf(uint32_t scheme, uint32_t langs) {
    job::Setup s;
    s.scheme = scheme;
    if (scheme == 65) s.params = {{kLangParam, langs}};
    return s;
  }
  // Copies the job's blocks to their absolute positions in the device-sized file and maps it
  // before any operation runs. It must be called before Run, because power-up already reads the
  // image.
  void Begin(const job::Setup& s) {
    for (uint32_t i = 0; i < s.image.Blocks(); ++i)
      m_file.Block(s.image.First() + i, s.image.Bytes().data() + i * kBlockBytes);
    Start(s);
    std::string error;
    ASSERT_TRUE(prog.host.MapImage(m_file.Path(), &error)) << error;
  }
  // Counts lines that match exactly, so a message reported twice shows up as well as a missing
  // one.
  size_t Lines(const std::string& line) const {
    return static_cast<size_t>(std::count(prog.host.EventLog().begin(), prog.host.EventLog().end(), line));
  }
  Voicemate2Image m_file;
};

struct ListCase {
  uint32_t scheme, langs;
};

// Found by GoogleTest through the argument's type; without it a failing case would be printed as
// raw bytes.
void PrintTo(const ListCase& c, std::ostream* os) { *os << "scheme " << c.scheme; }

class Voicemate2ListJob : public Voicemate2JobOf, public testing::WithParamInterface<ListCase> {};

// A bad-block list longer than the management page's 200 entries is cut there, with one event-log line for each
// socket whose list was cut; the page still carries the first 200.
TEST_P(Voicemate2ListJob, AListPastTheManagementPageIsCutWithALineForItsSocket) {
  const ListCase c = GetParam();
  job::Setup s = SetupOf(c.scheme, c.langs);
  std::vector<uint32_t> bad[4];
  // The three lists sit just above, exactly at and far above the limit of 200, so an off-by-one in
  // either direction is caught.
  for (uint32_t b = 2000; b <= 2200; ++b) bad[0].push_back(b);  // 201 on host socket 4
  for (uint32_t b = 3000; b < 3200; ++b) bad[1].push_back(b);   // 200: the page holds them all
  for (uint32_t b = 1000; b < 1250; ++b) bad[3].push_back(b);   // 250 on host socket 1
  for (unsigned dut = 0; dut < 4; ++dut)
    for (uint32_t b : bad[dut]) s.bad[dut].push_back({b});
  // Only blocks 0 to 65 are programmed, which is enough to include both copies of the management
  // page.
  s.image = job::Image(0, 66);
  Begin(s);
  ASSERT_TRUE(Run({"powerup", "program", "verify", "powerdown"}));

  EXPECT_EQ(Lines("Skt1: 50 of 250 bad blocks are not in the management page (it holds 200)"), 1u);
  EXPECT_EQ(Lines("Skt4: 1 of 201 bad blocks are not in the management page (it holds 200)"), 1u);
  size_t cut = 0;
  // Counts every line that mentions the page, whatever its numbers, so an extra line for a socket
  // whose list fits would be found.
  for (const std::string& line : prog.host.EventLog()) cut += line.find("management page") != std::string::npos;
  EXPECT_EQ(cut, 2u) << "none for host socket 3 (200) or 2 (none)";
  EXPECT_TRUE(prog.host.FailReports().empty());

  uint8_t cells[job::kPageBytes];
  for (unsigned dut = 0; dut < 4; ++dut) {
    SCOPED_TRACE("DUT " + std::to_string(dut));
    const Layout l(c.scheme, c.langs, bad[dut]);
    const std::vector<uint8_t> want = ManagementPage(l);
    for (uint32_t log : {0u, 65u}) {
      prog.Chip(dut)->ReadPage(l.Phys(log), 0, cells);
      EXPECT_EQ(FirstDiff(cells, want.data(), job::kPageBytes), -1) << "logical " << log;
    }
    prog.Chip(dut)->ReadPage(l.Phys(0), 0, cells);
    const size_t listed = std::min<size_t>(bad[dut].size(), 200);
    for (size_t k = 0; k < listed; ++k) ASSERT_EQ(Be32(cells + 256 + 4 * k), bad[dut][k] * kU) << "entry " << 200 + k;
    for (size_t k = listed; k < 200; ++k) ASSERT_EQ(Be32(cells + 256 + 4 * k), kNone) << "entry " << 200 + k;
  }
}

INSTANTIATE_TEST_SUITE_P(BothSchemes, Voicemate2ListJob, testing::Values(ListCase{51, 3}, ListCase{65, 4}),
                         [](const testing::TestParamInfo<ListCase>& info) {
                           // The suffix must be unique within the suite and made of letters,
                           // digits or underscores, as GoogleTest requires of test names.
                           return "Scheme" + std::to_string(info.param.scheme);
                         });

struct BadTargetCase {
  const char* name;
  uint32_t scheme, langs;
  uint32_t target;  // a factory-bad block of host socket 3 that a clamp puts a logical block of its number on
  bool data;
};

void PrintTo(const BadTargetCase& c, std::ostream* os) { *os << c.name; }

class Voicemate2BadTargetJob : public Voicemate2JobOf, public testing::WithParamInterface<BadTargetCase> {};

// A block that a clamp puts on a factory-bad block of one socket (host socket 3) is never blank checked or
// programmed there; with data the socket fails once with the scheme's own line, with none it passes.
TEST_P(Voicemate2BadTargetJob, ABlockOnABadBlockFailsItsSocketWithTheSchemesCause) {
  const BadTargetCase c = GetParam();
  job::Setup s = SetupOf(c.scheme, c.langs);
  s.bad[1] = {{c.target}};
  // Three ordinary blocks come before the target, so the job also shows that its neighbours are
  // still written.
  s.image = job::Image(c.target - 3, 4);
  if (!c.data)
    for (uint32_t p = 0; p < job::kPages; ++p) s.image.Blank(c.target, p);
  s.select = std::vector<uint32_t>{c.target - 3, c.target - 2, c.target - 1, c.target};
  Begin(s);
  ASSERT_TRUE(Run({"powerup", "erase", "blank", "program", "verify", "powerdown"}));

  const std::string line = "Voicemate2: block " + std::to_string(c.target) + " falls on bad block " +
                           std::to_string(c.target) + " on Skt3";
  // Program and verify both meet the block, yet the line may appear once only, because the socket
  // is out after the first report.
  EXPECT_EQ(Lines(line), c.data ? 1u : 0u);
  ASSERT_EQ(prog.host.FailReports().size(), c.data ? 1u : 0u) << "no blank check failure";
  if (c.data) {
    const sim::FailReport& f = prog.host.FailReports()[0];
    EXPECT_EQ(f.op, AlgorithmTypes::READ);
    EXPECT_EQ(f.mask, 0x2u);
    EXPECT_EQ(f.address, 0u);
    EXPECT_EQ(f.data, 1u);
  }
  uint8_t cells[job::kPageBytes];
  // DUT 1 is left out as the failing socket. The others have no bad blocks, so logical and
  // physical numbers are equal here and no layout is needed.
  for (unsigned dut : {0u, 2u, 3u})
    for (uint32_t log = c.target - 3; log <= c.target; ++log)
      for (uint32_t p = 0; p < job::kPages; ++p) {
        prog.Chip(dut)->ReadPage(log, p, cells);
        ASSERT_EQ(FirstDiff(cells, s.image.Page(log, p), job::kPageBytes), -1)
            << "DUT " << dut << " logical " << log << " page " << p;
      }
  EXPECT_TRUE(MarksIntact());
}

// 4 languages: region m of scheme 65 starts at N - 1592 + 398m.
INSTANTIATE_TEST_SUITE_P(
    BothSchemes, Voicemate2BadTargetJob,
    testing::Values(BadTargetCase{"Scheme51TopAreaEnd", 51, 3, kN - 1, true},
                    BadTargetCase{"Scheme51LowAreaEnd", 51, 3, 64, true},
                    BadTargetCase{"Scheme65RegionEnd", 65, 4, kN - 1592 + 398 * 2 - 1, true},
                    BadTargetCase{"Scheme65RegionEndBlank", 65, 4, kN - 1592 + 398 * 2 - 1, false},
                    BadTargetCase{"Scheme65RegionLowPartEnd", 65, 4, kN - 1592 + 398 + 67, true}),
    [](const testing::TestParamInfo<BadTargetCase>& info) { return std::string(info.param.name); });

// The language count through the job runner's user parameters.
TEST(Voicemate2Progsim, LanguageCountIsAUserParameter) {
  struct Case {
    const char* params;
    const char* shows;
  };
  const Case cases[] = {
      {"--param 'Voicemate2 - language cnt=5'", "job passed"},
      {"--param 'Voicemate2 - language cnt=3'",
       "raised error 553 (line 312, file BBMgr_Voicemate2_1_27): Parameter out of range: Voicemate2 - language cnt"},
      {"", "raised error 553 (line 310, file BBMgr_Voicemate2_1_27): Missing parameter: Voicemate2 - language cnt"},
  };
  for (const Case& c : cases) {
    // The parameter names contain spaces, hence the single quotes for the shell. The error text
    // may go to either output stream, and the pipe carries standard output only, so both are
    // joined.
    const std::string command =
        std::string(LM_PROGSIM_COMMAND) + " --param 'Bad block handling type=65' " + c.params + " --ops protect 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buf[4096];
    // Reads until the command closes its output, since a single read may return only part of it.
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    pclose(pipe);
    EXPECT_NE(out.find(c.shows), std::string::npos) << c.params << "\n" << out;
  }
}

}  // namespace skip_voicemate2_test
