// Scheme "Marvell File System": the QMP layout without the deselection behind the last partition and without
// commits, with the short fixed mark table.
#include "bbm/BBRegistry.h"
#include "bbm/partition/PartitionCore.h"
#include "platform/Kernel.h"

class BBMgr_Marvell : public QmpPartitionCore {
 public:
  using QmpPartitionCore::QmpPartitionCore;
  ~BBMgr_Marvell() override { dbgwrite("BBMgr_Marvell: dtor\n"); }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Marvell>(params); }

  void Initialize() override {
    SetSchemeText("BBMgr_Marvell", kBudgetDut);
    BadBlockMgr::Initialize();
    ReadPartitionSet(kQmpNaming, true);
    SelectOutsideDataRuns(false, false);
    AllocateBlockMap();
    if (NewMarkTable(9, 6)) m_special_bbmark[0] = m_special_bbmark[5] = AndMarkCode();
  }
  bool HasSpecialBBmark() override { return true; }
};

BB_SCHEME_REGISTRATION(105, "Marvell File System", "bbm/partition/BBMgr_Marvell.cpp", BBMgr_Marvell::Construct)
