// Scheme "Infinion Multiple Partitions style": the QMP layout on "IMP Partition N" parameters with a fixed
// 55-entry mark table.
#include "bbm/BBRegistry.h"
#include "bbm/partition/PartitionCore.h"
#include "platform/Kernel.h"

class BBMgr_InfinionMPF : public QmpPartitionCore {
 public:
  static constexpr PartitionNaming kImpNaming{"IMP Partition ", 1, 16};

  using QmpPartitionCore::QmpPartitionCore;
  ~BBMgr_InfinionMPF() override { dbgwrite("BBMgr_InfinionMPF: dtor\n"); }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_InfinionMPF>(params); }

  void Initialize() override {
    SetSchemeText("BBMgr_InfinionMPF", kBudgetDut);
    BadBlockMgr::Initialize();
    ReadPartitionSet(kImpNaming, true);
    SelectOutsideDataRuns(true, true);
    AllocateBlockMap();
    const uint16_t code = AndMarkCode();
    // 8-bit: spare bytes 0, 52 and 53; 16-bit: spare words 0, 26 and 27.
    const uint32_t first = m_dev_word_size == 1 ? 52 : 26;
    if (!NewMarkTable(55, first + 2)) return;
    m_special_bbmark[0] = m_special_bbmark[first] = m_special_bbmark[first + 1] = code;
  }
  bool HasSpecialBBmark() override { return m_page_size > 512; }
};

BB_SCHEME_REGISTRATION(136, "Infinion Multiple Partitions style", "bbm/partition/BBMgr_InfinionMPF.cpp",
                       BBMgr_InfinionMPF::Construct)
