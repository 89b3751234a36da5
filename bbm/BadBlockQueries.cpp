// Queries over a socket's bad-block list: listed or not, counts in a range, the next and previous good blocks,
// the good blocks counted from the top and runs of good blocks. A strictly ascending list (as the algorithm
// reports) is searched.
#include <cstdint>

#include "bbm/BadBlockMgr.h"

uint32_t BadBlockMgr::ListedAt(unsigned dut, uint32_t blk) const {
  const uint32_t n = BadBlkEntries(dut);
  const BadBlkTable* list = m_bad_blk_list[dut];
  if (n == 0) return kNoBlock;
  if (m_bad_blk_sorted[dut]) {
    uint32_t lo = 0, hi = n;
    while (lo < hi) {
      const uint32_t mid = lo + (hi - lo) / 2;
      if (list[mid].block < blk)
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo < n && list[lo].block == blk ? lo : kNoBlock;
  }
  for (uint32_t i = 0; i < n; ++i)
    if (list[i].block == blk) return i;
  return kNoBlock;
}

bool BadBlockMgr::Listed(unsigned dut, uint32_t blk) const { return ListedAt(dut, blk) != kNoBlock; }

uint32_t BadBlockMgr::ListedIn(unsigned dut, uint32_t first, uint32_t end) const {
  const uint32_t n = BadBlkEntries(dut);
  const BadBlkTable* list = m_bad_blk_list[dut];
  uint32_t count = 0;
  for (uint32_t i = 0; i < n; ++i)
    if (list[i].block >= first && list[i].block < end) ++count;
  return count;
}

uint32_t BadBlockMgr::NextGood(unsigned dut, uint32_t blk, uint32_t end) const {
  for (uint32_t b = blk; b < end; ++b)
    if (!Listed(dut, b)) return b;
  return kNoBlock;
}

uint32_t BadBlockMgr::PrevGood(unsigned dut, uint32_t blk, uint32_t first) const {
  if (blk == kNoBlock) return kNoBlock;
  for (uint32_t b = blk + 1; b > first; --b)
    if (!Listed(dut, b - 1)) return b - 1;
  return kNoBlock;
}

uint32_t BadBlockMgr::NthGoodFromTop(unsigned dut, uint32_t n, uint32_t first, uint32_t end) const {
  uint32_t seen = 0;
  for (uint32_t b = end; b > first; --b) {
    if (Listed(dut, b - 1)) continue;
    if (seen++ == n) return b - 1;
  }
  return kNoBlock;
}

uint32_t BadBlockMgr::NextGoodRun(unsigned dut, uint32_t blk, uint32_t count, uint32_t end) const {
  if (count == 0) return blk;
  uint32_t run = 0;
  for (uint32_t b = blk; b < end; ++b) {
    if (Listed(dut, b)) {
      run = 0;
    } else if (++run == count) {
      return b + 1 - count;
    }
  }
  return kNoBlock;
}
