// NAND bus driver: the sequence machine's set-up, buffer loading, reset and result classification.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/FpgaRegs.h"
#include "nand/NANDAPI.h"
#include "support/SimFixture.h"

namespace nandapi_sm_test {

using sim::FpgaModel;
using A = NANDHardwareAPI;

// The machine's registers are reached whatever the version. Tests whose behaviour does not depend on the
// accelerated version use a standard one with the revision they need: the accelerated version runs the
// self-tests at every Initialize.
constexpr uint16_t kStandard = 0x0100;

// Calls the driver's sequence-machine methods one by one on a simulated FPGA and checks the words
// they leave in registers and buffers, the order of their accesses and the results they return.
// Init sets version and revision and initializes the driver, creating it on first use; Call turns
// a raised error into a result that can be inspected. StartLog and Logged record accesses, while
// Status and mapped handlers script what the machine answers. Handlers and stuck bits stay active
// until removed, so a test takes them away before a step that needs a healthy machine.
class SeqMachine : public SimFixture {
 protected:
  void TearDown() override {
    if (api != nullptr) NANDHardwareAPI::DeleteObj(api);
    SimFixture::TearDown();
  }
  // May be called repeatedly in one test: the same driver object is initialized again under the
  // new version and revision.
  void Init(uint16_t version, uint8_t revision) {
    prog.fpga.SetVersion(version, revision);
    if (api == nullptr) api = NANDHardwareAPI::CreateObj();
    sim::CallResult r = prog.host.Call("Initialize", [&] { return api->Initialize(&prog.host, false); });
    ASSERT_TRUE(r.Ok()) << r.message;
  }
  template <class F>
  sim::CallResult Call(F&& fn) {
    return prog.host.Call("op", std::forward<F>(fn));
  }
  // Clearing the log drops the accesses made by Init and by earlier steps, so exact counts and
  // sequences can be expected afterwards.
  void StartLog() {
    prog.fpga.ClearAccessLog();
    prog.fpga.EnableAccessLog(true);
  }
  // Values come back in the order of access, which lets a reset pulse be compared as the pair
  // 0x10000, 0.
  std::vector<uint32_t> Logged(uintptr_t offset, bool write) const {
    std::vector<uint32_t> values;
    for (const auto& a : prog.fpga.AccessLog())
      if (a.offset == offset && a.write == write) values.push_back(a.value);
    return values;
  }
  uint32_t Load(uintptr_t offset) const { return prog.fpga.Load(offset); }
  // Scripts the status the machine answers with.
  void Status(uint32_t value) {
    // The value is captured by copy, so the handler may outlive this call. Reads keep returning it
    // even after a reset pulse, while the writes still appear in the access log.
    prog.fpga.MapHandler(A::kSmCtrl, {[value](unsigned) { return value; }, nullptr});
  }

  NANDHardwareAPI* api = nullptr;
};

NAND_API_PARMS Parms(uint32_t page, uint32_t cycles, uint32_t width, uint32_t ws, bool two_byte,
                     uint32_t delay = 0) {
  NAND_API_PARMS p{};
  p.PageSize = page;
  p.NumAddrBytes = cycles;
  p.DataWidth = width;
  p.WaitStates = ws;
  p.TwoByteReadCmd = two_byte;
  p.uSdelayBusyPoll = delay;
  return p;
}

TEST_F(SeqMachine, ConfigurationAndTransferWords) {
  Init(kStandard, 4);
  // In the configuration word, the low digit holds the address cycles cut to three bits (13 gives
  // 5), 0x10 the two-byte read command, 0x300 or 0x400 the 8- or 16-bit width, and the top digit
  // the wait states. So 5 cycles, 8 bits, 3 wait states and a one-byte command give 0x3305. The
  // transfer word keeps the low 16 bits of the page size: 0x12345 becomes 0x2345.
  const struct {
    NAND_API_PARMS parms;
    uint32_t config, transfer, data_mask, second;  // second: transfer word for the second buffer
  } cases[] = {
      {Parms(2112, 5, 8, 0, true), 0x0315, 0x0840, 0xFF, 0x60000840u},
      {Parms(2112, 5, 8, 3, false), 0x3305, 0x0840, 0xFF, 0x60000840u},
      {Parms(1056, 4, 16, 9, true), 0x1414, 0x0420, 0xFFFF, 0x30000420u},
      {Parms(0x12345, 13, 8, 0, false), 0x0305, 0x2345, 0xFF, 0x60002345u},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(Call([&] { api->SM_InitNandParameters(&c.parms); }).Ok());
    EXPECT_EQ(Load(A::kSmCount), c.config);
    EXPECT_EQ(Load(A::kSmStartAddr), c.transfer);
    // The data mask follows the width last passed to SM_InitNandParameters, so this call has to
    // come after it.
    api->SM_SetSwitchMask();
    EXPECT_EQ(Load(A::kSmSwitchMask1), c.data_mask);
    // For the second buffer, the upper half of the transfer word carries the buffer's position,
    // 0x6000 for 8-bit and 0x3000 for 16-bit parts at revision 4. The lower half remains the
    // count.
    api->SM_DataWriteBuff8(c.parms.PageSize, true);
    EXPECT_EQ(Load(A::kSmStartAddr), c.second);
    EXPECT_EQ(Load(A::kSmCtrl), A::kSmCtrlProgram);
  }
  EXPECT_TRUE(DebugHas("NandAPI params: PageSize=2112\tNumAddrBytes=5\tTwoByteReadCmd=1\tWaitStates=0"));
  EXPECT_TRUE(DebugHas("NandAPI params: PageSize=1056\tNumAddrBytes=4\tTwoByteReadCmd=1\tWaitStates=1"));

  api->SM_DataWriteBuff8(2112, false);
  EXPECT_EQ(Load(A::kSmStartAddr), 0x0840u);
  EXPECT_EQ(api->SM_DataCompareBuff8(2112, false, false), 0);
  EXPECT_EQ(Load(A::kSmCtrl), A::kSmCtrlCompare);
  // The count is cut to 16 bits here as well: 0x10040 becomes 0x0040. The last argument selects
  // the interleaved compare command.
  EXPECT_EQ(api->SM_DataCompareBuff8(0x10040, false, true), 0);
  EXPECT_EQ(Load(A::kSmStartAddr), 0x0040u);
  EXPECT_EQ(Load(A::kSmCtrl), A::kSmCtrlCompareInterleaved);

  // A width of 12 is neither 8 nor 16 and must raise rather than be rounded to one of them.
  NAND_API_PARMS odd = Parms(2112, 5, 12, 0, true);
  sim::CallResult r = Call([&] { api->SM_InitNandParameters(&odd); });
  EXPECT_EQ(r.code, 32u);
  EXPECT_EQ(r.message, "unsupported data width");
}

TEST_F(SeqMachine, ConfigurationIsReadBackAfterABufferMemoryWrite) {
  Init(kStandard, 4);
  NAND_API_PARMS p = Parms(2112, 5, 8, 0, true);
  StartLog();
  ASSERT_TRUE(Call([&] { api->SM_InitNandParameters(&p); }).Ok());
  std::vector<std::string> seq;
  for (const auto& a : prog.fpga.AccessLog())
    if (a.offset == A::kSmCount || a.offset == A::kSmStartAddr || a.offset == A::kDataBram)
      seq.push_back((a.write ? "W" : "R") + std::to_string(a.offset));
  const std::string count = std::to_string(A::kSmCount), start = std::to_string(A::kSmStartAddr),
                    bram = std::to_string(A::kDataBram);
  // For each register, a write to the data buffer has to stand between the write and the read
  // back. Reading straight after the write would change this sequence and fail the test.
  EXPECT_EQ(seq, (std::vector<std::string>{"W" + count, "W" + bram, "R" + count, "W" + start, "W" + bram,
                                           "R" + start}));

  // The configuration 0x0315 reads back as 0x0B15 with this bit stuck at 1, so the first verify
  // raises.
  prog.fpga.InjectStuckBits(A::kSmCount, 0, 0x0800);
  EXPECT_EQ(Call([&] { api->SM_InitNandParameters(&p); }).message, "SM_COUNT_REG verify fail");
  // The count register is verified first, so its fault has to go before the start-address check
  // can be reached. There, 0x0840 reads back as 0x0800.
  prog.fpga.ClearFaults();
  prog.fpga.InjectStuckBits(A::kSmStartAddr, 0x0040, 0);
  sim::CallResult r = Call([&] { api->SM_InitNandParameters(&p); });
  EXPECT_EQ(r.code, 32u);
  EXPECT_EQ(r.message, "m_SM_START_ADDR_REG verify fail");
}

TEST_F(SeqMachine, BusyPollDelayAndExternalPinResetDependOnTheRevision) {
  const struct {
    uint16_t version;
    uint8_t revision;
    uint32_t delay_us;
    bool written;
    const char* line;  // debug line, NULL: none
  } cases[] = {
      {0x0100, 1, 100, false, "*WARNNING, Delay before busy poll NOT supportted while uSdelayBusyPoll = #100!!!!!"},
      {0xF110, 5, 750, false, "*WARNNING, Delay before busy poll NOT supportted while uSdelayBusyPoll = #750!!!!!"},
      {0xF110, 6, 750, true, "*m_SM_BUSYWAIT_REG = #36000(clks at 48Mhz)"},
      {0xF111, 7, 0, true, "*m_SM_BUSYWAIT_REG = #0(clks at 48Mhz)"},
  };
  for (const auto& c : cases) {
    Init(c.version, c.revision);
    NAND_API_PARMS p = Parms(2112, 5, 8, 0, true, c.delay_us);
    StartLog();
    api->SM_InitNandParameters(&p);
    // The wait is counted in 48 MHz clocks, 48 to the microsecond: 750 us give 36000. From
    // revision 6 the register is written even for a delay of 0; below that it is left alone and a
    // nonzero delay only brings the warning.
    EXPECT_EQ(Logged(A::kSmBusyWait, true),
              c.written ? std::vector<uint32_t>{c.delay_us * 48} : std::vector<uint32_t>{})
        << c.revision;
    EXPECT_TRUE(DebugHas(c.line)) << c.line;

    // From revision 5 the reset to defaults also switches the external pins off.
    if (c.version == 0x0100) continue;
    // The mode register is set to a nonzero value first, so that a 0 afterwards proves the reset
    // wrote it. The cases that get here have revisions 5 to 7; DefaultsAreWrittenAndReadBack
    // covers revision 4, where the value stays.
    prog.fpga.SetRegister(fpga::SKT_MODE_REG, 0x4000);
    ASSERT_TRUE(Call([&] { api->SetFPGADefaults(); }).Ok());
    EXPECT_EQ(prog.fpga.Register(fpga::SKT_MODE_REG), c.revision >= 5 ? 0u : 0x4000u);
  }
  NAND_API_PARMS quiet = Parms(2112, 5, 8, 0, true, 0);
  // The loop above has already logged warnings, so only lines added from here on are searched. A
  // delay of 0 needs no register and must stay silent on revision 1.
  const size_t lines = Debug().size();
  Init(kStandard, 1);
  api->SM_InitNandParameters(&quiet);
  const std::vector<std::string> all = Debug();
  for (size_t i = lines; i < all.size(); ++i) EXPECT_EQ(all[i].find("WARNNING"), std::string::npos) << all[i];
}

TEST_F(SeqMachine, CopyKeepsBufferOrderAndNeverReadsPastTheSource) {
  Init(kStandard, 4);
  std::vector<uint8_t> page(2113);  // exactly the source: a read past its end is caught by the sanitizer build
  // The multiplier is odd, so the byte values repeat only after 256 positions and swapped or
  // shifted bytes show up. The first half-word is 0x010E, from bytes 1 and 14.
  for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(i * 13 + 1);
  StartLog();
  api->CopyData2BRAM(page.data(), false, 2113);
  // 2113 bytes are 528 full 32-bit words and one byte. Word 528 is written once, as that byte
  // followed by three bytes of 0xFF, instead of reading on in the source.
  EXPECT_EQ(Logged(A::kDataBram + 4 * 528, true).size(), 1u);
  EXPECT_EQ(prog.fpga.AccessLog().size(), 529u) << "2113 bytes are 529 words";
  for (uint32_t w = 0; w < 1056; ++w)
    ASSERT_EQ(prog.fpga.BufferWord(0, w), (page[2 * w] << 8) | page[2 * w + 1]) << w;
  EXPECT_EQ(prog.fpga.BufferWord(0, 1056), (page[2112] << 8) | 0xFF) << "last word padded";
  EXPECT_EQ(prog.fpga.BufferWord(0, 1057), 0xFFFF);

  // An odd source address and a length of 6 leave two bytes for the last word, whose lower half
  // must be the 0xFFFF padding.
  api->CopyData2BRAM(page.data() + 1, true, 6);
  EXPECT_EQ(prog.fpga.BufferWord(2, 0), (page[1] << 8) | page[2]);
  EXPECT_EQ(prog.fpga.BufferWord(2, 2), (page[5] << 8) | page[6]);
  EXPECT_EQ(prog.fpga.BufferWord(2, 3), 0xFFFF);

  std::vector<uint8_t> big(8193, 0x5A);
  // 8192 bytes are the most that fit at revision 4 and reach half-word 4095. One byte more is
  // refused for either buffer before the first write, which the emptied access log proves.
  api->CopyData2BRAM(big.data(), true, 8192);
  EXPECT_EQ(prog.fpga.BufferWord(2, 4095), 0x5A5A);
  prog.fpga.ClearAccessLog();
  for (bool second : {false, true}) {
    sim::CallResult r = Call([&] { api->CopyData2BRAM(big.data(), second, 8193); });
    ASSERT_TRUE(r.raised);
    EXPECT_EQ(r.code, 32u);
    EXPECT_EQ(r.file, "NANDAPI");
  }
  EXPECT_TRUE(prog.fpga.AccessLog().empty()) << "nothing written when the length does not fit";
}

TEST_F(SeqMachine, BelowRevision4TheSecondBufferIsTheUpperHalf) {
  Init(kStandard, 3);
  NAND_API_PARMS p8 = Parms(2112, 5, 8, 0, true), p16 = Parms(1056, 4, 16, 0, true);
  api->SM_InitNandParameters(&p8);
  api->SM_DataWriteBuff8(2112, true);
  // The offset counts transfers, not bytes: the upper half starts at byte 0x1000, which is 0x1000
  // transfers of 8 bits but 0x0800 of 16. The position field goes from 0x3000 to 0x2800
  // accordingly.
  EXPECT_EQ(Load(A::kSmStartAddr), 0x30000840u) << "offset 0x1000";
  api->SM_InitNandParameters(&p16);
  api->SM_DataWriteBuff8(1056, true);
  EXPECT_EQ(Load(A::kSmStartAddr), 0x28000420u) << "offset 0x0800";

  const uint8_t bytes[4] = {0x12, 0x34, 0x56, 0x78};
  prog.fpga.SetBufferWord(2, 0, 0xBEEF);
  api->CopyData2BRAM(bytes, true, 4);
  // Byte offset 0x1000 is half-word 0x800 of the first buffer. The mark in buffer 2 shows that the
  // separate memory is not touched below revision 4.
  EXPECT_EQ(prog.fpga.BufferWord(0, 0x800), 0x1234);
  EXPECT_EQ(prog.fpga.BufferWord(0, 0x801), 0x5678);
  EXPECT_EQ(prog.fpga.BufferWord(2, 0), 0xBEEF);

  std::vector<uint8_t> half(0x1001, 0x11);
  EXPECT_TRUE(Call([&] { api->CopyData2BRAM(half.data(), true, 0x1000); }).Ok());
  EXPECT_EQ(prog.fpga.BufferWord(0, 0xFFF), 0x1111);
  // With the memory split in two, 0x1000 bytes is the limit for both halves. A longer copy into
  // the first one would run into the second.
  for (bool second : {false, true}) EXPECT_EQ(Call([&] { api->CopyData2BRAM(half.data(), second, 0x1001); }).code, 32u);
}

TEST_F(SeqMachine, ClearHoldsTheResetForOneTimerTickAcrossAWrap) {
  Init(kStandard, 4);
  std::vector<std::pair<uint32_t, uint16_t>> writes;  // value, timer-1 counter at the write
  // Reading 0 lets SM_Clear find the machine idle and reset. The write handler notes the timer
  // with each value, so the length of the pulse can be measured in ticks.
  prog.fpga.MapHandler(A::kSmCtrl, {[](unsigned) { return 0u; }, [&](uint32_t v, unsigned) {
                                      writes.emplace_back(v, prog.controller.Timer1Counter());
                                    }});
  for (uint16_t start : {uint16_t(0x1000), uint16_t(0xFFFF)}) {
    writes.clear();
    // The clock creeps forward until the microsecond changes, which puts the start just behind a
    // tick. The pulse then has to last until the next one: 0x1000 ends at 0x1001, and 0xFFFF at
    // 0x0000, where a plain greater-than test on the counter would fail.
    const uint64_t us = prog.clock.NowUs();  // start right after a tick
    while (prog.clock.NowUs() == us) prog.clock.AdvanceNs(1);
    prog.controller.SetTimer1Counter(start);
    ASSERT_TRUE(Call([&] { api->SM_Clear(); }).Ok());
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].first, 0x10000u);
    EXPECT_EQ(writes[1].first, 0u);
    EXPECT_EQ(writes[0].second, start);
    EXPECT_EQ(writes[1].second, static_cast<uint16_t>(start + 1));
  }
  // The handler refers to the local vector, so it is removed before the test returns.
  prog.fpga.UnmapHandler(A::kSmCtrl);
}

TEST_F(SeqMachine, ClearReportsEachKindOfFailure) {
  Init(kStandard, 4);
  const struct {
    uintptr_t reg;
    uint32_t value;
    const char* message;
  } cases[] = {
      {A::kSmCtrl, 0x03, "Clear: SM busy fail"},
      {A::kSmCtrl, 0x100, "Clear: SM reset failed"},
      {A::kSmCompQ, 0x01, "Clear: Compare result reset failed"},
      {A::kSmBitErr, 0x10, "Clear: BitError result reset failed"},
  };
  for (const auto& c : cases) {
    // Only one register misbehaves at a time, so each message is tied to its own cause. For the
    // control register, a nonzero low byte means still busy, while 0x100 is idle but not cleared.
    prog.fpga.MapHandler(c.reg, {[&c](unsigned) { return c.value; }, nullptr});
    sim::CallResult r = Call([&] { api->SM_Clear(); });
    prog.fpga.UnmapHandler(c.reg);
    ASSERT_TRUE(r.raised) << c.message;
    EXPECT_EQ(r.code, 32u);
    EXPECT_EQ(r.message, c.message);
  }
  // With the handlers gone the same call succeeds, so the errors came from the scripted values
  // alone.
  EXPECT_TRUE(Call([&] { api->SM_Clear(); }).Ok());
}

struct ResultCase {
  const char* name;
  bool program;
  uint32_t status, comp_q;
  int result;        // -1: raised
  const char* line;  // debug line, NULL: none
};

class Results : public SeqMachine, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(Results, AreClassified) {
  const ResultCase& c = GetParam();
  Init(kStandard, 4);
  Status(c.status);
  prog.fpga.Store(A::kSmCompQ, c.comp_q);
  StartLog();
  const size_t lines = Debug().size();
  sim::CallResult r = Call([&] { return c.program ? api->SM_ProgData_GetResult() : api->SM_VerData_GetResult(); });
  if (c.result < 0) {
    ASSERT_TRUE(r.raised);
    EXPECT_EQ(r.code, 32u);
    EXPECT_EQ(r.message, "VerData_GetResult: invalid SM_COMP_Q_REG");
  } else {
    ASSERT_TRUE(r.Ok());
    EXPECT_EQ(r.value, c.result);
  }
  // Only lines added by the call are compared, and as a whole list, so an extra debug line fails
  // the case as well.
  const std::vector<std::string> all = Debug();
  std::vector<std::string> added(all.begin() + static_cast<long>(lines), all.end());
  EXPECT_EQ(added, c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{});
  // Idle depends on the low status byte alone, so 0x100 counts as done and brings no reset.
  // CompareInvalid raises with an idle machine and therefore has no pulse either.
  const bool idle = (c.status & 0xFF) == 0;
  const std::vector<uint32_t> pulse = idle ? std::vector<uint32_t>() : std::vector<uint32_t>({0x10000, 0});
  EXPECT_EQ(Logged(A::kSmCtrl, true), pulse)
      << "reset pulse after a failure only";
}

// The high digit of the status names the sockets that timed out, and the result repeats it in both
// digits: 0x30 gives 0x33. Bit 0 means the machine itself timed out, and other low bits such as
// 0x0E are unexpected; both give 0xFF. A compare result is merged in, so status 0x20 with mismatch
// 0x01 gives 0x22 | 0x01 = 0x23.
INSTANTIATE_TEST_SUITE_P(
    Table, Results,
    ::testing::Values(
        ResultCase{"ProgramDone", true, 0x100, 0, 0, nullptr},
        ResultCase{"ProgramDutTimeout", true, 0x30, 0, 0x33, "ProgData_GetResult: DUT timeout, mask 0x3"},
        ResultCase{"ProgramMachineTimeout", true, 0x31, 0, 0xFF, "ProgData_GetResult: SM timeout"},
        ResultCase{"ProgramUnexpected", true, 0x0E, 0, 0xFF, "ProgData_GetResult: unexpected failure "},
        ResultCase{"CompareMismatch", false, 0, 0x04, 0x04, nullptr},
        ResultCase{"CompareInvalid", false, 0, 0x104, -1, "VerData_GetResult: SM_COMP_Q_REG return 0x104"},
        ResultCase{"CompareDutTimeout", false, 0x20, 0x01, 0x23, "VerData_GetResult: DUT timeout, mask 0x2"},
        ResultCase{"CompareMachineTimeout", false, 0x01, 0, 0xFF, "VerData_GetResult: SM timeout"},
        ResultCase{"CompareUnexpected", false, 0x02, 0, 0xFF, "VerData_GetResult: unexpected failure "}),
    [](const ::testing::TestParamInfo<ResultCase>& info) { return std::string(info.param.name); });

// With interleaved verify the status names the sockets that read back differently among the busy ones: the compare
// result tells them apart (failed only), and it and the bit errors are read before the reset pulse clears them.
TEST_F(SeqMachine, InterleavedProgramResultKeepsTheCompareApart) {
  struct Case {
    const char* name;
    uint32_t status, comp_q, bit_errors;
    uint8_t plain, interleaved;
    uint32_t errors_out;
  };
  // In the interleaved result, the low digit names the sockets that failed and the high digit
  // those that really timed out. Status 0xB0 with compare 0x3 gives 0xB below and 0xB without 0x3,
  // that is 0x8, above: 0x8B. Compare and bit errors are ignored when the machine is done or has
  // itself timed out.
  const Case cases[] = {
      {"done", 0x100, 0x3, 0x21, 0x00, 0x00, 0},
      {"differed and timed out", 0xB0, 0x3, 0x21, 0xBB, 0x8B, 0x21},
      {"timed out only", 0x80, 0x0, 0x0, 0x88, 0x88, 0},
      {"machine timeout", 0x31, 0x3, 0x21, 0xFF, 0xFF, 0},
  };
  Init(kStandard, 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Status(c.status);
    prog.fpga.Store(A::kSmCompQ, c.comp_q);
    prog.fpga.Store(A::kSmBitErr, c.bit_errors);
    EXPECT_EQ(api->SM_ProgData_GetResult(), c.plain);
    // The start value shows that the method sets the output in each case, also when there are no
    // errors to report and it must become 0.
    uint32_t errors = 0xDEAD;
    StartLog();
    EXPECT_EQ(api->SM_ProgVerData_GetResult(&errors), c.interleaved);
    EXPECT_EQ(errors, c.errors_out);
    // Nothing of the results is read after the reset pulse.
    bool pulsed = false;
    // The pulse clears the compare result and the bit errors, so a read that follows it in the log
    // would come too late.
    for (const auto& a : prog.fpga.AccessLog()) {
      if (a.write && a.offset == A::kSmCtrl && a.value == 0x10000) pulsed = true;
      if (!a.write && (a.offset == A::kSmCompQ || a.offset == A::kSmBitErr)) {
        EXPECT_FALSE(pulsed);
      }
    }
    prog.fpga.UnmapHandler(A::kSmCtrl);
  }
}

TEST_F(SeqMachine, ResultPollsHaveFixedCounts) {
  Init(kStandard, 4);
  for (bool program : {true, false}) {
    const uint32_t polls = program ? 1000001 : 100001;
    // The handler answers busy for the first `busy` reads. With polls - 1 the last permitted read
    // finds the machine idle and the result is 0; with polls it never does, and status 0x10
    // becomes 0x11. The read count is the same in both cases, so the status is not read again
    // after the timeout.
    for (uint32_t busy : {polls - 1, polls}) {
      uint32_t reads = 0;
      prog.fpga.MapHandler(A::kSmCtrl, {[&](unsigned) { return reads++ < busy ? 0x10u : 0u; }, nullptr});
      const uint8_t result = program ? api->SM_ProgData_GetResult() : api->SM_VerData_GetResult();
      EXPECT_EQ(reads, polls) << program;
      EXPECT_EQ(result, busy < polls ? 0 : 0x11) << "idle at the last poll counts";
      prog.fpga.UnmapHandler(A::kSmCtrl);
    }
  }
}

TEST_F(SeqMachine, DefaultsAreWrittenAndReadBack) {
  Init(kStandard, 4);
  for (uintptr_t reg : {A::kSmCount, A::kSmStartAddr, A::kSmSwitchMask1, A::kSmSwitchMask2, A::kSmSwitchMask3,
                        A::kSmPinMode})
    prog.fpga.Store(reg, 0x1234);
  prog.fpga.SetRegister(fpga::SKT_MODE_REG, 0x4000);
  StartLog();
  ASSERT_TRUE(Call([&] { api->SetFPGADefaults(); }).Ok());
  for (uintptr_t reg : {A::kSmCount, A::kSmStartAddr, A::kSmSwitchMask1, A::kSmSwitchMask2, A::kSmSwitchMask3,
                        A::kSmPinMode})
    EXPECT_EQ(Load(reg), 0u) << reg;
  EXPECT_EQ(Logged(A::kSmCtrl, true), std::vector<uint32_t>({0x10000, 0})) << "the machine is cleared";
  EXPECT_EQ(prog.fpga.Register(fpga::SKT_MODE_REG), 0x4000u) << "external pins left alone below revision 5";

  // The stuck bit makes this mask read back as 0x8 instead of 0, which the verify must turn into
  // an error.
  prog.fpga.InjectStuckBits(A::kSmSwitchMask2, 0, 0x8);
  sim::CallResult r = Call([&] { api->SetFPGADefaults(); });
  EXPECT_EQ(r.code, 32u);
  EXPECT_EQ(r.message, "SetFPGADefaults: Register reset fail");
}

TEST_F(SeqMachine, AddressSetsSwitchMasksAndInterleavedVerify) {
  Init(0xF110, 4);
  const uint32_t first[5] = {0x00000000, 0x01010101, 0x40414243, 0x10111213, 0x00010001};
  const uint32_t second[5] = {1, 2, 3, 4, 5};
  // The addresses are written after Init because the self-test of the accelerated version clears
  // this memory.
  api->SM_SetNandAddr(first, false);
  api->SM_SetNandAddr(second, true);
  for (uint32_t k = 0; k < 5; ++k) {
    // Each 32-bit word lies with its upper half first: 0x40414243 is 0x4041 in half-word 4 and
    // 0x4243 in half-word 5. The second set starts at half-word 16, so its third word, 3, ends in
    // half-word 21.
    EXPECT_EQ((uint32_t(prog.fpga.BufferWord(1, 2 * k)) << 16) | prog.fpga.BufferWord(1, 2 * k + 1), first[k]);
    EXPECT_EQ(prog.fpga.BufferWord(1, 16 + 2 * k + 1), second[k]) << "second set 8 words on";
  }

  NAND_API_PARMS p = Parms(2112, 5, 8, 2, true);
  api->SM_InitNandParameters(&p);
  api->SM_SetInterleavedVerify(true);
  // Interleaved verify is the 0x20 bit of the configuration word. Switching it on and off must
  // leave the rest, here 0x2315, as SM_InitNandParameters set it.
  EXPECT_EQ(Load(A::kSmCount), 0x2335u);
  api->SM_SetInterleavedVerify(false);
  EXPECT_EQ(Load(A::kSmCount), 0x2315u);

  // Masks 2 and 3 are checked after the control pins have been assigned, while mask 1 still
  // follows the 8-bit data width. The reset afterwards must clear all three.
  prog.host.Call("InitPins", [&] { api->InitPins(PIN_CE, PIN_WE, PIN_OE, PIN_ALE, PIN_CLE); });
  api->SM_SetSwitchMask();
  EXPECT_EQ(Load(A::kSmSwitchMask1), 0xFFu);
  EXPECT_EQ(Load(A::kSmSwitchMask2), 0x30000000u);
  EXPECT_EQ(Load(A::kSmSwitchMask3), 3u);
  api->SM_ResetSwitchMask();
  for (uintptr_t reg : {A::kSmSwitchMask1, A::kSmSwitchMask2, A::kSmSwitchMask3}) EXPECT_EQ(Load(reg), 0u);
}

}  // namespace nandapi_sm_test
