// Scheme 172 "XSR with ADI solution": the boot area and its budget, the six special blocks and the partitions'
// replacements, the control sectors read back with the layout's own reader (support/ReservedAreaReader.h), the
// spare code against a bit-by-bit model and the layout's vectors, the partition run, refusals and whole jobs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "support/JobHarness.h"
#include "support/ProgsimRun.h"
#include "support/ReservedAreaChecks.h"
#include "support/ReservedAreaReader.h"
#include "support/SchemeKit.h"
#include "support/UserParams.h"

namespace samsung_xsr_test {

using kit::Params;
using kit::With;
using kit::Without;
using rba_read::IsHeader;
using rba_read::MapEntries;
using rba_read::Part;
using rba_read::SetOf;
using rba_read::kParts;

constexpr uint32_t kXsr = 172;
constexpr const char* kFile = "BBMgr_ADI_XSR";
constexpr uint32_t kN = kit::kDevBlocks;
// Phys returns this when a boot logical block has no good block left for it, and the translation
// tests expect the same value from the scheme.
constexpr uint32_t kNoBlock = 0xFFFFFFFFu;
// The order is the logical order of the special blocks: logical block RBA start + k is special
// block k. The same values index Model::special, so reordering them moves both the expected
// addresses and the array slots.
enum Special : uint32_t { kBlank1, kBlank2, kUpcb1, kUpcb2, kLpcb1, kLpcb2 };

struct Layout {
  uint32_t unlocked, rba_count, boot;
  // Deriving the start from the count keeps the reserved area ending at the device's last block,
  // which the scheme demands. The refusal tests break this on purpose by overwriting the start
  // parameter afterwards.
  uint32_t Rba() const { return kN - rba_count; }
};
// Most tests: boot code 3 blocks, locked 8..99, unlocked 100..16343, RBA 16344..16383.
constexpr Layout kLayout{100, 40, 3};

// Builds a complete, valid parameter set, so a test can drop or change one entry and know that
// entry caused the result. Format 0 takes partition starts and lengths as given; the byte count
// test passes 1.
Params Xsr(const Layout& l = kLayout, const std::vector<Part>& parts = kParts, uint32_t format = 0) {
  Params p = {{"Unlocked area: Start block", l.unlocked},
              {"RBA area: Number of blocks", l.rba_count},
              {"RBA area: Start block", l.Rba()},
              {"BootCode SizeBlock", l.boot},
              {"Partition Table Format start size", format}};
  for (size_t i = 0; i < parts.size(); ++i) {
    // Parameter names count partitions from 1, so parts[0] becomes "Partition 1 ID" and so on.
    const std::string n = "Partition " + std::to_string(i + 1) + " ";
    p.emplace_back(n + "ID", parts[i].id);
    p.emplace_back(n + "Attribute", parts[i].attr);
    p.emplace_back(n + "Start", parts[i].start);
    p.emplace_back(n + "Length", parts[i].length);
  }
  return p;
}

// The layout's rule: boot code on the first good blocks below 8 (nothing beyond 7); the LPCBs the two highest
// good blocks, the blank blocks and UPCBs the four lowest good RBA blocks; locked bad blocks (8 up to the
// unlocked start) take good blocks downward, unlocked ones upward, RBA blocks themselves, boot blocks none.
struct Model {
  uint32_t special[6] = {};
  std::map<uint32_t, uint32_t> repl;
  std::set<uint32_t> bad;
  uint32_t rba = kLayout.Rba();
  // Valid for logical blocks below rba + 6; a higher number would index past special[]. The RBA
  // test comes first, so a listed RBA block's entry in repl is not consulted here.
  uint32_t Phys(uint32_t log) const {
    if (log >= rba) return special[log - rba];
    if (log < 8) {
      uint32_t good = 0;
      // The counter advances on good blocks alone, because the bad check short-circuits. With 1
      // and 2 bad and log 1, block 0 counts as good number 0, 1 and 2 are skipped, and block 3
      // matches.
      for (uint32_t b = 0; b < 8; ++b)
        if (!bad.count(b) && good++ == log) return b;
      // With 1 to 5 bad, the good blocks are 0, 6 and 7, so logical 3 to 7 end here.
      return kNoBlock;
    }
    return repl.count(log) ? repl.at(log) : log;
  }
};
// Two cursors walk toward each other through the RBA and are shared by special blocks and
// replacements, so the special blocks must be placed first. With 50, 200 and 16345 bad, the LPCBs
// take 16383 and 16382 and the other four take 16344, 16346, 16347 and 16348; then 50 goes to
// 16381 and 200 to 16349. Nothing checks that the cursors stay apart, so the bad lists passed in
// must leave enough good RBA blocks.
Model Plan(const std::set<uint32_t>& bad, const Layout& l = kLayout) {
  Model m;
  m.bad = bad;
  m.rba = l.Rba();
  uint32_t down = kN - 1;
  for (uint32_t k : {kLpcb1, kLpcb2}) {
    while (bad.count(down)) --down;
    m.special[k] = down--;
  }
  uint32_t up = l.Rba();
  for (uint32_t k : {kBlank1, kBlank2, kUpcb1, kUpcb2}) {
    while (bad.count(up)) ++up;
    m.special[k] = up++;
  }
  // The set iterates in ascending order, which decides who gets which replacement: of two locked
  // bad blocks, the lower number takes the higher spare.
  for (uint32_t b : bad) {
    // Bad boot blocks get no entry, because Phys moves the boot code past them instead.
    if (b < 8) continue;
    if (b >= l.Rba()) {
      m.repl[b] = b;
    } else if (b < l.unlocked) {
      while (bad.count(down)) --down;
      m.repl[b] = down--;
    } else {
      while (bad.count(up)) ++up;
      m.repl[b] = up++;
    }
  }
  return m;
}
// Gives the entries a control sector should hold for bad blocks in [lo, hi), in ascending order.
// Replacements are stored relative to the RBA start, so 16381 with an RBA at 16344 becomes 37.
MapEntries MapOf(const Model& m, uint32_t lo, uint32_t hi) {
  MapEntries out;
  for (const auto& e : m.repl)
    if (e.first >= lo && e.first < hi)
      out.emplace_back(static_cast<uint16_t>(e.first), static_cast<uint16_t>(e.second - m.rba));
  return out;
}

// The spare code from its definition: bit 2k + v is the complement of the parity of the data bits whose k-th
// address bit of the order is v; address bits i0..i8 of the byte index, b0..b2 of the bit in the byte.
std::vector<uint8_t> XsrCode(const uint8_t* data, bool wide) {
  // Letter and digit name one address bit: "i3" is bit 3 of the byte index, "b0" bit 0 of the
  // position in the byte. The two orders hold the same twelve bits and differ in where i2 stands,
  // first or last.
  const char* order8[12] = {"i2", "i3", "i4", "i5", "i6", "i7", "i8", "b0", "b1", "b2", "i0", "i1"};
  const char* order16[12] = {"i3", "i4", "i5", "i6", "i7", "i8", "b0", "b1", "b2", "i0", "i1", "i2"};
  uint32_t bits = 0;
  for (uint32_t k = 0; k < 12; ++k) {
    const char* a = wide ? order16[k] : order8[k];
    const uint32_t x = static_cast<uint32_t>(a[1] - '0');
    uint32_t par[2] = {0, 0};
    for (uint32_t i = 0; i < 512; ++i)
      for (uint32_t b = 0; b < 8; ++b) {
        const uint32_t bit = (data[i] >> b) & 1u;
        const uint32_t addr = a[0] == 'i' ? (i >> x) & 1u : (b >> x) & 1u;
        // par[0] and par[1] split the 4096 data bits into two halves by the chosen address bit and
        // keep the parity of each half.
        par[addr] ^= bit;
      }
    // Twelve pairs fill 24 bits, lowest pair first. An even half yields 1, so a pair reads 3 when
    // both halves are even and 0 when both are odd.
    bits |= (par[0] ^ 1u) << (2 * k) | (par[1] ^ 1u) << (2 * k + 1);
  }
  return {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits >> 16)};
}

::testing::AssertionResult IsPartInfo(const uint8_t* sector, const std::vector<Part>& parts) {
  return rba_read::IsPartInfo(sector, "\x00\x00\x01\x00", parts);
}
// Chunk k carries the code of sector k, or is 0xFF with its sector.
::testing::AssertionResult ChunksCodeTheirSectors(const uint8_t* page) {
  for (int k = 0; k < 4; ++k) {
    const uint8_t* s = rba_read::SectorOf(page, k);
    const uint8_t* c = rba_read::ChunkOf(page, k);
    // A blank sector must have a wholly blank 16-byte chunk; it is not enough that its three code
    // bytes would be 0xFF anyway.
    const bool ok = rba_read::AllFF(s, 512) ? rba_read::AllFF(c, 16) : rba_read::IsCodedChunk(c, XsrCode(s, false));
    if (!ok) return ::testing::AssertionFailure() << "chunk " << k;
  }
  return ::testing::AssertionSuccess();
}
// The four-sector special pages of one socket against the model.
::testing::AssertionResult SpecialPagesMatch(const std::function<void(uint32_t, uint32_t, uint8_t*)>& read,
                                             const Model& m, const Layout& l, const std::vector<Part>& parts) {
  // One buffer serves every read below, so the callback must fill a whole page including the
  // spare. Both callers do: one goes through the scheme's logical blocks, the other reads chip
  // cells at the model's physical blocks.
  std::vector<uint8_t> p(kit::kPageBytes);
  // The header stands twice, in sectors 0 and 1, and names the second UPCB rather than the block
  // it is in. The other two sectors and their chunks stay blank.
  read(kUpcb1, 0, p.data());
  for (int s = 0; s < 2; ++s)
    if (!IsHeader(rba_read::SectorOf(p.data(), s), "ULOCKPCH", m.special[kUpcb2]))
      return ::testing::AssertionFailure() << "UPCB page 0 sector " << s;
  if (!rba_read::AllFF(rba_read::SectorOf(p.data(), 2), 1024) || !rba_read::AllFF(rba_read::ChunkOf(p.data(), 2), 32) ||
      !ChunksCodeTheirSectors(p.data()))
    return ::testing::AssertionFailure() << "UPCB page 0 blank half or chunks";
  read(kUpcb1, 1, p.data());
  // The map is also written twice. Sectors 2 and 3 must still decode as maps, with no entries.
  for (int s = 0; s < 4; ++s)
    if (rba_read::ReadMap(rba_read::SectorOf(p.data(), s)) != (s < 2 ? MapOf(m, l.unlocked, l.Rba()) : MapEntries{}))
      return ::testing::AssertionFailure() << "unlocked map sector " << s;
  if (!ChunksCodeTheirSectors(p.data())) return ::testing::AssertionFailure() << "UPCB page 1 chunks";
  // Unlike UPCB page 0, this page is full: two headers naming the second LPCB, then two copies of
  // the partition table.
  read(kLpcb1, 0, p.data());
  for (int s = 0; s < 2; ++s) {
    if (!IsHeader(rba_read::SectorOf(p.data(), s), "LOCKPCHD", m.special[kLpcb2]))
      return ::testing::AssertionFailure() << "LPCB page 0 sector " << s;
    if (!IsPartInfo(rba_read::SectorOf(p.data(), 2 + s), parts)) return ::testing::AssertionFailure() << "XSRPARTI";
  }
  if (!ChunksCodeTheirSectors(p.data())) return ::testing::AssertionFailure() << "LPCB page 0 chunks";
  read(kLpcb1, 1, p.data());
  for (int s = 0; s < 4; ++s)
    if (rba_read::ReadMap(rba_read::SectorOf(p.data(), s)) != (s < 2 ? MapOf(m, 8, l.unlocked) : MapEntries{}))
      return ::testing::AssertionFailure() << "locked map sector " << s;
  if (!ChunksCodeTheirSectors(p.data())) return ::testing::AssertionFailure() << "LPCB page 1 chunks";
  // What remains of the first three pages in the six blocks must be erased, including the second
  // UPCB and second LPCB, which the headers name but which hold no data here.
  for (uint32_t k = 0; k < 6; ++k)
    for (uint32_t page = 0; page < 3; ++page) {
      if ((k == kUpcb1 || k == kLpcb1) && page < 2) continue;
      read(k, page, p.data());
      if (!rba_read::AllFF(p.data(), kit::kPageBytes)) return ::testing::AssertionFailure() << k << "/" << page;
    }
  return ::testing::AssertionSuccess();
}

TEST(XsrCode, TheModelMeetsTheLayoutsVectors) {
  std::vector<uint8_t> d(512, 0);
  // With no bits set every half is even, and the complement turns each parity into 1. All 0xFF
  // gives the same code, since each half then holds 2048 set bits.
  EXPECT_EQ(XsrCode(d.data(), false), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF}));
  std::fill(d.begin(), d.end(), 0xFF);
  EXPECT_EQ(XsrCode(d.data(), true), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF}));
  std::fill(d.begin(), d.end(), 0);
  // One set bit, byte 1 bit 7, so i0, b0, b1 and b2 are 1 and the other address bits 0. An address
  // bit of 0 gives the pair 2, one of 1 gives the pair 1. In the narrow order pairs 4 to 7 are 2,
  // 2, 2, 1, which is 0x6A.
  d[1] = 0x80;
  EXPECT_EQ(XsrCode(d.data(), false), (std::vector<uint8_t>{0xAA, 0x6A, 0x95}));
  EXPECT_EQ(XsrCode(d.data(), true), (std::vector<uint8_t>{0xAA, 0x5A, 0xA5}));
  d[1] = 0;
  // These three bytes have 10 set bits, an even total, so the two halves of a split share their
  // parity and each pair is 0 or 3.
  std::memcpy(d.data(), "abc", 3);
  EXPECT_EQ(XsrCode(d.data(), false), (std::vector<uint8_t>{0xFF, 0x3F, 0xCC}));
  EXPECT_EQ(XsrCode(d.data(), true), (std::vector<uint8_t>{0xFF, 0x0F, 0xF3}));
}

// ---- The scheme on its own ----

class XsrScheme : public SchemeKit {
 protected:
  SchemeSetup Setup(const Params& params, const kit::BadBlocks& bad = {}) {
    SchemeSetup s;
    s.scheme = kXsr;
    s.user_params = params;
    s.bad = bad;
    return s;
  }
  // Returns a copy, so the bytes stay valid whatever later Page calls do with the scheme's
  // buffers.
  std::vector<uint8_t> Copy(uint32_t blk, uint32_t page, unsigned dut) {
    PageData p = Page(blk, page);
    return std::vector<uint8_t>(p.data[dut], p.data[dut] + kit::kPageBytes);
  }
  // Matches whole log lines, so the trailing space and newline in the expected texts matter.
  size_t Count(const std::string& line) const { return std::count(EventLog().begin(), EventLog().end(), line); }
};

TEST_F(XsrScheme, BootAreaSpecialBlocksAndReplacements) {
  // DUT 0 none; 1 boot blocks 1, 2 and a locked, an unlocked and an RBA block; 2 boot blocks 1..5 (the budget)
  // and blocks in both cursors' paths; 3 boot blocks 1..6, one more than the padding holds.
  const kit::BadBlocks bad = {{{},
                               {1, 2, 50, 200, kLayout.Rba() + 1},
                               {1, 2, 3, 4, 5, 60, 61, 300, kLayout.Rba(), kN - 1, kN - 3},
                               {1, 2, 3, 4, 5, 6}}};
  // Selecting everything first makes the scheme's own deselections visible in the checks below.
  prog.host.SelectAll(kSelectProgram, true);
  ASSERT_TRUE(Start(Setup(Xsr(), bad)).Ok());
  ASSERT_EQ(FailReports().size(), 1u);
  // Three boot blocks leave 8 - 3 = 5 blocks of padding. DUT 2 uses exactly five and passes; DUT 3
  // has six bad ones and fails, which is mask bit 3.
  EXPECT_EQ(FailReports()[0].mask, 0x8);
  // The text numbers sockets from the other end than the mask: index 3 appears as DUT1.
  EXPECT_EQ(Count("There are too many bad blocks in BootLoader Area on the device need:6 blocks of padding on DUT1 \n"),
            1u);
  const uint32_t rba = kLayout.Rba();
  // The logical range ends after the six special blocks. The rest of the RBA, where the
  // replacements lie, has no logical address of its own.
  EXPECT_EQ(ProgBlocks(), rba + 6);
  EXPECT_EQ(ReadBlocks(), rba + 6);
  // The padding and the replacement blocks are deselected, the boot code and the special blocks selected.
  for (uint32_t b : {0u, 1u, 2u, 8u, rba, rba + 5}) EXPECT_TRUE(prog.host.IsSelected(kSelectProgram, b)) << b;
  for (uint32_t b : {3u, 4u, 7u, rba + 6, kN - 1}) EXPECT_FALSE(prog.host.IsSelected(kSelectProgram, b)) << b;
  EXPECT_EQ(Translate(0), (Phys{0, 0, 0, 0}));
  // The boot code slides up past bad blocks: DUT 2 has 0, 6 and 7 good, DUT 3 only 0 and 7.
  EXPECT_EQ(Translate(1), (Phys{1, 3, 6, 7}));
  EXPECT_EQ(Translate(2), (Phys{2, 4, 7, kNoBlock}));
  EXPECT_EQ(Translate(5), (Phys{5, 7, kNoBlock, kNoBlock})) << "padding pushed to block 8 has no place";
  EXPECT_EQ(Translate(6), (Phys{6, kNoBlock, kNoBlock, kNoBlock}));
  // DUT 3 is left out because its socket has failed.
  for (unsigned d = 0; d < 3; ++d) {
    const Model m = Plan(SetOf(bad[d]));
    for (uint32_t log = 0; log < rba + 6; ++log) ASSERT_EQ(Translate(log)[d], m.Phys(log)) << d << " " << log;
    const BadBlockMgr::BadBlkTable* list = scheme->BadBlkList(d);
    // A listed boot block carries info 0, as it has no replacement block.
    for (uint32_t i = 0; i < scheme->BadBlkEntries(d); ++i)
      if (list[i].block < 8) { EXPECT_EQ(list[i].info, 0u) << d << ": boot block " << list[i].block; }
  }
  // Locked replacements come downward from below the second LPCB, unlocked ones upward above the second UPCB.
  EXPECT_EQ(Translate(50)[1], kN - 3);
  // Block RBA + 1 is bad on this socket, which pushes the second UPCB to RBA + 4 and the first
  // free block to RBA + 5.
  EXPECT_EQ(Translate(200)[1], rba + 5);
  EXPECT_EQ(Translate(60)[2], kN - 5);
  EXPECT_EQ(Translate(61)[2], kN - 6);
  EXPECT_EQ(Translate(300)[2], rba + 5);
  EXPECT_EQ(Translate(rba + kLpcb2)[2], kN - 4);
  EXPECT_EQ(ErrorOf(prog.host.Call("BlockNumTranslate", [&] { return Translate(rba + 6)[0]; })),
            (RaisedError{40, 452, kFile, ""}));
  EXPECT_EQ(ErrorOf(prog.host.Call("PageDataGet", [&] { return Page(rba + 6, 0).mode; })),
            (RaisedError{40, 530, kFile, ""}));
}

TEST_F(XsrScheme, ControlSectorsDecode) {
  // DUT 2 has bad blocks on both sides of the border at 100, so 99 must land in the locked map and
  // 100 in the unlocked one. Its bad kN - 2 moves the second LPCB down to kN - 3.
  const kit::BadBlocks bad = {{{}, {1, 2, 50, 200, kLayout.Rba() + 1}, {9, 10, 99, 100, 101, kN - 2}, {3, kN - 1}}};
  ASSERT_TRUE(StartRow(Setup(Xsr(), bad)).Ok());
  const uint32_t rba = kLayout.Rba();
  // The blank blocks are the same on every socket, so one buffer can serve them, while control
  // pages differ with each socket's bad blocks.
  for (uint32_t k : {kBlank1, kBlank2}) EXPECT_EQ(Page(rba + k, 0).mode, BadBlockMgr::DATA_MODE_SHARED);
  EXPECT_EQ(Page(rba + kUpcb1, 0).mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
  for (unsigned d = 0; d < 4; ++d) {
    const Model m = Plan(SetOf(bad[d]));
    auto read = [&](uint32_t k, uint32_t page, uint8_t* out) {
      const std::vector<uint8_t> c = Copy(rba + k, page, d);
      std::memcpy(out, c.data(), c.size());
    };
    EXPECT_TRUE(SpecialPagesMatch(read, m, kLayout, kParts)) << "DUT " << d;
  }
  // The locked map lists only blocks from 8 up to the unlocked start: DUT 2's 9, 10 and 99.
  const MapEntries locked = *rba_read::ReadMap(Copy(rba + kLpcb1, 1, 2).data());
  EXPECT_EQ(locked, (MapEntries{{9, kN - 4 - rba}, {10, kN - 5 - rba}, {99, kN - 6 - rba}}));
  // A socket without bad blocks: both maps empty, the headers name the second UPCB and the second LPCB.
  EXPECT_TRUE(IsHeader(Copy(rba + kUpcb1, 0, 0).data(), "ULOCKPCH", rba + 3));
  EXPECT_TRUE(IsHeader(Copy(rba + kLpcb1, 0, 0).data(), "LOCKPCHD", kN - 2));
}

TEST_F(XsrScheme, PartitionRunAndByteCounts) {
  struct Case {
    const char* name;
    Params params;
    std::vector<Part> written;
    std::vector<std::string> lines;
  };
  // A partition counts only when its settings are complete. The run ends at the first incomplete
  // one, so a lone ID for partition 4 leaves three.
  Params fourth_incomplete = Xsr();
  fourth_incomplete.emplace_back("Partition 4 ID", 4);
  Params first_incomplete = Xsr(kLayout, {});
  first_incomplete.emplace_back("Partition 1 ID", 9);
  first_incomplete.emplace_back("Partition 1 Attribute", 9);
  std::vector<Part> all31;
  // With all 31 partitions present the run does not stop early, and neither of the two log lines
  // is expected.
  for (uint32_t i = 0; i < 31; ++i) all31.push_back({i, i + 1, i * 10, 10});
  const Case cases[] = {
      {"partition 4 without its attribute",
       fourth_incomplete,
       kParts,
       {"Partition info number is 3 \n",
        "Last partition info = 3, ID =   33, Attribute = 8003, Start = 12345678, m_Length =    7, \n"}},
      {"partition 1 incomplete", first_incomplete, {}, {"Partition info number is 0 \n", "Last partition info = 0, \n"}},
      {"all 31", Xsr(kLayout, all31), all31, {}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(StartRow(Setup(c.params)).Ok()) << c.name;
    EXPECT_TRUE(prog.host.Errors().empty()) << c.name << ": a short run is no error";
    std::vector<std::string> lines;
    for (const std::string& l : EventLog())
      if (l.rfind("Partition info", 0) == 0 || l.rfind("Last partition", 0) == 0) lines.push_back(l);
    EXPECT_EQ(lines, c.lines) << c.name;
    EXPECT_TRUE(IsPartInfo(rba_read::SectorOf(Copy(kLayout.Rba() + kLpcb1, 0, 0).data(), 2), c.written)) << c.name;
  }
  // Byte counts, divided by the 131072 bytes of a block.
  ASSERT_TRUE(StartRow(Setup(Xsr(kLayout, {{1, 1, 262144, 100000}, {2, 2, 100000, 131072 * 5 + 1}}, 1))).Ok());
  // The division drops the remainder: 262144 is 2 blocks, 100000 is 0, and 655361 is 5.
  EXPECT_TRUE(IsPartInfo(rba_read::SectorOf(Copy(kLayout.Rba() + kLpcb1, 0, 0).data(), 2), {{1, 1, 2, 0}, {2, 2, 0, 5}}));
}

TEST_F(XsrScheme, SettingsThatCannotWorkAreRefused) {
  struct Case {
    const char* name;
    Params params;
    RaisedError error;
    // The format value is missed only at power-up, so that case has to go through Start; the other
    // settings are already refused by BuildRow.
    bool at_power_up = false;
    std::optional<uint32_t> img_blocks = std::nullopt;
  };
  // Each case spoils one setting of an otherwise valid set, so the error can be traced to it. The
  // RBA start is moved by one block each way, and image sizes of kN + 1 and kN - 1 test both sides
  // of the device size.
  const Case cases[] = {
      {"no unlocked start", Without(Xsr(), "Unlocked area: Start block"),
       {553, 251, kFile, "Missing parameter: Unlocked area: Start block"}},
      {"no RBA count", Without(Xsr(), "RBA area: Number of blocks"),
       {553, 253, kFile, "Missing parameter: RBA area: Number of blocks"}},
      {"no RBA start", Without(Xsr(), "RBA area: Start block"),
       {553, 281, kFile, "Missing parameter: RBA area: Start block"}},
      {"no boot size", Without(Xsr(), "BootCode SizeBlock"), {553, 292, kFile, "Missing parameter: BootCode SizeBlock"}},
      {"no format value", Without(Xsr(), "Partition Table Format start size"),
       {553, 380, kFile, "Missing parameter: Partition Table Format start size"}, true},
      {"RBA of 5", Xsr({100, 5, 3}),
       {553, 255, kFile, "RBA area: Number of blocks = 5 does not fit: the reserved area takes 6 to 16384 blocks"}},
      {"image beyond the device", Xsr(), {553, 301, kFile, "Image blks exceed device blks"}, false, kN + 1},
      {"RBA beyond the device", With(Xsr(), "RBA area: Start block", kLayout.Rba() + 1),
       {553, 305, kFile, "RBA area exceeds device size."}},
      {"RBA below the device's end", With(Xsr(), "RBA area: Start block", kLayout.Rba() - 1),
       {553, 307, kFile, "RBA area is not at the end of the device"}},
      {"image shorter than the device", Xsr(), {553, 308, kFile, "RBA area is not at the end of the image"}, false,
       kN - 1},
      {"unlocked in the boot area", Xsr({7, 40, 3}), {553, 311, kFile, "Start of second partition is below UBA start"}},
      {"unlocked in the RBA", Xsr({kLayout.Rba(), 40, 3}),
       {553, 313, kFile, "Start of second partition overlaps with RBA area"}},
      {"boot code of 8", Xsr({100, 40, 8}), {553, 315, kFile, "bootloader block size overlaps with XSR area"}},
  };
  for (const Case& c : cases) {
    Fresh();
    SchemeSetup s = Setup(c.params);
    s.img_blocks = c.img_blocks;
    sim::CallResult r = c.at_power_up ? Start(s) : BuildRow(s);
    EXPECT_EQ(ErrorOf(r), c.error) << c.name;
  }
  // Boot code 0 deselects the whole boot area.
  prog.host.SelectAll(kSelectProgram, true);
  // With no boot code the eight boot blocks are all padding, so none of them is programmed.
  ASSERT_TRUE(Start(Setup(Xsr({100, 40, 0}))).Ok());
  for (uint32_t b = 0; b < 8; ++b) EXPECT_FALSE(prog.host.IsSelected(kSelectProgram, b)) << b;
  // More than 127 listed blocks: the map check fails the socket.
  kit::BadBlocks bad;
  // 128 is the first count that fails. The reserved area is raised to 140 blocks so that the 128
  // replacements and 6 special blocks, 134 in all, fit and the map size is the limit that is hit.
  for (uint32_t b = 0; b < 128; ++b) bad[0].push_back(200 + b);
  ASSERT_TRUE(StartRow(Setup(Xsr({100, 140, 3}), bad)).Ok());
  ASSERT_EQ(FailReports().size(), 1u);
  EXPECT_EQ(FailReports()[0].mask, 0x1);
  // In this message index 0 appears as DUT1.
  EXPECT_EQ(Count("Map table is too small for 128 blocks on DUT1 \n"), 1u);
}

// The uncomplemented line/column code of 512 bytes (line pairs of index bits 0..8, then column pairs).
std::vector<uint8_t> PlainCode(const uint8_t* data) {
  // Differs from XsrCode in pair order and in not being complemented, so zero data gives 00 00 00.
  // A single set bit at byte 1 bit 7 gives 56 55 A9.
  uint32_t bits = 0;
  for (uint32_t i = 0; i < 512; ++i)
    for (uint32_t b = 0; b < 8; ++b) {
      // Clear bits cannot change a parity; a set bit flips one bit in each of the twelve pairs.
      if (((data[i] >> b) & 1u) == 0) continue;
      for (uint32_t x = 0; x < 9; ++x) bits ^= 1u << (2 * x + ((i >> x) & 1u));
      for (uint32_t y = 0; y < 3; ++y) bits ^= 1u << (18 + 2 * y + ((b >> y) & 1u));
    }
  return {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits >> 16)};
}

// With 512-byte pages there is one sector per page, so headers, partition table and maps lie on
// pages of their own instead of sharing one.
TEST_F(XsrScheme, SmallPagesAreTheKindBuffersThemselves) {
  SchemeSetup s = Setup(Xsr());
  s.page_size = 512;
  s.spare_size = 16;
  ASSERT_TRUE(StartRow(s).Ok());
  const uint32_t rba = kLayout.Rba();
  auto page = [&](uint32_t k, uint32_t p) {
    PageData d = Page(rba + k, p);
    return std::vector<uint8_t>(d.data[0], d.data[0] + 528);
  };
  // The 16 spare bytes: the page address (none: the sequence moves up), FE FF FF, the code, 00 00, FF.
  auto spare = [](const std::vector<uint8_t>& pg, std::optional<uint32_t> addr) {
    std::vector<uint8_t> want;
    // The address goes in low byte first: page 16344 * 64 is 0x0FF600 and is stored as 00 F6 0F.
    if (addr) want = {uint8_t(*addr), uint8_t(*addr >> 8), uint8_t(*addr >> 16)};
    const std::vector<uint8_t> code = PlainCode(pg.data());
    for (uint8_t v : {uint8_t(0xFE), uint8_t(0xFF), uint8_t(0xFF), code[0], code[1], code[2], uint8_t(0), uint8_t(0)})
      want.push_back(v);
    // With an address 11 bytes are set and 5 are filled; without one 8 are set and 8 filled.
    want.resize(16, 0xFF);
    return std::vector<uint8_t>(pg.begin() + 512, pg.end()) == want;
  };
  // Page 1 repeats page 0 exactly, down to the page address in the spare, so both are checked
  // against the same value.
  for (uint32_t p : {0u, 1u}) {
    const std::vector<uint8_t> u = page(kUpcb1, p), l = page(kLpcb1, p);
    EXPECT_TRUE(IsHeader(u.data(), "ULOCKPCH", rba + 3));
    EXPECT_TRUE(spare(u, rba * 64));
    EXPECT_TRUE(IsHeader(l.data(), "LOCKPCHD", kN - 2));
    EXPECT_TRUE(spare(l, (kN - 1) * 64));
  }
  const std::vector<uint8_t> parti = page(kLpcb1, 2), umap = page(kUpcb1, 4), lmap = page(kLpcb1, 63);
  EXPECT_TRUE(IsPartInfo(parti.data(), kParts));
  EXPECT_TRUE(rba_read::AllFF(parti.data() + 512, 16)) << "the partition page's spare stays 0xFF";
  EXPECT_EQ(rba_read::ReadMap(umap.data()), MapEntries{});
  EXPECT_TRUE(spare(umap, rba * 64 + 2));
  EXPECT_EQ(rba_read::ReadMap(lmap.data()), MapEntries{});
  EXPECT_TRUE(spare(lmap, std::nullopt));
  EXPECT_TRUE(rba_read::AllFF(page(kUpcb1, 2).data(), 528));
  EXPECT_TRUE(rba_read::AllFF(page(kUpcb2, 0).data(), 528));
}

// ---- Whole jobs ----

// A small layout for whole jobs: boot 0..7, locked 8..15, unlocked 16..29, RBA from 30 to the device's end.
constexpr Layout kJobLayout{16, kN - 30, 3};
// Must equal kJobLayout.Rba(), so the two constants have to change together.
constexpr uint32_t kJobRba = 30;

class XsrJob : public JobHarness, public ::testing::WithParamInterface<bool> {};

TEST_P(XsrJob, ProgramsEverySocketsBootCodePartitionsAndSpecialBlocks) {
  // The first three sets differ within blocks 0 to 39, which the placement function relies on to
  // tell the sockets apart.
  const std::array<std::set<uint32_t>, 4> bad = {
      {{}, {1, 2, 10, 20, kJobRba + 1}, {1, 2, 3, 4, 5, 12, 13, 17, kN - 1}, {1, 2, 3, 4, 5, 6}}};
  job::Setup s;
  s.scheme = kXsr;
  s.accelerated = GetParam();
  s.params = Xsr(kJobLayout);
  for (unsigned d = 0; d < 4; ++d)
    for (uint32_t b : bad[d]) s.bad[d].push_back({b});
  s.image = job::Image(0, kJobRba + 6);
  s.placement = [bad](uint32_t log, const std::function<bool(uint32_t)>& factory_bad) {
    for (unsigned d = 0; d < 3; ++d) {
      bool same = true;
      // The harness hands over factory marks rather than a socket number, so the socket is
      // recognised by its marks. DUT 3 matches none of the three and falls through to kNowhere.
      for (uint32_t b = 0; b < 40 && same; ++b) same = factory_bad(b) == (bad[d].count(b) == 1);
      if (same) return Plan(bad[d], kJobLayout).Phys(log);
    }
    return job::kNowhere;
  };
  s.read_dut = 1;
  Start(s);
  ASSERT_TRUE(Run({"powerup", "erase", "program", "verify", "read", "powerdown"}));
  prog.bus.Flush();
  ASSERT_EQ(prog.host.FailReports().size(), 1u);
  EXPECT_EQ(prog.host.FailReports()[0].mask, 0x8) << "DUT 3's boot area cannot hold its bad blocks";
  uint8_t cells[job::kPageBytes];
  for (unsigned dut = 0; dut < 3; ++dut) {
    const std::string at = "DUT " + std::to_string(dut);
    const Model m = Plan(bad[dut], kJobLayout);
    job::BlockMap data;
    for (uint32_t log = 0; log < kJobRba; ++log)
      if (log < 3 || log >= 8) data.emplace_back(log, m.Phys(log));
    EXPECT_TRUE(ImageAt(dut, data)) << at;
    const sim::NandChip* chip = prog.Chip(dut);
    // The padding stays erased.
    for (uint32_t b = 0; b < 8; ++b) {
      // The boot code may sit anywhere in blocks 0 to 7. On DUT 1 it takes 0, 3 and 4, so 1, 2, 5,
      // 6 and 7 must be untouched.
      if (b == m.Phys(0) || b == m.Phys(1) || b == m.Phys(2)) continue;
      for (uint32_t p : {0u, 63u}) EXPECT_EQ(chip->ProgramCount(b, p), 0u) << at << " padding " << b;
    }
    // Reads the cells at the model's physical blocks, not through the scheme, so a wrong placement
    // shows up here too.
    auto read = [&](uint32_t k, uint32_t page, uint8_t* out) { chip->ReadPage(m.special[k], page, out); };
    EXPECT_TRUE(SpecialPagesMatch(read, m, kJobLayout, kParts)) << at;
    for (uint32_t k = 0; k < 6; ++k) {
      // SpecialPagesMatch covers pages 0 to 2; the last page is sampled to show that nothing was
      // written at the end of the block.
      chip->ReadPage(m.special[k], 63, cells);
      EXPECT_TRUE(rba_read::AllFF(cells, job::kPageBytes)) << at;
    }
  }
  // DUT 3 was taken out before anything was programmed.
  for (uint32_t b : {0u, 7u, 8u, kJobRba + 2, kN - 1})
    for (uint32_t p : {0u, 1u}) EXPECT_EQ(prog.Chip(3)->ProgramCount(b, p), 0u) << b;
  // The read of the whole range brings DUT 1's special blocks back as programmed.
  const std::vector<uint8_t>& out = ReadOut();
  ASSERT_EQ(out.size(), uint64_t(kJobRba + 6) * job::kBlockBytes);
  const Model m1 = Plan(bad[1], kJobLayout);
  for (uint32_t k = 0; k < 6; ++k)
    for (uint32_t p : {0u, 1u, 2u}) {
      prog.Chip(1)->ReadPage(m1.special[k], p, cells);
      // The read-out is ordered by logical block, so special block k is found at kJobRba + k
      // wherever it lies on the chip.
      EXPECT_EQ(std::memcmp(out.data() + (uint64_t(kJobRba + k) * job::kPages + p) * job::kPageBytes, cells,
                            job::kPageBytes),
                0)
          << k << "/" << p;
    }
  // Logical 8 to 29 must equal the image in one piece, including 10 and 20, which come from their
  // replacement blocks.
  EXPECT_EQ(std::memcmp(out.data() + 8 * job::kBlockBytes, s.image.Bytes().data() + 8 * job::kBlockBytes,
                        (kJobRba - 8) * job::kBlockBytes),
            0);
  EXPECT_TRUE(prog.host.Errors().empty());
  EXPECT_TRUE(MarksIntact());
}

INSTANTIATE_TEST_SUITE_P(Paths, XsrJob, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "SequenceMachine" : "Plain";
                         });

TEST(XsrProgsim, TheSchemeRunsWithItsUserParameters) {
  // The process id keeps test processes that run at the same time from sharing an image file.
  const std::string image = ::testing::TempDir() + std::to_string(getpid()) + "_xsr_progsim.bin";
  ASSERT_EQ(kit::Progsim("--make-image " + image + ":" + std::to_string(kJobRba + 6)).status, 0);
  // The numbers repeat kJobLayout as text: 30 + 16354 = 16384, the device's size. Socket 2's two
  // bad boot blocks stay within the padding, so all four sockets are expected to pass.
  const kit::ProgsimRun r = kit::Progsim(
      "--image " + image + " --bad 2:1,2,12 --bad 4:16383 --ops powerup,program,verify,powerdown"
      " --param 'Bad block handling type=172' --param 'Unlocked area: Start block=16'"
      " --param 'RBA area: Number of blocks=16354' --param 'RBA area: Start block=30'"
      " --param 'BootCode SizeBlock=3' --param 'Partition 1 ID=1' --param 'Partition 1 Attribute=2'"
      " --param 'Partition 1 Start=0' --param 'Partition 1 Length=30'"
      " --param 'Partition Table Format start size=0'");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("job passed: 4 sockets programmed and verified"), std::string::npos) << r.out;
  std::remove(image.c_str());
}

}  // namespace samsung_xsr_test
