// Standard NAND algorithm: verify with its bit-error allowance and read, on the plain path.
#include <cstdio>

#include "bbm/BadBlockMgr.h"
#include "codec/ByteOrder.h"
#include "framework/FpgaRegs.h"
#include "framework/LM_Phapi.h"
#include "nand/NANDAPI.h"
#include "nand/NandCommands.h"
#include "nand/StdNandResults.h"
#include "nand/stdnand.h"
#include "platform/Kernel.h"
#include "platform/Registers.h"

using namespace stdnand_result;

namespace {
// Verifies programmed blocks against the image, forgiving a limited number of differing bits, and
// reads blocks back into image buffers. Verify hands the walk to the sequence machine or to
// Verify_Std, which goes through blocks and pages and compares each page either with one shared
// buffer or with a buffer for each socket. Results travel upward as an int: zero lets the next
// step run, a nonzero value ends the loops. ProcessVerifyBitFail applies the same allowance to the
// counters of the sequence machine. Read follows the same block and page order, but takes data
// from a single socket's port.
constexpr const char* kFile = "stdnand";
constexpr uint32_t kErrParam = 553;
// Tested in ResetFlags at the end of VerifyBlock_Std, so the die reset also follows a block that
// failed or was stopped.
constexpr uint32_t kResetDieAfterVerifyBlock = 1u << 4;
constexpr uint32_t kHostOpReadCode = 13;
constexpr uint32_t kSmCounterMax = 0xF;  // the sequence machine's bit-error counters saturate here

// XOR leaves a one for each differing bit, and x & (x - 1) clears the lowest one, so the loop runs
// once per difference. For 0x00F0 and 0x00F5, x goes 5, 4, 0 and the result is 2.
unsigned BitsDiffering(uint16_t a, uint16_t b) {
  unsigned n = 0;
  for (uint16_t x = static_cast<uint16_t>(a ^ b); x != 0; x = static_cast<uint16_t>(x & (x - 1))) ++n;
  return n;
}
}  // namespace

// OTP is checked only after the main array has passed, and the last reset runs only while the
// result is still zero. A failing Verify_Std has already done its own reset.
int StdNand::Verify(ImagePageInfo& info) {
  RequireScanned();
  SwitchToDie(0, nullptr);
  SetChipECC(0);
  int r = UseSequenceMachine() ? Verify_SM(info) : Verify_Std(info);
  if (r == 0 && m_otp_info_p != nullptr) r = VerifyOTP(info);
  if (r == 0 && ResetDevice() != 0) r = kResultVerifyFail;
  return r;
}

int StdNand::Verify_Std(ImagePageInfo& info) {
  FlashProgAPI* api = m_flash_prog_api_p;
  dbgprintf("StdNand::Verify() blk %d to %d\n", static_cast<int>(info.start_blk),
            static_cast<int>(info.start_blk + info.num_blks - 1));
  uint32_t end = info.start_blk + info.num_blks;
  const HostCurrentOp* op = api->CurrentOpGet();
  // The block limit depends on the host operation: a read operation is bounded by the blocks to
  // read, other operations, or none, by the blocks to program. With start 100, 50 blocks and a
  // limit of 120, blocks 100 to 119 are walked, although the line logged above says 100 to 149.
  const uint32_t cap = (op != nullptr && op->op == kHostOpReadCode) ? m_bb_mgr_p->NumBlocksReadGet()
                                                                     : m_bb_mgr_p->NumBlocksProgGet();
  if (cap < end) end = cap;
  CeLow();
  // A block that the scheme's stop ended: the walk's own result for it would be a verify failure.
  bool scheme_stop = false;
  int r = WalkSelectedBlocks(kSelectProgram, info.start_blk, end, kResultVerifyFail,
                             [&](uint32_t b, const uint32_t* dieblk, const uint32_t*) {
                               const int block_result = VerifyBlock_Std(info, b, dieblk);
                               // Assigned again for each block, so after the walk it describes the
                               // last block visited.
                               scheme_stop = block_result == kResultStopped;
                               return block_result;
                             });
  if (scheme_stop) r = kResultStopped;
  // Runs whatever the walk returned, and comes last so that a failed reset takes precedence over a
  // stop.
  if (ResetDevice() != 0) r = kResultVerifyFail;
  return r;
}

int StdNand::VerifyBlock_Std(ImagePageInfo& info, uint32_t block, const uint32_t dieblk[4]) {
  // With on-chip ECC active, the last m_SpareSize words of a page are left out of the comparison.
  const uint32_t skipped = QueryExpOnChipECCState(static_cast<int>(block)) != 0 ? m_SpareSize : 0;
  int r = 0;
  for (uint32_t p = 0; p < m_PagesPerBlk && r == 0; ++p) {
    const uint32_t n = m_bb_mgr_p->NumWordsProgPerPageGet(block, p);
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SHARED;
    uint8_t* data[4] = {nullptr, nullptr, nullptr, nullptr};
    // The host told the scheme to stop.
    if (m_bb_mgr_p->PageDataGet(block, p, mode, data, info) != 0) {
      r = kResultStopped;
      break;
    }
    // One bit per socket. Zero means that no socket takes part, so the page is passed over without
    // being opened; 0xF means that all four do, and the socket selection can stay as it is.
    const uint8_t s = static_cast<uint8_t>(CheckDutlife(mode, data) & 0xF);
    if (s == 0) continue;
    if (s != 0xF) SetDutsState(s);
    // The test keeps the unsigned subtraction from wrapping: 1056 words less 32 gives 1024, but 16
    // less 32 gives 0.
    const uint32_t words = n > skipped ? n - skipped : 0;
    if (OpenPageForRead(block, dieblk, p, true) != 0)
      r = kResultOpenFail;
    else if (mode == BadBlockMgr::DATA_MODE_SHARED)
      r = PageVerifyGang(block, p, data[0], words);
    else if (mode == BadBlockMgr::DATA_MODE_PER_SOCKET)
      r = PageVerifySet(block, p, data, words);
    // Reached after a failed open or compare too, so a narrowed socket selection does not leak
    // into the next page or the die reset.
    if (s != 0xF) SetDutsState(0xFF);
  }
  if ((m_dev_parms_p->ResetFlags & kResetDieAfterVerifyBlock) && ResetDie() != 0) r = kResultVerifyFail;
  return r;
}

// Compares one buffer with all sockets at once. Bits 0 to 3 of the returned flags name the sockets
// that failed; with a nonzero allowance, out also receives the details for each socket.
int StdNand::PageVerifyGang(uint32_t block, uint32_t page, const uint8_t* data, uint32_t words) {
  uint32_t out[4] = {0, 0, 0, 0};
  platform::RegWrite16(m_cmp_mask_reg_p, m_DataCompMask);
  const int allowed = static_cast<int>(m_ErrBitsAllowed);
  uint16_t f;
  if (m_DataWidth == 8) {
    f = allowed != 0 ? m_nand_api_p->DataCompareBuff8(data, words, allowed, out)
                     : m_nand_api_p->DataCompareBuff8(data, words);
  } else {
    // 16-bit cells by value: each word is two bytes in the buffer's order.
    FlashProgAPI* api = m_flash_prog_api_p;
    // The two extra bytes keep the request above zero when there are no words to compare.
    uint16_t* cells = static_cast<uint16_t*>(api->MemAlloc(words * 2 + 2));
    if (cells == nullptr) ExcErrorMsg(kErrParam, __LINE__, kFile, "No enough memory for the 16-bit compare buffer");
    for (uint32_t i = 0; i < words; ++i) cells[i] = bytes::LoadBE16(data + 2 * i);
    f = allowed != 0 ? m_nand_api_p->DataCompareBuff16(cells, words, allowed, out)
                     : m_nand_api_p->DataCompareBuff16(cells, words);
    api->MemFree(cells);
  }
  int r = 0;
  if ((f & 0xFFFF) != 0) {
    // A zero from MisCompare makes the page fail. Otherwise r stays zero and the caller goes on to
    // the next page.
    if (MisCompare(VERIFY, static_cast<uint8_t>(f & 0xFF), DeviceAddrCompute(block, page),
                   platform::RegRead16(m_cmp_value_reg_p)) == 0)
      r = kResultVerifyFail;
    if (allowed != 0) {
      char text[160];
      for (unsigned i = 0; i < 4; ++i) {
        if (!(f & (1u << i))) continue;
        // The top byte of out holds the bit count and the lower 24 bits the byte position:
        // 0x03000210 prints 3 errors and byte 528.
        std::snprintf(text, sizeof text,
                      "Dut#%d found ErrorBits#%d till byte#%d (in one page), block=#%d, page=#%d\n",
                      static_cast<int>(i), static_cast<int>(out[i] >> 24), static_cast<int>(out[i] & 0xFFFFFF),
                      static_cast<int>(block), static_cast<int>(page));
        m_flash_prog_api_p->EvtLogPost(text);
      }
    }
  }
  return r;
}

// Compares four separate buffers in runs that end at the first mismatch, and adds up the differing
// bits of each socket over the whole page. Each run handles at least one word, so next always
// advances.
int StdNand::PageVerifySet(uint32_t block, uint32_t page, uint8_t* const data[4], uint32_t words) {
  platform::RegWrite16(m_cmp_mask_reg_p, m_DataCompMask);
  unsigned counts[4] = {0, 0, 0, 0};
  uint16_t reported = 0;  // sockets already reported for this page
  uint16_t cells[4 * kSocketWordsChunk];
  for (uint32_t next = 0; next < words;) {
    // Words up to the first that differs on a socket; that one is looked at here.
    const uint32_t n = words - next < kSocketWordsChunk ? words - next : kSocketWordsChunk;
    SocketWords(data, next, n, cells);
    uint16_t f = 0;
    const uint32_t made =
        platform::RegSocketCompareRun16(m_nand_api_p->m_SktValueReg, m_nand_api_p->m_NandModeReg,
                                        fpga::kNandModePerDutCompare, m_nand_api_p->m_GangSktPort, 0xF, cells, n, &f);
    next += made;
    if (f == 0) continue;
    const uint32_t j = next - 1;
    // Cells hold four sockets per word, and made includes the word that differed. If a run from 0
    // stops at word 5, made is 6, j is 5 and the expected values start at cells + 20.
    const uint16_t* expected = cells + 4 * (made - 1);
    for (unsigned s = 0; s < 4; ++s) {
      // A socket without a buffer is parked: nothing is compared for it.
      if (!(f & (1u << s)) || data[s] == nullptr || counts[s] > m_ErrBitsAllowed) continue;
      const uint16_t got = platform::RegRead16(m_SktDataReg[s]);
      // On 8-bit parts the upper byte is ignored: expected 0x00A5 against 0xFFA4 counts one bit,
      // not nine.
      const uint16_t mask = m_DataWidth == 8 ? 0x00FF : 0xFFFF;
      counts[s] += BitsDiffering(static_cast<uint16_t>(expected[s] & mask), static_cast<uint16_t>(got & mask));
    }
    uint8_t over = 0;
    for (unsigned s = 0; s < 4; ++s)
      if (counts[s] > m_ErrBitsAllowed && !(reported & (1u << s))) over = static_cast<uint8_t>(over | (1u << s));
    if (over == 0) continue;
    reported = static_cast<uint16_t>(reported | over);
    if (m_ErrBitsAllowed != 0) {
      char text[160];
      for (unsigned i = 0; i < 4; ++i) {
        if (!(over & (1u << i))) continue;
        std::snprintf(text, sizeof text,
                      "Dut#%d found ErrorBits#%d till byte#%d (in one page), block=#%d, page =#%d\n",
                      static_cast<int>(i), static_cast<int>(counts[i]), static_cast<int>(j),
                      static_cast<int>(block), static_cast<int>(page));
        m_flash_prog_api_p->EvtLogPost(text);
      }
    }
    // The page address: the word index has no field of its own in the address format.
    if (MisCompare(VERIFY, over, DeviceAddrCompute(block, page), 0) == 0) return kResultVerifyFail;
  }
  return 0;
}

uint16_t StdNand::ProcessVerifyBitFail(uint32_t block, uint32_t page, uint16_t result) {
  return ProcessVerifyBitFail(block, page, result, platform::RegRead32(m_nand_api_p->m_SM_BITERR_REG));
}

// Clears the flag of each socket whose count is within the allowance. A socket with its flag in
// bits 4 to 7 set is left alone, and with all counters zero the result returns unchanged. With
// result 0x03, counters 0x52 and an allowance of 4, socket bit 0 (2 errors) is cleared, bit 1 (5
// errors) stays, and 0x02 returns.
uint16_t StdNand::ProcessVerifyBitFail(uint32_t block, uint32_t page, uint16_t result, uint32_t e) {
  if (e == 0) return result;
  char text[96];
  for (unsigned i = 0; i < 4; ++i) {
    if (!(result & (1u << i)) || (result & (1u << (i + 4)))) continue;
    const uint32_t n = (e >> (4 * i)) & 0xF;
    // A saturated counter may stand for any larger count: it is never forgiven.
    const bool forgiven = n <= m_ErrBitsAllowed && n < kSmCounterMax;
    // The printed socket number runs opposite to the bit number: bit 0 is Skt4 and bit 3 is Skt1.
    std::snprintf(text, sizeof text, "Verify blk %d page %d - %s Skt%d (%d bit-errors)", static_cast<int>(block),
                  static_cast<int>(page), forgiven ? "pass" : "fail", static_cast<int>(4 - i), static_cast<int>(n));
    if (!forgiven) {
      m_flash_prog_api_p->EvtLogPost(text);
    } else {
      result = static_cast<uint16_t>(result & ~(1u << i));
      dbgprintf("%s", text);
    }
  }
  return result;
}

// Fills the image buffers page by page. The device is reset even after a failure or a stop, and
// the new image is announced only if everything, including that reset, succeeded.
int StdNand::Read(ImagePageInfo& info) {
  RequireScanned();
  FlashProgAPI* api = m_flash_prog_api_p;
  uint32_t end = info.start_blk + info.num_blks;
  const uint32_t cap = m_bb_mgr_p->NumBlocksReadGet();
  if (cap < end) end = cap;
  dbgprintf("StdNand::Read()  blk %d to %d\n", static_cast<int>(info.start_blk), static_cast<int>(end - 1));
  m_bReadDone = true;
  SwitchToDie(0, nullptr);
  CeLow();
  // The socket on the single-socket data port: its data is taken only in the pass of its own die.
  volatile uint16_t* ctrl = platform::Reg16At(api->RegisterAddrGet(fpga::SKT_CTRL_REG));
  const unsigned read_dut = (platform::RegRead16(ctrl) & fpga::kSktCtrlReadDutMask) >> fpga::kSktCtrlReadDutShift;
  volatile uint16_t* port = m_nand_api_p->m_SingleSktPort;
  int r = 0;
  for (uint32_t b = info.start_blk; b < end && r == 0; ++b) {
    // Polled once per block, so a stop takes effect between blocks and never in the middle of a
    // page.
    if (api->SysEvtChk() != 0) {
      r = kResultStopped;
      break;
    }
    uint32_t phys[4], dieblk[4];
    int die[4];
    BlockNumTranslate(b, phys, dieblk, die);
    for (unsigned d = 0; d < DieCount() && r == 0; ++d) {
      // With several dies, a block is read only in the pass for the die that holds it on the
      // selected socket; the other passes would fetch data for other sockets.
      if (DieCount() > 1 && die[read_dut] != static_cast<int>(d)) continue;
      if (!CheckDieExist(static_cast<int>(d), die) || !SwitchToDie(static_cast<int>(d), die)) continue;
      for (uint32_t p = 0; p < m_PagesPerBlk; ++p) {
        uint8_t* dest = nullptr;
        const uint32_t n = m_bb_mgr_p->NumWordsReadPerPageGet(b, p);
        m_bb_mgr_p->PageDataGetRead(b, p, dest, info);
        if (dest == nullptr) continue;
        if (OpenPageForRead(b, dieblk, p) != 0) {
          r = kResultReadFail;
          // Leaves only the page loop; the die and block loops end because r is no longer zero.
          break;
        }
        if (m_DataWidth == 8) {
          for (uint32_t j = 0; j < n; ++j) dest[j] = static_cast<uint8_t>(platform::RegRead16(port) & 0xFF);
        } else {
          // Here n counts 16-bit words, so the destination must hold 2 * n bytes; the 8-bit branch
          // needs n.
          for (uint32_t j = 0; j < n; ++j) bytes::StoreBE16(dest + 2 * j, platform::RegRead16(port));
        }
      }
    }
  }
  if (r == 0 && m_otp_info_p != nullptr) r = ReadOTP(info);
  if (ResetDevice() != 0) r = kResultReadFail;
  if (r == 0) m_bb_mgr_p->NewImageDataNotify();
  return r;
}
