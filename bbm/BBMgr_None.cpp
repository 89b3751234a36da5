// Scheme "None": every logical block on the same physical block of every socket; bad blocks are ignored.
#include <cstdint>

#include "bbm/Scheme.h"

class BBMgr_None : public SchemeOf<BBMgr_None, BadBlockMgr> {
 public:
  static constexpr SchemeIdentity kIdentity{0, "None", "bbm/BBMgr_None.cpp"};
  static constexpr uint16_t kLineMarkerOffset = 108;
  static constexpr uint32_t kMarkerOffset = 48;

  template <class... Args>
  explicit BBMgr_None(Args... args) : SchemeOf(args...) {
    MoveFactoryMarkOnLargePage(kMarkerOffset, kLineMarkerOffset);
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
