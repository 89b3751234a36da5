// Scheme 139 "Skip bad blocks MLC3": the basic skip layout; while the host programs, a page whose
// image data is all 0xFF (main and spare area) gets no data and is never programmed. Verify compares every page.
#include <memory>

#include "bbm/skip/SkipFamily.h"

class BBMgr_Skip_MLC3 : public SchemeOf<BBMgr_Skip_MLC3, SkipFamily> {
 public:
  static constexpr SchemeIdentity kIdentity{139, "Skip bad blocks MLC3", "bbm/skip/BBMgr_Skip_MLC3.cpp"};
  static constexpr uint16_t kLineFFPage = 58;

  // Built once: every page is tested with one block compare against it.
  template <class... Args>
  explicit BBMgr_Skip_MLC3(Args... args)
      : SchemeOf(args...), m_ff_page(NewBuffer(m_page_sz_bytes, 0xFF, "the 0xFF page", kLineFFPage)) {}

  int PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    mode = DATA_MODE_SHARED;
    DropBlankPageWhileProgramming(blk, page, data, m_ff_page.get(), m_page_sz_bytes);
    return 0;
  }

 private:
  std::unique_ptr<uint8_t[]> m_ff_page;
};

BB_SCHEME_REGISTER(BBMgr_Skip_MLC3)
