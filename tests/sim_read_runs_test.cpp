// Read runs (HardwarePort::ReadRun16) against the same reads one by one, and the module's blank check on them:
// whether the simulated hardware takes a run in bulk or falls back to single reads, everything ends up the same.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "nand/stdnand.h"
#include "sim/Programmer.h"
#include "support/AlgoFixture.h"
#include "support/RawNandBus.h"
#include "support/SimEndState.h"

namespace sim {
namespace sim_read_runs_test {

using rawbus::Bus;
using rawbus::Row;
constexpr uint32_t kPage = NandGeometry::kPageBytes;
constexpr uint32_t kBlock = 5;

// A port that makes every run out of the single accesses of another (HardwarePort's own forms).
class SinglesPort final : public platform::HardwarePort {
 public:
  explicit SinglesPort(platform::HardwarePort& port) : m_port(port) {}
  uint16_t Read16(uintptr_t addr) override { return m_port.Read16(addr); }
  void Write16(uintptr_t addr, uint16_t value) override { m_port.Write16(addr, value); }
  uint32_t Read32(uintptr_t addr) override { return m_port.Read32(addr); }
  void Write32(uintptr_t addr, uint32_t value) override { m_port.Write32(addr, value); }
  uint32_t SprRead(int spr) override { return m_port.SprRead(spr); }
  bool ExtInterruptsMask() override { return m_port.ExtInterruptsMask(); }
  void ExtInterruptsRestore(bool enabled) override { m_port.ExtInterruptsRestore(enabled); }
  void Spin(uint32_t iterations) override { m_port.Spin(iterations); }

 private:
  platform::HardwarePort& m_port;
};

// An erased page with the given bytes changed to 0xFE.
std::vector<uint8_t> Dirty(std::vector<uint32_t> at) {
  std::vector<uint8_t> page(kPage, 0xFF);
  for (uint32_t i : at) page[i] = 0xFE;
  return page;
}

// One programmer driven either with the run form or with the port's single reads; every run's answer is kept.
struct Side {
  explicit Side(bool use_runs) : bus(p), singles(p.hardware), port(use_runs ? p.Hardware() : singles) { bus.Die(0); }

  void Poke(const std::vector<uint8_t>& page, uint8_t duts = 0xF) {
    for (unsigned dut = 0; dut < 4; ++dut)
      if ((duts >> dut & 1) != 0 && p.Chip(dut) != nullptr) p.Chip(dut)->PokePage(kBlock, 0, page.data());
  }
  void OpenPage(uint32_t column = 0, bool wait = true) { bus.OpenForData(Row(kBlock, 0), column, wait); }
  void Expect(uint16_t value = 0xFFFF, uint16_t mask = 0xFF00) {
    p.hardware.Write16(p.fpga.Addr(FpgaModel::kCompareMask), mask);
    p.hardware.Write16(p.fpga.Addr(FpgaModel::kCompareValue), value);
  }
  // Read runs over n reads of a port (the gang port unless given), each resuming after the nonzero read that
  // ended the one before, as the blank check does.
  void Read(uint32_t n, uintptr_t addr = 0) {
    for (uint32_t w = 0; w < n;) {
      uint16_t v = 0xDEAD;
      const uint32_t made = port.ReadRun16(addr != 0 ? addr : bus.Gang(), n - w, &v);
      answers.push_back(made);
      answers.push_back(v);
      if (made == 0) break;
      w += made;
    }
  }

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
    {"an erased page", [](Side& s) {
       s.OpenPage();
       s.Expect();
       s.Read(kPage);
     }},
    {"nonzero reads at the first, a middle and the last word, two in a row", [](Side& s) {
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
       s.Poke(Dirty({5, 6}), 0x8);
       s.OpenPage();
       s.Expect();
       s.Read(kPage);
     }},
    {"a difference under the mask", [](Side& s) {
       s.Poke(Dirty({3, 400}));
       s.OpenPage();
       s.Expect(0xFFFF, 0xFF01);
       s.Read(kPage);
     }},
    {"reads from a column on, past the page's end", [](Side& s) {
       s.Poke(Dirty({kPage - 2}));
       s.OpenPage(100);
       s.Expect();
       s.Read(kPage - 100 + 12);
     }},
    {"single reads between runs", [](Side& s) {
       s.Poke(Dirty({600}));
       s.OpenPage();
       s.Expect();
       s.Read(500);
       s.answers.push_back(s.p.hardware.Read16(s.bus.Gang()));
       s.Read(kPage - 501);
     }},
    {"a compare value written between runs", [](Side& s) {
       s.OpenPage();
       s.Expect();
       s.Read(300);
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
       s.p.fpga.EnableAccessLog(true);
       s.Expect();
       s.Read(kPage);
     }},
    {"a stuck bit in the compare mask", [](Side& s) {
       s.OpenPage();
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
       s.bus.Program(Row(kBlock, 10), Dirty({}));
       s.bus.Command(0x70);
       s.Expect(0x40, static_cast<uint16_t>(~0x40));
       s.Read(40);
     }},
    {"reads of a register", [](Side& s) {
       s.Read(5, s.bus.Reg(rawbus::kRegValue0));
       s.p.hardware.Write16(s.bus.Reg(rawbus::kRegValue0), 0x0102);
       s.Read(5, s.bus.Reg(rawbus::kRegValue0));
     }},
    {"a run of no reads", [](Side& s) {
       uint16_t v = 0xDEAD;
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
    EXPECT_EQ(0, std::memcmp(runs.p.fpga.PageWords(), singles.p.fpga.PageWords(), FpgaModel::kRegisterPageBytes))
        << "register page right after the runs (data latches)";
    // Where the chips' columns stand shows in what they output next.
    for (Side* s : {&runs, &singles}) {
      s->Expect(0x00, 0xFF00);
      s->answers.push_back(s->p.hardware.Read16(s->bus.Gang()));
      for (unsigned dut = 0; dut < 4; ++dut) s->answers.push_back(s->bus.DataReg(dut));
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
  const std::vector<uint32_t> expected = {41, 0x2, 1, 0x2, kPage - 42, 0};
  EXPECT_EQ(s.answers, expected);
}

// The blank check once on the simulated hardware's runs and once on single reads, from the same state.
class BlankRuns : public AlgoFixture {
 protected:
  struct Outcome {
    uint64_t ns, reads, writes, accesses, read_cycles, write_cycles;
    std::vector<uint32_t> page;
    int result;
    std::vector<uint32_t> reports;  // per fail report: mask, address, data
  };
  void Start() {
    ASSERT_TRUE(Init().Ok());
    ASSERT_TRUE(prog.host.Call("PowerUp", [this] { zr->PowerUp(); }).Ok());
    prog.host.SelectAll(kSelectProgram, false);
    for (uint32_t b : {0u, 1u, 2u}) prog.host.Select(kSelectProgram, b, true);
  }
  Outcome Blank(platform::HardwarePort& port, const std::vector<uint32_t>& answers) {
    for (unsigned dut = 0; dut < 4; ++dut) prog.fpga.SetDutEnabled(dut, true);
    prog.host.ClearRecords();
    for (uint32_t a : answers) prog.host.PushFailAnswer(a);
    prog.clock.AdvanceNs(1000000 - prog.clock.NowNs() % 1000000);  // the chips' busy time ends at the same phase
    platform::Attach(kernel.get(), &port);
    Outcome o{prog.clock.NowNs(), prog.fpga.Reads(), prog.fpga.Writes(), prog.hardware.Accesses(),
              prog.bus.ReadCycles(), prog.bus.WriteCycles(), {}, 0, {}};
    o.result = static_cast<int>(prog.host.Call("BlankCheck", [this] { return nand->BlankCheck(); }).value);
    platform::Attach(kernel.get(), &prog.Hardware());
    o.ns = prog.clock.NowNs() - o.ns;
    o.reads = prog.fpga.Reads() - o.reads;
    o.writes = prog.fpga.Writes() - o.writes;
    o.accesses = prog.hardware.Accesses() - o.accesses;
    o.read_cycles = prog.bus.ReadCycles() - o.read_cycles;
    o.write_cycles = prog.bus.WriteCycles() - o.write_cycles;
    o.page.assign(prog.fpga.PageWords(), prog.fpga.PageWords() + FpgaModel::kRegisterPageBytes / 4);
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
    std::vector<std::vector<uint8_t>> pages(4, std::vector<uint8_t>(2112, 0xFF));
    for (const auto& d : c.dirty) pages[d.first][d.second] = 0xFE;
    for (unsigned dut = 0; dut < 4; ++dut) prog.Chip(dut)->PokePage(1, 5, pages[dut].data());
    const Outcome runs = Blank(prog.Hardware(), c.answers);
    const Outcome one_by_one = Blank(singles, c.answers);
    EXPECT_EQ(runs.result, c.result);
    EXPECT_EQ(runs.reports.size(), 3 * c.reports);
    EXPECT_EQ(runs.result, one_by_one.result);
    EXPECT_EQ(runs.reports, one_by_one.reports);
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
