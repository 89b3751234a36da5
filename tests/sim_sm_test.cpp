// The sequence machine driven by raw register writes: page programs and compares landing on the chips, the
// two buffers and address sets, timeouts, bit-error counts, reset and the faults that can be injected.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sim/Programmer.h"
#include "support/RawNandBus.h"

namespace sim {
namespace sim_sm_test {

using rawbus::Pattern;
using rawbus::Row;
using SM = SequenceMachine;
constexpr uint32_t kPage = NandGeometry::kPageBytes;
// Bit 29 of the transfer word. It selects address set 1 together with the second buffer.
constexpr uint32_t kSecond = 0x20000000u;

// A programmer whose FPGA has the sequence machine, set up so that a test only needs to load an
// address and data and call Run.
struct SmRig {
  explicit SmRig(uint8_t revision = 6) : bus(p) {
    // This version brings the sequence machine in; a Programmer left at its default has plain
    // storage at these offsets. It comes before the register writes because what a register keeps
    // can depend on the revision.
    p.SetFpgaVersion(0xF111, revision);
    p.hardware.SetSpinCostNs(0);
    bus.Die(0);
    Write(SM::kConfig, 0x0315);  // 5 address cycles, 30h, 8 bits
    // All three switch masks are needed. With any one of them at 0 the machine still runs but
    // reaches no socket.
    Write(SM::kSwitchData, 0xFF);
    Write(SM::kSwitchControl, rawbus::kCle | rawbus::kAle);
    Write(SM::kSwitchPins, 0x3);
    // Leaves the upper byte out, so only the eight data bits are compared.
    p.Hardware().Write16(p.fpga.Addr(FpgaModel::kCompareMask), 0xFF00);
  }
  void Write(uintptr_t offset, uint32_t value) { p.Hardware().Write32(p.fpga.Addr(offset), value); }
  uint32_t Read(uintptr_t offset) { return p.Hardware().Read32(p.fpga.Addr(offset)); }
  // Address set `set`: column 0 and row rows[s] for socket s.
  void Address(unsigned set, const uint32_t rows[4]) {
    for (unsigned k = 0; k < 5; ++k) {
      uint32_t word = 0;
      // Each word holds one address cycle, with one byte per socket. Shifting the row by 16 makes
      // the two column cycles zero: row 0x85 on socket 1 appears in word 2 as 0x8500. The 64-bit
      // type keeps the top bits of rows wider than 16 bits.
      for (unsigned s = 0; s < 4; ++s) word |= uint32_t((uint64_t(rows[s]) << 16) >> (8 * k) & 0xFF) << (8 * s);
      // The sets lie 32 bytes apart, so set 1 starts at 0x12020.
      Write(0x12000 + 32 * set + 4 * k, word);
    }
  }
  void Address(unsigned set, uint32_t row) {
    const uint32_t rows[4] = {row, row, row, row};
    Address(set, rows);
  }
  void Load(uintptr_t at, const std::vector<uint8_t>& bytes) {
    for (size_t w = 0; w < (bytes.size() + 3) / 4; ++w) {
      uint32_t v = 0;
      // The first byte goes into the highest bits and a short last word is filled with 0xFF: bytes
      // 01 02 03 04 05 become 0x01020304 and 0x05FFFFFF.
      for (size_t k = 0; k < 4; ++k) v = (v << 8) | (4 * w + k < bytes.size() ? bytes[4 * w + k] : 0xFF);
      Write(at + 4 * w, v);
    }
  }
  void Run(uint32_t transfer, uint32_t control) {
    Write(SM::kTransfer, transfer);
    // This write starts the run, so the transfer word, addresses and data have to be in place
    // before it.
    Write(SM::kControl, control);
  }
  // Polls like the driver: status until its low byte is 0, at most `polls` reads; the last status.
  uint32_t Wait(uint32_t polls = 1000001) {
    uint32_t status = 0;
    // A failure flag such as 0x20 also keeps the low byte nonzero, so a failed run uses up all the
    // polls and its status is what comes back.
    for (uint32_t i = 0; i < polls; ++i)
      if (((status = Read(SM::kControl)) & 0xFF) == 0) break;
    return status;
  }
  void Reset() {
    Write(SM::kControl, SM::kReset);
    // Writing 0 releases the reset. Configuration, addresses and buffer data are left for the next
    // run.
    Write(SM::kControl, 0);
  }
  // Declared before bus, which is built from it.
  Programmer p;
  rawbus::Bus bus;
};

TEST(SequenceMachineTest, AProgramLandsOnEverySocketAtItsOwnBlockAndTakesItsTime) {
  SmRig r;
  const uint32_t rows[4] = {Row(1, 0), Row(2, 5), Row(3, 63), Row(8191, 1)};
  // A different block and page for each socket shows that every address byte lane is used
  // separately, and block 8191 needs the highest row cycle.
  r.Address(0, rows);
  r.Load(0x10000, Pattern(1));
  const uint64_t t0 = r.p.clock.NowUs();
  r.Run(kPage, SM::kRunProgram);
  EXPECT_EQ(r.Read(SM::kControl), SM::kStatusRunning);
  r.p.clock.SetUs(t0 + 200);  // the data alone takes about 89 us at 42 ns a cycle
  EXPECT_EQ(r.Read(SM::kControl), SM::kStatusRunning);
  // About 89 us of data and 200 us of programming make 289 us, so the run is still going at 200
  // and over by 300.
  r.p.clock.SetUs(t0 + 300);
  EXPECT_EQ(r.Read(SM::kControl), 0u);
  EXPECT_EQ(r.p.Chip(0)->Page(1, 0), Pattern(1));
  EXPECT_EQ(r.p.Chip(1)->Page(2, 5), Pattern(1));
  EXPECT_EQ(r.p.Chip(2)->Page(3, 63), Pattern(1));
  EXPECT_EQ(r.p.Chip(3)->Page(8191, 1), Pattern(1));
  for (unsigned dut = 0; dut < 4; ++dut) EXPECT_EQ(r.p.Chip(dut)->Stats().programs, 1u);
  EXPECT_EQ(r.p.sequencer.Runs(), 1u);
}

struct SecondBufferCase {
  uint8_t revision;
  // Shifted up by 16 in the transfer word and equal to the buffer's distance from 0x10000. With
  // 0x4000 the word is 0x60000000 plus the length, with 0x1000 it is 0x30000000 plus the length.
  uint32_t offset;       // the transfer word's second-buffer offset
  uintptr_t data_at;     // where that buffer is
};

TEST(SequenceMachineTest, TheSecondBufferAndAddressSetFollowTheRevision) {
  const SecondBufferCase cases[] = {{6, 0x4000, 0x14000}, {4, 0x4000, 0x14000}, {3, 0x1000, 0x11000}};
  for (const SecondBufferCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.revision));
    SmRig r(c.revision);
    r.Address(0, Row(10, 0));
    r.Address(1, Row(11, 0));
    r.Load(0x10000, Pattern(1));
    r.Load(c.data_at, Pattern(2));
    r.Run(kSecond | (c.offset << 16) | kPage, SM::kRunProgram);
    EXPECT_EQ(r.Wait(), 0u);
    EXPECT_EQ(r.p.Chip(0)->Page(11, 0), Pattern(2));
    // The first address set points at block 10, so its being untouched shows that the second set
    // was used.
    EXPECT_TRUE(r.p.Chip(0)->IsErased(10, 0));
  }
}

TEST(SequenceMachineTest, ACompareFlagsDifferingSocketsAndCountsTheirBitErrors) {
  SmRig r;
  std::vector<uint8_t> page = Pattern(3);
  r.p.Chip(0)->PokePage(20, 0, page.data());
  std::vector<uint8_t> one = page, twenty = page, masked = page;
  one[100] ^= 0x10;
  // Twenty separate bytes, 0 to 950, each with one wrong bit, which is more than the counter can
  // show.
  for (int i = 0; i < 20; ++i) twenty[i * 50] ^= 0x02;
  masked[7] ^= 0x01;  // bit 0 is masked off below
  r.p.Chip(1)->PokePage(20, 0, one.data());
  r.p.Chip(2)->PokePage(20, 0, twenty.data());
  r.p.Chip(3)->PokePage(20, 0, masked.data());
  r.p.Hardware().Write16(r.p.fpga.Addr(FpgaModel::kCompareMask), 0xFF01);
  r.Address(0, Row(20, 0));
  r.Load(0x10000, page);
  r.Run(kPage, SM::kRunInterleavedCompare);
  EXPECT_EQ(r.Read(SM::kCompare), 0u);  // no result before the end
  EXPECT_EQ(r.Wait(), 0u);
  EXPECT_EQ(r.Read(SM::kCompare), 0x6u);
  // Four bits per socket, so a count stops at 15: 1 in bits 4 to 7 and 15 in bits 8 to 11 give
  // 0x0F10.
  EXPECT_EQ(r.Read(SM::kBitErrors), 0x0F10u);  // DUT 1: 1, DUT 2: 20 shown as 15
  // 0x400 compares the same way; a fully matching page gives empty results.
  r.Reset();
  r.p.Hardware().Write16(r.p.fpga.Addr(FpgaModel::kCompareMask), 0xFF00);
  // Only socket 0 takes part now; its page equals the buffer, which is still loaded from the first
  // run along with the address.
  r.bus.Duts(0x1);
  r.Run(kPage, SM::kRunCompare);
  EXPECT_EQ(r.Wait(), 0u);
  EXPECT_EQ(r.Read(SM::kCompare), 0u);
  EXPECT_EQ(r.Read(SM::kBitErrors), 0u);
}

TEST(SequenceMachineTest, WithoutTheReadConfirmTheChipsKeepTheirOldPage) {
  SmRig r;
  r.p.Chip(0)->PokePage(30, 0, Pattern(4).data());
  r.bus.Duts(0x1);
  r.Write(SM::kConfig, 0x0305);  // no 30h: the page is never read into the chip's register
  r.Address(0, Row(30, 0));
  r.Load(0x10000, Pattern(4));
  r.Run(kPage, SM::kRunCompare);
  EXPECT_EQ(r.Wait(), 0u);
  // The stored page equals the buffer, so the difference can only come from what the chip's
  // register held before.
  EXPECT_EQ(r.Read(SM::kCompare), 0x1u);
  EXPECT_EQ(r.p.Chip(0)->Stats().page_reads, 0u);
}

struct FailureCase {
  const char* name;
  uint32_t config;
  // A plain function pointer, so the injecting lambdas must not capture anything.
  void (*inject)(Programmer&);
  uint32_t status;
};

// Socket n reports in bit 4 + n: a failure on socket 1 gives 0x20 and one on all four gives 0xF0.
TEST(SequenceMachineTest, ProgramResultsFlagFailingSocketsInBits4To7) {
  const FailureCase cases[] = {
      {"program failure", 0x0315, [](Programmer& p) { p.Chip(1)->Faults().program_fail_after = 0; }, 0x20},
      {"interleaved verify sees bit errors", 0x0335, [](Programmer& p) { p.Chip(2)->Faults().read_bit_errors = 1; },
       0x40},
      {"stuck busy", 0x0315, [](Programmer& p) { p.Chip(3)->Faults().stuck_busy_after = 0; }, 0x80},
      {"reported socket timeout", 0x0315, [](Programmer& p) { p.sequencer.Faults().socket_timeouts = 0x1; }, 0x10},
      {"machine timeout", 0x0315, [](Programmer& p) { p.sequencer.Faults().machine_timeouts = 1; },
       SM::kStatusMachineTimeout},
      {"write protected", 0x0315, [](Programmer& p) { p.host.PinLevelSet(rawbus::kPinWp, 0, 0, 0); }, 0xF0},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    SmRig r;
    c.inject(r.p);
    // Replaces the configuration the rig wrote. The verify case differs from the others only in
    // bit 0x20.
    r.Write(SM::kConfig, c.config);
    r.Address(0, Row(40, 0));
    r.Load(0x10000, Pattern(5));
    r.Run(kPage, SM::kRunProgram);
    EXPECT_EQ(r.Wait(), c.status);
    r.Reset();
    EXPECT_EQ(r.Read(SM::kControl), 0u);
  }
}

TEST(SequenceMachineTest, AStuckSocketTimesOutAfterTheLimitAndTheRunEndsThen) {
  SmRig r;
  r.p.Chip(3)->Faults().stuck_busy_after = 0;
  r.p.Chip(3)->PokePage(41, 0, Pattern(6).data());
  r.Address(0, Row(41, 0));
  r.Load(0x10000, Pattern(6));
  const uint64_t t0 = r.p.clock.NowUs();
  r.Run(kPage, SM::kRunInterleavedCompare);
  EXPECT_EQ(r.Wait(), 0x80u);
  EXPECT_GE(r.p.clock.NowUs() - t0, SM::kDefaultSocketLimitUs);
  EXPECT_EQ(r.Read(SM::kCompare), 0x7u);  // the erased chips differ; the stuck one was never read
}

TEST(SequenceMachineTest, ResetClearsStatusAndResultsUnlessTheFaultKeepsThem) {
  SmRig r;
  // Forces the compare register to a value no set of four socket flags would give, so it is easy
  // to recognise later.
  r.p.sequencer.Faults().compare_result = 0x104;
  r.Address(0, Row(42, 0));
  r.Load(0x10000, Pattern(7));
  r.p.sequencer.Faults().socket_timeouts = 0x2;
  r.Run(kPage, SM::kRunInterleavedCompare);
  EXPECT_EQ(r.Wait(), 0x20u);
  EXPECT_EQ(r.Read(SM::kCompare), 0x104u);
  EXPECT_NE(r.Read(SM::kBitErrors), 0u);
  r.Reset();
  EXPECT_EQ(r.Read(SM::kControl), 0u);
  EXPECT_EQ(r.Read(SM::kCompare), 0u);
  EXPECT_EQ(r.Read(SM::kBitErrors), 0u);

  r.p.sequencer.Faults().reset_keeps_results = true;
  r.Run(kPage, SM::kRunInterleavedCompare);
  r.Wait();
  r.Reset();
  EXPECT_EQ(r.Read(SM::kControl), 0x20u);
  EXPECT_EQ(r.Read(SM::kCompare), 0x104u);
  // A reset also ends a run before its time.
  r.p.sequencer.ClearFaults();
  r.Reset();
  r.Run(kPage, SM::kRunProgram);
  EXPECT_EQ(r.Read(SM::kControl), SM::kStatusRunning);
  r.Write(SM::kControl, SM::kReset);
  // Read while the reset is still held, before the 0 that releases it.
  EXPECT_EQ(r.Read(SM::kControl), 0u);
  r.Write(SM::kControl, 0);
}

TEST(SequenceMachineTest, WithoutItsSwitchMasksTheMachineReachesNoSocket) {
  const uintptr_t masks[] = {SM::kSwitchData, SM::kSwitchControl, SM::kSwitchPins};
  for (uintptr_t mask : masks) {
    SCOPED_TRACE(mask);
    SmRig r;
    r.Write(mask, 0);
    r.Address(0, Row(43, 0));
    r.Load(0x10000, Pattern(8));
    r.Run(kPage, SM::kRunProgram);
    // The status reports success although nothing was programmed; only the erased page and the
    // UnswitchedRuns count reveal it.
    EXPECT_EQ(r.Wait(), 0u);
    EXPECT_TRUE(r.p.Chip(0)->IsErased(43, 0));
    EXPECT_EQ(r.p.sequencer.UnswitchedRuns(), 1u);
  }
}

TEST(SequenceMachineTest, RegistersReadBackAndTheBusyWaitDelayNeedsRevision6) {
  SmRig r5(5);
  r5.Write(SM::kBusyWait, 36000);
  EXPECT_EQ(r5.Read(SM::kBusyWait), 0u);
  SmRig r6(6);
  // 36000 counts make 750 us, or 48 counts per microsecond. The value stays set for the timed run
  // below.
  r6.Write(SM::kBusyWait, 36000);
  EXPECT_EQ(r6.Read(SM::kBusyWait), 36000u);
  SmRig any(6);
  for (uintptr_t offset : {SM::kConfig, SM::kTransfer, SM::kSwitchData, SM::kPinMode, SM::kExtPins}) {
    any.Write(offset, 0x12345678u);
    EXPECT_EQ(any.Read(offset), 0x12345678u) << offset;
  }
  // A 750 us delay before the first poll: the run ends 750 us after the confirm instead of at tPROG (200 us).
  SmRig plain(6);
  for (SmRig* r : {&r6, &plain}) {
    r->Address(0, Row(44, 0));
    r->Load(0x10000, Pattern(9));
  }
  const uint64_t t_delay = r6.p.clock.NowUs() * 1000;
  r6.Run(kPage, SM::kRunProgram);
  const uint64_t t_plain = plain.p.clock.NowUs() * 1000;
  plain.Run(kPage, SM::kRunProgram);
  // Each run is measured from its own start on its own clock, so earlier accesses on either rig do
  // not matter. The data time cancels out and 750 - 200 = 550 us remains; the tolerance of 2 us
  // covers start times cut to whole microseconds.
  const double delay = double(r6.p.sequencer.DoneAtNs() - t_delay) - double(plain.p.sequencer.DoneAtNs() - t_plain);
  EXPECT_NEAR(delay, 550000.0, 2000.0);

  Programmer standard;  // no sequence machine: plain storage
  standard.Hardware().Write32(standard.fpga.Addr(SM::kControl), 0x100);
  EXPECT_EQ(standard.Hardware().Read32(standard.fpga.Addr(SM::kControl)), 0x100u);
  EXPECT_EQ(standard.sequencer.Runs(), 0u);
}

}  // namespace sim_sm_test
}  // namespace sim
