// The one virtual clock of a simulated programmer: nothing in the simulation sleeps.
#pragma once
#include <cstdint>

namespace sim {

class VirtualClock {
 public:
  uint64_t NowUs() const { return m_now_us; }
  void AdvanceUs(uint64_t us) { m_now_us += us; }
  void AdvanceNs(uint64_t ns) {
    // The common case, one register access, and a spin of up to about four seconds take no 64-bit division
    // (a library call on a 32-bit processor).
    if (ns < kNsPerUs) {
      m_ns_rest += static_cast<uint32_t>(ns);
      if (m_ns_rest >= kNsPerUs) {
        m_ns_rest -= kNsPerUs;
        ++m_now_us;
      }
      return;
    }
    if (ns <= kMaxShortNs) {
      const uint32_t total = m_ns_rest + static_cast<uint32_t>(ns);
      m_now_us += total / kNsPerUs;
      m_ns_rest = total % kNsPerUs;
      return;
    }
    ns += m_ns_rest;
    m_now_us += ns / kNsPerUs;
    m_ns_rest = static_cast<uint32_t>(ns % kNsPerUs);
  }
  void SetUs(uint64_t us) { m_now_us = us; }

 private:
  static constexpr uint32_t kNsPerUs = 1000;
  static constexpr uint64_t kMaxShortNs = 0xFFFFFFFFu - kNsPerUs;  // plus the rest, still 32 bits

  uint64_t m_now_us = 0;
  uint32_t m_ns_rest = 0;  // below kNsPerUs
};

}  // namespace sim
