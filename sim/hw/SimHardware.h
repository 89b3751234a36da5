// The simulated hardware behind the platform seam: decodes each access to the FPGA or the controller.
// An access nothing decodes is a module bug: recorded, then (by default) the process aborts with a message.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/PlatformPorts.h"
#include "sim/VirtualClock.h"
#include "sim/hw/Controller.h"
#include "sim/hw/FpgaModel.h"

namespace sim {

struct HardwareFault {
  enum Kind : uint32_t { kUnmapped, kMisaligned, kUnknownSpr };
  Kind kind;
  uintptr_t addr;  // the SPR number for kUnknownSpr
  uint8_t width;
  bool write;
  uint32_t value;
  uint64_t time_us;
  std::string message;
};

class SimHardware final : public platform::HardwarePort {
 public:
  static constexpr uint32_t kDefaultSpinCostNs = 100;  // one iteration of a target poll loop

  SimHardware(VirtualClock& clock, Controller& controller, FpgaModel& fpga);
  SimHardware(const SimHardware&) = delete;
  SimHardware& operator=(const SimHardware&) = delete;
  ~SimHardware() = default;

  uint16_t Read16(uintptr_t addr) override;
  void Write16(uintptr_t addr, uint16_t value) override;
  uint32_t Read32(uintptr_t addr) override;
  void Write32(uintptr_t addr, uint32_t value) override;
  uint32_t SprRead(int spr) override;
  bool ExtInterruptsMask() override;
  void ExtInterruptsRestore(bool enabled) override;
  void Spin(uint32_t iterations) override;
  // Runs on the FPGA's register page go to the FPGA as runs; others access by access.
  bool PollSpinRun16(uintptr_t addr, uint32_t limit, uint32_t spin, uint16_t* value) override;
  void SocketWriteRun16(const uintptr_t value_addrs[4], uintptr_t enable_addr, uintptr_t data_addr,
                        const uint16_t* words, uint32_t n) override;
  uint32_t SocketCompareRun16(const uintptr_t value_addrs[4], uintptr_t mode_addr, uint16_t mode_bits,
                              uintptr_t flags_addr, uint16_t flags_mask, const uint16_t* words, uint32_t n,
                              uint16_t* flags) override;
  void WriteRun8(uintptr_t addr, const uint8_t* bytes, uint32_t n) override;
  uint16_t CompareRun8(uintptr_t value_addr, uintptr_t flags_addr, const uint8_t* bytes, uint32_t n) override;
  void CopyRun32(uintptr_t addr, const uint8_t* bytes, uint32_t words) override;
  bool PollRun32(uintptr_t addr, uint32_t mask, uint32_t limit, uint32_t* value) override;
  // Word runs inside the buffer memories and masked compares on the register page go to the FPGA as runs.
  void WriteRun32(uintptr_t addr, const uint32_t* words, uint32_t n) override;
  uint32_t MatchRun32(uintptr_t addr, const uint32_t* words, uint32_t n) override;
  void MaskedCompareRun16(uintptr_t mask_addr, uintptr_t value_addr, uintptr_t flags_addr, const uint16_t* masks,
                          const uint16_t* values, uint16_t* flags, uint32_t n) override;
  // Read runs on the register page go to the FPGA as runs.
  uint32_t ReadRun16(uintptr_t addr, uint32_t n, uint16_t* value) override;
  void SocketAddressRun16(const uintptr_t value_addrs[4], uintptr_t enable_addr, uintptr_t control_addr,
                          uint32_t ale_mask, uintptr_t data_addr, const uint16_t* words, uint32_t n) override;

  void SetSpinCostNs(uint32_t ns) { m_spin_cost_ns = ns; }
  uint64_t SpinIterations() const { return m_spin_iterations; }

  // false: faults are only recorded; reads of nothing answer all ones.
  void SetAbortOnFault(bool abort) { m_abort_on_fault = abort; }
  const std::vector<HardwareFault>& Faults() const { return m_faults; }

  uint64_t Accesses() const { return m_accesses; }
  uint64_t AccessesWhileMasked() const { return m_masked_accesses; }

 private:
  enum class Target { kFpga, kController, kNone };
  // A register-page offset of the FPGA when addr is one, else an offset past the page.
  uintptr_t FastOffset(uintptr_t addr) const {
    const uintptr_t offset = addr - m_fpga_base;
    return (offset & 3) == 0 ? offset : FpgaModel::kRegisterPageBytes;
  }
  // The buffer-memory offset of a run of words 32-bit words from addr when the run lies inside the buffer
  // memories at a 4-aligned offset, else 0.
  uintptr_t BufferRunOffset(uintptr_t addr, uint32_t words) const {
    const uintptr_t buffer = addr - m_fpga_base;
    const uintptr_t end = FpgaModel::BufferOffset(FpgaModel::kBufferCount);
    return buffer >= FpgaModel::kBufferFirst && buffer < end && (buffer & 3) == 0 && words <= (end - buffer) / 4
               ? buffer
               : 0;
  }
  void CountFast(uint64_t n = 1) {
    m_accesses += n;
    if (!m_controller.ExtInterruptsEnabled()) m_masked_accesses += n;
  }
  // The register-page offsets of four socket registers and two more; false when any is off the page.
  bool SocketOffsets(const uintptr_t addrs[4], uintptr_t a, uintptr_t b, uintptr_t values[4], uintptr_t* oa,
                     uintptr_t* ob) const;
  Target Decode(uintptr_t addr, unsigned width, bool write, uint32_t value);
  void Fault(HardwareFault::Kind kind, uintptr_t addr, unsigned width, bool write, uint32_t value);

  VirtualClock& m_clock;
  Controller& m_controller;
  FpgaModel& m_fpga;
  uintptr_t m_fpga_base;
  uint32_t m_spin_cost_ns = kDefaultSpinCostNs;
  uint64_t m_spin_iterations = 0;
  bool m_abort_on_fault = true;
  std::vector<HardwareFault> m_faults;
  uint64_t m_accesses = 0;
  uint64_t m_masked_accesses = 0;
};

}  // namespace sim
