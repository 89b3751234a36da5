// Hardware that answers at once, for measuring the module's own cost: registers keep what was written (Preset
// gives a start value), the data ports read 0 (ready, no mismatch), timer 1 moves at every read, nothing takes
// time.
#pragma once
#include <cstdint>
#include <unordered_map>

#include "platform/PlatformPorts.h"
#include "platform/Ppc8xx.h"

class IdleHardware : public platform::HardwarePort {
 public:
  IdleHardware(uintptr_t gang, uintptr_t single) : m_gang(gang), m_single(single) {}
  void Preset(uintptr_t a, uint32_t v) { m_regs[a] = v; }
  uint16_t Read16(uintptr_t a) override {
    if (a == ppc8xx::kTimer1CounterAddr) return ++m_timer;
    if (a == m_gang || a == m_single) return 0;
    return static_cast<uint16_t>(Read32(a));
  }
  void Write16(uintptr_t a, uint16_t v) override {
    if (a != m_gang) m_regs[a] = v;
  }
  uint32_t Read32(uintptr_t a) override {
    auto it = m_regs.find(a);
    return it == m_regs.end() ? 0 : it->second;
  }
  void Write32(uintptr_t a, uint32_t v) override { m_regs[a] = v; }
  uint32_t SprRead(int) override { return 0; }
  bool ExtInterruptsMask() override { return false; }
  void ExtInterruptsRestore(bool) override {}
  void Spin(uint32_t) override {}

 private:
  uintptr_t m_gang, m_single;
  uint16_t m_timer = 0;
  std::unordered_map<uintptr_t, uint32_t> m_regs;
};
