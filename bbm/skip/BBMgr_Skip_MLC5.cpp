// Scheme 186 "Skip bad blocks MLC5": the basic skip layout; scheme 138 under its own number.
#include "bbm/BBRegistry.h"
#include "bbm/skip/SkipMLC.h"
#include "platform/Kernel.h"

class BBMgr_Skip_MLC5 : public BBMgr_SkipMLCPages {
 public:
  BBMgr_Skip_MLC5(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                  uint32_t page_size, uint32_t spare_size, FlashProgAPI* api, uint8_t data_width,
                  uint32_t die_avail_start, uint32_t die_data_start, uint32_t die_avail_end, uint32_t die_data_end,
                  uint32_t whole_avail_size, uint32_t bbmark_offset)
      : BBMgr_SkipMLCPages(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_size, api, data_width,
                           die_avail_start, die_data_start, die_avail_end, die_data_end, whole_avail_size,
                           bbmark_offset, "BBMgr_Skip_MLC5", kMlcPagesScheme138) {}
  ~BBMgr_Skip_MLC5() override { dbgwrite("BBMgr_Skip_MLC5: dtor\n"); }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Skip_MLC5>(params); }
};

BB_SCHEME_REGISTRATION(186, "Skip bad blocks MLC5", "bbm/skip/BBMgr_Skip_MLC5.cpp", BBMgr_Skip_MLC5::Construct)
