// Scheme "Qualcomm MSM6280 EFS style": the MSM6100 EFS layout (its errors at Initialize carry that scheme's
// file) whose only check is every listed bad block of a socket against the padding.
#include "bbm/partition/BBMgr_QualcommEFS.h"

class BBMgr_Qualcomm6280EFS : public SchemeOf<BBMgr_Qualcomm6280EFS, BBMgr_QualcommEFS> {
 public:
  static constexpr SchemeIdentity kIdentity{56, "Qualcomm MSM6280 EFS style",
                                            "bbm/partition/BBMgr_Qualcomm6280EFS.cpp"};
  static constexpr EfsLayout kLayout = BBMgr_QualcommEFS::kLayout.WithCheck(EfsLayout::kAllAgainstPadding);
  using SchemeOf::SchemeOf;
};

BB_SCHEME_REGISTER(BBMgr_Qualcomm6280EFS)
