// Busy-wait poll runs (HardwarePort::PollSpinRun16) against the same reads and spins one by one: whether the
// simulated hardware answers polls in bulk from the cached status or reads poll by poll, everything ends up the same.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "sim/Programmer.h"
#include "support/RawNandBus.h"
#include "support/SimEndState.h"
#include "support/SinglesPort.h"

namespace sim {
namespace sim_poll_runs_test {

using rawbus::Bus;
using rawbus::Pattern;
using rawbus::Row;
constexpr uint32_t kBlock = 5;

using simstate::SinglesPort;

// One programmer driven either with the poll run or with the port's single reads and spins; every answer is kept.
struct Side {
  // port is a reference that may point at this object's own singles, so a copied Side would go on
  // driving the hardware of the one it was copied from.
  explicit Side(bool use_runs) : bus(p), singles(p.hardware), port(use_runs ? p.Hardware() : singles) { bus.Die(0); }

  // The status command and a compare of the ready bit, as the module's busy waits set them.
  void StatusCompare() {
    bus.Command(0x70);
    // In the status byte 0x40 is the ready bit. Set mask bits are left out of the compare, so
    // ~0x40 leaves that one bit to decide: a read gives 0 once the compared sockets are ready.
    p.hardware.Write16(p.fpga.Addr(FpgaModel::kCompareValue), 0x40);
    p.hardware.Write16(p.fpga.Addr(FpgaModel::kCompareMask), static_cast<uint16_t>(~0x40));
  }
  // Leaves two answers per call, whether the wait ended and the last value. An addr of 0 stands
  // for the gang port.
  void Poll(uint32_t limit, uint32_t spin, uintptr_t addr = 0) {
    // The odd start value shows in the answers if a run leaves value untouched, as a run of no
    // polls may.
    uint16_t value = 0xDEAD;
    const bool ended = port.PollSpinRun16(addr != 0 ? addr : bus.Gang(), limit, spin, &value);
    answers.push_back(ended ? 1 : 0);
    answers.push_back(value);
  }
  // Returns with the chips still busy. The status command has to follow the erase so that the next
  // polls read status.
  void Erase() {
    bus.Erase(Row(kBlock, 0));
    StatusCompare();
  }

  // Members are built in this order: bus and singles take p, and port may refer to singles.
  Programmer p;
  Bus bus;
  SinglesPort singles;
  platform::HardwarePort& port;
  std::vector<uint32_t> answers;
};

struct Scenario {
  const char* name;
  std::function<void(Side&)> run;
};

const Scenario kScenarios[] = {
    {"an erase polled until ready", [](Side& s) {
       s.Erase();
       s.Poll(100000, 10);
     }},
    {"an erase polled with the erase loop's spin", [](Side& s) {
       s.Erase();
       s.Poll(100000, 100);
     }},
    {"a budget that runs out, then the rest of the wait", [](Side& s) {
       s.Erase();
       // With a spin of 10 an erase takes over 1000 polls, so 700 and then 1 both run out while
       // the chips are busy, and the last run has to take up the wait where they left it.
       s.Poll(700, 10);
       s.Poll(1, 10);
       s.Poll(100000, 10);
     }},
    {"polls without a spin", [](Side& s) {
       s.bus.Program(Row(kBlock, 3), Pattern(1));
       s.StatusCompare();
       s.Poll(100000, 0);
     }},
    {"access and spin costs off the microsecond", [](Side& s) {
       s.p.fpga.SetAccessCostNs(130);
       // A poll with 7 spins adds up to 130 + 7 * 37 = 389 ns, one with 13 spins to 611 ns.
       s.p.hardware.SetSpinCostNs(37);
       s.Erase();
       s.Poll(100000, 7);
       s.Erase();
       s.Poll(333, 13);
       s.Poll(100000, 13);
     }},
    {"ready chips and a run of no polls", [](Side& s) {
       s.StatusCompare();
       s.Poll(0, 10);
       s.Poll(50, 10);
       s.Erase();
       s.Poll(0, 10);
       s.Poll(100000, 10);
     }},
    {"a ready bit that never matches", [](Side& s) {
       s.bus.Command(0x70);
       // Idle chips report 0x40, which differs from 0x00, so the reads stay nonzero and the whole
       // budget of 5000 is used.
       s.p.hardware.Write16(s.p.fpga.Addr(FpgaModel::kCompareValue), 0x00);
       s.p.hardware.Write16(s.p.fpga.Addr(FpgaModel::kCompareMask), static_cast<uint16_t>(~0x40));
       s.Poll(5000, 10);
     }},
    {"one socket disabled and an empty socket", [](Side& s) {
       s.p.SetPopulated(2, false);
       s.bus.Duts(0xF & ~0x2);
       s.Erase();
       s.Poll(100000, 10);
     }},
    {"sockets that get ready at different times", [](Side& s) {
       s.bus.Duts(0x1);
       s.bus.Program(Row(kBlock, 1), Pattern(2));
       // Socket 0 is still programming when the erase goes out to all four. The polls then watch
       // only sockets 0 and 1, one with the earlier program and one without.
       s.bus.Duts(0xF);
       s.Erase();
       s.bus.Duts(0x3);
       s.Poll(100000, 10);
     }},
    {"polls while interrupts are masked", [](Side& s) {
       s.Erase();
       const bool enabled = s.p.hardware.ExtInterruptsMask();
       s.Poll(100000, 10);
       s.p.hardware.ExtInterruptsRestore(enabled);
     }},
    {"polls under the access log", [](Side& s) {
       s.Erase();
       s.p.fpga.EnableAccessLog(true);
       s.Poll(100000, 10);
     }},
    {"polls with a stuck bit in the compare mask", [](Side& s) {
       // Set before Erase, which writes the compare mask, so that this write already meets the
       // stuck bit.
       s.p.fpga.InjectStuckBits(FpgaModel::kCompareMask, 0, 0x0001);
       s.Erase();
       s.Poll(100000, 10);
     }},
    {"polls of a port a handler answers", [](Side& s) {
       uint32_t reads = 0;
       // The answer depends on how often the handler is called: calls 1 to 299 give 0x5 and call
       // 300 gives 0, so the wait ends at poll 300 of 1000.
       s.p.fpga.MapHandler(FpgaModel::kGangData,
                           FpgaModel::Handler{[&reads](unsigned) { return ++reads < 300 ? 0x5u : 0x0u; }, nullptr});
       s.Poll(1000, 10);
       // The handler holds a reference to the local reads and must be gone before this function
       // returns.
       s.p.fpga.UnmapHandler(FpgaModel::kGangData);
     }},
    {"polls of a held value", [](Side& s) {
       s.Erase();
       // 0x3 is nonzero and cannot end the wait, so one run has to cross from the held value to
       // the chips' own status.
       s.p.fpga.HoldValue(FpgaModel::kGangData, 0x3, s.p.clock.NowNs() + 40000);
       s.Poll(100000, 10);
     }},
    {"polls in per-socket compare mode", [](Side& s) {
       s.Erase();
       s.p.hardware.Write16(s.bus.Reg(rawbus::kRegNandMode), 0x0008);
       // Erase set only the shared compare value; in this mode each socket has a value register of
       // its own, which needs the ready bit too.
       for (unsigned dut = 0; dut < 4; ++dut) s.p.hardware.Write16(s.bus.Reg(rawbus::kRegValue0 + dut), 0x40);
       s.Poll(100000, 10);
     }},
    {"polls in legacy mode", [](Side& s) {
       s.p.hardware.Write16(s.bus.Reg(rawbus::kRegNandMode), 0x0010);
       // The latch masks change together with the mode, before Erase sends its first command.
       s.bus.cle = NandBus::kLegacyCle;
       s.bus.ale = NandBus::kLegacyAle;
       s.Erase();
       s.Poll(100000, 10);
     }},
    {"polls of page data the chips output", [](Side& s) {
       s.bus.Program(Row(kBlock, 0), Pattern(4));
       s.bus.WaitReady();
       s.bus.OpenForData(Row(kBlock, 0));
       s.p.hardware.Write16(s.p.fpga.Addr(FpgaModel::kCompareValue), 0x00);
       s.p.hardware.Write16(s.p.fpga.Addr(FpgaModel::kCompareMask), 0xFF00);
       // Unlike status, page data moves on with every read, so one cached answer cannot stand for
       // the polls after it.
       s.Poll(3000, 10);
     }},
    {"polls of the single-socket port and of plain storage", [](Side& s) {
       s.Erase();
       s.Poll(2000, 10, s.bus.Single());
       s.p.hardware.Write16(s.bus.Reg(rawbus::kRegValue0 + 2), 0x9);
       // The register keeps its nonzero 0x9, so all 100 polls are made.
       s.Poll(100, 10, s.bus.Reg(rawbus::kRegValue0 + 2));
       s.Poll(100000, 10);
     }},
};

TEST(PollRunTest, RunsLeaveEverythingAsSinglePollsDo) {
  for (const Scenario& sc : kScenarios) {
    SCOPED_TRACE(sc.name);
    Side runs(true);
    Side singles(false);
    sc.run(runs);
    sc.run(singles);
    EXPECT_EQ(runs.answers, singles.answers);
    EXPECT_EQ(runs.p.hardware.SpinIterations(), singles.p.hardware.SpinIterations());
    // Where the chips stand shows in one more status read.
    for (Side* s : {&runs, &singles}) {
      // Scenarios leave different compare settings behind, so the ready compare is set again
      // before the read.
      s->StatusCompare();
      s->answers.push_back(s->bus.hw.Read16(s->bus.Gang()));
    }
    EXPECT_EQ(runs.answers, singles.answers);
    simstate::ExpectSameEndState(runs.p, singles.p, kBlock, 4);
  }
}

// A wait ends at the first read of 0 and spins after every poll before it: an erase takes some thousand polls.
TEST(PollRunTest, AnEraseWaitSpinsAfterEveryPollButTheLast) {
  Side s(true);
  s.Erase();
  // Both counters are taken after the erase command, so the differences below hold the polls
  // alone.
  const uint64_t accesses = s.p.hardware.Accesses();
  const uint64_t read_cycles = s.p.bus.ReadCycles();
  s.Poll(100000, 10);
  EXPECT_EQ(1u, s.answers[0]);
  EXPECT_EQ(0u, s.answers[1]);
  const uint64_t polls = s.p.hardware.Accesses() - accesses;
  EXPECT_GT(polls, 1000u);
  EXPECT_EQ(polls, s.p.bus.ReadCycles() - read_cycles);
  // The spin count is checked as a total, which works because nothing before the wait spins. A
  // wait of 1001 polls would make 10000 iterations.
  EXPECT_EQ(10 * (polls - 1), s.p.hardware.SpinIterations());
}

}  // namespace sim_poll_runs_test
}  // namespace sim
