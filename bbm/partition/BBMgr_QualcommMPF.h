// Scheme "Qualcomm Multiple Partition style": the reference multi-partition scheme. Sixteen "QMP Partition N"
// partitions; the blocks outside their data runs are deselected with one commit per partition; a per-spare-byte
// special mark table.
#pragma once
#include <cstdint>

#include "bbm/partition/PartitionCore.h"

class BBMgr_QualcommMPF : public QmpPartitionCore {
 public:
  using QmpPartitionCore::QmpPartitionCore;
  ~BBMgr_QualcommMPF() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

  void Initialize() override;
  bool HasSpecialBBmark() override { return true; }
};
