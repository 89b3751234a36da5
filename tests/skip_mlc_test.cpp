// MLC page-skip schemes 98, 138, 176, 186 and 139.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "framework/LM_Phapi.h"
#include "support/HeapCount.h"
#include "support/SchemeKit.h"

namespace skip_mlc_test {

using kit::Phys;

class SkipMLC : public SchemeKit {
 protected:
  // Turns the page's byte offset in the whole image into a pointer by taking off the window's
  // first image byte. Nothing checks the range, so the block must lie inside the window; a write
  // through the pointer changes the bytes the scheme works on.
  uint8_t* PageInWindow(uint32_t blk, uint32_t page) {
    return Window().Begin() + (uint64_t(blk) * kit::kPagesPerBlk + page) * kit::kPageBytes - Window().FirstByte();
  }
};

TEST_F(SkipMLC, FixedSchemesLeaveTheirPagesOfBlockZeroWithoutData) {
  struct Case {
    uint32_t scheme;
    std::set<uint32_t> empty;  // pages of logical block 0 without data (this device has 64 pages per block)
  };
  const Case cases[] = {
      {98, {2, 3, 4, 5}},
      {138, {4, 5, 6, 7, 8, 9}},
      {176, {4, 5, 6, 7, 8, 9}},
      {186, {4, 5, 6, 7, 8, 9}},
  };
  for (const Case& c : cases) {
    SchemeSetup setup;
    setup.scheme = c.scheme;
    // DUT 1 then holds logical block 0 at physical block 1, yet the data stays shared by all
    // sockets: the empty pages go by the logical block number.
    setup.bad[1] = {0};
    ASSERT_TRUE(Start(setup).Ok()) << c.scheme;
    for (uint32_t page = 0; page < kit::kPagesPerBlk; ++page) {
      const PageRef want = c.empty.count(page) ? PageRef::None() : PageRef::Image(0, page);
      EXPECT_EQ(Page(0, page).mode, BadBlockMgr::DATA_MODE_SHARED);
      EXPECT_EQ(Source(0, page), want) << c.scheme << " page " << page;
      // A read fills every page, the unwritten ones included.
      EXPECT_EQ(ReadSource(0, page), PageRef::Image(0, page)) << c.scheme << " page " << page;
    }
    // Block 1 gets its image data at the same page numbers: 2 to 5 and 9 are empty in block 0
    // under at least one of the schemes, 10 under none.
    for (uint32_t page : {2u, 3u, 4u, 5u, 9u, 10u}) EXPECT_EQ(Source(1, page), PageRef::Image(1, page)) << c.scheme;
    EXPECT_EQ(Translate(0), (Phys{0, 1, 0, 0})) << c.scheme;
  }
}

TEST_F(SkipMLC, Scheme139LeavesOutErasedPagesWhileProgrammingOnly) {
  struct Case {
    uint32_t op;
    uint32_t page;
    PageRef want;
  };
  const Case cases[] = {
      {kHostOpProgram, 3, PageRef::None()},   // all 0xFF, main and spare
      {kHostOpProgram, 4, PageRef::Other()},  // one byte 0xFE: programmed
      {kHostOpProgram, 5, PageRef::Other()},  // main all 0xFF, spare byte 0x00: programmed
      {kHostOpProgram, 6, PageRef::Image(1, 6)},
      {kHostOpVerify, 3, PageRef::Other()},  // a verify compares every page, the erased ones too
      {kHostOpVerify, 4, PageRef::Other()},
      {kHostOpRead, 3, PageRef::Other()},
  };
  SchemeSetup setup;
  setup.scheme = 139;
  ASSERT_TRUE(Start(setup).Ok());
  // The bytes change after Start, so the results hold only if the scheme looks at a page when it
  // is asked for. Overwritten pages no longer match the image pattern and count as Other; page 6
  // is left alone.
  std::memset(PageInWindow(1, 3), 0xFF, kit::kPageBytes);
  std::memset(PageInWindow(1, 4), 0xFF, kit::kPageBytes);
  PageInWindow(1, 4)[1000] = 0xFE;
  std::memset(PageInWindow(1, 5), 0xFF, kit::kPageBytes);
  PageInWindow(1, 5)[kit::kMainBytes + 63] = 0x00;
  for (const Case& c : cases) {
    // Page 3 has no data under program but has data under verify, so the operation must be set
    // before each lookup.
    prog.host.SetCurrentOp(c.op);
    EXPECT_EQ(Source(1, c.page), c.want) << "op " << c.op << " page " << c.page;
    EXPECT_EQ(Page(1, c.page).mode, BadBlockMgr::DATA_MODE_SHARED);
  }
  EXPECT_TRUE(DebugHas("Page Skip on Blk = 1, Page = 3"));
  // A read is never left out.
  prog.host.SetCurrentOp(kHostOpProgram);
  EXPECT_EQ(ReadSource(1, 3), PageRef::Other());
}

TEST_F(SkipMLC, BlockCountsAndTheEndOfTheDevice) {
  struct Scheme {
    uint32_t id;
    const char* file;
  };
  const Scheme schemes[] = {{98, "BBMgr_Skip_MLC"},
                            {138, "BBMgr_Skip_MLC2"},
                            {176, "BBMgr_Skip_MLC4"},
                            {186, "BBMgr_Skip_MLC5"},
                            {139, "BBMgr_Skip_MLC3"}};
  for (const Scheme& s : schemes) {
    const uint32_t id = s.id;
    SchemeSetup setup;
    setup.scheme = id;
    // More image blocks than the device has: both counts stop at 16384 - 320 = 16064.
    setup.img_blocks = 20000;
    setup.bad[3] = {10};
    // DUT 3 is inactive, but its map still counts: bad block 10 moves logical 16382 to 16383, and
    // logical 16383 to 16384, one past the end, which raises 40.
    setup.active_duts = 0x07;
    ASSERT_TRUE(Start(setup).Ok());
    EXPECT_EQ(ProgBlocks(), 16064u) << id;
    EXPECT_EQ(ReadBlocks(), 16064u) << id;
    EXPECT_EQ(Translate(16382), (Phys{16382, 16382, 16382, 16383})) << id;
    sim::CallResult r = prog.host.Call("translate", [&] { Translate(16383); });
    EXPECT_EQ(ErrorOf(r), (RaisedError{40, 209, s.file, ""})) << id << ": on an inactive socket too";
    EXPECT_FALSE(r.has_message);
  }
}

TEST_F(SkipMLC, NoAllocationPerPage) {
  // Host memory, the module's heap and the pseudo-heap: nothing is taken per page or per translation.
  for (uint32_t id : {139u, 98u, 138u, 176u, 186u}) {
    SchemeSetup setup;
    setup.scheme = id;
    ASSERT_TRUE(StartRow(setup).Ok()) << id;
    prog.host.SetCurrentOp(kHostOpProgram);
    const auto pages = [&] {
      // The pairs repeat every 64 rounds, with the block equal to the page modulo 4. Block 0 thus
      // gets pages 0, 4, 8 and so on; page 4 is empty in each fixed scheme, so the path without
      // data is measured too.
      for (uint32_t i = 0; i < 256; ++i) {
        Translate(i);
        Page(i % 4, i % 64);
      }
    };
    pages();  // the simulated host's own records grow to their size once
    ClearRecords();
    const uint64_t host = prog.host.AllocCalls();
    const unsigned pseudo = LM_Phapi::AlignedBufCount();
    const uint32_t heap = kit::HeapAllocations();
    pages();
    EXPECT_EQ(kit::HeapAllocations(), heap) << id;
    EXPECT_EQ(prog.host.AllocCalls(), host) << id;
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), pseudo) << id;
  }
}

}  // namespace skip_mlc_test
