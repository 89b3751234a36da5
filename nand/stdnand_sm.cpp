// Standard NAND algorithm: program, verify and blank check on the FPGA's sequence machine.
//
// The machine programs or compares one page from one of its two page buffers while the processor loads the
// next page into the other; a page's result is collected when the next page has been set up. Its compares
// (the interleaved verify of a program included) use the compare-mask register, so every start writes the
// data compare mask there: the status checks between two pages leave theirs. A result is collected exactly
// once for every started page, and always before the sockets change; nothing is started once the pass has
// failed. Pages with one buffer per socket are run by the processor with the machine's switches released.
#include <cstring>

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
constexpr uint32_t kErrParam = 553;
constexpr uint32_t kHostOpVerifyCode = 10;
constexpr uint32_t kHostOpReadCode = 13;
constexpr uint32_t kSettle = 10;
constexpr uint32_t kBlankPageSlack = 10;

// Pages at the start of each block that the machine's verify and blank check examine ("Verify Level").
uint32_t PagesExamined(uint32_t pages, uint8_t step) { return step > 1 ? pages / step : pages; }
}  // namespace

uint8_t StdNand::SmFailedSockets(uint16_t result) {
  return static_cast<uint8_t>(SmResultSockets(result) & ActiveDUTMaskGet());
}

uint8_t StdNand::SmProgramFailures(uint32_t block, uint32_t page) {
  m_bSmProgOutstanding = false;
  if (!m_bVerifyAfterProg) return SmFailedSockets(m_nand_api_p->SM_ProgData_GetResult());
  uint32_t bit_errors = 0;
  uint16_t r = m_nand_api_p->SM_ProgVerData_GetResult(&bit_errors);
  if (r != 0) r = ProcessVerifyBitFail(block, page, r, bit_errors);
  return SmFailedSockets(r);
}

int StdNand::Program_SM(ImagePageInfo& info) {
  FlashProgAPI* api = m_flash_prog_api_p;
  NANDHardwareAPI* sm = m_nand_api_p;
  uint32_t end = info.start_blk + info.num_blks;
  const uint32_t cap = m_bb_mgr_p->NumBlocksProgGet();
  if (cap < end) end = cap;
  dbgprintf("StdNand::Program_SM() blk %d to %d\n", static_cast<int>(info.start_blk), static_cast<int>(end - 1));
  if (info.start_blk >= end) return 0;

  int r = ResetDevice() != 0 ? kResultProgramFail : 0;
  CeLow();
  if (api->SysEvtChk() != 0) r = kResultStopped;
  (void)platform::RegRead16(sm->m_GangSktPort);
  sm->SM_Clear();
  m_bSmProgOutstanding = false;  // the reset ended whatever an interrupted pass had left running
  sm->SM_SetInterleavedVerify(m_bVerifyAfterProg);
  sm->SM_SetSwitchMask();
  platform::RegWrite16(m_cmp_mask_reg_p, m_DataCompMask);

  // A block that the scheme's stop ended: the walk's own result for it would be a program failure.
  bool scheme_stop = false;
  if (r == 0)
    r = WalkSelectedBlocks(kSelectProgram, info.start_blk, end, kResultProgramFail,
                           [&](uint32_t b, const uint32_t* dieblk, const uint32_t*) {
                             const int block_result = ProgramBlock_SM(info, b, dieblk);
                             scheme_stop = block_result == kResultStopped;
                             return block_result;
                           });
  if (scheme_stop) r = kResultStopped;
  sm->SM_ResetSwitchMask();
  if (r == 0) r = ProgStatusCheck();
  if (ResetDevice() != 0) return kResultProgramFail;
  return r;
}

int StdNand::ProgramBlock_SM(ImagePageInfo& info, uint32_t block, const uint32_t dieblk[4]) {
  NANDHardwareAPI* sm = m_nand_api_p;
  sm->SM_ResetSwitchMask();
  SetChipECC(QueryExpOnChipECCState(static_cast<int>(block)));
  sm->SM_SetSwitchMask();
  CheckBlockFreePages(info, block);
  const int polls = static_cast<int>(m_dev_parms_p->ProgPolls);

  // The status of the page the machine programs now; address: the page given.
  const auto collect = [&](uint32_t page) { return m_bSmProgOutstanding ? GetProgResult(block, dieblk, page) : 0; };

  bool second = false;
  int r = 0;
  uint32_t p = 0;
  for (; p < m_PagesPerBlk && r == 0; ++p) {
    if (SkipPageAsFree(block, p)) continue;
    const uint32_t n = m_bb_mgr_p->NumWordsProgPerPageGet(block, p);
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SHARED;
    uint8_t* data[4] = {nullptr, nullptr, nullptr, nullptr};
    if (m_bb_mgr_p->PageDataGet(block, p, mode, data, info) != 0) {
      // The host told the scheme to stop: the page in the machine has its result taken first.
      r = collect(p);
      return r != 0 ? r : kResultStopped;
    }
    const uint8_t s = static_cast<uint8_t>(CheckDutlife(mode, data) & 0xF);
    if (s == 0) continue;
    const bool parked = s != 0xF;

    if (m_bCheckBBMarkInDataFile && !m_bProgramPassed && IsMarkPage(block, p)) {
      // The check may end the operation: the page in the machine has its result taken first, and the
      // processor has the bus while it runs.
      r = collect(p);
      if (r != 0) break;
      sm->SM_ResetSwitchMask();
      CheckImageBadBlkmark(n, data, mode, block, p, ImageMarkTable(n));
      sm->SM_SetSwitchMask();
    }
    if (parked) {
      r = collect(p);
      if (r != 0) break;
      SetDutsState(s);
    }

    uint32_t addr[5] = {0, 0, 0, 0, 0};
    GenerateDevAddr(dieblk, p, addr);
    sm->SM_SetNandAddr(addr, second);
    if (mode == BadBlockMgr::DATA_MODE_SHARED) sm->CopyData2BRAM(data[0], second, n * m_DataWidth / 8);
    r = collect(p);

    // Nothing more is started once the pass has failed.
    if (r == 0 && mode == BadBlockMgr::DATA_MODE_SHARED) {
      platform::RegWrite16(m_cmp_mask_reg_p, m_DataCompMask);
      sm->SM_DataWriteBuff8(n, second);
      m_bSmProgOutstanding = true;
      m_PendingProgAddr = DeviceAddrCompute(block, p);
      if (parked) r = collect(p);
    } else if (r == 0 && mode == BadBlockMgr::DATA_MODE_PER_SOCKET) {
      sm->SM_ResetSwitchMask();
      if (BlkAddSet(nandcmd::kProgram, false, block, dieblk, p, polls, false) != 0) {
        r = kResultOpenFail;
      } else {
        PageProgramSet(data, n);
        CommandCycle(nandcmd::kProgramConfirm);
        platform::SpinDelay(kSettle);
        if (BusyWait(polls, PROGRAM, DeviceAddrCompute(block, p), true) != 0)
          r = kResultProgramFail;
        else
          r = GetProgResult(block, dieblk, p);  // the chips' own status of this page
      }
      sm->SM_SetSwitchMask();
    }
    second = !second;
    if (parked) SetDutsState(0xFF);
  }
  if (r == 0) r = collect(p);
  return r;
}

int StdNand::Verify_SM(ImagePageInfo& info) {
  FlashProgAPI* api = m_flash_prog_api_p;
  NANDHardwareAPI* sm = m_nand_api_p;
  const uint32_t q = PagesExamined(m_PagesPerBlk, m_VerifyPageStep);
  uint32_t end = info.start_blk + info.num_blks;
  const HostCurrentOp* op = api->CurrentOpGet();
  const uint32_t current = op != nullptr ? op->op : 0;
  const uint32_t cap = current == kHostOpReadCode ? m_bb_mgr_p->NumBlocksReadGet() : m_bb_mgr_p->NumBlocksProgGet();
  if (cap < end) end = cap;
  dbgprintf("StdNand::Verify_SM() blk %d to %d\n", static_cast<int>(info.start_blk), static_cast<int>(end - 1));
  if (q != m_PagesPerBlk)
    dbgprintf("StdNand::Verify_SM() - Verifying %d device pages per device block\n", static_cast<int>(q));
  if (info.start_blk >= end) return 0;
  if (m_bVerifyAfterProg && current == kHostOpVerifyCode) {
    dbgprintf("%s - Skip separate Verify\n", "Verify After Programming");
    return 0;
  }

  int r = ResetDevice() != 0 ? kResultVerifyFail : 0;
  if (api->SysEvtChk() != 0) r = kResultStopped;
  CeLow();
  sm->SM_Clear();
  sm->SM_SetSwitchMask();
  platform::RegWrite16(m_cmp_mask_reg_p, m_DataCompMask);

  // A block that the scheme's stop ended: the walk's own result for it would be a verify failure.
  bool scheme_stop = false;
  if (r == 0)
    r = WalkSelectedBlocks(kSelectProgram, info.start_blk, end, kResultVerifyFail,
                           [&](uint32_t b, const uint32_t* dieblk, const uint32_t*) {
                             const int block_result = VerifyBlock_SM(info, b, dieblk);
                             scheme_stop = block_result == kResultStopped;
                             return block_result;
                           });
  if (scheme_stop) r = kResultStopped;
  sm->SM_ResetSwitchMask();
  if (ResetDevice() != 0) return kResultVerifyFail;
  return r;
}

int StdNand::VerifyBlock_SM(ImagePageInfo& info, uint32_t block, const uint32_t dieblk[4]) {
  NANDHardwareAPI* sm = m_nand_api_p;
  const uint32_t skipped = QueryExpOnChipECCState(static_cast<int>(block)) != 0 ? m_SpareSize : 0;
  const uint32_t q = PagesExamined(m_PagesPerBlk, m_VerifyPageStep);

  // The result of the compare in the machine, if one is: 0, or 11 when the host said stop.
  bool outstanding = false;
  const auto collect = [&](uint32_t page, uint32_t reported_page) {
    if (!outstanding) return 0;
    outstanding = false;
    uint16_t v = sm->SM_VerData_GetResult();
    if (v != 0) v = ProcessVerifyBitFail(block, page, v);
    const uint8_t failed = SmFailedSockets(v);
    if (failed == 0) return 0;
    dbgprintf("Verify fail, blk %d, page %d\n", static_cast<int>(block), static_cast<int>(page));
    return MisCompare(VERIFY, failed, DeviceAddrCompute(block, reported_page),
                      platform::RegRead16(m_cmp_value_reg_p)) == 0
               ? kResultVerifyFail
               : 0;
  };

  bool second = false;
  int r = 0;
  uint32_t p = 0;
  for (; p < q && r == 0; ++p) {
    const uint32_t n = m_bb_mgr_p->NumWordsProgPerPageGet(block, p);
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SHARED;
    uint8_t* data[4] = {nullptr, nullptr, nullptr, nullptr};
    if (m_bb_mgr_p->PageDataGet(block, p, mode, data, info) != 0) {
      // The host told the scheme to stop: the compare in the machine has its result taken first.
      r = collect(p, p);
      return r != 0 ? r : kResultStopped;
    }
    const uint8_t s = static_cast<uint8_t>(CheckDutlife(mode, data) & 0xF);
    if (s == 0) continue;
    const bool parked = s != 0xF;
    if (parked) {
      r = collect(p, p);
      if (r != 0) break;
      SetDutsState(s);
    }

    uint32_t addr[5] = {0, 0, 0, 0, 0};
    GenerateDevAddr(dieblk, p, addr);
    sm->SM_SetNandAddr(addr, second);
    if (mode == BadBlockMgr::DATA_MODE_SHARED) sm->CopyData2BRAM(data[0], second, n * m_DataWidth / 8);
    r = collect(p, p);

    const uint32_t words = n > skipped ? n - skipped : 0;
    if (r == 0 && mode == BadBlockMgr::DATA_MODE_SHARED) {
      platform::RegWrite16(m_cmp_mask_reg_p, m_DataCompMask);
      sm->SM_DataCompareBuff8(words, second, true);
      outstanding = true;
      if (parked) r = collect(p, p);
    } else if (r == 0 && mode == BadBlockMgr::DATA_MODE_PER_SOCKET) {
      sm->SM_ResetSwitchMask();
      if (OpenPageForRead(block, dieblk, p) != 0)
        r = kResultOpenFail;
      else
        r = PageVerifySet(block, p, data, words);
      sm->SM_SetSwitchMask();
    }
    second = !second;
    if (parked) SetDutsState(0xFF);
  }
  // At the end of the block the report names the last page examined.
  if (r == 0) r = collect(p, p - 1);
  return r;
}

int StdNand::BlankCheck_SM() {
  dbgprintf("StdNand::BlankCheck_SM()\n");
  FlashProgAPI* api = m_flash_prog_api_p;
  NANDHardwareAPI* sm = m_nand_api_p;
  const uint32_t cap = m_bb_mgr_p->NumBlocksProgGet();
  const uint32_t q = PagesExamined(m_PagesPerBlk, m_VerifyPageStep);

  // Schemes that put data on some sockets only are asked per block which sockets to check.
  ImagePageInfo info{};
  uint8_t* selection = BlankSelectionWindow(info);
  if (q != m_PagesPerBlk)
    dbgprintf("StdNand::BlankCheck_SM() - Checking %d device pages per device block\n", static_cast<int>(q));

  int r = ResetDevice() != 0 ? kResultBlankFail : 0;
  if (api->SysEvtChk() != 0) r = kResultStopped;
  if (r != 0) {
    if (selection != nullptr) api->MemFree(selection);
    return r;
  }
  (void)platform::RegRead16(sm->m_GangSktPort);
  CeLow();
  sm->SM_Clear();
  sm->SM_SetSwitchMask();
  platform::RegWrite16(m_cmp_mask_reg_p, m_DataCompMask);

  // The first page buffer holds an erased page for the whole check.
  const uint32_t page_bytes = m_PageWords * m_DataWidth / 8;
  uint8_t* erased = static_cast<uint8_t*>(api->MemAlloc(page_bytes + kBlankPageSlack));
  if (erased == nullptr) {
    sm->SM_ResetSwitchMask();
    if (selection != nullptr) api->MemFree(selection);
    ExcErrorMsg(kErrParam, __LINE__, kFile, "No Enough Memory for the blank-check page buffer!");
  }
  std::memset(erased, 0xFF, page_bytes + kBlankPageSlack);
  sm->CopyData2BRAM(erased, false, page_bytes);
  api->MemFree(erased);

  const auto check_block = [&](uint32_t b, const uint32_t* dieblk, const uint32_t*) {
    for (uint32_t p = 0; p < q; ++p) {
      uint32_t addr[5] = {0, 0, 0, 0, 0};
      GenerateDevAddr(dieblk, p, addr);
      sm->SM_SetNandAddr(addr, false);
      platform::RegWrite16(m_cmp_mask_reg_p, m_DataCompMask);
      sm->SM_DataCompareBuff8(m_PageWords, false, true);
      const uint8_t failed = SmFailedSockets(sm->SM_VerData_GetResult());
      if (failed == 0) continue;
      dbgprintf("BlankCheck fail, blk %d, page %d\n", static_cast<int>(b), static_cast<int>(p));
      if (MisCompare(BLANKCHECK, failed, DeviceAddrCompute(b, p), 0xFFFF) == 0) return kResultBlankFail;
    }
    return 0;
  };
  r = WalkSelectedBlocks(kSelectProgram, 0, cap, kResultBlankFail, check_block, nullptr,
                         [&](uint32_t b) { return BlankSelectionPark(info, b); });
  sm->SM_ResetSwitchMask();
  if (ResetDevice() != 0) r = kResultBlankFail;
  if (selection != nullptr) api->MemFree(selection);
  return r;
}
