// Scheme 21 "1000 Logical Block Skip": zones of 1024 physical blocks; zone 0 holds logical 0 to 1000,
// zone z >= 1 logical 1000z + 1 to 1000z + 1000. More than 22 bad blocks in a zone fail the socket.
#include "bbm/BBRegistry.h"
#include "bbm/skip/SkipZones.h"
#include "platform/Kernel.h"

namespace {
constexpr const char* kFile1000 = "BBMgr_1000_Logical_Block_Skip";
constexpr const char* kParamMarker = "Bad Block Marker Offset";
constexpr uint16_t kLineMarkerOffset = 62;
constexpr uint16_t kLineZones = 76;
constexpr uint32_t kMarkerOffsetLargePage = 53;
constexpr uint32_t kLargePageWords = 2048;
constexpr uint32_t kZoneLimit = 22;  // as the product: 22 allowed, though zone 0 has 23 spare blocks, the others 24
}  // namespace

class BBMgr_1000_Logical_Block_Skip : public BBMgr_ZoneSkip {
 public:
  BBMgr_1000_Logical_Block_Skip(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                                uint32_t page_size, uint32_t spare_size, FlashProgAPI* api, uint8_t data_width,
                                uint32_t die_avail_start, uint32_t die_data_start, uint32_t die_avail_end,
                                uint32_t die_data_end, uint32_t whole_avail_size, uint32_t bbmark_offset)
      : BBMgr_ZoneSkip(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_size, api, data_width,
                       die_avail_start, die_data_start, die_avail_end, die_data_end, whole_avail_size, bbmark_offset,
                       kFile1000, true) {
    SetZones();
    uint32_t marker = 0;
    if (m_flashapi_p == nullptr || !m_flashapi_p->ParamGet(kParamMarker, &marker) || marker != 1) return;
    // The moved mark must lie on a large page's spare area.
    if (m_page_size != kLargePageWords || m_spare_size <= kMarkerOffsetLargePage)
      RaiseError(kErrParam, kLineMarkerOffset, kFile1000, "Invalid setting for \"BB Marker Offset\"");
    m_bbmark_offset = kMarkerOffsetLargePage;
  }
  ~BBMgr_1000_Logical_Block_Skip() override { dbgwrite("BBMgr_1000_Logical_Block_Skip: dtor\n"); }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_1000_Logical_Block_Skip>(params);
  }

  void Initialize() override {
    CheckZones(kLineZones);
    BadBlockMgr::Initialize();
  }

  bool BadBlocksReadNotify() override {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    return ZoneLimitCheck(kZoneLimit);
  }
};

BB_SCHEME_REGISTRATION(21, "1000 Logical Block Skip", "bbm/skip/BBMgr_1000_Logical_Block_Skip.cpp",
                       BBMgr_1000_Logical_Block_Skip::Construct)
