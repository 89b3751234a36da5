// Scheme 88 "Skip_Inventec": the basic skip layout; blocks 0 to 9 must be good: a bad block there
// fails its socket at once instead of being listed.
#include "bbm/BBRegistry.h"
#include "bbm/skip/SkipFamily.h"
#include "platform/Kernel.h"

namespace {
constexpr const char* kFileInventec = "BBMgr_Skip_Inventec";
constexpr uint16_t kLineSpare = 70;
constexpr uint32_t kAreaStart = 0;
constexpr uint32_t kAreaSize = 10;
}  // namespace

class BBMgr_Skip_Inventec : public BBMgr_SkipFamily {
 public:
  BBMgr_Skip_Inventec(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                      uint32_t page_size, uint32_t spare_size, FlashProgAPI* api, uint8_t data_width,
                      uint32_t die_avail_start, uint32_t die_data_start, uint32_t die_avail_end, uint32_t die_data_end,
                      uint32_t whole_avail_size, uint32_t bbmark_offset)
      : BBMgr_SkipFamily(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_size, api, data_width,
                         die_avail_start, die_data_start, die_avail_end, die_data_end, whole_avail_size, bbmark_offset,
                         kFileInventec) {}
  ~BBMgr_Skip_Inventec() override { dbgwrite("BBMgr_Skip_Inventec: dtor\n"); }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Skip_Inventec>(params); }

  void Initialize() override {
    BadBlockMgr::Initialize();
    skipfam::RequireLargePageSpare(m_flashapi_p, m_spare_size, kLineSpare, kFileInventec);
    m_req_good_start = kAreaStart;
    m_req_good_size = kAreaSize;
  }

  int ReportBadBlock(uint16_t socket_mask, uint32_t blk) override {
    return ReportBadBlockOutsideArea(socket_mask, blk, m_req_good_start, m_req_good_size, "BBMgr_Skip_Inventec");
  }

 private:
  uint32_t m_req_good_start = 0;
  uint32_t m_req_good_size = 0;
};

BB_SCHEME_REGISTRATION(88, "Skip_Inventec", "bbm/skip/BBMgr_Skip_Inventec.cpp", BBMgr_Skip_Inventec::Construct)
