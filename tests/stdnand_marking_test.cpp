// The first program after a power-up: new bad-block marks, zero-filled and marked initial bad blocks, and blocks
// programmed and verified ahead of the main pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "bbm/BBRegistry.h"
#include "bbm/BadBlockMgr.h"
#include "support/AlgoFixture.h"
#include "support/IdentityScheme.h"

namespace stdnand_marking_test {

// Drives the first program after a power-up on four simulated chips, then compares what each chip
// took with what the host recorded. A test fills the fixture's setup, calls Init and PowerUp, then
// Program; MarkingScheme reads that same setup through g_setup while those calls run. Many Program
// calls cover zero blocks, so the pages counted after them come from the work ahead of the main
// pass alone. Host records are usually cleared between power-up and program, which keeps power-up
// events out of the comparisons.
constexpr uint32_t kTestSchemeId = 0x7E57;  // test only
constexpr uint32_t kPages = 64;
constexpr uint32_t kPageBytes = 2112;
// 64 * 2112 = 135168, the byte count spelled out in the block buffer message that RefusedBuffer
// expects. A change to the page constants has to change that text too.
constexpr uint32_t kBlockBytes = kPages * kPageBytes;

// logical is the block in the image and in the host's program selection; phys[i] is where DUT i
// gets it. The two may differ per socket. BadBlockMgr::kNoBlock as logical stands for a block
// without image data, which is written as 0xFF.
struct PreProgEntry {
  uint32_t logical;
  uint32_t phys[4];
};

// What the test scheme answers; set before Initialize.
struct SchemeSetup {
  bool fill_zeros = false;
  bool erase_before_fill = false;
  // With 2, GetBlocksToMarkBad returns at once and leaves its output parameters untouched. The
  // test that asks for marks sets 0 together with the lists and the page count.
  int mark_result = 2;
  // One list per DUT. GetBlocksToMarkBad hands out raw pointers into these vectors, so they must
  // not grow or be reassigned once the algorithm may hold such a pointer.
  std::vector<uint32_t> mark_lists[4];
  int mark_pages = 0;
  std::vector<PreProgEntry> preprog;
  // The first record PageDataGet sees for this block.
  uint32_t capture_block = BadBlockMgr::kNoBlock;
  // Latches after the first match, so later pages of the same block cannot overwrite the record
  // and data already taken.
  bool captured = false;
  ImagePageInfo record{};
  std::vector<uint8_t> first_page;  // its page 0 data
};
// Construct receives nothing but BB_SCHEME_PARAMS, so the test's answers reach the scheme through
// this pointer. It points into the running fixture and is null between tests; with null the yes/no
// answers are false, no marks are asked for and no blocks are announced for programming ahead.
SchemeSetup* g_setup = nullptr;

// Identity translation over the whole device, answers from g_setup.
class MarkingScheme : public IdentityScheme {
 public:
  using IdentityScheme::IdentityScheme;
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<MarkingScheme>(p); }

  bool FillBadBlocksWithZeros() override { return g_setup != nullptr && g_setup->fill_zeros; }
  bool EraseBadBlockBeforeFillWithZeros() override { return g_setup != nullptr && g_setup->erase_before_fill; }
  // Gives one count and one list pointer per socket, with null for an empty list. The vectors stay
  // the property of the setup; nothing is copied here.
  int GetBlocksToMarkBad(int* counts, uint32_t** lists, uint8_t* mark_page, int* mark_pages) override {
    if (g_setup == nullptr || g_setup->mark_result == 2) return 2;
    for (unsigned i = 0; i < kSockets; ++i) {
      counts[i] = static_cast<int>(g_setup->mark_lists[i].size());
      lists[i] = g_setup->mark_lists[i].empty() ? nullptr : g_setup->mark_lists[i].data();
    }
    // Two bytes are set and the rest of the page stays as the caller prepared it. The tests expect
    // 0xFF there, so a written page shows 0x00 at column 2048, 0x5A at column 7 and is erased
    // elsewhere.
    mark_page[2048] = 0x00;
    mark_page[7] = 0x5A;
    *mark_pages = g_setup->mark_pages;
    return g_setup->mark_result;
  }
  int GetNumBlocksPreProg() override { return g_setup != nullptr ? static_cast<int>(g_setup->preprog.size()) : 0; }
  // Index must be below GetNumBlocksPreProg, since at() throws beyond it. phys needs room for four
  // entries. g_setup is used without a null test because the count is 0 when it is null.
  uint32_t GetPreProgBlock(uint32_t index, uint32_t* phys) override {
    const PreProgEntry& e = g_setup->preprog.at(index);
    std::copy(e.phys, e.phys + 4, phys);
    return e.logical;
  }
  int PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
    // The base call has to come first: it supplies the data pointer and the info record that are
    // copied below. Its result is passed on unchanged, so watching a block does not alter what the
    // algorithm sees.
    int r = BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    if (g_setup != nullptr && !g_setup->captured && blk == g_setup->capture_block) {
      g_setup->captured = true;
      g_setup->record = info;
      // Copies the bytes rather than keeping data[0], because the buffer belongs to the algorithm
      // and may hold another page by the time the test compares it.
      g_setup->first_page.assign(data[0], data[0] + kPageBytes);
    }
    return r;
  }
};

BB_SCHEME_REGISTRATION(kTestSchemeId, "Marking test scheme", "tests/stdnand_marking_test.cpp", MarkingScheme::Construct)

// Image data: every main byte depends on block, page and column; spare areas erased.
std::vector<uint8_t> ImageOf(uint32_t blocks) {
  // Columns 2048 to 2111 keep this 0xFF, so the image carries no bad-block mark. The size_t cast
  // makes the size and the offsets below use the wider type. For block 3, page 2, column 5 the
  // offset is (3 * 64 + 2) * 2112 + 5 = 409733 and the byte is 21 + 6 + 5 = 32.
  std::vector<uint8_t> image(size_t(blocks) * kBlockBytes, 0xFF);
  for (uint32_t b = 0; b < blocks; ++b)
    for (uint32_t p = 0; p < kPages; ++p)
      for (uint32_t c = 0; c < 2048; ++c)
        image[(size_t(b) * kPages + p) * kPageBytes + c] = static_cast<uint8_t>(b * 7 + p * 3 + c);
  return image;
}

class Marking : public AlgoFixture {
 protected:
  void SetUp() override {
    AlgoFixture::SetUp();
    // The pointer is set before a test calls Init, so the scheme can already find its answers
    // during Initialize and PowerUp.
    g_setup = &setup;
  }
  void TearDown() override {
    // The base teardown runs while g_setup is still valid, so a scheme call made during it finds
    // the setup. Clearing the pointer first would change the scheme's answers in the middle of the
    // teardown.
    AlgoFixture::TearDown();
    g_setup = nullptr;
  }

  void Init(uint32_t scheme) {
    // The scheme number is a host parameter and must be in place before Initialize. The ASSERT
    // ends this helper only; the calling test carries on after a failure.
    prog.host.SetParam("Bad block handling type", scheme);
    ASSERT_TRUE(AlgoFixture::Init().Ok());
  }
  void PowerUp() {
    sim::CallResult r = prog.host.Call("PowerUp", [this] { zr->PowerUp(); });
    ASSERT_TRUE(r.Ok()) << r.code << ": " << r.message;
  }
  void PowerDown() { ASSERT_TRUE(prog.host.Call("PowerDown", [this] { zr->PowerDown(); }).Ok()); }
  // The host's program of blocks [start, start + blocks) of its image; its own bytes of the record are not zero.
  sim::CallResult Program(uint32_t start = 0, uint32_t blocks = 0) {
    const std::vector<uint8_t>& image = prog.host.Image();
    info = ImagePageInfo{};
    info.buf_p = image.empty() ? empty : const_cast<uint8_t*>(image.data());
    // The host's end pointer names the last byte, not the one after it. With no image both
    // pointers name the single byte of empty, so the window is never null. The defaults of start
    // and blocks give a program with no blocks for the main pass.
    info.buf_end_p = image.empty() ? empty : info.buf_p + image.size() - 1;
    info.start_blk = start;
    info.num_blks = blocks;
    // These values differ from the fixed bytes of the record built for a block programmed ahead,
    // so a field copied over from the host's record would show in
    // TheRecordItBuildsCarriesTheFixedBytes.
    info.host_14 = 0x14, info.host_15 = 0x15, info.host_16 = 0x1616, info.host_18 = 0x1818, info.host_1A = 0x1A;
    info.host_1C = 0x1C1C1C1C, info.host_20 = 0x20202020, info.host_28 = 0x28, info.host_2C = 0x2C;
    prog.host.SetCurrentOp(kHostOpProgram);
    return prog.host.Call("Program", [this] { return nand->Program(info); });
  }
  uint64_t Programs(unsigned dut) const { return prog.Chip(dut)->Stats().programs; }
  // (state, socket) of every SocketStateSet the host saw.
  std::vector<std::pair<uint32_t, uint32_t>> SocketStates() const {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const auto& e : prog.host.EventsOf(sim::HostEventKind::kSocketStateSet)) out.emplace_back(e.arg0, e.arg1);
    return out;
  }
  // One page on DUT dut with the other active sockets parked around it.
  static std::vector<std::pair<uint32_t, uint32_t>> Bracket(unsigned dut, unsigned pages) {
    std::vector<std::pair<uint32_t, uint32_t>> one, out;
    // Gives the three other sockets first disabled, then enabled, in DUT order, with socket number
    // 4 - i. For dut 1 that is sockets 4, 2, 1 disabled and then 4, 2, 1 enabled: six events for a
    // page, twelve for two pages.
    for (uint32_t state : {kSocketDisable, kSocketEnable})
      for (unsigned i = 0; i < 4; ++i)
        if (i != dut) one.emplace_back(state, 4 - i);
    for (unsigned p = 0; p < pages; ++p) out.insert(out.end(), one.begin(), one.end());
    return out;
  }
  // Counts lines equal to the whole text, so the argument must be the complete debug line and not
  // a part of it.
  size_t DebugCount(const std::string& line) const {
    const std::vector<std::string> lines = Debug();
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
  }

  SchemeSetup setup;
  ImagePageInfo info{};
  uint8_t empty[1] = {0};
};

// ---- Zero-fill of initial bad blocks ----

struct ZeroFillCase {
  const char* name;
  uint32_t scheme;
  uint32_t param;    // "Fill bad block with zero"
  bool scheme_asks;  // FillBadBlocksWithZeros
  bool erase_first;  // EraseBadBlockBeforeFillWithZeros
};
void PrintTo(const ZeroFillCase& c, std::ostream* os) { *os << c.name; }
class ZeroFill : public Marking, public ::testing::WithParamInterface<ZeroFillCase> {};

TEST_P(ZeroFill, InitialBadBlocksOnTheirSocketsOnTheFirstProgramOnly) {
  const ZeroFillCase& c = GetParam();
  prog.host.SetParam("Fill bad block with zero", c.param);
  setup.fill_zeros = c.scheme_asks;
  setup.erase_before_fill = c.erase_first;
  prog.Chip(1)->SetFactoryBad(40);
  // Block 9000 brings in the second die, and a mark found on page 1 shows that the scan looks past
  // page 0.
  prog.Chip(3)->SetFactoryBad(9000, 2, 0x00);  // die 1, mark on page 1
  Init(c.scheme);
  PowerUp();
  prog.host.ClearRecords();
  // Zero blocks are asked for, so each page counted below is a zero-fill page.
  sim::CallResult r = Program();
  ASSERT_TRUE(r.Ok()) << r.message;
  EXPECT_EQ(r.value, 0);
  const std::vector<uint8_t> zeros(kPageBytes, 0x00);
  for (unsigned dut = 0; dut < 4; ++dut) {
    const bool bad = dut == 1 || dut == 3;
    const uint32_t block = dut == 3 ? 9000 : 40;
    EXPECT_EQ(Programs(dut), bad ? 2u : 0u) << "nothing into good blocks, DUT " << dut;
    // When the scheme asks for the erase, both block numbers are erased on all four sockets,
    // including those where the block is good. The zero pages go only to the socket where the
    // block is bad.
    for (uint32_t b : {40u, 9000u})
      EXPECT_EQ(prog.Chip(dut)->EraseCount(b), c.erase_first ? 1u : 0u) << "erased on every socket, DUT " << dut;
    for (uint32_t p = 0; p < kPages; ++p)
      EXPECT_EQ(prog.Chip(dut)->ProgramCount(block, p), bad && p < 2 ? 1u : 0u) << dut << " page " << p;
    if (!bad) continue;
    for (uint32_t p = 0; p < 2; ++p) EXPECT_EQ(prog.Chip(dut)->Page(block, p), zeros) << dut << " page " << p;
  }
  // DUT 1 comes before DUT 3, each with two pages. That makes 2 * 6 + 2 * 6 = 24 events, and the
  // comparison fixes their order as well as their number.
  std::vector<std::pair<uint32_t, uint32_t>> expected = Bracket(1, 2);
  const std::vector<std::pair<uint32_t, uint32_t>> dut3 = Bracket(3, 2);
  expected.insert(expected.end(), dut3.begin(), dut3.end());
  EXPECT_EQ(SocketStates(), expected) << "each page with the other sockets parked at the host";

  ASSERT_TRUE(Program().Ok());
  EXPECT_EQ(Programs(1), 2u) << "not repeated by a second program";
  PowerDown();
  PowerUp();
  ASSERT_TRUE(Program().Ok());
  // ProgramCount starts again with an erase. After two power-ups the page has been filled twice,
  // which reads as 2 without the erase and as 1 when each fill was preceded by one; EraseCount
  // keeps adding and reaches 2.
  const uint32_t since_erase = c.erase_first ? 1u : 2u;
  EXPECT_EQ(prog.Chip(1)->ProgramCount(40, 0), since_erase) << "repeated after a new power-up";
  EXPECT_EQ(prog.Chip(3)->ProgramCount(9000, 1), since_erase);
  EXPECT_EQ(prog.Chip(0)->EraseCount(40), c.erase_first ? 2u : 0u);
  EXPECT_TRUE(prog.host.FailReports().empty()) << "no socket reported while its erase runs";
  EXPECT_EQ(Programs(0), 0u);
}

// Either source is enough for the zero-fill: the host parameter alone under scheme 1, or the
// scheme's answer alone with the parameter at 0.
INSTANTIATE_TEST_SUITE_P(Marking, ZeroFill,
                         ::testing::Values(ZeroFillCase{"UserParameter", 1, 1, false, false},
                                           ZeroFillCase{"SchemesWish", kTestSchemeId, 0, true, false},
                                           ZeroFillCase{"SchemeErasesFirst", kTestSchemeId, 0, true, true}),
                         [](const ::testing::TestParamInfo<ZeroFillCase>& i) { return std::string(i.param.name); });

// ---- Marks the scheme asks for ----

TEST_F(Marking, NewMarksAreWrittenOnTheListedSocketOnly) {
  // Block 60 is already bad on DUT 1 and is also on that DUT's list below. This shows that a
  // requested mark is not written where the block was bad at power-up, while DUT 2 still gets its
  // own.
  prog.Chip(1)->SetFactoryBad(60);
  setup.mark_result = 0;
  setup.mark_lists[1] = {50, 60};
  setup.mark_lists[2] = {60, 20000};  // the last one is beyond the device
  setup.mark_pages = 2;
  Init(kTestSchemeId);
  PowerUp();
  EXPECT_EQ(nand->m_PrimaryBadBlockInfo_p[50], 0x2);
  // The table holds one bit per DUT and has the requested marks before any program has run. Block
  // 50 has DUT 1's bit, 0x2; block 60 has 0x2 from the factory mark and 0x4 from DUT 2's list,
  // together 0x6.
  EXPECT_EQ(nand->m_PrimaryBadBlockInfo_p[60], 0x6);
  prog.host.ClearRecords();
  ASSERT_TRUE(Program().Ok());

  std::vector<uint8_t> mark(kPageBytes, 0xFF);
  mark[2048] = 0x00;
  mark[7] = 0x5A;
  for (uint32_t p = 0; p < 2; ++p) {
    EXPECT_EQ(prog.Chip(1)->ProgramCount(50, p), 1u) << p;
    EXPECT_EQ(prog.Chip(1)->Page(50, p), mark) << p;
    EXPECT_EQ(prog.Chip(1)->ProgramCount(60, p), 0u) << "bad on that socket at power-up: not written again";
    EXPECT_EQ(prog.Chip(2)->ProgramCount(60, p), 1u) << p;
    EXPECT_EQ(prog.Chip(2)->Page(60, p), mark) << p;
  }
  EXPECT_EQ(prog.Chip(1)->ProgramCount(50, 2), 0u) << "only the scheme's pages";
  EXPECT_EQ(Programs(0) + Programs(3), 0u);
  // Two pages of block 50 on DUT 1 and two of block 60 on DUT 2 make four. Block 20000 adds
  // nothing, as the device ends at block 16383.
  EXPECT_EQ(Programs(1) + Programs(2), 4u);
  std::vector<std::pair<uint32_t, uint32_t>> expected = Bracket(1, 2);
  const std::vector<std::pair<uint32_t, uint32_t>> dut2 = Bracket(2, 2);
  expected.insert(expected.end(), dut2.begin(), dut2.end());
  EXPECT_EQ(SocketStates(), expected);
  EXPECT_TRUE(DebugHas(
      "StdNand::WriteNewBadBlocks(): Marking New Bad Blocks:DUT1-50, DUT2-60, DUT2-20000 beyond the device skipped, "));
  EXPECT_TRUE(prog.host.FailReports().empty());

  ASSERT_TRUE(Program().Ok());
  EXPECT_EQ(Programs(1) + Programs(2), 4u) << "once per power-up";
}

// ---- Scheme 88 ----

TEST_F(Marking, Scheme88MarksEverySpareSectionOfEveryPage) {
  prog.Chip(0)->SetFactoryBad(17);
  prog.Chip(2)->SetFactoryBad(9001);
  Init(88);
  PowerUp();
  ASSERT_TRUE(Program().Ok());
  for (unsigned dut = 0; dut < 4; ++dut) {
    const bool bad = dut == 0 || dut == 2;
    const uint32_t block = dut == 2 ? 9001 : 17;
    EXPECT_EQ(Programs(dut), bad ? kPages : 0u) << dut;
    if (!bad) continue;
    for (uint32_t p = 0; p < kPages; ++p) {
      std::vector<uint8_t> expected(kPageBytes, 0xFF);
      // The factory mark survives because programming a NAND page can only clear bits; the 0xFF
      // written over it leaves 0x00 in place.
      if (p == 0) expected[2048] = 0x00;  // the factory mark
      // Byte 5 of each 16-byte section of the 64-byte spare area: 2048 + 5 = 2053, then steps of
      // 16 up to 2101.
      for (uint32_t pos : {2053u, 2069u, 2085u, 2101u}) expected[pos] = 0x00;
      EXPECT_EQ(prog.Chip(dut)->ProgramCount(block, p), 1u) << dut << " page " << p;
      EXPECT_EQ(prog.Chip(dut)->Page(block, p), expected) << dut << " page " << p;
    }
  }
  ASSERT_TRUE(Program().Ok());
  EXPECT_EQ(Programs(0), kPages) << "once per power-up";

  // Only a main area of 2048 words takes these marks.
  PowerDown();
  PowerUp();
  // The new power-up makes the marking due again, otherwise Program would not reach the size test.
  // The size is altered after PowerUp and put back before the expectations, so the teardown sees
  // the real value.
  nand->m_MainSize = 512;
  sim::CallResult r = Program();
  nand->m_MainSize = 2048;
  EXPECT_EQ(r.code, 552u);
  EXPECT_EQ(r.message, "MarkBadBlock() can only run with large page device!");
}

// ---- Refused host buffers ----

struct RefusedCase {
  const char* name;
  uint32_t scheme;
  uint32_t fill;
  bool preprog;
  const char* message;
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }
class RefusedBuffer : public Marking, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedBuffer, RaisesNamingTheBufferAndWritesNothing) {
  const RefusedCase& c = GetParam();
  prog.host.SetParam("Fill bad block with zero", c.fill);
  // One entry: logical block 3 at physical block 3 on each of the four sockets.
  if (c.preprog) setup.preprog = {{3, {3, 3, 3, 3}}};
  prog.Chip(2)->SetFactoryBad(30);
  prog.host.SetImage(ImageOf(4));
  Init(c.scheme);
  PowerUp();
  // Refusals begin with the next allocation, so those made by Initialize and PowerUp have
  // succeeded and the first buffer that Program asks for is the one refused. The refusal is lifted
  // right after the call.
  prog.host.RefuseAllocFrom(prog.host.AllocCalls() + 1);
  sim::CallResult r = Program();
  prog.host.ClearAllocRefusals();
  EXPECT_EQ(r.code, 553u);
  EXPECT_EQ(r.message, c.message);
  EXPECT_EQ(Programs(2), 0u) << "nothing written from an empty buffer";
  if (c.preprog) {
    EXPECT_TRUE(DebugHas("STDNAND::PreProgVeriBlocks(): no host memory for the block buffer (135168 bytes)"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Marking, RefusedBuffer,
    ::testing::Values(RefusedCase{"ZeroFillPage", 1, 1, false, "No enough memory for the zero-fill page"},
                      RefusedCase{"MarkPage", 88, 0, false, "No enough memory for the bad block mark page"},
                      RefusedCase{"PreProgramBlock", kTestSchemeId, 0, true, "No Enough Memory!"}),
    [](const ::testing::TestParamInfo<RefusedCase>& i) { return std::string(i.param.name); });

// ---- Blocks programmed ahead ----

class PreProg : public Marking {
 protected:
  // Entries and image must be in place before Init and PowerUp. The stop checks are counted before
  // ClearRecords, as StopAfterChecks works on the running total. The read counts are stored
  // because the power-up scan has already read pages on each chip.
  void Start(std::vector<PreProgEntry> entries, uint32_t image_blocks = 8) {
    setup.preprog = std::move(entries);
    prog.host.SetImage(ImageOf(image_blocks));
    Init(kTestSchemeId);
    PowerUp();
    evt_checks = prog.host.CountOf(sim::HostEventKind::kSysEvtChk);
    prog.host.ClearRecords();
    for (unsigned dut = 0; dut < 4; ++dut) reads[dut] = prog.Chip(dut)->Stats().page_reads;
  }
  uint64_t Reads(unsigned dut) const { return prog.Chip(dut)->Stats().page_reads - reads[dut]; }
  // Compares whole pages, spare area included, and ends at the first difference. logical must lie
  // inside the image, since the pointer is formed without a range test.
  bool ImageBlockOn(unsigned dut, uint32_t phys, uint32_t logical) const {
    const std::vector<uint8_t>& image = prog.host.Image();
    for (uint32_t p = 0; p < kPages; ++p) {
      const uint8_t* want = image.data() + (size_t(logical) * kPages + p) * kPageBytes;
      if (prog.Chip(dut)->Page(phys, p) != std::vector<uint8_t>(want, want + kPageBytes)) return false;
    }
    return true;
  }
  // Returns the number of events when nothing matches, so a result equal to Events().size() means
  // absent and must be ruled out before it is used as an index.
  size_t IndexOf(sim::HostEventKind kind, uint32_t arg0, uint32_t arg1) const {
    const auto& events = prog.host.Events();
    for (size_t i = 0; i < events.size(); ++i)
      if (events[i].kind == kind && events[i].arg0 == arg0 && events[i].arg1 == arg1) return i;
    return events.size();
  }
  uint64_t reads[4] = {};
  uint64_t evt_checks = 0;  // host stop checks so far
};

TEST_F(PreProg, ProgrammedAndVerifiedAheadThenLeftAloneUntilTheNextPowerUp) {
  // Logical block 3 goes to a different physical block on DUT 1 and DUT 3. An implementation that
  // used the logical number everywhere would fail the checks on 103 and 9003.
  Start({{3, {3, 103, 3, 9003}}});
  sim::CallResult r = Program(0, 8);
  ASSERT_TRUE(r.Ok()) << r.message;
  EXPECT_EQ(r.value, 0);
  EXPECT_TRUE(ImageBlockOn(0, 3, 3));
  EXPECT_TRUE(ImageBlockOn(1, 103, 3)) << "the scheme's physical block per socket";
  EXPECT_TRUE(ImageBlockOn(3, 9003, 3)) << "a block on die 1";
  for (uint32_t p = 0; p < kPages; ++p) {
    EXPECT_EQ(prog.Chip(0)->ProgramCount(3, p), 1u) << "the main pass leaves it alone, page " << p;
    // On DUT 1 physical block 3 stays untouched: the block programmed ahead went to 103, and the
    // main pass, which translates one to one, skips logical block 3 because it is no longer
    // selected.
    EXPECT_EQ(prog.Chip(1)->ProgramCount(3, p), 0u) << p;
    EXPECT_EQ(prog.Chip(1)->ProgramCount(4, p), 1u) << "the main pass programs the others, page " << p;
  }
  for (unsigned dut = 0; dut < 4; ++dut) EXPECT_GE(Reads(dut), kPages) << "read back, DUT " << dut;
  EXPECT_FALSE(prog.host.IsSelected(kSelectProgram, 3)) << "out of the host's program selection";
  const size_t deselect = IndexOf(sim::HostEventKind::kSectorSelectSet, kSelectProgram, 3);
  ASSERT_LT(deselect, prog.host.Events().size());
  EXPECT_EQ(prog.host.Events()[deselect].arg2, 0u);
  EXPECT_LT(deselect, IndexOf(sim::HostEventKind::kSectorSelectedGet, kSelectProgram, 0)) << "ahead of the main pass";
  EXPECT_EQ(nand->m_pPreProgFlags[0], 1);

  PowerDown();
  PowerUp();
  EXPECT_TRUE(prog.host.IsSelected(kSelectProgram, 3)) << "given back at the next power-up";
  EXPECT_EQ(nand->m_pPreProgFlags[0], 0);
}

TEST_F(PreProg, TheRecordItBuildsCarriesTheFixedBytes) {
  setup.capture_block = 3;
  Start({{3, {3, 3, 3, 3}}});
  ASSERT_TRUE(Program(0, 0).Ok());
  ASSERT_TRUE(setup.captured);
  const ImagePageInfo& rec = setup.record;
  EXPECT_EQ(rec.start_blk, 3u);
  EXPECT_EQ(rec.num_blks, 1u);
  EXPECT_EQ(rec.buf_offset, 3u * kBlockBytes);
  // Here the end pointer is one past the last byte, so the difference is the full 135168. The
  // host's own record in Program() ends on the last byte instead.
  EXPECT_EQ(rec.buf_end_p - rec.buf_p, static_cast<ptrdiff_t>(kBlockBytes));
  EXPECT_EQ(rec.host_14, 0u);
  EXPECT_EQ(rec.host_15, 0u);
  EXPECT_EQ(rec.host_16, 0u);
  EXPECT_EQ(rec.host_18, 0u);
  EXPECT_EQ(rec.host_1A, 0u);
  EXPECT_EQ(rec.host_1C, 0u);
  EXPECT_EQ(rec.host_20, 0u);
  EXPECT_EQ(rec.host_28, 0xFFFFFFFFu);
  EXPECT_EQ(rec.host_2C, 0xFFFFFFFFu);
  const uint8_t* want = prog.host.Image().data() + size_t(3) * kBlockBytes;
  EXPECT_EQ(setup.first_page, std::vector<uint8_t>(want, want + kPageBytes)) << "the block's image data";
}

TEST_F(PreProg, AHostUnselectedBlockIsPassedOver) {
  Start({{3, {3, 3, 3, 3}}});
  // The selection alone decides: the block is neither fetched from the image nor written, and its
  // flag stays 0. Select records no kSectorSelectSet event, which lets the test demand that there
  // are none.
  prog.host.Select(kSelectProgram, 3, false);
  ASSERT_TRUE(Program(0, 0).Ok());
  for (unsigned dut = 0; dut < 4; ++dut) EXPECT_EQ(Programs(dut), 0u) << dut;
  EXPECT_TRUE(prog.host.EventsOf(sim::HostEventKind::kSectorSelectSet).empty());
  EXPECT_TRUE(prog.host.EventsOf(sim::HostEventKind::kImageBufGet).empty());
  EXPECT_EQ(nand->m_pPreProgFlags[0], 0);
}

TEST_F(PreProg, ABlockBeyondTheImageIsWrittenErasedUnderTheLastBlock) {
  setup.capture_block = 16383;
  // With kNoBlock there is no image block to fetch and no selection entry to clear. The scheme is
  // asked for data under logical block 16384 - 1 = 16383, while the pages go to physical block 20.
  Start({{BadBlockMgr::kNoBlock, {20, 20, 20, 20}}});
  ASSERT_TRUE(Program(0, 0).Ok());
  ASSERT_TRUE(setup.captured) << "the scheme's data asked for logical m_DevBlocks - 1";
  EXPECT_EQ(setup.record.start_blk, 16383u);
  EXPECT_EQ(setup.first_page, std::vector<uint8_t>(kPageBytes, 0xFF));
  for (unsigned dut = 0; dut < 4; ++dut) {
    // The pages are counted as programmed although their data is 0xFF throughout, so the erased
    // content is really sent to the chips and read back.
    EXPECT_EQ(Programs(dut), kPages) << dut;
    EXPECT_EQ(prog.Chip(dut)->ProgramCount(20, 63), 1u) << dut;
    EXPECT_EQ(prog.Chip(dut)->Page(20, 0), std::vector<uint8_t>(kPageBytes, 0xFF)) << dut;
    EXPECT_GE(Reads(dut), kPages) << dut;
  }
  EXPECT_TRUE(prog.host.EventsOf(sim::HostEventKind::kSectorSelectSet).empty());
  EXPECT_TRUE(prog.host.EventsOf(sim::HostEventKind::kImageBufGet).empty());
}

enum class Fault { kProgramFirstPage, kProgramLastPage, kBitErrors, kStop };
struct FailureCase {
  const char* name;
  Fault fault;
  int64_t result;
  bool read_back;
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
class PreProgFailure : public PreProg, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(PreProgFailure, EndsTheProgramWithItsCodeAndTheDutiesStayDue) {
  const FailureCase& c = GetParam();
  prog.host.SetParam("Fill bad block with zero", 1);
  prog.Chip(0)->SetFactoryBad(30);
  Start({{3, {3, 3, 3, 3}}});
  switch (c.fault) {
    case Fault::kProgramFirstPage: prog.Chip(1)->Faults().program_fail_blocks = {3}; break;
    // DUT 1 has no zero-fill page, so its 63 good programs are pages 0 to 62 of the block and the
    // failure falls on page 63.
    case Fault::kProgramLastPage: prog.Chip(1)->Faults().program_fail_after = 63; break;
    case Fault::kBitErrors: prog.Chip(1)->Faults().read_bit_errors = 1; break;
    case Fault::kStop: prog.host.StopAfterChecks(evt_checks + 2); break;  // after the two zero-fill pages
  }
  // Answer 0 tells the host to stop at the reported failure. A stop request produces no such
  // report, so an answer queued for it would be left for the next failure.
  if (c.fault != Fault::kStop) prog.host.PushFailAnswer(0);
  sim::CallResult r = Program(0, 8);
  ASSERT_TRUE(r.Ok()) << r.message;
  EXPECT_EQ(r.value, c.result);
  if (c.fault == Fault::kProgramFirstPage || c.fault == Fault::kProgramLastPage) {
    ASSERT_FALSE(prog.host.FailReports().empty());
    EXPECT_EQ(prog.host.FailReports()[0].op, AlgorithmTypes::PROGRAM);
    EXPECT_EQ(prog.host.FailReports()[0].mask, 0x2);
  }
  EXPECT_EQ(Reads(1) != 0, c.read_back) << "never read back after a program failure";
  EXPECT_EQ(prog.Chip(2)->ProgramCount(4, 0), 0u) << "no main pass";
  EXPECT_EQ(prog.Chip(0)->ProgramCount(30, 0), 1u);

  // No power cycle lies between the two programs. The zero-fill and the block ahead run again only
  // because the first program did not finish, hence the second program of page 0 in block 30.
  prog.Chip(1)->ClearFaults();
  prog.host.ClearStop();
  ASSERT_TRUE(Program(0, 8).Ok());
  EXPECT_EQ(prog.Chip(0)->ProgramCount(30, 0), 2u) << "the first-program duties again";
  EXPECT_EQ(DebugCount("STDNAND::PreProgVeriBlocks()"), 2u);
  EXPECT_EQ(prog.Chip(2)->ProgramCount(4, 0), 1u) << "then the main pass";
}

INSTANTIATE_TEST_SUITE_P(Marking, PreProgFailure,
                         ::testing::Values(FailureCase{"ProgramFailure", Fault::kProgramFirstPage, 6, false},
                                           FailureCase{"LastPageFails", Fault::kProgramLastPage, 6, false},
                                           FailureCase{"VerifyFailure", Fault::kBitErrors, 11, true},
                                           FailureCase{"StopRequest", Fault::kStop, 1, false}),
                         [](const ::testing::TestParamInfo<FailureCase>& i) { return std::string(i.param.name); });

struct RefusedBlockCase {
  const char* name;
  PreProgEntry entry;
  uint32_t image_blocks;
  uint32_t code;
  const char* message;
};
void PrintTo(const RefusedBlockCase& c, std::ostream* os) { *os << c.name; }
class PreProgRefused : public PreProg, public ::testing::WithParamInterface<RefusedBlockCase> {};

TEST_P(PreProgRefused, RaisesBeforeTheSelectionChanges) {
  const RefusedBlockCase& c = GetParam();
  Start({c.entry}, c.image_blocks);
  sim::CallResult r = Program(0, 0);
  EXPECT_EQ(r.code, c.code);
  EXPECT_EQ(r.message, c.message);
  EXPECT_TRUE(prog.host.IsSelected(kSelectProgram, 3)) << "the selection stays";
  EXPECT_EQ(nand->m_pPreProgFlags[0], 0);
  for (unsigned dut = 0; dut < 4; ++dut) EXPECT_EQ(Programs(dut), 0u) << dut;
}

// Image blocks count from 0, so a three-block image ends at block 2 and cannot supply block 3.
// Physical block 16384 is the first one past 0 to 16383. DUT 0's valid target is not written
// either, so the range is tested before any socket is programmed.
INSTANTIATE_TEST_SUITE_P(
    Marking, PreProgRefused,
    ::testing::Values(RefusedBlockCase{"ShortImageWindow", {3, {3, 3, 3, 3}}, 3, 552, "ImageBufGet Failed"},
                      RefusedBlockCase{"PhysicalBlockBeyondTheDevice", {3, {3, 3, 16384, 3}}, 8, 553,
                                       "Pre-program block 3: physical block 16384 on DUT2 is beyond the device"}),
    [](const ::testing::TestParamInfo<RefusedBlockCase>& i) { return std::string(i.param.name); });

}  // namespace stdnand_marking_test
