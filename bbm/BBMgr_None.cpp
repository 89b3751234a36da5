// Scheme "None": every logical block on the same physical block of every socket; bad blocks are ignored.
#include <cstdint>

#include "bbm/BBRegistry.h"
#include "bbm/BadBlockMgr.h"
#include "platform/Kernel.h"

namespace {
constexpr const char* kFileNone = "BBMgr_None";
constexpr uint16_t kLineMarkerOffset = 108;
constexpr uint32_t kMarkerOffsetLargePage = 48;
constexpr uint32_t kLargePageWords = 2048;
}  // namespace

class BBMgr_None : public BadBlockMgr {
 public:
  BBMgr_None(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max, uint32_t page_size,
             uint32_t spare_size, FlashProgAPI* api, uint8_t data_width, uint32_t die_avail_start,
             uint32_t die_data_start, uint32_t die_avail_end, uint32_t die_data_end, uint32_t whole_avail_size,
             uint32_t bbmark_offset)
      : BadBlockMgr(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_size, api, data_width,
                    die_avail_start, die_data_start, die_avail_end, die_data_end, whole_avail_size, bbmark_offset) {
    uint32_t marker = 0;
    if (m_flashapi_p == nullptr || !m_flashapi_p->ParamGet("Bad Block Marker Offset", &marker) || marker != 1) return;
    if (m_page_size != kLargePageWords)
      RaiseError(kErrParam, kLineMarkerOffset, kFileNone, "Invalid setting for \"BB Marker Offset\"");
    m_bbmark_offset = kMarkerOffsetLargePage;
  }
  ~BBMgr_None() override { dbgwrite("BBMgr_None: dtor\n"); }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_None>(params); }

  int BlockNumTranslate(uint32_t log, uint32_t* phys) override {
    for (unsigned d = 0; d < kSockets; ++d) phys[d] = log;
    return 0;
  }
  uint32_t NumBlocksProgGet() override { return m_dev_blocks < m_img_blocks ? m_dev_blocks : m_img_blocks; }
  uint32_t NumBlocksReadGet() override { return m_img_blocks; }
  bool BadBlocksReadNotify() override { return false; }
};

BB_SCHEME_REGISTRATION(0, "None", "bbm/BBMgr_None.cpp", BBMgr_None::Construct)
