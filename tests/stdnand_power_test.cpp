// Power-up, identification, the bad-block scan and power-down on the simulated chips.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/AlgoFixture.h"

namespace stdnand_power_test {

// Runs power-up and power-down against four simulated chips and compares the bad block table, the
// fail reports, the event log and the mask of sockets still active. SetUp has already run Init, so
// a test that changes a parameter must run Init again, on the same object or on a newly created
// one, before it powers up. PowerUp and PowerDown go through the host's Call, which turns a raised
// error into a result the test can inspect. A socket that fails leaves the active mask, and tests
// that power up again enable it first.
class Power : public AlgoFixture {
 protected:
  void SetUp() override {
    AlgoFixture::SetUp();
    ASSERT_TRUE(Init().Ok());
  }
  sim::CallResult PowerUp() { return prog.host.Call("PowerUp", [this] { zr->PowerUp(); }); }
  sim::CallResult PowerDown() { return prog.host.Call("PowerDown", [this] { zr->PowerDown(); }); }
  // Keeps the lines that begin with "Skt"; rfind with position 0 can match only at the start of
  // the line. The order of the log is kept.
  std::vector<std::string> ReportLines() const {
    std::vector<std::string> lines;
    for (const auto& l : prog.host.EventLog())
      if (l.rfind("Skt", 0) == 0) lines.push_back(l);
    return lines;
  }
};

// Each table byte covers one block, with bit n for DUT n: block 5 is marked on DUT 0 and DUT 3, so
// it holds 0x1 | 0x8 = 0x9. Block numbers run on across the dies, so 9000 is a direct index.
TEST_F(Power, ScanFindsEachSocketsFactoryMarks) {
  prog.Chip(0)->SetFactoryBad(5);      // mark on page 0
  // Column 2048 is the first spare byte. With page 0 unmarked, the block is found only if the scan
  // also reads page 1.
  prog.Chip(1)->SetMark(77, 1, 2048, 0x00);  // mark on page 1 only
  prog.Chip(1)->SetFactoryBad(9000);   // a block on die 1
  prog.Chip(3)->SetFactoryBad(5);
  ASSERT_TRUE(PowerUp().Ok());
  EXPECT_TRUE(prog.host.FailReports().empty());
  const uint8_t* table = nand->m_PrimaryBadBlockInfo_p;
  EXPECT_EQ(table[5], 0x9);
  EXPECT_EQ(table[77], 0x2);
  EXPECT_EQ(table[9000], 0x2);
  EXPECT_EQ(table[6], 0x0);
  // The log counts sockets from 1 and lists the highest first, so DUT 3 appears as Skt4. The
  // number in the brackets is the count of bad blocks.
  const std::vector<std::string> expected = {"Skt4 bad blocks= < 1> 5,", "Skt3 bad blocks= < 2> 77, 9000,",
                                             "Skt2 bad blocks= < 0>", "Skt1 bad blocks= < 1> 5,"};
  EXPECT_EQ(ReportLines(), expected);
  ASSERT_TRUE(PowerDown().Ok());
  for (unsigned dut = 0; dut < 4; ++dut) {
    // Read after PowerDown, so the counters cover its check as well as the scan.
    const sim::NandStats& st = prog.Chip(dut)->Stats();
    EXPECT_EQ(st.programs, 0u) << "the scan writes nothing";
    // Nothing a real chip would refuse.
    EXPECT_EQ(st.busy_violations, 0u) << dut;
    EXPECT_EQ(st.sequence_violations, 0u) << dut;
    EXPECT_EQ(st.ce_contention, 0u) << dut;
    EXPECT_EQ(st.high_row_bits, 0u) << dut;
    EXPECT_EQ(st.column_overruns, 0u) << dut;
    EXPECT_EQ(st.commands_before_reset, 0u) << "the first command after power-on is a reset";
  }
  // The chip model does notice a command before the reset.
  prog.host.PowerSwitchSet(1);
  // The power was switched on by hand, without PowerUp and its reset, so the ID read is the first
  // command each chip gets. This shows that the zero expected above comes from a counter that does
  // count.
  nand->SwitchToDie(0, nullptr);
  nand->ReadIdCycle();
  for (unsigned dut = 0; dut < 4; ++dut) EXPECT_EQ(prog.Chip(dut)->Stats().commands_before_reset, 1u) << dut;
}

TEST_F(Power, BadBlockRejectionsAndTheHostsAnswer) {
  // Block 0 bad on DUT 0: reported, the socket leaves, power-up goes on.
  prog.Chip(0)->SetFactoryBad(0);
  ASSERT_TRUE(PowerUp().Ok());
  ASSERT_EQ(prog.host.FailReports().size(), 1u);
  EXPECT_EQ(prog.host.FailReports()[0].op, AlgorithmTypes::READ);
  EXPECT_EQ(prog.host.FailReports()[0].mask, 0x1);
  EXPECT_EQ(ActiveDUTMaskGet(), 0xE);
  ASSERT_TRUE(PowerDown().Ok());

  // The host answers 0: the power-up ends with the scheme's verdict.
  prog.fpga.SetDutEnabled(0, true);
  prog.host.ClearRecords();
  prog.host.PushFailAnswer(0);
  sim::CallResult r = PowerUp();
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(r.code, 553u);
  EXPECT_EQ(r.message, "unexpected number or position of bad blocks see eventlog");
}

TEST_F(Power, IdentificationFailuresNameTheSocket) {
  // The report's data is 0xD3, not the 0xD5 this die answers. The mask 0x4 is DUT 2, and without
  // it 0xF becomes 0xB.
  prog.Chip(2)->SetId(1, {0xEC, 0xD5, 0x51, 0x95, 0x58});  // die 1 of DUT 2 answers another device code
  ASSERT_TRUE(PowerUp().Ok());
  ASSERT_FALSE(prog.host.FailReports().empty());
  EXPECT_EQ(prog.host.FailReports()[0].op, AlgorithmTypes::IDCHECK);
  EXPECT_EQ(prog.host.FailReports()[0].mask, 0x4);
  EXPECT_EQ(prog.host.FailReports()[0].data, 0xD3);
  bool named = false;
  for (const auto& l : prog.host.EventLog()) named = named || l == "StdNand::IDCheckLoop(): failed on socket(s): 2, ";
  EXPECT_TRUE(named);
  EXPECT_EQ(ActiveDUTMaskGet(), 0xB) << "the others go on";
  EXPECT_EQ(prog.host.Call("IDCheck", [this] { return nand->IDCheck(); }).value, 1);
}

// The loop leaves its name in the event log when it fails, so the log is searched for it. Init
// runs again because the one in SetUp came before the parameter.
TEST_F(Power, ForcelyClosedSafetyIdCheckSkipsTheLoop) {
  prog.host.SetParam("forcely close safety ID check", 1);
  ASSERT_TRUE(Init().Ok());
  ASSERT_TRUE(PowerUp().Ok());
  for (const auto& l : prog.host.EventLog()) EXPECT_EQ(l.find("IDCheckLoop"), std::string::npos);
}

TEST_F(Power, PowerDownReportsMarksThatChanged) {
  ASSERT_TRUE(PowerUp().Ok());
  // Marked after the scan, so the table still holds 0x0 for block 10 while the check at power-down
  // reads 0x4, the bit of DUT 2.
  prog.Chip(2)->SetFactoryBad(10);  // the block went bad during the job
  ASSERT_TRUE(PowerDown().Ok());
  bool line = false;
  for (const auto& l : prog.host.EventLog())
    line = line || l == "Inconsistent Bad Block Info: Block 10 was 0x0, now it's 0x4\n";
  EXPECT_TRUE(line);
  ASSERT_EQ(prog.host.FailReports().size(), 1u);
  EXPECT_EQ(prog.host.FailReports()[0].op, AlgorithmTypes::READ);
  EXPECT_EQ(prog.host.FailReports()[0].mask, 0x4);
  EXPECT_EQ(prog.host.PowerSwitch(), 0u);
  EXPECT_EQ(prog.host.SupplyLevel(1), 0);

  // After a stop request the check is skipped, the power goes off all the same.
  prog.fpga.SetDutEnabled(2, true);
  ASSERT_TRUE(PowerUp().Ok());
  prog.host.ClearRecords();
  // A new mark on another block. Block 10 is already in the table of the second scan and would
  // give no difference even if the check ran.
  prog.Chip(1)->SetFactoryBad(11);
  // Set after PowerUp, so that only the power-down meets the stop request.
  prog.host.StopAfterChecks(0);
  ASSERT_TRUE(PowerDown().Ok());
  EXPECT_TRUE(prog.host.FailReports().empty());
  EXPECT_EQ(prog.host.PowerSwitch(), 0u);
}

// The check at power-down compares with the table a power-up's scan filled, and with nothing else: not with
// the host memory Initialize got, nor with a table that a power-down or a failed power-up left cleared.
TEST_F(Power, PowerDownWithoutAScanOfItsOwnPowerUpReportsNothing) {
  // Each case brings the object into a state without a valid scan; the power-down after it is the
  // one under test.
  struct Case {
    const char* name;
    std::function<void()> before;
  };
  const Case cases[] = {
      {"before any power-up", [] {}},
      {"a second power-down",
       [this] {
         ASSERT_TRUE(PowerUp().Ok());
         ASSERT_TRUE(PowerDown().Ok());
       }},
      {"after a power-up that raised before its scan",
       [this] {
         // The chip is busy from the start and the host answers 0, so PowerUp raises in the reset,
         // before the scan could fill the table.
         prog.Chip(2)->Faults().stuck_busy_after = 0;
         prog.host.PushFailAnswer(0);
         ASSERT_EQ(PowerUp().message, "Unknown error calling ResetDie");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Called by hand so that each case starts with a new fixture state, not with the table of the
    // case before.
    TearDown();
    SetUp();
    for (unsigned dut = 0; dut < 4; ++dut) {
      // Marks and disabled sockets are put back as well, so that no case depends on the order of
      // the list.
      prog.Chip(dut)->Wipe();
      prog.fpga.SetDutEnabled(dut, true);
    }
    // Gives the check something to find: compared with a cleared table, block 10 would show up as
    // a change from 0x0 to 0x2.
    prog.Chip(1)->SetFactoryBad(10);
    c.before();
    // The case itself may have left reports, as the failed power-up does; only those of the
    // power-down count.
    prog.host.ClearRecords();
    ASSERT_TRUE(PowerDown().Ok());
    for (const auto& l : prog.host.EventLog()) EXPECT_EQ(l.find("Inconsistent Bad Block Info"), std::string::npos) << l;
    EXPECT_TRUE(prog.host.FailReports().empty());
    EXPECT_EQ(prog.host.PowerSwitch(), 0u);
    // The last case leaves DUT 2 stuck busy, which must not reach later work on the chip.
    prog.Chip(2)->ClearFaults();
  }
}

// The fill happens within PowerUp: pages 0 and 1 of block 40 are each programmed once on DUT 1 and
// not at all on the others.
TEST_F(Power, ZeroFillOfInitialBadBlocksTouchesOnlyTheirSockets) {
  prog.host.SetParam("Fill00 to Initial BB", 1);
  ASSERT_TRUE(Init().Ok());
  prog.Chip(1)->SetFactoryBad(40, 1, 0xF0);
  ASSERT_TRUE(PowerUp().Ok());
  for (unsigned dut = 0; dut < 4; ++dut) {
    const bool bad = dut == 1;
    EXPECT_EQ(prog.Chip(dut)->ProgramCount(40, 0), bad ? 1u : 0u) << dut;
    EXPECT_EQ(prog.Chip(dut)->ProgramCount(40, 1), bad ? 1u : 0u) << dut;
  }
  EXPECT_EQ(prog.Chip(1)->Page(40, 0)[0], 0x00);
}

TEST_F(Power, MoreBadBlocksThanAllowed) {
  prog.host.SetParam("BB: max allowed", 2);
  // Three marks against a limit of two, on DUT 3 only, so just that socket is reported and 0xF
  // becomes 0x7.
  for (uint32_t b : {10u, 11u, 12u}) prog.Chip(3)->SetFactoryBad(b);
  Destroy();
  zr = AlgoCreate();
  // Destroy ends the object both pointers refer to, so nand has to be derived again from the new
  // zr before anything uses it.
  nand = static_cast<StdNand*>(static_cast<FlashAlg*>(zr));
  zr->ProgApiPtrSet(&prog.host);
  ASSERT_TRUE(Init().Ok());
  ASSERT_TRUE(PowerUp().Ok());
  ASSERT_EQ(prog.host.FailReports().size(), 1u);
  EXPECT_EQ(prog.host.FailReports()[0].mask, 0x8);
  EXPECT_EQ(ActiveDUTMaskGet(), 0x7);
}

// The scan still runs and fills the table, as the last check shows; what falls away is the verdict
// on it.
TEST_F(Power, SchemeNoneChecksNothing) {
  prog.host.SetParam("Bad block handling type", 0);
  Destroy();
  zr = AlgoCreate();
  nand = static_cast<StdNand*>(static_cast<FlashAlg*>(zr));
  zr->ProgApiPtrSet(&prog.host);
  ASSERT_TRUE(Init().Ok());
  prog.Chip(0)->SetFactoryBad(0);
  ASSERT_TRUE(PowerUp().Ok());
  EXPECT_TRUE(prog.host.FailReports().empty()) << "block 0 bad is no reason to fail with None";
  EXPECT_EQ(nand->m_PrimaryBadBlockInfo_p[0], 0x1);
}

// The report's data is 0xEC although the empty socket reads 0xFF, so it is not the byte read. Mask
// 0x2 is DUT 1, which leaves 0xD.
TEST_F(Power, EmptySocketAndAChipThatStopsAnswering) {
  prog.SetPopulated(1, false);  // the bus floats: the ID reads 0xFF
  ASSERT_TRUE(PowerUp().Ok());
  ASSERT_FALSE(prog.host.FailReports().empty());
  EXPECT_EQ(prog.host.FailReports()[0].op, AlgorithmTypes::IDCHECK);
  EXPECT_EQ(prog.host.FailReports()[0].mask, 0x2);
  EXPECT_EQ(prog.host.FailReports()[0].data, 0xEC);
  EXPECT_EQ(ActiveDUTMaskGet(), 0xD);
  ASSERT_TRUE(PowerDown().Ok());

  // A chip that stays busy from some point of the scan on is taken out; the others finish.
  prog.SetPopulated(1, true);
  prog.fpga.SetDutEnabled(1, true);
  prog.host.ClearRecords();
  prog.Chip(3)->Faults().stuck_busy_after = 600;
  ASSERT_TRUE(PowerUp().Ok());
  ASSERT_FALSE(prog.host.FailReports().empty());
  EXPECT_EQ(prog.host.FailReports()[0].mask, 0x8);
  EXPECT_EQ(ActiveDUTMaskGet(), 0x7);
}

// The single queued 0 answers the report for DUT 2, and this turns a failing socket into a raised
// error that ends the power-up for all four.
TEST_F(Power, ChipStuckBusyAfterResetAndAStop) {
  prog.Chip(2)->Faults().stuck_busy_after = 0;
  prog.host.PushFailAnswer(0);
  sim::CallResult r = PowerUp();
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(r.message, "Unknown error calling ResetDie");
  EXPECT_EQ(prog.host.FailReports()[0].op, AlgorithmTypes::READ);
  EXPECT_EQ(prog.host.FailReports()[0].mask, 0x4);
}

TEST_F(Power, HostMemoryRefusedForTheZeroFillPage) {
  prog.host.SetParam("Fill00 to Initial BB", 1);
  ASSERT_TRUE(Init().Ok());
  // Refuses from the next allocation on. Those made by Init are already counted, so the first one
  // refused is the request for the zero-fill page in PowerUp.
  prog.host.RefuseAllocFrom(prog.host.AllocCalls() + 1);
  sim::CallResult r = PowerUp();
  EXPECT_EQ(r.code, 553u);
  EXPECT_EQ(r.message, "No enough memory for the zero-fill page");
  prog.host.ClearAllocRefusals();
}

// The new object gets its host but no Init. The text is compared letter by letter, so the spelling
// here has to match the message raised.
TEST_F(Power, OperationsBeforeInitializeAreRefused) {
  Destroy();
  zr = AlgoCreate();
  nand = static_cast<StdNand*>(static_cast<FlashAlg*>(zr));
  zr->ProgApiPtrSet(&prog.host);
  sim::CallResult r = PowerUp();
  EXPECT_EQ(r.code, 32u);
  EXPECT_EQ(r.message, "not intialized");
}

}  // namespace stdnand_power_test
