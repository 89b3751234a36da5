// Device access primitives on the simulated chips: dies, parked sockets, address cycles, resets, busy polling.
#include <gtest/gtest.h>

#include <vector>

#include "framework/FpgaRegs.h"
#include "support/AlgoFixture.h"

namespace stdnand_access_test {

class Access : public AlgoFixture {
 protected:
  void SetUp() override {
    AlgoFixture::SetUp();
    ASSERT_TRUE(Init().Ok());
  }

  std::vector<uint32_t> HostSocketStates(uint32_t state) const {
    std::vector<uint32_t> sockets;
    for (const auto& e : prog.host.EventsOf(sim::HostEventKind::kSocketStateSet))
      if (e.arg0 == state) sockets.push_back(static_cast<uint32_t>(e.arg1));
    return sockets;
  }

  // Address cycles driven: every cycle arms the per-socket value registers once.
  size_t AddressCycles() const {
    size_t n = 0;
    const uintptr_t enable = prog.fpga.RegisterAddr(fpga::SKT_VALUE_ENABLE_REG);
    for (const auto& a : prog.fpga.AccessLog())
      if (a.write && prog.fpga.Addr(a.offset) == enable && a.value == 0xFFFF) ++n;
    return n;
  }
};

TEST_F(Access, SingleDieDeviceNeedsNoSwitching) {
  k9wag08u1a::_parms.AlgFlags &= ~0xF00u;
  const int dies[4] = {1, 1, 1, 1};
  EXPECT_EQ(nand->SwitchToDie(1, dies), 1);
  EXPECT_TRUE(nand->CheckDieExist(5, dies));
  EXPECT_TRUE(HostSocketStates(kSocketDisable).empty());
}

TEST_F(Access, DieUsedBySomeSocketsParksTheOthers) {
  const int dies[4] = {1, 0, 1, 0};  // die 1 concerns sockets 0 and 2
  EXPECT_TRUE(nand->CheckDieExist(1, dies));
  EXPECT_FALSE(nand->CheckDieExist(2, dies));
  ASSERT_EQ(nand->SwitchToDie(1, dies), 1);
  EXPECT_EQ(nand->m_pinCE, PIN_CE2);
  EXPECT_EQ(k9wag08u1a::_parms.DevId, 0xD3);
  EXPECT_EQ(ActiveDUTMaskGet(), 0x5);
  EXPECT_EQ(nand->m_DisabledDuts, 0xAu);
  EXPECT_EQ(HostSocketStates(kSocketDisable), (std::vector<uint32_t>{3, 1}));  // DUT 1 = socket 3, DUT 3 = socket 1

  // While sockets are parked, a host answer of 0 does not stop the operation.
  prog.host.PushFailAnswer(0);
  EXPECT_EQ(nand->MisCompare(AlgorithmTypes::PROGRAM, 0x1, 0x5000, 0), 1);
  EXPECT_EQ(ActiveDUTMaskGet(), 0x4) << "the reported socket left";

  // Back on die 0 for every socket: the parked ones return, the one the host took out stays out.
  ASSERT_EQ(nand->SwitchToDie(0, nullptr), 1);
  EXPECT_EQ(nand->m_pinCE, PIN_CE);
  EXPECT_EQ(ActiveDUTMaskGet(), 0xE);
  EXPECT_EQ(nand->m_DisabledDuts, 0u);
  prog.host.PushFailAnswer(0);
  EXPECT_EQ(nand->MisCompare(AlgorithmTypes::PROGRAM, 0x2, 0, 0), 0) << "nothing parked: the host decides";
  EXPECT_EQ(nand->MisCompare(AlgorithmTypes::PROGRAM, 0, 0, 0), 0);

  // No socket left for a die: 0, chip enable stays high.
  const int none[4] = {0, 0, 0, 0};
  EXPECT_EQ(nand->SwitchToDie(1, none), 0);
}

TEST_F(Access, AddressCyclesByStyle) {
  struct Case {
    uint32_t style;
    bool row_only;
    size_t cycles;
  };
  const Case cases[] = {{0, false, 3}, {0, true, 2}, {1, false, 4}, {1, true, 3}, {2, false, 4},
                        {2, true, 2},  {3, false, 5}, {3, true, 3}, {8, false, 0}};
  const uint32_t blocks[4] = {1, 2, 3, 4};
  for (const Case& c : cases) {
    nand->m_AleStyle = c.style;
    prog.fpga.ClearAccessLog();
    prog.fpga.EnableAccessLog(true);
    EXPECT_EQ(nand->BlkAddSet(0x60, false, 1, blocks, 0, 10, c.row_only), 0);
    prog.fpga.EnableAccessLog(false);
    EXPECT_EQ(AddressCycles(), c.cycles) << "style " << c.style << (c.row_only ? " row only" : "");
    nand->CommandCycle(0xFF);
  }
  nand->m_AleStyle = 3;
}

TEST_F(Access, EachSocketGetsItsOwnRow) {
  // Erase a different block on each socket through one command sequence.
  for (unsigned dut = 0; dut < 4; ++dut) {
    std::vector<uint8_t> page(2112, 0x00);
    prog.Chip(dut)->PokePage(10 + dut, 0, page.data());
  }
  ASSERT_EQ(nand->ResetDevice(), 0);
  ASSERT_EQ(nand->SwitchToDie(0, nullptr), 1);
  const uint32_t blocks[4] = {10, 11, 12, 13};
  ASSERT_EQ(nand->BlkAddSet(0x60, false, 10, blocks, 0, 10, true), 0);
  nand->CommandCycle(0xD0);
  EXPECT_EQ(nand->BusyWait(5000, AlgorithmTypes::ERASE, 10 << 12, true), 0);
  for (unsigned dut = 0; dut < 4; ++dut) {
    EXPECT_TRUE(prog.Chip(dut)->IsErased(10 + dut, 0)) << dut;
    EXPECT_EQ(prog.Chip(dut)->EraseCount(10 + dut), 1u);
    EXPECT_EQ(prog.Chip(dut)->Stats().sequence_violations, 0u);
  }
}

TEST_F(Access, BusyPolling) {
  // No polls: the status command goes out and ready is assumed.
  prog.fpga.ClearAccessLog();
  prog.fpga.EnableAccessLog(true);
  EXPECT_EQ(nand->BusyWait(0, AlgorithmTypes::READ, 0, true), 0);
  prog.fpga.EnableAccessLog(false);
  size_t gang_reads = 0;
  for (const auto& a : prog.fpga.AccessLog())
    if (!a.write && prog.fpga.Addr(a.offset) == prog.host.GangSktBaseAddrGet()) ++gang_reads;
  EXPECT_EQ(gang_reads, 0u);

  ASSERT_EQ(nand->ResetDevice(), 0);
  // A chip that stays busy: reported with READ and the address; the host's answer decides.
  prog.Chip(2)->Faults().stuck_busy_after = 0;
  ASSERT_EQ(nand->SwitchToDie(0, nullptr), 1);
  nand->CommandCycle(0xFF);
  prog.host.PushFailAnswer(1);
  EXPECT_EQ(nand->BusyWait(50, AlgorithmTypes::READ, 0x3007, true), 0);
  ASSERT_EQ(prog.host.FailReports().size(), 1u);
  EXPECT_EQ(prog.host.FailReports()[0].op, AlgorithmTypes::READ);
  EXPECT_EQ(prog.host.FailReports()[0].mask, 0x4);
  EXPECT_EQ(prog.host.FailReports()[0].address, 0x3007u);
  EXPECT_EQ(ActiveDUTMaskGet(), 0xB);

  prog.fpga.SetDutEnabled(2, true);
  prog.host.PushFailAnswer(0);
  EXPECT_EQ(nand->BusyWait(50, AlgorithmTypes::READ, 0, true), 1) << "the host stops the operation";
  EXPECT_EQ(nand->BusyWait(50, AlgorithmTypes::READ, 0, false), 0) << "unreported time-outs go on";
}

TEST_F(Access, ResetDeviceResetsEveryDie) {
  EXPECT_EQ(nand->ResetDevice(), 0);
  for (unsigned dut = 0; dut < 4; ++dut) {
    EXPECT_GE(prog.Chip(dut)->Stats().resets, 2u) << "both dies of DUT " << dut;
    EXPECT_EQ(prog.Chip(dut)->Stats().busy_violations, 0u);
  }
  EXPECT_EQ(nand->m_pinCE, PIN_CE) << "back on die 0";
  prog.Chip(1)->Faults().stuck_busy_after = 0;
  prog.host.PushFailAnswer(0);
  EXPECT_NE(nand->ResetDevice(), 0);
}

TEST_F(Access, AddressAndSocketHelpers) {
  EXPECT_EQ(StdNand::DeviceAddrCompute(0x3FFF, 63), 0x3FFF03Fu);
  EXPECT_EQ(StdNand::GetSocketEnumFromWord(4), 4);
  EXPECT_EQ(StdNand::GetSocketEnumFromWord(5), 0);
  const bool flags[4] = {true, true, false, true};
  prog.fpga.SetDutEnabled(0, false);
  prog.fpga.SetDutEnabled(1, false);
  nand->EnableDutsExcept(0, flags);
  EXPECT_EQ(ActiveDUTMaskGet(), 0xE) << "socket index 0 left out, index 1 enabled";
}

}  // namespace stdnand_access_test
