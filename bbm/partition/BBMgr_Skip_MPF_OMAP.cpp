// Scheme "Qualcomm Multiple Partition style" (OMAP): the Harman layout with the "SKT" budget message and a mark
// table whose length follows the main area; an End equal to the device's block count as the Harman layout.
#include "bbm/partition/QmpFamily.h"

class BBMgr_Skip_MPF_OMAP : public SchemeOf<BBMgr_Skip_MPF_OMAP, PartitionCore> {
 public:
  static constexpr SchemeIdentity kIdentity{217, "Qualcomm Multiple Partition style",
                                            "bbm/partition/BBMgr_Skip_MPF_OMAP.cpp"};
  static constexpr PartitionLayout kLayout =
      PartitionLayout::Qmp(kIdentity, qmp_family::kOmapMarks).Ascending().EndAtDeviceToMapping();
  using SchemeOf::SchemeOf;
};

BB_SCHEME_REGISTER(BBMgr_Skip_MPF_OMAP)
