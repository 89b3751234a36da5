// Scheme "Skip Bad Blocks".
#include "bbm/BBMgr_Skip.h"

void BBMgr_Skip::BlockNumTranslate(uint32_t log, uint32_t* phys, uint32_t start) {
  SkipWalk(log, start, phys, kLineSkipBeyond, kIdentity.file, false);
}

BB_SCHEME_REGISTER(BBMgr_Skip)
