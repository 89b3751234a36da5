// Standard NAND algorithm: program on the plain path, the pipelined status check and the image's mark check.
#include <cstdio>
#include <cstring>

#include "bbm/SchemeDriver.h"
#include "codec/ByteOrder.h"
#include "framework/FpgaRegs.h"
#include "framework/LM_Phapi.h"
#include "nand/NANDAPI.h"
#include "nand/NandCommands.h"
#include "nand/StdNandResults.h"
#include "nand/stdnand.h"
#include "platform/Kernel.h"
#include "platform/Ppc8xx.h"
#include "platform/Registers.h"

using namespace stdnand_result;

namespace {
// Programs the image page by page with the processor and holds the status, mark and free-page
// checks that the sequence-machine path shares. Program does the work due once per power-up, then
// picks one of the two paths. On the plain path a page is started and left running while the next
// page's data is fetched and checked; its status is read before the next address goes out.
// m_PendingProgAddr remembers the page in flight, so its status can still be read when the die
// changes, the scheme stops the pass or the last page is done.
constexpr const char* kFile = "stdnand";
constexpr uint32_t kErrParam = 553;
constexpr uint32_t kBusMaskDataPhase = 1u << 4;
// When this bit is set in BusFlags, a page's status is read right after its start instead of being
// left to the next page.
constexpr uint32_t kBusStatusAfterPage = 1u << 12;
constexpr uint32_t kAlgStatusBeforePoll = 1u << 1;
constexpr uint32_t kSchemeSkipInventec = 88;
constexpr uint16_t kTableEnd = BBMARK_CMP_END;
constexpr uint32_t kSettle = 10;
// The lines the host receives with the image's mark errors: with a mark table, without one.
constexpr uint16_t kLineTableMark = 278, kLineMark = 302;
}  // namespace

int StdNand::Program(ImagePageInfo& info) {
  RequireScanned();
  FlashProgAPI* api = m_flash_prog_api_p;
  m_bSmProgOutstanding = false;  // an operation that ended in a raise leaves no result to collect
  SwitchToDie(0, nullptr);
  if ((m_State & 1) && m_MarkBadResult == 0) WriteNewBadBlocks();
  if (ResetDevice() != 0) return kResultProgramFail;
  CeLow();
  // Bit 0 is set by power-up and cleared at the end of this method. The early returns before that
  // point leave it set, so the next call repeats this preparation.
  if (m_State & 1) {
    uint32_t fill = 0;
    if (!api->ParamGet("Fill bad block with zero", &fill)) fill = 0;
    // The scheme is asked whatever the user parameter says.
    if (SchemeDriver::ZeroFillWanted(*m_bb_mgr_p, fill == 1)) FillBadBlock();
    uint32_t type = 0;
    if (api->ParamGet("Bad block handling type", &type) && type == kSchemeSkipInventec) MarkBadBlock();
    const int r = PreProgVeriBlocks();
    if (r != 0) return r;
  }
  int r = UseSequenceMachine() ? Program_SM(info) : Program_Std(info);
  if (r == 0 && m_otp_info_p != nullptr) r = ProgramOTP(info);
  if (r == 0 && ResetDevice() != 0) r = kResultProgramFail;
  m_State = static_cast<uint8_t>(m_State & ~1u);
  return r;
}

int StdNand::Program_Std(ImagePageInfo& info) {
  dbgprintf("StdNand::Program() blk %d to %d\n", static_cast<int>(info.start_blk),
            static_cast<int>(info.start_blk + info.num_blks - 1));
  uint32_t end = info.start_blk + info.num_blks;
  // The scheme may allow fewer blocks than the image asks for: start 100 with 50 blocks and a cap
  // of 120 ends before block 120, not 150.
  const uint32_t cap = m_bb_mgr_p->NumBlocksProgGet();
  if (cap < end) end = cap;
  int r = ResetDevice() != 0 ? kResultProgramFail : 0;
  CeLow();
  // CheckImageBadBlkmark does nothing while this is true, so it must be false during the pass. It
  // is set again only after the last status and the final reset have succeeded.
  m_bProgramPassed = false;

  // The die and sockets the last page was programmed on: its status must be read before they change.
  int last_die = -1;
  uint32_t last_sockets = 0;
  const auto before_die = [&](unsigned d, const int* die) {
    if (DieCount() == 1) return 0;
    uint32_t sockets = 0;
    // Builds the mask of sockets whose current block lies on die d: with die = {0, 0, 1, 1}, die 0
    // gives 0x3 and die 1 gives 0xC.
    for (unsigned s = 0; s < 4; ++s) sockets |= (die[s] == static_cast<int>(d) ? 1u : 0u) << s;
    const bool changes = last_die >= 0 && (last_die != static_cast<int>(d) || last_sockets != sockets);
    last_die = static_cast<int>(d);
    last_sockets = sockets;
    // The pending address holds the block above bit 12 and the page below it: 0x5003 is block 5,
    // page 3. The first call finds last_die at -1 and has nothing to collect.
    return changes ? GetProgResult(m_PendingProgAddr >> 12, nullptr, m_PendingProgAddr & 0xFFF) : 0;
  };
  // A block that the scheme's stop ended: the walk's own result for it would be a program failure.
  bool scheme_stop = false;
  if (r == 0)
    r = WalkSelectedBlocks(
        kSelectProgram, info.start_blk, end, kResultProgramFail,
        [&](uint32_t b, const uint32_t* dieblk, const uint32_t*) {
          const int block_result = ProgramBlock_Std(info, b, dieblk);
          scheme_stop = block_result == kResultStopped;
          return block_result;
        },
        before_die);
  if (scheme_stop) r = kResultStopped;
  if (r == 0) {
    // The last page has no successor that would read its status, so it is collected here.
    r = ProgStatusCheck();
  } else if (r == kResultStopped) {
    // The page in flight finishes and has its status read before the reset.
    if (GetProgResult(m_PendingProgAddr >> 12, nullptr, m_PendingProgAddr & 0xFFF) != 0) r = kResultProgramFail;
  }
  if (ResetDevice() != 0) r = kResultProgramFail;
  if (r == 0) m_bProgramPassed = true;
  return r;
}

int StdNand::ProgramBlock_Std(ImagePageInfo& info, uint32_t block, const uint32_t dieblk[4]) {
  SetChipECC(QueryExpOnChipECCState(static_cast<int>(block)));
  // Must run before the page loop, because SkipPageAsFree reads the records it rebuilds.
  CheckBlockFreePages(info, block);
  const int polls = static_cast<int>(m_dev_parms_p->ProgPolls);
  int r = 0;
  for (uint32_t p = 0; p < m_PagesPerBlk && r == 0; ++p) {
    if (SkipPageAsFree(block, p)) continue;
    const uint32_t n = m_bb_mgr_p->NumWordsProgPerPageGet(block, p);
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SHARED;
    uint8_t* data[4] = {nullptr, nullptr, nullptr, nullptr};
    // The host told the scheme to stop: the page in flight has its status read by the caller.
    if (m_bb_mgr_p->PageDataGet(block, p, mode, data, info) != 0) return kResultStopped;
    const uint8_t s = static_cast<uint8_t>(CheckDutlife(mode, data) & 0xF);
    // No socket takes this page. Nothing is sent to the chips, and a page already in flight stays
    // pending for the next one.
    if (s == 0) continue;
    // Checked before any socket is parked: a bad mark ends the operation with every socket as it was.
    if (m_bCheckBBMarkInDataFile && !m_bProgramPassed && IsMarkPage(block, p))
      CheckImageBadBlkmark(n, data, mode, block, p, ImageMarkTable(n));
    if (s != 0xF) SetDutsState(s);
    // Waits for the page started earlier; a new program address may go out only once the chips are
    // ready again.
    r = GetProgResult(block, dieblk, p);
    if (r == 0 && BlkAddSet(nandcmd::kProgram, false, block, dieblk, p, polls, false) != 0) r = kResultAddressFail;
    if (r == 0) {
      if (mode == BadBlockMgr::DATA_MODE_SHARED)
        PageProgramGang(data[0], n);
      else if (mode == BadBlockMgr::DATA_MODE_PER_SOCKET)
        PageProgramSet(data, n);
      // Starts the programming. The loop does not wait for its end, only for the short settling
      // delay, and uses the time to prepare the next page.
      CommandCycle(nandcmd::kProgramConfirm);
      platform::SpinDelay(kSettle);
      m_PendingProgAddr = DeviceAddrCompute(block, p);
      if (m_dev_parms_p->BusFlags & kBusStatusAfterPage) r = GetProgResult(block, dieblk, p);
    }
    // Reached after a failure too, since the steps above only set r and never leave the loop body;
    // the sockets do not stay parked.
    if (s != 0xF) SetDutsState(0xFF);
  }
  return r;
}

int StdNand::GetProgResult(uint32_t block, const uint32_t*, uint32_t page) {
  // Of the status, only the ready bit, bit 7 and bit 0 are compared, and bit 0, the chips' fail
  // flag, must read 0. With a ready mask of 0x40 the value is 0xC0 and the mask 0xFF3E: bits set
  // in the mask are ignored.
  const uint16_t value = static_cast<uint16_t>(m_ReadyBitMask | 0x80);
  platform::RegWrite16(m_cmp_value_reg_p, value);
  platform::RegWrite16(m_cmp_mask_reg_p, static_cast<uint16_t>(~(m_ReadyBitMask | 0x81)));
  uint16_t f = 0;
  if (m_bSmProgOutstanding) {
    // The page was started on the sequence machine: its result comes from there, exactly once.
    f = SmProgramFailures(block, page);
    if (f == 0) return 0;
  } else {
    if (m_uSdelayBusyPoll != 0) platform::SpinDelay(10 * m_uSdelayBusyPoll);
    CommandCycle(nandcmd::kStatus);
    const uint32_t polls = m_dev_parms_p->ProgPolls;
    if (polls == 0) return 0;
    if (PollStatus(polls, kSettle, &f)) return 0;
  }
  dbgprintf("Program fail, log_blk %d, page %d\n", static_cast<int>(block), static_cast<int>(page));
  // MisCompare returning 0 ends the pass; with another answer the failure counts as handled and
  // programming goes on.
  if (MisCompare(PROGRAM, static_cast<uint8_t>(f & 0xFF), DeviceAddrCompute(block, page), value) == 0)
    return kResultProgramFail;
  return 0;
}

// Does the work of GetProgResult for the last page of a pass, on either path, but reports a
// failure with address 0.
int StdNand::ProgStatusCheck() {
  const uint16_t value = static_cast<uint16_t>(m_ReadyBitMask | 0x80);
  uint16_t f = 0;
  if (m_bSmProgOutstanding) {
    f = SmProgramFailures(m_PendingProgAddr >> 12, m_PendingProgAddr & 0xFFF);
  } else {
    CommandCycle(nandcmd::kStatus);
    platform::RegWrite16(m_cmp_value_reg_p, value);
    platform::RegWrite16(m_cmp_mask_reg_p, static_cast<uint16_t>(~(m_ReadyBitMask | 0x81)));
    PollStatus(m_dev_parms_p->ProgPolls, kSettle, &f);
  }
  if (f != 0 && MisCompare(PROGRAM, static_cast<uint8_t>(f & 0xFF), 0, value) == 0) return kResultProgramFail;
  return 0;
}

// Interleaves the four buffers: word j of socket s lands at words[4 * j + s], so word 2 of socket
// 2 is at index 10. A socket without a buffer gets zeros, which keeps the others in place.
void StdNand::SocketWords(uint8_t* const data[4], uint32_t first, uint32_t n, uint16_t* words) const {
  for (unsigned s = 0; s < 4; ++s) {
    const uint8_t* d = data[s];
    uint16_t* out = words + s;
    if (d == nullptr) {
      for (uint32_t j = 0; j < n; ++j, out += 4) *out = 0;
    } else if (m_DataWidth == 8) {
      for (uint32_t j = 0; j < n; ++j, out += 4) *out = d[first + j];
    } else {
      // Sixteen-bit image words are stored high byte first: bytes 0x12, 0x34 give 0x1234.
      for (uint32_t j = 0; j < n; ++j, out += 4) *out = bytes::LoadBE16(d + 2 * (first + j));
    }
  }
}

void StdNand::PageProgramSet(uint8_t* const data[4], uint32_t words) {
  uint16_t cells[4 * kSocketWordsChunk];
  for (uint32_t j = 0; j < words; j += kSocketWordsChunk) {
    // Limits each run to what the stack buffer holds; the last run takes the remainder, so one
    // word more than a chunk gives a full run and a run of one.
    const uint32_t n = words - j < kSocketWordsChunk ? words - j : kSocketWordsChunk;
    SocketWords(data, j, n, cells);
    platform::RegSocketWriteRun16(m_nand_api_p->m_SktValueReg, m_nand_api_p->m_SktValueEnableReg,
                                  m_nand_api_p->m_GangSktPort, cells, n);
  }
}

// Each entry of addr is one address cycle with a byte per socket. The column cycles before
// first_row stay 0, so access starts at the page's beginning. A style above 7 leaves addr
// untouched, so callers must have filled it.
void StdNand::GenerateDevAddr(const uint32_t dieblk[4], uint32_t page, uint32_t addr[5]) {
  if (m_AleStyle > 7) return;
  const unsigned first_row = m_AleStyle <= 1 ? 1 : 2;
  for (unsigned k = 0; k < 5; ++k) addr[k] = 0;
  for (unsigned s = 0; s < 4; ++s) {
    // With 64 pages per block, block 5 and page 5 give row 325 = 0x145; for socket 1 the first row
    // cycle gets 0x45 << 8 and the next 0x01 << 8.
    const uint32_t row = dieblk[s] * m_PagesPerBlk + page;
    for (unsigned k = 0; k < 3; ++k) addr[first_row + k] |= ((row >> (8 * k)) & 0xFF) << (8 * s);
  }
}

// ---- The image's bad-block marks ----

bool StdNand::IsMarkPage(uint32_t block, uint32_t page) {
  for (int k = 0; k < GetBBMarkPages(static_cast<int>(block)); ++k)
    if (static_cast<uint32_t>(GetRealBBMarkPage(static_cast<int>(block), k)) == page) return true;
  return false;
}

const uint16_t* StdNand::ImageMarkTable(uint32_t words) {
  // The scheme's own table wins over the default one. A null result makes CheckImageBadBlkmark
  // test the single mark offset instead.
  if (m_bb_mgr_p->HasSpecialBBmark()) return m_bb_mgr_p->GetSpecialBBmark();
  return m_DataWidth == 16 && words < 1024 ? default_BBmark_16bitsmallpage : nullptr;
}

void StdNand::CheckImageBadBlkmark(uint32_t words, uint8_t* const data[4], int mode, uint32_t block, uint32_t page,
                                   const uint16_t* table) {
  // An image page without spare words carries no mark to test.
  if (m_bProgramPassed || words <= m_MainSize) return;
  FlashProgAPI* api = m_flash_prog_api_p;
  const uint32_t unit = m_DataWidth / 8;
  const uint32_t spare_offset = m_MainSize * unit;
  const uint32_t spare_bytes = (words - m_MainSize) * unit;
  const uint32_t spare_words = words - m_MainSize;
  char text[160];
  // Mode 0 has one buffer for all sockets: the one that is programmed.
  const unsigned buffers = mode == BadBlockMgr::DATA_MODE_SHARED ? 1 : 4;
  for (unsigned k = 0; k < buffers; ++k) {
    const uint8_t* buf = data[k];
    if (buf == nullptr) continue;
    const uint8_t* spare = buf + spare_offset;
    if (table != nullptr) {
      enum { kUndecided, kGood, kBad } verdict = kUndecided;
      bool or_seen = false, evaluated = false;
      uint32_t i = 0;
      // The walk stays inside the spare area.
      for (; table[i] != kTableEnd && i < spare_words; ++i) {
        // The table index is also the spare word index. Codes outside the range mean that this
        // word is not tested.
        const uint16_t code = table[i];
        if (code < BBMARK_CMP_AND_WORD || code > BBMARK_CMP_OR_HIGH) continue;
        const uint32_t at = i * unit;
        uint16_t v;
        bool full = false;
        if (code <= BBMARK_CMP_OR_WORD) {
          if (at + 1 >= spare_bytes) break;
          v = bytes::LoadBE16(spare + at);
          full = true;
        } else if (code <= BBMARK_CMP_OR_LOW) {
          // In a 16-bit word the low byte is the second one in the buffer; the high byte, read
          // below, is the first.
          v = m_DataWidth == 8 ? spare[at] : spare[at + 1];
        } else {
          v = spare[at];
        }
        evaluated = true;
        const bool erased = full ? v == 0xFFFF : v == 0xFF;
        // For odd codes one erased cell is enough to make the page good; for even codes one cell
        // that is not erased makes it bad. Either verdict ends the walk.
        if (code & 1) {
          if (erased) verdict = kGood;
        } else {
          or_seen = true;
          if (!erased) verdict = kBad;
        }
        if (verdict != kUndecided) break;
      }
      // Undecided after even codes means that all of those cells were erased. With odd codes alone
      // it means that none was: two cells reading 0x00 stay undecided and raise below, while 0x00
      // and then 0xFF is good.
      if (verdict == kUndecided && (or_seen || !evaluated)) verdict = kGood;
      if (verdict == kGood) continue;
      if (mode == BadBlockMgr::DATA_MODE_SHARED)
        std::snprintf(text, sizeof text, "Datafile has invalid bad block mark: blk=%d, page=%d BBmark != NULL i =  %d\n",
                      static_cast<int>(block), static_cast<int>(page), static_cast<int>(i));
      else
        std::snprintf(text, sizeof text,
                      "Datafile has invalid bad block mark: blk=%d, page=%d skt=%d BBmark != NULL i =  %d\n",
                      static_cast<int>(block), static_cast<int>(page), static_cast<int>(4 - k), static_cast<int>(i));
      EndPassForRaise(block, page);
      api->EvtLogPost(text);
      ExcErrorMsg(kErrParam, kLineTableMark, kFile, text);
    }

    uint32_t adjusted = 0;
    bool good;
    if (m_DataWidth == 8) {
      // An offset past the spare area counts as good here and in the two cases below.
      good = m_BadBlkmarkOffset >= spare_bytes || spare[m_BadBlkmarkOffset] == 0xFF;
    } else if (!m_bUse8BitBadBlockMarking) {
      const uint32_t at = 2u * m_BadBlkmarkOffset;
      const uint16_t w = at + 1 < spare_bytes ? bytes::LoadBE16(spare + at) : 0xFFFF;
      // Bits set in the mask are ignored: with 0xFF00 only the low byte must be 0xFF, so 0x00FF
      // passes.
      good = static_cast<uint16_t>(w & ~m_BBMarkCompMask) == static_cast<uint16_t>(~m_BBMarkCompMask);
    } else {
      // Picks one byte of the mark word: offset 5 gives byte 10, or 11 when the flag is set.
      adjusted = 2u * m_BadBlkmarkOffset + (api->SysFlagGet(8) ? 1 : 0);
      good = adjusted >= spare_bytes || spare[adjusted] == 0xFF;
    }
    if (good) continue;
    EndPassForRaise(block, page);
    std::snprintf(text, sizeof text, "Datafile has invalid bad block mark: blk=%d, page=%d\n", static_cast<int>(block),
                  static_cast<int>(page));
    api->EvtLogPost(text);
    std::snprintf(text, sizeof text,
                  "m_DataWidth = %d, m_bUse8BitBadBlockMarking = %d, adjustedBBMarkOffset = %d, m_BadBlkmarkOffset = %d\n",
                  static_cast<int>(m_DataWidth), static_cast<int>(m_bUse8BitBadBlockMarking),
                  static_cast<int>(adjusted), static_cast<int>(m_BadBlkmarkOffset));
    api->EvtLogPost(text);
    // The host receives the settings text; the block and page of the bad mark went to the event
    // log above.
    ExcErrorMsg(kErrParam, kLineMark, kFile, text);
  }
}

void StdNand::EndPassForRaise(uint32_t block, uint32_t page) {
  // Waits for the page in flight before the reset, which would otherwise cut its programming
  // short. Both results are dropped because the caller raises next.
  GetProgResult(block, nullptr, page);
  ResetDevice();
}

// ---- Free pages ----

bool StdNand::CheckBlockFreePages(ImagePageInfo& info, uint32_t block) {
  if (!(m_bSkipFreePages || m_bSkipLastFreeSpace) || block >= m_ImgBlocks) return true;
  // Every examination recomputes the block's records, so a changed image never leaves a page marked free.
  for (uint32_t p = 0; p < m_PagesPerBlk; ++p) {
    const uint32_t n = m_bb_mgr_p->NumWordsProgPerPageGet(block, p);
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SHARED;
    uint8_t* data[4] = {nullptr, nullptr, nullptr, nullptr};
    m_bb_mgr_p->PageDataGet(block, p, mode, data, info);
    const uint32_t index = block * m_PagesPerBlk + p;
    // One bit per page, counted over the whole image: with 64 pages per block, block 2, page 5 is
    // bit 133, which is bit 5 of byte 16. Pages with a buffer per socket stay cleared and are
    // never skipped.
    m_pPageFreeStatus[index / 8] = static_cast<uint8_t>(m_pPageFreeStatus[index / 8] & ~(1u << (index % 8)));
    if (mode == BadBlockMgr::DATA_MODE_SHARED && data[0] != nullptr)
      CheckPageFree(data[0], block, p, static_cast<uint16_t>(n));
  }
  if (m_bSkipLastFreeSpace) {
    // 0xFFFF means no free tail. The walk runs back from the last page to the first one in use:
    // with pages 60 to 63 free, 60 is recorded.
    m_pBlockLastFreeSpaceBgnPage[block] = 0xFFFF;
    for (uint32_t p = m_PagesPerBlk; p-- > 0;) {
      const uint32_t index = block * m_PagesPerBlk + p;
      if (!((m_pPageFreeStatus[index / 8] >> (index % 8)) & 1)) break;
      m_pBlockLastFreeSpaceBgnPage[block] = static_cast<uint16_t>(p);
    }
  }
  return true;
}

bool StdNand::SkipPageAsFree(uint32_t block, uint32_t page) {
  if (block >= m_ImgBlocks) return false;
  // Skipping every free page takes precedence over skipping only the free tail.
  if (m_bSkipFreePages) {
    const uint32_t index = block * m_PagesPerBlk + page;
    return (m_pPageFreeStatus[index / 8] >> (index % 8)) & 1;
  }
  if (m_bSkipLastFreeSpace) return page >= m_pBlockLastFreeSpaceBgnPage[block];
  return false;
}

// The answer is the bit set in the free-page record; the return value is true either way. The
// caller clears the bit first, and a page of zero words counts as free.
bool StdNand::CheckPageFree(const uint8_t* data, uint32_t block, uint32_t page, uint16_t words) {
  const uint32_t count = (static_cast<uint32_t>(words) * m_DataWidth / 8) % 65536;
  for (uint32_t i = 0; i < count; ++i)
    if (data[i] != 0xFF) return true;
  const uint32_t index = block * m_PagesPerBlk + page;
  m_pPageFreeStatus[index / 8] = static_cast<uint8_t>(m_pPageFreeStatus[index / 8] | (1u << (index % 8)));
  return true;
}
