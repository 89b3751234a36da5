// Scheme 94 "Skip with Required Good Blocks": the basic skip layout; a bad block inside the
// required-good area fails its socket at once instead of being listed.
#include <cinttypes>

#include "bbm/BBRegistry.h"
#include "bbm/skip/SkipFamily.h"
#include "platform/Kernel.h"

namespace {
constexpr const char* kFileRGB = "BBMgr_Skip_RGB";
constexpr uint16_t kLineSpare = 77;
constexpr uint16_t kLineStart = 81;
constexpr uint16_t kLineSize = 83;
}  // namespace

class BBMgr_Skip_RGB : public BBMgr_SkipFamily {
 public:
  BBMgr_Skip_RGB(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                 uint32_t page_size, uint32_t spare_size, FlashProgAPI* api, uint8_t data_width,
                 uint32_t die_avail_start, uint32_t die_data_start, uint32_t die_avail_end, uint32_t die_data_end,
                 uint32_t whole_avail_size, uint32_t bbmark_offset)
      : BBMgr_SkipFamily(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_size, api, data_width,
                         die_avail_start, die_data_start, die_avail_end, die_data_end, whole_avail_size, bbmark_offset,
                         kFileRGB) {}
  ~BBMgr_Skip_RGB() override { dbgwrite("BBMgr_Skip_RGB: dtor\n"); }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Skip_RGB>(params); }

  void Initialize() override {
    BadBlockMgr::Initialize();  // also refuses an area beyond the device
    skipfam::RequireLargePageSpare(m_flashapi_p, m_spare_size, kLineSpare, kFileRGB);
    m_req_good_start = skipfam::MandatoryParam(m_flashapi_p, m_spec_func_needed_good_blk_start, kLineStart, kFileRGB);
    m_req_good_size = skipfam::MandatoryParam(m_flashapi_p, m_spec_func_needed_good_blk_size, kLineSize, kFileRGB);
    dbgprintf("RequiredGood Block start=#%" PRIu32 ", Number of Required good block=#%" PRIu32 "\n", m_req_good_start,
              m_req_good_size);
  }

  int ReportBadBlock(uint16_t socket_mask, uint32_t blk) override {
    return ReportBadBlockOutsideArea(socket_mask, blk, m_req_good_start, m_req_good_size, "BBMgr_Skip_RGB");
  }

 private:
  uint32_t m_req_good_start = 0;
  uint32_t m_req_good_size = 0;
};

BB_SCHEME_REGISTRATION(94, "Skip with Required Good Blocks", "bbm/skip/BBMgr_Skip_RGB.cpp", BBMgr_Skip_RGB::Construct)
