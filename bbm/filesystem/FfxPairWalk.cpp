// The pair walk of the FlashFX Pro 3.0 reserve map and the page generation on it.
#include "bbm/filesystem/FfxPairWalk.h"

#include <cinttypes>
#include <cstring>
#include <memory>
#include <new>

#include "framework/LM_Phapi.h"

namespace ffx {

PairWalk WalkReserve(const PairWalkLayout& l, BadBlockMgr& mgr, unsigned s, uint32_t* map) {
  const BadBlockMgr::BadBlkTable* list = mgr.BadBlkList(s);
  const uint32_t n = mgr.BadBlkEntries(s);
  for (uint32_t k = 0; k < l.entries; ++k) map[k] = FfxReserveMap::kFree;
  for (uint32_t j = 0; j < n; ++j) mgr.SetBadBlkInfo(s, j, BadBlockMgr::kNoBlock);
  PairWalk w;
  if (l.reserve < 2 || l.reserve > l.dev_blocks || l.reserve > l.entries) return w;
  const uint32_t first = l.dev_blocks - l.reserve;
  auto mark = [&](uint32_t block, uint32_t value) { map[FfxReserveMap::EntryOf(l.dev_blocks, block)] = value; };

  uint32_t upper = l.dev_blocks - 1;
  for (uint32_t j = n; j > 0; --j) {
    const uint32_t b = list[j - 1].block;
    if (b != upper && b != upper - 1) break;
    const uint32_t step = b == upper ? 1 : 2;
    if (upper - first < step + 1) return w;  // the pair would leave the reserve
    for (uint32_t i = 0; i < step; ++i) mark(upper - i, FfxReserveMap::kBadReserved);
    upper -= step;
  }
  const uint32_t lower = upper - 1;
  mark(upper, FfxReserveMap::kBbmBlock);
  mark(lower, FfxReserveMap::kBbmBlock);
  w.lower = lower;

  uint32_t given = 0;  // replacements given so far
  uint32_t passed = 0;
  for (uint32_t j = 0; j < n && list[j].block <= first; ++j) {
    const uint32_t b = list[j].block;
    if (b < l.user_start) continue;
    int64_t c = int64_t(lower) - 1 - given - passed;
    for (uint32_t i = n; i > 0 && c >= int64_t(first); --i)
      if (list[i - 1].block == uint32_t(c)) {
        mark(uint32_t(c), FfxReserveMap::kBadReserved);
        ++passed;
        --c;
      }
    if (c < int64_t(first)) {
      // The reserve's own first block needs no replacement: it is never translated.
      if (b < first) w.exhausted = true;
      break;
    }
    mgr.SetBadBlkInfo(s, j, uint32_t(c));
    ++given;
    if (b == first) continue;
    uint32_t entry = FfxReserveMap::kReplaces | b;
    if (l.relative) {
      entry = b - l.user_start;
      SetParityBit(entry, 1, 31, 32);
    }
    mark(uint32_t(c), entry);
  }
  return w;
}

}  // namespace ffx

namespace {
constexpr uint8_t kCopyFill = 0x50;  // copy c of socket s is 0x50 + 2s + c until built
constexpr uint32_t kBbmBlocks = 2;
}  // namespace

bool FfxPairWalkLayout::BMPBufferGenerate() {
  const uint32_t entries = FfxReserveMap::Entries(m_mainarea_sz_bytes);
  std::unique_ptr<uint32_t[]> map(new (std::nothrow) uint32_t[entries == 0 ? 1 : entries]);
  if (!map) Raise(kErrParam, kLineWalkMap, "Malloc is not successful.");
  const ffx::PairWalkLayout layout{m_dev_blocks, m_rba_blocks, entries, UserStart(), RelativeEntries()};
  const FfxBbmFields fields = WalkFields();

  const uint16_t active = ActiveDUTMaskGet();
  bool stop = false;
  for (unsigned s = 0; s < kSockets && !stop; ++s) {
    m_mapped[s] = false;
    for (unsigned c = 0; c < 2; ++c) std::memset(m_ffx_page[s][c], kCopyFill + 2 * s + c, m_page_buf_bytes);
    if ((active & (1u << s)) == 0 || (m_walk_left_out & (1u << s)) != 0) continue;
    const uint32_t n = BadBlkEntries(s);
    const ffx::PairWalk w = ffx::WalkReserve(layout, *this, s, map.get());
    // The budget, counted after the walk: the blocks it gave up count as well.
    char line[96] = "";
    if (n > m_blk_bad_max || uint64_t(n) + kBbmBlocks > m_rba_blocks || w.exhausted)
      TextAppend(line, sizeof line, "Reserved block array too small, need:%" PRIu32 " blocks on DUT%u \n", n, s + 1);
    else if (uint64_t(n) + kBbmBlocks > entries)
      TextAppend(line, sizeof line, "Map table is too small for %" PRIu32 " blocks on DUT%u \n", n, s + 1);
    else if (w.lower == kNoBlock)
      TextAppend(line, sizeof line, "No free pair of reserved blocks for the BBM blocks on DUT%u \n", s + 1);
    if (line[0] != '\0') {
      stop = FailSocket(s, line);
      continue;
    }
    m_bbm_block[s] = w.lower;
    for (unsigned c = 0; c < 2; ++c) {
      ffx::WriteBbmPage(m_ffx_page[s][c], m_page_buf_bytes, m_mainarea_sz_bytes, m_dev_word_size, fields, map.get(),
                        c);
      FinishCopy(m_ffx_page[s][c]);
    }
    m_mapped[s] = true;
  }
  return stop;
}
