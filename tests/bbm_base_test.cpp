// Bad-block scheme base: defaults and sizes, the lists and their checks, the operator report, page data, the
// buffer utilities, parameters, the image-size check and the object's life in the pseudo-heap.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bbm/BBMgr_Skip.h"
#include "bbm/BadBlockMgr.h"
#include "support/SchemeKit.h"
#include "support/VtableSlot.h"

namespace bbm_base_test {

using kit::BadBlocks;
using kit::Phys;
using kit::Slot;

// A scheme that overrides only the three pure operations, and shows the base's members.
class Probe : public BadBlockMgr {
 public:
  explicit Probe(const BB_SCHEME_PARAMS& p, uint32_t mark_offset = 0)
      : BadBlockMgr(p.dev_blocks, p.img_blocks, p.pages_per_blk, p.blk_bad_max, p.page_size, p.spare_size, p.flashapi_p,
                    p.data_width, p.die_avail_start, p.die_data_start, p.die_avail_end, p.die_data_end,
                    p.whole_avail_size, mark_offset) {}
  int BlockNumTranslate(uint32_t log, uint32_t* phys) override {
    BlockNumTranslate_Skip(log, phys, 0);
    return 0;
  }
  uint32_t NumBlocksProgGet() override { return m_img_blocks; }
  uint32_t NumBlocksReadGet() override { return m_img_blocks; }

  // A scheme that rewrites a listed block number.
  void Rewrite(unsigned dut, uint32_t index, uint32_t block) {
    SetBadBlkBlock(dut, index, block);
  }

  using BadBlockMgr::m_dev_word_size;
  using BadBlockMgr::m_mainarea_sz_bytes;
  using BadBlockMgr::m_needed_good_blk_size;
  using BadBlockMgr::m_needed_good_blk_start;
  using BadBlockMgr::m_page_sz_bytes;
  using BadBlockMgr::m_prog_spare;
  using BadBlockMgr::m_spare_sz_bytes;
};

// A probe whose program length is its own: the read length must follow it.
class WordsProbe : public Probe {
 public:
  using Probe::Probe;
  uint32_t NumWordsProgPerPageGet(uint32_t blk, uint32_t page) override { return 100 + blk * 10 + page; }
};

// A host whose image-size text is whatever the test says (NULL included).
class TextHost : public sim::SimHost {
 public:
  using sim::SimHost::SimHost;
  const char* SysTextGet(uint32_t index) override { return index == kSysTextImageSize ? text : ""; }
  const char* text = "0";
};

using SchemeBase = SchemeKit;

TEST_F(SchemeBase, DefaultsOfASchemeThatOverridesOnlyThePureOperations) {
  Probe probe(params, 7);
  EXPECT_EQ(probe.GetBadBlockMarkOffset(), 7u);
  EXPECT_FALSE(probe.HasSpecialBBmark());
  EXPECT_EQ(probe.GetSpecialBBmark(), nullptr);
  EXPECT_EQ(probe.GetNumBlocksPreProg(), 0);
  uint32_t phys[4] = {1, 2, 3, 4};
  EXPECT_EQ(probe.GetPreProgBlock(0, phys), 0xFFFFFFFFu);
  EXPECT_EQ(probe.BB_QueryStyle(), BBMARK_DEFAULT);
  EXPECT_EQ(probe.BB_InitialHandleBBMark(), 1);
  EXPECT_EQ(probe.BB_MarkAnalyzePageResult(0, 0, nullptr), 0xFF00);
  EXPECT_EQ(probe.GetBlocksToMarkBad(nullptr, nullptr, nullptr, nullptr), 2);
  EXPECT_FALSE(probe.FillBadBlocksWithZeros());
  EXPECT_FALSE(probe.EraseBadBlockBeforeFillWithZeros());
  EXPECT_FALSE(probe.BBMDisturbBlankCheck());
  EXPECT_FALSE(probe.BB_GetBadBlockInfo(nullptr));
  EXPECT_EQ(probe.QueryExpOnChipECCState(3), 0);
  EXPECT_EQ(probe.ReportBackBadBlock(nullptr), 0);
}

TEST_F(SchemeBase, SizesFollowTheDataWidth) {
  struct Case {
    uint8_t width;
    uint32_t main_words, spare_words;
    uint32_t main_bytes, spare_bytes, page_bytes, word_size;
  };
  const Case cases[] = {{16, 1024, 32, 2048, 64, 2112, 2}, {8, 2048, 64, 2048, 64, 2112, 1}};
  for (const Case& c : cases) {
    BadBlockMgr::BB_SCHEME_PARAMS p = params;
    p.data_width = c.width;
    p.page_size = c.main_words;
    p.spare_size = c.spare_words;
    Probe probe(p);
    EXPECT_EQ(probe.m_mainarea_sz_bytes, c.main_bytes) << int(c.width);
    EXPECT_EQ(probe.m_spare_sz_bytes, c.spare_bytes) << int(c.width);
    EXPECT_EQ(probe.m_page_sz_bytes, c.page_bytes) << int(c.width);
    EXPECT_EQ(probe.m_dev_word_size, c.word_size) << int(c.width);
  }
}

TEST_F(SchemeBase, WordsPerPageCountTheSpareAreaOnceInitializedAndReadFollowsAnOverride) {
  Probe probe(params);
  EXPECT_EQ(probe.NumWordsProgPerPageGet(0, 0), 2048u) << "before Initialize the spare area is not programmed";
  probe.Initialize();
  EXPECT_EQ(probe.NumWordsProgPerPageGet(0, 0), 2112u);
  EXPECT_EQ(probe.NumWordsReadPerPageGet(5, 1), 2112u);
  WordsProbe words(params);
  EXPECT_EQ(words.NumWordsReadPerPageGet(2, 3), 123u);
}

// ---- Initialize ----

TEST_F(SchemeBase, InitializeChecksTheRequiredGoodAreaAndReportsTheSpareAreaSetting) {
  Param("Required good block area: Start block", 16380);
  Param("Required good block area: Number of blocks", 4);
  Param("Spare area", 3);
  Probe fits(params);
  fits.Initialize();
  EXPECT_EQ(fits.m_needed_good_blk_start, 16380u);
  EXPECT_EQ(fits.m_needed_good_blk_size, 4u);
  EXPECT_EQ(fits.m_prog_spare, 1u);
  EXPECT_EQ(EventLog(), std::vector<std::string>{"Spare Area settings = ecc linux"});
  EXPECT_TRUE(
      DebugHas("Please note spare area will normally programmed even set as DISABLED unless BBM has other "
               "handling"));

  Param("Spare area", 9);
  Probe unknown_option(params);
  unknown_option.Initialize();
  EXPECT_EQ(EventLog().back(), "Spare Area settings = unkonw option");

  Param("Required good block area: Number of blocks", 5);
  Probe beyond(params);
  FlashProgAPIError e = ExpectRaise([&] { beyond.Initialize(); });
  EXPECT_EQ(ErrorOf(e), (RaisedError{553, 542, "BadBlockMgr", "NeededGoodBlock area exceeds device size."}));
}

TEST_F(SchemeBase, ReportAndResetBeforeInitializeRaise32) {
  Probe probe(params);
  EXPECT_EQ(ErrorOf(ExpectRaise([&] { probe.ReportBadBlock(1, 5); })),
            (RaisedError{32, 1228, "BadBlockMgr", "not intialized"}));
  EXPECT_EQ(ErrorOf(ExpectRaise([&] { probe.NewDevicesNotify(); })),
            (RaisedError{32, 674, "BadBlockMgr", "not intialized"}));
}

TEST_F(SchemeBase, ListsHoldOneMoreThanTheLimitAndCountEveryReport) {
  BadBlockMgr::BB_SCHEME_PARAMS p = params;
  p.blk_bad_max = 5;
  Probe probe(p);
  probe.Initialize();
  EXPECT_EQ(probe.BadBlkCapacity(), 6u);
  for (uint32_t b = 10; b < 18; ++b) probe.ReportBadBlock(0x3, b);  // 8 = limit + 3, on DUT 0 and 1
  probe.ReportBadBlock(0x4, 99);
  probe.ReportBadBlock(0x30, 77);  // no DUT above 3
  for (unsigned d = 0; d < 2; ++d) {
    EXPECT_EQ(probe.BadBlkListed(d), 6u);
    EXPECT_EQ(probe.BadBlkFound(d), 8u);
    EXPECT_EQ(probe.BadBlkList(d)[5].block, 15u);
    EXPECT_EQ(probe.BadBlkList(d)[5].info, 0u);
  }
  EXPECT_EQ(probe.BadBlkListed(2), 1u);
  EXPECT_EQ(probe.BadBlkListed(3), 0u);
  probe.NewDevicesNotify();
  for (unsigned d = 0; d < 4; ++d) EXPECT_EQ(probe.BadBlkListed(d) + probe.BadBlkFound(d), 0u);
  EXPECT_EQ(probe.BadBlkList(0)[0].block, 0u);
}

TEST_F(SchemeBase, ALimitBeyondTheDeviceSizesTheListsByTheDevice) {
  BadBlockMgr::BB_SCHEME_PARAMS p = params;
  p.blk_bad_max = 0xFFFFFFFFu;  // "+ 1" would wrap to an empty list
  Probe probe(p);
  probe.Initialize();
  EXPECT_EQ(probe.BadBlkCapacity(), kit::kDevBlocks + 1);
  for (uint32_t b = 0; b < kit::kDevBlocks + 5; ++b) probe.ReportBadBlock(0x1, b % kit::kDevBlocks);
  EXPECT_EQ(probe.BadBlkListed(0), kit::kDevBlocks + 1);
  EXPECT_EQ(probe.BadBlkFound(0), kit::kDevBlocks + 5);

  p.dev_blocks = 0xFFFFFFFFu;  // a list of 2^32 entries cannot be had
  Probe huge(p);
  FlashProgAPIError e = ExpectRaise([&] { huge.Initialize(); });
  EXPECT_EQ(e.Code(), 553u);
  EXPECT_STREQ(e.Message(), "No enough memory for the bad block lists (4294967296 entries)");
  EXPECT_EQ(ExpectRaise([&] { huge.ReportBadBlock(1, 0); }).Code(), 32u) << "still not initialised";
}

TEST_F(SchemeBase, TranslationFollowsListsARewritingSchemeChanged) {
  Probe probe(params);
  probe.Initialize();
  for (uint32_t b : {3u, 4u, 7u}) probe.ReportBadBlock(0x1, b);
  Phys phys{};
  probe.BlockNumTranslate_Skip(5, phys.data(), 0);
  EXPECT_EQ(phys[0], 8u);
  probe.Rewrite(0, 0, 20);  // {20, 4, 7}: no longer ascending
  probe.BlockNumTranslate_Skip(5, phys.data(), 0);
  EXPECT_EQ(phys[0], 6u);
  probe.BlockNumTranslate_Skip(19, phys.data(), 0);
  EXPECT_EQ(phys[0], 22u);
}

// ---- BadBlocksReadNotify ----

struct NotifyCase {
  const char* name;
  uint32_t blk_bad_max;
  BadBlocks bad;
  uint32_t good_start, good_size;  // the required-good area
  std::vector<uint8_t> answers;    // the host's answers to the failure reports, in order
  bool stop;
  std::vector<std::string> lines;  // event-log lines after the report lines
  std::vector<uint8_t> masks;      // failure reports (READ, mask, 0, 1)
};

class ReadNotify : public SchemeKit, public ::testing::WithParamInterface<NotifyCase> {};

TEST_P(ReadNotify, ReportsEachUnusableSocketOnce) {
  const NotifyCase& c = GetParam();
  SchemeSetup setup;
  setup.blk_bad_max = c.blk_bad_max;
  setup.bad = c.bad;
  setup.user_params = {{"Required good block area: Start block", c.good_start},
                       {"Required good block area: Number of blocks", c.good_size}};
  for (uint8_t a : c.answers) prog.host.PushFailAnswer(a);
  sim::CallResult r = Start(setup);
  ASSERT_TRUE(r.Ok()) << ErrorOf(r);
  EXPECT_EQ(r.value != 0, c.stop);

  std::vector<std::string> lines;
  for (const std::string& l : EventLog())
    if (l.rfind("Skt", 0) != 0 && l.rfind("Bad blocking scheme", 0) != 0 && l.rfind(" ", 0) != 0) lines.push_back(l);
  EXPECT_EQ(lines, c.lines);
  ASSERT_EQ(FailReports().size(), c.masks.size());
  for (size_t i = 0; i < c.masks.size(); ++i) {
    const sim::FailReport& f = FailReports()[i];
    EXPECT_EQ(f.op, AlgorithmTypes::READ);
    EXPECT_EQ(f.mask, c.masks[i]);
    EXPECT_EQ(f.address, 0u);
    EXPECT_EQ(f.data, 1u);
  }
}

BadBlocks Range(unsigned dut, uint32_t first, uint32_t count) {
  BadBlocks bad;
  for (uint32_t b = first; b < first + count; ++b) bad[dut].push_back(b);
  return bad;
}

INSTANTIATE_TEST_SUITE_P(
    SchemeBase, ReadNotify,
    ::testing::Values(
        NotifyCase{"Clean", 320, {{{5}, {}, {100, 200}, {}}}, 0, 0, {}, false, {}, {}},
        NotifyCase{
            "TooMany", 5, Range(1, 10, 8), 0, 0, {}, false, {"To many bad blocks on Skt3, need:7 blocks"}, {0x02}},
        NotifyCase{"TooManyWinsOverBlock0",
                   2,
                   Range(2, 0, 4),
                   0,
                   0,
                   {},
                   false,
                   {"To many bad blocks on Skt2, need:4 blocks"},
                   {0x04}},
        NotifyCase{"Block0OnDut0", 320, {{{0, 9}, {}, {}, {}}}, 0, 0, {}, false, {"Block 0 is bad on Skt4"}, {0x01}},
        NotifyCase{"RequiredGoodArea",
                   320,
                   {{{9}, {}, {14}, {15}}},
                   10,
                   5,
                   {},
                   false,
                   {"Bad block in Required good block area on Skt2"},
                   {0x04}},
        NotifyCase{"HostSaysStopYetEverySocketIsChecked",
                   320,
                   {{{0}, {}, {0}, {}}},
                   0,
                   0,
                   {0, 1},
                   true,
                   {"Block 0 is bad on Skt4", "Block 0 is bad on Skt2"},
                   {0x01, 0x04}}),
    [](const ::testing::TestParamInfo<NotifyCase>& info) { return std::string(info.param.name); });

TEST_F(SchemeBase, TooManyBadBlocksCutsTheListToTheLimit) {
  SchemeSetup setup;
  setup.blk_bad_max = 5;
  setup.bad = Range(1, 10, 8);
  ASSERT_TRUE(Start(setup).Ok());
  EXPECT_EQ(scheme->BadBlkListed(1), 5u);
  EXPECT_EQ(scheme->BadBlkFound(1), 8u);
}

// ---- The operator report ----

std::vector<std::string> ReportLines(const std::vector<std::string>& log) {
  std::vector<std::string> out;
  for (const std::string& l : log)
    if (l.rfind("Bad blocking scheme", 0) != 0) out.push_back(l);
  return out;
}

TEST_F(SchemeBase, ReportShowsEverySocketWithItsCountsAndBlocks) {
  struct Case {
    const char* name;
    uint32_t blk_bad_max;
    uint8_t active;
    BadBlocks bad;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"Example",
       320,
       0x0F,
       {{{}, {12, 4000}, {}, {}}},
       {"Skt4 bad blocks= < 0>", "Skt3 bad blocks= < 2> 12, 4000,", "Skt2 bad blocks= < 0>", "Skt1 bad blocks= < 0>"}},
      {"DisabledSocketStillListsItsBlocks",
       320,
       0x07,
       {{{3}, {}, {}, {5, 9}}},
       {"Skt4 bad blocks= < 1> 3,", "Skt3 bad blocks= < 0>", "Skt2 bad blocks= < 0>",
        "Skt1 bad blocks= <disabled>  5, 9,"}},
      {"MoreFoundThanListed",
       2,
       0x0F,
       {{{1, 2, 3, 4}, {}, {}, {}}},
       {"Skt4 bad blocks= < 4> found(only  3 listed) 1, 2, 3,", "Skt3 bad blocks= < 0>", "Skt2 bad blocks= < 0>",
        "Skt1 bad blocks= < 0>"}},
  };
  for (const Case& c : cases) {
    SchemeSetup setup;
    setup.blk_bad_max = c.blk_bad_max;
    setup.active_duts = c.active;
    setup.bad = c.bad;
    ClearRecords();
    sim::CallResult r = Start(setup);
    ASSERT_TRUE(r.Ok()) << c.name << " " << ErrorOf(r);
    std::vector<std::string> lines = ReportLines(EventLog());
    if (lines.size() > 4) lines.resize(4);  // the list checks follow
    EXPECT_EQ(lines, c.lines) << c.name;
    EXPECT_EQ(scheme->PostInfoCount(), 1u);
  }
}

TEST_F(SchemeBase, ALongReportIsCutAfterTheLastCommaIntoLinesOfAtMost85) {
  SchemeSetup setup;
  setup.bad = Range(2, 1000, 300);
  ASSERT_TRUE(Start(setup).Ok());
  std::string expected = "Skt2 bad blocks= <300>";
  for (uint32_t b = 1000; b < 1300; ++b) expected += " " + std::to_string(b) + ",";

  std::vector<std::string> lines = ReportLines(EventLog());
  ASSERT_EQ(lines.size(), 3u + 22u);  // three short sockets, 22 pieces for DUT 2
  std::vector<std::string> pieces(lines.begin() + 2, lines.begin() + 24);
  std::string joined;
  for (size_t i = 0; i < pieces.size(); ++i) {
    EXPECT_LE(pieces[i].size(), 85u) << i;
    EXPECT_EQ(pieces[i].back(), ',') << i;
    if (i > 0) {
      EXPECT_EQ(pieces[i][0], ' ') << i;
    }
    joined += pieces[i];
  }
  EXPECT_EQ(joined, expected);
  EXPECT_EQ(pieces[0].size(), 22u + 10 * 6);  // the prefix and ten blocks
  EXPECT_EQ(pieces[1].size(), 14u * 6);
  EXPECT_EQ(pieces.back().size(), 10u * 6);
  EXPECT_EQ(lines[24], "Skt1 bad blocks= < 0>");
}

TEST_F(SchemeBase, AReportPieceWithoutACommaIsCutAt85) {
  Probe probe(params);
  const std::string text(100, 'x');
  probe.MgrLogMsg((text + ",tail").c_str(), 300);
  probe.MgrLogMsg("abc,def", 5);  // at most len characters
  EXPECT_EQ(EventLog(), (std::vector<std::string>{std::string(85, 'x'), std::string(15, 'x') + ",tail", "abc,d"}));
}

// ---- Page data ----

uint64_t Off(uint32_t blk, uint32_t page) { return (uint64_t(blk) * kit::kPagesPerBlk + page) * kit::kPageBytes; }

TEST_F(SchemeBase, PageDataLiesWhollyInsideTheHostWindow) {
  struct Case {
    const char* name;
    uint64_t window_first, window_size;
    uint32_t blk, page;
    int line;  // 0: the page is found
  };
  const Case cases[] = {
      {"AtTheWindowStart", Off(2, 4), 2 * kit::kPageBytes, 2, 4, 0},
      {"EndingAtTheLastByte", Off(2, 4), 2 * kit::kPageBytes, 2, 5, 0},
      {"OneByteBeyondTheEnd", Off(2, 4), 2 * kit::kPageBytes - 1, 2, 5, 988},
      {"AfterTheWindow", Off(2, 4), 2 * kit::kPageBytes, 2, 6, 988},
      {"JustBelowTheWindow", Off(2, 4), 2 * kit::kPageBytes, 2, 3, 988},
      {"OneByteBelowTheWindow", Off(2, 4) + 1, 2 * kit::kPageBytes, 2, 4, 988},
      {"FarBelowTheWindow", Off(5, 0), kit::kPageBytes, 0, 0, 988},
      {"UnalignedWindowInside", Off(2, 3) + 100, 3 * kit::kPageBytes, 2, 5, 0},
      {"PageEqualToPagesPerBlockIsTheNextBlocksFirst", Off(2, 0), kit::kPageBytes, 1, 64, 0},
      {"PageBeyondTheBlock", Off(0, 0), 4 * kit::kPageBytes, 0, 65, 978},
      {"BlockBeyondTheImage", Off(7, 0), 2 * 64 * kit::kPageBytes, 8, 0, 978},
      {"LastPageOfTheImage", Off(7, 63), kit::kPageBytes, 7, 63, 0},
      {"PageAfterTheImage", Off(7, 0), 2 * 64 * kit::kPageBytes, 7, 64, 978},
  };
  SchemeSetup setup;
  setup.img_blocks = 8;
  ASSERT_TRUE(Start(setup).Ok());
  for (const Case& c : cases) {
    SetWindow(kit::ImageWindow(c.window_first, c.window_size));
    if (c.line == 0) {
      PageData pd = Page(c.blk, c.page);
      EXPECT_EQ(pd.mode, BadBlockMgr::DATA_MODE_SHARED) << c.name;
      const uint64_t off = Off(c.blk, c.page);
      EXPECT_EQ(pd.data[0], Window().Begin() + (off - c.window_first)) << c.name;
      const uint32_t blk = static_cast<uint32_t>(off / Off(1, 0)), page = c.page % kit::kPagesPerBlk;
      for (unsigned d = 0; d < 4; ++d) EXPECT_EQ(Source(c.blk, c.page, d), PageRef::Image(blk, page)) << c.name;
      EXPECT_EQ(ReadSource(c.blk, c.page), PageRef::Image(blk, page)) << c.name;
    } else {
      FlashProgAPIError e = ExpectRaise([&] { Page(c.blk, c.page); });
      EXPECT_EQ(ErrorOf(e), (RaisedError{40, static_cast<uint16_t>(c.line), "BadBlockMgr", ""})) << c.name;
      EXPECT_FALSE(e.HasMessage()) << c.name;
      EXPECT_EQ(ErrorOf(ExpectRaise([&] { ReadSource(c.blk, c.page); })).line, c.line) << c.name;
    }
  }
}

TEST_F(SchemeBase, PageDataRefusesBlocksBeyondBothBlockCounts) {
  SchemeSetup setup;
  setup.img_blocks = 8;
  setup.blk_bad_max = kit::kDevBlocks - 4;  // Skip offers 4 blocks to program and to read
  ASSERT_TRUE(Start(setup).Ok());
  SetWindow(kit::ImageWindow::Blocks(0, 8));
  EXPECT_EQ(ProgBlocks(), 4u);
  EXPECT_EQ(Source(4, 0), PageRef::Image(4, 0)) << "a block equal to the count passes";
  EXPECT_EQ(ErrorOf(ExpectRaise([&] { Page(5, 0); })), (RaisedError{40, 978, "BadBlockMgr", ""}));
}

// ---- Buffer utilities ----

TEST_F(SchemeBase, SwapEndianReversesEachUnit) {
  struct Case {
    uint8_t width;
    uint32_t n;
    bool in_place;
    std::vector<uint8_t> out;
  };
  const std::vector<uint8_t> in = {1, 2, 3, 4, 5, 6, 7, 8};
  const Case cases[] = {
      {8, 8, false, {1, 2, 3, 4, 5, 6, 7, 8}},  {16, 8, false, {2, 1, 4, 3, 6, 5, 8, 7}},
      {32, 8, false, {4, 3, 2, 1, 8, 7, 6, 5}}, {32, 8, true, {4, 3, 2, 1, 8, 7, 6, 5}},
      {16, 4, true, {2, 1, 4, 3, 5, 6, 7, 8}},  {0, 8, false, {1, 2, 3, 4, 5, 6, 7, 8}},  // width 0: 8 bits here
  };
  Probe probe(params);
  for (const Case& c : cases) {
    std::vector<uint8_t> src = in, dst(8, 0);
    probe.BBMgr_SwapEndian(src.data(), c.n, c.in_place ? nullptr : dst.data(), c.width);
    EXPECT_EQ(c.in_place ? src : dst, c.out)
        << "width " << int(c.width) << " n " << c.n << (c.in_place ? " in place" : "");
  }
  std::vector<uint8_t> page(kit::kPageBytes);
  for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(i);
  probe.BBMgr_SwapEndian(page.data(), 0, nullptr, 16);  // count 0: one page
  EXPECT_EQ(page[kit::kPageBytes - 2], static_cast<uint8_t>(kit::kPageBytes - 1));
  EXPECT_EQ(page[kit::kPageBytes - 1], static_cast<uint8_t>(kit::kPageBytes - 2));
}

TEST_F(SchemeBase, SwapEndianErrors) {
  Probe probe(params);
  uint8_t buf[8] = {};
  struct Case {
    uint8_t* src;
    uint8_t* dst;
    uint32_t n;
    uint8_t width;
    RaisedError error;
  };
  const Case cases[] = {
      {nullptr, nullptr, 8, 16, {553, 1040, "BadBlockMgr", "wrong parameters 1\n"}},
      {nullptr, buf, 8, 16, {553, 1040, "BadBlockMgr", "wrong parameters 1\n"}},  // no source, whatever the destination
      {buf, nullptr, 7, 16, {553, 1061, "BadBlockMgr", "wrong parameters A\n"}},
      {buf, nullptr, 6, 32, {553, 1074, "BadBlockMgr", "wrong parameters A\n"}},
      {buf, nullptr, 8, 24, {553, 1089, "BadBlockMgr", "wrong parameters 2\n"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ErrorOf(ExpectRaise([&] { probe.BBMgr_SwapEndian(c.src, c.n, c.dst, c.width); })), c.error);
}

TEST_F(SchemeBase, FlexmemcpyTakesTheLowByteOfEachCellByValue) {
  Probe probe(params);
  const uint16_t cells[3] = {0x0011, 0x0022, 0x0033};  // an 8-bit chip's bytes as the algorithm holds them
  uint8_t src[6];
  std::memcpy(src, cells, sizeof cells);
  uint8_t out[6] = {};
  probe.BBTable_Flexmemcpy(out, src, 3, 8);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{0x11, 0x22, 0x33}));
  std::memset(out, 0, sizeof out);
  probe.BBTable_Flexmemcpy(out, src, 3, 0);  // width 0: the data width, 8 here
  EXPECT_EQ(out[2], 0x33);
  probe.BBTable_Flexmemcpy(out, src, 3, 16);
  EXPECT_EQ(std::memcmp(out, src, 6), 0);

  std::vector<uint16_t> page(kit::kPageBytes, 0x00AB);
  std::vector<uint8_t> page_src(page.size() * 2), page_out(kit::kPageBytes + 1, 0);
  std::memcpy(page_src.data(), page.data(), page_src.size());
  probe.BBTable_Flexmemcpy(page_out.data(), page_src.data(), 0, 8);  // count 0: main + spare words
  EXPECT_EQ(page_out[kit::kPageBytes - 1], 0xAB);
  EXPECT_EQ(page_out[kit::kPageBytes], 0x00);

  for (uint8_t width : {4, 32})
    EXPECT_EQ(ErrorOf(ExpectRaise([&] { probe.BBTable_Flexmemcpy(out, src, 3, width); })),
              (RaisedError{553, 1202, "BadBlockMgr", "BBTable_Flexmemcpy Error\n"}));
  EXPECT_EQ(ExpectRaise([&] { probe.BBTable_Flexmemcpy(out, nullptr, 3, 8); }).Line(), 1202);
}

// ---- Parameters and the image size ----

TEST_F(SchemeBase, MandatoryParameterMissingRaisesAtTheCaller) {
  Param("QMP Partition 1 Start", 12);
  uint32_t value = 0;
  EXPECT_TRUE(BadBlockMgr::SFValueGetPrivate("QMP Partition 1 Start", &value, 1234, "BBMgr_Test"));
  EXPECT_EQ(value, 12u);
  FlashProgAPIError e =
      ExpectRaise([&] { BadBlockMgr::SFValueGetPrivate("QMP Partition 1 End", &value, 1234, "BBMgr_Test"); });
  EXPECT_EQ(ErrorOf(e), (RaisedError{553, 1234, "BBMgr_Test", "Missing parameter: QMP Partition 1 End"}));
  EXPECT_STREQ(e.File(), "BBMgr_Test");
  EXPECT_EQ(BadBlockMgr::SocketNumChange(1), 4u);
  EXPECT_EQ(BadBlockMgr::SocketNumChange(4), 1u);
}

TEST_F(SchemeBase, UserDataSizeCheck) {
  struct Case {
    const char* text;
    uint32_t max;
    uint32_t avail_start, data_start, avail_end, data_end, whole;
    RaisedError error;  // code 0: returns the size
    uint32_t size;
  };
  const Case cases[] = {
      {"1000", 1000, 0, 0, 0, 0, 0, {0, 0, "", ""}, 1000},
      {"1001",
       1000,
       0,
       0,
       0,
       0,
       0,
       {41, 607, "BadBlockMgr",
        "User data image size exceeds maximum available size (1001 bytes provided, 1000 bytes max)"},
       0},
      {"3000000000",
       2147483648u,
       0,
       0,
       0,
       0,
       0,
       {41, 607, "BadBlockMgr",
        "User data image size exceeds maximum available size (3000000000 bytes provided, 2147483648 bytes max)"},
       0},
      {"5000",
       1000,
       0,
       0,
       4000,
       3000,
       4999,
       {41, 617, "BadBlockMgr",
        "Whole user data image size exceeds whole maximum available size on the devic (5000 bytes provided, 4999 "
        "bytes max)"},
       0},
      {"4000",
       9000,
       100,
       100,
       200,
       300,
       4999,
       {41, 627, "BadBlockMgr",
        "User data image size for the Die exceeds maximum available size on the Die (200 bytes provided, 100 bytes "
        "max)"},
       0},
      {"4000",
       50,
       100,
       100,
       200,
       150,
       4999,
       {41, 637, "BadBlockMgr",
        "User data image size exceeds maximum available size on the Die for the requirement of the BadBlockScheme "
        "(100 bytes provided, 50 bytes max)"},
       0},
      {"4000", 100, 100, 100, 200, 150, 4999, {0, 0, "", ""}, 4000},
      {nullptr, 1000, 0, 0, 0, 0, 0, {553, 507, "BadBlockMgr", "User data image size not available from the host"}, 0},
      {"", 1000, 0, 0, 0, 0, 0, {553, 507, "BadBlockMgr", "User data image size not available from the host"}, 0},
      {"size?", 1000, 0, 0, 0, 0, 0, {553, 507, "BadBlockMgr", "User data image size not available from the host"}, 0},
  };
  TextHost host(prog.clock, prog.fpga);
  for (const Case& c : cases) {
    BadBlockMgr::BB_SCHEME_PARAMS p = params;
    p.flashapi_p = &host;
    p.die_avail_start = c.avail_start;
    p.die_data_start = c.data_start;
    p.die_avail_end = c.avail_end;
    p.die_data_end = c.data_end;
    p.whole_avail_size = c.whole;
    Probe probe(p);
    host.text = c.text;
    const std::string name = c.text != nullptr ? c.text : "(null)";
    if (c.error.code == 0) {
      EXPECT_EQ(probe.UserDataSizeCheck(c.max), c.size) << name;
      continue;
    }
    RaisedError e = ErrorOf(ExpectRaise([&] { probe.UserDataSizeCheck(c.max); }));
    EXPECT_EQ(e, c.error) << name;
  }
}

TEST_F(SchemeBase, UserDataSizeCheckReadsTheHostsImageSize) {
  SetHostImage(2);
  Probe probe(params);
  EXPECT_EQ(probe.UserDataSizeCheck(10000000), 2u * 64 * kit::kPageBytes);
}

// ---- Block map ----

TEST_F(SchemeBase, BlockMapTakesFourHostArraysOnceAndGivesThemBack) {
  {
    BlockMap map;
    prog.host.RefuseAllocCall(3);  // the third array is refused
    EXPECT_FALSE(map.Allocate(&prog.host, 100));
    EXPECT_FALSE(map.Allocated());
    EXPECT_EQ(prog.host.LiveBlocks(), 2u);
    EXPECT_TRUE(map.Allocate(&prog.host, 100)) << "a second call takes only what is missing";
    EXPECT_EQ(prog.host.LiveBlocks(), 4u);
    EXPECT_EQ(prog.host.AllocCalls(), 5u);
    EXPECT_TRUE(map.Allocate(&prog.host, 100));
    EXPECT_EQ(prog.host.AllocCalls(), 5u) << "arrays held stay";
    for (unsigned d = 0; d < 4; ++d) map[d][7] = 70 + d;
    Phys phys{};
    map.Translate(7, phys.data());
    EXPECT_EQ(phys, (Phys{70, 71, 72, 73}));
    map.Translate(8, phys.data());
    EXPECT_EQ(phys, (Phys{BlockMap::kUnmapped, BlockMap::kUnmapped, BlockMap::kUnmapped, BlockMap::kUnmapped}));
    map.Translate(100, phys.data());
    EXPECT_EQ(phys[0], BlockMap::kUnmapped) << "beyond the map";
    map.Clear(2);
    map.Translate(7, phys.data());
    EXPECT_EQ(phys, (Phys{70, 71, BlockMap::kUnmapped, 73}));
  }
  EXPECT_EQ(prog.host.LiveBlocks(), 0u) << "destruction returns the arrays";
  EXPECT_EQ(prog.host.Memory().frees, 4u);
}

// ---- Object life ----

TEST_F(SchemeBase, SchemesLiveInThePseudoHeapAndDestroyOnce) {
  ASSERT_TRUE(Build(1).Ok());
  EXPECT_EQ(LM_Phapi::AlignedBufCount(), 1u);
  Destroy();
  EXPECT_EQ(LM_Phapi::AlignedBufCount(), 0u);
  std::vector<std::string> dtor;
  for (const std::string& l : Debug())
    if (l.find("dtor") != std::string::npos) dtor.push_back(l);
  EXPECT_EQ(dtor, (std::vector<std::string>{"BBMgr_Skip: dtor", "BadBlockMgr: dtor"}));

  // The deleting destructor gives the block back as DeleteObj does.
  BadBlockMgr* mgr = BBMgr_Skip::Construct(&params);
  EXPECT_EQ(LM_Phapi::AlignedBufCount(), 1u);
  delete mgr;
  EXPECT_EQ(LM_Phapi::AlignedBufCount(), 0u);
}

// Interface order: later scheme families are built against these table positions.

TEST(SchemeInterface, OperationsKeepTheirTablePositions) {
  using B = BadBlockMgr;
  const size_t slots[] = {
      Slot(&B::Initialize),
      Slot(static_cast<int (B::*)(uint32_t, uint32_t*)>(&B::BlockNumTranslate)),
      Slot(&B::NumBlocksProgGet),
      Slot(&B::NumBlocksReadGet),
      Slot(&B::NumWordsProgPerPageGet),
      Slot(&B::NumWordsReadPerPageGet),
      Slot(&B::PageDataGet),
      Slot(&B::PageDataGetRead),
      Slot(&B::ReportBadBlock),
      Slot(&B::ReportBackBadBlock),
      Slot(&B::NewDevicesNotify),
      Slot(&B::BadBlocksReadNotify),
      Slot(&B::NewImageDataNotify),
      Slot(&B::GetBadBlockMarkOffset),
      Slot(&B::PostBadBlockInfo),
      Slot(&B::GetBlocksToMarkBad),
      Slot(&B::CleanUpGetBlocksToMarkBad),
      Slot(&B::FillBadBlocksWithZeros),
      Slot(&B::EraseBadBlockBeforeFillWithZeros),
      Slot(&B::HasSpecialBBmark),
      Slot(&B::GetSpecialBBmark),
      Slot(&B::GetNumBlocksPreProg),
      Slot(&B::GetPreProgBlock),
      Slot(&B::BlockNumTranslate_Skip),
      Slot(&B::BBMgr_SwapEndian),
      Slot(&B::BBMDisturbBlankCheck),
      Slot(&B::BBTable_Flexmemcpy),
      Slot(&B::BB_QueryStyle),
      Slot(&B::BB_InitialHandleBBMark),
      Slot(&B::BB_MarkQueryPage),
      Slot(&B::BB_MarkAnalyzePageResult),
      Slot(&B::BB_MarkGetNumPages),
      Slot(&B::BB_TableQueryPage),
      Slot(&B::BB_TableAnalyzeResult),
      Slot(&B::BB_TableGetNumPages),
      Slot(&B::BB_GetBadBlockInfo),
      Slot(&B::GetPIValue),
      Slot(&B::QueryExpOnChipECCState),
  };
  for (size_t i = 0; i < sizeof slots / sizeof slots[0]; ++i) EXPECT_EQ(slots[i], i) << "operation " << i;
  // The destructor takes the next two positions; BBMgr_Skip's three-argument translation follows them.
  EXPECT_EQ(Slot(static_cast<void (BBMgr_Skip::*)(uint32_t, uint32_t*, uint32_t)>(&BBMgr_Skip::BlockNumTranslate)),
            40u);
}

}  // namespace bbm_base_test
