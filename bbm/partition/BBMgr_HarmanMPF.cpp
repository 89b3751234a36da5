// Scheme "Harman Multiple Partition style": the Harman layout of the QMP family as it stands.
#include "bbm/partition/QmpFamily.h"

class BBMgr_HarmanMPF : public SchemeOf<BBMgr_HarmanMPF, PartitionCore> {
 public:
  static constexpr SchemeIdentity kIdentity{190, "Harman Multiple Partition style",
                                            "bbm/partition/BBMgr_HarmanMPF.cpp"};
  static constexpr PartitionLayout kLayout = qmp_family::HarmanLayout(kIdentity);
  using SchemeOf::SchemeOf;
};

BB_SCHEME_REGISTER(BBMgr_HarmanMPF)
