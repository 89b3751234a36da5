// The EFS layouts (schemes 9, 56 and 43): the boot region from block 0, the file-system region from a fixed device
// block, the padding between them, each scheme's check of a socket's bad blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "bbm/partition/EfsCore.h"
#include "support/JobHarness.h"
#include "support/SchemeKit.h"
#include "support/UserParams.h"

namespace partition_efs_test {

using kit::Phys;

constexpr uint32_t kUnmapped = BlockMap::kUnmapped;
constexpr uint32_t kEfsSchemes[] = {9, 56, 43};

std::string FileOf(uint32_t scheme) { return scheme == 43 ? "BBMgr_QualcommSkipEFS" : "BBMgr_QualcommEFS"; }

// Blocks first, first + 1, ..., count of them.
std::vector<uint32_t> Blocks(uint32_t first, uint32_t count) {
  std::vector<uint32_t> out;
  for (uint32_t b = first; b < first + count; ++b) out.push_back(b);
  return out;
}

// The k-th good block (from 0) at or above `from`, bad blocks as listed.
uint32_t GoodFrom(const std::vector<uint32_t>& bad, uint32_t from, uint32_t k) {
  for (uint32_t b = from;; ++b) {
    if (std::find(bad.begin(), bad.end(), b) != bad.end()) continue;
    if (k-- == 0) return b;
  }
}

class EfsScheme : public SchemeKit {
 protected:
  std::vector<uint32_t> MapOf(unsigned dut, uint32_t first, uint32_t count) {
    std::vector<uint32_t> out;
    for (uint32_t log = first; log < first + count; ++log) out.push_back(Translate(log)[dut]);
    return out;
  }
};

// Defaults (boot 900, image and device start 1023). DUT 0: the layout's own example, bad blocks 5 and 1000. DUT 1: a
// bad block in the boot region, one in the padding (950) and one in the file-system region (1030): the walk that
// restarts at 1023 still steps over 1030. DUT 2 and 3: none.
TEST_F(EfsScheme, BootRegionFromZeroAndTheFileSystemFromItsDeviceBlock) {
  for (uint32_t id : kEfsSchemes) {
    SCOPED_TRACE(testing::Message() << "scheme " << id);
    SchemeSetup setup;
    setup.scheme = id;
    setup.bad[0] = {5, 1000};
    setup.bad[1] = {5, 950, 1030};
    prog.host.SelectAll(kSelectProgram, true);
    const uint64_t commits = prog.host.CommitCount();
    sim::CallResult r = StartRow(setup);
    ASSERT_TRUE(r.Ok()) << ErrorOf(r);
    EXPECT_EQ(r.value, 0);
    EXPECT_TRUE(FailReports().empty());
    EXPECT_EQ(prog.host.CommitCount(), commits);
    EXPECT_EQ(ProgBlocks(), kit::kDevBlocks - kit::kBlkBadMax);

    EXPECT_EQ(Translate(4), (Phys{4, 4, 4, 4}));
    EXPECT_EQ(Translate(5), (Phys{6, 6, 5, 5}));
    EXPECT_EQ(Translate(899), (Phys{900, 900, 899, 899}));
    EXPECT_EQ(Translate(1023), (Phys{1023, 1023, 1023, 1023}));
    EXPECT_EQ(Translate(1029), (Phys{1029, 1029, 1029, 1029}));
    EXPECT_EQ(Translate(1030), (Phys{1030, 1031, 1030, 1030}));
    EXPECT_EQ(Translate(1031), (Phys{1031, 1032, 1031, 1031}));
    EXPECT_EQ(Translate(16063), (Phys{16063, 16064, 16063, 16063}));
    EXPECT_EQ(Translate(16064), (Phys{kUnmapped, kUnmapped, kUnmapped, kUnmapped})) << "behind the blocks to program";
    for (unsigned dut = 0; dut < 4; ++dut) {
      const std::vector<uint32_t> boot = MapOf(dut, 0, 900);
      for (uint32_t k = 0; k < 900; ++k) ASSERT_EQ(boot[k], GoodFrom(setup.bad[dut], 0, k)) << dut << " " << k;
    }
    if (id != 43) {
      for (uint32_t log : {900u, 1022u})
        EXPECT_EQ(Translate(log), (Phys{kUnmapped, kUnmapped, kUnmapped, kUnmapped})) << log;
    }
    uint32_t wrong = 0;
    for (uint32_t b = 0; b < kit::kDevBlocks; ++b) wrong += prog.host.IsSelected(kSelectProgram, b) != (b < 900 || b >= 1023);
    EXPECT_EQ(wrong, 0u) << "the gap 900..1022 deselected, nothing else";
  }
}

// Scheme 43 with 10 bad blocks in 0..899: the boot walk goes on into the gap while it stays below 1023; the gap
// blocks beyond are unmapped and taken out of the erase selection one by one.
TEST_F(EfsScheme, SkipEfsPlacesTheGapBelowTheFileSystem) {
  SchemeSetup setup;
  setup.scheme = 43;
  setup.bad[0] = Blocks(100, 10);
  prog.host.SelectAll(kSelectErase, true);
  ASSERT_TRUE(StartRow(setup).Ok());
  EXPECT_EQ(Translate(899)[0], 909u);
  EXPECT_EQ(MapOf(0, 900, 113), Blocks(910, 113));
  EXPECT_EQ(MapOf(0, 1013, 10), std::vector<uint32_t>(10, kUnmapped));
  EXPECT_EQ(Translate(1023)[0], 1023u);
  std::vector<uint32_t> erase_out;
  for (uint32_t b = 0; b < kit::kDevBlocks; ++b)
    if (!prog.host.IsSelected(kSelectErase, b)) erase_out.push_back(b);
  EXPECT_EQ(erase_out, Blocks(1013, 10));
  EXPECT_EQ(MapOf(1, 900, 123), Blocks(900, 123)) << "a socket without bad blocks places the whole gap";
}

TEST_F(EfsScheme, EachSchemeChecksTheSocketsBadBlocksItsOwnWay) {
  const std::string padding =
      "There are too many bad blocks before the FS start on the device need:123 blocks of padding on DUT%d \n";
  struct Case {
    const char* what;
    uint32_t scheme;
    std::vector<uint32_t> bad;  // on DUT 1
    std::string message;        // "" when the socket passes; %d the socket number 3
  };
  std::vector<uint32_t> below123 = Blocks(100, 123), below124 = Blocks(100, 124), above124 = Blocks(2000, 124);
  std::vector<uint32_t> with_start = Blocks(100, 122);
  with_start.push_back(1023);
  const Case cases[] = {
      {"1023 bad", 9, {1023}, "Device FS Start block is bad on DUT %d."},
      {"1023 bad", 43, {1023}, ""},
      {"1023 bad", 56, {1023}, ""},
      {"123 below", 9, below123, ""},
      {"123 below", 43, below123, ""},
      {"124 below", 9, below124, padding},
      {"124 below", 43, below124, padding},
      {"124 below", 56, below124, "Reserved block array too small, need:124 blocks on DUT%d \n"},
      {"122 below and 1023", 43, with_start, ""},
      {"124 above", 9, above124, ""},
      {"124 above", 43, above124, ""},
      {"124 above", 56, above124, "Reserved block array too small, need:124 blocks on DUT%d \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "scheme " << c.scheme << ", " << c.what);
    SchemeSetup setup;
    setup.scheme = c.scheme;
    setup.bad[1] = c.bad;
    sim::CallResult r = StartRow(setup);
    ASSERT_TRUE(r.Ok()) << ErrorOf(r);
    if (c.message.empty()) {
      EXPECT_TRUE(FailReports().empty());
      continue;
    }
    ASSERT_EQ(FailReports().size(), 1u);
    EXPECT_EQ(FailReports()[0].op, AlgorithmTypes::READ);
    EXPECT_EQ(FailReports()[0].mask, 0x02);
    EXPECT_EQ(FailReports()[0].address, 0u);
    EXPECT_EQ(FailReports()[0].data, 1u);
    std::string want = c.message;
    want.replace(want.find("%d"), 2, "3");
    EXPECT_EQ(EventLog().back(), want);
    EXPECT_EQ(Translate(1024)[0], 1024u) << "the other sockets mapped";
  }
}

TEST_F(EfsScheme, HostStoppingAtACheckEndsTheScanAndReportsNoMore) {
  prog.host.PushFailAnswer(0);
  SchemeSetup setup;
  setup.scheme = 9;
  setup.bad[1] = {1023};
  setup.bad[2] = {1023};
  sim::CallResult r = StartRow(setup);
  ASSERT_TRUE(r.Ok()) << ErrorOf(r);
  EXPECT_EQ(r.value, 1);
  ASSERT_EQ(FailReports().size(), 1u);
  EXPECT_EQ(FailReports()[0].mask, 0x02);
  EXPECT_EQ(Translate(0), (Phys{kUnmapped, kUnmapped, kUnmapped, kUnmapped})) << "no map built";
}

// The device start 320 blocks above the image start: the run from 1343 just fits without a bad block; a bad block
// in it on DUT 2 would push the last image block past the device, so that socket fails and nothing maps beyond.
TEST_F(EfsScheme, AFileSystemRunPushedPastTheDeviceFailsItsSocket) {
  SchemeSetup setup;
  setup.scheme = 43;
  setup.user_params = {{"EFS: Device Start block", 1343}};
  setup.bad[2] = {2000};
  ASSERT_TRUE(StartRow(setup).Ok());
  ASSERT_EQ(FailReports().size(), 1u);
  EXPECT_EQ(FailReports()[0].mask, 0x04);
  EXPECT_EQ(EventLog().back(), "Not enough blocks for the file system region on DUT2 \n");
  EXPECT_EQ(Translate(16063), (Phys{16383, 16383, kUnmapped, 16383}));
  EXPECT_EQ(Translate(16062)[2], 16383u);
}

TEST_F(EfsScheme, UnsoundRegionsAreRefusedAtInitialize) {
  struct Case {
    const char* what;
    kit::Params params;
    uint16_t line;  // 0: accepted
    std::string message;
  };
  const Case cases[] = {
      {"image above device", {{"EFS: Image Start block", 1024}}, 96, "Device FS start is less than the Image FS start."},
      {"image at device", {{"EFS: Image Start block", 1000}, {"EFS: Device Start block", 1000}}, 0, ""},
      {"boot above device",
       {{"EFS: Boot/Code Partition Size", 1100}},
       99,
       "Boot/Code partition (1100 blocks) exceeds the Device FS start (block 1023)"},
      {"boot above image",
       {{"EFS: Boot/Code Partition Size", 1000}, {"EFS: Image Start block", 950}},
       102,
       "Boot/Code partition (1000 blocks) exceeds the Image FS start (block 950)"},
      {"boot at device", {{"EFS: Boot/Code Partition Size", 1023}}, 0, ""},
      {"run just fits", {{"EFS: Device Start block", 1343}}, 0, ""},
      {"run past the device",
       {{"EFS: Device Start block", 1344}},
       106,
       "File system region passes the device end (image blocks 1023..16063 from device block 1344, device blocks "
       "16384)"},
      {"device start beyond the device",
       {{"EFS: Device Start block", 16384}, {"EFS: Image Start block", 16384}},
       109,
       "Device FS start (block 16384) lies beyond the device (16384 blocks)"},
  };
  for (uint32_t id : kEfsSchemes) {
    for (const Case& c : cases) {
      SchemeSetup setup;
      setup.scheme = id;
      setup.user_params = c.params;
      sim::CallResult r = BuildRow(setup);
      if (c.line == 0) {
        EXPECT_TRUE(r.Ok()) << id << " " << c.what << ": " << ErrorOf(r);
        continue;
      }
      EXPECT_EQ(ErrorOf(r), (RaisedError{553, c.line, FileOf(id), c.message})) << id << " " << c.what;
    }
    SchemeSetup setup;
    setup.scheme = id;
    EXPECT_EQ(ErrorOf(BuildRow(setup, 1)),
              (RaisedError{553, 112, FileOf(id), "No enough memory for the block map (4 x 65536 bytes)"}))
        << id;
  }
}

// ---- A whole job ----

class EfsJob : public JobHarness {};

// Defaults; the host's window holds image blocks 1020..1031 (the gap's last three, then the file system). DUT 0: no
// bad block; DUT 1: bad blocks in the boot region, the padding and the file system (5, 950, 1030); DUT 2: block 1023
// bad; DUT 3: 124 bad blocks below 1023.
TEST_F(EfsJob, TheFileSystemLandsOnItsDeviceBlockOnEverySocket) {
  struct Case {
    uint32_t scheme;
    uint8_t failed;  // DUTs the scheme reports
  };
  for (const Case& c : {Case{9, 0x0C}, Case{43, 0x08}, Case{56, 0x08}}) {
    SCOPED_TRACE(testing::Message() << "scheme " << c.scheme);
    for (unsigned dut = 0; dut < 4; ++dut) prog.Chip(dut)->Wipe();
    prog.host.ClearRecords();
    job::Setup s;
    s.scheme = c.scheme;
    s.bad[1] = {{5}, {950}, {1030}};
    s.bad[2] = {{1023}};
    for (uint32_t b = 100; b < 224; ++b) s.bad[3].push_back({b});
    s.image = job::Image(1020, 12);
    Start(s);
    EXPECT_TRUE(Run({"powerup", "program", "verify", "powerdown"}));
    uint8_t reported = 0;
    for (const sim::FailReport& f : prog.host.FailReports()) reported = static_cast<uint8_t>(reported | f.mask);
    EXPECT_EQ(reported, c.failed);
    for (unsigned dut = 0; dut < 4; ++dut) {
      if ((c.failed & (1u << dut)) != 0) {
        EXPECT_EQ(prog.Chip(dut)->Stats().programs, 0u) << dut;
        continue;
      }
      job::BlockMap map;
      for (uint32_t log = 1023; log < 1032; ++log) {
        uint32_t phys = log;
        if (dut == 1 && log >= 1030) phys = log + 1;
        if (dut == 2) phys = log + 1;
        map.emplace_back(log, phys);
      }
      EXPECT_TRUE(ImageAt(dut, map)) << dut;
      std::vector<uint32_t> gap;
      for (uint32_t b = 900; b < 1023; ++b)
        if (!prog.Chip(dut)->IsFactoryBad(b)) gap.push_back(b);
      EXPECT_TRUE(Erased(dut, gap)) << dut << ": the gap's image blocks are written nowhere";
    }
    EXPECT_TRUE(ImageAt(0, {{1023, 1023}}));
  }
}

}  // namespace partition_efs_test
