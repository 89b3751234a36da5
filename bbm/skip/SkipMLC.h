// MLC page rules of schemes 98, 138, 176 and 186: the basic skip layout with a fixed set of pages of
// logical block 0 left without data (neither programmed nor verified; a read still fills them).
//
//   MlcPageSet            up to 128 pages as a bit set, built from a list of page numbers at compile time
//   BBMgr_SkipMLCPages    the scheme body: base page data, then null data for block 0's pages in the set
#pragma once
#include <cstdint>
#include <initializer_list>

#include "bbm/skip/SkipFamily.h"

class MlcPageSet {
 public:
  static constexpr uint32_t kMaxPages = 128;
  constexpr MlcPageSet(std::initializer_list<uint32_t> pages) : m_bits{0, 0} {
    for (uint32_t p : pages)
      if (p < kMaxPages) m_bits[p / 64] |= uint64_t(1) << (p % 64);
  }
  constexpr bool Has(uint32_t page) const { return page < kMaxPages && ((m_bits[page / 64] >> (page % 64)) & 1u) != 0; }

 private:
  uint64_t m_bits[2];
};

class BBMgr_SkipMLCPages : public BBMgr_SkipFamily {
 public:
  BBMgr_SkipMLCPages(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                     uint32_t page_size, uint32_t spare_size, FlashProgAPI* api, uint8_t data_width,
                     uint32_t die_avail_start, uint32_t die_data_start, uint32_t die_avail_end, uint32_t die_data_end,
                     uint32_t whole_avail_size, uint32_t bbmark_offset, const char* scheme_file,
                     const MlcPageSet& skipped);

  int PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
  const MlcPageSet& SkippedPages() const { return m_skipped; }

 private:
  const MlcPageSet& m_skipped;
};

// The page sets of the MLC schemes.
extern const MlcPageSet kMlcPagesScheme98;   // 2, 3, 4, 5, 126, 127
extern const MlcPageSet kMlcPagesScheme138;  // 4 to 9, 126, 127 (also 176 and 186)
