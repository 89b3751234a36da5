// Scheme "Qualcomm Multiple Partition style": the reference multi-partition scheme. Sixteen "QMP Partition N"
// partitions; the blocks outside their data runs are deselected with one commit per partition; a per-spare-byte
// special mark table.
#pragma once
#include <cstdint>

#include "bbm/partition/PartitionCore.h"

class BBMgr_QualcommMPF : public SchemeOf<BBMgr_QualcommMPF, PartitionCore> {
 public:
  static constexpr SchemeIdentity kIdentity{26, "Qualcomm Multiple Partition style",
                                            "bbm/partition/BBMgr_QualcommMPF.cpp"};
  static constexpr PartitionLayout kLayout = PartitionLayout::Qmp(kIdentity, partition_marks::QmpMarks(0));
  using SchemeOf::SchemeOf;
};
