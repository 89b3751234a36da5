// The K9WAG08U1A as the bus sees it: two dies on one 8-bit bus, each with its own chip enable.
//
// Per die 8192 blocks of 64 pages of 2048 + 64 bytes; five address cycles (column low, column high, row bytes
// 0..2; the row is the die-relative page address, row bits above bit 18 are ignored and counted). Commands:
//   FFh reset (busy 5 us; 10 us during a program, 500 us during an erase)
//   90h read ID: one address cycle, then EC D3 51 95 58 (both dies), repeating
//   00h [5 address cycles] 30h read: busy tR, then sequential data out from the column
//   00h without address cycles after 70h: back to data out where it stopped
//   05h [2 column cycles] E0h random data output
//   80h [5 address cycles] data 10h page program (the page register starts all 0xFF), busy tPROG
//   85h [2 column cycles] data: random data input inside a program
//   00h [5] 35h read for copy-back; 85h [5 address cycles] [data] 10h programs the register elsewhere
//   60h [3 row cycles] D0h block erase, busy tBERS
//   70h read status: 0x80 not write-protected, 0x40 ready, 0x01 last program/erase failed (valid when ready)
// While a die is busy it takes only 70h and FFh; other cycles are ignored and counted. A data read from a
// busy die returns 0x00. Programming only clears bits; an erased page reads 0xFF. Write protect low refuses
// program and erase (nothing happens, status bit 7 reads 0).
//
// OTP mode (off unless configured with SetOtp): a configured sequence of command cycles switches a die to its
// OTP mode, in which 00h..30h reads and 80h..10h programs reach a few OTP pages instead of the array (OTP page i
// stands in for page first_page + i of the configured die-relative block; another row reads all 0xFF and refuses
// programs with status 0x01). OTP pages are programmed like array pages (only bits cleared) and never erased
// (60h..D0h fails in OTP mode, nothing changes). Reset (FFh) and the power switch leave OTP mode. The entry
// commands must follow each other; a command that breaks the sequence is taken as it is and the commands
// consumed before it count as unknown. Wipe erases the OTP pages; Save and Load do not keep them.
//
// Effects are applied when the confirm command arrives; the die then stays busy for the operation's time on
// the virtual clock. Every bus call carries the time of the cycle, so that the sequence machine can run
// ahead of the clock.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/hw/ChipStore.h"

namespace sim {

enum class NandLatch : uint8_t { kData, kCommand, kAddress };

struct NandTiming {
  uint32_t read_us = 25;       // tR
  uint32_t program_us = 200;   // tPROG
  uint32_t erase_us = 1500;    // tBERS
  uint32_t reset_us = 5;       // tRST from ready or read
  uint32_t reset_program_us = 10;
  uint32_t reset_erase_us = 500;
};

// What an erase does to a factory-bad block.
enum class BadBlockErase : uint8_t {
  kMarksStay,  // the block erases, its factory marks remain (the default)
  kMarksGo,    // the block erases like any other, marks included
  kFails,      // the erase fails and changes nothing
};

struct NandFaults {
  // Programs fail (status 0x01, the page keeps its content) from the (after + 1)-th program of this chip on.
  std::optional<uint32_t> program_fail_after;
  std::vector<uint32_t> program_fail_blocks;  // device blocks in which every program fails, ascending
  std::optional<uint32_t> erase_fail_after;
  std::vector<uint32_t> erase_fail_blocks;  // ascending
  uint32_t read_bit_errors = 0;  // bits flipped in the main area of the page register at every page read
  std::optional<std::array<uint8_t, 5>> id;  // both dies answer these ID bytes
  // After this many busy operations (reads, programs, erases, resets) the next one never ends.
  std::optional<uint32_t> stuck_busy_after;
};

// The OTP pages of each die and the command cycles that switch a die to OTP mode.
struct NandOtpConfig {
  std::vector<uint8_t> entry;  // in this order; empty: the chip has no OTP mode
  uint32_t block = 0;          // die-relative block whose rows address the OTP pages
  uint32_t first_page = 0;
  uint32_t pages = 0;
};

struct NandStats {
  uint64_t commands = 0;
  uint64_t page_reads = 0;
  uint64_t programs = 0;           // program confirms executed (failed ones included)
  uint64_t program_failures = 0;
  uint64_t erases = 0;
  uint64_t erase_failures = 0;
  uint64_t resets = 0;
  // Programs of a page that was already programmed since its last erase. A 0x00 fill of a factory-bad block's
  // page (the layout's fill of its mark pages, repeated at every scan) neither counts nor is counted against.
  uint64_t reprograms = 0;
  uint64_t bad_block_programs = 0;    // programs into factory-bad blocks but for their 0x00 fills
  uint64_t bad_block_zero_fills = 0;  // mark writes into a factory-bad block: pages of only 0x00 and 0xFF bytes
  uint64_t bad_block_erases = 0;
  uint64_t write_protected = 0;     // programs and erases refused under write protect
  uint64_t busy_violations = 0;     // cycles other than 70h/FFh, or data reads, while busy
  uint64_t sequence_violations = 0; // cycles the command state does not expect (address without a command, ...)
  uint64_t unknown_commands = 0;
  uint64_t column_overruns = 0;     // data in or out past byte 2111
  uint64_t high_row_bits = 0;       // confirms whose row address had bits above the die's range
  uint64_t short_addresses = 0;     // confirms after fewer address cycles than the command takes
  uint64_t ce_contention = 0;       // read cycles with both dies selected
  uint64_t commands_before_reset = 0;  // commands to a die after power-on before its first reset
  uint64_t interrupted_programs = 0;   // resets that cut a running page program short
  uint64_t otp_entries = 0;         // switches to OTP mode
  uint64_t otp_reads = 0;           // page reads in OTP mode
  uint64_t otp_programs = 0;        // program confirms in OTP mode
  uint64_t otp_outside = 0;         // reads and programs in OTP mode of a row that is no OTP page
  uint64_t otp_erases_refused = 0;  // erase confirms in OTP mode
};

struct PageRef {
  uint32_t block;  // device block
  uint32_t page;
  bool operator==(const PageRef& o) const { return block == o.block && page == o.page; }
};

class NandChip {
 public:
  using G = NandGeometry;
  static constexpr uint8_t kStatusFail = 0x01;
  static constexpr uint8_t kStatusReady = 0x40;
  static constexpr uint8_t kStatusNotProtected = 0x80;
  static constexpr uint8_t kBusyDataOut = 0x00;
  static constexpr std::array<uint8_t, 5> kDefaultId = {0xEC, 0xD3, 0x51, 0x95, 0x58};
  static constexpr uint64_t kNever = ~uint64_t(0);

  explicit NandChip(PagePool& pool, const NandTiming& timing = NandTiming());
  ~NandChip();
  NandChip(const NandChip&) = delete;
  NandChip& operator=(const NandChip&) = delete;

  // ---- Bus side. ce: bit d set = die d's chip enable is active. wp_high: write protect not asserted. ----
  void Write(uint8_t ce, NandLatch latch, uint8_t value, uint64_t now_us, bool wp_high) {
    if (latch == NandLatch::kCommand && m_command_log_on && (ce & 3) != 0) m_command_log.push_back(value);
    if ((ce & 1) != 0) m_die[0].Write(*this, latch, value, now_us, wp_high);
    if ((ce & 2) != 0) m_die[1].Write(*this, latch, value, now_us, wp_high);
  }
  // One read cycle. False when no die is selected (the chip leaves the bus floating).
  bool Read(uint8_t ce, uint64_t now_us, bool wp_high, uint8_t* value) {
    switch (ce & 3) {
      case 1:
        *value = m_die[0].Read(*this, now_us, wp_high);
        return true;
      case 2:
        *value = m_die[1].Read(*this, now_us, wp_high);
        return true;
      case 3:
        ++m_stats.ce_contention;
        *value = static_cast<uint8_t>(m_die[0].Read(*this, now_us, wp_high) & m_die[1].Read(*this, now_us, wp_high));
        return true;
      default:
        return false;
    }
  }
  // R/B of the selected dies: when the last of them is ready (kNever: stuck; 0: nothing selected).
  uint64_t ReadyAt(uint8_t ce) const;
  // For the bus's fast paths. True when every selected die is ready and takes data input.
  bool TakesDataRun(uint8_t ce, uint64_t now_us) const;
  // n more data cycles of a data input under way, as n Write calls with kData would deliver them.
  void DataRun(uint8_t ce, const uint8_t* bytes, uint32_t n);
  // While exactly one die is selected, ready and outputs page data: the bytes it outputs next, up to the end of
  // the page (0 otherwise). SkipDataOut tells it that n of them were read.
  uint32_t DataOutRun(uint8_t ce, uint64_t now_us, const uint8_t** bytes) const {
    if (ce != 1 && ce != 2) return 0;
    const Die& die = m_die[ce - 1];
    if (die.out != Out::kArray || now_us < die.ready_us || die.col >= NandGeometry::kPageBytes) return 0;
    *bytes = die.Cells() + die.col;
    return NandGeometry::kPageBytes - die.col;
  }
  void SkipDataOut(uint8_t ce, uint32_t n) {
    if (ce == 1 || ce == 2) m_die[ce - 1].col += n;
  }
  // While every selected die outputs its status: until when that status stays as it is (0: not outputting
  // status; kNever: for ever).
  uint64_t StatusStableUntil(uint8_t ce, uint64_t now_us) const {
    uint64_t until = kNever;
    for (unsigned d = 0; d < 2; ++d) {
      if ((ce & (1u << d)) == 0) continue;
      const Die& die = m_die[d];
      if (die.out != Out::kStatus) return 0;
      if (now_us < die.ready_us && die.ready_us < until) until = die.ready_us;
    }
    return until;
  }
  bool Busy(unsigned die, uint64_t now_us) const { return now_us < m_die[die].ready_us; }

  // ---- Contents (device block numbers 0..16383); no time passes, nothing is counted ----
  void ReadPage(uint32_t block, uint32_t page, uint8_t* out) const;  // kPageBytes bytes
  std::vector<uint8_t> Page(uint32_t block, uint32_t page) const;
  bool IsErased(uint32_t block, uint32_t page) const;
  void PokePage(uint32_t block, uint32_t page, const uint8_t* bytes);  // sets the cells as they are
  uint32_t ProgramCount(uint32_t block, uint32_t page) const;           // since the block's last erase
  uint32_t ZeroFillCount(uint32_t block, uint32_t page) const;          // of them, 0x00 fills of a bad block
  uint32_t EraseCount(uint32_t block) const;

  // ---- Factory bad blocks: marks written into the cells at manufacture ----
  // A non-0xFF byte at column 2048 (spare byte 0) of page 0 (pages bit 0) and/or page 1 (bit 1).
  void SetFactoryBad(uint32_t block, uint8_t pages = 1, uint8_t value = 0x00);
  // A mark at any column of any page (for layouts that look elsewhere); the block counts as factory-bad.
  void SetMark(uint32_t block, uint32_t page, uint32_t column, uint8_t value);
  bool IsFactoryBad(uint32_t block) const { return block < G::kBlocks && m_factory_bad[block]; }
  std::vector<uint32_t> FactoryBadBlocks() const;
  void SetBadBlockErase(BadBlockErase policy) { m_bad_erase = policy; }

  // ---- Identification, timing, faults ----
  void SetId(unsigned die, const std::array<uint8_t, 5>& id) { m_id[die & 1] = id; }
  const std::array<uint8_t, 5>& Id(unsigned die) const { return m_faults.id ? *m_faults.id : m_id[die & 1]; }
  NandTiming& Timing() { return m_timing; }
  NandFaults& Faults() { return m_faults; }
  const NandFaults& Faults() const { return m_faults; }
  void ClearFaults() { m_faults = NandFaults(); }

  // ---- OTP pages (die 0 or 1, OTP page index); no time passes, nothing is counted ----
  void SetOtp(const NandOtpConfig& config);  // both dies; the OTP pages start erased, OTP mode is left
  const NandOtpConfig& Otp() const { return m_otp; }
  bool InOtpMode(unsigned die) const { return m_die[die & 1].otp; }
  std::vector<uint8_t> OtpPage(unsigned die, uint32_t index) const;  // kPageBytes bytes; empty when no such page
  void PokeOtpPage(unsigned die, uint32_t index, const uint8_t* bytes);
  uint32_t OtpProgramCount(unsigned die, uint32_t index) const;

  // ---- Command cycles received while any die was selected, in order ----
  void EnableCommandLog(bool on) { m_command_log_on = on; }
  const std::vector<uint8_t>& CommandLog() const { return m_command_log; }
  void ClearCommandLog() { m_command_log.clear(); }

  // ---- Invariants ----
  const NandStats& Stats() const { return m_stats; }
  void ClearStats() { m_stats = NandStats(); }
  // Pages that received more than one program since their last erase, in block and page order; 0x00 fills of
  // factory-bad blocks do not count.
  std::vector<PageRef> ReprogrammedPages(size_t max = 1000) const;
  // Factory-bad blocks that received a program other than a 0x00 fill (since construction, Wipe or Load).
  std::vector<uint32_t> ProgrammedBadBlocks() const;

  // ---- Persistence: a sparse file of the cells, program and erase counts and the factory marks ----
  bool Save(const std::string& path, std::string* error) const;
  bool Load(const std::string& path, std::string* error);
  void Wipe();  // a fresh chip: erased, no marks, no counts (faults and stats stay)
  // The socket's supply: switched on, each die expects a reset first; switched off, nothing runs any more.
  void SetPowered(bool on);

 private:
  struct Mark {
    uint32_t block;
    uint16_t column;
    uint8_t page;
    uint8_t value;
  };
  enum class Phase : uint8_t { kIdle, kReadAddr, kProgAddr, kProgData, kRandomInAddr, kEraseAddr, kIdAddr,
                               kRandomOutAddr };
  enum class Out : uint8_t { kArray, kStatus, kId };
  enum class Work : uint8_t { kNone, kRead, kProgram, kErase, kReset };

  struct Die {
    explicit Die(PagePool& pool) : array(pool) {}
    ArrayStore array;
    unsigned index = 0;
    Phase phase = Phase::kIdle;
    Out out = Out::kArray;
    Work work = Work::kNone;
    bool armed = false;  // the page register holds program data (after 80h or 35h)
    bool awaiting_reset = false;  // powered on, no reset seen yet
    bool otp = false;             // in OTP mode
    uint32_t otp_match = 0;       // entry commands seen so far
    std::vector<uint8_t> otp_cells;        // the OTP pages, kPageBytes each
    std::vector<uint16_t> otp_program_counts;
    uint8_t fail = 0;
    uint8_t addr_count = 0;
    uint8_t addr[5] = {0, 0, 0, 0, 0};
    uint32_t col = 0;
    uint32_t id_index = 0;
    uint64_t ready_us = 0;
    // The page register: its own cells, or (after a plain page read) the array page it holds, referenced in
    // the pool until the register changes.
    const uint8_t* view = nullptr;
    uint32_t view_id = PagePool::kErased;
    uint8_t reg[NandGeometry::kPageBytes];

    const uint8_t* Cells() const { return view != nullptr ? view : reg; }
    void Write(NandChip& chip, NandLatch latch, uint8_t value, uint64_t now, bool wp) {
      if (latch == NandLatch::kData && phase == Phase::kProgData && now >= ready_us &&
          col < NandGeometry::kPageBytes) {
        reg[col++] = value;
        return;
      }
      chip.SlowWrite(*this, latch, value, now, wp);
    }
    uint8_t Read(NandChip& chip, uint64_t now, bool wp) {
      if (out == Out::kArray && now >= ready_us && col < NandGeometry::kPageBytes) return Cells()[col++];
      return chip.SlowRead(*this, now, wp);
    }
  };

  void SlowWrite(Die& die, NandLatch latch, uint8_t value, uint64_t now, bool wp);
  uint8_t SlowRead(Die& die, uint64_t now, bool wp);
  void Command(Die& die, uint8_t cmd, uint64_t now, bool wp);
  void Address(Die& die, uint8_t value);
  void Data(Die& die, uint8_t value);
  uint8_t Status(const Die& die, uint64_t now, bool wp) const;
  uint32_t LatchedRow(Die& die, uint8_t first_row_byte);
  void StartBusy(Die& die, Work kind, uint64_t now, uint32_t us);
  void PageRead(Die& die, uint64_t now);
  void PageProgram(Die& die, uint64_t now, bool wp);
  void BlockErase(Die& die, uint64_t now, bool wp);
  void Reset(Die& die, uint64_t now);
  void FlipBits(Die& die, uint32_t row);
  // The page register as a view of a pool page, and back to its own cells (with or without the view's bytes).
  void ViewPage(Die& die, uint32_t id);
  void DropView(Die& die);
  void OwnCells(Die& die);
  void ApplyMarks(uint32_t block);
  // OTP mode: true when the command was taken as an entry command.
  bool OtpEntryCommand(Die& die, uint8_t cmd);
  void LeaveOtp(Die& die);
  int32_t OtpIndex(uint32_t row) const;  // -1: the row is no OTP page
  void OtpPageRead(Die& die, uint32_t row);
  void OtpPageProgram(Die& die, uint32_t row);
  bool ProgramFails(uint32_t device_block);
  bool EraseFails(uint32_t device_block);
  ArrayStore& ArrayOf(uint32_t block) { return m_die[block / G::kBlocksPerDie].array; }
  const ArrayStore& ArrayOf(uint32_t block) const { return m_die[block / G::kBlocksPerDie].array; }

  PagePool& m_pool;
  NandTiming m_timing;
  NandFaults m_faults;
  NandStats m_stats;
  std::array<std::array<uint8_t, 5>, 2> m_id{{kDefaultId, kDefaultId}};
  std::array<Die, 2> m_die;
  std::vector<Mark> m_marks;
  std::vector<bool> m_factory_bad;
  std::vector<bool> m_bad_programmed;
  BadBlockErase m_bad_erase = BadBlockErase::kMarksStay;
  uint64_t m_program_attempts = 0;
  uint64_t m_erase_attempts = 0;
  uint64_t m_busy_ops = 0;
  uint64_t m_page_loads = 0;
  NandOtpConfig m_otp;
  bool m_command_log_on = false;
  std::vector<uint8_t> m_command_log;
};

}  // namespace sim
