// The programmer's FPGA as the module sees it on its chip select: a register page and three buffer memories.
//
// Register page (+0x0000..+0xFFFF): 32-bit registers at 4-aligned offsets. A 32-bit access moves the whole
// register; a 16-bit access at the same address moves its low half by value (a 16-bit write keeps bits 16-31).
// Buffer memories (+0x10000, +0x12000, +0x14000, 0x2000 bytes each): 16-bit words; a 32-bit access moves two
// words, the one at the lower address in the upper half.
//
// Every register reads back what was written, except the version register (read-only). The DUT-enable bits
// 12-15 of the socket-control register are shared: the module writes them, and the host clears a DUT after a
// failure report or switches a socket (SetDutEnabled). Bus models of later stages take over single register
// addresses with handlers (MapHandler) and use Load/Store for the plain storage.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "sim/VirtualClock.h"

namespace sim {

struct FpgaAccess {
  uint64_t seq;       // bus access number, from 0
  uint64_t time_us;   // virtual time after the access
  uintptr_t offset;   // from the FPGA base
  uint8_t width;      // 2 or 4 bytes
  bool write;
  uint32_t value;     // written, or read as the module saw it
  bool irq_masked;    // MSR[EE] was off during the access
};

class FpgaModel {
 public:
  static constexpr uintptr_t kDefaultBase = 0xFA400000u;
  static constexpr uintptr_t kWindowBytes = 0x20000;  // what the chip select decodes
  static constexpr uintptr_t kRegisterPageBytes = 0x10000;

  static constexpr uintptr_t kScopePins = 0x0C;
  static constexpr uintptr_t kSequencerFirst = 0x80;
  static constexpr uintptr_t kSequencerLast = 0xAC;
  static constexpr uintptr_t kRegisterFile = 0x200;  // register index i at +0x200 + 4i
  static constexpr uint32_t kRegisterCount = 32;
  static constexpr uintptr_t kGangData = 0x300;
  static constexpr uintptr_t kSingleData = 0x304;
  static constexpr uintptr_t kCompareValue = 0x308;
  static constexpr uintptr_t kCompareMask = 0x30C;

  static constexpr uintptr_t kBufferFirst = 0x10000;
  static constexpr unsigned kBufferCount = 3;
  static constexpr uintptr_t kBufferBytes = 0x2000;

  static constexpr uint32_t kRegSocketControl = 6;
  static constexpr uint32_t kRegVersion = 12;  // bits 0-15 version, 24-31 revision
  static constexpr unsigned kSockets = 4;
  static constexpr uint32_t kDutEnableShift = 12;  // DUT d enabled = bit 12 + d
  static constexpr uint32_t kDutEnableMask = 0xF000u;
  static constexpr uint16_t kDefaultVersion = 0x0100;
  static constexpr uint8_t kDefaultRevision = 0x01;
  static constexpr uint32_t kDefaultAccessCostNs = 100;

  static constexpr uintptr_t RegisterOffset(uint32_t index) { return kRegisterFile + 4 * uintptr_t(index); }
  static constexpr uintptr_t BufferOffset(unsigned buffer) { return kBufferFirst + kBufferBytes * buffer; }

  // A handler owns one register address of the page; an empty function leaves that direction to plain storage.
  struct Handler {
    std::function<uint32_t(unsigned width)> read;                // low 16 bits are used for 16-bit reads
    std::function<void(uint32_t value, unsigned width)> write;  // value is 16 bits wide for 16-bit writes
  };

  explicit FpgaModel(VirtualClock& clock, uintptr_t base = kDefaultBase);
  FpgaModel(const FpgaModel&) = delete;
  FpgaModel& operator=(const FpgaModel&) = delete;

  uintptr_t Base() const { return m_base; }
  uintptr_t Addr(uintptr_t offset) const { return m_base + offset; }
  uintptr_t RegisterAddr(uint32_t index) const { return m_base + RegisterOffset(index); }
  bool InWindow(uintptr_t addr) const { return addr >= m_base && addr - m_base < kWindowBytes; }

  // Bus side (absolute addresses): each access costs virtual time and may be logged.
  bool Decodes(uintptr_t addr, unsigned width) const;
  uint16_t Read16(uintptr_t addr);
  void Write16(uintptr_t addr, uint16_t value);
  uint32_t Read32(uintptr_t addr);
  void Write32(uintptr_t addr, uint32_t value);
  void SetAccessCostNs(uint32_t ns) { m_access_cost_ns = ns; }
  uint64_t Reads() const { return m_reads; }
  uint64_t Writes() const { return m_writes; }
  uint64_t ReadOnlyWrites() const { return m_read_only_writes; }

  void EnableAccessLog(bool on) { m_log_on = on; }
  const std::vector<FpgaAccess>& AccessLog() const { return m_log; }
  void ClearAccessLog() { m_log.clear(); }
  // Tells the log whether MSR[EE] is off; wired by SimHardware.
  void SetIrqMaskedProbe(std::function<bool()> probe) { m_irq_masked = std::move(probe); }

  // Host and test side: no cost, no log, no faults.
  uint32_t Load(uintptr_t offset) const;  // plain storage of a register-page word
  void Store(uintptr_t offset, uint32_t value);
  uint32_t Register(uint32_t index) const;  // storage, or the version; no handler
  void SetRegister(uint32_t index, uint32_t value) { Store(RegisterOffset(index), value); }
  uint16_t BufferWord(unsigned buffer, uint32_t word) const;
  void SetBufferWord(unsigned buffer, uint32_t word, uint16_t value);

  void SetVersion(uint16_t version, uint8_t revision);
  void SetVersionWord(uint32_t word) { m_version = word; }
  uint32_t VersionWord() const { return m_version; }

  bool DutEnabled(unsigned dut) const;
  void SetDutEnabled(unsigned dut, bool enabled);
  uint32_t DutEnableBits() const;  // bits 12-15 of the socket-control register

  void MapHandler(uintptr_t offset, Handler handler) { m_handlers[offset] = std::move(handler); }
  void UnmapHandler(uintptr_t offset) { m_handlers.erase(offset); }

  // Stuck bits of one register word (4-aligned page offset) or buffer word (2-aligned buffer offset): reads
  // return (value & ~stuck0) | stuck1.
  void InjectStuckBits(uintptr_t offset, uint32_t stuck_at_0, uint32_t stuck_at_1);
  void ClearStuckBits(uintptr_t offset) { m_stuck.erase(offset); }
  void ClearFaults() { m_stuck.clear(); }

 private:
  struct Stuck {
    uint32_t at0;
    uint32_t at1;
  };

  uint32_t Access(uintptr_t addr, unsigned width, bool write, uint32_t value);
  uint32_t ReadPage(uintptr_t offset, unsigned width);
  void WritePage(uintptr_t offset, unsigned width, uint32_t value);
  uint16_t ReadBuffer(uintptr_t offset);
  uint32_t ApplyStuck(uintptr_t offset, uint32_t value) const;

  VirtualClock& m_clock;
  uintptr_t m_base;
  std::vector<uint32_t> m_page;     // kRegisterPageBytes / 4 words
  std::vector<uint16_t> m_buffers;  // the three buffers back to back
  uint32_t m_version;
  std::map<uintptr_t, Handler> m_handlers;
  std::map<uintptr_t, Stuck> m_stuck;
  uint32_t m_access_cost_ns = kDefaultAccessCostNs;
  uint64_t m_reads = 0;
  uint64_t m_writes = 0;
  uint64_t m_read_only_writes = 0;
  bool m_log_on = false;
  std::vector<FpgaAccess> m_log;
  std::function<bool()> m_irq_masked;
};

}  // namespace sim
