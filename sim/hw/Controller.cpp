/*
 * Keeps the register window as a map of 16-bit halves. Bus reads and writes first advance the
 * virtual clock by the access cost, then use the Get and Set helpers, which cost no time and also
 * serve the BR and OR accessors. Timer 1 has no stored half: its count comes from the clock plus
 * an offset. Mask and restore calls change the interrupt enable and append an event holding the
 * state before and after.
 */
#include "sim/hw/Controller.h"

namespace sim {

Controller::Controller(VirtualClock& clock, uint32_t immr) : m_clock(clock), m_immr(immr) {
  SetUpBoard(BoardSetup{});
}

void Controller::SetUpBoard(const BoardSetup& setup) {
  for (unsigned cs = 0; cs < kChipSelects; ++cs) {
    SetBR(cs, 0);
    SetOR(cs, 0);
  }
  // The mask limits the field to four bits: 8 wait states give 0xFFFE0080, while 16 would wrap to
  // a field of 0.
  const uint32_t fpga_or = kFpgaAddressMask | ((setup.wait_states << kOrCycleLengthShift) & kOrCycleLengthMask);
  switch (setup.type) {
    case BoardType::kFpgaOnCs3:
      SetBR(0, kBootFlashBase | kBrValid);
      SetOR(0, kBootFlashOr);
      SetBR(3, kFpgaBase | kBrValid);
      SetOR(3, fpga_or);
      break;
    case BoardType::kFpgaOnCs0:
      SetBR(0, kFpgaBase | kBrValid);
      SetOR(0, fpga_or);
      SetBR(1, kBootFlashBase | kBrValid);
      SetOR(1, kBootFlashOr);
      break;
    case BoardType::kUnknown:
      SetBR(0, kBootFlashBase | kBrValid);
      SetOR(0, kBootFlashOr);
      break;
  }
  // Runs after the switch because SetOR replaces the whole register. It applies to every board
  // type, even one that leaves chip select 3 cleared.
  if (setup.or3_bit_8000) SetOR(3, OR(3) | kOr3Bit8000);
}

uint32_t Controller::BR(unsigned cs) const { return cs < kChipSelects ? Get32(kBr0Offset + 8 * cs) : 0; }
uint32_t Controller::OR(unsigned cs) const { return cs < kChipSelects ? Get32(kBr0Offset + 8 * cs + 4) : 0; }
void Controller::SetBR(unsigned cs, uint32_t value) {
  if (cs < kChipSelects) Set32(kBr0Offset + 8 * cs, value);
}
void Controller::SetOR(unsigned cs, uint32_t value) {
  if (cs < kChipSelects) Set32(kBr0Offset + 8 * cs + 4, value);
}

uint64_t Controller::Ticks() const { return m_clock.NowUs() * m_ticks_per_us; }

uint16_t Controller::Timer1Counter() const { return static_cast<uint16_t>(Ticks() + m_timer_offset); }

void Controller::SetTimer1Counter(uint16_t value) {
  // Unsigned wrap-around keeps (ticks + offset) mod 2^16 == value.
  m_timer_offset = static_cast<uint64_t>(value) - Ticks();
}

// Ticks() multiplies the whole elapsed time by the rate, so a new rate alone would make the
// counter jump: at 1000 us, going from 1 to 2 ticks would turn 1000 into 2000. Reading the count
// first and setting it again keeps it continuous.
void Controller::SetTimerTicksPerUs(uint32_t ticks) {
  const uint16_t now = Timer1Counter();
  m_ticks_per_us = ticks;
  SetTimer1Counter(now);
}

bool Controller::MaskExtInterrupts() {
  const bool before = m_ee;
  m_ee = false;
  ++m_masks;
  m_irq_events.push_back(IrqEvent{true, before, false, m_clock.NowUs()});
  return before;
}

void Controller::RestoreExtInterrupts(bool enabled) {
  const bool before = m_ee;
  m_ee = enabled;
  ++m_restores;
  m_irq_events.push_back(IrqEvent{false, before, enabled, m_clock.NowUs()});
}

// Bus accesses subtract Base() without a range check, so callers ask here first.
bool Controller::Decodes(uintptr_t addr, unsigned width) const {
  if (addr < Base() || addr - Base() >= kWindowBytes) return false;
  if (width != 2 && width != 4) return false;
  return (addr - Base()) % width == 0;
}

uint16_t Controller::Get16(uintptr_t offset) const {
  if (offset == kTimer1CounterOffset) return Timer1Counter();
  auto it = m_halves.find(offset);
  return it == m_halves.end() ? 0 : it->second;
}

void Controller::Set16(uintptr_t offset, uint16_t value) {
  if (offset == kTimer1CounterOffset) {
    SetTimer1Counter(value);
    return;
  }
  m_halves[offset] = value;
}

// 32-bit registers: the upper half at the lower address.
uint32_t Controller::Get32(uintptr_t offset) const {
  return (static_cast<uint32_t>(Get16(offset)) << 16) | Get16(offset + 2);
}

void Controller::Set32(uintptr_t offset, uint32_t value) {
  Set16(offset, static_cast<uint16_t>(value >> 16));
  Set16(offset + 2, static_cast<uint16_t>(value));
}

uint16_t Controller::Read16(uintptr_t addr) {
  m_clock.AdvanceNs(m_access_cost_ns);
  return Get16(addr - Base());
}

void Controller::Write16(uintptr_t addr, uint16_t value) {
  m_clock.AdvanceNs(m_access_cost_ns);
  Set16(addr - Base(), value);
}

uint32_t Controller::Read32(uintptr_t addr) {
  m_clock.AdvanceNs(m_access_cost_ns);
  return Get32(addr - Base());
}

void Controller::Write32(uintptr_t addr, uint32_t value) {
  m_clock.AdvanceNs(m_access_cost_ns);
  Set32(addr - Base(), value);
}

}  // namespace sim
