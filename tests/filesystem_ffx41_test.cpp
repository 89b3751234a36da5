// Schemes 210 "Datalight FlashFX Pro 4.1" and 212 "FlashFX Pro 4.1 with OMAP": the layout of scheme 76 with what
// each adds to the spare area of the BBM page (read back against a plain model of the code), their parameters, the
// on-chip ECC blocks, and whole jobs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "support/FfxBbmPageReader.h"
#include "support/JobHarness.h"
#include "support/SchemeKit.h"
#include "support/TestBytes.h"
#include "support/UserParams.h"

namespace filesystem_ffx41_test {

using kit::Bytes;

constexpr uint32_t kV3 = 76;
constexpr uint32_t kV41 = 210;
constexpr uint32_t kOmap = 212;
// 16384 blocks less a reserve of 384: the logical number of the first BBM copy, with the second at
// kE + 1.
constexpr uint32_t kE = 16000;

class Ffx41Scheme : public SchemeKit {
 protected:
  // Page 0 of both BBM copies on every socket (empty for a socket without one).
  std::array<std::array<Bytes, 2>, 4> BbmPages() {
    // The pages are copied, so results of one scheme can be compared with those of another started
    // later. In shared mode the one buffer at index 0 stands for all four sockets.
    std::array<std::array<Bytes, 2>, 4> out;
    for (unsigned copy = 0; copy < 2; ++copy) {
      PageData pd = Page(kE + copy, 0);
      for (unsigned d = 0; d < 4; ++d) {
        const uint8_t* p = pd.mode == BadBlockMgr::DATA_MODE_SHARED ? pd.data[0] : pd.data[d];
        if (p != nullptr) out[d][copy] = Bytes(p, p + kit::kPageBytes);
      }
    }
    return out;
  }
  std::array<std::array<Bytes, 2>, 4> PagesOf(uint32_t id, const kit::BadBlocks& bad,
                                              kit::Params params = {}) {
    // Leaves the scheme it started in place. The event log, block counts and queries that a test
    // reads afterwards belong to its last PagesOf call, so the order of the calls matters.
    SchemeSetup s;
    s.scheme = id;
    s.bad = bad;
    s.user_params = std::move(params);
    const sim::CallResult r = StartRow(s);
    EXPECT_TRUE(r.Ok()) << ErrorOf(r);
    return BbmPages();
  }
};

// The three code bytes of a sector as the layout stores them.
std::array<uint8_t, 3> Code(const uint8_t* sector) {
  // Only the low 22 bits of the model's value are stored: bits 21 to 14, bits 13 to 6, then bits 5
  // to 0 above two set bits. For 0xAAA6965A that gives 0x9A, 0x59 and 0x6B.
  const uint32_t v = ffx_read::DclCodeModel(sector, 512);
  return {static_cast<uint8_t>(v >> 14), static_cast<uint8_t>(v >> 6), static_cast<uint8_t>(v << 2 | 3)};
}

// Clean sockets at both ends and two different lists between them, so the pages can't be the same
// for all sockets.
const kit::BadBlocks kBad = {{{}, {5, 16383}, {7, 9, 16380}, {}}};

TEST_F(Ffx41Scheme, TheBbmPageCarriesTheStatusByteAndTwoOverlappingCodeCopies) {
  const auto v3 = PagesOf(kV3, kBad);
  // Started after scheme 76, so the log lines, ProgBlocks and the second BbmPages call below speak
  // of scheme 210.
  const auto v41 = PagesOf(kV41, kBad);
  EXPECT_TRUE(EventLogHas("Two copies of ECC result stored from #12 and #8 of spare area, 0 based.\n"));
  EXPECT_TRUE(EventLogHas("Block Status is stored at #7th byte of spare area, 0 based. will be updated\n"));
  EXPECT_EQ(ProgBlocks(), kE + 2);
  for (unsigned d = 0; d < 4; ++d)
    for (unsigned copy = 0; copy < 2; ++copy) {
      const Bytes& page = v41[d][copy];
      ASSERT_EQ(page.size(), kit::kPageBytes) << "DUT " << d;
      EXPECT_TRUE(std::equal(page.begin(), page.begin() + kit::kMainBytes, v3[d][copy].begin()))
          << "DUT " << d << ": the main area is scheme 76's";
      // Starts erased, so a stray byte outside the status and the codes fails the comparison too.
      Bytes want(64, 0xFF);
      want[7] = 0x0F;
      std::array<std::array<uint8_t, 3>, 4> codes;
      for (unsigned k = 0; k < 4; ++k) codes[k] = Code(page.data() + 512 * k);
      for (unsigned k = 0; k < 4; ++k)
        for (unsigned i = 0; i < 3; ++i) want[8 + 3 * k + i] = codes[k][i];  // the second copy, written last
      // Byte 20 is 12 + 3 * 2 + 2, the last code byte of sector 2. With sector 3's bytes at 21 to
      // 23 it is all that remains of the first copy.
      want[20] = codes[2][2];                                                 // the first copy's leftovers
      for (unsigned i = 0; i < 3; ++i) want[21 + i] = codes[3][i];
      EXPECT_EQ(Bytes(page.begin() + kit::kMainBytes, page.end()), want) << "DUT " << d << " copy " << copy;
    }
  // A clean socket: sector 0 holds the header, sectors 1..3 are 0xFF.
  const Bytes& clean = v41[0][0];
  EXPECT_EQ(Bytes(clean.begin() + 2048, clean.begin() + 2048 + 24),
            (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0xFC, 0xFF, 0xF3, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                   0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  // Fetched again, the page is the same.
  EXPECT_EQ(BbmPages()[1][0], v41[1][0]);
  // The layout's code example, and the model on it.
  Bytes sector(512, 0x00);
  // A single set bit in a zeroed sector gives a value whose three stored bytes all differ, so
  // bytes in the wrong order would show.
  sector[77] = 0x10;
  EXPECT_EQ(ffx_read::DclCodeModel(sector.data(), 512), 0xAAA6965Au);
  EXPECT_EQ(Code(sector.data()), (std::array<uint8_t, 3>{0x9A, 0x59, 0x6B}));
}

TEST_F(Ffx41Scheme, HardwareEccLeavesScheme76sPages) {
  const auto v3 = PagesOf(kV3, kBad);
  const auto hw = PagesOf(kV41, kBad, {{"Hardware ECC", 1}});
  EXPECT_EQ(hw, v3);
  const auto two = PagesOf(kV41, kBad, {{"Hardware ECC", 2}});
  // Looking at the status byte is enough: with hardware ECC the page equals scheme 76's, as the
  // comparison above shows.
  EXPECT_EQ(two[0][0][2048 + 7], 0x0F) << "only exactly 1 turns the codes off";
}

// A code takes 3 bytes, so 62 would end at 65 in a spare area of 64 and the default 12 is used,
// while 61 ends exactly at 64. At 61 only sector 0's code fits, and the first copies of the later
// sectors are left out. Unless it is set, the status byte sits just before the second copy: 7 for
// 8, 29 for 30.
TEST_F(Ffx41Scheme, SpareOffsetsFromTheParameters) {
  struct Row {
    const char* name;
    kit::Params params;
    uint32_t page_size, spare_size;
    std::string line;  // the event-log line of the offsets
    int status;        // spare byte of the status, -1 none
    uint32_t ecc1, ecc2;
  };
  const Row rows[] = {
      {"62 does not fit: 12 stays", {{"ECC1 store from", 62}}, 2048, 64,
       "Two copies of ECC result stored from #12 and #8 of spare area, 0 based.\n", 7, 12, 8},
      {"61 fits", {{"ECC1 store from", 61}}, 2048, 64,
       "Two copies of ECC result stored from #61 and #8 of spare area, 0 based.\n", 7, 61, 8},
      {"status follows ECC2", {{"ECC2 store from", 30}}, 2048, 64,
       "Two copies of ECC result stored from #12 and #30 of spare area, 0 based.\n", 29, 12, 30},
      {"status outside the spare area", {{"Block Status Position", 64}}, 2048, 64,
       "Two copies of ECC result stored from #12 and #8 of spare area, 0 based.\n", -1, 12, 8},
      {"a 512 + 16 page", {}, 512, 16, "Two copies of ECC result stored from #12 and #8 of spare area, 0 based.\n", 7,
       12, 8},
  };
  for (const Row& row : rows) {
    SchemeSetup s;
    s.scheme = kV41;
    s.user_params = row.params;
    s.page_size = row.page_size;
    s.spare_size = row.spare_size;
    if (row.page_size == 512) s.dev_blocks = s.img_blocks = 4096;  // a reserve the small page's map holds
    const uint32_t page_bytes = row.page_size + row.spare_size;
    // The window has to match the row's page size, so it is set again before each start.
    SetWindow(kit::ImageWindow::Blocks(0, 2, kit::kPagesPerBlk, row.page_size, page_bytes));
    ASSERT_TRUE(StartRow(s).Ok()) << row.name;
    EXPECT_TRUE(EventLogHas(row.line)) << row.name;
    // The status line must be absent, not merely different, when the position lies outside the
    // spare area.
    EXPECT_EQ(std::count_if(EventLog().begin(), EventLog().end(),
                            [](const std::string& l) { return l.rfind("Block Status is stored", 0) == 0; }),
              row.status >= 0 ? 1 : 0)
        << row.name;
    // Asked from the scheme, because the row with small pages runs on 4096 blocks and kE doesn't
    // apply there.
    const uint32_t e = ReadBlocks();
    PageData pd = Page(e, 0);
    ASSERT_NE(pd.data[0], nullptr) << row.name;
    const uint8_t* page = pd.data[0];
    const uint8_t* spare = page + row.page_size;
    // Expected from the layout: status first, then per sector the first and the second copy where they fit.
    Bytes want(row.spare_size, 0xFF);
    if (row.status >= 0) want[row.status] = 0x0F;
    // Both copies are written sector by sector here, not one whole copy after the other. With 12
    // and 8 the result is the same: a byte they share belongs to a later sector in the second
    // copy, so the second copy's value is written last.
    for (uint32_t k = 0; 512 * (k + 1) <= row.page_size; ++k) {
      const auto code = Code(page + 512 * k);
      for (uint32_t at : {row.ecc1 + 3 * k, row.ecc2 + 3 * k})
        if (at + 3 <= row.spare_size)
          for (unsigned i = 0; i < 3; ++i) want[at + i] = code[i];
    }
    EXPECT_EQ(Bytes(spare, spare + row.spare_size), want) << row.name;
  }
}

// The mark is spare byte 0, so offset 0 is refused for each of the three settings; the message
// gives the bytes that would land there, 1 for the status and 3 for a code.
TEST_F(Ffx41Scheme, NothingOfTheBbmPageLandsOnTheMarkByte) {
  struct Row {
    const char* name;
    std::pair<std::string, uint32_t> param;
    RaisedError error;
  };
  const Row rows[] = {
      {"status", {"Block Status Position", 0},
       {553, 118, "BBMgr_Datalight_v41", "\"Block Status Position\" = 0 puts 1 bytes on the bad-block mark"}},
      {"first copy", {"ECC1 store from", 0},
       {553, 118, "BBMgr_Datalight_v41", "\"ECC1 store from\" = 0 puts 3 bytes on the bad-block mark"}},
      {"second copy", {"ECC2 store from", 0},
       {553, 118, "BBMgr_Datalight_v41", "\"ECC2 store from\" = 0 puts 3 bytes on the bad-block mark"}},
  };
  for (const Row& row : rows) {
    SchemeSetup s;
    s.scheme = kV41;
    s.user_params = {row.param};
    EXPECT_EQ(ErrorOf(BuildRow(s)), row.error) << row.name;
  }
  // ECC2 at 1: the default status position 0 is refused as well; a status position moved away is not.
  SchemeSetup s;
  s.scheme = kV41;
  // The second copy then starts right behind the mark. Without the explicit 40 the status would
  // follow it to 1 - 1 = 0, which is the mark itself.
  s.user_params = {{"ECC2 store from", 1}, {"Block Status Position", 40}};
  EXPECT_TRUE(BuildRow(s).Ok());
}

TEST_F(Ffx41Scheme, OmapClearsSpareByteThreeAndExpectsOnChipEccFromItsBlockCount) {
  const auto v3 = PagesOf(kV3, kBad);
  // Last of the two PagesOf calls, so the log line and the ECC queries below reach scheme 212.
  const auto omap = PagesOf(kOmap, kBad);
  EXPECT_TRUE(EventLogHas("OMAP ECC result store from #2 byte of spare area, 0 based.\n"));
  for (unsigned d = 0; d < 4; ++d)
    for (unsigned copy = 0; copy < 2; ++copy) {
      Bytes want = v3[d][copy];
      // Apart from this one byte, the page must equal scheme 76's.
      want[2048 + 3] = 0x00;
      EXPECT_EQ(omap[d][copy], want) << "DUT " << d << " copy " << copy;
    }
  EXPECT_EQ(scheme->QueryExpOnChipECCState(3), 0);
  // The default block count is 4: blocks 0 to 3 answer 0, and from 4 on the answer is 15.
  EXPECT_EQ(scheme->QueryExpOnChipECCState(4), 15);
  EXPECT_EQ(scheme->QueryExpOnChipECCState(kE), 15);
  EXPECT_EQ(scheme->QueryExpOnChipECCState(-1), 0) << "compared as a signed number";

  struct Row {
    kit::Params params;
    std::string line;
    // Each row checks both sides of the border, so it is the block count minus one. A count of 0
    // gives -1, and block 0 already answers 15.
    int below;  // a block that answers 0, the next one 15
  };
  const Row rows[] = {
      {{{"ECC store from", 51}}, "OMAP ECC result store from #51 byte of spare area, 0 based.\n", 3},
      {{{"ECC store from", 52}}, "WARNNING! The value 52 of [ECC store from] is invalid, max #51 allowed\n", 3},
      {{{"OMAP ECC Block Cnt", 0}}, "OMAP ECC result store from #2 byte of spare area, 0 based.\n", -1},
      {{{"OMAP ECC Block Cnt", 100}}, "OMAP ECC result store from #2 byte of spare area, 0 based.\n", 99},
  };
  for (const Row& row : rows) {
    SchemeSetup s;
    s.scheme = kOmap;
    s.user_params = row.params;
    ASSERT_TRUE(StartRow(s).Ok());
    EXPECT_TRUE(EventLogHas(row.line)) << row.line;
    if (row.line.rfind("WARNNING", 0) == 0) {
      // A refused offset is not fatal: the warning comes in addition to the usual line, which
      // shows the default 2.
      EXPECT_TRUE(EventLogHas("OMAP ECC result store from #2 byte of spare area, 0 based.\n"));
    }
    EXPECT_EQ(scheme->QueryExpOnChipECCState(row.below), 0) << row.below;
    EXPECT_EQ(scheme->QueryExpOnChipECCState(row.below + 1), 15) << row.below;
  }
}

// ---- Whole jobs ----

// Below e on the block itself or its replacement from the top of the reserve (scheme 76's rule, from the layout).
job::Placement V3Place() {
  return [](uint32_t log, const std::function<bool(uint32_t)>& bad) -> uint32_t {
    if (log >= kE) return job::kNowhere;
    if (!bad(log)) return log;
    const uint32_t n = 16384, r = 384;
    std::vector<bool> used(n, false);
    uint32_t k = 0;
    while (k + 2 < r && (bad(n - 1 - k) || bad(n - 2 - k))) ++k;
    // Marks the pair as taken, so the search for replacements passes over it just as it passes
    // over bad blocks.
    used[n - 1 - k] = used[n - 2 - k] = true;
    uint32_t c = n - 1;
    // The replacements are dealt out in rising order from block 0, even when a single block is
    // asked for, because each depends on those given to the bad blocks before it.
    for (uint32_t b = 0; b < n - r; ++b) {
      if (!bad(b)) continue;
      while (bad(c) || used[c]) --c;
      if (b == log) return c;
      // c isn't moved here; the mark makes the loop step past this block for the next bad one.
      used[c] = true;
    }
    return job::kNowhere;
  };
}

class Ffx41Job : public JobHarness, public ::testing::WithParamInterface<bool> {};

TEST_P(Ffx41Job, EverySocketGetsItsDataAndItsCodedBbmPages) {
  const std::array<std::vector<uint32_t>, 4> bad = {{{}, {5, 16383}, {2, 16381}, {}}};
  job::Setup s;
  s.scheme = kV41;
  s.placement = V3Place();
  s.accelerated = GetParam();
  for (unsigned d = 0; d < 4; ++d)
    for (uint32_t b : bad[d]) s.bad[d].push_back({b});
  s.image = job::Image(0, 8);
  Start(s);
  ASSERT_TRUE(Run({"powerup", "program", "verify"}));
  for (unsigned dut = 0; dut < 4; ++dut) EXPECT_TRUE(ImageAt(dut)) << "DUT " << dut;
  m_setup.image = job::Image(kE, 2);
  ASSERT_TRUE(Run({"program", "verify", "powerdown"}));
  prog.bus.Flush();
  // The lower block of each pair. With 16383 bad the pair is 16382 and 16381; the bad 16381 of the
  // third socket lies below its pair and changes nothing.
  const uint32_t lower[4] = {16382, 16381, 16382, 16382};
  for (unsigned dut = 0; dut < 4; ++dut)
    for (unsigned copy = 0; copy < 2; ++copy) {
      uint8_t cells[job::kPageBytes];
      prog.Chip(dut)->ReadPage(lower[dut] + copy, 0, cells);
      const ffx_read::BbmPage p = ffx_read::ReadBbmPage(cells, job::kMainBytes, job::kPageBytes);
      EXPECT_TRUE(p.fault.empty()) << "DUT " << dut << ": " << p.fault;
      EXPECT_EQ(p.copy_flag, copy == 0 ? 0x0000 : 0xFFFF) << "DUT " << dut;
      EXPECT_EQ(cells[2048 + 7], 0x0F) << "DUT " << dut;
      // Sector 3's code in the first copy sits at 21 to 23, beyond the second copy's end at 19, so
      // its place doesn't depend on the overlap.
      const auto code = Code(cells + 512 * 3);
      EXPECT_EQ(Bytes(cells + 2048 + 21, cells + 2048 + 24), Bytes(code.begin(), code.end())) << "DUT " << dut;
    }
  EXPECT_TRUE(prog.host.FailReports().empty());
  EXPECT_TRUE(MarksIntact());
}

// Programs one image, then verifies against another that differs only in the spare area of one
// block. A silent verify shows that the spare area was left out there: with OMAP from block 4 on,
// and with scheme 210 only under hardware ECC.
TEST_P(Ffx41Job, VerifyLeavesTheSpareAreaOutWhereTheChipCodesIt) {
  struct Case {
    const char* name;
    uint32_t scheme;
    kit::Params params;
    uint32_t block;  // whose spare the image changes after the program
    bool passes;
  };
  const Case cases[] = {
      {"OMAP, block 5", kOmap, {}, 5, true},
      {"OMAP, block 4", kOmap, {}, 4, true},
      {"OMAP, block 3", kOmap, {}, 3, false},
      {"OMAP, block 0", kOmap, {}, 0, false},
      {"4.1 with Hardware ECC", kV41, {{"Hardware ECC", 1}}, 2, true},
      {"4.1 without", kV41, {{"Hardware ECC", 0}}, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    job::Setup s;
    s.scheme = c.scheme;
    s.placement = V3Place();
    s.accelerated = GetParam();
    s.params = c.params;
    // Puts a replaced block inside the image. Block 6 goes to 16381, below the pair on 16383 and
    // 16382, which is why the erase selection includes the top three blocks.
    s.bad[1].push_back({6});
    s.image = job::Image(0, 8);
    s.erase_select = std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 16381, 16382, 16383};
    Start(s);
    ASSERT_TRUE(Run({"powerup", "erase", "program", "verify"}));
    m_setup.image = job::Image(0, 8).Spare(c.block, 1, 10, 0x00);
    // Drops earlier records, so the reports counted below come from the second verify alone.
    prog.host.ClearRecords();
    Run({"verify"});  // a miscompare is reported; the host's answer lets the operation go on
    EXPECT_EQ(prog.host.FailReports().empty(), c.passes);
    for (const sim::FailReport& f : prog.host.FailReports()) {
      EXPECT_EQ(f.op, AlgorithmTypes::VERIFY);
      // The shift by 12 turns the reported address into a block number; each report must name the
      // one block that was changed.
      EXPECT_EQ(f.address >> 12, c.block) << "the changed block";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothPaths, Ffx41Job, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("SequenceMachine") : std::string("Plain");
                         });

}  // namespace filesystem_ffx41_test
