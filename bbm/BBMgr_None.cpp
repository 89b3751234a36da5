// Scheme "None": every logical block on the same physical block of every socket; bad blocks are ignored.
#include <cstdint>

#include "bbm/Scheme.h"

class BBMgr_None : public SchemeOf<BBMgr_None, BadBlockMgr> {
 public:
  static constexpr SchemeIdentity kIdentity{0, "None", "bbm/BBMgr_None.cpp"};
  static constexpr ParamRecord kMarkerOffset{"Bad Block Marker Offset"};
  static constexpr uint16_t kLineMarkerOffset = 108;
  static constexpr uint32_t kMarkerOffsetLargePage = 48;
  static constexpr uint32_t kLargePageWords = 2048;

  // "Bad Block Marker Offset" 1 moves the factory mark to spare offset 48 of a large page.
  template <class... Args>
  explicit BBMgr_None(Args... args) : SchemeOf(args...) {
    if (ParamValue(kMarkerOffset) != 1) return;
    if (m_page_size != kLargePageWords) Raise(kErrParam, kLineMarkerOffset, "Invalid setting for \"BB Marker Offset\"");
    m_bbmark_offset = kMarkerOffsetLargePage;
  }

  int BlockNumTranslate(uint32_t log, uint32_t* phys) override {
    for (unsigned d = 0; d < kSockets; ++d) phys[d] = log;
    return 0;
  }
  uint32_t NumBlocksProgGet() override { return m_dev_blocks < m_img_blocks ? m_dev_blocks : m_img_blocks; }
  uint32_t NumBlocksReadGet() override { return m_img_blocks; }
  bool BadBlocksReadNotify() override { return false; }
};

BB_SCHEME_REGISTER(BBMgr_None)
