// Skip translation and the basic schemes 0 "None", 1 "Skip Bad Blocks" and 181 "Skip with Atmel BBM Largepage".
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "bbm/BBMgr_Skip.h"
#include "support/SchemeKit.h"

namespace bbm_skip_test {

using kit::BadBlocks;
using kit::Phys;

class SkipScheme : public SchemeKit {
 protected:
  BBMgr_Skip* Skip() { return dynamic_cast<BBMgr_Skip*>(scheme); }
};

// The skip walk by its definition: count the listed blocks in [lo, cur], move lo past cur, add, until none.
uint32_t ModelSkip(const std::vector<uint32_t>& bad, uint32_t log, uint32_t start) {
  uint64_t lo = start, cur = log;
  for (;;) {
    uint64_t k = 0;
    for (uint32_t b : bad) k += (b >= lo && b <= cur) ? 1 : 0;
    if (k == 0) return static_cast<uint32_t>(cur);
    lo = cur + 1;
    cur += k;
  }
}

TEST_F(SkipScheme, TranslationStepsOverEachSocketsBadBlocksFromTheStart) {
  struct Case {
    uint32_t log, start;
    Phys phys;
  };
  const Case cases[] = {
      {0, 0, {0, 0, 2, 0}}, {2, 0, {2, 2, 4, 2}}, {3, 0, {3, 5, 5, 3}},
      {4, 0, {4, 6, 6, 4}}, {5, 0, {5, 8, 7, 5}}, {3, 4, {3, 3, 3, 3}},  // block 3 lies below the start
      {4, 4, {4, 5, 4, 4}},                                              // DUT 2's {0, 1} lie below the start
      {6, 4, {6, 8, 6, 6}},
  };
  SchemeSetup setup;
  setup.bad = {{{}, {3, 4, 7}, {0, 1}, {}}};
  setup.active_duts = 0x0B;  // DUT 2 inactive: the walk is the same
  ASSERT_TRUE(Start(setup).Ok());
  ASSERT_NE(Skip(), nullptr);
  for (const Case& c : cases) {
    Phys base{}, skip{};
    scheme->BlockNumTranslate_Skip(c.log, base.data(), c.start);
    Skip()->BlockNumTranslate(c.log, skip.data(), c.start);
    EXPECT_EQ(base, c.phys) << "log " << c.log << " start " << c.start;
    EXPECT_EQ(skip, c.phys) << "log " << c.log << " start " << c.start;
    if (c.start == 0) {
      EXPECT_EQ(Translate(c.log), c.phys) << "log " << c.log;
    }
  }
}

TEST_F(SkipScheme, PastTheDeviceEndOnlyAnActiveSocketRaisesInTheBaseButEverySocketInSkip) {
  SchemeSetup setup;
  setup.bad[3] = {100};
  setup.active_duts = 0x07;
  ASSERT_TRUE(Start(setup).Ok());
  Phys phys{};
  scheme->BlockNumTranslate_Skip(kit::kDevBlocks - 1, phys.data(), 0);
  EXPECT_EQ(phys, (Phys{16383, 16383, 16383, 16384})) << "the inactive socket keeps the value silently";

  FlashProgAPIError e = ExpectRaise([&] { Translate(kit::kDevBlocks - 1); });
  EXPECT_EQ(ErrorOf(e), (RaisedError{40, 209, "BBMgr_Skip", ""}));
  EXPECT_STREQ(e.File(), "BBMgr_Skip");
  EXPECT_FALSE(e.HasMessage());

  EnableDuts(0x0F);
  e = ExpectRaise([&] { scheme->BlockNumTranslate_Skip(kit::kDevBlocks - 1, phys.data(), 0); });
  EXPECT_EQ(ErrorOf(e), (RaisedError{40, 1149, "BadBlockMgr", ""}));
  EXPECT_STREQ(e.File(), "BadBlockMgr");
}

TEST_F(SkipScheme, TranslationAgreesWithTheDefinitionInAnyReportOrder) {
  ASSERT_TRUE(Build(1).Ok());
  std::mt19937 rng(20240611u);
  for (int round = 0; round < 60; ++round) {
    BadBlocks bad;
    for (unsigned d = 0; d < 4; ++d) {
      std::vector<uint32_t> all(600);
      for (uint32_t i = 0; i < all.size(); ++i) all[i] = i;
      std::shuffle(all.begin(), all.end(), rng);
      bad[d].assign(all.begin(), all.begin() + rng() % 200);
      if (round % 3 == 2 && !bad[d].empty()) bad[d].push_back(bad[d][rng() % bad[d].size()]);  // a repeat
      if (round % 3 != 1) std::sort(bad[d].begin(), bad[d].end());  // as the algorithm reports them
    }
    scheme->NewDevicesNotify();
    for (unsigned d = 0; d < 4; ++d)
      for (uint32_t b : bad[d]) scheme->ReportBadBlock(static_cast<uint16_t>(1u << d), b);
    for (int probe = 0; probe < 50; ++probe) {
      const uint32_t log = rng() % 700, start = rng() % 3 == 0 ? 0 : rng() % 700;
      Phys phys{};
      scheme->BlockNumTranslate_Skip(log, phys.data(), start);
      for (unsigned d = 0; d < 4; ++d)
        ASSERT_EQ(phys[d], ModelSkip(bad[d], log, start)) << "round " << round << " log " << log << " start " << start;
    }
  }
}

TEST_F(SkipScheme, BlockCounts) {
  struct Case {
    uint32_t scheme, img_blocks, prog, read;
  };
  const Case cases[] = {
      {0, 20000, 16384, 20000},                            // None: the device caps programming, the image caps reading
      {0, 100, 100, 100},       {1, 16384, 16064, 16064},  // Skip keeps "BB: max allowed" blocks in reserve
      {1, 100, 100, 100},       {181, 16384, 16064, 16064},
  };
  for (const Case& c : cases) {
    SchemeSetup setup;
    setup.scheme = c.scheme;
    setup.img_blocks = c.img_blocks;
    ASSERT_TRUE(Start(setup).Ok()) << c.scheme;
    EXPECT_EQ(ProgBlocks(), c.prog) << c.scheme << "/" << c.img_blocks;
    EXPECT_EQ(ReadBlocks(), c.read) << c.scheme << "/" << c.img_blocks;
  }
}

TEST_F(SkipScheme, NoneMapsEveryBlockToItselfAndIgnoresBadBlocks) {
  SchemeSetup setup;
  setup.scheme = 0;
  setup.bad = {{{0}, {3}, {}, {5}}};
  sim::CallResult r = Start(setup);
  ASSERT_TRUE(r.Ok()) << ErrorOf(r);
  EXPECT_EQ(r.value, 0) << "no list checks";
  EXPECT_TRUE(FailReports().empty());
  EXPECT_EQ(TranslateRange(2, 3), (std::vector<Phys>{{2, 2, 2, 2}, {3, 3, 3, 3}, {4, 4, 4, 4}}));
  EXPECT_EQ(Sources(1, 7), (std::array<PageRef, 4>{PageRef::Image(1, 7), PageRef::Image(1, 7), PageRef::Image(1, 7),
                                                   PageRef::Image(1, 7)}));
  EXPECT_EQ(mark_offset, 0u);
  Destroy();
  EXPECT_TRUE(DebugHas("BBMgr_None: dtor"));
}

TEST_F(SkipScheme, NoneMovesTheMarkOnlyForLargePages) {
  struct Case {
    std::optional<uint32_t> marker;
    uint32_t main_words;
    uint32_t spare_words;
    uint32_t offset;  // the mark offset, or the line of the error
    bool raises;
  };
  const Case cases[] = {{1, 2048, 64, 48, false},
                        {2, 2048, 64, 0, false},
                        {std::nullopt, 2048, 64, 0, false},
                        {1, 1024, 64, 108, true},
                        {1, 2048, 48, 108, true}};  // offset 48 would lie beyond the spare area
  for (const Case& c : cases) {
    SchemeSetup setup;
    setup.scheme = 0;
    if (c.marker) setup.user_params.emplace_back("Bad Block Marker Offset", *c.marker);
    setup.page_size = c.main_words;
    setup.spare_size = c.spare_words;
    sim::CallResult r = BuildRow(setup);
    if (!c.raises) {
      ASSERT_TRUE(r.Ok()) << ErrorOf(r);
      EXPECT_EQ(mark_offset, c.offset);
      continue;
    }
    EXPECT_EQ(ErrorOf(r), (RaisedError{553, static_cast<uint16_t>(c.offset), "BBMgr_None",
                                       "Invalid setting for \"BB Marker Offset\""}));
    EXPECT_EQ(r.file, "BBMgr_None");
    EXPECT_EQ(scheme, nullptr);
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 0u) << "the constructor's block goes back";
  }
}

TEST_F(SkipScheme, SkipPlacesEachLogicalBlocksPagesOnItsGoodBlocks) {
  SchemeSetup setup;
  setup.img_blocks = 8;
  setup.bad = {{{}, {0, 1}, {2}, {}}};
  ASSERT_TRUE(Start(setup).Ok());
  SetWindow(kit::ImageWindow::Blocks(0, 8));
  EXPECT_EQ(Translate(0), (Phys{0, 2, 0, 0}));
  EXPECT_EQ(Translate(2), (Phys{2, 4, 3, 2}));
  // The data of a logical block is the same on every socket, wherever it lands.
  for (uint32_t page : {0u, 63u})
    for (const PageRef& ref : Sources(2, page)) EXPECT_EQ(ref, PageRef::Image(2, page));
}

}  // namespace bbm_skip_test
