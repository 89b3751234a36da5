// Scheme 152 "BBM ICERA": header pages and bitmaps read with a reader of their own (checksum and chunk codes from
// plain models), the boot and file-system areas, the budgets, the errors, and whole jobs whose bitmaps are read
// back as the next job's bad-block table.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "codec/FlashFsEcc.h"
#include "support/JobHarness.h"
#include "support/SchemeKit.h"
#include "support/TestBytes.h"
#include "support/UserParams.h"

namespace filesystem_icera_test {

using kit::Bytes;
using kit::Params;

constexpr uint32_t kScheme = 152;
constexpr const char* kFile = "BBMgr_ICERA";
constexpr uint32_t kN = kit::kDevBlocks;

const char* const kMaxBb = "ICERA: Max BB in Header Area";

uint32_t LE32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The checksum from its definition: per four bytes b1 << 16 | b0 << 8 | b2, halves OR-ed together, complemented.
uint32_t ChecksumModel(const uint8_t* p, uint32_t n) {
  uint64_t sum = 0;
  for (uint32_t i = 0; i + 4 <= n; i += 4) sum = (sum + (uint32_t(p[i + 1]) * 65536 + p[i] * 256u + p[i + 2])) & 0xFFFFFFFF;
  while (sum > 0xFFFF) sum = (sum & 0xFFFF) | (sum >> 16);
  return static_cast<uint32_t>(~sum);
}

// The chunk code from its definition.
uint16_t ChunkModel(const uint8_t* p, uint32_t n) {
  unsigned x[8] = {};
  uint32_t q = 0;
  for (uint32_t i = 0; i < n; ++i) {
    unsigned ones = 0;
    for (unsigned k = 0; k < 8; ++k) {
      x[k] ^= (p[i] >> k) & 1u;
      ones += (p[i] >> k) & 1u;
    }
    if (ones % 2 == 1) q ^= i;
  }
  const unsigned c0 = x[0] ^ x[1] ^ x[5] ^ x[6] ^ x[7], c1 = x[1] ^ x[3] ^ x[4] ^ x[7];
  const unsigned c2 = x[0] ^ x[1] ^ x[2] ^ x[4] ^ x[6], c3 = x[0] ^ x[2] ^ x[3] ^ x[5];
  return static_cast<uint16_t>(c0 + 2 * c1 + 4 * c2 + 8 * c3 + 16 * q);
}

// The four chunk codes of a 2112-byte page: each over its chunk with its own two bytes zero, in chunk order.
::testing::AssertionResult ChunkCodesHold(const uint8_t* page) {
  Bytes p(page, page + kit::kPageBytes);
  for (uint32_t j = 0; j < 4; ++j) {
    const uint32_t at = kit::kMainBytes + 8 + 16 * j;
    const uint16_t stored = static_cast<uint16_t>(p[at] | p[at + 1] << 8);
    p[at] = p[at + 1] = 0;
    const uint16_t want = ChunkModel(p.data() + 528 * j, 528);
    if (stored != want) return ::testing::AssertionFailure() << "chunk " << j << " " << stored << " != " << want;
    p[at] = static_cast<uint8_t>(want);
    p[at + 1] = static_cast<uint8_t>(want >> 8);
  }
  return ::testing::AssertionSuccess();
}

// The blocks a bitmap page marks.
std::vector<uint32_t> BitmapBlocks(const uint8_t* page) {
  std::vector<uint32_t> out;
  for (uint32_t b = 0; b < kit::kMainBytes * 8; ++b)
    if ((page[b / 8] >> (b % 8)) & 1u) out.push_back(b);
  return out;
}

// The skip walk from start, apart from the module.
uint32_t Skip(uint32_t log, uint32_t start, const std::vector<uint32_t>& bad) {
  uint32_t k = start;
  for (uint32_t p = start;; ++p) {
    if (std::find(bad.begin(), bad.end(), p) != bad.end()) continue;
    if (k++ == log) return p;
  }
}

TEST(IceraCodes, ChecksumAndChunkCodeFollowTheirDefinitions) {
  EXPECT_EQ(codec::CalculateChecksumI4(Bytes(56, 0x00).data(), 56), 0xFFFFFFFFu);
  EXPECT_EQ(codec::CalculateChecksumI4(Bytes(56, 0xFF).data(), 56), 0xFFFF0000u);
  EXPECT_EQ(codec::mphalnand_ECCCalculate(Bytes(528, 0x00).data(), 528), 0u);
  EXPECT_EQ(codec::mphalnand_ECCCalculate(Bytes(528, 0xFF).data(), 528), 0u);
  for (uint32_t seed = 1; seed < 30; ++seed) {
    Bytes d(528);
    uint32_t v = seed * 2654435761u;
    for (uint8_t& b : d) b = static_cast<uint8_t>((v = v * 1103515245u + 12345u) >> 16);
    EXPECT_EQ(codec::mphalnand_ECCCalculate(d.data(), 528), ChunkModel(d.data(), 528)) << seed;
    EXPECT_EQ(codec::CalculateChecksumI4(d.data(), 59), ChecksumModel(d.data(), 59)) << seed;
  }
}

class IceraScheme : public SchemeKit {
 protected:
  sim::CallResult StartWith(const Params& params, const kit::BadBlocks& bad) {
    SchemeSetup s;
    s.scheme = kScheme;
    s.user_params = params;
    s.bad = bad;
    SetWindow(kit::ImageWindow::Blocks(0, 8));
    return StartRow(s);
  }
  const uint8_t* ImagePage(uint32_t blk, uint32_t page) {
    return Window().Begin() + (uint64_t(blk) * kit::kPagesPerBlk + page) * kit::kPageBytes - Window().FirstByte();
  }
  sim::CallResult Scan() {
    const sim::CallResult begun = prog.host.Call("BB_InitialHandleBBMark", [&] { scheme->BB_InitialHandleBBMark(); });
    return begun.Ok() ? TableScan() : begun;
  }
};

TEST_F(IceraScheme, HeaderPagesBitmapsAndAreasWithABadBlockInEachArea) {
  // DUT 1: a bad header copy (2), boot block 5, file-system block 20; DUT 2: boot block 4; DUT 3 a big block.
  const kit::BadBlocks bad = {{{}, {2, 5, 20}, {4}, {9000}}};
  ASSERT_TRUE(StartWith({{kMaxBb, 1}}, bad).Ok());
  EXPECT_TRUE(FailReports().empty());
  EXPECT_EQ(ProgBlocks(), kN - 320);
  EXPECT_TRUE(scheme->BBMDisturbBlankCheck());
  for (unsigned d = 0; d < 4; ++d) {
    for (uint32_t h = 0; h < 4; ++h) {
      // A page handed out is valid until the next PageDataGet: page 0 is kept before page 1 is asked for.
      const uint8_t* first = PageOf(h, 0, d);
      const Bytes kept = first != nullptr ? Bytes(first, first + kit::kPageBytes) : Bytes();
      const uint8_t* p1 = PageOf(h, 1, d);
      const bool bad_copy = std::find(bad[d].begin(), bad[d].end(), h) != bad[d].end();
      if (bad_copy) {
        EXPECT_EQ(first, nullptr) << "DUT " << d << " copy " << h;
        EXPECT_EQ(p1, nullptr);
        EXPECT_EQ(PageOf(h, 7, d), nullptr);
        continue;
      }
      ASSERT_FALSE(kept.empty());
      const uint8_t* p0 = kept.data();
      EXPECT_EQ(LE32(p0), ChecksumModel(p0 + 4, 56)) << "DUT " << d << " copy " << h;
      EXPECT_EQ(LE32(p0) >> 16, 0xFFFFu);
      EXPECT_EQ(LE32(p0 + 16), kN);
      EXPECT_EQ(LE32(p0 + 20), h);
      for (uint32_t c = 0; c < 4; ++c) EXPECT_EQ(LE32(p0 + 24 + 4 * c), Skip(4 + c, 4, bad[d])) << "DUT " << d;
      EXPECT_EQ(std::memcmp(p0 + 4, ImagePage(h, 0) + 4, 12), 0);
      EXPECT_EQ(std::memcmp(p0 + 40, ImagePage(h, 0) + 40, kit::kMainBytes - 40), 0);
      EXPECT_TRUE(ChunkCodesHold(p0)) << "DUT " << d;
      ASSERT_NE(p1, nullptr);
      EXPECT_EQ(BitmapBlocks(p1), bad[d]) << "DUT " << d;
      EXPECT_TRUE(ChunkCodesHold(p1));
      EXPECT_EQ(PageOf(h, 7, d), ImagePage(h, 7));
    }
  }
  // The layout's example: DUT 1 with 5 bad gives copies 4, 6, 7, 8.
  const uint8_t* p0 = PageOf(0, 0, 1);
  EXPECT_EQ((std::array<uint32_t, 4>{LE32(p0 + 24), LE32(p0 + 28), LE32(p0 + 32), LE32(p0 + 36)}),
            (std::array<uint32_t, 4>{4, 6, 7, 8}));
  EXPECT_EQ(Translate(2), (Phys{2, 2, 2, 2}));
  EXPECT_EQ(Translate(5), (Phys{5, 6, 6, 5}));
  EXPECT_EQ(Translate(4), (Phys{4, 4, 5, 4}));
  EXPECT_EQ(Translate(19), (Phys{19, 19, 19, 19}));
  EXPECT_EQ(Translate(20), (Phys{20, 21, 20, 20}));
  EXPECT_EQ(Translate(9000), (Phys{9000, 9001, 9000, 9001}));
  // Boot spare blocks 8..15 are not programmed, every other block below the limit is.
  for (uint32_t b = 0; b < 40; ++b) EXPECT_EQ(prog.host.IsSelected(kSelectProgram, b), b < 8 || b >= 16) << b;
  EXPECT_TRUE(prog.host.IsSelected(kSelectProgram, kN - 321));
}

TEST_F(IceraScheme, BudgetsReportASocketOnce) {
  struct Case {
    const char* name;
    Params params;
    kit::BadBlocks bad;
    uint8_t reported;
    std::string line;
  };
  const Params parts{{"ICERA: Filesystem 1st Partition Blocks", 100},
                     {"ICERA: Filesystem 2nd Partition Start Block", 120},
                     {"ICERA: Filesystem 2nd Partition Blocks", 10}};
  const Case cases[] = {
      {"a bad header copy without allowance", {}, {{{}, {1}, {}, {}}}, 0x02,
       "There are too many bad blocks(1) within header copy area on DUT3, only #0 BB allowed\n"},
      {"nine boot blocks", {}, {{{4, 5, 6, 7, 8, 9, 10, 11, 12}, {}, {}, {}}}, 0x01,
       "There are too many bad blocks(9) within boot code copy area on DUT4, only #0 BB allowed\n"
       ""},
      {"five in partition 0 of four, and more in partition 1", parts,
       {{{}, {}, {16, 17, 18, 19, 116, 120, 121, 122, 123, 124, 125, 126, 127, 128, 129}, {}}}, 0x04,
       "There are too many bad blocks(5) within FS partition(0) on DUT2, only #4 BB allowed\n"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(StartWith(c.params, c.bad).Ok()) << c.name;
    ASSERT_EQ(FailReports().size(), 1u) << c.name;
    EXPECT_EQ(FailReports()[0].mask, c.reported);
    EXPECT_EQ(FailReports()[0].op, AlgorithmTypes::READ);
    EXPECT_EQ(FailReports()[0].data, 1u);
    if (std::string(c.name) == "nine boot blocks") {
      EXPECT_TRUE(EventLogHas("There are too many bad blocks(9) within boot code copy area on DUT4, only #8 BB allowed\n"));
    } else {
      EXPECT_TRUE(EventLogHas(c.line)) << c.name;
    }
  }
  // Partitions at 16 (100 blocks) and 120: 116..119 are partition 0's spares, not programmed.
  ASSERT_TRUE(StartWith(parts, {}).Ok());
  for (uint32_t b : {115u, 116u, 119u, 120u, 129u, 130u})
    EXPECT_EQ(prog.host.IsSelected(kSelectProgram, b), b == 115 || b == 120 || b == 129) << b;
  ASSERT_TRUE(StartWith(parts, {{{17}, {}, {}, {121}}}).Ok());
  EXPECT_EQ(Translate(16), (Phys{16, 16, 16, 16}));
  EXPECT_EQ(Translate(17), (Phys{18, 17, 17, 17}));
  EXPECT_EQ(Translate(121), (Phys{121, 121, 121, 122}));
}

TEST_F(IceraScheme, ErrorsCarryCodeLineFileAndMessage) {
  struct Row {
    const char* name;
    Params params;
    uint64_t refuse_alloc;
    RaisedError error;
  };
  const Row rows[] = {
      {"no header copies", {{"ICERA: Header Copies", 0}}, 0, {553, 170, kFile, "Too many BB allowed in header area!"}},
      {"one header copy", {{"ICERA: Header Copies", 1}}, 0, {553, 170, kFile, "Too many BB allowed in header area!"}},
      {"H - 1 allowed", {{kMaxBb, 3}}, 0, {553, 170, kFile, "Too many BB allowed in header area!"}},
      {"overlapping partitions",
       {{"ICERA: Filesystem 1st Partition Blocks", 100}, {"ICERA: Filesystem 2nd Partition Start Block", 110}},
       0,
       {553, 215, kFile, "FS partition settings overlapped!"}},
      {"boot copies past the file system", {{"ICERA: Boot Code Blocks", 4}}, 0,
       {553, 226, kFile, "Filesystem start block error"}},
      {"file system past the device", {{"ICERA: Filesystem Start Block", kN}}, 0,
       {553, 161, kFile,
        "Invalid setting for \"ICERA: Filesystem Start Block\" (16384, beyond the programmed blocks)"}},
      {"a page buffer refused", {}, 2, {553, 240, kFile, "No enough memory for the bitmap page (2112 bytes)"}},
      {"the info table refused", {}, 13, {32, 276, kFile, "assert failed: m_BadBlockInfo_p"}},
  };
  for (const Row& row : rows) {
    SchemeSetup s;
    s.scheme = kScheme;
    s.user_params = row.params;
    EXPECT_EQ(ErrorOf(BuildRow(s, row.refuse_alloc)), row.error) << row.name;
    Destroy();
    EXPECT_EQ(prog.host.LiveBlocks(), 0u) << row.name;
  }
  SchemeSetup s;
  s.scheme = kScheme;
  s.user_params = {{"ICERA: Header Copies", 2}};
  EXPECT_TRUE(BuildRow(s).Ok());
}

TEST_F(IceraScheme, BitmapsReadBackOnlyWhenEveryCodeHolds) {
  const kit::BadBlocks bad = {{{}, {5, 20}, {9000, 16000}, {}}};
  ASSERT_TRUE(StartWith({}, bad).Ok());
  for (unsigned d = 0; d < 4; ++d)
    for (uint32_t h = 0; h < 4; ++h) {
      const uint8_t* p1 = PageOf(h, 1, d);
      pages.Set(d, h, 1, Bytes(p1, p1 + kit::kPageBytes));
    }
  sim::CallResult r = Scan();
  ASSERT_TRUE(r.Ok()) << ErrorOf(r);
  EXPECT_EQ(r.value, static_cast<int>(SchemeDriver::kSchemeTable));
  EXPECT_EQ(pages_read, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 1}, {1, 1}, {2, 1}, {3, 1}}));
  std::vector<uint8_t> want(kN, 0);
  for (unsigned d = 0; d < 4; ++d)
    for (uint32_t b : bad[d]) want[b] |= static_cast<uint8_t>(1u << d);
  EXPECT_EQ(scan_table, want);

  // One flipped bit in copy 2 of DUT 3 ends the reading.
  Bytes broken(PageOf(2, 1, 3), PageOf(2, 1, 3) + kit::kPageBytes);
  broken[600] ^= 0x01;
  pages.Set(3, 2, 1, broken);
  ClearRecords();
  r = Scan();
  EXPECT_EQ(r.value, static_cast<int>(SchemeDriver::kNoSchemeTable));
  EXPECT_TRUE(EventLogHas("BB_TableAnalyzeResult ECC mismatch!\n"));
  EXPECT_EQ(pages_read.size(), 3u);
}

// ---- Whole jobs ----

// Header blocks on themselves, the boot area skipped from H, the file system from 16.
job::Placement IceraPlace() {
  return [](uint32_t log, const std::function<bool(uint32_t)>& factory_bad) {
    if (log < 4) return log;
    if (log >= 8 && log < 16) return job::kNowhere;
    const uint32_t start = log < 16 ? 4 : 16;
    uint32_t k = start;
    for (uint32_t p = start;; ++p) {
      if (factory_bad(p)) continue;
      if (k++ == log) return p;
    }
  };
}
const bool kPlacementRegistered = (job::RegisterPlacement(kScheme, IceraPlace()), true);

class IceraJob : public JobHarness {
 protected:
  // Per DUT: every header copy's pages 0 and 1 as the layout gives them, the image elsewhere.
  void ExpectSocket(unsigned dut, const std::vector<uint32_t>& bad) {
    job::BlockMap map;
    for (const auto& m : Map(dut))
      if (m.first >= 4) map.push_back(m);
    EXPECT_TRUE(ImageAt(dut, map)) << "DUT " << dut;
    prog.bus.Flush();
    uint8_t cells[job::kPageBytes];
    for (uint32_t h = 0; h < 4; ++h) {
      prog.Chip(dut)->ReadPage(h, 0, cells);
      EXPECT_EQ(LE32(cells), ChecksumModel(cells + 4, 56));
      EXPECT_EQ(LE32(cells + 20), h);
      EXPECT_EQ(LE32(cells + 24), Skip(4, 4, bad));
      EXPECT_TRUE(ChunkCodesHold(cells));
      prog.Chip(dut)->ReadPage(h, 1, cells);
      EXPECT_EQ(BitmapBlocks(cells), bad) << "DUT " << dut;
      EXPECT_TRUE(ChunkCodesHold(cells));
      prog.Chip(dut)->ReadPage(h, 2, cells);
      EXPECT_EQ(std::memcmp(cells, m_setup.image.Page(h, 2), job::kPageBytes), 0);
    }
    // The boot area's spare blocks past those its bad blocks took stay erased.
    uint32_t boot_bad = 0;
    for (uint32_t b : bad) boot_bad += b >= 4 && b < 16 ? 1 : 0;
    for (uint32_t b = 8 + boot_bad; b < 16; ++b)
      if (std::find(bad.begin(), bad.end(), b) == bad.end()) {
        EXPECT_EQ(prog.Chip(dut)->ProgramCount(b, 0), 0u) << b;
      }
  }
  std::vector<std::vector<uint8_t>> Snapshot(uint32_t blocks) {
    prog.bus.Flush();
    std::vector<std::vector<uint8_t>> out;
    uint8_t cells[job::kPageBytes];
    for (unsigned d = 0; d < 4; ++d)
      for (uint32_t b = 0; b < blocks; ++b)
        for (uint32_t p = 0; p < job::kPages; ++p) {
          prog.Chip(d)->ReadPage(b, p, cells);
          out.emplace_back(cells, cells + job::kPageBytes);
        }
    return out;
  }
};

TEST_F(IceraJob, BlankChipsThenTheSameChipsFromTheirBitmaps) {
  ASSERT_TRUE(kPlacementRegistered);
  const std::array<std::vector<uint32_t>, 4> bad = {{{}, {5}, {6, 17}, {20, 9000}}};
  job::Setup s;
  s.scheme = kScheme;
  for (unsigned d = 0; d < 4; ++d)
    for (uint32_t b : bad[d]) s.bad[d].push_back({b});
  s.image = job::Image(0, 24);
  s.params = {{"bad block detection", 0}};
  Start(s);
  ASSERT_TRUE(Run({"powerup", "program", "verify", "powerdown"}));
  EXPECT_TRUE(prog.host.FailReports().empty());
  for (unsigned dut = 0; dut < 4; ++dut) ExpectSocket(dut, bad[dut]);
  const auto first = Snapshot(30);

  // The same chips with the table read back: the same bad blocks, the same chips after erase and program.
  s.params = {{"bad block detection", 1}};
  Start(s);
  ASSERT_TRUE(Run({"powerup", "erase", "program", "verify", "powerdown"}));
  EXPECT_TRUE(prog.host.FailReports().empty());
  EXPECT_TRUE(EventLogHas("BBM Use BBMARK_TABLE BB mark style\n"));
  for (unsigned dut = 0; dut < 4; ++dut) ExpectSocket(dut, bad[dut]);
  EXPECT_TRUE(Snapshot(30) == first);
  EXPECT_TRUE(MarksIntact());
}

TEST_F(IceraJob, BlankChipsHaveNoTable) {
  for (uint32_t detection : {1u, 2u}) {
    job::Setup s;
    s.scheme = kScheme;
    s.bad[2] = {{7}};
    s.image = job::Image(0, 4);
    s.params = {{"bad block detection", detection}};
    Start(s);
    prog.host.ClearRecords();
    Run({"powerup"});
    EXPECT_TRUE(EventLogHas("BB_TableAnalyzeResult ECC mismatch!\n")) << detection;
    if (detection == 1) {
      ASSERT_EQ(prog.host.FailReports().size(), 1u);
      EXPECT_EQ(prog.host.FailReports()[0].op, AlgorithmTypes::BBMARK);
      EXPECT_EQ(prog.host.FailReports()[0].mask, 0x0Fu);
      EXPECT_EQ(prog.host.FailReports()[0].address, 0u);
    } else {
      EXPECT_TRUE(prog.host.FailReports().empty());
      EXPECT_EQ(nand->m_bb_mgr_p->BadBlkEntries(2), 1u);
    }
  }
}

}  // namespace filesystem_icera_test
