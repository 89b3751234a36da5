// Scheme "Marvell File System": the QMP layout without the deselection behind the last partition and without
// commits, with the short fixed mark table.
#include "bbm/partition/PartitionCore.h"

class BBMgr_Marvell : public SchemeOf<BBMgr_Marvell, PartitionCore> {
 public:
  static constexpr SchemeIdentity kIdentity{105, "Marvell File System", "bbm/partition/BBMgr_Marvell.cpp"};
  static constexpr PartitionLayout kLayout =
      PartitionLayout::Qmp(kIdentity, partition_marks::kShortTable).DutBudget().NoTailNoCommit();
  using SchemeOf::SchemeOf;
};

BB_SCHEME_REGISTER(BBMgr_Marvell)
