/*
 * Wraps the host's FlashProgAPI for the algorithm code. LMRegisterAPI comes first; Initialize then
 * caches the register addresses, finds the board type and sets m_initialized, and the socket,
 * address-shift, oscillator and wait-state methods work through the cached pointers. Errors go
 * through ExceptionThrow, which can return, or ExcErrorMsg, which does not come back to its
 * caller. Apart from this, a fixed buffer serves aligned blocks as a stack, and a list records
 * allocations for debugging.
 */
#include "framework/LM_Phapi.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "framework/FpgaRegs.h"
#include "platform/Kernel.h"
#include "platform/Ppc8xx.h"
#include "platform/Registers.h"

namespace {
constexpr const char* kFile = "LM_Phapi";
constexpr uint16_t kLineTooManyBlocks = 128;
constexpr uint16_t kLineAllocFailed = 145;
constexpr uint16_t kLineBoardUnknown = 232;
constexpr uint16_t kLineWsBoardUnknown = 276;
constexpr uint16_t kLineWsRange = 283;
constexpr uint16_t kLineWsDefaultRange = 305;
constexpr uint16_t kLineSingleSktDut = 387;
constexpr uint16_t kLineGangMask = 423;

constexpr uint32_t kFpgaChipSelectBase = 0xFA400000u;
constexpr uint32_t kBrBaseMask = 0xFFF00000u;
constexpr unsigned kOrScyShift = 4;
constexpr uint32_t kOrScyMask = 0xF0u;
constexpr uint32_t kOr3PatchBit = 0x8000u;
constexpr uint32_t kClockWrapMs = 4294967u;
constexpr unsigned kEvtLogPiece = 85;

struct MallocRecord {
  uintptr_t address;
  uint32_t line;
  char file[100];
};

// Being local to the function, the list is built on the first call, so ResetDefaults can clear it
// during static initialization.
std::vector<std::unique_ptr<MallocRecord>>& MallocInfo() {
  static std::vector<std::unique_ptr<MallocRecord>> list;
  return list;
}

// Runs before every scheme registration (link order): the wrapper's start-up state.
struct StartUp {
  StartUp() { theLM_Phapi.ResetDefaults(); }
} g_start_up;
}  // namespace

bool LM_Phapi::m_initialized = false;
FlashProgAPI* LM_Phapi::m_flashapi_p = nullptr;
alignas(16) uint8_t LM_Phapi::KvHeapBuff[LM_Phapi::kHeapBytes];
// Entry i is the start of block i and entry pKVCurPtrNum the next free address, hence one entry
// more than kMaxBlocks.
uintptr_t LM_Phapi::pKvElements[LM_Phapi::kMaxBlocks + 1];
unsigned LM_Phapi::pKVCurPtrNum = 0;

LM_Phapi theLM_Phapi;

// The assignment resets the instance members only; m_initialized is static and has to be cleared
// by hand. The registered host and the block stack are kept.
void LM_Phapi::ResetDefaults() {
  *this = LM_Phapi();
  m_initialized = false;
  MallocInfo().clear();
}

void LM_Phapi::LMRegisterAPI(FlashProgAPI* api) {
  // A new host hands out its own register addresses: set up again on first use.
  if (api != m_flashapi_p) m_initialized = false;
  m_flashapi_p = api;
}

// m_initialized is set last, once the board is known; without a host or a known board it is not
// set, so a later call can try again.
void LM_Phapi::Initialize() {
  FlashProgAPI* api = m_flashapi_p;
  if (api == nullptr) return;
  m_skt_ctrl_reg_p = platform::Reg16At(api->RegisterAddrGet(fpga::SKT_CTRL_REG));
  m_skt_mode_reg_p = platform::Reg16At(api->RegisterAddrGet(fpga::SKT_MODE_REG));
  m_nand_mode_reg_p = platform::Reg16At(api->RegisterAddrGet(fpga::NAND_MODE_REG));
  m_fpga_ver_reg_p = platform::Reg32At(api->RegisterAddrGet(fpga::FPGA_VER_REG));
  uintptr_t ctrl = reinterpret_cast<uintptr_t>(m_skt_ctrl_reg_p);
  m_scope_pin_reg_p = platform::Reg16At((ctrl & ~uintptr_t(0xFFFF)) | fpga::kScopePinOffset);
  m_single_skt_base = api->SingleSktBaseAddrGet();
  m_gang_skt_base = api->GangSktBaseAddrGet();
  m_cmp_value_reg_p = api->CompareValueAddrGet();
  m_cmp_mask_reg_p = api->CompareMaskAddrGet();
  m_pin_ctrl_reg_p = platform::Reg32At(api->RegisterAddrGet(fpga::PIN_CTRL_REG));
  m_pin_mode_reg_p = platform::Reg32At(api->RegisterAddrGet(fpga::PIN_MODE_REG));

  // The chip select based at 0xFA400000 tells the board type, BR3 being tried before BR0. The wait
  // states found in bits 4..7 of the matching OR register become the default, e.g. 0x70 gives 7.
  if ((ppc8xx::MemCtrlRead(ppc8xx::kBR3) & kBrBaseMask) == kFpgaChipSelectBase) {
    m_board_type = 1;
    m_default_ws = static_cast<int>((ppc8xx::MemCtrlRead(ppc8xx::kOR3) & kOrScyMask) >> kOrScyShift);
  } else if ((ppc8xx::MemCtrlRead(ppc8xx::kBR0) & kBrBaseMask) == kFpgaChipSelectBase) {
    m_board_type = 2;
    m_default_ws = static_cast<int>((ppc8xx::MemCtrlRead(ppc8xx::kOR0) & kOrScyMask) >> kOrScyShift);
  } else {
    m_board_type = 0;
    ExceptionThrow(kErrBoard, kLineBoardUnknown, kFile, "unable to determine Controller Board type");
    return;
  }

  uint32_t value = 0;
  if (api->ParamGet("Debug Messages in Eventlog", &value)) m_debug_to_evtlog = value != 0;
  m_initialized = true;
}

// A new block starts where the last one ended, and its size is rounded up to whole granules, so
// kGranule + 1 bytes take two. A failed request leaves the stack unchanged.
void* LM_Phapi::AlignedBufGet(size_t size) {
  if (pKVCurPtrNum == 0) {
    uintptr_t start = reinterpret_cast<uintptr_t>(KvHeapBuff);
    pKvElements[0] = (start + kGranule - 1) & ~uintptr_t(kGranule - 1);
  }
  if (pKVCurPtrNum >= kMaxBlocks) {
    ExceptionThrow(kErrHeap, kLineTooManyBlocks, kFile, "too many elements allocated");
    return nullptr;
  }
  // An empty request still takes a granule, so that its address differs from the next block's.
  if (size == 0) size = 1;
  uintptr_t start = pKvElements[pKVCurPtrNum];
  uintptr_t limit = reinterpret_cast<uintptr_t>(KvHeapBuff) + kHeapBytes;
  size_t rounded = (size + kGranule - 1) & ~(kGranule - 1);
  // rounded < size catches a size so near the top of size_t that rounding up wrapped to a small
  // number.
  if (rounded < size || rounded > limit - start) {
    char msg[64];
    std::snprintf(msg, sizeof msg, "unable to alloc %d bytes", static_cast<int>(size));
    ExceptionThrow(kErrHeap, kLineAllocFailed, kFile, msg);
    return nullptr;
  }
  ++pKVCurPtrNum;
  pKvElements[pKVCurPtrNum] = start + rounded;
  return reinterpret_cast<void*>(start);
}

// Lowering the count is enough, as the freed start is still in pKvElements for the next request.
// Callers must release in reverse order of allocation; an empty stack is left alone.
void LM_Phapi::AlignedBufFree(void*) {
  // Strictly last-in-first-out: the most recent block goes, whatever pointer is passed.
  if (pKVCurPtrNum > 0) --pKVCurPtrNum;
}

// The host is told first. If its ExceptionThrow unwinds, the debug print is skipped; if it
// returns, so does this method, and the caller must leave on its own.
void LM_Phapi::ExceptionThrow(uint32_t code, uint16_t line, const char* file, const char* msg) {
  if (m_flashapi_p != nullptr) m_flashapi_p->ExceptionThrow(code, line, file, msg);
  if (msg != nullptr)
    dbgprintf("Error at %s line %d: %s\n", file, line, msg);
  else
    dbgprintf("Error at %s line %d\n", file, line);
}

uint16_t LM_Phapi::ActiveDUTMaskGet() {
  EnsureInitialized();
  return static_cast<uint16_t>((platform::RegRead16(m_skt_ctrl_reg_p) >> fpga::kSktCtrlDutEnableShift) & 0xF);
}

// The bit order is reversed, DUT bit 0 becoming socket bit 3: DUT mask 0x5 gives socket mask 0xA.
uint16_t LM_Phapi::ActiveSocketMaskGet() {
  uint16_t duts = ActiveDUTMaskGet();
  uint16_t sockets = 0;
  for (unsigned dut = 0; dut < 4; ++dut)
    if (duts & (1u << dut)) sockets |= static_cast<uint16_t>(1u << (3 - dut));
  return sockets;
}

// Writes *dut (1..4) in gang mode too; the return value tells whether single mode is on. A control
// value of 0x4200 gives DUT 3.
bool LM_Phapi::ActiveReadDUTGet(uint16_t* dut) {
  EnsureInitialized();
  uint16_t ctrl = platform::RegRead16(m_skt_ctrl_reg_p);
  *dut = static_cast<uint16_t>(((ctrl & fpga::kSktCtrlReadDutMask) >> fpga::kSktCtrlReadDutShift) + 1);
  return (platform::RegRead16(m_skt_mode_reg_p) & fpga::kSktModeSingle) != 0;
}

bool LM_Phapi::ActiveReadSocketGet(uint16_t* socket) {
  uint16_t dut = 0;
  bool single = ActiveReadDUTGet(&dut);
  *socket = static_cast<uint16_t>(5 - dut);
  return single;
}

// Takes dut 1..4 for both enabling and reading; 0 enables none. For dut 3, index is 2 and the bits
// 0x0200 and 0x4000 are set. Other control bits, such as the byte swap, survive.
void LM_Phapi::SetSingleSktMode(uint16_t dut) {
  EnsureInitialized();
  if (dut > 4) ExcErrorMsg(kErrRange, kLineSingleSktDut, kFile, nullptr);
  platform::RegSetBits16(m_skt_mode_reg_p, fpga::kSktModeSingle);
  uint16_t ctrl = platform::RegRead16(m_skt_ctrl_reg_p);
  ctrl = static_cast<uint16_t>(ctrl & ~(fpga::kSktCtrlReadDutMask | fpga::kSktCtrlDutEnableMask));
  if (dut != 0) {
    unsigned index = dut - 1u;
    ctrl = static_cast<uint16_t>(ctrl | (index << fpga::kSktCtrlReadDutShift) |
                                 (1u << (fpga::kSktCtrlDutEnableShift + index)));
  }
  platform::RegWrite16(m_skt_ctrl_reg_p, ctrl);
}

void LM_Phapi::SetGangSktMode(uint16_t mask) {
  EnsureInitialized();
  if (mask > 15) ExcErrorMsg(kErrRange, kLineGangMask, kFile, nullptr);
  platform::RegClearBits16(m_skt_mode_reg_p, fpga::kSktModeSingle);
  uint16_t ctrl = platform::RegRead16(m_skt_ctrl_reg_p);
  ctrl = static_cast<uint16_t>((ctrl & ~fpga::kSktCtrlDutEnableMask) | (mask << fpga::kSktCtrlDutEnableShift));
  platform::RegWrite16(m_skt_ctrl_reg_p, ctrl);
}

namespace {
void WriteBit16(volatile uint16_t* reg, uint16_t bit, bool on) {
  if (on)
    platform::RegSetBits16(reg, bit);
  else
    platform::RegClearBits16(reg, bit);
}
}  // namespace

void LM_Phapi::EnableHWByteSwap(bool on) {
  EnsureInitialized();
  WriteBit16(m_skt_ctrl_reg_p, fpga::kSktCtrlByteSwap, on);
}

// With byte swap on, the bit equals the argument; with swap off, its inverse. Call
// EnableHWByteSwap first, as a later change of the swap does not update this bit.
void LM_Phapi::EnableAddressShift(bool on) {
  EnsureInitialized();
  bool swapped = (platform::RegRead16(m_skt_ctrl_reg_p) & fpga::kSktCtrlByteSwap) != 0;
  WriteBit16(m_nand_mode_reg_p, fpga::kNandModeAddrShift, swapped ? on : !on);
}

void LM_Phapi::Set32BitAddressShift(int mode) {
  EnsureInitialized();
  platform::RegClearBits16(m_nand_mode_reg_p, fpga::kNandMode32BitAddrShift | fpga::kNandModeAddrShift);
  if (mode == 1)
    platform::RegSetBits16(m_nand_mode_reg_p, fpga::kNandMode32BitAddrShift);
  else if (mode == 0)
    platform::RegSetBits16(m_nand_mode_reg_p, fpga::kNandModeAddrShift);
}

void LM_Phapi::SetNandLegacyMode(bool on) {
  EnsureInitialized();
  WriteBit16(m_nand_mode_reg_p, fpga::kNandModeLegacy, on);
}

void LM_Phapi::SetGNGWSBit(bool on) {
  EnsureInitialized();
  WriteBit16(m_skt_mode_reg_p, fpga::kSktModeGngWs, on);
}

void LM_Phapi::ScopePinSet(bool on) {
  EnsureInitialized();
  WriteBit16(m_scope_pin_reg_p, fpga::kScopePinBit, on);
}

// Turning on sets the frequency before the enable bit, so the old frequency is not enabled in
// between; turning off clears the enable bit first. freq lands in bits 16..23, e.g. 3 as
// 0x00030000.
void LM_Phapi::OSC_Control_A31(bool on, AlgorithmTypes::OSC_FREQ_E freq) {
  EnsureInitialized();
  if (on) {
    platform::RegClearBits32(m_pin_ctrl_reg_p, fpga::kPinCtrlOscOff);
    uint32_t mode = platform::RegRead32(m_pin_mode_reg_p) & ~fpga::kPinModeOscFreqMask;
    mode |= (static_cast<uint32_t>(freq) << fpga::kPinModeOscFreqShift) & fpga::kPinModeOscFreqMask;
    platform::RegWrite32(m_pin_mode_reg_p, mode);
    platform::RegSetBits16(m_skt_mode_reg_p, fpga::kSktModeOscEnable);
  } else {
    platform::RegClearBits16(m_skt_mode_reg_p, fpga::kSktModeOscEnable);
    platform::RegSetBits32(m_pin_ctrl_reg_p, fpga::kPinCtrlOscOff);
  }
}

uint16_t LM_Phapi::FPGAVerGet() {
  EnsureInitialized();
  return static_cast<uint16_t>(platform::RegRead32(m_fpga_ver_reg_p) & 0xFFFF);
}

// A ws of -1 brings back the wait states Initialize found; otherwise 0..15 go into bits 4..7 of
// the board's OR register, e.g. 5 as 0x50.
void LM_Phapi::SetFPGAAccessWS(int ws) {
  EnsureInitialized();
  if (m_board_type == 0) {
    ExceptionThrow(kErrBoard, kLineWsBoardUnknown, kFile, "unknown Controller Board type");
    return;
  }
  if (ws == -1) {
    ws = m_default_ws;
    if (ws < 0 || ws > 15) {
      ExceptionThrow(kErrRange, kLineWsDefaultRange, kFile, nullptr);
      return;
    }
  } else if (ws < 0 || ws > 15) {
    ExceptionThrow(kErrRange, kLineWsRange, kFile, nullptr);
    return;
  }
  uintptr_t reg = m_board_type == 1 ? ppc8xx::kOR3 : ppc8xx::kOR0;
  uint32_t value = ppc8xx::MemCtrlRead(reg);
  value = (value & ~kOrScyMask) | (static_cast<uint32_t>(ws) << kOrScyShift);
  ppc8xx::MemCtrlWrite(reg, value);
  // On board type 1 a set bit 0x8000 is removed by a second write, after the new wait states are
  // in place.
  if (m_board_type == 1 && (value & kOr3PatchBit) != 0) {
    dbgprintf("LM_Phapi::SetFPGAAccessWS: patching mem controller setup\n");
    ppc8xx::MemCtrlWrite(reg, value & ~kOr3PatchBit);
  }
}

uintptr_t LM_Phapi::SingleSktBaseAddrGet() {
  EnsureInitialized();
  return m_single_skt_base;
}

uintptr_t LM_Phapi::GangSktBaseAddrGet() {
  EnsureInitialized();
  return m_gang_skt_base;
}

// A reading below the previous one counts as one wrap of the 32-bit microsecond counter, so calls
// must come less than about 71 minutes apart. After 4294967000, a reading of 5000 gives 5 +
// 4294967 = 4294972.
uint32_t LM_Phapi::ClockMS() {
  uint32_t now = ose::clock();
  if (now < m_clock_last_us) m_clock_wrap_ms += kClockWrapMs;
  m_clock_last_us = now;
  return now / 1000 + m_clock_wrap_ms;
}

// Callers such as SetSingleSktMode rely on this not returning: either the host's throw unwinds or
// abort ends the program.
void ExcErrorMsg(uint32_t code, uint16_t line, const char* file, const char* msg) {
  FlashProgAPI* api = LM_Phapi::RegisteredAPI();
  if (api != nullptr) {
    theLM_Phapi.EnsureInitialized();
    api->ExceptionThrow(code, line, file, msg);
  }
  // No host to unwind to: this can only be a module fault before the handshake.
  LM_Phapi::ExceptionThrow(code, line, file, msg);
  std::abort();
}

// Posts the non-empty lines one by one in pieces of at most 85 characters: 200 characters go out
// as 85, 85 and 30. Without a host the text goes to dbgwrite uncut.
void Post2EvtLog(const char* text) {
  FlashProgAPI* api = LM_Phapi::RegisteredAPI();
  if (text == nullptr) return;
  if (api == nullptr) {
    dbgwrite(text);
    return;
  }
  const char* p = text;
  while (*p != '\0') {
    const char* end = std::strchr(p, '\n');
    if (end == nullptr) end = std::strchr(p, '\r');
    if (end == nullptr) end = p + std::strlen(p);
    const char* line_end = end;
    while (line_end > p && line_end[-1] == '\r') --line_end;  // a CR before the LF is part of the line end
    for (const char* piece = p; piece < line_end; piece += kEvtLogPiece) {
      char buf[kEvtLogPiece + 1];
      size_t n = static_cast<size_t>(line_end - piece);
      if (n > kEvtLogPiece) n = kEvtLogPiece;
      std::memcpy(buf, piece, n);
      buf[n] = '\0';
      api->EvtLogPost(buf);
    }
    p = end;
    while (*p == '\n' || *p == '\r') ++p;
  }
}

// Output beyond 999 characters is cut off. The event log is used only once Initialize has read the
// debug setting.
void wq_printf(const char* format, ...) {
  static char buffer[1000];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (LM_Phapi::IsInitialized() && theLM_Phapi.DebugToEvtLog())
    Post2EvtLog(buffer);
  else
    dbgwrite(buffer);
}

uint16_t ActiveDUTMaskGet() { return theLM_Phapi.ActiveDUTMaskGet(); }
uint16_t ActiveSocketMaskGet() { return theLM_Phapi.ActiveSocketMaskGet(); }
void ScopePinSet(bool on) { theLM_Phapi.ScopePinSet(on); }
uintptr_t SingleSktBaseAddrGet() { return theLM_Phapi.SingleSktBaseAddrGet(); }
uintptr_t GangSktBaseAddrGet() { return theLM_Phapi.GangSktBaseAddrGet(); }
int SysEvtChk() {
  theLM_Phapi.EnsureInitialized();
  FlashProgAPI* api = LM_Phapi::RegisteredAPI();
  return api != nullptr ? api->SysEvtChk() : 0;
}

void AddMallocInfo(const void* ptr, uint32_t line, const char* file) {
  std::unique_ptr<MallocRecord> rec(new MallocRecord());
  rec->address = reinterpret_cast<uintptr_t>(ptr);
  rec->line = line;
  std::snprintf(rec->file, sizeof rec->file, "%s", file != nullptr ? file : "");
  MallocInfo().push_back(std::move(rec));
}

// Takes out the oldest record with this address, one per call; an unknown address is only logged.
void RemoveMallocInfo(const void* ptr) {
  auto& list = MallocInfo();
  for (auto it = list.begin(); it != list.end(); ++it) {
    if ((*it)->address == reinterpret_cast<uintptr_t>(ptr)) {
      list.erase(it);
      return;
    }
  }
  dbgprintf("DynPtrArray::Remove: element not in list\n");
}

void DumpMallocInfo() {
  dbgprintf("DumpMallocInfo:\n");
  for (const auto& rec : MallocInfo())
    dbgprintf("MALLOC: p=0x%" PRIXPTR ", %s line %d\n", rec->address, rec->file, static_cast<int>(rec->line));
}

unsigned MallocInfoCount() { return static_cast<unsigned>(MallocInfo().size()); }
