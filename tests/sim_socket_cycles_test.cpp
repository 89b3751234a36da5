// Runs of per-socket data cycles (HardwarePort::SocketWriteRun16, SocketCompareRun16) against the same accesses one
// by one: the chips, the FPGA's registers and counts, the bus cycles, the virtual time and the access log end up
// the same, whether the simulated hardware takes a run in bulk or falls back to single accesses.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "sim/Programmer.h"
#include "support/RawNandBus.h"
#include "support/SimEndState.h"

namespace sim {
namespace sim_socket_cycles_test {

using rawbus::Bus;
using rawbus::Pattern;
using rawbus::Row;
constexpr uint32_t kPage = NandGeometry::kPageBytes;
constexpr uint32_t kBlock = 5;
constexpr uint16_t kPerDut = 0x0008;

// Socket s's page: a pattern of its own.
std::vector<uint8_t> SocketPage(unsigned s, size_t n = kPage) { return Pattern(11 + s, n); }

// Word j of socket s at [4 * j + s]: the sockets' pages from a column on, with upper in the upper halves.
std::vector<uint16_t> Words(uint32_t column, uint32_t n, uint16_t upper = 0) {
  std::vector<uint16_t> words(4 * n);
  for (unsigned s = 0; s < 4; ++s) {
    // The pattern is made column + n bytes long, so page[column + j] stays in range. Words(100, 2)
    // puts byte 101 of socket 3's pattern at index 4 * 1 + 3 = 7.
    const std::vector<uint8_t> page = SocketPage(s, column + n);
    for (uint32_t j = 0; j < n; ++j) words[4 * j + s] = static_cast<uint16_t>(upper | page[column + j]);
  }
  return words;
}

// Takes the list by value, so the caller's words stay as they are and calls can nest to plant
// several differences. Word 77 of socket 1 is index 4 * 77 + 1 = 309.
std::vector<uint16_t> WithWord(std::vector<uint16_t> v, uint32_t word, unsigned s, uint16_t value) {
  v[4 * word + s] = value;
  return v;
}

// One programmer driven either with the run forms or with the port's single accesses.
struct Side {
  explicit Side(bool use_runs) : runs(use_runs), bus(p) {
    bus.Die(0);
    for (unsigned s = 0; s < 4; ++s) values[s] = bus.Reg(rawbus::kRegValue0 + s);
  }

  // One run of whole words, four entries each. The qualified call to
  // HardwarePort::SocketWriteRun16 turns off virtual dispatch, so the base class's single accesses
  // run on the same simulated hardware; a plain call there would make both sides alike and the
  // comparison would prove nothing.
  void Write(const std::vector<uint16_t>& words) {
    const uint32_t n = static_cast<uint32_t>(words.size() / 4);
    const uintptr_t enable = bus.Reg(rawbus::kRegValueEnable);
    if (runs)
      p.hardware.SocketWriteRun16(values, enable, bus.Gang(), words.data(), n);
    else
      p.hardware.platform::HardwarePort::SocketWriteRun16(values, enable, bus.Gang(), words.data(), n);
  }
  // The words made and the flags in one number.
  uint64_t Compare(const std::vector<uint16_t>& words, uint16_t mode_bits = kPerDut, uint16_t flags_mask = 0xF) {
    const uint32_t n = static_cast<uint32_t>(words.size() / 4);
    const uintptr_t mode = bus.Reg(rawbus::kRegNandMode);
    // A starting value that shows in the answer if one form leaves the flags unwritten while the
    // other writes them.
    uint16_t flags = 0xDEAD;
    const uint32_t made =
        runs ? p.hardware.SocketCompareRun16(values, mode, mode_bits, bus.Gang(), flags_mask, words.data(), n, &flags)
             : p.hardware.platform::HardwarePort::SocketCompareRun16(values, mode, mode_bits, bus.Gang(), flags_mask,
                                                                      words.data(), n, &flags);
    // The count sits above the sixteen flag bits: a run that stops on its 31st word with socket 2
    // differing answers (31 << 16) | 0x4 = 0x1F0004.
    return (uint64_t(made) << 16) | flags;
  }
  // Compares as the module does: on after each word that differs, to the end.
  uint64_t CompareAll(const std::vector<uint16_t>& words, uint16_t mode_bits = kPerDut) {
    uint64_t seen = 0;
    // The count includes the word that differed, so a stop at word 77 answers 78 and the next run
    // starts at entry 312. A run has to make at least one word of a non-empty list, or this loop
    // would not end.
    for (size_t at = 0; at < words.size();) {
      const uint64_t r = Compare(std::vector<uint16_t>(words.begin() + at, words.end()), mode_bits);
      at += 4 * (r >> 16);
      seen = seen * 4099 + r;
    }
    return seen;
  }
  void Mask(uint16_t mask) { p.hardware.Write16(p.fpga.Addr(FpgaModel::kCompareMask), mask); }
  void SetBits(uint32_t reg, uint16_t bits) {
    const uintptr_t addr = bus.Reg(reg);
    p.hardware.Write16(addr, static_cast<uint16_t>(p.hardware.Read16(addr) | bits));
  }
  // Leaves the page's data phase open: 80h and the address are out, and data cycles may follow in
  // any mix until EndProgram sends the 10h that starts programming.
  void StartProgram(uint32_t page, uint32_t column = 0) {
    bus.Command(0x80);
    bus.PageAddress(Row(kBlock, page), column);
  }
  uint16_t EndProgram() {
    bus.Command(0x10);
    return bus.WaitReady();
  }
  // Each socket's own page in block kBlock, page 0, opened from a column on.
  void OpenSocketPages(uint32_t column = 0, bool wait = true) {
    // PokePage puts the bytes straight into the chip instead of programming them over the bus. A
    // socket emptied with SetPopulated has no chip, hence the null check.
    for (unsigned s = 0; s < 4; ++s)
      if (p.Chip(s) != nullptr) p.Chip(s)->PokePage(kBlock, 0, SocketPage(s).data());
    bus.OpenPage(Row(kBlock, 0), column);
    if (wait) bus.WaitReady();
    bus.Command(0x00);
    Mask(0xFF00);
  }

  bool runs;
  Programmer p;
  Bus bus;
  uintptr_t values[4];
};

// A scenario runs twice, on a fresh Side each time, so it must reach its state through that Side
// alone and answer with a number that depends on nothing else.
struct Scenario {
  const char* name;
  std::function<uint64_t(Side&)> run;  // answers what its runs answered
};

const Scenario kScenarios[] = {
    // ---- Write runs ----
    {"a page of per-socket data input", [](Side& s) {
       s.StartProgram(0);
       s.Write(Words(0, kPage));
       return s.EndProgram();
     }},
    {"per-socket runs with gang data and single cycles between", [](Side& s) {
       const std::vector<uint8_t> gang = Pattern(3, 300);
       // From column 8 on, 100 gang bytes, 500 words, 200 gang bytes and 700 words fill columns 8
       // to 1507. 85h with address 0x0010 then moves back, and nine words overwrite columns 16 to
       // 24.
       s.StartProgram(1, 8);
       s.bus.Data(gang.data(), 100);
       s.Write(Words(0, 500));
       s.p.hardware.WriteRun8(s.bus.Gang(), gang.data(), 200);
       s.Write(Words(500, 700));
       s.bus.Command(0x85);
       s.bus.Address(0x10);
       s.bus.Address(0x00);
       s.Write(Words(3, 9));
       return s.EndProgram();
     }},
    {"per-socket data input with upper bytes and a value-enable value kept", [](Side& s) {
       // The upper halves get values of their own before sixteen-bit accesses go to these
       // registers; the compare of the register page right after the scenario shows whether both
       // forms treat them alike.
       s.p.hardware.Write32(s.bus.Reg(rawbus::kRegValueEnable), 0xABCD1234u);
       for (unsigned d = 0; d < 4; ++d) s.p.hardware.Write32(s.values[d], 0x5A5A0000u + d);
       s.StartProgram(2);
       s.Write(Words(0, kPage, 0xC300));
       return s.EndProgram();
     }},
    {"per-socket data input with the byte swap", [](Side& s) {
       s.StartProgram(3);
       s.SetBits(rawbus::kRegSocketControl, 0x0800);
       std::vector<uint16_t> words = Words(0, kPage);
       // With the swap the chip's byte travels in the upper half, so 0x3C becomes 0x3C44. The 0x44
       // is filler that would show up in the page if a form took the wrong half.
       for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint16_t>((words[i] << 8) | 0x44);
       s.Write(words);
       s.p.hardware.Write16(s.bus.Reg(rawbus::kRegSocketControl), 0xF000);
       return s.EndProgram();
     }},
    {"per-socket data input past the page's end", [](Side& s) {
       s.StartProgram(4, 2000);
       s.Write(Words(0, 300));
       return s.EndProgram();
     }},
    {"per-socket data input into busy chips", [](Side& s) {
       s.bus.Program(Row(kBlock, 5), Pattern(3));
       s.StartProgram(6);
       s.Write(Words(0, 400));
       return s.EndProgram();
     }},
    {"per-socket data without a command", [](Side& s) {
       s.Write(Words(0, 64));
       return uint64_t(0);
     }},
    {"per-socket address cycles", [](Side& s) {
       s.bus.Command(0x80);
       s.p.hardware.Write32(s.bus.Reg(rawbus::kRegBusControl), rawbus::kAle);
       // Five address cycles as one list of words: while ALE is up, each word is latched as
       // address. Only the third cycle differs between the sockets, so each chip gets a row of its
       // own.
       std::vector<uint16_t> address(4 * 5, 0);
       for (unsigned d = 0; d < 4; ++d) address[4 * 2 + d] = static_cast<uint16_t>(Row(kBlock, 7 + d));
       s.Write(address);
       s.p.hardware.Write32(s.bus.Reg(rawbus::kRegBusControl), 0);
       s.Write(Words(0, kPage));
       return s.EndProgram();
     }},
    {"per-socket data with one socket disabled, an empty socket and no die selected", [](Side& s) {
       s.p.SetPopulated(3, false);
       // 0xD clears bit 1, so socket 1 is left out, while socket 3 has no chip. The middle hundred
       // words are sent with chip enable high, and Die(0) selects the die again for the last
       // hundred.
       s.bus.Duts(0xD);
       s.StartProgram(7);
       s.Write(Words(0, 100));
       s.p.host.PinLevelSet(rawbus::kPinCe0, 1, 0, 0);
       s.Write(Words(100, 100));
       s.bus.Die(0);
       s.Write(Words(200, 100));
       return s.EndProgram();
     }},
    {"per-socket data into both dies at once", [](Side& s) {
       s.StartProgram(8);
       // Chip enable is active low: with die 0 still selected, both dies see the 200 words. Die(0)
       // goes back to the one die before the program is started.
       s.p.host.PinLevelSet(rawbus::kPinCe1, 0, 0, 0);
       s.Write(Words(0, 200));
       s.bus.Die(0);
       return s.EndProgram();
     }},
    {"per-socket data input in legacy mode", [](Side& s) {
       s.bus.cle = rawbus::kCle | (1u << (164 - 160));
       s.bus.ale = rawbus::kAle | (1u << (165 - 160));
       s.SetBits(rawbus::kRegNandMode, 0x0010);
       s.StartProgram(9);
       s.Write(Words(0, kPage));
       return s.EndProgram();
     }},
    {"per-socket data while the port drives without a strobe", [](Side& s) {
       s.SetBits(rawbus::kRegNandMode, 0x0010);
       s.SetBits(rawbus::kRegPinControl, 0x40);
       s.Write(Words(0, 50));
       return s.bus.Compare(0x00);
     }},
    {"per-socket data input under the access log", [](Side& s) {
       s.p.fpga.EnableAccessLog(true);
       s.StartProgram(10);
       s.Write(Words(0, 300));
       return s.EndProgram();
     }},
    {"per-socket data input with a stuck value-register bit", [](Side& s) {
       // Bit 0 of socket 2's value register is stuck at one, so what is written there and what it
       // holds can differ; a bulk form that took its data from the list alone would miss that.
       s.p.fpga.InjectStuckBits(FpgaModel::RegisterOffset(rawbus::kRegValue0 + 2), 0, 0x1);
       s.StartProgram(11);
       s.Write(Words(0, 300));
       return s.EndProgram();
     }},
    {"per-socket data with a handler on the value-enable register", [](Side& s) {
       auto seen = std::make_shared<std::vector<uint32_t>>();
       // Reads answer 0x0042 and writes are collected. Forty words ask for eighty writes, 0xFFFF
       // and then the value read before, and the sum over them depends on their order as well as
       // their values.
       s.p.fpga.MapHandler(FpgaModel::RegisterOffset(rawbus::kRegValueEnable),
                           FpgaModel::Handler{[](unsigned) { return 0x0042u; },
                                              [seen](uint32_t v, unsigned) { seen->push_back(v); }});
       s.StartProgram(0);
       s.Write(Words(0, 40));
       s.p.fpga.UnmapHandler(FpgaModel::RegisterOffset(rawbus::kRegValueEnable));
       uint32_t sum = 0;
       for (uint32_t v : *seen) sum = sum * 31 + v;
       return uint64_t(sum ^ seen->size()) + s.EndProgram();
     }},
    {"runs of no words", [](Side& s) {
       s.Write({});
       return s.Compare({});
     }},
    // ---- Compare runs ----
    {"compare of the sockets' equal pages", [](Side& s) {
       s.OpenSocketPages();
       return s.Compare(Words(0, kPage));
     }},
    {"compare up to a difference on one socket, then on", [](Side& s) {
       s.OpenSocketPages();
       return s.CompareAll(WithWord(WithWord(Words(0, kPage), 77, 1, 0x00), 1500, 3, 0x01));
     }},
    {"compare with differences on every socket in one word", [](Side& s) {
       s.OpenSocketPages();
       std::vector<uint16_t> words = Words(0, 600);
       // Only the low byte is inverted, so it differs from the page on every socket. Word 599 is
       // the last one, so the run that stops there also ends CompareAll.
       for (unsigned d = 0; d < 4; ++d) words[4 * 599 + d] = static_cast<uint16_t>(~words[4 * 599 + d] & 0xFF);
       return s.CompareAll(words);
     }},
    {"compare with flags of some sockets only", [](Side& s) {
       s.OpenSocketPages();
       const std::vector<uint16_t> words = WithWord(WithWord(Words(0, 900), 10, 1, 0x00), 700, 2, 0x00);
       // 0x5 looks at sockets 0 and 2 only, so the word planted for socket 1 at 10 must not end
       // the run, while the one for socket 2 at 700 can.
       return s.Compare(words, kPerDut, 0x5);
     }},
    {"compare under a mask of some bits", [](Side& s) {
       s.OpenSocketPages();
       // Set mask bits are left out, so 0xFF0F compares bits 4 to 7 alone. The change of 0xF0 at
       // word 5 (entry 20) shows; the change of 0x01 at word 9 (entry 38) stays hidden.
       s.Mask(0xFF0F);
       const std::vector<uint16_t> w = Words(0, kPage);
       const std::vector<uint16_t> words = WithWord(WithWord(w, 5, 0, static_cast<uint16_t>(w[20] ^ 0xF0)), 9, 2,
                                                    static_cast<uint16_t>(w[38] ^ 0x01));
       return s.CompareAll(words);
     }},
    {"compare of the upper byte and a kept mode", [](Side& s) {
       s.p.bus.SetUpperByte(0x5A);
       s.p.hardware.Write32(s.bus.Reg(rawbus::kRegNandMode), 0x77770020u);
       s.OpenSocketPages();
       // Comes after OpenSocketPages, which sets its own mask of 0xFF00. Now all sixteen bits
       // count, and the 0x0100 flipped at word 333 for socket 2 is a difference in the upper byte
       // alone.
       s.Mask(0x0000);
       std::vector<uint16_t> words = Words(0, kPage, 0x5A00);
       words[4 * 333 + 2] = static_cast<uint16_t>(words[4 * 333 + 2] ^ 0x0100);
       return s.CompareAll(words);
     }},
    {"compare with the byte swap", [](Side& s) {
       s.OpenSocketPages();
       // The swap goes on after the page is opened, so commands and addresses went out unswapped.
       // Data now arrives in the upper half: the mask drops the lower one and the expected values
       // shift up by eight.
       s.SetBits(rawbus::kRegSocketControl, 0x0800);
       s.Mask(0x00FF);
       std::vector<uint16_t> words(4 * kPage);
       const std::vector<uint16_t> w = Words(0, kPage);
       for (size_t i = 0; i < w.size(); ++i) words[i] = static_cast<uint16_t>(w[i] << 8);
       words[4 * 1000 + 1] ^= 0x0100;
       return s.CompareAll(words);
     }},
    {"compare from a column on, past the page's end", [](Side& s) {
       s.OpenSocketPages(100);
       std::vector<uint16_t> words = Words(100, kPage - 100);
       words.resize(words.size() + 4 * 12, 0xFF);
       return s.CompareAll(words);
     }},
    {"compare while the chips are busy", [](Side& s) {
       s.OpenSocketPages(0, false);
       return s.CompareAll(Words(0, 300));
     }},
    {"compare with one socket disabled and an empty socket", [](Side& s) {
       s.p.SetPopulated(3, false);
       s.bus.Duts(0x7 & ~0x2);
       s.OpenSocketPages();
       std::vector<uint16_t> words = WithWord(Words(0, kPage), 50, 0, 0x00);
       for (uint32_t j = 0; j < kPage; ++j) words[4 * j + 1] = 0x00;  // disabled: never differs
       return s.CompareAll(words);
     }},
    {"compare with no die selected", [](Side& s) {
       s.OpenSocketPages();
       s.p.host.PinLevelSet(rawbus::kPinCe0, 1, 0, 0);
       std::vector<uint16_t> words(4 * 200, 0xFF);
       words[4 * 150 + 2] = 0xFE;
       return s.CompareAll(words);
     }},
    {"compare with both dies selected", [](Side& s) {
       s.OpenSocketPages();
       s.p.host.PinLevelSet(rawbus::kPinCe1, 0, 0, 0);
       return s.CompareAll(Words(0, 200));
     }},
    {"compare without the per-socket compare bit", [](Side& s) {
       s.OpenSocketPages();
       s.p.hardware.Write16(s.p.fpga.Addr(FpgaModel::kCompareValue), SocketPage(0)[0]);
       return s.CompareAll(Words(0, 100), 0);
     }},
    {"compare in legacy mode", [](Side& s) {
       s.bus.cle = rawbus::kCle | (1u << (164 - 160));
       s.bus.ale = rawbus::kAle | (1u << (165 - 160));
       s.SetBits(rawbus::kRegNandMode, 0x0010);
       s.OpenSocketPages();
       return s.CompareAll(WithWord(Words(0, kPage), 400, 1, 0x00));
     }},
    {"compare while the port drives without a strobe", [](Side& s) {
       s.SetBits(rawbus::kRegNandMode, 0x0010);
       s.SetBits(rawbus::kRegPinControl, 0x40);
       s.bus.Data(Pattern(1, 1).data(), 1);
       return s.CompareAll(Words(0, 20));
     }},
    {"compare of status", [](Side& s) {
       s.bus.Program(Row(kBlock, 10), Pattern(3));
       s.bus.Command(0x70);
       // ~0x40 leaves only bit 6, the ready bit of a NAND status byte, to compare. While the
       // program runs the bit is 0, so a run stops after one word; once the chips are ready it
       // goes on.
       s.Mask(static_cast<uint16_t>(~0x40));
       return s.CompareAll(std::vector<uint16_t>(4 * 300, 0x40));
     }},
    {"compare under the access log", [](Side& s) {
       s.OpenSocketPages();
       s.p.fpga.EnableAccessLog(true);
       return s.CompareAll(WithWord(Words(0, 500), 20, 0, 0x00));
     }},
    {"compare with a stuck value-register bit", [](Side& s) {
       s.OpenSocketPages();
       s.p.fpga.InjectStuckBits(FpgaModel::RegisterOffset(rawbus::kRegValue0 + 1), 0, 0x0001);
       return s.CompareAll(Words(0, 500));
     }},
    {"compare after gang reads of the same page", [](Side& s) {
       s.OpenSocketPages();
       const std::vector<uint8_t> page = SocketPage(0);
       // The gang compare holds all chips against socket 0's page, and its result joins the
       // answer. The per-socket words start at 300, the column that follows 300 gang reads.
       const uint16_t gang = s.p.hardware.CompareRun8(s.p.fpga.Addr(FpgaModel::kCompareValue), s.bus.Gang(),
                                                      page.data(), 300);
       return s.CompareAll(Words(300, 800)) + gang;
     }},
};

void ExpectSame(const Programmer& a, const Programmer& b) { simstate::ExpectSameEndState(a, b, kBlock, 12); }

TEST(SocketCycleRunTest, RunsLeaveEverythingAsSingleAccessesDo) {
  for (const Scenario& sc : kScenarios) {
    SCOPED_TRACE(sc.name);
    Side runs(true);
    Side singles(false);
    EXPECT_EQ(sc.run(runs), sc.run(singles));
    // Compared before the probes below, whose own accesses would overwrite the latches.
    EXPECT_EQ(0, std::memcmp(runs.p.fpga.PageWords(), singles.p.fpga.PageWords(), FpgaModel::kRegisterPageBytes))
        << "register page right after the runs (data latches, value registers)";
    // What the bus still holds back reaches the chips, and where the chips' columns stand shows.
    for (Side* s : {&runs, &singles}) {
      s->p.fpga.ReleaseHeld();
      s->bus.Compare(0x00);
      for (unsigned dut = 0; dut < 4; ++dut) s->bus.DataReg(dut);
      s->bus.Command(0x70);
      s->bus.Compare(0x40, static_cast<uint16_t>(~0x40));
    }
    ExpectSame(runs.p, singles.p);
  }
}

// The port's own forms make the accesses the module's loops made, in their order.
TEST(SocketCycleRunTest, TheDefaultRunsMakeTheModulesAccesses) {
  // Both sides use single accesses: port goes through HardwarePort's own run forms, written
  // through the loops spelled out below. With the log on from the start, the order of the accesses
  // can be compared too.
  Side port(false);
  Side written(false);
  for (Side* s : {&port, &written}) {
    s->p.fpga.EnableAccessLog(true);
    s->StartProgram(0);
  }
  const std::vector<uint16_t> words = Words(0, kPage);
  port.Write(words);
  platform::HardwarePort& hw = written.p.hardware;
  const uintptr_t enable = written.bus.Reg(rawbus::kRegValueEnable);
  const uintptr_t mode = written.bus.Reg(rawbus::kRegNandMode);
  for (uint32_t j = 0; j < kPage; ++j) {
    for (unsigned s = 0; s < 4; ++s) hw.Write16(written.values[s], words[4 * j + s]);
    // The enable value is saved and restored around the strobe. With it at 0xFFFF, the one gang
    // write of 0 clocks in each socket's value register, which is why the pages checked at the end
    // hold the sockets' bytes and not zeros.
    const uint16_t saved = hw.Read16(enable);
    hw.Write16(enable, 0xFFFF);
    hw.Write16(written.bus.Gang(), 0);
    hw.Write16(enable, saved);
    for (unsigned s = 0; s < 4; ++s) hw.Write16(written.values[s], 0);
  }
  for (Side* s : {&port, &written}) {
    EXPECT_EQ(0, s->EndProgram());
    s->bus.OpenPage(Row(kBlock, 0));
    s->bus.WaitReady();
    s->bus.Command(0x00);
    s->Mask(0xFF00);
  }
  const std::vector<uint16_t> expected = WithWord(words, 30, 2, 0x00);
  const uint64_t compared = port.Compare(expected);
  uint16_t f = 0;
  uint32_t j = 0;
  // Ends on the first word with a flag. The difference planted at word 30 for socket 2 is what
  // stops it, after j has reached 31.
  while (f == 0) {
    for (unsigned s = 0; s < 4; ++s) hw.Write16(written.values[s], expected[4 * j + s]);
    const uint16_t saved = hw.Read16(mode);
    hw.Write16(mode, static_cast<uint16_t>(saved | kPerDut));
    f = static_cast<uint16_t>(hw.Read16(written.bus.Gang()) & 0xF);
    hw.Write16(mode, saved);
    for (unsigned s = 0; s < 4; ++s) hw.Write16(written.values[s], 0);
    ++j;
  }
  EXPECT_EQ((uint64_t(31) << 16) | 0x4, compared);
  EXPECT_EQ(31u, j);
  // Checks the chips against the known pages, since two sides that were wrong in the same way
  // would still compare equal.
  for (unsigned s = 0; s < 4; ++s) EXPECT_EQ(SocketPage(s), port.p.Chip(s)->Page(kBlock, 0)) << s;
  ExpectSame(port.p, written.p);
}

}  // namespace sim_socket_cycles_test
}  // namespace sim
