// Scheme "Skip Bad Blocks".
#include "bbm/BBMgr_Skip.h"

#include "bbm/BBRegistry.h"
#include "platform/Kernel.h"

namespace {
constexpr uint16_t kLineSkipBeyond = 209;
}  // namespace

BBMgr_Skip::BBMgr_Skip(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                       uint32_t page_size, uint32_t spare_size, FlashProgAPI* api, uint8_t data_width,
                       uint32_t die_avail_start, uint32_t die_data_start, uint32_t die_avail_end, uint32_t die_data_end,
                       uint32_t whole_avail_size, uint32_t bbmark_offset)
    : BadBlockMgr(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_size, api, data_width,
                  die_avail_start, die_data_start, die_avail_end, die_data_end, whole_avail_size, bbmark_offset) {}

BBMgr_Skip::~BBMgr_Skip() { dbgwrite("BBMgr_Skip: dtor\n"); }

BadBlockMgr* BBMgr_Skip::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Skip>(params); }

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
  for (unsigned d = 0; d < kSockets; ++d) phys[d] = log;
  for (unsigned d = 0; d < kSockets; ++d) {
    phys[d] = SkipFrom(d, log, start);
    if (phys[d] >= m_dev_blocks) RaiseError(kErrRange, kLineSkipBeyond, kFileSkip, nullptr);
  }
}

BB_SCHEME_REGISTRATION(1, "Skip Bad Blocks", "bbm/BBMgr_Skip.cpp", BBMgr_Skip::Construct)
