// The one seam through which every hardware register access goes.
#pragma once
#include <cstdint>

namespace platform {

uint16_t RegRead16(const volatile uint16_t* reg);
void RegWrite16(volatile uint16_t* reg, uint16_t value);
uint32_t RegRead32(const volatile uint32_t* reg);
void RegWrite32(volatile uint32_t* reg, uint32_t value);

inline volatile uint16_t* Reg16At(uintptr_t addr) { return reinterpret_cast<volatile uint16_t*>(addr); }
inline volatile uint32_t* Reg32At(uintptr_t addr) { return reinterpret_cast<volatile uint32_t*>(addr); }

// Read-modify-write helpers.
inline void RegSetBits16(volatile uint16_t* reg, uint16_t bits) { RegWrite16(reg, RegRead16(reg) | bits); }
inline void RegClearBits16(volatile uint16_t* reg, uint16_t bits) {
  RegWrite16(reg, static_cast<uint16_t>(RegRead16(reg) & ~bits));
}
inline void RegSetBits32(volatile uint32_t* reg, uint32_t bits) { RegWrite32(reg, RegRead32(reg) | bits); }
inline void RegClearBits32(volatile uint32_t* reg, uint32_t bits) { RegWrite32(reg, RegRead32(reg) & ~bits); }

// RegPollSpinRun16 reads reg up to limit times until a read is 0 (then true), spinning SpinDelay(spin) after each
// read that is not; *value is the last value read (untouched when limit is 0).
// Per-socket data cycles, words[4 * j + s] socket s's value of word j. RegSocketWriteRun16, per word: writes the
// four values to value_regs, reads enable_reg (saved), writes 0xFFFF to it, writes 0 to data_reg, writes the saved
// value back and writes 0 to the four value_regs. RegSocketCompareRun16, per word: writes the four values to
// value_regs, reads mode_reg (saved), writes it with mode_bits set, reads flags_reg, writes the saved value back and
// writes 0 to the four value_regs; it ends after the first word whose read has bits of flags_mask, answers how many
// words it made and leaves that read & flags_mask in *flags (0 when no word had any).
// Runs of accesses. RegWriteRun8 writes each byte in order to one 16-bit register (the byte in the low half).
// RegCompareRun8 writes each byte in order to value_reg and reads flags_reg after each; the reads ORed.
// RegCopyRun32 writes words 32-bit words of bytes, most significant byte first, to the registers from reg on.
// RegPollRun32 reads reg up to limit times until a read has (value & mask) == 0 and answers whether one had;
// *value is the last value read.
// RegWriteRun32 writes n 32-bit words in order to the registers from reg on. RegMatchRun32 reads the registers
// from reg on in order and compares each with its word; it stops after the first that differs and answers how
// many matched (n when all did).
// RegMaskedCompareRun16 makes per word i a write of masks[i] to mask_reg, of values[i] to value_reg and a read of
// flags_reg into flags[i].
// RegReadRun16 reads reg up to n times and stops after the first nonzero read; it answers how many reads it made
// and leaves the last read in *value (0 when every read was).
// RegSocketAddressRun16, per word: writes the four values to value_regs, reads enable_reg (saved), writes 0xFFFF
// to it, sets ale_mask in control_reg (read, then written), writes 0 to data_reg, clears ale_mask in control_reg
// (read, then written), writes the saved value back and writes 0 to the four value_regs.
void SpinDelay(uint32_t iterations);  // below; the board's poll runs spin with it
#if defined(LM_PLATFORM_TARGET)
inline bool RegPollSpinRun16(const volatile uint16_t* reg, uint32_t limit, uint32_t spin, uint16_t* value) {
  for (uint32_t i = 0; i < limit; ++i) {
    *value = *reg;
    if (*value == 0) return true;
    SpinDelay(spin);
  }
  return false;
}
inline void RegSocketWriteRun16(volatile uint16_t* const value_regs[4], volatile uint16_t* enable_reg,
                                volatile uint16_t* data_reg, const uint16_t* words, uint32_t n) {
  for (uint32_t j = 0; j < n; ++j, words += 4) {
    for (unsigned s = 0; s < 4; ++s) *value_regs[s] = words[s];
    const uint16_t saved = *enable_reg;
    *enable_reg = 0xFFFF;
    *data_reg = 0;
    *enable_reg = saved;
    for (unsigned s = 0; s < 4; ++s) *value_regs[s] = 0;
  }
}
inline uint32_t RegSocketCompareRun16(volatile uint16_t* const value_regs[4], volatile uint16_t* mode_reg,
                                      uint16_t mode_bits, const volatile uint16_t* flags_reg, uint16_t flags_mask,
                                      const uint16_t* words, uint32_t n, uint16_t* flags) {
  *flags = 0;
  for (uint32_t j = 0; j < n; ++j, words += 4) {
    for (unsigned s = 0; s < 4; ++s) *value_regs[s] = words[s];
    const uint16_t saved = *mode_reg;
    *mode_reg = static_cast<uint16_t>(saved | mode_bits);
    const uint16_t f = static_cast<uint16_t>(*flags_reg & flags_mask);
    *mode_reg = saved;
    for (unsigned s = 0; s < 4; ++s) *value_regs[s] = 0;
    if (f != 0) {
      *flags = f;
      return j + 1;
    }
  }
  return n;
}
inline void RegWriteRun8(volatile uint16_t* reg, const uint8_t* bytes, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) *reg = bytes[i];
}
inline uint16_t RegCompareRun8(volatile uint16_t* value_reg, const volatile uint16_t* flags_reg, const uint8_t* bytes,
                               uint32_t n) {
  uint16_t flags = 0;
  for (uint32_t i = 0; i < n; ++i) {
    *value_reg = bytes[i];
    flags = static_cast<uint16_t>(flags | *flags_reg);
  }
  return flags;
}
inline void RegCopyRun32(volatile uint32_t* reg, const uint8_t* bytes, uint32_t words) {
  for (uint32_t i = 0; i < words; ++i, bytes += 4)
    reg[i] = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
}
inline bool RegPollRun32(const volatile uint32_t* reg, uint32_t mask, uint32_t limit, uint32_t* value) {
  for (uint32_t i = 0; i < limit; ++i) {
    *value = *reg;
    if ((*value & mask) == 0) return true;
  }
  return false;
}
inline void RegWriteRun32(volatile uint32_t* reg, const uint32_t* words, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) reg[i] = words[i];
}
inline uint32_t RegMatchRun32(const volatile uint32_t* reg, const uint32_t* words, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i)
    if (reg[i] != words[i]) return i;
  return n;
}
inline void RegMaskedCompareRun16(volatile uint16_t* mask_reg, volatile uint16_t* value_reg,
                                  const volatile uint16_t* flags_reg, const uint16_t* masks, const uint16_t* values,
                                  uint16_t* flags, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    *mask_reg = masks[i];
    *value_reg = values[i];
    flags[i] = *flags_reg;
  }
}
inline uint32_t RegReadRun16(const volatile uint16_t* reg, uint32_t n, uint16_t* value) {
  *value = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint16_t v = *reg;
    if (v != 0) {
      *value = v;
      return i + 1;
    }
  }
  return n;
}
inline void RegSocketAddressRun16(volatile uint16_t* const value_regs[4], volatile uint16_t* enable_reg,
                                  volatile uint32_t* control_reg, uint32_t ale_mask, volatile uint16_t* data_reg,
                                  const uint16_t* words, uint32_t n) {
  for (uint32_t j = 0; j < n; ++j, words += 4) {
    for (unsigned s = 0; s < 4; ++s) *value_regs[s] = words[s];
    const uint16_t saved = *enable_reg;
    *enable_reg = 0xFFFF;
    *control_reg = *control_reg | ale_mask;
    *data_reg = 0;
    *control_reg = *control_reg & ~ale_mask;
    *enable_reg = saved;
    for (unsigned s = 0; s < 4; ++s) *value_regs[s] = 0;
  }
}
#else
bool RegPollSpinRun16(const volatile uint16_t* reg, uint32_t limit, uint32_t spin, uint16_t* value);
void RegSocketWriteRun16(volatile uint16_t* const value_regs[4], volatile uint16_t* enable_reg,
                         volatile uint16_t* data_reg, const uint16_t* words, uint32_t n);
uint32_t RegSocketCompareRun16(volatile uint16_t* const value_regs[4], volatile uint16_t* mode_reg, uint16_t mode_bits,
                               const volatile uint16_t* flags_reg, uint16_t flags_mask, const uint16_t* words,
                               uint32_t n, uint16_t* flags);
void RegWriteRun8(volatile uint16_t* reg, const uint8_t* bytes, uint32_t n);
uint16_t RegCompareRun8(volatile uint16_t* value_reg, const volatile uint16_t* flags_reg, const uint8_t* bytes,
                        uint32_t n);
void RegCopyRun32(volatile uint32_t* reg, const uint8_t* bytes, uint32_t words);
bool RegPollRun32(const volatile uint32_t* reg, uint32_t mask, uint32_t limit, uint32_t* value);
void RegWriteRun32(volatile uint32_t* reg, const uint32_t* words, uint32_t n);
uint32_t RegMatchRun32(const volatile uint32_t* reg, const uint32_t* words, uint32_t n);
void RegMaskedCompareRun16(volatile uint16_t* mask_reg, volatile uint16_t* value_reg, const volatile uint16_t* flags_reg,
                           const uint16_t* masks, const uint16_t* values, uint16_t* flags, uint32_t n);
uint32_t RegReadRun16(const volatile uint16_t* reg, uint32_t n, uint16_t* value);
void RegSocketAddressRun16(volatile uint16_t* const value_regs[4], volatile uint16_t* enable_reg,
                           volatile uint32_t* control_reg, uint32_t ale_mask, volatile uint16_t* data_reg,
                           const uint16_t* words, uint32_t n);
#endif

// One iteration of a busy-wait loop (an empty loop on the target would be optimised away).
void SpinDelay(uint32_t iterations);

}  // namespace platform
