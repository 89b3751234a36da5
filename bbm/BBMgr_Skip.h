// Scheme "Skip Bad Blocks": each socket steps over its own bad blocks; m_blk_bad_max blocks stay in reserve at
// the end of the device. Base of many skip-style and partition schemes, which raise its translation errors in
// its name.
#pragma once
#include <cstdint>

#include "bbm/skip/SkipFamily.h"

class BBMgr_Skip : public SchemeOf<BBMgr_Skip, SkipFamily> {
 public:
  static constexpr SchemeIdentity kIdentity{1, "Skip Bad Blocks", "bbm/BBMgr_Skip.cpp"};

  using SchemeOf::SchemeOf;

  // The skip family's layout (translation from start 0, min(m_img_blocks, m_dev_blocks - m_blk_bad_max) blocks
  // to program and to read). The skip translation from a lower bound: bad blocks below start are not counted; a
  // result at or beyond the device end raises 40 at line 209 of BBMgr_Skip on any socket, active or not,
  // whichever scheme derives.
  using SkipFamily::BlockNumTranslate;
  void BlockNumTranslate(uint32_t log, uint32_t* phys, uint32_t start) override;
};
