// Platform services wrapper: pseudo-heap, errors, event log, board detection, socket and FPGA bits, clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/FpgaRegs.h"
#include "framework/LM_Phapi.h"
#include "platform/Registers.h"
#include "support/SimFixture.h"

namespace lm_phapi_test {

using PseudoHeap = SimFixture;

size_t Rounded(size_t n) { return (n + LM_Phapi::kGranule - 1) / LM_Phapi::kGranule * LM_Phapi::kGranule; }
size_t Offset(void* p) { return reinterpret_cast<uintptr_t>(p) - LM_Phapi::AlignedBufBase(); }

TEST_F(PseudoHeap, BlocksFollowEachOtherAndReleaseIsLastInFirstOut) {
#if UINTPTR_MAX == 0xFFFFFFFFu
  EXPECT_EQ(LM_Phapi::kGranule, 4u);
#endif
  void* a = LM_Phapi::AlignedBufGet(384);
  void* b = LM_Phapi::AlignedBufGet(188);
  void* c = LM_Phapi::AlignedBufGet(156);
  EXPECT_EQ(LM_Phapi::AlignedBufBase() % LM_Phapi::kGranule, 0u);
  EXPECT_EQ(Offset(a), 0u);
  EXPECT_EQ(Offset(b), 384u);
  EXPECT_EQ(Offset(c), 384u + Rounded(188));  // 572 on the 32-bit target

  LM_Phapi::AlignedBufFree(a);  // drops the 156-byte block, whatever pointer is passed
  EXPECT_EQ(LM_Phapi::AlignedBufCount(), 2u);
  EXPECT_EQ(LM_Phapi::AlignedBufGet(8), c);
  for (int i = 0; i < 3; ++i) LM_Phapi::AlignedBufFree(nullptr);
  LM_Phapi::AlignedBufFree(nullptr);  // nothing live: nothing happens
  EXPECT_EQ(LM_Phapi::AlignedBufCount(), 0u);
}

TEST_F(PseudoHeap, ZeroBytesTakeOneGranule) {
  void* a = LM_Phapi::AlignedBufGet(0);
  void* b = LM_Phapi::AlignedBufGet(1);
  EXPECT_EQ(Offset(b) - Offset(a), LM_Phapi::kGranule);
  LM_Phapi::AlignedBufFree(b);
  LM_Phapi::AlignedBufFree(a);
}

TEST_F(PseudoHeap, FourteenthBlockAndOversizeRaise31) {
  for (unsigned i = 0; i < LM_Phapi::kMaxBlocks; ++i) ASSERT_NE(LM_Phapi::AlignedBufGet(4), nullptr);
  FlashProgAPIError e = ExpectRaise([] { LM_Phapi::AlignedBufGet(4); });
  EXPECT_EQ(e.Code(), 31u);
  EXPECT_EQ(e.Line(), 128);
  EXPECT_STREQ(e.File(), "LM_Phapi");
  EXPECT_STREQ(e.Message(), "too many elements allocated");
  EXPECT_EQ(LM_Phapi::AlignedBufCount(), LM_Phapi::kMaxBlocks);
  while (LM_Phapi::AlignedBufCount() > 0) LM_Phapi::AlignedBufFree(nullptr);

  ASSERT_NE(LM_Phapi::AlignedBufGet(14336 - 8), nullptr);
  e = ExpectRaise([] { LM_Phapi::AlignedBufGet(9); });
  EXPECT_EQ(e.Code(), 31u);
  EXPECT_EQ(e.Line(), 145);
  EXPECT_STREQ(e.Message(), "unable to alloc 9 bytes");
  LM_Phapi::AlignedBufFree(nullptr);
  EXPECT_NE(LM_Phapi::AlignedBufGet(14336), nullptr) << "the whole buffer is usable";
  LM_Phapi::AlignedBufFree(nullptr);
}

TEST_F(PseudoHeap, WithoutHostErrorsGoToTheDebugChannel) {
  Unregister();
  for (unsigned i = 0; i < LM_Phapi::kMaxBlocks; ++i) LM_Phapi::AlignedBufGet(4);
  EXPECT_EQ(LM_Phapi::AlignedBufGet(4), nullptr);
  while (LM_Phapi::AlignedBufCount() > 0) LM_Phapi::AlignedBufFree(nullptr);
  EXPECT_EQ(LM_Phapi::AlignedBufGet(20000), nullptr);
  EXPECT_TRUE(DebugHas("Error at LM_Phapi line 128: too many elements allocated"));
  EXPECT_TRUE(DebugHas("Error at LM_Phapi line 145: unable to alloc 20000 bytes"));
  LM_Phapi::ExceptionThrow(39, 283, "LM_Phapi", nullptr);
  EXPECT_TRUE(DebugHas("Error at LM_Phapi line 283"));
}

using EventLog = SimFixture;

TEST_F(EventLog, Post2EvtLogSplitsLinesAndCutsLongOnes) {
  struct Case {
    std::string text;
    std::vector<std::string> posted;
  };
  const std::string long_line(200, 'x');
  const Case cases[] = {
      {"first\r\n\r\nsecond", {"first", "second"}},
      {long_line, {std::string(85, 'x'), std::string(85, 'x'), std::string(30, 'x')}},
      {"no line end at all", {"no line end at all"}},
      {"\n\nonly\n\n", {"only"}},
      {"cr\rseparated", {"cr", "separated"}},
      {std::string(85, 'y') + "\n", {std::string(85, 'y')}},
      {"", {}},
  };
  for (const Case& c : cases) {
    prog.host.ClearRecords();
    Post2EvtLog(c.text.c_str());
    EXPECT_EQ(prog.host.EventLog(), c.posted) << c.text;
  }
}

TEST_F(EventLog, TraceGoesToTheEventLogWhenAsked) {
  wq_printf("trace %d\n", 1);
  EXPECT_TRUE(DebugHas("trace 1"));
  EXPECT_TRUE(prog.host.EventLog().empty());

  theLM_Phapi.ResetDefaults();
  prog.host.SetParam("Debug Messages in Eventlog", 1);
  theLM_Phapi.EnsureInitialized();
  wq_printf("trace %d\n", 2);
  EXPECT_EQ(prog.host.EventLog(), std::vector<std::string>{"trace 2"});

  std::string big(1500, 'z');
  wq_printf("%s", big.c_str());  // cut at the 1000-byte buffer
  ASSERT_EQ(prog.host.EventLog().size(), 1u + 12u);
  EXPECT_EQ(prog.host.EventLog().back(), std::string(999 - 11 * 85, 'z'));
}

TEST_F(EventLog, ExcErrorMsgRaisesThroughTheHost) {
  FlashProgAPIError e = ExpectRaise([] { ExcErrorMsg(0x228, 77, "stdnand", "what"); });
  EXPECT_EQ(e.Code(), 0x228u);
  EXPECT_EQ(e.Line(), 77);
  EXPECT_STREQ(e.File(), "stdnand");
  EXPECT_STREQ(e.Message(), "what");
  e = ExpectRaise([] { ExcErrorMsg(32, 5, "NANDAPI", nullptr); });
  EXPECT_FALSE(e.HasMessage());
}

struct BoardCase {
  sim::BoardType type;
  uint32_t wait_states;
  int board_type;
};

class BoardDetection : public SimFixture, public ::testing::WithParamInterface<BoardCase> {
 protected:
  BoardDetection() : SimFixture(GetParam().type) {}
};

TEST_P(BoardDetection, FindsTheFpgaChipSelectAndItsWaitStates) {
  sim::BoardSetup setup;
  setup.type = GetParam().type;
  setup.wait_states = GetParam().wait_states;
  prog.controller.SetUpBoard(setup);
  if (GetParam().board_type == 0) {
    FlashProgAPIError e = ExpectRaise([] { theLM_Phapi.Initialize(); });
    EXPECT_EQ(e.Code(), 37u);
    EXPECT_EQ(e.Line(), 232);
    EXPECT_STREQ(e.Message(), "unable to determine Controller Board type");
    EXPECT_FALSE(LM_Phapi::IsInitialized());
    return;
  }
  theLM_Phapi.Initialize();
  EXPECT_TRUE(LM_Phapi::IsInitialized());
  EXPECT_EQ(theLM_Phapi.BoardType(), GetParam().board_type);
  EXPECT_EQ(theLM_Phapi.DefaultWaitStates(), static_cast<int>(GetParam().wait_states));

  const unsigned cs = GetParam().board_type == 1 ? 3 : 0;
  uint32_t before = prog.controller.OR(cs);
  theLM_Phapi.SetFPGAAccessWS(3);
  EXPECT_EQ(prog.controller.OR(cs), (before & ~0xF0u) | 0x30u);
  theLM_Phapi.SetFPGAAccessWS(-1);
  EXPECT_EQ(prog.controller.CycleLength(cs), GetParam().wait_states);
  FlashProgAPIError e = ExpectRaise([] { theLM_Phapi.SetFPGAAccessWS(16); });
  EXPECT_EQ(e.Code(), 39u);
  EXPECT_EQ(e.Line(), 283);
  EXPECT_FALSE(e.HasMessage());
  EXPECT_EQ(prog.controller.CycleLength(cs), GetParam().wait_states) << "nothing written after an error";
}

INSTANTIATE_TEST_SUITE_P(Boards, BoardDetection,
                         ::testing::Values(BoardCase{sim::BoardType::kFpgaOnCs3, 8, 1},
                                           BoardCase{sim::BoardType::kFpgaOnCs3, 0, 1},
                                           BoardCase{sim::BoardType::kFpgaOnCs0, 5, 2},
                                           BoardCase{sim::BoardType::kUnknown, 0, 0}),
                         [](const ::testing::TestParamInfo<BoardCase>& info) {
                           return "type" + std::to_string(info.param.board_type) + "_ws" +
                                  std::to_string(info.param.wait_states);
                         });

using WaitStates = SimFixture;

TEST_F(WaitStates, PatchesTheOr3BitOnBoardType1) {
  sim::BoardSetup setup;
  setup.or3_bit_8000 = true;
  prog.controller.SetUpBoard(setup);
  theLM_Phapi.SetFPGAAccessWS(2);
  EXPECT_TRUE(DebugHas("LM_Phapi::SetFPGAAccessWS: patching mem controller setup"));
  EXPECT_EQ(prog.controller.OR(3) & 0x8000u, 0u);
  EXPECT_EQ(prog.controller.CycleLength(3), 2u);
}

TEST_F(WaitStates, UnknownBoardWithoutHostGoesToTheDebugChannel) {
  Unregister();
  theLM_Phapi.SetFPGAAccessWS(2);
  EXPECT_TRUE(DebugHas("Error at LM_Phapi line 276: unknown Controller Board type"));
}

using SocketBits = SimFixture;

TEST_F(SocketBits, DutAndSocketMasks) {
  for (unsigned dut = 0; dut < 4; ++dut) prog.fpga.SetDutEnabled(dut, dut < 2);
  EXPECT_EQ(ActiveDUTMaskGet(), 0x3);
  EXPECT_EQ(ActiveSocketMaskGet(), 0xC);
  prog.host.DutFailReport(AlgorithmTypes::PROGRAM, 0x1, 0, 0);
  EXPECT_EQ(ActiveDUTMaskGet(), 0x2) << "a failure report takes the DUT out";
  prog.host.SocketStateSet(kSocketEnable, 1);  // socket 1 = DUT 3
  EXPECT_EQ(ActiveDUTMaskGet(), 0xA);
}

TEST_F(SocketBits, SingleAndGangModes) {
  volatile uint16_t* ctrl = platform::Reg16At(prog.host.RegisterAddrGet(fpga::SKT_CTRL_REG));
  volatile uint16_t* mode = platform::Reg16At(prog.host.RegisterAddrGet(fpga::SKT_MODE_REG));
  theLM_Phapi.SetSingleSktMode(3);
  EXPECT_EQ(platform::RegRead16(ctrl) & 0xF300, (2u << 8) | (1u << 14));
  EXPECT_NE(platform::RegRead16(mode) & 0x0200, 0);
  uint16_t dut = 0, socket = 0;
  EXPECT_TRUE(theLM_Phapi.ActiveReadDUTGet(&dut));
  EXPECT_TRUE(theLM_Phapi.ActiveReadSocketGet(&socket));
  EXPECT_EQ(dut, 3);
  EXPECT_EQ(socket, 2);
  theLM_Phapi.SetSingleSktMode(0);
  EXPECT_EQ(platform::RegRead16(ctrl) & 0xF300, 0);

  theLM_Phapi.SetGangSktMode(0x5);
  EXPECT_EQ(platform::RegRead16(mode) & 0x0200, 0);
  EXPECT_EQ(ActiveDUTMaskGet(), 0x5);
  EXPECT_FALSE(theLM_Phapi.ActiveReadDUTGet(&dut));

  FlashProgAPIError e = ExpectRaise([] { theLM_Phapi.SetSingleSktMode(5); });
  EXPECT_EQ(e.Code(), 39u);
  EXPECT_EQ(e.Line(), 387);
  e = ExpectRaise([] { theLM_Phapi.SetGangSktMode(16); });
  EXPECT_EQ(e.Line(), 423);
  EXPECT_EQ(ActiveDUTMaskGet(), 0x5) << "nothing changed after an error";
}

TEST_F(SocketBits, ModeAndPinBits) {
  volatile uint16_t* nand = platform::Reg16At(prog.host.RegisterAddrGet(fpga::NAND_MODE_REG));
  volatile uint16_t* ctrl = platform::Reg16At(prog.host.RegisterAddrGet(fpga::SKT_CTRL_REG));
  volatile uint16_t* mode = platform::Reg16At(prog.host.RegisterAddrGet(fpga::SKT_MODE_REG));
  volatile uint32_t* pin_ctrl = platform::Reg32At(prog.host.RegisterAddrGet(fpga::PIN_CTRL_REG));
  volatile uint32_t* pin_mode = platform::Reg32At(prog.host.RegisterAddrGet(fpga::PIN_MODE_REG));

  theLM_Phapi.EnableAddressShift(true);  // byte swap off: the bit is inverted
  EXPECT_EQ(platform::RegRead16(nand) & 0x0002, 0);
  theLM_Phapi.EnableHWByteSwap(true);
  EXPECT_NE(platform::RegRead16(ctrl) & 0x0800, 0);
  theLM_Phapi.EnableAddressShift(true);
  EXPECT_NE(platform::RegRead16(nand) & 0x0002, 0);
  theLM_Phapi.Set32BitAddressShift(1);
  EXPECT_EQ(platform::RegRead16(nand) & 0x0402, 0x0400);
  theLM_Phapi.Set32BitAddressShift(0);
  EXPECT_EQ(platform::RegRead16(nand) & 0x0402, 0x0002);
  theLM_Phapi.Set32BitAddressShift(7);
  EXPECT_EQ(platform::RegRead16(nand) & 0x0402, 0);
  theLM_Phapi.SetNandLegacyMode(true);
  EXPECT_NE(platform::RegRead16(nand) & 0x0010, 0);
  theLM_Phapi.SetGNGWSBit(true);
  EXPECT_NE(platform::RegRead16(mode) & 0x0080, 0);

  theLM_Phapi.OSC_Control_A31(true, static_cast<AlgorithmTypes::OSC_FREQ_E>(0x2A));
  EXPECT_EQ(platform::RegRead32(pin_ctrl) & 0x80000000u, 0u);
  EXPECT_EQ((platform::RegRead32(pin_mode) >> 16) & 0xFF, 0x2Au);
  EXPECT_NE(platform::RegRead16(mode) & 0x1000, 0);
  theLM_Phapi.OSC_Control_A31(false, AlgorithmTypes::OSC_FREQ_0);
  EXPECT_NE(platform::RegRead32(pin_ctrl) & 0x80000000u, 0u);
  EXPECT_EQ(platform::RegRead16(mode) & 0x1000, 0);

  ScopePinSet(true);
  volatile uint16_t* scope = platform::Reg16At((reinterpret_cast<uintptr_t>(ctrl) & ~uintptr_t(0xFFFF)) | 0xC);
  EXPECT_NE(platform::RegRead16(scope) & 0x0080, 0);

  prog.fpga.SetVersion(0xF110, 4);
  EXPECT_EQ(theLM_Phapi.FPGAVerGet(), 0xF110);
  EXPECT_EQ(GangSktBaseAddrGet(), prog.host.GangSktBaseAddrGet());
  EXPECT_EQ(SingleSktBaseAddrGet(), prog.host.SingleSktBaseAddrGet());
}

using Clock = SimFixture;

TEST_F(Clock, ClockMsKeepsGrowingAcrossAWrap) {
  prog.clock.SetUs(0xFFFFF000u);
  uint32_t before = theLM_Phapi.ClockMS();
  EXPECT_EQ(before, 0xFFFFF000u / 1000);
  prog.clock.AdvanceUs(0x2000);  // the 32-bit microsecond clock wraps
  uint32_t after = theLM_Phapi.ClockMS();
  EXPECT_EQ(after, 0x1000u / 1000 + 4294967u);
  EXPECT_GT(after, before);
}

using MallocList = SimFixture;

TEST_F(MallocList, KeepsRecordsAndCutsLongFileNames) {
  int a = 0, b = 0;
  const std::string long_name(150, 'f');
  AddMallocInfo(&a, 10, "stdnand");
  AddMallocInfo(&b, 20, long_name.c_str());
  EXPECT_EQ(MallocInfoCount(), 2u);
  DumpMallocInfo();
  EXPECT_TRUE(DebugHas("DumpMallocInfo:"));
  bool found_long = false;
  for (const auto& line : Debug())
    if (line.find(std::string(99, 'f') + " line 20") != std::string::npos &&
        line.find(std::string(100, 'f')) == std::string::npos)
      found_long = true;
  EXPECT_TRUE(found_long) << "99 characters of the name are kept";
  RemoveMallocInfo(&a);
  EXPECT_EQ(MallocInfoCount(), 1u);
  RemoveMallocInfo(&a);
  EXPECT_TRUE(DebugHas("DynPtrArray::Remove: element not in list"));
  theLM_Phapi.ResetDefaults();
  EXPECT_EQ(MallocInfoCount(), 0u);
}

}  // namespace lm_phapi_test
