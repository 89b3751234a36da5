/*
 * Simulates page programs and compares that the FPGA runs on its own, with the whole run worked
 * out at the moment it starts. A write to the control register leads to Start, which reads the
 * setup and buffer from the FPGA model, drives the chips at computed times and keeps the outcome
 * in the m_final fields. Nothing of that outcome shows until the clock reaches m_done_ns; then
 * Settle, called by register reads and by the next start, lets Finish publish it. Times are
 * carried in nanoseconds and divided down to microseconds for the chips.
 */
#include "sim/hw/SequenceMachine.h"

#include <algorithm>

namespace sim {
namespace {
constexpr uint32_t kAddressMemory = 1;  // buffer index of +0x12000
constexpr uint32_t kSecondBuffer = 0x20000000u;
constexpr uint32_t kWriteEnablePin = 0x04000000u;  // FPGA-driven write enable in the control-line mask
constexpr uint32_t kReadEnablePin = 0x08000000u;
constexpr uint32_t kLegacyWriteEnable = 0x40;      // lines 166, 167
constexpr uint32_t kLegacyReadEnable = 0x80;

unsigned PopCount(uint32_t v) {
  unsigned n = 0;
  // v & (v - 1) drops the lowest set bit, so the loop runs once per set bit: 0xC becomes 0x8, then
  // 0, and gives 2.
  for (; v != 0; v &= v - 1) ++n;
  return n;
}
}  // namespace

SequenceMachine::SequenceMachine(VirtualClock& clock, FpgaModel& fpga, NandBus& bus)
    : m_clock(clock), m_fpga(fpga), m_bus(bus) {
  // Accesses to these four registers come here. The configuration, transfer and switch registers
  // keep their plain storage in the FPGA model, where a run reads them when it starts.
  const uintptr_t owned[] = {kControl, kCompare, kBitErrors, kBusyWait};
  m_fpga.AttachLogic(this, owned, sizeof owned / sizeof owned[0]);
}

uint32_t SequenceMachine::LogicRead(uintptr_t offset, unsigned width) {
  if (!Present()) return m_fpga.Load(offset);
  // Ends a run that is due before its registers are read, so that the status and results seen
  // belong to the present time.
  Settle();
  switch (offset) {
    case kControl:
      return m_status;  // polled while a run goes on: kept short
    case kBusyWait:
      return m_fpga.Revision() >= 6 ? m_fpga.Load(offset) : 0;
    default:
      return m_fpga.Load(offset);  // results
  }
}

void SequenceMachine::LogicWrite(uintptr_t offset, unsigned width, uint32_t value) {
  // A narrower write replaces the low half and keeps the stored upper half: 0x0100 written over
  // 0x00010000 gives 0x00010100, which still has the reset bit.
  const uint32_t word = width == 4 ? value : ((m_fpga.Load(offset) & 0xFFFF0000u) | (value & 0xFFFFu));
  if (!Present()) {
    m_fpga.Store(offset, word);
    return;
  }
  switch (offset) {
    case kControl:
      // A held status would go on being answered after this write has changed it. Start sets up a
      // new hold when one is needed.
      m_fpga.ReleaseHeld();
      m_fpga.Store(offset, word);
      // Reset wins over the run bits, so 0x10100 starts nothing.
      if ((word & kReset) != 0) {
        m_in_reset = true;
        if (!m_faults.reset_keeps_results) {
          // Without m_running, Finish does not come and the outcome of the run is dropped. Its bus
          // cycles have reached the chips already and are not undone. Under the
          // reset_keeps_results fault the run goes on instead.
          m_running = false;
          ClearResults();
        }
      } else {
        m_in_reset = false;
        if ((word & (kRunProgram | kRunInterleavedCompare | kRunCompare)) != 0) Start(word);
      }
      break;
    case kBusyWait:
      if (m_fpga.Revision() >= 6) m_fpga.Store(offset, word);
      break;
    default:
      break;  // the results are read-only
  }
}

void SequenceMachine::ClearResults() {
  m_status = 0;
  m_fpga.Store(kCompare, 0);
  m_fpga.Store(kBitErrors, 0);
}

void SequenceMachine::Finish() {
  m_fpga.ReleaseHeld();
  m_running = false;
  m_status = m_final_status;
  // A program without verify, or a run that timed out as a whole, leaves the results of the
  // compare before it in place.
  if (m_final_has_results) {
    m_fpga.Store(kCompare, m_final_compare);
    m_fpga.Store(kBitErrors, m_final_bit_errors);
  }
}

SequenceMachine::Setup SequenceMachine::ReadSetup() const {
  const uint32_t config = m_fpga.Word(kConfig);
  Setup s{};
  s.cycles = config & 7;
  s.read_confirm = (config & 0x10) != 0;
  s.interleaved = (config & 0x20) != 0;
  s.wide = (config & 0x400) != 0;
  // A cycle takes two clocks plus the wait states: 3 wait states give 21 * 5 = 105 ns.
  s.cycle_ns = kClockNs * (2 + ((config >> 12) & 7));
  const uint32_t transfer = m_fpga.Word(kTransfer);
  s.units = transfer & 0xFFFF;
  s.address_set = (transfer & kSecondBuffer) != 0 ? 1 : 0;
  const uint16_t lines = s.wide ? 0xFFFF : 0x00FF;
  // A data bit counts when the compare mask does not exclude it, the switch hands it to the
  // machine and the bus width includes it. On an 8-bit bus with mask 0x000F and every data line
  // switched, 0x00F0 remains.
  s.compared = static_cast<uint16_t>(~m_fpga.Word(FpgaModel::kCompareMask) & m_fpga.Word(kSwitchData) & lines);
  return s;
}

// Data lines, latch lines, write enable and read enable must all be handed over; one of them
// missing is enough to keep the run off the sockets.
bool SequenceMachine::Switched(const Setup& setup) const {
  const uint32_t lines = setup.wide ? 0xFFFFu : 0x00FFu;
  if ((m_fpga.Word(kSwitchData) & lines) != lines) return false;
  const uint32_t control = m_fpga.Word(kSwitchControl);
  const uint32_t latches = m_bus.ActiveCleMask() | m_bus.ActiveAleMask();
  // With no active latch line at all the mask test would pass trivially, hence the separate test
  // for 0.
  if (latches == 0 || (control & latches) != latches) return false;
  const uint32_t pins = m_fpga.Word(kSwitchPins);
  const bool legacy = m_bus.Legacy();
  const bool we = (pins & 2) != 0 || (control & kWriteEnablePin) != 0 || (legacy && (control & kLegacyWriteEnable) != 0);
  const bool re = (pins & 1) != 0 || (control & kReadEnablePin) != 0 || (legacy && (control & kLegacyReadEnable) != 0);
  return we && re;
}

void SequenceMachine::LoadUnits(const Setup& setup, uint32_t transfer) {
  uint32_t base = 0;
  if ((transfer & kSecondBuffer) != 0) {
    const uint32_t offset = (transfer >> 16) & ~(kSecondBuffer >> 16);  // bit 29 is the flag, not offset
    // Turns the offset field into bytes. On a 16-bit bus 0x3000 in the upper half of the transfer
    // word is offset 0x1000, which from revision 4 is byte 0x4000, or +0x14000. Below revision 4
    // offset 0x0800 becomes byte 0x1000, or +0x11000.
    base = !setup.wide ? offset : offset * (m_fpga.Revision() >= 4 ? 4 : 2);
  }
  const bool second_memory = m_fpga.Revision() >= 4;
  // Bytes base .. base + count - 1 of the buffer memories in order; 0xFF where no memory answers.
  const uint32_t count = setup.wide ? 2 * setup.units : setup.units;
  m_bytes.resize(count);
  uint32_t i = 0;
  const uint32_t buffer = base / FpgaModel::kBufferBytes;
  const uint32_t within = base % FpgaModel::kBufferBytes;
  // The direct copy needs an even start in a memory that answers, and no stuck lines, because it
  // bypasses EffectiveBufferWord.
  if (!m_fpga.AnyStuck() && within % 2 == 0 && buffer < FpgaModel::kBufferCount && (buffer != 2 || second_memory)) {
    // The usual case: whole words of one memory.
    const uint16_t* words = m_fpga.BufferWords(buffer) + within / 2;
    // Whole words up to the end of this memory. An odd last byte and whatever lies in the next
    // memory are left to the loop below: a count of 5 gives fit 2 and leaves one byte.
    const uint32_t fit = std::min<uint32_t>(count, FpgaModel::kBufferBytes - within) / 2;
    uint8_t* out = m_bytes.data();
    for (uint32_t w = 0; w < fit; ++w) {
      out[2 * w] = static_cast<uint8_t>(words[w] >> 8);
      out[2 * w + 1] = static_cast<uint8_t>(words[w]);
    }
    i = 2 * fit;
  }
  for (uint32_t a = base + i; i < count; ++i, ++a) {
    const uint32_t b = a / FpgaModel::kBufferBytes;
    const uint32_t at = a % FpgaModel::kBufferBytes;
    if (b >= FpgaModel::kBufferCount || (b == 2 && !second_memory)) {
      m_bytes[i] = 0xFF;
      continue;
    }
    const uint16_t w = m_fpga.EffectiveBufferWord(b, at / 2);
    // Words hold the high byte first, so an odd address takes the low half.
    m_bytes[i] = static_cast<uint8_t>((at & 1) != 0 ? w : w >> 8);
  }
  m_units.resize(setup.units);
  m_data.resize(setup.units);
  const uint8_t* bytes = m_bytes.data();
  uint16_t* units = m_units.data();
  uint8_t* data = m_data.data();  // what a data cycle drives onto the chip's eight lines
  const uint32_t n = setup.units;
  if (!setup.wide) {
    for (uint32_t j = 0; j < n; ++j) units[j] = bytes[j];
    std::copy(bytes, bytes + n, data);
    return;
  }
  // A wide unit is compared as 16 bits, but the chip takes its low byte: bytes 0x12 0x34 make unit
  // 0x1234 and data 0x34.
  for (uint32_t j = 0; j < n; ++j) units[j] = static_cast<uint16_t>((bytes[2 * j] << 8) | bytes[2 * j + 1]);
  for (uint32_t j = 0; j < n; ++j) data[j] = bytes[2 * j + 1];
}

uint8_t SequenceMachine::AddressByte(unsigned set, unsigned cycle, unsigned dut) const {
  // Each 32-bit address word is two 16-bit buffer words, high half first, so set 1, cycle 2 starts
  // at word 20. From 0x44332211 socket 0 gets 0x11 and socket 3 gets 0x44. cycle is at most 7,
  // which stays inside the set.
  const uint32_t word = 2 * (8 * set + cycle);
  const uint32_t value = (uint32_t(m_fpga.EffectiveBufferWord(kAddressMemory, word)) << 16) |
                         m_fpga.EffectiveBufferWord(kAddressMemory, word + 1);
  return static_cast<uint8_t>(value >> (8 * dut));
}

void SequenceMachine::Send(unsigned dut, NandLatch latch, uint8_t value, uint64_t t_ns) {
  NandChip* chip = m_bus.Chip(dut);
  if (chip != nullptr) chip->Write(m_bus.ChipEnables(dut), latch, value, t_ns / 1000, m_bus.WriteProtectHigh());
}

uint64_t SequenceMachine::WaitReady(uint8_t duts, uint64_t t, uint8_t* flagged) {
  // One clock is 125/6 ns, so 48 clocks add 1000 ns. The socket limit below counts from the end of
  // this delay.
  if (m_fpga.Revision() >= 6) t += uint64_t(m_fpga.Load(kBusyWait)) * 125 / 6;  // 48 MHz clocks
  const uint64_t limit = t + uint64_t(m_socket_limit_us) * 1000;
  uint64_t end = t;
  for (unsigned d = 0; d < NandBus::kSockets; ++d) {
    NandChip* chip = m_bus.Chip(d);
    if ((duts & (1u << d)) == 0 || chip == nullptr) continue;  // nothing pulls an empty socket's R/B low
    const uint64_t ready_us = chip->ReadyAt(m_bus.ChipEnables(d));
    // kNever is tested first, which keeps it out of the multiplication. A socket past the limit is
    // flagged and makes the whole wait last until the limit.
    if (ready_us == NandChip::kNever || ready_us * 1000 > limit) {
      *flagged = static_cast<uint8_t>(*flagged | (1u << d));
      end = std::max(end, limit);
    } else {
      end = std::max(end, ready_us * 1000);
    }
  }
  return end;
}

uint64_t SequenceMachine::Compare(const Setup& setup, uint8_t duts, uint64_t t, uint8_t* timed_out,
                                  uint8_t* differ, uint32_t* bit_errors) {
  const bool wp = m_bus.WriteProtectHigh();
  for (unsigned d = 0; d < NandBus::kSockets; ++d) {
    if ((duts & (1u << d)) == 0) continue;
    Send(d, NandLatch::kCommand, 0x00, t);
    for (unsigned k = 0; k < setup.cycles; ++k) Send(d, NandLatch::kAddress, AddressByte(setup.address_set, k, d), t);
  }
  // The sockets are driven in parallel, so time advances once for all of them: a command and five
  // address cycles at 42 ns take 252 ns.
  t += uint64_t(1 + setup.cycles) * setup.cycle_ns;
  if (setup.read_confirm) {
    for (unsigned d = 0; d < NandBus::kSockets; ++d)
      if ((duts & (1u << d)) != 0) Send(d, NandLatch::kCommand, 0x30, t);
    t += setup.cycle_ns;
  }
  t = WaitReady(duts, t, timed_out);
  // Sockets that output the same bytes (they share equal pages) differ by the same bits.
  const uint8_t* counted_run = nullptr;
  uint32_t counted_errors = 0;
  for (unsigned d = 0; d < NandBus::kSockets; ++d) {
    // A socket that timed out is not compared, so it appears in neither differ nor bit_errors.
    if ((duts & (1u << d)) == 0 || (*timed_out & (1u << d)) != 0) continue;
    NandChip* chip = m_bus.Chip(d);
    const uint8_t ce = m_bus.ChipEnables(d);
    const uint16_t upper = setup.wide ? static_cast<uint16_t>(uint16_t(m_bus.UpperByte()) << 8) : 0;
    // The page the chip outputs from time t, as one run when it can give one, else cycle by cycle.
    const uint8_t* run = nullptr;
    uint32_t from_run = chip != nullptr ? chip->DataOutRun(ce, t / 1000, &run) : 0;
    if (from_run > setup.units) from_run = setup.units;
    uint32_t errors = 0;
    // The earlier count is reused only when the run covers all units and starts at the same bytes.
    // The upper byte, the units and the mask are the same for every socket, so the result is too.
    if (from_run == setup.units && from_run != 0 && run == counted_run) {
      errors = counted_errors;
    } else {
      for (uint32_t j = 0; j < from_run; ++j) errors += PopCount(((upper | run[j]) ^ m_units[j]) & setup.compared);
      if (from_run == setup.units) {
        counted_run = run;
        counted_errors = errors;
      }
    }
    // Moves the chip's output past the bytes taken from the run, so that the reads below go on at
    // byte from_run.
    if (from_run != 0) chip->SkipDataOut(ce, from_run);
    for (uint32_t j = from_run; j < setup.units; ++j) {
      // An empty socket, or a chip that does not answer the read, is compared as a floating bus.
      uint8_t byte = NandBus::kFloating;
      if (chip == nullptr || !chip->Read(ce, (t + uint64_t(j) * setup.cycle_ns) / 1000, wp, &byte))
        byte = NandBus::kFloating;
      errors += PopCount(((upper | byte) ^ m_units[j]) & setup.compared);
    }
    // Each socket has four bits, so its count is capped at 15: 20 wrong bits on socket 2 add
    // 0xF00.
    if (errors != 0) {
      *differ = static_cast<uint8_t>(*differ | (1u << d));
      *bit_errors |= std::min<uint32_t>(errors, 15) << (4 * d);
    }
  }
  return t + uint64_t(setup.units) * setup.cycle_ns;
}

void SequenceMachine::Start(uint32_t control) {
  // A run that is already due must end first, or this start would be taken for one made during a
  // run.
  Settle();
  m_bus.Flush();
  if (m_running) {
    ++m_ignored_starts;
    // The control write released the hold, so the run in progress gets it back.
    m_fpga.HoldValue(kControl, m_status, SettlesAtNs());
    return;
  }
  ++m_runs;
  const uint64_t t0 = m_clock.NowUs() * 1000;
  m_running = true;
  m_status = kStatusRunning;
  m_final_has_results = false;
  // The whole machine hangs: no chip sees a cycle and the earlier compare results stay. kEveryRun
  // is not counted down, so it lasts until the faults are cleared.
  if (m_faults.machine_timeouts != 0) {
    if (m_faults.machine_timeouts != SmFaults::kEveryRun) --m_faults.machine_timeouts;
    m_done_ns = t0 + uint64_t(m_machine_timeout_us) * 1000;
    m_fpga.HoldValue(kControl, kStatusRunning, SettlesAtNs());
    m_final_status = kStatusMachineTimeout;
    return;
  }
  const Setup s = ReadSetup();
  LoadUnits(s, m_fpga.Word(kTransfer));
  uint8_t duts = m_bus.EnabledDuts();
  if (!Switched(s)) {
    ++m_unswitched_runs;
    // The run still takes its bus time and ends, but no socket is driven, flagged or compared.
    duts = 0;
  }
  uint8_t flagged = 0;
  uint8_t differ = 0;
  uint32_t bit_errors = 0;
  uint64_t t = t0;
  bool compared = true;
  // The program bit wins when a compare bit is set beside it.
  if ((control & kRunProgram) != 0) {
    for (unsigned d = 0; d < NandBus::kSockets; ++d) {
      if ((duts & (1u << d)) == 0) continue;
      Send(d, NandLatch::kCommand, 0x80, t);
      for (unsigned k = 0; k < s.cycles; ++k) Send(d, NandLatch::kAddress, AddressByte(s.address_set, k, d), t);
      // The data cycles: after the first, as one run when the chip takes one, else cycle by cycle.
      uint32_t j = 0;
      // The first byte goes out as an ordinary cycle, after which the chip is asked whether it
      // takes the rest in one piece. With no units j stays 0 and nothing is sent.
      if (s.units != 0) Send(d, NandLatch::kData, m_data[j++], t);
      NandChip* chip = m_bus.Chip(d);
      const uint8_t ce = m_bus.ChipEnables(d);
      if (chip != nullptr && chip->TakesDataRun(ce, t / 1000)) {
        chip->DataRun(ce, m_data.data() + j, s.units - j);
        j = s.units;
      }
      for (; j < s.units; ++j) Send(d, NandLatch::kData, m_data[j], t);
    }
    // Counted once for all sockets: 5 address cycles and 2112 units at 42 ns take 2118 * 42 =
    // 88956 ns.
    t += uint64_t(1 + s.cycles + s.units) * s.cycle_ns;
    for (unsigned d = 0; d < NandBus::kSockets; ++d)
      if ((duts & (1u << d)) != 0) Send(d, NandLatch::kCommand, 0x10, t);
    t = WaitReady(duts, t + s.cycle_ns, &flagged);
    const bool wp = m_bus.WriteProtectHigh();
    for (unsigned d = 0; d < NandBus::kSockets; ++d) {
      if ((duts & (1u << d)) == 0 || (flagged & (1u << d)) != 0) continue;
      Send(d, NandLatch::kCommand, 0x70, t);
      uint8_t status = NandBus::kFloating;
      NandChip* chip = m_bus.Chip(d);
      if (chip == nullptr || !chip->Read(m_bus.ChipEnables(d), (t + s.cycle_ns) / 1000, wp, &status))
        status = NandBus::kFloating;
      constexpr uint8_t kPass = NandChip::kStatusReady | NandChip::kStatusNotProtected;
      // A pass needs ready and not-protected set and fail clear; anything else flags the socket.
      if ((status & (kPass | NandChip::kStatusFail)) != kPass) flagged = static_cast<uint8_t>(flagged | (1u << d));
    }
    t += 2 * uint64_t(s.cycle_ns);
    compared = s.interleaved;
    if (s.interleaved) {
      // Sockets that failed to program are left out of the verify. A difference found here also
      // flags the socket in the status, while a plain compare reports it in the compare result
      // alone.
      t = Compare(s, static_cast<uint8_t>(duts & ~flagged), t, &flagged, &differ, &bit_errors);
      flagged = static_cast<uint8_t>(flagged | differ);
    }
  } else {
    t = Compare(s, duts, t, &flagged, &differ, &bit_errors);
  }
  // Must be set before the hold below, since SettlesAtNs is computed from it.
  m_done_ns = t;
  m_fpga.HoldValue(kControl, kStatusRunning, SettlesAtNs());  // the status polls of the run
  // Socket 2 flagged gives 0x40. The fault's sockets are added whatever the run did.
  m_final_status = uint32_t(flagged | m_faults.socket_timeouts) << kStatusSocketShift;
  m_final_has_results = compared;
  m_final_compare = m_faults.compare_result ? *m_faults.compare_result : differ;
  m_final_bit_errors = bit_errors;
}

}  // namespace sim
