// The one virtual clock of a simulated programmer: nothing in the simulation sleeps.
#pragma once
#include <cstdint>

namespace sim {

class VirtualClock {
 public:
  uint64_t NowUs() const { return m_now_us; }
  uint64_t NowNs() const { return m_now_us * kNsPerUs + m_ns_rest; }
  void AdvanceUs(uint64_t us) { m_now_us += us; }
  void AdvanceNs(uint64_t ns) {
    m_ns_rest += ns;
    if (m_ns_rest >= kNsPerUs) Carry();
  }
  void SetUs(uint64_t us) { m_now_us = us; }

 private:
  static constexpr uint64_t kNsPerUs = 1000;

  // The common cases, one register access and a spin of up to about four seconds, take no 64-bit division
  // (a library call on a 32-bit processor).
  void Carry() {
    if (m_ns_rest < 2 * kNsPerUs) {
      m_ns_rest -= kNsPerUs;
      ++m_now_us;
    } else if (m_ns_rest <= 0xFFFFFFFFu) {
      const uint32_t rest = static_cast<uint32_t>(m_ns_rest);
      m_now_us += rest / 1000u;
      m_ns_rest = rest % 1000u;
    } else {
      m_now_us += m_ns_rest / kNsPerUs;
      m_ns_rest %= kNsPerUs;
    }
  }

  uint64_t m_now_us = 0;
  uint64_t m_ns_rest = 0;  // below kNsPerUs between calls
};

}  // namespace sim
