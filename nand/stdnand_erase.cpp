// Standard NAND algorithm: erase (full device or through the scheme) and the plain-path blank check.
#include <cstdio>

#include "bbm/BadBlockMgr.h"
#include "framework/LM_Phapi.h"
#include "nand/NANDAPI.h"
#include "nand/NandCommands.h"
#include "nand/StdNandResults.h"
#include "nand/stdnand.h"
#include "platform/Kernel.h"
#include "platform/Registers.h"

using namespace stdnand_result;

namespace {
constexpr const char* kFile = "stdnand";
constexpr uint32_t kResetOnceAfterErase = 1u << 3;
constexpr uint32_t kAlgEraseThroughScheme = 1u << 0;
}  // namespace

int StdNand::Erase() {
  RequireScanned();
  SwitchToDie(0, nullptr);
  return (m_dev_parms_p->AlgFlags & kAlgEraseThroughScheme) ? EraseUsingBBM() : EraseFullDevice();
}

int StdNand::EraseBlock(uint32_t block, const uint32_t dieblk[4], const uint32_t*) {
  CeHigh();
  CeLow();
  if (BlkAddSet(nandcmd::kErase, false, block, dieblk, 0, static_cast<int>(m_read_timeout), true) != 0)
    return kResultEraseFail;
  CommandCycle(nandcmd::kEraseConfirm);
  platform::SpinDelay(10);
  CommandCycle(nandcmd::kStatus);
  platform::RegWrite16(m_cmp_value_reg_p, static_cast<uint16_t>(m_ReadyBitMask | 0x80));
  platform::RegWrite16(m_cmp_mask_reg_p, static_cast<uint16_t>(~(m_ReadyBitMask | 0x81)));
  uint16_t flags = 0;
  const uint32_t polls = m_dev_parms_p->ErasePolls > 0 ? m_dev_parms_p->ErasePolls : 1;
  platform::RegPollSpinRun16(m_nand_api_p->m_GangSktPort, polls, 100, &flags);
  if (flags != 0) {
    dbgprintf("StdNand::EraseBlock(): Erase fail on logblock = #%u, die blocks num: DUT1=#%u, DUT2=#%u, DUT3=#%u, "
              "DUT4=#%u\n",
              static_cast<unsigned>(block), static_cast<unsigned>(dieblk[0]), static_cast<unsigned>(dieblk[1]),
              static_cast<unsigned>(dieblk[2]), static_cast<unsigned>(dieblk[3]));
    if (MisCompare(ERASE, static_cast<uint8_t>(flags & 0xFF), block << 12, platform::RegRead16(m_cmp_value_reg_p)) == 0)
      return kResultEraseFail;
  }
  if (!(m_dev_parms_p->ResetFlags & kResetOnceAfterErase) && ResetDie() != 0) return kResultEraseFail;
  return 0;
}

int StdNand::EraseFullDevice() {
  dbgprintf("StdNand::EraseFullDevice()\n");
  FlashProgAPI* api = m_flash_prog_api_p;
  const uint32_t cap = m_bb_mgr_p->NumBlocksProgGet();
  CeHigh();
  int r = 0;
  for (unsigned d = 0; d < DieCount() && r == 0; ++d) {
    SwitchToDie(static_cast<int>(d), nullptr);
    const NandDieInfo& die = m_die_info_p[d];
    for (uint32_t b = die.FirstBlk; b <= die.LastBlk && b < m_DevBlocks && r == 0; ++b) {
      if (b < cap && !api->SectorSelectedGet(kSelectErase, static_cast<uint32_t>(b + m_BlkOffset))) continue;
      if (api->SysEvtChk() != 0) {
        r = kResultStopped;
        break;
      }
      bool disabled[4] = {};
      bool any_disabled = false;
      if (m_BBHandlingType != 0) {
        for (unsigned i = 0; i < 4; ++i) {
          const uint32_t socket = BadBlockMgr::SocketNumChange(i + 1);
          if (IsBlockBad(i, b) && api->SocketStateGet(socket) == 1) {
            api->SocketStateSet(kSocketDisable, socket);
            disabled[i] = any_disabled = true;
          }
        }
      }
      uint32_t dieblk[4];
      BlockNumTranslate(b, nullptr, dieblk, nullptr);
      const uint32_t phys[4] = {b, b, b, b};
      if (EraseBlock(b, dieblk, phys) != 0 && !any_disabled) r = kResultEraseFail;
      for (unsigned i = 0; i < 4; ++i)
        if (disabled[i]) api->SocketStateSet(kSocketEnable, BadBlockMgr::SocketNumChange(i + 1));
    }
  }
  if ((m_dev_parms_p->ResetFlags & kResetOnceAfterErase) && ResetDevice() != 0) r = kResultEraseFail;
  SwitchToDie(0, nullptr);
  return r;
}

int StdNand::EraseUsingBBM() {
  dbgprintf("StdNand::EraseUsingBBM()\n");
  const uint32_t cap = m_bb_mgr_p->NumBlocksProgGet();
  CeLow();
  int r = WalkSelectedBlocks(kSelectErase, 0, cap, kResultEraseFail,
                             [&](uint32_t b, const uint32_t* dieblk, const uint32_t* phys) {
                               return EraseBlock(b, dieblk, phys);
                             });
  if ((m_dev_parms_p->ResetFlags & kResetOnceAfterErase) && ResetDevice() != 0) r = kResultEraseFail;
  return r;
}

uint8_t StdNand::CheckDutlife(int mode, uint8_t* const data[4]) {
  if (mode == 0) return data[0] != nullptr ? 0xFF : 0;
  unsigned present = 0;
  for (unsigned s = 0; s < 4; ++s) present += data[s] != nullptr;
  if (present == 0) return 0;
  if (present == 4) return 0xFF;
  const uint16_t active = ActiveDUTMaskGet();
  uint16_t m = active;
  for (unsigned s = 0; s < 4; ++s)
    if (data[s] == nullptr) m = static_cast<uint16_t>(m & ~(1u << s));
  return m == active ? 0xFF : static_cast<uint8_t>(m);
}

uint8_t* StdNand::BlankSelectionWindow(ImagePageInfo& info) {
  if (!m_bb_mgr_p->BBMDisturbBlankCheck()) return nullptr;
  uint8_t* buf = static_cast<uint8_t*>(m_flash_prog_api_p->MemAlloc(2 * m_PageBytes));
  if (buf == nullptr) ExcErrorMsg(553, __LINE__, kFile, "No Enough Memory!");
  info.buf_p = buf;
  info.buf_end_p = buf + m_PagesPerBlk * m_PageBytes;
  info.num_blks = 1;
  return buf;
}

uint8_t StdNand::BlankSelectionPark(ImagePageInfo& info, uint32_t block) {
  if (info.buf_p == nullptr) return 0xF;  // the scheme does not ask: every socket
  info.buf_offset = block * m_PagesPerBlk * m_PageBytes;
  info.start_blk = block;
  BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SHARED;
  uint8_t* data[4] = {nullptr, nullptr, nullptr, nullptr};
  m_bb_mgr_p->PageDataGet(block, 0, mode, data, info);
  const uint8_t s = static_cast<uint8_t>(CheckDutlife(mode, data) & 0xF);
  if (s == 0 || s == 0xF) return s;
  if (SetDutsState(s)) return s;
  SetDutsState(0xFF);
  return 0;
}

int StdNand::BlankCheck() {
  RequireScanned();
  SwitchToDie(0, nullptr);
  int r = UseSequenceMachine() ? BlankCheck_SM() : BlankCheck_Std();
  if (r == 0 && m_otp_info_p != nullptr) r = BlankCheckOTP();
  if (r == 0 && ResetDevice() != 0) r = kResultBlankFail;
  return r;
}

int StdNand::BlankCheck_Std() {
  dbgprintf("StdNand::BlankCheck_Std()\n");
  FlashProgAPI* api = m_flash_prog_api_p;
  volatile uint16_t* gang = m_nand_api_p->m_GangSktPort;
  ImagePageInfo info{};
  uint8_t* buf = BlankSelectionWindow(info);
  const uint32_t cap = m_bb_mgr_p->NumBlocksProgGet();
  SwitchToDie(0, nullptr);
  CeLow();
  const auto check_block = [&](uint32_t b, const uint32_t* dieblk, const uint32_t*) {
    for (uint32_t p = 0; p < m_PagesPerBlk; ++p) {
      const uint32_t address = b << 12 | p;
      if (OpenPageForRead(b, dieblk, p) != 0) return kResultBlankFail;
      platform::RegWrite16(m_cmp_mask_reg_p, m_DataCompMask);
      platform::RegWrite16(m_cmp_value_reg_p, 0xFFFF);
      for (uint32_t w = 0; w < m_PageWords;) {
        uint16_t f = 0;
        w += platform::RegReadRun16(gang, m_PageWords - w, &f);
        // The report carries the page address: the word index has no field of its own.
        if (f != 0 && MisCompare(BLANKCHECK, static_cast<uint8_t>(f & 0xFF), address, 0xFFFF) == 0)
          return kResultBlankFail;
      }
    }
    return 0;
  };
  const int r = WalkSelectedBlocks(kSelectProgram, 0, cap, kResultBlankFail, check_block, nullptr,
                                   [&](uint32_t b) { return BlankSelectionPark(info, b); });
  if (buf != nullptr) api->MemFree(buf);
  return r;
}
