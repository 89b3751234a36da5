// Scheme 107 "Skip Bad Blocks within PrivateArea": the basic skip layout with the image capped at the
// private area of "Blocks of Private Area" blocks.
#include <cinttypes>

#include "bbm/skip/SkipFamily.h"

class BBMgr_Skip_PRA : public SchemeOf<BBMgr_Skip_PRA, SkipFamily> {
 public:
  static constexpr SchemeIdentity kIdentity{107, "Skip Bad Blocks within PrivateArea",
                                            "bbm/skip/BBMgr_Skip_PrivateArea.cpp", "BBMgr_Skip_PRA"};
  static constexpr uint16_t kLineSpare = 74;
  static constexpr ParamRecord kPrivateBlocks{"Blocks of Private Area", kParamMissedFeature, 77, kRangeOverRange, 80};

  using SchemeOf::SchemeOf;

  void Initialize() override {
    dbgwrite("BBMgr_Skip_PRA::Initialize ()\n");
    BadBlockMgr::Initialize();
    RequireLargePageSpare(kLineSpare);
    m_private_blocks = ParamValue(kPrivateBlocks, m_dev_blocks - m_blk_bad_max);
    dbgprintf("Blocks of Private Area=#%" PRIu32 "\n", m_private_blocks);
  }

  // min(I, P); the translation itself is not bounded by P.
  uint32_t NumBlocksProgGet() override { return m_img_blocks < m_private_blocks ? m_img_blocks : m_private_blocks; }

 private:
  uint32_t m_private_blocks = 0;
};

BB_SCHEME_REGISTER(BBMgr_Skip_PRA)
