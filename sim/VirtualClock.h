// The one virtual clock of a simulated programmer: nothing in the simulation sleeps.
#pragma once
#include <cstdint>

namespace sim {

class VirtualClock {
 public:
  uint64_t NowUs() const { return m_now_us; }
  void AdvanceUs(uint64_t us) { m_now_us += us; }
  void AdvanceNs(uint64_t ns) {
    m_ns_rest += ns;
    if (m_ns_rest < 1000) return;  // the common case: one register access
    m_now_us += m_ns_rest / 1000;
    m_ns_rest %= 1000;
  }
  void SetUs(uint64_t us) { m_now_us = us; }

 private:
  uint64_t m_now_us = 0;
  uint64_t m_ns_rest = 0;
};

}  // namespace sim
