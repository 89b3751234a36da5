// Zone skip schemes 21 "1000 Logical Block Skip" and 54 "1000 Logical Block Skip 2.0".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/SchemeKit.h"

namespace skip_zones_test {

using kit::Phys;

using kit::BlockRun;

class SkipZones : public SchemeKit {};

TEST_F(SkipZones, Scheme21PlacesEachZonesBlocksInsideItsZone) {
  struct Case {
    uint32_t log;
    Phys phys;
  };
  // DUT 0 no bad blocks; DUT 1 {5, 999}; DUT 2 {1024, 1025}; DUT 3 23 bad blocks 1..23 in zone 0.
  const Case cases[] = {
      {0, {0, 0, 0, 0}},
      {5, {5, 6, 5, 28}},
      {998, {998, 1000, 998, 1021}},     // DUT 1 steps over 5 and 999
      {1000, {1000, 1002, 1000, 1023}},  // the last block of zone 0
      {1001, {1024, 1024, 1026, 1024}},  // zone 1's first; DUT 2 over 1024 and 1025, zone 0's blocks never count
      {2000, {2023, 2023, 2025, 2023}},
      {2001, {2048, 2048, 2048, 2048}},  // zone 2 is untouched by zone 1's bad blocks
      {16000, {16359, 16359, 16359, 16359}},
  };
  SchemeSetup setup;
  setup.scheme = 21;
  setup.bad = {{{}, {5, 999}, {1024, 1025}, BlockRun(1, 23)}};
  sim::CallResult r = Start(setup);
  ASSERT_TRUE(r.Ok()) << ErrorOf(r);
  EXPECT_EQ(r.value, 0) << "the host let the job go on";
  for (const Case& c : cases) EXPECT_EQ(Translate(c.log), c.phys) << "log " << c.log;

  // DUT 3 (DUT4 in the message: the index + 1) is over the zone limit of 22.
  EXPECT_TRUE(EventLogHas("Too many bad blocks in DUT4 (Zone 0: 23 blks)"));
  ASSERT_EQ(FailReports().size(), 1u);
  EXPECT_EQ(FailReports()[0].op, AlgorithmTypes::READ);
  EXPECT_EQ(FailReports()[0].mask, 0x08);
  EXPECT_EQ(FailReports()[0].address, 0u);
  EXPECT_EQ(FailReports()[0].data, 1u);
}

TEST_F(SkipZones, ZoneLimitsOfBothSchemes) {
  struct Case {
    uint32_t scheme;
    kit::BadBlocks bad;
    std::vector<std::string> lines;  // the zone reports, in order
    std::vector<uint8_t> masks;
  };
  std::vector<uint32_t> every_zone_22, every_zone_24;
  for (uint32_t z = 0; z < 16; ++z) {
    for (uint32_t i = 0; i < 22; ++i) every_zone_22.push_back(z * 1024 + 1 + i * 40);
    for (uint32_t i = 0; i < 24; ++i) every_zone_24.push_back(z * 1024 + 1 + i * 40);
  }
  const Case cases[] = {
      {21, {{every_zone_22, {}, {}, {}}}, {}, {}},
      {21, {{{}, BlockRun(2048 + 100, 23), {}, {}}}, {"Too many bad blocks in DUT2 (Zone 2: 23 blks)"}, {0x02}},
      // Only the first zone over the limit of a DUT is reported.
      {21,
       {{BlockRun(1, 30), {}, BlockRun(5000, 25), {}}},
       {"Too many bad blocks in DUT1 (Zone 0: 30 blks)", "Too many bad blocks in DUT3 (Zone 4: 25 blks)"},
       {0x01, 0x04}},
      // Scheme 54: a zone absorbs its 24 spare blocks; the 25th fails the socket (mended, see the scheme's file).
      {54, {{every_zone_24, {}, {}, {}}}, {}, {}},
      {54, {{BlockRun(1024, 25), {}, {}, {}}}, {"Too many bad blocks in DUT1 (Zone 1: 25 blks)"}, {0x01}},
      {54, {{{}, {}, {}, BlockRun(15 * 1024, 25)}}, {"Too many bad blocks in DUT4 (Zone 15: 25 blks)"}, {0x08}},
  };
  for (const Case& c : cases) {
    SchemeSetup setup;
    setup.scheme = c.scheme;
    setup.bad = c.bad;
    setup.blk_bad_max = 400;
    ClearRecords();
    sim::CallResult r = Start(setup);
    ASSERT_TRUE(r.Ok()) << ErrorOf(r);
    std::vector<std::string> lines;
    for (const auto& l : EventLog())
      if (l.rfind("Too many bad blocks in DUT", 0) == 0) lines.push_back(l);
    EXPECT_EQ(lines, c.lines) << c.scheme;
    ASSERT_EQ(FailReports().size(), c.masks.size()) << c.scheme;
    for (size_t i = 0; i < c.masks.size(); ++i) {
      EXPECT_EQ(FailReports()[i].op, AlgorithmTypes::READ);
      EXPECT_EQ(FailReports()[i].mask, c.masks[i]);
      EXPECT_EQ(FailReports()[i].address, 0u);
      EXPECT_EQ(FailReports()[i].data, 1u);
    }
  }
}

TEST_F(SkipZones, ZoneReportAnsweredWithStopEndsTheScan) {
  for (uint32_t id : {21u, 54u}) {
    SchemeSetup setup;
    setup.scheme = id;
    setup.bad[1] = BlockRun(3000, 25);
    prog.host.PushFailAnswer(0);
    sim::CallResult r = Start(setup);
    ASSERT_TRUE(r.Ok()) << ErrorOf(r);
    EXPECT_EQ(r.value, 1) << id;
  }
}

TEST_F(SkipZones, Scheme54NeverLetsTwoLogicalBlocksShareAPhysicalBlock) {
  // 24 bad blocks fill zone 1 exactly: its last logical block lands on the zone's last block, the next zone's first
  // logical block on its own first block.
  SchemeSetup setup;
  setup.scheme = 54;
  setup.bad[0] = BlockRun(1024, 24);
  ASSERT_TRUE(Start(setup).Ok());
  EXPECT_TRUE(FailReports().empty());
  EXPECT_EQ(Translate(1000)[0], 1048u);
  EXPECT_EQ(Translate(1999)[0], 2047u);
  EXPECT_EQ(Translate(2000)[0], 2048u);

  // 25: the plain walk would put logical 1999 on 2048, logical 2000's block; the socket is failed instead.
  setup.bad[0] = BlockRun(1024, 25);
  ASSERT_TRUE(Start(setup).Ok());
  ASSERT_EQ(FailReports().size(), 1u);
  EXPECT_EQ(FailReports()[0].mask, 0x01);
  EXPECT_EQ(ActiveDuts() & 0x01, 0) << "the socket left the job";
}

TEST_F(SkipZones, Scheme54TranslationWithoutBadBlocks) {
  struct Case {
    uint32_t log, phys;
  };
  const Case cases[] = {{0, 0}, {999, 999}, {1000, 1024}, {1999, 2023}, {15999, 16359}};
  SchemeSetup setup;
  setup.scheme = 54;
  setup.bad[2] = {1030};
  ASSERT_TRUE(Start(setup).Ok());
  for (const Case& c : cases) EXPECT_EQ(Translate(c.log)[0], c.phys) << c.log;
  EXPECT_EQ(Translate(1005)[2], 1029u);
  EXPECT_EQ(Translate(1006)[2], 1031u);
  EXPECT_EQ(Translate(1006)[0], 1030u);
}

TEST_F(SkipZones, BlockCountsAndDeviceSize) {
  struct Case {
    uint32_t scheme, img_blocks, prog;
  };
  const Case cases[] = {{21, 20000, 16001}, {21, 16001, 16001}, {21, 500, 500},
                        {54, 20000, 16000}, {54, 16000, 16000}, {54, 3, 3}};
  for (const Case& c : cases) {
    SchemeSetup setup;
    setup.scheme = c.scheme;
    setup.img_blocks = c.img_blocks;
    ASSERT_TRUE(Start(setup).Ok());
    EXPECT_EQ(ProgBlocks(), c.prog) << c.scheme << "/" << c.img_blocks;
    EXPECT_EQ(ReadBlocks(), c.prog) << c.scheme << "/" << c.img_blocks;
  }
  struct Small {
    uint32_t id;
    RaisedError error;
  };
  const Small small[] = {{21,
                          {553, 76, "BBMgr_1000_Logical_Block_Skip",
                           "Device does not contain the correct number of blocks for this method"}},
                         {54,
                          {553, 58, "BBMgr_1000_Logical_Block_Skip_2",
                           "Device does not contain the correct number of blocks for this method"}}};
  for (const Small& c : small) {
    SchemeSetup setup;
    setup.scheme = c.id;
    setup.dev_blocks = 512;
    setup.img_blocks = 512;
    EXPECT_EQ(ErrorOf(BuildRow(setup)), c.error) << c.id;
  }
}

TEST_F(SkipZones, Scheme21MovesTheMarkOnLargePagesOnly) {
  struct Case {
    std::optional<uint32_t> marker;
    uint32_t main_words, spare_words;
    uint32_t offset;
    bool raises;
  };
  const Case cases[] = {{1, 2048, 64, 53, false}, {0, 2048, 64, 0, false},
                        {2, 2048, 64, 0, false},  {std::nullopt, 2048, 64, 0, false},
                        {1, 1024, 32, 0, true},   {1, 2048, 32, 0, true}};  // offset 53 would lie beyond the spare area
  for (const Case& c : cases) {
    SchemeSetup setup;
    setup.scheme = 21;
    if (c.marker) setup.user_params.emplace_back("Bad Block Marker Offset", *c.marker);
    setup.page_size = c.main_words;
    setup.spare_size = c.spare_words;
    sim::CallResult r = BuildRow(setup);
    if (c.raises) {
      EXPECT_EQ(ErrorOf(r),
                (RaisedError{553, 62, "BBMgr_1000_Logical_Block_Skip", "Invalid setting for \"BB Marker Offset\""}));
      EXPECT_EQ(scheme, nullptr);
      continue;
    }
    ASSERT_TRUE(r.Ok()) << ErrorOf(r);
    EXPECT_EQ(mark_offset, c.offset);
  }
}

TEST_F(SkipZones, TranslationBeyondTheDeviceRaisesOnAnySocket) {
  for (uint32_t id : {21u, 54u}) {
    const char* file = id == 21 ? "BBMgr_1000_Logical_Block_Skip" : "BBMgr_1000_Logical_Block_Skip_2";
    SchemeSetup setup;
    setup.scheme = id;
    setup.bad[3] = BlockRun(16360, 24);  // the last zone's spare blocks and one more of its own
    setup.bad[3].push_back(16359);
    setup.active_duts = 0x07;
    ASSERT_TRUE(Start(setup).Ok());
    const uint32_t last = id == 21 ? 16000 : 15999;
    sim::CallResult r = prog.host.Call("translate", [&] { Translate(last); });
    EXPECT_EQ(ErrorOf(r), (RaisedError{40, 141, file, ""})) << id;
    EXPECT_FALSE(r.has_message);
  }
}

}  // namespace skip_zones_test
