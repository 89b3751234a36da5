// Scheme 53 "Techsonic Mode4 style": skip layout behind a table block whose pages all hold the
// socket's "NAND128MMODE4" table page (8-bit count). The table block is counted on top of the image.
#include "bbm/BBRegistry.h"
#include "bbm/skip/TablePage.h"
#include "platform/Kernel.h"

namespace {
const TablePageLayout kMode4Layout = {"NAND128MMODE4", 1, "BBMgr_MODE4", true, false};
}  // namespace

class BBMgr_MODE4 : public BBMgr_TablePageSkip {
 public:
  BBMgr_MODE4(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
              uint32_t page_size, uint32_t spare_size, FlashProgAPI* api, uint8_t data_width, uint32_t die_avail_start,
              uint32_t die_data_start, uint32_t die_avail_end, uint32_t die_data_end, uint32_t whole_avail_size,
              uint32_t bbmark_offset)
      : BBMgr_TablePageSkip(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_size, api, data_width,
                            die_avail_start, die_data_start, die_avail_end, die_data_end, whole_avail_size,
                            bbmark_offset, kMode4Layout) {}
  ~BBMgr_MODE4() override { dbgwrite("BBMgr_MODE4: dtor\n"); }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_MODE4>(params); }
};

BB_SCHEME_REGISTRATION(53, "Techsonic Mode4 style", "bbm/skip/BBMgr_MODE4.cpp", BBMgr_MODE4::Construct)
