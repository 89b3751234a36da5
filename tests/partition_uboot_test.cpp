// Scheme 184 "Multiple Partition Uboot": the Generic partitions, each socket's table page in four interleaved
// NFC sectors (parity checked against libfec) on blocks N - 1 and N - 2, the page-check judgement of page 0
// and the table area's guard.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/NfcSectorOracle.h"
#include "support/PartitionParams.h"
#include "support/SchemeKit.h"
#include "support/TestBytes.h"

namespace partition_uboot_test {

using kit::Bytes;
using kit::Listed;
namespace nfc = kit::nfc_oracle;
using Blocks = std::vector<uint32_t>;

constexpr uint32_t kScheme = 184;
constexpr const char* kFile = "BBMgr_MPF_Uboot";
constexpr uint32_t kN = 4096;  // a device whose table fits one page

// The written page from the layout: sector s at 528 s, its 512 table bytes then 16 spare bytes; the table's pair
// of block b in table byte b / 4; sector 0's spare starts with the signature, 0x01, 0xFF 0xFF; every sector's
// spare bytes 7..15 hold the parity of its 519 bytes.
::testing::AssertionResult IsTablePage(const uint8_t* page, bool main, const Blocks& bad) {
  // The loop runs to 8192 although the device has 4096 blocks: 2048 table bytes at four blocks per
  // byte hold that many pairs. The pairs from block 4096 up must still read 3, the erased value,
  // so data written past the device's end is noticed.
  for (uint32_t b = 0; b < 4 * 2048; ++b) {
    // Block 2047 sits in table byte 511, page byte 511. Block 2048 sits in table byte 512, which
    // jumps over sector 0's 16 spare bytes to page byte 528.
    const uint32_t t = b / 4, at = 528 * (t / 512) + t % 512;
    const unsigned want = b < kN && Listed(bad, b) ? 0u : 3u;
    if (nfc::PairAt(page, at, b) != want) return ::testing::AssertionFailure() << "block " << b;
  }
  // The two copies differ in the first four bytes: the main one spells "Bbt0" and the other the
  // same letters reversed, "1tbB" with a leading digit of its own. Swapped copies would therefore
  // fail here although their tables are equal.
  const Bytes sig = {uint8_t(main ? 'B' : '1'), uint8_t(main ? 'b' : 't'), uint8_t(main ? 't' : 'b'),
                     uint8_t(main ? '0' : 'B'), 0x01, 0xFF, 0xFF};
  if (!std::equal(sig.begin(), sig.end(), page + 512)) return ::testing::AssertionFailure() << "signature";
  for (uint32_t s = 0; s < 4; ++s) {
    // Sector 0 is left out because its seven bytes were compared with the signature above. The
    // other three sectors must leave theirs erased.
    if (s != 0 && !std::all_of(page + 528 * s + 512, page + 528 * s + 519, [](uint8_t c) { return c == 0xFF; }))
      return ::testing::AssertionFailure() << "sector " << s << " spare";
    // An empty oracle result skips the parity comparison and keeps the table, signature and spare
    // checks in force.
    const Bytes parity = nfc::LibfecParity(page + 528 * s);
    if (!parity.empty() && !std::equal(parity.begin(), parity.end(), page + 528 * s + 519))
      return ::testing::AssertionFailure() << "sector " << s << " parity differs from libfec's";
  }
  return ::testing::AssertionSuccess();
}

class UbootScheme : public SchemeKit {
 protected:
  static SchemeSetup Setup(const std::vector<kit::Part>& parts, uint32_t n = kN) {
    SchemeSetup s;
    s.scheme = kScheme;
    s.dev_blocks = n;
    s.user_params = kit::PartitionParams(parts);
    return s;
  }
  static SchemeSetup TwoParts() { return Setup({{0, 99, 90}, {100, 199, 90}}); }
  bool Logged(const std::string& line) const {
    // The match is on the whole entry, so a line with a trailing line feed or any extra text does
    // not count.
    return std::find(EventLog().begin(), EventLog().end(), line) != EventLog().end();
  }
};

TEST_F(UbootScheme, OnThisDeviceTheTableWouldNotFitOnePage) {
  EXPECT_EQ(ErrorOf(BuildRow(Setup({{0, 99, 90}}, kit::kDevBlocks))),
            (RaisedError{553, 88, kFile, "Bad block manager does not support creating tables larger than 1 page."}));
}

TEST_F(UbootScheme, TablePagesInFourCodedSectorsOtherPagesErased) {
  SchemeSetup s = TwoParts();
  // The lists reach both sides of a sector border: blocks 5 and 511 fall in sector 0, while 2048,
  // 2049, 3000 and 4000 fall in sector 1. DUT 0 has no bad block and must get a table of nothing
  // but 3s.
  s.bad = {Blocks{}, {5, 511, 2048, 2049}, {3000, 4000}, {1}};
  ASSERT_TRUE(Start(s).Ok());
  EXPECT_TRUE(prog.host.IsSelected(kSelectProgram, kN - 1));
  EXPECT_TRUE(prog.host.IsSelected(kSelectProgram, kN - 2));
  EXPECT_FALSE(prog.host.IsSelected(kSelectProgram, kN - 3));
  for (uint32_t blk : {kN - 1, kN - 2}) {
    const PageData pd = Page(blk, 0);
    ASSERT_EQ(pd.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    for (unsigned d = 0; d < 4; ++d) EXPECT_TRUE(IsTablePage(pd.data[d], blk == kN - 1, s.bad[d])) << d << " " << blk;
    const PageData blank = Page(blk, 7);
    ASSERT_EQ(blank.mode, BadBlockMgr::DATA_MODE_SHARED);
    EXPECT_TRUE(std::all_of(blank.data[0], blank.data[0] + kit::kPageBytes, [](uint8_t c) { return c == 0xFF; }));
  }
  EXPECT_EQ(Translate(kN - 1), (Phys{kN - 1, kN - 1, kN - 1, kN - 1}));
  EXPECT_EQ(Translate(kN - 2), (Phys{kN - 2, kN - 2, kN - 2, kN - 2}));
  // DUT 1 has block 5 itself bad and moves to 6. DUT 3 has block 1 bad, which shifts logical 5 to
  // 6 as well. The bad blocks of DUT 2 lie far above and change nothing here.
  EXPECT_EQ(Translate(5), (Phys{5, 6, 5, 6}));
  EXPECT_EQ(Source(2, 0), PageRef::Image(2, 0));
}

// Bad only where page bytes 512, 517 and 2048 all differ from 0xFF; the table is the scheme's own.
TEST_F(UbootScheme, PageCheckVerdicts) {
  ASSERT_TRUE(Start(TwoParts()).Ok());
  const auto page = [](uint8_t b512, uint8_t b517, uint8_t b2048, uint8_t other) {
    // The filler value is set first, so the three judged bytes overwrite it. DUT 2's page has
    // zeros everywhere but in byte 512, which alone keeps the block good.
    Bytes p(kit::kPageBytes, other);
    p[512] = b512, p[517] = b517, p[2048] = b2048;
    return p;
  };
  pages.Set(0, 10, 0, page(0x00, 0x00, 0x00, 0xFF));   // bad
  pages.Set(1, 10, 0, page(0x00, 0x00, 0xFF, 0xFF));   // one erased byte: good
  pages.Set(2, 11, 0, page(0xFF, 0x00, 0x00, 0x00));   // good, whatever the rest holds
  pages.Set(3, 12, 0, page(0x12, 0x34, 0x56, 0xFF));   // bad
  pages.SetAll(13, 0, page(0x00, 0x00, 0x00, 0xFF));   // bad everywhere
  pages.Set(0, 14, 1, page(0x00, 0x00, 0x00, 0xFF));   // page 1 is not judged
  ASSERT_TRUE(prog.host.Call("begin", [&] { scheme->BB_InitialHandleBBMark(); }).Ok());
  const sim::CallResult r = CheckPagesScan();
  ASSERT_TRUE(r.Ok());
  EXPECT_EQ(r.value, static_cast<int>(SchemeDriver::kSchemeTable));
  std::vector<uint8_t> want(kN, 0);
  // A table entry holds one bit per DUT: block 10 is bad on DUT 0 (0x1), block 12 on DUT 3 (0x8),
  // block 13 on all four (0xF). Blocks 11 and 14 stay 0.
  want[10] = 0x1, want[12] = 0x8, want[13] = 0xF;
  EXPECT_EQ(scan_table, want);
  // One page read per block shows that page 1 of block 14 was not fetched at all.
  EXPECT_EQ(pages_read.size(), size_t(kN));
  // The next scan starts from a clear table.
  pages.SetAll(13, 0, Bytes(kit::kPageBytes, 0xFF));
  // Block 13 now reads erased on every DUT. Without the clearing in the begin call its old 0xF
  // would survive a scan that merely sets bits.
  ASSERT_TRUE(prog.host.Call("begin", [&] { scheme->BB_InitialHandleBBMark(); }).Ok());
  ASSERT_TRUE(CheckPagesScan().Ok());
  EXPECT_EQ(scan_table[13], 0);
}

TEST_F(UbootScheme, ABadBlockInTheTopFourFailsTheSocket) {
  SchemeSetup s = TwoParts();
  s.bad = {Blocks{kN - 4}, {}, {}, {kN - 3, kN - 1}};
  ASSERT_TRUE(Start(s).Ok());
  // DUT 3 has two bad blocks in the area, 4093 and 4095, but a socket is reported once, at its
  // first hit. Hence two reports for three bad blocks.
  ASSERT_EQ(FailReports().size(), 2u);
  EXPECT_EQ(FailReports()[0].op, AlgorithmTypes::BBMARK);
  EXPECT_EQ(FailReports()[0].mask, 0x1);
  EXPECT_EQ(FailReports()[0].data, 0);
  EXPECT_EQ(FailReports()[1].mask, 0x8);
  EXPECT_TRUE(Logged("Device failed due to bad block in table area: skt:0 blkNum:4092"));
  EXPECT_TRUE(Logged("Device failed due to bad block in table area: skt:3 blkNum:4093"));
  EXPECT_FALSE(Logged("Device failed due to bad block in table area: skt:3 blkNum:4095"));
  // The host's answer 0 ends the scan.
  Fresh();
  // The answer has to be queued before Start, which makes the report. DUT 0 is reported, the
  // answer 0 stops the scan, and DUT 3's block 4093 no longer leads to a second report.
  prog.host.PushFailAnswer(0);
  s.bad = {Blocks{kN - 4}, {}, {}, {kN - 3}};
  const sim::CallResult r = Start(s);
  ASSERT_TRUE(r.Ok());
  EXPECT_EQ(r.value, 1);
  EXPECT_EQ(FailReports().size(), 1u);
}

TEST_F(UbootScheme, ErrorRows) {
  struct Row {
    const char* what;
    SchemeSetup setup;
    RaisedError error;
  };
  SchemeSetup wide = TwoParts();
  // 1024 + 32 words of 16 bits are the same 2048 + 64 bytes as the accepted page, so this row is
  // refused for its width alone.
  wide.data_width = 16;
  wide.page_size = 1024;
  wide.spare_size = 32;
  SchemeSetup small = TwoParts();
  small.page_size = 512;
  small.spare_size = 16;
  const Row rows[] = {
      {"a 16-bit device", wide, {553, 82, kFile,
                                 "The bad block table page needs an 8-bit device with pages of 2048 + 64 bytes (2048 + 64 "
                                 "bytes, 16-bit)"}},
      {"a small page", small, {553, 82, kFile,
                               "The bad block table page needs an 8-bit device with pages of 2048 + 64 bytes (512 + 16 "
                               "bytes, 8-bit)"}},
      {"a partition on the table blocks", Setup({{0, 99, 90}, {100, kN - 2, 90}}),
       {553, 96, kFile, "QMP Partition 2 reaches the bad block table blocks 4094 and 4095"}},
      {"a missing parameter", [] {
         SchemeSetup s = TwoParts();
         // Dropping the last entry removes the length of partition 16, the parameter the expected
         // text names.
         s.user_params.pop_back();
         return s;
       }(), {553, 65, "BBMgr_GenericMPF", "Missing parameter: QMP Partition 16 Length"}},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(ErrorOf(BuildRow(r.setup)), r.error) << r.what;
    // The live-block count is taken after Destroy and must be zero even though the build raised an
    // error, so memory obtained before the error has to be given back too.
    Destroy();
    EXPECT_EQ(prog.host.LiveBlocks(), 0u) << r.what;
  }
}

}  // namespace partition_uboot_test
