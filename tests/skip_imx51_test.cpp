// Scheme 197 "Skip_iMX51_2Kpage": the selection from partitions in byte addresses, the skip maps and the two table
// blocks, the flash bad-block table pages of each socket (read back with a reader of this file and a bit-by-bit
// model of their code), its errors, and whole jobs on both program paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/JobHarness.h"
#include "support/SchemeKit.h"
#include "support/TestBytes.h"
#include "support/UserParams.h"

namespace skip_imx51_test {

using kit::Bytes;
using kit::Params;
using kit::Without;

constexpr uint32_t kScheme = 197;
constexpr const char* kFile = "BBMgr_Skip_iMX51_2Kpage";
constexpr uint32_t kN = kit::kDevBlocks;
constexpr uint32_t kMirrorBlock = kN - 2;
constexpr uint32_t kMainBlock = kN - 1;
constexpr uint32_t kBlockBytes = kit::kPagesPerBlk * kit::kMainBytes;  // the partitions' unit: main bytes only
constexpr uint32_t kNone = 0xFFFFFFFFu;

// ---- The partition parameters ----

struct BytePart {
  uint32_t start, end, length;  // byte addresses; end is the partition's last byte
};

// "SMP Partition Number" (the number of parts unless given) and each part's Start, End and Length.
Params SmpParams(const std::vector<BytePart>& parts, std::optional<uint32_t> count = std::nullopt) {
  Params out{{"SMP Partition Number", count.value_or(static_cast<uint32_t>(parts.size()))}};
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string n = "SMP Partition " + std::to_string(i + 1);
    out.emplace_back(n + " Start", parts[i].start);
    out.emplace_back(n + " End", parts[i].end);
    out.emplace_back(n + " Length", parts[i].length);
  }
  return out;
}

Params With(Params params, const std::string& name, uint32_t value) {
  params.emplace_back(name, value);
  return params;
}

// Blocks a..b as bytes: [a * block, (b + 1) * block - 1].
BytePart Blocks(uint32_t first, uint32_t last, uint32_t data_blocks) {
  return {first * kBlockBytes, (last + 1) * kBlockBytes - 1, data_blocks * kBlockBytes};
}

// ---- The table page, read from its layout ----

// The code of bytes 0..519, bit by bit from its definition: the bytes as 16-bit little-endian words from bit 15
// down, complemented, m(x) x^52 divided by the t = 4 generator (coefficient of x^0 first), the remainder
// complemented and packed as R' * 2^12 + 0xFFF in 16-bit pieces from the top, each low byte first.
Bytes ModelCode(const uint8_t* msg) {
  const char* g = "11010101011000011101010111000010000011000100101000101";
  uint64_t low = 0;  // g without x^52
  for (unsigned k = 0; k < 52; ++k)
    if (g[k] == '1') low |= uint64_t(1) << k;
  const uint64_t mask = (uint64_t(1) << 52) - 1;
  uint64_t r = 0;
  for (unsigned w = 0; w < 260; ++w) {
    const unsigned word = msg[2 * w] | (msg[2 * w + 1] << 8);
    for (int bit = 15; bit >= 0; --bit) {
      const unsigned in = ((word >> bit) & 1u) ^ 1u;
      const unsigned top = static_cast<unsigned>((r >> 51) & 1u);
      r = (r << 1) & mask;
      if (in ^ top) r ^= low;
    }
  }
  const uint64_t v = ((~r & mask) << 12) | 0xFFF;
  Bytes out;
  for (int piece = 3; piece >= 0; --piece) {
    const unsigned p = static_cast<unsigned>((v >> (16 * piece)) & 0xFFFF);
    out.push_back(static_cast<uint8_t>(p & 0xFF));
    out.push_back(static_cast<uint8_t>(p >> 8));
  }
  return out;
}

struct TableRead {
  std::vector<uint32_t> bad;  // blocks whose pair is 00
  std::vector<uint32_t> odd;  // pairs 01 or 10
  std::string signature;      // the 4 ASCII bytes
  Bytes field_rest;           // bytes 516..519
  Bytes code;                 // bytes 520..527
  bool code_ok = false;
  bool fill_ok = false;  // bytes 528.. all 0xFF
};

TableRead ReadTable(const uint8_t* page) {
  TableRead t;
  for (uint32_t b = 0; b < 2048; ++b) {
    const unsigned pair = (page[b / 4] >> (2 * (b % 4))) & 3u;
    if (pair == 0) t.bad.push_back(b);
    if (pair == 1 || pair == 2) t.odd.push_back(b);
  }
  t.signature.assign(reinterpret_cast<const char*>(page + 512), 4);
  t.field_rest.assign(page + 516, page + 520);
  t.code.assign(page + 520, page + 528);
  t.code_ok = t.code == ModelCode(page);
  t.fill_ok = std::all_of(page + 528, page + kit::kPageBytes, [](uint8_t x) { return x == 0xFF; });
  return t;
}

// A table page as the layout wants it for these bad blocks (those below 2048 are in it).
::testing::AssertionResult IsTable(const uint8_t* page, bool main, std::vector<uint32_t> bad) {
  if (page == nullptr) return ::testing::AssertionFailure() << "no page";
  const TableRead t = ReadTable(page);
  bad.erase(std::remove_if(bad.begin(), bad.end(), [](uint32_t b) { return b >= 2048; }), bad.end());
  std::sort(bad.begin(), bad.end());
  bad.erase(std::unique(bad.begin(), bad.end()), bad.end());
  if (t.signature != (main ? "Bbt0" : "1tbB")) return ::testing::AssertionFailure() << "signature " << t.signature;
  if (t.field_rest != Bytes{0x01, 0xFF, 0xFF, 0xFF}) return ::testing::AssertionFailure() << "version and fill";
  if (t.bad != bad) {
    ::testing::AssertionResult r = ::testing::AssertionFailure();
    r << "bad pairs:";
    for (uint32_t b : t.bad) r << " " << b;
    return r;
  }
  if (!t.odd.empty()) return ::testing::AssertionFailure() << "a half-cleared pair at block " << t.odd[0];
  if (!t.code_ok) return ::testing::AssertionFailure() << "the code does not match the page";
  if (!t.fill_ok) return ::testing::AssertionFailure() << "bytes from 528 on are not all 0xFF";
  return ::testing::AssertionSuccess();
}

const Bytes kBlankMainCode{0x53, 0x63, 0xF5, 0x8A, 0xC1, 0x18, 0xFF, 0x8F};
const Bytes kBlankMirrorCode{0x25, 0x50, 0x13, 0xAD, 0x3D, 0x2D, 0xFF, 0x4F};

TEST(Imx51TableModel, TheModelGivesTheBlankCodes) {
  Bytes page(520, 0xFF);
  std::memcpy(page.data() + 512, "Bbt0\x01", 5);
  EXPECT_EQ(ModelCode(page.data()), kBlankMainCode);
  std::memcpy(page.data() + 512, "1tbB\x01", 5);
  EXPECT_EQ(ModelCode(page.data()), kBlankMirrorCode);
}

// ---- The scheme in the kit ----

class Imx51Scheme : public SchemeKit {
 protected:
  // A clean row: the parameters, the host's program selection all `selected`, then Build.
  sim::CallResult BuildWith(const Params& params, bool selected = true) {
    Fresh();
    for (const auto& p : params) Param(p.first, p.second);
    prog.host.SelectAll(kSelectProgram, selected);
    prog.host.SelectAll(kSelectErase, true);
    return Build(kScheme);
  }
  sim::CallResult StartWith(const Params& params, const kit::BadBlocks& bad) {
    sim::CallResult built = BuildWith(params);
    if (!built.Ok()) return built;
    SetWindow(kit::ImageWindow::Blocks(kMirrorBlock, 2));
    return PowerUp(bad);
  }
  std::set<uint32_t> SelectedBlocks() const {
    std::set<uint32_t> out;
    for (uint32_t b = 0; b < kN; ++b)
      if (prog.host.IsSelected(kSelectProgram, b)) out.insert(b);
    return out;
  }
  size_t LogCount(const std::string& line) const {
    return static_cast<size_t>(std::count(EventLog().begin(), EventLog().end(), line));
  }
};

std::set<uint32_t> BlockSet(uint32_t first, uint32_t last) {
  std::set<uint32_t> out;
  for (uint32_t b = first; b <= last; ++b) out.insert(b);
  return out;
}
std::set<uint32_t> operator+(std::set<uint32_t> a, const std::set<uint32_t>& b) {
  a.insert(b.begin(), b.end());
  return a;
}

const Params kOnePartition = SmpParams({Blocks(0, 7, 6)});

TEST_F(Imx51Scheme, PartitionsInByteAddressesGiveTheSelection) {
  const std::set<uint32_t> tables{kMirrorBlock, kMainBlock};
  struct Case {
    const char* name;
    std::vector<BytePart> parts;
    bool host_selected;  // the host's selection before Initialize
    std::set<uint32_t> selected;
  };
  const Case cases[] = {
      // Start 0, End 1048575, Length 786432: blocks 0..5 selected, 6..7 deselected, behind it the table blocks.
      {"a 1 MiB partition", {{0, 1048575, 786432}}, true, BlockSet(0, 5) + tables},
      // End one byte short of a block: end = 0xFFFFFFFF, nothing deselected for it; blocks below stay the host's.
      {"End 131070", {{10 * kBlockBytes, 131070, 2 * kBlockBytes}}, false, BlockSet(10, 11) + tables},
      {"End 131070, host all selected", {{10 * kBlockBytes, 131070, 2 * kBlockBytes}}, true, BlockSet(0, 11) + tables},
      // Length rounded up to whole blocks; the gap 4..7 between the partitions stays as the host has it.
      {"a gap kept",
       {Blocks(0, 3, 3), {8 * kBlockBytes, 12 * kBlockBytes - 1, 2 * kBlockBytes + 1}},
       true,
       BlockSet(0, 2) + BlockSet(4, 10) + tables},
      {"a gap kept deselected", {Blocks(0, 3, 3), Blocks(8, 11, 3)}, false, BlockSet(0, 2) + BlockSet(8, 10) + tables},
      // A last partition that reaches the end: its reserve holds the table blocks, which are then not written.
      {"to the end", {{0, 0x7FFFFFFF, 10 * kBlockBytes}}, true, BlockSet(0, 9)},
      {"to the mirror", {Blocks(0, kMirrorBlock, 10)}, true, BlockSet(0, 9) + std::set<uint32_t>{kMainBlock}},
      // Data longer than the partition spills over its End; the blocks behind follow from there.
      {"data past End", {Blocks(0, 3, 5)}, false, BlockSet(0, 4) + tables},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(BuildWith(SmpParams(c.parts), c.host_selected).Ok()) << c.name;
    EXPECT_EQ(SelectedBlocks(), c.selected) << c.name;
    EXPECT_EQ(prog.host.SelectedCount(kSelectErase), kN) << c.name << ": the erase selection is the host's";
    EXPECT_EQ(prog.host.CountOf(sim::HostEventKind::kSectorSelectCommit), 1u) << c.name;
    EXPECT_TRUE(prog.host.HostFaults().empty()) << c.name;
  }
}

TEST_F(Imx51Scheme, SkipMapsBelowTheReserveAndTheTableBlocksThemselves) {
  const kit::BadBlocks bad = {{{5}, {kMainBlock}, {3, kMirrorBlock}, {}}};
  ASSERT_TRUE(StartWith(kOnePartition, bad).Ok());
  EXPECT_EQ(ProgBlocks(), kN);
  EXPECT_EQ(ReadBlocks(), kN);
  struct Case {
    uint32_t log;
    Phys phys;
  };
  const Case cases[] = {
      {0, {0, 0, 0, 0}},
      {3, {3, 3, 4, 3}},
      {5, {6, 5, 6, 5}},
      {16063, {16064, 16063, 16064, 16063}},  // N - B - 1: the last mapped image block
      {16064, {kNone, kNone, kNone, kNone}},  // N - B .. N - 3: unmapped
      {16381, {kNone, kNone, kNone, kNone}},
      {kMirrorBlock, {kMirrorBlock, kMirrorBlock, kNone, kMirrorBlock}},  // a bad table block: not on that socket
      {kMainBlock, {kMainBlock, kNone, kMainBlock, kMainBlock}},
      {kN, {kNone, kNone, kNone, kNone}},
      {0xFFFFFFFFu, {kNone, kNone, kNone, kNone}},
  };
  for (const Case& c : cases) EXPECT_EQ(Translate(c.log), c.phys) << "log " << c.log;
  for (uint32_t l = 0; l < 16064; ++l) ASSERT_NE(Translate(l)[0], kNone) << l;
  for (uint32_t l = 16064; l < kMirrorBlock; ++l) ASSERT_EQ(Translate(l), (Phys{kNone, kNone, kNone, kNone})) << l;

  // The bad table blocks: no page for that socket, and the operator is told.
  EXPECT_EQ(PageOf(kMainBlock, 0, 1), nullptr);
  EXPECT_EQ(PageOf(kMirrorBlock, 0, 2), nullptr);
  EXPECT_TRUE(IsTable(PageOf(kMainBlock, 0, 2), true, bad[2]));
  EXPECT_TRUE(IsTable(PageOf(kMirrorBlock, 0, 1), false, bad[1]));
  EXPECT_EQ(LogCount("Skt3: block 16383 is bad, the flash bad-block table's main copy is not written"), 1u);
  EXPECT_EQ(LogCount("Skt2: block 16382 is bad, the flash bad-block table's mirror copy is not written"), 1u);
}

TEST_F(Imx51Scheme, EachSocketsTablePagesMarkItsOwnBadBlocks) {
  struct Case {
    kit::BadBlocks bad;
    std::vector<std::array<uint32_t, 3>> bytes;  // dut, table byte, value in both pages
  };
  const Case cases[] = {
      {{{{4, 5, 6}, {7}, {100}, {}}}, {{0, 1, 0xC0}, {1, 1, 0x3F}, {2, 25, 0xFC}, {3, 1, 0xFF}, {3, 25, 0xFF}}},
      // Neither socket carries the other's pairs.
      {{{{3}, {1}, {}, {}}}, {{0, 0, 0x3F}, {1, 0, 0xF3}, {2, 0, 0xFF}}},
      {{{{1, 2, 3}, {2047}, {1024, 1025}, {}}}, {{0, 0, 0x03}, {1, 511, 0x3F}, {2, 256, 0xF0}}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(StartWith(kOnePartition, c.bad).Ok());
    for (unsigned d = 0; d < 4; ++d) {
      const uint8_t* mirror = PageOf(kMirrorBlock, 0, d);
      const uint8_t* main = PageOf(kMainBlock, 0, d);
      ASSERT_NE(mirror, nullptr);
      ASSERT_NE(main, nullptr);
      EXPECT_TRUE(IsTable(mirror, false, c.bad[d])) << "DUT " << d;
      EXPECT_TRUE(IsTable(main, true, c.bad[d])) << "DUT " << d;
      EXPECT_EQ(std::memcmp(mirror, main, 512), 0) << "DUT " << d << ": both copies hold the same table";
      if (c.bad[d].empty()) {
        EXPECT_EQ(ReadTable(main).code, kBlankMainCode) << "DUT " << d;
        EXPECT_EQ(ReadTable(mirror).code, kBlankMirrorCode) << "DUT " << d;
      }
    }
    for (const auto& b : c.bytes) {
      EXPECT_EQ(PageOf(kMirrorBlock, 0, b[0])[b[1]], b[2]) << "DUT " << b[0] << " byte " << b[1];
      EXPECT_EQ(PageOf(kMainBlock, 0, b[0])[b[1]], b[2]) << "DUT " << b[0] << " byte " << b[1];
    }
    // The other pages of the table blocks are the image's, on every socket.
    for (uint32_t blk : {kMirrorBlock, kMainBlock})
      for (uint32_t page : {1u, 63u})
        EXPECT_EQ(Sources(blk, page), (std::array<PageRef, 4>{PageRef::Image(blk, page), PageRef::Image(blk, page),
                                                              PageRef::Image(blk, page), PageRef::Image(blk, page)}));
  }
}

TEST_F(Imx51Scheme, ASecondPowerUpWithOtherChipsClearsOldPairs) {
  ASSERT_TRUE(StartWith(kOnePartition, {{{9}, {}, {}, {100}}}).Ok());
  ASSERT_EQ(PageOf(kMainBlock, 0, 3)[25], 0xFC);
  ASSERT_TRUE(PowerUp({{{}, {kMainBlock}, {}, {}}}).Ok());
  EXPECT_EQ(PageOf(kMainBlock, 0, 3)[25], 0xFF);
  EXPECT_EQ(ReadTable(PageOf(kMainBlock, 0, 3)).code, kBlankMainCode);
  EXPECT_EQ(ReadTable(PageOf(kMirrorBlock, 0, 0)).code, kBlankMirrorCode);
  EXPECT_TRUE(IsTable(PageOf(kMirrorBlock, 0, 1), false, {}));
  EXPECT_EQ(PageOf(kMainBlock, 0, 1), nullptr) << "the new chip's bad table block";
  EXPECT_EQ(Translate(9), (Phys{9, 9, 9, 9}));
  // Chips whose scan stops before the maps are built keep nothing of the earlier ones.
  scheme->NewDevicesNotify();
  EXPECT_EQ(Translate(0), (Phys{kNone, kNone, kNone, kNone}));
  EXPECT_EQ(PageOf(kMainBlock, 0, 0), nullptr);
}

TEST_F(Imx51Scheme, BadBlocksTheTableCannotHoldAreLeftOutAndReported) {
  // 2048 and up would fall on the signature, the code and beyond the page: they are not written.
  const std::vector<uint32_t> bad{2047, 2048, 2051, 8447, 8448, 16000};
  ASSERT_TRUE(StartWith(kOnePartition, {{{}, bad, {}, {2}}}).Ok());
  for (uint32_t blk : {kMirrorBlock, kMainBlock}) {
    const uint8_t* page = PageOf(blk, 0, 1);
    EXPECT_TRUE(IsTable(page, blk == kMainBlock, {2047}));
    EXPECT_EQ(page[511], 0x3F);
  }
  EXPECT_EQ(LogCount("Skt3: 5 bad blocks at or above block 2048 are not in the flash bad-block table"), 1u);
  for (const std::string& line : EventLog()) EXPECT_EQ(line.find("Skt1:"), std::string::npos) << line;
  EXPECT_EQ(Translate(15996)[1], 16002u) << "the skip walk still steps over them";
  EXPECT_TRUE(FailReports().empty());
}

// A socket whose bad blocks push a selected image block onto a table block that is written as well.
TEST_F(Imx51Scheme, ImageDataOnATableBlockFailsTheSocket) {
  // B = 4: image blocks below 16380; the partition's data 16370..16379 is selected.
  const Params parts = SmpParams({Blocks(16370, 16379, 10)});
  struct Case {
    std::vector<uint8_t> answers;
    bool stopped;
  };
  for (const Case& c : {Case{{1, 1, 1}, false}, Case{{1, 0}, true}}) {
    Fresh();
    for (const auto& p : parts) Param(p.first, p.second);
    prog.host.SelectAll(kSelectProgram, true);
    params.blk_bad_max = 4;
    ASSERT_TRUE(Build(kScheme).Ok());
    ClearRecords();
    for (uint8_t answer : c.answers) prog.host.PushFailAnswer(answer);
    // DUT 0: 16379 -> 16381 (no table block); DUT 1: 16379 -> 16382; DUT 2: 16378 -> 16382 and 16379 -> 16383;
    // DUT 3: one over the limit, reported by the list check and not again for its 16379 -> 16383.
    sim::CallResult r = PowerUp({{{10, 11}, {10, 11, 12}, {10, 11, 12, 13}, {10, 11, 12, 13, 14}}});
    ASSERT_TRUE(r.Ok()) << ErrorOf(r);
    EXPECT_EQ(r.value, c.stopped ? 1 : 0);
    std::vector<uint32_t> masks;
    for (const sim::FailReport& f : FailReports()) {
      masks.push_back(f.mask);
      EXPECT_EQ(f.op, AlgorithmTypes::READ);
      EXPECT_EQ(f.address, 0u);
      EXPECT_EQ(f.data, 1u);
    }
    EXPECT_EQ(masks, c.stopped ? (std::vector<uint32_t>{0x08, 0x02}) : (std::vector<uint32_t>{0x08, 0x02, 0x04}));
    EXPECT_EQ(LogCount("Skt3: image block 16379 lands on block 16382 of the flash bad-block table"), 1u);
    EXPECT_EQ(LogCount("Skt2: image block 16379 lands on block 16383 of the flash bad-block table"),
              c.stopped ? 0u : 1u);
    for (const std::string& line : EventLog()) EXPECT_EQ(line.find("Skt1: image"), std::string::npos) << line;
  }
  // Not selected: nothing lands there that is written.
  Fresh();
  for (const auto& p : SmpParams({Blocks(0, 16379, 10)})) Param(p.first, p.second);
  prog.host.SelectAll(kSelectProgram, true);
  params.blk_bad_max = 4;
  ASSERT_TRUE(Build(kScheme).Ok());
  ASSERT_TRUE(PowerUp({{{}, {10, 11, 12}, {}, {}}}).Ok());
  EXPECT_TRUE(FailReports().empty());
  EXPECT_EQ(Translate(16379)[1], kMirrorBlock);
}

TEST_F(Imx51Scheme, SettingsThatCannotWorkAreRefused) {
  const std::string count_text = "Invalid setting for \"SMP Partition Number\" (%u; 1 to 16 partitions)";
  auto count_msg = [&](unsigned n) {
    char text[96];
    std::snprintf(text, sizeof text, count_text.c_str(), n);
    return std::string(text);
  };
  const Params two = SmpParams({Blocks(0, 7, 4), Blocks(8, 15, 4)});
  struct Case {
    const char* name;
    Params params;
    uint32_t code;  // 0: accepted
    uint16_t line;
    std::string message;
    bool before_anything = false;  // nothing selected or allocated
  };
  const Case cases[] = {
      {"no count", {}, 553, 438, "Missing parameter: SMP Partition Number", true},
      {"count 0", SmpParams({}, 0), 553, 440, count_msg(0), true},
      {"count 17", SmpParams({Blocks(0, 7, 4)}, 17), 553, 440, count_msg(17), true},
      {"count 16", SmpParams(std::vector<BytePart>(16, BytePart{0, 0, 0})), 0, 0, ""},
      {"no Start", Without(two, "SMP Partition 2 Start"), 553, 445, "Missing parameter: SMP Partition 2 Start", true},
      {"no End", Without(two, "SMP Partition 2 End"), 553, 446, "Missing parameter: SMP Partition 2 End", true},
      {"no Length", Without(two, "SMP Partition 1 Length"), 553, 447, "Missing parameter: SMP Partition 1 Length",
       true},
      {"End in the last block", SmpParams({{0, 0x7FFFFFFF, kBlockBytes}}), 0, 0, ""},
      {"End -1", SmpParams({{0, 0xFFFFFFFF, kBlockBytes}}), 0, 0, ""},
      {"End in block N", SmpParams({{0, 0x8001FFFF, kBlockBytes}}), 553, 468,
       "Partition End Address exceeds device size.", true},
      {"End in block N + 1", SmpParams({{0, 0x8003FFFF, kBlockBytes}}), 553, 468,
       "Partition End Address exceeds device size.", true},
      {"data to N - B - 1", SmpParams({Blocks(16000, 16383, 64)}), 0, 0, ""},
      {"data to N - B", SmpParams({Blocks(16000, 16383, 65)}), 553, 470,
       "SMP Partition 1 data (blocks 16000..16064) reaches block 16064: the layout maps image blocks below it only",
       true},
      {"data to the end", SmpParams({Blocks(0, 7, 4), {16380 * kBlockBytes, 0xFFFFFFFF, 4 * kBlockBytes}}), 553, 470,
       "SMP Partition 2 data (blocks 16380..16383) reaches block 16064: the layout maps image blocks below it only",
       true},
      {"overlap", SmpParams({Blocks(0, 7, 2), Blocks(4, 9, 1)}), 553, 472,
       "Partitions overlap: SMP Partition 1 (blocks 0..7) and SMP Partition 2 (blocks 4..9)", true},
      {"data over the next one", SmpParams({Blocks(0, 3, 6), Blocks(5, 9, 1)}), 553, 472,
       "Partitions overlap: SMP Partition 1 (blocks 0..5) and SMP Partition 2 (blocks 5..9)", true},
      {"adjacent", SmpParams({Blocks(0, 3, 4), Blocks(4, 9, 1)}), 0, 0, ""},
      {"marker offset 63", With(two, "Bad Block Marker Offset", 63), 0, 0, ""},
      {"marker offset 64", With(two, "Bad Block Marker Offset", 64), 553, 163,
       "Invalid setting for \"Bad Block Marker Offset\" (64, beyond the spare area)", true},
  };
  for (const Case& c : cases) {
    const uint64_t allocs = prog.host.AllocCalls();
    sim::CallResult r = BuildWith(c.params);
    if (c.code == 0) {
      EXPECT_TRUE(r.Ok()) << c.name << ": " << ErrorOf(r);
      continue;
    }
    EXPECT_EQ(ErrorOf(r), (RaisedError{c.code, c.line, kFile, c.message})) << c.name;
    if (!c.before_anything) continue;
    EXPECT_EQ(prog.host.CountOf(sim::HostEventKind::kSectorSelectSet), 0u) << c.name;
    EXPECT_EQ(prog.host.AllocCalls(), allocs) << c.name;
  }

  // The marker offset as given; none: 0.
  ASSERT_TRUE(BuildWith(two).Ok());
  EXPECT_EQ(mark_offset, 0u);
  ASSERT_TRUE(BuildWith(With(two, "Bad Block Marker Offset", 63)).Ok());
  EXPECT_EQ(mark_offset, 63u);

  // Another main area: 40 with no message, after the partitions were read.
  Fresh();
  for (const auto& p : two) Param(p.first, p.second);
  params.page_size = 4096;
  sim::CallResult r = Build(kScheme);
  EXPECT_EQ(ErrorOf(r), (RaisedError{40, 475, kFile, ""}));
  EXPECT_FALSE(r.has_message);
}

TEST_F(Imx51Scheme, RefusedHostMemoryIsAnError) {
  struct Case {
    uint64_t call;  // the scheme's n-th MemAlloc
    uint16_t line;
    std::string message;
  };
  const Case cases[] = {
      {1, 481, "No enough memory for the block map (4 x 65536 bytes)"},
      {4, 481, "No enough memory for the block map (4 x 65536 bytes)"},
      {5, 527, "No enough memory for the flash bad-block table pages (16896 bytes)"},
      {6, 553, "No Enough memory allocated\n"},
      {9, 553, "No Enough memory allocated\n"},
  };
  for (const Case& c : cases) {
    Fresh();
    for (const auto& p : kOnePartition) Param(p.first, p.second);
    prog.host.RefuseAllocCall(prog.host.AllocCalls() + c.call);
    EXPECT_EQ(ErrorOf(Build(kScheme)), (RaisedError{553, c.line, kFile, c.message})) << c.call;
    Destroy();
    EXPECT_EQ(prog.host.LiveBlocks(), 0u) << c.call << ": what was taken is given back";
  }
  Fresh();
  for (const auto& p : kOnePartition) Param(p.first, p.second);
  const uint64_t before = prog.host.AllocCalls();
  ASSERT_TRUE(Build(kScheme).Ok());
  EXPECT_EQ(prog.host.AllocCalls() - before, 9u);
  // A second Initialize keeps what it holds.
  ASSERT_TRUE(prog.host.Call("Initialize", [&] { scheme->Initialize(); }).Ok());
  EXPECT_EQ(prog.host.AllocCalls() - before, 9u);
  Destroy();
  EXPECT_EQ(prog.host.LiveBlocks(), 0u);
}

// ---- Whole jobs ----

// Logical blocks below N - B on the skip walk, the two table blocks on themselves unless bad there.
job::Placement Imx51Place() {
  return [](uint32_t log, const std::function<bool(uint32_t)>& factory_bad) {
    if (log == kMirrorBlock || log == kMainBlock) return factory_bad(log) ? job::kNowhere : log;
    if (log >= kN - kit::kBlkBadMax) return job::kNowhere;
    return job::SkipPlace()(log, factory_bad);
  };
}
const bool kPlacementRegistered = (job::RegisterPlacement(kScheme, Imx51Place()), true);

class Imx51Job : public JobHarness, public ::testing::WithParamInterface<bool> {};

// Two partitions in bytes; each socket shows a case: no bad blocks, {4, 5, 6}, a bad main block, a bad mirror
// block and a bad block beyond the table. The data window, then the window of the table blocks.
TEST_P(Imx51Job, EverySocketGetsItsImageAndItsTables) {
  ASSERT_TRUE(kPlacementRegistered);
  job::Setup s;
  s.scheme = kScheme;
  s.accelerated = GetParam();
  s.params = SmpParams({Blocks(0, 7, 6), {8 * kBlockBytes, 16 * kBlockBytes - 1, 4 * kBlockBytes + 100}});
  const std::array<std::vector<uint32_t>, 4> bad = {{{}, {4, 5, 6}, {7, kMainBlock}, {100, 2053, kMirrorBlock}}};
  for (unsigned d = 0; d < 4; ++d)
    for (uint32_t b : bad[d]) s.bad[d].push_back({b});
  s.image = job::Image(0, 16);
  s.read_dut = 1;
  Start(s);
  ASSERT_TRUE(Run({"powerup", "program", "verify"}));
  const std::set<uint32_t> data = BlockSet(0, 5) + BlockSet(8, 12);
  for (uint32_t b = 0; b < 16; ++b) EXPECT_EQ(prog.host.IsSelected(kSelectProgram, b), data.count(b) == 1) << b;
  for (unsigned dut = 0; dut < 4; ++dut) {
    const job::BlockMap map = Map(dut);
    EXPECT_EQ(map.size(), data.size());
    EXPECT_TRUE(ImageAt(dut, map)) << "DUT " << dut;
    std::vector<uint32_t> idle;
    for (uint32_t b = 0; b < 40; ++b)
      if (!prog.Chip(dut)->IsFactoryBad(b) &&
          std::none_of(map.begin(), map.end(), [b](const auto& e) { return e.second == b; }))
        idle.push_back(b);
    EXPECT_TRUE(Erased(dut, idle)) << "DUT " << dut;
  }
  EXPECT_TRUE(Erased(0, {16063, 16064, 16381}));

  m_setup.image = job::Image(kMirrorBlock, 2);
  ASSERT_TRUE(Run({"program", "verify", "read", "powerdown"}));
  prog.bus.Flush();
  uint8_t cells[job::kPageBytes];
  for (unsigned dut = 0; dut < 4; ++dut) {
    for (uint32_t blk : {kMirrorBlock, kMainBlock}) {
      const sim::NandChip* chip = prog.Chip(dut);
      if (chip->IsFactoryBad(blk)) {
        for (uint32_t p = 0; p < job::kPages; ++p) ASSERT_EQ(chip->ProgramCount(blk, p), 0u) << dut << "/" << blk;
        continue;
      }
      chip->ReadPage(blk, 0, cells);
      EXPECT_TRUE(IsTable(cells, blk == kMainBlock, bad[dut])) << "DUT " << dut << " block " << blk;
      for (uint32_t p = 1; p < job::kPages; ++p) {
        chip->ReadPage(blk, p, cells);
        ASSERT_EQ(std::memcmp(cells, m_setup.image.Page(blk, p), job::kPageBytes), 0) << dut << "/" << blk << "/" << p;
      }
    }
  }
  // DUT 1's tables read back, the other pages as the image.
  const std::vector<uint8_t>& out = ReadOut();
  ASSERT_EQ(out.size(), 2 * job::kBlockBytes);
  EXPECT_TRUE(IsTable(out.data(), false, bad[1]));
  EXPECT_TRUE(IsTable(out.data() + job::kBlockBytes, true, bad[1]));
  EXPECT_EQ(out[1], 0xC0);
  EXPECT_EQ(std::memcmp(out.data() + job::kPageBytes, m_setup.image.Page(kMirrorBlock, 1), job::kPageBytes), 0);

  EXPECT_TRUE(prog.host.FailReports().empty());
  const std::vector<std::string>& log = prog.host.EventLog();
  for (const char* line : {"Skt2: block 16383 is bad, the flash bad-block table's main copy is not written",
                           "Skt1: block 16382 is bad, the flash bad-block table's mirror copy is not written",
                           "Skt2: 1 bad blocks at or above block 2048 are not in the flash bad-block table",
                           "Skt1: 2 bad blocks at or above block 2048 are not in the flash bad-block table"})
    EXPECT_EQ(std::count(log.begin(), log.end(), line), 1) << line;
  EXPECT_TRUE(MarksIntact());
}

INSTANTIATE_TEST_SUITE_P(BothPaths, Imx51Job, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("SequenceMachine") : std::string("Plain");
                         });

}  // namespace skip_imx51_test
