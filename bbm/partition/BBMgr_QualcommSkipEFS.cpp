// Scheme "Qualcomm MSM EFS Skip": the EFS layout with the padding check only (block Device counts against the
// padding like any other); the boot walk goes on into the gap while it stays below Device, and the gap blocks
// it leaves unmapped are taken out of the erase selection.
#include "bbm/partition/EfsCore.h"

class BBMgr_QualcommSkipEFS : public SchemeOf<BBMgr_QualcommSkipEFS, EfsCore> {
 public:
  static constexpr SchemeIdentity kIdentity{43, "Qualcomm MSM EFS Skip", "bbm/partition/BBMgr_QualcommSkipEFS.cpp"};
  static constexpr EfsLayout kLayout{&kIdentity, EfsLayout::kPaddingOnly, EfsLayout::kGapWalksOn};
  using SchemeOf::SchemeOf;
};

BB_SCHEME_REGISTER(BBMgr_QualcommSkipEFS)
