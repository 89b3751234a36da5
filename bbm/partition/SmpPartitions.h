// The skip-with-partition layouts ("Skip with Partition style"): the partition core with the partition set given
// in pages. "SMP Partition Number" partitions, each "SMP Partition N Start" / "End" / "Length" (N from 1) in page
// numbers: first block Start / ppb, last block End / ppb, data blocks Length / ppb rounded up. Every listed
// partition is mapped (no value marks one unused); the reserve at each partition's end is deselected, and each
// scheme adds its own selection (SelectBlocks). The lines the host receives are the scheme's (SmpLines).
#pragma once
#include <cstdint>

#include "bbm/partition/PartitionCore.h"

struct SmpLines {
  uint16_t count_missing;  // "SMP Partition Number" missing
  uint16_t start_missing;  // a partition's Start, End, Length missing: this line and the next two
  uint16_t end_beyond;     // 553 "Partition End Address exceeds device size."
  uint16_t end_assert;     // MapBlocks' 32 "assert failed: endPart<m_dev_blocks"
  uint16_t start_assert;   // and "assert failed: logBlock>=0"
  uint16_t too_many;       // "SMP Partition Number" above the scheme's capacity
};

struct SmpLayout : PartitionLayout {
  uint32_t capacity;  // partitions the scheme takes
  SmpLines lines;
  bool marks_handed;  // the core's mark table is built and handed out

  static constexpr PartitionNaming kSmpNaming{"SMP Partition ", 1, 0};

  // Without a mark table (the core's marks record is not used).
  static constexpr SmpLayout Of(const SchemeIdentity& owner, uint32_t capacity, const SmpLines& lines) {
    return SmpLayout{PartitionLayout::Qmp(owner, MarkTableLayout::Entries(0))
                         .Named(kSmpNaming)
                         .DutBudget()
                         .AssertLines(lines.end_assert, lines.start_assert),
                     capacity, lines, false};
  }
  constexpr SmpLayout WithMarks(const MarkTableLayout& table) const {
    SmpLayout l = *this;
    l.marks = table;
    l.marks_handed = true;
    return l;
  }
};

class SmpPartitionCore : public PartitionCore {
 public:
  using Layout = SmpLayout;

  using PartitionCore::PartitionCore;

  // The base, the partition set, the selection, one commit, the maps, the mark table where the layout has one.
  void Initialize() override;
  bool HasSpecialBBmark() override { return Smp().marks_handed; }

 protected:
  const SmpLayout& Smp() const { return *static_cast<const SmpLayout*>(m_layout); }
  // Initialize, after the base's and before the partition set: the scheme's own parameters read first.
  virtual void BeforePartitionSet() {}
  // The scheme's selection; by default the reserves of every partition.
  virtual void SelectBlocks() { DeselectReserves(0); }
  // The reserves of partitions Count() - 1 down to first, each from its last block down to its first reserve
  // block; nothing beyond the device.
  void DeselectReserves(uint32_t first);

 private:
  void ReadSmpPartitionSet();
};
