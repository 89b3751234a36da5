// Scheme 23 "Thales Navigation Skip": the basic skip layout under its own number.
#include "bbm/BBRegistry.h"
#include "bbm/skip/SkipFamily.h"
#include "platform/Kernel.h"

namespace {
constexpr const char* kFileThales = "BBMgr_Thales_Nav_Skip";
}  // namespace

class BBMgr_Thales_Nav_Skip : public BBMgr_SkipFamily {
 public:
  BBMgr_Thales_Nav_Skip(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                        uint32_t page_size, uint32_t spare_size, FlashProgAPI* api, uint8_t data_width,
                        uint32_t die_avail_start, uint32_t die_data_start, uint32_t die_avail_end,
                        uint32_t die_data_end, uint32_t whole_avail_size, uint32_t bbmark_offset)
      : BBMgr_SkipFamily(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_size, api, data_width,
                         die_avail_start, die_data_start, die_avail_end, die_data_end, whole_avail_size, bbmark_offset,
                         kFileThales) {}
  ~BBMgr_Thales_Nav_Skip() override { dbgwrite("BBMgr_Thales_Nav_Skip: dtor\n"); }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Thales_Nav_Skip>(params); }
};

BB_SCHEME_REGISTRATION(23, "Thales Navigation Skip", "bbm/skip/BBMgr_Thales_Nav_Skip.cpp",
                       BBMgr_Thales_Nav_Skip::Construct)
