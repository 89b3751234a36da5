// The QMP partition family's shared records: the Harman layout that schemes 190, 221 and 86 keep, and the mark
// table of scheme 217. Each scheme of the family is PartitionCore driven by one of these records plus its own
// code (valid page counts, the XOR frame, a counted set behind a data offset).
#pragma once
#include <cstdint>

#include "bbm/partition/PartitionCore.h"

namespace qmp_family {

// Sixteen "QMP Partition N" partitions in ascending order, the QMP selection with one commit per partition,
// the "DUT" budget message and a 64-entry mark table (entry 0, entry 5 on a 512-byte main area, the "Bad Block
// Marker Offset" entry with "Special BB Mark Valid"). An End equal to the device's block count passes the
// reading: on a used partition the mapping's assertion stops it, on an unused one nothing looks at it again.
constexpr PartitionLayout HarmanLayout(const SchemeIdentity& owner) {
  return PartitionLayout::Qmp(owner, partition_marks::QmpMarks(64)).DutBudget().Ascending().EndAtDeviceToMapping();
}

// The QMP marks on a table whose length follows the main area: 16 entries on 512 bytes, 64 on 2048, 224 on
// 4096; any other size one entry per spare byte.
constexpr MarkTableLayout kOmapMarks =
    partition_marks::QmpMarks(0).EntriesByMainArea({{512, 16}, {2048, 64}, {4096, 224}});

}  // namespace qmp_family
