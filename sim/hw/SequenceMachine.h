// The accelerated FPGA's sequence machine (versions 0xF110 and 0xF111; on other versions its addresses are
// plain storage).
//
// Registers (offsets from the FPGA base, 32 bits): 0x80 control/status; 0x84 configuration (bits 0-2 address
// cycles, bit 4 read confirm 30h, bit 5 interleaved verify, 0x300 8-bit / 0x400 16-bit bus, bits 12-14 wait
// states); 0x88 transfer (bits 0-15 data units; bit 29 selects the second buffer, whose offset is shifted
// left by 16 beside it); 0x8C compare result; 0x90/0x94/0x98 switch masks (data lines, control lines,
// standard read/write-enable pins); 0xA0 pin mode; 0xA4 bit errors (4 bits per socket); 0xA8 external pins;
// 0xAC busy-poll delay in 48 MHz clocks (revision 6 and higher; below it reads 0). Address memory at
// +0x12000: two sets of eight 32-bit words, the second 32 bytes after the first; byte s of word k is socket
// s's k-th address cycle. Page buffers: +0x10000, and +0x14000 from revision 4 (below it the second buffer is
// +0x11000); word w holds bytes 4w..4w+3 most significant first. The second-buffer offset counts bytes from
// +0x10000 on an 8-bit bus; on a 16-bit bus 16-bit words below revision 4 and 32-bit words from revision 4.
//
// Control: 0x100 programs the buffer's page on every enabled socket: 80h, the address set's cycles, the data,
// 10h, a busy wait (the busy-poll delay first), then one status read; 0x200 and 0x400 read and compare: 00h,
// the address cycles, 30h when configured, a busy wait, then the data compared with the buffer under the
// compare-mask register (the one the processor's compares use, read when the run starts). The result of a
// compare: 0x8C bit s = socket s differed, 0xA4 nibble s = differing bits (15 = 15 or more). Both appear when
// the run ends and stay until the next run that compares (a compare, or a program with interleaved verify)
// ends or the machine is reset; reading them clears nothing, and a program without interleaved verify leaves
// them. Status (0x80): 0x02 while running, then 0 when done, or bit 0 when the machine timed
// out, and bits 4-7 for sockets whose chip stayed busy past the limit, whose status read was anything but
// ready, not protected and passed, or, with interleaved verify, whose page read back differently. 0x10000
// holds the machine in reset and clears status and results; 0 releases it. The machine drives only when the
// switch masks hand it the data lines, the wired CLE and ALE lines and the write- and read-enable pins;
// otherwise its cycles reach no socket.
//
// A run's bus cycles reach the chips when it starts, each at the virtual time it would take place (42 ns per
// cycle at 0 wait states); the status and results appear once the clock has passed the run's end. While a run
// goes on, the FPGA answers the status polls itself (FpgaModel::HoldValue).
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/VirtualClock.h"
#include "sim/hw/FpgaModel.h"
#include "sim/hw/NandBus.h"

namespace sim {

struct SmFaults {
  static constexpr uint32_t kEveryRun = 0xFFFFFFFFu;
  uint32_t machine_timeouts = 0;  // this many of the next runs end with status bit 0 and no bus cycle
  uint8_t socket_timeouts = 0;    // DUTs reported in status bits 4-7 by every run
  std::optional<uint32_t> compare_result;  // 0x8C after every compare (values above 0xFF are invalid)
  bool reset_keeps_results = false;        // 0x10000 leaves status, compare result and bit errors
};

class SequenceMachine final : public FpgaLogic {
 public:
  static constexpr uintptr_t kControl = 0x80;
  static constexpr uintptr_t kConfig = 0x84;
  static constexpr uintptr_t kTransfer = 0x88;
  static constexpr uintptr_t kCompare = 0x8C;
  static constexpr uintptr_t kSwitchData = 0x90;
  static constexpr uintptr_t kSwitchControl = 0x94;
  static constexpr uintptr_t kSwitchPins = 0x98;
  static constexpr uintptr_t kPinMode = 0xA0;
  static constexpr uintptr_t kBitErrors = 0xA4;
  static constexpr uintptr_t kExtPins = 0xA8;
  static constexpr uintptr_t kBusyWait = 0xAC;

  static constexpr uint32_t kRunProgram = 0x100;
  static constexpr uint32_t kRunInterleavedCompare = 0x200;
  static constexpr uint32_t kRunCompare = 0x400;
  static constexpr uint32_t kReset = 0x10000;
  static constexpr uint32_t kStatusMachineTimeout = 0x01;
  static constexpr uint32_t kStatusRunning = 0x02;
  static constexpr unsigned kStatusSocketShift = 4;

  static constexpr uint32_t kClockNs = 21;  // 48 MHz
  static constexpr uint32_t kDefaultSocketLimitUs = 2000;
  static constexpr uint32_t kDefaultMachineTimeoutUs = 10000;

  SequenceMachine(VirtualClock& clock, FpgaModel& fpga, NandBus& bus);
  SequenceMachine(const SequenceMachine&) = delete;
  SequenceMachine& operator=(const SequenceMachine&) = delete;

  bool Present() const { return m_fpga.HasSequenceMachine(); }
  SmFaults& Faults() { return m_faults; }
  void ClearFaults() { m_faults = SmFaults(); }
  void SetSocketLimitUs(uint32_t us) { m_socket_limit_us = us; }
  void SetMachineTimeoutUs(uint32_t us) { m_machine_timeout_us = us; }

  // Completes a run whose end the clock has passed (the register reads do this themselves).
  void Settle() {
    if (m_running && m_clock.NowUs() * 1000 >= m_done_ns) Finish();
  }
  // The first microsecond boundary at which Settle ends the run: every read before it answers the running status,
  // so the FPGA may hold that status until then.
  uint64_t SettlesAtNs() const { return (m_done_ns + 999) / 1000 * 1000; }
  bool Running() const { return m_running; }
  uint64_t DoneAtNs() const { return m_done_ns; }
  uint64_t Runs() const { return m_runs; }
  uint64_t UnswitchedRuns() const { return m_unswitched_runs; }
  uint64_t IgnoredStarts() const { return m_ignored_starts; }  // starts while running or held in reset

  uint32_t LogicRead(uintptr_t offset, unsigned width) override;
  void LogicWrite(uintptr_t offset, unsigned width, uint32_t value) override;

 private:
  struct Setup {
    unsigned cycles;
    bool read_confirm;
    bool interleaved;
    bool wide;
    uint32_t cycle_ns;
    uint32_t units;
    unsigned address_set;
    uint16_t compared;  // data bits compared
  };

  Setup ReadSetup() const;
  bool Switched(const Setup& setup) const;
  void LoadUnits(const Setup& setup, uint32_t transfer);
  uint8_t AddressByte(unsigned set, unsigned cycle, unsigned dut) const;
  void Start(uint32_t control);
  void ClearResults();
  void Finish();  // the run's end: its status and results appear
  // The busy wait of every socket in duts from time t; flags the ones past the limit, returns the end.
  uint64_t WaitReady(uint8_t duts, uint64_t t, uint8_t* flagged);
  // Read and compare of the loaded units on duts from time t; returns the end.
  uint64_t Compare(const Setup& setup, uint8_t duts, uint64_t t, uint8_t* timed_out, uint8_t* differ,
                   uint32_t* bit_errors);
  void Send(unsigned dut, NandLatch latch, uint8_t value, uint64_t t_ns);

  VirtualClock& m_clock;
  FpgaModel& m_fpga;
  NandBus& m_bus;
  SmFaults m_faults;
  uint32_t m_socket_limit_us = kDefaultSocketLimitUs;
  uint32_t m_machine_timeout_us = kDefaultMachineTimeoutUs;
  bool m_in_reset = false;
  bool m_running = false;
  uint64_t m_done_ns = 0;
  uint32_t m_status = 0;
  uint32_t m_final_status = 0;
  uint32_t m_final_compare = 0;
  uint32_t m_final_bit_errors = 0;
  bool m_final_has_results = false;
  std::vector<uint16_t> m_units;  // the page data of the current run
  std::vector<uint8_t> m_data;    // its data cycles' bytes
  std::vector<uint8_t> m_bytes;   // the buffer bytes it came from
  uint64_t m_runs = 0;
  uint64_t m_unswitched_runs = 0;
  uint64_t m_ignored_starts = 0;
};

}  // namespace sim
