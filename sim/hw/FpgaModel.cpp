#include "sim/hw/FpgaModel.h"

namespace sim {
namespace {
constexpr uintptr_t kVersionOffset = FpgaModel::RegisterOffset(FpgaModel::kRegVersion);
constexpr uintptr_t kSocketControlOffset = FpgaModel::RegisterOffset(FpgaModel::kRegSocketControl);
constexpr uintptr_t kBufferEnd = FpgaModel::BufferOffset(FpgaModel::kBufferCount);
constexpr uint32_t kBufferWords = FpgaModel::kBufferBytes / 2;
}  // namespace

FpgaModel::FpgaModel(VirtualClock& clock, uintptr_t base)
    : m_clock(clock),
      m_base(base),
      m_page(kRegisterPageBytes / 4, 0),
      m_buffers(kBufferCount * kBufferWords, 0),
      m_version((uint32_t(kDefaultRevision) << 24) | kDefaultVersion) {
  m_page[kSocketControlOffset / 4] = kDutEnableMask;  // all four sockets in use
}

bool FpgaModel::Decodes(uintptr_t addr, unsigned width) const {
  if (!InWindow(addr) || (width != 2 && width != 4)) return false;
  const uintptr_t offset = addr - m_base;
  if (offset < kRegisterPageBytes) return offset % 4 == 0;
  if (offset < kBufferEnd) return offset % width == 0;
  return false;
}

uint16_t FpgaModel::Read16(uintptr_t addr) { return static_cast<uint16_t>(Access(addr, 2, false, 0)); }
void FpgaModel::Write16(uintptr_t addr, uint16_t value) { Access(addr, 2, true, value); }
uint32_t FpgaModel::Read32(uintptr_t addr) { return Access(addr, 4, false, 0); }
void FpgaModel::Write32(uintptr_t addr, uint32_t value) { Access(addr, 4, true, value); }

uint32_t FpgaModel::Access(uintptr_t addr, unsigned width, bool write, uint32_t value) {
  m_clock.AdvanceNs(m_access_cost_ns);
  const uint64_t seq = m_reads + m_writes;
  if (!Decodes(addr, width)) return 0;  // SimHardware reports these before they get here
  const uintptr_t offset = addr - m_base;
  if (write) {
    ++m_writes;
    if (offset < kRegisterPageBytes) {
      WritePage(offset, width, value);
    } else {
      const uint32_t index = static_cast<uint32_t>((offset - kBufferFirst) / 2);
      if (width == 4) {
        m_buffers[index] = static_cast<uint16_t>(value >> 16);
        m_buffers[index + 1] = static_cast<uint16_t>(value);
      } else {
        m_buffers[index] = static_cast<uint16_t>(value);
      }
    }
  } else {
    ++m_reads;
    if (offset < kRegisterPageBytes) {
      value = ReadPage(offset, width);
    } else if (width == 4) {
      value = (static_cast<uint32_t>(ReadBuffer(offset)) << 16) | ReadBuffer(offset + 2);
    } else {
      value = ReadBuffer(offset);
    }
  }
  if (m_log_on) {
    const bool masked = m_irq_masked ? m_irq_masked() : false;
    m_log.push_back(FpgaAccess{seq, m_clock.NowUs(), offset, static_cast<uint8_t>(width), write, value, masked});
  }
  return value;
}

uint32_t FpgaModel::ReadPage(uintptr_t offset, unsigned width) {
  uint32_t value;
  auto handler = m_handlers.find(offset);
  if (handler != m_handlers.end() && handler->second.read) {
    value = handler->second.read(width);
  } else if (offset == kVersionOffset) {
    value = m_version;
  } else {
    value = m_page[offset / 4];
  }
  value = ApplyStuck(offset, value);
  return width == 2 ? (value & 0xFFFFu) : value;
}

void FpgaModel::WritePage(uintptr_t offset, unsigned width, uint32_t value) {
  auto handler = m_handlers.find(offset);
  if (handler != m_handlers.end() && handler->second.write) {
    handler->second.write(width == 2 ? (value & 0xFFFFu) : value, width);
    return;
  }
  if (offset == kVersionOffset) {
    ++m_read_only_writes;
    return;
  }
  uint32_t& word = m_page[offset / 4];
  word = width == 4 ? value : ((word & 0xFFFF0000u) | (value & 0xFFFFu));
}

uint16_t FpgaModel::ReadBuffer(uintptr_t offset) {
  const uint32_t index = static_cast<uint32_t>((offset - kBufferFirst) / 2);
  return static_cast<uint16_t>(ApplyStuck(offset, m_buffers[index]));
}

uint32_t FpgaModel::ApplyStuck(uintptr_t offset, uint32_t value) const {
  auto it = m_stuck.find(offset);
  if (it == m_stuck.end()) return value;
  return (value & ~it->second.at0) | it->second.at1;
}

uint32_t FpgaModel::Load(uintptr_t offset) const {
  return offset < kRegisterPageBytes ? m_page[offset / 4] : 0;
}

void FpgaModel::Store(uintptr_t offset, uint32_t value) {
  if (offset < kRegisterPageBytes) m_page[offset / 4] = value;
}

uint32_t FpgaModel::Register(uint32_t index) const {
  const uintptr_t offset = RegisterOffset(index);
  if (offset == kVersionOffset) return m_version;
  return Load(offset);
}

uint16_t FpgaModel::BufferWord(unsigned buffer, uint32_t word) const {
  return buffer < kBufferCount && word < kBufferWords ? m_buffers[buffer * kBufferWords + word] : 0;
}

void FpgaModel::SetBufferWord(unsigned buffer, uint32_t word, uint16_t value) {
  if (buffer < kBufferCount && word < kBufferWords) m_buffers[buffer * kBufferWords + word] = value;
}

void FpgaModel::SetVersion(uint16_t version, uint8_t revision) {
  m_version = (static_cast<uint32_t>(revision) << 24) | version;
}

uint32_t FpgaModel::DutEnableBits() const { return m_page[kSocketControlOffset / 4] & kDutEnableMask; }

bool FpgaModel::DutEnabled(unsigned dut) const {
  return dut < kSockets && (DutEnableBits() & (1u << (kDutEnableShift + dut))) != 0;
}

void FpgaModel::SetDutEnabled(unsigned dut, bool enabled) {
  if (dut >= kSockets) return;
  const uint32_t bit = 1u << (kDutEnableShift + dut);
  uint32_t& word = m_page[kSocketControlOffset / 4];
  word = enabled ? (word | bit) : (word & ~bit);
}

void FpgaModel::InjectStuckBits(uintptr_t offset, uint32_t stuck_at_0, uint32_t stuck_at_1) {
  m_stuck[offset] = Stuck{stuck_at_0, stuck_at_1};
}

}  // namespace sim
