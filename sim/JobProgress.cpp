/*
 * Counts the blocks of the running operation and redraws one terminal line from that count. Begin
 * resets the counters and draws at once, BlockDone counts and redraws at intervals, and End wipes
 * the line.
 */
#include "sim/JobProgress.h"

namespace sim {

std::string ProgressText(size_t index, size_t count, const std::string& op, uint32_t done, uint32_t total) {
  std::string out = "progsim: [" + std::to_string(index) + "/" + std::to_string(count) + "] " + op;
  if (total == 0) return out;
  // Caps the count at the total, so extra walks over blocks cannot show more than 100%.
  const uint32_t shown = done < total ? done : total;
  return out + " " + std::to_string(uint64_t(shown) * 100 / total) + "% (" + std::to_string(shown) + " of " +
         std::to_string(total) + " blocks)";
}

void JobProgress::Begin(size_t index, size_t count, const std::string& op, uint32_t total) {
  m_index = index;
  m_count = count;
  m_op = op;
  m_done = 0;
  m_total = total;
  Show();
}

void JobProgress::BlockDone() {
  ++m_done;
  // Every block is counted even when the redraw is skipped, so the next line drawn is right.
  if (std::chrono::steady_clock::now() - m_shown >= kRefresh) Show();
}

void JobProgress::Show() {
  m_shown = std::chrono::steady_clock::now();
  std::fprintf(m_out, "\r\033[K%s", ProgressText(m_index, m_count, m_op, m_done, m_total).c_str());
  std::fflush(m_out);
}

void JobProgress::End() {
  std::fputs("\r\033[K", m_out);
  std::fflush(m_out);
}

}  // namespace sim
