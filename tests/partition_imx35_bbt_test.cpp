// Scheme 220 "Generic MPF NFC_IMX35_ECC & BBT": partitions, the table partition's main table and mirror on
// blocks of their own in each socket's interleaved NFC sector layout (Reed-Solomon parity on sectors 0 and 1,
// checked against libfec), the table scan of blocks N - 4..N - 1 at power-up, and whole jobs on the same chips.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/JobRunner.h"
#include "sim/Programmer.h"
#include "support/JobHarness.h"
#include "support/NfcSectorOracle.h"
#include "support/PartitionParams.h"
#include "support/ProgsimRun.h"
#include "support/SchemeKit.h"
#include "support/TestBytes.h"
#include "support/UserParams.h"

namespace partition_imx35_bbt_test {

using kit::Bytes;
using kit::Listed;
namespace nfc = kit::nfc_oracle;
using Blocks = std::vector<uint32_t>;

constexpr uint32_t kScheme = 220;
constexpr const char* kFile = "BBMgr_GMPF_NFC_IMX35_BBT";
constexpr uint32_t kN = kit::kDevBlocks;
constexpr uint32_t kNo = 0xFFFFFFFFu;

// ---- The table page, read from its layout ----
// Table byte i at page byte i, at i + 16 from byte 512 on; sectors of 528 bytes, parity at 519..527 of the
// first two. What the table cannot carry: positions on that parity, at spare byte 0 (2048), beyond the page.
bool Carried(uint32_t b, uint32_t* at) {
  const uint32_t i = b / 4;
  if (i >= 2048) return false;
  *at = i < 512 ? i : i + 16;
  return *at < kit::kPageBytes && *at != 2048 && !(*at >= 519 && *at < 528) && !(*at >= 1047 && *at < 1056);
}

::testing::AssertionResult IsTablePage(const uint8_t* page, bool main, const Blocks& bad, uint32_t n = kN) {
  const Bytes sig = {uint8_t(main ? 'B' : '1'), uint8_t(main ? 'b' : 't'), uint8_t(main ? 't' : 'b'),
                     uint8_t(main ? '0' : 'B'), 0x01, 0xFF, 0xFF};
  if (!std::equal(sig.begin(), sig.end(), page + 512)) return ::testing::AssertionFailure() << "signature";
  Bytes want(kit::kPageBytes, 0xFF);
  std::copy(sig.begin(), sig.end(), want.begin() + 512);
  for (uint32_t b = 0; b < n; ++b) {
    uint32_t at = 0;
    if (Carried(b, &at) && Listed(bad, b)) want[at] = static_cast<uint8_t>(want[at] & ~(3u << (2 * (b % 4))));
  }
  for (uint32_t s = 0; s < 2; ++s) {
    const Bytes parity = nfc::LibfecParity(page + 528 * s);
    if (!parity.empty() && !std::equal(parity.begin(), parity.end(), page + 528 * s + 519))
      return ::testing::AssertionFailure() << "sector " << s << " parity differs from libfec's";
    std::copy(page + 528 * s + 519, page + 528 * s + 528, want.begin() + 528 * s + 519);
  }
  for (uint32_t k = 0; k < kit::kPageBytes; ++k)
    if (page[k] != want[k])
      return ::testing::AssertionFailure() << "byte " << k << " is " << int(page[k]) << ", not " << int(want[k]);
  return ::testing::AssertionSuccess();
}

// What an earlier programming left: a main table listing `bad`, as the layout places it.
Bytes OldTable(const Blocks& bad) {
  Bytes page(kit::kPageBytes, 0xFF);
  const Bytes sig = {'B', 'b', 't', '0', 0x01, 0xFF, 0xFF};
  std::copy(sig.begin(), sig.end(), page.begin() + 512);
  for (uint32_t b : bad) {
    uint32_t at = 0;
    if (Carried(b, &at)) page[at] = static_cast<uint8_t>(page[at] & ~(3u << (2 * (b % 4))));
  }
  return page;
}

class Imx35Scheme : public SchemeKit {
 protected:
  static SchemeSetup Setup(const std::vector<kit::Part>& parts) {
    SchemeSetup s;
    s.scheme = kScheme;
    s.user_params = kit::PartitionParams(parts);
    return s;
  }
  // Data in 0..89 of 0..99; the table partition N - 12..N - 1 with six data blocks.
  static SchemeSetup TwoParts() { return Setup({{0, 99, 90}, {int32_t(kN - 12), kN - 1, 6}}); }
  sim::CallResult Scan() {
    const sim::CallResult begun = prog.host.Call("BB_InitialHandleBBMark", [&] { scheme->BB_InitialHandleBBMark(); });
    return begun.Ok() ? TableScan() : begun;
  }
  bool Logged(const std::string& line) const {
    return std::find(EventLog().begin(), EventLog().end(), line) != EventLog().end();
  }
  Blocks List(unsigned d) const {
    Blocks out;
    for (uint32_t k = 0; k < scheme->BadBlkEntries(d); ++k) out.push_back(scheme->BadBlkList(d)[k].block);
    return out;
  }
};

TEST_F(Imx35Scheme, EachSocketGetsItsMainTableAndMirror) {
  SchemeSetup s = TwoParts();
  s.bad = {Blocks{}, {5, 2047, 2048, 4095, 4096, 4123}, {7000, 8191}, {}};
  ASSERT_TRUE(Start(s).Ok());
  SetWindow(kit::ImageWindow::Blocks(kN - 2, 2));
  for (uint32_t blk : {kN - 1, kN - 2}) {
    const PageData pd = Page(blk, 0);
    ASSERT_EQ(pd.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    for (unsigned d = 0; d < 4; ++d) EXPECT_TRUE(IsTablePage(pd.data[d], blk == kN - 1, s.bad[d])) << d << " " << blk;
    EXPECT_EQ(Source(blk, 1), PageRef::Image(blk, 1));
  }
  EXPECT_TRUE(Logged("PageDataGet Blk:16383 P:0 S:2112 BBT-Partition? 0"));
  EXPECT_EQ(Translate(kN - 1), (Phys{kN - 1, kN - 1, kN - 1, kN - 1}));
  EXPECT_EQ(Translate(kN - 2), (Phys{kN - 2, kN - 2, kN - 2, kN - 2}));
  EXPECT_EQ(Translate(50), (Phys{50, 51, 50, 50}));
  EXPECT_EQ(Translate(95), (Phys{95, 96, 95, 95}));  // partition 1's reserve
  EXPECT_EQ(Translate(200), (Phys{kNo, kNo, kNo, kNo}));  // behind partition 1's range
  ASSERT_TRUE(FirstProgram().Ok());
  EXPECT_EQ(pre_programmed, (std::vector<kit::PreProg>{{0, kN - 1, {kN - 1, kN - 1, kN - 1, kN - 1}}}));
  EXPECT_TRUE(Logged("PreProgram (BB-table) Block # 16383 "));
  // Both table blocks are programmed with the data runs.
  EXPECT_TRUE(prog.host.IsSelected(kSelectProgram, kN - 1));
  EXPECT_TRUE(prog.host.IsSelected(kSelectProgram, kN - 2));
  EXPECT_TRUE(prog.host.IsSelected(kSelectProgram, kN - 7));
  EXPECT_FALSE(prog.host.IsSelected(kSelectProgram, kN - 6));
  EXPECT_FALSE(prog.host.IsSelected(kSelectProgram, 90));
}

// The table cannot carry blocks whose byte lies on sector 1's parity (4124..4159), at spare byte 0 (8128..8131)
// or beyond the reader's 2048 bytes (8192 on): they are left out of the page, and since the table then does
// not speak for the whole device the factory marks are read as well.
TEST_F(Imx35Scheme, BlocksTheTableCannotCarryAreLeftToTheMarkScan) {
  SchemeSetup s = TwoParts();
  s.bad[1] = {4123, 4124, 4159, 4160, 8128, 8383, 8384, 16000};
  ASSERT_TRUE(Start(s).Ok());
  SetWindow(kit::ImageWindow::Blocks(kN - 2, 2));
  const PageData pd = Page(kN - 1, 0);
  EXPECT_TRUE(IsTablePage(pd.data[1], true, s.bad[1]));
  EXPECT_EQ(nfc::PairAt(pd.data[1], 1046, 4123), 0u);
  EXPECT_EQ(nfc::PairAt(pd.data[1], 1056, 4160), 0u);
  EXPECT_EQ(pd.data[1][2048], 0xFF);
  const Bytes table(pd.data[1], pd.data[1] + kit::kPageBytes);
  for (unsigned d = 0; d < 4; ++d) pages.Set(d, kN - 1, 0, d == 1 ? table : OldTable({}));
  const sim::CallResult r = Scan();
  ASSERT_TRUE(r.Ok());
  EXPECT_EQ(r.value, static_cast<int>(SchemeDriver::kNoSchemeTable));
  // Read back: the carried blocks only (the parity's bytes name none), the rest from the factory marks.
  ASSERT_TRUE(PowerUp({Blocks{}, {16000}, {}, {}}).Ok());
  EXPECT_EQ(List(1), (Blocks{4123, 4160, 16000}));
  EXPECT_EQ(List(0), Blocks{});

  // On a device the table covers whole, it is the answer.
  SchemeSetup small = Setup({{0, 99, 90}, {4096 - 12, 4095, 6}});
  small.dev_blocks = 4096;
  ASSERT_TRUE(StartRow(small).Ok());
  for (unsigned d = 0; d < 4; ++d) pages.Set(d, 4095, 0, OldTable(d == 2 ? Blocks{9, 4000} : Blocks{}));
  const sim::CallResult whole = Scan();
  ASSERT_TRUE(whole.Ok());
  EXPECT_EQ(whole.value, static_cast<int>(SchemeDriver::kSchemeTable));
  std::vector<uint8_t> want(4096, 0);
  want[9] = want[4000] = 0x4;
  EXPECT_EQ(scan_table, want);
}

// With "bad block detection" 1 the table must be the answer: it gives the blocks it carries and asks the
// algorithm's mark scan for the others (4124..4159, 8128..8131 and 8192 on).
TEST_F(Imx35Scheme, StrictDetectionAnswersWithTheTableAndAsksTheMarksOfTheRest) {
  SchemeSetup s = TwoParts();
  s.user_params.emplace_back("bad block detection", 1);
  ASSERT_TRUE(Start(s).Ok());
  for (unsigned d = 0; d < 4; ++d) pages.Set(d, kN - 1, 0, OldTable(d == 1 ? Blocks{77, 4123, 8127, 8160} : Blocks{}));
  ClearRecords();
  const sim::CallResult r = Scan();
  ASSERT_TRUE(r.Ok());
  EXPECT_EQ(r.value, static_cast<int>(SchemeDriver::kSchemeTable));
  EXPECT_EQ(pages_read, (std::vector<std::pair<uint32_t, uint32_t>>{{kN - 4, 0}, {kN - 3, 0}, {kN - 2, 0}, {kN - 1, 0}}));
  std::vector<uint8_t> want(kN, 0);
  for (uint32_t b = 0; b < kN; ++b) {
    uint32_t at = 0;
    if (!Carried(b, &at)) want[b] = SchemeDriver::kReadMarks;
  }
  want[77] = want[4123] = want[8127] = want[8160] = 0x2;
  EXPECT_EQ(scan_table, want);
  EXPECT_EQ(std::count(want.begin(), want.end(), SchemeDriver::kReadMarks), 36 + 4 + 8192);
  EXPECT_TRUE(FailReports().empty());
}

TEST_F(Imx35Scheme, TheTablesTakeFreeGoodBlocksOfTheirOwn) {
  struct Row {
    const char* what;
    Blocks bad;
    uint32_t main, mirror;
  };
  const Row rows[] = {
      {"all good", {}, kN - 1, kN - 2},
      {"N - 1 bad: main and mirror one down each", {kN - 1}, kN - 2, kN - 3},
      {"N - 2 bad: the mirror below it", {kN - 2}, kN - 1, kN - 3},
      {"both bad", {kN - 2, kN - 1}, kN - 3, kN - 4},
      {"the reserve's top three bad", {kN - 3, kN - 2, kN - 1}, kN - 4, kN - 5},
  };
  for (const Row& r : rows) {
    SchemeSetup s = TwoParts();
    s.bad[2] = r.bad;
    ASSERT_TRUE(StartRow(s).Ok()) << r.what;
    EXPECT_EQ(Translate(kN - 1)[2], r.main) << r.what;
    EXPECT_EQ(Translate(kN - 2)[2], r.mirror) << r.what;
    EXPECT_EQ(Translate(kN - 1)[0], kN - 1) << r.what;
    EXPECT_EQ(Logged("Mapped socket: 2  BB/PP-table blocks to: " + std::to_string(r.main) + " "), r.main != kN - 1)
        << r.what;
    EXPECT_TRUE(FailReports().empty()) << r.what;
  }
  // Data blocks N - 12..N - 7 may not take a table: with the six reserve blocks all bad there is no room.
  SchemeSetup s = TwoParts();
  s.bad[1] = {kN - 6, kN - 5, kN - 4, kN - 3, kN - 2, kN - 1};
  ASSERT_TRUE(StartRow(s).Ok());
  ASSERT_EQ(FailReports().size(), 1u);
  EXPECT_EQ(FailReports()[0].op, AlgorithmTypes::READ);
  EXPECT_EQ(FailReports()[0].mask, 0x2);
  EXPECT_EQ(FailReports()[0].address, 6u);
  EXPECT_EQ(FailReports()[0].data, 0x4444);
  EXPECT_TRUE(Logged("Too many bad (6) blocks in partition 1 on DUT3"));
  // One good reserve block: the main table, no room for the mirror.
  s.bad[1] = {kN - 6, kN - 5, kN - 4, kN - 3, kN - 2};
  ASSERT_TRUE(StartRow(s).Ok());
  ASSERT_EQ(FailReports().size(), 1u);
  EXPECT_EQ(FailReports()[0].data, 0x4444);
  EXPECT_EQ(FailReports()[0].address, 5u);
  // A bad data block of the table partition gets no data (it keeps its blocks in place) and fails the socket.
  s.bad[1] = {kN - 10};
  ASSERT_TRUE(StartRow(s).Ok());
  EXPECT_EQ(Translate(kN - 10), (Phys{kN - 10, kNo, kN - 10, kN - 10}));
  ASSERT_EQ(FailReports().size(), 1u);
  EXPECT_EQ(FailReports()[0].data, 1);
  EXPECT_TRUE(Logged("Not enough blocks in partition 1 on DUT3 \n"));
}

TEST_F(Imx35Scheme, TheScanMergesTablesAndRefusesAFreshChipAmongThem) {
  ASSERT_TRUE(Start(TwoParts()).Ok());
  pages.Set(0, kN - 1, 0, OldTable({77, 2048, 3000}));
  pages.Set(1, kN - 2, 0, OldTable({}));  // a table on N - 2 counts too
  pages.Set(2, kN - 3, 0, OldTable({kN - 3, 4}));
  Bytes mirror = OldTable({6});
  mirror[512] = '1', mirror[513] = 't', mirror[514] = 'b', mirror[515] = 'B';
  pages.Set(3, kN - 2, 0, mirror);  // only a mirror: no table
  ClearRecords();
  const sim::CallResult r = Scan();
  ASSERT_TRUE(r.Ok());
  EXPECT_EQ(pages_read, (std::vector<std::pair<uint32_t, uint32_t>>{{kN - 4, 0}, {kN - 3, 0}, {kN - 2, 0}, {kN - 1, 0}}));
  EXPECT_TRUE(Logged("Fresh and Reprogram devices are mixed 3"));
  ASSERT_EQ(FailReports().size(), 1u);
  EXPECT_EQ(FailReports()[0].mask, 0x8);
  EXPECT_EQ(FailReports()[0].address, 0x4242u);
  EXPECT_EQ(FailReports()[0].data, 1);
  // The grown blocks join the factory ones and are skipped; a table's own block is not entered.
  ASSERT_TRUE(PowerUp({Blocks{50}, {}, {}, {}}).Ok());
  EXPECT_EQ(List(0), (Blocks{50, 77, 2048, 3000}));
  EXPECT_EQ(List(2), (Blocks{4}));
  EXPECT_EQ(Translate(76), (Phys{78, 76, 77, 76}));
  EXPECT_EQ(Translate(3), (Phys{3, 3, 3, 3}));
  EXPECT_EQ(Translate(4)[2], 5u);

  // The next scan starts afresh: with every socket's table back, nobody is refused.
  pages.Set(3, kN - 1, 0, OldTable({}));
  ClearRecords();
  ASSERT_TRUE(Scan().Ok());
  EXPECT_TRUE(FailReports().empty());
  // And a fresh chip swapped in is refused although an earlier scan found a table there.
  pages.Set(0, kN - 1, 0, {});
  ClearRecords();
  ASSERT_TRUE(Scan().Ok());
  ASSERT_EQ(FailReports().size(), 1u);
  EXPECT_EQ(FailReports()[0].mask, 0x1);
  // All fresh: no table, the factory marks decide.
  for (unsigned d = 0; d < 4; ++d)
    for (uint32_t b = kN - 4; b < kN; ++b) pages.Set(d, b, 0, {});
  ClearRecords();
  const sim::CallResult fresh = Scan();
  EXPECT_EQ(fresh.value, static_cast<int>(SchemeDriver::kNoSchemeTable));
  EXPECT_TRUE(FailReports().empty());
}

TEST_F(Imx35Scheme, TheDebugParameterOnlyLogs) {
  constexpr uint32_t n = 4096;
  for (uint32_t debug : {0u, 1u, 3u}) {
    SchemeSetup s = Setup({{0, 99, 90}, {int32_t(n - 12), n - 1, 6}});
    s.dev_blocks = n;
    s.user_params.emplace_back("Debug Messages in Eventlog", debug);
    ASSERT_TRUE(StartRow(s).Ok());
    const bool n1 = prog.host.IsSelected(kSelectProgram, n - 1);
    for (unsigned d = 0; d < 4; ++d) pages.Set(d, n - 1, 0, OldTable({12, n - 1}));
    ClearRecords();
    ASSERT_TRUE(Scan().Ok());
    EXPECT_EQ(scan_table[n - 1], 0) << debug;
    EXPECT_EQ(scan_table[12], 0x0F) << debug;
    EXPECT_EQ(prog.host.IsSelected(kSelectProgram, n - 1), n1) << debug;
    EXPECT_EQ(Logged("BBmark found: s:4 b:4095 i:3, Enabling Erase & Program for BBTABLE block."), debug != 0);
    EXPECT_EQ(Logged("BB-Signature found in device: 4  block: 4095  index: 3"), debug != 0);
    EXPECT_EQ(Logged("GMPF_NFC_IMX_ECC- Searching BB-tbl pageindex:#1 Blk#:ffd Psize:800"), debug > 2) << debug;
  }
}

TEST_F(Imx35Scheme, TheImageCarriesTheTablesWhenTheUserSaysSo) {
  SchemeSetup s = Setup({{0, 99, 90}, {int32_t(kN - 12), kN - 1, 10}});
  s.user_params.emplace_back("BB-Table Partition Added", 1);
  s.bad[0] = {kN - 12};
  ASSERT_TRUE(Start(s).Ok());
  SetWindow(kit::ImageWindow::Blocks(kN - 2, 2));
  EXPECT_EQ(Sources(kN - 1, 0), (std::array<PageRef, 4>{PageRef::Image(kN - 1, 0), PageRef::Image(kN - 1, 0),
                                                        PageRef::Image(kN - 1, 0), PageRef::Image(kN - 1, 0)}));
  EXPECT_EQ(Translate(kN - 12), (Phys{kN - 11, kN - 12, kN - 12, kN - 12}));  // skip-mapped like the others
  EXPECT_FALSE(prog.host.IsSelected(kSelectProgram, kN - 1));
}

TEST_F(Imx35Scheme, ErrorRows) {
  const int32_t top = int32_t(kN - 12);
  struct Row {
    const char* what;
    std::vector<kit::Part> parts;
    kit::Params more;
    std::optional<uint8_t> width;
    RaisedError error;
  };
  const Row rows[] = {
      {"End above the device", {{0, kN + 1, 10}}, {}, {}, {553, 141, kFile, "Partition End Address exceeds device size."}},
      {"End below Start", {{10, 5, 1}}, {}, {}, {553, 144, kFile, "Partition Start address exceeds end address."}},
      {"a hole before partition 3", {{0, 99, 90}, kit::kUnusedPart, {200, 299, 90}}, {}, {},
       {553, 148, kFile, "Partition overlap."}},
      {"the table partition ending at N", {{0, 99, 90}, {top, kN, 6}}, {}, {},
       {553, 157, kFile, "Partition End Address exceeds device size."}},
      {"the table partition End -1", {{0, 99, 90}, {top, kNo, 6}}, {}, {},
       {553, 157, kFile, "Partition End Address exceeds device size."}},
      {"more data than blocks", {{0, 99, 101}, {top, kN - 1, 6}}, {}, {},
       {553, 93, kFile, "Partition Length exceeds partition size (partition 0: Start 0, End 99, Length 101)"}},
      {"a 32-bit bus", {{0, 99, 90}, {top, kN - 1, 6}}, {}, uint8_t{32},
       {553, 190, kFile, "device data width specified nither 16 nor 8!?"}},
  };
  for (const Row& r : rows) {
    SchemeSetup s = Setup(r.parts);
    for (const auto& p : r.more) s.user_params.push_back(p);
    s.data_width = r.width;
    EXPECT_EQ(ErrorOf(BuildRow(s)), r.error) << r.what;
    Destroy();
    EXPECT_EQ(prog.host.LiveBlocks(), 0u) << r.what;
  }
  SchemeSetup s = TwoParts();
  EXPECT_EQ(ErrorOf(BuildRow(s, 1)), (RaisedError{553, 118, kFile, "Malloc is not successful."}));
  Destroy();
  // With the table in the image the last partition is skip-mapped: End = N reaches the mapping's assertion.
  s = Setup({{0, 99, 90}, {top, kN, 6}});
  s.user_params.emplace_back("BB-Table Partition Added", 1);
  EXPECT_EQ(ErrorOf(StartRow(s)), (RaisedError{32, 237, kFile, "assert failed: endPart<m_dev_blocks"}));
  ASSERT_TRUE(StartRow(TwoParts()).Ok());
  EXPECT_EQ(ErrorOf(prog.host.Call("translate", [&] { Translate(kN); })),
            (RaisedError{552, 235, kFile, "Wrong Block # Passed In"}));
}

// ---- Whole jobs: fresh chips, then a power cycle over the tables they carry ----

class Imx35Job : public JobHarness {};

// Partition 1 N - 24..N - 13 (10 data blocks), the table partition N - 12..N - 1 (6 data blocks).
constexpr uint32_t kP1 = kN - 24, kP2 = kN - 12;

uint32_t TablePlace(uint32_t log, const std::function<bool(uint32_t)>& bad) {
  if (log >= kP1 && log < kP2) {
    uint32_t p = kP1;
    for (uint32_t k = kP1;; ++p) {
      if (bad(p)) continue;
      if (k++ == log) return p;
    }
  }
  const auto free_block = [&](uint32_t b) { return !bad(b) && !(b < kP2 + 6 && b < kN - 2); };
  uint32_t main = kN - 1;
  while (!free_block(main)) --main;
  uint32_t mirror = main - 1;
  while (!free_block(mirror)) --mirror;
  if (log == kN - 1) return main;
  if (log == kN - 2) return mirror;
  if (log >= kP2 && log < kP2 + 6) return bad(log) ? job::kNowhere : log;
  return job::kNowhere;
}

TEST_F(Imx35Job, FreshChipsThenTheirTablesAfterAPowerCycle) {
  job::Setup s;
  s.scheme = kScheme;
  s.params = kit::PartitionParams({{int32_t(kP1), kP2 - 1, 10}, {int32_t(kP2), kN - 1, 6}});
  s.params.emplace_back("bad block detection", 2);
  s.bad[1] = {{kN - 1}};
  s.bad[2] = {{kN - 2}, {kP1 + 3}};
  s.bad[3] = {{kN - 5}};
  s.image = job::Image(kP1, 24);
  for (uint32_t p = 0; p < job::kPages; ++p) s.image.Blank(kN - 1, p);  // the main table's block comes from the host
  s.placement = TablePlace;
  Start(s);
  prog.host.SetImageRange(uint64_t(kN) * job::kBlockBytes);  // the pre-programmed block reads the host's 0xFF
  const Blocks bad[4] = {{}, {kN - 1}, {kP1 + 3, kN - 2}, {kN - 5}};
  const auto check = [&](const char* when) {
    uint8_t cells[job::kPageBytes];
    for (unsigned d = 0; d < 4; ++d) {
      job::BlockMap data;
      for (const auto& m : Map(d))
        if (m.first < kN - 2) data.push_back(m);
      EXPECT_TRUE(ImageAt(d, data)) << when << " DUT " << d;
      for (uint32_t log : {kN - 1, kN - 2}) {
        prog.Chip(d)->ReadPage(PhysOf(d, log), 0, cells);
        EXPECT_TRUE(IsTablePage(cells, log == kN - 1, bad[d])) << when << " DUT " << d << " " << log;
        prog.Chip(d)->ReadPage(PhysOf(d, log), 1, cells);
        EXPECT_EQ(std::memcmp(cells, s.image.Page(log, 1), job::kPageBytes), 0) << when << " DUT " << d;
      }
    }
  };
  ASSERT_TRUE(Run({"powerup", "erase", "program", "verify", "powerdown"}));
  check("fresh chips");
  EXPECT_EQ(PhysOf(1, kN - 1), kN - 2);
  EXPECT_EQ(PhysOf(1, kN - 2), kN - 3);
  EXPECT_EQ(PhysOf(2, kN - 2), kN - 3);
  ASSERT_TRUE(Run({"powerup", "erase", "program", "verify", "powerdown"}));
  check("after the power cycle");
}

// A whole job on the chips kept in dir: partition 1 blocks 0..15 with 12 of data, the table partition N - 12..N - 1
// with 6.
std::string ChipsJob(const std::string& dir, const std::string& image) {
  std::string job = "--param 'Bad block handling type=220'";
  for (const auto& p : kit::PartitionParams({{0, 15, 12}, {int32_t(kN - 12), kN - 1, 6}}))
    job += " --param '" + p.first + "=" + std::to_string(p.second) + "'";
  return job + " --image " + image + " --chips " + dir + " --ops powerup,erase,program,verify,powerdown";
}

// A table an earlier programming left with a grown bad block the spare area does not show: it is skipped.
TEST(Imx35Progsim, AGrownBadBlockInAnOldTableIsSkipped) {
  const std::string base = ::testing::TempDir() + std::to_string(getpid()) + "_imx35_grown";
  const std::string dir = base + "_chips", image = base + "_image.bin";
  std::filesystem::remove_all(dir);
  ASSERT_EQ(kit::Progsim("--make-image " + image + ":16").status, 0);
  const std::string job = ChipsJob(dir, image) + " --param 'bad block detection=2'";
  const kit::ProgsimRun first = kit::Progsim(job + " --bad 2:5");
  ASSERT_EQ(first.status, 0) << first.out;
  Bytes block1;
  {
    sim::Programmer chips;
    std::string error;
    ASSERT_TRUE(sim::LoadChips(chips, dir, &error)) << error;
    block1 = chips.Chip(0)->Page(1, 0);
    EXPECT_TRUE(IsTablePage(chips.Chip(0)->Page(kN - 1, 0).data(), true, {}));
    EXPECT_TRUE(IsTablePage(chips.Chip(2)->Page(kN - 1, 0).data(), true, {5}));
    // The target finds block 1 of DUT 0 bad and enters it in its table only.
    const Bytes old = OldTable({1});
    chips.Chip(0)->PokePage(kN - 1, 0, old.data());
    ASSERT_TRUE(sim::SaveChips(chips, dir, &error)) << error;
  }
  const kit::ProgsimRun second = kit::Progsim(job);
  EXPECT_EQ(second.status, 0) << second.out;
  EXPECT_NE(second.out.find("Skt4 bad blocks= < 1> 1,"), std::string::npos) << second.out;
  sim::Programmer chips;
  std::string error;
  ASSERT_TRUE(sim::LoadChips(chips, dir, &error)) << error;
  EXPECT_TRUE(IsTablePage(chips.Chip(0)->Page(kN - 1, 0).data(), true, {1}));
  EXPECT_TRUE(IsTablePage(chips.Chip(2)->Page(kN - 1, 0).data(), true, {5}));  // the factory block stays listed
  EXPECT_TRUE(chips.Chip(0)->IsErased(1, 1));
  EXPECT_EQ(chips.Chip(0)->Page(2, 0), block1);  // logical 1 one block up
  EXPECT_EQ(chips.Chip(1)->Page(1, 0), block1);
  std::filesystem::remove_all(dir);
  std::remove(image.c_str());
}

// "bad block detection" 1 on chips an earlier job programmed: the table gives the blocks it carries (block 1 of
// DUT 0 is known from it only), the factory marks the others (9000, 4130 on sector 1's parity, 9001 marked on
// page 1).
TEST(Imx35Progsim, StrictDetectionTakesTheTableAndTheMarksOfTheRest) {
  const std::string base = ::testing::TempDir() + std::to_string(getpid()) + "_imx35_strict";
  const std::string dir = base + "_chips", image = base + "_image.bin";
  std::filesystem::remove_all(dir);
  ASSERT_EQ(kit::Progsim("--make-image " + image + ":16").status, 0);
  const std::string job = ChipsJob(dir, image);
  const kit::ProgsimRun first = kit::Progsim(job + " --bad 2:5,9000 --bad 1:4130,9001@1");
  ASSERT_EQ(first.status, 0) << first.out;
  Bytes block1;
  {
    sim::Programmer chips;
    std::string error;
    ASSERT_TRUE(sim::LoadChips(chips, dir, &error)) << error;
    block1 = chips.Chip(0)->Page(1, 0);
    const Bytes old = OldTable({1});
    chips.Chip(0)->PokePage(kN - 1, 0, old.data());
    ASSERT_TRUE(sim::SaveChips(chips, dir, &error)) << error;
  }
  const kit::ProgsimRun second = kit::Progsim(job + " --param 'bad block detection=1'");
  EXPECT_EQ(second.status, 0) << second.out;
  EXPECT_EQ(second.out.find("BB mark style As error met"), std::string::npos) << second.out;
  for (const char* line : {"Skt4 bad blocks= < 1> 1,", "Skt3 bad blocks= < 0>", "Skt2 bad blocks= < 2> 5, 9000,",
                           "Skt1 bad blocks= < 2> 4130, 9001,"})
    EXPECT_NE(second.out.find(line), std::string::npos) << line << "\n" << second.out;
  sim::Programmer chips;
  std::string error;
  ASSERT_TRUE(sim::LoadChips(chips, dir, &error)) << error;
  const Blocks bad[4] = {{1}, {}, {5, 9000}, {4130, 9001}};
  for (unsigned d = 0; d < 4; ++d) EXPECT_TRUE(IsTablePage(chips.Chip(d)->Page(kN - 1, 0).data(), true, bad[d])) << d;
  EXPECT_EQ(chips.Chip(0)->Page(2, 0), block1);  // logical 1 one block up
  EXPECT_EQ(chips.Chip(0)->Page(1, 0), block1);  // the bad block neither erased nor programmed
  std::filesystem::remove_all(dir);
  std::remove(image.c_str());
}

TEST(Imx35Progsim, SelectedWithItsPartitions) {
  const std::string base = ::testing::TempDir() + std::to_string(getpid()) + "_imx35";
  const std::string image = base + "_image.bin";
  std::string params;
  for (const auto& p : kit::PartitionParams({{0, 15, 12}, {int32_t(kN - 12), kN - 1, 6}}))
    params += " --param '" + p.first + "=" + std::to_string(p.second) + "'";
  ASSERT_EQ(kit::Progsim("--make-image " + image + ":16").status, 0);
  const kit::ProgsimRun job = kit::Progsim("--param 'Bad block handling type=220'" + params + " --image " + image +
                                           " --bad 2:5,16383 --ops powerup,erase,program,verify,powerdown");
  std::remove(image.c_str());
  EXPECT_EQ(job.status, 0) << job.out;
  EXPECT_NE(job.out.find("Bad blocking scheme = Generic MPF NFC_IMX35_ECC & BBT"), std::string::npos) << job.out;
}

}  // namespace partition_imx35_bbt_test
