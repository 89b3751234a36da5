// Scheme 192 "Skip With Monahans ECC": every logical block pushed past the socket's bad blocks from block 0, the
// image written unchanged. A result beyond the device raises 40 on any socket, active or not.
#include "bbm/Scheme.h"

class BBMgr_Skip_Monahans_ECC : public SchemeOf<BBMgr_Skip_Monahans_ECC, BadBlockMgr> {
 public:
  static constexpr SchemeIdentity kIdentity{192, "Skip With Monahans ECC", "bbm/filesystem/BBMgr_Skip_Monahans_ECC.cpp"};
  static constexpr uint16_t kLineTranslate = 88;
  using SchemeOf::SchemeOf;

  int BlockNumTranslate(uint32_t log, uint32_t* phys) override { return BlockNumTranslate(log, phys, 0); }
  uint32_t NumBlocksProgGet() override {
    const uint32_t below = m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
    return m_img_blocks < below ? m_img_blocks : below;
  }
  uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
  virtual int BlockNumTranslate(uint32_t log, uint32_t* phys, uint32_t start) {
    SkipWalk(log, start, phys, kLineTranslate, SchemeFile(), false);
    return 0;
  }
};
BB_SCHEME_REGISTER(BBMgr_Skip_Monahans_ECC)
