// NAND bus driver: self-tests of the accelerated FPGA's registers and buffer memories.
#include <cstdio>
#include <cstdlib>

#include "nand/NANDAPI.h"
#include "platform/Kernel.h"
#include "platform/Registers.h"

using platform::RegRead16;
using platform::RegWrite16;

namespace {
constexpr unsigned kTestedRegs = 7;
constexpr unsigned kPatterns = 12;
constexpr unsigned kPatternsAdvanced = 11;
// The pattern index k + r reaches 3 + 6 = 9, inside the table of 12. With seven registers, more
// than six passes would read past its end.
constexpr unsigned kPassesPerIteration = 4;
constexpr unsigned kRegIterations = 1000;
constexpr uint16_t kLowByteOnly = 0x00FF;  // PIN_CTRL2_REG: only its low byte is compared

constexpr unsigned kBramIterations = 1000;
// The work buffer feeds both data memories: the first kBramWords words go to one and the next
// kBramWords to the other, so it must hold at least twice kBramWords.
constexpr uint32_t kWorkWords = 4096;
constexpr uint32_t kWorkBytes = kWorkWords * 4;
constexpr uint32_t kAddrBramWords = 16;
constexpr uint32_t kWorkSeed[8] = {0x12345678u, 0x00000000u, 0xFFFFFFFFu, 0x55555555u,
                                   0xAAAAAAAAu, 0x55AA55AAu, 0x00FF00FFu, 0xFF00FF00u};
constexpr uint8_t kFirstBram2Revision = 4;

enum BramFailure : int {
  kBramArithmetic = 1,
  kBram2Arithmetic = 2,
  kBramCopy = 50,
  kAddrBramCopy = 51,
  kBram2Copy = 52,
};

// Advanced by every run; a later run starts where the last one ended.
uint16_t FpgaRegTestPatterns[kPatterns] = {0x1234, 0x0000, 0xFFFF, 0x5555, 0xAA55, 0x55AA,
                                           0x00FF, 0xFF00, 0xABCD, 0xDEAD, 0xBEEF, 0x0000};
uint16_t g_saved_regs[kTestedRegs];

// The products k * factor of the words from bram on go out and are checked in chunks built on the stack.
constexpr uint32_t kChunkWords = 256;

// Fills at most one chunk and returns its length, which the caller adds to its position. For first
// 256 and factor 3 the chunk starts with 768, 771. Callers keep first below words, since the
// unsigned subtraction would wrap otherwise; products wrap modulo 2^32 alike when writing and
// checking.
uint32_t Products(uint32_t* chunk, uint32_t first, uint32_t words, uint32_t factor) {
  const uint32_t n = words - first < kChunkWords ? words - first : kChunkWords;
  for (uint32_t i = 0; i < n; ++i) chunk[i] = (first + i) * factor;
  return n;
}

void WriteProducts(volatile uint32_t* bram, uint32_t factor, uint32_t words = NANDHardwareAPI::kBramWords) {
  uint32_t chunk[kChunkWords];
  for (uint32_t k = 0; k < words;) {
    const uint32_t n = Products(chunk, k, words, factor);
    platform::RegWriteRun32(bram + k, chunk, n);
    k += n;
  }
}

bool ProductsMatch(const volatile uint32_t* bram, uint32_t factor) {
  uint32_t chunk[kChunkWords];
  for (uint32_t k = 0; k < NANDHardwareAPI::kBramWords;) {
    const uint32_t n = Products(chunk, k, NANDHardwareAPI::kBramWords, factor);
    // A count below n means a word differed, and the check stops at that chunk.
    if (platform::RegMatchRun32(bram + k, chunk, n) != n) return false;
    k += n;
  }
  return true;
}

void CopyWords(volatile uint32_t* bram, const uint32_t* work, uint32_t words) {
  platform::RegWriteRun32(bram, work, words);
}

bool WordsMatch(const volatile uint32_t* bram, const uint32_t* work, uint32_t words) {
  return platform::RegMatchRun32(bram, work, words) == words;
}

// Factor 0 makes every product zero, so the chunked writer doubles as a clear routine.
void ClearWords(volatile uint32_t* bram, uint32_t words) { WriteProducts(bram, 0, words); }
}  // namespace

void NANDHardwareAPI::FPGARegisterTest() {
  dbgprintf("FPGARegisterTest\n");
  volatile uint16_t* const regs[kTestedRegs] = {m_CompareValuePort, m_SktValueReg[0], m_SktValueReg[1],
                                                m_SktValueReg[2],   m_SktValueReg[3], m_SktValueEnableReg,
                                                m_PinCtrl2Reg};
  // The registers hold live settings that the patterns overwrite, so they are saved here and put
  // back before any error is raised.
  for (unsigned r = 0; r < kTestedRegs; ++r) g_saved_regs[r] = RegRead16(regs[r]);

  int code = 0;
  for (unsigned iteration = 0; iteration < kRegIterations; ++iteration) {
    for (unsigned k = 0; k < kPassesPerIteration; ++k) {
      // All registers are written before any is read back, so a write that also changes another
      // register shows up as a difference.
      for (unsigned r = 0; r < kTestedRegs; ++r) RegWrite16(regs[r], FpgaRegTestPatterns[k + r]);
      // The last differing register of a pass names the failure.
      for (unsigned r = 0; r < kTestedRegs; ++r) {
        const uint16_t compared = r == kTestedRegs - 1 ? kLowByteOnly : 0xFFFF;
        // XOR leaves the differing bits and the mask selects those that count: for the last
        // register 0x1234 against 0xAB34 passes. The loops do not stop at a failure, so a later
        // failing pass replaces the code of an earlier one.
        if (((RegRead16(regs[r]) ^ FpgaRegTestPatterns[k + r]) & compared) != 0) code = static_cast<int>(r + 1);
      }
    }
    // Each iteration adds 1 to the patterns, wrapping from 0xFFFF to 0. After one run of 1000
    // iterations 0x1234 has become 0x161C.
    for (unsigned p = 0; p < kPatternsAdvanced; ++p) ++FpgaRegTestPatterns[p];
  }

  for (unsigned r = 0; r < kTestedRegs; ++r) RegWrite16(regs[r], g_saved_regs[r]);
  if (code != 0) {
    char text[48];
    std::snprintf(text, sizeof text, "FPGARegisterTest failed - code %d\n", code);
    Raise(kErrRegister, __LINE__, text);
  }
  FPGATest_BRAM();
}

// Destroys the contents of the data and address memories and leaves them zero, so nothing loaded
// there earlier survives the test.
void NANDHardwareAPI::FPGATest_BRAM() {
  dbgprintf("FPGATest_BRAM\n");
  void* block = m_flashapi_p->MemAlloc(kWorkBytes);
  if (block == nullptr) Raise(kErrSetup, __LINE__, "FPGATest_BRAM: no memory for the work buffer");
  uint32_t* const work = static_cast<uint32_t*>(block);
  for (uint32_t w = 0; w < kWorkWords; ++w) work[w] = kWorkSeed[w % 8];

  const bool bram2 = m_FpgaRevision >= kFirstBram2Revision;
  int code = 0;
  for (uint32_t i = 0; i < kBramIterations && code == 0; ++i) {
    WriteProducts(m_DATA_BRAM, i);
    // The second memory uses a different factor and both are filled before either is checked. At i
    // = 5 word 3 must read 15 in the first and 18 in the second, so two memories answering as one
    // would be noticed.
    if (bram2) WriteProducts(m_DATA_BRAM2, i + 1);
    if (!ProductsMatch(m_DATA_BRAM, i))
      code = kBramArithmetic;
    else if (bram2 && !ProductsMatch(m_DATA_BRAM2, i + 1))
      code = kBram2Arithmetic;
  }

  // Skipped when the arithmetic test has already set a code, so the first failure found is the one
  // reported.
  for (uint32_t j = 0; j < kBramIterations && code == 0; ++j) {
    CopyWords(m_DATA_BRAM, work, kBramWords);
    CopyWords(m_ADDR_BRAM, work, kAddrBramWords);
    if (bram2) CopyWords(m_DATA_BRAM2, work + kBramWords, kBramWords);
    if (!WordsMatch(m_DATA_BRAM, work, kBramWords))
      code = kBramCopy;
    else if (!WordsMatch(m_ADDR_BRAM, work, kAddrBramWords))
      code = kAddrBramCopy;
    else if (bram2 && !WordsMatch(m_DATA_BRAM2, work + kBramWords, kBramWords))
      code = kBram2Copy;
    // Random increments give the next round new data in every word. The addition wraps modulo
    // 2^32, and the comparison uses the same buffer, so the values need not be predictable.
    for (uint32_t w = 0; w < kWorkWords; ++w) work[w] += static_cast<uint32_t>(std::rand());
  }

  // Clearing and freeing come before the code is examined, so a failed test also leaves zeroed
  // memories and returns its work buffer.
  ClearWords(m_DATA_BRAM, kBramWords);
  ClearWords(m_ADDR_BRAM, kAddrBramWords);
  if (bram2) ClearWords(m_DATA_BRAM2, kBramWords);
  m_flashapi_p->MemFree(block);

  if (code != 0) {
    char text[40];
    std::snprintf(text, sizeof text, "FPGATest_BRAM failed - code %d", code);
    Raise(kErrRegister, __LINE__, text);
  }
}
