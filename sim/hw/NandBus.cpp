/*
 * Turns accesses to the gang and single data ports into NAND command, address and data cycles on
 * four sockets, and answers gang reads with one mismatch flag per socket instead of data. Three
 * shortcuts save asking the chips on repeated accesses: a burst of buffered data writes, a run of
 * page bytes fetched by pointer, and a cached status poll. They are tied to the FPGA's
 * configuration generation, which writes of the compare value and mask leave alone. While a burst
 * or run is open the chips lag behind, and Flush brings them up to date before the slow path
 * touches them. The bulk methods do the work of many accesses and return 0 to hand the next one
 * back to the single-access path.
 */
#include "sim/hw/NandBus.h"

#include <algorithm>
#include <cstring>

namespace sim {
namespace {
constexpr uintptr_t kBusControlOffset = FpgaModel::RegisterOffset(FpgaModel::kRegBusControl);
constexpr uintptr_t kSocketControlOffset = FpgaModel::RegisterOffset(FpgaModel::kRegSocketControl);
constexpr uintptr_t kNandModeOffset = FpgaModel::RegisterOffset(NandBus::kRegNandMode);
constexpr uintptr_t kValueEnableOffset = FpgaModel::RegisterOffset(NandBus::kRegValueEnable);

uint16_t Swap(uint16_t v) { return static_cast<uint16_t>((v << 8) | (v >> 8)); }
}  // namespace

// Only the two data ports are claimed. The compare value and mask and the control registers stay
// plain storage, so the bus reads them from the FPGA at each cycle instead of being told of
// writes.
NandBus::NandBus(VirtualClock& clock, FpgaModel& fpga) : m_clock(clock), m_fpga(fpga) {
  const uintptr_t ports[] = {FpgaModel::kGangData, FpgaModel::kSingleData};
  m_fpga.AttachLogic(this, ports, sizeof ports / sizeof ports[0]);
}

// A null chip leaves the socket empty, and its data lines then float. A dut out of range changes
// no socket.
void NandBus::AttachChip(unsigned dut, NandChip* chip) {
  // An open burst or run belongs to the chip that is about to be replaced, so it is settled while
  // the old pointer is still in the tables.
  Flush();
  if (dut < kSockets) m_chips[dut] = chip;
  // Changing a chip does not move the FPGA's generation, so the target table has to be dropped by
  // hand.
  m_target_key = kNoTargets;
}

// Settles what the shortcuts deferred: dies read through a run skip the bytes already handed out,
// and buffered burst bytes go to the dies. It must run before m_targets is rebuilt, because the
// burst is delivered to the targets and chip enables it was opened with.
void NandBus::Flush() {
  m_poll_valid = false;
  if (m_run.active) {
    m_run.active = false;
    // The fast checks in the read methods test the port and not the active flag, so clearing the
    // port is what stops them from using the run.
    m_run.port = kNoPort;
    for (unsigned i = 0; i < m_run.count; ++i) {
      const Target& t = m_run.targets[i];
      if (t.chip != nullptr && t.ce != 0) t.chip->SkipDataOut(t.ce, m_run.pos);
    }
  }
  if (!m_burst) return;
  m_burst = false;
  if (m_burst_len == 0) return;
  for (unsigned i = 0; i < m_target_count; ++i) {
    const Target& t = m_targets[i];
    if (t.chip != nullptr) t.chip->DataRun(t.ce, m_burst_buf.data(), m_burst_len);
  }
}

// Turns line numbers into masks for the bus-control word: kFirstLine + 3 becomes bit 3, mask 0x8.
// A line outside the 32 from kFirstLine on gives mask 0, so outside legacy mode that latch is
// never raised.
void NandBus::SetLatchLines(unsigned cle_line, unsigned ale_line) {
  Flush();
  m_cle = cle_line >= kFirstLine && cle_line < kFirstLine + 32 ? 1u << (cle_line - kFirstLine) : 0;
  m_ale = ale_line >= kFirstLine && ale_line < kFirstLine + 32 ? 1u << (ale_line - kFirstLine) : 0;
}

// Answers the active-low chip enables as a mask, bit 0 for the first and bit 1 for the second. In
// legacy mode the first comes from the socket's own bus-control bit: with 0xE in the low bits only
// socket 0 has it on. The second comes from a host pin in both modes.
uint8_t NandBus::ChipEnablesFor(unsigned dut, bool legacy, uint32_t bus_control) const {
  uint8_t ce = 0;
  if (legacy ? (bus_control & (1u << dut)) == 0 : m_fpga.HostPinLevel(kPinChipEnable0) == 0) ce |= 1;
  if (m_fpga.HostPinLevel(kPinChipEnable1) == 0) ce |= 2;
  return ce;
}

uint8_t NandBus::ChipEnables(unsigned dut) const {
  return ChipEnablesFor(dut, Legacy(), m_fpga.Word(kBusControlOffset));
}

// Reads through Word, so stuck bits in the control registers act on the bus cycle as well.
NandBus::Regs NandBus::StuckSnapshot() const {
  return Regs{m_fpga.Word(kBusControlOffset), m_fpga.Word(kSocketControlOffset), m_fpga.Word(kNandModeOffset),
              m_fpga.Word(kValueEnableOffset)};
}

// The sockets a cycle reaches, with their chip enables; kept until the DUT enables, the chip enables or the
// chips change.
void NandBus::Targets(const Regs& r, uint8_t duts) {
  if (m_target_key != kNoTargets && m_targets_generation == m_fpga.Generation()) return;
  m_targets_generation = m_fpga.Generation();
  const bool legacy = (r.mode & kNandModeLegacy) != 0;
  // Outside legacy mode the chip enables come from host pins alone and are the same for each
  // socket, so the socket and bus-control arguments do not matter here.
  const uint32_t host_ce = ChipEnablesFor(0, false, 0);
  // The key packs what the table depends on: sockets in bits 0-3, host chip enables in 4-5, the
  // legacy flag in bit 6 and, in legacy mode only, the per-socket enables in 8-11. Sockets 0 and 2
  // with both host pins low give 0x5 | 0x30 = 0x35. An unchanged key keeps the table although the
  // generation moved.
  const uint32_t key = duts | (host_ce << 4) | (legacy ? 0x40u | ((r.bus_control & 0xFu) << 8) : 0u);
  if (key == m_target_key) return;
  m_target_key = key;
  m_target_count = 0;
  for (unsigned s = 0; s < kSockets; ++s) {
    if ((duts & (1u << s)) == 0) continue;
    const uint8_t ce = legacy ? ChipEnablesFor(s, true, r.bus_control) : static_cast<uint8_t>(host_ce);
    // The table is packed, so its index is not the socket number; each entry carries its own.
    m_targets[m_target_count++] = Target{m_chips[s], ce, static_cast<uint8_t>(s)};
  }
}

// Makes one write cycle. The latch lines in the bus-control word decide whether the chips take it
// as command, address or data.
void NandBus::Drive(const Regs& r, uint8_t duts, uint16_t value, bool gang) {
  const bool legacy = (r.mode & kNandModeLegacy) != 0;
  if (legacy && (m_fpga.Reg(kRegPinControl) & kPinControlDataDrive) != 0) {
    // With the data drive on, the value is only kept as a static level for later reads; no chip
    // sees a cycle and none is counted.
    m_static = value;
    return;
  }
  const bool cle = (r.bus_control & (legacy ? kLegacyCle : m_cle)) != 0;
  const bool ale = (r.bus_control & (legacy ? kLegacyAle : m_ale)) != 0;
  if (cle && ale) {
    // With both latch lines high the cycle is counted as a conflict and reaches no chip.
    ++m_latch_conflicts;
    return;
  }
  const NandLatch latch = cle ? NandLatch::kCommand : ale ? NandLatch::kAddress : NandLatch::kData;
  ++m_write_cycles;
  Targets(r, duts);
  const bool wp = WriteProtectHigh();
  const uint64_t now = m_clock.NowUs();
  const bool swap = (r.socket_control & kSocketByteSwap) != 0;
  // Unless all 16 enable bits are set, the sockets share the written value. The chips take its low
  // byte, so 0x1234 sends 0x34, or 0x12 with the byte swap on.
  if ((r.value_enable & 0xFFFFu) != 0xFFFFu) {
    const uint8_t byte = static_cast<uint8_t>(swap ? Swap(value) : value);
    // A burst needs a gang data cycle without stuck bits, and every chip present must agree after
    // it has taken this byte. This byte is already written, so the burst starts empty.
    bool run = gang && latch == NandLatch::kData && !m_fpga.AnyStuck();
    for (unsigned i = 0; i < m_target_count; ++i) {
      const Target& t = m_targets[i];
      if (t.chip == nullptr) continue;
      t.chip->Write(t.ce, latch, byte, now, wp);
      run = run && t.chip->TakesDataRun(t.ce, now);
    }
    // The following data cycles of this page go into the run until anything else happens.
    if (run) {
      m_burst = true;
      m_burst_swap = swap;
      m_burst_generation = m_fpga.Generation();
      m_burst_len = 0;
    }
    return;
  }
  for (unsigned i = 0; i < m_target_count; ++i) {
    const Target& t = m_targets[i];
    if (t.chip == nullptr) continue;
    // With all enable bits set the written value is ignored and each socket gets its own value
    // register. No burst starts here, since the burst buffer holds one byte stream for all
    // targets.
    uint16_t v = static_cast<uint16_t>(m_fpga.Reg(kRegValue0 + t.dut));
    if (swap) v = Swap(v);
    t.chip->Write(t.ce, latch, static_cast<uint8_t>(v), now, wp);
  }
}

// Reads one socket, puts the fixed upper byte on top and latches the word in the socket's data
// register. StoreWord does not move the generation, so latching does not invalidate the shortcuts.
uint16_t NandBus::Sample(const Target& t, uint32_t socket_control, uint64_t now, bool wp) {
  uint8_t byte = kFloating;
  if (t.chip != nullptr && !t.chip->Read(t.ce, now, wp, &byte)) byte = kFloating;
  uint16_t word = static_cast<uint16_t>((uint16_t(m_upper) << 8) | byte);
  if ((socket_control & kSocketByteSwap) != 0) word = Swap(word);
  m_fpga.StoreWord(FpgaModel::RegisterOffset(kRegData0 + t.dut), word);
  return word;
}

// Reads all enabled sockets in one cycle, latches their words and returns bit s for each socket s
// whose word differs from the expected one under the compared bits.
uint16_t NandBus::GangRead() {
  const Regs r = Snapshot();
  const bool legacy = (r.mode & kNandModeLegacy) != 0;
  const uint8_t duts = static_cast<uint8_t>((r.socket_control >> 12) & 0xF);
  const uint32_t compare = CompareWords();
  const uint16_t expected = static_cast<uint16_t>(compare);
  // A set mask bit means the bit is ignored, hence the inversion: mask 0xFF00 leaves 0x00FF, so
  // only the low byte is compared.
  const uint16_t compared = static_cast<uint16_t>(~(compare >> 16));
  const bool per_socket = (r.mode & kNandModePerDutCompare) != 0;
  uint16_t flags = 0;
  // With the data drive on, each enabled socket reads back the static value; no chip is asked and
  // no cycle is counted.
  if (legacy && (m_fpga.Reg(kRegPinControl) & kPinControlDataDrive) != 0) {
    for (unsigned s = 0; s < kSockets; ++s) {
      if ((duts & (1u << s)) == 0) continue;
      m_fpga.StoreWord(FpgaModel::RegisterOffset(kRegData0 + s), m_static);
      const uint16_t want = per_socket ? static_cast<uint16_t>(m_fpga.Reg(kRegValue0 + s)) : expected;
      if (((m_static ^ want) & compared) != 0) flags = static_cast<uint16_t>(flags | (1u << s));
    }
    return flags;
  }
  ++m_read_cycles;
  Targets(r, duts);
  const bool wp = WriteProtectHigh();
  const uint64_t now = m_clock.NowUs();
  const uint16_t upper = static_cast<uint16_t>(uint16_t(m_upper) << 8);
  const bool swap = (r.socket_control & kSocketByteSwap) != 0;
  // 0 rules out caching the answer, as the cache check covers neither per-socket values nor stuck
  // bits. Otherwise the limit starts at kNever and drops to the earliest moment at which a
  // selected die's status may change.
  uint64_t until = per_socket || m_fpga.AnyStuck() ? 0 : NandChip::kNever;
  for (unsigned i = 0; i < m_target_count; ++i) {
    const Target& t = m_targets[i];
    uint8_t byte = kFloating;
    if (t.chip != nullptr && !t.chip->Read(t.ce, now, wp, &byte)) byte = kFloating;
    uint16_t word = static_cast<uint16_t>(upper | byte);
    if (swap) word = Swap(word);
    m_fpga.StoreWord(FpgaModel::RegisterOffset(kRegData0 + t.dut), word);
    const uint16_t want = per_socket ? static_cast<uint16_t>(m_fpga.Reg(kRegValue0 + t.dut)) : expected;
    if (((word ^ want) & compared) != 0) flags = static_cast<uint16_t>(flags | (1u << t.dut));
    if (until != 0 && t.chip != nullptr && t.ce != 0) until = std::min(until, t.chip->StatusStableUntil(t.ce, now));
  }
  // Started only after each chip has given its byte for this cycle, so the run begins with the
  // next one.
  if (!per_socket && !m_fpga.AnyStuck()) StartRun(true, swap, m_targets.data(), m_target_count, now);
  // Keeps the answer for repeated polls. With no selected die the limit stays at kNever, and the
  // answer then holds until the configuration or the compare words change, or a Flush drops it.
  if (until > now) {
    m_poll_valid = true;
    m_poll_generation = m_fpga.Generation();
    m_poll_compare = compare;
    m_poll_until = until;
    m_poll_flags = flags;
  }
  return flags;
}

// Returns the data word itself, from the socket chosen by bits 8-9 of the socket-control register.
uint16_t NandBus::SingleRead() {
  const Regs r = Snapshot();
  const unsigned dut = (r.socket_control >> FpgaModel::kReadDutShift) & 3;
  const bool legacy = (r.mode & kNandModeLegacy) != 0;
  // A socket that is not enabled reads as floating lines; its data register is left alone and no
  // cycle is counted.
  if ((r.socket_control & (1u << (12 + dut))) == 0) {
    const uint16_t word = static_cast<uint16_t>((uint16_t(m_upper) << 8) | kFloating);
    return (r.socket_control & kSocketByteSwap) != 0 ? Swap(word) : word;
  }
  if (legacy && (m_fpga.Reg(kRegPinControl) & kPinControlDataDrive) != 0) return m_static;
  ++m_read_cycles;
  const Target t{m_chips[dut], ChipEnablesFor(dut, legacy, r.bus_control), static_cast<uint8_t>(dut)};
  const uint64_t now = m_clock.NowUs();
  const uint16_t word = Sample(t, r.socket_control, now, WriteProtectHigh());
  if (!m_fpga.AnyStuck()) StartRun(false, (r.socket_control & kSocketByteSwap) != 0, &t, 1, now);
  return word;
}

// Prepares reads straight from the dies' page bytes, so that the next reads need no chip call. The
// run is as long as the shortest stretch that a selected die offers.
void NandBus::StartRun(bool gang, bool swap, const Target* targets, unsigned count, uint64_t now) {
  // A full page of floating bytes lets an empty or unselected socket be read through a pointer
  // like the others. The limit starts at the page size, so it cannot be overrun.
  static const std::array<uint8_t, NandGeometry::kPageBytes> floating = [] {
    std::array<uint8_t, NandGeometry::kPageBytes> bytes;
    bytes.fill(kFloating);
    return bytes;
  }();
  uint32_t limit = NandGeometry::kPageBytes;
  bool any = false;
  for (unsigned i = 0; i < count; ++i) {
    const Target& t = m_run.targets[i] = targets[i];
    m_run.bytes[i] = floating.data();
    m_run.latch[i] = m_fpga.LatchWord(FpgaModel::RegisterOffset(kRegData0 + t.dut));
    m_run.bit[i] = static_cast<uint16_t>(1u << t.dut);
    if (t.chip == nullptr || t.ce == 0) continue;  // floats
    const uint32_t n = t.chip->DataOutRun(t.ce, now, &m_run.bytes[i]);
    // One die without page data to give rules out the run. Port and active flag are set only at
    // the end, so the entries filled so far have no effect.
    if (n == 0) return;
    limit = std::min(limit, n);
    any = true;
  }
  if (!any) return;
  m_run.same = true;
  m_run.all_bits = 0;
  for (unsigned i = 0; i < count; ++i) {
    // Compares pointers, not contents: true when all targets read from the same bytes, so one
    // comparison serves them all.
    m_run.same = m_run.same && m_run.bytes[i] == m_run.bytes[0];
    m_run.all_bits = static_cast<uint16_t>(m_run.all_bits | m_run.bit[i]);
  }
  // When all four sockets show the same bytes and their latches lie side by side, RunRead can
  // store the word through one pointer.
  bool in_a_row = m_run.same && count == kSockets;
  for (unsigned i = 0; i < count && in_a_row; ++i) in_a_row = m_run.latch[i] == m_run.latch[0] + i;
  m_run.all_latches = in_a_row ? m_run.latch[0] : nullptr;
  m_run.active = true;
  m_run.count = count;
  m_run.gang = gang;
  m_run.port = gang ? FpgaModel::kGangData : FpgaModel::kSingleData;
  m_run.swap = swap;
  // Each word is then (byte << shift) | fixed. With upper byte 0xFF, byte 0x12 gives 0xFF12, or
  // 0x12FF when swapped, without calling Swap for each read.
  m_run.shift = swap ? 8 : 0;
  m_run.fixed = swap ? m_upper : static_cast<uint16_t>(uint16_t(m_upper) << 8);
  m_run.generation = m_fpga.Generation();
  m_run.pos = 0;
  m_run.limit = limit;
}

// Answers the next read of the run. The caller has checked port, position and generation; the dies
// learn of the bytes taken only at the next Flush.
uint32_t NandBus::RunRead() {
  const uint32_t pos = m_run.pos++;
  ++m_read_cycles;
  const uint32_t shift = m_run.shift;
  const uint16_t fixed = m_run.fixed;
  if (!m_run.gang) {
    const uint16_t word = static_cast<uint16_t>((uint32_t(m_run.bytes[0][pos]) << shift) | fixed);
    *m_run.latch[0] = word;
    return word;
  }
  // The compare value and mask are plain storage here: a run ends when stuck bits appear.
  const uint32_t* page = m_fpga.PageWords();
  // Fetched at each read, because writes of the compare value and mask do not change the
  // generation that guards the run.
  const uint16_t expected = static_cast<uint16_t>(page[FpgaModel::kCompareValue / 4]);
  const uint16_t compared = static_cast<uint16_t>(~page[FpgaModel::kCompareMask / 4]);
  const unsigned count = m_run.count;
  if (m_run.same) {
    const uint16_t word = static_cast<uint16_t>((uint32_t(m_run.bytes[0][pos]) << shift) | fixed);
    if (uint32_t* all = m_run.all_latches) {
      all[0] = all[1] = all[2] = all[3] = word;
    } else {
      for (unsigned i = 0; i < count; ++i) *m_run.latch[i] = word;
    }
    return ((word ^ expected) & compared) != 0 ? m_run.all_bits : 0;
  }
  uint16_t flags = 0;
  for (unsigned i = 0; i < count; ++i) {
    const uint16_t word = static_cast<uint16_t>((uint32_t(m_run.bytes[i][pos]) << shift) | fixed);
    *m_run.latch[i] = word;
    if (((word ^ expected) & compared) != 0) flags = static_cast<uint16_t>(flags | m_run.bit[i]);
  }
  return flags;
}

// Tries the open run first, then the cached poll, then the full read, which flushes and asks the
// chips.
uint32_t NandBus::LogicRead(uintptr_t offset, unsigned width) {
  if (offset == m_run.port && m_run.pos < m_run.limit && m_fpga.Generation() == m_run.generation)
    return RunRead();
  // A status poll that cannot have changed since the last one: the data registers still hold its words.
  if (offset == FpgaModel::kGangData && m_poll_valid && m_fpga.Generation() == m_poll_generation &&
      m_clock.NowUs() < m_poll_until && CompareWords() == m_poll_compare) {
    // The cycle still counts, though no chip is asked.
    ++m_read_cycles;
    return m_poll_flags;
  }
  return Read(offset);
}

uint32_t NandBus::Read(uintptr_t offset) {
  Flush();
  return offset == FpgaModel::kGangData ? GangRead() : SingleRead();
}

// Appends to the open burst while the port, the buffer space and the generation allow it.
// Otherwise Write flushes the bytes so far and makes a full cycle, which may open the next burst.
void NandBus::LogicWrite(uintptr_t offset, unsigned width, uint32_t value) {
  if (m_burst && offset == FpgaModel::kGangData && m_burst_len < kBurstBytes &&
      m_fpga.Generation() == m_burst_generation) {
    m_burst_buf[m_burst_len++] = static_cast<uint8_t>(m_burst_swap ? value >> 8 : value);
    ++m_write_cycles;
    return;
  }
  Write(offset, value);
}

uint32_t NandBus::LogicPollSpinRun16(uintptr_t offset, uint32_t n, uint64_t access_ns, uint64_t spin_ns,
                                     uint16_t* value) {
  // A cached answer of 0 is refused, since the caller may only be given values that are not 0.
  if (offset != FpgaModel::kGangData || !m_poll_valid || m_poll_flags == 0) return 0;
  // An open run has priority, as in LogicRead: its next read hands out a page byte and is no
  // status poll.
  if ((offset == m_run.port && m_run.pos < m_run.limit && m_fpga.Generation() == m_run.generation) ||
      m_fpga.Generation() != m_poll_generation || CompareWords() != m_poll_compare)
    return 0;
  // Poll k reads at now + k * (access + spin) + access; the cached flags answer it while that is short of the
  // microsecond m_poll_until.
  uint32_t taken = n;
  // A limit near kNever counts as no limit and all n polls are taken; this also keeps the
  // conversion to nanoseconds from overflowing.
  if (m_poll_until < NandChip::kNever / 1000) {
    const uint64_t until_ns = m_poll_until * 1000;
    const uint64_t first = m_clock.NowNs() + access_ns;
    if (until_ns <= first) return 0;
    const uint64_t step = access_ns + spin_ns;
    // Counts the polls strictly before the limit. With now 1000, access 100, spin 900 and the
    // limit at 5000, the first poll is at 1100 and 3899 / 1000 + 1 = 4 are taken, the last at
    // 4100. Without any step time all n fit.
    const uint64_t polls = step != 0 ? (until_ns - first - 1) / step + 1 : n;
    if (polls < n) taken = static_cast<uint32_t>(polls);
  }
  m_read_cycles += taken;
  *value = m_poll_flags;
  return taken;
}

// The bulk methods pick each socket's word by its index, which is right only if the four offsets
// are the value registers in socket order.
bool NandBus::ValueRegisters(const uintptr_t offsets[4]) {
  for (unsigned s = 0; s < kSockets; ++s)
    if (offsets[s] != FpgaModel::RegisterOffset(kRegValue0 + s)) return false;
  return true;
}

// Shared start of the per-socket runs. It refuses while the data drive is on, since no chip cycles
// happen then. Flush comes before Targets because a pending burst still needs the old table.
bool NandBus::SocketRunTargets(const Regs& r) {
  if ((r.mode & kNandModeLegacy) != 0 && (m_fpga.Reg(kRegPinControl) & kPinControlDataDrive) != 0) return false;
  Flush();
  Targets(r, static_cast<uint8_t>((r.socket_control >> 12) & 0xF));
  return true;
}

// Takes all n words or none. Each word is one data cycle in which every socket gets its own value,
// as Drive does when all value-enable bits are set.
uint32_t NandBus::LogicSocketWriteRun16(const uintptr_t value_offsets[4], uintptr_t enable_offset, uintptr_t offset,
                                        const uint16_t* words, uint32_t n) {
  if (offset != FpgaModel::kGangData || enable_offset != kValueEnableOffset || !ValueRegisters(value_offsets))
    return 0;
  const Regs r = Snapshot();
  const bool legacy = (r.mode & kNandModeLegacy) != 0;
  // Data cycles only, into dies that take them as data input (then so do all the later ones).
  if ((r.bus_control & (legacy ? kLegacyCle | kLegacyAle : m_cle | m_ale)) != 0 || !SocketRunTargets(r)) return 0;
  const uint64_t now = m_clock.NowUs();
  for (unsigned i = 0; i < m_target_count; ++i) {
    const Target& t = m_targets[i];
    // All chips are asked before the first byte is delivered, because after a 0 the caller repeats
    // the accesses one by one and the bytes would arrive twice.
    if (t.chip != nullptr && !t.chip->TakesDataRun(t.ce, now)) return 0;
  }
  const unsigned shift = (r.socket_control & kSocketByteSwap) != 0 ? 8 : 0;
  uint8_t bytes[512];
  for (uint32_t done = 0; done < n;) {
    const uint32_t m = std::min<uint32_t>(n - done, sizeof bytes);
    for (unsigned i = 0; i < m_target_count; ++i) {
      const Target& t = m_targets[i];
      if (t.chip == nullptr) continue;
      // The words are interleaved by socket, so a chip's bytes lie four apart: word 3 of socket 2
      // is words[14]. They are gathered in pieces of up to 512 to give each chip one contiguous
      // run.
      const uint16_t* w = words + 4 * done + t.dut;
      for (uint32_t k = 0; k < m; ++k, w += 4) bytes[k] = static_cast<uint8_t>(*w >> shift);
      t.chip->DataRun(t.ce, bytes, m);
    }
    done += m;
  }
  // One cycle per word, however many chips took it.
  m_write_cycles += n;
  return n;
}

uint32_t NandBus::LogicSocketCompareRun16(const uintptr_t value_offsets[4], uintptr_t mode_offset, uint32_t mode,
                                          uintptr_t flags_offset, uint16_t flags_mask, const uint16_t* words,
                                          uint32_t n, uint16_t* flags) {
  if (flags_offset != FpgaModel::kGangData || mode_offset != kNandModeOffset || !ValueRegisters(value_offsets) ||
      (mode & kNandModePerDutCompare) == 0)
    return 0;
  Regs r = Snapshot();
  // The mode is the one that holds during the cycles, which need not be in the register yet.
  r.mode = mode;
  if (!SocketRunTargets(r)) return 0;
  // Each selected die outputs page data; a socket without a chip or a selected die floats.
  const uint64_t now = m_clock.NowUs();
  const uint8_t* out[kSockets] = {nullptr, nullptr, nullptr, nullptr};
  uint32_t limit = n;
  for (unsigned i = 0; i < m_target_count; ++i) {
    const Target& t = m_targets[i];
    if (t.chip == nullptr || t.ce == 0) continue;
    const uint32_t left = t.chip->DataOutRun(t.ce, now, &out[i]);
    // Leaves before any die has been moved on, so the single accesses that follow start at the
    // same byte.
    if (left == 0) return 0;
    limit = std::min(limit, left);
  }
  const uint16_t compared = static_cast<uint16_t>(~(CompareWords() >> 16));
  const bool swap = (r.socket_control & kSocketByteSwap) != 0;
  const uint16_t upper = static_cast<uint16_t>(uint16_t(m_upper) << 8);
  uint16_t last[kSockets] = {0, 0, 0, 0};
  uint16_t f = 0;
  uint32_t k = 0;
  while (k < limit && f == 0) {
    uint16_t differ = 0;
    const uint16_t* want = words + 4 * k;
    for (unsigned i = 0; i < m_target_count; ++i) {
      const Target& t = m_targets[i];
      uint16_t word = static_cast<uint16_t>(upper | (out[i] != nullptr ? out[i][k] : kFloating));
      if (swap) word = Swap(word);
      last[i] = word;
      if (((word ^ want[t.dut]) & compared) != 0) differ = static_cast<uint16_t>(differ | (1u << t.dut));
    }
    // Only sockets in flags_mask end the run; a mismatch on another socket is passed over. The
    // word that ends it is counted in k as read.
    f = static_cast<uint16_t>(differ & flags_mask);
    ++k;
  }
  for (unsigned i = 0; i < m_target_count; ++i) {
    const Target& t = m_targets[i];
    // Each read overwrites the data registers, so only the last word of the run needs to be
    // stored.
    m_fpga.StoreWord(FpgaModel::RegisterOffset(kRegData0 + t.dut), last[i]);
    // These bytes were not taken through m_run, so the dies are moved on here and not by Flush.
    if (out[i] != nullptr) t.chip->SkipDataOut(t.ce, k);
  }
  m_read_cycles += k;
  *flags = f;
  return k;
}

// Only extends a burst that a single write has opened, so the first data byte goes through Drive.
uint32_t NandBus::LogicWriteRun8(uintptr_t offset, const uint8_t* bytes, uint32_t n) {
  if (!m_burst || offset != FpgaModel::kGangData || m_fpga.Generation() != m_burst_generation) return 0;
  // With the buffer full this is 0; the next single write then flushes it and can open a new
  // burst.
  const uint32_t taken = std::min(n, kBurstBytes - m_burst_len);
  // Swapped, a byte's value goes out on the upper lines and the chips see 0.
  if (m_burst_swap)
    std::memset(m_burst_buf.data() + m_burst_len, 0, taken);
  else
    std::memcpy(m_burst_buf.data() + m_burst_len, bytes, taken);
  m_burst_len += taken;
  m_write_cycles += taken;
  return taken;
}

namespace {
// Whether any of n page bytes, each going out as the word (byte << shift) | fixed, differs from the
// compare value written for it (its byte of expected) under the compared bits.
bool AnyDiffers(const uint8_t* out, const uint8_t* expected, uint32_t n, uint32_t shift, uint16_t fixed,
                uint16_t compared) {
  // When the byte is not shifted and none of the fixed bits are compared, only the low byte can
  // differ. Upper byte 0xFF with compared bits 0x00FF is such a case, and with all eight low bits
  // compared a memcmp is enough.
  if (shift == 0 && (fixed & compared) == 0) {
    const uint8_t low = static_cast<uint8_t>(compared);
    if (low == 0xFF) return std::memcmp(out, expected, n) != 0;
    for (uint32_t i = 0; i < n; ++i)
      if (((out[i] ^ expected[i]) & low) != 0) return true;
    return false;
  }
  for (uint32_t i = 0; i < n; ++i) {
    const uint16_t word = static_cast<uint16_t>((uint32_t(out[i]) << shift) | fixed);
    // The expected byte has zeros above it, so compared upper bits must read 0: 0xFF12 against
    // 0x12 under 0xFFFF differs.
    if (((word ^ expected[i]) & compared) != 0) return true;
  }
  return false;
}
}  // namespace

// Checks a stretch of an open gang run against one expected byte per read. It needs n of at least
// 1, so that the last index lies inside the stretch.
uint32_t NandBus::LogicCompareRun8(uintptr_t value_offset, uintptr_t flags_offset, const uint8_t* bytes, uint32_t n,
                                   uint32_t* flags) {
  if (value_offset != FpgaModel::kCompareValue || flags_offset != m_run.port || !m_run.gang ||
      m_run.pos >= m_run.limit || m_fpga.Generation() != m_run.generation)
    return 0;
  const uint32_t pos = m_run.pos;
  const uint32_t taken = std::min(n, m_run.limit - pos);
  // Read once, since the run writes the compare value but not the mask.
  const uint16_t compared = static_cast<uint16_t>(~m_fpga.PageWords()[FpgaModel::kCompareMask / 4]);
  const uint32_t shift = m_run.shift;
  const uint16_t fixed = m_run.fixed;
  const uint32_t last = pos + taken - 1;
  uint32_t f = 0;
  if (m_run.same) {
    if (AnyDiffers(m_run.bytes[0] + pos, bytes, taken, shift, fixed, compared)) f = m_run.all_bits;
    const uint16_t word = static_cast<uint16_t>((uint32_t(m_run.bytes[0][last]) << shift) | fixed);
    for (unsigned i = 0; i < m_run.count; ++i) *m_run.latch[i] = word;
  } else {
    for (unsigned i = 0; i < m_run.count; ++i) {
      if (AnyDiffers(m_run.bytes[i] + pos, bytes, taken, shift, fixed, compared)) f |= m_run.bit[i];
      *m_run.latch[i] = static_cast<uint16_t>((uint32_t(m_run.bytes[i][last]) << shift) | fixed);
    }
  }
  *flags |= f;
  m_run.pos += taken;
  m_read_cycles += taken;
  return taken;
}

// Like LogicCompareRun8, but each word brings its own mask and 16-bit value and gets its own
// flags.
uint32_t NandBus::LogicMaskedCompareRun16(uintptr_t mask_offset, uintptr_t value_offset, uintptr_t flags_offset,
                                          const uint16_t* masks, const uint16_t* values, uint16_t* flags,
                                          uint32_t n) {
  if (mask_offset != FpgaModel::kCompareMask || value_offset != FpgaModel::kCompareValue ||
      flags_offset != m_run.port || !m_run.gang || m_run.pos >= m_run.limit || m_fpga.Generation() != m_run.generation)
    return 0;
  const uint32_t pos = m_run.pos;
  const uint32_t taken = std::min(n, m_run.limit - pos);
  const uint32_t shift = m_run.shift;
  const uint16_t fixed = m_run.fixed;
  if (m_run.same) {
    const uint8_t* out = m_run.bytes[0] + pos;
    const uint16_t bits = m_run.all_bits;
    for (uint32_t i = 0; i < taken; ++i) {
      const uint16_t word = static_cast<uint16_t>((uint32_t(out[i]) << shift) | fixed);
      // Word 0xFF12 against value 0x0012 with mask 0xFF00 leaves no differing bit and counts as a
      // match.
      flags[i] = ((word ^ values[i]) & ~masks[i] & 0xFFFFu) != 0 ? bits : 0;
    }
  } else {
    for (uint32_t i = 0; i < taken; ++i) {
      uint16_t f = 0;
      for (unsigned t = 0; t < m_run.count; ++t) {
        const uint16_t word = static_cast<uint16_t>((uint32_t(m_run.bytes[t][pos + i]) << shift) | fixed);
        if (((word ^ values[i]) & ~masks[i] & 0xFFFFu) != 0) f = static_cast<uint16_t>(f | m_run.bit[t]);
      }
      flags[i] = f;
    }
  }
  const uint32_t last = pos + taken - 1;
  for (unsigned t = 0; t < m_run.count; ++t)
    *m_run.latch[t] = static_cast<uint16_t>((uint32_t(m_run.bytes[t][last]) << shift) | fixed);
  m_run.pos += taken;
  m_read_cycles += taken;
  return taken;
}

// Reads on through an open run until a read gives nonzero flags, so a fully matching stretch costs
// one call.
uint32_t NandBus::LogicReadRun16(uintptr_t offset, uint32_t n, uint16_t* value) {
  if (offset != m_run.port || m_run.pos >= m_run.limit || m_fpga.Generation() != m_run.generation) return 0;
  if (!m_run.gang) {  // the single port answers the data word itself
    *value = static_cast<uint16_t>(RunRead());
    return 1;
  }
  const uint32_t* page = m_fpga.PageWords();
  const uint16_t expected = static_cast<uint16_t>(page[FpgaModel::kCompareValue / 4]);
  const uint16_t compared = static_cast<uint16_t>(~page[FpgaModel::kCompareMask / 4]);
  const uint32_t pos = m_run.pos;
  const uint32_t avail = std::min(n, m_run.limit - pos);
  const uint32_t shift = m_run.shift;
  const uint16_t fixed = m_run.fixed;
  uint32_t taken = avail;
  uint16_t f = 0;
  if (m_run.same) {
    const uint8_t* out = m_run.bytes[0] + pos;
    for (uint32_t i = 0; i < avail; ++i) {
      const uint16_t word = static_cast<uint16_t>((uint32_t(out[i]) << shift) | fixed);
      if (((word ^ expected) & compared) != 0) {
        f = m_run.all_bits;
        // The mismatching read is made too. From position 10 with the mismatch at i = 2, three
        // reads are taken, the latches hold byte 12 and the run goes on at 13.
        taken = i + 1;
        break;
      }
    }
  } else {
    // All sockets are compared for a word before the loop ends, so the flags show each one that
    // differs there.
    for (uint32_t i = 0; i < avail && f == 0; ++i) {
      for (unsigned t = 0; t < m_run.count; ++t) {
        const uint16_t word = static_cast<uint16_t>((uint32_t(m_run.bytes[t][pos + i]) << shift) | fixed);
        if (((word ^ expected) & compared) != 0) f = static_cast<uint16_t>(f | m_run.bit[t]);
      }
      if (f != 0) taken = i + 1;
    }
  }
  const uint32_t last = pos + taken - 1;
  for (unsigned t = 0; t < m_run.count; ++t)
    *m_run.latch[t] = static_cast<uint16_t>((uint32_t(m_run.bytes[t][last]) << shift) | fixed);
  m_run.pos += taken;
  m_read_cycles += taken;
  *value = f;
  return taken;
}

// Sends each socket its own address bytes, one address cycle per word, and takes all n words or
// none.
uint32_t NandBus::LogicSocketAddressRun16(const uintptr_t value_offsets[4], uintptr_t enable_offset,
                                          uintptr_t control_offset, uint32_t control, uintptr_t offset,
                                          const uint16_t* words, uint32_t n) {
  if (offset != FpgaModel::kGangData || enable_offset != kValueEnableOffset || control_offset != kBusControlOffset ||
      !ValueRegisters(value_offsets))
    return 0;
  Regs r = Snapshot();
  // The cycles run with the control word passed in and with all value enables set, whatever the
  // registers hold at the moment.
  r.bus_control = control;
  r.value_enable |= 0xFFFFu;
  const bool legacy = (r.mode & kNandModeLegacy) != 0;
  // Address cycles only, into dies that are ready (then they take the address whenever it comes).
  if ((control & (legacy ? kLegacyAle : m_ale)) == 0 || (control & (legacy ? kLegacyCle : m_cle)) != 0) return 0;
  m_target_key = kNoTargets;  // the chip enables follow the control word of the cycle
  if (!SocketRunTargets(r)) return 0;
  const uint64_t now = m_clock.NowUs();
  for (unsigned i = 0; i < m_target_count; ++i) {
    const Target& t = m_targets[i];
    // One busy die refuses the whole run before any address byte is written, and the single
    // accesses then carry the real time of each cycle.
    if (t.chip != nullptr && t.chip->ReadyAt(t.ce) > now) return 0;
  }
  const bool wp = WriteProtectHigh();
  const bool swap = (r.socket_control & kSocketByteSwap) != 0;
  for (uint32_t j = 0; j < n; ++j, words += 4) {
    for (unsigned i = 0; i < m_target_count; ++i) {
      const Target& t = m_targets[i];
      if (t.chip == nullptr) continue;
      const uint16_t v = swap ? Swap(words[t.dut]) : words[t.dut];
      t.chip->Write(t.ce, NandLatch::kAddress, static_cast<uint8_t>(v), now, wp);
    }
  }
  m_write_cycles += n;
  return n;
}

// The slow way for a write: settle the shortcuts, read the control registers and drive one cycle.
void NandBus::Write(uintptr_t offset, uint32_t value) {
  Flush();
  const Regs r = Snapshot();
  uint8_t duts = static_cast<uint8_t>((r.socket_control >> 12) & 0xF);
  if (offset == FpgaModel::kSingleData)
    duts = static_cast<uint8_t>(duts & (1u << ((r.socket_control >> FpgaModel::kReadDutShift) & 3)));
  Drive(r, duts, static_cast<uint16_t>(value), offset == FpgaModel::kGangData);
}

}  // namespace sim
