// Scheme "Generic Multiple Partition": the QMP partition set with stricter checks; the host selection is
// replaced by exactly the data runs of the used partitions. Its short mark table is handed out on small pages only.
#pragma once
#include <cstdint>

#include "bbm/partition/PartitionCore.h"

class BBMgr_GenericMPF : public QmpPartitionCore {
 public:
  using QmpPartitionCore::QmpPartitionCore;
  ~BBMgr_GenericMPF() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

  void Initialize() override;
  bool HasSpecialBBmark() override { return m_page_size <= 512; }
};
