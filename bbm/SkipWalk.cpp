// The skip walk: a socket's logical block pushed past its listed bad blocks, on one socket and on all four.
#include <cstdint>

#include "bbm/BadBlockMgr.h"
#include "framework/LM_Phapi.h"

namespace {
constexpr uint16_t kLineSkipBeyond = 1149;
}  // namespace

uint32_t BadBlockMgr::SkipFrom(unsigned dut, uint32_t log, uint32_t start) const {
  const BadBlkTable* list = m_bad_blk_list[dut];
  uint32_t n = m_bad_blk_listed[dut] < m_bad_blk_capacity ? m_bad_blk_listed[dut] : m_bad_blk_capacity;
  if (list == nullptr || n == 0) return log;
  if (m_bad_blk_sorted[dut]) {
    // Strictly ascending list: entry first + m is counted when it lies at or below log + m, and list[i] - i never
    // falls, so the counted entries are a prefix found by two binary searches.
    uint32_t first = 0, hi = n;
    while (first < hi) {
      uint32_t mid = first + (hi - first) / 2;
      if (list[mid].block < start)
        first = mid + 1;
      else
        hi = mid;
    }
    uint32_t k = 0;
    hi = n - first;
    while (k < hi) {
      uint32_t mid = k + (hi - k) / 2;
      if (list[first + mid].block <= uint64_t(log) + mid)
        k = mid + 1;
      else
        hi = mid;
    }
    return k > UINT32_MAX - log ? UINT32_MAX : log + k;
  }
  uint32_t cur = log;
  uint32_t lo = start;
  for (;;) {
    uint32_t k = 0;
    for (uint32_t i = 0; i < n; ++i)
      if (list[i].block >= lo && list[i].block <= cur) ++k;
    if (k == 0 || cur == UINT32_MAX) return cur;
    lo = cur + 1;
    cur = k > UINT32_MAX - cur ? UINT32_MAX : cur + k;
  }
}

void BadBlockMgr::SkipWalk(uint32_t log, uint32_t start, uint32_t* phys, uint16_t line, const char* file,
                           bool active_only) const {
  bool beyond = false;
  for (unsigned d = 0; d < kSockets; ++d) {
    phys[d] = SkipFrom(d, log, start);
    if (phys[d] >= m_dev_blocks) beyond = true;
  }
  if (!beyond) return;
  const uint16_t raising = active_only ? ActiveDUTMaskGet() : 0x0F;
  for (unsigned d = 0; d < kSockets; ++d)
    if (phys[d] >= m_dev_blocks && (raising & (1u << d))) RaiseError(kErrRange, line, file, nullptr);
}

void BadBlockMgr::BlockNumTranslate_Skip(uint32_t log, uint32_t* phys, uint32_t start) {
  SkipWalk(log, start, phys, kLineSkipBeyond, kFile, true);
}
