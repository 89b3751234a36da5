// Scheme 54 "1000 Logical Block Skip 2.0": zones of 1024 physical blocks, zone z holding logical 1000z
// to 1000z + 999.
//
// Guard: a plain walk lets a zone with more than its 24 spare blocks' worth of bad blocks push its last logical
// blocks onto the next zone's first blocks, where they share a physical block with that zone's own. Such a socket
// is failed instead, after the base checks, as scheme 21 does at its limit and with its report.
#include "bbm/BBRegistry.h"
#include "bbm/skip/SkipZones.h"
#include "platform/Kernel.h"

namespace {
constexpr const char* kFile1000v2 = "BBMgr_1000_Logical_Block_Skip_2";
constexpr uint16_t kLineZones = 58;
}  // namespace

class BBMgr_2_1000_LogBlock_Skip : public BBMgr_ZoneSkip {
 public:
  BBMgr_2_1000_LogBlock_Skip(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                             uint32_t page_size, uint32_t spare_size, FlashProgAPI* api, uint8_t data_width,
                             uint32_t die_avail_start, uint32_t die_data_start, uint32_t die_avail_end,
                             uint32_t die_data_end, uint32_t whole_avail_size, uint32_t bbmark_offset)
      : BBMgr_ZoneSkip(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_size, api, data_width,
                       die_avail_start, die_data_start, die_avail_end, die_data_end, whole_avail_size, bbmark_offset,
                       kFile1000v2, false) {}
  ~BBMgr_2_1000_LogBlock_Skip() override { dbgwrite("BBMgr_2_1000_LogBlock_Skip: dtor\n"); }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_2_1000_LogBlock_Skip>(params);
  }

  void Initialize() override {
    SetZones();
    CheckZones(kLineZones);
    BadBlockMgr::Initialize();
  }

  // A zone absorbs at most its 24 spare blocks.
  bool BadBlocksReadNotify() override {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    return ZoneLimitCheck(kZoneSpare);
  }
};

BB_SCHEME_REGISTRATION(54, "1000 Logical Block Skip 2.0", "bbm/skip/BBMgr_1000_Logical_Block_Skip_2.cpp",
                       BBMgr_2_1000_LogBlock_Skip::Construct)
