/*
 * Models the FPGA's register page and data buffers, charging virtual time and counting reads and
 * writes for the accesses made. A single access ends in ReadPage or WritePage, which choose
 * between a mapped handler, attached logic, the version word and the stored word. The run methods
 * stand for long repeated sequences: most offer the work to the attached logic, which returns how
 * many steps it took, and the model then books their time, counts and final register contents in
 * one go. When it takes none, those loops make one step from single accesses and try again. Stuck
 * bits alter what is read, not what is stored.
 */
#include "sim/hw/FpgaModel.h"

#include <cstring>

namespace sim {
namespace {
constexpr uintptr_t kSocketControlOffset = FpgaModel::RegisterOffset(FpgaModel::kRegSocketControl);
constexpr uint32_t kBufferWords = FpgaModel::kBufferBytes / 2;
}  // namespace

FpgaModel::FpgaModel(VirtualClock& clock, uintptr_t base)
    : m_clock(clock),
      m_base(base),
      m_page(kRegisterPageBytes / 4, 0),
      m_buffers(kBufferCount * kBufferWords, 0),
      m_version((uint32_t(kDefaultRevision) << 24) | kDefaultVersion),
      m_route(kRegisterPageBytes / 4, kPlain),
      m_logic_route(kRegisterPageBytes / 4, kPlain),
      m_all_slow(kRegisterPageBytes / 4, kSlow) {
  UpdateFast();
  m_page[kSocketControlOffset / 4] = kDutEnableMask;  // all four sockets in use
  // The version word needs the slow route so that accesses reach its special cases in ReadPage and
  // WritePage instead of the stored word.
  m_route[kVersionOffset / 4] = kSlow;
  std::memset(m_host_pins, 1, sizeof m_host_pins);
}

uint16_t FpgaModel::Read16(uintptr_t addr) { return static_cast<uint16_t>(Access(addr, 2, false, 0)); }
void FpgaModel::Write16(uintptr_t addr, uint16_t value) { Access(addr, 2, true, value); }
uint32_t FpgaModel::Read32(uintptr_t addr) { return Access(addr, 4, false, 0); }

// Time is charged before decoding, so an undecoded access still costs time but is neither counted
// nor logged. The sequence number is taken before the counters move, so the first access is number
// 0.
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
      // Buffers are one flat array of 16-bit words, and a 32-bit access covers two of them, upper
      // half first.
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
    // The entry records the value after stuck bits and width were applied, and the time after the
    // access cost.
    m_log.push_back(FpgaAccess{seq, m_clock.NowUs(), offset, static_cast<uint8_t>(width), write, value, masked});
  }
  return value;
}

// The bulk paths update m_page directly, so the registers they touch must have no handler or logic
// behind them. reg is also read in each cycle, so it must not be the held register, whose reads
// give m_held_value instead of the stored word.
bool FpgaModel::SocketRegsPlain(const uintptr_t value_offsets[4], uintptr_t reg) const {
  for (unsigned s = 0; s < kSockets; ++s)
    if (m_fast_route[value_offsets[s] / 4] != kPlain) return false;
  return m_fast_route[reg / 4] == kPlain && reg != m_held_offset;
}

// Books n socket cycles as if each access had been made singly. accesses includes the reads, so 12
// accesses with 1 read over 3 words add 3 reads and 33 writes.
void FpgaModel::EndSocketCycles(const uintptr_t value_offsets[4], uintptr_t reg, uintptr_t reg2, uint32_t accesses,
                                uint32_t reads, uint32_t n) {
  m_clock.AdvanceNs(uint64_t(accesses) * n * m_access_cost_ns);
  m_reads += uint64_t(reads) * n;
  m_writes += uint64_t(accesses - reads) * n;
  // Each of these registers is written twice a cycle, once to set it and once to restore or clear
  // it, hence the steps of 2.
  uint64_t per_word = (Changes(reg) ? 2 : 0) + (reg2 != kNoOffset && Changes(reg2) ? 2 : 0);
  for (unsigned s = 0; s < kSockets; ++s) {
    // A cycle ends by writing 0 to the four value registers as 16-bit writes, which leave the
    // upper halves alone.
    m_page[value_offsets[s] / 4] &= 0xFFFF0000u;
    per_word += Changes(value_offsets[s]) ? 2 : 0;
  }
  m_generation += per_word * n;
}

// Has no single-access fallback: a return of 0 means that no poll was made and no time charged, so
// the caller has to poll by itself. A poll that was taken costs the access plus the spin, so 5
// polls at 100 ns and 400 ns advance the clock by 2500 ns.
uint32_t FpgaModel::PagePollSpinRun16(uintptr_t offset, uint32_t n, uint64_t spin_ns, uint16_t* value) {
  const uint8_t route = m_fast_route[offset / 4];
  if (route < kLogic || offset == m_held_offset) return 0;
  const uint32_t taken = m_logic[route - kLogic]->LogicPollSpinRun16(offset, n, m_access_cost_ns, spin_ns, value);
  m_clock.AdvanceNs(uint64_t(taken) * (m_access_cost_ns + spin_ns));
  m_reads += taken;
  return taken;
}

// Each cycle uses four entries of words, one per socket, so words must hold 4 * n values. The
// route is looked up again on each pass, so a change made during the previous step takes effect.
void FpgaModel::PageSocketWriteRun16(const uintptr_t value_offsets[4], uintptr_t enable_offset, uintptr_t offset,
                                     const uint16_t* words, uint32_t n) {
  while (n != 0) {
    const uint8_t route = m_fast_route[offset / 4];
    uint32_t taken = 0;
    if (route >= kLogic && SocketRegsPlain(value_offsets, enable_offset))
      taken = m_logic[route - kLogic]->LogicSocketWriteRun16(value_offsets, enable_offset, offset, words, n);
    if (taken != 0) {
      EndSocketCycles(value_offsets, enable_offset, kNoOffset, kSocketCycleAccesses, 1, taken);
    } else {
      // The order matters: the socket values must be in place and enabled before the write to
      // offset, whose own value is just 0. The enable register then gets its saved low half back
      // before the values are cleared. That makes 12 accesses, 1 of them a read, matching what the
      // bulk branch books.
      for (unsigned s = 0; s < kSockets; ++s) PageAccess(value_offsets[s], 2, true, words[s]);
      const uint32_t saved = PageAccess(enable_offset, 2, false, 0) & 0xFFFFu;
      PageAccess(enable_offset, 2, true, 0xFFFF);
      PageAccess(offset, 2, true, 0);
      PageAccess(enable_offset, 2, true, saved);
      for (unsigned s = 0; s < kSockets; ++s) PageAccess(value_offsets[s], 2, true, 0);
      taken = 1;
    }
    words += 4 * taken;
    n -= taken;
  }
}

// Stops after the first cycle whose masked flags are not 0 and returns the cycles made, including
// that one. If no cycle sets a flag, or n is 0, it returns n with *flags at 0.
uint32_t FpgaModel::PageSocketCompareRun16(const uintptr_t value_offsets[4], uintptr_t mode_offset, uint16_t mode_bits,
                                           uintptr_t flags_offset, uint16_t flags_mask, const uint16_t* words,
                                           uint32_t n, uint16_t* flags) {
  uint32_t made = 0;
  uint16_t f = 0;
  while (made < n && f == 0) {
    const uint8_t route = m_fast_route[flags_offset / 4];
    uint32_t taken = 0;
    if (route >= kLogic && flags_offset != m_held_offset && SocketRegsPlain(value_offsets, mode_offset)) {
      const uint32_t word = m_page[mode_offset / 4];
      // Builds the word that a 16-bit write of the mode bits would leave: 0x12340001 with mode
      // bits 0x0100 becomes 0x12340101, the upper half untouched.
      const uint32_t mode = (word & 0xFFFF0000u) | ((word | mode_bits) & 0xFFFFu);
      taken = m_logic[route - kLogic]->LogicSocketCompareRun16(value_offsets, mode_offset, mode, flags_offset,
                                                               flags_mask, words, n - made, &f);
    }
    if (taken != 0) {
      EndSocketCycles(value_offsets, mode_offset, kNoOffset, kSocketCycleAccesses, 2, taken);
    } else {
      for (unsigned s = 0; s < kSockets; ++s) PageAccess(value_offsets[s], 2, true, words[s]);
      const uint32_t saved = PageAccess(mode_offset, 2, false, 0) & 0xFFFFu;
      PageAccess(mode_offset, 2, true, saved | mode_bits);
      f = static_cast<uint16_t>(PageAccess(flags_offset, 2, false, 0) & flags_mask);
      PageAccess(mode_offset, 2, true, saved);
      for (unsigned s = 0; s < kSockets; ++s) PageAccess(value_offsets[s], 2, true, 0);
      taken = 1;
    }
    words += 4 * taken;
    made += taken;
  }
  *flags = f;
  return made;
}

// All bytes go to the same register, each as a 16-bit write with a zero upper byte; offset does
// not advance.
void FpgaModel::PageWriteRun8(uintptr_t offset, const uint8_t* bytes, uint32_t n) {
  while (n != 0) {
    const uint8_t route = m_fast_route[offset / 4];
    uint32_t taken = route >= kLogic ? m_logic[route - kLogic]->LogicWriteRun8(offset, bytes, n) : 0;
    if (taken != 0) {
      m_clock.AdvanceNs(uint64_t(taken) * m_access_cost_ns);
      m_writes += taken;
    } else {
      PageAccess(offset, 2, true, bytes[0]);
      taken = 1;
    }
    bytes += taken;
    n -= taken;
  }
}

// Runs through all n bytes without stopping at a difference and ORs the flags together, so the
// result tells that some byte raised a flag but not which one.
uint16_t FpgaModel::PageCompareRun8(uintptr_t value_offset, uintptr_t flags_offset, const uint8_t* bytes, uint32_t n) {
  uint32_t flags = 0;
  while (n != 0) {
    const uint8_t value_route = m_fast_route[value_offset / 4];
    const uint8_t flags_route = m_fast_route[flags_offset / 4];
    uint32_t taken = 0;
    if (value_route == kPlain && flags_route >= kLogic && flags_offset != m_held_offset)
      taken = m_logic[flags_route - kLogic]->LogicCompareRun8(value_offset, flags_offset, bytes, n, &flags);
    if (taken != 0) {
      m_clock.AdvanceNs(2 * uint64_t(taken) * m_access_cost_ns);
      m_writes += taken;
      m_reads += taken;
      uint32_t& word = m_page[value_offset / 4];
      // Only the last byte taken remains in the register, as after single writes: 0xABCD0000
      // followed by a last byte of 0x5A gives 0xABCD005A.
      word = (word & 0xFFFF0000u) | bytes[taken - 1];
      Touch(value_offset);
    } else {
      PageAccess(value_offset, 2, true, bytes[0]);
      flags |= PageAccess(flags_offset, 2, false, 0);
      taken = 1;
    }
    bytes += taken;
    n -= taken;
  }
  return static_cast<uint16_t>(flags);
}

// Counts how many of the next reads, at most max, would still return the held value. It gives 0
// when that value has no bit of mask set, because such a read ends the poll and must go through
// the normal path.
uint32_t FpgaModel::HeldReads(uintptr_t offset, uint32_t mask, uint32_t max) const {
  if (offset != m_held_offset || m_fast_route[offset / 4] == kSlow || (m_held_value & mask) == 0) return 0;
  // A read is held while the clock after its cost is short of the held microsecond.
  const uint64_t until_ns = m_held_until_us * 1000;
  const uint64_t now_ns = m_clock.NowNs();
  const uint64_t cost = m_access_cost_ns;
  // With free accesses the clock does not move during the poll, so either all the reads are held
  // or none is.
  if (cost == 0) return now_ns < until_ns ? max : 0;
  if (until_ns <= now_ns + cost) return 0;
  // The -1 leaves out a read that would finish exactly at the limit. With 4650 ns now, a limit of
  // 5000 and a cost of 100, reads finish at 4750, 4850 and 4950, and 349 / 100 gives 3. The check
  // above also keeps this subtraction from wrapping.
  const uint64_t held = (until_ns - now_ns - 1) / cost;
  return held < max ? static_cast<uint32_t>(held) : max;
}

// Polls until the masked bits are clear, which returns true, or until limit reads were made, which
// returns false. Held stretches are skipped in one step because their value cannot end the poll.
// With a limit of 0, *value is left unset.
bool FpgaModel::PagePollRun32(uintptr_t offset, uint32_t mask, uint32_t limit, uint32_t* value, uint32_t* reads) {
  uint32_t made = 0;
  bool ended = false;
  while (made < limit) {
    const uint32_t held = HeldReads(offset, mask, limit - made);
    if (held != 0) {
      m_clock.AdvanceNs(uint64_t(held) * m_access_cost_ns);
      m_reads += held;
      made += held;
      *value = m_held_value;
      continue;
    }
    *value = PageAccess(offset, 4, false, 0);
    ++made;
    if ((*value & mask) == 0) {
      ended = true;
      break;
    }
  }
  *reads = made;
  return ended;
}

// Takes the bytes in big-endian order: 12 34 56 78 in hex is stored as 0x1234 and 0x5678. The
// whole run has to lie inside the buffers. With the log on, each word goes through Write32 so that
// it gets its own entry and time.
void FpgaModel::BufferCopyRun32(uintptr_t offset, const uint8_t* bytes, uint32_t words) {
  if (m_log_on) {
    for (uint32_t i = 0; i < words; ++i, bytes += 4)
      Write32(m_base + offset + 4 * i,
              (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3]);
    return;
  }
  m_clock.AdvanceNs(uint64_t(words) * m_access_cost_ns);
  m_writes += words;
  uint16_t* out = &m_buffers[(offset - kBufferFirst) / 2];
  for (uint32_t i = 0; i < words; ++i, bytes += 4, out += 2) {
    out[0] = static_cast<uint16_t>((uint32_t(bytes[0]) << 8) | bytes[1]);
    out[1] = static_cast<uint16_t>((uint32_t(bytes[2]) << 8) | bytes[3]);
  }
}

void FpgaModel::BufferWriteRun32(uintptr_t offset, const uint32_t* words, uint32_t n) {
  if (m_log_on) {
    for (uint32_t i = 0; i < n; ++i) Write32(m_base + offset + 4 * i, words[i]);
    return;
  }
  m_clock.AdvanceNs(uint64_t(n) * m_access_cost_ns);
  m_writes += n;
  uint16_t* out = &m_buffers[(offset - kBufferFirst) / 2];
  for (uint32_t i = 0; i < n; ++i, out += 2) {
    out[0] = static_cast<uint16_t>(words[i] >> 16);
    out[1] = static_cast<uint16_t>(words[i]);
  }
}

// Returns the number of leading words that match, while *reads also counts the word that differed:
// 2 matches out of 4 give 3 reads, a full match gives 4.
uint32_t FpgaModel::BufferMatchRun32(uintptr_t offset, const uint32_t* words, uint32_t n, uint32_t* reads) {
  uint32_t matched = 0;
  const auto stuck = m_stuck.lower_bound(offset);
  // Stuck bits are applied only on the single-read path, so a stuck offset within the run's 4 * n
  // bytes forces it. For n = 4, one at offset + 6 does and one at offset + 16 does not.
  if (m_log_on || (stuck != m_stuck.end() && stuck->first < offset + 4 * uintptr_t(n))) {
    while (matched < n && Read32(m_base + offset + 4 * matched) == words[matched]) ++matched;
    *reads = matched < n ? matched + 1 : n;
    return matched;
  }
  const uint16_t* in = &m_buffers[(offset - kBufferFirst) / 2];
  while (matched < n && ((uint32_t(in[2 * matched]) << 16) | in[2 * matched + 1]) == words[matched]) ++matched;
  *reads = matched < n ? matched + 1 : n;
  m_clock.AdvanceNs(uint64_t(*reads) * m_access_cost_ns);
  m_reads += *reads;
  return matched;
}

// Stores one flags result per mask and value pair and does not stop early, so all three arrays
// need n entries.
void FpgaModel::PageMaskedCompareRun16(uintptr_t mask_offset, uintptr_t value_offset, uintptr_t flags_offset,
                                       const uint16_t* masks, const uint16_t* values, uint16_t* flags, uint32_t n) {
  while (n != 0) {
    const uint8_t flags_route = m_fast_route[flags_offset / 4];
    uint32_t taken = 0;
    if (m_fast_route[mask_offset / 4] == kPlain && m_fast_route[value_offset / 4] == kPlain &&
        flags_route >= kLogic && flags_offset != m_held_offset)
      taken = m_logic[flags_route - kLogic]->LogicMaskedCompareRun16(mask_offset, value_offset, flags_offset, masks,
                                                                     values, flags, n);
    if (taken != 0) {
      m_clock.AdvanceNs(3 * uint64_t(taken) * m_access_cost_ns);
      m_writes += 2 * uint64_t(taken);
      m_reads += taken;
      uint32_t& mask = m_page[mask_offset / 4];
      // Only the last mask and value taken stay in the registers, since each pair overwrites the
      // one before.
      mask = (mask & 0xFFFF0000u) | masks[taken - 1];
      Touch(mask_offset);
      uint32_t& value = m_page[value_offset / 4];
      value = (value & 0xFFFF0000u) | values[taken - 1];
      Touch(value_offset);
    } else {
      PageAccess(mask_offset, 2, true, masks[0]);
      PageAccess(value_offset, 2, true, values[0]);
      flags[0] = static_cast<uint16_t>(PageAccess(flags_offset, 2, false, 0));
      taken = 1;
    }
    masks += taken;
    values += taken;
    flags += taken;
    n -= taken;
  }
}

// Reads until a value other than 0 appears or n reads were made. Reads of 0, 0, 7 return 3 with
// *value 7; if all are 0 it returns n with *value 0.
uint32_t FpgaModel::PageReadRun16(uintptr_t offset, uint32_t n, uint16_t* value) {
  uint32_t made = 0;
  uint16_t v = 0;
  while (made < n && v == 0) {
    const uint8_t route = m_fast_route[offset / 4];
    uint32_t taken = 0;
    if (route >= kLogic && offset != m_held_offset)
      taken = m_logic[route - kLogic]->LogicReadRun16(offset, n - made, &v);
    if (taken != 0) {
      m_clock.AdvanceNs(uint64_t(taken) * m_access_cost_ns);
      m_reads += taken;
    } else {
      v = static_cast<uint16_t>(PageAccess(offset, 2, false, 0));
      taken = 1;
    }
    made += taken;
  }
  *value = v;
  return made;
}

void FpgaModel::PageSocketAddressRun16(const uintptr_t value_offsets[4], uintptr_t enable_offset,
                                       uintptr_t control_offset, uint32_t ale_mask, uintptr_t offset,
                                       const uint16_t* words, uint32_t n) {
  while (n != 0) {
    const uint8_t route = m_fast_route[offset / 4];
    uint32_t taken = 0;
    uint32_t& control = m_page[control_offset / 4];
    // The strobe is prepared before the route is known, but the stored control word changes only
    // if the logic takes some words.
    const uint32_t strobe = control | ale_mask;
    if (route >= kLogic && SocketRegsPlain(value_offsets, enable_offset) && m_fast_route[control_offset / 4] == kPlain &&
        control_offset != m_held_offset)
      taken = m_logic[route - kLogic]->LogicSocketAddressRun16(value_offsets, enable_offset, control_offset, strobe,
                                                               offset, words, n);
    if (taken != 0) {
      // Three reads a word; the value enable and the control word are written twice a word too.
      EndSocketCycles(value_offsets, enable_offset, control_offset, kSocketAddressAccesses, 3, taken);
      // Matches the last control write of a single cycle, which clears the ale_mask bits even if
      // they were set before the run: control 0x50 with mask 0x10 ends as 0x40.
      control = strobe & ~ale_mask;
    } else {
      for (unsigned s = 0; s < kSockets; ++s) PageAccess(value_offsets[s], 2, true, words[s]);
      const uint32_t saved = PageAccess(enable_offset, 2, false, 0) & 0xFFFFu;
      PageAccess(enable_offset, 2, true, 0xFFFF);
      PageAccess(control_offset, 4, true, PageAccess(control_offset, 4, false, 0) | ale_mask);
      PageAccess(offset, 2, true, 0);
      PageAccess(control_offset, 4, true, PageAccess(control_offset, 4, false, 0) & ~ale_mask);
      PageAccess(enable_offset, 2, true, saved);
      for (unsigned s = 0; s < kSockets; ++s) PageAccess(value_offsets[s], 2, true, 0);
      taken = 1;
    }
    words += 4 * taken;
    n -= taken;
  }
}

// With the log on, the access takes the full path through Access to be recorded. Otherwise time
// and counters are handled here, without the decode check.
uint32_t FpgaModel::SlowPageAccess(uintptr_t offset, unsigned width, bool write, uint32_t value) {
  if (m_log_on) return Access(m_base + offset, width, write, value);
  m_clock.AdvanceNs(m_access_cost_ns);
  if (write) {
    ++m_writes;
    WritePage(offset, width, value);
    return value;
  }
  ++m_reads;
  return ReadPage(offset, width);
}

// Looks for a handler only on slow offsets, which saves the map search on the others. For a slow
// offset, *route then falls back to the logic route, so a handler with only a read or only a write
// function leaves the other direction to the logic or the stored word.
const FpgaModel::Handler* FpgaModel::HandlerAt(uintptr_t offset, uint8_t* route) const {
  *route = m_route[offset / 4];
  if (*route != kSlow) return nullptr;
  *route = m_logic_route[offset / 4];
  auto it = m_handlers.find(offset);
  return it != m_handlers.end() ? &it->second : nullptr;
}

uint32_t FpgaModel::ReadPage(uintptr_t offset, unsigned width) {
  uint32_t value;
  uint8_t route = 0;
  const Handler* handler = HandlerAt(offset, &route);
  if (handler != nullptr && handler->read) {
    value = handler->read(width);
  } else if (route >= kLogic) {
    value = m_logic[route - kLogic]->LogicRead(offset, width);
  } else if (offset == kVersionOffset) {
    value = m_version;
  } else {
    value = m_page[offset / 4];
  }
  // Applied to the whole word from whichever source, before it is cut to the access width.
  if (m_any_stuck) value = ApplyStuck(offset, value);
  return width == 2 ? (value & 0xFFFFu) : value;
}

// A 16-bit write replaces the lower half of the word and keeps the upper one. Writes to the
// version word are counted and dropped unless a handler or logic takes them first.
void FpgaModel::WritePage(uintptr_t offset, unsigned width, uint32_t value) {
  if (width == 2) value &= 0xFFFFu;
  uint8_t route = 0;
  const Handler* handler = HandlerAt(offset, &route);
  if (handler != nullptr && handler->write) {
    handler->write(value, width);
    return;
  }
  if (route >= kLogic) {
    m_logic[route - kLogic]->LogicWrite(offset, width, value);
    return;
  }
  if (offset == kVersionOffset) {
    ++m_read_only_writes;
    return;
  }
  uint32_t& word = m_page[offset / 4];
  word = width == 4 ? value : ((word & 0xFFFF0000u) | (value & 0xFFFFu));
  Touch(offset);
}

// Stuck bits are looked up by the offset of each 16-bit word, so a 32-bit buffer read checks its
// two halves separately.
uint16_t FpgaModel::ReadBuffer(uintptr_t offset) {
  const uint32_t index = static_cast<uint32_t>((offset - kBufferFirst) / 2);
  return static_cast<uint16_t>(m_any_stuck ? ApplyStuck(offset, m_buffers[index]) : m_buffers[index]);
}

// Each logic gets the next route number, and the position in m_logic is found again as route -
// kLogic. Only the pointer is kept, so the logic must outlive its use here. Offsets outside the
// page or not word-aligned are skipped, and a later logic takes over an offset that an earlier one
// had.
void FpgaModel::AttachLogic(FpgaLogic* logic, const uintptr_t* offsets, size_t count) {
  if (m_logic_count >= kMaxLogic) return;
  const uint8_t route = static_cast<uint8_t>(kLogic + m_logic_count);
  m_logic[m_logic_count++] = logic;
  for (size_t i = 0; i < count; ++i) {
    if (offsets[i] >= kRegisterPageBytes || offsets[i] % 4 != 0) continue;
    m_logic_route[offsets[i] / 4] = route;
    Reroute(offsets[i]);
  }
}

void FpgaModel::MapHandler(uintptr_t offset, Handler handler) {
  m_handlers[offset] = std::move(handler);
  Reroute(offset);
}

void FpgaModel::UnmapHandler(uintptr_t offset) {
  m_handlers.erase(offset);
  Reroute(offset);
}

// Works out the route afresh from the handler map and m_logic_route, so removing a handler brings
// back the logic or plain route that it covered.
void FpgaModel::Reroute(uintptr_t offset) {
  ++m_generation;
  if (offset >= kRegisterPageBytes || offset % 4 != 0) return;
  m_route[offset / 4] =
      m_handlers.count(offset) != 0 || offset == kVersionOffset ? uint8_t(kSlow) : m_logic_route[offset / 4];
}

void FpgaModel::ClearStuckBits(uintptr_t offset) {
  ++m_generation;
  m_stuck.erase(offset);
  // Other offsets may still have entries, so the flag follows the map instead of simply being
  // cleared.
  m_any_stuck = !m_stuck.empty();
  UpdateFast();
}

void FpgaModel::ClearFaults() {
  ++m_generation;
  m_stuck.clear();
  m_any_stuck = false;
  UpdateFast();
}

uint32_t FpgaModel::ApplyStuck(uintptr_t offset, uint32_t value) const {
  auto it = m_stuck.find(offset);
  if (it == m_stuck.end()) return value;
  // Stuck-at-1 is applied last and wins when a bit is in both masks: value 0x0F with at0 0x03 and
  // at1 0x11 gives 0x0C | 0x11 = 0x1D.
  return (value & ~it->second.at0) | it->second.at1;
}

// Returns the stored word without time, counts, handlers, logic or stuck bits; outside the page it
// gives 0.
uint32_t FpgaModel::Load(uintptr_t offset) const {
  return offset < kRegisterPageBytes ? m_page[offset / 4] : 0;
}

void FpgaModel::Store(uintptr_t offset, uint32_t value) {
  if (offset < kRegisterPageBytes) m_page[offset / 4] = value;
  Touch(offset);
}

uint32_t FpgaModel::Register(uint32_t index) const {
  const uintptr_t offset = RegisterOffset(index);
  if (offset == kVersionOffset) return m_version;
  return Load(offset);
}

// Gives the stored content, without stuck bits, and 0 for an index out of range.
uint16_t FpgaModel::BufferWord(unsigned buffer, uint32_t word) const {
  return buffer < kBufferCount && word < kBufferWords ? m_buffers[buffer * kBufferWords + word] : 0;
}

void FpgaModel::SetBufferWord(unsigned buffer, uint32_t word, uint16_t value) {
  if (buffer < kBufferCount && word < kBufferWords) m_buffers[buffer * kBufferWords + word] = value;
}

void FpgaModel::SetVersion(uint16_t version, uint8_t revision) {
  ++m_generation;
  ReleaseHeld();
  // The revision fills the top byte and bits 16 to 23 stay 0: version 0x0102 with revision 3
  // becomes 0x03000102.
  m_version = (static_cast<uint32_t>(revision) << 24) | version;
}

uint32_t FpgaModel::DutEnableBits() const { return m_page[kSocketControlOffset / 4] & kDutEnableMask; }

bool FpgaModel::DutEnabled(unsigned dut) const {
  return dut < kSockets && (DutEnableBits() & (1u << (kDutEnableShift + dut))) != 0;
}

// Edits the stored socket control word directly, so it costs no time and counts no write.
void FpgaModel::SetDutEnabled(unsigned dut, bool enabled) {
  ++m_generation;
  if (dut >= kSockets) return;
  const uint32_t bit = 1u << (kDutEnableShift + dut);
  uint32_t& word = m_page[kSocketControlOffset / 4];
  word = enabled ? (word | bit) : (word & ~bit);
}

void FpgaModel::InjectStuckBits(uintptr_t offset, uint32_t stuck_at_0, uint32_t stuck_at_1) {
  ++m_generation;
  // Replaces any masks already set at this offset; they are not merged.
  m_stuck[offset] = Stuck{stuck_at_0, stuck_at_1};
  m_any_stuck = true;
  UpdateFast();
}

}  // namespace sim
