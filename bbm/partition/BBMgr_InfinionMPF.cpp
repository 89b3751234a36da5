// Scheme "Infinion Multiple Partitions style": the QMP layout on "IMP Partition N" parameters with a fixed
// 55-entry mark table (spare bytes 0, 52 and 53 on an 8-bit device, words 0, 26 and 27 on a 16-bit one), handed
// out on large pages only.
#include "bbm/partition/PartitionCore.h"

class BBMgr_InfinionMPF : public SchemeOf<BBMgr_InfinionMPF, PartitionCore> {
 public:
  static constexpr SchemeIdentity kIdentity{136, "Infinion Multiple Partitions style",
                                            "bbm/partition/BBMgr_InfinionMPF.cpp"};
  static constexpr PartitionLayout kLayout =
      PartitionLayout::Qmp(kIdentity,
                           MarkTableLayout::Entries(55)
                               .EndAt(54, 28)
                               .Marks(MarkTableLayout::kByte, {0, 52, 53})
                               .Marks(MarkTableLayout::kWord, {0, 26, 27})
                               .Lines(partition_marks::kLineDataWidth, 0, partition_marks::kLineMarkTable))
          .Named(kImpNaming)
          .DutBudget()
          .MarksHanded(PartitionLayout::kMarksLargePages);
  using SchemeOf::SchemeOf;
};

BB_SCHEME_REGISTER(BBMgr_InfinionMPF)
