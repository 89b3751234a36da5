// NAND bus driver: the accelerated FPGA's sequence machine (page program and compare from buffer memory).
#include <cstdio>

#include "nand/NANDAPI.h"
#include "platform/Kernel.h"
#include "platform/Ppc8xx.h"
#include "platform/Registers.h"

using platform::RegRead32;
using platform::RegWrite32;

namespace {
constexpr uint32_t kCountAddrCycles = 0x7;
constexpr uint32_t kCountTwoByteRead = 0x10;
constexpr uint32_t kCountBus8 = 0x300;
constexpr uint32_t kCountBus16 = 0x400;
// Wait states occupy bits 12 to 14 of the count register, so only values 0 to 7 fit; the mask
// drops higher bits before they can reach neighbouring fields.
constexpr unsigned kCountWaitShift = 12;
constexpr uint32_t kCountWaitMask = 0x7000;
constexpr uint32_t kTransferWords = 0xFFFF;

constexpr uint8_t kFirstBram2Revision = 4;
constexpr uint8_t kFirstBusyWaitRevision = 6;
constexpr uint32_t kBusyWaitClocksPerUs = 48;

// These limits count status reads, not time. A program run gets about ten times as many polls as a
// compare run before its status is classified as a failure.
constexpr uint32_t kProgramPolls = 1000001;
constexpr uint32_t kComparePolls = 100001;
constexpr uint32_t kMachineFailed = 0xFF;
constexpr uint32_t kValidCompareResult = 0xFF;

// Reads of the timer-1 counter allowed for the reset hold; a counter that never moves ends the hold there.
constexpr uint32_t kTickReadLimit = 1000000;

// Classifies a status that never went idle.
uint32_t ClassifyStatus(uint32_t status, const char* who) {
  // The machine's own timeout is tested first because it applies to the whole run: the result is
  // 0xFF whatever the per-socket bits say.
  if (status & NANDHardwareAPI::kSmStatusTimeout) {
    dbgprintf("%s: SM timeout\n", who);
    return kMachineFailed;
  }
  if (status & NANDHardwareAPI::kSmStatusDutTimeout) {
    const uint32_t mask = (status & NANDHardwareAPI::kSmStatusDutTimeout) >> 4;
    dbgprintf("%s: DUT timeout, mask 0x%X\n", who, static_cast<unsigned>(mask));
    // Multiplying by 0x11 copies the socket mask into both nibbles, so mask 0x2 becomes 0x22.
    // ProgramResult later clears bits in the upper nibble only, so the lower one still names every
    // socket that stayed busy.
    return mask * 0x11;
  }
  dbgprintf("%s: unexpected failure \n", who);
  return kMachineFailed;
}
}  // namespace

void NANDHardwareAPI::SM_InitNandParameters(const NAND_API_PARMS* parms) {
  m_DataMask = 0;
  // The fields are OR-ed into one word. Five address bytes, a two-byte read, an 8-bit bus and 2
  // wait states give 0x5 | 0x10 | 0x300 | 0x2000 = 0x2315.
  uint32_t config = parms->NumAddrBytes & kCountAddrCycles;
  if (parms->TwoByteReadCmd) config |= kCountTwoByteRead;
  const bool bram2 = m_FpgaRevision >= kFirstBram2Revision;
  if (parms->DataWidth == 8) {
    m_DataMask = 0xFF;
    config |= kCountBus8;
    // The offset depends on bus width and FPGA revision. SM_DataWriteBuff8 and SM_DataCompareBuff8
    // shift it into the upper half of the start register, so this setup has to run before either
    // is called for the second buffer.
    m_SecondBufOffset = bram2 ? 0x4000 : 0x1000;
  } else if (parms->DataWidth == 16) {
    m_DataMask = 0xFFFF;
    config |= kCountBus16;
    m_SecondBufOffset = bram2 ? 0x1000 : 0x0800;
  } else {
    Raise(kErrRegister, __LINE__, "unsupported data width");
  }
  config |= (parms->WaitStates << kCountWaitShift) & kCountWaitMask;

  // The buffer-memory write between a register write and its read-back flushes the bus.
  RegWrite32(m_SM_COUNT_REG, config);
  RegWrite32(m_DATA_BRAM, 0);
  const uint32_t count = RegRead32(m_SM_COUNT_REG);
  if (count != config) Raise(kErrRegister, __LINE__, "SM_COUNT_REG verify fail");

  // The page size is cut to 16 bits before writing, and the read-back is compared with the cut
  // value.
  const uint32_t transfer = parms->PageSize & kTransferWords;
  RegWrite32(m_SM_START_ADDR_REG, transfer);
  RegWrite32(m_DATA_BRAM, 0);
  const uint32_t start = RegRead32(m_SM_START_ADDR_REG);
  if (start != transfer) Raise(kErrRegister, __LINE__, "m_SM_START_ADDR_REG verify fail");

  dbgprintf("NandAPI params: PageSize=%d\tNumAddrBytes=%d\tTwoByteReadCmd=%d\tWaitStates=%d\n",
            static_cast<int>(start & kTransferWords), static_cast<int>(count & kCountAddrCycles),
            static_cast<int>((count & kCountTwoByteRead) != 0),
            static_cast<int>((count & kCountWaitMask) >> kCountWaitShift));

  // The delay is given in microseconds and the register counts clocks at 48 per microsecond, so 10
  // us is written as 480. Without the register a nonzero delay is only reported on the debug
  // channel and has no other effect here.
  if (IsAccelerated() && m_FpgaRevision >= kFirstBusyWaitRevision) {
    RegWrite32(m_SM_BUSYWAIT_REG, parms->uSdelayBusyPoll * kBusyWaitClocksPerUs);
    dbgprintf("*m_SM_BUSYWAIT_REG = #%d(clks at 48Mhz)\n", static_cast<int>(RegRead32(m_SM_BUSYWAIT_REG)));
  } else if (parms->uSdelayBusyPoll != 0) {
    dbgprintf("*WARNNING, Delay before busy poll NOT supportted while uSdelayBusyPoll = #%d!!!!!\n",
              static_cast<int>(parms->uSdelayBusyPoll));
  }
}

void NANDHardwareAPI::SetFPGADefaults() {
  volatile uint32_t* const regs[] = {m_SM_COUNT_REG,         m_SM_START_ADDR_REG,   m_SM_SWITCH_MASK1_REG,
                                     m_SM_SWITCH_MASK2_REG,  m_SM_SWITCH_MASK3_REG, m_SM_PIN_MODE_REG};
  RegWrite32(m_SM_COUNT_REG, 0);
  RegWrite32(m_SM_START_ADDR_REG, 0);
  RegWrite32(m_SM_SWITCH_MASK1_REG, 0);
  RegWrite32(m_SM_SWITCH_MASK2_REG, 0);
  RegWrite32(m_SM_SWITCH_MASK3_REG, 0);
  RegWrite32(m_SM_START_ADDR_REG, 0);
  RegWrite32(m_SM_PIN_MODE_REG, 0);
  SM_Clear();
  if (IsDUTSpecificCESupported()) ExtPinEnable(false);
  // The read-back comes after SM_Clear and the pin change, so it checks the state that is left
  // behind, not just that the writes arrived.
  for (volatile uint32_t* reg : regs)
    if (RegRead32(reg) != 0) Raise(kErrRegister, __LINE__, "SetFPGADefaults: Register reset fail");
}

// Returns nullptr on success, otherwise a fixed text naming the first check that failed. SM_Clear
// turns that text into an error, while a direct caller can handle it without one.
const char* NANDHardwareAPI::SM_ClearCheck() {
  RegWrite32(m_SM_CTRL_REG, kSmCtrlReset);
  // Hold the reset for at least one tick of timer 1; any change of the counter (a wrap included) is one.
  const uint16_t start = ppc8xx::Timer1CounterRead();
  // The 16-bit counter is compared for inequality, so a step from 0xFFFF to 0 also ends the hold.
  // The read limit keeps a stopped timer from hanging the loop.
  for (uint32_t reads = 0; reads < kTickReadLimit && ppc8xx::Timer1CounterRead() == start; ++reads) {
  }
  RegWrite32(m_SM_CTRL_REG, 0);

  const uint32_t status = RegRead32(m_SM_CTRL_REG);
  // The timeout bit has to be tested before the general nonzero check, which would otherwise catch
  // it and report the less specific text.
  if (status & kSmStatusTimeout) return "Clear: SM busy fail";
  if (status != 0) return "Clear: SM reset failed";
  if (RegRead32(m_SM_COMP_Q_REG) != 0) return "Clear: Compare result reset failed";
  if (RegRead32(m_SM_BITERR_REG) != 0) return "Clear: BitError result reset failed";
  return nullptr;
}

void NANDHardwareAPI::SM_Clear() {
  if (const char* failure = SM_ClearCheck()) Raise(kErrRegister, __LINE__, failure);
}

// All kAddrCycles entries are copied whatever address length was configured, so the caller must
// fill the whole array. The second set starts kAddrSetWords after the first.
void NANDHardwareAPI::SM_SetNandAddr(const uint32_t words[5], bool second) {
  volatile uint32_t* const set = m_ADDR_BRAM + (second ? kAddrSetWords : 0);
  for (uint32_t k = 0; k < kAddrCycles; ++k) RegWrite32(set + k, words[k]);
}

volatile uint32_t* NANDHardwareAPI::SecondBuffer() const {
  // The pointer steps in 32-bit words, hence the division of the byte offset by 4.
  return m_FpgaRevision >= kFirstBram2Revision ? m_DATA_BRAM2 : m_DATA_BRAM + kSecondHalfBytes / 4;
}

uint32_t NANDHardwareAPI::PageBufferBytes() const {
  // Below revision 4 the two page buffers share one memory, half each.
  return m_FpgaRevision >= kFirstBram2Revision ? kBramWords * 4 : kSecondHalfBytes;
}

void NANDHardwareAPI::CopyData2BRAM(const uint8_t* src, bool second, uint32_t length) {
  // The length is checked before the first write, so an oversized page leaves the buffer unchanged
  // and cannot run from the first half into the second on revisions with one shared memory.
  if (length > PageBufferBytes()) {
    char text[80];
    std::snprintf(text, sizeof text, "CopyData2BRAM: %u bytes exceed the page buffer", static_cast<unsigned>(length));
    Raise(kErrRegister, __LINE__, text);
  }
  volatile uint32_t* const dst = second ? SecondBuffer() : m_DATA_BRAM;
  const uint32_t whole = length / 4;
  platform::RegCopyRun32(dst, src, whole);
  const uint32_t rest = length % 4;
  if (rest != 0) {
    // The last word from the bytes that exist, padded with 0xFF (never read past the source).
    uint32_t word = 0xFFFFFFFFu;
    // Bytes go in from the most significant end. With length 6, one whole word is copied and rest
    // is 2; trailing bytes 0x12 and 0x34 then give 0x1234FFFF.
    for (uint32_t b = 0; b < rest; ++b) {
      const unsigned shift = 24 - 8 * b;
      word = (word & ~(0xFFu << shift)) | (static_cast<uint32_t>(src[4 * whole + b]) << shift);
    }
    RegWrite32(dst + whole, word);
  }
}

// Starts the program run and returns without waiting; SM_ProgData_GetResult or
// SM_ProgVerData_GetResult polls for the end. The transfer setup must be in the start register
// before the control write launches the machine.
void NANDHardwareAPI::SM_DataWriteBuff8(uint32_t count, bool second) {
  uint32_t transfer = count & kTransferWords;
  if (second) transfer |= kSmSecondBuffer | (m_SecondBufOffset << 16);
  RegWrite32(m_SM_START_ADDR_REG, transfer);
  RegWrite32(m_SM_CTRL_REG, kSmCtrlProgram);
}

// The return value is always 0 and says nothing about the comparison. The outcome comes from
// SM_VerData_GetResult.
int NANDHardwareAPI::SM_DataCompareBuff8(uint32_t count, bool second, bool interleaved) {
  uint32_t transfer = count & kTransferWords;
  if (second) transfer |= kSmSecondBuffer | (m_SecondBufOffset << 16);
  RegWrite32(m_SM_START_ADDR_REG, transfer);
  RegWrite32(m_SM_CTRL_REG, interleaved ? kSmCtrlCompareInterleaved : kSmCtrlCompare);
  return 0;
}

// A short reset without the timer hold and register checks of SM_ClearCheck. The result functions
// use it after a run that did not go idle, once they have read the registers they need.
void NANDHardwareAPI::SmResetPulse() {
  RegWrite32(m_SM_CTRL_REG, kSmCtrlReset);
  RegWrite32(m_SM_CTRL_REG, 0);
}

uint8_t NANDHardwareAPI::SM_ProgData_GetResult() { return ProgramResult(nullptr); }

uint8_t NANDHardwareAPI::SM_ProgVerData_GetResult(uint32_t* bit_errors) { return ProgramResult(bit_errors); }

uint8_t NANDHardwareAPI::ProgramResult(uint32_t* bit_errors) {
  // Cleared before polling, so the caller also gets a defined count when the run succeeds or the
  // machine itself failed.
  if (bit_errors != nullptr) *bit_errors = 0;
  uint32_t status = 0;
  if (platform::RegPollRun32(m_SM_CTRL_REG, 0xFF, kProgramPolls, &status)) return 0;
  uint32_t result = ClassifyStatus(status, "ProgData_GetResult");
  if (bit_errors != nullptr && result != kMachineFailed) {
    // The status names the sockets whose page read back differently among those that stayed busy; the compare
    // result tells them apart.
    const uint32_t differed = RegRead32(m_SM_COMP_Q_REG) & result & 0xF;
    // The upper nibble keeps only sockets whose failure is not explained by a compare difference.
    // With result 0x33 and compare bits 0x1, differed is 0x1 and the result becomes 0x23: both
    // sockets failed, but only socket bit 1 stays set above.
    result &= ~(differed << 4);
    *bit_errors = RegRead32(m_SM_BITERR_REG);
  }
  SmResetPulse();
  return static_cast<uint8_t>(result);
}

uint8_t NANDHardwareAPI::SM_VerData_GetResult() {
  uint32_t status = 0;
  const bool idle = platform::RegPollRun32(m_SM_CTRL_REG, 0xFF, kComparePolls, &status);
  uint32_t result = 0;
  if (!idle) {
    result = ClassifyStatus(status, "VerData_GetResult");
    // The compare bits are collected before the reset pulse because a reset is expected to clear
    // this register, as SM_ClearCheck verifies. The read further down serves the idle path, where
    // no pulse was sent.
    result |= RegRead32(m_SM_COMP_Q_REG);
    SmResetPulse();
  }
  result |= RegRead32(m_SM_COMP_Q_REG);
  // The result is returned as one byte, so a set bit above bit 7 is raised as an error instead of
  // being silently cut off.
  if (result > kValidCompareResult) {
    dbgprintf("VerData_GetResult: SM_COMP_Q_REG return 0x%X\n", static_cast<unsigned>(result));
    Raise(kErrRegister, __LINE__, "VerData_GetResult: invalid SM_COMP_Q_REG");
  }
  return static_cast<uint8_t>(result);
}

void NANDHardwareAPI::SM_SetSwitchMask() {
  // m_DataMask is set by SM_InitNandParameters, so that must have run first for the mask to match
  // the bus width.
  RegWrite32(m_SM_SWITCH_MASK1_REG, m_DataMask);
  RegWrite32(m_SM_SWITCH_MASK2_REG, m_CtrlPinMask);
  RegWrite32(m_SM_SWITCH_MASK3_REG, m_OeWeFlags);
}

void NANDHardwareAPI::SM_ResetSwitchMask() {
  RegWrite32(m_SM_SWITCH_MASK1_REG, 0);
  RegWrite32(m_SM_SWITCH_MASK2_REG, 0);
  RegWrite32(m_SM_SWITCH_MASK3_REG, 0);
}

// Changes one flag and leaves the other count fields alone. SM_InitNandParameters rewrites the
// whole register without this flag, so interleaving has to be switched on after it.
void NANDHardwareAPI::SM_SetInterleavedVerify(bool on) {
  if (on)
    platform::RegSetBits32(m_SM_COUNT_REG, kSmCountInterleaved);
  else
    platform::RegClearBits32(m_SM_COUNT_REG, kSmCountInterleaved);
}
