// Scheme 201 "Monahans with AtmelECC" (the Monahans table page with two 3-byte codes per sector, checked against a
// plain model of the 256-byte code) and scheme 192 "Skip With Monahans ECC" (a plain skip from block 0).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "codec/FlashFsEcc.h"
#include "support/JobHarness.h"
#include "support/MonahansTableReader.h"
#include "support/SchemeKit.h"
#include "support/TestBytes.h"
#include "support/UserParams.h"

namespace filesystem_monahans_variants_test {

using kit::Bytes;
using kit::Params;
using kit::Random;

constexpr uint32_t kAtmel = 201;
constexpr uint32_t kSkip = 192;
constexpr uint32_t kN = kit::kDevBlocks;
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kTablePage = kit::kPagesPerBlk - 1;

const char* const kReservedName = "MON: Number of Reserved blocks";
// Sixteen reserved blocks, the top ones of the device: with kN at 16384, blocks 16368 to 16383 are
// kept for replacements and are not programmed from the image.
const Params kR16{{kReservedName, 16}, {"Spare area", 1}};

// The rule apart from the module: the k-th bad block gets the k-th unlisted block counting down from the top.
std::vector<uint32_t> Replacements(const std::vector<uint32_t>& bad) {
  // Bad blocks in the reserved area use up a rank like the others. For {5, 100, 16383} the result
  // is {16382, 16381, 16380}, since 16383 is itself listed and gets passed over.
  std::vector<uint32_t> out;
  uint32_t c = kN;
  for (size_t j = 0; j < bad.size(); ++j) {
    // The counter is lowered before the first look, so the search starts at kN - 1. It is not
    // reset between bad blocks, which keeps two of them from sharing a replacement.
    do --c;
    while (std::find(bad.begin(), bad.end(), c) != bad.end());
    out.push_back(c);
  }
  return out;
}

// The six code bytes of each sector at spare 40 + 6k, in the order a 16-bit device without the swap option stores
// them (pairs exchanged) or plain.
::testing::AssertionResult AtmelCodesAt(const uint8_t* page, uint32_t main_bytes, bool exchanged) {
  // A 2048-byte page has four sectors, so the codes fill spare bytes 40 to 63.
  for (uint32_t k = 0; k * 512 < main_bytes; ++k) {
    const Bytes want = monahans_read::AtmelSectorModel(page + 512 * k);
    const uint8_t* at = page + main_bytes + 40 + 6 * k;
    // With the exchange, model byte 0 is looked for at position 1 and byte 1 at position 0. The
    // six-byte length is even, so a pair never crosses into the next sector's code.
    for (unsigned i = 0; i < 6; ++i)
      if (at[exchanged ? i ^ 1u : i] != want[i])
        return ::testing::AssertionFailure() << "sector " << k << " code byte " << i;
  }
  return ::testing::AssertionSuccess();
}

TEST(AtmelCodes, TheTwoHalfCodesFollowThePlainModel) {
  // Every parity covers an even number of bits, so all-zero and all-one blocks have the same
  // parities and must both give FF FF FF.
  const uint8_t expected_blank[3] = {0xFF, 0xFF, 0xFF};
  for (uint8_t fill : {uint8_t(0x00), uint8_t(0xFF)}) {
    const Bytes block(256, fill);
    uint8_t code[3];
    codec::Compute256(block.data(), code);
    EXPECT_EQ(Bytes(code, code + 3), Bytes(expected_blank, expected_blank + 3)) << int(fill);
  }
  for (uint32_t seed = 1; seed < 40; ++seed) {
    const Bytes d = Random(512, seed);
    uint8_t code[6];
    codec::Compute256(d.data(), code);
    EXPECT_EQ(Bytes(code, code + 3), monahans_read::Code256Model(d.data())) << seed;
    // The copy lets the test prove that computing the sector code leaves the 512 data bytes as
    // they were.
    const Bytes before = d;
    codec::ECC_Monahans_2_3BByte(d.data(), code);
    EXPECT_EQ(Bytes(code, code + 6), monahans_read::AtmelSectorModel(d.data())) << seed;
    EXPECT_EQ(d, before);
  }
  // One bit: byte 77 (index bits 0, 2, 3, 6) bit 4.
  Bytes one(256, 0);
  // One set bit makes one parity odd in each complementary pair, so a mixed-up index line shows
  // here directly.
  one[77] = 0x10;
  uint8_t code[3];
  codec::Compute256(one.data(), code);
  EXPECT_EQ(Bytes(code, code + 3), monahans_read::Code256Model(one.data()));
  Bytes swapped = Random(256, 9);
  const Bytes orig = swapped;
  codec::Byte256Swap(swapped.data());
  for (unsigned i = 0; i < 256; ++i) ASSERT_EQ(swapped[i], orig[i ^ 1u]) << i;
}

class AtmelScheme : public SchemeKit {
 protected:
};

TEST_F(AtmelScheme, TheTablePageCarriesTheHalfCodesWhateverTheSwapOptionSaysOnAByteBus) {
  // DUT 1 mixes two data blocks with 16383, which lies inside the reserved area. DUT 0 and DUT 3
  // cover the empty table.
  const kit::BadBlocks bad = {{{}, {5, 100, 16383}, {7}, {}}};
  for (uint32_t swap : {0u, 1u}) {
    SchemeSetup s;
    s.scheme = kAtmel;
    s.user_params = kR16;
    s.user_params.emplace_back("ECC Byte Swap Enable", swap);
    s.bad = bad;
    ASSERT_TRUE(StartRow(s).Ok()) << swap;
    EXPECT_TRUE(DebugHas("BBMgr_Monahans_AtmelECC::Initialize () m_dev_word_size = #1Byte"));
    EXPECT_EQ(ProgBlocks(), 16368u);
    for (unsigned d = 0; d < 4; ++d) {
      const uint8_t* page = PageOf(0, kTablePage, d);
      ASSERT_NE(page, nullptr);
      const monahans_read::Table t = monahans_read::ReadTable(page, 16);
      EXPECT_TRUE(t.fault.empty()) << t.fault;
      const std::vector<uint32_t> repl = Replacements(bad[d]);
      std::vector<std::pair<uint32_t, uint32_t>> want;
      // A bad block in the reserved area is still listed, but with 0xFFFF as it needs no
      // replacement. DUT 1 therefore expects 5 to 16382, 100 to 16381 and 16383 to 0xFFFF.
      for (size_t j = 0; j < bad[d].size(); ++j) want.emplace_back(bad[d][j], bad[d][j] >= kN - 16 ? 0xFFFF : repl[j]);
      EXPECT_EQ(t.entries, want) << "DUT " << d;
      EXPECT_TRUE(AtmelCodesAt(page, kit::kMainBytes, false)) << "swap " << swap << " DUT " << d;
      // Guards against a page that carries the other code layout; a reader accepting both would
      // otherwise hide the mix-up.
      EXPECT_FALSE(monahans_read::CodesMatch(page, kit::kMainBytes, false)) << "not the 6-byte code";
    }
    EXPECT_EQ(Translate(5), (Phys{5, 16382, 5, 5}));
  }
}

TEST_F(AtmelScheme, OnASixteenBitBusTheSwapOptionChoosesThePlainOrder) {
  for (uint32_t swap : {0u, 1u}) {
    SchemeSetup s;
    s.scheme = kAtmel;
    s.data_width = 16;
    // Sizes are in bus words here: 1024 and 32 words make the 2048 main and 64 spare bytes that
    // the image window states as 2048 and 2112.
    s.page_size = 1024;
    s.spare_size = 32;
    s.user_params = kR16;
    s.user_params.emplace_back("ECC Byte Swap Enable", swap);
    s.bad = {{{}, {5}, {}, {}}};
    SetWindow(kit::ImageWindow::Blocks(0, 2, kit::kPagesPerBlk, 2048, 2112));
    ASSERT_TRUE(StartRow(s).Ok());
    const uint8_t* page = PageOf(0, kTablePage, 1);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(monahans_read::ReadTable(page, 16, true).fault.empty());
    // Swap 0 must give exchanged pairs and swap 1 the plain order, the reverse of what the
    // option's name suggests.
    EXPECT_TRUE(AtmelCodesAt(page, 2048, swap == 0)) << swap;
  }
}

TEST_F(AtmelScheme, ASocketLeftUnassignedIsNeverTranslatedAndTheNextBlockIsChecked) {
  // Blocks 3 to 19 are 17 bad blocks, one more than the 16 reserved blocks can replace.
  std::vector<uint32_t> seventeen;
  for (uint32_t b = 3; b < 20; ++b) seventeen.push_back(b);
  SchemeSetup s;
  s.scheme = kAtmel;
  s.user_params = kR16;
  s.bad = {{{}, {}, seventeen, {4}}};
  ASSERT_TRUE(StartRow(s).Ok());
  ASSERT_EQ(FailReports().size(), 1u);
  // Bit 2 stands for DUT 2; the other sockets must go on.
  EXPECT_EQ(FailReports()[0].mask, 0x04u);
  EXPECT_TRUE(EventLogHas("Found too many bad blocks: 17, on DUT2, max allowed is 16 \n"));
  EXPECT_EQ(PageOf(0, kTablePage, 2), nullptr);
  EXPECT_TRUE(prog.host.Call("BlockNumTranslate", [&] { Translate(4); }).Ok());
  // Block 4 is bad on both DUT 2 and DUT 3. DUT 2 was dropped and gives kNone, while DUT 3 still
  // gets its replacement from the top.
  EXPECT_EQ(Translate(4), (Phys{4, 4, kNone, 16383}));

  // The setup is reused with only the parameters and bad lists changed. A next block of 15 falls
  // just below the 16 reserved blocks, so the build itself must raise the error.
  s.user_params = {{kReservedName, 16}, {"MON: Next Block of Reserved Area", 15}};
  s.bad = {};
  EXPECT_EQ(ErrorOf(BuildRow(s)),
            (RaisedError{553, 131, "BBMgr_Monahans_AtmelECC",
                         "Invalid setting for \"MON: Next Block of Reserved Area\" (15, below 'MON: Number of Reserved "
                         "blocks')"}));
}

// ---- 192 ----

class SkipMonahans : public SchemeKit {};

TEST_F(SkipMonahans, BlocksSkipTheSocketsBadBlocksFromBlockZero) {
  SchemeSetup s;
  s.scheme = kSkip;
  s.bad = {{{}, {}, {3, 4, 10}, {}}};
  ASSERT_TRUE(StartRow(s).Ok());
  // 16384 blocks less the default limit of 320 bad blocks; the count follows the limit, not the
  // number of bad blocks found.
  EXPECT_EQ(ProgBlocks(), 16064u);
  EXPECT_EQ(ReadBlocks(), 16064u);
  // Pairs of logical block and place on DUT 2. Block 7 moves by two to 9, but block 8 would land
  // on bad block 10 and so goes to 11.
  const std::pair<uint32_t, uint32_t> places[] = {{0, 0}, {1, 1}, {2, 2}, {3, 5}, {4, 6}, {7, 9}, {8, 11}, {9, 12}};
  for (const auto& p : places) EXPECT_EQ(Translate(p.first), (Phys{p.first, p.first, p.second, p.first})) << p.first;
  EXPECT_EQ(Source(0, 0), PageRef::Image(0, 0));
  EXPECT_EQ(Source(3, 63), PageRef::Image(3, 63));
  // The selection still covers the whole device, including the blocks above the programmed count.
  for (uint32_t b = 0; b < kN; ++b) ASSERT_TRUE(prog.host.IsSelected(kSelectProgram, b)) << b;
}

TEST_F(SkipMonahans, AResultBeyondTheDeviceRaisesFortyOnASocketThatIsNotActive) {
  SchemeSetup s;
  s.scheme = kSkip;
  s.blk_bad_max = 1;
  s.bad = {{{5}, {}, {}, {}}};
  // Mask 0x0E leaves out DUT 0, the one socket with a bad block.
  s.active_duts = 0x0E;
  ASSERT_TRUE(StartRow(s).Ok());
  EXPECT_EQ(ProgBlocks(), kN - 1);
  // The last programmed block, 16382, is shifted by one on DUT 0 and just fits on 16383.
  EXPECT_EQ(Translate(kN - 2), (Phys{kN - 1, kN - 2, kN - 2, kN - 2}));
  // One block past the programmed ones: DUT 0 (not active) would run past the device.
  sim::CallResult r = prog.host.Call("BlockNumTranslate", [&] { Translate(kN - 1); });
  // Block 16383 would need 16384 on DUT 0. The range check must cover inactive sockets too, or
  // this call would pass.
  EXPECT_EQ(ErrorOf(r), (RaisedError{40, 88, "BBMgr_Skip_Monahans_ECC", ""}));
  EXPECT_FALSE(r.has_message);
}

// ---- Whole jobs ----

job::Placement AtmelPlace() {
  return [](uint32_t log, const std::function<bool(uint32_t)>& factory_bad) {
    // The test for the reserved area comes first, so a reserved block has no expected image data
    // whether it is good or bad.
    if (log >= kN - 16) return job::kNowhere;
    if (!factory_bad(log)) return log;
    // The list is built in ascending order because a block's rank in it decides its replacement.
    std::vector<uint32_t> bad;
    for (uint32_t b = 0; b < kN; ++b)
      if (factory_bad(b)) bad.push_back(b);
    const std::vector<uint32_t> repl = Replacements(bad);
    for (size_t j = 0; j < bad.size(); ++j)
      if (bad[j] == log) return repl[j];
    return job::kNowhere;
  };
}
// The comma expression runs both registrations during static initialisation, before any test
// starts; the jobs assert the flag before relying on the placements.
const bool kPlacementsRegistered =
    (job::RegisterPlacement(kAtmel, AtmelPlace()), job::RegisterPlacement(kSkip, job::SkipPlace()), true);

class MonahansVariantJob : public JobHarness, public ::testing::WithParamInterface<bool> {};

TEST_P(MonahansVariantJob, AtmelTablesAndRelocatedBlocksOnEverySocket) {
  ASSERT_TRUE(kPlacementsRegistered);
  // 16383 and 16370 lie in the reserved area. DUT 2 must pass over 16383 and use 16382 and 16381,
  // while DUT 3 puts block 6 on 16383.
  const std::array<std::vector<uint32_t>, 4> bad = {{{}, {5}, {3, 7, 16383}, {6, 16370}}};
  job::Setup s;
  s.scheme = kAtmel;
  s.accelerated = GetParam();
  s.params = kR16;
  for (unsigned d = 0; d < 4; ++d)
    for (uint32_t b : bad[d]) s.bad[d].push_back({b});
  s.image = job::Image(0, 10);
  Start(s);
  ASSERT_TRUE(Run({"powerup", "program", "verify", "powerdown"}));
  EXPECT_TRUE(prog.host.FailReports().empty());
  for (unsigned dut = 0; dut < 4; ++dut) {
    job::BlockMap map = Map(dut);
    // Block 0 is taken out of the image comparison because its last page holds the table instead
    // of image data.
    map.erase(map.begin());
    EXPECT_TRUE(ImageAt(dut, map)) << "DUT " << dut;
    // Flushing comes before the direct chip read, so that the cells reflect the work still pending
    // on the bus.
    prog.bus.Flush();
    uint8_t cells[job::kPageBytes];
    prog.Chip(dut)->ReadPage(0, kTablePage, cells);
    const monahans_read::Table t = monahans_read::ReadTable(cells, 16);
    EXPECT_TRUE(t.fault.empty()) << t.fault;
    EXPECT_EQ(t.count, bad[dut].size());
    EXPECT_TRUE(AtmelCodesAt(cells, job::kMainBytes, false)) << "DUT " << dut;
    // Page 1 makes up for leaving out block 0: outside the table page, the block must still hold
    // the image.
    prog.Chip(dut)->ReadPage(0, 1, cells);
    EXPECT_EQ(std::memcmp(cells, s.image.Page(0, 1), job::kPageBytes), 0) << "DUT " << dut;
  }
  EXPECT_TRUE(MarksIntact());
}

TEST_P(MonahansVariantJob, SkipWithMonahansEccWritesTheImageSkippingBadBlocks) {
  ASSERT_TRUE(kPlacementsRegistered);
  job::Setup s;
  s.scheme = kSkip;
  s.accelerated = GetParam();
  // Two adjacent bad blocks and one further up test a shift that grows along the image, with a
  // different shift on DUT 0.
  s.bad[2] = {{3}, {4}, {10}};
  s.bad[0] = {{1}};
  s.image = job::Image(0, 12);
  Start(s);
  ASSERT_TRUE(Run({"powerup", "erase", "program", "verify", "read", "powerdown"}));
  for (unsigned dut = 0; dut < 4; ++dut) EXPECT_TRUE(ImageAt(dut)) << "DUT " << dut;
  // Pins one place by number, independent of the registered placement: 8 plus the three bad blocks
  // below it.
  EXPECT_EQ(PhysOf(2, 8), 11u);
  EXPECT_TRUE(ReadOutIsImage());
  EXPECT_TRUE(MarksIntact());
}

INSTANTIATE_TEST_SUITE_P(BothPaths, MonahansVariantJob, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("SequenceMachine") : std::string("Plain");
                         });

}  // namespace filesystem_monahans_variants_test
