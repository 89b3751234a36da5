// Table-page skip schemes 53 "Techsonic Mode4 style" and 72 "Techsonic Mode5 style".
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bbm/skip/TablePage.h"
#include "support/SchemeKit.h"
#include "support/TablePageImage.h"

namespace skip_tablepage_test {

using kit::Phys;

// Checks schemes 53 and 72, which write a list of a socket's bad blocks into the pages of its
// first good block and put the image on the good blocks after it. Expected pages come from the
// kit's own builder, and one test spells the bytes out so that the builder is checked too. Most
// tests start a scheme from a SchemeSetup, then compare counts, translations and page bytes; the
// table is the last logical block, ProgBlocks() - 1, as long as "device blocks offset" is 0. Two
// tests call the page builder and the placement engine directly, without a scheme.
std::vector<uint8_t> ExpectedPage(uint32_t scheme, const std::vector<uint32_t>& bad) {
  return kit::TablePageImage(scheme, bad, kit::kPageBytes);
}

// The helpers turn what the scheme and the host hand out into plain vectors that the tests can
// compare as a whole.
class SkipTablePage : public SchemeKit {
 protected:
  // Returns a copy of the page one socket would get. In shared mode one buffer in data[0] serves
  // all sockets; otherwise the socket's own pointer is taken. A null pointer gives an empty
  // vector, so a missing page fails a comparison instead of crashing the test.
  std::vector<uint8_t> PageBytes(uint32_t blk, uint32_t page, unsigned dut) {
    PageData pd = Page(blk, page);
    const uint8_t* p = pd.mode == BadBlockMgr::DATA_MODE_SHARED ? pd.data[0] : pd.data[dut];
    if (p == nullptr) return {};
    return std::vector<uint8_t>(p, p + kit::kPageBytes);
  }
  // Keeps the order in which the host received the calls, because the commit has to come after the
  // settings.
  std::vector<sim::HostEvent> Selections() {
    std::vector<sim::HostEvent> out;
    for (const auto& e : prog.host.Events())
      if (e.kind == sim::HostEventKind::kSectorSelectSet || e.kind == sim::HostEventKind::kSectorSelectCommit)
        out.push_back(e);
    return out;
  }
};

TEST_F(SkipTablePage, TheFirstGoodBlockCarriesEachSocketsTablePageInEveryPage) {
  struct Case {
    uint32_t scheme, img_blocks, table_log;
  };
  // Scheme 53 adds the table behind the 100 image blocks, as logical block 100. Scheme 72 stays at
  // 100 blocks, so its table is logical block 99.
  const Case cases[] = {{53, 100, 100}, {72, 100, 99}};  // scheme 72's table takes the image's last place
  for (const Case& c : cases) {
    SchemeSetup setup;
    setup.scheme = c.scheme;
    setup.img_blocks = c.img_blocks;
    // DUT 1 keeps block 0 for its table, while DUT 2 has to move its table to block 1. Block 7 is
    // bad on both, so the image has a later gap to skip as well.
    setup.bad = {{{}, {1, 7}, {0, 7}, {}}};
    ASSERT_TRUE(Start(setup).Ok());
    SetWindow(kit::ImageWindow::Blocks(0, 8));
    ASSERT_EQ(ProgBlocks(), c.table_log + 1) << c.scheme;
    // The read count is 100 for both schemes, although scheme 53 programs 101 blocks.
    EXPECT_EQ(ReadBlocks(), 100u);

    // The table block: the first good block of each socket.
    EXPECT_EQ(Translate(c.table_log), (Phys{0, 0, 1, 0})) << c.scheme;
    // All pages of the block are compared, since the table page is repeated in each of them and is
    // not just in page 0.
    for (uint32_t page = 0; page < kit::kPagesPerBlk; ++page) {
      ASSERT_EQ(Page(c.table_log, page).mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
      ASSERT_EQ(PageBytes(c.table_log, page, 1), ExpectedPage(c.scheme, {1, 7})) << c.scheme << " page " << page;
      ASSERT_EQ(PageBytes(c.table_log, page, 2), ExpectedPage(c.scheme, {0, 7})) << c.scheme << " page " << page;
      ASSERT_EQ(PageBytes(c.table_log, page, 0), ExpectedPage(c.scheme, {})) << c.scheme << " page " << page;
    }
    // The image on the following good blocks: DUT 1's good blocks are 0, 2, 3, 4, 5, 6, 8, ...
    EXPECT_EQ(Translate(0), (Phys{1, 2, 2, 1}));
    EXPECT_EQ(Translate(4), (Phys{5, 6, 6, 5}));
    // Logical block 5 steps over bad block 7 on DUTs 1 and 2: block 6 took logical block 4, so 8
    // is next.
    EXPECT_EQ(Translate(5), (Phys{6, 8, 8, 6}));
    // The sockets write to different physical blocks here, but the data is the same image page for
    // all four.
    EXPECT_EQ(Sources(5, 3), (std::array<PageRef, 4>{PageRef::Image(5, 3), PageRef::Image(5, 3), PageRef::Image(5, 3),
                                                     PageRef::Image(5, 3)}));
  }
}

TEST_F(SkipTablePage, TheTablePageBytesOfTheText) {
  // Bad blocks 0 and 7 on DUT 2 only: "NAND128MMODE4", 00, FF FF, 03, 00, 00, 00 00, 07 00, then 0xFF.
  const uint8_t mode4[] = {'N', 'A',  'N',  'D',  '1',  '2',  '8',  'M',  'M',  'O',  'D',  'E',
                           '4', 0x00, 0xFF, 0xFF, 0x03, 0x00, 0x00, 0x00, 0x00, 0x07, 0x00, 0xFF};
  // One byte longer than mode4 before the list: the entries begin at byte 20 instead of 19. Byte
  // 16 holds the count plus one, so two bad blocks give 03.
  const uint8_t mode5[] = {'N',  'A',  'N',  'D',  '0',  '0',  '2',  'G',  'M',  'O',  'D',  'E', '5',
                           0x00, 0xFF, 0xFF, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07, 0x00, 0xFF};
  for (uint32_t id : {53u, 72u}) {
    SchemeSetup setup;
    setup.scheme = id;
    setup.img_blocks = 100;
    setup.bad[2] = {0, 7};
    ASSERT_TRUE(Start(setup).Ok());
    // The table's logical block is 100 for scheme 53 and 99 for scheme 72; the last programmed
    // block is right for both.
    std::vector<uint8_t> page = PageBytes(ProgBlocks() - 1, 0, 2);
    ASSERT_EQ(page.size(), kit::kPageBytes);
    const uint8_t* want = id == 53 ? mode4 : mode5;
    const size_t n = id == 53 ? sizeof mode4 : sizeof mode5;
    EXPECT_EQ(std::vector<uint8_t>(page.begin(), page.begin() + n), std::vector<uint8_t>(want, want + n)) << id;
    for (size_t i = n; i < page.size(); ++i) ASSERT_EQ(page[i], 0xFF) << id << " byte " << i;
    // A socket without bad blocks: count 1, the fill from byte 19 (53) or 20 (72).
    std::vector<uint8_t> empty = PageBytes(ProgBlocks() - 1, 0, 0);
    // With no entries the fill starts right where the list would have begun.
    const size_t fill = id == 53 ? 19 : 20;
    EXPECT_EQ(empty[16], 0x01);
    for (size_t i = fill; i < empty.size(); ++i) ASSERT_EQ(empty[i], 0xFF) << id << " byte " << i;
  }
}

// A second power-up with other bad blocks must rebuild the page; a table kept from the first scan
// would still list block 4. The two checks also look at different pages, 0 and 63.
TEST_F(SkipTablePage, TablesFollowEachNewScan) {
  SchemeSetup setup;
  setup.scheme = 53;
  setup.img_blocks = 10;
  setup.bad[3] = {4};
  ASSERT_TRUE(Start(setup).Ok());
  EXPECT_EQ(PageBytes(10, 0, 3), ExpectedPage(53, {4}));
  ASSERT_TRUE(PowerUp({{{}, {}, {}, {2, 9}}}).Ok());
  EXPECT_EQ(PageBytes(10, 63, 3), ExpectedPage(53, {2, 9}));
}

// With offset 0 or 3, scheme 72 selects its last programmed block at the host by itself, while
// scheme 53 makes no selection call.
TEST_F(SkipTablePage, SelectionCallsOfTheHost) {
  struct Case {
    uint32_t scheme, img_blocks, offset, n;
    bool selects;
  };
  const Case cases[] = {
      {72, 100, 0, 100, true},  {72, 20000, 0, 16065, true}, {72, 10, 3, 10, true},
      {53, 100, 0, 101, false}, {53, 10, 3, 10, false},
  };
  for (const Case& c : cases) {
    Param("device blocks offset", c.offset);
    SchemeSetup setup;
    setup.scheme = c.scheme;
    setup.img_blocks = c.img_blocks;
    // The event record is emptied before the start, so the three events counted below belong to
    // this row alone.
    ClearRecords();
    ASSERT_TRUE(Start(setup).Ok());
    EXPECT_EQ(ProgBlocks(), c.n) << c.scheme << "/" << c.img_blocks << "/" << c.offset;
    std::vector<sim::HostEvent> sel = Selections();
    if (!c.selects) {
      EXPECT_TRUE(sel.empty()) << c.scheme;
      continue;
    }
    // The last block is switched on in selection 1, then in selection 0, and then both are
    // committed. For 100 blocks that is block 99, for 16065 it is block 16064.
    ASSERT_EQ(sel.size(), 3u);
    EXPECT_EQ(sel[0].kind, sim::HostEventKind::kSectorSelectSet);
    EXPECT_EQ((std::array<uint32_t, 3>{sel[0].arg0, sel[0].arg1, sel[0].arg2}),
              (std::array<uint32_t, 3>{1, c.n - 1, 1}));
    EXPECT_EQ((std::array<uint32_t, 3>{sel[1].arg0, sel[1].arg1, sel[1].arg2}),
              (std::array<uint32_t, 3>{0, c.n - 1, 1}));
    EXPECT_EQ(sel[2].kind, sim::HostEventKind::kSectorSelectCommit);
  }
}

// With the offset set, no table is written and the image takes the whole count: 10 image blocks
// give 10 programmed blocks for both schemes.
TEST_F(SkipTablePage, ANonZeroDeviceBlocksOffsetMovesTheImageAndWritesNoTable) {
  for (uint32_t id : {53u, 72u}) {
    Param("device blocks offset", 3);
    SchemeSetup setup;
    setup.scheme = id;
    setup.img_blocks = 10;
    setup.bad[1] = {1, 7};
    ASSERT_TRUE(Start(setup).Ok());
    SetWindow(kit::ImageWindow::Blocks(0, 10));
    EXPECT_EQ(ProgBlocks(), 10u) << id;
    EXPECT_EQ(ReadBlocks(), 10u) << id;
    // Image block i on the (i + 5)-th good block: k = 3 good blocks passed over after the table position.
    EXPECT_EQ(Translate(0), (Phys{4, 5, 4, 4})) << id;
    // On DUT 1 the good blocks are 0, 2, 3, 4, 5, 6, 8, and so on. Image block 2 takes the seventh
    // of them, which is 8.
    EXPECT_EQ(Translate(2), (Phys{6, 8, 6, 6})) << id;
    EXPECT_EQ(Translate(9), (Phys{13, 15, 13, 13})) << id;
    for (uint32_t blk : {0u, 9u})
      for (uint32_t page : {0u, 63u}) {
        PageData pd = Page(blk, page);
        // Shared mode in the first and the last block shows that neither place carries a
        // per-socket table page.
        EXPECT_EQ(pd.mode, BadBlockMgr::DATA_MODE_SHARED);
        EXPECT_EQ(Source(blk, page, 1), PageRef::Image(blk, page)) << id;
      }
    // The parameter stays with the host across starts, so it is taken away once the row is done.
    prog.host.RemoveParam("device blocks offset");
  }

  // Big image: min(I, N - k - B) for both.
  Param("device blocks offset", 3);
  for (uint32_t id : {53u, 72u}) {
    SchemeSetup setup;
    setup.scheme = id;
    ASSERT_TRUE(Start(setup).Ok());
    // 16384 - 3 - 320 = 16061.
    EXPECT_EQ(ProgBlocks(), 16061u) << id;
  }
}

TEST_F(SkipTablePage, BlockCountsWithTheTableBlock) {
  struct Case {
    uint32_t scheme, img_blocks, prog, read;
  };
  // The reserve of 320 leaves room for 16384 - 320 = 16064 image blocks. Scheme 53 adds one block
  // for the table in these rows. Scheme 72 gives the table the image's last place up to 16063
  // blocks, but from 16064 on it also counts one more, 16065.
  const Case cases[] = {
      {53, 100, 101, 100},       {53, 16064, 16065, 16064}, {53, 20000, 16065, 16064}, {72, 100, 100, 100},
      {72, 16063, 16063, 16063}, {72, 16064, 16065, 16064}, {72, 20000, 16065, 16064},
  };
  for (const Case& c : cases) {
    SchemeSetup setup;
    setup.scheme = c.scheme;
    setup.img_blocks = c.img_blocks;
    ASSERT_TRUE(Start(setup).Ok());
    EXPECT_EQ(ProgBlocks(), c.prog) << c.scheme << "/" << c.img_blocks;
    EXPECT_EQ(ReadBlocks(), c.read) << c.scheme << "/" << c.img_blocks;
  }
}

TEST_F(SkipTablePage, CapacityRuleKeptAFullImageNeedsOneGoodBlockMoreThanTheReserveLeaves) {
  // As the product: a full image on a socket with exactly "BB: max allowed" bad blocks runs off the device.
  std::vector<uint32_t> bad;
  // 320 bad blocks leave 16064 good ones. The table takes block 0, so 16063 remain for the 16064
  // image blocks of the count.
  for (uint32_t b = 1000; b < 1000 + kit::kBlkBadMax; ++b) bad.push_back(b);
  for (uint32_t id : {53u, 72u}) {
    SchemeSetup setup;
    setup.scheme = id;
    setup.bad[0] = bad;
    ASSERT_TRUE(Start(setup).Ok());
    const uint32_t n = ProgBlocks();
    ASSERT_EQ(n, 16065u);
    EXPECT_EQ(Translate(n - 1)[0], 0u) << "the table block";
    // Logical block 16062 takes the last good block of the device, so 16063 has none left and
    // raises. The table block, 16064, still translates because it is the first good block.
    EXPECT_EQ(Translate(n - 3)[0], 16383u);
    // The call goes through the host so that the raised error comes back as a result.
    sim::CallResult r = prog.host.Call("translate", [&] { Translate(n - 2); });
    EXPECT_EQ(ErrorOf(r), (RaisedError{40, 209, "BBMgr_Skip", ""})) << id;
  }
}

TEST_F(SkipTablePage, PageRequestsBeyondTheCountRaise) {
  for (uint32_t id : {53u, 72u}) {
    const char* file = id == 53 ? "BBMgr_MODE4" : "BBMgr_MODE5";
    SchemeSetup setup;
    setup.scheme = id;
    setup.img_blocks = 4;
    ASSERT_TRUE(Start(setup).Ok());
    const uint32_t n = ProgBlocks();
    // For 4 image blocks n is 5 in scheme 53 and 4 in scheme 72, so the blocks asked for are 6 and
    // 5.
    sim::CallResult r = prog.host.Call("page", [&] { Page(n + 1, 0); });
    EXPECT_EQ(ErrorOf(r), (RaisedError{40, 171, file, ""})) << id;
    EXPECT_FALSE(r.has_message);
    r = prog.host.Call("page", [&] { Page(0, kit::kPagesPerBlk + 1); });
    EXPECT_EQ(ErrorOf(r), (RaisedError{40, 171, file, ""})) << id;
  }
}

TEST_F(SkipTablePage, SettingsThatCannotWorkAreRefused) {
  const std::string kListTooLong =
      "BB: max allowed (1015) lets the table page's list reach the bad-block mark bytes of the spare area; the "
      "largest value that fits is 1014";
  struct Case {
    uint32_t scheme;
    std::optional<uint32_t> offset;
    uint32_t blk_bad_max;
    uint16_t line;  // 0: accepted
    std::string message;
  };
  // With 1014 entries the list ends at 19 + 2028 = 2047 or 20 + 2028 = 2048; with 1015 it would
  // end at 2049 or 2050. An offset of 16063 leaves 16384 - 320 - 16063 = 1 block for the image,
  // and 16064 leaves none.
  const Case cases[] = {
      // the list must end in the main area: 19 (53) or 20 (72) header bytes + 2 per entry <= 2048
      {53, 0, 1014, 0, ""},
      {72, 0, 1014, 0, ""},
      {53, 0, 1015, 124, kListTooLong},
      {72, 0, 1015, 124, kListTooLong},
      {72, 0, 1047, 124,
       "BB: max allowed (1047) lets the table page's list reach the bad-block mark bytes of the spare "
       "area; the largest value that fits is 1014"},
      {72, 16063, 320, 0, ""},
      {72, 16064, 320, 131, "the value of 'device blocks offset' is over range! (16064)"},
      {53, std::nullopt, 320, 0, ""},  // missing: 0, the table layout
  };
  for (const Case& c : cases) {
    SchemeSetup setup;
    setup.scheme = c.scheme;
    // Left unset when the row has no offset, so that a missing parameter is tested and not a zero.
    if (c.offset) setup.user_params.emplace_back("device blocks offset", *c.offset);
    setup.blk_bad_max = c.blk_bad_max;
    sim::CallResult r = BuildRow(setup);
    if (c.line == 0) {
      EXPECT_TRUE(r.Ok()) << ErrorOf(r);
      continue;
    }
    EXPECT_EQ(ErrorOf(r), (RaisedError{553, c.line, c.scheme == 53 ? "BBMgr_MODE4" : "BBMgr_MODE5", c.message}));
  }
  // Started without the parameter, scheme 53 must behave as with 0: 10 image blocks and the table
  // make 11.
  Fresh();
  prog.host.RemoveParam("device blocks offset");
  SchemeSetup setup;
  setup.scheme = 53;
  setup.img_blocks = 10;
  ASSERT_TRUE(Start(setup).Ok());
  EXPECT_EQ(ProgBlocks(), 11u);
}

TEST_F(SkipTablePage, BuildTablePageNeverWritesPastThePage) {
  const TablePageLayout layout = {"NAND128MMODE4", 1, true, false};
  // (2112 - 19) / 2 rounds down to 1046 entries for the whole page, spare area included.
  EXPECT_EQ(TablePageCapacity(layout, 2112), 1046u);
  EXPECT_EQ(TablePageListLimit(layout, 2048), 1014u) << "the list stays out of the spare area";
  const TablePageLayout mode5 = {"NAND002GMODE5", 2, false, true};
  EXPECT_EQ(TablePageListLimit(mode5, 2048), 1014u);
  std::vector<BadBlockMgr::BadBlkTable> list(300);
  // Numbers above 0xFFFF show the cut to 16 bits: 0x10000 is stored as 0 and 0x10003 as 3.
  for (uint32_t i = 0; i < list.size(); ++i) list[i] = {i * 3 + 0x10000u, 0};
  // After 19 header bytes, 21 bytes remain: ten entries in bytes 19 to 38, and byte 39 left over.
  // The guard bytes show any write past the 40.
  std::vector<uint8_t> page(40 + 8, 0xEE);  // 40 bytes of page, 8 guard bytes
  BuildTablePage(layout, page.data(), 40, list.data(), static_cast<uint32_t>(list.size()));
  // 300 entries plus one is 301, stored as 301 - 256 = 45.
  EXPECT_EQ(page[16], static_cast<uint8_t>(301)) << "the count is cut to 8 bits";
  EXPECT_EQ(page[19], 0x00) << "block numbers cut to 16 bits";
  EXPECT_EQ(page[20], 0x00);
  EXPECT_EQ(page[21], 0x03);
  EXPECT_EQ(page[39], 0xFF) << "an odd byte left after the last whole entry stays 0xFF";
  for (size_t i = 40; i < page.size(); ++i) EXPECT_EQ(page[i], 0xEE) << i;
}

TEST(SkipTablePagePlacement, EveryPageOfTheFirstGoodBlockFromBlockZeroUpCarriesTheSignature) {
  const TablePageLayout layout = {"NAND002GMODE5", 2, false, true};
  const TablePageSignature sig = TablePageSignatureOf(layout);
  TableEngine engine;
  engine.Bind(TablePagePlacement(sig, 1024, 64));
  const TablePlacement& p = engine.Placement();
  EXPECT_EQ(p.direction, TablePlacement::kBottomUp);
  EXPECT_EQ(p.first, 0u);
  EXPECT_EQ(p.end, 1024u);
  EXPECT_EQ(p.copies, 1u);
  EXPECT_EQ(p.pages, 64u);
  EXPECT_EQ(p.mirror.bytes, nullptr);
  const std::vector<uint32_t> bad = {0, 1, 7};
  uint32_t block = 0;
  // Blocks 0 and 1 are refused by the predicate, so the one copy goes to block 2.
  ASSERT_EQ(engine.Place([&](uint32_t b) { return b != 0 && b != 1 && b != 7; }, &block, 1), 1u);
  EXPECT_EQ(block, 2u);
  EXPECT_TRUE(engine.Holds(2, 63));
  EXPECT_FALSE(engine.Holds(2, 64));

  std::vector<BadBlockMgr::BadBlkTable> list;
  for (uint32_t b : bad) list.push_back({b, 0});
  // Filled with 0x00 so that the 0xFF behind the list must have been written by BuildTablePage.
  std::vector<uint8_t> page(kit::kPageBytes, 0x00);
  BuildTablePage(layout, page.data(), kit::kPageBytes, list.data(), static_cast<uint32_t>(list.size()));
  EXPECT_EQ(page, kit::TablePageImage(72, bad, kit::kPageBytes));
  EXPECT_EQ(engine.SignatureOf(page.data()), 1);
  // Byte 12 is the last character of the signature; changing it alone must be enough for the page
  // not to be recognised.
  page[12] = 'X';
  EXPECT_EQ(engine.SignatureOf(page.data()), 0);
}

TEST_F(SkipTablePage, NoHostAllocationPerCall) {
  SchemeSetup setup;
  setup.scheme = 72;
  setup.img_blocks = 4;
  setup.bad[1] = {2};
  ASSERT_TRUE(Start(setup).Ok());
  const uint64_t allocs = prog.host.AllocCalls();
  // Four image blocks put the table on logical block 3, so the loop asks for table pages as well
  // as image pages.
  for (uint32_t i = 0; i < 1000; ++i) {
    Translate(i % 4);
    Page(i % 4, i % 64);
  }
  EXPECT_EQ(prog.host.AllocCalls(), allocs);
}

}  // namespace skip_tablepage_test
