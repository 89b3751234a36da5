// The simulated K9WAG08U1A on its own: commands, cells, busy times, status, ID, factory marks, faults, files.
// Driven through the hardware seam with one chip in DUT 0, read back through the single-socket port.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "sim/Programmer.h"
#include "support/RawNandBus.h"

namespace sim {
namespace sim_chip_test {

using rawbus::Bus;
using rawbus::Pattern;
using rawbus::Row;
constexpr uint32_t kPage = NandGeometry::kPageBytes;

ProgrammerOptions OneSocket() {
  ProgrammerOptions o;
  o.sockets = 0x1;  // DUT 0 (socket 4)
  return o;
}

class ChipTest : public ::testing::Test {
 public:
  ChipTest() : p(OneSocket()), bus(p) {
    p.fpga.SetAccessCostNs(0);
    p.hardware.SetSpinCostNs(0);
    bus.Die(0);
    bus.ReadDut(0);
  }
  NandChip& chip() { return *p.Chip(0); }
  uint8_t Status() {
    bus.Command(0x70);
    return static_cast<uint8_t>(p.Hardware().Read16(bus.Single()));
  }
  void Ready() { p.clock.AdvanceUs(2000); }
  std::vector<uint8_t> ReadPage(uint32_t row, uint32_t column = 0, size_t n = kPage) {
    bus.OpenPage(row, column);
    Ready();
    bus.Command(0x00);  // back to data out after the status read
    return bus.ReadSingle(n);
  }
  std::vector<uint8_t> ReadId() {
    bus.Command(0x90);
    bus.Address(0x00);
    return bus.ReadSingle(7);
  }

  Programmer p;
  Bus bus;
};

// ---- Cells ----

TEST_F(ChipTest, ProgramOnlyClearsBitsAndEraseSetsTheBlockToOnes) {
  EXPECT_EQ(ReadPage(Row(9, 3)), std::vector<uint8_t>(kPage, 0xFF));
  std::vector<uint8_t> high(kPage, 0xF0), low(kPage, 0x3C);
  high[kPage - 1] = 0x00;
  bus.Program(Row(9, 3), high);
  Ready();
  bus.Program(Row(9, 3), low);
  Ready();
  std::vector<uint8_t> both(kPage, 0x30);
  both[kPage - 1] = 0x00;  // a cleared bit stays cleared
  EXPECT_EQ(ReadPage(Row(9, 3)), both);
  EXPECT_EQ(chip().Page(9, 3), both);
  EXPECT_EQ(chip().ProgramCount(9, 3), 2u);
  EXPECT_EQ(chip().Stats().reprograms, 1u);
  EXPECT_EQ(chip().ReprogrammedPages(), (std::vector<PageRef>{{9, 3}}));

  bus.Erase(Row(9, 0));
  Ready();
  EXPECT_EQ(Status(), 0xC0);
  EXPECT_EQ(ReadPage(Row(9, 3)), std::vector<uint8_t>(kPage, 0xFF));
  EXPECT_TRUE(chip().IsErased(9, 3));
  EXPECT_EQ(chip().ProgramCount(9, 3), 0u);
  EXPECT_EQ(chip().EraseCount(9), 1u);
  EXPECT_TRUE(chip().ReprogrammedPages().empty());
}

TEST_F(ChipTest, ColumnsRandomDataInAndOutAndTheEndOfThePage) {
  // A program that starts at column 2048 fills the spare area only; 85h moves the input within the page.
  bus.Command(0x80);
  bus.PageAddress(Row(4, 1), 2048);
  const uint8_t spare[3] = {0x11, 0x22, 0x33};
  bus.Data(spare, 3);
  bus.Command(0x85);
  bus.Address(0x10);
  bus.Address(0x00);
  const uint8_t main[2] = {0x44, 0x55};
  bus.Data(main, 2);
  bus.Command(0x10);
  Ready();
  std::vector<uint8_t> page = chip().Page(4, 1);
  EXPECT_EQ(page[2048], 0x11);
  EXPECT_EQ(page[2050], 0x33);
  EXPECT_EQ(page[0x10], 0x44);
  EXPECT_EQ(page[0x11], 0x55);
  EXPECT_EQ(page[0x12], 0xFF);

  // Sequential out from a column, 05h/E0h jumps, and past byte 2111 the chip reads 0xFF and counts it.
  EXPECT_EQ(ReadPage(Row(4, 1), 2049, 2), (std::vector<uint8_t>{0x22, 0x33}));
  bus.Command(0x05);
  bus.Address(0x10);
  bus.Address(0x00);
  bus.Command(0xE0);
  EXPECT_EQ(bus.ReadSingle(2), (std::vector<uint8_t>{0x44, 0x55}));
  bus.Command(0x05);
  bus.Address(0x3F);
  bus.Address(0x08);
  bus.Command(0xE0);
  EXPECT_EQ(bus.ReadSingle(2), (std::vector<uint8_t>{0xFF, 0xFF}));
  EXPECT_EQ(chip().Stats().column_overruns, 1u);
}

TEST_F(ChipTest, RowsAreDieRelativeAndBitsAboveTheDieAreIgnoredAndCounted) {
  bus.Die(1);
  bus.Program(Row(8192 + 5, 2), Pattern(1));
  Ready();
  EXPECT_EQ(chip().Page(8192 + 5, 2), Pattern(1));
  EXPECT_TRUE(chip().IsErased(5, 2));  // die 0 untouched
  EXPECT_EQ(chip().Stats().high_row_bits, 0u);
  // The device block number (bit 19 of the row set) lands on the same page and is counted.
  EXPECT_EQ(ReadPage((8192 + 5) * 64 + 2), Pattern(1));
  EXPECT_EQ(chip().Stats().high_row_bits, 1u);
}

TEST_F(ChipTest, CopyBackProgramsTheRegisterIntoAnotherPage) {
  bus.Program(Row(20, 0), Pattern(7));
  Ready();
  bus.Command(0x00);
  bus.PageAddress(Row(20, 0));
  bus.Command(0x35);
  Ready();
  bus.Command(0x85);
  bus.PageAddress(Row(21, 4));
  bus.Command(0x10);
  Ready();
  EXPECT_EQ(chip().Page(21, 4), Pattern(7));
}

TEST_F(ChipTest, CopyBackWithRandomDataInputChangesTheCopyAndNotItsSource) {
  bus.Program(Row(20, 0), Pattern(7));
  Ready();
  bus.Command(0x00);
  bus.PageAddress(Row(20, 0));
  bus.Command(0x35);
  Ready();
  bus.Command(0x85);
  bus.PageAddress(Row(21, 4), 5);
  const uint8_t patch[2] = {0x00, 0x01};
  bus.Data(patch, 2);
  bus.Command(0x10);
  Ready();
  std::vector<uint8_t> copy = Pattern(7);
  copy[5] = 0x00;
  copy[6] = 0x01;
  EXPECT_EQ(chip().Page(21, 4), copy);
  EXPECT_EQ(chip().Page(20, 0), Pattern(7));
}

TEST_F(ChipTest, ThePageRegisterKeepsWhatItReadWhileTheArrayChanges) {
  const std::vector<uint8_t> held = Pattern(1);
  bus.Program(Row(30, 2), held);
  Ready();
  EXPECT_EQ(ReadPage(Row(30, 2), 0, 100), std::vector<uint8_t>(held.begin(), held.begin() + 100));
  // The block is erased and other content programmed on the other die (no page register in common) while
  // this die's register still holds the page; data out goes on where it stopped.
  bus.Erase(Row(30, 0));
  Ready();
  bus.Die(1);
  bus.Program(Row(8192 + 5, 0), Pattern(2));
  Ready();
  bus.Die(0);
  bus.Command(0x00);
  const std::vector<uint8_t> rest = bus.ReadSingle(kPage - 100);
  EXPECT_EQ(rest, std::vector<uint8_t>(held.begin() + 100, held.end()));
  EXPECT_TRUE(chip().IsErased(30, 2));
  // A program replaces the register: the page it held is no longer kept.
  bus.Program(Row(31, 0), Pattern(3));
  Ready();
  EXPECT_EQ(p.pages.LivePages(), 2u);
  EXPECT_EQ(chip().Page(31, 0), Pattern(3));
}

TEST_F(ChipTest, IdenticalPagesAreStoredOnce) {
  Programmer four;
  Bus gang(four);
  gang.Die(0);
  gang.Program(Row(3, 0), Pattern(5));
  four.clock.AdvanceUs(300);
  gang.Program(Row(3, 1), Pattern(5));
  four.clock.AdvanceUs(300);
  for (unsigned dut = 0; dut < 4; ++dut) EXPECT_EQ(four.Chip(dut)->Page(3, 1), Pattern(5));
  EXPECT_EQ(four.pages.LivePages(), 1u);
  gang.Erase(Row(3, 0));
  four.clock.AdvanceUs(2000);
  EXPECT_EQ(four.pages.LivePages(), 0u);
}

TEST(PagePoolTest, ManyDistinctPagesKeepTheirBytesThroughGrowthReleaseAndReuse) {
  // More pages than the first buckets and slabs hold; every other one released, then new ones take the room.
  PagePool pool;
  const auto page = [](uint32_t n) {
    std::vector<uint8_t> bytes(kPage, 0xFF);
    bytes[n % 2000] = static_cast<uint8_t>(n);
    bytes[2100] = static_cast<uint8_t>(n >> 8);
    bytes[2101] = static_cast<uint8_t>(n >> 16);
    return bytes;
  };
  constexpr uint32_t kCount = 3000;
  std::vector<uint32_t> ids;
  for (uint32_t n = 0; n < kCount; ++n) ids.push_back(pool.Intern(page(n).data()));
  EXPECT_EQ(pool.LivePages(), kCount);
  for (uint32_t n = 0; n < kCount; n += 2) pool.Release(ids[n]);
  EXPECT_EQ(pool.LivePages(), kCount / 2);
  for (uint32_t n = kCount; n < kCount + kCount / 2; ++n) ids.push_back(pool.Intern(page(n).data()));
  for (uint32_t n = 1; n < ids.size(); ++n) {
    if (n < kCount && n % 2 == 0) continue;
    const std::vector<uint8_t> want = page(n);
    ASSERT_EQ(std::vector<uint8_t>(pool.Bytes(ids[n]), pool.Bytes(ids[n]) + kPage), want) << n;
    EXPECT_EQ(pool.Intern(want.data()), ids[n]) << n;  // found again, one more reference
    pool.Release(ids[n]);
  }
  EXPECT_EQ(pool.LivePages(), kCount);
  EXPECT_EQ(pool.Intern(std::vector<uint8_t>(kPage, 0xFF).data()), PagePool::kErased);
}

// ---- Busy, status, protocol ----

struct BusyCase {
  const char* name;
  std::function<void(ChipTest&)> start;
  uint32_t busy_us;
};

TEST_F(ChipTest, OperationsStayBusyForTheirTimeOnTheVirtualClock) {
  const BusyCase cases[] = {
      {"read", [](ChipTest& t) { t.bus.OpenPage(Row(1, 0)); }, 25},
      {"program", [](ChipTest& t) { t.bus.Program(Row(1, 1), Pattern(2)); }, 200},
      {"erase", [](ChipTest& t) { t.bus.Erase(Row(2, 0)); }, 1500},
      {"reset", [](ChipTest& t) { t.bus.Command(0xFF); }, 5},
      {"reset during a program",
       [](ChipTest& t) {
         t.bus.Program(Row(1, 2), Pattern(3));
         t.bus.Command(0xFF);
       },
       10},
      {"reset during an erase",
       [](ChipTest& t) {
         t.bus.Erase(Row(3, 0));
         t.bus.Command(0xFF);
       },
       500},
  };
  for (const BusyCase& c : cases) {
    SCOPED_TRACE(c.name);
    Ready();
    c.start(*this);
    EXPECT_EQ(Status(), 0x80);  // busy, not protected, no result yet
    p.clock.AdvanceUs(c.busy_us - 1);
    EXPECT_EQ(Status(), 0x80);
    EXPECT_TRUE(chip().Busy(0, p.clock.NowUs()));
    p.clock.AdvanceUs(1);
    EXPECT_EQ(Status(), 0xC0);
  }
}

TEST_F(ChipTest, WhileBusyOnlyStatusAndResetAreTaken) {
  bus.Program(Row(6, 0), Pattern(4));
  bus.Program(Row(6, 1), Pattern(5));  // 80h, address, data and 10h all fall on a busy die
  bus.OpenPage(Row(6, 0));
  bus.Command(0x00);
  EXPECT_EQ(bus.ReadSingle(1)[0], NandChip::kBusyDataOut);
  EXPECT_EQ(chip().Stats().programs, 1u);
  EXPECT_GT(chip().Stats().busy_violations, kPage);
  Ready();
  EXPECT_TRUE(chip().IsErased(6, 1));
  EXPECT_EQ(Status(), 0xC0);
}

TEST_F(ChipTest, CyclesOutOfSequenceAreIgnoredAndCounted) {
  bus.Address(0x12);      // no command takes an address
  bus.Command(0x10);      // no program was set up
  bus.Command(0xD0);      // no erase was set up
  bus.Command(0xE0);      // no random output was set up
  const uint8_t b = 0;
  bus.Data(&b, 1);        // no data input
  bus.Command(0x23);      // no such command
  bus.Command(0x80);
  bus.Address(0);
  bus.Address(0);
  bus.Data(&b, 1);        // data after two of five address cycles
  EXPECT_EQ(chip().Stats().sequence_violations, 5u);
  EXPECT_EQ(chip().Stats().unknown_commands, 1u);
  EXPECT_EQ(chip().Stats().short_addresses, 1u);
  EXPECT_EQ(chip().Stats().programs, 0u);
}

TEST_F(ChipTest, WriteProtectRefusesProgramAndEraseAndClearsStatusBit7) {
  bus.Program(Row(10, 0), Pattern(1));
  Ready();
  p.host.PinLevelSet(rawbus::kPinWp, 0, 0, 0);
  EXPECT_EQ(Status(), 0x40);
  bus.Program(Row(10, 1), Pattern(2));
  bus.Erase(Row(10, 0));
  EXPECT_EQ(Status(), 0x40);  // nothing started: ready at once
  EXPECT_EQ(chip().Stats().write_protected, 2u);
  EXPECT_TRUE(chip().IsErased(10, 1));
  EXPECT_EQ(chip().Page(10, 0), Pattern(1));
  p.host.PinLevelSet(rawbus::kPinWp, 1, 0, 0);
  EXPECT_EQ(Status(), 0xC0);
}

// ---- Identification ----

TEST_F(ChipTest, EachDieAnswersTheIdOnItsOwnChipEnable) {
  const std::vector<uint8_t> id = {0xEC, 0xD3, 0x51, 0x95, 0x58, 0xEC, 0xD3};  // repeats after five bytes
  bus.Die(0);
  EXPECT_EQ(ReadId(), id);
  chip().SetId(1, {0xEC, 0xD3, 0x51, 0x95, 0x59});
  bus.Die(1);
  EXPECT_EQ(ReadId()[4], 0x59);
  bus.Die(2);  // neither chip enable low: the bus floats
  EXPECT_EQ(ReadId(), std::vector<uint8_t>(7, 0xFF));
  p.host.PinLevelSet(rawbus::kPinCe0, 0, 0, 0);
  p.host.PinLevelSet(rawbus::kPinCe1, 0, 0, 0);
  EXPECT_EQ(ReadId()[4], 0x58 & 0x59);  // both dies drive the bus
  EXPECT_EQ(chip().Stats().ce_contention, 7u);
}

// ---- Factory bad blocks ----

TEST_F(ChipTest, FactoryMarksSitAtSpareByteZeroOfTheirPagesAndSurviveAnErase) {
  chip().SetFactoryBad(7);         // page 0
  chip().SetFactoryBad(8, 2);      // page 1
  chip().SetFactoryBad(9, 3, 0x5A);
  chip().SetMark(10, 63, 2053, 0x00);  // another layout's position
  EXPECT_EQ(chip().FactoryBadBlocks(), (std::vector<uint32_t>{7, 8, 9, 10}));
  EXPECT_EQ(ReadPage(Row(7, 0), 2048, 1)[0], 0x00);
  EXPECT_EQ(ReadPage(Row(7, 1), 2048, 1)[0], 0xFF);
  EXPECT_EQ(ReadPage(Row(8, 0), 2048, 1)[0], 0xFF);
  EXPECT_EQ(ReadPage(Row(8, 1), 2048, 1)[0], 0x00);
  EXPECT_EQ(ReadPage(Row(9, 1), 2048, 1)[0], 0x5A);
  EXPECT_EQ(ReadPage(Row(10, 63), 2053, 1)[0], 0x00);
  EXPECT_EQ(chip().ProgramCount(7, 0), 0u);  // marks are manufacture, not programs

  bus.Erase(Row(7, 0));
  Ready();
  EXPECT_EQ(Status(), 0xC0);
  EXPECT_EQ(chip().Page(7, 0)[2048], 0x00);
  EXPECT_EQ(chip().Stats().bad_block_erases, 1u);
  bus.Program(Row(8, 5), Pattern(1));
  Ready();
  EXPECT_EQ(chip().Stats().bad_block_programs, 1u);
  EXPECT_EQ(chip().ProgrammedBadBlocks(), (std::vector<uint32_t>{8}));
}

TEST_F(ChipTest, ZeroFillsOfAFactoryBadBlockAreCountedApartFromItsPrograms) {
  chip().SetFactoryBad(7);
  const std::vector<uint8_t> zeros(kPage, 0x00);
  std::vector<uint8_t> almost = zeros;
  almost[kPage - 1] = 0x01;
  for (int scan = 0; scan < 2; ++scan) {  // the layout fills the mark pages at every scan
    for (uint32_t page : {0u, 1u}) {
      bus.Program(Row(7, page), zeros);
      Ready();
    }
  }
  EXPECT_EQ(chip().Stats().bad_block_zero_fills, 4u);
  EXPECT_EQ(chip().Stats().bad_block_programs, 0u);
  EXPECT_EQ(chip().Stats().reprograms, 0u);
  EXPECT_TRUE(chip().ProgrammedBadBlocks().empty());
  EXPECT_TRUE(chip().ReprogrammedPages().empty());
  EXPECT_EQ(chip().ProgramCount(7, 1), 2u) << "still programs of the page";
  EXPECT_EQ(chip().ZeroFillCount(7, 1), 2u);

  // Zeros into a good block are data; so is anything but zeros into the bad one.
  bus.Program(Row(20, 0), zeros);
  Ready();
  bus.Program(Row(20, 0), zeros);
  Ready();
  EXPECT_EQ(chip().Stats().reprograms, 1u);
  EXPECT_EQ(chip().ReprogrammedPages(), (std::vector<PageRef>{{20, 0}}));
  bus.Program(Row(7, 2), almost);
  Ready();
  bus.Program(Row(7, 2), almost);
  Ready();
  EXPECT_EQ(chip().Stats().bad_block_programs, 2u);
  EXPECT_EQ(chip().Stats().bad_block_zero_fills, 4u);
  EXPECT_EQ(chip().Stats().reprograms, 2u);
  EXPECT_EQ(chip().ProgrammedBadBlocks(), (std::vector<uint32_t>{7}));
  EXPECT_EQ(chip().ReprogrammedPages(), (std::vector<PageRef>{{7, 2}, {20, 0}}));

  // The fill counts go with the chip file and with the next erase.
  const std::string path = ::testing::TempDir() + "sim_chip_zero_fills.chip";
  std::string error;
  ASSERT_TRUE(chip().Save(path, &error)) << error;
  Programmer other(OneSocket());
  NandChip& copy = *other.Chip(0);
  ASSERT_TRUE(copy.Load(path, &error)) << error;
  std::remove(path.c_str());
  EXPECT_EQ(copy.ZeroFillCount(7, 0), 2u);
  EXPECT_EQ(copy.ReprogrammedPages(), (std::vector<PageRef>{{7, 2}, {20, 0}}));
  bus.Erase(Row(7, 0));
  Ready();
  EXPECT_EQ(chip().ZeroFillCount(7, 0), 0u);
  EXPECT_EQ(chip().ProgramCount(7, 0), 0u);
}

TEST_F(ChipTest, HowAFactoryBadBlockTakesAnEraseIsAChoice) {
  chip().SetFactoryBad(11);
  chip().SetBadBlockErase(BadBlockErase::kMarksGo);
  bus.Erase(Row(11, 0));
  Ready();
  EXPECT_EQ(chip().Page(11, 0)[2048], 0xFF);
  EXPECT_TRUE(chip().IsFactoryBad(11));  // still counted as factory-bad for the invariants

  chip().SetFactoryBad(12);
  chip().SetBadBlockErase(BadBlockErase::kFails);
  bus.Erase(Row(12, 0));
  Ready();
  EXPECT_EQ(Status(), 0xC1);
  EXPECT_EQ(chip().Page(12, 0)[2048], 0x00);
}

// ---- Faults ----

TEST_F(ChipTest, ProgramFailuresSetStatusBit0AndLeaveTheCells) {
  chip().Faults().program_fail_after = 1;
  const uint8_t want[] = {0xC0, 0xC1, 0xC1};  // the first program passes, every later one fails
  for (uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    bus.Program(Row(40, i), Pattern(i));
    Ready();
    EXPECT_EQ(Status(), want[i]);
    EXPECT_EQ(chip().IsErased(40, i), i != 0);
    EXPECT_EQ(chip().ProgramCount(40, i), 1u);  // a failed program still counts as one
  }
  EXPECT_EQ(chip().Stats().program_failures, 2u);

  chip().ClearFaults();
  chip().Faults().program_fail_blocks = {41};
  bus.Program(Row(41, 0), Pattern(1));
  Ready();
  EXPECT_EQ(Status(), 0xC1);
  bus.Program(Row(42, 0), Pattern(1));
  Ready();
  EXPECT_EQ(Status(), 0xC0);
  EXPECT_EQ(chip().Page(42, 0), Pattern(1));
}

TEST_F(ChipTest, EraseFailuresSetStatusBit0AndLeaveTheBlock) {
  bus.Program(Row(50, 0), Pattern(1));
  bus.Program(Row(51, 0), Pattern(1));  // lands later: the die is busy with the first
  Ready();
  bus.Program(Row(51, 0), Pattern(1));
  Ready();
  chip().Faults().erase_fail_blocks = {50};
  bus.Erase(Row(50, 0));
  Ready();
  EXPECT_EQ(Status(), 0xC1);
  EXPECT_EQ(chip().Page(50, 0), Pattern(1));
  chip().ClearFaults();
  chip().Faults().erase_fail_after = 0;
  bus.Erase(Row(51, 0));
  Ready();
  EXPECT_EQ(Status(), 0xC1);
  EXPECT_EQ(chip().Page(51, 0), Pattern(1));
  EXPECT_EQ(chip().Stats().erase_failures, 2u);
  bus.Command(0xFF);  // a reset clears the failure bit
  Ready();
  EXPECT_EQ(Status(), 0xC0);
}

TEST_F(ChipTest, BitErrorsFlipBitsOfTheMainAreaOnEveryReadAndNotInTheCells) {
  bus.Program(Row(60, 0), Pattern(9));
  Ready();
  chip().Faults().read_bit_errors = 3;
  for (int read = 0; read < 2; ++read) {
    const std::vector<uint8_t> got = ReadPage(Row(60, 0));
    const std::vector<uint8_t> want = Pattern(9);
    unsigned bits = 0;
    for (uint32_t i = 0; i < kPage; ++i) {
      bits += static_cast<unsigned>(__builtin_popcount(got[i] ^ want[i]));
      if (i >= NandGeometry::kMainBytes) {
        EXPECT_EQ(got[i], want[i]) << i;
      }
    }
    EXPECT_EQ(bits, 3u);
  }
  EXPECT_EQ(chip().Page(60, 0), Pattern(9));
}

TEST_F(ChipTest, AWrongIdIsAnsweredByBothDies) {
  chip().Faults().id = std::array<uint8_t, 5>{0xEC, 0xDC, 0x10, 0x95, 0x54};
  for (unsigned die = 0; die < 2; ++die) {
    bus.Die(die);
    EXPECT_EQ(ReadId()[1], 0xDC);
  }
}

TEST_F(ChipTest, AStuckChipNeverComesBackNotEvenWithAReset) {
  chip().Faults().stuck_busy_after = 1;
  bus.Command(0xFF);  // the first busy operation still ends
  Ready();
  EXPECT_EQ(Status(), 0xC0);
  bus.Program(Row(70, 0), Pattern(1));
  Ready();
  EXPECT_EQ(Status(), 0x80);
  bus.Command(0xFF);
  p.clock.AdvanceUs(1000000);
  EXPECT_EQ(Status(), 0x80);
  EXPECT_EQ(chip().ReadyAt(1), NandChip::kNever);
}

// ---- Files ----

TEST_F(ChipTest, SavedChipsComeBackWithCellsCountsAndMarks) {
  chip().SetFactoryBad(100, 3);
  bus.Program(Row(5, 0), Pattern(3));
  Ready();
  bus.Program(Row(5, 0), Pattern(3));  // programmed twice, same data
  Ready();
  bus.Program(Row(6, 9), std::vector<uint8_t>(kPage, 0xFF));  // counted, cells stay erased
  Ready();
  bus.Erase(Row(7, 0));
  Ready();
  const std::string path = ::testing::TempDir() + "sim_chip_test.chip";
  std::string error;
  ASSERT_TRUE(chip().Save(path, &error)) << error;

  Programmer other(OneSocket());
  NandChip& copy = *other.Chip(0);
  ASSERT_TRUE(copy.Load(path, &error)) << error;
  EXPECT_EQ(copy.Page(5, 0), Pattern(3));
  EXPECT_EQ(copy.ProgramCount(5, 0), 2u);
  EXPECT_EQ(copy.ProgramCount(6, 9), 1u);
  EXPECT_TRUE(copy.IsErased(6, 9));
  EXPECT_EQ(copy.EraseCount(7), 1u);
  EXPECT_EQ(copy.FactoryBadBlocks(), (std::vector<uint32_t>{100}));
  EXPECT_EQ(copy.ReprogrammedPages(), (std::vector<PageRef>{{5, 0}}));
  // The marks come back as marks: they outlive the next erase.
  Bus other_bus(other);
  other_bus.Die(0);
  other_bus.Erase(Row(100, 0));
  other.clock.AdvanceUs(2000);
  EXPECT_EQ(copy.Page(100, 1)[2048], 0x00);

  std::FILE* f = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(f, nullptr);
  std::fputc('X', f);
  std::fclose(f);
  EXPECT_FALSE(copy.Load(path, &error));
  EXPECT_NE(error.find("no chip file"), std::string::npos) << error;
  EXPECT_FALSE(copy.Load(path + ".missing", &error));
}

}  // namespace sim_chip_test
}  // namespace sim
