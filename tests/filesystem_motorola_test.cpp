// Scheme 174 "Motorola NAND": the replacements, the five table blocks on each socket's top good blocks read back
// with a reader of their own (BBT bits, BBM entries, markers, sector codes against a plain model), the selections,
// the mark table through the algorithm's scan and image check, the errors, and whole jobs.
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
#include "support/MarkReader.h"
#include "support/ProgsimRun.h"
#include "support/SchemeKit.h"
#include "support/TestBytes.h"
#include "support/UserParams.h"

namespace filesystem_motorola_test {

using kit::Bytes;
using kit::Params;

constexpr uint32_t kScheme = 174;
constexpr const char* kFile = "BBMgr_Motorola_NAND";
constexpr uint32_t kN = kit::kDevBlocks;
constexpr uint32_t kR = kit::kBlkBadMax;
constexpr uint32_t kTables = kN - kR - 5;  // D - 5, also the replacement region's first block
constexpr uint32_t kBbtPages = 2;
constexpr uint32_t kBbmPages = 17;
constexpr uint32_t kNone = 0xFFFFFFFFu;
const char* const kMarkers[5] = {"fN0i", "bB0t", "t1Bb", "bB0m", "m1Bb"};

// ---- The layout apart from the module ----

bool Has(const std::vector<uint32_t>& list, uint32_t b) { return std::find(list.begin(), list.end(), b) != list.end(); }

// The k-th bad data block gets the k-th good block counting up from the region's start.
uint32_t ReplacementOf(const std::vector<uint32_t>& bad, uint32_t b) {
  uint32_t rank = 0;
  for (uint32_t x : bad)
    if (x < b) ++rank;
  for (uint32_t c = kTables; c < kN; ++c)
    if (!Has(bad, c) && rank-- == 0) return c;
  return kNone;
}
// Table block k on the (k + 1)-th good block from the top.
uint32_t TableBlockOf(const std::vector<uint32_t>& bad, uint32_t k) {
  for (uint32_t c = kN; c-- > 0;)
    if (!Has(bad, c) && k-- == 0) return c;
  return kNone;
}

// A plain model of the table pages' sector code: bits of P(bit-in-byte j = v), P(byte-index bit j = v).
Bytes SectorCodeModel(const uint8_t* d) {
  uint32_t zero = 0, one = 0;  // bits 0-2 positions, 3-11 index bits
  for (uint32_t i = 0; i < 512; ++i)
    for (uint32_t b = 0; b < 8; ++b) {
      if (((d[i] >> b) & 1u) == 0) continue;
      for (uint32_t j = 0; j < 3; ++j) ((b >> j) & 1u ? one : zero) ^= 1u << j;
      for (uint32_t j = 0; j < 9; ++j) ((i >> j) & 1u ? one : zero) ^= 1u << (3 + j);
    }
  return Bytes{static_cast<uint8_t>((zero & 7) | ((zero >> 3) & 0x1F) << 3),
               static_cast<uint8_t>((one & 7) | ((one >> 3) & 0x1F) << 3),
               static_cast<uint8_t>(((zero >> 8) & 0xF) | ((one >> 8) & 0xF) << 4)};
}

// What wrong with table block k's page p of a socket whose list is `bad`; empty when nothing.
std::string TablePageFault(const uint8_t* page, uint32_t k, uint32_t p, const std::vector<uint32_t>& bad) {
  const bool bbm = k >= 3;
  const uint32_t pages = bbm ? kBbmPages : kBbtPages;
  if (p >= pages) {
    for (uint32_t i = 0; i < kit::kPageBytes; ++i)
      if (page[i] != 0xFF) return "blank page byte " + std::to_string(i);
    return "";
  }
  for (uint32_t i = 0; i < kit::kMainBytes; ++i) {
    uint8_t want = 0xFF;
    if (!bbm) {
      // Four blocks a byte, two bits each from bit 0; 00 = bad.
      for (uint32_t q = 0; q < 4; ++q) {
        const uint32_t b = (p * kit::kMainBytes + i) * 4 + q;
        if (b < kN && Has(bad, b)) want = static_cast<uint8_t>(want & ~(3u << (2 * q)));
      }
    } else {
      const uint32_t b = (p * kit::kMainBytes + i) / 2;
      if (b < kTables && Has(bad, b)) {
        const uint32_t entry = ReplacementOf(bad, b) - kTables;
        want = static_cast<uint8_t>(i % 2 == 0 ? entry : entry >> 8);
      }
    }
    if (page[i] != want) return "main byte " + std::to_string(i);
  }
  const uint8_t* spare = page + kit::kMainBytes;
  for (uint32_t s = 0; s < 4; ++s)
    if (Bytes(spare + 40 + 3 * s, spare + 43 + 3 * s) != SectorCodeModel(page + 512 * s))
      return "code of sector " + std::to_string(s);
  for (uint32_t i = 0; i < 64; ++i) {
    if (i >= 40 && i < 52) continue;
    uint8_t want = 0xFF;
    if (p == 0 && i == 1) want = 0x00;
    if (p == 0 && i >= 60) want = static_cast<uint8_t>(kMarkers[k][i - 60]);
    if (spare[i] != want) return "spare byte " + std::to_string(i);
  }
  return "";
}

TEST(MotorolaCode, TheSectorCodeMatchesThePlainModel) {
  uint32_t seed = 11;
  for (int round = 0; round < 20; ++round) {
    Bytes d(512), swapped(512);
    for (uint8_t& b : d) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
    for (uint32_t i = 0; i < 512; ++i) swapped[i] = d[i ^ 1u];
    uint8_t code[3];
    codec::ECC_Hamming_3BYTE(d.data(), code, 1);
    EXPECT_EQ(Bytes(code, code + 3), SectorCodeModel(d.data())) << round;
    // Type 2 reads the bytes of every pair exchanged.
    codec::ECC_Hamming_3BYTE(d.data(), code, 2);
    EXPECT_EQ(Bytes(code, code + 3), SectorCodeModel(swapped.data())) << round;
  }
  // Erased and zero sectors give 00 00 00; a single bit names its byte and bit.
  Bytes erased(512, 0xFF), zero(512, 0), one(512, 0);
  one[300] = 0x20;
  EXPECT_EQ(SectorCodeModel(erased.data()), (Bytes{0, 0, 0}));
  EXPECT_EQ(SectorCodeModel(zero.data()), (Bytes{0, 0, 0}));
  // byte 300 = 1 0010 1100b, bit 5 = 101b: "= 0" parities of bits 1, index 0, 1, 4, 6, 7; "= 1" the others.
  EXPECT_EQ(SectorCodeModel(one.data()), (Bytes{0x9A, 0x65, 0x96}));
}

// ---- The kit ----

class MotorolaScheme : public SchemeKit {
 protected:
  sim::CallResult StartWith(const kit::BadBlocks& bad, const Params& params = {}) {
    SchemeSetup setup;
    setup.scheme = kScheme;
    setup.bad = bad;
    setup.user_params = params;
    return StartRow(setup);
  }
  std::vector<uint16_t> MarkTableOf() { return kit::TableUpToEnd(scheme->GetSpecialBBmark(), 64); }
};

TEST_F(MotorolaScheme, TablesOnTheTopFiveGoodBlocksAndReplacementsFromTheRegion) {
  // DUT 1: the layout's example shape (a low data block and the top block); DUT 2: bad blocks in the region and
  // among the top five; DUT 3: two bad data blocks.
  const kit::BadBlocks bad = {{{}, {7, 16383}, {kTables, 16059 + 3, 16381, 16382}, {100, 9000}}};
  ASSERT_TRUE(StartWith(bad).Ok());
  EXPECT_EQ(ProgBlocks(), kN - kR);
  EXPECT_EQ(ReadBlocks(), kN - kR);
  for (unsigned d = 0; d < 4; ++d) {
    SCOPED_TRACE(testing::Message() << "DUT " << d);
    // Data blocks: in place, a bad one on its replacement.
    for (uint32_t b : {0u, 6u, 7u, 100u, 9000u, kTables - 1}) {
      const uint32_t want = Has(bad[d], b) ? ReplacementOf(bad[d], b) : b;
      EXPECT_EQ(Translate(b)[d], want) << b;
    }
    for (uint32_t k = 0; k < 5; ++k) {
      EXPECT_EQ(Translate(kTables + k)[d], TableBlockOf(bad[d], k)) << k;
      for (uint32_t p = 0; p < kit::kPagesPerBlk; ++p) {
        PageData pd = Page(kTables + k, p);
        ASSERT_EQ(pd.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
        ASSERT_NE(pd.data[d], nullptr);
        ASSERT_EQ(TablePageFault(pd.data[d], k, p, bad[d]), "") << "table " << k << " page " << p;
      }
    }
  }
  // The layout's example on DUT 1: 7 on the region's first block (entry 00 00), the NFI block on 16382.
  EXPECT_EQ(Translate(7)[1], kTables);
  const uint8_t* bbm = Page(kTables + 4, 0).data[1];
  EXPECT_EQ(Bytes(bbm + 14, bbm + 18), (Bytes{0x00, 0x00, 0xFF, 0xFF}));
  EXPECT_EQ(Translate(kTables), (Phys{16383, 16382, 16383, 16383}));
  // 16383 is bit 6..7 of the last byte of BBT page 1.
  EXPECT_EQ(Page(kTables, 1).data[1][kit::kMainBytes - 1], 0x3F);
  // DUT 2: the region's own bad blocks are skipped by the replacements and the tables, with no BBM entry.
  EXPECT_EQ(Translate(kTables + 4)[2], 16377u);
  // Pages of other blocks are the image's.
  EXPECT_EQ(Source(0, 0), PageRef::Image(0, 0));
  EXPECT_EQ(ReadSource(1, 0), PageRef::Image(1, 0));
}

TEST_F(MotorolaScheme, TheTopBlocksAreErasedOnlyAndTheTableBlocksProgrammed) {
  Fresh();
  for (uint32_t b : {kTables, kTables + 4}) prog.host.Select(kSelectProgram, b, false);
  SchemeSetup setup;
  setup.scheme = kScheme;
  setup.bad = {{{5}, {}, {}, {}}};
  ASSERT_TRUE(Start(setup).Ok());
  for (uint32_t b = kTables - 2; b < kN; ++b) {
    const bool top = b >= kN - kR;
    EXPECT_EQ(prog.host.IsSelected(kSelectProgram, b), !top) << b;
    EXPECT_TRUE(prog.host.IsSelected(kSelectErase, b)) << b;
  }
  // The tables are rebuilt from each power-up's lists.
  ASSERT_TRUE(PowerUp({{{}, {}, {}, {}}}).Ok());
  EXPECT_EQ(Translate(5)[0], 5u);
  EXPECT_EQ(TablePageFault(Page(kTables + 3, 0).data[0], 3, 0, {}), "");
}

TEST_F(MotorolaScheme, AStopFromTheFrameworkLeavesNoTablesAndNoReplacements) {
  prog.host.PushFailAnswer(0);
  const kit::BadBlocks bad = {{{0, 9}, {9}, {}, {}}};
  sim::CallResult r = StartWith(bad);
  ASSERT_TRUE(r.Ok());
  EXPECT_EQ(r.value, 1);
  EXPECT_EQ(Translate(9), (Phys{kNone, kNone, 9, 9}));
  EXPECT_EQ(Translate(kTables), (Phys{kNone, kNone, kNone, kNone}));
  const PageData pd = Page(kTables, 0);
  EXPECT_EQ(pd.data, (std::array<uint8_t*, 4>{nullptr, nullptr, nullptr, nullptr}));
}

TEST_F(MotorolaScheme, TheMarkTableFollowsValidOffsetAndMasks) {
  struct Case {
    const char* name;
    Params params;
    uint8_t width;
    uint32_t page_words;
    std::vector<std::pair<uint32_t, uint16_t>> coded;  // entries not 0 before the end code at 63
  };
  const Case cases[] = {
      {"default", {}, 8, 2048, {{0, 3}}},
      {"the offset alone", {{"Bad Block Marker Offset", 10}}, 8, 2048, {{0, 3}}},
      {"valid, offset 10", {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 10}}, 8, 2048, {{0, 3}, {10, 3}}},
      {"valid, offset 62", {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 62}}, 8, 2048, {{0, 3}, {62, 3}}},
      {"512-byte pages", {}, 8, 512, {{0, 3}, {5, 3}}},
      {"16-bit", {}, 16, 1024, {{0, 1}}},
      {"16-bit, masks 1", {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 9}, {"Bad Block Mark Masks", 1}},
       16, 1024, {{0, 3}, {9, 3}}},
      {"16-bit, masks 2, 256 words",
       {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 9}, {"Bad Block Mark Masks", 2}},
       16, 256, {{0, 5}, {5, 5}, {9, 5}}},
      {"16-bit, masks without valid", {{"Bad Block Mark Masks", 2}}, 16, 1024, {{0, 1}}},
  };
  for (const Case& c : cases) {
    SchemeSetup setup;
    setup.scheme = kScheme;
    setup.user_params = c.params;
    setup.data_width = c.width;
    setup.page_size = c.page_words;
    setup.spare_size = 64 * 8 / c.width;
    ASSERT_TRUE(BuildRow(setup).Ok()) << c.name << ": " << ErrorOf(BuildRow(setup));
    ASSERT_TRUE(scheme->HasSpecialBBmark()) << c.name;
    const std::vector<uint16_t> table = MarkTableOf();
    ASSERT_EQ(table.size(), 64u) << c.name;
    std::vector<std::pair<uint32_t, uint16_t>> coded;
    for (uint32_t i = 0; i < 63; ++i)
      if (table[i] != 0) coded.emplace_back(i, table[i]);
    EXPECT_EQ(coded, c.coded) << c.name;
    EXPECT_EQ(table[63], BBMARK_CMP_END) << c.name;
  }
  // AND of the positions: with valid and offset 10, a block is bad only when bytes 0 and 10 are both marked.
  SchemeSetup setup;
  setup.scheme = kScheme;
  setup.user_params = {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 10}};
  ASSERT_TRUE(BuildRow(setup).Ok());
  kit::SpareWords spare{kit::Spare8({0}), kit::Spare8({10}), kit::Spare8({0, 10}), kit::Spare8({})};
  EXPECT_EQ(kit::MarkedBad(scheme->GetSpecialBBmark(), 64, spare), 0x04);
}

TEST_F(MotorolaScheme, ErrorsCarryCodeLineFileAndMessage) {
  SchemeSetup plain;
  plain.scheme = kScheme;
  struct Row {
    const char* name;
    SchemeSetup setup;
    uint64_t refuse_alloc;
    RaisedError error;
  };
  auto with = [&](auto change) {
    SchemeSetup s = plain;
    change(s);
    return s;
  };
  const Row rows[] = {
      // The BBM of 17 pages needs 17 pages in a block.
      {"16 pages a block", with([](SchemeSetup& s) { s.pages_per_blk = 16; }), 0,
       {553, 131, kFile, "BBM table is larger than one block"}},
      {"a small spare area", with([](SchemeSetup& s) { s.page_size = 512, s.spare_size = 16; }), 0,
       {553, 134, kFile, "Spare area too small for the table codes and the marker"}},
      {"image above the device", with([](SchemeSetup& s) { s.img_blocks = kN + 1; }), 0,
       {553, 155, kFile, "Image blks exceed device blks"}},
      {"image below the device", with([](SchemeSetup& s) { s.img_blocks = kN - 1; }), 0,
       {553, 157, kFile, "Image blks below device blks"}},
      {"no room for the tables", with([](SchemeSetup& s) { s.blk_bad_max = kN - 5; }), 0,
       {553, 159, kFile, "BB: max allowed leaves no room for the table blocks"}},
      {"offset 63 with valid",
       with([](SchemeSetup& s) { s.user_params = {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 63}}; }), 0,
       {553, 165, kFile, "Invalid setting for \"Bad Block Marker Offset\": 63 (the mark table has 63 entries)"}},
      {"offset 64 with valid",
       with([](SchemeSetup& s) { s.user_params = {{"Special BB Mark Valid", 7}, {"Bad Block Marker Offset", 64}}; }), 0,
       {553, 165, kFile, "Invalid setting for \"Bad Block Marker Offset\": 64 (the mark table has 63 entries)"}},
      {"the mark table refused", plain, 1,
       {553, 166, kFile, "No enough memory for the special bad block mark table (128 bytes)"}},
      {"a 32-bit bus", with([](SchemeSetup& s) { s.data_width = 32, s.page_size = 512, s.spare_size = 32; }), 0,
       {553, 167, kFile, "device data width specified niether 16 nor 8!?"}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ErrorOf(BuildRow(row.setup, row.refuse_alloc)), row.error) << row.name;
    Destroy();
    EXPECT_EQ(prog.host.LiveBlocks(), 0u) << row.name;
  }
  // The limit follows the block: 17 pages hold the BBM of this device, and an offset without valid is not used.
  EXPECT_TRUE(BuildRow(with([](SchemeSetup& s) { s.pages_per_blk = 17; })).Ok());
  EXPECT_TRUE(BuildRow(with([](SchemeSetup& s) { s.user_params = {{"Bad Block Marker Offset", 100000}}; })).Ok());
  Destroy();
  EXPECT_TRUE(DebugHas("BBMgr_Motorola_NAND: dtor"));
}

// ---- Whole jobs ----

// Data blocks in place or on their replacement; the table blocks on the top good blocks; the top R nowhere.
job::Placement MotorolaPlace() {
  return [](uint32_t log, const std::function<bool(uint32_t)>& factory_bad) {
    std::vector<uint32_t> bad;
    for (uint32_t b = 0; b < kN; ++b)
      if (factory_bad(b)) bad.push_back(b);
    if (log < kTables) return Has(bad, log) ? ReplacementOf(bad, log) : log;
    if (log < kTables + 5) return TableBlockOf(bad, log - kTables);
    return job::kNowhere;
  };
}
const bool kPlacementRegistered = (job::RegisterPlacement(kScheme, MotorolaPlace()), true);

class MotorolaJob : public JobHarness, public ::testing::WithParamInterface<bool> {};

// The image's top blocks: data blocks 16040..16058 and the five table blocks.
TEST_P(MotorolaJob, EveryChipHoldsItsDataReplacementsAndTables) {
  ASSERT_TRUE(kPlacementRegistered);
  const std::array<std::vector<uint32_t>, 4> bad = {{{7, 16381}, {16045, 16383}, {16050, kTables}, {}}};
  job::Setup s;
  s.scheme = kScheme;
  s.accelerated = GetParam();
  for (unsigned d = 0; d < 4; ++d)
    for (uint32_t b : bad[d]) s.bad[d].push_back({b});
  s.image = job::Image(16040, 24);
  Start(s);
  ASSERT_TRUE(Run({"powerup", "program", "verify", "powerdown"}));
  prog.bus.Flush();
  for (unsigned dut = 0; dut < 4; ++dut) {
    SCOPED_TRACE(testing::Message() << "DUT " << dut);
    job::BlockMap map;
    for (const auto& m : Map(dut))
      if (m.first < kTables) map.push_back(m);
    EXPECT_EQ(map.size(), kTables - 16040);
    EXPECT_TRUE(ImageAt(dut, map));
    Bytes cells(job::kPageBytes);
    for (uint32_t k = 0; k < 5; ++k) {
      const uint32_t phys = TableBlockOf(bad[dut], k);
      for (uint32_t p = 0; p < job::kPages; ++p) {
        prog.Chip(dut)->ReadPage(phys, p, cells.data());
        ASSERT_EQ(TablePageFault(cells.data(), k, p, bad[dut]), "") << "table " << k << " on " << phys << " page " << p;
      }
    }
  }
  EXPECT_TRUE(prog.host.FailReports().empty());
  EXPECT_TRUE(MarksIntact());
}

// The mark table through the scan: without valid a mark at byte 0 is bad; with valid and offset 10 only marks at
// bytes 0 and 10 together are.
TEST_P(MotorolaJob, TheScanHonoursTheValidFlagAndTheOffset) {
  for (bool valid : {false, true}) {
    SCOPED_TRACE(testing::Message() << "valid " << valid);
    for (unsigned dut = 0; dut < 4; ++dut) prog.Chip(dut)->Wipe();
    prog.host.ClearRecords();
    job::Setup s;
    s.scheme = kScheme;
    s.accelerated = GetParam();
    if (valid) s.params = {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 10}};
    s.marks[1] = {{4, 0, job::kMainBytes + 0, 0x00}};
    s.marks[2] = {{5, 0, job::kMainBytes + 10, 0x00}};
    s.marks[3] = {{6, 0, job::kMainBytes + 0, 0x00}, {6, 0, job::kMainBytes + 10, 0x00}};
    Start(s);
    ASSERT_TRUE(Run({"powerup"}));
    EXPECT_TRUE(EventLogHas(valid ? "Skt3 bad blocks= < 0>" : "Skt3 bad blocks= < 1> 4,"));
    EXPECT_TRUE(EventLogHas("Skt2 bad blocks= < 0>"));
    EXPECT_TRUE(EventLogHas("Skt1 bad blocks= < 1> 6,"));
  }
}

// The image check: a data page marked at every compared byte ends the program with 553; one 0xFF byte passes.
TEST_P(MotorolaJob, AnImageMarkedAtEveryComparedByteEndsTheProgram) {
  struct Case {
    Params params;
    std::vector<uint32_t> marked;
    bool passes;
  };
  const Params valid{{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 10}};
  const Case cases[] = {{{}, {0}, false}, {{}, {10}, true}, {valid, {0}, true}, {valid, {0, 10}, false}};
  for (const Case& c : cases) {
    for (unsigned dut = 0; dut < 4; ++dut) prog.Chip(dut)->Wipe();
    prog.host.ClearRecords();
    job::Setup s;
    s.scheme = kScheme;
    s.accelerated = GetParam();
    s.params = c.params;
    s.image = job::Image(0, 4);
    for (uint32_t at : c.marked) s.image.Spare(2, 0, at, 0x00);
    Start(s);
    EXPECT_EQ(Run({"powerup", "program"}), c.passes) << c.marked.size();
    if (c.passes) continue;
    RaisedError e = ErrorOf(Result("program"));
    e.line = 0;  // the algorithm's own line
    EXPECT_EQ(e, (RaisedError{553, 0, "stdnand",
                              "Datafile has invalid bad block mark: blk=2, page=0 BBmark != NULL i =  63\n"}));
  }
}

INSTANTIATE_TEST_SUITE_P(BothPaths, MotorolaJob, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("SequenceMachine") : std::string("Plain");
                         });

// ---- The job runner: each scheme with its user parameters ----

TEST(FileSystemProgsim, SchemesMotorolaHccAndEmpRunAJob) {
  const std::string image = ::testing::TempDir() + std::to_string(getpid()) + "_fs4_image.bin";
  ASSERT_EQ(kit::Progsim("--make-image " + image + ":6").status, 0);
  // Block 3 of socket 2 carries the marks each scheme's table calls bad.
  struct Case {
    const char* params;
    const char* name;
  };
  const Case cases[] = {
      {"--param 'Bad block handling type=174' --param 'Special BB Mark Valid=1' --param 'Bad Block Marker Offset=10' "
       "--bad 2:3:spare=0,10",
       "Motorola NAND"},
      {"--param 'Bad block handling type=166' --bad 2:3", "Skip HCC EFFS"},
      {"--param 'Bad block handling type=146' --bad 2:3:spare=0,1,5", "EMP File System for SDKR2A"},
  };
  for (const Case& c : cases) {
    const kit::ProgsimRun job =
        kit::Progsim(std::string(c.params) + " --image " + image + " --ops powerup,program,verify,powerdown");
    EXPECT_EQ(job.status, 0) << job.out;
    EXPECT_NE(job.out.find(std::string("Bad blocking scheme = ") + c.name), std::string::npos) << job.out;
    EXPECT_NE(job.out.find("job passed"), std::string::npos) << job.out;
    EXPECT_NE(job.out.find("Skt2 bad blocks= < 1> 3,"), std::string::npos) << job.out;
  }
  std::remove(image.c_str());
}

}  // namespace filesystem_motorola_test
