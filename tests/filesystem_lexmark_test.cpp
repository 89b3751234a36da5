// Scheme 222 "Lexmark RBA style": the record on page 0 and the entries on the table page read with a reader of
// their own in each swap mode, the spare slices checked against Boost.CRC and a plain model of the 32-bit code, the
// table read back from page 0, the capacity and parameter errors, and a whole job.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/JobHarness.h"
#include "support/SchemeKit.h"
#include "support/TestBytes.h"
#include "support/UserParams.h"

#if defined(LM_HAVE_BOOST_CRC)
#include <boost/crc.hpp>
#endif

namespace filesystem_lexmark_test {

using kit::Bytes;
using kit::Params;

constexpr uint32_t kScheme = 222;
constexpr const char* kFile = "BBMgr_Lexmark_RBA";
constexpr uint32_t kN = kit::kDevBlocks;
constexpr uint32_t kNone = 0xFFFFFFFFu;

const char* const kReservedName = "Lex: Number of Reserved blocks";
// The maker value 0x1EC is wider than a byte, yet the record's word at byte 68 is expected as
// 0xD3EC: only its low byte EC is kept, with the device byte D3 above it. No swap mode is given,
// and tests that use these parameters unchanged read the words in mode 2.
const Params kBase{{"Lex: Manufactory ID", 0x1EC}, {"Lex: Device ID", 0xD3}, {kReservedName, 16}};

// ---- The layout, read apart from the module ----

uint32_t Read32(const uint8_t* p, uint32_t mode) {
  // The value 0x01233FFE shows the three orders: mode 2 stores FE 3F 23 01, mode 1 keeps each half
  // little-endian but puts the upper half first, 23 01 FE 3F, and the remaining mode stores 01 23
  // 3F FE.
  if (mode == 2) return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  if (mode == 1) return uint32_t(p[2]) | uint32_t(p[3]) << 8 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 24;
  return uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
}

// The sector's bytes in the order 3, 2, 1, 0, 7, 6, 5, 4, ...
Bytes GroupReversed(const uint8_t* sector) {
  Bytes out(512);
  // Each index is mirrored inside its own group of four: i = 0 takes byte 3, i = 5 takes 4 + 3 - 1
  // = 6. Applying it twice gives the sector back.
  for (uint32_t i = 0; i < 512; ++i) out[i] = sector[4 * (i / 4) + 3 - i % 4];
  return out;
}

// The 32-bit code from every data bit: bit-in-byte bit j = 1 at bit j, = 0 at 16 + j; index bit j = 1 at 3 + j,
// = 0 at 19 + j.
uint32_t CodeModel(const Bytes& d) {
  // Each set data bit toggles twelve code bits, one out of each pair j and 16 + j, so bits 12..15
  // and 28..31 stay zero. A lone bit 0 in byte 0 gives 0x0FFF0000, in byte 1 it gives 0x0FF70008.
  // An erased sector gives 0, as each used code bit is toggled 2048 times.
  uint32_t code = 0;
  for (uint32_t i = 0; i < 512; ++i)
    for (uint32_t b = 0; b < 8; ++b) {
      if (((d[i] >> b) & 1u) == 0) continue;
      for (uint32_t j = 0; j < 3; ++j) code ^= 1u << (((b >> j) & 1u) ? j : 16 + j);
      for (uint32_t j = 0; j < 9; ++j) code ^= 1u << (((i >> j) & 1u) ? 3 + j : 19 + j);
    }
  return code;
}

// CRC-16/MCRF4XX bit by bit: reflected 0x8408, preset 0xFFFF.
uint16_t CrcModel(const Bytes& d) {
  // The remainder shifts right, so 0x8408 is 0x1021 with its bits mirrored. That is why the Boost
  // model in SliceProtects names 0x1021 with both reflections on and no final XOR.
  uint16_t crc = 0xFFFF;
  for (uint8_t byte : d) {
    crc ^= byte;
    for (int k = 0; k < 8; ++k) crc = (crc & 1u) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : static_cast<uint16_t>(crc >> 1);
  }
  return crc;
}

::testing::AssertionResult SliceProtects(const uint8_t* sector, const uint8_t* slice) {
  // A slice is 16 bytes: a zero byte, three copies of the CRC's low byte, three copies of the
  // 32-bit code. Both sums run over the group-reversed sector, so the sector must be passed as it
  // finally stands, with the record in it.
  const Bytes rev = GroupReversed(sector);
  const uint8_t crc = static_cast<uint8_t>(CrcModel(rev));
#if defined(LM_HAVE_BOOST_CRC)
  boost::crc_optimal<16, 0x1021, 0xFFFF, 0, true, true> lib;
  lib.process_bytes(rev.data(), rev.size());
  if (static_cast<uint8_t>(lib.checksum()) != crc) return ::testing::AssertionFailure() << "the models disagree";
#endif
  if (slice[0] != 0x00) return ::testing::AssertionFailure() << "slice byte 0 " << int(slice[0]);
  for (unsigned c = 0; c < 3; ++c)
    if (slice[1 + c] != crc) return ::testing::AssertionFailure() << "CRC copy " << c;
  const uint32_t code = CodeModel(rev);
  // The code copies are read in mode 2 whatever mode the record uses: the swap applies to the
  // record's words, not to the slice.
  for (unsigned c = 0; c < 3; ++c)
    if (Read32(slice + 4 + 4 * c, 2) != code) return ::testing::AssertionFailure() << "code copy " << c;
  return ::testing::AssertionSuccess();
}

struct Entry {
  uint32_t bad, repl;
  bool operator==(const Entry& o) const { return bad == o.bad && repl == o.repl; }
};
std::ostream& operator<<(std::ostream& os, const Entry& e) { return os << e.bad << "->" << e.repl; }

std::vector<Entry> Entries(const uint8_t* at, uint32_t n, uint32_t mode) {
  std::vector<Entry> out;
  for (uint32_t j = 0; j < n; ++j) {
    // The bad block is in the upper half of the word and its replacement in the lower: 0x01233FFE
    // puts block 0x0123 on 0x3FFE.
    const uint32_t v = Read32(at + 4 * j, mode);
    out.push_back({v >> 16, v & 0xFFFF});
  }
  return out;
}

// The Monahans rule: the k-th bad block gets the k-th unlisted block counting down from next - 1; FFFF in the
// table for a bad block in the reserved area.
std::vector<Entry> Expected(const std::vector<uint32_t>& bad, uint32_t r = 16, uint32_t next = kN) {
  std::vector<Entry> out;
  // With {0x0123, 16383} and 16384 blocks the countdown skips 16383 as listed and gives 16382 to
  // 0x0123. Block 16383 still uses up 16381 although its entry says FFFF; without that step the
  // blocks after it in the list would get other replacements.
  uint32_t c = next;
  for (uint32_t b : bad) {
    do --c;
    while (std::find(bad.begin(), bad.end(), c) != bad.end());
    out.push_back({b, b >= next - r ? 0xFFFFu : c});
  }
  return out;
}

class LexmarkScheme : public SchemeKit {
 protected:
  sim::CallResult StartWith(const Params& params, const kit::BadBlocks& bad, uint8_t active = 0x0F) {
    SchemeSetup s;
    s.scheme = kScheme;
    s.user_params = params;
    s.bad = bad;
    s.active_duts = active;
    return StartRow(s);
  }
  // The page counts from page 0 of block 0, while the window's memory starts at image byte
  // FirstByte(), hence the subtraction. The pointer is meaningful only for a page inside the
  // window.
  const uint8_t* ImagePage(uint32_t page) { return Window().Begin() + uint64_t(page) * kit::kPageBytes - Window().FirstByte(); }
  // Page 0 of block 0 in the image leaves the record's area from byte 176 erased.
  void RoomForTheRecord() { std::memset(Window().Begin() + 176, 0xFF, kit::kMainBytes - 176); }
  sim::CallResult Scan() {
    // The marks are handled first. If that call raises an error, its result is returned and the
    // table scan does not run, so the failure shows at the call that caused it.
    const sim::CallResult begun = prog.host.Call("BB_InitialHandleBBMark", [&] { scheme->BB_InitialHandleBBMark(); });
    return begun.Ok() ? TableScan() : begun;
  }
};

TEST_F(LexmarkScheme, RecordAndTablePageInEachSwapMode) {
  // The lists differ in length and content, one is empty and one reaches into the reserved area,
  // so a table given to the wrong socket shows up.
  const kit::BadBlocks bad = {{{}, {0x0123, 16383}, {7, 100, 2000}, {5}}};
  for (uint32_t mode : {2u, 1u, 0u}) {
    Params params = kBase;
    params.emplace_back("Lex: Data Swap Mode", mode);
    ASSERT_TRUE(StartWith(params, bad).Ok()) << mode;
    EXPECT_TRUE(DebugHas("BBMgrLexmarkRBA: ctor"));
    EXPECT_EQ(ProgBlocks(), kN - 16);
    for (unsigned d = 0; d < 4; ++d) {
      const uint32_t n = static_cast<uint32_t>(bad[d].size());
      const uint8_t* p0 = PageOf(0, 0, d);
      ASSERT_NE(p0, nullptr);
      EXPECT_EQ(Read32(p0 + 68, mode), 0xD3ECu);
      // 131072 is the main area of a block, 64 pages of 2048 bytes. The word at byte 108 is the
      // table's offset in block 0: 63 * 2048 + 1024 = 130048, the place read below through p63 +
      // 1024.
      EXPECT_EQ(Read32(p0 + 72, mode), 131072u);
      EXPECT_EQ(Read32(p0 + 76, mode), 0x80000000u);
      EXPECT_EQ(Read32(p0 + 104, mode), 320u);
      EXPECT_EQ(Read32(p0 + 108, mode), 130048u);
      EXPECT_EQ(Read32(p0 + 132, mode), 2048u);
      EXPECT_EQ(Entries(p0 + 176, n, mode), Expected(bad[d])) << "mode " << mode << " DUT " << d;
      // Every other byte of the page is the image's, spare included, outside the slice.
      const uint8_t* image = ImagePage(0);
      for (uint32_t i = 0; i < kit::kPageBytes; ++i) {
        // The entries end at 176 + 4 * n, so on a socket without bad blocks that range is empty
        // and image bytes are expected from 176 on.
        const bool record = (i >= 68 && i < 80) || (i >= 104 && i < 112) || (i >= 132 && i < 136) ||
                            (i >= 176 && i < 176 + 4 * n) || (i >= kit::kMainBytes && i < kit::kMainBytes + 16);
        if (!record) {
          ASSERT_EQ(p0[i], image[i]) << "page 0 byte " << i;
        }
      }
      EXPECT_TRUE(SliceProtects(p0, p0 + kit::kMainBytes)) << "mode " << mode << " DUT " << d;

      const uint8_t* p63 = PageOf(0, 63, d);
      ASSERT_NE(p63, nullptr);
      EXPECT_EQ(Entries(p63 + 1024, n, mode), Expected(bad[d]));
      const uint8_t* image63 = ImagePage(63);
      EXPECT_EQ(std::memcmp(p63, image63, 1024), 0);
      // The table starts in the third 512-byte sector, so its slice is the third in the spare
      // area, at 2 * 16 = 32. This comparison runs from the last entry through spare byte 31 and
      // the next takes the last 16 bytes, so the other three slices must be the image's.
      EXPECT_EQ(std::memcmp(p63 + 1024 + 4 * n, image63 + 1024 + 4 * n, kit::kMainBytes + 32 - 1024 - 4 * n), 0);
      EXPECT_EQ(std::memcmp(p63 + kit::kMainBytes + 48, image63 + kit::kMainBytes + 48, 16), 0);
      EXPECT_TRUE(SliceProtects(p63 + 1024, p63 + kit::kMainBytes + 32)) << "mode " << mode << " DUT " << d;
    }
    // The layout's example: 0x0123 replaced by 0x3FFE (16383 is listed itself).
    const uint8_t* p0 = PageOf(0, 0, 1);
    const Bytes want = mode == 2 ? Bytes{0xFE, 0x3F, 0x23, 0x01} : mode == 1 ? Bytes{0x23, 0x01, 0xFE, 0x3F}
                                                                          : Bytes{0x01, 0x23, 0x3F, 0xFE};
    EXPECT_EQ(Bytes(p0 + 176, p0 + 180), want) << mode;
    EXPECT_EQ(Translate(0x0123), (Phys{0x0123, 0x3FFE, 0x0123, 0x0123}));
    // Other pages and blocks are the image; reads see the image.
    EXPECT_EQ(Source(0, 1), PageRef::Image(0, 1));
    EXPECT_EQ(Source(0, 30), PageRef::Image(0, 30));
    EXPECT_EQ(Source(1, 0), PageRef::Image(1, 0));
    EXPECT_EQ(ReadSource(0, 0), PageRef::Image(0, 0));
  }
}

TEST_F(LexmarkScheme, ASmallPageDeviceGetsItsTableOnPageThirty) {
  SchemeSetup s;
  s.scheme = kScheme;
  s.user_params = kBase;
  s.page_size = 512;
  s.spare_size = 16;
  s.pages_per_blk = 32;
  s.bad = {{{9}, {}, {}, {}}};
  // The window has to match the geometry set above: 32 pages per block, 512 main bytes, 528 with
  // the spare area.
  SetWindow(kit::ImageWindow::Blocks(0, 2, 32, 512, 528));
  ASSERT_TRUE(StartRow(s).Ok());
  const uint8_t* p0 = PageOf(0, 0, 0);
  // 30 * 512 = 15360: on small pages the table begins at byte 0 of its page, and the page's single
  // sector has its slice at spare byte 0.
  EXPECT_EQ(Read32(p0 + 108, 2), 15360u);
  EXPECT_EQ(Read32(p0 + 72, 2), 512u * 32);
  EXPECT_TRUE(SliceProtects(p0, p0 + 512));
  const uint8_t* p30 = PageOf(0, 30, 0);
  EXPECT_EQ(Entries(p30, 1, 2), Expected({9}));
  EXPECT_TRUE(SliceProtects(p30, p30 + 512));
  EXPECT_EQ(Source(0, 31), PageRef::Image(0, 31));
}

TEST_F(LexmarkScheme, TheRecordReadsBackFromPageZeroOnlyWhenItsSliceHolds) {
  const kit::BadBlocks bad = {{{}, {0x0123, 16383}, {7, 100, 2000}, {5}}};
  RoomForTheRecord();
  ASSERT_TRUE(StartWith(kBase, bad).Ok());
  std::array<Bytes, 4> written;
  for (unsigned d = 0; d < 4; ++d) {
    const uint8_t* p0 = PageOf(0, 0, d);
    // The page as written serves twice: as what the scan reads, and as the good copy from which
    // each faulty case starts.
    written[d].assign(p0, p0 + kit::kPageBytes);
    pages.Set(d, 0, 0, written[d]);
  }
  sim::CallResult r = Scan();
  ASSERT_TRUE(r.Ok()) << ErrorOf(r);
  EXPECT_EQ(r.value, static_cast<int>(SchemeDriver::kSchemeTable));
  EXPECT_EQ(pages_read, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 0}}));
  // One byte per block, bit d set where socket d lists it, so 16383 holds 0x02. Bad blocks in the
  // reserved area count too, and socket 0 has a valid table with no entries.
  std::vector<uint8_t> want(kN, 0);
  for (unsigned d = 0; d < 4; ++d)
    for (uint32_t b : bad[d]) want[b] |= static_cast<uint8_t>(1u << d);
  EXPECT_EQ(scan_table, want);

  // No table: an erased page, a slice that does not hold, an entry past the device. Each leaves the socket without
  // a table, so the scan has none.
  struct Case {
    const char* name;
    std::function<void(Bytes&)> change;
  };
  // One wrong CRC copy is enough for rejection, even with two good ones left. Byte 40 lies outside
  // the record but in its sector, so a change there must fail as well. Bytes 178 and 179 are the
  // upper half of the first entry: block 7 becomes 0x4000 = 16384, one past the last block.
  const Case cases[] = {
      {"erased", [](Bytes& p) { std::fill(p.begin(), p.end(), 0xFF); }},
      {"slice byte 0", [](Bytes& p) { p[kit::kMainBytes] = 0xFF; }},
      {"a CRC copy", [](Bytes& p) { p[kit::kMainBytes + 2] ^= 1; }},
      {"a data bit", [](Bytes& p) { p[40] ^= 4; }},
      {"a block past the device", [](Bytes& p) { p[178] = 0x00, p[179] = 0x40; }},  // bad 0x4000
  };
  for (const Case& c : cases) {
    Bytes page = written[2];
    c.change(page);
    if (std::string(c.name) == "a block past the device") {
      // Re-protect the sector so only the entry is at fault.
      Bytes fresh = page;
      // CRC and code cover the first 512 main bytes only, so writing the new slice into the spare
      // area does not change what was summed.
      const Bytes rev = GroupReversed(fresh.data());
      const uint8_t crc = static_cast<uint8_t>(CrcModel(rev));
      const uint32_t code = CodeModel(rev);
      for (unsigned k = 0; k < 3; ++k) {
        page[kit::kMainBytes + 1 + k] = crc;
        for (unsigned i = 0; i < 4; ++i) page[kit::kMainBytes + 4 + 4 * k + i] = static_cast<uint8_t>(code >> (8 * i));
      }
    }
    pages.Set(2, 0, 0, page);
    r = Scan();
    ASSERT_TRUE(r.Ok()) << c.name;
    // Sockets 0, 1 and 3 still hold good pages, so one socket without a table decides the result
    // of the whole scan.
    EXPECT_EQ(r.value, static_cast<int>(SchemeDriver::kNoSchemeTable)) << c.name;
  }
  // A socket that is not active is not asked.
  EnableDuts(0x0B);
  // Mask 0x0B leaves out socket 2, whose page still carries the last case's bad entry, so the scan
  // finds a table again.
  r = Scan();
  EXPECT_EQ(r.value, static_cast<int>(SchemeDriver::kSchemeTable));
}

TEST_F(LexmarkScheme, ASocketLeftUnassignedGetsNoRecordAndIsNeverTranslated) {
  std::vector<uint32_t> seventeen;
  for (uint32_t b = 3; b < 20; ++b) seventeen.push_back(b);
  ASSERT_TRUE(StartWith(kBase, {{{}, seventeen, {}, {4}}}).Ok());
  ASSERT_EQ(FailReports().size(), 1u);
  EXPECT_EQ(FailReports()[0].mask, 0x02u);
  // The log numbers the sockets from the other end: index 1, mask 0x02, is DUT3, that is 4 - 1.
  // The DUT numbers in this test program's own failure texts are plain indices.
  EXPECT_TRUE(EventLogHas("Found too many bad blocks: 17, on DUT3, max allowed is 16 \n"));
  EXPECT_EQ(PageOf(0, 0, 1), nullptr);
  EXPECT_EQ(PageOf(0, 63, 1), nullptr);
  EXPECT_NE(PageOf(0, 0, 0), nullptr);
  EXPECT_TRUE(prog.host.Call("BlockNumTranslate", [&] { Translate(4); }).Ok());
  // Block 4 is bad on sockets 1 and 3. The unassigned socket yields kNone, the other its first
  // replacement, and neither raises an error.
  EXPECT_EQ(Translate(4), (Phys{4, kNone, 4, 16383}));

  // The next block of the reserved area inside the device: its reserve is withheld too.
  Params params = kBase;
  params.emplace_back("Lex: Next Block of Reserved Area", 8000);
  ASSERT_TRUE(StartWith(params, {{{100}, {}, {}, {}}}).Ok());
  EXPECT_EQ(Translate(100)[0], 7999u);
  // The reserve is now 8000 - 16 = 7984 up to 7999, while the last sixteen blocks of the device
  // stay withheld. Each edge is probed on both sides.
  for (uint32_t b : {7983u, 7984u, 7999u, 8000u, 16367u, 16368u})
    EXPECT_EQ(prog.host.IsSelected(kSelectProgram, b), b == 7983 || b == 8000 || b == 16367) << b;
}

TEST_F(LexmarkScheme, ErrorsCarryCodeLineFileAndMessage) {
  struct Row {
    const char* name;
    Params params;
    std::optional<uint32_t> bb_max;
    bool small_page;
    uint64_t refuse_alloc;
    RaisedError error;
  };
  const Params no_r{{"Lex: Manufactory ID", 0xEC}, {"Lex: Device ID", 0xD3}};
  auto with = [](Params p, const char* name, uint32_t v) {
    p.emplace_back(name, v);
    return p;
  };
  // The smaller of reserved count and bad-block limit is what must fit: 320 with a limit of 300 is
  // reported as 300. From byte 1024 a 2048-byte page holds 256 entries; with 512-byte pages 84 is
  // what page 0 holds from byte 176, (512 - 176) / 4. The value kN + 1 breaks both limits, and the
  // range check must answer first.
  const Row rows[] = {
      {"no maker", {{"Lex: Device ID", 1}, {kReservedName, 16}}, {}, false, 0,
       {553, 141, kFile, "Missed Special Feature 'Lex: Manufactory ID'"}},
      {"no device", {{"Lex: Manufactory ID", 1}, {kReservedName, 16}}, {}, false, 0,
       {553, 149, kFile, "Missed Special Feature 'Lex: Device ID'"}},
      {"no R", no_r, {}, false, 0, {553, 157, kFile, "Missed Special Feature 'Lex: Number of Reserved blocks'"}},
      {"R beyond the device", with(no_r, kReservedName, kN + 1), {}, false, 0,
       {553, 160, kFile, "the value of 'Lex: Number of Reserved blocks' is over range!"}},
      {"R beyond the table page", with(no_r, kReservedName, 257), {}, false, 0,
       {553, 163, kFile,
        "Invalid setting for \"Lex: Number of Reserved blocks\" (257 with the bad-block limit, the table page holds "
        "256 entries)"}},
      {"the limit beyond the table page", with(no_r, kReservedName, 320), 300, false, 0,
       {553, 163, kFile,
        "Invalid setting for \"Lex: Number of Reserved blocks\" (300 with the bad-block limit, the table page holds "
        "256 entries)"}},
      {"a small page holds 84", with(no_r, kReservedName, 85), 100, true, 0,
       {553, 163, kFile,
        "Invalid setting for \"Lex: Number of Reserved blocks\" (85 with the bad-block limit, the table page holds "
        "84 entries)"}},
      {"next below R", with(kBase, "Lex: Next Block of Reserved Area", 15), {}, false, 0,
       {553, 171, kFile,
        "Invalid setting for \"Lex: Next Block of Reserved Area\" (15, below 'Lex: Number of Reserved blocks')"}},
      {"memory refused", kBase, {}, false, 9, {553, 212, kFile, "No Enough memory allocated\n"}},
      {"info table refused", kBase, {}, false, 13, {32, 221, kFile, "assert failed: m_BadBlockInfo_p"}},
  };
  for (const Row& row : rows) {
    SchemeSetup s;
    s.scheme = kScheme;
    s.user_params = row.params;
    s.blk_bad_max = row.bb_max;
    if (row.small_page) s.page_size = 512, s.spare_size = 16, s.pages_per_blk = 32;
    EXPECT_EQ(ErrorOf(BuildRow(s, row.refuse_alloc)), row.error) << row.name;
    // Destroy runs after a failed build too, and the count that follows proves that a build broken
    // off halfway leaves no host memory behind.
    Destroy();
    EXPECT_EQ(prog.host.LiveBlocks(), 0u) << row.name;
  }
  // The smaller number is 256 in both pairs, exactly what fits, so either one may exceed the table
  // as long as the other does not.
  for (std::pair<uint32_t, uint32_t> ok : {std::pair<uint32_t, uint32_t>{256, 320}, {320, 256}}) {
    SchemeSetup s;
    s.scheme = kScheme;
    s.user_params = with(no_r, kReservedName, ok.first);
    s.blk_bad_max = ok.second;
    EXPECT_TRUE(BuildRow(s).Ok()) << ok.first;
  }
  // 40 without a message: a page out of range, a replacement beyond the device.
  ASSERT_TRUE(StartWith(with(kBase, "Lex: Next Block of Reserved Area", kN + 2), {{{}, {}, {5}, {}}}).Ok());
  // Next is two above the device, so block 5 would go to 16385 while the last block is 16383. The
  // start accepts this; the error comes only when block 5 is translated.
  sim::CallResult t = prog.host.Call("BlockNumTranslate", [&] { Translate(5); });
  EXPECT_EQ(ErrorOf(t), (RaisedError{40, 372, kFile, ""}));
  sim::CallResult p = prog.host.Call("PageDataGet", [&] { Page(0, 64); });
  EXPECT_EQ(ErrorOf(p), (RaisedError{40, 301, kFile, ""}));
}

// ---- Whole jobs ----

job::Placement LexmarkPlace() {
  return [](uint32_t log, const std::function<bool(uint32_t)>& factory_bad) {
    if (log >= kN - 16) return job::kNowhere;
    if (!factory_bad(log)) return log;
    std::vector<uint32_t> bad;
    // The whole device is searched in ascending order, because a replacement depends on the
    // block's position in the list and on the bad blocks at the top that the countdown skips.
    for (uint32_t b = 0; b < kN; ++b)
      if (factory_bad(b)) bad.push_back(b);
    const std::vector<Entry> e = Expected(bad);
    for (const Entry& x : e)
      if (x.bad == log) return x.repl;
    return job::kNowhere;
  };
}
// Runs during static initialisation, before any test body. The comma expression leaves true as the
// value, which the jobs assert before they rely on the placement.
const bool kPlacementRegistered = (job::RegisterPlacement(kScheme, LexmarkPlace()), true);

class LexmarkJob : public JobHarness {};

// Page 0 of a 2048-byte page carries the slice's 0x00 at spare byte 0, where the algorithm checks the image for a
// bad-block mark: programming block 0 is refused with the algorithm's own error, before anything is written.
TEST_F(LexmarkJob, TheRecordsSliceOnTheMarkByteIsRefusedByTheAlgorithm) {
  ASSERT_TRUE(kPlacementRegistered);
  job::Setup s;
  s.scheme = kScheme;
  s.params = kBase;
  s.image = job::Image(0, 4);
  Start(s);
  EXPECT_FALSE(Run({"powerup", "program"}));
  EXPECT_EQ(ErrorOf(Result("program")).code, 553u);
  EXPECT_TRUE(EventLogHas("Datafile has invalid bad block mark: blk=0, page=0 skt=4 BBmark != NULL i =  0\n") ||
              EventLogHas("Datafile has invalid bad block mark: blk=0, page=0\n"));
  for (unsigned dut = 0; dut < 4; ++dut) EXPECT_EQ(prog.Chip(dut)->ProgramCount(0, 0), 0u) << "DUT " << dut;
}

TEST_F(LexmarkJob, EverySocketGetsItsRelocatedBlocks) {
  ASSERT_TRUE(kPlacementRegistered);
  // Blocks 3, 5, 6 and 7 are among the selected ones, so real data is relocated. 16383 is itself a
  // candidate that socket 2 must skip.
  const std::array<std::vector<uint32_t>, 4> bad = {{{}, {5}, {3, 7, 16383}, {6, 16370}}};
  job::Setup s;
  s.scheme = kScheme;
  s.params = kBase;
  for (unsigned d = 0; d < 4; ++d)
    for (uint32_t b : bad[d]) s.bad[d].push_back({b});
  s.image = job::Image(0, 10);
  // Block 0 is left out because its page 0 is refused, as the test above shows, and the job could
  // not run to its end with it.
  s.select = std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9};
  Start(s);
  ASSERT_TRUE(Run({"powerup", "program", "verify", "powerdown"}));
  EXPECT_TRUE(prog.host.FailReports().empty());
  for (unsigned dut = 0; dut < 4; ++dut) EXPECT_TRUE(ImageAt(dut)) << "DUT " << dut;
  // On socket 2 block 3 takes 16382, since 16383 is bad, and block 7 takes 16381.
  EXPECT_EQ(PhysOf(2, 7), Expected(bad[2])[1].repl);
  EXPECT_TRUE(MarksIntact());
}

}  // namespace filesystem_lexmark_test
