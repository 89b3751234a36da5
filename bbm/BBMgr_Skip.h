// Scheme "Skip Bad Blocks": each socket steps over its own bad blocks; m_blk_bad_max blocks stay in reserve at
// the end of the device. Base of many skip-style and partition schemes.
#pragma once
#include <cstdint>

#include "bbm/Scheme.h"

class BBMgr_Skip : public SchemeOf<BBMgr_Skip, BadBlockMgr> {
 public:
  static constexpr SchemeIdentity kIdentity{1, "Skip Bad Blocks", "bbm/BBMgr_Skip.cpp"};
  static constexpr uint16_t kLineSkipBeyond = 209;

  using SchemeOf::SchemeOf;

  // The skip translation from start 0.
  int BlockNumTranslate(uint32_t log, uint32_t* phys) override;
  uint32_t NumBlocksProgGet() override;  // min(m_img_blocks, m_dev_blocks - m_blk_bad_max)
  uint32_t NumBlocksReadGet() override;  // the object's NumBlocksProgGet

  // The skip translation from a lower bound: bad blocks below start are not counted. A result at or beyond the
  // device end raises 40 at line 209 of BBMgr_Skip on any socket, active or not, whichever scheme derives.
  virtual void BlockNumTranslate(uint32_t log, uint32_t* phys, uint32_t start);
};
