// PowerPC 8xx controller operations used by the module.
#pragma once
#include <cstdint>

namespace ppc8xx {

constexpr int kSprImmr = 638;
// Memory controller offsets from the internal-register base.
constexpr uintptr_t kBR0 = 0x100;
constexpr uintptr_t kOR0 = 0x104;
constexpr uintptr_t kBR3 = 0x118;
constexpr uintptr_t kOR3 = 0x11C;
// Timer-1 counter (16 bits) of the board's internal-register map.
constexpr uintptr_t kTimer1CounterAddr = 0xFA20099C;

uint32_t SprRead(int spr);
uintptr_t InternalRegBase();  // SPR 638 with the low 16 bits cleared
uint32_t MemCtrlRead(uintptr_t offset);
void MemCtrlWrite(uintptr_t offset, uint32_t value);
uint16_t Timer1CounterRead();

// External-interrupt enable (MSR[EE]).
bool ExtInterruptsMask();  // masks, returns whether they were enabled
void ExtInterruptsRestore(bool enabled);

}  // namespace ppc8xx

namespace ppc8xx {
// Writes back and invalidates every data-cache line of a range.
void DataCacheFlush(uintptr_t address, uint32_t length);
}  // namespace ppc8xx
