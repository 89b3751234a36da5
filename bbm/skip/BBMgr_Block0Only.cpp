// Scheme 209 "Block 0 Only": the basic skip translation over the whole device, with logical block 0
// alone selected for program, verify and blank check. As the product does, the last block N - 1 keeps the host's
// selection and the erase selection is not touched.
#include "bbm/BBMgr_Skip.h"

class BBMgr_Block0OnlyType : public SchemeOf<BBMgr_Block0OnlyType, BBMgr_Skip> {
 public:
  static constexpr SchemeIdentity kIdentity{209, "Block 0 Only", "bbm/skip/BBMgr_Block0Only.cpp",
                                            "BBMgr_Block0OnlyType"};

  template <class... Args>
  explicit BBMgr_Block0OnlyType(Args... args) : SchemeOf(args...) {
    dbgwrite("BBMgr_Block0OnlyType: construct\n");
  }

  void Initialize() override {
    BBMgr_Skip::Initialize();
    if (m_flashapi_p == nullptr) return;
    m_flashapi_p->SectorSelectSet(kSelectProgram, 0, 1);
    for (uint32_t i = 1; i + 1 < m_dev_blocks; ++i) m_flashapi_p->SectorSelectSet(kSelectProgram, i, 0);
    m_flashapi_p->SectorSelectCommit();
  }

  // The whole device: no bad-block reserve.
  uint32_t NumBlocksProgGet() override { return m_img_blocks < m_dev_blocks ? m_img_blocks : m_dev_blocks; }
};

BB_SCHEME_REGISTER(BBMgr_Block0OnlyType)
