// The Palm layouts: "Skip PalmOne" (39) with its per-socket bad-block list page, and "Palm MultiPartition" (93)
// with its boot, tokens and OS partitions.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "bbm/BBRegistry.h"
#include "support/JobHarness.h"
#include "support/SchemeKit.h"
#include "support/SocketReports.h"
#include "support/TestBytes.h"

namespace skip_palm_test {

using kit::Le32;
using kit::BlockRun;
using kit::Phys;

// ---- Registry ----

class SkipFamilyThree : public SchemeKit {};

TEST_F(SkipFamilyThree, EachSchemeIsRegisteredUnderItsNumberNameAndFileAndTracesItsClass) {
  struct Case {
    uint32_t id;
    const char* name;
    const char* file;
    const char* construct;  // nullptr: no line
    const char* dtor;
  };
  const Case cases[] = {
      {140, "BBM_ReadBack", "bbm/skip/BBMgr_ReadBack.cpp", nullptr, "BBMgr_ReadBack: dtor"},
      {39, "Skip PalmOne", "bbm/skip/BBMgr_Skip_PalmOne.cpp", nullptr, "BBMgr_Skip_PalmOne: dtor"},
      {93, "Palm MultiPartition", "bbm/skip/BBMgr_Palm_MultiPartition.cpp", "BBMgr_PalmMP: contruct",
       "BBMgr_PalmMP: dtor"},
      {203, "Mixed style Multiple Partition", "bbm/skip/BBMgr_PhoenixSkipType.cpp", "BBMgr_PhoenixSkipType: construct",
       "BBMgr_PhoenixSkipType: dtor"},
      {127, "PAN No Map style", "bbm/skip/BBMgr_PAN_No_Map.cpp", nullptr, "BBMgrPAN_No_Map: dtor"},
      {169, "PAN No Map Config style", "bbm/skip/BBMgr_PAN_No_Map_Config.cpp", nullptr, "BBMgrPAN_No_Map_Config: dtor"},
  };
  Param("PMP: BootCode Parition MaxBB", 10);
  Param("PMP: Tokens Parition MaxBB", 20);
  Param("PMP: Tokens Parition Physical Block starts", 100);
  Param("PMP: OS Image Parition Physical Block starts", 200);
  for (const Case& c : cases) {
    BadBlockMgr::BBQueryFn query = nullptr;
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(c.id, &query)) << c.id;
    const char* name = nullptr;
    const char* file = nullptr;
    ASSERT_TRUE(BBSchemeQueryName(query, &name) && BBSchemeQueryFile(query, &file)) << c.id;
    EXPECT_STREQ(name, c.name);
    EXPECT_STREQ(file, c.file);
    ClearRecords();
    sim::CallResult r = Build(c.id);
    ASSERT_TRUE(r.Ok()) << c.id << " " << ErrorOf(r);
    EXPECT_EQ(EventLog().front(), std::string("Bad blocking scheme = ") + c.name);
    if (c.construct != nullptr) { EXPECT_TRUE(DebugHas(c.construct)) << c.id; }
    Destroy();
    EXPECT_TRUE(DebugHas(c.dtor)) << c.id;
    EXPECT_EQ(prog.host.LiveBlocks(), 0u) << c.id;
  }
}

// ---- The list page, read from its layout ----

// The Palm CRC bit by bit: the register starts as NOT bytes 0..3 (most significant first), every further bit
// enters at the bottom as the top bit leaves (0x04C11DB7 when it was set), the result complemented.
uint32_t PalmCrcModel(const uint8_t* data, size_t n) {
  uint32_t r = ~(uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16 | uint32_t(data[2]) << 8 | data[3]);
  for (size_t i = 4; i < n; ++i)
    for (int bit = 7; bit >= 0; --bit) {
      const bool top = (r & 0x80000000u) != 0;
      r = r << 1 | ((data[i] >> bit) & 1u);
      if (top) r ^= 0x04C11DB7u;
    }
  return ~r;
}

struct ListPage {
  bool start_magic = false;
  std::vector<uint32_t> entries;
  bool end_magic = false;
  bool rest_blank = false;  // main area after the end magic, and spare byte 0
  std::array<uint8_t, 4> crc_bytes{};
  bool spare_rest_blank = false;  // spare bytes 5..
};

ListPage ReadListPage(const uint8_t* page) {
  ListPage out;
  const uint8_t start[] = {0xCE, 0xFA, 0xAD, 0xBA};
  const uint8_t end[] = {0xAF, 0xDE, 0xFE, 0xCA};
  out.start_magic = std::memcmp(page, start, 4) == 0;
  const uint32_t n = Le32(page + 4);
  if (n > 500) return out;
  for (uint32_t k = 0; k < n; ++k) out.entries.push_back(Le32(page + 8 + 4 * k));
  out.end_magic = std::memcmp(page + 8 + 4 * n, end, 4) == 0;
  out.rest_blank = page[kit::kMainBytes] == 0xFF;
  for (uint32_t i = 12 + 4 * n; i < kit::kMainBytes; ++i) out.rest_blank = out.rest_blank && page[i] == 0xFF;
  std::memcpy(out.crc_bytes.data(), page + kit::kMainBytes + 1, 4);
  out.spare_rest_blank = true;
  for (uint32_t i = kit::kMainBytes + 5; i < kit::kPageBytes; ++i)
    out.spare_rest_blank = out.spare_rest_blank && page[i] == 0xFF;
  return out;
}

std::array<uint8_t, 4> LeBytes(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

class PalmOne : public SocketReportKit {};

TEST_F(PalmOne, PageFifteenOfLogicalBlockZeroListsEachSocketsBadBlocksWithItsCrc) {
  SchemeSetup setup;
  setup.scheme = 39;
  setup.bad = {{{}, {1, 2, 3}, {5, 300}, {0x1234}}};
  ASSERT_TRUE(Start(setup).Ok());
  PageData page = Page(0, 15);
  ASSERT_EQ(page.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
  struct Want {
    std::vector<uint32_t> entries;
    std::optional<uint32_t> crc;  // the layout's own vectors; else the bit-by-bit model
  };
  const Want want[4] = {
      {{}, 0xC56225A0u}, {{1, 2, 3}, std::nullopt}, {{5, 300}, 0xEEA53465u}, {{0x1234}, std::nullopt}};
  for (unsigned d = 0; d < 4; ++d) {
    ASSERT_NE(page.data[d], nullptr) << d;
    const ListPage list = ReadListPage(page.data[d]);
    EXPECT_TRUE(list.start_magic) << d;
    EXPECT_EQ(list.entries, want[d].entries) << d;
    EXPECT_TRUE(list.end_magic) << d;
    EXPECT_TRUE(list.rest_blank) << d;
    EXPECT_TRUE(list.spare_rest_blank) << d;
    const uint32_t crc = want[d].crc ? *want[d].crc : PalmCrcModel(page.data[d], kit::kMainBytes);
    EXPECT_EQ(PalmCrcModel(page.data[d], kit::kMainBytes), crc) << d;
    EXPECT_EQ(list.crc_bytes, LeBytes(crc)) << d;
  }
  EXPECT_EQ(ReadListPage(page.data[0]).crc_bytes, (std::array<uint8_t, 4>{0xA0, 0x25, 0x62, 0xC5}));
  EXPECT_EQ(ReadListPage(page.data[2]).crc_bytes, (std::array<uint8_t, 4>{0x65, 0x34, 0xA5, 0xEE}));
  // Every other page is the image's; the list page is built again for a new set of chips.
  EXPECT_EQ(Source(0, 14), PageRef::Image(0, 14));
  EXPECT_EQ(Source(0, 16), PageRef::Image(0, 16));
  EXPECT_EQ(Source(1, 15), PageRef::Image(1, 15));
  EXPECT_EQ(Translate(0), (Phys{0, 0, 0, 0}));
  EXPECT_EQ(Translate(1), (Phys{1, 4, 1, 1}));
  ASSERT_TRUE(PowerUp({{{7}, {}, {}, {}}}).Ok());
  EXPECT_EQ(ReadListPage(Page(0, 15).data[0]).entries, std::vector<uint32_t>{7});
  EXPECT_EQ(ReadListPage(Page(0, 15).data[2]).entries, std::vector<uint32_t>{});
}

TEST_F(PalmOne, ThreeEarlyBadBlocksFailTheSocketOnceAndTheHostsStopEndsTheReports) {
  const ReportCase cases[] = {
      {{{{0, 2}, {}, {}, {}}}, {}, {"Block 0 is bad on Skt4"}, {0x01}, false},  // the base's rule, not this one
      {{{{}, {1, 2, 3}, {}, {}}}, {}, {"Too many early bad blocks on Skt1"}, {0x02}, false},
      {{{{}, {}, {1, 2, 3, 7}, {}}}, {}, {"Too many early bad blocks on Skt2"}, {0x04}, false},
      // Four early bad blocks, block 0 among them: the base reported the socket already.
      {{{{0, 1, 2, 3}, {}, {}, {}}}, {}, {"Block 0 is bad on Skt4"}, {0x01}, false},
      // Only once per socket, not once per further early bad block.
      {{{{}, {1, 2, 3}, {1, 2, 3}, {}}},
       {1},
       {"Too many early bad blocks on Skt1", "Too many early bad blocks on Skt2"},
       {0x02, 0x04},
       false},
      {{{{}, {1, 2, 3}, {1, 2, 3}, {}}}, {0}, {"Too many early bad blocks on Skt1"}, {0x02}, true},
  };
  SchemeSetup setup;
  setup.scheme = 39;
  for (const ReportCase& c : cases) ExpectReports(setup, c, " on Skt");
}

TEST_F(PalmOne, RefusesAListThatOutgrowsTheMainAreaAndEveryRefusedAllocation) {
  struct Case {
    uint32_t max_bad;
    uint64_t refuse;
    std::optional<RaisedError> error;
  };
  const Case cases[] = {
      {509, 0, std::nullopt},  // 8 + 4 x 509 + 4 = 2048 bytes
      {510, 0,
       RaisedError{553, 131, "BBMgr_Skip_PalmOne",
                   "'BB: max allowed' of 510 makes the bad block list page too long (2052 bytes of 2048)"}},
      {0xFFFFFFFFu, 0,
       RaisedError{553, 131, "BBMgr_Skip_PalmOne",
                   "'BB: max allowed' of 4294967295 makes the bad block list page too long (17179869192 bytes of "
                   "2048)"}},
      {320, 1, RaisedError{553, 140, "BBMgr_Skip_PalmOne", "No enough memory for the list page (2112 bytes)"}},
      {320, 2, RaisedError{553, 141, "BBMgr_Skip_PalmOne", "No enough memory for the bad block list (32768 bytes)"}},
      {320, 3,
       RaisedError{553, 142, "BBMgr_Skip_PalmOne", "No enough memory for the bad block high bytes (16384 bytes)"}},
      {320, 4,
       RaisedError{553, 143, "BBMgr_Skip_PalmOne", "No enough memory for the bad block low bytes (16384 bytes)"}},
      {320, 16,
       RaisedError{553, 143, "BBMgr_Skip_PalmOne", "No enough memory for the bad block low bytes (16384 bytes)"}},
  };
  for (const Case& c : cases) {
    SchemeSetup setup;
    setup.scheme = 39;
    setup.blk_bad_max = c.max_bad;
    sim::CallResult r = BuildRow(setup, c.refuse);
    if (!c.error) {
      EXPECT_TRUE(r.Ok()) << ErrorOf(r);
      continue;
    }
    EXPECT_EQ(ErrorOf(r), *c.error);
    Destroy();
    EXPECT_EQ(prog.host.LiveBlocks(), 0u) << "every block taken is given back";
  }
}

// ---- Palm MultiPartition ----

class PalmMultiPartition : public SocketReportKit {
 protected:
  SchemeSetup Setup(uint32_t boot_max, uint32_t tokens_max, uint32_t t, uint32_t o) {
    SchemeSetup s;
    s.scheme = 93;
    s.user_params = {{"PMP: BootCode Parition MaxBB", boot_max},
                     {"PMP: Tokens Parition MaxBB", tokens_max},
                     {"PMP: Tokens Parition Physical Block starts", t},
                     {"PMP: OS Image Parition Physical Block starts", o}};
    return s;
  }
  std::vector<std::array<uint32_t, 2>> Deselected() const {
    std::vector<std::array<uint32_t, 2>> out;
    for (const sim::HostEvent& e : prog.host.Events()) {
      if (e.kind == sim::HostEventKind::kSectorSelectSet) out.push_back({e.arg1, e.arg2});
      if (e.kind == sim::HostEventKind::kSectorSelectCommit) out.push_back({~0u, ~0u});
    }
    return out;
  }
};

TEST_F(PalmMultiPartition, ReservesAreDeselectedAndEachPartitionSkipsFromItsFirstBlock) {
  SchemeSetup s = Setup(10, 20, 100, 200);
  s.bad = {{{}, {}, {100}, {16383}}};
  ASSERT_TRUE(StartRow(s).Ok());
  std::vector<std::array<uint32_t, 2>> want;
  for (uint32_t b : BlockRun(90, 10)) want.push_back({b, 0});
  for (uint32_t b : BlockRun(180, 20)) want.push_back({b, 0});
  want.push_back({~0u, ~0u});
  EXPECT_EQ(Deselected(), want);
  EXPECT_EQ(ProgBlocks(), 16384u - 320 + 30);
  EXPECT_EQ(Translate(150), (Phys{150, 150, 151, 150}));
  EXPECT_EQ(Translate(50), (Phys{50, 50, 50, 50}));
  EXPECT_EQ(Translate(100), (Phys{100, 100, 101, 100}));
  EXPECT_EQ(Translate(200), (Phys{200, 200, 200, 200}));
  EXPECT_EQ(Translate(95), (Phys{16382, 16382, 16382, 16382})) << "the highest block good on every socket";
  EXPECT_EQ(Translate(185), (Phys{16382, 16382, 16382, 16382}));
  EXPECT_TRUE(FailReports().empty());
}

TEST_F(PalmMultiPartition, ASocketWithMoreBadBlocksThanAPartitionTakesFails) {
  const std::vector<uint32_t> os290 = BlockRun(200, 290);  // the OS partition takes N - 16094 = 290
  const std::vector<uint32_t> os291 = BlockRun(200, 291);
  const ReportCase cases[] = {
      {{{BlockRun(1, 10), BlockRun(100, 20), os290, {}}}, {}, {}, {}, false},
      {{{BlockRun(1, 11), {}, {}, {}}},
       {},
       {"There are too many bad blocks#11 in bootcode partition on DUT0 \n"},
       {0x01},
       false},
      // A bad block at T counts for the tokens partition, one at O for neither.
      {{{{}, BlockRun(100, 21), {}, {}}},
       {},
       {"There are too many bad blocks#21 in tokens partition on DUT1 \n"},
       {0x02},
       false},
      {{{{}, BlockRun(180, 20), BlockRun(180, 21), {}}}, {}, {}, {}, false},
      // The OS partition: reported where the product ended the job with error 40.
      {{{{}, {}, {}, os291}},
       {},
       {"There are too many bad blocks#291 in OS image partition on DUT3 \n"},
       {0x08},
       false},
      // The host's stop ends the operation.
      {{{BlockRun(1, 11), BlockRun(1, 11), {}, {}}},
       {0},
       {"There are too many bad blocks#11 in bootcode partition on DUT0 \n"},
       {0x01},
       true},
  };
  for (const ReportCase& c : cases) ExpectReports(Setup(10, 20, 100, 200), c, "too many");
  // The socket left out translates to nothing past the device; the others as before.
  Fresh();
  SchemeSetup s = Setup(10, 20, 100, 200);
  s.bad = {{{}, {}, {}, os291}};
  ASSERT_TRUE(Start(s).Ok());
  EXPECT_EQ(Translate(16093), (Phys{16093, 16093, 16093, BadBlockMgr::kNoBlock}));
  s.bad = {{{}, {}, {}, os290}};
  ASSERT_TRUE(StartRow(s).Ok());
  EXPECT_EQ(Translate(16093), (Phys{16093, 16093, 16093, 16383}));
}

TEST_F(PalmMultiPartition, RefusesMissingAndInconsistentPartitionParameters) {
  const char* f = "BBMgr_Palm_MultiPartition";
  struct Case {
    SchemeSetup setup;
    std::optional<RaisedError> error;
  };
  auto without = [this](size_t i) {
    SchemeSetup s = Setup(10, 20, 100, 200);
    s.user_params.erase(s.user_params.begin() + static_cast<long>(i));
    return s;
  };
  const Case cases[] = {
      {without(0), RaisedError{553, 117, f, "Missed Special Feature 'PMP: BootCode Parition MaxBB'"}},
      {without(1), RaisedError{553, 122, f, "Missed Special Feature 'PMP: Tokens Parition MaxBB'"}},
      {without(2), RaisedError{553, 127, f, "Missed PMP: Tokens Parition Physical Block starts'"}},
      {without(3), RaisedError{553, 132, f, "Missed PMP: OS Image Parition Physical Block starts'"}},
      {Setup(101, 20, 100, 200), RaisedError{553, 137, f, "ERROR: m_dwBootCodeMaxBB>m_dwTokensPhyStartBlock"}},
      {Setup(100, 20, 100, 200), std::nullopt},  // a boot allowance equal to T
      {Setup(10, 100, 100, 200),
       RaisedError{553, 143, f, "ERROR: m_dwTokensMaxBB>=m_dwOSImagePhyStartBlock-m_dwTokensPhyStartBlock"}},
      {Setup(10, 99, 100, 200), std::nullopt},
      // The partitions in order and on the device, where the product wrapped O - T.
      {Setup(10, 20, 300, 200), RaisedError{553, 139, f, "ERROR: m_dwTokensPhyStartBlock>m_dwOSImagePhyStartBlock"}},
      {Setup(10, 20, 100, 16385), RaisedError{553, 141, f, "ERROR: m_dwOSImagePhyStartBlock>m_dev_blocks"}},
      {Setup(10, 20, 100, 16384), std::nullopt},
  };
  for (const Case& c : cases) {
    sim::CallResult r = BuildRow(c.setup);
    if (c.error)
      EXPECT_EQ(ErrorOf(r), *c.error);
    else
      EXPECT_TRUE(r.Ok()) << ErrorOf(r);
  }
}

TEST_F(PalmMultiPartition, AReserveBlockWithNoAllGoodBlockAboveTheImageIsRefused) {
  SchemeSetup s = Setup(10, 20, 100, 200);
  s.bad = {{BlockRun(16094, 290), {}, {}, {}}};  // the highest all-good block is 16093, inside the image
  ASSERT_TRUE(StartRow(s).Ok());
  EXPECT_TRUE(FailReports().empty());
  sim::CallResult r = prog.host.Call("BlockNumTranslate", [&] { Translate(95); });
  EXPECT_EQ(ErrorOf(r), (RaisedError{553, 203, "BBMgr_Palm_MultiPartition",
                                     "Too many BadBlocks ERROR: Please use another chip to load!"}));
}

// ---- A whole job ----

class PalmJobs : public JobHarness {
 protected:
  // Every page of logical block 0 at `block` of the DUT's chip: the image's, except page 15.
  ::testing::AssertionResult BlockZeroAt(unsigned dut, uint32_t block, std::vector<uint32_t> list) {
    prog.bus.Flush();
    uint8_t cells[job::kPageBytes];
    for (uint32_t p = 0; p < job::kPages; ++p) {
      prog.Chip(dut)->ReadPage(block, p, cells);
      if (p != 15) {
        if (std::memcmp(cells, m_setup.image.Page(0, p), job::kPageBytes) != 0)
          return ::testing::AssertionFailure() << "DUT " << dut << " page " << p << " is not the image's";
        continue;
      }
      const ListPage page = ReadListPage(cells);
      if (!page.start_magic || !page.end_magic || page.entries != list || !page.rest_blank || !page.spare_rest_blank ||
          page.crc_bytes != LeBytes(PalmCrcModel(cells, job::kMainBytes)))
        return ::testing::AssertionFailure() << "DUT " << dut << ": the list page is not the socket's";
    }
    return ::testing::AssertionSuccess();
  }
};

TEST_F(PalmJobs, PalmOneWritesEachSocketsListIntoPageFifteenOfItsFirstGoodBlock) {
  job::Setup s;
  s.scheme = 39;
  s.placement = job::SkipPlace();
  s.bad[1] = {{5}, {300}};
  s.bad[2] = {{0}};  // fails at the base's rule: left out
  s.bad[3] = {{1}, {2}};
  s.image = job::Image(0, 4);
  s.erase_select = BlockRun(0, 8);
  Start(s);
  EXPECT_TRUE(Run({"powerup", "erase", "program", "verify"}));
  ASSERT_EQ(prog.host.FailReports().size(), 1u);
  EXPECT_EQ(prog.host.FailReports()[0].mask, 0x04);
  EXPECT_EQ(prog.Chip(2)->Stats().programs, 0u);
  const std::vector<uint32_t> lists[4] = {{}, {5, 300}, {}, {1, 2}};
  for (unsigned dut : {0u, 1u, 3u}) {
    EXPECT_TRUE(BlockZeroAt(dut, 0, lists[dut])) << dut;
    job::BlockMap rest;
    for (uint32_t b = 1; b < 4; ++b) rest.emplace_back(b, PhysOf(dut, b));
    EXPECT_TRUE(ImageAt(dut, rest)) << dut;
  }
  EXPECT_TRUE(MarksIntact());
}

}  // namespace skip_palm_test
