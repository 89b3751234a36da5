// The schemes' own detection styles: table pages they read back, pages they judge, and the fall-back.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "support/AlgoFixture.h"

namespace stdnand_bbstyle_test {

// A scheme that asks for one table page (block 3, page 2) or judges page 0 of every block, and reports what it saw.
class StyleScheme : public BadBlockMgr {
 public:
  // The base takes its geometry, host pointer and data width from p, while its last six arguments
  // are 0 whatever p holds. The style and the table flag stay in this class and are handed out by
  // BB_QueryStyle and BB_GetBadBlockInfo.
  StyleScheme(const BB_SCHEME_PARAMS& p, BB_MARK_STYLE_E style, bool gives_table)
      : BadBlockMgr(p.dev_blocks, p.img_blocks, p.pages_per_blk, p.blk_bad_max, p.page_size, p.spare_size,
                    p.flashapi_p, p.data_width, 0, 0, 0, 0, 0, 0),
        m_style(style),
        m_gives_table(gives_table) {}
  // Identity mapping for each socket, so a block number in a test means the same block on the
  // chip.
  int BlockNumTranslate(uint32_t log, uint32_t* phys) override {
    for (unsigned s = 0; s < kSockets; ++s) phys[s] = log;
    return 0;
  }
  uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
  uint32_t NumBlocksReadGet() override { return m_dev_blocks; }
  BB_MARK_STYLE_E BB_QueryStyle() override { return m_style; }
  int BB_TableGetNumPages() override { return 1; }
  // Block 3, page 2 must stay the page that TablePagesAreReadBackPerSocket writes on the chips.
  int BB_TableQueryPage(int, int& block, int& page) override {
    block = 3;
    page = 2;
    return 1;
  }
  // There is one buffer per socket. The device is 8 bits wide, so only the low byte of the first
  // word is kept.
  int BB_TableAnalyzeResult(int, uint16_t** buffers) override {
    for (unsigned s = 0; s < kSockets; ++s) first_words[s] = buffers[s][0] & 0xFF;
    return 1;
  }
  // The limit of 4 matches the size of judged_bad, which BB_MarkAnalyzePageResult indexes by
  // block. Raise both together.
  int BB_MarkGetNumPages(int block) override { return block < 4 ? 1 : 0; }
  // Fills one word per byte of page plus spare, 2048 + 64 = 2112, so both arrays must hold that
  // many. The mask takes the upper byte out of the comparison and leaves the low byte to be
  // compared with 0xFF.
  int BB_MarkQueryPage(int, int, int& page, uint16_t* data, uint16_t* mask) override {
    page = 0;
    for (uint32_t j = 0; j < m_page_size + m_spare_size; ++j) data[j] = 0xFF, mask[j] = 0xFF00;
    return 1;
  }
  // Each result word is a socket mask for one column, and OR folds them into one mask for the
  // page. If only column 100 differs on socket 2, results[100] is 0x4, the others are 0 and the
  // block gets 0x4.
  uint16_t BB_MarkAnalyzePageResult(int, int block, uint16_t* results) override {
    uint16_t bad = 0;
    for (uint32_t j = 0; j < m_page_size + m_spare_size; ++j) bad |= results[j];
    judged_bad[block] = bad;
    return bad;  // no socket decided: the check goes on
  }
  // With a table to give, block 3 is marked bad on socket 2 (bit 2, 0x4). Otherwise the table
  // stays untouched and false sends the caller down its failure or fall-back path.
  bool BB_GetBadBlockInfo(uint8_t* table) override {
    if (!m_gives_table) return false;
    table[3] = 0x4;
    return true;
  }
  bool BBMDisturbBlankCheck() override { return disturb_blank_check; }
  // The power-up calls in the order they came.
  int GetBlocksToMarkBad(int*, uint32_t**, uint8_t*, int*) override { return Note("GetBlocksToMarkBad", 2); }
  // Noted before the base runs, so any hook called from inside the base would be listed after this
  // one.
  void NewDevicesNotify() override {
    Note("NewDevicesNotify", 0);
    BadBlockMgr::NewDevicesNotify();
  }
  // The text has the block first and then the mask in decimal, so sockets 1 and 3 together (0xA)
  // read as 10.
  int ReportBadBlock(uint16_t mask, uint32_t blk) override {
    Note("ReportBadBlock " + std::to_string(blk) + " " + std::to_string(mask), 0);
    return BadBlockMgr::ReportBadBlock(mask, blk);
  }
  int ReportBackBadBlock(uint8_t*) override { return Note("ReportBackBadBlock", 0); }
  void PostBadBlockInfo() override { Note("PostBadBlockInfo", 0); }
  bool BadBlocksReadNotify() override { return Note("BadBlocksReadNotify", 0) != 0; }
  // Hands back the given result, so an override can record its call and answer in one expression.
  int Note(const std::string& call, int result) {
    calls.push_back(call);
    return result;
  }
  std::vector<std::string> calls;
  bool disturb_blank_check = false;
  uint16_t first_words[4] = {};
  // Indexed by block with a socket mask as value, whereas first_words is indexed by socket.
  uint16_t judged_bad[4] = {};

 private:
  BB_MARK_STYLE_E m_style;
  bool m_gives_table;
};

// Use has to come before PowerUp, because power-up is where the swapped scheme is asked for its
// pages and its table.
class BBStyle : public AlgoFixture {
 protected:
  void Use(BB_MARK_STYLE_E style, bool gives_table, uint32_t detection) {
    prog.host.SetParam("bad block detection", detection);
    ASSERT_TRUE(Init().Ok());
    // Swap the scheme the factory built for one of this test's (it is the last pseudo-heap block).
    BadBlockMgr::BB_SCHEME_PARAMS p{16384, 16384, 64, 320, 2048, 64, &prog.host, 8, 0, 0, 0, 0, 0};
    // The old scheme is deleted before the placement new below, which builds the new one in
    // ALIGNED_BUF instead of taking heap memory.
    BadBlockMgr::DeleteObj(nand->m_bb_mgr_p);
    scheme = new (BadBlockMgr::ALIGNED_BUF) StyleScheme(p, style, gives_table);
    scheme->Initialize();
    nand->m_bb_mgr_p = scheme;
    // The algorithm holds the style in a field of its own, so it is set by hand to agree with the
    // swapped scheme.
    nand->m_BBMarkStyle = style;
  }
  // A raise counts as a test failure here and is printed with its code and line. Tests that expect
  // a raise go through prog.host.Call themselves.
  sim::CallResult PowerUp() {
    sim::CallResult r = prog.host.Call("PowerUp", [this] { zr->PowerUp(); });
    if (r.raised) ADD_FAILURE() << r.code << " line " << r.line << ": " << r.message;
    return r;
  }
  StyleScheme* scheme = nullptr;
};

TEST_F(BBStyle, TablePagesAreReadBackPerSocket) {
  for (unsigned dut = 0; dut < 4; ++dut) {
    std::vector<uint8_t> page(2112, 0xFF);
    // Each socket gets its own value, 0x10 to 0x13, so data read from the wrong socket would show.
    page[0] = static_cast<uint8_t>(0x10 + dut);
    prog.Chip(dut)->PokePage(3, 2, page.data());
  }
  Use(BBMARK_TABLE, true, 1);
  ASSERT_TRUE(PowerUp().Ok());
  for (unsigned dut = 0; dut < 4; ++dut) EXPECT_EQ(scheme->first_words[dut], 0x10 + dut) << dut;
  EXPECT_EQ(nand->m_PrimaryBadBlockInfo_p[3], 0x4) << "the scheme's table replaces the scan";
}

TEST_F(BBStyle, CheckedPagesAreJudgedByTheScheme) {
  std::vector<uint8_t> page(2112, 0xFF);
  // One wrong byte on socket 2, in block 1 only: block 1 must come out as 1 << 2 = 0x4 and block 0
  // as 0.
  page[100] = 0x00;
  prog.Chip(2)->PokePage(1, 0, page.data());
  Use(BBMARK_PAGECHECK, true, 1);
  ASSERT_TRUE(PowerUp().Ok());
  EXPECT_EQ(scheme->judged_bad[1], 0x4);
  EXPECT_EQ(scheme->judged_bad[0], 0x0);
}

TEST_F(BBStyle, NoTableFromTheScheme) {
  // Strict detection: the active sockets are reported and the power-up fails.
  Use(BBMARK_TABLE, false, 1);
  sim::CallResult r = prog.host.Call("PowerUp", [this] { zr->PowerUp(); });
  EXPECT_EQ(r.message, "Unknown error calling BadBlockMemUpdate");
  ASSERT_FALSE(prog.host.FailReports().empty());
  EXPECT_EQ(prog.host.FailReports().back().op, AlgorithmTypes::BBMARK);
  EXPECT_EQ(prog.host.FailReports().back().mask, 0xF);
}

TEST_F(BBStyle, FallBackToTheDefaultScan) {
  // The scheme gives no table here either, but detection 2 lets power-up go on with the default
  // scan. The factory mark on socket 1 then yields 1 << 1 = 0x2 for block 9.
  prog.Chip(1)->SetFactoryBad(9);
  Use(BBMARK_TABLE, false, 2);
  ASSERT_TRUE(PowerUp().Ok());
  EXPECT_EQ(nand->m_PrimaryBadBlockInfo_p[9], 0x2);
  bool line = false;
  for (const auto& l : prog.host.EventLog()) line = line || l == "Use BBMARK_DEFAULT BB mark style As error met\n";
  EXPECT_TRUE(line);
}

TEST_F(BBStyle, HostMemoryRefusedForTheScanAndBlankCheckBuffers) {
  struct Case {
    BB_MARK_STYLE_E style;
    const char* message;
  };
  for (Case c : {Case{BBMARK_TABLE, "No enough memory allocated\n"},
                 Case{BBMARK_PAGECHECK, "NO enough memory for pcompdata\n"}}) {
    TearDown();
    SetUp();
    Use(c.style, true, 1);
    // Counted from the allocations made so far, so those of Use have passed and the first one of
    // the power-up is refused.
    prog.host.RefuseAllocFrom(prog.host.AllocCalls() + 1);
    sim::CallResult r = prog.host.Call("PowerUp", [this] { zr->PowerUp(); });
    EXPECT_EQ(r.code, 553u);
    EXPECT_EQ(r.message, c.message);
    prog.host.ClearAllocRefusals();
  }

  // A scheme that disturbs the blank check needs a page buffer of the host.
  TearDown();
  SetUp();
  Use(BBMARK_TABLE, true, 1);
  ASSERT_TRUE(PowerUp().Ok());
  // Switched on only after a good power-up, so the next allocation, the refused one, belongs to
  // the blank check.
  scheme->disturb_blank_check = true;
  prog.host.RefuseAllocFrom(prog.host.AllocCalls() + 1);
  sim::CallResult r = prog.host.Call("BlankCheck", [this] { return nand->BlankCheck(); });
  EXPECT_EQ(r.code, 553u);
  EXPECT_EQ(r.message, "No Enough Memory!");
  prog.host.ClearAllocRefusals();
}

TEST_F(BBStyle, PowerUpTellsTheSchemeInOrder) {
  // Sockets 1 and 3 share block 9000, which must give a single report with mask 0x2 | 0x8 = 10.
  // Block 12 is marked last but reported first, as reports go by ascending block.
  prog.Chip(1)->SetFactoryBad(9000);
  prog.Chip(3)->SetFactoryBad(9000);
  prog.Chip(0)->SetFactoryBad(12);
  Use(BBMARK_DEFAULT, false, 0);
  ASSERT_TRUE(PowerUp().Ok());
  const std::vector<std::string> expected = {"GetBlocksToMarkBad",   "NewDevicesNotify", "ReportBadBlock 12 1",
                                             "ReportBadBlock 9000 10", "ReportBackBadBlock", "PostBadBlockInfo",
                                             "BadBlocksReadNotify"};
  EXPECT_EQ(scheme->calls, expected);

  // Without bad blocks: no ReportBadBlock, the rest all the same.
  ASSERT_TRUE(prog.host.Call("PowerDown", [this] { zr->PowerDown(); }).Ok());
  // Wiping removes the factory marks while the power is off, and the cleared list leaves only the
  // second power-up to compare.
  for (unsigned dut = 0; dut < 4; ++dut) prog.Chip(dut)->Wipe();
  scheme->calls.clear();
  ASSERT_TRUE(PowerUp().Ok());
  const std::vector<std::string> clean = {"GetBlocksToMarkBad", "NewDevicesNotify", "ReportBackBadBlock",
                                          "PostBadBlockInfo", "BadBlocksReadNotify"};
  EXPECT_EQ(scheme->calls, clean);
}

}  // namespace stdnand_bbstyle_test
