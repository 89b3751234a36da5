// Scheme 76 "Datalight FlashFX Pro 3.0": the BBM page of each socket read back with a reader of its own, the reserve
// map and the replacements, the sockets the map generation leaves out, the errors, 16-bit devices, and whole jobs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "bbm/filesystem/BBMgr_Datalight_v3.h"
#include "support/FfxBbmPageReader.h"
#include "support/JobHarness.h"
#include "support/SchemeKit.h"
#include "support/TestBytes.h"

namespace filesystem_ffx3_test {

using kit::Bytes;

// The bad-block examples and expected block numbers in the tests below are literals worked out for
// these sizes, such as 16380 or 383. Changing kN or kR means working them out again.
constexpr uint32_t kScheme = 76;
constexpr const char* kFile = "BBMgr_Datalight_v3";
constexpr uint32_t kN = kit::kDevBlocks;
// The top 384 blocks, 16000 to 16383, are the reserve. It supplies the two BBM blocks and the
// replacements for bad blocks below kE.
constexpr uint32_t kR = 384;
constexpr uint32_t kE = kN - kR;  // 16000
constexpr uint32_t kNone = 0xFFFFFFFFu;

// ---- The layout's expectations, written from the layout, apart from the module ----

// Per socket: the map entries, the replacements and the BBM pair from the bad blocks.
struct Expected {
  // Entry k describes block n - 1 - k, so the map counts down from the top of the device. The 504
  // entries of 4 bytes fill a 2048-byte main area behind a 32-byte header: (2048 - 32) / 4.
  std::vector<uint32_t> map = std::vector<uint32_t>(504, ffx_read::kFree);
  std::vector<std::pair<uint32_t, uint32_t>> repl;  // user block, replacement
  uint32_t lower = kNone;                            // lower BBM block
};

// Builds the expected map in three passes whose order matters: bad reserved blocks are marked
// first, the BBM pair then takes free entries, and replacements take what is left. The caller must
// pass a set the reserve can hold, because nothing here stops the replacement search at the bottom
// of the reserve.
Expected Expect(const std::function<bool(uint32_t)>& bad, uint32_t n = kN, uint32_t r = kR) {
  Expected x;
  for (uint32_t b = n - r; b < n; ++b)
    if (bad(b)) x.map[n - 1 - b] = ffx_read::kBadReserved;
  // Takes the highest two adjacent free blocks. With block 16383 bad, entry 0 is taken, so k = 1
  // wins and the pair is 16382 and 16381, with lower = 16384 - 2 - 1 = 16381. The bound leaves the
  // lowest reserved block out of the pair search.
  for (uint32_t k = 0; k + 2 < r; ++k)
    if (x.map[k] == ffx_read::kFree && x.map[k + 1] == ffx_read::kFree) {
      x.map[k] = x.map[k + 1] = ffx_read::kBbm;
      x.lower = n - 2 - k;
      break;
    }
  // Replacements are handed out downwards from the top while the bad user blocks are walked
  // upwards. The lowest bad block therefore gets the highest free entry.
  uint32_t c = n - 1;
  for (uint32_t b = 0; b < n - r; ++b) {
    if (!bad(b)) continue;
    while (x.map[n - 1 - c] != ffx_read::kFree) --c;
    // The top bit marks a replacement and the low bits name the user block, so block 5 gives
    // 0x80000005. The step c-- below moves past the block just used, so no replacement is given
    // out twice.
    x.map[n - 1 - c] = ffx_read::kReplaces | b;
    x.repl.emplace_back(b, c--);
  }
  return x;
}

std::function<bool(uint32_t)> In(const std::vector<uint32_t>& blocks) {
  // The list is captured by value, so the predicate stays valid after a temporary such as In({})
  // is gone.
  return [blocks](uint32_t b) { return std::find(blocks.begin(), blocks.end(), b) != blocks.end(); };
}

// The page must be copy `copy` of this device's header with the map x.
::testing::AssertionResult IsBbmPage(const uint8_t* page, unsigned copy, const Expected& x) {
  // A null page is a normal answer for a socket without a map, so it becomes a readable failure
  // here instead of a crash in the reader.
  if (page == nullptr) return ::testing::AssertionFailure() << "no page";
  const ffx_read::BbmPage p = ffx_read::ReadBbmPage(page, kit::kMainBytes, kit::kPageBytes);
  if (!p.fault.empty()) return ::testing::AssertionFailure() << p.fault;
  // Bytes 8..31 of the clean-socket copy 0: 80 3E 00 80, 11 80, 00 00, 80 3E 00 80, 11 80, 00 08, FF FF, 80 81 x 2,
  // FF FF.
  const Bytes want = {0x80, 0x3E, 0x00, 0x80, 0x11, 0x80, 0x00, 0x00, 0x80, 0x3E, 0x00, 0x80,
                      0x11, 0x80, 0x00, 0x08, 0xFF, 0xFF, 0x80, 0x81, 0x80, 0x81, 0xFF, 0xFF};
  // The first four bytes, low byte first, are 0x80003E80: 16000, the value of kE, with bit 31 set
  // to make the number of ones odd. In the same way 80 81 is 384 with bit 15 set.
  Bytes got(page + 8, page + 32);
  Bytes w = want;
  // Copy 1 differs from copy 0 in page bytes 14 and 15, which are w[6] and w[7] because the slice
  // starts at byte 8.
  if (copy == 1) w[6] = w[7] = 0xFF;
  if (got != w) return ::testing::AssertionFailure() << "header bytes 8..31 differ";
  // The whole map is compared first; the loop then finds the first differing entry so that the
  // message can name it.
  if (p.map != x.map) {
    for (size_t k = 0; k < p.map.size(); ++k)
      if (p.map[k] != x.map[k])
        return ::testing::AssertionFailure() << "map entry " << k << " is 0x" << std::hex << p.map[k] << " for 0x"
                                             << x.map[k];
  }
  if (!p.spare_erased) return ::testing::AssertionFailure() << "the spare area is not 0xFF";
  return ::testing::AssertionSuccess();
}

// ---- The scheme in the kit ----

class Ffx3Scheme : public SchemeKit {
 protected:
  // Gives access to InsertParityBit, which the tests call on the module's own class. The result is
  // null if the scheme in use is of another class.
  BBMgrDatalight_v3* Ffx() { return dynamic_cast<BBMgrDatalight_v3*>(scheme); }
};

// Sockets 0 and 3 are clean. Socket 1 loses the top block, which pushes the BBM pair down by one.
// Socket 2 keeps the pair at the top but has two bad blocks right below it, which the replacement
// for block 5 must skip.
const kit::BadBlocks kFourSockets = {{{}, {5, 16383}, {5, 16380, 16381}, {}}};

TEST_F(Ffx3Scheme, EachSocketsBbmPageMapsItsReserve) {
  SchemeSetup setup;
  setup.scheme = kScheme;
  setup.bad = kFourSockets;
  ASSERT_TRUE(Start(setup).Ok());
  // Programming covers two logical blocks more than reading: kE and kE + 1 stand for the two BBM
  // copies, while reading ends at the user data.
  EXPECT_EQ(ProgBlocks(), kE + 2);
  EXPECT_EQ(ReadBlocks(), kE);
  // 16000 blocks x 64 pages x 2112 bytes, spare included, is 2162688000.
  EXPECT_TRUE(EventLogHas("Max user data size = 2162688000 bytes"));
  // The index is the map entry, counted from the top: block 16383 is 0, 16381 is 2 and 16380 is 3.
  // The socket number in these lines starts at 0.
  EXPECT_TRUE(EventLogHas("RBA area bad blocks - Skt:1 Index:0"));
  EXPECT_TRUE(EventLogHas("RBA area bad blocks - Skt:2 Index:2"));
  EXPECT_TRUE(EventLogHas("RBA area bad blocks - Skt:2 Index:3"));
  EXPECT_TRUE(FailReports().empty());
  EXPECT_TRUE(prog.host.IsSelected(kSelectProgram, kE));
  EXPECT_TRUE(prog.host.IsSelected(kSelectProgram, kE + 1));

  for (unsigned d = 0; d < 4; ++d) {
    const Expected x = Expect(In(kFourSockets[d]));
    for (unsigned copy = 0; copy < 2; ++copy) {
      EXPECT_TRUE(IsBbmPage(PageOf(kE + copy, 0, d), copy, x)) << "DUT " << d << " copy " << copy;
      EXPECT_EQ(Translate(kE + copy)[d], x.lower + copy) << "DUT " << d;
      // Page 0 alone carries the BBM data. Pages 1 and 63 stand for the rest of the block, which
      // must be supplied as 0xFF rather than as a null page.
      for (uint32_t page : {1u, 63u}) {
        const uint8_t* ff = PageOf(kE + copy, page, d);
        ASSERT_NE(ff, nullptr);
        EXPECT_TRUE(std::all_of(ff, ff + kit::kPageBytes, [](uint8_t b) { return b == 0xFF; }));
      }
    }
    // These sets have at most one bad block below kE, so element 0 of the list is enough to find
    // its replacement.
    for (const auto& r : x.repl) {
      EXPECT_EQ(Translate(r.first)[d], r.second) << "DUT " << d;
      EXPECT_EQ(scheme->BadBlkList(d)[0].info, r.second) << "the list entry holds its replacement";
    }
  }
  // The layout's own examples: DUT 1 {5, 16383}, DUT 2 {5, 16380, 16381}.
  EXPECT_EQ(Translate(5), (Phys{5, 16380, 16379, 5}));
  EXPECT_EQ(Translate(kE), (Phys{16382, 16381, 16382, 16382}));
  EXPECT_EQ(Translate(kE + 1), (Phys{16383, 16382, 16383, 16383}));
  EXPECT_EQ(Translate(6), (Phys{6, 6, 6, 6}));
  const ffx_read::BbmPage dut1 = ffx_read::ReadBbmPage(PageOf(kE, 0, 1), kit::kMainBytes, kit::kPageBytes);
  // From the top: 16383 is bad, 16382 and 16381 are the BBM pair, 16380 replaces block 5, and
  // 16379 is free. A free entry has the same value as kNone.
  EXPECT_EQ(std::vector<uint32_t>(dut1.map.begin(), dut1.map.begin() + 5),
            (std::vector<uint32_t>{0x7FFFFFFE, 0x7FFFFFFF, 0x7FFFFFFF, 0x80000005, kNone}));
  // Below e, the image; reads stop at e and give the image.
  EXPECT_EQ(Source(3, 7), PageRef::Image(3, 7));
  EXPECT_EQ(ReadSource(3, 7), PageRef::Image(3, 7));
  EXPECT_EQ(scheme->NumWordsProgPerPageGet(kE, 0), kit::kMainWords + kit::kSpareWords);
  EXPECT_EQ(scheme->NumWordsReadPerPageGet(5, 0), kit::kMainWords + kit::kSpareWords);
}

TEST_F(Ffx3Scheme, SocketsLeftOutGetNoMapAndNoPage) {
  // Two of the 384 reserved blocks go to the BBM pair, so at most 382 replacements fit. This set
  // exceeds that by one, and dropping its last block gives the accepted case below.
  std::vector<uint32_t> many;  // 383 > R - 2
  for (uint32_t b = 1000; b < 1383; ++b) many.push_back(b);
  std::vector<uint32_t> no_pair;  // every other reserved block bad
  // Blocks 16001, 16003 and so on up to 16383 are bad. Half of the reserve is still free, but no
  // two free blocks are neighbours, so the failure comes from the pair and not from the count.
  for (uint32_t b = kN - kR + 1; b < kN; b += 2) no_pair.push_back(b);
  struct Case {
    const char* name;
    kit::BadBlocks bad;
    uint8_t active;
    // The host's replies to the reports: 1 carries on with the other sockets, 0 stops the start.
    std::vector<uint8_t> answers;
    std::vector<std::string> lines;    // the reports, in order
    std::vector<uint8_t> reported;     // their sockets
    bool stopped;
    std::array<bool, 4> mapped;
  };
  // The text numbers sockets from 1 and the mask from bit 0, so socket 1 appears as DUT2 with mask
  // 0x02. In the stop case sockets 2 and 3 both have too many bad blocks, yet one report is
  // expected because the answer 0 ends the scan at socket 2.
  const Case cases[] = {
      {"too many on DUT 1",
       {{{7}, many, {}, {}}},
       0x0F,
       {1},
       {"Reserved block array too small, need:383 blocks on DUT2 \n"},
       {0x02},
       false,
       {true, false, true, true}},
      {"too many, stop",
       {{{}, {}, many, many}},
       0x0F,
       {0},
       {"Reserved block array too small, need:383 blocks on DUT3 \n"},
       {0x04},
       true,
       {true, true, false, false}},
      {"no free pair on DUT 3",
       {{{}, {}, {}, no_pair}},
       0x0F,
       {1},
       {"No free pair of reserved blocks for the BBM blocks on DUT4 \n"},
       {0x08},
       false,
       {true, true, true, false}},
      {"DUT 0 disabled", {{{5}, {5}, {}, {}}}, 0x0E, {}, {}, {}, false, {false, true, true, true}},
      {"382 accepted", {{{}, std::vector<uint32_t>(many.begin(), many.end() - 1), {}, {}}}, 0x0F, {}, {}, {}, false,
       {true, true, true, true}},
  };
  for (const Case& c : cases) {
    SchemeSetup setup;
    setup.scheme = kScheme;
    setup.bad = c.bad;
    setup.active_duts = c.active;
    Fresh();
    // The answers must be queued before Start, since the reports that use them are raised during
    // it.
    for (uint8_t a : c.answers) prog.host.PushFailAnswer(a);
    sim::CallResult r = Start(setup);
    ASSERT_TRUE(r.Ok()) << c.name << ": " << ErrorOf(r);
    // A stop is not a raised error: the call itself succeeds and returns 1.
    EXPECT_EQ(r.value, c.stopped ? 1 : 0) << c.name;
    std::vector<uint8_t> masks;
    for (const sim::FailReport& f : FailReports()) {
      masks.push_back(f.mask);
      EXPECT_EQ(f.op, AlgorithmTypes::READ) << c.name;
      EXPECT_EQ(f.address, 0u) << c.name;
      EXPECT_EQ(f.data, 1u) << c.name;
    }
    EXPECT_EQ(masks, c.reported) << c.name;
    for (const std::string& line : c.lines) EXPECT_TRUE(EventLogHas(line)) << c.name << ": " << line;
    // After a stop, the return value, the reports and the log are what is checked; the maps are
    // not looked at.
    if (c.stopped) continue;
    for (unsigned d = 0; d < 4; ++d) {
      const bool mapped = c.mapped[d];
      EXPECT_EQ(PageOf(kE, 0, d) != nullptr, mapped) << c.name << " DUT " << d;
      // Page 5 of the second copy is blank on a mapped socket but still not null, so null tells a
      // socket that was left out from one with an empty page.
      EXPECT_EQ(PageOf(kE + 1, 5, d) != nullptr, mapped) << c.name << " DUT " << d;
      EXPECT_EQ(Translate(kE)[d] == kNone, !mapped) << c.name << " DUT " << d;
      // A bad user block has a translation just when its socket has a map. Bad blocks in the
      // reserve are passed over, because logical numbers from kE up mean the BBM copies.
      for (uint32_t b : c.bad[d])
        if (b < kE) {
          EXPECT_EQ(Translate(b)[d] == kNone, !mapped) << c.name << " DUT " << d << " block " << b;
        }
      if (mapped) {
        EXPECT_TRUE(IsBbmPage(PageOf(kE, 0, d), 0, Expect(In(c.bad[d])))) << c.name << " DUT " << d;
      }
    }
    // Block 2000 is good in every case, since the long bad list ends at 1382. A good block keeps
    // its own number even on a socket left out of the mapping.
    EXPECT_EQ(Translate(2000), (Phys{2000, 2000, 2000, 2000})) << c.name;
  }
}

TEST_F(Ffx3Scheme, ANewScanForgetsTheLastChips) {
  SchemeSetup setup;
  setup.scheme = kScheme;
  setup.bad = kFourSockets;
  ASSERT_TRUE(Start(setup).Ok());
  ASSERT_EQ(Translate(5)[1], 16380u);
  // The second scan brings different chips. Block 5 must lose its old replacements, and DUT 1 must
  // get its pair back at the top because 16383 is now good.
  ASSERT_TRUE(PowerUp({{{}, {}, {9}, {}}}).Ok());
  EXPECT_EQ(Translate(5), (Phys{5, 5, 5, 5}));
  // With a clean reserve the pair takes 16383 and 16382, so the first replacement is 16381.
  EXPECT_EQ(Translate(9)[2], 16381u);
  EXPECT_EQ(Translate(kE)[1], 16382u);
  EXPECT_TRUE(IsBbmPage(PageOf(kE, 0, 1), 0, Expect(In({}))));
  // Announcing new devices drops the maps without a scan, so the BBM blocks have neither a
  // translation nor a page until the next power-up.
  scheme->NewDevicesNotify();
  EXPECT_EQ(Translate(kE), (Phys{kNone, kNone, kNone, kNone}));
  EXPECT_EQ(PageOf(kE, 0, 0), nullptr);
}

TEST_F(Ffx3Scheme, ErrorsCarryCodeLineFileAndMessage) {
  struct Row {
    const char* name;
    SchemeSetup setup;
    // Passed to BuildRow; the rows that fail on their sizes use 0, and the mark table row uses 1
    // to make the host refuse memory.
    uint64_t refuse_alloc;
    RaisedError error;
  };
  auto with = [](std::function<void(SchemeSetup&)> f) {
    SchemeSetup s;
    s.scheme = kScheme;
    f(s);
    return s;
  };
  // Each row breaks one condition and leaves the others met. A 512-byte page has room for (512 -
  // 32) / 4 = 120 entries, too few for 384 blocks. The mark table is nine 16-bit words, hence 18
  // bytes.
  const Row rows[] = {
      {"image beyond the device", with([](SchemeSetup& s) { s.img_blocks = kN + 1; }), 0,
       {553, BBMgrDatalight_v3::kLineImageBlocks, kFile, "Image blks exceed device blks"}},
      {"image smaller than the reserve", with([](SchemeSetup& s) { s.img_blocks = kR - 1; }), 0,
       {553, BBMgrDatalight_v3::kLineImageTooSmall, kFile, "Image blks (383) fewer than RBA blks (384)"}},
      {"a reserve the map cannot hold", with([](SchemeSetup& s) { s.page_size = 512; s.spare_size = 16; }), 0,
       {553, BBMgrDatalight_v3::kLineMapTooSmall, kFile,
        "RBA area of 384 blks does not fit the BBM map (120 entries, 2 blks at least)"}},
      {"16-bit mark table refused",
       with([](SchemeSetup& s) { s.data_width = 16; s.page_size = 1024; s.spare_size = 32; }), 1,
       {553, BBMgrDatalight_v3::kLineSpecialMark, kFile,
        "No enough memory for the special bad-block mark table (18 bytes)"}},
  };
  for (const Row& row : rows) {
    sim::CallResult r = BuildRow(row.setup, row.refuse_alloc);
    EXPECT_EQ(ErrorOf(r), row.error) << row.name;
  }

  // The map's host memory at the scan.
  SchemeSetup setup;
  setup.scheme = kScheme;
  ASSERT_TRUE(BuildRow(setup).Ok());
  // Refusal starts with the next allocation. The scheme is built before this line, so the failure
  // falls on the scan and not on the construction.
  prog.host.RefuseAllocFrom(prog.host.AllocCalls() + 1);
  EXPECT_EQ(ErrorOf(PowerUp({})), (RaisedError{553, BBMgrDatalight_v3::kLineMapMalloc, kFile,
                                               "Malloc is not successful."}));
  prog.host.ClearAllocRefusals();
  ASSERT_TRUE(PowerUp({}).Ok());
  EXPECT_EQ(prog.host.LiveBlocks(), 0u) << "the map went back to the host";
  // A BBM copy index beyond the pair, and a parity bit outside the value.
  EXPECT_EQ(ErrorOf(prog.host.Call("PageDataGet", [&] { Page(kE + 2, 0); })),
            (RaisedError{32, BBMgrDatalight_v3::kLineCopyIndex, kFile, "assert failed: bmp_copy<2 && bmp_copy>=0"}));
  uint16_t v16 = 384;
  uint32_t v32 = 0;
  // The bit position must lie inside the value's own width: 16 is one past a 16-bit value, and -1
  // is below any.
  EXPECT_EQ(ErrorOf(prog.host.Call("InsertParityBit", [&] { Ffx()->InsertParityBit(v16, 1, 16); })),
            (RaisedError{553, ffx::kLineParityBit, kFile, "parity bit location invalid"}));
  EXPECT_EQ(ErrorOf(prog.host.Call("InsertParityBit", [&] { Ffx()->InsertParityBit(v32, 1, -1); })),
            (RaisedError{553, ffx::kLineParityBit, kFile, "parity bit location invalid"}));
  // A refused call leaves its argument as it was.
  EXPECT_EQ(v16, 384u);
  // 384 is 0x0180 and has two ones. Asking for odd parity sets bit 15, which gives 0x8180 with
  // three ones.
  ASSERT_TRUE(prog.host.Call("InsertParityBit", [&] { Ffx()->InsertParityBit(v16, 1, 15); }).Ok());
  EXPECT_EQ(v16, 0x8180u);
  // Repeating the call must not flip the bit back: the value already has odd parity and stays
  // 0x8180.
  ASSERT_TRUE(prog.host.Call("InsertParityBit", [&] { Ffx()->InsertParityBit(v16, 1, 15); }).Ok());
  EXPECT_EQ(v16, 0x8180u);
  // 3 has two ones, so even parity is already met and bit 31 stays clear.
  v32 = 3;
  ASSERT_TRUE(prog.host.Call("InsertParityBit", [&] { Ffx()->InsertParityBit(v32, 0, 31); }).Ok());
  EXPECT_EQ(v32, 3u) << "even parity kept";
}

TEST_F(Ffx3Scheme, SixteenBitDevicesSwapTheBytePairsAndCarryAMarkTable) {
  SchemeSetup setup;
  setup.scheme = kScheme;
  setup.data_width = 16;
  // Sizes for a 16-bit device are in words: 1024 and 32 words are the 2048 and 64 bytes of the
  // 8-bit page. The image window below is given in bytes.
  setup.page_size = 1024;
  setup.spare_size = 32;
  setup.bad = {{{}, {5}, {}, {}}};
  SetWindow(kit::ImageWindow::Blocks(0, 2, kit::kPagesPerBlk, 2048, 2112));
  ASSERT_TRUE(StartRow(setup).Ok());
  ASSERT_TRUE(scheme->HasSpecialBBmark());
  const uint16_t* marks = scheme->GetSpecialBBmark();
  ASSERT_NE(marks, nullptr);
  EXPECT_EQ(std::vector<uint16_t>(marks, marks + 9), (std::vector<uint16_t>{3, 0, 3, 0, 0, 0, 15, 0, 0}));
  const uint8_t* page = PageOf(kE, 0, 1);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(Bytes(page, page + 8), (Bytes{0xC0, 0xDB, 0x77, 0x95, 0x5C, 0x7A, 0x2C, 0xF7}));
  // The value is again 0x80003E80, which an 8-bit device stores as 80 3E 00 80. Here the two bytes
  // of each 16-bit half change places.
  EXPECT_EQ(Bytes(page + 8, page + 12), (Bytes{0x3E, 0x80, 0x80, 0x00})) << "v >> 8, v, v >> 24, v >> 16";
  // The last argument tells the reader that the byte pairs are swapped, so the decoded map can be
  // compared with the same expectation as on an 8-bit device.
  const ffx_read::BbmPage p = ffx_read::ReadBbmPage(page, 2048, 2112, true);
  EXPECT_TRUE(p.fault.empty()) << p.fault;
  EXPECT_EQ(p.block_code, 0x8011u);
  EXPECT_EQ(p.map, Expect(In({5})).map);
  EXPECT_EQ(Translate(5)[1], 16381u) << "below the pair 16383, 16382";
  // On an 8-bit device there is none.
  SchemeSetup byte_wide;
  byte_wide.scheme = kScheme;
  ASSERT_TRUE(StartRow(byte_wide).Ok());
  EXPECT_FALSE(scheme->HasSpecialBBmark());
  EXPECT_EQ(scheme->GetSpecialBBmark(), nullptr);
}

// ---- Whole jobs ----

// Logical blocks below e on themselves or their replacement; the BBM blocks and the rest are checked by the tests.
job::Placement Ffx3Place() {
  // Tells the job harness where a logical block should land on a chip. The BBM blocks are reported
  // as nowhere because they hold generated pages, not image data; ExpectReserve checks them
  // instead.
  return [](uint32_t log, const std::function<bool(uint32_t)>& factory_bad) {
    if (log >= kE) return job::kNowhere;
    if (!factory_bad(log)) return log;
    for (const auto& r : Expect(factory_bad).repl)
      if (r.first == log) return r.second;
    return job::kNowhere;
  };
}
// The comma expression registers the placement during static initialization, before a test runs,
// and yields true for the jobs to assert.
const bool kPlacementRegistered = (job::RegisterPlacement(kScheme, Ffx3Place()), true);

class Ffx3Job : public JobHarness, public ::testing::WithParamInterface<bool> {
 protected:
  // The BBM pages on the chip, each replacement its map entry names holding that block of `data`, and every
  // reserved block no copy and no replacement uses still erased.
  void ExpectReserve(unsigned dut, const std::vector<uint32_t>& bad, const job::Image& data) {
    const sim::NandChip* chip = prog.Chip(dut);
    const Expected x = Expect(In(bad));
    std::set<uint32_t> used{x.lower, x.lower + 1};
    for (const auto& r : x.repl) used.insert(r.second);
    // The bus is flushed before the cells are read straight from the chip, so that work still
    // pending on it is not missed.
    prog.bus.Flush();
    uint8_t cells[job::kPageBytes];
    chip->ReadPage(x.lower, 0, cells);
    // The replacements are followed through the map read back from the chip, as a driver would do,
    // and not through the expected one.
    const ffx_read::BbmPage read = ffx_read::ReadBbmPage(cells, job::kMainBytes, job::kPageBytes);
    for (uint32_t k = 0; k < read.map.size(); ++k) {
      const uint32_t v = read.map[k];
      // A free entry is 0xFFFFFFFF and so has the replacement bit set too; it must be ruled out
      // first. Bad and BBM entries have that bit clear.
      if (v == ffx_read::kFree || (v & ffx_read::kReplaces) == 0) continue;
      const uint32_t n = v & ~ffx_read::kReplaces;
      // The named block must lie inside the programmed image, or there is nothing to compare with.
      // Bad user blocks given to this helper therefore have to be among the image's blocks, as 5
      // and 6 are among 0 to 7.
      ASSERT_TRUE(data.Holds(n)) << "DUT " << dut << ": entry " << k << " names block " << n;
      for (uint32_t p = 0; p < job::kPages; ++p) {
        // Entry k is turned back into its physical block: entry 3 is block 16380.
        chip->ReadPage(kN - 1 - k, p, cells);
        ASSERT_EQ(std::memcmp(cells, data.Page(n, p), job::kPageBytes), 0) << "DUT " << dut << " block " << n;
      }
    }
    for (unsigned copy = 0; copy < 2; ++copy) {
      chip->ReadPage(x.lower + copy, 0, cells);
      EXPECT_TRUE(IsBbmPage(cells, copy, x)) << "DUT " << dut << " copy " << copy;
      for (uint32_t p = 1; p < job::kPages; ++p) {
        chip->ReadPage(x.lower + copy, p, cells);
        ASSERT_TRUE(std::all_of(cells, cells + job::kPageBytes, [](uint8_t b) { return b == 0xFF; }))
            << "DUT " << dut << " copy " << copy << " page " << p;
      }
    }
    // Reserved blocks that are factory bad are not in the used set either, so they too must never
    // have been programmed.
    for (uint32_t b = kE; b < kN; ++b) {
      if (used.count(b) != 0) continue;
      for (uint32_t p = 0; p < job::kPages; ++p)
        ASSERT_EQ(chip->ProgramCount(b, p), 0u) << "DUT " << dut << " block " << b << " page " << p;
    }
  }
};

TEST_P(Ffx3Job, EverySocketGetsItsDataItsReplacementsAndItsBbmPages) {
  ASSERT_TRUE(kPlacementRegistered);
  const std::array<std::vector<uint32_t>, 4> bad = {{{}, {5, 16383}, {5, 16380, 16381}, {}}};
  job::Setup s;
  s.scheme = kScheme;
  s.accelerated = GetParam();
  for (unsigned d = 0; d < 4; ++d)
    for (uint32_t b : bad[d]) s.bad[d].push_back({b});
  s.image = job::Image(0, 8);
  Start(s);
  ASSERT_TRUE(Run({"powerup", "program", "verify"}));
  for (unsigned dut = 0; dut < 4; ++dut) EXPECT_TRUE(ImageAt(dut)) << "DUT " << dut;

  // The BBM blocks and three blocks behind them: only e and e + 1 are programmed.
  const job::Image data = m_setup.image;
  m_setup.image = job::Image(kE, 5);
  // There is no second power-up, so this run works with the map made by the scan of the first one.
  ASSERT_TRUE(Run({"program", "verify", "powerdown"}));
  for (unsigned dut = 0; dut < 4; ++dut) ExpectReserve(dut, bad[dut], data);
  EXPECT_TRUE(prog.host.FailReports().empty());
  EXPECT_TRUE(MarksIntact());
}

TEST_P(Ffx3Job, ASocketWithTooManyBadBlocksIsReportedAndTheOthersProgram) {
  ASSERT_TRUE(kPlacementRegistered);
  job::Setup s;
  s.scheme = kScheme;
  s.accelerated = GetParam();
  std::vector<uint32_t> many;
  // Blocks 3 to 385 are bad, 383 in number and one more than the reserve can take beside the pair.
  for (uint32_t b = 3; b < 3 + 383; ++b) many.push_back(b);
  for (uint32_t b : many) s.bad[1].push_back({b});
  s.bad[2].push_back({6});
  s.image = job::Image(0, 8);
  Start(s);
  ASSERT_TRUE(Run({"powerup", "program", "verify"}));
  // No answer is queued here, and the job still carries on with the other three sockets after the
  // single report.
  ASSERT_EQ(prog.host.FailReports().size(), 1u);
  EXPECT_EQ(prog.host.FailReports()[0].mask, 0x02u);
  EXPECT_TRUE(EventLogHas("Reserved block array too small, need:383 blocks on DUT2 \n"));
  for (unsigned dut : {0u, 2u, 3u}) EXPECT_TRUE(ImageAt(dut)) << "DUT " << dut;
  const job::Image data = m_setup.image;
  m_setup.image = job::Image(kE, 2);
  ASSERT_TRUE(Run({"program", "verify"}));
  for (unsigned dut : {0u, 2u, 3u})
    ExpectReserve(dut, dut == 2 ? std::vector<uint32_t>{6} : std::vector<uint32_t>{}, data);
  // Every 97th block is sampled, from user data up into the reserve. Block 0 is good and belongs
  // to the image, so a program count there would show that the socket had not been left out.
  for (uint32_t b = 0; b < kN; b += 97) ASSERT_EQ(prog.Chip(1)->ProgramCount(b, 0), 0u) << "DUT 1 block " << b;
}

// Both jobs run twice, with acceleration off and on, and the names tell the two runs apart in the
// test output.
INSTANTIATE_TEST_SUITE_P(BothPaths, Ffx3Job, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("SequenceMachine") : std::string("Plain");
                         });

}  // namespace filesystem_ffx3_test
