// The FPGA's NAND bus to the four sockets: the gang and single-socket data ports.
//
// A write of the gang port is one bus cycle on every enabled socket (socket-control bits 12-15): a command
// cycle while a CLE line of the bus-control register is set, an address cycle while an ALE line is set, a data
// cycle otherwise (both set: the cycle is dropped and counted). Which of the FPGA's lines 160..191 (bit
// line - 160 of the bus-control register) carry the chips' CLE and ALE is the socket adapter's wiring
// (SetLatchLines; this device's adapter: CLE 189, ALE 188); in legacy mode (NAND-mode bit 0x0010) they are
// lines 164 and 165. While the value-enable register holds 0xFFFF each socket s receives the low byte of
// SKT_VALUE_REGs instead of the port's value.
//
// A read of the gang port is one read cycle on every enabled socket: each socket's word (the chip's byte in
// the low half, UpperByte() in the unused upper half) is latched into SKT_DATA_REGs, compared with the
// compare value (with NAND-mode bit 0x0008: with SKT_VALUE_REGs) under the compare mask (1 = not compared),
// and the port returns bit s for every enabled socket that differs. Disabled sockets are not cycled and never
// differ. A read of the single-socket port is one read cycle on the read DUT (socket-control bits 8-9) alone
// and returns its word; a write drives that DUT alone. Byte swap (socket-control 0x0800) swaps the halves.
//
// Chip enables: die 0 follows the host's pin 0x08, die 1 pin 0x14 (low = selected, for every socket); in
// legacy mode die 0 of socket s follows bus-control bit s instead. Write protect is host pin 0x0C (low =
// protected). A socket without a chip, or with no die selected, floats: its data byte reads 0xFF. In legacy
// mode with pin-control bit 0x40 set the port drives or samples the data lines without a strobe: no chip sees
// a cycle and a read compares the value last driven.
#pragma once
#include <array>
#include <cstdint>

#include "sim/VirtualClock.h"
#include "sim/hw/FpgaModel.h"
#include "sim/hw/NandChip.h"

namespace sim {

class NandBus final : public FpgaLogic {
 public:
  static constexpr unsigned kSockets = FpgaModel::kSockets;
  static constexpr unsigned kFirstLine = 160;
  static constexpr unsigned kDefaultCleLine = 189;
  static constexpr unsigned kDefaultAleLine = 188;
  static constexpr uint32_t kLegacyCle = 1u << (164 - kFirstLine);
  static constexpr uint32_t kLegacyAle = 1u << (165 - kFirstLine);
  static constexpr uint32_t kPinChipEnable0 = 0x08;
  static constexpr uint32_t kPinChipEnable1 = 0x14;
  static constexpr uint32_t kPinWriteProtect = 0x0C;
  static constexpr uint8_t kFloating = 0xFF;
  static constexpr uint8_t kDefaultUpperByte = 0x00;

  static constexpr uint32_t kRegValue0 = 0;
  static constexpr uint32_t kRegValueEnable = 7;
  static constexpr uint32_t kRegPinControl = 8;
  static constexpr uint32_t kRegData0 = 13;
  static constexpr uint32_t kRegNandMode = 26;
  static constexpr uint16_t kNandModePerDutCompare = 0x0008;
  static constexpr uint16_t kNandModeLegacy = 0x0010;
  static constexpr uint32_t kPinControlDataDrive = 0x40;
  static constexpr uint32_t kSocketByteSwap = 0x0800;

  NandBus(VirtualClock& clock, FpgaModel& fpga);
  NandBus(const NandBus&) = delete;
  NandBus& operator=(const NandBus&) = delete;

  void AttachChip(unsigned dut, NandChip* chip);  // null: an empty socket
  NandChip* Chip(unsigned dut) const { return dut < kSockets ? m_chips[dut] : nullptr; }

  // The adapter's wiring: FPGA line codes 160..191 of the chips' CLE and ALE (outside legacy mode).
  void SetLatchLines(unsigned cle_line, unsigned ale_line);  // flushes
  uint32_t CleLines() const { return m_cle; }  // bus-control bits of the wiring
  uint32_t AleLines() const { return m_ale; }
  bool Legacy() const { return (m_fpga.Reg(kRegNandMode) & kNandModeLegacy) != 0; }
  // The bits in use now: the wiring, or lines 164/165 in legacy mode.
  uint32_t ActiveCleMask() const { return Legacy() ? kLegacyCle : m_cle; }
  uint32_t ActiveAleMask() const { return Legacy() ? kLegacyAle : m_ale; }
  void SetUpperByte(uint8_t value) {
    Flush();
    m_upper = value;
  }
  uint8_t UpperByte() const { return m_upper; }

  // What the sockets see now.
  uint8_t EnabledDuts() const { return static_cast<uint8_t>((m_fpga.Reg(FpgaModel::kRegSocketControl) >> 12) & 0xF); }
  uint8_t ChipEnables(unsigned dut) const;  // bit d: die d selected
  bool WriteProtectHigh() const { return m_fpga.HostPinLevel(kPinWriteProtect) != 0; }

  // Delivers data cycles held back for speed and forgets cached status; call before reaching the chips by
  // any other way than the bus (the sequence machine does).
  void Flush();

  uint64_t WriteCycles() const { return m_write_cycles; }
  uint64_t ReadCycles() const { return m_read_cycles; }
  uint64_t LatchConflicts() const { return m_latch_conflicts; }

  uint32_t LogicRead(uintptr_t offset, unsigned width) override;
  void LogicWrite(uintptr_t offset, unsigned width, uint32_t value) override;
  // In bulk: status polls of the gang port that the flags of the last one answer (the dies' status unchanged).
  uint32_t LogicPollSpinRun16(uintptr_t offset, uint32_t n, uint64_t access_ns, uint64_t spin_ns,
                              uint16_t* value) override;
  // In bulk: per-socket data cycles on the gang port into each socket's data input, and per-socket compares of
  // the page data the sockets output.
  uint32_t LogicSocketWriteRun16(const uintptr_t value_offsets[4], uintptr_t enable_offset, uintptr_t offset,
                                 const uint16_t* words, uint32_t n) override;
  uint32_t LogicSocketCompareRun16(const uintptr_t value_offsets[4], uintptr_t mode_offset, uint32_t mode,
                                   uintptr_t flags_offset, uint16_t flags_mask, const uint16_t* words, uint32_t n,
                                   uint16_t* flags) override;
  // In bulk: gang data cycles into a run of data input, and compares of a run of page data on the gang port.
  uint32_t LogicWriteRun8(uintptr_t offset, const uint8_t* bytes, uint32_t n) override;
  uint32_t LogicCompareRun8(uintptr_t value_offset, uintptr_t flags_offset, const uint8_t* bytes, uint32_t n,
                            uint32_t* flags) override;
  // In bulk: masked compares of a run of page data on the gang port, a compare mask and value per word.
  uint32_t LogicMaskedCompareRun16(uintptr_t mask_offset, uintptr_t value_offset, uintptr_t flags_offset,
                                   const uint16_t* masks, const uint16_t* values, uint16_t* flags,
                                   uint32_t n) override;
  // In bulk: reads of a run of page data on a data port until one is nonzero.
  uint32_t LogicReadRun16(uintptr_t offset, uint32_t n, uint16_t* value) override;
  // In bulk: per-socket address cycles on the gang port into each socket's address latch.
  uint32_t LogicSocketAddressRun16(const uintptr_t value_offsets[4], uintptr_t enable_offset, uintptr_t control_offset,
                                   uint32_t control, uintptr_t offset, const uint16_t* words, uint32_t n) override;

 private:
  struct Regs {
    uint32_t bus_control, socket_control, mode, value_enable;
  };
  struct Target {
    NandChip* chip;  // null: an empty socket
    uint8_t ce;
    uint8_t dut;
  };
  static constexpr uint32_t kNoTargets = 0xFFFFFFFFu;
  static constexpr uint32_t kBurstBytes = 4096;

  Regs Snapshot() const {
    if (m_fpga.AnyStuck()) return StuckSnapshot();
    const uint32_t* w = m_fpga.PageWords();
    return Regs{w[FpgaModel::RegisterOffset(FpgaModel::kRegBusControl) / 4],
                w[FpgaModel::RegisterOffset(FpgaModel::kRegSocketControl) / 4],
                w[FpgaModel::RegisterOffset(kRegNandMode) / 4], w[FpgaModel::RegisterOffset(kRegValueEnable) / 4]};
  }
  Regs StuckSnapshot() const;
  // Whether the four offsets are SKT_VALUE_REGs 0..3 in order.
  static bool ValueRegisters(const uintptr_t offsets[4]);
  // The gang port's targets for a per-socket run under regs; false when the port drives the lines without a strobe.
  bool SocketRunTargets(const Regs& regs);
  void Targets(const Regs& regs, uint8_t duts);
  uint8_t ChipEnablesFor(unsigned dut, bool legacy, uint32_t bus_control) const;
  void Drive(const Regs& regs, uint8_t duts, uint16_t value, bool gang);
  uint16_t Sample(const Target& target, uint32_t socket_control, uint64_t now, bool wp);
  uint16_t GangRead();
  uint16_t SingleRead();
  uint32_t Read(uintptr_t offset);
  void StartRun(bool gang, bool swap, const Target* targets, unsigned count, uint64_t now);
  uint32_t RunRead();
  // The compare value in the low half, the mask in the high half.
  uint32_t CompareWords() const {
    return (m_fpga.Word(FpgaModel::kCompareValue) & 0xFFFFu) | (m_fpga.Word(FpgaModel::kCompareMask) << 16);
  }
  void Write(uintptr_t offset, uint32_t value);

  VirtualClock& m_clock;
  FpgaModel& m_fpga;
  std::array<NandChip*, kSockets> m_chips{{nullptr, nullptr, nullptr, nullptr}};
  uint32_t m_cle = 1u << (kDefaultCleLine - kFirstLine);
  uint32_t m_ale = 1u << (kDefaultAleLine - kFirstLine);
  uint8_t m_upper = kDefaultUpperByte;
  std::array<Target, kSockets> m_targets{};
  unsigned m_target_count = 0;
  uint32_t m_target_key = kNoTargets;
  uint64_t m_targets_generation = 0;
  uint16_t m_static = 0xFFFF;
  // A run of gang data cycles into dies that all take data input: the bytes wait here until anything else
  // happens on the bus.
  bool m_burst = false;
  bool m_burst_swap = false;
  uint64_t m_burst_generation = 0;
  uint32_t m_burst_len = 0;
  std::array<uint8_t, kBurstBytes> m_burst_buf{};
  // Page data that the selected dies output next, read straight from their registers until anything else
  // happens on the bus (then the dies learn how much was read).
  static constexpr uintptr_t kNoPort = ~uintptr_t(0);
  struct ReadRun {
    bool active = false;
    uintptr_t port = kNoPort;  // the data port the run answers while active
    bool gang = false;
    bool swap = false;
    uint64_t generation = 0;
    uint32_t pos = 0;
    uint32_t limit = 0;
    unsigned count = 0;
    std::array<Target, kSockets> targets{};
    std::array<const uint8_t*, kSockets> bytes{};  // per target; a floating socket reads an all-0xFF page
    std::array<uint32_t*, kSockets> latch{};       // per target: its SKT_DATA_REG
    std::array<uint16_t, kSockets> bit{};          // per target: its DUT's bit in the compare flags
    // Every target outputs the same bytes (the sockets share equal pages): one word, one compare for all.
    bool same = false;
    uint16_t all_bits = 0;
    uint32_t* all_latches = nullptr;  // with the same bytes on DUTs 0..3 in order: their four latches in a row
    // A byte b goes out as the word (b << shift) | fixed: the upper byte and the byte swap folded in.
    uint32_t shift = 0;
    uint16_t fixed = 0;
  };
  ReadRun m_run;
  // The flags of the last gang read while every selected die outputs an unchanging status.
  bool m_poll_valid = false;
  uint64_t m_poll_generation = 0;
  uint32_t m_poll_compare = 0;
  uint64_t m_poll_until = 0;
  uint16_t m_poll_flags = 0;  // the value driven last without a strobe (legacy data drive)
  uint64_t m_write_cycles = 0;
  uint64_t m_read_cycles = 0;
  uint64_t m_latch_conflicts = 0;
};

}  // namespace sim
