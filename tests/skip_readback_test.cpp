// The read-back scheme (140): a window of chip blocks one to one in the image, bad blocks left empty, and a mark
// position of the user's.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/JobHarness.h"
#include "support/SchemeKit.h"
#include "support/UserParams.h"

namespace skip_readback_test {

using kit::BlockRun;
using kit::Phys;

// Checks scheme 140, which reads a window of chip blocks into the image and leaves a gap for a bad
// block instead of shifting the later ones. The strings below are the keys of the user settings:
// the fixture puts them in a SchemeSetup, StartRow brings the scheme up with it, and the tests
// then ask for block counts, translations, page sources and log lines. The last test runs
// power-up, erase, program, verify and read as one job on four sockets and compares both the chips
// and the read-out.
constexpr const char* kMove = "BBM RB: Move Read Blocks";
constexpr const char* kFrom = "BBM RB: Read Chip Blocks From";
constexpr const char* kTotal = "BBM RB: Total Read Blocks";
constexpr const char* kReadBad = "BBM RB: Read Bad Blocks";
constexpr const char* kStyle = "BBM RB: BB Mark Style";
constexpr const char* kLocation = "BBM RB: BB Mark Location";

class ReadBack : public SchemeKit {
 protected:
  SchemeSetup Setup(kit::Params p) {
    SchemeSetup s;
    s.scheme = 140;
    s.user_params = std::move(p);
    return s;
  }
  // Compares whole entries, so an expected line must carry its leading and trailing newlines
  // exactly as the scheme logs them.
  bool Logged(const std::string& line) const {
    for (const std::string& l : EventLog())
      if (l == line) return true;
    return false;
  }
};

TEST_F(ReadBack, WithoutParametersEveryChipBlockReadsIntoItsOwnImageBlock) {
  SchemeSetup s = Setup({});
  // The image is larger than the chip's 16384 blocks, so both counts must stop at the chip and not
  // at 20000.
  s.img_blocks = 20000;
  s.bad[0] = {0};  // no base check: block 0 bad fails nothing
  ASSERT_TRUE(StartRow(s).Ok());
  EXPECT_EQ(ProgBlocks(), 16384u);
  EXPECT_EQ(ReadBlocks(), 16384u);
  EXPECT_EQ(Translate(5), (Phys{5, 5, 5, 5}));
  EXPECT_EQ(Translate(16383), (Phys{16383, 16383, 16383, 16383}));
  // A bad block also translates to 0, so for block 0, bad on DUT 0, this value alone does not tell
  // the two cases apart.
  EXPECT_EQ(Translate(0), (Phys{0, 0, 0, 0}));
  EXPECT_TRUE(FailReports().empty());
  EXPECT_FALSE(scheme->HasSpecialBBmark());
  EXPECT_EQ(EventLog()[1], "BBMgr_ReadBack::Initialize()\n");
  EXPECT_TRUE(Logged("This BBM can only be used for 'Load Master' or 'Read Job'\n"));
  EXPECT_TRUE(
      Logged("Only blocks #0th ~ #16383th of the chip will be read and other location of the image file is "
             "meaningless\n"));
  EXPECT_TRUE(Logged("#0th ~ #16383th blocks of the chip will located at the same location of the image file.\n"));
  EXPECT_TRUE(
      Logged("\nPlease Note that this BBM may automatically adjust some parameters if you settings had been over "
             "range!\n"));
}

TEST_F(ReadBack, AMovedWindowReadsFromChipBlockFromAndABadBlockLeavesItsImageBlockEmpty) {
  SchemeSetup s = Setup({{kMove, 1}, {kFrom, 100}, {kTotal, 50}});
  // Chip block 120 is image block 20 of this window: 120 - 100.
  s.bad[1] = {120};
  ASSERT_TRUE(StartRow(s).Ok());
  // Ten blocks more than the 50 the scheme counts, so the empty page expected for block 50 is the
  // scheme's answer and not the end of the image window.
  SetWindow(kit::ImageWindow::Blocks(0, 60));
  EXPECT_EQ(ProgBlocks(), 50u);
  EXPECT_EQ(Translate(0), (Phys{100, 100, 100, 100}));
  // The socket with the bad block gets 0 in place of a block number. The others keep 120, and
  // image block 49 still lands on 149, because nothing is shifted.
  EXPECT_EQ(Translate(20), (Phys{120, 0, 120, 120}));
  EXPECT_EQ(Translate(49), (Phys{149, 149, 149, 149}));
  EXPECT_TRUE(DebugHas("BlockNumTranslate Bad block at dut #1, block #20"));
  EXPECT_EQ(Source(0, 0), PageRef::Image(0, 0));
  EXPECT_EQ(ReadSource(19, 63), PageRef::Image(19, 63));
  for (uint32_t page : {0u, 63u}) {
    EXPECT_EQ(Sources(20, page), (std::array<PageRef, 4>{})) << "one socket's bad block empties the page for all";
    EXPECT_EQ(ReadSource(20, page), PageRef::None());
  }
  EXPECT_TRUE(DebugHas("PageDataGetRead Bad block at dut #1, block #20"));
  // Block 50 is the first past a window of 50. The trace calls that side range B, and the side
  // below the window range A.
  EXPECT_EQ(ReadSource(50, 0), PageRef::None());
  EXPECT_TRUE(DebugHas("PageDataGetRead Block #50 over range B"));
  EXPECT_TRUE(
      Logged("Only blocks #100th ~ #149th of the chip will be read and other location of the image file is "
             "meaningless\n"));
  EXPECT_TRUE(Logged("#100th ~ #149th blocks of the chip will located from 0th ~ #49th blocks of the image file.\n"));
}

TEST_F(ReadBack, TheWindowsParametersAreCorrectedToTheDeviceAndTheImage) {
  struct Case {
    kit::Params params;
    uint32_t img_blocks;
    uint32_t prog_blocks;
    uint32_t first, last;  // the summary's chip blocks
  };
  // Two rows worked through: moved to 100 without a limit, 16384 - 100 = 16284 blocks remain, and
  // an image of 1000 blocks cuts that to 1000, so the last chip block is 100 + 1000 - 1 = 1099.
  // From 16380 with a total of 10, just the 4 blocks up to 16383 are left.
  const Case cases[] = {
      {{{kFrom, 100}, {kTotal, 50}}, 16384, 16384, 100, 149},
      {{{kFrom, 20000}}, 20000, 16384, 0, 16383},                           // From falls back to 0
      {{{kFrom, 100}, {kTotal, 0}}, 16384, 16384, 100, 16383},              // min(N, I) - From
      {{{kMove, 1}, {kFrom, 100}, {kTotal, 0}}, 16384, 16284, 100, 16383},  // N - From
      {{{kMove, 1}, {kFrom, 100}, {kTotal, 0}}, 1000, 1000, 100, 1099},     // then capped by I
      {{{kMove, 1}, {kFrom, 16380}, {kTotal, 10}}, 16384, 4, 16380, 16383},
      {{{kMove, 1}, {kFrom, 16384}}, 16384, 16384, 0, 16383},
      // Moved without a total: the window min(N, I) from From is shortened to the device, where the product read
      // past its last block.
      {{{kMove, 1}, {kFrom, 16000}}, 16384, 384, 16000, 16383},
      {{{kMove, 1}, {kFrom, 16000}}, 300, 300, 16000, 16299},
  };
  for (const Case& c : cases) {
    SchemeSetup s = Setup(c.params);
    s.img_blocks = c.img_blocks;
    ASSERT_TRUE(StartRow(s).Ok());
    EXPECT_EQ(ProgBlocks(), c.prog_blocks) << c.first;
    const std::string line = "Only blocks #" + std::to_string(c.first) + "th ~ #" + std::to_string(c.last) +
                             "th of the chip will be read and other location of the image file is meaningless\n";
    EXPECT_TRUE(Logged(line)) << line;
    // The first parameter tells whether the row moves its window, so kMove must stand first in
    // such a row, or these checks are skipped silently. An empty list would break front().
    if (c.params.front().first == kMove) {
      // Ties the block count to the summary: the last image block must land on the last chip block
      // the log names.
      EXPECT_EQ(Translate(ProgBlocks() - 1)[0], c.last);
      EXPECT_LT(c.last, 16384u);
    }
  }
  // Outside a window that is not moved the image gets nothing.
  ASSERT_TRUE(StartRow(Setup({{kFrom, 100}, {kTotal, 50}})).Ok());
  // Blocks 98 to 151, two more than the chip window 100 to 149 on either side, so both edges can
  // be asked for.
  SetWindow(kit::ImageWindow::Blocks(98, 54));
  EXPECT_EQ(ReadSource(99, 0), PageRef::None());
  EXPECT_TRUE(DebugHas("PageDataGetRead Block #99 over range A"));
  EXPECT_EQ(ReadSource(100, 0), PageRef::Image(100, 0));
  EXPECT_EQ(Source(149, 5), PageRef::Image(149, 5));
  EXPECT_EQ(Source(150, 0), PageRef::None());
}

TEST_F(ReadBack, ReadingBadBlocksNullsNothing) {
  SchemeSetup s = Setup({{kReadBad, 1}, {kMove, 1}, {kFrom, 100}, {kTotal, 50}});
  s.bad[1] = {120};
  ASSERT_TRUE(StartRow(s).Ok());
  SetWindow(kit::ImageWindow::Blocks(0, 50));
  // The bad block that gave 0 in the moved-window test keeps its number here, and its page comes
  // from the image.
  EXPECT_EQ(Translate(20), (Phys{120, 120, 120, 120}));
  EXPECT_EQ(Source(20, 0), PageRef::Image(20, 0));
  EXPECT_TRUE(Logged("___2nd, Verify may have errors because of the error-bits;\n\n"));
}

TEST_F(ReadBack, AMarkStyleAtALocationBuildsTheMarkTable) {
  ASSERT_TRUE(BuildRow(Setup({{kStyle, 3}, {kLocation, 5}})).Ok());
  ASSERT_TRUE(scheme->HasSpecialBBmark());
  const uint16_t* table = scheme->GetSpecialBBmark();
  ASSERT_NE(table, nullptr);
  // 74 entries of two bytes make the 148 bytes named by the refused allocation below. The entries
  // after the coded one all hold 15.
  for (uint32_t e = 0; e < 64 + 10; ++e) EXPECT_EQ(table[e], e < 5 ? 0 : e == 5 ? 3 : 15) << e;
  EXPECT_TRUE(Logged("BB mark located at #5th of spare area, style is 0x3\n"));

  const char* f = "BBMgr_ReadBack";
  // refuse goes to BuildRow and picks the host allocation to turn down; 0 lets them all through.
  struct Case {
    kit::Params params;
    uint64_t refuse;
    RaisedError error;
  };
  // Cut to 16 bits, 0x10003 would pass as style 3, so that row shows the full value is checked.
  const Case cases[] = {
      {{{kStyle, 3}}, 0, {553, 160, f, "'BBM RB: BB Mark Location' missed"}},
      {{{kStyle, 3}, {kLocation, 64}}, 0, {553, 163, f, "'BBM RB: BB Mark Location' has bad value"}},
      {{{kStyle, 0x10003}, {kLocation, 5}}, 0, {553, 156, f, "'BBM RB: BB Mark Style' has bad value"}},
      {{{kStyle, 3}, {kLocation, 5}},
       1,
       {553, 170, f, "No enough memory for the special bad block mark table (148 bytes)"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf(BuildRow(Setup(c.params), c.refuse)), c.error);
    // A failed build may leave no scheme object, so the pointer is tested first. One that is left
    // must not claim a table.
    EXPECT_FALSE(scheme != nullptr && scheme->HasSpecialBBmark());
  }
  ASSERT_TRUE(BuildRow(Setup({{kStyle, 0}, {kLocation, 99}})).Ok()) << "no style: the location is not read";
  EXPECT_FALSE(scheme->HasSpecialBBmark());
  EXPECT_EQ(scheme->GetSpecialBBmark(), nullptr);
}

// ---- A whole job ----

class ReadBackJobs : public JobHarness {};

TEST_F(ReadBackJobs, AMovedWindowProgramsAndReadsChipBlocksFromOneHundred) {
  job::Setup s;
  s.scheme = 140;
  // The predicate in the second argument is ignored: the chip block depends on the logical block
  // alone, since this scheme does not skip.
  s.placement = [](uint32_t log, const std::function<bool(uint32_t)>&) { return log + 100; };
  s.params = {{kMove, 1}, {kFrom, 100}, {kTotal, 50}};
  s.bad[1] = {{120}};
  s.image = job::Image(0, 50);
  // The same 50 chip blocks as the window, 100 to 149.
  s.erase_select = BlockRun(100, 50);
  s.read_dut = 0;
  Start(s);
  EXPECT_TRUE(Run({"powerup", "erase", "program", "verify", "read"}));
  EXPECT_TRUE(prog.host.FailReports().empty());
  job::BlockMap all_but_20;
  for (uint32_t log = 0; log < 50; ++log)
    if (log != 20) all_but_20.emplace_back(log, log + 100);
  for (unsigned dut = 0; dut < 4; ++dut) {
    EXPECT_TRUE(ImageAt(dut, all_but_20)) << dut;
    // DUT 1 is left out because its block 120 is the bad one; MarksIntact looks after the marks at
    // the end.
    if (dut != 1) { EXPECT_TRUE(Erased(dut, {120})) << "image block 20 reaches no socket"; }
    // Blocks 99 and 150 are the direct neighbours of the window, where an offset wrong by one
    // would show.
    EXPECT_TRUE(Erased(dut, {0, 99, 150})) << dut;
  }
  // The read-out: every image block but 20, which the read leaves as it was.
  const std::vector<uint8_t>& out = ReadOut();
  ASSERT_EQ(out.size(), s.image.Bytes().size());
  for (uint32_t log = 0; log < 50; ++log) {
    const uint64_t at = uint64_t(log) * job::kBlockBytes;
    if (log == 20) {
      EXPECT_TRUE(std::all_of(out.begin() + at, out.begin() + at + job::kBlockBytes,
                              [](uint8_t b) { return b == job::kReadFill; }));
      continue;
    }
    EXPECT_TRUE(std::equal(out.begin() + at, out.begin() + at + job::kBlockBytes, s.image.Bytes().begin() + at)) << log;
  }
  // Now the socket with the bad block is read. The comparison covers image blocks 0 to 19, up to
  // the gap.
  SetReadDut(1);
  EXPECT_TRUE(Run({"read", "powerdown"}));
  EXPECT_TRUE(std::equal(ReadOut().begin(), ReadOut().begin() + 20 * job::kBlockBytes, s.image.Bytes().begin()));
  EXPECT_TRUE(MarksIntact());
}

}  // namespace skip_readback_test
