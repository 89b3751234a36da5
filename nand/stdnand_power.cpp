// Standard NAND algorithm: power-up, identification and power-down.
#include <cstdio>
#include <cstring>
#include <new>

#include "bbm/SchemeDriver.h"
#include "framework/LM_Phapi.h"
#include "nand/NANDAPI.h"
#include "nand/NandCommands.h"
#include "nand/stdnand.h"
#include "platform/Kernel.h"
#include "platform/Registers.h"

namespace {
// Takes the chips from no supply to a state in which operations may run, and back. PowerUp sets
// the supply levels between two setup steps: the first clears the tables and puts the pins at
// their inactive levels, the second resets the chips, checks their IDs, scans for bad blocks and
// passes the result to the scheme. The scan flag is set at the very end, and RequireScanned
// refuses an operation without it. PowerDown scans again, logs differences from the first scan,
// clears the shared tables and removes the supplies in a fixed order.
constexpr const char* kFile = "stdnand";
constexpr uint32_t kErrParam = 553;
// Driven to 0 before the supplies rise and again before they are removed; it is 1 only between
// those points.
constexpr uint32_t kPinWriteProtect = 0x0C;
constexpr uint32_t kPinB3 = 0xB3;
constexpr uint32_t kAdapterWithoutB3 = 0;  // no adapter of this family keeps pin 0xB3 alone
constexpr uint32_t kAlgSupply3First = 1u << 31;
constexpr uint32_t kAlgExtraReadId = 1u << 1;
// Same value as kAlgExtraReadId but a bit of another word: this one is tested in ResetFlags, that
// one in AlgFlags.
constexpr uint32_t kResetAfterLoopId = 1u << 1;

[[noreturn]] void Raise(uint16_t line, const char* message) { ExcErrorMsg(kErrParam, line, kFile, message); }
}  // namespace

void StdNand::RequireInitialized() {
  if (!m_bInitialized) ExcErrorMsg(32, __LINE__, kFile, "not intialized");
}

void StdNand::PowerUp() {
  dbgprintf("StdNand::PowerUp\n");
  RequireInitialized();
  SetUpPrePowerUp();
  FlashProgAPI* api = m_flash_prog_api_p;
  // Supplies 1 and 3 are set in the order the device asks for. Supply 2 comes last in both cases,
  // and only that last call passes 1 as its second argument.
  if (m_dev_parms_p->AlgFlags & kAlgSupply3First) {
    api->Supply3LevelSet(m_dev_parms_p->Supply3Level, 0);
    api->Supply1LevelSet(m_dev_parms_p->Supply1Level, 0);
  } else {
    api->Supply1LevelSet(m_dev_parms_p->Supply1Level, 0);
    api->Supply3LevelSet(m_dev_parms_p->Supply3Level, 0);
  }
  api->Supply2LevelSet(m_dev_parms_p->Supply2Level, 1);
  SetUpPostPowerUp();
}

void StdNand::SetUpPrePowerUp() {
  dbgprintf("StdNand::SetUpPrePowerUp\n");
  FlashProgAPI* api = m_flash_prog_api_p;
  // Sets bit 0 too, which Program takes as the sign of the first program since power-up and then
  // clears: 0xFF becomes 0xFE.
  m_State = 0xFF;
  m_DisabledDuts = 0;
  m_ChipECCState = 0xF0;
  std::memset(m_PrimaryBadBlockInfo_p, 0, m_DevBlocks);
  std::memset(m_SecondaryBadBlockInfo_p, 0, m_DevBlocks);
  // Cleared before anything can raise in the second setup step, so a power-up that stops halfway
  // leaves RequireScanned refusing.
  m_bPrimaryScanned = false;
  SetUpBusDriver();
  if (api->PinValidChk(m_pinSE)) api->PinLevelSet(m_pinSE, 0, 0, 0);
  api->PinLevelSet(kPinWriteProtect, 0, 0, 0);
  if (m_dev_parms_p->AdapterModel != kAdapterWithoutB3) api->PinLevelSet(kPinB3, 0, 0, 0);
  // Every die's chip enable inactive: an operation that ended in a raise may have left another die selected.
  for (unsigned d = 0; d < DieCount(); ++d)
    m_nand_api_p->PinSet(static_cast<PIN_NAME_E>(m_die_info_p[d].PinCE), PIN_HIGH);
  CeHigh();
}

void StdNand::SetUpPostPowerUp() {
  dbgprintf("StdNand::SetUpPostPowerUp\n");
  FlashProgAPI* api = m_flash_prog_api_p;
  platform::SpinDelay(10000);
  SwitchToDie(0, nullptr);
  api->PinLevelSet(kPinWriteProtect, 1, 0, 0);
  if (m_dev_parms_p->AdapterModel != kAdapterWithoutB3) api->PinLevelSet(kPinB3, 0, 0, 0);
  CeHigh();
  api->PowerSwitchSet(1);
  ose::delay(10);
  if (ResetDevice() != 0) Raise(__LINE__, "Unknown error calling ResetDie");
  // 256 ID passes for each die: two dies give 512 unless a failure ends the loop early.
  if (!m_bNoSafetyIDCheck) IDCheckLoop(256);
  if (BadBlockMemUpdate(m_PrimaryBadBlockInfo_p) != 0) Raise(__LINE__, "Unknown error calling BadBlockMemUpdate");

  // The scheme is told what the scan found; the blocks it lists to be marked bad join the table once the
  // power-up copy is kept (SchemeBus::BeforeMarkedBlocksJoin). The host receives these errors with these lines.
  constexpr uint16_t kLineReportRefused = 92, kLineBadBlocksRefused = 96, kLineResetFailed = 97;
  SchemeBus bus(*this);
  const SchemeDriver::Status told = SchemeDriver::PowerUp(*m_bb_mgr_p, bus, m_PrimaryBadBlockInfo_p, m_DevBlocks,
                                                          MarkBadLists(), m_MarkBadResult);
  if (told == SchemeDriver::kReportRefused) Raise(kLineReportRefused, "Unknown error calling ReportBadBlock");
  if (told == SchemeDriver::kBadBlocksRefused)
    Raise(kLineBadBlocksRefused, "unexpected number or position of bad blocks see eventlog");
  if (ResetDevice() != 0) Raise(kLineResetFailed, "Unknown error calling ResetDie");
  PreProgVeriBlocksFlagRestore();
  // Only a power-up that ran to its end lets the operations on the chips run (RequireScanned).
  m_bPrimaryScanned = true;
}

void StdNand::SchemeBus::BeforeMarkedBlocksJoin(const uint8_t* table) {
  constexpr uint16_t kLineLeak = 83, kLineCopyRefused = 85;  // the lines the host receives with these errors
  // The copy lives from here until PowerDown deletes it and nulls the pointer. Overwriting a
  // pointer that is still set would lose the earlier copy.
  if (m_nand.m_PowerUpBBInfo_p != nullptr) Raise(kLineLeak, "Memory Leak Detected");
  m_nand.m_PowerUpBBInfo_p = new (std::nothrow) uint8_t[m_nand.m_DevBlocks];
  if (m_nand.m_PowerUpBBInfo_p == nullptr) Raise(kLineCopyRefused, "No enough memory for the power-up bad block table");
  std::memcpy(m_nand.m_PowerUpBBInfo_p, table, m_nand.m_DevBlocks);
}

bool StdNand::IDCheck() {
  dbgprintf("StdNand::IDCheck()\n");
  RequireInitialized();
  volatile uint16_t* gang = m_nand_api_p->m_GangSktPort;
  SwitchToDie(0, nullptr);
  bool ok = true;
  for (unsigned d = 0; d < DieCount() && ok; ++d) {
    SwitchToDie(static_cast<int>(d), nullptr);
    CeLow();
    // The data of this first cycle is not read from the port; the comparison rests on the cycle
    // that follows.
    if (m_dev_parms_p->AlgFlags & kAlgExtraReadId) {
      ReadIdCycle();
      platform::RegWrite16(m_cmp_value_reg_p, m_dev_parms_p->MfrId);
    }
    ReadIdCycle();
    // Value and mask must be in place before the port is read: each of the low four bits read back
    // is one socket's mismatch flag.
    platform::RegWrite16(m_cmp_value_reg_p, m_dev_parms_p->MfrId);
    platform::RegWrite16(m_cmp_mask_reg_p, m_DataCompMask);
    uint16_t flags = static_cast<uint16_t>(platform::RegRead16(gang) & 0xF);
    if (flags != 0 && MisCompare(IDCHECK, static_cast<uint8_t>(flags), 0, m_dev_parms_p->MfrId) == 0) ok = false;
    if (ok) {
      // The chips put out the maker code first and the device code on the next read, so only the
      // compare value changes and no new ID cycle is sent. A maker mismatch for which MisCompare
      // returned nonzero also gets here.
      platform::RegWrite16(m_cmp_value_reg_p, m_dev_parms_p->DevId);
      flags = static_cast<uint16_t>(platform::RegRead16(gang) & 0xF);
      if (flags != 0 && MisCompare(IDCHECK, static_cast<uint8_t>(flags), 0, m_dev_parms_p->DevId) == 0) return false;
    }
  }
  if (ResetDevice() != 0) ok = false;
  return ok;
}

bool StdNand::IDCheckLoop(int count) {
  FlashProgAPI* api = m_flash_prog_api_p;
  char line[96];
  std::snprintf(line, sizeof line, "StdNand::IDCheckLoop: count = %d", count);
  api->EvtLogPost(line);
  SwitchToDie(0, nullptr);
  platform::RegWrite16(m_cmp_mask_reg_p, m_DataCompMask);
  bool ok = true;
  for (unsigned d = 0; d < DieCount() && ok; ++d) {
    SwitchToDie(static_cast<int>(d), nullptr);
    for (int k = 0; k < count && ok; ++k) {
      CeLow();
      if (m_dev_parms_p->AlgFlags & kAlgExtraReadId) {
        ReadIdCycle();
        platform::RegWrite16(m_cmp_value_reg_p, m_dev_parms_p->MfrId);
      }
      ReadIdCycle();
      // Alternates the data pins between passes: 0xFFFF for k = 0, 0x0000 for k = 1, and so on.
      m_nand_api_p->SetDataPins((k % 2) == 0 ? 0xFFFF : 0x0000, true);
      uint16_t expected = 0;
      const uint16_t flags = IdMismatch(&expected);
      if (flags != 0) {
        // Clearing ok ends both loops, but only at their next test, so the failing sockets are
        // still logged below.
        if (MisCompare(IDCHECK, static_cast<uint8_t>(flags), 0, expected) == 0) ok = false;
        char msg[96];
        std::snprintf(msg, sizeof msg, "StdNand::IDCheckLoop(): failed on socket(s): ");
        AppendSocketList(msg, sizeof msg, flags);
        api->EvtLogPost(msg);
      }
      if ((m_dev_parms_p->ResetFlags & kResetAfterLoopId) && ResetDie() != 0) ok = false;
      if (ok) CeHigh();
    }
  }
  CeHigh();
  if (ResetDevice() != 0) ok = false;
  return ok;
}

void StdNand::PowerDown() {
  dbgprintf("StdNand::PowerDown()\n");
  RequireInitialized();
  FlashProgAPI* api = m_flash_prog_api_p;
  SwitchToDie(0, nullptr);
  ResetDevice();
  // Marks are compared only with the scan of this power-up: without one the primary table holds nothing to
  // compare with (host memory as Initialize got it, or a table cleared).
  if (m_bPrimaryScanned && m_bCheckBBMarkInDataFile && api->SysEvtChk() == 0 &&
      BadBlockMemUpdate(m_SecondaryBadBlockInfo_p) == 0) {
    // A result of 2 never adds the new bad blocks and 1 always does; with another value, such as
    // 0, they are added only if a read was done.
    if (m_MarkBadResult != 2 && (m_MarkBadResult == 1 || m_bReadDone)) AddNewBadBlocksToTable(m_SecondaryBadBlockInfo_p);
    m_bReadDone = false;
    const uint16_t active = ActiveDUTMaskGet();
    uint8_t changed = 0;
    for (uint32_t b = 0; b < m_DevBlocks; ++b) {
      // Keeps only differences on active sockets. With 0x1 before, 0x5 now and an active mask of
      // 0xF, d is 0x4; with a mask of 0x3 it is 0 and the block is passed over.
      const uint8_t d = static_cast<uint8_t>((m_PrimaryBadBlockInfo_p[b] ^ m_SecondaryBadBlockInfo_p[b]) & active);
      if (d == 0) continue;
      char line[128];
      std::snprintf(line, sizeof line, "Inconsistent Bad Block Info: Block %u was 0x%X, now it's 0x%X\n",
                    static_cast<unsigned>(b), static_cast<unsigned>(m_PrimaryBadBlockInfo_p[b]),
                    static_cast<unsigned>(m_SecondaryBadBlockInfo_p[b]));
      api->EvtLogPost(line);
      changed |= d;
    }
    // One report covers the whole device: changed holds each socket that differed in at least one
    // block.
    if (changed != 0) MisCompare(READ, changed, 0, 0);
  }
  std::memset(m_PrimaryBadBlockInfo_p, 0, m_DevBlocks);
  std::memset(m_SecondaryBadBlockInfo_p, 0, m_DevBlocks);
  m_bPrimaryScanned = false;
  delete[] m_PowerUpBBInfo_p;
  m_PowerUpBBInfo_p = nullptr;
  std::memset(m_MarkBuf, 0xFF, m_PageBytes);
  SchemeDriver::PowerDown(*m_bb_mgr_p, MarkBadLists());
  CeHigh();
  // Protection goes on while the supplies are still up; the switch opens after a wait, and the
  // levels drop last.
  api->PinLevelSet(kPinWriteProtect, 0, 0, 0);
  platform::SpinDelay(1000);
  api->PowerSwitchSet(0);
  api->Supply1LevelSet(0, 0);
  api->Supply2LevelSet(0, 0);
  api->Supply3LevelSet(0, 1);
}

void StdNand::RequireScanned() {
  RequireInitialized();
  constexpr uint16_t kLineNotScanned = 212;  // the line the host receives with this error
  // Program calls this gate before it touches the chips. The flag is false before the first
  // complete power-up and after each PowerDown.
  if (!m_bPrimaryScanned) ExcErrorMsg(32, kLineNotScanned, kFile, "no bad block scan: power up first");
  if (m_bb_mgr_p != nullptr) SchemeDriver::OperationBegins(*m_bb_mgr_p);
}
