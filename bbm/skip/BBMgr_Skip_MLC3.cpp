// Scheme 139 "Skip bad blocks MLC3": the basic skip layout; while the host programs, a page whose
// image data is all 0xFF (main and spare area) gets no data and is never programmed. Verify compares every page.
#include <cstring>
#include <new>

#include "bbm/BBRegistry.h"
#include "bbm/skip/SkipFamily.h"
#include "platform/Kernel.h"

namespace {
constexpr const char* kFileMLC3 = "BBMgr_Skip_MLC3";
constexpr uint16_t kLineFFPage = 58;
}  // namespace

class BBMgr_Skip_MLC3 : public BBMgr_SkipFamily {
 public:
  BBMgr_Skip_MLC3(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                  uint32_t page_size, uint32_t spare_size, FlashProgAPI* api, uint8_t data_width,
                  uint32_t die_avail_start, uint32_t die_data_start, uint32_t die_avail_end, uint32_t die_data_end,
                  uint32_t whole_avail_size, uint32_t bbmark_offset)
      : BBMgr_SkipFamily(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_size, api, data_width,
                         die_avail_start, die_data_start, die_avail_end, die_data_end, whole_avail_size, bbmark_offset,
                         kFileMLC3) {
    // Built once: every page is tested with one block compare against it.
    m_ff_page = new (std::nothrow) uint8_t[m_page_sz_bytes];
    if (m_ff_page == nullptr) RaiseError(kErrParam, kLineFFPage, kFileMLC3, "No enough memory for the 0xFF page");
    std::memset(m_ff_page, 0xFF, m_page_sz_bytes);
  }
  ~BBMgr_Skip_MLC3() override {
    dbgwrite("BBMgr_Skip_MLC3: dtor\n");
    delete[] m_ff_page;
    m_ff_page = nullptr;
  }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Skip_MLC3>(params); }

  int PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    mode = DATA_MODE_SHARED;
    const HostCurrentOp* op = m_flashapi_p != nullptr ? m_flashapi_p->CurrentOpGet() : nullptr;
    if (op != nullptr && op->op == kHostOpProgram && std::memcmp(data[0], m_ff_page, m_page_sz_bytes) == 0) {
      for (unsigned d = 0; d < kSockets; ++d) data[d] = nullptr;
      dbgprintf("Page Skip on Blk = %d, Page = %d\n", static_cast<int>(blk), static_cast<int>(page));
    }
    return 0;
  }

 private:
  uint8_t* m_ff_page = nullptr;
};

BB_SCHEME_REGISTRATION(139, "Skip bad blocks MLC3", "bbm/skip/BBMgr_Skip_MLC3.cpp", BBMgr_Skip_MLC3::Construct)
