// Scheme 209 "Block 0 Only": the basic skip translation over the whole device, with logical block 0
// alone selected for program, verify and blank check. As the product does, the last block N - 1 keeps the host's
// selection and the erase selection is not touched.
#include "bbm/BBMgr_Skip.h"
#include "bbm/BBRegistry.h"
#include "platform/Kernel.h"

namespace {
constexpr uint32_t kKindProgram = 1;
}  // namespace

class BBMgr_Block0OnlyType : public BBMgr_Skip {
 public:
  BBMgr_Block0OnlyType(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                       uint32_t page_size, uint32_t spare_size, FlashProgAPI* api, uint8_t data_width,
                       uint32_t die_avail_start, uint32_t die_data_start, uint32_t die_avail_end, uint32_t die_data_end,
                       uint32_t whole_avail_size, uint32_t bbmark_offset)
      : BBMgr_Skip(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_size, api, data_width,
                   die_avail_start, die_data_start, die_avail_end, die_data_end, whole_avail_size, bbmark_offset) {
    dbgwrite("BBMgr_Block0OnlyType: construct\n");
  }
  ~BBMgr_Block0OnlyType() override { dbgwrite("BBMgr_Block0OnlyType: dtor\n"); }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Block0OnlyType>(params); }

  void Initialize() override {
    BBMgr_Skip::Initialize();
    if (m_flashapi_p == nullptr) return;
    m_flashapi_p->SectorSelectSet(kKindProgram, 0, 1);
    for (uint32_t i = 1; i + 1 < m_dev_blocks; ++i) m_flashapi_p->SectorSelectSet(kKindProgram, i, 0);
    m_flashapi_p->SectorSelectCommit();
  }

  // The whole device: no bad-block reserve.
  uint32_t NumBlocksProgGet() override { return m_img_blocks < m_dev_blocks ? m_img_blocks : m_dev_blocks; }
};

BB_SCHEME_REGISTRATION(209, "Block 0 Only", "bbm/skip/BBMgr_Block0Only.cpp", BBMgr_Block0OnlyType::Construct)
