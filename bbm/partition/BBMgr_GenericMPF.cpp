// Scheme "Generic Multiple Partition".
#include "bbm/partition/BBMgr_GenericMPF.h"

#include "bbm/BBRegistry.h"
#include "platform/Kernel.h"

BBMgr_GenericMPF::~BBMgr_GenericMPF() { dbgwrite("BBMgr_GenericMPF: dtor\n"); }

BadBlockMgr* BBMgr_GenericMPF::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_GenericMPF>(params); }

void BBMgr_GenericMPF::Initialize() {
  SetSchemeText("BBMgr_GenericMPF", kBudgetDut);
  BadBlockMgr::Initialize();
  ReadPartitionSet(kQmpNaming, false);
  SelectOnlyDataRuns();
  AllocateBlockMap();
  // Nine entries: 0 and 5 marked, the end code at 6.
  if (NewMarkTable(9, 6)) m_special_bbmark[0] = m_special_bbmark[5] = AndMarkCode();
}

BB_SCHEME_REGISTRATION(116, "Generic Multiple Partition", "bbm/partition/BBMgr_GenericMPF.cpp",
                       BBMgr_GenericMPF::Construct)
