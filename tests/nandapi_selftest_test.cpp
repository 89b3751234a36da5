// NAND bus driver: FPGA register and buffer-memory self-tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/FpgaRegs.h"
#include "nand/NANDAPI.h"
#include "support/SimFixture.h"

namespace nandapi_selftest_test {

using sim::FpgaModel;

// Runs Initialize on a simulated programmer that reports the accelerated version, and checks the
// register and buffer-memory self-tests that run inside it. A test plants its register values,
// buffer marks or stuck bits in the FPGA model first, because the self-tests are over when Init
// returns. Init hands back a raised error as a CallResult, whose code and message tell which check
// failed. The register test runs before the memory test, and its failure ends Initialize before
// the work buffer is requested.
constexpr uint16_t kAccelerated = 0xF110;
constexpr uintptr_t kBram = FpgaModel::BufferOffset(0);
constexpr uintptr_t kAddrBram = FpgaModel::BufferOffset(1);
constexpr uintptr_t kBram2 = FpgaModel::BufferOffset(2);
constexpr uint32_t kBufferWords16 = FpgaModel::kBufferBytes / 2;

// The seven registers under test, in test order, with the code each reports.
const uint32_t kTestedRegs[] = {0, fpga::SKT_VALUE_REG0, fpga::SKT_VALUE_REG1, fpga::SKT_VALUE_REG2,
                                fpga::SKT_VALUE_REG3, fpga::SKT_VALUE_ENABLE_REG, fpga::PIN_CTRL2_REG};

class SelfTest : public SimFixture {
 protected:
  // The driver is deleted before the blocks are counted, so memory it gives back on deletion is
  // not taken for a leak. The base class comes last because prog.host is still read here.
  void TearDown() override {
    if (api != nullptr) NANDHardwareAPI::DeleteObj(api);
    EXPECT_EQ(prog.host.LiveBlocks(), 0u) << "work buffer left with the host";
    SimFixture::TearDown();
  }

  // The version has to be set before Initialize, which picks the self-tests by it. A second call
  // reuses the object, so a test can run the self-tests twice on the same driver.
  sim::CallResult Init(uint8_t revision) {
    prog.fpga.SetVersion(kAccelerated, revision);
    if (api == nullptr) api = NANDHardwareAPI::CreateObj();
    return prog.host.Call("Initialize", [&] { return api->Initialize(&prog.host, false); });
  }

  // Entry 0 of kTestedRegs is only a placeholder for the compare-value port, which has its own
  // offset. The reported code is the index plus one: SKT_VALUE_REG1 is at index 2 and gives code
  // 3.
  static uintptr_t RegOffset(unsigned i) {
    return i == 0 ? FpgaModel::kCompareValue : FpgaModel::RegisterOffset(kTestedRegs[i]);
  }

  bool BufferAll(unsigned buffer, uint16_t value) const {
    for (uint32_t w = 0; w < kBufferWords16; ++w)
      if (prog.fpga.BufferWord(buffer, w) != value) return false;
    return true;
  }

  NANDHardwareAPI* api = nullptr;
};

TEST_F(SelfTest, HealthyHardwarePassesAndLeavesRegistersAndMemoriesAsFound) {
  // The values 0x1100 to 0x1106 all differ, so a restore that mixes up two registers fails just
  // like a missing one.
  for (unsigned i = 0; i < 7; ++i) prog.fpga.Store(RegOffset(i), 0x1100u + i);
  // Without these marks, the check for cleared buffers could pass on memory that was zero from the
  // start.
  prog.fpga.SetBufferWord(0, 7, 0xBEEF);
  prog.fpga.SetBufferWord(2, 9, 0xBEEF);

  sim::CallResult r = Init(4);
  ASSERT_TRUE(r.Ok()) << r.message;
  EXPECT_TRUE(api->SpeedUpInstalled());
  for (unsigned i = 0; i < 7; ++i) EXPECT_EQ(prog.fpga.Load(RegOffset(i)), 0x1100u + i) << "register " << i;
  EXPECT_TRUE(BufferAll(0, 0) && BufferAll(2, 0)) << "page buffers cleared";
  // 32 half-words are sixteen 32-bit words, so the check ends with word 15, where the
  // AddressMemory fault of BramFaults sits.
  for (uint32_t w = 0; w < 32; ++w) EXPECT_EQ(prog.fpga.BufferWord(1, w), 0) << "address memory word " << w;
  EXPECT_TRUE(DebugHas("FPGARegisterTest"));
  EXPECT_TRUE(DebugHas("FPGATest_BRAM"));
  ASSERT_EQ(prog.host.EventsOf(sim::HostEventKind::kMemAlloc).size(), 1u);
  EXPECT_EQ(prog.host.EventsOf(sim::HostEventKind::kMemAlloc)[0].arg0, 16384u);
}

// Bits in stuck0 read as 0 whatever is written, bits in stuck1 read as 1.
struct RegFault {
  const char* name;
  uintptr_t offset;
  uint32_t stuck0, stuck1;
  int code;  // 0: not detected
};

class RegisterFaults : public SelfTest, public ::testing::WithParamInterface<RegFault> {};

TEST_P(RegisterFaults, ReportTheLastFailingRegister) {
  const RegFault& f = GetParam();
  prog.fpga.InjectStuckBits(f.offset, f.stuck0, f.stuck1);
  sim::CallResult r = Init(3);
  // A fault outside the tested bits goes unnoticed: PinCtrl2UpperByte holds bits 8 to 15 at 0 and
  // Initialize still succeeds, while bit 2 of the same register gives code 7.
  if (f.code == 0) {
    EXPECT_TRUE(r.Ok()) << r.message;
    return;
  }
  ASSERT_TRUE(r.raised);
  EXPECT_EQ(r.code, 32u);
  EXPECT_EQ(r.file, "NANDAPI");
  EXPECT_EQ(r.message, "FPGARegisterTest failed - code " + std::to_string(f.code) + "\n");
  EXPECT_EQ(prog.host.CountOf(sim::HostEventKind::kMemAlloc), 0u) << "buffer-memory test not run";
}

INSTANTIATE_TEST_SUITE_P(
    Stuck, RegisterFaults,
    ::testing::Values(RegFault{"ValueReg1", FpgaModel::RegisterOffset(fpga::SKT_VALUE_REG1), 0, 0x0100, 3},
                      RegFault{"ComparePort", FpgaModel::kCompareValue, 0, 0x0001, 1},
                      RegFault{"ValueEnable", FpgaModel::RegisterOffset(fpga::SKT_VALUE_ENABLE_REG), 0x0001, 0, 6},
                      RegFault{"PinCtrl2Low", FpgaModel::RegisterOffset(fpga::PIN_CTRL2_REG), 0, 0x0004, 7},
                      RegFault{"PinCtrl2UpperByte", FpgaModel::RegisterOffset(fpga::PIN_CTRL2_REG), 0xFF00, 0, 0}),
    [](const ::testing::TestParamInfo<RegFault>& info) { return std::string(info.param.name); });

TEST_F(SelfTest, SeveralFailingRegistersReportTheLastOne) {
  // SKT_VALUE_REG0 alone would give code 2. The test goes on after a failure and a later one
  // replaces the code, so SKT_VALUE_REG2 at index 3 makes it 4.
  prog.fpga.InjectStuckBits(FpgaModel::RegisterOffset(fpga::SKT_VALUE_REG0), 0, 0x0001);
  prog.fpga.InjectStuckBits(FpgaModel::RegisterOffset(fpga::SKT_VALUE_REG2), 0, 0x0001);
  sim::CallResult r = Init(3);
  EXPECT_EQ(r.message, "FPGARegisterTest failed - code 4\n");
}

TEST_F(SelfTest, RegistersAreRestoredWhenTheTestFails) {
  // Index 5 is SKT_VALUE_ENABLE_REG, which is healthy here. Its old value must come back although
  // the fault in another register makes Initialize raise.
  prog.fpga.Store(RegOffset(5), 0x00AA);
  prog.fpga.InjectStuckBits(FpgaModel::RegisterOffset(fpga::SKT_VALUE_REG1), 0, 0x0100);
  sim::CallResult r = Init(3);
  ASSERT_TRUE(r.raised);
  EXPECT_EQ(prog.fpga.Load(RegOffset(5)), 0x00AAu);
}

TEST_F(SelfTest, SecondRunStartsFromPatternsOneThousandHigher) {
  // Every write to the compare-value port, in order: 4 per iteration, pattern k + iteration.
  std::vector<uint16_t> written;
  uint16_t stored = 0;
  // The read handler has to return the last value written, or the register test would see a
  // mismatch and raise.
  prog.fpga.MapHandler(FpgaModel::kCompareValue,
                       {[&](unsigned) { return uint32_t(stored); },
                        [&](uint32_t v, unsigned) {
                          stored = static_cast<uint16_t>(v);
                          written.push_back(stored);
                        }});
  ASSERT_TRUE(Init(3).Ok());
  const size_t first_run = written.size();
  ASSERT_EQ(first_run, 4000u + 1) << "4 passes x 1000 iterations and the restore";
  ASSERT_TRUE(Init(3).Ok());
  ASSERT_EQ(written.size(), 2 * first_run);

  const uint16_t p0 = written[0];  // pattern 0 at the first pass of the first run
  const uint16_t p1 = written[1];  // pattern 1
  EXPECT_EQ(written[4], static_cast<uint16_t>(p0 + 1)) << "advanced after each iteration";
  // The patterns live on between runs: 1000 iterations add 1 each, so the second run opens at p0 +
  // 1000. The cast keeps the comparison right when the 16-bit pattern wraps, as 0xFFFF + 1000
  // gives 999.
  EXPECT_EQ(written[first_run], static_cast<uint16_t>(p0 + 1000));
  EXPECT_EQ(written[first_run + 1], static_cast<uint16_t>(p1 + 1000));
  // The handler refers to locals of this test, so it must be gone before they are and before
  // TearDown deletes the driver.
  prog.fpga.UnmapHandler(FpgaModel::kCompareValue);
}

struct BramFault {
  const char* name;
  uint8_t revision;
  uintptr_t offset;  // a 16-bit buffer word; 32-bit word k is at +4k (its upper half) and +4k+2
  uint32_t stuck0, stuck1;
  int code;  // 0: not detected
};

class BramFaults : public SelfTest, public ::testing::WithParamInterface<BramFault> {};

TEST_P(BramFaults, ReportTheirCodeAfterClearingAndReleasing) {
  const BramFault& f = GetParam();
  prog.fpga.InjectStuckBits(f.offset, f.stuck0, f.stuck1);
  // This mark tells the revisions apart: from revision 4 it must be cleared, below that it must
  // survive.
  prog.fpga.SetBufferWord(2, 100, 0xBEEF);
  sim::CallResult r = Init(f.revision);
  if (f.code == 0) {
    EXPECT_TRUE(r.Ok()) << r.message;
  } else {
    ASSERT_TRUE(r.raised);
    EXPECT_EQ(r.code, 32u);
    EXPECT_EQ(r.message, "FPGATest_BRAM failed - code " + std::to_string(f.code));
  }
  // The stuck bits are lifted first, so the buffers are judged by what the self-test wrote to them
  // and not by the fault.
  prog.fpga.ClearFaults();
  EXPECT_TRUE(BufferAll(0, 0));
  if (f.revision >= 4)
    EXPECT_TRUE(BufferAll(2, 0));
  else
    EXPECT_EQ(prog.fpga.BufferWord(2, 100), 0xBEEF) << "second buffer never written below revision 4";
  // The work buffer is released exactly once, whether the test passed or raised.
  EXPECT_EQ(prog.host.CountOf(sim::HostEventKind::kMemFree), 1u);
}

// Products k * i stay below 2^21: a bit stuck at 0 in the top of a word only shows in the copy phase.
INSTANTIATE_TEST_SUITE_P(
    Stuck, BramFaults,
    ::testing::Values(BramFault{"PageBuffer", 4, kBram + 4 * 5 + 2, 0, 0x0200, 1},
                      BramFault{"SecondBuffer", 4, kBram2 + 4 * 5 + 2, 0, 0x0200, 2},
                      BramFault{"PageBufferTopBit", 4, kBram + 4 * 2, 0x8000, 0, 50},
                      BramFault{"AddressMemory", 4, kAddrBram + 4 * 15 + 2, 0, 0x0001, 51},
                      BramFault{"SecondBufferTopBit", 4, kBram2 + 4 * 2, 0x8000, 0, 52},
                      BramFault{"SecondBufferOnRevision3", 3, kBram2 + 4 * 5 + 2, 0, 0x0200, 0}),
    [](const ::testing::TestParamInfo<BramFault>& info) { return std::string(info.param.name); });

TEST_F(SelfTest, MissingWorkBufferRaisesBeforeAnyBufferMemoryAccess) {
  // With the only allocation refused, Initialize raises 553 instead of the 32 used for a failed
  // test. The marks in buffers 0 and 1 show that nothing was cleared beforehand, and there is no
  // block to free.
  prog.host.RefuseAllocCall(1);
  prog.fpga.SetBufferWord(0, 0, 0x1234);
  prog.fpga.SetBufferWord(1, 0, 0x5678);
  sim::CallResult r = Init(4);
  ASSERT_TRUE(r.raised);
  EXPECT_EQ(r.code, 553u);
  EXPECT_EQ(r.file, "NANDAPI");
  EXPECT_EQ(prog.fpga.BufferWord(0, 0), 0x1234);
  EXPECT_EQ(prog.fpga.BufferWord(1, 0), 0x5678);
  EXPECT_EQ(prog.host.CountOf(sim::HostEventKind::kMemFree), 0u);
}

}  // namespace nandapi_selftest_test
