// Scheme "Generic Multiple Partition": the QMP partition set with stricter checks; the host selection is
// replaced by exactly the data runs of the used partitions. Its short mark table is handed out on small pages only.
#pragma once
#include <cstdint>

#include "bbm/partition/PartitionCore.h"

class BBMgr_GenericMPF : public SchemeOf<BBMgr_GenericMPF, PartitionCore> {
 public:
  static constexpr SchemeIdentity kIdentity{116, "Generic Multiple Partition", "bbm/partition/BBMgr_GenericMPF.cpp"};
  static constexpr PartitionLayout kLayout = PartitionLayout::Qmp(kIdentity, partition_marks::kShortTable)
                                                 .DutBudget()
                                                 .OnlyDataRuns()
                                                 .MarksHanded(PartitionLayout::kMarksSmallPages);
  using SchemeOf::SchemeOf;
};
