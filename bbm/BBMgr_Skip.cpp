// Scheme "Skip Bad Blocks".
#include "bbm/BBMgr_Skip.h"

int BBMgr_Skip::BlockNumTranslate(uint32_t log, uint32_t* phys) {
  BlockNumTranslate(log, phys, 0);
  return 0;
}

uint32_t BBMgr_Skip::NumBlocksProgGet() {
  const uint32_t usable = m_dev_blocks - m_blk_bad_max;
  return m_img_blocks < usable ? m_img_blocks : usable;
}

uint32_t BBMgr_Skip::NumBlocksReadGet() { return NumBlocksProgGet(); }

void BBMgr_Skip::BlockNumTranslate(uint32_t log, uint32_t* phys, uint32_t start) {
  SkipWalk(log, start, phys, kLineSkipBeyond, kIdentity.file, false);
}

BB_SCHEME_REGISTER(BBMgr_Skip)
