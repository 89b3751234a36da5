// The scheme driver: the scheme kit and the standard NAND algorithm make the same calls into a scheme, in the same
// order, for a power-up and power-down, a first program's marking duties and the scheme's own detection styles.
#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "bbm/BBRegistry.h"
#include "bbm/BadBlockMgr.h"
#include "bbm/SchemeDriver.h"
#include "device/SAM_K9WAG08U1A_TSOP.h"
#include "framework/lm_alg.h"
#include "nand/stdnand.h"
#include "support/IdentityScheme.h"
#include "support/SchemeKit.h"

namespace scheme_driver_test {

// Runs one recording scheme through two callers, the kit and the algorithm on simulated chips, and
// compares each caller's list of calls with the same expected text. The scheme takes its answers
// from a ProbeSetup and appends its log to it, reached through g_probe, which the fixture sets
// before a scheme is built and clears after the algorithm is gone. ByKit and ByAlgorithm both
// start by emptying the log and the erase counter, so either can follow the other in a test. Bad
// blocks and pages have to go in through FactoryBad and PutPage, which feed both sides; a block
// given to one side alone would make the lists differ.
constexpr uint32_t kProbeId = 0x7E58;  // test only
constexpr uint32_t kPages = 64;
constexpr uint32_t kPageBytes = 2112;

// What the probe scheme answers, and the calls it saw.
struct ProbeSetup {
  // With the default the probe returns before it touches the output arrays. Another value, 0
  // included, is returned after the lists have been handed out.
  int mark_result = SchemeDriver::kNothingToMark;
  // One list per socket. The scheme hands out pointers into these vectors and compares them again
  // at the clean-up, so they must not change between a power-up and its power-down.
  std::vector<uint32_t> mark_lists[4];
  BB_MARK_STYLE_E style = BBMARK_DEFAULT;
  bool gives_table = false;
  bool zero_fill = false;
  std::vector<bool> erase_answers;  // EraseBadBlockBeforeFillWithZeros, call by call; false after them
  // Position in erase_answers. It goes back to 0 at the start of ByKit and ByAlgorithm, so that
  // both get the same answers.
  size_t erase_calls = 0;
  std::vector<kit::PreProg> pre_prog;  // entry numbers are their positions
  std::vector<std::string> calls;
};
// Construct receives only the scheme parameters, so a test's answers reach the probe through this
// pointer. The hooks use it without a null check: none of them may run outside a test.
ProbeSetup* g_probe = nullptr;

// "name arg arg ...".
template <class... Args>
std::string Text(const char* name, Args... args) {
  std::ostringstream os;
  os << name;
  ((os << ' ' << args), ...);
  return os.str();
}
// Without digits the value gets a prefix and no padding, so 10 becomes "0xA"; with digits it is
// padded and has no prefix, so Hex(5, 2) is "05".
std::string Hex(unsigned v, int digits = 0) {
  std::ostringstream os;
  os << (digits == 0 ? "0x" : "") << std::hex << std::uppercase << std::setfill('0') << std::setw(digits) << v;
  return os.str();
}

// Identity translation over the whole device; every hook the driver calls notes itself.
class ProbeScheme : public IdentityScheme {
 public:
  using IdentityScheme::IdentityScheme;
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<ProbeScheme>(p); }


  // When there is nothing to mark, counts and lists stay as the caller prepared them. The clean-up
  // text "0 0 0 0" therefore also checks that the caller began with zero counts and null lists.
  int GetBlocksToMarkBad(int* counts, uint32_t** lists, uint8_t* mark_page, int* mark_pages) override {
    Note("GetBlocksToMarkBad");
    if (g_probe->mark_result == SchemeDriver::kNothingToMark) return SchemeDriver::kNothingToMark;
    for (unsigned i = 0; i < kSockets; ++i) {
      counts[i] = static_cast<int>(g_probe->mark_lists[i].size());
      // data() of an empty vector need not be null, so null is given explicitly; the clean-up
      // compares by the same rule.
      lists[i] = g_probe->mark_lists[i].empty() ? nullptr : g_probe->mark_lists[i].data();
    }
    *mark_pages = 0;
    return g_probe->mark_result;
  }
  // Writes the four counts in socket order and adds "(other list)" where the pointer is not the
  // one handed out. A caller that returned a copy with equal content would thus still fail the
  // comparison.
  void CleanUpGetBlocksToMarkBad(int* counts, uint32_t** lists) override {
    std::string text = "CleanUpGetBlocksToMarkBad";
    for (unsigned i = 0; i < kSockets; ++i) {
      const bool ours = lists[i] == (g_probe->mark_lists[i].empty() ? nullptr : g_probe->mark_lists[i].data());
      text += " " + std::to_string(counts[i]) + (ours ? "" : "(other list)");
    }
    Note(text);
  }
  void NewDevicesNotify() override {
    Note("NewDevicesNotify");
    BadBlockMgr::NewDevicesNotify();
  }
  // The mask has one bit per socket: a block that is bad on DUT 0 and DUT 2 is noted as 0x5. The
  // call then goes on to the base class, so that logging does not replace the real bookkeeping.
  int ReportBadBlock(uint16_t mask, uint32_t blk) override {
    Note(Text("ReportBadBlock", blk, Hex(mask)));
    return BadBlockMgr::ReportBadBlock(mask, blk);
  }
  int ReportBackBadBlock(uint8_t*) override { return Note("ReportBackBadBlock"), 0; }
  void PostBadBlockInfo() override { Note("PostBadBlockInfo"); }
  bool BadBlocksReadNotify() override { return Note("BadBlocksReadNotify"), BadBlockMgr::BadBlocksReadNotify(); }

  bool FillBadBlocksWithZeros() override { return Note("FillBadBlocksWithZeros"), g_probe->zero_fill; }
  bool EraseBadBlockBeforeFillWithZeros() override {
    // Counts the call before answering. With answers {true, false} the first bad block is erased,
    // the second is not, and neither is one after them.
    const size_t n = g_probe->erase_calls++;
    const bool erase = n < g_probe->erase_answers.size() && g_probe->erase_answers[n];
    Note(Text("EraseBadBlockBeforeFillWithZeros", erase ? 1 : 0));
    return erase;
  }
  // Not noted, like BB_QueryStyle and the two page count queries below: the comparison says
  // nothing about how often these are asked.
  int GetNumBlocksPreProg() override { return static_cast<int>(g_probe->pre_prog.size()); }
  uint32_t GetPreProgBlock(uint32_t index, uint32_t* phys) override {
    Note(Text("GetPreProgBlock", index));
    // at() throws for an index beyond the entries, so a caller that runs past GetNumBlocksPreProg
    // does not read stray memory.
    const kit::PreProg& e = g_probe->pre_prog.at(index);
    for (unsigned s = 0; s < kSockets; ++s) phys[s] = e.phys[s];
    return e.block;
  }

  // Page check: pages 0 and 5 of blocks 0..2; a socket decided at block 2 ends it. Table: page 1 of blocks 7, 8,
  // 9; the second page ends it.
  BB_MARK_STYLE_E BB_QueryStyle() override { return g_probe->style; }
  // Blocks from 3 up offer no pages.
  int BB_MarkGetNumPages(int block) override { return block < 3 ? 2 : 0; }
  int BB_MarkQueryPage(int k, int block, int& page, uint16_t* data, uint16_t* mask) override {
    Note(Text("BB_MarkQueryPage", k, block));
    // Check 0 reads page 0 and check 1 reads page 5.
    page = k * 5;
    for (uint32_t j = 0; j < m_full_page_size; ++j) data[j] = 0xFF, mask[j] = 0xFF00;
    return 1;
  }
  // ORs the result words of the whole page, so one differing byte is enough to show its socket:
  // byte 100 on DUT 2 gives 0x4. For block 2 the answer is 0x0100 whatever was read, which decides
  // DUT 0 without calling it bad; the log still shows the value that was read, 0x0.
  uint16_t BB_MarkAnalyzePageResult(int k, int block, uint16_t* results) override {
    uint16_t bad = 0;
    for (uint32_t j = 0; j < m_full_page_size; ++j) bad = static_cast<uint16_t>(bad | results[j]);
    Note(Text("BB_MarkAnalyzePageResult", k, block, "bad", Hex(bad)));
    return block == 2 ? 0x0100 : bad;
  }
  // Offers one page more than the analysis accepts, so a caller that ignored the stop after the
  // second page would show up with a query for index 2.
  int BB_TableGetNumPages() override { return 3; }
  int BB_TableQueryPage(int index, int& block, int& page) override {
    Note(Text("BB_TableQueryPage", index));
    block = 7 + index;
    page = 1;
    return 1;
  }
  int BB_TableAnalyzeResult(int index, uint16_t** buffers) override {
    // The index and its colon are joined first because Text puts a space between arguments. Only
    // the low byte of each socket's first word is printed.
    Note(Text("BB_TableAnalyzeResult", std::to_string(index) + ":", Hex(buffers[0][0] & 0xFF, 2),
              Hex(buffers[1][0] & 0xFF, 2), Hex(buffers[2][0] & 0xFF, 2), Hex(buffers[3][0] & 0xFF, 2)));
    return index < 1 ? 1 : 0;
  }
  bool BB_GetBadBlockInfo(uint8_t* table) override {
    Note("BB_GetBadBlockInfo");
    // Bit 1 of entry 9 makes block 9 bad on DUT 1, which the following power-up reports as
    // "ReportBadBlock 9 0x2". Without a table the caller's array is left untouched.
    if (g_probe->gives_table) table[9] = 0x2;
    return g_probe->gives_table;
  }

 private:
  void Note(const std::string& call) { g_probe->calls.push_back(call); }
};

// Registers the probe under its number, by which both the kit's Build and the algorithm's scheme
// parameter select it.
BB_SCHEME_REGISTRATION(kProbeId, "Driver probe scheme", "tests/scheme_driver_test.cpp", ProbeScheme::Construct)

// The probe run twice: by the algorithm on the simulated chips and by the kit over the same bad blocks and pages.
class Driver : public SchemeKit {
 protected:
  void SetUp() override {
    SchemeKit::SetUp();
    g_probe = &probe;
    // The device parameters are a global shared with other tests, so they are copied here and put
    // back in TearDown.
    saved_parms = k9wag08u1a::_parms;
  }
  void TearDown() override {
    // The algorithm goes first, while g_probe still points at the probe and before the device
    // parameters are put back.
    DestroyAlgorithm();
    k9wag08u1a::_parms = saved_parms;
    g_probe = nullptr;
    SchemeKit::TearDown();
  }

  // Factory bad blocks on the chips and for the kit.
  void FactoryBad(unsigned dut, uint32_t block) {
    prog.Chip(dut)->SetFactoryBad(block);
    bad[dut].push_back(block);
  }
  // A page on the chip and in the kit's page source.
  void PutPage(unsigned dut, uint32_t block, uint32_t page, const std::vector<uint8_t>& bytes) {
    prog.Chip(dut)->PokePage(block, page, bytes.data());
    pages.Set(dut, block, page, bytes);
  }

  // The algorithm's Initialize, PowerUp, with `program` a Program of logical blocks 0..3, and PowerDown: the
  // probe's calls.
  std::vector<std::string> ByAlgorithm(bool program) {
    probe.calls.clear();
    probe.erase_calls = 0;
    Param(kit::kSchemeParam, kProbeId);
    zr = AlgoCreate();
    EXPECT_NE(zr, nullptr);
    zr->ProgApiPtrSet(&prog.host);
    // Both casts are unchecked and rely on AlgoCreate returning a StdNand. The result is a second
    // pointer to the object zr owns, not another object.
    nand = static_cast<StdNand*>(static_cast<FlashAlg*>(zr));
    Expect(prog.host.Call("Initialize", [this] { zr->Initialize(); }));
    Expect(prog.host.Call("PowerUp", [this] { zr->PowerUp(); }));
    if (program) {
      // Four blocks of 64 pages of 2112 bytes, 540672 bytes in total.
      prog.host.SetImage(kit::StampedImage(0, uint64_t(4) * kPages * kPageBytes));
      const std::vector<uint8_t>& image = prog.host.Image();
      ImagePageInfo info{};
      info.buf_p = const_cast<uint8_t*>(image.data());
      // The end pointer is inclusive: it points at the last byte, not one past it.
      info.buf_end_p = info.buf_p + image.size() - 1;
      info.start_blk = 0;
      info.num_blks = 4;
      prog.host.SetCurrentOp(kHostOpProgram);
      sim::CallResult r = prog.host.Call("Program", [&] { return nand->Program(info); });
      Expect(r);
      EXPECT_EQ(r.value, 0);
    }
    Expect(prog.host.Call("PowerDown", [this] { zr->PowerDown(); }));
    DestroyAlgorithm();
    return probe.calls;
  }
  // Can be called twice: ByAlgorithm calls it at its end and TearDown calls it again, which covers
  // a test that left early.
  void DestroyAlgorithm() {
    if (zr != nullptr) ZrAlgorithm::AlgorithmDestruct(zr);
    zr = nullptr;
    nand = nullptr;
  }
  // Records a failure without ending the test, so the later steps still run.
  static void Expect(const sim::CallResult& r) {
    EXPECT_TRUE(r.Ok()) << r.code << " line " << r.line << ": " << r.message;
  }

  // The kit's Build, PowerUp, FirstProgram (with `program`) and PowerDown: the probe's calls.
  std::vector<std::string> ByKit(bool program) {
    probe.calls.clear();
    probe.erase_calls = 0;
    Expect(Build(kProbeId));
    Expect(PowerUp(bad));
    if (program) Expect(FirstProgram());
    Expect(PowerDown());
    return probe.calls;
  }

  ProbeSetup probe;
  kit::BadBlocks bad;
  DEVPARMS saved_parms{};
  ZrAlgorithm* zr = nullptr;
  StdNand* nand = nullptr;
};

// ---- Power-up and power-down ----

TEST_F(Driver, PowerUpAndPowerDownCallTheSchemeAsTheAlgorithmDoes) {
  struct Case {
    int mark_result;
    std::vector<std::string> expected;
  };
  // Bit 1 stands for DUT 1, and bits 0 and 2 together give 0x5 for the block that is bad on DUT 0
  // and DUT 2.
  const std::vector<std::string> reports = {"ReportBadBlock 6 0x2", "ReportBadBlock 11 0x5"};
  const Case cases[] = {
      {SchemeDriver::kNothingToMark,
       {"GetBlocksToMarkBad", "NewDevicesNotify", "ReportBadBlock 6 0x2", "ReportBadBlock 11 0x5",
        "ReportBackBadBlock", "PostBadBlockInfo", "BadBlocksReadNotify", "CleanUpGetBlocksToMarkBad 0 0 0 0"}},
      // The listed blocks join the table of the active sockets: block 4 on DUT 1, block 11 on DUT 3 as well.
      {1,
       {"GetBlocksToMarkBad", "NewDevicesNotify", "ReportBadBlock 4 0x2", "ReportBadBlock 6 0x2",
        "ReportBadBlock 11 0xD", "ReportBackBadBlock", "PostBadBlockInfo", "BadBlocksReadNotify",
        "CleanUpGetBlocksToMarkBad 0 2 0 1"}},
  };
  FactoryBad(1, 6);
  FactoryBad(0, 11);
  FactoryBad(2, 11);
  for (const Case& c : cases) {
    probe.mark_result = c.mark_result;
    // Block 6 on DUT 1 is both listed and factory-bad, and is still reported once. Block 11 gets
    // 0x5 from the factory marks and 0x8 from DUT 3's list, together 0xD. The lists stay filled
    // afterwards, so the case with nothing to mark has to come first: its clean-up expects null
    // lists.
    if (c.mark_result != SchemeDriver::kNothingToMark) probe.mark_lists[1] = {4, 6}, probe.mark_lists[3] = {11};
    EXPECT_EQ(ByKit(false), c.expected) << c.mark_result;
    EXPECT_EQ(ByAlgorithm(false), c.expected) << c.mark_result;
  }
}

TEST_F(Driver, KitPowerDownHandsBackTheListsOfTheLastPowerUp) {
  // Zero is a result with lists, unlike kNothingToMark: block 30 must reach the table with bit 2
  // for DUT 2.
  probe.mark_result = 0;
  probe.mark_lists[2] = {30};
  ASSERT_TRUE(Build(kProbeId).Ok());
  ASSERT_TRUE(PowerUp(bad).Ok());
  EXPECT_EQ(mark_bad_result, 0);
  EXPECT_EQ(bb_table[30], 0x4);
  // Drops the calls of the power-up, so that the comparison sees the power-down alone.
  probe.calls.clear();
  ASSERT_TRUE(PowerDown().Ok());
  EXPECT_EQ(probe.calls, std::vector<std::string>{"CleanUpGetBlocksToMarkBad 0 0 1 0"});
  EXPECT_EQ(mark_page, std::vector<uint8_t>(kit::kPageBytes, 0xFF)) << "the mark page is erased";
}

TEST_F(Driver, PowerDownOfAnExistingScheme) {
  SchemeSetup setup;
  setup.bad[0] = {3};
  ASSERT_TRUE(Start(setup).Ok());
  EXPECT_TRUE(PowerDown().Ok());
  ASSERT_TRUE(PowerUp(setup.bad).Ok()) << "a power-up after the power-down";
  // DUT 0 skips its bad block 3 and uses 4, while the other sockets stay at 3.
  EXPECT_EQ(Translate(3), (Phys{4, 3, 3, 3}));
}

// ---- The first program's marking duties ----

TEST_F(Driver, FirstProgramCallsTheSchemeAsTheAlgorithmDoes) {
  probe.zero_fill = true;
  // Taken in block order: block 40 is erased before its fill and block 9000 is not.
  probe.erase_answers = {true, false};
  probe.pre_prog = {kit::PreProg{0, 1, {20, 21, 22, 23}}};
  FactoryBad(1, 40);
  FactoryBad(3, 40);
  FactoryBad(2, 9000);
  // Block 40 is bad on DUT 1 and DUT 3, hence 0xA. The pre-program entry is fetched twice, once
  // before the zero fill and once after it.
  const std::vector<std::string> expected = {
      "GetBlocksToMarkBad", "NewDevicesNotify", "ReportBadBlock 40 0xA", "ReportBadBlock 9000 0x4",
      "ReportBackBadBlock", "PostBadBlockInfo", "BadBlocksReadNotify", "GetPreProgBlock 0", "FillBadBlocksWithZeros",
      "EraseBadBlockBeforeFillWithZeros 1", "EraseBadBlockBeforeFillWithZeros 0", "GetPreProgBlock 0",
      "CleanUpGetBlocksToMarkBad 0 0 0 0"};
  EXPECT_EQ(ByKit(true), expected);
  // These two records belong to the kit's run, so they are checked before the algorithm's run,
  // which is compared by its calls.
  EXPECT_EQ(zero_filled, (std::vector<kit::ZeroFill>{{40, true, 0xA}, {9000, false, 0x4}}));
  EXPECT_EQ(pre_programmed, (std::vector<kit::PreProg>{{0, 1, {20, 21, 22, 23}}}));
  EXPECT_EQ(ByAlgorithm(true), expected);
}

TEST_F(Driver, ZeroFillFollowsTheSchemeOrTheUserParameter) {
  struct Case {
    uint32_t scheme;
    bool asked;  // "Fill bad block with zero" 1
    bool filled;
  };
  const Case cases[] = {
      {129, false, true},  // NFC MPF asks for it itself
      {1, false, false},
      {1, true, true},
  };
  for (const Case& c : cases) {
    // Partition 1 spans blocks 0 to 99 with a length of 90, so the bad blocks 5 and 70 both lie
    // inside it. The other fifteen are set explicitly to the unused values.
    for (uint32_t i = 0; i < 16; ++i) {  // one QMP partition for scheme 129
      const std::string n = "QMP Partition " + std::to_string(i + 1);
      Param(n + " Start", i == 0 ? 0 : 0xFFFFFFFFu);
      Param(n + " End", i == 0 ? 99 : 0xFFFFFFFFu);
      Param(n + " Length", i == 0 ? 90 : 0);
    }
    SchemeSetup setup;
    setup.scheme = c.scheme;
    setup.bad[1] = {5};
    setup.bad[2] = {5, 70};
    ASSERT_TRUE(Start(setup).Ok()) << c.scheme;
    ASSERT_TRUE(FirstProgram(c.asked).Ok()) << c.scheme;
    // Block 5 is bad on DUT 1 and DUT 2, giving 0x6; block 70 only on DUT 2, giving 0x4.
    const std::vector<kit::ZeroFill> none, both = {{5, false, 0x6}, {70, false, 0x4}};
    EXPECT_EQ(zero_filled, c.filled ? both : none) << c.scheme << " asked " << c.asked;
    EXPECT_TRUE(pre_programmed.empty()) << c.scheme;
  }
}

// ---- The scheme's own detection styles ----

const std::vector<std::string> kCheckedScan = {
    "BB_MarkQueryPage 0 0", "BB_MarkAnalyzePageResult 0 0 bad 0x0", "BB_MarkQueryPage 1 0",
    "BB_MarkAnalyzePageResult 1 0 bad 0x0", "BB_MarkQueryPage 0 1", "BB_MarkAnalyzePageResult 0 1 bad 0x0",
    "BB_MarkQueryPage 1 1", "BB_MarkAnalyzePageResult 1 1 bad 0x4", "BB_MarkQueryPage 0 2",
    "BB_MarkAnalyzePageResult 0 2 bad 0x0"};
// The bytes are those of DUT 0 to 3: 0x10 plus the DUT number in block 7 and 0x20 plus it in block
// 8.
const std::vector<std::string> kTableScan = {"BB_TableQueryPage 0", "BB_TableAnalyzeResult 0: 10 11 12 13",
                                             "BB_TableQueryPage 1", "BB_TableAnalyzeResult 1: 20 21 22 23"};

struct StyleCase {
  const char* name;
  BB_MARK_STYLE_E style;
  bool gives_table;
};
// GoogleTest finds this by its name and prints the case's name in place of the raw bytes of the
// struct.
void PrintTo(const StyleCase& c, std::ostream* os) { *os << c.name; }
class DriverStyle : public Driver, public ::testing::WithParamInterface<StyleCase> {};

// Page check: DUT 2 differs in page 5 of block 1; DUT 0 is decided at block 2, which ends the check. Table: each
// socket's first byte of page 1 of blocks 7 and 8.
TEST_P(DriverStyle, ScansCallTheSchemeAsTheAlgorithmDoes) {
  const StyleCase& c = GetParam();
  std::vector<std::string> scan = c.style == BBMARK_TABLE ? kTableScan : kCheckedScan;
  scan.push_back("BB_GetBadBlockInfo");  // the verdict
  probe.style = c.style;
  probe.gives_table = c.gives_table;
  std::vector<uint8_t> page(kPageBytes, 0xFF);
  page[100] = 0x00;
  PutPage(2, 1, 5, page);
  for (unsigned dut = 0; dut < 4; ++dut) {
    // Refills the page, so that the zero at byte 100 meant for the page check does not carry over
    // into the table pages.
    page.assign(kPageBytes, 0xFF);
    page[0] = static_cast<uint8_t>(0x10 + dut);
    PutPage(dut, 7, 1, page);
    page[0] = static_cast<uint8_t>(0x20 + dut);
    PutPage(dut, 8, 1, page);
  }
  // Shows which source the power-up used: DUT 3's block 12 is reported as 0x8 only when the scheme
  // gives no table.
  FactoryBad(3, 12);

  // The kit: the scan, then a power-up with the scheme's table (or the factory marks) and a power-down.
  probe.calls.clear();
  ASSERT_TRUE(Build(kProbeId).Ok());
  sim::CallResult r = c.style == BBMARK_TABLE ? TableScan() : CheckPagesScan();
  ASSERT_TRUE(r.Ok());
  EXPECT_EQ(r.value, c.gives_table ? SchemeDriver::kSchemeTable : SchemeDriver::kNoSchemeTable);
  const std::vector<std::pair<uint32_t, uint32_t>> read_table = {{7, 1}, {8, 1}};
  const std::vector<std::pair<uint32_t, uint32_t>> read_checked = {{0, 0}, {0, 5}, {1, 0}, {1, 5}, {2, 0}};
  EXPECT_EQ(pages_read, c.style == BBMARK_TABLE ? read_table : read_checked);
  EXPECT_EQ(scan_table[9], c.gives_table ? 0x2 : 0x0);
  // The scheme's table replaces the factory marks instead of adding to them, so block 12 is absent
  // when block 9 is told.
  kit::BadBlocks told = bad;
  if (c.gives_table) told = kit::BadBlocks{{{}, {9}, {}, {}}};
  ASSERT_TRUE(PowerUp(told).Ok());
  ASSERT_TRUE(PowerDown().Ok());
  // A copy, because ByAlgorithm empties the probe's log.
  const std::vector<std::string> by_kit = probe.calls;

  std::vector<std::string> expected = scan;
  const std::vector<std::string> power = {
      "GetBlocksToMarkBad", "NewDevicesNotify", c.gives_table ? "ReportBadBlock 9 0x2" : "ReportBadBlock 12 0x8",
      "ReportBackBadBlock", "PostBadBlockInfo", "BadBlocksReadNotify", "CleanUpGetBlocksToMarkBad 0 0 0 0"};
  expected.insert(expected.end(), power.begin(), power.end());
  EXPECT_EQ(by_kit, expected);

  // The algorithm, its scheme's style asked at Initialize; without the scheme's table it falls back to the marks.
  // Its power-down scan takes the same style again; the probe's calls of that one lie before the clean-up.
  Param("bad block detection", 2);
  std::vector<std::string> by_algorithm = ByAlgorithm(false);
  // The last expected entry is the clean-up, so inserting one place before the end puts the second
  // scan between BadBlocksReadNotify and the clean-up.
  expected.insert(expected.end() - 1, scan.begin(), scan.end());
  EXPECT_EQ(by_algorithm, expected);
}

// Crosses both styles with and without a table. The names become part of the test names, so they
// must be unique and contain only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Driver, DriverStyle,
    ::testing::Values(StyleCase{"PageCheckWithTheSchemesTable", BBMARK_PAGECHECK, true},
                      StyleCase{"PageCheckWithoutOne", BBMARK_PAGECHECK, false},
                      StyleCase{"TableWithTheSchemesTable", BBMARK_TABLE, true},
                      StyleCase{"TableWithoutOne", BBMARK_TABLE, false}),
    [](const ::testing::TestParamInfo<StyleCase>& i) { return std::string(i.param.name); });

TEST_F(Driver, NoSocketLeftAfterAScanIsTheVerdictWithoutAskingTheScheme) {
  probe.style = BBMARK_TABLE;
  // If the scheme were asked it would set entry 9 to 0x2, so the zero checked at the end shows
  // that its table was not taken.
  probe.gives_table = true;
  ASSERT_TRUE(Build(kProbeId).Ok());
  EnableDuts(0x0);
  probe.calls.clear();
  sim::CallResult r = TableScan();
  ASSERT_TRUE(r.Ok());
  EXPECT_EQ(r.value, SchemeDriver::kNoSocketLeft);
  const std::vector<std::string> erased = {"BB_TableQueryPage 0", "BB_TableAnalyzeResult 0: FF FF FF FF",
                                           "BB_TableQueryPage 1", "BB_TableAnalyzeResult 1: FF FF FF FF"};
  EXPECT_EQ(probe.calls, erased) << "pages not supplied read erased; BB_GetBadBlockInfo is not asked";
  EXPECT_EQ(scan_table[9], 0);
}

}  // namespace scheme_driver_test
