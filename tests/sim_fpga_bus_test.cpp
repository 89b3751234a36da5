// The FPGA's NAND bus: latch decode, chip enables, DUT gating, per-socket values, the gang compare with its
// data latches, the single-socket port, and the fast paths behind them. Driven through the hardware seam.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "sim/Programmer.h"
#include "support/RawNandBus.h"

namespace sim {
namespace sim_fpga_bus_test {

using rawbus::Bus;
using rawbus::Pattern;
using rawbus::Row;
constexpr uint32_t kPage = NandGeometry::kPageBytes;

struct Rig {
  Rig() : bus(p) {
    p.fpga.SetAccessCostNs(0);
    p.hardware.SetSpinCostNs(0);
    bus.Die(0);
  }
  void Idle() { p.clock.AdvanceUs(2000); }
  // The first ID byte of every socket, latched by one gang read.
  std::vector<uint16_t> IdBytes() {
    bus.Command(0x90);
    bus.Address(0x00);
    bus.Compare(0x00EC);
    std::vector<uint16_t> out;
    for (unsigned dut = 0; dut < 4; ++dut) out.push_back(bus.DataReg(dut));
    return out;
  }
  Programmer p;
  Bus bus;
};

// ---- Latches ----

struct Wiring {
  const char* name;
  unsigned cle_line, ale_line;
};

TEST(NandBusTest, CommandAndAddressLatchesFollowTheAdaptersLines) {
  const Wiring cases[] = {{"this adapter", 189, 188}, {"accelerated alternatives", 177, 178},
                          {"first and last line", 160, 191}, {"other lines", 190, 170}};
  for (const Wiring& w : cases) {
    SCOPED_TRACE(w.name);
    Rig r;
    r.p.bus.SetLatchLines(w.cle_line, w.ale_line);
    r.bus.cle = 1u << (w.cle_line - 160);
    r.bus.ale = 1u << (w.ale_line - 160);
    r.bus.Program(Row(3, 1), Pattern(1));
    r.Idle();
    EXPECT_EQ(r.p.Chip(2)->Page(3, 1), Pattern(1));
    EXPECT_EQ(r.IdBytes(), std::vector<uint16_t>(4, 0x00EC));
    EXPECT_EQ(r.p.Chip(0)->Stats().sequence_violations, 0u);
  }
  // A driver that raises a line the adapter does not wire sends data cycles instead.
  Rig r;
  r.bus.cle = 1u << (177 - 160);
  EXPECT_NE(r.IdBytes()[0], 0x00EC);
  EXPECT_GT(r.p.Chip(0)->Stats().sequence_violations, 0u);
}

TEST(NandBusTest, BothLatchesAtOnceDropTheCycle) {
  Rig r;
  r.bus.cle = rawbus::kCle | rawbus::kAle;
  r.bus.Command(0x90);
  EXPECT_EQ(r.p.bus.LatchConflicts(), 1u);
  EXPECT_EQ(r.p.Chip(0)->Stats().commands, 0u);
}

TEST(NandBusTest, LegacyModeUsesLines164And165AndBusControlChipEnables) {
  Rig r;
  r.bus.Die(2);  // the host's chip enables stay high
  r.p.Hardware().Write16(r.bus.Reg(rawbus::kRegNandMode), 0x0010);
  r.bus.cle = 0x10;
  r.bus.ale = 0x20;
  // Chip enables are bus-control bits 0-3, low = selected: DUTs 1 and 2 here.
  r.bus.idle = 0x9;
  r.p.Hardware().Write32(r.bus.Reg(rawbus::kRegBusControl), r.bus.idle);
  r.bus.Command(0x90);
  r.bus.Address(0x00);
  r.bus.Compare(0x00EC);
  EXPECT_EQ(r.bus.DataReg(1), 0x00EC);
  EXPECT_EQ(r.bus.DataReg(2), 0x00EC);
  EXPECT_EQ(r.bus.DataReg(0), 0x00FF);  // not selected: floats
  EXPECT_EQ(r.bus.DataReg(3), 0x00FF);
  EXPECT_EQ(r.p.Chip(0)->Stats().commands, 0u);
  // The die-1 chip enable stays the host's pin in legacy mode.
  EXPECT_EQ(r.p.bus.ChipEnables(1), 1u);
  r.p.host.PinLevelSet(rawbus::kPinCe1, 0, 0, 0);
  EXPECT_EQ(r.p.bus.ChipEnables(1), 3u);
}

// ---- Sockets ----

TEST(NandBusTest, OnlyEnabledSocketsSeeCyclesAndTheOthersNeverMismatch) {
  Rig r;
  r.bus.Duts(0x5);  // DUTs 0 and 2
  r.bus.Program(Row(8, 0), Pattern(2));
  r.Idle();
  for (unsigned dut = 0; dut < 4; ++dut) EXPECT_EQ(r.p.Chip(dut)->IsErased(8, 0), dut % 2 == 1) << dut;
  r.bus.Duts(0xF);
  r.bus.OpenPage(Row(8, 0));
  r.Idle();
  r.bus.Command(0x00);
  r.bus.Duts(0x6);
  EXPECT_EQ(r.bus.Compare(Pattern(2)[0]), 0x2);  // DUT 1 reads 0xFF, DUT 2 matches, DUTs 0 and 3 are out
  EXPECT_EQ(r.bus.DataReg(1), 0x00FF);
  r.bus.Duts(0x0);
  EXPECT_EQ(r.bus.Compare(0x1234, 0x0000), 0x0);
}

TEST(NandBusTest, PerSocketValuesAddressADifferentBlockInEverySocket) {
  Rig r;
  const uint32_t rows[4] = {Row(10, 1), Row(20, 2), Row(8191, 63), Row(0, 0)};
  r.bus.Command(0x80);
  r.bus.PageAddressPerSocket(rows);
  const std::vector<uint8_t> data = Pattern(3);
  r.bus.Data(data.data(), data.size());
  r.bus.Command(0x10);
  r.Idle();
  EXPECT_EQ(r.p.Chip(0)->Page(10, 1), data);
  EXPECT_EQ(r.p.Chip(1)->Page(20, 2), data);
  EXPECT_EQ(r.p.Chip(2)->Page(8191, 63), data);
  EXPECT_EQ(r.p.Chip(3)->Page(0, 0), data);
  EXPECT_TRUE(r.p.Chip(0)->IsErased(20, 2));
  // With the value-enable register back to 0, the gang value goes out again.
  EXPECT_EQ(r.IdBytes(), std::vector<uint16_t>(4, 0x00EC));
}

TEST(NandBusTest, GangCompareFlagsSocketsUnderTheMaskAndLatchTheirData) {
  Rig r;
  r.p.Chip(1)->SetFactoryBad(4, 1, 0x00);
  r.p.Chip(3)->SetFactoryBad(4, 1, 0xF7);
  r.bus.OpenPage(Row(4, 0), 2048);
  r.Idle();
  r.bus.Command(0x00);
  struct Case {
    uint16_t value, mask, flags;
  } cases[] = {
      {0x00FF, 0xFF00, 0xA},  // DUTs 1 and 3 carry a mark
      {0x00FF, 0xFF08, 0x2},  // bit 3 ignored: 0xF7 passes
      {0x00FF, 0xFFFF, 0x0},  // nothing compared
      {0x00FF, 0x0000, 0xA},  // upper half compared: it reads 0x00
      {0xFFFF, 0x0000, 0xF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.value << "/" << c.mask);
    r.bus.Command(0x05);  // back to column 2048 for each read
    r.bus.Address(0x00);
    r.bus.Address(0x08);
    r.bus.Command(0xE0);
    EXPECT_EQ(r.bus.Compare(c.value, c.mask), c.flags);
    EXPECT_EQ(r.bus.DataReg(0), 0x00FF);
    EXPECT_EQ(r.bus.DataReg(1), 0x0000);
    EXPECT_EQ(r.bus.DataReg(3), 0x00F7);
  }
  r.p.bus.SetUpperByte(0xA5);
  r.bus.Command(0x70);
  EXPECT_EQ(r.bus.Compare(0xA5C0, 0x0000), 0x0);
  EXPECT_EQ(r.bus.DataReg(2), 0xA5C0);
}

TEST(NandBusTest, PerDutCompareUsesEachSocketsValueRegister) {
  Rig r;
  r.p.Chip(2)->Faults().id = std::array<uint8_t, 5>{0x98, 0xD3, 0, 0, 0};
  r.bus.Command(0x90);
  r.bus.Address(0x00);
  const uint16_t want[4] = {0xEC, 0xEC, 0x98, 0x11};
  for (uint32_t s = 0; s < 4; ++s) r.p.Hardware().Write16(r.bus.Reg(rawbus::kRegValue0 + s), want[s]);
  r.p.Hardware().Write16(r.bus.Reg(rawbus::kRegNandMode), 0x0008);
  EXPECT_EQ(r.bus.Compare(0x00EC), 0x8);
}

TEST(NandBusTest, TheSingleSocketPortCyclesTheReadDutAlone) {
  Rig r;
  for (unsigned dut = 0; dut < 4; ++dut) r.p.Chip(dut)->PokePage(5, 0, Pattern(dut).data());
  r.bus.OpenPage(Row(5, 0));
  r.Idle();
  r.bus.Command(0x00);
  r.bus.ReadDut(2);
  const std::vector<uint8_t> two = Pattern(2);
  EXPECT_EQ(r.bus.ReadSingle(3), std::vector<uint8_t>(two.begin(), two.begin() + 3));
  EXPECT_EQ(r.bus.DataReg(2), Pattern(2)[2]);
  // The other sockets did not move: their next byte is their first.
  r.bus.Duts(0x1);
  EXPECT_EQ(r.bus.Compare(Pattern(0)[0]), 0x0);
  r.bus.Duts(0xF);
  r.bus.ReadDut(3);
  r.bus.Duts(0x7);  // the read DUT disabled: the port floats
  EXPECT_EQ(r.p.Hardware().Read16(r.bus.Single()), 0x00FF);
  // A write of the single-socket port drives the read DUT only.
  r.bus.Duts(0xF);
  r.bus.ReadDut(1);
  r.p.Hardware().Write32(r.bus.Reg(rawbus::kRegBusControl), rawbus::kCle);
  r.p.Hardware().Write16(r.bus.Single(), 0x90);
  r.p.Hardware().Write32(r.bus.Reg(rawbus::kRegBusControl), 0);
  EXPECT_EQ(r.p.Chip(1)->Stats().commands, 4u);
  EXPECT_EQ(r.p.Chip(0)->Stats().commands, 3u);
}

TEST(NandBusTest, ByteSwapMovesTheChipsByteIntoTheUpperHalf) {
  Rig r;
  r.p.Hardware().Write16(r.bus.Reg(rawbus::kRegSocketControl), 0xF800);
  r.p.Hardware().Write32(r.bus.Reg(rawbus::kRegBusControl), rawbus::kCle);
  r.p.Hardware().Write16(r.bus.Gang(), 0x9000);  // the chips see the value's upper byte
  r.p.Hardware().Write32(r.bus.Reg(rawbus::kRegBusControl), rawbus::kAle);
  r.p.Hardware().Write16(r.bus.Gang(), 0x0000);
  r.p.Hardware().Write32(r.bus.Reg(rawbus::kRegBusControl), 0);
  EXPECT_EQ(r.bus.Compare(0xEC00, 0x00FF), 0x0);
  EXPECT_EQ(r.bus.Compare(0xD300, 0x00FF), 0x0);
  EXPECT_EQ(r.bus.DataReg(0), 0xD300);
}

TEST(NandBusTest, AnEmptySocketFloatsAndFailsEveryCompareButAllOnes) {
  Rig r;
  r.p.SetPopulated(1, false);
  EXPECT_EQ(r.IdBytes(), (std::vector<uint16_t>{0xEC, 0xFF, 0xEC, 0xEC}));
  EXPECT_EQ(r.bus.WaitReady(10), 0x0);  // 0xFF has the ready bit ...
  r.bus.Command(0x70);
  EXPECT_EQ(r.bus.Compare(0xC0, static_cast<uint16_t>(~0xC1)), 0x2);  // ... and the fail bit
}

TEST(NandBusTest, LegacyDataDriveNeitherStrobesNorReachesTheChips) {
  Rig r;
  platform::HardwarePort& hw = r.p.Hardware();
  hw.Write16(r.bus.Reg(rawbus::kRegNandMode), 0x0010);
  hw.Write32(r.bus.Reg(rawbus::kRegPinControl), 0x40);
  hw.Write16(r.bus.Gang(), 0x00A5);
  EXPECT_EQ(r.bus.Compare(0x00A5), 0x0);
  EXPECT_EQ(r.bus.DataReg(3), 0x00A5);
  hw.Write32(r.bus.Reg(rawbus::kRegPinControl), 0);
  EXPECT_EQ(r.p.bus.WriteCycles(), 0u);
  EXPECT_EQ(r.p.bus.ReadCycles(), 0u);
}

// ---- What the chips see through the fast paths ----

TEST(NandBusTest, APageInterruptedByAChangeOfSocketsLandsWhereEachByteWent) {
  Rig r;
  const std::vector<uint8_t> data = Pattern(4);
  r.bus.Command(0x80);
  r.bus.PageAddress(Row(12, 0));
  r.bus.Data(data.data(), 1000);
  r.bus.Duts(0xB);  // DUT 2 out for the next 500 bytes
  r.bus.Data(data.data() + 1000, 500);
  r.bus.Duts(0xF);
  r.p.host.PinLevelSet(rawbus::kPinCe0, 1, 0, 0);  // no die for 100 bytes
  r.bus.Data(data.data() + 1500, 100);
  r.p.host.PinLevelSet(rawbus::kPinCe0, 0, 0, 0);
  r.bus.Data(data.data() + 1600, kPage - 1600);
  r.bus.Command(0x10);
  r.Idle();
  // Every chip missed the 100 bytes without a chip enable, DUT 2 the 500 without its DUT enable as well:
  // later bytes moved up and the end of the page stays 0xFF.
  const auto landed = [&](size_t missed_from, size_t missed_to) {
    std::vector<uint8_t> page(kPage, 0xFF);
    size_t col = 0;
    for (size_t i = 0; i < kPage; ++i)
      if ((i < missed_from || i >= missed_to) && (i < 1500 || i >= 1600)) page[col++] = data[i];
    return page;
  };
  for (unsigned dut : {0u, 1u, 3u}) EXPECT_EQ(r.p.Chip(dut)->Page(12, 0), landed(0, 0)) << dut;
  EXPECT_EQ(r.p.Chip(2)->Page(12, 0), landed(1000, 1500));
}

TEST(NandBusTest, APageReadBackByteByByteComparesTheSameWhateverHappensBetweenReads) {
  const std::vector<uint8_t> page = Pattern(5);
  std::vector<uint8_t> other = page;
  other[1000] ^= 0x40;
  for (bool interrupted : {false, true}) {
    SCOPED_TRACE(interrupted);
    Rig r;
    r.p.Chip(0)->PokePage(2, 7, page.data());
    r.p.Chip(1)->PokePage(2, 7, other.data());
    r.p.Chip(2)->PokePage(2, 7, page.data());
    r.p.SetPopulated(3, false);
    r.bus.OpenPage(Row(2, 7));
    r.Idle();
    r.bus.Command(0x00);
    std::vector<uint16_t> flags;
    for (uint32_t j = 0; j < kPage; ++j) {
      if (interrupted && j % 500 == 0) r.p.Hardware().Write16(r.bus.Reg(rawbus::kRegValue0), 0);
      flags.push_back(r.bus.Compare(page[j]));
    }
    for (uint32_t j = 0; j < kPage; ++j) {
      const uint16_t want = static_cast<uint16_t>((j == 1000 ? 0x2 : 0) | (page[j] != 0xFF ? 0x8 : 0));
      ASSERT_EQ(flags[j], want) << j;
    }
    EXPECT_EQ(r.bus.DataReg(2), page[kPage - 1]);
    EXPECT_EQ(r.p.Chip(0)->Stats().column_overruns, 0u);
    EXPECT_EQ(r.bus.Compare(0xFF), 0x0);  // past the page: 0xFF, counted
    EXPECT_EQ(r.p.Chip(0)->Stats().column_overruns, 1u);
  }
}

TEST(NandBusTest, StatusPollsTurnReadyAtTheChipsTime) {
  Rig r;
  r.p.fpga.SetAccessCostNs(100);
  r.p.Chip(1)->Timing().program_us = 300;
  r.bus.Program(Row(1, 0), Pattern(1));
  const uint64_t ready = r.p.Chip(0)->ReadyAt(1);
  r.bus.Command(0x70);
  r.bus.Compare(0x40, static_cast<uint16_t>(~0x40));
  std::vector<std::pair<uint64_t, uint16_t>> changes;
  uint16_t last = 0xFFFF;
  while (r.p.clock.NowUs() < ready + 200) {
    const uint16_t flags = r.p.Hardware().Read16(r.bus.Gang());
    if (flags != last) changes.emplace_back(r.p.clock.NowUs(), flags);
    last = flags;
  }
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[0].second, 0xF);
  EXPECT_EQ(changes[1], (std::pair<uint64_t, uint16_t>{ready, 0x2}));
  EXPECT_EQ(changes[2], (std::pair<uint64_t, uint16_t>{ready + 100, 0x0}));
}

TEST(NandBusTest, StuckBitsInAValueRegisterReachTheSockets) {
  Rig r;
  r.p.fpga.InjectStuckBits(FpgaModel::RegisterOffset(rawbus::kRegValue0 + 1), 0, 0x02);
  const uint32_t rows[4] = {Row(4, 0), Row(4, 0), Row(4, 0), Row(4, 0)};
  r.bus.Command(0x80);
  r.bus.PageAddressPerSocket(rows);
  const std::vector<uint8_t> data = Pattern(6);
  r.bus.Data(data.data(), data.size());
  r.bus.Command(0x10);
  r.Idle();
  EXPECT_EQ(r.p.Chip(0)->Page(4, 0), data);
  // DUT 1's cycles carried bit 1 in every byte: column 0x202, row 0x020302 (block 2060, page 2).
  EXPECT_TRUE(r.p.Chip(1)->IsErased(4, 0));
  const std::vector<uint8_t> got = r.p.Chip(1)->Page(2060, 2);
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + (kPage - 0x202), got.begin() + 0x202));
}

// ---- Registers ----

TEST(NandBusTest, HostPinLevelsReachTheFpgaAndVersionsDecideTheSequenceMachine) {
  Programmer p;
  EXPECT_EQ(p.fpga.HostPinLevel(0x14), 1u);
  p.host.PinLevelSet(0x14, 0, 0, 0);
  EXPECT_EQ(p.fpga.HostPinLevel(0x14), 0u);
  struct Case {
    uint16_t version;
    uint8_t revision;
    bool machine;
  } cases[] = {{0x0008, 1, false}, {0x0FFF, 1, false}, {0xF019, 1, false}, {0xF110, 2, true},
               {0xF111, 6, true},  {0x1234, 9, false}};
  for (const Case& c : cases) {
    p.SetFpgaVersion(c.version, c.revision);
    EXPECT_EQ(p.Hardware().Read32(p.fpga.RegisterAddr(FpgaModel::kRegVersion)),
              (uint32_t(c.revision) << 24) | c.version);
    EXPECT_EQ(p.sequencer.Present(), c.machine) << std::hex << c.version;
  }
}

}  // namespace sim_fpga_bus_test
}  // namespace sim
