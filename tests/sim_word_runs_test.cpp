// Runs of word accesses (HardwarePort::WriteRun32, MatchRun32, MaskedCompareRun16) against the same accesses one
// by one, and the module's buffer-memory self-test and bad-block page compare on them: whether the simulated
// hardware takes a run in bulk or falls back to single accesses, everything ends up the same.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "nand/NANDAPI.h"
#include "sim/Programmer.h"
#include "support/AlgoFixture.h"
#include "support/RawNandBus.h"
#include "support/SimEndState.h"
#include "support/SinglesPort.h"

namespace sim {
namespace sim_word_runs_test {

using rawbus::Bus;
using rawbus::Pattern;
using rawbus::Row;
constexpr uint32_t kPage = NandGeometry::kPageBytes;
constexpr uint32_t kBlock = 5;
constexpr uintptr_t kBram = FpgaModel::BufferOffset(0);
constexpr uintptr_t kAddrBram = FpgaModel::BufferOffset(1);
constexpr uintptr_t kBram2 = FpgaModel::BufferOffset(2);
constexpr uint32_t kBufferWords32 = FpgaModel::kBufferBytes / 4;

using simstate::SinglesPort;

// One programmer driven either with the run forms or with the port's single accesses; every run's answer is kept.
struct Side {
  // The port member refers either to the programmer's hardware or to the singles member, so it
  // points into this object and a copied Side would still use the original's. Bus and singles are
  // built from p, which therefore has to be declared first.
  explicit Side(bool use_runs) : bus(p), singles(p.hardware), port(use_runs ? p.Hardware() : singles) { bus.Die(0); }

  void Write(uintptr_t offset, const std::vector<uint32_t>& words) {
    port.WriteRun32(p.fpga.Addr(offset), words.data(), static_cast<uint32_t>(words.size()));
  }
  void Match(uintptr_t offset, const std::vector<uint32_t>& words) {
    answers.push_back(port.MatchRun32(p.fpga.Addr(offset), words.data(), static_cast<uint32_t>(words.size())));
  }
  // Per word a compare mask and value, then a read of the flags port (the gang port unless given).
  void Compare(const std::vector<uint16_t>& masks, const std::vector<uint16_t>& values, uintptr_t flags_port = 0,
               uintptr_t mask_offset = FpgaModel::kCompareMask) {
    ASSERT_EQ(masks.size(), values.size());
    // One flags word per compare; an entry the run did not write stays 0xDEAD and shows up in the
    // answers.
    std::vector<uint16_t> flags(values.size(), 0xDEAD);
    // 0 stands for the gang port, because a default argument cannot use the member bus.
    port.MaskedCompareRun16(p.fpga.Addr(mask_offset), p.fpga.Addr(FpgaModel::kCompareValue),
                            flags_port != 0 ? flags_port : bus.Gang(), masks.data(), values.data(), flags.data(),
                            static_cast<uint32_t>(values.size()));
    answers.insert(answers.end(), flags.begin(), flags.end());
  }
  void Socket(uint16_t bits) { bus.SocketBits(bits); }
  void ProgramPage(const std::vector<uint8_t>& data) {
    bus.Program(Row(kBlock, 0), data);
    bus.WaitReady();
  }
  void OpenPage(uint32_t column = 0, bool wait = true) { bus.OpenForData(Row(kBlock, 0), column, wait); }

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

// Word k is k * factor modulo 2^32. With an odd factor no two words are alike, so a word taken
// from the wrong place shows; with factor 0 the list is all zeros, as the stuck-bit scenarios use
// it.
std::vector<uint32_t> Products(uint32_t n, uint32_t factor) {
  std::vector<uint32_t> v(n);
  for (uint32_t k = 0; k < n; ++k) v[k] = k * factor;
  return v;
}
std::vector<uint32_t> WithWord(std::vector<uint32_t> v, size_t at, uint32_t value) {
  v[at] = value;
  return v;
}
// The page's bytes as compare values, each in the low half of its word.
std::vector<uint16_t> Values(const std::vector<uint8_t>& bytes) { return std::vector<uint16_t>(bytes.begin(), bytes.end()); }
// Masks that leave the upper byte out and, every seventh word, the low nibble too.
std::vector<uint16_t> Masks(size_t n, uint16_t mask = 0xFF00) {
  std::vector<uint16_t> v(n, mask);
  // Entries 0, 7, 14 and so on also mask the low nibble: 0xFF00 becomes 0xFF0F. Masks that change
  // inside a run catch a bulk form that applies a single mask to all of it.
  for (size_t i = 0; i < n; i += 7) v[i] = static_cast<uint16_t>(mask | 0x000F);
  return v;
}

const std::vector<uint8_t> kData = Pattern(3);
const std::vector<uint32_t> kWords = Products(kBufferWords32, 0x9E3779B9u);

const Scenario kScenarios[] = {
    // ---- Word runs on the buffer memories ----
    {"a buffer written and matched", [](Side& s) {
       s.Write(kBram, kWords);
       s.Match(kBram, kWords);
       s.Write(kBram2 + 64, Products(16, 7));
       s.Match(kBram2 + 64, Products(16, 7));
     }},
    {"matches that stop at the first, a middle and the last word", [](Side& s) {
       s.Write(kBram, kWords);
       // The differences sit at word 0, at word 1000 and at the last word. In the fourth list two
       // words differ, 3 and 9, and the first of them decides the answer.
       s.Match(kBram, WithWord(kWords, 0, 1));
       s.Match(kBram, WithWord(kWords, 1000, 1));
       s.Match(kBram, WithWord(kWords, kBufferWords32 - 1, 1));
       s.Match(kBram, WithWord(WithWord(kWords, 3, 1), 9, 1));
     }},
    {"a difference in one half of a word", [](Side& s) {
       s.Write(kAddrBram, Products(16, 3));
       // SetBufferWord counts in 16-bit halves: 2 * 5 + 1 belongs to word 5 and 2 * 6 to word 6.
       // Product 5 is 15, so a half of 0xFFFF cannot match. The second match starts right on word
       // 6 and expects 0 there.
       s.p.fpga.SetBufferWord(1, 2 * 5 + 1, 0xFFFF);
       s.Match(kAddrBram, Products(16, 3));
       s.p.fpga.SetBufferWord(1, 2 * 6, 0x1);
       s.Match(kAddrBram + 4 * 6, Products(10, 3));
     }},
    {"runs across a buffer boundary", [](Side& s) {
       // Starts 32 bytes, or eight words, before the second buffer, so the other 56 of the 64
       // words lie beyond the boundary.
       s.Write(kAddrBram - 32, Products(64, 5));
       s.Match(kAddrBram - 32, Products(64, 5));
     }},
    {"runs of no words", [](Side& s) {
       s.Write(kBram, {});
       s.Match(kBram, {});
     }},
    {"word runs under the access log", [](Side& s) {
       s.p.fpga.EnableAccessLog(true);
       s.Write(kBram2, Products(300, 11));
       s.Match(kBram2, Products(300, 11));
       s.Match(kBram2, WithWord(Products(300, 11), 200, 0));
     }},
    {"a stuck bit inside the run", [](Side& s) {
       // The bit sits in the second half of word 40 and reads as one. The list of 100 zeros stops
       // there; the list of 40 ends at word 39, just short of it.
       s.p.fpga.InjectStuckBits(kBram + 4 * 40 + 2, 0, 0x0100);
       s.Write(kBram, Products(100, 0));
       s.Match(kBram, Products(100, 0));
       s.Match(kBram, Products(40, 0));
     }},
    {"a stuck bit outside the run", [](Side& s) {
       // Neither fault lies in the words written or matched here: one is at word 40 of the first
       // buffer, where the last match starts at word 41, and the other is on a register.
       s.p.fpga.InjectStuckBits(kBram + 4 * 40, 0x8000, 0);
       s.p.fpga.InjectStuckBits(SequenceMachine::kConfig, 0, 0x8000);
       s.Write(kBram2, kWords);
       s.Match(kBram2, kWords);
       s.Match(kBram + 4 * 41, Products(200, 0));
     }},
    {"word runs while interrupts are masked", [](Side& s) {
       // The hardware keeps a separate count of accesses made while interrupts are masked, and a
       // run has to add to it as single accesses do. The former state is put back at the end.
       const bool enabled = s.p.hardware.ExtInterruptsMask();
       s.Write(kBram, Products(50, 9));
       s.Match(kBram, WithWord(Products(50, 9), 30, 0));
       s.p.hardware.ExtInterruptsRestore(enabled);
     }},
    {"word runs past the buffers' end", [](Side& s) {
       // Faults are collected instead of aborting, since only two of the four words fit in the
       // buffer's last eight bytes. The number of faults becomes an answer, so both sides must
       // fault equally often.
       s.p.hardware.SetAbortOnFault(false);
       s.Write(kBram2 + FpgaModel::kBufferBytes - 8, Products(4, 1));
       s.Match(kBram2 + FpgaModel::kBufferBytes - 8, Products(4, 1));
       s.answers.push_back(static_cast<uint32_t>(s.p.hardware.Faults().size()));
     }},
    {"word runs on the register page", [](Side& s) {
       s.Write(FpgaModel::RegisterOffset(rawbus::kRegValue0), Products(4, 0x11));
       s.Match(FpgaModel::RegisterOffset(rawbus::kRegValue0), WithWord(Products(4, 0x11), 3, 0));
     }},
    // ---- Masked compare runs on the gang port ----
    {"masked compare of an equal page", [](Side& s) {
       s.ProgramPage(kData);
       s.OpenPage();
       s.Compare(Masks(kPage), Values(kData));
     }},
    {"masked compare with differences, some under the mask", [](Side& s) {
       s.ProgramPage(kData);
       s.OpenPage();
       // Entry 7 has its low nibble masked, so the change of 0x0003 is hidden there; entry 8 has
       // the same change and shows it. The last entry differs in bit 7, which neither mask covers.
       std::vector<uint16_t> values = Values(kData);
       values[7] = static_cast<uint16_t>(values[7] ^ 0x0003);  // masked out
       values[8] = static_cast<uint16_t>(values[8] ^ 0x0003);
       values[kPage - 1] = static_cast<uint16_t>(values[kPage - 1] ^ 0x0080);
       values[100] = static_cast<uint16_t>(values[100] | 0x1200);  // upper byte, not compared
       s.Compare(Masks(kPage), values);
     }},
    {"masked compare with a difference on one socket", [](Side& s) {
       s.ProgramPage(kData);
       std::vector<uint8_t> other = kData;
       other[77] = static_cast<uint8_t>(~other[77]);
       s.p.Chip(1)->PokePage(kBlock, 0, other.data());
       s.OpenPage();
       s.Compare(Masks(kPage), Values(kData));
     }},
    {"masked compare of the upper byte with the byte swap", [](Side& s) {
       s.p.bus.SetUpperByte(0x5A);
       s.ProgramPage(kData);
       s.Socket(0x0800);
       s.OpenPage();
       std::vector<uint16_t> values(kPage);
       // The page byte is expected in the upper half and the 0x5A in the lower. Entries divisible
       // by three expect 0 there instead and differ even under the nibble mask: at entry 0, 0x5A
       // against 0 still leaves 0x50.
       for (uint32_t i = 0; i < kPage; ++i) values[i] = static_cast<uint16_t>((kData[i] << 8) | (i % 3 ? 0x5A : 0));
       s.Compare(Masks(kPage, 0x0000), values);
     }},
    {"masked compare from a column on, past the page's end", [](Side& s) {
       s.ProgramPage(kData);
       s.OpenPage(100);
       std::vector<uint16_t> tail(kData.begin() + 100, kData.end());
       tail.resize(tail.size() + 12, 0xFF);
       s.Compare(Masks(tail.size()), tail);
     }},
    {"masked compares with single reads between", [](Side& s) {
       s.ProgramPage(kData);
       s.OpenPage();
       const std::vector<uint16_t> values = Values(kData);
       // 500 run words, one single read and kPage - 501 run words cover the page exactly once, so
       // a run that left the chips at a wrong column would shift everything after it.
       s.Compare(Masks(500), std::vector<uint16_t>(values.begin(), values.begin() + 500));
       s.answers.push_back(s.bus.Compare(kData[500]));
       s.Compare(Masks(kPage - 501), std::vector<uint16_t>(values.begin() + 501, values.end()));
     }},
    {"masked compare while the chips are busy", [](Side& s) {
       s.ProgramPage(kData);
       s.OpenPage(0, false);
       s.Compare(Masks(kPage), Values(kData));
     }},
    {"masked compare with one socket disabled and an empty socket", [](Side& s) {
       s.ProgramPage(kData);
       s.p.SetPopulated(3, false);
       s.bus.Duts(0x7 & ~0x2);
       s.OpenPage();
       s.Compare(Masks(kPage), Values(kData));
     }},
    {"masked compare in per-socket compare mode", [](Side& s) {
       s.ProgramPage(kData);
       s.OpenPage();
       s.p.hardware.Write16(s.bus.Reg(rawbus::kRegNandMode), 0x0008);
       s.Compare(Masks(kPage), Values(kData));
     }},
    {"masked compare in legacy mode", [](Side& s) {
       s.ProgramPage(kData);
       s.p.hardware.Write16(s.bus.Reg(rawbus::kRegNandMode), 0x0010);
       s.bus.cle = NandBus::kLegacyCle;
       s.bus.ale = NandBus::kLegacyAle;
       s.OpenPage();
       s.Compare(Masks(kPage), Values(kData));
     }},
    {"masked compare on the single-socket port", [](Side& s) {
       s.ProgramPage(kData);
       s.OpenPage();
       s.Compare(Masks(kPage), Values(kData), s.bus.Single());
     }},
    {"masked compare with the mask written elsewhere", [](Side& s) {
       s.ProgramPage(kData);
       s.OpenPage();
       // The masks land in a value register, so the compare mask keeps its old value. A form that
       // assumed the usual mask register would give other flags.
       s.Compare(Masks(kPage), Values(kData), 0, FpgaModel::RegisterOffset(rawbus::kRegValue0 + 1));
     }},
    {"masked compare under the access log", [](Side& s) {
       s.ProgramPage(kData);
       s.OpenPage();
       s.p.fpga.EnableAccessLog(true);
       s.Compare(Masks(kPage), Values(kData));
     }},
    {"masked compare with a stuck bit in the compare mask", [](Side& s) {
       s.ProgramPage(kData);
       s.OpenPage();
       s.p.fpga.InjectStuckBits(FpgaModel::kCompareMask, 0, 0x0001);
       s.Compare(Masks(kPage), Values(kData));
     }},
    {"masked compare with a handler on the compare value", [](Side& s) {
       s.ProgramPage(kData);
       s.OpenPage();
       // Reads of the compare value answer 0 from here on, and there is no write handler. It is
       // unmapped at the end so that the probes after the scenario work on the plain register.
       s.p.fpga.MapHandler(FpgaModel::kCompareValue, FpgaModel::Handler{[](unsigned) { return 0x00u; }, nullptr});
       s.Compare(Masks(kPage), Values(kData));
       s.p.fpga.UnmapHandler(FpgaModel::kCompareValue);
     }},
    {"masked compare of status", [](Side& s) {
       s.bus.Program(Row(kBlock, 10), kData);
       s.bus.Command(0x70);
       s.Compare(std::vector<uint16_t>(300, static_cast<uint16_t>(~0x40)), std::vector<uint16_t>(300, 0x40));
     }},
    {"a masked compare of no words", [](Side& s) { s.Compare({}, {}); }},
};

TEST(WordRunTest, RunsLeaveEverythingAsSingleAccessesDo) {
  for (const Scenario& sc : kScenarios) {
    SCOPED_TRACE(sc.name);
    Side runs(true);
    Side singles(false);
    sc.run(runs);
    sc.run(singles);
    EXPECT_EQ(runs.answers, singles.answers);
    EXPECT_EQ(0, std::memcmp(runs.p.fpga.PageWords(), singles.p.fpga.PageWords(), FpgaModel::kRegisterPageBytes))
        << "register page right after the runs (data latches)";
    // What the bus still holds back reaches the chips, and where the chips' columns stand shows.
    for (Side* s : {&runs, &singles}) {
      s->bus.Compare(0x00);
      for (unsigned dut = 0; dut < 4; ++dut) s->bus.DataReg(dut);
      s->bus.Command(0x70);
      s->bus.Compare(0x40, static_cast<uint16_t>(~0x40));
    }
    simstate::ExpectSameEndState(runs.p, singles.p, kBlock, 12);
  }
}

// What one call of the module changed: counts, clock and what the FPGA holds after it.
struct Delta {
  // The numbers are differences across the call, while page and buffers are full copies taken
  // after it. Two deltas can therefore agree only if whatever the call leaves untouched was the
  // same beforehand.
  uint64_t ns, reads, writes, accesses, masked, read_cycles, write_cycles;
  std::vector<uint32_t> page;
  std::vector<uint16_t> buffers;
};

void ExpectSame(const Delta& a, const Delta& b) {
  EXPECT_EQ(a.ns, b.ns);
  EXPECT_EQ(a.reads, b.reads);
  EXPECT_EQ(a.writes, b.writes);
  EXPECT_EQ(a.accesses, b.accesses);
  EXPECT_EQ(a.masked, b.masked);
  EXPECT_EQ(a.read_cycles, b.read_cycles);
  EXPECT_EQ(a.write_cycles, b.write_cycles);
  // EXPECT_TRUE on the comparison keeps a failure to its label; EXPECT_EQ would print the vectors'
  // contents.
  EXPECT_TRUE(a.page == b.page) << "register page";
  EXPECT_TRUE(a.buffers == b.buffers) << "buffer memories";
}

template <class F>
Delta Measure(Programmer& p, F&& call) {
  const Delta before{p.clock.NowNs(), p.fpga.Reads(), p.fpga.Writes(), p.hardware.Accesses(),
                     p.hardware.AccessesWhileMasked(), p.bus.ReadCycles(), p.bus.WriteCycles(), {}, {}};
  call();
  Delta d{p.clock.NowNs() - before.ns,
          p.fpga.Reads() - before.reads,
          p.fpga.Writes() - before.writes,
          p.hardware.Accesses() - before.accesses,
          p.hardware.AccessesWhileMasked() - before.masked,
          p.bus.ReadCycles() - before.read_cycles,
          p.bus.WriteCycles() - before.write_cycles,
          std::vector<uint32_t>(p.fpga.PageWords(), p.fpga.PageWords() + FpgaModel::kRegisterPageBytes / 4),
          {}};
  const uint16_t* words = p.fpga.BufferWords(0);
  d.buffers.assign(words, words + FpgaModel::kBufferCount * FpgaModel::kBufferBytes / 2);
  return d;
}

// The buffer-memory self-test once on the simulated hardware's runs and once on single accesses, from the same
// state and the same random sequence.
class BramRuns : public SimFixture {
 protected:
  // The object goes first, so that what it holds on the host is released before the live blocks
  // are counted.
  void TearDown() override {
    if (api != nullptr) NANDHardwareAPI::DeleteObj(api);
    EXPECT_EQ(prog.host.LiveBlocks(), 0u);
    SimFixture::TearDown();
  }
  // Version and revision go into the FPGA before the object is created and initialized.
  // ASSERT_TRUE returns from Init alone, so the calling test goes on after a failure here.
  void Init(uint8_t revision) {
    prog.fpga.SetVersion(NANDHardwareAPI::kVersionAccelerated, revision);
    api = NANDHardwareAPI::CreateObj();
    const CallResult r = prog.host.Call("Initialize", [&] { return api->Initialize(&prog.host, false); });
    ASSERT_TRUE(r.Ok()) << r.message;
  }
  Delta Test(platform::HardwarePort& port, CallResult* result) {
    platform::Attach(kernel.get(), &port);
    // The same seed before each call makes the self-test draw the same numbers on both ports;
    // without it the buffers could differ for reasons that have nothing to do with the runs.
    std::srand(41);
    const Delta d = Measure(prog, [&] { *result = prog.host.Call("FPGATest_BRAM", [&] { api->FPGATest_BRAM(); }); });
    // The simulated hardware is attached again before returning, so the kernel does not keep the
    // caller's port, which may be a local that is gone by the next call.
    platform::Attach(kernel.get(), &prog.Hardware());
    return d;
  }
  NANDHardwareAPI* api = nullptr;
};

TEST_F(BramRuns, TheSelfTestMakesTheSameAccessesOnRunsAsOnSingleAccesses) {
  struct Case {
    const char* name;
    uintptr_t stuck;  // 0: none
    uint32_t stuck0, stuck1;
    int code;  // 0: passes
  };
  // The offsets point at the second 16-bit half of word 700 in the first buffer and of word 5 in
  // the third. Bit 0x0200 is stuck at one there, and code is the number expected in the failure
  // message.
  const Case cases[] = {
      {"healthy", 0, 0, 0, 0},
      {"page buffer arithmetic", kBram + 4 * 700 + 2, 0, 0x0200, 1},
      {"second buffer arithmetic", kBram2 + 4 * 5 + 2, 0, 0x0200, 2},
  };
  Init(4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prog.fpga.ClearFaults();
    if (c.stuck != 0) prog.fpga.InjectStuckBits(c.stuck, c.stuck0, c.stuck1);
    SinglesPort singles(prog.hardware);
    CallResult by_runs, by_singles;
    // Both calls use the one programmer in turn. The counts and the clock carry on from the first
    // to the second, which is why the deltas are compared and not the totals.
    const Delta runs = Test(prog.Hardware(), &by_runs);
    const Delta one_by_one = Test(singles, &by_singles);
    ExpectSame(runs, one_by_one);
    EXPECT_EQ(by_runs.raised, c.code != 0);
    EXPECT_EQ(by_runs.message, by_singles.message);
    if (c.code != 0) {
      EXPECT_EQ(by_runs.message, "FPGATest_BRAM failed - code " + std::to_string(c.code));
    }
  }
}

TEST_F(BramRuns, AnArithmeticCheckStopsAtTheFirstDifferingWord) {
  Init(4);
  prog.fpga.InjectStuckBits(kBram + 4 * 5 + 2, 0, 0x0200);  // word 5 of the page buffer reads 0x200 in iteration 0
  prog.fpga.EnableAccessLog(true);
  CallResult r;
  Test(prog.Hardware(), &r);
  EXPECT_EQ(r.message, "FPGATest_BRAM failed - code 1");
  std::vector<uintptr_t> reads;
  uint32_t writes = 0;
  for (const FpgaAccess& a : prog.fpga.AccessLog()) {
    if (a.offset < kBram) continue;
    if (a.write)
      ++writes;
    else
      reads.push_back(a.offset);
  }
  EXPECT_EQ(writes, 2 * kBufferWords32 + 2 * kBufferWords32 + 16) << "both buffers filled, then all three cleared";
  // Words 0 to 4 match and word 5 holds the stuck bit, so the sixth read is the last. A seventh
  // would mean that the check read on past the difference.
  ASSERT_EQ(reads.size(), 6u);
  for (uintptr_t k = 0; k < 6; ++k) EXPECT_EQ(reads[k], kBram + 4 * k);
}

// The bad-block scan's page compare once on the simulated hardware's runs and once on single accesses.
class PageCompareRuns : public AlgoFixture {
 protected:
  struct Outcome {
    Delta delta;
    bool ok;
    std::vector<uint16_t> results;
  };
  Outcome Compare(platform::HardwarePort& port, uint32_t block, const std::vector<uint16_t>& data,
                  const std::vector<uint16_t>& mask) {
    platform::Attach(kernel.get(), &port);
    Outcome o{};
    o.results.assign(nand->m_PageWords, 0xDEAD);
    // Moves on to the next whole millisecond: at 2,300,000 ns it adds 700,000, and on an exact
    // multiple it adds a full 1,000,000.
    prog.clock.AdvanceNs(1000000 - prog.clock.NowNs() % 1000000);  // the chips' busy time ends at the same phase
    o.delta = Measure(prog, [&] {
      nand->CeLow();
      StdNand::SchemeBus bus(*nand);
      bus.AddressBlock(block);
      o.ok = bus.ComparePage(0, data.data(), mask.data(), o.results.data());
      nand->CeHigh();
    });
    platform::Attach(kernel.get(), &prog.Hardware());
    return o;
  }
};

TEST_F(PageCompareRuns, AComparedPageEndsAsOnSingleAccesses) {
  ASSERT_TRUE(Init().Ok());
  const uint32_t words = nand->m_PageWords;
  std::vector<uint8_t> page = Pattern(9, words);
  for (unsigned dut = 0; dut < 4; ++dut) prog.Chip(dut)->PokePage(2, 0, page.data());
  for (unsigned dut = 0; dut < 4; ++dut) prog.Chip(dut)->PokePage(3, 0, page.data());
  // Copied before the byte is changed below, so the expected data stays that of the unchanged
  // page.
  const std::vector<uint16_t> data(page.begin(), page.end());
  page[301] = static_cast<uint8_t>(page[301] ^ 0x10);
  prog.Chip(2)->PokePage(3, 0, page.data());
  std::vector<uint16_t> mask(words, 0xFF00);
  // 0xFFF0 hides bits 4 and up on every fifth word. Word 301 is not one of them (301 = 5 * 60 +
  // 1), so the flip of 0x10 on socket 2 stays visible; at word 300 it would be hidden.
  for (uint32_t j = 0; j < words; j += 5) mask[j] = 0xFFF0;

  SinglesPort singles(prog.hardware);
  for (uint32_t block : {2u, 3u, 4u}) {  // equal on every socket, one socket differs, all differ (erased)
    SCOPED_TRACE(block);
    const Outcome runs = Compare(prog.Hardware(), block, data, mask);
    const Outcome one_by_one = Compare(singles, block, data, mask);
    EXPECT_TRUE(runs.ok && one_by_one.ok);
    ExpectSame(runs.delta, one_by_one.delta);
    EXPECT_EQ(runs.results, one_by_one.results);
    uint16_t any = 0;
    for (uint16_t r : runs.results) any = static_cast<uint16_t>(any | r);
    // The flags of all words ORed together: nothing for the equal block, 0x4 for socket 2 alone,
    // and 0xF when all four sockets differ somewhere.
    EXPECT_EQ(any, block == 2 ? 0 : block == 3 ? 0x4 : 0xF);
  }
}

// The driver's legacy flag alone (a legacy adapter's pins are not this device's): the page compare keeps its
// single accesses with the data-pin drive between them.
TEST_F(PageCompareRuns, InLegacyModeTheDataPinsAreDrivenBeforeEveryCompare) {
  ASSERT_TRUE(Init().Ok());
  nand->m_nand_api_p->m_bLegacy = true;
  const uint32_t words = nand->m_PageWords;
  const std::vector<uint16_t> data(words, 0xFF), mask(words, 0xFF00);
  SinglesPort singles(prog.hardware);
  Compare(singles, 2, data, mask);  // the chips as a compare in this mode leaves them
  const Outcome one_by_one = Compare(singles, 2, data, mask);
  // Switched on after the single-access compares, so the log holds the accesses of the run side
  // alone.
  prog.fpga.EnableAccessLog(true);
  const Outcome runs = Compare(prog.Hardware(), 2, data, mask);
  ExpectSame(runs.delta, one_by_one.delta);
  EXPECT_EQ(runs.results, one_by_one.results);
  // The page's compares are the last gang reads; each follows a drive of 0xFFFF onto the data lines.
  std::vector<FpgaAccess> gang;
  for (const FpgaAccess& a : prog.fpga.AccessLog())
    if (a.offset == FpgaModel::kGangData) gang.push_back(a);
  uint32_t compares = 0;
  // Walks back from the last gang access until it has found a read for every word. i-- > 1 ends at
  // index 1, so gang[i - 1] exists, and with no gang access at all the body is not entered.
  for (size_t i = gang.size(); i-- > 1 && compares < words;) {
    if (gang[i].write) continue;
    ++compares;
    EXPECT_TRUE(gang[i - 1].write && gang[i - 1].value == 0xFFFF) << "compare " << words - compares;
  }
  // Without this count a log with too few reads would pass, since the loop checks only the reads
  // it finds.
  EXPECT_EQ(compares, words);
  nand->m_nand_api_p->m_bLegacy = false;
}

}  // namespace sim_word_runs_test
}  // namespace sim
