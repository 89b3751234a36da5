// Scheme "Qualcomm MSM6100 style": a plain skip scheme, and the common base of the multi-partition schemes.
#pragma once
#include <cstdint>

#include "bbm/BBMgr_Skip.h"

class BBMgr_Qualcomm : public SchemeOf<BBMgr_Qualcomm, BBMgr_Skip> {
 public:
  static constexpr SchemeIdentity kIdentity{6, "Qualcomm MSM6100 style", "bbm/partition/BBMgr_Qualcomm.cpp"};
  using SchemeOf::SchemeOf;

  void NewImageDataNotify() override {}
};
