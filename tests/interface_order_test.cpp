// The host and the module call each other's operations by table position: pin every position.
#include <gtest/gtest.h>

#include <cstring>

#include "FlashAlg64.h"
#include "ProgAPI.h"
#include "nand/stdnand.h"
#include "support/VtableSlot.h"

namespace interface_order_test {

using kit::Slot;

TEST(InterfaceOrder, HostApiPositions) {
  struct Row {
    size_t slot;
    size_t expected;
    const char* name;
  };
  const Row rows[] = {
      {Slot(&FlashProgAPI::Supply1LevelSet), 4, "Supply1LevelSet"},
      {Slot(&FlashProgAPI::Supply2LevelSet), 5, "Supply2LevelSet"},
      {Slot(&FlashProgAPI::Supply3LevelSet), 6, "Supply3LevelSet"},
      {Slot(&FlashProgAPI::PinLevelSet), 8, "PinLevelSet"},
      {Slot(&FlashProgAPI::SysEvtChk), 9, "SysEvtChk"},
      {Slot(&FlashProgAPI::PinModeSet), 12, "PinModeSet"},
      {Slot(&FlashProgAPI::DelayUS), 13, "DelayUS"},
      {Slot(&FlashProgAPI::DelayMS), 14, "DelayMS"},
      {Slot(&FlashProgAPI::AuxBaseAddrGet), 15, "AuxBaseAddrGet"},
      {Slot(&FlashProgAPI::GangSktBaseAddrGet), 16, "GangSktBaseAddrGet"},
      {Slot(&FlashProgAPI::CompareValueAddrGet), 17, "CompareValueAddrGet"},
      {Slot(&FlashProgAPI::CompareMaskAddrGet), 18, "CompareMaskAddrGet"},
      {Slot(&FlashProgAPI::SysTextGet), 19, "SysTextGet"},
      {Slot(&FlashProgAPI::SysFlagGet), 20, "SysFlagGet"},
      {Slot(&FlashProgAPI::SingleSktBaseAddrGet), 21, "SingleSktBaseAddrGet"},
      {Slot(&FlashProgAPI::BusSetupSet), 22, "BusSetupSet"},
      {Slot(&FlashProgAPI::DutFailReport), 23, "DutFailReport"},
      {Slot(&FlashProgAPI::SectorSelectedGet), 26, "SectorSelectedGet"},
      {Slot(&FlashProgAPI::SectorSelectSet), 27, "SectorSelectSet"},
      {Slot(&FlashProgAPI::BusTimingSet), 28, "BusTimingSet"},
      {Slot(&FlashProgAPI::MemAlloc), 30, "MemAlloc"},
      {Slot(&FlashProgAPI::MemFree), 31, "MemFree"},
      {Slot(&FlashProgAPI::ParamGet), 32, "ParamGet"},
      {Slot(&FlashProgAPI::ParamTextGet), 33, "ParamTextGet"},
      {Slot(&FlashProgAPI::EvtLogPost), 34, "EvtLogPost"},
      {Slot(&FlashProgAPI::PinValidChk), 35, "PinValidChk"},
      {Slot(&FlashProgAPI::ExceptionThrow), 36, "ExceptionThrow"},
      {Slot(&FlashProgAPI::SocketStateSet), 37, "SocketStateSet"},
      {Slot(&FlashProgAPI::CurrentOpGet), 39, "CurrentOpGet"},
      {Slot(&FlashProgAPI::SocketStateGet), 40, "SocketStateGet"},
      {Slot(&FlashProgAPI::WorkspaceGet), 43, "WorkspaceGet"},
      {Slot(&FlashProgAPI::ImageBufGet), 44, "ImageBufGet"},
      {Slot(&FlashProgAPI::RegisterAddrGet), 54, "RegisterAddrGet"},
      {Slot(&FlashProgAPI::ScanSwitchSet), 61, "ScanSwitchSet"},
      {Slot(&FlashProgAPI::PowerSwitchSet), 62, "PowerSwitchSet"},
      {Slot(&FlashProgAPI::SectorSelectCommit), 64, "SectorSelectCommit"},
  };
  for (const Row& row : rows) EXPECT_EQ(row.slot, row.expected) << row.name;
}

TEST(InterfaceOrder, AlgorithmInterfaces) {
  struct Row {
    size_t slot;
    size_t expected;
    const char* name;
  };
  const Row rows[] = {
      // ZrAlgorithm, then FlashAlg continuing after PowerDown.
      {Slot(&ZrAlgorithm::ProgApiPtrSet), 0, "ProgApiPtrSet"},
      {Slot(&ZrAlgorithm::Initialize), 1, "Initialize"},
      {Slot(&ZrAlgorithm::GetDevParms), 2, "GetDevParms"},
      {Slot(&ZrAlgorithm::GetDevPins), 3, "GetDevPins"},
      {Slot(&ZrAlgorithm::AlgoTypeGet), 4, "AlgoTypeGet"},
      {Slot(&ZrAlgorithm::APITypeGet), 5, "APITypeGet"},
      {Slot(&ZrAlgorithm::PowerUp), 6, "PowerUp"},
      {Slot(&ZrAlgorithm::PowerDown), 7, "PowerDown"},
      {Slot(&FlashAlg::IDCheck), 8, "IDCheck"},
      {Slot(&FlashAlg::BlankCheck), 9, "BlankCheck"},
      {Slot(&FlashAlg::Erase), 10, "Erase"},
      {Slot(static_cast<int (FlashAlg::*)()>(&FlashAlg::Program)), 11, "Program"},
      {Slot(&FlashAlg::Protect), 12, "Protect"},
      {Slot(static_cast<int (FlashAlg::*)()>(&FlashAlg::Verify)), 13, "Verify"},
      {Slot(&FlashAlg::GetDevSectors), 14, "GetDevSectors"},
      {Slot(&FlashAlg::GetNumSectors), 15, "GetNumSectors"},
      {Slot(static_cast<int (FlashAlg::*)()>(&FlashAlg::Read)), 16, "Read"},
      {Slot(&FlashAlg::Function1), 17, "Function1"},
      {Slot(&FlashAlg::Function2), 18, "Function2"},
      {Slot(&FlashAlg::Function3), 19, "Function3"},
      {Slot(&FlashAlg::Op1), 20, "Op1"},
      {Slot(&FlashAlg::Op2), 21, "Op2"},
      {Slot(&FlashAlg::Op3), 22, "Op3"},
      {Slot(&FlashAlg::EraseBlock), 23, "EraseBlock"},
      {Slot(&FlashAlg::ProgramBlock), 24, "ProgramBlock"},
      {Slot(&FlashAlg::ProtectBlock), 25, "ProtectBlock"},
      // AlgImagePaging: the destructor takes slots 0 and 1.
      {Slot(&AlgImagePaging::Program), 2, "Program(ImagePageInfo&)"},
      {Slot(&AlgImagePaging::Verify), 3, "Verify(ImagePageInfo&)"},
      {Slot(&AlgImagePaging::VerifySecProt), 4, "VerifySecProt"},
      {Slot(&AlgImagePaging::Read), 5, "Read(ImagePageInfo&)"},
      {Slot(&AlgImagePaging::IsSupported), 6, "IsSupported"},
      {Slot(&FlashAlg64::ReadSecProt), 7, "ReadSecProt"},
      // Alg64: the destructor follows the two getters.
      {Slot(&Alg64::GetDevSectorGroups), 0, "GetDevSectorGroups"},
      {Slot(&Alg64::GetDevParms64), 1, "GetDevParms64"},
  };
  for (const Row& row : rows) EXPECT_EQ(row.slot, row.expected) << row.name;
}

}  // namespace interface_order_test
