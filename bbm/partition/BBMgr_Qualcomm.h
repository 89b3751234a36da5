// Scheme "Qualcomm MSM6100 style": a plain skip scheme, and the common base of the multi-partition schemes.
#pragma once
#include <cstdint>

#include "bbm/BBMgr_Skip.h"

class BBMgr_Qualcomm : public BBMgr_Skip {
 public:
  BBMgr_Qualcomm(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                 uint32_t page_size, uint32_t spare_size, FlashProgAPI* api, uint8_t data_width,
                 uint32_t die_avail_start, uint32_t die_data_start, uint32_t die_avail_end, uint32_t die_data_end,
                 uint32_t whole_avail_size, uint32_t bbmark_offset);
  ~BBMgr_Qualcomm() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

  void NewImageDataNotify() override {}
};
