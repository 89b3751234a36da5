// Scheme 107 "Skip Bad Blocks within PrivateArea": the basic skip layout with the image capped at the
// private area of "Blocks of Private Area" blocks.
#include <cinttypes>

#include "bbm/BBRegistry.h"
#include "bbm/skip/SkipFamily.h"
#include "platform/Kernel.h"

namespace {
constexpr const char* kFilePRA = "BBMgr_Skip_PrivateArea";
constexpr const char* kParamPrivate = "Blocks of Private Area";
constexpr uint16_t kLineSpare = 74;
constexpr uint16_t kLineMissing = 77;
constexpr uint16_t kLineRange = 80;
}  // namespace

class BBMgr_Skip_PRA : public BBMgr_SkipFamily {
 public:
  BBMgr_Skip_PRA(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                 uint32_t page_size, uint32_t spare_size, FlashProgAPI* api, uint8_t data_width,
                 uint32_t die_avail_start, uint32_t die_data_start, uint32_t die_avail_end, uint32_t die_data_end,
                 uint32_t whole_avail_size, uint32_t bbmark_offset)
      : BBMgr_SkipFamily(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_size, api, data_width,
                         die_avail_start, die_data_start, die_avail_end, die_data_end, whole_avail_size, bbmark_offset,
                         kFilePRA) {}
  ~BBMgr_Skip_PRA() override { dbgwrite("BBMgr_Skip_PRA: dtor\n"); }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Skip_PRA>(params); }

  void Initialize() override {
    dbgwrite("BBMgr_Skip_PRA::Initialize ()\n");
    BadBlockMgr::Initialize();
    skipfam::RequireLargePageSpare(m_flashapi_p, m_spare_size, kLineSpare, kFilePRA);
    m_private_blocks = skipfam::MandatoryParam(m_flashapi_p, kParamPrivate, kLineMissing, kFilePRA);
    if (m_private_blocks > m_dev_blocks - m_blk_bad_max)
      RaiseError(kErrParam, kLineRange, kFilePRA, "the value of 'Blocks of Private Area' is over range!");
    dbgprintf("Blocks of Private Area=#%" PRIu32 "\n", m_private_blocks);
  }

  // min(I, P); the translation itself is not bounded by P.
  uint32_t NumBlocksProgGet() override { return m_img_blocks < m_private_blocks ? m_img_blocks : m_private_blocks; }

 private:
  uint32_t m_private_blocks = 0;
};

BB_SCHEME_REGISTRATION(107, "Skip Bad Blocks within PrivateArea", "bbm/skip/BBMgr_Skip_PrivateArea.cpp",
                       BBMgr_Skip_PRA::Construct)
