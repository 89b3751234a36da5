// Scheme "Qualcomm Multiple Partition style".
#include "bbm/partition/BBMgr_QualcommMPF.h"

#include "bbm/BBRegistry.h"
#include "platform/Kernel.h"

namespace {
constexpr uint32_t kMinMarkEntries = 7;  // entries 0 and 5 and the end code
}  // namespace

BBMgr_QualcommMPF::~BBMgr_QualcommMPF() { dbgwrite("BBMgr_QualcommMPF: dtor\n"); }

BadBlockMgr* BBMgr_QualcommMPF::Construct(BB_SCHEME_PARAMS* params) {
  return ConstructScheme<BBMgr_QualcommMPF>(params);
}

void BBMgr_QualcommMPF::Initialize() {
  SetSchemeText("BBMgr_QualcommMPF", kBudgetSkt);
  BadBlockMgr::Initialize();
  ReadPartitionSet(kQmpNaming, true);
  SelectOutsideDataRuns(true, true);
  AllocateBlockMap();
  // One entry per spare byte (64 on a 2048 + 64-byte page).
  const uint32_t entries = m_spare_sz_bytes < kMinMarkEntries ? kMinMarkEntries : m_spare_sz_bytes;
  if (NewMarkTable(entries)) SetQmpMarks();
}

BB_SCHEME_REGISTRATION(26, "Qualcomm Multiple Partition style", "bbm/partition/BBMgr_QualcommMPF.cpp",
                       BBMgr_QualcommMPF::Construct)
