// The programmer's FPGA as the module sees it on its chip select: a register page and three buffer memories.
//
// Register page (+0x0000..+0xFFFF): 32-bit registers at 4-aligned offsets. A 32-bit access moves the whole
// register; a 16-bit access at the same address moves its low half by value (a 16-bit write keeps bits 16-31).
// Buffer memories (+0x10000, +0x12000, +0x14000, 0x2000 bytes each): 16-bit words; a 32-bit access moves two
// words, the one at the lower address in the upper half.
//
// Registers read back what was written, except the version register (read-only) and the addresses that the
// FPGA's logic owns (AttachLogic: the NAND bus ports, the sequence machine). The DUT-enable bits 12-15 of the
// socket-control register are shared: the module writes them, and the host clears a DUT after a failure
// report or switches a socket (SetDutEnabled). The host's pin drivers are part of the FPGA too: SimHost passes
// every PinLevelSet here (SetHostPinLevel), where the bus model reads the chip-enable and write-protect pins.
// A test handler (MapHandler) overrides plain storage and logic alike.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "sim/VirtualClock.h"

namespace sim {

// FPGA logic behind some register addresses of the page (offsets from the FPGA base).
class FpgaLogic {
 public:
  virtual uint32_t LogicRead(uintptr_t offset, unsigned width) = 0;  // low 16 bits are used for 16-bit reads
  virtual void LogicWrite(uintptr_t offset, unsigned width, uint32_t value) = 0;
  // LogicPollSpinRun16: of up to n 16-bit reads of offset from now on, each access_ns after the clock's time before
  // it and followed by spin_ns of spin, how many it answers at once with the same value, not 0, left in *value.
  // The FPGA moves the clock and counts the reads; the logic counts its cycles.
  virtual uint32_t LogicPollSpinRun16(uintptr_t offset, uint32_t n, uint64_t access_ns, uint64_t spin_ns,
                                      uint16_t* value) {
    (void)offset, (void)n, (void)access_ns, (void)spin_ns, (void)value;
    return 0;
  }
  // Runs of 16-bit accesses that the logic may take in bulk, each byte in the low half of its access. The answer
  // is how many accesses from the start of the run it took, leaving everything (cycles, latches, counts) as
  // that many single accesses would; 0 takes none and the FPGA makes the next access on its own.
  // LogicWriteRun8: writes of bytes to offset. LogicCompareRun8: per byte a write to value_offset (plain
  // storage, stored by the FPGA) and a read of flags_offset, whose values are ORed into *flags.
  // Runs of per-socket data cycles (FpgaModel::PageSocketWriteRun16, PageSocketCompareRun16) on registers the
  // logic owns or reads (the value registers and the value-enable or mode register plain storage, stored by the
  // FPGA), answered the same way: how many words it took. LogicSocketWriteRun16: per word the write of 0 to offset
  // while values_offsets[s] hold words[4 * j + s] and enable_offset 0xFFFF. LogicSocketCompareRun16: per word the
  // read of flags_offset while the value registers hold the word's values and mode_offset holds mode; it ends after
  // the first word whose read has bits of flags_mask and leaves them in *flags.
  virtual uint32_t LogicSocketWriteRun16(const uintptr_t value_offsets[4], uintptr_t enable_offset, uintptr_t offset,
                                         const uint16_t* words, uint32_t n) {
    (void)value_offsets, (void)enable_offset, (void)offset, (void)words, (void)n;
    return 0;
  }
  virtual uint32_t LogicSocketCompareRun16(const uintptr_t value_offsets[4], uintptr_t mode_offset, uint32_t mode,
                                           uintptr_t flags_offset, uint16_t flags_mask, const uint16_t* words,
                                           uint32_t n, uint16_t* flags) {
    (void)value_offsets, (void)mode_offset, (void)mode, (void)flags_offset, (void)flags_mask, (void)words, (void)n,
        (void)flags;
    return 0;
  }
  virtual uint32_t LogicWriteRun8(uintptr_t offset, const uint8_t* bytes, uint32_t n) {
    (void)offset, (void)bytes, (void)n;
    return 0;
  }
  virtual uint32_t LogicCompareRun8(uintptr_t value_offset, uintptr_t flags_offset, const uint8_t* bytes, uint32_t n,
                                    uint32_t* flags) {
    (void)value_offset, (void)flags_offset, (void)bytes, (void)n, (void)flags;
    return 0;
  }
  // LogicMaskedCompareRun16: per word i a write of masks[i] to mask_offset and of values[i] to value_offset (plain
  // storage, stored by the FPGA) and a read of flags_offset into flags[i].
  virtual uint32_t LogicMaskedCompareRun16(uintptr_t mask_offset, uintptr_t value_offset, uintptr_t flags_offset,
                                           const uint16_t* masks, const uint16_t* values, uint16_t* flags, uint32_t n) {
    (void)mask_offset, (void)value_offset, (void)flags_offset, (void)masks, (void)values, (void)flags, (void)n;
    return 0;
  }
  // LogicReadRun16: up to n reads of offset, ending after the first nonzero one, which it leaves in *value.
  virtual uint32_t LogicReadRun16(uintptr_t offset, uint32_t n, uint16_t* value) {
    (void)offset, (void)n, (void)value;
    return 0;
  }
  // LogicSocketAddressRun16 (FpgaModel::PageSocketAddressRun16): per word the write of 0 to offset while
  // value_offsets[s] hold words[4 * j + s], enable_offset 0xFFFF and control_offset control (plain storage).
  virtual uint32_t LogicSocketAddressRun16(const uintptr_t value_offsets[4], uintptr_t enable_offset,
                                           uintptr_t control_offset, uint32_t control, uintptr_t offset,
                                           const uint16_t* words, uint32_t n) {
    (void)value_offsets, (void)enable_offset, (void)control_offset, (void)control, (void)offset, (void)words,
        (void)n;
    return 0;
  }

 protected:
  ~FpgaLogic() = default;
};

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

  static constexpr uint32_t kRegBusControl = 4;
  static constexpr uint32_t kRegSocketControl = 6;
  static constexpr uint32_t kRegVersion = 12;  // bits 0-15 version, 24-31 revision
  static constexpr unsigned kReadDutShift = 8;  // socket control bits 8-9: the single-socket port's DUT
  static constexpr unsigned kSockets = 4;
  static constexpr uint32_t kDutEnableShift = 12;  // DUT d enabled = bit 12 + d
  static constexpr uint32_t kDutEnableMask = 0xF000u;
  static constexpr uint16_t kDefaultVersion = 0x0100;  // a standard FPGA
  static constexpr uint8_t kDefaultRevision = 0x01;
  static constexpr uint16_t kAcceleratedVersion = 0xF111;  // with the sequence machine
  static constexpr uint8_t kAcceleratedRevision = 0x06;
  static constexpr unsigned kHostPins = 256;
  static constexpr uint32_t kDefaultAccessCostNs = 100;

  static constexpr uintptr_t kVersionOffset = kRegisterFile + 4 * kRegVersion;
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
  bool Decodes(uintptr_t addr, unsigned width) const {
    if (!InWindow(addr) || (width != 2 && width != 4)) return false;
    const uintptr_t offset = addr - m_base;
    if (offset < kRegisterPageBytes) return offset % 4 == 0;
    if (offset < BufferOffset(kBufferCount)) return offset % width == 0;
    return false;
  }
  uint16_t Read16(uintptr_t addr);
  void Write16(uintptr_t addr, uint16_t value);
  uint32_t Read32(uintptr_t addr);
  void Write32(uintptr_t addr, uint32_t value) {
    // Buffer memories take the short way unless the access is logged.
    const uintptr_t offset = addr - m_base;
    if (!m_log_on && offset >= kBufferFirst && offset < BufferOffset(kBufferCount) && offset % 4 == 0) {
      m_clock.AdvanceNs(m_access_cost_ns);
      ++m_writes;
      uint16_t* words = &m_buffers[(offset - kBufferFirst) / 2];
      words[0] = static_cast<uint16_t>(value >> 16);
      words[1] = static_cast<uint16_t>(value);
      return;
    }
    Access(addr, 4, true, value);
  }
  // A register-page access at a 4-aligned offset that the caller has decoded (SimHardware's fast path).
  uint32_t PageAccess(uintptr_t offset, unsigned width, bool write, uint32_t value) {
    const uint8_t route = m_fast_route[offset / 4];
    if (route == kSlow) return SlowPageAccess(offset, width, write, value);
    m_clock.AdvanceNs(m_access_cost_ns);
    if (offset == m_held_offset && !write && m_clock.NowUs() < m_held_until_us) {
      ++m_reads;
      return width == 2 ? (m_held_value & 0xFFFFu) : m_held_value;
    }
    if (route == kPlain) {
      uint32_t& word = m_page[offset / 4];
      if (!write) {
        ++m_reads;
        return width == 2 ? (word & 0xFFFFu) : word;
      }
      ++m_writes;
      word = width == 4 ? value : ((word & 0xFFFF0000u) | (value & 0xFFFFu));
      Touch(offset);
      return value;
    }
    if (write) {
      ++m_writes;
      m_logic[route - kLogic]->LogicWrite(offset, width, width == 2 ? (value & 0xFFFFu) : value);
      return value;
    }
    ++m_reads;
    const uint32_t v = m_logic[route - kLogic]->LogicRead(offset, width);
    return width == 2 ? (v & 0xFFFFu) : v;
  }
  // Of up to n 16-bit reads of a register-page offset the caller has decoded, each followed by spin_ns of spin,
  // how many the logic answers at once with a value that is not 0 (*value); charged as those reads and spins
  // would be. 0: the next read is the caller's to make.
  uint32_t PagePollSpinRun16(uintptr_t offset, uint32_t n, uint64_t spin_ns, uint16_t* value);
  // The per-socket data cycles of platform::RegSocketWriteRun16 and RegSocketCompareRun16 on register-page
  // offsets the caller has decoded (kSocketCycleAccesses 16-bit accesses a word): as PageAccess access by access,
  // with what the logic takes in bulk (FpgaLogic) charged at the same cost. The compare run answers how many words
  // it made.
  static constexpr uint32_t kSocketCycleAccesses = 12;
  void PageSocketWriteRun16(const uintptr_t value_offsets[4], uintptr_t enable_offset, uintptr_t offset,
                            const uint16_t* words, uint32_t n);
  uint32_t PageSocketCompareRun16(const uintptr_t value_offsets[4], uintptr_t mode_offset, uint16_t mode_bits,
                                  uintptr_t flags_offset, uint16_t flags_mask, const uint16_t* words, uint32_t n,
                                  uint16_t* flags);
  // Runs of 16-bit register-page accesses (4-aligned offsets the caller has decoded), each byte in the low half
  // of its access: as PageAccess access by access, with what the logic takes in bulk (FpgaLogic) charged at
  // the same cost. A write run writes each byte to offset; a compare run writes each byte to value_offset and
  // reads flags_offset after it, and answers the reads ORed.
  void PageWriteRun8(uintptr_t offset, const uint8_t* bytes, uint32_t n);
  uint16_t PageCompareRun8(uintptr_t value_offset, uintptr_t flags_offset, const uint8_t* bytes, uint32_t n);
  // Up to limit 32-bit reads of a register-page offset until one has (value & mask) == 0 (then true); *value is
  // the last read, *reads how many were made. Reads that a held value answers are taken in bulk.
  bool PagePollRun32(uintptr_t offset, uint32_t mask, uint32_t limit, uint32_t* value, uint32_t* reads);
  // words 32-bit writes of big-endian bytes to the buffer memories from a 4-aligned offset on, all inside them.
  void BufferCopyRun32(uintptr_t offset, const uint8_t* bytes, uint32_t words);
  // n 32-bit accesses of the buffer memories from a 4-aligned offset on, all inside them. A write run stores words;
  // a match run reads and compares with words, stops after the first that differs, answers how many matched and
  // tells in *reads how many reads it made. Taken in bulk while the access log is off and no bit of the run's
  // words is stuck.
  void BufferWriteRun32(uintptr_t offset, const uint32_t* words, uint32_t n);
  uint32_t BufferMatchRun32(uintptr_t offset, const uint32_t* words, uint32_t n, uint32_t* reads);
  // Per word i a 16-bit write of masks[i] to mask_offset, of values[i] to value_offset and a 16-bit read of
  // flags_offset into flags[i] (register-page offsets the caller has decoded); what the logic takes in bulk is
  // charged at the same cost.
  void PageMaskedCompareRun16(uintptr_t mask_offset, uintptr_t value_offset, uintptr_t flags_offset,
                              const uint16_t* masks, const uint16_t* values, uint16_t* flags, uint32_t n);
  // Up to n 16-bit reads of a register-page offset the caller has decoded, ending after the first nonzero one;
  // answers how many it made and leaves the last in *value (0 when all were). What the logic takes in bulk is
  // charged at the same cost.
  uint32_t PageReadRun16(uintptr_t offset, uint32_t n, uint16_t* value);
  // The per-socket address cycles of platform::RegSocketAddressRun16 (kSocketAddressAccesses accesses a word) on
  // register-page offsets the caller has decoded, as PageAccess access by access, with what the logic takes in
  // bulk charged at the same cost.
  static constexpr uint32_t kSocketAddressAccesses = 16;
  void PageSocketAddressRun16(const uintptr_t value_offsets[4], uintptr_t enable_offset, uintptr_t control_offset,
                              uint32_t ale_mask, uintptr_t offset, const uint16_t* words, uint32_t n);
  void SetAccessCostNs(uint32_t ns) { m_access_cost_ns = ns; }
  uint64_t Reads() const { return m_reads; }
  uint64_t Writes() const { return m_writes; }
  uint64_t ReadOnlyWrites() const { return m_read_only_writes; }

  void EnableAccessLog(bool on) {
    m_log_on = on;
    UpdateFast();
  }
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
  // One buffer memory's words as stored (no stuck bits applied); null for a buffer that does not exist.
  const uint16_t* BufferWords(unsigned buffer) const {
    return buffer < kBufferCount ? m_buffers.data() + buffer * (kBufferBytes / 2) : nullptr;
  }
  void SetBufferWord(unsigned buffer, uint32_t word, uint16_t value);

  void SetVersion(uint16_t version, uint8_t revision);
  void SetVersionWord(uint32_t word) {
    m_version = word;
    ++m_generation;
    ReleaseHeld();
  }
  uint32_t VersionWord() const { return m_version; }
  uint16_t Version() const { return static_cast<uint16_t>(m_version); }
  uint8_t Revision() const { return static_cast<uint8_t>(m_version >> 24); }
  bool HasSequenceMachine() const { return Version() == 0xF110 || Version() == 0xF111; }

  // Plain storage as the FPGA's logic sees it: stuck bits included.
  uint32_t Word(uintptr_t offset) const {
    const uint32_t v = m_page[offset / 4];
    return m_any_stuck ? ApplyStuck(offset, v) : v;
  }
  uint32_t Reg(uint32_t index) const { return Word(RegisterOffset(index)); }
  bool AnyStuck() const { return m_any_stuck; }
  const uint32_t* PageWords() const { return m_page.data(); }  // plain storage, no stuck bits
  // A latch of the FPGA's logic (data registers): plain storage that does not count as a configuration change.
  void StoreWord(uintptr_t offset, uint32_t value) { m_page[offset / 4] = value; }  // offset < the page
  // The same latch as a place to store into; valid for the FPGA's lifetime.
  uint32_t* LatchWord(uintptr_t offset) { return &m_page[offset / 4]; }
  // Changes with every write of plain storage (the compare value and mask apart), DUT enable, host pin level,
  // stuck bit or route, so that the logic can keep what it derived from them.
  uint64_t Generation() const { return m_generation; }
  uint16_t EffectiveBufferWord(unsigned buffer, uint32_t word) const {
    if (buffer >= kBufferCount || word >= kBufferBytes / 2) return 0;
    const uint16_t value = m_buffers[buffer * (kBufferBytes / 2) + word];
    return m_any_stuck ? static_cast<uint16_t>(ApplyStuck(BufferOffset(buffer) + 2 * word, value)) : value;
  }

  // Levels of the host's pins (0 low, 1 high); pins never set are high.
  void SetHostPinLevel(uint32_t pin, uint32_t level) {
    if (pin < kHostPins) m_host_pins[pin] = static_cast<uint8_t>(level != 0 ? 1 : 0);
    ++m_generation;
  }
  uint8_t HostPinLevel(uint32_t pin) const { return pin < kHostPins ? m_host_pins[pin] : 1; }

  // A logic register that reads value until the clock reaches until_ns, answered without asking the logic (a
  // status that cannot change while it is polled); one at a time, dropped by ReleaseHeld or a version change.
  void HoldValue(uintptr_t offset, uint32_t value, uint64_t until_ns) {
    m_held_offset = offset;
    m_held_value = value;
    m_held_until_us = until_ns / 1000;  // before that microsecond the clock is certainly short of until_ns
  }
  void ReleaseHeld() { m_held_until_us = 0; }

  // Hands the given 4-aligned register offsets to a part of the FPGA's logic.
  void AttachLogic(FpgaLogic* logic, const uintptr_t* offsets, size_t count);

  bool DutEnabled(unsigned dut) const;
  void SetDutEnabled(unsigned dut, bool enabled);
  uint32_t DutEnableBits() const;  // bits 12-15 of the socket-control register

  void MapHandler(uintptr_t offset, Handler handler);
  void UnmapHandler(uintptr_t offset);

  // Stuck bits of one register word (4-aligned page offset) or buffer word (2-aligned buffer offset): reads
  // return (value & ~stuck0) | stuck1.
  void InjectStuckBits(uintptr_t offset, uint32_t stuck_at_0, uint32_t stuck_at_1);
  void ClearStuckBits(uintptr_t offset);
  void ClearFaults();

 private:
  struct Stuck {
    uint32_t at0;
    uint32_t at1;
  };

  // kSlow: a handler or the version register; kLogic + i: m_logic[i].
  enum Route : uint8_t { kPlain = 0, kSlow = 1, kLogic = 2 };
  static constexpr unsigned kMaxLogic = 4;

  uint32_t Access(uintptr_t addr, unsigned width, bool write, uint32_t value);
  // Whether the four value registers and reg are plain storage and reg's reads are not held (per-socket runs).
  bool SocketRegsPlain(const uintptr_t value_offsets[4], uintptr_t reg) const;
  // What the bulk path leaves of n per-socket cycles of `accesses` accesses a word, `reads` of them reads: their cost
  // and counts, the value registers cleared, and the configuration changes of their writes (the value registers
  // and reg, and reg2 unless kNoOffset, each written twice a word). reg and reg2 keep the value the caller leaves.
  static constexpr uintptr_t kNoOffset = ~uintptr_t(0);
  void EndSocketCycles(const uintptr_t value_offsets[4], uintptr_t reg, uintptr_t reg2, uint32_t accesses,
                       uint32_t reads, uint32_t n);
  // Whether a write of plain storage at offset counts as a configuration change (see Generation).
  static bool Changes(uintptr_t offset) { return offset != kCompareValue && offset != kCompareMask; }
  // How many of up to max reads of offset from now on the held value answers, when none of them ends a poll
  // under mask.
  uint32_t HeldReads(uintptr_t offset, uint32_t mask, uint32_t max) const;
  uint32_t SlowPageAccess(uintptr_t offset, unsigned width, bool write, uint32_t value);
  // The handler of a slow-route register (null when none) and the route the access takes.
  const Handler* HandlerAt(uintptr_t offset, uint8_t* route) const;
  uint32_t ReadPage(uintptr_t offset, unsigned width);
  void WritePage(uintptr_t offset, unsigned width, uint32_t value);
  uint16_t ReadBuffer(uintptr_t offset);
  uint32_t ApplyStuck(uintptr_t offset, uint32_t value) const;
  void Reroute(uintptr_t offset);
  void UpdateFast() { m_fast_route = !m_log_on && !m_any_stuck ? m_route.data() : m_all_slow.data(); }
  void Touch(uintptr_t offset) {
    if (Changes(offset)) ++m_generation;
  }

  VirtualClock& m_clock;
  uintptr_t m_base;
  std::vector<uint32_t> m_page;     // kRegisterPageBytes / 4 words
  std::vector<uint16_t> m_buffers;  // the three buffers back to back
  uint32_t m_version;
  std::map<uintptr_t, Handler> m_handlers;
  std::map<uintptr_t, Stuck> m_stuck;
  bool m_any_stuck = false;
  // The routes PageAccess takes: m_route while neither the log nor stuck bits are on, else all kSlow.
  const uint8_t* m_fast_route = nullptr;
  std::vector<uint8_t> m_route;        // per register word
  std::vector<uint8_t> m_logic_route;  // the logic's claim, kept while a handler overrides it
  std::vector<uint8_t> m_all_slow;
  FpgaLogic* m_logic[kMaxLogic] = {nullptr, nullptr, nullptr, nullptr};
  unsigned m_logic_count = 0;
  uint8_t m_host_pins[kHostPins];
  uint64_t m_generation = 0;
  uintptr_t m_held_offset = ~uintptr_t(0);
  uint32_t m_held_value = 0;
  uint64_t m_held_until_us = 0;
  uint32_t m_access_cost_ns = kDefaultAccessCostNs;
  uint64_t m_reads = 0;
  uint64_t m_writes = 0;
  uint64_t m_read_only_writes = 0;
  bool m_log_on = false;
  std::vector<FpgaAccess> m_log;
  std::function<bool()> m_irq_masked;
};

}  // namespace sim
