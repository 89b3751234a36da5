// Scheme "Skip with Partition style" (66): up to 28 partitions; every block outside them and every reserve block
// is deselected; the QMP mark table on 64 entries.
#include "bbm/partition/SmpPartitions.h"

class BBMgr_SkipMPF : public SchemeOf<BBMgr_SkipMPF, SmpPartitionCore> {
 public:
  static constexpr SchemeIdentity kIdentity{66, "Skip with Partition style", "bbm/partition/BBMgr_Skip_Partition.cpp",
                                            "BBMgr_SkipMPF"};
  static constexpr SmpLines kLines{271, 277, 300, 607, 608, 272};
  static constexpr uint16_t kLineDataWidth = 447;
  static constexpr uint16_t kLineMarkTable = 433;
  static constexpr SmpLayout kLayout = SmpLayout::Of(kIdentity, 28, kLines)
                                           .WithMarks(partition_marks::QmpMarks(64).Lines(kLineDataWidth, 0,
                                                                                          kLineMarkTable));
  using SchemeOf::SchemeOf;

 protected:
  // The reserves, then, in ascending order, every block that lies in no partition's range.
  void SelectBlocks() override {
    DeselectReserves(0);
    for (uint32_t b = 0; b < m_dev_blocks; ++b) {
      bool inside = false;
      for (uint32_t j = 0; !inside && j < m_parts.Count(); ++j)
        inside = int64_t(b) >= m_parts.m_part_start[j] && b <= m_parts.m_part_end[j];
      if (!inside) m_flashapi_p->SectorSelectSet(kSelectProgram, b, 0);
    }
  }
};

BB_SCHEME_REGISTER(BBMgr_SkipMPF)
