// Schemes 206 "Datalight FlashFX Pro 3.3" and 208 "FlashFX Pro 3.3 with BCM5892": the header blocks, the
// replacements and the "dBBM5.00" header read back with a reader of its own (its CRC against zlib and a bit-by-bit
// model), the BCM5892 spare tag and codes against a bit-by-bit model of the sector code, the sockets reported, the
// errors, and whole jobs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "bbm/filesystem/BBMgr_Datalight_v33.h"
#include "codec/NandSwEcc.h"
#include "support/JobHarness.h"
#include "support/ProgsimRun.h"
#include "support/SchemeKit.h"
#include "support/SparseImageFile.h"
#include "support/TestBytes.h"
#include "support/UserParams.h"

#if defined(LM_HAVE_ZLIB)
#include <zlib.h>
#endif

namespace filesystem_ffx33_test {

using kit::Bytes;
using kit::Le32;
using kit::Listed;

constexpr uint32_t kScheme = 206;
constexpr uint32_t kBcm = 208;
constexpr const char* kFile = "BBMgr_Datalight_v33";
constexpr uint32_t kN = kit::kDevBlocks;
constexpr uint32_t kR = 384;
constexpr uint32_t kNone = 0xFFFFFFFFu;

// ---- The layout's expectations, written from the layout ----

struct Expected {
  bool placed = true;  // header blocks and every replacement inside the header's map
  uint32_t next = kN - 1, header = kN - 2;
  std::vector<std::pair<uint32_t, uint32_t>> repl;  // listed block, replacement
};

// Whether block c would also receive image data of its own (its image block holds data).
using HoldsData = std::function<bool(uint32_t)>;
bool AllHoldData(uint32_t) { return true; }

// The map reaches r + 2 blocks down from the top; the two below the reserve serve only where holds() is false.
Expected Expect(const std::vector<uint32_t>& bad, uint32_t r = kR, uint32_t n = kN,
                const HoldsData& holds = AllHoldData) {
  Expected x;
  auto lower = [&](uint32_t& v) {
    while (Listed(bad, v)) --v;
  };
  lower(x.next);
  x.header = x.next - 1;
  lower(x.header);
  if (x.next <= n - r || x.header < n - r) x.placed = false;
  std::vector<uint32_t> sorted = bad;
  std::sort(sorted.begin(), sorted.end());
  uint32_t c = n;
  for (uint32_t b : sorted) {
    if (b > n - r) {
      x.repl.emplace_back(b, b);
      continue;
    }
    do --c;
    while (c == x.next || c == x.header || Listed(bad, c));
    if (c + 2 < n - r || (c < n - r && holds(c))) {
      x.placed = false;
      break;
    }
    x.repl.emplace_back(b, c);
  }
  return x;
}

// IEEE 802.3 CRC-32, bit by bit from its definition.
uint32_t Crc32Bitwise(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
  }
  return ~c;
}

struct Header {
  std::string fault;
  uint32_t serial = 0, area = 0, next = 0, crc = 0;
  std::vector<uint32_t> map;  // entry k: physical block n - 1 - k
};

// The header from the first bytes of a header page's main area.
Header ReadHeader(const uint8_t* p, uint32_t n = kN) {
  Header h;
  if (std::memcmp(p, "dBBM5.00", 8) != 0) h.fault = "signature";
  h.serial = Le32(p + 8);
  h.area = uint32_t(p[20]) | p[21] << 8;
  h.next = Le32(p + 36);
  h.crc = Le32(p + 44);
  if (Le32(p + 12) != 12 || (p[16] | p[17] << 8) != 64 || p[18] != 11 || p[19] != 0 || p[22] != 0 || p[23] != 0 ||
      Le32(p + 24) != n - h.area || Le32(p + 28) != h.area || Le32(p + 32) != 1 || p[39] != 0 || Le32(p + 40) != 0)
    h.fault = "a fixed field";
  for (uint32_t k = 0; k < h.area; ++k) h.map.push_back(Le32(p + 48 + 4 * k));
  Bytes copy(p, p + 48 + 4 * h.area);
  std::memset(copy.data() + 44, 0, 4);
  if (Crc32Bitwise(copy.data(), copy.size()) != h.crc) h.fault = "CRC";
  return h;
}

std::vector<uint32_t> ExpectedMap(const Expected& x, uint32_t area = kR + 2, uint32_t n = kN) {
  std::vector<uint32_t> map(area, kNone);
  for (const auto& r : x.repl) map[n - 1 - r.second] = r.first & 0x0FFFFFFFu;
  map[n - 1 - x.header] = x.header | 0x10000000u;
  map[n - 1 - x.next] = x.next | 0x10000000u;
  return map;
}

::testing::AssertionResult IsHeaderOf(const uint8_t* page, const Expected& x, uint32_t r = kR) {
  if (page == nullptr) return ::testing::AssertionFailure() << "no page";
  const Header h = ReadHeader(page);
  if (!h.fault.empty()) return ::testing::AssertionFailure() << h.fault;
  if (h.area != r + 2 || h.next != x.next) return ::testing::AssertionFailure() << "area or next block";
  if (h.map != ExpectedMap(x, r + 2)) return ::testing::AssertionFailure() << "map";
  const uint32_t end = 48 + 4 * (r + 2);
  if (!std::all_of(page + end, page + kit::kMainBytes, [](uint8_t b) { return b == 0xFF; }))
    return ::testing::AssertionFailure() << "bytes after the header are not 0xFF";
  return ::testing::AssertionSuccess();
}

// ---- The schemes in the kit ----

class Ffx33Scheme : public SchemeKit {
 protected:
  SchemeSetup With(uint32_t scheme, const kit::BadBlocks& bad = {}) {
    SchemeSetup s;
    s.scheme = scheme;
    s.bad = bad;
    return s;
  }
};

const kit::BadBlocks kLists = {{{5}, {16382, 16383}, {16000, 16383}, {}}};

TEST_F(Ffx33Scheme, HeaderBlocksReplacementsAndHeaderOfEachSocket) {
  SetWindow(kit::ImageWindow::Blocks(kN - 4, 4));
  ASSERT_TRUE(Start(With(kScheme, kLists)).Ok());
  EXPECT_EQ(ProgBlocks(), kN);
  EXPECT_EQ(ReadBlocks(), kN);
  EXPECT_TRUE(FailReports().empty());
  EXPECT_TRUE(EventLogHas("Please note the blocks from #16000 to #16383 of data file will be truncated as this is bad "
                          "block reserved area!\n"));
  EXPECT_TRUE(EventLogHas("Please NOTE that LOAD FROM MASTER with this BBM might cannot work!\n"));
  EXPECT_TRUE(DebugHas("m_blk_bad_max = 0x180 m_ReservedAreaBlocks = 0x182"));
  // The top R blocks are deselected except the header block.
  for (uint32_t b : {15999u, 16000u, 16381u, 16382u, 16383u})
    EXPECT_EQ(prog.host.IsSelected(kSelectProgram, b), b == 15999 || b == 16382) << b;

  for (unsigned d = 0; d < 4; ++d) {
    const Expected x = Expect(kLists[d]);
    ASSERT_TRUE(x.placed);
    EXPECT_EQ(Translate(kN - 2)[d], x.header) << "DUT " << d;
    for (const auto& r : x.repl)
      if (r.first != kN - 2) {
        EXPECT_EQ(Translate(r.first)[d], r.second) << "DUT " << d << " block " << r.first;
      }
    EXPECT_TRUE(IsHeaderOf(PageOf(kN - 2, 0, d), x)) << "DUT " << d;
  }
  // The layout's examples.
  EXPECT_EQ(Translate(5), (Phys{16381, 5, 5, 5}));
  EXPECT_EQ(Translate(kN - 2), (Phys{16382, 16380, 16381, 16382}));
  EXPECT_EQ(Translate(16000), (Phys{16000, 16000, 16380, 16000}));
  EXPECT_EQ(ReadHeader(PageOf(kN - 2, 0, 1)).next, 16381u);
  const uint8_t* dut0 = PageOf(kN - 2, 0, 0);
  EXPECT_EQ(Bytes(dut0 + 56, dut0 + 60), (Bytes{0x05, 0x00, 0x00, 0x00}));
  const uint8_t* dut1 = PageOf(kN - 2, 0, 1);
  EXPECT_EQ(Bytes(dut1 + 48, dut1 + 56), (Bytes{0xFF, 0x3F, 0x00, 0x00, 0xFE, 0x3F, 0x00, 0x00}));
  // The clean socket: every byte up to the CRC, the map's first entries and the CRC itself.
  const uint8_t* clean = PageOf(kN - 2, 0, 3);
  const Bytes fields = {0x64, 0x42, 0x42, 0x4D, 0x35, 0x2E, 0x30, 0x30, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00,
                        0x00, 0x40, 0x00, 0x0B, 0x00, 0x82, 0x01, 0x00, 0x00, 0x7E, 0x3E, 0x00, 0x00, 0x82, 0x01,
                        0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xFF, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(Bytes(clean, clean + 44), fields);
  EXPECT_EQ(Bytes(clean + 44, clean + 56), (Bytes{0x0F, 0x44, 0x73, 0x9A, 0xFF, 0x3F, 0x00, 0x10, 0xFE, 0x3F, 0x00, 0x10}));
  // Pages behind the header and the header page's spare area are the image's.
  EXPECT_EQ(Source(kN - 2, 1, 0), PageRef::Image(kN - 2, 1));
  EXPECT_EQ(Source(kN - 4, 0, 0), PageRef::Image(kN - 4, 0));
  const uint8_t* image = Window().Begin() + 2 * uint64_t(kit::kPagesPerBlk) * kit::kPageBytes;
  EXPECT_EQ(std::memcmp(dut0 + kit::kMainBytes, image + kit::kMainBytes, kit::kPageBytes - kit::kMainBytes), 0);
  EXPECT_EQ(ReadSource(kN - 2, 0), PageRef::Image(kN - 2, 0));
}

TEST_F(Ffx33Scheme, TheHeaderCrcIsZlibsCrc32) {
#if defined(LM_HAVE_ZLIB)
  for (const kit::BadBlocks& bad : {kit::BadBlocks{}, kLists}) {
    SetWindow(kit::ImageWindow::Blocks(kN - 2, 1));
    ASSERT_TRUE(StartRow(With(kScheme, bad)).Ok());
    for (unsigned d = 0; d < 4; ++d) {
      Bytes header(PageOf(kN - 2, 0, d), PageOf(kN - 2, 0, d) + 1592);
      const uint32_t stored = Le32(header.data() + 44);
      std::memset(header.data() + 44, 0, 4);
      EXPECT_EQ(stored, static_cast<uint32_t>(crc32(0L, header.data(), static_cast<uInt>(header.size()))))
          << "DUT " << d;
    }
  }
#else
  GTEST_SKIP() << "zlib is not available in this configuration: CRC-32 cross-check skipped";
#endif
}

TEST_F(Ffx33Scheme, TheReserveFollowsBbMaxAllowedAndTheSerialNumber) {
  struct Case {
    kit::Params params;
    uint32_t r;
    uint32_t serial;
  };
  const Case cases[] = {{{}, 384, 0},
                        {{{"BB: max allowed", 16384}}, 384, 0},
                        {{{"BB: max allowed", 100}, {"Serial Number", 0x12345678}}, 100, 0x12345678},
                        {{{"BB: max allowed", 2}}, 2, 0}};
  for (const Case& c : cases) {
    SchemeSetup s = With(kScheme, {{{5}, {}, {}, {}}});
    s.user_params = c.params;
    SetWindow(kit::ImageWindow::Blocks(kN - 2, 1));
    if (c.r == 2) s.bad = {};
    ASSERT_TRUE(StartRow(s).Ok()) << c.r;
    const Header h = ReadHeader(PageOf(kN - 2, 0, 0));
    EXPECT_EQ(h.fault, "") << c.r;
    EXPECT_EQ(h.area, c.r + 2);
    EXPECT_EQ(h.serial, c.serial);
    EXPECT_EQ(h.map, ExpectedMap(Expect(s.bad[0], c.r), c.r + 2));
    EXPECT_EQ(scheme->BadBlkCapacity(), c.r + 1);
  }
  // A smaller image: the header goes to its block img_blocks - 2.
  SchemeSetup s = With(kScheme);
  s.img_blocks = 16000;
  SetWindow(kit::ImageWindow::Blocks(15998, 1));
  ASSERT_TRUE(StartRow(s).Ok());
  EXPECT_TRUE(EventLogHas("WARNNING!!!!Only #16000 blocks had been supported by the algo while this chips has #16384 "
                          "blocks, Please note the block#15998th within your data file have to be empty, otherwise "
                          "this BBM CANNOT work properly!\n"));
  EXPECT_EQ(Translate(15998), (Phys{16382, 16382, 16382, 16382}));
  EXPECT_TRUE(IsHeaderOf(PageOf(15998, 0, 2), Expect({})));
}

// Sockets whose header blocks or replacements do not fit: one report each, nothing mapped, and no map entry beyond
// the header. The host's image holds data everywhere (zeros), so no replacement goes below the reserved area.
TEST_F(Ffx33Scheme, SocketsWithoutRoomAreReportedOnceAndGetNothing) {
  kit::SparseImageFile file("ffx33_zeros.bin", uint64_t(kN) * kit::kPagesPerBlk * kit::kPageBytes);
  std::string error;
  ASSERT_TRUE(prog.host.MapImage(file.Path(), &error)) << error;
  std::vector<uint32_t> below;  // 99 blocks below a reserve of 100: 98 free reserved blocks
  for (uint32_t b = 1000; b < 1099; ++b) below.push_back(b);
  std::vector<uint32_t> top;  // the whole reserve of 100
  for (uint32_t b = kN - 100; b < kN; ++b) top.push_back(b);
  std::vector<uint32_t> fits(below.begin(), below.end() - 1);
  const std::vector<uint32_t> all_but_top(top.begin(), top.end() - 1);  // only N - 1 good
  const std::vector<uint32_t> all_but_first(top.begin() + 1, top.end());  // only the reserve's first block good
  struct Case {
    const char* name;
    kit::BadBlocks bad;
    uint8_t active;
    std::vector<uint8_t> answers;
    std::vector<std::string> lines;
    std::vector<uint8_t> masks;
    bool stop;
  };
  const Case cases[] = {
      {"replacements run out", {{{}, below, {}, {}}}, 0x0F, {1},
       {"FAILED to found a replacement block for block 1098 at dut1"}, {0x02}, false},
      {"no header block", {{{}, {}, top, {}}}, 0x0F, {1}, {"FAILED to found m_HeaderPhyBlockNext at dut2"}, {0x04},
       false},
      {"stop", {{{}, {}, top, below}}, 0x0F, {0}, {"FAILED to found m_HeaderPhyBlockNext at dut2"}, {0x04}, true},
      {"a spare header block and no header block below it", {{{}, {}, {}, all_but_top}}, 0x0F, {1},
       {"FAILED to found m_HeaderPhyBlock at dut3"}, {0x08}, false},
      {"the spare header block may not be the reserve's first block", {{{}, all_but_first, {}, {}}}, 0x0F, {1},
       {"FAILED to found m_HeaderPhyBlockNext at dut1"}, {0x02}, false},
      {"98 fit", {{fits, {}, {}, {}}}, 0x0F, {}, {}, {}, false},
      {"a disabled socket is not reported", {{below, {}, {}, {}}}, 0x0E, {}, {}, {}, false},
  };
  for (const Case& c : cases) {
    SchemeSetup s = With(kScheme, c.bad);
    s.user_params = {{"BB: max allowed", 100}};
    s.active_duts = c.active;
    SetWindow(kit::ImageWindow::Blocks(kN - 2, 1));
    Fresh();
    for (uint8_t a : c.answers) prog.host.PushFailAnswer(a);
    sim::CallResult r = Start(s);
    ASSERT_TRUE(r.Ok()) << c.name << ": " << ErrorOf(r);
    EXPECT_EQ(r.value != 0, c.stop) << c.name;
    std::vector<std::string> lines;
    for (const std::string& l : EventLog())
      if (l.rfind("FAILED", 0) == 0) lines.push_back(l);
    EXPECT_EQ(lines, c.lines) << c.name;
    std::vector<uint8_t> masks;
    for (const sim::FailReport& f : FailReports()) {
      masks.push_back(f.mask);
      EXPECT_EQ(f.op, AlgorithmTypes::READ);
      EXPECT_EQ(f.address, 0u);
      EXPECT_EQ(f.data, 1u);
    }
    EXPECT_EQ(masks, c.masks) << c.name;
    if (c.stop) continue;
    for (unsigned d = 0; d < 4; ++d) {
      const Expected x = Expect(c.bad[d], 100);
      const bool mapped = x.placed;
      EXPECT_EQ(PageOf(kN - 2, 0, d) != nullptr, mapped) << c.name << " DUT " << d;
      EXPECT_EQ(Translate(kN - 2)[d] == kNone, !mapped) << c.name << " DUT " << d;
      for (uint32_t b : c.bad[d]) {
        const uint32_t phys = Translate(b)[d];
        if (!mapped) {
          EXPECT_EQ(phys, kNone) << c.name << " DUT " << d << " block " << b;
        } else {
          EXPECT_GE(phys, kN - 100) << c.name << " DUT " << d << " block " << b;
        }
      }
      if (mapped) {
        EXPECT_TRUE(IsHeaderOf(PageOf(kN - 2, 0, d), x, 100)) << c.name << " DUT " << d;
      }
    }
  }
}

// The header's map covers R + 2 blocks: below the reserved area its two lowest blocks take replacements where the
// image leaves them empty (or they lie beyond it, or one is the header's own logical block, which goes to the
// header block); where the image holds data there, the candidate is refused. That logical block's own empty data
// is then not programmed on that socket.
TEST_F(Ffx33Scheme, ReplacementsReachTheMapsTwoBlocksBelowTheReserveWhereTheImageIsEmpty) {
  constexpr uint32_t kLow = kN - kR;  // 16000; the map reaches 15998
  constexpr uint64_t kBlockBytes = uint64_t(kit::kPagesPerBlk) * kit::kPageBytes;
  auto run = [](uint32_t count, std::vector<uint32_t> more = {}) {
    std::vector<uint32_t> v;
    for (uint32_t b = 1000; b < 1000 + count; ++b) v.push_back(b);
    v.insert(v.end(), more.begin(), more.end());
    return v;
  };
  struct Case {
    const char* name;
    std::vector<uint32_t> bad;    // DUT 0's bad blocks (at most R: the base refuses more)
    std::vector<uint32_t> empty;  // image blocks erased (0xFF); every other block holds zeros
    uint32_t img_blocks;
    const char* failed;           // the line of the refusal, or none
  };
  const Case cases[] = {
      {"384 fit", run(384), {15998, 15999}, kN, nullptr},
      {"15998 holds data", run(384), {15999}, kN, "FAILED to found a replacement block for block 1383 at dut0"},
      {"383 with 15998 holding data", run(383), {15999}, kN, nullptr},
      {"both hold data: 382 fit", run(382), {}, kN, nullptr},
      {"both hold data: 383 do not", run(383), {}, kN, "FAILED to found a replacement block for block 1382 at dut0"},
      {"15998 is the header's logical block", run(384), {15999}, 16000, nullptr},
      {"both beyond the image", run(384), {}, 15998, nullptr},
      {"both bad: the map ends", run(382, {15998, 15999}), {15998, 15999}, kN,
       "FAILED to found a replacement block for block 15998 at dut0"},
  };
  const Bytes erased(kBlockBytes, 0xFF);
  std::vector<std::unique_ptr<kit::SparseImageFile>> files;  // mapped by the host until the test ends
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    files.push_back(std::make_unique<kit::SparseImageFile>(("ffx33_below_" + std::to_string(files.size())).c_str(),
                                                           kN * kBlockBytes));
    for (uint32_t b : c.empty) files.back()->Write(b * kBlockBytes, erased.data(), erased.size());
    std::string error;
    ASSERT_TRUE(prog.host.MapImage(files.back()->Path(), &error)) << error;
    SchemeSetup s = With(kScheme, {{c.bad, {}, {}, {}}});
    s.img_blocks = c.img_blocks;
    const uint32_t head = c.img_blocks - 2;
    SetWindow(kit::ImageWindow::Blocks(head, 1));
    ASSERT_TRUE(StartRow(s).Ok());
    const HoldsData holds = [&](uint32_t b) {
      return b < c.img_blocks && b != head && std::find(c.empty.begin(), c.empty.end(), b) == c.empty.end();
    };
    const Expected x = Expect(s.bad[0], kR, kN, holds);
    EXPECT_EQ(x.placed, c.failed == nullptr);
    std::vector<std::string> lines;
    for (const std::string& l : EventLog())
      if (l.rfind("FAILED", 0) == 0) lines.push_back(l);
    EXPECT_EQ(lines, c.failed ? std::vector<std::string>{c.failed} : std::vector<std::string>{});
    EXPECT_EQ(FailReports().size(), c.failed ? 1u : 0u);
    if (c.failed != nullptr) {
      EXPECT_EQ(PageOf(head, 0, 0), nullptr);
      EXPECT_EQ(Translate(1000)[0], kNone);
      continue;
    }
    EXPECT_TRUE(IsHeaderOf(PageOf(head, 0, 0), x));
    for (const auto& r : x.repl) EXPECT_EQ(Translate(r.first)[0], r.second) << r.first;
    // The blocks below the reserve: a replacement's block gets no data of its own; elsewhere a block is itself.
    for (uint32_t b : {kLow - 2, kLow - 1}) {
      if (b == head) continue;
      const bool taken = std::any_of(x.repl.begin(), x.repl.end(), [&](const auto& r) { return r.second == b; });
      EXPECT_EQ(Translate(b), (Phys{taken ? kNone : b, b, b, b})) << b;
    }
  }
  // The header reader sees the last entry of a full map: block 1383 on 15998, at bytes 1588..1591.
  kit::SparseImageFile file("ffx33_full.bin", kN * kBlockBytes);
  for (uint32_t b : {15998u, 15999u}) file.Write(b * kBlockBytes, erased.data(), erased.size());
  std::string error;
  ASSERT_TRUE(prog.host.MapImage(file.Path(), &error)) << error;
  SetWindow(kit::ImageWindow::Blocks(kN - 2, 1));
  ASSERT_TRUE(StartRow(With(kScheme, {{run(384), {}, {}, {}}})).Ok());
  const uint8_t* page = PageOf(kN - 2, 0, 0);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(Bytes(page + 1584, page + 1596), (Bytes{0x66, 0x05, 0x00, 0x00, 0x67, 0x05, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(ReadHeader(page).map[kR + 1], 1383u);
}

// A short image where a candidate's image block must be read.
TEST_F(Ffx33Scheme, ACandidatesImageBlockTheHostCannotGiveIsAnError) {
  SchemeSetup s = With(kScheme, {{{1000, 1001, 1002, 1003}, {}, {}, {}}});
  s.user_params = {{"BB: max allowed", 4}};
  SetHostImage(8);
  sim::CallResult r = StartRow(s);
  EXPECT_EQ(ErrorOf(r), (RaisedError{552, BBMgrDatalight_v33::kLineImageBuf, kFile, "ImageBufGet Failed"}));
}

TEST_F(Ffx33Scheme, ErrorsCarryCodeLineFileAndMessage) {
  struct Row {
    const char* name;
    SchemeSetup setup;
    RaisedError error;
  };
  auto with = [](std::function<void(SchemeSetup&)> f) {
    SchemeSetup s;
    s.scheme = kScheme;
    f(s);
    return s;
  };
  const Row rows[] = {
      {"a reserve without room for the header blocks", with([](SchemeSetup& s) { s.user_params = {{"BB: max allowed", 1}}; }),
       {553, BBMgrDatalight_v33::kLineReserveTooSmall, kFile, "Reserved area of 1 blks cannot hold the 2 header blocks"}},
      {"a header of 65536 bytes", with([](SchemeSetup& s) { s.user_params = {{"BB: max allowed", 16370}}; }),
       {553, BBMgrDatalight_v33::kLineHeaderTooLarge, kFile, "Reserved area of 16370 blks makes the header 65536 bytes (65535 at most)"}},
      {"an image of one block", with([](SchemeSetup& s) { s.img_blocks = 1; }),
       {553, BBMgrDatalight_v33::kLineImageBlocks, kFile, "Image blks (1) do not fit device blks (16384)"}},
      {"an image beyond the device", with([](SchemeSetup& s) { s.img_blocks = kN + 1; }),
       {553, BBMgrDatalight_v33::kLineImageBlocks, kFile, "Image blks (16385) do not fit device blks (16384)"}},
  };
  for (const Row& row : rows) EXPECT_EQ(ErrorOf(BuildRow(row.setup)), row.error) << row.name;
  // The largest header the CRC's index still covers.
  EXPECT_TRUE(BuildRow(with([](SchemeSetup& s) { s.user_params = {{"BB: max allowed", 16369}}; })).Ok());
}

// ---- The BCM5892 sector code ----

// The code from its definition, bit by bit: P(x = a) over the data bits whose byte-index or bit-in-byte bit x is a.
uint32_t SwEccModel(const uint8_t* d, uint32_t n) {
  uint32_t v = 0;
  auto parity = [&](bool index, unsigned x, unsigned a) {
    unsigned p = 0;
    for (uint32_t i = 0; i < 512; ++i)
      for (unsigned b = 0; b < 8; ++b) {
        const unsigned bit = i < n ? (d[i] >> b) & 1u : 0u;
        const unsigned sel = index ? (i >> x) & 1u : (b >> x) & 1u;
        if (sel == a) p ^= bit;
      }
    return p;
  };
  for (unsigned j = 0; j < 3; ++j) v |= parity(false, j, 1) << j | parity(false, j, 0) << (12 + j);
  for (unsigned k = 0; k < 9; ++k) v |= parity(true, k, 1) << (3 + k) | parity(true, k, 0) << (15 + k);
  return v;
}

TEST(NandSwEcc, VectorsAndTheBitByBitModel) {
  Bytes zeros(512, 0), ones(512, 0xFF), one_bit(512, 0);
  one_bit[77] = 0x10;
  EXPECT_EQ(codec::NANDCalcSwEcc(zeros.data(), 512), 0u);
  EXPECT_EQ(codec::NANDCalcSwEcc(ones.data(), 512), 0u);
  EXPECT_EQ(codec::NANDCalcSwEcc(one_bit.data(), 512), 0xD9326Cu);
  uint32_t seed = 7;
  for (uint32_t n : {512u, 511u, 300u, 32u, 8u, 1u}) {
    Bytes data(512);
    for (uint8_t& b : data) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
    EXPECT_EQ(codec::NANDCalcSwEcc(data.data(), n), SwEccModel(data.data(), n)) << n;
  }
}

class Bcm5892Scheme : public Ffx33Scheme {
 public:
  // The spare area a header page must carry: the tag, the sector codes of its main area and the spare code.
  static Bytes SpareOf(const uint8_t* page, unsigned offset = 32) {
    Bytes sp(page + kit::kMainBytes, page + kit::kPageBytes);
    sp[1] = 0x0F;
    const uint8_t tag[] = {0x42, 0x64, 0xD9, 0x12};
    std::copy(tag, tag + 4, sp.begin() + 2);
    for (unsigned k = 0; k < 4; ++k) {
      const uint32_t e = ~SwEccModel(page + 512 * k, 512);
      for (unsigned i = 0; i < 3; ++i) sp[offset + 3 * k + i] = static_cast<uint8_t>(e >> (8 * i));
    }
    Bytes buf(512, 0xFF);
    std::copy(sp.begin(), sp.begin() + 32, buf.begin());
    const uint32_t x = ~SwEccModel(buf.data(), 512);
    sp[offset + 12] = static_cast<uint8_t>(x);
    sp[offset + 13] = static_cast<uint8_t>(((x >> 12) & 0xF) | ((x >> 16) & 0xF) << 4);
    return sp;
  }
};

TEST_F(Bcm5892Scheme, HeaderPagesCarryTheTagAndCodesAllElseIsScheme206s) {
  SetWindow(kit::ImageWindow::Blocks(kN - 2, 1));
  // The image's header-block page 0 with an erased spare area.
  std::memset(Window().Begin() + kit::kMainBytes, 0xFF, kit::kPageBytes - kit::kMainBytes);
  ASSERT_TRUE(Start(With(kBcm, kLists)).Ok());
  EXPECT_TRUE(EventLogHas("ECC result store from #32 byte of spare area, 0 based.\n"));
  EXPECT_TRUE(DebugHas("BBMgrDatalight_v33_BCM5892 construct"));
  EXPECT_TRUE(DebugHas("BBMgrDatalight_v33_BCM5892 Initialize()"));
  std::array<Bytes, 4> bcm;
  for (unsigned d = 0; d < 4; ++d) {
    const uint8_t* page = PageOf(kN - 2, 0, d);
    ASSERT_NE(page, nullptr);
    bcm[d].assign(page, page + kit::kPageBytes);
    EXPECT_TRUE(IsHeaderOf(page, Expect(kLists[d]))) << "DUT " << d;
    EXPECT_EQ(Bytes(page + kit::kMainBytes, page + kit::kPageBytes), SpareOf(page)) << "DUT " << d;
  }
  // The layout's example: FF 0F 42 64 D9 12, FF x 26, the sector codes, C2 C2, then FF.
  const Bytes& sp = bcm[3];
  EXPECT_EQ(Bytes(sp.begin() + 2048, sp.begin() + 2054), (Bytes{0xFF, 0x0F, 0x42, 0x64, 0xD9, 0x12}));
  EXPECT_TRUE(std::all_of(sp.begin() + 2054, sp.begin() + 2080, [](uint8_t b) { return b == 0xFF; }));
  EXPECT_EQ(Bytes(sp.begin() + 2092, sp.begin() + 2094), (Bytes{0xC2, 0xC2}));
  EXPECT_TRUE(std::all_of(sp.begin() + 2094, sp.end(), [](uint8_t b) { return b == 0xFF; }));

  // Scheme 206 on the same chips: the same main areas, translations and other pages.
  const std::vector<Phys> translated = TranslateRange(kN - 4, 4);
  ASSERT_TRUE(StartRow(With(kScheme, kLists)).Ok());
  EXPECT_EQ(TranslateRange(kN - 4, 4), translated);
  for (unsigned d = 0; d < 4; ++d) {
    const uint8_t* page = PageOf(kN - 2, 0, d);
    EXPECT_EQ(std::memcmp(page, bcm[d].data(), kit::kMainBytes), 0) << "DUT " << d;
    EXPECT_TRUE(std::all_of(page + kit::kMainBytes, page + kit::kPageBytes, [](uint8_t b) { return b == 0xFF; }));
  }
  EXPECT_EQ(Source(kN - 2, 1, 0), PageRef::Image(kN - 2, 1));
}

TEST_F(Bcm5892Scheme, TheCodeOffsetMustKeepTheCodesInsideTheSpareArea) {
  struct Case {
    uint32_t value;
    unsigned offset;
    const char* warning;
  };
  const Case cases[] = {
      {50, 50, nullptr},
      {51, 32, "WARNNING! The value 51 of [ECC store from] is invalid, max #50 allowed\n"},
      {52, 32, "WARNNING! The value 52 of [ECC store from] is invalid, max #50 allowed\n"},
      {6, 6, nullptr},
      {0, 32, "WARNNING! The value 0 of [ECC store from] is invalid, min #6 allowed\n"},
  };
  for (const Case& c : cases) {
    SchemeSetup s = With(kBcm);
    s.user_params = {{"ECC store from", c.value}};
    SetWindow(kit::ImageWindow::Blocks(kN - 2, 1));
    std::memset(Window().Begin() + kit::kMainBytes, 0xFF, kit::kPageBytes - kit::kMainBytes);
    ASSERT_TRUE(StartRow(s).Ok()) << c.value;
    bool warned = false;
    for (const std::string& l : EventLog()) warned = warned || l.rfind("WARNNING! The value", 0) == 0;
    EXPECT_EQ(warned, c.warning != nullptr) << c.value;
    if (c.warning != nullptr) {
      EXPECT_TRUE(EventLogHas(c.warning)) << c.value;
    }
    EXPECT_TRUE(EventLogHas("ECC result store from #" + std::to_string(c.offset) + " byte of spare area, 0 based.\n"));
    const uint8_t* page = PageOf(kN - 2, 0, 0);
    EXPECT_EQ(Bytes(page + kit::kMainBytes, page + kit::kPageBytes), SpareOf(page, c.offset)) << c.value;
  }
}

TEST_F(Bcm5892Scheme, SmallPagesTagTheFirstSpareBytes) {
  SchemeSetup s = With(kBcm);
  s.page_size = 512;
  s.spare_size = 16;
  SetWindow(kit::ImageWindow::Blocks(kN - 2, 1, kit::kPagesPerBlk, 512, 528));
  for (uint32_t p = 0; p < 4; ++p) std::memset(Window().Begin() + 528 * p + 512, 0xFF, 16);
  ASSERT_TRUE(StartRow(s).Ok());
  EXPECT_TRUE(EventLogHas("ECC result store from #8 byte of spare area, 0 based.\n"));
  // The header's 1592 bytes on pages 0..3; page 3 ends in 0xFF.
  for (uint32_t page = 0; page < 4; ++page) {
    const uint8_t* p = PageOf(kN - 2, page, 0);
    ASSERT_NE(p, nullptr);
    const uint32_t e = ~SwEccModel(p, 512);
    EXPECT_EQ(Bytes(p + 512, p + 528), (Bytes{0x42, 0x64, 0xD9, 0x12, 0x0F, 0xFF, 0xFF, 0xFF, static_cast<uint8_t>(e),
                                              static_cast<uint8_t>(e >> 8), static_cast<uint8_t>(e >> 16), 0xE2, 0xE2,
                                              0xFF, 0xFF, 0xFF}))
        << "page " << page;
  }
  EXPECT_EQ(Source(kN - 2, 4, 0), PageRef::Image(kN - 2, 4));
}

// ---- Whole jobs ----

job::Placement Ffx33Place() {
  return [](uint32_t log, const std::function<bool(uint32_t)>& factory_bad) {
    if (log >= kN - kR) return job::kNowhere;
    if (!factory_bad(log)) return log;
    std::vector<uint32_t> bad;
    for (uint32_t b = 0; b < kN; ++b)
      if (factory_bad(b)) bad.push_back(b);
    for (const auto& r : Expect(bad).repl)
      if (r.first == log) return r.second;
    return job::kNowhere;
  };
}
const bool kPlacementRegistered =
    (job::RegisterPlacement(kScheme, Ffx33Place()), job::RegisterPlacement(kBcm, Ffx33Place()), true);

class Ffx33Job : public JobHarness, public ::testing::WithParamInterface<std::tuple<uint32_t, bool>> {};

TEST_P(Ffx33Job, OfTheReserveOnlyTheHeaderAndTheReplacementsAreProgrammed) {
  ASSERT_TRUE(kPlacementRegistered);
  const std::array<std::vector<uint32_t>, 4> bad = {{{5}, {16382, 16383}, {16000, 16383}, {}}};
  const uint32_t scheme = std::get<0>(GetParam());
  {
    job::Setup s;
    s.scheme = scheme;
    s.accelerated = std::get<1>(GetParam());
    for (unsigned d = 0; d < 4; ++d)
      for (uint32_t b : bad[d]) s.bad[d].push_back({b});
    s.image = job::Image(0, 8);
    Start(s);
    ASSERT_TRUE(Run({"powerup", "program", "verify"})) << scheme;
    for (unsigned dut = 0; dut < 4; ++dut) EXPECT_TRUE(ImageAt(dut)) << scheme << " DUT " << dut;
    const job::Image data = m_setup.image;
    m_setup.image = job::Image(kN - 8, 8);
    ASSERT_TRUE(Run({"program", "verify", "powerdown"})) << scheme;
    EXPECT_TRUE(prog.host.FailReports().empty());
    prog.bus.Flush();
    for (unsigned d = 0; d < 4; ++d) {
      const Expected x = Expect(bad[d]);
      const sim::NandChip* chip = prog.Chip(d);
      uint8_t cells[job::kPageBytes];
      chip->ReadPage(x.header, 0, cells);
      EXPECT_TRUE(IsHeaderOf(cells, x)) << scheme << " DUT " << d;
      const uint8_t* want = m_setup.image.Page(kN - 2, 0);
      if (scheme == kScheme) {
        EXPECT_EQ(std::memcmp(cells + job::kMainBytes, want + job::kMainBytes, job::kPageBytes - job::kMainBytes), 0);
      } else {
        EXPECT_EQ(Bytes(cells + job::kMainBytes, cells + job::kPageBytes), Bcm5892Scheme::SpareOf(cells));
      }
      for (uint32_t p = 1; p < job::kPages; ++p) {
        chip->ReadPage(x.header, p, cells);
        ASSERT_EQ(std::memcmp(cells, m_setup.image.Page(kN - 2, p), job::kPageBytes), 0) << "DUT " << d << " page " << p;
      }
      // Replacements of the image's blocks hold their data.
      std::set<uint32_t> programmed{x.header};
      for (const auto& r : x.repl) {
        if (r.first == r.second || !data.Holds(r.first)) continue;
        programmed.insert(r.second);
        for (uint32_t p = 0; p < job::kPages; ++p) {
          chip->ReadPage(r.second, p, cells);
          ASSERT_EQ(std::memcmp(cells, data.Page(r.first, p), job::kPageBytes), 0) << "DUT " << d << " " << r.first;
        }
      }
      for (uint32_t b = kN - kR; b < kN; ++b)
        for (uint32_t p = 0; p < job::kPages; ++p)
          ASSERT_EQ(chip->ProgramCount(b, p) != 0, programmed.count(b) != 0)
              << scheme << " DUT " << d << " block " << b << " page " << p;
    }
    EXPECT_TRUE(MarksIntact());
  }
}

// "BB: max allowed" 4: the header's map covers blocks 16378..16383. Socket 1 (DUT 3) with bad blocks 5, 6, 7 and
// DUT 0 with 4..7 place their last replacements on 16379 and 16378, which the image leaves empty; the program of
// those logical blocks' own empty pages skips them there, so no page is programmed twice.
TEST_P(Ffx33Job, ASmallReserveReplacesIntoTheEmptyBlocksBelowIt) {
  constexpr uint32_t kSmallR = 4;
  const std::array<std::vector<uint32_t>, 4> bad = {{{4, 5, 6, 7}, {}, {16382}, {5, 6, 7}}};
  const HoldsData holds = [](uint32_t b) { return b < 8; };
  const uint32_t scheme = std::get<0>(GetParam());
  job::Setup s;
  s.scheme = scheme;
  s.accelerated = std::get<1>(GetParam());
  s.params = {{"BB: max allowed", kSmallR}};
  for (unsigned d = 0; d < 4; ++d)
    for (uint32_t b : bad[d]) s.bad[d].push_back({b});
  s.placement = [holds](uint32_t log, const std::function<bool(uint32_t)>& factory_bad) {
    std::vector<uint32_t> listed;
    for (uint32_t b = 0; b < kN; ++b)
      if (factory_bad(b)) listed.push_back(b);
    for (const auto& r : Expect(listed, kSmallR, kN, holds).repl)
      if (r.first == log) return r.second;
    return log;
  };
  s.image = job::Image(0, 8);
  Start(s);
  prog.host.SetImageRange(uint64_t(kN) * job::kBlockBytes);  // the device's range: 0xFF after the image
  ASSERT_TRUE(Run({"powerup", "program", "verify"})) << scheme;
  EXPECT_TRUE(prog.host.FailReports().empty());
  for (unsigned dut = 0; dut < 4; ++dut) EXPECT_TRUE(ImageAt(dut)) << scheme << " DUT " << dut;
  const job::Image data = m_setup.image;
  // The image's top blocks, 16378 and 16379 empty.
  m_setup.image = job::Image(kN - 8, 8);
  for (uint32_t b : {kN - 6, kN - 5})
    for (uint32_t p = 0; p < job::kPages; ++p) m_setup.image.Blank(b, p);
  ASSERT_TRUE(Run({"program", "verify", "powerdown"})) << scheme;
  EXPECT_TRUE(prog.host.FailReports().empty());
  prog.bus.Flush();
  uint8_t cells[job::kPageBytes];
  for (unsigned d = 0; d < 4; ++d) {
    const Expected x = Expect(bad[d], kSmallR, kN, holds);
    ASSERT_TRUE(x.placed) << "DUT " << d;
    const sim::NandChip* chip = prog.Chip(d);
    chip->ReadPage(x.header, 0, cells);
    EXPECT_TRUE(IsHeaderOf(cells, x, kSmallR)) << scheme << " DUT " << d;
    for (const auto& r : x.repl) {
      if (r.first == r.second) continue;
      for (uint32_t p = 0; p < job::kPages; ++p) {
        chip->ReadPage(r.second, p, cells);
        ASSERT_EQ(std::memcmp(cells, data.Page(r.first, p), job::kPageBytes), 0) << "DUT " << d << " " << r.first;
      }
    }
    // Each page of the top blocks once: below the reserve the image's own blocks or the replacements there; in it
    // the header and the replacements.
    std::set<uint32_t> programmed{x.header};
    for (uint32_t b = kN - 8; b < kN - kSmallR; ++b)
      if (!Listed(bad[d], b)) programmed.insert(b);
    for (const auto& r : x.repl)
      if (r.first != r.second) programmed.insert(r.second);
    for (uint32_t b = kN - 8; b < kN; ++b)
      for (uint32_t p = 0; p < job::kPages; ++p)
        ASSERT_EQ(chip->ProgramCount(b, p), programmed.count(b) != 0 ? 1u : 0u)
            << scheme << " DUT " << d << " block " << b << " page " << p;
  }
  // Socket 1's header names 7 on 16379, 6 on 16380, 5 on 16381.
  prog.Chip(3)->ReadPage(kN - 2, 0, cells);
  const Header h = ReadHeader(cells);
  EXPECT_EQ(h.fault, "");
  EXPECT_EQ(h.map, (std::vector<uint32_t>{0x10003FFFu, 0x10003FFEu, 5, 6, 7, kNone}));
  EXPECT_TRUE(MarksIntact());
}

INSTANTIATE_TEST_SUITE_P(BothSchemesBothPaths, Ffx33Job, ::testing::Combine(::testing::Values(kScheme, kBcm), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<uint32_t, bool>>& info) {
                           return "Scheme" + std::to_string(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) ? "SequenceMachine" : "Plain");
                         });

// The user's job: "BB: max allowed" 4, an 8-block image, socket 1 with bad blocks 5, 6, 7; the host also selects
// the empty blocks 16378 and 16379, the second of which holds block 7 on socket 1.
TEST(Ffx33Progsim, ASmallReserveWithThreeBadBlocksPasses) {
  const std::string image = ::testing::TempDir() + std::to_string(getpid()) + "_ffx33_small_reserve.bin";
  ASSERT_EQ(kit::Progsim("--make-image " + image + ":8").status, 0);
  for (const char* scheme : {"206", "208"})
    for (const char* select : {"", " --select program:0-7,16378-16379"}) {
      const kit::ProgsimRun run = kit::Progsim(std::string("--param 'Bad block handling type=") + scheme +
                                               "' --param 'BB: max allowed=4' --image " + image +
                                               " --bad 1:5,6,7 --where --ops powerup,erase,program,verify,powerdown" +
                                               select);
      EXPECT_EQ(run.status, 0) << scheme << select << "\n" << run.out;
      EXPECT_EQ(run.out.find("FAILED"), std::string::npos) << scheme << select << "\n" << run.out;
      EXPECT_NE(run.out.find("        7     16379         7         7         7\n"), std::string::npos)
          << scheme << select << "\n" << run.out;
      EXPECT_EQ(kit::LastLine(run.out), "job passed: 4 sockets programmed and verified") << scheme << select;
    }
  std::remove(image.c_str());
}

}  // namespace filesystem_ffx33_test
