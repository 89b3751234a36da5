/*
 * Routes the register accesses of the simulated processor to the FPGA or the controller, and
 * records a fault for an address that neither answers. Single accesses try a short way into the
 * FPGA's register page first and go through Decode otherwise. The run methods carry out a whole
 * loop of accesses in one call to the FPGA model when their addresses allow it, and else fall back
 * to the HardwarePort version. Both ways must add to the same access counts, so a short way calls
 * CountFast with the number of accesses that the loop stands for.
 */
#include "sim/hw/SimHardware.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "platform/Ppc8xx.h"

namespace sim {

SimHardware::SimHardware(VirtualClock& clock, Controller& controller, FpgaModel& fpga)
    : m_clock(clock), m_controller(controller), m_fpga(fpga), m_fpga_base(fpga.Base()) {
  // The probe captures this, so the object must stay at its address for as long as the FPGA model
  // may call it.
  m_fpga.SetIrqMaskedProbe([this] { return !m_controller.ExtInterruptsEnabled(); });
}

// Counts the access, then picks its target or records a fault. An address in the FPGA window that
// the FPGA does not decode goes straight to the fault at the end; the controller is not asked.
SimHardware::Target SimHardware::Decode(uintptr_t addr, unsigned width, bool write, uint32_t value) {
  ++m_accesses;
  if (!m_controller.ExtInterruptsEnabled()) ++m_masked_accesses;
  if (m_fpga.InWindow(addr)) {
    if (m_fpga.Decodes(addr, width)) return Target::kFpga;
  } else if (m_controller.Decodes(addr, width)) {
    return Target::kController;
  } else if (addr >= m_controller.Base() && addr - m_controller.Base() < Controller::kWindowBytes) {
    Fault(HardwareFault::kMisaligned, addr, width, write, value);
    return Target::kNone;
  }
  // A 32-bit access at an address ending in 2 is misaligned; one ending in 4 is unmapped.
  Fault(addr % width != 0 ? HardwareFault::kMisaligned : HardwareFault::kUnmapped, addr, width, write, value);
  return Target::kNone;
}

// For kUnknownSpr addr carries the register number and not an address. The fault is recorded
// before the abort is considered, so a run without aborts can look through m_faults afterwards.
void SimHardware::Fault(HardwareFault::Kind kind, uintptr_t addr, unsigned width, bool write, uint32_t value) {
  char text[160];
  if (kind == HardwareFault::kUnknownSpr) {
    std::snprintf(text, sizeof text, "sim: read of unknown SPR %u (module bug)", static_cast<unsigned>(addr));
  } else {
    const char* what = kind == HardwareFault::kMisaligned ? "misaligned" : "unmapped";
    if (write) {
      std::snprintf(text, sizeof text, "sim: %s %u-bit write of 0x%" PRIX32 " at 0x%08" PRIXPTR " (module bug)", what,
                    width * 8, value, addr);
    } else {
      std::snprintf(text, sizeof text, "sim: %s %u-bit read at 0x%08" PRIXPTR " (module bug)", what, width * 8, addr);
    }
  }
  m_faults.push_back(
      HardwareFault{kind, addr, static_cast<uint8_t>(width), write, value, m_clock.NowUs(), std::string(text)});
  if (m_abort_on_fault) {
    std::fprintf(stderr, "%s\n", text);
    // abort need not flush open streams, so the message is pushed out first.
    std::fflush(stderr);
    std::abort();
  }
}

uint16_t SimHardware::Read16(uintptr_t addr) {
  const uintptr_t offset = FastOffset(addr);
  // An offset at or beyond the page size means that the short way does not apply. This test is the
  // condition for every Page call in these methods.
  if (offset < FpgaModel::kRegisterPageBytes) {
    // Takes the place of the counting in Decode, which this path skips.
    CountFast();
    return static_cast<uint16_t>(m_fpga.PageAccess(offset, 2, false, 0));
  }
  switch (Decode(addr, 2, false, 0)) {
    case Target::kFpga:
      return m_fpga.Read16(addr);
    case Target::kController:
      return m_controller.Read16(addr);
    case Target::kNone:
      break;
  }
  // A read that nothing answers gives all ones, after Decode has recorded the fault.
  return 0xFFFF;
}

void SimHardware::Write16(uintptr_t addr, uint16_t value) {
  const uintptr_t offset = FastOffset(addr);
  if (offset < FpgaModel::kRegisterPageBytes) {
    CountFast();
    m_fpga.PageAccess(offset, 2, true, value);
    return;
  }
  switch (Decode(addr, 2, true, value)) {
    case Target::kFpga:
      m_fpga.Write16(addr, value);
      break;
    case Target::kController:
      m_controller.Write16(addr, value);
      break;
    case Target::kNone:
      break;
  }
}

uint32_t SimHardware::Read32(uintptr_t addr) {
  const uintptr_t offset = FastOffset(addr);
  if (offset < FpgaModel::kRegisterPageBytes) {
    CountFast();
    return static_cast<uint32_t>(m_fpga.PageAccess(offset, 4, false, 0));
  }
  switch (Decode(addr, 4, false, 0)) {
    case Target::kFpga:
      return m_fpga.Read32(addr);
    case Target::kController:
      return m_controller.Read32(addr);
    case Target::kNone:
      break;
  }
  return 0xFFFFFFFFu;
}

void SimHardware::Write32(uintptr_t addr, uint32_t value) {
  const uintptr_t offset = FastOffset(addr);
  if (offset < FpgaModel::kRegisterPageBytes) {
    CountFast();
    m_fpga.PageAccess(offset, 4, true, value);
    return;
  }
  // The sequence machine's buffer memories: decoded here, stored by the FPGA's own short way.
  const uintptr_t buffer = addr - m_fpga_base;
  // An address below the base wraps to a huge offset and fails the upper bound. A misaligned one
  // goes on to Decode, where it is judged like any other access.
  if (buffer >= FpgaModel::kBufferFirst && buffer < FpgaModel::BufferOffset(FpgaModel::kBufferCount) &&
      (buffer & 3) == 0) {
    CountFast();
    m_fpga.Write32(addr, value);
    return;
  }
  switch (Decode(addr, 4, true, value)) {
    case Target::kFpga:
      m_fpga.Write32(addr, value);
      break;
    case Target::kController:
      m_controller.Write32(addr, value);
      break;
    case Target::kNone:
      break;
  }
}

bool SimHardware::SocketOffsets(const uintptr_t addrs[4], uintptr_t a, uintptr_t b, uintptr_t values[4],
                                uintptr_t* oa, uintptr_t* ob) const {
  // The short way needs all six addresses on the register page. The outputs are filled even when
  // the result is false, so callers use them only after true and otherwise pass on the original
  // addresses.
  bool on_page = true;
  for (unsigned s = 0; s < 4; ++s) {
    values[s] = FastOffset(addrs[s]);
    on_page = on_page && values[s] < FpgaModel::kRegisterPageBytes;
  }
  *oa = FastOffset(a);
  *ob = FastOffset(b);
  return on_page && *oa < FpgaModel::kRegisterPageBytes && *ob < FpgaModel::kRegisterPageBytes;
}

// Polls until the register reads 0 or limit polls are made, with a spin after each poll that found
// it nonzero. True means that 0 was read; that last poll has no spin after it.
bool SimHardware::PollSpinRun16(uintptr_t addr, uint32_t limit, uint32_t spin, uint16_t* value) {
  const uintptr_t offset = FastOffset(addr);
  if (offset >= FpgaModel::kRegisterPageBytes) return HardwarePort::PollSpinRun16(addr, limit, spin, value);
  const uint64_t spin_ns = uint64_t(spin) * m_spin_cost_ns;
  uint32_t made = 0;
  while (made < limit) {
    // Polls that cannot end the wait, each with its spin.
    const uint32_t taken = m_fpga.PagePollSpinRun16(offset, limit - made, spin_ns, value);
    // A batch may cover part of the limit: 60 polls taken out of 100 leave 40 for the next round.
    // spin_ns went into the call, so just the iterations are added here and Spin is not called.
    if (taken != 0) {
      CountFast(taken);
      m_spin_iterations += uint64_t(taken) * spin;
      made += taken;
      continue;
    }
    // No poll could be skipped, so this one is made singly and may be the one that ends the wait.
    CountFast();
    *value = static_cast<uint16_t>(m_fpga.PageAccess(offset, 2, false, 0));
    if (*value == 0) return true;
    Spin(spin);
    ++made;
  }
  return false;
}

void SimHardware::SocketWriteRun16(const uintptr_t value_addrs[4], uintptr_t enable_addr, uintptr_t data_addr,
                                   const uint16_t* words, uint32_t n) {
  uintptr_t values[4], enable, data;
  if (!SocketOffsets(value_addrs, enable_addr, data_addr, values, &enable, &data)) {
    HardwarePort::SocketWriteRun16(value_addrs, enable_addr, data_addr, words, n);
    return;
  }
  // Each word costs a fixed number of accesses. The factor is widened first so that the product is
  // formed in 64 bits.
  CountFast(uint64_t(FpgaModel::kSocketCycleAccesses) * n);
  m_fpga.PageSocketWriteRun16(values, enable, data, words, n);
}

uint32_t SimHardware::SocketCompareRun16(const uintptr_t value_addrs[4], uintptr_t mode_addr, uint16_t mode_bits,
                                         uintptr_t flags_addr, uint16_t flags_mask, const uint16_t* words, uint32_t n,
                                         uint16_t* flags) {
  uintptr_t values[4], mode, flags_offset;
  if (!SocketOffsets(value_addrs, mode_addr, flags_addr, values, &mode, &flags_offset))
    return HardwarePort::SocketCompareRun16(value_addrs, mode_addr, mode_bits, flags_addr, flags_mask, words, n, flags);
  const uint32_t made = m_fpga.PageSocketCompareRun16(values, mode, mode_bits, flags_offset, flags_mask, words, n, flags);
  // Counted after the call, because the run can end before n words and made tells how far it came.
  CountFast(uint64_t(FpgaModel::kSocketCycleAccesses) * made);
  return made;
}

void SimHardware::WriteRun8(uintptr_t addr, const uint8_t* bytes, uint32_t n) {
  const uintptr_t offset = FastOffset(addr);
  if (offset >= FpgaModel::kRegisterPageBytes) {
    HardwarePort::WriteRun8(addr, bytes, n);
    return;
  }
  CountFast(n);
  m_fpga.PageWriteRun8(offset, bytes, n);
}

uint16_t SimHardware::CompareRun8(uintptr_t value_addr, uintptr_t flags_addr, const uint8_t* bytes, uint32_t n) {
  const uintptr_t value = FastOffset(value_addr);
  const uintptr_t flags = FastOffset(flags_addr);
  if (value >= FpgaModel::kRegisterPageBytes || flags >= FpgaModel::kRegisterPageBytes)
    return HardwarePort::CompareRun8(value_addr, flags_addr, bytes, n);
  // Two accesses for each byte, one at the value address and one at the flags address.
  CountFast(2 * uint64_t(n));
  return m_fpga.PageCompareRun8(value, flags, bytes, n);
}

void SimHardware::CopyRun32(uintptr_t addr, const uint8_t* bytes, uint32_t words) {
  const uintptr_t buffer = addr - m_fpga_base;
  // The offset is known to lie below the end before it is subtracted, so the room cannot wrap.
  // Dividing the room by 4 also avoids an overflow in words * 4: with 16 bytes left, 4 words pass
  // and 5 take the fallback.
  if (buffer < FpgaModel::kBufferFirst || buffer >= FpgaModel::BufferOffset(FpgaModel::kBufferCount) ||
      (buffer & 3) != 0 || words > (FpgaModel::BufferOffset(FpgaModel::kBufferCount) - buffer) / 4) {
    HardwarePort::CopyRun32(addr, bytes, words);
    return;
  }
  CountFast(words);
  m_fpga.BufferCopyRun32(buffer, bytes, words);
}

bool SimHardware::PollRun32(uintptr_t addr, uint32_t mask, uint32_t limit, uint32_t* value) {
  const uintptr_t offset = FastOffset(addr);
  if (offset >= FpgaModel::kRegisterPageBytes) return HardwarePort::PollRun32(addr, mask, limit, value);
  uint32_t reads = 0;
  const bool ended = m_fpga.PagePollRun32(offset, mask, limit, value, &reads);
  // The poll can end before the limit, so the model reports how many reads it made and those are
  // counted.
  CountFast(reads);
  return ended;
}

void SimHardware::WriteRun32(uintptr_t addr, const uint32_t* words, uint32_t n) {
  const uintptr_t buffer = BufferRunOffset(addr, n);
  // 0 can stand for no short way because the buffer memories start at kBufferFirst, above offset
  // 0.
  if (buffer == 0) {
    HardwarePort::WriteRun32(addr, words, n);
    return;
  }
  CountFast(n);
  m_fpga.BufferWriteRun32(buffer, words, n);
}

uint32_t SimHardware::MatchRun32(uintptr_t addr, const uint32_t* words, uint32_t n) {
  const uintptr_t buffer = BufferRunOffset(addr, n);
  if (buffer == 0) return HardwarePort::MatchRun32(addr, words, n);
  uint32_t reads = 0;
  const uint32_t matched = m_fpga.BufferMatchRun32(buffer, words, n, &reads);
  // reads is kept apart from matched: the accesses are counted by the reads made, the caller gets
  // the words matched.
  CountFast(reads);
  return matched;
}

void SimHardware::MaskedCompareRun16(uintptr_t mask_addr, uintptr_t value_addr, uintptr_t flags_addr,
                                     const uint16_t* masks, const uint16_t* values, uint16_t* flags, uint32_t n) {
  const uintptr_t mask = FastOffset(mask_addr);
  const uintptr_t value = FastOffset(value_addr);
  const uintptr_t flag = FastOffset(flags_addr);
  if (mask >= FpgaModel::kRegisterPageBytes || value >= FpgaModel::kRegisterPageBytes ||
      flag >= FpgaModel::kRegisterPageBytes) {
    HardwarePort::MaskedCompareRun16(mask_addr, value_addr, flags_addr, masks, values, flags, n);
    return;
  }
  // Three accesses for each item: mask, value and flags.
  CountFast(3 * uint64_t(n));
  m_fpga.PageMaskedCompareRun16(mask, value, flag, masks, values, flags, n);
}

uint32_t SimHardware::ReadRun16(uintptr_t addr, uint32_t n, uint16_t* value) {
  const uintptr_t offset = FastOffset(addr);
  if (offset >= FpgaModel::kRegisterPageBytes) return HardwarePort::ReadRun16(addr, n, value);
  // The model may stop before n reads; the number made is both counted and returned.
  const uint32_t reads = m_fpga.PageReadRun16(offset, n, value);
  CountFast(reads);
  return reads;
}

void SimHardware::SocketAddressRun16(const uintptr_t value_addrs[4], uintptr_t enable_addr, uintptr_t control_addr,
                                     uint32_t ale_mask, uintptr_t data_addr, const uint16_t* words, uint32_t n) {
  uintptr_t values[4], enable, data;
  // Checked here because SocketOffsets has room for two addresses beside the four socket values,
  // and this run needs three.
  const uintptr_t control = FastOffset(control_addr);
  if (control >= FpgaModel::kRegisterPageBytes ||
      !SocketOffsets(value_addrs, enable_addr, data_addr, values, &enable, &data)) {
    HardwarePort::SocketAddressRun16(value_addrs, enable_addr, control_addr, ale_mask, data_addr, words, n);
    return;
  }
  CountFast(uint64_t(FpgaModel::kSocketAddressAccesses) * n);
  m_fpga.PageSocketAddressRun16(values, enable, control, ale_mask, data, words, n);
}

uint32_t SimHardware::SprRead(int spr) {
  // IMMR is the one register known here. Another number is recorded as a fault of width 0 and
  // reads as 0.
  if (spr == ppc8xx::kSprImmr) return m_controller.Immr();
  Fault(HardwareFault::kUnknownSpr, static_cast<uintptr_t>(static_cast<unsigned>(spr)), 0, false, 0);
  return 0;
}

bool SimHardware::ExtInterruptsMask() { return m_controller.MaskExtInterrupts(); }
void SimHardware::ExtInterruptsRestore(bool enabled) { m_controller.RestoreExtInterrupts(enabled); }

void SimHardware::Spin(uint32_t iterations) {
  m_spin_iterations += iterations;
  // Waiting loops move the virtual clock through this call. The product is formed in 64 bits, so a
  // large iteration count does not wrap.
  m_clock.AdvanceNs(static_cast<uint64_t>(iterations) * m_spin_cost_ns);
}

}  // namespace sim
