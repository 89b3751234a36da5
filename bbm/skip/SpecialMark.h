// Special bad-block mark tables of the skip family (schemes 60 and 150): a SpecialBBmarkTable in host memory that
// the scheme hands to the algorithm's mark check.
//
//   skipfam::NewMarkTable(api, entries, line, file)   host table, every entry BBMARK_CMP_NONE, the last
//                                                     BBMARK_CMP_END; refused: 553 naming the table
//   BBMgr_SkipMarkTable   skip-family scheme that owns such a table: HasSpecialBBmark only while one is held,
//                         GetSpecialBBmark, the table returned to the host by the destructor
#pragma once
#include <cstdint>

#include "bbm/skip/SkipFamily.h"

namespace skipfam {
uint16_t* NewMarkTable(FlashProgAPI* api, uint32_t entries, uint16_t line, const char* file);
}  // namespace skipfam

class BBMgr_SkipMarkTable : public BBMgr_SkipFamily {
 public:
  static constexpr const char* kDataWidthText = "device data width specified niether 16 nor 8!?";

  BBMgr_SkipMarkTable(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                      uint32_t page_size, uint32_t spare_size, FlashProgAPI* api, uint8_t data_width,
                      uint32_t die_avail_start, uint32_t die_data_start, uint32_t die_avail_end, uint32_t die_data_end,
                      uint32_t whole_avail_size, uint32_t bbmark_offset, const char* scheme_file);
  ~BBMgr_SkipMarkTable() override;

  // The algorithm is never told of a table that is not there (a refused allocation raises in Initialize).
  bool HasSpecialBBmark() override { return m_special_bbmark != nullptr; }
  uint16_t* GetSpecialBBmark() override { return m_special_bbmark; }

 protected:
  SpecialBBmarkTable m_special_bbmark = nullptr;
};
