// The OTP areas on the simulated chips, with a test-only OTP description (this device has none).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/AlgoFixture.h"
#include "support/OtpTestDevice.h"

namespace stdnand_otp_test {

using otptest::OtpTestDevice;

// Programs, verifies, reads and blank-checks two OTP areas on four simulated chips, using a device
// description that exists for the tests. Start creates the algorithm from dev, initializes it and
// powers it up; Run then passes an image window to one of the four OTP operations. Results are
// compared with the chips' OTP pages, with the host's failure reports and with the count of
// entries into OTP mode. Chip contents, entry counts and socket states carry over between calls,
// so a test restores or subtracts them between steps. The NoOtp tests use the ordinary device and
// expect no OTP command at all.
std::vector<uint8_t> Pattern(uint32_t bytes, uint8_t seed) {
  std::vector<uint8_t> v(bytes);
  // The sum is cut to eight bits. With seed 0x21 and i = 9 it is 33 + 63 + 1 = 97. The shifted
  // term keeps the pattern from repeating every 256 bytes: bytes that far apart differ by 32.
  for (uint32_t i = 0; i < bytes; ++i) v[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 3));
  return v;
}

size_t CountEntries(const std::vector<uint8_t>& commands) {
  const std::vector<uint8_t> entry(otptest::kModeCmds, otptest::kModeCmds + sizeof otptest::kModeCmds);
  size_t n = 0;
  // Looks for the complete command sequence, not for single bytes. After a hit the search resumes
  // one byte further on, and it ends when search returns the end, so an empty log gives 0.
  for (auto it = commands.begin(); (it = std::search(it, commands.end(), entry.begin(), entry.end())) != commands.end();
       ++it)
    ++n;
  return n;
}

class Otp : public SimFixture {
 protected:
  void SetUp() override {
    SimFixture::SetUp();
    prog.host.SetParam("Bad block handling type", 1);
    prog.host.SetBlockCount(otptest::kSectors);
    for (unsigned dut = 0; dut < 4; ++dut) prog.Chip(dut)->SetOtp(otptest::ChipOtp());
  }
  void TearDown() override {
    // The algorithm must be destroyed before the host's memory is counted, as its buffers are live
    // until then. zr is null when a test ended before Start had created anything.
    if (zr != nullptr) ZrAlgorithm::AlgorithmDestruct(zr);
    EXPECT_EQ(prog.host.LiveBlocks(), 0u) << "host memory balanced after the destroy";
    EXPECT_TRUE(prog.host.HostFaults().empty());
    SimFixture::TearDown();
  }

  // Creates a new algorithm without destroying an earlier one, so a test that starts twice has to
  // destruct the first itself. The host interface is set before Initialize, which already runs
  // against the host.
  void Start(bool groups = false) {
    nand = groups ? dev.CreateWithGroups() : dev.Create();
    ASSERT_NE(nand, nullptr);
    zr = nand;
    zr->ProgApiPtrSet(&prog.host);
    ASSERT_TRUE(prog.host.Call("Initialize", [this] { zr->Initialize(); }).Ok());
    ASSERT_TRUE(prog.host.Call("PowerUp", [this] { zr->PowerUp(); }).Ok());
    prog.host.ClearRecords();
    image = Pattern(otptest::kImageBytes, 0x21);
  }

  // The host's window over both areas' data: start at the first area's sector.
  ImagePageInfo Window(std::vector<uint8_t>& bytes, uint32_t start = otptest::kSector0, uint32_t count = 2) {
    ImagePageInfo info{};
    info.buf_p = bytes.data();
    // The end pointer names the last byte, so bytes must not be empty; Blank passes a one-byte
    // vector for that reason.
    info.buf_end_p = bytes.data() + bytes.size() - 1;
    info.start_blk = start;
    info.num_blks = count;
    return info;
  }

  sim::CallResult Run(const char* op, std::vector<uint8_t>& bytes, uint32_t start = otptest::kSector0,
                      uint32_t count = 2) {
    ImagePageInfo info = Window(bytes, start, count);
    // The copy into a string makes the comparisons below compare text instead of pointers. A name
    // other than the first three runs the blank check, which takes no window.
    const std::string name = op;
    return prog.host.Call(op, [&] {
      if (name == "ProgramOTP") return nand->ProgramOTP(info);
      if (name == "VerifyOTP") return nand->VerifyOTP(info);
      if (name == "ReadOTP") return nand->ReadOTP(info);
      return nand->BlankCheckOTP();
    });
  }
  // For operations expected to return normally: a raised error is recorded as a test failure here.
  // Tests that expect an error call Run and look at the result themselves.
  int Value(const char* op, std::vector<uint8_t>& bytes, uint32_t start = otptest::kSector0, uint32_t count = 2) {
    const sim::CallResult r = Run(op, bytes, start, count);
    EXPECT_TRUE(r.Ok()) << op << ": " << r.message;
    return static_cast<int>(r.value);
  }
  int Blank() {
    std::vector<uint8_t> unused(1);
    return Value("BlankCheckOTP", unused);
  }

  // The area's bytes as the chip of a socket keeps them.
  std::vector<uint8_t> InChip(unsigned dut, unsigned area) const {
    const std::vector<uint8_t> page = prog.Chip(dut)->OtpPage(OtpTestDevice::Die(area), OtpTestDevice::OtpPage(area));
    const auto from = page.begin() + OtpTestDevice::Column(area);
    return std::vector<uint8_t>(from, from + OtpTestDevice::Bytes(area));
  }
  // bytes must begin with the first area's data, because ImageOffset counts from there. A buffer
  // with block data in front has to be cut first, as otp_part does.
  std::vector<uint8_t> InImage(const std::vector<uint8_t>& bytes, unsigned area) const {
    const auto from = bytes.begin() + OtpTestDevice::ImageOffset(area);
    return std::vector<uint8_t>(from, from + OtpTestDevice::Bytes(area));
  }
  uint64_t Entries(unsigned dut) const { return prog.Chip(dut)->Stats().otp_entries; }
  // Reads the page, changes one byte and pokes the page back, so the rest of the page is kept. It
  // bypasses programming and can therefore set bits as well as clear them.
  void Dirty(unsigned dut, unsigned area, uint32_t index, uint8_t value) {
    std::vector<uint8_t> page = prog.Chip(dut)->OtpPage(OtpTestDevice::Die(area), OtpTestDevice::OtpPage(area));
    page[OtpTestDevice::Column(area) + index] = value;
    prog.Chip(dut)->PokeOtpPage(OtpTestDevice::Die(area), OtpTestDevice::OtpPage(area), page.data());
  }
  // Die block of socket 0 (die-relative on this device), page, column, unit.
  static uint32_t FailAddress(unsigned area, uint32_t index) {
    // Block and page are joined first; column and unit index are then added without a shift. Unit
    // 5 of an area is thus reported five above the address of its unit 0.
    return (otptest::kDieBlock << 12 | OtpTestDevice::OtpPage(area)) + OtpTestDevice::Column(area) + index;
  }
  // Called after a reported failure, so that the next operation runs on all four sockets again.
  void EnableAll() {
    for (unsigned dut = 0; dut < 4; ++dut) prog.fpga.SetDutEnabled(dut, true);
  }

  OtpTestDevice dev;
  ZrAlgorithm* zr = nullptr;
  StdNand* nand = nullptr;
  std::vector<uint8_t> image;
};

TEST_F(Otp, ProgramVerifyReadRoundTrip) {
  for (bool groups : {false, true}) {
    SCOPED_TRACE(groups ? "sector groups" : "sector table");
    if (groups) {
      // The second round needs a new algorithm and erased OTP areas. Without the fresh SetOtp the
      // program counts would not be 1 and the first round's data would still be there.
      ZrAlgorithm::AlgorithmDestruct(zr);
      zr = nullptr;
      for (unsigned dut = 0; dut < 4; ++dut) prog.Chip(dut)->SetOtp(otptest::ChipOtp());
    }
    Start(groups);
    EXPECT_EQ(Value("ProgramOTP", image), 0);
    for (unsigned dut = 0; dut < 4; ++dut) {
      for (unsigned area = 0; area < 2; ++area) {
        EXPECT_EQ(InChip(dut, area), InImage(image, area)) << "DUT " << dut << " area " << area;
        EXPECT_EQ(prog.Chip(dut)->OtpProgramCount(OtpTestDevice::Die(area), OtpTestDevice::OtpPage(area)), 1u);
      }
      EXPECT_EQ(prog.Chip(dut)->OtpProgramCount(0, 0), 0u) << "no other OTP page";
      EXPECT_EQ(prog.Chip(dut)->Stats().programs, 0u) << "nothing went into the array";
      EXPECT_EQ(prog.Chip(dut)->Stats().otp_outside, 0u);
    }
    EXPECT_TRUE(DebugHas("StdNand::ProgramOTP() sector #0"));
    EXPECT_TRUE(DebugHas("StdNand::ProgramOTP() sector #1"));

    EXPECT_EQ(Value("VerifyOTP", image), 0);
    EXPECT_TRUE(prog.host.FailReports().empty());
    EXPECT_TRUE(DebugHas("StdNand_MT29FOTP::VerifyOTP() sector #1"));

    // Starts from 0x00 so that equality with the image can only come from bytes the read
    // delivered.
    std::vector<uint8_t> read(otptest::kImageBytes, 0x00);
    EXPECT_EQ(Value("ReadOTP", read), 0);
    EXPECT_EQ(read, image);
    EXPECT_TRUE(DebugHas("StdNand::ReadOTP() sector #0"));
    EXPECT_EQ(nand->ResetDevice(), 0);
    for (unsigned dut = 0; dut < 4; ++dut) EXPECT_FALSE(prog.Chip(dut)->InOtpMode(0) || prog.Chip(dut)->InOtpMode(1));
  }
}

TEST_F(Otp, HostOperationsHandleTheAreasAfterTheBlocks) {
  // Scheme None: the last block is programmed too. The window holds that block, then both areas.
  prog.host.SetParam("Bad block handling type", 0);
  Start();
  const uint32_t last = k9wag08u1a::kBlocks - 1;
  std::vector<uint8_t> bytes = Pattern(k9wag08u1a::kBlockBytes, 0x5C);
  // The pattern may produce any value at column 2048, the place of the bad-block mark, so it is
  // set to the erased value on each page of the block.
  for (uint32_t p = 0; p < k9wag08u1a::kPagesPerBlock; ++p) bytes[p * k9wag08u1a::kPageBytes + 2048] = 0xFF;  // no mark
  bytes.insert(bytes.end(), image.begin(), image.end());
  ImagePageInfo info = Window(bytes, last, 3);
  // Position of the window's first byte in the whole image: 16383 * 135168 = 2214457344. That is
  // above the signed 32-bit maximum but fits an unsigned 32-bit value.
  info.buf_offset = last * k9wag08u1a::kBlockBytes;
  // Captures info by reference, so pointing its buffer elsewhere later sends the next operation
  // there; the Read at the end relies on this.
  const auto run = [&](const char* op) {
    const sim::CallResult r = prog.host.Call(op, [&] {
      const std::string name = op;
      return name == "Program" ? nand->Program(info) : name == "Verify" ? nand->Verify(info) : nand->Read(info);
    });
    EXPECT_TRUE(r.Ok()) << op << ": " << r.message;
    return static_cast<int>(r.value);
  };
  const auto otp_part = [](const std::vector<uint8_t>& v) {
    return std::vector<uint8_t>(v.begin() + k9wag08u1a::kBlockBytes, v.end());
  };
  ASSERT_EQ(run("Program"), 0);
  // The step of 21 samples pages 0, 21, 42 and 63, which takes in the first and the last page of
  // the block.
  for (unsigned dut = 0; dut < 4; ++dut) {
    for (uint32_t p = 0; p < k9wag08u1a::kPagesPerBlock; p += 21)
      EXPECT_EQ(prog.Chip(dut)->Page(last, p), std::vector<uint8_t>(bytes.begin() + p * k9wag08u1a::kPageBytes,
                                                                    bytes.begin() + (p + 1) * k9wag08u1a::kPageBytes));
    for (unsigned area = 0; area < 2; ++area) EXPECT_EQ(InChip(dut, area), InImage(otp_part(bytes), area));
    EXPECT_FALSE(prog.Chip(dut)->InOtpMode(0) || prog.Chip(dut)->InOtpMode(1)) << "the final reset";
  }
  EXPECT_EQ(run("Verify"), 0);
  EXPECT_TRUE(prog.host.FailReports().empty());
  Dirty(3, 0, 9, 0x00);
  prog.host.PushFailAnswer(0);
  // Answer 0 stops at the first mismatch. DUT 3 gives mask 0x8, and the single report shows that
  // the failure is in the first area at unit 9.
  EXPECT_EQ(run("Verify"), 11) << "the blocks verify, the first area does not";
  ASSERT_EQ(prog.host.FailReports().size(), 1u);
  EXPECT_EQ(prog.host.FailReports()[0].mask, 0x8);
  EXPECT_EQ(prog.host.FailReports()[0].address, FailAddress(0, 9));

  EnableAll();
  std::vector<uint8_t> read(bytes.size(), 0x00);
  info.buf_p = read.data();
  info.buf_end_p = read.data() + read.size() - 1;
  ASSERT_EQ(run("Read"), 0);
  // DUT 3 still holds the altered byte, but the data read comes from DUT 0, whose areas are
  // intact.
  EXPECT_TRUE(read == bytes) << "the block and both areas, from DUT 0 on the single-socket port";
}

TEST_F(Otp, AreaOutsideTheRangeIsLeftAloneButBlankChecked) {
  Start();
  // The operation covers the first area's sector only.
  EXPECT_EQ(Value("ProgramOTP", image, otptest::kSector0, 1), 0);
  for (unsigned dut = 0; dut < 4; ++dut) {
    EXPECT_EQ(InChip(dut, 0), InImage(image, 0));
    EXPECT_EQ(InChip(dut, 1), std::vector<uint8_t>(otptest::kArea1Bytes, 0xFF)) << "not programmed";
    EXPECT_EQ(Entries(dut), 1u);
  }
  // The image holds pattern data for the second area while the chips hold 0xFF there, so a
  // comparison outside the range would have been reported.
  EXPECT_EQ(Value("VerifyOTP", image, otptest::kSector0, 1), 0) << "the erased second area is not compared";
  EXPECT_TRUE(prog.host.FailReports().empty());
  std::vector<uint8_t> read(otptest::kImageBytes, 0x00);
  EXPECT_EQ(Value("ReadOTP", read, otptest::kSector0, 1), 0);
  EXPECT_EQ(InImage(read, 0), InImage(image, 0));
  EXPECT_EQ(InImage(read, 1), std::vector<uint8_t>(otptest::kArea1Bytes, 0x00)) << "not read";
  // Not selected by the host: not handled even inside the range.
  prog.host.Select(kSelectProgram, otptest::kSector0, false);
  const uint64_t before = Entries(0);
  // The range covers both sectors again, so the missing entry for the first area is due to the
  // host's selection alone.
  EXPECT_EQ(Value("ProgramOTP", image), 0);
  EXPECT_EQ(Entries(0), before + 1) << "only the second area";

  // The blank check has no range: the host's selection or "Force OTP Blank Check" decides.
  for (unsigned dut = 0; dut < 4; ++dut) prog.Chip(dut)->SetOtp(otptest::ChipOtp());  // erased again
  Dirty(2, 1, 3, 0x7F);
  struct Case {
    bool select0, select1, force;
    int result;
    uint64_t entries;
  };
  // The cleared bit is in area 1 on DUT 2. Selecting only area 0 enters one area and passes;
  // selecting area 1 enters one and fails with 3; forcing ignores the selection, passes area 0 and
  // fails in area 1, which makes two entries.
  const Case cases[] = {{false, false, false, 0, 0}, {true, false, false, 0, 1}, {false, true, false, 3, 1},
                        {false, false, true, 3, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.select0 << c.select1 << c.force);
    prog.host.SetParam("Force OTP Blank Check", c.force ? 1 : 0);
    // The parameter is set before this new Initialize and the selection after it. Entry counts
    // keep growing over the cases, which is why each case subtracts its own start value.
    ASSERT_TRUE(prog.host.Call("Initialize", [this] { zr->Initialize(); }).Ok());
    prog.host.Select(kSelectProgram, otptest::kSector0, c.select0);
    prog.host.Select(kSelectProgram, otptest::kSector1, c.select1);
    EnableAll();
    prog.host.ClearRecords();
    prog.host.SetDefaultFailAnswer(0);
    const uint64_t start = Entries(3);
    EXPECT_EQ(Blank(), c.result) << "area 1 has a cleared bit on DUT 2";
    EXPECT_EQ(Entries(3) - start, c.entries);
    ASSERT_EQ(prog.host.FailReports().size(), c.result == 0 ? 0u : 1u);
    if (c.result != 0) {
      EXPECT_EQ(prog.host.FailReports()[0].op, AlgorithmTypes::BLANKCHECK);
      EXPECT_EQ(prog.host.FailReports()[0].mask, 0x4);
      EXPECT_EQ(prog.host.FailReports()[0].address, FailAddress(1, 3));
      EXPECT_EQ(prog.host.FailReports()[0].data, 0xFFFF);
    }
  }
  // Puts back the answer that lets an operation go on after a failure.
  prog.host.SetDefaultFailAnswer(1);
}

TEST_F(Otp, ReadWaitsBeforeTheFirstAreaOnly) {
  Start();
  struct Case {
    const char* op;
    std::vector<std::string> delays;
  };
  // The order matters: the blank check runs while the areas are still erased, and verify and read
  // run after the program. ReadOTP alone waits 50000 us, once, before the 5 ms of each area.
  const Case cases[] = {{"BlankCheckOTP", {"ms 5", "ms 5"}},
                        {"ProgramOTP", {"ms 5", "ms 5"}},
                        {"VerifyOTP", {"ms 5", "ms 5"}},
                        {"ReadOTP", {"us 50000", "ms 5", "ms 5"}}};
  for (const Case& c : cases) {
    prog.host.ClearRecords();
    std::vector<uint8_t> bytes = image;
    Run(c.op, bytes);
    std::vector<std::string> delays;
    for (const auto& e : prog.host.Events()) {
      if (e.kind == sim::HostEventKind::kDelayUs) delays.push_back("us " + std::to_string(e.arg0));
      if (e.kind == sim::HostEventKind::kDelayMs) delays.push_back("ms " + std::to_string(e.arg0));
    }
    EXPECT_EQ(delays, c.delays) << c.op << ": each area settles 5 ms after its command";
  }
}

TEST_F(Otp, ConfirmCommandsFollowTheFlags) {
  Start();
  struct Case {
    uint8_t flags;
    bool read_confirm, prog_confirm;
  };
  const Case cases[] = {{0, false, false}, {1, true, false}, {2, false, true}, {3, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << int(c.flags));
    // The flags are changed in the description after Start, and the expectations below hold
    // without another Initialize. Bit 0 asks for the read confirm and bit 1 for the program
    // confirm, so 3 asks for both.
    dev.info.Flags = c.flags;
    for (unsigned dut = 0; dut < 4; ++dut) prog.Chip(dut)->SetOtp(otptest::ChipOtp());  // erased again
    sim::NandChip& chip = *prog.Chip(1);
    chip.ClearCommandLog();
    chip.EnableCommandLog(true);
    EXPECT_EQ(Value("ProgramOTP", image), 0);
    const std::vector<uint8_t> program = chip.CommandLog();
    chip.ClearCommandLog();
    std::vector<uint8_t> read(otptest::kImageBytes);
    EXPECT_EQ(Value("ReadOTP", read), 0);
    const std::vector<uint8_t> reads = chip.CommandLog();
    chip.EnableCommandLog(false);
    const auto count = [](const std::vector<uint8_t>& log, uint8_t cmd) {
      return static_cast<size_t>(std::count(log.begin(), log.end(), cmd));
    };
    // One confirm for each of the two areas gives 2. The entry sequence is counted separately and
    // appears twice whatever the flags are.
    EXPECT_EQ(count(program, otptest::kProgConfirm), c.prog_confirm ? 2u : 0u);
    EXPECT_EQ(count(reads, otptest::kReadConfirm), c.read_confirm ? 2u : 0u);
    EXPECT_EQ(CountEntries(program), 2u);
    // The chip programs only on the confirm.
    EXPECT_EQ(InChip(1, 1) == InImage(image, 1), c.prog_confirm);
  }
}

TEST_F(Otp, VerifyMismatchIsReportedWithTheUnitAddress) {
  Start();
  ASSERT_EQ(Value("ProgramOTP", image), 0);
  Dirty(1, 1, 5, 0x00);
  EXPECT_EQ(Value("VerifyOTP", image), 0) << "the host lets it go on";
  ASSERT_EQ(prog.host.FailReports().size(), 1u);
  const sim::FailReport& report = prog.host.FailReports()[0];
  EXPECT_EQ(report.op, AlgorithmTypes::VERIFY);
  EXPECT_EQ(report.mask, 0x2);
  EXPECT_EQ(report.address, FailAddress(1, 5)) << "die block of socket 0, page, column and unit";
  // The reported data is the expected value from the image, not the 0x00 found on the chip. The
  // second area's bytes follow the first area's, hence the added kArea0Bytes.
  EXPECT_EQ(report.data, image[otptest::kArea0Bytes + 5]);

  EnableAll();
  prog.host.ClearRecords();
  prog.host.PushFailAnswer(0);
  EXPECT_EQ(Value("VerifyOTP", image), 11);
  EXPECT_EQ(prog.host.FailReports().size(), 1u);

  // The blank check reports the first unit that is not erased, with 0xFFFF.
  EnableAll();
  prog.host.ClearRecords();
  prog.host.PushFailAnswer(0);
  // Both areas are programmed by now. Unit 0 of area 0 holds the pattern's first byte, 0x21, on
  // each chip, so the mask is 0xF and the address that of the very first unit.
  EXPECT_EQ(Blank(), 3);
  ASSERT_EQ(prog.host.FailReports().size(), 1u);
  EXPECT_EQ(prog.host.FailReports()[0].op, AlgorithmTypes::BLANKCHECK);
  EXPECT_EQ(prog.host.FailReports()[0].mask, 0xF);
  EXPECT_EQ(prog.host.FailReports()[0].address, FailAddress(0, 0));
  EXPECT_EQ(prog.host.FailReports()[0].data, 0xFFFF);
  EXPECT_FALSE(DebugHas("StdNand::BlankCheck()  BlankCheck OTP pages finished"));
}

TEST_F(Otp, BlankCheckChecksTheAreasAfterTheBlocks) {
  Start();
  // Leaves one array block and the second area selected. The blank check then enters OTP mode once
  // per chip, not twice.
  prog.host.SelectAll(kSelectProgram, false);
  prog.host.Select(kSelectProgram, 3, true);
  prog.host.Select(kSelectProgram, otptest::kSector1, true);
  const auto blank_check = [this] {
    return static_cast<int>(prog.host.Call("BlankCheck", [this] { return nand->BlankCheck(); }).value);
  };
  EXPECT_EQ(blank_check(), 0);
  EXPECT_TRUE(DebugHas("StdNand::BlankCheck()  BlankCheck OTP pages finished"));
  for (unsigned dut = 0; dut < 4; ++dut) {
    EXPECT_EQ(Entries(dut), 1u);
    EXPECT_FALSE(prog.Chip(dut)->InOtpMode(1)) << "the final reset leaves OTP mode";
  }

  Dirty(0, 1, 0, 0xFE);
  prog.host.PushFailAnswer(0);
  EXPECT_EQ(blank_check(), 3);
  ASSERT_EQ(prog.host.FailReports().size(), 1u);
  EXPECT_EQ(prog.host.FailReports()[0].address, FailAddress(1, 0));

  // A failing block pass ends the blank check before the OTP areas.
  EnableAll();
  prog.host.ClearRecords();
  std::vector<uint8_t> page(2112, 0xFF);
  page[7] = 0x00;
  prog.Chip(1)->PokePage(3, 0, page.data());
  prog.host.PushFailAnswer(0);
  EXPECT_EQ(blank_check(), 3);
  ASSERT_EQ(prog.host.FailReports().size(), 1u);
  EXPECT_EQ(prog.host.FailReports()[0].mask, 0x2);
  // One entry from each of the two earlier runs. DUT 0's area still has its cleared bit, so an OTP
  // pass would have added both an entry and a report for that socket.
  EXPECT_EQ(Entries(0), 2u) << "no OTP access this time";
}

TEST_F(Otp, FailingResetGivesTheOperationsCode) {
  Start();
  struct Case {
    const char* op;
    int code;
  };
  const Case cases[] = {{"ProgramOTP", 6}, {"VerifyOTP", 11}, {"ReadOTP", 12}, {"BlankCheckOTP", 3}};
  for (const Case& c : cases) {
    // The chip stays busy from the start, so the reset before the first area fails. It is reported
    // as a READ failure for each operation, while the return value is the operation's own code.
    prog.Chip(2)->Faults().stuck_busy_after = 0;
    prog.host.ClearRecords();
    prog.host.PushFailAnswer(0);
    std::vector<uint8_t> bytes = image;
    EXPECT_EQ(Value(c.op, bytes), c.code) << c.op;
    ASSERT_EQ(prog.host.FailReports().size(), 1u) << c.op;
    EXPECT_EQ(prog.host.FailReports()[0].op, AlgorithmTypes::READ);
    EXPECT_EQ(prog.host.FailReports()[0].mask, 0x4);
    EXPECT_EQ(Entries(0), 0u) << "no OTP access after the failed reset";
    prog.Chip(2)->ClearFaults();
    // Clearing the fault is not enough for the next case: the chip is powered again and the
    // sockets are enabled again.
    prog.Chip(2)->SetPowered(true);
    EnableAll();
  }
}

TEST_F(Otp, AreaBeyondTheWindowIsRefused) {
  Start();
  struct Case {
    const char* op;
    uint32_t window, start, count;
    const char* message;
  };
  const char* kArea1 = "OTP area 1 (sector #16385) lies outside the image window";
  const char* kArea0 = "OTP area 0 (sector #16384) lies outside the image window";
  // One byte less than both areas cuts off the end of area 1, and one less than area 0 cuts off
  // that area. In the last row the range starts at block 0, so area 0's data would follow the data
  // of all blocks, far past a window that holds only the OTP bytes.
  const Case cases[] = {{"ProgramOTP", otptest::kImageBytes - 1, otptest::kSector0, 2, kArea1},
                        {"VerifyOTP", otptest::kImageBytes - 1, otptest::kSector0, 2, kArea1},
                        {"ReadOTP", otptest::kImageBytes - 1, otptest::kSector0, 2, kArea1},
                        {"ReadOTP", otptest::kArea0Bytes - 1, otptest::kSector0, 1, kArea0},
                        {"ProgramOTP", otptest::kImageBytes, 0, otptest::kSectors, kArea0}};
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes(image.begin(), image.begin() + c.window);  // exactly the window
    const sim::CallResult r = Run(c.op, bytes, c.start, c.count);
    ASSERT_TRUE(r.raised) << c.op;
    EXPECT_EQ(r.code, 40u);
    EXPECT_EQ(r.message, c.message);
  }
}

// This device has no OTP description: nothing OTP happens, whatever the chips could do.
class NoOtp : public AlgoFixture {};

TEST_F(NoOtp, NothingReachesTheOtpMode) {
  for (unsigned dut = 0; dut < 4; ++dut) prog.Chip(dut)->SetOtp(otptest::ChipOtp());
  prog.host.SetBlockCount(otptest::kSectors);
  ASSERT_TRUE(Init().Ok());
  ASSERT_TRUE(prog.host.Call("PowerUp", [this] { zr->PowerUp(); }).Ok());
  // The forced check is switched on and the algorithm initialized again, so neither the parameter
  // nor the selected sector past the blocks may lead to OTP access.
  prog.host.SetParam("Force OTP Blank Check", 1);
  ASSERT_TRUE(Init().Ok());
  ASSERT_TRUE(prog.host.Call("PowerUp", [this] { zr->PowerUp(); }).Ok());
  prog.host.SelectAll(kSelectProgram, false);
  prog.host.Select(kSelectProgram, 3, true);
  prog.host.Select(kSelectProgram, otptest::kSector0, true);
  prog.Chip(0)->EnableCommandLog(true);
  EXPECT_EQ(prog.host.Call("BlankCheck", [this] { return nand->BlankCheck(); }).value, 0);
  std::vector<uint8_t> bytes(otptest::kImageBytes);
  ImagePageInfo info{};
  info.buf_p = bytes.data();
  info.buf_end_p = bytes.data() + bytes.size() - 1;
  info.start_blk = otptest::kSector0;
  info.num_blks = 2;
  for (const char* op : {"Program", "Verify", "Read"}) {
    const sim::CallResult r = prog.host.Call(op, [&] {
      const std::string name = op;
      return name == "Program" ? nand->Program(info) : name == "Verify" ? nand->Verify(info) : nand->Read(info);
    });
    EXPECT_TRUE(r.Ok()) << op << ": " << r.message;
    EXPECT_EQ(r.value, 0) << op;
  }
  EXPECT_EQ(nand->ProgramOTP(info), 0) << "nothing to do without the description";
  prog.Chip(0)->EnableCommandLog(false);
  // Shows that commands were logged at all; otherwise the zero counts that follow would prove
  // nothing.
  EXPECT_FALSE(prog.Chip(0)->CommandLog().empty());
  for (uint8_t cmd : otptest::kModeCmds)
    EXPECT_EQ(std::count(prog.Chip(0)->CommandLog().begin(), prog.Chip(0)->CommandLog().end(), cmd), 0);
  for (unsigned dut = 0; dut < 4; ++dut) EXPECT_EQ(prog.Chip(dut)->Stats().otp_entries, 0u);
  EXPECT_FALSE(DebugHas("StdNand::BlankCheckOTP()"));
  // The window lies past the array blocks, so Read has nothing to fetch and leaves the buffer at
  // its initial zeros.
  EXPECT_EQ(bytes, std::vector<uint8_t>(otptest::kImageBytes, 0x00));
}

TEST_F(NoOtp, ProtectionEntriesSelectDieZero) {
  ASSERT_TRUE(Init().Ok());
  // Die 1 is selected first so that PIN_CE afterwards shows a change made by Protect itself. The
  // loop below does the same before each entry, since the previous one has left die 0 selected.
  nand->SwitchToDie(1, nullptr);
  EXPECT_EQ(prog.host.Call("Protect", [this] { return static_cast<FlashAlg*>(nand)->Protect(); }).value, 0);
  EXPECT_TRUE(DebugHas("StdNand::Protect()"));
  EXPECT_EQ(nand->m_pinCE, PIN_CE);
  for (int (StdNand::*entry)() : {&StdNand::VerifySecProt, &StdNand::ReadSecProt}) {
    nand->SwitchToDie(1, nullptr);
    EXPECT_EQ((nand->*entry)(), 0);
    EXPECT_EQ(nand->m_pinCE, PIN_CE);
  }
}

}  // namespace stdnand_otp_test
