// The simulated controller, FPGA and hardware seam.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/PlatformPorts.h"
#include "platform/Ppc8xx.h"
#include "sim/Programmer.h"

namespace sim {
namespace sim_hw_test {

// These tests build a whole simulated programmer and drive it through the hardware port with raw
// addresses, then compare what the port returns with what the clock, controller and FPGA models
// report directly. An access goes from the port to the internal registers, the FPGA window or a
// recorded fault, and may also move the virtual clock that the timer is read from. The tests that
// provoke faults without dying therefore switch off aborting first, and those that count exact
// ticks set or rely on a known access cost. Each test builds its own programmer, so registers,
// clock, logs and fault lists start fresh.
constexpr uintptr_t kImmr = 0xFA200000u;
constexpr uintptr_t kFpga = 0xFA400000u;

// Register pairs lie 8 bytes apart, so Br(3) is 0xFA200118.
uintptr_t Br(unsigned cs) { return kImmr + 0x100 + 8 * cs; }
// The second register of a pair follows 4 bytes after the first, so Or(3) is 0xFA20011C.
uintptr_t Or(unsigned cs) { return kImmr + 0x104 + 8 * cs; }
// Takes bits 4 to 7, so 0xFFFF00A0 gives 10.
uint32_t CycleLengthField(uint32_t or_value) { return (or_value >> 4) & 0xF; }
// Compares just the top 12 bits, so flag bits at the bottom don't matter: 0xFA400001 matches,
// while 0xFE000001 doesn't.
bool DecodesFpga(uint32_t br) { return (br & 0xFFF00000u) == 0xFA400000u; }

// ---- Board set-up and memory controller ----

struct BoardCase {
  // The board description handed to the programmer; the other members are what its registers must
  // then show.
  BoardSetup setup;
  bool fpga_on_cs0;
  bool fpga_on_cs3;
  // The expected result of masking chip select 3's option register with 0x8000, so it is either 0
  // or 0x8000, not a flag of 1.
  uint32_t or3_bit_8000;
};

TEST(SimClockTest, NanosecondStepsAddUpToWholeMicrosecondsWhateverTheirSize) {
  // Each step's running total in nanoseconds, against the clock's microseconds: short steps that carry,
  // exact microseconds, steps just below and above the 32-bit boundary and far beyond it.
  const uint64_t steps[] = {100, 999, 1,   1000, 0,          999,         1001,        250000,
                            1,   7,   999, 0xFFFFFBFFull, 0xFFFFFC18ull, 0x100000000ull, 5000000123ull, 100,
                            900, 0xFFFFFFFFull, 3, 999999999999ull, 1};
  VirtualClock clock;
  // A start other than zero shows that steps add to the set time instead of replacing it.
  clock.SetUs(7);
  uint64_t total_ns = 0;
  for (uint64_t ns : steps) {
    clock.AdvanceNs(ns);
    total_ns += ns;
    // Checking after each step catches a lost remainder at once: 100 ns gives 0 us, 999 more makes
    // 1099 ns and 1 us.
    ASSERT_EQ(clock.NowUs(), 7 + total_ns / 1000) << "after a step of " << ns << " ns";
  }
  clock.AdvanceUs(5);
  // The steps leave 391 ns over, so this one is 609 ns and completes exactly one microsecond. Had
  // AdvanceUs dropped the remainder, the clock would stay one short.
  clock.AdvanceNs(1000 - total_ns % 1000);  // the rest survives a whole-microsecond step
  EXPECT_EQ(clock.NowUs(), 7 + 5 + total_ns / 1000 + 1);
}

TEST(SimControllerTest, BoardTypesProgramTheChipSelects) {
  const BoardCase cases[] = {
      {{BoardType::kFpgaOnCs3, 8, false}, false, true, 0},
      {{BoardType::kFpgaOnCs3, 3, true}, false, true, 0x8000},
      {{BoardType::kFpgaOnCs0, 8, false}, true, false, 0},
      {{BoardType::kFpgaOnCs0, 15, false}, true, false, 0},
      {{BoardType::kUnknown, 8, false}, false, false, 0},
  };
  for (const BoardCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "board " << static_cast<int>(c.setup.type) << " ws " << c.setup.wait_states);
    ProgrammerOptions options;
    // The board must be in the options before the programmer is constructed, because the chip
    // selects are read straight afterwards with no further set-up.
    options.board = c.setup;
    Programmer p(options);
    platform::HardwarePort& hw = p.Hardware();
    const uint32_t br0 = hw.Read32(Br(0));
    const uint32_t br3 = hw.Read32(Br(3));
    EXPECT_EQ(DecodesFpga(br0), c.fpga_on_cs0);
    EXPECT_EQ(DecodesFpga(br3), c.fpga_on_cs3);
    if (c.fpga_on_cs0) {
      EXPECT_EQ(br0, 0xFA400001u);
      // The wait states given in the set-up must come back as the cycle length, for instance 15 as
      // 0xF, the largest value the four-bit field can hold.
      EXPECT_EQ(CycleLengthField(hw.Read32(Or(0))), c.setup.wait_states);
    }
    if (c.fpga_on_cs3) {
      EXPECT_EQ(br3, 0xFA400001u);
      EXPECT_EQ(CycleLengthField(hw.Read32(Or(3))), c.setup.wait_states);
    }
    if (c.setup.type == BoardType::kUnknown) {
      // With an unknown board neither chip select decodes the FPGA, and chip select 0 holds a
      // different base.
      EXPECT_EQ(br0, 0xFE000001u);
    }
    // Checked for each board, including those whose FPGA is on chip select 0, where the bit must
    // be clear.
    EXPECT_EQ(hw.Read32(Or(3)) & 0x8000u, c.or3_bit_8000);
  }
}

TEST(SimControllerTest, MemoryControllerRegistersReadBackWithTheUpperHalfFirst) {
  Programmer p;
  platform::HardwarePort& hw = p.Hardware();
  // All eight pairs are written before any is read, so two chip selects sharing storage would show
  // up as a wrong value in the second loop.
  for (unsigned cs = 0; cs < 8; ++cs) {
    hw.Write32(Br(cs), 0x12340001u + cs);
    // The chip select's own number goes into the cycle length field: 5 gives 0xFFFF0050.
    hw.Write32(Or(cs), 0xFFFF0000u | (cs << 4));
  }
  for (unsigned cs = 0; cs < 8; ++cs) {
    EXPECT_EQ(hw.Read32(Br(cs)), 0x12340001u + cs);
    EXPECT_EQ(p.controller.CycleLength(cs), cs);
  }
  // Chip select 2 holds 0x12340003. The halves are in big-endian order, so the lower address gives
  // 0x1234 and the address two bytes on gives 0x0003.
  EXPECT_EQ(hw.Read16(Br(2)), 0x1234);
  EXPECT_EQ(hw.Read16(Br(2) + 2), 0x0003);
  // A wait-state change written by halves lands in the same register.
  hw.Write16(Or(3) + 2, 0x00A0);
  // The loop left 0xFFFF0030 here; the half write replaces the low 16 bits and must keep the upper
  // 0xFFFF.
  EXPECT_EQ(hw.Read32(Or(3)), 0xFFFF00A0u);
}

// ---- Timer 1 ----

TEST(SimControllerTest, Timer1FollowsTheVirtualClockAndWraps) {
  Programmer p;
  platform::HardwarePort& hw = p.Hardware();
  // With free accesses the reads themselves don't move the clock, so the exact counts below depend
  // on AdvanceUs alone.
  p.controller.SetAccessCostNs(0);
  const uintptr_t counter = 0xFA20099Cu;

  const uint16_t start = hw.Read16(counter);
  p.clock.AdvanceUs(250);
  // The subtraction is done in int, and the cast back to 16 bits keeps the difference right even
  // if the counter wrapped between the two reads.
  EXPECT_EQ(static_cast<uint16_t>(hw.Read16(counter) - start), 250);

  // Writing sets the point from which the counter goes on: 0xFFF0 plus 15 ticks is 0xFFFF, and one
  // more wraps to 0.
  hw.Write16(counter, 0xFFF0);
  p.clock.AdvanceUs(0x0F);
  EXPECT_EQ(hw.Read16(counter), 0xFFFF);
  p.clock.AdvanceUs(1);
  EXPECT_EQ(hw.Read16(counter), 0x0000);
  p.clock.AdvanceUs(0x10);
  EXPECT_EQ(hw.Read16(counter), 0x0010);

  // Four ticks a microsecond: 0x4000 us is exactly one wrap.
  p.controller.SetTimerTicksPerUs(4);
  // Changing the rate must not make the count jump; the new rate applies to time that passes from
  // here on.
  EXPECT_EQ(hw.Read16(counter), 0x0010);
  p.clock.AdvanceUs(0x4000);
  EXPECT_EQ(hw.Read16(counter), 0x0010);
  p.clock.AdvanceUs(3);
  // Three microseconds at four ticks each add 12, so 0x10 becomes 0x1C.
  EXPECT_EQ(hw.Read16(counter), 0x001C);
}

TEST(SimControllerTest, ReadingTheTimerTakesTimeSoAPollingLoopEnds) {
  Programmer p;
  platform::HardwarePort& hw = p.Hardware();
  const uint16_t start = hw.Read16(0xFA20099Cu);
  // The poll limit turns a timer that stands still into a failed check instead of a test that
  // hangs.
  uint32_t polls = 0;
  while (static_cast<uint16_t>(hw.Read16(0xFA20099Cu) - start) < 10 && polls < 1000000) ++polls;
  EXPECT_LT(polls, 1000000u);
  // The default rate is one tick per microsecond, so the first read that sees a difference of 10
  // falls at 10 us, with all of that time coming from the reads.
  EXPECT_EQ(p.clock.NowUs(), 10u);
}

TEST(SimControllerTest, RelocatedInternalRegistersMoveTheTimerAndTheMemoryController) {
  ProgrammerOptions options;
  // The low half must not leak into the addresses: the registers below are reached from
  // 0xFF000000.
  options.immr = 0xFF000021u;  // part and mask numbers in the low half
  Programmer p(options);
  // Needed because the read of the old timer address further down faults on purpose, and would
  // otherwise abort the test.
  p.hardware.SetAbortOnFault(false);
  platform::HardwarePort& hw = p.Hardware();
  EXPECT_EQ(hw.SprRead(ppc8xx::kSprImmr), 0xFF000021u);
  // Offset 0x118 is the base register of chip select 3, here found at the new base.
  EXPECT_EQ(hw.Read32(0xFF000118u), 0xFA400001u);
  hw.Read16(0xFF00099Cu);
  EXPECT_TRUE(p.hardware.Faults().empty());
  // The old timer address must no longer answer, so the window has moved and not been doubled.
  hw.Read16(0xFA20099Cu);
  ASSERT_EQ(p.hardware.Faults().size(), 1u);
  EXPECT_EQ(p.hardware.Faults()[0].kind, HardwareFault::kUnmapped);
}

// The module's own view through the platform layer.
TEST(SimControllerTest, PlatformLayerSeesTheBoardThroughTheSeam) {
  Programmer p(BoardType::kFpgaOnCs3);
  // The attached ports are process-wide, so both are kept for putting back at the end. The checks
  // below are non-fatal, so a failure can't skip that last step.
  platform::KernelPort* kernel = platform::AttachedKernel();
  platform::HardwarePort* hardware = platform::AttachedHardware();
  platform::Attach(kernel, &p.Hardware());
  EXPECT_EQ(ppc8xx::InternalRegBase(), kImmr);
  EXPECT_EQ(ppc8xx::MemCtrlRead(ppc8xx::kBR3), 0xFA400001u);
  // Clears the four cycle length bits and sets 5 in them, leaving the rest of the register as it
  // was.
  ppc8xx::MemCtrlWrite(ppc8xx::kOR3, (ppc8xx::MemCtrlRead(ppc8xx::kOR3) & ~0xF0u) | (5u << 4));
  EXPECT_EQ(p.controller.CycleLength(3), 5u);
  const uint16_t t0 = ppc8xx::Timer1CounterRead();
  p.clock.AdvanceUs(40);
  EXPECT_EQ(static_cast<uint16_t>(ppc8xx::Timer1CounterRead() - t0), 40);
  const bool was = ppc8xx::ExtInterruptsMask();
  ppc8xx::ExtInterruptsRestore(was);
  EXPECT_EQ(p.controller.MaskCount(), 1u);
  // Must run before p goes out of scope, or the platform layer would keep a pointer to a destroyed
  // port.
  platform::Attach(kernel, hardware);
}

// ---- External interrupts ----

TEST(SimControllerTest, InterruptMaskReturnsThePreviousStateAndIsRecorded) {
  Programmer p;
  platform::HardwarePort& hw = p.Hardware();
  // Without this the log stays empty and the checks on irq_masked would have no entries.
  p.fpga.EnableAccessLog(true);

  hw.Read16(p.fpga.RegisterAddr(0));
  // Two nested masks: the outer one finds interrupts enabled and returns true, the inner one finds
  // them already masked and returns false.
  const bool outer = hw.ExtInterruptsMask();
  const bool inner = hw.ExtInterruptsMask();
  hw.Write16(p.fpga.RegisterAddr(1), 7);
  // Restoring the inner state means staying masked, so the access to register 2 still counts as
  // masked. Restoring the outer state then enables interrupts again.
  hw.ExtInterruptsRestore(inner);
  EXPECT_FALSE(p.controller.ExtInterruptsEnabled());
  hw.Write16(p.fpga.RegisterAddr(2), 8);
  hw.ExtInterruptsRestore(outer);
  hw.Read16(p.fpga.RegisterAddr(3));

  EXPECT_TRUE(outer);
  EXPECT_FALSE(inner);
  EXPECT_TRUE(p.controller.ExtInterruptsEnabled());
  EXPECT_EQ(p.controller.MaskCount(), 2u);
  EXPECT_EQ(p.controller.RestoreCount(), 2u);
  const std::vector<IrqEvent>& irq = p.controller.IrqEvents();
  ASSERT_EQ(irq.size(), 4u);
  // Events are kept in call order, two masks and then two restores; the first and the last are the
  // ones that change the state.
  EXPECT_TRUE(irq[0].mask && irq[0].enabled_before && !irq[0].enabled_after);
  EXPECT_TRUE(!irq[3].mask && !irq[3].enabled_before && irq[3].enabled_after);

  // Accesses to registers 1 and 2 fall between the outer mask and the outer restore, while those
  // to 0 and 3 lie outside.
  EXPECT_EQ(p.hardware.AccessesWhileMasked(), 2u);
  const std::vector<FpgaAccess>& log = p.fpga.AccessLog();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_FALSE(log[0].irq_masked);
  EXPECT_TRUE(log[1].irq_masked);
  EXPECT_TRUE(log[2].irq_masked);
  EXPECT_FALSE(log[3].irq_masked);
}

// ---- FPGA register file ----

TEST(SimFpgaTest, RegistersReadBackAtBothWidths) {
  Programmer p;
  platform::HardwarePort& hw = p.Hardware();
  const uintptr_t plain[] = {0x0C, 0x80, 0x94, 0xAC, FpgaModel::RegisterOffset(0), FpgaModel::RegisterOffset(31),
                             0x308, 0x30C, 0xFFFC};  // the data ports belong to the bus (sim_fpga_bus_test)
  for (uintptr_t offset : plain) {
    SCOPED_TRACE(testing::Message() << "offset 0x" << std::hex << offset);
    hw.Write32(kFpga + offset, 0xA5C3F00Fu);
    EXPECT_EQ(hw.Read32(kFpga + offset), 0xA5C3F00Fu);
    // Unlike the memory controller, where the first address gives the upper half, a 16-bit read at
    // an FPGA register's own address gives its low half.
    EXPECT_EQ(hw.Read16(kFpga + offset), 0xF00F);  // the low half by value
    hw.Write16(kFpga + offset, 0x1234);
    EXPECT_EQ(hw.Read32(kFpga + offset), 0xA5C31234u);  // a 16-bit write keeps bits 16-31
  }
  // Register 31 is among the offsets above, so the model's direct view must show the same merged
  // value.
  EXPECT_EQ(p.fpga.Register(31), 0xA5C31234u);
}

TEST(SimFpgaTest, VersionRegisterIsReadOnly) {
  Programmer p;
  platform::HardwarePort& hw = p.Hardware();
  p.fpga.SetVersion(0x0213, 0x07);
  const uintptr_t version = p.fpga.RegisterAddr(FpgaModel::kRegVersion);
  hw.Write32(version, 0);
  hw.Write16(version, 0);
  // The second argument lands in the top byte and the first in the low half: 0x07 and 0x0213 give
  // 0x07000213.
  EXPECT_EQ(hw.Read32(version), 0x07000213u);
  EXPECT_EQ(hw.Read16(version), 0x0213);
  // Ignored writes are counted once each, whatever their width.
  EXPECT_EQ(p.fpga.ReadOnlyWrites(), 2u);
}

TEST(SimFpgaTest, DutEnableBitsAreSharedWithTheHost) {
  Programmer p;
  platform::HardwarePort& hw = p.Hardware();
  const uintptr_t control = p.fpga.RegisterAddr(FpgaModel::kRegSocketControl);
  // Socket n is bit 12 + n, so 0xF000 means that all four start enabled.
  EXPECT_EQ(hw.Read16(control), 0xF000);

  hw.Write16(control, 0x6ABC);  // the module picks DUTs 1 and 2
  EXPECT_EQ(p.fpga.DutEnableBits(), 0x6000u);
  EXPECT_TRUE(p.fpga.DutEnabled(1) && p.fpga.DutEnabled(2));
  EXPECT_FALSE(p.fpga.DutEnabled(0) || p.fpga.DutEnabled(3));

  p.fpga.SetDutEnabled(2, false);  // the host takes one out, the other bits stay
  // Socket 2 is bit 14, so 0x6ABC loses 0x4000 and becomes 0x2ABC. Enabling socket 3 then adds
  // 0x8000 and gives 0xAABC.
  EXPECT_EQ(hw.Read16(control), 0x2ABC);
  p.fpga.SetDutEnabled(3, true);
  EXPECT_EQ(hw.Read32(control), 0x0000AABCu);
  p.fpga.SetDutEnabled(4, true);  // no fifth socket
  // Index 4 would be bit 16, which a 16-bit read can't show, so the full register is compared.
  EXPECT_EQ(p.fpga.Register(FpgaModel::kRegSocketControl), 0x0000AABCu);
}

TEST(SimFpgaTest, BufferMemoriesHoldSixteenBitWords) {
  Programmer p;
  platform::HardwarePort& hw = p.Hardware();
  for (unsigned b = 0; b < FpgaModel::kBufferCount; ++b) {
    // Each buffer spans 0x2000 bytes, or 0x1000 words; its first and last words are written to
    // catch overlap with a neighbour.
    const uintptr_t base = kFpga + 0x10000 + 0x2000 * b;
    hw.Write16(base, static_cast<uint16_t>(0x1100 + b));
    hw.Write16(base + 0x1FFE, static_cast<uint16_t>(0x2200 + b));
  }
  for (unsigned b = 0; b < FpgaModel::kBufferCount; ++b) {
    const uintptr_t base = kFpga + 0x10000 + 0x2000 * b;
    EXPECT_EQ(hw.Read16(base), 0x1100 + b);
    // Byte offset 0x1FFE is word 0x0FFF, as BufferWord counts words and not bytes.
    EXPECT_EQ(p.fpga.BufferWord(b, 0x0FFF), 0x2200 + b);
  }
  // Two words per 32-bit access, the lower address in the upper half.
  hw.Write32(kFpga + 0x12010, 0xAAAA5555u);
  // Offset 0x12010 is 0x10 bytes into buffer 1, hence words 8 and 9.
  EXPECT_EQ(p.fpga.BufferWord(1, 8), 0xAAAA);
  EXPECT_EQ(p.fpga.BufferWord(1, 9), 0x5555);
  EXPECT_EQ(hw.Read32(kFpga + 0x12010), 0xAAAA5555u);
}

TEST(SimFpgaTest, StuckBitsCorruptReadsOfOneWord) {
  Programmer p;
  platform::HardwarePort& hw = p.Hardware();
  const uintptr_t reg = FpgaModel::RegisterOffset(5);
  // The first mask is forced to 0 and the second to 1, so 0x0F0F reads as 0x8F0E.
  p.fpga.InjectStuckBits(reg, 0x0001u, 0x8000u);
  p.fpga.InjectStuckBits(0x14002, 0x00FFu, 0);
  p.fpga.InjectStuckBits(FpgaModel::RegisterOffset(FpgaModel::kRegVersion), 0, 0x00800000u);

  hw.Write16(kFpga + reg, 0x0F0F);
  EXPECT_EQ(hw.Read16(kFpga + reg), 0x8F0E);
  EXPECT_EQ(p.fpga.Load(reg), 0x0F0Fu);  // storage keeps what was written
  hw.Write32(kFpga + 0x14000, 0x12345678u);
  // A 32-bit read is put together from two words, and just the second at 0x14002 is affected:
  // 0x5678 becomes 0x5600 while 0x1234 stays.
  EXPECT_EQ(hw.Read32(kFpga + 0x14000), 0x12345600u);
  EXPECT_EQ(hw.Read16(kFpga + 0x14000), 0x1234);
  EXPECT_EQ(hw.Read32(p.fpga.RegisterAddr(FpgaModel::kRegVersion)) & 0x00800000u, 0x00800000u);
  EXPECT_EQ(hw.Read16(kFpga + FpgaModel::RegisterOffset(6)), 0xF000);  // others untouched

  p.fpga.ClearFaults();
  // The right value returns without a new write, since the stuck bits act on reads and not on
  // storage.
  EXPECT_EQ(hw.Read16(kFpga + reg), 0x0F0F);
}

TEST(SimFpgaTest, EveryAccessCostsVirtualTimeAndTheLogIsOptional) {
  Programmer p;
  platform::HardwarePort& hw = p.Hardware();
  for (int i = 0; i < 10; ++i) hw.Write16(kFpga + 0x304, static_cast<uint16_t>(i));
  // Ten accesses at the default cost of 100 ns make one microsecond.
  EXPECT_EQ(p.clock.NowUs(), 1u);
  EXPECT_TRUE(p.fpga.AccessLog().empty());

  p.fpga.SetAccessCostNs(1000);
  p.fpga.EnableAccessLog(true);
  hw.Write32(kFpga + 0x308, 0x01020304u);
  hw.Read16(kFpga + 0x308);
  // Two accesses at 1000 ns each; a 32-bit access costs the same as a 16-bit one.
  EXPECT_EQ(p.clock.NowUs(), 3u);
  const std::vector<FpgaAccess>& log = p.fpga.AccessLog();
  ASSERT_EQ(log.size(), 2u);
  // Sequence numbers start at 0 and also count accesses made while the log was off, so the ten
  // earlier writes took 0 to 9.
  EXPECT_EQ(log[0].seq, 10u);
  EXPECT_EQ(log[0].offset, 0x308u);
  EXPECT_EQ(log[0].width, 4);
  EXPECT_TRUE(log[0].write);
  EXPECT_EQ(log[1].value, 0x0304u);
  EXPECT_FALSE(log[1].write);
  // The time stamp includes the access's own cost: the clock stood at 2 us before this read.
  EXPECT_EQ(log[1].time_us, 3u);
}

TEST(SimFpgaTest, HandlerTakesOverOneAddress) {
  Programmer p;
  platform::HardwarePort& hw = p.Hardware();
  std::vector<uint32_t> written;
  uint32_t reads = 0;
  FpgaModel::Handler port;
  // The result depends on both the width and the number of earlier reads: first 0xAB00 + 2 + 0,
  // then 0xAB00 + 4 + 1.
  port.read = [&](unsigned width) { return 0xAB00u + width + reads++; };
  port.write = [&](uint32_t value, unsigned width) { written.push_back(value); };
  p.fpga.MapHandler(FpgaModel::kSingleData, port);

  hw.Write16(kFpga + 0x304, 0x00C5);
  hw.Write32(kFpga + 0x304, 0xDEADBEEFu);
  EXPECT_EQ(hw.Read16(kFpga + 0x304), 0xAB02);
  EXPECT_EQ(hw.Read32(kFpga + 0x304), 0xAB05u);
  EXPECT_EQ(written, (std::vector<uint32_t>{0x00C5u, 0xDEADBEEFu}));
  // While a handler is mapped, writes go to it alone, so the storage behind the address keeps its
  // zero.
  EXPECT_EQ(p.fpga.Load(FpgaModel::kSingleData), 0u);  // plain storage left alone

  p.fpga.UnmapHandler(FpgaModel::kSingleData);  // back to the bus: no chip enable active, the bus floats
  hw.Write16(kFpga + 0x304, 0x0042);
  EXPECT_EQ(hw.Read16(kFpga + 0x304), 0x00FF);
}

// ---- Address dispatch ----

struct BadAccess {
  // The full bus address, not an offset, since several cases lie outside both windows.
  uintptr_t addr;
  unsigned width;
  bool write;
  // The expected reason: no device at the address, or an address that isn't a multiple of the
  // access width.
  HardwareFault::Kind kind;
};

TEST(SimHardwareTest, AccessesNothingDecodesAreRecordedFaults) {
  const BadAccess cases[] = {
      {0xFA500000u, 2, false, HardwareFault::kUnmapped},  // between the windows
      {0x00000000u, 4, true, HardwareFault::kUnmapped},
      {0xFA1FFFFEu, 2, false, HardwareFault::kUnmapped},  // just below the internal registers
      {0xFA210000u, 4, false, HardwareFault::kUnmapped},  // just above
      {kFpga + 0x16000, 2, true, HardwareFault::kUnmapped},  // inside the chip select, past the buffers
      {kFpga + 0x202, 2, false, HardwareFault::kUnmapped},   // a register's second half
      {kFpga + 0x10001, 2, false, HardwareFault::kMisaligned},
      {kFpga + 0x10002, 4, false, HardwareFault::kMisaligned},
      {kImmr + 0x101, 2, true, HardwareFault::kMisaligned},
      {kImmr + 0x102, 4, false, HardwareFault::kMisaligned},
  };
  for (const BadAccess& c : cases) {
    SCOPED_TRACE(testing::Message() << "0x" << std::hex << c.addr << " width " << c.width);
    // A new programmer for each case keeps the fault list down to the one access under test.
    Programmer p;
    p.hardware.SetAbortOnFault(false);
    platform::HardwarePort& hw = p.Hardware();
    // Taken before the access, so that a count left by construction can't disturb the comparison
    // at the end.
    const uint64_t fpga_accesses = p.fpga.Reads() + p.fpga.Writes();
    if (c.width == 2 && c.write) hw.Write16(c.addr, 0xBEEF);
    if (c.width == 4 && c.write) hw.Write32(c.addr, 0xBEEF);
    if (c.width == 2 && !c.write) {
      // A failed read returns all ones at its own width and doesn't stop the caller.
      EXPECT_EQ(hw.Read16(c.addr), 0xFFFF);
    }
    if (c.width == 4 && !c.write) {
      EXPECT_EQ(hw.Read32(c.addr), 0xFFFFFFFFu);
    }
    ASSERT_EQ(p.hardware.Faults().size(), 1u);
    const HardwareFault& f = p.hardware.Faults()[0];
    EXPECT_EQ(f.kind, c.kind);
    EXPECT_EQ(f.addr, c.addr);
    EXPECT_EQ(f.width, c.width);
    EXPECT_EQ(f.write, c.write);
    EXPECT_NE(f.message.find("module bug"), std::string::npos);
    // A refused access must not reach the FPGA's counters, even when its address lies inside the
    // FPGA's window.
    EXPECT_EQ(p.fpga.Reads() + p.fpga.Writes(), fpga_accesses);
  }
}

TEST(SimHardwareTest, OnlySpr638AnswersTheInternalRegisterBase) {
  Programmer p;
  p.hardware.SetAbortOnFault(false);
  EXPECT_EQ(p.Hardware().SprRead(638), 0xFA200000u);
  EXPECT_TRUE(p.hardware.Faults().empty());
  // An unknown register number reads as 0, unlike an unmapped address, which reads as all ones.
  // The fault carries the register number in its address field.
  EXPECT_EQ(p.Hardware().SprRead(287), 0u);
  ASSERT_EQ(p.hardware.Faults().size(), 1u);
  EXPECT_EQ(p.hardware.Faults()[0].kind, HardwareFault::kUnknownSpr);
  EXPECT_EQ(p.hardware.Faults()[0].addr, 287u);
}

#if GTEST_HAS_DEATH_TEST && !defined(__powerpc__)
TEST(SimHardwareDeathTest, UnmappedAccessAbortsWithTheAddress) {
  Programmer p;
  // Aborting is the default. The death test runs the access in a child process, so p is still
  // usable here for the second case.
  EXPECT_DEATH(p.Hardware().Read16(0xFA500000u), "unmapped 16-bit read at 0xFA500000");
  EXPECT_DEATH(p.Hardware().Write32(kFpga + 0x20000, 0x55), "unmapped 32-bit write of 0x55 at 0xFA420000");
}
#endif

TEST(SimHardwareTest, SpinAdvancesTheClockByTheIterationCost) {
  Programmer p;
  p.Hardware().Spin(50);  // 100 ns each by default
  EXPECT_EQ(p.clock.NowUs(), 5u);
  p.hardware.SetSpinCostNs(1000);
  p.Hardware().Spin(0xFFFFFFFFu);  // no 32-bit overflow
  // The product is about 4.29e12 ns, far beyond 32 bits, so cost times count must be computed in
  // 64 bits.
  EXPECT_EQ(p.clock.NowUs(), 5u + 0xFFFFFFFFull);
  EXPECT_EQ(p.hardware.SpinIterations(), 50u + 0xFFFFFFFFull);
}

}  // namespace sim_hw_test
}  // namespace sim
