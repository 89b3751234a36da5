// Platform layer: on the board the accesses are real; elsewhere they go to the attached ports.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/Kernel.h"
#include "platform/PlatformPorts.h"
#include "platform/Ppc8xx.h"
#include "platform/Registers.h"

namespace platform {
namespace {
// Routes the module's kernel calls and register accesses to the two ports held in these pointers.
// Attach has to run first: Kernel() and Hardware() print a message and abort while their pointer
// is null. With LM_PLATFORM_TARGET defined, registers are accessed directly and only the kernel
// calls use a port; otherwise each register pointer is turned into a number and passed to the
// hardware port. The ppc8xx memory controller functions are built on the register functions and so
// follow the same route.
KernelPort* g_kernel = nullptr;
HardwarePort* g_hardware = nullptr;

// The message goes to stderr because dbgwrite and dbgprintf themselves need the kernel port.
KernelPort& Kernel() {
  if (g_kernel == nullptr) {
    std::fputs("platform: no kernel attached\n", stderr);
    std::abort();
  }
  return *g_kernel;
}

#if !defined(LM_PLATFORM_TARGET)
HardwarePort& Hardware() {
  if (g_hardware == nullptr) {
    std::fputs("platform: no hardware attached\n", stderr);
    std::abort();
  }
  return *g_hardware;
}
#endif
}  // namespace

// Keeps plain pointers and takes no ownership, so both ports must outlive the last call made
// through them. A later call replaces both at once.
void Attach(KernelPort* kernel, HardwarePort* hardware) {
  g_kernel = kernel;
  g_hardware = hardware;
}
KernelPort* AttachedKernel() { return g_kernel; }
HardwarePort* AttachedHardware() { return g_hardware; }

#if defined(LM_PLATFORM_TARGET)
// The volatile access makes each call exactly one bus read. That matters for data ports and status
// registers, where a dropped or repeated read would change what the device does.
uint16_t RegRead16(const volatile uint16_t* reg) { return *reg; }
void RegWrite16(volatile uint16_t* reg, uint16_t value) { *reg = value; }
uint32_t RegRead32(const volatile uint32_t* reg) { return *reg; }
void RegWrite32(volatile uint32_t* reg, uint32_t value) { *reg = value; }
void SpinDelay(uint32_t iterations) {
  // The volatile counter keeps the compiler from removing the empty loop. The delay is a number of
  // iterations, so its length depends on the processor's speed.
  for (volatile uint32_t i = 0; i < iterations; i = i + 1) {
  }
}
#else
// The pointer serves only as an address number and is not dereferenced here, so it need not point
// to mapped memory.
uint16_t RegRead16(const volatile uint16_t* reg) { return Hardware().Read16(reinterpret_cast<uintptr_t>(reg)); }
void RegWrite16(volatile uint16_t* reg, uint16_t value) {
  Hardware().Write16(reinterpret_cast<uintptr_t>(reg), value);
}
uint32_t RegRead32(const volatile uint32_t* reg) { return Hardware().Read32(reinterpret_cast<uintptr_t>(reg)); }
void RegWrite32(volatile uint32_t* reg, uint32_t value) {
  Hardware().Write32(reinterpret_cast<uintptr_t>(reg), value);
}
void SpinDelay(uint32_t iterations) { Hardware().Spin(iterations); }
bool RegPollSpinRun16(const volatile uint16_t* reg, uint32_t limit, uint32_t spin, uint16_t* value) {
  return Hardware().PollSpinRun16(reinterpret_cast<uintptr_t>(reg), limit, spin, value);
}
void RegSocketWriteRun16(volatile uint16_t* const value_regs[4], volatile uint16_t* enable_reg,
                         volatile uint16_t* data_reg, const uint16_t* words, uint32_t n) {
  uintptr_t values[4];
  // The port interface takes addresses as integers, so the four pointers are converted one by one
  // into a local array that lives for the length of the call.
  for (unsigned s = 0; s < 4; ++s) values[s] = reinterpret_cast<uintptr_t>(value_regs[s]);
  Hardware().SocketWriteRun16(values, reinterpret_cast<uintptr_t>(enable_reg), reinterpret_cast<uintptr_t>(data_reg),
                              words, n);
}
// Returns how many words were compared, including the one that raised a flag: a mismatch at index
// 2 returns 3. PageVerifySet relies on this to find the word and to continue after it.
uint32_t RegSocketCompareRun16(volatile uint16_t* const value_regs[4], volatile uint16_t* mode_reg, uint16_t mode_bits,
                               const volatile uint16_t* flags_reg, uint16_t flags_mask, const uint16_t* words,
                               uint32_t n, uint16_t* flags) {
  uintptr_t values[4];
  for (unsigned s = 0; s < 4; ++s) values[s] = reinterpret_cast<uintptr_t>(value_regs[s]);
  return Hardware().SocketCompareRun16(values, reinterpret_cast<uintptr_t>(mode_reg), mode_bits,
                                       reinterpret_cast<uintptr_t>(flags_reg), flags_mask, words, n, flags);
}
// All n bytes go to the same register, one 16-bit write each, unlike RegCopyRun32, which moves
// through consecutive addresses.
void RegWriteRun8(volatile uint16_t* reg, const uint8_t* bytes, uint32_t n) {
  Hardware().WriteRun8(reinterpret_cast<uintptr_t>(reg), bytes, n);
}
// The flags gathered over the run are combined, so the result tells which flags rose but not at
// which byte.
uint16_t RegCompareRun8(volatile uint16_t* value_reg, const volatile uint16_t* flags_reg, const uint8_t* bytes,
                        uint32_t n) {
  return Hardware().CompareRun8(reinterpret_cast<uintptr_t>(value_reg), reinterpret_cast<uintptr_t>(flags_reg), bytes,
                                n);
}
void RegCopyRun32(volatile uint32_t* reg, const uint8_t* bytes, uint32_t words) {
  Hardware().CopyRun32(reinterpret_cast<uintptr_t>(reg), bytes, words);
}
// True as soon as all bits in mask read as zero, false when limit reads have passed without that.
bool RegPollRun32(const volatile uint32_t* reg, uint32_t mask, uint32_t limit, uint32_t* value) {
  return Hardware().PollRun32(reinterpret_cast<uintptr_t>(reg), mask, limit, value);
}
void RegWriteRun32(volatile uint32_t* reg, const uint32_t* words, uint32_t n) {
  Hardware().WriteRun32(reinterpret_cast<uintptr_t>(reg), words, n);
}
// Returns the index of the first word that differs, or n when all match; the differing word is not
// counted, as it is in RegSocketCompareRun16.
uint32_t RegMatchRun32(const volatile uint32_t* reg, const uint32_t* words, uint32_t n) {
  return Hardware().MatchRun32(reinterpret_cast<uintptr_t>(reg), words, n);
}
// Does not stop at a mismatch: flags must have room for n results, one per mask and value pair.
void RegMaskedCompareRun16(volatile uint16_t* mask_reg, volatile uint16_t* value_reg, const volatile uint16_t* flags_reg,
                           const uint16_t* masks, const uint16_t* values, uint16_t* flags, uint32_t n) {
  Hardware().MaskedCompareRun16(reinterpret_cast<uintptr_t>(mask_reg), reinterpret_cast<uintptr_t>(value_reg),
                                reinterpret_cast<uintptr_t>(flags_reg), masks, values, flags, n);
}
uint32_t RegReadRun16(const volatile uint16_t* reg, uint32_t n, uint16_t* value) {
  return Hardware().ReadRun16(reinterpret_cast<uintptr_t>(reg), n, value);
}
void RegSocketAddressRun16(volatile uint16_t* const value_regs[4], volatile uint16_t* enable_reg,
                           volatile uint32_t* control_reg, uint32_t ale_mask, volatile uint16_t* data_reg,
                           const uint16_t* words, uint32_t n) {
  uintptr_t values[4];
  for (unsigned s = 0; s < 4; ++s) values[s] = reinterpret_cast<uintptr_t>(value_regs[s]);
  Hardware().SocketAddressRun16(values, reinterpret_cast<uintptr_t>(enable_reg),
                                reinterpret_cast<uintptr_t>(control_reg), ale_mask,
                                reinterpret_cast<uintptr_t>(data_reg), words, n);
}
#endif

}  // namespace platform

// C linkage gives the function an unmangled name to look up, and default visibility keeps it
// exported even when the module is built with hidden symbols.
extern "C" __attribute__((visibility("default"))) void lm_platform_attach(platform::KernelPort* kernel,
                                                                          platform::HardwarePort* hardware) {
  platform::Attach(kernel, hardware);
}

namespace ppc8xx {

#if defined(LM_PLATFORM_TARGET)
uint32_t SprRead(int spr) {
  uint32_t value = 0;
  // The register number is part of the mfspr instruction and cannot be chosen at run time, so only
  // IMMR is supported here and any other number gives 0.
  if (spr == kSprImmr) {
    __asm__ volatile("mfspr %0, 638" : "=r"(value));
  }
  return value;
}
// MSR is read before interrupts are turned off, so the result is the earlier state of the EE bit
// (0x8000). Pass it to ExtInterruptsRestore: in a nested pair the inner call returns false, its
// restore does nothing, and interrupts return only with the outer restore.
bool ExtInterruptsMask() {
  uint32_t msr;
  __asm__ volatile("mfmsr %0" : "=r"(msr));
  __asm__ volatile("wrteei 0" ::: "memory");
  return (msr & 0x8000u) != 0;
}
void ExtInterruptsRestore(bool enabled) {
  if (enabled) {
    __asm__ volatile("wrteei 1" ::: "memory");
  }
}
#else
// Gives 0 when no hardware is attached, whereas the register functions abort.
uint32_t SprRead(int spr) { return platform::AttachedHardware() ? platform::AttachedHardware()->SprRead(spr) : 0; }
bool ExtInterruptsMask() { return platform::AttachedHardware()->ExtInterruptsMask(); }
void ExtInterruptsRestore(bool enabled) { platform::AttachedHardware()->ExtInterruptsRestore(enabled); }
#endif

// Only the upper half of IMMR is the base address: 0xFA200041 gives 0xFA200000. It is read again
// on each call, so a moved base is followed.
uintptr_t InternalRegBase() { return static_cast<uintptr_t>(SprRead(kSprImmr) & 0xFFFF0000u); }
uint32_t MemCtrlRead(uintptr_t offset) { return platform::RegRead32(platform::Reg32At(InternalRegBase() + offset)); }
void MemCtrlWrite(uintptr_t offset, uint32_t value) {
  platform::RegWrite32(platform::Reg32At(InternalRegBase() + offset), value);
}
#if defined(LM_PLATFORM_TARGET)
void DataCacheFlush(uintptr_t address, uint32_t length) {
  uint32_t pvr;
  __asm__ volatile("mfpvr %0" : "=r"(pvr));
  uint32_t family = pvr >> 16;
  // The step must not exceed the processor's cache line, or lines would be missed; the upper half
  // of the PVR selects 16 or 32 bytes.
  uintptr_t line = (family == 0x50 || family == 0x20) ? 16 : 32;
  // Starts at the beginning of the first line. For address 0x1009, length 0x10 and 16-byte lines,
  // it flushes 0x1000 and 0x1010; stepping from 0x1009 itself would end at 0x1019 and miss the
  // second line.
  for (uintptr_t p = address & ~(line - 1); p < address + length; p += line)
    __asm__ volatile("dcbf 0,%0" ::"r"(p) : "memory");
  // Waits until the flushed lines have been written, so a device that reads memory afterwards sees
  // the data.
  __asm__ volatile("sync" ::: "memory");
}
#else
void DataCacheFlush(uintptr_t, uint32_t) {}  // the simulated memory has no cache
#endif

uint16_t Timer1CounterRead() { return platform::RegRead16(platform::Reg16At(kTimer1CounterAddr)); }

}  // namespace ppc8xx

// Kernel calls. On the board a thin adapter binds a KernelPort to the kernel's own entry points.
namespace ose {
union SIGNAL* alloc(OSBUFSIZE size, SIGSELECT signo, const char* file, int line) {
  return platform::Kernel().Alloc(size, signo, file, line);
}
union SIGNAL* receive(const SIGSELECT* sel, const char* file, int line) {
  return platform::Kernel().Receive(sel, file, line);
}
PROCESS sender(union SIGNAL** sig, const char* file, int line) { return platform::Kernel().Sender(sig, file, line); }
void send(union SIGNAL** sig, PROCESS to, const char* file, int line) { platform::Kernel().Send(sig, to, file, line); }
void free_buf(union SIGNAL** sig, const char* file, int line) { platform::Kernel().FreeBuf(sig, file, line); }
PROCESS current_process() { return platform::Kernel().CurrentProcess(); }
void stop(PROCESS pid, const char* file, int line) { platform::Kernel().Stop(pid, file, line); }
void delay(OSTIME ms) { platform::Kernel().Delay(ms); }
// Because the count wraps, take elapsed time by unsigned subtraction: from 0xFFFFFFF0 to 0x10 is
// 32 microseconds.
uint32_t clock() { return platform::Kernel().ClockUs(); }
}  // namespace ose

void dbgwrite(const char* text) {
  if (text != nullptr) platform::Kernel().DebugWrite(text, std::strlen(text));
}

// Formats into a buffer on the caller's stack, so the calling process needs more than 1 KB of
// stack to spare.
void dbgprintf(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n < 0) return;
  // vsnprintf returns the length the whole text would have had, not what was stored. A text of
  // 1500 characters is cut, and 1023 are written, without the terminator.
  size_t len = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
  platform::Kernel().DebugWrite(line, len);
}
