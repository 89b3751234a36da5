// Scheme "Qualcomm MSM6100 EFS style": the reference EFS layout. A socket fails when its block Device is bad or
// when more of its bad blocks lie at or below Device than the padding holds; the gap is unmapped.
#pragma once

#include "bbm/partition/EfsCore.h"

class BBMgr_QualcommEFS : public SchemeOf<BBMgr_QualcommEFS, EfsCore> {
 public:
  static constexpr SchemeIdentity kIdentity{9, "Qualcomm MSM6100 EFS style", "bbm/partition/BBMgr_QualcommEFS.cpp"};
  static constexpr EfsLayout kLayout{&kIdentity, EfsLayout::kStartAndPadding, EfsLayout::kGapUnmapped};
  using SchemeOf::SchemeOf;
};
