// Read runs (HardwarePort::ReadRun16) and per-socket address runs (SocketAddressRun16) against the same accesses
// one by one, and the module's blank check on them: whether the simulated hardware takes a run in bulk or falls
// back to single accesses, everything ends up the same.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "nand/stdnand.h"
#include "sim/Programmer.h"
#include "support/AlgoFixture.h"
#include "support/RawNandBus.h"
#include "support/SimEndState.h"
#include "support/SinglesPort.h"

namespace sim {
namespace sim_read_runs_test {

using rawbus::Bus;
using rawbus::Row;
// A gang read takes one byte from each socket at once, so a full page is kPage reads and the byte
// index is also the read index.
constexpr uint32_t kPage = NandGeometry::kPageBytes;
constexpr uint32_t kBlock = 5;

using simstate::SinglesPort;

// An erased page with the given bytes changed to 0xFE.
std::vector<uint8_t> Dirty(std::vector<uint32_t> at) {
  std::vector<uint8_t> page(kPage, 0xFF);
  // 0xFE differs from an erased 0xFF in bit 0 alone, which the scenario with a masked bit relies
  // on. Indexes must be below kPage.
  for (uint32_t i : at) page[i] = 0xFE;
  return page;
}

// One programmer driven either with the run form or with the port's single reads; every run's answer is kept.
struct Side {
  explicit Side(bool use_runs) : bus(p), singles(p.hardware), port(use_runs ? p.Hardware() : singles) { bus.Die(0); }

  // Sets the cells of page 0 directly, without bus cycles. Bit i of duts picks socket i, so 0x4 is
  // socket 2; an empty socket has no chip and is skipped.
  void Poke(const std::vector<uint8_t>& page, uint8_t duts = 0xF) {
    for (unsigned dut = 0; dut < 4; ++dut)
      if ((duts >> dut & 1) != 0 && p.Chip(dut) != nullptr) p.Chip(dut)->PokePage(kBlock, 0, page.data());
  }
  // With wait false the function returns while the chips are still loading the page.
  void OpenPage(uint32_t column = 0, bool wait = true) { bus.OpenForData(Row(kBlock, 0), column, wait); }
  // The defaults compare the low byte with 0xFF and leave out the upper one. A gang read then
  // gives one bit per differing socket: 0x2 when only socket 1 differs, 0 when the byte is erased
  // on all.
  void Expect(uint16_t value = 0xFFFF, uint16_t mask = 0xFF00) {
    p.hardware.Write16(p.fpga.Addr(FpgaModel::kCompareMask), mask);
    p.hardware.Write16(p.fpga.Addr(FpgaModel::kCompareValue), value);
  }
  // Read runs over n reads of a port (the gang port unless given), each resuming after the nonzero read that
  // ended the one before, as the blank check does.
  void Read(uint32_t n, uintptr_t addr = 0) {
    for (uint32_t w = 0; w < n;) {
      // Set anew for each run, so that a value left by the run before cannot pass for this one's.
      uint16_t v = 0xDEAD;
      const uint32_t made = port.ReadRun16(addr != 0 ? addr : bus.Gang(), n - w, &v);
      answers.push_back(made);
      answers.push_back(v);
      // A run that made no reads would leave w where it is and the loop would never end.
      if (made == 0) break;
      w += made;
    }
  }

  // The order matters: bus and singles are built on p, and port may refer to singles.
  Programmer p;
  Bus bus;
  SinglesPort singles;
  platform::HardwarePort& port;
  std::vector<uint32_t> answers;
};

// run is called once for each of two fresh sides, so it must do the same thing both times and keep
// nothing between calls.
struct Scenario {
  const char* name;
  std::function<void(Side&)> run;
};

const Scenario kScenarios[] = {
    {"an erased page", [](Side& s) {
       s.OpenPage();
       s.Expect();
       s.Read(kPage);
     }},
    {"nonzero reads at the first, a middle and the last word, two in a row", [](Side& s) {
       // The runs come out as 1, 1000, 1 and kPage - 1002 reads. The last dirty byte ends the last
       // run, so no run ending in 0 follows.
       s.Poke(Dirty({0, 1000, 1001, kPage - 1}));
       s.OpenPage();
       s.Expect();
       s.Read(kPage);
     }},
    {"a difference on one socket", [](Side& s) {
       s.Poke(Dirty({77, 2100}), 0x4);
       s.OpenPage();
       s.Expect();
       s.Read(kPage);
     }},
    {"differences on two sockets at different words", [](Side& s) {
       s.Poke(Dirty({5}), 0x1);
       // Replaces the page of socket 3 only. Byte 5 then differs on sockets 0 and 3 and reads 0x9,
       // byte 6 on socket 3 alone and reads 0x8.
       s.Poke(Dirty({5, 6}), 0x8);
       s.OpenPage();
       s.Expect();
       s.Read(kPage);
     }},
    {"a difference under the mask", [](Side& s) {
       s.Poke(Dirty({3, 400}));
       s.OpenPage();
       // Mask bit 0 hides the one bit in which 0xFE and 0xFF differ, so the dirty bytes read as 0
       // and do not end a run.
       s.Expect(0xFFFF, 0xFF01);
       s.Read(kPage);
     }},
    {"reads from a column on, past the page's end", [](Side& s) {
       s.Poke(Dirty({kPage - 2}));
       s.OpenPage(100);
       s.Expect();
       // From column 100 the page has kPage - 100 bytes left; the other 12 reads go beyond its
       // end.
       s.Read(kPage - 100 + 12);
     }},
    {"single reads between runs", [](Side& s) {
       s.Poke(Dirty({600}));
       s.OpenPage();
       s.Expect();
       s.Read(500);
       // Takes byte 500, between runs that cover 0 to 499 and 501 on. Byte 600 then ends the last
       // part's first run after 100 reads, provided that the single read moved the column by
       // exactly one.
       s.answers.push_back(s.p.hardware.Read16(s.bus.Gang()));
       s.Read(kPage - 501);
     }},
    {"a compare value written between runs", [](Side& s) {
       s.OpenPage();
       s.Expect();
       s.Read(300);
       // Erased bytes now differ on every socket, so each of the next three reads ends a run of
       // its own. A run that kept the earlier compare value would miss this.
       s.Expect(0x00FE);
       s.Read(3);
       s.Expect();
       s.Read(kPage - 303);
     }},
    {"reads while the chips are busy", [](Side& s) {
       s.OpenPage(0, false);
       s.Expect();
       s.Read(kPage);
     }},
    {"one socket disabled and an empty socket", [](Side& s) {
       s.Poke(Dirty({9}), 0x2);
       s.Poke(Dirty({10}), 0x4);
       s.p.SetPopulated(3, false);
       // 0x7 & ~0x2 leaves sockets 0 and 2 on. Byte 9 is dirty on the disabled socket 1, byte 10
       // on socket 2, which still counts.
       s.bus.Duts(0x7 & ~0x2);
       s.OpenPage();
       s.Expect();
       s.Read(kPage);
     }},
    {"per-socket compare mode", [](Side& s) {
       s.Poke(Dirty({11}), 0x1);
       s.OpenPage();
       s.p.hardware.Write16(s.bus.Reg(rawbus::kRegNandMode), 0x0008);
       s.Expect();
       s.Read(kPage);
     }},
    {"legacy mode", [](Side& s) {
       s.Poke(Dirty({12}));
       s.p.hardware.Write16(s.bus.Reg(rawbus::kRegNandMode), 0x0010);
       s.bus.cle = NandBus::kLegacyCle;
       s.bus.ale = NandBus::kLegacyAle;
       s.OpenPage();
       s.Expect();
       s.Read(kPage);
     }},
    {"the upper byte with the byte swap", [](Side& s) {
       s.p.bus.SetUpperByte(0x5A);
       s.Poke(Dirty({13}));
       s.bus.SocketBits(0x0800);
       s.OpenPage();
       // The swap puts the chip's byte in the upper half and the fixed 0x5A in the lower. With a
       // mask of 0 all 16 bits are compared, so an erased byte has to read as 0xFF5A.
       s.Expect(0xFF5A, 0x0000);
       s.Read(kPage);
     }},
    {"the single-socket port", [](Side& s) {
       s.OpenPage();
       s.Expect();
       s.Read(64, s.bus.Single());
     }},
    {"under the access log", [](Side& s) {
       s.Poke(Dirty({14}));
       s.OpenPage();
       // Switched on after the page is open, so the log starts with the compare setup and the
       // reads.
       s.p.fpga.EnableAccessLog(true);
       s.Expect();
       s.Read(kPage);
     }},
    {"a stuck bit in the compare mask", [](Side& s) {
       s.OpenPage();
       // Comes before Expect, so that the mask it writes is already subject to the stuck bit.
       s.p.fpga.InjectStuckBits(FpgaModel::kCompareMask, 0, 0x0001);
       s.Expect();
       s.Read(kPage);
     }},
    {"a handler on the compare value", [](Side& s) {
       s.Poke(Dirty({15}));
       s.OpenPage();
       s.p.fpga.MapHandler(FpgaModel::kCompareValue, FpgaModel::Handler{[](unsigned) { return 0x00u; }, nullptr});
       s.Expect();
       s.Read(kPage);
       // The checks after the scenario set the compare value again and need the plain register
       // back.
       s.p.fpga.UnmapHandler(FpgaModel::kCompareValue);
     }},
    {"reads while interrupts are masked", [](Side& s) {
       s.OpenPage();
       s.Expect();
       const bool enabled = s.p.hardware.ExtInterruptsMask();
       s.Read(kPage);
       s.p.hardware.ExtInterruptsRestore(enabled);
     }},
    {"status reads, ready and busy", [](Side& s) {
       s.bus.Command(0x70);
       s.Expect(0x40, static_cast<uint16_t>(~0x40));
       s.Read(300);
       // Not waited for, so the second group of status reads starts on busy chips, where each
       // nonzero read ends a run. The status command is sent again because the program replaced
       // it.
       s.bus.Program(Row(kBlock, 10), Dirty({}));
       s.bus.Command(0x70);
       s.Expect(0x40, static_cast<uint16_t>(~0x40));
       s.Read(40);
     }},
    {"reads of a register", [](Side& s) {
       s.Read(5, s.bus.Reg(rawbus::kRegValue0));
       // A nonzero register ends a run at every read, so this second group gives five runs of one
       // read.
       s.p.hardware.Write16(s.bus.Reg(rawbus::kRegValue0), 0x0102);
       s.Read(5, s.bus.Reg(rawbus::kRegValue0));
     }},
    {"a run of no reads", [](Side& s) {
       uint16_t v = 0xDEAD;
       // Called on the port directly, because Read(0) would leave its loop without making a run at
       // all.
       s.answers.push_back(s.port.ReadRun16(s.bus.Gang(), 0, &v));
       s.answers.push_back(v);
     }},
};

TEST(ReadRunTest, RunsLeaveEverythingAsSingleReadsDo) {
  for (const Scenario& sc : kScenarios) {
    SCOPED_TRACE(sc.name);
    Side runs(true);
    Side singles(false);
    sc.run(runs);
    sc.run(singles);
    EXPECT_EQ(runs.answers, singles.answers);
    // Compared before anything else touches the bus, since the reads below load the data latches
    // anew and would hide a difference.
    EXPECT_EQ(0, std::memcmp(runs.p.fpga.PageWords(), singles.p.fpga.PageWords(), FpgaModel::kRegisterPageBytes))
        << "register page right after the runs (data latches)";
    // Where the chips' columns stand shows in what they output next.
    for (Side* s : {&runs, &singles}) {
      // One more data read tells whether both sides stopped at the same column. The value 0x00
      // makes erased bytes count as different, and DataReg then shows what each socket put out.
      s->Expect(0x00, 0xFF00);
      s->answers.push_back(s->p.hardware.Read16(s->bus.Gang()));
      for (unsigned dut = 0; dut < 4; ++dut) s->answers.push_back(s->bus.DataReg(dut));
      // Ends the data output, so that the compare after it sees the chips' status.
      s->bus.Command(0x70);
      s->answers.push_back(s->bus.Compare(0x40, static_cast<uint16_t>(~0x40)));
    }
    EXPECT_EQ(runs.answers, singles.answers);
    simstate::ExpectSameEndState(runs.p, singles.p, kBlock, 12);
  }
}

TEST(ReadRunTest, ARunStopsAfterTheFirstNonzeroRead) {
  Side s(true);
  s.Poke(Dirty({40, 41}), 0x2);
  s.OpenPage();
  s.Expect();
  s.Read(kPage);
  // Pairs of reads made and last value. Bytes 0 to 40 make 41 reads, ending on socket 1's bit 0x2;
  // byte 41 makes a run of one; the other kPage - 42 bytes are erased and end in 0.
  const std::vector<uint32_t> expected = {41, 0x2, 1, 0x2, kPage - 42, 0};
  EXPECT_EQ(s.answers, expected);
}

// Per-socket address cycles: one programmer on the run form, one on the port's single accesses.
struct AddressSide : Side {
  explicit AddressSide(bool use_runs) : Side(use_runs) {}
  // cycles[j][s]: socket s's byte of cycle j.
  void Cycles(const std::vector<std::array<uint16_t, 4>>& cycles, uint32_t ale_mask = 0, uintptr_t data = 0) {
    uintptr_t values[4];
    for (unsigned s = 0; s < 4; ++s) values[s] = bus.Reg(rawbus::kRegValue0 + s);
    std::vector<uint16_t> words;
    // The run takes one flat list, cycle by cycle: the byte of socket s in cycle j lies at words[4
    // * j + s].
    for (const auto& c : cycles) words.insert(words.end(), c.begin(), c.end());
    port.SocketAddressRun16(values, bus.Reg(rawbus::kRegValueEnable), bus.Reg(rawbus::kRegBusControl),
                            ale_mask != 0 ? ale_mask : bus.ale, data != 0 ? data : bus.Gang(), words.data(),
                            static_cast<uint32_t>(cycles.size()));
  }
  // Column 0 and the rows of page page + s of kBlock, per socket.
  void PageAddress(uint32_t page, uint32_t ale_mask = 0) {
    // The arrays start out as zeros, so cycles 0 and 1 give column 0 without being set.
    std::vector<std::array<uint16_t, 4>> cycles(5);
    for (unsigned s = 0; s < 4; ++s) {
      const uint32_t row = Row(kBlock, page + s);
      // The row goes out low byte first: a row of 0x000141 becomes 0x41, 0x01, 0x00.
      cycles[2][s] = static_cast<uint16_t>(row & 0xFF);
      cycles[3][s] = static_cast<uint16_t>(row >> 8 & 0xFF);
      cycles[4][s] = static_cast<uint16_t>(row >> 16 & 0xFF);
    }
    Cycles(cycles, ale_mask);
  }
  // Each socket's page page + s programmed with its own pattern.
  void Program(uint32_t page, uint32_t ale_mask = 0, bool wait = true) {
    // 0x80 opens a page program, and the address and the data must follow before 0x10 starts it.
    bus.Command(0x80);
    PageAddress(page, ale_mask);
    const std::vector<uint8_t> data = rawbus::Pattern(page + 1, 64);
    // The data goes through the gang port, so all four sockets get the same 64 bytes; only their
    // addresses differ.
    bus.Data(data.data(), data.size());
    bus.Command(0x10);
    if (wait) bus.WaitReady();
  }
};

struct AddressScenario {
  const char* name;
  std::function<void(AddressSide&)> run;
};

const AddressScenario kAddressScenarios[] = {
    {"page addresses per socket", [](AddressSide& s) {
       s.Program(1);
       s.Program(5);
     }},
    {"an erase address per socket", [](AddressSide& s) {
       s.Program(1);
       s.bus.Command(0x60);
       // An erase takes a row without a column, so there are three cycles instead of five.
       std::vector<std::array<uint16_t, 4>> cycles(3);
       for (unsigned k = 0; k < 4; ++k) cycles[0][k] = static_cast<uint16_t>(Row(k == 2 ? kBlock : 9, 0));
       s.Cycles(cycles);
       s.bus.Command(0xD0);
       s.bus.WaitReady();
     }},
    {"the value enable and other control bits kept", [](AddressSide& s) {
       // Set before the program so that the compare of the register pages shows whether both forms
       // treat these bits alike.
       s.p.hardware.Write16(s.bus.Reg(rawbus::kRegValueEnable), 0x1234);
       s.p.hardware.Write32(s.bus.Reg(rawbus::kRegBusControl), 0x00010000);
       s.Program(1);
     }},
    {"ALE already set at the start", [](AddressSide& s) {
       s.bus.Command(0x80);
       // PageAddress starts with its strobe bit already on, so the run cannot count on finding it
       // clear.
       s.p.hardware.Write32(s.bus.Reg(rawbus::kRegBusControl), s.bus.ale);
       s.PageAddress(1);
       s.bus.Command(0x10);
     }},
    {"CLE set: latch conflicts", [](AddressSide& s) {
       s.bus.Command(0x80);
       // The address cycles arrive with the command latch on as well. No 0x10 follows, so the
       // program is never started.
       s.p.hardware.Write32(s.bus.Reg(rawbus::kRegBusControl), s.bus.cle);
       s.PageAddress(1);
     }},
    {"an ALE mask the bus does not strobe", [](AddressSide& s) {
       s.bus.Command(0x80);
       // The run toggles bit 0 instead of the bus's ALE, so the chips are not given the writes as
       // address cycles.
       s.PageAddress(1, 0x1);
       s.bus.Command(0x10);
     }},
    {"address cycles while the chips are busy", [](AddressSide& s) {
       // The second program starts at once, so its command and address cycles meet chips that are
       // still at work on the first.
       s.Program(1, 0, false);
       s.Program(5);
     }},
    {"one socket disabled and an empty socket", [](AddressSide& s) {
       s.p.SetPopulated(3, false);
       // Sockets 0 and 2 stay on, so the addresses that count are those of pages 1 and 3.
       s.bus.Duts(0x7 & ~0x2);
       s.Program(1);
     }},
    {"the byte swap", [](AddressSide& s) {
       s.bus.SocketBits(0x0800);
       // With the swap the chips take their byte from the upper lines, so the code is shifted up:
       // 0x80 goes out as 0x8000.
       const auto command = [&s](uint16_t c) {  // on the upper lines
         s.p.hardware.Write32(s.bus.Reg(rawbus::kRegBusControl), s.bus.cle);
         s.p.hardware.Write16(s.bus.Gang(), static_cast<uint16_t>(c << 8));
         s.p.hardware.Write32(s.bus.Reg(rawbus::kRegBusControl), 0);
       };
       command(0x80);
       std::vector<std::array<uint16_t, 4>> cycles(5);
       for (unsigned k = 0; k < 4; ++k) {  // each byte on the upper lines
         // 0x33 on the lower lines is filler that must not reach the chips. For a row of 0x0141
         // the two words are 0x4133 and 0x0133; the second keeps its byte in place, as it already
         // lies in bits 8 to 15.
         cycles[2][k] = static_cast<uint16_t>((Row(kBlock, k + 1) & 0xFF) << 8 | 0x33);
         cycles[3][k] = static_cast<uint16_t>((Row(kBlock, k + 1) & 0xFF00) | 0x33);
       }
       s.Cycles(cycles);
       command(0x10);
       s.bus.WaitReady();
     }},
    {"legacy mode", [](AddressSide& s) {
       s.p.hardware.Write16(s.bus.Reg(rawbus::kRegNandMode), 0x0010);
       s.bus.cle = NandBus::kLegacyCle;
       s.bus.ale = NandBus::kLegacyAle;
       s.bus.idle = 0x5;  // sockets 0 and 2 deselected
       s.Program(1);
     }},
    {"legacy mode with the data lines driven", [](AddressSide& s) {
       s.p.hardware.Write16(s.bus.Reg(rawbus::kRegNandMode), 0x0010);
       s.p.hardware.Write16(s.bus.Reg(rawbus::kRegPinControl), NandBus::kPinControlDataDrive);
       s.bus.cle = NandBus::kLegacyCle;
       s.bus.ale = NandBus::kLegacyAle;
       s.Program(1);
     }},
    {"cycles to the single-socket port", [](AddressSide& s) {
       s.bus.Command(0x80);
       // All eight values differ, so a cycle or socket taken out of order would not look like the
       // right one.
       s.Cycles({{{1, 2, 3, 4}}, {{5, 6, 7, 8}}}, 0, s.bus.Single());
     }},
    {"under the access log", [](AddressSide& s) {
       s.p.fpga.EnableAccessLog(true);
       s.Program(1);
     }},
    {"a stuck bit in a value register", [](AddressSide& s) {
       // This register serves socket 2, so only that socket's address bytes can be changed by the
       // stuck bit.
       s.p.fpga.InjectStuckBits(FpgaModel::RegisterOffset(rawbus::kRegValue0 + 2), 0, 0x0001);
       s.Program(1);
     }},
    {"a handler on the bus control", [](AddressSide& s) {
       // Reads of the bus control give 0 whatever was written, so a form that reads the register
       // to keep its other bits finds none set.
       s.p.fpga.MapHandler(FpgaModel::RegisterOffset(rawbus::kRegBusControl),
                           FpgaModel::Handler{[](unsigned) { return 0x00u; }, nullptr});
       s.Program(1);
       // Removed before the status commands of the final checks, which go through the bus control.
       s.p.fpga.UnmapHandler(FpgaModel::RegisterOffset(rawbus::kRegBusControl));
     }},
    {"cycles while interrupts are masked", [](AddressSide& s) {
       s.bus.Command(0x80);
       // Only the address cycles run masked; the commands around them do not.
       const bool enabled = s.p.hardware.ExtInterruptsMask();
       s.PageAddress(1);
       s.p.hardware.ExtInterruptsRestore(enabled);
       s.bus.Command(0x10);
       s.bus.WaitReady();
     }},
    {"no cycles", [](AddressSide& s) { s.Cycles({}); }},
};

TEST(AddressRunTest, RunsLeaveEverythingAsSingleAccessesDo) {
  for (const AddressScenario& sc : kAddressScenarios) {
    SCOPED_TRACE(sc.name);
    AddressSide runs(true);
    AddressSide singles(false);
    sc.run(runs);
    sc.run(singles);
    // Has to come first: the status command below writes the same registers on both sides and
    // could cover up a difference.
    EXPECT_EQ(0, std::memcmp(runs.p.fpga.PageWords(), singles.p.fpga.PageWords(), FpgaModel::kRegisterPageBytes))
        << "register page right after the runs";
    for (AddressSide* s : {&runs, &singles}) {
      s->bus.Command(0x70);
      // Address runs return nothing, so this status compare is the only entry in answers.
      s->answers.push_back(s->bus.Compare(0x40, static_cast<uint16_t>(~0x40)));
    }
    EXPECT_EQ(runs.answers, singles.answers);
    simstate::ExpectSameEndState(runs.p, singles.p, kBlock, 12);
  }
}

TEST(AddressRunTest, EachSocketTakesItsOwnAddress) {
  AddressSide s(true);
  s.Program(1);
  for (unsigned dut = 0; dut < 4; ++dut) {
    SCOPED_TRACE(dut);
    const std::vector<uint8_t> data = rawbus::Pattern(2, 64);
    for (uint32_t page = 1; page < 5; ++page) {
      const std::vector<uint8_t> cells = s.p.Chip(dut)->Page(kBlock, page);
      // Checks both ways: the pattern must be on the socket's own page and on none of the other
      // three. Socket 2, for one, has it on page 3 alone.
      EXPECT_EQ(std::vector<uint8_t>(cells.begin(), cells.begin() + 64) == data, page == 1 + dut) << page;
    }
  }
}

// The blank check once on the simulated hardware's runs and once on single reads, from the same state.
class BlankRuns : public AlgoFixture {
 protected:
  // The counters first hold the readings at the start of a check and are then turned into
  // differences, so that two checks on the same programmer can be compared.
  struct Outcome {
    uint64_t ns, reads, writes, accesses, read_cycles, write_cycles;
    std::vector<uint32_t> page;
    int result;
    std::vector<uint32_t> reports;  // per fail report: mask, address, data
  };
  void Start() {
    ASSERT_TRUE(Init().Ok());
    ASSERT_TRUE(prog.host.Call("PowerUp", [this] { zr->PowerUp(); }).Ok());
    // Clears the selection first, so that the check covers only blocks 0 to 2, with the prepared
    // block 1 in the middle.
    prog.host.SelectAll(kSelectProgram, false);
    for (uint32_t b : {0u, 1u, 2u}) prog.host.Select(kSelectProgram, b, true);
  }
  Outcome Blank(platform::HardwarePort& port, const std::vector<uint32_t>& answers) {
    // Sockets that an earlier check switched off would otherwise be left out of this one.
    for (unsigned dut = 0; dut < 4; ++dut) prog.fpga.SetDutEnabled(dut, true);
    prog.host.ClearRecords();
    for (uint32_t a : answers) prog.host.PushFailAnswer(a);
    // From 2300000 ns this advances by 700000. A clock already on a multiple moves a full 1000000,
    // which keeps the phase.
    prog.clock.AdvanceNs(1000000 - prog.clock.NowNs() % 1000000);  // the chips' busy time ends at the same phase
    // The module's accesses go through the given port from here on. The counters are read after
    // this, just before the call.
    platform::Attach(kernel.get(), &port);
    Outcome o{prog.clock.NowNs(), prog.fpga.Reads(), prog.fpga.Writes(), prog.hardware.Accesses(),
              prog.bus.ReadCycles(), prog.bus.WriteCycles(), {}, 0, {}};
    o.result = static_cast<int>(prog.host.Call("BlankCheck", [this] { return nand->BlankCheck(); }).value);
    // Puts the programmer's own hardware back, so that later calls do not depend on the port that
    // was passed in.
    platform::Attach(kernel.get(), &prog.Hardware());
    o.ns = prog.clock.NowNs() - o.ns;
    o.reads = prog.fpga.Reads() - o.reads;
    o.writes = prog.fpga.Writes() - o.writes;
    o.accesses = prog.hardware.Accesses() - o.accesses;
    o.read_cycles = prog.bus.ReadCycles() - o.read_cycles;
    o.write_cycles = prog.bus.WriteCycles() - o.write_cycles;
    o.page.assign(prog.fpga.PageWords(), prog.fpga.PageWords() + FpgaModel::kRegisterPageBytes / 4);
    // Three entries per report, which is why the test expects 3 * reports of them.
    for (const auto& r : prog.host.FailReports()) o.reports.insert(o.reports.end(), {static_cast<uint32_t>(r.mask), static_cast<uint32_t>(r.address),
                                                                        static_cast<uint32_t>(r.data)});
    return o;
  }
};

TEST_F(BlankRuns, TheBlankCheckEndsAsOnSingleReads) {
  struct Case {
    const char* name;
    std::vector<std::pair<unsigned, uint32_t>> dirty;  // socket, byte of block 1 page 5
    std::vector<uint32_t> answers;                     // the host's answers to the fail reports
    int result;
    size_t reports;
  };
  // Reports count words, not dirty bytes: byte 8 is dirty on two sockets but gives one report, so
  // four dirty bytes make three. In the last case the answer 0 ends the check at byte 0 with
  // result 3, and byte 1 is not reported.
  const Case cases[] = {
      {"erased", {}, {}, 0, 0},
      {"a bit in the spare area of one socket", {{3, 2100}}, {}, 0, 1},
      {"words in a row and on two sockets, the host going on", {{0, 7}, {0, 8}, {2, 8}, {1, 2111}}, {1, 1, 1}, 0, 3},
      {"the host ending the check", {{1, 0}, {1, 1}}, {0}, 3, 1},
  };
  Start();
  SinglesPort singles(prog.hardware);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every socket's page is built from erased bytes for each case, which also wipes what the case
    // before left there.
    std::vector<std::vector<uint8_t>> pages(4, std::vector<uint8_t>(2112, 0xFF));
    for (const auto& d : c.dirty) pages[d.first][d.second] = 0xFE;
    for (unsigned dut = 0; dut < 4; ++dut) prog.Chip(dut)->PokePage(1, 5, pages[dut].data());
    const Outcome runs = Blank(prog.Hardware(), c.answers);
    const Outcome one_by_one = Blank(singles, c.answers);
    // The fixed expectations come first, so that two forms that agree on a wrong result still
    // fail.
    EXPECT_EQ(runs.result, c.result);
    EXPECT_EQ(runs.reports.size(), 3 * c.reports);
    EXPECT_EQ(runs.result, one_by_one.result);
    EXPECT_EQ(runs.reports, one_by_one.reports);
    // Equal time and access counts show that a run costs the simulated clock and bus exactly what
    // its single reads do.
    EXPECT_EQ(runs.ns, one_by_one.ns);
    EXPECT_EQ(runs.reads, one_by_one.reads);
    EXPECT_EQ(runs.writes, one_by_one.writes);
    EXPECT_EQ(runs.accesses, one_by_one.accesses);
    EXPECT_EQ(runs.read_cycles, one_by_one.read_cycles);
    EXPECT_EQ(runs.write_cycles, one_by_one.write_cycles);
    EXPECT_TRUE(runs.page == one_by_one.page) << "register page";
  }
}

}  // namespace sim_read_runs_test
}  // namespace sim
