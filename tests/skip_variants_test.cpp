// Skip scheme variants and the registry entries of the whole skip family I: special mark tables (60,
// 150), required-good areas (94, 88), the private area (107), Thales (23) and Block 0 Only (209).
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "bbm/BBRegistry.h"
#include "support/MarkReader.h"
#include "support/SchemeKit.h"
#include "support/UserParams.h"

namespace skip_variants_test {

using kit::Phys;

// Checks the skip schemes that differ from the basic one in a single respect: their own mark
// table, an area that must be good, a limited private area, or the selection of block 0.
// Parameters reach the host through Param or a SchemeSetup; Build and BuildRow create and
// initialize a scheme, while Start also supplies the bad blocks the translations rest on. Mark
// tables are compared entry by entry and then run against spare bytes with the kit's evaluator.
// The registry test at the beginning covers the whole family.
class SkipVariants : public SchemeKit {
 protected:
  // The table GetSpecialBBmark hands out, up to and including its end mark (at most `entries`).
  std::vector<uint16_t> MarkTable(uint32_t entries) { return kit::TableUpToEnd(scheme->GetSpecialBBmark(), entries); }
};

// Builds the expected table: zeros, the given codes, and the end mark in the last entry. The end
// mark is written last, so a code for that entry would be lost, and positions must be below
// entries because nothing checks them.
std::vector<uint16_t> Expected(uint32_t entries, std::initializer_list<std::pair<uint32_t, uint16_t>> codes) {
  std::vector<uint16_t> t(entries, 0);
  for (const auto& c : codes) t[c.first] = c.second;
  t[entries - 1] = BBMARK_CMP_END;
  return t;
}

using kit::Spare8;

// The result has one bit per socket, bit 0 for DUT 0, set when the table judges that socket's
// block bad.
uint8_t EvaluateMarks(const uint16_t* table, uint32_t max_entries, const kit::SpareWords& spare) {
  return kit::MarkedBad(table, max_entries, spare);
}

// Fixes the meaning of a table before the schemes rely on it. Entries with 0 are not compared, 15
// ends the table, and all coded positions must be marked for a block to be bad.
TEST(SkipMarkEvaluator, FollowsTheDefinition) {
  const uint16_t first_decides[] = {2, 0, 0, 0, 0, 15};
  const uint16_t both[] = {1, 1, 15};
  std::array<std::vector<uint16_t>, 4> spare{Spare8({0}), Spare8({1}), Spare8({0, 1}), Spare8({})};
  // Only byte 0 is coded, so DUTs 0 and 2 are bad: 1 + 4 = 0x05. With both bytes coded in the next
  // line, DUT 2 alone has both marks, which gives 0x04.
  EXPECT_EQ(EvaluateMarks(first_decides, 6, spare), 0x05);
  EXPECT_EQ(EvaluateMarks(both, 3, spare), 0x04);
}

// ---- Registry ----

TEST_F(SkipVariants, EverySchemeOfTheFamilyIsRegisteredUnderItsNumberNameAndFile) {
  // The trace of the destructor has its own column because it does not follow from the file name:
  // scheme 107 lives in BBMgr_Skip_PrivateArea.cpp but logs BBMgr_Skip_PRA.
  struct Case {
    uint32_t id;
    const char* name;
    const char* file;
    const char* dtor;
  };
  const Case cases[] = {
      {60, "Skip with Specail Bad Block Mark", "bbm/skip/BBMgr_Skip_BBMark.cpp", "BBMgr_Skip_BBMark: dtor"},
      {150, "Magellan Navigation large blocks", "bbm/skip/BBMgr_Magellan_Nav_Skip.cpp",
       "BBMgr_Magellan_Nav_Skip: dtor"},
      {94, "Skip with Required Good Blocks", "bbm/skip/BBMgr_Skip_RGB.cpp", "BBMgr_Skip_RGB: dtor"},
      {88, "Skip_Inventec", "bbm/skip/BBMgr_Skip_Inventec.cpp", "BBMgr_Skip_Inventec: dtor"},
      {107, "Skip Bad Blocks within PrivateArea", "bbm/skip/BBMgr_Skip_PrivateArea.cpp", "BBMgr_Skip_PRA: dtor"},
      {23, "Thales Navigation Skip", "bbm/skip/BBMgr_Thales_Nav_Skip.cpp", "BBMgr_Thales_Nav_Skip: dtor"},
      {209, "Block 0 Only", "bbm/skip/BBMgr_Block0Only.cpp", "BBMgr_Block0OnlyType: dtor"},
      {21, "1000 Logical Block Skip", "bbm/skip/BBMgr_1000_Logical_Block_Skip.cpp",
       "BBMgr_1000_Logical_Block_Skip: dtor"},
      {54, "1000 Logical Block Skip 2.0", "bbm/skip/BBMgr_1000_Logical_Block_Skip_2.cpp",
       "BBMgr_2_1000_LogBlock_Skip: dtor"},
      {53, "Techsonic Mode4 style", "bbm/skip/BBMgr_MODE4.cpp", "BBMgr_MODE4: dtor"},
      {72, "Techsonic Mode5 style", "bbm/skip/BBMgr_MODE5.cpp", "BBMgr_MODE5: dtor"},
      {98, "Skip Bad Blocks for MLC", "bbm/skip/BBMgr_Skip_MLC.cpp", "BBMgr_Skip_MLC: dtor"},
      {138, "Skip bad blocks MLC2", "bbm/skip/BBMgr_Skip_MLC2.cpp", "BBMgr_Skip_MLC2: dtor"},
      {176, "Skip bad blocks MLC4", "bbm/skip/BBMgr_Skip_MLC4.cpp", "BBMgr_Skip_MLC4: dtor"},
      {186, "Skip bad blocks MLC5", "bbm/skip/BBMgr_Skip_MLC5.cpp", "BBMgr_Skip_MLC5: dtor"},
      {139, "Skip bad blocks MLC3", "bbm/skip/BBMgr_Skip_MLC3.cpp", "BBMgr_Skip_MLC3: dtor"},
  };
  // Mandatory parameters of some of them.
  Param("Bad Block Marker Offset", 0);
  // Without the area and private-area settings, schemes 94 and 107 would raise during Build and
  // the loop would stop there.
  Param("Required good block area: Start block", 100);
  Param("Required good block area: Number of blocks", 20);
  Param("Blocks of Private Area", 1000);
  for (const Case& c : cases) {
    // Starts as null and is filled by the lookup; name and file are then asked through that same
    // query function.
    BadBlockMgr::BBQueryFn query = nullptr;
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(c.id, &query)) << c.id;
    const char* name = nullptr;
    const char* file = nullptr;
    ASSERT_TRUE(BBSchemeQueryName(query, &name) && BBSchemeQueryFile(query, &file)) << c.id;
    EXPECT_STREQ(name, c.name) << c.id;
    EXPECT_STREQ(file, c.file) << c.id;

    // Emptied for each scheme, so that the first log entry is the one this build wrote.
    ClearRecords();
    sim::CallResult r = Build(c.id);
    ASSERT_TRUE(r.Ok()) << c.id << " " << ErrorOf(r);
    EXPECT_EQ(EventLog().front(), std::string("Bad blocking scheme = ") + c.name);
    // The trace is looked for after the scheme is gone, since the destructor writes it.
    Destroy();
    EXPECT_TRUE(DebugHas(c.dtor)) << c.id;
  }
}

// ---- Scheme 60 ----

TEST_F(SkipVariants, Scheme60HandsOutItsMarkTableForAnEightBitDevice) {
  struct Case {
    uint32_t offset;
    std::vector<uint16_t> table;
  };
  // Positions 0 and 5 are coded in all four rows, and the offset adds a third unless it falls on
  // one of them. Offset 30 is the last usable one, because entry 31 holds the end mark.
  const Case cases[] = {
      {2, Expected(32, {{0, 3}, {2, 3}, {5, 3}})},
      {0, Expected(32, {{0, 3}, {5, 3}})},
      {5, Expected(32, {{0, 3}, {5, 3}})},
      {30, Expected(32, {{0, 3}, {5, 3}, {30, 3}})},
  };
  for (const Case& c : cases) {
    Param("Bad Block Marker Offset", c.offset);
    sim::CallResult r = Build(60);
    ASSERT_TRUE(r.Ok()) << ErrorOf(r);
    EXPECT_TRUE(scheme->HasSpecialBBmark());
    EXPECT_EQ(MarkTable(32), c.table) << "offset " << c.offset;
    // The special table carries the position, so the ordinary mark offset stays 0 whatever the
    // parameter says.
    EXPECT_EQ(scheme->GetBadBlockMarkOffset(), 0u);
  }
}

TEST_F(SkipVariants, Scheme60TableJudgesChipsMarkedAtSomeOrAllPositions) {
  // spare holds the marked bytes of the four sockets; bad is the mask the evaluator must return
  // for them.
  struct Case {
    uint32_t offset;
    std::array<std::vector<uint16_t>, 4> spare;  // per DUT, 0x00 at the listed bytes
    uint8_t bad;
  };
  // In the last row DUTs 0, 1 and 3 are marked at 0, 5 and 7, which gives 1 + 2 + 8 = 0x0B. The
  // extra mark of DUT 3 at byte 9 changes nothing, because that position is not coded.
  const Case cases[] = {
      // DUT 0 marked at byte 0 only, DUT 1 at byte 5 only, DUT 2 at 0, 5 and the offset, DUT 3 unmarked.
      {2, {Spare8({0}), Spare8({5}), Spare8({0, 5, 2}), Spare8({})}, 0x04},
      // Marks at 0 and 5 without the offset position are not enough: every coded position must be marked.
      {2, {Spare8({0, 5}), Spare8({2}), Spare8({0, 2}), Spare8({5, 2})}, 0x00},
      {0, {Spare8({0}), Spare8({5}), Spare8({0, 5}), Spare8({})}, 0x04},
      {7, {Spare8({0, 5, 7}), Spare8({0, 5, 7}), Spare8({0, 5}), Spare8({0, 5, 7, 9})}, 0x0B},
  };
  for (const Case& c : cases) {
    Param("Bad Block Marker Offset", c.offset);
    ASSERT_TRUE(Build(60).Ok());
    ASSERT_NE(scheme->GetSpecialBBmark(), nullptr);
    // The table under test comes from the scheme itself, so this ties the entries it builds to the
    // verdict they lead to.
    EXPECT_EQ(EvaluateMarks(scheme->GetSpecialBBmark(), 32, c.spare), c.bad) << "offset " << c.offset;
  }
}

TEST_F(SkipVariants, Scheme60OnASixteenBitDeviceCodesTheMaskAndClearsEntriesOneToFour) {
  struct Case {
    uint32_t masks, offset;
    std::vector<uint16_t> table;
  };
  // Masks 0, 1 and 2 become the codes 1, 3 and 5. An offset of 3 falls into the cleared entries
  // and leaves no trace in the table, while 7 and 9 lie beyond them and stay.
  const Case cases[] = {
      {2, 3, Expected(32, {{0, 5}, {5, 5}})},  // entries 1 to 4 are cleared again
      {0, 7, Expected(32, {{0, 1}, {5, 1}, {7, 1}})},
      {1, 9, Expected(32, {{0, 3}, {5, 3}, {9, 3}})},
  };
  for (const Case& c : cases) {
    Param("Bad Block Marker Offset", c.offset);
    Param("Bad Block Mark Masks", c.masks);
    // These are the fixture's own parameters, which Build uses; a 16-bit device is described with
    // a page of 1024 and a spare area of 32.
    params.data_width = 16;
    params.page_size = 1024;
    params.spare_size = 32;
    ASSERT_TRUE(Build(60).Ok());
    EXPECT_EQ(MarkTable(32), c.table) << "masks " << c.masks;
  }
}

TEST_F(SkipVariants, Scheme60RefusesParametersOutsideTheTableOrTheSpareArea) {
  // A missing offset is kept apart from 0 by the optional, because 0 is a valid position.
  struct Case {
    uint8_t width;
    uint32_t spare;
    std::optional<uint32_t> offset;
    uint32_t masks;
    RaisedError error;
  };
  // Offset 31 would fall on the end mark. 0x10000 would look like 0 if it were cut to 16 bits, so
  // the message must name the full 65536. Offset 20 fits a table of 32 entries, but not the spare
  // area of 16 in that row.
  const Case cases[] = {
      {8, 64, std::nullopt, 0, {553, 87, "BBMgr_Skip_BBMark", "Missing parameter: Bad Block Marker Offset"}},
      {8,
       64,
       31,
       0,
       {553, 96, "BBMgr_Skip_BBMark",
        "Invalid setting for \"Bad Block Marker Offset\" (31 lies beyond the mark table)"}},
      {8,
       64,
       0x10000,
       0,
       {553, 96, "BBMgr_Skip_BBMark",
        "Invalid setting for \"Bad Block Marker Offset\" (65536 lies beyond the mark table)"}},
      {16,
       16,
       20,
       0,
       {553, 96, "BBMgr_Skip_BBMark",
        "Invalid setting for \"Bad Block Marker Offset\" (20 lies beyond the mark table)"}},
      {16, 32, 3, 3, {553, 101, "BBMgr_Skip_BBMark", "Invalid setting for \"Bad Block Mark Masks\" (3; 0, 1 or 2)"}},
  };
  for (const Case& c : cases) {
    SchemeSetup setup;
    setup.scheme = 60;
    // Nothing is added for a missing offset, so the scheme meets a host without the parameter.
    if (c.offset) setup.user_params.emplace_back("Bad Block Marker Offset", *c.offset);
    setup.user_params.emplace_back("Bad Block Mark Masks", c.masks);
    setup.data_width = c.width;
    setup.page_size = c.width == 8 ? 2048 : 1024;
    setup.spare_size = c.spare;
    Fresh();
    // Counted just before the build, so that an allocation made ahead of the parameter check would
    // show below.
    const uint64_t allocs = prog.host.AllocCalls();
    sim::CallResult r = BuildRow(setup);
    EXPECT_EQ(ErrorOf(r), c.error);
    EXPECT_EQ(prog.host.AllocCalls(), allocs) << "nothing taken before the check";
    // The object exists even though the build failed, so its table queries can be made and must
    // report that there is none.
    ASSERT_NE(scheme, nullptr);
    EXPECT_FALSE(scheme->HasSpecialBBmark());
    EXPECT_EQ(scheme->GetSpecialBBmark(), nullptr);
  }
}

TEST_F(SkipVariants, MarkTableSchemesRaiseNamingTheTableWhenTheHostRefusesIt) {
  struct Case {
    uint32_t scheme;
    RaisedError error;
  };
  // The sizes in the messages follow from two bytes per entry: 32 entries for scheme 60 make 64
  // bytes, 64 entries for scheme 150 make 128.
  const Case cases[] = {
      {60, {553, 92, "BBMgr_Skip_BBMark", "No enough memory for the special bad block mark table (64 bytes)"}},
      {150, {553, 64, "BBMgr_Magellan_Nav_Skip", "No enough memory for the special bad block mark table (128 bytes)"}}};
  for (const Case& c : cases) {
    Fresh();
    Param("Bad Block Marker Offset", 2);
    // Refusals begin with the next allocation, which is the mark table; the scheme object itself
    // still comes into being.
    prog.host.RefuseAllocFrom(prog.host.AllocCalls() + 1);
    sim::CallResult r = Build(c.scheme);
    // Lifted before the checks, so that a failing assertion does not leave the host refusing
    // memory.
    prog.host.ClearAllocRefusals();
    EXPECT_EQ(ErrorOf(r), c.error);
    ASSERT_NE(scheme, nullptr);
    EXPECT_FALSE(scheme->HasSpecialBBmark()) << "never a table that is not there";
    EXPECT_EQ(scheme->GetSpecialBBmark(), nullptr);
  }
}

TEST_F(SkipVariants, MarkTablesAreBuiltOnceAndReturnedToTheHost) {
  Param("Bad Block Marker Offset", 2);
  for (uint32_t id : {60u, 150u}) {
    // The count is taken before the build, so one extra block afterwards is the table and none
    // after Destroy means it went back.
    const uint64_t live = prog.host.LiveBlocks();
    ASSERT_TRUE(Build(id).Ok());
    const uint16_t* first = scheme->GetSpecialBBmark();
    // A second Initialize must keep the table it finds. The same pointer and the unchanged block
    // count together rule out a second table.
    ASSERT_TRUE(prog.host.Call("again", [&] { scheme->Initialize(); }).Ok());
    EXPECT_EQ(scheme->GetSpecialBBmark(), first);
    EXPECT_EQ(prog.host.LiveBlocks(), live + 1);
    Destroy();
    EXPECT_EQ(prog.host.LiveBlocks(), live);
  }
}

// ---- Scheme 150 ----

TEST_F(SkipVariants, Scheme150ComparesSpareByteFiveOnly) {
  ASSERT_TRUE(Build(150).Ok());
  EXPECT_TRUE(scheme->HasSpecialBBmark());
  // Position 5 alone is coded in a table of 64 entries, and no parameter moves it.
  EXPECT_EQ(MarkTable(64), Expected(64, {{5, 3}}));
  std::array<std::vector<uint16_t>, 4> spare{Spare8({0}), Spare8({5}), Spare8({0, 5}), Spare8({})};
  // DUTs 1 and 2 are marked at byte 5: 2 + 4 = 0x06. The mark of DUT 0 at byte 0 does not count
  // here, unlike in scheme 60, where position 0 is coded too.
  EXPECT_EQ(EvaluateMarks(scheme->GetSpecialBBmark(), 64, spare), 0x06);

  params.data_width = 16;
  params.page_size = 1024;
  params.spare_size = 32;
  // The width is refused before any memory is requested, which the unchanged count shows.
  const uint64_t allocs = prog.host.AllocCalls();
  sim::CallResult r = Build(150);
  EXPECT_EQ(ErrorOf(r),
            (RaisedError{553, 71, "BBMgr_Magellan_Nav_Skip", "device data width specified niether 16 nor 8!?"}));
  EXPECT_EQ(prog.host.AllocCalls(), allocs);

  // A spare area that ends before word 5 has no room for the mark.
  SchemeSetup small;
  small.scheme = 150;
  small.page_size = 512;
  // Five spare bytes are numbered 0 to 4, so position 5 is the first one missing.
  small.spare_size = 5;
  EXPECT_EQ(ErrorOf(BuildRow(small)),
            (RaisedError{553, 71, "BBMgr_Magellan_Nav_Skip", "Spare area too small for the bad block mark at word 5"}));
}

// ---- Schemes 88 and 94 ----

TEST_F(SkipVariants, RequiredGoodAreaBadBlocksFailTheirSocketInsteadOfBeingListed) {
  // listed is what the scheme keeps per socket after the scan; a block that failed its socket must
  // not appear there.
  struct Case {
    uint32_t scheme;
    kit::BadBlocks bad;
    std::vector<sim::FailReport> reports;  // op, mask, address, data
    std::array<std::vector<uint32_t>, 4> listed;
    std::string trace;
  };
  // Scheme 88 protects blocks 0 to 9, so 9 fails DUT 1 and 10 is listed as usual. Scheme 94 takes
  // its area from the parameters, 100 + 20 - 1 = 119, so 119 fails while 99 and 120 are listed.
  // The reported address is the block number shifted by 12 bits plus 0x800: block 9 gives 0x9800.
  // One block bad on two sockets gives two reports with one mask bit each.
  const Case cases[] = {
      {88,
       {{{}, {9}, {10}, {}}},
       {{AlgorithmTypes::READ, 0x02, 0x9800, 0, 1, 0}},
       {{{}, {}, {10}, {}}},
       "BBMgr_Skip_Inventec::ReportBadBlock() ERROR:  badblk#9 found within the block#0~#9 is not allowed"},
      {88,
       {{{3}, {3}, {}, {}}},
       {{AlgorithmTypes::READ, 0x01, 0x3800, 0, 1, 0}, {AlgorithmTypes::READ, 0x02, 0x3800, 0, 1, 0}},
       {{{}, {}, {}, {}}},
       "BBMgr_Skip_Inventec::ReportBadBlock() ERROR:  badblk#3 found within the block#0~#9 is not allowed"},
      {94,
       {{{119}, {}, {120}, {99}}},
       {{AlgorithmTypes::READ, 0x01, (119u << 12) + 0x800, 0, 1, 0}},
       {{{}, {}, {120}, {99}}},
       "BBMgr_Skip_RGB::ReportBadBlock() ERROR:  badblk#119 found within the block#100~#119 is not allowed"},
  };
  Param("Required good block area: Start block", 100);
  Param("Required good block area: Number of blocks", 20);
  for (const Case& c : cases) {
    SchemeSetup setup;
    setup.scheme = c.scheme;
    setup.bad = c.bad;
    ClearRecords();
    sim::CallResult r = Start(setup);
    // The start itself succeeds: a bad block in the area fails its socket and does not end the run
    // for the others.
    ASSERT_TRUE(r.Ok()) << ErrorOf(r);
    ASSERT_EQ(FailReports().size(), c.reports.size()) << c.scheme;
    for (size_t i = 0; i < c.reports.size(); ++i) {
      EXPECT_EQ(FailReports()[i].op, c.reports[i].op);
      EXPECT_EQ(FailReports()[i].mask, c.reports[i].mask);
      EXPECT_EQ(FailReports()[i].address, c.reports[i].address);
      EXPECT_EQ(FailReports()[i].data, c.reports[i].data);
    }
    for (unsigned d = 0; d < 4; ++d) {
      std::vector<uint32_t> listed;
      // The list is read up to the scheme's own count for that socket.
      for (uint32_t i = 0; i < scheme->BadBlkListed(d); ++i) listed.push_back(scheme->BadBlkList(d)[i].block);
      EXPECT_EQ(listed, c.listed[d]) << c.scheme << " DUT " << d;
    }
    EXPECT_TRUE(DebugHas(c.trace)) << c.trace;
  }
}

TEST_F(SkipVariants, RequiredGoodAreaReportAnsweredWithStopStopsTheScan) {
  SchemeSetup setup;
  setup.scheme = 88;
  setup.bad[1] = {9};
  // The answer is queued before the start, because the report it belongs to is made during the
  // scan.
  prog.host.PushFailAnswer(0);
  sim::CallResult r = Start(setup);
  // The error carries the name stdnand and not the scheme's: the scan raises it when the report
  // comes back with a stop.
  EXPECT_EQ(ErrorOf(r), (RaisedError{553, 0, "stdnand", "Unknown error calling ReportBadBlock"}));
}

TEST_F(SkipVariants, InitializeChecksOfTheAreaAndPrivateSchemes) {
  constexpr const char* kStart = "Required good block area: Start block";
  constexpr const char* kSize = "Required good block area: Number of blocks";
  constexpr const char* kPrivate = "Blocks of Private Area";
  constexpr const char* kLargeOnly = "Only Large page devices supportted by this BBM now";
  struct Case {
    uint32_t scheme;
    kit::Params params;
    uint32_t spare;
    RaisedError error;  // code 0: accepted
  };
  // What ErrorOf gives for a call that raised nothing, so accepted rows go through the same
  // comparison as refused ones.
  const RaisedError accepted{0, 0, "", "(nothing raised)"};
  // 16380 + 20 = 16400 runs past the 16384 blocks of the device. The private area may reach 16384
  // - 320 = 16064 blocks, and one more is refused. The rows with a spare area of 16 or 32 show
  // that these schemes insist on a large page, even when their parameters are given.
  const Case cases[] = {
      {94,
       {{kSize, 20}},
       64,
       {553, 81, "BBMgr_Skip_RGB", "Missed Special Feature 'Required good block area: Start block'"}},
      {94,
       {{kStart, 100}},
       64,
       {553, 83, "BBMgr_Skip_RGB", "Missed Special Feature 'Required good block area: Number of blocks'"}},
      {94, {{kStart, 16380}, {kSize, 20}}, 64, {553, 542, "BadBlockMgr", "NeededGoodBlock area exceeds device size."}},
      {94, {{kStart, 1}, {kSize, 2}}, 32, {553, 77, "BBMgr_Skip_RGB", kLargeOnly}},
      {88, {}, 16, {553, 70, "BBMgr_Skip_Inventec", kLargeOnly}},
      {88, {}, 64, accepted},
      {107, {}, 64, {553, 77, "BBMgr_Skip_PrivateArea", "Missed Special Feature 'Blocks of Private Area'"}},
      {107, {{kPrivate, 16064}}, 64, accepted},
      {107,
       {{kPrivate, 16065}},
       64,
       {553, 80, "BBMgr_Skip_PrivateArea", "the value of 'Blocks of Private Area' is over range!"}},
      {107, {{kPrivate, 100}}, 32, {553, 74, "BBMgr_Skip_PrivateArea", kLargeOnly}},
  };
  for (const Case& c : cases) {
    SchemeSetup setup;
    setup.scheme = c.scheme;
    setup.user_params = c.params;
    setup.spare_size = c.spare;
    EXPECT_EQ(ErrorOf(BuildRow(setup)), c.error) << c.scheme;
  }
}

TEST_F(SkipVariants, BlockCountsOfTheVariants) {
  struct Case {
    uint32_t scheme, img_blocks, private_blocks, prog;
  };
  // 16064 is the device without its reserve of 320 blocks. Scheme 107 takes the smaller of the
  // image and the private area, which is why one row ends at 1000 and the next at 500. Scheme 209
  // keeps no reserve and counts up to all 16384 blocks.
  const Case cases[] = {
      {60, 20000, 0, 16064},   {150, 100, 0, 100},    {94, 16384, 0, 16064}, {88, 16064, 0, 16064},
      {107, 5000, 1000, 1000}, {107, 500, 1000, 500}, {23, 16384, 0, 16064}, {23, 7, 0, 7},
      {209, 20000, 0, 16384},  {209, 10, 0, 10},
  };
  Param("Bad Block Marker Offset", 0);
  Param("Required good block area: Start block", 100);
  Param("Required good block area: Number of blocks", 20);
  for (const Case& c : cases) {
    // Set again for each row, because both rows of scheme 107 would otherwise depend on what came
    // before.
    Param("Blocks of Private Area", c.private_blocks);
    SchemeSetup setup;
    setup.scheme = c.scheme;
    setup.img_blocks = c.img_blocks;
    ASSERT_TRUE(Start(setup).Ok()) << c.scheme;
    EXPECT_EQ(ProgBlocks(), c.prog) << c.scheme << "/" << c.img_blocks;
    // None of these variants programs an extra block, so the read count equals the program count.
    EXPECT_EQ(ReadBlocks(), c.prog) << c.scheme << "/" << c.img_blocks;
  }
}

TEST_F(SkipVariants, VariantsSkipLikeTheBasicSchemeAndRaiseForAnySocketAtTheEnd) {
  Param("Bad Block Marker Offset", 0);
  Param("Required good block area: Start block", 100);
  Param("Required good block area: Number of blocks", 20);
  Param("Blocks of Private Area", 1000);
  struct Variant {
    uint32_t id;
    const char* file;  // of the end-of-device error: the scheme's own, or BBMgr_Skip's for its descendants
  };
  const Variant variants[] = {
      {60, "BBMgr_Skip_BBMark"},   {150, "BBMgr_Magellan_Nav_Skip"}, {94, "BBMgr_Skip_RGB"},
      {88, "BBMgr_Skip_Inventec"}, {107, "BBMgr_Skip_PrivateArea"},  {23, "BBMgr_Thales_Nav_Skip"},
      {209, "BBMgr_Skip"}};
  for (const Variant& v : variants) {
    const uint32_t id = v.id;
    SchemeSetup setup;
    setup.scheme = id;
    // The blocks avoid 0 to 9 of scheme 88 and 100 to 119 of scheme 94, so no socket may fail and
    // all variants can share the expected numbers.
    setup.bad = {{{}, {13, 14, 17}, {11}, {}}};  // outside every protected area
    ClearRecords();
    ASSERT_TRUE(Start(setup).Ok()) << id;
    EXPECT_TRUE(FailReports().empty()) << id;
    EXPECT_EQ(Translate(0), (Phys{0, 0, 0, 0})) << id;
    // DUT 1 has passed 13 and 14 and takes 15; DUT 2 has passed 11 and takes 14. Two logical
    // blocks later, DUT 1 also steps over 17 and reaches 18.
    EXPECT_EQ(Translate(13), (Phys{13, 15, 14, 13})) << id;
    EXPECT_EQ(Translate(15), (Phys{15, 18, 16, 15})) << id;
    // One buffer for all sockets: logical block b's page of the image.
    EXPECT_EQ(Source(2, 9, 1), PageRef::Image(2, 9)) << id;

    // One bad block on one socket is enough to leave that socket a block short at the end of the
    // device.
    setup.bad = {{{}, {}, {}, {200}}};
    setup.active_duts = 0x07;  // only the inactive DUT 3 runs past the end: it raises all the same
    ASSERT_TRUE(Start(setup).Ok()) << id;
    // DUT 3 is shifted by one, so logical block 16382 already takes its last block, 16383, and the
    // next one has nowhere to go.
    EXPECT_EQ(Translate(16382), (Phys{16382, 16382, 16382, 16383})) << id;
    sim::CallResult r = prog.host.Call("translate", [&] { Translate(16383); });
    EXPECT_EQ(ErrorOf(r), (RaisedError{40, 209, v.file, ""})) << id;
    // The raise has a code, a line and a file, but no message text.
    EXPECT_FALSE(r.has_message) << id;
  }
}

TEST_F(SkipVariants, PrivateAreaTranslationIsNotBoundedByTheArea) {
  Param("Blocks of Private Area", 10);
  SchemeSetup setup;
  setup.scheme = 107;
  setup.bad[0] = {2, 5, 9};
  ASSERT_TRUE(Start(setup).Ok());
  EXPECT_EQ(ProgBlocks(), 10u);
  // The good blocks of DUT 0 are 0, 1, 3, 4, 6, 7, 8, 10, 11, 12, so the tenth is 12. The area of
  // 10 limits how many blocks are counted, not how far skipping may lead.
  EXPECT_EQ(Translate(9)[0], 12u);
}

// ---- Scheme 209 ----

TEST_F(SkipVariants, Block0OnlySelectsLogicalBlockZeroAndLeavesTheLastBlockAsTheHostHadIt) {
  prog.host.Select(1, kit::kDevBlocks - 1, false);  // the host's own choice for the last block
  // Block 5 is selected by the host and must be cleared by the scheme, in contrast to the last
  // block, whose state is kept.
  prog.host.Select(1, 5, true);
  SchemeSetup setup;
  setup.scheme = 209;
  setup.img_blocks = 10;
  // Block 0 is bad on DUT 2, so logical block 0 has to move to block 1 there: the selection is by
  // logical block and skipping still applies.
  setup.bad[2] = {0};
  ASSERT_TRUE(Start(setup).Ok());
  EXPECT_TRUE(DebugHas("BBMgr_Block0OnlyType: construct"));
  EXPECT_TRUE(prog.host.IsSelected(1, 0));
  for (uint32_t b = 1; b < 10; ++b) EXPECT_FALSE(prog.host.IsSelected(1, b)) << b;
  // The count covers the whole device, so the blocks from 10 on, which the loop above does not
  // visit, are checked as well.
  EXPECT_EQ(prog.host.SelectedCount(1), 1u);
  EXPECT_FALSE(prog.host.IsSelected(1, kit::kDevBlocks - 1)) << "kept as the host had it";
  EXPECT_EQ(prog.host.SelectedCount(0), kit::kDevBlocks) << "erase selection untouched";
  // One commit for the whole change, however many blocks were switched.
  EXPECT_EQ(prog.host.CommitCount(), 1u);
  EXPECT_EQ(Translate(0), (Phys{0, 0, 1, 0}));
  EXPECT_EQ(Source(0, 0), PageRef::Image(0, 0));

  // With the host's last block selected, it stays selected: the product leaves block N - 1 alone.
  prog.host.SelectAll(1, true);
  ASSERT_TRUE(Start(setup).Ok());
  EXPECT_TRUE(prog.host.IsSelected(1, kit::kDevBlocks - 1));
  // Block 0 and the last block, 16383; the scheme has cleared the blocks between them.
  EXPECT_EQ(prog.host.SelectedCount(1), 2u);
}

}  // namespace skip_variants_test
