// The simulated chip's configurable OTP mode, driven through the hardware seam with one chip in DUT 0.
#include <gtest/gtest.h>

#include <vector>

#include "sim/Programmer.h"
#include "support/RawNandBus.h"

namespace sim {
namespace sim_chip_otp_test {

using rawbus::Bus;
using rawbus::Pattern;
using rawbus::Row;
constexpr uint32_t kPage = NandGeometry::kPageBytes;
const std::vector<uint8_t> kEntry = {0xA5, 0x5A, 0x3C};

ProgrammerOptions OneSocket() {
  ProgrammerOptions o;
  o.sockets = 0x1;
  return o;
}

class ChipOtp : public ::testing::Test {
 public:
  ChipOtp() : p(OneSocket()), bus(p) {
    p.fpga.SetAccessCostNs(0);
    p.hardware.SetSpinCostNs(0);
    bus.Die(0);
    bus.ReadDut(0);
    NandOtpConfig config;
    config.entry = kEntry;
    config.block = 5;
    config.first_page = 2;
    config.pages = 3;
    chip().SetOtp(config);
  }
  NandChip& chip() { return *p.Chip(0); }
  void Enter() {
    for (uint8_t c : kEntry) bus.Command(c);
  }
  void Ready() { p.clock.AdvanceUs(2000); }
  uint8_t Status() {
    bus.Command(0x70);
    return static_cast<uint8_t>(p.Hardware().Read16(bus.Single()));
  }
  std::vector<uint8_t> ReadPage(uint32_t row, uint32_t column = 0, size_t n = kPage) {
    bus.OpenPage(row, column);
    Ready();
    return bus.ReadSingle(n);
  }

  Programmer p;
  Bus bus;
};

TEST_F(ChipOtp, OtpPagesStandInForTheirRowsInOtpMode) {
  const std::vector<uint8_t> array = Pattern(1), otp = Pattern(2);
  bus.Program(Row(5, 3), array);
  Ready();
  Enter();
  EXPECT_TRUE(chip().InOtpMode(0));
  EXPECT_FALSE(chip().InOtpMode(1));
  EXPECT_EQ(ReadPage(Row(5, 3)), std::vector<uint8_t>(kPage, 0xFF)) << "OTP page 1, erased";
  bus.Program(Row(5, 3), otp);
  Ready();
  EXPECT_EQ(Status() & 0x41, 0x40);
  EXPECT_EQ(chip().OtpPage(0, 1), otp);
  EXPECT_EQ(chip().OtpProgramCount(0, 1), 1u);
  EXPECT_EQ(ReadPage(Row(5, 3), 100, 8), std::vector<uint8_t>(otp.begin() + 100, otp.begin() + 108));
  EXPECT_EQ(chip().Page(5, 3), array) << "the array is untouched";

  // No OTP page at that row: reads all ones, programs fail. OTP pages are never erased.
  EXPECT_EQ(ReadPage(Row(5, 5), 0, 16), std::vector<uint8_t>(16, 0xFF));
  bus.Program(Row(5, 1), otp);
  Ready();
  EXPECT_EQ(Status() & 0x01, 0x01);
  bus.Erase(Row(5, 0));
  Ready();
  EXPECT_EQ(Status() & 0x01, 0x01);
  EXPECT_EQ(chip().OtpPage(0, 1), otp);
  EXPECT_EQ(chip().EraseCount(5), 0u);
  EXPECT_EQ(chip().Stats().otp_outside, 2u);
  EXPECT_EQ(chip().Stats().otp_erases_refused, 1u);

  // Reset leaves OTP mode.
  bus.Command(0xFF);
  Ready();
  EXPECT_FALSE(chip().InOtpMode(0));
  EXPECT_EQ(ReadPage(Row(5, 3)), array);
}

TEST_F(ChipOtp, EntryNeedsTheWholeSequence) {
  bus.Command(0xA5);
  bus.Command(0x5A);
  bus.Command(0x70);  // status output does not break it
  bus.Command(0x00);  // anything else does, and is taken as it is
  bus.Command(0x3C);
  EXPECT_FALSE(chip().InOtpMode(0));
  EXPECT_EQ(chip().Stats().unknown_commands, 3u);
  bus.Command(0xA5);
  bus.Command(0xA5);  // starts again
  bus.Command(0x5A);
  bus.Command(0x3C);
  EXPECT_TRUE(chip().InOtpMode(0));
  EXPECT_EQ(chip().Stats().otp_entries, 1u);

  // Unconfigured: the bytes are unknown commands and the chip behaves as before.
  chip().SetOtp(NandOtpConfig());
  chip().ClearStats();
  chip().EnableCommandLog(true);
  Enter();
  EXPECT_EQ(chip().Stats().unknown_commands, 3u);
  EXPECT_EQ(chip().CommandLog(), kEntry);
  EXPECT_FALSE(chip().InOtpMode(0));
}

}  // namespace sim_chip_otp_test
}  // namespace sim
