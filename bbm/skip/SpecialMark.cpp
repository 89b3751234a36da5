// Special bad-block mark tables of the skip family.
#include "bbm/skip/SpecialMark.h"

namespace skipfam {

uint16_t* NewMarkTable(FlashProgAPI* api, uint32_t entries, uint16_t line, const char* file) {
  uint16_t* table = HostAllocOf<uint16_t>(api, entries, "the special bad block mark table", line, file);
  for (uint32_t i = 0; i < entries; ++i) table[i] = BBMARK_CMP_NONE;
  table[entries - 1] = BBMARK_CMP_END;
  return table;
}

}  // namespace skipfam

BBMgr_SkipMarkTable::BBMgr_SkipMarkTable(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk,
                                         uint32_t blk_bad_max, uint32_t page_size, uint32_t spare_size,
                                         FlashProgAPI* api, uint8_t data_width, uint32_t die_avail_start,
                                         uint32_t die_data_start, uint32_t die_avail_end, uint32_t die_data_end,
                                         uint32_t whole_avail_size, uint32_t bbmark_offset, const char* scheme_file)
    : BBMgr_SkipFamily(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_size, api, data_width,
                       die_avail_start, die_data_start, die_avail_end, die_data_end, whole_avail_size, bbmark_offset,
                       scheme_file) {}

BBMgr_SkipMarkTable::~BBMgr_SkipMarkTable() { skipfam::HostFree(m_flashapi_p, m_special_bbmark); }
