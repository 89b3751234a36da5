// Scheme 72 "Techsonic Mode5 style": skip layout behind a table block whose pages all hold the
// socket's "NAND002GMODE5" table page (16-bit count). For an image below the capacity the table block takes the
// place of the image's last block; Initialize selects that block for program and erase.
#include "bbm/BBRegistry.h"
#include "bbm/skip/TablePage.h"
#include "platform/Kernel.h"

namespace {
const TablePageLayout kMode5Layout = {"NAND002GMODE5", 2, "BBMgr_MODE5", false, true};
}  // namespace

class BBMgr_MODE5 : public BBMgr_TablePageSkip {
 public:
  BBMgr_MODE5(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
              uint32_t page_size, uint32_t spare_size, FlashProgAPI* api, uint8_t data_width, uint32_t die_avail_start,
              uint32_t die_data_start, uint32_t die_avail_end, uint32_t die_data_end, uint32_t whole_avail_size,
              uint32_t bbmark_offset)
      : BBMgr_TablePageSkip(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_size, api, data_width,
                            die_avail_start, die_data_start, die_avail_end, die_data_end, whole_avail_size,
                            bbmark_offset, kMode5Layout) {}
  ~BBMgr_MODE5() override { dbgwrite("BBMgr_MODE5: dtor\n"); }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_MODE5>(params); }
};

BB_SCHEME_REGISTRATION(72, "Techsonic Mode5 style", "bbm/skip/BBMgr_MODE5.cpp", BBMgr_MODE5::Construct)
