// The table placement engine on its own: where copies are placed past bad blocks, which pages the scan reads in
// either direction, how the read-back cells become page bytes, which pages count as copies (signature, mirror,
// version) and which copy is chosen, over a small flash of the tests' own.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <utility>
#include <vector>

#include "bbm/TablePlacement.h"

namespace bbm_table_placement_test {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kPageBytes = 32;
constexpr uint8_t kMain[4] = {'M', 'A', 'I', 'N'};
constexpr uint8_t kMirror[4] = {'M', 'I', 'R', 'R'};
constexpr TablePlacement kRecord = [] {
  TablePlacement p;
  p.sig_at = 8;
  p.main = {kMain, 4};
  p.mirror = {kMirror, 4};
  return p;
}();

TablePlacement Newest(TablePlacement p) {
  p.choice = TablePlacement::kNewest;
  p.version_at = 12;
  return p;
}

// A copy's page: the signature at 8, the version at 12, `fill` elsewhere.
Bytes CopyPage(const uint8_t* sig, uint8_t version = 0, uint8_t fill = 0x5A) {
  Bytes page(kPageBytes, fill);
  std::copy(sig, sig + 4, page.begin() + 8);
  page[12] = version;
  return page;
}

// Pages per socket and (block, page); a page not written reads as 0xFF. The scan runs as the algorithm runs it.
struct Flash {
  std::map<std::pair<uint32_t, uint32_t>, Bytes> pages[TableEngine::kSockets];
  uint32_t word_size = 1;

  std::vector<uint16_t> Cells(unsigned d, uint32_t block, uint32_t page) const {
    const auto it = pages[d].find({block, page});
    const Bytes bytes = it == pages[d].end() ? Bytes(kPageBytes, 0xFF) : it->second;
    std::vector<uint16_t> cells(kPageBytes / word_size);
    for (size_t j = 0; j < cells.size(); ++j)
      cells[j] = word_size == 1 ? bytes[j] : static_cast<uint16_t>(bytes[2 * j] << 8 | bytes[2 * j + 1]);
    return cells;
  }
};

struct Scan {
  std::vector<std::pair<uint32_t, uint32_t>> read;        // (block, page) in scan order
  std::vector<std::pair<unsigned, uint32_t>> taken;       // (socket, block) offered to the codec
  std::vector<std::pair<unsigned, uint32_t>> seen;        // (socket, block) read back
};

Scan RunScan(TableEngine& engine, const Flash& flash, uint16_t active = 0x0F, bool refuse_all = false) {
  Scan scan;
  engine.Forget();
  std::vector<Bytes> bufs(TableEngine::kSockets, Bytes(kPageBytes));
  uint8_t* pages[TableEngine::kSockets] = {bufs[0].data(), bufs[1].data(), bufs[2].data(), bufs[3].data()};
  for (int i = 0; uint32_t(i) < engine.ScanPages(); ++i) {
    uint32_t block = 0, page = 0;
    EXPECT_TRUE(engine.Query(i, &block, &page));
    scan.read.emplace_back(block, page);
    std::vector<uint16_t> cells[TableEngine::kSockets];
    uint16_t* ptrs[TableEngine::kSockets];
    for (unsigned d = 0; d < TableEngine::kSockets; ++d) {
      cells[d] = flash.Cells(d, block, page);
      ptrs[d] = cells[d].data();
    }
    engine.Analyze(
        i, ptrs, kPageBytes / flash.word_size, flash.word_size, active, pages,
        [&](unsigned d, const uint8_t*) { scan.seen.emplace_back(d, block); },
        [&](unsigned d, const uint8_t*, const TableEngine::Copy& c) {
          scan.taken.emplace_back(d, c.block);
          return !refuse_all;
        });
  }
  return scan;
}

using Reads = std::vector<std::pair<uint32_t, uint32_t>>;

TEST(TablePlacementQuery, TheScanReadsEachTriedBlocksPagesInTheRangesDirection) {
  struct Case {
    const char* name;
    TablePlacement placement;
    Reads reads;
  };
  const Case cases[] = {
      {"bottom-up, whole range", kRecord.In(10, 13), {{10, 0}, {11, 0}, {12, 0}}},
      {"top-down, two tried, two pages", [] {
         TablePlacement p = kRecord.In(10, 20).With(&TablePlacement::max_blocks, 2).With(&TablePlacement::pages, 2);
         p.direction = TablePlacement::kTopDown;
         return p;
       }(),
       {{19, 0}, {19, 1}, {18, 0}, {18, 1}}},
      {"more tried than the range holds", kRecord.In(4, 6).With(&TablePlacement::max_blocks, 9), {{4, 0}, {5, 0}}},
      {"an empty range", kRecord.In(7, 7), {}},
      {"a range given upside down is empty", kRecord.In(9, 3), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TableEngine engine;
    engine.Bind(c.placement);
    Reads got;
    for (int i = 0; uint32_t(i) < engine.ScanPages(); ++i) {
      uint32_t block = 0, page = 0;
      ASSERT_TRUE(engine.Query(i, &block, &page));
      got.emplace_back(block, page);
    }
    EXPECT_EQ(got, c.reads);
    uint32_t block = 0, page = 0;
    EXPECT_FALSE(engine.Query(static_cast<int>(engine.ScanPages()), &block, &page)) << "past the scan";
    EXPECT_FALSE(engine.Query(-1, &block, &page));
    // The scan's own form: 0 and nothing set beyond the scan.
    int b = -7, p = -7;
    EXPECT_EQ(engine.QueryPage(static_cast<int>(engine.ScanPages()), b, p), 0);
    EXPECT_EQ(std::make_pair(b, p), std::make_pair(-7, -7));
    if (c.reads.empty()) continue;
    EXPECT_EQ(engine.QueryPage(static_cast<int>(c.reads.size()) - 1, b, p), 1);
    EXPECT_EQ(std::make_pair(uint32_t(b), uint32_t(p)), c.reads.back());
  }
}

TEST(TablePlacementQuery, ACopyCanStartPastPageZeroOfItsBlock) {
  TableEngine engine;
  engine.Bind(kRecord.In(0, 3).With(&TablePlacement::first_page, 1).With(&TablePlacement::pages, 2));
  Reads got;
  for (int i = 0; uint32_t(i) < engine.ScanPages(); ++i) {
    uint32_t block = 0, page = 0;
    ASSERT_TRUE(engine.Query(i, &block, &page));
    got.emplace_back(block, page);
  }
  EXPECT_EQ(got, (Reads{{0, 1}, {0, 2}, {1, 1}, {1, 2}, {2, 1}, {2, 2}}));
  EXPECT_FALSE(engine.Holds(1, 0)) << "before the copy";
  EXPECT_TRUE(engine.Holds(1, 1));
  EXPECT_TRUE(engine.Holds(1, 2));
  EXPECT_FALSE(engine.Holds(1, 3)) << "past the copy";
}

TEST(TablePlacementFind, WithoutASignatureEveryPageIsOnlySeen) {
  TableEngine engine;
  TablePlacement p = kRecord.In(0, 2);
  p.main = TableSignature();
  p.mirror = TableSignature();
  engine.Bind(p);
  Flash flash;
  flash.pages[0][{0, 0}] = CopyPage(kMain);
  const Scan scan = RunScan(engine, flash);
  EXPECT_TRUE(scan.taken.empty());
  EXPECT_EQ(scan.seen.size(), 8u) << "four sockets, two pages";
  for (unsigned d = 0; d < 4; ++d) EXPECT_FALSE(engine.Found(d)) << d;
}

TEST(TablePlacementPlace, CopiesTakeTheNextUsableBlocksFromTheRangesEdge) {
  const std::set<uint32_t> bad = {19, 17, 10};
  const auto good = [&](uint32_t b) { return bad.count(b) == 0; };
  struct Case {
    const char* name;
    TablePlacement::Direction direction;
    uint32_t most;
    std::vector<uint32_t> blocks;
  };
  const Case cases[] = {
      {"top-down past 19 and 17", TablePlacement::kTopDown, 2, {18, 16}},
      {"bottom-up past 10", TablePlacement::kBottomUp, 3, {11, 12, 13}},
      {"fewer usable blocks than copies", TablePlacement::kTopDown, 12, {18, 16, 15, 14, 13, 12, 11}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TableEngine engine;
    TablePlacement p = kRecord.In(10, 20);
    p.direction = c.direction;
    engine.Bind(p);
    std::vector<uint32_t> blocks(c.most, TableEngine::kNoBlock);
    const uint32_t n = engine.Place(good, blocks.data(), c.most);
    blocks.resize(n);
    EXPECT_EQ(blocks, c.blocks);
  }
  TableEngine engine;
  engine.Bind(kRecord.In(17, 18));
  uint32_t block = TableEngine::kNoBlock;
  EXPECT_EQ(engine.Place(good, &block, 1), 0u) << "no usable block";
  EXPECT_EQ(block, TableEngine::kNoBlock);
  EXPECT_TRUE(engine.Holds(17, 0));
  EXPECT_FALSE(engine.Holds(17, 1));
  EXPECT_FALSE(engine.Holds(18, 0));
}

TEST(TablePlacementFind, EveryCopyInTheRangeIsTakenAndPagesWithoutASignatureArePassedOver) {
  TableEngine engine;
  engine.Bind(kRecord.In(100, 104));
  Flash flash;
  flash.pages[0][{101, 0}] = CopyPage(kMain);
  flash.pages[0][{103, 0}] = CopyPage(kMirror);
  flash.pages[0][{102, 0}] = Bytes(kPageBytes, 0x00);  // a bad block's page: no signature
  Bytes off_by_one = CopyPage(kMain);
  off_by_one[11] ^= 0x01;
  flash.pages[1][{100, 0}] = off_by_one;  // signature mismatch
  flash.pages[2][{100, 0}] = CopyPage(kMain);
  flash.pages[3][{102, 0}] = CopyPage(kMirror);  // socket 3 is not active
  const Scan scan = RunScan(engine, flash, 0x07);
  EXPECT_EQ(scan.read, (Reads{{100, 0}, {101, 0}, {102, 0}, {103, 0}}));
  EXPECT_EQ(scan.taken, (std::vector<std::pair<unsigned, uint32_t>>{{2, 100}, {0, 101}, {0, 103}}));
  EXPECT_EQ(scan.seen.size(), 12u) << "three active sockets, four pages";
  ASSERT_TRUE(engine.Found(0));
  EXPECT_EQ(engine.Taken(0).block, 103u) << "the last copy taken";
  EXPECT_TRUE(engine.Taken(0).mirror);
  EXPECT_EQ(engine.Taken(0).index, 3);
  EXPECT_FALSE(engine.Found(1)) << "a signature one bit off";
  ASSERT_TRUE(engine.Found(2));
  EXPECT_FALSE(engine.Taken(2).mirror);
  EXPECT_FALSE(engine.Found(3)) << "not active";

  // A copy the codec refuses is not found; a new scan forgets the last one's copies.
  RunScan(engine, flash, 0x0F, true);
  for (unsigned d = 0; d < 4; ++d) EXPECT_FALSE(engine.Found(d)) << d;
}

TEST(TablePlacementFind, NoCopyAnywhere) {
  TableEngine engine;
  TablePlacement p = kRecord.In(0, 8);
  p.direction = TablePlacement::kTopDown;
  engine.Bind(p);
  Flash flash;
  flash.pages[1][{3, 0}] = Bytes(kPageBytes, 0x00);
  const Scan scan = RunScan(engine, flash);
  EXPECT_TRUE(scan.taken.empty());
  EXPECT_EQ(scan.read.front(), std::make_pair(7u, 0u));
  for (unsigned d = 0; d < 4; ++d) EXPECT_FALSE(engine.Found(d)) << d;
}

TEST(TablePlacementChoose, TheNewestVersionIsTakenOnceTheScanIsOver) {
  TableEngine engine;
  engine.Bind(Newest(kRecord.In(50, 54)));
  std::vector<Bytes> keep(4, Bytes(kPageBytes));
  uint8_t* const kept[4] = {keep[0].data(), keep[1].data(), keep[2].data(), keep[3].data()};
  engine.KeepIn(kept, kPageBytes);
  Flash flash;
  flash.pages[0][{50, 0}] = CopyPage(kMain, 3, 0x30);
  flash.pages[0][{52, 0}] = CopyPage(kMirror, 5, 0x52);
  flash.pages[0][{53, 0}] = CopyPage(kMain, 4, 0x53);
  flash.pages[1][{51, 0}] = CopyPage(kMain, 7, 0x51);
  flash.pages[1][{53, 0}] = CopyPage(kMirror, 7, 0x53);  // the same version: the first one stays
  flash.pages[2][{52, 0}] = CopyPage(kMirror, 0, 0x52);
  const Scan scan = RunScan(engine, flash);
  EXPECT_TRUE(scan.taken.empty()) << "nothing is decoded before the choice";
  std::vector<std::pair<unsigned, uint8_t>> chosen;
  engine.Choose([&](unsigned d, const uint8_t* page, const TableEngine::Copy& c) {
    chosen.emplace_back(d, page[0]);
    EXPECT_EQ(page[12], c.version);
    return d != 2;  // the codec refuses socket 2's copy
  });
  EXPECT_EQ(chosen, (std::vector<std::pair<unsigned, uint8_t>>{{0, 0x52}, {1, 0x51}, {2, 0x52}}));
  ASSERT_TRUE(engine.Found(0));
  EXPECT_EQ(engine.Taken(0).block, 52u);
  EXPECT_EQ(engine.Taken(0).version, 5);
  EXPECT_TRUE(engine.Taken(0).mirror);
  ASSERT_TRUE(engine.Found(1));
  EXPECT_EQ(engine.Taken(1).block, 51u);
  EXPECT_FALSE(engine.Found(2)) << "refused by the codec";
  EXPECT_FALSE(engine.Found(3)) << "none";
}

TEST(TablePlacementReadBack, CellsBecomeTheBytesTheSchemeHandedOut) {
  const uint16_t cells[3] = {0x12A1, 0x34B2, 0x56C3};
  struct Case {
    const char* name;
    uint32_t word_size;
    bool swap;
    Bytes bytes;
  };
  const Case cases[] = {
      {"8-bit: the low byte of each cell", 1, false, {0xA1, 0xB2, 0xC3}},
      {"8-bit: nothing to swap", 1, true, {0xA1, 0xB2, 0xC3}},
      {"16-bit: high byte first", 2, false, {0x12, 0xA1, 0x34, 0xB2, 0x56, 0xC3}},
      {"16-bit, pairs swapped", 2, true, {0xA1, 0x12, 0xB2, 0x34, 0xC3, 0x56}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes page(c.bytes.size(), 0xEE);
    TableEngine::ReadBack(cells, 3, c.word_size, c.swap, page.data());
    EXPECT_EQ(page, c.bytes);
  }
}

TEST(TablePlacementSignature, WrittenAsTheReaderLooksForIt) {
  TableEngine engine;
  engine.Bind(Newest(kRecord.In(0, 4)));
  Bytes page(kPageBytes, 0xFF);
  engine.WriteSignature(page.data(), true, false, 9);
  EXPECT_EQ(engine.SignatureOf(page.data()), 2);
  EXPECT_EQ(page[12], 9);
  engine.WriteSignature(page.data(), false, true, 9);
  EXPECT_EQ(Bytes(page.begin() + 8, page.begin() + 12), (Bytes{'A', 'M', 'N', 'I'})) << "pairs exchanged";
  EXPECT_EQ(engine.SignatureOf(page.data()), 0);
}

}  // namespace bbm_table_placement_test
