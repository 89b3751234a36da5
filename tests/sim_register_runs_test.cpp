// Runs of register accesses (HardwarePort::WriteRun8, CompareRun8, CopyRun32, PollRun32) against the same accesses one by one: the
// chips, the FPGA's registers and counts, the bus cycles, the virtual time and the access log end up the same,
// whether the simulated hardware takes a run in bulk or falls back to single accesses.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "sim/Programmer.h"
#include "support/RawNandBus.h"
#include "support/SimEndState.h"

namespace sim {
namespace sim_register_runs_test {

using rawbus::Bus;
using rawbus::Pattern;
using rawbus::Row;
// Used here only to size a run that goes past the end of a page.
constexpr uint32_t kPage = NandGeometry::kPageBytes;
// The write and compare scenarios use pages 0 to 10 of this block, and the end-state comparison is
// given the same block. A scenario that programs another block would also need ExpectSame to look
// there.
constexpr uint32_t kBlock = 5;

// One programmer driven either with the run forms or with the port's single accesses.
struct Side {
  // Die 0 is selected before any scenario starts, so scenarios can issue commands at once.
  explicit Side(bool use_runs) : runs(use_runs), bus(p) { bus.Die(0); }

  void WriteRun(const std::vector<uint8_t>& bytes) { WriteRun(bytes.data(), static_cast<uint32_t>(bytes.size())); }
  // The qualified call to HardwarePort::WriteRun8 bypasses virtual dispatch, so the base class's
  // version runs even though the object is the simulated hardware. The other run helpers use the
  // same trick to get their reference side.
  void WriteRun(const uint8_t* bytes, uint32_t n) {
    if (runs)
      p.hardware.WriteRun8(bus.Gang(), bytes, n);
    else
      p.hardware.platform::HardwarePort::WriteRun8(bus.Gang(), bytes, n);
  }
  // A flags_port of 0 stands for the gang port; only the single-socket scenario passes another
  // one.
  uint16_t CompareRun(const std::vector<uint8_t>& bytes, uintptr_t flags_port = 0) {
    const uintptr_t value = p.fpga.Addr(FpgaModel::kCompareValue);
    const uintptr_t flags = flags_port != 0 ? flags_port : bus.Gang();
    const uint32_t n = static_cast<uint32_t>(bytes.size());
    return runs ? p.hardware.CompareRun8(value, flags, bytes.data(), n)
                : p.hardware.platform::HardwarePort::CompareRun8(value, flags, bytes.data(), n);
  }
  void CopyRun(uintptr_t offset, const std::vector<uint8_t>& bytes) {
    const uintptr_t addr = p.fpga.Addr(offset);
    // The division drops a tail shorter than a word, so callers pass a multiple of 4 bytes: 64
    // bytes become 16 words.
    const uint32_t words = static_cast<uint32_t>(bytes.size() / 4);
    if (runs)
      p.hardware.CopyRun32(addr, bytes.data(), words);
    else
      p.hardware.platform::HardwarePort::CopyRun32(addr, bytes.data(), words);
  }
  // The poll's outcome, its last value and the clock in one number.
  uint64_t PollRun(uintptr_t addr, uint32_t mask, uint32_t limit) {
    // A recognisable start value, so a poll that leaves the output alone on one side but writes it
    // on the other gives different results.
    uint32_t value = 0xDEADBEEF;
    const bool ended = runs ? p.hardware.PollRun32(addr, mask, limit, &value)
                            : p.hardware.platform::HardwarePort::PollRun32(addr, mask, limit, &value);
    // Bit 63 is the outcome, bits 24 to 55 the value, and the low 24 bits the clock, which wraps
    // about every 16.8 ms. A poll that ended with value 0x3 at 16 ns gives 0x8000000003000010.
    return (uint64_t(ended) << 63) | (uint64_t(value) << 24) | (p.clock.NowNs() & 0xFFFFFF);
  }
  // Bits set in the mask are left out of the compare: 0xFF00 compares the low byte only, 0x0000
  // all sixteen bits.
  void Mask(uint16_t mask) { p.hardware.Write16(p.fpga.Addr(FpgaModel::kCompareMask), mask); }
  void Socket(uint16_t bits) { bus.SocketBits(bits); }
  // Page data of block kBlock, page 0 on every socket; socket 1 differs in one byte when asked.
  void ProgramPage(const std::vector<uint8_t>& data) {
    bus.Program(Row(kBlock, 0), data);
    // Waiting here lets a scenario change or open the page afterwards without meeting a program
    // still in progress.
    bus.WaitReady();
  }
  // With wait false the caller gets control while the chips may still be loading the page.
  void OpenPage(uint32_t column = 0, bool wait = true) { bus.OpenForData(Row(kBlock, 0), column, wait); }

  bool runs;
  // Must stay declared before bus, which is constructed from it; members are initialised in
  // declaration order.
  Programmer p;
  Bus bus;
};

struct Scenario {
  const char* name;
  // Takes the side by reference and is called once for each way of access, so it must not keep
  // state between calls. Narrower answers, such as 16-bit compare flags, widen to 64 bits.
  std::function<uint64_t(Side&)> run;  // answers what its runs answered
};

// Takes the vector by value, so the shared kData stays unchanged. The index is not checked and
// must lie inside the vector.
std::vector<uint8_t> WithByte(std::vector<uint8_t> v, size_t at, uint8_t value) {
  v[at] = value;
  return v;
}

const std::vector<uint8_t> kData = Pattern(3);

const Scenario kScenarios[] = {
    // ---- Write runs ----
    {"a page of data input", [](Side& s) {
       s.bus.Command(0x80);
       s.bus.PageAddress(Row(kBlock, 0));
       s.WriteRun(kData);
       s.bus.Command(0x10);
       return s.bus.WaitReady();
     }},
    {"data input in runs with single cycles between", [](Side& s) {
       s.bus.Command(0x80);
       s.bus.PageAddress(Row(kBlock, 1), 16);
       s.WriteRun(kData.data(), 1000);
       s.bus.Data(kData.data() + 1000, 3);
       s.WriteRun(kData.data() + 1003, 700);
       // 85h with two zero address cycles moves the column back to the start of the page, so the
       // nine bytes that follow overwrite the beginning while the earlier input stays in the page
       // register.
       s.bus.Command(0x85);
       s.bus.Address(0x00);
       s.bus.Address(0x00);
       s.WriteRun(kData.data(), 9);
       s.bus.Command(0x10);
       return s.bus.WaitReady();
     }},
    {"data input past the page's end", [](Side& s) {
       // The last 40 bytes have no column to go to; both sides have to treat them alike.
       std::vector<uint8_t> long_run = Pattern(4, kPage + 40);
       s.bus.Command(0x80);
       s.bus.PageAddress(Row(kBlock, 2));
       s.WriteRun(long_run);
       s.bus.Command(0x10);
       return s.bus.WaitReady();
     }},
    {"data input longer than the bus holds back", [](Side& s) {
       std::vector<uint8_t> longer = Pattern(5, 5000);
       s.bus.Command(0x80);
       s.bus.PageAddress(Row(kBlock, 3));
       s.WriteRun(longer);
       s.bus.Command(0x10);
       return s.bus.WaitReady();
     }},
    {"data input with the byte swap", [](Side& s) {
       // The swap is switched on before the first command, so the whole sequence runs with it.
       s.Socket(0x0800);
       s.bus.Command(0x80);
       s.bus.PageAddress(Row(kBlock, 4));
       s.WriteRun(kData);
       s.bus.Command(0x10);
       return s.bus.WaitReady();
     }},
    {"data input into busy chips", [](Side& s) {
       // There is deliberately no wait after this program, so the next command, address and data
       // cycles arrive while the chips are busy.
       s.bus.Program(Row(kBlock, 5), kData);
       s.bus.Command(0x80);
       s.bus.PageAddress(Row(kBlock, 6));
       s.WriteRun(kData);
       s.bus.Command(0x10);
       return s.bus.WaitReady();
     }},
    {"data without a command", [](Side& s) {
       s.WriteRun(kData.data(), 64);
       return uint16_t(0);
     }},
    {"data input with one socket disabled and no die selected", [](Side& s) {
       // 0xD is binary 1101, which leaves socket 1 out.
       s.bus.Duts(0xD);
       s.bus.Command(0x80);
       s.bus.PageAddress(Row(kBlock, 7));
       s.WriteRun(kData.data(), 100);
       // Raising chip enable leaves the middle 100 bytes without a selected die. Die 0 is selected
       // again before the last 100 bytes, so the confirm command reaches the chips.
       s.p.host.PinLevelSet(rawbus::kPinCe0, 1, 0, 0);
       s.WriteRun(kData.data() + 100, 100);
       s.bus.Die(0);
       s.WriteRun(kData.data() + 200, 100);
       s.bus.Command(0x10);
       return s.bus.WaitReady();
     }},
    {"data input under the access log", [](Side& s) {
       s.p.fpga.EnableAccessLog(true);
       s.bus.Command(0x80);
       s.bus.PageAddress(Row(kBlock, 8));
       s.WriteRun(kData);
       s.bus.Command(0x10);
       return s.bus.WaitReady();
     }},
    {"data input with a stuck register bit", [](Side& s) {
       s.p.fpga.InjectStuckBits(FpgaModel::RegisterOffset(rawbus::kRegValue0 + 2), 0, 0x1);
       s.bus.Command(0x80);
       s.bus.PageAddress(Row(kBlock, 9));
       s.WriteRun(kData);
       s.bus.Command(0x10);
       return s.bus.WaitReady();
     }},
    {"data input to a port a handler owns", [](Side& s) {
       // Shared ownership keeps the list alive for both the handler's copy of the lambda and the
       // sum below.
       auto seen = std::make_shared<std::vector<uint32_t>>();
       s.p.fpga.MapHandler(FpgaModel::kGangData, FpgaModel::Handler{nullptr, [seen](uint32_t v, unsigned) {
                                                                        seen->push_back(v);
                                                                      }});
       s.WriteRun(kData.data(), 300);
       // Unmapped before returning, because the closing accesses of the test should meet the port
       // itself again.
       s.p.fpga.UnmapHandler(FpgaModel::kGangData);
       uint32_t sum = 0;
       // The sum depends on order as well as content: the values 1, 2 give 33 while 2, 1 give 63.
       // The count is mixed in afterwards.
       for (uint32_t v : *seen) sum = sum * 31 + v;
       return static_cast<uint16_t>(sum ^ seen->size());
     }},
    {"a run of no bytes", [](Side& s) {
       s.WriteRun(kData.data(), 0);
       // An empty vector may hand out a null data pointer, so a length of 0 has to be handled
       // without touching the bytes.
       return s.CompareRun({});
     }},
    // ---- Compare runs ----
    {"compare of an equal page", [](Side& s) {
       s.ProgramPage(kData);
       s.OpenPage();
       s.Mask(0xFF00);
       return s.CompareRun(kData);
     }},
    {"compare with a difference on every socket", [](Side& s) {
       s.ProgramPage(kData);
       s.OpenPage();
       s.Mask(0xFF00);
       // The complement differs in all eight bits, so the mismatch exists whatever the pattern
       // holds there. The cast undoes the promotion to int.
       return s.CompareRun(WithByte(kData, 1234, static_cast<uint8_t>(~kData[1234])));
     }},
    {"compare with a difference on one socket", [](Side& s) {
       s.ProgramPage(kData);
       // The chip's stored page is changed after programming but before the page is opened, so the
       // read loads the altered byte on socket 1 only.
       s.p.Chip(1)->PokePage(kBlock, 0, WithByte(kData, 77, 0x00).data());
       s.OpenPage();
       s.Mask(0xFF00);
       return s.CompareRun(kData);
     }},
    {"compare under a mask of some bits", [](Side& s) {
       s.ProgramPage(kData);
       s.OpenPage();
       s.Mask(0xFF0F);
       // Flipping only the upper four bits puts the difference in exactly the data bits that mask
       // 0xFF0F still compares.
       return s.CompareRun(WithByte(kData, 5, static_cast<uint8_t>(kData[5] ^ 0xF0)));
     }},
    {"compare of the upper byte too", [](Side& s) {
       s.p.bus.SetUpperByte(0x5A);
       s.ProgramPage(kData);
       s.OpenPage();
       s.Mask(0x0000);
       return s.CompareRun(kData);
     }},
    {"compare with the byte swap", [](Side& s) {
       s.ProgramPage(kData);
       s.Socket(0x0800);
       s.OpenPage();
       // The opposite of the usual mask: with the swap on, the high byte is compared and the low
       // one ignored.
       s.Mask(0x00FF);
       return s.CompareRun(kData);
     }},
    {"compare from a column on, past the page's end", [](Side& s) {
       s.ProgramPage(kData);
       s.OpenPage(100);
       s.Mask(0xFF00);
       std::vector<uint8_t> tail(kData.begin() + 100, kData.end());
       // Twelve expected bytes of 0xFF carry the run beyond the last column.
       tail.resize(tail.size() + 12, 0xFF);
       return s.CompareRun(tail);
     }},
    {"compare in runs with single reads between", [](Side& s) {
       s.ProgramPage(kData);
       s.OpenPage();
       s.Mask(0xFF00);
       uint16_t f = s.CompareRun(std::vector<uint8_t>(kData.begin(), kData.begin() + 500));
       // Each answer gets its own four bits or more, so a difference shows which access caused it:
       // flags 0x1, 0x2 and 0x4 would combine to 0x421.
       f = static_cast<uint16_t>(f | (s.bus.Compare(kData[500]) << 4));
       // The single compare takes a mask of its own, so the mask register is written again before
       // the next run relies on it.
       s.Mask(0xFF00);
       f = static_cast<uint16_t>(f | s.CompareRun(std::vector<uint8_t>(kData.begin() + 501, kData.end())) << 8);
       return f;
     }},
    {"compare while the chips are busy", [](Side& s) {
       s.ProgramPage(kData);
       s.OpenPage(0, false);
       s.Mask(0xFF00);
       return s.CompareRun(kData);
     }},
    {"compare with one socket disabled and an empty socket", [](Side& s) {
       s.ProgramPage(kData);
       s.p.SetPopulated(3, false);
       // Evaluates to 0x5, so sockets 0 and 2 stay enabled; socket 3 was emptied the line before,
       // after it had been programmed.
       s.bus.Duts(0x7 & ~0x2);
       s.OpenPage();
       s.Mask(0xFF00);
       return s.CompareRun(kData);
     }},
    {"compare in per-socket compare mode", [](Side& s) {
       s.ProgramPage(kData);
       s.OpenPage();
       s.p.hardware.Write16(s.bus.Reg(rawbus::kRegNandMode), 0x0008);
       s.Mask(0xFF00);
       return s.CompareRun(kData);
     }},
    {"compare on the single-socket port", [](Side& s) {
       s.ProgramPage(kData);
       s.OpenPage();
       s.Mask(0xFF00);
       return s.CompareRun(kData, s.bus.Single());
     }},
    {"compare under the access log", [](Side& s) {
       s.ProgramPage(kData);
       s.OpenPage();
       s.Mask(0xFF00);
       // Enabled only now, so the log covers the compare and the closing accesses rather than the
       // setup.
       s.p.fpga.EnableAccessLog(true);
       return s.CompareRun(kData);
     }},
    {"compare with a stuck bit in the compare value", [](Side& s) {
       s.ProgramPage(kData);
       s.OpenPage();
       s.Mask(0xFF00);
       s.p.fpga.InjectStuckBits(FpgaModel::kCompareValue, 0, 0x0001);
       return s.CompareRun(kData);
     }},
    {"compare of status", [](Side& s) {
       s.bus.Program(Row(kBlock, 10), kData);
       s.bus.Command(0x70);
       // Only status bit 6, the ready bit, is compared. The program before it was not waited for,
       // so the status can still say busy.
       s.Mask(static_cast<uint16_t>(~0x40));
       return s.CompareRun(std::vector<uint8_t>(300, 0x40));
     }},
    // ---- Copy runs into the buffer memories ----
    {"a page into the data buffer", [](Side& s) {
       s.CopyRun(FpgaModel::BufferOffset(0), kData);
       s.CopyRun(FpgaModel::BufferOffset(2) + 8, std::vector<uint8_t>(kData.begin(), kData.begin() + 64));
       return uint64_t(0);
     }},
    {"a copy under the access log", [](Side& s) {
       s.p.fpga.EnableAccessLog(true);
       s.CopyRun(FpgaModel::BufferOffset(1), kData);
       return uint64_t(0);
     }},
    {"a copy past the buffers' end", [](Side& s) {
       // Lets the out-of-range words be recorded as faults, which are then counted, instead of
       // ending the test program.
       s.p.hardware.SetAbortOnFault(false);
       // Sixteen bytes starting 8 before the end: two words fit and two fall outside.
       s.CopyRun(FpgaModel::BufferOffset(FpgaModel::kBufferCount) - 8, Pattern(6, 16));
       return uint64_t(s.p.hardware.Faults().size());
     }},
    {"a copy to the register page", [](Side& s) {
       s.CopyRun(FpgaModel::RegisterOffset(rawbus::kRegValue0), Pattern(7, 16));
       return uint64_t(0);
     }},
    // ---- Poll runs ----
    {"a poll the held value answers to its limit", [](Side& s) {
       s.p.fpga.HoldValue(SequenceMachine::kControl, 0x3, s.p.clock.NowNs() + 1000000);
       return s.PollRun(s.p.fpga.Addr(SequenceMachine::kControl), 0xFF, 5000);
     }},
    {"a poll that outlasts the held value", [](Side& s) {
       // Moves the clock off a whole microsecond, and the hold time of 123456 ns is uneven too, so
       // rounding in a bulk poll would show up in the clock.
       s.p.clock.AdvanceNs(370);
       s.p.fpga.HoldValue(SequenceMachine::kControl, 0x3, s.p.clock.NowNs() + 123456);
       return s.PollRun(s.p.fpga.Addr(SequenceMachine::kControl), 0xFF, 5000);
     }},
    {"a poll that outlasts the held value on a whole microsecond", [](Side& s) {
       s.p.fpga.HoldValue(SequenceMachine::kControl, 0x3, s.p.clock.NowNs() + 200000);
       return s.PollRun(s.p.fpga.Addr(SequenceMachine::kControl), 0xFF, 5000);
     }},
    {"a poll whose held value ends it", [](Side& s) {
       // A poll ends once the masked value is zero. 0x300 has nothing in its low byte, so the held
       // value itself ends it, unlike 0x3 in the scenarios above.
       s.p.fpga.HoldValue(SequenceMachine::kControl, 0x300, s.p.clock.NowNs() + 100000);
       return s.PollRun(s.p.fpga.Addr(SequenceMachine::kControl), 0xFF, 5000);
     }},
    {"a poll of a register nothing holds", [](Side& s) {
       // The written bit is the one the mask tests, so no read satisfies the poll and all 300 are
       // made.
       s.p.hardware.Write32(s.bus.Reg(rawbus::kRegValue0 + 1), 0x10);
       return s.PollRun(s.bus.Reg(rawbus::kRegValue0 + 1), 0x10, 300);
     }},
    {"a poll without access cost", [](Side& s) {
       s.p.fpga.SetAccessCostNs(0);
       s.p.fpga.HoldValue(SequenceMachine::kControl, 0x1, s.p.clock.NowNs() + 5000);
       const uint64_t all = s.PollRun(s.p.fpga.Addr(SequenceMachine::kControl), 0xFF, 700);
       // Free reads do not move the clock, so it is moved by hand past the 5000 ns hold before the
       // second poll.
       s.p.clock.AdvanceUs(10);
       return all ^ s.PollRun(s.p.fpga.Addr(SequenceMachine::kControl), 0xFF, 700);
     }},
    {"a poll under the access log", [](Side& s) {
       s.p.fpga.EnableAccessLog(true);
       s.p.fpga.HoldValue(SequenceMachine::kControl, 0x3, s.p.clock.NowNs() + 50000);
       return s.PollRun(s.p.fpga.Addr(SequenceMachine::kControl), 0xFF, 5000);
     }},
    {"a poll with a stuck bit", [](Side& s) {
       s.p.fpga.InjectStuckBits(SequenceMachine::kControl, 0, 0x4);
       s.p.fpga.HoldValue(SequenceMachine::kControl, 0x3, s.p.clock.NowNs() + 50000);
       return s.PollRun(s.p.fpga.Addr(SequenceMachine::kControl), 0xFF, 5000);
     }},
    {"a poll of no reads", [](Side& s) {
       s.p.fpga.HoldValue(SequenceMachine::kControl, 0x3, s.p.clock.NowNs() + 50000);
       // A limit of 0 also checks what happens to the output value and the clock when nothing is
       // read.
       return s.PollRun(s.p.fpga.Addr(SequenceMachine::kControl), 0xFF, 0);
     }},
};

void ExpectSame(const Programmer& a, const Programmer& b) { simstate::ExpectSameEndState(a, b, kBlock, 12); }

TEST(RegisterRunTest, RunsLeaveEverythingAsSingleAccessesDo) {
  for (const Scenario& sc : kScenarios) {
    SCOPED_TRACE(sc.name);
    // Each scenario gets two fresh programmers, so nothing carries over from one scenario to the
    // next or between the sides.
    Side runs(true);
    Side singles(false);
    const uint64_t f_runs = sc.run(runs);
    const uint64_t f_singles = sc.run(singles);
    EXPECT_EQ(f_runs, f_singles);
    // What the bus still holds back reaches the chips, and where the chips' columns stand shows.
    for (Side* s : {&runs, &singles}) {
      s->bus.Compare(0x00);
      // The values read are thrown away; the reads matter for their effect on chips, counts and
      // time, which ExpectSame then compares.
      for (unsigned dut = 0; dut < 4; ++dut) s->bus.DataReg(dut);
      s->bus.Command(0x70);
      s->bus.Compare(0x40, static_cast<uint16_t>(~0x40));
    }
    ExpectSame(runs.p, singles.p);
  }
}

}  // namespace sim_register_runs_test
}  // namespace sim
