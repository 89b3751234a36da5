// Scheme 173 "Generic MPF NFC_IMX_ECC & BBT": partitions, the table partition's last logical block on its highest
// good block carrying each socket's i.MX table page (FlashBBT bits, "Bbt0", two Hamming codes checked against
// plain bit-by-bit models), and the table scan of blocks N - 4..N - 1 at power-up, in the kit and over three
// progsim jobs on the same chips.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sim/JobRunner.h"
#include "sim/Programmer.h"
#include "support/DpsTableReader.h"
#include "support/PartitionParams.h"
#include "support/ProgsimRun.h"
#include "support/SchemeKit.h"
#include "support/SparseImageFile.h"
#include "support/TestBytes.h"
#include "support/UserParams.h"

namespace partition_imx_bbt_test {

using kit::Bytes;
using kit::Listed;
using kit::TempPath;
namespace rd = kit::dps_reader;

constexpr uint32_t kScheme = 173;
constexpr const char* kFile = "BBMgr_GMPF_NFC_IMX_ECC_BBT";
constexpr uint32_t kN = kit::kDevBlocks;
constexpr uint32_t kQ = 512;  // table bytes of a 2048-byte main area
constexpr uint32_t kNo = 0xFFFFFFFFu;

// What a target's table page holds, written from the layout: the pairs of the blocks below 4q, "Bbt0" 0x01 0xFF.
Bytes TargetTable(const std::vector<uint32_t>& bad) {
  Bytes page(kit::kPageBytes, 0xFF);
  for (uint32_t b : bad)
    if (b < 4 * kQ) page[b / 4] = static_cast<uint8_t>(page[b / 4] & ~(3u << (2 * (b % 4))));
  const Bytes sig = {'B', 'b', 't', '0', 0x01, 0xFF};
  std::copy(sig.begin(), sig.end(), page.begin() + kQ);
  return page;
}

// A socket's table page built on `tmpl`: table, signature, the two codes least significant byte first, the rest
// the template's.
::testing::AssertionResult IsTablePage(const uint8_t* page, const uint8_t* tmpl, const std::vector<uint32_t>& bad) {
  for (uint32_t b = 0; b < 4 * kQ; ++b) {
    const unsigned pair = (page[b / 4] >> (2 * (b % 4))) & 3u;
    if (pair != (Listed(bad, b) ? 0u : 3u)) return ::testing::AssertionFailure() << "block " << b << " pair " << pair;
  }
  const Bytes sig = {'B', 'b', 't', '0', 0x01, 0xFF};
  if (!std::equal(sig.begin(), sig.end(), page + kQ)) return ::testing::AssertionFailure() << "signature";
  const uint32_t code = rd::PlainByteCode(page), spare = rd::PlainThreeByteCode(page + kQ);
  const Bytes codes = {uint8_t(code), uint8_t(code >> 8), uint8_t(code >> 16), uint8_t(spare), uint8_t(spare >> 8)};
  if (!std::equal(codes.begin(), codes.end(), page + kQ + 6)) return ::testing::AssertionFailure() << "codes";
  for (uint32_t i = kQ + 11; i < kit::kPageBytes; ++i)
    if (page[i] != tmpl[i]) return ::testing::AssertionFailure() << "byte " << i << " is not the template's";
  return ::testing::AssertionSuccess();
}

class ImxBbtScheme : public SchemeKit {
 protected:
  static SchemeSetup Setup(const std::vector<kit::Part>& parts) {
    SchemeSetup s;
    s.scheme = kScheme;
    s.user_params = kit::PartitionParams(parts);
    return s;
  }
  static SchemeSetup TwoParts() { return Setup({{0, 99, 90}, {int32_t(kN - 8), kN - 1, 8}}); }
  // The window onto logical block N - 1 with the template at page 0.
  void UseTemplate(uint32_t last = kN - 1) {
    kit::ImageWindow w = kit::ImageWindow::Blocks(last, 1);
    const Bytes head = {'B', 'b', 't', '0', 0x01, 0xFF};
    std::copy(head.begin(), head.end(), w.Begin());
    SetWindow(std::move(w));
  }
  sim::CallResult Scan() {
    const sim::CallResult begun = prog.host.Call("BB_InitialHandleBBMark", [&] { scheme->BB_InitialHandleBBMark(); });
    return begun.Ok() ? TableScan() : begun;
  }
  bool Logged(const std::string& line) const {
    return std::find(EventLog().begin(), EventLog().end(), line) != EventLog().end();
  }
};

TEST_F(ImxBbtScheme, TablePageOnTheTemplatePerSocket) {
  SchemeSetup s = TwoParts();
  s.bad = {std::vector<uint32_t>{}, {5, 3000}, {2047, 2048}, {}};
  ASSERT_TRUE(Start(s).Ok());
  UseTemplate();
  const PageData pd = Page(kN - 1, 0);
  ASSERT_EQ(pd.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
  for (unsigned d = 0; d < 4; ++d) EXPECT_TRUE(IsTablePage(pd.data[d], Window().Begin(), s.bad[d])) << "DUT " << d;
  EXPECT_EQ(Source(kN - 1, 1), PageRef::Image(kN - 1, 1));
  EXPECT_EQ(ReadSource(kN - 1, 0), PageRef::Other());  // the template, as the image holds it
  ASSERT_TRUE(FirstProgram().Ok());
  EXPECT_EQ(pre_programmed, (std::vector<kit::PreProg>{{0, kN - 1, {kN - 1, kN - 1, kN - 1, kN - 1}}}));
  EXPECT_TRUE(Logged("GMPF_NFC_IMX_ECC- PreProgram (BB-table) Block # 16383 "));
  // Without the template's signature there is no table page.
  Window().Begin()[3] = '1';
  EXPECT_EQ(ErrorOf(prog.host.Call("page", [&] { Page(kN - 1, 0); })),
            (RaisedError{552, 612, kFile, "Bbt0 Signature not found in image.bin"}));
  EXPECT_TRUE(Logged("BB-TABLE not found in image.bin - 0"));
}

TEST_F(ImxBbtScheme, TheTableStepsDownOverEveryBadBlockAndItsBlockGetsNoData) {
  SchemeSetup s = TwoParts();
  s.bad = {std::vector<uint32_t>{}, {}, {kN - 1}, {kN - 3, kN - 1}};
  ASSERT_TRUE(Start(s).Ok());
  EXPECT_EQ(Translate(kN - 1), (Phys{kN - 1, kN - 1, kN - 2, kN - 2}));
  EXPECT_EQ(Translate(kN - 2), (Phys{kN - 2, kN - 2, kNo, kNo}));   // the table's block carries no data
  EXPECT_EQ(Translate(kN - 5), (Phys{kN - 5, kN - 5, kN - 5, kN - 5}));  // the others stay in place
  EXPECT_TRUE(Logged("Mapped socket: 2  BB/PP-table blocks to: 16382 "));
  EXPECT_TRUE(Logged("Mapped socket: 1  BB/PP-table blocks to: 16382 "));
  // A table partition whose data reach N - 1 has no reserve: each of those sockets failed its budget once.
  ASSERT_EQ(FailReports().size(), 2u);
  EXPECT_EQ(FailReports()[0].mask, 0x4);
  EXPECT_EQ(FailReports()[1].mask, 0x8);
  EXPECT_TRUE(Logged("Not enough blocks in partition 1 on DUT2 \n"));

  // Two bad blocks in a row at the top.
  s.bad = {std::vector<uint32_t>{}, {}, {kN - 2, kN - 1}, {}};
  ASSERT_TRUE(StartRow(s).Ok());
  EXPECT_EQ(Translate(kN - 1)[2], kN - 3);
}

TEST_F(ImxBbtScheme, AFreshChipAmongTablesIsRefusedAndTheTablesBadBlocksJoinTheFactoryOnes) {
  ASSERT_TRUE(Start(TwoParts()).Ok());
  pages.Set(0, kN - 1, 0, TargetTable({77, 2048}));
  pages.Set(1, kN - 2, 0, TargetTable({}));
  pages.Set(2, kN - 1, 0, TargetTable({3}));
  ClearRecords();
  const sim::CallResult r = Scan();
  ASSERT_TRUE(r.Ok());
  EXPECT_EQ(r.value, static_cast<int>(SchemeDriver::kNoSchemeTable));
  EXPECT_EQ(pages_read, (std::vector<std::pair<uint32_t, uint32_t>>{{kN - 4, 0}, {kN - 3, 0}, {kN - 2, 0}, {kN - 1, 0}}));
  EXPECT_TRUE(Logged("GMPF_NFC_IMX_ECC- Searching BBTABLE pageindex:#0 800"));
  EXPECT_TRUE(Logged("Fresh and Reprogram devices are mixed 3"));
  ASSERT_EQ(FailReports().size(), 1u);
  EXPECT_EQ(FailReports()[0].op, AlgorithmTypes::READ);
  EXPECT_EQ(FailReports()[0].mask, 0x8);
  EXPECT_EQ(FailReports()[0].address, 0x4242u);
  // The table holds 2048 of 16384 blocks, so the answer is no and the factory marks are read too: blocks 50 and
  // 9000 on DUT 0 join its table's 77; the signature's bytes name no block (2049, 2050).
  ASSERT_TRUE(PowerUp({std::vector<uint32_t>{50, 9000}, {}, {}, {}}).Ok());
  const auto list = [&](unsigned d) {
    std::vector<uint32_t> out;
    for (uint32_t k = 0; k < scheme->BadBlkEntries(d); ++k) out.push_back(scheme->BadBlkList(d)[k].block);
    return out;
  };
  EXPECT_EQ(list(0), (std::vector<uint32_t>{50, 77, 9000}));
  EXPECT_EQ(list(1), (std::vector<uint32_t>{}));
  EXPECT_EQ(list(2), (std::vector<uint32_t>{3}));
  EXPECT_EQ(Translate(76), (Phys{78, 76, 77, 76}));
}

TEST_F(ImxBbtScheme, EachScanStartsWithoutTheLastOnesTables) {
  ASSERT_TRUE(Start(TwoParts()).Ok());
  for (unsigned d = 0; d < 4; ++d) pages.Set(d, kN - 1, 0, TargetTable({}));
  ClearRecords();
  ASSERT_TRUE(Scan().Ok());
  EXPECT_TRUE(FailReports().empty());
  pages.Set(3, kN - 1, 0, {});  // DUT 3 now holds a fresh chip
  ASSERT_TRUE(Scan().Ok());
  ASSERT_EQ(FailReports().size(), 1u);
  EXPECT_EQ(FailReports()[0].mask, 0x8);
  EXPECT_EQ(FailReports()[0].address, 0x4242u);
}

// With "bad block detection" 1 the table must be the answer: it gives blocks 0..4q - 1 and asks the algorithm's
// mark scan for the others. With 2 the answer stays no (the factory scan of every block follows). Either way a
// fresh chip among the tables is refused.
TEST_F(ImxBbtScheme, StrictDetectionAnswersWithTheTableAndAsksTheMarksOfTheRest) {
  for (uint32_t detection : {2u, 1u}) {
    SchemeSetup s = TwoParts();
    s.user_params.emplace_back("bad block detection", detection);
    ASSERT_TRUE(StartRow(s).Ok());
    pages.Set(0, kN - 1, 0, TargetTable({77, 4 * kQ - 1}));
    pages.Set(1, kN - 1, 0, TargetTable({}));
    pages.Set(2, kN - 2, 0, TargetTable({3}));
    pages.Set(3, kN - 1, 0, {});
    ClearRecords();
    const sim::CallResult r = Scan();
    ASSERT_TRUE(r.Ok());
    ASSERT_EQ(FailReports().size(), 1u) << detection;
    EXPECT_EQ(FailReports()[0].mask, 0x8);
    EXPECT_EQ(FailReports()[0].address, 0x4242u);
    if (detection == 2) {
      EXPECT_EQ(r.value, static_cast<int>(SchemeDriver::kNoSchemeTable));
      continue;
    }
    EXPECT_EQ(r.value, static_cast<int>(SchemeDriver::kSchemeTable));
    EXPECT_EQ(pages_read, (std::vector<std::pair<uint32_t, uint32_t>>{{kN - 4, 0}, {kN - 3, 0}, {kN - 2, 0}, {kN - 1, 0}}));
    std::vector<uint8_t> want(kN, SchemeDriver::kReadMarks);
    std::fill(want.begin(), want.begin() + 4 * kQ, 0);
    want[77] = want[4 * kQ - 1] = 0x1;
    want[3] = 0x4;
    EXPECT_EQ(scan_table, want);
  }
  // Without a table on any chip there is no answer.
  for (unsigned d = 0; d < 4; ++d) pages.Set(d, kN - 1, 0, {}), pages.Set(d, kN - 2, 0, {});
  EXPECT_EQ(Scan().value, static_cast<int>(SchemeDriver::kNoSchemeTable));
}

TEST_F(ImxBbtScheme, TheScanReadsTheCandidatesAsDeviceBlocks) {
  SchemeSetup s = TwoParts();
  s.bad[2] = {kN - 1};
  ASSERT_TRUE(Start(s).Ok());
  EXPECT_EQ(Translate(kN - 1)[2], kN - 2);
  int block = 0, page = 0;
  ASSERT_EQ(scheme->BB_TableQueryPage(3, block, page), 1);
  EXPECT_EQ(Translate(kN - 1), (Phys{kN - 1, kN - 1, kN - 1, kN - 1}));
  uint16_t cells[4][2112] = {};
  uint16_t* buffers[4] = {cells[0], cells[1], cells[2], cells[3]};
  ASSERT_TRUE(prog.host.Call("analyze", [&] { scheme->BB_TableAnalyzeResult(3, buffers); }).Ok());
  EXPECT_EQ(Translate(kN - 1)[2], kN - 2);
}

// On a device the table covers whole (2048 blocks) the table replaces the factory scan; the debug parameter
// only says what it finds about the table's own block.
TEST_F(ImxBbtScheme, AWholeDeviceTableIsTheAnswerAndTheDebugParameterOnlyLogs) {
  constexpr uint32_t n = 2048;
  for (uint32_t debug : {0u, 1u, 2u}) {
    SchemeSetup s = Setup({{0, 99, 90}, {int32_t(n - 8), n - 1, 8}});
    s.dev_blocks = n;
    s.user_params.emplace_back("Debug Messages in Eventlog", debug);
    ASSERT_TRUE(StartRow(s).Ok());
    for (unsigned d = 0; d < 4; ++d) pages.Set(d, n - 1, 0, TargetTable({}));
    pages.Set(0, n - 1, 0, TargetTable({12, n - 1}));
    ClearRecords();
    const sim::CallResult r = Scan();
    ASSERT_TRUE(r.Ok());
    EXPECT_EQ(r.value, static_cast<int>(SchemeDriver::kSchemeTable));
    std::vector<uint8_t> want(n, 0);
    want[12] = 0x01;  // the table's own block is not entered
    EXPECT_EQ(scan_table, want);
    EXPECT_TRUE(prog.host.IsSelected(kSelectProgram, n - 1)) << debug;
    const std::string off = "BBmark found: s:4 b:2047 i:3, Disabling Erase & Program for BBTABLE block.";
    const std::string on = "BBmark found: s:4 b:2047 i:3, Enabling Erase & Program for BBTABLE block.";
    EXPECT_EQ(Logged(off), debug == 1) << debug;
    EXPECT_EQ(Logged(on), debug == 2) << debug;
  }
}

// The last partition's index is this object's own: an earlier object with more partitions changes nothing.
TEST_F(ImxBbtScheme, ObjectsDoNotShareThePartitionCount) {
  ASSERT_TRUE(Start(Setup({{0, 99, 90}, {100, 199, 90}, {int32_t(kN - 8), kN - 1, 8}})).Ok());
  SchemeSetup s = TwoParts();
  s.bad[2] = {kN - 1};
  ASSERT_TRUE(StartRow(s).Ok());
  EXPECT_EQ(Translate(kN - 1)[2], kN - 2);
}

TEST_F(ImxBbtScheme, ErrorRows) {
  const int32_t top = int32_t(kN - 8);
  struct Row {
    const char* what;
    std::vector<kit::Part> parts;
    kit::Params more;
    std::optional<uint8_t> width;
    uint64_t refuse_alloc;
    RaisedError error;
  };
  const Row rows[] = {
      {"End above the device", {{0, kN + 1, 10}}, {}, {}, 0,
       {553, 381, kFile, "Partition End Address exceeds device size."}},
      {"End below Start", {{10, 5, 1}}, {}, {}, 0, {553, 384, kFile, "Partition Start address exceeds end address."}},
      {"a hole before partition 3", {{0, 99, 90}, kit::kUnusedPart, {200, 299, 90}}, {}, {}, 0,
       {553, 388, kFile, "Partition overlap."}},
      {"the last End at the device", {{0, 99, 90}, {top, kN, 9}}, {}, {}, 0,
       {553, 402, kFile, "Partition End Address exceeds device size."}},
      {"the last End -1", {{0, 99, 90}, {top, kNo, 9}}, {}, {}, 0,
       {553, 402, kFile, "Partition End Address exceeds device size."}},
      {"more data than blocks", {{0, 99, 101}, {top, kN - 1, 8}}, {}, {}, 0,
       {553, 93, kFile, "Partition Length exceeds partition size (partition 0: Start 0, End 99, Length 101)"}},
      {"a 32-bit bus", {{0, 99, 90}, {top, kN - 1, 8}}, {}, uint8_t{32}, 0,
       {553, 457, kFile, "device data width specified nither 16 nor 8!?"}},
      {"a mark offset on the end code",
       {{0, 99, 90}, {top, kN - 1, 8}},
       {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 63}},
       {},
       0,
       {553, 466, kFile, "Invalid setting for \"Bad Block Marker Offset\": 63 (the mark table has 63 entries)"}},
      {"a read buffer refused", {{0, 99, 90}, {top, kN - 1, 8}}, {}, {}, 1,
       {553, 352, kFile, "No enough memory for a bad block table page (2112 bytes)"}},
  };
  for (const Row& r : rows) {
    SchemeSetup s = Setup(r.parts);
    for (const auto& p : r.more) s.user_params.push_back(p);
    s.data_width = r.width;
    EXPECT_EQ(ErrorOf(BuildRow(s, r.refuse_alloc)), r.error) << r.what;
    Destroy();
    EXPECT_EQ(prog.host.LiveBlocks(), 0u) << r.what;
  }
  ASSERT_TRUE(StartRow(TwoParts()).Ok());
  EXPECT_EQ(ErrorOf(prog.host.Call("translate", [&] { Translate(kN); })),
            (RaisedError{552, 526, kFile, "Wrong Block # Passed In"}));
}

// ---- Three jobs on the same chips ----

using kit::Progsim;

// A page of the job's image: main bytes from block and page, spare 0xFF.
Bytes JobPage(uint32_t b, uint32_t p) {
  Bytes page(kit::kPageBytes, 0xFF);
  for (uint32_t i = 0; i < kit::kMainBytes; ++i) page[i] = static_cast<uint8_t>(b * 7 + p * 3 + i);
  return page;
}

// The jobs' parameters: partition 1 blocks 0..15 with 12 of data, partition 2 (the table partition)
// 16376..16383, detection 2.
void WriteJobParams(const std::string& path) {
  std::ofstream pf(path);
  pf << "Bad block handling type=173\nbad block detection=2\n";
  for (const auto& p : kit::PartitionParams({{0, 15, 12}, {int32_t(kN - 8), kN - 1, 8}})) pf << p.first << "=" << p.second << "\n";
}

// The image blocks with data: 0..11 and the table partition's.
std::vector<uint32_t> JobBlocks() {
  std::vector<uint32_t> blocks;
  for (uint32_t b = 0; b < 12; ++b) blocks.push_back(b);
  for (uint32_t b = kN - 8; b < kN; ++b) blocks.push_back(b);
  return blocks;
}

// The template page of logical N - 1.
Bytes JobTemplate() {
  Bytes t = JobPage(kN - 1, 0);
  std::memcpy(t.data(), "Bbt0\x01\xFF", 6);
  return t;
}

void WriteJobImage(const kit::SparseImageFile& image) {
  for (uint32_t b : JobBlocks())
    for (uint32_t p = 0; p < kit::kPagesPerBlk; ++p) {
      const Bytes page = b == kN - 1 && p == 0 ? JobTemplate() : JobPage(b, p);
      image.Write((uint64_t(b) * kit::kPagesPerBlk + p) * kit::kPageBytes, page.data(), page.size());
    }
}

// The target finds block 3 of DUT 0 bad and enters it in its table only.
void GrowBlock3InTable(const std::string& dir) {
  sim::Programmer chips;
  std::string error;
  ASSERT_TRUE(sim::LoadChips(chips, dir, &error)) << error;
  Bytes page = chips.Chip(0)->Page(kN - 1, 0);
  page[0] = static_cast<uint8_t>(page[0] & 0x3F);
  chips.Chip(0)->PokePage(kN - 1, 0, page.data());
  ASSERT_TRUE(sim::SaveChips(chips, dir, &error)) << error;
}

constexpr uint64_t kImageBytes = uint64_t(kN) * kit::kPagesPerBlk * kit::kPageBytes;

TEST(ImxBbtJobs, FreshChipsThenAGrownBadBlockThenASwappedChip) {
  const std::string dir = TempPath("imx_bbt_chips");
  const std::string params = TempPath("imx_bbt_params.txt");
  std::filesystem::remove_all(dir);
  WriteJobParams(params);
  kit::SparseImageFile image("imx_bbt_image.bin", kImageBytes);
  const std::vector<uint32_t> blocks = JobBlocks();
  WriteJobImage(image);
  const std::string job = " --params " + params + " --image " + image.Path() + " --chips " + dir +
                          " --ops powerup,erase,program,verify,powerdown";
  const std::vector<uint32_t> factory[4] = {{}, {}, {5, 9000}, {}};  // DUT 2 = socket 2

  // Where each data block went on a DUT: the skip walk in partition 1, in place in partition 2.
  const auto place = [](uint32_t log, const std::vector<uint32_t>& bad) {
    if (log >= kN - 8) return log;
    uint32_t k = 0;
    for (uint32_t p = 0;; ++p) {
      if (Listed(bad, p)) continue;
      if (k++ == log) return p;
    }
  };
  const auto check = [&](const std::vector<uint32_t> bad[4], uint8_t duts, const char* when) {
    sim::Programmer chips;
    std::string error;
    ASSERT_TRUE(sim::LoadChips(chips, dir, &error)) << error;
    const Bytes tmpl = JobTemplate();
    for (unsigned d = 0; d < 4; ++d) {
      if (!(duts & (1u << d))) continue;
      EXPECT_TRUE(IsTablePage(chips.Chip(d)->Page(kN - 1, 0).data(), tmpl.data(), bad[d])) << when << " DUT " << d;
      for (uint32_t log : blocks) {
        if (log == kN - 1) continue;
        EXPECT_EQ(chips.Chip(d)->Page(place(log, bad[d]), 1), JobPage(log, 1)) << when << " DUT " << d << " " << log;
      }
      for (uint32_t b : bad[d])
        if (b < 16) { EXPECT_TRUE(chips.Chip(d)->IsErased(b, 1)) << when << " DUT " << d << " block " << b; }
    }
  };

  kit::ProgsimRun first = Progsim(job + " --bad 2:5,9000");
  EXPECT_EQ(first.status, 0) << first.out;
  check(factory, 0xF, "fresh chips");

  ASSERT_NO_FATAL_FAILURE(GrowBlock3InTable(dir));
  kit::ProgsimRun second = Progsim(job);
  EXPECT_EQ(second.status, 0) << second.out;
  const std::vector<uint32_t> grown[4] = {{3}, {}, {5, 9000}, {}};
  check(grown, 0xF, "after the power cycle");
  EXPECT_NE(second.out.find("Skt4 bad blocks= < 1> 3,"), std::string::npos) << second.out;

  // Socket 1 (DUT 3) gets a fresh chip: refused, the others programmed again.
  std::filesystem::remove(dir + "/socket1.chip");
  kit::ProgsimRun third = Progsim(job);
  EXPECT_NE(third.out.find("Fresh and Reprogram devices are mixed 3"), std::string::npos) << third.out;
  EXPECT_NE(third.out.find("op 6 DUT mask 0x8 address 0x00004242 data 0x0001"), std::string::npos) << third.out;
  EXPECT_NE(third.out.find("3 of 4 sockets programmed and verified"), std::string::npos) << third.out;
  check(grown, 0x7, "with a swapped chip");
  std::filesystem::remove_all(dir);
  std::remove(params.c_str());
}

// "bad block detection" 1 on chips an earlier job programmed: the table gives the blocks it covers (block 3 of
// DUT 0 is known from it only), the factory marks the others (9000, and 3000 marked on page 1).
TEST(ImxBbtJobs, StrictDetectionTakesTheTableAndTheMarksOfTheRest) {
  const std::string dir = TempPath("imx_bbt_strict_chips");
  const std::string params = TempPath("imx_bbt_strict_params.txt");
  std::filesystem::remove_all(dir);
  WriteJobParams(params);
  kit::SparseImageFile image("imx_bbt_strict_image.bin", kImageBytes);
  WriteJobImage(image);
  const std::string job = " --params " + params + " --image " + image.Path() + " --chips " + dir +
                          " --ops powerup,erase,program,verify,powerdown";
  const kit::ProgsimRun first = Progsim(job + " --bad 2:5,9000 --bad 1:3000@1");
  ASSERT_EQ(first.status, 0) << first.out;
  ASSERT_NO_FATAL_FAILURE(GrowBlock3InTable(dir));
  const kit::ProgsimRun second = Progsim(job + " --param 'bad block detection=1'");
  EXPECT_EQ(second.status, 0) << second.out;
  EXPECT_EQ(second.out.find("BB mark style As error met"), std::string::npos) << second.out;
  for (const char* line : {"Skt4 bad blocks= < 1> 3,", "Skt3 bad blocks= < 0>", "Skt2 bad blocks= < 2> 5, 9000,",
                           "Skt1 bad blocks= < 1> 3000,"})
    EXPECT_NE(second.out.find(line), std::string::npos) << line << "\n" << second.out;
  sim::Programmer chips;
  std::string error;
  ASSERT_TRUE(sim::LoadChips(chips, dir, &error)) << error;
  const std::vector<uint32_t> bad[4] = {{3}, {}, {5, 9000}, {3000}};
  const Bytes tmpl = JobTemplate();
  for (unsigned d = 0; d < 4; ++d)
    EXPECT_TRUE(IsTablePage(chips.Chip(d)->Page(kN - 1, 0).data(), tmpl.data(), bad[d])) << "DUT " << d;
  EXPECT_EQ(chips.Chip(0)->Page(4, 1), JobPage(3, 1));  // logical 3 one block up
  EXPECT_EQ(chips.Chip(0)->Page(3, 1), JobPage(3, 1));  // the bad block neither erased nor programmed
  std::filesystem::remove_all(dir);
  std::remove(params.c_str());
}

}  // namespace partition_imx_bbt_test
