// The skip family's base: the schemes that derive from BadBlockMgr and carry the skip translation in their own
// name (their raises carry their own file; BBMgr_Skip's carry "BBMgr_Skip").
//
//   SkipFamily        the skip walk on every socket from a start block (error 40 at line 209 on any socket,
//                     active or not, with the scheme's file), min(I, N - B) blocks
//   RequiredGoodSkip  a skip scheme with an area that must be good: a bad block there fails its socket at once
//                     instead of being listed (schemes 88 and 94 set the area in their Initialize)
#pragma once
#include <cstdint>

#include "bbm/Scheme.h"

class SkipFamily : public BadBlockMgr {
 public:
  static constexpr uint16_t kLineSkipBeyond = 209;

  using BadBlockMgr::BadBlockMgr;

  // The skip translation from start 0 (through the virtual three-argument form).
  int BlockNumTranslate(uint32_t log, uint32_t* phys) override;
  uint32_t NumBlocksProgGet() override;  // min(I, N - B), unsigned
  uint32_t NumBlocksReadGet() override;  // the object's NumBlocksProgGet

  // The skip translation from a start block: bad blocks below start are not counted; a result at or beyond the
  // device end raises 40 (no message) on any socket, active or not.
  virtual void BlockNumTranslate(uint32_t log, uint32_t* phys, uint32_t start);
};

class RequiredGoodSkip : public SkipFamily {
 public:
  using SkipFamily::SkipFamily;

  // A DUT whose block lies in the area is traced ("<class>::ReportBadBlock() ERROR: ..."), failed (READ at
  // block * 4096 + 2048, data 0, active or not) and not listed; the other DUTs of the mask get the base
  // ReportBadBlock. 1 when a report was answered with stop.
  int ReportBadBlock(uint16_t socket_mask, uint32_t blk) override;

 protected:
  uint32_t m_req_good_start = 0;
  uint32_t m_req_good_size = 0;
};
