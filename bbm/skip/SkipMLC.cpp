// MLC page rules of schemes 98, 138, 176 and 186.
#include "bbm/skip/SkipMLC.h"

const MlcPageSet kMlcPagesScheme98 = {2, 3, 4, 5, 126, 127};
const MlcPageSet kMlcPagesScheme138 = {4, 5, 6, 7, 8, 9, 126, 127};

BBMgr_SkipMLCPages::BBMgr_SkipMLCPages(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk,
                                       uint32_t blk_bad_max, uint32_t page_size, uint32_t spare_size, FlashProgAPI* api,
                                       uint8_t data_width, uint32_t die_avail_start, uint32_t die_data_start,
                                       uint32_t die_avail_end, uint32_t die_data_end, uint32_t whole_avail_size,
                                       uint32_t bbmark_offset, const char* scheme_file, const MlcPageSet& skipped)
    : BBMgr_SkipFamily(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_size, api, data_width,
                       die_avail_start, die_data_start, die_avail_end, die_data_end, whole_avail_size, bbmark_offset,
                       scheme_file),
      m_skipped(skipped) {}

int BBMgr_SkipMLCPages::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                    ImagePageInfo& info) {
  BadBlockMgr::PageDataGet(blk, page, mode, data, info);
  mode = DATA_MODE_SHARED;
  if (blk == 0 && m_skipped.Has(page))
    for (unsigned d = 0; d < kSockets; ++d) data[d] = nullptr;
  return 0;
}
