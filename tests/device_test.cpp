// This device's tables and the standard NAND algorithm object built from them.
#include <gtest/gtest.h>

#include <string>

#include "device/SAM_K9WAG08U1A_TSOP.h"
#include "framework/LM_Phapi.h"
#include "framework/lm_alg.h"
#include "nand/AdapterModels.h"
#include "nand/NANDAPI.h"
#include "nand/stdnand.h"
#include "support/SimFixture.h"

namespace device_test {

using namespace k9wag08u1a;

StdNand* AsStdNand(ZrAlgorithm* zr) { return static_cast<StdNand*>(static_cast<FlashAlg*>(zr)); }

using Device = SimFixture;

TEST_F(Device, DescriptionRecords) {
  EXPECT_EQ(_parms.TotalBytes, 16384u * 64u * 2112u);
  EXPECT_EQ(_parms.MfrId, 0xEC);
  EXPECT_EQ(_parms.DevId, 0xD3);
  EXPECT_EQ(_sects[0].FirstAddr, 0u);
  EXPECT_EQ(_sects[0].LastAddr, 0x20FFFu);
  EXPECT_EQ(_sects[16383].FirstAddr, 0x83FDF000u);
  EXPECT_EQ(_sects[16383].LastAddr, 0x83FFFFFFu);
  EXPECT_EQ(_sects[16383].LastAddr, _parms.TotalBytes - 1);
  for (uint32_t i = 1; i < kBlocks; ++i) ASSERT_EQ(_sects[i].FirstAddr, _sects[i - 1].LastAddr + 1) << i;

  struct Pin {
    unsigned number;
    uint32_t code;
    uint32_t type;
  };
  const Pin pins[] = {{7, 0x0F, 1},  {8, 0x09, 4},  {9, 0x08, 1},  {10, 0x14, 1}, {12, 0x01, 10}, {37, 0x01, 10},
                      {13, 0x03, 11}, {36, 0x03, 11}, {16, 0xBD, 1}, {17, 0xBC, 1}, {18, 0x0A, 4},  {19, 0x0C, 1},
                      {29, 0x20, 4}, {32, 0x23, 4},  {41, 0x24, 4}, {44, 0x27, 4}, {1, 0x1F, 0},   {48, 0x1F, 0}};
  for (const Pin& p : pins) {
    EXPECT_EQ(_pins[p.number - 1].SignalCode, p.code) << "pin " << p.number;
    EXPECT_EQ(_pins[p.number - 1].PinType, p.type) << "pin " << p.number;
  }
  EXPECT_EQ(_parms.PinCount, 48);
}

TEST_F(Device, AlgoCreateBuildsTheAlgorithmInThePseudoHeap) {
  ZrAlgorithm* zr = AlgoCreate();
  ASSERT_NE(zr, nullptr);
  StdNand* nand = AsStdNand(zr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(static_cast<AlgImagePaging*>(nand)), LM_Phapi::AlignedBufBase());
  EXPECT_NE(reinterpret_cast<uintptr_t>(zr), LM_Phapi::AlignedBufBase()) << "the host gets the ZrAlgorithm part";
  EXPECT_EQ(LM_Phapi::AlignedBufCount(), 1u);
  EXPECT_EQ(zr->AlgoTypeGet(), 5u) << "bit 31 is masked off";
  EXPECT_EQ(zr->APITypeGet(), PROG_API_FLASH);
  EXPECT_EQ(zr->GetDevParms(), &_parms);
  EXPECT_EQ(zr->GetDevPins(), _pins.data());
  EXPECT_EQ(nand->GetNumSectors(), 16384u);
  EXPECT_EQ(nand->GetDevSectors(), _sects.data());
  EXPECT_EQ(nand->GetDevSectorGroups(), nullptr);
  EXPECT_EQ(nand->GetDevParms64(), nullptr);
  EXPECT_TRUE(DebugHas("StdNand CtorInit"));

  // 8-bit device with an explicit mark position of 0.
  EXPECT_EQ(nand->m_BadBlkmarkOffset, 0);
  EXPECT_EQ(nand->m_DataCompMask, 0xFF00);
  EXPECT_EQ(nand->m_PageWords, 2112u);
  EXPECT_EQ(nand->m_PageBytes, 2112u);
  EXPECT_EQ(nand->m_DevBlocks, 16384u);
  EXPECT_EQ(nand->m_BlkBadMax, 320u);
  EXPECT_EQ(nand->m_AleStyle, 3u);
  EXPECT_EQ(nand->m_pinCE, PIN_CE);
  EXPECT_EQ(nand->m_die_info_p, die_info);
  EXPECT_EQ(nand->m_otp_info_p, nullptr);
  EXPECT_EQ(nand->m_ChipECCState, 0xF0);
  EXPECT_EQ(nand->m_VerifyPageStep, 1);
  EXPECT_FALSE(nand->m_bLegacyAdapter);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(nand->m_MarkBadCounts[i], 0);
    EXPECT_EQ(nand->m_MarkBadLists[i], nullptr);
  }

  // Destroyed without ever being initialised: nothing goes back to the host.
  ZrAlgorithm::AlgorithmDestruct(zr);
  EXPECT_EQ(LM_Phapi::AlignedBufCount(), 0u);
  EXPECT_EQ(prog.host.CountOf(sim::HostEventKind::kMemFree), 0u);
  EXPECT_TRUE(DebugHas("StdNand dtor"));
}

TEST_F(Device, MarkPositionAndCompareMaskFollowTheBus) {
  struct Case {
    uint8_t width;
    uint32_t mark_pos;
    bool use8bit_marking;
    uint8_t offset;
    uint16_t compare_mask;
  };
  const Case cases[] = {
      {8, 0x8000, false, 0, 0xFF00}, {8, 0x8003, false, 3, 0xFF00}, {8, 0x0000, false, 5, 0xFF00},
      {16, 0x0000, true, 2, 0x0000}, {16, 0x0000, false, 0, 0x0000}, {16, 0x8001, true, 1, 0x0000},
  };
  for (const Case& c : cases) {
    DEVPARMS parms = _parms;
    parms.DataWidth = c.width;
    parms.BBMarkPos = c.mark_pos;
    StdNandParamsPins params = alg_paramsPins;
    StdNand* nand = StdNand::CreateObj(&parms, _pins.data(), _sects.data(), &params, nullptr, die_info, 0, 0, 0, 0,
                                       0, c.use8bit_marking);
    ASSERT_NE(nand, nullptr);
    EXPECT_EQ(nand->m_BadBlkmarkOffset, c.offset) << int(c.width) << " " << c.mark_pos;
    EXPECT_EQ(nand->m_DataCompMask, c.compare_mask);
    EXPECT_EQ(nand->m_PageBytes, 2112u * c.width / 8);
    ZrAlgorithm::AlgorithmDestruct(nand);
  }
}

TEST_F(Device, FactoryFormsAndTheirValues) {
  DEVPARMS parms = _parms;
  parms.ResetFlags = 0x5;
  StdNandParamsPins params = alg_paramsPins;
  params.BlkOffset = 7;
  params.WaitStates = 3;
  StdNand* nand = StdNand::CreateObj(&parms, _pins.data(), _sects.data(), &params, 11, 22, 33, 44, 55, false);
  ASSERT_NE(nand, nullptr);
  EXPECT_EQ(nand->m_DieAvailStart, 11u);
  EXPECT_EQ(nand->m_DieDataStart, 22u);
  EXPECT_EQ(nand->m_DieAvailEnd, 33u);
  EXPECT_EQ(nand->m_DieDataEnd, 44u);
  EXPECT_EQ(nand->m_WholeAvailSize, 55u);
  EXPECT_EQ(nand->m_BlkOffset, 7u);
  EXPECT_EQ(nand->m_WaitStates, 3u);
  EXPECT_TRUE(nand->m_bResetBeforeProg);
  EXPECT_TRUE(nand->m_bResetBeforeRead);
  EXPECT_EQ(nand->m_die_info_p, nullptr);
  ZrAlgorithm::AlgorithmDestruct(nand);

  DEVSECTORGROUPS groups[2] = {{0, 0, 0x21000, 16384}, {0, 0, 0, 0}};
  DEVPARMS_64 parms64{};
  nand = StdNand::CreateObj(&parms, _pins.data(), groups, &params, nullptr, die_info, &parms64,
                            AlgorithmTypes::ALGO_TYPE_9, 1, 2, 3, 4, 0x100000000ull, false);
  ASSERT_NE(nand, nullptr);
  EXPECT_EQ(nand->GetDevSectorGroups(), groups);
  EXPECT_EQ(nand->GetDevParms64(), &parms64);
  EXPECT_EQ(nand->GetDevSectors(), nullptr);
  EXPECT_EQ(nand->AlgoTypeGet(), 9u);
  EXPECT_EQ(nand->m_WholeAvailSize, 0x100000000ull);
  ZrAlgorithm::AlgorithmDestruct(nand);
  EXPECT_EQ(LM_Phapi::AlignedBufCount(), 0u);
}

TEST_F(Device, ConstructorConfigurationChecks) {
  DEVPARMS parms = _parms;
  StdNandParamsPins params = alg_paramsPins;
  parms.AdapterModel = adapters::kN518;
  FlashProgAPIError e = ExpectRaise(
      [&] { StdNand::CreateObj(&parms, _pins.data(), _sects.data(), &params, nullptr, die_info, 0, 0, 0, 0, 0, false); });
  EXPECT_EQ(e.Code(), 552u);
  EXPECT_STREQ(e.File(), "stdnand");
  EXPECT_STREQ(e.Message(), "m_pinSE must be A9 on adapter N518");
  EXPECT_EQ(LM_Phapi::AlignedBufCount(), 0u) << "nothing taken from the pseudo-heap";
  params.PinSE = PIN_SE_A9;
  StdNand* nand =
      StdNand::CreateObj(&parms, _pins.data(), _sects.data(), &params, nullptr, die_info, 0, 0, 0, 0, 0, false);
  ASSERT_NE(nand, nullptr);
  ZrAlgorithm::AlgorithmDestruct(nand);

  StdNandParams old{16384, 16384, 64, 320, 2048, 64, 3, 30, 500};
  parms = _parms;
  e = ExpectRaise([&] { StdNand::CreateObj(&parms, _pins.data(), _sects.data(), &old, false); });
  EXPECT_EQ(e.Code(), 552u);
  EXPECT_STREQ(e.Message(), "Obsolete ctor used; please use Parameterset with Pins");

  parms.AdapterModel = adapters::kLegacyNand[5];
  nand = StdNand::CreateObj(&parms, _pins.data(), _sects.data(), &old, false);
  ASSERT_NE(nand, nullptr);
  EXPECT_TRUE(nand->m_bLegacyAdapter);
  EXPECT_EQ(nand->m_pinCE, PIN_CE);
  EXPECT_EQ(nand->m_pinWE, 166u);
  EXPECT_EQ(nand->m_pinOE, 167u);
  EXPECT_EQ(nand->m_pinALE, 165u);
  EXPECT_EQ(nand->m_pinCLE, 164u);
  EXPECT_EQ(nand->m_pinSE, 169u);
  EXPECT_EQ(nand->m_BBParamName, nullptr);
  EXPECT_EQ(nand->m_BlkOffset, 0u);
  ZrAlgorithm::AlgorithmDestruct(nand);
}

TEST_F(Device, RejectionBeforeTheHandshakeGoesToTheDebugChannel) {
  Unregister();
  DEVPARMS parms = _parms;
  parms.AdapterModel = adapters::kN518;
  StdNandParamsPins params = alg_paramsPins;
  EXPECT_EQ(StdNand::CreateObj(&parms, _pins.data(), _sects.data(), &params, nullptr, die_info, 0, 0, 0, 0, 0, false),
            nullptr);
  bool found = false;
  for (const auto& line : Debug()) found = found || line.find("m_pinSE must be A9 on adapter N518") != std::string::npos;
  EXPECT_TRUE(found);
}

TEST_F(Device, TheThreeObjectsFitThePseudoHeap) {
#if UINTPTR_MAX == 0xFFFFFFFFu
  static_assert(sizeof(StdNand) <= 384, "the algorithm object of the 32-bit target");
#endif
  ZrAlgorithm* zr = AlgoCreate();
  ASSERT_NE(zr, nullptr);
  NANDHardwareAPI* bus = NANDHardwareAPI::CreateObj();
  ASSERT_NE(bus, nullptr);
  // The largest scheme object must still fit behind the two.
  void* scheme = LM_Phapi::AlignedBufGet(LM_Phapi::kHeapBytes / 2);
  EXPECT_NE(scheme, nullptr);
  LM_Phapi::AlignedBufFree(scheme);
  NANDHardwareAPI::DeleteObj(bus);
  ZrAlgorithm::AlgorithmDestruct(zr);
}

TEST_F(Device, ProtectAndSecProtOperationsReturnZero) {
  ZrAlgorithm* zr = AlgoCreate();
  zr->ProgApiPtrSet(&prog.host);
  StdNand* nand = AsStdNand(zr);
  EXPECT_EQ(nand->Protect(), 0);
  EXPECT_EQ(nand->VerifySecProt(), 0);
  EXPECT_EQ(nand->ReadSecProt(), 0);
  ZrAlgorithm::AlgorithmDestruct(zr);
}

}  // namespace device_test
