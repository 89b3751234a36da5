// Scheme "Skip Bad Blocks": each socket steps over its own bad blocks; m_blk_bad_max blocks stay in reserve at
// the end of the device. Base of many skip-style and partition schemes.
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"

class BBMgr_Skip : public BadBlockMgr {
 public:
  static constexpr const char* kFileSkip = "BBMgr_Skip";

  BBMgr_Skip(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max, uint32_t page_size,
             uint32_t spare_size, FlashProgAPI* api, uint8_t data_width, uint32_t die_avail_start,
             uint32_t die_data_start, uint32_t die_avail_end, uint32_t die_data_end, uint32_t whole_avail_size,
             uint32_t bbmark_offset);
  ~BBMgr_Skip() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

  // The skip translation from start 0.
  int BlockNumTranslate(uint32_t log, uint32_t* phys) override;
  uint32_t NumBlocksProgGet() override;  // min(m_img_blocks, m_dev_blocks - m_blk_bad_max)
  uint32_t NumBlocksReadGet() override;  // the object's NumBlocksProgGet

  // The skip translation from a lower bound: bad blocks below start are not counted. A result at or beyond the
  // device end raises 40 on any socket, active or not.
  virtual void BlockNumTranslate(uint32_t log, uint32_t* phys, uint32_t start);
};
