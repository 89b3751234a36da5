// Scheme "Skip with Partition style" (149): up to 16 partitions; only the reserve blocks are deselected, the
// blocks outside the partitions keep the host's selection (no partition maps them, so they get no data).
#include "bbm/partition/SmpPartitions.h"

class BBMgr_SkipMPF_No_OMAP : public SchemeOf<BBMgr_SkipMPF_No_OMAP, SmpPartitionCore> {
 public:
  static constexpr SchemeIdentity kIdentity{149, "Skip with Partition style",
                                            "bbm/partition/BBMgr_Skip_Partition_NO_OMAP_boot.cpp",
                                            "BBMgr_SkipMPF_No_OMAP"};
  static constexpr SmpLines kLines{221, 227, 250, 407, 408, 222};
  static constexpr SmpLayout kLayout = SmpLayout::Of(kIdentity, 16, kLines);
  using SchemeOf::SchemeOf;
};

BB_SCHEME_REGISTER(BBMgr_SkipMPF_No_OMAP)
