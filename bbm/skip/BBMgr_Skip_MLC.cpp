// Scheme 98 "Skip Bad Blocks for MLC": the basic skip layout; pages 2 to 5, 126 and 127 of logical block 0
// get no data.
#include "bbm/BBRegistry.h"
#include "bbm/skip/SkipMLC.h"
#include "platform/Kernel.h"

class BBMgr_Skip_MLC : public BBMgr_SkipMLCPages {
 public:
  BBMgr_Skip_MLC(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                 uint32_t page_size, uint32_t spare_size, FlashProgAPI* api, uint8_t data_width,
                 uint32_t die_avail_start, uint32_t die_data_start, uint32_t die_avail_end, uint32_t die_data_end,
                 uint32_t whole_avail_size, uint32_t bbmark_offset)
      : BBMgr_SkipMLCPages(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_size, api, data_width,
                           die_avail_start, die_data_start, die_avail_end, die_data_end, whole_avail_size,
                           bbmark_offset, "BBMgr_Skip_MLC", kMlcPagesScheme98) {}
  ~BBMgr_Skip_MLC() override { dbgwrite("BBMgr_Skip_MLC: dtor\n"); }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Skip_MLC>(params); }
};

BB_SCHEME_REGISTRATION(98, "Skip Bad Blocks for MLC", "bbm/skip/BBMgr_Skip_MLC.cpp", BBMgr_Skip_MLC::Construct)
