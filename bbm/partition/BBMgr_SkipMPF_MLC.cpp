// Scheme "Multiple Parition Skip for MLC": the QMP layout with a 64-entry mark table; pages that are all 0xFF
// are not programmed.
#include <cstring>
#include <memory>
#include <new>

#include "bbm/BBRegistry.h"
#include "bbm/partition/PartitionCore.h"
#include "platform/Kernel.h"

class BBMgr_SkipMPF_MLC : public QmpPartitionCore {
 public:
  BBMgr_SkipMPF_MLC(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                    uint32_t page_size, uint32_t spare_size, FlashProgAPI* api, uint8_t data_width,
                    uint32_t die_avail_start, uint32_t die_data_start, uint32_t die_avail_end, uint32_t die_data_end,
                    uint32_t whole_avail_size, uint32_t bbmark_offset)
      : QmpPartitionCore(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_size, api, data_width,
                         die_avail_start, die_data_start, die_avail_end, die_data_end, whole_avail_size,
                         bbmark_offset),
        m_blank_page(new (std::nothrow) uint8_t[m_full_page_size]) {
    if (!m_blank_page) RaiseError(kErrParam, __LINE__, "BBMgr_SkipMPF_MLC", "No enough memory for the blank page");
    std::memset(m_blank_page.get(), 0xFF, m_full_page_size);
  }
  ~BBMgr_SkipMPF_MLC() override { dbgwrite("BBMgr_SkipMPF_MLC: dtor\n"); }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_SkipMPF_MLC>(params); }

  void Initialize() override {
    SetSchemeText("BBMgr_SkipMPF_MLC", kBudgetDut);
    BadBlockMgr::Initialize();
    ReadPartitionSet(kQmpNaming, true);
    SelectOutsideDataRuns(true, true);
    AllocateBlockMap();
    if (NewMarkTable(64)) SetQmpMarks();
  }
  bool HasSpecialBBmark() override { return true; }

  // During a program a page whose first m_full_page_size bytes are all 0xFF gets no data.
  int PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
    int result = BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    mode = DATA_MODE_SHARED;
    const HostCurrentOp* op = m_flashapi_p != nullptr ? m_flashapi_p->CurrentOpGet() : nullptr;
    if (op == nullptr || op->op != kHostOpProgram || data[0] == nullptr) return result;
    if (std::memcmp(data[0], m_blank_page.get(), m_full_page_size) != 0) return result;
    for (unsigned d = 0; d < kSockets; ++d) data[d] = nullptr;
    dbgprintf("Page Skip on Blk = %d, Page = %d\n", static_cast<int>(blk), static_cast<int>(page));
    return result;
  }

 private:
  std::unique_ptr<uint8_t[]> m_blank_page;
};

BB_SCHEME_REGISTRATION(153, "Multiple Parition Skip for MLC", "bbm/partition/BBMgr_SkipMPF_MLC.cpp",
                       BBMgr_SkipMPF_MLC::Construct)
