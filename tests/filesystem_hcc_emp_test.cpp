// Scheme 166 "Skip HCC EFFS" (the bad-block page in the last page of block 0, read back field by field with its CRC
// and spare code against plain models) and scheme 146 "EMP File System for SDKR2A" (its mark table through the
// algorithm's scan and image check, the MBBS and IFBS reports, its sector code), with whole jobs of both.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "codec/Crc.h"
#include "codec/FlashFsEcc.h"
#include "codec/NandHammingEcc.h"
#include "support/JobHarness.h"
#include "support/MarkReader.h"
#include "support/SchemeKit.h"
#include "support/TestBytes.h"

namespace filesystem_hcc_emp_test {

using kit::Bytes;
using kit::Le16;
using kit::Le32;

constexpr uint32_t kHcc = 166;
constexpr uint32_t kEmp = 146;
constexpr uint32_t kLastPage = kit::kPagesPerBlk - 1;

// ---- Plain models of the HCC codes, written from their definitions ----

// Register 1; per bit from the least significant: shift right, XOR 0x84088000 when the low register bit and the
// data bit differ. No final step.
uint32_t HccCrcModel(const uint8_t* d, size_t n) {
  uint32_t r = 1;
  for (size_t i = 0; i < n; ++i)
    for (unsigned b = 0; b < 8; ++b) {
      const uint32_t bit = (d[i] >> b) & 1u;
      r = ((r ^ bit) & 1u) ? (r >> 1) ^ 0x84088000u : r >> 1;
    }
  return r;
}

// XOR over every 1 bit k of (k + 1) * 0xFFFF modulo 2^32, whole 32-bit words only.
uint32_t SpareCodeModel(const uint8_t* d, size_t n) {
  uint32_t code = 0;
  for (size_t k = 0; k < n / 4 * 32; ++k)
    if ((d[k / 8] >> (k % 8)) & 1u) code ^= static_cast<uint32_t>((uint64_t(k) + 1) * 0xFFFFu);
  return code;
}

// The HCC bad-block page read from its layout: empty when it is one, else what is wrong.
std::string HccPageFault(const uint8_t* page, const std::vector<uint32_t>& bad) {
  const uint8_t sig[4] = {0x42, 0x23, 0x1A, 0xBB}, trailer[4] = {0x53, 0x74, 0x98, 0x78};
  if (std::memcmp(page, sig, 4) != 0) return "signature";
  if (Le16(page + 8) != bad.size()) return "count " + std::to_string(Le16(page + 8));
  for (size_t k = 0; k < bad.size(); ++k)
    if (Le16(page + 10 + 2 * k) != bad[k]) return "entry " + std::to_string(k);
  for (size_t i = 10 + 2 * bad.size(); i < 2048; ++i)
    if (page[i] != 0xFF) return "byte " + std::to_string(i) + " after the list";
  if (Le32(page + 4) != HccCrcModel(page + 8, 2040)) return "page CRC";
  for (size_t i = 2048; i < 2052; ++i)
    if (page[i] != 0xFF) return "spare byte " + std::to_string(i - 2048);
  if (Le32(page + 2052) != SpareCodeModel(page, 2048)) return "spare code";
  if (std::memcmp(page + 2056, trailer, 4) != 0) return "trailer";
  for (size_t i = 2060; i < kit::kPageBytes; ++i)
    if (page[i] != 0xFF) return "spare byte " + std::to_string(i - 2048) + " after the trailer";
  return "";
}

TEST(HccCodes, TheCodecMatchesThePlainModels) {
  uint8_t out[4];
  // The layout's examples: the CRC of nothing and of "abc"; the spare code of bit 2 of byte 1 alone.
  codec::CalculateECC_Page63_CRC32(out, nullptr, 0);
  EXPECT_EQ(Le32(out), 1u);
  const uint8_t abc[3] = {'a', 'b', 'c'};
  codec::CalculateECC_Page63_CRC32(out, abc, 3);
  EXPECT_EQ(Le32(out), 0x03794644u);
  EXPECT_EQ(HccCrcModel(abc, 3), 0x03794644u);
  Bytes one(2048, 0);
  one[1] = 0x04;
  codec::CalculateECC_SpareArea(out, one.data(), 2048);
  EXPECT_EQ(Bytes(out, out + 4), (Bytes{0xF5, 0xFF, 0x0A, 0x00}));
  codec::CalculateECC_SpareArea(out, Bytes(2048, 0).data(), 2048);
  EXPECT_EQ(Le32(out), 0u);
  // A trailing part word is not counted.
  const uint8_t tail[5] = {0, 0, 0, 0, 0xFF};
  codec::CalculateECC_SpareArea(out, tail, 5);
  EXPECT_EQ(Le32(out), 0u);
  uint32_t seed = 7;
  for (int round = 0; round < 20; ++round) {
    Bytes d(2048);
    for (uint8_t& b : d) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
    codec::CalculateECC_SpareArea(out, d.data(), 2048);
    EXPECT_EQ(Le32(out), SpareCodeModel(d.data(), 2048)) << round;
  }
}

// ---- 166 ----

class HccScheme : public SchemeKit {
 protected:
  const uint8_t* LastPage(unsigned dut) {
    PageData pd = Page(0, kLastPage);
    EXPECT_EQ(pd.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    return pd.data[dut];
  }
};

TEST_F(HccScheme, TheLastPageOfBlockZeroListsEachSocketsBadBlocks) {
  SchemeSetup setup;
  setup.scheme = kHcc;
  setup.bad = {{{}, {5, 300}, {2, 3, 16383}, {}}};
  ASSERT_TRUE(Start(setup).Ok());
  for (unsigned d = 0; d < 4; ++d) {
    const uint8_t* page = LastPage(d);
    ASSERT_NE(page, nullptr) << d;
    EXPECT_EQ(HccPageFault(page, setup.bad[d]), "") << "DUT " << d;
  }
  // The layout's examples: no bad blocks, and the list 5, 300.
  EXPECT_EQ(Bytes(LastPage(0) + 8, LastPage(0) + 12), (Bytes{0x00, 0x00, 0xFF, 0xFF}));
  EXPECT_EQ(Bytes(LastPage(1) + 8, LastPage(1) + 14), (Bytes{0x02, 0x00, 0x05, 0x00, 0x2C, 0x01}));
  // Every other page is the image's, and the skip translation places the blocks.
  EXPECT_EQ(Source(0, kLastPage - 1), PageRef::Image(0, kLastPage - 1));
  EXPECT_EQ(Source(1, kLastPage), PageRef::Image(1, kLastPage));
  EXPECT_EQ(ReadSource(0, kLastPage), PageRef::Image(0, kLastPage));
  EXPECT_EQ(Translate(2), (Phys{2, 2, 4, 2}));
  EXPECT_EQ(Translate(5), (Phys{5, 6, 7, 5}));
  EXPECT_EQ(ProgBlocks(), kit::kDevBlocks - kit::kBlkBadMax);

  // The next power-up rebuilds the pages from the new lists.
  ASSERT_TRUE(PowerUp({{{9}, {}, {}, {}}}).Ok());
  EXPECT_EQ(HccPageFault(LastPage(0), {9}), "");
  EXPECT_EQ(HccPageFault(LastPage(1), {}), "");
}

TEST_F(HccScheme, ASocketTheFrameworkReportsStillGetsItsPage) {
  SchemeSetup setup;
  setup.scheme = kHcc;
  setup.bad = {{{}, {}, {0, 8}, {}}};
  ASSERT_TRUE(Start(setup).Ok());
  ASSERT_EQ(FailReports().size(), 1u);
  EXPECT_EQ(FailReports()[0].mask, 0x04);
  EXPECT_EQ(HccPageFault(LastPage(2), {0, 8}), "");
}

TEST_F(HccScheme, ErrorsCarryCodeLineFileAndMessage) {
  struct Row {
    const char* name;
    SchemeSetup setup;
    uint64_t refuse_alloc;
    RaisedError error;
  };
  SchemeSetup plain;
  plain.scheme = kHcc;
  SchemeSetup small = plain;
  small.page_size = 512;
  small.spare_size = 16;
  SchemeSetup long_list = plain;
  long_list.blk_bad_max = 1020;
  const Row rows[] = {
      {"a small page", small, 0,
       {553, 61, "BBMgr_Skip_HCC_EFFS", "The HCC EFFS bad block page needs 2048 main and 12 spare bytes"}},
      // 1020 entries would run into the spare area.
      {"1020 bad blocks", long_list, 0,
       {553, 66, "BBMgr_Skip_HCC_EFFS", "1020 bad blocks do not fit the HCC EFFS bad block page (1019 at most)"}},
      {"the first page refused", plain, 1,
       {553, 72, "BBMgr_Skip_HCC_EFFS", "No enough memory for the HCC EFFS bad block page (2112 bytes)"}},
      {"the last page refused", plain, 4,
       {553, 72, "BBMgr_Skip_HCC_EFFS", "No enough memory for the HCC EFFS bad block page (2112 bytes)"}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ErrorOf(BuildRow(row.setup, row.refuse_alloc)), row.error) << row.name;
    Destroy();
    EXPECT_EQ(prog.host.LiveBlocks(), 0u) << row.name;
  }
  // 1019 entries fill the page up to byte 2047.
  SchemeSetup most = plain;
  most.blk_bad_max = 1019;
  std::vector<uint32_t> bad;
  for (uint32_t b = 1; b <= 1019; ++b) bad.push_back(2 * b);
  most.bad[3] = bad;
  ASSERT_TRUE(StartRow(most).Ok());
  EXPECT_EQ(HccPageFault(LastPage(3), bad), "");
  // Beyond the device: 40 in the skip translation's name.
  SchemeSetup top = plain;
  top.bad[1] = {16383};
  ASSERT_TRUE(StartRow(top).Ok());
  sim::CallResult t = prog.host.Call("BlockNumTranslate", [&] { Translate(16383); });
  EXPECT_EQ(ErrorOf(t), (RaisedError{40, 209, "BBMgr_Skip", ""}));
  // The destructor's lines.
  Destroy();
  EXPECT_TRUE(DebugHas("BBMgr_Skip_HCC_EFFS: dtor"));
  EXPECT_TRUE(DebugHas("BBMgr_Skip: dtor"));
}

// ---- 146 ----

class EmpScheme : public SchemeKit {};

TEST_F(EmpScheme, BadBlocksZeroAndOneAreReportedOncePerSocket) {
  struct Case {
    const char* name;
    kit::BadBlocks bad;
    std::vector<uint8_t> answers;
    std::vector<std::string> lines;  // the event log's scheme lines, in order
    std::vector<std::pair<uint8_t, uint16_t>> reports;  // mask, data
    int stop;
  };
  const Case cases[] = {
      // The layout's example: block 1 bad (and 7).
      {"block 1", {{{}, {}, {1, 7}, {}}}, {}, {"\tIFBS block of DUT3\tis bad\n"}, {{0x04, 0}}, 0},
      {"block 1 on two sockets, the first answered stop", {{{1}, {}, {1}, {}}}, {0}, {"\tIFBS block of DUT1\tis bad\n",
        "\tIFBS block of DUT3\tis bad\n"}, {{0x01, 0}, {0x04, 0}}, 1},
      // Block 0: the framework's report, then only the scheme's line (one report per socket).
      {"block 0", {{{}, {0}, {}, {}}}, {}, {"Block 0 is bad on Skt3", "\tMBBS block of DUT2\tis bad\n"}, {{0x02, 1}}, 0},
      {"blocks 0 and 1", {{{}, {}, {}, {0, 1}}}, {},
       {"Block 0 is bad on Skt1", "\tMBBS block of DUT4\tis bad\n", "\tIFBS block of DUT4\tis bad\n"}, {{0x08, 1}}, 0},
      // The framework's stop ends it before the scheme looks.
      {"block 0 answered stop", {{{0, 1}, {}, {}, {}}}, {0}, {"Block 0 is bad on Skt4"}, {{0x01, 1}}, 1},
      {"neither", {{{2}, {3}, {}, {}}}, {}, {}, {}, 0},
  };
  for (const Case& c : cases) {
    SchemeSetup setup;
    setup.scheme = kEmp;
    setup.bad = c.bad;
    Fresh();
    for (uint8_t a : c.answers) prog.host.PushFailAnswer(a);
    sim::CallResult r = Start(setup);
    ASSERT_TRUE(r.Ok()) << c.name << ": " << ErrorOf(r);
    EXPECT_EQ(r.value, c.stop) << c.name;
    std::vector<std::string> lines;
    for (const std::string& l : EventLog())
      if (l.find("S block of DUT") != std::string::npos || l.rfind("Block 0", 0) == 0) lines.push_back(l);
    EXPECT_EQ(lines, c.lines) << c.name;
    std::vector<std::pair<uint8_t, uint16_t>> reports;
    for (const sim::FailReport& f : FailReports()) {
      EXPECT_EQ(f.op, AlgorithmTypes::READ) << c.name;
      EXPECT_EQ(f.address, 0u) << c.name;
      reports.emplace_back(f.mask, f.data);
    }
    EXPECT_EQ(reports, c.reports) << c.name;
  }
}

TEST_F(EmpScheme, SkipsBadBlocksAndKeepsTheImage) {
  SchemeSetup setup;
  setup.scheme = kEmp;
  setup.bad = {{{}, {}, {1, 7}, {}}};
  ASSERT_TRUE(Start(setup).Ok());
  // The layout's example: logical 1..5 on 2..6, 6 on 8.
  for (uint32_t log = 1; log <= 5; ++log) EXPECT_EQ(Translate(log)[2], log + 1) << log;
  EXPECT_EQ(Translate(6), (Phys{6, 6, 8, 6}));
  EXPECT_EQ(Sources(0, kLastPage), (std::array<PageRef, 4>{PageRef::Image(0, kLastPage), PageRef::Image(0, kLastPage),
                                                          PageRef::Image(0, kLastPage), PageRef::Image(0, kLastPage)}));
  EXPECT_EQ(Page(3, 0).mode, BadBlockMgr::DATA_MODE_SHARED);
  EXPECT_EQ(ProgBlocks(), kit::kDevBlocks - kit::kBlkBadMax);
  EXPECT_EQ(ReadBlocks(), kit::kDevBlocks - kit::kBlkBadMax);
  SchemeSetup top = setup;
  top.bad[0] = {16383};
  ASSERT_TRUE(StartRow(top).Ok());
  EXPECT_EQ(ErrorOf(prog.host.Call("BlockNumTranslate", [&] { Translate(16383); })),
            (RaisedError{40, 209, "BBMgr_EMP_SDKR2A", ""}));
  Destroy();
  EXPECT_TRUE(DebugHas("BBMgr_EMP_SDKR2A:\tdtor"));
  EXPECT_FALSE(DebugHas("BBMgr_EMP_SDKR2A: dtor"));
  EXPECT_EQ(prog.host.LiveBlocks(), 0u);
}

TEST_F(EmpScheme, TheMarkTableNeedsSpareBytesZeroOneAndFiveTogether) {
  SchemeSetup setup;
  setup.scheme = kEmp;
  for (uint8_t width : {uint8_t(8), uint8_t(16)}) {
    setup.data_width = width;
    setup.page_size = width == 8 ? 2048 : 1024;
    setup.spare_size = width == 8 ? 64 : 32;
    ASSERT_TRUE(BuildRow(setup).Ok()) << int(width);
    ASSERT_TRUE(scheme->HasSpecialBBmark());
    const std::vector<uint16_t> table = kit::TableUpToEnd(scheme->GetSpecialBBmark(), 9);
    EXPECT_EQ(table, (std::vector<uint16_t>{3, 3, 0, 0, 0, 3, 15})) << int(width);
    EXPECT_EQ(prog.host.LiveBlocks(), 1u);
  }
  const std::vector<uint16_t> table = kit::TableUpToEnd(scheme->GetSpecialBBmark(), 9);
  kit::SpareWords spare;
  spare[0] = kit::Spare8({0, 1, 5});
  spare[1] = kit::Spare8({0, 1});
  spare[2] = kit::Spare8({5});
  spare[3] = kit::Spare8({0, 1, 2, 3, 4, 5, 6});
  EXPECT_EQ(kit::MarkedBad(table.data(), 9, spare), 0x09);
}

TEST_F(EmpScheme, ErrorsCarryCodeLineFileAndMessage) {
  SchemeSetup plain;
  plain.scheme = kEmp;
  SchemeSetup wide = plain;
  wide.data_width = 32;
  wide.page_size = 512;
  wide.spare_size = 16;
  SchemeSetup tiny = plain;
  tiny.spare_size = 4;
  struct Row {
    const char* name;
    SchemeSetup setup;
    uint64_t refuse_alloc;
    RaisedError error;
  };
  const Row rows[] = {
      // The table is taken first: a refused one is an error, never a scheme without a table.
      {"the table refused", plain, 1,
       {553, 84, "BBMgr_EMP_SDKR2A", "No enough memory for the special bad block mark table (18 bytes)"}},
      {"a 32-bit bus", wide, 0, {553, 87, "BBMgr_EMP_SDKR2A", "device\tdata width specified niether 16\tnor\t8!?"}},
      {"mark byte 5 beyond the spare area", tiny, 0,
       {553, 90, "BBMgr_EMP_SDKR2A", "Spare area too small for the bad block mark at word 5"}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ErrorOf(BuildRow(row.setup, row.refuse_alloc)), row.error) << row.name;
    Destroy();
    EXPECT_EQ(prog.host.LiveBlocks(), 0u) << row.name;
  }
}

// The file system's sector code, against the layout's vectors and EccGen3 complemented.
TEST_F(EmpScheme, TheSectorCodeAndThePageCheck) {
  struct Vector {
    const char* name;
    Bytes sector;
    Bytes code;
  };
  Bytes byte1(512, 0);
  byte1[1] = 0x80;
  Bytes abc(512, 0);
  std::memcpy(abc.data(), "abc", 3);
  const Vector vectors[] = {
      {"zeros", Bytes(512, 0), {0xFF, 0xFF, 0xFF}},
      {"erased", Bytes(512, 0xFF), {0xFF, 0xFF, 0xFF}},
      {"byte 1 = 0x80", byte1, {0xA9, 0xAA, 0x56}},
      {"abc", abc, {0xFC, 0xFF, 0xC3}},
  };
  for (const Vector& v : vectors) {
    uint8_t code[3];
    EccGen_S(v.sector.data(), code);
    EXPECT_EQ(Bytes(code, code + 3), v.code) << v.name;
  }
}

// ---- Whole jobs ----

const bool kSkipPlacements = (job::RegisterPlacement(kHcc, job::SkipPlace()),
                              job::RegisterPlacement(kEmp, job::SkipPlace()), true);

class HccEmpJob : public JobHarness, public ::testing::WithParamInterface<bool> {
 protected:
  // A fresh set of chips for the next job of a test.
  void WipeChips() {
    for (unsigned dut = 0; dut < 4; ++dut) prog.Chip(dut)->Wipe();
    prog.host.ClearRecords();
  }
};

TEST_P(HccEmpJob, HccEveryChipHoldsTheImageAndItsOwnBadBlockPage) {
  ASSERT_TRUE(kSkipPlacements);
  const std::array<std::vector<uint32_t>, 4> bad = {{{}, {3}, {2, 5, 9000}, {6}}};
  job::Setup s;
  s.scheme = kHcc;
  s.accelerated = GetParam();
  for (unsigned d = 0; d < 4; ++d)
    for (uint32_t b : bad[d]) s.bad[d].push_back({b});
  s.image = job::Image(0, 8);
  Start(s);
  ASSERT_TRUE(Run({"powerup", "program", "verify", "powerdown"}));
  prog.bus.Flush();
  for (unsigned dut = 0; dut < 4; ++dut) {
    job::BlockMap map = Map(dut);
    map.erase(map.begin());
    EXPECT_TRUE(ImageAt(dut, map)) << dut;
    Bytes cells(job::kPageBytes);
    for (uint32_t p = 0; p < kLastPage; ++p) {
      prog.Chip(dut)->ReadPage(0, p, cells.data());
      ASSERT_EQ(std::memcmp(cells.data(), m_setup.image.Page(0, p), job::kPageBytes), 0) << dut << " page " << p;
    }
    prog.Chip(dut)->ReadPage(0, kLastPage, cells.data());
    EXPECT_EQ(HccPageFault(cells.data(), bad[dut]), "") << "DUT " << dut;
  }
  EXPECT_TRUE(prog.host.FailReports().empty());
  EXPECT_TRUE(MarksIntact());
}

TEST_P(HccEmpJob, EmpJudgesFactoryMarksByBytesZeroOneAndFive) {
  ASSERT_TRUE(kSkipPlacements);
  job::Setup s;
  s.scheme = kEmp;
  s.accelerated = GetParam();
  // DUT 1: block 4 marked at 0, 1 and 5 (bad), block 2 at 0 and 1 only (good); DUT 2: block 3 at 5 only (good).
  for (uint32_t c : {0u, 1u, 5u}) s.marks[1].push_back({4, 0, job::kMainBytes + c, 0x00});
  for (uint32_t c : {0u, 1u}) s.marks[1].push_back({2, 0, job::kMainBytes + c, 0x00});
  s.marks[2].push_back({3, 0, job::kMainBytes + 5, 0x00});
  s.image = job::Image(0, 6);
  s.allow.bad_block_writes = 0x06;  // the partly marked blocks are good to the scheme
  Start(s);
  ASSERT_TRUE(Run({"powerup"}));
  EXPECT_TRUE(EventLogHas("Skt4 bad blocks= < 0>"));
  EXPECT_TRUE(EventLogHas("Skt3 bad blocks= < 1> 4,"));
  EXPECT_TRUE(EventLogHas("Skt2 bad blocks= < 0>"));
  EXPECT_TRUE(prog.host.FailReports().empty());
}

TEST_P(HccEmpJob, EmpAnImageMarkedAtAllThreeBytesEndsTheProgram) {
  for (uint32_t clean : {0u, 1u, 5u, 99u}) {
    SCOPED_TRACE(testing::Message() << "0xFF at " << clean);
    WipeChips();
    job::Setup s;
    s.scheme = kEmp;
    s.accelerated = GetParam();
    s.image = job::Image(0, 4);
    for (uint32_t c : {0u, 1u, 5u})
      if (c != clean) s.image.Spare(2, 0, c, 0x00);
    Start(s);
    const bool ok = Run({"powerup", "program"});
    // One erased position among the three gives the verdict good.
    EXPECT_EQ(ok, clean != 99);
    if (clean != 99) continue;
    RaisedError e = ErrorOf(Result("program"));
    e.line = 0;  // the algorithm's own line
    EXPECT_EQ(e, (RaisedError{553, 0, "stdnand", "Datafile has invalid bad block mark: blk=2, page=0 BBmark != NULL i =  6\n"}));
    EXPECT_TRUE(prog.host.FailReports().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(BothPaths, HccEmpJob, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("SequenceMachine") : std::string("Plain");
                         });

}  // namespace filesystem_hcc_emp_test
