// The simulated PowerPC 8xx controller: internal-register window (IMMR), memory controller, timer 1, MSR[EE].
#pragma once
#include <cstdint>
#include <map>
#include <vector>

#include "sim/VirtualClock.h"

namespace sim {

// Where the board puts the programmer's FPGA.
enum class BoardType : uint32_t {
  kUnknown = 0,    // no chip select decodes the FPGA
  kFpgaOnCs3 = 1,  // BR3/OR3
  kFpgaOnCs0 = 2,  // BR0/OR0
};

struct BoardSetup {
  BoardType type = BoardType::kFpgaOnCs3;
  uint32_t wait_states = 8;  // cycle-length field of the FPGA's option register (0..15)
  bool or3_bit_8000 = false;  // sets OR3 bit 0x8000 on top of the board's value
};

// One MSR[EE] change made by the module.
struct IrqEvent {
  bool mask;            // true: ExtInterruptsMask, false: ExtInterruptsRestore
  bool enabled_before;  // MSR[EE] before the call
  bool enabled_after;   // MSR[EE] after the call
  uint64_t time_us;
};

class Controller {
 public:
  static constexpr uint32_t kDefaultImmr = 0xFA200000u;
  static constexpr uintptr_t kWindowBytes = 0x10000;
  // Memory controller: BRx at +0x100 + 8x, ORx at +0x104 + 8x.
  static constexpr uintptr_t kBr0Offset = 0x100;
  static constexpr unsigned kChipSelects = 8;
  static constexpr uintptr_t kTimer1CounterOffset = 0x99C;  // 16 bits

  static constexpr uint32_t kBrValid = 0x1u;
  static constexpr uint32_t kOrCycleLengthShift = 4;
  static constexpr uint32_t kOrCycleLengthMask = 0xF0u;
  static constexpr uint32_t kFpgaBase = 0xFA400000u;
  static constexpr uint32_t kFpgaAddressMask = 0xFFFE0000u;  // 128 KB
  static constexpr uint32_t kBootFlashBase = 0xFE000000u;
  static constexpr uint32_t kBootFlashOr = 0xFE000000u | (3u << kOrCycleLengthShift);
  static constexpr uint32_t kOr3Bit8000 = 0x8000u;
  static constexpr uint32_t kDefaultAccessCostNs = 100;

  explicit Controller(VirtualClock& clock, uint32_t immr = kDefaultImmr);

  // SPR 638. The window follows the upper half; the lower half (part and mask numbers) is kept as set.
  uint32_t Immr() const { return m_immr; }
  void SetImmr(uint32_t immr) { m_immr = immr; }
  uintptr_t Base() const { return static_cast<uintptr_t>(m_immr & 0xFFFF0000u); }

  // Clears every BRx/ORx and programs the chip selects of the given board.
  void SetUpBoard(const BoardSetup& setup);
  uint32_t BR(unsigned cs) const;
  uint32_t OR(unsigned cs) const;
  void SetBR(unsigned cs, uint32_t value);
  void SetOR(unsigned cs, uint32_t value);
  uint32_t CycleLength(unsigned cs) const { return (OR(cs) & kOrCycleLengthMask) >> kOrCycleLengthShift; }

  // Timer 1 counts ticks of the virtual clock and wraps after 0xFFFF.
  void SetTimerTicksPerUs(uint32_t ticks);
  uint32_t TimerTicksPerUs() const { return m_ticks_per_us; }
  uint16_t Timer1Counter() const;
  void SetTimer1Counter(uint16_t value);

  // MSR[EE]. Enabled at reset.
  bool ExtInterruptsEnabled() const { return m_ee; }
  void SetExtInterruptsEnabled(bool enabled) { m_ee = enabled; }  // board state, not recorded
  bool MaskExtInterrupts();                                       // returns the previous state
  void RestoreExtInterrupts(bool enabled);
  uint32_t MaskCount() const { return m_masks; }
  uint32_t RestoreCount() const { return m_restores; }
  const std::vector<IrqEvent>& IrqEvents() const { return m_irq_events; }

  // Bus side: every access costs virtual time. Registers outside the memory controller and the timer read back.
  bool Decodes(uintptr_t addr, unsigned width) const;
  uint16_t Read16(uintptr_t addr);
  void Write16(uintptr_t addr, uint16_t value);
  uint32_t Read32(uintptr_t addr);
  void Write32(uintptr_t addr, uint32_t value);
  void SetAccessCostNs(uint32_t ns) { m_access_cost_ns = ns; }

 private:
  uint16_t Get16(uintptr_t offset) const;
  void Set16(uintptr_t offset, uint16_t value);
  uint32_t Get32(uintptr_t offset) const;
  void Set32(uintptr_t offset, uint32_t value);
  uint64_t Ticks() const;

  VirtualClock& m_clock;
  uint32_t m_immr;
  std::map<uintptr_t, uint16_t> m_halves;  // by even offset; absent reads 0
  uint32_t m_ticks_per_us = 1;
  uint64_t m_timer_offset = 0;  // counter = ticks + offset (mod 2^16)
  bool m_ee = true;
  uint32_t m_masks = 0;
  uint32_t m_restores = 0;
  std::vector<IrqEvent> m_irq_events;
  uint32_t m_access_cost_ns = kDefaultAccessCostNs;
};

}  // namespace sim
