// MLC page rules of schemes 98, 138, 176 and 186: the basic skip layout with a fixed set of pages of
// logical block 0 left without data (neither programmed nor verified; a read still fills them).
//
//   MlcPageSet     the scheme's record: up to 128 pages as a bit set, built from a list of page numbers at
//                  compile time
//   MlcPageSkip    the family's class: base page data, then null data for block 0's pages in the set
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

// The page sets of the MLC schemes.
inline constexpr MlcPageSet kMlcPagesScheme98{2, 3, 4, 5, 126, 127};
inline constexpr MlcPageSet kMlcPagesScheme138{4, 5, 6, 7, 8, 9, 126, 127};  // also 176 and 186

class MlcPageSkip : public SkipFamily {
 public:
  using Layout = MlcPageSet;
  using SkipFamily::SkipFamily;

  int PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
  const MlcPageSet& SkippedPages() const { return *m_layout; }

 protected:
  const MlcPageSet* m_layout = nullptr;
};
