// The chip's OTP mode: entry by a command sequence, a few OTP pages per die read and programmed in that mode.
#include <cstring>

#include "sim/hw/NandChip.h"

namespace sim {
namespace {
constexpr uint32_t kPageBytes = NandGeometry::kPageBytes;
constexpr uint32_t kPages = NandGeometry::kPagesPerBlock;
}  // namespace

void NandChip::SetOtp(const NandOtpConfig& config) {
  m_otp = config;
  for (Die& die : m_die) {
    // Puts the match position back to 0, so that it cannot point past the end of a shorter new
    // entry sequence.
    LeaveOtp(die);
    die.otp_cells.assign(size_t(config.pages) * kPageBytes, 0xFF);
    die.otp_program_counts.assign(config.pages, 0);
  }
}

std::vector<uint8_t> NandChip::OtpPage(unsigned die, uint32_t index) const {
  // The low bit picks the die, so die 2 means die 0.
  const Die& d = m_die[die & 1];
  if (index >= d.otp_program_counts.size()) return {};
  const uint8_t* cells = d.otp_cells.data() + size_t(index) * kPageBytes;
  return std::vector<uint8_t>(cells, cells + kPageBytes);
}

void NandChip::PokeOtpPage(unsigned die, uint32_t index, const uint8_t* bytes) {
  Die& d = m_die[die & 1];
  // Replaces the cells outright, where a program can just clear bits, and leaves the program count
  // alone.
  if (index < d.otp_program_counts.size())
    std::memcpy(d.otp_cells.data() + size_t(index) * kPageBytes, bytes, kPageBytes);
}

uint32_t NandChip::OtpProgramCount(unsigned die, uint32_t index) const {
  const Die& d = m_die[die & 1];
  return index < d.otp_program_counts.size() ? d.otp_program_counts[index] : 0;
}

bool NandChip::OtpEntryCommand(Die& die, uint8_t cmd) {
  const std::vector<uint8_t>& entry = m_otp.entry;
  if (entry.empty()) return false;
  // otp_match stays below entry.size(), so the index is in range. A wrong command may itself begin
  // the sequence: with entry A B C, the commands A B A count two unknown commands and leave one
  // matched. The result is true when the command was taken as part of the entry.
  if (cmd != entry[die.otp_match]) {
    m_stats.unknown_commands += die.otp_match;  // a broken entry sequence
    die.otp_match = 0;
    if (cmd != entry[0]) return false;
  }
  if (++die.otp_match == entry.size()) {
    die.otp_match = 0;
    die.otp = true;
    die.phase = Phase::kIdle;
    die.armed = false;
    ++m_stats.otp_entries;
  }
  return true;
}

void NandChip::LeaveOtp(Die& die) {
  die.otp = false;
  die.otp_match = 0;
}

int32_t NandChip::OtpIndex(uint32_t row) const {
  const uint32_t block = row / kPages, page = row % kPages;
  // Pages below first_page are ruled out before the unsigned subtraction. With first_page 2 and 10
  // pages, page 4 gives index 2 and page 12 gives -1.
  if (block != m_otp.block || page < m_otp.first_page || page - m_otp.first_page >= m_otp.pages) return -1;
  return static_cast<int32_t>(page - m_otp.first_page);
}

void NandChip::OtpPageRead(Die& die, uint32_t row) {
  ++m_stats.otp_reads;
  DropView(die);
  const int32_t index = OtpIndex(row);
  if (index < 0) {
    ++m_stats.otp_outside;
    std::memset(die.reg, 0xFF, kPageBytes);
    return;
  }
  std::memcpy(die.reg, die.otp_cells.data() + size_t(index) * kPageBytes, kPageBytes);
}

void NandChip::OtpPageProgram(Die& die, uint32_t row) {
  ++m_stats.otp_programs;
  const int32_t index = OtpIndex(row);
  if (index < 0) {
    ++m_stats.otp_outside;
    die.fail = kStatusFail;
    return;
  }
  uint8_t* cells = die.otp_cells.data() + size_t(index) * kPageBytes;
  // Programming clears bits and sets none: a cell byte of 0xF0 programmed with 0x3C becomes 0x30.
  for (uint32_t i = 0; i < kPageBytes; ++i) cells[i] = static_cast<uint8_t>(cells[i] & die.Cells()[i]);
  uint16_t& count = die.otp_program_counts[static_cast<size_t>(index)];
  // The count stops at 0xFFFF instead of wrapping to 0.
  if (count != 0xFFFF) ++count;
  die.fail = 0;
}

}  // namespace sim
