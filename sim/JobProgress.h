// Progress of a job on a terminal: per operation the share of its blocks done, one line refreshed a few times
// a second and cleared when the operation ends.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace sim {

// "progsim: [6/8] program 50% (6 of 12 blocks)"; without blocks to count, "progsim: [2/8] powerup".
std::string ProgressText(size_t index, size_t count, const std::string& op, uint32_t done, uint32_t total);

class JobProgress {
 public:
  static constexpr std::chrono::milliseconds kRefresh{250};

  explicit JobProgress(std::FILE* out) : m_out(out) {}
  // Operation index (from 1) of count, with total blocks to walk (0: none counted).
  void Begin(size_t index, size_t count, const std::string& op, uint32_t total);
  void BlockDone();
  void End();  // clears the line

 private:
  void Show();

  std::FILE* m_out;
  size_t m_index = 0, m_count = 0;
  std::string m_op;
  uint32_t m_done = 0, m_total = 0;
  std::chrono::steady_clock::time_point m_shown{};
};

}  // namespace sim
