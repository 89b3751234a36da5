// A hardware port that makes every run out of the single accesses of another (HardwarePort's own forms): the
// reference the simulator's bulk answers to runs are compared with.
#pragma once
#include <cstdint>

#include "platform/PlatformPorts.h"

namespace simstate {

class SinglesPort final : public platform::HardwarePort {
 public:
  explicit SinglesPort(platform::HardwarePort& port) : m_port(port) {}
  uint16_t Read16(uintptr_t addr) override { return m_port.Read16(addr); }
  void Write16(uintptr_t addr, uint16_t value) override { m_port.Write16(addr, value); }
  uint32_t Read32(uintptr_t addr) override { return m_port.Read32(addr); }
  void Write32(uintptr_t addr, uint32_t value) override { m_port.Write32(addr, value); }
  uint32_t SprRead(int spr) override { return m_port.SprRead(spr); }
  bool ExtInterruptsMask() override { return m_port.ExtInterruptsMask(); }
  void ExtInterruptsRestore(bool enabled) override { m_port.ExtInterruptsRestore(enabled); }
  void Spin(uint32_t iterations) override { m_port.Spin(iterations); }

 private:
  platform::HardwarePort& m_port;
};

}  // namespace simstate
