// Program, verify and blank check on the accelerated FPGA's sequence machine: the same job as on the plain
// path, the machine's registers and buffers, "Verify Level" and "Verify After Programming", program failures of
// every kind, bit errors against the allowance and pages handed per socket.
//
// The accelerated FPGA's self-tests make every Initialize expensive (PowerPC build): one per test.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <new>
#include <string>
#include <tuple>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "platform/Registers.h"
#include "support/AlgoFixture.h"

namespace stdnand_sm_test {

using SM = sim::SequenceMachine;
constexpr uint32_t kPage = 2112;
constexpr uint32_t kPages = 64;
constexpr uint32_t kBlockBytes = kPages * kPage;
constexpr uint32_t kPlainPath = 1u << 2;     // AlgFlags: the device asks for the plain path
constexpr uint32_t kTransferPage = 0x0840;   // 2112 data words, first buffer
constexpr uint32_t kTransferSecond = 0x20000000u | (0x4000u << 16) | kTransferPage;

uint8_t Stamp(uint32_t b, uint32_t p, uint32_t i) { return static_cast<uint8_t>(b * 7 + p * 3 + i + (i >> 8)); }

class SmPath : public AlgoFixture {
 protected:
  // Factory-bad blocks per DUT, user parameters, an image of logical blocks 0 .. blocks - 1; powered up.
  void Start(uint32_t blocks, const std::map<unsigned, std::vector<uint32_t>>& bad = {},
             const std::map<std::string, uint32_t>& params = {}) {
    prog.SetAccelerated();
    bad_blocks = bad;
    Mark();
    for (const auto& [name, value] : params) prog.host.SetParam(name, value);
    image.assign(blocks * kBlockBytes, 0xFF);
    for (uint32_t b = 0; b < blocks; ++b)
      for (uint32_t p = 0; p < kPages; ++p)
        for (uint32_t i = 0; i < 2048; ++i) image[(b * kPages + p) * kPage + i] = Stamp(b, p, i);
    const sim::CallResult init = Init();
    ASSERT_TRUE(init.Ok()) << init.message;
    ASSERT_TRUE(nand->UseSequenceMachine());
    ASSERT_TRUE(prog.host.Call("PowerUp", [this] { zr->PowerUp(); }).Ok());
    Select(blocks);
    prog.host.ClearRecords();
  }
  void Mark() {
    for (const auto& [dut, blocks] : bad_blocks)
      for (uint32_t b : blocks) prog.Chip(dut)->SetFactoryBad(b);
  }
  void Select(uint32_t blocks) {
    prog.host.SelectAll(kSelectProgram, false);
    for (uint32_t b = 0; b < blocks; ++b) prog.host.Select(kSelectProgram, b, true);
  }
  void PlainPath(bool plain) {
    if (plain)
      k9wag08u1a::_parms.AlgFlags |= kPlainPath;
    else
      k9wag08u1a::_parms.AlgFlags &= ~kPlainPath;
  }
  uint32_t Blocks() const { return static_cast<uint32_t>(image.size() / kBlockBytes); }
  ImagePageInfo Window(uint32_t start, uint32_t count) {
    ImagePageInfo info{};
    info.buf_p = window.data();
    info.buf_end_p = window.data() + window.size() - 1;
    info.start_blk = start;
    info.num_blks = count;
    return info;
  }
  sim::CallResult Program() { return Program(0, Blocks()); }
  sim::CallResult Program(uint32_t start, uint32_t count) {
    window = image;
    ImagePageInfo info = Window(start, count);
    prog.host.SetCurrentOp(kHostOpProgram);
    return prog.host.Call("Program", [&] { return nand->Program(info); });
  }
  sim::CallResult Verify(uint32_t op = kHostOpVerify) { return Verify(0, Blocks(), op); }
  sim::CallResult Verify(uint32_t start, uint32_t count, uint32_t op = kHostOpVerify) {
    window = image;
    ImagePageInfo info = Window(start, count);
    prog.host.SetCurrentOp(op);
    return prog.host.Call("Verify", [&] { return nand->Verify(info); });
  }
  sim::CallResult Read(unsigned dut) {
    const uintptr_t control = sim::FpgaModel::RegisterOffset(sim::FpgaModel::kRegSocketControl);
    const uint32_t word = prog.fpga.Load(control) & ~(3u << sim::FpgaModel::kReadDutShift);
    prog.fpga.Store(control, word | (dut << sim::FpgaModel::kReadDutShift));
    window.assign(image.size(), 0x5A);
    ImagePageInfo info = Window(0, Blocks());
    prog.host.SetCurrentOp(kHostOpRead);
    return prog.host.Call("Read", [&] { return nand->Read(info); });
  }
  sim::CallResult Blank() { return prog.host.Call("BlankCheck", [this] { return nand->BlankCheck(); }); }

  // Skip placement: logical block log is the log-th good block of the socket.
  uint32_t Place(unsigned dut, uint32_t log) const {
    uint32_t phys = log;
    const auto it = bad_blocks.find(dut);
    if (it != bad_blocks.end())
      for (uint32_t b : it->second)
        if (b <= phys) ++phys;
    return phys;
  }
  std::vector<uint8_t> ImagePage(uint32_t log, uint32_t page) const {
    const auto at = image.begin() + (log * kPages + page) * kPage;
    return std::vector<uint8_t>(at, at + kPage);
  }
  // Flips bit 0 of `bits` bytes of a page in the cells.
  void Flip(unsigned dut, uint32_t block, uint32_t page, unsigned bits) {
    std::vector<uint8_t> cells = prog.Chip(dut)->Page(block, page);
    for (unsigned i = 0; i < bits; ++i) cells[16 + 9 * i] ^= 0x01;
    prog.Chip(dut)->PokePage(block, page, cells.data());
  }
  void EnableAll() {
    for (unsigned dut = 0; dut < 4; ++dut) prog.fpga.SetDutEnabled(dut, true);
  }
  bool LogHas(const std::string& line) const {
    for (const auto& l : prog.host.EventLog())
      if (l == line) return true;
    return false;
  }
  void ExpectReports(const std::vector<std::tuple<AlgorithmTypes::DEV_OP_E, uint8_t, uint32_t>>& expected,
                     int line) {
    SCOPED_TRACE(testing::Message() << "reports expected at line " << line);
    const auto& got = prog.host.FailReports();
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].op, std::get<0>(expected[i])) << i;
      EXPECT_EQ(got[i].mask, std::get<1>(expected[i])) << i;
      EXPECT_EQ(got[i].address, std::get<2>(expected[i])) << i;
    }
  }
  // The start of every run the machine was given (control 0x100/0x200/0x400) with the transfer word it ran with.
  std::vector<std::pair<uint32_t, uint32_t>> Runs() const {
    std::vector<std::pair<uint32_t, uint32_t>> runs;
    uint32_t transfer = 0;
    for (const sim::FpgaAccess& a : prog.fpga.AccessLog()) {
      if (!a.write) continue;
      if (a.offset == SM::kTransfer) transfer = a.value;
      if (a.offset == SM::kControl && (a.value & 0x700) != 0) runs.emplace_back(a.value, transfer);
    }
    return runs;
  }

  std::map<unsigned, std::vector<uint32_t>> bad_blocks;
  std::vector<uint8_t> image, window;
};

// ---- The same job on both paths ----

// What the host saw, without times and buffer addresses.
using Record = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, int64_t, std::string, std::string>;
std::vector<Record> Records(const sim::SimHost& host) {
  std::vector<Record> out;
  for (const sim::HostEvent& e : host.Events()) {
    // The machine's passes ask for a stop request once more before their block loop, reset the chips before
    // the verify and the blank check (chip-enable pins) and take the blank check's erased page from the host;
    // everything else is the same.
    switch (e.kind) {
      case sim::HostEventKind::kSysEvtChk:
      case sim::HostEventKind::kPinLevelSet:
      case sim::HostEventKind::kMemAlloc:
      case sim::HostEventKind::kMemFree:
        continue;
      default:
        break;
    }
    out.emplace_back(static_cast<uint32_t>(e.kind), e.arg0, e.arg1, e.arg2, e.arg3, e.result, e.name, e.text);
  }
  return out;
}

struct PassOutcome {
  std::vector<int64_t> results;
  std::vector<Record> records;
  std::vector<std::vector<uint8_t>> read_back;
  std::vector<std::vector<uint8_t>> cells;  // the image's blocks and the dirty block, per DUT
};

TEST_F(SmPath, TheSameJobOnBothPathsGivesTheSameChipsResultsAndRecords) {
  // Page 5 of block 0 is left out as free: that block takes 63 pages.
  Start(4, {{1, {1}}, {2, {2, 3}}, {3, {5}}}, {{"Skip Free Pages", 1}});
  std::fill(image.begin() + 5 * kPage, image.begin() + 6 * kPage, 0xFF);
  // The machine as set up by Initialize: 5 address cycles, 30h confirm, 8 bits, no wait states; 2112 words.
  EXPECT_EQ(prog.fpga.Load(SM::kConfig), 0x0315u);
  EXPECT_EQ(prog.fpga.Load(SM::kTransfer), kTransferPage);
  // The first program after the power-up has its own duties: done here, so that both passes are alike.
  PlainPath(true);
  ASSERT_EQ(Program(0, 0).value, 0);

  const auto pass = [&](bool plain) {
    PassOutcome o;
    PlainPath(plain);
    prog.host.ClearRecords();
    prog.fpga.ClearAccessLog();
    o.results.push_back(Blank().value);
    prog.fpga.EnableAccessLog(!plain);
    o.results.push_back(Program().value);
    prog.fpga.EnableAccessLog(false);
    o.results.push_back(Verify().value);
    for (unsigned dut : {0u, 3u}) {
      o.results.push_back(Read(dut).value);
      o.read_back.push_back(window);
    }
    // A dirty byte in a block outside the image: one report per page on either path.
    std::vector<uint8_t> dirty(kPage, 0xFF);
    dirty[700] = 0x7F;
    prog.Chip(1)->PokePage(Place(1, 6), 9, dirty.data());
    prog.host.SelectAll(kSelectProgram, false);
    prog.host.Select(kSelectProgram, 6, true);
    o.results.push_back(Blank().value);
    Select(Blocks());
    EnableAll();
    o.records = Records(prog.host);
    for (unsigned dut = 0; dut < 4; ++dut)
      for (uint32_t log : {0u, 1u, 2u, 3u, 6u})
        for (uint32_t p = 0; p < kPages; ++p) o.cells.push_back(prog.Chip(dut)->Page(Place(dut, log), p));
    return o;
  };

  const PassOutcome plain = pass(true);
  EXPECT_EQ(plain.results, (std::vector<int64_t>{0, 0, 0, 0, 0, 0}));
  ExpectReports({{AlgorithmTypes::BLANKCHECK, 0x2, 6u << 12 | 9}}, __LINE__);
  for (unsigned dut = 0; dut < 4; ++dut)
    for (uint32_t log = 0; log < 4; ++log)
      for (uint32_t p = 0; p < kPages; ++p)
        ASSERT_EQ(prog.Chip(dut)->Page(Place(dut, log), p), ImagePage(log, p)) << dut << " " << log << " " << p;

  for (unsigned dut = 0; dut < 4; ++dut) {
    prog.Chip(dut)->Wipe();
    prog.Chip(dut)->ClearStats();
  }
  Mark();
  const uint64_t runs_before = prog.sequencer.Runs();
  const PassOutcome machine = pass(false);
  EXPECT_EQ(machine.results, plain.results);
  EXPECT_TRUE(machine.cells == plain.cells) << "the chips hold the same";
  EXPECT_TRUE(machine.read_back == plain.read_back);
  EXPECT_TRUE(machine.read_back[0] == image);
  ASSERT_EQ(machine.records.size(), plain.records.size());
  for (size_t i = 0; i < plain.records.size(); ++i) EXPECT_EQ(machine.records[i], plain.records[i]) << i;
  for (unsigned dut = 0; dut < 4; ++dut) {
    EXPECT_EQ(prog.Chip(dut)->Stats().reprograms, 0u);
    EXPECT_EQ(prog.Chip(dut)->Stats().bad_block_programs, 0u);
    EXPECT_EQ(prog.Chip(dut)->Stats().busy_violations, 0u);
  }
  EXPECT_GT(prog.sequencer.Runs(), runs_before + 4 * kPages) << "the passes ran on the machine";
  EXPECT_EQ(prog.sequencer.IgnoredStarts(), 0u);
  EXPECT_EQ(prog.sequencer.UnswitchedRuns(), 0u);

  // The program's runs: page after page the buffers alternate, each block starting again with the first.
  const auto runs = Runs();
  ASSERT_EQ(runs.size(), 4 * kPages - 1);
  size_t i = 0;
  for (uint32_t log = 0; log < 4; ++log) {
    const uint32_t pages = log == 0 ? kPages - 1 : kPages;
    for (uint32_t k = 0; k < pages; ++k, ++i) {
      EXPECT_EQ(runs[i].first, SM::kRunProgram) << i;
      EXPECT_EQ(runs[i].second, k % 2 == 0 ? kTransferPage : kTransferSecond) << log << " " << k;
    }
  }
  EXPECT_TRUE(prog.Chip(0)->IsErased(0, 5));
}

// ---- "Verify Level" and "Verify After Programming" ----

TEST_F(SmPath, VerifyLevelAndVerifyAfterProgramming) {
  Start(4, {}, {{"Verify Level", 25}, {"Verify After Programming", 1}});
  // A cell of page 9 of block 3 on DUT 3 that is already programmed to 0: the image's 1 cannot be written.
  // The verify that follows each program compares the data bits, not the status bits the checks compare.
  std::vector<uint8_t> stuck(kPage, 0xFF);
  stuck[100] = 0xF7;
  prog.Chip(3)->PokePage(3, 9, stuck.data());
  image[(3 * kPages + 9) * kPage + 100] = 0xFF;
  sim::CallResult r = Program();
  ASSERT_TRUE(r.Ok()) << r.message;
  EXPECT_EQ(r.value, 0) << "the host lets the others go on";
  ExpectReports({{AlgorithmTypes::PROGRAM, 0x8, 3u << 12 | 10}}, __LINE__);
  EXPECT_EQ(prog.fpga.Load(SM::kConfig), 0x0335u) << "interleaved verify";
  EnableAll();

  // Flips on page 15 (the last one examined) and page 20 (beyond) of blocks 1 and 2.
  Flip(1, 1, 15, 1);
  Flip(2, 2, 20, 1);
  prog.host.ClearRecords();
  uint64_t reads = 0;
  for (unsigned dut = 0; dut < 4; ++dut) reads += prog.Chip(dut)->Stats().page_reads;
  r = Verify(kHostOpVerify);
  EXPECT_EQ(r.value, 0);
  EXPECT_TRUE(prog.host.FailReports().empty());
  EXPECT_TRUE(DebugHas("Verify After Programming - Skip separate Verify"));
  uint64_t reads_after = 0;
  for (unsigned dut = 0; dut < 4; ++dut) reads_after += prog.Chip(dut)->Stats().page_reads;
  EXPECT_EQ(reads_after, reads) << "no chip touched";

  // A verify run as part of a read verifies, the first 16 pages of each block.
  const uint64_t runs = prog.sequencer.Runs();
  r = Verify(kHostOpRead);
  EXPECT_EQ(r.value, 0);
  ExpectReports({{AlgorithmTypes::VERIFY, 0x2, 1u << 12 | 15}, {AlgorithmTypes::VERIFY, 0x8, 3u << 12 | 10}}, __LINE__);
  EXPECT_TRUE(DebugHas("StdNand::Verify_SM() - Verifying 16 device pages per device block"));
  EXPECT_EQ(prog.sequencer.Runs() - runs, 16u * 4) << "16 compares a block";
  EnableAll();

  // The blank check examines as many pages; a dirty page 15 is found, a dirty page 20 is not.
  std::vector<uint8_t> dirty(kPage, 0xFF);
  dirty[2100] = 0xFE;
  prog.Chip(0)->PokePage(8, 15, dirty.data());
  prog.Chip(0)->PokePage(9, 20, dirty.data());
  prog.host.SelectAll(kSelectProgram, false);
  for (uint32_t b : {7u, 8u, 9u}) prog.host.Select(kSelectProgram, b, true);
  prog.host.ClearRecords();
  r = Blank();
  EXPECT_EQ(r.value, 0);
  ExpectReports({{AlgorithmTypes::BLANKCHECK, 0x1, 8u << 12 | 15}}, __LINE__);
  EXPECT_EQ(prog.host.FailReports()[0].data, 0xFFFF);
  EXPECT_TRUE(DebugHas("StdNand::BlankCheck_SM() - Checking 16 device pages per device block"));

  // No host memory for the erased page: 553 naming the buffer, and the machine has let go of the bus.
  prog.host.RefuseAllocFrom(prog.host.AllocCalls() + 1);
  r = Blank();
  prog.host.ClearAllocRefusals();
  ASSERT_TRUE(r.raised);
  EXPECT_EQ(r.code, 553u);
  EXPECT_EQ(r.message, "No Enough Memory for the blank-check page buffer!");
  EXPECT_EQ(prog.fpga.Load(SM::kSwitchData), 0u);
}

// ---- Program failures ----

struct FailCase {
  const char* name;
  unsigned dut;
  uint32_t page;  // of the block programmed: the first failing page
  uint8_t answer;
  int result;
  uint8_t mask;
  uint32_t address;  // the page being set up when the result came in; the page count at the end of the block
};

TEST_F(SmPath, NoProgramFailurePassesAsSuccess) {
  const FailCase cases[] = {
      {"last page of a block, go on", 2, 63, 1, 0, 0x4, 1u << 12 | 64},
      {"last page of a block, stop", 2, 63, 0, 6, 0x4, 1u << 12 | 64},
      {"middle of a block, go on", 1, 5, 1, 0, 0x2, 1u << 12 | 6},
      {"middle of a block, stop", 0, 5, 0, 6, 0x1, 1u << 12 | 6},
  };
  Start(3, {{2, {40}}});
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (unsigned dut = 0; dut < 4; ++dut) {
      prog.Chip(dut)->Wipe();
      prog.Chip(dut)->ClearStats();
    }
    Mark();
    EnableAll();
    prog.Chip(c.dut)->Faults().program_fail_after = kPages + c.page;  // block 0, then block 1 up to the page
    prog.host.ClearRecords();
    prog.host.PushFailAnswer(c.answer);
    const sim::CallResult r = Program();
    ASSERT_TRUE(r.Ok()) << r.message;
    EXPECT_EQ(r.value, c.result);
    ExpectReports({{AlgorithmTypes::PROGRAM, c.mask, c.address}}, __LINE__);
    EXPECT_EQ(prog.Chip(c.dut)->Stats().programs, kPages + c.page + 1u) << "nothing after the failure";
    // On a stop nothing more is started: the page whose set-up took the report stays erased everywhere.
    for (unsigned dut = 0; dut < 4; ++dut) {
      if (dut == c.dut) continue;
      const uint64_t expected = c.answer != 0 ? 3 * kPages : kPages + std::min(c.page + 1, kPages);
      EXPECT_EQ(prog.Chip(dut)->Stats().programs, expected) << dut;
    }
    prog.Chip(c.dut)->ClearFaults();
  }

  // The machine itself times out: every socket failed; a socket's chip stays busy: that socket.
  struct MachineCase {
    const char* name;
    void (*inject)(sim::Programmer&);
    uint8_t mask;
  };
  const MachineCase machine_cases[] = {
      {"machine timeout", [](sim::Programmer& p) { p.sequencer.Faults().machine_timeouts = 1; }, 0xF},
      {"socket timeout", [](sim::Programmer& p) { p.sequencer.Faults().socket_timeouts = 0x8; }, 0x8},
  };
  for (const MachineCase& c : machine_cases) {
    SCOPED_TRACE(c.name);
    EnableAll();
    c.inject(prog);
    prog.host.ClearRecords();
    prog.host.PushFailAnswer(0);
    const sim::CallResult r = Program(2, 1);
    ASSERT_TRUE(r.Ok()) << r.message;
    EXPECT_EQ(r.value, 6);
    ASSERT_FALSE(prog.host.FailReports().empty());
    EXPECT_EQ(prog.host.FailReports()[0].op, AlgorithmTypes::PROGRAM);
    EXPECT_EQ(prog.host.FailReports()[0].mask, c.mask);
    EXPECT_EQ(prog.host.FailReports()[0].address, 2u << 12 | 1);
    EXPECT_TRUE(prog.host.HostFaults().empty());
    prog.sequencer.ClearFaults();
  }

  // A bad-block mark in the image ends the pass with 553: the page before it has had its result taken and the
  // machine has let go of the bus.
  for (unsigned dut = 0; dut < 4; ++dut) prog.Chip(dut)->Wipe();
  Mark();
  EnableAll();
  prog.Chip(1)->Faults().program_fail_after = 0;  // counted from the wipe
  image[(0 * kPages + 1) * kPage + 2048] = 0x00;
  prog.host.ClearRecords();
  const sim::CallResult raised = Program(0, 1);
  ASSERT_TRUE(raised.raised);
  EXPECT_EQ(raised.code, 553u);
  ExpectReports({{AlgorithmTypes::PROGRAM, 0x2, 0u << 12 | 1}}, __LINE__);
  for (uintptr_t mask : {SM::kSwitchData, SM::kSwitchControl, SM::kSwitchPins}) EXPECT_EQ(prog.fpga.Load(mask), 0u);
  EXPECT_FALSE(nand->m_bSmProgOutstanding);
  prog.Chip(1)->ClearFaults();
}

// ---- Bit errors ----

TEST_F(SmPath, BitErrorsWithinAndBeyondTheAllowance) {
  Start(2, {}, {{"Error bits allowed in one page", 4}});
  ASSERT_EQ(Program().value, 0);
  // Page 7: 3, 4 and 5 flipped bits; only the socket beyond the allowance is reported.
  Flip(0, 0, 7, 3);
  Flip(1, 0, 7, 4);
  Flip(2, 0, 7, 5);
  // The last page of block 0 fails on DUT 3: reported once, after the block, with that page's address.
  Flip(3, 0, 63, 6);
  sim::CallResult r = Verify();
  EXPECT_EQ(r.value, 0);
  ExpectReports({{AlgorithmTypes::VERIFY, 0x4, 0u << 12 | 8}, {AlgorithmTypes::VERIFY, 0x8, 0u << 12 | 63}}, __LINE__);
  EXPECT_TRUE(LogHas("Verify blk 0 page 8 - fail Skt2 (5 bit-errors)"));
  EXPECT_TRUE(LogHas("Verify blk 0 page 64 - fail Skt1 (6 bit-errors)"));
  EXPECT_EQ(prog.host.EventLog().size(), 2u) << "the sockets within the allowance pass silently";
  EnableAll();

  // With the largest allowance a count of 14 passes; the counters stop at 15, which is never forgiven.
  nand->m_ErrBitsAllowed = 16;
  for (unsigned dut = 0; dut < 4; ++dut) {
    prog.Chip(dut)->Wipe();
  }
  ASSERT_EQ(Program().value, 0);
  Flip(0, 1, 30, 14);
  Flip(1, 1, 30, 15);
  Flip(2, 1, 30, 40);
  prog.host.ClearRecords();
  prog.host.PushFailAnswer(0);
  r = Verify();
  EXPECT_EQ(r.value, 11);
  ExpectReports({{AlgorithmTypes::VERIFY, 0x6, 1u << 12 | 31}}, __LINE__);
  EXPECT_TRUE(LogHas("Verify blk 1 page 31 - fail Skt3 (15 bit-errors)"));
  EXPECT_TRUE(LogHas("Verify blk 1 page 31 - fail Skt2 (15 bit-errors)"));
  // The machine keeps that compare's result (DUT 0 differed too, forgiven) until its next compare ends or it is
  // reset: reading clears nothing, which is why a result is only collected for a compare that is outstanding.
  NANDHardwareAPI* sm = nand->m_nand_api_p;
  EXPECT_EQ(sm->SM_VerData_GetResult(), 0x7);
  EXPECT_EQ(sm->SM_VerData_GetResult(), 0x7);
  EXPECT_EQ(platform::RegRead32(sm->m_SM_BITERR_REG), 0x0FFEu);
  sm->SM_Clear();
  EXPECT_EQ(sm->SM_VerData_GetResult(), 0);
  EnableAll();

  // A socket that timed out in a compare is reported as that socket.
  prog.sequencer.Faults().socket_timeouts = 0x1;
  prog.host.ClearRecords();
  prog.host.PushFailAnswer(0);
  r = Verify();
  EXPECT_EQ(r.value, 11);
  ExpectReports({{AlgorithmTypes::VERIFY, 0x1, 0u << 12 | 1}}, __LINE__);
  EXPECT_TRUE(prog.host.HostFaults().empty());
  prog.sequencer.ClearFaults();
}

// The interleaved verify of "Verify After Programming" judges a page as the separate verifies do: a socket whose
// page reads back within the allowance passes, one beyond it is reported once, on the page being set up.
TEST_F(SmPath, VerifyAfterProgrammingKeepsTheBitErrorAllowance) {
  Start(2, {}, {{"Error bits allowed in one page", 2}, {"Verify After Programming", 1}});
  struct Case {
    unsigned bits;  // flipped at every page read on DUT 1
    bool fails;
  };
  for (const Case c : {Case{2, false}, Case{3, true}}) {
    SCOPED_TRACE(c.bits);
    for (unsigned dut = 0; dut < 4; ++dut) prog.Chip(dut)->Wipe();
    EnableAll();
    prog.host.ClearRecords();
    prog.Chip(1)->Faults().read_bit_errors = c.bits;
    PlainPath(false);
    sim::CallResult r = Program();
    ASSERT_TRUE(r.Ok()) << r.message;
    EXPECT_EQ(r.value, 0);
    if (c.fails) {
      ExpectReports({{AlgorithmTypes::PROGRAM, 0x2, 0u << 12 | 1}}, __LINE__);
      EXPECT_TRUE(LogHas("Verify blk 0 page 1 - fail Skt3 (3 bit-errors)"));
    } else {
      EXPECT_TRUE(prog.host.FailReports().empty());
    }
    // Within the allowance the socket stays in to the end of the image.
    if (!c.fails) {
      EXPECT_EQ(prog.Chip(1)->Page(1, kPages - 1), ImagePage(1, kPages - 1));
    }

    // The separate verifies, on the machine (as part of a read) and on the plain path, give the same verdict.
    for (const bool plain : {false, true}) {
      SCOPED_TRACE(plain ? "plain verify" : "machine verify");
      EnableAll();
      prog.host.ClearRecords();
      PlainPath(plain);
      r = Verify(plain ? kHostOpVerify : kHostOpRead);
      EXPECT_EQ(r.value, 0);
      ASSERT_EQ(prog.host.FailReports().size(), c.fails ? 1u : 0u);
      if (c.fails) {
        EXPECT_EQ(prog.host.FailReports()[0].mask, 0x2);
      }
    }
    prog.Chip(1)->ClearFaults();
  }
  PlainPath(false);
}

// ---- A socket the host took out ----

// A socket the machine names in every result (a stuck status or compare result) is reported once: the host took
// it out, and a stop answered to a later report would end the pass for the healthy sockets too.
TEST_F(SmPath, ASocketTheHostTookOutIsNotReportedAgain) {
  struct Case {
    const char* name;
    void (*inject)(sim::Programmer&);
    const char* op;
    AlgorithmTypes::DEV_OP_E reported;
    uint32_t address;
  };
  const auto timeout = [](sim::Programmer& p) { p.sequencer.Faults().socket_timeouts = 0x8; };
  const auto compare = [](sim::Programmer& p) { p.sequencer.Faults().compare_result = 0x8; };
  const Case cases[] = {
      {"program, socket timeout", timeout, "program", AlgorithmTypes::PROGRAM, 0u << 12 | 1},
      {"verify, socket timeout", timeout, "verify", AlgorithmTypes::VERIFY, 0u << 12 | 1},
      {"verify, compare result", compare, "verify", AlgorithmTypes::VERIFY, 0u << 12 | 1},
      {"blank check, socket timeout", timeout, "blank", AlgorithmTypes::BLANKCHECK, 0u << 12 | 0},
      {"blank check, compare result", compare, "blank", AlgorithmTypes::BLANKCHECK, 0u << 12 | 0},
  };
  Start(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string op = c.op;
    for (unsigned dut = 0; dut < 4; ++dut) prog.Chip(dut)->Wipe();
    if (op == "verify") {
      ASSERT_EQ(Program().value, 0);
    }
    EnableAll();
    prog.host.ClearRecords();
    c.inject(prog);
    prog.host.PushFailAnswer(1);      // the first report: go on without the socket
    prog.host.SetDefaultFailAnswer(0);  // any later one: stop
    const sim::CallResult r = op == "program" ? Program() : op == "verify" ? Verify() : Blank();
    prog.host.SetDefaultFailAnswer(1);
    prog.sequencer.ClearFaults();
    ASSERT_TRUE(r.Ok()) << r.message;
    EXPECT_EQ(r.value, 0);
    ExpectReports({{c.reported, 0x8, c.address}}, __LINE__);
    if (op == "program") {
      bool written = true;
      for (unsigned dut = 0; dut < 3; ++dut)
        for (uint32_t log = 0; log < 2; ++log)
          for (uint32_t p = 0; p < kPages; ++p) written = written && prog.Chip(dut)->Page(log, p) == ImagePage(log, p);
      EXPECT_TRUE(written) << "the healthy sockets hold the whole image";
    }
  }
}

// ---- Pages handed per socket ----

// The Skip-free identity layout with one buffer per socket on chosen pages (byte 0 carries the DUT number), some
// of them without a buffer for some sockets; the image's own buffer on every other page.
class MixedScheme : public BadBlockMgr {
 public:
  explicit MixedScheme(const BB_SCHEME_PARAMS& p)
      : BadBlockMgr(p.dev_blocks, p.img_blocks, p.pages_per_blk, p.blk_bad_max, p.page_size, p.spare_size,
                    p.flashapi_p, p.data_width, 0, 0, 0, 0, 0, 0) {}
  int BlockNumTranslate(uint32_t log, uint32_t* phys) override {
    for (unsigned s = 0; s < kSockets; ++s) phys[s] = log;
    return 0;
  }
  uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
  uint32_t NumBlocksReadGet() override { return m_dev_blocks; }
  int PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    const auto it = per_socket.find(page);
    if (it == per_socket.end() || data[0] == nullptr) return 0;
    uint8_t* shared = data[0];
    mode = DATA_MODE_PER_SOCKET;
    for (unsigned s = 0; s < kSockets; ++s) {
      buffers[s].assign(shared, shared + kPage);
      buffers[s][0] = static_cast<uint8_t>(0xD0 + s);
      data[s] = (it->second & (1u << s)) ? buffers[s].data() : nullptr;
    }
    return 0;
  }
  std::map<uint32_t, uint8_t> per_socket;  // page -> DUTs with a buffer
  std::vector<uint8_t> buffers[kSockets];
};

TEST_F(SmPath, PagesHandedPerSocketRunOnTheProcessor) {
  Start(3);
  BadBlockMgr::BB_SCHEME_PARAMS p{16384, 16384, 64, 320, 2048, 64, &prog.host, 8, 0, 0, 0, 0, 0};
  BadBlockMgr::DeleteObj(nand->m_bb_mgr_p);
  MixedScheme* scheme = new (BadBlockMgr::ALIGNED_BUF) MixedScheme(p);
  scheme->Initialize();
  nand->m_bb_mgr_p = scheme;
  scheme->per_socket = {{10, 0xF}, {20, 0x5}};  // page 20: DUTs 0 and 2 only

  prog.fpga.EnableAccessLog(true);
  sim::CallResult r = Program(0, 1);
  prog.fpga.EnableAccessLog(false);
  ASSERT_TRUE(r.Ok()) << r.message;
  EXPECT_EQ(r.value, 0);
  EXPECT_TRUE(prog.host.FailReports().empty());
  for (unsigned dut = 0; dut < 4; ++dut) {
    std::vector<uint8_t> own = ImagePage(0, 10);
    own[0] = static_cast<uint8_t>(0xD0 + dut);
    EXPECT_EQ(prog.Chip(dut)->Page(0, 10), own) << dut;
    EXPECT_EQ(prog.Chip(dut)->Page(0, 11), ImagePage(0, 11)) << "the machine again";
    if (dut == 0 || dut == 2) {
      own = ImagePage(0, 20);
      own[0] = static_cast<uint8_t>(0xD0 + dut);
      EXPECT_EQ(prog.Chip(dut)->Page(0, 20), own) << dut;
    } else {
      EXPECT_TRUE(prog.Chip(dut)->IsErased(0, 20)) << dut;
    }
  }
  EXPECT_EQ(ActiveDUTMaskGet(), 0xF) << "the parked sockets are back";
  // The processor's bus cycles of those pages ran with the machine's switches released, its runs with them set.
  const auto runs = Runs();
  EXPECT_EQ(runs.size(), kPages - 2);
  uint32_t data_switch = 0;
  uint64_t processor_writes = 0, switched_writes = 0, unswitched_starts = 0;
  for (const sim::FpgaAccess& a : prog.fpga.AccessLog()) {
    if (!a.write) continue;
    if (a.offset == SM::kSwitchData) data_switch = a.value;
    if (a.offset == sim::FpgaModel::kGangData) {
      ++processor_writes;
      if (data_switch != 0) ++switched_writes;
    }
    if (a.offset == SM::kControl && (a.value & 0x700) != 0 && data_switch != 0xFF) ++unswitched_starts;
  }
  EXPECT_GT(processor_writes, 2u * 2112);
  EXPECT_EQ(switched_writes, 0u);
  EXPECT_EQ(unswitched_starts, 0u);

  r = Verify(0, 1);
  EXPECT_EQ(r.value, 0);
  EXPECT_TRUE(prog.host.FailReports().empty());
  Flip(1, 0, 10, 1);
  r = Verify(0, 1);
  EXPECT_EQ(r.value, 0);
  ExpectReports({{AlgorithmTypes::VERIFY, 0x2, 0u << 12 | 10}}, __LINE__);
  EnableAll();

  // A per-socket page's own program status is checked, with its address.
  prog.Chip(3)->Faults().program_fail_after = prog.Chip(3)->Stats().programs + 10;
  prog.host.ClearRecords();
  r = Program(1, 1);
  EXPECT_EQ(r.value, 0);
  ExpectReports({{AlgorithmTypes::PROGRAM, 0x8, 1u << 12 | 10}}, __LINE__);
  prog.Chip(3)->ClearFaults();
  EnableAll();

  // The page before a page that parks sockets fails on a socket that is parked next: its result comes in first,
  // so the host's stop counts.
  prog.Chip(1)->Faults().program_fail_after = prog.Chip(1)->Stats().programs + 19;
  prog.host.ClearRecords();
  prog.host.PushFailAnswer(0);
  r = Program(2, 1);
  EXPECT_EQ(r.value, 6);
  ExpectReports({{AlgorithmTypes::PROGRAM, 0x2, 2u << 12 | 20}}, __LINE__);
  for (unsigned dut = 0; dut < 4; ++dut) EXPECT_TRUE(prog.Chip(dut)->IsErased(2, 20)) << dut;
  prog.Chip(1)->ClearFaults();
  EnableAll();
}

}  // namespace stdnand_sm_test
