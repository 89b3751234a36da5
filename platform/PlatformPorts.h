// What the platform layer routes to when the module does not run on the real board.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/OseTypes.h"

namespace platform {

// Defines the two interfaces behind the platform layer: one for kernel services and one for
// registers and processor state. Attach binds an implementation of each. Kernel services have no
// default, whereas the hardware interface builds its longer runs from single reads, writes and
// spins. The order of accesses in those default bodies is what a faster override has to reproduce.
class KernelPort {
 public:
  virtual union SIGNAL* Alloc(OSBUFSIZE size, SIGSELECT signo, const char* file, int line) = 0;
  virtual union SIGNAL* Receive(const SIGSELECT* sel, const char* file, int line) = 0;
  virtual PROCESS Sender(union SIGNAL** sig, const char* file, int line) = 0;
  virtual void Send(union SIGNAL** sig, PROCESS to, const char* file, int line) = 0;
  virtual void FreeBuf(union SIGNAL** sig, const char* file, int line) = 0;
  virtual PROCESS CurrentProcess() = 0;
  virtual void Stop(PROCESS pid, const char* file, int line) = 0;
  virtual void Delay(OSTIME ms) = 0;
  virtual uint32_t ClockUs() = 0;
  virtual void DebugWrite(const char* text, size_t len) = 0;

 protected:
  // Protected and not virtual: a port cannot be deleted through this interface, so whoever created
  // it also destroys it.
  ~KernelPort() = default;
};

// A port must supply the single accesses, the processor state calls and Spin; the runs then work
// through their default bodies, and overriding one changes only its speed.
class HardwarePort {
 public:
  virtual uint16_t Read16(uintptr_t addr) = 0;
  virtual void Write16(uintptr_t addr, uint16_t value) = 0;
  virtual uint32_t Read32(uintptr_t addr) = 0;
  virtual void Write32(uintptr_t addr, uint32_t value) = 0;
  virtual uint32_t SprRead(int spr) = 0;
  virtual bool ExtInterruptsMask() = 0;
  virtual void ExtInterruptsRestore(bool enabled) = 0;
  virtual void Spin(uint32_t iterations) = 0;
  // platform::RegPollSpinRun16: a busy-wait poll, the same reads and spins in bulk or not.
  virtual bool PollSpinRun16(uintptr_t addr, uint32_t limit, uint32_t spin, uint16_t* value) {
    // A limit of 0 returns false and leaves *value untouched. A spin follows each nonzero read,
    // the last one included, so a limit of 3 that fails costs three reads and three spins.
    for (uint32_t i = 0; i < limit; ++i) {
      *value = Read16(addr);
      if (*value == 0) return true;
      Spin(spin);
    }
    return false;
  }
  // Per-socket data cycles (platform::RegSocketWriteRun16, RegSocketCompareRun16), the same accesses in bulk or not.
  virtual void SocketWriteRun16(const uintptr_t value_addrs[4], uintptr_t enable_addr, uintptr_t data_addr,
                                const uint16_t* words, uint32_t n) {
    for (uint32_t j = 0; j < n; ++j, words += 4) {
      for (unsigned s = 0; s < 4; ++s) Write16(value_addrs[s], words[s]);
      const uint16_t saved = Read16(enable_addr);
      // All enable bits are set just for the one data write that carries the four socket values,
      // then the saved selection returns. Clearing the value registers afterwards keeps this word
      // out of later cycles.
      Write16(enable_addr, 0xFFFF);
      Write16(data_addr, 0);
      Write16(enable_addr, saved);
      for (unsigned s = 0; s < 4; ++s) Write16(value_addrs[s], 0);
    }
  }
  virtual uint32_t SocketCompareRun16(const uintptr_t value_addrs[4], uintptr_t mode_addr, uint16_t mode_bits,
                                      uintptr_t flags_addr, uint16_t flags_mask, const uint16_t* words, uint32_t n,
                                      uint16_t* flags) {
    *flags = 0;
    for (uint32_t j = 0; j < n; ++j, words += 4) {
      for (unsigned s = 0; s < 4; ++s) Write16(value_addrs[s], words[s]);
      const uint16_t saved = Read16(mode_addr);
      // The mode bits are added to the saved mode only around the flags read, so other accesses
      // see the mode as it was.
      Write16(mode_addr, static_cast<uint16_t>(saved | mode_bits));
      const uint16_t f = static_cast<uint16_t>(Read16(flags_addr) & flags_mask);
      Write16(mode_addr, saved);
      for (unsigned s = 0; s < 4; ++s) Write16(value_addrs[s], 0);
      // Tested after the mode and value registers are put back, so an early return leaves them as
      // a full run does. A mismatch on the last word also returns n, so callers must look at
      // *flags, not at the count.
      if (f != 0) {
        *flags = f;
        return j + 1;
      }
    }
    return n;
  }
  // Runs of accesses (platform::RegWriteRun8, RegCompareRun8, RegCopyRun32, RegPollRun32); a port that answers
  // them in bulk must leave everything as these single accesses would.
  virtual void WriteRun8(uintptr_t addr, const uint8_t* bytes, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) Write16(addr, bytes[i]);
  }
  virtual uint16_t CompareRun8(uintptr_t value_addr, uintptr_t flags_addr, const uint8_t* bytes, uint32_t n) {
    uint16_t flags = 0;
    for (uint32_t i = 0; i < n; ++i) {
      Write16(value_addr, bytes[i]);
      // Flags accumulate: 0x01 at one byte and 0x04 at a later one return 0x05.
      flags = static_cast<uint16_t>(flags | Read16(flags_addr));
    }
    return flags;
  }
  virtual void CopyRun32(uintptr_t addr, const uint8_t* bytes, uint32_t words) {
    for (uint32_t i = 0; i < words; ++i) {
      const uint8_t* b = bytes + 4 * i;
      // Builds the word with the first byte on top, whatever the byte order of the host: 12 34 56
      // 78 becomes 0x12345678. Reading single bytes also means that the source needs no alignment.
      Write32(addr + 4 * i, (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3]);
    }
  }
  virtual bool PollRun32(uintptr_t addr, uint32_t mask, uint32_t limit, uint32_t* value) {
    for (uint32_t i = 0; i < limit; ++i) {
      *value = Read32(addr);
      // *value keeps the last word read, so after a timeout the caller can see which bits were
      // still set.
      if ((*value & mask) == 0) return true;
    }
    return false;
  }
  // platform::RegWriteRun32, RegMatchRun32, RegMaskedCompareRun16, in the same way.
  virtual void WriteRun32(uintptr_t addr, const uint32_t* words, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) Write32(addr + 4 * i, words[i]);
  }
  virtual uint32_t MatchRun32(uintptr_t addr, const uint32_t* words, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
      if (Read32(addr + 4 * i) != words[i]) return i;
    return n;
  }
  virtual void MaskedCompareRun16(uintptr_t mask_addr, uintptr_t value_addr, uintptr_t flags_addr,
                                  const uint16_t* masks, const uint16_t* values, uint16_t* flags, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
      // The mask goes in before the value, so the flags read for an entry reflect its own mask and
      // not that of the entry before.
      Write16(mask_addr, masks[i]);
      Write16(value_addr, values[i]);
      flags[i] = Read16(flags_addr);
    }
  }
  // platform::RegReadRun16, RegSocketAddressRun16, in the same way.
  virtual uint32_t ReadRun16(uintptr_t addr, uint32_t n, uint16_t* value) {
    *value = 0;
    for (uint32_t i = 0; i < n; ++i) {
      const uint16_t v = Read16(addr);
      // Stops at the first nonzero value: reads of 0, 0, 0x40 store 0x40 and return 3. If all n
      // reads are zero, *value is 0, which tells this apart from a hit on the last read.
      if (v != 0) {
        *value = v;
        return i + 1;
      }
    }
    return n;
  }
  virtual void SocketAddressRun16(const uintptr_t value_addrs[4], uintptr_t enable_addr, uintptr_t control_addr,
                                  uint32_t ale_mask, uintptr_t data_addr, const uint16_t* words, uint32_t n) {
    for (uint32_t j = 0; j < n; ++j, words += 4) {
      for (unsigned s = 0; s < 4; ++s) Write16(value_addrs[s], words[s]);
      const uint16_t saved = Read16(enable_addr);
      Write16(enable_addr, 0xFFFF);
      // Reading the control register first preserves its other bits. The ale_mask bits are up only
      // during the data write and drop before the socket selection is restored, so no other cycle
      // is taken as an address.
      Write32(control_addr, Read32(control_addr) | ale_mask);
      Write16(data_addr, 0);
      Write32(control_addr, Read32(control_addr) & ~ale_mask);
      Write16(enable_addr, saved);
      for (unsigned s = 0; s < 4; ++s) Write16(value_addrs[s], 0);
    }
  }

 protected:
  ~HardwarePort() = default;
};

// Binds the platform layer of this copy of the module (a test binary or a loaded module).
void Attach(KernelPort* kernel, HardwarePort* hardware);
// Null until Attach has been given a port; unlike the internal accessors, this one does not abort,
// so the caller has to check.
KernelPort* AttachedKernel();
HardwarePort* AttachedHardware();

}  // namespace platform

// Exported by the load module so that the loader binds its platform layer.
extern "C" void lm_platform_attach(platform::KernelPort* kernel, platform::HardwarePort* hardware);
