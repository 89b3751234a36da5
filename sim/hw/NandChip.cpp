/*
 * Plays a two-die NAND chip: bus cycles step each die through its phase, and die.out selects what
 * a read cycle returns. A die's page register is either a counted reference to a pool page
 * (die.view) or its own bytes (die.reg), so a page read copies nothing until something modifies
 * the register. Programs and erases change the array as soon as they are accepted; busy time is
 * just the ready_us stamp that later cycles are compared with. The functions from ReadPage on
 * reach the contents without bus cycles and number blocks across both dies, while the bus side
 * works with a die and a block inside it.
 */
#include "sim/hw/NandChip.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace sim {
namespace {

constexpr uint32_t kPageBytes = NandGeometry::kPageBytes;
constexpr uint32_t kPages = NandGeometry::kPagesPerBlock;
constexpr uint32_t kBlocksPerDie = NandGeometry::kBlocksPerDie;

// Deterministic: the same starting state yields the same sequence, so injected bit errors repeat
// from run to run.
uint64_t SplitMix(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

bool Contains(const std::vector<uint32_t>& list, uint32_t value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

NandChip::NandChip(PagePool& pool, const NandTiming& timing)
    : m_pool(pool),
      m_timing(timing),
      m_die{{Die(pool), Die(pool)}},
      m_factory_bad(G::kBlocks, false),
      m_bad_programmed(G::kBlocks, false) {
  // The index turns a die's block into a device block: block 3 of die 1 is kBlocksPerDie + 3.
  m_die[1].index = 1;
  for (Die& d : m_die) std::memset(d.reg, 0xFF, sizeof d.reg);
}

NandChip::~NandChip() {
  for (Die& d : m_die) DropView(d);
}

// Takes the new reference before releasing the old one; if the page is already in view, its count
// cannot reach zero in between.
void NandChip::ViewPage(Die& die, uint32_t id) {
  m_pool.AddRef(id);
  DropView(die);
  die.view = m_pool.Bytes(id);
  die.view_id = id;
}

// Copies nothing, so die.reg still holds whatever it had before the view. Callers copy the page
// first (OwnCells), fill the register afterwards, or install another view.
void NandChip::DropView(Die& die) {
  if (die.view == nullptr) return;
  die.view = nullptr;
  m_pool.Release(die.view_id);
  die.view_id = PagePool::kErased;
}

// Has to run before any partial write to die.reg: while a view is set, the register's contents are
// stale, and the pool page may be shared. The copy comes before DropView because the release may
// end the page's life.
void NandChip::OwnCells(Die& die) {
  if (die.view == nullptr) return;
  std::memcpy(die.reg, die.view, kPageBytes);
  DropView(die);
}

// ---- Bus side ----

void NandChip::SlowWrite(Die& die, NandLatch latch, uint8_t value, uint64_t now, bool wp) {
  // Commands go through even while the die is busy, since Command must still accept reset and
  // status then.
  if (latch == NandLatch::kCommand) {
    ++m_stats.commands;
    Command(die, value, now, wp);
    return;
  }
  if (now < die.ready_us) {
    ++m_stats.busy_violations;
    return;
  }
  if (latch == NandLatch::kAddress) {
    Address(die, value);
  } else {
    Data(die, value);
  }
}

// Never returns page bytes: a ready die in array output is counted as a column overrun and reads
// 0xFF, so columns inside the page must be answered before calling this. Status and ID are served
// even while the die is busy.
uint8_t NandChip::SlowRead(Die& die, uint64_t now, bool wp) {
  switch (die.out) {
    case Out::kStatus:
      return Status(die, now, wp);
    case Out::kId: {
      const std::array<uint8_t, 5>& id = Id(die.index);
      // The ID repeats after its five bytes: the sixth read returns byte 0 again.
      return id[die.id_index++ % id.size()];
    }
    case Out::kArray:
      break;
  }
  if (now < die.ready_us) {
    ++m_stats.busy_violations;
    return kBusyDataOut;
  }
  ++m_stats.column_overruns;
  ++die.col;
  return 0xFF;
}

// The latest ready time of the selected dies; 0 when ce selects none.
uint64_t NandChip::ReadyAt(uint8_t ce) const {
  uint64_t at = 0;
  for (unsigned d = 0; d < 2; ++d)
    if ((ce & (1u << d)) != 0) at = std::max(at, m_die[d].ready_us);
  return at;
}

// The precondition of DataRun, which does not check readiness or arming itself. The two address
// phases qualify because the first data byte moves them to kProgData. With no die selected the
// answer is true.
bool NandChip::TakesDataRun(uint8_t ce, uint64_t now) const {
  for (unsigned d = 0; d < 2; ++d) {
    if ((ce & (1u << d)) == 0) continue;
    const Die& die = m_die[d];
    if (now < die.ready_us || !die.armed) return false;
    if (die.phase != Phase::kProgData && die.phase != Phase::kProgAddr && die.phase != Phase::kRandomInAddr) return false;
  }
  return true;
}

void NandChip::DataRun(uint8_t ce, const uint8_t* bytes, uint32_t n) {
  if (n == 0) return;
  for (unsigned d = 0; d < 2; ++d) {
    if ((ce & (1u << d)) == 0) continue;
    Die& die = m_die[d];
    // Data() has to latch the column and change the phase on the first byte, so this run goes byte
    // by byte; later runs take the copy below.
    if (die.phase != Phase::kProgData) {
      for (uint32_t i = 0; i < n; ++i) Data(die, bytes[i]);
      continue;
    }
    OwnCells(die);
    // Matches what Data() does per byte: with 10 columns left and n = 16, 10 bytes are stored, 6
    // count as overruns and col still advances by 16.
    const uint32_t room = die.col < kPageBytes ? kPageBytes - die.col : 0;
    const uint32_t fits = n < room ? n : room;
    std::memcpy(die.reg + die.col, bytes, fits);
    m_stats.column_overruns += n - fits;
    die.col += n;
  }
}

// Both directions drop any operation in progress, even a die stuck at kNever. Only awaiting_reset
// differs: after power-on, commands ahead of the first 0xFF are counted but still carried out.
// Array contents and fault counters survive.
void NandChip::SetPowered(bool on) {
  for (Die& die : m_die) {
    die.phase = Phase::kIdle;
    die.out = Out::kArray;
    die.work = Work::kNone;
    die.armed = false;
    die.fail = 0;
    die.ready_us = 0;
    die.awaiting_reset = on;
    LeaveOtp(die);
  }
}

void NandChip::Command(Die& die, uint8_t cmd, uint64_t now, bool wp) {
  if (cmd != 0xFF && die.awaiting_reset) ++m_stats.commands_before_reset;
  // Reset and status are decoded ahead of the busy check because a busy die accepts them; anything
  // else sent while busy is counted and dropped.
  if (cmd == 0xFF) {
    Reset(die, now);
    return;
  }
  if (cmd == 0x70) {
    // Leaves the phase, address and column alone, so a following 0x00 returns to page output at
    // the column where it stood.
    die.out = Out::kStatus;
    return;
  }
  if (now < die.ready_us) {
    ++m_stats.busy_violations;
    return;
  }
  // Gets first pick of a ready die's commands; true means the command is used up.
  if (OtpEntryCommand(die, cmd)) return;
  switch (cmd) {
    case 0x00:
      die.phase = Phase::kReadAddr;
      die.addr_count = 0;
      die.out = Out::kArray;
      die.armed = false;
      break;
    case 0x30:
    case 0x35:
      if (die.phase != Phase::kReadAddr) {
        ++m_stats.sequence_violations;
        return;
      }
      // No address cycles at all is accepted: the read then uses the bytes still latched from
      // earlier.
      if (die.addr_count != 0 && die.addr_count < 5) ++m_stats.short_addresses;
      PageRead(die, now);
      // After 0x35 the loaded page may be programmed elsewhere: 0x85 takes the new address,
      // optional data alters bytes, and 0x10 programs it. PageRead leaves the phase idle, so 0x10
      // without the 0x85 is a sequence violation.
      die.armed = cmd == 0x35;
      break;
    case 0x05:
      die.phase = Phase::kRandomOutAddr;
      die.addr_count = 0;
      break;
    case 0xE0:
      if (die.phase != Phase::kRandomOutAddr) {
        ++m_stats.sequence_violations;
        return;
      }
      if (die.addr_count < 2) ++m_stats.short_addresses;
      // Moves the column within the loaded page without a new read. Address bytes 0x34, 0x12 give
      // 0x1234 & 0x0FFF = column 0x234.
      die.col = (die.addr[0] | (uint32_t(die.addr[1]) << 8)) & 0x0FFFu;
      die.out = Out::kArray;
      die.phase = Phase::kIdle;
      break;
    case 0x80:
      die.phase = Phase::kProgAddr;
      die.addr_count = 0;
      die.armed = true;
      // The whole register is overwritten next, so the view is dropped without a copy. Columns
      // that receive no data are programmed as 0xFF.
      DropView(die);
      std::memset(die.reg, 0xFF, sizeof die.reg);
      break;
    case 0x85:
      if (!die.armed) {
        ++m_stats.sequence_violations;
        return;
      }
      // Keeps the register's bytes, unlike 0x80. Two address cycles move only the column and the
      // latched row stands; five also replace the row.
      die.phase = Phase::kRandomInAddr;
      die.addr_count = 0;
      OwnCells(die);
      break;
    case 0x10:
      // The address phases are valid here too: a program may follow with no data cycle, using the
      // register as it is.
      if (!die.armed || (die.phase != Phase::kProgAddr && die.phase != Phase::kProgData &&
                         die.phase != Phase::kRandomInAddr)) {
        ++m_stats.sequence_violations;
        return;
      }
      PageProgram(die, now, wp);
      break;
    case 0x60:
      die.phase = Phase::kEraseAddr;
      die.addr_count = 0;
      die.armed = false;
      break;
    case 0xD0:
      if (die.phase != Phase::kEraseAddr) {
        ++m_stats.sequence_violations;
        return;
      }
      if (die.addr_count < 3) ++m_stats.short_addresses;
      BlockErase(die, now, wp);
      break;
    case 0x90:
      die.phase = Phase::kIdAddr;
      die.addr_count = 0;
      die.armed = false;
      break;
    default:
      ++m_stats.unknown_commands;
      break;
  }
}

void NandChip::Address(Die& die, uint8_t value) {
  switch (die.phase) {
    case Phase::kReadAddr:
    case Phase::kProgAddr:
    case Phase::kRandomInAddr:
    case Phase::kRandomOutAddr:
      if (die.addr_count < 5) die.addr[die.addr_count] = value;
      break;
    case Phase::kEraseAddr:
      // Erase sends row bytes only; storing them from addr[2] lets LatchedRow(die, 2) serve erase,
      // read and program alike.
      if (die.addr_count < 3) die.addr[2 + die.addr_count] = value;
      break;
    case Phase::kIdAddr:
      // One address cycle, whatever its value, starts ID output.
      die.out = Out::kId;
      die.id_index = 0;
      die.phase = Phase::kIdle;
      return;
    default:
      ++m_stats.sequence_violations;
      return;
  }
  // Saturates, so an overlong address cannot wrap round and be counted as short.
  if (die.addr_count < 0xFF) ++die.addr_count;
}

void NandChip::Data(Die& die, uint8_t value) {
  if (die.phase == Phase::kProgAddr || die.phase == Phase::kRandomInAddr) {
    // Only a 0x80 address needs all five cycles; after 0x85 a column alone is normal.
    if (die.phase == Phase::kProgAddr && die.addr_count < 5) ++m_stats.short_addresses;
    die.col = (die.addr[0] | (uint32_t(die.addr[1]) << 8)) & 0x0FFFu;
    die.phase = Phase::kProgData;
    OwnCells(die);
  }
  if (die.phase != Phase::kProgData) {
    ++m_stats.sequence_violations;
    return;
  }
  if (die.col < kPageBytes) {
    die.reg[die.col] = value;
  } else {
    ++m_stats.column_overruns;
  }
  // Advances past the page end too, so surplus bytes are dropped instead of wrapping to column 0.
  ++die.col;
}

uint8_t NandChip::Status(const Die& die, uint64_t now, bool wp) const {
  uint8_t status = wp ? kStatusNotProtected : 0;
  // The fail bit shows only together with ready; a busy die reports just the write-protect bit.
  if (now >= die.ready_us) status = static_cast<uint8_t>(status | kStatusReady | die.fail);
  return status;
}

// Joins three bytes, lowest first: 0x40, 0x01, 0x00 give row 0x140. Bits beyond the die's rows are
// counted and masked off, so such an address lands on a lower row.
uint32_t NandChip::LatchedRow(Die& die, uint8_t first_row_byte) {
  const uint32_t row = die.addr[first_row_byte] | (uint32_t(die.addr[first_row_byte + 1]) << 8) |
                       (uint32_t(die.addr[first_row_byte + 2]) << 16);
  if ((row & ~G::kRowMask) != 0) ++m_stats.high_row_bits;
  return row & G::kRowMask;
}

// The operation count spans both dies and includes resets. With stuck_busy_after = 3, operations 1
// to 3 finish and the fourth never does. A stuck die stays stuck through Reset, which also ends
// here; SetPowered or Wipe frees it.
void NandChip::StartBusy(Die& die, Work kind, uint64_t now, uint32_t us) {
  ++m_busy_ops;
  die.work = kind;
  if (die.ready_us == kNever || (m_faults.stuck_busy_after && m_busy_ops > *m_faults.stuck_busy_after)) {
    die.ready_us = kNever;
  } else {
    die.ready_us = now + us;
  }
}

void NandChip::PageRead(Die& die, uint64_t now) {
  const uint32_t row = LatchedRow(die, 2);
  if (die.otp) {
    OtpPageRead(die, row);
  } else {
    ViewPage(die, die.array.PageId(row / kPages, row % kPages));
    ++m_stats.page_reads;
    ++m_page_loads;
    if (m_faults.read_bit_errors != 0) FlipBits(die, row);
  }
  die.col = (die.addr[0] | (uint32_t(die.addr[1]) << 8)) & 0x0FFFu;
  die.out = Out::kArray;
  die.phase = Phase::kIdle;
  StartBusy(die, Work::kRead, now, m_timing.read_us);
}

void NandChip::FlipBits(Die& die, uint32_t row) {
  // The load count is part of the seed, so reading the same row again flips different bits.
  uint64_t state = (uint64_t(die.index) << 40) ^ (uint64_t(row) << 20) ^ m_page_loads;
  // The cap keeps the loop below finite, as it needs n distinct bits. They must be distinct
  // because a second flip of the same bit would undo the first.
  const uint32_t n = std::min<uint32_t>(m_faults.read_bit_errors, G::kMainBytes * 8);
  OwnCells(die);
  std::vector<uint32_t> done;
  while (done.size() < n) {
    const uint32_t bit = static_cast<uint32_t>(SplitMix(state) % (G::kMainBytes * 8));
    if (Contains(done, bit)) continue;
    done.push_back(bit);
    // Bit 13, for example, is byte 1, mask 0x20.
    die.reg[bit / 8] = static_cast<uint8_t>(die.reg[bit / 8] ^ (1u << (bit % 8)));
  }
}

// The block list must be sorted for the binary search. Every attempt counts, listed blocks
// included; with program_fail_after = 2 the third attempt on the chip and all later ones fail.
bool NandChip::ProgramFails(uint32_t device_block) {
  ++m_program_attempts;
  const std::vector<uint32_t>& blocks = m_faults.program_fail_blocks;
  if (std::binary_search(blocks.begin(), blocks.end(), device_block)) return true;
  return m_faults.program_fail_after && m_program_attempts > *m_faults.program_fail_after;
}

bool NandChip::EraseFails(uint32_t device_block) {
  ++m_erase_attempts;
  const std::vector<uint32_t>& blocks = m_faults.erase_fail_blocks;
  if (std::binary_search(blocks.begin(), blocks.end(), device_block)) return true;
  return m_faults.erase_fail_after && m_erase_attempts > *m_faults.erase_fail_after;
}

void NandChip::PageProgram(Die& die, uint64_t now, bool wp) {
  if (die.phase == Phase::kProgAddr && die.addr_count < 5) ++m_stats.short_addresses;
  const uint32_t row = LatchedRow(die, 2);
  const uint32_t block = row / kPages;
  const uint32_t page = row % kPages;
  const uint32_t device_block = die.index * kBlocksPerDie + block;
  // Cleared before the protect check, so a refused program also needs a new 0x80. A refusal starts
  // no busy time and leaves the fail bit as it was.
  die.phase = Phase::kIdle;
  die.armed = false;
  if (!wp) {
    ++m_stats.write_protected;
    return;
  }
  if (die.otp) {
    OtpPageProgram(die, row);
    StartBusy(die, Work::kProgram, now, m_timing.program_us);
    return;
  }
  ++m_stats.programs;
  // A page of 0x00 bytes over 0xFF into a factory-bad block is a mark the layout writes there (the 0x00 fill
  // of its mark pages at every scan, or a page of 0xFF carrying 0x00 mark bytes); anything else written there
  // is data in a bad block.
  const bool bad = m_factory_bad[device_block];
  const uint8_t* cells = die.Cells();
  // An all-0xFF page fails the second test and so counts as a program into a bad block.
  const bool zero_fill = bad && std::all_of(cells, cells + G::kPageBytes, [](uint8_t v) { return v == 0x00 || v == 0xFF; }) &&
                         std::find(cells, cells + G::kPageBytes, uint8_t{0x00}) != cells + G::kPageBytes;
  if (zero_fill) {
    ++m_stats.bad_block_zero_fills;
  } else if (bad) {
    ++m_stats.bad_block_programs;
    m_bad_programmed[device_block] = true;
  }
  const BlockRecord* record = die.array.Block(block);
  // programs includes zero fills, so a difference means the page already took data: 3 programs
  // with 2 zero fills is one data program. This has to be read before the current program is
  // counted below.
  if (!zero_fill && record != nullptr && record->programs[page] != record->zero_fills[page]) ++m_stats.reprograms;
  if (ProgramFails(device_block)) {
    ++m_stats.program_failures;
    die.fail = kStatusFail;
    // A failed program is counted, but its cells are not handed to the array.
    die.array.CountProgram(block, page, zero_fill);
  } else {
    die.fail = 0;
    die.array.Program(block, page, cells, zero_fill);
  }
  StartBusy(die, Work::kProgram, now, m_timing.program_us);
}

void NandChip::BlockErase(Die& die, uint64_t now, bool wp) {
  // The page part of the row is discarded; any page address in the block erases the whole block.
  const uint32_t block = LatchedRow(die, 2) / kPages;
  const uint32_t device_block = die.index * kBlocksPerDie + block;
  die.phase = Phase::kIdle;
  if (!wp) {
    ++m_stats.write_protected;
    return;
  }
  if (die.otp) {  // OTP pages are never erased
    ++m_stats.otp_erases_refused;
    die.fail = kStatusFail;
    StartBusy(die, Work::kErase, now, m_timing.erase_us);
    return;
  }
  ++m_stats.erases;
  const bool bad = m_factory_bad[device_block];
  if (bad) ++m_stats.bad_block_erases;
  // EraseFails comes first so that the attempt is counted even when the block is bad and fails
  // anyway.
  if (EraseFails(device_block) || (bad && m_bad_erase == BadBlockErase::kFails)) {
    ++m_stats.erase_failures;
    die.fail = kStatusFail;
  } else {
    die.fail = 0;
    die.array.Erase(block);
    // The erase wiped the marks along with the data, so they are written back. In either case the
    // block remains listed as factory bad.
    if (bad && m_bad_erase == BadBlockErase::kMarksStay) ApplyMarks(device_block);
  }
  StartBusy(die, Work::kErase, now, m_timing.erase_us);
}

void NandChip::Reset(Die& die, uint64_t now) {
  ++m_stats.resets;
  die.awaiting_reset = false;
  LeaveOtp(die);
  uint32_t us = m_timing.reset_us;
  // work keeps its value after an operation ends, so it says something only while the die is busy.
  // An interrupted program or erase has already changed the array; the interruption affects just
  // the reset time.
  if (now < die.ready_us) {
    if (die.work == Work::kProgram) {
      us = m_timing.reset_program_us;
      ++m_stats.interrupted_programs;
    }
    if (die.work == Work::kErase) us = m_timing.reset_erase_us;
  }
  die.phase = Phase::kIdle;
  die.out = Out::kArray;
  die.armed = false;
  die.fail = 0;
  die.col = 0;
  die.addr_count = 0;
  StartBusy(die, Work::kReset, now, us);
}

// ---- Contents ----

void NandChip::ReadPage(uint32_t block, uint32_t page, uint8_t* out) const {
  // ArrayOf picks the die and the remainder is the block inside it. The block is not range-checked
  // here.
  std::memcpy(out, ArrayOf(block).PageBytes(block % kBlocksPerDie, page), kPageBytes);
}

std::vector<uint8_t> NandChip::Page(uint32_t block, uint32_t page) const {
  std::vector<uint8_t> bytes(kPageBytes);
  ReadPage(block, page, bytes.data());
  return bytes;
}

bool NandChip::IsErased(uint32_t block, uint32_t page) const {
  // Decided by the page id, without looking at the bytes.
  return ArrayOf(block).PageId(block % kBlocksPerDie, page) == PagePool::kErased;
}

void NandChip::PokePage(uint32_t block, uint32_t page, const uint8_t* bytes) {
  ArrayOf(block).SetPage(block % kBlocksPerDie, page, bytes);
}

uint32_t NandChip::ProgramCount(uint32_t block, uint32_t page) const {
  const BlockRecord* r = ArrayOf(block).Block(block % kBlocksPerDie);
  return r != nullptr ? r->programs[page] : 0;
}

uint32_t NandChip::ZeroFillCount(uint32_t block, uint32_t page) const {
  const BlockRecord* r = ArrayOf(block).Block(block % kBlocksPerDie);
  return r != nullptr ? r->zero_fills[page] : 0;
}

uint32_t NandChip::EraseCount(uint32_t block) const {
  const BlockRecord* r = ArrayOf(block).Block(block % kBlocksPerDie);
  return r != nullptr ? r->erases : 0;
}

// Bit p of pages marks page p at the first column after the main bytes: 3 marks pages 0 and 1,
// while 0 marks nothing and leaves the block good.
void NandChip::SetFactoryBad(uint32_t block, uint8_t pages, uint8_t value) {
  for (uint32_t p = 0; p < 2; ++p)
    if ((pages & (1u << p)) != 0) SetMark(block, p, G::kMainBytes, value);
}

// Positions out of range are ignored. The mark is both written into the page and remembered, so
// that ApplyMarks can restore it after an erase; a second mark at the same position replaces the
// first. The block counts as bad whatever the value is.
void NandChip::SetMark(uint32_t block, uint32_t page, uint32_t column, uint8_t value) {
  if (block >= G::kBlocks || page >= kPages || column >= kPageBytes) return;
  bool replaced = false;
  for (Mark& m : m_marks) {
    if (m.block == block && m.page == page && m.column == column) {
      m.value = value;
      replaced = true;
    }
  }
  if (!replaced)
    m_marks.push_back(Mark{block, static_cast<uint16_t>(column), static_cast<uint8_t>(page), value});
  m_factory_bad[block] = true;
  uint8_t bytes[kPageBytes];
  ReadPage(block, page, bytes);
  bytes[column] = value;
  PokePage(block, page, bytes);
}

void NandChip::ApplyMarks(uint32_t block) {
  for (const Mark& m : m_marks) {
    if (m.block != block) continue;
    uint8_t bytes[kPageBytes];
    // Read afresh for each mark, so several marks on one page add up.
    ReadPage(block, m.page, bytes);
    bytes[m.column] = m.value;
    PokePage(block, m.page, bytes);
  }
}

std::vector<uint32_t> NandChip::FactoryBadBlocks() const {
  std::vector<uint32_t> blocks;
  for (uint32_t b = 0; b < G::kBlocks; ++b)
    if (m_factory_bad[b]) blocks.push_back(b);
  return blocks;
}

// Lists pages with more than one data program, up to max: 3 programs with 1 zero fill qualifies, 2
// with 1 does not.
std::vector<PageRef> NandChip::ReprogrammedPages(size_t max) const {
  std::vector<PageRef> pages;
  for (uint32_t b = 0; b < G::kBlocks && pages.size() < max; ++b) {
    const BlockRecord* r = ArrayOf(b).Block(b % kBlocksPerDie);
    if (r == nullptr) continue;
    for (uint32_t p = 0; p < kPages && pages.size() < max; ++p)
      if (r->programs[p] - r->zero_fills[p] > 1) pages.push_back(PageRef{b, p});
  }
  return pages;
}

std::vector<uint32_t> NandChip::ProgrammedBadBlocks() const {
  std::vector<uint32_t> blocks;
  for (uint32_t b = 0; b < G::kBlocks; ++b)
    if (m_bad_programmed[b]) blocks.push_back(b);
  return blocks;
}

void NandChip::Wipe() {
  for (Die& d : m_die) {
    d.array.Clear();
    d.phase = Phase::kIdle;
    d.out = Out::kArray;
    d.work = Work::kNone;
    d.armed = false;
    d.fail = 0;
    d.addr_count = 0;
    d.col = 0;
    d.ready_us = 0;
    // Without this the die would go on showing the page it had loaded before the wipe.
    DropView(d);
    std::memset(d.reg, 0xFF, sizeof d.reg);
    LeaveOtp(d);
    std::fill(d.otp_cells.begin(), d.otp_cells.end(), uint8_t(0xFF));
    std::fill(d.otp_program_counts.begin(), d.otp_program_counts.end(), uint16_t(0));
  }
  m_marks.clear();
  m_factory_bad.assign(G::kBlocks, false);
  m_bad_programmed.assign(G::kBlocks, false);
  // The fault thresholds count from zero again; the fault settings and m_stats are kept.
  m_program_attempts = m_erase_attempts = m_busy_ops = m_page_loads = 0;
}
}  // namespace sim
