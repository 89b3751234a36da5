// Program, verify and read on the plain path, on the simulated chips: placement per socket, the die boundary,
// program failures and the host's answers, bit errors against the allowance, stop requests, the image's marks and
// pages handed per socket.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "support/AlgoFixture.h"

namespace stdnand_program_test {

// Runs program, verify and read against four simulated chips and compares the chips' cells, the
// host's records and the returned codes with a known image. A test plants factory marks, then
// calls Start, which builds the image, initializes the algorithm and powers it up; faults and host
// answers are set before the operation they are meant for. Program and Verify work on a fresh copy
// of the image, and Read fills that same buffer from one socket. The per-socket tests swap in
// their own bad-block manager through Use, which has to follow Start because it deletes the
// manager then in place.
constexpr uint32_t kPage = 2112;
constexpr uint32_t kPages = 64;
constexpr uint32_t kBlockBytes = kPages * kPage;

// The i >> 8 term keeps the pattern from repeating every 256 bytes: in block 0, page 0, byte 0 is
// 0 and byte 256 is 257 cut to 1. Neighbouring pages differ by 3 and neighbouring blocks by 7, so
// data placed one page or block off is noticed.
uint8_t Stamp(uint32_t b, uint32_t p, uint32_t i) { return static_cast<uint8_t>(b * 7 + p * 3 + i + (i >> 8)); }

class ProgramJob : public AlgoFixture {
 protected:
  // The host's image holds logical blocks first .. first + blocks - 1 (the window of one operation).
  void Start(uint32_t scheme, uint32_t first, uint32_t blocks) {
    first_blk = first;
    // The stamp loop covers the 2048 data bytes, so the 64 spare bytes stay 0xFF. Spare byte 0 is
    // where the mark tests plant 0x00, so an untouched image carries no bad-block mark.
    image.assign(blocks * kBlockBytes, 0xFF);
    for (uint32_t b = 0; b < blocks; ++b)
      for (uint32_t p = 0; p < kPages; ++p)
        for (uint32_t i = 0; i < 2048; ++i) image[(b * kPages + p) * kPage + i] = Stamp(first + b, p, i);
    // The scheme has to be chosen before Init. The tests expect 1 to place blocks as SkipPlace
    // does and 0 to leave each logical block at its own number.
    prog.host.SetParam("Bad block handling type", scheme);
    ASSERT_TRUE(Init().Ok());
    ASSERT_TRUE(prog.host.Call("PowerUp", [this] { zr->PowerUp(); }).Ok());
    // Drops whatever initialization and power-up recorded, so the tests can check exact numbers of
    // reports and log lines.
    prog.host.ClearRecords();
  }
  // log is the absolute logical block and must not be below first_blk, or the unsigned subtraction
  // wraps. After Start(1, 8188, 8), block 8191 begins 3 * 64 pages into the image. The pointer is
  // writable and lasts until image is assigned anew.
  uint8_t* ImagePage(uint32_t log, uint32_t page) { return &image[((log - first_blk) * kPages + page) * kPage]; }
  std::vector<uint8_t> ImagePageCopy(uint32_t log, uint32_t page) {
    return std::vector<uint8_t>(ImagePage(log, page), ImagePage(log, page) + kPage);
  }

  // The pointers refer to window's present storage, so window must be filled before this call; a
  // later assignment may move it.
  ImagePageInfo Window(uint32_t start, uint32_t count) {
    ImagePageInfo info{};
    info.buf_p = window.data();
    // The end pointer is inclusive: it names the last valid byte, not the one after it.
    info.buf_end_p = window.data() + window.size() - 1;
    // Byte address of the first logical block held in the buffer, whatever start is. For block
    // 16383 it is 16383 * 135168 = 2214457344, which fits 32 bits only as an unsigned value.
    info.buf_offset = first_blk * kBlockBytes;
    info.start_blk = start;
    info.num_blks = count;
    return info;
  }
  sim::CallResult Program() { return Program(first_blk, static_cast<uint32_t>(image.size() / kBlockBytes)); }
  // Programs part of the image, or a range outside it, while the buffer still describes the whole
  // image from first_blk on. Program(2, 2) therefore finds block 2 at its usual offset.
  sim::CallResult Program(uint32_t start, uint32_t count) {
    // The operation gets a copy, so image stays the reference even if the buffer is written to.
    window = image;
    ImagePageInfo info = Window(start, count);
    return prog.host.Call("Program", [&] { return nand->Program(info); });
  }
  sim::CallResult Verify() {
    window = image;
    ImagePageInfo info = Window(first_blk, static_cast<uint32_t>(image.size() / kBlockBytes));
    return prog.host.Call("Verify", [&] { return nand->Verify(info); });
  }
  sim::CallResult Read(unsigned dut) {
    const uintptr_t control = sim::FpgaModel::RegisterOffset(sim::FpgaModel::kRegSocketControl);
    // Clears the two-bit field that selects the socket to read from and keeps the other control
    // bits. dut must be 0 to 3, since a larger value would spill into neighbouring bits.
    const uint32_t word = prog.fpga.Load(control) & ~(3u << sim::FpgaModel::kReadDutShift);
    prog.fpga.Store(control, word | (dut << sim::FpgaModel::kReadDutShift));
    // A filler that shows whether the read delivered anything: bytes the operation does not write
    // stay 0x5A.
    window.assign(image.size(), 0x5A);
    ImagePageInfo info = Window(first_blk, static_cast<uint32_t>(image.size() / kBlockBytes));
    return prog.host.Call("Read", [&] { return nand->Read(info); });
  }

  // The Skip translation: logical block b is the b-th good block of the socket.
  static uint32_t SkipPlace(const std::vector<uint32_t>& bad, uint32_t log) {
    // bad must be in ascending order, because each bad block passed moves the result before the
    // next comparison. With {2, 3}, logical 2 goes to 3 and then to 4; with {3, 2} it would stop
    // at 3, which is bad.
    uint32_t phys = log;
    for (uint32_t b : bad)
      if (b <= phys) ++phys;
    return phys;
  }
  // Compares whole pages, spare area included. An empty list means that logical and physical
  // numbers are the same.
  void ExpectImageAt(unsigned dut, const std::vector<uint32_t>& bad) {
    const uint32_t blocks = static_cast<uint32_t>(image.size() / kBlockBytes);
    for (uint32_t log = first_blk; log < first_blk + blocks; ++log)
      for (uint32_t p = 0; p < kPages; ++p)
        ASSERT_EQ(prog.Chip(dut)->Page(SkipPlace(bad, log), p), ImagePageCopy(log, p))
            << "DUT " << dut << " logical " << log << " page " << p;
  }
  // What no job may do to a chip.
  void ExpectCleanChips() {
    for (unsigned dut = 0; dut < 4; ++dut) {
      const sim::NandStats& st = prog.Chip(dut)->Stats();
      EXPECT_EQ(st.reprograms, 0u) << dut;
      EXPECT_EQ(st.bad_block_programs, 0u) << dut;
      EXPECT_EQ(st.busy_violations, 0u) << dut;
      EXPECT_EQ(st.sequence_violations, 0u) << dut;
      EXPECT_EQ(st.column_overruns, 0u) << dut;
      EXPECT_EQ(st.high_row_bits, 0u) << dut;
      EXPECT_EQ(st.ce_contention, 0u) << dut;
      EXPECT_EQ(st.interrupted_programs, 0u) << dut;
    }
  }
  bool LogHas(const std::string& line) const {
    for (const auto& l : prog.host.EventLog())
      if (l == line) return true;
    return false;
  }

  // Logical block at byte 0 of image; ImagePage, the buffer offset and the default ranges all
  // count from it.
  uint32_t first_blk = 0;
  // image is the expected content; window is the buffer handed to the operation, overwritten by
  // each Program, Verify and Read.
  std::vector<uint8_t> image, window;
};

// ---- Round trips ----

TEST_F(ProgramJob, RoundTripWithSkipAcrossTheDieBoundary) {
  // Logical 8188..8195; DUT 1 loses the block just below the boundary, DUT 2 one on die 1.
  const std::map<unsigned, std::vector<uint32_t>> bad = {{0, {5}}, {1, {8191}}, {2, {8193}}, {3, {}}};
  // The marks go in before Start, so that they are on the chips when the algorithm initializes and
  // powers up.
  for (const auto& [dut, blocks] : bad)
    for (uint32_t b : blocks) prog.Chip(dut)->SetFactoryBad(b);
  // The sockets cross to die 1 at different logical blocks: logical 8191 lands on 8192 on DUTs 0
  // and 1 but stays at 8191 on DUTs 2 and 3. One logical block therefore needs both dies,
  // depending on the socket.
  Start(1, 8188, 8);
  sim::CallResult r = Program();
  ASSERT_TRUE(r.Ok()) << r.message;
  EXPECT_EQ(r.value, 0);
  r = Verify();
  ASSERT_TRUE(r.Ok()) << r.message;
  EXPECT_EQ(r.value, 0);
  EXPECT_TRUE(prog.host.FailReports().empty());
  for (const auto& [dut, blocks] : bad) {
    ExpectImageAt(dut, blocks);
    for (uint32_t b : blocks) {
      EXPECT_TRUE(prog.Chip(dut)->IsFactoryBad(b));
      EXPECT_EQ(prog.Chip(dut)->Page(b, 0)[2048], 0x00) << "factory mark intact";
      EXPECT_EQ(prog.Chip(dut)->ProgramCount(b, 0), 0u);
    }
  }
  // One socket whose blocks shift inside the window (8193 goes to 8194) and one without bad
  // blocks; both must give back the same logical image.
  for (unsigned dut : {2u, 3u}) {
    r = Read(dut);
    ASSERT_TRUE(r.Ok()) << r.message;
    EXPECT_EQ(r.value, 0);
    EXPECT_TRUE(window == image) << "read from DUT " << dut;
  }
  ASSERT_TRUE(prog.host.Call("PowerDown", [this] { zr->PowerDown(); }).Ok());
  EXPECT_TRUE(prog.host.FailReports().empty());
  for (const auto& l : prog.host.EventLog()) EXPECT_EQ(l.find("Inconsistent"), std::string::npos) << l;
  ExpectCleanChips();
}

TEST_F(ProgramJob, RoundTripWithNoneAcrossTheDieBoundary) {
  // Logical 8190 to 8193 keep their own numbers, so here all sockets change die together, between
  // 8191 and 8192.
  Start(0, 8190, 4);
  EXPECT_EQ(Program().value, 0);
  EXPECT_EQ(Verify().value, 0);
  for (unsigned dut = 0; dut < 4; ++dut) ExpectImageAt(dut, {});
  EXPECT_EQ(Read(1).value, 0);
  EXPECT_TRUE(window == image);
  EXPECT_TRUE(prog.host.FailReports().empty());
  ExpectCleanChips();
}

TEST_F(ProgramJob, ARangeBeyondTheSchemeProgramsUpToItsCount) {
  Start(1, 0, 2);
  // 16064 blocks under Skip: a range starting there programs nothing.
  sim::CallResult r = Program(16064, 4);
  // The device's 16384 blocks less 320 allowed bad ones leave 16064, so the last usable logical
  // block is 16063. Such a range counts as success with nothing to do, not as an error.
  EXPECT_EQ(r.value, 0);
  for (unsigned dut = 0; dut < 4; ++dut) EXPECT_EQ(prog.Chip(dut)->Stats().programs, 0u);
}

// ---- Program failures ----

struct FailCase {
  const char* name;
  // Programs are counted from block 0, page 0: 64 + 31 good ones make page 31 of block 1 fail, and
  // 4 * 64 - 1 make the very last page of the range fail.
  uint32_t good_programs;  // the chip's programs before the first failing one
  // 0 stops the pass, which then returns 6; 1 lets it go on without the failed socket and return
  // 0.
  uint8_t answer;
  int result;
  uint32_t address;  // of the report: the page after the failing one, 0 from the final check
};

TEST_F(ProgramJob, ProgramFailuresAreReportedOnePageLateAndTheHostDecides) {
  const FailCase cases[] = {
      {"middle of a block, continue", 64 + 31, 1, 0, 1u << 12 | 32},
      {"last page of a block, continue", 64 + 63, 1, 0, 2u << 12 | 0},
      {"last page of the range, continue", 4 * 64 - 1, 1, 0, 0},
      {"middle of a block, stop", 64 + 31, 0, 6, 1u << 12 | 32},
      {"last page of a block, stop", 64 + 63, 0, 6, 2u << 12 | 0},
      {"last page of the range, stop", 4 * 64 - 1, 0, 6, 0},
  };
  bool started = false;
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Initialization and power-up are done once; later cases reuse them and only put the chips
    // back.
    if (!started) {
      Start(1, 0, 4);
      started = true;
    }
    for (unsigned dut = 0; dut < 4; ++dut) {
      prog.Chip(dut)->Wipe();
      // With the counters at zero, the program counts below belong to this case alone.
      prog.Chip(dut)->ClearStats();
      // Brings back DUT 1, which the previous case's failure took out.
      prog.fpga.SetDutEnabled(dut, true);
    }
    prog.Chip(1)->Faults().program_fail_after = c.good_programs;
    prog.host.ClearRecords();
    prog.host.PushFailAnswer(c.answer);
    sim::CallResult r = Program();
    ASSERT_TRUE(r.Ok()) << r.message;
    EXPECT_EQ(r.value, c.result);
    // Exactly one report even when the host says continue: the failed socket gets no further
    // pages, so it cannot fail again.
    ASSERT_EQ(prog.host.FailReports().size(), 1u);
    const sim::FailReport& f = prog.host.FailReports()[0];
    EXPECT_EQ(f.op, AlgorithmTypes::PROGRAM);
    EXPECT_EQ(f.mask, 0x2);
    EXPECT_EQ(f.address, c.address);
    EXPECT_EQ(f.data, 0xC0) << "the compare value: ready and not write-protected";
    EXPECT_EQ(prog.Chip(1)->Stats().programs, c.good_programs + 1) << "nothing written after the failure";
    // A stop takes effect before another page is started. With the failure on page 31 of block 1,
    // every socket ends at 64 + 31 + 1 = 96 programs; on continue the healthy ones reach 256.
    const uint64_t others = c.answer != 0 ? 4 * 64 : c.good_programs + 1;
    for (unsigned dut : {0u, 2u, 3u}) EXPECT_EQ(prog.Chip(dut)->Stats().programs, others) << dut;
    prog.Chip(1)->ClearFaults();
  }
}

TEST_F(ProgramJob, TheLastPageBeforeADieSwitchHasItsStatusRead) {
  // Logical 8191 is the last block of die 0 on every socket; DUT 1 fails its last page.
  Start(0, 8190, 3);
  // 127 good programs cover block 8190 and pages 0 to 62 of block 8191, so page 63 of 8191 is the
  // one that fails.
  prog.Chip(1)->Faults().program_fail_after = 2 * 64 - 1;
  sim::CallResult r = Program();
  ASSERT_TRUE(r.Ok()) << r.message;
  EXPECT_EQ(r.value, 0);
  ASSERT_EQ(prog.host.FailReports().size(), 1u) << "reported before the switch to die 1";
  EXPECT_EQ(prog.host.FailReports()[0].mask, 0x2);
  // Here the address is the failing page itself, not the page after it as in the table above,
  // because the status is taken before the other die is selected.
  EXPECT_EQ(prog.host.FailReports()[0].address, 8191u << 12 | 63);
  EXPECT_EQ(prog.Chip(1)->Stats().programs, 2u * 64);
  // The healthy sockets still carry on to die 1 after the report.
  EXPECT_EQ(prog.Chip(0)->Page(8192, 0), ImagePageCopy(8192, 0));
}

// ---- Verify with its bit-error allowance ----

TEST_F(ProgramJob, BitErrorsAgainstTheAllowance) {
  struct Case {
    uint32_t allowed, flips;
    bool fails;
  };
  // The allowance is inclusive: 2 flips pass with 2 allowed and 3 fail. With 0 allowed a single
  // flip fails.
  const Case cases[] = {{0, 1, true}, {2, 2, false}, {2, 3, true}, {3, 3, false}};
  Start(1, 0, 1);
  ASSERT_EQ(Program(first_blk, 1).value, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "allowed " << c.allowed << " flips " << c.flips);
    nand->m_ErrBitsAllowed = c.allowed;
    // A failing case leaves DUT 2 switched off, and without this the next case would not compare
    // it at all.
    for (unsigned dut = 0; dut < 4; ++dut) prog.fpga.SetDutEnabled(dut, true);
    prog.Chip(2)->Faults().read_bit_errors = c.flips;
    prog.host.ClearRecords();
    sim::CallResult r = Verify();
    ASSERT_TRUE(r.Ok()) << r.message;
    EXPECT_EQ(r.value, 0) << "the host answers continue";
    if (!c.fails) {
      EXPECT_TRUE(prog.host.FailReports().empty());
      continue;
    }
    ASSERT_EQ(prog.host.FailReports().size(), 1u) << "once, at the first page";
    EXPECT_EQ(prog.host.FailReports()[0].op, AlgorithmTypes::VERIFY);
    EXPECT_EQ(prog.host.FailReports()[0].mask, 0x4);
    EXPECT_EQ(prog.host.FailReports()[0].address, 0u);
    if (c.allowed == 0) {
      EXPECT_TRUE(prog.host.EventLog().empty()) << "no bit counts without an allowance";
    } else {
      ASSERT_EQ(prog.host.EventLog().size(), 1u);
      const std::string prefix = "Dut#2 found ErrorBits#" + std::to_string(c.flips) + " till byte#";
      // rfind with position 0 is a starts-with test; the byte number that follows the prefix is
      // left open.
      EXPECT_EQ(prog.host.EventLog()[0].rfind(prefix, 0), 0u) << prog.host.EventLog()[0];
      EXPECT_NE(prog.host.EventLog()[0].find(" (in one page), block=#0, page=#0\n"), std::string::npos);
    }
  }
}

TEST_F(ProgramJob, HardwareEccLeavesTheSpareAreaUncompared) {
  Start(1, 0, 1);
  ASSERT_EQ(Program(first_blk, 1).value, 0);
  // The chip's own ECC bytes differ from the image's spare area.
  std::vector<uint8_t> page = prog.Chip(0)->Page(0, 9);
  // Spare byte 40 holds 0xFF in the image, so this page differs from it in the spare area alone.
  page[2048 + 40] = 0x12;
  prog.Chip(0)->PokePage(0, 9, page.data());
  prog.host.SetParam("Hardware ECC", 1);
  EXPECT_EQ(Verify().value, 0);
  EXPECT_TRUE(prog.host.FailReports().empty());
  prog.host.SetParam("Hardware ECC", 0);
  // With the answer 0 the verify ends with 11, where a stopped program ends with 6.
  prog.host.PushFailAnswer(0);
  EXPECT_EQ(Verify().value, 11);
  ASSERT_EQ(prog.host.FailReports().size(), 1u);
  // Verify names the failing page itself, while the program reports above mostly name the next
  // one.
  EXPECT_EQ(prog.host.FailReports()[0].address, 0u << 12 | 9);
}

// ---- Stop requests ----

TEST_F(ProgramJob, AStopLetsTheLastPageFinishAndASecondProgramCompletesTheJob) {
  Start(1, 0, 4);
  // The stop comes in after two blocks, so the pass returns 1 with blocks 0 and 1 complete and
  // block 2 untouched.
  prog.host.StopAfterChecks(2);
  sim::CallResult r = Program();
  EXPECT_EQ(r.value, 1);
  for (unsigned dut = 0; dut < 4; ++dut) {
    EXPECT_EQ(prog.Chip(dut)->Stats().programs, 2u * 64) << "blocks 0 and 1";
    EXPECT_EQ(prog.Chip(dut)->Page(1, 63), ImagePageCopy(1, 63));
    EXPECT_EQ(prog.Chip(dut)->Stats().interrupted_programs, 0u) << "no reset while the last page programs";
  }
  prog.host.ClearStop();
  // Takes up the job at the first block not written. Starting again at 0 would program pages a
  // second time, which the reprogram count in ExpectCleanChips would show.
  EXPECT_EQ(Program(2, 2).value, 0);
  EXPECT_EQ(Verify().value, 0);
  for (unsigned dut = 0; dut < 4; ++dut) ExpectImageAt(dut, {});
  EXPECT_TRUE(prog.host.FailReports().empty());
  ExpectCleanChips();
}

// ---- The image's bad-block marks ----

TEST_F(ProgramJob, AMarkInTheImageEndsTheProgramWith553) {
  Start(1, 0, 3);
  ImagePage(2, 1)[2048] = 0x00;  // spare byte 0 of a mark page
  ImagePage(1, 7)[2048] = 0x00;  // not a mark page
  sim::CallResult r = Program();
  ASSERT_TRUE(r.raised);
  EXPECT_EQ(r.code, 553u);
  EXPECT_EQ(r.message, "m_DataWidth = 8, m_bUse8BitBadBlockMarking = 0, adjustedBBMarkOffset = 0, m_BadBlkmarkOffset = 0\n");
  ASSERT_EQ(prog.host.EventLog().size(), 2u);
  EXPECT_EQ(prog.host.EventLog()[0], "Datafile has invalid bad block mark: blk=2, page=1\n");
  EXPECT_EQ(prog.host.EventLog()[1], r.message);
  EXPECT_TRUE(prog.host.FailReports().empty());
  EXPECT_EQ(ActiveDUTMaskGet(), 0xF) << "no socket left parked";
  EXPECT_EQ(prog.Chip(0)->ProgramCount(2, 1), 0u);
  // Page 0 of block 2 was written and page 1 was not: marks are examined as the pass reaches each
  // page, so what came before the raise stays on the chip.
  EXPECT_EQ(prog.Chip(0)->ProgramCount(2, 0), 1u);

  // Switched off, the same image programs.
  for (unsigned dut = 0; dut < 4; ++dut) prog.Chip(dut)->Wipe();
  prog.host.SetParam("Check BB Marker In DataFile", 0);
  // The changed parameter is followed by a new Init and power-up before the program is repeated.
  ASSERT_TRUE(Init().Ok());
  ASSERT_TRUE(prog.host.Call("PowerUp", [this] { zr->PowerUp(); }).Ok());
  r = Program();
  ASSERT_TRUE(r.Ok()) << r.message;
  EXPECT_EQ(r.value, 0);
  EXPECT_EQ(prog.Chip(0)->Page(2, 1), ImagePageCopy(2, 1));
}

TEST_F(ProgramJob, APowerUpAfterARaiseOnDie1SelectsOneDieOnly) {
  Start(0, 8192, 1);
  ImagePage(8192, 0)[2048] = 0x00;  // raises while die 1 is selected
  ASSERT_EQ(Program().code, 553u);
  // Each round ends in another raise, so both power-ups start with die 1 still selected from the
  // one before.
  for (bool fresh : {false, true}) {
    SCOPED_TRACE(fresh ? "a new algorithm" : "the same algorithm");
    if (fresh) {
      // The host destroys the algorithm without a power-down and starts a new one.
      Destroy();
      zr = AlgoCreate();
      ASSERT_NE(zr, nullptr);
      zr->ProgApiPtrSet(&prog.host);
      // Destroy ends the old object, so nand has to be taken again from the new one before
      // anything uses it.
      nand = static_cast<StdNand*>(static_cast<FlashAlg*>(zr));
      ASSERT_TRUE(Init().Ok());
    }
    ASSERT_TRUE(prog.host.Call("PowerUp", [this] { zr->PowerUp(); }).Ok());
    // With both dies of a chip selected at once, the chip-enable contention count would no longer
    // be zero.
    ExpectCleanChips();
    ASSERT_EQ(Program().code, 553u);
  }
}

// ---- Pages handed per socket ----

// A scheme that hands one buffer per socket (the image page with the DUT number in byte 0), with a table of
// pages whose buffers are missing for some sockets, and an optional special mark table.
class PerSocketScheme : public BadBlockMgr {
 public:
  explicit PerSocketScheme(const BB_SCHEME_PARAMS& p)
      : BadBlockMgr(p.dev_blocks, p.img_blocks, p.pages_per_blk, p.blk_bad_max, p.page_size, p.spare_size,
                    p.flashapi_p, p.data_width, 0, 0, 0, 0, 0, 0) {}
  int BlockNumTranslate(uint32_t log, uint32_t* phys) override {
    for (unsigned s = 0; s < kSockets; ++s) phys[s] = log;
    // Unsigned addition that may wrap on purpose: a test can choose the shift so that the sum is
    // 0xFFFFFFFF, the number for an unmapped block.
    phys[0] += dut0_shift;
    return 0;
  }
  uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
  uint32_t NumBlocksReadGet() override { return m_dev_blocks; }
  int PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
    uint8_t* shared[kSockets];
    // The base class supplies the image page, and the copies below are made from it. Byte 0 can
    // then differ per socket without changing the host's buffer.
    BadBlockMgr::PageDataGet(blk, page, mode, shared, info);
    mode = DATA_MODE_PER_SOCKET;
    for (unsigned s = 0; s < kSockets; ++s) {
      buffers[s].assign(shared[0], shared[0] + kPage);
      buffers[s][0] = static_cast<uint8_t>(0xD0 + s);
      const auto it = missing.find(page);
      // Bit s stands for DUT s: 0xA on page 3 withholds the buffer from DUTs 1 and 3.
      // always_missing does the same on all pages.
      const bool absent = (it != missing.end() && (it->second & (1u << s))) || (always_missing & (1u << s));
      // The pointers lead into this object's buffers and hold until the next call refills them.
      data[s] = absent ? nullptr : buffers[s].data();
    }
    return 0;
  }
  bool HasSpecialBBmark() override { return !table.empty(); }
  uint16_t* GetSpecialBBmark() override { return table.data(); }

  uint32_t dut0_shift = 0;              // DUT 0's physical block = logical + this
  std::map<uint32_t, uint8_t> missing;  // page -> DUTs without a buffer
  uint8_t always_missing = 0;
  // A mark table ended by BBMARK_CMP_END; while it is empty, HasSpecialBBmark answers false.
  std::vector<uint16_t> table;
  std::vector<uint8_t> buffers[kSockets];
};

class PerSocketPages : public ProgramJob {
 protected:
  void Use() {
    BadBlockMgr::BB_SCHEME_PARAMS p{16384, 16384, 64, 320, 2048, 64, &prog.host, 8, 0, 0, 0, 0, 0};
    // The old manager has to go first, since the new one is constructed in the class's shared
    // buffer.
    BadBlockMgr::DeleteObj(nand->m_bb_mgr_p);
    scheme = new (BadBlockMgr::ALIGNED_BUF) PerSocketScheme(p);
    scheme->Initialize();
    nand->m_bb_mgr_p = scheme;
  }
  std::vector<uint8_t> Expected(unsigned dut, uint32_t page) {
    std::vector<uint8_t> v = ImagePageCopy(0, page);
    v[0] = static_cast<uint8_t>(0xD0 + dut);
    return v;
  }
  // Set by Use and valid while that manager is installed; after a new Init, Use must be called
  // again.
  PerSocketScheme* scheme = nullptr;
};

TEST_F(PerSocketPages, EachSocketGetsItsOwnDataAndMissingBuffersLeaveItOut) {
  Start(1, 0, 1);
  Use();
  scheme->missing = {{3, 0xA}, {5, 0xF}};  // page 3: DUTs 0 and 2 only; page 5: nobody
  // A socket the host took out has no buffer at all: nothing is read for it.
  scheme->always_missing = 0x8;
  prog.fpga.SetDutEnabled(3, false);
  sim::CallResult r = Program(0, 1);
  ASSERT_TRUE(r.Ok()) << r.message;
  EXPECT_EQ(r.value, 0);
  for (unsigned dut = 0; dut < 3; ++dut) {
    for (uint32_t p = 0; p < kPages; ++p) {
      // On page 3, 0xA has the bit of DUT 1 set, so among the three active sockets only DUT 1 must
      // stay erased there.
      const bool written = p != 5 && !(p == 3 && (0xAu & (1u << dut)));
      if (written)
        EXPECT_EQ(prog.Chip(dut)->Page(0, p), Expected(dut, p)) << dut << " page " << p;
      else
        EXPECT_TRUE(prog.Chip(dut)->IsErased(0, p)) << dut << " page " << p;
    }
  }
  EXPECT_EQ(prog.Chip(3)->Stats().programs, 0u);
  EXPECT_EQ(ActiveDUTMaskGet(), 0x7) << "the parked sockets are back, the host's own choice stays";
  // Verify has to leave out the same sockets as the program did: page 3 of DUT 1 is erased and
  // would otherwise fail.
  r = Verify();
  ASSERT_TRUE(r.Ok()) << r.message;
  EXPECT_EQ(r.value, 0);
  EXPECT_TRUE(prog.host.FailReports().empty());

  // A flipped byte on DUT 2 fails only DUT 2, reported once for the page.
  std::vector<uint8_t> page = prog.Chip(2)->Page(0, 10);
  page[100] ^= 0x01;
  // Together with the line before, three bits in two bytes differ, yet one report is expected for
  // the page.
  page[200] ^= 0x03;
  prog.Chip(2)->PokePage(0, 10, page.data());
  r = Verify();
  EXPECT_EQ(r.value, 0);
  ASSERT_EQ(prog.host.FailReports().size(), 1u);
  EXPECT_EQ(prog.host.FailReports()[0].mask, 0x4);
  EXPECT_EQ(prog.host.FailReports()[0].address, 10u);
  ExpectCleanChips();
}

TEST_F(PerSocketPages, ABlockMappedBeyondTheDeviceFallsBackToItsOwnNumberOnItsOwnDie) {
  Start(1, 16383, 1);
  Use();
  // The device has blocks 0 to 16383, so 16383 + 1 = 16384 is the first number outside it, unlike
  // the unmapped value 0xFFFFFFFF.
  scheme->dut0_shift = 1;  // DUT 0's last logical block maps to 16384: on no die
  sim::CallResult r = Program(16383, 1);
  ASSERT_TRUE(r.Ok()) << r.message;
  EXPECT_EQ(r.value, 0);
  for (unsigned dut = 0; dut < 4; ++dut) {
    EXPECT_EQ(prog.Chip(dut)->Stats().programs, 64u) << dut;
    EXPECT_EQ(prog.Chip(dut)->ProgramCount(16383, 0), 1u) << "block 16383 of die 1, not a row beyond die 0";
  }
  EXPECT_EQ(Verify().value, 0);
  EXPECT_EQ(Read(0).value, 0);
  // The byte PerSocketScheme stamps for DUT 0, so the data came from the block that socket really
  // programmed.
  EXPECT_EQ(window[0], 0xD0);
  EXPECT_TRUE(prog.host.FailReports().empty());
  ExpectCleanChips();
}

// A block the scheme leaves unmapped on one socket (0xFFFFFFFF) gets no data there and no device block is
// addressed for it on that socket: no fallback to the block of its own number. The other sockets take the block.
TEST_F(PerSocketPages, ABlockUnmappedOnASocketIsNeverAddressedThere) {
  struct Case {
    uint32_t log;  // on die 0 or die 1
  };
  const Case cases[] = {{5}, {9000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "logical " << c.log);
    if (&c != &cases[0]) {  // a fresh algorithm and fresh chips
      Destroy();
      zr = AlgoCreate();
      ASSERT_NE(zr, nullptr);
      zr->ProgApiPtrSet(&prog.host);
      nand = static_cast<StdNand*>(static_cast<FlashAlg*>(zr));
      for (unsigned dut = 0; dut < 4; ++dut) prog.Chip(dut)->Wipe();
    }
    Start(1, c.log, 1);
    Use();
    // For logical 5 the shift is 0xFFFFFFFA, and adding 5 gives 0xFFFFFFFF.
    scheme->dut0_shift = BadBlockMgr::kNoBlock - c.log;  // DUT 0: log + shift = 0xFFFFFFFF, unmapped
    uint64_t before[4];
    // The counters are not cleared between the cases, so the checks use differences from these
    // values.
    for (unsigned dut = 0; dut < 4; ++dut) before[dut] = prog.Chip(dut)->Stats().programs;
    sim::CallResult r = Program(c.log, 1);
    ASSERT_TRUE(r.Ok()) << r.message;
    EXPECT_EQ(r.value, 0);
    prog.bus.Flush();
    EXPECT_EQ(prog.Chip(0)->Stats().programs, before[0]) << "no page of any block on the unmapped socket";
    // Expected cannot serve here: it asks for logical block 0, which lies below first_blk in this
    // test.
    const auto expected = [&](unsigned dut, uint32_t p) {
      std::vector<uint8_t> v = ImagePageCopy(c.log, p);
      v[0] = static_cast<uint8_t>(0xD0 + dut);
      return v;
    };
    for (unsigned dut = 1; dut < 4; ++dut) {
      EXPECT_EQ(prog.Chip(dut)->Stats().programs - before[dut], 64u) << dut;
      for (uint32_t p = 0; p < kPages; ++p) ASSERT_EQ(prog.Chip(dut)->Page(c.log, p), expected(dut, p)) << dut;
    }
    r = Verify();
    ASSERT_TRUE(r.Ok()) << r.message;
    EXPECT_EQ(r.value, 0);
    EXPECT_TRUE(prog.host.FailReports().empty()) << "nothing compared on the unmapped socket";

    // A read from the unmapped socket does not reach the block: the window keeps what it held.
    r = Read(0);
    ASSERT_TRUE(r.Ok()) << r.message;
    EXPECT_EQ(r.value, 0);
    // The stamp pattern contains 0x5A too, so the test requires the whole window to be 0x5A rather
    // than looking for a few such bytes.
    EXPECT_EQ(std::count(window.begin(), window.end(), 0x5A), static_cast<std::ptrdiff_t>(window.size()));
    r = Read(1);
    EXPECT_EQ(r.value, 0);
    EXPECT_EQ(std::vector<uint8_t>(window.begin(), window.begin() + kPage), expected(1, 0));
    EXPECT_TRUE(prog.host.FailReports().empty());
    ExpectCleanChips();
  }
}

TEST_F(PerSocketPages, SpecialMarkTables) {
  struct Case {
    std::vector<uint16_t> table;
    int spare_byte;  // spare byte of page 0 set to 0x00 in the image, -1 none
    bool raises;
    const char* line;
  };
  // Table entries line up with spare bytes: a zero in byte 1 passes under a lone NONE entry but
  // raises once OR_LOW stands second.
  const Case cases[] = {
      {{BBMARK_CMP_END}, 0, false, nullptr},  // nothing to evaluate: passes
      {{BBMARK_CMP_NONE, BBMARK_CMP_END}, 1, false, nullptr},
      {{BBMARK_CMP_AND_LOW, BBMARK_CMP_END}, -1, false, nullptr},
      {{BBMARK_CMP_AND_LOW, BBMARK_CMP_END}, 0, true,
       "Datafile has invalid bad block mark: blk=0, page=0 skt=4 BBmark != NULL i =  1\n"},
      {{BBMARK_CMP_NONE, BBMARK_CMP_OR_LOW, BBMARK_CMP_END}, 1, true,
       "Datafile has invalid bad block mark: blk=0, page=0 skt=4 BBmark != NULL i =  1\n"},
      {{BBMARK_CMP_OR_LOW, BBMARK_CMP_OR_LOW, BBMARK_CMP_END}, -1, false, nullptr},
  };
  Start(1, 0, 1);
  Use();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "table of " << c.table.size() << " byte " << c.spare_byte);
    for (unsigned dut = 0; dut < 4; ++dut) prog.Chip(dut)->Wipe();
    prog.host.ClearRecords();
    scheme->table = c.table;
    // Starts each case from an image without the previous case's mark.
    image = std::vector<uint8_t>(image.size(), 0xFF);
    // Keeps each image page from being entirely 0xFF.
    for (uint32_t p = 0; p < kPages; ++p) ImagePage(0, p)[0] = 0x11;
    if (c.spare_byte >= 0) ImagePage(0, 0)[2048 + c.spare_byte] = 0x00;
    sim::CallResult r = Program(0, 1);
    EXPECT_EQ(r.raised, c.raises) << r.message;
    if (c.raises) {
      EXPECT_EQ(r.code, 553u);
      // Every buffer carries the mark: the first in socket order fails, named by its host socket (4 - DUT).
      EXPECT_EQ(r.message, c.line);
    }
  }
}

}  // namespace stdnand_program_test
