// MLC page rules of schemes 98, 138, 176 and 186.
#include "bbm/skip/SkipMLC.h"

int MlcPageSkip::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) {
  BadBlockMgr::PageDataGet(blk, page, mode, data, info);
  mode = DATA_MODE_SHARED;
  if (blk == 0 && m_layout->Has(page))
    for (unsigned d = 0; d < kSockets; ++d) data[d] = nullptr;
  return 0;
}
